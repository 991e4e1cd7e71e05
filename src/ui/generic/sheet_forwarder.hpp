#pragma once

// Signal connections of a sheet's widgets that hold the sheet's state
// weakly: a signal that arrives after the sheet went away does nothing, and
// every handler that ran is followed by the sheet's sync, so its fields,
// error marks and sensitivity always show the state.

#include <glib-object.h>

#include <functional>
#include <memory>
#include <utility>

namespace ui::generic {

template <class State>
concept SyncedSheet = requires(State& s) { s.sync(); };

// The callback a sheet's signal runs.
template <SyncedSheet State>
[[nodiscard]] std::function<void()> sheet_signal_forwarder(std::weak_ptr<State> state,
                                                           std::function<void(State&)> handler) {
  return [state = std::move(state), handler = std::move(handler)] {
    const std::shared_ptr<State> alive = state.lock();
    if (!alive) return;
    handler(*alive);
    alive->sync();
  };
}

// Connects `run` to `signal` of `instance` whatever the signal's arguments;
// the callback is released with the connection.
gulong connect_forwarder(gpointer instance, const char* signal, std::function<void()> run);

}  // namespace ui::generic
