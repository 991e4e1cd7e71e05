#include "app/motion_facade/motion_facade.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/motion_view/motion_view.hpp"
#include "app/shared/changes.hpp"
#include "base/checked_cell.hpp"
#include "base/uuid.hpp"
#include "commands/cmds/motion.hpp"
#include "commands/geometry.hpp"
#include "model/motion/easing.hpp"
#include "model/motion/track.hpp"
#include "model/node.hpp"

namespace app::motion_facade {

namespace {

using model::NodeId;
using model::motion::Motion;
using session::Session;
using KeyRef = Session::KeyRef;
namespace changes = shared::changes;
namespace motion_cmds = commands::cmds::motion;

constexpr std::string_view kKeyHint = "Key added. Move the playhead and change a value to animate.";

std::optional<NodeId> node_of(const Session& s, std::string_view uuid) {
  const std::optional<base::Uuid> parsed = base::parse_uuid_canonical(uuid);
  if (!parsed) return std::nullopt;
  return s.shown().node_by_uuid(*parsed);
}

bool same_time(double a, double b) { return std::fabs(a - b) < model::motion::kSameTimeMs; }

void play(Session& s, commands::Playback request) { s.apply_playback(request); }

// The keys selected when a drag began and how far it has moved them.
struct KeyDrag {
  std::vector<KeyRef> start;
  double offset = 0.0;
};

class WindowMotionFacade final : public ui::motion::MotionFacade {
 public:
  explicit WindowMotionFacade(std::shared_ptr<shared::SharedHandle> handle)
      : handle_(std::move(handle)) {}

  ui::motion::TimelineView timeline() override {
    return handle_->read([](const Session& s) { return timeline_view(s); });
  }

  void seek(double ms) override {
    handle_->edit([&](Session& s) { play(s, {commands::Playback::Seek{ms}}); });
  }

  bool tick(double elapsed_ms) override {
    return handle_->edit([&](Session& s) { return s.tick_playback(elapsed_ms); });
  }

  void play_pause() override {
    handle_->edit([](Session& s) { play(s, {commands::Playback::PlayPause{}}); });
  }

  void toggle_loop() override {
    handle_->edit([](Session& s) { play(s, {commands::Playback::ToggleLoop{}}); });
  }

  void set_speed(double factor) override {
    handle_->edit([&](Session& s) { play(s, {commands::Playback::Speed{factor}}); });
  }

  void toggle_auto_key() override {
    handle_->edit([](Session& s) { play(s, {commands::Playback::ToggleAutoKey{}}); });
  }

  void toggle_motion_paths() override {
    handle_->edit([](Session& s) { play(s, {commands::Playback::ToggleMotionPaths{}}); });
  }

  void select_object(std::string_view uuid) override {
    handle_->edit([&](Session& s) {
      if (const auto node = node_of(s, uuid)) s.select_nodes({*node});
    });
  }

  void select_key(std::string_view uuid, double ms, bool extend) override {
    handle_->edit([&](Session& s) {
      const std::optional<NodeId> node = node_of(s, uuid);
      if (!node) return;
      std::vector<KeyRef> keys;
      if (extend) {
        keys = s.player().selected_keyframes;
        const auto before = keys.size();
        std::erase_if(keys, [&](const KeyRef& k) { return k.first == *node && same_time(k.second, ms); });
        if (keys.size() == before) keys.emplace_back(*node, ms);
      } else {
        keys.emplace_back(*node, ms);
      }
      s.select_keyframes(std::move(keys));
    });
  }

  void clear_key_selection() override {
    handle_->edit([](Session& s) { s.select_keyframes({}); });
  }

  void drag_keys(double offset_ms) override {
    handle_->edit([&](Session& s) {
      std::optional<KeyDrag> drag = std::exchange(*drag_.borrow_mut(), std::nullopt);
      if (!drag) {
        if (s.player().selected_keyframes.empty()) return;
        drag = KeyDrag{s.player().selected_keyframes, 0.0};
      }
      double earliest = drag->start.front().second;
      for (const KeyRef& k : drag->start) earliest = std::min(earliest, k.second);
      const double d = std::isfinite(offset_ms) ? std::max(offset_ms, -earliest) : 0.0;
      if (s.drag_keyframes(drag->start, d)) preview_open_ = true;
      drag->offset = d;
      *drag_.borrow_mut() = std::move(drag);
    });
  }

  void end_key_drag(bool commit) override {
    preview_open_ = false;
    std::optional<KeyDrag> drag = std::exchange(*drag_.borrow_mut(), std::nullopt);
    if (!drag) return;
    handle_->edit([&](Session& s) {
      if (!commit) {
        cancel_preview(s);
        return;
      }
      std::vector<KeyRef> moved = std::move(drag->start);
      for (KeyRef& k : moved) k.second += drag->offset;
      (void)s.finish_keyframe_drag(std::move(moved));
    });
  }

  void set_easing(std::string_view text) override {
    std::optional<model::motion::Easing> easing = model::motion::Easing::from_text(text);
    if (!easing || !model::motion::Easing::checked(*easing)) return;
    handle_->edit([&](Session& s) {
      if (!s.set_easing(*easing) || s.player().selected_keyframes.empty()) return;
      const auto [node, ms] = s.player().selected_keyframes.front();
      const model::NodeEntry* entry = s.shown().node(node);
      if (entry == nullptr || !entry->node->motion) return;
      const std::vector<double> times = Motion::key_times(*entry->node->motion);
      const auto at = std::find_if(times.begin(), times.end(),
                                   [&](double t) { return same_time(t, ms); });
      if (at == times.end() || at == times.begin()) return;
      // Plays the eased stretch once, from the key before to this one.
      s.play_stretch(*(at - 1), *at);
    });
  }

  void delete_keys() override {
    handle_->edit([](Session& s) {
      if (auto done = s.delete_keyframes(); !done) s.add_note("delete key", done.error(), "");
    });
  }

  void add_key() override {
    handle_->edit([](Session& s) {
      const std::expected<bool, std::string> added = s.add_keyframes();
      if (!added) {
        s.add_note("keyframe", added.error(), "");
      } else if (*added) {
        s.add_note(kKeyHint, "", "");
      }
    });
  }

  std::vector<ui::motion::MotionPathView> motion_paths() override {
    return handle_->read([](const Session& s) {
      std::vector<ui::motion::MotionPathView> out;
      if (!s.player().motion_paths_shown) return out;
      const model::Document& doc = s.shown();
      for (const NodeId id : s.selection()) {
        const model::NodeEntry* entry = doc.node(id);
        if (entry == nullptr || !entry->node->motion || !entry->node->motion->path) continue;
        // Path points are offsets from the object's centre, as the drag takes them.
        const geom::Point centre = commands::node_world_bounds(doc, id).center();
        ui::motion::MotionPathView view{base::to_string(entry->uuid), {}};
        for (const geom::Point p : entry->node->motion->path->anchors()) {
          view.points.push_back({centre.x + p.x, centre.y + p.y});
        }
        out.push_back(std::move(view));
      }
      return out;
    });
  }

  void move_path_point(std::string_view uuid, std::size_t point, double x, double y) override {
    handle_->edit([&](Session& s) {
      const std::optional<NodeId> node = node_of(s, uuid);
      if (!node) return;
      (void)s.drag_path_point(*node, point, x, y);
      preview_open_ = true;
    });
  }

  void end_path_point_move(bool commit) override {
    preview_open_ = false;
    handle_->edit([&](Session& s) {
      if (commit) {
        (void)s.finish_path_point_drag();
      } else {
        cancel_preview(s);
      }
    });
  }

  bool make_motion_path() override {
    return handle_->edit([](Session& s) { return s.run_command_line("motion path").has_value(); });
  }

  void remove_motion_path() override {
    handle_->edit([](Session& s) { (void)s.run_command_line("remove motion path"); });
  }

  std::uint64_t subscribe(std::function<void(std::uint8_t)> listener) override {
    return handle_->subscribe(std::move(listener));
  }

 private:
  static void cancel_preview(Session& s) { s.cancel_preview(); }

  static ui::motion::TimelineView timeline_view(const Session& s) {
    const model::Document& doc = s.shown();
    const commands::TimelinePlayer& player = s.player();
    ui::motion::TimelineView view;
    view.speed = player.speed;
    view.playing = player.playing;
    view.looping = player.loop;
    view.auto_key = player.auto_key;
    view.motion_paths = player.motion_paths_shown;
    view.lanes.playhead_ms = player.playhead;
    view.lanes.length_ms = motion_cmds::timeline_length(doc, s.current_page());
    view.lanes.has_selected_key = !player.selected_keyframes.empty();
    std::unordered_map<NodeId, std::vector<double>> selected_keys;
    for (const KeyRef& k : player.selected_keyframes) selected_keys[k.first].push_back(k.second);
    const std::unordered_set<NodeId> selected(s.selection().begin(), s.selection().end());
    for (const NodeId id : motion_cmds::animated_descendants(doc, s.current_page())) {
      const model::NodeEntry* entry = doc.node(id);
      if (entry == nullptr || !entry->node->motion) continue;
      const Motion& motion = *entry->node->motion;
      ui::motion::LaneRow row;
      row.uuid = base::to_string(entry->uuid);
      row.name = std::string(entry->node->name.view());
      row.summary = motion_view::values_at(motion, player.playhead);
      row.selected = selected.contains(id);
      const auto mine = selected_keys.find(id);
      for (const double t : Motion::key_times(motion)) {
        const bool on = mine != selected_keys.end() &&
                        std::any_of(mine->second.begin(), mine->second.end(),
                                    [&](double k) { return same_time(k, t); });
        row.keys.push_back({t, on});
      }
      view.lanes.rows.push_back(std::move(row));
    }
    return view;
  }

  std::shared_ptr<shared::SharedHandle> handle_;
  base::CheckedCell<std::optional<KeyDrag>> drag_;
  // A key drag step or a path point move opened a live preview that has
  // not ended yet.
  bool preview_open_ = false;
};

}  // namespace

std::shared_ptr<ui::motion::MotionFacade> make(std::shared_ptr<shared::SharedHandle> handle) {
  return std::make_shared<WindowMotionFacade>(std::move(handle));
}

}  // namespace app::motion_facade
