#pragma once

// Pages of simple shapes for the tile, engine and benchmark code: built
// through transactions like any document, moved like a drag moves them, and
// pictures read back as pixels.

#include <gtk/gtk.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "model/document.hpp"
#include "model/node.hpp"
#include "model/paint.hpp"
#include "model/stroke.hpp"
#include "model/tx/apply.hpp"
#include "model/tx/tx.hpp"

namespace render::tiles::testing {

struct Shape {
  enum class Kind : std::uint8_t { Rect, Ellipse, Triangle };
  Kind kind = Kind::Rect;
  geom::Rect box;  // page coordinates
  model::paint::Rgba fill{0.2f, 0.4f, 0.8f, 1.0f};
  float fill_opacity = 1.0f;
  double stroke = 0.0;  // width; 0 for none
  model::paint::Rgba stroke_color{0.1f, 0.1f, 0.1f, 1.0f};
  double opacity = 1.0;
  std::uint8_t blend = 0;
};

// The node of a shape: its geometry at the origin, placed by its transform,
// so that a move changes only the transform.
inline model::Node shape_node(const Shape& s) {
  const geom::Rect local{0, 0, s.box.width(), s.box.height()};
  model::NodeKind kind;
  switch (s.kind) {
    case Shape::Kind::Rect:
      kind = model::NodeKind::Rect{local, {}, {}};
      break;
    case Shape::Kind::Ellipse:
      kind = model::NodeKind::Ellipse{local};
      break;
    case Shape::Kind::Triangle: {
      geom::BezPath p{geom::PathEl::move_to({local.width() * 0.5, 0}),
                      geom::PathEl::line_to({local.width(), local.height()}),
                      geom::PathEl::line_to({0, local.height()}), geom::PathEl::close()};
      kind = model::NodeKind::path(std::move(p));
      break;
    }
  }
  model::Node n = model::Node::make("shape", std::move(kind));
  model::paint::Paint fill = model::paint::Paint::solid(s.fill);
  fill.opacity = s.fill_opacity;
  n.paints = std::make_shared<const std::vector<model::paint::Paint>>(
      std::vector<model::paint::Paint>{fill});
  if (s.stroke > 0) {
    n.strokes = std::make_shared<const std::vector<model::paint::Stroke>>(
        std::vector<model::paint::Stroke>{model::paint::Stroke::solid(s.stroke_color, s.stroke)});
  }
  n.opacity = s.opacity;
  n.blend_mode = *model::paint::BlendMode::from_code(s.blend);
  n.transform = geom::Affine::translate(s.box.x0, s.box.y0);
  return n;
}

// Appends the shapes to the first page in one transaction; their ids in order.
inline std::vector<model::NodeId> add_shapes(model::Document& doc, std::span<const Shape> shapes) {
  const model::PageId page = doc.pages[0].id;
  model::tx::Tx tx = model::tx::Tx::make("Add");
  std::vector<model::NodeId> ids;
  std::uint64_t index = doc.pages[0].children.size();
  for (const Shape& s : shapes) {
    model::Subtree sub = model::Subtree::make(std::make_shared<const model::Node>(shape_node(s)));
    ids.push_back(sub.entries.front().id);
    tx.push(model::tx::TxOp::insert(model::Parent::page(page), index++,
                                    std::move(sub.entries.front())));
  }
  auto out = model::tx::apply(doc, tx);
  if (out) doc = std::move(out->document);
  return ids;
}

// Replaces each node's content with a copy whose transform is `f` of the old
// one: what a drag does to the document on every pointer motion.
template <class F>
void retransform(model::Document& doc, std::span<const model::NodeId> ids, F&& f) {
  model::tx::Tx tx = model::tx::Tx::make("Move");
  for (const model::NodeId id : ids) {
    const model::NodeEntry* e = doc.node(id);
    if (!e) continue;
    auto n = std::make_shared<model::Node>(*e->node);
    n->transform = f(n->transform);
    tx.push(model::tx::TxOp::SetNode{std::move(n), id});
  }
  auto out = model::tx::apply(doc, tx);
  if (out) doc = std::move(out->document);
}

inline void move_by(model::Document& doc, std::span<const model::NodeId> ids, double dx,
                    double dy) {
  retransform(doc, ids, [&](geom::Affine t) {
    t.e += dx;
    t.f += dy;
    return t;
  });
}

// n shapes of every kind, sizes min_size..max_size, within w x h; the same
// seed gives the same page.
inline std::vector<Shape> random_page(std::size_t n, double w, double h, double min_size,
                                      double max_size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Shape> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    Shape s;
    s.kind = static_cast<Shape::Kind>(i % 3);
    const double sw = min_size + unit(rng) * (max_size - min_size);
    const double sh = min_size + unit(rng) * (max_size - min_size);
    const double x = std::floor(unit(rng) * (w - sw));
    const double y = std::floor(unit(rng) * (h - sh));
    s.box = geom::Rect{x, y, x + std::round(sw), y + std::round(sh)};
    s.fill = model::paint::Rgba{float(unit(rng)), float(unit(rng)), float(unit(rng)), 1.0f};
    if (i % 7 == 0) s.fill_opacity = 0.6f;
    if (i % 5 == 0) s.stroke = 1.0 + double(i % 3);
    out.push_back(s);
  }
  return out;
}

// Premultiplied B, G, R, A bytes of a texture, rows without padding.
inline std::vector<std::uint8_t> pixels(GdkTexture* texture) {
  const int w = gdk_texture_get_width(texture);
  const int h = gdk_texture_get_height(texture);
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  gdk_texture_download(texture, px.data(), static_cast<gsize>(w) * 4);
  return px;
}

// A node rendered over (0, 0, w, h) by the renderer, as pixels.
inline std::vector<std::uint8_t> render_pixels(GskRenderer* renderer, GskRenderNode* node, int w,
                                               int h) {
  const graphene_rect_t vp = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
  GdkTexture* t = gsk_renderer_render_texture(renderer, node, &vp);
  std::vector<std::uint8_t> px = pixels(t);
  g_object_unref(t);
  return px;
}

// As render_pixels, in pieces of at most `piece` pixels a side stitched
// together: a GL renderer of this GTK gives up on one frame holding a
// hundred thousand drawings.
inline std::vector<std::uint8_t> render_pixels_in_pieces(GskRenderer* renderer, GskRenderNode* node,
                                                         int w, int h, int piece) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; y += piece) {
    for (int x = 0; x < w; x += piece) {
      const int pw = std::min(piece, w - x), ph = std::min(piece, h - y);
      const graphene_rect_t vp = GRAPHENE_RECT_INIT(float(x), float(y), float(pw), float(ph));
      GdkTexture* t = gsk_renderer_render_texture(renderer, node, &vp);
      const std::vector<std::uint8_t> px = pixels(t);
      g_object_unref(t);
      for (int row = 0; row < ph; ++row) {
        std::copy_n(&px[static_cast<std::size_t>(row) * pw * 4], static_cast<std::size_t>(pw) * 4,
                    &out[(static_cast<std::size_t>(y + row) * w + x) * 4]);
      }
    }
  }
  return out;
}

struct PixelDiff {
  int max = 0;                // largest difference of one channel
  std::size_t differing = 0;  // pixels with any channel off by more than the tolerance
};

inline PixelDiff compare(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                         int tolerance) {
  PixelDiff d;
  const std::size_t n = std::min(a.size(), b.size()) / 4;
  for (std::size_t i = 0; i < n; ++i) {
    bool off = false;
    for (int c = 0; c < 4; ++c) {
      const int diff = std::abs(int(a[i * 4 + c]) - int(b[i * 4 + c]));
      d.max = std::max(d.max, diff);
      off = off || diff > tolerance;
    }
    d.differing += off ? 1 : 0;
  }
  if (a.size() != b.size()) d.differing += 1;
  return d;
}

}  // namespace render::tiles::testing
