#include "app/main/launch.hpp"

#include <gtk/gtk.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "app/agent_bridge/bridge.hpp"
#include "app/log/log.hpp"
#include "app/session/autosave.hpp"
#include "app/shared/shared.hpp"
#include "app/window/main_window.hpp"
#include "base/check.hpp"
#include "base/utf8.hpp"

namespace app::main {
namespace {

constexpr double kMinSide = 1.0;
constexpr double kMaxSide = 1000000.0;

std::optional<double> parse_side(std::string_view text) {
  // from_chars takes no sign; a leading "+" is still a plain decimal number.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') {
    text.remove_prefix(1);
  }
  double value = 0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (!std::isfinite(value) || value < kMinSide || value > kMaxSide) return std::nullopt;
  return value;
}

void activate_cb(GtkApplication* application, gpointer data) {
  on_activate(application, *static_cast<LaunchParams*>(data));
}

void release_params(gpointer data, GClosure*) {
  delete static_cast<LaunchParams*>(data);
}

void ignore_destroy(GtkWidget*, gpointer) {}

// Runs when the window's "destroy" handler is dropped with the window: gives
// back the daemon hold, if the application is still there.
void release_daemon_hold(gpointer data, GClosure*) {
  auto* ref = static_cast<GWeakRef*>(data);
  if (auto* application = static_cast<GApplication*>(g_weak_ref_get(ref))) {
    g_application_release(application);
    g_object_unref(application);
  }
  g_weak_ref_clear(ref);
  delete ref;
}

}  // namespace

std::optional<NewSize> parse_new_size(std::string_view text) {
  const auto x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto width = parse_side(text.substr(0, x));
  const auto height = parse_side(text.substr(x + 1));
  if (!width || !height) return std::nullopt;
  return NewSize{*width, *height};
}

LaunchEnv take_launch_env() {
  LaunchEnv env;
  env.non_unique = std::getenv("MARQUELINE_NON_UNIQUE") != nullptr;
  if (const char* size = std::getenv("MARQUELINE_NEW_SIZE");
      size != nullptr && base::is_valid_utf8(size)) {
    env.new_size = parse_new_size(size);
  }
  ::unsetenv("MARQUELINE_NEW_SIZE");
  ::unsetenv("MARQUELINE_NON_UNIQUE");
  return env;
}

int run_application(LaunchParams params, bool non_unique,
                    const std::function<void()>& before_display) {
  GtkApplication* application = gtk_application_new(
      kApplicationId, non_unique ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect_data(application, "activate", G_CALLBACK(activate_cb),
                        new LaunchParams(std::move(params)), release_params, GConnectFlags{});
  // Registering first lets a second launch hand over to the first without
  // waiting; the run registers by itself when this fails.
  GError* error = nullptr;
  const bool registered = g_application_register(G_APPLICATION(application), nullptr, &error);
  g_clear_error(&error);
  if (before_display && !(registered && g_application_get_is_remote(G_APPLICATION(application)))) {
    before_display();
  }
  // GTK and GIO see no arguments: files are ours, and a second launch must
  // not hand them to the first instance.
  const int status = g_application_run(G_APPLICATION(application), 0, nullptr);
  g_object_unref(application);
  MQL_CHECK(status >= 0 && status <= 255, "the application returned an impossible status");
  return status;
}

void on_activate(GtkApplication* application, LaunchParams& params) {
  if (!params.activated) {
    params.activated = true;
    build_window_state(application, params.files, params.daemon, params.new_size);
    return;
  }
  GtkWindow* window = gtk_application_get_active_window(application);
  if (window == nullptr) {
    GList* windows = gtk_application_get_windows(application);
    if (windows == nullptr) return;
    window = GTK_WINDOW(windows->data);
  }
  gtk_window_present(window);
}

void build_window_state(GtkApplication* application, const std::vector<std::string>& files,
                        bool daemon, const std::optional<NewSize>& /*new_size*/) {
  GtkWindow* window = window::build_main_window(application, window::kUntitledName);
  // The document session agents reach, and the socket they reach it by. A
  // native document given first is opened; anything else starts untitled.
  std::unique_ptr<session::Session> session;
  if (!files.empty() && std::filesystem::path(files.front()).extension() == ".mqli") {
    auto opened = session::Session::from_file(files.front(), session::AutosaveConfig::make_default());
    if (opened) {
      session = std::move(*opened);
    } else {
      log::report_error(opened.error());
    }
  }
  if (!session) session = session::Session::new_document(session::AutosaveConfig::make_default());
  // Present (even empty): agent edits go straight into the history.
  session->coop_proposals = std::getenv("MARQUELINE_DIRECT_AGENT") == nullptr;
  agent_bridge::start_for_window(window, shared::SharedHandle::make(std::move(session)));
  if (daemon) {
    // Held while the main window exists, shown by a later activation.
    g_application_hold(G_APPLICATION(application));
    auto* ref = new GWeakRef;
    g_weak_ref_init(ref, application);
    g_signal_connect_data(window, "destroy", G_CALLBACK(ignore_destroy), ref, release_daemon_hold,
                          GConnectFlags{});
    return;
  }
  gtk_window_present(window);
}

}  // namespace app::main
