#include "app/tools/actions.hpp"

#include <fmt/format.h>

#include "app/session/session.hpp"
#include "app/tools/layout.hpp"
#include "app/tools/style.hpp"

namespace app::dispatch {

using tools::bad_params;
using tools::ToolError;

namespace {

constexpr std::size_t kFreeActions = 8;  // the first eight need no selection

Json done(const session::Session& session, std::string_view name) {
  const auto* step = session.history().last_step();
  return Json{{"done", name}, {"undo", step ? std::string(step->label.view()) : std::string()}};
}

ToolResult undo_or_redo(session::Session& session, const EditOrigin& origin, bool undo) {
  const std::string_view name = undo ? "undo" : "redo";
  if (auto open = tools::check_unlocked(session, origin); !open) {
    return std::unexpected(open.error());
  }
  if (origin.agent && session.coop_proposals() && session.proposal()) {
    return std::unexpected(bad_params(
        "A proposal is open: nothing in it is in the history yet. Edit again, or wait for the "
        "person to accept or deny it."));
  }
  const auto& history = session.history();
  const bool can = undo ? history.preview_open() || history.undo_count() > 0
                        : !history.preview_open() && history.redo_count() > 0;
  if (!can) return std::unexpected(bad_params(fmt::format("There's nothing to {}.", name)));
  auto ran = undo ? session.undo() : session.redo();
  if (!ran) {
    return std::unexpected(ToolError{
        fmt::format("Nothing to {}: {}", name, model::message(ran.error())), tools::kEditFailed});
  }
  return done(session, name);
}

}  // namespace

tools::Result<void> run_locked_command(session::Session& session, const EditOrigin& origin,
                                       std::string_view text) {
  if (auto open = tools::check_unlocked(session, origin); !open) return open;
  if (auto ran = session.run_command_line(text, origin.owner_name()); !ran) {
    return std::unexpected(tools::edit_error(session, origin, ran.error()));
  }
  return {};
}

ToolResult apply_named_action(session::Session& session, const EditOrigin& origin,
                              const Json& params) {
  const std::vector<std::string_view> names(std::begin(kNamedActions), std::end(kNamedActions));
  auto chosen = tools::param_choice(params, "name", names, true);
  if (!chosen) return std::unexpected(chosen.error());
  const std::size_t index = **chosen;
  const std::string_view name = names[index];
  if (index >= kFreeActions && session.selection().empty()) {
    return std::unexpected(bad_params("Nothing is selected. Select something first."));
  }
  // An action that changed nothing recorded no step: no undo to name.
  const std::uint64_t revision = session.revision();
  const auto answer = [&]() -> ToolResult {
    if (session.revision() == revision) return Json{{"done", name}, {"undo", ""}};
    return done(session, name);
  };
  const auto line = [&](std::string_view text) -> ToolResult {
    if (auto ran = run_locked_command(session, origin, text); !ran) {
      return std::unexpected(ran.error());
    }
    return answer();
  };
  const auto tool = [&](ToolResult result) -> ToolResult {
    if (!result) return std::unexpected(result.error());
    return answer();
  };
  if (name == "undo" || name == "redo") return undo_or_redo(session, origin, name == "undo");
  if (name.starts_with("zoom") || name == "actualSize") return done(session, name);
  if (name == "selectAll" || name == "deselect") {
    if (auto ran = session.run_command_line(name == "selectAll" ? "select all" : "deselect",
                                            origin.owner_name());
        !ran) {
      return std::unexpected(tools::edit_error(session, origin, ran.error()));
    }
    return done(session, name);
  }
  if (name == "group" || name == "ungroup" || name == "delete" || name == "duplicate") {
    return line(name);
  }
  if (name == "arrange") {
    static const std::vector<std::string_view> kOrders = {"bringToFront", "bringForward",
                                                          "sendBackward", "sendToBack"};
    static constexpr std::string_view kLines[] = {"bring to front", "bring forward",
                                                  "send backward", "send to back"};
    auto order = tools::param_choice(params, "order", kOrders, true);
    if (!order) return std::unexpected(order.error());
    return line(kLines[**order]);
  }
  if (name == "align" || name == "distribute") {
    Json passed = Json::object();
    for (std::string_view key : name == "align" ? std::vector<std::string_view>{"edge", "target"}
                                                : std::vector<std::string_view>{"axis"}) {
      if (params.contains(key)) passed[std::string(key)] = params[std::string(key)];
    }
    return tool(name == "align" ? tools::layout::align(session, origin, passed)
                                : tools::layout::distribute(session, origin, passed));
  }
  if (name == "fill" || name == "stroke") {
    auto text = tools::required_str(params, "color");
    if (!text) return std::unexpected(text.error());
    const auto colour = tools::style::parse_colour(*text);
    if (!colour) {
      return std::unexpected(bad_params(fmt::format("“color” is not a colour: {}.", *text)));
    }
    if (auto open = tools::check_unlocked(session, origin); !open) {
      return std::unexpected(open.error());
    }
    const model::Document doc = tools::target_document(session, origin);
    auto applied = tools::style::apply_colour(
        session, origin, doc, session.selection(),
        name == "fill" ? tools::style::ColourTarget::Fill : tools::style::ColourTarget::Stroke,
        *colour);
    if (!applied) return std::unexpected(applied.error());
    return done(session, name);
  }
  if (name == "strokeWidth") {
    auto width = tools::optional_number(params, "width");
    if (!width) return std::unexpected(width.error());
    if (!*width || **width < 0.0) {
      return std::unexpected(bad_params("“width” must be a number, zero or more."));
    }
    if (auto open = tools::check_unlocked(session, origin); !open) {
      return std::unexpected(open.error());
    }
    const std::vector<model::NodeId> selected = session.selection();
    if (auto set = tools::style::set_stroke_width(session, origin, selected, **width); !set) {
      return std::unexpected(set.error());
    }
    return done(session, name);
  }
  // opacity
  auto value = tools::optional_number(params, "value");
  if (!value) return std::unexpected(value.error());
  if (!*value || **value < 0.0 || **value > 1.0) {
    return std::unexpected(bad_params("“value” must be 0 to 1."));
  }
  return tool(tools::style::set_style(session, origin, Json{{"opacity", **value}}));
}

}  // namespace app::dispatch

namespace app::facade {

bool is_dialog_command(std::string_view id) {
  static constexpr std::string_view kDialogs[] = {"path.offset",          "path.average",
                                                  "object.move_dialog",   "object.scale_dialog",
                                                  "object.rotate_dialog", "object.reflect_dialog"};
  for (std::string_view d : kDialogs) {
    if (d == id) return true;
  }
  return false;
}

}  // namespace app::facade
