// The agent launcher's run reports in the session: the run's output, the
// status line while it calls tools, and how it ended.

#include "app/session/agent_runs.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "app/session/session.hpp"
#include "app/shared/changes.hpp"

namespace app::session {

namespace changes = shared::changes;

namespace {

// The output kept for the co-op tray: lines are dropped oldest first while
// more than one is left and their sizes (length + 2 each) exceed this.
constexpr std::size_t kOutputBudget = 16'000;

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (text.find(w) != std::string_view::npos) return true;
  }
  return false;
}

std::string style_label(std::string_view method, std::string_view params) {
  if (params.empty()) params = "{}";
  if (contains_any(params, {"font", "family", "typeface", "letter", "weight"})) {
    return "Changing fonts";
  }
  if (method != "set_style" && contains_any(params, {"text", "string", "content"})) {
    return "Changing text";
  }
  if (contains_any(params, {"fill", "stroke", "color", "colour", "gradient"})) {
    return "Changing colours";
  }
  if (contains_any(params, {"radius", "corner"})) return "Rounding corners";
  if (contains_any(params, {"opacity", "blend"})) return "Changing opacity";
  return "Changing the style";
}

void append_output(CoopState& coop_, std::string line) {
  coop_.output_size += line.size() + 2;
  coop_.output_lines.push_back(std::move(line));
  while (coop_.output_lines.size() >= 2 && coop_.output_size > kOutputBudget) {
    coop_.output_size -= coop_.output_lines.front().size() + 2;
    coop_.output_lines.pop_front();
  }
}

void clear_output(CoopState& coop_) {
  coop_.output_lines.clear();
  coop_.output_size = 0;
}

}  // namespace

std::optional<std::string> agent_activity_label(std::string_view method,
                                                std::string_view params_json) {
  struct Row {
    std::initializer_list<std::string_view> methods;
    std::string_view label;
  };
  static const std::array<Row, 10> kRows{{
      {{"align", "arrange", "distribute"}, "Arranging"},
      {{"place", "paste_svg", "insert_svg", "trace_image", "create_object"}, "Drawing"},
      {{"group", "ungroup", "pathfinder", "frame_selection"}, "Grouping"},
      {{"select", "status_get", "document_get", "swatches_get", "selection_get"},
       "Looking at the design"},
      {{"rename"}, "Naming layers"},
      {{"delete"}, "Removing"},
      {{"render"}, "Checking how it looks"},
      {{"transform"}, "Moving and resizing"},
      {{"add_auto_layout"}, "Adding auto layout"},
      {{"proposal_finish"}, "Finishing up"},
  }};
  for (const Row& row : kRows) {
    for (std::string_view m : row.methods) {
      if (m == method) return std::string(row.label);
    }
  }
  for (std::string_view m : {"set_style", "apply_color", "update_object", "replace_objects"}) {
    if (m == method) return style_label(method, params_json);
  }
  return std::nullopt;
}

std::optional<std::string> describe_agent_tool(std::string_view name,
                                               std::string_view input_json) {
  if (!name.starts_with("mcp__")) return std::nullopt;
  const std::size_t last = name.rfind("__");
  if (last < 5) return std::nullopt;  // no server part
  return agent_activity_label(name.substr(last + 2), input_json);
}

void Session::apply_launcher_events(std::span<const RunReport> reports) {
  const std::string agent = coop_.agent_name;
  for (const RunReport& report : reports) {
    switch (report.kind) {
      case RunReport::Kind::Started:
        coop_.direct = true;
        coop_.edited.clear();
        clear_output(coop_);
        break;
      case RunReport::Kind::Text:
        append_output(coop_, report.text);
        break;
      case RunReport::Kind::ToolUsed:
        if (auto described = describe_agent_tool(report.text, report.input)) {
          coop_.activity = std::move(*described);
        }
        coop_.status_line = coop_.activity.empty()
                               ? fmt::format("{} is working", agent)
                               : fmt::format("{}: {}\u2026", agent, coop_.activity);
        break;
      case RunReport::Kind::Ended: {
        coop_.direct = false;
        coop_.activity.clear();
        const bool succeeded = report.stop == RunReport::Stop::OnItsOwn && report.answered &&
                               report.exit_status == 0;
        if (!succeeded && report.stop != RunReport::Stop::ByUser) {
          add_plain_note(fmt::format("{} stopped", agent), report.text);
        }
        if (proposal_ && !proposal_->ready) {
          (void)finish_proposal(std::nullopt, fmt::format("{} stopped before it finished.", agent));
        } else if (proposal_) {
          coop_.status_line = "Waiting for your review";
        } else {
          coop_.status_line.clear();
        }
        clear_output(coop_);
        break;
      }
    }
  }
  changes::queue(*this, changes::kTrayStatus);
}

}  // namespace app::session
