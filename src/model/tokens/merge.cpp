#include "model/tokens/merge.hpp"

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "model/tokens/refresh.hpp"

namespace model::tokens {

MergeResult merge(const Document& doc, std::vector<DesignToken> incoming, std::string_view label) {
  MergeResult out{tx::Tx::make(label), 0};
  // Names are looked up once each: a library may bring thousands of tokens.
  std::unordered_map<std::string_view, std::shared_ptr<const DesignToken>> by_name;
  for (const auto& [id, held] : doc.tokens) by_name.try_emplace(held->name.view(), held);
  std::unordered_map<std::uint64_t, std::string> added;     // id to name, of tokens added here
  std::unordered_map<std::string, std::uint64_t> added_id;  // and back
  const auto taken = [&](std::uint64_t id) {
    return id == 0 || doc.tokens.find(id) || added.contains(id);
  };
  for (DesignToken& token : incoming) {
    if (const auto match = by_name.find(token.name.view()); match != by_name.end()) {
      const std::shared_ptr<const DesignToken>& existing = match->second;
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
    // A new token never takes the place of a token of another name, and a
    // fresh id is checked like an incoming one: the counter knows nothing of
    // ids that came from a file or from this merge.
    std::string name = token.name.str();
    if (const auto same = added_id.find(name); same != added_id.end()) {
      token.id = same->second;
    } else if (taken(token.id)) {
      do {
        token.id = next_id();
      } while (taken(token.id));
    }
    added.insert_or_assign(token.id, name);
    added_id.insert_or_assign(std::move(name), token.id);
    const std::uint64_t id = token.id;
    out.tx.push(tx::TxOp::SetToken{id, std::make_shared<const DesignToken>(std::move(token))});
    ++out.count;
  }
  out.tx = refresh_bound_values(doc, std::move(out.tx));
  return out;
}

}  // namespace model::tokens
