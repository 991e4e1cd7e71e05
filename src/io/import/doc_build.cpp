// The toolkit importers assemble documents with.

#include <cstdlib>
#include <utility>

#include "io/import/doc.hpp"
#include "io/mqli/rect_contour.hpp"

namespace io::import::doc {

using namespace io::mqli;

namespace {

constexpr MqliColor kLayerColours[6] = {
    {79, 128, 255, 255}, {255, 79, 79, 255},  {79, 200, 79, 255},
    {154, 79, 255, 255}, {255, 160, 40, 255}, {40, 200, 200, 255},
};

// The current page when set and listed, else the first; none without pages.
std::optional<Uuid> resolved_page(const MqliDocument& doc) {
  if (doc.pages.empty()) return std::nullopt;
  if (doc.current_page) {
    for (const MqliPage& p : doc.pages)
      if (p.id == *doc.current_page) return p.id;
  }
  return doc.pages.front().id;
}

// The position of the last object bearing `id` at or before `from`.
std::optional<std::size_t> find_backwards(const std::vector<MqliObject>& objects, const Uuid& id,
                                          std::size_t from) {
  for (std::size_t i = from + 1; i-- > 0;)
    if (objects[i].id == id) return i;
  return std::nullopt;
}

bool shows_colour(const MqliPaint& paint) {
  if (paint.hidden || paint.kind == PaintKind::None) return false;
  if (paint.kind == PaintKind::Solid) return paint.color.a > 0;
  return !paint.stops.empty();
}

}  // namespace

MqliDocument new_document(double width, double height) {
  MqliDocument doc;
  doc.width = width;
  doc.height = height;
  doc.background = MqliColor::opaque_white();
  doc.objects.push_back(new_layer("Layer 1", 0));
  return doc;
}

MqliPage new_page(std::string_view name) {
  MqliPage page;
  page.name = std::string(name);
  page.id = util::new_uuid();
  return page;
}

MqliObject new_layer(std::string_view name, std::int64_t index) {
  MqliObject layer = new_object(MqliObjectKind::Layer);
  layer.name = std::string(name);
  // |index| without overflow at the smallest value.
  const std::uint64_t magnitude =
      index < 0 ? static_cast<std::uint64_t>(-(index + 1)) + 1 : static_cast<std::uint64_t>(index);
  layer.layer_color = kLayerColours[magnitude % 6];
  return layer;
}

MqliObject new_frame(double x, double y, double width, double height, std::string_view name) {
  MqliObject frame = new_object(MqliObjectKind::Frame);
  frame.name = std::string(name);
  if (width < 0) {
    x += width;
    width = -width;
  }
  if (height < 0) {
    y += height;
    height = -height;
  }
  MqliRectShape shape;
  shape.x = x;
  shape.y = y;
  shape.width = width;
  shape.height = height;
  set_shape(frame, shape);
  frame.fill = MqliPaint::solid(MqliColor::opaque_white());
  frame.stroke->paint = MqliPaint{};
  frame.stroke->paint.color = MqliColor::opaque_black();
  return frame;
}

MqliArtboard new_artboard(std::string_view name, double x, double y, double width, double height,
                          std::optional<Uuid> page) {
  MqliArtboard a;
  a.name = std::string(name);
  a.id = util::new_uuid();
  a.x = x;
  a.y = y;
  a.width = width;
  a.height = height;
  a.background = MqliColor::opaque_white();
  a.page = page;
  a.exported = true;
  return a;
}

MqliObject& insert_object(MqliDocument& doc, MqliObject object, const Uuid& parent) {
  object.parent = parent;
  if (object.kind == MqliObjectKind::Layer && !object.page) object.page = resolved_page(doc);
  auto& objects = doc.objects;
  const auto append = [&]() -> MqliObject& {
    objects.push_back(std::move(object));
    return objects.back();
  };
  if (objects.empty()) return append();
  if (objects.back().id == parent) return append();

  // Walk up from the last object: when the parent is on that chain, its
  // subtree ends at the end of the list.
  std::size_t at = objects.size() - 1;
  for (std::size_t steps = 0; steps <= objects.size(); ++steps) {
    const std::optional<Uuid>& p = objects[at].parent;
    if (!p) break;
    if (*p == parent) return append();
    const auto found = at == 0 ? std::nullopt : find_backwards(objects, *p, at - 1);
    if (!found || !objects[*found].parent) break;
    at = *found;
  }

  const auto where = find_backwards(objects, parent, objects.size() - 1);
  if (!where) return append();
  const std::size_t end = subtree_end(doc, *where);
  auto it = objects.insert(objects.begin() + static_cast<std::ptrdiff_t>(end), std::move(object));
  return *it;
}

void set_shape(MqliObject& object, const MqliShape& shape) {
  object.shape = shape;
  // Read back: `shape` may be the object's own, which the line above freed.
  object.path.contours = rounded_rect_contour(*object.shape);
}

void set_fills(MqliObject& object, std::vector<MqliPaint> paints) {
  object.more_fills.clear();
  if (paints.empty()) {
    object.fill = MqliPaint{};
    return;
  }
  object.fill = std::move(paints.front());
  for (std::size_t i = 1; i < paints.size(); ++i) object.more_fills.push_back(std::move(paints[i]));
}

void set_strokes(MqliObject& object, std::vector<MqliStroke> strokes) {
  object.more_strokes.clear();
  if (strokes.empty()) {
    object.stroke->paint = MqliPaint{};
    return;
  }
  object.stroke = std::move(strokes.front());
  for (std::size_t i = 1; i < strokes.size(); ++i)
    object.more_strokes.push_back(std::move(strokes[i]));
}

void set_artboards(MqliDocument& doc, std::vector<MqliArtboard> artboards) {
  if (artboards.empty()) {
    doc.artboards.clear();
    doc.artboards_listed = true;
    return;
  }
  doc.width = artboards.front().width;
  doc.height = artboards.front().height;
  doc.background = artboards.front().background;
  doc.artboards = std::move(artboards);
  list_artboards_as_frames(doc);
}

void set_pages(MqliDocument& doc, std::vector<MqliPage> pages,
               std::vector<MqliArtboard> artboards) {
  doc.current_page = pages.empty() ? std::nullopt : std::optional(pages.front().id);
  doc.pages = std::move(pages);
  normalise_page_names(doc);
  if (artboards.empty()) return;
  doc.width = artboards.front().width;
  doc.height = artboards.front().height;
  doc.background = artboards.front().background;
  doc.artboards = std::move(artboards);
  doc.artboards_listed = true;
  list_artboards_as_frames(doc);
}

void fit_to_first_frame(MqliDocument& doc) {
  const std::vector<Uuid> roots = page_root_ids(doc);
  const std::unordered_set<Uuid, util::UuidHash> root_set(roots.begin(), roots.end());
  // The first frame, in list order, whose parent is one of the roots; roots
  // come in list order and so do their children.
  const MqliObject* frame = nullptr;
  for (const Uuid& root : roots) {
    for (const MqliObject& o : doc.objects) {
      if (o.parent == root && o.kind == MqliObjectKind::Frame) {
        frame = &o;
        break;
      }
    }
    if (frame) break;
  }
  if (!frame) return;
  const Rect box = object_bounds(doc, frame->id, false, 0);
  if (box.width > 0 && box.height > 0) {
    doc.width = box.width;
    doc.height = box.height;
  }
  if (shows_colour(frame->fill)) doc.background = frame->fill->color;
}

}  // namespace io::import::doc
