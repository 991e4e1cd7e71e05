// Painting scene items: the context and its caches, groups, leaves, the
// conversions to GSK.

#include "render/paint.hpp"
#include "render/glyph_strokes.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/check.hpp"
#include "model/board.hpp"
#include "model/diff.hpp"
#include "model/image.hpp"
#include "model/node.hpp"
#include "render/scene.hpp"
#include "render/text_nodes.hpp"
#include "text/layout.hpp"

namespace render::paint {

namespace {

using model::NodeKind;
using Tag = model::NodeKind::Tag;
using namespace gsk_compat;

cairo_operator_t cairo_operator(GskBlendMode mode) {
  switch (mode) {
    case GSK_BLEND_MODE_MULTIPLY:
      return CAIRO_OPERATOR_MULTIPLY;
    case GSK_BLEND_MODE_SCREEN:
      return CAIRO_OPERATOR_SCREEN;
    case GSK_BLEND_MODE_OVERLAY:
      return CAIRO_OPERATOR_OVERLAY;
    case GSK_BLEND_MODE_DARKEN:
      return CAIRO_OPERATOR_DARKEN;
    case GSK_BLEND_MODE_LIGHTEN:
      return CAIRO_OPERATOR_LIGHTEN;
    case GSK_BLEND_MODE_COLOR_DODGE:
      return CAIRO_OPERATOR_COLOR_DODGE;
    case GSK_BLEND_MODE_COLOR_BURN:
      return CAIRO_OPERATOR_COLOR_BURN;
    case GSK_BLEND_MODE_HARD_LIGHT:
      return CAIRO_OPERATOR_HARD_LIGHT;
    case GSK_BLEND_MODE_SOFT_LIGHT:
      return CAIRO_OPERATOR_SOFT_LIGHT;
    case GSK_BLEND_MODE_DIFFERENCE:
      return CAIRO_OPERATOR_DIFFERENCE;
    case GSK_BLEND_MODE_EXCLUSION:
      return CAIRO_OPERATOR_EXCLUSION;
    case GSK_BLEND_MODE_COLOR:
      return CAIRO_OPERATOR_HSL_COLOR;
    case GSK_BLEND_MODE_HUE:
      return CAIRO_OPERATOR_HSL_HUE;
    case GSK_BLEND_MODE_SATURATION:
      return CAIRO_OPERATOR_HSL_SATURATION;
    case GSK_BLEND_MODE_LUMINOSITY:
      return CAIRO_OPERATOR_HSL_LUMINOSITY;
    default:
      return CAIRO_OPERATOR_OVER;
  }
}

bool is_identity(const geom::Affine& t) {
  return t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.e == 0 && t.f == 0;
}

GdkRGBA rgba(float r, float g, float b, float a) {
  return GdkRGBA{r, g, b, a};
}

// An item's own look depends on the zoom through its strokes.
bool has_zoomed_stroke(const model::Node& node) {
  return std::any_of(node.strokes->begin(), node.strokes->end(), [](const model::Stroke& s) {
    return is_complex_stroke(s) && s.paint.visible && s.width > 0;
  });
}

bool is_mask_group(const scene::SceneItem& item) {
  const auto* group = item.node ? item.node->kind.get<NodeKind::Group>() : nullptr;
  return group && group->mask && item.sub_items && item.sub_items->size() >= 2;
}

// Outline mode draws hairlines whose width comes from the item's scale; the
// scale joins the cache key so that a node is never reused at another scale.
std::uint64_t outline_key(const scene::SceneItem& item) {
  std::uint64_t h = item.fingerprint;
  const double det = std::fabs(item.transform.determinant());
  h ^= std::bit_cast<std::uint64_t>(det) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}

NodeRef container_of(std::span<const NodeRef> nodes) {
  std::vector<GskRenderNode*> raw;
  raw.reserve(nodes.size());
  for (const NodeRef& n : nodes) raw.push_back(n.get());
  return NodeRef::adopt(gsk_container_node_new(raw.data(), guint(raw.size())));
}

NodeRef paint_group(PaintContext& context, const scene::SceneItem& item, double zoom,
                    std::int32_t level) {
  MQL_CHECK(item.node != nullptr, "group props");
  const model::Node& node = *item.node;
  const std::vector<scene::SceneItem>& subs = *item.sub_items;
  if (context.outline_mode) {
    NodeRef content = render_items(context, subs, zoom);
    const auto* frame = node.kind.get<NodeKind::Frame>();
    if (!frame || !context.document.board_info(item.id)) return content;
    // Boards stay white under their hairlines; the frame's own rectangle is
    // where the board lies in the group's coordinates.
    const geom::Rect& r = frame->rect;
    const graphene_rect_t bounds = graphene_rect(std::fmin(r.x0, r.x1), std::fmin(r.y0, r.y1),
                                                 std::fmax(r.x0, r.x1), std::fmax(r.y0, r.y1));
    const GdkRGBA white = rgba(1, 1, 1, 1);
    const NodeRef both[2] = {NodeRef::adopt(gsk_color_node_new(&white, &bounds)), content};
    return container_of(both);
  }

  Snapshot s(std::pow(2.0, level * 0.5));
  const auto* layer = node.kind.get<NodeKind::PaintLayer>();
  const double opacity = layer ? layer->opacity : node.opacity;
  const bool translucent = opacity < scene::kOpaque;
  if (translucent) s.push_opacity(std::fmax(0.0, opacity));

  const auto* group = node.kind.get<NodeKind::Group>();
  if (group && (group->clip || group->mask) && subs.size() >= 2) {
    const std::span<const scene::SceneItem> rest(subs.begin() + 1, subs.end());
    NodeRef content = render_items(context, rest, zoom);
    const scene::SceneItem& first = subs.front();
    if (!group->mask) {
      std::optional<geom::BezPath> clip =
          first.node ? scene::node_outline(*first.node) : std::nullopt;
      if (clip) {
        geom::transform_in_place(*clip, first.transform);
      } else {
        const geom::Rect& b = first.bounds;
        clip =
            geom::BezPath{geom::PathEl::move_to({b.x0, b.y0}), geom::PathEl::line_to({b.x1, b.y0}),
                          geom::PathEl::line_to({b.x1, b.y1}), geom::PathEl::line_to({b.x0, b.y1}),
                          geom::PathEl::close()};
      }
      const auto* outline = first.node ? first.node->kind.get<NodeKind::Path>() : nullptr;
      const bool even_odd = outline && outline->fill_rule == geom::FillRule::EvenOdd;
      s.push_fill(to_gsk_path(*clip).get(),
                  even_odd ? GSK_FILL_RULE_EVEN_ODD : GSK_FILL_RULE_WINDING);
      s.append_node(content.get());
      s.pop();
    } else {
      s.push_mask(group->mask->inverted ? GSK_MASK_MODE_INVERTED_LUMINANCE
                                        : GSK_MASK_MODE_LUMINANCE);
      s.append_node(render_item(context, first, zoom).get());
      s.pop();
      s.append_node(content.get());
      s.pop();
    }
  } else {
    s.append_node(render_items(context, subs, zoom).get());
  }
  if (translucent) s.pop();
  return s.free_to_node();
}

geom::BezPath rect_path(double x0, double y0, double x1, double y1) {
  return {geom::PathEl::move_to({x0, y0}), geom::PathEl::line_to({x1, y0}),
          geom::PathEl::line_to({x1, y1}), geom::PathEl::line_to({x0, y1}), geom::PathEl::close()};
}

NodeRef paint_outline_leaf(PaintContext& context, const scene::SceneItem& item, double zoom) {
  const model::Node& node = *item.node;
  const double det = std::fabs(item.transform.determinant());
  const double width = 1.0 / (std::fmax(std::sqrt(det), 1e-9) * std::fmax(zoom, 1e-6));
  StrokeRef stroke(static_cast<float>(width));
  const GdkRGBA black = rgba(0, 0, 0, 1);
  Snapshot s;
  std::optional<geom::BezPath> path;
  switch (node.kind.tag()) {
    case Tag::Text: {
      const auto& run = node.kind.get<NodeKind::Text>()->run;
      path = text_layout(context, item.id, run)->outline();
      break;
    }
    case Tag::Image: {
      const auto& size = node.kind.get<NodeKind::Image>()->image_size;
      const double x0 = std::fmin(0.0, size.width), y0 = std::fmin(0.0, size.height);
      const double x1 = std::fmax(0.0, size.width), y1 = std::fmax(0.0, size.height);
      path = rect_path(x0, y0, x1, y1);
      path->push_back(geom::PathEl::move_to({x0, y0}));
      path->push_back(geom::PathEl::line_to({x1, y1}));
      path->push_back(geom::PathEl::move_to({x1, y0}));
      path->push_back(geom::PathEl::line_to({x0, y1}));
      break;
    }
    default:
      path = scene::node_outline(node);
  }
  if (path && !path->empty()) s.append_stroke(to_gsk_path(*path).get(), stroke.get(), black);
  return s.free_to_node();
}

bool picture_case(const PaintContext& context, const model::Node& node) {
  if (!context.picture_mode || context.outline_mode) return false;
  const auto* frame = node.kind.get<NodeKind::Frame>();
  if (!frame) return false;
  if (frame->corners) {
    const geom::Affine& t = frame->corners->transform;
    if (!is_identity(t)) return false;
  }
  return node.browser_view && node.browser_view->picture;
}

// Draws a leaf item's own look (not outline mode) into `s`.
void paint_leaf_into(PaintContext& context, Snapshot& s, const scene::SceneItem& item,
                     double tolerance, const geom::Rect* visible = nullptr) {
  const model::Node& node = *item.node;
  const bool translucent = node.opacity < scene::kOpaque;
  if (translucent) s.push_opacity(std::fmax(0.0, node.opacity));
  switch (node.kind.tag()) {
    case Tag::Text:
      paint_text(context, s, item, node, tolerance, visible);
      break;
    case Tag::Image: {
      const auto& image = *node.kind.get<NodeKind::Image>();
      const model::Document& document = context.document;
      TextureRef texture =
          context.textures.get(image.image.view(), [&]() -> std::expected<TextureRef, ImageError> {
            std::shared_ptr<const model::ImageAsset> asset = document.image(image.image);
            if (!asset) return std::unexpected(ImageError::DecodeFailed);
            return decode_image(asset->bytes());
          });
      const double w = image.image_size.width, h = image.image_size.height;
      const graphene_rect_t rect =
          graphene_rect(std::fmin(0.0, w), std::fmin(0.0, h), std::fmax(0.0, w), std::fmax(0.0, h));
      if (texture) {
        s.append_scaled_texture(texture.get(), GSK_SCALING_FILTER_LINEAR, rect);
      } else {
        s.append_color(rgba(0.5f, 0.5f, 0.5f, 0.35f), rect);
      }
      break;
    }
    default: {
      const std::optional<geom::BezPath> outline = scene::node_outline(node);
      if (!outline) break;
      if (picture_case(context, node)) {
        const model::SharedText& data = *node.browser_view->picture;
        TextureRef texture =
            context.textures.get(data.view(), [&]() { return decode_picture_text(data.view()); });
        if (texture) {
          model::Node fills = node;
          fills.strokes = model::Node::empty_strokes();
          paint_shape(s, fills, *outline, tolerance);
          s.push_fill(to_gsk_path(*outline).get(), GSK_FILL_RULE_WINDING);
          const geom::Rect& r = node.kind.get<NodeKind::Frame>()->rect;
          s.append_scaled_texture(texture.get(), GSK_SCALING_FILTER_LINEAR,
                                  graphene_rect(r.x0, r.y0, r.x1, r.y1));
          s.pop();
          model::Node strokes = node;
          strokes.paints = model::Node::empty_paints();
          paint_shape(s, strokes, *outline, tolerance);
          break;
        }
      }
      paint_shape(s, node, *outline, tolerance);
    }
  }
  if (translucent) s.pop();
}

NodeRef paint_leaf(PaintContext& context, const scene::SceneItem& item, double zoom,
                   double tolerance) {
  if (!item.node) return empty_node();
  if (context.outline_mode) return paint_outline_leaf(context, item, zoom);
  Snapshot s;
  paint_leaf_into(context, s, item, tolerance);
  return s.free_to_node();
}

// The colour an item shows from afar: the topmost counting paint's.
std::optional<model::Rgba> dominant_colour(const model::Node& node) {
  auto scan = [&](auto&& paints) -> std::optional<model::Rgba> {
    for (auto it = paints.rbegin(); it != paints.rend(); ++it) {
      const model::Paint& p = *it;
      if (!p.visible) continue;
      std::optional<model::Rgba> c;
      if (const auto* solid = std::get_if<model::paint::Solid>(&p.kind)) {
        c = solid->color;
      } else if (const auto* stops = model::paint::gradient_stops(p.kind);
                 stops && !stops->empty()) {
        c = stops->front().color;
      }
      if (!c) continue;
      const double a = node.opacity * double(p.opacity) * double(c->a);
      c->a = float(std::clamp(std::isnan(a) ? 0.0 : a, 0.0, 1.0));
      return c;
    }
    return std::nullopt;
  };
  if (std::optional<model::Rgba> c = scan(*node.paints)) return c;
  std::vector<model::Paint> stroke_paints;
  for (const model::Stroke& s : *node.strokes) stroke_paints.push_back(s.paint);
  if (std::optional<model::Rgba> c = scan(stroke_paints)) return c;
  if (node.kind.tag() == Tag::Text) return model::Rgba{0, 0, 0, float(node.opacity)};
  return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------
// The context

PaintContext::PaintContext() : text(std::make_unique<text::layout::TextEngine>()) {}
PaintContext::PaintContext(WithoutText) {}
PaintContext::PaintContext(PaintContext&&) noexcept = default;
PaintContext& PaintContext::operator=(PaintContext&&) noexcept = default;
PaintContext::~PaintContext() = default;

PaintContext PaintContext::make() {
  return PaintContext();
}

void PaintContext::set_document(PaintContext& context, const model::Document& document) {
  if (context.links && !model::Document::same_content(context.document, document)) {
    auto links = std::make_shared<engine::TextLinks>(*context.links);
    links->update(context.document, document, model::Document::diff(context.document, document));
    context.links = std::move(links);
  }
  context.document = document;
}

void PaintContext::set_picture_mode(PaintContext& context, bool on) {
  if (context.picture_mode == on) return;
  context.node_cache.clear();
  context.picture_mode = on;
}

void PaintContext::end_frame(PaintContext& context) {
  const std::uint64_t now = context.frame;
  context.frame += 1;
  if (context.node_cache.size() <= context.cache_limit) return;
  const std::uint64_t cutoff = now < 119 ? 0 : now - 119;
  std::erase_if(context.node_cache,
                [cutoff](const auto& entry) { return entry.second.last_used < cutoff; });
}

// ---------------------------------------------------------------------------
// Zoom levels

std::int32_t zoom_level(double zoom) {
  const double z = zoom > 1e-6 ? zoom : 1e-6;  // not-a-number too
  const double v = std::round(2.0 * std::log2(z));
  if (std::isnan(v)) return 0;
  if (v >= double(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (v <= double(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(v);
}

double level_tolerance(std::int32_t level) {
  const double p = std::pow(2.0, level * 0.5);
  if (!(p > 0) || !std::isfinite(p)) return 0.05;
  const double q = 0.25 / p;
  if (!std::isfinite(q)) return 0.05;
  return std::fmax(q, 0.01);
}

namespace {

// Of one item alone: a leaf's strokes, a group's own mask.
bool own_zoom_need(const scene::SceneItem& item) {
  if (item.sub_items) return kMasksDependOnScale && is_mask_group(item);
  return item.node && has_zoomed_stroke(*item.node);
}

}  // namespace

bool needs_zoom_level(const scene::SceneItem& item) {
  // Groups nest as deep as the document: no recursion.
  std::vector<const scene::SceneItem*> todo{&item};
  while (!todo.empty()) {
    const scene::SceneItem* at = todo.back();
    todo.pop_back();
    if (own_zoom_need(*at)) return true;
    if (at->sub_items) {
      for (const scene::SceneItem& sub : *at->sub_items) todo.push_back(&sub);
    }
  }
  return false;
}

std::optional<GskBlendMode> gsk_blend_mode(std::uint8_t mode) {
  switch (mode) {
    case 1:
      return GSK_BLEND_MODE_MULTIPLY;
    case 2:
      return GSK_BLEND_MODE_SCREEN;
    case 3:
      return GSK_BLEND_MODE_OVERLAY;
    case 4:
      return GSK_BLEND_MODE_SOFT_LIGHT;
    case 5:
      return GSK_BLEND_MODE_DARKEN;
    case 6:
      return GSK_BLEND_MODE_LIGHTEN;
    case 7:
      return GSK_BLEND_MODE_DIFFERENCE;
    case 8:
      return GSK_BLEND_MODE_COLOR_DODGE;
    case 9:
      return GSK_BLEND_MODE_COLOR_BURN;
    case 10:
      return GSK_BLEND_MODE_HUE;
    case 11:
      return GSK_BLEND_MODE_SATURATION;
    case 12:
      return GSK_BLEND_MODE_COLOR;
    case 13:
      return GSK_BLEND_MODE_LUMINOSITY;
    default:
      return std::nullopt;
  }
}

// ---------------------------------------------------------------------------
// Items

namespace {

// While one outermost build_node runs on this thread: whether each group
// below it needs the zoom level, worked out once from the bottom up.
struct GroupBuild {
  std::unordered_map<const scene::SceneItem*, bool> zoom;
  int depth = 0;
};
thread_local GroupBuild t_group_build;

bool zoom_needed(const scene::SceneItem& item) {
  if (item.sub_items) {
    if (const auto it = t_group_build.zoom.find(&item); it != t_group_build.zoom.end()) {
      return it->second;
    }
  }
  return needs_zoom_level(item);
}

NodeRef build_one(PaintContext& context, const scene::SceneItem& item, double zoom);

// Groups nest as deep as the document, and painting a group paints its
// sub-items: build the nested groups first, deepest first, so that each
// group finds its sub-groups in the node cache and painting never recurses
// more than one level.
void build_nested_groups(PaintContext& context, const scene::SceneItem& root, double zoom) {
  std::vector<const scene::SceneItem*> order;  // groups below the root, children first
  struct Level {
    const scene::SceneItem* group;
    std::size_t next = 0;
  };
  std::vector<Level> stack{{&root}};
  while (!stack.empty()) {
    Level& level = stack.back();
    const std::vector<scene::SceneItem>& subs = *level.group->sub_items;
    if (level.next < subs.size()) {
      const scene::SceneItem& sub = subs[level.next++];
      if (sub.sub_items) stack.push_back(Level{&sub});
      continue;
    }
    order.push_back(level.group);
    stack.pop_back();
  }
  for (const scene::SceneItem* group : order) {
    bool need = own_zoom_need(*group);
    for (const scene::SceneItem& sub : *group->sub_items) {
      if (need) break;
      need = sub.sub_items ? t_group_build.zoom.at(&sub) : own_zoom_need(sub);
    }
    t_group_build.zoom.emplace(group, need);
  }
  order.pop_back();  // the root: its caller builds it
  for (const scene::SceneItem* group : order) (void)build_one(context, *group, zoom);
}

}  // namespace

NodeRef build_node(PaintContext& context, const scene::SceneItem& item, double zoom) {
  struct Depth {
    Depth() { ++t_group_build.depth; }
    ~Depth() {
      if (--t_group_build.depth == 0) t_group_build.zoom.clear();
    }
    Depth(const Depth&) = delete;
    Depth& operator=(const Depth&) = delete;
  } depth;
  if (item.sub_items && t_group_build.depth == 1) {
    const std::int32_t level =
        context.outline_mode || needs_zoom_level(item) ? zoom_level(zoom) : 0;
    const NodeKey key{context.outline_mode ? outline_key(item) : item.fingerprint, level};
    if (!context.node_cache.contains(key)) build_nested_groups(context, item, zoom);
  }
  return build_one(context, item, zoom);
}

namespace {

NodeRef build_one(PaintContext& context, const scene::SceneItem& item, double zoom) {
  const std::int32_t level = context.outline_mode || zoom_needed(item) ? zoom_level(zoom) : 0;
  const NodeKey key{context.outline_mode ? outline_key(item) : item.fingerprint, level};
  if (auto it = context.node_cache.find(key); it != context.node_cache.end()) {
    it->second.last_used = context.frame;
    return it->second.node;
  }
  const double tolerance = level_tolerance(level);
  NodeRef node = item.sub_items ? paint_group(context, item, zoom, level)
                                : paint_leaf(context, item, zoom, tolerance);
  context.node_cache.insert_or_assign(key, CachedNode{node, context.frame});
  return node;
}

}  // namespace

NodeRef render_item(PaintContext& context, const scene::SceneItem& item, double zoom) {
  NodeRef node = build_node(context, item, zoom);
  Snapshot s;
  if (item.clip) {
    for (const scene::ClipEntry& entry : *item.clip) push_clip(s, entry);
  }
  s.save();
  if (!is_identity(item.transform)) {
    GskTransform* t = to_gsk_transform(item.transform);
    s.transform(t);
    gsk_transform_unref(t);
  }
  s.append_node(node.get());
  s.restore();
  if (item.clip) {
    for (std::size_t i = 0; i < item.clip->size(); ++i) s.pop();
  }
  return s.free_to_node();
}

namespace {

// What shows of a rectangle of the page in the item's own coordinates: the
// box around its corners there.
std::optional<geom::Rect> local_view(const scene::SceneItem& item, const geom::Rect& page) {
  const std::optional<geom::Affine> back = item.transform.inverse();
  if (!back) return std::nullopt;
  const geom::Point corners[] = {
      {page.x0, page.y0}, {page.x1, page.y0}, {page.x1, page.y1}, {page.x0, page.y1}};
  geom::Rect r{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
               -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const geom::Point& c : corners) {
    const geom::Point q = *back * c;
    r.x0 = std::min(r.x0, q.x);
    r.y0 = std::min(r.y0, q.y);
    r.x1 = std::max(r.x1, q.x);
    r.y1 = std::max(r.y1, q.y);
  }
  if (!std::isfinite(r.x0) || !std::isfinite(r.y0) || !std::isfinite(r.x1) ||
      !std::isfinite(r.y1)) {
    return std::nullopt;
  }
  return r;
}

}  // namespace

bool holds_text(const scene::SceneItem& root) {
  std::vector<const scene::SceneItem*> todo{&root};
  while (!todo.empty()) {
    const scene::SceneItem* item = todo.back();
    todo.pop_back();
    if (item->node && item->node->kind.tag() == NodeKind::Tag::Text) return true;
    if (item->sub_items) {
      for (const scene::SceneItem& sub : *item->sub_items) todo.push_back(&sub);
    }
  }
  return false;
}

bool is_long_text(const scene::SceneItem& item) {
  if (!item.node || item.sub_items) return false;
  const auto* text = item.node->kind.get<NodeKind::Text>();
  return text && text->run.text.view().size() > kLongText;
}

void draw_item(PaintContext& context, Snapshot& onto, const scene::SceneItem& item, double zoom,
               const geom::Rect* visible) {
  // Groups, outlines and text keep their cached nodes; a leaf's own look is
  // drawn straight where it goes.
  const bool leaf = !item.sub_items && item.node && !context.outline_mode;
  if (item.clip) {
    for (const scene::ClipEntry& entry : *item.clip) push_clip(onto, entry);
  }
  onto.save();
  if (!is_identity(item.transform)) {
    GskTransform* t = to_gsk_transform(item.transform);
    onto.transform(t);
    gsk_transform_unref(t);
  }
  if (leaf) {
    const std::int32_t level = needs_zoom_level(item) ? zoom_level(zoom) : 0;
    const std::optional<geom::Rect> local = visible ? local_view(item, *visible) : std::nullopt;
    paint_leaf_into(context, onto, item, level_tolerance(level), local ? &*local : nullptr);
  } else {
    onto.append_node(build_node(context, item, zoom).get());
  }
  onto.restore();
  if (item.clip) {
    for (std::size_t i = 0; i < item.clip->size(); ++i) onto.pop();
  }
}

NodeRef render_item_within(PaintContext& context, const scene::SceneItem& item, double zoom,
                           const geom::Rect& visible) {
  if (!is_long_text(item) || context.outline_mode) return render_item(context, item, zoom);
  Snapshot s;
  draw_item(context, s, item, zoom, &visible);
  return s.free_to_node();
}

void draw_items_onto(PaintContext& context, cairo_t* cr, std::span<const scene::SceneItem> items,
                     double zoom, const geom::Rect* visible,
                     const std::function<bool(const scene::SceneItem&)>& flat) {
  Snapshot onto = Snapshot::onto(cr, zoom);
  for (const scene::SceneItem& item : items) {
    const std::optional<GskBlendMode> blend = gsk_blend_mode(item.blend);
    // A blended item meets what lies below it, as a blend node over the
    // layers below would.
    if (blend) cairo_push_group(cr);
    if (flat && flat(item)) {
      if (std::optional<NodeRef> box = placeholder_node(context, item))
        onto.append_node(box->get());
    } else {
      draw_item(context, onto, item, zoom, visible);
    }
    if (blend) {
      cairo_pop_group_to_source(cr);
      cairo_set_operator(cr, cairo_operator(*blend));
      cairo_paint(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
  }
}

NodeRef text_drawing(PaintContext& context, const scene::SceneItem& leaf, double zoom,
                     const geom::Rect* visible) {
  Snapshot s;
  if (!leaf.node) return s.free_to_node();
  const std::int32_t level = needs_zoom_level(leaf) ? zoom_level(zoom) : 0;
  const std::optional<geom::Rect> local = visible ? local_view(leaf, *visible) : std::nullopt;
  paint_text(context, s, leaf, *leaf.node, level_tolerance(level), local ? &*local : nullptr);
  return s.free_to_node();
}

NodeRef render_items(PaintContext& context, std::span<const scene::SceneItem> items, double zoom) {
  std::vector<NodeRef> layers;
  for (const scene::SceneItem& item : items) {
    push_blended(layers, render_item(context, item, zoom),
                 context.outline_mode ? std::uint8_t(0) : item.blend);
  }
  return join_nodes(layers);
}

void push_blended(std::vector<NodeRef>& layers, NodeRef node, std::uint8_t mode) {
  const std::optional<GskBlendMode> blend = gsk_blend_mode(mode);
  if (!blend || layers.empty()) {
    layers.push_back(std::move(node));
    return;
  }
  NodeRef bottom = join_nodes(layers);
  NodeRef blended = NodeRef::adopt(gsk_blend_node_new(bottom.get(), node.get(), *blend));
  layers.clear();
  layers.push_back(std::move(blended));
}

NodeRef join_nodes(std::span<const NodeRef> nodes) {
  if (nodes.size() == 1) return nodes.front();
  return container_of(nodes);
}

std::optional<NodeRef> placeholder_node(const PaintContext& context, const scene::SceneItem& item) {
  if (context.outline_mode || !item.node) return std::nullopt;
  const std::optional<model::Rgba> colour = dominant_colour(*item.node);
  if (!colour) return std::nullopt;
  Snapshot s;
  if (item.clip) {
    for (const scene::ClipEntry& entry : *item.clip) push_clip(s, entry);
  }
  const geom::Rect& b = item.bounds;
  s.append_color(rgba(colour->r, colour->g, colour->b, colour->a),
                 graphene_rect(b.x0, b.y0, b.x1, b.y1));
  if (item.clip) {
    for (std::size_t i = 0; i < item.clip->size(); ++i) s.pop();
  }
  return s.free_to_node();
}

// ---------------------------------------------------------------------------
// Conversions

PathRef to_gsk_path(std::span<const geom::PathEl> path) {
  GskPathBuilder* b = gsk_path_builder_new();
  for (const geom::PathEl& el : path) {
    const geom::Point* p = el.p;
    switch (el.kind) {
      case geom::ElKind::MoveTo:
        gsk_path_builder_move_to(b, float(p[0].x), float(p[0].y));
        break;
      case geom::ElKind::LineTo:
        gsk_path_builder_line_to(b, float(p[0].x), float(p[0].y));
        break;
      case geom::ElKind::QuadTo:
        gsk_path_builder_quad_to(b, float(p[0].x), float(p[0].y), float(p[1].x), float(p[1].y));
        break;
      case geom::ElKind::CurveTo:
        gsk_path_builder_cubic_to(b, float(p[0].x), float(p[0].y), float(p[1].x), float(p[1].y),
                                  float(p[2].x), float(p[2].y));
        break;
      case geom::ElKind::ClosePath:
        gsk_path_builder_close(b);
        break;
    }
  }
  PathRef out = PathRef::adopt(gsk_path_builder_to_path(b));
  gsk_path_builder_unref(b);
  return out;
}

GskTransform* to_gsk_transform(const geom::Affine& m) {
  const double a = m.a, b = m.b, c = m.c, d = m.d;
  const double det = a * d - b * c;
  const double sx = std::hypot(a, b);
  constexpr double kDegrees = 180.0 / std::numbers::pi;
  const graphene_point_t offset = GRAPHENE_POINT_INIT(float(m.e), float(m.f));
  GskTransform* t = gsk_transform_translate(nullptr, &offset);
  if (b == 0 && c == 0) return gsk_transform_scale(t, float(a), float(d));
  if (sx < 1e-12) {
    // The first column vanishes: everything lands on the line of the second
    // column, a turn and a scale of x to nothing. (A general matrix would
    // do too, but renderers treat one as a 3D transform; the cairo renderer
    // paints those as a placeholder box.)
    const double len = std::hypot(c, d);
    t = gsk_transform_rotate(t, float(std::atan2(d, c) * kDegrees - 90.0));
    return gsk_transform_scale(t, 0.0f, float(len));
  }
  // Exact also when the determinant is zero (a scale of y to nothing).
  t = gsk_transform_rotate(t, float(std::atan2(b, a) * kDegrees));
  t = gsk_transform_scale(t, float(sx), float(det / sx));
  return gsk_transform_skew(t, float(std::atan((a * c + b * d) / (sx * sx)) * kDegrees), 0.0f);
}

void push_clip(Snapshot& snapshot, const scene::ClipEntry& entry) {
  if (entry.is_rect) {
    const geom::Rect& r = entry.rect;
    snapshot.push_clip(graphene_rect(r.x0, r.y0, r.x1, r.y1));
    return;
  }
  static const geom::BezPath nothing;
  snapshot.push_fill(to_gsk_path(entry.outline ? *entry.outline : nothing).get(),
                     GSK_FILL_RULE_WINDING);
}

// ---------------------------------------------------------------------------
// Small helpers

model::paint::Rgba with_alpha(model::paint::Rgba colour, float factor) {
  const float a = colour.a * factor;
  colour.a = std::isnan(a) ? 0.0f : std::clamp(a, 0.0f, 1.0f);
  return colour;
}

graphene_rect_t graphene_rect(double x0, double y0, double x1, double y1) {
  graphene_rect_t r;
  r.origin.x = float(x0);
  r.origin.y = float(y0);
  r.size.width = float(x1 - x0);
  r.size.height = float(y1 - y0);
  return r;
}

graphene_matrix_t graphene_matrix(const geom::Affine& t) {
  graphene_matrix_t m;
  graphene_matrix_init_from_2d(&m, t.a, t.b, t.c, t.d, t.e, t.f);
  return m;
}

}  // namespace render::paint
