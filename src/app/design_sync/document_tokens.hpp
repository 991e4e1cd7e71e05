#pragma once

// Design tokens between the open document and the sync's token records.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "io/mqli/model.hpp"
#include "model/document.hpp"

namespace app::shared {
class SharedHandle;
}

namespace app::design_sync {

// The document's tokens as file records, in id order.
[[nodiscard]] std::vector<io::mqli::MqliToken> document_tokens(const model::Document& doc);
[[nodiscard]] std::vector<std::string> document_modes(const model::Document& doc);

// Merges `tokens` by name into the open document as one undo step labelled
// `label` (command id "tokens.merge"), when the open document is still the
// one whose session key is `document_key`. Empty on success, else the
// sentence to show. Borrows the shared state only for the edit itself.
[[nodiscard]] std::string merge_into_document(shared::SharedHandle& handle,
                                              std::string_view document_key,
                                              const std::vector<io::mqli::MqliToken>& tokens,
                                              std::string_view label);

struct SyncPlan;
// Ties the plan to the document open now: applying it refuses once another
// document was opened in its place.
void bind_to_open_document(SyncPlan& plan, std::shared_ptr<shared::SharedHandle> handle);

// Makes `plan` bring `tokens` into the open document: its target and
// in-app texts, the merge as its `on_applied` step under `label`, bound to
// the document open now.
void bring_in_tokens(SyncPlan& plan, std::shared_ptr<shared::SharedHandle> handle,
                     std::vector<io::mqli::MqliToken> tokens, std::string_view label);

inline constexpr std::string_view kDocumentChanged =
    "The document changed while the plan was shown. Nothing was changed.";

}  // namespace app::design_sync
