// The layers list's rows against real documents and real edits: what the
// list widget sees (notifications, splices) is only what changed.

#include "ui/app_state/layer_rows.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/uuid.hpp"
#include "geom/curve.hpp"
#include "model/motion/track.hpp"
#include "model/node.hpp"
#include "model/tx/apply.hpp"

namespace {

using model::Document;
using model::Node;
using model::NodeId;
using model::NodeKind;
using model::Parent;
using model::tx::Tx;
using model::tx::TxOp;
using ui::app_state::LayerRows;
using ui::app_state::RowRef;

struct Edited {
  Document document;
  Tx inverse;
};

Edited run(const Document& doc, const Tx& tx) {
  auto applied = model::tx::apply(doc, tx);
  EXPECT_TRUE(applied.has_value());
  return {applied->document, applied->inverse};
}

// Adds `node` as the last child of `parent`; answers its id.
NodeId add(Document& doc, const Parent& parent, Node node) {
  auto sub = model::Subtree::make(std::make_shared<const Node>(std::move(node)));
  const NodeId id = sub.entries.front().id;
  doc = run(doc, Tx::make("Add").append_child(doc, parent, sub.entries.front())).document;
  return id;
}

Document set_node(const Document& doc, NodeId id, const std::function<void(Node&)>& change) {
  Node node = *doc.node(id)->node;
  change(node);
  return run(doc, Tx::make("Set").with(TxOp(model::tx::TxOp::SetNode{
                                         std::make_shared<const Node>(std::move(node)), id})))
      .document;
}

MqlLayerObject* item(GListModel* model, guint i) {
  auto* row = MQL_LAYER_OBJECT(g_list_model_get_item(model, i));
  g_object_unref(row);  // the store keeps it
  return row;
}

std::string prop_string(MqlLayerObject* row, const char* name) {
  char* value = nullptr;
  g_object_get(row, name, &value, nullptr);
  std::string out = value ? value : "";
  g_free(value);
  return out;
}

guint prop_uint(MqlLayerObject* row, const char* name) {
  guint value = 0;
  g_object_get(row, name, &value, nullptr);
  return value;
}

// Counts what GTK's list widget would hear.
struct Watch {
  int splices = 0;
  std::map<std::string, int> notes;  // property name -> notifications

  void store(GListStore* s) {
    g_signal_connect(s, "items-changed",
                     G_CALLBACK(+[](GListModel*, guint, guint, guint, gpointer w) {
                       ++static_cast<Watch*>(w)->splices;
                     }),
                     this);
  }
  void row(MqlLayerObject* r) {
    g_signal_connect(r, "notify", G_CALLBACK(+[](GObject*, GParamSpec* p, gpointer w) {
                       ++static_cast<Watch*>(w)->notes[p->name];
                     }),
                     this);
  }
};

class LayerRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    page = doc.pages[0].id;
    a = add(doc, Parent::page(page), Node::make("A", NodeKind::Tag::Rect));
    b = add(doc, Parent::page(page), Node::make("B", NodeKind::Tag::Ellipse));
    frame = add(doc, Parent::page(page), Node::make("Frame", NodeKind::Tag::Frame));
    inner = add(doc, Parent::node(frame), Node::make("Inner", NodeKind::Tag::Text));
    rows.refresh(doc, page, {});
  }
  GListModel* top() { return G_LIST_MODEL(rows.store()); }

  Document doc;
  model::PageId page;
  NodeId a, b, frame, inner;
  LayerRows rows;
};

TEST_F(LayerRowsTest, ListsThePageTopMostFirstWithChildStores) {
  ASSERT_EQ(g_list_model_get_n_items(top()), 3u);
  EXPECT_EQ(prop_string(item(top(), 0), "name"), "Frame");
  EXPECT_EQ(prop_string(item(top(), 1), "name"), "B");
  EXPECT_EQ(prop_string(item(top(), 2), "name"), "A");
  EXPECT_EQ(prop_string(item(top(), 2), "id"), base::to_string(*doc.uuid_of(a)));
  EXPECT_EQ(prop_uint(item(top(), 0), "mode"), 1u);
  GListModel* children = ui::app_state::children(item(top(), 0));
  ASSERT_NE(children, nullptr);
  ASSERT_EQ(g_list_model_get_n_items(children), 1u);
  EXPECT_EQ(prop_string(item(children, 0), "name"), "Inner");
  EXPECT_EQ(prop_uint(item(children, 0), "kind"), ui::app_state::kKindText);
  EXPECT_EQ(rows.cache().borrow()->rows.size(), 4u);
}

TEST_F(LayerRowsTest, ARenameNotifiesNameOnceOnTheSameRowAndSplicesNothing) {
  MqlLayerObject* row_b = item(top(), 1);
  Watch watch;
  watch.store(rows.store());
  watch.row(row_b);
  doc = set_node(doc, b, [](Node& n) { n.name = model::SharedText("Renamed"); });
  rows.refresh(doc, page, {});
  EXPECT_EQ(item(top(), 1), row_b);
  EXPECT_EQ(prop_string(row_b, "name"), "Renamed");
  EXPECT_EQ(watch.notes, (std::map<std::string, int>{{"name", 1}}));
  EXPECT_EQ(watch.splices, 0);
  // Nothing changed: nothing is heard.
  rows.refresh(doc, page, {});
  EXPECT_EQ(watch.notes["name"], 1);
  EXPECT_EQ(watch.splices, 0);
}

TEST_F(LayerRowsTest, DeletionIsOneSpliceAndUndoBringsANewRowWithTheSameId) {
  MqlLayerObject* row_b = item(top(), 1);
  const std::string id_b = prop_string(row_b, "id");
  Watch watch;
  watch.store(rows.store());
  gpointer old_row = row_b;
  g_object_add_weak_pointer(G_OBJECT(row_b), &old_row);
  auto removed = run(doc, Tx::make("Delete").with(TxOp(model::tx::TxOp::Remove{b})));
  rows.refresh(removed.document, page, {});
  EXPECT_EQ(watch.splices, 1);
  ASSERT_EQ(g_list_model_get_n_items(top()), 2u);
  EXPECT_FALSE(rows.cache().borrow()->rows.contains(doc.uuid_of(b)->bytes));
  EXPECT_EQ(old_row, nullptr) << "the row object was released with its cache entry";

  rows.refresh(run(removed.document, removed.inverse).document, page, {});
  EXPECT_EQ(watch.splices, 2);
  ASSERT_EQ(g_list_model_get_n_items(top()), 3u);
  EXPECT_EQ(prop_string(item(top(), 1), "id"), id_b);
  EXPECT_EQ(prop_string(item(top(), 1), "name"), "B");
}

TEST_F(LayerRowsTest, DeletingInsideAContainerSplicesOnlyItsChildStore) {
  GListModel* children = ui::app_state::children(item(top(), 0));
  Watch top_watch, child_watch;
  top_watch.store(rows.store());
  child_watch.store(G_LIST_STORE(children));
  rows.refresh(run(doc, Tx::make("Delete").with(TxOp(model::tx::TxOp::Remove{inner}))).document,
               page, {});
  EXPECT_EQ(top_watch.splices, 0);
  EXPECT_EQ(child_watch.splices, 1);
  EXPECT_EQ(g_list_model_get_n_items(children), 0u);
  EXPECT_EQ(rows.cache().borrow()->rows.size(), 3u);
}

// Every row's id, shown values and child rows, depth first.
std::string dump(GListModel* root) {
  std::string out;
  std::vector<std::pair<GListModel*, guint>> stack{{root, 0}};
  while (!stack.empty()) {
    auto& [model, next] = stack.back();
    if (next == g_list_model_get_n_items(model)) {
      stack.pop_back();
      out += ")";
      continue;
    }
    MqlLayerObject* row = item(model, next++);
    gboolean hidden = false, locked = false, image = false, touching = false;
    g_object_get(row, "hidden", &hidden, "locked", &locked, "image", &image, "touching",
                 &touching, nullptr);
    out += "[" + prop_string(row, "id") + " " + prop_string(row, "name") + " " +
           std::to_string(prop_uint(row, "kind")) + std::to_string(prop_uint(row, "mode")) +
           std::to_string(prop_uint(row, "owner")) + std::to_string(hidden) +
           std::to_string(locked) + std::to_string(image) + std::to_string(touching) + " " +
           prop_string(row, "tag") + "]";
    if (GListModel* children = ui::app_state::children(row)) {
      out += "(";
      stack.emplace_back(children, 0);  // `model` and `next` are not used past here
    }
  }
  return out;
}

TEST_F(LayerRowsTest, FollowingEditsKeepsTheRowsAFullRefreshGives) {
  rows.follow(doc, page);
  Watch top_watch;
  top_watch.store(rows.store());
  MqlLayerObject* row_b = item(top(), 1);
  const auto move = [&](NodeId id, const Parent& parent, std::uint64_t index) {
    return run(doc, Tx::make("Move").with(TxOp(TxOp::Move{parent, id, index}))).document;
  };
  Document undo_base;
  NodeId group{};
  struct Step {
    const char* name;
    std::function<void()> edit;
  };
  const std::vector<Step> steps{
      {"nudge", [&] {
         doc = set_node(doc, b, [](Node& n) { n.transform = geom::Affine::translate(10, 0); });
       }},
      {"rename inside", [&] {
         doc = set_node(doc, inner, [](Node& n) { n.name = model::SharedText("Renamed"); });
       }},
      {"hide and fade", [&] {
         doc = set_node(doc, a, [](Node& n) {
           n.visible = false;
           n.opacity = 0.5;
         });
       }},
      {"insert a group with a child", [&] {
         group = add(doc, Parent::page(page), Node::make("G", NodeKind::Tag::Group));
         add(doc, Parent::node(group), Node::make("G1", NodeKind::Tag::Path));
       }},
      {"insert inside", [&] { add(doc, Parent::node(frame), Node::make("F2", NodeKind::Tag::Rect)); }},
      {"move into a container", [&] { doc = move(a, Parent::node(frame), 0); }},
      {"move out to the page", [&] { doc = move(inner, Parent::page(page), 1); }},
      {"move a container into another", [&] { doc = move(group, Parent::node(frame), 1); }},
      {"reorder on the page", [&] { doc = move(b, Parent::page(page), 0); }},
      {"remove a container", [&] {
         undo_base = doc;
         doc = run(doc, Tx::make("Delete").with(TxOp(TxOp::Remove{frame}))).document;
       }},
      {"undo the removal", [&] { doc = undo_base; }},
      {"several at once", [&] {
         doc = run(doc, Tx::make("Many")
                            .with(TxOp(TxOp::Remove{b}))
                            .with(TxOp(TxOp::Move{Parent::page(page), group, 0})))
                   .document;
       }},
  };
  for (const Step& step : steps) {
    step.edit();
    rows.follow(doc, page);
    LayerRows fresh;
    fresh.refresh(doc, page, {});
    EXPECT_EQ(dump(top()), dump(G_LIST_MODEL(fresh.store()))) << step.name;
    if (std::string(step.name) == "nudge") {
      EXPECT_EQ(item(top(), 1), row_b) << "a nudge keeps the row";
      EXPECT_EQ(top_watch.splices, 0) << "and splices nothing";
    }
  }
  // Rows of removed nodes left the cache as a full refresh would drop them.
  const std::size_t kept = rows.cache().borrow()->rows.size();
  rows.refresh(doc, page, {});
  EXPECT_EQ(rows.cache().borrow()->rows.size(), kept);
}

// A page longer than a scan: each top-level insert, removal or reorder is
// one splice of the rows between the unchanged ends, and every other row
// stays the same object.
TEST(LayerRowsLongPage, TopLevelEditsSpliceOnlyBetweenTheUnchangedEnds) {
  Document doc;
  const model::PageId page = doc.pages[0].id;
  std::vector<NodeId> ids;
  for (int i = 0; i < 200; ++i) {
    ids.push_back(add(doc, Parent::page(page), Node::make("R" + std::to_string(i), NodeKind::Tag::Rect)));
  }
  LayerRows rows;
  rows.follow(doc, page);
  struct Splice {
    guint position, removed, added;
    bool operator==(const Splice&) const = default;
  };
  std::vector<Splice> seen;
  g_signal_connect(rows.store(), "items-changed",
                   G_CALLBACK(+[](GListModel*, guint position, guint removed, guint added,
                                  gpointer out) {
                     static_cast<std::vector<Splice>*>(out)->push_back({position, removed, added});
                   }),
                   &seen);
  const auto move = [&](NodeId id, std::uint64_t index) {
    doc = run(doc, Tx::make("Move").with(TxOp(TxOp::Move{Parent::page(page), id, index}))).document;
  };
  // Store positions count from the top: list index i of n is n - 1 - i.
  struct Step {
    const char* name;
    std::function<void()> edit;
    Splice expected;
  };
  const std::vector<Step> steps{
      {"insert in the middle",
       [&] {
         auto sub = model::Subtree::make(std::make_shared<const Node>(Node::make("New", NodeKind::Tag::Rect)));
         doc = run(doc, Tx::make("Add").with(TxOp(TxOp::Insert{Parent::page(page), {sub.entries.front()}, 50})))
                   .document;
       },
       {150, 0, 1}},
      {"remove one", [&] { doc = run(doc, Tx::make("Del").with(TxOp(TxOp::Remove{ids[120]}))).document; },
       {79, 1, 0}},
      {"bring one forward past another", [&] { move(ids[10], 12); }, {187, 3, 3}},
      {"add on top", [&] { add(doc, Parent::page(page), Node::make("Top", NodeKind::Tag::Rect)); },
       {0, 0, 1}},
  };
  for (const Step& step : steps) {
    std::vector<MqlLayerObject*> before;
    for (guint i = 0; i < g_list_model_get_n_items(G_LIST_MODEL(rows.store())); ++i) {
      before.push_back(item(G_LIST_MODEL(rows.store()), i));
    }
    seen.clear();
    step.edit();
    rows.follow(doc, page);
    LayerRows fresh;
    fresh.refresh(doc, page, {});
    EXPECT_EQ(dump(G_LIST_MODEL(rows.store())), dump(G_LIST_MODEL(fresh.store()))) << step.name;
    ASSERT_EQ(seen.size(), 1u) << step.name;
    EXPECT_EQ(seen[0], step.expected) << step.name << ": at " << seen[0].position << " removed "
                                      << seen[0].removed << " added " << seen[0].added;
    // Rows outside the splice are the ones shown before.
    for (guint i = 0; i < seen[0].position; ++i) {
      EXPECT_EQ(item(G_LIST_MODEL(rows.store()), i), before[i]) << step.name;
    }
  }
}

TEST_F(LayerRowsTest, FollowingAnotherPageOrAMissingPageRefreshesInFull) {
  rows.follow(doc, page);
  const model::PageId missing(page.value + 1000);
  rows.follow(doc, missing);
  EXPECT_EQ(g_list_model_get_n_items(top()), 0u);
  rows.follow(doc, page);
  LayerRows fresh;
  fresh.refresh(doc, page, {});
  EXPECT_EQ(dump(top()), dump(G_LIST_MODEL(fresh.store())));
}

// Create Outlines turns a text into a group of its letters; Undo turns it
// back into a leaf with the same row. Both ways of bringing the rows in step
// drop the letters' rows.
TEST_F(LayerRowsTest, AContainerTurnedBackIntoALeafLosesItsChildRows) {
  for (const bool follow : {false, true}) {
    SCOPED_TRACE(follow ? "follow" : "refresh");
    const auto bring = [&] {
      if (follow) {
        rows.follow(doc, page);
      } else {
        rows.refresh(doc, page, {});
      }
    };
    const NodeId text = add(doc, Parent::page(page), Node::make("T", NodeKind::Tag::Text));
    bring();
    MqlLayerObject* row = item(top(), 0);
    ASSERT_EQ(prop_string(row, "name"), "T");
    const Document before = doc;
    doc = set_node(doc, text, [](Node& n) { n.kind = NodeKind::make(NodeKind::Tag::Group); });
    add(doc, Parent::node(text), Node::make("Red", NodeKind::Tag::Path));
    add(doc, Parent::node(text), Node::make("Blue", NodeKind::Tag::Path));
    bring();
    ASSERT_EQ(item(top(), 0), row);
    GListModel* letters = ui::app_state::children(row);
    ASSERT_NE(letters, nullptr);
    ASSERT_EQ(g_list_model_get_n_items(letters), 2u);
    // A list that showed the letters keeps its hold on the store.
    g_object_ref(letters);

    doc = before;
    bring();
    EXPECT_EQ(item(top(), 0), row) << "the same row, now a leaf again";
    EXPECT_EQ(prop_uint(row, "kind"), ui::app_state::kKindText);
    EXPECT_EQ(ui::app_state::children(row), nullptr);
    EXPECT_EQ(g_list_model_get_n_items(letters), 0u) << "what was shown is emptied";
    g_object_unref(letters);
    EXPECT_EQ(rows.cache().borrow()->rows.size(), 5u) << "the letters' rows left the cache";

    doc = run(doc, Tx::make("Remove").with(TxOp::Remove{text})).document;
    rows.refresh(doc, page, {});
  }
}

TEST_F(LayerRowsTest, OpacityTags) {
  const std::pair<double, std::string> cases[] = {
      {0.5, "50%"}, {0.999, "100%"}, {1.0, ""}, {0.004, "0%"}, {0.005, "1%"}, {0.255, "26%"}};
  for (const auto& [opacity, tag] : cases) {
    doc = set_node(doc, a, [o = opacity](Node& n) { n.opacity = o; });
    rows.refresh(doc, page, {});
    EXPECT_EQ(prop_string(item(top(), 2), "tag"), tag) << opacity;
  }
}

TEST_F(LayerRowsTest, AutoLayoutTurnsAFrameRowsKindAndTag) {
  MqlLayerObject* row = item(top(), 0);
  doc = set_node(doc, frame, [](Node& n) { n.opacity = 0.5; });
  rows.refresh(doc, page, {});
  EXPECT_EQ(prop_uint(row, "kind"), ui::app_state::kKindFrame);
  EXPECT_EQ(prop_string(row, "tag"), "50%");
  Watch watch;
  watch.row(row);
  for (auto [direction, tag] : {std::pair{model::LayoutDirection::Vertical, "auto layout ↓"},
                                std::pair{model::LayoutDirection::Horizontal, "auto layout →"}}) {
    doc = set_node(doc, frame, [d = direction](Node& n) {
      model::AutoLayout layout;
      layout.direction = d;
      n.kind.get_mut<NodeKind::Frame>()->layout = layout;
    });
    rows.refresh(doc, page, {});
    EXPECT_EQ(item(top(), 0), row);
    EXPECT_EQ(prop_uint(row, "kind"), ui::app_state::kKindAutoLayout);
    EXPECT_EQ(prop_string(row, "tag"), tag);
  }
  EXPECT_EQ(watch.notes, (std::map<std::string, int>{{"kind", 1}, {"tag", 2}}));
}

TEST_F(LayerRowsTest, KindsModesAndFlagsFollowTheNode) {
  struct Case {
    const char* what;
    std::function<Node()> make;
    guint kind;
    guint mode;
    std::string tag;
  };
  const Case cases[] = {
      {"group", [] { return Node::make("g", NodeKind::Tag::Group); }, 2, 1, ""},
      {"layer", [] { return Node::new_layer("l", {1, 0, 0, 1}); }, 6, 1, ""},
      {"path", [] { return Node::make("p", NodeKind::Tag::Path); }, 5, 1, ""},
      {"ellipse", [] { return Node::make("e", NodeKind::Tag::Ellipse); }, 4, 1, ""},
      {"image", [] { return Node::make("i", NodeKind::Tag::Image); }, 5, 1, ""},
      {"paint layer at 40%",
       [] {
         Node n = Node::make("pl", NodeKind::Tag::PaintLayer);
         n.kind.get_mut<NodeKind::PaintLayer>()->opacity = 0.4;
         return n;
       },
       7, 0, "40%"},
      {"brush stroke, half opaque",
       [] {
         Node n = Node::make("bs", NodeKind::Tag::BrushStroke);
         n.opacity = 0.5;
         return n;
       },
       7, 0, ""},
      {"animated text",
       [] {
         Node n = Node::make("t", NodeKind::Tag::Text);
         n.motion = std::make_shared<const model::motion::Motion>();
         return n;
       },
       3, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Document d;
    const NodeId id = add(d, Parent::page(d.pages[0].id), c.make());
    LayerRows r;
    r.refresh(d, d.pages[0].id, {});
    ASSERT_EQ(g_list_model_get_n_items(G_LIST_MODEL(r.store())), 1u);
    MqlLayerObject* row = item(G_LIST_MODEL(r.store()), 0);
    EXPECT_EQ(prop_uint(row, "kind"), c.kind);
    EXPECT_EQ(prop_uint(row, "mode"), c.mode);
    EXPECT_EQ(prop_string(row, "tag"), c.tag);
    gboolean image = false;
    g_object_get(row, "image", &image, nullptr);
    EXPECT_EQ(bool(image), d.node(id)->node->kind.tag() == NodeKind::Tag::Image);
  }
  // Hidden, locked and owned.
  doc = set_node(doc, a, [](Node& n) {
    n.visible = false;
    n.locked = true;
    n.owner = model::SharedText("agent");
  });
  rows.refresh(doc, page, [this](NodeId id) { return id == a; });
  gboolean hidden = false, locked = false, touching = false;
  g_object_get(item(top(), 2), "hidden", &hidden, "locked", &locked, "touching", &touching,
               nullptr);
  EXPECT_TRUE(hidden && locked && touching);
  EXPECT_EQ(prop_uint(item(top(), 2), "owner"), 1u);
}

TEST_F(LayerRowsTest, AMissingPageOrAnEmptyPageLeavesTheStoreEmpty) {
  rows.refresh(doc, model::PageId(987654321), {});
  EXPECT_EQ(g_list_model_get_n_items(top()), 0u);
  EXPECT_TRUE(rows.cache().borrow()->rows.empty());
  Document empty;
  rows.refresh(empty, empty.pages[0].id, {});
  EXPECT_EQ(g_list_model_get_n_items(top()), 0u);
}

TEST(LayerRowsKinds, OnlyModeFileAndDocumentChangesRefresh) {
  for (std::uint8_t kind = 0; kind < 15; ++kind)
    EXPECT_EQ(ui::app_state::refreshes_rows(kind), kind == 0 || kind == 4 || kind == 7) << +kind;
}

TEST(LayerRowsDepth, DeepNestingIsWalkedWithoutTheCallStack) {
  Document doc;
  Parent parent = Parent::page(doc.pages[0].id);
  // Built as one inserted subtree: a chain of 20,000 groups.
  std::vector<model::NodeEntry> entries;
  constexpr int kDepth = 20000;
  for (int i = 0; i < kDepth; ++i) {
    auto sub = model::Subtree::make(
        std::make_shared<const Node>(Node::make("g", NodeKind::Tag::Group)));
    entries.push_back(sub.entries.front());
  }
  for (int i = 0; i + 1 < kDepth; ++i) {
    entries[i].children = model::ChildList{entries[i + 1].id};
    entries[i + 1].parent = Parent::node(entries[i].id);
  }
  doc = run(doc, Tx::make("Deep").with(TxOp(model::tx::TxOp::Insert{parent, entries, 0})))
            .document;
  LayerRows rows;
  rows.refresh(doc, doc.pages[0].id, {});
  EXPECT_EQ(rows.cache().borrow()->rows.size(), std::size_t(kDepth));
}

}  // namespace
