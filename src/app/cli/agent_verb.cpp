#include "app/cli/agent_verb.hpp"

#include <fmt/format.h>

#include <istream>
#include <nlohmann/json.hpp>
#include <ostream>

#include "agent/client.hpp"
#include "agent/wire.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"

namespace app::cli {

using nlohmann::json;

namespace {

constexpr std::string_view kUsageHead =
    "Usage: marqueline agent <method> [json-params | -]\n"
    "       marqueline agent <method> --help\n"
    "       marqueline --mcp\n"
    "\n"
    "Sends one request to the running Marqueline and prints the result as JSON.\n"
    "Pass - to read the params from stdin. Edits go into a proposal the user\n"
    "keeps with Enter or discards with Esc.\n";

constexpr std::size_t kNameColumn = 17;

std::string first_sentence(std::string_view description) {
  const auto end = description.find(". ");
  return std::string(end == std::string_view::npos ? description : description.substr(0, end));
}

std::string text_or_empty(const json& v) { return v.is_string() ? v.get<std::string>() : ""; }

std::string kind_text(const json& param) {
  const auto joined = [](const json& list) {
    std::string out;
    bool first = true;
    for (const auto& v : list) {
      if (!first) out += '|';
      first = false;
      out += text_or_empty(v);
    }
    return out;
  };
  if (!param.is_object()) return "";
  if (auto e = param.find("enum"); e != param.end() && e->is_array()) return joined(*e);
  if (auto t = param.find("type"); t != param.end()) {
    if (t->is_string()) return t->get<std::string>();
    if (t->is_array()) return joined(*t);
  }
  return "";
}

// Where a JSON reader's error sits, as people count lines and columns.
std::string describe(std::string_view text, const base::json::JsonError& e) {
  std::size_t line = 1;
  std::size_t column = 1;
  const std::size_t end = std::min(e.offset, text.size());
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++column;
    }
  }
  using K = base::json::JsonErrorKind;
  std::string what;
  switch (e.kind) {
    case K::Syntax: what = e.detail.empty() ? "syntax error" : e.detail; break;
    case K::Empty: what = "no value"; break;
    case K::UnexpectedEnd: what = "the text ends inside a value"; break;
    case K::ByteOrderMark: what = "a byte-order mark"; break;
    case K::TooDeep: what = "nested too deeply"; break;
    case K::DuplicateKey: what = "a repeated key"; break;
    case K::NumberTooLarge: what = fmt::format("the number {} is too large", e.detail); break;
    case K::TooLarge: what = "too many values"; break;
    case K::OutOfMemory: what = "not enough memory"; break;
  }
  return fmt::format("{} at line {}, column {}", what, line, column);
}

std::string read_all(std::istream& in) {
  std::string text;
  char chunk[65536];
  while (text.size() <= kMaxParamsBytes && in.read(chunk, sizeof chunk).gcount() > 0) {
    text.append(chunk, static_cast<std::size_t>(in.gcount()));
  }
  return text;
}

}  // namespace

std::string agent_usage_text() {
  std::string out(kUsageHead);
  std::string group;
  for (const auto& m : agent::registry::methods()) {
    if (m.group != group) {
      group = m.group;
      std::string heading = group;
      if (!heading.empty() && heading.front() >= 'a' && heading.front() <= 'z') {
        heading.front() = static_cast<char>(heading.front() - 'a' + 'A');
      }
      out += fmt::format("\n{}:\n", heading);
    }
    out += "  ";
    out += m.name;
    const std::size_t width = base::count_chars(m.name);
    if (width < kNameColumn) out.append(kNameColumn - width, ' ');
    out += first_sentence(m.description);
    out += '\n';
  }
  return out;
}

std::string method_help(const agent::registry::Method& method) {
  std::string out = fmt::format("{}: {}\n\nParameters:\n", method.name, method.description);
  const json& schema = method.input_schema;
  const json* properties = nullptr;
  if (schema.is_object()) {
    if (auto p = schema.find("properties"); p != schema.end() && p->is_object() && !p->empty()) {
      properties = &*p;
    }
  }
  if (properties == nullptr) return out + "  (none)\n";
  const json* required = nullptr;
  if (auto r = schema.find("required"); r != schema.end() && r->is_array()) required = &*r;
  for (auto it = properties->begin(); it != properties->end(); ++it) {
    bool is_required = false;
    if (required != nullptr) {
      for (const auto& name : *required) {
        if (name.is_string() && name.get_ref<const std::string&>() == it.key()) is_required = true;
      }
    }
    std::string description;
    if (it->is_object()) {
      if (auto d = it->find("description"); d != it->end()) description = ": " + text_or_empty(*d);
    }
    out += fmt::format("  {} ({}{}){}\n", it.key(), kind_text(*it),
                       is_required ? ", required" : "", description);
  }
  return out;
}

bool run_agent(std::span<const std::string> args, agent::client::Client& client,
               std::ostream& out, std::ostream& err, std::istream& in) {
  const auto fail = [&](std::string_view text) {
    err << text << std::flush;
    return true;
  };
  if (args.empty()) return fail(agent_usage_text());
  const std::string& name = args[0];
  if (name == "-h" || name == "help" || name == "--help") {
    out << agent_usage_text() << std::flush;
    return false;
  }
  const agent::registry::Method* method = agent::registry::find(name);
  if (method == nullptr) return fail(agent::no_such_method(name).message + "\n");
  if (args.size() > 1 && (args[1] == "-h" || args[1] == "--help")) {
    out << method_help(*method) << std::flush;
    return false;
  }
  if (args.size() > 2) {
    return fail(fmt::format(
        "Pass the params as one JSON argument, quoted: marqueline agent {} '{{…}}'\n",
        method->name));
  }
  std::optional<json> params;
  if (args.size() == 2) {
    const std::string text = args[1] == "-" ? read_all(in) : args[1];
    if (text.size() > kMaxParamsBytes) return fail("The params are larger than 64 MB.\n");
    auto parsed = base::json::parse(text);
    if (!parsed) {
      return fail(fmt::format(
          "The params must be a JSON object, such as '{{\"ids\": [\"…\"]}}': {}.\n",
          describe(text, parsed.error())));
    }
    if (!parsed->is_object()) {
      return fail("The params must be a JSON object, such as '{\"ids\": [\"…\"]}'.\n");
    }
    params = std::move(*parsed);
  }
  auto answer = client.call(method->name, params, agent::client::kCallTimeout);
  if (!answer) return fail(answer.error().message + "\n");
  out << agent::wire::pretty_line(*answer) << std::flush;
  return false;
}

}  // namespace app::cli
