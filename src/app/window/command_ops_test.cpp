#include "app/session/session_testing.hpp"
#include "app/window/command_ops.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/agent_bridge/messages.hpp"
#include "app/shared/shared.hpp"
#include "model/motion/easing.hpp"
#include "model/motion/track.hpp"
#include "model/tx/tx_testing.hpp"

namespace app::window {
namespace {

using commands::AppMode;
using commands::CommandEffect;
using model::NodeId;
using model::Parent;
using model::tx::Tx;
using model::tx::TxOp;
using shared::ChangeKind;
using shared::Session;
using shared::SharedHandle;
using Kinds = std::vector<ChangeKind>;

session::AutosaveConfig no_autosave() {
  session::AutosaveConfig c;
  c.enabled = false;
  return c;
}

struct Events : shared::EventSink {
  bool listening = false;
  std::vector<std::pair<std::string, std::string>> published;
  void publish(std::string_view name, std::string_view payload) override {
    published.emplace_back(name, payload);
  }
  [[nodiscard]] bool has_listener() const override { return listening; }
  [[nodiscard]] std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : published) out.push_back(e.first);
    return out;
  }
};

// A window's handle on a blank document holding rectangles A and B, A
// selected, with the kinds each operation delivers and the agents' events.
class CommandOps : public ::testing::Test {
 protected:
  void SetUp() override {
    handle->set_event_sink(events);
    a = add("A");
    b = add("B");
    handle->edit([&](Session& s) { s.select_nodes({a}); });
    handle->subscribe([this](ChangeKind k) { kinds.push_back(k); });
  }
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
  template <class T>
  T read(auto op) {
    return handle->read([&](const Session& s) -> T { return op(s); });
  }
  float opacity(NodeId id) {
    return read<float>([&](const Session& s) { return s.committed().node(id)->node->opacity; });
  }
  std::size_t steps() {
    return read<std::size_t>([](const Session& s) { return s.history().undo_count(); });
  }
  session::Note newest_note() {
    return read<session::Note>([](const Session& s) { return s.notes().front(); });
  }
  Kinds take_kinds() { return std::exchange(kinds, {}); }

  std::shared_ptr<SharedHandle> handle =
      SharedHandle::make(Session::new_document(no_autosave()));
  std::shared_ptr<Events> events = std::make_shared<Events>();
  NodeId a, b;
  Kinds kinds;
  const ViewRunner no_view;
};

TEST_F(CommandOps, SubmitRepliesByOutcomeAndNotesEveryLine) {
  struct Case {
    std::string line;
    Reply reply;
    std::size_t new_steps;
  };
  const Case cases[] = {
      // The reply and note show the line without spaces or slashes.
      {"  /opacity 50  ", {"Done: opacity 50", true}, 1},
      {"move right 5 then rename Box", {"Done: 2 steps", true}, 1},
      {"hello there friend", {"Claude is not connected. Not run: hello there friend", false}, 0},
      {"   ", {"", true}, 0},
  };
  for (const Case& c : cases) {
    const std::size_t before = steps();
    const std::uint64_t counter = read<std::uint64_t>([](const Session& s) { return s.notes_counter(); });
    EXPECT_EQ(submit_line(*handle, c.line, no_view), c.reply) << c.line;
    EXPECT_EQ(steps(), before + c.new_steps) << c.line;
    const session::Note note = newest_note();
    EXPECT_EQ(note.label, display_line(c.line));
    EXPECT_EQ(note.text, c.reply.text);
    EXPECT_EQ(note.detail, kTypedDetail);
    // The not-connected line adds the start hint's note as well.
    EXPECT_EQ(read<std::uint64_t>([](const Session& s) { return s.notes_counter(); }),
              counter + (c.new_steps == 0 && !c.reply.success ? 2 : 1))
        << c.line;
  }
  EXPECT_FLOAT_EQ(opacity(a), 0.5f);
  EXPECT_TRUE(events->published.empty()) << "nobody listens";
  EXPECT_EQ(read<std::string>([](const Session& s) { return s.coop().status_line; }),
            "Sent to Claude");
}

// Lines that name a command the window runs by id go to the window's
// action runner, never to the agent; the hint says Enter runs them.
TEST_F(CommandOps, NamedWindowCommandsRunBeforeAnythingGoesToTheAgent) {
  events->listening = true;
  std::vector<std::string> ran;
  const ActionRunner runner = [&](std::string_view id) {
    ran.emplace_back(id);
    return std::string("ran ") + std::string(id);
  };
  struct Case {
    std::string line;
    std::string id;
  };
  const Case cases[] = {
      {"undo", "edit.undo"},
      {"Zoom In", "view.zoom_in"},
      {"help", "help.command_palette"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(command_hint(*handle, c.line), (LineHint{1, "Enter runs it", false})) << c.line;
    EXPECT_EQ(command_preview(*handle, c.line), (Preview{"Enter runs it", true})) << c.line;
    EXPECT_EQ(submit_line(*handle, c.line, no_view, runner), (Reply{"ran " + c.id, true}));
    ASSERT_FALSE(ran.empty());
    EXPECT_EQ(ran.back(), c.id);
    EXPECT_EQ(newest_note().label, c.line);
  }
  EXPECT_EQ(ran.size(), 3u);
  EXPECT_TRUE(events->published.empty()) << "nothing reached the agent";
  // A line that only resembles a command still goes to the agent.
  EXPECT_EQ(submit_line(*handle, "undo the last three", no_view, runner),
            (Reply{"Sent to Claude", true}));
  EXPECT_EQ(ran.size(), 3u);
}

// A line whose edit leaves the document as it was records no step, leaves
// the file saved and says so.
TEST_F(CommandOps, ALineThatChangesNothingSaysSo) {
  const auto revision = [&] {
    return read<std::uint64_t>([](const Session& s) { return s.revision(); });
  };
  const std::uint64_t edited = revision();
  const std::size_t before = steps();
  EXPECT_EQ(submit_line(*handle, "show", no_view), (Reply{"Nothing changed: show", false}));
  EXPECT_EQ(steps(), before);
  EXPECT_EQ(revision(), edited) << "not one more unsaved change";
  // The same through a named command.
  ASSERT_TRUE(handle->edit([](Session& s) { return s.run_command("object.show", std::nullopt); }));
  EXPECT_EQ(steps(), before);
  EXPECT_EQ(revision(), edited);
}

TEST_F(CommandOps, PlainWordsGoToAListeningAgent) {
  events->listening = true;
  EXPECT_EQ(submit_line(*handle, "make it pop", no_view), (Reply{"Sent to Claude", true}));
  ASSERT_EQ(events->names(), std::vector<std::string>{"user_message"});
  EXPECT_EQ(events->published[0].second, R"({"text":"make it pop","source":"bar"})");
  const auto tray = read<std::deque<session::TrayCard>>([](const Session& s) { return s.coop().tray; });
  ASSERT_EQ(tray.size(), 1u);
  EXPECT_EQ(tray[0].kind, 3);
  EXPECT_EQ(tray[0].title, "You");
  EXPECT_EQ(tray[0].text, "make it pop");
}

TEST_F(CommandOps, TheTrayKeepsTheNewestThirtyCards) {
  handle->edit([](Session& s) {
    for (int i = 0; i < 40; ++i) {
      (void)agent_bridge::send_to_agent(s, std::to_string(i), "bar", false);
    }
  });
  const auto tray = read<std::deque<session::TrayCard>>([](const Session& s) { return s.coop().tray; });
  ASSERT_EQ(tray.size(), session::kMaxTrayCards);
  EXPECT_EQ(tray.front().text, "10");
  EXPECT_EQ(tray.back().id, 40u);
  const session::Note note = newest_note();
  EXPECT_EQ(note.label, "Claude is not connected");
  EXPECT_EQ(note.text, agent_bridge::kStartAgentHint);
}

TEST_F(CommandOps, AFailedLineKeepsTheDocumentAndStillRedraws) {
  handle->edit([](Session& s) {
    Tx lock = Tx::make("Lock").with(TxOp::SetDocumentInfo{s.committed().name, true});
    ASSERT_TRUE(s.commit(std::move(lock), "file.lock_document"));
  });
  const std::size_t before = steps();
  take_kinds();
  const Reply reply = submit_line(*handle, "opacity 50", no_view);
  EXPECT_FALSE(reply.success);
  EXPECT_NE(reply.text.find("locked"), std::string::npos) << reply.text;
  EXPECT_EQ(steps(), before);
  EXPECT_FLOAT_EQ(opacity(a), 1.0f);
  const Kinds got = take_kinds();
  EXPECT_EQ(Kinds(got.begin(), got.begin() + 3), (Kinds{7, 2, 11}));
}

TEST_F(CommandOps, APromptTakesOneLineThenLinesAreCommandsAgain) {
  set_prompt_target(*handle, "ai.generate");
  const Reply generated = submit_line(*handle, "opacity 50", no_view);
  EXPECT_FALSE(generated.success);
  EXPECT_EQ(generated.text, "Generating from a prompt is not in this build yet.");
  EXPECT_FLOAT_EQ(opacity(a), 1.0f) << "the prompt is no command";
  EXPECT_EQ(newest_note().label, "opacity 50");
  EXPECT_EQ(submit_line(*handle, "opacity 50", no_view), (Reply{"Done: opacity 50", true}));

  // An empty prompt is refused by the edit road, and the target is gone.
  set_prompt_target(*handle, "ai.edit_with_instruction");
  EXPECT_EQ(submit_line(*handle, "  ", no_view), (Reply{"Say what to change.", false}));
  EXPECT_EQ(read<std::uint8_t>([](const Session& s) { return s.prompt_target(); }), kNoPrompt);
  set_prompt_target(*handle, "ai.generate");
  EXPECT_EQ(send_message(*handle, "/ "), (Reply{"Say what to generate.", false}));
  // With no prompt pending a message goes to the agent.
  EXPECT_EQ(send_message(*handle, "opacity 10").text,
            "Claude is not connected. Not run: opacity 10");
  EXPECT_FLOAT_EQ(opacity(a), 0.5f);
  set_prompt_target(*handle, "ai.generate");
  clear_prompt_request(*handle);
  EXPECT_EQ(submit_line(*handle, "opacity 20", no_view).text, "Done: opacity 20");
}

TEST_F(CommandOps, EnterRunsThePreviewTheHintBuilt) {
  EXPECT_EQ(command_hint(*handle, "opacity 30").text, "Preview: opacity 30");
  // The selection moves without a document change: the previewed edit, on
  // A, is the one that runs; parsing again would have changed B.
  handle->edit([&](Session& s) { s.set_selection({b}); });
  EXPECT_EQ(submit_line(*handle, "opacity 30", no_view).text, "Done: opacity 30");
  EXPECT_FLOAT_EQ(opacity(a), 0.3f);
  EXPECT_FLOAT_EQ(opacity(b), 1.0f);
  // A preview something else closed (here an undo) is built again, on the
  // selection as it is then.
  EXPECT_EQ(command_hint(*handle, "opacity 40").text, "Preview: opacity 40");
  handle->edit([&](Session& s) {
    ASSERT_TRUE(s.undo());
    s.set_selection({b});
  });
  EXPECT_EQ(submit_line(*handle, "opacity 40", no_view).text, "Done: opacity 40");
  EXPECT_FLOAT_EQ(opacity(a), 0.3f);
  EXPECT_FLOAT_EQ(opacity(b), 0.4f);
  EXPECT_EQ(steps(), 4u) << "two shapes and two lines";
}

TEST_F(CommandOps, ClearingTheLineRemovesThePreviewAndRecordsNothing) {
  const std::size_t before = steps();
  (void)command_hint(*handle, "opacity 30");
  EXPECT_FLOAT_EQ(read<float>([&](const Session& s) { return s.shown().node(a)->node->opacity; }),
                  0.3f);
  clear_line(*handle);
  EXPECT_FALSE(read<bool>([](const Session& s) { return s.history().preview_open(); }));
  EXPECT_FLOAT_EQ(read<float>([&](const Session& s) { return s.shown().node(a)->node->opacity; }),
                  1.0f);
  EXPECT_EQ(steps(), before);
  EXPECT_EQ(submit_line(*handle, "", no_view), (Reply{"", true}));
}

TEST_F(CommandOps, ALineEndsAnOpenProposal) {
  events->listening = true;
  handle->edit([&](Session& s) {
    model::Node node = *s.committed().node(b)->node;
    node.name = model::SharedText("Agent's");
    Tx tx = Tx::make("rename").with(TxOp::SetNode{std::make_shared<const model::Node>(node), b});
    tx.owner = model::SharedText("Claude");
    ASSERT_TRUE(s.apply_edit(std::move(tx), model::history::EditMeta::make("rename"), false));
    ASSERT_NE(s.proposal(), nullptr);
  });
  events->published.clear();
  EXPECT_EQ(submit_line(*handle, "opacity 50", no_view).text, "Done: opacity 50");
  EXPECT_EQ(read<const session::Proposal*>([](const Session& s) { return s.proposal(); }), nullptr);
  EXPECT_EQ(events->names(), std::vector<std::string>{"proposal_superseded"});
  EXPECT_NE(events->published[0].second.find(R"("reason":"edit")"), std::string::npos);
}

TEST_F(CommandOps, ViewEffectsRunRightAfterTheLineInOrder) {
  handle->edit([](Session& s) {
    s.apply_command_effects({CommandEffect{CommandEffect::ToggleView{"view.outline"}}});
  });
  std::vector<std::string> ran;
  const ViewRunner runner = [&](const CommandEffect& effect) {
    const auto* toggle = std::get_if<CommandEffect::ToggleView>(&effect.effect);
    ran.push_back(toggle ? toggle->command_id : "?");
    // The line's note comes after the view commands.
    EXPECT_EQ(handle->read([](const Session& s) { return s.notes().size(); }), 0u);
  };
  EXPECT_EQ(submit_line(*handle, "rulers then toggle guides", runner).text, "Done: 2 steps");
  EXPECT_EQ(ran, (std::vector<std::string>{"view.rulers", "guides.hide"}));
  // The effect the window does not run as a view command stays queued.
  const auto rest = handle->edit([](Session& s) { return s.take_window_requests(); });
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(std::get<CommandEffect::ToggleView>(rest[0].effect).command_id, "view.outline");
}

TEST_F(CommandOps, HintTextsAndRedrawPerKeystroke) {
  struct Case {
    std::string line;
    LineHint hint;
  };
  const Case cases[] = {
      {"  /rotate 15 ", {1, "Preview: rotate 15", false}},
      {"rulers", {1, "Enter runs it", false}},
      {"", {0, "", false}},
  };
  for (const Case& c : cases) {
    take_kinds();
    EXPECT_EQ(command_hint(*handle, c.line), c.hint) << c.line;
    EXPECT_EQ(take_kinds(), (Kinds{7, 2, 11})) << c.line;
  }
  // The command layer is handed the line exactly as typed.
  EXPECT_EQ(handle->read([](const Session& s) { return s.typed_line().line; }), "");
  (void)command_hint(*handle, " /opacity 5 ");
  EXPECT_EQ(handle->read([](const Session& s) { return s.typed_line().line; }), " /opacity 5 ");
  const LineHint words = command_hint(*handle, "hello there friend");
  EXPECT_EQ(words.kind, 2);
  EXPECT_TRUE(words.text.starts_with("For Claude: ")) << words.text;
  EXPECT_FALSE(words.needs_selection);
  handle->edit([](Session& s) { s.select_nodes({}); });
  const LineHint group = command_hint(*handle, "group");
  EXPECT_EQ(group.kind, 2);
  EXPECT_TRUE(group.needs_selection) << group.text;
  EXPECT_FALSE(read<bool>([](const Session& s) { return s.history().preview_open(); }));
}

TEST_F(CommandOps, SwitchingModeClearsSelectionsAndStopsPlayback) {
  take_kinds();
  set_mode(*handle, AppMode::Design);
  EXPECT_TRUE(take_kinds().empty());
  EXPECT_EQ(read<std::vector<NodeId>>([](const Session& s) { return s.selection(); }),
            std::vector<NodeId>{a});
  handle->edit([&](Session& s) {
    app::session::SessionTestAccess::player(s).playing = true;
    app::session::SessionTestAccess::player(s).selected_keyframes = {{a, 0.0}};
  });
  take_kinds();
  set_mode(*handle, AppMode::Motion);
  EXPECT_EQ(take_kinds(), (Kinds{0, 1, 11}));
  handle->read([](const Session& s) {
    EXPECT_EQ(s.mode(), AppMode::Motion);
    EXPECT_TRUE(s.selection().empty());
    EXPECT_TRUE(s.player().selected_keyframes.empty());
    EXPECT_FALSE(s.player().playing);
  });
}

TEST_F(CommandOps, ToolsAreRememberedPerMode) {
  ToolMemory memory;
  choose_tool(*handle, memory, AppMode::Design, "pen");
  EXPECT_EQ(take_kinds(), (Kinds{6}));
  EXPECT_EQ(read<std::string>([](const Session& s) { return s.tool(); }), "pen");
  EXPECT_EQ(memory.borrow()->at(1), "pen");
  EXPECT_FALSE(memory.borrow()->contains(2));
}

TEST_F(CommandOps, EasingToolSelectsTheSecondKeyOrNotes) {
  ToolMemory memory;
  const auto key_at = [&](double ms) {
    handle->edit([&](Session& s) {
      app::session::SessionTestAccess::player(s).playhead = ms;
      s.select_nodes({a});
      ASSERT_TRUE(s.add_keyframes());
      app::session::SessionTestAccess::player(s).selected_keyframes.clear();
    });
  };
  const auto easing_note_count = [&] {
    return read<std::size_t>([](const Session& s) {
      return static_cast<std::size_t>(std::count_if(
          s.notes().begin(), s.notes().end(), [](const session::Note& n) {
            return n.label == "easing" && n.text == "Select an object with two or more keys";
          }));
    });
  };
  handle->edit([](Session& s) { s.select_nodes({}); });
  choose_tool(*handle, memory, AppMode::Motion, "easing");
  EXPECT_EQ(easing_note_count(), 1u) << "nothing selected";
  // Keys 0.5 ms apart count as one key time.
  handle->edit([&](Session& s) {
    using namespace model::motion;
    Motion motion;
    Track track;
    track.property = MotionProperty::Opacity;
    track.keys = std::make_shared<const std::vector<Keyframe>>(std::vector<Keyframe>{
        Keyframe{{}, KeyValue::number(1.0), 0.0}, Keyframe{{}, KeyValue::number(0.5), 0.5}});
    motion.tracks.push_back(track);
    model::Node node = *s.committed().node(a)->node;
    node.motion = std::make_shared<const Motion>(std::move(motion));
    ASSERT_TRUE(s.commit(
        Tx::make("Keys").with(TxOp::SetNode{std::make_shared<const model::Node>(node), a}), "keys"));
    s.select_nodes({a});
  });
  choose_tool(*handle, memory, AppMode::Motion, "easing");
  EXPECT_EQ(easing_note_count(), 2u) << "one key time";
  key_at(400.0);
  choose_tool(*handle, memory, AppMode::Motion, "easing");
  EXPECT_EQ(easing_note_count(), 2u);
  EXPECT_EQ(read<std::vector<session::Session::KeyRef>>(
                [](const Session& s) { return s.player().selected_keyframes; }),
            (std::vector<session::Session::KeyRef>{{a, 400.0}}));
  EXPECT_TRUE(memory.borrow()->empty()) << "the easing choice is no tool";
}

TEST_F(CommandOps, EaseChoiceAppliesItsPreset) {
  handle->edit([&](Session& s) {
    for (double ms : {0.0, 400.0}) {
      app::session::SessionTestAccess::player(s).playhead = ms;
      ASSERT_TRUE(s.add_keyframes());
    }
    app::session::SessionTestAccess::player(s).selected_keyframes = {{a, 400.0}};
  });
  const auto easing_at_400 = [&] {
    return read<model::motion::Easing>([&](const Session& s) {
      const model::motion::Motion& m = *s.committed().node(a)->node->motion;
      return m.tracks.at(0).keys->back().easing;
    });
  };
  const std::size_t before = steps();
  edit_motion_property(*handle, "m.ease", Choice{5});
  EXPECT_EQ(steps(), before);
  edit_motion_property(*handle, "m.ease", Choice{3});
  EXPECT_EQ(steps(), before + 1);
  EXPECT_EQ(easing_at_400(), (model::motion::Easing{model::motion::Easing::Spring{6.0, 10.5}}));
  // No key selected, and no selection: the refusal is noted under "easing".
  handle->edit([](Session& s) {
    app::session::SessionTestAccess::player(s).selected_keyframes.clear();
    s.select_nodes({});
  });
  edit_motion_property(*handle, "m.loop", true);
  EXPECT_TRUE(read<bool>([](const Session& s) { return s.player().loop; }));
  edit_motion_property(*handle, "m.loop", std::string("yes"));
  EXPECT_TRUE(read<bool>([](const Session& s) { return s.player().loop; }));
}

TEST_F(CommandOps, KeyboardNotes) {
  note_key_hint(*handle);
  EXPECT_EQ(newest_note().label, kKeyAddedHint);
  EXPECT_EQ(newest_note().text, "");
  note_select_to_animate(*handle);
  EXPECT_EQ(newest_note().label, "keyframe");
  EXPECT_EQ(newest_note().text, "Select an object to animate");
}

TEST_F(CommandOps, RenameProject) {
  const auto name = [&] {
    return read<std::string>([](const Session& s) { return std::string(s.committed().name.view()); });
  };
  const std::string before = name();
  const std::size_t steps_before = steps();
  rename_project(*handle, " \t\u3000 ");
  EXPECT_EQ(steps(), steps_before);
  take_kinds();
  rename_project(*handle, "  Poster  ");
  EXPECT_EQ(name(), "Poster");
  EXPECT_EQ(std::string(read<std::string>([](const Session& s) {
              return std::string(s.history().last_step()->label.view());
            })),
            "Rename project");
  const Kinds got = take_kinds();
  EXPECT_NE(std::find(got.begin(), got.end(), 4), got.end());
  EXPECT_FALSE(read<bool>([](const Session& s) { return s.committed().locked; }));
  handle->edit([](Session& s) {
    Tx lock = Tx::make("Lock").with(TxOp::SetDocumentInfo{s.committed().name, true});
    ASSERT_TRUE(s.commit(std::move(lock), "file.lock_document"));
  });
  rename_project(*handle, "Other");
  EXPECT_EQ(name(), "Poster");
  EXPECT_EQ(newest_note().label, "Rename project");
  EXPECT_EQ(newest_note().text,
            "The document is locked. Unlock it from the project menu (Unlock Document) to change "
            "it.");
  (void)before;
}

}  // namespace
}  // namespace app::window

namespace app::window {
namespace {

TEST_F(CommandOps, CommandPreviewIsADryRun) {
  struct Case {
    std::string line;
    Preview want;
  };
  const Case cases[] = {
      {"//opacity 50", {"Preview: opacity 50", true}},
      {"rulers", {"Enter runs it", true}},
      {"hello there", {"For Claude: hello there", true}},
      {"", {"", false}},
  };
  for (const Case& c : cases) EXPECT_EQ(command_preview(*handle, c.line), c.want) << c.line;
  EXPECT_FALSE(read<bool>([](const Session& s) { return s.history().preview_open(); }));
  EXPECT_TRUE(line_needs_canvas(*handle, "rulers"));
  EXPECT_TRUE(line_needs_canvas(*handle, "/rulers then opacity 20"));
  EXPECT_FALSE(line_needs_canvas(*handle, "opacity 20"));
  EXPECT_FALSE(line_needs_canvas(*handle, "hello there"));
}

TEST_F(CommandOps, AcceptingThePreviewKeepsItAsAChange) {
  accept_command_preview(*handle);
  const std::size_t before = steps();
  (void)command_hint(*handle, "opacity 30");
  take_kinds();
  accept_command_preview(*handle);
  EXPECT_EQ(steps(), before + 1);
  EXPECT_FLOAT_EQ(opacity(a), 0.3f);
  handle->read([](const Session& s) {
    EXPECT_FALSE(s.history().preview_open());
    EXPECT_TRUE(s.typed_line().line.empty());
    EXPECT_TRUE(s.unsaved());
  });
  const Kinds got = take_kinds();
  EXPECT_NE(std::find(got.begin(), got.end(), 11), got.end());
}

TEST_F(CommandOps, ExamplePhrasesFollowModeSelectionAndCoop) {
  using Phrases = std::array<std::string_view, 3>;
  struct Case {
    AppMode mode;
    std::size_t selected;
    bool coop;
    Phrases want;
  };
  const Case cases[] = {
      {AppMode::Draw, 1, false, {"brush 12", "colour #F2B33D", "smoothing 60"}},
      {AppMode::Design, 0, false, {"select all", "show all", "suggest a colour palette"}},
      {AppMode::Design, 0, true, {"suggest a colour palette", "select all", "show all"}},
      {AppMode::Design, 1, true, {"rotate 15", "opacity 80", "move down 20"}},
      {AppMode::Design, 2, false, {"opacity 60", "move down 20", "rotate 5"}},
      {AppMode::Motion, 0, false, {"ease bounce", "speed 0.5", "animate the headline in"}},
      {AppMode::Optimize, 2, false, {"fix alt text", "fix all", "write a short answer"}},
  };
  for (const Case& c : cases) {
    handle->edit([&](Session& s) {
      s.set_mode(c.mode);
      s.set_coop(c.coop);
      std::vector<NodeId> ids{a, b};
      ids.resize(c.selected);
      s.set_selection(ids);
    });
    EXPECT_EQ(example_phrases(*handle), c.want) << int(c.mode) << " " << c.selected;
  }
}

}  // namespace
}  // namespace app::window
