#pragma once

// The one way this program runs an outside program: fork and exec with an
// argument vector (never a shell), an explicit or inherited environment, pipes
// for the standard streams, its own process group, an optional parent-death
// signal and a time limit after which the whole group is killed and reaped.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base::process {

// Where one of the child's standard streams goes.
enum class Stdio : unsigned char {
  Null,     // /dev/null
  Inherit,  // this process's own stream
  Pipe,     // a pipe whose other end the parent holds
};

struct Command {
  // A path, or a bare name looked up in this process's PATH.
  std::string program;
  // The arguments after the program name.
  std::vector<std::string> args;
  // The child's whole environment as KEY=VALUE entries; nullopt inherits ours.
  std::optional<std::vector<std::string>> env;
  std::optional<std::filesystem::path> cwd;
  Stdio stdin_mode = Stdio::Null;
  Stdio stdout_mode = Stdio::Pipe;
  Stdio stderr_mode = Stdio::Pipe;
  // Written to the child's standard input by run() (stdin_mode must be Pipe).
  std::string stdin_data;
  // The child leads a new process group, so that killing it reaches everything
  // it started.
  bool new_process_group = true;
  // The child leads a new session (and so a new process group), detached
  // from this process's terminal: for programs that outlive this one.
  bool new_session = false;
  // Sent to the child when this thread's process dies.
  std::optional<int> parent_death_signal;
  // run() kills the child's group after this long.
  std::optional<std::chrono::milliseconds> time_limit;
  // run() keeps at most this many bytes of each output stream; the rest is
  // read and dropped, so the child never stalls on a full pipe.
  std::size_t output_limit = std::size_t{64} << 20;
};

enum class ErrorKind : unsigned char {
  NotFound,     // no such program (or not executable)
  StartFailed,  // fork, exec, chdir or a pipe failed
  Io,           // waiting for or talking to the child failed
};

struct ProcessError {
  ErrorKind kind = ErrorKind::StartFailed;
  std::string program;
  int error_number = 0;  // errno, 0 when none applies
};

[[nodiscard]] std::string message(const ProcessError& e);

// How a child ended: an exit code or a signal (neither for any other end,
// which waiting without WUNTRACED never reports).
struct ExitStatus {
  std::optional<int> exit_code;
  std::optional<int> signal;

  [[nodiscard]] bool success() const { return exit_code == 0; }
};

struct Outcome {
  std::optional<int> exit_code;
  std::optional<int> signal;
  bool timed_out = false;  // the time limit ended it
  std::string out;
  std::string err;
  // More was written than output_limit kept.
  bool out_truncated = false;
  bool err_truncated = false;

  [[nodiscard]] bool success() const { return exit_code == 0 && !timed_out; }
};

// A started child. Owns its pipe ends; a child that is still running when its
// Child goes away is killed (with its group) and reaped, so none is left behind
// as a zombie or an orphan.
class Child {
 public:
  Child() = default;
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  [[nodiscard]] pid_t pid() const { return pid_; }
  // Pipe ends, -1 for a stream that is not a pipe or was closed. All are
  // close-on-exec.
  [[nodiscard]] int stdin_fd() const { return stdin_fd_; }
  [[nodiscard]] int stdout_fd() const { return stdout_fd_; }
  [[nodiscard]] int stderr_fd() const { return stderr_fd_; }
  void close_stdin();
  void close_stdout();
  void close_stderr();

  // Writes all of `data` to the child's standard input (blocking). A child
  // that closed its input gives an Io error with EPIPE; no SIGPIPE is raised.
  [[nodiscard]] std::expected<void, ProcessError> write_stdin(std::string_view data);

  // Has the child ended? Reaps it when it has. Never blocks.
  [[nodiscard]] std::expected<std::optional<ExitStatus>, ProcessError> try_wait();
  // Blocks until the child ends and reaps it.
  [[nodiscard]] std::expected<ExitStatus, ProcessError> wait();
  // Sends `sig` to the child's process group when it leads one, else to the
  // child. Does nothing once the child was reaped.
  void kill_group(int sig);

  [[nodiscard]] bool running() const { return pid_ > 0 && !status_; }
  [[nodiscard]] const std::optional<ExitStatus>& status() const { return status_; }

 private:
  friend std::expected<Child, ProcessError> spawn(const Command& command);
  friend std::expected<Outcome, ProcessError> run(const Command& command);

  void release() noexcept;

  std::string program_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  int pidfd_ = -1;  // readable once the child ended; -1 where unsupported
  bool own_group_ = false;
  std::optional<ExitStatus> status_;
};

// Starts the child. Fails with NotFound when the program cannot be found or
// run, with StartFailed when the system refuses.
[[nodiscard]] std::expected<Child, ProcessError> spawn(const Command& command);

// Starts the child, writes stdin_data, collects standard output and error
// (both at once, so neither can fill up and stall the child), and waits for
// it, killing its group at the time limit. The run ends with the child: what
// it wrote before it ended is kept, and a background process it left holding
// the pipes neither delays the result nor counts against the time limit.
[[nodiscard]] std::expected<Outcome, ProcessError> run(const Command& command);

// The program to run for `name`: the path in the override variable when that
// is set and not empty (nullopt when it names no executable file), else the
// first executable `name` in an absolute PATH entry.
[[nodiscard]] std::optional<std::filesystem::path> find_program(std::string_view override_var,
                                                                std::string_view name);

// This process's environment as KEY=VALUE entries, for building an explicit
// child environment.
[[nodiscard]] std::vector<std::string> current_environment();

// Sets or replaces KEY in a KEY=VALUE list; erase_env removes it.
void set_env(std::vector<std::string>& env, std::string_view key, std::string_view value);
void erase_env(std::vector<std::string>& env, std::string_view key);

}  // namespace base::process
