#include "ui/shell/announcer.hpp"

#include <gtk/gtk.h>

namespace ui::shell {

void Announcer::announce(GtkWidget* on, std::string_view text, AnnouncePriority priority) {
  if (recorded_.size() == kKept) recorded_.erase(recorded_.begin());
  recorded_.push_back({std::string(text), priority});
#if GTK_CHECK_VERSION(4, 14, 0)
  if (on != nullptr) {
    const GtkAccessibleAnnouncementPriority p =
        priority == AnnouncePriority::Low      ? GTK_ACCESSIBLE_ANNOUNCEMENT_PRIORITY_LOW
        : priority == AnnouncePriority::Medium ? GTK_ACCESSIBLE_ANNOUNCEMENT_PRIORITY_MEDIUM
                                               : GTK_ACCESSIBLE_ANNOUNCEMENT_PRIORITY_HIGH;
    gtk_accessible_announce(GTK_ACCESSIBLE(on), recorded_.back().text.c_str(), p);
  }
#else
  (void)on;
#endif
}

}  // namespace ui::shell
