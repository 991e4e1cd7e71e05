#pragma once

// Test support (header only): the fixture documents the export tests draw,
// one per kind of content (paths and paints, gradients, strokes, groups with
// clips and masks, frames, images, text in outlines), each 200 × 150.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/base64.hpp"
#include "io/import/doc.hpp"
#include "io/import/geom.hpp"
#include "io/mqli/model.hpp"
#include "io/picture.hpp"

namespace exporter::testing {

namespace doc = io::import::doc;
using io::mqli::MqliColor;
using io::mqli::MqliDocument;
using io::mqli::MqliObject;
using io::mqli::MqliObjectKind;
using io::mqli::MqliPaint;
using io::mqli::MqliStroke;

inline MqliObject box(double x, double y, double w, double h, MqliColor fill) {
  MqliObject o = doc::new_object(MqliObjectKind::Path);
  o.path = io::import::geom::rounded_rect_path({x, y, w, h}, 0);
  *o.fill = MqliPaint::solid(fill);
  o.stroke->width = 0;
  return o;
}

inline MqliObject line(double x0, double y0, double x1, double y1, double width) {
  MqliObject o = doc::new_object(MqliObjectKind::Path);
  o.path = io::import::geom::line_path({x0, y0}, {x1, y1});
  *o.fill = MqliPaint{};
  o.stroke->width = width;
  o.stroke->paint = MqliPaint::solid({20, 20, 120, 255});
  return o;
}

inline MqliPaint gradient(io::mqli::PaintKind kind, MqliColor from, MqliColor to) {
  MqliPaint p;
  p.kind = kind;
  p.stops = {{0, from, {}}, {1, to, {}}};
  p.start = kind == io::mqli::PaintKind::Radial ? io::mqli::Point{0.5, 0.5} : io::mqli::Point{0, 0.5};
  p.end = {1, 0.5};
  return p;
}

// A document of 200 by 150 with one layer, filled by `fill`.
inline MqliDocument page(const std::function<void(MqliDocument&, const io::mqli::Uuid&)>& fill) {
  MqliDocument d = doc::new_document(200, 150);
  const io::mqli::Uuid layer = d.objects.front().id;  // the list grows under a reference
  fill(d, layer);
  return d;
}

inline std::vector<std::pair<std::string, MqliDocument>> fixtures() {
  using io::mqli::PaintKind;
  std::vector<std::pair<std::string, MqliDocument>> out;
  out.emplace_back("paths-and-paints", page([](MqliDocument& d, const auto& layer) {
    MqliObject a = box(10, 10, 60, 40, {200, 40, 40, 255});
    a.stroke->width = 4;
    a.stroke->paint = MqliPaint::solid({0, 0, 0, 255});
    doc::insert_object(d, a, layer);
    MqliObject b = box(90, 10, 60, 40, {40, 40, 200, 255});
    b.more_fills = {MqliPaint::solid({255, 255, 0, 100})};
    b.more_strokes = {MqliStroke{}};
    b.more_strokes[0].width = 6;
    b.more_strokes[0].paint = MqliPaint::solid({0, 160, 0, 255});
    b.opacity = 0.7;
    doc::insert_object(d, b, layer);
    MqliObject c = box(10, 70, 80, 60, {0, 128, 128, 255});
    c.fill->opacity = 0.5;
    doc::insert_object(d, c, layer);
    MqliObject e = box(60, 90, 80, 50, {240, 120, 0, 255});
    e.blend_mode = io::mqli::BlendMode::Multiply;
    doc::insert_object(d, e, layer);
  }));
  out.emplace_back("gradients", page([](MqliDocument& d, const auto& layer) {
    MqliObject a = box(10, 10, 180, 60, {});
    *a.fill = gradient(PaintKind::Linear, {255, 0, 0, 255}, {0, 0, 255, 255});
    doc::insert_object(d, a, layer);
    MqliObject b = box(10, 80, 100, 60, {});
    *b.fill = gradient(PaintKind::Radial, {255, 255, 255, 255}, {0, 0, 0, 255});
    doc::insert_object(d, b, layer);
  }));
  out.emplace_back("strokes", page([](MqliDocument& d, const auto& layer) {
    MqliObject dashed = line(10, 20, 190, 20, 4);
    dashed.stroke->dashes = {12, 6};
    doc::insert_object(d, dashed, layer);
    MqliObject arrow = line(10, 50, 190, 50, 3);
    arrow.stroke->end_arrow = io::mqli::ArrowKind::Triangle;
    arrow.stroke->start_arrow = io::mqli::ArrowKind::Circle;
    doc::insert_object(d, arrow, layer);
    MqliObject profile = line(10, 80, 190, 80, 8);
    profile.stroke->width_points = {{0, 1, 1, {}}, {0.5, 6, 6, {}}, {1, 1, 1, {}}};
    profile.stroke->width_profile = io::mqli::WidthProfile::Custom;
    doc::insert_object(d, profile, layer);
    for (const auto align : {io::mqli::StrokeAlign::Inside, io::mqli::StrokeAlign::Outside}) {
      MqliObject b = box(align == io::mqli::StrokeAlign::Inside ? 20 : 120, 100, 50, 35,
                         {200, 200, 200, 255});
      b.stroke->width = 8;
      b.stroke->paint = MqliPaint::solid({120, 0, 0, 255});
      b.stroke->align = align;
      doc::insert_object(d, b, layer);
    }
  }));
  out.emplace_back("groups-clips-masks", page([](MqliDocument& d, const auto& layer) {
    MqliObject clip = doc::new_object(MqliObjectKind::Group);
    clip.clip = true;
    doc::insert_object(d, clip, layer);
    doc::insert_object(d, box(20, 20, 40, 40, {0, 0, 0, 255}), clip.id);
    doc::insert_object(d, box(0, 0, 60, 60, {0, 150, 0, 255}), clip.id);
    for (const bool inverted : {false, true}) {
      MqliObject masked = doc::new_object(MqliObjectKind::Group);
      masked.mask = io::mqli::MqliMask{.clip = false, .inverted = inverted, .extras = {}};
      doc::insert_object(d, masked, layer);
      const double x = inverted ? 140 : 80;
      // The first child masks the rest.
      doc::insert_object(d, box(x + 10, 40, 30, 40, {255, 255, 255, 255}), masked.id);
      doc::insert_object(d, box(x, 20, 50, 100, {200, 0, 100, 255}), masked.id);
    }
  }));
  out.emplace_back("frames", page([](MqliDocument& d, const auto& layer) {
    MqliObject clipped = doc::new_frame(10, 10, 80, 60, "Clipped");
    *clipped.fill = MqliPaint::solid({230, 230, 250, 255});
    clipped.stroke->width = 2;
    clipped.stroke->paint = MqliPaint::solid({0, 0, 0, 255});
    doc::insert_object(d, clipped, layer);
    doc::insert_object(d, box(50, 40, 80, 60, {255, 100, 0, 255}), clipped.id);
    MqliObject open = doc::new_frame(110, 80, 80, 60, "Open");
    open.clips_content = false;
    doc::insert_object(d, open, layer);
    doc::insert_object(d, box(150, 120, 60, 40, {0, 100, 255, 255}), open.id);
  }));
  out.emplace_back("images", page([](MqliDocument& d, const auto& layer) {
    std::vector<std::uint8_t> pixels(40 * 20 * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      pixels[i] = static_cast<std::uint8_t>(i % 255);
      pixels[i + 1] = 80;
      pixels[i + 2] = 200;
      pixels[i + 3] = 255;
    }
    MqliObject image = doc::new_object(MqliObjectKind::Image);
    image.image = base::base64_encode(io::import::encode_png(pixels, 40, 20).value());
    image.transform = {2, 0, 0, 2, 30, 40};
    doc::insert_object(d, image, layer);
  }));
  out.emplace_back("text-outlines", page([](MqliDocument& d, const auto& layer) {
    MqliObject t = doc::new_object(MqliObjectKind::Text);
    t.text->string = "Outlined\nText";
    t.text->character.size = 32;
    t.transform = {1, 0, 0, 1, 20, 50};
    *t.fill = MqliPaint::solid({30, 30, 30, 255});
    t.stroke->width = 0;
    doc::insert_object(d, t, layer);
  }));
  return out;
}

}  // namespace exporter::testing
