#include "app/props/dispatch.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "app/props/actions.hpp"
#include "app/session/session.hpp"
#include "commands/value.hpp"
#include "model/board.hpp"
#include "model/colors.hpp"

namespace app::props {
namespace {

using model::NodeKind;
namespace value = commands::value;

bool finite(std::optional<double> x) { return x && std::isfinite(*x); }

// Records `tx` under `id` with the selection kept; nothing without an
// operation.
void commit_edit(session::Session& s, Tx tx, std::string_view id) {
  if (tx.ops.empty()) return;
  (void)s.commit(std::move(tx), id);
}

template <class Body>
void step(session::Session& s, std::span<const NodeId> selection, std::string_view label,
          std::string_view id, const Body& body) {
  const model::Document doc = s.committed();
  const std::vector<NodeId> targets = edit_targets(doc, selection);
  commit_edit(s, update_each_node(Tx::make(label), doc, targets, body), id);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The words of `text` joined by one space.
std::string squeezed(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (i > start) {
      if (!out.empty()) out.push_back(' ');
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

// The corner of "radius.N": decimal digits after one optional "+", below 4.
std::optional<std::size_t> corner_of(std::string_view rest) {
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  if (ec != std::errc() || end != rest.data() + rest.size() || n > 3) return std::nullopt;
  return static_cast<std::size_t>(n);
}

const NodeKind::Rect* first_rect(const model::Document& doc, std::span<const NodeId> targets) {
  if (targets.empty()) return nullptr;
  const model::NodeEntry* e = doc.node(targets.front());
  return e == nullptr ? nullptr : e->node->kind.get<NodeKind::Rect>();
}

// "FFF" or "#FFFFFF".
std::optional<model::paint::Rgba> hex_side(std::string_view text) {
  if (text.starts_with('#')) text.remove_prefix(1);
  if (text.size() != 3 && text.size() != 6) return std::nullopt;
  const auto c = value::parse_hex_colour(fmt::format("#{}", text));
  if (!c) return std::nullopt;
  return model::paint::Rgba{(*c)[0], (*c)[1], (*c)[2], (*c)[3]};
}

void replace_colour(session::Session& s, std::span<const NodeId> selection, std::string_view text) {
  const std::size_t sep = text.find('>');
  if (sep == std::string_view::npos) return;
  const auto from = hex_side(text.substr(0, sep));
  const auto to = hex_side(text.substr(sep + 1));
  if (!from || !to) return;
  const model::Document doc = s.committed();
  const std::vector<NodeId> ids = model::subtree_ids_of(doc, edit_targets(doc, selection));
  Tx tx = Tx::make("Recolor");
  for (NodeId id : ids) {
    const model::NodeEntry* e = doc.node(id);
    if (e == nullptr) continue;
    Node copy = *e->node;
    bool changed = false;
    Node::for_each_colour(copy, [&](model::paint::Rgba& c) {
      if (!model::paint::Rgba::same_8bit({c.r, c.g, c.b, 1}, *from)) return;
      c = {to->r, to->g, to->b, c.a};
      changed = true;
    });
    if (changed) tx.push(model::tx::TxOp::SetNode{std::make_shared<const Node>(std::move(copy)), id});
  }
  commit_edit(s, std::move(tx), "props.replace_color");
}

// The first board of the current page, resized along one axis.
void board_size(session::Session& s, bool width, const PropValue& v) {
  const model::Document doc = s.committed();
  const std::vector<model::BoardInfo> boards = doc.board_infos(s.current_page());
  if (boards.empty()) return;
  const geom::Rect b = boards.front().bounds;
  const double current = width ? b.x1 - b.x0 : b.y1 - b.y0;
  const auto e = number_edit(width ? "doc.w" : "doc.h", v, current);
  if (!e) return;
  const double size = edited_length(e->edit, current);
  if (!(size > 0.0) || !std::isfinite(size)) return;
  Tx tx = fold(Tx::make("Frame Size"), doc, boards.front().id, [&](Node& n) {
    auto* frame = n.kind.get_mut<NodeKind::Frame>();
    if (frame == nullptr) return;
    (width ? frame->rect.x1 : frame->rect.y1) = (width ? frame->rect.x0 : frame->rect.y0) + size;
  });
  commit_edit(s, std::move(tx), "frame.size");
}

bool set_flag(bool& field, const PropValue& v) {
  if (const auto* b = std::get_if<BoolValue>(&v)) field = b->on;
  return true;
}

}  // namespace

std::uint64_t saturating_count(double x) {
  if (!(x > 0.0)) return 0;
  if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(x);
}

std::optional<double> value_as_number(const PropValue& v) {
  std::optional<double> out;
  if (const auto* n = std::get_if<NumberValue>(&v)) out = n->value;
  if (const auto* t = std::get_if<TextValue>(&v)) out = value::parse_number_entry(t->text, true, 0.0);
  if (const auto* i = std::get_if<IndexValue>(&v)) out = static_cast<double>(i->index);
  if (!finite(out)) return std::nullopt;
  return out;
}

std::string value_as_text(const PropValue& v) {
  if (const auto* t = std::get_if<TextValue>(&v)) return t->text;
  if (const auto* b = std::get_if<BoolValue>(&v)) return b->on ? "true" : "false";
  if (const auto* i = std::get_if<IndexValue>(&v)) return fmt::format("{}", i->index);
  return value::format_number(std::get<NumberValue>(v).value);
}

std::optional<FieldEdit> number_edit(std::string_view key, const PropValue& v, double current) {
  if (key.size() >= 5 && key.ends_with(".step")) {
    if (std::holds_alternative<BoolValue>(v)) return std::nullopt;
    const auto amount = value_as_number(v);
    if (!amount) return std::nullopt;
    return FieldEdit{std::string(key.substr(0, key.size() - 5)), {*amount, NumberEdit::Step}};
  }
  FieldEdit out{std::string(key), {}};
  if (const auto* n = std::get_if<NumberValue>(&v)) {
    if (!std::isfinite(n->value)) return std::nullopt;
    out.edit = {n->value, NumberEdit::Absolute};
    return out;
  }
  const auto* t = std::get_if<TextValue>(&v);
  if (t == nullptr) return std::nullopt;
  if (auto rel = value::parse_relative_entry(t->text, true)) {
    if (!std::isfinite(rel->second)) return std::nullopt;
    out.edit = {rel->second, static_cast<std::uint8_t>(rel->first)};
    return out;
  }
  const auto typed = value::parse_number_entry(t->text, true, current);
  if (!finite(typed)) return std::nullopt;
  out.edit = {*typed, NumberEdit::Absolute};
  return out;
}

bool apply_edit(session::Session& s, props_host::PropsSettings& state, std::string_view key,
                const PropValue& v) {
  const std::vector<NodeId> selection = s.selection();
  return apply_edit(s, state, selection, key, v);
}

bool apply_edit(session::Session& s, props_host::PropsSettings& state,
                std::span<const NodeId> selection, std::string_view key, const PropValue& v) {
  if (key.size() >= 6 && key.ends_with(".mixed")) {
    if (std::holds_alternative<BoolValue>(v)) return true;
    const auto n = value_as_number(v);
    if (!n || *n < 1.0) return true;
    return apply_edit(s, state, selection, key.substr(0, key.size() - 6),
                      IndexValue{saturating_count(*n - 1.0)});
  }
  if (key == "t.ref") {
    if (const auto n = value_as_number(v)) state.reference = std::min<std::uint64_t>(saturating_count(*n), 8);
    return true;
  }
  if (key == "t.link") return set_flag(state.link, v);
  if (key == "t.scale_strokes") return set_flag(state.scale_strokes, v);
  if (key == "t.scale_corners") return set_flag(state.scale_corners, v);
  if (key == "shape.linked") {
    const auto* b = std::get_if<BoolValue>(&v);
    state.corners_linked = b != nullptr && b->on;
    return true;
  }
  if (key == "align.target") {
    if (const auto n = value_as_number(v)) state.align_target = saturating_count(*n) == 1 ? 1 : 0;
    return true;
  }
  if (key == "name") {
    const auto* t = std::get_if<TextValue>(&v);
    if (t == nullptr) return true;
    const std::string name = squeezed(t->text);
    if (name.empty()) return true;
    step(s, selection, "Rename", "props.rename", [&](Node& n) { set_name(n, name); });
    return true;
  }
  if (key == "opacity") {
    if (const auto n = value_as_number(v)) set_opacity_percent(s, *n, selection);
    return true;
  }
  if (key == "blend") {
    const auto n = value_as_number(v);
    if (!n) return true;
    const std::uint64_t code = saturating_count(*n);
    if (code >= 14) return true;
    step(s, selection, "Blend Mode", "props.blend", [&](Node& node) { set_blend(node, static_cast<std::uint8_t>(code)); });
    return true;
  }
  if (key == "fill_rule") {
    const auto n = value_as_number(v);
    if (!n) return true;
    const std::uint8_t rule = saturating_count(*n) == 1 ? 1 : 0;
    step(s, selection, "Fill Rule", "props.fill_rule", [&](Node& node) { set_fill_rule(node, rule); });
    return true;
  }
  if (key == "corner_style") {
    const auto n = value_as_number(v);
    if (!n) return true;
    const auto style = static_cast<std::uint8_t>(std::min<std::uint64_t>(saturating_count(*n), 2));
    step(s, selection, "Corner Style", "props.corner_style", [&](Node& node) { set_corner_style(node, style); });
    return true;
  }
  if (key == "radius" || key == "radius.step") {
    const model::Document doc = s.committed();
    const NodeKind::Rect* r = first_rect(doc, edit_targets(doc, selection));
    const auto e = number_edit(key, v, r != nullptr ? r->radii[0] : 0.0);
    if (e) step(s, selection, "Corner Radius", "props.radius", [&](Node& n) { set_corner_radius(n, e->edit); });
    return true;
  }
  if (key.starts_with("radius.")) {
    const auto corner = corner_of(key.substr(7));
    if (!corner) return false;
    const model::Document doc = s.committed();
    const NodeKind::Rect* r = first_rect(doc, edit_targets(doc, selection));
    const auto e = number_edit(key, v, r != nullptr ? r->radii[*corner] : 0.0);
    if (e) {
      step(s, selection, "Corner Radius", "props.radius",
           [&](Node& n) { set_one_corner_radius(n, *corner, e->edit); });
    }
    return true;
  }
  if (key == "frame.export") {
    const auto* b = std::get_if<BoolValue>(&v);
    if (b == nullptr) return true;
    const model::Document doc = s.committed();
    std::vector<NodeId> boards;
    for (NodeId id : edit_targets(doc, selection)) {
      if (doc.is_board(id) && doc.node(id)->node->exported != b->on) boards.push_back(id);
    }
    commit_edit(s,
                update_each_node(Tx::make(b->on ? "Export Frame" : "Don\u2019t Export Frame"), doc,
                                 boards, [&](Node& n) { set_export_frame(n, b->on); }),
                "frame.export");
    return true;
  }
  if (key == "colors.replace") {
    if (const auto* t = std::get_if<TextValue>(&v)) replace_colour(s, selection, t->text);
    return true;
  }
  if (key == "doc.w" || key == "doc.h") {
    board_size(s, key == "doc.w", v);
    return true;
  }
  if (key == "swap") {
    swap_fill_and_stroke(s);
    return true;
  }
  if (key == "defaults") {
    default_fill_and_stroke(s);
    return true;
  }
  if (key == "copy_props") {
    copy_properties(s);
    return true;
  }
  if (key == "paste_props") {
    paste_properties(s);
    return true;
  }
  // Transforms, scrubs, paints, alignment, Pathfinder, layout and text
  // come with their own edits.
  return false;
}

}  // namespace app::props
