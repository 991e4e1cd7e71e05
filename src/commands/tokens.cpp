#include "commands/tokens.hpp"

#include "commands/frame.hpp"
#include "model/design_token.hpp"
#include "model/node.hpp"
#include "text/unicode.hpp"

namespace commands {

std::string token_name_key(std::string_view text) {
  while (text.starts_with("--")) text.remove_prefix(2);
  std::string out(text);
  for (char& c : out) {
    if (c == '.' || c == '/') c = '-';
  }
  return text::unicode::to_lower(out);
}

std::expected<std::shared_ptr<const model::DesignToken>, CommandError> find_token(
    const model::Document& doc, std::string_view text) {
  for (const auto& [id, token] : doc.tokens) {
    if (token->name.view() == text) return token;
  }
  const std::string key = token_name_key(text);
  for (const auto& [id, token] : doc.tokens) {
    if (token_name_key(token->name.view()) == key) return token;
  }
  return std::unexpected(CommandError{CommandError::NoToken{std::string(text)}});
}

model::Node bind_token(model::Node node, std::string_view key, std::uint64_t token) {
  auto bindings = std::make_shared<model::TokenMap>(*node.tokens);
  (*bindings)[model::SharedText(key)] = token;
  node.tokens = std::move(bindings);
  return node;
}

}  // namespace commands
