#pragma once

// The edits of a document's pages: new, rename, delete, reorder, moving the
// selection to another page, and stepping through the pages. Each change is
// one undo step; a refusal is the sentence the window or agent shows, and
// leaves everything as it was. Operations with nothing to do record nothing.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/document.hpp"
#include "model/tx/tx.hpp"

namespace app::session {
class Session;
}

namespace app::page_ops {

inline constexpr std::string_view kLocked =
    "The document is locked. Unlock it to change its pages.";
inline constexpr std::string_view kNoSuchPage = "There is no such page.";
inline constexpr std::string_view kNeedsName = "A page needs a name.";
inline constexpr std::string_view kLastPage = "A document keeps at least one page.";

template <typename T>
using Result = std::expected<T, std::string>;

// An agent's change carries its name in `owner`: it is computed on and goes
// into the agent's proposal while proposals are on; a person's has none.

// A page after the current one holding one empty layer "Layer 1"; it
// becomes current. A name that is blank after collapsing whitespace gives
// "Page {n}". Names are made unique.
Result<model::PageId> new_page(session::Session& s, std::optional<std::string_view> name,
                               const std::optional<model::SharedText>& owner = std::nullopt);
// Whether the page got a new name (false: it already had it).
Result<bool> rename_page(session::Session& s, model::PageId page, std::string_view name,
                         const std::optional<model::SharedText>& owner = std::nullopt);
// Deletes the page with everything on it; when it was current, the page
// after it (or before, for the last) is shown.
Result<void> delete_page(session::Session& s, model::PageId page);
// `index` is clamped into the page list; whether the page moved.
Result<bool> reorder_page(session::Session& s, model::PageId page, std::int64_t index);
// Moves the selected objects (a group with its children moves as the group)
// into the target page's layer of the same name, else its topmost visible
// unlocked layer, else the page itself, keeping their place. The target's
// name when something moved; none when there was nothing to move.
Result<std::optional<std::string>> move_selection_to_page(session::Session& s,
                                                          model::PageId target);
// A copy of the page and everything on it, "{name} copy", after it; it
// becomes current.
Result<model::PageId> duplicate_page(session::Session& s, model::PageId page,
                                     const std::optional<model::SharedText>& owner = std::nullopt);
// Appends to `tx` the moves of `objects` to the `target` page, each on top
// of the container `destination` picks for it and keeping its place on the
// page; objects already on `target` stay.
void add_page_moves(model::tx::Tx& tx, const model::Document& doc,
                    std::span<const model::NodeId> objects, model::PageId target,
                    const std::function<model::Parent(model::NodeId)>& destination);
// The next (or previous) page of the document on show, wrapping around.
void step_page(session::Session& s, bool forward);
// Records `tx` as one page step under `op`, then shows `show` if given.
Result<void> commit_page_edit(session::Session& s, model::tx::Tx tx, std::string_view op,
                              std::optional<model::PageId> show,
                              const std::optional<model::SharedText>& owner = std::nullopt);
// What a change is computed on: the agent's working copy for an agent while
// its proposal takes its edits, else the document with an open gesture.
[[nodiscard]] const model::Document& edit_document(const session::Session& s,
                                                   const std::optional<model::SharedText>& owner);
// The page's name on the document on show; empty when there is no such page.
[[nodiscard]] std::string page_name(const session::Session& s, model::PageId page);
// None when `name` may name a page, else the sentence that refuses it:
// control characters and NUL never reach a label.
[[nodiscard]] std::optional<std::string> check_page_name(std::string_view name);

}  // namespace app::page_ops
