#pragma once

// The one way a list store changes: to hold a new list of row objects with
// a single splice between the common ends of the old and the new list, so
// that a list widget keeps its rows, selection and scroll position. Rows
// are compared by identity, not content.

#include <gio/gio.h>

#include <cstddef>
#include <span>
#include <vector>

#include "ui/gobject.hpp"

namespace ui::app_state {

namespace detail {
using ItemAt = gpointer (*)(const void* items, std::size_t index);
bool refresh_list_store(GListStore* store, const void* items, std::size_t count, ItemAt at);
}  // namespace detail

// Makes `store` hold `items`: nothing when the lists are equal, otherwise
// one splice past the common prefix and before the common suffix. Answers
// whether it spliced.
inline bool refresh_list_store(GListStore* store, std::span<const gpointer> items) {
  return detail::refresh_list_store(
      store, items.data(), items.size(),
      [](const void* list, std::size_t i) { return static_cast<const gpointer*>(list)[i]; });
}

template <class T>
bool refresh_list_store(GListStore* store, std::span<const gobject::Ref<T>> items) {
  return detail::refresh_list_store(
      store, items.data(), items.size(), [](const void* list, std::size_t i) -> gpointer {
        return static_cast<const gobject::Ref<T>*>(list)[i].get();
      });
}

template <class T>
bool refresh_list_store(GListStore* store, const std::vector<gobject::Ref<T>>& items) {
  return refresh_list_store(store, std::span<const gobject::Ref<T>>(items));
}

}  // namespace ui::app_state
