#include "app/pages/agent_pages.hpp"

#include <fmt/format.h>

#include <chrono>
#include <system_error>
#include <utility>

#include "app/session/session.hpp"
#include "app/shared/pages.hpp"

namespace app::pages {

namespace {

using model::PageId;
using nlohmann::json;

std::string id_text(PageId page) {
  return std::to_string(page.value);
}

std::string_view mode_name(commands::AppMode mode) {
  switch (mode) {
    case commands::AppMode::Draw:
      return "draw";
    case commands::AppMode::Motion:
      return "motion";
    case commands::AppMode::Optimize:
      return "optimize";
    case commands::AppMode::Design:
      break;
  }
  return "design";
}

}  // namespace

AgentPagesHost::AgentPagesHost(std::shared_ptr<shared::SharedHandle> handle,
                               std::shared_ptr<base::CheckedCell<PageStatuses>> statuses,
                               std::shared_ptr<base::CheckedCell<PagesHooks>> hooks,
                               std::filesystem::path thumbs_folder)
    : handle_(std::move(handle)),
      statuses_(std::move(statuses)),
      hooks_(std::move(hooks)),
      thumbs_(std::move(thumbs_folder)) {}

std::filesystem::path AgentPagesHost::thumbnail_path(const std::filesystem::path& folder,
                                                     std::string_view document_key, PageId page) {
  return folder / fmt::format("{}-{}.png", document_key, page.value);
}

json AgentPagesHost::pages_list() const {
  auto statuses = statuses_->borrow();
  return handle_->read([&](const session::Session& s) {
    const model::Document& doc = s.shown();
    json pages = json::array();
    for (const model::Page& p : doc.pages_iter()) {
      const bool current = p.id == s.current_page();
      json entry{{"id", id_text(p.id)},
                 {"name", std::string(p.name.view())},
                 {"kind", "design"},
                 {"mode", current ? mode_name(s.mode()) : "design"},
                 {"current", current}};
      const std::filesystem::path thumb = thumbnail_path(thumbs_, s.key(), p.id);
      entry["thumbnail"] = thumb.string();
      std::error_code ec;
      const auto written = std::filesystem::last_write_time(thumb, ec);
      if (!ec) {
        const auto since = std::chrono::file_clock::to_sys(written);
        entry["thumbnail_ms"] =
            std::chrono::duration_cast<std::chrono::milliseconds>(since.time_since_epoch()).count();
      }
      const auto it = statuses->find(p.id);
      entry["state"] = it == statuses->end() ? std::string("idle") : it->second.state;
      if (it != statuses->end() && it->second.label) entry["label"] = *it->second.label;
      pages.push_back(std::move(entry));
    }
    return json{{"document", s.key()},
                {"title", s.title()},
                {"locked", doc.locked},
                {"pages", std::move(pages)}};
  });
}

AgentPagesHost::Result AgentPagesHost::show_page(std::string_view page) {
  auto found = shared::read_find_page(*handle_, page);
  if (!found) return std::unexpected(std::move(found.error()));
  shared::edit_go_to_page(*handle_, *found);
  // Looking at a finished page acknowledges it.
  auto statuses = statuses_->borrow_mut();
  if (auto it = statuses->find(*found); it != statuses->end() && it->second.state == "done") {
    statuses->erase(it);
  }
  return {};
}

AgentPagesHost::Result AgentPagesHost::open_page_window(std::string_view page) {
  auto found = shared::read_find_page(*handle_, page);
  if (!found) return std::unexpected(std::move(found.error()));
  auto hooks = hooks_->borrow();
  if (!hooks->open_page_window) {
    return std::unexpected(std::string("Moving a page to its own window needs the app window."));
  }
  return hooks->open_page_window(id_text(*found));
}

AgentPagesHost::Result AgentPagesHost::set_page_status(std::string_view page,
                                                       std::string_view state,
                                                       std::optional<std::string_view> label) {
  auto found = shared::read_find_page(*handle_, page);
  if (!found) return std::unexpected(std::move(found.error()));
  const bool current = shared::read_current_page(*handle_) == *found;
  {
    auto statuses = statuses_->borrow_mut();
    if (state == "idle" || (state == "done" && current)) {
      statuses->erase(*found);
    } else {
      statuses->insert_or_assign(
          *found, AgentPageStatus{std::string(state),
                                  label ? std::optional<std::string>(*label) : std::nullopt});
    }
  }
  tell(*found, state, label);
  return {};
}

AgentPagesHost::Result AgentPagesHost::show_project_manager() {
  auto hooks = hooks_->borrow();
  if (!hooks->show_project_manager) {
    return std::unexpected(std::string("The project manager needs the app window."));
  }
  return hooks->show_project_manager();
}

AgentPagesHost::Result AgentPagesHost::rename_page(std::string_view page, std::string_view name) {
  auto found = shared::read_find_page(*handle_, page);
  if (!found) return std::unexpected(std::move(found.error()));
  auto renamed = shared::edit_rename_page(*handle_, *found, name);
  if (!renamed) return std::unexpected(std::move(renamed.error()));
  return {};
}

AgentPagesHost::Result AgentPagesHost::move_page(std::string_view page, std::int64_t index) {
  auto found = shared::read_find_page(*handle_, page);
  if (!found) return std::unexpected(std::move(found.error()));
  auto moved = shared::edit_move_page(*handle_, *found, index);
  if (!moved) return std::unexpected(std::move(moved.error()));
  return {};
}

AgentPagesHost::Result AgentPagesHost::delete_page(std::string_view page) {
  auto found = shared::read_find_page(*handle_, page);
  if (!found) return std::unexpected(std::move(found.error()));
  if (auto done = shared::edit_delete_page(*handle_, *found); !done) return done;
  auto statuses = statuses_->borrow_mut();
  if (auto it = statuses->find(*found); it != statuses->end()) {
    deleted_.insert_or_assign(*found, std::move(it->second));
    statuses->erase(it);
  }
  return {};
}

json AgentPagesHost::last_step() const {
  const std::optional<shared::LastStep> step = shared::read_last_step(*handle_);
  if (!step) return nullptr;
  return json{{"command", step->command}, {"depth", step->depth}};
}

AgentPagesHost::Result AgentPagesHost::undo_page_step(std::optional<std::string> command,
                                                      std::optional<std::uint64_t> depth) {
  if (auto done = shared::edit_undo_page_step(*handle_, std::move(command), depth); !done) {
    return done;
  }
  // Hash lookups for each page: a document may hold many pages.
  std::vector<std::pair<PageId, AgentPageStatus>> back;
  if (!deleted_.empty()) {
    for (PageId id : shared::read_page_ids(*handle_)) {
      if (auto it = deleted_.find(id); it != deleted_.end()) {
        back.emplace_back(id, std::move(it->second));
        deleted_.erase(it);
      }
    }
  }
  for (auto& [id, status] : back) {
    statuses_->borrow_mut()->insert_or_assign(id, status);
    tell(id, status.state,
         status.label ? std::optional<std::string_view>(*status.label) : std::nullopt);
  }
  return {};
}

void AgentPagesHost::tell(PageId page, std::string_view state,
                          std::optional<std::string_view> label) {
  auto hooks = hooks_->borrow();
  if (hooks->status_changed) hooks->status_changed(id_text(page), state, label);
}

}  // namespace app::pages
