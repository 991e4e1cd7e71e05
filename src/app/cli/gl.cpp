#include "app/cli/gl.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtk/gtk.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "agent/paths.hpp"
#include "app/log/log.hpp"
#include "base/atomic_write.hpp"
#include "base/check.hpp"
#include "base/utf8.hpp"

namespace app::gl {
namespace {

namespace process = base::process;
using Clock = std::chrono::steady_clock;

// Only the first line matters; a probe that talks more is not let to stall
// on a full pipe, nor to fill our memory.
constexpr std::size_t kKeepStderr = 65536;
// More files than a GL stack loads are not remembered.
constexpr std::size_t kMaxDriverFiles = 64;

void write_fd(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void write_stderr(std::string_view text) {
  write_fd(STDERR_FILENO, text);
}

int gl_step_failed(GError* error) {
  write_stderr(fmt::format("{}\n", error != nullptr ? error->message : "GL failed"));
  if (error != nullptr) g_error_free(error);
  return 1;
}

// Reads one chunk of a ready pipe; returns false once it is closed.
bool read_some(int fd, std::string& into) {
  char buf[4096];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  if (into.size() < kKeepStderr) {
    into.append(buf, std::min(static_cast<std::size_t>(n), kKeepStderr - into.size()));
  }
  return true;
}

// Reads what the open pipes hold within `wait` (sleeps it out when both are
// closed).
void drain_both(const process::Child& child, bool& out_open, std::string& out, bool& err_open,
                std::string& err, std::chrono::milliseconds wait) {
  pollfd p[2];
  nfds_t n = 0;
  int out_at = -1, err_at = -1;
  if (out_open) {
    out_at = int(n);
    p[n++] = pollfd{child.stdout_fd(), POLLIN, 0};
  }
  if (err_open) {
    err_at = int(n);
    p[n++] = pollfd{child.stderr_fd(), POLLIN, 0};
  }
  if (n == 0) {
    ::usleep(static_cast<useconds_t>(wait.count() * 1000));
    return;
  }
  if (::poll(p, n, static_cast<int>(wait.count())) <= 0) return;
  if (out_at >= 0 && p[out_at].revents != 0) out_open = read_some(p[out_at].fd, out);
  if (err_at >= 0 && p[err_at].revents != 0) err_open = read_some(p[err_at].fd, err);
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

namespace {

// The mapped files of this process that belong to the GL stack.
std::vector<std::string> gl_driver_files() {
  std::vector<std::string> out;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (out.size() < kMaxDriverFiles && std::getline(maps, line)) {
    const auto slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    const std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
    static constexpr std::string_view kMarks[] = {"libGL", "libEGL", "libgbm", "_dri", "dri_",
                                                  "libvulkan", "nvidia", "libglapi", "mesa",
                                                  "libdrm"};
    const bool gl = std::any_of(std::begin(kMarks), std::end(kMarks),
                                [&](std::string_view m) { return name.find(m) != name.npos; });
    if (gl && std::find(out.begin(), out.end(), path) == out.end()) out.push_back(path);
  }
  return out;
}

}  // namespace

int probe_child(bool list_driver_files) {
  const int code = [] {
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
  }();
  if (list_driver_files && code != 3) {
    std::string out;
    for (const std::string& f : gl_driver_files()) out += fmt::format("file {}\n", f);
    write_fd(STDOUT_FILENO, out);
  }
  return code;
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

struct RunningProbe::State {
  process::Child child;
  Clock::time_point start;
  std::chrono::milliseconds limit{0};
  std::string out, err;
  std::atomic<bool> abandoned{false};
};

RunningProbe::RunningProbe() : state_(std::make_unique<State>()) {}
RunningProbe::~RunningProbe() = default;

void RunningProbe::abandon() {
  state_->abandoned.store(true);
}

std::unique_ptr<RunningProbe> RunningProbe::start(const std::filesystem::path& executable,
                                                  std::chrono::milliseconds time_limit) {
  process::Command command;
  command.program = executable.string();
  command.args = {"--gl-probe", std::string(kDriverFilesFlag)};
  command.stdin_mode = process::Stdio::Null;
  command.stdout_mode = process::Stdio::Pipe;
  command.stderr_mode = process::Stdio::Pipe;
  command.parent_death_signal = SIGKILL;
  auto child = process::spawn(command);
  if (!child) return nullptr;
  std::unique_ptr<RunningProbe> probe(new RunningProbe);
  probe->state_->child = std::move(*child);
  probe->state_->start = Clock::now();
  probe->state_->limit = time_limit;
  return probe;
}

ProbeResult RunningProbe::finish() {
  State& st = *state_;
  process::Child& child = st.child;
  enum class End { Status, NoResult, DidNotFinish };
  End end = End::Status;
  process::ExitStatus status;
  bool out_open = child.stdout_fd() >= 0;
  bool err_open = child.stderr_fd() >= 0;
  while (true) {
    auto polled = child.try_wait();
    if (!polled) {
      end = End::NoResult;
      break;
    }
    if (*polled) {
      status = **polled;
      break;
    }
    if (st.abandoned.load()) {
      child.kill_group(SIGKILL);
      (void)child.wait();
      return ProbeResult{};  // no verdict
    }
    if (Clock::now() - st.start > st.limit) {
      child.kill_group(SIGKILL);
      (void)child.wait();
      end = End::DidNotFinish;
      break;
    }
    drain_both(child, out_open, st.out, err_open, st.err, kProbePollInterval);
  }
  // The rest of its output; bounded in case something the probe started
  // still holds a pipe.
  const auto read_until = Clock::now() + std::chrono::seconds(1);
  while ((out_open || err_open) && Clock::now() < read_until) {
    drain_both(child, out_open, st.out, err_open, st.err, std::chrono::milliseconds(100));
  }

  ProbeResult result;
  switch (end) {
    case End::DidNotFinish:
      result.reason = "the GL check did not finish";
      return result;
    case End::NoResult:
      result.reason = "the GL check ended without a result";
      return result;
    case End::Status:
      break;
  }
  result.reason = probe_verdict(status, first_non_blank_line(st.err));
  result.clean = status.exit_code == 0 || status.exit_code == 1;
  std::string_view rest = st.out;
  while (!rest.empty() && result.driver_files.size() < kMaxDriverFiles) {
    const auto nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    if (line.starts_with("file /") && base::is_valid_utf8(line)) {
      result.driver_files.emplace_back(line.substr(5));
    }
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return result;
}

std::optional<std::string> run_probe(const std::filesystem::path& executable,
                                     std::chrono::milliseconds time_limit) {
  auto probe = RunningProbe::start(executable, time_limit);
  if (!probe) return std::nullopt;
  return probe->finish().reason;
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

namespace {

// GTK without GL for this process and its children.
void use_cairo() {
  const std::string disable = gdk_disable_value(env("GDK_DISABLE"));
  const std::string debug = gdk_debug_value(env("GDK_DEBUG"));
  set_env("GSK_RENDERER", "cairo");
  set_env("GDK_DISABLE", disable);
  set_env("GDK_DEBUG", debug);
}

void fall_back(const std::string& reason) {
  use_cairo();
  const std::string line = warning_line(reason);
  log::append(log::kWarn, line);
  write_stderr(line + "\n");
}

bool skipped() {
  if (auto renderer = env("GSK_RENDERER"); renderer && !renderer->empty()) return true;
  return env("MARQUELINE_GL_PROBE") == "0";
}

// A file's identity: size, change time and inode; none when it is gone.
std::optional<std::string> identity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return fmt::format("{} {}.{:09} {}", st.st_size, st.st_ctim.tv_sec, st.st_ctim.tv_nsec,
                     st.st_ino);
}

constexpr std::string_view kCacheHead = "marqueline-gl-check 1";
// Larger is not ours.
constexpr std::size_t kMaxCacheBytes = 65536;

std::optional<std::string> read_small(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kMaxCacheBytes + 1, '\0');
  in.read(text.data(), std::streamsize(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxCacheBytes) return std::nullopt;
  return text;
}

}  // namespace

std::filesystem::path cache_file() {
  return agent::app_dir(agent::AppDirKind::Cache) / "gl-check";
}

std::string cache_key() {
  std::string key = fmt::format("gtk {}.{}.{}", gtk_get_major_version(), gtk_get_minor_version(),
                                gtk_get_micro_version());
  // What decides which GL stack GTK loads and how.
  static constexpr const char* kSteering[] = {
      "GDK_BACKEND",         "GDK_DEBUG",          "GDK_DISABLE",
      "GSK_RENDERER",        "LIBGL_ALWAYS_SOFTWARE", "MESA_LOADER_DRIVER_OVERRIDE",
      "__GLX_VENDOR_LIBRARY_NAME", "__EGL_VENDOR_LIBRARY_FILENAMES", "__EGL_VENDOR_LIBRARY_DIRS"};
  for (const char* name : kSteering) {
    const auto v = env(name);
    if (v && base::is_valid_utf8(*v) && v->find('\n') == std::string_view::npos) {
      key += fmt::format(" {}={}", name, *v);
    }
  }
  key += env("WAYLAND_DISPLAY") ? " wayland" : "";
  key += env("DISPLAY") ? " x11" : "";
  return key;
}

std::string cache_text(const std::string& key, const ProbeResult& result) {
  std::string out = fmt::format("{}\nkey {}\n", kCacheHead, key);
  out += result.reason ? fmt::format("fails {}\n", *result.reason) : "works\n";
  for (const std::string& f : result.driver_files) {
    const auto id = identity(f);
    out += fmt::format("file {} {}\n", id.value_or("gone"), f);
  }
  return out;
}

std::optional<std::optional<std::string>> cached_verdict(std::string_view text,
                                                         const std::string& key) {
  std::vector<std::string_view> lines;
  while (!text.empty() && lines.size() < kMaxDriverFiles + 3) {
    const auto nl = text.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;  // cut short
    lines.push_back(text.substr(0, nl));
    text.remove_prefix(nl + 1);
  }
  if (!text.empty() || lines.size() < 4) return std::nullopt;
  if (lines[0] != kCacheHead || lines[1] != "key " + key) return std::nullopt;
  std::optional<std::string> reason;
  if (lines[2].starts_with("fails ")) {
    reason = std::string(lines[2].substr(6));
  } else if (lines[2] != "works") {
    return std::nullopt;
  }
  // No driver file named: nothing tells when the verdict goes stale.
  for (std::size_t i = 3; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (!line.starts_with("file ")) return std::nullopt;
    const auto slash = line.find(" /");
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string path(line.substr(slash + 1));
    const auto id = identity(path);
    if (!id || line.substr(5, slash - 5) != *id) return std::nullopt;
  }
  return reason;
}

Check Check::begin(const std::filesystem::path& executable,
                   std::optional<std::filesystem::path> cache_file,
                   std::chrono::milliseconds time_limit) {
  Check c;
  if (skipped()) {
    c.settled_ = true;
    return c;
  }
  if (cache_file) {
    if (const auto text = read_small(*cache_file)) {
      if (auto verdict = cached_verdict(*text, cache_key())) {
        c.cached_reason_ = std::move(*verdict);
        // A failure is applied before anything of GTK starts.
        if (c.cached_reason_) fall_back(*c.cached_reason_);
        c.settled_ = true;
        return c;
      }
    }
  }
  c.cache_file_ = std::move(cache_file);
  c.probe_ = RunningProbe::start(executable, time_limit);
  if (!c.probe_) c.settled_ = true;  // no verdict
  return c;
}

Check::Check(Check&&) noexcept = default;
Check& Check::operator=(Check&& other) noexcept {
  if (this != &other) {
    end_background();
    probe_ = std::move(other.probe_);
    background_ = std::move(other.background_);
    finisher_ = std::move(other.finisher_);
    cache_file_ = std::move(other.cache_file_);
    cached_reason_ = std::move(other.cached_reason_);
    settled_ = other.settled_;
  }
  return *this;
}
Check::~Check() {
  end_background();
}

void Check::end_background() {
  // Ending before the probe: no verdict, and no wait for it.
  if (background_) background_->abandon();
  if (finisher_.joinable()) finisher_.join();
  background_.reset();
}

namespace {

// `key` is taken before this process changes the variables it reads.
void remember(const std::optional<std::filesystem::path>& cache_file, const std::string& key,
              const ProbeResult& result) {
  if (!cache_file || !result.clean || result.driver_files.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(cache_file->parent_path(), ec);
  // A cache that cannot be written costs the next start a probe, nothing more.
  (void)base::atomic_write(*cache_file, cache_text(key, result));
}

}  // namespace

std::optional<std::string> Check::settle() {
  if (settled_) return std::exchange(cached_reason_, std::nullopt);
  settled_ = true;
  ProbeResult result = probe_->finish();
  probe_.reset();
  remember(cache_file_, cache_key(), result);
  if (result.reason) fall_back(*result.reason);
  return result.reason;
}

std::optional<std::string> Check::settle_without_waiting() {
  if (settled_ || !probe_) return settle();
  settled_ = true;
  std::string key = cache_key();
  use_cairo();
  background_ = std::move(probe_);
  try {
    finisher_ = std::thread([probe = background_, cache_file = cache_file_, key = std::move(key)] {
      const ProbeResult result = probe->finish();
      remember(cache_file, key, result);
      if (result.reason) log::append(log::kWarn, warning_line(*result.reason));
    });
  } catch (const std::system_error&) {
    // No thread: this start draws without GL all the same; the next probes.
  }
  return std::nullopt;
}

std::optional<std::string> check_with(const std::filesystem::path& executable,
                                      std::chrono::milliseconds time_limit) {
  return Check::begin(executable, std::nullopt, time_limit).settle();
}

}  // namespace app::gl
