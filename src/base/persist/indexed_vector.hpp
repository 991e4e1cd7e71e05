#pragma once

// persist::IndexedVector: a persistent sequence of distinct values that also
// answers where a value stands, in O(log² n) instead of a scan. Beside the
// sequence it keeps, once it is longer than a few values, an order label per
// value: labels rise along the sequence, so a value's place is a binary
// search over the labels. New values get a label between their neighbours';
// where none is free, the labels of a window around the place are spread
// out again (the window doubles until it has room), so inserting stays
// cheap wherever it happens. Labels are private: equality and iteration see
// only the values.
//
// A sequence that holds a value twice (a broken input) keeps working, but
// finds places by scanning.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "base/persist/map.hpp"
#include "base/persist/vector.hpp"

namespace persist {

template <class T>
class IndexedVector {
 public:
  using value_type = T;
  using iterator = typename Vector<T>::iterator;
  using const_iterator = iterator;

  IndexedVector() noexcept = default;
  IndexedVector(std::initializer_list<T> items) : IndexedVector(from(items.begin(), items.end())) {}

  // Indexes a plain sequence. O(n log n), as building one.
  IndexedVector(Vector<T> items) : items_(std::move(items)) {  // NOLINT: implicit on purpose
    relabel_all();
  }

  template <class It>
  [[nodiscard]] static IndexedVector from(It first, It last) {
    IndexedVector out;
    out.items_ = Vector<T>::from(first, last);
    out.relabel_all();
    return out;
  }

  [[nodiscard]] std::size_t size() const noexcept { return items_.size(); }
  [[nodiscard]] bool empty() const noexcept { return items_.empty(); }
  [[nodiscard]] const T& operator[](std::size_t index) const { return items_[index]; }
  [[nodiscard]] const T& front() const { return items_[0]; }
  [[nodiscard]] iterator begin() const { return items_.begin(); }
  [[nodiscard]] iterator end() const { return items_.end(); }
  [[nodiscard]] std::vector<T> to_vector() const { return items_.to_vector(); }
  [[nodiscard]] const Vector<T>& items() const noexcept { return items_; }

  // O(1): the same storage.
  [[nodiscard]] static bool same(const IndexedVector& a, const IndexedVector& b) noexcept {
    return Vector<T>::same(a.items_, b.items_);
  }
  bool operator==(const IndexedVector& other) const { return items_ == other.items_; }

  // Where `value` stands; none when it is not in the sequence.
  [[nodiscard]] std::optional<std::size_t> position_of(const T& value) const {
    if (!labelled()) return scan(value);
    const std::uint64_t* label = labels_.find(value);
    if (!label) return std::nullopt;
    std::size_t lo = 0;
    std::size_t hi = items_.size();
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (label_at(mid) < *label) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo < items_.size() && items_[lo] == value) return lo;
    return scan(value);  // not reached while the labels are sound
  }
  [[nodiscard]] bool contains(const T& value) const { return position_of(value).has_value(); }

  // Each returns a new sequence; O(log n) apart from an occasional spread
  // of labels around the place.
  [[nodiscard]] IndexedVector insert(std::size_t index, T value) const {
    IndexedVector out = *this;
    if (labelled() && !labels_.contains(value)) {
      const std::uint64_t label = out.label_for(index);  // may spread out.labels_
      out.labels_ = out.labels_.insert(value, label);
      out.items_ = items_.insert(index, std::move(value));
      return out;
    }
    out.items_ = items_.insert(index, std::move(value));
    out.labels_ = {};
    if (out.items_.size() > kScanLimit) out.relabel_all();
    return out;
  }
  [[nodiscard]] IndexedVector push_back(T value) const { return insert(size(), std::move(value)); }
  [[nodiscard]] IndexedVector erase(std::size_t index) const {
    IndexedVector out = *this;
    if (labelled()) out.labels_ = labels_.erase(items_[index]);
    out.items_ = items_.erase(index);
    return out;
  }
  [[nodiscard]] IndexedVector set(std::size_t index, T value) const {
    if (!labelled() || labels_.contains(value)) {
      IndexedVector out = *this;
      out.items_ = items_.set(index, std::move(value));
      out.labels_ = {};
      if (out.items_.size() > kScanLimit) out.relabel_all();
      return out;
    }
    IndexedVector out = *this;
    const std::uint64_t label = label_at(index);
    out.labels_ = labels_.erase(items_[index]).insert(value, label);
    out.items_ = items_.set(index, std::move(value));
    return out;
  }

  // The labels rise along the sequence and there is one per value, or there
  // are none. O(n log n); for tests.
  [[nodiscard]] bool check_invariants() const {
    if (!items_.check_invariants()) return false;
    if (!labelled()) return labels_.empty();
    std::uint64_t previous = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const std::uint64_t* label = labels_.find(items_[i]);
      if (!label || (i > 0 && *label <= previous)) return false;
      previous = *label;
    }
    return true;
  }

 private:
  // Below this a scan is as quick as the labels and costs no memory.
  static constexpr std::size_t kScanLimit = 32;
  static constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
  // The step left after appending or prepending, and the least room a
  // spread window must leave between labels.
  static constexpr std::uint64_t kStep = std::uint64_t{1} << 32;
  static constexpr std::uint64_t kMinGap = std::uint64_t{1} << 12;

  [[nodiscard]] bool labelled() const noexcept {
    return !labels_.empty() && labels_.size() == items_.size();
  }
  [[nodiscard]] std::uint64_t label_at(std::size_t index) const {
    return *labels_.find(items_[index]);
  }

  [[nodiscard]] std::optional<std::size_t> scan(const T& value) const {
    std::size_t index = 0;
    for (const T& v : items_) {
      if (v == value) return index;
      ++index;
    }
    return std::nullopt;
  }

  // Labels spread evenly over the whole range; none when the sequence is
  // short or holds a value twice.
  void relabel_all() {
    labels_ = {};
    const std::size_t n = items_.size();
    if (n <= kScanLimit) return;
    const std::uint64_t step = kTop / (n + 1);
    auto labels = Map<T, std::uint64_t>().transient();
    std::uint64_t label = 0;
    for (const T& v : items_) {
      label += step;
      labels.insert(v, label);
    }
    Map<T, std::uint64_t> done = std::move(labels).persistent();
    if (done.size() == n) labels_ = std::move(done);
  }

  // A free label for a value about to go before `index` (this is the copy
  // being changed; its labels may be spread to make room).
  std::uint64_t label_for(std::size_t index) {
    const std::size_t n = items_.size();
    const std::uint64_t lo = index > 0 ? label_at(index - 1) : 0;
    const std::uint64_t hi = index < n ? label_at(index) : kTop;
    if (index == n && kTop - lo > 2 * kStep) return lo + kStep;
    if (index == 0 && hi > 2 * kStep) return hi - kStep;
    if (hi - lo >= 2 * kMinGap) return lo + (hi - lo) / 2;
    return spread_around(index);
  }

  // Spreads the labels of a window around `index` evenly over the room
  // between its outer neighbours, leaving a slot for the new value, whose
  // label it returns. The window doubles until the room suffices.
  std::uint64_t spread_around(std::size_t index) {
    const std::size_t n = items_.size();
    for (std::size_t width = 16;; width *= 2) {
      const std::size_t a = index > width / 2 ? index - width / 2 : 0;
      const std::size_t b = a + width < n ? a + width : n;
      const std::uint64_t lo = a > 0 ? label_at(a - 1) : 0;
      const std::uint64_t hi = b < n ? label_at(b) : kTop;
      const std::uint64_t slots = (b - a) + 2;  // the window, the new value, one to spare
      const std::uint64_t step = (hi - lo) / slots;
      if (step < kMinGap && !(a == 0 && b == n)) continue;
      auto labels = labels_.transient();
      std::uint64_t label = lo;
      std::uint64_t mine = 0;
      for (std::size_t i = a; i <= b; ++i) {
        if (i == index) {
          label += step;
          mine = label;
        }
        if (i == b) break;
        label += step;
        labels.insert(items_[i], label);
      }
      labels_ = std::move(labels).persistent();
      return mine;
    }
  }

  Vector<T> items_;
  Map<T, std::uint64_t> labels_;
};

}  // namespace persist
