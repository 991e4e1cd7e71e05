#include "app/props/actions.hpp"

#include "app/session/session.hpp"
#include "commands/filters.hpp"
#include "commands/tool_lookups.hpp"

namespace app::props {
namespace {

// Commits `tx` under `id` with the selection kept; nothing when it holds no
// operation. Whether a step was recorded.
bool commit_when_any(session::Session& s, Tx tx, std::string_view id) {
  if (tx.ops.empty()) return false;
  return s.commit(std::move(tx), id).has_value();
}

template <class Body>
bool paint_step(session::Session& s, std::string_view label, std::string_view id,
                const Body& body) {
  const model::Document doc = s.committed();
  const std::vector<NodeId> targets = paint_targets(doc, edit_targets(doc, s.selection()));
  return commit_when_any(s, update_each_node(Tx::make(label), doc, targets, body), id);
}

}  // namespace

std::vector<NodeId> edit_targets(const model::Document& doc, std::span<const NodeId> selection) {
  const commands::IdSet listed(selection.begin(), selection.end());
  return commands::present_without_listed_ancestor(doc, selection, listed);
}

std::optional<CopiedProperties>& copied_properties() {
  thread_local std::optional<CopiedProperties> slot;
  return slot;
}

bool copy_properties(const session::Session& s) {
  const model::Document& doc = s.shown();
  const std::vector<NodeId> targets = edit_targets(doc, s.selection());
  const std::vector<NodeId> painted = paint_targets(doc, targets);
  const model::NodeEntry* source = nullptr;
  if (!painted.empty()) source = doc.node(painted.front());
  if (source == nullptr && !targets.empty()) source = doc.node(targets.front());
  if (source == nullptr) return false;
  const Node& n = *source->node;
  CopiedProperties copied{n.paints, n.strokes, n.opacity, n.blend_mode, std::nullopt};
  if (const auto* text = n.kind.get<model::NodeKind::Text>()) copied.text_style = text->run;
  copied_properties() = std::move(copied);
  return true;
}

bool paste_properties(session::Session& s) {
  const std::optional<CopiedProperties>& copied = copied_properties();
  if (!copied) return false;
  const model::Document doc = s.committed();
  std::vector<NodeId> targets = paint_targets(doc, edit_targets(doc, s.selection()));
  std::erase_if(targets, [&](NodeId id) { return commands::tools::is_locked_in_tree(doc, id); });
  Tx tx = update_each_node(Tx::make("Paste Properties"), doc, targets,
                           [&](Node& n) { node_paste_appearance(*copied, n); });
  return commit_when_any(s, std::move(tx), "edit.paste_properties");
}

void swap_fill_and_stroke(session::Session& s) {
  paint_step(s, "Swap Fill and Stroke", "props.swap", node_swap_fill_stroke);
}

void default_fill_and_stroke(session::Session& s) {
  paint_step(s, "Default Fill and Stroke", "props.defaults", node_default_fill_stroke);
}

bool set_opacity_percent(session::Session& s, double percent) {
  const std::vector<NodeId> selection = s.selection();
  return set_opacity_percent(s, percent, selection);
}

bool set_opacity_percent(session::Session& s, double percent, std::span<const NodeId> selection) {
  const model::Document doc = s.committed();
  const std::vector<NodeId> targets = edit_targets(doc, selection);
  Tx tx = update_each_node(Tx::make("Opacity"), doc, targets,
                           [&](Node& n) { set_opacity(n, percent); });
  commit_when_any(s, std::move(tx), "props.opacity");
  return true;
}

}  // namespace app::props
