// mql-commands SUBCOMMAND [ARGS...]: looks into the command layer.
//
//   table                        the command table as one JSON array
//   phrase TEXT                  "ok", or the phrase parser's error
//   chord TEXT                   the chord written back, or "no chord"
//   value KIND WORD [UNIT]       a typed slot's value and operator, or "no value"
//                                (KIND: number, length, angle, percent, duration,
//                                colour, token; UNIT: a length's default unit)
//   entry TEXT CURRENT [nounits] a number field's new value, or "no value"
//
// Arguments after the subcommand are taken as they are. Exit codes: 0 a
// result, 1 no result (parse error, no chord, no value), 64 wrong arguments.

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/keys.hpp"
#include "commands/pattern.hpp"
#include "commands/registry.hpp"
#include "commands/value.hpp"

namespace {

using namespace commands;

constexpr int kOk = 0;
constexpr int kNone = 1;
constexpr int kUsage = 64;

int usage() {
  std::fputs(
      "usage: mql-commands table\n"
      "       mql-commands phrase TEXT\n"
      "       mql-commands chord TEXT\n"
      "       mql-commands value KIND WORD [UNIT]\n"
      "       mql-commands entry TEXT CURRENT [nounits]\n",
      stderr);
  return kUsage;
}

int print(std::string_view text, int code) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return code;
}

std::optional<double> read_double(std::string_view text) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) {
    return std::nullopt;
  }
  return v;
}

nlohmann::ordered_json list(std::span<const std::string_view> items) {
  auto out = nlohmann::ordered_json::array();
  for (std::string_view s : items) out.push_back(s);
  return out;
}

int table() {
  const registry::Registry& reg = registry::registry();
  auto out = nlohmann::ordered_json::array();
  for (const Command& c : reg.commands()) {
    const char* handler = c.handler == nullptr      ? "none"
                          : registry::is_waiting(c) ? "waiting"
                                                    : "built";
    out.push_back({
        {"id", c.id},
        {"label", c.label},
        {"phrases", list(c.phrases)},
        {"shortcuts", list(c.shortcuts)},
        {"alt_shortcuts", list(c.alt_shortcuts)},
        {"group", c.group},
        {"handler", handler},
        {"menu", c.menu},
        {"section", c.section},
        {"order", c.order},
        {"modes", c.modes},
        {"needs", static_cast<int>(c.needs)},
        {"kind", static_cast<int>(c.kind)},
        {"edits_document", c.edits_document},
        {"live_preview", c.live_preview},
        {"checkable", c.checkable},
        {"hidden", c.hidden},
    });
  }
  return print(out.dump(), kOk);
}

std::string op_text(value::RelOp op) {
  return std::string(value::rel_op_word(op));
}

std::string colour_text(const value::ColourValue& colour) {
  if (const auto* ref = std::get_if<value::ColourValue::TokenRef>(&colour.value)) {
    return "token " + ref->text;
  }
  const auto& rgba = std::get<value::Rgba>(colour.value);
  const auto byte = [](float c) { return static_cast<int>(std::lround(c * 255.0f)); };
  return fmt::format("rgba {} {} {} {}", byte(rgba[0]), byte(rgba[1]), byte(rgba[2]),
                     byte(rgba[3]));
}

std::string arg_text(const value::ArgValue& v) {
  using value::ArgValue;
  using value::format_exact;
  if (const auto* n = std::get_if<ArgValue::Number>(&v.value)) {
    return format_exact(n->value) + " " + op_text(n->op);
  }
  if (const auto* l = std::get_if<ArgValue::Length>(&v.value)) {
    const bool pct = l->amount.kind == value::LengthAmount::Kind::Percent;
    return format_exact(l->amount.value) + (pct ? "% " : " ") + op_text(l->op);
  }
  if (const auto* a = std::get_if<ArgValue::Angle>(&v.value)) {
    return format_exact(a->degrees) + " " + op_text(a->op);
  }
  if (const auto* p = std::get_if<ArgValue::Percent>(&v.value)) {
    return format_exact(p->value) + " " + op_text(p->op);
  }
  if (const auto* d = std::get_if<ArgValue::Duration>(&v.value)) {
    return format_exact(d->ms) + " " + op_text(d->op);
  }
  return "no value";
}

int value_of(std::string_view kind, std::string_view word, double unit) {
  using pattern::SlotKind;
  if (kind == "colour") {
    const auto colour = value::parse_colour_word(word);
    return colour ? print(colour_text(*colour), kOk) : print("no value", kNone);
  }
  if (kind == "token") {
    const auto token = value::parse_token_word(word);
    return token ? print("token " + *token, kOk) : print("no value", kNone);
  }
  std::optional<SlotKind> slot;
  if (kind == "number") slot = SlotKind::Number;
  if (kind == "length") slot = SlotKind::Length;
  if (kind == "angle") slot = SlotKind::Angle;
  if (kind == "percent") slot = SlotKind::Percent;
  if (kind == "duration") slot = SlotKind::Duration;
  if (!slot) return usage();
  const auto v = value::parse_slot_number(word, *slot, unit);
  return v ? print(arg_text(*v), kOk) : print("no value", kNone);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.empty()) return usage();
  const std::string_view sub = args[0];
  if (sub == "table" && args.size() == 1) return table();
  if (sub == "phrase" && args.size() == 2) {
    const auto parsed = pattern::CommandPattern::parse(args[1]);
    return parsed ? print("ok", kOk) : print(parsed.error(), kNone);
  }
  if (sub == "chord" && args.size() == 2) {
    const auto chord = keys::KeyChord::parse(args[1]);
    return chord ? print(chord->fmt(), kOk) : print("no chord", kNone);
  }
  if (sub == "value" && (args.size() == 3 || args.size() == 4)) {
    double unit = 1.0;
    if (args.size() == 4) {
      const auto u = read_double(args[3]);
      if (!u) return usage();
      unit = *u;
    }
    return value_of(args[1], args[2], unit);
  }
  if (sub == "entry" && (args.size() == 3 || args.size() == 4)) {
    const auto current = read_double(args[2]);
    if (!current || (args.size() == 4 && args[3] != "nounits")) return usage();
    const auto result = value::parse_number_entry(args[1], args.size() == 3, *current);
    return result ? print(value::format_exact(*result), kOk) : print("no value", kNone);
  }
  return usage();
}
