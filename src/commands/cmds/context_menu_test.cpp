#include "commands/cmds/context_menu.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "commands/test_support.hpp"
#include "model/node.hpp"

namespace commands::context_menu {
namespace {

using namespace commands::testing;
using Ids = std::vector<NodeId>;
using Tag = model::NodeKind::Tag;

// The ids of the entries, "|" for a separator; every menu must be tidy.
std::string ids_of(const std::vector<ContextMenuEntry>& menu) {
  std::string out;
  for (std::size_t i = 0; i < menu.size(); ++i) {
    if (menu[i].separator) {
      EXPECT_TRUE(i > 0 && i + 1 < menu.size() && !menu[i - 1].separator)
          << "separator at " << i << " of " << menu.size();
    }
    if (!out.empty()) out += ' ';
    out += menu[i].separator ? "|" : menu[i].id;
  }
  return out;
}

bool has(const std::string& ids, std::string_view id) {
  return (" " + ids + " ").find(fmt::format(" {} ", id)) != std::string::npos;
}

model::Node locked(model::Node node) {
  node.locked = true;
  return node;
}

// Page one: r1, r2, r3, a text, an image, group g > g1, locked group lg > lc.
struct Canvas {
  Document doc;
  PageId one, two, three;
  NodeId r1, r2, r3, text, image, g, g1, lg, lc;

  Canvas() {
    one = doc.pages[0].id;
    r1 = add(doc, one, node_of(Tag::Rect, "r1"));
    r2 = add(doc, one, node_of(Tag::Ellipse, "r2"));
    r3 = add(doc, one, node_of(Tag::Path, "r3"));
    text = add(doc, one, node_of(Tag::Text, "text"));
    image = add(doc, one, node_of(Tag::Image, "image"));
    g = add(doc, one, node_of(Tag::Group, "g"));
    g1 = add(doc, g, node_of(Tag::Rect, "g1"));
    lg = add(doc, one, locked(node_of(Tag::Group, "lg")));
    lc = add(doc, lg, node_of(Tag::Rect, "lc"));
  }

  std::string menu(Ids selection, Ids under = {}, CanvasFlags flags = {},
                   const shortcuts::ShortcutRemaps& remaps = {}) const {
    return ids_of(canvas_menu(registry::registry(), remaps, context(doc, std::move(selection)),
                              under, flags));
  }
};

TEST(ContextMenu, TargetsOfARightClick) {
  const NodeId a{1}, b{2}, c{3};
  const struct {
    Ids selection, under, want;
  } cases[] = {
      {{a, b, c}, {b, a}, {a, b, c}},  // a selected object keeps the selection
      {{a, b}, {c, a}, {c}},           // an unselected one is picked alone
      {{a}, {}, {}},                   // empty canvas
      {{}, {c}, {c}},
  };
  for (const auto& x : cases) EXPECT_EQ(context_targets(x.selection, x.under), x.want);
}

TEST(ContextMenu, CanvasMenuOfOneObjectInFull) {
  Canvas c;
  EXPECT_EQ(c.menu({c.r1}, {c.r1}),
            "ai.edit_with_instruction | edit.cut edit.copy edit.duplicate edit.delete "
            "edit.copy_properties | arrange.front arrange.forward arrange.backward arrange.back | "
            "object.flip_horizontal object.flip_vertical | path.outline_stroke path.simplify "
            "path.reverse | object.lock | selection.same_fill selection.same_stroke "
            "selection.same_opacity");
  CanvasFlags all;
  all.paste_available = all.properties_available = all.can_repeat_transform = true;
  EXPECT_EQ(c.menu({c.image}, {c.image}, all),
            "ai.edit_with_instruction | edit.cut edit.copy edit.paste edit.paste_in_front "
            "edit.paste_in_back edit.duplicate edit.delete edit.copy_properties "
            "edit.paste_properties | arrange.front arrange.forward arrange.backward "
            "arrange.back | object.flip_horizontal object.flip_vertical edit.transform_again | "
            "trace.make | object.lock | selection.same_fill selection.same_stroke "
            "selection.same_opacity");
}

TEST(ContextMenu, CanvasMenuBySelection) {
  Canvas c;
  CanvasFlags isolated;
  isolated.group_isolated = true;
  const struct {
    Ids selection;
    CanvasFlags flags;
    std::vector<std::string_view> with, without;
  } cases[] = {
      // One group: ungroup; isolating is no command of the table.
      {{c.g}, {}, {"object.ungroup"}, {"object.group", "clip.make", "view.isolate_group"}},
      {{c.g}, isolated, {"object.ungroup"}, {"clip.make", "view.exit_isolation"}},
      {{c.g, c.r1}, isolated, {"object.group", "object.ungroup", "clip.make"}, {}},
      {{c.r1, c.r2},
       {},
       {"object.group", "clip.make", "panel:align.left", "panel:align.h_center",
        "panel:align.right", "panel:align.top", "panel:align.v_center", "panel:align.bottom",
        "panel:pathfinder.unite", "panel:pathfinder.exclude", "compound.make", "path.reverse"},
       {"panel:distribute.h", "object.ungroup", "text.convert_area"}},
      {{c.r1, c.r2, c.r3}, {}, {"panel:distribute.h", "panel:distribute.v"}, {}},
      {{c.text}, {}, {"text.create_outlines", "text.convert_area", "text.convert_point",
                      "selection.same_font"},
       {"path.outline_stroke", "object.group"}},
      {{c.r1, c.text}, {}, {"text.create_outlines", "selection.same_font"},
       {"compound.make", "path.simplify"}},
      // Locks count from above: inside a locked group only unlocking helps.
      {{c.lc}, {}, {"object.unlock"}, {"object.lock"}},
      {{c.lc, c.r1}, {}, {"object.lock"}, {"object.unlock"}},
      {{c.lg, c.lc}, {}, {"object.unlock"}, {"object.lock"}},
  };
  for (const auto& x : cases) {
    const std::string menu = c.menu(x.selection, {x.selection[0]}, x.flags);
    for (const auto id : x.with) EXPECT_TRUE(has(menu, id)) << id << " in " << menu;
    for (const auto id : x.without) EXPECT_FALSE(has(menu, id)) << id << " in " << menu;
  }
}

TEST(ContextMenu, PicksPagesLabelsAndChords) {
  Canvas c;
  const auto two = add_page(c.doc, "Second");
  const auto three = add_page(c.doc, "Third");
  const auto menu = canvas_menu(registry::registry(), {}, context(c.doc, {c.r1}), Ids{c.r2, c.r1},
                                CanvasFlags{});
  ASSERT_GE(menu.size(), 4u);
  const auto uuid = [&](NodeId id) { return base::to_string(c.doc.node(id)->uuid); };
  EXPECT_EQ(menu[2].id, "pick:" + uuid(c.r2));
  EXPECT_EQ(menu[2].label, "Select r2");
  EXPECT_EQ(menu[3].id, "pick:" + uuid(c.r1));
  EXPECT_TRUE(menu[3].chords.empty());
  EXPECT_TRUE(menu[4].separator);
  // The other pages, in page order, last.
  EXPECT_EQ(menu[menu.size() - 2].id, fmt::format("page:{}", two.value));
  EXPECT_EQ(menu[menu.size() - 2].label, "Move to Second");
  EXPECT_EQ(menu.back().id, fmt::format("page:{}", three.value));
  EXPECT_TRUE(menu[menu.size() - 3].separator);
  ids_of(menu);

  // Items carry the table's label and the chords that run them now.
  const auto copy_of = [&](const shortcuts::ShortcutRemaps& remaps) {
    for (const auto& e : canvas_menu(registry::registry(), remaps, context(c.doc, {c.r1}), Ids{c.r1},
                                     CanvasFlags{})) {
      if (e.id == "edit.copy") return e;
    }
    return ContextMenuEntry{};
  };
  const ContextMenuEntry copy = copy_of({});
  EXPECT_EQ(copy.label, "Copy");
  ASSERT_EQ(copy.chords.size(), 1u);
  EXPECT_EQ(copy.chords[0].fmt(), "Ctrl+C");
  const ContextMenuEntry moved = copy_of({{"edit.copy", *keys::KeyChord::parse("Ctrl+Alt+K")}});
  ASSERT_EQ(moved.chords.size(), 1u);
  EXPECT_EQ(moved.chords[0].fmt(), "Ctrl+Alt+K");
}

TEST(ContextMenu, EmptyCanvasMenu) {
  Canvas c;
  EXPECT_EQ(c.menu({}), "ai.generate | edit.select_all view.fit_frame view.grid view.rulers | "
                        "frame.export");
  CanvasFlags flags;
  flags.paste_available = true;
  flags.export_marked = true;
  const auto menu = canvas_menu(registry::registry(), {}, context(c.doc), {}, flags);
  EXPECT_EQ(ids_of(menu), "ai.generate | edit.paste edit.paste_in_place | edit.select_all "
                          "view.fit_frame view.grid view.rulers | frame.export");
  EXPECT_EQ(menu.back().flags, (std::array<std::uint8_t, 2>{1, 0}));
  EXPECT_EQ(menu.front().flags, (std::array<std::uint8_t, 2>{0, 0}));
  // Ids that name nothing count as no selection.
  EXPECT_EQ(c.menu({NodeId{999'999}}, {}), c.menu({}));
}

TEST(ContextMenu, LayersRowMenu) {
  Canvas c;
  const NodeId layer = add(c.doc, c.one, model::Node::new_layer("L", {1, 0, 0, 1}));
  const auto row = [&](NodeId id, bool others_hidden) {
    return ids_of(layer_row_menu(registry::registry(), {}, context(c.doc), id, others_hidden));
  };
  EXPECT_EQ(row(c.r1, false), "object.rename edit.duplicate | object.hide_others object.lock | "
                              "edit.delete");
  EXPECT_EQ(row(c.lg, true), "object.rename edit.duplicate select.into | object.show_others "
                             "object.unlock | edit.delete");
  EXPECT_EQ(row(layer, false), "object.rename edit.duplicate select.into | object.hide_others | "
                               "edit.delete");
  EXPECT_EQ(row(NodeId{999'999}, false), "");
  const PageId two = add_page(c.doc, "Two");
  EXPECT_EQ(row(c.r1, false), fmt::format("object.rename edit.duplicate | object.hide_others "
                                          "object.lock | page:{} | edit.delete",
                                          two.value));
}

// Separators are tidied whatever was skipped around them.
TEST(ContextMenu, TidyLeavesNoEmptySection) {
  const auto entry = [](std::string_view id) {
    ContextMenuEntry e;
    e.separator = id == "|";
    if (!e.separator) e.id = std::string(id);
    return e;
  };
  const struct {
    std::vector<std::string_view> in;
    std::string out;
  } cases[] = {
      {{"|", "|", "a", "|", "|", "|", "b", "|"}, "a | b"},
      {{"|"}, ""},
      {{}, ""},
      {{"a", "b"}, "a b"},
  };
  for (const auto& x : cases) {
    std::vector<ContextMenuEntry> entries;
    for (const auto id : x.in) entries.push_back(entry(id));
    tidy(entries);
    EXPECT_EQ(ids_of(entries), x.out);
  }
  std::vector<ContextMenuEntry> entries;
  push_separator(entries);
  push_command_entry(entries, registry::registry(), {}, "no.such_command");
  push_separator(entries);
  EXPECT_TRUE(entries.empty());
}

}  // namespace
}  // namespace commands::context_menu
