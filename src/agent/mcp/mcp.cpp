#include "agent/mcp/mcp.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "agent/client.hpp"
#include "base/base64.hpp"

namespace agent::mcp {

using nlohmann::json;

namespace {

constexpr std::string_view kInstructions =
    "Drives the Marqueline vector editor that is open on this desktop. Read with document_get, "
    "selection_get and render (look at the PNG it returns). Every edit goes into one proposal "
    "the user sees live; they press Enter to keep it or Esc to discard it, so you can't accept "
    "your own work. Call proposal_finish with a title and summary when you are done. "
    "Coordinates are points, y down, on the canvas; document_get lists each frame's place.";

json initialize_answer() {
  json out = json::object();
  out["capabilities"] = json{{"tools", json{{"listChanged", false}}}};
  out["instructions"] = kInstructions;
  out["protocolVersion"] = kProtocolVersion;
  out["serverInfo"] =
      json{{"name", "marqueline"}, {"title", "Marqueline"}, {"version", "0.2.3-beta.5"}};
  return out;
}

const json& tool_list() {
  static const json list = [] {
    json tools = json::array();
    for (const auto* list : {&registry::methods(), &registry::coop_methods()}) {
      for (const auto& m : *list) {
        if (m.mcp) tools.push_back(tool_entry(m));
      }
    }
    return json{{"tools", std::move(tools)}};
  }();
  return list;
}

json text_item(std::string text) { return json{{"text", std::move(text)}, {"type", "text"}}; }

// The picture a render answer names: a regular file of at most 8 MiB, read
// whole; anything else is left out. A special file (a FIFO, /dev/zero) could
// otherwise hold the server for ever.
std::optional<std::string> picture_at(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
      static_cast<std::uintmax_t>(st.st_size) <= kMaxImageBytes) {
    std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t have = 0;
    bool ok = true;
    while (have < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      have += static_cast<std::size_t>(n);
    }
    // A file that grew past its size while we read is not the picture stated.
    if (ok && have <= static_cast<std::size_t>(st.st_size)) {
      bytes.resize(have);
      out = std::move(bytes);
    }
  }
  ::close(fd);
  return out;
}

Outcome call_tool(ToolForwarder& tools, const json& params) {
  std::string name;
  if (auto it = params.find("name"); it != params.end() && it->is_string()) {
    name = it->get<std::string>();
  }
  const registry::Method* method = registry::find(name);
  if (method == nullptr || !method->mcp) {
    return ToolError{fmt::format("There is no tool “{}”.", name), kInvalidParams};
  }
  json arguments = json::object();
  if (auto it = params.find("arguments"); it != params.end() && !it->is_null()) {
    if (!it->is_object()) return ToolError{"Tool arguments must be a JSON object.", kInvalidParams};
    arguments = *it;
  }
  Outcome outcome = tools.call(name, arguments);
  json result = json::object();
  if (const auto* error = std::get_if<ToolError>(&outcome)) {
    result["content"] = json::array({text_item(error->message)});
    result["isError"] = true;
    return result;
  }
  const json& value = std::get<json>(outcome);
  json content = json::array({text_item(wire::pretty_line(value))});
  if (name == "render" && value.is_object()) {
    if (auto path = value.find("path"); path != value.end() && path->is_string()) {
      if (auto png = picture_at(path->get<std::string>())) {
        content.push_back(json{{"data", base::base64_encode(*png)},
                               {"mimeType", "image/png"},
                               {"type", "image"}});
      }
    }
  }
  result["content"] = std::move(content);
  result["isError"] = false;
  return result;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a closed reader loses the answer, nothing more
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void answer_line(std::string_view line, ToolForwarder& tools, int out_fd) {
  constexpr std::string_view kTrim = " \t\n\v\f\r";
  const auto b = line.find_first_not_of(kTrim);
  if (b == std::string_view::npos) return;
  line = line.substr(b, line.find_last_not_of(kTrim) - b + 1);
  auto parsed = wire::parse_request(line);
  std::optional<json> answer;
  if (auto* refused = std::get_if<json>(&parsed)) {
    answer = std::move(*refused);
  } else {
    const auto& request = std::get<RpcRequest>(parsed);
    answer = wire::response(request, handle(tools, request.method, request.params));
  }
  if (answer) write_all(out_fd, wire::to_line(*answer));
}

}  // namespace

Outcome ClientForwarder::call(std::string_view method, const json& arguments) {
  auto result = client_.call(method, arguments, client::kCallTimeout);
  if (!result) return std::move(result.error());
  return std::move(*result);
}

json tool_entry(const registry::Method& method) {
  json out = json::object();
  out["description"] = method.description;
  out["inputSchema"] = method.input_schema;
  out["name"] = method.name;
  return out;
}

Outcome handle(ToolForwarder& tools, std::string_view method, const json& params) {
  if (method == "ping") return json::object();
  if (method == "initialize") return initialize_answer();
  if (method == "tools/list") return tool_list();
  if (method == "tools/call") return call_tool(tools, params);
  if (method.starts_with("notifications/")) return json::object();
  return ToolError{fmt::format("Marqueline's MCP server has no method “{}”.", method),
                   kMethodNotFound};
}

int serve(int in_fd, int out_fd, ToolForwarder& tools) {
  // A reader that went away must not end the server: answers are lost instead.
  (void)std::signal(SIGPIPE, SIG_IGN);
  std::string buffer;
  std::size_t scanned = 0;     // bytes at the front known to hold no LF
  bool skipping = false;       // inside a line already refused as too large
  std::string chunk(65536, '\0');
  const std::string too_large = wire::to_line(
      wire::error_response(nullptr, kInvalidRequest, "The request is larger than 64 MB."));
  while (true) {
    const ssize_t n = ::read(in_fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view data(chunk.data(), static_cast<std::size_t>(n));
    if (skipping) {
      const auto nl = data.find('\n');
      if (nl == std::string_view::npos) continue;
      data.remove_prefix(nl + 1);
      skipping = false;
    }
    buffer.append(data);
    std::size_t head = 0;
    while (true) {
      const std::size_t nl = buffer.find('\n', head + scanned);
      if (nl == std::string::npos) {
        scanned = buffer.size() - head;
        break;
      }
      if (nl - head > kMaxLineBytes) {
        write_all(out_fd, too_large);
      } else {
        answer_line(std::string_view(buffer).substr(head, nl - head), tools, out_fd);
      }
      head = nl + 1;
      scanned = 0;
    }
    buffer.erase(0, head);
    if (buffer.size() > kMaxLineBytes) {
      write_all(out_fd, too_large);
      std::string().swap(buffer);
      scanned = 0;
      skipping = true;
    }
  }
  // The last line may come without its LF.
  if (!skipping && !buffer.empty()) answer_line(buffer, tools, out_fd);  // at most the limit
  return 0;
}

int serve(int in_fd, int out_fd, client::Client& client) {
  client.load_token();
  ClientForwarder forwarder(client);
  return serve(in_fd, out_fd, forwarder);
}

}  // namespace agent::mcp
