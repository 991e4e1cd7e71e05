#include "commands/cmds/context_menu.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <string_view>

#include "commands/frame.hpp"
#include "commands/tool_lookups.hpp"
#include "model/node.hpp"

namespace commands::context_menu {

using model::Document;
using model::NodeEntry;
using model::NodeId;
using Tag = model::NodeKind::Tag;

namespace {

using Entries = std::vector<ContextMenuEntry>;

// Items the registry is not asked about: picks, pages and panel actions.
void push_plain(Entries& entries, std::string id, std::string label) {
  ContextMenuEntry entry;
  entry.id = std::move(id);
  entry.label = std::move(label);
  entries.push_back(std::move(entry));
}

void push_move_to_pages(Entries& entries, const CommandContext& ctx) {
  const auto& pages = ctx.document.pages_iter();
  if (pages.size() <= 1) return;
  push_separator(entries);
  for (const model::Page& page : pages) {
    if (page.id == ctx.page) continue;
    push_plain(entries, fmt::format("page:{}", page.id.value),
               fmt::format("Move to {}", page.name.view()));
  }
}

bool path_like(Tag tag) { return tag == Tag::Path || tag == Tag::Rect || tag == Tag::Ellipse; }

struct Kinds {
  bool group_or_frame = false;
  bool path_like = false;
  bool text = false;
  bool image = false;
};

}  // namespace

std::vector<NodeId> context_targets(std::span<const NodeId> selection,
                                    std::span<const NodeId> under) {
  if (under.empty()) return {};
  if (std::find(selection.begin(), selection.end(), under.front()) != selection.end()) {
    return {selection.begin(), selection.end()};
  }
  return {under.front()};
}

void push_command_entry(Entries& entries, const registry::Registry& registry,
                        const shortcuts::ShortcutRemaps& remaps, std::string_view id) {
  const Command* command = registry.find(id);
  if (command == nullptr) return;
  ContextMenuEntry entry;
  entry.id = std::string(id);
  entry.label = std::string(command->label);
  entry.chords = shortcuts::chords_for_command(remaps, registry, id);
  entries.push_back(std::move(entry));
}

void push_separator(Entries& entries) {
  if (!entries.empty() && !entries.back().separator) {
    ContextMenuEntry separator;
    separator.separator = true;
    entries.push_back(std::move(separator));
  }
}

void tidy(Entries& entries) {
  Entries out;
  out.reserve(entries.size());
  for (ContextMenuEntry& entry : entries) {
    if (entry.separator && (out.empty() || out.back().separator)) continue;
    out.push_back(std::move(entry));
  }
  while (!out.empty() && out.back().separator) out.pop_back();
  entries = std::move(out);
}

std::vector<ContextMenuEntry> canvas_menu(const registry::Registry& registry,
                                          const shortcuts::ShortcutRemaps& remaps,
                                          const CommandContext& ctx,
                                          std::span<const NodeId> under,
                                          const CanvasFlags& flags) {
  const Document& doc = ctx.document;
  Entries out;
  const auto add = [&](std::string_view id) { push_command_entry(out, registry, remaps, id); };

  std::size_t n = 0;
  Kinds kinds;
  bool any_unlocked = false;
  for (const NodeId id : ctx.selection) {
    const NodeEntry* entry = doc.node(id);
    if (entry == nullptr) continue;
    ++n;
    const Tag tag = entry->node->kind.tag();
    kinds.group_or_frame = kinds.group_or_frame || tag == Tag::Group || tag == Tag::Frame;
    kinds.path_like = kinds.path_like || path_like(tag);
    kinds.text = kinds.text || tag == Tag::Text;
    kinds.image = kinds.image || tag == Tag::Image;
    // One unlocked object settles it: the walks stop there.
    any_unlocked = any_unlocked || !tools::is_locked_in_tree(doc, id);
  }

  if (n == 0) {
    add("ai.generate");
    push_separator(out);
    if (flags.paste_available) {
      add("edit.paste");
      add("edit.paste_in_place");
      push_separator(out);
    }
    for (const std::string_view id : {"edit.select_all", "view.fit_frame", "view.grid", "view.rulers"}) {
      add(id);
    }
    push_separator(out);
    const std::size_t before = out.size();
    add("frame.export");
    if (out.size() > before && flags.export_marked) out.back().flags[0] = 1;
    tidy(out);
    return out;
  }

  add("ai.edit_with_instruction");
  push_separator(out);

  const std::size_t under_nodes = static_cast<std::size_t>(
      std::count_if(under.begin(), under.end(), [&](NodeId id) { return doc.node(id) != nullptr; }));
  if (under_nodes > 1) {
    for (const NodeId id : under) {
      const NodeEntry* entry = doc.node(id);
      if (entry == nullptr) continue;
      push_plain(out, fmt::format("pick:{}", base::to_string(entry->uuid)),
                 fmt::format("Select {}", entry->node->name.view()));
    }
    push_separator(out);
  }

  add("edit.cut");
  add("edit.copy");
  if (flags.paste_available) {
    add("edit.paste");
    add("edit.paste_in_front");
    add("edit.paste_in_back");
  }
  add("edit.duplicate");
  add("edit.delete");
  add("edit.copy_properties");
  if (flags.properties_available) add("edit.paste_properties");
  push_separator(out);

  if (n != 1) add("object.group");
  if (kinds.group_or_frame) {
    add("object.ungroup");
    if (flags.group_isolated) {
      add("view.exit_isolation");
      if (n != 1) add("clip.make");
    } else if (n == 1) {
      add("view.isolate_group");
    } else {
      add("clip.make");
    }
  } else if (n != 1) {
    add("clip.make");
  }
  push_separator(out);

  for (const std::string_view id : {"arrange.front", "arrange.forward", "arrange.backward", "arrange.back"}) {
    add(id);
  }
  push_separator(out);

  add("object.flip_horizontal");
  add("object.flip_vertical");
  if (flags.can_repeat_transform) add("edit.transform_again");
  push_separator(out);

  constexpr std::string_view kPathItems[] = {"path.outline_stroke", "path.simplify",
                                             "path.reverse"};
  constexpr std::string_view kTextItems[] = {"text.create_outlines", "text.convert_area",
                                             "text.convert_point"};
  if (n == 1) {
    if (kinds.path_like) {
      for (const std::string_view id : kPathItems) add(id);
    } else if (kinds.text) {
      for (const std::string_view id : kTextItems) add(id);
    }
  } else {
    constexpr std::pair<std::string_view, std::string_view> kAligns[] = {
        {"align.left", "Align Left"},     {"align.h_center", "Align Horizontal Centers"},
        {"align.right", "Align Right"},   {"align.top", "Align Top"},
        {"align.v_center", "Align Vertical Centers"}, {"align.bottom", "Align Bottom"}};
    for (const auto& [id, label] : kAligns) {
      push_plain(out, fmt::format("panel:{}", id), std::string(label));
    }
    if (n > 2) {
      push_plain(out, "panel:distribute.h", "Distribute Horizontally");
      push_plain(out, "panel:distribute.v", "Distribute Vertically");
    }
    push_separator(out);
    constexpr std::pair<std::string_view, std::string_view> kPathfinder[] = {
        {"pathfinder.unite", "Unite"},
        {"pathfinder.intersect", "Intersect"},
        {"pathfinder.minus_front", "Minus Front"},
        {"pathfinder.exclude", "Exclude"}};
    for (const auto& [id, label] : kPathfinder) {
      push_plain(out, fmt::format("panel:{}", id), std::string(label));
    }
    push_separator(out);
    if (kinds.path_like && !kinds.text) {
      add("compound.make");
      for (const std::string_view id : kPathItems) add(id);
    }
    if (kinds.text) {
      for (const std::string_view id : kTextItems) add(id);
    }
  }

  if (kinds.image) add("trace.make");
  push_separator(out);

  add(any_unlocked ? "object.lock" : "object.unlock");
  push_separator(out);

  add("selection.same_fill");
  add("selection.same_stroke");
  add("selection.same_opacity");
  if (kinds.text) add("selection.same_font");

  push_move_to_pages(out, ctx);
  tidy(out);
  return out;
}

std::vector<ContextMenuEntry> layer_row_menu(const registry::Registry& registry,
                                             const shortcuts::ShortcutRemaps& remaps,
                                             const CommandContext& ctx, NodeId row,
                                             bool others_hidden) {
  const NodeEntry* entry = ctx.document.node(row);
  if (entry == nullptr) return {};
  Entries out;
  const auto add = [&](std::string_view id) { push_command_entry(out, registry, remaps, id); };
  add("object.rename");
  add("edit.duplicate");
  const Tag tag = entry->node->kind.tag();
  if (tag == Tag::Group || tag == Tag::Frame || tag == Tag::Instance || tag == Tag::PaintLayer) {
    add("select.into");
  }
  push_separator(out);
  add(others_hidden ? "object.show_others" : "object.hide_others");
  if (!entry->node->is_layer()) add(entry->node->locked ? "object.unlock" : "object.lock");
  push_move_to_pages(out, ctx);
  push_separator(out);
  add("edit.delete");
  tidy(out);
  return out;
}

}  // namespace commands::context_menu
