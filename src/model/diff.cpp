#include "model/diff.hpp"

#include "model/design_token.hpp"
#include "model/document.hpp"
#include "model/image.hpp"
#include "model/mode_variable.hpp"
#include "model/named_style.hpp"
#include "model/node.hpp"

namespace model {

namespace {

DiffKind kind_of(persist::ChangeKind kind) {
  switch (kind) {
    case persist::ChangeKind::Added:
      return DiffKind::Added;
    case persist::ChangeKind::Removed:
      return DiffKind::Removed;
    case persist::ChangeKind::Changed:
      break;
  }
  return DiffKind::Changed;
}

// Two shared records: the same record, or both present and equal by content.
template <class T>
bool same_or_equal(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return *a == *b;
}

// Token, style and variable maps: ids added, removed, or holding records that
// are neither the same nor equal, in ascending id.
template <class Map>
void diff_id_map(const Map& older, const Map& newer, std::vector<KeyChange>& out) {
  Map::diff(older, newer, [&](const auto& change) {
    if (change.kind == persist::ChangeKind::Changed &&
        same_or_equal(*change.old_value, *change.new_value)) {
      return;
    }
    out.push_back(KeyChange{change.key, kind_of(change.kind)});
  });
}

void diff_nodes(const Document& older, const Document& newer, std::vector<NodeChange>& out) {
  using Nodes = decltype(older.nodes);
  Nodes::diff(older.nodes, newer.nodes, [&](const auto& change) {
    if (change.kind != persist::ChangeKind::Changed) {
      out.push_back(NodeChange{change.key, kind_of(change.kind), true, true});
      return;
    }
    const NodeEntry& a = **change.old_value;
    const NodeEntry& b = **change.new_value;
    const bool content = a.node != b.node && !same_or_equal(a.node, b.node);
    const bool children = a.parent != b.parent || a.children != b.children;
    // Entries that differ only in their uuid are not a change.
    if (!content && !children) return;
    out.push_back(NodeChange{change.key, DiffKind::Changed, content, children});
  });
}

bool modes_differ(const Document& older, const Document& newer) {
  return older.mode != newer.mode || older.modes != newer.modes;
}

bool images_differ(const Document& older, const Document& newer) {
  bool differ = false;
  using Images = decltype(older.images);
  Images::diff(older.images, newer.images, [&](const auto& change) {
    if (differ) return;
    if (change.kind != persist::ChangeKind::Changed ||
        !same_or_equal(*change.old_value, *change.new_value)) {
      differ = true;
    }
  });
  return differ;
}

bool document_differs(const Document& older, const Document& newer) {
  return older.name != newer.name || older.locked != newer.locked ||
         !AttrMap::eq(older.attrs, newer.attrs) || images_differ(older, newer);
}

void diff_pages(const Document& older, const Document& newer, std::vector<KeyChange>& out) {
  if (decltype(older.pages)::same(older.pages, newer.pages)) return;
  for (const Page& page : older.pages) {
    const Page* now = newer.page(page.id);
    if (!now) {
      out.push_back(KeyChange{page.id.value, DiffKind::Removed});
    } else if (!(page == *now)) {
      out.push_back(KeyChange{page.id.value, DiffKind::Changed});
    }
  }
  for (const Page& page : newer.pages) {
    if (!older.page(page.id)) out.push_back(KeyChange{page.id.value, DiffKind::Added});
  }
}

}  // namespace

bool DocDiff::empty() const {
  return nodes.empty() && pages.empty() && tokens.empty() && text_styles.empty() &&
         mode_variables.empty() && !modes_changed && !document_changed;
}

DocDiff Document::diff(const Document& older, const Document& newer) {
  DocDiff out;
  diff_nodes(older, newer, out.nodes);
  diff_id_map(older.tokens, newer.tokens, out.tokens);
  diff_id_map(older.text_styles, newer.text_styles, out.text_styles);
  diff_id_map(older.mode_variables, newer.mode_variables, out.mode_variables);
  out.modes_changed = modes_differ(older, newer);
  out.document_changed = document_differs(older, newer);
  diff_pages(older, newer, out.pages);
  return out;
}

}  // namespace model
