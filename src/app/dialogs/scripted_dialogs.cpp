#include "app/dialogs/scripted_dialogs.hpp"

#include <utility>

namespace app::dialogs {

void ScriptedDialogs::alert(GtkWindow* parent, Alert alert, AlertDone done) {
  open_.push_back(Open{alert.cancel_button, std::move(done)});
  shown_.push_back(Shown{parent, std::move(alert)});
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
