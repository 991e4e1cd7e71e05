#include "agent/encode/codec.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "agent/encode/ids.hpp"
#include "base/base64.hpp"
#include "model/document.hpp"
#include "model/image.hpp"
#include "model/node.hpp"

namespace agent::encode {

using nlohmann::json;

namespace {

constexpr std::string_view kImageOmitted = "(omitted: pass includeImages to get the PNG)";
constexpr std::string_view kImageMissing =
    "(missing: the document keeps no picture for this image)";

// Arrays and objects are filled in place: nlohmann's brace forms build a
// temporary array for every member, which triples the allocations of a
// record, and a page can hold 100,000 records.
json number_array(std::initializer_list<double> values) {
  json out = json::array();
  auto& items = out.get_ref<json::array_t&>();
  items.reserve(values.size());
  for (const double v : values) items.push_back(json_number(v));
  return out;
}

json point_array(const geom::Point& p) {
  return number_array({p.x, p.y});
}

json four_numbers(const std::array<double, 4>& values) {
  return number_array({values[0], values[1], values[2], values[3]});
}

// "Soft Light" -> "softLight": the label with its spaces dropped and its
// first letter lowered.
std::string node_blend_text(model::BlendMode mode) {
  std::string out;
  for (const char c : model::BlendMode::label(mode)) {
    if (c != ' ') out.push_back(c);
  }
  if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z')
    out[0] = static_cast<char>(out[0] - 'A' + 'a');
  return out;
}

std::string_view cap_text(model::paint::LineCap cap) {
  switch (cap) {
    case model::paint::LineCap::Butt:
      return "butt";
    case model::paint::LineCap::Round:
      return "round";
    case model::paint::LineCap::Square:
      return "square";
  }
  return "butt";
}

std::string_view join_text(model::paint::LineJoin join) {
  switch (join) {
    case model::paint::LineJoin::Miter:
      return "miter";
    case model::paint::LineJoin::Round:
      return "round";
    case model::paint::LineJoin::Bevel:
      return "bevel";
  }
  return "miter";
}

std::string_view align_text(model::LayoutAlign align) {
  switch (align) {
    case model::LayoutAlign::Start:
      return "start";
    case model::LayoutAlign::Center:
      return "center";
    case model::LayoutAlign::End:
      return "end";
  }
  return "start";
}

// Plain decimal, never an exponent, the fewest digits that read back.
void put_coordinate(std::string& out, double v) {
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec == std::errc()) out.append(buf, end);
}

void put_point(std::string& out, const geom::Point& p) {
  put_coordinate(out, p.x);
  out.push_back(',');
  put_coordinate(out, p.y);
}

std::string path_data(const geom::BezPath& path) {
  std::string out;
  for (const geom::PathEl& el : path) {
    if (!out.empty()) out.push_back(' ');
    switch (el.kind) {
      case geom::ElKind::MoveTo:
        out.push_back('M');
        put_point(out, el.p[0]);
        break;
      case geom::ElKind::LineTo:
        out.push_back('L');
        put_point(out, el.p[0]);
        break;
      case geom::ElKind::QuadTo:
        out.push_back('Q');
        put_point(out, el.p[0]);
        out.push_back(' ');
        put_point(out, el.p[1]);
        break;
      case geom::ElKind::CurveTo:
        out.push_back('C');
        put_point(out, el.p[0]);
        out.push_back(' ');
        put_point(out, el.p[1]);
        out.push_back(' ');
        put_point(out, el.p[2]);
        break;
      case geom::ElKind::ClosePath:
        out.push_back('Z');
        break;
    }
  }
  return out;
}

// The three layout flags the record does not spell out still make it
// carry "layout", so an agent sees that the node has layout settings.
bool has_layout_settings(const model::Node& node) {
  return node.absolute || node.width_sizing != model::Sizing::Fixed ||
         node.height_sizing != model::Sizing::Fixed || node.min_width || node.max_width ||
         node.fixed || node.h_constraint != model::Constraint::ConstraintStart ||
         node.v_constraint != model::Constraint::ConstraintStart;
}

json layout_json(const model::Node& node) {
  json out = json::object();
  out["width"] = model::stored_word(node.width_sizing);
  out["height"] = model::stored_word(node.height_sizing);
  out["absolute"] = node.absolute;
  if (node.min_width) out["minWidth"] = json_number(*node.min_width);
  if (node.max_width) out["maxWidth"] = json_number(*node.max_width);
  return out;
}

json image_text(const model::Document& doc, const model::NodeKind::Image& image,
                bool include_images) {
  if (!include_images) return kImageOmitted;
  const auto asset = doc.image(image.image);
  if (!asset) return kImageMissing;
  return base::base64_encode(asset->bytes());
}

// Step 14 of a record: what the node's kind adds.
void put_kind_members(json& out, const model::Document& doc, const model::Node& node,
                      bool include_images) {
  const model::NodeKind& kind = node.kind;
  if (const auto* group = kind.get<model::NodeKind::Group>()) {
    if (group->clip) out["clip"] = true;
    if (group->mask) {
      json& mask = out["mask"];
      mask["clip"] = group->mask->clip;
      mask["inverted"] = group->mask->inverted;
    }
  } else if (const auto* path = kind.get<model::NodeKind::Path>()) {
    out["path"]["svg"] = path_data(*path->elements);
  } else if (const auto* rect = kind.get<model::NodeKind::Rect>()) {
    json& shape = out["shape"];
    shape["rect"] = rect_array(rect->rect);
    shape["radii"] = four_numbers(rect->radii);
  } else if (const auto* ellipse = kind.get<model::NodeKind::Ellipse>()) {
    out["shape"]["rect"] = rect_array(ellipse->rect);
  } else if (const auto* text = kind.get<model::NodeKind::Text>()) {
    json& members = out["text"];
    members["content"] = text->run.text.str();
    members["family"] = text->run.family.str();
    members["style"] = text->run.style.str();
    members["size"] = json_number(text->run.size);
  } else if (const auto* image = kind.get<model::NodeKind::Image>()) {
    out["image"] = image_text(doc, *image, include_images);
    out["imageSize"] = number_array({image->image_size.width, image->image_size.height});
  } else if (const auto* frame = kind.get<model::NodeKind::Frame>()) {
    json& shape = out["shape"];
    shape["rect"] = rect_array(frame->rect);
    if (frame->corners) {
      const auto& radii = frame->corners->radii;
      const bool all_zero =
          radii[0] == 0.0 && radii[1] == 0.0 && radii[2] == 0.0 && radii[3] == 0.0;
      if (!all_zero) shape["radii"] = four_numbers(radii);
    }
    if (!frame->clips_content) out["clipsContent"] = false;
    if (frame->layout) out["autoLayout"] = encode_auto_layout(*frame->layout);
  } else if (const auto* instance = kind.get<model::NodeKind::Instance>()) {
    if (instance->master) out["master"] = node_uuid_text(doc, *instance->master);
  } else if (const auto* layer = kind.get<model::NodeKind::PaintLayer>()) {
    json& members = out["paintLayer"];
    members["blend"] = model::BlendMode::agent_name(layer->blend);
    members["opacity"] = json_number(layer->opacity);
  } else if (const auto* brush = kind.get<model::NodeKind::BrushStroke>()) {
    const model::BrushStroke& stroke = *brush->stroke;
    json& members = out["stroke"];
    members["brush"] = stroke.brush.str();
    members["width"] = json_number(stroke.width);
    members["smoothing"] = json_number(static_cast<double>(stroke.smoothing));
    members["points"] = stroke.points->size();
  }
}

bool takes_paints(model::NodeKind::Tag tag) {
  using Tag = model::NodeKind::Tag;
  return tag != Tag::Group && tag != Tag::Image && tag != Tag::PaintLayer;
}

}  // namespace

json json_number(double value) {
  if (!std::isfinite(value)) return nullptr;
  if (std::trunc(value) == value && std::fabs(value) < 9e15) {
    return static_cast<std::int64_t>(value);
  }
  return value;
}

json rect_array(const geom::Rect& rect) {
  return number_array({rect.x0, rect.y0, rect.x1 - rect.x0, rect.y1 - rect.y0});
}

std::string colour_text(const model::paint::Rgba& colour) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "#";
  for (const float channel : {colour.r, colour.g, colour.b, colour.a}) {
    int byte = 0;
    if (channel > 1.0f) {
      byte = 255;
    } else if (channel > 0.0f) {  // NaN and negatives stay 0
      byte = std::min(255, static_cast<int>(std::round(static_cast<double>(channel) * 255.0)));
    }
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0xf]);
  }
  return out;
}

json encode_stop(const model::paint::GradientStop& stop) {
  json out = json::object();
  out["offset"] = json_number(static_cast<double>(stop.offset));
  out["color"] = colour_text(stop.color);
  return out;
}

json encode_paint(const model::paint::Paint& paint) {
  json out = json::object();
  out["kind"] = model::paint::agent_word(paint.kind);
  if (const auto* solid = std::get_if<model::paint::Solid>(&paint.kind)) {
    out["color"] = colour_text(solid->color);
  } else {
    const auto gradient = [&](const auto& g) {
      json stops = json::array();
      for (const auto& stop : *g.stops) stops.push_back(encode_stop(stop));
      out["stops"] = std::move(stops);
      out["start"] = point_array(g.start);
      out["end"] = point_array(g.end);
    };
    if (const auto* linear = std::get_if<model::paint::Linear>(&paint.kind)) gradient(*linear);
    if (const auto* radial = std::get_if<model::paint::Radial>(&paint.kind)) gradient(*radial);
  }
  if (!paint.visible) out["hidden"] = true;
  if (!(paint.opacity == 1.0f)) out["opacity"] = json_number(static_cast<double>(paint.opacity));
  return out;
}

json encode_stroke(const model::paint::Stroke& stroke) {
  json out = json::object();
  out["paint"] = encode_paint(stroke.paint);
  out["width"] = json_number(stroke.width);
  out["cap"] = cap_text(stroke.cap);
  out["join"] = join_text(stroke.join);
  out["miterLimit"] = json_number(stroke.miter_limit);
  json& dashes = out["dashes"] = json::array();
  for (const double d : *stroke.dashes) dashes.push_back(json_number(d));
  return out;
}

json encode_auto_layout(const model::AutoLayout& layout) {
  json out = json::object();
  out["direction"] =
      layout.direction == model::LayoutDirection::Horizontal ? "horizontal" : "vertical";
  out["gap"] = json_number(layout.gap);
  out["spaceBetween"] = layout.space_between;
  out["padding"] = four_numbers(layout.padding);
  out["primary"] = align_text(layout.primary);
  out["counter"] = align_text(layout.counter);
  out["wrap"] = layout.wrap;
  out["counterGap"] = json_number(layout.counter_gap);
  if (layout.stack_below) out["stackBelow"] = json_number(*layout.stack_below);
  return out;
}

json encode_node(const model::Document& doc, const model::NodeEntry& entry, bool include_images) {
  const model::Node& node = *entry.node;
  json out = json::object();
  out["id"] = node_uuid_text(doc, entry.id);
  out["kind"] = node.kind.word();
  out["name"] = node.name.str();
  if (const auto parent = entry.parent.node_id()) {
    out["parent"] = node_uuid_text(doc, *parent);
  } else {
    out["page"] = numeric_id_text(entry.parent.page_id()->value);
  }
  if (!node.visible) out["hidden"] = true;
  if (node.locked) out["locked"] = true;
  if (!node.expanded) out["collapsed"] = true;
  if (!(node.opacity == 1.0)) out["opacity"] = json_number(node.opacity);
  if (node.blend_mode != model::BlendMode::Normal)
    out["blendMode"] = node_blend_text(node.blend_mode);
  if (node.owner) out["owner"] = node.owner->str();
  // Written exactly as stored: a NaN coefficient differs from the identity.
  const geom::Affine& t = node.transform;
  if (!(t.a == 1.0 && t.b == 0.0 && t.c == 0.0 && t.d == 1.0 && t.e == 0.0 && t.f == 0.0)) {
    out["transform"] = number_array({t.a, t.b, t.c, t.d, t.e, t.f});
  }
  if (node.lifted_from) out["liftedFrom"] = node.lifted_from->str();
  if (has_layout_settings(node)) out["layout"] = layout_json(node);
  put_kind_members(out, doc, node, include_images);
  if (!takes_paints(node.kind.tag())) return out;
  const auto& paints = *node.paints;
  const auto& strokes = *node.strokes;
  if (!paints.empty()) out["fill"] = encode_paint(paints[0]);
  if (!strokes.empty()) out["stroke"] = encode_stroke(strokes[0]);
  if (paints.size() > 1) {
    json more = json::array();
    for (std::size_t i = 1; i < paints.size(); ++i) more.push_back(encode_paint(paints[i]));
    out["moreFills"] = std::move(more);
  }
  if (strokes.size() > 1) {
    json more = json::array();
    for (std::size_t i = 1; i < strokes.size(); ++i) more.push_back(encode_stroke(strokes[i]));
    out["moreStrokes"] = std::move(more);
  }
  return out;
}

}  // namespace agent::encode
