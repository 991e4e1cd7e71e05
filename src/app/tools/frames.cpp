#include "app/tools/frames.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>

#include "app/session/session.hpp"
#include "commands/cmds/motion.hpp"
#include "commands/geometry.hpp"
#include "commands/registry.hpp"
#include "model/tx/apply.hpp"

namespace app::tools::frames {

using model::NodeKind;
using Tag = model::NodeKind::Tag;

namespace {

constexpr double kMaxCoord = 10'000'000.0;
constexpr double kMaxSize = 1'000'000.0;
constexpr double kMaxLength = 10'000'000.0;

// +0, -0 or a positive finite number not above the limit.
bool in_range(const Json& v) {
  if (!v.is_number()) return false;
  const double d = v.get<double>();
  return d == 0.0 || (d > 0.0 && d <= kMaxLength);
}

ToolError prefixed(std::string_view prefix, ToolError e) {
  e.message = std::string(prefix) + e.message;
  return e;
}

std::string_view kind_name(ObjectKind k) {
  switch (k) {
    case ObjectKind::Frame:
      return "Frame";
    case ObjectKind::Rect:
      return "Rectangle";
    case ObjectKind::Ellipse:
      return "Ellipse";
    case ObjectKind::Text:
      return "Text";
  }
  return "Frame";
}

std::string_view kind_word(ObjectKind k) {
  switch (k) {
    case ObjectKind::Frame:
      return "frame";
    case ObjectKind::Rect:
      return "rect";
    case ObjectKind::Ellipse:
      return "ellipse";
    case ObjectKind::Text:
      return "text";
  }
  return "frame";
}

Result<model::Sizing> read_sizing(const Json& v, std::string_view key, model::Sizing current) {
  if (v.is_null()) return current;
  if (v.is_string()) {
    if (const auto s = model::sizing_from_word(v.get<std::string>())) return *s;
  }
  return std::unexpected(
      bad_params(fmt::format("“layout.{}” must be one of: fixed, hug, fill.", key)));
}

}  // namespace

// ---------------------------------------------------------------- layout readers

LayoutSpec LayoutSpec::of(const model::Node& node) {
  return LayoutSpec{node.min_width, node.max_width, node.absolute, node.width_sizing,
                    node.height_sizing};
}

void LayoutSpec::apply_to(model::Node& node) const {
  node.min_width = min_width;
  node.max_width = max_width;
  node.absolute = absolute;
  node.width_sizing = width;
  node.height_sizing = height;
}

AutoLayoutSpec default_auto_layout() {
  AutoLayoutSpec a;
  a.gap = 10.0;
  a.counter_gap = 10.0;
  a.padding = {10.0, 10.0, 10.0, 10.0};
  return a;
}

Result<AutoLayoutSpec> read_auto_layout(const Json& value, AutoLayoutSpec a) {
  if (!value.is_object()) return std::unexpected(bad_params("“autoLayout” must be an object."));
  const Json* direction = value.contains("direction") ? &value["direction"]
                          : value.contains("flow")    ? &value["flow"]
                                                      : nullptr;
  if (direction) {
    const std::string word = direction->is_string() ? direction->get<std::string>() : "";
    if (word == "horizontal") {
      a.direction = model::LayoutDirection::Horizontal;
    } else if (word == "vertical") {
      a.direction = model::LayoutDirection::Vertical;
    } else {
      return std::unexpected(
          bad_params("“autoLayout.direction” must be one of: horizontal, vertical."));
    }
  }
  for (const auto& [key, field] :
       {std::pair<std::string_view, double*>{"gap", &a.gap},
        std::pair<std::string_view, double*>{"counterGap", &a.counter_gap}}) {
    const Json& v = member(value, key);
    if (v.is_null()) continue;
    if (!in_range(v)) {
      return std::unexpected(
          bad_params(fmt::format("“autoLayout.{}” must be a number from 0 to 10000000.", key)));
    }
    *field = v.get<double>();
  }
  for (const auto& [key, field] :
       {std::pair<std::string_view, bool*>{"spaceBetween", &a.space_between},
        std::pair<std::string_view, bool*>{"wrap", &a.wrap}}) {
    const Json& v = member(value, key);
    if (v.is_null()) continue;
    if (!v.is_boolean()) {
      return std::unexpected(
          bad_params(fmt::format("“autoLayout.{}” must be true or false.", key)));
    }
    *field = v.get<bool>();
  }
  if (value.contains("stackBelow")) {
    const Json& v = value["stackBelow"];
    if (v.is_null()) {
      a.stack_below.reset();
    } else if (in_range(v)) {
      const double d = v.get<double>();
      a.stack_below = d == 0.0 ? std::nullopt : std::optional<double>(d);
    } else {
      return std::unexpected(bad_params(
          "“autoLayout.stackBelow” must be a number from 0 to 10000000, or null to take it "
          "away."));
    }
  }
  static constexpr std::array<WordValue, 3> kAligns = {WordValue{"start", 0},
                                                       WordValue{"center", 1}, WordValue{"end", 2}};
  for (const auto& [key, field] :
       {std::pair<std::string_view, model::LayoutAlign*>{"primary", &a.primary},
        std::pair<std::string_view, model::LayoutAlign*>{"counter", &a.counter}}) {
    if (!value.contains(key)) continue;
    auto v = value_choice(value[std::string(key)], fmt::format("autoLayout.{}", key), kAligns);
    if (!v) return std::unexpected(v.error());
    *field = static_cast<model::LayoutAlign>(*v);
  }
  if (const Json& v = member(value, "padding"); !v.is_null()) {
    if (in_range(v)) {
      a.padding.fill(v.get<double>());
    } else if (v.is_array() && v.size() == 4 &&
               std::all_of(v.begin(), v.end(), [](const Json& e) { return in_range(e); })) {
      for (std::size_t i = 0; i < 4; ++i) a.padding[i] = v[i].get<double>();
    } else {
      return std::unexpected(bad_params(
          "“autoLayout.padding” must be a number, or [left, top, right, bottom], each from 0 to "
          "10000000."));
    }
  }
  return a;
}

Result<LayoutSpec> read_layout(const Json& value, LayoutSpec l) {
  if (!value.is_object()) return std::unexpected(bad_params("“layout” must be an object."));
  auto w = read_sizing(member(value, "width"), "width", l.width);
  if (!w) return std::unexpected(w.error());
  l.width = *w;
  auto h = read_sizing(member(value, "height"), "height", l.height);
  if (!h) return std::unexpected(h.error());
  l.height = *h;
  for (const auto& [key, field] :
       {std::pair<std::string_view, std::optional<double>*>{"minWidth", &l.min_width},
        std::pair<std::string_view, std::optional<double>*>{"maxWidth", &l.max_width}}) {
    if (!value.contains(key)) continue;
    const Json& v = value[std::string(key)];
    if (v.is_null()) {
      field->reset();
    } else if (in_range(v)) {
      const double d = v.get<double>();
      *field = d == 0.0 ? std::nullopt : std::optional<double>(d);
    } else {
      return std::unexpected(bad_params(fmt::format(
          "“layout.{}” must be a number from 0 to 10000000, or null to take it away.", key)));
    }
  }
  if (const Json& v = member(value, "absolute"); !v.is_null()) {
    if (!v.is_boolean())
      return std::unexpected(bad_params("“layout.absolute” must be true or false."));
    l.absolute = v.get<bool>();
  }
  return l;
}

Result<std::array<double, 4>> read_radius(const Json& value, std::string_view key) {
  if (in_range(value)) {
    const double r = value.get<double>();
    return std::array<double, 4>{r, r, r, r};
  }
  if (value.is_array() && value.size() == 4 &&
      std::all_of(value.begin(), value.end(), [](const Json& e) { return in_range(e); })) {
    return std::array<double, 4>{value[0].get<double>(), value[1].get<double>(),
                                 value[2].get<double>(), value[3].get<double>()};
  }
  return std::unexpected(bad_params(fmt::format(
      "“{}” must be a number, or four numbers (top left, top right, bottom right, bottom left), "
      "zero or more.",
      key)));
}

// ---------------------------------------------------------------- object descriptions

Result<TextSpec> read_text_spec(const Json& value) {
  if (!value.is_object()) {
    return std::unexpected(
        bad_params("“text” must be an object: {content, family?, style?, size?, align?}."));
  }
  TextSpec t;
  const Json& content = member(value, "content");
  if (!content.is_string()) return std::unexpected(bad_params("“text.content” is required."));
  t.content = content.get<std::string>();
  for (const auto& [key, field, what] :
       {std::tuple<std::string_view, std::optional<std::string>*, std::string_view>{
            "family", &t.family, "family"},
        std::tuple<std::string_view, std::optional<std::string>*, std::string_view>{
            "style", &t.style, "style"}}) {
    if (!value.contains(key)) continue;
    const Json& v = value[std::string(key)];
    if (!v.is_string() || is_blank(v.get_ref<const std::string&>())) {
      return std::unexpected(
          bad_params(fmt::format("“text.{}” must be a font {} name.", key, what)));
    }
    *field = v.get<std::string>();
  }
  if (value.contains("size")) {
    const Json& v = value["size"];
    if (!v.is_number() || !(v.get<double>() > 0.0 && v.get<double>() <= 100000.0)) {
      return std::unexpected(
          bad_params("“text.size” must be a number above zero, at most 100000."));
    }
    t.size = v.get<double>();
  }
  if (value.contains("align")) {
    const Json& v = value["align"];
    const std::string w = v.is_string() ? v.get<std::string>() : "";
    if (w == "left") {
      t.align = model::rich::TextAlign::Left;
    } else if (w == "center") {
      t.align = model::rich::TextAlign::Center;
    } else if (w == "right") {
      t.align = model::rich::TextAlign::Right;
    } else {
      return std::unexpected(bad_params("“text.align” must be one of: left, center, right."));
    }
  }
  return t;
}

Result<ObjectSpec> parse_object_spec(const model::Document& doc, const Json& params, int depth,
                                     std::size_t& counter, const std::string& prefix) {
  const auto refuse = [&](std::string text) { return std::unexpected(bad_params(prefix + text)); };
  const auto pass = [&](ToolError e) { return std::unexpected(prefixed(prefix, std::move(e))); };
  ObjectSpec spec;
  // 1. The kind.
  if (const Json& k = member(params, "kind"); !k.is_null()) {
    if (!k.is_string()) return std::unexpected(bad_params("“kind” must be a string."));
    const std::string& w = k.get_ref<const std::string&>();
    if (w == "frame") {
      spec.kind = ObjectKind::Frame;
    } else if (w == "rect") {
      spec.kind = ObjectKind::Rect;
    } else if (w == "ellipse") {
      spec.kind = ObjectKind::Ellipse;
    } else if (w == "text") {
      spec.kind = ObjectKind::Text;
    } else {
      return refuse(fmt::format("“kind” must be one of: frame, rect, ellipse, text (not {}).", w));
    }
  }
  const bool is_frame = spec.kind == ObjectKind::Frame;
  // 2. The call's count.
  if (++counter > kMaxObjects) {
    return std::unexpected(bad_params(fmt::format(
        "One call makes at most {} objects. Make the rest in a second call.", kMaxObjects)));
  }
  // 3 and 4. The rectangle.
  auto rect = optional_numbers(params, "rect", 4);
  if (!rect) return pass(rect.error());
  if (*rect) {
    const auto& r = **rect;
    for (double v : r) {
      if (std::fabs(v) > kMaxCoord) return refuse("“rect” must stay within ±10000000 points.");
    }
    const double x1 = r[0] + r[2], y1 = r[1] + r[3];
    const double w = x1 - r[0], h = y1 - r[1];
    if (std::max(w, h) > kMaxSize) return refuse("“rect” is at most 1000000 points wide or high.");
    if (!(w > 0.0) || !(h > 0.0)) return refuse("“rect” needs a width and a height above zero.");
    spec.rect = geom::Rect{r[0], r[1], x1, y1};
  } else if (depth == 0 && spec.kind != ObjectKind::Text) {
    return refuse("“rect” is required: [x, y, width, height] on the page.");
  }
  // 5. The position.
  auto at = optional_numbers(params, "at", 2);
  if (!at) return pass(at.error());
  if (*at) {
    for (double v : **at) {
      if (std::fabs(v) > kMaxCoord) return refuse("“at” must stay within ±10000000 points.");
    }
    spec.at = geom::Point{(**at)[0], (**at)[1]};
  }
  if (depth == 0 && spec.kind == ObjectKind::Text && !spec.rect && !spec.at) {
    return refuse("“rect” or “at” is required for a text: where it goes on the page.");
  }
  // 6. Fill.
  if (const Json& v = member(params, "fill"); !v.is_null()) {
    auto paint = style::read_paint(v, "fill");
    if (!paint) return pass(paint.error());
    spec.fill = std::move(*paint);
  }
  // 7. Stroke.
  if (const Json& v = member(params, "stroke"); !v.is_null()) {
    Result<style::StrokeChange> change = std::unexpected(bad_params(""));
    if (v.is_object()) {
      change = style::read_stroke_change(v);
    } else if (v.is_string()) {
      change = style::read_stroke_change(Json{{"color", v}});
    } else {
      return refuse("“stroke” must be a colour or an object {color, width, ...}.");
    }
    if (!change) return pass(change.error());
    spec.stroke = std::move(*change);
  }
  // 8. Corner radius.
  if (const Json& v = member(params, "radius"); !v.is_null()) {
    if (!is_frame && spec.kind != ObjectKind::Rect) {
      return refuse("“radius” is for a frame or a rectangle.");
    }
    auto radius = read_radius(v, "radius");
    if (!radius) return pass(radius.error());
    spec.radius = *radius;
  }
  // 9. Opacity.
  auto opacity = optional_number(params, "opacity");
  if (!opacity) return pass(opacity.error());
  if (*opacity) {
    if (!(**opacity >= 0.0 && **opacity <= 1.0)) return refuse("“opacity” must be 0 to 1.");
    spec.opacity = **opacity;
  }
  // 10 and 11. Auto layout and sizing.
  if (const Json& v = member(params, "autoLayout"); !v.is_null()) {
    if (!is_frame) return refuse("“autoLayout” is for a frame.");
    auto a = read_auto_layout(v, default_auto_layout());
    if (!a) return pass(a.error());
    spec.auto_layout = *a;
  }
  if (const Json& v = member(params, "layout"); !v.is_null()) {
    auto l = read_layout(v, LayoutSpec{});
    if (!l) return pass(l.error());
    spec.layout = *l;
  }
  // 12. Clipping.
  if (const Json& v = member(params, "clipsContent"); !v.is_null()) {
    if (!v.is_boolean()) return refuse("“clipsContent” must be true or false.");
    if (!is_frame) return refuse("“clipsContent” is for a frame.");
    spec.clips_content = v.get<bool>();
  }
  // 13. Text.
  const Json& text = member(params, "text");
  if (spec.kind == ObjectKind::Text) {
    if (text.is_null()) {
      return refuse("A text needs “text”: {content, family?, style?, size?, align?}.");
    }
    auto t = read_text_spec(text);
    if (!t) return pass(t.error());
    spec.text = std::move(*t);
  } else if (!text.is_null()) {
    return refuse("“text” is for kind “text”.");
  }
  // 14. Name.
  auto name = optional_str(params, "name");
  if (!name) return pass(name.error());
  spec.name = std::move(*name);
  // 15. Children.
  if (const Json& v = member(params, "children"); !v.is_null()) {
    if (!is_frame) return refuse("“children” is for a frame.");
    if (!v.is_array())
      return refuse("“children” must be an array of object ids and objects to make.");
    if (depth >= kMaxDepth) {
      return std::unexpected(bad_params(fmt::format("Children nest at most {} deep.", kMaxDepth)));
    }
    for (std::size_t i = 0; i < v.size(); ++i) {
      const Json& e = v[i];
      const std::string path = fmt::format("{}children[{}]", prefix, i);
      if (e.is_string()) {
        const std::string& id = e.get_ref<const std::string&>();
        const auto found = resolve_id(doc, id);
        if (!found) return std::unexpected(bad_params(path + ": " + no_object_text(id)));
        spec.children.push_back(ChildEntry{*found, nullptr});
      } else if (e.is_object()) {
        auto child = parse_object_spec(doc, e, depth + 1, counter, path + ": ");
        if (!child) return std::unexpected(child.error());
        spec.children.push_back(
            ChildEntry{std::nullopt, std::make_shared<const ObjectSpec>(std::move(*child))});
      } else {
        return std::unexpected(bad_params(path + " must be an object id, or an object to make."));
      }
    }
  }
  // 16. Cards in a wrapping row keep their width.
  if (spec.auto_layout && spec.auto_layout->wrap) {
    for (ChildEntry& c : spec.children) {
      if (!c.made) continue;
      const ObjectSpec& m = *c.made;
      if (m.rect && m.layout && m.layout->width == model::Sizing::Fill && !m.layout->min_width &&
          m.rect->width() > 0.0) {
        auto copy = std::make_shared<ObjectSpec>(m);
        copy->layout->min_width = m.rect->width();
        c.made = std::move(copy);
      }
    }
  }
  return spec;
}

// ---------------------------------------------------------------- emitting

geom::Affine parent_world_transform(const model::Document& doc, const model::Parent& parent) {
  const auto id = parent.node_id();
  if (!id) return geom::Affine::identity();
  const model::NodeEntry* e = doc.node(*id);
  if (!e) return geom::Affine::identity();
  return commands::parent_world_transform(doc, *id) * e->node->transform;
}

model::Node build_node(const EmitContext& ctx, const ObjectSpec& spec, geom::Point position) {
  const geom::Affine to_parent = style::affine_inverse(ctx.parent_to_page);
  const geom::Rect page_rect =
      spec.rect ? *spec.rect
                : geom::Rect{position.x, position.y, position.x + 100.0, position.y + 100.0};
  const geom::Rect local = to_parent.transform_rect(page_rect);
  model::Node node;
  switch (spec.kind) {
    case ObjectKind::Frame: {
      NodeKind::Frame frame;
      frame.rect = local;
      frame.layout = spec.auto_layout;
      frame.clips_content = spec.clips_content.value_or(true);
      if (spec.radius && std::any_of(spec.radius->begin(), spec.radius->end(),
                                     [](double r) { return r != 0.0; })) {
        model::RoundedCorners corners;
        corners.radii = *spec.radius;
        frame.corners = std::make_shared<const model::RoundedCorners>(corners);
      }
      node = model::Node::make("Frame", NodeKind(std::move(frame)));
      node.paints = std::make_shared<const std::vector<model::Paint>>(
          1, model::Paint::solid({1.0f, 1.0f, 1.0f, 1.0f}));
      break;
    }
    case ObjectKind::Rect: {
      NodeKind::Rect rect;
      rect.rect = local;
      if (spec.radius) rect.radii = *spec.radius;
      node = model::Node::make("Rectangle", NodeKind(rect));
      break;
    }
    case ObjectKind::Ellipse:
      node = model::Node::make("Ellipse", NodeKind(NodeKind::Ellipse{local}));
      break;
    case ObjectKind::Text: {
      const TextSpec& t = *spec.text;
      model::rich::TextRun run = model::rich::TextRun::make(t.content);
      if (t.family) run.family = model::SharedText(*t.family);
      if (t.style) run.style = model::SharedText(*t.style);
      if (t.size) run.size = *t.size;
      if (t.align) run.align = *t.align;
      if (spec.rect) {
        const bool hug = spec.layout && spec.layout->height == model::Sizing::Hug;
        run.area = model::rich::TextArea{spec.rect->width(), hug ? 0.0 : spec.rect->height()};
      }
      const geom::Point anchor = spec.rect ? spec.rect->origin() : position;
      node = model::Node::make("Text", NodeKind(NodeKind::Text{std::move(run)}));
      node.transform = geom::Affine::translate(to_parent.apply(anchor) - geom::Point{0.0, 0.0});
      node.paints = std::make_shared<const std::vector<model::Paint>>(
          1, model::Paint::solid({0.0f, 0.0f, 0.0f, 1.0f}));
      break;
    }
  }
  if (spec.name) node.name = model::SharedText(*spec.name);
  if (spec.fill) {
    node.paints = *spec.fill ? std::make_shared<const std::vector<model::Paint>>(1, **spec.fill)
                             : std::make_shared<const std::vector<model::Paint>>();
  }
  if (spec.stroke) {
    node.strokes = std::make_shared<const std::vector<model::paint::Stroke>>(
        style::apply_stroke_change(*spec.stroke, {}));
  }
  if (spec.opacity) node.opacity = *spec.opacity;
  if (spec.layout) spec.layout->apply_to(node);
  node.owner = ctx.owner;
  return node;
}

NodeId emit_object_tree(EmitContext& ctx, const ObjectSpec& spec, const model::Parent& parent,
                        std::size_t index, geom::Point position) {
  const geom::Point at = spec.at ? *spec.at : position;
  model::Node node = build_node(ctx, spec, at);
  const geom::Affine own = node.transform;
  model::Subtree made = model::Subtree::make(std::make_shared<const model::Node>(std::move(node)));
  const NodeId id = made.entries.front().id;
  ctx.tx.push(model::tx::TxOp::insert(parent, index, std::move(made.entries.front())));
  ctx.made.push_back(id);
  if (spec.kind == ObjectKind::Frame) ctx.frames.push_back(id);
  if (spec.children.empty()) return id;

  const geom::Affine saved = ctx.parent_to_page;
  const geom::Affine here = saved * own;
  const geom::Point child_position = spec.rect ? spec.rect->origin() : at;
  for (std::size_t i = 0; i < spec.children.size(); ++i) {
    const ChildEntry& child = spec.children[i];
    if (child.made) {
      ctx.parent_to_page = here;
      (void)emit_object_tree(ctx, *child.made, model::Parent::node(id), i, child_position);
      continue;
    }
    const NodeId moved = *child.existing;
    const model::NodeEntry* e = ctx.doc.node(moved);
    const geom::Affine old_parent = commands::parent_world_transform(ctx.doc, moved);
    if (!(old_parent == here) && std::fabs(here.determinant()) > 1e-12) {
      model::Node content = *e->node;
      content.transform = style::affine_inverse(here) * old_parent * content.transform;
      ctx.tx.push(
          model::tx::TxOp::SetNode{std::make_shared<const model::Node>(std::move(content)), moved});
    }
    ctx.tx.push(model::tx::TxOp::Move{model::Parent::node(id), moved, i});
    ctx.moved.push_back(moved);
  }
  ctx.parent_to_page = saved;
  return id;
}

std::optional<std::string> stack_below_note(const model::Document& doc, NodeId id) {
  const model::NodeEntry* e = doc.node(id);
  if (!e) return std::nullopt;
  const auto* frame = e->node->kind.get<NodeKind::Frame>();
  if (!frame || !frame->layout || !frame->layout->stack_below ||
      frame->layout->direction != model::LayoutDirection::Horizontal ||
      e->node->width_sizing != model::Sizing::Hug) {
    return std::nullopt;
  }
  return fmt::format(
      "stackBelow has no effect on {}: the frame hugs its width. Set layout.width to fill or "
      "fixed.",
      id_text(doc, id));
}

std::vector<std::pair<NodeId, double>> wrap_min_widths(const model::Document& doc, NodeId frame) {
  std::vector<std::pair<NodeId, double>> out;
  const model::NodeEntry* e = doc.node(frame);
  if (!e) return out;
  const auto* f = e->node->kind.get<NodeKind::Frame>();
  if (!f || !f->layout || f->layout->direction != model::LayoutDirection::Horizontal) return out;
  for (std::size_t i = 0; i < e->children.size(); ++i) {
    const model::NodeEntry* c = doc.node(e->children[i]);
    if (!c || c->node->absolute || c->node->min_width ||
        c->node->width_sizing != model::Sizing::Fill) {
      continue;
    }
    const double w = commands::node_bounds_in_parent(doc, c->id).width();
    if (w > 0.0 && std::isfinite(w)) out.emplace_back(c->id, w);
  }
  return out;
}

ToolResult create_object(session::Session& session, const EditOrigin& origin, const Json& params) {
  const model::Document doc = target_document(session, origin);
  std::size_t counter = 0;
  auto spec = parse_object_spec(doc, params, 0, counter, "");
  if (!spec) return std::unexpected(spec.error());

  // The parent.
  model::Parent parent;
  std::optional<NodeId> parent_node;
  model::PageId page;
  if (const Json& p = member(params, "parent"); !p.is_null()) {
    if (!p.is_string()) return std::unexpected(bad_params("“parent” must be a string."));
    const std::string& text = p.get_ref<const std::string&>();
    const auto id = resolve_id(doc, text);
    if (!id) return std::unexpected(bad_params(no_object_text(text)));
    const Tag tag = doc.node(*id)->node->kind.tag();
    if (tag != Tag::Frame && tag != Tag::Group) {
      return std::unexpected(
          bad_params("“parent” must be a frame or a group: only those hold objects."));
    }
    if (locked_or_inside_locked(doc, *id)) {
      return std::unexpected(
          bad_params("That parent is locked. The user can unlock it in the Layers panel."));
    }
    const auto on = doc.page_of(*id);
    if (!on) return std::unexpected(bad_params("That parent is not on a page."));
    parent = model::Parent::node(*id);
    parent_node = *id;
    page = *on;
  } else {
    std::optional<std::string> page_text;
    if (const Json& pv = member(params, "page"); pv.is_number_integer()) {
      page_text = pv.dump();
    } else {
      auto text = optional_str(params, "page");
      if (!text) return std::unexpected(text.error());
      page_text = std::move(*text);
    }
    auto resolved = resolve_page(
        doc, session, page_text ? std::optional<std::string_view>(*page_text) : std::nullopt);
    if (!resolved) return std::unexpected(resolved.error());
    page = *resolved;
    parent = page_frame(doc, page);
    parent_node = parent.node_id();
  }

  // The objects to move in, in reading order (iteratively: the tree is at
  // most kMaxDepth deep, but nothing here needs the call stack).
  std::vector<NodeId> existing;
  {
    std::unordered_set<NodeId> seen;
    std::vector<std::pair<const ObjectSpec*, std::size_t>> walk{{&*spec, 0}};
    while (!walk.empty()) {
      auto& [s, i] = walk.back();
      if (i == s->children.size()) {
        walk.pop_back();
        continue;
      }
      const ChildEntry& c = s->children[i++];
      if (c.made) {
        walk.emplace_back(c.made.get(), 0);
        continue;
      }
      if (!seen.insert(*c.existing).second) {
        return std::unexpected(bad_params(
            fmt::format("{} is listed twice in “children”.", id_text(doc, *c.existing))));
      }
      existing.push_back(*c.existing);
    }
  }
  for (NodeId id : existing) {
    const std::string text = id_text(doc, id);
    if (doc.node(id)->node->is_layer()) {
      return std::unexpected(bad_params(fmt::format(
          "{} is a layer. Layers can't go into a frame; move the objects in them.", text)));
    }
    if (doc.page_of(id) != std::optional(page)) {
      return std::unexpected(
          bad_params(fmt::format("{} is on another page than the new object.", text)));
    }
    if (parent_node && doc.is_ancestor_or_self(id, *parent_node)) {
      return std::unexpected(
          bad_params(fmt::format("{} holds the parent, so it can't go into it.", text)));
    }
  }
  for (NodeId id : existing) {
    if (locked_or_inside_locked(doc, id)) {
      return std::unexpected(bad_params(fmt::format(
          "{} is locked. The user can unlock it in the Layers panel.", id_text(doc, id))));
    }
  }
  if (auto open = check_unlocked(session, origin); !open) return std::unexpected(open.error());
  const geom::Affine parent_to_page = parent_world_transform(doc, parent);
  if (std::fabs(parent_to_page.determinant()) < 1e-12) {
    return std::unexpected(
        bad_params("That parent is scaled to nothing, so it can't hold objects."));
  }
  const model::ChildList* siblings = doc.children(parent);
  const std::size_t index = siblings ? siblings->size() : 0;

  model::tx::Tx tx = make_history_entry(origin, fmt::format("Create {}", kind_name(spec->kind)));
  EmitContext ctx{doc, tx, origin.owner, {}, {}, {}, parent_to_page};
  const geom::Point start = spec->rect ? spec->rect->origin() : geom::Point{0.0, 0.0};
  const NodeId root = emit_object_tree(ctx, *spec, parent, index, start);
  std::vector<NodeId> made = std::move(ctx.made);
  std::vector<NodeId> moved = std::move(ctx.moved);
  std::vector<NodeId> frames = std::move(ctx.frames);
  if (auto done =
          commit(session, origin, std::move(tx), "agent.create_object", std::vector<NodeId>{root});
      !done) {
    return std::unexpected(done.error());
  }

  const model::Document& after = target_document(session, origin);
  Json answer{{"id", id_text(after, root)},
              {"kind", kind_word(spec->kind)},
              {"bounds", bounds_json(after, {root})},
              {"created", id_texts(after, made)}};
  if (!moved.empty()) answer["moved"] = id_texts(after, moved);
  Json notes = Json::array();
  for (NodeId f : frames) {
    if (auto note = stack_below_note(after, f)) notes.push_back(std::move(*note));
  }
  if (!notes.empty()) answer["notes"] = std::move(notes);
  return answer;
}

// ---------------------------------------------------------------- frame commands

Result<Framing> framing_targets(const session::Session& session, const EditOrigin& origin,
                                const Json& params) {
  Framing f{target_document(session, origin), {}};
  auto targets = target_ids(f.doc, session, params, false);
  if (!targets) return std::unexpected(targets.error());
  for (NodeId id : *targets) {
    const std::string text = id_text(f.doc, id);
    if (f.doc.page_of(id) != std::optional(session.current_page())) {
      return std::unexpected(bad_params(fmt::format(
          "{} is on another page. Call page with action “show” for its page first.", text)));
    }
    if (f.doc.node(id)->node->is_layer()) {
      return std::unexpected(
          bad_params(fmt::format("{} is a layer. Frame the objects in it, not the layer.", text)));
    }
  }
  auto unlocked = unlocked_ids(f.doc, outermost(f.doc, *targets));
  if (!unlocked) return std::unexpected(unlocked.error());
  f.targets = std::move(*unlocked);
  return f;
}

std::expected<CommandOps, std::string> run_command_on(const session::Session& session,
                                                      std::string_view id, const EditOrigin& origin,
                                                      const model::Document& doc,
                                                      const std::vector<NodeId>& targets) {
  const commands::Command* command = session.command_table().find(id);
  if (!command) return std::unexpected(fmt::format("No command {}", id));
  if (command->handler == nullptr) {
    return std::unexpected(fmt::format("{} is not built yet", command->label));
  }
  commands::CommandEnv env = session.command_env();
  env.owner = origin.owner;
  env.selection = targets;
  const commands::CommandContext ctx(std::move(env), doc);
  if (!commands::needs_met(ctx, command->needs)) {
    return std::unexpected(fmt::format("{} needs a selection", command->label));
  }
  commands::HandlerResult result = commands::run_handler(*command, ctx, {});
  if (!result) return std::unexpected(commands::message(result.error()));
  auto* edit = std::get_if<commands::CommandOutcome::Edit>(&result->outcome);
  if (!edit) return std::unexpected(fmt::format("{} is not an edit", command->label));
  if (!id.starts_with("motion.")) {
    edit->tx = commands::cmds::motion::key_edit_in_motion(ctx, std::move(edit->tx));
  }
  return CommandOps{std::move(edit->tx), std::move(edit->selection)};
}

ToolResult frame_selection(session::Session& session, const EditOrigin& origin,
                           const Json& params) {
  if (auto open = check_unlocked(session, origin); !open) return std::unexpected(open.error());
  auto framing = framing_targets(session, origin, params);
  if (!framing) return std::unexpected(framing.error());
  const std::vector<NodeId> targets = std::move(framing->targets);
  auto done = session.run_command_with("object.frame_selection", origin.owner_name(), targets, {});
  if (!done) return std::unexpected(edit_error(session, origin, done.error()));
  const model::Document& after = target_document(session, origin);
  const model::NodeEntry* first = after.node(targets.front());
  const auto frame = first ? first->parent.node_id() : std::nullopt;
  if (!frame) return std::unexpected(edit_error(session, origin, "Nothing was framed."));
  return Json{{"id", id_text(after, *frame)},
              {"bounds", rect_json(commands::node_world_bounds(after, *frame))},
              {"children", id_texts(after, targets)}};
}

ToolResult add_auto_layout(session::Session& session, const EditOrigin& origin,
                           const Json& params) {
  if (auto open = check_unlocked(session, origin); !open) return std::unexpected(open.error());
  const Json& auto_value = member(params, "autoLayout");
  if (!auto_value.is_null()) {
    if (auto a = read_auto_layout(auto_value, default_auto_layout()); !a) {
      return std::unexpected(a.error());
    }
  }
  const Json& layout_value = member(params, "layout");
  bool gives_width = false;
  if (!layout_value.is_null()) {
    if (auto l = read_layout(layout_value, LayoutSpec{}); !l) return std::unexpected(l.error());
    gives_width = !member(layout_value, "width").is_null();
  }
  auto framing = framing_targets(session, origin, params);
  if (!framing) return std::unexpected(framing.error());
  const model::Document& doc = framing->doc;
  std::vector<std::optional<NodeId>> parents_before;
  for (NodeId id : framing->targets) parents_before.push_back(doc.node(id)->parent.node_id());

  auto ops = run_command_on(session, "object.add_auto_layout", origin, doc, framing->targets);
  if (!ops) return std::unexpected(edit_error(session, origin, ops.error()));
  if (ops->tx.ops.empty()) {
    return std::unexpected(edit_error(session, origin, "No frame got auto layout."));
  }
  auto applied = model::tx::apply(doc, ops->tx);
  if (!applied) {
    return std::unexpected(edit_error(session, origin, model::message(applied.error())));
  }
  const model::Document& now = applied->document;

  std::vector<NodeId> frames;
  std::unordered_set<NodeId> seen;
  for (std::size_t i = 0; i < framing->targets.size(); ++i) {
    const NodeId id = framing->targets[i];
    const model::NodeEntry* e = now.node(id);
    if (!e) continue;
    NodeId holder = id;
    const auto parent_now = e->parent.node_id();
    if (parent_now && parent_now != parents_before[i]) holder = *parent_now;
    const model::NodeEntry* h = now.node(holder);
    const auto* frame = h ? h->node->kind.get<NodeKind::Frame>() : nullptr;
    if (frame && frame->layout && seen.insert(holder).second) frames.push_back(holder);
  }
  if (frames.empty()) {
    return std::unexpected(edit_error(session, origin, "No frame got auto layout."));
  }

  if (!auto_value.is_null() || !layout_value.is_null()) {
    const bool turns_wrap =
        member(auto_value, "wrap").is_boolean() && member(auto_value, "wrap").get<bool>();
    NodeEdits edits;
    for (NodeId f : frames) {
      const model::NodeEntry* e = now.node(f);
      const auto* before = e->node->kind.get<NodeKind::Frame>();
      const bool wrapped_before = before->layout && before->layout->wrap;
      model::Node* node = edits.node_mut(now, f);
      auto* frame = node->kind.get_mut<NodeKind::Frame>();
      if (!auto_value.is_null()) {
        auto a = read_auto_layout(auto_value, *frame->layout);
        if (!a) return std::unexpected(a.error());
        frame->layout = *a;
      }
      if (!layout_value.is_null()) {
        auto l = read_layout(layout_value, LayoutSpec::of(*node));
        if (!l) return std::unexpected(l.error());
        l->apply_to(*node);
      }
      if (frame->layout->stack_below && node->width_sizing == model::Sizing::Hug && !gives_width) {
        const model::NodeEntry* p = e->parent.node_id() ? now.node(*e->parent.node_id()) : nullptr;
        const auto* pf = p ? p->node->kind.get<NodeKind::Frame>() : nullptr;
        node->width_sizing = pf && pf->layout ? model::Sizing::Fill : model::Sizing::Fixed;
      }
      if (turns_wrap && !wrapped_before) {
        for (const auto& [child, width] : wrap_min_widths(now, f)) {
          if (model::Node* c = edits.node_mut(now, child)) c->min_width = width;
        }
      }
    }
    std::move(edits).into_tx(ops->tx);
  }
  ops->tx.owner = origin.owner;
  if (auto done = commit(session, origin, std::move(ops->tx), "object.add_auto_layout",
                         std::move(ops->selection));
      !done) {
    return std::unexpected(done.error());
  }
  const model::Document& after = target_document(session, origin);
  Json answer{{"frames", id_texts(after, frames)}, {"bounds", bounds_json(after, frames)}};
  Json notes = Json::array();
  for (NodeId f : frames) {
    if (auto note = stack_below_note(after, f)) notes.push_back(std::move(*note));
  }
  if (!notes.empty()) answer["notes"] = std::move(notes);
  return answer;
}

}  // namespace app::tools::frames
