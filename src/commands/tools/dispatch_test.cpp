// The dispatch's routing and tool change, the event words, and the history
// host the tool tests and mql-commands run on.

#include "commands/tools/dispatch.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/test_support.hpp"
#include "commands/tools/gesture.hpp"
#include "commands/tools/history_host.hpp"
#include "commands/tools/tool_testing.hpp"

namespace commands::tools {
namespace {

using Log = std::vector<std::string>;

// Writes every call it gets to a shared log; its gesture runs from a press
// to a release, Escape or a tool change.
class LoggingTool final : public Tool {
 public:
  LoggingTool(ToolKind kind, Log& log)
      : name_(fmt::format("{}", static_cast<int>(kind))), log_(log) {}

  bool gesture_in_progress() const override { return dragging_; }
  bool press(ToolHost&, const Pointer& p) override {
    log_.push_back(fmt::format("{} press {},{} z{} c{}{}", name_, p.at.x, p.at.y, p.zoom, p.clicks,
                               p.mods.alt ? " alt" : ""));
    dragging_ = true;
    return true;
  }
  CursorKind hover(ToolHost&, const Pointer&) override {
    log_.push_back(name_ + " hover");
    return CursorKind::ToolDrag;
  }
  void drag(ToolHost&, const Pointer& p) override {
    log_.push_back(
        fmt::format("{} drag {},{}{}", name_, p.at.x, p.at.y, p.mods.shift ? " shift" : ""));
  }
  void release(ToolHost&, const Pointer&) override {
    log_.push_back(name_ + " release");
    dragging_ = false;
  }
  bool key(ToolHost&, ToolKey key) override {
    log_.push_back(fmt::format("{} key {}", name_, static_cast<int>(key)));
    return key == ToolKey::Escape;
  }
  void end_for_tool_change(ToolHost&) override {
    log_.push_back(name_ + " end");
    dragging_ = false;
  }
  void left() override { log_.push_back(name_ + " left"); }

 private:
  std::string name_;
  Log& log_;
  bool dragging_ = false;
};

struct Fakes {
  Fakes()
      : history(model::history::EditHistory::make(model::Document())),
        host(history, history.document().pages[0].id),
        states([this](ToolKind kind) { return std::make_unique<LoggingTool>(kind, log); }) {}
  Log log;
  model::history::EditHistory history;
  HistoryToolHost host;
  ToolStates states;
};

TEST(ToolDispatch, NamesMapToKindsByteForByte) {
  const std::vector<std::pair<std::string_view, ToolKind>> cases = {
      {"select", ToolKind::Select},
      {"direct_select", ToolKind::DirectSelect},
      {"directSelect", ToolKind::DirectSelect},
      {"pen", ToolKind::Pen},
      {"pencil", ToolKind::Pencil},
      {"scissors", ToolKind::Scissors},
      {"shape_builder", ToolKind::ShapeBuilder},
      {"shapeBuilder", ToolKind::ShapeBuilder},
      {"width", ToolKind::Width},
      {"gradient", ToolKind::Gradient},
      {"eyedropper", ToolKind::Eyedropper},
      {"Pen", ToolKind::Other},
      {"Scissors", ToolKind::Other},
      {"", ToolKind::Other},
      {"pen ", ToolKind::Other}};
  for (const auto& [name, kind] : cases) EXPECT_EQ(tool_kind(name), kind) << name;
  EXPECT_EQ(ToolStates().kind(), ToolKind::Unset);
}

TEST(ToolDispatch, ToolChangeEndsEveryGestureInOrderThenTellsTheToolLeft) {
  Fakes f;
  set_tool(f.states, f.host, ToolKind::DirectSelect);
  f.log.clear();
  set_tool(f.states, f.host, ToolKind::Pen);
  EXPECT_EQ(f.log, (Log{"2 end", "3 end", "5 end", "6 end", "7 end", "1 end", "4 end", "8 end",
                        "1 left"}));
  EXPECT_EQ(f.states.kind(), ToolKind::Pen);

  // The same tool again, and Select after Unset, only store the kind.
  f.log.clear();
  set_tool(f.states, f.host, ToolKind::Pen);
  EXPECT_TRUE(f.log.empty());
  Fakes g;
  set_tool(g.states, g.host, ToolKind::Select);
  EXPECT_TRUE(g.log.empty());
  EXPECT_EQ(g.states.kind(), ToolKind::Select);
}

TEST(ToolDispatch, EventsReachOnlyTheActiveToolAndAGestureCapturesMoves) {
  Fakes f;
  // No tool chosen: nothing is used and the cursor is the select tool's.
  EXPECT_FALSE(press(f.states, f.host, {}, 1, 1, 2, 1));
  EXPECT_EQ(hover(f.states, f.host, {}, 1, 2, 1), CursorKind::Default);
  EXPECT_FALSE(key_command(f.states, f.host, ToolKey::Escape));
  set_tool(f.states, f.host, ToolKind::Other);
  f.log.clear();
  EXPECT_FALSE(press(f.states, f.host, {}, 1, 1, 2, 1));
  EXPECT_TRUE(f.log.empty());

  set_tool(f.states, f.host, ToolKind::Width);
  f.log.clear();
  EXPECT_FALSE(f.states.gesture_in_progress());
  const auto words = testing::events(
      {"move:1,1", "press:5,6,alt", "move:7,8,shift", "release:9,9", "key:escape", "key:enter"});
  replay(f.states, f.host, words, 2.0);
  EXPECT_EQ(f.log, (Log{"6 hover", "6 press 5,6 z2 c1 alt", "6 drag 7,8 shift", "6 release",
                        "6 key 1", "6 key 0"}));
  EXPECT_FALSE(f.states.gesture_in_progress());

  // A tool change mid-gesture leaves no gesture to capture the next move.
  replay(f.states, f.host, testing::events({"press:1,1"}), 1.0);
  EXPECT_TRUE(f.states.gesture_in_progress());
  set_tool(f.states, f.host, ToolKind::Gradient);
  EXPECT_FALSE(f.states.gesture_in_progress());
  f.log.clear();
  replay(f.states, f.host, testing::events({"move:2,2", "release:2,2"}), 1.0);
  EXPECT_EQ(f.log, (Log{"7 hover"}));
}

TEST(ToolDispatch, CursorNames) {
  const std::vector<std::tuple<CursorKind, ToolKind, std::string_view>> cases = {
      {CursorKind::Default, ToolKind::Unset, "select"},
      {CursorKind::Default, ToolKind::ShapeBuilder, "shape_builder"},
      {CursorKind::ToolDrag, ToolKind::Pencil, "pencil"},
      {CursorKind::Default, ToolKind::Other, "other"},
      {CursorKind::PenPlace, ToolKind::Pen, "pen"},
      {CursorKind::PenContinue, ToolKind::Pen, "pointer"},
      {CursorKind::PenAdd, ToolKind::Pen, "copy"},
      {CursorKind::PenDelete, ToolKind::Pen, "not-allowed"},
      {CursorKind::PenConvert, ToolKind::Pen, "copy"},
      {CursorKind::PenClose, ToolKind::Pen, "pointer"},
      {CursorKind::PenJoin, ToolKind::Pen, "pointer"},
      {CursorKind::Scissors, ToolKind::Scissors, "scissors"},
      {CursorKind::Eyedropper, ToolKind::Eyedropper, "eyedropper"}};
  for (const auto& [cursor, kind, name] : cases) {
    EXPECT_EQ(cursor_name(cursor, kind), name) << static_cast<int>(cursor);
  }
}

TEST(GestureEvents, ParseWordsAndRefuseTheRest) {
  const auto press = parse_gesture_event("press:1.5,-2,shift,ctrl");
  ASSERT_TRUE(press);
  EXPECT_EQ(press->kind, GestureEvent::Kind::Press);
  EXPECT_EQ(press->at, (geom::Point{1.5, -2}));
  EXPECT_EQ(press->mods, (ToolModifiers{true, false, true}));
  const auto key = parse_gesture_event("key:backspace");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->key, ToolKey::Backspace);
  ASSERT_TRUE(parse_gesture_event("release:0,0"));
  ASSERT_TRUE(parse_gesture_event("move:3,4,alt"));
  for (std::string_view bad : {"press:1", "press:1,", "press:,1", "press:1,2,meta", "press:nan,1",
                               "press:1,inf", "release:1,2,shift", "key:tab", "key:", "drag:1,2",
                               "press", "press:1,2,", "move:1e999,0"}) {
    EXPECT_FALSE(parse_gesture_event(bad)) << bad;
  }
}

model::tx::Tx add_rect(const model::Document& doc, std::string_view label) {
  model::NodeEntry entry =
      model::Subtree::make(
          std::make_shared<const model::Node>(model::Node::make("r", model::NodeKind::Tag::Rect)))
          .entries.front();
  return model::tx::Tx::make(label).append_child(doc, model::Parent::page(doc.pages[0].id),
                                                 std::move(entry));
}

TEST(HistoryHost, PreviewsCommitAsOneRelabelledStepAndUndoExactly) {
  const model::Document start;
  auto history = model::history::EditHistory::make(start);
  HistoryToolHost host(history, start.pages[0].id);
  for (int i = 0; i < 3; ++i) host.preview(add_rect(host.base_document(), "Draw"));
  EXPECT_TRUE(host.preview_open());
  EXPECT_EQ(host.document().nodes.size(), 1u);
  host.commit_preview("Draw Path");
  EXPECT_EQ(history.undo_count(), 1u);
  EXPECT_EQ(history.last_step()->label.view(), "Draw Path");
  EXPECT_EQ(host.recorded(), (std::vector<std::string>{"Draw Path"}));
  ASSERT_TRUE(history.undo());
  EXPECT_TRUE(model::Document::diff(start, history.document()).empty());

  // Without a preview, commit and cancel do nothing; an empty preview counts.
  host.commit_preview("X");
  host.cancel_preview();
  EXPECT_EQ(history.undo_count(), 0u);
  host.preview(model::tx::Tx::make("empty"));
  EXPECT_TRUE(host.preview_open());

  // Apply closes the open preview and records its own step.
  host.apply(add_rect(host.base_document(), "Cut Path"), "Cut Path");
  EXPECT_FALSE(host.preview_open());
  EXPECT_EQ(history.undo_count(), 1u);
  EXPECT_EQ(host.transcript(), (std::vector<std::string>{"step Draw Path", "step Cut Path"}));
}

TEST(HistoryHost, RefusedEditsOnALockedDocument) {
  model::Document start;
  start.locked = true;
  auto history = model::history::EditHistory::make(start);
  HistoryToolHost host(history, start.pages[0].id);
  host.preview(add_rect(start, "Draw"));
  EXPECT_FALSE(host.preview_open());
  host.apply(add_rect(start, "Cut Path"), "Cut Path");
  ASSERT_EQ(host.notes().size(), 1u);
  EXPECT_EQ(host.notes()[0].label, "Could not change the path");
  EXPECT_EQ(host.notes()[0].text,
            "The document is locked. Unlock it from the project menu (Unlock Document) to "
            "change it.");
  EXPECT_EQ(history.undo_count(), 0u);
  EXPECT_TRUE(model::Document::diff(start, history.document()).empty());

  // Selecting drops ids the document does not hold.
  host.select({model::NodeId{999999}});
  EXPECT_TRUE(host.selection().empty());
}

}  // namespace
}  // namespace commands::tools
