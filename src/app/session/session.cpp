#include "app/session/session.hpp"

#include <algorithm>
#include <chrono>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/log/log.hpp"
#include "app/mqli_map/load.hpp"
#include "app/mqli_map/save.hpp"
#include "base/check.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "commands/engine.hpp"
#include "commands/layout_edit.hpp"
#include "commands/line.hpp"
#include "commands/registry.hpp"

namespace app::session {

namespace fs = std::filesystem;
namespace select_ops = commands::tools::select_ops;
using model::HistoryError;
using model::NodeId;

namespace {

constexpr std::size_t kMaxNotes = 50;

std::string new_key() { return base::to_string(base::uuid_v4()); }

std::string trimmed(std::string_view s) {
  const auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::uint64_t mono_nanos() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

}  // namespace

std::vector<NodeId> tx_touched_ids(const model::tx::Tx& tx) {
  std::vector<NodeId> out;
  const auto add = [&](NodeId id) {
    if (out.empty() || out.back() != id) out.push_back(id);
  };
  for (const model::tx::TxOp& op : tx.ops) {
    if (const auto* insert = op.get<model::tx::TxOp::Insert>()) {
      for (const model::NodeEntry& entry : insert->entries) add(entry.id);
    } else if (const auto* move = op.get<model::tx::TxOp::Move>()) {
      add(move->id);
    } else if (const auto* set = op.get<model::tx::TxOp::SetNode>()) {
      add(set->id);
    }
  }
  return out;
}

std::string change_counts(const model::Document& before, const model::Document& after) {
  const model::DocDiff diff = model::Document::diff(before, after);
  std::uint64_t added = 0, removed = 0, changed = 0;
  for (const model::NodeChange& c : diff.nodes) {
    if (c.kind == model::DiffKind::Added) ++added;
    if (c.kind == model::DiffKind::Removed) ++removed;
    if (c.kind == model::DiffKind::Changed) ++changed;
  }
  nlohmann::ordered_json counts;
  counts["added"] = added;
  counts["removed"] = removed;
  counts["changed"] = changed;
  counts["tokens"] = diff.tokens.size();
  counts["pages"] = diff.pages.size();
  return counts.dump();
}

// ---------------------------------------------------------------- building

Session::Session(mqli_map::LoadedDocument loaded, AutosaveConfig config,
                 std::optional<model::PageId> page, autosave::WrittenHook on_written)
    : history_(model::history::EditHistory::make(loaded.document, commands::auto_layout_hook)),
      document_state_(std::move(loaded.base)),
      current_page_(page ? *page : mqli_map::initial_page(loaded.document, *document_state_)),
      key_(new_key()),
      autosave_config_(std::move(config)) {
  MQL_CHECK(document_state_ != nullptr, "a session needs the loaded record");
  if (autosave_config_.enabled) {
    autosave_ = std::make_unique<autosave::AutosaveHandle>(
        autosave_config_.folder, autosave_config_.quiet_delay, autosave_config_.longest_delay,
        std::move(on_written));
  }
  layers_modes_ = mqli_map::save::layers_modes_of(document_state_->file);
  if (autosave_) autosave_->write_lock(key_);
}

Session::~Session() = default;

std::expected<std::unique_ptr<Session>, std::string> Session::from_file(
    const fs::path& path, AutosaveConfig config, autosave::WrittenHook on_written) {
  auto opened = mqli_map::load::open_document_file(path, title_from_path(path),
                                                   mqli_map::load::auto_layout());
  if (!opened) return std::unexpected(opened.error());
  auto session = std::make_unique<Session>(std::move(opened->loaded), std::move(config),
                                           std::nullopt, std::move(on_written));
  session->attach_file(path, autosave::read_file_stamp(path), opened->newer, opened->version,
                       opened->unknown_features);
  return session;
}

std::unique_ptr<Session> Session::new_document(AutosaveConfig config) {
  return std::make_unique<Session>(mqli_map::load::new_document("Untitled"), std::move(config));
}

void Session::attach_file(const fs::path& path, std::optional<FileStamp> stamp, bool read_only,
                          std::int32_t version, const std::vector<std::string>& missing) {
  path_ = path;
  queue_change(4);
  stamp_ = stamp;
  read_only_ = read_only;
  if (read_only) {
    std::string reason;
    if (!missing.empty()) {
      std::string names;
      for (const std::string& m : missing) names += (names.empty() ? "" : ", ") + m;
      reason = fmt::format("it needs {}", names);
    } else {
      reason = fmt::format("version {} is newer than this build", version);
    }
    add_plain_note("Opened read-only", fmt::format("{}. Save a copy keeps every key.", reason));
  }
  check_fonts();
}

// ---------------------------------------------------------------- queues

void Session::queue_event(std::string_view name, std::string payload) {
  events_.push_back(Event{std::string(name), std::move(payload)});
}

std::vector<ChangeKind> Session::take_changes() { return std::exchange(changes_, {}); }
std::vector<Event> Session::take_events() { return std::exchange(events_, {}); }

void Session::check_fonts() {
  if (font_check) font_check(*this);
}

void Session::add_note(std::string_view label, std::string_view text, std::string_view detail) {
  log::append(log::kNote, fmt::format("{}: {}", label, text));
  notes_.insert(notes_.begin(), Note{std::string(label), std::string(text), std::string(detail)});
  if (notes_.size() > kMaxNotes) notes_.resize(kMaxNotes);
  ++notes_counter_;
  queue_change(5);
}

const model::Document& Session::shown() const {
  if (proposal_ && !history_.preview_open() && !proposal_->show_base) {
    return proposal_->fork.working();
  }
  return history_.document();
}

void Session::go_to_page(model::PageId page) {
  if (page == current_page_) return;
  page_selections_[current_page_] = selection_;
  current_page_ = page;
  queue_change(7);
  queue_change(1);
  queue_change(2);
  if (!page_window_view_) queue_event("page_changed", nlohmann::json{{"page", page.value}}.dump());
}

Session::View Session::swap_view(View view, bool page_window) {
  View old{current_page_, std::exchange(selection_, std::move(view.selection)),
           std::exchange(active_layer, view.active_layer)};
  current_page_ = view.page;
  page_window_view_ = page_window;
  return old;
}

void Session::select_nodes(std::vector<NodeId> ids) {
  const model::Document& doc = shown();
  std::erase_if(ids, [&](NodeId id) { return doc.node(id) == nullptr; });
  if (!ids.empty()) {
    const auto first = doc.page_of(ids.front());
    const bool one_other_page =
        first && *first != current_page_ &&
        std::all_of(ids.begin(), ids.end(), [&](NodeId id) { return doc.page_of(id) == first; });
    if (one_other_page) go_to_page(*first);
  }
  selection_ = std::move(ids);
  queue_change(1);
}

// ---------------------------------------------------------------- edits

void Session::end_text_edit() {
  if (editing_text_) end_text_edit(*editing_text_);
}

std::expected<void, HistoryError> Session::commit(model::tx::Tx tx, std::string_view label,
                                                  std::optional<std::vector<NodeId>> selection) {
  end_text_edit();
  if (history_.preview_open()) (void)history_.cancel_preview();
  tx.label = model::SharedText(label);
  const std::vector<NodeId> after = selection ? *selection : selection_;
  auto meta = model::history::EditMeta::make(label).with_selection(selection_, after);
  meta.page_before = current_page_;
  if (auto applied = apply_edit(std::move(tx), std::move(meta), false); !applied) return applied;
  if (selection) select_nodes(std::move(*selection));
  return {};
}

std::string Session::agent_status() const {
  return fmt::format("{} is working", coop.agent_name);
}

std::expected<void, HistoryError> Session::apply_edit(model::tx::Tx tx,
                                                      model::history::EditMeta meta,
                                                      bool stamp_now) {
  if (tx.owner && coop_proposals) {
    if (auto opened = open_proposal(""); !opened) return opened;
    std::vector<NodeId> touched = tx_touched_ids(tx);
    model::tx::Tx normalised = commands::auto_layout_hook(proposal_->fork.working(), std::move(tx));
    if (auto applied = proposal_->fork.apply(normalised); !applied) {
      return std::unexpected(HistoryError(HistoryError::Tx{applied.error()}));
    }
    if (proposal_->ready) {
      proposal_->ready = false;
      coop.status_line = agent_status();
    }
    if (!touched.empty()) {
      coop.proposal_objects = std::move(touched);
      coop.proposal_placed_nanos = mono_nanos();
    }
    queue_change(10);
    check_fonts();
    queue_change(7);
    queue_change(2);
    queue_change(8);
    return {};
  }
  end_proposal("edit");
  if (stamp_now) {
    if (auto r = history_.apply(std::move(tx), std::move(meta)); !r) {
      return std::unexpected(r.error());
    }
  } else if (auto r = history_.apply_at(std::move(tx), std::move(meta)); !r) {
    return std::unexpected(r.error());
  }
  ++revision_;
  check_fonts();
  queue_change(7);
  queue_change(2);
  queue_change(11);
  queue_autosave();
  return {};
}

void Session::after_history_step(const model::history::UndoOutcome& outcome) {
  if (outcome.page && *outcome.page != current_page_ && committed().page(*outcome.page)) {
    go_to_page(*outcome.page);
  }
  selection_ = outcome.selection;
  // The document differs from the file again (or once more), whatever the
  // step: undoing past a save must not let a close skip the question.
  if (!outcome.diff.empty()) ++revision_;
  check_fonts();
  queue_change(7);
  queue_change(2);
  queue_change(11);
  queue_autosave();
}

std::expected<std::optional<std::string>, HistoryError> Session::undo() {
  if (history_.preview_open() || history_.undo_count() > 0) end_proposal("edit");
  std::optional<std::string> label;
  if (const auto* step = history_.last_step()) label = std::string(step->label.view());
  auto outcome = history_.undo();
  if (!outcome) return std::unexpected(outcome.error());
  after_history_step(*outcome);
  return label;
}

std::expected<std::optional<std::string>, HistoryError> Session::redo() {
  if (!history_.preview_open() && history_.redo_count() > 0) end_proposal("edit");
  std::optional<std::string> label;
  const auto entries = history_.entries();
  if (history_.redo_count() > 0) {
    label = std::string(entries[history_.undo_count()]->label.view());
  }
  auto outcome = history_.redo();
  if (!outcome) return std::unexpected(outcome.error());
  after_history_step(*outcome);
  return label;
}

void Session::touch_document() {
  queue_change(7);
  queue_change(2);
  queue_change(11);
}

// ---------------------------------------------------------------- proposals

void Session::reset_proposal_coop() {
  coop.status_line.clear();
  coop.proposal_objects.clear();
  coop.proposal_placed_nanos = 0;
}

std::expected<void, HistoryError> Session::open_proposal(std::string_view title) {
  if (committed().locked) return std::unexpected(HistoryError(HistoryError::Locked{}));
  const std::string clean = trimmed(title);
  if (proposal_) {
    if (!clean.empty()) proposal_->title = clean;
    return {};
  }
  const std::string name = clean.empty() ? fmt::format("{} edit", coop.agent_name) : clean;
  proposal_.emplace(Proposal{
      model::history::DocFork::make(committed(), name, model::SharedText(coop.agent_name)), name,
      {}, false, false});
  coop.status_line = agent_status();
  check_fonts();
  queue_change(7);
  queue_change(2);
  queue_change(8);
  return {};
}

void Session::end_proposal(std::string_view reason) {
  if (!proposal_) return;
  const std::string title = proposal_->title;
  proposal_.reset();
  reset_proposal_coop();
  queue_change(8);
  queue_event("proposal_superseded", nlohmann::json{{"title", title}, {"reason", reason}}.dump());
}

std::expected<void, std::string> Session::finish_proposal(std::optional<std::string_view> title,
                                                          std::optional<std::string_view> summary) {
  if (!proposal_) return std::unexpected(std::string("No proposal is open. Make an edit first."));
  if (title && !trimmed(*title).empty()) proposal_->title = trimmed(*title);
  if (summary) proposal_->summary = trimmed(*summary);
  proposal_->ready = true;
  proposal_->show_base = false;
  coop.status_line = "Waiting for your review";
  queue_change(10);
  check_fonts();
  queue_change(7);
  queue_change(2);
  queue_change(8);
  return {};
}

std::expected<void, std::string> Session::accept_proposal() {
  if (!proposal_) return std::unexpected(std::string("No proposal to accept."));
  if (!proposal_->ready) {
    return std::unexpected(fmt::format("{} is still working.", coop.agent_name));
  }
  // Refused before the proposal is taken: the agent's work stays for later.
  if (committed().locked) return std::unexpected(model::message(HistoryError::Locked{}));
  if (history_.preview_open()) (void)history_.cancel_preview();
  Proposal taken = std::move(*proposal_);
  proposal_.reset();
  const std::string counts = change_counts(taken.fork.base(), taken.fork.working());
  auto merged = history_.merge_fork(std::move(taken.fork));
  if (!merged) {
    const std::string text = model::message(merged.error());
    queue_event("proposal_superseded",
                nlohmann::json{{"title", taken.title}, {"reason", "conflict"}}.dump());
    check_fonts();
    queue_change(7);
    queue_change(2);
    queue_change(8);
    add_plain_note("Accept", fmt::format("Could not apply the proposal: {}", text));
    return std::unexpected(text);
  }
  history_.relabel_last(fmt::format("AI: {}", taken.title));
  reset_proposal_coop();
  std::vector<NodeId> kept = selection_;
  std::erase_if(kept, [&](NodeId id) { return committed().node(id) == nullptr; });
  selection_ = std::move(kept);
  ++revision_;
  check_fonts();
  queue_change(7);
  queue_change(2);
  queue_change(11);
  queue_autosave();
  queue_change(8);
  queue_change(1);
  nlohmann::ordered_json payload;
  payload["title"] = taken.title;
  payload["summary"] = taken.summary;
  payload["changes"] = nlohmann::ordered_json::parse(counts);
  queue_event("proposal_accepted", payload.dump());
  return {};
}

// ---------------------------------------------------------------- typed lines

commands::CommandEnv Session::command_env() const {
  commands::CommandEnv env = commands::CommandEnv::make(current_page_);
  env.selection = selection_;
  env.mode = mode;
  env.browser_view = in_browser_view;
  env.nudge = keyboard_increment;
  return env;
}

void Session::apply_command_effects(const std::vector<commands::CommandEffect>& effects) {
  for (const commands::CommandEffect& effect : effects) {
    if (const auto* select = std::get_if<commands::CommandEffect::Select>(&effect.effect)) {
      select_nodes(select->ids);
    } else if (const auto* page = std::get_if<commands::CommandEffect::GoToPage>(&effect.effect)) {
      if (committed().page(page->page)) go_to_page(page->page);
    } else if (const auto* set = std::get_if<commands::CommandEffect::SetMode>(&effect.effect)) {
      mode = set->mode;
      in_browser_view = in_browser_view && set->mode == commands::AppMode::Design;
      queue_change(2);
    } else if (const auto* tool_set = std::get_if<commands::CommandEffect::SetTool>(&effect.effect)) {
      tool = tool_set->name;
      queue_change(2);
      queue_change(6);
    } else {
      pending_effects_.push_back(effect);  // the window performs these
    }
  }
}

std::expected<std::size_t, std::string> Session::run_command_line(
    std::string_view line, std::optional<std::string_view> owner,
    std::optional<std::vector<NodeId>> selection, bool stamp_now) {
  if (history_.preview_open()) (void)history_.cancel_preview();
  commands::CommandEnv env = command_env();
  if (owner) env.owner = model::SharedText(*owner);
  if (selection) env.selection = std::move(*selection);
  const bool into_proposal = proposal_ && owner && coop_proposals;
  const model::Document doc = into_proposal ? proposal_->fork.working() : committed();
  const std::vector<NodeId> started = env.selection;
  commands::CommandContext ctx(env, doc);
  commands::registry::LineResult result =
      commands::registry::run_line(commands::registry::registry(), line, ctx);
  if (std::holds_alternative<std::monostate>(result)) {
    return std::unexpected(std::string("Nothing to run"));
  }
  if (const auto* failure = std::get_if<commands::registry::LineFailure>(&result)) {
    return std::unexpected(failure->error.fmt());
  }
  auto& outcome = std::get<commands::registry::LineOutcome>(result);
  const bool selection_changed = outcome.selection != started;
  if (!outcome.tx.ops.empty()) {
    model::history::EditMeta meta = commands::engine::edit_meta(outcome, env);
    meta.selection_before = std::make_shared<const std::vector<NodeId>>(selection_);
    meta.selection_after = std::make_shared<const std::vector<NodeId>>(
        selection_changed ? outcome.selection : selection_);
    meta.page_before = current_page_;
    model::tx::Tx tx = std::move(outcome.tx);
    if (owner) tx.owner = model::SharedText(*owner);
    if (auto applied = apply_edit(std::move(tx), std::move(meta), stamp_now); !applied) {
      return std::unexpected(model::message(applied.error()));
    }
  }
  if (selection_changed) select_nodes(outcome.selection);
  apply_command_effects(outcome.effects);
  return outcome.steps.size();
}

// ---------------------------------------------------------------- copy and paste

std::expected<std::string, std::string> Session::copy_selection() {
  select_ops::ClipboardContent content = select_ops::copy_selection(shown(), selection_);
  if (content.empty()) return std::unexpected(std::string("Nothing is selected"));
  const std::size_t n = content.subtrees().size();
  clipboard_ = std::move(content);
  paste_count_ = 0;
  return fmt::format("Copied {}", n);
}

std::expected<std::string, std::string> Session::paste(std::optional<std::uint32_t> step) {
  if (!clipboard_) return std::unexpected(std::string(select_ops::kNothingToPaste));
  const std::uint32_t used = step ? *step : paste_count_ + 1;
  auto edit = select_ops::paste(shown(), current_page_, *clipboard_, selection_,
                                select_ops::PasteKind::Paste, used, std::nullopt);
  if (!edit) return std::unexpected(std::string(select_ops::kNothingToPaste));
  const std::size_t n = edit->new_selection.size();
  if (auto done = commit(std::move(edit->tx), "edit.paste", std::move(edit->new_selection));
      !done) {
    return std::unexpected(model::message(done.error()));
  }
  if (!step) ++paste_count_;
  return fmt::format("Pasted {} (step {})", n, used);
}

// ---------------------------------------------------------------- autosave

void Session::queue_autosave() {
  if (!autosave_ || history_.preview_open()) return;
  autosave::AutosaveSnapshot snapshot;
  snapshot.current_page = current_page_;
  snapshot.read_only = read_only_;
  snapshot.stamp = stamp_;
  snapshot.key = key_;
  if (path_) snapshot.path = base::to_valid_utf8(path_->native());
  snapshot.document = document_to_write();
  snapshot.document_state = document_state_;
  autosave_->send_snapshot(std::move(snapshot));
}

void Session::forget_autosave() {
  if (autosave_) autosave_->forget(key_, false);
}

std::vector<RecoveryEntry> Session::recoverable_documents() const {
  return autosave::scan_recoverable(autosave_config_.folder, autosave::kMaxAgeSeconds,
                                    autosave::kBudgetBytes);
}

void Session::replace_document(mqli_map::LoadedDocument loaded, std::optional<fs::path> path,
                               std::optional<FileStamp> stamp, bool read_only,
                               bool mark_unsaved) {
  end_proposal("closed");
  queue_event("document_closed", "{}");
  forget_autosave();
  key_ = new_key();
  history_ = model::history::EditHistory::make(loaded.document, commands::auto_layout_hook);
  document_state_ = std::move(loaded.base);
  current_page_ = mqli_map::initial_page(history_.document(), *document_state_);
  page_selections_.clear();
  selection_.clear();
  editing_text_.reset();
  layers_modes_ = mqli_map::save::layers_modes_of(document_state_->file);
  path_ = std::move(path);
  stamp_ = stamp;
  read_only_ = read_only;
  if (autosave_) autosave_->write_lock(key_);
  saved_revision_ = revision_;
  if (mark_unsaved) {
    ++revision_;
    queue_autosave();
  }
  queue_change(4);
  queue_change(7);
  queue_change(1);
  queue_change(2);
}

std::expected<void, std::string> Session::restore_recovery_copy(const RecoveryEntry& entry) {
  const std::string title =
      entry.path ? title_from_path(fs::path(*entry.path)) : std::string("Untitled");
  auto opened = mqli_map::load::open_document_file(entry.copy_path, title,
                                                   mqli_map::load::auto_layout());
  if (!opened) return std::unexpected(opened.error());
  std::optional<fs::path> path;
  if (entry.path) path = fs::path(*entry.path);
  replace_document(std::move(opened->loaded), std::move(path), entry.stamp, false, true);
  autosave::remove_in_state_folder(autosave_config_.folder, entry.key);
  return {};
}

bool Session::resolve_close(CloseAnswer answer) {
  switch (answer) {
    case CloseAnswer::KeepOpen:
      return false;
    case CloseAnswer::Discard:
      forget_autosave();
      return true;
    case CloseAnswer::Save:
      if (save(std::nullopt, SaveMode::Refuse).kind == SaveOutcome::Kind::Saved) return true;
      add_plain_note("Save", "Use Save As to choose a file, then close again.");
      return false;
  }
  return false;
}

}  // namespace app::session
