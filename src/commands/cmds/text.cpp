#include "commands/cmds/text.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "commands/frame.hpp"
#include "commands/tool_lookups.hpp"
#include "model/node.hpp"
#include "model/rich_text.hpp"
#include "model/text/format_edit.hpp"
#include "text/nav.hpp"
#include "text/unicode.hpp"

namespace commands {

std::optional<model::rich::TextRun> text_node(const model::Document& doc, model::NodeId id) {
  const model::NodeEntry* entry = doc.node(id);
  const auto* text = entry ? entry->node->kind.get<model::NodeKind::Text>() : nullptr;
  if (text == nullptr) return std::nullopt;
  return text->run;
}

void push_text_content(model::tx::Tx& tx, const model::Document& doc, model::NodeId id,
                       model::rich::TextRun run) {
  model::Node node = *doc.node(id)->node;
  node.kind = model::NodeKind::Text{std::move(run)};
  tx.push(model::tx::TxOp::SetNode{std::make_shared<const model::Node>(std::move(node)), id});
}

}  // namespace commands

namespace commands::cmds::text {
namespace {

using model::NodeId;
using model::NodeKind;
using model::rich::TextRun;
using model::tx::Tx;
using model::tx::TxOp;

const NodeKind::Text* text_of(const model::Document& doc, NodeId id) {
  const model::NodeEntry* entry = doc.node(id);
  return entry ? entry->node->kind.get<NodeKind::Text>() : nullptr;
}

// Every break after a line feed is a character boundary, so the walk starts
// at the paragraph holding the position.
std::size_t grapheme_start(std::string_view s, std::size_t p) {
  const std::size_t feed = p == 0 ? std::string_view::npos : s.rfind('\n', p - 1);
  std::size_t b = feed == std::string_view::npos ? 0 : feed + 1;
  while (b < p) {
    const std::size_t next = ::text::nav::next_grapheme(s, b);
    if (next <= b || next > p) break;
    b = next;
  }
  return b;
}

std::size_t grapheme_end(std::string_view s, std::size_t p) {
  const std::size_t b = grapheme_start(s, p);
  return b == p ? p : std::max(::text::nav::next_grapheme(s, b), p);
}

HandlerResult fail(std::string text) {
  return std::unexpected(CommandError::message(std::move(text)));
}

HandlerResult edit(Tx tx, const CommandContext& ctx) {
  return CommandOutcome{CommandOutcome::Edit{std::move(tx).with_owner(ctx.owner), std::nullopt}};
}

FormatChange align(model::rich::TextAlign a) {
  return [a](TextRun& run) { run.align = a; };
}

FormatChange face(FaceFlag flag) {
  return [flag](TextRun& run) { run.style = model::SharedText(toggle_face(run.style.view(), flag)); };
}

}  // namespace

TextTarget new_text_target(std::vector<NodeId> nodes) {
  return TextTarget{std::nullopt, std::nullopt, std::move(nodes)};
}

TextTarget with_text_range(TextTarget target, NodeId node, std::uint64_t first,
                           std::uint64_t second) {
  target.range = TextRange{node, first, second};
  if (std::ranges::find(target.nodes, node) == target.nodes.end()) target.nodes = {node};
  return target;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> text_range_in(const TextTarget& target,
                                                                     const model::Document& doc,
                                                                     NodeId node) {
  if (!target.range || target.range->node != node) return std::nullopt;
  const auto* text = text_of(doc, node);
  if (text == nullptr) return std::nullopt;
  const std::string_view s = text->run.text.view();
  const std::uint64_t length = s.size();
  const std::uint64_t low = std::min({target.range->first, target.range->second, length});
  const std::uint64_t high = std::min(std::max(target.range->first, target.range->second), length);
  if (low == high) return std::nullopt;
  return std::pair{std::uint64_t(grapheme_start(s, low)), std::uint64_t(grapheme_end(s, high))};
}

std::uint64_t snap_to_character(std::string_view text, std::uint64_t offset) {
  return grapheme_start(text, std::min<std::uint64_t>(offset, text.size()));
}

std::vector<NodeId> text_nodes_in(const model::Document& doc, std::span<const NodeId> ids) {
  std::vector<NodeId> out;
  std::unordered_set<NodeId> seen;
  for (const NodeId root : ids) {
    for (const NodeId id : doc.subtree_ids(root)) {
      if (text_of(doc, id) != nullptr && seen.insert(id).second) out.push_back(id);
    }
  }
  return out;
}

std::optional<Tx> edit_text_contents(const model::Document& doc, const TextTarget& target,
                                     std::string_view label, const ContentChange& change) {
  Tx tx = Tx::make(label).with_owner(target.owner);
  for (const NodeId id : text_nodes_in(doc, target.nodes)) {
    if (tools::is_locked_in_tree(doc, id)) continue;
    const TextRun& current = text_of(doc, id)->run;
    TextRun run = current;
    change(run, text_range_in(target, doc, id));
    if (run == current) continue;
    push_text_content(tx, doc, id, std::move(run));
  }
  if (tx.ops.empty()) return std::nullopt;
  return tx;
}

std::optional<Tx> apply_text_format(const model::Document& doc, const TextTarget& target,
                                    std::string_view label, const FormatChange& change) {
  return edit_text_contents(doc, target, label, [&](TextRun& run, auto range) {
    std::optional<model::text_ops::ByteRange> bytes;
    if (range) bytes = model::text_ops::ByteRange{range->first, range->second};
    model::text_ops::apply_format(run, change, bytes);
  });
}

HandlerResult format_command(const CommandContext& ctx, std::string_view label,
                             const FormatChange& change) {
  auto tx = apply_text_format(ctx.document, new_text_target(ctx.selection), label, change);
  if (!tx) return fail("select type first");
  return edit(std::move(*tx), ctx);
}

std::string toggle_face(std::string_view face_name, FaceFlag flag) {
  const std::string lower = ::text::unicode::to_lower(face_name);
  bool bold = lower.find("bold") != std::string::npos;
  bool italic = lower.find("italic") != std::string::npos ||
                lower.find("oblique") != std::string::npos;
  (flag == FaceFlag::Bold ? bold : italic) = !(flag == FaceFlag::Bold ? bold : italic);
  if (bold && italic) return "Bold Italic";
  if (bold) return "Bold";
  if (italic) return "Italic";
  return "Regular";
}

FormatChange step_change(TextStep step, double delta) {
  switch (step) {
    case TextStep::Tracking:
      return [delta](TextRun& run) { run.tracking = std::round((run.tracking + delta) * 1000) / 1000; };
    case TextStep::Leading:
      return [delta](TextRun& run) {
        const auto& set = run.rich->para.leading;
        const double base = set ? *set : run.size * 1.2;
        run.rich_mut().para.leading = std::max(base + delta, 0.0);
      };
    case TextStep::BaselineShift:
      return [delta](TextRun& run) { run.rich_mut().base.baseline_shift += delta; };
    case TextStep::FontSize:
      return [delta](TextRun& run) { run.size = std::max(run.size + delta, 0.1); };
  }
  return [](TextRun&) {};
}

std::optional<Tx> step_text_property(const model::Document& doc, const TextTarget& target,
                                     TextStep step, double delta) {
  static constexpr std::string_view kLabels[] = {"Tracking", "Leading", "Baseline Shift",
                                                 "Font Size"};
  return apply_text_format(doc, target, kLabels[static_cast<int>(step)], step_change(step, delta));
}

std::optional<Tx> set_kerning(const model::Document& doc, NodeId node, std::uint64_t position,
                              double value) {
  const auto* text = text_of(doc, node);
  if (text == nullptr || tools::is_locked_in_tree(doc, node)) return std::nullopt;
  const std::string_view s = text->run.text.view();
  // Kerning sits between two characters: never at the start, past the end
  // or inside a character.
  if (position == 0 || position > s.size()) return std::nullopt;
  if (position < s.size() && (static_cast<unsigned char>(s[position]) & 0xC0) == 0x80) {
    return std::nullopt;
  }
  TextRun run = text->run;
  auto kerns = std::make_shared<model::rich::KernMap>(*run.rich->kerns);
  (*kerns)[position] = value;
  run.rich_mut().kerns = std::move(kerns);
  model::text_ops::clamp_limits(run);
  if (run == text->run) return std::nullopt;
  Tx tx = Tx::make("Kerning");
  push_text_content(tx, doc, node, std::move(run));
  return tx;
}

std::vector<NodeId> thread_chain(const model::Document& doc, NodeId node) {
  // Who links to whom, from one pass over the nodes: the first text in id
  // order that names a node is its predecessor.
  std::unordered_map<NodeId, NodeId> previous;
  for (const auto& [id, entry] : doc.nodes_iter()) {
    const auto* text = entry->node->kind.get<NodeKind::Text>();
    if (text == nullptr || !text->run.rich->thread_next) continue;
    if (const auto next = doc.node_by_uuid(*text->run.rich->thread_next)) previous.try_emplace(*next, id);
  }
  std::unordered_set<NodeId> met{node};
  NodeId head = node;
  for (auto it = previous.find(head); it != previous.end(); it = previous.find(head)) {
    if (!met.insert(it->second).second) break;
    head = it->second;
  }
  std::vector<NodeId> chain{head};
  std::unordered_set<NodeId> in_chain{head};
  for (;;) {
    const auto* text = text_of(doc, chain.back());
    if (text == nullptr || !text->run.rich->thread_next) break;
    const auto next = doc.node_by_uuid(*text->run.rich->thread_next);
    if (!next || text_of(doc, *next) == nullptr || !in_chain.insert(*next).second) break;
    chain.push_back(*next);
  }
  return chain;
}

std::optional<Tx> unthread(const model::Document& doc, NodeId node) {
  const auto* text = text_of(doc, node);
  if (text == nullptr || !text->run.rich->thread_next) return std::nullopt;
  Tx tx = Tx::make("Remove Threading");
  for (const NodeId id : thread_chain(doc, node)) {
    const auto* link = text_of(doc, id);
    if (link == nullptr || !link->run.rich->thread_next) continue;
    TextRun run = link->run;
    run.rich_mut().thread_next.reset();
    if (run.rich->is_default()) run.rich = model::rich::RichText::shared_default();
    push_text_content(tx, doc, id, std::move(run));
  }
  return tx;
}

std::vector<model::SharedText> font_families_in(const model::Document& doc,
                                                std::optional<std::span<const NodeId>> ids) {
  std::vector<model::SharedText> out;
  std::unordered_set<std::string_view> seen;
  const auto take = [&](const NodeKind::Text* text) {
    if (text == nullptr) return;
    for (const model::SharedText& family : text->run.families()) {
      if (seen.insert(family.view()).second) out.push_back(family);
    }
  };
  if (ids) {
    for (const NodeId id : *ids) take(text_of(doc, id));
  } else {
    for (const auto& [id, entry] : doc.nodes_iter()) take(entry->node->kind.get<NodeKind::Text>());
  }
  return out;
}

std::vector<model::SharedText> document_font_families(
    const model::Document& doc, const std::function<bool(std::string_view)>& keep) {
  std::vector<model::SharedText> out = font_families_in(doc, std::nullopt);
  std::erase_if(out, [&](const model::SharedText& family) { return !keep(family.view()); });
  return out;
}

HandlerResult bold(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return format_command(ctx, "Bold", face(FaceFlag::Bold));
}
HandlerResult italic(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return format_command(ctx, "Italic", face(FaceFlag::Italic));
}
HandlerResult align_left(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return format_command(ctx, "Align Left", align(model::rich::TextAlign::Left));
}
HandlerResult align_center(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return format_command(ctx, "Align Centre", align(model::rich::TextAlign::Center));
}
HandlerResult align_right(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return format_command(ctx, "Align Right", align(model::rich::TextAlign::Right));
}

HandlerResult flip_on_path(const CommandContext& ctx, std::span<const value::CommandArg>) {
  Tx tx = begin_edit(ctx, "Flip Type on a Path");
  for (const NodeId id : text_nodes_in(ctx.document, ctx.selection)) {
    const TextRun& current = text_of(ctx.document, id)->run;
    if (!current.rich->on_path) continue;
    TextRun run = current;
    auto path = std::make_shared<model::rich::TextPath>(*current.rich->on_path);
    path->flipped = !path->flipped;
    run.rich_mut().on_path = std::move(path);
    push_text_content(tx, ctx.document, id, std::move(run));
  }
  if (tx.ops.empty()) return fail("select type on a path");
  return CommandOutcome{CommandOutcome::Edit{std::move(tx), std::nullopt}};
}

HandlerResult remove_threading(const CommandContext& ctx, std::span<const value::CommandArg>) {
  std::optional<Tx> out;
  for (const NodeId id : text_nodes_in(ctx.document, ctx.selection)) {
    auto tx = unthread(ctx.document, id);
    if (!tx) continue;
    if (!out) {
      out = std::move(tx);
      continue;
    }
    for (TxOp& op : tx->ops) out->push(std::move(op));
  }
  if (!out) return fail("select threaded type");
  return edit(std::move(*out), ctx);
}

}  // namespace commands::cmds::text
