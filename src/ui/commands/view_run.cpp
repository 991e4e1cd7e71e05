#include "ui/commands/view_run.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>

#include <array>

#include "commands/cmds/boards.hpp"
#include "commands/cmds/guides.hpp"
#include "commands/geometry.hpp"
#include "model/board.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/commands/view_commands.hpp"
#include "ui/generic/generic.hpp"
#include "ui/guides/guides_layer.hpp"

namespace ui::commands {
namespace {

namespace cg = ::commands::guides;
namespace boards = ::commands::cmds::boards;
using guides::GuidesLayer;
using Kind = ViewOutcome::Kind;

constexpr double kMaxFitZoom = 64.0;
constexpr std::string_view kNoFrame = "This page has no frame";
constexpr std::string_view kNoCanvas = "There is no canvas to zoom";

ViewOutcome done(std::string m) {
  return {Kind::Done, std::move(m)};
}
ViewOutcome failed(std::string m) {
  return {Kind::Failed, std::move(m)};
}

// One step under the command id; a refusal is the command's answer.
ViewOutcome apply(GuidesLayer& layer, model::tx::Tx tx, std::string_view id, std::string message) {
  auto recorded = layer.host().apply(std::move(tx), id);
  layer.queue_draw();
  if (!recorded) return failed(std::move(recorded.error()));
  return done(std::move(message));
}

ViewOutcome apply_outcome(GuidesLayer& layer, std::expected<model::tx::Tx, boards::FrameError> tx,
                          std::string_view id, std::string message) {
  if (!tx) return failed(std::string(boards::message(tx.error())));
  return apply(layer, std::move(*tx), id, std::move(message));
}

struct Toggle {
  std::string_view id;
  std::string_view name;
};
constexpr std::array<Toggle, 6> kToggles{{{"view.rulers", "Rulers"},
                                          {"guides.hide", "Guides"},
                                          {"guides.lock", "Guides locked"},
                                          {"view.snap_grid", "Snap to Grid"},
                                          {"view.snap_pixel", "Snap to Pixel"},
                                          {"view.pixel_grid", "Pixel Grid"}}};

bool flag_of(const cg::ViewFlags& f, std::string_view id) {
  if (id == "view.rulers") return f.rulers_shown;
  if (id == "guides.hide") return f.guides_shown;
  if (id == "guides.lock") return f.guides_locked;
  if (id == "view.snap_grid") return f.snap_grid;
  if (id == "view.snap_pixel") return f.snap_pixel;
  if (id == "view.pixel_grid") return f.pixel_grid;
  return f.rulers_from_frame;
}

std::optional<geom::Rect> frame_box(GuidesLayer& layer, model::NodeId frame) {
  const model::Document doc = layer.host().document();
  if (doc.node(frame) == nullptr) return std::nullopt;
  return ::commands::node_world_bounds(doc, frame);
}

ViewOutcome step_frame(GuidesLayer& layer, bool forward) {
  const model::Document doc = layer.host().document();
  const auto next = ::commands::cmds::boards::adjacent_board(doc, layer.host().current_page(),
                                                             layer.current_frame(), forward);
  if (!next) return failed("There is only one frame");
  layer.remember_frame(next);
  if (const auto lease = layer.canvas()) {
    if (const auto box = frame_box(layer, *next)) lease.canvas->fit_rect(*box, kMaxFitZoom);
  }
  layer.queue_draw();
  return done("Frame shown");
}

ViewOutcome zoom(GuidesLayer& layer, std::string_view id) {
  const auto lease = layer.canvas();
  if (id == "view.fit_frame") {
    const auto frame = layer.current_frame();
    if (!frame) return failed(std::string(kNoFrame));
    if (!lease) return failed(std::string(kNoCanvas));
    if (const auto box = frame_box(layer, *frame)) lease.canvas->fit_rect(*box, kMaxFitZoom);
    return done("Frame in the window");
  }
  if (!lease) return failed(std::string(kNoCanvas));
  canvas::Canvas& c = *lease.canvas;
  if (id == "view.zoom_in" || id == "view.zoom_out") {
    const bool in = id == "view.zoom_in";
    c.zoom_step(std::nullopt, in ? 1.0 : -1.0);
    return done(in ? "Zoomed in" : "Zoomed out");
  }
  if (id == "view.fit_all") {
    c.zoom_to_fit_content();
    return done("Everything in the window");
  }
  if (id == "view.actual_size") {
    c.zoom_to(c.visible_rect().center(), 1.0);
    return done("Actual size");
  }
  // view.zoom_selection
  if (layer.host().selection().empty()) return failed("Select something to zoom to");
  c.zoom_to_selection();
  return done("Zoomed to the selection");
}

}  // namespace

ViewOutcome run_view_command(const std::shared_ptr<GuidesLayer>& layer, std::string_view id) {
  return run_view_command(layer, id, is_view_command);
}

ViewOutcome run_view_command(const std::shared_ptr<GuidesLayer>& layer_ptr, std::string_view id,
                             const std::function<bool(std::string_view)>& is_view) {
  if (!is_view(id)) return {};
  GuidesLayer& layer = *layer_ptr;
  guides::GuidesHost& host = layer.host();
  if (id.starts_with("rulers.unit.")) {
    const std::string_view text = id.substr(12);
    const auto unit = cg::unit_from_name(text);
    if (!unit) return failed(fmt::format("{} is not a ruler unit", text));
    auto tx = cg::set_ruler_unit(host.document(), *unit, std::nullopt);
    if (!tx) return done(fmt::format("Rulers are already in {}", text));
    return apply(layer, std::move(*tx), id, fmt::format("Rulers in {}", text));
  }
  for (const Toggle& t : kToggles) {
    if (t.id != id) continue;
    (void)layer.toggle(id);
    return done(fmt::format("{} {}", t.name, flag_of(layer.flags(), id) ? "on" : "off"));
  }
  if (id == "view.ruler_mode") {
    (void)layer.toggle(id);
    return done(layer.flags().rulers_from_frame ? "Rulers count from the frame"
                                                : "Rulers count from the canvas");
  }
  const model::PageId page = host.current_page();
  if (id == "guides.make") {
    auto tx = cg::make_guides(host.document(), page, host.selection(), std::nullopt);
    if (!tx) return failed("Select a box or a straight line to make guides");
    ViewOutcome out = apply(layer, std::move(*tx), id, "Guides made");
    if (out.kind == Kind::Done) host.select({});
    return out;
  }
  if (id == "guides.clear") {
    auto tx = cg::clear_guides(host.document(), page, std::nullopt);
    if (!tx) return failed("There are no guides");
    return apply(layer, std::move(*tx), id, "Guides cleared");
  }
  if (id == "guides.release") {
    auto released = cg::release_guides(host.document(), page, std::nullopt);
    if (!released) return failed("There are no guides to release");
    ViewOutcome out = apply(layer, std::move(released->first), id, "Guides released");
    if (out.kind == Kind::Done) host.select(std::move(released->second));
    return out;
  }
  if (id == "frame.next" || id == "frame.previous") return step_frame(layer, id == "frame.next");
  if (id.starts_with("view.")) {
    static constexpr std::array<std::string_view, 6> kZoom{
        "view.zoom_in", "view.zoom_out", "view.fit_all", "view.fit_frame", "view.actual_size",
        "view.zoom_selection"};
    if (std::find(kZoom.begin(), kZoom.end(), id) != kZoom.end()) return zoom(layer, id);
  }
  if (id.starts_with("frame.")) {
    const auto frame = layer.current_frame();
    const model::Document doc = host.document();
    if (id == "frame.size") {
      if (!frame) return failed(std::string(kNoFrame));
      const geom::Rect box = ::commands::node_world_bounds(doc, *frame);
      frame_size_dialog(layer_ptr, *frame, box.x1 - box.x0, box.y1 - box.y0);
      return done("Frame size");
    }
    if (id == "frame.export") {
      if (!frame) return failed(std::string(kNoFrame));
      const auto info = doc.board_info(*frame);
      const bool on = info && info->exported;
      return apply_outcome(layer, boards::set_export_frame(doc, *frame, !on, std::nullopt), id,
                           on ? "Frame not exported" : "Frame exported");
    }
    if (id == "frame.orientation") {
      if (!frame) return failed(std::string(kNoFrame));
      return apply_outcome(layer, boards::switch_orientation(doc, *frame, std::nullopt), id,
                           "Orientation switched");
    }
    if (id == "frame.fit_to_artwork") {
      if (!frame) return failed(std::string(kNoFrame));
      return apply_outcome(layer, boards::fit_frame_to_artwork(doc, *frame, std::nullopt), id,
                           "Frame fitted to the artwork");
    }
  }
  return failed(fmt::format("{} is not built yet", id));
}

namespace {

struct FrameWindow {
  std::weak_ptr<GuidesLayer> layer;
  model::NodeId frame;
  GtkWidget* width = nullptr;
  GtkWidget* height = nullptr;
  GtkWidget* window = nullptr;
};

GtkWidget* size_spin(double value, const char* label) {
  GtkAdjustment* adj = gtk_adjustment_new(value, 1, 1'000'000, 1, 10, 0);
  GtkWidget* spin = gtk_spin_button_new(adj, 1, 2);
  gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(spin), TRUE);
  generic::show_number_text(GTK_SPIN_BUTTON(spin));
  gtk_accessible_update_property(GTK_ACCESSIBLE(spin), GTK_ACCESSIBLE_PROPERTY_LABEL, label, -1);
  return spin;
}

void on_set_size(GtkButton*, gpointer data) noexcept {
  auto* w = static_cast<FrameWindow*>(data);
  gtk_spin_button_update(GTK_SPIN_BUTTON(w->width));
  gtk_spin_button_update(GTK_SPIN_BUTTON(w->height));
  const double width = gtk_spin_button_get_value(GTK_SPIN_BUTTON(w->width));
  const double height = gtk_spin_button_get_value(GTK_SPIN_BUTTON(w->height));
  if (const auto layer = w->layer.lock()) {
    auto tx = boards::set_frame_size(layer->host().document(), w->frame, std::nullopt, width,
                                     height);
    if (tx) (void)layer->host().apply(std::move(*tx), "frame.size");
  }
  gtk_window_close(GTK_WINDOW(w->window));
}

}  // namespace

void frame_size_dialog(const std::shared_ptr<GuidesLayer>& layer, model::NodeId frame,
                       double width, double height) {
  GtkWidget* window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), "Frame size");
  gtk_window_set_modal(GTK_WINDOW(window), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  if (const auto lease = layer->canvas(); lease.widget) {
    GtkRoot* root = gtk_widget_get_root(lease.widget.get());
    if (root != nullptr && GTK_IS_WINDOW(root))
      gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(root));
  }
  GtkWidget* w = size_spin(width, "Width");
  GtkWidget* h = size_spin(height, "Height");
  GtkWidget* set = gtk_button_new_with_label("Set");
  gtk_widget_add_css_class(set, "suggested-action");
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_margin_start(box, 12);
  gtk_widget_set_margin_end(box, 12);
  gtk_widget_set_margin_top(box, 12);
  gtk_widget_set_margin_bottom(box, 12);
  gtk_box_append(GTK_BOX(box), w);
  gtk_box_append(GTK_BOX(box), h);
  gtk_box_append(GTK_BOX(box), set);
  gtk_window_set_child(GTK_WINDOW(window), box);
  auto* data = new FrameWindow{layer, frame, w, h, window};
  g_signal_connect_data(set, "clicked", G_CALLBACK(on_set_size), data,
                        [](gpointer d, GClosure*) { delete static_cast<FrameWindow*>(d); },
                        GConnectFlags{});
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace ui::commands
