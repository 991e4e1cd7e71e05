#pragma once

// A DialogService for tests: it records what was asked and holds each alert
// open until the test answers it, oldest first.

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

  void alert(GtkWindow* parent, Alert alert, AlertDone done) override;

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

 private:
  bool answer(AlertAnswer answer);

  struct Open {
    int cancel_button = 0;
    AlertDone done;
  };
  std::vector<Shown> shown_;
  std::deque<Open> open_;
};

}  // namespace app::dialogs
