#include <algorithm>
#include <charconv>
#include <cmath>

#include "io/import/doc.hpp"
#include "io/import/geom.hpp"
#include "io/penpot/penpot.hpp"
#include "io/picture.hpp"

namespace io::penpot {

namespace {

using mqli::Matrix;
using mqli::MqliObject;
using mqli::MqliObjectKind;
using mqli::Point;
using mqli::Uuid;

struct Geometry {
  double x, y, w, h, rotation;
};

Geometry geometry_of(const json& shape) {
  return {number_or(shape, "x"), number_or(shape, "y"), number_or(shape, "width"),
          number_or(shape, "height"), number_or(shape, "rotation")};
}

Matrix placement_of(const Geometry& g) {
  return placement(g.x, g.y, g.w, g.h, g.rotation);
}

void set_rectangle(const json& shape, const Geometry& g, MqliObject& object) {
  mqli::MqliShape rect;
  rect.width = g.w;
  rect.height = g.h;
  rect.placement = placement_of(g);
  rect.radii = {number_or(shape, "r1"), number_or(shape, "r2"), number_or(shape, "r3"),
                number_or(shape, "r4")};
  rect.corners.fill(mqli::CornerKind::Round);
  import::doc::set_shape(object, rect);
}

bool shows(const mqli::MqliPaint& p) {
  if (p.hidden || p.kind == mqli::PaintKind::None) return false;
  if (p.kind == mqli::PaintKind::Solid) return p.color.a != 0;
  return !p.stops.empty();
}

void map_frame(PenpotImport& st, const json& shape, const PenpotShapeMap& shapes,
               const Uuid& parent) {
  const Geometry g = geometry_of(shape);
  MqliObject object = import::doc::new_object(MqliObjectKind::Frame);
  read_common(shape, object);
  set_rectangle(shape, g, object);
  const json* show = member(shape, "showContent");
  object.clips_content = !(show && show->is_boolean() && show->get<bool>());
  read_styles(st, shape, object);
  bool visible = shows(*object.fill);
  for (const auto& more : object.more_fills) visible = visible || shows(more);
  const json* fills = member(shape, "fills");
  if (!visible && (!fills || !fills->is_array() || fills->empty())) {
    object.fill = mqli::MqliPaint::solid(mqli::MqliColor::opaque_white());
  }
  const auto layout = text_of(shape, "layout");
  if (layout == "flex") {
    object.auto_layout = read_flex_layout(shape);
  } else if (layout == "grid") {
    import::add_note(st.notes, kGridNote);
  }
  read_component_info(st, shape, object);
  const Uuid id = object.id;
  place(st, std::move(object), shape, parent);
  if (const json* children = member(shape, "shapes")) map_children(st, *children, shapes, id);
}

void map_rect(PenpotImport& st, const json& shape, const Uuid& parent) {
  MqliObject object = import::doc::new_object(MqliObjectKind::Path);
  read_common(shape, object);
  set_rectangle(shape, geometry_of(shape), object);
  read_styles(st, shape, object);
  place(st, std::move(object), shape, parent);
}

void map_ellipse(PenpotImport& st, const json& shape, const Uuid& parent) {
  const Geometry g = geometry_of(shape);
  MqliObject object = import::doc::new_object(MqliObjectKind::Path);
  read_common(shape, object);
  object.path =
      import::geom::transform_path(import::geom::ellipse_path({0, 0, g.w, g.h}), placement_of(g));
  read_styles(st, shape, object);
  place(st, std::move(object), shape, parent);
}

std::optional<Point> point_of(const json& params, std::string_view kx, std::string_view ky) {
  const json* x = member(params, kx);
  const json* y = member(params, ky);
  if (!x || !y) return std::nullopt;
  return Point{x->is_number() ? x->get<double>() : 0, y->is_number() ? y->get<double>() : 0};
}

mqli::MqliPath path_of(const json& content) {
  mqli::MqliPath path;
  if (!content.is_array()) return path;
  mqli::MqliContour current;
  for (const json& entry : content) {
    const auto command = text_of(entry, "command").value_or("");
    static const json kEmpty = json::object();
    const json* params = member(entry, "params");
    if (!params) params = &kEmpty;
    const Point at{number_or(*params, "x"), number_or(*params, "y")};
    if (command == "move-to") {
      if (!current.nodes.empty()) {
        path.contours.push_back(std::move(current));
        current = {};
      }
      current.nodes.push_back({std::nullopt, std::nullopt, at, {}, false});
    } else if (command == "line-to") {
      current.nodes.push_back({std::nullopt, std::nullopt, at, {}, false});
    } else if (command == "curve-to") {
      if (!current.nodes.empty()) {
        if (const auto c1 = point_of(*params, "c1x", "c1y")) {
          auto& last = current.nodes.back();
          last.out_handle = *c1 == last.anchor ? std::nullopt : std::optional(*c1);
        }
      }
      const Point c2 = point_of(*params, "c2x", "c2y").value_or(at);
      current.nodes.push_back(
          {c2 == at ? std::nullopt : std::optional(c2), std::nullopt, at, {}, false});
    } else if (command == "close-path") {
      current.closed = true;
    }
  }
  if (!current.nodes.empty()) path.contours.push_back(std::move(current));
  return path;
}

void map_path(PenpotImport& st, const json& shape, const Uuid& parent) {
  const Geometry g = geometry_of(shape);
  MqliObject object = import::doc::new_object(MqliObjectKind::Path);
  read_common(shape, object);
  static const json kNull;
  const json* content = member(shape, "content");
  object.path = import::geom::transform_path(path_of(content ? *content : kNull),
                                             centre_rotation(g.x, g.y, g.w, g.h, g.rotation));
  read_styles(st, shape, object);
  place(st, std::move(object), shape, parent);
}

void map_image(PenpotImport& st, const json& shape, const Uuid& parent) {
  const Geometry g = geometry_of(shape);
  static const json kNull;
  const json* metadata = member(shape, "metadata");
  const std::string_view media = metadata ? text_of(*metadata, "id").value_or("") : "";
  std::optional<import::PictureData> picture;
  if (!media.empty()) {
    const std::string prefix = "objects/" + std::string(media);
    if (const auto at = st.members->first_picture(prefix)) {
      const std::vector<std::uint8_t> bytes = st.archive->read_entry(*at);
      if (!bytes.empty()) picture = import::decode_picture(bytes);
    }
  }
  if (!picture) {
    import::add_note(st.notes, kMissingImageNote);
    return;
  }
  MqliObject object = import::doc::new_object(MqliObjectKind::Image);
  read_common(shape, object);
  const auto [cos, sin] = rotation_pair(g.rotation);
  const double sx = picture->width == 0 ? 1 : g.w / picture->width;
  const double sy = picture->height == 0 ? 1 : g.h / picture->height;
  const Matrix m = placement_of(g);
  object.transform = Matrix{sx * cos, sx * sin, -sy * sin, sy * cos, m.e, m.f};
  object.image = std::move(picture->data);
  place(st, std::move(object), shape, parent);
}

void map_group(PenpotImport& st, const json& shape, const PenpotShapeMap& shapes,
               const Uuid& parent) {
  MqliObject object = import::doc::new_object(MqliObjectKind::Group);
  read_common(shape, object);
  read_component_info(st, shape, object);
  const Uuid id = object.id;
  place(st, std::move(object), shape, parent);
  if (const json* children = member(shape, "shapes")) map_children(st, *children, shapes, id);
}

}  // namespace

// ---------------------------------------------------------------- basics

std::pair<double, double> rotation_pair(double r) {
  if (r == 90 || r == -270) return {0, 1};
  if (r == 270 || r == -90) return {0, -1};
  if (r == 180) return {-1, 0};
  const double t = r * 0.017453292519943295;
  return {std::cos(t), std::sin(t)};
}

Matrix placement(double x, double y, double w, double h, double degrees) {
  const auto [cos, sin] = rotation_pair(degrees);
  const double cx = x + w / 2;
  const double cy = y + h / 2;
  return {cos, sin, -sin, cos, cx - (cos * w / 2 - sin * h / 2), cy - (sin * w / 2 + cos * h / 2)};
}

Matrix centre_rotation(double x, double y, double w, double h, double degrees) {
  const auto [cos, sin] = rotation_pair(degrees);
  const double cx = x + w / 2;
  const double cy = y + h / 2;
  return {cos, sin, -sin, cos, cx - (cos * cx - sin * cy), cy - (sin * cx + cos * cy)};
}

mqli::BlendMode blend_mode(std::string_view v) {
  using mqli::BlendMode;
  static const std::pair<std::string_view, BlendMode> kModes[] = {
      {"multiply", BlendMode::Multiply},     {"screen", BlendMode::Screen},
      {"overlay", BlendMode::Overlay},       {"hard-light", BlendMode::Overlay},
      {"soft-light", BlendMode::SoftLight},  {"darken", BlendMode::Darken},
      {"lighten", BlendMode::Lighten},       {"difference", BlendMode::Difference},
      {"exclusion", BlendMode::Difference},  {"color-dodge", BlendMode::ColorDodge},
      {"color-burn", BlendMode::ColorBurn},  {"hue", BlendMode::Hue},
      {"saturation", BlendMode::Saturation}, {"color", BlendMode::Color},
      {"luminosity", BlendMode::Luminosity},
  };
  for (const auto& [word, mode] : kModes)
    if (word == v) return mode;
  return BlendMode::Normal;
}

void read_common(const json& shape, MqliObject& object) {
  const std::string_view name = text_of(shape, "name").value_or("");
  object.name = name.empty() ? std::string("Layer") : std::string(name);
  object.visible = !is_true(shape, "hidden");
  object.locked = is_true(shape, "locked");
  object.opacity = std::clamp(number_or(shape, "opacity", 1), 0.0, 1.0);
  object.blend_mode = blend_mode(text_of(shape, "blendMode").value_or(""));
}

void place(PenpotImport& st, MqliObject object, const json& shape, const Uuid& parent) {
  const Uuid id = object.id;
  import::doc::insert_object(st.document, std::move(object), parent);
  const std::string_view penpot_id = text_of(shape, "id").value_or("");
  if (!penpot_id.empty()) st.object_ids.insert_or_assign(std::string(penpot_id), id);
}

void map_shape(PenpotImport& st, const json& shape, const PenpotShapeMap& shapes,
               const Uuid& parent) {
  const std::string_view type = text_of(shape, "type").value_or("");
  if (type.empty()) return;
  if (type == "rect") {
    map_rect(st, shape, parent);
  } else if (type == "frame") {
    map_frame(st, shape, shapes, parent);
  } else if (type == "circle") {
    map_ellipse(st, shape, parent);
  } else if (type == "path" || type == "bool") {
    map_path(st, shape, parent);
  } else if (type == "image") {
    map_image(st, shape, parent);
  } else if (type == "group") {
    map_group(st, shape, shapes, parent);
  } else if (type == "text") {
    map_text(st, shape, parent);
  } else if (type == "svg-raw") {
    import::add_note(st.notes, kRawSvgNote);
  } else {
    import::add_note(st.notes, kNoEquivalentNote);
  }
}

// ---------------------------------------------------------------- text

namespace {

std::string_view trimmed(std::string_view s) {
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<double> decimal_in(const json& value, std::string_view key) {
  const auto text = text_of(value, key);
  if (!text) return std::nullopt;
  const std::string_view t = trimmed(*text);
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<std::int32_t> integer_in(const json& value, std::string_view key) {
  const auto text = text_of(value, key);
  if (!text) return std::nullopt;
  std::string_view t = trimmed(*text);
  if (t.starts_with('+')) t.remove_prefix(1);
  if (t.empty() || t.front() == '+') return std::nullopt;
  std::int32_t v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

mqli::TextAlign alignment(std::string_view v) {
  if (v == "center") return mqli::TextAlign::Center;
  if (v == "right") return mqli::TextAlign::Right;
  if (v == "justify") return mqli::TextAlign::Justify;
  return mqli::TextAlign::Left;
}

mqli::MqliCharStyle leaf_style(const json& leaf) {
  mqli::MqliCharStyle style;
  if (const auto family = text_of(leaf, "fontFamily")) style.family = std::string(*family);
  const bool bold = integer_in(leaf, "fontWeight").value_or(400) >= 600;
  const bool italic = text_of(leaf, "fontStyle") == "italic";
  style.style = bold && italic ? "Bold Italic" : bold ? "Bold" : italic ? "Italic" : "Regular";
  style.size = decimal_in(leaf, "fontSize").value_or(24);
  const auto spacing = decimal_in(leaf, "letterSpacing");
  style.trackingEm = spacing && style.size > 0 ? *spacing / style.size * 1000 : 0;
  if (const json* fills = member(leaf, "fills"); fills && fills->is_array() && !fills->empty()) {
    const json& first = fills->front();
    if (const json* c = member(first, "fillColor")) {
      style.fill = colour(c, number_or(first, "fillOpacity", 1));
    }
  }
  const auto decoration = text_of(leaf, "textDecoration");
  style.underline = decoration == "underline";
  style.strikethrough = decoration == "line-through";
  if (text_of(leaf, "textTransform") == "uppercase") style.case_ = mqli::LetterCase::AllCaps;
  return style;
}

const json& children_of(const json& value) {
  static const json kEmpty = json::array();
  const json* c = member(value, "children");
  return c && c->is_array() ? *c : kEmpty;
}

}  // namespace

void map_text(PenpotImport& st, const json& shape, const Uuid& parent) {
  const Geometry g = geometry_of(shape);
  const auto [cos, sin] = rotation_pair(g.rotation);
  MqliObject object = import::doc::new_object(MqliObjectKind::Text);
  read_common(shape, object);
  mqli::MqliText& text = *object.text;

  static const json kNull;
  const json* content = member(shape, "content");
  if (!content) content = &kNull;
  struct Paragraph {
    std::int64_t start;
    mqli::MqliParaStyle style;
  };
  std::vector<Paragraph> paragraphs;
  std::string string;
  std::int64_t units = 0;
  bool have_base = false;
  for (const json& set : children_of(*content)) {
    for (const json& paragraph : children_of(set)) {
      if (!string.empty()) {
        string.push_back('\n');
        ++units;
      }
      mqli::MqliParaStyle style;
      style.alignment = alignment(text_of(paragraph, "textAlign").value_or(""));
      paragraphs.push_back({units, style});
      for (const json& leaf : children_of(paragraph)) {
        const auto words = text_of(leaf, "text");
        if (!words || words->empty()) continue;
        mqli::MqliRun run;
        run.style = leaf_style(leaf);
        run.start = static_cast<std::int32_t>(units);
        const auto length = static_cast<std::int64_t>(mqli::utf16_length(*words));
        run.length = static_cast<std::int32_t>(length);
        if (!have_base) {
          text.character = run.style;
          have_base = true;
        }
        text.runs.push_back(std::move(run));
        string.append(*words);
        units += length;
      }
    }
  }
  // Paragraph numbers count the line breaks before each start; one pass.
  std::int32_t breaks = 0;
  std::int64_t at = 0;
  std::size_t byte = 0;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    while (at < paragraphs[i].start && byte < string.size()) {
      const unsigned char c = static_cast<unsigned char>(string[byte]);
      const std::size_t len = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
      at += len == 4 ? 2 : 1;
      if (c == '\n') ++breaks;
      byte += len;
    }
    text.paragraphs.insert_or_assign(breaks, paragraphs[i].style);
  }
  if (!paragraphs.empty()) text.paragraph = paragraphs.front().style;
  text.string = std::move(string);

  const std::string_view vertical = text_of(*content, "verticalAlign").value_or("");
  if (!vertical.empty() && vertical != "top") import::add_note(st.notes, kVerticalAlignNote);

  object.fill =
      mqli::MqliPaint::solid(text.character.fill.value_or(mqli::MqliColor::opaque_black()));
  object.stroke->paint = mqli::MqliPaint{};
  const double size = text.character.size;
  const double cx = g.x + g.w / 2;
  const double cy = g.y + g.h / 2;
  object.transform = Matrix{cos,
                            sin,
                            -sin,
                            cos,
                            cx - (cos * g.w / 2 - sin * g.h / 2) + 0.8 * size * -sin,
                            cy - (sin * g.w / 2 + cos * g.h / 2) + 0.8 * size * cos};
  place(st, std::move(object), shape, parent);
}

}  // namespace io::penpot
