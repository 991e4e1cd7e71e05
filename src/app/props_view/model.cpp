#include "app/props_view/model.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "app/props/actions.hpp"
#include "app/props/paint_edits.hpp"
#include "model/colors.hpp"
#include "model/design_token.hpp"
#include "model/stroke.hpp"
#include "app/session/session.hpp"
#include "base/utf8.hpp"
#include "commands/geometry.hpp"
#include "commands/value.hpp"
#include "model/board.hpp"
#include "model/document.hpp"
#include "model/node.hpp"
#include "model/paint.hpp"

namespace app::props_view {
namespace {

using model::NodeId;
using model::NodeKind;
using Tag = NodeKind::Tag;

std::string num(double x) { return commands::value::format_number(x); }

double round_away(double x) { return std::round(x); }  // std::round rounds halves away

std::uint8_t channel(double c) {
  if (!(c > 0.0)) return 0;
  if (c >= 1.0) return 255;
  return static_cast<std::uint8_t>(std::min(255.0, std::round(c * 255.0)));
}

const std::array<std::string_view, 14> kBlendNames = {
    "Normal", "Multiply", "Screen",      "Overlay",    "Soft Light", "Darken", "Lighten",
    "Difference", "Color Dodge", "Color Burn", "Hue", "Saturation", "Color", "Luminosity"};

std::vector<std::string> owned(std::initializer_list<std::string_view> words) {
  return {words.begin(), words.end()};
}

ChoiceItem toggle_button(std::string_view key, std::string_view label, std::string_view hint,
                         std::string_view icon, bool pressed) {
  ChoiceItem b = button(key, label, hint, icon, true);
  b.toggle = true;
  b.on = pressed;
  return b;
}

std::string_view kind_label(const model::Node& n) {
  switch (n.kind.tag()) {
    case Tag::Group: return "Group";
    case Tag::Ellipse: return "Ellipse";
    case Tag::Text: return "Text";
    case Tag::Frame: return n.kind.get<NodeKind::Frame>()->layout ? "Stack" : "Frame";
    default: break;
  }
  return n.component ? "Component" : "Shape";
}

struct Bounds {
  double x0 = NAN, y0 = NAN, x1 = NAN, y1 = NAN;
  void add(const geom::Rect& r) {
    auto low = [](double& a, double b) { if (std::isnan(a) || b < a) a = b; };
    auto high = [](double& a, double b) { if (std::isnan(a) || b > a) a = b; };
    low(x0, r.x0);
    low(y0, r.y0);
    high(x1, r.x1);
    high(y1, r.y1);
  }
};

struct Objects {
  const model::Document& doc;
  std::vector<const model::Node*> nodes;
  std::vector<NodeId> ids;
  std::vector<const model::NodeEntry*> entries;
};

PropsSection object_section(const Objects& o) {
  PropsSection s{"OBJECT", {}};
  const std::size_t n = o.nodes.size();
  s.rows.emplace_back(TextFieldRow{"Name",
                                   n == 1 ? std::string(o.nodes.front()->name.view())
                                          : fmt::format("{} objects", n),
                                   "name"});
  for (std::size_t i = 0; i < n; ++i) {
    // Only frames can be boards: the kind is the cheap test.
    if (o.nodes[i]->kind.get<NodeKind::Frame>() == nullptr || !o.doc.is_board(o.ids[i])) continue;
    s.rows.emplace_back(ToggleRow{"Export", "frame.export", o.nodes[i]->exported});
    break;
  }
  return s;
}

PropsSection transform_section(const Objects& o, const PanelState& state) {
  Bounds b;
  for (NodeId id : o.ids) b.add(commands::node_world_bounds(o.doc, id));
  const double w = b.x1 - b.x0;
  const double h = b.y1 - b.y0;
  const std::uint64_t r = std::min<std::uint64_t>(state.reference, 8);
  const double column = static_cast<double>(r % 3);
  const double row = static_cast<double>(r / 3);
  PropsSection s{"TRANSFORM", {}};
  s.rows.emplace_back(
      CaptionRow{fmt::format("{}, {} \u00b7 {} \u00d7 {}", num(b.x0), num(b.y0), num(w), num(h))});
  s.rows.emplace_back(NumbersRow{{number_field("X", "", b.x0 + column * w * 0.5, "t.x", "transformX"),
                                  number_field("Y", "", b.y0 + row * h * 0.5, "t.y", "transformY")}});
  s.rows.emplace_back(NumbersRow{{number_field("W", "", w, "t.w", "transformW"),
                                  number_field("H", "", h, "t.h", "transformH")}});
  s.rows.emplace_back(
      NumbersRow{{number_field("\u21bb", "\u00b0", 0.0, "t.rot", "transformRotation")}});
  s.rows.emplace_back(GridRow{"t.ref", static_cast<std::uint8_t>(r)});
  s.rows.emplace_back(ButtonsRow{{
      toggle_button("t.link", "Keep proportions", "Keep proportions",
                    "M5.5 8.5 L8.5 5.5 M4 7 L3 8 a2.1 2.1 0 0 0 3 3 L7 10 M10 7 L11 6 a2.1 2.1 0 0 0 -3 -3 L7 4",
                    state.link),
      toggle_button("t.scale_strokes", "Scale strokes", "Scale strokes with the object",
                    "M2.5 11.5 V2.5 H11.5 M5 9 H9 M9 5 V9", state.scale_strokes),
      toggle_button("t.scale_corners", "Scale corners", "Scale corner radii with the object",
                    "M2.5 11.5 V6 a3.5 3.5 0 0 1 3.5 -3.5 H11.5", state.scale_corners),
  }});
  return s;
}

PropsSection align_section(std::size_t n, const PanelState& state) {
  PropsSection s{"ALIGN", {}};
  s.rows.emplace_back(CaptionRow{state.align_target == 1 ? "To frame" : "To selection"});
  s.rows.emplace_back(choice_row("Align to", owned({"Selection", "Frame"}),
                                 state.align_target == 1 ? 1 : 0, "align.target"));
  struct B {
    std::string_view id, label, hint, icon;
  };
  static constexpr std::array<B, 8> kButtons = {{
      {"align.left", "Align left", "Align left edges", "M2 1.5 V12.5 M4.5 3.5 H12 M4.5 8 H9"},
      {"align.h_center", "Align horizontal centers", "Align horizontal centers",
       "M7 1.5 V12.5 M3 3.5 H11 M4.5 8 H9.5"},
      {"align.right", "Align right", "Align right edges", "M12 1.5 V12.5 M2 3.5 H9.5 M5 8 H9.5"},
      {"align.top", "Align top", "Align top edges", "M1.5 2 H12.5 M3.5 4.5 V12 M8 4.5 V9"},
      {"align.v_center", "Align vertical centers", "Align vertical centers",
       "M1.5 7 H12.5 M3.5 3 V11 M8 4.5 V9.5"},
      {"align.bottom", "Align bottom", "Align bottom edges", "M1.5 12 H12.5 M3.5 2 V9.5 M8 5 V9.5"},
      {"distribute.h", "Distribute horizontal centers",
       "Distribute horizontal centers (needs three)",
       "M2 1.5 V12.5 M12 1.5 V12.5 M5.5 3.5 H8.5 V10.5 H5.5 Z"},
      {"distribute.v", "Distribute vertical centers", "Distribute vertical centers (needs three)",
       "M1.5 2 H12.5 M1.5 12 H12.5 M3.5 5.5 V8.5 H10.5 V5.5 Z"},
  }};
  ButtonsRow row;
  for (std::size_t i = 0; i < kButtons.size(); ++i) {
    const B& b = kButtons[i];
    row.buttons.push_back(button(b.id, b.label, b.hint, b.icon, i < 6 || n > 2));
  }
  s.rows.emplace_back(std::move(row));
  return s;
}

PropsSection pathfinder_section() {
  PropsSection s{"PATHFINDER", {}};
  s.rows.emplace_back(CaptionRow{"Unite \u00b7 Intersect \u00b7 Minus Front \u00b7 Exclude"});
  s.rows.emplace_back(ButtonsRow{{
      button("pathfinder.unite", "Unite", "Unite (Pathfinder)",
             "M2.5 2.5 H8 V5.5 H11.5 V11.5 H6 V8.5 H2.5 Z", true),
      button("pathfinder.intersect", "Intersect", "Intersect (Pathfinder)",
             "M5.5 5.5 H8.5 V8.5 H5.5 Z M2.5 2.5 H8.5 V8.5 H2.5 Z M5.5 5.5 H11.5 V11.5 H5.5 Z", true),
      button("pathfinder.minus_front", "Minus Front", "Minus Front (Pathfinder)",
             "M2.5 2.5 H8.5 V8.5 H2.5 Z M5.5 5.5 H11.5 V11.5 H5.5 Z", true),
      button("pathfinder.exclude", "Exclude", "Exclude (Pathfinder)",
             "M2.5 2.5 H8.5 V8.5 H2.5 Z M5.5 5.5 H11.5 V11.5 H5.5 Z M5.5 5.5 H8.5 V8.5 H5.5 Z", true),
  }});
  return s;
}

PropsSection appearance_section(const Objects& o) {
  const model::Node& first = *o.nodes.front();
  double p = round_away(first.opacity * 100.0);
  bool blend_equal = true;
  for (const model::Node* n : o.nodes) {
    if (round_away(n->opacity * 100.0) != p) p = 100.0;
    if (n->blend_mode.code() != first.blend_mode.code()) blend_equal = false;
  }
  // A stored opacity that differs in every object still shows a number.
  if (!std::isfinite(p)) p = 100.0;
  const std::uint8_t code = first.blend_mode.code();
  const std::string_view blend_name =
      blend_equal && code < kBlendNames.size() ? kBlendNames[code] : std::string_view("Mixed");
  PropsSection s{"APPEARANCE", {}};
  s.rows.emplace_back(CaptionRow{fmt::format("{}% \u00b7 {}", num(p), blend_name)});
  s.rows.emplace_back(SliderRow{"Opacity", "%", "opacity", 0.0, 100.0, p});
  s.rows.emplace_back(choice_row_or_mixed("Blend", {kBlendNames.begin(), kBlendNames.end()},
                                          blend_equal, code, "blend"));
  return s;
}

// The limit text of optional numbers: the common value, empty when none
// is set, "Mixed" otherwise.
template <class Get>
std::string limit_text(std::span<const model::Node* const> nodes, const Get& get) {
  std::optional<double> first = get(*nodes.front());
  for (const model::Node* n : nodes) {
    if (get(*n) != first) return "Mixed";
  }
  return first ? num(*first) : std::string();
}

template <class T, class Get>
std::optional<double> agreeing(std::span<const T* const> items, const Get& get) {
  const double v = get(*items.front());
  for (const T* x : items) {
    if (!(get(*x) == v)) return std::nullopt;
  }
  return v;
}

// Frames and their auto layout, and the sizing of children in a flow.
std::optional<PropsSection> layout_section(const Objects& o, const PanelState& state) {
  std::vector<const model::Node*> frames;
  std::vector<const model::AutoLayout*> layouts;
  std::vector<const model::Node*> children;
  for (std::size_t i = 0; i < o.nodes.size(); ++i) {
    const model::Node* n = o.nodes[i];
    if (const auto* f = n->kind.get<NodeKind::Frame>()) {
      frames.push_back(n);
      if (f->layout) layouts.push_back(&*f->layout);
    }
    const model::NodeEntry* e = o.entries[i];
    if (e->parent.is_node()) {
      const model::NodeEntry* parent = o.doc.node(*e->parent.node_id());
      const auto* pf = parent != nullptr ? parent->node->kind.get<NodeKind::Frame>() : nullptr;
      if (pf != nullptr && pf->layout) children.push_back(n);
    }
  }
  if (frames.empty() && children.empty()) return std::nullopt;
  PropsSection s{"LAYOUT", {}};
  const model::AutoLayout* first =
      frames.empty() ? nullptr
                     : (frames.front()->kind.get<NodeKind::Frame>()->layout
                            ? &*frames.front()->kind.get<NodeKind::Frame>()->layout
                            : nullptr);
  const bool row = first != nullptr && first->direction == model::LayoutDirection::Horizontal;
  s.rows.emplace_back(CaptionRow{
      first != nullptr ? fmt::format("{} \u00b7 gap {}", row ? "Horizontal" : "Vertical", num(first->gap))
                       : std::string("Sizing")});
  if (!frames.empty()) {
    if (first != nullptr) {
      const std::span<const model::AutoLayout* const> ls(layouts);
      s.rows.emplace_back(choice_row("Flow", owned({"Horizontal", "Vertical"}), row ? 0 : 1, "layout.flow"));
      s.rows.emplace_back(NumbersRow{{number_field(
          "Gap", "pt", agreeing(ls, [](const model::AutoLayout& l) { return l.gap; }), "layout.gap",
          "layoutGap")}});
      if (row) {
        const bool all_wrap = std::ranges::all_of(layouts, &model::AutoLayout::wrap);
        const bool some_wrap = std::ranges::any_of(layouts, &model::AutoLayout::wrap);
        s.rows.emplace_back(ToggleRow{"Wrap", "layout.wrap", all_wrap});
        if (some_wrap) {
          s.rows.emplace_back(NumbersRow{{number_field(
              "Row gap", "pt", agreeing(ls, [](const model::AutoLayout& l) { return l.counter_gap; }),
              "layout.counter_gap", "layoutRowGap")}});
        }
        std::optional<double> below = layouts.front()->stack_below;
        bool same = true;
        for (const auto* l : layouts) same = same && l->stack_below == below;
        s.rows.emplace_back(TextFieldRow{
            "Stack below", same ? (below ? num(*below) : std::string()) : std::string("Mixed"),
            "layout.stack_below"});
      }
      const auto main = static_cast<std::uint8_t>(first->primary);
      const auto cross = static_cast<std::uint8_t>(first->counter);
      const std::uint8_t h = row ? main : cross;
      const std::uint8_t v = row ? cross : main;
      s.rows.emplace_back(GridRow{"layout.align", static_cast<std::uint8_t>(v * 3 + h)});
      auto side = [&](std::size_t k) {
        return agreeing(ls, [k](const model::AutoLayout& l) { return l.padding[k]; });
      };
      const bool symmetric = std::ranges::all_of(layouts, [](const model::AutoLayout* l) {
        return l->padding[0] == l->padding[2] && l->padding[1] == l->padding[3];
      });
      const bool sides = !symmetric || state.padding_sides;
      if (!sides) {
        s.rows.emplace_back(NumbersRow{{number_field("\u2194", "", side(0), "layout.pad.x", "layoutPaddingX"),
                                        number_field("\u2195", "", side(1), "layout.pad.y", "layoutPaddingY")}});
      } else {
        s.rows.emplace_back(NumbersRow{{number_field("L", "", side(0), "layout.pad.left", "layoutPaddingLeft"),
                                        number_field("T", "", side(1), "layout.pad.top", "layoutPaddingTop")}});
        s.rows.emplace_back(NumbersRow{{number_field("R", "", side(2), "layout.pad.right", "layoutPaddingRight"),
                                        number_field("B", "", side(3), "layout.pad.bottom", "layoutPaddingBottom")}});
      }
      s.rows.emplace_back(ButtonsRow{{
          toggle_button("layout.pad_sides", "Padding per side", "Padding per side",
                        "M2.5 2.5 H11.5 V11.5 H2.5 Z M2.5 7 H11.5 M7 2.5 V11.5", sides),
          button("layout.remove", "Remove auto layout", "Remove auto layout (Alt+Shift+A)",
                 "M2.5 7 H11.5", true),
      }});
    } else {
      s.rows.emplace_back(ButtonsRow{{button("layout.add", "Add auto layout",
                                             "Add auto layout (Shift+A)",
                                             "M7 2.5 V11.5 M2.5 7 H11.5", true)}});
    }
    s.rows.emplace_back(ToggleRow{"Clip content", "layout.clip",
                                  frames.front()->kind.get<NodeKind::Frame>()->clips_content});
  }
  if (!children.empty()) {
    const std::span<const model::Node* const> cs(children);
    static const std::vector<std::string> kSizing = {"Fixed", "Hug", "Fill"};
    const auto w = agreeing(cs, [](const model::Node& n) { return static_cast<double>(n.width_sizing); });
    const auto h = agreeing(cs, [](const model::Node& n) { return static_cast<double>(n.height_sizing); });
    s.rows.emplace_back(choice_row_or_mixed("Width", kSizing, w.has_value(),
                                            w ? static_cast<std::uint32_t>(*w) : 0, "layout.width"));
    s.rows.emplace_back(choice_row_or_mixed("Height", kSizing, h.has_value(),
                                            h ? static_cast<std::uint32_t>(*h) : 0, "layout.height"));
    if (std::ranges::any_of(children, [](const model::Node* n) { return n->width_sizing != model::Sizing::Fixed; })) {
      s.rows.emplace_back(TextFieldRow{"Min W", limit_text(cs, [](const model::Node& n) { return n.min_width; }),
                                       "layout.min_width"});
      s.rows.emplace_back(TextFieldRow{"Max W", limit_text(cs, [](const model::Node& n) { return n.max_width; }),
                                       "layout.max_width"});
    }
    s.rows.emplace_back(ToggleRow{"Absolute position", "layout.absolute", children.front()->absolute});
  }
  return s;
}

// Rectangle corners and path fill rules.
std::optional<PropsSection> shape_section(const Objects& o, const PanelState& state) {
  std::vector<const NodeKind::Rect*> rects;
  std::vector<const NodeKind::Path*> paths;
  for (const model::Node* n : o.nodes) {
    if (const auto* r = n->kind.get<NodeKind::Rect>()) rects.push_back(r);
    if (const auto* p = n->kind.get<NodeKind::Path>()) paths.push_back(p);
  }
  if (rects.empty() && paths.empty()) return std::nullopt;
  PropsSection s{"SHAPE", {}};
  if (!rects.empty()) {
    auto uniform = [](const NodeKind::Rect* r) {
      return !std::isnan(r->radii[0]) && std::ranges::all_of(r->radii, [&](double v) {
        return v == r->radii[0];
      });
    };
    const bool all_uniform = std::ranges::all_of(rects, uniform);
    std::array<std::optional<double>, 4> agree;
    for (std::size_t c = 0; c < 4; ++c) {
      agree[c] = rects.front()->radii[c];
      for (const auto* r : rects) {
        if (!(r->radii[c] == *agree[c])) agree[c].reset();
      }
    }
    const bool common = all_uniform && agree[0].has_value();
    s.rows.emplace_back(
        CaptionRow{fmt::format("Radius {}", common ? num(*agree[0]) : std::string("Mixed"))});
    const bool linked = state.corners_linked && all_uniform;
    if (linked) {
      s.rows.emplace_back(NumbersRow{{number_field("Radius", "pt", agree[0], "radius", "shapeRadius")}});
    } else {
      s.rows.emplace_back(NumbersRow{{number_field("\u250c", "", agree[0], "radius.0", "shapeCorner0"),
                                      number_field("\u2510", "", agree[1], "radius.1", "shapeCorner1")}});
      s.rows.emplace_back(NumbersRow{{number_field("\u2514", "", agree[3], "radius.3", "shapeCorner3"),
                                      number_field("\u2518", "", agree[2], "radius.2", "shapeCorner2")}});
    }
    s.rows.emplace_back(ButtonsRow{{toggle_button("shape.linked", "Link corners",
                                                  "One radius for all four corners",
                                                  "M2.5 11.5 V6 a3.5 3.5 0 0 1 3.5 -3.5 H11.5",
                                                  linked)}});
    const std::uint8_t style = rects.front()->corner_styles[0];
    bool styles_equal = true;
    for (const auto* r : rects) {
      for (std::uint8_t cs : r->corner_styles) styles_equal = styles_equal && cs == style;
    }
    s.rows.emplace_back(choice_row_or_mixed("Corners", owned({"Round", "Inverted", "Chamfer"}),
                                            styles_equal, std::min<std::uint8_t>(style, 2),
                                            "corner_style"));
  }
  if (!paths.empty()) {
    const geom::FillRule rule = paths.front()->fill_rule;
    const bool equal =
        std::ranges::all_of(paths, [&](const NodeKind::Path* p) { return p->fill_rule == rule; });
    const std::uint32_t index = rule == geom::FillRule::EvenOdd ? 1 : 0;
    if (rects.empty()) {
      s.rows.emplace_back(
          CaptionRow{equal ? (index == 1 ? "Even-odd" : "Non-zero") : std::string("Mixed")});
    }
    s.rows.emplace_back(
        choice_row_or_mixed("Fill rule", owned({"Non-zero", "Even-odd"}), equal, index, "fill_rule"));
  }
  return s;
}

// An empty fill or stroke row: no layer, or layers that disagree.
PaintRow placeholder(std::string_view prefix) {
  PaintLayerItem item;
  item.key_prefix = std::string(prefix);
  return PaintRow{std::move(item)};
}

using Nodes = std::span<const model::Node* const>;

template <class List>
bool lists_differ(Nodes targets, List model::Node::*list) {
  const auto& first = *(targets.front()->*list);
  for (std::size_t i = 1; i < targets.size(); ++i) {
    if (*(targets[i]->*list) != first) return true;
  }
  return false;
}

std::string colour_of(const PaintLayerItem& item) { return item.hex.value_or(""); }

PropsSection fill_section(const model::Document& doc, Nodes targets) {
  const model::Node& first = *targets.front();
  const bool differ = lists_differ(targets, &model::Node::paints);
  const std::vector<model::paint::Paint>& fills = *first.paints;
  PropsSection s{"FILL", {}};
  std::optional<PaintLayerItem> top;
  if (!fills.empty()) top = paint_layer_item("fill", 0, fills.back(), fills.size() > 1, true);
  if (!differ && top && top->has_colour) {
    s.rows.emplace_back(CaptionRow{fmt::format("Fill {}", colour_of(*top))});
  } else {
    s.rows.emplace_back(CaptionRow{differ ? "Mixed" : "None"});
  }
  if (differ || fills.empty()) {
    s.rows.emplace_back(placeholder("fill"));
  } else {
    for (std::size_t i = 0; i < fills.size(); ++i) {
      s.rows.emplace_back(PaintRow{paint_layer_item("fill", static_cast<std::uint32_t>(i),
                                                    fills[fills.size() - 1 - i], fills.size() > 1,
                                                    true)});
    }
  }
  if (!differ && top && top->has_colour) {
    if (const auto token_id = fills.back().token()) {
      if (const auto token = doc.token(*token_id)) {
        s.rows.emplace_back(TokenChipRow{std::string(token->name.view()), colour_of(*top),
                                         top->red, top->green, top->blue});
      }
    }
  }
  s.rows.emplace_back(add_layer_row("fill"));
  s.rows.emplace_back(LinkRow{"Manage colour tokens\u2026", "view.design_system"});
  return s;
}

// The stroke at panel position p: the list read from its end.
const model::paint::Stroke* stroke_at(const model::Node& n, std::uint32_t p) {
  const auto& strokes = *n.strokes;
  if (p >= strokes.size()) return nullptr;
  return &strokes[strokes.size() - 1 - p];
}

bool all_closed(Nodes targets) {
  for (const model::Node* n : targets) {
    const auto* path = n->kind.get<NodeKind::Path>();
    if (path == nullptr) continue;
    const geom::BezPath& els = *path->elements;
    if (els.empty() || els.back().kind != geom::ElKind::ClosePath) return false;
  }
  return true;
}

PropsSection stroke_section(Nodes targets, std::uint32_t p) {
  static const std::array<std::string_view, 3> kAligns = {"Center", "Inside", "Outside"};
  static const std::array<std::string_view, 3> kCaps = {"Butt", "Round", "Square"};
  static const std::array<std::string_view, 3> kJoins = {"Miter", "Round", "Bevel"};
  const model::Node& first = *targets.front();
  const bool differ = lists_differ(targets, &model::Node::strokes);
  const auto& strokes = *first.strokes;
  const model::paint::Stroke* active = stroke_at(first, p);
  auto name_of = [](const auto& names, auto e) {
    const auto i = static_cast<std::size_t>(e);
    return i < names.size() ? names[i] : std::string_view("?");
  };
  PropsSection s{"STROKE", {}};
  s.rows.emplace_back(CaptionRow{
      active != nullptr ? fmt::format("{} pt \u00b7 {} \u00b7 {}", num(active->width),
                                      name_of(kAligns, active->align), name_of(kCaps, active->cap))
                        : std::string("None")});
  if (differ || strokes.empty()) {
    s.rows.emplace_back(placeholder("stroke"));
  } else {
    for (std::size_t i = 0; i < strokes.size(); ++i) {
      s.rows.emplace_back(PaintRow{paint_layer_item("stroke", static_cast<std::uint32_t>(i),
                                                    strokes[i].paint, strokes.size() > 1, i == p)});
    }
  }
  s.rows.emplace_back(add_layer_row("stroke"));
  if (!differ && strokes.empty()) return s;

  // The selected stroke of each target, and whether a field of it agrees.
  std::vector<const model::paint::Stroke*> selected;
  for (const model::Node* n : targets) {
    if (const auto* st = stroke_at(*n, p)) selected.push_back(st);
  }
  auto agree = [&](auto field) -> std::optional<double> {
    if (selected.empty()) return std::nullopt;
    const double v = static_cast<double>(field(*selected.front()));
    for (const auto* st : selected) {
      if (static_cast<double>(field(*st)) != v) return std::nullopt;
    }
    return v;
  };
  auto choice = [&](std::string_view label, const auto& names, std::string_view key, auto field) {
    const auto v = agree(field);
    s.rows.emplace_back(choice_row_or_mixed(label, {names.begin(), names.end()}, v.has_value(),
                                            v ? static_cast<std::uint32_t>(*v) : 0, key));
  };
  s.rows.emplace_back(NumbersRow{{number_field(
      "Weight", "pt", agree([](const auto& st) { return st.width; }), "stroke.width", "strokeWidth")}});
  const bool closed = all_closed(targets);
  if (closed) choice("Align", kAligns, "stroke.align", [](const auto& st) { return st.align; });
  choice("Cap", kCaps, "stroke.cap", [](const auto& st) { return st.cap; });
  choice("Corner", kJoins, "stroke.join", [](const auto& st) { return st.join; });
  std::string dashes;
  if (!selected.empty()) {
    for (double d : *selected.front()->dashes) {
      if (!dashes.empty()) dashes.push_back(' ');
      dashes += num(d);
    }
  }
  s.rows.emplace_back(TextFieldRow{"Dash", dashes, "stroke.dashes"});
  if (!dashes.empty()) {
    s.rows.emplace_back(
        ToggleRow{"Align dashes to corners", "stroke.align_dashes", selected.front()->align_dashes});
  }
  if (!closed) {
    static const std::array<std::string_view, 6> kArrows = {"None",   "Arrow",  "Triangle",
                                                             "Circle", "Square", "Bar"};
    choice("Start", kArrows, "stroke.start_arrow", [](const auto& st) { return st.start_arrow; });
    choice("End", kArrows, "stroke.end_arrow", [](const auto& st) { return st.end_arrow; });
    s.rows.emplace_back(NumbersRow{{number_field(
        "Scale", "%",
        selected.empty() ? std::nullopt : std::optional<double>(selected.front()->arrow_scale),
        "stroke.arrow_scale", "strokeArrowScale")}});
  }
  return s;
}

PropsSection swap_section() {
  return PropsSection{
      "SWAP",
      {ButtonsRow{{button("swap", "Swap fill and stroke", "Swap fill and stroke (X)",
                          "M2.5 5.5 H11 M8.5 3 L11 5.5 L8.5 8 M11.5 9.5 H3 M5.5 7 L3 9.5 L5.5 12", true),
                   button("defaults", "Default fill and stroke", "Default fill and stroke (D)",
                          "M2.5 2.5 H8.5 V8.5 H2.5 Z M5.5 5.5 H11.5 V11.5 H5.5 Z", true)}}}};
}

std::optional<PropsSection> colours_section(const Objects& o) {
  if (o.ids.size() < 2) return std::nullopt;
  const std::vector<model::paint::Rgba> colours = model::selection_colours(o.doc, o.ids);
  if (colours.empty()) return std::nullopt;
  SwatchesRow row;
  for (const model::paint::Rgba& c : colours) {
    const std::string hex = colour_hex(c.r, c.g, c.b);
    row.swatches.push_back(ColourSwatch{hex, "recolour", fmt::format("colors.pick:{}", hex)});
  }
  return PropsSection{"SELECTION COLORS", {std::move(row)}};
}

PropsSection info_section(const Objects& o) {
  const model::Node& first = *o.nodes.front();
  return PropsSection{
      "INFO", {InfoRow{"Made by", first.owner ? std::string(first.owner->view()) : "you"}}};
}

}  // namespace

PropNumber number_field(std::string_view label, std::string_view unit,
                        std::optional<double> value, std::string_view key,
                        std::string_view name) {
  return PropNumber{std::string(label), std::string(unit), value, std::string(key),
                    std::string(name)};
}

ChoiceItem button(std::string_view key, std::string_view label, std::string_view hint,
                  std::string_view icon, bool enabled) {
  ChoiceItem b = ChoiceItem::make(key, label, hint);
  b.icon = std::string(icon);
  b.disabled = !enabled;
  return b;
}

ChoiceRow choice_row(std::string_view label, std::vector<std::string> options,
                     std::uint32_t selected, std::string_view key) {
  return ChoiceRow{std::string(label), std::move(options), selected, std::string(key)};
}

ChoiceRow choice_row_or_mixed(std::string_view label, std::vector<std::string> options,
                              bool all_equal, std::uint32_t selected, std::string_view key) {
  if (all_equal) return choice_row(label, std::move(options), selected, key);
  options.insert(options.begin(), "Mixed");
  return choice_row(label, std::move(options), 0, fmt::format("{}.mixed", key));
}

ButtonsRow add_layer_row(std::string_view kind) {
  return ButtonsRow{{button(fmt::format("{}.add", kind), fmt::format("Add {}", kind),
                            fmt::format("Add a {}", kind), "M7 2.5 V11.5 M2.5 7 H11.5", true)}};
}

std::string colour_hex(double red, double green, double blue) {
  return fmt::format("{:02X}{:02X}{:02X}", channel(red), channel(green), channel(blue));
}

PaintLayerItem paint_layer_item(std::string_view key_prefix, std::uint32_t index,
                                const model::paint::Paint& paint, bool several, bool selected) {
  PaintLayerItem item;
  item.kind = static_cast<std::uint32_t>(paint.kind.index()) + 1;
  item.key_prefix = std::string(key_prefix);
  std::optional<model::paint::Rgba> colour;
  if (const auto* solid = std::get_if<model::paint::Solid>(&paint.kind)) {
    colour = solid->color;
  } else if (const auto* stops = model::paint::gradient_stops(paint.kind);
             stops != nullptr && !stops->empty()) {
    colour = stops->front().color;
  }
  if (colour) {
    item.has_colour = true;
    item.red = colour->r;
    item.green = colour->g;
    item.blue = colour->b;
    item.hex = colour_hex(colour->r, colour->g, colour->b);
  }
  item.index = index;
  item.opacity = round_away(static_cast<double>(paint.opacity) * 100.0);
  item.visible = paint.visible;
  item.several = several;
  item.selected = selected;
  return item;
}

PropsModel document_model(const session::Session& s, const model::Document& doc) {
  PropsModel m;
  m.title = s.path() ? session::title_from_path(*s.path()) : std::string(doc.name.view());
  PropsSection sec{"DOCUMENT", {}};
  const std::vector<model::BoardInfo> boards = doc.board_infos(s.current_page());
  if (!boards.empty()) {
    const geom::Rect& r = boards.front().bounds;
    sec.rows.emplace_back(NumbersRow{{number_field("W", "", r.x1 - r.x0, "doc.w", "frameWidth"),
                                      number_field("H", "", r.y1 - r.y0, "doc.h", "frameHeight")}});
  }
  sec.rows.emplace_back(InfoRow{"Pages", fmt::format("{}", doc.pages_iter().size())});
  sec.rows.emplace_back(InfoRow{"Objects", fmt::format("{}", doc.nodes.size())});
  sec.rows.emplace_back(InfoRow{
      "File", s.path() ? base::to_valid_utf8(s.path()->string()) : std::string("not saved yet")});
  m.sections.push_back(std::move(sec));
  return m;
}

PropsModel build_model(const session::Session& s, const PanelState& state) {
  const model::Document& doc = s.shown();
  Objects o{doc, {}, props::edit_targets(doc, s.selection()), {}};
  if (o.ids.empty()) return document_model(s, doc);
  for (NodeId id : o.ids) {
    o.entries.push_back(doc.node(id));
    o.nodes.push_back(o.entries.back()->node.get());
  }
  const std::size_t n = o.ids.size();
  PropsModel m;
  m.title = n == 1 ? fmt::format("{} \u00b7 {}", kind_label(*o.nodes.front()),
                                 o.nodes.front()->name.view())
                   : fmt::format("{} objects", n);
  m.sections.push_back(object_section(o));
  m.sections.push_back(transform_section(o, state));
  m.sections.push_back(align_section(n, state));
  if (n > 1) m.sections.push_back(pathfinder_section());
  if (auto layout = layout_section(o, state)) m.sections.push_back(std::move(*layout));
  m.sections.push_back(appearance_section(o));
  if (auto shape = shape_section(o, state)) m.sections.push_back(std::move(*shape));
  std::vector<const model::Node*> painted;
  for (NodeId id : props::paint_targets(doc, o.ids)) painted.push_back(doc.node(id)->node.get());
  if (!painted.empty()) {
    m.sections.push_back(fill_section(doc, painted));
    m.sections.push_back(stroke_section(painted, state.active_stroke));
    m.sections.push_back(swap_section());
  }
  if (auto colours = colours_section(o)) m.sections.push_back(std::move(*colours));
  m.sections.push_back(info_section(o));
  return m;
}

std::vector<std::string> row_keys(const PropRow& row) {
  return std::visit(
      [](const auto& r) -> std::vector<std::string> {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, NumbersRow>) {
          std::vector<std::string> keys;
          for (const PropNumber& f : r.fields) keys.push_back(f.key);
          return keys;
        } else if constexpr (std::is_same_v<R, ButtonsRow>) {
          std::vector<std::string> keys;
          for (const ChoiceItem& b : r.buttons) keys.push_back(b.id);
          return keys;
        } else if constexpr (std::is_same_v<R, SwatchesRow>) {
          std::vector<std::string> keys;
          for (const ColourSwatch& c : r.swatches) keys.push_back(c.key);
          return keys;
        } else if constexpr (requires { r.key; }) {
          return {r.key};
        } else {
          return {};
        }
      },
      row);
}

}  // namespace app::props_view
