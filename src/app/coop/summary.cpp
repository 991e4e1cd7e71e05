#include "app/coop/summary.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/tools/tool.hpp"
#include "model/design_token.hpp"
#include "model/diff.hpp"
#include "model/mode_variable.hpp"
#include "model/named_style.hpp"
#include "model/node.hpp"

namespace app::summary {

using model::DiffKind;
using model::Document;
using model::NodeId;

namespace {

constexpr std::size_t kDetailed = 8;
constexpr std::size_t kNamed = 4;

std::string count_phrase(std::size_t n) {
  return fmt::format("{} {}", n, n == 1 ? "object" : "objects");
}

// Position and size of the kinds that carry a box of their own.
std::optional<geom::Rect> own_box(const model::Node& node) {
  using K = model::NodeKind;
  if (const auto* f = node.kind.get<K::Frame>()) return f->rect;
  if (const auto* r = node.kind.get<K::Rect>()) return r->rect;
  if (const auto* e = node.kind.get<K::Ellipse>()) return e->rect;
  if (const auto* i = node.kind.get<K::Image>()) {
    return geom::Rect{0.0, 0.0, i->image_size.width, i->image_size.height};
  }
  return std::nullopt;
}

// NaN compares unequal to everything, so a value that is not a number always
// counts as changed.
bool same(double a, double b) { return a == b; }

bool moved_or_resized(const model::Node& a, const model::Node& b) {
  const geom::Affine& s = a.transform;
  const geom::Affine& t = b.transform;
  if (!same(s.a, t.a) || !same(s.b, t.b) || !same(s.c, t.c) || !same(s.d, t.d) ||
      !same(s.e, t.e) || !same(s.f, t.f)) {
    return true;
  }
  const auto box_before = own_box(a);
  if (!box_before) return false;
  const auto box_after = own_box(b);
  return !box_after || !same(box_before->x0, box_after->x0) ||
         !same(box_before->y0, box_after->y0) || !same(box_before->x1, box_after->x1) ||
         !same(box_before->y1, box_after->y1);
}

template <class List>
bool lists_differ(const List& a, const List& b) {
  if (a == b) return false;  // the same shared list
  if (a->size() != b->size()) return true;
  for (std::size_t i = 0; i < a->size(); ++i) {
    if (!((*a)[i] == (*b)[i])) return true;
  }
  return false;
}

std::string node_line(const Document& before, const Document& after, const model::NodeChange& c) {
  const model::NodeEntry* old_entry = before.node(c.id);
  const model::NodeEntry* new_entry = after.node(c.id);
  if (!new_entry) return {};
  const std::string name(new_entry->node->name.view());
  if (!old_entry) return fmt::format("{}: changed", name);
  const model::Node& a = *old_entry->node;
  const model::Node& b = *new_entry->node;
  std::vector<std::string_view> words;
  if (a.name.view() != b.name.view()) words.push_back("renamed");
  if (moved_or_resized(a, b)) words.push_back("moved or resized");
  if (lists_differ(a.paints, b.paints)) words.push_back("fill");
  if (lists_differ(a.strokes, b.strokes)) words.push_back("stroke");
  if (!same(a.opacity, b.opacity)) words.push_back("opacity");
  if (a.visible != b.visible) words.push_back("visibility");
  const auto* text_a = a.kind.get<model::NodeKind::Text>();
  const auto* text_b = b.kind.get<model::NodeKind::Text>();
  if (text_a && text_b && text_a->run.text.view() != text_b->run.text.view()) {
    words.push_back("text");
  }
  if (words.empty()) words.push_back("changed");
  if (c.children_changed && !(old_entry->parent == new_entry->parent)) {
    words.push_back("reordered or regrouped");
  }
  return fmt::format("{}: {}", name, fmt::join(words, ", "));
}

std::string colour_text(const model::paint::Rgba& c) {
  std::string hex = tools::color_hex(c);
  if (c.a < 1.0f) hex += fmt::format("{:02x}", static_cast<unsigned>(std::lround(
                                                   std::clamp(c.a, 0.0f, 1.0f) * 255.0f)));
  return hex;
}

std::string token_value_text(const model::TokenValue& value) {
  if (const auto* c = value.as_colour()) return colour_text(*c);
  if (const auto* n = value.as_number()) return number_text(*n);
  if (const auto* t = value.as_typography()) {
    return fmt::format("{} {}", t->family.view(), number_text(t->size));
  }
  if (const auto* s = value.as_shadow()) {
    return fmt::format("{} {} {} {} {}", number_text(s->x), number_text(s->y),
                       number_text(s->blur), number_text(s->spread), colour_text(s->color));
  }
  if (const auto* t = value.as_text()) return std::string(t->view());
  return {};
}

// The value, then " · {mode} {value}" for each mode of its own.
std::string token_text(const model::DesignToken* token) {
  if (!token) return {};
  std::string out = token_value_text(token->default_value);
  for (const auto& [mode, value] : token->mode_values) {
    out += fmt::format(" · {} {}", mode.view(), token_value_text(value));
  }
  return out;
}

ValueChange::Kind value_kind(DiffKind kind) {
  switch (kind) {
    case DiffKind::Added:
      return ValueChange::Kind::Added;
    case DiffKind::Removed:
      return ValueChange::Kind::Removed;
    case DiffKind::Changed:
      break;
  }
  return ValueChange::Kind::Changed;
}

void add_lines(ChangeSummary& out, const Document& before, const Document& after,
               const model::DocDiff& diff) {
  std::vector<NodeId> added, removed;
  std::size_t changed = 0;
  for (const model::NodeChange& c : diff.nodes) {
    switch (c.kind) {
      case DiffKind::Added:
        added.push_back(c.id);
        break;
      case DiffKind::Removed:
        removed.push_back(c.id);
        break;
      case DiffKind::Changed:
        ++changed;
        break;
    }
  }
  if (!added.empty()) {
    out.lines.push_back(
        fmt::format("Added {}: {}", count_phrase(added.size()), name_list(after, added)));
  }
  std::size_t examined = 0;
  for (const model::NodeChange& c : diff.nodes) {
    if (c.kind != DiffKind::Changed) continue;
    if (examined++ == kDetailed) break;
    if (std::string line = node_line(before, after, c); !line.empty()) {
      out.lines.push_back(std::move(line));
    }
  }
  if (changed > kDetailed) out.lines.push_back(fmt::format("{} more changed", changed - kDetailed));
  if (!removed.empty()) {
    out.lines.push_back(
        fmt::format("Removed {}: {}", count_phrase(removed.size()), name_list(before, removed)));
  }
  for (const model::KeyChange& c : diff.pages) {
    const model::PageId id(c.id);
    const model::Page* page = c.kind == DiffKind::Removed ? before.page(id) : after.page(id);
    if (!page) continue;
    const std::string_view verb = c.kind == DiffKind::Added     ? "Added page"
                                  : c.kind == DiffKind::Removed ? "Removed page"
                                                                : "Changed page";
    out.lines.push_back(fmt::format("{} {}", verb, page->name.view()));
  }
  if (diff.document_changed) out.lines.emplace_back("Document name or settings");
  if (diff.modes_changed) out.lines.emplace_back("Modes changed");
}

void add_values(ChangeSummary& out, const Document& before, const Document& after,
                const model::DocDiff& diff) {
  for (const model::KeyChange& c : diff.tokens) {
    const auto old_token = before.token(c.id);
    const auto new_token = after.token(c.id);
    const auto& named = new_token ? new_token : old_token;
    if (!named) continue;
    out.values.push_back({std::string(named->name.view()), token_text(old_token.get()),
                          token_text(new_token.get()), value_kind(c.kind)});
  }
  const std::string_view mode = after.mode.view();
  for (const model::KeyChange& c : diff.mode_variables) {
    const auto old_var = before.mode_variable(c.id);
    const auto new_var = after.mode_variable(c.id);
    const auto& named = new_var ? new_var : old_var;
    if (!named) continue;
    const auto text = [&](const auto& var) {
      return var ? number_text(var->value(mode)) : std::string();
    };
    out.values.push_back(
        {std::string(named->name().view()), text(old_var), text(new_var), value_kind(c.kind)});
  }
  for (const model::KeyChange& c : diff.text_styles) {
    const auto old_style = before.text_style(c.id);
    const auto new_style = after.text_style(c.id);
    const auto& named = new_style ? new_style : old_style;
    if (!named) continue;
    const auto text = [](const auto& style) {
      return style ? fmt::format("{} {}", style->family.view(), number_text(style->size))
                   : std::string();
    };
    out.values.push_back({std::string(named->name.view()), text(old_style), text(new_style),
                          value_kind(c.kind)});
  }
}

}  // namespace

std::string number_text(double v) {
  const double nearest = std::round(v);
  if (std::abs(v - nearest) <= 1e-9) {
    constexpr double kTop = 9223372036854775807.0;  // 2^63, just past the largest
    if (nearest >= kTop) return fmt::format("{}", std::numeric_limits<std::int64_t>::max());
    if (nearest <= -kTop) return fmt::format("{}", std::numeric_limits<std::int64_t>::min());
    return fmt::format("{}", static_cast<std::int64_t>(nearest));
  }
  return fmt::format("{:.2f}", v);
}

std::string name_list(const Document& doc, std::span<const NodeId> ids) {
  std::vector<std::string> parts;
  for (NodeId id : ids) {
    if (parts.size() == kNamed) break;
    if (const model::NodeEntry* e = doc.node(id)) parts.emplace_back(e->node->name.view());
  }
  // The names are of the first four that exist; the count is of all past four.
  if (ids.size() > kNamed) parts.push_back(fmt::format("{} more", ids.size() - kNamed));
  return fmt::format("{}", fmt::join(parts, ", "));
}

ChangeSummary proposal_summary(const Document& before, const Document& after,
                               std::string_view title, std::string_view summary, bool finished) {
  ChangeSummary out;
  out.title = std::string(title);
  out.summary = std::string(summary);
  out.finished = finished;
  const model::DocDiff diff = Document::diff(before, after);
  add_lines(out, before, after, diff);
  add_values(out, before, after, diff);
  return out;
}

}  // namespace app::summary
