#pragma once

// The object records agents read the document in: one flat JSON object per
// node, naming its parent by id text, with colours as "#rrggbbaa" and
// numbers as integers where they are whole. JSON objects keep their members
// sorted by key, so records come out in byte order of their keys. Nothing
// here fails and nothing changes the document.

#include <nlohmann/json_fwd.hpp>

#include "model/ids.hpp"

namespace geom {
struct Rect;
}
namespace model {
struct AutoLayout;
struct Document;
struct NodeEntry;
namespace paint {
struct GradientStop;
struct Paint;
struct Rgba;
struct Stroke;
}  // namespace paint
}  // namespace model

namespace agent::encode {

// Null when not finite; an integer when whole and below 9e15 in magnitude
// (so -0.0 is 0); else the shortest text that reads back as the same double.
[[nodiscard]] nlohmann::json json_number(double value);

// [x0, y0, x1 - x0, y1 - y0], the corners taken as stored.
[[nodiscard]] nlohmann::json rect_array(const geom::Rect& rect);

// "#rrggbbaa", lower case; each channel clamped to 0..1 (NaN as 0) and
// rounded to a byte with halves away from zero.
[[nodiscard]] std::string colour_text(const model::paint::Rgba& colour);

[[nodiscard]] nlohmann::json encode_paint(const model::paint::Paint& paint);
[[nodiscard]] nlohmann::json encode_stop(const model::paint::GradientStop& stop);
[[nodiscard]] nlohmann::json encode_stroke(const model::paint::Stroke& stroke);
[[nodiscard]] nlohmann::json encode_auto_layout(const model::AutoLayout& layout);

// The record of one node. `include_images` decides whether an image node
// carries its picture as Base64 PNG or only a note that it was left out.
[[nodiscard]] nlohmann::json encode_node(const model::Document& doc, const model::NodeEntry& entry,
                                         bool include_images);

}  // namespace agent::encode
