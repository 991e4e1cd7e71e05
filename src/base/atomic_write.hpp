#pragma once

// Replaces a file's contents so that a reader (or a crash) sees either the old
// bytes or the new ones, never a mix: write a temporary sibling, flush it,
// rename it over the target, flush the folder.
//
// - The temporary is ".<name>.mql-save-<pid>.<start>.tmp" beside the target
//   (<start> the writer's start time, so that a pid reused by a restart,
//   in a fresh pid namespace for one, does not pass for the writer), locked
//   while it is written. Before writing, the temporaries of the same target
//   that killed writers left are removed (their lock free and their writer
//   gone); never a live writer's.
// - A new file is created 0600 whatever the umask; an existing file keeps its
//   permission bits.
// - A target that is a symbolic link is followed (through any chain of links)
//   and the file it points at is replaced; the link itself stays.
// - On any failure before the rename the temporary is removed and the target
//   is untouched.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace base {

// Reads a whole regular file of at most `limit` bytes (EFBIG past it). The
// file is opened non-blocking, so a FIFO or device put in its place never
// blocks the reader, and anything but a regular file is refused (EISDIR for
// a folder, EINVAL otherwise). Links are followed.
[[nodiscard]] std::expected<std::string, std::error_code> read_regular_file(
    const std::filesystem::path& path, std::size_t limit);

struct AtomicWriteError {
  enum class Step {
    ResolveTarget,    // reading the target's links or status failed
    NotARegularFile,  // the target exists and is a folder, device...
    CreateTemporary,  // the temporary sibling could not be made
    Write,            // writing or closing the temporary failed
    Sync,             // flushing the temporary failed
    Rename,           // moving the temporary over the target failed
    SyncFolder,       // the file was replaced but the folder flush failed
  };
  Step step = Step::Write;
  std::filesystem::path path;  // the file that was to be written (after links)
  int error_number = 0;        // errno, 0 when not a system failure
};

[[nodiscard]] std::string message(const AtomicWriteError& e);
// The system error of a failure (EISDIR for a target that is no file).
[[nodiscard]] std::error_code error_code(const AtomicWriteError& e);

struct AtomicWriteOptions {
  // Missing folders above the target are made, private to the user (0700).
  bool make_folders = false;
  // The file there before is first kept whole as "{name}.bak", when
  // `backup_if` (if given) accepts its bytes: a damaged file never replaces
  // a good previous generation. An unreadable one is not copied.
  bool keep_backup = false;
  std::function<bool(std::string_view)> backup_if;
  // The file's permission bits, set before the rename; otherwise an
  // existing file keeps its own and a new one gets 0600.
  std::optional<mode_t> mode;
  // Temporaries of this target whose writers are gone are removed first.
  bool sweep_stale = true;
};

// The one atomic write of the program.
[[nodiscard]] std::expected<void, AtomicWriteError> atomic_write(
    const std::filesystem::path& target, std::string_view bytes,
    const AtomicWriteOptions& options = {});

// Removes every temporary in `folder` (of any target) whose writer is gone;
// gives the bytes of those left, which belong to live writers.
std::uint64_t sweep_stale_temporaries(const std::filesystem::path& folder);
// Whether a folder entry's name is one of our temporaries.
[[nodiscard]] bool is_temporary_name(std::string_view name);

// Who a process is, in a way a later process cannot pass for: its pid, its
// start time (clock ticks after boot) and the boot it started in. A pid
// alone is reused, and in a fresh pid namespace a restart gets the same one.
struct ProcessIdentity {
  pid_t pid = 0;
  std::uint64_t start = 0;
  std::string boot;  // the kernel's boot id; empty when unknown
  friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
};
[[nodiscard]] const ProcessIdentity& self_identity();
// "pid start boot", one line.
[[nodiscard]] std::string to_text(const ProcessIdentity& id);
[[nodiscard]] std::optional<ProcessIdentity> identity_from_text(std::string_view text);
// The start time of the process with that pid as this process sees it.
[[nodiscard]] std::optional<std::uint64_t> start_of(pid_t pid);
// Whether the process that `id` names still runs here: this very process,
// or a process with its pid and start time on the same boot.
[[nodiscard]] bool still_runs(const ProcessIdentity& id);

// An exclusive lock on a lock file (made 0600 when missing), held for the
// object's life. Threads exclude each other as processes do.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& file);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // The system error that kept the lock from being taken; 0 when held.
  [[nodiscard]] int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

namespace detail {

// Fault injection for tests: while `fail_at` is set, atomic_write on this
// thread fails at that step with `error_number` as if the system call had.
struct AtomicWriteFaults {
  enum class Step { None, CreateTemporary, Write, Sync, Rename, SyncFolder };
  Step fail_at = Step::None;
  int error_number = 5;  // EIO
};
AtomicWriteFaults& atomic_write_faults();

}  // namespace detail

}  // namespace base
