// The window facade without a display: the action runner's roads and
// notes, the facade's own actions and the settings hook, and the window's
// key handling.

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "app/session/session_testing.hpp"
#include "app/log/log.hpp"
#include "app/shared/facade_ops.hpp"
#include "app/window/app_state.hpp"
#include "app/window/keys.hpp"
#include "base/uuid.hpp"
#include "commands/registry.hpp"
#include "commands/shortcuts.hpp"
#include "model/draw/layers.hpp"
#include "model/motion/track.hpp"
#include "model/tx/tx_testing.hpp"
#include "suite/settings/store.hpp"

namespace app::window {
namespace {

using model::NodeId;
using model::Parent;
using model::tx::Tx;
using model::tx::TxOp;
using shared::Session;
using shared::SharedHandle;

session::AutosaveConfig no_autosave() {
  session::AutosaveConfig c;
  c.enabled = false;
  return c;
}

KeyEvent key(std::string name, std::uint32_t keyval, bool shift = false, bool ctrl = false,
             bool alt = false) {
  return KeyEvent{std::move(name), keyval, ctrl, alt, shift, false};
}

// A window's facade over a blank document holding rectangles A and B.
class Facade : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("mql-facade-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    handle->edit([&](Session& s) { s.set_settings_folder(folder); });
    a = add("A");
    b = add("B");
    state = AppState::create(handle, folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  NodeId add(std::string_view name) {
    return handle->edit([&](Session& s) {
      Tx tx = Tx::make("draw.shape")
                  .append_child(s.committed(), Parent::page(s.current_page()),
                                model::testing::fresh(model::NodeKind::Tag::Rect, name));
      const NodeId id = tx.ops[0].get<TxOp::Insert>()->entries[0].id;
      EXPECT_TRUE(s.commit(std::move(tx), "draw.shape"));
      return id;
    });
  }
  void select(std::vector<NodeId> ids) {
    handle->edit([&](Session& s) { s.select_nodes(std::move(ids)); });
  }
  std::size_t objects() {
    return handle->read([](const Session& s) { return s.shown().nodes_iter().size(); });
  }
  bool exists(NodeId id) {
    return handle->read([&](const Session& s) { return s.shown().node(id) != nullptr; });
  }
  session::Note newest_note() {
    return handle->read([](const Session& s) { return s.notes().front(); });
  }
  std::size_t note_count() {
    return handle->read([](const Session& s) { return s.notes().size(); });
  }
  geom::Affine transform(NodeId id) {
    return handle->read([&](const Session& s) { return s.shown().node(id)->node->transform; });
  }
  // Sets the document's lock flag straight in the history, as an agent's
  // or another window's step would.
  void lock_directly(bool locked) {
    handle->edit([&](Session& s) {
      ASSERT_TRUE(app::session::SessionTestAccess::history(s).apply_at(
          Tx::make("lock").with(TxOp::SetDocumentInfo{s.committed().name, locked}), {}));
    });
  }

  std::filesystem::path folder;
  std::shared_ptr<SharedHandle> handle =
      SharedHandle::make(session::Session::new_document(no_autosave()));
  NodeId a, b;
  std::shared_ptr<AppState> state;
};

// --- The facade's own actions

TEST_F(Facade, CopyAndCutAnswerAndCutIsOneUndoStep) {
  EXPECT_EQ(state->run_action("edit.copy"), (ActionOutcome{"Nothing is selected", 0}));
  EXPECT_EQ(state->run_action("edit.paste"), (ActionOutcome{"Nothing to paste", 0}))
      << "nothing was copied";

  select({a, b});
  const std::size_t before = objects();
  EXPECT_EQ(state->run_action("edit.cut"), (ActionOutcome{"Cut", 1}));
  EXPECT_FALSE(exists(a));
  EXPECT_FALSE(exists(b));
  EXPECT_EQ(state->run_action("edit.undo").success, 1);
  EXPECT_TRUE(exists(a));
  EXPECT_TRUE(exists(b));
  // What was cut stays copied: a paste brings two more.
  const ActionOutcome pasted = state->run_action("edit.paste");
  EXPECT_EQ(pasted.success, 1) << pasted.text;
  EXPECT_EQ(objects(), before + 2) << pasted.text;
}

TEST_F(Facade, CutOnALockedDocumentCopiesButDeletesNothing) {
  lock_directly(true);
  select({a});
  const std::size_t before = objects();
  const ActionOutcome cut = state->run_action("edit.cut");
  EXPECT_EQ(cut, (ActionOutcome{model::message(model::HistoryError::Locked{}), 0}));
  EXPECT_TRUE(exists(a));
  lock_directly(false);
  EXPECT_EQ(state->run_action("edit.paste_in_place").success, 1) << "the copy was kept";
  EXPECT_EQ(objects(), before + 1);
}

TEST_F(Facade, UndoAndRedoNameTheStep) {
  handle->edit([&](Session& s) {
    model::Node node = *s.committed().node(a)->node;
    node.transform = geom::Affine::translate(5, 0);
    EXPECT_TRUE(s.commit(Tx::make("Move").with(TxOp::SetNode{
                             std::make_shared<const model::Node>(node), a}),
                         "object.move"));
  });
  EXPECT_EQ(state->run_action("edit.undo"), (ActionOutcome{"Undid Move", 1}));
  EXPECT_EQ(state->run_action("edit.redo"), (ActionOutcome{"Redid Move", 1}));
  EXPECT_EQ(state->run_action("edit.redo"),
            (ActionOutcome{model::message(model::HistoryError::NothingToRedo{}), 0}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(state->run_action("edit.undo").success, 1);
  EXPECT_EQ(state->run_action("edit.undo"),
            (ActionOutcome{model::message(model::HistoryError::NothingToUndo{}), 0}));
}

TEST_F(Facade, PageStepsWrapAtBothEnds) {
  EXPECT_EQ(state->run_action("page.next"), (ActionOutcome{"Page 1", 1})) << "one page stays";
  handle->edit([](Session& s) {
    Tx tx = Tx::make("pages");
    tx.push(TxOp::InsertPage{model::Page::make("Second"), 1});
    tx.push(TxOp::InsertPage{model::Page::make("Third"), 2});
    ASSERT_TRUE(s.commit(std::move(tx), "page.new"));
  });
  EXPECT_EQ(state->run_action("page.previous"), (ActionOutcome{"Third", 1}));
  EXPECT_EQ(state->run_action("page.next"), (ActionOutcome{"Page 1", 1}));
  EXPECT_EQ(state->run_action("page.next"), (ActionOutcome{"Second", 1}));
  const auto page_name = handle->read(
      [](const Session& s) { return std::string(s.shown().page(s.current_page())->name.view()); });
  EXPECT_EQ(page_name, "Second");
}

TEST_F(Facade, NewAndDeletePageAreOneStepEach) {
  const auto pages = [&] {
    return handle->read([](const Session& s) { return s.shown().pages_iter().size(); });
  };
  EXPECT_EQ(state->run_action("page.delete"),
            (ActionOutcome{"A document keeps at least one page.", 0}));
  EXPECT_EQ(state->run_action("page.new"), (ActionOutcome{"Page 2", 1}));
  EXPECT_EQ(pages(), 2u);
  EXPECT_EQ(state->run_action("page.duplicate"), (ActionOutcome{"Page 2 copy", 1}));
  EXPECT_EQ(state->run_action("page.delete"), (ActionOutcome{"Deleted Page 2 copy", 1}));
  EXPECT_EQ(state->run_action("page.delete"), (ActionOutcome{"Deleted Page 2", 1}));
  EXPECT_EQ(pages(), 1u);
  EXPECT_EQ(state->run_action("edit.undo").success, 1);
  EXPECT_EQ(pages(), 2u);
  lock_directly(true);
  EXPECT_EQ(state->run_action("page.new"),
            (ActionOutcome{"The document is locked. Unlock it to change its pages.", 0}));
}

TEST_F(Facade, LockTwiceIsTwoSteps) {
  const std::size_t before = handle->read([](const Session& s) { return s.history().undo_count(); });
  EXPECT_EQ(state->run_action("file.lock_document"), (ActionOutcome{"Document locked", 1}));
  EXPECT_TRUE(state->is_document_locked());
  EXPECT_EQ(state->run_action("file.lock_document"), (ActionOutcome{"Document unlocked", 1}));
  EXPECT_FALSE(state->is_document_locked());
  const auto labels = handle->read([](const Session& s) {
    std::vector<std::string> out;
    for (const auto& step : s.history().entries()) out.emplace_back(step->label.view());
    return out;
  });
  ASSERT_EQ(labels.size(), before + 2);
  EXPECT_EQ(labels[before], "Lock Document");
  EXPECT_EQ(labels[before + 1], "Unlock Document");
}

// The settings hook, through a real settings store.
TEST_F(Facade, SettingsHookKeepsOnlyUsableNumbers) {
  namespace store = suite::settings::store;
  struct Case {
    store::SettingValue::Variant increment;
    std::int64_t limit;
    double kept_increment;
    std::size_t kept_limit;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {0.5, 0, 0.5, 1},
      {0.0, 5000, 0.5, 1000},
      {-1.0, 1, 0.5, 1},
      {nan, 1000, 0.5, 1000},
      {std::numeric_limits<double>::infinity(), 7, 0.5, 7},
      {std::numeric_limits<double>::denorm_min(), 7, std::numeric_limits<double>::denorm_min(), 7},
      {std::int64_t{3}, -4, 3.0, 1},
      {std::string("12"), 50, 3.0, 50},  // a text is no number: skipped
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(store::set_value(folder, "keyboardIncrement", store::SettingValue{c.increment}));
    ASSERT_TRUE(store::set_value(folder, "historyLimit", store::SettingValue{c.limit}));
    state->apply_settings(folder);
    const auto [increment, limit] = handle->read([](const Session& s) {
      return std::pair{s.keyboard_increment(), s.history().step_limit()};
    });
    EXPECT_EQ(increment, c.kept_increment) << c.limit;
    EXPECT_EQ(limit, c.kept_limit) << c.limit;
  }
}

TEST_F(Facade, LoweringTheHistoryLimitDropsTheOldestStepsAtOnce) {
  for (int i = 0; i < 5; ++i) add("more");
  shared::edit_set_history_limit(*handle, 2);
  EXPECT_EQ(handle->read([](const Session& s) { return s.history().undo_count(); }), 2u);
}

// One unusable saved shortcut: the others apply, one line on standard
// error, one ERROR line in the log. The log opens once per process, so
// this runs in a child.
bool applies_saved_shortcuts(AppState& state, SharedHandle& handle,
                             const std::filesystem::path& logs, const std::string& text) {
  log::init(logs);
  shared::edit_apply_saved_shortcuts(handle, text);
  std::ifstream in(logs / "app.log");
  const std::string log_text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t errors = 0;
  for (std::size_t at = log_text.find(" ERROR "); at != std::string::npos;
       at = log_text.find(" ERROR ", at + 1)) {
    ++errors;
  }
  const auto table = handle.read([](const Session& s) { return s.shortcuts(); });
  (void)state;
  return errors == 1 && log_text.find("saved shortcuts ignored: ") != std::string::npos &&
         table.contains("edit.redo") && !table.contains("edit.undo");
}

TEST_F(Facade, OneUnusableSavedShortcutIsReportedOnceAndTheRestApplied) {
  using commands::keys::KeyChord;
  commands::shortcuts::ShortcutRemaps remaps;
  remaps.emplace("edit.undo", *KeyChord::parse("Ctrl+Shift+A"));  // Deselect has it
  remaps.emplace("edit.redo", *KeyChord::parse("Ctrl+Alt+9"));
  const std::string text = commands::shortcuts::remaps_to_json(remaps);
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string tmpl = (std::filesystem::temp_directory_path() / "mql-facade-log-XXXXXX").string();
  const std::filesystem::path logs = ::mkdtemp(tmpl.data());
  EXPECT_EXIT(std::_Exit(applies_saved_shortcuts(*state, *handle, logs, text) ? 0 : 1),
              ::testing::ExitedWithCode(0),
              "^marqueline-beta: saved shortcuts ignored: Ctrl\\+Shift\\+A is assigned to both "
              "[^\n]*\n$");
  std::filesystem::remove_all(logs);
  GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(Facade, AFailedActionWithATextMovesTheLatestFailureMark) {
  const auto mark = [&] {
    return handle->read([](const Session& s) {
      return std::pair{s.latest_failure_note(), s.notes_counter()};
    });
  };
  state->set_action_interceptor([](std::string_view id) -> std::optional<ActionOutcome> {
    if (id == "edit.undo") return ActionOutcome{"", 0};
    return std::nullopt;
  });
  state->run_action("edit.undo");
  EXPECT_EQ(mark().first, 0u) << "a failure without a text";
  state->run_action("edit.copy");  // nothing selected
  const auto [latest, counter] = mark();
  EXPECT_EQ(latest, counter);
  EXPECT_EQ(state->status_note()->first, "Copy: Nothing is selected")
      << "the latest failure shows although the note has a detail";
  state->run_action("page.next");
  EXPECT_EQ(mark().first, latest) << "a success leaves it";
  EXPECT_FALSE(state->status_note()) << "a newer note with a detail waits";
}

// --- The runner's roads, in their order

TEST_F(Facade, RunnerTakesTheFirstRoadThatApplies) {
  handle->edit([&](Session& s) {
    for (NodeId id : {a, b}) {
      model::Node node = *s.committed().node(id)->node;
      node.visible = false;
      ASSERT_TRUE(s.commit(Tx::make("Hide").with(TxOp::SetNode{
                               std::make_shared<const model::Node>(node), id}),
                           "object.hide"));
    }
  });
  const auto visible = [&](NodeId id) {
    return handle->read([&](const Session& s) { return s.shown().node(id)->node->visible; });
  };
  struct Case {
    std::string id;
    std::vector<NodeId> selection;
    ActionOutcome outcome;
    std::optional<std::string> note;  // the note's label; none: no note written
  };
  const std::vector<Case> cases = {
      {"object.hide", {}, {"Hide Selection needs a selection", 0}, "Hide Selection"},
      {"object.hide", {a, b}, {"Show", 1}, "Show"},  // all hidden: shown again
      {"app.mode:motion", {}, {"Switch to motion", 1}, std::nullopt},
      {"app.mode:Motion", {}, {"There is no mode Motion.", 0}, std::nullopt},
      {"app.mode:", {}, {"There is no mode .", 0}, std::nullopt},
      {"app.mode:design", {}, {"Switch to design", 1}, std::nullopt},
      {"tool.rectangle", {}, {"Tool changed", 1}, std::nullopt},
      {"project.all", {}, {"The project manager is not available here.", 0}, "All projects"},
      {"trace.make", {}, {"Image Trace is not in this build yet.", 0}, "Image Trace"},
      {"edit.paste", {}, {"Nothing to paste", 0}, "Paste"},
      {"motion.delete_keyframe", {}, {}, "Delete Keyframe"},
      {"page.list", {}, {"", 1}, "Pages"},
  };
  for (const Case& c : cases) {
    select(c.selection);
    const std::size_t notes = note_count();
    const ActionOutcome outcome = state->run_action(c.id);
    if (c.id == "motion.delete_keyframe") {
      // No keyframes selected: the id went on to its registered command.
      EXPECT_NE(outcome.text, "Keyframe deleted");
    } else {
      EXPECT_EQ(outcome, c.outcome) << c.id;
    }
    if (c.note) {
      ASSERT_EQ(note_count(), notes + 1) << c.id;
      EXPECT_EQ(newest_note().label, *c.note) << c.id;
      EXPECT_EQ(newest_note().text, outcome.text) << c.id;
      EXPECT_EQ(newest_note().detail, "You \u00b7 clicked") << c.id;
    } else {
      EXPECT_EQ(note_count(), notes) << c.id;
    }
  }
  EXPECT_TRUE(visible(a));
  EXPECT_TRUE(visible(b));
  EXPECT_EQ(handle->read([](const Session& s) { return s.tool(); }), "rectangle");
}

TEST_F(Facade, TheInterceptorIsAskedFirstAndItsAnswerNoted) {
  std::vector<std::string> asked;
  state->set_action_interceptor([&](std::string_view id) -> std::optional<ActionOutcome> {
    asked.emplace_back(id);
    if (id == "edit.undo") return ActionOutcome{"Held", 1};
    return std::nullopt;
  });
  const std::size_t steps = handle->read([](const Session& s) { return s.history().undo_count(); });
  EXPECT_EQ(state->run_action("edit.undo"), (ActionOutcome{"Held", 1}));
  EXPECT_EQ(handle->read([](const Session& s) { return s.history().undo_count(); }), steps);
  EXPECT_EQ(newest_note().label, "Undo");
  EXPECT_EQ(newest_note().text, "Held");
  EXPECT_EQ(state->run_action("tool.pen"), (ActionOutcome{"Tool changed", 1}));
  EXPECT_EQ(asked, (std::vector<std::string>{"edit.undo", "tool.pen"}));
}

TEST_F(Facade, WindowActionsRegisteredByIdTakeTheirIds) {
  int opened = 0;
  state->set_window_action("file.open", [&] {
    ++opened;
    return ActionOutcome{"Open", 1};
  });
  EXPECT_EQ(state->run_action("file.open"), (ActionOutcome{"Open", 1}));
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(state->run_action("file.save_as"), (ActionOutcome{"Save As is not in this build yet.", 0}))
      << "an unregistered dialog waits";
  // A document without a file asks Save As.
  state->set_window_action("file.save_as", [] { return ActionOutcome{"Save As shown", 1}; });
  EXPECT_EQ(state->run_action("file.save"), (ActionOutcome{"Save As shown", 1}));
  state->set_window_action("file.open", {});
  EXPECT_EQ(state->run_action("file.open").success, 0) << "removed again";
  EXPECT_EQ(opened, 1);
}

// --- Keys

TEST_F(Facade, KeysNoteThatTheyWerePressed) {
  select({a});
  EXPECT_TRUE(state->key_pressed(key("c", GDK_KEY_c, false, true)));  // Ctrl+C
  EXPECT_EQ(newest_note().label, "Copy");
  EXPECT_EQ(newest_note().detail, "You \u00b7 pressed");
  EXPECT_FALSE(state->from_key) << "the flag is down again";
  state->run_action("edit.copy");
  EXPECT_EQ(newest_note().detail, "You \u00b7 clicked");
}

TEST_F(Facade, ArrowsNudgeAndShiftNudgesTenSteps) {
  select({a});
  const double x0 = transform(a).e;
  EXPECT_TRUE(state->key_pressed(key("Right", GDK_KEY_Right)));
  EXPECT_EQ(transform(a).e, x0 + 1);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(state->key_pressed(key("Right", GDK_KEY_Right, true)));
  EXPECT_EQ(transform(a).e, x0 + 31);
  EXPECT_TRUE(state->key_pressed(key("z", GDK_KEY_z, false, true)));
  EXPECT_EQ(transform(a).e, x0 + 21) << "one undo takes back one nudge";
  select({});
  EXPECT_FALSE(state->key_pressed(key("Right", GDK_KEY_Right))) << "nothing to nudge";
}

TEST_F(Facade, DeleteKeysAndKeyframes) {
  enum class Gone : std::uint8_t { Keys, Object, Nothing };
  struct Case {
    KeyEvent key;
    commands::AppMode mode;
    Gone gone;
  };
  const std::vector<Case> cases = {
      {key("Delete", GDK_KEY_Delete), commands::AppMode::Motion, Gone::Keys},
      {key("Delete", GDK_KEY_Delete, true), commands::AppMode::Motion, Gone::Keys},  // Shift
      {key("BackSpace", GDK_KEY_BackSpace, false, false, true), commands::AppMode::Motion,
       Gone::Keys},
      {key("BackSpace", GDK_KEY_BackSpace, false, true), commands::AppMode::Motion, Gone::Nothing},
      // Design: keyframes stay, the key goes on to the bound Delete.
      {key("BackSpace", GDK_KEY_BackSpace), commands::AppMode::Design, Gone::Object},
  };
  const auto keys_of_a = [&] {
    return handle->read([&](const Session& s) {
      const model::NodeEntry* entry = s.shown().node(a);
      if (entry == nullptr || !entry->node->motion) return std::size_t{0};
      return model::motion::Motion::key_count(*entry->node->motion);
    });
  };
  for (const Case& c : cases) {
    a = add("A");
    state->set_mode(c.mode);
    select({a});
    handle->edit([&](Session& s) {
      auto added = s.add_keyframes();
      ASSERT_TRUE(added) << added.error();
    });
    const std::size_t before = keys_of_a();
    ASSERT_GT(before, 0u);
    state->key_pressed(c.key);
    EXPECT_EQ(exists(a), c.gone != Gone::Object) << c.key.name;
    if (c.gone == Gone::Nothing) {
      EXPECT_EQ(keys_of_a(), before) << c.key.name;
    }
    if (c.gone == Gone::Keys) {
      EXPECT_LT(keys_of_a(), before) << c.key.name;
    }
  }
}

// Two commands on one key: the first refuses, the second runs.
commands::HandlerResult refuses(const commands::CommandContext&,
                                std::span<const commands::value::CommandArg>) {
  return std::unexpected(commands::CommandError::message("not now"));
}
commands::HandlerResult renames(const commands::CommandContext& ctx,
                                std::span<const commands::value::CommandArg>) {
  model::tx::Tx tx = commands::begin_edit(ctx, "Mark");
  for (NodeId id : ctx.selection) {
    model::Node node = *ctx.document.node(id)->node;
    node.name = model::SharedText("marked");
    tx.push(TxOp::SetNode{std::make_shared<const model::Node>(node), id});
  }
  return commands::CommandOutcome{commands::CommandOutcome::Edit{std::move(tx), std::nullopt}};
}
constexpr std::string_view kCtrlK[] = {"Ctrl+K"};
constexpr std::string_view kEsc[] = {"Esc"};

const commands::registry::Registry& two_on_one_key() {
  static const commands::registry::Registry table = *commands::registry::Registry::build({
      {.id = "test.refuse", .label = "Refuse", .shortcuts = kCtrlK, .group = "Test",
       .handler = refuses, .modes = 31},
      {.id = "test.mark", .label = "Mark", .shortcuts = kCtrlK, .group = "Test",
       .handler = renames, .modes = 31},
      {.id = "test.escape", .label = "Escape Mark", .shortcuts = kEsc, .group = "Test",
       .handler = renames, .modes = 31},
  });
  return table;
}

TEST_F(Facade, AKeyBoundToTwoCommandsRunsTheSecondWhenTheFirstRefuses) {
  handle->edit([](Session& s) { s.use_registry(&two_on_one_key()); });
  select({a});
  EXPECT_TRUE(state->key_pressed(key("k", GDK_KEY_k, false, true)));
  EXPECT_EQ(handle->read([&](const Session& s) {
    return std::string(s.shown().node(a)->node->name.view());
  }),
            "marked");
  const auto notes = state->notes();
  ASSERT_GE(notes.size(), 2u);
  EXPECT_EQ(notes[0].label, "Mark");
  EXPECT_EQ(notes[1].label, "Refuse");
  EXPECT_EQ(notes[1].text, "not now");
  EXPECT_TRUE(state->shortcut_action(key("Escape", GDK_KEY_Escape)));
  EXPECT_FALSE(state->shortcut_action(key("q", GDK_KEY_q, false, true))) << "nothing bound";
}

TEST_F(Facade, ProposalKeys) {
  handle->edit([](Session& s) { s.use_registry(&two_on_one_key()); });
  const auto open_proposal = [&](bool finished) {
    handle->edit([&](Session& s) {
      ASSERT_TRUE(s.begin_proposal("Tidy"));
      if (finished) {
        ASSERT_TRUE(s.finish_proposal(std::nullopt, std::nullopt));
      }
    });
  };
  const auto has_proposal = [&] {
    return handle->read([](const Session& s) { return s.proposal() != nullptr; });
  };
  const auto name_of_a = [&] {
    return handle->read(
        [&](const Session& s) { return std::string(s.committed().node(a)->node->name.view()); });
  };
  select({a});

  // Escape while the agent still works goes on to the bound commands.
  open_proposal(false);
  EXPECT_TRUE(state->key_pressed(key("Escape", GDK_KEY_Escape)));
  EXPECT_EQ(name_of_a(), "marked");
  handle->edit([](Session& s) { s.end_proposal("edit"); });

  // Escape denies a finished proposal.
  add("C");
  open_proposal(true);
  EXPECT_TRUE(state->key_pressed(key("Escape", GDK_KEY_Escape)));
  EXPECT_FALSE(has_proposal());

  // Return accepts.
  open_proposal(true);
  EXPECT_TRUE(state->key_pressed(key("Return", GDK_KEY_Return)));
  EXPECT_FALSE(has_proposal());

  // A refusal becomes the note "Accept"; the key is handled all the same.
  open_proposal(true);
  lock_directly(true);
  EXPECT_TRUE(state->key_pressed(key("KP_Enter", GDK_KEY_KP_Enter)));
  EXPECT_TRUE(has_proposal());
  EXPECT_EQ(newest_note().label, "Accept");
  EXPECT_EQ(newest_note().text, model::message(model::HistoryError::Locked{}));

  // With no proposal, Escape reaches the bound commands.
  lock_directly(false);
  EXPECT_TRUE(state->deny_proposal());
  handle->edit([&](Session& s) {
    model::Node node = *s.committed().node(a)->node;
    node.name = model::SharedText("A");
    ASSERT_TRUE(s.commit(Tx::make("Rename").with(TxOp::SetNode{
                             std::make_shared<const model::Node>(node), a}),
                         "object.rename"));
  });
  select({a});
  EXPECT_TRUE(state->key_pressed(key("Escape", GDK_KEY_Escape)));
  EXPECT_EQ(name_of_a(), "marked");
}

TEST_F(Facade, CancellingTheAgentsWorkEndsItsProposalAndNotifies) {
  int notified = 0;
  state->set_notify_callback([&] { ++notified; });
  EXPECT_FALSE(state->cancel_agent_work());
  EXPECT_EQ(notified, 0);
  handle->edit([](Session& s) { ASSERT_TRUE(s.begin_proposal("Tidy")); });
  EXPECT_TRUE(state->cancel_agent_work());
  EXPECT_EQ(notified, 1);
  const auto [open, status] = handle->read([](const Session& s) {
    return std::pair{s.proposal() != nullptr, s.coop().status_line};
  });
  EXPECT_FALSE(open);
  EXPECT_EQ(status, "You cancelled Claude's work");
}

TEST(ShortcutFromKey, NamesAndCharacters) {
  using commands::keys::KeyChord;
  struct Case {
    KeyEvent key;
    std::optional<std::string> chord;
  };
  const std::vector<Case> cases = {
      {key("Return", GDK_KEY_Return), "Enter"},
      {key("KP_Enter", GDK_KEY_KP_Enter, false, true), "Ctrl+Enter"},
      {key("Delete", GDK_KEY_Delete, true), "Shift+Backspace"},
      {key("a", GDK_KEY_a, false, true), "Ctrl+A"},
      {key("P", GDK_KEY_P, true), "Shift+P"},
      {key("question", GDK_KEY_question, true), "Shift+/"},
      {key("Page_Down", GDK_KEY_Page_Down), "PageDown"},
      {key("F5", GDK_KEY_F5, false, false, true), "Alt+F5"},
      {key("Shift_L", GDK_KEY_Shift_L, true), std::nullopt},
      {KeyEvent{"z", GDK_KEY_z, false, false, false, true}, "Meta+Z"},
  };
  for (const Case& c : cases) {
    const std::optional<KeyChord> chord = shortcut_from_key(c.key);
    EXPECT_EQ(chord ? std::optional(chord->fmt()) : std::nullopt, c.chord) << c.key.name;
  }
}

}  // namespace
}  // namespace app::window

namespace app::window {
namespace {

TEST_F(Facade, TheMotionPanelAndTheTimelineReadTheWindowsSession) {
  handle->edit([&](Session& s) { s.select_nodes({}); });
  EXPECT_EQ(state->motion_panel().title, "Timing");
  ASSERT_TRUE(state->motion());
  const std::string uuid = handle->read(
      [&](const Session& s) { return base::to_string(*s.committed().uuid_of(a)); });
  state->motion()->select_object(uuid);
  state->motion()->add_key();
  EXPECT_EQ(state->motion_panel().title, "Animation \u00b7 A");
  ASSERT_EQ(state->motion()->timeline().lanes.rows.size(), 1u);
  EXPECT_EQ(state->motion()->timeline().lanes.rows[0].uuid, uuid);

  // The key list's action goes through the window's action runner.
  state->motion()->clear_key_selection();
  state->motion()->seek(700);
  EXPECT_EQ(state->run_action("motion.pick_key:0").success, 1);
  EXPECT_EQ(handle->read([](const Session& s) { return s.player().playhead; }), 0);
  EXPECT_EQ(handle->read([](const Session& s) { return s.player().selected_keyframes.size(); }), 1u);
}

// --- The menus' rows

TEST_F(Facade, MenuRowsSeparateSectionsAndFollowTheSelectionAndTheLock) {
  EXPECT_TRUE(state->menu_items(commands::AppMode::Design, "Nope").empty());
  const auto find = [](const std::vector<ui::chrome::ChoiceItem>& rows, std::string_view id) {
    return std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.id == id; });
  };
  auto rows = state->menu_items(commands::AppMode::Design, "Edit");
  ASSERT_FALSE(rows.empty());
  EXPECT_FALSE(rows.front().section);
  EXPECT_FALSE(rows.back().section);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_FALSE(rows[i].section && rows[i - 1].section) << "no empty section at " << i;
    if (rows[i].section) {
      EXPECT_EQ(rows[i].label, "");
    }
  }
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const auto& r) { return r.section; }));
  auto del = find(rows, "edit.delete");
  ASSERT_NE(del, rows.end());
  EXPECT_TRUE(del->needs_selection);
  EXPECT_TRUE(del->disabled);
  EXPECT_EQ(del->hint.find('+'), std::string::npos);

  select({a});
  rows = state->menu_items(commands::AppMode::Design, "Edit");
  EXPECT_FALSE(find(rows, "edit.delete")->disabled);
  lock_directly(true);
  rows = state->menu_items(commands::AppMode::Design, "Edit");
  EXPECT_TRUE(find(rows, "edit.delete")->disabled);

  // The project menu's lock row follows the lock and disables nothing.
  rows = state->project_menu_items();
  auto lock = find(rows, "file.lock_document");
  ASSERT_NE(lock, rows.end());
  EXPECT_EQ(lock->label, "Unlock Document");
  EXPECT_TRUE(lock->on);
  EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [](const auto& r) { return r.disabled; }));
  lock_directly(false);
  rows = state->project_menu_items();
  lock = find(rows, "file.lock_document");
  EXPECT_EQ(lock->label, "Lock Document");
  EXPECT_FALSE(lock->on);
}

TEST_F(Facade, ARightClickChoosesWhatItsMenuActsOn) {
  select({b});
  const std::string b_id = state->selected_ids().at(0);
  select({a});
  const std::string a_id = state->selected_ids().at(0);
  select({a, b});
  auto rows = state->context_menu_items({b_id});
  EXPECT_EQ(state->selected_ids().size(), 2u) << "inside the selection keeps it";
  EXPECT_FALSE(rows.empty());
  for (const auto& row : rows) EXPECT_EQ(row.hint.find('+'), std::string::npos) << row.id;
  select({a});
  (void)state->context_menu_items({b_id, a_id});
  EXPECT_EQ(state->selected_ids(), (std::vector<std::string>{b_id})) << "outside selects it alone";
  (void)state->context_menu_items({});
  EXPECT_TRUE(state->selected_ids().empty()) << "empty canvas empties it";
}

TEST_F(Facade, AnOnboardingFlagOutlivesTheWindow) {
  EXPECT_FALSE(state->onboarding_seen("pages"));
  state->mark_onboarding_seen("pages");
  EXPECT_TRUE(state->onboarding_seen("pages"));
  EXPECT_FALSE(state->onboarding_seen("other"));
  // A later run over the same settings.
  auto next = SharedHandle::make(session::Session::new_document(no_autosave()));
  next->edit([&](Session& s) { s.set_settings_folder(folder); });
  EXPECT_TRUE(AppState::create(next, folder)->onboarding_seen("pages"));
}

TEST_F(Facade, TheBrushVariantsAreTheDocumentsBrushModeAndChoosingOneIsOneStep) {
  using commands::AppMode;
  const auto undo_count = [&] { return handle->read([](const Session& s) { return s.history().undo_count(); }); };
  const auto stroke = [&] {
    return handle->read([](const Session& s) { return model::paint::brush_mode_is_stroke(s.committed()); });
  };
  const auto options = state->draw_menu_options(AppMode::Draw, "brush");
  ASSERT_TRUE(options.has_value());
  EXPECT_EQ(options->names, (std::vector<std::string>{"Fill", "Stroke"}));
  EXPECT_EQ(options->chosen, 0u);
  // Other tools and modes have none, and choosing there changes nothing.
  EXPECT_FALSE(state->draw_menu_options(AppMode::Design, "brush"));
  EXPECT_FALSE(state->draw_menu_options(AppMode::Draw, "pencil"));
  const std::size_t before = undo_count();
  EXPECT_FALSE(state->choose_draw_option(AppMode::Design, "brush", 1));
  EXPECT_FALSE(state->choose_draw_option(AppMode::Draw, "pencil", 1));
  EXPECT_FALSE(state->choose_draw_option(AppMode::Draw, "brush", 2));
  EXPECT_EQ(undo_count(), before);

  EXPECT_TRUE(state->choose_draw_option(AppMode::Draw, "brush", 1));
  EXPECT_TRUE(stroke());
  EXPECT_EQ(state->draw_menu_options(AppMode::Draw, "brush")->chosen, 1u);
  EXPECT_EQ(undo_count(), before + 1);
  EXPECT_TRUE(state->choose_draw_option(AppMode::Draw, "brush", 1)) << "already Stroke";
  EXPECT_EQ(undo_count(), before + 1);
  EXPECT_EQ(state->run_action("edit.undo").success, 1);
  EXPECT_FALSE(stroke());

  lock_directly(true);
  EXPECT_FALSE(state->choose_draw_option(AppMode::Draw, "brush", 1)) << "a locked document refuses";
  EXPECT_FALSE(stroke());
}

}  // namespace
}  // namespace app::window
