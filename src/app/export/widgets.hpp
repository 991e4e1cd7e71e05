#pragma once

// The rows both export dialogs are built of.

#include <gtk/gtk.h>

namespace app::exporting {

// A label 10 characters wide, then `child`, which takes the width left.
inline GtkWidget* labelled_row(const char* label, GtkWidget* child) {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  GtkWidget* name = gtk_label_new(label);
  gtk_label_set_xalign(GTK_LABEL(name), 0);
  gtk_label_set_width_chars(GTK_LABEL(name), 10);
  gtk_widget_set_hexpand(child, TRUE);
  gtk_box_append(GTK_BOX(row), name);
  gtk_box_append(GTK_BOX(row), child);
  return row;
}

// A vertical box of spacing 12 with margins of 16: a dialog's content.
inline GtkWidget* dialog_content() {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_margin_top(box, 16);
  gtk_widget_set_margin_bottom(box, 16);
  gtk_widget_set_margin_start(box, 16);
  gtk_widget_set_margin_end(box, 16);
  return box;
}

// A modal window titled `title` with a close button only.
inline GtkWindow* dialog_window(const char* title) {
  GtkWindow* window = GTK_WINDOW(gtk_window_new());
  gtk_window_set_title(window, title);
  gtk_window_set_modal(window, TRUE);
  gtk_widget_add_css_class(GTK_WIDGET(window), "su-sheet");
  GtkWidget* header = gtk_header_bar_new();
  gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(header), ":close");
  gtk_window_set_titlebar(window, header);
  return window;
}

}  // namespace app::exporting
