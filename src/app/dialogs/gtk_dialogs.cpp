#include <gtk/gtk.h>

#include <utility>

#include "app/dialogs/dialog_service.hpp"

namespace app::dialogs {
namespace {

// GtkAlertDialog arrives with 4.10; here the older dialog is the one there is.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

struct Asked {
  AlertDone done;
  int buttons = 0;
  int cancel_button = 0;
};

void release_asked(gpointer data, GClosure*) {
  delete static_cast<Asked*>(data);
}

void on_response(GtkDialog* dialog, int response, gpointer data) {
  auto* asked = static_cast<Asked*>(data);
  if (!asked->done) return;
  // Our buttons answer with their index; anything else (the window closed,
  // GTK's own responses) is a dismissal.
  const AlertAnswer answer =
      response >= 0 && response < asked->buttons ? AlertAnswer(response) : std::nullopt;
  AlertDone done = std::move(asked->done);
  asked->done = nullptr;
  gtk_window_destroy(GTK_WINDOW(dialog));
  done(answer);
}

// A dialog destroyed unanswered (its parent went first) is a dismissal.
void on_destroy(GtkWidget*, gpointer data) {
  auto* asked = static_cast<Asked*>(data);
  if (!asked->done) return;
  AlertDone done = std::move(asked->done);
  asked->done = nullptr;
  done(std::nullopt);
}

gboolean on_escape(GtkWidget* dialog, GVariant*, gpointer data) {
  gtk_dialog_response(GTK_DIALOG(dialog), static_cast<Asked*>(data)->cancel_button);
  return TRUE;
}

class GtkDialogs final : public DialogService {
 public:
  void alert(GtkWindow* parent, Alert alert, AlertDone done) override {
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", alert.message.c_str());
    if (!alert.detail.empty()) {
      gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                               alert.detail.c_str());
    }
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    const int count = static_cast<int>(alert.buttons.size());
    for (int i = 0; i < count; ++i) {
      gtk_dialog_add_button(GTK_DIALOG(dialog), alert.buttons[static_cast<std::size_t>(i)].c_str(),
                            i);
    }
    if (alert.default_button >= 0 && alert.default_button < count) {
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), alert.default_button);
    }
    auto* asked = new Asked{std::move(done), count, alert.cancel_button};
    // The dialog's own Escape closes it without a button; ours answers with
    // the cancel button, ahead of it.
    GtkEventController* keys = gtk_shortcut_controller_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(keys),
        gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType{}),
                         gtk_callback_action_new(on_escape, asked, nullptr)));
    gtk_widget_add_controller(dialog, keys);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), asked);
    g_signal_connect_data(dialog, "destroy", G_CALLBACK(on_destroy), asked, release_asked,
                          GConnectFlags{});
    gtk_window_present(GTK_WINDOW(dialog));
  }
};

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

Alert alert_with_buttons(std::string message, std::string detail, std::vector<std::string> labels) {
  return Alert{std::move(message), std::move(detail), std::move(labels), 0, 2};
}

std::shared_ptr<DialogService> make_gtk_dialogs() {
  return std::make_shared<GtkDialogs>();
}

}  // namespace app::dialogs
