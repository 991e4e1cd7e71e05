// Start-up: the time from launching marqueline-beta to its window being
// mapped, against a bare GTK 4 window program (this program with
// --bare-window) measured the same way on a private Xvfb and session bus.
// Five rounds, each a first launch (empty folders: the GL check has no
// remembered verdict and probes, and the launch is left running until the
// verdict is written), the bare program and a later launch of ours in turn;
// the medians reported.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "program_launch.hpp"

namespace {

constexpr int kRounds = 5;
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

// Milliseconds from the launch to the first window mapped; negative when none
// was in time. With `remembered`, the program is left running until that
// file exists (the GL check's verdict, which a first launch writes once its
// probe ends, after the window is up).
double launch(bench::ProgramSession& s, const bench::fs::path& program,
              std::vector<std::string> args,
              const std::optional<bench::fs::path>& remembered = std::nullopt) {
  auto child = s.start(program, std::move(args));
  if (!child) return -1;
  const std::optional<double> ms = s.wait_mapped(kMapLimit);
  if (ms && remembered) {
    while (!bench::fs::exists(*remembered) && s.elapsed_ms() < 30'000 && child->running()) {
      ::usleep(10'000);
      (void)child->try_wait();
    }
  }
  child->kill_group(SIGTERM);
  (void)child->wait();
  return ms.value_or(-1);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_StartupWindowMapped(benchmark::State& state) {
  const bench::fs::path self = bench::fs::read_symlink("/proc/self/exe");
  const bench::fs::path ours = bench::program_path();
  std::vector<double> bare, first, later;
  for (auto _ : state) {
    bench::ProgramSession s;
    if (!s.ok()) {
      state.SkipWithError("no private Xvfb or session bus (Xvfb and dbus-daemon installed?)");
      return;
    }
    for (int i = 0; i < kRounds; ++i) {
      s.forget();
      first.push_back(launch(s, ours, {}, s.folder("MARQUELINE_CACHE_DIR") / "gl-check"));
      bare.push_back(launch(s, self, {"--bare-window"}));
      later.push_back(launch(s, ours, {}));
    }
  }
  for (const auto* runs : {&bare, &first, &later}) {
    if (std::any_of(runs->begin(), runs->end(), [](double v) { return v < 0; })) {
      state.SkipWithError("a window was not mapped in time");
      return;
    }
  }
  const double b = median(bare), f = median(first), m = median(later);
  state.counters["bare_ms"] = b;
  state.counters["first_launch_ms"] = f;
  state.counters["first_launch_ratio"] = b > 0 ? f / b : 0.0;
  state.counters["marqueline_ms"] = m;
  state.counters["ratio"] = b > 0 ? m / b : 0.0;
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
