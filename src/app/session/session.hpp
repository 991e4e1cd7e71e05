#pragma once

// The working state of the open document: the document with its undo
// history, the selection and page, the agent's open proposal, the notes,
// the file the document belongs to, and the two queues through which every
// operation reports what it did (change kinds for the window's listeners,
// events for agents). Lives on the GTK thread; its autosave worker gets
// snapshots through a channel.

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/mqli_map/mqli_map.hpp"
#include "app/session/autosave.hpp"
#include "base/app_dirs.hpp"
#include "commands/engine.hpp"
#include "commands/frame.hpp"
#include "commands/select_ops.hpp"
#include "commands/keys.hpp"
#include "commands/value.hpp"
#include "model/history/fork.hpp"
#include "model/history/history.hpp"

namespace commands::registry {
class Registry;
}

namespace model::motion {
struct Easing;
struct KeyValue;
class MotionProperty;
}  // namespace model::motion

namespace app::mqli_map::load {
enum class KeepFile : std::uint8_t;
}

namespace app::session {

using autosave::AutosaveConfig;
using autosave::FileStamp;
using autosave::RecoveryEntry;

// What listeners refresh; the values are the window's.
using ChangeKind = std::uint8_t;

// A file read and made into a document away from the session (on any
// thread), waiting to be put in its place by Session::finish_open.
struct PreparedOpen {
  std::filesystem::path path;
  mqli_map::LoadedDocument loaded;
  // A .mqli file stays attached to its path; an import opens untitled.
  bool native = false;
  std::optional<FileStamp> stamp;
  bool newer = false;
  std::int32_t version = 0;
  std::vector<std::string> unknown_features;
  // The loader's notes (a .mqli file) or the import's.
  std::vector<std::string> notes;
};

struct Note {
  std::string label;
  std::string text;
  std::string detail;
};

// An event for agents: its name and a JSON object's compact text.
struct Event {
  std::string name;
  std::string payload;
};

struct Proposal {
  model::history::DocFork fork;  // base, working document and the agent's operations
  std::string title;
  std::string summary;
  bool ready = false;      // finished by the agent, no agent edit since
  bool show_base = false;  // show the committed document instead
};

// How far the agent says it has come: step of `of` (1..9999, step <= of)
// and a label of at most 40 characters.
struct AgentProgress {
  std::uint32_t step = 0;
  std::uint32_t of = 1;
  std::string label;
  friend bool operator==(const AgentProgress&, const AgentProgress&) = default;
};

// The objects the agent edited during its current work, first edit first,
// each once.
struct EditedObjects {
  std::vector<model::NodeId> order;
  std::unordered_set<model::NodeId> seen;
  void add(std::span<const model::NodeId> ids) {
    for (model::NodeId id : ids) {
      if (seen.insert(id).second) order.push_back(id);
    }
  }
  void clear() {
    order.clear();
    seen.clear();
  }
};

// The little of the co-op state the session itself moves.
// A card of the co-op tray; kind 3 is a message the person sent.
struct TrayCard {
  std::uint64_t id = 0;
  std::uint8_t kind = 0;
  std::string title;
  std::string text;
};

struct CoopState {
  std::string agent_name = "Claude";
  std::string status_line;
  std::optional<AgentProgress> progress;
  std::vector<model::NodeId> proposal_objects;  // what the newest agent edit touched
  EditedObjects edited;
  std::uint64_t proposal_placed_nanos = 0;
  // Where the agent points: a spot on the page, and the object it names.
  std::optional<geom::Point> presence_point;
  std::optional<base::Uuid> presence_object;
  // The launcher's run: whether one is going, its text output (the newest
  // lines within kOutputBudget, see apply_launcher_events) and what its last
  // tool call does.
  bool direct = false;
  std::deque<std::string> output_lines;
  std::size_t output_size = 0;  // the sum of (length + 2) over output_lines
  std::string activity;
  // The newest cards last, at most kMaxTrayCards.
  std::deque<TrayCard> tray;
  std::uint64_t next_card_id = 1;
};

inline constexpr std::size_t kMaxTrayCards = 30;

// One report of the agent launcher about its run.
struct RunReport {
  enum class Kind : std::uint8_t { Started, Text, ToolUsed, Ended };
  enum class Stop : std::uint8_t { OnItsOwn = 0, Crashed = 1, TimedOut = 2, ByUser = 3 };
  Kind kind = Kind::Started;
  std::string text;        // Text: the line; ToolUsed: the tool's name; Ended: the result
  std::string input;       // ToolUsed: the tool's input as JSON text
  bool answered = false;   // Ended
  std::uint32_t exit_status = 0;
  Stop stop = Stop::OnItsOwn;
};

// What the canvas shows of the agent's attention.
struct AgentFocus {
  enum class Kind : std::uint8_t { NotApplicable, None, Point };
  Kind kind = Kind::NotApplicable;
  geom::Point point;
};

// A named command's run that went through: its label, and the selection its
// edit asked for.
struct CommandRun {
  std::string label;
  std::optional<std::vector<model::NodeId>> selection;
};

// What saving and exporting work from: the committed document, never a
// gesture still in progress.
struct SaveSnapshot {
  model::Document document;
  std::string title;
  std::shared_ptr<const mqli_map::LoadedRecord> record;
  model::PageId page;
  std::vector<model::NodeId> selection;
};

// The save outcomes.
struct SaveOutcome {
  enum class Kind : std::uint8_t { Saved, ReadOnly, NoPath, ChangedOnDisk, WriteFailed };
  Kind kind = Kind::Saved;
  std::filesystem::path path;  // Saved, ChangedOnDisk
  std::string error;           // WriteFailed
};

enum class SaveMode : std::uint8_t { Refuse = 0, Overwrite = 1, Copy = 2 };
// The close prompt's answers: Cancel, Don't Save, Save.
enum class CloseAnswer : std::uint8_t { KeepOpen = 0, Discard = 1, Save = 2 };

// The file name without its extension, or "Untitled".
[[nodiscard]] std::string title_from_path(const std::filesystem::path& path);
// "{stem} copy.mqli", then "{stem} copy 2.mqli", ...: the first free one
// beside `path`.
[[nodiscard]] std::filesystem::path conflict_copy_path(const std::filesystem::path& path);
// Every node an insert brings, and each node a move or set names, in order,
// adjacent repeats collapsed.
[[nodiscard]] std::vector<model::NodeId> tx_touched_ids(const model::tx::Tx& tx);
// {"added","removed","changed","tokens","pages"} as compact JSON text.
[[nodiscard]] std::string change_counts(const model::Document& before,
                                        const model::Document& after);

// What a text conversion answers: whether it was refused, and the text the
// window shows.
struct TextAnswer {
  bool refused = false;
  std::string text;
  friend bool operator==(const TextAnswer&, const TextAnswer&) = default;
};

// The text modes of the selected, unlocked text objects: whether any is
// point text, and the union of their mode bytes (0 point, 1 area, 2 on a
// path).
struct TextModes {
  bool any_point = false;
  std::uint8_t modes = 0;
  friend bool operator==(const TextModes&, const TextModes&) = default;
};

class Session {
 public:
  using FontCheck = std::function<void(Session&)>;
  using AgentHook = std::function<std::optional<std::string>(std::string_view task)>;

  Session(mqli_map::LoadedDocument loaded, AutosaveConfig config,
          std::optional<model::PageId> page = std::nullopt, autosave::WrittenHook on_written = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  [[nodiscard]] static std::expected<std::unique_ptr<Session>, std::string> from_file(
      const std::filesystem::path& path, AutosaveConfig config,
      autosave::WrittenHook on_written = {});
  [[nodiscard]] static std::unique_ptr<Session> new_document(AutosaveConfig config);

  void attach_file(const std::filesystem::path& path, std::optional<FileStamp> stamp,
                   bool read_only, std::int32_t version,
                   const std::vector<std::string>& missing_features);

  // --- Edits
  // Records `tx` as one step under its own undo label, `op` (a command id)
  // in its description. `page_after` is the page the change shows: redo
  // shows it again.
  std::expected<void, model::HistoryError> commit(
      model::tx::Tx tx, std::string_view op,
      std::optional<std::vector<model::NodeId>> selection = std::nullopt,
      std::optional<model::PageId> page_after = std::nullopt);
  // What an edit is computed on: the agent's working copy while its
  // proposal takes agent edits, else the committed document.
  [[nodiscard]] const model::Document& target_document(bool agent) const {
    return proposal_ && agent && coop_proposals_ ? proposal_->fork.working() : committed();
  }
  // The one road every edit takes: into the agent's proposal or the
  // history, with the instance follow-ups of what it changes.
  std::expected<void, model::HistoryError> apply_edit(model::tx::Tx tx,
                                                      model::history::EditMeta meta,
                                                      bool stamp_now);
  // Records the open live preview as one step under `label`, with the
  // instance follow-ups of what it changed, then selects `selection`.
  // Without a label the step keeps the preview's own.
  std::expected<void, model::HistoryError> commit_preview(
      std::optional<std::string_view> label,
      std::optional<std::vector<model::NodeId>> selection = std::nullopt);
  std::expected<std::optional<std::string>, model::HistoryError> undo();
  std::expected<std::optional<std::string>, model::HistoryError> redo();
  void touch_document();

  // --- Queues
  void queue_change(ChangeKind kind) { changes_.push_back(kind); }
  void queue_event(std::string_view name, std::string payload);
  // Both queues, emptied: what the edit wrapper delivers.
  [[nodiscard]] std::vector<ChangeKind> take_changes();
  [[nodiscard]] std::vector<Event> take_events();

  // --- The view a page window swaps in around each of its operations.
  struct View {
    model::PageId page;
    std::vector<model::NodeId> selection;
    std::optional<model::NodeId> active_layer;
  };
  // Puts `view` in place of the session's own and returns the one it
  // replaced. While a page window's view is in, page switches queue no
  // event for agents.
  View swap_view(View view, bool page_window);
  [[nodiscard]] bool page_window_view() const { return page_window_view_; }

  // --- Selection, pages, keyframes
  // Ids on the current page, or all of them when they share one other page
  // (which becomes current); unknown ids are dropped.
  void select_nodes(std::vector<model::NodeId> ids);
  // Stores the existing ids; the same list again queues nothing.
  void set_selection(std::vector<model::NodeId> ids);
  void go_to_page(model::PageId page);
  // Forgets the selection remembered for a page that is gone.
  void forget_page(model::PageId page) { page_selections_.erase(page); }
  // The page and selection an undo or redo step recorded.
  void apply_history_step(const model::history::UndoOutcome& outcome);
  [[nodiscard]] AgentFocus agent_focus_point() const;
  // Each key is (node, time in ms).
  void select_keyframes(std::vector<std::pair<model::NodeId, double>> keys);
  // Advances the player by `elapsed` ms; whether the timeline must redraw.
  bool tick_playback(double elapsed);

  // --- Notes
  void add_note(std::string_view label, std::string_view text, std::string_view detail);
  void add_plain_note(std::string_view label, std::string_view text) { add_note(label, text, {}); }

  // --- Proposals
  std::expected<void, model::HistoryError> begin_proposal(std::string_view title);
  // Whether a proposal was open.
  bool deny_proposal();
  void end_proposal(std::string_view reason);
  std::expected<void, std::string> finish_proposal(std::optional<std::string_view> title,
                                                   std::optional<std::string_view> summary);
  std::expected<void, std::string> accept_proposal();
  // While a proposal is open: show the committed document (true) or the
  // proposal; the same value again changes nothing.
  void set_show_base(bool show_base);
  // Ends the agent's run or open proposal ("cancelled"); whether there was one.
  bool cancel_agent_work();

  // --- Commands, typed lines, copy and paste
  [[nodiscard]] commands::CommandEnv command_env() const;
  void apply_command_effects(std::vector<commands::CommandEffect> effects);
  void apply_tool_setting(const commands::DrawSetting& setting);
  // Records a ready-made edit under `label`, the selection and page as they are.
  std::expected<void, model::HistoryError> apply_labelled_edit(model::tx::Tx tx,
                                                               std::string_view label);
  // The command's label, or the sentence that refuses it. `agent` names the
  // agent that asked; none for a person.
  std::expected<std::string, std::string> run_command(std::string_view id,
                                                      std::optional<std::string_view> agent);
  std::expected<CommandRun, std::string> run_command_with(
      std::string_view id, std::optional<std::string_view> agent,
      std::optional<std::vector<model::NodeId>> selection,
      std::span<const commands::value::CommandArg> args);
  std::expected<std::size_t, std::string> run_command_line(
      std::string_view line, std::optional<std::string_view> owner = std::nullopt,
      std::optional<std::vector<model::NodeId>> selection = std::nullopt, bool stamp_now = false);
  std::expected<std::string, std::string> copy_selection();
  std::expected<std::string, std::string> paste(std::optional<std::uint32_t> step = std::nullopt);
  // The copied objects once more: 0 a plain paste (as `paste`), 1 in place,
  // 2 in front of the selection, 3 behind it.
  std::expected<std::string, std::string> paste_copied(std::uint32_t placement);

  // --- Files and autosave
  // The notes of the import, or the sentence that refuses the file.
  std::expected<std::vector<std::string>, std::string> open_path(const std::filesystem::path& path);
  // The reading and building half of opening `path`: touches no session, so
  // it may run on another thread; the sentence that refuses the file.
  [[nodiscard]] static std::expected<PreparedOpen, std::string> prepare_open(
      const std::filesystem::path& path);
  // `KeepFile::No` is for readers that never save what they opened.
  [[nodiscard]] static std::expected<PreparedOpen, std::string> prepare_open(
      const std::filesystem::path& path, mqli_map::load::KeepFile keep);
  // Puts a prepared document in place of the open one; the import's notes
  // (none for a .mqli file, whose notes go to the note list only).
  std::vector<std::string> finish_open(PreparedOpen prepared);
  [[nodiscard]] bool is_open_path(const std::filesystem::path& path) const;
  std::expected<std::vector<std::string>, std::string> place_file(
      const std::filesystem::path& path);
  std::expected<void, std::string> open_file(const std::filesystem::path& path);
  [[nodiscard]] SaveSnapshot save_snapshot() const;
  // The page size a new document is saved with and new frames take.
  void set_page_size(double width, double height);
  SaveOutcome save(std::optional<std::filesystem::path> target, SaveMode mode);
  void queue_autosave();
  void forget_autosave();
  // The recovery copies under the autosave folder: at most 14 days old,
  // within 2 GiB.
  [[nodiscard]] std::vector<RecoveryEntry> recovery_entries() const;
  // The folder that holds `recover`.
  [[nodiscard]] const std::filesystem::path& autosave_folder() const {
    return autosave_config_.folder;
  }
  // The autosave worker's last count of the copies that scan would list;
  // 0 without autosave. Reads no folder.
  [[nodiscard]] std::uint64_t recoverable_count() const;
  std::expected<void, std::string> restore_recovery(const RecoveryEntry& entry);
  // After a Save as of a read-only document: the window goes on with the
  // copy, editable when this build reads all of it, and a note says which.
  void reopen_saved_copy(const std::filesystem::path& copy);
  void replace_document(mqli_map::LoadedDocument loaded, std::optional<std::filesystem::path> path,
                        std::optional<FileStamp> stamp, bool read_only, bool mark_unsaved);
  // Whether the window may close: Discard forgets the recovery copy, Save
  // saves to the document's file and keeps the window open when it cannot.
  bool apply_close_answer(CloseAnswer answer);
  // The launcher's new reports, in order: the run's output lines, its tool
  // calls and its end update the co-op state, the status line and an open
  // proposal; then kinds 9, 3.
  void apply_launcher_events(std::span<const RunReport> reports);

  // --- Text (text_ops.cpp) and motion (motion_ops.cpp): new text and the
  // end of its edit, outlines and point/area conversions, the Type menu's
  // steps and kerning while typing (byte offsets are snapped to whole
  // characters before use); keyframe edits, key and motion-path drags with a
  // live preview, and the timeline's property edits. Each change is one
  // undo step; refusals are the sentence the window shows.
  using KeyRef = std::pair<model::NodeId, double>;  // (object, key time in ms)
  std::expected<model::NodeId, std::string> new_text(std::string_view text, double x, double y);
  // Ends the edit of `node`; an emptied text goes away again (its "text.new"
  // step undone and forgotten when it is the newest, else one "Delete" step).
  void end_text_edit(model::NodeId node);
  [[nodiscard]] std::optional<model::NodeId> editing_text() const { return editing_text_; }
  TextAnswer create_outlines();
  TextAnswer convert_text_type(bool to_area);
  std::expected<void, std::string> step_type(std::string_view command_id);
  // Whether an edit was recorded; false for an id that is not a tracking
  // step, so the caller can fall back.
  bool kern_at_caret(model::NodeId node, std::string_view command_id, std::uint64_t caret,
                     std::uint64_t anchor);
  // One Type-menu step on the bytes [start, end) of one text as the canvas's
  // editor sees them: tracking steps kern at a collapsed caret, the others
  // change the range (the whole text when it is collapsed). Whether a step
  // was recorded; false for an id that is not a Type-menu step.
  bool adjust_text(model::NodeId node, std::string_view command_id, std::uint64_t start,
                   std::uint64_t end);
  [[nodiscard]] TextModes selected_text_modes() const;
  std::expected<void, std::string> delete_keyframes();
  // Whether none of the selected objects was animated before.
  std::expected<bool, std::string> add_keyframes();
  std::expected<void, std::string> set_easing(const model::motion::Easing& easing);
  std::expected<void, std::string> key_value(model::NodeId node, std::uint8_t property,
                                             const model::motion::KeyValue& value);
  // `keys` at their times when the drag began; `shift` in ms from there.
  std::expected<void, std::string> drag_keyframes(std::span<const KeyRef> keys, double shift);
  std::expected<void, std::string> finish_keyframe_drag(std::vector<KeyRef> keys);
  // (x, y) on the page.
  std::expected<void, std::string> drag_path_point(model::NodeId node, std::size_t point, double x,
                                                   double y);
  std::expected<void, std::string> finish_path_point_drag();
  // Whether the key was handled.
  bool set_motion_switch(std::string_view key, bool on);
  bool set_motion_number(std::string_view key, bool commit, double value);
  bool set_timeline_number(std::string_view key, bool commit, double value);

 private:
  [[nodiscard]] commands::CommandContext motion_context() const;
  std::expected<void, std::string> commit_motion(model::tx::Tx tx, std::string_view op);
  std::expected<void, std::string> key_values(
      model::NodeId node,
      std::span<const std::pair<model::motion::MotionProperty, model::motion::KeyValue>> entries);
  std::expected<void, std::string> preview_motion(model::tx::Tx tx, std::string_view op);
  std::expected<void, std::string> finish_motion_drag(std::optional<std::vector<KeyRef>> keys);

 public:
  // --- Reads
  [[nodiscard]] const model::Document& committed() const { return history_.base(); }
  [[nodiscard]] const model::Document& shown() const;
  [[nodiscard]] const model::history::EditHistory& history() const { return history_; }
  [[nodiscard]] const mqli_map::LoadedRecord& loaded_record() const { return *document_state_; }
  [[nodiscard]] const Proposal* proposal() const { return proposal_ ? &*proposal_ : nullptr; }
  [[nodiscard]] const std::vector<model::NodeId>& selection() const { return selection_; }
  [[nodiscard]] model::PageId current_page() const { return current_page_; }
  [[nodiscard]] const std::optional<std::filesystem::path>& path() const { return path_; }
  // What the window and the file choosers call the document: the file's
  // stem, else the document's own name.
  [[nodiscard]] std::string title() const;
  [[nodiscard]] const std::optional<FileStamp>& stamp() const { return stamp_; }
  [[nodiscard]] bool read_only() const { return read_only_; }
  [[nodiscard]] const std::string& key() const { return key_; }
  [[nodiscard]] std::uint64_t revision() const { return revision_; }
  [[nodiscard]] std::uint64_t saved_revision() const { return saved_revision_; }
  [[nodiscard]] bool unsaved() const { return revision_ != saved_revision_; }
  [[nodiscard]] std::uint8_t layers_modes() const { return layers_modes_; }
  void set_layers_modes(std::uint8_t modes) { layers_modes_ = modes; }
  [[nodiscard]] const std::vector<Note>& notes() const { return notes_; }
  [[nodiscard]] std::uint64_t notes_counter() const { return notes_counter_; }
  [[nodiscard]] std::uint32_t paste_count() const { return paste_count_; }
  [[nodiscard]] const autosave::AutosaveHandle* autosave() const { return autosave_.get(); }
  // The command table named commands are looked up in; the program's own
  // when none is given.
  void use_registry(const commands::registry::Registry* table) { registry_ = table; }
  [[nodiscard]] const commands::registry::Registry& command_table() const;
  // The view toggles and frame steps commands asked of the window, in order.
  [[nodiscard]] std::vector<commands::CommandEffect> take_window_requests() {
    return std::exchange(window_requests_, {});
  }

  // --- Settings and the slots other parts of the program fill: read here,
  // changed only through the operations below.
  [[nodiscard]] bool coop_on() const { return coop_on_; }
  [[nodiscard]] bool coop_proposals() const { return coop_proposals_; }
  [[nodiscard]] commands::AppMode mode() const { return mode_; }
  [[nodiscard]] double keyboard_increment() const { return keyboard_increment_; }
  [[nodiscard]] std::uint64_t latest_failure_note() const { return latest_failure_note_; }
  [[nodiscard]] const std::map<std::string, commands::keys::KeyChord, std::less<>>& shortcuts()
      const {
    return shortcuts_;
  }
  [[nodiscard]] const std::filesystem::path& settings_folder() const { return settings_folder_; }
  [[nodiscard]] const std::string& tool() const { return tool_; }
  [[nodiscard]] const commands::TimelinePlayer& player() const { return player_; }
  [[nodiscard]] const commands::engine::LineEngine& typed_line() const { return typed_line_; }
  [[nodiscard]] std::uint8_t prompt_target() const { return prompt_target_; }
  [[nodiscard]] const commands::DrawSettings& draw() const { return draw_; }
  [[nodiscard]] const CoopState& coop() const { return coop_; }
  [[nodiscard]] const model::paint::Paint& text_fill() const { return text_fill_; }
  [[nodiscard]] const model::paint::Paint& shape_fill() const { return shape_fill_; }
  [[nodiscard]] const model::paint::Stroke& shape_stroke() const { return shape_stroke_; }
  [[nodiscard]] const std::optional<model::NodeId>& active_layer() const { return active_layer_; }
  [[nodiscard]] bool has_agent_hook() const { return static_cast<bool>(agent_hook_); }
  [[nodiscard]] const AgentHook& agent_hook() const { return agent_hook_; }

  // Co-op with an agent switched on or off; kinds 3, 10, 9 when it changed.
  void set_coop(bool on);
  // Whether agent edits go into a proposal for review.
  void set_coop_proposals(bool on);
  // The working mode: the selection and the key selection are left behind,
  // playback stops; kinds 0, 1, 11 when it changed.
  void set_mode(commands::AppMode mode);
  // The nudge step; a step that is not a positive finite number is ignored.
  void set_keyboard_increment(double step);
  void set_undo_limit(std::size_t steps);
  void set_shortcuts(std::map<std::string, commands::keys::KeyChord, std::less<>> remaps);
  void set_settings_folder(std::filesystem::path folder);
  // The tool by its id; kind 6.
  void set_tool(std::string id);
  // Moves the playhead (ms); kinds 11, 2.
  void set_playhead(double ms);
  // Runs one playback request against this page's timeline; kind 11.
  void apply_playback(const commands::Playback& request);
  // Plays from `from_ms` once and stops at `to_ms`; kind 11.
  void play_stretch(double from_ms, double to_ms);
  // A note that reports a failed action: the newest failure.
  void add_failure_note(std::string_view label, std::string_view text, std::string_view detail);
  // Where the next submitted text of the command bar goes.
  void set_prompt_target(std::uint8_t target) { prompt_target_ = target; }
  [[nodiscard]] std::uint8_t take_prompt_target(std::uint8_t none) {
    return std::exchange(prompt_target_, none);
  }
  // The font check every edit runs, run at once on the document as it is.
  void install_font_check(FontCheck check);
  void set_agent_hook(AgentHook hook) { agent_hook_ = std::move(hook); }
  // Quits the application as its window's close does: none, or the sentence
  // that refuses it. Unset where no window can quit.
  void set_quit_hook(std::function<std::optional<std::string>()> hook) {
    quit_hook_ = std::move(hook);
  }
  [[nodiscard]] const std::function<std::optional<std::string>()>& quit_hook() const {
    return quit_hook_;
  }

  // --- The command bar's typed line: previewed on the committed document
  // and committed as one step through the session's road.
  void preview_typed_line(std::string_view text);
  // Whether the line shown is `text` previewed on the document as it still is.
  [[nodiscard]] bool typed_line_current(std::string_view text) const;
  // Commits `text` (previewed again unless current): the step with its
  // instance follow-ups, the selection and the effects it asked for.
  [[nodiscard]] commands::engine::CommitResult commit_typed_line(std::string_view text);
  void cancel_typed_line();

  // --- Live previews outside the typed line: opened or replaced on the
  // session's selection and page, kinds 7, 2, 11 when shown.
  std::expected<void, model::HistoryError> preview_edit(model::tx::Tx tx, std::string_view op);
  // Whether an open preview was closed.
  bool cancel_preview();
  // Folds `tx`, with its follow-ups, into the newest step; false when the
  // history refuses.
  bool amend_last_edit(model::tx::Tx tx);

  // --- The co-op state the agent's calls move.
  // What the agent says it is doing; the status line follows while it works.
  void set_agent_activity(std::string label);
  void set_agent_progress(std::optional<AgentProgress> progress);
  // Where the agent points; kind 10.
  void point_agent_at(std::optional<base::Uuid> object, std::optional<geom::Point> point);
  // The person's message to the agent as a tray card and the status line.
  void add_sent_message(std::string_view text);
  // Forgets the agent's run: its progress, edits, pointer and activity.
  void clear_agent_run(std::string status_line);

 private:
  // What every recorded document change does next: the revision, the font
  // check, the keyframe selection pruned to keys that still exist, kinds
  // 7, 2, 11 and the autosave.
  void after_edit();
  void check_fonts();
  void end_text_edit();
  [[nodiscard]] std::string agent_status() const;
  void reset_proposal_coop();
  [[nodiscard]] bool agent_hears() const { return (coop_on_ || proposal_) && !page_window_view_; }
  void queue_page_event();
  void prune_key_selection();
  void after_document_step();
  [[nodiscard]] bool browser_view_flag() const;
  // The current page's timeline in the shown document; measured again only
  // when the document or page changed since the last call.
  [[nodiscard]] double timeline_length_now();

  model::history::EditHistory history_;
  std::shared_ptr<const mqli_map::LoadedRecord> document_state_;
  model::PageId current_page_;
  std::optional<std::filesystem::path> path_;
  std::optional<FileStamp> stamp_;
  bool read_only_ = false;
  std::string key_;
  std::uint64_t revision_ = 0;
  std::uint64_t saved_revision_ = 0;
  std::uint8_t layers_modes_ = 15;
  std::vector<model::NodeId> selection_;
  std::unordered_map<model::PageId, std::vector<model::NodeId>> page_selections_;
  std::optional<model::NodeId> editing_text_;
  bool page_window_view_ = false;
  std::optional<Proposal> proposal_;
  std::vector<ChangeKind> changes_;
  std::vector<Event> events_;
  std::vector<Note> notes_;
  std::uint64_t notes_counter_ = 0;
  AutosaveConfig autosave_config_;
  std::unique_ptr<autosave::AutosaveHandle> autosave_;
  std::optional<commands::select_ops::ClipboardContent> clipboard_;
  std::uint32_t paste_count_ = 0;
  std::vector<commands::CommandEffect> window_requests_;
  const commands::registry::Registry* registry_ = nullptr;
  struct MeasuredTimeline {
    model::Document document;
    model::PageId page;
    double length = 0.0;
  };
  std::optional<MeasuredTimeline> timeline_;

  bool coop_on_ = false;
  bool coop_proposals_ = true;
  commands::AppMode mode_ = commands::AppMode::Design;
  double keyboard_increment_ = 1.0;
  std::uint64_t latest_failure_note_ = 0;
  std::map<std::string, commands::keys::KeyChord, std::less<>> shortcuts_;
  std::filesystem::path settings_folder_ = base::app_dir(base::AppDirKind::Config);
  std::string tool_ = "select";
  commands::TimelinePlayer player_;
  // The command bar's line as last previewed, with the revision its
  // outcome was computed on.
  commands::engine::LineEngine typed_line_;
  std::uint64_t typed_line_revision_ = 0;
  std::uint8_t prompt_target_ = 255;
  commands::DrawSettings draw_;
  CoopState coop_;
  // The fill new texts take while it is visible; black otherwise.
  model::paint::Paint text_fill_ = model::paint::Paint::solid({0.0f, 0.0f, 0.0f, 1.0f});
  // The style drawn rectangles and ellipses take; lines take the stroke
  // only, and no shape takes a stroke of width 0.
  model::paint::Paint shape_fill_ = model::paint::Paint::solid({0.85f, 0.85f, 0.85f, 1.0f});
  model::paint::Stroke shape_stroke_;
  std::optional<model::NodeId> active_layer_;
  FontCheck font_check_;
  AgentHook agent_hook_;
  std::function<std::optional<std::string>()> quit_hook_;

  friend struct SessionTestAccess;
};

}  // namespace app::session
