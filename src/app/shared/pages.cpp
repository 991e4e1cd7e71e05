#include "app/shared/pages.hpp"

#include <array>
#include <charconv>

#include "app/page_ops/page_ops.hpp"
#include "app/session/session.hpp"
#include "text/unicode.hpp"
#include "ui/pages/controller.hpp"

namespace app::shared {

namespace {

using model::PageId;

constexpr std::array<std::string_view, 6> kPageSteps = {
    "page.new", "page.add", "page.rename", "page.delete", "page.reorder", "page.duplicate"};

bool is_page_step(std::string_view command) {
  for (std::string_view step : kPageSteps) {
    if (step == command) return true;
  }
  return false;
}

std::optional<LastStep> last_step(const Session& s) {
  const model::history::HistoryStep* step = s.history().last_step();
  if (step == nullptr || !step->meta.op) return std::nullopt;
  return LastStep{std::string(step->meta.op->view()), s.history().undo_count()};
}

}  // namespace

std::optional<PageId> page_by_id_text(const model::Document& doc, std::string_view text) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars takes no sign but '-'; a '-' fails to parse as unsigned.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (doc.page(PageId(value)) == nullptr) return std::nullopt;
  return PageId(value);
}

std::expected<PageId, std::string> find_page(const model::Document& doc, std::string_view text) {
  if (auto by_id = page_by_id_text(doc, text)) return *by_id;
  for (const model::Page& p : doc.pages_iter()) {
    if (p.name.view() == text) return p.id;
  }
  const std::string lowered = ::text::unicode::to_lower(text);
  for (const model::Page& p : doc.pages_iter()) {
    if (::text::unicode::to_lower(p.name.view()) == lowered) return p.id;
  }
  return std::unexpected(ui::pages::controller::no_page_text(text));
}

std::expected<PageId, std::string> read_find_page(SharedHandle& handle, std::string_view text) {
  return handle.read([&](const Session& s) { return find_page(s.shown(), text); });
}

std::vector<PageId> read_page_ids(SharedHandle& handle) {
  return handle.read([](const Session& s) {
    std::vector<PageId> out;
    for (const model::Page& p : s.shown().pages_iter()) out.push_back(p.id);
    return out;
  });
}

PageId read_current_page(SharedHandle& handle) {
  return handle.read([](const Session& s) { return s.current_page(); });
}

std::optional<LastStep> read_last_step(SharedHandle& handle) {
  return handle.read([](const Session& s) { return last_step(s); });
}

void edit_go_to_page(SharedHandle& handle, PageId page) {
  handle.edit([&](Session& s) { s.go_to_page(page); });
}

std::expected<bool, std::string> edit_rename_page(SharedHandle& handle, PageId page,
                                                  std::string_view name) {
  return handle.edit([&](Session& s) { return page_ops::rename_page(s, page, name); });
}

std::expected<bool, std::string> edit_move_page(SharedHandle& handle, PageId page,
                                                std::int64_t index) {
  return handle.edit([&](Session& s) { return page_ops::reorder_page(s, page, index); });
}

std::expected<void, std::string> edit_delete_page(SharedHandle& handle, PageId page) {
  return handle.edit([&](Session& s) { return page_ops::delete_page(s, page); });
}

std::expected<void, std::string> edit_undo_page_step(SharedHandle& handle,
                                                     std::optional<std::string> command,
                                                     std::optional<std::uint64_t> depth) {
  return handle.edit([&](Session& s) -> std::expected<void, std::string> {
    if (s.committed().locked) return std::unexpected(std::string(page_ops::kLocked));
    if (s.proposal() != nullptr) {
      return std::unexpected(s.coop().agent_name + " has an open proposal. Use Undo in the window.");
    }
    if (s.history().preview_open()) {
      return std::unexpected(
          std::string("A change is in progress in the window. Finish it first."));
    }
    const std::optional<LastStep> newest = last_step(s);
    if (!newest || !is_page_step(newest->command)) {
      return std::unexpected(std::string("The last step is not a page step."));
    }
    if ((command && *command != newest->command) || (depth && *depth != newest->depth)) {
      return std::unexpected(
          std::string("That page step is no longer the last step. Use Undo in the window."));
    }
    if (auto undone = s.undo(); !undone) return std::unexpected(model::message(undone.error()));
    return {};
  });
}

}  // namespace app::shared
