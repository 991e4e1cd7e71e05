#include "ui/tools_layer/tools_layer.hpp"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "commands/editable_path.hpp"
#include "commands/geometry.hpp"
#include "commands/tool_lookups.hpp"
#include "commands/tools/direct_select.hpp"
#include "commands/tools/gradient.hpp"
#include "commands/tools/pen.hpp"
#include "commands/tools/shape_builder_tool.hpp"
#include "commands/tools/tool_host.hpp"
#include "geom/path.hpp"
#include "render/engine/engine.hpp"
#include "render/scene.hpp"
#include "ui/canvas/marks.hpp"
#include "ui/tools_layer/cursors.hpp"

namespace ui::tools {
namespace {

namespace ct = ::commands::tools;
namespace marks = canvas::marks;
using canvas::Canvas;
using canvas::Modifiers;
using ct::ToolKind;

// The leaves the canvas's scene draws within a few pixels of page point
// `p`, top-most first (an item drawn for a whole group stands for the
// group's leaves), so that a press looks at what is near instead of the
// page. Null when the scene shows another page or document than the host.
std::shared_ptr<const std::vector<model::NodeId>> near_point(const Canvas& canvas,
                                                             const ct::ToolHost& host,
                                                             geom::Point p) {
  const render::engine::RenderEngine* engine = canvas.engine();
  if (engine == nullptr) return nullptr;
  const render::scene::Scene& scene = engine->scene;
  const model::Document doc = host.document();
  if (scene.page != host.current_page() || !model::Document::same_content(scene.document, doc)) {
    return nullptr;
  }
  // More than any tool's reach (three and six pixels).
  const double reach = 8.0 / std::max(canvas.zoom(), 1e-6);
  std::vector<std::size_t> items;
  render::scene::Scene::items_in_rect(scene, {p.x - reach, p.y - reach},
                                      {p.x + reach, p.y + reach}, items);
  std::sort(items.begin(), items.end(), std::greater<>());
  auto out = std::make_shared<std::vector<model::NodeId>>();
  std::unordered_set<model::NodeId> seen;
  for (const std::size_t i : items) {
    const model::NodeId id = scene.items[i].id;
    const model::NodeEntry* e = doc.node(id);
    if (e == nullptr) continue;
    if (scene.items[i].sub_items == nullptr) {
      if (seen.insert(id).second) out->push_back(id);
      continue;
    }
    const std::vector<model::NodeId> below = doc.subtree_ids(id);
    for (auto it = below.rbegin(); it != below.rend(); ++it) {
      if (seen.insert(*it).second) out->push_back(*it);
    }
  }
  return out;
}

constexpr GdkRGBA kAccentLine{0.43137f, 0.60784f, 1.0f, 0.9f};
constexpr GdkRGBA kAccentSolid{0.43137f, 0.60784f, 1.0f, 1.0f};
constexpr GdkRGBA kMarqueeFill{0.43137f, 0.60784f, 1.0f, 0.12f};
constexpr GdkRGBA kRegionFill{0.43137f, 0.60784f, 1.0f, 0.35f};
constexpr GdkRGBA kWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr GdkRGBA kStopLine{0.0f, 0.0f, 0.0f, 0.7f};

bool is_vector_tool(ToolKind kind) {
  const auto k = static_cast<std::uint8_t>(kind);
  return k >= 1 && k <= 8;
}

geom::Point to_doc(const Canvas& canvas, double x, double y) {
  const geom::Point pan = canvas.pan();
  const double zoom = canvas.zoom();
  return {(x - pan.x) / zoom, (y - pan.y) / zoom};
}

// An anchor's 7-pixel accent square, with a 5-pixel white one inside
// unless selected, as one texture node: a path may show thousands.
GdkTexture* anchor_texture(bool solid) {
  static constexpr int kSide = 7;
  thread_local gobject::Ref<GdkTexture> textures[2];
  gobject::Ref<GdkTexture>& t = textures[solid ? 1 : 0];
  if (!t) {
    std::array<guchar, kSide * kSide * 4> px{};
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        const bool inner = x >= 1 && x < kSide - 1 && y >= 1 && y < kSide - 1;
        const GdkRGBA& c = inner && !solid ? kWhite : kAccentSolid;
        guchar* o = &px[static_cast<std::size_t>((y * kSide + x) * 4)];
        o[0] = static_cast<guchar>(std::lround(c.red * 255));
        o[1] = static_cast<guchar>(std::lround(c.green * 255));
        o[2] = static_cast<guchar>(std::lround(c.blue * 255));
        o[3] = 255;
      }
    }
    GBytes* bytes = g_bytes_new(px.data(), px.size());
    t = gobject::Ref<GdkTexture>::adopt(
        gdk_memory_texture_new(kSide, kSide, GDK_MEMORY_R8G8B8A8, bytes, kSide * 4));
    g_bytes_unref(bytes);
  }
  return t.get();
}

void anchor_square(GtkSnapshot* s, geom::Point p, bool selected) {
  const graphene_rect_t r = GRAPHENE_RECT_INIT(static_cast<float>(p.x - 3.5),
                                               static_cast<float>(p.y - 3.5), 7.0f, 7.0f);
  gtk_snapshot_append_texture(s, anchor_texture(selected), &r);
}

void square(GtkSnapshot* s, const GdkRGBA& color, geom::Point p, double side) {
  marks::fill_rect(s, color, p.x - side / 2, p.y - side / 2, side, side);
}

void draw_direct_select(GtkSnapshot* s, const ct::ToolStates& states, ct::ToolHost& host,
                        const View& view) {
  const auto* tool = states.tool_as<ct::direct::DirectSelectTool>(ToolKind::DirectSelect);
  const model::Document doc = host.document();
  const std::vector<model::NodeId> sel = host.selection();
  for (const model::NodeId id : ct::editable_shapes(doc, sel)) {
    const model::NodeEntry* entry = doc.node(id);
    if (entry == nullptr) continue;
    const auto path = commands::editable_path(*entry->node);
    if (!path) continue;
    const geom::Affine t = ::commands::node_world_transform(doc, id);
    draw_editable_path(
        s, *path, t, view,
        [&](std::size_t sub, std::size_t i) {
          return tool != nullptr &&
                 ct::direct::is_point_selected(tool->state(), ct::direct::PointRef{sub, i, id});
        },
        false);
  }
  if (tool == nullptr) return;
  if (const auto m = ct::direct::marquee_rect(tool->state())) {
    const geom::Point a = view.map({m->x0, m->y0});
    const geom::Point b = view.map({m->x1, m->y1});
    marks::fill_rect(s, kMarqueeFill, a.x, a.y, b.x - a.x, b.y - a.y);
    draw_line(s, kAccentLine, {a.x, a.y}, {b.x, a.y});
    draw_line(s, kAccentLine, {b.x, a.y}, {b.x, b.y});
    draw_line(s, kAccentLine, {b.x, b.y}, {a.x, b.y});
    draw_line(s, kAccentLine, {a.x, b.y}, {a.x, a.y});
  }
}

void draw_pen(GtkSnapshot* s, const ct::ToolStates& states, const View& view) {
  const auto* pen = states.tool_as<ct::PenTool>(ToolKind::Pen);
  if (pen == nullptr || !pen->state().path) return;
  const ct::pen::PenPath& open = *pen->state().path;
  const geom::Affine to_page = open.to_local.inverse().value_or(geom::Affine::identity());
  draw_editable_path(s, open.path, to_page, view, [](std::size_t, std::size_t) { return false; },
                     true);
}

void draw_regions(GtkSnapshot* s, const ct::ToolStates& states, const View& view) {
  const auto* builder = states.tool_as<ct::builder::ShapeBuilderTool>(ToolKind::ShapeBuilder);
  if (builder == nullptr) return;
  for (const geom::path::VectorPath& region : builder->state().highlight) {
    const geom::BezPath els = region.to_bezpath();
    if (els.empty()) continue;
    marks::fill_even_odd(s, els, [&](geom::Point p) { return view.map(p); }, kRegionFill);
  }
}

void draw_gradient(GtkSnapshot* s, ct::ToolHost& host, const View& view) {
  const model::Document doc = host.document();
  const auto handles = ct::gradient_handles(doc, host.selection(), view.zoom);
  if (!handles) return;
  const geom::Point start = view.map(handles->start);
  const geom::Point end = view.map(handles->end);
  draw_line(s, kWhite, start, end);
  marks::fill_disc(s, kAccentSolid, start, 6.0);
  marks::fill_disc(s, kWhite, start, 4.0);
  square(s, kAccentSolid, end, 7.0);
  square(s, kWhite, end, 5.0);
  for (const auto& stop : handles->stops) {
    const geom::Point at =
        view.map(handles->start + (handles->end - handles->start) * double(stop.offset));
    const geom::Point w = view.map(stop.point);
    draw_line(s, kStopLine, at, w);
    square(s, kWhite, w, 12.0);
    const GdkRGBA c{stop.color.r, stop.color.g, stop.color.b, stop.color.a};
    square(s, c, w, 8.0);
  }
}

}  // namespace

ct::ToolModifiers tool_modifiers(Modifiers mods) {
  return {.shift = mods.shift, .alt = mods.alt, .ctrl = mods.ctrl};
}

std::optional<ct::ToolKey> tool_key(unsigned keyval, Modifiers mods) {
  switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      return ct::ToolKey::Enter;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
      if (!mods.ctrl) return ct::ToolKey::Delete;
      break;
    case GDK_KEY_BackSpace:
      if (!mods.ctrl) return ct::ToolKey::Backspace;
      break;
    default:
      break;
  }
  return std::nullopt;
}

ToolsLayer::ToolsLayer(std::shared_ptr<ct::ToolHost> host, std::shared_ptr<CanvasOverlay> next,
                       ct::ToolStates states)
    : host_(std::move(host)), states_(std::move(states)), next_(std::move(next)) {}

std::shared_ptr<ToolsLayer> ToolsLayer::create(std::shared_ptr<ct::ToolHost> host,
                                               std::shared_ptr<CanvasOverlay> next,
                                               ct::ToolStates states) {
  return std::make_shared<ToolsLayer>(std::move(host), std::move(next), std::move(states));
}

void ToolsLayer::attach(const std::shared_ptr<ToolsLayer>& layer, GtkWidget* widget) {
  layer->canvas_.borrow_mut()->set(widget);
  if (const canvas::CanvasLink::Lease lease = layer->canvas_.borrow()->get())
    lease.canvas->set_overlay(layer);
}

void ToolsLayer::attach(const std::shared_ptr<ToolsLayer>& layer, Canvas& canvas) {
  layer->canvas_.borrow_mut()->set(canvas);
  canvas.set_overlay(layer);
}

std::shared_ptr<canvas::CanvasOverlay> ToolsLayer::next_layer() const {
  return next();
}

std::shared_ptr<canvas::CanvasOverlay> ToolsLayer::next() const {
  return *next_.borrow();
}

ToolKind ToolsLayer::kind() const {
  return states_.borrow()->kind();
}

bool ToolsLayer::acts() const {
  return is_vector_tool(kind());
}

void ToolsLayer::snapshot(Canvas& canvas, GtkSnapshot* snapshot) {
  if (const auto n = next()) n->snapshot(canvas, snapshot);
  const View view{canvas.pan(), canvas.zoom()};
  const auto states = states_.borrow();
  draw_tool_overlay(snapshot, *states, *host_, view);
}

bool ToolsLayer::pressed(Canvas& canvas, Modifiers mods, int n_press, double x, double y) {
  const ToolKind k = kind();
  if (k == ToolKind::DirectSelect) {
    if (const auto n = next(); n && n->pressed(canvas, mods, n_press, x, y)) return true;
  }
  if (is_vector_tool(k)) {
    const geom::Point p = to_doc(canvas, x, y);
    bool used = false;
    {
      auto states = states_.borrow_mut();
      used = ct::press(*states, *host_, tool_modifiers(mods),
                       static_cast<std::uint32_t>(std::max(n_press, 1)), p.x, p.y, canvas.zoom(),
                       near_point(canvas, *host_, p));
    }
    if (used) {
      canvas.queue_draw();
      return true;
    }
  }
  if (k == ToolKind::DirectSelect) return false;
  const auto n = next();
  return n && n->pressed(canvas, mods, n_press, x, y);
}

bool ToolsLayer::motion(Canvas& canvas, Modifiers mods, double x, double y) {
  const geom::Point p = to_doc(canvas, x, y);
  if (states_.borrow()->gesture_in_progress()) {
    {
      auto states = states_.borrow_mut();
      ct::continue_gesture(*states, *host_, tool_modifiers(mods), p.x, p.y, canvas.zoom());
    }
    canvas.queue_draw();
    return true;
  }
  const ToolKind k = kind();
  if (is_vector_tool(k)) {
    bool panning = false;
    {
      const auto st = canvas.state().borrow();
      panning = st->space_pan || st->hand_tool;
    }
    if (!panning) {
      ct::CursorKind cursor = ct::CursorKind::Default;
      {
        auto states = states_.borrow_mut();
        cursor = ct::hover(*states, *host_, tool_modifiers(mods), p.x, p.y, canvas.zoom());
      }
      canvas.show_cursor(cursors::cursor_for_hover(cursor, k));
      if (k == ToolKind::Pen) canvas.queue_draw();
    }
  }
  const auto n = next();
  return n && n->motion(canvas, mods, x, y);
}

bool ToolsLayer::released(Canvas& canvas, Modifiers mods, double x, double y) {
  if (states_.borrow()->gesture_in_progress()) {
    const geom::Point p = to_doc(canvas, x, y);
    {
      auto states = states_.borrow_mut();
      ct::end_gesture(*states, *host_, p.x, p.y, canvas.zoom());
    }
    canvas.queue_draw();
    return true;
  }
  const auto n = next();
  return n && n->released(canvas, mods, x, y);
}

bool ToolsLayer::cancel(Canvas& canvas) {
  bool used = false;
  {
    auto states = states_.borrow_mut();
    used = ct::key_command(*states, *host_, ct::ToolKey::Escape);
  }
  if (used) {
    canvas.queue_draw();
    return true;
  }
  const auto n = next();
  return n && n->cancel(canvas);
}

bool ToolsLayer::key_pressed(Canvas& canvas, unsigned keyval, Modifiers mods) {
  if (const auto key = tool_key(keyval, mods)) {
    bool used = false;
    {
      auto states = states_.borrow_mut();
      used = ct::key_command(*states, *host_, *key);
    }
    if (used) {
      canvas.queue_draw();
      return true;
    }
  }
  const auto n = next();
  return n && n->key_pressed(canvas, keyval, mods);
}

void ToolsLayer::key_released(Canvas& canvas, unsigned keyval, Modifiers mods) {
  if (const auto n = next()) n->key_released(canvas, keyval, mods);
}

void ToolsLayer::set_tool(std::string_view tool) {
  bool redraw = false;
  {
    auto states = states_.borrow_mut();
    const ToolKind was = states->kind();
    ct::set_tool(*states, *host_, ct::tool_kind(tool));
    // Only tools with marks of their own change what this layer draws.
    redraw = was != states->kind() && (draws_marks(was) || draws_marks(states->kind()));
  }
  if (const auto n = next()) n->set_tool(tool);
  if (!redraw) return;
  canvas::CanvasLink::Lease lease = canvas_.borrow()->get();
  if (lease) lease.canvas->queue_draw();
}

void ToolsLayer::add_snap_targets(canvas::snap::SnapTargets& targets) {
  if (const auto n = next()) n->add_snap_targets(targets);
}

geom::Point ToolsLayer::snap_point(geom::Point delta, geom::Point origin) {
  const auto n = next();
  return n ? n->snap_point(delta, origin) : delta;
}

// --- Drawing

void draw_line(GtkSnapshot* snapshot, const GdkRGBA& color, geom::Point from, geom::Point to) {
  marks::draw_line(snapshot, color, from, to);
}

void draw_editable_path(GtkSnapshot* snapshot, const geom::path::VectorPath& path,
                        const geom::Affine& transform, const View& view,
                        const std::function<bool(std::size_t, std::size_t)>& selected,
                        bool all_handles) {
  auto map = [&](geom::Point p) { return view.map(transform * p); };
  const geom::BezPath els = path.to_bezpath();
  marks::stroke_elements(snapshot, els, map, kAccentLine);
  for (std::size_t s = 0; s < path.subpaths.size(); ++s) {
    const auto& nodes = path.subpaths[s].nodes;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const geom::path::PathNode& node = nodes[i];
      const geom::Point p = map(node.anchor);
      const bool sel = selected(s, i);
      if (all_handles || sel) {
        for (const geom::Point h : {node.in, node.out}) {
          if (h == node.anchor) continue;
          const geom::Point hp = map(h);
          marks::draw_line(snapshot, kAccentLine, p, hp);
          marks::fill_disc(snapshot, kAccentSolid, hp, 6.0);
          marks::fill_disc(snapshot, kWhite, hp, 4.0);
        }
      }
      anchor_square(snapshot, p, sel);
    }
  }
}

bool draws_marks(ToolKind kind) {
  switch (kind) {
    case ToolKind::DirectSelect:
    case ToolKind::Pen:
    case ToolKind::ShapeBuilder:
    case ToolKind::Gradient:
      return true;
    default:
      return false;
  }
}

void draw_tool_overlay(GtkSnapshot* snapshot, const ct::ToolStates& states, ct::ToolHost& host,
                       const View& view) {
  switch (states.kind()) {
    case ToolKind::DirectSelect:
      draw_direct_select(snapshot, states, host, view);
      break;
    case ToolKind::Pen:
      draw_pen(snapshot, states, view);
      break;
    case ToolKind::ShapeBuilder:
      draw_regions(snapshot, states, view);
      break;
    case ToolKind::Gradient:
      draw_gradient(snapshot, host, view);
      break;
    default:
      break;
  }
}

}  // namespace ui::tools
