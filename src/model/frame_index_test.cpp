#include "model/frame_index.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/node.hpp"
#include "model/tx/tx_testing.hpp"

namespace model {
namespace {

using testing::add;
using testing::must_apply;

std::shared_ptr<const Node> frame_node(geom::Rect rect, geom::Affine t = geom::Affine::identity(),
                                       bool visible = true) {
  NodeKind::Frame f;
  f.rect = rect;
  Node node = Node::make("F", NodeKind(f));
  node.transform = t;
  node.visible = visible;
  return std::make_shared<const Node>(std::move(node));
}

void set(Document& doc, NodeId id, std::shared_ptr<const Node> node) {
  must_apply(doc, tx::Tx::make("s").with(tx::TxOp::SetNode{std::move(node), id}));
}

std::shared_ptr<const Node> changed(const Document& doc, NodeId id,
                                    const std::function<void(Node&)>& edit) {
  Node node = *doc.node(id)->node;
  edit(node);
  return std::make_shared<const Node>(std::move(node));
}

std::vector<NodeId> ids_of(const std::vector<const FramePlace*>& places) {
  std::vector<NodeId> out;
  for (const FramePlace* p : places) out.push_back(p->id);
  return out;
}

// Same frames, places and nodes as a walk over the whole document.
void expect_as_walked(const Document& doc, const std::string& step) {
  const FrameIndex kept = frame_index(doc);
  const FrameIndex walked = frame_index_walked(doc);
  ASSERT_EQ(kept.places().size(), walked.places().size()) << step;
  for (const auto& [id, place] : walked.places()) {
    const FramePlace* k = kept.places().find(id);
    ASSERT_NE(k, nullptr) << step << ": frame " << id.value << " missing";
    EXPECT_TRUE(*k == place) << step << ": frame " << id.value << " differs";
  }
  EXPECT_EQ(ids_of(kept.in_page_order(doc, doc.pages[0].id)),
            ids_of(walked.in_page_order(doc, doc.pages[0].id)))
      << step;
}

// A page: group g (moved right by 100) holding frame f1, a rectangle r,
// frame f2 holding frame f3.
struct Page {
  Document doc;
  Parent page = Parent::page(doc.pages[0].id);
  NodeId g, f1, r, f2, f3;
  Page() {
    g = add(doc, page, NodeKind::Tag::Group, "g");
    set(doc, g, changed(doc, g, [](Node& n) { n.transform = geom::Affine::translate(100, 0); }));
    f1 = add(doc, Parent::node(g), NodeKind::Tag::Group, "f1");
    set(doc, f1, frame_node({0, 0, 50, 50}));
    r = add(doc, page, NodeKind::Tag::Rect, "r");
    f2 = add(doc, page, NodeKind::Tag::Group, "f2");
    set(doc, f2, frame_node({0, 0, 90, 90}));
    f3 = add(doc, Parent::node(f2), NodeKind::Tag::Group, "f3");
    set(doc, f3, frame_node({10, 10, 60, 60}, geom::Affine::translate(5, 5)));
  }
};

TEST(FrameIndex, PlacesFramesOnThePageAndFindsThemByPoint) {
  Page p;
  const FrameIndex index = frame_index(p.doc);
  ASSERT_EQ(index.places().size(), 3u);
  EXPECT_EQ(index.places().find(p.f1)->box, (geom::Rect{100, 0, 150, 50}));
  EXPECT_EQ(index.places().find(p.f3)->box, (geom::Rect{15, 15, 65, 65}));
  EXPECT_EQ(index.places().find(p.f3)->top, p.f2);
  EXPECT_EQ(index.places().find(p.f1)->top, p.g);

  const PageId page = p.doc.pages[0].id;
  EXPECT_EQ(ids_of(index.at(page, {120, 10}, 0)), std::vector<NodeId>{p.f1});
  std::vector<NodeId> both = ids_of(index.at(page, {20, 20}, 0));
  std::sort(both.begin(), both.end());
  std::vector<NodeId> want{p.f2, p.f3};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(both, want);
  EXPECT_TRUE(index.at(page, {500, 500}, 0).empty());
  EXPECT_TRUE(index.at(PageId(page.value + 999), {20, 20}, 0).empty()) << "another page";
  EXPECT_EQ(ids_of(index.in_page_order(p.doc, page)), (std::vector<NodeId>{p.f1, p.f2, p.f3}));

  EXPECT_TRUE(before_in_page_order(p.doc, p.f1, p.f2));
  EXPECT_TRUE(before_in_page_order(p.doc, p.f2, p.f3)) << "a parent before its children";
  EXPECT_FALSE(before_in_page_order(p.doc, p.f3, p.f2));
  EXPECT_FALSE(before_in_page_order(p.doc, p.f2, p.f2));
}

TEST(FrameIndex, FollowsEditsAsAWalkWouldAndTellsWhenTheOrderMayChange) {
  Page p;
  struct Step {
    std::string name;
    std::function<void(Page&)> edit;
    bool order_moves;
    bool places_same;  // the places map shared with the version before
  };
  const std::vector<Step> steps{
      {"a rectangle added on top", [](Page& q) { add(q.doc, q.page, NodeKind::Tag::Rect); },
       false, true},
      {"the rectangle dropped into f2",
       [](Page& q) { must_apply(q.doc, tx::Tx::make("m").with(tx::TxOp::Move{Parent::node(q.f2), q.r, 1})); },
       false, true},
      {"the group moved",
       [](Page& q) {
         set(q.doc, q.g, changed(q.doc, q.g, [](Node& n) { n.transform = geom::Affine::translate(300, 40); }));
       },
       false, false},
      {"the group hidden",
       [](Page& q) { set(q.doc, q.g, changed(q.doc, q.g, [](Node& n) { n.visible = false; })); },
       false, false},
      {"f2 renamed", [](Page& q) { set(q.doc, q.f2, changed(q.doc, q.f2, [](Node& n) { n.name = SharedText("B"); })); },
       false, false},
      {"f2 brought below the group",
       [](Page& q) { must_apply(q.doc, tx::Tx::make("m").with(tx::TxOp::Move{q.page, q.f2, 0})); },
       true, true},
      {"f1 taken out of the group to the top",
       [](Page& q) { must_apply(q.doc, tx::Tx::make("m").with(tx::TxOp::Move{q.page, q.f1, 0})); },
       true, false},
      {"f3 removed", [](Page& q) { must_apply(q.doc, tx::Tx::make("r").with(tx::TxOp::Remove{q.f3})); },
       true, false},
      {"a frame added in the group",
       [](Page& q) {
         const NodeId f = add(q.doc, Parent::node(q.g), NodeKind::Tag::Group);
         set(q.doc, f, frame_node({0, 0, 5, 5}));
       },
       true, false},
  };
  for (const Step& step : steps) {
    const FrameIndex before = frame_index(p.doc);
    step.edit(p);
    const FrameIndex after = frame_index(p.doc);
    EXPECT_EQ(after.order_serial() != before.order_serial(), step.order_moves) << step.name;
    EXPECT_EQ(FrameIndex::Places::same(before.places(), after.places()), step.places_same)
        << step.name;
    expect_as_walked(p.doc, step.name);
    if (step.name == "the group hidden") {
      EXPECT_FALSE(frame_index(p.doc).places().find(p.f1)->shown);
    }
  }
  EXPECT_TRUE(frame_index(p.doc).places().find(p.f1)->shown) << "out of the hidden group";
}

}  // namespace
}  // namespace model
