#include "io/excalidraw.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>

#include "base/json.hpp"
#include "base/utf8.hpp"
#include "io/import/doc.hpp"
#include "io/import/geom.hpp"
#include "io/mqli/util.hpp"
#include "io/picture.hpp"

namespace io::excalidraw {

namespace {

using json = nlohmann::json;
using mqli::Matrix;
using mqli::MqliObject;
using mqli::MqliObjectKind;
using mqli::MqliPaint;
using mqli::Point;
using mqli::Uuid;

constexpr std::string_view kNotValid = "This is not a valid Excalidraw file.";
constexpr std::string_view kNoElements = "This Excalidraw file has no elements to import.";
constexpr std::string_view kNoEquivalent = "Some elements had no equivalent and were left out.";
constexpr std::string_view kSketchy = "Sketchy fill textures (hachure, cross-hatch) became solid fills.";
constexpr std::string_view kBadImage = "An embedded image could not be read.";
constexpr std::string_view kDiamondHead = "Diamond arrowheads became square, the closest match.";
constexpr std::size_t kMaxDepth = 127;
constexpr double kMargin = 40;

const json* member(const json& element, std::string_view key) {
  if (!element.is_object()) return nullptr;
  const auto found = element.find(key);
  if (found == element.end() || found->is_null()) return nullptr;
  return &*found;
}

double number(const json& element, std::string_view key, double fallback) {
  const json* v = member(element, key);
  return v && v->is_number() ? v->get<double>() : fallback;
}

std::optional<std::string> text(const json& element, std::string_view key) {
  const json* v = member(element, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

bool flag(const json& element, std::string_view key) {
  const json* v = member(element, key);
  return v && v->is_boolean() && v->get<bool>();
}

// Missing, empty or "transparent": no paint; else the colour, or black.
MqliPaint paint_of(const std::optional<std::string>& colour) {
  MqliPaint paint;
  if (!colour || colour->empty() || *colour == "transparent") return paint;
  return MqliPaint::solid(mqli::util::parse_css_colour(*colour).value_or(mqli::MqliColor::opaque_black()));
}

struct Record {
  const json* element;
  std::string id;
  std::string type;
  double x, y, w, h, angle;
};

struct Turn {
  double cos, sin;
  [[nodiscard]] Point apply(Point v) const { return {v.x * cos - v.y * sin, v.x * sin + v.y * cos}; }
};

Turn turn_of(double radians) {
  const double deg = radians * 57.29577951308232;
  if (deg == 90 || deg == -270) return {0, 1};
  if (deg == 270 || deg == -90) return {0, -1};
  if (deg == 180) return {-1, 0};
  return {std::cos(deg * 0.017453292519943295), std::sin(deg * 0.017453292519943295)};
}

void apply_stroke(const json& element, MqliObject& object) {
  mqli::MqliStroke& stroke = *object.stroke;
  stroke.paint = paint_of(text(element, "strokeColor"));
  const double width = number(element, "strokeWidth", 1);
  stroke.width = width > 0 ? width : 0;
  const std::string style = text(element, "strokeStyle").value_or("");
  if (style == "dashed") {
    stroke.dashes = {6, 4};
  } else if (style == "dotted") {
    stroke.dashes = {1, 3};
  } else {
    stroke.dashes.clear();
  }
}

void apply_common(const json& element, MqliObject& object) {
  object.opacity = std::clamp(number(element, "opacity", 100) / 100, 0.0, 1.0);
  object.locked = flag(element, "locked");
}

void apply_shape_style(const json& element, MqliObject& object, std::vector<std::string>& notes) {
  *object.fill = paint_of(text(element, "backgroundColor"));
  const std::string fill_style = text(element, "fillStyle").value_or("");
  if (object.fill->kind == mqli::PaintKind::Solid && object.fill->color.a > 0 && !fill_style.empty() &&
      fill_style != "solid") {
    import::add_note(notes, kSketchy);
  }
  apply_stroke(element, object);
  apply_common(element, object);
}

struct Scene {
  import::ImportedFile& file;
  Point offset;
  Uuid layer;
  std::unordered_map<std::string, Uuid> frames;
  std::vector<std::pair<std::string, Uuid>> open_groups;
  const json& files;
};

// The points of a line, arrow or freehand stroke in document coordinates;
// none with fewer than two.
std::optional<std::vector<Point>> points_of(const Scene& scene, const Record& r) {
  const json* list = member(*r.element, "points");
  if (!list || !list->is_array()) return std::nullopt;
  std::vector<Point> points;
  for (const json& p : *list) {
    if (!p.is_array() || p.size() < 2) continue;
    points.push_back({p[0].is_number() ? p[0].get<double>() : 0, p[1].is_number() ? p[1].get<double>() : 0});
  }
  if (points.size() < 2) return std::nullopt;
  double x0 = points[0].x, x1 = x0, y0 = points[0].y, y1 = y0;
  for (const Point& p : points) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  const Point c{(x0 + x1) / 2, (y0 + y1) / 2};
  const Turn t = turn_of(r.angle);
  for (Point& p : points) {
    const Point turned = t.apply({p.x - c.x, p.y - c.y});
    p = {scene.offset.x + r.x + c.x + turned.x, scene.offset.y + r.y + c.y + turned.y};
  }
  return points;
}

Uuid parent_of(Scene& scene, const Record& r) {
  if (const auto frame_id = text(*r.element, "frameId")) {
    if (const auto found = scene.frames.find(*frame_id); found != scene.frames.end()) return found->second;
  }
  std::vector<std::string> groups;
  if (const json* ids = member(*r.element, "groupIds"); ids && ids->is_array()) {
    for (auto it = ids->rbegin(); it != ids->rend(); ++it) groups.push_back(it->is_string() ? it->get<std::string>() : "");
  }
  std::size_t k = 0;
  while (k < scene.open_groups.size() && k < groups.size() && scene.open_groups[k].first == groups[k]) ++k;
  scene.open_groups.resize(k);
  Uuid parent = scene.open_groups.empty() ? scene.layer : scene.open_groups.back().second;
  for (std::size_t i = k; i < groups.size(); ++i) {
    MqliObject group = import::doc::new_object(MqliObjectKind::Group);
    group.name = "Group";
    const Uuid id = group.id;
    import::doc::insert_object(scene.file.document, std::move(group), parent);
    scene.open_groups.emplace_back(groups[i], id);
    parent = id;
  }
  return parent;
}

std::string_view family_of(const json& element) {
  static constexpr std::string_view kFamilies[] = {"Virgil",     "Helvetica",         "Cascadia Code",
                                                   "Sans Serif", "Excalifont",        "Nunito",
                                                   "Lilita One", "Comic Shanns Mono", "Liberation Sans",
                                                   "Assistant"};
  const json* v = member(element, "fontFamily");
  double n = v && v->is_number() ? v->get<double>() : 2;
  if (std::isnan(n)) n = 0;
  n = std::trunc(std::clamp(n, double(std::numeric_limits<std::int32_t>::min()),
                            double(std::numeric_limits<std::int32_t>::max())));
  const auto index = static_cast<std::int64_t>(n);
  return index >= 1 && index <= 10 ? kFamilies[index - 1] : std::string_view("Sans Serif");
}

// The objects one element becomes, inserted under `parent`.
void map_element(Scene& scene, const Record& r, const Uuid& parent) {
  const json& e = *r.element;
  std::vector<std::string>& notes = scene.file.notes;
  const Turn t = turn_of(r.angle);
  const Point centre{scene.offset.x + r.x + r.w / 2, scene.offset.y + r.y + r.h / 2};
  const Point half = t.apply({r.w / 2, r.h / 2});
  const Matrix box{t.cos, t.sin, -t.sin, t.cos, centre.x - half.x, centre.y - half.y};
  const auto insert = [&](MqliObject object) {
    import::doc::insert_object(scene.file.document, std::move(object), parent);
  };
  if (r.type == "rectangle") {
    MqliObject o = import::doc::new_object(MqliObjectKind::Path);
    o.name = "Rectangle";
    const json* roundness = member(e, "roundness");
    const double radius = roundness && roundness->is_object() ? std::min(0.25 * std::min(r.w, r.h), 32.0) : 0.0;
    mqli::MqliRectShape shape;
    shape.width = r.w;
    shape.height = r.h;
    shape.placement = box;
    shape.radii = {radius, radius, radius, radius};
    shape.corners = {mqli::CornerKind::Round, mqli::CornerKind::Round, mqli::CornerKind::Round,
                     mqli::CornerKind::Round};
    import::doc::set_shape(o, shape);
    apply_shape_style(e, o, notes);
    insert(std::move(o));
  } else if (r.type == "ellipse" || r.type == "diamond") {
    mqli::MqliPath local;
    if (r.type == "ellipse") {
      local = import::geom::ellipse_path(import::doc::Rect{0, 0, r.w, r.h});
    } else {
      mqli::MqliContour contour;
      contour.closed = true;
      for (Point p : {Point{r.w / 2, 0}, Point{r.w, r.h / 2}, Point{r.w / 2, r.h}, Point{0, r.h / 2}}) {
        mqli::MqliPathNode node;
        node.anchor = p;
        contour.nodes.push_back(node);
      }
      local.contours.push_back(std::move(contour));
    }
    MqliObject o = import::doc::new_object(MqliObjectKind::Path);
    o.name = r.type == "ellipse" ? "Ellipse" : "Diamond";
    o.path = import::geom::transform_path(local, box);
    apply_shape_style(e, o, notes);
    insert(std::move(o));
  } else if (r.type == "line" || r.type == "arrow" || r.type == "freedraw") {
    const auto points = points_of(scene, r);
    if (!points) return;
    MqliObject o = import::doc::new_object(MqliObjectKind::Path);
    o.path = r.type == "freedraw" ? import::geom::points_to_smooth_path(*points, false, 1.0)
                                  : import::geom::points_to_path(*points);
    *o.fill = MqliPaint{};
    apply_stroke(e, o);
    if (r.type == "arrow") {
      const json* start = member(e, "startArrowhead");
      const json* end = member(e, "endArrowhead");
      o.stroke->start_arrow = arrowhead_kind(start && start->is_string() ? start->get<std::string>() : "", notes);
      o.stroke->end_arrow = arrowhead_kind(end && end->is_string() ? end->get<std::string>() : "arrow", notes);
    }
    apply_common(e, o);
    o.name = r.type == "line" ? "Line" : r.type == "arrow" ? "Arrow" : "Drawing";
    insert(std::move(o));
  } else if (r.type == "text") {
    const std::string content = text(e, "text").value_or("");
    if (content.empty()) return;
    MqliObject o = import::doc::new_object(MqliObjectKind::Text);
    o.name = mqli::util::truncate_utf16(content, 40);
    const double size = number(e, "fontSize", 20);
    mqli::MqliText& body = *o.text;
    body.string = content;
    body.character.family = std::string(family_of(e));
    body.character.size = size;
    body.paragraph.leading = size * number(e, "lineHeight", 1.25);
    const std::string align = text(e, "textAlign").value_or("");
    body.paragraph.alignment = align == "center"  ? mqli::TextAlign::Center
                               : align == "right" ? mqli::TextAlign::Right
                                                  : mqli::TextAlign::Left;
    std::optional<std::string> colour = text(e, "strokeColor");
    if (!colour || colour->empty()) colour = "#1e1e1e";
    *o.fill = paint_of(colour);
    o.stroke->paint = MqliPaint{};
    apply_common(e, o);
    const Point corner = t.apply({-r.w / 2, -r.h / 2 + 0.8 * size});
    o.transform = Matrix{t.cos, t.sin, -t.sin, t.cos, centre.x + corner.x, centre.y + corner.y};
    insert(std::move(o));
  } else if (r.type == "image") {
    std::string url;
    if (const auto file_id = text(e, "fileId"); file_id && scene.files.is_object()) {
      if (const auto found = scene.files.find(*file_id); found != scene.files.end()) {
        url = text(*found, "dataURL").value_or("");
      }
    }
    const std::size_t comma = url.find(',');
    if (comma == std::string::npos) {
      import::add_note(notes, kBadImage);
      return;
    }
    const std::vector<std::uint8_t> bytes = mqli::util::decode_base64(std::string_view(url).substr(comma + 1));
    const auto picture = import::decode_picture(bytes);
    if (!picture) {
      import::add_note(notes, kBadImage);
      return;
    }
    MqliObject o = import::doc::new_object(MqliObjectKind::Image);
    o.name = "Image";
    o.image = picture->data;
    const double sx = picture->width ? r.w / picture->width : 1;
    const double sy = picture->height ? r.h / picture->height : 1;
    o.transform = Matrix{sx * t.cos, sx * t.sin, -sy * t.sin, sy * t.cos, box.e, box.f};
    *o.fill = MqliPaint{};
    o.stroke->paint = MqliPaint{};
    apply_common(e, o);
    insert(std::move(o));
  } else if (!r.type.empty()) {
    import::add_note(notes, kNoEquivalent);
  }
}

}  // namespace

mqli::ArrowKind arrowhead_kind(std::string_view name, std::vector<std::string>& notes) {
  using mqli::ArrowKind;
  if (name == "arrow") return ArrowKind::Arrow;
  if (name == "triangle" || name == "triangle_outline") return ArrowKind::Triangle;
  if (name == "dot" || name == "circle" || name == "circle_outline") return ArrowKind::Circle;
  if (name == "diamond" || name == "diamond_outline") {
    import::add_note(notes, kDiamondHead);
    return ArrowKind::Square;
  }
  if (name == "bar") return ArrowKind::Bar;
  return ArrowKind::None;
}

void map_scene(import::ImportedFile& file, std::string_view layer_name, const json& elements, const json& files) {
  std::vector<Record> records;
  double bx = 0, by = 0, bw = 0, bh = 0;
  if (elements.is_array()) {
    records.reserve(elements.size());
    for (const json& element : elements) {
      if (flag(element, "isDeleted")) continue;
      Record r{&element,
               text(element, "id").value_or(""),
               text(element, "type").value_or(""),
               number(element, "x", 0),
               number(element, "y", 0),
               number(element, "width", 0),
               number(element, "height", 0),
               number(element, "angle", 0)};
      if (bw == 0 && bh == 0) {
        bx = r.x, by = r.y, bw = r.w, bh = r.h;
      } else if (!(r.w == 0 && r.h == 0)) {
        const auto normal = [](double& origin, double& size) {
          if (size < 0) origin += size, size = -size;
        };
        double ax = bx, ay = by, aw = bw, ah = bh, cx = r.x, cy = r.y, cw = r.w, ch = r.h;
        normal(ax, aw), normal(ay, ah), normal(cx, cw), normal(cy, ch);
        const double x0 = std::min(ax, cx), y0 = std::min(ay, cy);
        const double x1 = std::max(ax + aw, cx + cw), y1 = std::max(ay + ah, cy + ch);
        bx = x0, by = y0, bw = x1 - x0, bh = y1 - y0;
      }
      records.push_back(std::move(r));
    }
  }
  if (bw == 0 && bh == 0) bx = 0, by = 0, bw = 100, bh = 100;
  file.document.width = bw + 2 * kMargin;
  file.document.height = bh + 2 * kMargin;
  MqliObject layer = import::doc::new_layer(layer_name, 0);
  const Uuid layer_id = layer.id;
  file.document.objects.insert(file.document.objects.begin(), std::move(layer));
  Scene scene{file, {kMargin - bx, kMargin - by}, layer_id, {}, {}, files};
  for (const Record& r : records) {
    if (r.type != "frame") continue;
    std::string name = text(*r.element, "name").value_or("");
    if (name.empty()) name = "Frame";
    MqliObject frame =
        import::doc::new_frame(scene.offset.x + r.x, scene.offset.y + r.y, r.w, r.h, name);
    scene.frames[r.id] = frame.id;
    import::doc::insert_object(file.document, std::move(frame), layer_id);
  }
  for (const Record& r : records) {
    if (r.type == "frame") continue;
    const Uuid parent = parent_of(scene, r);
    map_element(scene, r, parent);
  }
}

import::ImportResult read_document(std::string_view bytes, std::string_view layer_name) {
  base::json::ParseOptions options;
  options.max_depth = kMaxDepth;
  auto parsed = base::json::parse(bytes, options);
  if (!parsed || !parsed->is_object()) return std::unexpected(std::string(kNotValid));
  const auto elements = parsed->find("elements");
  if (elements == parsed->end() || !elements->is_array() || elements->empty()) {
    return std::unexpected(std::string(kNoElements));
  }
  const auto files = parsed->find("files");
  static const json kNull;
  import::ImportedFile file;
  file.document.width = 800;
  file.document.height = 600;
  map_scene(file, layer_name, *elements, files == parsed->end() ? kNull : *files);
  return file;
}

import::ImportResult import_file(const std::filesystem::path& path) {
  auto bytes = import::read_file_limited(path, kFileLimit);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  std::string layer = base::to_valid_utf8(path.stem().native());
  if (layer.empty() || !path.has_filename()) layer = "Layer 1";
  struct Args {
    std::vector<std::uint8_t> bytes;
    std::string layer;
  };
  // On the worker, whose large stack a deeply nested scene may need.
  import::ImportResult result = import::run_job_on_import_thread(
      Args{std::move(*bytes), std::move(layer)}, [](Args args) {
        return read_document(
            std::string_view(reinterpret_cast<const char*>(args.bytes.data()), args.bytes.size()), args.layer);
      });
  if (!result) return std::unexpected(import::file_error(path, std::move(result.error())));
  return result;
}

}  // namespace io::excalidraw
