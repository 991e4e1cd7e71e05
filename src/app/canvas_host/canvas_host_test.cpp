#include "app/session/session_testing.hpp"
#include "app/canvas_host/canvas_host.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "commands/geometry.hpp"
#include "model/motion/track.hpp"
#include "model/node.hpp"
#include "model/text/format_edit.hpp"
#include "model/tx/apply.hpp"
#include "model/tx/tx_testing.hpp"

namespace app::canvas_host {
namespace {

using model::NodeId;
using model::Parent;
using model::tx::Tx;
using model::tx::TxOp;
using Kinds = std::vector<session::ChangeKind>;
using session::Session;

session::AutosaveConfig no_autosave() {
  session::AutosaveConfig c;
  c.enabled = false;
  return c;
}

NodeId insert(Session& s, Parent parent, model::Node node) {
  model::Subtree sub = model::Subtree::make(std::make_shared<const model::Node>(std::move(node)));
  const NodeId id = sub.entries.front().id;
  const model::ChildList* kids = s.committed().children(parent);
  EXPECT_TRUE(s.commit(Tx::make("add").with(TxOp::Insert{parent, std::move(sub.entries),
                                                         kids ? kids->size() : 0}),
                       "add"));
  return id;
}

model::Node rect_node(std::string_view name, geom::Rect r) {
  return model::Node::make(name, model::NodeKind(model::NodeKind::Rect{r, {}, {}}));
}

model::Node frame_node(std::string_view name, geom::Rect r) {
  model::Node n = model::Node::make(name, model::NodeKind::Tag::Frame);
  n.kind.get_mut<model::NodeKind::Frame>()->rect = r;
  return n;
}

// A blank document with rectangles A (0,0)-(10,10) and B (50,0)-(60,10) on
// its page, a canvas host and a listener that records kinds.
struct Fixture {
  std::shared_ptr<SharedHandle> handle =
      SharedHandle::make(session::Session::new_document(no_autosave()));
  std::shared_ptr<CanvasHostImpl> canvas = CanvasHostImpl::make(handle);
  model::PageId page;
  NodeId a, b;
  Kinds heard;

  Fixture() {
    handle->edit([&](Session& s) {
      page = s.current_page();
      a = insert(s, Parent::page(page), rect_node("A", {0, 0, 10, 10}));
      b = insert(s, Parent::page(page), rect_node("B", {50, 0, 60, 10}));
    });
    handle->subscribe([this](session::ChangeKind k) { heard.push_back(k); });
  }
  template <class F>
  auto read(F&& f) {
    return handle->read(std::forward<F>(f));
  }
  geom::Rect box(NodeId id) {
    return read([&](const Session& s) { return commands::node_world_bounds(s.shown(), id); });
  }
  std::size_t steps() {
    return read([](const Session& s) { return s.history().undo_count(); });
  }
};

TEST(CanvasHost, PreviewsThenOneStep) {
  Fixture f;
  const std::size_t steps = f.steps();
  const std::uint64_t revision = f.read([](const Session& s) { return s.revision(); });
  const std::vector<NodeId> ids{f.a};
  for (double dx : {5.0, 10.0, 20.0}) {
    f.heard.clear();
    f.canvas->preview_move(ids, geom::Affine::translate(dx, 3), 500, 500);
    EXPECT_EQ(f.heard, (Kinds{7, 2, 11}));
    EXPECT_DOUBLE_EQ(f.box(f.a).x0, dx);
  }
  EXPECT_EQ(f.steps(), steps);
  f.heard.clear();
  f.canvas->commit_preview("Move");
  EXPECT_EQ(f.heard, (Kinds{7, 2, 11}));
  EXPECT_EQ(f.steps(), steps + 1);
  EXPECT_EQ(f.read([](const Session& s) { return s.revision(); }), revision + 1);
  EXPECT_EQ(f.read([](const Session& s) { return std::string(s.history().last_step()->label.view()); }),
            "Move");
  EXPECT_DOUBLE_EQ(f.box(f.a).x0, 20.0);
  EXPECT_DOUBLE_EQ(f.box(f.a).y0, 3.0);
  f.handle->edit([](Session& s) { EXPECT_TRUE(s.undo()); });
  EXPECT_DOUBLE_EQ(f.box(f.a).x0, 0.0);

  // A commit or cancel without an open preview queues nothing.
  f.heard.clear();
  f.canvas->commit_preview("Move");
  f.canvas->cancel_preview();
  EXPECT_TRUE(f.heard.empty());
}

TEST(CanvasHost, CopyDragReusesCopies) {
  Fixture f;
  const model::Document before = f.read([](const Session& s) { return s.shown(); });
  f.handle->edit([&](Session& s) { s.select_nodes({f.b}); });
  const std::vector<NodeId> one{f.a};
  const std::vector<NodeId> first = f.canvas->preview_copy(one, geom::Affine::translate(1, 0));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_NE(first[0], f.a);
  for (int i = 2; i <= 10; ++i) {
    EXPECT_EQ(f.canvas->preview_copy(one, geom::Affine::translate(i, 0)), first);
  }
  EXPECT_DOUBLE_EQ(f.box(first[0]).x0, 10.0);
  EXPECT_DOUBLE_EQ(f.box(f.a).x0, 0.0);

  const std::vector<NodeId> both{f.a, f.b};
  const std::vector<NodeId> second = f.canvas->preview_copy(both, geom::Affine::translate(0, 20));
  ASSERT_EQ(second.size(), 2u);
  EXPECT_NE(second[0], first[0]);
  // Only the new copies are shown: the preview always starts from the base.
  EXPECT_EQ(f.read([&](const Session& s) { return s.shown().node(first[0]); }), nullptr);

  // Cancelling leaves the document and the selection as before the drag.
  f.canvas->cancel_preview();
  EXPECT_TRUE(f.read([&](const Session& s) { return model::Document::same_content(s.shown(), before); }));
  EXPECT_EQ(f.read([](const Session& s) { return s.selection(); }), (std::vector<NodeId>{f.b}));

  // Committing selects the copies; a new drag makes new ones.
  const std::vector<NodeId> third = f.canvas->preview_copy(one, geom::Affine::translate(0, 30));
  ASSERT_EQ(third.size(), 1u);
  EXPECT_NE(third[0], first[0]);
  f.canvas->commit_preview("Duplicate");
  EXPECT_EQ(f.read([](const Session& s) { return s.selection(); }), third);
  EXPECT_DOUBLE_EQ(f.box(third[0]).y0, 30.0);
}

TEST(CanvasHost, MotionModeDrawsThePosedDocument) {
  Fixture f;
  using model::motion::KeyValue;
  using model::motion::Motion;
  using model::motion::MotionProperty;
  const auto linear = model::motion::Easing::linear();
  Motion m = Motion::set_key(Motion{}, MotionProperty::X, KeyValue::number(0), linear, 0);
  m = Motion::set_key(m, MotionProperty::X, KeyValue::number(100), linear, 1000);
  f.handle->edit([&](Session& s) {
    ASSERT_TRUE(s.commit(Tx::make("Key").with(TxOp::SetMotion{f.a, std::make_shared<const Motion>(m)}),
                         "test.key"));
    app::session::SessionTestAccess::player(s).playhead = 500;
  });
  const std::size_t steps = f.steps();
  const auto drawn_x = [&] { return commands::node_world_bounds(f.canvas->document(), f.a).x0; };
  EXPECT_NEAR(drawn_x(), 0.0, 1e-9) << "Design mode draws the document as it is";
  f.handle->edit([](Session& s) { s.set_mode(commands::AppMode::Motion); });
  EXPECT_NEAR(drawn_x(), 50.0, 1e-9) << "posed at the playhead";
  f.handle->edit([](Session& s) { app::session::SessionTestAccess::player(s).playhead = 1000; });
  EXPECT_NEAR(drawn_x(), 100.0, 1e-9);
  EXPECT_NEAR(commands::node_world_bounds(f.canvas->document(), f.b).x0, 50.0, 1e-9) << "not animated";
  // Posing is a view: nothing recorded, the document itself unmoved.
  EXPECT_EQ(f.steps(), steps);
  EXPECT_NEAR(f.box(f.a).x0, 0.0, 1e-9);
}

TEST(CanvasHost, DrawsShapesByKind) {
  struct Case {
    std::string kind;
    geom::Point from, to;
    std::string name;
    model::NodeKind::Tag tag;
    geom::Rect box;
    std::string label;  // the undo step's
    std::string op;
  };
  const Case cases[] = {
      {"ellipse", {100, 80}, {20, 10}, "Ellipse", model::NodeKind::Tag::Ellipse, {20, 10, 100, 80}, "Draw Ellipse", "draw.shape"},
      {"rectangle", {100, 80}, {20, 10}, "Rectangle", model::NodeKind::Tag::Rect, {20, 10, 100, 80}, "Draw Rectangle", "draw.shape"},
      // The kind is compared exactly: anything else draws a line.
      {"Rectangle", {100, 80}, {20, 10}, "Line", model::NodeKind::Tag::Path, {20, 10, 100, 80}, "Draw Line", "draw.shape"},
      {"browser", {10.4, 10.4}, {10.6, 10.6}, "Browser View", model::NodeKind::Tag::Frame, {10, 10, 11, 11}, "Browser View", "draw.browser"},
  };
  for (const Case& c : cases) {
    Fixture f;
    ASSERT_TRUE(f.canvas->draw_shape(c.kind, c.from.x, c.from.y, c.to.x, c.to.y)) << c.kind;
    const std::vector<NodeId> sel = f.read([](const Session& s) { return s.selection(); });
    ASSERT_EQ(sel.size(), 1u) << c.kind;
    const model::Document doc = f.read([](const Session& s) { return s.shown(); });
    const model::NodeEntry* e = doc.node(sel[0]);
    EXPECT_EQ(e->node->name.view(), c.name);
    EXPECT_EQ(e->node->kind.tag(), c.tag) << c.kind;
    const geom::Rect r = commands::node_world_bounds(doc, sel[0]);
    EXPECT_NEAR(r.x0, c.box.x0, 1e-9) << c.kind;
    EXPECT_NEAR(r.y1, c.box.y1, 1e-9) << c.kind;
    const model::ChildList* siblings = doc.children(e->parent);
    EXPECT_EQ((*siblings)[siblings->size() - 1], sel[0]) << "on top: " << c.kind;
    if (c.tag == model::NodeKind::Tag::Path) {
      EXPECT_TRUE(e->node->paints->empty());
    }
    const auto* step = f.read([](const Session& s) { return s.history().last_step(); });
    EXPECT_EQ(step->label.view(), c.label);
    EXPECT_EQ(step->meta.op->view(), c.op);
    // What Undo names is the label too.
    const auto undone = f.handle->edit([](Session& s) { return s.undo(); });
    ASSERT_TRUE(undone && *undone) << c.kind;
    EXPECT_EQ(**undone, c.label);
    if (c.tag == model::NodeKind::Tag::Ellipse) {
      EXPECT_EQ(e->node->paints->size(), 1u);
    }
  }
}

TEST(CanvasHost, DrawsIntoTheFrameUnderTheCentre) {
  Fixture f;
  const NodeId layer = f.handle->edit([&](Session& s) {
    return insert(s, Parent::page(f.page), model::Node::new_layer("Layer", {0, 0, 0, 1}));
  });
  const NodeId frame = f.handle->edit([&](Session& s) {
    model::Node n = frame_node("Frame", {0, 0, 200, 200});
    n.transform = geom::Affine::translate(200, 200);
    app::session::SessionTestAccess::active_layer(s) = layer;
    return insert(s, Parent::page(f.page), std::move(n));
  });
  ASSERT_TRUE(f.canvas->draw_shape("rectangle", 250, 250, 270, 260));
  const model::Document doc = f.read([](const Session& s) { return s.shown(); });
  const NodeId id = f.read([](const Session& s) { return s.selection().front(); });
  EXPECT_EQ(doc.node(id)->parent, Parent::node(frame));
  const geom::Rect r = commands::node_world_bounds(doc, id);
  EXPECT_NEAR(r.x0, 250, 1e-9);
  EXPECT_NEAR(r.y1, 260, 1e-9);
  // Away from the frame it goes into the active layer.
  ASSERT_TRUE(f.canvas->draw_shape("ellipse", 10, 10, 20, 20));
  const NodeId other = f.read([](const Session& s) { return s.selection().front(); });
  EXPECT_EQ(f.read([&](const Session& s) { return s.shown().node(other)->parent; }),
            Parent::node(layer));
}

TEST(CanvasHost, TextRangeChangesQueueOnlyWhenTheyChangeOnCharacterBoundaries) {
  Fixture f;
  f.heard.clear();
  f.canvas->set_text_range(f.a, 2, 5);
  f.canvas->set_text_range(f.a, 5, 2);
  EXPECT_EQ(f.heard, (Kinds{2}));
  std::vector<bool> flags;
  f.canvas->on_change([&](bool selection) { flags.push_back(selection); });
  const auto text = f.handle->edit([&](Session& s) { return s.new_text("héllo", 300, 300); });
  ASSERT_TRUE(text);
  f.canvas->end_text_edit(*text);
  f.canvas->set_text_range(*text, 2, 2);  // inside the two bytes of "é"
  EXPECT_EQ(f.canvas->text_range()->second, (std::pair<std::size_t, std::size_t>{1, 1}));
  EXPECT_FALSE(flags.empty());
}

TEST(CanvasHost, EachTextEditIsItsOwnStepAndADeletedNodeTakesNone) {
  Fixture f;
  const auto text = f.handle->edit([&](Session& s) { return s.new_text("ab", 300, 300); });
  ASSERT_TRUE(text);
  const auto steps = [&] {
    return f.handle->read([](const Session& s) { return s.history().undo_count(); });
  };
  const std::size_t before = steps();
  f.canvas->edit_text(*text, {}, "abc");
  f.canvas->edit_text(*text, {}, "abcd");
  EXPECT_EQ(steps(), before + 2) << "typed quickly, still one step each";
  const std::string label = f.handle->read(
      [](const Session& s) { return std::string(s.history().last_step()->forward.label.view()); });
  EXPECT_EQ(label, "Edit text");
  f.handle->edit([&](Session& s) { (void)s.undo(); });
  EXPECT_EQ(f.handle->read([&](const Session& s) {
    return std::string(s.committed().node(*text)->node->kind.get<model::NodeKind::Text>()->run.text.view());
  }), "abc");
  f.handle->edit([&](Session& s) {
    ASSERT_TRUE(s.commit(model::tx::Tx::make("Delete").with(model::tx::TxOp::Remove{*text}), "delete"));
  });
  const std::size_t gone = steps();
  f.canvas->edit_text(*text, {}, "x");
  EXPECT_EQ(steps(), gone) << "the commit on a node deleted meanwhile adds nothing";
}

// "Hello" at size 40 in "Hello world": a typed edit keeps both formats; an
// edit whose removed text no longer stands at its range is dropped.
TEST(CanvasHost, TextEditsKeepTheFormatsWhereTheirTextStillStands) {
  using ui::text_edit::TextEdit;
  Fixture f;
  const auto text = f.handle->edit([&](Session& s) { return s.new_text("Hello world", 300, 300); });
  ASSERT_TRUE(text);
  f.handle->edit([&](Session& s) {
    auto node = std::make_shared<model::Node>(*s.committed().node(*text)->node);
    model::text_ops::apply_format(node->kind.get_mut<model::NodeKind::Text>()->run,
                                  [](model::rich::TextRun& r) { r.size = 40; },
                                  model::text_ops::ByteRange{0, 5});
    ASSERT_TRUE(s.commit(Tx::make("Size").with(TxOp::SetNode{std::move(node), *text}), "size"));
  });
  const auto run = [&] {
    return f.handle->read([&](const Session& s) {
      return s.committed().node(*text)->node->kind.get<model::NodeKind::Text>()->run;
    });
  };
  struct Case {
    const char* what;
    std::vector<TextEdit> edits;
    const char* text;
    std::vector<std::size_t> large;  // offsets at size 40
    std::vector<std::size_t> small;
  };
  const std::vector<Case> cases = {
      {"typed at the end", {{.removed = "", .inserted = "!", .start = 11, .end = 11}},
       "Hello world!", {0, 4}, {5, 6, 11}},
      {"typed inside the large word", {{.removed = "", .inserted = "X", .start = 2, .end = 2}},
       "HeXllo world", {0, 2, 5}, {6, 7}},
      {"a selection replaced", {{.removed = "world", .inserted = "there", .start = 6, .end = 11}},
       "Hello there", {0, 4}, {5, 6, 10}},
      {"a stale edit dropped, the next one kept",
       {{.removed = "zz", .inserted = "Q", .start = 0, .end = 2},
        {.removed = "", .inserted = "?", .start = 11, .end = 11}},
       "Hello world?", {0, 4}, {5, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f.canvas->edit_text(*text, c.edits, c.text);
    const model::rich::TextRun after = run();
    EXPECT_EQ(after.text.view(), c.text);
    for (const std::size_t at : c.large) EXPECT_EQ(after.char_format_at(at).size, 40) << at;
    for (const std::size_t at : c.small) EXPECT_NE(after.char_format_at(at).size, 40) << at;
    f.handle->edit([&](Session& s) { (void)s.undo(); });
    ASSERT_EQ(run().text.view(), "Hello world");
  }
}

TEST(ToolHost, ApplyOnLockedDocumentNotes) {
  Fixture f;
  auto tools_host = make_tool_host(f.handle);
  commands::tools::ToolHost& tools = *tools_host;
  f.handle->edit([](Session& s) {
    EXPECT_TRUE(s.commit(Tx::make("lock").with(TxOp::SetDocumentInfo{model::SharedText("d"), true}),
                         "lock"));
  });
  const std::size_t steps = f.steps();
  f.heard.clear();
  tools.apply(Tx::make("Move").with(TxOp::Remove{f.a}), "pen.move");
  EXPECT_EQ(f.heard, (Kinds{5}));
  EXPECT_EQ(f.steps(), steps);
  const session::Note note = f.read([](const Session& s) { return s.notes().front(); });
  EXPECT_EQ(note.label, "Could not change the path");
  EXPECT_EQ(note.text,
            "The document is locked. Unlock it from the project menu (Unlock Document) to change it.");
  EXPECT_NE(f.read([&](const Session& s) { return s.shown().node(f.a); }), nullptr);
}

TEST(CanvasHost, DrawingOnALockedDocumentSaysWhyOnce) {
  Fixture f;
  f.handle->edit([](Session& s) {
    EXPECT_TRUE(s.commit(Tx::make("lock").with(TxOp::SetDocumentInfo{model::SharedText("d"), true}),
                         "lock"));
  });
  const std::size_t steps = f.steps();
  const std::size_t notes = f.read([](const Session& s) { return s.notes().size(); });
  for (const char* kind : {"rectangle", "ellipse", "frame"}) {
    EXPECT_FALSE(f.canvas->draw_shape(kind, 10, 10, 90, 60)) << kind;
  }
  EXPECT_EQ(f.steps(), steps);
  ASSERT_EQ(f.read([](const Session& s) { return s.notes().size(); }), notes + 1)
      << "one note for the same refusal in a row";
  const session::Note note = f.read([](const Session& s) { return s.notes().front(); });
  EXPECT_EQ(note.label, "Locked");
  EXPECT_EQ(note.text, model::message(model::HistoryError::Locked{}));
}

TEST(ToolHost, PreviewsCommitAndCancelThroughTheSession) {
  Fixture f;
  auto tools_host = make_tool_host(f.handle);
  commands::tools::ToolHost& tools = *tools_host;
  const std::size_t steps = f.steps();
  f.heard.clear();
  tools.cancel_preview();
  tools.commit_preview("Pen");
  EXPECT_TRUE(f.heard.empty());
  tools.preview(Tx::make("empty"));
  EXPECT_TRUE(tools.preview_open());
  tools.preview(Tx::make("gone").with(TxOp::Remove{f.a}));
  EXPECT_EQ(tools.base_document().node(f.a) != nullptr, true);
  EXPECT_EQ(tools.document().node(f.a), nullptr);
  tools.commit_preview("Pen");
  EXPECT_FALSE(tools.preview_open());
  EXPECT_EQ(f.steps(), steps + 1);
  // The guides host's cancel is the same edit; apply replaces an open preview.
  GuidesHostImpl guides(f.handle);
  guides.preview(Tx::make("gone").with(TxOp::Remove{f.b}));
  guides.apply(Tx::make("Guide"), "guides.add");
  EXPECT_FALSE(tools.preview_open());
  EXPECT_NE(tools.document().node(f.b), nullptr);
}

TEST(GuidesHost, PageNameOfAVanishedPageIsEmpty) {
  Fixture f;
  GuidesHostImpl guides(f.handle);
  auto tools_host = make_tool_host(f.handle);
  commands::tools::ToolHost& tools = *tools_host;
  const std::string name = guides.page_name();
  EXPECT_FALSE(name.empty());
  // Shown without its page: the preview removes it.
  model::Page extra = model::Page::make("Spare");
  f.handle->edit([&](Session& s) {
    EXPECT_TRUE(s.commit(Tx::make("page").with(TxOp::InsertPage{extra, 1}), "page"));
  });
  Tx drop = Tx::make("drop");
  for (NodeId id : f.read([&](const Session& s) {
         const model::ChildList* kids = s.shown().children(Parent::page(f.page));
         return std::vector<NodeId>(kids->begin(), kids->end());
       })) {
    drop = std::move(drop).with(TxOp::Remove{id});
  }
  tools.preview(std::move(drop).with(TxOp::RemovePage{f.page}));
  ASSERT_TRUE(tools.preview_open());
  EXPECT_EQ(guides.page_name(), "");
  guides.cancel_preview();
  EXPECT_EQ(guides.page_name(), name);
}

// The canvas's transaction builders.
TEST(CanvasEdit, CopyInARotatedGroupMovesByExactlyTOnThePage) {
  Fixture f;
  const NodeId group = f.handle->edit([&](Session& s) {
    model::Node g = model::Node::make("G", model::NodeKind::Tag::Group);
    g.transform = geom::Affine::rotate(0.7) * geom::Affine::translate(30, 5);
    return insert(s, Parent::page(f.page), std::move(g));
  });
  const NodeId inner = f.handle->edit(
      [&](Session& s) { return insert(s, Parent::node(group), rect_node("in", {0, 0, 10, 4})); });
  const model::Document doc = f.read([](const Session& s) { return s.shown(); });
  const commands::CommandContext ctx(commands::CommandEnv::make(f.page), doc);
  const std::vector<NodeId> ids{inner};
  const std::vector<edit::CopyEntry> copies = edit::prepare_copies(ctx, ids);
  ASSERT_EQ(copies.size(), 1u);
  const Tx tx = edit::copy_transaction(doc, copies, geom::Affine::translate(7, -3), "Copy");
  auto after = model::tx::apply(doc, tx);
  ASSERT_TRUE(after);
  const NodeId copy = edit::copy_ids(copies)[0];
  const geom::Rect from = commands::node_world_bounds(doc, inner);
  const geom::Rect to = commands::node_world_bounds(after->document, copy);
  EXPECT_NEAR(to.x0 - from.x0, 7, 1e-9);
  EXPECT_NEAR(to.y0 - from.y0, -3, 1e-9);
  EXPECT_NEAR(to.x1 - from.x1, 7, 1e-9);
  EXPECT_EQ(after->document.node(copy)->parent, Parent::node(group));
}

TEST(CanvasEdit, MoveDropsOnlyInsideTheHalfOpenFrameBox) {
  Fixture f;
  const NodeId frame = f.handle->edit(
      [&](Session& s) { return insert(s, Parent::page(f.page), frame_node("F", {100, 100, 200, 200})); });
  const model::Document doc = f.read([](const Session& s) { return s.shown(); });
  const std::vector<NodeId> ids{f.a};
  struct Case {
    double x, y;
    bool dropped;
  };
  for (const Case& c : {Case{150, 150, true}, Case{100, 100, true}, Case{200, 150, false},
                        Case{150, 200, false}, Case{300, 300, false}}) {
    const Tx tx = edit::move_transaction(doc, f.page, ids, geom::Affine::translate(c.x, c.y), c.x, c.y);
    auto after = model::tx::apply(doc, tx);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->document.node(f.a)->parent == Parent::node(frame), c.dropped)
        << c.x << "," << c.y;
  }
  // A frame moved over itself drops nothing.
  const std::vector<NodeId> self{frame};
  const Tx tx = edit::move_transaction(doc, f.page, self, geom::Affine::translate(1, 1), 150, 150);
  auto after = model::tx::apply(doc, tx);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->document.node(frame)->parent, Parent::page(f.page));
}

}  // namespace
}  // namespace app::canvas_host
