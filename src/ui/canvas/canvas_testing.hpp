#pragma once

// A canvas host that records what the canvas asks of it, a surface that
// records what it asks of GTK, and a fixture joining them to a real engine
// over a small page: the canvas's tests and benchmarks drive it without a
// window.

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/document.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/canvas/canvas_host.hpp"

namespace ui::canvas::testing {

struct HostCall {
  std::string what;  // "move", "copy", "transform", "commit", "cancel", "select", "shape"
  std::vector<model::NodeId> ids;
  geom::Affine m;
  std::string label;
  std::vector<double> numbers;
};

class RecordingHost final : public CanvasHost {
 public:
  RecordingHost(model::Document doc, model::PageId page) : doc(std::move(doc)), page(page) {}

  model::Document doc;
  model::PageId page;
  std::vector<model::NodeId> sel;
  std::vector<HostCall> calls;
  bool open_preview = false;
  std::pair<double, double> frame_size{100.0, 50.0};

  [[nodiscard]] std::vector<std::string> commits() const {
    std::vector<std::string> out;
    for (const HostCall& c : calls) {
      if (c.what == "commit") out.push_back(c.label);
    }
    return out;
  }
  [[nodiscard]] const HostCall* last(std::string_view what) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
      if (it->what == what) return &*it;
    }
    return nullptr;
  }
  [[nodiscard]] std::size_t count(std::string_view what) const {
    std::size_t n = 0;
    for (const HostCall& c : calls) n += c.what == what ? 1 : 0;
    return n;
  }

  model::Document document() const override { return doc; }
  bool typed_line_previewing() const override { return false; }
  model::PageId current_page() const override { return page; }
  std::vector<model::NodeId> selection() const override { return sel; }
  void select(std::vector<model::NodeId> ids) override {
    sel = ids;
    calls.push_back({"select", std::move(ids), {}, {}, {}});
  }
  void preview_transform_keyed(std::span<const model::NodeId> ids, const geom::Affine& m) override {
    preview_transform(ids, m);
  }
  void preview_transform(std::span<const model::NodeId> ids, const geom::Affine& m) override {
    open_preview = true;
    calls.push_back({"transform", {ids.begin(), ids.end()}, m, {}, {}});
  }
  void preview_move(std::span<const model::NodeId> ids, const geom::Affine& m, double x,
                    double y) override {
    open_preview = true;
    calls.push_back({"move", {ids.begin(), ids.end()}, m, {}, {x, y}});
  }
  std::vector<model::NodeId> preview_copy(std::span<const model::NodeId> ids,
                                          const geom::Affine& m) override {
    open_preview = true;
    calls.push_back({"copy", {ids.begin(), ids.end()}, m, {}, {}});
    if (copies.empty()) {
      for (std::size_t i = 0; i < ids.size(); ++i) copies.push_back(model::NodeId::fresh());
    }
    return copies;
  }
  bool draw_shape(std::string_view kind, double x0, double y0, double x1, double y1) override {
    calls.push_back({"shape", {}, {}, std::string(kind), {x0, y0, x1, y1}});
    return true;
  }
  std::pair<double, double> default_frame_size() const override { return frame_size; }
  std::optional<model::NodeId> new_text(std::string, double, double) override {
    calls.push_back({"new_text", {}, {}, {}, {}});
    return std::nullopt;
  }
  void end_text_edit(model::NodeId) override {}
  void commit_preview(std::string_view label) override {
    open_preview = false;
    calls.push_back({"commit", {}, {}, std::string(label), {}});
  }
  void cancel_preview() override {
    open_preview = false;
    calls.push_back({"cancel", {}, {}, {}, {}});
  }
  void edit_text(model::NodeId, std::span<const text_edit::TextEdit>, std::string) override {}
  void apply_text_format(model::tx::Tx, std::optional<std::string>) override {}
  bool adjust_text(model::NodeId, std::string_view, std::size_t, std::size_t) override {
    return false;
  }
  void set_text_range(model::NodeId, std::size_t, std::size_t) override {}
  void on_change(std::function<void(bool)> callback) override {
    listeners.push_back(std::move(callback));
  }

  std::vector<std::function<void(bool)>> listeners;
  std::vector<model::NodeId> copies;
};

class RecordingSurface final : public CanvasSurface {
 public:
  std::vector<std::string> cursors;
  std::vector<std::string> descriptions;
  int draws = 0;
  int ticks_added = 0;
  std::int64_t now = 1'000'000;
  double ms = 0.0;
  std::int32_t scale = 1;

  void queue_draw() override { ++draws; }
  void add_tick() override { ++ticks_added; }
  void set_cursor(std::string_view name) override { cursors.emplace_back(name); }
  std::int64_t now_us() override { return now; }
  double animation_ms() override { return ms; }
  std::int32_t scale_factor() override { return scale; }
  void grab_focus() override {}
  void set_description(const std::string& text) override { descriptions.push_back(text); }
};

}  // namespace ui::canvas::testing
