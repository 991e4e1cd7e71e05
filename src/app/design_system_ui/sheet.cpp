#include "app/design_system_ui/sheet.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <vector>

namespace app::design_system_ui {

namespace {

using design_sync::SyncPlan;

// The few widgets of a sheet.
GtkWidget* label(const std::string& text, const char* css_class) {
  GtkWidget* l = gtk_label_new(text.c_str());
  gtk_label_set_wrap(GTK_LABEL(l), TRUE);
  gtk_label_set_xalign(GTK_LABEL(l), 0.0f);
  gtk_widget_add_css_class(l, css_class);
  return l;
}

GtkWidget* button(const std::string& text, const char* css_class, const char* name) {
  GtkWidget* b = gtk_button_new_with_label(text.c_str());
  gtk_widget_add_css_class(b, css_class);
  gtk_widget_set_name(b, name);
  return b;
}

struct SheetState {
  GMainLoop* loop = nullptr;
  GtkWidget* window = nullptr;
  bool confirmed = false;
};

}  // namespace

GtkWidget* find_named(GtkWidget* root, std::string_view name) {
  // An explicit stack over the widget tree.
  std::vector<GtkWidget*> stack{root};
  while (!stack.empty()) {
    GtkWidget* w = stack.back();
    stack.pop_back();
    if (name == gtk_widget_get_name(w)) return w;
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
      stack.push_back(c);
  }
  return nullptr;
}

bool confirm_sheet(GtkWindow* parent, const SyncPlan& plan) {
  auto state = std::make_shared<SheetState>();
  GtkWidget* window = gtk_window_new();
  state->window = window;
  g_object_ref_sink(window);
  gtk_window_set_title(GTK_WINDOW(window), plan.title.c_str());
  gtk_widget_set_name(window, "syncConfirmSheet");
  gtk_widget_add_css_class(window, "su-sheet");
  gtk_window_set_default_size(GTK_WINDOW(window), 620, 520);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  if (parent) {
    gtk_window_set_transient_for(GTK_WINDOW(window), parent);
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
  }
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_margin_start(content, 16);
  gtk_widget_set_margin_end(content, 16);
  gtk_widget_set_margin_top(content, 16);
  gtk_widget_set_margin_bottom(content, 16);
  gtk_window_set_child(GTK_WINDOW(window), content);

  GtkWidget* heading = gtk_label_new(plan.title.c_str());
  gtk_widget_add_css_class(heading, "title-2");
  gtk_label_set_xalign(GTK_LABEL(heading), 0.0f);
  gtk_box_append(GTK_BOX(content), heading);

  GtkWidget* text = label(design_sync::plan_text(plan), "su-message");
  gtk_label_set_selectable(GTK_LABEL(text), TRUE);
  gtk_widget_set_name(text, "syncText");
  gtk_box_append(GTK_BOX(content), text);

  GtkWidget* preview = label(design_sync::plan_preview(plan), "su-diff");
  gtk_label_set_selectable(GTK_LABEL(preview), TRUE);
  gtk_widget_set_name(preview, "syncPreview");
  GtkWidget* scroll = gtk_scrolled_window_new();
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroll), preview);
  gtk_widget_set_vexpand(scroll, TRUE);
  gtk_box_append(GTK_BOX(content), scroll);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_halign(row, GTK_ALIGN_END);
  GtkWidget* cancel = button("Cancel", "wp-secondary", "syncCancel");
  gtk_box_append(GTK_BOX(row), cancel);
  g_signal_connect_swapped(cancel, "clicked", G_CALLBACK(gtk_window_close), window);
  if (plan.blocked.empty()) {
    GtkWidget* confirm = button(design_sync::confirm_label(plan), "wp-primary", "syncConfirm");
    gtk_box_append(GTK_BOX(row), confirm);
    g_signal_connect(confirm, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                       auto* s = static_cast<SheetState*>(data);
                       s->confirmed = true;
                       gtk_window_close(GTK_WINDOW(s->window));
                     }),
                     state.get());
  }
  gtk_box_append(GTK_BOX(content), row);

  state->loop = g_main_loop_new(nullptr, FALSE);
  g_signal_connect(window, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
                     g_main_loop_quit(static_cast<SheetState*>(data)->loop);
                     return FALSE;  // the window closes
                   }),
                   state.get());
  gtk_widget_grab_focus(cancel);
  gtk_window_present(GTK_WINDOW(window));
  gtk_widget_grab_focus(cancel);
  g_main_loop_run(state->loop);
  g_signal_handlers_disconnect_matched(window, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                       state.get());
  gtk_window_destroy(GTK_WINDOW(window));
  g_object_unref(window);
  g_main_loop_unref(state->loop);
  return state->confirmed;
}

std::string run_plan(GtkWindow* parent, const SyncPlan& plan, std::string_view done_message) {
  if (!plan.blocked.empty()) {
    (void)confirm_sheet(parent, plan);
    return plan.blocked;
  }
  const auto serial =
      design_sync::confirm_plan(plan, [&](const SyncPlan& p) { return confirm_sheet(parent, p); });
  if (!serial) return "Cancelled. Nothing was changed.";
  std::string result = design_sync::apply_design_plan(plan, *serial);
  return result.empty() ? std::string(done_message) : result;
}

}  // namespace app::design_system_ui
