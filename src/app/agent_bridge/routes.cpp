// The routes of agent methods. A handler is one line in add_builtin_routes.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

#include <unordered_set>

#include "agent/encode/ids.hpp"
#include "app/agent_bridge/bridge.hpp"
#include "app/mqli_map/load.hpp"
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

constexpr session::ChangeKind kToolChanged = 6;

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

Outcome select_tool(Session& session, const ToolCall& call) {
  const auto it = call.params.find("tool");
  if (it == call.params.end() || it->is_null()) {
    return ToolError{"“tool” is required.", agent::kInvalidParams};
  }
  if (!it->is_string()) return ToolError{"“tool” must be a string.", agent::kInvalidParams};
  const auto& raw = it->get_ref<const std::string&>();
  if (raw.empty()) return ToolError{"“tool” must not be empty.", agent::kInvalidParams};
  const std::string_view name = trim_white_space(raw);
  for (const auto& t : kTools) {
    if (same_ascii_fold(t.name, name)) {
      session.tool = std::string(t.id);
      session.queue_change(kToolChanged);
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
  const model::Document doc = target_document(session, call.origin);  // O(1)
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
    const auto id = agent::encode::resolve_node_ref(doc, text);
    if (!id) {
      return ToolError{
          fmt::format("No object has the id {}. Call document_get for the current ids.", text),
          agent::kInvalidParams};
    }
    if (seen.insert(*id).second) ids.push_back(*id);
  }
  session.select_nodes(std::move(ids));
  json list = json::array();
  for (const auto id : session.selection()) list.push_back(agent::encode::node_uuid_text(doc, id));
  return json{{"selection", std::move(list)}};
}

Outcome not_implemented(Session&, const ToolCall& call) {
  return agent::method_not_implemented(call.method);
}

}  // namespace

void add_builtin_routes(RequestHandler& handler) {
  // Edits of the target document: a locked one refuses all but select,
  // before the handler runs.
  handler.add("select", {Wrapper::ToolEdit, select});
  for (const char* name :
       {"rename", "delete", "align", "group", "place", "arrange", "ungroup", "set_style",
        "transform", "distribute", "pathfinder", "insert_svg", "trace_image", "update_object",
        "create_object", "frame_selection", "add_auto_layout", "replace_objects"}) {
    handler.add(name, {Wrapper::ToolEdit, not_implemented});
  }
  handler.add("select_tool", {Wrapper::Edit, select_tool});
  handler.add("new_document", {Wrapper::Edit, new_document});
}

}  // namespace app::agent_bridge
