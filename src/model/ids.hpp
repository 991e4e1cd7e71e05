#pragma once

// Identities of the model and the shared text every record uses.
//
// Node, page, design-token and named-style ids all come from one process-wide
// counter that starts at 1, so no two ids of a run are ever equal, 0 is never
// handed out, and an id is never reused. Token and style ids are plain u64;
// nodes and pages get their own wrapped types so they cannot be mixed up.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace model {

// Takes the next id from the process-wide counter: one sequentially
// consistent fetch-and-add. Safe from any thread. O(1).
[[nodiscard]] std::uint64_t next_id();

struct NodeId {
  std::uint64_t value = 0;

  constexpr NodeId() = default;
  constexpr explicit NodeId(std::uint64_t v) : value(v) {}
  // A new id from the process-wide counter.
  [[nodiscard]] static NodeId fresh() { return NodeId(next_id()); }

  friend constexpr auto operator<=>(NodeId, NodeId) = default;
};

struct PageId {
  std::uint64_t value = 0;

  constexpr PageId() = default;
  constexpr explicit PageId(std::uint64_t v) : value(v) {}
  // A new id from the process-wide counter.
  [[nodiscard]] static PageId fresh() { return PageId(next_id()); }

  friend constexpr auto operator<=>(PageId, PageId) = default;
};

// Diagnostic forms: "NodeId(42)", "PageId(3)".
[[nodiscard]] std::string debug_string(NodeId id);
[[nodiscard]] std::string debug_string(PageId id);

// An immutable, reference-counted UTF-8 text. Copying it raises a count and
// never allocates; the empty text holds no allocation at all. Equality and
// order are by bytes (unsigned, shorter prefix first).
class SharedText {
 public:
  SharedText() = default;
  explicit SharedText(std::string_view text);
  explicit SharedText(std::string&& text);
  explicit SharedText(const char* text) : SharedText(std::string_view(text)) {}

  [[nodiscard]] std::string_view view() const {
    return text_ ? std::string_view(*text_) : std::string_view();
  }
  [[nodiscard]] const std::string& str() const;
  [[nodiscard]] std::size_t size() const { return text_ ? text_->size() : 0; }
  [[nodiscard]] bool empty() const { return size() == 0; }
  operator std::string_view() const { return view(); }

  // O(1): the same allocation (two empty texts are the same).
  [[nodiscard]] static bool same(const SharedText& a, const SharedText& b) {
    return a.text_ == b.text_;
  }

  friend bool operator==(const SharedText& a, const SharedText& b) {
    return same(a, b) || a.view() == b.view();
  }
  friend bool operator==(const SharedText& a, std::string_view b) { return a.view() == b; }
  friend std::strong_ordering operator<=>(const SharedText& a, const SharedText& b) {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const SharedText& a, std::string_view b) {
    return a.view() <=> b;
  }

 private:
  std::shared_ptr<const std::string> text_;
};

}  // namespace model

template <>
struct std::hash<model::NodeId> {
  std::size_t operator()(model::NodeId id) const noexcept {
    return std::hash<std::uint64_t>{}(id.value);
  }
};

template <>
struct std::hash<model::PageId> {
  std::size_t operator()(model::PageId id) const noexcept {
    return std::hash<std::uint64_t>{}(id.value);
  }
};

template <>
struct std::hash<model::SharedText> {
  std::size_t operator()(const model::SharedText& t) const noexcept {
    return std::hash<std::string_view>{}(t.view());
  }
};
