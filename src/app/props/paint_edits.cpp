#include "app/props/paint_edits.hpp"

#include <algorithm>
#include <cmath>

#include "commands/node_edits.hpp"

namespace app::props {
namespace {

using model::NodeKind;
using Tag = NodeKind::Tag;

constexpr Rgba kBlack{0.0f, 0.0f, 0.0f, 1.0f};
constexpr Rgba kWhite{1.0f, 1.0f, 1.0f, 1.0f};

bool is_paint_kind(Tag tag) {
  return tag == Tag::Path || tag == Tag::Rect || tag == Tag::Ellipse || tag == Tag::Text ||
         tag == Tag::Frame;
}

// The list index of a panel position; none past the list.
std::optional<std::size_t> index_of(std::size_t count, std::size_t position) {
  if (position >= count) return std::nullopt;
  return count - 1 - position;
}

template <class Change>
void change_fills(Node& n, Change change) {
  auto fills = std::make_shared<std::vector<Paint>>(*n.paints);
  change(*fills);
  n.paints = std::move(fills);
}

template <class Change>
void change_strokes(Node& n, Change change) {
  auto strokes = std::make_shared<std::vector<Stroke>>(*n.strokes);
  change(*strokes);
  n.strokes = std::move(strokes);
}

Paint solid_of(Rgba colour) {
  Paint p = Paint::solid(colour);
  p.opacity = 1.0f;
  p.visible = true;
  return p;
}

// A gradient's first stop colour, black without stops; a solid's colour.
Rgba lead_colour(const Paint& p) {
  if (const auto* solid = std::get_if<model::paint::Solid>(&p.kind)) return solid->color;
  const model::paint::GradientStops* stops = nullptr;
  if (const auto* linear = std::get_if<model::paint::Linear>(&p.kind)) stops = &linear->stops;
  if (const auto* radial = std::get_if<model::paint::Radial>(&p.kind)) stops = &radial->stops;
  if (stops && !(*stops)->empty()) return (*stops)->front().color;
  return kBlack;
}

std::uint8_t capped(std::uint8_t code, std::uint8_t most) { return std::min(code, most); }

}  // namespace

std::vector<NodeId> paint_targets(const model::Document& doc, std::span<const NodeId> ids) {
  std::vector<NodeId> out;
  for (NodeId id : ids) {
    for (NodeId sub : doc.subtree_ids(id)) {
      const model::NodeEntry* e = doc.node(sub);
      if (e && is_paint_kind(e->node->kind.tag())) out.push_back(sub);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void node_swap_fill_stroke(Node& n) {
  const bool has_fill = !n.paints->empty();
  const bool has_stroke = !n.strokes->empty();
  if (has_fill && has_stroke) {
    const Paint fill = n.paints->back();
    const Paint stroke = n.strokes->back().paint;
    change_fills(n, [&](std::vector<Paint>& f) { f.back() = stroke; });
    change_strokes(n, [&](std::vector<Stroke>& s) { s.back().paint = fill; });
  } else if (has_fill) {
    const Paint fill = n.paints->back();
    change_fills(n, [](std::vector<Paint>& f) { f.pop_back(); });
    Stroke added = Stroke::solid(kBlack, 1.0);
    added.paint = fill;
    change_strokes(n, [&](std::vector<Stroke>& s) { s.push_back(std::move(added)); });
  } else if (has_stroke) {
    const Paint stroke = n.strokes->back().paint;
    change_fills(n, [&](std::vector<Paint>& f) { f.push_back(stroke); });
    change_strokes(n, [](std::vector<Stroke>& s) { s.pop_back(); });
  }
}

void node_default_fill_stroke(Node& n) {
  n.paints = std::make_shared<const std::vector<Paint>>(std::vector<Paint>{solid_of(kWhite)});
  n.strokes =
      std::make_shared<const std::vector<Stroke>>(std::vector<Stroke>{Stroke::solid(kBlack, 1.0)});
}

void node_paste_appearance(const CopiedProperties& copied, Node& n) {
  n.paints = copied.fills;
  n.strokes = copied.strokes;
  n.opacity = copied.opacity;
  n.blend_mode = copied.blend;
  auto* text = n.kind.get_mut<NodeKind::Text>();
  if (text && copied.text_style) commands::take_text_look(text->run, *copied.text_style);
}

void node_add_fill(Node& n) {
  change_fills(n, [](std::vector<Paint>& f) { f.push_back(solid_of({0.85f, 0.85f, 0.85f, 1.0f})); });
}

void node_add_stroke(Node& n) {
  const double width = n.strokes->empty() ? 1.0 : n.strokes->back().width;
  const Rgba colour = n.strokes->empty() ? kBlack : lead_colour(n.strokes->back().paint);
  Stroke added = Stroke::solid(colour, width);
  added.paint = solid_of(colour);
  change_strokes(n, [&](std::vector<Stroke>& s) { s.push_back(std::move(added)); });
}

void node_set_stroke_attr(Node& n, std::size_t position, const StrokeAttr& attr) {
  const auto index = index_of(n.strokes->size(), position);
  if (!index) return;
  change_strokes(n, [&](std::vector<Stroke>& strokes) {
    Stroke& s = strokes[*index];
    std::visit(
        [&](const auto& a) {
          using A = std::decay_t<decltype(a)>;
          if constexpr (std::is_same_v<A, StrokeAttr::Align>) {
            s.align = static_cast<model::paint::StrokeAlign>(capped(a.code, 2));
          } else if constexpr (std::is_same_v<A, StrokeAttr::Cap>) {
            s.cap = static_cast<model::paint::LineCap>(capped(a.code, 2));
          } else if constexpr (std::is_same_v<A, StrokeAttr::Join>) {
            s.join = static_cast<model::paint::LineJoin>(capped(a.code, 2));
          } else if constexpr (std::is_same_v<A, StrokeAttr::Dashes>) {
            s.dashes = std::make_shared<const std::vector<double>>(a.lengths);
          } else if constexpr (std::is_same_v<A, StrokeAttr::AlignDashes>) {
            s.align_dashes = a.on;
          } else if constexpr (std::is_same_v<A, StrokeAttr::StartArrow>) {
            s.start_arrow = static_cast<model::paint::ArrowKind>(capped(a.code, 5));
          } else if constexpr (std::is_same_v<A, StrokeAttr::EndArrow>) {
            s.end_arrow = static_cast<model::paint::ArrowKind>(capped(a.code, 5));
          } else {
            s.arrow_scale = a.scale >= 1.0 ? a.scale : 1.0;
          }
        },
        attr.value);
  });
}

void node_set_stroke_width(Node& n, std::size_t position, const NumberEdit& edit) {
  const auto index = index_of(n.strokes->size(), position);
  if (!index) return;
  change_strokes(n, [&](std::vector<Stroke>& strokes) {
    strokes[*index].width = edited_length(edit, strokes[*index].width);
  });
}

std::optional<Paint> convert_paint_kind(const Paint& paint, std::uint32_t code) {
  if (code == 0) return std::nullopt;
  Paint out = paint;
  const auto* solid = std::get_if<model::paint::Solid>(&paint.kind);
  const auto* linear = std::get_if<model::paint::Linear>(&paint.kind);
  const auto* radial = std::get_if<model::paint::Radial>(&paint.kind);
  if (code == 1) {
    if (!solid) out.kind = model::paint::Solid{lead_colour(paint)};
    return out;
  }
  const bool want_linear = code == 2;
  if ((want_linear && linear) || (!want_linear && radial)) return out;
  model::paint::GradientStops stops;
  if (linear) stops = linear->stops;
  if (radial) stops = radial->stops;
  if (solid) {
    stops = model::paint::make_stops({{0.0f, solid->color}, {1.0f, kWhite}});
  }
  if (want_linear) {
    out.kind = model::paint::Linear{{0.0, 0.5}, {1.0, 0.5}, stops};
  } else {
    out.kind = model::paint::Radial{{0.5, 0.5}, {1.0, 0.5}, stops};
  }
  return out;
}

std::optional<Paint> LayerOp::apply(const std::optional<Paint>& paint) const {
  return std::visit(
      [&](const auto& op) -> std::optional<Paint> {
        using O = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<O, Remove>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<O, Hide>) {
          if (!paint) return std::nullopt;
          Paint p = *paint;
          p.visible = !op.hidden;
          return p;
        } else if constexpr (std::is_same_v<O, Opacity>) {
          if (!paint) return std::nullopt;
          Paint p = *paint;
          const double v = op.percent / 100.0;
          p.opacity = static_cast<float>(v > 0.0 ? std::min(v, 1.0) : 0.0);
          return p;
        } else if constexpr (std::is_same_v<O, Blend>) {
          if (!paint) return std::nullopt;
          Paint p = *paint;
          if (auto mode = model::paint::BlendMode::from_code(op.code)) p.blend = *mode;
          return p;
        } else if constexpr (std::is_same_v<O, Colour>) {
          if (!paint) return solid_of(op.colour);
          Paint p = *paint;
          auto first_stop = [&](model::paint::GradientStops& stops) {
            if (stops->empty()) return;
            std::vector<model::paint::GradientStop> copy = *stops;
            copy.front().color = op.colour;
            stops = model::paint::make_stops(std::move(copy));
          };
          if (auto* s = std::get_if<model::paint::Solid>(&p.kind)) s->color = op.colour;
          if (auto* l = std::get_if<model::paint::Linear>(&p.kind)) first_stop(l->stops);
          if (auto* r = std::get_if<model::paint::Radial>(&p.kind)) first_stop(r->stops);
          return p;
        } else {
          if (!paint) {
            if (op.code == 0) return std::nullopt;
            return convert_paint_kind(solid_of(kBlack), op.code);
          }
          return convert_paint_kind(*paint, op.code);
        }
      },
      value);
}

void edit_paint_layer(Node& n, bool strokes, std::size_t position, const LayerOp& op) {
  const std::size_t count = strokes ? n.strokes->size() : n.paints->size();
  if (count == 0) {
    if (position != 0) return;
    std::optional<Paint> made = op.apply(std::nullopt);
    if (!made) return;
    if (strokes) {
      Stroke s = Stroke::solid(kBlack, 1.0);
      s.paint = std::move(*made);
      change_strokes(n, [&](std::vector<Stroke>& list) { list.push_back(std::move(s)); });
    } else {
      change_fills(n, [&](std::vector<Paint>& list) { list.push_back(std::move(*made)); });
    }
    return;
  }
  const auto index = index_of(count, position);
  if (!index) return;
  const auto at = static_cast<std::ptrdiff_t>(*index);
  if (strokes) {
    std::optional<Paint> result = op.apply((*n.strokes)[*index].paint);
    change_strokes(n, [&](std::vector<Stroke>& list) {
      if (result) {
        list[*index].paint = std::move(*result);
      } else {
        list.erase(list.begin() + at);
      }
    });
  } else {
    std::optional<Paint> result = op.apply((*n.paints)[*index]);
    change_fills(n, [&](std::vector<Paint>& list) {
      if (result) {
        list[*index] = std::move(*result);
      } else {
        list.erase(list.begin() + at);
      }
    });
  }
}

void node_move_paint_layer(Node& n, bool strokes, std::size_t from, std::size_t to) {
  const std::size_t count = strokes ? n.strokes->size() : n.paints->size();
  if (from >= count || to >= count) return;
  auto move = [&](auto& list) {
    const std::size_t src = count - 1 - from;
    auto layer = std::move(list[src]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(src));
    // The shortened list holds count − 1 entries.
    const std::size_t dst = count - 1 - to;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(dst, list.size())),
                std::move(layer));
  };
  if (strokes) {
    change_strokes(n, move);
  } else {
    change_fills(n, move);
  }
}

}  // namespace app::props
