#pragma once

// Design tokens as typed: finding one by name and binding one on a node.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "model/document.hpp"

namespace model {
struct DesignToken;
struct Node;
}  // namespace model

namespace commands {

struct CommandError;

// The form in which token names match loosely: leading "--" removed
// (repeatedly), "." and "/" read as "-", lower-cased.
[[nodiscard]] std::string token_name_key(std::string_view text);

// The first token (by id) named exactly `text`, else the first whose name
// key is the text's; else "no token named {text}".
[[nodiscard]] std::expected<std::shared_ptr<const model::DesignToken>, CommandError> find_token(
    const model::Document& doc, std::string_view text);

// `node` with `key` bound to the token, in a new bindings map.
[[nodiscard]] model::Node bind_token(model::Node node, std::string_view key, std::uint64_t token);

}  // namespace commands
