#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/session/session.hpp"
#include "app/session/session_testing.hpp"
#include "app/text_convert/text_convert.hpp"
#include "app/text_steps/text_steps.hpp"
#include "model/node.hpp"
#include "model/rich_text.hpp"
#include "model/text/format_edit.hpp"
#include "model/tx/tx_testing.hpp"
#include "text/layout.hpp"

namespace app::session {
namespace {

using model::NodeId;
using model::NodeKind;
using model::rich::TextRun;
using model::tx::Tx;
using model::tx::TxOp;

const model::paint::Rgba kRed{1, 0, 0, 1};
const model::paint::Rgba kBlue{0, 0, 1, 1};

// A session on a blank document with helpers to place texts and read them.
struct TextFixture {
  std::unique_ptr<Session> s = Session::new_document(fixture::no_autosave());

  NodeId add_text(TextRun run, geom::Affine transform = geom::Affine::translate(100, 100),
                  std::optional<model::Parent> parent = std::nullopt) {
    model::Node node = model::Node::make("T", NodeKind(NodeKind::Text{std::move(run)}));
    node.transform = transform;
    node.paints = std::make_shared<const std::vector<model::paint::Paint>>(
        1, model::paint::Paint::solid({0.2f, 0.3f, 0.4f, 1.0f}));
    model::NodeEntry entry =
        model::Subtree::make(std::make_shared<const model::Node>(std::move(node))).entries.front();
    const NodeId id = entry.id;
    EXPECT_TRUE(s->commit(
        Tx::make("add").append_child(s->committed(),
                                     parent.value_or(model::Parent::page(s->current_page())),
                                     std::move(entry)),
        "add"));
    return id;
  }
  NodeId add_group(bool locked) {
    model::Node node = model::Node::make("G", NodeKind::Group{});
    node.locked = locked;
    model::NodeEntry entry =
        model::Subtree::make(std::make_shared<const model::Node>(std::move(node))).entries.front();
    const NodeId id = entry.id;
    EXPECT_TRUE(
        s->commit(Tx::make("add").append_child(
                      s->committed(), model::Parent::page(s->current_page()), std::move(entry)),
                  "add"));
    return id;
  }
  // What typing into the text does: its content set as one edit.
  void set_text(NodeId id, std::string_view text) {
    model::Node node = *s->committed().node(id)->node;
    TextRun run = node.kind.get<NodeKind::Text>()->run;
    run.set_text(text);
    node.kind = NodeKind::Text{std::move(run)};
    ASSERT_TRUE(s->commit(Tx::make("typing").with(TxOp::SetNode{
                              std::make_shared<const model::Node>(std::move(node)), id}),
                          "text.edit"));
  }
  const model::Node* node(NodeId id) const {
    const auto* entry = s->committed().node(id);
    return entry ? entry->node.get() : nullptr;
  }
  const TextRun& run(NodeId id) const { return node(id)->kind.get<NodeKind::Text>()->run; }
  std::vector<std::string> ops() const {
    std::vector<std::string> out;
    for (const auto* step : s->history().entries()) {
      out.push_back(step->meta.op ? std::string(step->meta.op->view()) : "");
    }
    return out;
  }
  // Every point of the drawn glyph outlines, on the page: blanks draw none.
  std::vector<geom::Point> ink(NodeId id) const {
    std::vector<geom::Point> out;
    for (const geom::PathEl& el : text_convert::layout_text(run(id))->outline()) {
      for (int k = 0; k < el.point_count(); ++k) out.push_back(node(id)->transform * el.p[k]);
    }
    return out;
  }
  // Where each glyph's origin lands on the page.
  std::vector<geom::Point> glyph_origins(NodeId id) const {
    const auto layout = text_convert::layout_text(run(id));
    std::vector<geom::Point> out;
    for (const auto& g : layout->glyph_placements()) {
      out.push_back(node(id)->transform * (g.transform * geom::Point{0, 0}));
    }
    return out;
  }
};

// Undoing the newest step gives back `before` exactly.
void expect_undo_restores(Session& s, const model::Document& before) {
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(model::Document::diff(before, s.committed()).empty());
}

double line_width(const TextRun& run) {
  const auto layout = text_convert::layout_text(run);
  const auto& line = layout->lines.front();
  return layout->x_on_line(line, line.end) - layout->x_on_line(line, line.start);
}

TEST(SessionNewText, EmptyTextsLeaveNothingBehind) {
  // An abandoned click: no object and no "text.new" step.
  {
    TextFixture f;
    const std::size_t steps = f.s->history().undo_count();
    const model::Document before = f.s->committed();
    const auto id = f.s->new_text("", 40, 50);
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(f.s->editing_text(), *id);
    EXPECT_EQ(f.s->selection(), std::vector<NodeId>{*id});
    EXPECT_EQ(f.node(*id)->transform, geom::Affine::translate(40, 50));
    EXPECT_EQ(f.s->history().last_step()->label.view(), "Type");
    f.s->end_text_edit(*id);
    EXPECT_EQ(f.node(*id), nullptr);
    EXPECT_EQ(f.s->history().undo_count(), steps);
    EXPECT_EQ(f.s->history().redo_count(), 0u);
    EXPECT_FALSE(f.s->editing_text());
    EXPECT_TRUE(model::Document::diff(before, f.s->committed()).empty());
  }
  // A second click ends the first edit (removing the empty text) first.
  {
    TextFixture f;
    const auto first = f.s->new_text("", 10, 10);
    const auto second = f.s->new_text("", 90, 90);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(f.node(*first), nullptr);
    ASSERT_NE(f.node(*second), nullptr);
    EXPECT_EQ(f.s->editing_text(), *second);
    const std::vector<std::string> ops = f.ops();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "text.new"), 1);
  }
  // A text emptied by editing goes as one "Delete" step, which undo takes back.
  {
    TextFixture f;
    const auto id = f.s->new_text("Hi", 10, 10);
    ASSERT_TRUE(id);
    f.set_text(*id, "");
    SessionTestAccess::player(*f.s).selected_keyframes = {{*id, 0.0}};
    const model::Document before = f.s->committed();
    const std::size_t steps = f.s->history().undo_count();
    f.s->end_text_edit(*id);
    EXPECT_EQ(f.node(*id), nullptr);
    ASSERT_EQ(f.s->history().undo_count(), steps + 1);
    EXPECT_EQ(f.s->history().last_step()->label.view(), "Delete");
    EXPECT_EQ(f.s->history().last_step()->meta.op->view(), "text.delete");
    EXPECT_TRUE(f.s->selection().empty());
    EXPECT_TRUE(f.s->player().selected_keyframes.empty());
    expect_undo_restores(*f.s, before);
  }
  // Any other edit ends the text edit first.
  {
    TextFixture f;
    const auto id = f.s->new_text("", 10, 10);
    const NodeId other = f.add_text(TextRun::make("x"));
    EXPECT_EQ(f.node(*id), nullptr);
    EXPECT_NE(f.node(other), nullptr);
    EXPECT_FALSE(f.s->editing_text());
  }
  // A text with content stays; ending an edit of a missing node does nothing.
  {
    TextFixture f;
    const auto id = f.s->new_text("Hi", 10, 10);
    const std::size_t steps = f.s->history().undo_count();
    f.s->end_text_edit(*id);
    f.s->end_text_edit(NodeId{987'654});
    EXPECT_NE(f.node(*id), nullptr);
    EXPECT_EQ(f.s->history().undo_count(), steps);
  }
}

TEST(SessionNewText, FillTargetLockAndUndo) {
  struct Case {
    bool visible;
    model::paint::Rgba expected;
  };
  for (const Case& c : {Case{true, kRed}, Case{false, model::paint::Rgba{0, 0, 0, 1}}}) {
    TextFixture f;
    SessionTestAccess::text_fill(*f.s) = model::paint::Paint::solid(kRed);
    SessionTestAccess::text_fill(*f.s).visible = c.visible;
    const model::Document before = f.s->committed();
    const auto id = f.s->new_text("A", 5, 6);
    ASSERT_TRUE(id);
    const auto& paints = *f.node(*id)->paints;
    ASSERT_EQ(paints.size(), 1u);
    EXPECT_TRUE(paints[0].visible);
    EXPECT_EQ(paints[0].text_color(), c.expected);
    EXPECT_EQ(f.run(*id).size, 24.0);
    EXPECT_EQ(f.run(*id).family.view(), "Sans Serif");
    EXPECT_TRUE(f.node(*id)->name.empty());
    expect_undo_restores(*f.s, before);
  }
  // Inside a moved frame the origin still lands on the click point.
  {
    TextFixture f;
    model::Node frame = model::Node::make("F", NodeKind::make(NodeKind::Tag::Frame));
    frame.kind.get_mut<NodeKind::Frame>()->rect = {0, 0, 100, 100};
    frame.transform = geom::Affine::translate(200, 0);
    model::NodeEntry entry =
        model::Subtree::make(std::make_shared<const model::Node>(std::move(frame))).entries.front();
    const NodeId frame_id = entry.id;
    ASSERT_TRUE(f.s->commit(
        Tx::make("add").append_child(f.s->committed(), model::Parent::page(f.s->current_page()),
                                     std::move(entry)),
        "add"));
    const auto id = f.s->new_text("In", 250, 40);
    ASSERT_TRUE(id);
    EXPECT_EQ(f.s->committed().node(*id)->parent, model::Parent::node(frame_id));
    EXPECT_EQ(f.node(*id)->transform, geom::Affine::translate(50, 40));
    const auto outside = f.s->new_text("Out", 50, 40);
    EXPECT_NE(f.s->committed().node(*outside)->parent, model::Parent::node(frame_id));
    EXPECT_EQ(f.node(*outside)->transform, geom::Affine::translate(50, 40));
  }
  // Outside input: coordinates that are not finite are refused, bytes that
  // are not UTF-8 are mended.
  {
    TextFixture f;
    EXPECT_EQ(f.s->new_text("x", NAN, 1).error(), "the result is not a finite number");
    const auto id = f.s->new_text("a\xff", 1, 1);
    ASSERT_TRUE(id);
    EXPECT_EQ(f.run(*id).text.view(), "a\uFFFD");
  }
  // A locked document refuses, after ending the edit in progress.
  {
    TextFixture f;
    const auto open = f.s->new_text("", 1, 1);
    ASSERT_TRUE(SessionTestAccess::history(*f.s).apply_at(
        Tx::make("lock").with(TxOp::SetDocumentInfo{f.s->committed().name, true}), {}));
    const std::size_t steps = f.s->history().undo_count();
    const auto refused = f.s->new_text("B", 1, 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "The document is locked");
    EXPECT_EQ(f.s->history().undo_count(), steps);
    EXPECT_FALSE(f.s->editing_text());
    (void)open;
  }
}

TEST(SessionTextConvert, PointToAreaBoxAndShift) {
  TextFixture f;
  TextRun run = TextRun::make("Hello there");
  auto& para = run.rich_mut().para;
  para.left_indent = 3;
  para.right_indent = 2;
  para.first_line_indent = 4;
  const double w = line_width(run);
  const NodeId id = f.add_text(run);
  f.s->select_nodes({id});
  const model::Document before = f.s->committed();
  const auto glyphs = f.glyph_origins(id);
  EXPECT_EQ(f.s->convert_text_type(true), (TextAnswer{false, "Convert to Area Type"}));
  ASSERT_TRUE(f.run(id).area);
  EXPECT_EQ(f.run(id).area->width, std::ceil(3 + 2 + 4 + w + 1));
  EXPECT_EQ(f.run(id).area->height, 0.0);
  EXPECT_EQ(f.run(id).text.view(), "Hello there");
  EXPECT_EQ(f.s->history().last_step()->meta.op->view(), "text.convert_area");
  EXPECT_EQ(f.s->convert_text_type(true),
            (TextAnswer{true, "The selected type is area type already"}));
  // The indents move the glyphs inside the box; the baseline stays.
  EXPECT_NEAR(f.glyph_origins(id).front().y, glyphs.front().y, 0.01);
  expect_undo_restores(*f.s, before);
}

TEST(SessionTextConvert, GlyphsStayInPlaceBothWays) {
  struct Case {
    model::rich::TextAlign align;
    geom::Affine transform;
  };
  const geom::Affine rotated = geom::Affine::translate(300, 200) * geom::Affine::rotate(0.5);
  for (const Case& c : {Case{model::rich::TextAlign::Left, geom::Affine::translate(100, 100)},
                        Case{model::rich::TextAlign::Center, geom::Affine::translate(100, 100)},
                        Case{model::rich::TextAlign::Right, geom::Affine::translate(100, 100)},
                        Case{model::rich::TextAlign::Right, rotated}}) {
    SCOPED_TRACE(static_cast<int>(c.align));
    TextFixture f;
    TextRun run = TextRun::make("Moving type\nsecond line");
    run.align = c.align;
    const NodeId id = f.add_text(run, c.transform);
    f.s->select_nodes({id});
    const auto glyphs = f.glyph_origins(id);
    ASSERT_FALSE(f.s->convert_text_type(true).refused);
    const auto as_area = f.glyph_origins(id);
    ASSERT_FALSE(f.s->convert_text_type(false).refused);
    const auto back = f.glyph_origins(id);
    ASSERT_EQ(as_area.size(), glyphs.size());
    ASSERT_EQ(back.size(), glyphs.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      EXPECT_NEAR(as_area[i].x, glyphs[i].x, 0.01) << i;
      EXPECT_NEAR(as_area[i].y, glyphs[i].y, 0.01) << i;
      EXPECT_NEAR(back[i].x, glyphs[i].x, 0.01) << i;
      EXPECT_NEAR(back[i].y, glyphs[i].y, 0.01) << i;
    }
    EXPECT_FALSE(f.run(id).area);
    EXPECT_EQ(f.s->convert_text_type(false),
              (TextAnswer{true, "The selected type is point type already"}));
  }
}

TEST(SessionTextConvert, SoftWrapsBecomeHardBreaks) {
  TextFixture f;
  TextRun run = TextRun::make("alpha beta gamma delta");
  run.area = model::rich::TextArea{130, 0};
  // A coloured word and a formatted paragraph follow their characters.
  model::CharFormat red;
  red.fill = kRed;
  run.rich_mut().runs = std::make_shared<const std::vector<model::rich::Run>>(
      std::vector<model::rich::Run>{{11, 16, red}});
  const auto wrapped = text_convert::layout_text(run);
  ASSERT_GT(wrapped->lines.size(), 1u);
  const NodeId id = f.add_text(run);
  f.s->select_nodes({id});
  const auto glyphs = f.ink(id);
  const model::Document before = f.s->committed();
  ASSERT_FALSE(f.s->convert_text_type(false).refused);
  const TextRun& point = f.run(id);
  EXPECT_FALSE(point.area);
  std::string expected;
  for (const auto& line : wrapped->lines) {
    expected += run.text.view().substr(line.start, line.end - line.start);
    if (!line.last_in_paragraph) expected += "\n";
  }
  EXPECT_EQ(point.text.view(), expected);

  EXPECT_EQ(text_convert::layout_text(point)->lines.size(), wrapped->lines.size());
  ASSERT_EQ(point.rich->runs->size(), 1u);
  const auto& moved = point.rich->runs->front();
  EXPECT_EQ(point.text.view().substr(moved.start, moved.end - moved.start), "gamma");
  const auto after = f.ink(id);
  ASSERT_EQ(after.size(), glyphs.size());
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    EXPECT_NEAR(after[i].x, glyphs[i].x, 0.01) << i;
    EXPECT_NEAR(after[i].y, glyphs[i].y, 0.01) << i;
  }
  expect_undo_restores(*f.s, before);
}

TEST(SessionTextConvert, AHyphenatedWrapKeepsItsHyphen) {
  TextFixture f;
  TextRun run = TextRun::make("internationalisation");
  run.area = model::rich::TextArea{120, 0};
  run.rich_mut().para.hyphenate = true;
  const auto wrapped = text_convert::layout_text(run);
  ASSERT_GT(wrapped->lines.size(), 1u);
  ASSERT_TRUE(wrapped->lines.front().hyphenated);
  const NodeId id = f.add_text(run);
  f.s->select_nodes({id});
  const auto before = f.ink(id);
  ASSERT_FALSE(f.s->convert_text_type(false).refused);
  const std::string_view text = f.run(id).text.view();
  EXPECT_EQ(text.substr(wrapped->lines.front().end, 2), "-\n");
  const auto after = f.ink(id);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_NEAR(after[i].x, before[i].x, 0.01) << i;
    EXPECT_NEAR(after[i].y, before[i].y, 0.01) << i;
  }
}

TEST(SessionTextConvert, ParagraphFormatsAndKernsFollowInsertedBreaks) {
  TextRun run = TextRun::make("one two three\nfour five six seven");
  run.area = model::rich::TextArea{60, 0};
  model::ParaFormat indented;
  indented.left_indent = 5;
  run.rich_mut().para_formats =
      std::make_shared<const model::rich::ParaFormatMap>(model::rich::ParaFormatMap{{1, indented}});
  run.rich_mut().kerns =
      std::make_shared<const model::rich::KernMap>(model::rich::KernMap{{20, 50.0}});
  const auto converted = text_convert::to_point(run);
  const std::string_view text = converted.run.text.view();
  const std::size_t first_feed = text.find('\n');
  std::size_t paragraph = 0, start = 0;
  // Every paragraph cut from "four five six seven" keeps its indent.
  for (std::size_t at = 0; at <= text.size(); ++at) {
    if (at < text.size() && text[at] != '\n') continue;
    const std::string_view piece = text.substr(start, at - start);
    const bool second = run.text.view().find(piece) >= 14;
    EXPECT_EQ(converted.run.rich->para_formats->contains(paragraph), second) << piece;
    ++paragraph;
    start = at + 1;
  }
  ASSERT_NE(first_feed, std::string_view::npos);
  ASSERT_EQ(converted.run.rich->kerns->size(), 1u);
  // The kern stays before the same character ("i" of "five").
  EXPECT_EQ(text.substr(converted.run.rich->kerns->begin()->first, 3), "ive");
}

TEST(SessionTextOutlines, PiecesColoursAndTransforms) {
  TextFixture f;
  // Two coloured runs: a group of two paths, each filled with its colour.
  TextRun two = TextRun::make("RedBlue");
  model::CharFormat red, blue;
  red.fill = kRed;
  blue.fill = kBlue;
  two.rich_mut().runs = std::make_shared<const std::vector<model::rich::Run>>(
      std::vector<model::rich::Run>{{0, 3, red}, {3, 7, blue}});
  const NodeId coloured = f.add_text(two);
  // A rotated one-colour text: one path, the rotation baked in.
  const geom::Affine m = geom::Affine::translate(50, 60) * geom::Affine::rotate(0.7);
  const NodeId rotated = f.add_text(TextRun::make("Turn"), m);
  // A text in a group is found; one in a locked group is not.
  const NodeId group = f.add_group(false);
  const NodeId inner = f.add_text(TextRun::make("in"), {}, model::Parent::node(group));
  const NodeId locked_group = f.add_group(true);
  const NodeId hidden = f.add_text(TextRun::make("no"), {}, model::Parent::node(locked_group));

  const auto rotated_outline = text_convert::layout_text(f.run(rotated))->outline();
  f.s->select_nodes({coloured, rotated, group, locked_group});
  const std::vector<NodeId> selected = f.s->selection();
  const model::Document before = f.s->committed();
  EXPECT_EQ(f.s->create_outlines(), (TextAnswer{false, "Create Outlines"}));
  EXPECT_EQ(f.s->history().last_step()->meta.op->view(), "text.create_outlines");
  EXPECT_EQ(f.s->selection(), selected);

  const auto* entry = f.s->committed().node(coloured);
  ASSERT_NE(entry->node->kind.get<NodeKind::Group>(), nullptr);
  EXPECT_TRUE(entry->node->paints->empty());
  EXPECT_EQ(entry->node->transform, geom::Affine::identity());
  ASSERT_EQ(entry->children.size(), 2u);
  const model::paint::Rgba colours[] = {kRed, kBlue};
  for (std::size_t i = 0; i < 2; ++i) {
    const model::Node& part = *f.node(entry->children[i]);
    EXPECT_EQ(part.name.view(), "T");
    ASSERT_NE(part.kind.get<NodeKind::Path>(), nullptr);
    EXPECT_FALSE(part.kind.get<NodeKind::Path>()->elements->empty());
    ASSERT_EQ(part.paints->size(), 1u);
    EXPECT_EQ((*part.paints)[0].text_color(), colours[i]);
  }

  const model::Node& turned = *f.node(rotated);
  ASSERT_NE(turned.kind.get<NodeKind::Path>(), nullptr);
  EXPECT_EQ(turned.transform, geom::Affine::identity());
  EXPECT_EQ(turned.paints, before.node(rotated)->node->paints);
  const geom::BezPath& baked = *turned.kind.get<NodeKind::Path>()->elements;
  const auto expected = geom::bounding_box(geom::transformed(rotated_outline, m));
  const auto got = geom::bounding_box(baked);
  ASSERT_TRUE(expected && got);
  EXPECT_NEAR(got->x0, expected->x0, 1e-6);
  EXPECT_NEAR(got->y1, expected->y1, 1e-6);

  EXPECT_NE(f.node(inner)->kind.get<NodeKind::Path>(), nullptr);
  EXPECT_NE(f.node(hidden)->kind.get<NodeKind::Text>(), nullptr);
  expect_undo_restores(*f.s, before);

  f.s->select_nodes({locked_group});
  EXPECT_EQ(f.s->create_outlines(), (TextAnswer{true, "No type is selected"}));
}

TEST(SessionTypeSteps, StepTable) {
  struct Case {
    std::string id;
    std::function<void(TextRun&)> setup;
    std::function<void(const TextRun&)> check;
  };
  const std::vector<Case> cases = {
      {"text.font_smaller", [](TextRun& r) { r.size = 1; },
       [](const TextRun& r) { EXPECT_EQ(r.size, 0.1); }},
      {"text.font_bigger", [](TextRun&) {}, [](const TextRun& r) { EXPECT_EQ(r.size, 26); }},
      {"text.leading_decrease", [](TextRun& r) { r.size = 10; },
       [](const TextRun& r) { EXPECT_EQ(r.base_para_format().leading, 10.0); }},
      {"text.leading_increase", [](TextRun& r) { r.rich_mut().para.leading = 30; },
       [](const TextRun& r) { EXPECT_EQ(r.base_para_format().leading, 32.0); }},
      {"text.baseline_lower", [](TextRun&) {},
       [](const TextRun& r) { EXPECT_EQ(r.base_char_format().baseline_shift, -2); }},
      {"text.tracking_tighten5", [](TextRun& r) { r.tracking = 10; },
       [](const TextRun& r) { EXPECT_EQ(r.tracking, -90); }},
      {"text.tracking_reset", [](TextRun& r) { r.tracking = 55; },
       [](const TextRun& r) { EXPECT_EQ(r.tracking, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    TextFixture f;
    TextRun run = TextRun::make("Step");
    c.setup(run);
    const NodeId id = f.add_text(run);
    f.s->select_nodes({id});
    const model::Document before = f.s->committed();
    const auto done = f.s->step_type(c.id);
    ASSERT_TRUE(done) << done.error();
    c.check(f.run(id));
    EXPECT_EQ(f.s->history().last_step()->label.view(), c.id);
    expect_undo_restores(*f.s, before);
  }
  EXPECT_EQ(text_steps::parse_step("text.bold"), text_steps::TypeStep{});
}

TEST(SessionTypeSteps, PropertiesSetters) {
  using text_steps::SetterValue;
  struct Case {
    std::string label;
    SetterValue value;
    std::function<void(const TextRun&)> check;
  };
  TextRun start = TextRun::make("s");
  start.rich_mut().para.leading = 40;
  const std::vector<Case> cases = {
      {"Leading", {}, [](const TextRun& r) { EXPECT_FALSE(r.base_para_format().leading); }},
      {"Underline", true, [](const TextRun& r) { EXPECT_TRUE(r.base_char_format().underline); }},
      {"Case", std::uint8_t{1},
       [](const TextRun& r) {
         EXPECT_EQ(r.base_char_format().text_case, model::rich::TextCase::AllCaps);
       }},
      {"Font Style", std::string_view("Bold"),
       [](const TextRun& r) { EXPECT_EQ(r.style.view(), "Bold"); }},
      {"Font", std::string_view("DejaVu Serif"),
       [](const TextRun& r) { EXPECT_EQ(r.family.view(), "DejaVu Serif"); }},
  };
  for (const Case& c : cases) {
    const auto change = text_steps::text_setter(c.label, c.value);
    ASSERT_TRUE(change) << c.label;
    TextRun run = start;
    model::text_ops::apply_format(run, *change, std::nullopt);
    c.check(run);
  }
  EXPECT_FALSE(text_steps::text_setter("Underline", std::string_view("yes")));
  EXPECT_FALSE(text_steps::text_setter("Case", std::uint8_t{9}));
  EXPECT_FALSE(text_steps::text_setter("Colour", true));
}

TEST(SessionTypeSteps, Refusals) {
  TextFixture f;
  const NodeId text = f.add_text(TextRun::make("t"));
  const NodeId group = f.add_group(true);
  const NodeId locked = f.add_text(TextRun::make("l"), {}, model::Parent::node(group));
  struct Case {
    std::string id;
    std::vector<NodeId> selection;
    std::string error;
  };
  for (const Case& c : {Case{"text.bold", {text}, "Select type first"},
                        Case{"text.font_bigger", {}, "Select type first"},
                        Case{"text.font_bigger", {text, group}, "Select type first"},
                        Case{"text.tracking_reset", {locked}, "The selected type is locked"}}) {
    f.s->select_nodes(c.selection);
    const std::size_t steps = f.s->history().undo_count();
    const auto refused = f.s->step_type(c.id);
    ASSERT_FALSE(refused) << c.id;
    EXPECT_EQ(refused.error(), c.error) << c.id;
    EXPECT_EQ(f.s->history().undo_count(), steps);
  }
}

TEST(SessionTypeSteps, KernOrTrackAtTheCaret) {
  struct Case {
    std::uint64_t caret;
    std::uint64_t anchor;
    std::string label;                                           // of the step recorded
    std::uint64_t kern_at;                                       // 0: no kern
    double tracking;                                             // of the whole node
    std::optional<std::pair<std::uint64_t, std::uint64_t>> run;  // a tracked range
  };
  // "Hello\nWorld": the caret between "e" and "l" kerns; at the start or
  // next to the line break it tracks the whole object; a range is tracked.
  const std::vector<Case> cases = {
      {2, 2, "text.kern", 2, 0, std::nullopt},
      {0, 0, "text.tracking_loosen", 0, 20, std::nullopt},
      {6, 6, "text.tracking_loosen", 0, 20, std::nullopt},
      {5, 5, "text.tracking_loosen", 0, 20, std::nullopt},
      {11, 11, "text.tracking_loosen", 0, 20, std::nullopt},
      {3, 1, "text.tracking_loosen", 0, 0, std::pair<std::uint64_t, std::uint64_t>{1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caret);
    TextFixture f;
    const NodeId id = f.add_text(TextRun::make("Hello\nWorld"));
    const model::Document before = f.s->committed();
    ASSERT_TRUE(f.s->kern_at_caret(id, "text.tracking_loosen", c.caret, c.anchor));
    EXPECT_EQ(f.s->history().last_step()->label.view(), c.label);
    const TextRun& run = f.run(id);
    EXPECT_EQ(run.tracking, c.tracking);
    if (c.kern_at != 0) {
      EXPECT_EQ(*run.rich->kerns, (model::rich::KernMap{{c.kern_at, 20.0}}));
    } else {
      EXPECT_TRUE(run.rich->kerns->empty());
    }
    if (c.run) {
      ASSERT_EQ(run.rich->runs->size(), 1u);
      EXPECT_EQ(run.rich->runs->front().start, c.run->first);
      EXPECT_EQ(run.rich->runs->front().end, c.run->second);
      EXPECT_EQ(run.rich->runs->front().format.tracking, 20);
    }
    expect_undo_restores(*f.s, before);
  }
  TextFixture f;
  const NodeId id = f.add_text(TextRun::make("Hello"));
  // Kerning adds to the pair's kern; other steps are not for the caret.
  ASSERT_TRUE(f.s->kern_at_caret(id, "text.tracking_tighten5", 2, 2));
  ASSERT_TRUE(f.s->kern_at_caret(id, "text.tracking_loosen", 2, 2));
  EXPECT_EQ(*f.run(id).rich->kerns, (model::rich::KernMap{{2, -80.0}}));
  EXPECT_FALSE(f.s->kern_at_caret(id, "text.font_bigger", 2, 2));
  EXPECT_FALSE(f.s->kern_at_caret(id, "text.tracking_reset", 2, 2));
  EXPECT_FALSE(f.s->kern_at_caret(f.add_group(false), "text.tracking_loosen", 0, 0));
}

TEST(SessionTypeSteps, AdjustTextStepsTheEditorsRange) {
  // "a", an emoji (4 bytes), "bc": a range is widened to whole characters.
  const std::string text = "a\U0001F642bc";
  struct Case {
    std::string id;
    std::uint64_t start, end;
    bool applied;
    std::string op;  // of the step recorded
    std::optional<std::pair<std::uint64_t, std::uint64_t>> run;
    double size;  // of that run
    std::optional<std::uint64_t> kern;
  };
  const std::vector<Case> cases = {
      {"text.font_bigger",
       0,
       1,
       true,
       "text.font_bigger",
       std::pair<std::uint64_t, std::uint64_t>{0, 1},
       26,
       {}},
      {"text.font_smaller",
       3,
       2,
       true,
       "text.font_smaller",
       std::pair<std::uint64_t, std::uint64_t>{1, 5},
       22,
       {}},
      {"text.baseline_raise",
       5,
       7,
       true,
       "text.baseline_raise",
       std::pair<std::uint64_t, std::uint64_t>{5, 7},
       24,
       {}},
      {"text.tracking_loosen", 5, 5, true, "text.kern", {}, 0, 5},
      {"text.bold", 0, 7, false, "", {}, 0, {}},
      {"nope", 0, 7, false, "", {}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    TextFixture f;
    const NodeId id = f.add_text(TextRun::make(text));
    const model::Document before = f.s->committed();
    const std::size_t steps = f.s->history().undo_count();
    EXPECT_EQ(f.s->adjust_text(id, c.id, c.start, c.end), c.applied);
    if (!c.applied) {
      EXPECT_EQ(f.s->history().undo_count(), steps);
      continue;
    }
    EXPECT_EQ(f.ops().back(), c.op);
    const TextRun& run = f.run(id);
    if (c.run) {
      ASSERT_EQ(run.rich->runs->size(), 1u);
      EXPECT_EQ(run.rich->runs->front().start, c.run->first);
      EXPECT_EQ(run.rich->runs->front().end, c.run->second);
      if (c.id == "text.baseline_raise") {
        EXPECT_EQ(run.rich->runs->front().format.baseline_shift, 2);
      } else {
        EXPECT_EQ(run.rich->runs->front().format.size, c.size);
      }
    }
    if (c.kern) {
      EXPECT_EQ(*run.rich->kerns, (model::rich::KernMap{{*c.kern, 20.0}}));
    }
    expect_undo_restores(*f.s, before);
  }
}

TEST(SessionText, OffsetsSnapToCharacters) {
  // "a", "e" + combining acute (2 bytes), an emoji (4 bytes), "x": 9 bytes,
  // graphemes starting at 0, 1, 4 and 8.
  const std::string text = "ae\u0301\U0001F642x";
  ASSERT_EQ(text.size(), 9u);
  struct Case {
    std::uint64_t caret;
    std::uint64_t anchor;
    std::optional<std::uint64_t> kern;                           // a pair kerned there
    std::optional<std::pair<std::uint64_t, std::uint64_t>> run;  // a range tracked
  };
  const std::vector<Case> cases = {
      {2, 2, 1, std::nullopt},  // between "e" and its accent: before "e"
      {3, 3, 1, std::nullopt},  // inside the accent's bytes
      {6, 6, 4, std::nullopt},  // inside the emoji
      {5, 7, std::nullopt, std::pair<std::uint64_t, std::uint64_t>{4, 8}},  // the whole emoji
      {2, 6, std::nullopt, std::pair<std::uint64_t, std::uint64_t>{1, 8}},
      {7, 100, std::nullopt, std::pair<std::uint64_t, std::uint64_t>{4, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.caret << "," << c.anchor);
    TextFixture f;
    const NodeId id = f.add_text(TextRun::make(text));
    ASSERT_TRUE(f.s->kern_at_caret(id, "text.tracking_loosen", c.caret, c.anchor));
    const TextRun& run = f.run(id);
    if (c.kern) {
      EXPECT_EQ(*run.rich->kerns, (model::rich::KernMap{{*c.kern, 20.0}}));
      EXPECT_EQ(f.s->history().last_step()->label.view(), "text.kern");
    }
    if (c.run) {
      ASSERT_EQ(run.rich->runs->size(), 1u);
      EXPECT_EQ(run.rich->runs->front().start, c.run->first);
      EXPECT_EQ(run.rich->runs->front().end, c.run->second);
    }
  }
}

TEST(SessionTextModes, UnlockedSelectedTextsOnly) {
  TextFixture f;
  TextRun area = TextRun::make("a");
  area.area = model::rich::TextArea{50, 0};
  const NodeId point = f.add_text(TextRun::make("p"));
  const NodeId boxed = f.add_text(area);
  const NodeId locked_group = f.add_group(true);
  const NodeId locked = f.add_text(TextRun::make("l"), {}, model::Parent::node(locked_group));
  struct Case {
    std::vector<NodeId> selection;
    TextModes modes;
  };
  for (const Case& c :
       {Case{{point}, {true, 0}}, Case{{boxed}, {false, 1}}, Case{{point, boxed}, {true, 1}},
        Case{{locked, locked_group}, {false, 0}}, Case{{}, {false, 0}}}) {
    f.s->select_nodes(c.selection);
    EXPECT_EQ(f.s->selected_text_modes(), c.modes) << c.selection.size();
  }
}

}  // namespace
}  // namespace app::session
