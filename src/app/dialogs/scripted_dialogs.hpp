#pragma once

// A DialogService for tests: it records what was asked and holds each alert
// and each file chooser open until the test answers it, oldest first.

#include <cstddef>
#include <deque>
#include <vector>

#include "app/dialogs/dialog_service.hpp"

namespace app::dialogs {

class ScriptedDialogs final : public DialogService {
 public:
  struct Shown {
    GtkWindow* parent = nullptr;
    Alert alert;
  };

  struct Chosen {
    GtkWindow* parent = nullptr;
    FileChoice choice;
  };

  void alert(GtkWindow* parent, Alert alert, AlertDone done) override;
  void choose_files(GtkWindow* parent, FileChoice choice, FilesDone done) override;

  // Every alert shown so far, in order.
  [[nodiscard]] const std::vector<Shown>& shown() const { return shown_; }
  // How many alerts are open (shown and not answered).
  [[nodiscard]] std::size_t open() const { return open_.size(); }

  // Answers the oldest open alert as if its button `index` were pressed;
  // false when none is open. The answer runs before this returns, so it may
  // show the next alert.
  bool press(int index);
  // Answers it as Escape does: with its cancel button.
  bool escape();
  // Closes it without a button.
  bool dismiss();

  // Every file chooser shown so far, in order, and how many are open.
  [[nodiscard]] const std::vector<Chosen>& choosers() const { return choosers_; }
  [[nodiscard]] std::size_t open_choosers() const { return open_choosers_.size(); }
  // Answers the oldest open chooser with `files` (none: cancelled); false
  // when none is open. The answer runs before this returns.
  bool choose(std::vector<std::filesystem::path> files);
  bool cancel_chooser() { return choose({}); }

 private:
  bool answer(AlertAnswer answer);

  struct Open {
    int cancel_button = 0;
    AlertDone done;
  };
  std::vector<Shown> shown_;
  std::deque<Open> open_;
  std::vector<Chosen> choosers_;
  std::deque<FilesDone> open_choosers_;
};

}  // namespace app::dialogs
