#include "app/main/launch.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "app/agent_bridge/bridge.hpp"
#include "app/page_host/previews.hpp"
#include "app/dialogs/dialog_service.hpp"
#include "app/log/log.hpp"
#include "app/main/close.hpp"
#include "app/main/handover.hpp"
#include "app/main/loading.hpp"
#include "app/main/recovery.hpp"
#include "app/mqli_map/load.hpp"
#include "app/session/session.hpp"
#include "app/shared/fonts.hpp"
#include "app/shared/shared.hpp"
#include "app/window/app_state.hpp"
#include "app/window/file_actions.hpp"
#include "app/window/main_window.hpp"
#include "app/window/window_keys.hpp"
#include "base/app_dirs.hpp"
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

// A file's name as the person gave it, for a sentence.
std::string shown_name(const std::filesystem::path& file) {
  return base::to_valid_utf8(file.filename().string());
}

// A `.mqli` file named on the command line that does not exist yet: the new
// document takes its name instead of being opened.
bool is_missing_document(const std::filesystem::path& file) {
  std::error_code ec;
  return file.extension() == ".mqli" &&
         std::filesystem::symlink_status(file, ec).type() == std::filesystem::file_type::not_found;
}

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
  auto* held = new LaunchParams(std::move(params));
  g_signal_connect_data(application, "activate", G_CALLBACK(activate_cb), held, release_params,
                        GConnectFlags{});
  // Registering first lets a second launch hand over to the first without
  // waiting; the run registers by itself when this fails.
  GError* error = nullptr;
  const bool registered = g_application_register(G_APPLICATION(application), nullptr, &error);
  g_clear_error(&error);
  const bool primary = !(registered && g_application_get_is_remote(G_APPLICATION(application)));
  // The file is read while GTK starts and the window is built.
  if (primary && !held->files.empty() && !is_missing_document(held->files.front())) {
    held->opening = begin_open(held->files.front());
  }
  if (before_display && primary) before_display();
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
    build_window_state(application, params.files, params.daemon, params.new_size,
                       std::move(params.opening));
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

std::unique_ptr<session::Session> start_session(const std::vector<std::string>& files,
                                                const std::optional<NewSize>& new_size,
                                                autosave::AutosaveConfig config,
                                                std::vector<StartNotice>* notices) {
  using session::Session;
  const auto tell = [&](std::string message, std::string detail) {
    if (notices != nullptr) notices->push_back({std::move(message), std::move(detail)});
  };
  if (files.empty()) {
    auto session = Session::new_document(std::move(config));
    if (new_size) session->set_page_size(new_size->first, new_size->second);
    return session;
  }
  // One document per window: the first file; the others are named.
  if (files.size() > 1) {
    std::string rest;
    for (std::size_t i = 1; i < files.size(); ++i) {
      rest += fmt::format("{}{}", i > 1 ? ", " : "", shown_name(files[i]));
    }
    tell(fmt::format("Opened {} only; not opened: {}.", shown_name(files.front()), rest),
         "Marqueline opens one file at a time: open the others from the Project menu.");
  }
  const std::filesystem::path file = files.front();
  if (is_missing_document(file)) {
    // The name the person gave is kept: Save writes the file there.
    auto session = std::make_unique<Session>(
        mqli_map::load::new_document(session::title_from_path(file)), std::move(config));
    session->attach_file(file, std::nullopt, false, 0, {});
    tell(fmt::format("\u201c{}\u201d was not found.", shown_name(file)),
         "This new document takes its name: Save writes it there.");
    return session;
  }
  // The file itself opens into it once the window is up (open_in_background);
  // a size asked for a new document does not apply to it.
  return Session::new_document(std::move(config));
}

void prune_captures(const std::filesystem::path& folder, std::int64_t now) {
  namespace fs = std::filesystem;
  constexpr std::size_t kKept = 20;
  constexpr std::int64_t kMaxAge = 2'592'000;  // 30 days
  std::error_code ec;
  std::vector<std::pair<std::int64_t, fs::path>> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    entries.emplace_back(static_cast<std::int64_t>(st.st_mtime), it->path());
  }
  if (entries.size() <= kKept) return;
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = kKept; i < entries.size(); ++i) {
    if (now - entries[i].first > kMaxAge) fs::remove_all(entries[i].second, ec);
  }
}

void build_window_state(GtkApplication* application, const std::vector<std::string>& files,
                        bool daemon, const std::optional<NewSize>& new_size,
                        std::shared_ptr<PendingOpen> opening) {
  // Only the first file counts; a missing one names the new document instead.
  if (!opening && !files.empty() && !is_missing_document(files.front())) {
    opening = begin_open(files.front());
  }
  // The steps keep the order of the full build; those whose parts are not
  // in this program yet (the first-start copy, the agent's display name, the
  // browser view, the desktop suite, page windows, the agent launcher, the
  // first-launch flow) have no place filled.
  const project::ProjectPaths paths = project::ProjectPaths::from_env();
  move_older_folders(paths);
  auto config = autosave::AutosaveConfig::make_default();
  std::thread([captures = base::app_dir(base::AppDirKind::Data) / "captures"] {
    prune_captures(captures, static_cast<std::int64_t>(::time(nullptr)));
  }).detach();

  std::vector<StartNotice> notices;
  auto session = start_session(files, new_size, std::move(config), &notices);
  // The window shows the newest note as it opens.
  for (const StartNotice& notice : notices) {
    session->add_plain_note("Open", notice.message + " " + notice.detail);
  }
  // Present (even empty): agent edits go straight into the history.
  session->set_coop_proposals(std::getenv("MARQUELINE_DIRECT_AGENT") == nullptr);
  std::shared_ptr<shared::SharedHandle> shared = shared::SharedHandle::make(std::move(session));
  install_font_check(*shared);
  schedule_handover(shared, paths);
  auto state = window::AppState::create(shared, base::app_dir(base::AppDirKind::Config));
  state->apply_settings(base::app_dir(base::AppDirKind::Config));
  window::MainWindow built = window::build_main_window(application, shared, state);
  GtkWindow* window = built.window;
  std::shared_ptr<dialogs::DialogService> dialogs = dialogs::make_gtk_dialogs();
  close::connect_close_request(window, shared, dialogs);
  install_quit_hook(window, *shared);

  // What edits the document (keys, file actions, agents, the recovery
  // question) joins once the document it would edit is in place.
  auto wire = [window, shared, state, dialogs, canvas_view = std::move(built.canvas_view),
               guides = std::move(built.guides)] {
    window::connect_facade(window, state, canvas_view, guides);
    agent_bridge::start_for_window(window, shared);
    page_host::start_previews_for_window(window, shared);
    const auto file_context = facade::file_context_for(window, shared, dialogs);
    facade::install_file_actions(*state, file_context);
    facade::install_file_drop(GTK_WIDGET(window), file_context);
    schedule_recovery_scan(RecoveryPrompt{shared, dialogs, window});
  };
  if (!opening) wire();
  if (daemon) {
    // Held while the main window exists, shown by a later activation.
    g_application_hold(G_APPLICATION(application));
    auto* ref = new GWeakRef;
    g_weak_ref_init(ref, application);
    g_signal_connect_data(window, "destroy", G_CALLBACK(ignore_destroy), ref, release_daemon_hold,
                          GConnectFlags{});
  } else {
    gtk_window_present(window);
  }

  if (opening) open_in_background(window, shared, std::move(opening), std::move(wire));
}

}  // namespace app::main
