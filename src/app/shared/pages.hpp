#pragma once

// The pages as the pages host, page windows and the agent's page methods
// reach them: pages found by id text or name, the page steps they make, and
// taking back exactly the page step an agent was answered with. Page ids
// travel as unsigned decimal text.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shared/shared.hpp"
#include "model/document.hpp"

namespace app::shared {

// The page whose id is exactly `text` in decimal: no sign, no leading zero.
[[nodiscard]] std::optional<model::PageId> page_by_id_text(const model::Document& doc,
                                                           std::string_view text);
// By id text, else by exact name, else by name ignoring case (first in page
// order); else "There is no page “{}”.".
[[nodiscard]] std::expected<model::PageId, std::string> find_page(const model::Document& doc,
                                                                  std::string_view text);

// The newest undo step's command id and the number of undo steps.
struct LastStep {
  std::string command;
  std::uint64_t depth = 0;
  friend bool operator==(const LastStep&, const LastStep&) = default;
};

[[nodiscard]] std::expected<model::PageId, std::string> read_find_page(SharedHandle& handle,
                                                                       std::string_view text);
[[nodiscard]] std::vector<model::PageId> read_page_ids(SharedHandle& handle);
[[nodiscard]] model::PageId read_current_page(SharedHandle& handle);
// None when there is no step or the newest has no command id.
[[nodiscard]] std::optional<LastStep> read_last_step(SharedHandle& handle);

void edit_go_to_page(SharedHandle& handle, model::PageId page);
// Whether the name changed.
std::expected<bool, std::string> edit_rename_page(SharedHandle& handle, model::PageId page,
                                                  std::string_view name);
// Whether the page moved.
std::expected<bool, std::string> edit_move_page(SharedHandle& handle, model::PageId page,
                                                std::int64_t index);
std::expected<void, std::string> edit_delete_page(SharedHandle& handle, model::PageId page);
// Undoes the newest step when it is a page step (and, when they are given,
// of that command at that depth); else the sentence that says why not.
std::expected<void, std::string> edit_undo_page_step(SharedHandle& handle,
                                                     std::optional<std::string> command,
                                                     std::optional<std::uint64_t> depth);

}  // namespace app::shared
