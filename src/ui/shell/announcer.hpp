#pragma once

// What the window says to screen readers. GTK 4.8 cannot announce, so each
// announcement is recorded (and said through GTK where it can).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace ui::shell {

enum class AnnouncePriority : std::uint8_t { Low = 0, Medium = 1, High = 2 };

struct Announcement {
  std::string text;
  AnnouncePriority priority = AnnouncePriority::Medium;
  friend bool operator==(const Announcement&, const Announcement&) = default;
};

class Announcer {
 public:
  void announce(GtkWidget* on, std::string_view text, AnnouncePriority priority);
  [[nodiscard]] const std::vector<Announcement>& recorded() const { return recorded_; }

 private:
  static constexpr std::size_t kKept = 64;
  std::vector<Announcement> recorded_;
};

}  // namespace ui::shell
