#pragma once

// What the agent's page methods reach the window by: the page list with each
// page's thumbnail and status, showing, renaming, moving and deleting pages,
// and taking back the page step an agent made. It keeps what the agent says
// it is doing on each page, by page id, and carries a status over a delete
// and the undo that brings the page back.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "app/shared/shared.hpp"
#include "base/checked_cell.hpp"
#include "model/ids.hpp"

namespace app::pages {

// The agent's state word ("working", "waiting", "done", or any other it
// sent) and its label.
struct AgentPageStatus {
  std::string state;
  std::optional<std::string> label;
  friend bool operator==(const AgentPageStatus&, const AgentPageStatus&) = default;
};

using PageStatuses = std::unordered_map<model::PageId, AgentPageStatus>;

struct PagesHooks {
  // Opens the page (id text) in a window of its own.
  std::function<std::expected<void, std::string>(std::string_view)> open_page_window;
  std::function<std::expected<void, std::string>()> show_project_manager;
  // Told of every status the agent sets: page id text, state, label.
  std::function<void(std::string_view, std::string_view, std::optional<std::string_view>)>
      status_changed;
};

class AgentPagesHost {
 public:
  using Result = std::expected<void, std::string>;

  AgentPagesHost(std::shared_ptr<shared::SharedHandle> handle,
                 std::shared_ptr<base::CheckedCell<PageStatuses>> statuses,
                 std::shared_ptr<base::CheckedCell<PagesHooks>> hooks,
                 std::filesystem::path thumbs_folder);

  // {"document", "title", "locked", "pages": [{"id", "name", "kind", "mode",
  // "current", "thumbnail", "thumbnail_ms"?, "state", "label"?}]}.
  [[nodiscard]] nlohmann::json pages_list() const;
  Result show_page(std::string_view page);
  Result open_page_window(std::string_view page);
  Result set_page_status(std::string_view page, std::string_view state,
                         std::optional<std::string_view> label);
  Result show_project_manager();
  Result rename_page(std::string_view page, std::string_view name);
  Result delete_page(std::string_view page);
  Result move_page(std::string_view page, std::int64_t index);
  // {"command", "depth"} of the newest undo step; null when there is none.
  [[nodiscard]] nlohmann::json last_step() const;
  Result undo_page_step(std::optional<std::string> command, std::optional<std::uint64_t> depth);

  // The file a page's thumbnail is written to.
  [[nodiscard]] static std::filesystem::path thumbnail_path(const std::filesystem::path& folder,
                                                            std::string_view document_key,
                                                            model::PageId page);

 private:
  void tell(model::PageId page, std::string_view state, std::optional<std::string_view> label);

  std::shared_ptr<shared::SharedHandle> handle_;
  std::shared_ptr<base::CheckedCell<PageStatuses>> statuses_;
  std::shared_ptr<base::CheckedCell<PagesHooks>> hooks_;
  std::filesystem::path thumbs_;
  // Statuses of deleted pages, for the undo that brings them back.
  PageStatuses deleted_;
};

}  // namespace app::pages
