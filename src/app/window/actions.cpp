// The action runner: which road a command id takes (the interceptor, the
// Properties host, the session's copy buffer and history, the window's own
// actions, tools, the canvas or the registered command), and the note each
// run leaves.

#include <charconv>
#include <span>

#include <fmt/format.h>

#include "app/shared/changes.hpp"
#include "app/shared/facade_ops.hpp"
#include "app/window/app_state.hpp"
#include "app/props_host/props_host.hpp"
#include "app/text_convert/outlines_run.hpp"
#include "app/window/command_ops.hpp"
#include "app/window/file_actions.hpp"
#include "suite/settings/store.hpp"
#include "ui/commands/view_commands.hpp"
#include "ui/commands/view_run.hpp"

namespace app::window {

namespace changes = shared::changes;
using shared::Session;

namespace {

struct ModeName {
  std::string_view name;
  commands::AppMode mode;
};
constexpr ModeName kModeNames[] = {{"draw", commands::AppMode::Draw},
                                   {"design", commands::AppMode::Design},
                                   {"motion", commands::AppMode::Motion},
                                   {"optimize", commands::AppMode::Optimize}};

// Windows, dialogs and flows that come with later parts of the program: a
// registered window action takes the id, else it answers that it waits.
constexpr std::string_view kWindowIds[] = {
    "file.new",         "project.new",       "file.open",          "file.import",
    "file.save_as",     "file.place",        "file.export_png",    "file.export_jpeg",
    "file.export_svg",  "file.export_pdf",   "file.export_screens", "edit.history",
    "edit.capture",     "edit.preferences",  "help.shortcuts",     "text.style",
    "text.find_font",   "view.type_styles",  "view.tokens",        "view.swatches",
    "view.design_system", "path.offset",     "path.average",       "object.move_dialog",
    "object.scale_dialog", "object.rotate_dialog", "object.reflect_dialog", "help.about",
    "help.report"};

// The agent's flows: image trace, vectorising and roasting.
constexpr std::string_view kAgentFlowIds[] = {"ai.roast", "trace.make", "trace.vectorize_ai"};

bool listed(std::span<const std::string_view> ids, std::string_view id) {
  for (std::string_view listed_id : ids) {
    if (listed_id == id) return true;
  }
  return false;
}

ActionOutcome from(std::expected<std::string, std::string> result) {
  if (!result) return {std::move(result.error()), 0};
  return {std::move(*result), 1};
}

std::optional<std::uint64_t> whole_number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

void AppState::set_window_action(std::string id, WindowAction action) {
  auto actions = window_actions_.borrow_mut();
  if (action) {
    actions->insert_or_assign(std::move(id), std::move(action));
  } else {
    actions->erase(id);
  }
}

bool AppState::has_window_action(std::string_view id) {
  auto actions = window_actions_.borrow();
  return actions->find(id) != actions->end();
}

void AppState::set_action_interceptor(ActionInterceptor interceptor) {
  *interceptor_.borrow_mut() =
      interceptor ? std::make_shared<const ActionInterceptor>(std::move(interceptor)) : nullptr;
}

void AppState::set_close_callback(std::function<void()> close) {
  *close_.borrow_mut() = std::make_shared<const std::function<void()>>(std::move(close));
}

void AppState::set_project_manager_opener(std::function<void()> opener) {
  *project_opener_.borrow_mut() = std::make_shared<const std::function<void()>>(std::move(opener));
}

void AppState::set_notify_callback(std::function<void()> notify) {
  *notify_.borrow_mut() = std::make_shared<const std::function<void()>>(std::move(notify));
}

void AppState::attach_canvas(std::shared_ptr<ui::canvas::CanvasView> canvas,
                             std::weak_ptr<ui::guides::GuidesLayer> guides) {
  canvas_ = std::move(canvas);
  guides_ = std::move(guides);
}

void AppState::apply_settings(const std::filesystem::path& folder) {
  namespace store = suite::settings::store;
  const store::SettingsMap settings = store::load(folder);
  const auto value = [&](std::string_view key) -> const store::SettingValue::Variant* {
    auto it = settings.find(key);
    return it != settings.end() ? &it->second.value : nullptr;
  };
  if (const auto* v = value(store::kShortcutsKey)) {
    if (const auto* text = std::get_if<std::string>(v)) {
      shared::edit_apply_saved_shortcuts(*shared_, *text);
    }
  }
  if (const auto* v = value("keyboardIncrement")) {
    if (const auto* number = std::get_if<double>(v)) {
      shared::edit_set_keyboard_increment(*shared_, *number);
    } else if (const auto* whole = std::get_if<std::int64_t>(v)) {
      shared::edit_set_keyboard_increment(*shared_, static_cast<double>(*whole));
    }
  }
  if (const auto* v = value("historyLimit")) {
    if (const auto* whole = std::get_if<std::int64_t>(v)) {
      shared::edit_set_history_limit(*shared_, *whole);
    }
  }
}

ActionOutcome AppState::run_action(std::string_view requested) {
  std::string id(requested);
  if (id == "object.hide" && shared::read_selection_all_hidden(*shared_)) id = "object.show";

  // A copy, so that the interceptor may install another or run actions itself.
  std::shared_ptr<const ActionInterceptor> interceptor = *interceptor_.borrow();
  if (interceptor && *interceptor) {
    if (std::optional<ActionOutcome> outcome = (*interceptor)(id)) {
      note_action(id, *outcome);
      return std::move(*outcome);
    }
  }

  if (id.starts_with("app.mode:")) {
    const std::string_view name = std::string_view(id).substr(9);
    for (const ModeName& mode : kModeNames) {
      if (mode.name != name) continue;
      set_mode(mode.mode);
      ActionOutcome outcome{fmt::format("Switch to {}", name), 1};
      note_action(id, outcome);
      return outcome;
    }
    return {fmt::format("There is no mode {}.", name), 0};
  }

  ActionOutcome outcome = dispatch(id);
  note_action(id, outcome);
  return outcome;
}

ActionOutcome AppState::dispatch(std::string_view id) {
  const auto waiting = [&] {
    const std::string label = shared::read_command_label(*shared_, id).value_or(std::string(id));
    return ActionOutcome{fmt::format("{} is not in this build yet.", label), 0};
  };

  // The agent's flows.
  if (listed(kAgentFlowIds, id)) return waiting();
  if (id == "ai.generate" || id == "ai.edit_with_instruction") {
    ActionOutcome outcome = props_host_->run_action(id);
    if (outcome.success != 0) set_prompt_target(*shared_, id);
    return outcome;
  }

  if (props_host::PropsHost::claims(id)) return props_host_->run_action(id);

  // The session's copy buffer and history. Without the display's clipboard
  // in this build, paste takes the session's own copy.
  if (id == "edit.copy" || id == "edit.cut") return from(shared::edit_copy_or_cut(*shared_, id));
  if (id == "edit.paste") return from(shared::edit_paste_copied(*shared_, 0));
  if (id == "edit.paste_in_place") return from(shared::edit_paste_copied(*shared_, 1));
  if (id == "edit.paste_in_front") return from(shared::edit_paste_copied(*shared_, 2));
  if (id == "edit.paste_in_back") return from(shared::edit_paste_copied(*shared_, 3));
  if (id == "edit.undo") return from(shared::edit_undo(*shared_));
  if (id == "edit.redo") return from(shared::edit_redo(*shared_));
  if (id == "page.next" || id == "page.previous") {
    return {shared::edit_step_page(*shared_, id == "page.next"), 1};
  }
  if (id == "page.new") return from(shared::edit_new_page(*shared_));
  if (id == "page.duplicate") return from(shared::edit_duplicate_page(*shared_));
  if (id == "page.delete") return from(shared::edit_delete_current_page(*shared_));
  if (id == "page.list") {
    shared::edit_show_page_list(*shared_);
    return {"", 1};
  }
  if (id == "help.command_palette") {
    shared::edit_show_command_palette(*shared_);
    return {"", 1};
  }
  if (id == "text.create_outlines") {
    // Long paragraphs take a while to lay out: the work runs off the GTK
    // thread and its answer becomes a note when it lands.
    const std::weak_ptr<shared::SharedHandle> weak = shared_;
    const bool key = from_key;
    std::optional<session::TextAnswer> refused = text_convert::create_outlines_in_background(
        shared_, [weak, key](session::TextAnswer answer) {
          const std::shared_ptr<shared::SharedHandle> handle = weak.lock();
          if (!handle) return;
          shared::edit_note_result(*handle, "Create Outlines", answer.text, !answer.refused,
                                   key ? "You \u00b7 pressed" : "You \u00b7 clicked");
        });
    if (refused) return {std::move(refused->text), 0};
    return {"Creating outlines\u2026", 1};
  }
  if (id == "text.convert_area" || id == "text.convert_point") {
    return from(shared::edit_convert_type(*shared_, id));
  }

  // Questions for the agent, recent files.
  if (id.starts_with("ask:")) return waiting();
  if (id.starts_with("recent:")) {
    return from(shared::edit_open_recent(*shared_, std::filesystem::path(id.substr(7))));
  }

  if (shared::read_text_step_applies(*shared_, id)) {
    return from(shared::edit_adjust_text(*shared_, id));
  }

  bool handled = false;
  ActionOutcome outcome = window_action(id, handled);
  if (handled) return outcome;

  if (id.starts_with("tool.")) {
    set_tool(mode(), id.substr(5));
    return {"Tool changed", 1};
  }
  if (canvas_ && ui::commands::is_view_command(id)) {
    const std::shared_ptr<ui::guides::GuidesLayer> layer = guides_.lock();
    if (!layer) return {fmt::format("{} is not built yet", id), 0};
    ui::commands::ViewOutcome ran = ui::commands::run_view_command(layer, id);
    const bool done = ran.kind == ui::commands::ViewOutcome::Kind::Done;
    return {std::move(ran.message), static_cast<std::uint8_t>(done)};
  }
  return from(shared::edit_run_command(*shared_, id));
}

ActionOutcome AppState::window_action(std::string_view id, bool& handled) {
  handled = true;
  WindowAction registered;
  {
    auto actions = window_actions_.borrow();
    if (auto it = actions->find(id); it != actions->end()) registered = it->second;
  }
  if (registered) return registered();

  const auto run_callback = [](base::CheckedCell<std::shared_ptr<const std::function<void()>>>&
                                   cell) {
    std::shared_ptr<const std::function<void()>> callback = *cell.borrow();
    if (callback && *callback) {
      (*callback)();
      return true;
    }
    return false;
  };

  if (id == "coop.on" || id == "coop.agent" || id == "coop.off") {
    const bool on = id != "coop.off";
    set_coop(on);
    return {on ? "Co-op on" : "Co-op off", 1};
  }
  if (id == "file.save") {
    // The file dialogs register their own Save; without them a document
    // with a file still saves.
    return facade::save_or_ask(shared::edit_save(*shared_),
                               [this] { return run_action("file.save_as"); });
  }
  if (id == "file.quit" || id == "file.close") {
    run_callback(close_);
    return {id == "file.quit" ? "Bye" : "Closing", 1};
  }
  if (id == "file.lock_document") {
    const bool locked = shared::read_document_locked(*shared_);
    if (auto done = shared::edit_set_document_lock(*shared_, !locked); !done) {
      return {std::move(done.error()), 0};
    }
    return {locked ? "Document unlocked" : "Document locked", 1};
  }
  if (id == "layer.new") {
    if (auto done = shared::edit_run_command(*shared_, id); !done) return {done.error(), 0};
    return {"New layer", 1};
  }
  if (id == "project.all") {
    if (run_callback(project_opener_)) return {"", 1};
    return {"The project manager is not available here.", 0};
  }
  if (id == "canvas.apply") {
    key_pressed(KeyEvent{.name = "Return", .keyval = 0xff0d});
    return {"Applied", 1};
  }
  if (id == "canvas.cancel") {
    key_pressed(KeyEvent{.name = "Escape", .keyval = 0xff1b});
    return {"Cancelled", 1};
  }
  if (id == "motion.easing") {
    set_tool(commands::AppMode::Motion, "easing");
    return {"Easing", 1};
  }
  if (id == "view.hand_temporary") {
    set_tool(mode(), "hand");
    return {"Hand tool", 1};
  }
  if (id == "motion.add_keyframe") {
    auto added = shared::edit_add_keyframe(*shared_);
    if (!added) return {std::move(added.error()), 0};
    return {*added ? "Key added. Move the playhead and change a value to animate."
                   : "Keyframe added",
            1};
  }
  if (id == "motion.delete_keyframe" && shared::read_keyframes_selected(*shared_)) {
    if (auto done = shared::edit_delete_keyframe(*shared_); !done) {
      return {std::move(done.error()), 0};
    }
    return {"Keyframe deleted", 1};
  }
  if (id.starts_with("motion.pick_key:")) {
    shared::edit_pick_key(*shared_, whole_number(id.substr(16)));
    return {"Key selected", 1};
  }
  if (listed(kWindowIds, id)) {
    const std::string label = shared::read_command_label(*shared_, id).value_or(std::string(id));
    return {fmt::format("{} is not in this build yet.", label), 0};
  }
  handled = false;
  return {};
}

void AppState::note_action(std::string_view id, const ActionOutcome& outcome) {
  if (id.starts_with("tool.")) return;
  if (id.starts_with("ask:")) {
    shared::edit_note_result(*shared_, fmt::format("ask: {}", id.substr(4)), outcome.text,
                             outcome.success != 0, "You \u00b7 typed");
    return;
  }
  const std::optional<std::string> label = shared::read_command_label(*shared_, id);
  if (!label) return;
  shared::edit_note_result(*shared_, *label, outcome.text, outcome.success != 0,
                           from_key ? "You \u00b7 pressed" : "You \u00b7 clicked");
}

}  // namespace app::window
