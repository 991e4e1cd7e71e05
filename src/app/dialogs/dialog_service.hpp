#pragma once

// The one way the program asks the user something in a dialog. The windows
// hold a `DialogService`; the running program's is the GTK one, and tests
// answer through `ScriptedDialogs` without a display.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace app::dialogs {

struct Alert {
  std::string message;
  std::string detail;
  // Shown in this order; an answer is an index into it.
  std::vector<std::string> buttons;
  // Escape answers with this index.
  int cancel_button = 0;
  // Return answers with this index.
  int default_button = 0;
};

// The chosen button's index, or nothing when the alert was closed without
// one.
using AlertAnswer = std::optional<int>;
using AlertDone = std::function<void(AlertAnswer)>;

// A three-button alert: `labels` as its buttons in order, cancel 0, default 2.
[[nodiscard]] Alert alert_with_buttons(std::string message, std::string detail,
                                       std::vector<std::string> labels);

class DialogService {
 public:
  virtual ~DialogService() = default;

  // Shows `alert` modal to `parent` (none: a window of its own). `done` runs
  // exactly once, on the GTK thread, after this call has returned.
  virtual void alert(GtkWindow* parent, Alert alert, AlertDone done) = 0;
};

// GtkMessageDialog behind the interface.
[[nodiscard]] std::shared_ptr<DialogService> make_gtk_dialogs();

}  // namespace app::dialogs
