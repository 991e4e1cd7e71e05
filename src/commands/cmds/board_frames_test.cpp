#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>

#include "commands/cmds/boards.hpp"
#include "commands/geometry.hpp"
#include "commands/test_support.hpp"
#include "model/board.hpp"
#include "model/tx/apply.hpp"

namespace commands::cmds::boards {
namespace {

using namespace commands::testing;
using model::tx::Tx;
using Tag = model::NodeKind::Tag;
using Length = value::ArgValue::Length;

model::Node frame_node(geom::Rect r, std::string_view name = "board", geom::Affine t = {}) {
  model::Node node = node_of(Tag::Frame, name, t);
  node.kind.get_mut<model::NodeKind::Frame>()->rect = r;
  return node;
}
model::Node rect_node(geom::Rect r, std::string_view name = "r") {
  model::Node node = node_of(Tag::Rect, name);
  node.kind.get_mut<model::NodeKind::Rect>()->rect = r;
  return node;
}
model::Node stroked(model::Node node, double width) {
  model::paint::Stroke s;
  s.width = width;
  node.strokes = std::make_shared<const std::vector<model::paint::Stroke>>(1, s);
  return node;
}

Document applied(const Document& doc, const Tx& tx) {
  return model::tx::apply(doc, tx).value().document;
}
geom::Rect board_box(const Document& doc, NodeId id) { return doc.board_info(id)->bounds; }

value::CommandArg length(std::string name, double v, bool percent = false,
                         value::RelOp op = value::RelOp::Set) {
  using Kind = value::LengthAmount::Kind;
  return {std::move(name),
          value::ArgValue{Length{{percent ? Kind::Percent : Kind::Points, v}, op}}};
}
value::CommandArg name_arg(std::string name, std::string text) {
  return {std::move(name), value::ArgValue{value::ArgValue::Name{std::move(text)}}};
}

std::string error_of(const HandlerResult& r) { return r ? "" : commands::message(r.error()); }

using Op = std::function<std::expected<Tx, FrameError>(const Document&, NodeId)>;

TEST(BoardFrames, SizeAndOrientationCases) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId board = add(doc, page, frame_node({100, 50, 1540, 950}));
  const NodeId square = add(doc, page, frame_node({0, 0, 300, 300}, "square"));
  const NodeId turned = add(doc, page,
                            frame_node({0, 0, 100, 50}, "turned",
                                       geom::Affine::rotate(10 * std::numbers::pi / 180)));
  const NodeId group = add(doc, page, node_of(Tag::Group));
  const NodeId nested = add(doc, group, frame_node({0, 0, 10, 10}, "nested"));
  const double nan = std::nan("");

  const auto size = [](double w, double h) -> Op {
    return [=](const Document& d, NodeId f) { return set_frame_size(d, f, std::nullopt, w, h); };
  };
  const Op flip = [](const Document& d, NodeId f) {
    return switch_orientation(d, f, std::nullopt);
  };
  const auto rect = [](geom::Rect r) -> Op {
    return [=](const Document& d, NodeId f) {
      return set_frame_rect(d, f, r, "Resize", std::nullopt);
    };
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Op fit = [](const Document& d, NodeId f) {
    return fit_frame_to_artwork(d, f, std::nullopt);
  };
  struct Case {
    const char* what;
    NodeId frame;
    Op op;
    std::expected<geom::Rect, FrameError> want;
    const char* label = "";
  };
  const Case cases[] = {
      {"800 by 600 keeps the corner", board, size(800, 600), geom::Rect{100, 50, 900, 650},
       "Frame Size"},
      {"a width past the limit", board, size(5'000'000, 10), geom::Rect{100, 50, 1'000'100, 60},
       "Frame Size"},
      {"zero height", board, size(1540, 0), std::unexpected(FrameError::BadSize)},
      {"negative width", board, size(-1, 10), std::unexpected(FrameError::BadSize)},
      {"not a number", board, size(nan, 10), std::unexpected(FrameError::BadSize)},
      {"the size it has", board, size(1440, 900), std::unexpected(FrameError::NothingChanges)},
      {"a page rectangle", board, rect({-10, -20, 30, 40}), geom::Rect{-10, -20, 30, 40},
       "Resize"},
      {"an inverted rectangle", board, rect({30, 0, 10, 40}), std::unexpected(FrameError::BadSize)},
      {"an endless rectangle", board, rect({-inf, 0, 10, 40}),
       std::unexpected(FrameError::BadSize)},
      {"orientation", board, flip, geom::Rect{100, 50, 1000, 1490}, "Switch Orientation"},
      {"a square board", square, flip, std::unexpected(FrameError::NothingChanges)},
      {"turned: size", turned, size(10, 10), std::unexpected(FrameError::BadSize)},
      {"turned: orientation", turned, flip, std::unexpected(FrameError::BadSize)},
      {"turned: fit", turned, fit, std::unexpected(FrameError::BadSize)},
      {"not a board", nested, size(10, 20), std::unexpected(FrameError::NoSuchFrame)},
      {"a group", group, flip, std::unexpected(FrameError::NoSuchFrame)},
      {"gone", NodeId::fresh(), fit, std::unexpected(FrameError::NoSuchFrame)},
  };
  for (const Case& c : cases) {
    const auto tx = c.op(doc, c.frame);
    if (!c.want) {
      ASSERT_FALSE(tx.has_value()) << c.what;
      EXPECT_EQ(tx.error(), c.want.error()) << c.what;
      continue;
    }
    ASSERT_TRUE(tx.has_value()) << c.what << ": " << message(tx.error());
    EXPECT_EQ(tx->label.view(), c.label) << c.what;
    EXPECT_EQ(board_box(applied(doc, *tx), c.frame), *c.want) << c.what;
  }

  // Twice round restores the board.
  const Document once = applied(doc, *switch_orientation(doc, board, std::nullopt));
  const Document twice = applied(once, *switch_orientation(once, board, std::nullopt));
  EXPECT_EQ(board_box(twice, board), board_box(doc, board));

  EXPECT_EQ(message(FrameError::BadSize), "a frame needs a width and a height above zero");
  EXPECT_EQ(message(FrameError::NothingChanges), "nothing changes");
  EXPECT_EQ(message(FrameError::NoSuchFrame), "there is no such frame");
}

TEST(BoardFrames, ResizedBoardsCarryTheirChildrenByConstraint) {
  Document doc;
  const PageId page = doc.pages[0].id;
  // Scaled twice on the page: the page rectangle is halved into the frame.
  const NodeId board =
      add(doc, page, frame_node({0, 0, 50, 50}, "board", geom::Affine::scale(2)));
  model::Node pinned = rect_node({40, 0, 50, 10});
  pinned.h_constraint = model::Constraint::ConstraintEnd;
  const NodeId right = add(doc, board, pinned);
  const NodeId left = add(doc, board, rect_node({0, 0, 10, 10}));
  const Document after = applied(doc, *set_frame_size(doc, board, std::nullopt, 200, 100));
  EXPECT_EQ(board_box(after, board), (geom::Rect{0, 0, 200, 100}));
  EXPECT_EQ(node_world_bounds(after, right), (geom::Rect{180, 0, 200, 20}));
  EXPECT_EQ(node_world_bounds(after, left), (geom::Rect{0, 0, 20, 20}));
}

TEST(BoardFrames, FitToArtwork) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId empty = add(doc, page, frame_node({500, 500, 600, 600}, "empty"));
  add(doc, page, stroked(rect_node({10, 20, 30, 40}), 4));  // centred: 2 past each side
  const NodeId other = add(doc, page, frame_node({-50, 100, 0, 150}, "other"));
  model::Node hidden = rect_node({-900, -900, -800, -800});
  hidden.visible = false;
  add(doc, page, hidden);
  const NodeId layer = add(doc, page, model::Node::new_layer("L", {1, 0, 0, 1}));
  add(doc, layer, rect_node({0, 0, 700, 5}));

  // Without children: every visible object of the page, other boards and
  // layers' children included; the board itself left out.
  const auto fitted = fit_frame_to_artwork(doc, empty, std::nullopt);
  ASSERT_TRUE(fitted.has_value());
  EXPECT_EQ(fitted->label.view(), "Fit Frame to Artwork");
  EXPECT_EQ(board_box(applied(doc, *fitted), empty), (geom::Rect{-50, 0, 700, 150}));

  // With children: just them, stroke outsets included, and they stay put.
  const NodeId child = add(doc, other, stroked(rect_node({10, 10, 20, 20}), 4));
  const Document after = applied(doc, *fit_frame_to_artwork(doc, other, std::nullopt));
  EXPECT_EQ(board_box(after, other), (geom::Rect{8, 8, 22, 22}));
  EXPECT_EQ(node_world_bounds(after, child), node_world_bounds(doc, child));
  EXPECT_EQ(fit_frame_to_artwork(after, other, std::nullopt).error(), FrameError::NothingChanges);

  // Only hidden objects: nothing to fit.
  Document bare;
  const NodeId alone = add(bare, bare.pages[0].id, frame_node({0, 0, 10, 10}));
  add(bare, bare.pages[0].id, hidden);
  EXPECT_EQ(fit_frame_to_artwork(bare, alone, std::nullopt).error(), FrameError::NothingChanges);
}

TEST(BoardFrames, ThroughTheHandlers) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId first = add(doc, page, frame_node({0, 0, 1440, 900}, "First"));
  const NodeId hero = add(doc, page, frame_node({2000, 0, 2100, 50}, "hero"));
  const NodeId inside = add(doc, hero, rect_node({0, 0, 5, 5}));

  // Percentages of the current size; the selection's board.
  const std::vector<value::CommandArg> half{length("w", 50, true), length("h", 50, true)};
  const auto r = frame_size(context(doc), half);
  ASSERT_TRUE(r.has_value()) << error_of(r);
  const Document halved = applied(doc, std::get<CommandOutcome::Edit>(r->outcome).tx);
  EXPECT_EQ(board_box(halved, first), (geom::Rect{0, 0, 720, 450}));
  const std::vector<value::CommandArg> wider{length("w", 100, false, value::RelOp::Add),
                                             length("h", 0)};
  EXPECT_EQ(error_of(frame_size(context(doc), wider)),
            "a frame needs a width and a height above zero");
  const auto by_selection = frame_orientation(context(doc, {inside}), {});
  ASSERT_TRUE(by_selection.has_value());
  EXPECT_EQ(board_box(applied(doc, std::get<CommandOutcome::Edit>(by_selection->outcome).tx), hero),
            (geom::Rect{2000, 0, 2050, 100}));

  // A frame argument names a board of the page, case aside.
  const std::vector<value::CommandArg> named{name_arg("frame", "HERO"), length("w", 300)};
  const auto by_name = frame_size(context(doc), named);
  ASSERT_TRUE(by_name.has_value());
  EXPECT_EQ(board_box(applied(doc, std::get<CommandOutcome::Edit>(by_name->outcome).tx), hero),
            (geom::Rect{2000, 0, 2300, 50}));
  const std::vector<value::CommandArg> unknown{name_arg("frame", "Nope")};
  EXPECT_EQ(error_of(fit_frame(context(doc), unknown)), "no frame named Nope");
  Document plain;
  EXPECT_EQ(error_of(frame_size(context(plain), half)), "this page has no frame");

  // Export flips the board's flag; a new board is exported.
  const auto off = export_frame(context(doc), {});
  ASSERT_TRUE(off.has_value());
  const Tx& off_tx = std::get<CommandOutcome::Edit>(off->outcome).tx;
  EXPECT_EQ(off_tx.label.view(), "Don\u2019t Export Frame");
  const Document unexported = applied(doc, off_tx);
  EXPECT_FALSE(unexported.board_info(first)->exported);
  const auto on = export_frame(context(unexported), {});
  const Tx& on_tx = std::get<CommandOutcome::Edit>(on->outcome).tx;
  EXPECT_EQ(on_tx.label.view(), "Export Frame");
  EXPECT_TRUE(applied(unexported, on_tx).board_info(first)->exported);
  EXPECT_EQ(set_export_frame(doc, first, true, std::nullopt).error(), FrameError::NothingChanges);

  for (const auto& [handler, id] : {std::pair{&next_frame, "frame.next"},
                                    std::pair{&previous_frame, "frame.previous"}}) {
    const auto step = (*handler)(context(doc), {});
    const auto& effect = std::get<CommandOutcome::Effect>(step->outcome).effect.effect;
    EXPECT_EQ(std::get<CommandEffect::CanvasStep>(effect).command_id, id);
  }
}

TEST(FrameAtPoint, InnermostVisibleUnlockedFrame) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId outer = add(doc, page, frame_node({0, 0, 400, 400}, "outer"));
  const NodeId inner = add(doc, outer, frame_node({100, 100, 200, 200}, "inner"));
  model::Node round = frame_node({500, 0, 600, 100}, "round");
  model::RoundedCorners corners;
  corners.radii = {40, 40, 40, 40};
  round.kind.get_mut<model::NodeKind::Frame>()->corners =
      std::make_shared<const model::RoundedCorners>(corners);
  const NodeId rounded = add(doc, page, round);
  const NodeId instance = add(doc, page, node_of(Tag::Instance, "i"));
  add(doc, instance, frame_node({700, 0, 800, 100}, "in instance"));
  model::Node h = frame_node({0, 500, 100, 600});
  h.visible = false;
  add(doc, page, h);
  model::Node l = frame_node({200, 500, 300, 600});
  l.locked = true;
  add(doc, page, l);
  model::Node hidden_layer = model::Node::new_layer("L", {0, 0, 1, 1});
  hidden_layer.visible = false;
  const NodeId layer = add(doc, page, hidden_layer);
  add(doc, layer, frame_node({400, 500, 500, 600}, "in hidden layer"));
  // Turned a quarter about the origin: its own (0..100, 0..50) covers
  // page x −50..0, y 0..100 on a y-down page.
  const NodeId turned = add(doc, page,
                            frame_node({0, 0, 100, 50}, "turned",
                                       geom::Affine::rotate(std::numbers::pi / 2)));

  struct Case {
    const char* what;
    double x, y;
    std::vector<NodeId> excluded;
    std::optional<NodeId> want;
  };
  const Case cases[] = {
      {"nested: the inner one", 150, 150, {}, inner},
      {"the outer one", 50, 50, {}, outer},
      {"a dragged inner frame", 150, 150, {inner}, outer},
      {"inside a dragged frame", 150, 150, {outer}, std::nullopt},
      {"inside a rounded frame", 550, 50, {}, rounded},
      {"a cut-off corner", 503, 3, {}, std::nullopt},
      {"in an instance", 750, 50, {}, std::nullopt},
      {"hidden", 50, 550, {}, std::nullopt},
      {"locked", 250, 550, {}, std::nullopt},
      {"in a hidden layer", 450, 550, {}, std::nullopt},
      {"turned", -25, 50, {}, turned},
      {"nothing there", 1000, 1000, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frame_at_point(doc, page, c.excluded, c.x, c.y), c.want) << c.what;
  }
  const model::Parent fallback = model::Parent::page(page);
  EXPECT_EQ(parent_at_point(doc, page, fallback, 150, 150), model::Parent::node(inner));
  EXPECT_EQ(parent_at_point(doc, page, fallback, 1000, 1000), fallback);
  EXPECT_FALSE(frame_at_point(doc, model::PageId::fresh(), {}, 150, 150));
}

}  // namespace
}  // namespace commands::cmds::boards
