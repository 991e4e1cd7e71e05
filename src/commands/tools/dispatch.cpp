#include "commands/tools/dispatch.hpp"

#include <utility>

#include "commands/tools/tool_host.hpp"

namespace commands::tools {

CursorKind Tool::hover(ToolHost&, const Pointer&) {
  return CursorKind::Default;
}
void Tool::drag(ToolHost&, const Pointer&) {}
void Tool::release(ToolHost&, const Pointer&) {}
bool Tool::key(ToolHost&, ToolKey) {
  return false;
}
void Tool::end_for_tool_change(ToolHost&) {}
void Tool::left() {}

namespace {

std::size_t slot(ToolKind kind) {
  return static_cast<std::size_t>(kind);
}

// Unset behaves as Select everywhere.
ToolKind effective(ToolKind kind) {
  return kind == ToolKind::Unset ? ToolKind::Select : kind;
}

// The order gestures end in on a tool change: the pen's path may commit,
// then every other gesture is dropped.
constexpr std::array kEndOrder = {ToolKind::Pen,      ToolKind::Pencil,    ToolKind::ShapeBuilder,
                                  ToolKind::Width,    ToolKind::Gradient,  ToolKind::DirectSelect,
                                  ToolKind::Scissors, ToolKind::Eyedropper};

}  // namespace

ToolStates::ToolStates() : ToolStates(ToolFactory(make_tool)) {}

ToolStates::ToolStates(const ToolFactory& factory) {
  for (std::size_t i = 0; i < kToolKindCount; ++i) {
    const auto kind = static_cast<ToolKind>(i);
    if (kind == ToolKind::Select || kind == ToolKind::Other) continue;
    tools_[i] = factory(kind);
  }
}

ToolStates::ToolStates(ToolStates&&) noexcept = default;
ToolStates& ToolStates::operator=(ToolStates&&) noexcept = default;
ToolStates::~ToolStates() = default;

Tool* ToolStates::tool(ToolKind kind) const {
  const std::size_t i = slot(kind);
  return i < tools_.size() ? tools_[i].get() : nullptr;
}

bool ToolStates::gesture_in_progress() const {
  for (const auto& t : tools_) {
    if (t && t->gesture_in_progress()) return true;
  }
  return false;
}

ToolKind tool_kind(std::string_view name) {
  if (name == "select") return ToolKind::Select;
  if (name == "direct_select" || name == "directSelect") return ToolKind::DirectSelect;
  if (name == "pen") return ToolKind::Pen;
  if (name == "pencil") return ToolKind::Pencil;
  if (name == "scissors") return ToolKind::Scissors;
  if (name == "shape_builder" || name == "shapeBuilder") return ToolKind::ShapeBuilder;
  if (name == "width") return ToolKind::Width;
  if (name == "gradient") return ToolKind::Gradient;
  if (name == "eyedropper") return ToolKind::Eyedropper;
  return ToolKind::Other;
}

void set_tool(ToolStates& states, ToolHost& host, ToolKind kind) {
  const ToolKind old = states.kind_;
  if (effective(old) == effective(kind)) {
    states.kind_ = kind;
    return;
  }
  for (ToolKind k : kEndOrder) {
    if (Tool* t = states.tool(k)) t->end_for_tool_change(host);
  }
  if (Tool* t = states.tool(old)) t->left();
  states.kind_ = kind;
}

bool key_command(ToolStates& states, ToolHost& host, ToolKey key) {
  Tool* t = states.tool(states.kind());
  return t != nullptr && t->key(host, key);
}

bool press(ToolStates& states, ToolHost& host, ToolModifiers mods, std::uint32_t clicks, double x,
           double y, double zoom, std::shared_ptr<const std::vector<model::NodeId>> near) {
  Tool* t = states.tool(states.kind());
  return t != nullptr && t->press(host, Pointer{{x, y}, zoom, mods, clicks, std::move(near)});
}

CursorKind hover(ToolStates& states, ToolHost& host, ToolModifiers mods, double x, double y,
                 double zoom) {
  Tool* t = states.tool(states.kind());
  return t != nullptr ? t->hover(host, Pointer{{x, y}, zoom, mods, 0, nullptr}) : CursorKind::Default;
}

void continue_gesture(ToolStates& states, ToolHost& host, ToolModifiers mods, double x, double y,
                      double zoom) {
  if (Tool* t = states.tool(states.kind())) t->drag(host, Pointer{{x, y}, zoom, mods, 0, nullptr});
}

void end_gesture(ToolStates& states, ToolHost& host, double x, double y, double zoom) {
  if (Tool* t = states.tool(states.kind())) t->release(host, Pointer{{x, y}, zoom, {}, 0, nullptr});
}

std::optional<std::string_view> hover_cursor_name(CursorKind cursor) {
  switch (cursor) {
    case CursorKind::PenPlace:
      return "pen";
    case CursorKind::PenContinue:
    case CursorKind::PenClose:
    case CursorKind::PenJoin:
      return "pointer";
    case CursorKind::PenAdd:
    case CursorKind::PenConvert:
      return "copy";
    case CursorKind::PenDelete:
      return "not-allowed";
    case CursorKind::Scissors:
      return "scissors";
    case CursorKind::Eyedropper:
      return "eyedropper";
    case CursorKind::Default:
    case CursorKind::ToolDrag:
      break;
  }
  return std::nullopt;
}

std::string_view cursor_name(CursorKind cursor, ToolKind active) {
  static constexpr std::array<std::string_view, kToolKindCount> kOwn = {
      "select",        "direct_select", "pen",      "pencil",     "scissors",
      "shape_builder", "width",         "gradient", "eyedropper", "other"};
  if (const auto own = hover_cursor_name(cursor)) return *own;
  const std::size_t i = slot(effective(active));
  return i < kOwn.size() ? kOwn[i] : kOwn.back();
}

}  // namespace commands::tools
