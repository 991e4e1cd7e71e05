#include "app/window/command_bar_place.hpp"

#include "app/window/command_bar_host.hpp"

namespace app::window {

namespace {

constexpr int kBottomMargin = 16;
constexpr int kReplyMargin = 72;  // above the bar
constexpr const char* kReplyKey = "mql-command-bar-reply";

// Every badge and the reply line keep a contrast of at least 4.5:1 between
// their text and their own background, whatever the canvas shows behind.
constexpr const char* kBarCss = R"(
.bar-badge { padding: 2px 8px; border-radius: 6px; color: #ffffff; background-color: #3a3a40; }
.bar-badge.local { color: #ffffff; background-color: #1f5f3a; }
.bar-badge.warn { color: #ffffff; background-color: #8a3b00; }
.bar-reply { padding: 6px 12px; border-radius: 8px; color: #ffffff; background-color: #26262b; }
)";

// On the widgets themselves, not their display: nothing outlives the window.
void style(GtkWidget* widget) {
  static GtkCssProvider* const provider = [] {
    GtkCssProvider* p = gtk_css_provider_new();
    gtk_css_provider_load_from_data(p, kBarCss, -1);
    return p;
  }();
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// The line that shows the bar's replies; a new reply replaces the one
// showing and starts its time again.
struct ReplyLine {
  GtkWidget* label = nullptr;  // held
  guint timer = 0;
};

void release_reply(gpointer data) {
  auto* reply = static_cast<ReplyLine*>(data);
  if (reply->timer != 0) g_source_remove(reply->timer);
  g_object_unref(reply->label);
  delete reply;
}

void show_reply(ReplyLine& reply, const std::string& text, unsigned ms = kReplyShownMs) {
  if (reply.timer != 0) g_source_remove(reply.timer);
  reply.timer = 0;
  gtk_label_set_text(GTK_LABEL(reply.label), text.c_str());
  gtk_widget_set_visible(reply.label, true);
  reply.timer = g_timeout_add(
      ms,
      [](gpointer data) -> gboolean {
        auto* r = static_cast<ReplyLine*>(data);
        r->timer = 0;
        gtk_widget_set_visible(r->label, false);
        return G_SOURCE_REMOVE;
      },
      &reply);
}

ReplyLine* add_reply_line(GtkOverlay* overlay) {
  auto* reply = new ReplyLine;
  reply->label = GTK_WIDGET(g_object_ref_sink(gtk_label_new("")));
  gtk_widget_add_css_class(reply->label, "bar-reply");
  gtk_label_set_wrap(GTK_LABEL(reply->label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(reply->label), 60);
  gtk_widget_set_halign(reply->label, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(reply->label, GTK_ALIGN_END);
  gtk_widget_set_margin_bottom(reply->label, kReplyMargin);
  // It never takes the pointer from the canvas or the bar below it.
  gtk_widget_set_can_target(reply->label, FALSE);
  gtk_widget_set_visible(reply->label, false);
  gtk_overlay_add_overlay(overlay, reply->label);
  g_object_set_data_full(G_OBJECT(overlay), kReplyKey, reply, release_reply);
  return reply;
}

}  // namespace

std::shared_ptr<ui::shell::CommandBar> place_command_bar(
    GtkOverlay* overlay, std::shared_ptr<shared::SharedHandle> handle, BarWiring wiring) {
  auto host = std::make_shared<WindowBarHost>(std::move(handle), std::move(wiring.run_view),
                                              std::move(wiring.run_action));
  ReplyLine* reply = add_reply_line(overlay);
  style(reply->label);
  ui::shell::CommandBar::Hooks hooks;
  // The reply lives as long as the overlay, which outlives the bar's hooks.
  hooks.on_outcome = [reply, told = std::move(wiring.on_outcome)](const std::string& text) {
    show_reply(*reply, text);
    if (told) told(text);
  };
  hooks.on_focus_canvas = std::move(wiring.focus_canvas);
  GtkWidget* anchor = GTK_WIDGET(overlay);
  hooks.text_focus_test = [anchor, owns = wiring.canvas_owns_keys] {
    return text_owns_keys(anchor, owns);
  };
  std::shared_ptr<ui::shell::CommandBar> bar = ui::shell::CommandBar::create(host, std::move(hooks));
  style(bar->badge());

  // Until the window has its tool dock, the button and the bar sit side by
  // side over the bottom centre of the canvas.
  GtkWidget* dock = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_add_css_class(dock, "bar-dock");
  gtk_widget_set_halign(dock, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(dock, GTK_ALIGN_END);
  gtk_widget_set_margin_bottom(dock, kBottomMargin);
  gtk_box_append(GTK_BOX(dock), bar->dock_button());
  gtk_box_append(GTK_BOX(dock), bar->column());
  gtk_widget_set_valign(bar->column(), GTK_ALIGN_CENTER);
  gtk_overlay_add_overlay(overlay, dock);
  // Where the pointer goes over the whole window, for the bar to know it
  // really left (its own controllers see only the bar and its button).
  GtkEventController* motion = gtk_event_controller_motion_new();
  struct Away {
    std::weak_ptr<ui::shell::CommandBar> bar;
    GtkWidget* dock;  // a child of the overlay that holds this controller
  };
  g_signal_connect_data(
      motion, "motion",
      G_CALLBACK(+[](GtkEventControllerMotion* controller, double x, double y, gpointer data) {
        auto* away = static_cast<Away*>(data);
        auto held = away->bar.lock();
        GtkWidget* over = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
        graphene_rect_t box;
        if (!held || !gtk_widget_compute_bounds(away->dock, over, &box)) return;
        constexpr float kMargin = 8.0f;
        const bool near =
            x >= box.origin.x - kMargin && x <= box.origin.x + box.size.width + kMargin &&
            y >= box.origin.y - kMargin && y <= box.origin.y + box.size.height + kMargin;
        if (!near) held->pointer_moved_away();
      }),
      new Away{bar, dock}, [](gpointer data, GClosure*) { delete static_cast<Away*>(data); },
      GConnectFlags{});
  gtk_widget_add_controller(GTK_WIDGET(overlay), motion);
  g_object_set_data_full(G_OBJECT(overlay), "mql-command-bar",
                         new std::shared_ptr<ui::shell::CommandBar>(bar), [](gpointer held) {
                           delete static_cast<std::shared_ptr<ui::shell::CommandBar>*>(held);
                         });
  return bar;
}

GtkWidget* reply_label(GtkOverlay* overlay) {
  auto* reply = static_cast<ReplyLine*>(g_object_get_data(G_OBJECT(overlay), kReplyKey));
  return reply != nullptr ? reply->label : nullptr;
}

void show_reply(GtkOverlay* overlay, const std::string& text, unsigned ms) {
  auto* reply = static_cast<ReplyLine*>(g_object_get_data(G_OBJECT(overlay), kReplyKey));
  if (reply != nullptr && !text.empty()) show_reply(*reply, text, ms);
}

bool text_owns_keys(GtkWidget* widget, const std::function<bool()>& canvas_owns) {
  if (canvas_owns && canvas_owns()) return true;
  GtkRoot* root = gtk_widget_get_root(widget);
  GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
  return focus != nullptr && (GTK_IS_EDITABLE(focus) || GTK_IS_TEXT_VIEW(focus));
}

bool slash_opens_bar(ui::shell::CommandBar& bar, guint keyval, GdkModifierType state,
                     const std::function<bool()>& canvas_owns) {
  if (keyval != GDK_KEY_slash && keyval != GDK_KEY_KP_Divide) return false;
  if ((state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK | GDK_META_MASK)) != 0) {
    return false;
  }
  if (text_owns_keys(bar.entry(), canvas_owns)) return false;
  bar.summon();
  return true;
}

}  // namespace app::window
