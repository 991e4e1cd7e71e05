// The window facade's reads and edits: each one read or edit of the
// session through the window's handle, ended before the call returns so
// that listeners it wakes may call the facade again.

#include <fmt/format.h>

#include "app/facade/menu_choices.hpp"
#include "app/shared/changes.hpp"
#include "app/shared/facade_ops.hpp"
#include "app/window/app_state.hpp"
#include "app/props_host/props_host.hpp"
#include "app/window/command_ops.hpp"
#include "base/uuid.hpp"
#include "commands/cmds/context_menu.hpp"
#include "commands/menu.hpp"
#include "ui/chrome/words.hpp"
#include "ui/guides/guides_layer.hpp"
#include "model/document.hpp"
#include "model/draw/layers.hpp"
#include "suite/settings/store.hpp"

namespace app::window {

namespace changes = shared::changes;
using model::NodeId;
using shared::Session;

namespace {

constexpr std::string_view kDrawingTools[] = {"brush", "shape", "pencil", "eraser", "eyedropper"};

std::uint8_t mode_byte(commands::AppMode mode) { return static_cast<std::uint8_t>(mode); }

}  // namespace

std::string AppState::document_title() { return shared::read_document_title(*shared_); }

void AppState::attach_chrome_parts(ui::shell::ChromeParts parts) {
  *chrome_parts_.borrow_mut() = std::move(parts);
}

std::vector<ui::chrome::ToolEntry> AppState::mode_tools(commands::AppMode mode) {
  return ui::chrome::tools_for_mode(mode_byte(mode));
}

std::vector<std::string> AppState::menu_bar(commands::AppMode mode) {
  std::vector<std::string> titles;
  for (const commands::menu::MenuSpec& spec :
       commands::menu::menu_bar(commands::mode_bit(mode, false))) {
    titles.emplace_back(spec.title);
  }
  return titles;
}

namespace {

// The menu's rows with a separator between sections; `each` finishes a row.
template <class F>
std::vector<ui::chrome::ChoiceItem> section_rows(const commands::menu::Menu& menu, F each) {
  std::vector<ui::chrome::ChoiceItem> rows;
  for (const auto& section : menu.sections) {
    if (!rows.empty()) rows.emplace_back().section = true;
    for (const commands::menu::MenuEntry& entry : section) {
      rows.push_back(facade::menu_choice(entry));
      each(entry, rows.back());
    }
  }
  return rows;
}

}  // namespace

std::vector<ui::chrome::ChoiceItem> AppState::menu_items(commands::AppMode mode,
                                                         std::string_view title) {
  const commands::ModeMask bit = commands::mode_bit(mode, false);
  std::optional<std::uint8_t> number;
  for (const commands::menu::MenuSpec& spec : commands::menu::menu_bar(bit)) {
    if (spec.title == title) number = spec.menu;
  }
  if (!number) return {};
  std::vector<ui::chrome::ChoiceItem> rows = shared_->read([&](const Session& s) {
    const commands::CommandContext ctx(s.command_env(), s.committed());
    return section_rows(
        commands::menu::build_menu(s.command_table(), s.shortcuts(), bit, title, *number),
        [&](const commands::menu::MenuEntry& entry, ui::chrome::ChoiceItem& row) {
          row.disabled = !commands::menu::is_enabled(entry, ctx);
          row.toggle = entry.checkable;
        });
  });
  // Read after the session's read ends: the toggles are read on their own.
  for (ui::chrome::ChoiceItem& row : rows) {
    if (row.toggle) row.on = view_toggle(row.id);
  }
  return rows;
}

std::vector<ui::chrome::ChoiceItem> AppState::project_menu_items() {
  return shared_->read([&](const Session& s) {
    const bool locked = s.committed().locked;
    return section_rows(
        commands::menu::project_menu(s.command_table(), s.shortcuts(),
                                     commands::mode_bit(s.mode(), false)),
        [&](const commands::menu::MenuEntry& entry, ui::chrome::ChoiceItem& row) {
          if (entry.id != "file.lock_document" || !locked) return;
          row.label = "Unlock Document";
          row.on = true;
        });
  });
}

bool AppState::onboarding_seen(std::string_view name) {
  const std::filesystem::path folder = shared_->read([](const Session& s) { return s.settings_folder(); });
  const auto value = suite::settings::store::get_value(folder, fmt::format("onboarding/{}", name));
  const bool* seen = value ? std::get_if<bool>(&value->value) : nullptr;
  return seen != nullptr && *seen;
}

void AppState::mark_onboarding_seen(std::string_view name) {
  const std::filesystem::path folder = shared_->read([](const Session& s) { return s.settings_folder(); });
  auto saved = suite::settings::store::set_value(folder, fmt::format("onboarding/{}", name),
                                                 suite::settings::store::SettingValue{true});
  if (!saved) {
    shared_->edit([&](Session& s) { s.add_plain_note("Settings", saved.error()); });
  }
}

std::vector<ui::chrome::ChoiceItem> AppState::ruler_menu_items(double x, double y) {
  std::shared_ptr<ui::guides::GuidesLayer> guides = guides_.lock();
  if (!guides) return {};
  std::vector<ui::chrome::ChoiceItem> rows;
  for (const ui::guides::RulerMenuItem& item : guides->ruler_menu(x, y).value_or(
           std::vector<ui::guides::RulerMenuItem>{})) {
    rows.push_back(ui::chrome::ChoiceItem::make(item.command, item.label, ""));
    rows.back().on = item.checked;
  }
  return rows;
}

std::vector<ui::chrome::ChoiceItem> AppState::context_menu_items(
    const std::vector<std::string>& hits) {
  namespace cm = commands::context_menu;
  std::vector<base::Uuid> uuids;
  uuids.reserve(hits.size());
  for (const std::string& text : hits) {
    if (auto uuid = base::parse_uuid_canonical(text)) uuids.push_back(*uuid);
  }
  const std::vector<cm::ContextMenuEntry> entries = shared_->edit([&](Session& s) {
    std::vector<NodeId> under;
    under.reserve(uuids.size());
    for (const base::Uuid& uuid : uuids) {
      if (auto id = s.shown().node_by_uuid(uuid)) under.push_back(*id);
    }
    const std::vector<NodeId> selection = s.selection();
    std::vector<NodeId> targets = cm::context_targets(selection, under);
    if (targets != selection) s.select_nodes(std::move(targets));
    const commands::CommandContext ctx(s.command_env(), s.committed());
    return cm::canvas_menu(s.command_table(), s.shortcuts(), ctx, under, cm::CanvasFlags{});
  });
  return facade::context_choices(entries);
}

void AppState::notify() {
  std::shared_ptr<const std::function<void()>> callback = *notify_.borrow();
  if (callback && *callback) (*callback)();
}

void AppState::rename_document(std::string_view name) { rename_project(*shared_, name); }

namespace {

// The brush is the only dock tool with variants, and only in Draw.
bool has_brush_variants(commands::AppMode mode, std::string_view tool) {
  return mode == commands::AppMode::Draw && tool == "brush";
}

}  // namespace

std::optional<ui::shell::DrawOptions> AppState::draw_menu_options(commands::AppMode mode,
                                                                  std::string_view tool) {
  if (!has_brush_variants(mode, tool)) return std::nullopt;
  const bool stroke =
      shared_->read([](const Session& s) { return model::paint::brush_mode_is_stroke(s.committed()); });
  return ui::shell::DrawOptions{{"Fill", "Stroke"}, stroke ? 1U : 0U};
}

bool AppState::choose_draw_option(commands::AppMode mode, std::string_view tool, std::size_t index) {
  if (!has_brush_variants(mode, tool) || index > 1) return false;
  return shared_->edit([&](Session& s) {
    std::optional<model::tx::Tx> tx = model::paint::set_brush_mode(s.committed(), index == 1, std::nullopt);
    if (!tx) return true;  // already that one
    return s.commit(std::move(*tx), "brush.brush").has_value();
  });
}

bool AppState::is_document_locked() { return shared::read_document_locked(*shared_); }

bool AppState::has_unsaved_changes() { return shared::read_unsaved(*shared_); }

commands::AppMode AppState::mode() { return shared::read_mode(*shared_); }

void AppState::set_mode(commands::AppMode mode) { window::set_mode(*shared_, mode); }

std::string AppState::current_tool(commands::AppMode mode) {
  if (mode == commands::AppMode::Draw) {
    std::string tool = shared_->read([](const Session& s) { return s.tool(); });
    for (std::string_view name : kDrawingTools) {
      if (tool == name) return tool;
    }
  }
  auto tools = tool_memory.borrow();
  auto it = tools->find(mode_byte(mode));
  return it != tools->end() ? it->second : std::string();
}

void AppState::set_tool(commands::AppMode mode, std::string_view name) {
  choose_tool(*shared_, tool_memory, mode, name);
}

std::vector<session::Note> AppState::notes() { return shared::read_notes(*shared_); }

std::optional<std::pair<std::string, std::uint64_t>> AppState::status_note() {
  return shared::read_status_note(*shared_);
}

std::optional<std::string> AppState::first_selected_id() {
  return shared::read_first_selected_uuid(*shared_);
}

std::vector<std::string> AppState::selected_ids() { return shared::read_selection_uuids(*shared_); }

void AppState::select_ids(const std::vector<std::string>& ids) {
  if (refilling) return;
  std::vector<base::Uuid> uuids;
  uuids.reserve(ids.size());
  for (const std::string& text : ids) {
    if (auto uuid = base::parse_uuid_canonical(text)) uuids.push_back(*uuid);
  }
  shared_->edit([&](Session& s) {
    std::vector<NodeId> nodes;
    nodes.reserve(uuids.size());
    for (const base::Uuid& uuid : uuids) {
      if (auto id = s.shown().node_by_uuid(uuid)) nodes.push_back(*id);
    }
    s.select_nodes(std::move(nodes));
  });
}

bool AppState::agent_available() {
  return shared_->agent_listening() ||
         shared_->read([](const Session& s) { return s.has_agent_hook(); });
}

bool AppState::coop_on() { return shared::read_coop_on(*shared_); }

void AppState::set_coop(bool on) {
  if (shared::read_coop_on(*shared_) == on) return;
  shared_->edit([&](Session& s) { s.set_coop(on); });
}

std::string AppState::agent_name() { return shared::read_agent_name(*shared_); }

std::string AppState::scope_text() { return shared::read_scope_text(*shared_); }

motion_view::MotionPanel AppState::motion_panel() {
  return shared_->read([](const Session& s) { return motion_view::build_panel(s); });
}

void AppState::clear_pending_input() { clear_prompt_request(*shared_); }

void AppState::accept_proposal() {
  if (auto accepted = shared::edit_accept_proposal(*shared_); !accepted) {
    shared::edit_note_accept_failure(*shared_, accepted.error());
  }
}

bool AppState::deny_proposal() { return shared::edit_deny_proposal(*shared_); }

void AppState::show_base_document(bool on) { shared::edit_set_proposal_hidden(*shared_, on); }

bool AppState::cancel_agent_work() {
  if (!shared::edit_cancel_agent_work(*shared_)) return false;
  std::shared_ptr<const std::function<void()>> notify = *notify_.borrow();
  if (notify && *notify) (*notify)();
  return true;
}

void AppState::subscribe(std::function<void(shared::ChangeKind)> listener) {
  shared_->subscribe(std::move(listener));
}

bool AppState::view_toggle(std::string_view id) {
  const props_host::PropsSettings settings = props_host_->settings();
  auto it = settings.view.find(id);
  return it != settings.view.end() && it->second;
}

ui::properties::PropsModel AppState::properties_model() {
  return props_host_->properties_model();
}

bool AppState::set_property(std::string_view key, const ui::properties::PropValue& value) {
  return props_host_->set_property(key, value);
}

bool AppState::set_property_on(const std::vector<std::string>& ids, std::string_view key,
                               const ui::properties::PropValue& value) {
  return props_host_->set_property_on(ids, key, value);
}

std::optional<bool> AppState::section_collapsed(std::string_view id) {
  return props_host_->section_collapsed(id);
}

void AppState::set_section_collapsed(std::string_view id, bool collapsed) {
  props_host_->set_section_collapsed(id, collapsed);
}

void AppState::set_view_toggle(std::string_view id, bool on) {
  props_host_->set_view_toggle(id, on);
}

std::optional<std::int32_t> AppState::panel_width(bool left) {
  const std::optional<std::uint32_t> width = props_host_->panel_extent(left);
  if (!width) return std::nullopt;
  return static_cast<std::int32_t>(*width);
}

void AppState::set_panel_width(bool left, std::int32_t width) {
  props_host_->set_panel_extent(left, width);
}

}  // namespace app::window
