#include "base/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/check.hpp"

extern char** environ;

namespace base::process {
namespace {

void close_fd(int& fd) noexcept {
  if (fd < 0) return;
  // Linux releases the descriptor even when close reports EINTR: never retry.
  ::close(fd);
  fd = -1;
}

ExitStatus decode_status(int status) {
  ExitStatus s;
  if (WIFEXITED(status)) {
    s.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    s.signal = WTERMSIG(status);
  }
  return s;
}

bool is_executable_file(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> search_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr || name.empty()) return std::nullopt;
  std::string_view rest(path);
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    // Relative entries (including the empty one, meaning ".") would make the
    // program depend on the current folder: skip them.
    if (!dir.empty() && dir.front() == '/') {
      std::filesystem::path candidate(dir);
      candidate /= name;
      if (is_executable_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

int pidfd_open(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#else
  (void)pid;
#endif
  return -1;
}

// Blocks SIGPIPE in the calling thread while it writes to a child, so that a
// child closing its input gives EPIPE instead of killing us; a SIGPIPE that we
// caused is taken off the pending set before the mask is restored.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask_);
  }
  ~SigpipeGuard() {
    if (!was_pending_) {
      sigset_t pending;
      sigemptyset(&pending);
      ::sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        sigset_t pipe_set;
        sigemptyset(&pipe_set);
        sigaddset(&pipe_set, SIGPIPE);
        const timespec zero{0, 0};
        while (::sigtimedwait(&pipe_set, nullptr, &zero) == -1 && errno == EINTR) {
        }
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t old_mask_{};
  bool was_pending_ = false;
};

// What the child reports through the error pipe when it cannot exec.
struct ChildFailure {
  int stage;  // 0 exec, 1 chdir, 2 stdio set-up, 3 parent already gone
  int error_number;
};

[[noreturn]] void child_fail(int fd, int stage, int error_number) {
  const ChildFailure f{stage, error_number};
  ssize_t n;
  do {
    n = ::write(fd, &f, sizeof f);
  } while (n < 0 && errno == EINTR);
  ::_exit(127);
}

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void exec_child(const char* path, char* const* argv, char* const* envp,
                             const char* cwd, std::array<int, 3> stdio, int error_fd,
                             bool new_group, bool new_session, int death_signal, pid_t parent,
                             int fd_limit) {
  if (new_session) {
    ::setsid();
  } else if (new_group) {
    ::setpgid(0, 0);
  }
  if (death_signal > 0) {
    ::prctl(PR_SET_PDEATHSIG, static_cast<unsigned long>(death_signal));
    // The parent may have died before the prctl took effect.
    if (::getppid() != parent) child_fail(error_fd, 3, 0);
  }

  // Dispositions set to "ignore" survive exec (we ignore SIGPIPE, GTK others):
  // give the child a clean slate.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    ::sigaction(sig, &dfl, nullptr);
  }

  // Move sources off 0..2 first so that one dup2 cannot clobber another.
  for (int& fd : stdio) {
    if (fd >= 0 && fd < 3) {
      fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
      if (fd < 0) child_fail(error_fd, 2, errno);
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (stdio[static_cast<std::size_t>(i)] < 0) continue;
    if (::dup2(stdio[static_cast<std::size_t>(i)], i) < 0) child_fail(error_fd, 2, errno);
  }

  // Descriptors that some library opened without close-on-exec must not leak
  // into the child.
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */) != 0)
#endif
  {
    for (int fd = 3; fd < fd_limit; ++fd) {
      if (fd != error_fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }

  if (cwd != nullptr && ::chdir(cwd) != 0) child_fail(error_fd, 1, errno);
  ::execve(path, argv, envp);
  child_fail(error_fd, 0, errno);
}

}  // namespace

std::string message(const ProcessError& e) {
  const std::string reason = e.error_number != 0 ? std::strerror(e.error_number) : "";
  switch (e.kind) {
    case ErrorKind::NotFound:
      return fmt::format("The program “{}” was not found. Install it or set its path.", e.program);
    case ErrorKind::StartFailed:
      if (reason.empty()) return fmt::format("The program “{}” could not be started.", e.program);
      return fmt::format("The program “{}” could not be started: {}.", e.program, reason);
    case ErrorKind::Io:
      if (reason.empty()) return fmt::format("Talking to the program “{}” failed.", e.program);
      return fmt::format("Talking to the program “{}” failed: {}.", e.program, reason);
  }
  return "The program could not be run.";
}

// ---- Child -----------------------------------------------------------------

Child::Child(Child&& other) noexcept
    : program_(std::move(other.program_)),
      pid_(std::exchange(other.pid_, -1)),
      stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1)),
      stderr_fd_(std::exchange(other.stderr_fd_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      own_group_(other.own_group_),
      status_(std::move(other.status_)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    release();
    program_ = std::move(other.program_);
    pid_ = std::exchange(other.pid_, -1);
    stdin_fd_ = std::exchange(other.stdin_fd_, -1);
    stdout_fd_ = std::exchange(other.stdout_fd_, -1);
    stderr_fd_ = std::exchange(other.stderr_fd_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    own_group_ = other.own_group_;
    status_ = std::move(other.status_);
  }
  return *this;
}

Child::~Child() {
  release();
}

void Child::release() noexcept {
  close_fd(stdin_fd_);
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
  if (running()) {
    kill_group(SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  close_fd(pidfd_);
  pid_ = -1;
}

void Child::close_stdin() {
  close_fd(stdin_fd_);
}
void Child::close_stdout() {
  close_fd(stdout_fd_);
}
void Child::close_stderr() {
  close_fd(stderr_fd_);
}

std::expected<void, ProcessError> Child::write_stdin(std::string_view data) {
  if (stdin_fd_ < 0) return std::unexpected(ProcessError{ErrorKind::Io, program_, EBADF});
  SigpipeGuard guard;
  while (!data.empty()) {
    const ssize_t n = ::write(stdin_fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{stdin_fd_, POLLOUT, 0};
        ::poll(&p, 1, -1);
        continue;
      }
      return std::unexpected(ProcessError{ErrorKind::Io, program_, errno});
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<std::optional<ExitStatus>, ProcessError> Child::try_wait() {
  if (status_) return status_;
  if (pid_ <= 0) return std::unexpected(ProcessError{ErrorKind::Io, program_, ECHILD});
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return std::unexpected(ProcessError{ErrorKind::Io, program_, errno});
  if (r == 0) return std::optional<ExitStatus>{};
  status_ = decode_status(status);
  close_fd(pidfd_);
  return status_;
}

std::expected<ExitStatus, ProcessError> Child::wait() {
  if (status_) return *status_;
  if (pid_ <= 0) return std::unexpected(ProcessError{ErrorKind::Io, program_, ECHILD});
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return std::unexpected(ProcessError{ErrorKind::Io, program_, errno});
  status_ = decode_status(status);
  close_fd(pidfd_);
  return *status_;
}

void Child::kill_group(int sig) {
  // Until it is reaped the child's pid (and so its group id) cannot be reused,
  // so this never reaches a stranger.
  if (!running()) return;
  if (own_group_) {
    if (::kill(-pid_, sig) == 0) return;
  }
  ::kill(pid_, sig);
}

// ---- spawn -----------------------------------------------------------------

std::expected<Child, ProcessError> spawn(const Command& command) {
  const auto fail = [&](ErrorKind kind, int err) {
    return std::unexpected(ProcessError{kind, command.program, err});
  };

  std::filesystem::path path;
  if (command.program.find('/') != std::string::npos) {
    path = command.program;
  } else {
    auto found = search_path(command.program);
    if (!found) return fail(ErrorKind::NotFound, ENOENT);
    path = std::move(*found);
  }

  // Everything the child needs is built before fork: after it, the child may
  // only make async-signal-safe calls.
  std::vector<std::string> arg_storage;
  arg_storage.reserve(command.args.size() + 1);
  arg_storage.push_back(command.program);
  arg_storage.insert(arg_storage.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  argv.reserve(arg_storage.size() + 1);
  for (auto& a : arg_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_storage;
  std::vector<char*> envp;
  if (command.env) {
    env_storage = *command.env;
    envp.reserve(env_storage.size() + 1);
    for (auto& e : env_storage) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  const std::string cwd = command.cwd ? command.cwd->string() : std::string();

  struct Fds {
    int parent[3] = {-1, -1, -1};
    int child[3] = {-1, -1, -1};
    int null_fd = -1;
    int err_read = -1;
    int err_write = -1;
    ~Fds() {
      for (int& fd : parent) close_fd(fd);
      for (int& fd : child) close_fd(fd);
      close_fd(null_fd);
      close_fd(err_read);
      close_fd(err_write);
    }
  } fds;

  const Stdio modes[3] = {command.stdin_mode, command.stdout_mode, command.stderr_mode};
  for (int i = 0; i < 3; ++i) {
    if (modes[i] == Stdio::Null && fds.null_fd < 0) {
      fds.null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      if (fds.null_fd < 0) return fail(ErrorKind::StartFailed, errno);
    }
    if (modes[i] == Stdio::Pipe) {
      int p[2];
      if (::pipe2(p, O_CLOEXEC) != 0) return fail(ErrorKind::StartFailed, errno);
      // stdin: the child reads p[0]; stdout/stderr: the child writes p[1].
      fds.child[i] = i == 0 ? p[0] : p[1];
      fds.parent[i] = i == 0 ? p[1] : p[0];
    }
  }
  {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return fail(ErrorKind::StartFailed, errno);
    fds.err_read = p[0];
    fds.err_write = p[1];
  }

  std::array<int, 3> child_stdio{};
  for (int i = 0; i < 3; ++i) {
    switch (modes[i]) {
      case Stdio::Null:
        child_stdio[static_cast<std::size_t>(i)] = fds.null_fd;
        break;
      case Stdio::Inherit:
        child_stdio[static_cast<std::size_t>(i)] = -1;
        break;
      case Stdio::Pipe:
        child_stdio[static_cast<std::size_t>(i)] = fds.child[i];
        break;
    }
  }

  rlimit lim{};
  int fd_limit = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) {
    fd_limit = static_cast<int>(std::min<rlim_t>(lim.rlim_cur, 65536));
  }
  const int death_signal = command.parent_death_signal.value_or(0);
  const pid_t parent = ::getpid();
  char* const* env_ptr = command.env ? envp.data() : environ;
  const char* cwd_ptr = command.cwd ? cwd.c_str() : nullptr;

  const pid_t pid = ::fork();
  if (pid < 0) return fail(ErrorKind::StartFailed, errno);
  if (pid == 0) {
    exec_child(path.c_str(), argv.data(), env_ptr, cwd_ptr, child_stdio, fds.err_write,
               command.new_process_group, command.new_session, death_signal, parent, fd_limit);
  }

  // Closes the race with exec; a session leader sets its own.
  if (command.new_process_group && !command.new_session) ::setpgid(pid, pid);
  for (int& fd : fds.child) close_fd(fd);
  close_fd(fds.null_fd);
  close_fd(fds.err_write);

  ChildFailure failure{};
  std::size_t got = 0;
  while (got < sizeof failure) {
    const ssize_t n =
        ::read(fds.err_read, reinterpret_cast<char*>(&failure) + got, sizeof failure - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const int err = failure.error_number;
    const bool missing =
        failure.stage == 0 && (err == ENOENT || err == ENOTDIR || err == EACCES || err == ENOEXEC);
    return fail(missing ? ErrorKind::NotFound : ErrorKind::StartFailed, err);
  }

  Child child;
  child.program_ = command.program;
  child.pid_ = pid;
  child.own_group_ = command.new_process_group || command.new_session;
  child.stdin_fd_ = std::exchange(fds.parent[0], -1);
  child.stdout_fd_ = std::exchange(fds.parent[1], -1);
  child.stderr_fd_ = std::exchange(fds.parent[2], -1);
  child.pidfd_ = pidfd_open(pid);
  return child;
}

// ---- run -------------------------------------------------------------------

std::expected<Outcome, ProcessError> run(const Command& command) {
  MQL_CHECK(command.stdin_data.empty() || command.stdin_mode == Stdio::Pipe,
            "input for a child whose standard input is not a pipe");
  auto spawned = spawn(command);
  if (!spawned) return std::unexpected(spawned.error());
  Child child = std::move(*spawned);
  SigpipeGuard guard;

  using Clock = std::chrono::steady_clock;
  const std::optional<Clock::time_point> deadline =
      command.time_limit ? std::optional(Clock::now() + *command.time_limit) : std::nullopt;

  std::string_view pending_input = command.stdin_data;
  if (child.stdin_fd_ >= 0) {
    if (pending_input.empty()) {
      child.close_stdin();
    } else {
      ::fcntl(child.stdin_fd_, F_SETFL, ::fcntl(child.stdin_fd_, F_GETFL) | O_NONBLOCK);
    }
  }

  Outcome outcome;
  bool exited = false;  // seen, not yet reaped: the zombie keeps the group id ours
  std::array<char, 65536> buffer{};

  const auto read_some = [&](int& fd, std::string& into, bool& truncated) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      const std::size_t room =
          command.output_limit > into.size() ? command.output_limit - into.size() : 0;
      const std::size_t got = static_cast<std::size_t>(n);
      into.append(buffer.data(), std::min(room, got));
      if (got > room) truncated = true;
      return true;
    }
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) close_fd(fd);
    return false;
  };
  // Once the child has ended, what it wrote is already in the pipes: take it
  // without waiting for writers it may have left behind. A pipe holds a
  // bounded amount, and a leftover writer gets a bounded number of reads.
  const auto drain = [&](int& fd, std::string& into, bool& truncated) {
    if (fd < 0) return;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    for (int reads = 0; reads < 64 && fd >= 0 && read_some(fd, into, truncated); ++reads) {
    }
    close_fd(fd);
  };

  while (true) {
    if (!exited && child.pidfd_ < 0) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(child.pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == child.pid_) {
        exited = true;
      }
    }
    if (exited) {
      child.close_stdin();
      drain(child.stdout_fd_, outcome.out, outcome.out_truncated);
      drain(child.stderr_fd_, outcome.err, outcome.err_truncated);
      break;
    }

    int timeout_ms = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) {
        child.kill_group(SIGKILL);
        outcome.timed_out = true;
        break;
      }
      timeout_ms = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
    }
    if (!exited && child.pidfd_ < 0) timeout_ms = timeout_ms < 0 ? 10 : std::min(timeout_ms, 10);

    std::array<pollfd, 4> polls{};
    std::size_t count = 0;
    int* watched[4] = {};
    const auto watch = [&](int& fd, short events) {
      if (fd < 0) return;
      polls[count] = pollfd{fd, events, 0};
      watched[count++] = &fd;
    };
    watch(child.stdin_fd_, POLLOUT);
    watch(child.stdout_fd_, POLLIN);
    watch(child.stderr_fd_, POLLIN);
    if (!exited) watch(child.pidfd_, POLLIN);

    const int ready = ::poll(polls.data(), static_cast<nfds_t>(count), timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      child.kill_group(SIGKILL);
      return std::unexpected(ProcessError{ErrorKind::Io, command.program, err});
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (polls[i].revents == 0) continue;
      int& fd = *watched[i];
      if (&fd == &child.pidfd_) {
        exited = true;
      } else if (&fd == &child.stdin_fd_) {
        const ssize_t n = ::write(fd, pending_input.data(), pending_input.size());
        if (n > 0) {
          pending_input.remove_prefix(static_cast<std::size_t>(n));
          if (pending_input.empty()) child.close_stdin();
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
          // EPIPE: the child stopped reading; what it wrote still counts.
          child.close_stdin();
        }
      } else if (&fd == &child.stdout_fd_) {
        read_some(fd, outcome.out, outcome.out_truncated);
      } else {
        read_some(fd, outcome.err, outcome.err_truncated);
      }
    }
  }

  child.close_stdin();
  child.close_stdout();
  child.close_stderr();
  auto status = child.wait();
  if (!status) return std::unexpected(status.error());
  outcome.exit_code = status->exit_code;
  outcome.signal = status->signal;
  return outcome;
}

// ---- lookup and environment ----------------------------------------------

std::optional<std::filesystem::path> find_program(std::string_view override_var,
                                                  std::string_view name) {
  const std::string var(override_var);
  const char* value = var.empty() ? nullptr : std::getenv(var.c_str());
  if (value != nullptr && *value != '\0') {
    std::filesystem::path p(value);
    // An override that names nothing runnable is reported as missing rather
    // than quietly replaced by whatever PATH holds.
    if (is_executable_file(p)) return p;
    return std::nullopt;
  }
  return search_path(name);
}

std::vector<std::string> current_environment() {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

namespace {
bool has_key(std::string_view entry, std::string_view key) {
  return entry.size() > key.size() && entry.starts_with(key) && entry[key.size()] == '=';
}
}  // namespace

void set_env(std::vector<std::string>& env, std::string_view key, std::string_view value) {
  erase_env(env, key);
  env.push_back(fmt::format("{}={}", key, value));
}

void erase_env(std::vector<std::string>& env, std::string_view key) {
  std::erase_if(env, [&](const std::string& e) { return has_key(e, key); });
}

}  // namespace base::process
