#include <gtk/gtk.h>

#include <filesystem>
#include <utility>
#include <vector>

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

G_GNUC_END_IGNORE_DEPRECATIONS

struct Choosing {
  FilesDone done;
};

void on_files_chosen(GtkNativeDialog* native, int response, gpointer data) {
  auto* choosing = static_cast<Choosing*>(data);
  std::vector<std::filesystem::path> files;
  if (response == GTK_RESPONSE_ACCEPT) {
    GListModel* chosen = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(native));
    const guint count = chosen != nullptr ? g_list_model_get_n_items(chosen) : 0;
    for (guint i = 0; i < count; ++i) {
      auto* file = static_cast<GFile*>(g_list_model_get_item(chosen, i));
      // Only local files can be read or written; a remote one has no path.
      if (char* path = g_file_get_path(file)) {
        files.emplace_back(path);
        g_free(path);
      }
      g_object_unref(file);
    }
    if (chosen != nullptr) g_object_unref(chosen);
  }
  FilesDone done = std::move(choosing->done);
  delete choosing;
  gtk_native_dialog_destroy(native);
  // The reference taken when it was made.
  g_object_unref(native);
  if (done) done(std::move(files));
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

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

  void choose_files(GtkWindow* parent, FileChoice choice, FilesDone done) override {
    const bool save = choice.kind == FileChoice::Kind::Save;
    const bool folder = choice.kind == FileChoice::Kind::Folder;
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        choice.title.c_str(), parent,
        save     ? GTK_FILE_CHOOSER_ACTION_SAVE
        : folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                 : GTK_FILE_CHOOSER_ACTION_OPEN,
        save ? "_Save" : folder ? "_Select" : "_Open", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_select_multiple(chooser, choice.multiple && !save);
    for (std::size_t i = 0; i < choice.filters.size(); ++i) {
      const FileFilter& f = choice.filters[i];
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const std::string& suffix : f.suffixes)
        gtk_file_filter_add_suffix(filter, suffix.c_str());
      gtk_file_chooser_add_filter(chooser, filter);
      if (i == 0) gtk_file_chooser_set_filter(chooser, filter);
      g_object_unref(filter);
    }
    // GTK 4 choosers always confirm overwriting a file that exists.
    if (save && !choice.suggested_name.empty()) {
      gtk_file_chooser_set_current_name(chooser, choice.suggested_name.c_str());
    }
    g_signal_connect(native, "response", G_CALLBACK(on_files_chosen),
                     new Choosing{std::move(done)});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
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
