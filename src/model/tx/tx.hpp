#pragma once

// Transactions: the only way a document changes. A Tx is an ordered list of
// typed operations with the undo label it is listed under and who made it.
// model::tx::apply (apply.hpp) turns a document and a Tx into the new
// document and the exact inverse Tx; the edit history keeps both as a step.

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/persist/vector.hpp"
#include "model/attr_map.hpp"
#include "model/document.hpp"
#include "model/ids.hpp"

namespace model {
namespace motion {
struct Motion;
}

namespace tx {

// The one thing an operation touches. Ordered by kind (in declaration
// order), then by id, then by image key bytes; Modes and Document keys carry
// no payload, so two of them are equal.
struct TouchedKey {
  enum class Kind : std::uint8_t {
    Node,
    Token,
    TextStyle,
    ModeVariable,
    Page,
    Image,
    Modes,
    Document
  };

  Kind kind = Kind::Document;
  std::uint64_t id = 0;  // node, token, style, variable or page id
  SharedText image;      // image key

  [[nodiscard]] static TouchedKey node(NodeId id) { return {Kind::Node, id.value, {}}; }
  [[nodiscard]] static TouchedKey page(PageId id) { return {Kind::Page, id.value, {}}; }
  [[nodiscard]] static TouchedKey of(Kind kind, std::uint64_t id = 0) { return {kind, id, {}}; }
  [[nodiscard]] static TouchedKey image_key(SharedText key) {
    return {Kind::Image, 0, std::move(key)};
  }

  friend bool operator==(const TouchedKey&, const TouchedKey&) = default;
  friend std::strong_ordering operator<=>(const TouchedKey&, const TouchedKey&) = default;
};

class TxOp {
 public:
  // Puts a whole subtree under `parent`, its root at child position `index`.
  // `entries` holds the records root first, then pre-order; each keeps its
  // id, uuid, parent and child list (the root's parent is replaced).
  struct Insert {
    Parent parent;
    std::vector<NodeEntry> entries;
    std::uint64_t index = 0;
    friend bool operator==(const Insert&, const Insert&) = default;
  };
  // Removes a node and all its descendants.
  struct Remove {
    NodeId id;
    friend bool operator==(const Remove&, const Remove&) = default;
  };
  // Detaches node `id` and puts it under `parent` at `index`, counted in the
  // list that remains after the detachment.
  struct Move {
    Parent parent;
    NodeId id;
    std::uint64_t index = 0;
    friend bool operator==(const Move&, const Move&) = default;
  };
  // Replaces the content of node `id`; `node` is never null.
  struct SetNode {
    std::shared_ptr<const Node> node;
    NodeId id;
    friend bool operator==(const SetNode&, const SetNode&) = default;
  };
  // Replaces the motion part of node `id`; null removes it.
  struct SetMotion {
    NodeId id;
    std::shared_ptr<const motion::Motion> motion;
    friend bool operator==(const SetMotion&, const SetMotion&) = default;
  };
  // Stores under `id`, or deletes when null.
  struct SetToken {
    std::uint64_t id = 0;
    std::shared_ptr<const DesignToken> token;
    friend bool operator==(const SetToken&, const SetToken&) = default;
  };
  struct SetTextStyle {
    std::uint64_t id = 0;
    std::shared_ptr<const NamedStyle> style;
    friend bool operator==(const SetTextStyle&, const SetTextStyle&) = default;
  };
  struct SetModeVariable {
    std::uint64_t id = 0;
    std::shared_ptr<const ModeVariable> variable;
    friend bool operator==(const SetModeVariable&, const SetModeVariable&) = default;
  };
  // Replaces the ordered mode names and the current mode name.
  struct SetModes {
    persist::Vector<SharedText> modes;
    SharedText current;
    friend bool operator==(const SetModes&, const SetModes&) = default;
  };
  // Inserts a page (which must have no children) at `index`.
  struct InsertPage {
    Page page;
    std::uint64_t index = 0;
    friend bool operator==(const InsertPage&, const InsertPage&) = default;
  };
  struct RemovePage {
    PageId id;
    friend bool operator==(const RemovePage&, const RemovePage&) = default;
  };
  // Moves a page to `index`, counted after taking it out.
  struct MovePage {
    PageId id;
    std::uint64_t index = 0;
    friend bool operator==(const MovePage&, const MovePage&) = default;
  };
  // Replaces a page's name and guides.
  struct UpdatePage {
    SharedText name;
    GuideList guides = Page::no_guides();
    PageId id;
    friend bool operator==(const UpdatePage&, const UpdatePage&) = default;
  };
  // Replaces the document's name and lock flag together.
  struct SetDocumentInfo {
    SharedText name;
    bool locked = false;
    friend bool operator==(const SetDocumentInfo&, const SetDocumentInfo&) = default;
  };
  struct SetDocumentAttrs {
    AttrMap attrs;
    friend bool operator==(const SetDocumentAttrs&, const SetDocumentAttrs&) = default;
  };
  struct SetPageAttrs {
    AttrMap attrs;
    PageId id;
    friend bool operator==(const SetPageAttrs&, const SetPageAttrs&) = default;
  };
  // Stores the image under `key`, or deletes the key when null.
  struct SetImage {
    SharedText key;
    std::shared_ptr<const ImageAsset> image;
    friend bool operator==(const SetImage&, const SetImage&) = default;
  };

  using Value = std::variant<Insert, Remove, Move, SetNode, SetMotion, SetToken, SetTextStyle,
                             SetModeVariable, SetModes, InsertPage, RemovePage, MovePage,
                             UpdatePage, SetDocumentInfo, SetDocumentAttrs, SetPageAttrs, SetImage>;

  template <class V>
  requires std::is_constructible_v<Value, V&&> TxOp(V&& v)
      : value(std::forward<V>(v)) {}  // NOLINT: implicit from a variant

  // An Insert of the single record `entry` (normally childless, with a fresh
  // id and uuid) under `parent` at `index`.
  [[nodiscard]] static TxOp insert(const Parent& parent, std::uint64_t index, NodeEntry entry);

  template <class V>
  [[nodiscard]] const V* get() const {
    return std::get_if<V>(&value);
  }

  // What the operation touches. An Insert with no records names node 0,
  // which no node ever has.
  [[nodiscard]] TouchedKey touched_key() const;

  // Estimated bytes the operation holds; weighs undo steps. O(records).
  [[nodiscard]] std::uint64_t size_estimate() const;

  Value value;

  friend bool operator==(const TxOp&, const TxOp&) = default;
};

struct Tx {
  std::vector<TxOp> ops;  // applied first to last
  SharedText label;       // undo label; the inverse carries the same handle
  std::optional<SharedText> owner;

  Tx() = default;
  // No operations, no owner, the label as a new shared text.
  [[nodiscard]] static Tx make(std::string_view label);

  void push(TxOp op) { ops.push_back(std::move(op)); }
  // Builder forms, for chains: Tx::make("Move").with(a).with(b).
  [[nodiscard]] Tx with(TxOp op) &&;
  [[nodiscard]] Tx with_owner(std::optional<SharedText> owner) &&;
  // Moves the other's operations to the end; its label and owner are dropped.
  [[nodiscard]] Tx append_tx(Tx other) &&;
  // Appends an Insert of `entry` as the last child of `parent` in `doc`
  // (index 0 when the document does not know the parent).
  [[nodiscard]] Tx append_child(const Document& doc, const Parent& parent, NodeEntry entry) &&;

  // 56 plus the operations' estimates.
  [[nodiscard]] std::uint64_t size_estimate() const;
  // Every operation's touched key, sorted, without duplicates.
  [[nodiscard]] std::vector<TouchedKey> touched_keys() const;

  friend bool operator==(const Tx&, const Tx&) = default;
};

}  // namespace tx
}  // namespace model
