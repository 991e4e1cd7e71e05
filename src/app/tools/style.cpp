#include "app/tools/style.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <glib.h>

#include "app/session/session.hpp"
#include "base/utf8.hpp"
#include "commands/geometry.hpp"
#include "io/mqli/util.hpp"

namespace app::tools::style {

using model::paint::ArrowKind;
using model::paint::GradientStop;
using model::paint::LineCap;
using model::paint::LineJoin;
using model::paint::Paint;
using model::paint::Rgba;
using model::paint::Stroke;
using model::paint::StrokeAlign;

namespace {

constexpr std::string_view kNotPaint =
    "“{}” must be \"none\", a colour such as \"#ff6600\", or paint JSON.";

std::string not_colour(std::string_view key, std::string_view text) {
  return fmt::format("“{}” is not a colour: {}.", key, text);
}

Rgba from_bytes(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return Rgba{r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

// The words of one stroke field, in the order the refusal lists them, with
// the model value each gives.
template <class E>
struct FieldWords {
  std::string_view key;
  std::vector<std::pair<std::string_view, E>> words;
};

const FieldWords<LineCap>& cap_words() {
  static const FieldWords<LineCap> w{
      "cap", {{"butt", LineCap::Butt}, {"square", LineCap::Square}, {"round", LineCap::Round}}};
  return w;
}
const FieldWords<LineJoin>& join_words() {
  static const FieldWords<LineJoin> w{
      "join", {{"miter", LineJoin::Miter}, {"bevel", LineJoin::Bevel}, {"round", LineJoin::Round}}};
  return w;
}
const FieldWords<StrokeAlign>& align_words() {
  static const FieldWords<StrokeAlign> w{"align",
                                         {{"center", StrokeAlign::Center},
                                          {"inside", StrokeAlign::Inside},
                                          {"outside", StrokeAlign::Outside}}};
  return w;
}
const std::vector<std::pair<std::string_view, ArrowKind>>& arrow_words() {
  static const std::vector<std::pair<std::string_view, ArrowKind>> w{
      {"none", ArrowKind::None},         {"arrow", ArrowKind::Arrow},
      {"triangle", ArrowKind::Triangle}, {"circle", ArrowKind::Circle},
      {"square", ArrowKind::Square},     {"bar", ArrowKind::Bar}};
  return w;
}

template <class E>
Result<E> read_word(const Json& v, std::string_view key,
                    const std::vector<std::pair<std::string_view, E>>& words) {
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    for (const auto& [word, value] : words) {
      if (word == s) return value;
    }
  }
  std::string list;
  for (const auto& [word, value] : words) {
    if (!list.empty()) list += ", ";
    list += word;
  }
  return std::unexpected(bad_params(fmt::format("“stroke.{}” must be one of: {}.", key, list)));
}

// Whitespace removed, lower-cased.
std::string squeezed_lower(std::string_view text) {
  std::string kept;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    if (!base::is_white_space(base::decode_utf8(text, pos))) {
      kept.append(text.substr(start, pos - start));
    }
  }
  gchar* lowered = g_utf8_strdown(kept.data(), static_cast<gssize>(kept.size()));
  std::string out = lowered ? lowered : "";
  g_free(lowered);
  return out;
}

}  // namespace

// ---------------------------------------------------------------- readers

std::optional<Rgba> parse_colour(std::string_view text) {
  // Trimmed of Unicode white space at both ends.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t pos = start;
    if (!base::is_white_space(base::decode_utf8(text, pos))) break;
    start = pos;
  }
  std::size_t end = text.size();
  while (end > start) {
    std::size_t back = end - 1;
    while (back > start && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80) --back;
    std::size_t pos = back;
    if (!base::is_white_space(base::decode_utf8(text, pos))) break;
    end = back;
  }
  const std::string_view t = text.substr(start, end - start);
  const auto c = io::mqli::util::parse_css_colour(t);
  if (!c) return std::nullopt;
  // The file format reads eight digits alpha first; agents write alpha last.
  if (t.size() == 9 && t.front() == '#') return from_bytes(c->a, c->r, c->g, c->b);
  return from_bytes(c->r, c->g, c->b, c->a);
}

Result<GradientStop> read_gradient_stop(const Json& element, std::string_view key) {
  const auto needs_colour = [] {
    return std::unexpected(bad_params("Each gradient stop needs a color."));
  };
  if (!element.is_object()) return needs_colour();
  GradientStop stop;
  const Json& offset = member(element, "offset");
  if (offset.is_number()) {
    const double o = offset.get<double>();
    stop.offset = static_cast<float>(std::isnan(o) ? 0.0 : std::clamp(o, 0.0, 1.0));
  }
  const Json& colour = member(element, "color");
  if (!colour.is_string()) return needs_colour();
  const std::string& text = colour.get_ref<const std::string&>();
  const auto rgba = parse_colour(text);
  if (!rgba) return std::unexpected(bad_params(not_colour(key, text)));
  stop.color = *rgba;
  return stop;
}

geom::Point read_point(const Json& object, std::string_view name, double x, double y) {
  const Json& v = member(object, name);
  if (v.is_array() && v.size() == 2) {
    if (v[0].is_number()) x = v[0].get<double>();
    if (v[1].is_number()) y = v[1].get<double>();
  }
  return {x, y};
}

Result<PaintParam> read_paint(const Json& value, std::string_view key) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (text == "none") return PaintParam();
    const auto rgba = parse_colour(text);
    if (!rgba) return std::unexpected(bad_params(not_colour(key, text)));
    return PaintParam(Paint::solid(*rgba));
  }
  if (!value.is_object()) {
    return std::unexpected(bad_params(fmt::format(fmt::runtime(kNotPaint), key)));
  }
  const Json& kind_value = member(value, "kind");
  const std::string kind = kind_value.is_string() ? kind_value.get<std::string>() : "solid";
  if (kind == "none") return PaintParam();
  Paint paint;
  if (kind == "solid") {
    const Json& colour = member(value, "color");
    if (!colour.is_string()) {
      return std::unexpected(bad_params(fmt::format("A solid {} needs a color.", key)));
    }
    const std::string& text = colour.get_ref<const std::string&>();
    const auto rgba = parse_colour(text);
    if (!rgba) return std::unexpected(bad_params(not_colour(key, text)));
    paint = Paint::solid(*rgba);
  } else if (kind == "linearGradient" || kind == "radialGradient") {
    const Json& stops = member(value, "stops");
    if (!stops.is_array()) {
      return std::unexpected(bad_params(fmt::format("A gradient {} needs stops.", key)));
    }
    if (stops.size() > Paint::kMaxStops) {
      return std::unexpected(
          bad_params(fmt::format("A gradient has at most {} stops.", Paint::kMaxStops)));
    }
    std::vector<GradientStop> read;
    read.reserve(stops.size());
    for (const Json& s : stops) {
      auto stop = read_gradient_stop(s, key);
      if (!stop) return std::unexpected(stop.error());
      read.push_back(*stop);
    }
    if (read.size() < 2) return std::unexpected(bad_params("A gradient needs at least two stops."));
    const geom::Point start = read_point(value, "start", 0.0, 0.5);
    const geom::Point end = read_point(value, "end", 1.0, 0.5);
    if (kind == "linearGradient") {
      paint.kind = model::paint::Linear{start, end, model::paint::make_stops(std::move(read))};
    } else {
      paint.kind = model::paint::Radial{start, end, model::paint::make_stops(std::move(read))};
    }
  } else {
    return std::unexpected(bad_params(fmt::format(
        "“{}” has no paint kind “{}”. Use none, solid, linearGradient or radialGradient.", key,
        kind)));
  }
  const Json& hidden = member(value, "hidden");
  if (hidden.is_boolean()) paint.visible = !hidden.get<bool>();
  const Json& opacity = member(value, "opacity");
  paint.opacity = 1.0f;
  if (opacity.is_number()) {
    const double o = opacity.get<double>();
    paint.opacity = static_cast<float>(std::isnan(o) ? 1.0 : std::clamp(o, 0.0, 1.0));
  }
  return PaintParam(std::move(paint));
}

Result<StrokeChange> read_stroke_change(const Json& object) {
  StrokeChange change;
  for (const auto& [key, v] : object.items()) {
    if (key == "paint" || key == "color") {
      auto paint = read_paint(v, fmt::format("stroke.{}", key));
      if (!paint) return std::unexpected(paint.error());
      change.paint = std::move(*paint);
    } else if (key == "width" || key == "miterLimit") {
      if (!v.is_number() || !(v.get<double>() >= 0.0) || !std::isfinite(v.get<double>())) {
        return std::unexpected(
            bad_params(fmt::format("“stroke.{}” must be a number, zero or more.", key)));
      }
      (key == "width" ? change.width : change.miter_limit) = v.get<double>();
    } else if (key == "arrowScale") {
      if (!v.is_number() || !(v.get<double>() > 0.0) || !std::isfinite(v.get<double>())) {
        return std::unexpected(bad_params("“stroke.arrowScale” must be a percentage above zero."));
      }
      change.arrow_scale = v.get<double>();
    } else if (key == "dashes") {
      if (!v.is_array()) {
        return std::unexpected(bad_params("“stroke.dashes” must be an array of lengths."));
      }
      std::vector<double> dashes;
      for (const Json& d : v) {
        // Kept finite and bounded: the stroker walks the list.
        if (d.is_number() && std::isfinite(d.get<double>()) && dashes.size() < Stroke::kMaxDashes) {
          dashes.push_back(std::max(0.0, d.get<double>()));
        }
      }
      change.dashes = std::move(dashes);
    } else if (key == "cap") {
      auto w = read_word(v, key, cap_words().words);
      if (!w) return std::unexpected(w.error());
      change.cap = *w;
    } else if (key == "join") {
      auto w = read_word(v, key, join_words().words);
      if (!w) return std::unexpected(w.error());
      change.join = *w;
    } else if (key == "align") {
      auto w = read_word(v, key, align_words().words);
      if (!w) return std::unexpected(w.error());
      change.align = *w;
    } else if (key == "startArrow" || key == "endArrow") {
      auto w = read_word(v, key, arrow_words());
      if (!w) return std::unexpected(w.error());
      (key == "startArrow" ? change.start_arrow : change.end_arrow) = *w;
    } else {
      return std::unexpected(bad_params(fmt::format(
          "“stroke” has no field “{}”. Use paint, color, width, cap, join, miterLimit, dashes, "
          "align, startArrow, endArrow or arrowScale.",
          key)));
    }
  }
  return change;
}

std::vector<Stroke> apply_stroke_change(const StrokeChange& change,
                                        const std::vector<Stroke>& strokes) {
  if (change.paint && !*change.paint) return {};
  Stroke base = strokes.empty() ? Stroke::solid(Rgba{0, 0, 0, 1}, 1.0) : strokes.front();
  if (change.paint) base.paint = **change.paint;
  if (change.width) base.width = *change.width;
  if (change.miter_limit) base.miter_limit = *change.miter_limit;
  if (change.arrow_scale) base.arrow_scale = *change.arrow_scale;
  if (change.cap) base.cap = *change.cap;
  if (change.join) base.join = *change.join;
  if (change.dashes) base.dashes = std::make_shared<const std::vector<double>>(*change.dashes);
  if (change.align) base.align = *change.align;
  if (change.start_arrow) base.start_arrow = *change.start_arrow;
  if (change.end_arrow) base.end_arrow = *change.end_arrow;
  std::vector<Stroke> out;
  out.reserve(std::max<std::size_t>(strokes.size(), 1));
  out.push_back(std::move(base));
  for (std::size_t i = 1; i < strokes.size(); ++i) out.push_back(strokes[i]);
  return out;
}

std::optional<model::paint::BlendMode> parse_blend_mode(std::string_view text) {
  static constexpr std::array<std::string_view, model::paint::BlendMode::kCount> kNames = {
      "normal",     "multiply",   "screen",    "overlay", "softlight",  "darken", "lighten",
      "difference", "colordodge", "colorburn", "hue",     "saturation", "color",  "luminosity"};
  const std::string word = squeezed_lower(text);
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == word) return model::paint::BlendMode::from_code(static_cast<std::uint8_t>(i));
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- set_style

ToolError commit_error(const session::Session& session, const EditOrigin& origin,
                       const model::HistoryError& error) {
  return edit_error(session, origin, model::message(error));
}

namespace {

// Paint and stroke lists as the node keeps them.
model::PaintList paint_list(const PaintParam& paint) {
  if (!paint) return std::make_shared<const std::vector<Paint>>();
  return std::make_shared<const std::vector<Paint>>(1, *paint);
}

bool takes_paint(const model::Node& node) {
  using Tag = model::NodeKind::Tag;
  const Tag t = node.kind.tag();
  return t != Tag::Group && t != Tag::Image && t != Tag::Instance;
}

Result<void> commit_edits(session::Session& session, const EditOrigin& origin, NodeEdits edits,
                          std::string_view label, std::string_view command_id) {
  model::tx::Tx tx = make_history_entry(origin, label);
  std::move(edits).into_tx(tx);
  return tools::commit(session, origin, std::move(tx), command_id);
}

}  // namespace

ToolResult set_style(session::Session& session, const EditOrigin& origin, const Json& params) {
  const model::Document doc = target_document(session, origin);
  auto targets = target_ids(doc, session, params, false);
  if (!targets) return std::unexpected(targets.error());
  auto unlocked = unlocked_ids(doc, *targets);
  if (!unlocked) return std::unexpected(unlocked.error());

  std::optional<PaintParam> fill;
  if (present(params, "fill")) {
    auto read = read_paint(member(params, "fill"), "fill");
    if (!read) return std::unexpected(read.error());
    fill = std::move(*read);
  }
  std::optional<StrokeChange> stroke;
  if (present(params, "stroke")) {
    const Json& v = member(params, "stroke");
    if (!v.is_object()) {
      return std::unexpected(
          bad_params("“stroke” must be an object such as {\"color\": \"#000\", \"width\": 2}."));
    }
    auto read = read_stroke_change(v);
    if (!read) return std::unexpected(read.error());
    stroke = std::move(*read);
  }
  auto opacity = optional_number(params, "opacity");
  if (!opacity) return std::unexpected(opacity.error());
  if (*opacity && !(**opacity >= 0.0 && **opacity <= 1.0)) {
    return std::unexpected(bad_params("“opacity” must be 0 to 1."));
  }
  auto blend_text = optional_str(params, "blendMode");
  if (!blend_text) return std::unexpected(blend_text.error());
  std::optional<model::paint::BlendMode> blend;
  if (*blend_text) {
    blend = parse_blend_mode(**blend_text);
    if (!blend) {
      return std::unexpected(bad_params(fmt::format(
          "“blendMode” {} is not a blend mode. See the schema for the list.", **blend_text)));
    }
  }
  if (!fill && !stroke && !*opacity && !blend) {
    return std::unexpected(bad_params("Pass at least one of fill, stroke, opacity or blendMode."));
  }

  NodeEdits edits;
  if (fill || stroke) {
    const model::PaintList fills = fill ? paint_list(*fill) : nullptr;
    for (NodeId id : styleable_ids(doc, *unlocked)) {
      if (locked_or_inside_locked(doc, id)) continue;
      const model::NodeEntry* e = doc.node(id);
      if (!e || !takes_paint(*e->node)) continue;
      model::Node* node = edits.node_mut(doc, id);
      if (fill) node->paints = fills;
      if (stroke) {
        node->strokes = std::make_shared<const std::vector<Stroke>>(
            apply_stroke_change(*stroke, *node->strokes));
      }
    }
  }
  if (*opacity || blend) {
    for (NodeId id : *unlocked) {
      model::Node* node = edits.node_mut(doc, id);
      if (!node) continue;
      if (*opacity) node->opacity = **opacity;
      if (blend) node->blend_mode = *blend;
    }
  }
  if (!edits.empty()) {
    if (auto done = commit_edits(session, origin, std::move(edits), "Set Style", "style.set");
        !done) {
      return std::unexpected(done.error());
    }
  }
  return Json{{"ids", id_texts(doc, *unlocked)}};
}

Result<void> set_stroke_width(session::Session& session, const EditOrigin& origin,
                              const std::vector<NodeId>& ids, double width) {
  const model::Document doc = target_document(session, origin);
  NodeEdits edits;
  for (NodeId id : styleable_ids(doc, ids)) {
    if (locked_or_inside_locked(doc, id)) continue;
    model::Node* node = edits.node_mut(doc, id);
    if (!node || node->strokes->empty()) continue;
    std::vector<Stroke> strokes = *node->strokes;
    strokes.front().width = width;
    node->strokes = std::make_shared<const std::vector<Stroke>>(std::move(strokes));
  }
  if (edits.empty()) return {};
  return commit_edits(session, origin, std::move(edits), "Stroke", "style.stroke_width");
}

Result<std::size_t> apply_colour(session::Session& session, const EditOrigin& origin,
                                 const model::Document& doc, const std::vector<NodeId>& ids,
                                 ColourTarget target, Rgba colour) {
  NodeEdits edits;
  std::size_t count = 0;
  for (NodeId id : styleable_ids(doc, ids)) {
    if (locked_or_inside_locked(doc, id)) continue;
    model::Node* node = edits.node_mut(doc, id);
    if (!node) continue;
    ++count;
    if (target == ColourTarget::Fill) {
      node->paints = paint_list(Paint::solid(colour));
      continue;
    }
    std::vector<Stroke> strokes = *node->strokes;
    if (strokes.empty()) strokes.push_back(Stroke::solid(colour, 1.0));
    Stroke& base = strokes.front();
    base.paint = Paint::solid(colour);
    base.width = std::max(base.width, 1.0);
    node->strokes = std::make_shared<const std::vector<Stroke>>(std::move(strokes));
  }
  if (count == 0) return std::size_t{0};
  const bool fill = target == ColourTarget::Fill;
  if (auto done = commit_edits(session, origin, std::move(edits), fill ? "Fill" : "Stroke",
                               fill ? "style.fill" : "style.stroke");
      !done) {
    return std::unexpected(done.error());
  }
  return count;
}

// ---------------------------------------------------------------- transform

geom::Affine affine_inverse(const geom::Affine& m) {
  const double det = m.determinant();
  return geom::Affine{m.d / det,
                      -m.b / det,
                      -m.c / det,
                      m.a / det,
                      (m.c * m.f - m.d * m.e) / det,
                      (m.b * m.e - m.a * m.f) / det};
}

ToolResult transform(session::Session& session, const EditOrigin& origin, const Json& params) {
  const model::Document doc = target_document(session, origin);
  auto targets = target_ids(doc, session, params, false);
  if (!targets) return std::unexpected(targets.error());
  auto unlocked = unlocked_ids(doc, *targets);
  if (!unlocked) return std::unexpected(unlocked.error());

  auto matrix = optional_numbers(params, "matrix", 6);
  if (!matrix) return std::unexpected(matrix.error());
  auto translate = optional_numbers(params, "translate", 2);
  if (!translate) return std::unexpected(translate.error());
  auto rotate = optional_number(params, "rotate");
  if (!rotate) return std::unexpected(rotate.error());
  std::optional<std::pair<double, double>> scale;
  if (const Json& s = member(params, "scale"); s.is_number()) {
    if (!std::isfinite(s.get<double>())) {
      return std::unexpected(bad_params("“scale” must be an array of 2 numbers."));
    }
    scale = {s.get<double>(), s.get<double>()};
  } else {
    auto pair = optional_numbers(params, "scale", 2);
    if (!pair) return std::unexpected(pair.error());
    if (*pair) scale = {(**pair)[0], (**pair)[1]};
  }
  if (scale && (scale->first == 0.0 || scale->second == 0.0)) {
    return std::unexpected(bad_params("“scale” must not be zero."));
  }

  geom::Affine m;
  if (*matrix) {
    if (*translate || *rotate || scale) {
      return std::unexpected(
          bad_params("Pass either “matrix”, or translate, rotate and scale, not both."));
    }
    const auto& v = **matrix;
    m = geom::Affine{v[0], v[1], v[2], v[3], v[4], v[5]};
    if (std::fabs(m.determinant()) < 1e-12) {
      return std::unexpected(
          bad_params("“matrix” flattens the objects to nothing; its determinant is zero."));
    }
  } else {
    if (!*translate && !*rotate && !scale) {
      return std::unexpected(
          bad_params("Pass matrix, or at least one of translate, rotate and scale."));
    }
    auto origin_param = optional_numbers(params, "origin", 2);
    if (!origin_param) return std::unexpected(origin_param.error());
    geom::Point o{0.0, 0.0};
    if (*origin_param) {
      o = {(**origin_param)[0], (**origin_param)[1]};
    } else if (const auto b = union_bounds(doc, *unlocked)) {
      o = {(b->x0 + b->x1) / 2.0, (b->y0 + b->y1) / 2.0};
    }
    const double dx = *translate ? (**translate)[0] : 0.0;
    const double dy = *translate ? (**translate)[1] : 0.0;
    const double theta = (*rotate ? **rotate : 0.0) * (std::numbers::pi / 180.0);
    const double cs = std::cos(theta), sn = std::sin(theta);
    const geom::Affine r{cs, sn, -sn, cs, 0.0, 0.0};
    const geom::Affine sc =
        scale ? geom::Affine::scale(scale->first, scale->second) : geom::Affine::identity();
    m = geom::Affine::translate(o.x + dx, o.y + dy) * r * sc * geom::Affine::translate(-o.x, -o.y);
  }

  NodeEdits edits;
  for (NodeId id : outermost(doc, *unlocked)) {
    const geom::Affine p = commands::parent_world_transform(doc, id);
    if (std::fabs(p.determinant()) < 1e-12) continue;
    model::Node* node = edits.node_mut(doc, id);
    if (!node) continue;
    node->transform = affine_inverse(p) * m * p * node->transform;
  }
  if (!edits.empty()) {
    if (auto done =
            commit_edits(session, origin, std::move(edits), "Transform", "object.transform");
        !done) {
      return std::unexpected(done.error());
    }
  }
  const model::Document& after = target_document(session, origin);
  return Json{{"ids", id_texts(after, *unlocked)}, {"bounds", bounds_json(after, *unlocked)}};
}

}  // namespace app::tools::style
