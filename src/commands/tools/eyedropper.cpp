#include "commands/tools/eyedropper.hpp"

#include <memory>

#include "commands/select_ops.hpp"
#include "commands/tool_lookups.hpp"
#include "commands/tools/tool_host.hpp"
#include "model/rich_text.hpp"

namespace commands::tools {

using model::NodeId;
using model::tx::Tx;
using model::tx::TxOp;

PaintStyle paint_style(const model::Node& node) {
  return {node.paints, node.strokes, node.opacity, node.blend_mode};
}

void copy_text_format(model::rich::TextRun& target, const model::rich::TextRun& source) {
  const auto& runs = *source.rich->runs;
  const model::rich::CharFormat style =
      runs.empty() ? source.base_char_format() : runs.front().format;
  // The whole text takes one format through the base, so no per-character
  // record is written however long the text is.
  model::rich::RichText rich = source.rich->clone();
  const model::rich::CharFormat defaults;
  rich.base = style;
  rich.base.family = defaults.family;
  rich.base.style = defaults.style;
  rich.base.size = defaults.size;
  rich.base.tracking = defaults.tracking;
  rich.runs = std::make_shared<const std::vector<model::rich::Run>>();
  rich.para_formats = std::make_shared<const model::rich::ParaFormatMap>();
  rich.kerns = std::make_shared<const model::rich::KernMap>();
  rich.on_path = target.rich->on_path;
  rich.thread_next = target.rich->thread_next;
  rich.keep = target.rich->keep;
  target.rich = model::rich::share(std::move(rich));
  target.family = style.family;
  target.style = style.style;
  target.size = style.size;
  target.tracking = style.tracking;
  target.align = source.align;
}

void apply_paint_style(model::Node& target, const PaintStyle& style, const model::Node& source) {
  target.paints = style.paints;
  target.strokes = style.strokes;
  target.opacity = style.opacity;
  target.blend_mode = style.blend;
  const auto* from = source.kind.get<model::NodeKind::Text>();
  const auto* to = target.kind.get<model::NodeKind::Text>();
  if (from == nullptr || to == nullptr) return;
  model::NodeKind::Text text = *to;
  copy_text_format(text.run, from->run);
  target.kind = model::NodeKind(std::move(text));
}

namespace {

// The target's content with the style of `source` applied.
TxOp restyled(const model::NodeEntry& target, const PaintStyle& style, const model::Node& source) {
  model::Node node = *target.node;
  apply_paint_style(node, style, source);
  return TxOp::SetNode{std::make_shared<const model::Node>(std::move(node)), target.id};
}

}  // namespace

std::optional<std::pair<Tx, std::vector<NodeId>>> eyedropper(
    const model::Document& doc, model::PageId page, std::span<const NodeId> selected, bool alt,
    geom::Point p, double zoom, std::optional<model::SharedText> owner) {
  const std::vector<NodeId> under = select_ops::objects_at_point(doc, page, p.x, p.y, zoom);
  if (under.empty()) return std::nullopt;
  const NodeId clicked = under.front();
  const model::NodeEntry* c = doc.node(clicked);
  const std::vector<NodeId> targets = selection_shapes(doc, selected);
  Tx tx = Tx::make("Eyedropper").with_owner(std::move(owner));
  if (alt) {
    if (targets.empty() || targets.front() == clicked) return std::nullopt;
    const model::Node& source = *doc.node(targets.front())->node;
    tx.push(restyled(*c, paint_style(source), source));
  } else {
    if (targets.empty() || (targets.size() == 1 && targets.front() == clicked)) {
      return std::nullopt;
    }
    const PaintStyle style = paint_style(*c->node);
    for (NodeId id : targets) {
      if (id != clicked) tx.push(restyled(*doc.node(id), style, *c->node));
    }
  }
  return std::pair{std::move(tx), std::vector<NodeId>(selected.begin(), selected.end())};
}

bool EyedropperTool::press(ToolHost& host, const Pointer& p) {
  const model::Document doc = host.document();
  const model::PageId page = host.current_page();
  const std::vector<NodeId> selected = host.selection();
  auto edit = eyedropper(doc, page, selected, p.mods.alt, p.at, p.zoom, host.edit_owner());
  if (edit) {
    host.apply(std::move(edit->first), "Eyedropper");
    host.select(std::move(edit->second));
  }
  return true;
}

CursorKind EyedropperTool::hover(ToolHost&, const Pointer&) {
  return CursorKind::Eyedropper;
}

}  // namespace commands::tools
