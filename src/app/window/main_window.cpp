#include "app/window/main_window.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>

namespace app::window {

std::string window_title(std::string_view document_name) {
  return fmt::format("{} — Marqueline", document_name);
}

GtkWindow* build_main_window(GtkApplication* application, std::string_view document_name) {
  GtkWidget* window = gtk_application_window_new(application);
  gtk_window_set_title(GTK_WINDOW(window), window_title(document_name).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), kDefaultWidth, kDefaultHeight);
  return GTK_WINDOW(window);
}

}  // namespace app::window
