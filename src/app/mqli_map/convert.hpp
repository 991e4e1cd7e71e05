#pragma once

// Value conversions between file records and document values, shared by the
// loader and the saver. Two rules run through all of them: unknown members
// of a file record travel as the model part's attribute map, and every
// save-side conversion takes the previous record, converts it back, and
// returns an exact copy of it when that gives the current value, so exact
// numbers, unknown members and ids survive a save untouched.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/mqli_map/mqli_map.hpp"
#include "geom/curve.hpp"
#include "io/mqli/model.hpp"
#include "model/attr_map.hpp"
#include "model/design_token.hpp"
#include "model/named_style.hpp"
#include "model/node.hpp"
#include "model/paint.hpp"
#include "model/rich_text.hpp"
#include "model/stroke.hpp"

namespace app::mqli_map::convert {

using io::mqli::Extras;

// A design token's file `id` text to its document id (of two tokens with
// one text, the later).
using TokenIndex = std::unordered_map<std::string, std::uint64_t>;

// Both directions over the document's tokens, for the save side.
struct TokenTable {
  std::unordered_map<std::uint64_t, std::string> text_of;
  TokenIndex id_of;

  [[nodiscard]] static TokenTable of(const model::Document& doc);
  // The id text of a token id; empty when the table has none.
  [[nodiscard]] std::string text(std::uint64_t id) const;
};

// A text style's UUID to its document id, for the load side.
using StyleIndex = StyleIds;

// ---------------------------------------------------------------- small values

[[nodiscard]] model::AttrMap extras_to_attrs(const Extras& extras);
[[nodiscard]] Extras attrs_to_extras(const model::AttrMap& attrs);
// The 32-bit value's shortest decimal read as 64 bits: 0.3f gives 0.3.
[[nodiscard]] double widen_f32(float v);
[[nodiscard]] model::Rgba colour_to_model(io::mqli::MqliColor c);
// Each channel × 255, halves away from zero, clamped; NaN gives 0.
[[nodiscard]] io::mqli::MqliColor colour_to_file(const model::Rgba& c);

// ---------------------------------------------------------------- paths

[[nodiscard]] geom::BezPath contours_to_path(std::span<const io::mqli::MqliContour> contours);
[[nodiscard]] std::vector<io::mqli::MqliContour> path_to_contours(
    std::span<const geom::PathEl> elements);
// path_to_contours with the kept per-contour and per-node extras and smooth
// marks put back when the counts still match.
[[nodiscard]] std::vector<io::mqli::MqliContour> path_to_file(
    std::span<const geom::PathEl> elements, const model::PathAttrs* extras);
[[nodiscard]] std::vector<io::mqli::MqliContour> path_to_file(
    std::span<const geom::PathEl> elements, const std::vector<model::rich::ContourMeta>& meta);

// ---------------------------------------------------------------- paints and strokes

// None for a paint of kind none. A `token` text no token answers stays in
// the attribute map under "token", the key the file reads it from.
[[nodiscard]] std::optional<model::Paint> paint_to_model(const io::mqli::MqliPaint& paint,
                                                         const TokenIndex& tokens);
[[nodiscard]] io::mqli::MqliPaint paint_to_file(const io::mqli::MqliPaint& previous,
                                                const model::Paint& paint,
                                                const TokenTable& tokens);
// None when the stroke's paint is of kind none.
[[nodiscard]] std::optional<model::Stroke> stroke_to_model(const io::mqli::MqliStroke& stroke,
                                                           const TokenIndex& tokens);
[[nodiscard]] io::mqli::MqliStroke stroke_to_file(const io::mqli::MqliStroke& previous,
                                                  const model::Stroke& stroke,
                                                  const TokenTable& tokens);

// ---------------------------------------------------------------- design tokens

[[nodiscard]] model::TokenValue token_value_to_model(const io::mqli::MqliTokenValue& value);
[[nodiscard]] io::mqli::MqliTokenValue token_value_to_file(const io::mqli::MqliTokenValue& previous,
                                                           const model::TokenValue& value);
[[nodiscard]] model::DesignToken token_to_model(const io::mqli::MqliToken& token, std::uint64_t id);
[[nodiscard]] io::mqli::MqliToken token_to_file(const io::mqli::MqliToken* previous,
                                                const model::DesignToken& token);

// ---------------------------------------------------------------- text

// The style id the index holds for `ref`; a reference no style answers is
// kept as text in `attrs` under `key`, where the save finds it again.
[[nodiscard]] std::optional<model::TextStyleId> resolve_style_ref(const std::optional<Uuid>& ref,
                                                                  std::string_view key,
                                                                  const StyleIndex& styles,
                                                                  model::AttrMap& attrs);
[[nodiscard]] model::CharFormat char_style_to_model(const io::mqli::MqliCharStyle& style,
                                                    const StyleIndex& styles);
[[nodiscard]] model::ParaFormat para_style_to_model(const io::mqli::MqliParaStyle& style,
                                                    const StyleIndex& styles);
[[nodiscard]] model::NamedStyle text_style_to_model(const io::mqli::MqliTextStyle& style,
                                                    std::uint64_t id, const TokenIndex& tokens);
[[nodiscard]] io::mqli::MqliTextStyle text_style_to_file(const io::mqli::MqliTextStyle* previous,
                                                         const Uuid& uuid,
                                                         const model::NamedStyle& style,
                                                         const TokenTable& tokens);
[[nodiscard]] model::rich::TextRun text_to_model(const io::mqli::MqliText& text,
                                                 const StyleIndex& styles);
[[nodiscard]] io::mqli::MqliCharStyle char_style_to_file(const model::CharFormat& style,
                                                         const StyleUuids& uuids);
[[nodiscard]] io::mqli::MqliParaStyle para_style_to_file(const model::ParaFormat& style,
                                                         const StyleUuids& uuids);

// UTF-16 positions and UTF-8 byte offsets of one text.
class TextPositions {
 public:
  explicit TextPositions(std::string_view text);
  // A position inside a character gives that character's first byte; at or
  // past the end, the text's length; below 1, 0.
  [[nodiscard]] std::uint64_t byte_of(std::int64_t utf16) const;
  // The offset limited to the length and lowered to a character boundary,
  // counted in UTF-16 units.
  [[nodiscard]] std::int32_t utf16_of(std::uint64_t byte) const;

 private:
  std::string_view text_;
  std::vector<std::uint32_t> bytes_;  // byte offset of each UTF-16 unit, then the length
  std::vector<std::int32_t> units_;   // UTF-16 count before each byte (boundary-lowered)
};

}  // namespace app::mqli_map::convert
