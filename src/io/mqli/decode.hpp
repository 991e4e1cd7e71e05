#pragma once

// Reading .mqli text into the file model. Reading is lenient: a member of the
// wrong type, an unknown word or an out-of-range number takes its default or
// is clamped; only the refusals below fail a document.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "io/mqli/model.hpp"
#include "io/mqli/util.hpp"

namespace io::mqli {

enum class DecodeErrorKind : std::uint8_t {
  Json,               // not JSON text; the detail says where and why
  TopLevelNotObject,  // "the top level is not an object"
  NotMarqueline,      // "not a Marqueline document"
  NewerVersion,       // "made by a newer Marqueline"
  ArtboardSize,       // "the artboard size is out of range"
  ObjectNoId,         // "an object has no id"
  UnknownObjectKind,  // "unknown object kind"
  ParentNotId,        // "an object's parent is not an id"
  FrameNoBox,         // "a frame has no box"
  ImageNotDecoded,    // "a placed image could not be decoded"
  UnknownPaintKind,   // "unknown paint kind"
  TextStyleNoId,      // "a text style has no id"
  SharedId,           // "two objects share an id"
  OutsideLayer,       // "an object sits outside every layer"
  ParentMissing,      // "an object's parent is missing"
  OutOfMemory,        // "there was not enough memory to read it"
};

struct DecodeError {
  DecodeErrorKind kind = DecodeErrorKind::Json;
  // Json: what the JSON reader found, with line and column.
  std::string detail;
  bool operator==(const DecodeError&) const = default;
};

// The reason, a short lower-case phrase without a full stop. A caller that
// shows it wraps it as "not a Marqueline document, or it is damaged: {}".
[[nodiscard]] std::string message(const DecodeError& e);

// Arrays and objects nested deeper than this refuse the text.
inline constexpr std::size_t kMaxJsonDepth = 512;
// The JSON kept while reading (all but the object list, which becomes
// records as it is read) may take this many bytes per byte of text, plus the
// floor; a text of tiny containers past it is refused.
inline constexpr std::size_t kMaxValueBytesPerByte = 6;
inline constexpr std::size_t kMaxValueBytesFloor = 32u << 20;

// Parses and reads a whole document. Keys repeated within one JSON object
// refuse it: the file model cannot hold both values.
[[nodiscard]] std::expected<MqliDecoded, DecodeError> decode_document(std::string_view bytes,
                                                                      const FontLookup& font = {});

// Writes a document as compact .mqli text. Cannot fail.
[[nodiscard]] std::string encode_document(const MqliDocument& doc);

// The top-level JSON object of a document under a feature table; the version
// (5, 6 or 7) follows from its content.
[[nodiscard]] JsonValue document_to_value(const MqliDocument& doc,
                                          const std::vector<MqliFeature>& features);
[[nodiscard]] JsonValue to_json_value(const MqliDocument& doc);

// For each id: does the object with that id have an ancestor (not itself)
// that is a component? Parent cycles end the climb.
void inside_component_flags(const std::vector<Uuid>& ids, const std::vector<MqliObject>& objects,
                            std::map<Uuid, bool>& out);

}  // namespace io::mqli

namespace io::mqli::decode {

// Reads the elements of `objects` one at a time, in file order, so that
// only the records stay, not the JSON of the whole list. After the first
// refusal the remaining elements are skipped.
class ObjectListReader {
 public:
  explicit ObjectListReader(const FontLookup& font) : font_(font) {}
  ObjectListReader(ObjectListReader&& other) noexcept;
  ObjectListReader(const ObjectListReader&) = delete;
  ~ObjectListReader();
  void add(const JsonValue& element);
  // As add, but a text object's string moves out of the element rather than
  // being copied: a long text is then held once, not twice. Returns the
  // bytes the record keeps of the element as JSON and text (its unknown
  // members, the text's string), as the JSON reader's budget counts them.
  std::size_t add_taking(JsonValue& element);
  // add_taking in two halves (base::json::SplitSink): `prepare` reads an
  // element into slot `slot` of `slots()` and touches nothing else, so it
  // may run on any thread; `take` adds the slot's record in list order.
  void prepare(JsonValue& element, std::size_t slot);
  std::size_t take(std::size_t slot);
  [[nodiscard]] static constexpr std::size_t slots() { return kSlots; }
  // The list holds `n` elements: records then go straight into a list of
  // that size (never more than `limit`). Call before the first add.
  void reserve(std::size_t n, std::size_t limit);
  // The records read, or the first refusal.
  [[nodiscard]] std::expected<std::vector<MqliObject>, DecodeError> take();

 private:
  void add(const JsonValue& element, std::string* text_string);
  // After reading `object` (or failing to) from an element.
  void add_read(std::expected<MqliObject, DecodeError> object);

  // Records read ahead of the list's order; an element that may be a
  // frame's picture waits as it is, for the frames read before it.
  static constexpr std::size_t kSlots = 2048;
  struct Prepared {
    std::optional<std::expected<MqliObject, DecodeError>> object;
    JsonValue element;
    std::size_t kept = 0;
  };

  // Records are large and their number unknown until the list ends: a
  // growing vector would move each several times into fresh pages. They
  // gather in fixed chunks of their own pages, which go back to the system
  // one by one as the records move into a list of the exact size.
  static constexpr std::size_t kChunk = 1024;
  struct ChunkDeleter {
    void operator()(MqliObject* chunk) const;
  };
  using Chunk = std::unique_ptr<MqliObject, ChunkDeleter>;
  MqliObject& at(std::size_t i) {
    return use_sized_ ? sized_[i] : chunks_[i / kChunk].get()[i % kChunk];
  }
  void clear_chunks();

  const FontLookup& font_;
  // Once the size is known the records go here, else into chunks.
  std::vector<MqliObject> sized_;
  bool use_sized_ = false;
  std::vector<Chunk> chunks_;
  std::size_t count_ = 0;
  // The first browser-view frame read under each id.
  std::unordered_map<Uuid, std::size_t, util::UuidHash> view_frames_;
  std::optional<DecodeError> error_;
  std::vector<Prepared> prepared_;
};

// The part of decode_document after parsing.
[[nodiscard]] std::expected<MqliDocument, DecodeError> read_top_level(const JsonValue& value,
                                                                      const FontLookup& font = {});
// As above, with the object list already read (the value's own `objects`
// are not read).
[[nodiscard]] std::expected<MqliDocument, DecodeError> read_top_level(const JsonValue& value,
                                                                      ObjectListReader objects);

// One element of `objects`.
[[nodiscard]] std::expected<MqliObject, DecodeError> read_object(const JsonValue& value,
                                                                 const FontLookup& font = {});
// As above; a text object's string is `*text_string` (moved from) when that
// is given, and the value's own is not read.
[[nodiscard]] std::expected<MqliObject, DecodeError> read_object(const JsonValue& value,
                                                                 const FontLookup& font,
                                                                 std::string* text_string);

// A new layer "Layer 1" with a fresh id and the blue layer colour.
[[nodiscard]] MqliObject default_layer();

// Makes every layer, guide and artboard belong to an existing page and gives
// every page a layer and, unless the artboards are listed, an artboard.
void normalise_pages(MqliDocument& doc);

[[nodiscard]] Matrix read_transform(const JsonValue& value);

// Paints and strokes.
[[nodiscard]] std::expected<MqliPaint, DecodeError> read_paint(const JsonValue& value);
[[nodiscard]] std::expected<MqliStroke, DecodeError> read_stroke(const JsonValue& value);

// Paths and shapes. A shape is none when the value is not a rectangle shape.
[[nodiscard]] MqliPath read_path(const JsonValue& value);
[[nodiscard]] std::optional<MqliRectShape> read_rect_shape(const JsonValue& value);
// Does the shape's outline equal the contours exactly?
[[nodiscard]] bool shape_matches_path(const MqliRectShape& shape,
                                      const std::vector<MqliContour>& contours);

// Frames.
[[nodiscard]] MqliAutoLayout read_auto_layout(const JsonValue& value);
[[nodiscard]] MqliBrowserView read_browser_view(const JsonValue& value);
// A finite number above 0.
[[nodiscard]] std::optional<double> positive_number(const JsonValue& value);
// A whole web address made canonical, or none when it is not acceptable
// (not http or https, a bad host or port, characters an address may not hold).
[[nodiscard]] std::optional<std::string> normalise_url(std::string_view url);
// One part of an address with its escapes made canonical, or none.
[[nodiscard]] std::optional<std::string> normalise_url_part(std::string_view part);

// Components and instances.
[[nodiscard]] MqliComponent read_component(const JsonValue& value);
[[nodiscard]] std::expected<MqliInstance, DecodeError> read_instance(const JsonValue& value);

// Text.
[[nodiscard]] MqliText read_text(const JsonValue& value, const FontLookup& font = {});
// As above, with the string given (and moved from) instead of read.
[[nodiscard]] MqliText read_text(const JsonValue& value, const FontLookup& font,
                                 std::string&& string);
[[nodiscard]] MqliCharStyle read_char_style(const JsonValue& value, const MqliCharStyle& base);
[[nodiscard]] MqliParaStyle read_para_style(const JsonValue& value, const MqliParaStyle& base);
[[nodiscard]] std::expected<MqliTextStyle, DecodeError> read_text_style(const JsonValue& value);

// Design tokens.
[[nodiscard]] MqliTokenValue read_token_value(TokenKind kind, const JsonValue& value);
// None when the element is skipped (unknown kind, empty name).
[[nodiscard]] std::optional<MqliToken> read_token(const JsonValue& value);

// Word readers; none (or the stated value) for a word that is not exactly one
// of the file's.
[[nodiscard]] std::optional<BlendMode> blend_mode_from_name(std::string_view name);
[[nodiscard]] ArrowKind arrow_from_name(std::string_view name);
[[nodiscard]] WidthProfile width_profile_from_name(std::string_view name);
[[nodiscard]] std::optional<LayoutAlign> layout_alignment_from_name(std::string_view name);
// 0 horizontal, 1 vertical, 2 anything else.
[[nodiscard]] std::uint8_t direction_from_name(std::string_view name);
[[nodiscard]] std::optional<Constraint> constraint_from_name(std::string_view name);
[[nodiscard]] std::optional<TextAlign> alignment_from_name(std::string_view name);
[[nodiscard]] std::optional<LetterCase> case_from_name(std::string_view name);

}  // namespace io::mqli::decode
