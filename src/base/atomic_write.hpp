#pragma once

// Replaces a file's contents so that a reader (or a crash) sees either the old
// bytes or the new ones, never a mix: write a temporary sibling, flush it,
// rename it over the target, flush the folder.
//
// - The temporary is ".<name>.mql-save-<pid>.tmp" beside the target, locked
//   while it is written. A successful write removes the temporaries of the
//   same target that killed writers left (their process gone, their lock
//   free); never a live writer's.
// - A new file is created 0600 whatever the umask; an existing file keeps its
//   permission bits.
// - A target that is a symbolic link is followed (through any chain of links)
//   and the file it points at is replaced; the link itself stays.
// - On any failure before the rename the temporary is removed and the target
//   is untouched.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace base {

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

[[nodiscard]] std::expected<void, AtomicWriteError> atomic_write(
    const std::filesystem::path& target, std::string_view bytes);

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
