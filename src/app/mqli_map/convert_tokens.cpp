// Design tokens between file and document.

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/mqli_map/convert.hpp"

namespace app::mqli_map::convert {

using namespace io::mqli;

namespace {

struct ValueToModel {
  model::TokenValue operator()(const MqliColor& c) const {
    return model::TokenValue::colour(colour_to_model(c));
  }
  model::TokenValue operator()(double v) const { return model::TokenValue::number(v); }
  model::TokenValue operator()(const MqliTypeStyle& t) const {
    model::TokenValue::Typography out;
    out.line_height = t.line_height;
    out.family = model::SharedText(t.family);
    out.size = t.size;
    out.tracking = t.tracking;
    out.weight = static_cast<std::uint16_t>(std::clamp<std::int32_t>(t.weight, 0, 65535));
    return model::TokenValue::typography(std::move(out));
  }
  model::TokenValue operator()(const MqliShadow& s) const {
    model::TokenValue::Shadow out;
    out.color = colour_to_model(s.color);
    out.x = s.x;
    out.y = s.y;
    out.blur = s.blur;
    out.spread = s.spread;
    out.inset = s.inset ? 1 : 0;
    return model::TokenValue::shadow(out);
  }
  model::TokenValue operator()(const std::string& t) const { return model::TokenValue::text(t); }
};

}  // namespace

model::TokenValue token_value_to_model(const MqliTokenValue& value) {
  return std::visit(ValueToModel{}, value.form);
}

MqliTokenValue token_value_to_file(const MqliTokenValue& previous, const model::TokenValue& value) {
  if (token_value_to_model(previous) == value) return previous;
  MqliTokenValue out;
  out.extras = previous.extras;
  if (const auto* c = value.as_colour()) {
    out.form = colour_to_file(*c);
  } else if (const auto* n = value.as_number()) {
    out.form = *n;
  } else if (const auto* t = value.as_typography()) {
    MqliTypeStyle type;
    type.family = t->family.str();
    type.weight = t->weight;
    type.size = t->size;
    type.line_height = t->line_height;
    type.tracking = t->tracking;
    out.form = std::move(type);
  } else if (const auto* s = value.as_shadow()) {
    MqliShadow shadow;
    shadow.color = colour_to_file(s->color);
    shadow.x = s->x;
    shadow.y = s->y;
    shadow.blur = s->blur;
    shadow.spread = s->spread;
    shadow.inset = s->inset != 0;
    out.form = shadow;
  } else if (const auto* text = value.as_text()) {
    out.form = text->str();
  }
  return out;
}

model::DesignToken token_to_model(const MqliToken& token, std::uint64_t id) {
  model::DesignToken out(id);
  out.default_value = token_value_to_model(token.value);
  out.uuid = model::SharedText(token.id);
  out.name = model::SharedText(token.name);
  out.description = model::SharedText(token.description);
  for (const auto& [mode, value] : token.modes)
    out.mode_values.emplace(model::SharedText(mode), token_value_to_model(value));
  out.attrs = extras_to_attrs(token.extras);
  out.kind = static_cast<std::uint8_t>(token.kind);
  return out;
}

MqliToken token_to_file(const MqliToken* previous, const model::DesignToken& token) {
  if (previous && token_to_model(*previous, token.id) == token) return *previous;
  static const MqliTokenValue kDefaultBase{0.0, {}};
  MqliToken out;
  out.id = token.uuid.str();
  out.name = token.name.str();
  out.description = token.description.str();
  // Kinds past the file's list are not read from files; keep them in range.
  out.kind = static_cast<TokenKind>(std::min<std::uint8_t>(token.kind, 6));
  out.value = token_value_to_file(previous ? previous->value : kDefaultBase, token.default_value);
  for (const auto& [mode, value] : token.mode_values) {
    const MqliTokenValue* base = &kDefaultBase;
    if (previous) {
      const auto it = previous->modes.find(mode.str());
      if (it != previous->modes.end()) base = &it->second;
    }
    out.modes.emplace(mode.str(), token_value_to_file(*base, value));
  }
  out.extras = attrs_to_extras(token.attrs);
  return out;
}

}  // namespace app::mqli_map::convert
