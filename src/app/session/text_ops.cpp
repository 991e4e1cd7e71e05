// The session's text operations: new text and the end of its edit, outlines
// and point/area conversions, the Type menu's steps and kerning at the caret.

#include <cmath>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/props/path_nodes.hpp"
#include "app/session/session.hpp"
#include "app/session/text_ops.hpp"
#include "app/text_convert/text_convert.hpp"
#include "app/text_steps/text_steps.hpp"
#include "base/utf8.hpp"
#include "commands/cmds/boards.hpp"
#include "commands/cmds/text.hpp"
#include "commands/geometry.hpp"
#include "commands/select_ops.hpp"
#include "commands/tool_lookups.hpp"
#include "model/node.hpp"
#include "model/rich_text.hpp"
#include "text/layout.hpp"

namespace app::session {

using model::HistoryError;
using model::NodeId;
using model::NodeKind;
using model::rich::TextRun;
using model::tx::Tx;
using model::tx::TxOp;
namespace text_cmds = commands::cmds::text;

namespace {

constexpr std::string_view kNewTextOp = "text.new";

const TextRun* text_run(const model::Document& doc, NodeId id) {
  const model::NodeEntry* entry = doc.node(id);
  const auto* text = entry ? entry->node->kind.get<NodeKind::Text>() : nullptr;
  return text ? &text->run : nullptr;
}

// The node exists, is text, and neither it nor an ancestor is locked.
bool usable_text(const model::Document& doc, NodeId id) {
  return text_run(doc, id) != nullptr && !commands::tools::is_locked_in_tree(doc, id);
}

std::uint8_t text_mode(const TextRun& run) {
  if (run.rich->on_path) return 2;
  return run.area ? 1 : 0;
}

TxOp set_node(model::Node node, NodeId id) {
  return TxOp::SetNode{std::make_shared<const model::Node>(std::move(node)), id};
}

model::NodeKind path_kind(const std::vector<geom::PathEl>* piece, const geom::Affine& m) {
  if (piece == nullptr) return model::NodeKind::Path{};
  const auto nodes = geom::path::VectorPath::from_bezpath(*piece, geom::FillRule::NonZero);
  return props::path_with_mapped_nodes(nodes, [&m](geom::Point p) { return m * p; });
}

}  // namespace

// ---------------------------------------------------------------- new text

std::expected<NodeId, std::string> Session::new_text(std::string_view text, double x, double y) {
  if (editing_text_) end_text_edit(*editing_text_);
  const model::Document& doc = shown();
  if (doc.locked) return std::unexpected(std::string("The document is locked"));
  if (!std::isfinite(x) || !std::isfinite(y)) {
    return std::unexpected(std::string("the result is not a finite number"));
  }
  model::paint::Paint fill = text_fill_;
  if (!fill.visible) fill = model::paint::Paint::solid({0.0f, 0.0f, 0.0f, 1.0f});
  const model::Parent parent = commands::cmds::boards::parent_at_point(
      doc, current_page_, commands::select_ops::paste_target(doc, current_page_), x, y);

  const std::string clean = base::to_valid_utf8(text);
  model::Node node = model::Node::make("", NodeKind(NodeKind::Text{TextRun::make(clean)}));
  node.paints = std::make_shared<const std::vector<model::paint::Paint>>(1, std::move(fill));
  // The origin sits on the click point, whatever the parent's transform.
  geom::Affine place = geom::Affine::translate(x, y);
  if (const auto host = parent.node_id()) {
    if (const auto inverse = commands::node_world_transform(doc, *host).inverse()) {
      place = *inverse * place;
    }
  }
  node.transform = place;
  model::NodeEntry entry =
      model::Subtree::make(std::make_shared<const model::Node>(std::move(node))).entries.front();
  const NodeId id = entry.id;
  Tx tx = Tx::make("Type").append_child(doc, parent, std::move(entry));
  auto meta = model::history::EditMeta::make(kNewTextOp).with_selection(selection_, {id});
  meta.page_before = current_page_;
  if (auto applied = apply_edit(std::move(tx), std::move(meta), false); !applied) {
    return std::unexpected(model::message(applied.error()));
  }
  select_nodes({id});
  editing_text_ = id;
  prune_key_selection();
  return id;
}

void Session::end_text_edit(NodeId node) {
  if (editing_text_ == node) editing_text_.reset();
  const TextRun* run = text_run(committed(), node);
  if (run == nullptr || !run->text.empty()) return;
  const model::history::HistoryStep* last = history_.last_step();
  const bool just_made = last != nullptr && last->meta.op && last->meta.op->view() == kNewTextOp &&
                         last->meta.selection_after &&
                         *last->meta.selection_after == std::vector<NodeId>{node};
  if (just_made && !history_.preview_open()) {
    if (auto outcome = history_.undo_and_discard()) apply_history_step(*outcome);
    return;
  }
  Tx tx = Tx::make("Delete").with(TxOp::Remove{node});
  auto meta = model::history::EditMeta::make("text.delete").with_selection(selection_, {});
  meta.page_before = current_page_;
  if (!apply_edit(std::move(tx), std::move(meta), false)) return;
  select_nodes({});
  prune_key_selection();
}

// ---------------------------------------------------------------- outlines and conversions

std::expected<OutlinesPlan, TextAnswer> plan_outlines(const Session& session) {
  const model::Document& doc = session.shown();
  OutlinesPlan plan;
  std::unordered_set<NodeId> seen;
  for (const NodeId root : session.selection()) {
    for (const NodeId id : doc.subtree_ids(root)) {
      if (usable_text(doc, id) && seen.insert(id).second) {
        plan.texts.push_back({id, doc.node(id)->node});
      }
    }
  }
  if (plan.texts.empty()) return std::unexpected(TextAnswer{true, "No type is selected"});
  return plan;
}

OutlinePieces outline_texts(const OutlinesPlan& plan) {
  OutlinePieces out;
  out.reserve(plan.texts.size());
  for (const OutlinesPlan::Text& t : plan.texts) {
    const auto* text = t.source->kind.get<NodeKind::Text>();
    out.push_back(text_convert::layout_text(text->run)->outlines_by_color());
  }
  return out;
}

TextAnswer apply_outlines(Session& session, const OutlinesPlan& plan, const OutlinePieces& pieces) {
  const model::Document doc = session.shown();
  for (const OutlinesPlan::Text& t : plan.texts) {
    const model::NodeEntry* entry = doc.node(t.id);
    const bool same = entry && (entry->node == t.source || *entry->node == *t.source);
    if (!same || !usable_text(doc, t.id)) {
      return {true, "Create Outlines was not applied: a text changed while its outlines were made"};
    }
  }
  Tx tx = Tx::make("Create Outlines");
  for (std::size_t k = 0; k < plan.texts.size() && k < pieces.size(); ++k) {
    const NodeId id = plan.texts[k].id;
    const model::Node& source = *plan.texts[k].source;
    const std::vector<text::layout::ColoredPath>& parts = pieces[k];
    const geom::Affine m = source.transform;
    model::Node outer = source;
    outer.transform = geom::Affine::identity();
    if (parts.size() <= 1) {
      outer.kind = path_kind(parts.empty() ? nullptr : &parts.front().second, m);
      tx.push(set_node(std::move(outer), id));
      continue;
    }
    outer.kind = NodeKind::Group{};
    outer.paints = model::Node::empty_paints();
    outer.strokes = model::Node::empty_strokes();
    tx.push(set_node(std::move(outer), id));
    for (std::size_t i = 0; i < parts.size(); ++i) {
      model::Node part = model::Node::make(source.name.view(), path_kind(&parts[i].second, m));
      part.paints = source.paints;
      part.strokes = source.strokes;
      part.tokens = source.tokens;
      part.attrs = source.attrs;
      if (const auto& colour = parts[i].first) {
        part.paints = std::make_shared<const std::vector<model::paint::Paint>>(
            1, model::paint::Paint::solid(*colour));
      }
      model::NodeEntry child =
          model::Subtree::make(std::make_shared<const model::Node>(std::move(part)))
              .entries.front();
      tx.push(TxOp::insert(model::Parent::node(id), i, std::move(child)));
    }
  }
  const std::vector<NodeId> selection = session.selection();
  if (auto done = session.commit(std::move(tx), "text.create_outlines", selection); !done) {
    return {true, model::message(done.error())};
  }
  return {false, "Create Outlines"};
}

TextAnswer Session::create_outlines() {
  std::expected<OutlinesPlan, TextAnswer> plan = plan_outlines(*this);
  if (!plan) return std::move(plan.error());
  return apply_outlines(*this, *plan, outline_texts(*plan));
}

TextAnswer Session::convert_text_type(bool to_area) {
  const model::Document doc = shown();
  const std::string_view label = to_area ? "Convert to Area Type" : "Convert to Point Type";
  Tx tx = Tx::make(label);
  for (const NodeId id : selection_) {
    if (!usable_text(doc, id)) continue;
    const TextRun& run = *text_run(doc, id);
    if (run.area.has_value() == to_area) continue;
    text_convert::Converted converted =
        to_area ? text_convert::to_area(run) : text_convert::to_point(run);
    model::Node node = *doc.node(id)->node;
    node.kind = NodeKind::Text{std::move(converted.run)};
    geom::Affine& t = node.transform;
    const auto [dx, dy] = converted.shift;
    t.e += t.a * dx + t.c * dy;
    t.f += t.b * dx + t.d * dy;
    tx.push(set_node(std::move(node), id));
  }
  if (tx.ops.empty()) {
    return {true, to_area ? "The selected type is area type already"
                          : "The selected type is point type already"};
  }
  if (auto done = commit(std::move(tx), to_area ? "text.convert_area" : "text.convert_point");
      !done) {
    return {true, model::message(done.error())};
  }
  return {false, std::string(label)};
}

// ---------------------------------------------------------------- steps and kerning

std::expected<void, std::string> Session::step_type(std::string_view command_id) {
  const text_steps::TypeStep step = text_steps::parse_step(command_id);
  const model::Document doc = shown();
  const auto all_text = [&] {
    for (const NodeId id : selection_) {
      if (text_run(doc, id) == nullptr) return false;
    }
    return true;
  };
  if (step.kind == text_steps::kNotAStep || selection_.empty() || !all_text()) {
    return std::unexpected(std::string("Select type first"));
  }
  auto tx = text_cmds::apply_text_format(doc, text_cmds::new_text_target(selection_),
                                         text_steps::step_label(step.kind),
                                         text_steps::step_change(step));
  if (!tx) return std::unexpected(std::string("The selected type is locked"));
  if (auto done = apply_labelled_edit(std::move(*tx), command_id); !done) {
    return std::unexpected(model::message(done.error()));
  }
  return {};
}

bool Session::kern_at_caret(NodeId node, std::string_view command_id, std::uint64_t caret,
                            std::uint64_t anchor) {
  const text_steps::TypeStep step = text_steps::parse_step(command_id);
  if (step.kind != text_steps::kTracking) return false;
  const model::Document doc = shown();
  const TextRun* run = text_run(doc, node);
  if (run == nullptr) return false;
  const std::string_view s = run->text.view();
  // A caret inside a character kerns before it; a range is widened to whole
  // characters by the text target.
  const std::uint64_t at = text_cmds::snap_to_character(s, caret);
  const bool pair =
      caret == anchor && at > 0 && at < s.size() && s[at - 1] != '\n' && s[at] != '\n';
  if (pair) {
    const auto& kerns = *run->rich->kerns;
    const auto current = kerns.find(at);
    const double value = (current == kerns.end() ? 0.0 : current->second) + step.amount;
    auto tx = text_cmds::set_kerning(doc, node, at, value);
    return tx && apply_labelled_edit(std::move(*tx), "text.kern").has_value();
  }
  const text_cmds::TextTarget target =
      text_cmds::with_text_range(text_cmds::new_text_target({node}), node, anchor, caret);
  auto tx = text_cmds::step_text_property(doc, target, text_cmds::TextStep::Tracking, step.amount);
  return tx && apply_labelled_edit(std::move(*tx), command_id).has_value();
}

bool Session::adjust_text(NodeId node, std::string_view command_id, std::uint64_t start,
                          std::uint64_t end) {
  const text_steps::TypeStep step = text_steps::parse_step(command_id);
  if (step.kind == text_steps::kNotAStep) return false;
  if (step.kind == text_steps::kTracking) return kern_at_caret(node, command_id, end, start);
  const model::Document doc = shown();
  if (text_run(doc, node) == nullptr) return false;
  const text_cmds::TextTarget target =
      text_cmds::with_text_range(text_cmds::new_text_target({node}), node, start, end);
  auto tx = text_cmds::apply_text_format(doc, target, text_steps::step_label(step.kind),
                                         text_steps::step_change(step));
  return tx && apply_labelled_edit(std::move(*tx), command_id).has_value();
}

TextModes Session::selected_text_modes() const {
  const model::Document& doc = shown();
  TextModes out;
  for (const NodeId id : selection_) {
    if (!usable_text(doc, id)) continue;
    const std::uint8_t mode = text_mode(*text_run(doc, id));
    out.any_point = out.any_point || mode == 0;
    out.modes |= mode;
  }
  return out;
}

}  // namespace app::session
