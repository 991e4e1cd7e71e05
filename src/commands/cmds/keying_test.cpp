// Commands run in Motion mode leave the page, at the scrubbed time, as the
// same command leaves it in Design mode: transforms as keys, everything
// else as plain edits.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "commands/cmds/motion_commands.hpp"
#include "commands/editable_path.hpp"
#include "commands/geometry.hpp"
#include "commands/line.hpp"
#include "commands/test_support.hpp"
#include "model/pose.hpp"

namespace commands {
namespace {

using namespace commands::testing;
using Tag = model::NodeKind::Tag;

constexpr double kScrubbed = 1000.0;

// A rectangle, a triangle, a group moved off the origin holding a rectangle,
// and an image (whose transform carries every change).
Document fixture() {
  Document doc;
  const PageId page = doc.pages[0].id;
  add(doc, page, node_of(model::NodeKind(model::NodeKind::Rect{geom::Rect{0, 0, 20, 10}}), "A"));
  model::Node tri = node_of(Tag::Path, "Tri");
  commands::set_node_path(tri, commands::bez_to_vector_path(
                                {geom::PathEl::move_to({100, 0}), geom::PathEl::line_to({130, 0}),
                                 geom::PathEl::line_to({100, 20}), geom::PathEl::close()},
                                geom::FillRule::NonZero));
  add(doc, page, tri);
  const NodeId g = add(doc, page, node_of(Tag::Group, "G", geom::Affine::translate(50, 0)));
  add(doc, g, node_of(model::NodeKind(model::NodeKind::Rect{geom::Rect{0, 40, 10, 50}}), "C"));
  model::NodeKind::Image picture;
  picture.image_size = {1, 1};
  add(doc, page, node_of(model::NodeKind(picture), "Pic", geom::Affine{40, 0, 0, 30, 200, 0}));
  return doc;
}

NodeId named(const Document& doc, std::string_view name) {
  for (NodeId id : descendant_ids(doc, doc.pages[0].id)) {
    if (doc.node(id)->node->name.view() == name) return id;
  }
  ADD_FAILURE() << "no " << name;
  return NodeId(0);
}

// What a person sees of each object: its place in the page order, its
// parent, its flags and where its outline (or, without one, its unit square)
// lies on the page, corners sorted so that a rectangle that absorbed a move
// compares with one that is moved by its transform.
std::vector<std::string> seen(const Document& doc) {
  std::vector<std::string> out;
  for (NodeId id : descendant_ids(doc, doc.pages[0].id)) {
    const model::NodeEntry& entry = *doc.node(id);
    const model::Node& node = *entry.node;
    const geom::Affine world = model::world_transform(doc, id);
    std::vector<geom::Point> points;
    if (const auto outline = commands::shape_outline(node)) {
      for (const geom::PathEl& el : *outline) {
        for (int i = 0; i < el.point_count(); ++i) points.push_back(world.apply(el.p[i]));
      }
    } else if (node.kind.tag() != Tag::Group) {
      for (const geom::Point p : {geom::Point{0, 0}, geom::Point{1, 0}, geom::Point{0, 1}}) {
        points.push_back(world.apply(p));
      }
    }
    std::vector<std::string> texts;
    for (const geom::Point& p : points) {
      // Rounded: keys and plain edits reach the same place by other sums.
      const auto r = [](double v) { return std::round(v * 1e6) / 1e6 + 0.0; };
      texts.push_back(fmt::format("({},{})", r(p.x), r(p.y)));
    }
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    const auto parent = entry.parent.node_id();
    std::string line = fmt::format("{} in {} vis {} lock {} op {}", node.name.view(),
                                   parent ? doc.node(*parent)->node->name.view() : "page",
                                   node.visible, node.locked, node.opacity);
    for (const std::string& t : texts) line += " " + t;
    out.push_back(std::move(line));
  }
  return out;
}

std::set<std::string> animated(const Document& doc) {
  std::set<std::string> out;
  for (NodeId id : descendant_ids(doc, doc.pages[0].id)) {
    const model::Node& node = *doc.node(id)->node;
    if (node.motion) out.insert(std::string(node.name.view()));
  }
  return out;
}

Document run(const Document& doc, AppMode mode, std::vector<std::string_view> selection,
             std::string_view line) {
  std::vector<NodeId> ids;
  for (std::string_view name : selection) ids.push_back(named(doc, name));
  CommandContext ctx = context(doc, ids);
  ctx.mode = mode;
  ctx.player.playhead = kScrubbed;
  auto result = registry::run_line(registry::registry(), line, ctx);
  const auto* outcome = std::get_if<registry::LineOutcome>(&result);
  if (outcome == nullptr) {
    const auto* failure = std::get_if<registry::LineFailure>(&result);
    ADD_FAILURE() << line << ": " << (failure ? failure->error.fmt() : "nothing ran");
    return doc;
  }
  Document out = doc;
  model::testing::must_apply(out, outcome->tx);
  return out;
}

TEST(MotionModeCommands, LeaveThePageAtThePlayheadAsDesignModeDoes) {
  struct Case {
    std::string_view line;
    std::vector<std::string_view> selection;
    std::set<std::string> keyed;  // the objects the command animates in Motion mode
  };
  const Case cases[] = {
      // Transforms: keys where keys can carry the change.
      {"move by 30 10", {"A"}, {"A"}},
      {"move right 15", {"Tri"}, {"Tri"}},
      {"move to 100 40", {"Pic"}, {"Pic"}},
      {"move by 5 5", {"G"}, {"G"}},
      {"rotate 45", {"Pic"}, {"Pic"}},
      {"rotate 30", {"G"}, {"G"}},
      {"scale 150%", {"Pic"}, {"Pic"}},
      // Both flips are plain edits: no key mirrors an object.
      {"flip horizontal", {"Pic"}, {}},
      {"flip vertical", {"Pic"}, {}},
      {"flip horizontal", {"G"}, {}},
      {"flip vertical", {"Tri"}, {}},
      // Structure keeps every object where it is.
      {"ungroup", {"G"}, {}},
      {"group", {"A", "Pic"}, {}},
      {"group", {"C"}, {}},
      {"duplicate", {"Pic"}, {}},
      {"delete", {"A"}, {}},
      {"hide", {"Tri"}, {}},
      {"lock", {"A"}, {}},
      {"rename Tile", {"Pic"}, {}},
  };
  const Document doc = fixture();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " on " + std::string(c.selection.front()));
    const Document design = run(doc, AppMode::Design, c.selection, c.line);
    const Document motion = run(doc, AppMode::Motion, c.selection, c.line);
    EXPECT_TRUE(animated(design).empty());
    EXPECT_EQ(animated(motion), c.keyed);
    const Document posed = model::pose_document(motion, motion.pages[0].id, kScrubbed);
    EXPECT_EQ(seen(posed), seen(design));
    // At the start the keyed objects are where they were.
    if (!c.keyed.empty()) {
      EXPECT_EQ(seen(model::pose_document(motion, motion.pages[0].id, 0.0)), seen(doc));
    }
  }
}

// The ungrouped child of a moved group, scrubbed to 1 s: saved where Design
// mode saves it, with no motion.
TEST(MotionModeCommands, UngroupKeepsTheChildsPlaceWithoutKeys) {
  const Document doc = fixture();
  const Document motion = run(doc, AppMode::Motion, {"G"}, "ungroup");
  const model::Node& child = *motion.node(named(motion, "C"))->node;
  EXPECT_EQ(child.motion, nullptr);
  EXPECT_EQ(node_world_bounds(motion, named(motion, "C")), (geom::Rect{50, 40, 60, 50}));
}

}  // namespace
}  // namespace commands
