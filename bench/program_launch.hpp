#pragma once

// Benchmarks of the real program (header only): marqueline-beta started on a
// private Xvfb and session bus with its folders in a fresh temporary one, and
// the moment its first top-level window is mapped.

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/testing/private_session.hpp"
#include "base/process.hpp"

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// marqueline-beta beside the bench folder of the build.
inline fs::path program_path() {
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "marqueline-beta";
}

// A process's peak resident memory (what ru_maxrss reports) in MB; 0 when
// it cannot be read.
inline double peak_rss_mb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::strtod(line.c_str() + 6, nullptr) / 1024;
  }
  return 0;
}

class ProgramSession {
 public:
  ProgramSession() {
    std::string tmpl = (fs::temp_directory_path() / "mql-program-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    if (display_.ok()) {
      watch_ = XOpenDisplay(display_.name().c_str());
      if (watch_) XSelectInput(watch_, DefaultRootWindow(watch_), SubstructureNotifyMask);
    }
  }
  ~ProgramSession() {
    if (watch_) XCloseDisplay(watch_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  ProgramSession(const ProgramSession&) = delete;
  ProgramSession& operator=(const ProgramSession&) = delete;

  [[nodiscard]] bool ok() const { return watch_ != nullptr && bus_.ok(); }
  [[nodiscard]] fs::path folder(const char* sub) const { return root_ / "folders" / sub; }

  // Empties the program's folders: the next launch is a first launch (no
  // remembered GL verdict, no settings).
  void forget() {
    std::error_code ec;
    fs::remove_all(root_ / "folders", ec);
  }

  [[nodiscard]] std::vector<std::string> env() const {
    std::vector<std::string> e = {"DISPLAY=" + display_.name(),
                                  "DBUS_SESSION_BUS_ADDRESS=" + bus_.address(),
                                  "GDK_BACKEND=x11",
                                  "MARQUELINE_NON_UNIQUE=1",
                                  "GTK_A11Y=none",
                                  "NO_AT_BRIDGE=1",
                                  "LANG=C.UTF-8",
                                  "PATH=/usr/bin:/bin"};
    for (const char* sub : {"HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                            "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "MARQUELINE_STATE_DIR",
                            "MARQUELINE_DATA_DIR", "MARQUELINE_CACHE_DIR", "MARQUELINE_CONFIG_DIR"}) {
      const fs::path dir = folder(sub);
      fs::create_directories(dir);
      fs::permissions(dir, fs::perms::owner_all);
      e.push_back(std::string(sub) + "=" + dir.string());
    }
    return e;
  }

  // Starts `program` with `args`, its output dropped; the clock starts just
  // before. Map events of earlier launches are forgotten.
  std::optional<base::process::Child> start(const fs::path& program,
                                            std::vector<std::string> args) {
    while (XPending(watch_)) {
      XEvent ev;
      XNextEvent(watch_, &ev);
    }
    base::process::Command c;
    c.program = program.string();
    c.args = std::move(args);
    c.env = env();
    c.stdout_mode = base::process::Stdio::Null;
    c.stderr_mode = base::process::Stdio::Null;
    c.parent_death_signal = SIGKILL;
    mapped_since_start_.reset();
    mapped_window_.reset();
    started_ = Clock::now();
    auto child = base::process::spawn(c);
    if (!child) return std::nullopt;
    return std::move(*child);
  }

  // Milliseconds since the last start.
  [[nodiscard]] double elapsed_ms() const {
    return std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
  }

  // Reads the display's events for up to `wait`; the milliseconds from the
  // start to the first top-level window mapped, once one was.
  std::optional<double> poll_mapped(std::chrono::milliseconds wait) {
    if (!mapped_since_start_) {
      pollfd p{ConnectionNumber(watch_), POLLIN, 0};
      if (!XPending(watch_)) (void)::poll(&p, 1, static_cast<int>(wait.count()));
      while (XPending(watch_)) {
        XEvent ev;
        XNextEvent(watch_, &ev);
        if (ev.type == MapNotify && !ev.xmap.override_redirect && !mapped_since_start_) {
          mapped_since_start_ = elapsed_ms();
          mapped_window_ = ev.xmap.window;
        }
      }
    }
    return mapped_since_start_;
  }

  // Milliseconds from the start to the first window mapped; none when none
  // was within `limit`.
  // For `span`, asks the mapped window's GTK thread every 10 ms to answer a
  // window manager's ping (_NET_WM_PING, answered while GTK reads its events)
  // and returns the longest wait for an answer in milliseconds: how long the
  // GTK thread went without looking at its events. None without a window or
  // when an answer never came.
  std::optional<double> longest_ping_ms(std::chrono::milliseconds span) {
    if (!mapped_window_) return std::nullopt;
    const Atom protocols = XInternAtom(watch_, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(watch_, "_NET_WM_PING", False);
    const auto end = Clock::now() + span;
    double longest = 0;
    for (long serial = 1; Clock::now() < end; ++serial) {
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = *mapped_window_;
      ev.xclient.message_type = protocols;
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = static_cast<long>(ping);
      ev.xclient.data.l[1] = serial;
      ev.xclient.data.l[2] = static_cast<long>(*mapped_window_);
      const auto sent = Clock::now();
      XSendEvent(watch_, *mapped_window_, False, NoEventMask, &ev);
      XFlush(watch_);
      bool answered = false;
      while (!answered && Clock::now() - sent < std::chrono::seconds(30)) {
        pollfd p{ConnectionNumber(watch_), POLLIN, 0};
        if (!XPending(watch_)) (void)::poll(&p, 1, 2);
        while (XPending(watch_)) {
          XEvent got;
          XNextEvent(watch_, &got);
          answered = answered || (got.type == ClientMessage && got.xclient.message_type == protocols &&
                                  static_cast<Atom>(got.xclient.data.l[0]) == ping &&
                                  got.xclient.data.l[1] == serial);
        }
      }
      if (!answered) return std::nullopt;
      longest = std::max(
          longest, std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
      ::usleep(10'000);
    }
    return longest;
  }

  std::optional<double> wait_mapped(std::chrono::milliseconds limit) {
    while (elapsed_ms() < static_cast<double>(limit.count())) {
      if (auto ms = poll_mapped(std::chrono::milliseconds(5))) return ms;
    }
    return std::nullopt;
  }

 private:
  app::testing::PrivateDisplay display_;
  app::testing::PrivateBus bus_;
  fs::path root_;
  ::Display* watch_ = nullptr;
  Clock::time_point started_;
  std::optional<double> mapped_since_start_;
  std::optional<::Window> mapped_window_;
};

}  // namespace bench
