#pragma once

// The window's one explaining card at the bottom right of the canvas: it
// shows one notice at a time ("Pages" and what they are), keeps the others
// in order, never holds two with the same id, and tells each notice's
// caller once when the user dismissed it. GTK main thread only.

#include <gtk/gtk.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ui::notice {

struct Notice {
  std::string id;
  std::string title;
  std::string intro;
  std::vector<std::pair<std::string, std::string>> rows;  // lead, text
  std::optional<std::pair<std::string, std::function<void()>>> action;
  bool bar_picture = false;
};

using Dismissed = std::shared_ptr<const std::function<void(const std::string&)>>;

// The explanation of pages, shown once.
[[nodiscard]] Notice pages_notice();

class NoticeCard : public std::enable_shared_from_this<NoticeCard> {
 public:
  [[nodiscard]] static std::shared_ptr<NoticeCard> create();

  // Queues the notice unless one with its id is showing or waiting.
  void push(Notice notice, Dismissed on_dismiss);
  void show_next();
  // Ends the notice on screen, telling its caller, and shows the next.
  void dismiss();
  [[nodiscard]] std::optional<std::string> current_id() const;
  [[nodiscard]] std::size_t waiting() const { return queue_.size(); }

  GtkWidget* root = nullptr;  // held by the window once added
  GtkWidget* title = nullptr;
  GtkWidget* close = nullptr;
  GtkWidget* intro = nullptr;
  GtkWidget* picture = nullptr;
  GtkWidget* rows = nullptr;
  GtkWidget* done = nullptr;
  GtkWidget* extra = nullptr;

 private:
  struct Waiting {
    Notice notice;
    Dismissed on_dismiss;
  };
  std::deque<Waiting> queue_;
  std::optional<std::pair<std::string, Dismissed>> current_;
  std::function<void()> action_slot_;
};

}  // namespace ui::notice
