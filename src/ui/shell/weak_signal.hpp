#pragma once

// Signal handlers of the chrome's widgets hold their owner (the shell, a
// floating panel) weakly: a handler whose owner is gone does nothing.

#include <glib-object.h>

#include <memory>
#include <utility>

namespace ui::shell {

class Shell;

namespace detail {
template <class T>
struct WeakHold {
  std::weak_ptr<T> target;
};
}  // namespace detail

template <class T, class F>
void connect(gpointer instance, const char* signal, F handler, std::weak_ptr<T> target) {
  g_signal_connect_data(
      instance, signal, G_CALLBACK(+handler), new detail::WeakHold<T>{std::move(target)},
      [](gpointer data, GClosure*) { delete static_cast<detail::WeakHold<T>*>(data); },
      GConnectFlags{});
}

template <class T = Shell>
std::shared_ptr<T> held(gpointer data) {
  return static_cast<detail::WeakHold<T>*>(data)->target.lock();
}

}  // namespace ui::shell
