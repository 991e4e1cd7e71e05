#include "app/mqli_map/load_node.hpp"

#include <nlohmann/json.hpp>
#include <utility>

#include "io/import/doc.hpp"
#include "model/motion/track.hpp"

namespace app::mqli_map::load {

using namespace io::mqli;
namespace mk = model;

namespace {

constexpr MqliColor kDefaultLayerColour{79, 128, 255, 255};

geom::Affine affine(const Matrix& m) {
  return {m.a, m.b, m.c, m.d, m.e, m.f};
}

template <class E, class F>
E same_numbering(F v) {
  return static_cast<E>(static_cast<std::uint8_t>(v));
}

std::string uuid_text(const Uuid& id) {
  std::string out;
  io::fmt_uuid(id, out);
  return out;
}

// Is `ancestor` above `id` when following parent UUIDs through the file?
bool is_above(const LoadContext& c, const Uuid& ancestor, const Uuid& id) {
  const auto& objects = c.file.objects;
  const auto& positions = c.positions();
  auto at = positions.find(id);
  for (std::size_t steps = 0; steps < objects.size() && at != positions.end(); ++steps) {
    const auto& parent = objects[at->second].parent;
    if (!parent) return false;
    if (*parent == ancestor) return true;
    at = positions.find(*parent);
  }
  return false;
}

// The master's node id when the instance record names a usable master.
std::optional<mk::NodeId> usable_master(const LoadContext& c, const MqliObject& o) {
  if (!o.instance || o.instance->master.is_nil()) return std::nullopt;
  const Uuid& master = o.instance->master;
  const auto& positions = c.positions();
  const auto at = positions.find(master);
  if (at == positions.end() || !c.file.objects[at->second].component) return std::nullopt;
  if (master == o.id || is_above(c, o.id, master) || is_above(c, master, o.id)) return std::nullopt;
  return c.ids[at->second];
}

mk::PaintOverride override_paint(const std::optional<MqliPaint>& paint,
                                 const convert::TokenIndex& tokens) {
  mk::PaintOverride out;
  if (!paint) return out;
  auto converted = convert::paint_to_model(*paint, tokens);
  if (!converted) {
    out.kind = mk::PaintOverride::Kind::Cleared;
    return out;
  }
  out.kind = mk::PaintOverride::Kind::Set;
  out.paint = std::move(*converted);
  return out;
}

mk::NodeKind::Instance instance_payload(LoadContext& c, const MqliObject& o, mk::NodeId master) {
  const MqliInstance& record = *o.instance;
  mk::OverrideMap overrides;
  // Only overrides need the paths.
  auto found = c.masters.end();
  if (!record.overrides.empty()) found = c.masters.find(record.master);
  if (!record.overrides.empty() && found == c.masters.end()) {
    std::unordered_map<std::string, std::string> table;
    for (auto& [key, id] : c.master_paths ? c.master_paths->paths(record.master)
                                          : io::import::master_descendants(c.file, record.master))
      table.emplace(std::move(key), uuid_text(id));
    found = c.masters.emplace(record.master, std::move(table)).first;
  }
  for (const auto& [key, value] : record.overrides) {
    const auto path = found->second.find(key);
    mk::Override ov;
    ov.fill = override_paint(value.fill, c.tokens);
    ov.stroke = override_paint(value.stroke, c.tokens);
    if (value.text) ov.text = mk::SharedText(*value.text);
    ov.visible = value.visible;
    ov.attrs = convert::extras_to_attrs(value.extras);
    overrides.insert_or_assign(mk::SharedText(path == found->second.end() ? key : path->second),
                               std::move(ov));
  }
  mk::NodeKind::Instance out;
  out.master = master;
  out.placement = affine(record.placement);
  out.overrides = std::make_shared<const mk::OverrideMap>(std::move(overrides));
  out.attrs = convert::extras_to_attrs(record.extras);
  return out;
}

// The extras of a path kept when they hold something, or when the path's
// contours do not come back as they were from its elements.
std::shared_ptr<const mk::PathAttrs> path_attrs(const MqliPath& path,
                                                const geom::BezPath& elements) {
  if (path.contours.empty()) return nullptr;
  bool needed = !path.extras.empty();
  for (const MqliContour& c : path.contours) {
    if (!c.extras.empty()) needed = true;
    for (const MqliPathNode& n : c.nodes)
      if (!n.extras.empty()) needed = true;
  }
  if (!needed) {
    const auto back = convert::path_to_contours(elements);
    needed = !(back.size() == path.contours.size() && util::contours_equal(back, path.contours));
  }
  if (!needed) return nullptr;
  mk::PathAttrs out;
  out.attrs = convert::extras_to_attrs(path.extras);
  for (const MqliContour& c : path.contours) {
    mk::PathAttrs::Subpath s;
    s.attrs = convert::extras_to_attrs(c.extras);
    for (const MqliPathNode& n : c.nodes)
      s.anchors.push_back({convert::extras_to_attrs(n.extras), n.smooth ? 1u : 0u});
    out.subpaths.push_back(std::move(s));
  }
  return std::make_shared<const mk::PathAttrs>(std::move(out));
}

mk::NodeKind frame_payload(const MqliObject& o) {
  mk::NodeKind::Frame frame;
  if (o.shape) {
    const MqliRectShape& s = *o.shape;
    frame.rect = geom::Rect{s.x, s.y, s.x + s.width, s.y + s.height};
    const Matrix& m = s.placement;
    if (m.b == 0 && m.c == 0 && m.a != 0 && m.d != 0 && !m.is_identity())
      frame.rect = affine(m).transform_rect(frame.rect);
    mk::RoundedCorners corners;
    corners.radii = s.radii;
    corners.transform = affine(m);
    for (std::size_t i = 0; i < 4; ++i) corners.flags[i] = static_cast<std::uint8_t>(s.corners[i]);
    if (!mk::RoundedCorners::is_plain(corners))
      frame.corners = std::make_shared<const mk::RoundedCorners>(corners);
  }
  if (o.auto_layout) {
    const MqliAutoLayout& a = *o.auto_layout;
    mk::AutoLayout l;
    l.direction = same_numbering<mk::LayoutDirection>(a.direction);
    l.gap = a.gap;
    l.space_between = a.space_between;
    l.padding = a.padding;
    l.primary = same_numbering<mk::LayoutAlign>(a.primary);
    l.counter = same_numbering<mk::LayoutAlign>(a.counter);
    l.counter_gap = a.counter_gap;
    l.wrap = a.wrap;
    l.stack_below = a.stack_below;
    frame.layout = l;
  }
  frame.clips_content = o.clips_content;
  return frame;
}

mk::NodeKind image_payload(LoadContext& c, const MqliObject& o) {
  const std::string_view text = o.image ? std::string_view(*o.image) : std::string_view();
  auto asset = mk::ImageAsset::make("image/png", util::decode_base64(text));
  mk::NodeKind::Image image;
  image.image = asset.key();
  if (const auto size = util::png_size_from_base64(text))
    image.image_size = {static_cast<double>(size->width), static_cast<double>(size->height)};
  const std::string key = asset.key().str();
  if (!c.images.contains(key))
    c.images.emplace(key, std::make_shared<const mk::ImageAsset>(std::move(asset)));
  return image;
}

}  // namespace

LoadContext::LoadContext(const MqliDocument& f, const convert::TokenIndex& t,
                         const convert::StyleIndex& s,
                         const std::vector<mk::NodeId>& i)
    : file(f), tokens(t), styles(s), ids(i) {
  export_assets.insert(f.export_assets.begin(), f.export_assets.end());
}

const std::unordered_map<Uuid, std::size_t, UuidHash>& LoadContext::positions() const {
  if (!positions_) {
    auto& made = positions_.emplace();
    made.reserve(file.objects.size());
    for (std::size_t k = 0; k < file.objects.size(); ++k) made[file.objects[k].id] = k;
  }
  return *positions_;
}

std::expected<mk::Node, mk::ContentError> node_from_object(const MqliObject& o, LoadContext& c) {
  mk::Node node;
  mk::AttrMap attrs = convert::extras_to_attrs(o.extras);
  bool paints = false;

  switch (o.kind) {
    case MqliObjectKind::Layer:
    case MqliObjectKind::Group: {
      const bool paint_layer = o.kind == MqliObjectKind::Group && o.extras.contains("paintLayer");
      if (paint_layer) {
        node.kind =
            mk::NodeKind::PaintLayer{o.opacity, same_numbering<mk::BlendMode::Value>(o.blend_mode)};
        (void)mk::AttrMap::remove(attrs, "paintLayer");
        break;
      }
      if (o.kind == MqliObjectKind::Group) {
        if (const auto master = usable_master(c, o)) {
          node.kind = instance_payload(c, o, *master);
          break;
        }
      }
      mk::NodeKind::Group group;
      group.clip = o.clip;
      if (o.mask) group.mask = mk::Mask{o.mask->clip, o.mask->inverted};
      node.kind = group;
      if (o.kind == MqliObjectKind::Layer)
        node.layer_color = convert::colour_to_model(o.layer_color.value_or(kDefaultLayerColour));
      break;
    }
    case MqliObjectKind::Path: {
      paints = true;
      if (const auto it = o.extras.find("brushStroke"); it != o.extras.end()) {
        if (auto brush = mk::BrushStroke::from_json(it->second)) {
          mk::NodeKind::BrushStroke b;
          b.stroke = std::make_shared<const mk::BrushStroke>(std::move(*brush));
          node.kind = std::move(b);
          (void)mk::AttrMap::remove(attrs, "brushStroke");
          break;
        }
      }
      if (o.shape) {
        const MqliRectShape& s = *o.shape;
        mk::NodeKind::Rect rect;
        rect.rect = geom::Rect{s.x, s.y, s.x + s.width, s.y + s.height};
        rect.radii = s.radii;
        for (std::size_t i = 0; i < 4; ++i)
          rect.corner_styles[i] = static_cast<std::uint8_t>(s.corners[i]);
        node.kind = rect;
        node.transform = affine(s.placement);
        break;
      }
      mk::NodeKind::Path path;
      geom::BezPath elements = convert::contours_to_path(o.path.contours);
      node.path_attrs = path_attrs(o.path, elements);
      path.elements = std::make_shared<const geom::BezPath>(std::move(elements));
      path.fill_rule = o.path.even_odd ? geom::FillRule::EvenOdd : geom::FillRule::NonZero;
      node.kind = std::move(path);
      break;
    }
    case MqliObjectKind::Text: {
      paints = true;
      mk::NodeKind::Text text{convert::text_to_model(o.text, c.styles)};
      node.kind = std::move(text);
      node.transform = affine(o.transform);
      const auto& ref = o.text->paragraph.paragraphStyle ? o.text->paragraph.paragraphStyle
                                                        : o.text->character.characterStyle;
      if (ref) {
        if (const auto it = c.styles.find(*ref); it != c.styles.end())
          node.text_style = mk::TextStyleId{it->second};
      }
      break;
    }
    case MqliObjectKind::Image:
      node.kind = image_payload(c, o);
      node.transform = affine(o.transform);
      break;
    case MqliObjectKind::Frame:
      paints = true;
      node.kind = frame_payload(o);
      if (o.browser_view) {
        const MqliBrowserView& v = *o.browser_view;
        mk::BrowserView view;
        view.url = mk::SharedText(v.url);
        if (v.picture) view.picture = mk::SharedText(*v.picture);
        view.scroll = {v.scroll.x, v.scroll.y};
        view.on = v.on;
        view.attrs = convert::extras_to_attrs(v.extras);
        view.state = convert::extras_to_attrs(v.picture_extras);
        node.browser_view = std::make_shared<const mk::BrowserView>(std::move(view));
      }
      break;
  }

  if (paints) {
    std::vector<mk::Paint> fills;
    if (auto p = convert::paint_to_model(o.fill, c.tokens)) fills.push_back(std::move(*p));
    for (const MqliPaint& more : o.more_fills)
      if (auto p = convert::paint_to_model(more, c.tokens)) fills.push_back(std::move(*p));
    if (!fills.empty())
      node.paints = std::make_shared<const std::vector<mk::Paint>>(std::move(fills));
    const bool default_stroke = !o.stroke.is_set() && o.more_strokes.empty();
    if (default_stroke && c.default_strokes) {
      node.strokes = c.default_strokes;
    } else {
      std::vector<mk::Stroke> strokes;
      if (auto s = convert::stroke_to_model(o.stroke, c.tokens)) strokes.push_back(std::move(*s));
      for (const MqliStroke& more : o.more_strokes)
        if (auto s = convert::stroke_to_model(more, c.tokens)) strokes.push_back(std::move(*s));
      if (!strokes.empty())
        node.strokes = std::make_shared<const std::vector<mk::Stroke>>(std::move(strokes));
      if (default_stroke) c.default_strokes = node.strokes;
    }
  }

  if (node.kind.tag() != mk::NodeKind::Tag::PaintLayer) {
    node.opacity = o.opacity;
    node.blend_mode = same_numbering<mk::BlendMode::Value>(o.blend_mode);
  }

  if (!o.tokens.empty()) {
    mk::TokenMap bound;
    for (const auto& [property, text] : o.tokens) {
      if (text.empty()) continue;
      const auto it = c.tokens.find(text);
      if (it != c.tokens.end()) bound.emplace(mk::SharedText(property), it->second);
    }
    if (!bound.empty()) node.tokens = std::make_shared<const mk::TokenMap>(std::move(bound));
  }

  if (const auto it = o.extras.find("owner"); it != o.extras.end() && it->second.is_string() &&
                                              !it->second.get_ref<const std::string&>().empty())
    node.owner = mk::SharedText(it->second.get_ref<const std::string&>());
  if (const auto it = o.extras.find("motion"); it != o.extras.end()) {
    if (auto motion = mk::motion::Motion::from_json(it->second)) {
      node.motion = std::make_shared<const mk::motion::Motion>(std::move(*motion));
      (void)mk::AttrMap::remove(attrs, "motion");
    }
  }
  node.attrs = std::move(attrs);

  if (c.last_name.view() != o.name) c.last_name = mk::SharedText(o.name);
  node.name = c.last_name;
  node.visible = o.visible;
  node.locked = o.locked;
  node.expanded = o.expanded;
  node.text_wrap = o.text_wrap;
  if (!o.lifted_from->empty()) node.lifted_from = mk::SharedText(*o.lifted_from);
  node.width_sizing = same_numbering<mk::Sizing>(o.layout->width);
  node.height_sizing = same_numbering<mk::Sizing>(o.layout->height);
  node.h_constraint = same_numbering<mk::Constraint>(o.layout->constraint_h);
  node.v_constraint = same_numbering<mk::Constraint>(o.layout->constraint_v);
  node.min_width = o.layout->min_width;
  node.max_width = o.layout->max_width;
  node.absolute = o.layout->absolute;
  node.fixed = o.layout->preview;
  node.layout_attrs = convert::extras_to_attrs(o.layout->extras);

  if (o.component) {
    const MqliComponent& r = *o.component;
    mk::ComponentPart part;
    part.name = node.name;
    if (!r.set.empty()) part.variant_set = mk::SharedText(r.set);
    std::map<mk::SharedText, mk::SharedText> variant;
    for (const auto& [k, v] : r.variant) variant.emplace(mk::SharedText(k), mk::SharedText(v));
    part.variant_props =
        std::make_shared<const std::map<mk::SharedText, mk::SharedText>>(std::move(variant));
    part.placement = affine(r.placement);
    part.attrs = convert::extras_to_attrs(r.extras);
    node.component = std::make_shared<const mk::ComponentPart>(std::move(part));
  }
  node.exported = o.exported;
  node.export_asset = c.export_assets.contains(o.id);
  return mk::Node::checked(std::move(node));
}

}  // namespace app::mqli_map::load
