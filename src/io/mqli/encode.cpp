// Writing the file model: objects and their parts, pages, and the whole
// document.

#include "io/mqli/encode.hpp"

#include <cmath>

#include "io/mqli/decode.hpp"
#include "io/mqli/jsonw.hpp"
#include "io/mqli/util.hpp"

namespace io::mqli::encode {

using util::colour_to_value;
using util::number_to_value;
using util::point_to_value;
using util::uuid_to_value;
using Object = JsonValue::object_t;

namespace {

JsonValue word(std::string_view w) {
  return JsonValue(std::string(w));
}

JsonValue numbers(std::initializer_list<double> values) {
  JsonValue::array_t a;
  a.reserve(values.size());
  for (const double v : values) a.push_back(number_to_value(v));
  return JsonValue(std::move(a));
}

JsonValue finish(Object&& o, const Extras& extras) {
  merge_extras(o, extras);
  return JsonValue(std::move(o));
}

JsonValue layout_to_value(const MqliLayout& l) {
  Object o;
  o.emplace("width", word(name_of(l.width)));
  o.emplace("height", word(name_of(l.height)));
  o.emplace("absolute", l.absolute);
  o.emplace("constraints",
            JsonValue::array({word(name_of(l.constraint_h)), word(name_of(l.constraint_v))}));
  if (l.min_width) o.emplace("minWidth", number_to_value(*l.min_width));
  if (l.max_width) o.emplace("maxWidth", number_to_value(*l.max_width));
  if (l.preview) o.emplace("preview", "fixed");
  return finish(std::move(o), l.extras);
}

JsonValue override_to_value(const MqliOverride& ov) {
  Object o;
  if (ov.fill) o.emplace("fill", paint_to_value(*ov.fill));
  if (ov.stroke) o.emplace("stroke", paint_to_value(*ov.stroke));
  if (ov.text) o.emplace("text", *ov.text);
  if (ov.visible) o.emplace("visible", *ov.visible);
  return finish(std::move(o), ov.extras);
}

// The companion picture written after a browser-view frame, when the frame
// has a readable picture and a box placed without a transform.
std::optional<JsonValue> companion_of(const MqliObject& frame) {
  if (frame.kind != MqliObjectKind::Frame || !frame.browser_view) return std::nullopt;
  const MqliBrowserView& view = *frame.browser_view;
  if (!view.picture || !frame.shape || !frame.shape->placement.is_identity()) return std::nullopt;
  const auto size = util::png_size_from_base64(*view.picture);
  if (!size) return std::nullopt;

  MqliObject c;
  c.kind = MqliObjectKind::Image;
  c.id = util::uuid_v5(frame.id, "browser-view-picture");
  c.name = "Last picture of " + url_host_for_name(view.url);
  c.parent = frame.id;
  c.locked = true;
  c.image = *view.picture;
  c.extras = view.picture_extras;
  const MqliRectShape& box = *frame.shape;
  const auto low = [](double p, double extent) {
    const double sum = p + extent;
    return std::isnan(sum) ? p : std::min(p, sum);
  };
  c.transform = Matrix{std::fabs(box.width) / size->width,
                       0,
                       0,
                       std::fabs(box.height) / size->height,
                       low(box.x, box.width),
                       low(box.y, box.height)};
  JsonValue v = object_to_value(c);
  v["browserPicture"] = true;
  return v;
}

}  // namespace

// ---------------------------------------------------------------- paints

JsonValue paint_to_value(const MqliPaint& p) {
  Object o;
  o.emplace("kind", word(name_of(p.kind)));
  if (p.kind == PaintKind::Solid) {
    o.emplace("color", colour_to_value(p.color));
  } else if (p.kind == PaintKind::Linear || p.kind == PaintKind::Radial) {
    JsonValue::array_t stops;
    stops.reserve(p.stops.size());
    for (const MqliGradientStop& s : p.stops) {
      Object so;
      so.emplace("offset", number_to_value(s.offset));
      so.emplace("color", colour_to_value(s.color));
      stops.push_back(finish(std::move(so), s.extras));
    }
    o.emplace("stops", std::move(stops));
    o.emplace("start", point_to_value(p.start));
    o.emplace("end", point_to_value(p.end));
  }
  if (p.hidden) o.emplace("hidden", true);
  if (p.opacity != 1) o.emplace("opacity", number_to_value(p.opacity));
  if (p.blend_mode != BlendMode::Normal) o.emplace("blendMode", word(name_of(p.blend_mode)));
  if (!p.swatch.empty()) o.emplace("swatch", p.swatch);
  if (!p.token.empty()) o.emplace("token", p.token);
  return finish(std::move(o), p.extras);
}

JsonValue stroke_to_value(const MqliStroke& s) {
  Object o;
  o.emplace("paint", paint_to_value(s.paint));
  o.emplace("width", number_to_value(s.width));
  o.emplace("cap", word(name_of(s.cap)));
  o.emplace("join", word(name_of(s.join)));
  o.emplace("miterLimit", number_to_value(s.miter_limit));
  JsonValue::array_t dashes;
  dashes.reserve(s.dashes.size());
  for (const double d : s.dashes) dashes.push_back(number_to_value(d));
  o.emplace("dashes", std::move(dashes));
  if (s.align != StrokeAlign::Center) o.emplace("align", word(name_of(s.align)));
  if (s.start_arrow != ArrowKind::None) o.emplace("startArrow", word(name_of(s.start_arrow)));
  if (s.end_arrow != ArrowKind::None) o.emplace("endArrow", word(name_of(s.end_arrow)));
  if (s.arrow_scale != 100) o.emplace("arrowScale", number_to_value(s.arrow_scale));
  if (s.align_dashes) o.emplace("alignDashes", true);
  if (s.width_profile != WidthProfile::Uniform)
    o.emplace("widthProfile", word(name_of(s.width_profile)));
  if (!s.width_points.empty()) {
    JsonValue::array_t points;
    points.reserve(s.width_points.size());
    for (const MqliWidthPoint& w : s.width_points) {
      Object wo;
      wo.emplace("t", number_to_value(w.t));
      wo.emplace("left", number_to_value(w.left));
      wo.emplace("right", number_to_value(w.right));
      points.push_back(finish(std::move(wo), w.extras));
    }
    o.emplace("widthPoints", std::move(points));
  }
  return finish(std::move(o), s.extras);
}

// ---------------------------------------------------------------- paths

JsonValue nodes_to_value(const std::vector<MqliPathNode>& nodes) {
  JsonValue::array_t out;
  out.reserve(nodes.size());
  for (const MqliPathNode& n : nodes) {
    Object o;
    o.emplace("anchor", point_to_value(n.anchor));
    if (n.in_handle) o.emplace("in", point_to_value(*n.in_handle));
    if (n.out_handle) o.emplace("out", point_to_value(*n.out_handle));
    if (n.smooth) o.emplace("smooth", true);
    out.push_back(finish(std::move(o), n.extras));
  }
  return JsonValue(std::move(out));
}

JsonValue contours_to_value(const std::vector<MqliContour>& contours) {
  JsonValue::array_t out;
  out.reserve(contours.size());
  for (const MqliContour& c : contours) {
    Object o;
    o.emplace("closed", c.closed);
    o.emplace("nodes", nodes_to_value(c.nodes));
    out.push_back(finish(std::move(o), c.extras));
  }
  return JsonValue(std::move(out));
}

JsonValue path_to_value(const MqliPath& path) {
  Object o;
  o.emplace("fillRule", path.even_odd ? "evenodd" : "nonzero");
  o.emplace("contours", contours_to_value(path.contours));
  return finish(std::move(o), path.extras);
}

JsonValue transform_to_value(const Matrix& m) {
  return numbers({m.a, m.b, m.c, m.d, m.e, m.f});
}

JsonValue rect_shape_to_value(const MqliRectShape& s) {
  Object o;
  o.emplace("kind", "rectangle");
  o.emplace("rect", numbers({s.x, s.y, s.width, s.height}));
  o.emplace("placement", transform_to_value(s.placement));
  o.emplace("radii", numbers({s.radii[0], s.radii[1], s.radii[2], s.radii[3]}));
  o.emplace("corners",
            JsonValue::array({word(name_of(s.corners[0])), word(name_of(s.corners[1])),
                              word(name_of(s.corners[2])), word(name_of(s.corners[3]))}));
  return finish(std::move(o), s.extras);
}

// ---------------------------------------------------------------- frames

JsonValue auto_layout_to_value(const MqliAutoLayout& a) {
  Object o;
  o.emplace("direction", word(name_of(a.direction)));
  o.emplace("gap", number_to_value(a.gap));
  o.emplace("spaceBetween", a.space_between);
  o.emplace("padding", numbers({a.padding[0], a.padding[1], a.padding[2], a.padding[3]}));
  o.emplace("primary", word(name_of(a.primary)));
  o.emplace("counter", word(name_of(a.counter)));
  o.emplace("wrap", a.wrap);
  o.emplace("counterGap", number_to_value(a.counter_gap));
  if (a.stack_below) o.emplace("stackBelow", number_to_value(*a.stack_below));
  return finish(std::move(o), a.extras);
}

JsonValue browser_view_to_value(const MqliBrowserView& b) {
  Object o;
  o.emplace("url", b.url);
  o.emplace("scroll", point_to_value(b.scroll));
  if (!b.on) o.emplace("on", false);
  return finish(std::move(o), b.extras);
}

std::string url_host_for_name(std::string_view url) {
  std::string_view host;
  if (const std::size_t sep = url.find("://"); sep != std::string_view::npos) {
    host = url.substr(sep + 3);
    host = host.substr(0, host.find_first_of("#/?"));
    if (const std::size_t at = host.find('@'); at != std::string_view::npos)
      host.remove_prefix(at + 1);
    if (!host.empty() && host.front() == '[') {
      host = host.substr(0, host.find(']'));
      while (!host.empty() && host.front() == '[') host.remove_prefix(1);
    } else {
      host = host.substr(0, host.find(':'));
    }
  }
  if (host.empty()) return "page";
  std::string out(host);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// ---------------------------------------------------------------- components

JsonValue component_to_value(const MqliComponent& c) {
  Object o;
  o.emplace("set", c.set);
  Object variant;
  for (const auto& [k, v] : c.variant) variant.emplace(k, v);
  o.emplace("variant", std::move(variant));
  o.emplace("placement", transform_to_value(c.placement));
  return finish(std::move(o), c.extras);
}

JsonValue instance_to_value(const MqliInstance& inst) {
  Object o;
  o.emplace("master", uuid_to_value(inst.master));
  o.emplace("placement", transform_to_value(inst.placement));
  Object overrides;
  for (const auto& [key, ov] : inst.overrides) overrides.emplace(key, override_to_value(ov));
  o.emplace("overrides", std::move(overrides));
  return finish(std::move(o), inst.extras);
}

// ---------------------------------------------------------------- objects

JsonValue object_to_value(const MqliObject& obj) {
  Object o;
  o.emplace("id", uuid_to_value(obj.id));
  o.emplace("kind", word(name_of(obj.kind)));
  o.emplace("name", obj.name);
  if (obj.parent) o.emplace("parent", uuid_to_value(*obj.parent));
  if (!obj.visible) o.emplace("hidden", true);
  if (obj.locked) o.emplace("locked", true);
  if (!obj.expanded) o.emplace("collapsed", true);
  if (obj.opacity != 1) o.emplace("opacity", number_to_value(obj.opacity));
  if (obj.blend_mode != BlendMode::Normal) o.emplace("blendMode", word(name_of(obj.blend_mode)));
  if (obj.layer_color) o.emplace("layerColor", colour_to_value(*obj.layer_color));
  if (obj.page) o.emplace("page", uuid_to_value(*obj.page));
  if (obj.clip) o.emplace("clip", true);
  if (obj.mask) {
    Object m;
    m.emplace("clip", obj.mask->clip);
    m.emplace("inverted", obj.mask->inverted);
    o.emplace("mask", finish(std::move(m), obj.mask->extras));
  }
  if (!obj.lifted_from->empty()) o.emplace("liftedFrom", *obj.lifted_from);
  if (obj.text_wrap) o.emplace("textWrap", number_to_value(*obj.text_wrap));

  bool paints = false;
  switch (obj.kind) {
    case MqliObjectKind::Layer:
    case MqliObjectKind::Group:
      break;
    case MqliObjectKind::Path:
      o.emplace("path", path_to_value(obj.path));
      if (obj.shape) o.emplace("shape", rect_shape_to_value(*obj.shape));
      paints = true;
      break;
    case MqliObjectKind::Text:
      o.emplace("text", text_to_value(obj.text));
      o.emplace("transform", transform_to_value(obj.transform));
      paints = true;
      break;
    case MqliObjectKind::Image:
      o.emplace("image", obj.image.value_or(std::string()));
      o.emplace("transform", transform_to_value(obj.transform));
      break;
    case MqliObjectKind::Frame:
      if (obj.shape) o.emplace("shape", rect_shape_to_value(*obj.shape));
      if (!obj.clips_content) o.emplace("clipsContent", false);
      if (!obj.exported) o.emplace("exported", false);
      if (obj.auto_layout) o.emplace("autoLayout", auto_layout_to_value(*obj.auto_layout));
      if (obj.browser_view) o.emplace("browserView", browser_view_to_value(*obj.browser_view));
      paints = true;
      break;
  }
  if (paints) {
    o.emplace("fill", paint_to_value(obj.fill));
    o.emplace("stroke", stroke_to_value(obj.stroke));
    if (!obj.more_fills.empty()) {
      JsonValue::array_t fills;
      fills.reserve(obj.more_fills.size());
      for (const MqliPaint& p : obj.more_fills) fills.push_back(paint_to_value(p));
      o.emplace("moreFills", std::move(fills));
    }
    if (!obj.more_strokes.empty()) {
      JsonValue::array_t strokes;
      strokes.reserve(obj.more_strokes.size());
      for (const MqliStroke& s : obj.more_strokes) strokes.push_back(stroke_to_value(s));
      o.emplace("moreStrokes", std::move(strokes));
    }
  }
  if (!obj.layout->is_default()) o.emplace("layout", layout_to_value(obj.layout));
  if (!obj.tokens.empty()) {
    Object tokens;
    for (const auto& [k, v] : obj.tokens) tokens.emplace(k, v);
    o.emplace("tokens", std::move(tokens));
  }
  if (obj.component) o.emplace("component", component_to_value(*obj.component));
  if (obj.instance) o.emplace("instance", instance_to_value(*obj.instance));
  return finish(std::move(o), obj.extras);
}

JsonValue objects_to_value(const std::vector<MqliObject>& objects) {
  JsonValue::array_t out;
  out.reserve(objects.size());
  for (const MqliObject& o : objects) {
    out.push_back(object_to_value(o));
    if (auto companion = companion_of(o)) out.push_back(std::move(*companion));
  }
  return JsonValue(std::move(out));
}

void write_objects(const std::vector<MqliObject>& objects, std::string& out) {
  out.push_back('[');
  bool first = true;
  const auto put = [&](const JsonValue& v) {
    if (!first) out.push_back(',');
    first = false;
    jsonw::write_value(v, out);
  };
  for (const MqliObject& o : objects) {
    put(object_to_value(o));
    if (auto companion = companion_of(o)) put(*companion);
  }
  out.push_back(']');
}

void write_tokens(const std::vector<MqliToken>& tokens, std::string& out) {
  out.push_back('[');
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i > 0) out.push_back(',');
    jsonw::write_value(token_to_value(tokens[i]), out);
  }
  out.push_back(']');
}

// ---------------------------------------------------------------- pages

void pages_to_value(const std::vector<MqliPage>& pages, JsonValue::array_t& out) {
  for (const MqliPage& p : pages) {
    Object o;
    o.emplace("id", uuid_to_value(p.id));
    o.emplace("name", p.name);
    out.push_back(finish(std::move(o), p.extras));
  }
}

void artboards_to_value(const std::vector<MqliArtboard>& artboards, JsonValue::array_t& out) {
  for (const MqliArtboard& a : artboards) {
    Object o;
    o.emplace("id", uuid_to_value(a.id));
    o.emplace("name", a.name);
    o.emplace("x", number_to_value(a.x));
    o.emplace("y", number_to_value(a.y));
    o.emplace("width", number_to_value(a.width));
    o.emplace("height", number_to_value(a.height));
    o.emplace("background", colour_to_value(a.background));
    if (a.page) o.emplace("page", uuid_to_value(*a.page));
    if (!a.exported) o.emplace("exported", false);
    out.push_back(finish(std::move(o), a.extras));
  }
}

void guides_to_value(const std::vector<MqliGuide>& guides, JsonValue::array_t& out) {
  for (const MqliGuide& g : guides) {
    Object o;
    o.emplace("axis", g.vertical ? "vertical" : "horizontal");
    o.emplace("position", number_to_value(g.position));
    if (g.page) o.emplace("page", uuid_to_value(*g.page));
    out.push_back(finish(std::move(o), g.extras));
  }
}

}  // namespace io::mqli::encode

namespace io::mqli {

namespace {

// The top-level object; the object and token lists are left empty when
// `with_lists` is false.
JsonValue top_level(const MqliDocument& doc, const std::vector<MqliFeature>& features,
                    bool with_lists) {
  using encode::Object;
  std::vector<const MqliFeature*> held;
  for (const MqliFeature& f : features)
    if (f.test && f.test(doc)) held.push_back(&f);
  int version = 5;
  if (!doc.requires_.empty() || !held.empty()) {
    version = 7;
  } else if (doc.pages.size() >= 2) {
    version = 6;
  }

  Object o;
  o.emplace("format", "marqueline");
  o.emplace("version", version);
  o.emplace("width", util::number_to_value(doc.width));
  o.emplace("height", util::number_to_value(doc.height));
  o.emplace("background", util::colour_to_value(doc.background));
  o.emplace("objects", with_lists ? encode::objects_to_value(doc.objects) : JsonValue::array());
  JsonValue::array_t guides;
  encode::guides_to_value(doc.guides, guides);
  o.emplace("guides", std::move(guides));
  if (!doc.text_styles.empty()) {
    JsonValue::array_t styles;
    styles.reserve(doc.text_styles.size());
    for (const MqliTextStyle& s : doc.text_styles) styles.push_back(encode::text_style_to_value(s));
    o.emplace("textStyles", std::move(styles));
  }
  if (!doc.tokens.empty()) {
    JsonValue::array_t tokens;
    if (with_lists) {
      tokens.reserve(doc.tokens.size());
      for (const MqliToken& t : doc.tokens) tokens.push_back(encode::token_to_value(t));
    }
    o.emplace("tokens", std::move(tokens));
  }
  if (!doc.token_modes.empty()) {
    o.emplace("tokenModes", doc.token_modes);
    o.emplace("tokenMode", doc.token_mode);
  }
  if (!doc.pages.empty()) {
    JsonValue::array_t pages;
    encode::pages_to_value(doc.pages, pages);
    o.emplace("pages", std::move(pages));
    const bool current_listed =
        doc.current_page && std::any_of(doc.pages.begin(), doc.pages.end(), [&](const MqliPage& p) {
          return p.id == *doc.current_page;
        });
    o.emplace("currentPage",
              util::uuid_to_value(current_listed ? *doc.current_page : doc.pages.front().id));
  }
  if (!doc.artboards.empty()) {
    JsonValue::array_t artboards;
    encode::artboards_to_value(doc.artboards, artboards);
    o.emplace("artboards", std::move(artboards));
  }
  if (doc.artboards_listed) o.emplace("artboardsListed", true);
  if (doc.locked) o.emplace("locked", true);
  if (!doc.export_assets.empty()) {
    JsonValue::array_t assets;
    assets.reserve(doc.export_assets.size());
    for (const Uuid& id : doc.export_assets) assets.push_back(util::uuid_to_value(id));
    o.emplace("exportAssets", std::move(assets));
  }
  if (doc.generator) o.emplace("generator", *doc.generator);
  if (version == 7) {
    std::vector<std::string> names = doc.requires_;
    for (const MqliFeature* f : held)
      if (std::find(names.begin(), names.end(), f->name) == names.end()) names.push_back(f->name);
    o.emplace("requires", std::move(names));
  }
  encode::merge_extras(o, doc.extras);
  return JsonValue(std::move(o));
}

}  // namespace

JsonValue document_to_value(const MqliDocument& doc, const std::vector<MqliFeature>& features) {
  return top_level(doc, features, true);
}

JsonValue to_json_value(const MqliDocument& doc) {
  return document_to_value(doc, builtin_features());
}

std::string encode_document(const MqliDocument& doc) {
  // Objects and tokens are written one at a time: the JSON of a whole list
  // would take many times its text.
  const JsonValue top = top_level(doc, builtin_features(), false);
  std::string out;
  jsonw::write_object_with(
      top,
      [&](std::string_view key, std::string& sink) {
        // Extras never overwrite a member written: "objects" is always the
        // list's, "tokens" only when there are tokens.
        if (key == "objects") {
          encode::write_objects(doc.objects, sink);
          return true;
        }
        if (key == "tokens" && !doc.tokens.empty()) {
          encode::write_tokens(doc.tokens, sink);
          return true;
        }
        return false;
      },
      out);
  return out;
}

}  // namespace io::mqli
