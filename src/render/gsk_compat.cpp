#include "render/gsk_compat.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

#include "base/check.hpp"

namespace render::gsk_compat {

NodeRef empty_node() {
  return NodeRef::adopt(gsk_container_node_new(nullptr, 0));
}

#if !GTK_CHECK_VERSION(4, 14, 0)

// ---------------------------------------------------------------------------
// Paths and strokes drawn by cairo

namespace {

enum class OpKind : std::uint8_t { Move, Line, Cubic, Close };

struct Op {
  OpKind kind = OpKind::Move;
  float p[6] = {};
};

}  // namespace

struct GskPath {
  std::atomic<int> refs{1};
  std::vector<Op> ops;
};

struct GskPathBuilder {
  int refs = 1;
  std::vector<Op> ops;
  float cx = 0, cy = 0;  // current point
  float sx = 0, sy = 0;  // start of the current contour
  bool open = false;     // a contour has begun
};

struct GskStroke {
  float width = 1.0f;
  GskLineCap cap = GSK_LINE_CAP_BUTT;
  GskLineJoin join = GSK_LINE_JOIN_MITER;
  float miter_limit = 4.0f;
  std::vector<float> dash;
};

namespace {

// Lines and curves begin a contour at the current point when none is open,
// as GSK's builder does.
void ensure_open(GskPathBuilder* b) {
  if (b->open) return;
  Op op;
  op.kind = OpKind::Move;
  op.p[0] = b->cx;
  op.p[1] = b->cy;
  b->ops.push_back(op);
  b->sx = b->cx;
  b->sy = b->cy;
  b->open = true;
}

void path_to_cairo(cairo_t* cr, const GskPath* path) {
  cairo_new_path(cr);
  for (const Op& op : path->ops) {
    switch (op.kind) {
      case OpKind::Move:
        cairo_move_to(cr, op.p[0], op.p[1]);
        break;
      case OpKind::Line:
        cairo_line_to(cr, op.p[0], op.p[1]);
        break;
      case OpKind::Cubic:
        cairo_curve_to(cr, op.p[0], op.p[1], op.p[2], op.p[3], op.p[4], op.p[5]);
        break;
      case OpKind::Close:
        cairo_close_path(cr);
        break;
    }
  }
}

// The box of every point of the path (control points included): it holds
// the whole fill. None for a path that draws nothing.
std::optional<graphene_rect_t> control_box(const GskPath* path) {
  float x0 = std::numeric_limits<float>::infinity(), y0 = x0;
  float x1 = -x0, y1 = -x0;
  bool drawn = false;
  for (const Op& op : path->ops) {
    int n = op.kind == OpKind::Cubic ? 3 : op.kind == OpKind::Close ? 0 : 1;
    if (op.kind != OpKind::Move && op.kind != OpKind::Close) drawn = true;
    for (int i = 0; i < n; ++i) {
      x0 = std::fmin(x0, op.p[2 * i]);
      y0 = std::fmin(y0, op.p[2 * i + 1]);
      x1 = std::fmax(x1, op.p[2 * i]);
      y1 = std::fmax(y1, op.p[2 * i + 1]);
    }
  }
  if (!drawn || !(x1 >= x0) || !(y1 >= y0)) return std::nullopt;
  graphene_rect_t r;
  graphene_rect_init(&r, x0, y0, x1 - x0, y1 - y0);
  return r;
}

// Grown by one unit and rounded out, so that antialiased edges are never
// cut by the node's own bounds.
graphene_rect_t padded(const graphene_rect_t& r) {
  const double x0 = std::floor(r.origin.x - 1.0);
  const double y0 = std::floor(r.origin.y - 1.0);
  const double x1 = std::ceil(double(r.origin.x) + r.size.width + 1.0);
  const double y1 = std::ceil(double(r.origin.y) + r.size.height + 1.0);
  graphene_rect_t out;
  graphene_rect_init(&out, float(x0), float(y0), float(x1 - x0), float(y1 - y0));
  return out;
}

bool finite_rect(const graphene_rect_t& r) {
  return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
         std::isfinite(r.size.height);
}

std::optional<graphene_rect_t> intersect(const graphene_rect_t& a, const graphene_rect_t& b) {
  graphene_rect_t out;
  if (!graphene_rect_intersection(&a, &b, &out)) return std::nullopt;
  return out;
}

void apply_stroke(cairo_t* cr, const GskStroke* stroke) {
  cairo_set_line_width(cr, stroke->width);
  switch (stroke->cap) {
    case GSK_LINE_CAP_BUTT:
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
      break;
    case GSK_LINE_CAP_ROUND:
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      break;
    case GSK_LINE_CAP_SQUARE:
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
      break;
  }
  switch (stroke->join) {
    case GSK_LINE_JOIN_MITER:
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
      break;
    case GSK_LINE_JOIN_ROUND:
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      break;
    case GSK_LINE_JOIN_BEVEL:
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
      break;
  }
  cairo_set_miter_limit(cr, stroke->miter_limit);
  // As GSK: a pattern with a negative entry, or one that sums to nothing,
  // draws a solid line.
  double sum = 0;
  bool valid = true;
  for (float d : stroke->dash) {
    if (!(d >= 0) || !std::isfinite(d)) valid = false;
    sum += d;
  }
  if (valid && sum > 0 && !stroke->dash.empty()) {
    std::vector<double> dashes(stroke->dash.begin(), stroke->dash.end());
    cairo_set_dash(cr, dashes.data(), int(dashes.size()), 0.0);
  } else {
    cairo_set_dash(cr, nullptr, 0, 0.0);
  }
}

// Where the stroke of the path draws, from cairo's own stroke extents.
std::optional<graphene_rect_t> stroke_box(const GskPath* path, const GskStroke* stroke) {
  if (!control_box(path)) return std::nullopt;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(surface);
  apply_stroke(cr, stroke);
  path_to_cairo(cr, path);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
  graphene_rect_t r;
  graphene_rect_init(&r, float(x0), float(y0), float(x1 - x0), float(y1 - y0));
  return r;
}

// A cairo node over `bounds`, drawn by `draw` (cairo_t*).
template <class F>
NodeRef cairo_node(const graphene_rect_t& bounds, F&& draw) {
  NodeRef node = NodeRef::adopt(gsk_cairo_node_new(&bounds));
  cairo_t* cr = gsk_cairo_node_get_draw_context(node.get());
  draw(cr);
  cairo_destroy(cr);
  return node;
}

void set_source_rgba(cairo_t* cr, const GdkRGBA& c) {
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

// Mask values other than plain alpha need the mask's pixels: the mask is
// drawn into an image at the raster scale and turned into an alpha image.
// GSK's luminance is that of the unpremultiplied colour times its alpha.
constexpr int kMaxMaskSide = 4096;

struct RasterMask {
  cairo_surface_t* surface = nullptr;  // A8
  double scale = 1.0;
  graphene_rect_t bounds{};
};

RasterMask raster_mask(GskRenderNode* mask, GskMaskMode mode, double scale) {
  RasterMask out;
  graphene_rect_t b;
  gsk_render_node_get_bounds(mask, &b);
  b = padded(b);
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0;
  const double longest = std::max<double>(b.size.width, b.size.height);
  if (longest * scale > kMaxMaskSide) scale = kMaxMaskSide / longest;
  const int w = std::max(1, int(std::ceil(b.size.width * scale)));
  const int h = std::max(1, int(std::ceil(b.size.height * scale)));
  cairo_surface_t* colour = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(colour);
  cairo_scale(cr, scale, scale);
  cairo_translate(cr, -b.origin.x, -b.origin.y);
  gsk_render_node_draw(mask, cr);
  cairo_destroy(cr);
  cairo_surface_flush(colour);

  cairo_surface_t* alpha = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  const unsigned char* src = cairo_image_surface_get_data(colour);
  unsigned char* dst = cairo_image_surface_get_data(alpha);
  const int src_stride = cairo_image_surface_get_stride(colour);
  const int dst_stride = cairo_image_surface_get_stride(alpha);
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(src + std::ptrdiff_t(y) * src_stride);
    unsigned char* out = dst + std::ptrdiff_t(y) * dst_stride;
    for (int x = 0; x < w; ++x) {
      const std::uint32_t px = row[x];  // premultiplied ARGB, native order
      const double a = (px >> 24) & 0xff;
      const double r = (px >> 16) & 0xff;
      const double g = (px >> 8) & 0xff;
      const double bl = px & 0xff;
      // Premultiplied channels give luminance times alpha directly.
      const double lum = 0.2126 * r + 0.7152 * g + 0.0722 * bl;
      double v = a;
      switch (mode) {
        case GSK_MASK_MODE_ALPHA:
          v = a;
          break;
        case GSK_MASK_MODE_INVERTED_ALPHA:
          v = 255.0 - a;
          break;
        case GSK_MASK_MODE_LUMINANCE:
          v = lum;
          break;
        case GSK_MASK_MODE_INVERTED_LUMINANCE:
          v = a - lum;
          break;
      }
      out[x] = static_cast<unsigned char>(std::clamp(std::lround(v), 0L, 255L));
    }
  }
  cairo_surface_mark_dirty(alpha);
  cairo_surface_destroy(colour);
  out.surface = alpha;
  out.scale = scale;
  out.bounds = b;
  return out;
}

}  // namespace

GskPathBuilder* gsk_path_builder_new() {
  return new GskPathBuilder();
}

void gsk_path_builder_unref(GskPathBuilder* builder) {
  if (builder && --builder->refs == 0) delete builder;
}

void gsk_path_builder_move_to(GskPathBuilder* b, float x, float y) {
  Op op;
  op.kind = OpKind::Move;
  op.p[0] = x;
  op.p[1] = y;
  b->ops.push_back(op);
  b->cx = b->sx = x;
  b->cy = b->sy = y;
  b->open = true;
}

void gsk_path_builder_line_to(GskPathBuilder* b, float x, float y) {
  ensure_open(b);
  Op op;
  op.kind = OpKind::Line;
  op.p[0] = x;
  op.p[1] = y;
  b->ops.push_back(op);
  b->cx = x;
  b->cy = y;
}

void gsk_path_builder_quad_to(GskPathBuilder* b, float x1, float y1, float x2, float y2) {
  ensure_open(b);
  // The same curve of degree three: inner points two thirds towards the
  // control point.
  const float x0 = b->cx, y0 = b->cy;
  gsk_path_builder_cubic_to(b, x0 + (x1 - x0) * 2.0f / 3.0f, y0 + (y1 - y0) * 2.0f / 3.0f,
                            x2 + (x1 - x2) * 2.0f / 3.0f, y2 + (y1 - y2) * 2.0f / 3.0f, x2, y2);
}

void gsk_path_builder_cubic_to(GskPathBuilder* b, float x1, float y1, float x2, float y2, float x3,
                               float y3) {
  ensure_open(b);
  Op op;
  op.kind = OpKind::Cubic;
  op.p[0] = x1;
  op.p[1] = y1;
  op.p[2] = x2;
  op.p[3] = y2;
  op.p[4] = x3;
  op.p[5] = y3;
  b->ops.push_back(op);
  b->cx = x3;
  b->cy = y3;
}

void gsk_path_builder_close(GskPathBuilder* b) {
  if (!b->open) return;
  Op op;
  op.kind = OpKind::Close;
  b->ops.push_back(op);
  b->cx = b->sx;
  b->cy = b->sy;
  b->open = false;
}

void gsk_path_builder_add_circle(GskPathBuilder* b, const graphene_point_t* c, float r) {
  // Four quarter arcs, starting on the right and turning towards +y.
  constexpr float k = 0.5522847498307936f;
  const float x = c->x, y = c->y, kr = k * r;
  gsk_path_builder_move_to(b, x + r, y);
  gsk_path_builder_cubic_to(b, x + r, y + kr, x + kr, y + r, x, y + r);
  gsk_path_builder_cubic_to(b, x - kr, y + r, x - r, y + kr, x - r, y);
  gsk_path_builder_cubic_to(b, x - r, y - kr, x - kr, y - r, x, y - r);
  gsk_path_builder_cubic_to(b, x + kr, y - r, x + r, y - kr, x + r, y);
  gsk_path_builder_close(b);
}

GskPath* gsk_path_builder_to_path(GskPathBuilder* b) {
  auto* path = new GskPath();
  path->ops = b->ops;
  return path;
}

GskPath* gsk_path_ref(GskPath* path) {
  path->refs.fetch_add(1, std::memory_order_relaxed);
  return path;
}

void gsk_path_unref(GskPath* path) {
  if (path && path->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete path;
}

GskStroke* gsk_stroke_new(float line_width) {
  auto* s = new GskStroke();
  s->width = line_width;
  return s;
}

void gsk_stroke_free(GskStroke* stroke) {
  delete stroke;
}

void gsk_stroke_set_line_cap(GskStroke* stroke, GskLineCap cap) {
  stroke->cap = cap;
}

void gsk_stroke_set_line_join(GskStroke* stroke, GskLineJoin join) {
  stroke->join = join;
}

void gsk_stroke_set_miter_limit(GskStroke* stroke, float limit) {
  stroke->miter_limit = std::max(limit, 0.0f);
}

void gsk_stroke_set_dash(GskStroke* stroke, const float* dash, std::size_t n_dash) {
  stroke->dash.assign(dash, dash + n_dash);
}

#endif  // older GTK

// ---------------------------------------------------------------------------
// The snapshot

struct Snapshot::Frame {
  enum class Kind : std::uint8_t { Real, Fill, Stroke, Mask };
  Kind kind = Kind::Real;
  int pops_left = 1;             // Real: pops until the frame ends
  GtkSnapshot* inner = nullptr;  // emulated kinds: where the children go
  PathRef path;                  // Fill, Stroke
  int rule = 0;                  // Fill: GskFillRule
  std::unique_ptr<GskStroke, void (*)(GskStroke*)> stroke{nullptr, [](GskStroke*) {}};
  int mode = 0;  // Mask: GskMaskMode
  NodeRef mask;  // Mask: the first child, once popped
};

Snapshot::Snapshot(double raster_scale) : Snapshot(gtk_snapshot_new(), true, raster_scale) {}

Snapshot::Snapshot(GtkSnapshot* outer, bool owned, double raster_scale)
    : outer_(outer), owned_(owned), raster_scale_(raster_scale) {}

Snapshot Snapshot::wrap(GtkSnapshot* snapshot, double raster_scale) {
  return Snapshot(snapshot, false, raster_scale);
}

Snapshot Snapshot::onto(cairo_t* cr, double raster_scale) {
  Snapshot s(nullptr, true, raster_scale);
  s.cairo_ = cr;
  return s;
}

template <class F>
void Snapshot::draw_built(F&& append) {
  GtkSnapshot* t = gtk_snapshot_new();
  append(t);
  NodeRef node = NodeRef::adopt(gtk_snapshot_free_to_node(t));
  if (node) gsk_render_node_draw(node.get(), cairo_);
}

void Snapshot::begin_push() {
  if (direct() && outer_ == nullptr) outer_ = gtk_snapshot_new();
}

void Snapshot::end_push() {
  if (cairo_ == nullptr || !frames_.empty() || outer_ == nullptr) return;
  NodeRef node = NodeRef::adopt(gtk_snapshot_free_to_node(std::exchange(outer_, nullptr)));
  if (node) gsk_render_node_draw(node.get(), cairo_);
}

Snapshot::Snapshot(Snapshot&& other) noexcept
    : cairo_(std::exchange(other.cairo_, nullptr)),
      outer_(std::exchange(other.outer_, nullptr)),
      owned_(other.owned_),
      raster_scale_(other.raster_scale_),
      frames_(std::move(other.frames_)) {}

Snapshot::~Snapshot() {
  for (auto& frame : frames_) {
    if (frame->inner) g_object_unref(frame->inner);
  }
  if (owned_ && outer_) g_object_unref(outer_);
}

GtkSnapshot* Snapshot::current() const {
  for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
    if ((*it)->inner) return (*it)->inner;
  }
  return outer_;
}

NodeRef Snapshot::free_to_node() {
  NodeRef node = free_to_node_or_null();
  if (!node) return empty_node();
  return node;
}

NodeRef Snapshot::free_to_node_or_null() {
  MQL_CHECK(cairo_ == nullptr, "a snapshot that draws onto cairo is never finished");
  MQL_CHECK(frames_.empty(), "every push of a snapshot is popped before it is finished");
  MQL_CHECK(owned_, "only a snapshot made here is finished here");
  NodeRef node = NodeRef::adopt(gtk_snapshot_free_to_node(outer_));
  outer_ = gtk_snapshot_new();
  return node;
}

void Snapshot::save() {
  if (direct()) {
    cairo_save(cairo_);
    return;
  }
  gtk_snapshot_save(current());
}
void Snapshot::restore() {
  if (direct()) {
    cairo_restore(cairo_);
    return;
  }
  gtk_snapshot_restore(current());
}
void Snapshot::transform(GskTransform* t) {
  if (direct()) {
    if (t == nullptr) return;
    float xx = 1, yx = 0, xy = 0, yy = 1, dx = 0, dy = 0;
    gsk_transform_to_2d(t, &xx, &yx, &xy, &yy, &dx, &dy);
    cairo_matrix_t m;
    cairo_matrix_init(&m, xx, yx, xy, yy, dx, dy);
    cairo_transform(cairo_, &m);
    return;
  }
  gtk_snapshot_transform(current(), t);
}
void Snapshot::translate(float x, float y) {
  if (direct()) {
    cairo_translate(cairo_, x, y);
    return;
  }
  graphene_point_t p = GRAPHENE_POINT_INIT(x, y);
  gtk_snapshot_translate(current(), &p);
}
void Snapshot::scale(float x, float y) {
  if (direct()) {
    cairo_scale(cairo_, x, y);
    return;
  }
  gtk_snapshot_scale(current(), x, y);
}

void Snapshot::push_opacity(double opacity) {
  begin_push();
  gtk_snapshot_push_opacity(current(), opacity);
  frames_.push_back(std::make_unique<Frame>());
}

void Snapshot::push_clip(const graphene_rect_t& bounds) {
  begin_push();
  gtk_snapshot_push_clip(current(), &bounds);
  frames_.push_back(std::make_unique<Frame>());
}

void Snapshot::push_rounded_clip(const GskRoundedRect& bounds) {
  begin_push();
  gtk_snapshot_push_rounded_clip(current(), &bounds);
  frames_.push_back(std::make_unique<Frame>());
}

void Snapshot::push_blend(GskBlendMode mode) {
  begin_push();
  gtk_snapshot_push_blend(current(), mode);
  auto f = std::make_unique<Frame>();
  f->pops_left = 2;
  frames_.push_back(std::move(f));
}

void Snapshot::push_repeat(const graphene_rect_t& bounds, const graphene_rect_t* child_bounds) {
  begin_push();
  gtk_snapshot_push_repeat(current(), &bounds, child_bounds);
  frames_.push_back(std::make_unique<Frame>());
}

void Snapshot::append_node(GskRenderNode* node) {
  if (direct()) {
    if (node) gsk_render_node_draw(node, cairo_);
    return;
  }
  gtk_snapshot_append_node(current(), node);
}

void Snapshot::append_color(const GdkRGBA& color, const graphene_rect_t& bounds) {
  if (direct()) {
    draw_built([&](GtkSnapshot* t) { gtk_snapshot_append_color(t, &color, &bounds); });
    return;
  }
  gtk_snapshot_append_color(current(), &color, &bounds);
}

void Snapshot::append_linear_gradient(const graphene_rect_t& bounds, const graphene_point_t& start,
                                      const graphene_point_t& end,
                                      std::span<const GskColorStop> stops) {
  if (direct()) {
    draw_built([&](GtkSnapshot* t) {
      gtk_snapshot_append_linear_gradient(t, &bounds, &start, &end, stops.data(), stops.size());
    });
    return;
  }
  gtk_snapshot_append_linear_gradient(current(), &bounds, &start, &end, stops.data(), stops.size());
}

void Snapshot::append_radial_gradient(const graphene_rect_t& bounds, const graphene_point_t& center,
                                      float hradius, float vradius, float start, float end,
                                      std::span<const GskColorStop> stops) {
  if (direct()) {
    draw_built([&](GtkSnapshot* t) {
      gtk_snapshot_append_radial_gradient(t, &bounds, &center, hradius, vradius, start, end,
                                          stops.data(), stops.size());
    });
    return;
  }
  gtk_snapshot_append_radial_gradient(current(), &bounds, &center, hradius, vradius, start, end,
                                      stops.data(), stops.size());
}

void Snapshot::append_border(const GskRoundedRect& outline, const float border_width[4],
                             const GdkRGBA border_color[4]) {
  if (direct()) {
    draw_built(
        [&](GtkSnapshot* t) { gtk_snapshot_append_border(t, &outline, border_width, border_color); });
    return;
  }
  gtk_snapshot_append_border(current(), &outline, border_width, border_color);
}

void Snapshot::append_layout(PangoLayout* layout, const GdkRGBA& color) {
  if (direct()) {
    draw_built([&](GtkSnapshot* t) { gtk_snapshot_append_layout(t, layout, &color); });
    return;
  }
  gtk_snapshot_append_layout(current(), layout, &color);
}

void Snapshot::append_texture(GdkTexture* texture, const graphene_rect_t& bounds) {
  if (direct()) {
    draw_built([&](GtkSnapshot* t) { gtk_snapshot_append_texture(t, texture, &bounds); });
    return;
  }
  gtk_snapshot_append_texture(current(), texture, &bounds);
}

#if GTK_CHECK_VERSION(4, 14, 0)

void Snapshot::push_fill(GskPath* path, GskFillRule rule) {
  begin_push();
  gtk_snapshot_push_fill(current(), path, rule);
  frames_.push_back(std::make_unique<Frame>());
}

void Snapshot::push_stroke(GskPath* path, const GskStroke* stroke) {
  begin_push();
  gtk_snapshot_push_stroke(current(), path, stroke);
  frames_.push_back(std::make_unique<Frame>());
}

void Snapshot::push_mask(GskMaskMode mode) {
  begin_push();
  gtk_snapshot_push_mask(current(), mode);
  auto f = std::make_unique<Frame>();
  f->pops_left = 2;
  frames_.push_back(std::move(f));
}

void Snapshot::pop() {
  MQL_CHECK(!frames_.empty(), "a pop matches a push");
  gtk_snapshot_pop(current());
  if (--frames_.back()->pops_left == 0) frames_.pop_back();
  end_push();
}

void Snapshot::append_scaled_texture(GdkTexture* texture, GskScalingFilter filter,
                                     const graphene_rect_t& bounds) {
  if (direct()) {
    draw_built([&](GtkSnapshot* t) {
      gtk_snapshot_append_scaled_texture(t, texture, filter, &bounds);
    });
    return;
  }
  gtk_snapshot_append_scaled_texture(current(), texture, filter, &bounds);
}

void Snapshot::append_fill(GskPath* path, GskFillRule rule, const GdkRGBA& color) {
  if (direct()) {
    draw_built([&](GtkSnapshot* t) { gtk_snapshot_append_fill(t, path, rule, &color); });
    return;
  }
  gtk_snapshot_append_fill(current(), path, rule, &color);
}

void Snapshot::append_stroke(GskPath* path, const GskStroke* stroke, const GdkRGBA& color) {
  if (direct()) {
    draw_built([&](GtkSnapshot* t) { gtk_snapshot_append_stroke(t, path, stroke, &color); });
    return;
  }
  gtk_snapshot_append_stroke(current(), path, stroke, &color);
}

#else

void Snapshot::push_fill(GskPath* path, GskFillRule rule) {
  begin_push();
  auto f = std::make_unique<Frame>();
  f->kind = Frame::Kind::Fill;
  f->inner = gtk_snapshot_new();
  f->path = PathRef::adopt(gsk_path_ref(path));
  f->rule = rule;
  frames_.push_back(std::move(f));
}

void Snapshot::push_stroke(GskPath* path, const GskStroke* stroke) {
  begin_push();
  auto f = std::make_unique<Frame>();
  f->kind = Frame::Kind::Stroke;
  f->inner = gtk_snapshot_new();
  f->path = PathRef::adopt(gsk_path_ref(path));
  f->stroke = {new GskStroke(*stroke), [](GskStroke* s) { delete s; }};
  frames_.push_back(std::move(f));
}

void Snapshot::push_mask(GskMaskMode mode) {
  begin_push();
  auto f = std::make_unique<Frame>();
  f->kind = Frame::Kind::Mask;
  f->inner = gtk_snapshot_new();
  f->mode = mode;
  f->pops_left = 2;
  frames_.push_back(std::move(f));
}

void Snapshot::pop() {
  pop_frame();
  end_push();
}

void Snapshot::pop_frame() {
  MQL_CHECK(!frames_.empty(), "a pop matches a push");
  Frame& f = *frames_.back();
  if (f.kind == Frame::Kind::Real) {
    gtk_snapshot_pop(current());
    if (--f.pops_left == 0) frames_.pop_back();
    return;
  }
  NodeRef child = NodeRef::adopt(gtk_snapshot_free_to_node(f.inner));
  f.inner = nullptr;
  if (f.kind == Frame::Kind::Mask && f.pops_left == 2) {
    // The mask is done; the source follows.
    f.mask = std::move(child);
    f.pops_left = 1;
    f.inner = gtk_snapshot_new();
    return;
  }
  std::unique_ptr<Frame> frame = std::move(frames_.back());
  frames_.pop_back();
  if (!child) return;
  graphene_rect_t child_bounds;
  gsk_render_node_get_bounds(child.get(), &child_bounds);

  switch (frame->kind) {
    case Frame::Kind::Real:
      break;
    case Frame::Kind::Fill: {
      const std::optional<graphene_rect_t> box = control_box(frame->path.get());
      if (!box) return;
      const std::optional<graphene_rect_t> bounds = intersect(padded(*box), child_bounds);
      if (!bounds || !finite_rect(*bounds)) return;
      GskPath* path = frame->path.get();
      const auto rule = static_cast<GskFillRule>(frame->rule);
      append_node(cairo_node(*bounds, [&](cairo_t* cr) {
                    cairo_push_group(cr);
                    gsk_render_node_draw(child.get(), cr);
                    cairo_pop_group_to_source(cr);
                    path_to_cairo(cr, path);
                    cairo_set_fill_rule(cr, rule == GSK_FILL_RULE_EVEN_ODD
                                                ? CAIRO_FILL_RULE_EVEN_ODD
                                                : CAIRO_FILL_RULE_WINDING);
                    cairo_fill(cr);
                  }).get());
      return;
    }
    case Frame::Kind::Stroke: {
      const std::optional<graphene_rect_t> box = stroke_box(frame->path.get(), frame->stroke.get());
      if (!box) return;
      const std::optional<graphene_rect_t> bounds = intersect(padded(*box), child_bounds);
      if (!bounds || !finite_rect(*bounds)) return;
      GskPath* path = frame->path.get();
      const GskStroke* stroke = frame->stroke.get();
      append_node(cairo_node(*bounds, [&](cairo_t* cr) {
                    cairo_push_group(cr);
                    gsk_render_node_draw(child.get(), cr);
                    cairo_pop_group_to_source(cr);
                    apply_stroke(cr, stroke);
                    path_to_cairo(cr, path);
                    cairo_stroke(cr);
                  }).get());
      return;
    }
    case Frame::Kind::Mask: {
      const auto mode = static_cast<GskMaskMode>(frame->mode);
      graphene_rect_t bounds = child_bounds;
      if (mode != GSK_MASK_MODE_INVERTED_ALPHA) {
        // Outside the mask nothing shows; without a mask nothing at all.
        if (!frame->mask) return;
        graphene_rect_t mask_bounds;
        gsk_render_node_get_bounds(frame->mask.get(), &mask_bounds);
        const std::optional<graphene_rect_t> both = intersect(child_bounds, mask_bounds);
        if (!both) return;
        bounds = *both;
      } else if (!frame->mask) {
        append_node(child.get());
        return;
      }
      if (!finite_rect(bounds)) return;
      if (mode == GSK_MASK_MODE_ALPHA) {
        // Plain alpha stays vector: the mask's own drawing is the mask.
        GskRenderNode* mask = frame->mask.get();
        append_node(cairo_node(bounds, [&](cairo_t* cr) {
                      cairo_push_group(cr);
                      gsk_render_node_draw(child.get(), cr);
                      cairo_pop_group_to_source(cr);
                      cairo_push_group(cr);
                      gsk_render_node_draw(mask, cr);
                      cairo_pattern_t* m = cairo_pop_group(cr);
                      cairo_mask(cr, m);
                      cairo_pattern_destroy(m);
                    }).get());
        return;
      }
      RasterMask m = raster_mask(frame->mask.get(), mode, raster_scale_);
      append_node(cairo_node(bounds, [&](cairo_t* cr) {
                    cairo_push_group(cr);
                    gsk_render_node_draw(child.get(), cr);
                    cairo_pop_group_to_source(cr);
                    if (mode == GSK_MASK_MODE_INVERTED_ALPHA) {
                      // Outside the drawn mask everything shows.
                      cairo_save(cr);
                      cairo_rectangle(cr, m.bounds.origin.x, m.bounds.origin.y, m.bounds.size.width,
                                      m.bounds.size.height);
                      cairo_rectangle(cr, bounds.origin.x, bounds.origin.y + bounds.size.height,
                                      bounds.size.width, -bounds.size.height);
                      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
                      cairo_clip(cr);
                      cairo_paint(cr);
                      cairo_restore(cr);
                    }
                    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(m.surface);
                    cairo_matrix_t matrix;
                    cairo_matrix_init_scale(&matrix, m.scale, m.scale);
                    cairo_matrix_translate(&matrix, -m.bounds.origin.x, -m.bounds.origin.y);
                    cairo_pattern_set_matrix(pattern, &matrix);
                    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
                    cairo_mask(cr, pattern);
                    cairo_pattern_destroy(pattern);
                  }).get());
      cairo_surface_destroy(m.surface);
      return;
    }
  }
}

void Snapshot::append_scaled_texture(GdkTexture* texture, GskScalingFilter filter,
                                     const graphene_rect_t& bounds) {
  if (filter != GSK_SCALING_FILTER_NEAREST) {
    // The texture node's own filter is linear (or better when shrinking).
    append_texture(texture, bounds);
    return;
  }
  const int w = gdk_texture_get_width(texture);
  const int h = gdk_texture_get_height(texture);
  if (w <= 0 || h <= 0 || !finite_rect(bounds)) return;
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  gdk_texture_download(texture, cairo_image_surface_get_data(image),
                       std::size_t(cairo_image_surface_get_stride(image)));
  cairo_surface_mark_dirty(image);
  append_node(cairo_node(bounds, [&](cairo_t* cr) {
                cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image);
                cairo_matrix_t matrix;
                cairo_matrix_init_scale(&matrix, w / double(bounds.size.width),
                                        h / double(bounds.size.height));
                cairo_matrix_translate(&matrix, -bounds.origin.x, -bounds.origin.y);
                cairo_pattern_set_matrix(pattern, &matrix);
                cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
                cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
                cairo_set_source(cr, pattern);
                cairo_rectangle(cr, bounds.origin.x, bounds.origin.y, bounds.size.width,
                                bounds.size.height);
                cairo_fill(cr);
                cairo_pattern_destroy(pattern);
              }).get());
  cairo_surface_destroy(image);
}

void Snapshot::append_fill(GskPath* path, GskFillRule rule, const GdkRGBA& color) {
  const std::optional<graphene_rect_t> box = control_box(path);
  if (!box) return;
  if (direct()) {
    // What the cairo node would record, drawn in place.
    cairo_save(cairo_);
    set_source_rgba(cairo_, color);
    path_to_cairo(cairo_, path);
    cairo_set_fill_rule(cairo_, rule == GSK_FILL_RULE_EVEN_ODD ? CAIRO_FILL_RULE_EVEN_ODD
                                                              : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cairo_);
    cairo_restore(cairo_);
    return;
  }
  const graphene_rect_t bounds = padded(*box);
  if (!finite_rect(bounds)) return;
  append_node(cairo_node(bounds, [&](cairo_t* cr) {
                set_source_rgba(cr, color);
                path_to_cairo(cr, path);
                cairo_set_fill_rule(cr, rule == GSK_FILL_RULE_EVEN_ODD ? CAIRO_FILL_RULE_EVEN_ODD
                                                                       : CAIRO_FILL_RULE_WINDING);
                cairo_fill(cr);
              }).get());
}

void Snapshot::append_stroke(GskPath* path, const GskStroke* stroke, const GdkRGBA& color) {
  if (!(stroke->width > 0)) return;
  if (direct()) {
    if (!control_box(path)) return;
    cairo_save(cairo_);
    set_source_rgba(cairo_, color);
    apply_stroke(cairo_, stroke);
    path_to_cairo(cairo_, path);
    cairo_stroke(cairo_);
    cairo_restore(cairo_);
    return;
  }
  const std::optional<graphene_rect_t> box = stroke_box(path, stroke);
  if (!box) return;
  const graphene_rect_t bounds = padded(*box);
  if (!finite_rect(bounds)) return;
  append_node(cairo_node(bounds, [&](cairo_t* cr) {
                set_source_rgba(cr, color);
                apply_stroke(cr, stroke);
                path_to_cairo(cr, path);
                cairo_stroke(cr);
              }).get());
}

#endif

}  // namespace render::gsk_compat
