#include "app/session/session.hpp"
#include "app/shared/changes.hpp"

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
#include "commands/layout_edit.hpp"
#include "model/census.hpp"
#include "model/components/follow_ups.hpp"
#include "model/equality.hpp"
#include "model/tx/apply.hpp"

namespace app::session {

namespace changes = shared::changes;

namespace fs = std::filesystem;
namespace select_ops = commands::select_ops;
using model::HistoryError;
using model::NodeId;

namespace {

constexpr std::size_t kMaxNotes = 50;

std::string new_key() { return base::to_string(base::uuid_v4()); }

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

namespace {

// Counted once here, so that the history's copies carry the count and the
// first edit costs the change, not a walk over every node.
const model::Document& counted(const model::Document& doc) {
  (void)model::census_of(doc);
  return doc;
}

}  // namespace

Session::Session(mqli_map::LoadedDocument loaded, AutosaveConfig config,
                 std::optional<model::PageId> page, autosave::WrittenHook on_written)
    : history_(model::history::EditHistory::make(counted(loaded.document),
                                                 commands::auto_layout_hook)),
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
  changes::queue(*this, changes::kFile);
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
  if (font_check_) font_check_(*this);
}

void Session::add_failure_note(std::string_view label, std::string_view text,
                               std::string_view detail) {
  add_note(label, text, detail);
  latest_failure_note_ = notes_counter_;
}

void Session::install_font_check(FontCheck check) {
  font_check_ = std::move(check);
  // The document as it is is checked now, not at its first edit.
  check_fonts();
}

void Session::add_note(std::string_view label, std::string_view text, std::string_view detail) {
  log::append(log::kNote, fmt::format("{}: {}", label, text));
  notes_.insert(notes_.begin(), Note{std::string(label), std::string(text), std::string(detail)});
  if (notes_.size() > kMaxNotes) notes_.resize(kMaxNotes);
  ++notes_counter_;
  changes::queue(*this, changes::kNotes);
}

const model::Document& Session::shown() const {
  if (proposal_ && !history_.preview_open() && !proposal_->show_base) {
    return proposal_->fork.working();
  }
  return history_.document();
}

Session::View Session::swap_view(View view, bool page_window) {
  View old{current_page_, std::exchange(selection_, std::move(view.selection)),
           std::exchange(active_layer_, view.active_layer)};
  current_page_ = view.page;
  page_window_view_ = page_window;
  return old;
}

// ---------------------------------------------------------------- edits

void Session::end_text_edit() {
  if (editing_text_) end_text_edit(*editing_text_);
}

std::expected<void, HistoryError> Session::commit(model::tx::Tx tx, std::string_view op,
                                                  std::optional<std::vector<NodeId>> selection,
                                                  std::optional<model::PageId> page_after) {
  end_text_edit();
  if (history_.preview_open()) (void)history_.cancel_preview();
  // The step reads as the transaction's own label; the id is only the
  // fallback for a transaction that brought none.
  if (tx.label.view().empty()) tx.label = model::SharedText(op);
  const std::vector<NodeId> after = selection ? *selection : selection_;
  auto meta = model::history::EditMeta::make(op).with_selection(selection_, after);
  meta.page_before = current_page_;
  meta.page_after = page_after;
  if (auto applied = apply_edit(std::move(tx), std::move(meta), false); !applied) return applied;
  if (selection) select_nodes(std::move(*selection));
  return {};
}

std::expected<void, HistoryError> Session::apply_edit(model::tx::Tx tx,
                                                      model::history::EditMeta meta,
                                                      bool stamp_now) {
  if (tx.owner && coop_proposals_) {
    if (auto opened = begin_proposal(""); !opened) return opened;
    model::components::append_follow_ups(proposal_->fork.working(), tx);
    std::vector<NodeId> touched = tx_touched_ids(tx);
    model::tx::Tx normalised = commands::auto_layout_hook(proposal_->fork.working(), std::move(tx));
    if (auto applied = proposal_->fork.apply(normalised); !applied) {
      return std::unexpected(HistoryError(HistoryError::Tx{applied.error()}));
    }
    if (proposal_->ready) {
      proposal_->ready = false;
      coop_.status_line = agent_status();
    }
    if (!touched.empty()) {
      coop_.edited.add(touched);
      coop_.proposal_objects = std::move(touched);
      coop_.proposal_placed_nanos = mono_nanos();
    }
    changes::queue(*this, changes::kPresence);
    check_fonts();
    changes::queue(*this, changes::kProposal);
    return {};
  }
  end_proposal("edit");
  model::components::append_follow_ups(committed(), tx);
  const std::vector<NodeId> agent_touched = tx.owner ? tx_touched_ids(tx) : std::vector<NodeId>{};
  const model::Document before = history_.document();
  if (stamp_now) {
    if (auto r = history_.apply(std::move(tx), std::move(meta)); !r) {
      return std::unexpected(r.error());
    }
  } else if (auto r = history_.apply_at(std::move(tx), std::move(meta)); !r) {
    return std::unexpected(r.error());
  }
  // The history recorded nothing: the file stays as saved.
  if (model::content_equal(before, history_.document())) return {};
  coop_.edited.add(agent_touched);
  after_edit();
  return {};
}

std::expected<void, HistoryError> Session::commit_preview(
    std::optional<std::string_view> label, std::optional<std::vector<NodeId>> selection) {
  if (!history_.preview_open()) return std::unexpected(HistoryError(HistoryError::NoPreview{}));
  // The gesture and what its instances do in answer are one step.
  model::components::add_follow_ups_to_preview(history_);
  if (auto done = history_.commit_preview(); !done) return done;
  if (label) history_.relabel_last(*label);
  if (selection) select_nodes(std::move(*selection));
  after_edit();
  return {};
}

std::expected<void, HistoryError> Session::preview_edit(model::tx::Tx tx, std::string_view op) {
  auto meta = model::history::EditMeta::make(op).with_selection(selection_, selection_);
  meta.page_before = current_page_;
  if (auto shown = history_.preview(std::move(tx), std::move(meta)); !shown) return shown;
  changes::queue(*this, changes::kDocument);
  return {};
}

bool Session::cancel_preview() {
  if (!history_.preview_open() || !history_.cancel_preview()) return false;
  changes::queue(*this, changes::kDocument);
  return true;
}

bool Session::amend_last_edit(model::tx::Tx tx) {
  model::components::append_follow_ups(committed(), tx);
  if (!history_.amend_last(std::move(tx))) return false;
  after_edit();
  return true;
}

void Session::after_edit() {
  ++revision_;
  check_fonts();
  prune_key_selection();
  changes::queue(*this, changes::kDocument);
  queue_autosave();
}

std::expected<std::optional<std::string>, HistoryError> Session::undo() {
  // The person's step wins over the agent's work.
  if (history_.preview_open() || history_.undo_count() > 0) end_proposal("edit");
  std::optional<std::string> label;
  if (const auto* step = history_.last_step()) label = std::string(step->label.view());
  auto outcome = history_.undo();
  if (!outcome) return std::unexpected(outcome.error());
  apply_history_step(*outcome);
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
  apply_history_step(*outcome);
  return label;
}

void Session::touch_document() {
  changes::queue(*this, changes::kDocument);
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

std::expected<std::string, std::string> Session::paste_copied(std::uint32_t placement) {
  if (placement == 0) return paste();
  if (placement > 3) return std::unexpected(std::string(select_ops::kNothingToPaste));
  if (!clipboard_) return std::unexpected(std::string(select_ops::kNothingToPaste));
  const auto kind = static_cast<select_ops::PasteKind>(placement);
  auto edit = select_ops::paste(shown(), current_page_, *clipboard_, selection_, kind, 0,
                                std::nullopt);
  if (!edit) return std::unexpected(std::string(select_ops::kNothingToPaste));
  const std::size_t n = edit->new_selection.size();
  if (auto done = commit(std::move(edit->tx), "edit.paste", std::move(edit->new_selection));
      !done) {
    return std::unexpected(model::message(done.error()));
  }
  return fmt::format("Pasted {}", n);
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
  snapshot.document = committed();
  snapshot.document_state = document_state_;
  autosave_->send_snapshot(std::move(snapshot));
}

void Session::forget_autosave() {
  if (autosave_) autosave_->forget(key_, false);
}

std::vector<RecoveryEntry> Session::recovery_entries() const {
  auto entries = autosave::scan_recoverable(autosave_config_.folder, autosave::kMaxAgeSeconds,
                                            autosave::kBudgetBytes);
  if (autosave_) autosave_->recount();  // the scan may have deleted copies
  return entries;
}

std::uint64_t Session::recoverable_count() const {
  return autosave_ ? autosave_->recoverable_count() : 0;
}

void Session::replace_document(mqli_map::LoadedDocument loaded, std::optional<fs::path> path,
                               std::optional<FileStamp> stamp, bool read_only,
                               bool mark_unsaved) {
  forget_autosave();
  end_proposal("closed");
  if (coop_on_) queue_event("document_closed", "{}");
  current_page_ = mqli_map::initial_page(loaded.document, *loaded.base);
  history_ = model::history::EditHistory::make(loaded.document, commands::auto_layout_hook);
  document_state_ = std::move(loaded.base);
  layers_modes_ = mqli_map::save::layers_modes_of(document_state_->file);
  selection_.clear();
  prune_key_selection();
  editing_text_.reset();
  key_ = new_key();
  path_ = std::move(path);
  stamp_ = stamp;
  read_only_ = read_only;
  revision_ = 0;
  saved_revision_ = 0;
  if (autosave_) autosave_->write_lock(key_);
  if (mark_unsaved) {
    revision_ = 1;
    queue_autosave();
  }
  changes::queue(*this, changes::kReplaced);
}

bool Session::apply_close_answer(CloseAnswer answer) {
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
