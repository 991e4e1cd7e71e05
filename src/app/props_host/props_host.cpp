#include "app/props_host/props_host.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "app/page_ops/page_ops.hpp"
#include "app/props/actions.hpp"
#include "app/props/dispatch.hpp"
#include "app/props_view/model.hpp"
#include "app/session/session.hpp"
#include "app/shared/changes.hpp"
#include "app/shared/shared.hpp"
#include "base/uuid.hpp"
#include "commands/cmds/structure.hpp"
#include "commands/geometry.hpp"
#include "commands/shortcuts.hpp"

namespace app::props_host {
namespace {

using model::NodeId;
using session::Session;
using RT = RepeatableTransform::Kind;

constexpr std::array<std::string_view, 12> kClaimedNames = {
    "view.grid",         "view.layers",          "view.outline",
    "view.properties",   "ai.generate",          "selection.reselect",
    "edit.copy_properties", "edit.transform_again", "edit.paste_properties",
    "canvas.swap_fill_stroke", "ai.edit_with_instruction", "canvas.default_fill_stroke",
};

bool is_view_toggle(std::string_view name) {
  return name == "view.grid" || name == "view.layers" || name == "view.outline" ||
         name == "view.properties";
}

commands::CommandContext context_of(const Session& s) {
  return commands::CommandContext(s.command_env(), s.committed());
}

struct Direction {
  double x = 0.0;
  double y = 0.0;
  commands::keys::KeyKind key = commands::keys::KeyKind::Up;
  std::string_view nudge;
  std::string_view nudge10;
};

std::optional<Direction> direction_of(std::string_view key) {
  using commands::keys::KeyKind;
  if (key == "Up") return Direction{0, -1, KeyKind::Up, "object.nudge_up", "object.nudge_up10"};
  if (key == "Down") {
    return Direction{0, 1, KeyKind::Down, "object.nudge_down", "object.nudge_down10"};
  }
  if (key == "Left") {
    return Direction{-1, 0, KeyKind::Left, "object.nudge_left", "object.nudge_left10"};
  }
  if (key == "Right") {
    return Direction{1, 0, KeyKind::Right, "object.nudge_right", "object.nudge_right10"};
  }
  return std::nullopt;
}

// Whether the user's key map leaves the pressed arrow chord to the canvas.
bool chord_is_the_canvas_own(const Session& s, const Direction& dir, const KeyPress& key) {
  commands::keys::KeyChord chord;
  chord.key = dir.key;
  chord.modifiers = static_cast<std::uint8_t>((key.alt ? commands::keys::kAlt : 0) |
                                              (key.shift ? commands::keys::kShift : 0));
  const auto resolved = commands::shortcuts::canonical_chord(s.shortcuts(), s.command_table(), chord);
  return resolved && *resolved == chord;
}

bool all_text(const model::Document& doc, std::span<const NodeId> targets) {
  for (NodeId id : targets) {
    if (doc.node(id)->node->kind.tag() != model::NodeKind::Tag::Text) return false;
  }
  return true;
}

}  // namespace

// --- Canvas keys -------------------------------------------------------------------

bool handle_canvas_key(CanvasKeyState& keys, Session& s, PropsHostState& /*state*/,
                       const KeyPress& key, MonoTime now) {
  if (s.mode() != commands::AppMode::Design || key.ctrl || key.meta) return false;
  if (s.selection().empty()) {
    keys.pending_time.reset();
    return false;
  }
  if (key.character && *key.character >= U'0' && *key.character <= U'9' && !key.alt &&
      !key.shift) {
    const auto digit = static_cast<std::uint32_t>(*key.character - U'0');
    const std::optional<MonoTime> pending = std::exchange(keys.pending_time, std::nullopt);
    double percent = 0.0;
    if (pending && now >= *pending && now - *pending < kDigitPairWindow) {
      percent = static_cast<double>(keys.pending_digit * 10 + digit);
    } else {
      keys.pending_digit = digit;
      keys.pending_time = now;
      percent = digit == 0 ? 100.0 : static_cast<double>(digit * 10);
    }
    return props::set_opacity_percent(s, percent);
  }
  keys.pending_time.reset();
  const std::optional<Direction> dir = direction_of(key.key);
  if (!dir) return false;
  if (!chord_is_the_canvas_own(s, *dir, key)) return false;
  const double step = s.keyboard_increment() * (key.shift ? 10.0 : 1.0);
  const double dx = dir->x * step;
  const double dy = dir->y * step;
  if (key.alt) {
    const model::Document& doc = s.committed();
    if (all_text(doc, props::edit_targets(doc, s.selection()))) return false;
    return copy_nudge(keys, s, dx, dy);
  }
  if (!s.run_command(key.shift ? dir->nudge10 : dir->nudge, std::nullopt)) return false;
  keys.last = {RT::Move, dx, dy};
  return true;
}

bool copy_nudge(CanvasKeyState& keys, Session& s, double dx, double dy) {
  auto result = commands::cmds::structure::move_copy(context_of(s), dx, dy);
  if (!result) return false;
  auto* edit = std::get_if<commands::CommandOutcome::Edit>(&result->outcome);
  if (edit == nullptr || edit->tx.ops.empty()) return false;
  if (!s.commit(std::move(edit->tx), "object.copy_nudge", std::move(edit->selection))) {
    return false;
  }
  keys.last = {RT::CopyNudge, dx, dy};
  return true;
}

bool repeat_transform(CanvasKeyState& keys, Session& s) {
  const RepeatableTransform last = keys.last;
  if (last.kind == RT::None) return false;
  if (last.kind == RT::CopyNudge) return copy_nudge(keys, s, last.dx, last.dy);
  const model::Document doc = s.committed();
  const geom::Affine shift = geom::Affine::translate(last.dx, last.dy);
  model::tx::Tx tx = model::tx::Tx::make("Move");
  for (NodeId id : props::edit_targets(doc, s.selection())) {
    const geom::Affine p = commands::parent_world_transform(doc, id);
    if (!(std::abs(p.determinant()) >= 1e-12)) continue;
    const std::optional<geom::Affine> inverse = p.inverse();
    if (!inverse) continue;
    const geom::Affine m = *inverse * shift * p;
    tx = props::fold(std::move(tx), doc, id, [&](model::Node& n) { props::apply_transform(n, m); });
  }
  if (tx.ops.empty()) return false;
  return s.commit(std::move(tx), "object.move").has_value();
}

// --- Pages -----------------------------------------------------------------------------

std::optional<model::PageId> page_of_action(std::string_view rest) {
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return model::PageId(value);
}

// --- The host ------------------------------------------------------------------------------

namespace {

// The widths of each properties.json, shared while a host of it lives.
std::shared_ptr<base::CheckedCell<PanelWidths>> shared_widths(const PropsSettings& loaded) {
  static std::mutex lock;
  static std::map<std::filesystem::path, std::weak_ptr<base::CheckedCell<PanelWidths>>> files;
  const std::scoped_lock held(lock);
  std::erase_if(files, [](const auto& entry) { return entry.second.expired(); });
  if (auto it = files.find(loaded.path); it != files.end()) return it->second.lock();
  auto widths = std::make_shared<base::CheckedCell<PanelWidths>>(
      PanelWidths{loaded.panel_left, loaded.panel_right});
  files.emplace(loaded.path, widths);
  return widths;
}

}  // namespace

PropsHost::PropsHost(std::shared_ptr<shared::SharedHandle> handle, Clock clock,
                     PropsSettings settings)
    : handle_(std::move(handle)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      state_(PropsHostState{std::move(settings)}),
      widths_(shared_widths(state_.borrow()->settings)),
      keys_(std::make_shared<base::CheckedCell<CanvasKeyState>>()),
      selection_memory_(std::make_shared<base::CheckedCell<SelectionMemory>>()) {
  selection_memory_->borrow_mut()->current =
      handle_->read([](const Session& s) { return s.selection(); });
  // Weakly: the handle keeps its listeners, and a listener that kept the
  // handle would keep both alive.
  std::weak_ptr<shared::SharedHandle> weak = handle_;
  handle_->subscribe([weak, keys = keys_, memory = selection_memory_](shared::ChangeKind kind) {
    if (kind != 1) return;
    const std::shared_ptr<shared::SharedHandle> handle = weak.lock();
    if (!handle) return;
    std::vector<NodeId> now = handle->read([](const Session& s) { return s.selection(); });
    auto held = memory->borrow_mut();
    if (now == held->current) return;
    held->previous = std::exchange(held->current, std::move(now));
    // A digit typed after a selection change starts a new opacity. Only
    // after a real change: an edit that ends an agent's proposal reports a
    // selection change too, and must not split the two digits typed.
    keys->borrow_mut()->pending_time.reset();
  });
}

PropsHost::~PropsHost() = default;

std::unique_ptr<PropsHost> PropsHost::create(std::shared_ptr<shared::SharedHandle> handle,
                                             Clock clock) {
  const std::filesystem::path folder =
      handle->read([](const Session& s) { return s.settings_folder(); });
  return std::unique_ptr<PropsHost>(
      new PropsHost(std::move(handle), std::move(clock), load_props_settings(folder)));
}

bool PropsHost::claims(std::string_view action) {
  for (std::string_view name : kClaimedNames) {
    if (action == name) return true;
  }
  return action.starts_with("pick:") || action.starts_with("page:") ||
         action.starts_with("panel:");
}

ActionReply PropsHost::run_action(std::string_view action) {
  if (is_view_toggle(action)) return toggle_view(action);
  // The panel's own keys come with the panel.
  if (action.starts_with("panel:")) return {"Not available here", 0};
  if (action.starts_with("pick:")) return pick(action.substr(5));
  if (action.starts_with("page:")) return move_to_page(action.substr(5));
  if (action == "selection.reselect") {
    std::vector<NodeId> ids = selection_memory_->borrow()->previous;
    const bool back = handle_->edit([&](Session& s) {
      const model::Document& doc = s.shown();
      std::erase_if(ids, [&](NodeId id) { return doc.node(id) == nullptr; });
      if (ids.empty()) return false;
      s.select_nodes(std::move(ids));
      return true;
    });
    if (!back) return {"Nothing to reselect", 0};
    return {"Reselected", 1};
  }
  if (action == "ai.edit_with_instruction") return edit_instruction();
  if (action == "ai.generate") return {"Describe what to generate", 1};
  return props_action(action);
}

ActionReply PropsHost::toggle_view(std::string_view action) {
  bool on = false;
  {
    auto state = state_.borrow_mut();
    auto& view = state->settings.view;
    auto it = view.find(action);
    on = !(it != view.end() && it->second);
    view.insert_or_assign(std::string(action), on);
    // A file that cannot be written costs the remembered choice, not the toggle.
    save(*state);
  }
  handle_->edit([](Session& s) { shared::changes::queue(s, shared::changes::kViewOptions); });
  return {on ? "On" : "Off", 1};
}

void PropsHost::set_view_toggle(std::string_view action, bool on) {
  auto state = state_.borrow_mut();
  state->settings.view.insert_or_assign(std::string(action), on);
  save(*state);
}

ActionReply PropsHost::props_action(std::string_view action) {
  return handle_->edit([&](Session& s) -> ActionReply {
    auto state = state_.borrow_mut();
    if (action == "edit.copy_properties") {
      if (!props::copy_properties(s)) return {"Select an object to copy its properties", 0};
      return {"Properties copied", 1};
    }
    if (action == "edit.transform_again") {
      auto keys = keys_->borrow_mut();
      if (!repeat_transform(*keys, s)) return {"Nothing to repeat", 0};
      return {"Repeated", 1};
    }
    if (action == "edit.paste_properties") {
      if (!props::copied_properties()) return {"Copy properties first", 0};
      props::paste_properties(s);
      return {"Properties pasted", 1};
    }
    if (action == "canvas.swap_fill_stroke") {
      props::swap_fill_and_stroke(s);
      return {"Swapped fill and stroke", 1};
    }
    props::default_fill_and_stroke(s);
    return {"Default fill and stroke", 1};
  });
}

ActionReply PropsHost::pick(std::string_view uuid_text) {
  return handle_->edit([&](Session& s) -> ActionReply {
    const std::optional<base::Uuid> uuid = base::parse_uuid_canonical(uuid_text);
    const std::optional<NodeId> id = uuid ? s.shown().node_by_uuid(*uuid) : std::nullopt;
    if (!id) return {"That object is gone", 0};
    s.select_nodes({*id});
    return {"Selected", 1};
  });
}

ActionReply PropsHost::move_to_page(std::string_view rest) {
  const std::optional<model::PageId> page = page_of_action(rest);
  if (!page) return {std::string(page_ops::kNoSuchPage), 0};
  auto moved =
      handle_->edit([&](Session& s) { return page_ops::move_selection_to_page(s, *page); });
  if (!moved) return {std::move(moved.error()), 0};
  if (!*moved) return {"Nothing to move", 0};
  return {fmt::format("Moved to {}", **moved), 1};
}

ActionReply PropsHost::edit_instruction() {
  return handle_->read([](const Session& s) -> ActionReply {
    const model::Document& doc = s.shown();
    std::vector<NodeId> present;
    for (NodeId id : s.selection()) {
      if (doc.node(id) != nullptr) present.push_back(id);
    }
    if (present.empty()) return {"Select what the instruction is for", 0};
    if (present.size() == 1) {
      return {fmt::format("Applies to \u201c{}\u201d.", doc.node(present[0])->node->name.view()),
              1};
    }
    return {fmt::format("Applies to {} objects.", present.size()), 1};
  });
}

bool PropsHost::key_pressed(const KeyPress& key) {
  const MonoTime now = clock_();
  return handle_->edit([&](Session& s) {
    auto keys = keys_->borrow_mut();
    auto state = state_.borrow_mut();
    return handle_canvas_key(*keys, s, *state, key, now);
  });
}

SelectionMemory PropsHost::selection_memory() const { return *selection_memory_->borrow(); }

ui::properties::PropsModel PropsHost::properties_model() const {
  const PropsSettings settings = state_.borrow()->settings;
  return handle_->read([&](const Session& s) { return props_view::build_model(s, settings); });
}

bool PropsHost::set_property(std::string_view key, const ui::properties::PropValue& value) {
  return set_property_in(key, value, std::nullopt);
}

bool PropsHost::set_property_on(const std::vector<std::string>& uuids, std::string_view key,
                                const ui::properties::PropValue& value) {
  return set_property_in(key, value, uuids);
}

bool PropsHost::set_property_in(std::string_view key, const ui::properties::PropValue& value,
                                const std::optional<std::vector<std::string>>& uuids) {
  // A copy: the edit's listeners may ask for the model while it runs.
  PropsSettings settings = state_.borrow()->settings;
  const PropsSettings before = settings;
  const bool handled = handle_->edit([&](Session& s) {
    if (!uuids) return props::apply_edit(s, settings, key, value);
    std::vector<NodeId> ids;
    for (const std::string& text : *uuids) {
      const auto uuid = base::parse_uuid_canonical(text);
      if (!uuid) continue;
      if (auto id = s.committed().node_by_uuid(*uuid)) ids.push_back(*id);
    }
    return props::apply_edit(s, settings, ids, key, value);
  });
  if (settings == before) return handled;
  {
    auto state = state_.borrow_mut();
    state->settings = std::move(settings);
    save(*state);
  }
  handle_->edit([](Session& s) { shared::changes::queue(s, shared::changes::kProperties); });
  return handled;
}

std::optional<bool> PropsHost::section_collapsed(std::string_view id) const {
  const auto state = state_.borrow();
  const auto it = state->settings.folded.find(id);
  if (it == state->settings.folded.end()) return std::nullopt;
  return it->second;
}

void PropsHost::set_section_collapsed(std::string_view id, bool collapsed) {
  auto state = state_.borrow_mut();
  auto [it, added] = state->settings.folded.try_emplace(std::string(id), collapsed);
  if (!added && it->second == collapsed) return;
  it->second = collapsed;
  save(*state);
}

PropsSettings PropsHost::settings() const {
  PropsSettings settings = state_.borrow()->settings;
  const PanelWidths widths = *widths_->borrow();
  settings.panel_left = widths.left;
  settings.panel_right = widths.right;
  return settings;
}

void PropsHost::save(PropsHostState& state) const {
  const PanelWidths widths = *widths_->borrow();
  state.settings.panel_left = widths.left;
  state.settings.panel_right = widths.right;
  (void)save_props_settings(state.settings);
}

std::optional<std::uint32_t> PropsHost::panel_extent(bool left) const {
  const PanelWidths widths = *widths_->borrow();
  return left ? widths.left : widths.right;
}

void PropsHost::set_panel_extent(bool left, std::int64_t width) {
  const auto kept = static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(width, kPanelMinWidth, kPanelMaxWidth));
  {
    auto widths = widths_->borrow_mut();
    std::optional<std::uint32_t>& slot = left ? widths->left : widths->right;
    if (slot == kept) return;
    slot = kept;
  }
  save(*state_.borrow_mut());
}

RepeatableTransform PropsHost::last_transform() const { return keys_->borrow()->last; }

}  // namespace app::props_host
