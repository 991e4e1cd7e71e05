// The routes of agent methods. A handler is one line in add_builtin_routes.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

#include <unordered_set>

#include "agent/read/read.hpp"
#include "app/agent_bridge/bridge.hpp"
#include "app/agent_bridge/read_state.hpp"
#include "app/coop/dispatch.hpp"
#include "app/main/close.hpp"
#include "app/mqli_map/load.hpp"
#include "app/tools/actions.hpp"
#include "app/tools/art.hpp"
#include "app/tools/frames.hpp"
#include "app/tools/layout.hpp"
#include "app/tools/pages.hpp"
#include "app/tools/style.hpp"
#include "base/utf8.hpp"

namespace app::agent_bridge {
namespace {

using agent::Outcome;
using agent::ToolError;
using nlohmann::json;
using session::Session;

struct ToolName {
  std::string_view name;
  std::string_view id;
};

constexpr std::array<ToolName, 24> kTools{{
    {"select", "select"},
    {"move", "select"},
    {"directSelect", "directSelect"},
    {"direct", "directSelect"},
    {"pen", "pen"},
    {"pencil", "pencil"},
    {"text", "text"},
    {"type", "text"},
    {"line", "line"},
    {"rectangle", "rectangle"},
    {"roundedRectangle", "roundedRectangle"},
    {"ellipse", "ellipse"},
    {"polygon", "polygon"},
    {"star", "star"},
    {"shapeBuilder", "shapeBuilder"},
    {"scissors", "scissors"},
    {"rotate", "rotate"},
    {"scale", "scale"},
    {"gradient", "gradient"},
    {"width", "width"},
    {"eyedropper", "eyedropper"},
    {"eyedrop", "eyedropper"},
    {"hand", "hand"},
    {"zoom", "zoom"},
}};


std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = s.size();
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t at = pos;
    if (!base::is_white_space(base::decode_utf8(s, pos))) {
      begin = std::min(begin, at);
      end = pos;
    }
  }
  return begin < end ? s.substr(begin, end - begin) : std::string_view();
}

bool same_ascii_fold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

Outcome from(tools::ToolResult r) {
  if (r) return std::move(*r);
  return std::move(r.error());
}

// A document tool: (session, origin, params).
using ToolFn = tools::ToolResult (*)(Session&, const tools::EditOrigin&, const json&);
template <ToolFn F>
Outcome tool(Session& session, const ToolCall& call) {
  return from(F(session, call.origin, call.params));
}

Outcome select_tool(Session& session, const ToolCall& call) {
  auto tool_name = tools::required_str(call.params, "tool");
  if (!tool_name) return std::move(tool_name.error());
  const std::string& raw = *tool_name;
  const std::string_view name = trim_white_space(raw);
  for (const auto& t : kTools) {
    if (same_ascii_fold(t.name, name)) {
      session.set_tool(std::string(t.id));
      return json{{"tool", t.id}};
    }
  }
  return ToolError{
      fmt::format("There is no tool “{}”. Use one of: select, directSelect, pen, pencil, text, "
                  "line, rectangle, roundedRectangle, ellipse, polygon, star, shapeBuilder, "
                  "scissors, rotate, scale, gradient, width, eyedropper, hand, zoom.",
                  name),
      agent::kInvalidParams};
}

Outcome new_document(Session& session, const ToolCall&) {
  // Replacing the document would lose the person's work.
  if (session.unsaved()) {
    return ToolError{
        "The open document has unsaved changes. Save or close it in Marqueline first.",
        agent::kMissing};
  }
  session.replace_document(mqli_map::load::new_document("Untitled"), std::nullopt, std::nullopt, false,
                           false);
  return json{{"shown", true}};
}

Outcome select(Session& session, const ToolCall& call) {
  const model::Document doc = tools::target_document(session, call.origin);  // O(1)
  const auto it = call.params.find("ids");
  if (it == call.params.end() || it->is_null()) {
    return ToolError{"“ids” is required; pass [] to deselect.", agent::kInvalidParams};
  }
  const auto not_ids = [] {
    return ToolError{"“ids” must be an array of object ids.", agent::kInvalidParams};
  };
  if (!it->is_array()) return not_ids();
  std::vector<model::NodeId> ids;
  std::unordered_set<model::NodeId> seen;
  for (const auto& v : *it) {
    if (!v.is_string()) return not_ids();
  }
  for (const auto& v : *it) {
    const auto& text = v.get_ref<const std::string&>();
    const auto id = tools::resolve_id(doc, text);
    if (!id) return ToolError{tools::no_object_text(text), agent::kInvalidParams};
    if (seen.insert(*id).second) ids.push_back(*id);
  }
  session.select_nodes(std::move(ids));
  return json{{"selection", tools::id_texts(doc, session.selection())}};
}

Outcome document_get(Session& session, const ToolCall& call) {
  const dispatch::AgentReadState state = dispatch::read_state(session, call.origin, false);
  auto out = agent::read::document_get(dispatch::read_context(state), state.document, call.params);
  if (!out) return std::move(out.error());
  return std::move(*out);
}

Outcome selection_get(Session& session, const ToolCall& call) {
  const dispatch::AgentReadState state = dispatch::read_state(session, call.origin, false);
  return agent::read::selection_get(dispatch::read_context(state), state.document);
}

Outcome status_get(Session& session, const ToolCall& call) {
  return agent::read::status_json(
      dispatch::status_snapshot(dispatch::read_state(session, call.origin)));
}

Outcome coop_message(Session& session, const ToolCall& call) {
  return from(dispatch::dispatch_agent_message(session, call.origin, call.method, call.params));
}

Outcome not_implemented(Session&, const ToolCall& call) {
  return agent::method_not_implemented(call.method);
}

}  // namespace

void add_builtin_routes(RequestHandler& handler) {
  // Reads.
  handler.add("document_get", {Wrapper::Read, document_get});
  handler.add("selection_get", {Wrapper::Read, selection_get});
  handler.add("status_get", {Wrapper::Read, status_get});
  // Edits of the target document: a locked one refuses all but select,
  // before the handler runs.
  handler.add("select", {Wrapper::ToolEdit, select});
  handler.add("page", {Wrapper::ToolEdit, tool<tools::pages::page_action>});
  handler.add("rename", {Wrapper::ToolEdit, tool<tools::layout::rename>});
  handler.add("delete", {Wrapper::ToolEdit, tool<tools::layout::delete_objects>});
  handler.add("align", {Wrapper::ToolEdit, tool<tools::layout::align>});
  handler.add("group", {Wrapper::ToolEdit, tool<tools::layout::group>});
  handler.add("arrange", {Wrapper::ToolEdit, tool<tools::layout::arrange>});
  handler.add("ungroup", {Wrapper::ToolEdit, tool<tools::layout::ungroup>});
  handler.add("distribute", {Wrapper::ToolEdit, tool<tools::layout::distribute>});
  handler.add("set_style", {Wrapper::ToolEdit, tool<tools::style::set_style>});
  handler.add("transform", {Wrapper::ToolEdit, tool<tools::style::transform>});
  handler.add("update_object", {Wrapper::ToolEdit, tool<tools::art::update_object>});
  handler.add("create_object", {Wrapper::ToolEdit, tool<tools::frames::create_object>});
  handler.add("frame_selection", {Wrapper::ToolEdit, tool<tools::frames::frame_selection>});
  handler.add("add_auto_layout", {Wrapper::ToolEdit, tool<tools::frames::add_auto_layout>});
  for (const char* name :
       {"place", "pathfinder", "insert_svg", "trace_image", "replace_objects"}) {
    handler.add(name, {Wrapper::ToolEdit, not_implemented});
  }
  // The application's own operations.
  handler.add("select_tool", {Wrapper::Edit, select_tool});
  handler.add("new_document", {Wrapper::Edit, new_document});
  handler.add("command", {Wrapper::Edit, tool<dispatch::apply_named_action>});
  handler.add("quit_app",
              {Wrapper::Edit, [](Session& s, const ToolCall&) { return main::quit_app(s); }});
  // The agent's co-op messages: its cursor, its proposal, typed phrases.
  for (std::string_view name : dispatch::kCoopMessages) {
    handler.add(std::string(name), {Wrapper::Edit, coop_message});
  }
}

}  // namespace app::agent_bridge
