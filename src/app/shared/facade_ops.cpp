#include "app/shared/facade_ops.hpp"

#include <cmath>
#include <cstdio>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/log/log.hpp"
#include "app/page_ops/page_ops.hpp"
#include "app/motion_view/motion_view.hpp"
#include "app/shared/changes.hpp"
#include "app/text_steps/text_steps.hpp"
#include "commands/registry.hpp"
#include "commands/shortcuts.hpp"

namespace app::shared {

using model::NodeId;

namespace {

constexpr std::string_view kEllipsis = "\u2026";

std::string uuid_text(const model::Document& doc, NodeId id) {
  const model::NodeEntry* entry = doc.node(id);
  return entry ? base::to_string(entry->uuid) : std::string();
}

bool is_text(const model::Document& doc, NodeId id) {
  const model::NodeEntry* entry = doc.node(id);
  return entry && entry->node->kind.get<model::NodeKind::Text>() != nullptr;
}

std::expected<std::string, std::string> history_reply(
    std::expected<std::optional<std::string>, model::HistoryError> outcome,
    std::string_view verb) {
  if (!outcome) return std::unexpected(model::message(outcome.error()));
  return fmt::format("{} {}", verb, outcome->value_or(std::string()));
}

commands::CommandContext context_of(const Session& s) {
  return commands::CommandContext(s.command_env(), s.committed());
}

}  // namespace

// ------------------------------------------------------------------- reads

std::string read_document_title(SharedHandle& handle) {
  return handle.read([](const Session& s) { return s.title(); });
}

bool read_document_locked(SharedHandle& handle) {
  return handle.read([](const Session& s) { return s.shown().locked; });
}

bool read_unsaved(SharedHandle& handle) {
  return handle.read([](const Session& s) { return s.unsaved(); });
}

commands::AppMode read_mode(SharedHandle& handle) {
  return handle.read([](const Session& s) { return s.mode(); });
}

std::vector<std::string> read_selection_uuids(SharedHandle& handle) {
  return handle.read([](const Session& s) {
    std::vector<std::string> out;
    out.reserve(s.selection().size());
    for (NodeId id : s.selection()) {
      if (std::string text = uuid_text(s.shown(), id); !text.empty()) out.push_back(std::move(text));
    }
    return out;
  });
}

std::optional<std::string> read_first_selected_uuid(SharedHandle& handle) {
  return handle.read([](const Session& s) -> std::optional<std::string> {
    if (s.selection().empty()) return std::nullopt;
    std::string text = uuid_text(s.shown(), s.selection().front());
    if (text.empty()) return std::nullopt;
    return text;
  });
}

bool read_selection_all_hidden(SharedHandle& handle) {
  return handle.read([](const Session& s) {
    if (s.selection().empty()) return false;
    for (NodeId id : s.selection()) {
      const model::NodeEntry* entry = s.shown().node(id);
      if (entry == nullptr || entry->node->visible) return false;
    }
    return true;
  });
}

bool read_text_step_applies(SharedHandle& handle, std::string_view id) {
  if (text_steps::parse_step(id).kind == text_steps::kNotAStep) return false;
  return handle.read([](const Session& s) {
    if (s.selection().empty()) return false;
    for (NodeId node : s.selection()) {
      if (!is_text(s.shown(), node)) return false;
    }
    return true;
  });
}

bool read_keyframes_selected(SharedHandle& handle) {
  return handle.read([](const Session& s) { return !s.player().selected_keyframes.empty(); });
}

bool read_motion_keys_selected(SharedHandle& handle) {
  return handle.read([](const Session& s) {
    return s.mode() == commands::AppMode::Motion && !s.player().selected_keyframes.empty();
  });
}

bool read_proposal_ready(SharedHandle& handle) {
  return handle.read([](const Session& s) { return s.proposal() && s.proposal()->ready; });
}

std::string read_agent_name(SharedHandle& handle) {
  return handle.read([](const Session& s) { return s.coop().agent_name; });
}

bool read_coop_on(SharedHandle& handle) {
  return handle.read([](const Session& s) { return s.coop_on(); });
}

std::vector<session::Note> read_notes(SharedHandle& handle) {
  return handle.read([](const Session& s) {
    return s.notes();
  });
}

std::optional<std::pair<std::string, std::uint64_t>> read_status_note(SharedHandle& handle) {
  return handle.read([](const Session& s) -> std::optional<std::pair<std::string, std::uint64_t>> {
    if (s.notes().empty()) return std::nullopt;
    const session::Note& newest = s.notes().front();
    if (!newest.detail.empty() && s.latest_failure_note() != s.notes_counter()) return std::nullopt;
    std::string line = newest.text.empty() ? newest.label
                                            : fmt::format("{}: {}", newest.label, newest.text);
    return std::pair{std::move(line), s.notes_counter()};
  });
}

std::optional<std::string> read_command_label(SharedHandle& handle, std::string_view id) {
  return handle.read([&](const Session& s) -> std::optional<std::string> {
    const commands::Command* command = s.command_table().find(id);
    if (command == nullptr) return std::nullopt;
    std::string_view label = command->label;
    while (label.ends_with(kEllipsis)) label.remove_suffix(kEllipsis.size());
    return std::string(label);
  });
}

bool read_command_exists(SharedHandle& handle, std::string_view id) {
  return handle.read([&](const Session& s) {
    const commands::Command* command = s.command_table().find(id);
    return command != nullptr && command->handler != nullptr;
  });
}

bool read_command_ready(SharedHandle& handle, std::string_view id) {
  return handle.read([&](const Session& s) {
    const commands::Command* command = s.command_table().find(id);
    if (command == nullptr) return false;
    const commands::CommandContext ctx = context_of(s);
    if ((command->modes & commands::mode_bit(ctx.mode, ctx.browser_view)) == 0) return false;
    return commands::needs_met(ctx, command->needs);
  });
}

std::vector<std::string> read_key_commands(SharedHandle& handle,
                                           const commands::keys::KeyChord& chord) {
  return handle.read([&](const Session& s) {
    const commands::CommandEnv env = s.command_env();
    std::vector<std::string> out;
    for (std::string_view id : commands::shortcuts::commands_for_chord(
             s.shortcuts(), s.command_table(), chord, commands::mode_bit(env.mode, env.browser_view))) {
      out.emplace_back(id);
    }
    return out;
  });
}

std::string read_scope_text(SharedHandle& handle) {
  return handle.read([](const Session& s) {
    const model::Document& doc = s.shown();
    std::size_t count = 0;
    const model::NodeEntry* one = nullptr;
    for (NodeId id : s.selection()) {
      if (const model::NodeEntry* entry = doc.node(id)) {
        ++count;
        one = entry;
      }
    }
    if (count == 0) return std::string("Applies to the whole page.");
    if (count == 1) return fmt::format("Applies to \u201c{}\u201d.", one->node->name.view());
    return fmt::format("Applies to {} objects.", count);
  });
}

// ------------------------------------------------------------------- edits

std::expected<std::string, std::string> edit_copy_or_cut(SharedHandle& handle,
                                                          std::string_view id) {
  return handle.edit([&](Session& s) -> std::expected<std::string, std::string> {
    auto copied = s.copy_selection();
    if (!copied) return std::unexpected(std::move(copied.error()));
    if (id != "edit.cut") return std::move(*copied);
    if (auto deleted = s.run_command("edit.delete", std::nullopt); !deleted) {
      return std::unexpected(std::move(deleted.error()));
    }
    return std::string("Cut");
  });
}

std::expected<std::string, std::string> edit_paste_copied(SharedHandle& handle,
                                                          std::uint32_t placement) {
  return handle.edit([&](Session& s) { return s.paste_copied(placement); });
}

std::expected<std::string, std::string> edit_undo(SharedHandle& handle) {
  return handle.edit([](Session& s) { return history_reply(s.undo(), "Undid"); });
}

std::expected<std::string, std::string> edit_redo(SharedHandle& handle) {
  return handle.edit([](Session& s) { return history_reply(s.redo(), "Redid"); });
}

std::string edit_step_page(SharedHandle& handle, bool forward) {
  return handle.edit([&](Session& s) {
    page_ops::step_page(s, forward);
    return page_ops::page_name(s, s.current_page());
  });
}

std::expected<std::string, std::string> edit_new_page(SharedHandle& handle) {
  return handle.edit([](Session& s) -> std::expected<std::string, std::string> {
    auto made = page_ops::new_page(s, std::nullopt);
    if (!made) return std::unexpected(std::move(made.error()));
    return page_ops::page_name(s, *made);
  });
}

std::expected<std::string, std::string> edit_duplicate_page(SharedHandle& handle) {
  return handle.edit([](Session& s) -> std::expected<std::string, std::string> {
    auto made = page_ops::duplicate_page(s, s.current_page());
    if (!made) return std::unexpected(std::move(made.error()));
    return page_ops::page_name(s, *made);
  });
}

std::expected<std::string, std::string> edit_delete_current_page(SharedHandle& handle) {
  return handle.edit([](Session& s) -> std::expected<std::string, std::string> {
    const std::string name = page_ops::page_name(s, s.current_page());
    if (auto done = page_ops::delete_page(s, s.current_page()); !done) {
      return std::unexpected(std::move(done.error()));
    }
    return fmt::format("Deleted {}", name);
  });
}

void edit_show_page_list(SharedHandle& handle) {
  handle.edit([](Session& s) { changes::queue(s, changes::kPageList); });
}

void edit_show_command_palette(SharedHandle& handle) {
  handle.edit([](Session& s) { changes::queue(s, changes::kPalette); });
}

std::expected<std::string, std::string> edit_open_recent(SharedHandle& handle,
                                                         const std::filesystem::path& path) {
  return handle.edit([&](Session& s) -> std::expected<std::string, std::string> {
    if (auto opened = s.open_path(path); !opened) return std::unexpected(std::move(opened.error()));
    return fmt::format("Opened {}", path.string());
  });
}

std::expected<std::string, std::string> edit_convert_type(SharedHandle& handle,
                                                          std::string_view id) {
  return handle.edit([&](Session& s) -> std::expected<std::string, std::string> {
    session::TextAnswer answer;
    if (id == "text.convert_point") {
      answer = s.convert_text_type(false);
    } else if (id == "text.convert_area") {
      answer = s.convert_text_type(true);
    } else {
      answer = s.create_outlines();
    }
    if (answer.refused) return std::unexpected(std::move(answer.text));
    return std::move(answer.text);
  });
}

std::expected<std::string, std::string> edit_adjust_text(SharedHandle& handle,
                                                         std::string_view id) {
  return handle.edit([&](Session& s) -> std::expected<std::string, std::string> {
    if (auto done = s.step_type(id); !done) return std::unexpected(std::move(done.error()));
    return std::string(s.history().last_step() ? s.history().last_step()->label.view() : "");
  });
}

std::expected<bool, std::string> edit_add_keyframe(SharedHandle& handle) {
  return handle.edit([](Session& s) { return s.add_keyframes(); });
}

std::expected<void, std::string> edit_delete_keyframe(SharedHandle& handle) {
  return handle.edit([](Session& s) { return s.delete_keyframes(); });
}

void edit_pick_key(SharedHandle& handle, std::optional<std::uint64_t> n) {
  if (!n) return;
  handle.edit([&](Session& s) { motion_view::pick_key(s, *n); });
}

std::expected<void, std::string> edit_set_document_lock(SharedHandle& handle, bool locked) {
  return handle.edit([&](Session& s) -> std::expected<void, std::string> {
    const model::Document& doc = s.committed();
    model::tx::Tx tx = model::tx::Tx::make(locked ? "Lock Document" : "Unlock Document");
    tx.push(model::tx::TxOp::SetDocumentInfo{doc.name, locked});
    if (auto done = s.commit(std::move(tx), "file.lock_document"); !done) {
      return std::unexpected(model::message(done.error()));
    }
    changes::queue(s, changes::kFile);
    return {};
  });
}

std::expected<std::string, std::string> edit_run_command(SharedHandle& handle,
                                                         std::string_view id) {
  return handle.edit([&](Session& s) { return s.run_command(id, std::nullopt); });
}

session::SaveOutcome edit_save(SharedHandle& handle) {
  return handle.edit(
      [](Session& s) { return s.save(std::nullopt, session::SaveMode::Refuse); });
}

// ---------------------------------------------------------------- settings

void edit_apply_saved_shortcuts(SharedHandle& handle, std::string_view text) {
  handle.edit([&](Session& s) {
    commands::shortcuts::ParsedRemaps parsed =
        commands::shortcuts::parse_remaps_skipping(s.command_table(), text);
    if (parsed.message) {
      const std::string report = fmt::format("saved shortcuts ignored: {}", *parsed.message);
      log::report_error(report);
    }
    s.set_shortcuts(std::move(parsed.remaps));
  });
}

void edit_set_keyboard_increment(SharedHandle& handle, double value) {
  handle.edit([&](Session& s) { s.set_keyboard_increment(value); });
}

void edit_set_history_limit(SharedHandle& handle, std::int64_t limit) {
  const auto clamped = static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 1, 1000));
  handle.edit([&](Session& s) { s.set_undo_limit(clamped); });
}

// ------------------------------------------------------------------- notes

void edit_drop_note(SharedHandle& handle, std::string_view file_name) {
  handle.edit([&](Session& s) {
    s.add_note("Drop", fmt::format("{} opens on its own. Drop it alone.", file_name), "");
  });
}

void edit_note_result(SharedHandle& handle, std::string_view title, std::string_view text,
                      bool ok, std::string_view detail) {
  handle.edit([&](Session& s) {
    if (!ok && !text.empty()) {
      s.add_failure_note(title, text, detail);
    } else {
      s.add_note(title, text, detail);
    }
  });
}

// ---------------------------------------------------------------- proposal

std::expected<void, std::string> edit_accept_proposal(SharedHandle& handle) {
  return handle.edit([](Session& s) { return s.accept_proposal(); });
}

void edit_note_accept_failure(SharedHandle& handle, std::string_view text) {
  handle.edit([&](Session& s) { s.add_note("Accept", text, ""); });
}

bool edit_deny_proposal(SharedHandle& handle) {
  return handle.edit([](Session& s) { return s.deny_proposal(); });
}

void edit_set_proposal_hidden(SharedHandle& handle, bool hidden) {
  handle.edit([&](Session& s) { s.set_show_base(hidden); });
}

bool edit_cancel_agent_work(SharedHandle& handle) {
  return handle.edit([](Session& s) { return s.cancel_agent_work(); });
}

}  // namespace app::shared
