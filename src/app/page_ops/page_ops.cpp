#include "app/page_ops/page_ops.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/session/session.hpp"
#include "app/tools/tool.hpp"
#include "base/utf8.hpp"
#include "commands/cmds/subtree.hpp"
#include "commands/frame.hpp"
#include "commands/geometry.hpp"
#include "model/history/history.hpp"

namespace app::page_ops {

namespace {

using model::NodeId;
using model::PageId;
using model::Parent;
using model::tx::Tx;
using model::tx::TxOp;

// The label colour of a new page's layer.
constexpr model::paint::Rgba kLayerColor{79.0f / 255.0f, 128.0f / 255.0f, 1.0f, 1.0f};

std::unexpected<std::string> refuse(std::string_view text) {
  return std::unexpected(std::string(text));
}

bool is_control(char32_t c) {
  return c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0);
}

// The nearest layer above `id`, not counting the node itself.
std::optional<NodeId> enclosing_layer(const model::Document& doc, NodeId id) {
  const model::NodeEntry* entry = doc.node(id);
  // Bounded by the document's depth: each step goes one parent up.
  while (entry != nullptr) {
    const std::optional<NodeId> parent = entry->parent.node_id();
    if (!parent) return std::nullopt;
    entry = doc.node(*parent);
    if (entry != nullptr && entry->node->is_layer()) return entry->id;
  }
  return std::nullopt;
}

geom::Affine world_of(const model::Document& doc, const Parent& parent) {
  const std::optional<NodeId> node = parent.node_id();
  return node ? commands::node_world_transform(doc, *node) : geom::Affine::identity();
}

}  // namespace

const model::Document& edit_document(const session::Session& s,
                                     const std::optional<model::SharedText>& owner) {
  return owner ? s.target_document(true) : s.history().document();
}

std::optional<std::string> check_page_name(std::string_view name) {
  std::size_t pos = 0;
  while (pos < name.size()) {
    if (is_control(base::decode_utf8(name, pos))) {
      return std::string("A page name cannot hold control characters.");
    }
  }
  return std::nullopt;
}

Result<PageId> new_page(session::Session& s, std::optional<std::string_view> name,
                        const std::optional<model::SharedText>& owner) {
  const model::Document& doc = edit_document(s, owner);
  if (doc.locked) return refuse(kLocked);
  std::string chosen = name ? tools::collapse_whitespace(*name) : std::string();
  if (auto bad = check_page_name(chosen)) return std::unexpected(std::move(*bad));
  chosen = chosen.empty() ? tools::next_page_name(doc) : doc.unique_page_name(chosen);
  const std::optional<std::size_t> at = doc.page_index(s.current_page());
  const std::uint64_t index = at ? *at + 1 : 0;

  model::Page page = model::Page::make(chosen);
  const PageId id = page.id;
  model::Subtree layer = model::Subtree::make(
      std::make_shared<const model::Node>(model::Node::new_layer("Layer 1", kLayerColor)));
  Tx tx = Tx::make("New Page")
              .with(TxOp::InsertPage{std::move(page), index})
              .with(TxOp::Insert{Parent::page(id), std::move(layer.entries), 0});
  if (auto done = commit_page_edit(s, std::move(tx), "page.new", id, owner); !done) {
    return std::unexpected(std::move(done.error()));
  }
  return id;
}

Result<bool> rename_page(session::Session& s, PageId page, std::string_view name,
                         const std::optional<model::SharedText>& owner) {
  const model::Document& doc = edit_document(s, owner);
  if (doc.locked) return refuse(kLocked);
  const std::string collapsed = tools::collapse_whitespace(name);
  if (collapsed.empty()) return refuse(kNeedsName);
  if (auto bad = check_page_name(collapsed)) return std::unexpected(std::move(*bad));
  const model::Page* p = doc.page(page);
  if (p == nullptr) return refuse(kNoSuchPage);
  std::string unique = doc.unique_page_name(collapsed, page);
  if (unique == p->name.view()) return false;
  Tx tx =
      Tx::make("Rename Page").with(TxOp::UpdatePage{model::SharedText(unique), p->guides, page});
  if (auto done = commit_page_edit(s, std::move(tx), "page.rename", std::nullopt, owner); !done) {
    return std::unexpected(std::move(done.error()));
  }
  return true;
}

Result<void> delete_page(session::Session& s, PageId page) {
  const model::Document& doc = edit_document(s, std::nullopt);
  if (doc.locked) return refuse(kLocked);
  const model::Page* p = doc.page(page);
  if (p == nullptr) return refuse(kNoSuchPage);
  const auto& pages = doc.pages_iter();
  if (pages.size() <= 1) return refuse(kLastPage);

  Tx tx = Tx::make("Delete Page");
  for (NodeId child : p->children) tx.push(TxOp::Remove{child});
  tx.push(TxOp::RemovePage{page});
  std::optional<PageId> show;
  if (page == s.current_page()) {
    const std::size_t at = doc.page_index(page).value_or(0);
    show = at + 1 < pages.size() ? pages[at + 1].id : pages[at - 1].id;
  }
  if (auto done = commit_page_edit(s, std::move(tx), "page.delete", show); !done) return done;
  s.forget_page(page);
  return {};
}

Result<bool> reorder_page(session::Session& s, PageId page, std::int64_t index) {
  const model::Document& doc = edit_document(s, std::nullopt);
  if (doc.locked) return refuse(kLocked);
  const std::optional<std::size_t> at = doc.page_index(page);
  if (!at) return refuse(kNoSuchPage);
  const auto last = static_cast<std::int64_t>(doc.pages_iter().size()) - 1;
  const auto clamped = static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, last));
  if (clamped == *at) return false;
  Tx tx = Tx::make("Reorder Pages").with(TxOp::MovePage{page, clamped});
  if (auto done = commit_page_edit(s, std::move(tx), "page.reorder", std::nullopt); !done) {
    return std::unexpected(std::move(done.error()));
  }
  return true;
}

Result<std::optional<std::string>> move_selection_to_page(session::Session& s, PageId target) {
  const model::Document& doc = edit_document(s, std::nullopt);
  if (doc.locked) return refuse(kLocked);
  // Present ids, none below another selected one, in selection order.
  std::vector<NodeId> present;
  for (NodeId id : s.selection()) {
    if (doc.node(id) != nullptr) present.push_back(id);
  }
  const std::vector<NodeId> objects = tools::outermost(doc, present);
  const model::Page* page = doc.page(target);
  if (page == nullptr) return refuse(kNoSuchPage);
  if (objects.empty() || target == s.current_page()) return std::optional<std::string>();

  Tx tx = Tx::make("Move to Page");
  add_page_moves(tx, doc, objects, target, [&](NodeId id) {
    std::optional<std::string_view> layer_name;
    if (const std::optional<NodeId> layer = enclosing_layer(doc, id)) {
      layer_name = doc.node(*layer)->node->name.view();
    }
    // Without a layer of the same name the topmost usable one takes it.
    return tools::layer_named(doc, target, layer_name);
  });
  if (tx.ops.empty()) return std::optional<std::string>();
  if (auto done = commit_page_edit(s, std::move(tx), "object.move_to_page", std::nullopt); !done) {
    return std::unexpected(std::move(done.error()));
  }
  s.select_nodes({});
  return std::optional<std::string>(page_name(s, target));
}

void add_page_moves(Tx& tx, const model::Document& doc, std::span<const NodeId> objects,
                    PageId target, const std::function<Parent(NodeId)>& destination) {
  // The next free index of each destination: objects land on top, in order.
  std::map<std::pair<Parent::Kind, std::uint64_t>, std::uint64_t> next_index;
  for (NodeId id : objects) {
    const model::NodeEntry* entry = doc.node(id);
    if (entry == nullptr || doc.page_of(id) == target) continue;
    const Parent into = destination(id);
    const std::uint64_t raw = into.is_page() ? into.page_id()->value : into.node_id()->value;
    auto [slot, fresh] = next_index.try_emplace({into.kind(), raw}, 0);
    if (fresh) {
      const model::ChildList* children = doc.children(into);
      slot->second = children ? children->size() : 0;
    }
    tx.push(TxOp::Move{into, id, slot->second++});

    const geom::Affine old_parent = world_of(doc, entry->parent);
    const geom::Affine new_parent = world_of(doc, into);
    if (old_parent == new_parent) continue;
    // A destination scaled to nothing cannot take the place over: the
    // object keeps its own transform rather than a non-finite one.
    const std::optional<geom::Affine> inverse = new_parent.inverse();
    if (!inverse) continue;
    const geom::Affine placed = *inverse * old_parent * entry->node->transform;
    if (!placed.is_finite()) continue;
    model::Node node = *entry->node;
    node.transform = placed;
    tx.push(TxOp::SetNode{std::make_shared<const model::Node>(std::move(node)), id});
  }
}

Result<PageId> duplicate_page(session::Session& s, PageId page,
                              const std::optional<model::SharedText>& owner) {
  const model::Document& doc = edit_document(s, owner);
  if (doc.locked) return refuse(kLocked);
  const model::Page* source = doc.page(page);
  if (source == nullptr) return refuse(kNoSuchPage);
  model::Page copy =
      model::Page::make(doc.unique_page_name(fmt::format("{} copy", source->name.view())));
  copy.guides = source->guides;
  copy.attrs = source->attrs;
  const PageId id = copy.id;
  const std::uint64_t index = *doc.page_index(page) + 1;
  Tx tx = Tx::make("Duplicate Page").with(TxOp::InsertPage{std::move(copy), index});
  const commands::CommandContext ctx(s.command_env(), doc);
  std::uint64_t at = 0;
  for (NodeId child : source->children) {
    tx.push(TxOp::Insert{Parent::page(id),
                         commands::cmds::copy_subtree(ctx, child, commands::cmds::KeepName{}),
                         at++});
  }
  if (auto done = commit_page_edit(s, std::move(tx), "page.duplicate", id, owner); !done) {
    return std::unexpected(std::move(done.error()));
  }
  return id;
}

void step_page(session::Session& s, bool forward) {
  const model::Document& doc = s.shown();
  const std::optional<std::size_t> at = doc.page_index(s.current_page());
  if (!at) return;
  const std::size_t count = doc.pages_iter().size();
  const std::size_t next = forward ? (*at + 1) % count : (*at + count - 1) % count;
  if (next != *at) s.go_to_page(doc.pages_iter()[next].id);
}

Result<void> commit_page_edit(session::Session& s, Tx tx, std::string_view op,
                              std::optional<PageId> show,
                              const std::optional<model::SharedText>& owner) {
  // A gesture still open is kept as its own step, before the page step.
  if (s.history().preview_open()) (void)s.commit_preview(std::nullopt);
  tx = std::move(tx).with_owner(owner);
  if (auto done = s.commit(std::move(tx), op, std::nullopt, show); !done) {
    if (std::holds_alternative<model::HistoryError::Locked>(done.error().value)) {
      return refuse(kLocked);
    }
    return std::unexpected(model::message(done.error()));
  }
  if (show) s.go_to_page(*show);
  return {};
}

std::string page_name(const session::Session& s, PageId page) {
  const model::Page* p = s.shown().page(page);
  return p ? std::string(p->name.view()) : std::string();
}

}  // namespace app::page_ops
