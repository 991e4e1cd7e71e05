// Building, reshaping and assembling file-model documents.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "io/import/doc.hpp"
#include "io/mqli/rect_contour.hpp"

namespace io::import::doc {
namespace {

using namespace io::mqli;

Uuid fixed(int n) {
  return *util::parse_uuid(fmt::format("00000000-0000-4000-8000-{:012x}", n));
}

MqliObject obj(MqliObjectKind kind, int id, std::optional<int> parent = {}) {
  MqliObject o = new_object(kind);
  o.id = fixed(id);
  if (parent) o.parent = fixed(*parent);
  return o;
}

MqliObject box(int id, std::optional<int> parent, double x, double y, double w, double h) {
  MqliObject o = obj(MqliObjectKind::Path, id, parent);
  MqliRectShape s;
  s.x = x;
  s.y = y;
  s.width = w;
  s.height = h;
  set_shape(o, s);
  o.stroke->paint = MqliPaint{};
  return o;
}

std::vector<int> ids(const MqliDocument& d) {
  std::vector<int> out;
  for (const MqliObject& o : d.objects) out.push_back(o.id.bytes[15] | (o.id.bytes[14] << 8));
  return out;
}

const MqliObject& find(const MqliDocument& d, const Uuid& id) {
  for (const MqliObject& o : d.objects)
    if (o.id == id) return o;
  ADD_FAILURE() << "missing";
  return d.objects.front();
}

// ---------------------------------------------------------------- building

TEST(Building, InsertionKeepsTreeOrder) {
  MqliDocument d;
  insert_object(d, obj(MqliObjectKind::Layer, 1), fixed(99));  // into an empty list
  d.objects.front().parent.reset();
  insert_object(d, obj(MqliObjectKind::Group, 2), fixed(1));
  insert_object(d, obj(MqliObjectKind::Path, 3), fixed(2));
  insert_object(d, obj(MqliObjectKind::Path, 4), fixed(1));   // an ancestor of the last: appended
  insert_object(d, obj(MqliObjectKind::Path, 5), fixed(2));   // in the middle: after 2's subtree
  insert_object(d, obj(MqliObjectKind::Path, 6), fixed(77));  // unknown parent: appended
  EXPECT_EQ(ids(d), (std::vector<int>{1, 2, 3, 5, 4, 6}));
  EXPECT_EQ(d.objects.back().parent, fixed(77));
}

TEST(Building, LayersFramesAndFills) {
  EXPECT_EQ(new_layer("a", 6).layer_color, new_layer("b", 0).layer_color);
  EXPECT_EQ(new_layer("c", -1).layer_color, (MqliColor{255, 79, 79, 255}));
  const MqliObject f = new_frame(5, 0, -10, 4, "F");
  EXPECT_EQ(f.shape->x, -5);
  EXPECT_EQ(f.shape->width, 10);
  EXPECT_EQ(f.fill, MqliPaint::solid(MqliColor::opaque_white()));
  EXPECT_EQ(f.stroke->paint.kind, PaintKind::None);
  MqliObject o = box(1, {}, 0, 0, 1, 1);
  o.stroke->paint = MqliPaint::solid({1, 1, 1, 255});
  o.stroke->width = 5;
  set_fills(o, {});
  set_strokes(o, {});
  EXPECT_EQ(o.fill->kind, PaintKind::None);
  EXPECT_EQ(o.stroke->width, 5);
  EXPECT_EQ(o.stroke->paint.kind, PaintKind::None);
}

TEST(Building, LayersGoToTheResolvedPage) {
  MqliDocument d;
  d.pages = {new_page("A"), new_page("B")};
  d.current_page = fixed(404);
  MqliObject& placed = insert_object(d, obj(MqliObjectKind::Layer, 1), fixed(0x50));
  EXPECT_EQ(placed.page, d.pages[0].id);
  MqliDocument none;
  EXPECT_FALSE(insert_object(none, obj(MqliObjectKind::Layer, 1), fixed(0x50)).page);
}

TEST(Building, AnEmptyArtboardListIsListed) {
  MqliDocument d = new_document(100, 100);
  set_artboards(d, {});
  EXPECT_TRUE(d.artboards_listed);
  list_artboards_as_frames(d);
  EXPECT_EQ(d.objects.size(), 1u) << "no implicit artboard afterwards";
}

TEST(Building, FittingToTheFirstFrame) {
  MqliDocument d = new_document(100, 100);
  MqliObject frame = new_frame(0, 0, 300, 200, "F");
  frame.fill = MqliPaint::solid({10, 20, 30, 255});
  insert_object(d, frame, d.objects[0].id);
  fit_to_first_frame(d);
  EXPECT_EQ(d.width, 300);
  EXPECT_EQ(d.background, (MqliColor{10, 20, 30, 255}));
  MqliDocument flat = new_document(100, 100);
  MqliObject clear = new_frame(0, 0, 0, 50, "Zero");
  clear.fill = MqliPaint::solid({1, 1, 1, 0});
  insert_object(flat, clear, flat.objects[0].id);
  fit_to_first_frame(flat);
  EXPECT_EQ(flat.width, 100);
  EXPECT_EQ(flat.background, MqliColor::opaque_white());
}

// ---------------------------------------------------------------- tree and pages

TEST(Tree, SubtreesEndAtTheNextNonDescendant) {
  MqliDocument d;
  d.objects = {obj(MqliObjectKind::Layer, 1), obj(MqliObjectKind::Group, 2, 1),
               obj(MqliObjectKind::Path, 3, 2), obj(MqliObjectKind::Path, 4, 1),
               obj(MqliObjectKind::Layer, 5)};
  EXPECT_EQ(subtree_end(d, 0), 4u);
  EXPECT_EQ(subtree_end(d, 1), 3u);
  EXPECT_EQ(descendant_ids(d, fixed(1)).size(), 3u);
  EXPECT_TRUE(descendant_ids(d, fixed(9)).empty());
}

TEST(Tree, PagesResolveToTheFirstOrTheDefault) {
  MqliDocument d;
  d.objects = {obj(MqliObjectKind::Layer, 1)};
  EXPECT_EQ(page_count(d), 1u);
  EXPECT_EQ(pages_or_default(d)[0].id, kDefaultPageId);
  EXPECT_EQ(page_root_ids(d).size(), 1u);
  d.pages = {MqliPage{"A", fixed(0x101), {}}, MqliPage{"B", fixed(0x102), {}}};
  MqliObject stray = obj(MqliObjectKind::Layer, 2);
  stray.page = fixed(0x999);
  MqliObject second = obj(MqliObjectKind::Layer, 3);
  second.page = fixed(0x102);
  d.objects = {obj(MqliObjectKind::Layer, 1), stray, second};
  EXPECT_EQ(page_root_ids(d), (std::vector<Uuid>{fixed(1), fixed(2)}));
  EXPECT_EQ(artboards_of_page(d, fixed(0x101)).size(), 1u) << "the page's default artboard";
  d.pages.clear();
  const auto implicit = artboards_of_page(d, kDefaultPageId);
  ASSERT_EQ(implicit.size(), 1u);
  EXPECT_EQ(implicit[0].id, kImplicitArtboardId);
  EXPECT_TRUE(artboards_of_page(d, fixed(0x102)).size() == 1u);
}

TEST(Tree, PageNamesAreCollapsedNumberedAndUnique) {
  MqliDocument d;
  d.pages = {MqliPage{"  Intro  ", fixed(1), {}}, MqliPage{" \t", fixed(2), {}},
             MqliPage{"Intro", fixed(3), {}}};
  normalise_page_names(d);
  EXPECT_EQ(d.pages[0].name, "Intro");
  EXPECT_EQ(d.pages[1].name, "Page 2");
  EXPECT_EQ(d.pages[2].name, "Intro 2");
}

TEST(Tree, BoundsFollowClipsFramesAndStrokes) {
  MqliDocument d;
  MqliObject clip = obj(MqliObjectKind::Group, 1);
  clip.clip = true;
  MqliObject small = box(2, 1, 0, 0, 10, 10);
  small.stroke->paint = MqliPaint::solid({0, 0, 0, 255});
  small.stroke->width = 4;
  MqliStroke hidden;
  hidden.width = 10;
  hidden.paint.hidden = true;
  small.more_strokes = {hidden};
  d.objects = {clip, small, box(3, 1, 0, 0, 100, 100)};
  EXPECT_EQ(object_bounds(d, fixed(1), true, 0), (Rect{0, 0, 10, 10}));
  EXPECT_EQ(object_bounds(d, fixed(2), true, 0), (Rect{-2, -2, 14, 14}));
  // The indexed measure counts the clip child's strokes when asked.
  const ChildIndex index = child_index(d);
  EXPECT_EQ(object_bounds_at(d.objects, index, 0, 0, true), (Rect{-2, -2, 14, 14}));
  EXPECT_EQ(object_bounds_at(d.objects, index, 0, 513, true), Rect{});

  MqliDocument f;
  MqliObject frame = new_frame(0, 0, 50, 50, "F");
  frame.id = fixed(1);
  frame.clips_content = false;
  f.objects = {frame, box(2, 1, 40, 0, 100, 10)};
  EXPECT_EQ(object_bounds(f, fixed(1), false, 0), (Rect{0, 0, 140, 50}));
  f.objects[0].clips_content = true;
  EXPECT_EQ(object_bounds(f, fixed(1), false, 0), (Rect{0, 0, 50, 50}));
}

TEST(Cuts, ToAFrameMovesItsContentToTheOrigin) {
  MqliDocument d;
  MqliObject layer = obj(MqliObjectKind::Layer, 1);
  MqliObject frame = new_frame(100, 50, 200, 100, "F");
  frame.id = fixed(2);
  frame.parent = fixed(1);
  MqliObject other = new_frame(0, 0, 10, 10, "Other");
  other.id = fixed(5);
  other.parent = fixed(1);
  MqliGuide g;
  g.position = 80;
  d.guides = {g};
  d.objects = {layer, frame, box(3, 1, 150, 60, 10, 10), box(4, 1, 300, 50, 10, 10), other};
  const MqliDocument cut = cut_to_frame(d, fixed(2));
  EXPECT_EQ(cut.width, 200);
  EXPECT_EQ(cut.height, 100);
  EXPECT_EQ(ids(cut), (std::vector<int>{1, 2, 3})) << "touching and other frames go";
  EXPECT_EQ(find(cut, fixed(2)).shape->x, 0);
  EXPECT_EQ(find(cut, fixed(3)).shape->x, 50);
  EXPECT_EQ(cut.guides[0].position, 30);
  EXPECT_EQ(cut.background.a, 0);
  EXPECT_EQ(cut_to_frame(d, fixed(1)), d) << "a group is not a frame";
  EXPECT_EQ(cut_to_objects(d, std::vector<Uuid>{fixed(77)}), d);
}

TEST(Cuts, DissolvingTopFramesHandsChildrenUp) {
  MqliDocument d;
  MqliObject frame = new_frame(0, 0, 10, 10, "F");
  frame.id = fixed(2);
  frame.parent = fixed(1);
  d.objects = {obj(MqliObjectKind::Layer, 1), frame, box(3, 2, 0, 0, 1, 1)};
  dissolve_top_frames(d);
  EXPECT_EQ(ids(d), (std::vector<int>{1, 3}));
  EXPECT_EQ(d.objects[1].parent, fixed(1));
}

// ---------------------------------------------------------------- artboards as frames

MqliArtboard board(int id, double x, double y, double w, double h) {
  MqliArtboard a;
  a.id = fixed(id);
  a.name = fmt::format("Board {}", id);
  a.x = x;
  a.y = y;
  a.width = w;
  a.height = h;
  return a;
}

TEST(Artboards, TheImplicitArtboardGetsAStableFrame) {
  MqliDocument d = new_document(400, 300);
  d.objects[0].id = fixed(1);
  MqliDocument again = d;
  list_artboards_as_frames(d);
  list_artboards_as_frames(again);
  ASSERT_EQ(d.objects.size(), 2u);
  EXPECT_EQ(d.objects[1].name, "Artboard 1");
  EXPECT_EQ(d.objects[1].id, again.objects[1].id);
  EXPECT_EQ(d.objects[1].shape->width, 400);
  EXPECT_FALSE(d.objects[1].clips_content);
  EXPECT_TRUE(d.artboards_listed);
  const MqliDocument listed = d;
  list_artboards_as_frames(d);
  EXPECT_EQ(d, listed);
}

TEST(Artboards, ObjectsInsideMoveWhereStackingAllows) {
  struct Case {
    const char* what;
    std::vector<MqliObject> children;
    std::vector<MqliArtboard> boards;
    std::vector<std::optional<int>> parents;  // per child, the artboard id it moves into
  };
  const Case cases[] = {
      {"inside and touching the edge moves; sticking out stays",
       {box(10, 1, 0, 0, 50, 50), box(11, 1, 60, 60, 41, 10)},
       {board(0x20, 0, 0, 100, 100)},
       {0x20, std::nullopt}},
      {"inside two overlapping artboards: the later",
       {box(10, 1, 10, 10, 5, 5)},
       {board(0x20, 0, 0, 100, 100), board(0x21, 0, 0, 50, 50)},
       {0x21}},
      {"a lower object outside every artboard holds the upper one",
       {box(10, 1, 90, 90, 40, 40), box(11, 1, 95, 95, 4, 4)},
       {board(0x20, 0, 0, 100, 100)},
       {std::nullopt, std::nullopt}},
      {"lower in artboard 1, upper in artboard 0: the upper stays",
       {box(10, 1, 110, 10, 20, 20), box(11, 1, 95, 15, 20, 5)},
       {board(0x20, 0, 0, 120, 100), board(0x21, 100, 0, 100, 100)},
       {0x21, std::nullopt}},
      {"all-zero bounds stay",
       {box(10, 1, 0, 0, 0, 0)},
       {board(0x20, 0, 0, 100, 100)},
       {std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MqliDocument d;
    d.objects.push_back(obj(MqliObjectKind::Layer, 1));
    for (const MqliObject& o : c.children) d.objects.push_back(o);
    d.artboards = c.boards;
    list_artboards_as_frames(d);
    EXPECT_TRUE(d.artboards.empty());
    for (std::size_t i = 0; i < c.children.size(); ++i) {
      const MqliObject& o = find(d, c.children[i].id);
      EXPECT_EQ(o.parent, c.parents[i] ? fixed(*c.parents[i]) : fixed(1)) << i;
    }
    // Frames right after the layer, in artboard order; tree order kept.
    for (std::size_t a = 0; a < c.boards.size(); ++a)
      EXPECT_EQ(d.objects[1 + a].id, c.boards[a].id);
    std::set<Uuid> seen;
    for (const MqliObject& o : d.objects) {
      if (o.parent) {
        EXPECT_TRUE(seen.contains(*o.parent));
      }
      seen.insert(o.id);
    }
  }
}

TEST(Artboards, SwappedArtboardsLetBothMove) {
  MqliDocument d;
  d.objects = {obj(MqliObjectKind::Layer, 1), box(10, 1, 110, 10, 20, 20),
               box(11, 1, 95, 15, 20, 5)};
  d.artboards = {board(0x21, 100, 0, 100, 100), board(0x20, 0, 0, 120, 100)};
  list_artboards_as_frames(d);
  EXPECT_EQ(find(d, fixed(10)).parent, fixed(0x21));
  EXPECT_EQ(find(d, fixed(11)).parent, fixed(0x20));
}

TEST(Artboards, ANonPlainFirstLayerGetsAFramesLayerBelowIt) {
  MqliDocument d;
  MqliObject locked = obj(MqliObjectKind::Layer, 1);
  locked.locked = true;
  d.objects = {locked, box(10, 1, 1, 1, 5, 5)};
  d.artboards = {board(0x20, 0, 0, 100, 100)};
  list_artboards_as_frames(d);
  ASSERT_EQ(d.objects.size(), 4u);
  EXPECT_EQ(d.objects[0].name, "Frames");
  EXPECT_EQ(d.objects[1].id, fixed(0x20));
  EXPECT_EQ(d.objects[1].parent, d.objects[0].id);
  EXPECT_EQ(find(d, fixed(10)).parent, fixed(1)) << "objects under a locked layer never move";
}

TEST(Artboards, IdsTakenElsewhereAreReplacedAndEmptyPagesGetALayer) {
  MqliDocument d;
  d.objects = {};
  MqliArtboard clear = board(0x20, 0, 0, 10, 10);
  clear.background.a = 0;
  d.artboards = {clear, board(0x20, 20, 0, 10, 10)};
  list_artboards_as_frames(d);
  ASSERT_EQ(d.objects.size(), 3u);
  EXPECT_EQ(d.objects[0].name, "Layer 1");
  EXPECT_EQ(d.objects[1].id, fixed(0x20));
  EXPECT_NE(d.objects[2].id, fixed(0x20));
  EXPECT_EQ(d.objects[1].fill->kind, PaintKind::None);
}

MqliPage page(int id) {
  MqliPage p;
  p.id = fixed(id);
  p.name = fmt::format("Page {}", id);
  return p;
}

// Three pages, each pass as it was made one after the other: the first on
// a list out of tree order, a page whose layer is locked (a Frames layer
// before it), a page without objects (a new layer at the end), an artboard
// whose id an object of another page holds, and an object that a staying
// one below it overlaps, which stays.
TEST(Artboards, EveryPageGetsItsFramesAsOnePageAtATime) {
  MqliDocument d;
  d.pages = {page(0x101), page(0x102), page(0x103)};
  const auto on = [](MqliObject o, int p) {
    o.page = fixed(p);
    return o;
  };
  MqliObject locked = on(obj(MqliObjectKind::Layer, 2), 0x102);
  locked.locked = true;
  d.objects = {box(10, 1, 5, 5, 10, 10),          // child listed before its layer
               on(obj(MqliObjectKind::Layer, 1), 0x101),
               box(11, 1, 500, 5, 10, 10),
               locked,
               box(20, 2, 5, 5, 10, 10),
               on(obj(MqliObjectKind::Layer, 3), 0x102),
               box(30, 3, 5, 5, 10, 10)};
  MqliArtboard a1 = board(0x40, 0, 0, 100, 100);
  a1.page = fixed(0x101);
  MqliArtboard a2 = board(0x41, 0, 0, 100, 100);
  a2.page = fixed(0x102);
  MqliArtboard taken = board(30, 400, 0, 200, 100);  // object 30's id
  taken.page = fixed(0x101);
  MqliArtboard a3 = board(0x42, 0, 0, 50, 50);
  a3.page = fixed(0x103);
  d.artboards = {a1, a2, taken, a3};
  list_artboards_as_frames(d);

  ASSERT_EQ(d.objects.size(), 13u);
  const auto at = [&](std::size_t i) { return d.objects[i].id; };
  // Page 1: frames first under layer 1, then the children in list order.
  EXPECT_EQ(at(0), fixed(1));
  EXPECT_EQ(at(1), fixed(0x40));
  EXPECT_EQ(at(2), fixed(10));
  EXPECT_NE(at(3), fixed(30)) << "a taken id is replaced";
  EXPECT_EQ(d.objects[3].parent, fixed(1));
  EXPECT_EQ(at(4), fixed(11));
  EXPECT_EQ(find(d, fixed(10)).parent, fixed(0x40));
  EXPECT_EQ(find(d, fixed(11)).parent, at(3));
  // Page 2: a Frames layer before the locked one; nothing leaves it.
  EXPECT_EQ(d.objects[5].name, "Frames");
  EXPECT_EQ(d.objects[5].page, fixed(0x102));
  EXPECT_EQ(at(6), fixed(0x41));
  EXPECT_EQ(d.objects[6].parent, at(5));
  EXPECT_EQ(at(7), fixed(2));
  EXPECT_EQ(at(8), fixed(20));
  EXPECT_EQ(find(d, fixed(20)).parent, fixed(2));
  // Layer 3 is on page 2 as well, after the locked one.
  EXPECT_EQ(at(9), fixed(3));
  EXPECT_EQ(at(10), fixed(30));
  EXPECT_EQ(find(d, fixed(30)).parent, fixed(3));
  // Page 3 had no objects: a new layer at the end with its frame.
  EXPECT_EQ(d.objects[11].name, "Layer 1");
  EXPECT_EQ(d.objects[11].page, fixed(0x103));
  EXPECT_EQ(at(12), fixed(0x42));
  EXPECT_EQ(d.objects[12].parent, at(11));
}

// A legacy file of many pages, each with a layer, an object and an
// artboard: every page's pass costs its own objects, so this many pages
// finish (each pass over the whole list took minutes here).
TEST(Artboards, ManyPagesAreListedInOnePassEach) {
  constexpr int kPages = 20000;
  MqliDocument d;
  for (int p = 0; p < kPages; ++p) {
    d.pages.push_back(page(0x100000 + p));
    MqliObject layer = obj(MqliObjectKind::Layer, 0x200000 + p);
    layer.page = fixed(0x100000 + p);
    d.objects.push_back(layer);
    d.objects.push_back(box(0x300000 + p, 0x200000 + p, 5, 5, 10, 10));
    MqliArtboard a = board(0x400000 + p, 0, 0, 100, 100);
    a.page = fixed(0x100000 + p);
    d.artboards.push_back(a);
  }
  list_artboards_as_frames(d);
  ASSERT_EQ(d.objects.size(), 3u * kPages);
  for (int p = 0; p < kPages; p += 997) {
    const std::size_t i = 3 * static_cast<std::size_t>(p);
    EXPECT_EQ(d.objects[i].id, fixed(0x200000 + p));
    EXPECT_EQ(d.objects[i + 1].id, fixed(0x400000 + p));
    EXPECT_EQ(d.objects[i + 1].parent, fixed(0x200000 + p));
    EXPECT_EQ(d.objects[i + 2].parent, fixed(0x400000 + p));
  }
}

TEST(MasterDescendants, KeysAreNamePathsWithOrdinals) {
  MqliDocument d;
  MqliObject master = obj(MqliObjectKind::Group, 1);
  MqliObject a = obj(MqliObjectKind::Text, 2, 1);
  a.name = "Label";
  MqliObject b = obj(MqliObjectKind::Text, 3, 1);
  b.name = "Label";
  MqliObject slash = obj(MqliObjectKind::Group, 4, 1);
  slash.name = "a/b";
  MqliObject inner = obj(MqliObjectKind::Path, 5, 4);
  d.objects = {master, a, b, slash, inner};
  const auto table = master_descendants(d, fixed(1));
  const std::vector<std::pair<std::string, Uuid>> want = {
      {"Label", fixed(2)}, {"Label#2", fixed(3)}, {"a-b", fixed(4)}, {"a-b/path", fixed(5)}};
  EXPECT_EQ(table, want);
  EXPECT_TRUE(master_descendants(d, fixed(9)).empty());
  // Counting the key bytes builds none and agrees with the built keys.
  const MasterPaths paths(d);
  EXPECT_EQ(paths.paths(fixed(1)), want);
  EXPECT_EQ(paths.bytes(fixed(1), 1000), 5u + 7u + 3u + 8u);
  EXPECT_GT(paths.bytes(fixed(1), 6), 6u);
  EXPECT_EQ(paths.bytes(fixed(9), 0), 0u);
}

}  // namespace
}  // namespace io::import::doc
