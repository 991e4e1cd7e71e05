#include "app/session/autosave.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>
#include <unordered_set>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/log/log.hpp"
#include "app/mqli_map/save.hpp"
#include "base/app_dirs.hpp"
#include "base/atomic_write.hpp"
#include "base/check.hpp"
#include "base/thread_name.hpp"
#include "base/utf8.hpp"
#include "io/mqli/decode.hpp"

namespace app::autosave {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct AutosaveMessage {
  struct Snapshot {
    AutosaveSnapshot snapshot;
  };
  struct Forget {
    std::string key;
    bool keep_lock = false;
  };
  struct Recount {};
  struct Stop {};
  std::variant<Snapshot, Forget, Recount, Stop> value;
};

namespace {

// Outside files are read only this far: a record is one short line and a
// lock a process id.
constexpr std::size_t kMaxRecordBytes = 64 * 1024;
constexpr std::size_t kMaxLockBytes = 256;
// The scan looks at this many folder entries at most.
constexpr std::size_t kMaxScanEntries = 100'000;

// Never waits on a FIFO put in the folder's place of a file.
std::optional<std::string> read_small(const fs::path& path, std::size_t limit) {
  auto text = base::read_regular_file(path, limit);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::string lossy(const fs::path& p) { return base::to_valid_utf8(p.native()); }

struct Pending {
  AutosaveSnapshot snapshot;
  Clock::time_point first_change;
  Clock::time_point last_change;
};

void worker_loop(base::Receiver<AutosaveMessage> receiver, fs::path state_folder,
                 Clock::duration quiet_delay, Clock::duration longest_delay,
                 WrittenHook on_written, std::shared_ptr<std::atomic<std::uint64_t>> count) {
  base::set_thread_name("autosave");
  const fs::path recover = state_folder / "recover";
  const auto recount = [&] {
    count->store(scan_recoverable(state_folder, kMaxAgeSeconds, kBudgetBytes, true).size());
  };
  recount();
  std::optional<Pending> pending;
  for (;;) {
    auto wait = Clock::duration(std::chrono::hours(1));
    if (pending) {
      const auto deadline =
          std::min(pending->last_change + quiet_delay, pending->first_change + longest_delay);
      wait = std::max(Clock::duration::zero(), deadline - Clock::now());
    }
    // Round up so that a wait never ends just before its deadline.
    auto message = receiver.receive_for(
        std::chrono::ceil<std::chrono::milliseconds>(wait));
    if (!message) {
      if (receiver.is_closed()) return;
      if (pending && pending->first_change + longest_delay > Clock::now() &&
          pending->last_change + quiet_delay > Clock::now()) {
        continue;  // woke early
      }
      if (pending) {
        const Pending taken = std::move(*pending);
        pending.reset();
        const bool ok = write_snapshot(recover, taken.snapshot);
        recount();
        if (on_written) on_written(taken.snapshot, ok);
      }
      continue;
    }
    if (auto* snap = std::get_if<AutosaveMessage::Snapshot>(&message->value)) {
      const auto now = Clock::now();
      const auto first = pending ? pending->first_change : now;
      pending = Pending{std::move(snap->snapshot), first, now};
    } else if (auto* forget = std::get_if<AutosaveMessage::Forget>(&message->value)) {
      if (pending && pending->snapshot.key == forget->key) pending.reset();
      remove_recovery_files(recover, forget->key, forget->keep_lock);
      recount();
    } else if (std::holds_alternative<AutosaveMessage::Recount>(message->value)) {
      recount();
    } else {
      return;  // Stop: a pending snapshot is dropped
    }
  }
}

std::optional<std::uint64_t> as_unsigned(const nlohmann::json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(v.get<std::int64_t>());
  }
  return std::nullopt;
}

std::uint64_t unix_now(bool& before_1970) {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  before_1970 = since.count() < 0;
  return before_1970 ? 0 : static_cast<std::uint64_t>(
                               std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::uint64_t size_or_zero(const fs::path& p) {
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  return ec ? 0 : size;
}

}  // namespace

std::optional<FileStamp> read_file_stamp(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(st.st_mtim.tv_sec),
                   static_cast<std::uint32_t>(st.st_mtim.tv_nsec),
                   static_cast<std::uint64_t>(st.st_size)};
}

AutosaveConfig AutosaveConfig::make_default() {
  AutosaveConfig c;
  c.folder = base::app_dir(base::AppDirKind::State);
  return c;
}

AutosaveHandle::AutosaveHandle(const fs::path& folder, std::chrono::nanoseconds quiet_delay,
                               std::chrono::nanoseconds longest_delay, WrittenHook on_written)
    : recover_(folder / "recover") {
  // The copies hold the user's documents: private to the user.
  (void)base::create_private_dirs(recover_);
  auto [sender, receiver] = base::channel<AutosaveMessage>();
  sender_ = std::make_unique<base::Sender<AutosaveMessage>>(std::move(sender));
  try {
    worker_ = std::thread(worker_loop, std::move(receiver), folder,
                          std::chrono::duration_cast<Clock::duration>(quiet_delay),
                          std::chrono::duration_cast<Clock::duration>(longest_delay),
                          std::move(on_written), recoverable_);
  } catch (const std::system_error& e) {
    const std::string text = fmt::format("autosave thread starts: {}", e.what());
    MQL_CHECK(false, text.c_str());
  }
}

AutosaveHandle::~AutosaveHandle() {
  sender_->send(AutosaveMessage{AutosaveMessage::Stop{}});
  sender_.reset();
  if (worker_.joinable()) worker_.join();
  for (const auto& [key, fd] : lock_fds_) ::close(fd);
}

void AutosaveHandle::send_snapshot(AutosaveSnapshot snapshot) {
  (void)sender_->send(AutosaveMessage{AutosaveMessage::Snapshot{std::move(snapshot)}});
}

void AutosaveHandle::forget(const std::string& key, bool keep_lock) {
  if (!keep_lock) release_lock(key);
  (void)sender_->send(AutosaveMessage{AutosaveMessage::Forget{key, keep_lock}});
}

void AutosaveHandle::release_lock(const std::string& key) {
  if (const auto it = lock_fds_.find(key); it != lock_fds_.end()) {
    ::close(it->second);
    lock_fds_.erase(it);
  }
}

void AutosaveHandle::recount() const {
  (void)sender_->send(AutosaveMessage{AutosaveMessage::Recount{}});
}

void AutosaveHandle::write_lock(const std::string& key) {
  const fs::path file = recover_ / (key + ".lock");
  // The file is written in place, not replaced: the lock this process holds
  // is on that very file. One that went away (or was replaced) is made anew.
  if (const auto it = lock_fds_.find(key); it != lock_fds_.end()) {
    struct stat held {}, named{};
    if (::fstat(it->second, &held) != 0 || ::lstat(file.c_str(), &named) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
      release_lock(key);
    }
  }
  int fd = -1;
  if (const auto it = lock_fds_.find(key); it != lock_fds_.end()) {
    fd = it->second;
  } else {
    fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return;
    }
    lock_fds_.emplace(key, fd);
  }
  const std::string text = base::to_text(base::self_identity());
  if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, text.data(), text.size(), 0);
}

std::string record_text(const AutosaveSnapshot& snapshot, std::uint64_t time) {
  nlohmann::json record = nlohmann::json::object();
  if (snapshot.stamp) {
    record["mtime"] = nlohmann::json::array({snapshot.stamp->secs, snapshot.stamp->nanos});
    record["size"] = snapshot.stamp->size;
  } else {
    record["mtime"] = nullptr;
    record["size"] = nullptr;
  }
  record["path"] = snapshot.path ? nlohmann::json(base::to_valid_utf8(*snapshot.path))
                                 : nlohmann::json(nullptr);
  record["time"] = time;
  return record.dump();  // keys sorted, no spaces
}

bool write_snapshot(const fs::path& recover, const AutosaveSnapshot& snapshot) {
  mqli_map::save::SaveOptions options;
  options.shown_page = snapshot.current_page;
  options.read_only = snapshot.read_only;
  std::string text;
  {
    const auto file =
        mqli_map::save::document_to_file(snapshot.document, *snapshot.document_state, options);
    text = io::mqli::encode_document(file);
  }
  bool before_1970 = false;
  const std::uint64_t now = unix_now(before_1970);
  if (!base::atomic_write(recover / (snapshot.key + ".mqli"), text)) return false;
  return base::atomic_write(recover / (snapshot.key + ".json"), record_text(snapshot, now))
      .has_value();
}

void remove_recovery_files(const fs::path& recover, const std::string& key, bool keep_lock) {
  std::error_code ec;
  fs::remove(recover / (key + ".mqli"), ec);
  fs::remove(recover / (key + ".json"), ec);
  fs::remove(recover / (key + ".offered"), ec);
  if (!keep_lock) fs::remove(recover / (key + ".lock"), ec);
}

void remove_in_state_folder(const fs::path& state_folder, const std::string& key) {
  remove_recovery_files(state_folder / "recover", key, false);
}

bool lock_owner_runs(std::string_view lock_text) {
  if (const auto id = base::identity_from_text(lock_text)) return base::still_runs(*id);
  const auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!lock_text.empty() && is_space(lock_text.front())) lock_text.remove_prefix(1);
  while (!lock_text.empty() && is_space(lock_text.back())) lock_text.remove_suffix(1);
  if (!lock_text.empty() && lock_text.front() == '+') lock_text.remove_prefix(1);
  std::int32_t pid = 0;
  const auto [end, ec] = std::from_chars(lock_text.data(), lock_text.data() + lock_text.size(), pid);
  if (ec != std::errc() || end != lock_text.data() + lock_text.size() || pid <= 0) return false;
  // This build never writes a bare pid: one equal to ours is a restart's.
  if (pid == ::getpid()) return false;
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  if (!base::start_of(pid)) return false;  // a zombie, or not to be seen here
  // A reused process id: another program now runs under it.
  if (const auto comm = read_small(fs::path("/proc") / std::to_string(pid) / "comm", 256)) {
    return comm->starts_with("marqueline");
  }
  return true;
}

bool owner_runs(const fs::path& recover, const std::string& key) {
  const fs::path file = recover / (key + ".lock");
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;  // no lock, no owner
  struct stat st {};
  bool held = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // The owner keeps its lock file locked: that holds across pid
    // namespaces, where its pid tells nothing.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
      held = errno == EWOULDBLOCK;
    } else {
      ::flock(fd, LOCK_UN);
    }
  }
  ::close(fd);
  if (held) return true;
  const auto text = read_small(file, kMaxLockBytes);
  return text && lock_owner_runs(*text);
}

std::vector<RecoveryEntry> scan_recoverable(const fs::path& state_folder,
                                            std::uint64_t max_age_seconds,
                                            std::uint64_t budget_bytes, bool dry_run) {
  const fs::path recover = state_folder / "recover";
  std::error_code ec;
  fs::directory_iterator it(recover, ec);
  if (ec) return {};
  bool before_1970 = false;
  const std::uint64_t now = unix_now(before_1970);

  std::unordered_set<std::string> records;
  std::unordered_set<std::string> copies;
  std::vector<std::string> keys;
  std::uint64_t temporaries = 0;  // bytes, for a dry run: what a scan would find left
  std::size_t seen = 0;
  for (; it != fs::directory_iterator() && seen < kMaxScanEntries; it.increment(ec), ++seen) {
    if (ec) break;
    const fs::path& p = it->path();
    const std::string name = p.filename().native();
    if (base::is_temporary_name(name)) {
      if (dry_run) temporaries += size_or_zero(p);
      continue;
    }
    const std::string key = lossy(p.stem());
    std::unordered_set<std::string>* into = p.extension() == ".json"   ? &records
                                            : p.extension() == ".mqli" ? &copies
                                                                       : nullptr;
    if (into == nullptr) continue;
    into->insert(key);
    keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  // Killed writers' temporaries go; live writers' count against the budget.
  if (!dry_run) temporaries = base::sweep_stale_temporaries(recover);

  std::vector<RecoveryEntry> entries;
  std::vector<std::string> stale;    // a record without its copy: nothing to restore
  std::vector<std::string> expired;  // restorable but past the limits, already offered once
  // A copy past the age or size limit is offered one last time before it
  // goes: the marker remembers that it was.
  std::unordered_set<std::string> offered_now;
  const auto last_offer = [&](const std::string& key) {
    const fs::path marker = recover / (key + ".offered");
    std::error_code marker_ec;
    if (fs::exists(marker, marker_ec)) return false;
    if (dry_run) return offered_now.insert(key).second;  // as if the marker were written
    (void)base::atomic_write(marker, "");
    return true;
  };
  const auto age_of = [&](std::uint64_t time) { return time > now ? 0 : now - time; };
  for (const std::string& key : keys) {
    // Open in a running program: not ours to offer or delete, however old.
    if (owner_runs(recover, key)) continue;
    const fs::path copy = recover / (key + ".mqli");
    if (!copies.contains(key)) {
      stale.push_back(key);
      continue;
    }
    RecoveryEntry entry;
    entry.key = key;
    entry.copy_path = copy;
    std::optional<nlohmann::json> record;
    if (records.contains(key)) {
      const auto text = read_small(recover / (key + ".json"), kMaxRecordBytes);
      nlohmann::json parsed = nlohmann::json::parse(text ? *text : std::string(), nullptr, false);
      const auto time = parsed.is_object() ? parsed.find("time") : parsed.end();
      if (parsed.is_object() && time != parsed.end() && as_unsigned(*time)) {
        entry.time = *as_unsigned(*time);
        record = std::move(parsed);
      }
    }
    if (record) {
      const auto size = record->find("size");
      const auto mtime = record->find("mtime");
      if (size != record->end() && as_unsigned(*size) && mtime != record->end() &&
          mtime->is_array() && mtime->size() == 2) {
        entry.stamp = FileStamp{as_unsigned((*mtime)[0]).value_or(0),
                                static_cast<std::uint32_t>(as_unsigned((*mtime)[1]).value_or(0)),
                                *as_unsigned(*size)};
      }
      if (const auto path = record->find("path"); path != record->end() && path->is_string()) {
        entry.path = path->get<std::string>();
      }
    } else {
      // No record, or one cut short: the copy is whole (it was renamed into
      // place), and its own time stands in for the record's.
      const auto stamp = read_file_stamp(copy);
      if (!stamp) continue;
      entry.time = stamp->secs;
    }
    if (age_of(entry.time) > max_age_seconds && !before_1970 && !last_offer(key)) {
      expired.push_back(key);
      continue;
    }
    if (entry.path && entry.stamp) {
      const auto file = read_file_stamp(*entry.path);
      entry.file_newer = file && *file != *entry.stamp;
    }
    entries.push_back(std::move(entry));
  }

  if (dry_run) {
    stale.clear();
    expired.clear();
  }
  for (const std::string& key : stale) remove_recovery_files(recover, key, false);
  for (const std::string& key : expired) {
    log::append(log::kWarn,
                fmt::format("recovery copy deleted (too old): {}", lossy(recover / (key + ".mqli"))));
    remove_recovery_files(recover, key, false);
  }

  std::stable_sort(entries.begin(), entries.end(),
                   [](const RecoveryEntry& a, const RecoveryEntry& b) { return a.time < b.time; });
  std::uint64_t total = temporaries;
  for (const RecoveryEntry& e : entries) total += size_or_zero(e.copy_path);
  std::vector<RecoveryEntry> kept;
  kept.reserve(entries.size());
  std::size_t next = 0;
  for (; total > budget_bytes && next < entries.size(); ++next) {
    RecoveryEntry& oldest = entries[next];
    total -= std::min(total, size_or_zero(oldest.copy_path));
    if (last_offer(oldest.key)) {
      kept.push_back(std::move(oldest));
      continue;
    }
    if (dry_run) continue;
    log::append(log::kWarn,
                fmt::format("recovery copy deleted (over budget): {}", lossy(oldest.copy_path)));
    remove_recovery_files(recover, oldest.key, false);
  }
  for (; next < entries.size(); ++next) kept.push_back(std::move(entries[next]));
  entries = std::move(kept);
  std::reverse(entries.begin(), entries.end());
  return entries;
}

}  // namespace app::autosave
