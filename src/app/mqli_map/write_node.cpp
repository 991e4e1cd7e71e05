// One node as one file object, starting from the object it was read as.

#include <cmath>
#include <nlohmann/json.hpp>

#include "app/mqli_map/component.hpp"
#include "app/mqli_map/save.hpp"
#include "base/base64.hpp"
#include "commands/editable_path.hpp"
#include "io/import/doc.hpp"
#include "io/mqli/rect_contour.hpp"
#include "model/image.hpp"
#include "model/motion/track.hpp"

namespace app::mqli_map::save {

using namespace io::mqli;
namespace mk = model;
using Tag = mk::NodeKind::Tag;

namespace {

constexpr mk::Rgba kDefaultLabel{79.0f / 255.0f, 128.0f / 255.0f, 1.0f, 1.0f};

Matrix matrix(const geom::Affine& a) {
  return {a.a, a.b, a.c, a.d, a.e, a.f};
}
geom::Affine affine(const Matrix& m) {
  return {m.a, m.b, m.c, m.d, m.e, m.f};
}
bool is_identity(const geom::Affine& a) {
  return a.a == 1 && a.b == 0 && a.c == 0 && a.d == 1 && a.e == 0 && a.f == 0;
}

template <class E, class F>
E same_numbering(F v) {
  return static_cast<E>(static_cast<std::uint8_t>(v));
}

MqliObjectKind object_kind(const mk::Node& node) {
  const bool layer = node.layer_color.has_value();
  switch (node.kind.tag()) {
    case Tag::Group:
    case Tag::Instance:
      return layer ? MqliObjectKind::Layer : MqliObjectKind::Group;
    case Tag::PaintLayer:
      return MqliObjectKind::Group;
    case Tag::Path:
    case Tag::Rect:
    case Tag::Ellipse:
    case Tag::BrushStroke:
      return MqliObjectKind::Path;
    case Tag::Text:
      return MqliObjectKind::Text;
    case Tag::Image:
      return MqliObjectKind::Image;
    case Tag::Frame:
      return MqliObjectKind::Frame;
  }
  return MqliObjectKind::Group;
}

// True when b, c are 0, a, d are not, and it is not the identity.
bool axis_aligned(const Matrix& m) {
  return m.b == 0 && m.c == 0 && m.a != 0 && m.d != 0 && !m.is_identity();
}

MqliRectShape rect_shape(const mk::NodeKind::Rect& rect, const geom::Affine& world,
                         const std::optional<MqliRectShape>& start) {
  MqliRectShape s = start.value_or(MqliRectShape{});
  if (!start) s.extras.clear();
  const double x0 = rect.rect.x0, y0 = rect.rect.y0, x1 = rect.rect.x1, y1 = rect.rect.y1;
  if (s.x != x0 || s.y != y0 || s.x + s.width != x1 || s.y + s.height != y1) {
    s.x = x0;
    s.y = y0;
    s.width = x1 - x0;
    s.height = y1 - y0;
  }
  if (!(s.placement == matrix(world))) s.placement = matrix(world);
  s.radii = rect.radii;
  for (std::size_t i = 0; i < 4; ++i)
    s.corners[i] = static_cast<CornerKind>(std::min<std::uint8_t>(rect.corner_styles[i], 2));
  return s;
}

MqliRectShape frame_shape(const mk::NodeKind::Frame& frame, const geom::Affine& world,
                          const std::optional<MqliRectShape>& start) {
  MqliRectShape s;
  if (start) {
    s.x = start->x;
    s.y = start->y;
    s.width = start->width;
    s.height = start->height;
    s.placement = start->placement;
    s.extras = start->extras;
  } else {
    s.placement = frame.corners ? matrix(frame.corners->transform) : Matrix{};
  }
  const bool aligned = axis_aligned(s.placement);
  geom::Rect current{s.x, s.y, s.x + s.width, s.y + s.height};
  if (aligned) current = affine(s.placement).transform_rect(current);
  if (!(frame.rect == current)) {
    geom::Rect p = frame.rect;
    if (aligned) {
      if (const auto inverse = affine(s.placement).inverse()) p = inverse->transform_rect(p);
    }
    if (p.x0 != s.x || p.y0 != s.y) {
      s.x = p.x0;
      s.y = p.y0;
      s.width = p.x1 - p.x0;
      s.height = p.y1 - p.y0;
    } else if (p.x1 != s.x + s.width || p.y1 != s.y + s.height) {
      s.width = p.x1 - p.x0;
      s.height = p.y1 - p.y0;
    }
  }
  if (!is_identity(world)) s.placement = matrix(world * affine(s.placement));
  s.radii = frame.corners ? frame.corners->radii : std::array<double, 4>{};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint8_t kind = frame.corners ? frame.corners->flags[i] : 0;
    s.corners[i] = static_cast<CornerKind>(std::min<std::uint8_t>(kind, 2));
  }
  return s;
}

void write_fills(MqliObject& o, const mk::Node& node, const SaveContext& c) {
  const auto& paints = *node.paints;
  std::vector<mk::Paint> before;
  if (auto p = convert::paint_to_model(o.fill, c.tokens.id_of)) before.push_back(std::move(*p));
  for (const MqliPaint& m : o.more_fills)
    if (auto p = convert::paint_to_model(m, c.tokens.id_of)) before.push_back(std::move(*p));
  if (before == paints) return;
  const MqliPaint fill = o.fill;
  const std::vector<MqliPaint> more = o.more_fills;
  const auto previous = [&](std::size_t i) -> MqliPaint {
    if (i == 0) return fill;
    return i - 1 < more.size() ? more[i - 1] : MqliPaint{};
  };
  o.more_fills.clear();
  if (paints.empty()) {
    o.fill = MqliPaint{};
    return;
  }
  for (std::size_t i = 0; i < paints.size(); ++i) {
    MqliPaint p = convert::paint_to_file(previous(i), paints[i], c.tokens);
    if (i == 0) {
      o.fill = std::move(p);
    } else {
      o.more_fills.push_back(std::move(p));
    }
  }
}

void write_strokes(MqliObject& o, const mk::Node& node, const SaveContext& c) {
  const auto& strokes = *node.strokes;
  std::vector<mk::Stroke> before;
  if (auto s = convert::stroke_to_model(o.stroke, c.tokens.id_of)) before.push_back(std::move(*s));
  for (const MqliStroke& m : o.more_strokes)
    if (auto s = convert::stroke_to_model(m, c.tokens.id_of)) before.push_back(std::move(*s));
  if (before == strokes) return;
  const MqliStroke first = o.stroke;
  const std::vector<MqliStroke> more = o.more_strokes;
  const auto previous = [&](std::size_t i) -> MqliStroke {
    if (i == 0) return first;
    return i - 1 < more.size() ? more[i - 1] : MqliStroke{};
  };
  o.more_strokes.clear();
  if (strokes.empty()) {
    o.stroke->paint = MqliPaint{};
    return;
  }
  for (std::size_t i = 0; i < strokes.size(); ++i) {
    MqliStroke s = convert::stroke_to_file(previous(i), strokes[i], c.tokens);
    if (i == 0) {
      o.stroke = std::move(s);
    } else {
      o.more_strokes.push_back(std::move(s));
    }
  }
}

void write_image(MqliObject& o, const mk::NodeKind::Image& image, const SaveContext& c) {
  if (o.image) {
    const auto bytes = util::decode_base64(*o.image);
    if (mk::image_key(bytes) == image.image.view()) return;
  }
  if (const auto asset = c.document.image(image.image))
    o.image = base::base64_encode(asset->bytes());
}

}  // namespace

MqliObject write_node(const Uuid& uuid, const mk::Node& node, const geom::Affine& world,
                      const MqliObject* previous, const SaveContext& c) {
  const MqliObjectKind kind = object_kind(node);
  const bool kept = previous && previous->kind == kind;
  MqliObject o = kept ? *previous : io::import::doc::new_object(kind);
  o.id = uuid;
  o.kind = kind;
  o.name = node.name.str();

  o.visible = node.visible;
  o.locked = node.locked;
  o.expanded = node.expanded;
  o.opacity = node.opacity;
  o.blend_mode = same_numbering<BlendMode>(node.blend_mode.code());
  if (node.lifted_from) {
    o.lifted_from = node.lifted_from->str();
  } else {
    o.lifted_from.reset();
  }
  o.text_wrap = node.text_wrap;

  MqliLayout layout = *std::as_const(o.layout);
  layout.absolute = node.absolute;
  layout.preview = node.fixed;
  layout.width = same_numbering<Sizing>(node.width_sizing);
  layout.height = same_numbering<Sizing>(node.height_sizing);
  layout.constraint_h = same_numbering<Constraint>(node.h_constraint);
  layout.constraint_v = same_numbering<Constraint>(node.v_constraint);
  layout.min_width = node.min_width;
  layout.max_width = node.max_width;
  layout.extras = convert::attrs_to_extras(node.layout_attrs);
  if (layout.is_default()) {
    o.layout.reset();
  } else {
    o.layout = std::move(layout);
  }

  o.extras = convert::attrs_to_extras(node.attrs);
  if (node.motion && (!node.motion->tracks.empty() || node.motion->path))
    o.extras["motion"] = mk::motion::Motion::to_json(*node.motion);
  if (node.owner) {
    o.extras["owner"] = node.owner->str();
  } else {
    o.extras.erase("owner");
  }

  if (node.layer_color) {
    const mk::Rgba& label = *node.layer_color;
    const bool same = o.layer_color && convert::colour_to_model(*o.layer_color) == label;
    const bool default_absent = !o.layer_color && previous && label == kDefaultLabel;
    if (!same && !default_absent) o.layer_color = convert::colour_to_file(label);
  } else {
    o.layer_color.reset();
  }

  std::map<std::string, std::string> tokens;
  for (const auto& [key, text] : o.tokens)
    if (text.empty() || !c.tokens.id_of.contains(text)) tokens.emplace(key, text);
  for (const auto& [key, id] : *node.tokens) tokens.insert_or_assign(key.str(), c.tokens.text(id));
  o.tokens = std::move(tokens);

  if (node.component) {
    o.component = component::component_to_file(*node.component, world);
  } else {
    o.component.reset();
  }
  o.instance.reset();

  std::visit(
      [&](const auto& payload) {
        using P = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<P, mk::NodeKind::Group>) {
          o.clip = payload.clip;
          if (!payload.mask) {
            o.mask.reset();
          } else {
            MqliMask mask;
            mask.clip = payload.mask->clip;
            mask.inverted = payload.mask->inverted;
            if (o.mask) mask.extras = o.mask->extras;
            o.mask = std::move(mask);
          }
        } else if constexpr (std::is_same_v<P, mk::NodeKind::Path>) {
          const bool untouched = kept && is_identity(world) && !o.shape &&
                                 convert::contours_to_path(o.path.contours) == *payload.elements &&
                                 o.path.even_odd == (payload.fill_rule == geom::FillRule::EvenOdd);
          if (!untouched) {
            const geom::BezPath moved = geom::transformed(*payload.elements, world);
            o.path.contours = convert::path_to_file(moved, node.path_attrs.get());
            if (node.path_attrs) o.path.extras = convert::attrs_to_extras(node.path_attrs->attrs);
            o.path.even_odd = payload.fill_rule == geom::FillRule::EvenOdd;
          }
          o.shape.reset();
        } else if constexpr (std::is_same_v<P, mk::NodeKind::Rect>) {
          const std::optional<MqliRectShape> start = o.shape;
          MqliRectShape shape = rect_shape(payload, world, start);
          if (!(start && shape == *start && !o.path.contours.empty())) {
            o.path.contours = io::rounded_rect_contour(shape);
            o.path.even_odd = false;
          }
          o.shape = std::move(shape);
        } else if constexpr (std::is_same_v<P, mk::NodeKind::Ellipse>) {
          const geom::BezPath moved = geom::transformed(commands::ellipse_outline(payload.rect), world);
          o.path.contours = convert::path_to_contours(moved);
          o.path.even_odd = false;
          o.shape.reset();
        } else if constexpr (std::is_same_v<P, mk::NodeKind::BrushStroke>) {
          o.path.contours.clear();
          o.path.even_odd = false;
          o.shape.reset();
          const mk::BrushStroke& stroke = *payload.stroke;
          if (is_identity(world)) {
            o.extras["brushStroke"] = mk::BrushStroke::to_json(stroke);
          } else {
            std::vector<mk::BrushPoint> points = *stroke.points;
            for (mk::BrushPoint& p : points) {
              const geom::Point q = world.apply({p.x, p.y});
              p.x = q.x;
              p.y = q.y;
            }
            o.extras["brushStroke"] =
                mk::BrushStroke::to_json(mk::BrushStroke::with_points(stroke, std::move(points)));
          }
        } else if constexpr (std::is_same_v<P, mk::NodeKind::Text>) {
          o.text = write_text(payload.run, node.text_style, &*o.text, kept, c);
          o.transform = matrix(world);
        } else if constexpr (std::is_same_v<P, mk::NodeKind::Image>) {
          write_image(o, payload, c);
          o.transform = matrix(world);
        } else if constexpr (std::is_same_v<P, mk::NodeKind::Frame>) {
          o.shape = frame_shape(payload, world, o.shape);
          o.clips_content = payload.clips_content;
          o.exported = node.exported;
          if (!payload.layout) {
            o.auto_layout.reset();
          } else {
            const mk::AutoLayout& l = *payload.layout;
            MqliAutoLayout a;
            a.direction = same_numbering<LayoutDirection>(l.direction);
            a.gap = l.gap;
            a.space_between = l.space_between;
            a.padding = l.padding;
            a.primary = same_numbering<LayoutAlign>(l.primary);
            a.counter = same_numbering<LayoutAlign>(l.counter);
            a.counter_gap = l.counter_gap;
            a.wrap = l.wrap;
            a.stack_below = l.stack_below;
            if (o.auto_layout) a.extras = o.auto_layout->extras;
            o.auto_layout = std::move(a);
          }
        } else if constexpr (std::is_same_v<P, mk::NodeKind::Instance>) {
          o.clip = false;
          o.mask.reset();
          o.instance = component::instance_to_file(c.document, c, payload, world);
        } else if constexpr (std::is_same_v<P, mk::NodeKind::PaintLayer>) {
          o.clip = false;
          o.mask.reset();
          o.opacity = payload.opacity;
          o.blend_mode = same_numbering<BlendMode>(payload.blend.code());
          o.extras["paintLayer"] = JsonValue::object();
        }
      },
      node.kind.payload());

  if (node.kind.tag() == Tag::Frame && node.browser_view) {
    const mk::BrowserView& v = *node.browser_view;
    MqliBrowserView view;
    view.url = v.url.str();
    if (v.picture) view.picture = v.picture->str();
    view.scroll = {v.scroll[0], v.scroll[1]};
    view.on = v.on;
    view.extras = convert::attrs_to_extras(v.attrs);
    view.picture_extras = convert::attrs_to_extras(v.state);
    o.browser_view = std::move(view);
  } else {
    o.browser_view.reset();
  }

  if (kind == MqliObjectKind::Path || kind == MqliObjectKind::Text || kind == MqliObjectKind::Frame)
    write_fills(o, node, c);
  write_strokes(o, node, c);
  return o;
}

}  // namespace app::mqli_map::save
