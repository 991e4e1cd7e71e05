#include "suite/util.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/json.hpp"
#include "base/process.hpp"
#include "project/util.hpp"

namespace suite::util {
namespace fs = std::filesystem;

bool is_json_blank(std::string_view bytes) {
  return bytes.find_first_not_of(" \t\n\r") == std::string_view::npos;
}

std::expected<std::optional<nlohmann::json>, std::string> read_json_object_file(
    const fs::path& path) {
  auto bytes = project::util::read_file(path);
  if (!bytes) {
    if (bytes.error() == std::errc::no_such_file_or_directory) return std::nullopt;
    return std::unexpected(
        fmt::format("Could not read {}: {}", path.string(), bytes.error().message()));
  }
  if (is_json_blank(*bytes)) return std::nullopt;
  auto value = parse_json_object(*bytes);
  if (!value) return std::unexpected(fmt::format("{} is not a JSON object.", path.string()));
  return std::optional<nlohmann::json>(std::move(*value));
}

std::optional<nlohmann::json> parse_json_object(std::string_view bytes) {
  base::json::ParseOptions opts;
  opts.max_value_bytes = project::util::max_value_bytes(bytes.size());
  auto value = base::json::parse(bytes, opts);
  if (!value || !value->is_object()) return std::nullopt;
  return std::move(*value);
}

bool can_write(const fs::path& path) {
  fs::path p = path;
  for (;;) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0) return ::access(p.c_str(), W_OK) == 0;
    if (!p.has_relative_path() || !p.has_parent_path() || p.parent_path() == p) return false;
    p = p.parent_path();
  }
}

// ---------------------------------------------------------------- programs

namespace {

constexpr auto kPoll = std::chrono::milliseconds(10);
// Once the program has ended, what still holds its pipes (a background
// child it left) gets this long before the reading stops.
constexpr auto kDrain = std::chrono::seconds(1);

// Writes the input and closes the pipe; a program that stops reading ends
// the write quietly.
void write_input(int fd, std::string input) {
  sigset_t pipe_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);
  std::size_t done = 0;
  while (done < input.size()) {
    const ssize_t n = ::write(fd, input.data() + done, input.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// Reads both streams to their ends, or for a while after the program ended.
void read_streams(int out_fd, int err_fd, const std::atomic<bool>& ended, std::string& out,
                  std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  std::optional<std::chrono::steady_clock::time_point> ended_at;
  char buf[65536];
  while (open > 0) {
    if (!ended_at && ended.load()) ended_at = std::chrono::steady_clock::now();
    if (ended_at && std::chrono::steady_clock::now() - *ended_at >= kDrain) break;
    const int ready = ::poll(fds, 2, 50);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        fds[i].fd = -1;
        --open;
        continue;
      }
      std::string& sink = *sinks[i];
      const std::size_t room = kMaxProgramOutput - std::min(kMaxProgramOutput, sink.size());
      sink.append(buf, std::min(room, static_cast<std::size_t>(n)));
    }
  }
}

}  // namespace

ProgramResult run_program(const ProgramRun& run, const CancelFlag& cancel) {
  ProgramResult result;
  base::process::Command command;
  command.program = run.program;
  command.args = run.arguments;
  command.cwd = run.working_folder;
  if (!run.environment.empty()) {
    std::vector<std::string> env = base::process::current_environment();
    for (const auto& [name, value] : run.environment) base::process::set_env(env, name, value);
    command.env = std::move(env);
  }
  command.stdin_mode = run.input ? base::process::Stdio::Pipe : base::process::Stdio::Null;
  auto child = base::process::spawn(command);
  if (!child) {
    result.start_failed = true;
    result.errors = child.error().error_number != 0
                        ? std::generic_category().message(child.error().error_number)
                        : base::process::message(child.error());
    return result;
  }

  if (run.input) {
    const int fd = ::fcntl(child->stdin_fd(), F_DUPFD_CLOEXEC, 0);
    child->close_stdin();
    if (fd >= 0) std::thread(write_input, fd, *run.input).detach();
  }
  std::atomic<bool> ended{false};
  std::thread reader(read_streams, child->stdout_fd(), child->stderr_fd(), std::cref(ended),
                     std::ref(result.output), std::ref(result.errors));

  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    auto status = child->try_wait();
    if (!status) break;
    if (*status) {
      if ((*status)->exit_code) result.exit_code = *(*status)->exit_code;
      break;
    }
    if (cancel && cancel->load()) {
      child->kill_group(SIGKILL);
      (void)child->wait();
      result.cancelled = true;
      break;
    }
    if (run.time_limit && std::chrono::steady_clock::now() - start >= *run.time_limit) {
      child->kill_group(SIGKILL);
      (void)child->wait();
      result.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(kPoll);
  }
  ended = true;
  reader.join();
  return result;
}

}  // namespace suite::util
