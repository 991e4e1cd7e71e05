#include "app/main/close.hpp"

#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <utility>

#include "app/session/session.hpp"
#include "app/shared/shared.hpp"
#include "app/shared/startup.hpp"
#include "base/utf8.hpp"
#include "ui/gobject.hpp"

namespace app::close {
namespace {

// One per main window, held by its close handler.
struct Gate {
  std::shared_ptr<shared::SharedHandle> shared;
  std::shared_ptr<dialogs::DialogService> dialogs;
  bool allow_close = false;  // only ever set
  bool asking = false;
};

void release_gate(gpointer data, GClosure*) {
  delete static_cast<std::shared_ptr<Gate>*>(data);
}

void on_close_answer(const std::shared_ptr<Gate>& gate, GtkWindow* window,
                     dialogs::AlertAnswer answer) {
  gate->asking = false;
  // A dismissal, and anything but Don't Save or Save, is Cancel.
  const std::uint8_t chosen = answer && (*answer == 1 || *answer == 2)
                                  ? static_cast<std::uint8_t>(*answer)
                                  : std::uint8_t{0};
  if (!shared::edit_apply_close_answer(*gate->shared, chosen)) return;
  gate->allow_close = true;
  gtk_window_close(window);
}

gboolean on_close_request(GtkWindow* window, gpointer data) {
  const std::shared_ptr<Gate>& gate = *static_cast<std::shared_ptr<Gate>*>(data);
  if (gate->asking) return TRUE;
  if (!gate->allow_close) {
    auto prompt = gate->shared->read([](const session::Session& s) { return close_prompt(s); });
    if (prompt) {
      gate->asking = true;
      gate->dialogs->alert(
          window, std::move(*prompt),
          [gate, held = ui::gobject::Ref<GtkWindow>::ref(window)](dialogs::AlertAnswer answer) {
            on_close_answer(gate, held.get(), answer);
          });
      return TRUE;
    }
  }
  // Closing: a document at its save point leaves no recovery copy behind.
  gate->shared->edit([](session::Session& s) {
    if (!s.unsaved() && s.autosave() != nullptr) s.forget_autosave();
  });
  return FALSE;
}

}  // namespace

std::optional<dialogs::Alert> close_prompt(const session::Session& s) {
  if (!s.unsaved()) return std::nullopt;
  const std::string name = s.path() ? base::to_valid_utf8(s.path()->filename().string())
                                    : std::string(s.shown().name.view());
  return dialogs::alert_with_buttons("Save changes to " + name + "?",
                                     "Your changes are kept for recovery unless you discard them.",
                                     {"Cancel", "Don’t Save", "Save"});
}

void connect_close_request(GtkWindow* window, std::shared_ptr<shared::SharedHandle> shared,
                           std::shared_ptr<dialogs::DialogService> dialogs) {
  auto gate = std::make_shared<Gate>();
  gate->shared = std::move(shared);
  gate->dialogs = std::move(dialogs);
  g_signal_connect_data(window, "close-request", G_CALLBACK(on_close_request),
                        new std::shared_ptr<Gate>(std::move(gate)), release_gate, GConnectFlags{});
}

}  // namespace app::close

namespace app::main {
namespace {

gboolean close_later(gpointer data) {
  GtkWindow* window = GTK_WINDOW(data);
  auto application = ui::gobject::Ref<GtkApplication>::ref(gtk_window_get_application(window));
  if (gtk_widget_get_realized(GTK_WIDGET(window))) {
    gtk_window_close(window);
  } else {
    // GTK ignores a close of a window never shown (the daemon's): ask its
    // close handlers as a close would.
    gboolean keep = FALSE;
    g_signal_emit_by_name(window, "close-request", &keep);
    if (!keep) gtk_window_destroy(window);
  }
  if (application && !gtk_widget_get_visible(GTK_WIDGET(window))) {
    g_application_quit(G_APPLICATION(application.get()));
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

void close_window_later(GtkWindow* window) {
  g_idle_add_full(200, close_later, g_object_ref(window), g_object_unref);
}

void install_quit_hook(GtkWindow* window, shared::SharedHandle& shared) {
  auto weak = std::make_shared<ui::gobject::WeakRef>(window);
  shared.edit([&](session::Session& s) {
    s.set_quit_hook([weak]() -> std::optional<std::string> {
      auto held = weak->get<GtkWindow>();
      if (!held) return std::string(kNoWindowToQuit);
      // Idle: the request that asked is answered before the window goes.
      close_window_later(held.get());
      return std::nullopt;
    });
  });
}

agent::Outcome quit_app(session::Session& s) {
  if (!s.quit_hook()) return agent::ToolError{std::string(kNoWindowToQuit), agent::kMissing};
  if (auto refused = s.quit_hook()()) return agent::ToolError{std::move(*refused), agent::kMissing};
  return nlohmann::json{{"quitting", true}};
}

}  // namespace app::main
