// mql-commands SUBCOMMAND [ARGS...]: looks into the command layer.
//
//   table                        the command table as one JSON array
//   phrase TEXT                  "ok", or the phrase parser's error
//   chord TEXT                   the chord written back, or "no chord"
//   value KIND WORD [UNIT]       a typed slot's value and operator, or "no value"
//                                (KIND: number, length, angle, percent, duration,
//                                colour, token; UNIT: a length's default unit)
//   entry TEXT CURRENT [nounits] a number field's new value, or "no value"
//   match [--mode M] LINE        each step's command id, or the line's error
//                                ("-" reads the line from standard input)
//   run [--mode M] [--select NAME]... IN.mqli OUT.mqli LINE...
//                                runs each line as the command bar's Enter
//                                does (applying selections, modes and the
//                                player's requests as the window does),
//                                printing "step {operation id}", "no
//                                step" or, for a line whose edits left the
//                                document as it was, "no step: nothing
//                                changed" per line and "steps {n}", then saves
//   gesture --tool NAME [--select NAME]... [--zoom Z] IN.mqli OUT.mqli EVENT...
//                                replays pointer and key events through the
//                                tool dispatch (press:X,Y[,shift][,alt][,ctrl],
//                                move:X,Y, release:X,Y,
//                                key:enter|escape|delete|backspace), printing
//                                "step {label}" per recorded undo step and
//                                "note {text}" per note in the order they
//                                happen, then "steps {n}", then saves what was
//                                committed (a gesture left open is not)
//   score QUERY LABEL            "true {score}" or "false"
//   menus MODE                   per menu of the bar: "Title: id id | id"
//   keys MODE CHORD              the ids bound to the chord, one per line
//   remaps JSON                  the stored shortcut remaps that are kept
//
// M and MODE: design, browser, draw, motion or optimize. Options come before
// file names and lines; everything after the first other argument is taken as
// it is. Exit codes: 0 a result, 1 no result (parse error, no chord, no
// value, a line that failed), 64 wrong arguments.

#include <fmt/format.h>

#include <malloc.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/mqli_map/load.hpp"
#include "app/mqli_map/save.hpp"
#include "base/atomic_write.hpp"
#include "commands/cmds/motion.hpp"
#include "commands/engine.hpp"
#include "commands/keys.hpp"
#include "commands/layout_edit.hpp"
#include "commands/line.hpp"
#include "commands/menu.hpp"
#include "commands/palette.hpp"
#include "commands/pattern.hpp"
#include "commands/registry.hpp"
#include "commands/shortcuts.hpp"
#include "commands/tools/dispatch.hpp"
#include "commands/tools/gesture.hpp"
#include "commands/tools/history_host.hpp"
#include "commands/value.hpp"
#include "io/mqli/decode.hpp"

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
      "       mql-commands entry TEXT CURRENT [nounits]\n"
      "       mql-commands match [--mode M] LINE\n"
      "       mql-commands run [--mode M] [--select NAME]... IN.mqli OUT.mqli LINE...\n"
      "       mql-commands gesture --tool NAME [--select NAME]... [--zoom Z] IN.mqli OUT.mqli "
      "EVENT...\n"
      "       mql-commands score QUERY LABEL\n"
      "       mql-commands menus MODE\n"
      "       mql-commands keys MODE CHORD\n"
      "       mql-commands remaps JSON\n",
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

struct Mode {
  AppMode mode = AppMode::Design;
  bool browser_view = false;
};

std::optional<Mode> mode_named(std::string_view name) {
  if (name == "design") return Mode{AppMode::Design, false};
  if (name == "browser") return Mode{AppMode::Design, true};
  if (name == "draw") return Mode{AppMode::Draw, false};
  if (name == "motion") return Mode{AppMode::Motion, false};
  if (name == "optimize") return Mode{AppMode::Optimize, false};
  return std::nullopt;
}

// The options before the first other argument; none on an unknown option.
struct Options {
  Mode mode;
  std::vector<std::string_view> select;
  std::optional<std::string_view> tool;
  double zoom = 1.0;
  std::vector<std::string_view> rest;
};

enum class Allowed { Mode, ModeSelect, Gesture };

std::optional<Options> read_options(std::span<const std::string_view> args, Allowed allowed) {
  const bool select_allowed = allowed != Allowed::Mode;
  const bool gesture = allowed == Allowed::Gesture;
  Options out;
  std::size_t i = 0;
  for (; i < args.size() && args[i].starts_with("--"); i += 2) {
    if (i + 1 >= args.size()) return std::nullopt;
    if (args[i] == "--tool" && gesture) {
      out.tool = args[i + 1];
    } else if (args[i] == "--zoom" && gesture) {
      const auto zoom = read_double(args[i + 1]);
      if (!zoom || !(*zoom > 0.0) || !std::isfinite(*zoom)) return std::nullopt;
      out.zoom = *zoom;
    } else if (args[i] == "--mode" && !gesture) {
      const auto mode = mode_named(args[i + 1]);
      if (!mode) return std::nullopt;
      out.mode = *mode;
    } else if (args[i] == "--select" && select_allowed) {
      out.select.push_back(args[i + 1]);
    } else {
      return std::nullopt;
    }
  }
  out.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return out;
}

// What the load freed was freed on the reading thread, whose free pages no
// other thread reuses: they go back before the save takes fresh ones.
void release_load_leftovers() {
  malloc_trim(0);
}

int match(const Options& options) {
  if (options.rest.size() != 1) return usage();
  std::string line(options.rest[0]);
  if (line == "-") line.assign(std::istreambuf_iterator<char>(std::cin), {});
  const auto steps = registry::match_line(registry::registry(), line, 1.0,
                                          mode_bit(options.mode.mode, options.mode.browser_view));
  if (!steps) return print(registry::LineError::parse(steps.error()).fmt(), kNone);
  std::string out;
  for (const registry::LineStep& step : *steps) {
    out += step.id;
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return kOk;
}

int run(const Options& options) {
  if (options.rest.size() < 3) return usage();
  const std::string in(options.rest[0]);
  const std::string out_path(options.rest[1]);
  auto opened = app::mqli_map::load::open_document_file(in, "Untitled",
                                                        app::mqli_map::load::auto_layout());
  if (!opened) return print(opened.error(), kNone);
  release_load_leftovers();
  const auto& base = *opened->loaded.base;
  model::history::EditHistory history =
      model::history::EditHistory::make(opened->loaded.document, commands::auto_layout_hook);
  CommandEnv env = CommandEnv::make(app::mqli_map::initial_page(history.document(), base));
  env.mode = options.mode.mode;
  env.browser_view = options.mode.browser_view;
  for (std::string_view name : options.select) {
    const auto id = cmds::resolve_node_ref(CommandContext(env, history.document()), name);
    if (!id) return print(message(id.error()), kNone);
    env.selection.push_back(*id);
  }
  engine::LineEngine bar;
  for (std::size_t i = 2; i < options.rest.size(); ++i) {
    const std::size_t before = history.undo_count();
    engine::preview_line(bar, registry::registry(), history, env, options.rest[i]);
    const auto* error = std::get_if<engine::LineStatus::Error>(&bar.status.state);
    const std::string error_text = error ? error->error.fmt() : std::string();
    engine::CommitResult result = engine::commit_line(bar, history, env);
    if (std::holds_alternative<engine::CommitResult::Nothing>(result.result)) {
      return print("Nothing to run", kNone);
    }
    if (std::holds_alternative<engine::CommitResult::HandOver>(result.result)) {
      return print(error_text, kNone);
    }
    if (const auto* refused = std::get_if<engine::CommitResult::HistoryFailed>(&result.result)) {
      return print(model::message(refused->error), kNone);
    }
    auto& done = std::get<engine::CommitResult::Done>(result.result);
    if (done.selection) env.selection = std::move(*done.selection);
    for (const CommandEffect& effect : done.effects) {
      if (const auto* select = std::get_if<CommandEffect::Select>(&effect.effect)) {
        env.selection = select->ids;
      } else if (const auto* set = std::get_if<CommandEffect::SetMode>(&effect.effect)) {
        if (set->mode == env.mode) continue;
        // As the window does: a new mode starts with nothing selected.
        env.mode = set->mode;
        env.browser_view = env.browser_view && set->mode == AppMode::Design;
        env.selection.clear();
        env.player.selected_keyframes.clear();
        env.player.playing = false;
      } else if (const auto* playback = std::get_if<Playback>(&effect.effect)) {
        cmds::motion::apply(env.player, *playback,
                            cmds::motion::timeline_length(history.document(), env.page));
      }
    }
    if (history.undo_count() > before && history.last_step()->meta.op) {
      print(fmt::format("step {}", history.last_step()->meta.op->view()), kOk);
    } else {
      print(done.edited && !done.changed ? "no step: nothing changed" : "no step", kOk);
    }
  }
  print(fmt::format("steps {}", history.undo_count()), kOk);
  app::mqli_map::save::SaveOptions save;
  save.shown_page = env.page;
  const std::string bytes = io::mqli::encode_document(
      app::mqli_map::save::document_to_file_taking(history.document(),
                                                   std::move(opened->loaded.base), save));
  if (auto written = base::atomic_write(out_path, bytes); !written) {
    return print(base::message(written.error()), kNone);
  }
  return kOk;
}

int gesture(const Options& options) {
  if (options.rest.size() < 2) return usage();
  std::vector<tools::GestureEvent> events;
  for (std::size_t i = 2; i < options.rest.size(); ++i) {
    const auto event = tools::parse_gesture_event(options.rest[i]);
    if (!event) return usage();
    events.push_back(*event);
  }
  const std::string in(options.rest[0]);
  const std::string out_path(options.rest[1]);
  auto opened =
      app::mqli_map::load::open_document_file(in, "Untitled", app::mqli_map::load::auto_layout());
  if (!opened) return print(opened.error(), kNone);
  release_load_leftovers();
  const auto& base = *opened->loaded.base;
  model::history::EditHistory history =
      model::history::EditHistory::make(opened->loaded.document, commands::auto_layout_hook);
  CommandEnv env = CommandEnv::make(app::mqli_map::initial_page(history.document(), base));
  for (std::string_view name : options.select) {
    const auto id = cmds::resolve_node_ref(CommandContext(env, history.document()), name);
    if (!id) return print(message(id.error()), kNone);
    env.selection.push_back(*id);
  }
  tools::HistoryToolHost host(history, env.page, env.selection);
  tools::ToolStates states;
  tools::set_tool(states, host, tools::tool_kind(*options.tool));
  tools::replay(states, host, events, options.zoom);
  for (const std::string& line : host.transcript()) print(line, kOk);
  print(fmt::format("steps {}", history.undo_count()), kOk);
  app::mqli_map::save::SaveOptions save;
  save.shown_page = env.page;
  const std::string bytes =
      io::mqli::encode_document(app::mqli_map::save::document_to_file_taking(
          history.base(), std::move(opened->loaded.base), save));
  if (auto written = base::atomic_write(out_path, bytes); !written) {
    return print(base::message(written.error()), kNone);
  }
  return kOk;
}

int menus(std::string_view mode_name) {
  const auto mode = mode_named(mode_name);
  if (!mode) return usage();
  std::string out;
  for (const menu::Menu& m :
       menu::menus_for_mode(registry::registry(), {}, mode_bit(mode->mode, mode->browser_view))) {
    out += m.title;
    out += ':';
    for (std::size_t s = 0; s < m.sections.size(); ++s) {
      if (s > 0) out += " |";
      for (const menu::MenuEntry& e : m.sections[s]) {
        out += ' ';
        out += e.id;
      }
    }
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return kOk;
}

int keys_for(std::string_view mode_name, std::string_view chord_text) {
  const auto mode = mode_named(mode_name);
  if (!mode) return usage();
  const auto chord = keys::KeyChord::parse(chord_text);
  if (!chord) return print("no chord", kNone);
  const auto ids = shortcuts::commands_for_chord({}, registry::registry(), *chord,
                                                 mode_bit(mode->mode, mode->browser_view));
  for (std::string_view id : ids) print(id, kOk);
  return kOk;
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
  if (sub == "match" || sub == "run") {
    const auto options = read_options(std::span(args).subspan(1),
                                      sub == "run" ? Allowed::ModeSelect : Allowed::Mode);
    if (!options) return usage();
    return sub == "match" ? match(*options) : run(*options);
  }
  if (sub == "gesture") {
    const auto options = read_options(std::span(args).subspan(1), Allowed::Gesture);
    if (!options || !options->tool) return usage();
    return gesture(*options);
  }
  if (sub == "score" && args.size() == 3) {
    const palette::Score s = palette::score(args[1], args[2]);
    return print(s.matched ? fmt::format("true {}", s.score) : std::string("false"), kOk);
  }
  if (sub == "menus" && args.size() == 2) return menus(args[1]);
  if (sub == "keys" && args.size() == 3) return keys_for(args[1], args[2]);
  if (sub == "remaps" && args.size() == 2) {
    const auto parsed = shortcuts::parse_remaps(registry::registry(), args[1]);
    if (parsed.message) return print(*parsed.message, kNone);
    return print(shortcuts::remaps_to_json(parsed.remaps), kOk);
  }
  return usage();
}
