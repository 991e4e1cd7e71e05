#pragma once

// Writing a file-model document as one standalone SVG 1.1 text. The writer
// never fails on content: whatever it cannot draw is left out. Only the
// choice of what to export (write_document) can refuse, with a sentence for
// the person.
//
// Objects are found through an id index and child lists built once per run,
// so a page of many objects costs time in proportion to its size.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "io/import/doc.hpp"
#include "io/mqli/model.hpp"

namespace io::svg::exporting {

using mqli::MqliDocument;
using mqli::MqliObject;
using mqli::Uuid;
using Rect = import::doc::Rect;

struct SvgExportOptions {
  bool outline_text = false;
  bool background = false;
};

// One laid-out line of a text object, in its own coordinates; start and
// count are UTF-16 units of its string.
struct SvgTextLine {
  double baseline = 0;
  double left = 0;
  double right = 0;
  std::int32_t start = 0;
  std::int32_t count = 0;
  std::int32_t paragraph = 0;
  bool last_in_paragraph = true;
  bool hidden = false;
  bool hyphen = false;
};

// Glyph outlines of one colour, in the text object's own coordinates.
struct SvgGlyphGroup {
  std::optional<mqli::MqliColor> fill;
  mqli::MqliPath path;
};

// What the writer needs from the text engine and the stroke outliner; the
// caller owns it and lends it for one run. Each answer may be nothing, and
// the writer then falls back as documented per use.
class SvgExportServices {
 public:
  virtual ~SvgExportServices() = default;
  // The stroke's area as a filled path.
  [[nodiscard]] virtual std::optional<mqli::MqliPath> outline_stroke(
      const mqli::MqliPath& path, const mqli::MqliStroke& stroke) = 0;
  [[nodiscard]] virtual std::optional<std::vector<SvgTextLine>> layout_text(
      const MqliObject& text, const Rect& box) = 0;
  [[nodiscard]] virtual std::optional<std::vector<SvgGlyphGroup>> text_outlines(
      const MqliObject& text) = 0;
  // CSS weight of the style's family and face name.
  [[nodiscard]] virtual int font_weight(const mqli::MqliCharStyle& style) = 0;
};

// Numbers to three decimals, no exponent, no negative zero.
[[nodiscard]] std::string format_number(double v);
[[nodiscard]] std::string format_point(double x, double y);
[[nodiscard]] std::string format_matrix(const mqli::Matrix& m);
[[nodiscard]] std::string path_data(const std::vector<mqli::MqliContour>& contours);
// Markup characters become entities; control characters other than tab,
// line feed and carriage return are dropped, and in attributes those three
// become character references so a value can never end its quotes.
[[nodiscard]] std::string escape_text(std::string_view text, bool attribute);
// The byte offset of every UTF-16 unit of `s` (both halves of a pair share
// one), then the length.
[[nodiscard]] std::vector<std::size_t> utf16_offsets(std::string_view s);

class SvgWriter {
 public:
  SvgWriter(const MqliDocument& document, SvgExportOptions options, SvgExportServices& services);

  // Markup steps; every byte of markup goes through these.
  void start_element(std::string_view name);
  void start_empty_element(std::string_view name);
  void add_attribute(std::string_view name, std::string_view value);
  void add_text(std::string_view content);
  void end_element();
  void write_raw(std::string_view text) { out_ += text; }
  void set_indent(bool on) { indent_ = on; }

  [[nodiscard]] std::string unique_id(std::string_view prefix);

  // The object and everything below it; nothing for an unknown or hidden id.
  void write_object(const Uuid& id);
  void write_common_attributes(const MqliObject& object);
  void write_path_object(const MqliObject& object);
  void write_image(const MqliObject& object);
  void write_frame_paint(const MqliObject& frame, bool before_children);
  void write_frame_box(const MqliObject& frame);
  // data-mql-* of an object in an auto layout.
  void write_layout_attributes(const MqliObject& object);
  void write_text(const MqliObject& object);

  void write_colour(std::string_view name, const mqli::MqliColor& colour);
  void write_fill_and_stroke(const MqliObject& object, const std::string& fill_ref,
                             const std::string& stroke_ref);
  [[nodiscard]] std::string write_gradient(const mqli::MqliPaint& paint, const Rect& box);
  void write_paint_layers(const MqliObject& object);

  [[nodiscard]] const MqliDocument& document() const { return document_; }
  [[nodiscard]] std::string take() { return std::move(out_); }

 private:
  struct Open {
    std::string name;
    bool has_element_child = false;
    bool has_text = false;
  };

  void close_pending();
  void begin_tag(std::string_view name);
  void write_object_at(std::size_t position);
  [[nodiscard]] std::span<const std::size_t> children_of(std::size_t position) const;
  void write_group(const MqliObject& object, std::size_t position);
  void write_frame(const MqliObject& object, std::size_t position);
  void write_plain_or_layers(const MqliObject& object);
  void write_plain(const MqliObject& object);
  void write_text_outlines(const MqliObject& object, const std::vector<SvgGlyphGroup>& groups,
                           const std::string& fill_ref, const std::string& stroke_ref);
  void write_text_element(const MqliObject& object, const std::string& fill_ref,
                          const std::string& stroke_ref);
  // Which run styles each UTF-16 unit (-1: the base style).
  [[nodiscard]] static std::vector<std::int32_t> run_table(const mqli::MqliText& text,
                                                           std::int32_t units);
  // The units of one line (kInsertedHyphen for a hyphen the line ends in):
  // dx on the open element, then the text in segments of one style, with
  // indentation off until the caller has closed the element.
  void write_line_runs(const mqli::MqliText& text, const std::vector<std::size_t>& offsets,
                       const std::vector<std::int32_t>& run_at, std::span<const std::int32_t> units,
                       double sx, double sy);
  static constexpr std::int32_t kInsertedHyphen = -1;
  void write_text_on_path(const MqliObject& object, const std::string& fill_ref,
                          const std::string& stroke_ref);
  void write_font_attributes(const mqli::MqliCharStyle& style, const mqli::MqliCharStyle* parent);
  void collect_outlines(std::size_t position, std::vector<mqli::MqliContour>& out);

  std::string out_;
  std::vector<Open> open_;
  bool start_tag_open_ = false;
  bool empty_pending_ = false;
  bool indent_ = true;
  bool wrote_element_ = false;
  const MqliDocument& document_;
  SvgExportServices& services_;
  std::unordered_set<std::string> used_ids_;
  // Per name, the next "_n" suffix to try.
  std::unordered_map<std::string, std::uint64_t> next_suffix_;
  std::uint32_t id_counter_ = 1;
  SvgExportOptions options_;
  // Built once per run: first position of each id, and the children of
  // each first position as ranges of one array.
  std::unordered_map<Uuid, std::size_t, mqli::util::UuidHash> by_id_;
  std::vector<std::size_t> first_of_;
  std::vector<std::size_t> parent_at_;  // the parent's first position; the size when none
  std::vector<std::size_t> child_start_;
  std::vector<std::size_t> child_list_;
  std::vector<bool> written_;
  // The object whose element takes the layout attributes next.
  const MqliObject* pending_layout_ = nullptr;
  // Only masks need it, for their bounds.
  std::optional<import::doc::ChildIndex> child_index_;
};

// Shown to the person as they stand.
inline constexpr std::string_view kNothingToExport =
    "Nothing to export. This page has no frame and no objects.";
inline constexpr std::string_view kNoFrameExported =
    "Every frame is set not to export. Turn one on in Properties ▸ Object.";
inline constexpr std::string_view kNoArtboardExported =
    "Every artboard is set not to export. Turn one on in Properties ▸ Document.";

// Chooses what to export (the first exported frame, the page's objects, the
// first exported artboard, or the current page) and writes it.
[[nodiscard]] std::expected<std::string, std::string> write_document(
    const MqliDocument& document, SvgExportOptions options, SvgExportServices& services);
// Writes the current page of the document as it stands.
[[nodiscard]] std::string write_whole(const MqliDocument& document, SvgExportOptions options,
                                      SvgExportServices& services);

}  // namespace io::svg::exporting
