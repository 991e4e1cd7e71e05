// Object bounds in document coordinates.

#include <cmath>

#include "io/import/doc.hpp"
#include "io/import/geom.hpp"
#include "io/import/text.hpp"

namespace io::import::doc {

using namespace io::mqli;

namespace {

// min and max where a NaN loses to the other operand.
double lo(double a, double b) {
  return std::fmin(a, b);
}
double hi(double a, double b) {
  return std::fmax(a, b);
}

Rect normalised(Rect r) {
  if (r.width < 0) {
    r.x += r.width;
    r.width = -r.width;
  }
  if (r.height < 0) {
    r.y += r.height;
    r.height = -r.height;
  }
  return r;
}

bool zero_sized(const Rect& r) {
  return r.width == 0 && r.height == 0;
}

bool stroke_counts(const MqliStroke& s) {
  const MqliPaint& p = s.paint;
  if (p.hidden || p.kind == PaintKind::None) return false;
  if (p.kind == PaintKind::Solid && p.color.a == 0) return false;
  if ((p.kind == PaintKind::Linear || p.kind == PaintKind::Radial) && p.stops.empty()) return false;
  return s.width > 0;
}

// The measure shared by object_bounds and object_bounds_at; they differ
// only in how a clip group's first child counts its strokes.
struct Measure {
  std::span<const MqliObject> objects;
  const ChildIndex& children;
  bool clip_child_without_strokes;

  Rect at(std::size_t i, std::size_t depth, bool strokes) const {
    if (depth > kMaxBoundsDepth) return {};
    const MqliObject& o = objects[i];
    const auto found = children.find(o.id);
    static const std::vector<std::size_t> kNone;
    const std::vector<std::size_t>& kids = found == children.end() ? kNone : found->second;
    const auto unite_children = [&](bool s) {
      Rect collected;
      for (const std::size_t k : kids) collected = unite(collected, at(k, depth + 1, s));
      return collected;
    };
    switch (o.kind) {
      case MqliObjectKind::Layer:
      case MqliObjectKind::Group:
        if (kids.empty()) return {};
        if (o.clip)
          return at(kids.front(), depth + 1, clip_child_without_strokes ? false : strokes);
        return unite_children(strokes);
      case MqliObjectKind::Frame: {
        Rect own = own_bounds(o);
        if (strokes) own = stroke_inflated_bounds(o, own);
        if (o.clips_content || kids.empty()) return own;
        const Rect k = unite_children(strokes);
        if (zero_sized(k)) return own;
        if (zero_sized(own)) return k;
        return unite(own, k);
      }
      case MqliObjectKind::Text:
        return own_bounds(o);
      case MqliObjectKind::Path:
      case MqliObjectKind::Image:
        break;
    }
    const Rect own = own_bounds(o);
    return strokes ? stroke_inflated_bounds(o, own) : own;
  }
};

}  // namespace

Rect unite(const Rect& collected, const Rect& next) {
  if (next.is_empty()) return collected;
  if (zero_sized(collected)) return next;
  if (zero_sized(next)) return collected;
  const Rect a = normalised(collected);
  const Rect b = normalised(next);
  const double x0 = lo(a.x, b.x);
  const double y0 = lo(a.y, b.y);
  const double x1 = hi(a.x + a.width, b.x + b.width);
  const double y1 = hi(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

Rect transform_rect_bounds(const Matrix& m, const Rect& r) {
  if (m.b == 0 && m.c == 0) {
    if (m.a == 1 && m.d == 1) return {r.x + m.e, r.y + m.f, r.width, r.height};
  }
  const Point corners[4] = {m.apply({r.x, r.y}), m.apply({r.x + r.width, r.y}),
                            m.apply({r.x + r.width, r.y + r.height}),
                            m.apply({r.x, r.y + r.height})};
  double x0 = corners[0].x;
  double y0 = corners[0].y;
  double x1 = x0;
  double y1 = y0;
  for (const Point& p : corners) {
    x0 = lo(x0, p.x);
    y0 = lo(y0, p.y);
    x1 = hi(x1, p.x);
    y1 = hi(y1, p.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

Rect path_bounds(const MqliPath& path) {
  const ::geom::BezPath elements = geom::path_elements(path);
  const auto box = ::geom::bounding_box(elements);
  if (!box) return {};
  return {box->x0, box->y0, box->x1 - box->x0, box->y1 - box->y0};
}

Rect own_bounds(const MqliObject& o) {
  switch (o.kind) {
    case MqliObjectKind::Layer:
    case MqliObjectKind::Group:
      return {};
    case MqliObjectKind::Path:
      return path_bounds(o.path);
    case MqliObjectKind::Text: {
      const text::TextBox box = mqli::estimate_text_box(o.text);
      return transform_rect_bounds(o.transform, {box.x, box.y, box.width, box.height});
    }
    case MqliObjectKind::Image: {
      const auto size = o.image ? util::png_size_from_base64(*o.image) : std::nullopt;
      const Rect r{0, 0, size ? static_cast<double>(size->width) : 0,
                   size ? static_cast<double>(size->height) : 0};
      return transform_rect_bounds(o.transform, r);
    }
    case MqliObjectKind::Frame: {
      if (!o.shape) return path_bounds(o.path);
      const Rect r{o.shape->x, o.shape->y, o.shape->width, o.shape->height};
      return o.shape->placement.is_identity() ? r : transform_rect_bounds(o.shape->placement, r);
    }
  }
  return {};
}

Rect stroke_inflated_bounds(const MqliObject& o, const Rect& r) {
  double widest = -1;
  if (stroke_counts(o.stroke)) widest = o.stroke->width;
  for (const MqliStroke& s : o.more_strokes)
    if (stroke_counts(s)) widest = std::max(widest, s.width);
  if (widest < 0) return r;
  return {r.x - widest / 2, r.y - widest / 2, r.width + widest, r.height + widest};
}

ChildIndex child_index(const MqliDocument& doc) {
  ChildIndex index;
  for (std::size_t i = 0; i < doc.objects.size(); ++i)
    if (doc.objects[i].parent) index[*doc.objects[i].parent].push_back(i);
  return index;
}

Rect object_bounds_at(std::span<const MqliObject> objects, const ChildIndex& children,
                      std::size_t position, std::size_t depth, bool with_strokes) {
  return Measure{objects, children, false}.at(position, depth, with_strokes);
}

Rect object_bounds(const MqliDocument& doc, const Uuid& id, bool with_strokes, std::size_t depth) {
  if (depth > kMaxBoundsDepth) return {};
  for (std::size_t i = 0; i < doc.objects.size(); ++i) {
    if (doc.objects[i].id != id) continue;
    const ChildIndex index = child_index(doc);
    return Measure{doc.objects, index, true}.at(i, depth, with_strokes);
  }
  return {};
}

Rect union_bounds(const MqliDocument& doc, std::span<const Uuid> ids, bool with_strokes,
                  std::size_t depth) {
  Rect collected;
  for (const Uuid& id : ids)
    collected = unite(collected, object_bounds(doc, id, with_strokes, depth));
  return collected;
}

}  // namespace io::import::doc
