#pragma once

// The one way the program asks the user something in a dialog. The windows
// hold a `DialogService`; the running program's is the GTK one, and tests
// answer through `ScriptedDialogs` without a display.

#include <cstdint>
#include <filesystem>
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

// A file chooser's filter: its name and the file-name suffixes it lets
// through, without the dot.
struct FileFilter {
  std::string name;
  std::vector<std::string> suffixes;
};

struct FileChoice {
  // Folder: one folder to choose.
  enum class Kind : std::uint8_t { Open, Save, Folder };
  Kind kind = Kind::Open;
  std::string title;
  // One filter per entry, the first chosen at first.
  std::vector<FileFilter> filters;
  bool multiple = false;       // Open: several files at once
  std::string suggested_name;  // Save: the name typed in at first
};

// The chosen files in the chooser's order; none when it was cancelled or
// failed.
using FilesDone = std::function<void(std::vector<std::filesystem::path>)>;

class DialogService {
 public:
  virtual ~DialogService() = default;

  // Shows `alert` modal to `parent` (none: a window of its own). `done` runs
  // exactly once, on the GTK thread, after this call has returned.
  virtual void alert(GtkWindow* parent, Alert alert, AlertDone done) = 0;
  // Shows a file chooser modal to `parent`; `done` as for `alert`. A Save
  // chooser asks before it answers with a file that exists.
  virtual void choose_files(GtkWindow* parent, FileChoice choice, FilesDone done) = 0;
};

// GtkMessageDialog and GtkFileChooserNative behind the interface.
[[nodiscard]] std::shared_ptr<DialogService> make_gtk_dialogs();

}  // namespace app::dialogs
