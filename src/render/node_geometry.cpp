// Node geometry for drawing and the content fingerprints of the scene.

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <string_view>

#include "model/node.hpp"
#include "render/brush.hpp"
#include "render/curves.hpp"
#include "render/scene.hpp"
#include "render/text_nodes.hpp"
#include "text/layout.hpp"

namespace render::scene {

namespace {

using model::NodeKind;
using Tag = model::NodeKind::Tag;

geom::Rect normalized(const geom::Rect& r) {
  return {std::fmin(r.x0, r.x1), std::fmin(r.y0, r.y1), std::fmax(r.x0, r.x1),
          std::fmax(r.y0, r.y1)};
}

geom::Rect union_of(const geom::Rect& a, const geom::Rect& b) {
  return {std::fmin(a.x0, b.x0), std::fmin(a.y0, b.y0), std::fmax(a.x1, b.x1),
          std::fmax(a.y1, b.y1)};
}

geom::Rect bounds_under(const geom::Affine& m, const geom::Rect& r) {
  const geom::Point corners[4] = {m.apply({r.x0, r.y0}), m.apply({r.x1, r.y0}),
                                  m.apply({r.x0, r.y1}), m.apply({r.x1, r.y1})};
  geom::Rect out{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const geom::Point& p : corners) out = union_of(out, {p.x, p.y, p.x, p.y});
  return out;
}

std::array<std::uint8_t, 4> frame_styles(const model::RoundedCorners& corners) {
  // The first four corner settings are the corner styles.
  return {corners.flags[0], corners.flags[1], corners.flags[2], corners.flags[3]};
}

geom::Rect text_bounds(const model::rich::TextRun& run, text::layout::TextEngine& text) {
  const text::layout::SharedLayout layout = text.layout(run);
  if (run.area) {
    const double w = run.area->width;
    const double h = run.area->height;
    return union_of(layout->bounds(),
                    {std::fmin(0.0, w), std::fmin(0.0, h), std::fmax(0.0, w), std::fmax(0.0, h)});
  }
  std::optional<geom::Rect> out;
  for (const text::layout::LineRecord& line : layout->lines) {
    if (line.overflow) continue;
    const geom::Rect r{line.ink_left, line.baseline - line.ascent,
                       std::fmax(line.ink_right, line.ink_left + 1.0),
                       line.baseline + line.descent};
    out = out ? union_of(*out, r) : r;
  }
  return out ? *out : layout->bounds();
}

// Mixing for fingerprints: each value goes through a strong 64-bit finaliser
// together with everything before it.
struct Mix {
  std::uint64_t h;

  static std::uint64_t finish(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
  }
  void u(std::uint64_t v) { h = finish(h ^ (v + 0x9e3779b97f4a7c15ULL)); }
  // Equal numbers mix equally: both zeros alike.
  void d(double v) { u(std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v)); }
  void f(float v) { d(double(v)); }
  void b(bool v) { u(v ? 1 : 2); }
  void s(std::string_view text) {
    u(text.size());
    u(std::hash<std::string_view>{}(text));
  }
  void pt(const geom::Point& p) {
    d(p.x);
    d(p.y);
  }
  void rect(const geom::Rect& r) {
    d(r.x0);
    d(r.y0);
    d(r.x1);
    d(r.y1);
  }
  void affine(const geom::Affine& t) {
    d(t.a);
    d(t.b);
    d(t.c);
    d(t.d);
    d(t.e);
    d(t.f);
  }
  void rgba(const model::paint::Rgba& c) {
    f(c.r);
    f(c.g);
    f(c.b);
    f(c.a);
  }
  void path(std::span<const geom::PathEl> elements) {
    u(elements.size());
    for (const geom::PathEl& el : elements) {
      u(std::uint64_t(el.kind));
      for (int i = 0; i < el.point_count(); ++i) pt(el.p[i]);
    }
  }
};

void mix_stroke(Mix& m, const model::paint::Stroke& s) {
  paint_fingerprint(m.h, s.paint);
  m.d(s.width);
  m.u(std::uint64_t(s.cap));
  m.u(std::uint64_t(s.join));
  m.d(s.miter_limit);
  m.u(s.dashes->size());
  for (double v : *s.dashes) m.d(v);
  m.b(s.align_dashes);
  m.u(std::uint64_t(s.align));
  m.u(std::uint64_t(s.width_profile));
  m.u(s.width_points->size());
  for (const model::paint::WidthPoint& w : *s.width_points) {
    m.d(w.t);
    m.d(w.left);
    m.d(w.right);
  }
  m.u(std::uint64_t(s.start_arrow));
  m.u(std::uint64_t(s.end_arrow));
  m.d(s.arrow_scale);
}

// The text engine's own digest of the layout input.
std::uint64_t text_digest(const model::rich::TextRun& run) {
  const text::format::TextContent content = engine::text_content(run);
  std::vector<std::uint64_t> keys;
  for (const text::layout::Paragraph& p : text::layout::split_paragraphs(content.text)) {
    keys.push_back(text::layout::paragraph_key(content, p));
  }
  return text::layout::layout_key(content, keys);
}

void mix_payload(Mix& m, const model::Node& node) {
  const NodeKind& kind = node.kind;
  m.u(std::uint64_t(kind.tag()));
  switch (kind.tag()) {
    case Tag::Group: {
      const auto& g = *kind.get<NodeKind::Group>();
      m.b(g.clip);
      m.b(g.mask.has_value());
      if (g.mask) {
        m.b(g.mask->clip);
        m.b(g.mask->inverted);
      }
      break;
    }
    case Tag::Path: {
      const auto& p = *kind.get<NodeKind::Path>();
      m.u(std::uint64_t(p.fill_rule));
      m.path(*p.elements);
      break;
    }
    case Tag::Rect: {
      const auto& r = *kind.get<NodeKind::Rect>();
      m.rect(r.rect);
      for (double v : r.radii) m.d(v);
      for (std::uint8_t v : r.corner_styles) m.u(v);
      break;
    }
    case Tag::Ellipse:
      m.rect(kind.get<NodeKind::Ellipse>()->rect);
      break;
    case Tag::Text: {
      const auto& run = kind.get<NodeKind::Text>()->run;
      m.u(text_digest(run));
      m.b(run.area.has_value());
      if (run.area) {
        m.d(run.area->width);
        m.d(run.area->height);
      }
      break;
    }
    case Tag::Image: {
      const auto& img = *kind.get<NodeKind::Image>();
      m.s(img.image.view());
      m.d(img.image_size.width);
      m.d(img.image_size.height);
      break;
    }
    case Tag::Frame: {
      const auto& fr = *kind.get<NodeKind::Frame>();
      m.rect(fr.rect);
      m.b(fr.clips_content);
      m.b(fr.corners != nullptr);
      if (fr.corners) {
        for (double v : fr.corners->radii) m.d(v);
        m.affine(fr.corners->transform);
        for (std::uint8_t v : fr.corners->flags) m.u(v);
      }
      const bool picture = node.browser_view && node.browser_view->picture;
      m.b(picture);
      if (picture) m.s(node.browser_view->picture->view());
      break;
    }
    case Tag::Instance:
      break;
    case Tag::PaintLayer: {
      const auto& pl = *kind.get<NodeKind::PaintLayer>();
      m.d(pl.opacity);
      m.u(pl.blend.code());
      break;
    }
    case Tag::BrushStroke: {
      const model::BrushStroke& b = *kind.get<NodeKind::BrushStroke>()->stroke;
      m.s(b.brush.view());
      m.d(b.width);
      m.f(b.smoothing);
      m.u(b.points->size());
      for (const model::BrushPoint& p : *b.points) {
        m.d(p.x);
        m.d(p.y);
        m.f(p.pressure);
        m.f(p.tilt_x);
        m.f(p.tilt_y);
        m.f(p.time);
      }
      break;
    }
  }
}

}  // namespace

geom::Rect node_local_bounds(const model::Node& node, text::layout::TextEngine& text) {
  const NodeKind& kind = node.kind;
  switch (kind.tag()) {
    case Tag::Path: {
      const std::optional<geom::Rect> box =
          geom::bounding_box(*kind.get<NodeKind::Path>()->elements);
      return box ? *box : geom::Rect{};
    }
    case Tag::Rect:
      return normalized(kind.get<NodeKind::Rect>()->rect);
    case Tag::Ellipse:
      return normalized(kind.get<NodeKind::Ellipse>()->rect);
    case Tag::Text:
      return text_bounds(kind.get<NodeKind::Text>()->run, text);
    case Tag::Image: {
      const auto& size = kind.get<NodeKind::Image>()->image_size;
      return {std::fmin(0.0, size.width), std::fmin(0.0, size.height), std::fmax(0.0, size.width),
              std::fmax(0.0, size.height)};
    }
    case Tag::Frame: {
      const auto& frame = *kind.get<NodeKind::Frame>();
      const geom::Rect r = normalized(frame.rect);
      if (!frame.corners) return r;
      return bounds_under(frame.corners->transform, r);
    }
    case Tag::BrushStroke:
      return model::BrushStroke::bounds(*kind.get<NodeKind::BrushStroke>()->stroke);
    case Tag::Group:
    case Tag::Instance:
    case Tag::PaintLayer:
      return {};
  }
  return {};
}

geom::BezPath rounded_rect_path(const geom::Rect& rect, const std::array<double, 4>& r,
                                const std::array<std::uint8_t, 4>& s) {
  constexpr double k = 0.5522847498307936;
  const double x0 = std::fmin(rect.x0, rect.x1), y0 = std::fmin(rect.y0, rect.y1);
  const double x1 = std::fmax(rect.x0, rect.x1), y1 = std::fmax(rect.y0, rect.y1);
  const double half = std::fmin(x1 - x0, y1 - y0) * 0.5;
  using geom::PathEl;
  geom::BezPath out;
  if (!std::any_of(r.begin(), r.end(), [](double v) { return v > 0; })) {
    out = {PathEl::move_to({x0, y0}), PathEl::line_to({x1, y0}), PathEl::line_to({x1, y1}),
           PathEl::line_to({x0, y1}), PathEl::close()};
    return out;
  }
  double rho[4];
  for (int i = 0; i < 4; ++i) rho[i] = std::fmin(std::fmax(r[i], 0.0), half);

  // Top-left.
  double p = rho[0], q = k * p;
  out.push_back(PathEl::move_to({x0, y0 + p}));
  if (p > 0) {
    if (s[0] == 0) {
      out.push_back(PathEl::curve_to({x0, y0 + p - q}, {x0 + p - q, y0}, {x0 + p, y0}));
    } else if (s[0] == 1) {
      out.push_back(PathEl::curve_to({x0 + q, y0 + p}, {x0 + p, y0 + q}, {x0 + p, y0}));
    } else {
      out.push_back(PathEl::line_to({x0 + p, y0}));
    }
  }
  // Top-right.
  p = rho[1];
  q = k * p;
  out.push_back(PathEl::line_to({x1 - p, y0}));
  if (p > 0) {
    if (s[1] == 0) {
      out.push_back(PathEl::curve_to({x1 - p + q, y0}, {x1, y0 + p - q}, {x1, y0 + p}));
    } else if (s[1] == 1) {
      out.push_back(PathEl::curve_to({x1 - p, y0 + q}, {x1 - q, y0 + p}, {x1, y0 + p}));
    } else {
      out.push_back(PathEl::line_to({x1, y0 + p}));
    }
  }
  // Bottom-right.
  p = rho[2];
  q = k * p;
  out.push_back(PathEl::line_to({x1, y1 - p}));
  if (p > 0) {
    if (s[2] == 0) {
      out.push_back(PathEl::curve_to({x1, y1 - p + q}, {x1 - p + q, y1}, {x1 - p, y1}));
    } else if (s[2] == 1) {
      out.push_back(PathEl::curve_to({x1 - q, y1 - p}, {x1 - p, y1 - q}, {x1 - p, y1}));
    } else {
      out.push_back(PathEl::line_to({x1 - p, y1}));
    }
  }
  // Bottom-left.
  p = rho[3];
  q = k * p;
  out.push_back(PathEl::line_to({x0 + p, y1}));
  if (p > 0) {
    if (s[3] == 0) {
      out.push_back(PathEl::curve_to({x0 + p - q, y1}, {x0, y1 - p + q}, {x0, y1 - p}));
    } else if (s[3] == 1) {
      out.push_back(PathEl::curve_to({x0 + p, y1 - q}, {x0 + q, y1 - p}, {x0, y1 - p}));
    } else {
      out.push_back(PathEl::line_to({x0, y1 - p}));
    }
  }
  out.push_back(PathEl::close());
  return out;
}

std::optional<geom::BezPath> node_outline(const model::Node& node) {
  const NodeKind& kind = node.kind;
  switch (kind.tag()) {
    case Tag::Path:
      return *kind.get<NodeKind::Path>()->elements;
    case Tag::Rect: {
      const auto& r = *kind.get<NodeKind::Rect>();
      return rounded_rect_path(r.rect, r.radii, r.corner_styles);
    }
    case Tag::Ellipse: {
      const geom::Rect& r = kind.get<NodeKind::Ellipse>()->rect;
      return ellipse_elements(r.center(), std::fabs(r.width() / 2.0), std::fabs(r.height() / 2.0),
                              0.1);
    }
    case Tag::Frame: {
      const auto& frame = *kind.get<NodeKind::Frame>();
      if (!frame.corners) return rounded_rect_path(frame.rect, {}, {});
      geom::BezPath path =
          rounded_rect_path(frame.rect, frame.corners->radii, frame_styles(*frame.corners));
      geom::transform_in_place(path, frame.corners->transform);
      return path;
    }
    case Tag::BrushStroke:
      return brush::outline(*kind.get<NodeKind::BrushStroke>()->stroke);
    case Tag::Group:
    case Tag::Instance:
    case Tag::PaintLayer:
    case Tag::Text:
    case Tag::Image:
      return std::nullopt;
  }
  return std::nullopt;
}

double stroke_allowance(const model::Node& node) {
  using model::paint::ArrowKind;
  using model::paint::LineCap;
  using model::paint::LineJoin;
  using model::paint::StrokeAlign;
  using model::paint::WidthProfile;
  double best = 0.0;
  for (const model::paint::Stroke& s : *node.strokes) {
    if (!s.paint.visible || !(s.width > 0)) continue;
    const double align = s.align != StrokeAlign::Center ? 2.0 : 1.0;
    const double join = s.join != LineJoin::Miter ? 1.0 : std::clamp(s.miter_limit, 1.0, 10.0);
    const double cap = s.cap == LineCap::Square ? 1.5 : 1.0;
    const bool arrows = s.start_arrow != ArrowKind::None || s.end_arrow != ArrowKind::None;
    const double arrow = arrows ? 5.0 * std::fmax(1.0, s.arrow_scale / 100.0) : 1.0;
    const bool varies = s.width_profile != WidthProfile::Uniform || !s.width_points->empty();
    const double profile = varies ? 3.0 : 1.0;
    best =
        std::fmax(best, s.width / 2.0 * align * std::fmax(join, cap) * std::fmax(arrow, profile));
  }
  return best;
}

double stroke_reach(std::span<const model::paint::Stroke> strokes) {
  double best = 0.0;
  for (const model::paint::Stroke& s : strokes) {
    if (!s.paint.visible || !(s.width > 0)) continue;
    const double align = s.align != model::paint::StrokeAlign::Center ? 2.0 : 1.0;
    best = std::fmax(best, s.width * 0.5 * align);
  }
  return best;
}

geom::Rect ClipEntry::bounds(const ClipEntry& entry) {
  if (entry.is_rect) return entry.rect;
  if (!entry.outline) return {};
  const std::optional<geom::Rect> box = geom::bounding_box(*entry.outline);
  return box ? *box : geom::Rect{};
}

bool operator==(const ClipEntry& a, const ClipEntry& b) {
  if (a.is_rect != b.is_rect) return false;
  if (a.is_rect && !(a.rect == b.rect)) return false;
  if (a.outline == b.outline) return true;
  if (!a.outline || !b.outline) return false;
  return *a.outline == *b.outline;
}

void paint_fingerprint(std::uint64_t& running, const model::paint::Paint& paint) {
  Mix m{running};
  m.u(paint.kind.index());
  if (const auto* solid = std::get_if<model::paint::Solid>(&paint.kind)) {
    m.rgba(solid->color);
  } else if (const auto* linear = std::get_if<model::paint::Linear>(&paint.kind)) {
    m.pt(linear->start);
    m.pt(linear->end);
    m.u(linear->stops->size());
    for (const auto& stop : *linear->stops) {
      m.rgba(stop.color);
      m.f(stop.offset);
    }
  } else if (const auto* radial = std::get_if<model::paint::Radial>(&paint.kind)) {
    m.pt(radial->start);
    m.pt(radial->end);
    m.u(radial->stops->size());
    for (const auto& stop : *radial->stops) {
      m.rgba(stop.color);
      m.f(stop.offset);
    }
  }
  m.f(paint.opacity);
  m.b(paint.visible);
  m.u(paint.blend.code());
  running = m.h;
}

std::uint64_t content_fingerprint(const model::Node& node) {
  Mix m{0x6a09e667f3bcc908ULL};
  m.d(node.opacity);
  m.u(node.blend_mode.code());
  m.u(node.paints->size());
  for (const model::paint::Paint& p : *node.paints) paint_fingerprint(m.h, p);
  m.u(node.strokes->size());
  for (const model::paint::Stroke& s : *node.strokes) mix_stroke(m, s);
  mix_payload(m, node);
  return m.h;
}

std::uint64_t text_context_fingerprint(const WalkContext& context, model::NodeId id) {
  const model::NodeEntry* entry = context.document.node(id);
  if (!entry) return 0;
  const auto* text = entry->node->kind.get<NodeKind::Text>();
  if (!text) return 0;
  Mix m{0xbb67ae8584caa73bULL};
  bool any = false;
  if (engine::takes_thread_road(text->run)) {
    const std::vector<model::NodeId> chain =
        engine::thread_chain(context.document, id, context.links);
    if (chain.size() > 1) {
      const auto at = std::find(chain.begin(), chain.end(), id);
      m.u(std::uint64_t(at - chain.begin()));
      const model::NodeEntry* head = context.document.node(chain.front());
      if (const auto* head_text = head ? head->node->kind.get<NodeKind::Text>() : nullptr) {
        m.u(text_digest(head_text->run));
      }
      for (const auto& [w, h] : engine::text_box_sizes(context.document, chain)) {
        m.d(w);
        m.d(h);
      }
      return m.h;
    }
  }
  if (text->run.area) {
    if (!context.any_text_wrap) {
      context.any_text_wrap =
          context.links ? context.links->any_wrap() : engine::any_text_wrap(context.document);
    }
    for (const geom::Rect& r :
         engine::wrap_obstacles(context.document, id, context.text, *context.any_text_wrap)) {
      m.rect(r);
      any = true;
    }
  }
  return any ? m.h : 0;
}

}  // namespace render::scene
