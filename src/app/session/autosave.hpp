#pragma once

// Recovery copies of open documents. Each session with autosave owns one
// worker thread ("autosave") that receives cheap snapshots and writes the
// newest one once the user pauses (or a change has waited too long) into
// the state folder's `recover` folder, as `{key}.mqli` beside a one-line
// record `{key}.json`. `{key}.lock` names the owning process (pid, start
// time and boot, so that a restart with the same pid is never taken for it)
// and stays locked by it while it runs; the start-up scan offers the copies
// whose owner is gone.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/mqli_map/mqli_map.hpp"
#include "base/channel.hpp"
#include "model/document.hpp"

namespace app::autosave {

// A file's modification time and size, as last read or written.
struct FileStamp {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;
  std::uint64_t size = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// None when the file's metadata cannot be read.
[[nodiscard]] std::optional<FileStamp> read_file_stamp(const std::filesystem::path& path);

struct AutosaveConfig {
  std::filesystem::path folder;  // the state folder; copies go into its `recover`
  std::chrono::nanoseconds quiet_delay = std::chrono::seconds(2);
  std::chrono::nanoseconds longest_delay = std::chrono::seconds(30);
  bool enabled = true;

  // The application's state folder, 2 s and 30 s, enabled.
  [[nodiscard]] static AutosaveConfig make_default();
};

struct AutosaveSnapshot {
  std::optional<model::PageId> current_page;
  bool read_only = false;
  std::optional<FileStamp> stamp;
  std::string key;
  std::optional<std::string> path;
  model::Document document;
  std::shared_ptr<const mqli_map::LoadedRecord> document_state;
};

// Called on the worker after each write with the key and whether both files
// were written; for observers that must not poll (tests, the crash harness).
using WrittenHook = std::function<void(const AutosaveSnapshot&, bool ok)>;

struct AutosaveMessage;

// One worker. Dropping the handle stops the worker (a pending snapshot is
// not written) and joins it.
class AutosaveHandle {
 public:
  // Creates the recover folder (0700) and starts the worker; the thread
  // failing to start is fatal, as the program cannot keep its promise.
  AutosaveHandle(const std::filesystem::path& folder, std::chrono::nanoseconds quiet_delay,
                 std::chrono::nanoseconds longest_delay, WrittenHook on_written = {});
  ~AutosaveHandle();
  AutosaveHandle(const AutosaveHandle&) = delete;
  AutosaveHandle& operator=(const AutosaveHandle&) = delete;

  [[nodiscard]] const std::filesystem::path& recover_folder() const { return recover_; }
  // How many copies the recovery scan would offer, as the worker last
  // counted them: when it starts, after each copy it writes or removes, and
  // on recount. Agents' status reads it without touching the folder.
  [[nodiscard]] std::uint64_t recoverable_count() const { return recoverable_->load(); }
  // Asks the worker to count again (after copies went away elsewhere).
  void recount() const;

  // Failed sends (worker gone) are dropped.
  void send_snapshot(AutosaveSnapshot snapshot);
  // Drops a pending snapshot of `key` and deletes the key's copy and
  // record, and its lock unless `keep_lock`.
  void forget(const std::string& key, bool keep_lock);
  // `{key}.lock` naming this process, locked (flock) for as long as the
  // handle lives or the key is forgotten; errors ignored.
  void write_lock(const std::string& key);

 private:
  void release_lock(const std::string& key);

  std::filesystem::path recover_;
  std::map<std::string, int> lock_fds_;  // key -> the open, locked lock file
  std::shared_ptr<std::atomic<std::uint64_t>> recoverable_ =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  std::unique_ptr<base::Sender<AutosaveMessage>> sender_;
  std::thread worker_;
};

// Writes the copy, then (only when that worked) the record. False on any
// failure; an older copy and record of the key stay.
bool write_snapshot(const std::filesystem::path& recover_folder, const AutosaveSnapshot& snapshot);

// The record's JSON text: keys "mtime", "path", "size", "time" in that order.
[[nodiscard]] std::string record_text(const AutosaveSnapshot& snapshot, std::uint64_t time);

// Deletes `{key}.mqli`, `{key}.json` and, unless `keep_lock`, `{key}.lock`;
// missing files are skipped.
void remove_recovery_files(const std::filesystem::path& recover_folder, const std::string& key,
                           bool keep_lock);
// The same in `{state}/recover`, lock included.
void remove_in_state_folder(const std::filesystem::path& state_folder, const std::string& key);

struct RecoveryEntry {
  std::optional<FileStamp> stamp;
  std::string key;
  std::filesystem::path copy_path;
  std::optional<std::string> path;
  std::uint64_t time = 0;
  // The file was written after this copy was taken (its stamp is no longer
  // the one the record names): the copy may be older than the file.
  bool file_newer = false;
};

inline constexpr std::uint64_t kMaxAgeSeconds = 1'209'600;   // 14 days
inline constexpr std::uint64_t kBudgetBytes = 2'147'483'648;  // 2 GiB

// Whether the process named by a lock's text still owns its document: the
// process of that pid, start time and boot (this one included). A lock of
// an older build names a bare pid: a live process (not a zombie) whose
// name starts with "marqueline", never this process's own pid, which a
// restart in a fresh pid namespace gets again. Anything unparsable counts
// as no owner.
[[nodiscard]] bool lock_owner_runs(std::string_view lock_text);
// Whether the key's owner runs: its lock file is locked, or its text names
// a running owner.
[[nodiscard]] bool owner_runs(const std::filesystem::path& recover_folder, const std::string& key);

// The restorable copies under `{state}/recover`, newest first. Copies whose
// owner runs are left alone, whatever their age. Deletes records without a
// copy, and temporaries of writers that are gone. A copy older than
// `max_age_seconds`, or among the oldest past `budget_bytes` (temporaries
// of live writers count too), is offered once more (a `{key}.offered`
// marker remembers it) and deleted at the next scan; every deleted copy is
// logged with its path. A copy left without its record (a kill between the
// two writes) or with a record that cannot be read is offered with its own
// modification time. A copy taken from a file that was written since is
// marked `file_newer`. A dry run lists the same copies but deletes nothing
// and leaves no marker, so counting never uses up a copy's last offer.
[[nodiscard]] std::vector<RecoveryEntry> scan_recoverable(const std::filesystem::path& state_folder,
                                                          std::uint64_t max_age_seconds,
                                                          std::uint64_t budget_bytes,
                                                          bool dry_run = false);

}  // namespace app::autosave
