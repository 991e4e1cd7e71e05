#pragma once

// Building the JSON values of the file model's records. Writing is sparse: a
// member at its default is left out wherever the format says so, and unknown
// members (extras) go back last, never over a member already written.

#include "io/mqli/model.hpp"

namespace io::mqli::encode {

[[nodiscard]] JsonValue object_to_value(const MqliObject& object);
// The object list, with the companion picture objects of browser views.
[[nodiscard]] JsonValue objects_to_value(const std::vector<MqliObject>& objects);
// Appends the text of objects_to_value(objects), one object at a time.
void write_objects(const std::vector<MqliObject>& objects, std::string& out);

[[nodiscard]] JsonValue paint_to_value(const MqliPaint& paint);
[[nodiscard]] JsonValue stroke_to_value(const MqliStroke& stroke);

[[nodiscard]] JsonValue path_to_value(const MqliPath& path);
[[nodiscard]] JsonValue contours_to_value(const std::vector<MqliContour>& contours);
[[nodiscard]] JsonValue nodes_to_value(const std::vector<MqliPathNode>& nodes);
[[nodiscard]] JsonValue rect_shape_to_value(const MqliRectShape& shape);
[[nodiscard]] JsonValue transform_to_value(const Matrix& m);

[[nodiscard]] JsonValue auto_layout_to_value(const MqliAutoLayout& layout);
[[nodiscard]] JsonValue browser_view_to_value(const MqliBrowserView& view);

[[nodiscard]] JsonValue component_to_value(const MqliComponent& component);
[[nodiscard]] JsonValue instance_to_value(const MqliInstance& instance);

[[nodiscard]] JsonValue text_to_value(const MqliText& text);
// Adds a member for each field in which `style` differs from `base`; extras
// are never written here.
void write_char_style_diff(JsonValue::object_t& target, const MqliCharStyle& style,
                           const MqliCharStyle& base);
void write_para_style_diff(JsonValue::object_t& target, const MqliParaStyle& settings,
                           const MqliParaStyle& base);
void write_number_if_changed(JsonValue::object_t& target, std::string_view key, double value,
                             double base);
[[nodiscard]] JsonValue text_style_to_value(const MqliTextStyle& style);

[[nodiscard]] JsonValue token_to_value(const MqliToken& token);
// Appends the text of the token list, one token at a time.
void write_tokens(const std::vector<MqliToken>& tokens, std::string& out);
[[nodiscard]] JsonValue token_value_to_value(const MqliTokenValue& value);

// Each appends one JSON object per record, in list order.
void pages_to_value(const std::vector<MqliPage>& pages, JsonValue::array_t& out);
void artboards_to_value(const std::vector<MqliArtboard>& artboards, JsonValue::array_t& out);
void guides_to_value(const std::vector<MqliGuide>& guides, JsonValue::array_t& out);

// The host of a web address as a companion picture names it: lower case,
// without user, port or brackets; "page" when there is none.
[[nodiscard]] std::string url_host_for_name(std::string_view url);

}  // namespace io::mqli::encode
