#pragma once

// The content of one object of a document: its kind with the kind's payload,
// its paints, strokes, layout settings and flags. Where the object hangs in
// the tree is the document's business (NodeEntry), not the node's.
//
// A Node is a value. Large parts are shared immutable records, so copying a
// node is a handful of reference-count increments; an edit replaces the part
// it changes in its own copy.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "geom/curve.hpp"
#include "geom/path.hpp"
#include "model/attr_map.hpp"
#include "model/brush.hpp"
#include "model/content_error.hpp"
#include "model/ids.hpp"
#include "model/paint.hpp"
#include "model/rich_text.hpp"
#include "model/stroke.hpp"

namespace model {

namespace motion {
struct Motion;
}

enum class Sizing : std::uint8_t { Fixed, Hug, Fill };
enum class Constraint : std::uint8_t {
  ConstraintStart,
  ConstraintEnd,
  ConstraintBoth,
  ConstraintCenter,
  ConstraintScale,
};
enum class LayoutDirection : std::uint8_t { Horizontal = 0, Vertical = 1 };
enum class LayoutAlign : std::uint8_t { Start = 0, Center = 1, End = 2 };

[[nodiscard]] std::string_view stored_word(Sizing v);      // "fixed", "hug", "fill"
[[nodiscard]] std::string_view stored_word(Constraint v);  // "start", "end", ...
[[nodiscard]] std::optional<Sizing> sizing_from_word(std::string_view word);
[[nodiscard]] std::optional<Constraint> constraint_from_word(std::string_view word);

// The mask of a group.
struct Mask {
  bool clip = false;
  bool inverted = false;
  friend bool operator==(const Mask&, const Mask&) = default;
};

// Auto-layout settings of a frame.
struct AutoLayout {
  std::optional<double> stack_below;
  double gap = 0.0;
  std::array<double, 4> padding{};  // left, top, right, bottom
  double counter_gap = 0.0;
  LayoutDirection direction = LayoutDirection::Horizontal;
  bool space_between = false;
  bool wrap = false;
  LayoutAlign primary = LayoutAlign::Start;
  LayoutAlign counter = LayoutAlign::Start;
  friend bool operator==(const AutoLayout&, const AutoLayout&) = default;
};

// The corner record of a frame; a frame whose record is plain stores none.
struct RoundedCorners {
  std::array<double, 4> radii{};
  geom::Affine transform;  // identity
  std::array<std::uint8_t, 8> flags{};

  // Every field at its plain value; a not-a-number anywhere is not plain.
  [[nodiscard]] static bool is_plain(const RoundedCorners& corners);
  friend bool operator==(const RoundedCorners&, const RoundedCorners&) = default;
};

// A live web page shown in a frame.
struct BrowserView {
  SharedText url;
  AttrMap attrs = AttrMap::shared_empty();
  AttrMap state = AttrMap::shared_empty();
  std::array<double, 2> scroll{};
  std::optional<SharedText> picture;  // key among the render engine's pictures
  bool on = true;

  // Whether the frame shows its page: a record switched off is kept only so
  // that switching it on again restores the page.
  [[nodiscard]] static bool in_use(const BrowserView& view) { return view.on; }

  friend bool operator==(const BrowserView&, const BrowserView&) = default;
};

// Attribute maps of a path, its subpaths and their anchors, carried through
// the document file.
struct PathAttrs {
  struct Anchor {
    AttrMap attrs = AttrMap::shared_empty();
    std::uint64_t value = 0;
    friend bool operator==(const Anchor&, const Anchor&) = default;
  };
  struct Subpath {
    std::vector<Anchor> anchors;
    AttrMap attrs = AttrMap::shared_empty();
    friend bool operator==(const Subpath&, const Subpath&) = default;
  };
  std::vector<Subpath> subpaths;
  AttrMap attrs = AttrMap::shared_empty();
  friend bool operator==(const PathAttrs&, const PathAttrs&) = default;
};

// What makes a node a main component. The components module reads and
// changes it; node content carries it.
struct ComponentPart {
  SharedText name;
  std::shared_ptr<const std::map<SharedText, SharedText>> variant_props =
      std::make_shared<const std::map<SharedText, SharedText>>();
  AttrMap attrs = AttrMap::shared_empty();
  std::optional<SharedText> variant_set;
  geom::Affine placement;  // identity
  friend bool operator==(const ComponentPart& a, const ComponentPart& b);
};

// An instance's override of one paint of a copied layer.
struct PaintOverride {
  enum class Kind : std::uint8_t { Unset, Cleared, Set };
  Kind kind = Kind::Unset;
  paint::Paint paint;  // meaningful for Set only
  friend bool operator==(const PaintOverride& a, const PaintOverride& b);
};

// The override record of one layer of an instance, keyed by that layer's
// UUID text in the instance's override map.
struct Override {
  PaintOverride fill;
  PaintOverride stroke;
  std::optional<SharedText> text;
  std::optional<bool> visible;
  AttrMap attrs = AttrMap::shared_empty();

  [[nodiscard]] bool is_empty() const;
  friend bool operator==(const Override&, const Override&) = default;
};

using OverrideMap = std::map<SharedText, Override>;

class NodeKind {
 public:
  // Numbered as the kinds are stored.
  enum class Tag : std::uint8_t {
    Group,
    Path,
    Rect,
    Ellipse,
    Text,
    Image,
    Frame,
    Instance,
    PaintLayer,
    BrushStroke,
  };
  static constexpr int kTagCount = 10;

  struct Group {
    bool clip = false;
    std::optional<Mask> mask;
    friend bool operator==(const Group&, const Group&) = default;
  };
  struct Path {
    std::shared_ptr<const geom::BezPath> elements = std::make_shared<const geom::BezPath>();
    geom::FillRule fill_rule = geom::FillRule::NonZero;

    [[nodiscard]] geom::path::FilledPath filled() const;
    [[nodiscard]] static Path from_filled(geom::path::FilledPath path);
    friend bool operator==(const Path& a, const Path& b);
  };
  struct Rect {
    geom::Rect rect;
    std::array<double, 4> radii{};
    std::array<std::uint8_t, 4> corner_styles{};  // 0..2 each
    friend bool operator==(const Rect&, const Rect&) = default;
  };
  struct Ellipse {
    geom::Rect rect;
    friend bool operator==(const Ellipse&, const Ellipse&) = default;
  };
  struct Text {
    rich::TextRun run;
    friend bool operator==(const Text&, const Text&) = default;
  };
  // Width and height of a placed picture's box in the node's own space; its
  // top-left corner is the node's origin.
  struct ImageSize {
    double width = 0.0;
    double height = 0.0;
    friend bool operator==(const ImageSize&, const ImageSize&) = default;
  };
  struct Image {
    SharedText image;  // key of an image asset of the document
    ImageSize image_size;
    friend bool operator==(const Image&, const Image&) = default;
  };
  struct Frame {
    std::optional<AutoLayout> layout;
    geom::Rect rect;
    std::shared_ptr<const RoundedCorners> corners;  // null: plain corners
    bool clips_content = true;
    friend bool operator==(const Frame& a, const Frame& b);
  };
  struct Instance {
    std::optional<NodeId> master;
    geom::Affine placement;  // identity
    std::shared_ptr<const OverrideMap> overrides = std::make_shared<const OverrideMap>();
    AttrMap attrs = AttrMap::shared_empty();
    std::array<std::uint64_t, 4> words{};  // further plain values, carried unchanged
    friend bool operator==(const Instance& a, const Instance& b);
  };
  struct PaintLayer {
    double opacity = 1.0;
    paint::BlendMode blend = paint::BlendMode::Normal;
    friend bool operator==(const PaintLayer&, const PaintLayer&) = default;
  };
  struct BrushStroke {
    std::shared_ptr<const model::BrushStroke> stroke =
        std::make_shared<const model::BrushStroke>();  // never null
    friend bool operator==(const BrushStroke& a, const BrushStroke& b);
  };

  using Payload = std::variant<Group, Path, Rect, Ellipse, Text, Image, Frame, Instance, PaintLayer,
                               BrushStroke>;

  // A group with no clip and no mask.
  NodeKind();
  template <class P>
  requires std::is_constructible_v<Payload, P&&> NodeKind(P&& payload)
      : payload_(std::forward<P>(payload)) {}  // NOLINT: implicit

  // Kind Path holding the elements, fill rule NonZero.
  [[nodiscard]] static NodeKind path(geom::BezPath elements);
  // Every payload at the defaults a newly made object of that kind gets.
  [[nodiscard]] static NodeKind make(Tag tag);

  [[nodiscard]] Tag tag() const { return static_cast<Tag>(payload_.index()); }
  // "group", "path", "rect", ..., "paintLayer", "stroke".
  [[nodiscard]] static std::string_view kind_word(Tag tag);
  [[nodiscard]] static std::optional<Tag> tag_from_word(std::string_view word);
  [[nodiscard]] std::string_view word() const { return kind_word(tag()); }

  template <class P>
  [[nodiscard]] const P* get() const {
    return std::get_if<P>(&payload_);
  }
  template <class P>
  [[nodiscard]] P* get_mut() {
    return std::get_if<P>(&payload_);
  }
  [[nodiscard]] const Payload& payload() const { return payload_; }
  [[nodiscard]] Payload& payload_mut() { return payload_; }

  // Kinds whose objects may hold children.
  [[nodiscard]] bool is_container() const;

  // Outside numbers: refuses non-finite geometry, radii, sizes and layout
  // numbers, and checks the text, brush and path content.
  [[nodiscard]] static std::expected<NodeKind, ContentError> checked(NodeKind kind);

  friend bool operator==(const NodeKind&, const NodeKind&) = default;

 private:
  Payload payload_;
};

using PaintList = std::shared_ptr<const std::vector<paint::Paint>>;
using StrokeList = std::shared_ptr<const std::vector<paint::Stroke>>;
// Property key to design-token id.
using TokenMap = std::map<SharedText, std::uint64_t>;

struct Node {
  std::optional<TextStyleId> text_style;
  PaintList paints = empty_paints();                        // never null
  StrokeList strokes = empty_strokes();                     // never null
  std::shared_ptr<const TokenMap> tokens = empty_tokens();  // never null
  double opacity = 1.0;
  paint::BlendMode blend_mode = paint::BlendMode::Normal;
  std::optional<double> min_width;
  std::optional<double> max_width;
  bool absolute = false;
  bool fixed = false;
  Sizing width_sizing = Sizing::Fixed;
  Sizing height_sizing = Sizing::Fixed;
  Constraint h_constraint = Constraint::ConstraintStart;
  Constraint v_constraint = Constraint::ConstraintStart;
  std::optional<double> text_wrap;
  NodeKind kind;
  SharedText name;
  AttrMap layout_attrs = AttrMap::shared_empty();
  AttrMap attrs = AttrMap::shared_empty();
  std::optional<SharedText> owner;
  geom::Affine transform;  // identity
  std::shared_ptr<const ComponentPart> component;
  std::optional<SharedText> lifted_from;
  std::shared_ptr<const motion::Motion> motion;
  std::shared_ptr<const BrowserView> browser_view;
  std::shared_ptr<const PathAttrs> path_attrs;
  std::optional<paint::Rgba> layer_color;
  bool visible = true;
  bool locked = false;
  bool expanded = true;
  bool export_asset = false;
  bool exported = true;

  // Every default of a new object, with the given name and kind.
  [[nodiscard]] static Node make(std::string_view name, NodeKind kind);
  // A new object of the kind with that kind's default payload.
  [[nodiscard]] static Node make(std::string_view name, NodeKind::Tag tag) {
    return make(name, NodeKind::make(tag));
  }
  // A group (no clip, no mask) with a label colour: a layer.
  [[nodiscard]] static Node new_layer(std::string_view name, paint::Rgba color);
  [[nodiscard]] static Node with_owner(Node node, std::optional<SharedText> owner);
  // Paints replaced by exactly one solid paint of the colour.
  [[nodiscard]] static Node with_fill(Node node, paint::Rgba color);

  [[nodiscard]] bool is_layer() const;

  // Every colour the object carries, in order: each paint's (solid colour or
  // gradient stops), each stroke's paint's, and for text each run's fill.
  // The node gets new paint and stroke lists; a text's RichText is copied
  // on write only when a run has a fill. (model/colors.cpp)
  static void for_each_colour(Node& node, paint::ColourVisitor visit);

  // The node as shown at `time` (ms): its motion sample turns and scales it
  // about its centre, shifts it, scales its opacity (with an opacity track)
  // and recolours its first solid fill (with a colour track). None when it
  // has no motion, or a motion without tracks and path. (model/pose.cpp)
  [[nodiscard]] static std::optional<Node> posed_at(const Node& node, double time);
  // The centre of the node's own geometry, the pivot of its motion.
  [[nodiscard]] static geom::Point local_centre(const Node& node);

  // Outside input: refuses a node holding any non-finite number (transform,
  // opacity, layout values, geometry, paints, strokes, text, motion, brush)
  // or a name, owner, source or image key that is not UTF-8. Normalises as
  // the file loader does (clamped strokes, plain corners stored as none,
  // text offsets on character boundaries).
  [[nodiscard]] static std::expected<Node, ContentError> checked(Node node);

  // Numbers by value (NaN equals nothing); shared parts by identity first,
  // then by content.
  friend bool operator==(const Node& a, const Node& b);

  [[nodiscard]] static PaintList empty_paints();
  [[nodiscard]] static StrokeList empty_strokes();
  [[nodiscard]] static std::shared_ptr<const TokenMap> empty_tokens();
};

}  // namespace model
