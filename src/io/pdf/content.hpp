#pragma once

// Runs PDF content streams (a page's or a form's) and draws what they paint
// into a file-model document: paths with their fills and strokes, clip
// groups, forms and optional-content layers. Forgiving: bad operators are
// skipped; what cannot be drawn becomes a note, each kind once per file;
// fixed limits bound the work on hostile files.

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "io/import/doc.hpp"
#include "io/mqli/model.hpp"
#include "io/mqli/util.hpp"
#include "io/picture.hpp"
#include "io/pdf/colorspace.hpp"
#include "io/pdf/document.hpp"
#include "io/pdf/font.hpp"

namespace io::pdf {

using mqli::Matrix;
using mqli::Point;
using Rect = io::import::doc::Rect;

namespace content {

inline constexpr std::size_t kMaxOperands = 1024;
// An array or dictionary operand keeps at most this many values in all, and
// nests at most this deep; the rest is read past.
inline constexpr std::size_t kMaxOperandItems = 65'536;
inline constexpr std::size_t kMaxOperandDepth = 32;
inline constexpr std::string_view kOperandTooLong =
    "An operand was too long; the values past its first 65,536 were left out.";
inline constexpr std::uint64_t kMaxOperators = 20'000'000;
inline constexpr std::size_t kMaxObjects = 250'000;
inline constexpr std::size_t kMaxSavedStates = 1000;
inline constexpr std::size_t kMaxMarkedContent = 1000;
inline constexpr std::int32_t kMaxFormDepth = 13;
inline constexpr std::uint64_t kMaxForms = 100'000;

inline constexpr std::string_view kTooComplex = "The file was too complex; some artwork was left out.";
inline constexpr std::string_view kQDepth = "Deeply nested graphics states were flattened.";
inline constexpr std::string_view kSoftMask = "A soft mask effect was left out.";
inline constexpr std::string_view kFormDepth = "Deeply nested artwork was left out.";
inline constexpr std::string_view kMeshShading = "A mesh shading was left out.";
inline constexpr std::string_view kTilingPattern = "Tiling patterns were filled with a flat color.";
inline constexpr std::string_view kUnboundedShading = "A shading fill outside any clip was left out.";
// Stops sampled from a shading's function.
inline constexpr int kGradientStops = 17;
// The flat colour of a pattern that cannot be drawn as a gradient.
inline constexpr mqli::MqliColor kPatternGrey{160, 160, 164, 255};
inline constexpr std::string_view kImageSize = "An image was too large to import and was left out.";
inline constexpr std::string_view kImageData =
    "An image's data was too short for its size and was left out.";
inline constexpr std::string_view kJpx = "A JPEG2000 image could not be read and was left out.";
inline constexpr std::string_view kCcitt = "A fax-compressed image could not be read and was left out.";
inline constexpr std::string_view kColorKey = "A color-key mask was left out.";
inline constexpr std::string_view kImageFilter = "An image with an unsupported filter was left out.";
// One image's pixels, and the pixels a file may decode in all.
inline constexpr std::uint64_t kMaxImagePixels = 64'000'000;
inline constexpr std::uint64_t kMaxFilePixels = 1'000'000'000;
// The picture text the placements of one file may hold in all: every
// placement carries its own copy in the file model.
inline constexpr std::uint64_t kMaxPlacedPictureText = 268'435'456;
inline constexpr std::uint64_t kJpegMemory = 536'870'912;
inline constexpr std::string_view kClipText = "Text used to clip other artwork was left out.";
inline constexpr std::string_view kMissingUnicode =
    "Some text had no Unicode mapping and was imported as \u201c?\u201d.";
inline constexpr std::string_view kInvisibleText =
    "Invisible text (often an OCR layer) was imported as regular visible text.";
// Text object names keep this many UTF-16 units of their text.
inline constexpr std::size_t kTextNameUnits = 24;
inline constexpr std::string_view kOutOfRange =
    "Some artwork had coordinates out of range and was left out.";

// m1 first, then m2.
[[nodiscard]] Matrix multiply(const Matrix& m1, const Matrix& m2);
[[nodiscard]] Point transform_point(const Matrix& m, Point p);
[[nodiscard]] Point transform_point_twice(const Matrix& inner, const Matrix& outer, Point p);
// The first six operands; one that is not a number gives the identity's entry.
[[nodiscard]] Matrix matrix_from_operands(std::span<const PdfObject> operands);
// Spans of negative sizes run backwards; touching rectangles give the zero one.
[[nodiscard]] Rect intersect_rects(const Rect& a, const Rect& b);
// UTF-16 after a byte-order mark, else UTF-8; invalid parts become U+FFFD.
[[nodiscard]] std::string decode_text_string(std::string_view bytes);
// The catalog's default configuration lists the group as OFF.
[[nodiscard]] bool ocg_initially_off(const PdfDocument& doc, std::int32_t number);

}  // namespace content

struct GraphicsState {
  std::vector<double> fill_color{0};
  std::vector<double> stroke_color{0};
  std::string fill_pattern;
  std::string stroke_pattern;
  std::vector<double> dash;
  ColorSpacePtr fill_space = colorspace::device(ColorFamily::Gray);
  ColorSpacePtr stroke_space = colorspace::device(ColorFamily::Gray);
  Matrix ctm;
  double fill_alpha = 1;
  double stroke_alpha = 1;
  double line_width = 1;
  double miter_limit = 10;
  mqli::Uuid parent{};
  Rect clip_bounds;
  std::string font_family = "Sans Serif";
  std::string font_style = "Regular";
  std::shared_ptr<const PdfFont> font;
  double font_size = 12;
  double char_spacing = 0;
  double word_spacing = 0;
  double horizontal_scaling = 100;
  double leading = 0;
  double rise = 0;
  std::int32_t render_mode = 0;
  std::uint8_t line_cap = 0;
  std::uint8_t line_join = 0;
  std::uint8_t blend_mode = 0;
};

namespace path {

// The path under construction, in page coordinates: flat points with a
// kind each (0 move, 1 line, 2 first control, 3 second control or end).
class PdfPathBuilder {
 public:
  struct Element {
    double x = 0;
    double y = 0;
    std::uint8_t kind = 0;
  };

  PdfPathBuilder() { reset(); }
  void reset();
  void move_to(Point p);
  void line_to(Point p);
  void curve_to(Point c1, Point c2, Point p);
  void close_subpath();
  void add_rect(const Rect& r);
  // A single move counts as empty.
  [[nodiscard]] bool empty() const {
    return elements_.size() == 1 && elements_.front().kind == 0;
  }
  [[nodiscard]] bool all_finite() const;
  [[nodiscard]] Rect bounds() const;
  [[nodiscard]] mqli::MqliPath to_mqli_path(std::uint8_t fill_rule) const;
  [[nodiscard]] const std::vector<Element>& elements() const { return elements_; }

 private:
  void reopen();
  std::vector<Element> elements_;
  std::size_t subpath_index_ = 0;
  bool closed_pending_ = false;
};

}  // namespace path

class ContentInterpreter {
 public:
  // `notes` collects the notes of the whole file; the document and the
  // target outlive the interpreter.
  ContentInterpreter(const PdfDocument& doc, mqli::MqliDocument& target,
                     std::vector<std::string>& notes,
                     std::optional<std::vector<std::string>> font_families = std::nullopt);

  // One page from the defaults, with its matrix, clip rectangle and layer.
  void run_page(std::string_view content, const PdfDictionary& resources, const Matrix& page_matrix,
                const Rect& clip, const mqli::Uuid& layer, std::optional<mqli::Uuid> page);
  // A layer was made outside: optional-content layers take the next colours.
  void count_layer() { ++layer_count_; }
  [[nodiscard]] bool gave_up() const { return gave_up_; }
  // How many images were decoded so far (each image XObject once per file).
  [[nodiscard]] std::uint64_t image_decodes() const { return image_decodes_; }
  [[nodiscard]] std::int64_t layer_count() const { return layer_count_; }

  // Gives the note of `code` unless the file already gave it.
  void note(std::string_view code, std::string_view text);
  [[nodiscard]] const GraphicsState& state() const { return state_; }
  [[nodiscard]] Point to_page(double x, double y) const;
  // A group with the outline as its clipping path, under the current
  // parent; its id.
  mqli::Uuid push_clip_group(mqli::MqliPath outline);

 private:
  using Operands = std::deque<PdfObject>;

  void run(std::string_view content, const PdfDictionary& resources);
  // False once the file gave up.
  bool execute(std::string_view op, lexer::PdfLexer& lex, const PdfDictionary& resources);
  void inline_image(lexer::PdfLexer& lex, const PdfDictionary& resources);
  // The next value: an array or dictionary within the operand bounds.
  [[nodiscard]] PdfObject read_value(lexer::PdfLexer& lex);
  void path_op(std::string_view op);
  void paint_path(bool fill, bool stroke, std::uint8_t fill_rule);
  [[nodiscard]] mqli::MqliPaint current_paint(bool stroke_side, const Rect& bounds);
  // A gradient for an axial or radial shading over `bounds`; none for
  // anything else.
  [[nodiscard]] std::optional<mqli::MqliPaint> shading_paint(const PdfObject& shading,
                                                             const Rect& bounds, const Matrix& m);
  void fill_shading(const PdfDictionary& resources);
  void graphics_op(std::string_view op, const PdfDictionary& resources);
  void apply_ext_gstate(const PdfDictionary& resources);
  void do_xobject(const PdfDictionary& resources);
  // `number` is the image XObject's object number; inline images have none.
  void place_image(const PdfObject& stream, const PdfDictionary& resources,
                   std::optional<std::int32_t> number);
  struct DecodedImage {
    io::import::PixelBuffer pixels;  // RGBA, rows from the top
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };
  [[nodiscard]] std::optional<DecodedImage> decode_image(const PdfObject& stream,
                                                         const PdfDictionary& resources, bool as_mask);
  void draw_form(const PdfObject& form, const PdfDictionary& resources);
  void begin_marked(const PdfDictionary& resources);
  void text_op(std::string_view op, const PdfDictionary& resources);
  void set_font(const PdfDictionary& resources);
  void next_line();
  void show_text(std::string_view bytes);
  void show_text_array(const PdfArray& items);
  [[nodiscard]] mqli::MqliCharStyle current_char_style(mqli::MqliColor color) const;
  void append_text(const std::u16string& units, const mqli::MqliCharStyle& style);
  void flush_text();
  void give_up();
  [[nodiscard]] double number(std::size_t from_top, double fallback) const;
  [[nodiscard]] Point operand_point(std::size_t first) const;
  // Places the object under `parent` in the list of its layer.
  void insert_under(mqli::MqliObject object, const mqli::Uuid& parent);
  void insert(mqli::MqliObject object) { insert_under(std::move(object), state_.parent); }
  // Moves the page's lists into the target, the page's layer first.
  void flush_layers();
  [[nodiscard]] std::size_t object_count() const { return target_.objects.size() + pending_objects_; }

  const PdfDocument& doc_;
  mqli::MqliDocument& target_;
  std::vector<std::string>& notes_;
  std::unordered_set<std::string> note_codes_;

  GraphicsState state_;
  std::vector<GraphicsState> saved_;
  std::int64_t q_overflow_ = 0;
  path::PdfPathBuilder path_;
  bool has_current_point_ = false;
  Point current_point_;
  Point subpath_start_;
  std::optional<std::uint8_t> pending_clip_;
  Operands operands_;
  // Where patterns are placed: the page's matrix, or a form's space while it
  // runs (not the CTM at the time of painting).
  Matrix pattern_space_;
  // The resources of the stream running now.
  const PdfDictionary* resources_ = nullptr;
  std::vector<mqli::Uuid> marked_content_;
  std::int64_t marked_overflow_ = 0;
  std::optional<mqli::Uuid> page_;

  std::uint64_t operator_count_ = 0;
  std::uint64_t form_count_ = 0;
  std::int32_t form_depth_ = 0;
  std::int64_t layer_count_ = 0;
  bool gave_up_ = false;
  std::map<std::pair<std::optional<mqli::Uuid>, std::int32_t>, mqli::Uuid> optional_layers_;
  // A page's objects gather in one list per layer (the page's, then each
  // optional-content layer's), so that drawing into one layer after
  // another never inserts in the middle of the target's list; containers
  // know their list.
  std::vector<std::vector<mqli::MqliObject>> layer_lists_;
  std::unordered_map<mqli::Uuid, std::size_t, mqli::util::UuidHash> list_of_;
  std::size_t pending_objects_ = 0;
  // Pictures by object number (and fill colour, for images a stencil
  // paints); an empty picture is an image that could not be placed.
  struct Picture {
    std::string data;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };
  std::map<std::pair<std::int32_t, std::uint32_t>, std::shared_ptr<const Picture>> pictures_;
  std::uint64_t image_decodes_ = 0;
  // Text shown since the last flush: one object when flushed.
  struct TextRun {
    std::u16string text;
    std::vector<mqli::MqliRun> runs;
    Point x_axis;
    Point down_axis;
    Point origin;
    bool started = false;
  };
  TextRun pending_text_;
  Matrix text_matrix_;
  Matrix line_matrix_;
  std::optional<std::vector<std::string>> font_families_;
  // Referenced fonts by object number; inline ones by their dictionary,
  // whose value the entry keeps alive.
  std::unordered_map<std::int32_t, std::shared_ptr<const PdfFont>> fonts_by_number_;
  std::map<const PdfDictionary*, std::pair<PdfObject, std::shared_ptr<const PdfFont>>> inline_fonts_;
  encoding::CmapBudget cmap_budget_;
  std::uint64_t decoded_pixels_ = 0;
  std::uint64_t placed_picture_text_ = 0;
};

}  // namespace io::pdf
