#pragma once

// Signal handlers of the shell's widgets hold the shell weakly: a handler
// whose shell is gone does nothing.

#include <glib-object.h>

#include <memory>
#include <utility>

namespace ui::shell {

class Shell;

namespace detail {
struct WeakShell {
  std::weak_ptr<Shell> shell;
};
}  // namespace detail

template <class F>
void connect(gpointer instance, const char* signal, F handler, std::weak_ptr<Shell> shell) {
  g_signal_connect_data(
      instance, signal, G_CALLBACK(+handler), new detail::WeakShell{std::move(shell)},
      [](gpointer data, GClosure*) { delete static_cast<detail::WeakShell*>(data); },
      GConnectFlags{});
}

inline std::shared_ptr<Shell> held(gpointer data) {
  return static_cast<detail::WeakShell*>(data)->shell.lock();
}

}  // namespace ui::shell
