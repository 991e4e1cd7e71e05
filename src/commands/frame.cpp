#include "commands/frame.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "commands/cmds/cmds.hpp"
#include "commands/filters.hpp"
#include "commands/geometry.hpp"
#include "model/node.hpp"
#include "text/unicode.hpp"

namespace commands {
namespace {

using model::Document;
using model::NodeId;
using model::PageId;

// The selected ids that name a node, in selection order with repeats.
std::vector<const model::NodeEntry*> selected_entries(const CommandContext& ctx) {
  std::vector<const model::NodeEntry*> out;
  for (NodeId id : ctx.selection) {
    if (const auto* entry = ctx.document.node(id)) out.push_back(entry);
  }
  return out;
}

bool any_of_kind(const std::vector<const model::NodeEntry*>& entries,
                 std::initializer_list<model::NodeKind::Tag> tags) {
  return std::any_of(entries.begin(), entries.end(), [&](const model::NodeEntry* e) {
    const auto tag = e->node->kind.tag();
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
  });
}

// Where a kept id sits: its page and its path of child indices from the
// page down (pre-order compares as the paths do, shorter prefix first).
struct Place {
  std::optional<PageId> page;
  std::vector<std::uint32_t> path;  // filled only when needed
};

// The index of `id` in `list`, its size when absent.
std::uint32_t index_in(const model::ChildList& list, NodeId id) {
  return static_cast<std::uint32_t>(list.position_of(id).value_or(list.size()));
}

std::vector<std::uint32_t> index_path(const Document& doc, NodeId id) {
  std::vector<std::uint32_t> path;
  const model::NodeEntry* entry = doc.node(id);
  while (entry != nullptr) {
    const auto* siblings = doc.children(entry->parent);
    if (siblings == nullptr) break;
    path.push_back(index_in(*siblings, entry->id));
    const auto parent = entry->parent.node_id();
    if (!parent) break;
    entry = doc.node(*parent);
  }
  std::reverse(path.begin(), path.end());
  return path;
}

struct Keyed {
  NodeId id;
  std::optional<std::vector<std::uint32_t>> key;  // none: no position, goes last
};

std::vector<NodeId> sorted_unique(std::vector<Keyed> keyed) {
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (!a.key || !b.key) return a.key.has_value() && !b.key.has_value();
    return *a.key < *b.key;
  });
  std::vector<NodeId> out;
  out.reserve(keyed.size());
  for (const Keyed& k : keyed) {
    if (out.empty() || out.back() != k.id) out.push_back(k.id);
  }
  return out;
}

// Drops ids below another id of the set; records the page of each kept id
// that resolves (none for an unknown id or a broken chain).
struct KeptId {
  NodeId id;
  bool resolves = false;
  std::optional<PageId> page;
};

std::vector<KeptId> without_descendants(const Document& doc, std::span<const NodeId> ids) {
  const std::unordered_set<NodeId> set(ids.begin(), ids.end());
  std::vector<KeptId> kept;
  kept.reserve(ids.size());
  for (NodeId id : ids) {
    const model::NodeEntry* entry = doc.node(id);
    if (entry == nullptr) {
      kept.push_back({id, false, std::nullopt});
      continue;
    }
    bool below = false;
    std::optional<PageId> page;
    model::Parent parent = entry->parent;
    while (true) {
      if (const auto page_id = parent.page_id()) {
        page = page_id;
        break;
      }
      const NodeId up = *parent.node_id();
      if (set.contains(up)) {
        below = true;
        break;
      }
      const model::NodeEntry* up_entry = doc.node(up);
      if (up_entry == nullptr) break;
      parent = up_entry->parent;
    }
    if (!below) kept.push_back({id, true, page});
  }
  return kept;
}

}  // namespace

ModeMask mode_bit(AppMode mode, bool browser_view) {
  switch (mode) {
    case AppMode::Draw:
      return mode_bits::kDraw;
    case AppMode::Design:
      return browser_view ? mode_bits::kBrowserView : mode_bits::kDesign;
    case AppMode::Motion:
      return mode_bits::kMotion;
    case AppMode::Optimize:
      return mode_bits::kOptimize;
  }
  return mode_bits::kDesign;
}

CommandEnv CommandEnv::make(PageId page) {
  CommandEnv env;
  env.page = page;
  return env;
}

CommandContext::CommandContext(CommandEnv env, model::Document doc)
    : CommandEnv(std::move(env)), document(std::move(doc)) {
  if (selection.size() < 2) return;
  std::unordered_set<NodeId> seen;
  seen.reserve(selection.size());
  std::erase_if(selection, [&](NodeId id) { return !seen.insert(id).second; });
}

std::string message(const CommandError& error) {
  struct Visitor {
    std::string operator()(const CommandError::NoObject& e) const {
      return fmt::format("no object named {}", e.text);
    }
    std::string operator()(const CommandError::Ambiguous& e) const {
      return fmt::format("{} objects match {}", e.count, e.text);
    }
    std::string operator()(const CommandError::NoToken& e) const {
      return fmt::format("no token named {}", e.text);
    }
    std::string operator()(const CommandError::NoMode& e) const {
      return fmt::format("no mode named {}", e.text);
    }
    std::string operator()(const CommandError::Message& e) const { return e.text; }
    std::string operator()(const CommandError::NotBuiltIn& e) const {
      return fmt::format("{} is not built into the local engine", e.feature);
    }
    std::string operator()(const CommandError::TxFailed& e) const {
      return model::sentence(e.error);
    }
  };
  return std::visit(Visitor{}, error.error);
}

bool needs_met(const CommandContext& ctx, CommandNeeds needs) {
  using Tag = model::NodeKind::Tag;
  if (needs == CommandNeeds::Nothing) return true;
  if (needs == CommandNeeds::TwoPages) return ctx.document.pages.size() >= 2;
  const auto selected = selected_entries(ctx);
  switch (needs) {
    case CommandNeeds::Selection:
      return !selected.empty();
    case CommandNeeds::Several:
      return selected.size() >= 2;
    case CommandNeeds::Group:
      return any_of_kind(selected, {Tag::Group, Tag::Frame, Tag::Instance, Tag::PaintLayer});
    case CommandNeeds::TextSelection:
      return any_of_kind(selected, {Tag::Text});
    case CommandNeeds::BrowserView:
      return ctx.browser_view && !selected.empty();
    case CommandNeeds::Instance:
      return any_of_kind(selected, {Tag::Instance});
    default:
      return true;
  }
}

model::tx::Tx begin_edit(const CommandContext& ctx, std::string_view label) {
  return model::tx::Tx::make(label).with_owner(ctx.owner);
}

HandlerResult run_handler(const Command& command, const CommandContext& ctx,
                          std::span<const value::CommandArg> args) {
  MQL_CHECK(command.handler != nullptr, "run_handler on a command run by the application");
  if (command.handler == &cmds::not_available) {
    return std::unexpected(
        CommandError::message(fmt::format("{} is not available in this build", command.id)));
  }
  return command.handler(ctx, args);
}

std::vector<NodeId> top_level_in_order(const CommandContext& ctx, std::span<const NodeId> ids) {
  const Document& doc = ctx.document;
  const std::vector<KeptId> kept = without_descendants(doc, ids);

  std::unordered_set<std::uint64_t> pages;
  std::size_t placed = 0;
  for (const KeptId& k : kept) {
    if (k.page) {
      pages.insert(k.page->value);
      ++placed;
    }
  }
  std::vector<Keyed> keyed;
  keyed.reserve(kept.size());
  if (placed <= 1 || pages.size() == 1) {
    // One page: index paths order as the page numbering does, and cost the
    // depth and the siblings along the way instead of the page.
    for (const KeptId& k : kept) {
      Keyed item{k.id, std::nullopt};
      if (k.page && placed > 1) item.key = index_path(doc, k.id);
      if (k.page && placed <= 1) item.key = std::vector<std::uint32_t>{};
      keyed.push_back(std::move(item));
    }
    return sorted_unique(std::move(keyed));
  }
  // Several pages: positions are compared across pages, so number each page
  // holding a kept id.
  std::unordered_map<NodeId, std::uint32_t> position;
  std::unordered_set<NodeId> wanted;
  for (const KeptId& k : kept) {
    if (k.page) wanted.insert(k.id);
  }
  for (const std::uint64_t page : pages) {
    std::uint32_t n = 0;
    for (NodeId id : descendant_ids(doc, PageId(page))) {
      if (wanted.contains(id)) position.emplace(id, n);
      ++n;
    }
  }
  for (const KeptId& k : kept) {
    Keyed item{k.id, std::nullopt};
    if (const auto it = position.find(k.id); it != position.end()) {
      item.key = std::vector<std::uint32_t>{it->second};
    }
    keyed.push_back(std::move(item));
  }
  return sorted_unique(std::move(keyed));
}

namespace tools {

std::vector<NodeId> top_level_in_page_order(const Document& doc, std::span<const NodeId> ids) {
  std::vector<KeptId> kept = without_descendants(doc, ids);
  std::erase_if(kept, [](const KeptId& k) { return !k.resolves; });
  MQL_CHECK(!doc.pages.empty(), "a document keeps a page");
  PageId page = doc.pages[0].id;
  if (!kept.empty() && kept.front().page) page = *kept.front().page;
  std::vector<Keyed> keyed;
  keyed.reserve(kept.size());
  for (const KeptId& k : kept) {
    Keyed item{k.id, std::nullopt};
    if (k.page == page) item.key = index_path(doc, k.id);
    keyed.push_back(std::move(item));
  }
  return sorted_unique(std::move(keyed));
}

}  // namespace tools

namespace cmds {

std::expected<std::vector<NodeId>, CommandError> target_nodes(
    const CommandContext& ctx, std::span<const value::CommandArg> args) {
  for (const value::CommandArg& arg : args) {
    if (arg.name != "node") continue;
    if (const auto text = arg.value.text()) {
      auto id = resolve_node_ref(ctx, *text);
      if (!id) return std::unexpected(std::move(id.error()));
      return std::vector<NodeId>{*id};
    }
    break;
  }
  std::vector<NodeId> selected = present_ids(ctx.document, ctx.selection);
  if (!selected.empty()) return selected;
  return std::unexpected(CommandError::message("nothing is selected"));
}

std::optional<base::Uuid> parse_uuid_text(std::string_view text) {
  if (text.size() == 36) return base::parse_uuid_canonical(text);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    return base::parse_uuid_canonical(text.substr(1, 36));
  }
  if (text.size() == 45) {
    std::string prefix(text.substr(0, 9));
    for (char& c : prefix) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (prefix == "urn:uuid:") return base::parse_uuid_canonical(text.substr(9));
    return std::nullopt;
  }
  if (text.size() == 32) {
    std::string hyphenated;
    hyphenated.reserve(36);
    for (std::size_t i = 0; i < 32; ++i) {
      if (i == 8 || i == 12 || i == 16 || i == 20) hyphenated.push_back('-');
      const char c = text[i];
      if (c == '-') return std::nullopt;
      hyphenated.push_back(c);
    }
    return base::parse_uuid_canonical(hyphenated);
  }
  return std::nullopt;
}

std::expected<NodeId, CommandError> resolve_node_ref(const CommandContext& ctx,
                                                     std::string_view text) {
  const Document& doc = ctx.document;
  // An empty name is in every name: it names nothing.
  if (text.empty()) return std::unexpected(CommandError::message("name the object"));
  if (const auto uuid = parse_uuid_text(text)) {
    if (const auto id = doc.node_by_uuid(*uuid)) return *id;
  }
  const std::string wanted = text::unicode::to_lower(text);
  // One walk of the page counts all three passes: equal, prefix, contains.
  std::array<std::size_t, 3> count{};
  std::array<NodeId, 3> first{};
  for (NodeId id : descendant_ids(doc, ctx.page)) {
    const model::NodeEntry* entry = doc.node(id);
    if (entry == nullptr) continue;
    const std::string name = text::unicode::to_lower(entry->node->name.view());
    int pass = -1;
    if (name == wanted) {
      pass = 0;
    } else if (name.starts_with(wanted)) {
      pass = 1;
    } else if (name.find(wanted) != std::string::npos) {
      pass = 2;
    }
    if (pass < 0) continue;
    if (count[pass]++ == 0) first[pass] = id;
  }
  for (std::size_t pass = 0; pass < 3; ++pass) {
    if (count[pass] == 1) return first[pass];
    if (count[pass] > 1) {
      return std::unexpected(CommandError{CommandError::Ambiguous{std::string(text), count[pass]}});
    }
  }
  return std::unexpected(CommandError{CommandError::NoObject{std::string(text)}});
}

}  // namespace cmds

}  // namespace commands
