#pragma once

// The payload of a text object: the text, its base font settings and one
// shared RichText with everything further (ranges of character formats,
// paragraph formats, kerning, scaling, text on a path, threading).
//
// Positions are byte offsets into the UTF-8 text on character boundaries;
// sizes, leading, indents and spacing in points; tracking in thousandths of
// an em; scales in percent.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/uuid.hpp"
#include "geom/curve.hpp"
#include "model/attr_map.hpp"
#include "model/content_error.hpp"
#include "model/ids.hpp"
#include "model/paint.hpp"

namespace model {

// Names one of the document's named text styles.
struct TextStyleId {
  std::uint64_t value = 0;
  friend auto operator<=>(const TextStyleId&, const TextStyleId&) = default;
};

using FeatureMap = std::map<std::string, std::uint32_t>;

namespace rich {
enum class TextCase : std::uint8_t { Normal, AllCaps, SmallCaps, Lower, Title };
enum class TextAlign : std::uint8_t {
  Left,
  Center,
  Right,
  Justify,        // last line left
  JustifyAll,     // every line justified
  JustifyCenter,  // last line centred
  JustifyRight,   // last line right
};
enum class Kerning : std::uint8_t { Metrics, None };
enum class VerticalAlign : std::uint8_t { Top, Middle, Bottom };
}  // namespace rich

struct CharFormat {
  SharedText family{"Sans Serif"};
  SharedText style{"Regular"};
  double size = 24.0;
  double tracking = 0.0;
  double baseline_shift = 0.0;  // points, positive raises
  rich::TextCase text_case = rich::TextCase::Normal;
  bool underline = false;
  bool strikethrough = false;
  // OpenType feature tag to value; never null.
  std::shared_ptr<const FeatureMap> features = std::make_shared<const FeatureMap>();
  // None: the node's own fill paints the text.
  std::optional<paint::Rgba> fill;
  std::optional<TextStyleId> character_style;
  // Carried unchanged through load and save.
  AttrMap keep = AttrMap::shared_empty();

  friend bool operator==(const CharFormat& a, const CharFormat& b);
};

struct ParaFormat {
  rich::TextAlign align = rich::TextAlign::Left;
  // None: automatic (1.2 times the font size where a number is needed).
  std::optional<double> leading;
  double left_indent = 0.0;
  double right_indent = 0.0;
  double first_line_indent = 0.0;
  double space_before = 0.0;
  double space_after = 0.0;
  std::optional<TextStyleId> paragraph_style;
  bool hyphenate = false;
  std::uint32_t hyphen_min_word = 6;
  std::uint32_t hyphen_min_before = 2;
  std::uint32_t hyphen_min_after = 3;
  AttrMap keep = AttrMap::shared_empty();

  friend bool operator==(const ParaFormat& a, const ParaFormat& b);
};

namespace rich {

using model::CharFormat;
using model::ParaFormat;
using model::TextStyleId;

// A character format over the bytes [start, end).
struct Run {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  CharFormat format;

  friend bool operator==(const Run&, const Run&) = default;
};

struct NodeMeta {
  bool smooth = false;
  AttrMap keep = AttrMap::shared_empty();
  friend bool operator==(const NodeMeta&, const NodeMeta&) = default;
};

struct ContourMeta {
  std::vector<NodeMeta> nodes;
  AttrMap keep = AttrMap::shared_empty();
  friend bool operator==(const ContourMeta&, const ContourMeta&) = default;
};

struct TextPath {
  std::shared_ptr<const geom::BezPath> path = std::make_shared<const geom::BezPath>();
  // One entry per contour of `path`.
  std::shared_ptr<const std::vector<ContourMeta>> meta =
      std::make_shared<const std::vector<ContourMeta>>();
  double start = 0.0;
  bool flipped = false;
  AttrMap keep = AttrMap::shared_empty();

  friend bool operator==(const TextPath& a, const TextPath& b);
};

using KernMap = std::map<std::uint64_t, double>;
using ParaFormatMap = std::map<std::uint64_t, ParaFormat>;

struct RichText;
// A new shared record that TextRun::rich_mut may later change in place.
[[nodiscard]] std::shared_ptr<const RichText> share(RichText rich);

// Whether a RichText object was made by `share` as a mutable object. Only
// such a record may be changed in place by TextRun::rich_mut; any other
// (a make_shared<const RichText>, a static const) is copied first. A copy
// never inherits the mark, so a record copied into a const object is never
// written through a const_cast.
class MutableOrigin {
 public:
  MutableOrigin() = default;
  MutableOrigin(const MutableOrigin&) noexcept {}
  MutableOrigin& operator=(const MutableOrigin&) noexcept { return *this; }
  [[nodiscard]] bool is_mutable() const { return mutable_; }

 private:
  friend std::shared_ptr<const RichText> share(RichText rich);
  bool mutable_ = false;
};

// Invariants kept by the range operations: `runs` sorted, disjoint, non-empty,
// inside the text, none equal to the effective base format and no two touching
// runs with equal formats; every `para_formats` key below the paragraph count
// and no entry equal to the effective base paragraph format.
struct RichText {
  CharFormat base;  // family, style, size, tracking stay at their defaults
  ParaFormat para;  // align stays Left
  Kerning kerning = Kerning::Metrics;
  std::shared_ptr<const KernMap> kerns = std::make_shared<const KernMap>();
  double horizontal_scale = 100.0;
  double vertical_scale = 100.0;
  VerticalAlign vertical_align = VerticalAlign::Top;
  std::shared_ptr<const std::vector<Run>> runs = std::make_shared<const std::vector<Run>>();
  std::shared_ptr<const ParaFormatMap> para_formats = std::make_shared<const ParaFormatMap>();
  std::shared_ptr<const TextPath> on_path;
  std::optional<base::Uuid> thread_next;
  AttrMap keep = AttrMap::shared_empty();
  // Not content: neither compared nor copied.
  MutableOrigin origin;

  // A new reference to the process-wide default record (built once).
  [[nodiscard]] static std::shared_ptr<const RichText> shared_default();
  // Plain copy: every shared part gets one more reference, nothing deep.
  [[nodiscard]] RichText clone() const { return *this; }
  [[nodiscard]] bool is_default() const;

  friend bool operator==(const RichText& a, const RichText& b);
};

// Width and height of an area text's box.
struct TextArea {
  double width = 0.0;
  double height = 0.0;
  friend bool operator==(const TextArea&, const TextArea&) = default;
};

struct TextRun {
  std::optional<TextArea> area;  // none: point text
  SharedText text;               // paragraphs separated by '\n'
  SharedText family{"Sans Serif"};
  SharedText style{"Regular"};
  std::shared_ptr<const RichText> rich = RichText::shared_default();  // never null
  double size = 24.0;
  double tracking = 0.0;
  TextAlign align = TextAlign::Left;

  [[nodiscard]] static TextRun make(std::string_view text);

  // Mutable access for an edit: a record that anyone else holds, or that was
  // not made by `share`, is cloned first, so snapshots sharing the old one
  // never see the change. Only a record made mutable by `share` and held by
  // this run alone is changed in place.
  [[nodiscard]] RichText& rich_mut();

  // Outside input: refuses text that is not UTF-8, a non-finite size,
  // tracking, area, format number, kerning, scale or path coordinate, runs
  // that are empty, out of order or overlapping, a kerning offset outside
  // 1..text length and a paragraph format past the last paragraph. Offsets
  // are snapped to character boundaries (past the end: to the end), and the
  // base values inside the record are reset to their defaults.
  [[nodiscard]] static std::expected<TextRun, ContentError> checked(TextRun run);

  // The effective base formats: `rich`'s base with the run's own values.
  [[nodiscard]] CharFormat base_char_format() const;
  [[nodiscard]] ParaFormat base_para_format() const;

  // --- Formats over byte ranges (model/text/ranges.cpp) ---------------------
  // Offsets are byte offsets into `text`. The edits work on the runs, not on
  // one format per byte: they cost one pass over the text plus the number of
  // runs, paragraph formats and kerns. Every write goes through rich_mut, and
  // a result equal to what is stored writes nothing, so an unchanged
  // RichText stays shared.

  // The format of the character at `offset` (lowered to the last byte); the
  // base format for an empty text or a byte that no run covers.
  [[nodiscard]] CharFormat char_format_at(std::uint64_t offset) const;
  // One format per byte of the text. O(text length).
  [[nodiscard]] std::vector<CharFormat> byte_formats() const;
  // Runs rebuilt from one format per byte: bytes equal to the base belong to
  // no run, touching equal bytes share one. Entries past the text are
  // ignored; missing ones count as the base.
  void set_byte_formats(std::span<const CharFormat> formats);
  // Restores the invariants of the runs and paragraph formats (see RichText).
  void normalise();
  // Replaces the bytes [start, end) with `replacement`. Offsets are lowered
  // to the text length and moved back to a character boundary, and end is
  // raised to start, so any offsets are accepted. New bytes take the format
  // of the first replaced character (an insertion: of the character before
  // it); new paragraphs inside a formatted paragraph take its format; kerns
  // follow their characters. A replacement that is not UTF-8 has its bad
  // sequences replaced by U+FFFD.
  void replace_range(std::uint64_t start, std::uint64_t end, std::string_view replacement);
  // Makes the text equal to `new_text`, replacing only the changed middle so
  // that the formats around it stay.
  void set_text(std::string_view new_text);
  // The run's family, then every run format's, each once.
  [[nodiscard]] std::vector<SharedText> families() const;

  friend bool operator==(const TextRun& a, const TextRun& b);
};

}  // namespace rich
}  // namespace model
