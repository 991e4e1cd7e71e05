#include <cmath>
#include <optional>

#include "io/import/doc.hpp"
#include "io/import/geom.hpp"
#include "io/mqli/rect_contour.hpp"
#include "io/picture.hpp"
#include "io/sketch/sketch.hpp"

namespace io::sketch {

namespace {

using mqli::Matrix;
using mqli::MqliObject;
using mqli::MqliObjectKind;
using mqli::MqliPath;
using mqli::Uuid;

// One list being walked: groups push their children's list instead of
// recursing, so a deep page costs heap, not stack.
struct Walk {
  const json* list = nullptr;
  std::size_t next = 0;
  Uuid parent;
  Matrix transform;
  std::optional<Uuid> clip;  // the clip group the next layers go into
};

void record(LayerIds* ids, const json& layer, const Uuid& id) {
  if (ids) ids->insert_or_assign(std::string(text_or_empty(layer, "do_objectID")), id);
}

Uuid place(SketchImport& st, MqliObject object, const json& layer, const Uuid& parent,
           LayerIds* ids) {
  const Uuid id = import::doc::insert_object(st.document, std::move(object), parent).id;
  record(ids, layer, id);
  return id;
}

MqliObject basic_object(MqliObjectKind kind, const json& layer) {
  MqliObject object = import::doc::new_object(kind);
  apply_layer_basics(layer, object);
  return object;
}

// Operation numbers of import::geom::combine_paths by a layer's booleanOperation.
std::uint8_t combine_operation(std::int32_t boolean_operation) {
  switch (boolean_operation) {
    case 1:
      return 2;  // difference
    case 2:
      return 1;  // intersection
    case 3:
      return 3;  // exclusive or
    default:
      return 0;
  }
}

MqliPath shape_group_path(SketchImport& st, const json& layer) {
  std::optional<MqliPath> shape;
  const json* children = member(layer, "layers");
  if (!children || !children->is_array()) return {};
  for (const json& child : *children) {
    const json* visible = member(child, "isVisible");
    if (visible && visible->is_boolean() && !visible->get<bool>()) continue;
    const json* f = member(child, "frame");
    const json& frame = f ? *f : json();
    const double w = number_or(frame, "width");
    const double h = number_or(frame, "height");
    MqliPath local;
    if (text_or_empty(child, "_class") == "rectangle") {
      local.contours = io::rounded_rect_contour(rectangle_shape(child, w, h));
    } else {
      local = points_to_path(child, st, w, h);
    }
    MqliPath placed = import::geom::transform_path(
        local, {1, 0, 0, 1, number_or(frame, "x"), number_or(frame, "y")});
    if (!shape) {
      shape = std::move(placed);
      continue;
    }
    const std::array<MqliPath, 2> pair{std::move(*shape), std::move(placed)};
    shape = import::geom::combine_paths(pair,
                                        combine_operation(whole_number(child, "booleanOperation")));
  }
  return shape.value_or(MqliPath{});
}

void map_bitmap(SketchImport& st, const json& layer, const Uuid& parent, const Matrix& transform,
                LayerIds* ids) {
  const LayerFrame lf = layer_frame(layer, transform);
  const json* image = member(layer, "image");
  const std::string_view ref = image ? text_or_empty(*image, "_ref") : std::string_view();
  std::optional<import::PictureData> picture;
  if (const auto found = st.images.find(ref); found != st.images.end() && !found->second.empty()) {
    picture = import::decode_picture(found->second);
  }
  if (!picture) {
    import::add_note(st.notes, kImageNote);
    return;
  }
  MqliObject object = basic_object(MqliObjectKind::Image, layer);
  *object.fill = mqli::MqliPaint{};
  object.stroke->paint = mqli::MqliPaint{};
  object.image = std::move(picture->data);
  const double sx = picture->width == 0 ? 1 : lf.frame.width / picture->width;
  const double sy = picture->height == 0 ? 1 : lf.frame.height / picture->height;
  object.transform = import::geom::compose_matrices({sx, 0, 0, sy, 0, 0}, lf.matrix);
  place(st, std::move(object), layer, parent, ids);
}

void map_instance(SketchImport& st, const json& layer, const Uuid& parent, const Matrix& transform,
                  LayerIds* ids) {
  const LayerFrame lf = layer_frame(layer, transform);
  MqliObject group = basic_object(MqliObjectKind::Group, layer);
  const std::string_view symbol = text_or_empty(layer, "symbolID");
  const auto master = st.symbol_masters.find(symbol);
  if (master == st.symbol_masters.end()) {
    import::add_note(st.notes, kMissingMasterNote);
    place(st, std::move(group), layer, parent, ids);
    return;
  }
  mqli::MqliInstance instance;
  instance.master = master->second;
  instance.placement = lf.matrix;
  if (const auto size = st.symbol_sizes.find(symbol); size != st.symbol_sizes.end()) {
    const auto [w, h] = size->second;
    if (w > 0 && h > 0 &&
        (std::abs(lf.frame.width - w) > 0.5 || std::abs(lf.frame.height - h) > 0.5)) {
      import::add_note(st.notes, kResizedNote);
    }
  }
  static const TextMap<std::string> kNoKeys;
  const auto keys_found = st.symbol_keys.find(symbol);
  const TextMap<std::string>& keys =
      keys_found == st.symbol_keys.end() ? kNoKeys : keys_found->second;
  bool dropped = false;
  if (const json* list = member(layer, "overrideValues"); list && list->is_array()) {
    constexpr std::string_view kSuffix = "_stringValue";
    for (const json& entry : *list) {
      const std::string_view name = text_or_empty(entry, "overrideName");
      const std::string* path = nullptr;
      if (name.size() >= kSuffix.size() && name.ends_with(kSuffix)) {
        std::string_view key = name.substr(0, name.size() - kSuffix.size());
        if (const std::size_t slash = key.rfind('/'); slash != std::string_view::npos) {
          key = key.substr(slash + 1);
        }
        if (const auto found = keys.find(key); found != keys.end() && !found->second.empty()) {
          path = &found->second;
        }
      }
      if (!path) {
        dropped = true;
        continue;
      }
      const json* value = member(entry, "value");
      mqli::MqliOverride o;
      o.text = value && value->is_string() ? value->get<std::string>() : std::string();
      instance.overrides.insert_or_assign(*path, std::move(o));
    }
  }
  if (dropped) import::add_note(st.notes, kOverridesNote);
  group.instance = std::move(instance);
  place(st, std::move(group), layer, parent, ids);
}

// Maps one layer; a group gives back the walk of its children.
std::optional<Walk> map_one(SketchImport& st, const json& layer, const Uuid& parent,
                            const Matrix& transform, LayerIds* ids) {
  const json* kind_value = member(layer, "_class");
  if (!kind_value || !kind_value->is_string()) return std::nullopt;
  const std::string_view kind = kind_value->get_ref<const std::string&>();
  if (kind.empty()) return std::nullopt;
  if (kind == "group") {
    const LayerFrame lf = layer_frame(layer, transform);
    const Uuid id = place(st, basic_object(MqliObjectKind::Group, layer), layer, parent, ids);
    static const json kNone = json::array();
    const json* children = member(layer, "layers");
    return Walk{children && children->is_array() ? children : &kNone, 0, id, lf.matrix, {}};
  }
  if (kind == "rectangle") {
    const LayerFrame lf = layer_frame(layer, transform);
    mqli::MqliShape shape = rectangle_shape(layer, lf.frame.width, lf.frame.height);
    shape.placement = lf.matrix;
    MqliObject object = basic_object(MqliObjectKind::Path, layer);
    import::doc::set_shape(object, shape);
    apply_style(member(layer, "style"), object, st);
    place(st, std::move(object), layer, parent, ids);
  } else if (kind == "oval" || kind == "star" || kind == "polygon" || kind == "triangle" ||
             kind == "shapePath") {
    const LayerFrame lf = layer_frame(layer, transform);
    MqliObject object = basic_object(MqliObjectKind::Path, layer);
    object.path = import::geom::transform_path(
        points_to_path(layer, st, lf.frame.width, lf.frame.height), lf.matrix);
    apply_style(member(layer, "style"), object, st);
    place(st, std::move(object), layer, parent, ids);
  } else if (kind == "shapeGroup") {
    const LayerFrame lf = layer_frame(layer, transform);
    MqliObject object = basic_object(MqliObjectKind::Path, layer);
    object.path = import::geom::transform_path(shape_group_path(st, layer), lf.matrix);
    apply_style(member(layer, "style"), object, st);
    place(st, std::move(object), layer, parent, ids);
  } else if (kind == "bitmap") {
    map_bitmap(st, layer, parent, transform, ids);
  } else if (kind == "symbolInstance") {
    map_instance(st, layer, parent, transform, ids);
  } else if (kind == "text") {
    map_text(st, layer, parent, transform, ids);
  } else if (kind == "slice") {
    import::add_note(st.notes, kSliceNote);
  } else {
    import::add_note(st.notes, kNoEquivalentNote);
  }
  return std::nullopt;
}

void run(SketchImport& st, std::vector<Walk>& stack, LayerIds* ids) {
  while (!stack.empty()) {
    Walk& top = stack.back();
    if (top.next >= top.list->size()) {
      stack.pop_back();
      continue;
    }
    const json& layer = (*top.list)[top.next++];
    if (is_true(layer, "hasClippingMask")) {
      MqliObject clip = import::doc::new_object(MqliObjectKind::Group);
      clip.name = "Clip Group";
      clip.clip = true;
      top.clip = import::doc::insert_object(st.document, std::move(clip), top.parent).id;
    }
    const Uuid target = top.clip.value_or(top.parent);
    const Matrix transform = top.transform;
    if (auto children = map_one(st, layer, target, transform, ids)) {
      stack.push_back(std::move(*children));
    }
  }
}

}  // namespace

void map_layer_list(SketchImport& st, const json& layers, const Uuid& parent,
                    const Matrix& transform, LayerIds* layer_ids) {
  if (!layers.is_array()) return;
  std::vector<Walk> stack{Walk{&layers, 0, parent, transform, {}}};
  run(st, stack, layer_ids);
}

void map_layer(SketchImport& st, const json& layer, const Uuid& parent, const Matrix& transform,
               LayerIds* layer_ids) {
  std::vector<Walk> stack;
  if (auto children = map_one(st, layer, parent, transform, layer_ids)) {
    stack.push_back(std::move(*children));
  }
  run(st, stack, layer_ids);
}

}  // namespace io::sketch
