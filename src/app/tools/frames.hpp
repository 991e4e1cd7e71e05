#pragma once

// Frames and new objects for agents: the readers of auto layout and sizing,
// create_object (one object tree in page coordinates, one undo step), and
// the person's frame commands run on chosen objects.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/tools/style.hpp"
#include "app/tools/tool.hpp"

namespace app::tools::frames {

using AutoLayoutSpec = model::AutoLayout;

// How an object sizes itself.
struct LayoutSpec {
  std::optional<double> min_width;
  std::optional<double> max_width;
  bool absolute = false;
  model::Sizing width = model::Sizing::Fixed;
  model::Sizing height = model::Sizing::Fixed;

  [[nodiscard]] static LayoutSpec of(const model::Node& node);
  void apply_to(model::Node& node) const;
};

// The defaults create_object starts from.
[[nodiscard]] AutoLayoutSpec default_auto_layout();

[[nodiscard]] Result<AutoLayoutSpec> read_auto_layout(const Json& value, AutoLayoutSpec start);
[[nodiscard]] Result<LayoutSpec> read_layout(const Json& value, LayoutSpec start);
// All four corners (top left, top right, bottom right, bottom left).
[[nodiscard]] Result<std::array<double, 4>> read_radius(const Json& value, std::string_view key);

enum class ObjectKind : std::uint8_t { Frame, Rect, Ellipse, Text };

struct TextSpec {
  std::string content;
  std::optional<std::string> family;
  std::optional<std::string> style;
  std::optional<double> size;
  std::optional<model::rich::TextAlign> align;
};

struct ObjectSpec;
// An existing object moved in, or a new object described.
struct ChildEntry {
  std::optional<NodeId> existing;
  std::shared_ptr<const ObjectSpec> made;
};

struct ObjectSpec {
  ObjectKind kind = ObjectKind::Frame;
  std::optional<geom::Rect> rect;  // page coordinates
  std::optional<geom::Point> at;
  std::optional<style::PaintParam> fill;
  std::optional<style::StrokeChange> stroke;
  std::optional<std::array<double, 4>> radius;
  std::optional<double> opacity;
  std::optional<AutoLayoutSpec> auto_layout;
  std::optional<LayoutSpec> layout;
  std::optional<bool> clips_content;
  std::optional<TextSpec> text;
  std::optional<std::string> name;
  std::vector<ChildEntry> children;
};

inline constexpr std::size_t kMaxObjects = 500;
inline constexpr int kMaxDepth = 8;

[[nodiscard]] Result<TextSpec> read_text_spec(const Json& value);
[[nodiscard]] Result<ObjectSpec> parse_object_spec(const model::Document& doc, const Json& params,
                                                   int depth, std::size_t& counter,
                                                   const std::string& prefix);

// From the parent's own coordinates to page coordinates.
[[nodiscard]] geom::Affine parent_world_transform(const model::Document& doc,
                                                  const model::Parent& parent);

// What emitting an object tree collects.
struct EmitContext {
  const model::Document& doc;
  model::tx::Tx& tx;
  std::optional<model::SharedText> owner;
  std::vector<NodeId> made;
  std::vector<NodeId> moved;
  std::vector<NodeId> frames;  // made frames, for the stackBelow advice
  // From the current parent's coordinates to page coordinates.
  geom::Affine parent_to_page;
};

[[nodiscard]] model::Node build_node(const EmitContext& ctx, const ObjectSpec& spec,
                                     geom::Point position);
[[nodiscard]] NodeId emit_object_tree(EmitContext& ctx, const ObjectSpec& spec,
                                      const model::Parent& parent, std::size_t index,
                                      geom::Point position);

[[nodiscard]] ToolResult create_object(session::Session& session, const EditOrigin& origin,
                                       const Json& params);

// The advice for a frame whose stackBelow cannot act; none for others.
[[nodiscard]] std::optional<std::string> stack_below_note(const model::Document& doc, NodeId id);
// The (child, minimum width) pairs that keep a horizontal frame's children
// at their width when it starts to wrap: children that fill the width and
// have no minimum of their own.
[[nodiscard]] std::vector<std::pair<NodeId, double>> wrap_min_widths(const model::Document& doc,
                                                                     NodeId frame);

// --- The frame commands on chosen objects ------------------------------------

struct Framing {
  model::Document doc;
  std::vector<NodeId> targets;
};
[[nodiscard]] Result<Framing> framing_targets(const session::Session& session,
                                              const EditOrigin& origin, const Json& params);

struct CommandOps {
  model::tx::Tx tx;
  std::optional<std::vector<NodeId>> selection;
};
// Runs one registered command on `doc` for `targets` without committing.
[[nodiscard]] std::expected<CommandOps, std::string> run_command_on(
    const session::Session& session, std::string_view id, const EditOrigin& origin,
    const model::Document& doc, const std::vector<NodeId>& targets);

[[nodiscard]] ToolResult frame_selection(session::Session& session, const EditOrigin& origin,
                                         const Json& params);
[[nodiscard]] ToolResult add_auto_layout(session::Session& session, const EditOrigin& origin,
                                         const Json& params);

}  // namespace app::tools::frames
