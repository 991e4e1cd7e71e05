#pragma once

// The GL check at start-up: a copy of this program tries to make a GL context
// in a child process (so that a crashing driver cannot take us down); when it
// cannot, GTK is switched to its Cairo renderer for this process and every
// child it starts. The probe runs while the start goes on and is waited for
// only before GTK opens the display (a window's start, which has no verdict
// yet, does not wait: it draws without GL this once); a clean verdict is
// remembered, keyed by
// the GTK version, the variables that steer GL and the driver files the probe
// loaded, so that later starts need no probe until one of those changes.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/process.hpp"

namespace app::gl {

// Sanitizer builds start GTK and the GL driver several times slower.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MQL_GL_PROBE_SANITIZED 1
#endif
#endif
#if defined(MQL_GL_PROBE_SANITIZED)
inline constexpr std::chrono::milliseconds kProbeTimeLimit{40000};
#else
inline constexpr std::chrono::milliseconds kProbeTimeLimit{10000};
#endif
inline constexpr std::chrono::milliseconds kProbePollInterval{5};

// The probe child (--gl-probe): 0 when a GL context was made and realised, 1
// when a GL step failed (its message on standard error), 3 when GTK cannot
// start or there is no display. With `list_driver_files` (--gl-probe
// --driver-files) it then names the GL driver files it loaded on standard
// output, one "file PATH" line each.
[[nodiscard]] int probe_child(bool list_driver_files = false);
inline constexpr std::string_view kDriverFilesFlag = "--driver-files";

// How a finished probe ended.
struct ProbeResult {
  std::optional<std::string> reason;  // why GL is unusable; none when usable or no verdict
  bool clean = false;                 // it exited 0 or 1: a verdict worth remembering
  std::vector<std::string> driver_files;
};

// A probe started beside the start-up.
class RunningProbe {
 public:
  // None when the executable cannot be started (no verdict).
  [[nodiscard]] static std::unique_ptr<RunningProbe> start(
      const std::filesystem::path& executable,
      std::chrono::milliseconds time_limit = kProbeTimeLimit);
  ~RunningProbe();
  // Waits for the end (killing it at the time limit, counted from the start).
  [[nodiscard]] ProbeResult finish();
  // From another thread: finish() kills the probe and gives no verdict.
  void abandon();

 private:
  RunningProbe();
  struct State;
  std::unique_ptr<State> state_;
};

// The GL check of one start-up: begun early, settled before the display opens.
class Check {
 public:
  // Nothing to do when GSK_RENDERER is set (non-empty) or MARQUELINE_GL_PROBE
  // is "0"; a remembered verdict in `cache_file` (when given) is applied at
  // once; otherwise the probe starts.
  [[nodiscard]] static Check begin(const std::filesystem::path& executable,
                                   std::optional<std::filesystem::path> cache_file,
                                   std::chrono::milliseconds time_limit = kProbeTimeLimit);
  Check(Check&&) noexcept;
  Check& operator=(Check&&) noexcept;
  ~Check();
  // Takes the verdict (waiting for the probe when one runs), remembers a clean
  // one and, on failure, switches to the Cairo renderer with a warning.
  // Returns the reason; a second call returns nothing.
  std::optional<std::string> settle();
  // As settle() when the verdict is at hand; a probe still running is not
  // waited for: this process and its children draw without GL (the Cairo
  // renderer, which needs no driver), and the probe's verdict is remembered
  // in the background for the next start. For the window's start, whose
  // first frame must not wait for a second GTK start.
  std::optional<std::string> settle_without_waiting();
  // Whether the probe was started (no remembered verdict served).
  [[nodiscard]] bool probing() const { return probe_ != nullptr; }

 private:
  Check() = default;
  void end_background();
  std::unique_ptr<RunningProbe> probe_;
  // The probe settle_without_waiting left running, finished on `finisher_`.
  std::shared_ptr<RunningProbe> background_;
  std::thread finisher_;
  std::optional<std::filesystem::path> cache_file_;
  std::optional<std::string> cached_reason_;
  bool settled_ = false;
};

// The file of remembered verdicts in the application's cache folder.
[[nodiscard]] std::filesystem::path cache_file();

// What a remembered verdict is valid for, apart from the driver files.
[[nodiscard]] std::string cache_key();
// The remembered form of a clean probe result (the files' identities read now).
[[nodiscard]] std::string cache_text(const std::string& key, const ProbeResult& result);
// The remembered verdict when `text` was written for `key` and every driver
// file it names is still the same file: outer none when it does not serve,
// else the reason (none: GL works).
[[nodiscard]] std::optional<std::optional<std::string>> cached_verdict(std::string_view text,
                                                                       const std::string& key);

// Begins and settles at once, without remembering: runs the probe unless
// GSK_RENDERER is set (non-empty) or MARQUELINE_GL_PROBE is "0"; on failure
// sets the Cairo renderer, logs a warning and returns the reason.
std::optional<std::string> check_with(const std::filesystem::path& executable,
                                      std::chrono::milliseconds time_limit = kProbeTimeLimit);

// Starts `executable --gl-probe` and returns why GL is unusable, or nothing.
[[nodiscard]] std::optional<std::string> run_probe(
    const std::filesystem::path& executable,
    std::chrono::milliseconds time_limit = kProbeTimeLimit);

// The reason for how a probe ended, given the first non-blank line of its
// standard error.
[[nodiscard]] std::optional<std::string> probe_verdict(
    const base::process::ExitStatus& status, const std::optional<std::string>& first_error_line);

// GDK_DISABLE with gl and vulkan added (comma-separated, no duplicates).
[[nodiscard]] std::string gdk_disable_value(std::optional<std::string_view> current);
// GDK_DEBUG with gl-disable and vulkan-disable added: GTK 4.8 does not read
// GDK_DISABLE.
[[nodiscard]] std::string gdk_debug_value(std::optional<std::string_view> current);

// The warning written to the log and standard error.
[[nodiscard]] std::string warning_line(std::string_view reason);

}  // namespace app::gl
