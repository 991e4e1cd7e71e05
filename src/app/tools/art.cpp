#include "app/tools/art.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/session/session.hpp"
#include "app/tools/frames.hpp"
#include "app/tools/style.hpp"
#include "commands/geometry.hpp"
#include "geom/svg_path.hpp"
#include "model/tx/apply.hpp"

namespace app::tools::art {

using model::NodeKind;
using Tag = model::NodeKind::Tag;
using model::paint::Paint;
using model::paint::Stroke;

namespace {

// Colours written as 8-bit text come back rounded: a paint read back from
// what document_get wrote is the same paint when it rounds the same.
bool same_colour(const model::paint::Rgba& a, const model::paint::Rgba& b) {
  return model::paint::Rgba::same_8bit(a, b);
}

bool same_stops(const model::paint::GradientStops& a, const model::paint::GradientStops& b) {
  if (a->size() != b->size()) return false;
  for (std::size_t i = 0; i < a->size(); ++i) {
    if (std::fabs((*a)[i].offset - (*b)[i].offset) > 1e-6f ||
        !same_colour((*a)[i].color, (*b)[i].color)) {
      return false;
    }
  }
  return true;
}

bool same_paint(const Paint& a, const Paint& b) {
  if (a.visible != b.visible || std::fabs(a.opacity - b.opacity) > 1e-6f ||
      a.kind.index() != b.kind.index()) {
    return false;
  }
  if (const auto* s = std::get_if<model::paint::Solid>(&a.kind)) {
    return same_colour(s->color, std::get<model::paint::Solid>(b.kind).color);
  }
  const auto near = [](geom::Point p, geom::Point q) {
    return std::fabs(p.x - q.x) < 1e-9 && std::fabs(p.y - q.y) < 1e-9;
  };
  if (const auto* l = std::get_if<model::paint::Linear>(&a.kind)) {
    const auto& m = std::get<model::paint::Linear>(b.kind);
    return near(l->start, m.start) && near(l->end, m.end) && same_stops(l->stops, m.stops);
  }
  const auto& r = std::get<model::paint::Radial>(a.kind);
  const auto& q = std::get<model::paint::Radial>(b.kind);
  return near(r.start, q.start) && near(r.end, q.end) && same_stops(r.stops, q.stops);
}

bool same_stroke(const Stroke& a, const Stroke& b) {
  Stroke x = a;
  x.paint = b.paint;
  return same_paint(a.paint, b.paint) && x == b;
}

ToolError invalid(std::string_view reason) {
  return bad_params(fmt::format("The object JSON is not valid: {}.", reason));
}

}  // namespace

std::string_view kind_name(Tag tag) {
  switch (tag) {
    case Tag::Group:
      return "group";
    case Tag::Path:
      return "path";
    case Tag::Rect:
      return "rect";
    case Tag::Ellipse:
      return "ellipse";
    case Tag::Text:
      return "text";
    case Tag::Image:
      return "image";
    case Tag::Frame:
      return "frame";
    case Tag::Instance:
      return "instance";
    case Tag::PaintLayer:
      return "paintLayer";
    case Tag::BrushStroke:
      return "brushStroke";
  }
  return "group";
}

std::optional<geom::Rect> rect_param(const Json& value) {
  if (!value.is_array() || value.size() != 4) return std::nullopt;
  for (const Json& e : value) {
    if (!e.is_number() || !std::isfinite(e.get<double>())) return std::nullopt;
  }
  const double x = value[0].get<double>(), y = value[1].get<double>();
  return geom::Rect{x, y, x + value[2].get<double>(), y + value[3].get<double>()};
}

std::optional<std::string> stack_below_note(const model::Document& doc, NodeId id) {
  return frames::stack_below_note(doc, id);
}

ToolResult update_object(session::Session& session, const EditOrigin& origin, const Json& params) {
  const Json& object = member(params, "object");
  if (!object.is_object()) {
    return std::unexpected(
        bad_params("“object” must be DocumentCodec object JSON, as document_get returns it."));
  }
  const model::Document doc = target_document(session, origin);
  const Json& id_value = member(object, "id");
  if (!id_value.is_string()) return std::unexpected(invalid("it has no id"));
  const std::string& id_given = id_value.get_ref<const std::string&>();
  const auto id = resolve_id(doc, id_given);
  if (!id) return std::unexpected(bad_params(fmt::format("No object has the id {}.", id_given)));
  const model::NodeEntry* entry = doc.node(*id);
  const model::Node& before = *entry->node;
  if (before.is_layer()) {
    return std::unexpected(bad_params("Layers can't be replaced; edit the objects in them."));
  }
  const Tag tag = before.kind.tag();
  if (const Json& k = member(object, "kind"); k.is_string()) {
    const std::string& given = k.get_ref<const std::string&>();
    if (given != kind_name(tag) && ((given == "group") != (tag == Tag::Group))) {
      return std::unexpected(
          bad_params("A group stays a group, and a path, text or image stays one of those."));
    }
  }
  if (locked_or_inside_locked(doc, *id)) {
    return std::unexpected(
        bad_params("That object is locked. The user can unlock it in the Layers panel."));
  }
  if (auto open = check_unlocked(session, origin); !open) return std::unexpected(open.error());

  model::Node node = before;
  if (const Json& v = member(object, "name"); v.is_string()) {
    node.name = model::SharedText(v.get<std::string>());
  }
  // Only an explicit "hidden" changes visibility: a partial update must not
  // undo the person's Hide.
  if (const Json& v = member(object, "hidden"); !v.is_null()) {
    if (!v.is_boolean()) return std::unexpected(bad_params("“hidden” must be true or false."));
    node.visible = !v.get<bool>();
  }
  if (const Json& v = member(object, "locked"); v.is_boolean()) node.locked = v.get<bool>();
  if (const Json& v = member(object, "opacity"); v.is_number()) {
    const double o = v.get<double>();
    if (!(o >= 0.0 && o <= 1.0)) return std::unexpected(bad_params("“opacity” must be 0 to 1."));
    node.opacity = o;
  }
  if (const Json& v = member(object, "blendMode"); v.is_string()) {
    const std::string& text = v.get_ref<const std::string&>();
    const auto mode = style::parse_blend_mode(text);
    if (!mode) {
      return std::unexpected(bad_params(fmt::format("“blendMode” {} is not a blend mode.", text)));
    }
    node.blend_mode = *mode;
  }
  if (object.contains("transform")) {
    const Json& v = object["transform"];
    std::vector<double> numbers;
    if (v.is_array()) {
      for (const Json& e : v) {
        if (e.is_number() && numbers.size() < 7) numbers.push_back(e.get<double>());
      }
    }
    if (numbers.size() != 6 ||
        !std::all_of(numbers.begin(), numbers.end(), [](double d) { return std::isfinite(d); })) {
      return std::unexpected(invalid("transform must be 6 numbers"));
    }
    node.transform =
        geom::Affine{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]};
  }
  if (const Json& v = member(object, "fill"); !v.is_null()) {
    auto paint = style::read_paint(v, "fill");
    if (!paint) return std::unexpected(paint.error());
    const bool same = *paint ? node.paints->size() == 1 && same_paint(node.paints->front(), **paint)
                             : node.paints->empty();
    if (!same) {
      node.paints = *paint ? std::make_shared<const std::vector<Paint>>(1, **paint)
                           : std::make_shared<const std::vector<Paint>>();
    }
  }
  if (const Json& v = member(object, "stroke"); v.is_object()) {
    auto change = style::read_stroke_change(v);
    if (!change) return std::unexpected(change.error());
    std::vector<Stroke> strokes = style::apply_stroke_change(*change, *node.strokes);
    const bool same = strokes.size() == node.strokes->size() &&
                      (strokes.empty() || same_stroke(node.strokes->front(), strokes.front()));
    if (!same) node.strokes = std::make_shared<const std::vector<Stroke>>(std::move(strokes));
  }
  if (const Json& shape = member(object, "shape"); shape.is_object()) {
    const auto rect = rect_param(member(shape, "rect"));
    if (auto* r = node.kind.get_mut<NodeKind::Rect>()) {
      if (rect) r->rect = *rect;
      if (const Json& radii = member(shape, "radii"); radii.is_array() && radii.size() == 4) {
        for (std::size_t i = 0; i < 4; ++i) {
          r->radii[i] = radii[i].is_number() && std::isfinite(radii[i].get<double>())
                            ? std::max(0.0, radii[i].get<double>())
                            : 0.0;
        }
      }
    } else if (auto* e = node.kind.get_mut<NodeKind::Ellipse>()) {
      if (rect) e->rect = *rect;
    } else if (auto* f = node.kind.get_mut<NodeKind::Frame>()) {
      if (rect) f->rect = *rect;
      if (const Json& radii = member(shape, "radii"); !radii.is_null()) {
        auto read = frames::read_radius(radii, "shape.radii");
        if (!read) return std::unexpected(read.error());
        const bool any = std::any_of(read->begin(), read->end(), [](double r) { return r != 0.0; });
        if (any || f->corners) {
          model::RoundedCorners corners = f->corners ? *f->corners : model::RoundedCorners{};
          if (corners.radii != *read) {
            corners.radii = *read;
            f->corners = std::make_shared<const model::RoundedCorners>(corners);
          }
        }
      }
    }
  }
  auto* frame = node.kind.get_mut<NodeKind::Frame>();
  if (object.contains("autoLayout")) {
    if (!frame) return std::unexpected(bad_params("“autoLayout” is for a frame."));
    const Json& v = object["autoLayout"];
    if (v.is_null()) {
      frame->layout.reset();
    } else {
      model::AutoLayout start;
      if (frame->layout) {
        start = *frame->layout;
      } else {
        start.gap = 10.0;
        start.counter_gap = 10.0;
        start.padding = {10.0, 10.0, 10.0, 10.0};
      }
      auto read = frames::read_auto_layout(v, start);
      if (!read) return std::unexpected(read.error());
      frame->layout = *read;
    }
  }
  if (const Json& v = member(object, "layout"); !v.is_null()) {
    auto read = frames::read_layout(v, frames::LayoutSpec::of(node));
    if (!read) return std::unexpected(read.error());
    read->apply_to(node);
  }
  if (const Json& v = member(object, "clipsContent"); v.is_boolean() && frame) {
    frame->clips_content = v.get<bool>();
  }
  if (const Json& v = member(object, "path"); v.is_object() && tag == Tag::Path) {
    if (const Json& svg = member(v, "svg"); svg.is_string()) {
      auto path = geom::read_svg_path(svg.get_ref<const std::string&>());
      if (!path) return std::unexpected(invalid(geom::message(path.error())));
      auto* p = node.kind.get_mut<NodeKind::Path>();
      if (!(*p->elements == *path)) {
        p->elements = std::make_shared<const geom::BezPath>(std::move(*path));
      }
    }
  }
  if (const Json& v = member(object, "text"); v.is_object() && tag == Tag::Text) {
    auto& run = node.kind.get_mut<NodeKind::Text>()->run;
    if (const Json& c = member(v, "content");
        c.is_string() && c.get_ref<const std::string&>() != run.text.view()) {
      run.text = model::SharedText(c.get<std::string>());
    }
    if (const Json& f = member(v, "family"); f.is_string()) {
      run.family = model::SharedText(f.get<std::string>());
    }
    if (const Json& s = member(v, "style"); s.is_string()) {
      run.style = model::SharedText(s.get<std::string>());
    }
    if (const Json& s = member(v, "size");
        s.is_number() && s.get<double>() > 0.0 && std::isfinite(s.get<double>())) {
      run.size = s.get<double>();
    }
  }
  if (auto* text = node.kind.get_mut<NodeKind::Text>(); text && text->run.area &&
                                                        node.height_sizing == model::Sizing::Hug &&
                                                        text->run.area->height > 0.0) {
    text->run.area->height = 0.0;
  }

  const auto* before_frame = before.kind.get<NodeKind::Frame>();
  const bool wrapped_before = before_frame && before_frame->layout && before_frame->layout->wrap;
  const bool wraps_now = frame && frame->layout && frame->layout->wrap;
  std::vector<std::pair<NodeId, double>> min_widths;
  if (wraps_now && !wrapped_before) {
    // Measured with the new layout in place, as the frame will flow.
    model::Document trial = doc;
    auto applied = model::tx::apply(doc, model::tx::Tx::make("trial").with(model::tx::TxOp::SetNode{
                                             std::make_shared<const model::Node>(node), *id}));
    if (applied) trial = std::move(applied->document);
    min_widths = frames::wrap_min_widths(trial, *id);
  }
  if (node == before && min_widths.empty()) {
    return Json{{"id", id_text(doc, *id)}, {"bounds", bounds_json(doc, {*id})}};
  }
  model::tx::Tx tx = make_history_entry(origin, "Edit Object");
  tx.push(model::tx::TxOp::SetNode{std::make_shared<const model::Node>(std::move(node)), *id});
  for (const auto& [child, width] : min_widths) {
    model::Node c = *doc.node(child)->node;
    c.min_width = width;
    tx.push(model::tx::TxOp::SetNode{std::make_shared<const model::Node>(std::move(c)), child});
  }
  if (auto done = commit(session, origin, std::move(tx), "agent.update_object"); !done) {
    return std::unexpected(done.error());
  }
  const model::Document& after = target_document(session, origin);
  Json answer{{"id", id_text(after, *id)}, {"bounds", bounds_json(after, {*id})}};
  if (auto note = stack_below_note(after, *id)) answer["notes"] = Json::array({*note});
  return answer;
}

}  // namespace app::tools::art
