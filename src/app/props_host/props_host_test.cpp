#include "app/props_host/props_host.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "app/props/actions.hpp"
#include "app/shared/shared.hpp"
#include "model/tx/tx_testing.hpp"

namespace app::props_host {
namespace {

namespace fs = std::filesystem;
using model::NodeId;
using model::NodeKind;
using model::PageId;
using model::Parent;
using model::tx::Tx;
using session::Session;
using shared::SharedHandle;
using Tag = NodeKind::Tag;
using namespace std::chrono_literals;

session::AutosaveConfig no_autosave() {
  session::AutosaveConfig c;
  c.enabled = false;
  return c;
}

// A window's host on a blank document, its settings in a fresh folder, its
// clock in the test's hand.
struct Fixture {
  fs::path folder;
  std::shared_ptr<SharedHandle> handle = SharedHandle::make(Session::new_document(no_autosave()));
  MonoTime now{std::chrono::seconds(1000)};
  std::unique_ptr<PropsHost> host;

  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "mql-props-host-XXXXXX").string();
    folder = ::mkdtemp(tmpl.data());
    handle->edit([&](Session& s) { s.set_settings_folder(folder); });
    host = PropsHost::create(handle, [this] { return now; });
    props::copied_properties().reset();
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  NodeId add(model::Node node, std::optional<NodeId> parent = std::nullopt) {
    return handle->edit([&](Session& s) {
      const Parent where = parent ? Parent::node(*parent) : Parent::page(s.current_page());
      model::NodeEntry entry =
          model::Subtree::make(std::make_shared<const model::Node>(std::move(node))).entries.front();
      const NodeId id = entry.id;
      EXPECT_TRUE(s.commit(Tx::make("add").append_child(s.committed(), where, std::move(entry)), "add"));
      return id;
    });
  }
  NodeId rect(std::string_view name = "R") {
    model::Node n = model::Node::make(name, Tag::Rect);
    n.kind.get_mut<NodeKind::Rect>()->rect = {0, 0, 40, 20};
    n.paints = std::make_shared<const std::vector<model::paint::Paint>>(
        std::vector{model::paint::Paint::solid({1, 0, 0, 1})});
    return add(std::move(n));
  }
  void select(std::vector<NodeId> ids) {
    handle->edit([&](Session& s) { s.select_nodes(std::move(ids)); });
  }
  bool press(KeyPress key) { return host->key_pressed(key); }
  bool type(char c) { return press({.key = std::string(1, c), .character = char32_t(c)}); }

  template <class F>
  auto read(F f) {
    return handle->read(f);
  }
  const model::Node& node(NodeId id) {
    return *handle->read([&](const Session& s) { return s.committed().node(id)->node; });
  }
  geom::Affine transform(NodeId id) {
    return handle->read([&](const Session& s) { return s.committed().node(id)->node->transform; });
  }
  std::size_t steps() {
    return handle->read([](const Session& s) { return s.history().undo_count(); });
  }
  std::string last_op() {
    return handle->read([](const Session& s) {
      const auto* step = s.history().last_step();
      return step && step->meta.op ? std::string(step->meta.op->view()) : std::string();
    });
  }
  std::string last_label() {
    return handle->read([](const Session& s) {
      const auto* step = s.history().last_step();
      return step ? std::string(step->label.view()) : std::string();
    });
  }
  double opacity(NodeId id) { return node(id).opacity; }
  std::vector<NodeId> selection() {
    return handle->read([](const Session& s) { return s.selection(); });
  }
  std::size_t page_children() {
    return handle->read(
        [](const Session& s) { return s.committed().page(s.current_page())->children.size(); });
  }
};

const KeyPress kShiftRight{.key = "Right", .shift = true};
const KeyPress kAltDown{.key = "Down", .alt = true};

TEST(PropsHost, ShiftArrowNudgesTenAndTransformAgainMovesTenMore) {
  Fixture f;
  const NodeId r = f.rect();
  f.select({r});
  ASSERT_TRUE(f.press(kShiftRight));
  EXPECT_EQ(f.last_op(), "object.nudge_right10");
  EXPECT_EQ(f.host->last_transform(), (RepeatableTransform{RepeatableTransform::Kind::Move, 10, 0}));
  EXPECT_EQ(f.transform(r).e, 10.0);

  const std::size_t before = f.steps();
  EXPECT_EQ(f.host->run_action("edit.transform_again"), (ActionReply{"Repeated", 1}));
  EXPECT_EQ(f.transform(r).e, 20.0);
  EXPECT_EQ(f.last_op(), "object.move");
  EXPECT_EQ(f.last_label(), "Move");
  EXPECT_EQ(f.steps(), before + 1);
  // The repeat does not change what is repeated.
  EXPECT_EQ(f.host->run_action("edit.transform_again"), (ActionReply{"Repeated", 1}));
  EXPECT_EQ(f.transform(r).e, 30.0);
  EXPECT_EQ(f.transform(r).f, 0.0);
}

TEST(PropsHost, TransformAgainMovesOnThePageUnderARotatedParent) {
  Fixture f;
  model::Node group = model::Node::make("G", Tag::Group);
  group.transform = geom::Affine::rotate(0.5) * geom::Affine::scale(2.0);
  const NodeId g = f.add(group);
  const NodeId child = f.add(model::Node::make("C", Tag::Rect), g);
  f.select({child});
  CanvasKeyState keys;
  keys.last = {RepeatableTransform::Kind::Move, 3, 4};
  const geom::Affine world_before = group.transform * f.transform(child);
  ASSERT_TRUE(f.handle->edit([&](Session& s) { return repeat_transform(keys, s); }));
  const geom::Affine world_after = group.transform * f.transform(child);
  EXPECT_NEAR(world_after.e - world_before.e, 3.0, 1e-9);
  EXPECT_NEAR(world_after.f - world_before.f, 4.0, 1e-9);
}

TEST(PropsHost, TargetsUnderAParentScaledToZeroAreSkipped) {
  Fixture f;
  model::Node flat = model::Node::make("Flat", Tag::Group);
  flat.transform = geom::Affine::scale(0.0, 1.0);
  const NodeId g = f.add(flat);
  const NodeId inside = f.add(model::Node::make("In", Tag::Rect), g);
  const NodeId free = f.rect("Free");
  CanvasKeyState keys;
  keys.last = {RepeatableTransform::Kind::Move, 5, 0};

  f.select({inside, free});
  ASSERT_TRUE(f.handle->edit([&](Session& s) { return repeat_transform(keys, s); }));
  EXPECT_EQ(f.transform(free).e, 5.0);
  EXPECT_EQ(f.transform(inside), geom::Affine::identity());

  f.select({inside});
  const std::size_t before = f.steps();
  EXPECT_FALSE(f.handle->edit([&](Session& s) { return repeat_transform(keys, s); }));
  EXPECT_EQ(f.steps(), before);
  // Through the host, with nothing remembered yet.
  EXPECT_EQ(f.host->run_action("edit.transform_again"), (ActionReply{"Nothing to repeat", 0}));
}

TEST(PropsHost, AltArrowLeavesMovedCopiesAndTransformAgainCopiesAgain) {
  Fixture f;
  const NodeId r = f.rect();
  f.select({r});
  const std::size_t on_page = f.page_children();
  ASSERT_TRUE(f.press(kAltDown));
  EXPECT_EQ(f.last_op(), "object.copy_nudge");
  EXPECT_EQ(f.last_label(), "Move Copy");
  EXPECT_EQ(f.page_children(), on_page + 1);
  const std::vector<NodeId> copy = f.selection();
  ASSERT_EQ(copy.size(), 1u);
  EXPECT_NE(copy[0], r);
  EXPECT_EQ(f.transform(copy[0]).f, 1.0);
  EXPECT_EQ(f.transform(r).f, 0.0);
  EXPECT_EQ(f.host->last_transform(),
            (RepeatableTransform{RepeatableTransform::Kind::CopyNudge, 0, 1}));

  EXPECT_EQ(f.host->run_action("edit.transform_again"), (ActionReply{"Repeated", 1}));
  EXPECT_EQ(f.page_children(), on_page + 2);
  const std::vector<NodeId> again = f.selection();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(f.transform(again[0]).f, 2.0);
}

TEST(PropsHost, KeysLeftToTheWindow) {
  Fixture f;
  const NodeId r = f.rect();
  const NodeId text = f.add(model::Node::make("T", NodeKind::Text{model::rich::TextRun::make("hi")}));
  struct Case {
    const char* name;
    std::vector<NodeId> selection;
    commands::AppMode mode;
    KeyPress key;
  };
  const Case cases[] = {
      {"Alt+Left on text only", {text}, commands::AppMode::Design, {.key = "Left", .alt = true}},
      {"Draw mode", {r}, commands::AppMode::Draw, {.key = "Right"}},
      {"Draw mode digit", {r}, commands::AppMode::Draw, {.key = "5", .character = U'5'}},
      {"Ctrl", {r}, commands::AppMode::Design, {.key = "Right", .ctrl = true}},
      {"Meta digit", {r}, commands::AppMode::Design, {.key = "5", .character = U'5', .meta = true}},
      {"nothing selected", {}, commands::AppMode::Design, {.key = "Right"}},
      {"a letter", {r}, commands::AppMode::Design, {.key = "a", .character = U'a'}},
      {"Shift+digit", {r}, commands::AppMode::Design, {.key = "5", .character = U'5', .shift = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.handle->edit([&](Session& s) {
      s.set_mode(c.mode);
      s.select_nodes(c.selection);
    });
    const std::size_t before = f.steps();
    EXPECT_FALSE(f.press(c.key));
    EXPECT_EQ(f.steps(), before);
  }
  EXPECT_EQ(f.host->last_transform().kind, RepeatableTransform::Kind::None);
  // Alt+Left with a rectangle beside the text is a copy-nudge.
  f.handle->edit([&](Session& s) { s.set_mode(commands::AppMode::Design); });
  f.select({text, r});
  EXPECT_TRUE(f.press({.key = "Left", .alt = true}));
}

TEST(PropsHost, RemappedArrowIsNotANudge) {
  Fixture f;
  const NodeId r = f.rect();
  f.select({r});
  // Some other chord now nudges right: the pressed arrow is no longer the canvas's.
  f.handle->edit([](Session& s) {
    auto remaps = s.shortcuts();
    remaps["object.nudge_right"] = *commands::keys::KeyChord::parse("Ctrl+Alt+L");
    s.set_shortcuts(std::move(remaps));
  });
  EXPECT_FALSE(f.press({.key = "Right"}));
  EXPECT_EQ(f.transform(r).e, 0.0);
}

TEST(PropsHost, OpacityDigitsCommitThroughSession) {
  Fixture f;
  const NodeId r = f.rect();
  f.select({r});
  const std::uint64_t revision = f.read([](const Session& s) { return s.revision(); });

  // An open proposal does not survive a person's edit.
  f.handle->edit([](Session& s) { ASSERT_TRUE(s.begin_proposal("Agent")); });
  ASSERT_TRUE(f.type('7'));
  EXPECT_DOUBLE_EQ(f.opacity(r), 0.7);
  EXPECT_EQ(f.last_op(), "props.opacity");
  EXPECT_EQ(f.last_label(), "Opacity");
  EXPECT_GT(f.read([](const Session& s) { return s.revision(); }), revision) << "marked unsaved";
  EXPECT_FALSE(f.read([](const Session& s) { return s.proposal() != nullptr; }));

  f.now += 500ms;
  const std::size_t before = f.steps();
  ASSERT_TRUE(f.type('5'));
  EXPECT_DOUBLE_EQ(f.opacity(r), 0.75);
  EXPECT_EQ(f.steps(), before + 1) << "each digit is its own step";

  struct Case {
    std::vector<std::pair<std::chrono::milliseconds, char>> keys;  // wait, then type
    std::vector<double> want;
  };
  const Case cases[] = {
      {{{2000ms, '7'}, {1200ms, '5'}}, {0.7, 0.5}},
      {{{2000ms, '0'}}, {1.0}},
      {{{2000ms, '1'}, {100ms, '0'}}, {0.1, 0.1}},
      {{{2000ms, '5'}, {899ms, '5'}, {100ms, '3'}}, {0.5, 0.55, 0.3}},
  };
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      f.now += c.keys[i].first;
      ASSERT_TRUE(f.type(c.keys[i].second));
      EXPECT_DOUBLE_EQ(f.opacity(r), c.want[i]) << "key " << i;
    }
  }
  // Any other key forgets the pending digit.
  f.now += 2000ms;
  ASSERT_TRUE(f.type('4'));
  EXPECT_FALSE(f.press({.key = "x", .character = U'x'}));
  f.now += 100ms;
  ASSERT_TRUE(f.type('2'));
  EXPECT_DOUBLE_EQ(f.opacity(r), 0.2);

  // Undo takes back one digit's step.
  f.handle->edit([](Session& s) { ASSERT_TRUE(s.undo()); });
  EXPECT_DOUBLE_EQ(f.opacity(r), 0.4);
}

TEST(PropsHost, OpacityOfNothingRecordsNothing) {
  Fixture f;
  f.rect();
  const std::size_t before = f.steps();
  EXPECT_TRUE(f.handle->edit([](Session& s) { return props::set_opacity_percent(s, 30); }));
  EXPECT_EQ(f.steps(), before);
}

TEST(PropsHost, ActionReplies) {
  Fixture f;
  const NodeId a = f.rect("Alpha");
  const NodeId b = f.rect("Beta");
  // Beta in another colour, so that pasting Alpha's properties changes it.
  f.handle->edit([&](Session& s) {
    const model::Node blue =
        model::Node::with_fill(*s.committed().node(b)->node, model::paint::Rgba{0, 0, 1, 1});
    ASSERT_TRUE(s.commit(Tx::make("Blue").with(model::tx::TxOp::SetNode{
                             std::make_shared<const model::Node>(blue), b}),
                         "blue"));
  });
  struct Case {
    std::vector<NodeId> selection;
    std::string action;
    ActionReply want;
    bool records;
  };
  const Case cases[] = {
      {{}, "edit.copy_properties", {"Select an object to copy its properties", 0}, false},
      {{a}, "edit.paste_properties", {"Copy properties first", 0}, false},
      {{}, "canvas.swap_fill_stroke", {"Swapped fill and stroke", 1}, false},
      {{}, "canvas.default_fill_stroke", {"Default fill and stroke", 1}, false},
      {{a}, "page:", {"There is no such page.", 0}, false},
      {{a}, "page:+", {"There is no such page.", 0}, false},
      {{a}, "page:-7", {"There is no such page.", 0}, false},
      {{a}, "page:7x", {"There is no such page.", 0}, false},
      {{a}, "page:99999999999999999999999", {"There is no such page.", 0}, false},
      {{a}, "page:424242", {"There is no such page.", 0}, false},
      {{a}, "pick:not-a-uuid", {"That object is gone", 0}, false},
      {{a}, "pick:00000000-0000-4000-8000-000000000000", {"That object is gone", 0}, false},
      {{}, "ai.generate", {"Describe what to generate", 1}, false},
      {{a, b}, "ai.edit_with_instruction", {"Applies to 2 objects.", 1}, false},
      {{a}, "ai.edit_with_instruction", {"Applies to \u201cAlpha\u201d.", 1}, false},
      {{}, "ai.edit_with_instruction", {"Select what the instruction is for", 0}, false},
      {{a}, "panel:fill.add", {"Not available here", 0}, false},
      {{a}, "edit.copy_properties", {"Properties copied", 1}, false},
      {{b}, "edit.paste_properties", {"Properties pasted", 1}, true},
      {{a}, "canvas.swap_fill_stroke", {"Swapped fill and stroke", 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    EXPECT_TRUE(PropsHost::claims(c.action));
    f.select(c.selection);
    const std::size_t before = f.steps();
    EXPECT_EQ(f.host->run_action(c.action), c.want);
    EXPECT_EQ(f.steps(), before + (c.records ? 1 : 0));
    if (c.action.starts_with("pick:")) {
      EXPECT_EQ(f.selection(), c.selection);
    }
  }
  EXPECT_EQ(f.last_op(), "props.swap");
  EXPECT_EQ(f.last_label(), "Swap Fill and Stroke");
  f.select({b});
  EXPECT_EQ(f.host->run_action("canvas.default_fill_stroke"), (ActionReply{"Default fill and stroke", 1}));
  EXPECT_EQ(f.last_op(), "props.defaults");
  EXPECT_EQ(f.last_label(), "Default Fill and Stroke");
  EXPECT_FALSE(PropsHost::claims("view.zoom_in"));
  EXPECT_FALSE(PropsHost::claims("edit.undo"));
}

TEST(PropsHost, PickSelectsByUuidAndReselectRestores) {
  Fixture f;
  const NodeId a = f.rect();
  const NodeId b = f.rect();
  const std::string uuid =
      f.read([&](const Session& s) { return base::to_string(*s.committed().uuid_of(b)); });
  EXPECT_EQ(f.host->run_action("pick:" + uuid), (ActionReply{"Selected", 1}));
  EXPECT_EQ(f.selection(), (std::vector<NodeId>{b}));
  f.select({a, b});
  f.select({b});
  EXPECT_EQ(f.host->selection_memory().previous, (std::vector<NodeId>{a, b}));
  EXPECT_EQ(f.host->run_action("selection.reselect"), (ActionReply{"Reselected", 1}));
  EXPECT_EQ(f.selection(), (std::vector<NodeId>{a, b}));
  // Reselecting is itself a change: the next one goes back again.
  EXPECT_EQ(f.host->run_action("selection.reselect"), (ActionReply{"Reselected", 1}));
  EXPECT_EQ(f.selection(), (std::vector<NodeId>{b}));
}

TEST(PropsHost, ReselectWithNothingRememberedKeepsTheSelection) {
  Fixture f;
  const NodeId a = f.rect();
  const NodeId b = f.rect();
  f.select({a});
  // The same list again is no change: nothing earlier is remembered.
  f.select({a});
  EXPECT_EQ(f.host->run_action("selection.reselect"), (ActionReply{"Nothing to reselect", 0}));
  EXPECT_EQ(f.selection(), (std::vector<NodeId>{a}));
  // A previous selection that was deleted since is nothing to go back to.
  f.select({b});
  f.handle->edit([&](Session& s) {
    ASSERT_TRUE(s.commit(Tx::make("del").with(model::tx::TxOp::Remove{a}), "del"));
  });
  EXPECT_EQ(f.host->run_action("selection.reselect"), (ActionReply{"Nothing to reselect", 0}));
  EXPECT_EQ(f.selection(), (std::vector<NodeId>{b}));
}

TEST(PropsHost, ASelectionChangeEndsThePendingDigit) {
  Fixture f;
  const NodeId a = f.rect();
  const NodeId b = f.rect();
  f.select({a});
  ASSERT_TRUE(f.type('5'));
  f.select({b});
  f.now += 100ms;
  ASSERT_TRUE(f.type('3'));
  // Not 53 %: the digit typed after the change starts a new value.
  EXPECT_DOUBLE_EQ(f.opacity(b), 0.3);
  EXPECT_DOUBLE_EQ(f.opacity(a), 0.5);
}

TEST(PropsHost, PageActionMovesTheSelectionKeepingItsPlace) {
  Fixture f;
  model::Node moved = model::Node::make("M", Tag::Rect);
  moved.transform = geom::Affine::translate(5, 6);
  model::Node group = model::Node::make("G", Tag::Group);
  group.transform = geom::Affine::translate(100, 200);
  const NodeId g = f.add(group);
  const NodeId m = f.add(moved, g);
  f.handle->edit([](Session& s) {
    model::Page page = model::Page::make("Seven");
    page.id = PageId(7);
    ASSERT_TRUE(s.commit(Tx::make("page").with(model::tx::TxOp::InsertPage{page, 1}), "page"));
  });
  f.select({});
  EXPECT_EQ(f.host->run_action("page:+7"), (ActionReply{"Nothing to move", 0}));
  f.select({m});
  const std::size_t before = f.steps();
  const PageId here = f.read([](const Session& s) { return s.current_page(); });
  EXPECT_EQ(f.host->run_action("page:+7"), (ActionReply{"Moved to Seven", 1}));
  EXPECT_EQ(f.steps(), before + 1);
  EXPECT_EQ(f.last_op(), "object.move_to_page");
  EXPECT_EQ(f.last_label(), "Move to Page");
  f.read([&](const Session& s) {
    EXPECT_EQ(s.committed().page_of(m), PageId(7));
    EXPECT_EQ(s.current_page(), here);
    EXPECT_TRUE(s.selection().empty());
    EXPECT_EQ(s.committed().node(m)->node->transform, geom::Affine::translate(105, 206));
  });
}

TEST(PropsHost, ViewToggleSavesTheFileAndTellsOnlyItsWindow) {
  Fixture f;
  f.handle->edit([](Session& s) {
    model::Page page = model::Page::make("Other");
    ASSERT_TRUE(s.commit(Tx::make("page").with(model::tx::TxOp::InsertPage{page, 1}), "page"));
  });
  const PageId other = f.read([](const Session& s) { return s.committed().pages_iter()[1].id; });
  auto page_window = f.handle->open_page_window(other);
  std::vector<std::string> heard;
  f.handle->subscribe([&](session::ChangeKind k) { heard.push_back("main" + std::to_string(k)); });
  page_window->subscribe([&](session::ChangeKind k) { heard.push_back("page" + std::to_string(k)); });

  EXPECT_EQ(f.host->run_action("view.grid"), (ActionReply{"On", 1}));
  EXPECT_EQ(heard, (std::vector<std::string>{"main12"}));
  EXPECT_EQ(f.host->run_action("view.grid"), (ActionReply{"Off", 1}));
  EXPECT_EQ(f.host->settings().view.at("view.grid"), false);

  std::ifstream in(f.folder / "properties.json");
  const nlohmann::json saved = nlohmann::json::parse(in);
  EXPECT_EQ(saved.at("view").at("view.grid"), false);
  EXPECT_EQ(load_props_settings(f.folder).view, f.host->settings().view);

  // A page window's own host answers its own window only.
  auto page_host = PropsHost::create(page_window);
  heard.clear();
  EXPECT_EQ(page_host->run_action("view.layers"), (ActionReply{"On", 1}));
  EXPECT_EQ(heard, (std::vector<std::string>{"page12"}));
}

TEST(PropsHost, PastePropertiesSkipsLockedTargetsInOneStep) {
  Fixture f;
  const NodeId source = f.rect("Source");
  model::Node locked = model::Node::make("Locked", Tag::Path);
  locked.locked = true;
  const NodeId l = f.add(locked);
  const NodeId e = f.add(model::Node::make("Free", Tag::Ellipse));
  f.select({source});
  ASSERT_EQ(f.host->run_action("edit.copy_properties"), (ActionReply{"Properties copied", 1}));
  f.select({l, e});
  const std::size_t before = f.steps();
  EXPECT_EQ(f.host->run_action("edit.paste_properties"), (ActionReply{"Properties pasted", 1}));
  EXPECT_EQ(f.steps(), before + 1);
  EXPECT_EQ(f.last_op(), "edit.paste_properties");
  EXPECT_EQ(f.last_label(), "Paste Properties");
  EXPECT_EQ(f.node(e).paints, f.node(source).paints);
  EXPECT_TRUE(f.node(l).paints->empty());
}

}  // namespace
}  // namespace app::props_host

namespace app::props_host {
namespace {

TEST(PropsHostPanels, WidthsAreKeptInRangeSharedByTheFilesHostsAndWrittenOnlyWhenChanged) {
  Fixture f;
  const fs::path file = f.folder / "properties.json";
  EXPECT_EQ(f.host->panel_extent(true), std::nullopt);
  for (const auto& [asked, kept] : {std::pair<std::int64_t, std::uint32_t>{100, 180},
                                    {900, 480},
                                    {-5, 180},
                                    {std::int64_t{1} << 40, 480},
                                    {310, 310}}) {
    f.host->set_panel_extent(true, asked);
    EXPECT_EQ(f.host->panel_extent(true), kept) << asked;
  }
  EXPECT_EQ(load_props_settings(f.folder).panel_left, 310u);
  // The same width again writes nothing.
  fs::remove(file);
  f.host->set_panel_extent(true, 310);
  EXPECT_FALSE(fs::exists(file));

  // A second window's host of the same file sees the width and keeps it in
  // what it writes.
  auto other = PropsHost::create(f.handle);
  EXPECT_EQ(other->panel_extent(true), 310u);
  other->set_panel_extent(false, 250);
  EXPECT_EQ(f.host->panel_extent(false), 250u);
  f.host->set_view_toggle("view.grid", true);
  const PropsSettings saved = load_props_settings(f.folder);
  EXPECT_EQ(saved.panel_left, 310u);
  EXPECT_EQ(saved.panel_right, 250u);
  EXPECT_EQ(f.host->settings().panel_right, 250u);
}

}  // namespace
}  // namespace app::props_host
