#include "model/node.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "model/brush.hpp"
#include "model/motion/track.hpp"

namespace model {
namespace {

using Tag = NodeKind::Tag;
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

constexpr Tag kAllTags[] = {Tag::Group,      Tag::Path,       Tag::Rect,  Tag::Ellipse,
                            Tag::Text,       Tag::Image,      Tag::Frame, Tag::Instance,
                            Tag::PaintLayer, Tag::BrushStroke};

TEST(Node, EveryKindGetsTheNodeDefaults) {
  for (Tag tag : kAllTags) {
    SCOPED_TRACE(NodeKind::kind_word(tag));
    const Node n = Node::make("Thing", tag);
    EXPECT_EQ(n.kind.tag(), tag);
    EXPECT_EQ(n.name, "Thing");
    EXPECT_FALSE(n.text_style);
    EXPECT_TRUE(n.paints->empty());
    EXPECT_TRUE(n.strokes->empty());
    EXPECT_TRUE(n.tokens->empty());
    EXPECT_EQ(n.opacity, 1.0);
    EXPECT_EQ(n.blend_mode, BlendMode::Normal);
    EXPECT_FALSE(n.min_width);
    EXPECT_FALSE(n.max_width);
    EXPECT_FALSE(n.absolute);
    EXPECT_FALSE(n.fixed);
    EXPECT_EQ(n.width_sizing, Sizing::Fixed);
    EXPECT_EQ(n.height_sizing, Sizing::Fixed);
    EXPECT_EQ(n.h_constraint, Constraint::ConstraintStart);
    EXPECT_EQ(n.v_constraint, Constraint::ConstraintStart);
    EXPECT_FALSE(n.text_wrap);
    EXPECT_TRUE(AttrMap::same(n.layout_attrs, AttrMap::shared_empty()));
    EXPECT_TRUE(AttrMap::same(n.attrs, AttrMap::shared_empty()));
    EXPECT_FALSE(n.owner);
    EXPECT_EQ(n.transform, (geom::Affine{1, 0, 0, 1, 0, 0}));
    EXPECT_FALSE(n.component);
    EXPECT_FALSE(n.lifted_from);
    EXPECT_FALSE(n.motion);
    EXPECT_FALSE(n.browser_view);
    EXPECT_FALSE(n.path_attrs);
    EXPECT_FALSE(n.layer_color);
    EXPECT_TRUE(n.visible);
    EXPECT_FALSE(n.locked);
    EXPECT_TRUE(n.expanded);
    EXPECT_FALSE(n.export_asset);
    EXPECT_TRUE(n.exported);
    EXPECT_FALSE(n.is_layer());
    EXPECT_EQ(n, Node::make("Thing", tag));
    // A new node's numbers are all writable.
    EXPECT_TRUE(Node::checked(n));
  }
}

// The payload of a new node of that kind (a copy: the node is gone after).
template <class P>
P payload_of(Tag tag) {
  const Node n = Node::make("x", tag);
  const P* p = n.kind.get<P>();
  EXPECT_TRUE(p) << NodeKind::kind_word(tag);
  return p ? *p : P{};
}

TEST(Node, EveryKindHasItsPayloadDefaults) {
  const Node group = Node::make("g", Tag::Group);
  EXPECT_FALSE(group.kind.get<NodeKind::Group>()->clip);
  EXPECT_FALSE(group.kind.get<NodeKind::Group>()->mask);

  const auto path = payload_of<NodeKind::Path>(Tag::Path);
  ASSERT_TRUE(path.elements);
  EXPECT_TRUE(path.elements->empty());
  EXPECT_EQ(path.fill_rule, geom::FillRule::NonZero);

  const auto rect = payload_of<NodeKind::Rect>(Tag::Rect);
  EXPECT_EQ(rect.rect, (geom::Rect{0, 0, 0, 0}));
  EXPECT_EQ(rect.radii, (std::array<double, 4>{0, 0, 0, 0}));
  EXPECT_EQ(rect.corner_styles, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));

  EXPECT_EQ(payload_of<NodeKind::Ellipse>(Tag::Ellipse).rect, geom::Rect{});

  const auto text = payload_of<NodeKind::Text>(Tag::Text);
  EXPECT_EQ(text.run, rich::TextRun::make(""));

  const auto image = payload_of<NodeKind::Image>(Tag::Image);
  EXPECT_TRUE(image.image.empty());
  EXPECT_EQ(image.image_size, (NodeKind::ImageSize{0, 0}));

  const auto frame = payload_of<NodeKind::Frame>(Tag::Frame);
  EXPECT_FALSE(frame.layout);
  EXPECT_FALSE(frame.corners);
  EXPECT_TRUE(frame.clips_content);

  const auto inst = payload_of<NodeKind::Instance>(Tag::Instance);
  EXPECT_FALSE(inst.master);
  EXPECT_EQ(inst.placement, geom::Affine::identity());
  EXPECT_TRUE(inst.overrides->empty());
  EXPECT_TRUE(inst.attrs.empty());
  EXPECT_EQ(inst.words, (std::array<std::uint64_t, 4>{}));

  const auto layer = payload_of<NodeKind::PaintLayer>(Tag::PaintLayer);
  EXPECT_EQ(layer.opacity, 1.0);
  EXPECT_EQ(layer.blend, BlendMode::Normal);

  const auto brush = payload_of<NodeKind::BrushStroke>(Tag::BrushStroke);
  ASSERT_TRUE(brush.stroke);
  EXPECT_TRUE(brush.stroke->points->empty());

  EXPECT_EQ(NodeKind().tag(), Tag::Group);
}

TEST(NodeKind, WordsAndContainers) {
  const char* words[] = {"group", "path",  "rect",     "ellipse",    "text",
                         "image", "frame", "instance", "paintLayer", "stroke"};
  const bool containers[] = {true, false, false, false, false, false, true, true, true, false};
  for (std::size_t i = 0; i < std::size(kAllTags); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(kAllTags[i]), i);
    EXPECT_EQ(NodeKind::kind_word(kAllTags[i]), words[i]);
    EXPECT_EQ(NodeKind::tag_from_word(words[i]), kAllTags[i]);
    EXPECT_EQ(NodeKind::make(kAllTags[i]).is_container(), containers[i]) << words[i];
  }
  EXPECT_FALSE(NodeKind::tag_from_word("Group"));
  EXPECT_FALSE(NodeKind::tag_from_word("brushStroke"));
  EXPECT_EQ(stored_word(Sizing::Hug), "hug");
  EXPECT_EQ(sizing_from_word("fill"), Sizing::Fill);
  EXPECT_EQ(stored_word(Constraint::ConstraintCenter), "center");
  EXPECT_EQ(constraint_from_word("scale"), Constraint::ConstraintScale);
  EXPECT_FALSE(constraint_from_word("middle"));
}

TEST(NodeKind, PathTakesTheElements) {
  const NodeKind empty = NodeKind::path({});
  ASSERT_EQ(empty.tag(), Tag::Path);
  EXPECT_TRUE(empty.get<NodeKind::Path>()->elements->empty());
  EXPECT_EQ(empty.get<NodeKind::Path>()->fill_rule, geom::FillRule::NonZero);

  const geom::BezPath tri{geom::PathEl::move_to({0, 0}), geom::PathEl::line_to({1, 0}),
                          geom::PathEl::line_to({0, 1}), geom::PathEl::close()};
  const NodeKind k = NodeKind::path(tri);
  EXPECT_EQ(*k.get<NodeKind::Path>()->elements, tri);
  const geom::path::FilledPath f = k.get<NodeKind::Path>()->filled();
  EXPECT_EQ(f.elements, tri);
  EXPECT_EQ(NodeKind(NodeKind::Path::from_filled(f)), k);
}

TEST(Node, LayerIsAGroupWithALabelColour) {
  const Node layer = Node::new_layer("Layer 1", Rgba{1, 0, 0, 1});
  ASSERT_EQ(layer.kind.tag(), Tag::Group);
  EXPECT_FALSE(layer.kind.get<NodeKind::Group>()->clip);
  EXPECT_FALSE(layer.kind.get<NodeKind::Group>()->mask);
  EXPECT_EQ(layer.layer_color, (Rgba{1, 0, 0, 1}));
  EXPECT_TRUE(layer.is_layer());
  Node plain = layer;
  plain.layer_color.reset();
  EXPECT_FALSE(plain.is_layer());
  EXPECT_EQ(plain, Node::make("Layer 1", Tag::Group));
}

TEST(Node, WithOwnerAndWithFill) {
  Node n = Node::make("n", Tag::Rect);
  n = Node::with_owner(std::move(n), SharedText("agent"));
  EXPECT_EQ(n.owner, SharedText("agent"));
  n = Node::with_owner(std::move(n), std::nullopt);
  EXPECT_FALSE(n.owner);

  n.paints = std::make_shared<const std::vector<Paint>>(std::vector<Paint>{
      Paint::solid(Rgba{1, 0, 0, 1}), Paint::solid(Rgba{0, 1, 0, 1}), Paint::solid(Rgba{})});
  const auto three = n.paints;
  const Node filled = Node::with_fill(n, Rgba{0, 0, 1, 0.5f});
  ASSERT_EQ(filled.paints->size(), 1u);
  EXPECT_EQ(filled.paints->front(), Paint::solid(Rgba{0, 0, 1, 0.5f}));
  EXPECT_EQ(three->size(), 3u);  // the old list is untouched
}

TEST(Node, CopiesShareAndEditsStayInTheCopy) {
  Node a = Node::make("a", Tag::Rect);
  a.strokes =
      std::make_shared<const std::vector<Stroke>>(std::vector<Stroke>{Stroke::solid(Rgba{}, 1)});
  Node b = a;
  EXPECT_EQ(a.strokes.get(), b.strokes.get());  // nothing deep-copied
  EXPECT_EQ(a, b);

  auto strokes = *b.strokes;
  strokes[0].width = 5;
  b.strokes = std::make_shared<const std::vector<Stroke>>(std::move(strokes));
  EXPECT_EQ(a.strokes->front().width, 1.0);
  EXPECT_NE(a, b);
}

TEST(Node, EqualitySeesEveryField) {
  const Node base = Node::make("n", Tag::Rect);
  struct Row {
    const char* what;
    void (*change)(Node&);
  };
  const Row rows[] = {
      {"text style", [](Node& n) { n.text_style = TextStyleId{1}; }},
      {"paints", [](Node& n) { n = Node::with_fill(n, Rgba{}); }},
      {"strokes",
       [](Node& n) {
         n.strokes = std::make_shared<const std::vector<Stroke>>(
             std::vector<Stroke>{Stroke::solid(Rgba{}, 1)});
       }},
      {"tokens",
       [](Node& n) {
         n.tokens = std::make_shared<const TokenMap>(TokenMap{{SharedText("fill"), 4}});
       }},
      {"opacity", [](Node& n) { n.opacity = 0.5; }},
      {"blend", [](Node& n) { n.blend_mode = BlendMode::Multiply; }},
      {"min width", [](Node& n) { n.min_width = 10; }},
      {"max width", [](Node& n) { n.max_width = 10; }},
      {"absolute", [](Node& n) { n.absolute = true; }},
      {"fixed", [](Node& n) { n.fixed = true; }},
      {"width sizing", [](Node& n) { n.width_sizing = Sizing::Hug; }},
      {"height sizing", [](Node& n) { n.height_sizing = Sizing::Fill; }},
      {"h constraint", [](Node& n) { n.h_constraint = Constraint::ConstraintEnd; }},
      {"v constraint", [](Node& n) { n.v_constraint = Constraint::ConstraintScale; }},
      {"text wrap", [](Node& n) { n.text_wrap = 3; }},
      {"kind", [](Node& n) { n.kind = NodeKind::make(Tag::Ellipse); }},
      {"payload", [](Node& n) { n.kind.get_mut<NodeKind::Rect>()->radii[2] = 4; }},
      {"name", [](Node& n) { n.name = SharedText("m"); }},
      {"layout attrs", [](Node& n) { AttrMap::insert(n.layout_attrs, "k", nlohmann::json(1)); }},
      {"attrs", [](Node& n) { AttrMap::insert(n.attrs, "brushSpine", nlohmann::json(true)); }},
      {"owner", [](Node& n) { n.owner = SharedText("me"); }},
      {"transform", [](Node& n) { n.transform = geom::Affine::translate(1, 0); }},
      {"component", [](Node& n) { n.component = std::make_shared<const ComponentPart>(); }},
      {"lifted from", [](Node& n) { n.lifted_from = SharedText("window"); }},
      {"motion", [](Node& n) { n.motion = std::make_shared<const motion::Motion>(); }},
      {"browser view", [](Node& n) { n.browser_view = std::make_shared<const BrowserView>(); }},
      {"path attrs", [](Node& n) { n.path_attrs = std::make_shared<const PathAttrs>(); }},
      {"layer colour", [](Node& n) { n.layer_color = Rgba{}; }},
      {"visible", [](Node& n) { n.visible = false; }},
      {"locked", [](Node& n) { n.locked = true; }},
      {"expanded", [](Node& n) { n.expanded = false; }},
      {"export asset", [](Node& n) { n.export_asset = true; }},
      {"exported", [](Node& n) { n.exported = false; }},
      {"NaN opacity", [](Node& n) { n.opacity = kNaN; }},
  };
  for (const Row& row : rows) {
    Node changed = base;
    row.change(changed);
    EXPECT_NE(base, changed) << row.what;
  }
  // Shared parts compare by content.
  Node m1 = base;
  Node m2 = base;
  motion::Motion motion;
  motion.tracks.push_back(motion::Track{
      std::make_shared<const std::vector<motion::Keyframe>>(
          std::vector<motion::Keyframe>{{motion::Easing(), motion::KeyValue::number(1), 0}}),
      motion::MotionProperty::X});
  m1.motion = std::make_shared<const motion::Motion>(motion);
  m2.motion = std::make_shared<const motion::Motion>(motion);
  EXPECT_EQ(m1, m2);
  // A NaN in a shared paint list never equals, even against the same list.
  Node nan = Node::with_fill(base, Rgba{std::nanf(""), 0, 0, 1});
  EXPECT_NE(nan, nan);
}

TEST(NodeKind, PayloadEqualityComparesSharedPartsByContent) {
  NodeKind::Frame a;
  NodeKind::Frame b;
  a.corners = std::make_shared<const RoundedCorners>(RoundedCorners{{1, 2, 3, 4}, {}, {}});
  b.corners = std::make_shared<const RoundedCorners>(RoundedCorners{{1, 2, 3, 4}, {}, {}});
  EXPECT_EQ(a, b);
  b.corners = nullptr;
  EXPECT_NE(a, b);

  NodeKind::Instance i;
  NodeKind::Instance j;
  Override o;
  o.visible = false;
  i.overrides = std::make_shared<const OverrideMap>(OverrideMap{{SharedText("k"), o}});
  j.overrides = std::make_shared<const OverrideMap>(OverrideMap{{SharedText("k"), o}});
  EXPECT_EQ(i, j);
  j.words[3] = 1;
  EXPECT_NE(i, j);

  NodeKind::BrushStroke s1{std::make_shared<const BrushStroke>(BrushStroke::make("b", {}, 1, 0))};
  NodeKind::BrushStroke s2{std::make_shared<const BrushStroke>(BrushStroke::make("b", {}, 1, 0))};
  EXPECT_EQ(s1, s2);
  s2.stroke = std::make_shared<const BrushStroke>(BrushStroke::make("b", {}, 2, 0));
  EXPECT_NE(s1, s2);
}

TEST(RoundedCorners, IsPlain) {
  struct Row {
    const char* what;
    RoundedCorners corners;
    bool plain;
  };
  const Row rows[] = {
      {"default", RoundedCorners{}, true},
      {"negative zero radius", RoundedCorners{{-0.0, 0, 0, 0}, {}, {}}, true},
      {"one radius", RoundedCorners{{0, 0.5, 0, 0}, {}, {}}, false},
      {"NaN radius", RoundedCorners{{0, 0, 0, kNaN}, {}, {}}, false},
      {"transform", RoundedCorners{{}, geom::Affine::scale(2), {}}, false},
      {"NaN transform", RoundedCorners{{}, geom::Affine{1, 0, 0, 1, kNaN, 0}, {}}, false},
      {"flag", RoundedCorners{{}, {}, {0, 0, 0, 0, 0, 0, 0, 1}}, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(RoundedCorners::is_plain(row.corners), row.plain) << row.what;
  }
}

TEST(Override, EmptinessIgnoresAttributes) {
  Override o;
  EXPECT_TRUE(o.is_empty());
  AttrMap::insert(o.attrs, "k", nlohmann::json(1));
  EXPECT_TRUE(o.is_empty());
  o.stroke.kind = PaintOverride::Kind::Cleared;
  EXPECT_FALSE(o.is_empty());
  // The paint of an override that is not Set does not count.
  PaintOverride cleared_a{PaintOverride::Kind::Cleared, Paint::solid(Rgba{1, 0, 0, 1})};
  PaintOverride cleared_b{PaintOverride::Kind::Cleared, Paint::solid(Rgba{0, 1, 0, 1})};
  EXPECT_EQ(cleared_a, cleared_b);
  cleared_a.kind = cleared_b.kind = PaintOverride::Kind::Set;
  EXPECT_NE(cleared_a, cleared_b);
}

TEST(Node, CheckedRefusesNumbersTheFileCannotHold) {
  struct Row {
    const char* what;
    Node (*make)();
    ContentErrorKind kind;
    const char* field;
  };
  const Row rows[] = {
      {"transform",
       [] {
         Node n = Node::make("n", Tag::Group);
         n.transform.e = kInf;
         return n;
       },
       ContentErrorKind::NotFinite, "transform"},
      {"opacity",
       [] {
         Node n = Node::make("n", Tag::Group);
         n.opacity = kNaN;
         return n;
       },
       ContentErrorKind::NotFinite, "opacity"},
      {"min width",
       [] {
         Node n = Node::make("n", Tag::Group);
         n.min_width = kInf;
         return n;
       },
       ContentErrorKind::NotFinite, "minWidth"},
      {"text wrap",
       [] {
         Node n = Node::make("n", Tag::Group);
         n.text_wrap = kNaN;
         return n;
       },
       ContentErrorKind::NotFinite, "textWrap"},
      {"layer colour",
       [] {
         return Node::new_layer("l", Rgba{0, 0, std::nanf(""), 1});
       },
       ContentErrorKind::NotFinite, "layerColor"},
      {"fill",
       [] {
         Node n = Node::make("n", Tag::Rect);
         Paint p = Paint::solid(Rgba{});
         p.opacity = std::nanf("");
         n.paints = std::make_shared<const std::vector<Paint>>(std::vector<Paint>{Paint{}, p});
         return n;
       },
       ContentErrorKind::NotFinite, "fills[1].opacity"},
      {"stroke width",
       [] {
         Node n = Node::make("n", Tag::Rect);
         n.strokes = std::make_shared<const std::vector<Stroke>>(
             std::vector<Stroke>{Stroke::solid(Rgba{}, kInf)});
         return n;
       },
       ContentErrorKind::NotFinite, "strokes[0].width"},
      {"path",
       [] {
         Node n = Node::make("n", NodeKind::path({geom::PathEl::move_to({kNaN, 0})}));
         return n;
       },
       ContentErrorKind::NotFinite, "path"},
      {"rect",
       [] {
         Node n = Node::make("n", Tag::Rect);
         n.kind.get_mut<NodeKind::Rect>()->rect.x1 = kInf;
         return n;
       },
       ContentErrorKind::NotFinite, "rect"},
      {"negative radius",
       [] {
         Node n = Node::make("n", Tag::Rect);
         n.kind.get_mut<NodeKind::Rect>()->radii[1] = -1;
         return n;
       },
       ContentErrorKind::Negative, "radii"},
      {"corner style",
       [] {
         Node n = Node::make("n", Tag::Rect);
         n.kind.get_mut<NodeKind::Rect>()->corner_styles[0] = 3;
         return n;
       },
       ContentErrorKind::OutOfRange, "cornerStyles"},
      {"ellipse",
       [] {
         Node n = Node::make("n", Tag::Ellipse);
         n.kind.get_mut<NodeKind::Ellipse>()->rect.y0 = kNaN;
         return n;
       },
       ContentErrorKind::NotFinite, "rect"},
      {"text size",
       [] {
         Node n = Node::make("n", Tag::Text);
         n.kind.get_mut<NodeKind::Text>()->run.size = kInf;
         return n;
       },
       ContentErrorKind::NotFinite, "text.size"},
      {"image size",
       [] {
         Node n = Node::make("n", Tag::Image);
         n.kind.get_mut<NodeKind::Image>()->image_size.width = kNaN;
         return n;
       },
       ContentErrorKind::NotFinite, "imageSize"},
      {"frame gap",
       [] {
         Node n = Node::make("n", Tag::Frame);
         AutoLayout l;
         l.padding[2] = kInf;
         n.kind.get_mut<NodeKind::Frame>()->layout = l;
         return n;
       },
       ContentErrorKind::NotFinite, "layout.padding"},
      {"instance placement",
       [] {
         Node n = Node::make("n", Tag::Instance);
         n.kind.get_mut<NodeKind::Instance>()->placement.a = kNaN;
         return n;
       },
       ContentErrorKind::NotFinite, "placement"},
      {"paint layer",
       [] {
         Node n = Node::make("n", Tag::PaintLayer);
         n.kind.get_mut<NodeKind::PaintLayer>()->opacity = kInf;
         return n;
       },
       ContentErrorKind::NotFinite, "paintLayer.opacity"},
      {"brush point",
       [] {
         return Node::make("n", NodeKind::BrushStroke{std::make_shared<const BrushStroke>(
                                    BrushStroke::make("b", {{kNaN, 0}}, 1, 0))});
       },
       ContentErrorKind::NotFinite, "brushStroke.points[0]"},
      {"motion",
       [] {
         Node n = Node::make("n", Tag::Rect);
         motion::Motion m;
         motion::Motion::track_mut(m, motion::MotionProperty::X).keys =
             std::make_shared<const std::vector<motion::Keyframe>>(std::vector<motion::Keyframe>{
                 {motion::Easing(), motion::KeyValue::number(kNaN), 0}});
         n.motion = std::make_shared<const motion::Motion>(m);
         return n;
       },
       ContentErrorKind::NotFinite, "motion.x[0].value"},
      {"browser scroll",
       [] {
         Node n = Node::make("n", Tag::Frame);
         BrowserView v;
         v.scroll[1] = kInf;
         n.browser_view = std::make_shared<const BrowserView>(v);
         return n;
       },
       ContentErrorKind::NotFinite, "browserView.scroll"},
  };
  for (const Row& row : rows) {
    const auto r = Node::checked(row.make());
    ASSERT_FALSE(r) << row.what;
    EXPECT_EQ(r.error().kind, row.kind) << row.what;
    EXPECT_EQ(r.error().field, row.field) << row.what;
  }
}

TEST(Node, CheckedNormalisesAsTheFileLoaderDoes) {
  Node n = Node::make("f", Tag::Frame);
  n.kind.get_mut<NodeKind::Frame>()->corners = std::make_shared<const RoundedCorners>();
  n.strokes =
      std::make_shared<const std::vector<Stroke>>(std::vector<Stroke>{Stroke::solid(Rgba{}, 1)});
  const auto unchanged_strokes = n.strokes;
  const auto r = Node::checked(n);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->kind.get<NodeKind::Frame>()->corners);  // a plain record is stored as none
  EXPECT_EQ(r->strokes.get(), unchanged_strokes.get());   // nothing clamped: still shared

  Stroke wild = Stroke::solid(Rgba{}, 1);
  wild.miter_limit = 0.1;
  n.strokes = std::make_shared<const std::vector<Stroke>>(std::vector<Stroke>{wild});
  const auto clamped = Node::checked(n);
  ASSERT_TRUE(clamped);
  EXPECT_EQ(clamped->strokes->front().miter_limit, 1.0);
  EXPECT_EQ(n.strokes->front().miter_limit, 0.1);
}

}  // namespace
}  // namespace model
