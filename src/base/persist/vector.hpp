#pragma once

// persist::Vector: a persistent sequence, a B-tree of chunks indexed by
// position. Copies are O(1); every change copies the path to the touched chunk
// and shares the rest. A vector that fits one chunk is a single allocation
// sized to its elements.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

#include "base/check.hpp"
#include "base/persist/node.hpp"
#include "base/persist/same_value.hpp"

namespace persist {

template <class T>
class Vector {
  using Base = detail::NodeBase;

 public:
  using value_type = T;
  class iterator;
  using const_iterator = iterator;

  // Empty: no storage.
  Vector() noexcept = default;
  Vector(std::initializer_list<T> items) : Vector(from(items.begin(), items.end())) {}
  // O(1).
  Vector(const Vector& other) noexcept : root_(other.root_), size_(other.size_) {
    if (root_) detail::retain(root_);
  }
  Vector(Vector&& other) noexcept
      : root_(std::exchange(other.root_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  Vector& operator=(const Vector& other) noexcept {
    Vector(other).swap(*this);
    return *this;
  }
  Vector& operator=(Vector&& other) noexcept {
    Vector(std::move(other)).swap(*this);
    return *this;
  }
  ~Vector() { release(root_); }
  void swap(Vector& other) noexcept {
    std::swap(root_, other.root_);
    std::swap(size_, other.size_);
  }

  // O(n).
  template <class It>
  [[nodiscard]] static Vector from(It first, It last) {
    if constexpr (std::forward_iterator<It>) {
      return build(first, static_cast<std::size_t>(std::distance(first, last)));
    } else {
      std::vector<T> buffer;
      for (; first != last; ++first) buffer.emplace_back(*first);
      return build(std::make_move_iterator(buffer.begin()), buffer.size());
    }
  }

  // O(1).
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  // O(log n). The index must be in range.
  const T& operator[](std::size_t index) const {
    MQL_CHECK(index < size_, "persist::Vector index out of range");
    return get(index);
  }
  // O(log n); nullptr when out of range.
  const T* at(std::size_t index) const { return index < size_ ? &get(index) : nullptr; }

  // O(log n + chunk).
  [[nodiscard]] Vector push_back(T value) const { return insert(size_, std::move(value)); }
  // O(log n + chunk). Setting a value that is persist::same_value returns *this.
  [[nodiscard]] Vector set(std::size_t index, T value) const {
    MQL_CHECK(index < size_, "persist::Vector::set index out of range");
    Base* n = set_rec(root_, index, value);
    return n ? Vector(n, size_) : *this;
  }
  // Inserts before index (index == size() appends). O(log n + chunk).
  [[nodiscard]] Vector insert(std::size_t index, T value) const {
    MQL_CHECK(index <= size_, "persist::Vector::insert index out of range");
    if (!root_)
      return Vector(make_leaf(1, [&](T* slot, int) { ::new (slot) T(std::move(value)); }), 1);
    Base* split = nullptr;
    Base* n = insert_rec(root_, index, value, split);
    return Vector(grow(n, split), size_ + 1);
  }
  // O(log n + chunk).
  [[nodiscard]] Vector erase(std::size_t index) const {
    MQL_CHECK(index < size_, "persist::Vector::erase index out of range");
    if (size_ == 1) return Vector();
    return Vector(shrink(erase_rec(root_, index)), size_ - 1);
  }
  // Moves the element at `from` so that it ends up at `to`; both in range.
  // O(log n + chunk).
  [[nodiscard]] Vector move(std::size_t from, std::size_t to) const {
    MQL_CHECK(from < size_ && to < size_, "persist::Vector::move index out of range");
    if (from == to) return *this;
    T value = get(from);
    return erase(from).insert(to, std::move(value));
  }

  // O(1): the same storage. An equal vector built on its own is not the same;
  // two empty vectors are.
  static bool same(const Vector& a, const Vector& b) noexcept { return a.root_ == b.root_; }

  iterator begin() const {
    iterator it;
    if (root_) it.descend_first(root_);
    return it;
  }
  iterator end() const { return iterator(); }

  // O(n).
  std::vector<T> to_vector() const {
    std::vector<T> out;
    out.reserve(size_);
    for (const T& v : *this) out.push_back(v);
    return out;
  }

  // Element-wise, stepping over every subtree the two share at the same
  // place: two versions of one vector compare in the time their difference
  // takes, not their length. O(1) when the storage is the same.
  bool operator==(const Vector& other) const {
    if (size_ != other.size_) return false;
    if (root_ == other.root_) return true;
    iterator a = begin(), b = other.begin();
    while (a != iterator()) {
      if (a.pos_ == 0 && b.pos_ == 0 && skip_shared(a, b)) continue;
      if (!(*a == *b)) return false;
      ++a;
      ++b;
    }
    return true;
  }

  // Checks the tree's structure (counts, fill, heights, size). O(n); for tests.
  bool check_invariants() const {
    if (!root_) return size_ == 0;
    std::size_t counted = 0;
    return check_node(root_, true, counted) && counted == size_;
  }

 private:
  static constexpr int kLeafMax = 512 / sizeof(T) > 64  ? 64
                                  : 512 / sizeof(T) < 4 ? 4
                                                        : static_cast<int>(512 / sizeof(T));
  static constexpr int kLeafMin = kLeafMax / 2;
  static constexpr int kInnerMax = 32;
  static constexpr int kInnerMin = kInnerMax / 2;

  // A leaf is this header followed by exactly `count` elements.
  struct Leaf : Base {};
  static constexpr std::size_t kItemsOffset =
      (sizeof(Leaf) + alignof(T) - 1) / alignof(T) * alignof(T);
  static constexpr std::size_t kLeafAlign = alignof(T) > alignof(Leaf) ? alignof(T) : alignof(Leaf);
  static constexpr bool kOverAligned = kLeafAlign > __STDCPP_DEFAULT_NEW_ALIGNMENT__;

  // sizes[i]: elements under child[0..i], cumulative.
  struct Inner : Base {
    std::size_t sizes[kInnerMax];
    Base* child[kInnerMax];
  };

  class Hold {
   public:
    explicit Hold(Base* n = nullptr) noexcept : n_(n) {}
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { release(n_); }
    Base* take() noexcept { return std::exchange(n_, nullptr); }

   private:
    Base* n_;
  };

  Vector(Base* root, std::size_t size) noexcept : root_(root), size_(size) {}

  static T* items(Base* n) noexcept {
    return std::launder(reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(n) + kItemsOffset));
  }
  static const T* items(const Base* n) noexcept {
    return std::launder(
        reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(n) + kItemsOffset));
  }
  static Inner* inner(Base* n) noexcept { return static_cast<Inner*>(n); }
  static const Inner* inner(const Base* n) noexcept { return static_cast<const Inner*>(n); }

  static Base* alloc_leaf(int capacity) {
    std::size_t bytes = kItemsOffset + sizeof(T) * static_cast<std::size_t>(capacity);
    void* mem;
    if constexpr (kOverAligned)
      mem = ::operator new(bytes, std::align_val_t(kLeafAlign));
    else
      mem = ::operator new(bytes);
    ++detail::node_allocations;
    return ::new (mem) Leaf;
  }
  static Inner* new_inner(int height) {
    ++detail::node_allocations;
    Inner* n = new Inner;
    n->height = static_cast<std::uint8_t>(height);
    return n;
  }

  static void release(Base* n) noexcept {
    if (n && detail::drop(n)) destroy(n);
  }
  static void destroy(Base* n) noexcept {
    if (n->height > 0) {
      Inner* in = inner(n);
      for (int i = 0; i < in->count; ++i) release(in->child[i]);
      delete in;
      return;
    }
    T* d = items(n);
    for (int i = 0; i < n->count; ++i) d[i].~T();
    Leaf* l = static_cast<Leaf*>(n);
    l->~Leaf();
    if constexpr (kOverAligned)
      ::operator delete(static_cast<void*>(l), std::align_val_t(kLeafAlign));
    else
      ::operator delete(static_cast<void*>(l));
  }

  // A leaf of n elements; gen(T* slot, int k) constructs element k in slot.
  template <class Gen>
  static Base* make_leaf(int n, Gen&& gen) {
    Base* l = alloc_leaf(n);
    Hold hold(l);
    T* d = items(l);
    for (int k = 0; k < n; ++k) {
      gen(d + k, k);
      ++l->count;
    }
    return hold.take();
  }

  static std::size_t node_size(const Base* n) noexcept {
    return n->height == 0 ? n->count : inner(n)->sizes[n->count - 1];
  }
  static void fix_sizes(Inner* in, int from) noexcept {
    std::size_t s = from > 0 ? in->sizes[from - 1] : 0;
    for (int i = from; i < in->count; ++i) {
      s += node_size(in->child[i]);
      in->sizes[i] = s;
    }
  }
  // The child holding position `index`, which becomes relative to it; an
  // index equal to the size selects the end of the last child.
  static int child_for(const Inner* in, std::size_t& index) noexcept {
    int lo = 0, hi = in->count - 1;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (in->sizes[mid] > index)
        hi = mid;
      else
        lo = mid + 1;
    }
    if (lo > 0) index -= in->sizes[lo - 1];
    return lo;
  }

  const T& get(std::size_t index) const {
    const Base* n = root_;
    while (n->height > 0) {
      const Inner* in = inner(n);
      n = in->child[child_for(in, index)];
    }
    return items(n)[index];
  }

  // Copy of an inner node that leaves child[skip] unset for the caller.
  static Inner* copy_inner(const Inner* src, int skip) {
    Inner* n = new_inner(src->height);
    for (int i = 0; i < src->count; ++i) {
      n->sizes[i] = src->sizes[i];
      n->child[i] = src->child[i];
      if (i != skip) detail::retain(n->child[i]);
    }
    n->count = src->count;
    return n;
  }

  // New subtree with element `index` replaced, or null when value is the same.
  static Base* set_rec(const Base* n, std::size_t index, T& value) {
    if (n->height == 0) {
      const T* src = items(n);
      if (same_item(src[index], value)) return nullptr;
      return make_leaf(n->count, [&](T* slot, int k) {
        if (static_cast<std::size_t>(k) == index)
          ::new (slot) T(std::move(value));
        else
          ::new (slot) T(src[k]);
      });
    }
    const Inner* in = inner(n);
    int j = child_for(in, index);
    Base* c = set_rec(in->child[j], index, value);
    if (!c) return nullptr;
    Inner* w = copy_inner(in, j);
    w->child[j] = c;
    return w;
  }
  static bool same_item(const T& a, const T& b) {
    using persist::same_value;
    return same_value(a, b);
  }

  // New subtree with value inserted before `index`; `split` receives a new
  // right sibling when the node overflowed.
  static Base* insert_rec(const Base* n, std::size_t index, T& value, Base*& split) {
    if (n->height == 0) {
      const T* src = items(n);
      int total = n->count + 1;
      int at = static_cast<int>(index);
      auto gen = [&](int offset) {
        return [&, offset](T* slot, int k) {
          int g = k + offset;
          if (g < at)
            ::new (slot) T(src[g]);
          else if (g == at)
            ::new (slot) T(std::move(value));
          else
            ::new (slot) T(src[g - 1]);
        };
      };
      if (total <= kLeafMax) return make_leaf(total, gen(0));
      int left = total / 2;
      Hold l(make_leaf(left, gen(0)));
      split = make_leaf(total - left, gen(left));
      return l.take();
    }
    const Inner* in = inner(n);
    int j = child_for(in, index);
    Base* sp = nullptr;
    Base* c = insert_rec(in->child[j], index, value, sp);
    Hold hold_c(c), hold_sp(sp);
    Inner* w = copy_inner(in, j);
    w->child[j] = hold_c.take();
    Hold hold(w);
    if (sp) {
      if (w->count == kInnerMax) {
        Inner* r = new_inner(w->height);
        Hold right(r);
        int keep = w->count / 2;
        detail::move_tail(w->child, w->count, keep, r->child);
        r->count = static_cast<std::uint16_t>(w->count - keep);
        w->count = static_cast<std::uint16_t>(keep);
        if (j + 1 <= w->count)
          add_child(w, j + 1, hold_sp.take());
        else
          add_child(r, j + 1 - w->count, hold_sp.take());
        fix_sizes(r, 0);
        split = right.take();
      } else {
        add_child(w, j + 1, hold_sp.take());
      }
    }
    fix_sizes(w, 0);
    return hold.take();
  }
  static void add_child(Inner* in, int pos, Base* child) noexcept {
    detail::insert_at(in->child, in->count, pos, child);
    ++in->count;
  }

  // New subtree without element `index`; it may be underfull (the parent
  // rebalances) and is an empty leaf when the last element went.
  static Base* erase_rec(const Base* n, std::size_t index) {
    if (n->height == 0) {
      const T* src = items(n);
      int at = static_cast<int>(index);
      return make_leaf(n->count - 1,
                       [&](T* slot, int k) { ::new (slot) T(src[k < at ? k : k + 1]); });
    }
    const Inner* in = inner(n);
    int j = child_for(in, index);
    Base* c = erase_rec(in->child[j], index);
    Inner* w = copy_inner(in, j);
    w->child[j] = c;
    Hold hold(w);
    if (c->count < (c->height == 0 ? kLeafMin : kInnerMin) && w->count > 1) rebalance(w, j);
    fix_sizes(w, 0);
    return hold.take();
  }

  // Child j of w is underfull: rebuild it and a neighbour as one node or as
  // two even ones. The neighbour is shared, so both are rebuilt.
  static void rebalance(Inner* w, int j) {
    int l = j + 1 < w->count ? j : j - 1;
    int r = l + 1;
    Base* a = w->child[l];
    Base* b = w->child[r];
    int na = a->count, nb = b->count, total = na + nb;
    int max = a->height == 0 ? kLeafMax : kInnerMax;
    int first = total <= max ? total : total / 2;
    Hold left(rebuild(a, b, 0, first));
    Hold right(total > first ? rebuild(a, b, first, total - first) : nullptr);
    w->child[l] = left.take();
    release(a);
    if (total > first) {
      w->child[r] = right.take();
    } else {
      detail::erase_at(w->child, w->count, r);
      --w->count;
    }
    release(b);
  }
  // A node holding items [from, from + n) of the concatenation of a and b.
  static Base* rebuild(const Base* a, const Base* b, int from, int n) {
    int na = a->count;
    if (a->height == 0) {
      const T* ia = items(a);
      const T* ib = items(b);
      return make_leaf(n, [&](T* slot, int k) {
        int g = from + k;
        ::new (slot) T(g < na ? ia[g] : ib[g - na]);
      });
    }
    Inner* in = new_inner(a->height);
    for (int k = 0; k < n; ++k) {
      int g = from + k;
      Base* c = g < na ? inner(a)->child[g] : inner(b)->child[g - na];
      detail::retain(c);
      in->child[k] = c;
    }
    in->count = static_cast<std::uint16_t>(n);
    fix_sizes(in, 0);
    return in;
  }

  // New root over left and its split sibling (adopts both).
  static Base* grow(Base* left, Base* right) {
    if (!right) return left;
    Hold hl(left), hr(right);
    MQL_CHECK(left->height + 2 < detail::kMaxDepth, "persist::Vector tree too deep");
    Inner* root = new_inner(left->height + 1);
    root->child[0] = hl.take();
    root->child[1] = hr.take();
    root->count = 2;
    fix_sizes(root, 0);
    return root;
  }
  // Drops an emptied leaf or an inner root left with one child (adopts n).
  static Base* shrink(Base* n) noexcept {
    if (n->height == 0 && n->count == 0) {
      release(n);
      return nullptr;
    }
    if (n->height > 0 && n->count == 1) {
      Base* c = inner(n)->child[0];
      detail::retain(c);
      release(n);
      return c;
    }
    return n;
  }

  template <class It>
  static Vector build(It first, std::size_t n) {
    if (n == 0) return Vector();
    std::vector<Base*> level;
    struct Guard {  // frees the nodes built so far if an element throws
      std::vector<Base*>& nodes;
      ~Guard() {
        for (Base* p : nodes) release(p);
      }
    } guard{level};
    std::size_t leaves = (n + kLeafMax - 1) / kLeafMax;
    level.reserve(leaves);
    for (std::size_t j = 0; j < leaves; ++j) {
      int take = static_cast<int>(n / leaves + (j < n % leaves ? 1 : 0));
      level.push_back(make_leaf(take, [&](T* slot, int) {
        ::new (slot) T(*first);
        ++first;
      }));
    }
    int height = 0;
    while (level.size() > 1) {
      ++height;
      std::size_t parents = (level.size() + kInnerMax - 1) / kInnerMax;
      std::vector<Base*> up;
      Guard up_guard{up};
      up.reserve(parents);
      std::size_t next = 0;
      for (std::size_t j = 0; j < parents; ++j) {
        std::size_t take = level.size() / parents + (j < level.size() % parents ? 1 : 0);
        Inner* in = new_inner(height);
        up.push_back(in);
        for (std::size_t k = 0; k < take; ++k, ++next) {
          in->child[in->count] = std::exchange(level[next], nullptr);
          ++in->count;
        }
        fix_sizes(in, 0);
      }
      level.swap(up);  // the old level is all null by now
    }
    return Vector(std::exchange(level[0], nullptr), n);
  }

  static bool check_node(const Base* n, bool is_root, std::size_t& counted) {
    if (n->refs.load(std::memory_order_relaxed) == 0) return false;
    if (n->height == 0) {
      if (n->count > kLeafMax || n->count < (is_root ? 1 : kLeafMin)) return false;
      counted += n->count;
      return true;
    }
    if (n->count > kInnerMax || n->count < (is_root ? 2 : kInnerMin)) return false;
    const Inner* in = inner(n);
    std::size_t sum = 0;
    for (int i = 0; i < in->count; ++i) {
      const Base* c = in->child[i];
      if (c->height + 1 != in->height) return false;
      std::size_t before = counted;
      if (!check_node(c, false, counted)) return false;
      sum += counted - before;
      if (in->sizes[i] != sum) return false;
    }
    return true;
  }

  // Both iterators at the start of a leaf: when they also stand at the
  // start of one shared subtree, steps both past the largest such subtree.
  static bool skip_shared(iterator& a, iterator& b) {
    int skip_a = -1, skip_b = -1;
    for (int d = a.depth_ - 1; d >= 0; --d) {
      const Base* node = a.stack_[d]->child[a.idx_[d]];
      const int e = b.depth_ - 1 - node->height;
      if (e < 0 || b.stack_[e]->child[b.idx_[e]] != node) break;
      skip_a = d;
      skip_b = e;
      // The subtree one level up starts here only from its first child.
      if (a.idx_[d] != 0 || b.idx_[e] != 0) break;
    }
    if (skip_a < 0) return false;
    a.depth_ = skip_a + 1;
    a.next_leaf();
    b.depth_ = skip_b + 1;
    b.next_leaf();
    return true;
  }

  Base* root_ = nullptr;
  std::size_t size_ = 0;

 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    iterator() noexcept = default;
    reference operator*() const noexcept { return items(leaf_)[pos_]; }
    pointer operator->() const noexcept { return &items(leaf_)[pos_]; }
    iterator& operator++() noexcept {
      if (++pos_ == leaf_->count) next_leaf();
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) noexcept {
      return a.leaf_ == b.leaf_ && a.pos_ == b.pos_;
    }

   private:
    friend class Vector;
    void descend_first(const Base* n) noexcept {
      while (n->height > 0) {
        stack_[depth_] = inner(n);
        idx_[depth_] = 0;
        ++depth_;
        n = inner(n)->child[0];
      }
      leaf_ = n;
      pos_ = 0;
    }
    void next_leaf() noexcept {
      while (depth_ > 0) {
        int d = depth_ - 1;
        if (++idx_[d] < stack_[d]->count) {
          descend_first(stack_[d]->child[idx_[d]]);
          return;
        }
        --depth_;
      }
      leaf_ = nullptr;
      pos_ = 0;
    }

    const Inner* stack_[detail::kMaxDepth] = {};
    std::uint8_t idx_[detail::kMaxDepth] = {};
    int depth_ = 0;
    const Base* leaf_ = nullptr;
    int pos_ = 0;
  };
};

template <class T>
bool same_value(const Vector<T>& a, const Vector<T>& b) noexcept {
  return Vector<T>::same(a, b);
}

}  // namespace persist
