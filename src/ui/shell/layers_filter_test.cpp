// The layers panel's search and filters without a display: the folded
// search and its highlighted bytes, the kind chips, and the one-pass match
// flags the list's filter reads.

#include "ui/shell/layers_filter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/app_state/layer_object.hpp"
#include "ui/gobject.hpp"

namespace ui::shell::layers {
namespace {

using Range = std::optional<std::pair<std::size_t, std::size_t>>;

TEST(LayersSearch, FindsTheFirstFoldedMatchAsBytesOfTheStoredName) {
  struct Case {
    std::string name, needle;
    Range want;
  };
  const Case cases[] = {
      {"Logo", "logo", std::pair{0, 4}},
      {"Brand LOGO", "Logo", std::pair{6, 4}},
      {"İx", "i", std::pair{0, 2}},            // a two-byte capital folds to one letter
      {"CAFÉ au lait", "é", std::pair{3, 2}},  // the range covers both bytes
      {"aaab", "aab", std::pair{1, 3}},        // a false start is not skipped over
      {"abc", "", std::pair{0, 0}},
      {"abc", "abcd", std::nullopt},
      {"Hero", "logo", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_folded(c.name, c.needle), c.want) << c.name << " / " << c.needle;
  }
}

TEST(LayersSearch, AHostileNameAndSearchStayLinear) {
  // Quadratic matching of these would take tens of billions of steps.
  const std::string name(400'000, 'a');
  const std::string needle = std::string(200'000, 'a') + "b";
  EXPECT_EQ(find_folded(name, needle), std::nullopt);
}

TEST(LayersFilter, TrimmedSearchAndKindChipsDecideWhatIsActive) {
  LayerFilter f;
  EXPECT_FALSE(f.active());
  f.search = " \u00a0\t";
  EXPECT_FALSE(f.active()) << "white space alone searches nothing";
  f.search = "  logo ";
  EXPECT_TRUE(f.active());
  EXPECT_TRUE(f.matches("Logo", 5, false));
  f.search.clear();
  f.kind = 5;
  EXPECT_TRUE(f.active());
}

TEST(LayersFilter, HowAChangeOfSearchNarrowsOrWidens) {
  struct Case {
    std::string before, after;
    std::uint8_t kind_before, kind_after;
    int want;
  };
  const Case cases[] = {
      {"", "l", 0, 0, 1},       // starting a search only narrows
      {"log", "LOGO", 0, 0, 1},  // typing on, folded
      {"logo", "log", 0, 0, -1},
      {"logo", "", 0, 0, -1},
      {"logo", "hero", 0, 0, 0},
      {"logo", "logo", 0, 3, 0},  // another kind chip
      {" lo ", "lo", 0, 0, 1},    // white space around is no search
  };
  for (const Case& c : cases) {
    const LayerFilter before{c.before, c.kind_before};
    const LayerFilter after{c.after, c.kind_after};
    EXPECT_EQ(strictness(before, after), c.want) << c.before << " -> " << c.after;
  }
}

TEST(LayersFilter, KindChips) {
  struct Case {
    std::uint8_t chip;
    std::uint32_t kind;
    bool image, kept;
  };
  const Case cases[] = {
      {5, 5, true, false},  // Shapes hides a picture even though it is a path
      {5, 4, false, true},  {5, 5, false, true}, {3, 1, false, true},  // Frames keeps auto layout
      {3, 0, false, true},  {3, 2, false, false}, {2, 0, false, false}, {2, 1, false, true},
      {1, 3, false, true},  {4, 5, true, true},   {4, 5, false, false}, {0, 7, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kind_passes(c.chip, c.kind, c.image), c.kept)
        << int(c.chip) << " " << c.kind << " " << c.image;
  }
}

TEST(LayersFilter, ModeMasks) {
  EXPECT_EQ(mode_mask({}), 15);
  const std::vector<std::uint8_t> two{0, 2};
  EXPECT_EQ(mode_mask(two), 5);
  const std::vector<std::uint8_t> high{9};
  EXPECT_EQ(mode_mask(high), 8) << "a mode above 3 counts as 3";
}

// A small tree of rows as the producer makes them.
struct Tree {
  gobject::Ref<GListStore> root =
      gobject::Ref<GListStore>::adopt(g_list_store_new(MQL_TYPE_LAYER_OBJECT));
  std::vector<gobject::Ref<MqlLayerObject>> keep;

  // Child stores let go deepest first: a long chain is not finalised
  // one nested call at a time.
  ~Tree() {
    for (auto it = keep.rbegin(); it != keep.rend(); ++it) app_state::set_children(it->get(), nullptr);
  }

  MqlLayerObject* add(GListStore* store, const char* name, std::uint32_t kind,
                      std::uint32_t mode = 1) {
    auto row = gobject::Ref<MqlLayerObject>::adopt(
        app_state::new_layer_object(name, name, kind, 0));
    app_state::update(row.get(), app_state::LayerProp::Mode, mode);
    g_list_store_append(store, row.get());
    keep.push_back(row);
    return row.get();
  }
  static GListStore* kids(MqlLayerObject* row) {
    auto store = gobject::Ref<GListStore>::adopt(g_list_store_new(MQL_TYPE_LAYER_OBJECT));
    app_state::set_children(row, G_LIST_MODEL(store.get()));
    return G_LIST_STORE(app_state::children(row));
  }
};

TEST(LayersMatches, AncestorsOfAMatchAreKeptButDoNotCountAsMatching) {
  Tree t;
  MqlLayerObject* hero = t.add(t.root.get(), "Hero", 5);
  MqlLayerObject* brand = t.add(t.root.get(), "Brand", 2);
  MqlLayerObject* inner = t.add(Tree::kids(brand), "Inner", 2);
  MqlLayerObject* logo = t.add(Tree::kids(inner), "Logo", 5);
  LayerFilter f;
  f.search = " logo ";
  const MatchFlags m = compute_matches(G_LIST_MODEL(t.root.get()), f, 15);
  EXPECT_EQ(m.rows, 4u);
  EXPECT_EQ(m.matching, 1u);
  EXPECT_TRUE(m.self(logo));
  for (MqlLayerObject* kept : {brand, inner, logo}) EXPECT_TRUE(m.subtree(kept));
  for (MqlLayerObject* dimmed : {brand, inner, hero}) EXPECT_FALSE(m.self(dimmed));
  EXPECT_FALSE(m.subtree(hero));
}

TEST(LayersMatches, AContainerStaysWhenOnlySomethingInsideIsOfAShownMode) {
  Tree t;
  MqlLayerObject* design = t.add(t.root.get(), "Design group", 2, 1);
  MqlLayerObject* motion = t.add(Tree::kids(design), "Moving", 5, 2);
  MqlLayerObject* other = t.add(t.root.get(), "Still", 5, 1);
  const MatchFlags m = compute_matches(G_LIST_MODEL(t.root.get()), LayerFilter{}, 1u << 2);
  EXPECT_TRUE(m.mode_shown(design));
  EXPECT_TRUE(m.mode_shown(motion));
  EXPECT_FALSE(m.mode_shown(other));
}

TEST(LayersMatches, DeepNestingIsWalkedWithoutTheCallStack) {
  Tree t;
  MqlLayerObject* row = t.add(t.root.get(), "top", 2);
  MqlLayerObject* top = row;
  for (int i = 0; i < 100'000; ++i) row = t.add(Tree::kids(row), "group", 2);
  t.add(Tree::kids(row), "needle", 5);
  LayerFilter f;
  f.search = "needle";
  const MatchFlags m = compute_matches(G_LIST_MODEL(t.root.get()), f, 15);
  EXPECT_EQ(m.rows, 100'002u);
  EXPECT_EQ(m.matching, 1u);
  EXPECT_TRUE(m.subtree(top));
}

}  // namespace
}  // namespace ui::shell::layers
