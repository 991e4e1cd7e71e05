// The facade's layers-panel requests: the rows, and the edits a row asks
// for, each one undo step through the session or a refusal's text.

#include <fmt/format.h>

#include "app/facade/menu_choices.hpp"
#include "app/window/app_state.hpp"
#include "app/window/layer_moves.hpp"
#include "commands/cmds/context_menu.hpp"
#include "commands/frame.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "commands/tool_lookups.hpp"
#include "commands/value.hpp"
#include "model/document.hpp"
#include "model/history/history.hpp"
#include "model/tx/tx.hpp"

namespace app::window {

using model::NodeId;
using shared::Session;

namespace {

constexpr model::paint::Rgba kNewLayerColor{79.0f / 255.0f, 128.0f / 255.0f, 1.0f, 1.0f};

std::optional<NodeId> node_of(const Session& s, std::string_view id) {
  auto uuid = base::parse_uuid_canonical(id);
  if (!uuid) return std::nullopt;
  return s.shown().node_by_uuid(*uuid);
}

// Runs `command` on the object alone, leaving the selection as it is.
ActionOutcome run_on(shared::SharedHandle& handle, std::string_view id, std::string_view command,
                     std::vector<commands::value::CommandArg> args = {}) {
  return handle.edit([&](Session& s) -> ActionOutcome {
    const std::optional<NodeId> node = node_of(s, id);
    if (!node) return {"That object is gone", 0};
    auto run = s.run_command_with(command, std::nullopt, std::vector<NodeId>{*node}, args);
    if (!run) return {std::move(run.error()), 0};
    return {std::move(run->label), 1};
  });
}

}  // namespace

GListModel* AppState::layer_model() { return G_LIST_MODEL(layers_.store()); }

bool AppState::is_layer(std::string_view id) {
  return shared_->read([&](const Session& s) {
    const std::optional<NodeId> node = node_of(s, id);
    const model::NodeEntry* entry = node ? s.shown().node(*node) : nullptr;
    return entry != nullptr && entry->node->layer_color.has_value();
  });
}

std::optional<std::string> AppState::target_layer_id() {
  return shared_->read([](const Session& s) -> std::optional<std::string> {
    const auto layer = commands::tools::active_layer(s.shown(), s.current_page());
    const model::NodeEntry* entry = layer ? s.shown().node(*layer) : nullptr;
    if (entry == nullptr) return std::nullopt;
    return base::to_string(entry->uuid);
  });
}

ActionOutcome AppState::set_object_hidden(std::string_view id, bool hidden) {
  return run_on(*shared_, id, hidden ? "object.hide" : "object.show");
}

ActionOutcome AppState::set_object_locked(std::string_view id, bool locked) {
  return run_on(*shared_, id, locked ? "object.lock" : "object.unlock");
}

ActionOutcome AppState::rename_object(std::string_view id, std::string_view name) {
  const std::string_view trimmed = base::trim_white_space(name);
  if (trimmed.empty()) return {"", 0};
  std::vector<commands::value::CommandArg> args;
  args.push_back({"name", {commands::value::ArgValue::Name{std::string(trimmed)}}});
  ActionOutcome done = run_on(*shared_, id, "object.rename", std::move(args));
  if (!done.success) {
    shared_->edit([&](Session& s) { s.add_plain_note("Rename", done.text); });
  }
  return done;
}

ActionOutcome AppState::new_layer() {
  if (mode() == commands::AppMode::Draw) return run_action("layer.new");
  return shared_->edit([](Session& s) -> ActionOutcome {
    const model::Document& doc = s.committed();
    const model::Page* page = doc.page(s.current_page());
    const std::size_t n = page != nullptr ? page->children.size() + 1 : 1;
    model::Subtree layer = model::Subtree::make(std::make_shared<const model::Node>(
        model::Node::new_layer(fmt::format("Layer {}", n), kNewLayerColor)));
    const NodeId id = layer.entries.front().id;
    model::tx::Tx tx = model::tx::Tx::make("New layer").append_child(
        doc, model::Parent::page(s.current_page()), std::move(layer.entries.front()));
    if (auto done = s.commit(std::move(tx), "layer.new", std::vector<NodeId>{id}); !done) {
      return {model::message(done.error()), 0};
    }
    return {"New layer", 1};
  });
}

std::vector<ui::chrome::ChoiceItem> AppState::object_actions(std::string_view id) {
  const auto entries = shared_->edit([&](Session& s) {
    std::vector<commands::context_menu::ContextMenuEntry> none;
    const std::optional<NodeId> node = node_of(s, id);
    if (!node) return none;
    const std::vector<NodeId>& selection = s.selection();
    if (std::find(selection.begin(), selection.end(), *node) == selection.end()) {
      s.select_nodes({*node});
    }
    const model::Document& doc = s.shown();
    const model::NodeEntry* entry = doc.node(*node);
    // "Show Others" once every sibling but this one is hidden.
    bool others_hidden = false;
    if (const auto* siblings = entry != nullptr ? doc.children(entry->parent) : nullptr) {
      others_hidden = siblings->size() > 1;
      for (NodeId sibling : *siblings) {
        const model::NodeEntry* other = doc.node(sibling);
        if (sibling != *node && other != nullptr && other->node->visible) {
          others_hidden = false;
          break;
        }
      }
    }
    const commands::CommandContext ctx(s.command_env(), s.committed());
    return commands::context_menu::layer_row_menu(s.command_table(), s.shortcuts(), ctx, *node,
                                                  others_hidden);
  });
  return facade::context_choices(entries);
}

void AppState::move_next_to(std::string_view id, std::string_view neighbour, bool below) {
  shared_->edit([&](Session& s) {
    const std::optional<NodeId> node = node_of(s, id);
    const std::optional<NodeId> next_to = node_of(s, neighbour);
    if (!node || !next_to || *node == *next_to) return;
    auto moved = layer_moves::move_next_to(s, *node, *next_to, below);
    if (!moved) s.add_plain_note("Reorder layer", moved.error());
  });
}

ActionOutcome AppState::drop_rows(const std::vector<std::string>& ids,
                                  const std::optional<std::string>& target, double fraction,
                                  bool apply) {
  return shared_->edit([&](Session& s) -> ActionOutcome {
    std::vector<NodeId> nodes;
    nodes.reserve(ids.size());
    for (const std::string& id : ids) {
      const std::optional<NodeId> node = node_of(s, id);
      if (!node) return {"That object is gone", 0};
      nodes.push_back(*node);
    }
    std::optional<NodeId> onto;
    if (target) {
      onto = node_of(s, *target);
      if (!onto) return {"No such row", 0};
    }
    auto plan = layer_moves::plan_row_drop(s.shown(), s.current_page(), nodes, onto, fraction);
    if (!plan) return {std::move(plan.error()), 0};
    if (!apply) return {"", 1};
    auto moved = layer_moves::move_nodes(s, nodes, *plan);
    if (!moved) return {std::move(moved.error()), 0};
    return {"", 1};
  });
}

std::vector<std::uint8_t> AppState::layer_modes_shown() { return *layer_modes_.borrow(); }

void AppState::set_layer_modes_shown(std::vector<std::uint8_t> modes) {
  *layer_modes_.borrow_mut() = std::move(modes);
}

}  // namespace app::window
