#include "ui/app_state/list_store.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace ui::app_state {
namespace {

using Splice = std::tuple<guint, guint, guint>;  // position, removed, added

struct Store {
  gobject::Ref<GListStore> store = gobject::Ref<GListStore>::adopt(g_list_store_new(G_TYPE_OBJECT));
  std::vector<gobject::Ref<GObject>> objects;
  std::vector<Splice> splices;

  explicit Store(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      objects.push_back(gobject::Ref<GObject>::adopt(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr))));
    }
    g_signal_connect(store.get(), "items-changed",
                     G_CALLBACK(+[](GListModel*, guint position, guint removed, guint added,
                                    gpointer self) {
                       static_cast<Store*>(self)->splices.emplace_back(position, removed, added);
                     }),
                     this);
  }
  // The objects at these indices, in order.
  std::vector<gobject::Ref<GObject>> rows(const std::vector<std::size_t>& at) const {
    std::vector<gobject::Ref<GObject>> out;
    for (std::size_t i : at) out.push_back(objects[i]);
    return out;
  }
  std::vector<GObject*> held() const {
    std::vector<GObject*> out;
    const guint n = g_list_model_get_n_items(G_LIST_MODEL(store.get()));
    for (guint i = 0; i < n; ++i) {
      gpointer item = g_list_model_get_item(G_LIST_MODEL(store.get()), i);
      out.push_back(G_OBJECT(item));
      g_object_unref(item);
    }
    return out;
  }
};

TEST(RefreshListStore, OneSpliceBetweenTheCommonEndsAndNoneWhenEqual) {
  struct Case {
    std::string name;
    std::vector<std::size_t> before, after;
    std::vector<Splice> splices;
  } const cases[] = {
      {"equal", {0, 1, 2, 3}, {0, 1, 2, 3}, {}},
      {"both empty", {}, {}, {}},
      {"insert in the middle", {0, 1, 2, 3}, {0, 1, 4, 2, 3}, {{2, 0, 1}}},
      {"remove one", {0, 1, 2, 3}, {0, 2, 3}, {{1, 1, 0}}},
      {"replace one", {0, 1, 2, 3}, {0, 1, 4, 3}, {{2, 1, 1}}},
      {"append", {0, 1}, {0, 1, 2}, {{2, 0, 1}}},
      {"prepend", {1, 2}, {0, 1, 2}, {{0, 0, 1}}},
      {"fill", {}, {0, 1, 2}, {{0, 0, 3}}},
      {"empty", {0, 1, 2}, {}, {{0, 3, 0}}},
      {"reverse", {0, 1, 2, 3}, {3, 2, 1, 0}, {{0, 4, 4}}},
      // The suffix never overlaps the prefix.
      {"repeat one row", {0, 0}, {0, 0, 0}, {{2, 0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store s(5);
    refresh_list_store(s.store.get(), s.rows(c.before));
    s.splices.clear();
    EXPECT_EQ(refresh_list_store(s.store.get(), s.rows(c.after)), !c.splices.empty());
    EXPECT_EQ(s.splices, c.splices);
    std::vector<GObject*> want;
    for (const auto& r : s.rows(c.after)) want.push_back(r.get());
    EXPECT_EQ(s.held(), want);
  }
}

TEST(RefreshListStore, RowsAreComparedByIdentity) {
  Store s(2);
  refresh_list_store(s.store.get(), s.rows({0}));
  s.splices.clear();
  // Another object of the same content is another row.
  refresh_list_store(s.store.get(), s.rows({1}));
  EXPECT_EQ(s.splices, (std::vector<Splice>{{0, 1, 1}}));
  // Plain pointers work as well.
  const std::vector<gpointer> same{s.objects[1].get()};
  EXPECT_FALSE(refresh_list_store(s.store.get(), std::span<const gpointer>(same)));
}

}  // namespace
}  // namespace ui::app_state
