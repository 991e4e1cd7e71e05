#include "ui/guides/guides_draw.hpp"

#include "model/frame_index.hpp"

#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "commands/cmds/boards.hpp"
#include "commands/cmds/guides.hpp"
#include "commands/geometry.hpp"
#include "commands/measure.hpp"
#include "model/frame_index.hpp"
#include "model/node.hpp"
#include "model/paint.hpp"
#include "render/gsk_compat.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/canvas/marks.hpp"
#include "ui/guides/guides_layer.hpp"

namespace ui::guides::draw {
namespace {

namespace cg = ::commands::guides;
namespace marks = canvas::marks;
using model::NodeId;

constexpr GdkRGBA rgba(unsigned hex, float a) {
  return {static_cast<float>((hex >> 16) & 0xff) / 255.0f,
          static_cast<float>((hex >> 8) & 0xff) / 255.0f, static_cast<float>(hex & 0xff) / 255.0f,
          a};
}

constexpr GdkRGBA kDim = rgba(0x0B0F19, 0.5f);
constexpr GdkRGBA kGrid = rgba(0x7A8AA8, 0.22f);
constexpr GdkRGBA kFrameOutline = rgba(0x8B95A7, 0.45f);
constexpr GdkRGBA kFrameName = rgba(0x8B95A7, 1.0f);
constexpr GdkRGBA kHandleFill = rgba(0xF4F6FA, 1.0f);
constexpr GdkRGBA kAccent = rgba(0x6E9BFF, 1.0f);
constexpr GdkRGBA kGuide = rgba(0x2FD1E8, 0.85f);
constexpr GdkRGBA kMeasure = rgba(0xFF4D8D, 0.95f);
constexpr GdkRGBA kRulerBack = rgba(0x0A0D13, 0.9f);
constexpr GdkRGBA kRulerEdge = rgba(0xFFFFFF, 0.1f);
constexpr GdkRGBA kTick = rgba(0x8B95A7, 0.9f);
constexpr std::array<float, 3> kLight{0xF4 / 255.0f, 0xF6 / 255.0f, 0xFA / 255.0f};
constexpr std::array<float, 3> kMuted{0x8B / 255.0f, 0x95 / 255.0f, 0xA7 / 255.0f};
constexpr std::array<float, 3> kBlue{0x6E / 255.0f, 0x9B / 255.0f, 0xFF / 255.0f};

constexpr double kMaxGridSpan = 400.0;
constexpr double kMinGridZoom = 6.0;
constexpr double kMinNameWidth = 24.0;

std::pair<int, int> pixel_size(PangoLayout* layout) {
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  return {w, h};
}

void draw_layout(GtkSnapshot* s, PangoLayout* layout, double x, double y, const GdkRGBA& color) {
  gtk_snapshot_save(s);
  const graphene_point_t at = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
  gtk_snapshot_translate(s, &at);
  gtk_snapshot_append_layout(s, layout, &color);
  gtk_snapshot_restore(s);
}

// The frame's own colour: its topmost visible fill, when solid and not
// nearly transparent.
std::optional<model::paint::Rgba> frame_colour(const model::Node& node) {
  const auto& paints = *node.paints;
  for (auto it = paints.rbegin(); it != paints.rend(); ++it) {
    if (!it->visible) continue;
    const auto* solid = std::get_if<model::paint::Solid>(&it->kind);
    if (solid == nullptr) return std::nullopt;
    if (!(it->opacity * solid->color.a >= 0.05f)) return std::nullopt;
    return solid->color;
  }
  return std::nullopt;
}

bool same_colour(const model::paint::Rgba& a, const model::paint::Rgba& b) {
  return std::abs(a.r - b.r) <= 0.03f && std::abs(a.g - b.g) <= 0.03f &&
         std::abs(a.b - b.b) <= 0.03f;
}

geom::Point ruler_origin(GuidesLayer& layer, const OverlayContext& ctx,
                         std::span<const NodeId> selection, const GuidesState& st) {
  if (!st.flags.rulers_from_frame) return {};
  if (const auto box = cg::selection_frame_bounds(ctx.doc, selection)) {
    const geom::Point o{box->x0, box->y0};
    layer.remember_origin(o);
    return o;
  }
  const bool over_band = st.pointer && (st.pointer->x - ctx.view.x0 < kRulerSize ||
                                        st.pointer->y - ctx.view.y0 < kRulerSize);
  if (over_band || st.shown_guide) return st.cached_origin.value_or(geom::Point{});
  geom::Point o;
  if (st.pointer) {
    const geom::Point p = ctx.to_doc(*st.pointer);
    if (const auto box = cg::frame_under_point(ctx.doc, ctx.page, p.x, p.y)) o = {box->x0, box->y0};
  }
  layer.remember_origin(o);
  return o;
}

void draw_rulers(GtkSnapshot* s, GtkWidget* widget, GuidesLayer& layer, const OverlayContext& ctx,
                 std::span<const NodeId> selection, const GuidesState& st) {
  const geom::Rect& v = ctx.view;
  marks::fill_rect(s, kRulerBack, v.x0, v.y0, v.x1 - v.x0, kRulerSize);
  marks::fill_rect(s, kRulerBack, v.x0, v.y0, kRulerSize, v.y1 - v.y0);
  marks::fill_rect(s, kRulerEdge, v.x0, nearest(v.y0 + kRulerSize), v.x1 - v.x0, 1);
  marks::fill_rect(s, kRulerEdge, nearest(v.x0 + kRulerSize), v.y0, 1, v.y1 - v.y0);
  const cg::RulerUnit unit = cg::ruler_unit(ctx.doc);
  const geom::Point origin = ruler_origin(layer, ctx, selection, st);

  const cg::RulerTicks h = cg::ruler_ticks(unit, (v.x0 - ctx.pan.x) / ctx.zoom,
                                           (v.x1 - ctx.pan.x) / ctx.zoom, ctx.zoom, origin.x);
  for (const double p : h.minor) {
    const double sx = p * ctx.zoom + ctx.pan.x;
    if (sx > v.x0 + kRulerSize) marks::fill_rect(s, kTick, nearest(sx), v.y0 + 16, 1, 4);
  }
  for (const auto& [p, value] : h.major) {
    const double sx = p * ctx.zoom + ctx.pan.x;
    if (!(sx >= v.x0 + kRulerSize)) continue;
    marks::fill_rect(s, kTick, nearest(sx), v.y0 + 10, 1, 10);
    const auto layout = text_layout(widget, ::commands::measure::length_label(value), false, 9);
    draw_layout(s, layout.get(), sx + 3, v.y0 + 1, kTick);
  }
  const cg::RulerTicks vt = cg::ruler_ticks(unit, (v.y0 - ctx.pan.y) / ctx.zoom,
                                            (v.y1 - ctx.pan.y) / ctx.zoom, ctx.zoom, origin.y);
  for (const double p : vt.minor) {
    const double sy = p * ctx.zoom + ctx.pan.y;
    if (sy > v.y0 + kRulerSize) marks::fill_rect(s, kTick, v.x0 + 16, nearest(sy), 4, 1);
  }
  for (const auto& [p, value] : vt.major) {
    const double sy = p * ctx.zoom + ctx.pan.y;
    if (!(sy >= v.y0 + kRulerSize)) continue;
    marks::fill_rect(s, kTick, v.x0 + 10, nearest(sy), 10, 1);
    const auto layout = text_layout(widget, ::commands::measure::length_label(value), false, 9);
    gtk_snapshot_save(s);
    const graphene_point_t at =
        GRAPHENE_POINT_INIT(static_cast<float>(v.x0 + 1), static_cast<float>(sy - 3));
    gtk_snapshot_translate(s, &at);
    gtk_snapshot_rotate(s, -90.0f);
    gtk_snapshot_append_layout(s, layout.get(), &kTick);
    gtk_snapshot_restore(s);
  }
  marks::fill_rect(s, kRulerBack, v.x0, v.y0, kRulerSize, kRulerSize);
  const auto unit_layout = text_layout(widget, cg::unit_name(unit), false, 8);
  draw_layout(s, unit_layout.get(), v.x0 + 3, v.y0 + 4, kTick);
  if (st.ruler_marker) {
    marks::fill_rect(s, kAccent, nearest(v.x0 + st.ruler_marker->x), v.y0, 1, kRulerSize);
    marks::fill_rect(s, kAccent, v.x0, nearest(v.y0 + st.ruler_marker->y), kRulerSize, 1);
  }
}

void draw_breadcrumbs(GtkSnapshot* s, GtkWidget* widget, GuidesLayer& layer,
                      const OverlayContext& ctx, const GuidesState& st) {
  if (st.entered_path.empty()) {
    layer.set_crumbs({});
    return;
  }
  struct Chip {
    std::string text;
    std::optional<CrumbHit> hit;  // clickable
    std::array<float, 3> colour;
  };
  std::vector<Chip> chips;
  chips.push_back({"\u2039", CrumbHit{0, 0, 0, 0, std::nullopt}, kLight});
  const std::size_t n = st.entered_path.size();
  for (std::size_t d = 0; d <= n; ++d) {
    if (d > 0) chips.push_back({"\u203a", std::nullopt, kMuted});
    std::string text;
    if (d == 0) {
      text = layer.host().page_name();
    } else if (const model::NodeEntry* e = ctx.doc.node(st.entered_path[d - 1])) {
      text = std::string(e->node->name.view());
    }
    const bool last = d == n;
    chips.push_back({std::move(text), last ? std::nullopt : std::optional(CrumbHit{0, 0, 0, 0, d}),
                     last ? kBlue : kLight});
  }
  double width = 0;
  for (const Chip& c : chips) width += pixel_size(text_layout(widget, c.text, true, 11).get()).first + 14;
  double x = (ctx.view.x0 + ctx.view.x1) / 2 - (width + double(chips.size() - 1) * 4) / 2;
  const double y = ctx.view.y0 + (st.flags.rulers_shown ? 28 : 10);
  std::vector<CrumbHit> hits;
  for (const Chip& c : chips) {
    const geom::Rect box = pill_label(s, widget, x, y, c.text, c.colour, 0.82f);
    if (c.hit) hits.push_back({box.x0, box.y0, box.x1, box.y1, c.hit->depth});
    x = box.x1 + 4;
  }
  layer.set_crumbs(std::move(hits));
}

}  // namespace

OverlayContext overlay_context(const canvas::Canvas& canvas, const GuidesHost& host) {
  return {host.document(), host.current_page(), canvas.zoom(), canvas.pan(),
          canvas.visible_rect()};
}

GridLines pixel_grid(const OverlayContext& ctx) {
  GridLines out;
  if (!(ctx.zoom >= kMinGridZoom)) return out;
  const double dx0 = (ctx.view.x0 - ctx.pan.x) / ctx.zoom, dx1 = (ctx.view.x1 - ctx.pan.x) / ctx.zoom;
  const double dy0 = (ctx.view.y0 - ctx.pan.y) / ctx.zoom, dy1 = (ctx.view.y1 - ctx.pan.y) / ctx.zoom;
  if (!(dx1 - dx0 <= kMaxGridSpan) || !(dy1 - dy0 <= kMaxGridSpan)) return out;
  for (double i = std::ceil(dx0); i <= dx1; i += 1) out.xs.push_back(nearest(i * ctx.zoom + ctx.pan.x));
  for (double j = std::ceil(dy0); j <= dy1; j += 1) out.ys.push_back(nearest(j * ctx.zoom + ctx.pan.y));
  return out;
}

std::vector<FrameRecord> frame_records(const model::Document& doc, model::PageId page_id) {
  std::vector<FrameRecord> out;
  // Only the frames and the nodes above them are looked at, never the
  // page's other objects.
  for (const model::FramePlace* place : model::frame_index(doc).in_page_order(doc, page_id)) {
    if (!place->shown) continue;
    const model::Node& node = *place->node;
    const auto* frame = node.kind.get<model::NodeKind::Frame>();
    if (frame == nullptr) continue;
    // Inside another frame; the colour of the nearest coloured one above.
    bool inside = false;
    std::optional<model::paint::Rgba> enclosing;
    const model::NodeEntry* self = doc.node(place->id);
    for (auto up = self != nullptr ? self->parent.node_id() : std::nullopt; up;) {
      const model::NodeEntry* e = doc.node(*up);
      if (e == nullptr) break;
      if (e->node->kind.get<model::NodeKind::Frame>() != nullptr) {
        inside = true;
        if (!enclosing) enclosing = frame_colour(*e->node);
      }
      up = e->parent.node_id();
    }
    const auto colour = frame_colour(node);
    const bool blends = !colour || (enclosing && same_colour(*colour, *enclosing));
    if (inside && !blends) continue;
    FrameRecord r;
    r.name = std::string(node.name.view());
    r.id = place->id;
    r.box = ::commands::node_world_bounds(doc, place->id);
    const geom::Affine t = ::commands::node_world_transform(doc, place->id);
    const geom::Rect& fr = frame->rect;
    r.corners = {t * geom::Point{fr.x0, fr.y0}, t * geom::Point{fr.x1, fr.y0},
                 t * geom::Point{fr.x1, fr.y1}, t * geom::Point{fr.x0, fr.y1}};
    r.outline = inside ? true : !colour.has_value();
    r.name_shown = !inside;
    out.push_back(std::move(r));
  }
  return out;
}

bool name_drawn(const FrameRecord& record, double zoom, std::span<const NodeId> selection) {
  if (!record.name_shown) return false;
  if (std::find(selection.begin(), selection.end(), record.id) != selection.end()) return false;
  return (record.box.x1 - record.box.x0) * zoom >= kMinNameWidth;
}

std::vector<::commands::cmds::corners::CornerHandle> corner_handles(
    const model::Document& doc, std::span<const NodeId> selection, double zoom) {
  auto handles = ::commands::cmds::corners::corner_handles(doc, selection, zoom);
  for (auto& h : handles) {
    const geom::Point p = ::commands::node_world_transform(doc, h.node) * geom::Point{h.x, h.y};
    h.x = p.x;
    h.y = p.y;
  }
  return handles;
}

namespace {

// Labels laid out once and drawn again each frame: ruler figures and frame
// names repeat from frame to frame. Keyed by the widget's Pango context
// (which a kept layout holds, so its address stays its own) and that
// context's serial, which changes with the font settings.
struct LayoutKey {
  const PangoContext* context = nullptr;
  guint serial = 0;
  std::string text;
  bool bold = false;
  double px = 0;
  friend bool operator==(const LayoutKey&, const LayoutKey&) = default;
};

struct LayoutKeyHash {
  std::size_t operator()(const LayoutKey& k) const {
    std::size_t h = std::hash<std::string>()(k.text);
    h = h * 31 + std::hash<const void*>()(k.context);
    h = h * 31 + k.serial;
    h = h * 31 + std::hash<double>()(k.px);
    return h * 2 + (k.bold ? 1 : 0);
  }
};

// More labels than a screen usually shows, per generation.
constexpr std::size_t kKeptLayouts = 4096;

gobject::Ref<PangoLayout> make_layout(GtkWidget* widget, const std::string& owned, bool bold,
                                      double px) {
  gobject::Ref<PangoLayout> layout;
  if (widget != nullptr) {
    layout = gobject::Ref<PangoLayout>::adopt(gtk_widget_create_pango_layout(widget, owned.c_str()));
  } else {
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    layout = gobject::Ref<PangoLayout>::adopt(pango_layout_new(context));
    g_object_unref(context);
    pango_layout_set_text(layout.get(), owned.c_str(), -1);
  }
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, "Manrope");
  pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_absolute_size(font, px * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), font);
  pango_font_description_free(font);
  PangoAttrList* attrs = pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_font_features_new("tnum"));
  pango_layout_set_attributes(layout.get(), attrs);
  pango_attr_list_unref(attrs);
  return layout;
}

// Frames' names, each laid out once and kept as the node that draws it: a
// page may show thousands of names at once, more than the layouts kept for
// labels, and a node is a fraction of a layout's size. Keyed like those.
struct NameLabel {
  // Held, so that the key's context address stays its own.
  gobject::Ref<PangoContext> context;
  render::gsk_compat::NodeRef node;  // drawn at (0, 0); none for an empty name
  int width = 0;
  int height = 0;
  std::uint64_t used = 0;  // the last frame that drew it
};

using NameKey = std::tuple<const PangoContext*, guint, std::string>;

struct NameKeyHash {
  std::size_t operator()(const NameKey& k) const {
    std::size_t h = std::hash<std::string>()(std::get<2>(k));
    h = h * 31 + std::hash<const void*>()(std::get<0>(k));
    return h * 31 + std::get<1>(k);
  }
};

struct NameLabels {
  std::unordered_map<NameKey, NameLabel, NameKeyHash> kept;
  std::uint64_t frame = 0;
  std::size_t drawn = 0;  // this frame's

  static NameLabels& of_thread() {
    thread_local NameLabels labels;
    return labels;
  }

  // The kept label, or a new one when `make`.
  NameLabel* find(GtkWidget* widget, const std::string& name, bool make) {
    PangoContext* context = gtk_widget_get_pango_context(widget);
    NameKey key{context, pango_context_get_serial(context), name};
    if (const auto it = kept.find(key); it != kept.end()) return &it->second;
    if (!make) return nullptr;
    const gobject::Ref<PangoLayout> layout = make_layout(widget, name, false, 11);
    NameLabel label;
    label.context = gobject::Ref<PangoContext>::ref(context);
    pango_layout_get_pixel_size(layout.get(), &label.width, &label.height);
    GtkSnapshot* s = gtk_snapshot_new();
    gtk_snapshot_append_layout(s, layout.get(), &kFrameName);
    label.node = render::gsk_compat::NodeRef::adopt(gtk_snapshot_free_to_node(s));
    return &kept.emplace(std::move(key), std::move(label)).first->second;
  }

  // Past twice what a frame draws (and a floor), what the last frame did
  // not draw goes.
  void end_frame() {
    if (kept.size() > std::max<std::size_t>(4096, 4 * drawn)) {
      std::erase_if(kept, [&](const auto& entry) { return entry.second.used != frame; });
    }
    frame += 1;
    drawn = 0;
  }
};

// How long one frame may spend laying out names it has not drawn before;
// the rest follow in the next frames.
constexpr double kNewNamesMs = 4.0;

}  // namespace

std::pair<int, int> frame_name_size(GtkWidget* widget, const std::string& name) {
  if (widget == nullptr) return pixel_size(make_layout(widget, name, false, 11).get());
  const NameLabel* label = NameLabels::of_thread().find(widget, name, true);
  return {label->width, label->height};
}

gobject::Ref<PangoLayout> text_layout(GtkWidget* widget, std::string_view text, bool bold,
                                      double px) {
  // Without a widget each layout has a context of its own: nothing to share.
  if (widget == nullptr) return make_layout(widget, std::string(text), bold, px);
  // Two generations: what the last ones used stays while the newer fills.
  using Kept = std::unordered_map<LayoutKey, gobject::Ref<PangoLayout>, LayoutKeyHash>;
  thread_local Kept kept;
  thread_local Kept older;
  PangoContext* context = gtk_widget_get_pango_context(widget);
  LayoutKey key{context, pango_context_get_serial(context), std::string(text), bold, px};
  if (const auto it = kept.find(key); it != kept.end()) return it->second;
  gobject::Ref<PangoLayout> layout;
  if (const auto it = older.find(key); it != older.end()) {
    layout = it->second;
  } else {
    layout = make_layout(widget, key.text, bold, px);
  }
  if (kept.size() >= kKeptLayouts) older = std::exchange(kept, {});
  kept.emplace(std::move(key), layout);
  return layout;
}

geom::Rect pill_label(GtkSnapshot* s, GtkWidget* widget, double x, double y, std::string_view text,
                      const std::array<float, 3>& rgb, float alpha) {
  const auto layout = text_layout(widget, text, true, 11);
  const auto [w, h] = pixel_size(layout.get());
  const geom::Rect box{x, y, x + w + 14, y + h + 4};
  const graphene_rect_t r = GRAPHENE_RECT_INIT(static_cast<float>(x), static_cast<float>(y),
                                               static_cast<float>(box.x1 - x),
                                               static_cast<float>(box.y1 - y));
  GskRoundedRect rr;
  gsk_rounded_rect_init_from_rect(&rr, &r, 4.0f);
  gtk_snapshot_push_rounded_clip(s, &rr);
  const GdkRGBA back = rgba(0x0A0D13, alpha);
  gtk_snapshot_append_color(s, &back, &r);
  gtk_snapshot_pop(s);
  draw_layout(s, layout.get(), x + 7, y + 2, GdkRGBA{rgb[0], rgb[1], rgb[2], 1.0f});
  return box;
}

void draw_overlay(GuidesLayer& layer, canvas::Canvas& canvas, GtkWidget* widget,
                  GtkSnapshot* s) {
  const OverlayContext ctx = overlay_context(canvas, layer.host());
  const std::vector<NodeId> selection = layer.host().selection();
  if (const auto frame = layer.current_frame(); frame != layer.state().current_frame)
    layer.remember_frame(frame);
  const GuidesState st = layer.state();
  const geom::Rect& v = ctx.view;

  if (st.flags.pixel_grid) {
    const GridLines grid = pixel_grid(ctx);
    for (const double x : grid.xs) marks::fill_rect(s, kGrid, x, v.y0, 1, v.y1 - v.y0);
    for (const double y : grid.ys) marks::fill_rect(s, kGrid, v.x0, y, v.x1 - v.x0, 1);
  }

  if (!st.entered_path.empty()) {
    for (const geom::Rect& b : *layer.dimmed_boxes(ctx.doc, ctx.page, st.entered_path.front())) {
      const geom::Point a = ctx.to_screen({b.x0, b.y0}), c = ctx.to_screen({b.x1, b.y1});
      // Only what the view shows becomes a node.
      if (c.x < v.x0 || a.x > v.x1 || c.y < v.y0 || a.y > v.y1) continue;
      marks::fill_rect(s, kDim, a.x, a.y, c.x - a.x, c.y - a.y);
    }
  }

  NameLabels& names = NameLabels::of_thread();
  const auto names_start = std::chrono::steady_clock::now();
  bool names_left = false;
  for (const FrameRecord& r : *layer.frames(ctx.doc, ctx.page)) {
    // Frames off the view cost a test each, never a mark or a laid-out name.
    geom::Point lo = ctx.to_screen(r.corners[0]);
    geom::Point hi = lo;
    for (const geom::Point& c : r.corners) {
      const geom::Point p = ctx.to_screen(c);
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    const bool outline_seen = !(hi.x < v.x0 || lo.x > v.x1 || hi.y < v.y0 || lo.y > v.y1);
    if (r.outline && outline_seen) {
      for (std::size_t i = 0; i < 4; ++i) {
        marks::draw_line(s, kFrameOutline, ctx.to_screen(r.corners[i]),
                         ctx.to_screen(r.corners[(i + 1) % 4]));
      }
    }
    const geom::Point name_at = ctx.to_screen({r.box.x0, r.box.y0});
    // The name sits just above the box's corner; no glyph of its 11-pixel
    // face is wider than 32 pixels or the line taller than 40.
    const double widest = 32.0 * static_cast<double>(r.name.size());
    const bool name_seen = name_at.x <= v.x1 && name_at.x + widest >= v.x0 &&
                           name_at.y >= v.y0 && name_at.y - 40.0 <= v.y1;
    if (name_seen && name_drawn(r, ctx.zoom, selection)) {
      const geom::Point at = ctx.to_screen({r.box.x0, r.box.y0});
      if (widget == nullptr) {
        const auto layout = text_layout(widget, r.name, false, 11);
        draw_layout(s, layout.get(), at.x, at.y - pixel_size(layout.get()).second - 2, kFrameName);
        continue;
      }
      const bool may_make =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - names_start)
              .count() < kNewNamesMs;
      NameLabel* label = names.find(widget, r.name, may_make);
      if (label == nullptr) {
        names_left = true;
        continue;
      }
      label->used = names.frame;
      names.drawn += 1;
      if (!label->node) continue;
      gtk_snapshot_save(s);
      const graphene_point_t p = GRAPHENE_POINT_INIT(static_cast<float>(at.x),
                                                     static_cast<float>(at.y - label->height - 2));
      gtk_snapshot_translate(s, &p);
      gtk_snapshot_append_node(s, label->node.get());
      gtk_snapshot_restore(s);
    }
  }
  names.end_frame();
  // A redraw asked for from inside a snapshot is forgotten when it ends.
  if (names_left && widget != nullptr) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer w) {
          gtk_widget_queue_draw(GTK_WIDGET(w));
          return G_SOURCE_REMOVE;
        },
        g_object_ref(widget), g_object_unref);
  }

  if (st.tool == "direct_select") {
    for (const auto& hd : corner_handles(ctx.doc, selection, ctx.zoom)) {
      const geom::Point p = ctx.to_screen({hd.x, hd.y});
      const graphene_rect_t r = GRAPHENE_RECT_INIT(static_cast<float>(p.x - 4),
                                                   static_cast<float>(p.y - 4), 8.0f, 8.0f);
      GskRoundedRect rr;
      gsk_rounded_rect_init_from_rect(&rr, &r, 4.0f);
      gtk_snapshot_push_rounded_clip(s, &rr);
      gtk_snapshot_append_color(s, &kHandleFill, &r);
      gtk_snapshot_pop(s);
      const float widths[4] = {1, 1, 1, 1};
      const GdkRGBA colours[4] = {kAccent, kAccent, kAccent, kAccent};
      gtk_snapshot_append_border(s, &rr, widths, colours);
    }
  }

  const auto draw_guide = [&](double position, std::uint8_t axis) {
    if (axis == cg::kVertical) {
      marks::fill_rect(s, kGuide, nearest(position * ctx.zoom + ctx.pan.x), v.y0, 1, v.y1 - v.y0);
    } else {
      marks::fill_rect(s, kGuide, v.x0, nearest(position * ctx.zoom + ctx.pan.y), v.x1 - v.x0, 1);
    }
  };
  if (st.flags.guides_shown) {
    if (const model::Page* page = ctx.doc.page(ctx.page)) {
      for (const model::Guide& g : *page->guides) draw_guide(g.position(), g.axis());
    }
  }
  if (st.shown_guide) draw_guide(st.shown_guide->drag.position, st.shown_guide->axis);

  for (const Measurement& m : st.measurements) {
    const geom::Point a = ctx.to_screen({m.x0, m.y0}), b = ctx.to_screen({m.x1, m.y1});
    marks::draw_line(s, kMeasure, a, b);
    const geom::Point mid = geom::midpoint(a, b);
    (void)pill_label(s, widget, mid.x + 4, mid.y - 8, m.label, kLight, 0.82f);
  }

  if (st.flags.rulers_shown) draw_rulers(s, widget, layer, ctx, selection, st);
  draw_breadcrumbs(s, widget, layer, ctx, st);
}

}  // namespace ui::guides::draw
