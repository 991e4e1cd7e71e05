#include "io/import/components.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "io/import/doc.hpp"
#include "io/import/geom.hpp"
#include "io/picture_testing.hpp"

namespace io::import::components {
namespace {

using mqli::Matrix;
using mqli::MqliColor;
using mqli::MqliDocument;
using mqli::MqliObject;
using mqli::MqliObjectKind;
using mqli::Uuid;

// A document built object by object, children after their parents.
struct Builder {
  MqliDocument doc;

  Uuid add(MqliObjectKind kind, std::string name, std::optional<Uuid> parent = {}) {
    MqliObject o = doc::new_object(kind);
    o.name = std::move(name);
    o.parent = parent;
    doc.objects.push_back(std::move(o));
    return doc.objects.back().id;
  }
  // Newest first: builders touch what they just added.
  MqliObject& at(const Uuid& id) {
    return *std::find_if(doc.objects.rbegin(), doc.objects.rend(),
                         [&](const MqliObject& o) { return o.id == id; });
  }
  Uuid main(std::string name, Matrix placement = {}, std::optional<Uuid> parent = {}) {
    const Uuid id = add(MqliObjectKind::Group, std::move(name), parent);
    at(id).component = mqli::MqliComponent{};
    at(id).component->placement = placement;
    return id;
  }
  Uuid instance(const Uuid& master, Matrix placement = {}, std::optional<Uuid> parent = {}) {
    const Uuid id = add(MqliObjectKind::Group, "copy", parent);
    at(id).instance = mqli::MqliInstance{};
    at(id).instance->master = master;
    at(id).instance->placement = placement;
    return id;
  }
  Uuid rect(std::string name, const Uuid& parent, double x = 0, double y = 0) {
    const Uuid id = add(MqliObjectKind::Path, std::move(name), parent);
    doc::set_shape(at(id), mqli::MqliShape{x, y, 10, 10, {}, {}, {}, {}});
    return id;
  }
};

const MqliObject* find(const MqliDocument& doc, const Uuid& id) {
  for (const MqliObject& o : doc.objects)
    if (o.id == id) return &o;
  return nullptr;
}

std::vector<Uuid> children(const MqliDocument& doc, const Uuid& parent) {
  return doc::child_ids(doc, parent);
}

// The main component of the naming example: Title, an unnamed path, a group
// Title holding an unnamed text, a frame a/b.
struct Example {
  Builder b;
  Uuid main;
  Uuid text;
  Uuid group;
  Uuid inner;
  Example() {
    main = b.main("Card");
    text = b.add(MqliObjectKind::Text, "Title", main);
    b.add(MqliObjectKind::Path, "", main);
    group = b.add(MqliObjectKind::Group, "Title", main);
    b.add(MqliObjectKind::Frame, "a/b", main);
    inner = b.add(MqliObjectKind::Text, "", group);
    doc::set_shape(b.at(b.doc.objects[4].id), mqli::MqliShape{0, 0, 5, 5, {}, {}, {}, {}});
    mqli::MqliText& t = *b.at(text).text;
    t.string = "Hello";
  }
};

TEST(Components, PathTextsAndCopyIds) {
  Example e;
  const auto listing = subtree_paths(e.b.doc, e.main);
  std::vector<std::string> paths;
  for (const auto& [path, id] : listing) paths.push_back(path);
  EXPECT_EQ(paths, (std::vector<std::string>{"Title", "path", "Title#2", "Title#2/text", "a-b"}));

  const Uuid inst = e.b.instance(e.main);
  MqliDocument once = e.b.doc;
  resolve_instances(once);
  std::vector<Uuid> expected;
  for (const auto& p : paths) expected.push_back(mqli::util::uuid_v5(inst, p));
  std::vector<Uuid> got = doc::descendant_ids(once, inst);
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
  ASSERT_TRUE(find(once, inst)->instance);  // the instance keeps its record

  MqliDocument again = e.b.doc;
  resolve_instances(again);
  EXPECT_EQ(once, again);  // a second import gives the same ids

  const Uuid second = e.b.instance(e.main);
  MqliDocument two = e.b.doc;
  resolve_instances(two);
  for (const Uuid& a : doc::descendant_ids(two, inst))
    for (const Uuid& b : doc::descendant_ids(two, second)) EXPECT_NE(a, b);
  EXPECT_EQ(doc::descendant_ids(two, second).size(), 5u);
}

TEST(Components, UnresolvableInstancesBecomeGroupsWithTheirChildren) {
  struct Case {
    const char* what;
    std::function<Uuid(Builder&)> make;  // the instance
  };
  const std::vector<Case> cases = {
      {"missing master", [](Builder& b) { return b.instance(mqli::util::new_uuid()); }},
      {"master without component record",
       [](Builder& b) { return b.instance(b.add(MqliObjectKind::Group, "plain")); }},
      {"master is the instance itself",
       [](Builder& b) {
         const Uuid self = b.instance(Uuid{});
         b.at(self).instance->master = self;
         b.at(self).component = mqli::MqliComponent{};
         return self;
       }},
      {"instance inside its own main",
       [](Builder& b) {
         const Uuid m = b.main("M");
         b.rect("r", m);
         return b.instance(m, {}, m);
       }},
      {"main inside its instance",
       [](Builder& b) {
         const Uuid i = b.instance(Uuid{});
         const Uuid m = b.main("M", {}, i);
         b.at(i).instance->master = m;
         return i;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Builder b;
    const Uuid inst = c.make(b);
    const Uuid kept = b.rect("own", inst);
    resolve_instances(b.doc);
    const MqliObject* o = find(b.doc, inst);
    ASSERT_NE(o, nullptr);
    EXPECT_FALSE(o->instance);
    EXPECT_EQ(o->kind, MqliObjectKind::Group);
    const auto kids = children(b.doc, inst);
    EXPECT_NE(std::find(kids.begin(), kids.end(), kept), kids.end());
  }

  Builder none;
  none.rect("a", none.add(MqliObjectKind::Group, "g"));
  const MqliDocument before = none.doc;
  resolve_instances(none.doc);
  EXPECT_EQ(none.doc, before);
}

TEST(Components, CopiesReplaceOldChildrenWithOverridesAndPlacement) {
  Example e;
  e.b.at(e.text).locked = true;
  const Uuid inst = e.b.instance(e.main, Matrix{1, 0, 0, 1, 100, 50});
  const Uuid old = e.b.rect("old", inst);
  e.b.rect("older", old);
  auto& overrides = e.b.at(inst).instance->overrides;
  overrides["Title"].text = "Changed";
  overrides["Title#2"].fill = mqli::MqliPaint::solid(MqliColor{255, 0, 0, 255});
  overrides["a-b"].visible = false;
  overrides["a-b"].fill = mqli::MqliPaint::solid(MqliColor{0, 0, 255, 255});
  resolve_instances(e.b.doc);
  const MqliDocument& doc = e.b.doc;

  EXPECT_EQ(find(doc, old), nullptr);
  const auto kids = children(doc, inst);
  ASSERT_EQ(kids.size(), 4u);
  const MqliObject& title = *find(doc, kids[0]);
  EXPECT_EQ(title.text->string, "Changed");
  EXPECT_FALSE(title.locked);
  EXPECT_EQ(find(doc, e.text)->text->string, "Hello");  // the main keeps its words
  EXPECT_TRUE(find(doc, e.text)->locked);
  EXPECT_EQ(find(doc, kids[2])->fill, mqli::MqliPaint{});  // a group takes no fill
  const MqliObject& frame = *find(doc, kids[3]);
  EXPECT_FALSE(frame.visible);
  EXPECT_EQ(frame.fill->color, (MqliColor{0, 0, 255, 255}));
  EXPECT_TRUE(find(doc, kids[1])->visible);
  ASSERT_TRUE(frame.shape);
  EXPECT_EQ(frame.shape->x + frame.shape->placement.e, 100);
  EXPECT_EQ(frame.shape->y + frame.shape->placement.f, 50);
  EXPECT_FALSE(frame.component);
  // Children follow their parent in the list.
  const auto pos = [&](const Uuid& id) {
    return std::find_if(doc.objects.begin(), doc.objects.end(),
                        [&](const MqliObject& o) { return o.id == id; }) -
           doc.objects.begin();
  };
  EXPECT_EQ(pos(kids[0]), pos(inst) + 1);
}

TEST(Components, PlacementAgainstTheMain) {
  struct Case {
    const char* what;
    Matrix main;
    Matrix instance;
    double x, y;  // where the rectangle's corner lands
  };
  const std::vector<Case> cases = {
      {"equal placements copy on top", {1, 0, 0, 1, 30, 40}, {1, 0, 0, 1, 30, 40}, 3, 4},
      {"a translation moves by the difference",
       {1, 0, 0, 1, 30, 40},
       {1, 0, 0, 1, 130, 20},
       103,
       -16},
      {"a singular main places by the instance alone",
       {0, 0, 0, 0, 30, 40},
       {1, 0, 0, 1, 7, 8},
       10,
       12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Builder b;
    const Uuid m = b.main("M", c.main);
    b.add(MqliObjectKind::Path, "p", m);
    b.doc.objects.back().path = geom::line_path({3, 4}, {13, 4});
    const Uuid inst = b.instance(m, c.instance);
    resolve_instances(b.doc);
    const auto kids = children(b.doc, inst);
    ASSERT_EQ(kids.size(), 1u);
    const auto& node = find(b.doc, kids[0])->path.contours.at(0).nodes.at(0).anchor;
    EXPECT_DOUBLE_EQ(node.x, c.x);
    EXPECT_DOUBLE_EQ(node.y, c.y);
  }
}

TEST(Components, InstancesInsideMainsExpandFirst) {
  Builder b;
  // Y (outside every main) comes first in the list, X (inside A) later.
  const Uuid a = b.main("A");
  const Uuid y = b.instance(a);
  const Uuid bm = b.main("B");
  b.rect("leaf", bm);
  const Uuid x = b.instance(bm, {}, a);
  b.at(x).name = "X";
  resolve_instances(b.doc);
  const auto y_kids = children(b.doc, y);
  ASSERT_EQ(y_kids.size(), 1u);
  const MqliObject& x_copy = *find(b.doc, y_kids[0]);
  EXPECT_EQ(x_copy.name, "X");
  EXPECT_FALSE(x_copy.instance);
  const auto inner = children(b.doc, y_kids[0]);
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(find(b.doc, inner[0])->name, "leaf");
  EXPECT_EQ(children(b.doc, x).size(), 1u);

  Builder empty;
  const Uuid m = empty.main("Empty");
  const Uuid i = empty.instance(m);
  empty.rect("old", i);
  resolve_instances(empty.doc);
  EXPECT_TRUE(children(empty.doc, i).empty());
  EXPECT_EQ(empty.doc.objects.size(), 2u);
}

TEST(Components, FlaggedFirstKeepsOrderWithinGroups) {
  const Uuid x = mqli::util::new_uuid(), y = mqli::util::new_uuid(), z = mqli::util::new_uuid(),
             w = mqli::util::new_uuid();
  const Flags flags{{x, false}, {y, true}, {z, false}, {w, true}};
  std::vector<Uuid> ids{x, y, z, w};
  std::stable_sort(ids.begin(), ids.end(),
                   [&](const Uuid& a, const Uuid& b) { return flagged_first(flags, a, b); });
  EXPECT_EQ(ids, (std::vector<Uuid>{y, w, x, z}));
}

// `instances` instances of 50-layer masters among filler up to `total` objects.
MqliDocument many_instances(int instances, int total) {
  Builder b;
  const int masters = 10;
  std::vector<Uuid> mains;
  for (int m = 0; m < masters; ++m) {
    mains.push_back(b.main("Main"));
    for (int k = 0; k < 50; ++k) b.rect("layer", mains.back(), k, m);
  }
  const Uuid layer = b.add(MqliObjectKind::Layer, "Layer");
  for (int i = 0; i < instances; ++i)
    b.instance(mains[i % masters], Matrix{1, 0, 0, 1, double(i), 0}, layer);
  while (int(b.doc.objects.size()) < total) b.rect("filler", layer);
  return std::move(b.doc);
}

// Both run in a child process: their peaks would otherwise stay with the
// test process and count against later tests' children.
TEST(Components, ExpansionCostGrowsLinearly) {
  const auto [linear, peak] = testing::in_child([] {
    MqliDocument small = many_instances(500, 100'000);
    MqliDocument large = many_instances(5000, 100'000);
    const ResolveReport s = resolve_instances(small);
    const ResolveReport l = resolve_instances(large);
    // Steps per object read or made stay small and alike at both sizes.
    return large.objects.size() == 100'000u + 5000u * 50u && s.steps <= 8 * small.objects.size() &&
           l.steps <= 8 * large.objects.size();
  });
  EXPECT_TRUE(linear);
}

TEST(Components, NestedInstancesStopAtTheBudget) {
  const auto [stopped, peak] = testing::in_child([] {
    // Ten instances of the level below at every level: 10^9 leaves asked for.
    Builder b;
    Uuid below = b.main("L0");
    for (int k = 0; k < 10; ++k) b.rect("leaf", below);
    for (int level = 1; level <= 9; ++level) {
      const Uuid m = b.main("L" + std::to_string(level));
      for (int k = 0; k < 10; ++k) b.instance(below, {}, m);
      below = m;
    }
    const Uuid top = b.instance(below);
    std::vector<std::string> notes;
    resolve_instances(b.doc, notes);
    // Levels past the budget stay empty groups; those within it are whole.
    const doc::ChildIndex kids = doc::child_index(b.doc);
    std::size_t empty = 0;
    for (const MqliObject& o : b.doc.objects) {
      if (o.kind == MqliObjectKind::Group && !o.instance && !o.component && o.name == "copy" &&
          !kids.contains(o.id))
        ++empty;
    }
    return b.doc.objects.size() <= kMaxObjects && find(b.doc, top) != nullptr && empty > 0 &&
           notes == std::vector<std::string>{std::string(kTooLargeNote)};
  });
  EXPECT_TRUE(stopped);
  // Bounded by the budget; the file-level bound is the Penpot hostile test's.
  std::printf("budget run: peak %ld MiB\n", peak);
}

}  // namespace
}  // namespace io::import::components
