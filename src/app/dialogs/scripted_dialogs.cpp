#include "app/dialogs/scripted_dialogs.hpp"

#include <utility>

namespace app::dialogs {

void ScriptedDialogs::alert(GtkWindow* parent, Alert alert, AlertDone done) {
  open_.push_back(Open{alert.cancel_button, std::move(done)});
  shown_.push_back(Shown{parent, std::move(alert)});
}

void ScriptedDialogs::choose_files(GtkWindow* parent, FileChoice choice, FilesDone done) {
  open_choosers_.push_back(std::move(done));
  choosers_.push_back(Chosen{parent, std::move(choice)});
}

bool ScriptedDialogs::choose(std::vector<std::filesystem::path> files) {
  if (open_choosers_.empty()) return false;
  FilesDone done = std::move(open_choosers_.front());
  open_choosers_.pop_front();
  if (done) done(std::move(files));
  return true;
}

bool ScriptedDialogs::press(int index) {
  return answer(index);
}

bool ScriptedDialogs::escape() {
  if (open_.empty()) return false;
  return answer(open_.front().cancel_button);
}

bool ScriptedDialogs::dismiss() {
  return answer(std::nullopt);
}

bool ScriptedDialogs::answer(AlertAnswer answer) {
  if (open_.empty()) return false;
  // Taken off first: the answer may open the next alert.
  AlertDone done = std::move(open_.front().done);
  open_.pop_front();
  if (done) done(answer);
  return true;
}

}  // namespace app::dialogs
