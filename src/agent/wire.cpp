#include "agent/wire.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace agent {

using nlohmann::json;

ToolError no_document_open() {
  return {"No document is open in Marqueline. Open one first, or call open.", kNoDocument};
}

ToolError index_not_whole() {
  return {"“index” must be a whole number.", kInvalidParams};
}

ToolError method_not_implemented(std::string_view method) {
  return {fmt::format("The method “{}” is not implemented in this build yet.", method),
          kInternalError};
}

ToolError no_such_method(std::string_view method) {
  return {fmt::format("There is no method “{}”. Run `marqueline agent --help` for the list.",
                      method),
          kMethodNotFound};
}

ToolError not_open_to_agents(std::string_view method) {
  return {fmt::format("The method “{}” is not open to agents.", method), kMethodNotFound};
}

namespace wire {
namespace {

constexpr std::size_t kMaxDepth = 256;

bool is_ws(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Why a line that begins with a bracket or a brace failed to parse, for the
// syntax errors the reader lumps together. A structural scan, iterative and
// linear in the line.
std::string_view syntax_reason(std::string_view s) {
  enum class State { Value, ValueAfterComma, ValueOrClose, KeyOrClose, KeyAfterComma, Colon, Next };
  const auto last_is_brace = [&] {
    std::size_t end = s.size();
    while (end > 0 && is_ws(s[end - 1])) --end;
    return end > 0 && s[end - 1] == '}';
  };
  const auto trailing_comma = [&]() -> std::string_view {
    return last_is_brace() ? "object is missing after a comma" : "illegal value";
  };
  std::vector<char> stack;  // '[' or '{'
  State state = State::Value;
  std::size_t i = 0;
  const auto skip_ws = [&] {
    while (i < s.size() && is_ws(s[i])) ++i;
  };
  // A string starting at s[i] == '"'; false on a bad escape or control byte.
  // Sets `ended` when the line stops inside it.
  const auto scan_string = [&](bool& ended) {
    ++i;
    while (i < s.size()) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c == '"') {
        ++i;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (i + 1 >= s.size()) break;
        const char e = s[i + 1];
        if (e == 'u') {
          for (std::size_t k = 2; k < 6; ++k) {
            if (i + k >= s.size()) {
              ended = true;
              return true;
            }
            if (!std::isxdigit(static_cast<unsigned char>(s[i + k]))) return false;
          }
          i += 6;
          continue;
        }
        if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) return false;
        i += 2;
        continue;
      }
      ++i;
    }
    ended = true;
    return true;
  };
  const auto value_done = [&] { state = State::Next; };
  while (true) {
    skip_ws();
    if (i >= s.size()) return "illegal value";  // the reader saw an end we did not
    const char c = s[i];
    if (stack.empty() && state == State::Next) return "garbage at the end of the document";
    switch (state) {
      case State::Value:
      case State::ValueAfterComma:
      case State::ValueOrClose: {
        if (c == ']' || c == '}') {
          if (state == State::ValueAfterComma) return trailing_comma();
          if (state == State::ValueOrClose && c == ']') {
            stack.pop_back();
            ++i;
            value_done();
            continue;
          }
          return "illegal value";
        }
        if (c == '[' || c == '{') {
          if (stack.size() >= kMaxDepth) return "illegal value";
          stack.push_back(c);
          ++i;
          state = c == '[' ? State::ValueOrClose : State::KeyOrClose;
          continue;
        }
        if (c == '"') {
          bool ended = false;
          if (!scan_string(ended)) return "illegal value";
          if (ended) return "illegal value";
          value_done();
          continue;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
          const std::size_t start = i;
          while (i < s.size() && std::string_view("+-.eE0123456789").find(s[i]) !=
                                     std::string_view::npos) {
            ++i;
          }
          const std::string_view t = s.substr(start, i - start);
          std::size_t k = 0;
          bool ok = true;
          if (k < t.size() && t[k] == '-') ++k;
          if (k < t.size() && t[k] == '0') {
            ++k;
          } else if (k < t.size() && t[k] >= '1' && t[k] <= '9') {
            while (k < t.size() && std::isdigit(static_cast<unsigned char>(t[k]))) ++k;
          } else {
            ok = false;
          }
          if (ok && k < t.size() && t[k] == '.') {
            ++k;
            const std::size_t d = k;
            while (k < t.size() && std::isdigit(static_cast<unsigned char>(t[k]))) ++k;
            ok = k > d;
          }
          if (ok && k < t.size() && (t[k] == 'e' || t[k] == 'E')) {
            ++k;
            if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
            const std::size_t d = k;
            while (k < t.size() && std::isdigit(static_cast<unsigned char>(t[k]))) ++k;
            ok = k > d;
          }
          if (!ok || k != t.size()) return "missing value separator";
          value_done();
          continue;
        }
        for (std::string_view lit : {"true", "false", "null"}) {
          if (s.substr(i, lit.size()) == lit) {
            i += lit.size();
            value_done();
            goto next;
          }
        }
        return "illegal value";
      next:
        continue;
      }
      case State::KeyOrClose:
      case State::KeyAfterComma: {
        if (c == '}') {
          if (state == State::KeyAfterComma) return trailing_comma();
          stack.pop_back();
          ++i;
          value_done();
          continue;
        }
        if (c != '"') return "unterminated object";
        bool ended = false;
        if (!scan_string(ended) || ended) return "illegal value";
        state = State::Colon;
        continue;
      }
      case State::Colon:
        if (c != ':') return "missing name separator";
        ++i;
        state = State::Value;
        continue;
      case State::Next: {
        const bool array = stack.back() == '[';
        if (c == ',') {
          ++i;
          state = array ? State::ValueAfterComma : State::KeyAfterComma;
          continue;
        }
        if (c == (array ? ']' : '}')) {
          stack.pop_back();
          ++i;
          value_done();
          continue;
        }
        return array ? "missing value separator" : "unterminated object";
      }
    }
  }
}

std::string_view failure_reason(std::string_view line, const base::json::JsonError& error) {
  std::size_t first = 0;
  while (first < line.size() && is_ws(line[first])) ++first;
  if (first == line.size()) return "illegal value";
  const char c = line[first];
  using K = base::json::JsonErrorKind;
  if (c == '"') return error.kind == K::UnexpectedEnd ? "unterminated string" : "illegal value";
  if (c != '[' && c != '{') return "illegal value";
  switch (error.kind) {
    case K::UnexpectedEnd:
      return c == '[' ? "unterminated array" : "unterminated object";
    case K::NumberTooLarge:
      return "illegal number";
    case K::Syntax:
      return syntax_reason(line);
    default:
      return "illegal value";
  }
}

json parse_error(std::string_view reason) {
  return error_response(nullptr, kParseError, fmt::format("The request is not JSON: {}.", reason));
}

}  // namespace

std::size_t parsed_size(std::string_view text) {
  // What nlohmann::json allocates: a 16-byte value per element; a string
  // keeps its text in a heap std::string, an array its vector, an object a
  // map node per member (its key a string of its own).
  constexpr std::size_t kValue = sizeof(json);
  constexpr std::size_t kString = sizeof(std::string) + 16;
  constexpr std::size_t kArray = sizeof(std::vector<json>) + 16;
  constexpr std::size_t kObject = 64;
  constexpr std::size_t kMember = 48 + sizeof(std::string) + kValue;
  std::size_t total = kValue;
  std::vector<char> open;  // '[' or '{', for telling keys from values
  bool after_key = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '"': {
        const std::size_t start = ++i;
        while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
        const std::size_t length = std::min(i, text.size()) - start;
        const bool key = !open.empty() && open.back() == '{' && !after_key;
        // A key's text sits in its map node; a value's in a string of its own.
        total += (key ? kMember : kValue + kString) + (length > 15 ? length + 1 : 0);
        after_key = key;
        break;
      }
      case '[':
      case '{':
        total += kValue + (c == '[' ? kArray : kObject);
        open.push_back(c);
        after_key = false;
        break;
      case ']':
      case '}':
        if (!open.empty()) open.pop_back();
        after_key = false;
        break;
      case ',':
        after_key = false;
        break;
      case ':':
        after_key = true;
        break;
      default:
        // A number or a literal: one value, its text skipped.
        if (c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' || c == 'n') {
          total += kValue;
          while (i + 1 < text.size() &&
                 std::string_view(",]}: \t\r\n").find(text[i + 1]) == std::string_view::npos) {
            ++i;
          }
          after_key = false;
        }
        break;
    }
  }
  return total;
}

std::variant<RpcRequest, json> parse_request(std::string_view line, std::size_t budget) {
  if (budget != SIZE_MAX && parsed_size(line) > budget) {
    return error_response(
        nullptr, kInvalidRequest,
        fmt::format("The request would take more than {} MB of memory once read. Send less in one "
                    "request.",
                    budget / (1024 * 1024)));
  }
  auto parsed = base::json::parse(line);
  if (!parsed) return parse_error(failure_reason(line, parsed.error()));
  json& value = *parsed;
  if (!value.is_object() && !value.is_array()) return parse_error("illegal value");
  json id = nullptr;
  bool has_id = false;
  if (value.is_object()) {
    if (auto it = value.find("id"); it != value.end()) {
      id = *it;
      has_id = true;
    }
  }
  const auto invalid = [&] {
    return error_response(id, kInvalidRequest, "Send a JSON-RPC 2.0 request with a method.");
  };
  if (!value.is_object()) return invalid();
  const auto version = value.find("jsonrpc");
  const auto method = value.find("method");
  if (version == value.end() || !version->is_string() || version->get_ref<const std::string&>() != "2.0" ||
      method == value.end() || !method->is_string()) {
    return invalid();
  }
  RpcRequest request;
  request.method = std::move(method->get_ref<std::string&>());
  if (has_id) request.id = std::move(id);
  if (auto params = value.find("params"); params != value.end() && !params->is_null()) {
    if (!params->is_object()) {
      return error_response(request.id.value_or(nullptr), kInvalidParams,
                            "Params must be a JSON object.");
    }
    request.params = std::move(*params);
  }
  return request;
}

std::optional<json> response(const RpcRequest& request, const Outcome& outcome) {
  if (!request.id) return std::nullopt;
  json id = *request.id;
  normalize_numbers(id);
  if (const auto* error = std::get_if<ToolError>(&outcome)) {
    return error_response(id, error->code, error->message);
  }
  json result = std::get<json>(outcome);
  normalize_numbers(result);
  return result_response(id, std::move(result));
}

json error_response(const json& id, std::int64_t code, std::string_view message) {
  json answer = json::object();
  answer["error"] = json{{"code", code}, {"message", message}};
  answer["id"] = id;
  answer["jsonrpc"] = "2.0";
  return answer;
}

json result_response(const json& id, json result) {
  json answer = json::object();
  answer["id"] = id;
  answer["jsonrpc"] = "2.0";
  answer["result"] = std::move(result);
  return answer;
}

json request(const json& id, std::string_view method, json params) {
  json out = json::object();
  out["id"] = id;
  out["jsonrpc"] = "2.0";
  out["method"] = method;
  out["params"] = std::move(params);
  return out;
}

json notification(std::string_view method, json params) {
  json out = json::object();
  out["jsonrpc"] = "2.0";
  out["method"] = method;
  out["params"] = std::move(params);
  return out;
}

std::string to_line(const json& value) {
  std::string line = value.dump(-1, ' ', false, json::error_handler_t::replace);
  line.push_back('\n');
  return line;
}

void write_pretty(const json& value, std::size_t depth, std::string& out) {
  // One frame per open container: where its walk stands.
  struct Frame {
    const json* container;
    json::const_iterator it;
    std::size_t depth;
  };
  const auto indent = [&](std::size_t d) { out.append(4 * d, ' '); };
  std::vector<Frame> stack;
  const auto open = [&](const json& v, std::size_t d) {
    if (v.is_object() || v.is_array()) {
      out += v.is_object() ? "{\n" : "[\n";
      stack.push_back({&v, v.begin(), d});
    } else {
      out += v.dump(-1, ' ', false, json::error_handler_t::replace);
    }
  };
  open(value, depth);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.it == f.container->end()) {
      indent(f.depth);
      out += f.container->is_object() ? '}' : ']';
      stack.pop_back();
      if (!stack.empty()) {
        Frame& parent = stack.back();
        out += parent.it == parent.container->end() ? "\n" : ",\n";
      }
      continue;
    }
    const json& child = *f.it;
    indent(f.depth + 1);
    if (f.container->is_object()) {
      out += json(f.it.key()).dump();
      out += ": ";
    }
    ++f.it;
    const bool last = f.it == f.container->end();
    const std::size_t d = f.depth + 1;
    if (child.is_object() || child.is_array()) {
      open(child, d);  // its closing writes the separator
    } else {
      open(child, d);
      out += last ? "\n" : ",\n";
    }
  }
}

std::string pretty_line(const json& value) {
  std::string out;
  write_pretty(value, 0, out);
  out.push_back('\n');
  return out;
}

json number(double value) {
  if (!std::isfinite(value)) return nullptr;
  if (value == std::trunc(value) && std::fabs(value) < 9e15) {
    return static_cast<std::int64_t>(value);
  }
  return value;
}

void normalize_numbers(json& value) {
  std::vector<json*> todo{&value};
  while (!todo.empty()) {
    json* v = todo.back();
    todo.pop_back();
    if (v->is_number_float()) {
      *v = number(v->get<double>());
    } else if (v->is_structured()) {
      for (auto& child : *v) todo.push_back(&child);
    }
  }
}

}  // namespace wire
}  // namespace agent
