#pragma once

// A small document with a history over it, a clock the test moves by hand,
// and a stateless normalising hook that appends an operation.

#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "model/history/history.hpp"
#include "model/tx/tx_testing.hpp"

namespace model::testing {

class FakeClock {
 public:
  history::EditHistory::Clock clock() const {
    auto now = now_;
    return [now] { return history::MonoTime::from_nanos(*now); };
  }
  void advance_ms(std::uint64_t ms) { *now_ += ms * 1'000'000; }
  history::MonoTime now() const { return history::MonoTime::from_nanos(*now_); }

 private:
  std::shared_ptr<std::uint64_t> now_ = std::make_shared<std::uint64_t>(5'000'000'000);
};

// Counts its runs in a document attribute, the way a real hook adds its own
// operations to the caller's.
inline tx::Tx counting_hook(const Document& base, tx::Tx tx) {
  const nlohmann::json* seen = base.attrs.get("normalised");
  AttrMap attrs = base.attrs;
  AttrMap::insert(attrs, "normalised", nlohmann::json(seen ? seen->get<int>() + 1 : 1));
  tx.push(tx::TxOp::SetDocumentAttrs{attrs});
  return tx;
}

inline int hook_runs(const Document& doc) {
  const nlohmann::json* seen = doc.attrs.get("normalised");
  return seen ? seen->get<int>() : 0;
}

// Page 1: shapes A, B, C (rectangles).
struct Shapes {
  Document doc;
  PageId page;
  NodeId a, b, c;

  Shapes() {
    page = first_page(doc);
    a = add(doc, Parent::page(page), NodeKind::Tag::Rect, "A");
    b = add(doc, Parent::page(page), NodeKind::Tag::Rect, "B");
    c = add(doc, Parent::page(page), NodeKind::Tag::Rect, "C");
  }
};

// A transaction that renames node `id` in `doc`.
inline tx::Tx rename(const Document& doc, NodeId id, std::string_view name,
                     std::string_view label = "Rename") {
  Node node = *doc.node(id)->node;
  node.name = SharedText(name);
  return tx::Tx::make(label).with(tx::TxOp::SetNode{std::make_shared<const Node>(node), id});
}

inline std::string_view name_of(const Document& doc, NodeId id) {
  return doc.node(id)->node->name.view();
}

// The running total covers exactly the undo steps.
inline std::uint64_t sum_of_undo_sizes(const history::EditHistory& h) {
  std::uint64_t sum = 0;
  const auto entries = h.entries();
  for (std::size_t i = 0; i < h.undo_count(); ++i) sum += entries[i]->size;
  return sum;
}

}  // namespace model::testing
