#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "commands/cmds/cmds.hpp"
#include "commands/frame.hpp"
#include "commands/keys.hpp"
#include "commands/registry.hpp"

namespace commands::registry {
namespace {

const std::vector<Command>& table() {
  static const std::vector<Command> t = command_table();
  return t;
}

const Command& entry(std::string_view id) {
  const Command* c = registry().find(id);
  EXPECT_NE(c, nullptr) << id;
  static const Command none{};
  return c ? *c : none;
}

template <class F>
std::size_t count_if(F f) {
  return static_cast<std::size_t>(std::count_if(table().begin(), table().end(), f));
}

TEST(CommandTable, Counts) {
  ASSERT_EQ(table().size(), 329u);
  EXPECT_EQ(count_if([](const Command& c) { return c.handler != nullptr; }), 176u);
  EXPECT_EQ(count_if([](const Command& c) { return c.handler == nullptr; }), 153u);
  EXPECT_EQ(count_if([](const Command& c) { return !c.phrases.empty(); }), 144u);
  std::size_t phrases = 0, chords = 0, alts = 0;
  for (const Command& c : table()) {
    phrases += c.phrases.size();
    chords += c.shortcuts.size();
    alts += c.alt_shortcuts.size();
  }
  EXPECT_EQ(phrases, 203u);
  EXPECT_EQ(chords, 140u);
  EXPECT_EQ(alts, 8u);
  EXPECT_EQ(count_if([](const Command& c) { return !c.shortcuts.empty(); }), 135u);
  EXPECT_EQ(count_if([](const Command& c) { return !c.alt_shortcuts.empty(); }), 8u);
  EXPECT_EQ(count_if([](const Command& c) { return c.hidden; }), 15u);
  EXPECT_EQ(count_if([](const Command& c) { return c.live_preview; }), 59u);
  EXPECT_EQ(count_if([](const Command& c) { return c.checkable; }), 23u);
  EXPECT_EQ(count_if([](const Command& c) { return c.label.ends_with("…"); }), 47u);
  EXPECT_EQ(count_if([](const Command& c) {
              return c.label.ends_with("…") && c.kind == CommandKind::App;
            }),
            42u);

  std::map<int, std::size_t> menus, modes, needs, kinds;
  std::map<std::string_view, std::size_t> groups;
  for (const Command& c : table()) {
    ++menus[c.menu];
    ++modes[c.modes];
    ++needs[static_cast<int>(c.needs)];
    ++kinds[static_cast<int>(c.kind)];
    ++groups[c.group];
  }
  EXPECT_EQ(menus, (std::map<int, std::size_t>{{0, 35},
                                               {1, 19},
                                               {2, 66},
                                               {3, 23},
                                               {4, 14},
                                               {5, 6},
                                               {6, 7},
                                               {7, 10},
                                               {8, 16},
                                               {9, 4},
                                               {10, 4},
                                               {11, 33},
                                               {255, 92}}));
  EXPECT_EQ(
      modes,
      (std::map<int, std::size_t>{
          {31, 66}, {3, 143}, {11, 50}, {8, 20}, {4, 20}, {2, 18}, {16, 9}, {7, 2}, {23, 1}}));
  EXPECT_EQ(needs, (std::map<int, std::size_t>{
                       {0, 178}, {1, 107}, {4, 22}, {2, 8}, {5, 6}, {6, 4}, {7, 3}, {3, 1}}));
  EXPECT_EQ(kinds, (std::map<int, std::size_t>{{0, 150}, {1, 106}, {2, 73}}));
  EXPECT_EQ(
      groups,
      (std::map<std::string_view, std::size_t>{
          {"Menus", 259}, {"Canvas & Layers", 45}, {"Type", 17}, {"Pages", 6}, {"Modes", 2}}));
}

TEST(CommandTable, HandlersBuiltAndWaiting) {
  std::vector<std::string_view> built;
  std::size_t waiting = 0;
  for (const Command& c : table()) {
    if (c.handler == nullptr) continue;
    if (is_waiting(c)) {
      ++waiting;
    } else {
      built.push_back(c.id);
    }
  }
  EXPECT_EQ(built, (std::vector<std::string_view>{
                "edit.duplicate", "edit.delete", "edit.select_all", "selection.select",
                "selection.none", "selection.inverse", "selection.next_above",
                "selection.next_below", "selection.same_fill_stroke", "selection.same_fill",
                "selection.same_opacity", "selection.same_stroke", "selection.same_weight",
                "selection.same_blend", "selection.same_font", "selection.same_font_style_size",
                "selection.same_layers", "selection.clipping_masks", "selection.stray_points",
                "selection.text_objects", "selection.images", "selection.open_paths",
                "object.group", "object.ungroup", "object.frame_selection",
                "object.clip_content", "object.add_auto_layout", "object.remove_auto_layout",
                "component.make", "component.add_variant", "component.instance",
                "component.detach", "component.swap_variant", "component.reset_overrides",
                "component.select_main", "object.rename", "object.lock", "object.unlock",
                "object.unlock_all", "object.hide", "object.show", "object.hide_others",
                "object.show_others", "object.show_all", "object.move", "object.rotate",
                "object.scale", "object.flip", "object.flip_horizontal", "object.flip_vertical",
                "object.resize", "object.width", "object.height", "object.nudge_left",
                "object.nudge_right", "object.nudge_up", "object.nudge_down",
                "object.nudge_left10", "object.nudge_right10", "object.nudge_up10",
                "object.nudge_down10", "style.fill", "style.fill_none", "style.stroke",
                "style.stroke_none", "style.stroke_width", "object.opacity", "shape.radius",
                "layout.padding", "token.apply", "token.detach", "token.new", "token.rename",
                "mode.show", "path.outline_stroke", "path.offset", "path.simplify", "path.join",
                "path.average", "path.reverse", "path.pixel_perfect", "compound.make",
                "compound.release", "compound.even_odd", "clip.release", "mask.make",
                "mask.release", "mask.clip", "mask.invert", "export.collect", "export.remove",
                "clip.make", "frame.size", "frame.fit_to_artwork", "frame.orientation",
                "frame.export", "frame.next", "frame.previous", "arrange.front",
                "arrange.forward", "arrange.backward", "arrange.back", "arrange.align_left",
                "arrange.align_hcentre", "arrange.align_right", "arrange.align_top",
                "arrange.align_vcentre", "arrange.align_bottom", "arrange.distribute",
                "arrange.distribute_h", "arrange.distribute_v", "text.bold", "text.italic",
                "text.align_left", "text.align_center", "text.align_right", "text.flip_on_path",
                "text.remove_threading", "view.snap_grid", "view.snap_pixel", "view.pixel_grid",
                "view.rulers", "view.ruler_mode", "guides.hide", "guides.lock", "guides.make",
                "guides.release", "guides.clear", "view.motion_paths", "view.onion_skin",
                "select.into", "select.parent", "select.next_sibling", "select.previous_sibling",
                "layer.new", "layer.duplicate", "layer.merge_down", "layer.lock", "layer.hide",
                "layer.clear", "layer.blend", "layer.opacity", "layer.select", "brush.brush",
                "brush.pencil", "brush.eraser", "brush.eyedropper", "brush.shape",
                "brush.bigger", "brush.smaller", "brush.size", "brush.smoothing", "brush.colour",
                "motion.add_keyframe", "motion.delete_keyframe", "motion.move_keyframe",
                "motion.play_pause", "motion.loop", "motion.auto_key", "motion.length",
                "motion.path_make", "motion.path_follow", "motion.path_remove",
                "motion.path_point", "motion.ease", "motion.speed", "motion.play",
                "motion.pause", "motion.scrub", "app.mode", "mode.next", "mode.previous",
                "path.unite", "path.intersect", "path.minus_front", "path.exclude"}));
  EXPECT_EQ(waiting, 0u);
}

TEST(CommandTable, Invariants) {
  std::set<std::string_view> ids;
  std::map<int, std::uint16_t> last_order;
  for (const Command& c : table()) {
    EXPECT_TRUE(ids.insert(c.id).second) << c.id;
    EXPECT_EQ(c.edits_document, c.kind == CommandKind::Edit) << c.id;
    if (c.live_preview) {
      EXPECT_EQ(c.kind, CommandKind::Edit) << c.id;
    }
    if (c.kind == CommandKind::App) {
      EXPECT_EQ(c.handler, nullptr) << c.id;
    }
    if (c.menu != kNoMenu) {
      EXPECT_EQ(c.order, ++last_order[c.menu]) << c.id;
    } else {
      EXPECT_EQ(c.order, 0) << c.id;
    }
    const auto dot = c.id.find('.');
    ASSERT_NE(dot, std::string_view::npos) << c.id;
    for (std::size_t i = 0; i < c.id.size(); ++i) {
      const char ch = c.id[i];
      const bool ok = i < dot ? (ch >= 'a' && ch <= 'z')
                      : i == dot
                          ? true
                          : ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_');
      EXPECT_TRUE(ok) << c.id;
    }
  }
}

TEST(CommandTable, HiddenEntriesKeepTheirPlace) {
  std::vector<std::string_view> hidden;
  for (const Command& c : table()) {
    if (c.hidden) hidden.push_back(c.id);
  }
  EXPECT_EQ(hidden,
            (std::vector<std::string_view>{
                "file.open_recent", "file.duplicate_document", "file.version_history",
                "file.import_figma", "file.hand_to_agent", "help.connect_agent", "help.onboarding",
                "help.whats_new", "edit.find", "wrap.make", "wrap.release", "arrange.align_frame",
                "view.timeline", "view.hide_design_layer", "view.issues"}));
  EXPECT_EQ(entry("edit.find").menu, 1);
  EXPECT_EQ(entry("edit.find").order, 14);
  EXPECT_EQ(entry("edit.history").order, 15);
}

TEST(CommandTable, OrderCases) {
  struct Place {
    std::string_view id;
    int menu;
    int section;
    int order;
  };
  const Place places[] = {
      {"project.all", 0, 0, 1},         {"help.command_palette", 0, 7, 30},
      {"help.connect_agent", 0, 7, 31}, {"file.quit", 0, 8, 35},
      {"page.list", 11, 9, 1},          {"page.next", 11, 9, 2},
      {"page.previous", 11, 9, 3},      {"view.zoom_in", 11, 0, 4},
      {"path.unite", 2, 3, 63},         {"path.intersect", 2, 3, 64},
      {"path.minus_front", 2, 3, 65},   {"path.exclude", 2, 3, 66},
      {"clip.make", 2, 3, 56},          {"frame.previous", 2, 4, 62},
      {"edit.select_all", 1, 3, 13},    {"selection.none", 1, 3, 18},
  };
  for (const Place& p : places) {
    const Command& c = entry(p.id);
    EXPECT_EQ(c.menu, p.menu) << p.id;
    EXPECT_EQ(c.section, p.section) << p.id;
    EXPECT_EQ(c.order, p.order) << p.id;
  }
  EXPECT_EQ(table().front().id, "project.all");
  EXPECT_EQ(table().back().id, "path.exclude");
  EXPECT_EQ(entry("design.everywhere").menu, kNoMenu);

  const Command& lock = entry("file.lock_document");
  EXPECT_EQ(lock.kind, CommandKind::Edit);
  EXPECT_EQ(lock.handler, nullptr);
  EXPECT_TRUE(lock.checkable);
  EXPECT_EQ(lock.menu, 0);
  for (std::string_view id : {"path.offset", "path.average"}) {
    EXPECT_TRUE(entry(id).label.ends_with("…")) << id;
    EXPECT_EQ(entry(id).kind, CommandKind::Edit) << id;
    EXPECT_NE(entry(id).handler, nullptr) << id;
    EXPECT_FALSE(entry(id).live_preview) << id;
  }
}

TEST(CommandTable, SharedLabelsAndNoSharedPhrase) {
  std::map<std::string_view, std::vector<std::string_view>> by_label;
  std::map<std::string_view, std::string_view> phrase_owner;
  for (const Command& c : table()) {
    by_label[c.label].push_back(c.id);
    for (std::string_view p : c.phrases) {
      EXPECT_TRUE(phrase_owner.emplace(p, c.id).second) << p;
    }
  }
  std::map<std::string_view, std::vector<std::string_view>> shared;
  for (const auto& [label, ids] : by_label) {
    if (ids.size() > 1) shared.emplace(label, ids);
  }
  EXPECT_EQ(shared, (std::map<std::string_view, std::vector<std::string_view>>{
                        {"Deploy…", {"file.deploy", "page.deploy"}},
                        {"Align Left", {"arrange.align_left", "text.align_left"}},
                        {"Align Right", {"arrange.align_right", "text.align_right"}},
                        {"Timeline", {"view.timeline", "page.timeline"}}}));
}

TEST(CommandTable, ChordsAreSharedOnlyAcrossDisjointModes) {
  std::map<std::string, std::vector<const Command*>> by_chord;
  for (const Command& c : table()) {
    for (const auto& list : {c.shortcuts, c.alt_shortcuts}) {
      for (std::string_view text : list) {
        const auto chord = keys::KeyChord::parse(text);
        ASSERT_TRUE(chord) << text;
        EXPECT_EQ(chord->fmt(), text);  // the table writes chords in their written-back form
        by_chord[chord->fmt()].push_back(&c);
      }
    }
  }
  std::vector<std::string> shared;
  for (const auto& [chord, users] : by_chord) {
    if (users.size() < 2) continue;
    shared.push_back(chord);
    for (std::size_t i = 0; i < users.size(); ++i) {
      for (std::size_t j = i + 1; j < users.size(); ++j) {
        EXPECT_NE(users[i], users[j]) << chord;
        EXPECT_EQ(users[i]->modes & users[j]->modes, 0) << chord;
      }
    }
  }
  EXPECT_EQ(shared, (std::vector<std::string>{"E", "I", "K", "N", "Space"}));
  EXPECT_EQ(by_chord["Space"][0]->id, "view.hand_temporary");
  EXPECT_EQ(by_chord["Space"][1]->id, "motion.play_pause");
}

TEST(CommandTable, ModifierCombinationsOfTheChords) {
  std::map<std::string, std::size_t> combos;
  for (const Command& c : table()) {
    for (const auto& list : {c.shortcuts, c.alt_shortcuts}) {
      for (std::string_view text : list) {
        const std::size_t plus = text.size() > 1 ? text.rfind('+', text.size() - 2) : text.npos;
        combos[plus == text.npos ? "" : std::string(text.substr(0, plus + 1))]++;
      }
    }
  }
  EXPECT_EQ(combos, (std::map<std::string, std::size_t>{{"", 40},
                                                        {"Ctrl+", 37},
                                                        {"Ctrl+Alt+", 20},
                                                        {"Ctrl+Shift+", 19},
                                                        {"Shift+", 18},
                                                        {"Alt+", 8},
                                                        {"Ctrl+Alt+Shift+", 3},
                                                        {"Alt+Shift+", 3}}));
}

TEST(CommandTable, ListsOfSomeEntries) {
  const auto list = [](std::span<const std::string_view> s) {
    return std::vector<std::string_view>(s.begin(), s.end());
  };
  using V = std::vector<std::string_view>;
  EXPECT_EQ(list(entry("tool.pencil").shortcuts), (V{"N", "Shift+P"}));
  EXPECT_EQ(list(entry("tool.ellipse").shortcuts), (V{"L", "O"}));
  EXPECT_EQ(list(entry("page.next").shortcuts), (V{"Ctrl+PageDown", "Alt+PageDown"}));
  EXPECT_EQ(list(entry("help.command_palette").alt_shortcuts), (V{"Ctrl+/"}));
  EXPECT_EQ(list(entry("tool.line").shortcuts), (V{"\\"}));
  EXPECT_EQ(list(entry("object.nudge_left10").shortcuts), (V{"Shift+Left"}));
  EXPECT_EQ(list(entry("app.mode").phrases), (V{"switch to <m:enum(draw,design,motion,optimize)>",
                                                "go to <m:enum(draw,design,motion,optimize)>",
                                                "<m:enum(draw,design,motion,optimize)> mode"}));
  EXPECT_EQ(list(entry("path.minus_front").phrases), (V{"minus front", "subtract"}));
  EXPECT_EQ(list(entry("layout.padding").phrases),
            (V{"padding <a:length> [<b:length> [<c:length> [<d:length>]]]"}));
}

TEST(CommandTable, CompletionAppendsNoSecondBooleanEntry) {
  std::vector<Command> once = command_table();
  cmds::complete_path_commands(once);
  EXPECT_EQ(once.size(), 329u);
}

TEST(CommandRegistry, FindsIdsByteForByte) {
  ASSERT_EQ(registry().commands().size(), 329u);
  EXPECT_EQ(&registry(), &registry());
  EXPECT_EQ(entry("object.move").label, "Move");
  EXPECT_EQ(registry().find("Object.move"), nullptr);
  EXPECT_EQ(registry().find("object.move "), nullptr);
  EXPECT_EQ(registry().find(""), nullptr);
  const std::size_t i = *registry().index_of("layout.padding");
  ASSERT_EQ(registry().patterns(i).size(), 1u);
  EXPECT_EQ(registry().patterns(i)[0].source, entry("layout.padding").phrases[0]);
  EXPECT_TRUE(registry().patterns(*registry().index_of("file.new")).empty());
}

TEST(CommandRegistry, RefusesABrokenTable) {
  constexpr std::string_view good[] = {"go"};
  constexpr std::string_view bad_second[] = {"go", "go (on"};
  constexpr std::string_view key_ok[] = {"Ctrl+A"};
  constexpr std::string_view key_bad[] = {"Ctrl+Home"};
  const Command plain{.id = "a.plain", .label = "Plain"};
  struct Case {
    std::vector<Command> commands;
    std::string error;
  };
  const Case cases[] = {
      {{plain, Command{.id = "a.plain", .phrases = good}}, "duplicate command id a.plain"},
      {{Command{.id = "a.phrase", .phrases = bad_second}}, "a.phrase: unclosed `(`"},
      {{Command{.id = "a.key", .shortcuts = key_ok, .alt_shortcuts = key_bad}},
       "a.key: bad key `Ctrl+Home`"},
      {{Command{.id = "a.key", .shortcuts = key_bad}}, "a.key: bad key `Ctrl+Home`"},
  };
  for (const Case& c : cases) {
    const auto built = Registry::build(c.commands);
    ASSERT_FALSE(built.has_value()) << c.error;
    EXPECT_EQ(built.error(), c.error);
  }
  const auto built = Registry::build({plain});
  ASSERT_TRUE(built.has_value());
  EXPECT_TRUE(built->patterns(0).empty());
  EXPECT_EQ(built->find("a.plain")->label, "Plain");
}

}  // namespace
}  // namespace commands::registry
