#pragma once

// Shared by persist::Map and persist::Vector: the node header with its
// atomic reference count and the element shuffling used inside nodes.

#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

namespace persist::detail {

// Every node starts with this header. A node is immutable as soon as a second
// reference to it exists; the count is atomic so that handles can be copied and
// dropped on any thread while readers walk the tree.
struct NodeBase {
  mutable std::atomic<std::uint32_t> refs{1};
  std::uint8_t height = 0;  // 0 for a leaf
  std::uint16_t count = 0;  // entries of a leaf, children of an inner node
};

// Deep enough for any tree whose nodes are at least half full.
inline constexpr int kMaxDepth = 24;

// Nodes allocated by this thread; lets tests see how much a batch of edits copies.
inline thread_local std::uint64_t node_allocations = 0;

inline void retain(const NodeBase* n) noexcept {
  n->refs.fetch_add(1, std::memory_order_relaxed);
}

// True when the caller dropped the last reference and must free the node.
inline bool drop(const NodeBase* n) noexcept {
  return n->refs.fetch_sub(1, std::memory_order_acq_rel) == 1;
}

// True when the caller's reference is the only one: nobody else can observe a
// change made in place.
inline bool unique(const NodeBase* n) noexcept {
  return n->refs.load(std::memory_order_acquire) == 1;
}

// Element shuffles on raw node storage: slots [0, n) hold live objects, the
// rest is uninitialised. Moves are assumed not to throw.

// Opens a gap at pos in a[0, n) and constructs the new element there.
template <class T, class... Args>
void insert_at(T* a, int n, int pos, Args&&... args) {
  if (pos == n) {
    ::new (static_cast<void*>(a + n)) T(std::forward<Args>(args)...);
    return;
  }
  T value(std::forward<Args>(args)...);
  ::new (static_cast<void*>(a + n)) T(std::move(a[n - 1]));
  for (int i = n - 1; i > pos; --i) a[i] = std::move(a[i - 1]);
  a[pos] = std::move(value);
}

// Removes a[pos] from a[0, n).
template <class T>
void erase_at(T* a, int n, int pos) {
  for (int i = pos; i + 1 < n; ++i) a[i] = std::move(a[i + 1]);
  a[n - 1].~T();
}

// Moves a[from, n) into the empty storage b.
template <class T>
void move_tail(T* a, int n, int from, T* b) {
  for (int i = from; i < n; ++i) ::new (static_cast<void*>(b + (i - from))) T(std::move(a[i]));
  for (int i = from; i < n; ++i) a[i].~T();
}

// Moves the first k of b[0, nb) to the end of a[0, na).
template <class T>
void move_front_to_back(T* a, int na, T* b, int nb, int k) {
  for (int i = 0; i < k; ++i) ::new (static_cast<void*>(a + na + i)) T(std::move(b[i]));
  for (int i = 0; i + k < nb; ++i) b[i] = std::move(b[i + k]);
  for (int i = nb - k; i < nb; ++i) b[i].~T();
}

// Moves the last k of a[0, na) to the front of b[0, nb).
template <class T>
void move_back_to_front(T* a, int na, T* b, int nb, int k) {
  for (int i = nb - 1; i >= 0; --i) {
    if (i + k >= nb)
      ::new (static_cast<void*>(b + i + k)) T(std::move(b[i]));
    else
      b[i + k] = std::move(b[i]);
  }
  for (int i = 0; i < k; ++i) {
    T& src = a[na - k + i];
    if (i < nb)
      b[i] = std::move(src);
    else
      ::new (static_cast<void*>(b + i)) T(std::move(src));
  }
  for (int i = na - k; i < na; ++i) a[i].~T();
}

}  // namespace persist::detail
