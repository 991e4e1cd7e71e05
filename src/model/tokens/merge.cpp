#include "model/tokens/merge.hpp"

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "model/tokens/refresh.hpp"

namespace model::tokens {

MergeResult merge(const Document& doc, std::vector<DesignToken> incoming, std::string_view label) {
  MergeResult out{tx::Tx::make(label), 0};
  std::unordered_map<std::uint64_t, std::string> added;  // id to name, of tokens added here
  for (DesignToken& token : incoming) {
    std::shared_ptr<const DesignToken> existing;
    for (const auto& [id, held] : doc.tokens) {
      if (held->name.view() == token.name.view()) {
        existing = held;
        break;
      }
    }
    if (existing) {
      DesignToken merged = *existing;
      merged.default_value = std::move(token.default_value);
      merged.description = std::move(token.description);
      merged.mode_values = std::move(token.mode_values);
      merged.kind = token.kind;
      if (merged == *existing) continue;
      out.tx.push(
          tx::TxOp::SetToken{existing->id, std::make_shared<const DesignToken>(std::move(merged))});
      ++out.count;
      continue;
    }
    // A new token never takes the place of a token of another name.
    const auto earlier = added.find(token.id);
    if (token.id == 0 || doc.tokens.find(token.id) ||
        (earlier != added.end() && earlier->second != token.name.view())) {
      token.id = next_id();
    }
    added.insert_or_assign(token.id, token.name.str());
    const std::uint64_t id = token.id;
    out.tx.push(tx::TxOp::SetToken{id, std::make_shared<const DesignToken>(std::move(token))});
    ++out.count;
  }
  out.tx = refresh_bound_values(doc, std::move(out.tx));
  return out;
}

}  // namespace model::tokens
