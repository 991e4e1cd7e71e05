#include "commands/cmds/text_styles.hpp"

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

#include "commands/tool_lookups.hpp"
#include "model/node.hpp"
#include "model/rich_text.hpp"
#include "model/styles/text_styles.hpp"

namespace commands::cmds::text {
namespace {

using model::NodeId;
using model::NodeKind;
using model::StyleKind;
using model::TextStyleId;
using model::rich::TextRun;
using model::text_ops::ByteRange;
using model::text_ops::StylePair;
using model::tx::Tx;
using model::tx::TxOp;

using Range = std::optional<std::pair<std::uint64_t, std::uint64_t>>;

std::optional<ByteRange> bytes_of(const Range& range) {
  if (!range) return std::nullopt;
  return ByteRange{range->first, range->second};
}

const std::optional<TextStyleId>& link_of(const StylePair& pair, StyleKind kind) {
  return kind == StyleKind::Paragraph ? pair.para.paragraph_style : pair.chars.character_style;
}

std::size_t mix(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Enough of a record to spread the distinct ones; equal records (+0 and -0
// alike) hash alike.
std::size_t hash_pair(const StylePair& p) {
  const auto number = [](double d) { return std::hash<double>{}(d == 0 ? 0.0 : d); };
  const auto link = [](const std::optional<TextStyleId>& id) {
    return id ? std::hash<std::uint64_t>{}(id->value) : 0;
  };
  std::size_t h = std::hash<std::string_view>{}(p.chars.family.view());
  h = mix(h, std::hash<std::string_view>{}(p.chars.style.view()));
  h = mix(h, number(p.chars.size));
  h = mix(h, number(p.chars.tracking));
  h = mix(h, link(p.chars.character_style));
  h = mix(h, link(p.para.paragraph_style));
  return mix(h, static_cast<std::size_t>(p.para.align));
}

// Whether anything in the text links to the style.
bool links_to(const TextRun& run, TextStyleId id) {
  const model::rich::RichText& rich = *run.rich;
  if (rich.base.character_style == id || rich.para.paragraph_style == id) return true;
  for (const auto& r : *rich.runs) {
    if (r.format.character_style == id) return true;
  }
  for (const auto& [index, format] : *rich.para_formats) {
    if (format.paragraph_style == id) return true;
  }
  return false;
}

// The same definition as it resolves: a stored field that the style's own
// field shadows (the size, say) does not count.
bool same_definition(const model::NamedStyle& a, const model::NamedStyle& b) {
  return a.id == b.id && a.kind == b.kind && a.name == b.name && a.type_token == b.type_token &&
         model::NamedStyle::char_style(a) == model::NamedStyle::char_style(b) &&
         model::NamedStyle::para_style(a) == model::NamedStyle::para_style(b);
}

}  // namespace

std::vector<StylePair> styles_in_targets(const model::Document& doc, const TextTarget& target) {
  std::vector<StylePair> out;
  // Indices into `out`, so each record is stored once.
  const auto hash = [&out](std::size_t i) { return hash_pair(out[i]); };
  const auto equal = [&out](std::size_t a, std::size_t b) { return out[a] == out[b]; };
  std::unordered_set<std::size_t, decltype(hash), decltype(equal)> seen(16, hash, equal);
  for (const NodeId id : text_nodes_in(doc, target.nodes)) {
    const TextRun& run = doc.node(id)->node->kind.get<NodeKind::Text>()->run;
    const auto range = text_range_in(target, doc, id);
    const auto [start, end] = range.value_or(std::pair<std::uint64_t, std::uint64_t>{0, run.text.view().size()});
    for (StylePair& pair : model::text_ops::style_of_range(run, start, end)) {
      out.push_back(std::move(pair));
      if (!seen.insert(out.size() - 1).second) out.pop_back();
    }
  }
  return out;
}

std::optional<StyleInForce> style_in_force(const model::Document& doc, const TextTarget& target,
                                           StyleKind kind) {
  const std::vector<StylePair> records = styles_in_targets(doc, target);
  if (records.empty()) return std::nullopt;
  const std::optional<TextStyleId> id = link_of(records.front(), kind);
  if (!id) return std::nullopt;
  for (const StylePair& r : records) {
    if (link_of(r, kind) != id) return std::nullopt;
  }
  const auto style = doc.text_style(*id);
  if (!style) return std::nullopt;
  StyleInForce out{*id, false};
  for (const StylePair& r : records) {
    if (model::text_ops::has_overrides(r.chars, r.para, *style)) {
      out.overridden = true;
      break;
    }
  }
  return out;
}

std::string free_style_name(const model::Document& doc, StyleKind kind) {
  std::unordered_set<std::string_view> taken;
  for (const auto& [key, style] : doc.text_styles_iter()) taken.insert(style->name.view());
  const std::string_view stem = kind == StyleKind::Paragraph ? "Paragraph Style" : "Character Style";
  // Among n styles one of the first n + 1 numbers is free.
  for (std::size_t n = 1;; ++n) {
    std::string name = std::string(stem) + " " + std::to_string(n);
    if (!taken.contains(name)) return name;
  }
}

std::pair<Tx, TextStyleId> new_style(const model::Document& doc, const TextTarget& target,
                                     StyleKind kind, std::optional<std::string_view> name) {
  model::NamedStyle style =
      model::NamedStyle::make(name ? std::string(*name) : free_style_name(doc, kind), 24.0);
  style.kind = kind;
  const std::vector<StylePair> records = styles_in_targets(doc, target);
  const StylePair sample = records.empty() ? StylePair{} : records.front();
  style = model::text_ops::redefine_style(sample.chars, sample.para, style);

  Tx tx = Tx::make(kind == StyleKind::Paragraph ? "New Paragraph Style" : "New Character Style")
              .with_owner(target.owner);
  tx.push(TxOp::SetTextStyle{style.id.value, std::make_shared<const model::NamedStyle>(style)});
  const auto linked = edit_text_contents(doc, target, "", [&](TextRun& run, Range range) {
    model::text_ops::apply_named_style(run, bytes_of(range), style);
  });
  if (linked) {
    for (const TxOp& op : linked->ops) tx.push(op);
  }
  return {std::move(tx), style.id};
}

std::optional<Tx> apply_style(const model::Document& doc, const TextTarget& target,
                              TextStyleId id) {
  const auto style = doc.text_style(id);
  if (!style) return std::nullopt;
  return edit_text_contents(doc, target, "Apply Style", [&](TextRun& run, Range range) {
    model::text_ops::apply_named_style(run, bytes_of(range), *style);
  });
}

std::optional<Tx> detach_style(const model::Document& doc, const TextTarget& target,
                               StyleKind kind) {
  return edit_text_contents(doc, target, "Detach Style", [&](TextRun& run, Range range) {
    model::text_ops::detach_style(run, bytes_of(range), kind == StyleKind::Paragraph);
  });
}

std::optional<Tx> clear_overrides(const model::Document& doc, const TextTarget& target,
                                  StyleKind kind) {
  return edit_text_contents(doc, target, "Clear Overrides", [&](TextRun& run, Range range) {
    model::text_ops::clear_overrides(run, bytes_of(range), kind == StyleKind::Paragraph, doc);
  });
}

std::optional<Tx> redefine_style(const model::Document& doc, const TextTarget& target,
                                 TextStyleId id) {
  const auto old_style = doc.text_style(id);
  if (!old_style) return std::nullopt;
  const std::vector<StylePair> records = styles_in_targets(doc, target);
  if (records.empty()) return std::nullopt;
  const model::NamedStyle new_style =
      model::text_ops::redefine_style(records.front().chars, records.front().para, *old_style);
  if (same_definition(new_style, *old_style)) return std::nullopt;

  Tx tx = Tx::make("Redefine Style").with_owner(target.owner);
  tx.push(TxOp::SetTextStyle{id.value, std::make_shared<const model::NamedStyle>(new_style)});
  // A redefinition reaches every text that follows the style, so it costs
  // one pass over the nodes; only those texts are copied.
  for (const auto& [node_id, entry] : doc.nodes_iter()) {
    const auto* text = entry->node->kind.get<NodeKind::Text>();
    if (text == nullptr || !links_to(text->run, id)) continue;
    if (tools::is_locked_in_tree(doc, node_id)) continue;
    TextRun run = text->run;
    model::text_ops::restyle_after_redefine(run, *old_style, new_style);
    if (run == text->run) continue;
    push_text_content(tx, doc, node_id, std::move(run));
  }
  return tx;
}

}  // namespace commands::cmds::text
