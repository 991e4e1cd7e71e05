#pragma once

// persist::Map: an ordered persistent map, a B+ tree whose nodes are shared
// between versions. Every operation is const and returns a new map that shares
// all nodes off the changed path. Nodes never change once shared, so other
// threads may read any version they hold a handle to.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "base/check.hpp"
#include "base/persist/node.hpp"
#include "base/persist/same_value.hpp"

namespace persist {

enum class ChangeKind : std::uint8_t { Added, Removed, Changed };

// One difference reported by Map::diff; the references point into the maps.
template <class K, class V>
struct MapChange {
  using Kind = ChangeKind;
  static constexpr ChangeKind Added = ChangeKind::Added;
  static constexpr ChangeKind Removed = ChangeKind::Removed;
  static constexpr ChangeKind Changed = ChangeKind::Changed;

  ChangeKind kind;
  const K& key;
  const V* old_value;  // null when Added
  const V* new_value;  // null when Removed
};

struct DiffStats {
  std::size_t nodes_visited = 0;  // nodes the diff opened, on both sides
};

template <class K, class V, class Less = std::less<K>>
class Map {
  using Base = detail::NodeBase;

 public:
  using key_type = K;
  using mapped_type = V;
  using value_type = std::pair<K, V>;
  class iterator;
  using const_iterator = iterator;
  class Transient;

  // Empty: no root, no allocation.
  Map() noexcept = default;
  // O(1).
  Map(const Map& other) noexcept : root_(other.root_), size_(other.size_) {
    if (root_) detail::retain(root_);
  }
  Map(Map&& other) noexcept
      : root_(std::exchange(other.root_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  Map& operator=(const Map& other) noexcept {
    Map(other).swap(*this);
    return *this;
  }
  Map& operator=(Map&& other) noexcept {
    Map(std::move(other)).swap(*this);
    return *this;
  }
  ~Map() { release(root_); }
  void swap(Map& other) noexcept {
    std::swap(root_, other.root_);
    std::swap(size_, other.size_);
  }

  // O(1).
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  // Levels of the tree: 0 when empty, 1 for a single leaf. O(1).
  std::size_t height() const noexcept { return root_ ? root_->height + 1u : 0u; }

  // O(log n); nullptr when absent.
  const V* find(const K& key) const {
    const value_type* e = find_entry(root_, key);
    return e ? &e->second : nullptr;
  }
  bool contains(const K& key) const { return find_entry(root_, key) != nullptr; }

  // Insert or replace. O(log n); copies the path to the key, shares every other
  // node. Replacing a value by one that is persist::same_value returns *this.
  [[nodiscard]] Map insert(K key, V value) const {
    if (!root_) return Map(single_leaf(key, value), 1);
    Base* out = nullptr;
    Base* split = nullptr;
    Outcome o = insert_rec(root_, false, key, value, out, split);
    if (o == Outcome::Unchanged) return *this;
    return Map(grow(out, split), size_ + (o == Outcome::Added ? 1 : 0));
  }

  // O(log n). An absent key returns *this.
  [[nodiscard]] Map erase(const K& key) const {
    if (!root_) return *this;
    Base* out = nullptr;
    if (!erase_rec(root_, false, key, out)) return *this;
    return Map(shrink(out), size_ - 1);
  }

  // f(const V* current) returns the new value, or std::nullopt to erase.
  // O(log n); no change returns *this.
  template <class F>
  [[nodiscard]] Map update(const K& key, F&& f) const {
    const V* current = find(key);
    std::optional<V> next = std::forward<F>(f)(current);
    if (!next) return current ? erase(key) : *this;
    return insert(key, std::move(*next));
  }

  // O(1): the same root. Two empty maps are the same.
  static bool same(const Map& a, const Map& b) noexcept { return a.root_ == b.root_; }

  // In key order. O(1) per step amortised; valid while a handle keeps the
  // version alive.
  iterator begin() const {
    iterator it;
    if (root_) it.descend_first(root_);
    return it;
  }
  iterator end() const { return iterator(); }
  // First entry whose key is not less than key. O(log n).
  iterator lower_bound(const K& key) const {
    iterator it;
    if (!root_) return it;
    const Base* n = root_;
    while (n->height > 0) {
      const Inner* in = inner(n);
      int i = child_index(in, key);
      it.push(in, i);
      n = in->child[i];
    }
    it.leaf_ = leaf(n);
    it.pos_ = leaf_lower_bound(it.leaf_, key);
    if (it.pos_ == it.leaf_->count) it.next_leaf();
    return it;
  }

  // O(log n); nullptr when empty.
  const value_type* first() const {
    if (!root_) return nullptr;
    const Base* n = root_;
    while (n->height > 0) n = inner(n)->child[0];
    return &leaf(n)->entries()[0];
  }
  const value_type* last() const {
    if (!root_) return nullptr;
    const Base* n = root_;
    while (n->height > 0) n = inner(n)->child[n->count - 1];
    return &leaf(n)->entries()[n->count - 1];
  }

  // Builds a map from entries with strictly increasing keys. O(n), nodes full.
  template <class It>
  [[nodiscard]] static Map from_sorted(It first, It last) {
    if constexpr (std::forward_iterator<It>) {
      return build_sorted(first, static_cast<std::size_t>(std::distance(first, last)));
    } else {
      std::vector<value_type> buffer;
      for (; first != last; ++first) buffer.emplace_back(*first);
      return build_sorted(std::make_move_iterator(buffer.begin()), buffer.size());
    }
  }

  // A batch editor: nodes it owns alone are changed in place, so a run of n
  // edits copies each shared node at most once instead of n paths.
  [[nodiscard]] Transient transient() const {
    if (root_) detail::retain(root_);
    return Transient(root_, size_);
  }

  // Calls on_change(MapChange<K, V>) for every key added, removed or changed
  // (values not persist::same_value) from `from` to `to`, in key order.
  // Subtrees the two versions share are skipped unopened, so the cost is
  // O(changes * height) when one version derives from the other.
  template <class F>
  static void diff(const Map& from, const Map& to, F&& on_change) {
    run_diff(from.root_, to.root_, on_change);
  }
  template <class F>
  static void diff(const Map& from, const Map& to, F&& on_change, DiffStats& stats) {
    stats.nodes_visited = run_diff(from.root_, to.root_, on_change);
  }

  // Entry-wise; O(1) when the roots are the same.
  bool operator==(const Map& other) const {
    if (size_ != other.size_) return false;
    if (root_ == other.root_) return true;
    for (iterator a = begin(), b = other.begin(); a != iterator(); ++a, ++b)
      if (lt(a->first, b->first) || lt(b->first, a->first) || !(a->second == b->second))
        return false;
    return true;
  }

  // Checks the tree's structure (ordering, separators, fill, heights, size).
  // O(n); for tests.
  bool check_invariants() const {
    if (!root_) return size_ == 0;
    std::size_t counted = 0;
    const value_type* prev = nullptr;
    return check_node(root_, true, counted, prev) && counted == size_;
  }

 private:
  using Entry = value_type;

  static constexpr int kLeafMax = sizeof(Entry) <= 32 ? 32 : sizeof(Entry) <= 64 ? 16 : 8;
  static constexpr int kLeafMin = kLeafMax / 2;
  static constexpr int kInnerMax = 32;
  static constexpr int kInnerMin = kInnerMax / 2;

  struct Leaf : Base {
    alignas(Entry) unsigned char raw[sizeof(Entry) * kLeafMax];
    Entry* entries() noexcept { return reinterpret_cast<Entry*>(raw); }
    const Entry* entries() const noexcept { return reinterpret_cast<const Entry*>(raw); }
  };
  // keys()[i] is the smallest key under child[i], kept exact so that the diff
  // can align the two trees without descending.
  struct Inner : Base {
    alignas(K) unsigned char raw[sizeof(K) * kInnerMax];
    Base* child[kInnerMax];
    K* keys() noexcept { return reinterpret_cast<K*>(raw); }
    const K* keys() const noexcept { return reinterpret_cast<const K*>(raw); }
  };

  enum class Outcome : std::uint8_t { Unchanged, Replaced, Added };

  // Owns one reference until taken.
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

  Map(Base* root, std::size_t size) noexcept : root_(root), size_(size) {}

  static Leaf* leaf(Base* n) noexcept { return static_cast<Leaf*>(n); }
  static const Leaf* leaf(const Base* n) noexcept { return static_cast<const Leaf*>(n); }
  static Inner* inner(Base* n) noexcept { return static_cast<Inner*>(n); }
  static const Inner* inner(const Base* n) noexcept { return static_cast<const Inner*>(n); }

  static bool lt(const K& a, const K& b) { return Less{}(a, b); }
  static bool values_same(const V& a, const V& b) {
    using persist::same_value;
    return same_value(a, b);
  }

  static Leaf* new_leaf() {
    ++detail::node_allocations;
    return new Leaf;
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
    if (n->height == 0) {
      Leaf* l = leaf(n);
      for (int i = 0; i < l->count; ++i) l->entries()[i].~Entry();
      delete l;
      return;
    }
    Inner* in = inner(n);
    for (int i = 0; i < in->count; ++i) {
      in->keys()[i].~K();
      release(in->child[i]);
    }
    delete in;
  }

  static const K& min_key(const Base* n) noexcept {
    return n->height == 0 ? leaf(n)->entries()[0].first : inner(n)->keys()[0];
  }
  static int max_count(const Base* n) noexcept { return n->height == 0 ? kLeafMax : kInnerMax; }
  static int min_count(const Base* n) noexcept { return n->height == 0 ? kLeafMin : kInnerMin; }

  static int leaf_lower_bound(const Leaf* l, const K& key) {
    int lo = 0, hi = l->count;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (lt(l->entries()[mid].first, key))
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }
  // The child whose range holds key: the last with keys()[i] <= key, or 0.
  static int child_index(const Inner* in, const K& key) {
    int lo = 1, hi = in->count;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (lt(key, in->keys()[mid]))
        hi = mid;
      else
        lo = mid + 1;
    }
    return lo - 1;
  }

  static const Entry* find_entry(const Base* n, const K& key) {
    if (!n) return nullptr;
    while (n->height > 0) n = inner(n)->child[child_index(inner(n), key)];
    const Leaf* l = leaf(n);
    int pos = leaf_lower_bound(l, key);
    if (pos < l->count && !lt(key, l->entries()[pos].first)) return &l->entries()[pos];
    return nullptr;
  }

  static Leaf* single_leaf(K& key, V& value) {
    Leaf* l = new_leaf();
    Hold hold(l);
    ::new (static_cast<void*>(l->entries())) Entry(std::move(key), std::move(value));
    l->count = 1;
    hold.take();
    return l;
  }

  static Leaf* copy_leaf(const Leaf* src) {
    Leaf* l = new_leaf();
    Hold hold(l);
    for (int i = 0; i < src->count; ++i) {
      ::new (static_cast<void*>(l->entries() + i)) Entry(src->entries()[i]);
      ++l->count;
    }
    hold.take();
    return l;
  }
  static Inner* copy_inner(const Inner* src) {
    Inner* n = new_inner(src->height);
    Hold hold(n);
    for (int i = 0; i < src->count; ++i) {
      ::new (static_cast<void*>(n->keys() + i)) K(src->keys()[i]);
      n->child[i] = src->child[i];
      detail::retain(n->child[i]);
      ++n->count;
    }
    hold.take();
    return n;
  }
  static Base* copy_node(const Base* n) {
    if (n->height == 0) return copy_leaf(leaf(n));
    return copy_inner(inner(n));
  }

  // Moves the upper half of a full node into a new right sibling.
  static Leaf* split_leaf(Leaf* l) {
    Leaf* r = new_leaf();
    int keep = l->count / 2;
    detail::move_tail(l->entries(), l->count, keep, r->entries());
    r->count = static_cast<std::uint16_t>(l->count - keep);
    l->count = static_cast<std::uint16_t>(keep);
    return r;
  }
  static Inner* split_inner(Inner* in) {
    Inner* r = new_inner(in->height);
    int keep = in->count / 2;
    detail::move_tail(in->keys(), in->count, keep, r->keys());
    detail::move_tail(in->child, in->count, keep, r->child);
    r->count = static_cast<std::uint16_t>(in->count - keep);
    in->count = static_cast<std::uint16_t>(keep);
    return r;
  }
  static void leaf_insert(Leaf* l, int pos, K& key, V& value) {
    detail::insert_at(l->entries(), l->count, pos, std::move(key), std::move(value));
    ++l->count;
  }
  // Adopts child.
  static void inner_insert(Inner* in, int pos, K key, Base* child) {
    detail::insert_at(in->keys(), in->count, pos, std::move(key));
    detail::insert_at(in->child, in->count, pos, child);
    ++in->count;
  }

  // Inserts into the subtree n. `owned`: the caller holds the only path to n
  // and may change it in place. On a change, `out` is the subtree's new root
  // (n itself when changed in place, else a new reference) and `split` a new
  // right sibling, or null.
  static Outcome insert_rec(Base* n, bool owned, K& key, V& value, Base*& out, Base*& split) {
    if (n->height == 0) {
      Leaf* l = leaf(n);
      int pos = leaf_lower_bound(l, key);
      bool found = pos < l->count && !lt(key, l->entries()[pos].first);
      if (found && values_same(l->entries()[pos].second, value)) return Outcome::Unchanged;
      Leaf* w = owned ? l : copy_leaf(l);
      Hold hold(w == l ? nullptr : w);
      if (found) {
        w->entries()[pos].second = std::move(value);
        hold.take();
        out = w;
        return Outcome::Replaced;
      }
      if (w->count == kLeafMax) {
        Leaf* r = split_leaf(w);
        Hold right(r);
        if (pos <= w->count)
          leaf_insert(w, pos, key, value);
        else
          leaf_insert(r, pos - w->count, key, value);
        split = right.take();
      } else {
        leaf_insert(w, pos, key, value);
      }
      hold.take();
      out = w;
      return Outcome::Added;
    }

    Inner* in = inner(n);
    int i = child_index(in, key);
    Base* c = in->child[i];
    Base* nc = nullptr;
    Base* sp = nullptr;
    Outcome o = insert_rec(c, owned && detail::unique(c), key, value, nc, sp);
    if (o == Outcome::Unchanged) return o;
    Hold hold_nc(nc == c ? nullptr : nc);
    Hold hold_sp(sp);
    Inner* w = owned ? in : copy_inner(in);
    Hold hold(w == in ? nullptr : w);
    if (nc != c) {
      release(w->child[i]);
      w->child[i] = hold_nc.take();
    }
    if (lt(min_key(w->child[i]), w->keys()[i])) w->keys()[i] = min_key(w->child[i]);
    if (sp) {
      K sep = min_key(sp);
      if (w->count == kInnerMax) {
        Inner* r = split_inner(w);
        Hold right(r);
        if (i + 1 <= w->count)
          inner_insert(w, i + 1, std::move(sep), hold_sp.take());
        else
          inner_insert(r, i + 1 - w->count, std::move(sep), hold_sp.take());
        split = right.take();
      } else {
        inner_insert(w, i + 1, std::move(sep), hold_sp.take());
      }
    }
    hold.take();
    out = w;
    return o;
  }

  // Erases key from the subtree n; false when absent. `out` as for insert_rec.
  // The new subtree root may be underfull; the parent rebalances it.
  static bool erase_rec(Base* n, bool owned, const K& key, Base*& out) {
    if (n->height == 0) {
      Leaf* l = leaf(n);
      int pos = leaf_lower_bound(l, key);
      if (pos == l->count || lt(key, l->entries()[pos].first)) return false;
      Leaf* w = owned ? l : copy_leaf(l);
      detail::erase_at(w->entries(), w->count, pos);
      --w->count;
      out = w;
      return true;
    }

    Inner* in = inner(n);
    int i = child_index(in, key);
    Base* c = in->child[i];
    Base* nc = nullptr;
    if (!erase_rec(c, owned && detail::unique(c), key, nc)) return false;
    Hold hold_nc(nc == c ? nullptr : nc);
    Inner* w = owned ? in : copy_inner(in);
    Hold hold(w == in ? nullptr : w);
    if (nc != c) {
      release(w->child[i]);
      w->child[i] = hold_nc.take();
    }
    Base* ch = w->child[i];
    if (ch->count > 0 && lt(w->keys()[i], min_key(ch))) w->keys()[i] = min_key(ch);
    if (ch->count < min_count(ch) && w->count > 1) rebalance(w, i);
    hold.take();
    out = w;
    return true;
  }

  // Child k of w becomes a node that may change in place (w is ours).
  static void own_child(Inner* w, int k) {
    if (detail::unique(w->child[k])) return;
    Base* c = copy_node(w->child[k]);
    release(w->child[k]);
    w->child[k] = c;
  }

  // Child i of w is underfull: merge it with a neighbour or even the two out.
  static void rebalance(Inner* w, int i) {
    int l = i + 1 < w->count ? i : i - 1;
    int r = l + 1;
    own_child(w, l);
    own_child(w, r);
    Base* a = w->child[l];
    Base* b = w->child[r];
    int total = a->count + b->count;
    if (total <= max_count(a)) {
      shift_left(a, b, b->count);
      detail::erase_at(w->keys(), w->count, r);
      detail::erase_at(w->child, w->count, r);
      --w->count;
      release(b);
      return;
    }
    int target = total / 2;
    if (a->count < target)
      shift_left(a, b, target - a->count);
    else
      shift_right(a, b, a->count - target);
    w->keys()[r] = min_key(b);
  }
  // Moves the first k items of b to the end of its left neighbour a.
  static void shift_left(Base* a, Base* b, int k) {
    if (a->height == 0) {
      detail::move_front_to_back(leaf(a)->entries(), a->count, leaf(b)->entries(), b->count, k);
    } else {
      detail::move_front_to_back(inner(a)->keys(), a->count, inner(b)->keys(), b->count, k);
      detail::move_front_to_back(inner(a)->child, a->count, inner(b)->child, b->count, k);
    }
    a->count = static_cast<std::uint16_t>(a->count + k);
    b->count = static_cast<std::uint16_t>(b->count - k);
  }
  // Moves the last k items of a to the front of its right neighbour b.
  static void shift_right(Base* a, Base* b, int k) {
    if (a->height == 0) {
      detail::move_back_to_front(leaf(a)->entries(), a->count, leaf(b)->entries(), b->count, k);
    } else {
      detail::move_back_to_front(inner(a)->keys(), a->count, inner(b)->keys(), b->count, k);
      detail::move_back_to_front(inner(a)->child, a->count, inner(b)->child, b->count, k);
    }
    a->count = static_cast<std::uint16_t>(a->count - k);
    b->count = static_cast<std::uint16_t>(b->count + k);
  }

  // New root over left and its split sibling (adopts both).
  static Base* grow(Base* left, Base* right) {
    if (!right) return left;
    Hold hl(left), hr(right);
    MQL_CHECK(left->height + 2 < detail::kMaxDepth, "persist::Map tree too deep");
    Inner* root = new_inner(left->height + 1);
    Hold hold(root);
    ::new (static_cast<void*>(root->keys())) K(min_key(left));
    root->child[0] = hl.take();
    root->count = 1;
    ::new (static_cast<void*>(root->keys() + 1)) K(min_key(right));
    root->child[1] = hr.take();
    root->count = 2;
    return hold.take();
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
  static Map build_sorted(It first, std::size_t n) {
    if (n == 0) return Map();
    std::vector<Base*> level;
    struct Guard {  // frees the nodes built so far if an entry throws
      std::vector<Base*>& nodes;
      ~Guard() {
        for (Base* p : nodes) release(p);
      }
    } guard{level};
    std::size_t leaves = (n + kLeafMax - 1) / kLeafMax;
    level.reserve(leaves);
    const Entry* prev = nullptr;
    for (std::size_t j = 0; j < leaves; ++j) {
      std::size_t take = n / leaves + (j < n % leaves ? 1 : 0);
      Leaf* l = new_leaf();
      level.push_back(l);
      for (std::size_t k = 0; k < take; ++k, ++first) {
        ::new (static_cast<void*>(l->entries() + l->count)) Entry(*first);
        ++l->count;
        const Entry* cur = &l->entries()[l->count - 1];
        MQL_CHECK(!prev || lt(prev->first, cur->first),
                  "persist::Map::from_sorted needs strictly increasing keys");
        prev = cur;
      }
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
          ::new (static_cast<void*>(in->keys() + in->count)) K(min_key(level[next]));
          in->child[in->count] = std::exchange(level[next], nullptr);
          ++in->count;
        }
      }
      level.swap(up);  // the old level is all null by now
    }
    Base* root = std::exchange(level[0], nullptr);
    return Map(root, n);
  }

  // A position in one tree for the diff: a stack of (node, index) frames whose
  // top names the current item, an entry of a leaf or a child subtree.
  class DiffCursor {
   public:
    explicit DiffCursor(const Base* root) noexcept : root_(root), pending_(root != nullptr) {}
    bool done() const noexcept { return !pending_ && depth_ == 0; }
    bool at_entry() const noexcept { return !pending_ && node_[depth_ - 1]->height == 0; }
    const Entry& entry() const noexcept {
      return leaf(node_[depth_ - 1])->entries()[idx_[depth_ - 1]];
    }
    const Base* node() const noexcept {
      return pending_ ? root_ : inner(node_[depth_ - 1])->child[idx_[depth_ - 1]];
    }
    // 0 for an entry, 1 for a leaf, and so on.
    int height() const noexcept { return at_entry() ? 0 : node()->height + 1; }
    const K& min() const noexcept {
      if (pending_) return min_key(root_);
      const Base* top = node_[depth_ - 1];
      int i = idx_[depth_ - 1];
      return top->height == 0 ? leaf(top)->entries()[i].first : inner(top)->keys()[i];
    }
    void advance() noexcept {
      if (pending_) {
        pending_ = false;
        return;
      }
      while (depth_ > 0) {
        if (++idx_[depth_ - 1] < node_[depth_ - 1]->count) return;
        --depth_;
      }
    }
    // Both stand on the same subtree: step past it and past the run of
    // subtrees the two nodes share after it, in one tight loop.
    static void skip_shared(DiffCursor& a, DiffCursor& b) noexcept {
      if (!a.pending_ && !b.pending_) {
        const Inner* na = inner(a.node_[a.depth_ - 1]);
        const Inner* nb = inner(b.node_[b.depth_ - 1]);
        int& i = a.idx_[a.depth_ - 1];
        int& j = b.idx_[b.depth_ - 1];
        while (i + 1 < na->count && j + 1 < nb->count && na->child[i + 1] == nb->child[j + 1]) {
          ++i;
          ++j;
        }
      }
      a.advance();
      b.advance();
    }
    void descend() noexcept {
      const Base* n = node();
      pending_ = false;
      node_[depth_] = n;
      idx_[depth_] = 0;
      ++depth_;
    }

   private:
    const Base* root_;
    bool pending_;
    int depth_ = 0;
    const Base* node_[detail::kMaxDepth];
    int idx_[detail::kMaxDepth];
  };

  // Returns the number of nodes opened.
  template <class F>
  static std::size_t run_diff(const Base* from, const Base* to, F& on_change) {
    if (from == to) return 0;
    using Change = MapChange<K, V>;
    // An lvalue, so that callbacks taking `auto&` work too.
    auto emit = [&on_change](ChangeKind kind, const K& key, const V* old_value,
                             const V* new_value) {
      const Change change{kind, key, old_value, new_value};
      on_change(change);
    };
    std::size_t visits = 0;
    DiffCursor a(from), b(to);
    for (;;) {
      if (a.done() || b.done()) break;
      bool ea = a.at_entry(), eb = b.at_entry();
      if (!ea && !eb && a.node() == b.node()) {
        DiffCursor::skip_shared(a, b);
        continue;
      }
      const K& ka = a.min();
      const K& kb = b.min();
      if (lt(ka, kb)) {
        if (ea) {
          emit(ChangeKind::Removed, ka, &a.entry().second, nullptr);
          a.advance();
        } else {
          a.descend();
          ++visits;
        }
        continue;
      }
      if (lt(kb, ka)) {
        if (eb) {
          emit(ChangeKind::Added, kb, nullptr, &b.entry().second);
          b.advance();
        } else {
          b.descend();
          ++visits;
        }
        continue;
      }
      if (ea && eb) {
        const V& va = a.entry().second;
        const V& vb = b.entry().second;
        if (!values_same(va, vb)) emit(ChangeKind::Changed, kb, &va, &vb);
        a.advance();
        b.advance();
        continue;
      }
      // Same first key, different subtrees: open the taller (both when level).
      int ha = a.height(), hb = b.height();
      if (ha >= hb) {
        a.descend();
        ++visits;
      }
      if (hb >= ha) {
        b.descend();
        ++visits;
      }
    }
    for (; !a.done();) {
      if (a.at_entry()) {
        emit(ChangeKind::Removed, a.entry().first, &a.entry().second, nullptr);
        a.advance();
      } else {
        a.descend();
        ++visits;
      }
    }
    for (; !b.done();) {
      if (b.at_entry()) {
        emit(ChangeKind::Added, b.entry().first, nullptr, &b.entry().second);
        b.advance();
      } else {
        b.descend();
        ++visits;
      }
    }
    return visits;
  }

  static bool check_node(const Base* n, bool is_root, std::size_t& counted, const Entry*& prev) {
    if (n->refs.load(std::memory_order_relaxed) == 0) return false;
    if (n->count > max_count(n)) return false;
    if (is_root ? n->count < (n->height == 0 ? 1 : 2) : n->count < min_count(n)) return false;
    if (n->height == 0) {
      const Leaf* l = leaf(n);
      for (int i = 0; i < l->count; ++i) {
        const Entry* e = &l->entries()[i];
        if (prev && !lt(prev->first, e->first)) return false;
        prev = e;
      }
      counted += l->count;
      return true;
    }
    const Inner* in = inner(n);
    for (int i = 0; i < in->count; ++i) {
      const Base* c = in->child[i];
      if (c->height + 1 != in->height) return false;
      if (!check_node(c, false, counted, prev)) return false;
      const K& m = min_key(c);
      if (lt(m, in->keys()[i]) || lt(in->keys()[i], m)) return false;
    }
    return true;
  }

  Base* root_ = nullptr;
  std::size_t size_ = 0;

 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Map::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;

    iterator() noexcept = default;
    reference operator*() const noexcept { return leaf_->entries()[pos_]; }
    pointer operator->() const noexcept { return &leaf_->entries()[pos_]; }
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
    friend class Map;
    void push(const Inner* in, int i) noexcept {
      stack_[depth_] = in;
      idx_[depth_] = static_cast<std::uint8_t>(i);
      ++depth_;
    }
    void descend_first(const Base* n) noexcept {
      while (n->height > 0) {
        push(inner(n), 0);
        n = inner(n)->child[0];
      }
      leaf_ = leaf(n);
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
    const Leaf* leaf_ = nullptr;
    int pos_ = 0;
  };

  class Transient {
   public:
    Transient(Transient&& other) noexcept
        : root_(std::exchange(other.root_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    Transient& operator=(Transient&& other) noexcept {
      std::swap(root_, other.root_);
      std::swap(size_, other.size_);
      return *this;
    }
    Transient(const Transient&) = delete;
    Transient& operator=(const Transient&) = delete;
    ~Transient() { release(root_); }

    // O(log n); in place where this transient owns the path.
    void insert(K key, V value) {
      if (!root_) {
        root_ = single_leaf(key, value);
        size_ = 1;
        return;
      }
      Base* out = nullptr;
      Base* split = nullptr;
      Outcome o = insert_rec(root_, detail::unique(root_), key, value, out, split);
      if (o == Outcome::Unchanged) return;
      if (out != root_) release(std::exchange(root_, out));
      root_ = grow(root_, split);
      if (o == Outcome::Added) ++size_;
    }
    // O(log n); in place where this transient owns the path.
    void erase(const K& key) {
      if (!root_) return;
      Base* out = nullptr;
      if (!erase_rec(root_, detail::unique(root_), key, out)) return;
      if (out != root_) release(std::exchange(root_, out));
      root_ = shrink(root_);
      --size_;
    }
    const V* find(const K& key) const {
      const Entry* e = find_entry(root_, key);
      return e ? &e->second : nullptr;
    }
    std::size_t size() const noexcept { return size_; }
    // Hands the edited tree over as a map; the transient is empty afterwards.
    [[nodiscard]] Map persistent() && {
      return Map(std::exchange(root_, nullptr), std::exchange(size_, 0));
    }

   private:
    friend class Map;
    Transient(Base* root, std::size_t size) noexcept : root_(root), size_(size) {}
    Base* root_;
    std::size_t size_;
  };
};

template <class K, class V, class L>
bool same_value(const Map<K, V, L>& a, const Map<K, V, L>& b) noexcept {
  return Map<K, V, L>::same(a, b);
}

}  // namespace persist
