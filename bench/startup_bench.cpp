// Start-up: the time from launching marqueline-beta to its window being
// mapped, against a bare GTK 4 window program (this program with
// --bare-window) measured the same way on a private Xvfb and session bus.
// One first launch fills the GL check's cache; then seven pairs are run, the
// bare program and ours in turn, and the medians reported.

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/testing/private_session.hpp"
#include "base/process.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPairs = 7;
constexpr auto kMapLimit = std::chrono::seconds(30);

void bare_activate(GtkApplication* application, gpointer) {
  GtkWidget* window = gtk_application_window_new(application);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_window_present(GTK_WINDOW(window));
}

int bare_window() {
  GtkApplication* app =
      gtk_application_new("io.github.marqueline.BareWindow", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(bare_activate), nullptr);
  const int status = g_application_run(G_APPLICATION(app), 0, nullptr);
  g_object_unref(app);
  return status;
}

struct Session {
  app::testing::PrivateDisplay display;
  app::testing::PrivateBus bus;
  fs::path root;
  ::Display* watch = nullptr;

  Session() {
    std::string tmpl = (fs::temp_directory_path() / "mql-startup-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    if (display.ok()) {
      watch = XOpenDisplay(display.name().c_str());
      if (watch) XSelectInput(watch, DefaultRootWindow(watch), SubstructureNotifyMask);
    }
  }
  ~Session() {
    if (watch) XCloseDisplay(watch);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  [[nodiscard]] bool ok() const { return watch != nullptr && bus.ok(); }

  std::vector<std::string> env() const {
    std::vector<std::string> e = {"DISPLAY=" + display.name(),
                                  "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                                  "GDK_BACKEND=x11",
                                  "MARQUELINE_NON_UNIQUE=1",
                                  "PATH=/usr/bin:/bin"};
    for (const char* sub : {"HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                            "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "MARQUELINE_STATE_DIR",
                            "MARQUELINE_DATA_DIR", "MARQUELINE_CACHE_DIR", "MARQUELINE_CONFIG_DIR"}) {
      const fs::path dir = root / sub;
      fs::create_directories(dir);
      fs::permissions(dir, fs::perms::owner_all);
      e.push_back(std::string(sub) + "=" + dir.string());
    }
    return e;
  }

  // Milliseconds from the start of the program to its first top-level
  // window being mapped; negative when it did not map one in time.
  double launch(const fs::path& program, std::vector<std::string> args) {
    while (XPending(watch)) {
      XEvent ev;
      XNextEvent(watch, &ev);
    }
    base::process::Command c;
    c.program = program.string();
    c.args = std::move(args);
    c.env = env();
    c.stdout_mode = base::process::Stdio::Null;
    c.stderr_mode = base::process::Stdio::Null;
    c.parent_death_signal = SIGKILL;
    const auto start = Clock::now();
    auto child = base::process::spawn(c);
    if (!child) return -1;
    double ms = -1;
    const int fd = ConnectionNumber(watch);
    while (Clock::now() - start < kMapLimit && ms < 0) {
      while (XPending(watch) && ms < 0) {
        XEvent ev;
        XNextEvent(watch, &ev);
        if (ev.type == MapNotify && !ev.xmap.override_redirect) {
          ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
      }
      if (ms >= 0) break;
      pollfd p{fd, POLLIN, 0};
      (void)::poll(&p, 1, 5);
    }
    child->kill_group(SIGTERM);
    (void)child->wait();
    return ms;
  }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_StartupWindowMapped(benchmark::State& state) {
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const fs::path ours = self.parent_path().parent_path() / "marqueline-beta";
  std::vector<double> bare, mql;
  double first = 0;
  for (auto _ : state) {
    Session s;
    if (!s.ok()) {
      state.SkipWithError("no private Xvfb or session bus (Xvfb and dbus-daemon installed?)");
      return;
    }
    first = s.launch(ours, {});
    for (int i = 0; i < kPairs; ++i) {
      bare.push_back(s.launch(self, {"--bare-window"}));
      mql.push_back(s.launch(ours, {}));
    }
  }
  if (first < 0 || std::any_of(bare.begin(), bare.end(), [](double v) { return v < 0; }) ||
      std::any_of(mql.begin(), mql.end(), [](double v) { return v < 0; })) {
    state.SkipWithError("a window was not mapped in time");
    return;
  }
  const double b = median(bare), m = median(mql);
  state.counters["bare_ms"] = b;
  state.counters["marqueline_ms"] = m;
  state.counters["ratio"] = b > 0 ? m / b : 0.0;
  state.counters["first_launch_ms"] = first;  // the probe runs: no cached verdict yet
}
BENCHMARK(BM_StartupWindowMapped)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--bare-window") == 0) return bare_window();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
