#include "model/design_token.hpp"

#include "base/uuid.hpp"

namespace model {

DesignToken DesignToken::make(std::string_view name, std::uint8_t kind, TokenValue value) {
  DesignToken token;
  token.id = next_id();
  token.uuid = SharedText(base::to_string(base::uuid_v4()));
  token.name = SharedText(name);
  token.default_value = std::move(value);
  token.kind = kind;
  return token;
}

DesignToken DesignToken::colour(std::string_view name, paint::Rgba color) {
  return make(name, kColour, TokenValue::colour(color));
}

const TokenValue& DesignToken::value(std::string_view mode) const {
  const auto it = mode_values.find(mode);
  return it == mode_values.end() ? default_value : it->second;
}

}  // namespace model
