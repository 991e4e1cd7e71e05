#include "model/node.hpp"

#include <array>
#include <cmath>
#include <string>

#include "base/utf8.hpp"
#include "model/brush.hpp"
#include "model/motion/track.hpp"

namespace model {

namespace {

constexpr std::array<std::string_view, NodeKind::kTagCount> kKindWords{
    "group", "path",  "rect",     "ellipse",    "text",
    "image", "frame", "instance", "paintLayer", "stroke"};
constexpr std::array<std::string_view, 3> kSizingWords{"fixed", "hug", "fill"};
constexpr std::array<std::string_view, 5> kConstraintWords{"start", "end", "both", "center",
                                                           "scale"};

// Identity first, then content.
template <class T>
bool shared_equal(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return *a == *b;
}

// Parts holding numbers compare by content even when shared, so that a NaN
// never equals itself.
template <class T>
bool content_equal(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b) {
  if (!a || !b) return a == b;
  return *a == *b;
}

// Content only: a list holding a NaN never equals, not even itself.
template <class T>
bool list_equal(const std::shared_ptr<const std::vector<T>>& a,
                const std::shared_ptr<const std::vector<T>>& b) {
  const std::size_t na = a ? a->size() : 0;
  const std::size_t nb = b ? b->size() : 0;
  if (na != nb) return false;
  return na == 0 || *a == *b;
}

std::unexpected<ContentError> fail(ContentErrorKind kind, std::string field) {
  return std::unexpected(ContentError{kind, std::move(field), 0});
}

std::unexpected<ContentError> prefixed(ContentError e, std::string_view prefix) {
  e.field = std::string(prefix) + e.field;
  return std::unexpected(std::move(e));
}

bool finite_rect(const geom::Rect& r) {
  return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

template <std::size_t N>
bool all_finite(const std::array<double, N>& v) {
  for (double x : v) {
    if (!std::isfinite(x)) return false;
  }
  return true;
}

bool finite_rgba(const paint::Rgba& c) {
  return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a);
}

template <class E, std::size_t N>
std::optional<E> from_words(const std::array<std::string_view, N>& words, std::string_view word) {
  for (std::size_t i = 0; i < N; ++i) {
    if (words[i] == word) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace

std::string_view stored_word(Sizing v) {
  return kSizingWords[static_cast<std::size_t>(v)];
}
std::string_view stored_word(Constraint v) {
  return kConstraintWords[static_cast<std::size_t>(v)];
}
std::optional<Sizing> sizing_from_word(std::string_view word) {
  return from_words<Sizing>(kSizingWords, word);
}
std::optional<Constraint> constraint_from_word(std::string_view word) {
  return from_words<Constraint>(kConstraintWords, word);
}

bool RoundedCorners::is_plain(const RoundedCorners& corners) {
  for (double r : corners.radii) {
    if (r != 0.0) return false;
  }
  for (std::uint8_t f : corners.flags) {
    if (f != 0) return false;
  }
  return corners.transform == geom::Affine::identity();
}

bool operator==(const ComponentPart& a, const ComponentPart& b) {
  return a.name == b.name && shared_equal(a.variant_props, b.variant_props) && a.attrs == b.attrs &&
         a.variant_set == b.variant_set && a.placement == b.placement;
}

bool operator==(const PaintOverride& a, const PaintOverride& b) {
  if (a.kind != b.kind) return false;
  return a.kind != PaintOverride::Kind::Set || a.paint == b.paint;
}

bool Override::is_empty() const {
  return fill.kind == PaintOverride::Kind::Unset && stroke.kind == PaintOverride::Kind::Unset &&
         !text && !visible;
}

// --- NodeKind ---------------------------------------------------------------

geom::path::FilledPath NodeKind::Path::filled() const {
  return geom::path::FilledPath{elements ? *elements : geom::BezPath{}, fill_rule};
}

NodeKind::Path NodeKind::Path::from_filled(geom::path::FilledPath path) {
  return Path{std::make_shared<const geom::BezPath>(std::move(path.elements)), path.fill_rule};
}

bool operator==(const NodeKind::Path& a, const NodeKind::Path& b) {
  return a.fill_rule == b.fill_rule && list_equal(a.elements, b.elements);
}

bool operator==(const NodeKind::Frame& a, const NodeKind::Frame& b) {
  return a.clips_content == b.clips_content && a.rect == b.rect && a.layout == b.layout &&
         content_equal(a.corners, b.corners);
}

bool operator==(const NodeKind::Instance& a, const NodeKind::Instance& b) {
  return a.master == b.master && a.placement == b.placement && a.words == b.words &&
         shared_equal(a.overrides, b.overrides) && a.attrs == b.attrs;
}

bool operator==(const NodeKind::BrushStroke& a, const NodeKind::BrushStroke& b) {
  if (a.stroke == b.stroke) return true;
  if (!a.stroke || !b.stroke) return false;
  return *a.stroke == *b.stroke;
}

NodeKind::NodeKind() : payload_(Group{}) {}

NodeKind NodeKind::path(geom::BezPath elements) {
  return Path{std::make_shared<const geom::BezPath>(std::move(elements)), geom::FillRule::NonZero};
}

NodeKind NodeKind::make(Tag tag) {
  switch (tag) {
    case Tag::Group:
      return Group{};
    case Tag::Path:
      return Path{};
    case Tag::Rect:
      return Rect{};
    case Tag::Ellipse:
      return Ellipse{};
    case Tag::Text:
      return Text{rich::TextRun::make("")};
    case Tag::Image:
      return Image{};
    case Tag::Frame:
      return Frame{};
    case Tag::Instance:
      return Instance{};
    case Tag::PaintLayer:
      return PaintLayer{};
    case Tag::BrushStroke:
      return BrushStroke{};
  }
  return Group{};
}

std::string_view NodeKind::kind_word(Tag tag) {
  return kKindWords[static_cast<std::size_t>(tag)];
}

std::optional<NodeKind::Tag> NodeKind::tag_from_word(std::string_view word) {
  return from_words<Tag>(kKindWords, word);
}

bool NodeKind::is_container() const {
  switch (tag()) {
    case Tag::Group:
    case Tag::Frame:
    case Tag::Instance:
    case Tag::PaintLayer:
      return true;
    default:
      return false;
  }
}

std::expected<NodeKind, ContentError> NodeKind::checked(NodeKind kind) {
  using K = ContentErrorKind;
  if (auto* p = kind.get_mut<Path>()) {
    if (!p->elements) p->elements = std::make_shared<const geom::BezPath>();
    if (!geom::all_finite(*p->elements)) return fail(K::NotFinite, "path");
  } else if (auto* r = kind.get_mut<Rect>()) {
    if (!finite_rect(r->rect)) return fail(K::NotFinite, "rect");
    if (!all_finite(r->radii)) return fail(K::NotFinite, "radii");
    for (double radius : r->radii) {
      if (radius < 0.0) return fail(K::Negative, "radii");
    }
    for (std::uint8_t style : r->corner_styles) {
      if (style > 2) return fail(K::OutOfRange, "cornerStyles");
    }
  } else if (auto* e = kind.get_mut<Ellipse>()) {
    if (!finite_rect(e->rect)) return fail(K::NotFinite, "rect");
  } else if (auto* t = kind.get_mut<Text>()) {
    auto run = rich::TextRun::checked(std::move(t->run));
    if (!run) return prefixed(std::move(run.error()), "text.");
    t->run = std::move(*run);
  } else if (auto* i = kind.get_mut<Image>()) {
    if (!base::is_valid_utf8(i->image.view())) return fail(K::NotUtf8, "image");
    const ImageSize& size = i->image_size;
    if (!std::isfinite(size.width) || !std::isfinite(size.height)) {
      return fail(K::NotFinite, "imageSize");
    }
    if (size.width < 0.0 || size.height < 0.0) return fail(K::Negative, "imageSize");
  } else if (auto* f = kind.get_mut<Frame>()) {
    if (!finite_rect(f->rect)) return fail(K::NotFinite, "rect");
    if (f->layout) {
      const AutoLayout& l = *f->layout;
      if (l.stack_below && !std::isfinite(*l.stack_below)) {
        return fail(K::NotFinite, "layout.stackBelow");
      }
      if (!std::isfinite(l.gap)) return fail(K::NotFinite, "layout.gap");
      if (!all_finite(l.padding)) return fail(K::NotFinite, "layout.padding");
      if (!std::isfinite(l.counter_gap)) return fail(K::NotFinite, "layout.counterGap");
    }
    if (f->corners) {
      if (!all_finite(f->corners->radii)) return fail(K::NotFinite, "radii");
      if (!f->corners->transform.is_finite()) return fail(K::NotFinite, "corners.transform");
      // A plain record is stored as none.
      if (RoundedCorners::is_plain(*f->corners)) f->corners = nullptr;
    }
  } else if (auto* n = kind.get_mut<Instance>()) {
    if (!n->placement.is_finite()) return fail(K::NotFinite, "placement");
    if (!n->overrides) n->overrides = std::make_shared<const OverrideMap>();
    for (const auto& [key, o] : *n->overrides) {
      for (const PaintOverride* po : {&o.fill, &o.stroke}) {
        if (po->kind != PaintOverride::Kind::Set) continue;
        auto paint = paint::Paint::checked(po->paint);
        if (!paint) return prefixed(std::move(paint.error()), "overrides." + key.str() + ".");
      }
    }
  } else if (auto* l = kind.get_mut<PaintLayer>()) {
    if (!std::isfinite(l->opacity)) return fail(K::NotFinite, "paintLayer.opacity");
  } else if (auto* b = kind.get_mut<BrushStroke>()) {
    if (!b->stroke) return fail(K::OutOfRange, "brushStroke");
    const model::BrushStroke& s = *b->stroke;
    auto stroke = model::BrushStroke::checked(s.brush, *s.points, s.width, s.smoothing);
    if (!stroke) return prefixed(std::move(stroke.error()), "brushStroke.");
    if (!(*stroke == s)) b->stroke = std::make_shared<const model::BrushStroke>(std::move(*stroke));
  }
  return kind;
}

// --- Node -------------------------------------------------------------------

PaintList Node::empty_paints() {
  static const PaintList empty = std::make_shared<const std::vector<paint::Paint>>();
  return empty;
}

StrokeList Node::empty_strokes() {
  static const StrokeList empty = std::make_shared<const std::vector<paint::Stroke>>();
  return empty;
}

std::shared_ptr<const TokenMap> Node::empty_tokens() {
  static const std::shared_ptr<const TokenMap> empty = std::make_shared<const TokenMap>();
  return empty;
}

Node Node::make(std::string_view name, NodeKind kind) {
  Node node;
  node.name = SharedText(name);
  node.kind = std::move(kind);
  return node;
}

Node Node::new_layer(std::string_view name, paint::Rgba color) {
  Node node = make(name, NodeKind::Group{});
  node.layer_color = color;
  return node;
}

Node Node::with_owner(Node node, std::optional<SharedText> owner) {
  node.owner = std::move(owner);
  return node;
}

Node Node::with_fill(Node node, paint::Rgba color) {
  node.paints = std::make_shared<const std::vector<paint::Paint>>(
      std::vector<paint::Paint>{paint::Paint::solid(color)});
  return node;
}

bool Node::is_layer() const {
  return kind.tag() == NodeKind::Tag::Group && layer_color;
}

std::expected<Node, ContentError> Node::checked(Node node) {
  using K = ContentErrorKind;
  if (!base::is_valid_utf8(node.name.view())) return fail(K::NotUtf8, "name");
  if (node.owner && !base::is_valid_utf8(node.owner->view())) return fail(K::NotUtf8, "owner");
  if (node.lifted_from && !base::is_valid_utf8(node.lifted_from->view())) {
    return fail(K::NotUtf8, "liftedFrom");
  }
  if (!node.transform.is_finite()) return fail(K::NotFinite, "transform");
  if (!std::isfinite(node.opacity)) return fail(K::NotFinite, "opacity");
  if (node.min_width && !std::isfinite(*node.min_width)) return fail(K::NotFinite, "minWidth");
  if (node.max_width && !std::isfinite(*node.max_width)) return fail(K::NotFinite, "maxWidth");
  if (node.text_wrap && !std::isfinite(*node.text_wrap)) return fail(K::NotFinite, "textWrap");
  if (node.layer_color && !finite_rgba(*node.layer_color)) return fail(K::NotFinite, "layerColor");
  if (!node.paints) node.paints = empty_paints();
  if (!node.strokes) node.strokes = empty_strokes();
  if (!node.tokens) node.tokens = empty_tokens();

  for (std::size_t i = 0; i < node.paints->size(); ++i) {
    auto p = paint::Paint::checked((*node.paints)[i]);
    if (!p) return prefixed(std::move(p.error()), "fills[" + std::to_string(i) + "].");
  }
  // Checking a stroke may clamp it (miter limit, arrow scale): keep the list
  // shared unless something changed.
  std::vector<paint::Stroke> strokes;
  bool strokes_changed = false;
  strokes.reserve(node.strokes->size());
  for (std::size_t i = 0; i < node.strokes->size(); ++i) {
    const paint::Stroke& old = (*node.strokes)[i];
    auto s = paint::Stroke::checked(old);
    if (!s) return prefixed(std::move(s.error()), "strokes[" + std::to_string(i) + "].");
    if (!(*s == old)) strokes_changed = true;
    strokes.push_back(std::move(*s));
  }
  if (strokes_changed) {
    node.strokes = std::make_shared<const std::vector<paint::Stroke>>(std::move(strokes));
  }

  auto kind = NodeKind::checked(std::move(node.kind));
  if (!kind) return std::unexpected(std::move(kind.error()));
  node.kind = std::move(*kind);

  if (node.component && !node.component->placement.is_finite()) {
    return fail(K::NotFinite, "component.placement");
  }
  if (node.browser_view && !all_finite(node.browser_view->scroll)) {
    return fail(K::NotFinite, "browserView.scroll");
  }
  if (node.motion) {
    auto m = motion::Motion::checked(*node.motion);
    if (!m) return prefixed(std::move(m.error()), "motion.");
  }
  return node;
}

bool operator==(const Node& a, const Node& b) {
  // Plain fields first: they are cheap and most often differ.
  if (a.opacity != b.opacity || a.blend_mode != b.blend_mode || a.min_width != b.min_width ||
      a.max_width != b.max_width || a.absolute != b.absolute || a.fixed != b.fixed ||
      a.width_sizing != b.width_sizing || a.height_sizing != b.height_sizing ||
      a.h_constraint != b.h_constraint || a.v_constraint != b.v_constraint ||
      a.text_wrap != b.text_wrap || a.transform != b.transform || a.layer_color != b.layer_color ||
      a.visible != b.visible || a.locked != b.locked || a.expanded != b.expanded ||
      a.export_asset != b.export_asset || a.exported != b.exported ||
      a.text_style != b.text_style) {
    return false;
  }
  if (a.name != b.name || a.owner != b.owner || a.lifted_from != b.lifted_from) return false;
  if (!list_equal(a.paints, b.paints) || !list_equal(a.strokes, b.strokes)) return false;
  if (!shared_equal(a.tokens, b.tokens)) return false;
  if (a.layout_attrs != b.layout_attrs || a.attrs != b.attrs) return false;
  if (!content_equal(a.component, b.component) ||
      !content_equal(a.browser_view, b.browser_view) ||
      !content_equal(a.path_attrs, b.path_attrs)) {
    return false;
  }
  if (!(a.kind == b.kind)) return false;
  return content_equal(a.motion, b.motion);
}

}  // namespace model
