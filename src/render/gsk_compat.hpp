#pragma once

// The GSK drawing calls that arrived after the GTK we build on (paths,
// strokes, fill and stroke nodes, masks with luminance modes, scaled
// textures), under the names and with the meaning of the real API.
//
// With GTK 4.14 or newer everything here maps straight onto GTK. On older
// GTK the missing node kinds become cairo render nodes: fills and strokes
// are drawn by cairo (stroke bounds from cairo's own stroke extents, so
// miter tips are never cut), path clips draw their content through a cairo
// group filled with the path, and masks other than plain alpha are
// rasterised at the snapshot's raster scale, so a node holding one depends on
// the zoom it was built for (`kMasksDependOnScale`).
//
// Because an older GTK cannot collect the children of an emulated push, all
// drawing that may sit inside one goes through `Snapshot`, which forwards to
// the GtkSnapshot on top of its own stack. Callers never test the GTK
// version: they call this layer.

#include <gtk/gtk.h>

#include <cstddef>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace render::gsk_compat {

// ---------------------------------------------------------------------------
// Counted references to render nodes and textures

// Holds one reference to a render node (or none).
class NodeRef {
 public:
  NodeRef() = default;
  // Takes over a reference the caller owns.
  static NodeRef adopt(GskRenderNode* node) {
    NodeRef r;
    r.node_ = node;
    return r;
  }
  // Takes a new reference.
  static NodeRef share(GskRenderNode* node) {
    return adopt(node ? gsk_render_node_ref(node) : nullptr);
  }
  NodeRef(const NodeRef& o) : node_(o.node_ ? gsk_render_node_ref(o.node_) : nullptr) {}
  NodeRef(NodeRef&& o) noexcept : node_(std::exchange(o.node_, nullptr)) {}
  NodeRef& operator=(NodeRef o) noexcept {
    std::swap(node_, o.node_);
    return *this;
  }
  ~NodeRef() {
    if (node_) gsk_render_node_unref(node_);
  }
  [[nodiscard]] GskRenderNode* get() const { return node_; }
  // Hands the reference to the caller.
  [[nodiscard]] GskRenderNode* release() { return std::exchange(node_, nullptr); }
  explicit operator bool() const { return node_ != nullptr; }

 private:
  GskRenderNode* node_ = nullptr;
};

// Holds one reference to a texture (or none).
class TextureRef {
 public:
  TextureRef() = default;
  static TextureRef adopt(GdkTexture* texture) {
    TextureRef r;
    r.texture_ = texture;
    return r;
  }
  TextureRef(const TextureRef& o)
      : texture_(o.texture_ ? GDK_TEXTURE(g_object_ref(o.texture_)) : nullptr) {}
  TextureRef(TextureRef&& o) noexcept : texture_(std::exchange(o.texture_, nullptr)) {}
  TextureRef& operator=(TextureRef o) noexcept {
    std::swap(texture_, o.texture_);
    return *this;
  }
  ~TextureRef() {
    if (texture_) g_object_unref(texture_);
  }
  [[nodiscard]] GdkTexture* get() const { return texture_; }
  explicit operator bool() const { return texture_ != nullptr; }

 private:
  GdkTexture* texture_ = nullptr;
};

// An empty container node: what painting gives when it draws nothing.
[[nodiscard]] NodeRef empty_node();

// ---------------------------------------------------------------------------
// Paths and strokes

#if GTK_CHECK_VERSION(4, 14, 0)

using ::GSK_FILL_RULE_EVEN_ODD;
using ::GSK_FILL_RULE_WINDING;
using ::GSK_LINE_CAP_BUTT;
using ::GSK_LINE_CAP_ROUND;
using ::GSK_LINE_CAP_SQUARE;
using ::GSK_LINE_JOIN_BEVEL;
using ::GSK_LINE_JOIN_MITER;
using ::GSK_LINE_JOIN_ROUND;
using ::GSK_MASK_MODE_ALPHA;
using ::GSK_MASK_MODE_INVERTED_ALPHA;
using ::GSK_MASK_MODE_INVERTED_LUMINANCE;
using ::GSK_MASK_MODE_LUMINANCE;
using ::gsk_path_builder_add_circle;
using ::gsk_path_builder_close;
using ::gsk_path_builder_cubic_to;
using ::gsk_path_builder_line_to;
using ::gsk_path_builder_move_to;
using ::gsk_path_builder_new;
using ::gsk_path_builder_quad_to;
using ::gsk_path_builder_to_path;
using ::gsk_path_builder_unref;
using ::gsk_path_ref;
using ::gsk_path_unref;
using ::gsk_stroke_free;
using ::gsk_stroke_new;
using ::gsk_stroke_set_dash;
using ::gsk_stroke_set_line_cap;
using ::gsk_stroke_set_line_join;
using ::gsk_stroke_set_miter_limit;
using ::GskFillRule;
using ::GskLineCap;
using ::GskLineJoin;
using ::GskMaskMode;
using ::GskPath;
using ::GskPathBuilder;
using ::GskStroke;

inline constexpr bool kMasksDependOnScale = false;

#else

typedef enum { GSK_FILL_RULE_WINDING, GSK_FILL_RULE_EVEN_ODD } GskFillRule;
typedef enum { GSK_LINE_CAP_BUTT, GSK_LINE_CAP_ROUND, GSK_LINE_CAP_SQUARE } GskLineCap;
typedef enum { GSK_LINE_JOIN_MITER, GSK_LINE_JOIN_ROUND, GSK_LINE_JOIN_BEVEL } GskLineJoin;
typedef enum {
  GSK_MASK_MODE_ALPHA,
  GSK_MASK_MODE_INVERTED_ALPHA,
  GSK_MASK_MODE_LUMINANCE,
  GSK_MASK_MODE_INVERTED_LUMINANCE
} GskMaskMode;

struct GskPath;
struct GskPathBuilder;
struct GskStroke;

GskPathBuilder* gsk_path_builder_new();
void gsk_path_builder_unref(GskPathBuilder* builder);
void gsk_path_builder_move_to(GskPathBuilder* builder, float x, float y);
void gsk_path_builder_line_to(GskPathBuilder* builder, float x, float y);
void gsk_path_builder_quad_to(GskPathBuilder* builder, float x1, float y1, float x2, float y2);
void gsk_path_builder_cubic_to(GskPathBuilder* builder, float x1, float y1, float x2, float y2,
                               float x3, float y3);
void gsk_path_builder_close(GskPathBuilder* builder);
void gsk_path_builder_add_circle(GskPathBuilder* builder, const graphene_point_t* center,
                                 float radius);
// A new path holding what was built so far; the builder stays usable.
GskPath* gsk_path_builder_to_path(GskPathBuilder* builder);
GskPath* gsk_path_ref(GskPath* path);
void gsk_path_unref(GskPath* path);

GskStroke* gsk_stroke_new(float line_width);
void gsk_stroke_free(GskStroke* stroke);
void gsk_stroke_set_line_cap(GskStroke* stroke, GskLineCap cap);
void gsk_stroke_set_line_join(GskStroke* stroke, GskLineJoin join);
void gsk_stroke_set_miter_limit(GskStroke* stroke, float limit);
void gsk_stroke_set_dash(GskStroke* stroke, const float* dash, std::size_t n_dash);

inline constexpr bool kMasksDependOnScale = true;

#endif

// Owns one reference to a path.
class PathRef {
 public:
  PathRef() = default;
  static PathRef adopt(GskPath* path) {
    PathRef r;
    r.path_ = path;
    return r;
  }
  PathRef(const PathRef& o) : path_(o.path_ ? gsk_path_ref(o.path_) : nullptr) {}
  PathRef(PathRef&& o) noexcept : path_(std::exchange(o.path_, nullptr)) {}
  PathRef& operator=(PathRef o) noexcept {
    std::swap(path_, o.path_);
    return *this;
  }
  ~PathRef() {
    if (path_) gsk_path_unref(path_);
  }
  [[nodiscard]] GskPath* get() const { return path_; }

 private:
  GskPath* path_ = nullptr;
};

// Owns one stroke description.
class StrokeRef {
 public:
  explicit StrokeRef(float width) : stroke_(gsk_stroke_new(width)) {}
  StrokeRef(const StrokeRef&) = delete;
  StrokeRef& operator=(const StrokeRef&) = delete;
  ~StrokeRef() { gsk_stroke_free(stroke_); }
  [[nodiscard]] GskStroke* get() const { return stroke_; }

 private:
  GskStroke* stroke_;
};

// ---------------------------------------------------------------------------
// The snapshot

class Snapshot {
 public:
  // A new snapshot. `raster_scale` is the number of device pixels per unit
  // of this snapshot's coordinates; it matters only where this layer must
  // rasterise (masks other than alpha on older GTK).
  explicit Snapshot(double raster_scale = 1.0);
  // Draws into a snapshot owned by someone else (a widget's); pushes made
  // through this object must be popped through it.
  static Snapshot wrap(GtkSnapshot* snapshot, double raster_scale = 1.0);
  // Draws straight onto a cairo context (whose transform stands for this
  // snapshot's), as the cairo renderer would draw the nodes: no node is built
  // outside pushes; what is pushed is built into a node and drawn at its pop.
  // Any thread may draw this way into a context of its own. Never finished
  // into a node.
  static Snapshot onto(cairo_t* cr, double raster_scale = 1.0);
  Snapshot(Snapshot&& other) noexcept;
  Snapshot& operator=(Snapshot&&) = delete;
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;
  ~Snapshot();

  // The GtkSnapshot that drawing goes to now.
  [[nodiscard]] GtkSnapshot* current() const;
  [[nodiscard]] double raster_scale() const { return raster_scale_; }

  // The whole drawing as one node; an empty snapshot gives an empty container
  // node. Every push must have been popped. The snapshot is empty afterwards.
  [[nodiscard]] NodeRef free_to_node();
  // The same, but an empty reference when nothing was drawn.
  [[nodiscard]] NodeRef free_to_node_or_null();

  void save();
  void restore();
  void transform(GskTransform* transform);
  void translate(float x, float y);
  void scale(float x, float y);

  void push_opacity(double opacity);
  void push_clip(const graphene_rect_t& bounds);
  void push_rounded_clip(const GskRoundedRect& bounds);
  // Two pops: the bottom layer, then the top one.
  void push_blend(GskBlendMode mode);
  void push_repeat(const graphene_rect_t& bounds, const graphene_rect_t* child_bounds);
  // Clips what follows to the inside of the path.
  void push_fill(GskPath* path, GskFillRule rule);
  // Clips what follows to the area the stroke of the path covers.
  void push_stroke(GskPath* path, const GskStroke* stroke);
  // Two pops: the mask, then the source it masks.
  void push_mask(GskMaskMode mode);
  void pop();

  void append_node(GskRenderNode* node);
  void append_color(const GdkRGBA& color, const graphene_rect_t& bounds);
  void append_linear_gradient(const graphene_rect_t& bounds, const graphene_point_t& start,
                              const graphene_point_t& end, std::span<const GskColorStop> stops);
  void append_radial_gradient(const graphene_rect_t& bounds, const graphene_point_t& center,
                              float hradius, float vradius, float start, float end,
                              std::span<const GskColorStop> stops);
  void append_border(const GskRoundedRect& outline, const float border_width[4],
                     const GdkRGBA border_color[4]);
  void append_layout(PangoLayout* layout, const GdkRGBA& color);
  void append_texture(GdkTexture* texture, const graphene_rect_t& bounds);
  void append_scaled_texture(GdkTexture* texture, GskScalingFilter filter,
                             const graphene_rect_t& bounds);
  void append_fill(GskPath* path, GskFillRule rule, const GdkRGBA& color);
  void append_stroke(GskPath* path, const GskStroke* stroke, const GdkRGBA& color);

 private:
  struct Frame;
  Snapshot(GtkSnapshot* outer, bool owned, double raster_scale);
  // Drawing goes straight to cairo_ now (no push is open).
  [[nodiscard]] bool direct() const { return cairo_ != nullptr && frames_.empty(); }
  // Draws what a temporary snapshot gets from `append` onto cairo_.
  template <class F>
  void draw_built(F&& append);
  // In direct mode, before a push: the snapshot that collects it.
  void begin_push();
  // In direct mode, after a pop closed the last push: draws what it built.
  void end_push();
  void pop_frame();

  cairo_t* cairo_ = nullptr;
  GtkSnapshot* outer_ = nullptr;
  bool owned_ = true;
  double raster_scale_ = 1.0;
  std::vector<std::unique_ptr<Frame>> frames_;
};

}  // namespace render::gsk_compat
