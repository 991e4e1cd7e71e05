#include "app/design_sync/document_tokens.hpp"

#include <fmt/format.h>

#include "app/design_sync/plan.hpp"
#include "app/mqli_map/convert.hpp"
#include "app/shared/shared.hpp"
#include "model/history/history.hpp"
#include "model/tokens/merge.hpp"

namespace app::design_sync {

std::vector<io::mqli::MqliToken> document_tokens(const model::Document& doc) {
  std::vector<io::mqli::MqliToken> out;
  for (const auto& [id, token] : doc.tokens_iter()) {
    (void)id;
    out.push_back(mqli_map::convert::token_to_file(nullptr, *token));
  }
  return out;
}

std::vector<std::string> document_modes(const model::Document& doc) {
  std::vector<std::string> out;
  for (const auto& m : doc.modes_iter()) out.push_back(m.str());
  return out;
}

std::string merge_into_document(shared::SharedHandle& handle, std::string_view document_key,
                                const std::vector<io::mqli::MqliToken>& tokens,
                                std::string_view label) {
  std::vector<model::DesignToken> incoming;
  incoming.reserve(tokens.size());
  for (const auto& t : tokens)
    incoming.push_back(mqli_map::convert::token_to_model(t, model::next_id()));
  return handle.edit([&](shared::Session& s) -> std::string {
    if (s.key() != document_key) return std::string(kDocumentChanged);
    model::tokens::MergeResult merged =
        model::tokens::merge(s.committed(), std::move(incoming), label);
    if (merged.count == 0) return {};
    if (auto done = s.commit(std::move(merged.tx), "tokens.merge"); !done)
      return model::message(done.error());
    return {};
  });
}

void bind_to_open_document(SyncPlan& plan, std::shared_ptr<shared::SharedHandle> handle) {
  std::string key = handle->read([](const shared::Session& s) { return s.key(); });
  plan.precheck = std::make_shared<std::function<std::string()>>([handle, key]() {
    const bool same = handle->read([&](const shared::Session& s) { return s.key() == key; });
    return same ? std::string() : std::string(kDocumentChanged);
  });
}

void bring_in_tokens(SyncPlan& plan, std::shared_ptr<shared::SharedHandle> handle,
                     std::vector<io::mqli::MqliToken> tokens, std::string_view label) {
  const auto [title, key] =
      handle->read([](const shared::Session& s) { return std::pair(s.title(), s.key()); });
  plan.target =
      fmt::format("This document, {}. No files are written and nothing is committed.", title);
  plan.in_app =
      fmt::format("Merges {} tokens by name into {} as one undo step.", tokens.size(), title);
  auto shared_tokens = std::make_shared<std::vector<io::mqli::MqliToken>>(std::move(tokens));
  plan.on_applied = std::make_shared<std::function<std::string()>>(
      [handle, key = key, shared_tokens, label = std::string(label)]() {
        return merge_into_document(*handle, key, *shared_tokens, label);
      });
  bind_to_open_document(plan, handle);
}

}  // namespace app::design_sync
