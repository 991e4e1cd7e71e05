#include "ui/app_state/list_store.hpp"

#include <vector>

namespace ui::app_state::detail {

bool refresh_list_store(GListStore* store, const void* items, std::size_t count, ItemAt at) {
  auto* model = G_LIST_MODEL(store);
  const std::size_t old_size = g_list_model_get_n_items(model);
  auto old_at = [model](std::size_t i) {
    // The store keeps its own reference; the item outlives this look.
    gpointer item = g_list_model_get_item(model, static_cast<guint>(i));
    g_object_unref(item);
    return item;
  };
  std::size_t prefix = 0;
  while (prefix < old_size && prefix < count && old_at(prefix) == at(items, prefix)) ++prefix;
  if (prefix == old_size && prefix == count) return false;
  std::size_t suffix = 0;
  while (suffix < old_size - prefix && suffix < count - prefix &&
         old_at(old_size - 1 - suffix) == at(items, count - 1 - suffix)) {
    ++suffix;
  }
  std::vector<gpointer> middle;
  middle.reserve(count - prefix - suffix);
  for (std::size_t i = prefix; i < count - suffix; ++i) middle.push_back(at(items, i));
  g_list_store_splice(store, static_cast<guint>(prefix),
                      static_cast<guint>(old_size - prefix - suffix), middle.data(),
                      static_cast<guint>(middle.size()));
  return true;
}

}  // namespace ui::app_state::detail
