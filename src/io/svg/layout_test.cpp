// Layout attributes and frames made from groups.

#include "io/svg/layout.hpp"

#include <gtest/gtest.h>

#include <string>

#include "io/svg/import.hpp"

namespace io::svg {
namespace {

using mqli::Constraint;
using mqli::LayoutAlign;
using mqli::LayoutDirection;
using mqli::MqliObject;
using mqli::MqliObjectKind;
using mqli::Sizing;

// One element carrying the attributes (the readings ignore its name).
xml::XmlTree tree_of(std::string_view attributes) {
  const std::string text = "<svg " + std::string(attributes) + "/>";
  return xml::build_tree(xml::tokenize(text));
}

mqli::MqliDocument import_text(std::string_view text) {
  auto r = import_svg({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                      std::nullopt, "Layer 1");
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  return r ? std::move(r->document) : mqli::MqliDocument{};
}

const MqliObject* first_of(const mqli::MqliDocument& d, MqliObjectKind kind) {
  for (const auto& o : d.objects) {
    if (o.kind == kind) return &o;
  }
  return nullptr;
}

TEST(SvgLayout, FrameLayoutTable) {
  struct Case {
    const char* attributes;
    bool frame;
    std::optional<LayoutDirection> direction;  // none: no auto layout
    double gap;
    std::array<double, 4> padding;  // left, top, right, bottom
    bool space_between;
    LayoutAlign primary;
    LayoutAlign counter;
    bool wrap;
    std::optional<double> stack_below;
  };
  const Case kCases[] = {
      {"data-mql-layout='Column' data-mql-gap='12' data-mql-padding='8 16'", true,
       LayoutDirection::Vertical, 12, {16, 8, 16, 8}, false, LayoutAlign::Start,
       LayoutAlign::Start, false, {}},
      {"data-mql-layout='row' data-mql-gap='12px' data-mql-padding='4px 8'", true,
       LayoutDirection::Horizontal, 0, {8, 8, 8, 8}, false, LayoutAlign::Start,
       LayoutAlign::Start, false, {}},
      {"data-mql-layout='row' data-mql-padding='1,2,3'", true, LayoutDirection::Horizontal, 0,
       {2, 1, 2, 3}, false, LayoutAlign::Start, LayoutAlign::Start, false, {}},
      {"data-mql-layout='row' data-mql-padding='1 2 3 4 5'", true, LayoutDirection::Horizontal, 0,
       {4, 1, 2, 3}, false, LayoutAlign::Start, LayoutAlign::Start, false, {}},
      {"data-mql-layout='grid'", false, {}, 0, {}, false, {}, {}, false, {}},
      {"data-mql-layout='grid' data-mql-frame=''", true, {}, 0, {}, false, {}, {}, false, {}},
      {"data-mql-layout='none'", true, {}, 0, {}, false, {}, {}, false, {}},
      {"data-mql-layout='row' data-mql-justify='space-between' data-mql-align='MIDDLE'", true,
       LayoutDirection::Horizontal, 0, {}, true, LayoutAlign::Start, LayoutAlign::Center, false,
       {}},
      {"data-mql-layout='row' data-mql-justify='END' data-mql-align='stretch'", true,
       LayoutDirection::Horizontal, 0, {}, false, LayoutAlign::End, LayoutAlign::Start, false, {}},
      {"data-mql-layout='vertical' data-mql-wrap='true' data-mql-stack-below='600'", true,
       LayoutDirection::Vertical, 0, {}, false, {}, {}, false, {}},
      {"data-mql-layout='horizontal' data-mql-wrap='' data-mql-stack-below='600px'", true,
       LayoutDirection::Horizontal, 0, {}, false, {}, {}, true, 600},
  };
  for (const Case& c : kCases) {
    const auto tree = tree_of(c.attributes);
    const xml::SvgFrameLayout got = xml::frame_layout(tree, *tree.root);
    EXPECT_EQ(got.frame, c.frame) << c.attributes;
    EXPECT_EQ(got.auto_layout.has_value(), c.direction.has_value()) << c.attributes;
    if (!got.auto_layout || !c.direction) continue;
    const auto& al = *got.auto_layout;
    EXPECT_EQ(al.direction, *c.direction) << c.attributes;
    EXPECT_EQ(al.gap, c.gap) << c.attributes;
    EXPECT_EQ(al.counter_gap, c.gap) << c.attributes;
    EXPECT_EQ(al.padding, c.padding) << c.attributes;
    EXPECT_EQ(al.space_between, c.space_between) << c.attributes;
    EXPECT_EQ(al.primary, c.primary) << c.attributes;
    EXPECT_EQ(al.counter, c.counter) << c.attributes;
    EXPECT_EQ(al.wrap, c.wrap) << c.attributes;
    EXPECT_EQ(al.stack_below, c.stack_below) << c.attributes;
  }
}

TEST(SvgLayout, ChildLayoutTable) {
  struct Case {
    const char* attributes;
    Sizing width;
    Sizing height;
    Constraint h;
    Constraint v;
    bool absolute;
    std::optional<double> min_width;
    std::optional<double> max_width;
  };
  // The starting values are hug, hug, end, end, absolute: what no attribute
  // gives stays.
  const Case kCases[] = {
      {"data-mql-pin='Left-Right center'", Sizing::Hug, Sizing::Hug, Constraint::Both,
       Constraint::Center, true, {}, {}},
      {"data-mql-pin='top left'", Sizing::Hug, Sizing::Hug, Constraint::End, Constraint::End, true,
       {}, {}},
      {"data-mql-width='240PX' data-mql-min-width='240PX' data-mql-max-width='0'", Sizing::Fixed,
       Sizing::Hug, Constraint::End, Constraint::End, true, {}, {}},
      {"data-mql-width='180px' data-mql-height='fill' data-mql-min-width='10pxpx'", Sizing::Fixed,
       Sizing::Fill, Constraint::End, Constraint::End, true, 10, {}},
      {"data-mql-width='wide' data-mql-absolute='no' data-mql-max-width='300pt'", Sizing::Hug,
       Sizing::Hug, Constraint::End, Constraint::End, true, {}, 300},
      {"data-mql-pin='scale\u3000start'", Sizing::Hug, Sizing::Hug, Constraint::Scale,
       Constraint::Start, true, {}, {}},
  };
  for (const Case& c : kCases) {
    const auto tree = tree_of(c.attributes);
    mqli::MqliLayout layout;
    layout.width = layout.height = Sizing::Hug;
    layout.constraint_h = layout.constraint_v = Constraint::End;
    layout.absolute = true;
    xml::child_layout(tree, *tree.root, layout);
    EXPECT_EQ(layout.width, c.width) << c.attributes;
    EXPECT_EQ(layout.height, c.height) << c.attributes;
    EXPECT_EQ(layout.constraint_h, c.h) << c.attributes;
    EXPECT_EQ(layout.constraint_v, c.v) << c.attributes;
    EXPECT_EQ(layout.absolute, c.absolute) << c.attributes;
    EXPECT_EQ(layout.min_width, c.min_width) << c.attributes;
    EXPECT_EQ(layout.max_width, c.max_width) << c.attributes;
  }
  const auto flags = tree_of("a='' b='False' c='no' d='0' e='false'");
  const std::pair<const char*, bool> kFlags[] = {{"a", true},  {"b", true},  {"c", false},
                                                 {"d", false}, {"e", false}, {"f", false}};
  for (const auto& [name, value] : kFlags) {
    EXPECT_EQ(xml::flag_attribute(flags, *flags.root, name), value) << name;
  }
  const auto sized = tree_of("w='180px'");
  const auto s = xml::sizing_attribute(sized, *sized.root, "w");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->first, Sizing::Fixed);
  EXPECT_EQ(s->second, 180);
}

TEST(SvgFrames, FramesFromGroupsTable) {
  // Top-level groups are layers: every case sits in one.
  const std::string head =
      "<svg xmlns='http://www.w3.org/2000/svg' width='800' height='600'><g data-name='L'>";
  // The row frame with its marked rect.
  {
    const auto d = import_text(
        head +
        "<g data-mql-layout='row' data-name='Row'>"
        "<rect data-mql-box='' x='10' y='20' width='300' height='200' fill='#ffffff' rx='8'/>"
        "<rect x='20' y='30' width='10' height='10' data-mql-width='fill'/></g></g></svg>");
    const MqliObject* frame = first_of(d, MqliObjectKind::Frame);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->name, "Row");
    ASSERT_TRUE(frame->shape);
    EXPECT_EQ(frame->shape->x, 10);
    EXPECT_EQ(frame->shape->y, 20);
    EXPECT_EQ(frame->shape->width, 300);
    EXPECT_EQ(frame->shape->height, 200);
    EXPECT_EQ(frame->shape->radii, (std::array<double, 4>{8, 8, 8, 8}));
    EXPECT_EQ(frame->fill->color, (mqli::MqliColor{255, 255, 255, 255}));
    ASSERT_TRUE(frame->auto_layout);
    EXPECT_EQ(frame->auto_layout->direction, LayoutDirection::Horizontal);
    EXPECT_FALSE(frame->clips_content);
    int paths = 0;
    for (const auto& o : d.objects) {
      if (o.kind != MqliObjectKind::Path) continue;
      ++paths;
      EXPECT_EQ(o.parent, frame->id);
      EXPECT_EQ(o.layout->width, Sizing::Fill);  // the child sits in the auto layout
    }
    EXPECT_EQ(paths, 1);  // the marked rect is the frame, not an object
  }
  // Without the marked rect at the top: a plain group.
  {
    const auto d = import_text(head + "<g data-mql-layout='row'><rect width='5' height='5'/></g></g></svg>");
    EXPECT_EQ(first_of(d, MqliObjectKind::Frame), nullptr);
    ASSERT_NE(first_of(d, MqliObjectKind::Group), nullptr);
    EXPECT_EQ(first_of(d, MqliObjectKind::Group)->name, "Group");
  }
  // Inside an auto layout: a 1 by 1 frame, no fill, hugging; with a stack
  // width and no width attribute it fills across.
  {
    const auto d = import_text(
        head +
        "<g data-mql-layout='column' data-mql-clip=''>"
        "<rect data-mql-box='' width='100' height='100' rx='-4'/>"
        "<g data-mql-layout='row' data-name='Inner'/>"
        "<g data-mql-layout='row' data-mql-stack-below='600' data-name='Stack'/></g></g></svg>");
    const MqliObject* outer = first_of(d, MqliObjectKind::Frame);
    ASSERT_NE(outer, nullptr);
    EXPECT_TRUE(outer->clips_content);
    EXPECT_EQ(outer->shape->radii, (std::array<double, 4>{0, 0, 0, 0}));
    const MqliObject* inner = nullptr;
    const MqliObject* stack = nullptr;
    for (const auto& o : d.objects) {
      if (o.name == "Inner") inner = &o;
      if (o.name == "Stack") stack = &o;
    }
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(inner->kind, MqliObjectKind::Frame);
    EXPECT_EQ(inner->shape->width, 1);
    EXPECT_EQ(inner->fill->kind, mqli::PaintKind::None);
    EXPECT_EQ(inner->layout->width, Sizing::Hug);
    EXPECT_EQ(inner->layout->height, Sizing::Hug);
    EXPECT_EQ(stack->layout->width, Sizing::Fill);
    EXPECT_EQ(stack->layout->height, Sizing::Hug);
  }
}

}  // namespace
}  // namespace io::svg
