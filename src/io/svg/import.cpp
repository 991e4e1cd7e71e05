#include "io/svg/import.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "base/utf8.hpp"
#include "io/import/geom.hpp"
#include "io/import/table.hpp"
#include "io/import/text.hpp"
#include "io/mqli/util.hpp"
#include "io/svg/image.hpp"
#include "io/svg/layout.hpp"
#include "io/svg/syntax.hpp"
#include "io/svg/text.hpp"
#include "io/svg/xml.hpp"

namespace io::svg {

namespace {

using import::doc::Rect;
using mqli::Matrix;
using mqli::MqliObject;
using mqli::MqliObjectKind;
using mqli::Uuid;
using nano::SvgElementModel;
using nano::SvgNodeGeometry;
using xml::XmlTree;

enum class Inflated : std::uint8_t { Ok, Damaged, TooLarge };

// RFC 1952 through zlib, at most the cap plus one byte.
Inflated gunzip(std::span<const std::uint8_t> in, std::string& out) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return Inflated::Damaged;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), UINT32_MAX));
  std::size_t fed = z.avail_in;
  std::array<unsigned char, 32768> buffer;
  int rc = Z_OK;
  for (;;) {
    z.next_out = buffer.data();
    z.avail_out = buffer.size();
    rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t got = buffer.size() - z.avail_out;
    const std::size_t room = kMaxInflatedBytes + 1 - out.size();
    out.append(reinterpret_cast<const char*>(buffer.data()), std::min(got, room));
    if (out.size() > kMaxInflatedBytes) {
      inflateEnd(&z);
      return Inflated::TooLarge;
    }
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    if (z.avail_in == 0 && fed < in.size()) {
      const std::size_t more = std::min<std::size_t>(in.size() - fed, UINT32_MAX);
      z.next_in = const_cast<Bytef*>(in.data() + fed);
      z.avail_in = static_cast<uInt>(more);
      fed += more;
    } else if (rc == Z_BUF_ERROR && got == 0) {
      break;
    }
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END || out.empty()) return Inflated::Damaged;
  return Inflated::Ok;
}

struct Context {
  XmlTree tree;
  std::string import_name;
  std::vector<std::string> notes;
  mqli::MqliDocument document;
  SvgElementModel model;
  std::vector<std::optional<std::size_t>> element_nodes;
  // Where linked pictures would be looked up, once pictures are imported.
  std::optional<std::filesystem::path> base_folder;
  std::int64_t layer_count = 0;
  std::optional<Uuid> default_layer;
  bool pattern_seen = false;
  // What goes into the default layer, gathered apart: top-level content
  // outside layers may come between layers, and each piece would otherwise
  // be inserted in the middle of the whole list.
  mqli::MqliDocument default_part;
  bool into_default = false;
  // A layer was put after the default layer: its content no longer ends the list.
  bool layer_after_default = false;
};

void insert(Context& ctx, MqliObject object, const Uuid& parent) {
  const bool apart = ctx.into_default && ctx.layer_after_default;
  (void)import::doc::insert_object(apart ? ctx.default_part : ctx.document, std::move(object),
                                   parent);
}

// Puts the content gathered apart at the end of the default layer, in one move.
void splice_default_part(Context& ctx) {
  auto& part = ctx.default_part.objects;
  if (!ctx.default_layer || part.empty()) return;
  auto& objects = ctx.document.objects;
  const auto layer = std::find_if(objects.begin(), objects.end(), [&](const MqliObject& o) {
    return o.id == *ctx.default_layer;
  });
  const std::size_t end =
      layer == objects.end()
          ? objects.size()
          : import::doc::subtree_end(ctx.document, std::size_t(layer - objects.begin()));
  objects.insert(objects.begin() + std::ptrdiff_t(end), std::make_move_iterator(part.begin()),
                 std::make_move_iterator(part.end()));
  part.clear();
}

struct ClipOutlines {
  std::vector<mqli::MqliContour> contours;
  bool even_odd = false;
};

constexpr std::string_view kClipNote = "Clipping paths that couldn\u2019t be read were left out.";

}  // namespace

}  // namespace io::svg

// ---------------------------------------------------------------- file objects

namespace io::svg::build {

mqli::MqliPaint convert_paint(const nano::SvgPaint& paint, const Rect& box, const Matrix& p) {
  using nano::SvgPaint;
  mqli::MqliPaint out;
  out.color = mqli::MqliColor::opaque_black();
  switch (paint.kind) {
    case SvgPaint::Kind::None:
      return out;
    case SvgPaint::Kind::Color:
      out.kind = mqli::PaintKind::Solid;
      out.color = {paint.r, paint.g, paint.b, paint.a};
      return out;
    case SvgPaint::Kind::Gradient:
      break;
  }
  if (paint.stops.empty()) return out;
  const auto& s0 = paint.stops.front();
  const mqli::MqliColor first{s0.r, s0.g, s0.b, s0.a};
  const syntax::Transform& g = paint.transform;
  if (std::fabs(g.a * g.d - g.b * g.c) < 1e-6) {
    out.kind = mqli::PaintKind::Solid;
    out.color = first;
    return out;
  }
  for (const nano::SvgGradientStop& s : paint.stops) {
    const double offset = std::isnan(s.offset) ? 0 : std::clamp(s.offset, 0.0, 1.0);
    out.stops.push_back({offset, {s.r, s.g, s.b, s.a}, {}});
  }
  out.color = first;
  const syntax::Transform m =
      syntax::then(g, syntax::Transform{p.a, p.b, p.c, p.d, p.e, p.f});
  const double bw = box.width > 1e-9 ? box.width : 1;
  const double bh = box.height > 1e-9 ? box.height : 1;
  const auto at = [&](double x, double y) {
    return mqli::Point{m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
  };
  const auto frac = [&](mqli::Point q) {
    return mqli::Point{(q.x - box.x) / bw, (q.y - box.y) / bh};
  };
  if (paint.gradient_kind == 0) {
    out.kind = mqli::PaintKind::Linear;
    out.start = frac(at(0, 0));
    out.end = frac(at(0, 1));
  } else {
    out.kind = mqli::PaintKind::Radial;
    const mqli::Point c = at(0, 0), px = at(1, 0), py = at(0, 1);
    const double rx = std::hypot(px.x - c.x, px.y - c.y);
    const double ry = std::hypot(py.x - c.x, py.y - c.y);
    out.start = frac(c);
    out.end = frac({c.x + (rx + ry) / 2, c.y});
  }
  return out;
}

void apply_paints(MqliObject& object, const SvgNodeGeometry& geometry, const Rect& box,
                  const Matrix& matrix, double scale) {
  *object.fill = convert_paint(geometry.fill, box, matrix);
  mqli::MqliStroke& stroke = *object.stroke;
  stroke.paint = convert_paint(geometry.stroke, box, matrix);
  stroke.cap = static_cast<mqli::LineCap>(std::min<std::uint8_t>(geometry.line_cap, 2));
  stroke.join = static_cast<mqli::LineJoin>(std::min<std::uint8_t>(geometry.line_join, 2));
  stroke.width = std::max(geometry.stroke_width / scale, 0.0);
  if (std::isnan(stroke.width)) stroke.width = 0;
  stroke.miter_limit = std::max(geometry.miter_limit, 1.0);
  stroke.dashes.clear();
  for (double d : geometry.dashes) {
    const double v = d / scale;
    stroke.dashes.push_back(v > 0 ? v : 0);
  }
}

MqliObject path_object(SvgNodeGeometry geometry) {
  MqliObject object = import::doc::new_object(MqliObjectKind::Path);
  object.path = std::move(geometry.path);
  // Only a gradient is placed against the box; finding a curve's extremes
  // costs more than the rest of the object.
  const bool gradient = geometry.fill.kind == nano::SvgPaint::Kind::Gradient ||
                        geometry.stroke.kind == nano::SvgPaint::Kind::Gradient;
  const Rect box = gradient ? import::doc::path_bounds(object.path) : Rect{};
  apply_paints(object, geometry, box, Matrix{}, 1);
  return object;
}

}  // namespace io::svg::build

// ---------------------------------------------------------------- the walk

namespace io::svg {

namespace {

bool has_node(const mqli::MqliPath& path) {
  return std::any_of(path.contours.begin(), path.contours.end(),
                     [](const mqli::MqliContour& c) { return !c.nodes.empty(); });
}

constexpr std::string_view kTooLargeNote = "Shapes with numbers too large to draw were left out.";

bool finite(mqli::Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }
bool finite(const mqli::MqliPaint& p) {
  return finite(p.start) && finite(p.end) &&
         std::all_of(p.stops.begin(), p.stops.end(),
                     [](const mqli::MqliGradientStop& s) { return std::isfinite(s.offset); });
}

// Numbers past what a double holds (1e400, or an overflowing transform)
// would make the document refuse the whole file: such a shape is left out.
bool drawable_numbers(const MqliObject& o) {
  for (const mqli::MqliContour& c : o.path.contours) {
    for (const mqli::MqliPathNode& n : c.nodes) {
      if (!finite(n.anchor) || (n.in_handle && !finite(*n.in_handle)) ||
          (n.out_handle && !finite(*n.out_handle)))
        return false;
    }
  }
  const mqli::MqliStroke& stroke = *o.stroke;
  return std::isfinite(stroke.width) && std::isfinite(stroke.miter_limit) &&
         std::all_of(stroke.dashes.begin(), stroke.dashes.end(),
                     [](double d) { return std::isfinite(d); }) &&
         finite(*o.fill) && finite(stroke.paint) && std::isfinite(o.opacity);
}

void apply_common_attributes(Context& ctx, std::size_t element, MqliObject& object,
                             std::string_view default_name) {
  const XmlTree& tree = ctx.tree;
  object.name = std::string(default_name);
  for (const std::string_view key : {"inkscape:label", "data-name", "id"}) {
    const std::string_view v = xml::attribute(tree, element, key);
    if (!v.empty()) {
      object.name = std::string(v);
      break;
    }
  }
  const std::string_view opacity = xml::property(tree, element, "opacity");
  if (!opacity.empty()) {
    const double v = opacity.ends_with('%') ? syntax::parse_length(opacity, 100, 16, 1)
                                            : syntax::parse_length(opacity, 1, 16, 1);
    object.opacity = std::isnan(v) ? 1 : std::clamp(v, 0.0, 1.0);
  }
  std::string blend(xml::property(tree, element, "mix-blend-mode"));
  for (char& c : blend)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  using mqli::BlendMode;
  static constexpr std::pair<std::string_view, BlendMode> kBlends[] = {
      {"multiply", BlendMode::Multiply},       {"screen", BlendMode::Screen},
      {"overlay", BlendMode::Overlay},         {"soft-light", BlendMode::SoftLight},
      {"darken", BlendMode::Darken},           {"lighten", BlendMode::Lighten},
      {"difference", BlendMode::Difference},   {"color-dodge", BlendMode::ColorDodge},
      {"color-burn", BlendMode::ColorBurn},    {"hue", BlendMode::Hue},
      {"saturation", BlendMode::Saturation},   {"color", BlendMode::Color},
      {"luminosity", BlendMode::Luminosity}};
  object.blend_mode = BlendMode::Normal;
  for (const auto& [word, mode] : kBlends)
    if (blend == word) object.blend_mode = mode;
  const std::string_view display = xml::property(tree, element, "display");
  const std::string_view visibility = xml::property(tree, element, "visibility");
  object.visible = !(display == "none" || visibility == "hidden" || visibility == "collapse");
  object.locked = xml::attribute(tree, element, "sodipodi:insensitive") == "true";
  const std::string_view filter = xml::property(tree, element, "filter");
  if (!filter.empty() && filter != "none") import::add_note(ctx.notes, "Filters were left out.");
  const std::string_view mask = xml::property(tree, element, "mask");
  if (!mask.empty() && mask != "none") import::add_note(ctx.notes, "Masks were left out.");
}

syntax::Transform element_transform(const Context& ctx, std::size_t element) {
  return syntax::parse_transform(xml::attribute(ctx.tree, element, "transform"));
}

std::optional<std::size_t> resolve_reference(const Context& ctx, std::string_view text) {
  text = base::trim_white_space(text);
  if (text.starts_with("url(")) {
    text.remove_prefix(4);
    const std::size_t close = text.find(')');
    if (close != std::string_view::npos) text = text.substr(0, close);
    text = base::trim_white_space(text);
  }
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'')) {
    text = text.substr(1, text.size() - 2);
  }
  if (!text.starts_with('#')) return std::nullopt;
  const auto found = ctx.tree.ids.find(text.substr(1));
  if (found == ctx.tree.ids.end()) return std::nullopt;
  return found->second;
}

const nano::SvgStyle& snapshot_of(const Context& ctx, std::size_t element) {
  static const nano::SvgStyle kDefault{};
  const auto& styles = ctx.model.element_styles;
  const auto pick = [&](std::size_t number) -> const nano::SvgStyle* {
    if (number >= styles.size() || styles[number] == nano::kNoStyle) return nullptr;
    return &ctx.model.style_snapshots[styles[number]];
  };
  if (const auto n = ctx.tree.nodes[element].number)
    if (const nano::SvgStyle* s = pick(*n)) return *s;
  if (const nano::SvgStyle* s = pick(0)) return *s;
  return kDefault;
}

std::optional<ClipOutlines> read_clip_path(Context& ctx, std::size_t element) {
  const XmlTree& tree = ctx.tree;
  if (tree.root && *tree.root == element) return std::nullopt;
  const std::string_view value = xml::property(tree, element, "clip-path");
  if (value.empty() || value == "none") return std::nullopt;
  const auto clip = resolve_reference(ctx, value);
  if (!clip || tree.nodes[*clip].name != "clipPath" ||
      xml::attribute(tree, *clip, "clipPathUnits") == "objectBoundingBox") {
    import::add_note(ctx.notes, kClipNote);
    return std::nullopt;
  }
  const syntax::Transform c = element_transform(ctx, *clip);
  const xml::XmlElement& e = tree.nodes[element];
  const nano::SvgStyle* base = nullptr;
  syntax::Transform matrix = c;
  if (e.name == "g" && !e.self_closing) {
    base = &snapshot_of(ctx, element);
  } else {
    if (!e.parent) return std::nullopt;
    base = &snapshot_of(ctx, *e.parent);
    matrix = syntax::then(c, element_transform(ctx, element));
  }
  const nano::SvgStyle base_style = *base;
  ClipOutlines out;
  bool any_shape = false;
  for (const std::size_t child : tree.nodes[*clip].children) {
    const xml::XmlElement& shape = tree.nodes[child];
    const std::string_view n = shape.name;
    if (n != "path" && n != "rect" && n != "line" && n != "circle" && n != "ellipse" &&
        n != "polygon" && n != "polyline")
      continue;
    const bool even_odd = xml::inherited_property(tree, child, "clip-rule") == "evenodd";
    if (!any_shape) out.even_odd = even_odd;
    any_shape = true;
    nano::Attributes attributes = shape.attributes;
    attributes.push_back({"fill", "#000"});
    attributes.push_back({"fill-rule", even_odd ? "evenodd" : "nonzero"});
    const auto node = ctx.model.shape_with_style(n, attributes, base_style, matrix);
    if (!node) continue;
    bool ignored = false;
    SvgNodeGeometry g = nano::node_geometry(ctx.model, *node, ignored);
    for (auto& contour : g.path.contours) out.contours.push_back(std::move(contour));
  }
  if (!any_shape) {
    import::add_note(ctx.notes, kClipNote);
    return std::nullopt;
  }
  return out;
}

MqliObject new_clip_group() {
  MqliObject group = import::doc::new_object(MqliObjectKind::Path);
  group.name = "Clip Group";
  return group;
}

Uuid attach_clip_path(Context& ctx, const ClipOutlines& outlines, const Uuid& parent,
                      MqliObject group, bool forced) {
  MqliObject clipping = import::doc::new_object(MqliObjectKind::Path);
  clipping.name = "Clipping Path";
  clipping.path.contours = outlines.contours;
  clipping.path.even_odd = outlines.even_odd;
  *clipping.fill = mqli::MqliPaint{};
  clipping.stroke->paint = mqli::MqliPaint{};
  if (has_node(clipping.path) && drawable_numbers(clipping)) {
    group.kind = MqliObjectKind::Group;
    group.clip = true;
    const Uuid id = group.id;
    insert(ctx, std::move(group), parent);
    insert(ctx, std::move(clipping), id);
    return id;
  }
  import::add_note(ctx.notes, kClipNote);
  if (!forced) return parent;
  const Uuid id = group.id;
  insert(ctx, std::move(group), parent);
  return id;
}

void insert_clipped(Context& ctx, const std::optional<ClipOutlines>& outlines, MqliObject object,
                    const Uuid& parent) {
  Uuid into = parent;
  if (outlines) into = attach_clip_path(ctx, *outlines, parent, new_clip_group(), false);
  insert(ctx, std::move(object), into);
}

Uuid default_layer(Context& ctx) {
  if (ctx.default_layer) return *ctx.default_layer;
  MqliObject layer = import::doc::new_layer(ctx.import_name, ctx.layer_count);
  ++ctx.layer_count;
  const Uuid id = layer.id;
  ctx.document.objects.push_back(std::move(layer));
  ctx.default_layer = id;
  return id;
}

bool drawable(std::string_view n) {
  static constexpr std::string_view kNames[] = {
      "g",    "a",     "use",    "svg",    "text",    "path",     "rect",         "line",
      "image", "circle", "switch", "ellipse", "polygon", "polyline", "foreignObject"};
  return std::find(std::begin(kNames), std::end(kNames), n) != std::end(kNames);
}

std::vector<std::size_t> drawable_children(const XmlTree& tree, std::size_t element) {
  std::vector<std::size_t> out;
  const bool is_switch = tree.nodes[element].name == "switch";
  for (const std::size_t child : tree.nodes[element].children) {
    const std::string_view n = tree.nodes[child].name;
    if (!drawable(n)) continue;
    if (is_switch) {
      if (n == "foreignObject") continue;
      out.push_back(child);
      break;
    }
    out.push_back(child);
  }
  return out;
}

// Each element is converted once, so its outline in the model is let go.
std::optional<SvgNodeGeometry> element_geometry(Context& ctx, std::size_t element) {
  const auto number = ctx.tree.nodes[element].number;
  if (!number || *number >= ctx.element_nodes.size()) return std::nullopt;
  const auto node = ctx.element_nodes[*number];
  if (!node) return std::nullopt;
  nano::SvgNode& source = ctx.model.nodes[*node];
  SvgNodeGeometry geometry = nano::node_geometry(ctx.model, source, ctx.pattern_seen);
  std::vector<nano::SvgSubpath>().swap(source.subpaths);
  return geometry;
}

bool is_shape(std::string_view n) {
  return n == "path" || n == "rect" || n == "line" || n == "circle" || n == "ellipse" ||
         n == "polygon" || n == "polyline";
}

mqli::Matrix to_matrix(const syntax::Transform& t) { return {t.a, t.b, t.c, t.d, t.e, t.f}; }

std::optional<mqli::Matrix> inverse(const mqli::Matrix& m) {
  const double det = m.a * m.d - m.b * m.c;
  if (std::abs(det) <= 1e-12 || !std::isfinite(det)) return std::nullopt;
  return mqli::Matrix{m.d / det,  -m.b / det, -m.c / det, m.a / det,
                      (m.c * m.f - m.d * m.e) / det, (m.b * m.e - m.a * m.f) / det};
}

syntax::Transform view_transform(const Context& ctx) {
  const nano::SvgViewTransform v = ctx.model.view.value_or(nano::SvgViewTransform{});
  return {v.sx, 0, 0, v.sy, v.tx * v.sx, v.ty * v.sy};
}

// What the element's parent applies to its user space.
syntax::Transform parent_transform(const Context& ctx, std::size_t element) {
  const auto parent = ctx.tree.nodes[element].parent;
  return snapshot_of(ctx, parent.value_or(element)).transform;
}

// The element's user space to document coordinates: its own transform, its
// parent's, then the view.
syntax::Transform user_to_document(const Context& ctx, std::size_t element) {
  return syntax::then(syntax::then(element_transform(ctx, element), parent_transform(ctx, element)),
                      view_transform(ctx));
}

bool lowered_equals(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

void import_text_element(Context& ctx, std::size_t el, const Uuid& parent, bool in_auto) {
  const XmlTree& tree = ctx.tree;
  const auto outlines = read_clip_path(ctx, el);
  const std::optional<text::SvgText> found = text::import_text(tree, el);
  if (!found) return;
  const mqli::Matrix m = to_matrix(user_to_document(ctx, el));
  MqliObject object = text::build_text_object(*found, m);
  const std::optional<mqli::Matrix> back = inverse(object.transform);
  const xml::XmlElement& e = tree.nodes[el];
  if (back && e.parent) {
    // The text's paints as a shape over its box would get them: class
    // rules, style, fill and stroke of the element and of the paragraph's
    // elements below it.
    nano::Attributes attributes;
    std::vector<std::size_t> chain{found->paragraph_element};
    for (std::size_t at = found->paragraph_element, steps = 0;
         at != el && steps < tree.nodes.size(); ++steps) {
      const auto up = tree.nodes[at].parent;
      if (!up) {
        chain.clear();
        break;
      }
      at = *up;
      chain.push_back(at);
    }
    if (chain.empty() || chain.back() != el) chain = {el};
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      for (const xml::XmlAttribute& a : tree.nodes[*it].attributes) {
        if (a.name == "x" || a.name == "y" || a.name == "width" || a.name == "height" ||
            a.name == "rx" || a.name == "ry" || (a.name == "transform" && *it != el)) {
          continue;
        }
        attributes.push_back(a);
      }
    }
    const Rect box = text::text_box(*found);
    for (const auto& [name, value] :
         {std::pair{"x", box.x}, {"y", box.y}, {"width", box.width}, {"height", box.height}}) {
      attributes.push_back({name, mqli::util::float_text(value)});
    }
    const auto node = ctx.model.shape_with_style("rect", attributes, snapshot_of(ctx, *e.parent),
                                                 syntax::Transform{});
    if (node) {
      bool ignored = false;
      const SvgNodeGeometry g = nano::node_geometry(ctx.model, *node, ignored);
      const auto estimate = import::text::estimate_box(*object.text);
      const double scale = text::mean_scale(object.transform);
      build::apply_paints(object, g, Rect{estimate.x, estimate.y, estimate.width, estimate.height},
                          *back, scale > 1e-9 ? scale : 1);
    }
  }
  if (!found->path_reference.empty()) {
    const auto target = resolve_reference(ctx, found->path_reference);
    if (target) {
      const std::string_view d = xml::attribute(tree, *target, "d");
      if (!d.empty()) {
        mqli::MqliPath path = parse_path_string(d);
        // Into the text's own space: the target's transform, the walk's
        // space of the text, then back through the text's matrix.
        const mqli::Matrix into = import::geom::compose_matrices(
            to_matrix(element_transform(ctx, *target)),
            import::geom::compose_matrices(
                to_matrix(syntax::then(parent_transform(ctx, el), view_transform(ctx))),
                back.value_or(mqli::Matrix{})));
        path = import::geom::transform_path(path, into);
        object.text->onPath = text::place_on_path(path, *found);
      }
    }
  }
  std::string first_line = found->text.string.substr(0, found->text.string.find('\n'));
  apply_common_attributes(ctx, el, object, mqli::util::truncate_utf16(first_line, 40));
  if (in_auto) xml::child_layout(tree, el, *object.layout);
  if (const auto w = xml::sizing_attribute(tree, el, "data-mql-width")) {
    std::optional<double> width;
    if (lowered_equals(xml::attribute(tree, el, "data-mql-width"), "fill")) width = 200;
    else if (w->second) width = *w->second;
    if (width) {
      object.text->area = mqli::MqliArea{*width, 0};
      const double s = 0.8 * std::max(object.text->character.size, 1.0);
      object.transform.e += -s * object.transform.c;
      object.transform.f += -s * object.transform.d;
    }
  }
  insert_clipped(ctx, outlines, std::move(object), parent);
}

// A `g` with layout attributes becomes a frame when it has a marked box
// rect, or sits in an auto layout; false hands it back as a plain group.
// `push` receives the children to walk and whether they sit in auto layout.
template <class Push>
bool frame_from_group(Context& ctx, std::size_t el, const Uuid& parent, bool in_auto, Push push) {
  const XmlTree& tree = ctx.tree;
  const xml::SvgFrameLayout found = xml::frame_layout(tree, el);
  if (!found.frame) return false;
  std::optional<std::size_t> box_rect;
  for (const std::size_t child : tree.nodes[el].children) {
    if (tree.nodes[child].name == "rect" && xml::has_attribute(tree, child, "data-mql-box")) {
      box_rect = child;
      break;
    }
  }
  std::optional<MqliObject> box;
  if (box_rect) {
    if (auto geometry = element_geometry(ctx, *box_rect)) {
      box = build::path_object(std::move(*geometry));
      if (!has_node(box->path) || !drawable_numbers(*box)) box.reset();
    }
  }
  if (!box && !in_auto) return false;
  const Rect r = box ? import::doc::path_bounds(box->path) : Rect{0, 0, 1, 1};
  MqliObject frame = import::doc::new_frame(r.x, r.y, r.width, r.height, "Frame");
  *frame.fill = box ? *box->fill : mqli::MqliPaint{};
  if (box) {
    const double rx = syntax::parse_length(xml::attribute(tree, *box_rect, "rx"), 0, 16, 1);
    if (std::isfinite(rx) && rx > 0 && frame.shape) {
      mqli::MqliShape shape = *frame.shape;
      shape.radii = {rx, rx, rx, rx};
      import::doc::set_shape(frame, shape);
    }
  }
  apply_common_attributes(ctx, el, frame, "Frame");
  frame.clips_content = xml::flag_attribute(tree, el, "data-mql-clip");
  frame.auto_layout = found.auto_layout;
  if (!box) frame.layout->width = frame.layout->height = mqli::Sizing::Hug;
  xml::child_layout(tree, el, *frame.layout);
  if (found.auto_layout && found.auto_layout->stack_below &&
      frame.layout->width == mqli::Sizing::Hug && !xml::has_attribute(tree, el, "data-mql-width")) {
    frame.layout->width = mqli::Sizing::Fill;
  }
  const Uuid id = frame.id;
  const bool auto_layout = found.auto_layout.has_value();
  insert(ctx, std::move(frame), parent);
  push(el, id, auto_layout, box_rect);
  return true;
}

void walk_element(Context& ctx, std::size_t start, const Uuid& start_parent) {
  struct Item {
    Uuid parent;
    std::size_t element;
    bool in_auto = false;  // the parent is a frame with auto layout
  };
  const XmlTree& tree = ctx.tree;
  std::vector<Item> stack{{start_parent, start}};
  std::size_t allowance = 2 * tree.nodes.size() + 16;
  const auto push_children = [&](std::size_t element, const Uuid& parent, bool in_auto = false,
                                 std::optional<std::size_t> except = std::nullopt) {
    const std::vector<std::size_t> children = drawable_children(tree, element);
    for (std::size_t k = children.size(); k > 0; --k) {
      if (children[k - 1] != except) stack.push_back({parent, children[k - 1], in_auto});
    }
  };
  while (!stack.empty() && allowance >= 2) {
    --allowance;
    const Item item = stack.back();
    stack.pop_back();
    const std::size_t el = item.element;
    const std::string_view name = tree.nodes[el].name;
    if (name == "g") {
      // The wrapper our writer puts around a frame's content (to clip it)
      // is the frame itself: its content goes straight into the frame.
      if (xml::has_attribute(tree, el, "data-mql-content")) {
        push_children(el, item.parent, item.in_auto);
        continue;
      }
      if (frame_from_group(ctx, el, item.parent, item.in_auto, push_children)) continue;
      MqliObject group = import::doc::new_object(MqliObjectKind::Group);
      apply_common_attributes(ctx, el, group, "Group");
      if (item.in_auto) xml::child_layout(tree, el, *group.layout);
      const auto outlines = read_clip_path(ctx, el);
      Uuid into;
      if (!outlines) {
        into = group.id;
        insert(ctx, std::move(group), item.parent);
      } else {
        into = attach_clip_path(ctx, *outlines, item.parent, std::move(group), true);
      }
      push_children(el, into);
    } else if (name == "a" || name == "svg" || name == "switch") {
      push_children(el, item.parent);
    } else if (is_shape(name)) {
      const auto outlines = read_clip_path(ctx, el);
      const bool before = ctx.pattern_seen;
      ctx.pattern_seen = false;
      auto geometry = element_geometry(ctx, el);
      const bool this_one = ctx.pattern_seen;
      ctx.pattern_seen = before || this_one;
      if (!geometry) continue;
      const double node_opacity = geometry->opacity;
      MqliObject object = build::path_object(std::move(*geometry));
      if (!has_node(object.path)) continue;
      if (!drawable_numbers(object)) {
        import::add_note(ctx.notes, kTooLargeNote);
        continue;
      }
      if (this_one) import::add_note(ctx.notes, "Patterns were left out.");
      apply_common_attributes(ctx, el, object, "Path");
      if (item.in_auto) xml::child_layout(tree, el, *object.layout);
      if (xml::inherited_property(tree, el, "opacity").empty()) {
        object.opacity = std::isnan(node_opacity) ? 0 : std::clamp(node_opacity, 0.0, 1.0);
      }
      insert_clipped(ctx, outlines, std::move(object), item.parent);
      // A shape is visited once and nothing below it asks for its
      // attributes (clip paths read their own children), so its path data
      // need not stay for the rest of the walk.
      std::vector<xml::XmlAttribute>().swap(ctx.tree.nodes[el].attributes);
    } else if (name == "text") {
      import_text_element(ctx, el, item.parent, item.in_auto);
    } else if (name == "image") {
      const auto outlines = read_clip_path(ctx, el);
      const mqli::Matrix walk = to_matrix(syntax::then(parent_transform(ctx, el), view_transform(ctx)));
      auto record = image::import_image(tree, el, walk, ctx.base_folder, ctx.notes);
      if (!record) continue;
      apply_common_attributes(ctx, el, record->object, "Image");
      if (item.in_auto) xml::child_layout(tree, el, *record->object.layout);
      if (record->crop) {
        // A sliced picture is cropped by a clip group of its viewport.
        const Uuid into = attach_clip_path(ctx, ClipOutlines{record->crop->contours, false},
                                           item.parent, new_clip_group(), false);
        insert_clipped(ctx, outlines, std::move(record->object), into);
      } else {
        insert_clipped(ctx, outlines, std::move(record->object), item.parent);
      }
    } else if (name == "use") {
      import::add_note(ctx.notes, "Linked copies (<use>) were left out.");
    } else if (name == "foreignObject") {
      import::add_note(ctx.notes, "Embedded HTML was left out.");
    }
  }
}

void import_root(Context& ctx) {
  const XmlTree& tree = ctx.tree;
  const std::size_t root = *tree.root;
  for (const std::size_t child : drawable_children(tree, root)) {
    if (tree.nodes[child].name != "g") {
      const Uuid layer = default_layer(ctx);
      ctx.into_default = true;
      walk_element(ctx, child, layer);
      ctx.into_default = false;
      continue;
    }
    MqliObject layer = import::doc::new_layer(
        "Layer " + std::to_string(ctx.layer_count + 1), ctx.layer_count);
    apply_common_attributes(ctx, child, layer, layer.name);
    ++ctx.layer_count;
    const Uuid layer_id = layer.id;
    if (ctx.default_layer) ctx.layer_after_default = true;
    ctx.document.objects.push_back(std::move(layer));
    Uuid into = layer_id;
    if (const auto outlines = read_clip_path(ctx, child)) {
      into = attach_clip_path(ctx, *outlines, layer_id, new_clip_group(), false);
    }
    for (const std::size_t grandchild : drawable_children(tree, child)) {
      walk_element(ctx, grandchild, into);
    }
  }
  if (import::doc::page_root_ids(ctx.document).empty()) (void)default_layer(ctx);
  splice_default_part(ctx);
}

void import_flat(Context& ctx) {
  const Uuid layer = default_layer(ctx);
  ctx.into_default = true;
  for (nano::SvgNode& node : ctx.model.nodes) {
    SvgNodeGeometry g = nano::node_geometry(ctx.model, node, ctx.pattern_seen);
    std::vector<nano::SvgSubpath>().swap(node.subpaths);
    MqliObject object = build::path_object(std::move(g));
    if (!has_node(object.path)) continue;
    if (!drawable_numbers(object)) {
      import::add_note(ctx.notes, kTooLargeNote);
      continue;
    }
    object.name = node.id.empty() ? std::string("Path") : node.id;
    object.opacity = std::isnan(node.opacity) ? 0 : std::clamp(node.opacity, 0.0, 1.0);
    object.visible = node.visible != 0;
    insert(ctx, std::move(object), layer);
  }
  ctx.into_default = false;
  splice_default_part(ctx);
  import::add_note(ctx.notes, kFlatNote);
}

bool contains_svg_tag(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kTag[] = {'<', 's', 'v', 'g'};
  return std::search(bytes.begin(), bytes.end(), std::begin(kTag), std::end(kTag)) != bytes.end();
}

}  // namespace

import::ImportResult import_svg(std::span<const std::uint8_t> bytes,
                                const std::optional<std::filesystem::path>& base_folder,
                                std::string_view import_name) {
  std::string inflated;
  if (bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) {
    switch (gunzip(bytes, inflated)) {
      case Inflated::Ok:
        break;
      case Inflated::Damaged:
        return std::unexpected(std::string(kSvgzDamaged));
      case Inflated::TooLarge:
        return std::unexpected(std::string(kSvgzTooLarge));
    }
    bytes = {reinterpret_cast<const std::uint8_t*>(inflated.data()), inflated.size()};
  }
  if (bytes.size() < 4 || !contains_svg_tag(bytes)) return std::unexpected(std::string(kNotSvg));
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Most files are ASCII through and through: no character to check.
  const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b < 0x80; });
  std::string text = ascii ? std::string(raw) : base::to_valid_utf8(raw);
  inflated.clear();
  inflated.shrink_to_fit();
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);

  xml::XmlEvents events = xml::tokenize(text);
  text.clear();
  text.shrink_to_fit();
  Context ctx;
  ctx.import_name = std::string(import_name);
  ctx.base_folder = base_folder;
  ctx.element_nodes.reserve(events.events.size() / 2);
  for (const xml::XmlEvent& e : events.events) {
    switch (e.kind) {
      case xml::XmlEventKind::Start:
        ctx.element_nodes.push_back(ctx.model.start_element(e.name, e.attributes));
        break;
      case xml::XmlEventKind::End:
        ctx.model.end_element(e.name);
        break;
      case xml::XmlEventKind::Text:
        ctx.model.add_style_sheet(e.text);
        break;
    }
  }
  ctx.model.compute_view_transform();
  const double w = ctx.model.width, h = ctx.model.height;
  if (!(w > 0 && h > 0)) return std::unexpected(std::string(kNoSize));
  if (w > kMaxSide || h > kMaxSide) return std::unexpected(std::string(kTooLarge));
  if (events.well_formed) ctx.tree = xml::build_tree(std::move(events));
  events = {};
  ctx.document.width = w;
  ctx.document.height = h;
  ctx.document.objects.reserve(ctx.model.nodes.size() + 8);
  if (ctx.tree.root) import_root(ctx);
  else import_flat(ctx);
  if (import::doc::page_root_ids(ctx.document).empty()) {
    ctx.document.objects.insert(ctx.document.objects.begin(),
                                import::doc::new_layer(ctx.import_name, ctx.layer_count));
  }
  return import::ImportedFile{std::move(ctx.document), std::move(ctx.notes)};
}

import::ImportResult import_svg_file(const std::filesystem::path& path) {
  const std::string extension = import::lowercase_extension(path);
  auto bytes = import::read_file_limited(
      path, import::import_limit(extension == "svgz" ? "svgz" : "svg").value_or(0));
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  std::string name = import::file_name_of(path);
  if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
  if (name.empty()) name = "Layer 1";
  std::optional<std::filesystem::path> folder = path.parent_path();
  struct Args {
    std::vector<std::uint8_t> bytes;
    std::optional<std::filesystem::path> folder;
    std::string name;
  };
  auto result = import::run_job_on_import_thread(
      Args{std::move(*bytes), std::move(folder), std::move(name)},
      [](Args args) { return import_svg(args.bytes, args.folder, args.name); });
  if (!result) return std::unexpected(import::file_error(path, std::move(result.error())));
  return result;
}

import::ImportResult import_svg_text(std::string_view text) {
  struct Args {
    std::vector<std::uint8_t> bytes;
  };
  // No folder: text from the clipboard or an agent reads no file at all.
  return import::run_job_on_import_thread(
      Args{std::vector<std::uint8_t>(text.begin(), text.end())},
      [](Args args) { return import_svg(args.bytes, std::nullopt, "Layer 1"); });
}

}  // namespace io::svg
