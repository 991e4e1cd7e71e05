#include "ui/gobject.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <string>

#include "base/check.hpp"

namespace ui::gobject {

void require_gtk_main_thread(const char* type_name) {
  const std::string what = std::string(type_name) + ": widget class set-up needs GTK";
  MQL_CHECK(gtk_is_initialized(), (what + " initialised first").c_str());
  MQL_CHECK(gettid() == getpid(), (what + "'s main thread").c_str());
}

void require_registered(GType id, const char* type_name) {
  const std::string what = std::string("the type system refused to register ") + type_name;
  MQL_CHECK(id != G_TYPE_INVALID, what.c_str());
}

}  // namespace ui::gobject
