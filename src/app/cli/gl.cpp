#include "app/cli/gl.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "app/log/log.hpp"
#include "base/check.hpp"
#include "base/utf8.hpp"

namespace app::gl {
namespace {

namespace process = base::process;
using Clock = std::chrono::steady_clock;

// Only the first line matters; a probe that talks more is not let to stall
// on a full pipe, nor to fill our memory.
constexpr std::size_t kKeepStderr = 65536;

void write_stderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

int gl_step_failed(GError* error) {
  write_stderr(fmt::format("{}\n", error != nullptr ? error->message : "GL failed"));
  if (error != nullptr) g_error_free(error);
  return 1;
}

// Reads what is there within `wait`; returns false once the pipe is closed.
bool drain_for(int fd, std::string& into, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  const int ready = ::poll(&p, 1, static_cast<int>(wait.count()));
  if (ready <= 0) return true;
  char buf[4096];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  if (into.size() < kKeepStderr) {
    into.append(buf, std::min(static_cast<std::size_t>(n), kKeepStderr - into.size()));
  }
  return true;
}

std::string_view trim_white(std::string_view s) {
  std::size_t begin = s.size();
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t at = pos;
    if (!base::is_white_space(base::decode_utf8(s, pos))) {
      if (begin == s.size()) begin = at;
      end = pos;
    }
  }
  return begin < end ? s.substr(begin, end - begin) : std::string_view();
}

std::optional<std::string> first_non_blank_line(std::string_view text) {
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = trim_white(line);
    if (!trimmed.empty()) return base::to_valid_utf8(trimmed);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return std::nullopt;
}

std::string add_entries(std::optional<std::string_view> current,
                        std::initializer_list<std::string_view> wanted) {
  std::vector<std::string_view> pieces;
  std::string_view rest = current.value_or("");
  while (!rest.empty()) {
    const auto cut = rest.find_first_of(", :");
    const std::string_view piece = rest.substr(0, cut);
    if (!piece.empty()) pieces.push_back(piece);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  for (const auto w : wanted) {
    if (std::find(pieces.begin(), pieces.end(), w) == pieces.end()) pieces.push_back(w);
  }
  return fmt::format("{}", fmt::join(pieces, ","));
}

std::optional<std::string_view> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string_view(v);
}

void set_env(const char* name, const std::string& value) {
  MQL_CHECK(::setenv(name, value.c_str(), 1) == 0, "setting a renderer variable failed");
}

}  // namespace

int probe_child() {
  if (!gtk_init_check()) return 3;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return 3;
  GError* error = nullptr;
  if (!gdk_display_prepare_gl(display, &error)) return gl_step_failed(error);
  GdkGLContext* context = gdk_display_create_gl_context(display, &error);
  if (context == nullptr) return gl_step_failed(error);
  const bool realized = gdk_gl_context_realize(context, &error);
  g_object_unref(context);
  if (!realized) return gl_step_failed(error);
  return 0;
}

std::optional<std::string> probe_verdict(const process::ExitStatus& status,
                                         const std::optional<std::string>& first_error_line) {
  if (status.exit_code) {
    if (*status.exit_code == 0 || *status.exit_code == 3) return std::nullopt;
    return first_error_line.value_or("a GL context could not be made");
  }
  if (status.signal) return fmt::format("the GL check crashed with signal {}", *status.signal);
  return "the GL check ended without a result";
}

std::optional<std::string> run_probe(const std::filesystem::path& executable,
                                     std::chrono::milliseconds time_limit) {
  process::Command command;
  command.program = executable.string();
  command.args = {"--gl-probe"};
  command.stdin_mode = process::Stdio::Null;
  command.stdout_mode = process::Stdio::Null;
  command.stderr_mode = process::Stdio::Pipe;
  command.parent_death_signal = SIGKILL;
  auto child = process::spawn(command);
  if (!child) return std::nullopt;

  enum class End { Status, NoResult, DidNotFinish };
  End end = End::Status;
  process::ExitStatus status;
  std::string err;
  bool err_open = child->stderr_fd() >= 0;
  const auto start = Clock::now();
  while (true) {
    auto polled = child->try_wait();
    if (!polled) {
      end = End::NoResult;
      break;
    }
    if (*polled) {
      status = **polled;
      break;
    }
    if (Clock::now() - start > time_limit) {
      child->kill_group(SIGKILL);
      (void)child->wait();
      end = End::DidNotFinish;
      break;
    }
    if (err_open) {
      err_open = drain_for(child->stderr_fd(), err, kProbePollInterval);
    } else {
      ::usleep(static_cast<useconds_t>(kProbePollInterval.count() * 1000));
    }
  }
  // The rest of its standard error; bounded in case something the probe
  // started still holds the pipe.
  const auto read_until = Clock::now() + std::chrono::seconds(1);
  while (err_open && Clock::now() < read_until) {
    err_open = drain_for(child->stderr_fd(), err, std::chrono::milliseconds(100));
  }

  switch (end) {
    case End::DidNotFinish:
      return "the GL check did not finish";
    case End::NoResult:
      return "the GL check ended without a result";
    case End::Status:
      break;
  }
  return probe_verdict(status, first_non_blank_line(err));
}

std::string gdk_disable_value(std::optional<std::string_view> current) {
  return add_entries(current, {"gl", "vulkan"});
}

std::string gdk_debug_value(std::optional<std::string_view> current) {
  return add_entries(current, {"gl-disable", "vulkan-disable"});
}

std::string warning_line(std::string_view reason) {
  return fmt::format(
      "marqueline-beta: OpenGL is not usable ({}); using the Cairo renderer (GSK_RENDERER=cairo)",
      reason);
}

std::optional<std::string> check_with(const std::filesystem::path& executable,
                                      std::chrono::milliseconds time_limit) {
  if (auto renderer = env("GSK_RENDERER"); renderer && !renderer->empty()) return std::nullopt;
  if (env("MARQUELINE_GL_PROBE") == "0") return std::nullopt;
  auto reason = run_probe(executable, time_limit);
  if (!reason) return std::nullopt;

  const std::string disable = gdk_disable_value(env("GDK_DISABLE"));
  const std::string debug = gdk_debug_value(env("GDK_DEBUG"));
  set_env("GSK_RENDERER", "cairo");
  set_env("GDK_DISABLE", disable);
  set_env("GDK_DEBUG", debug);

  const std::string line = warning_line(*reason);
  log::append(log::kWarn, line);
  write_stderr(line + "\n");
  return reason;
}

std::optional<std::string> check() {
  // Works even when the file was replaced or removed since we started.
  return check_with("/proc/self/exe");
}

}  // namespace app::gl
