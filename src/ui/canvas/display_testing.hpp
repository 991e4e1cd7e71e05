#pragma once

// An X server of a test's own (Xvfb), so that a test moving the real
// pointer shares it with no test running beside it. Header only, for tests.

#include <gtk/gtk.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "base/process.hpp"

namespace ui::canvas::testing {

class PrivateDisplay {
 public:
  PrivateDisplay() {
    base::process::Command c;
    c.program = "Xvfb";
    c.args = {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    c.stdout_mode = base::process::Stdio::Pipe;
    c.stderr_mode = base::process::Stdio::Null;
    auto child = base::process::spawn(c);
    if (!child) return;
    server_ = std::move(*child);
    // The server writes its display number once it listens.
    std::string number;
    pollfd fd{server_->stdout_fd(), POLLIN, 0};
    while (number.find('\n') == std::string::npos && ::poll(&fd, 1, 10000) > 0) {
      char buf[32];
      const ssize_t n = ::read(fd.fd, buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<std::size_t>(n));
    }
    const auto end = number.find('\n');
    if (end == std::string::npos || end == 0) return;
    name_ = ":" + number.substr(0, end);
    display_ = gdk_display_open(name_.c_str());
  }
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;
  ~PrivateDisplay() {
    if (display_ != nullptr) gdk_display_close(display_);
    if (server_) {
      server_->kill_group(SIGTERM);
      (void)server_->wait();
    }
  }

  // None when Xvfb could not start or GTK could not open it.
  [[nodiscard]] GdkDisplay* display() const { return display_; }

  // Runs xdotool against this display.
  [[nodiscard]] base::process::Outcome xdotool(std::vector<std::string> args) const {
    base::process::Command c;
    c.program = "xdotool";
    c.args = std::move(args);
    std::vector<std::string> env = base::process::current_environment();
    base::process::set_env(env, "DISPLAY", name_);
    c.env = std::move(env);
    c.time_limit = std::chrono::seconds(10);
    auto out = base::process::run(c);
    if (out) return *out;
    base::process::Outcome failed;
    failed.err = base::process::message(out.error());
    return failed;
  }

 private:
  std::optional<base::process::Child> server_;
  std::string name_;
  GdkDisplay* display_ = nullptr;
};

}  // namespace ui::canvas::testing
