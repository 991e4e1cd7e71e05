#include "model/tx/tx.hpp"

#include <algorithm>

#include "model/image.hpp"
#include "model/motion/track.hpp"
#include "model/node.hpp"

namespace model::tx {

namespace {

// Bytes a node's content adds to an operation that holds it.
std::uint64_t node_terms(const Node& node) {
  std::uint64_t bytes = node.name.size();
  bytes += 88 * node.paints->size();
  bytes += 160 * node.strokes->size();
  bytes += AttrMap::size_estimate(node.attrs);
  if (const auto* text = node.kind.get<NodeKind::Text>()) {
    bytes += text->run.text.size() + text->run.family.size();
  } else if (const auto* path = node.kind.get<NodeKind::Path>()) {
    std::uint64_t points = 0;
    for (const geom::PathEl& el : *path->elements) points += el.point_count();
    bytes += 40 * points;
  }
  return bytes;
}

struct TouchedKeyOf {
  TouchedKey operator()(const TxOp::Insert& op) const {
    return TouchedKey::node(op.entries.empty() ? NodeId() : op.entries.front().id);
  }
  TouchedKey operator()(const TxOp::Remove& op) const { return TouchedKey::node(op.id); }
  TouchedKey operator()(const TxOp::Move& op) const { return TouchedKey::node(op.id); }
  TouchedKey operator()(const TxOp::SetNode& op) const { return TouchedKey::node(op.id); }
  TouchedKey operator()(const TxOp::SetMotion& op) const { return TouchedKey::node(op.id); }
  TouchedKey operator()(const TxOp::SetToken& op) const {
    return TouchedKey::of(TouchedKey::Kind::Token, op.id);
  }
  TouchedKey operator()(const TxOp::SetTextStyle& op) const {
    return TouchedKey::of(TouchedKey::Kind::TextStyle, op.id);
  }
  TouchedKey operator()(const TxOp::SetModeVariable& op) const {
    return TouchedKey::of(TouchedKey::Kind::ModeVariable, op.id);
  }
  TouchedKey operator()(const TxOp::SetModes&) const {
    return TouchedKey::of(TouchedKey::Kind::Modes);
  }
  TouchedKey operator()(const TxOp::InsertPage& op) const { return TouchedKey::page(op.page.id); }
  TouchedKey operator()(const TxOp::RemovePage& op) const { return TouchedKey::page(op.id); }
  TouchedKey operator()(const TxOp::MovePage& op) const { return TouchedKey::page(op.id); }
  TouchedKey operator()(const TxOp::UpdatePage& op) const { return TouchedKey::page(op.id); }
  TouchedKey operator()(const TxOp::SetPageAttrs& op) const { return TouchedKey::page(op.id); }
  TouchedKey operator()(const TxOp::SetImage& op) const { return TouchedKey::image_key(op.key); }
  TouchedKey operator()(const TxOp::SetDocumentInfo&) const {
    return TouchedKey::of(TouchedKey::Kind::Document);
  }
  TouchedKey operator()(const TxOp::SetDocumentAttrs&) const {
    return TouchedKey::of(TouchedKey::Kind::Document);
  }
};

// What each variant adds to the 120 every operation weighs.
struct ExtraSize {
  std::uint64_t operator()(const TxOp::Insert& op) const {
    std::uint64_t bytes = 0;
    for (const NodeEntry& entry : op.entries) {
      bytes += 536 + 8 * entry.children.size();
      if (entry.node) bytes += node_terms(*entry.node);
    }
    return bytes;
  }
  std::uint64_t operator()(const TxOp::SetNode& op) const {
    return 424 + (op.node ? node_terms(*op.node) : 0);
  }
  std::uint64_t operator()(const TxOp::SetMotion& op) const {
    if (!op.motion) return 0;
    std::uint64_t keys = 0;
    for (const motion::Track& track : op.motion->tracks) keys += track.keys->size();
    return 64 + 48 * keys;
  }
  std::uint64_t operator()(const TxOp::SetToken&) const { return 256; }
  std::uint64_t operator()(const TxOp::InsertPage&) const { return 256; }
  std::uint64_t operator()(const TxOp::SetImage& op) const {
    if (!op.image) return 0;
    return op.image->key().size() + op.image->media_type().size() + op.image->bytes().size();
  }
  template <class Other>
  std::uint64_t operator()(const Other&) const {
    return 0;
  }
};

}  // namespace

TxOp TxOp::insert(const Parent& parent, std::uint64_t index, NodeEntry entry) {
  Insert op{.parent = parent, .entries = {}, .index = index};
  op.entries.push_back(std::move(entry));
  return op;
}

TouchedKey TxOp::touched_key() const {
  return std::visit(TouchedKeyOf{}, value);
}

std::uint64_t TxOp::size_estimate() const {
  return 120 + std::visit(ExtraSize{}, value);
}

Tx Tx::make(std::string_view label) {
  Tx tx;
  tx.label = SharedText(label);
  return tx;
}

Tx Tx::with(TxOp op) && {
  push(std::move(op));
  return std::move(*this);
}

Tx Tx::with_owner(std::optional<SharedText> new_owner) && {
  owner = std::move(new_owner);
  return std::move(*this);
}

Tx Tx::append_tx(Tx other) && {
  // Growth stays geometric: callers append one small step at a time, and an
  // exact reserve each time would copy the whole list at every call.
  const std::size_t needed = ops.size() + other.ops.size();
  if (needed > ops.capacity()) ops.reserve(std::max(needed, 2 * ops.capacity()));
  for (TxOp& op : other.ops) ops.push_back(std::move(op));
  return std::move(*this);
}

Tx Tx::append_child(const Document& doc, const Parent& parent, NodeEntry entry) && {
  const auto* children = doc.children(parent);
  const std::uint64_t index = children ? children->size() : 0;
  push(TxOp::insert(parent, index, std::move(entry)));
  return std::move(*this);
}

std::uint64_t Tx::size_estimate() const {
  std::uint64_t bytes = 56;
  for (const TxOp& op : ops) bytes += op.size_estimate();
  return bytes;
}

std::vector<TouchedKey> Tx::touched_keys() const {
  std::vector<TouchedKey> keys;
  keys.reserve(ops.size());
  for (const TxOp& op : ops) keys.push_back(op.touched_key());
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

}  // namespace model::tx
