#include "base/atomic_write.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <cerrno>
#include <system_error>

#include "base/app_dirs.hpp"
#include "base/utf8.hpp"

namespace base {

namespace detail {

AtomicWriteFaults& atomic_write_faults() {
  thread_local AtomicWriteFaults faults;
  return faults;
}

}  // namespace detail

namespace {

namespace fs = std::filesystem;
using Step = AtomicWriteError::Step;
using FaultStep = detail::AtomicWriteFaults::Step;

constexpr int kMaxLinks = 40;  // as the kernel's own limit on a path walk
// Room left in a 255-byte file name for ".", ".mql-save-<pid>.<start>-<n>.tmp".
constexpr std::size_t kMaxNameInTemporary = 190;
constexpr std::string_view kTemporaryTag = ".mql-save-";
constexpr std::string_view kTemporaryEnd = ".tmp";
// A previous generation kept as "{name}.bak" is a state or settings file.
constexpr std::size_t kMaxBackupBytes = std::size_t{256} << 20;

// True (with errno set) when a test asked this step to fail.
bool injected(FaultStep step) {
  const auto& f = detail::atomic_write_faults();
  if (f.fail_at != step) return false;
  errno = f.error_number;
  return true;
}

std::unexpected<AtomicWriteError> failure(Step step, const fs::path& path, int error_number) {
  return std::unexpected(AtomicWriteError{step, path, error_number});
}

struct Resolved {
  fs::path path;  // the file to replace (no link)
  bool exists = false;
  mode_t mode = 0600;  // permission bits to give the new file
};

std::expected<Resolved, AtomicWriteError> resolve(const fs::path& target) {
  fs::path p = target;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
      if (errno == ENOENT) return Resolved{p};
      return failure(Step::ResolveTarget, p, errno);
    }
    if (S_ISREG(st.st_mode)) return Resolved{p, true, static_cast<mode_t>(st.st_mode & 07777)};
    if (!S_ISLNK(st.st_mode)) return failure(Step::NotARegularFile, p, 0);
    std::error_code ec;
    fs::path next = fs::read_symlink(p, ec);
    if (ec) return failure(Step::ResolveTarget, p, ec.value());
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  return failure(Step::ResolveTarget, target, ELOOP);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    if (injected(FaultStep::Write)) return false;
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return !injected(FaultStep::Write);
}

// ".<name>.mql-save-": what every temporary of the target starts with.
std::string temporary_prefix(const std::string& name) {
  const std::string_view stem(name);
  const std::string_view short_name =
      stem.substr(0, snap_to_char_boundary(stem, std::min(stem.size(), kMaxNameInTemporary)));
  return fmt::format(".{}{}", short_name, kTemporaryTag);
}

// Makes the temporary with O_EXCL, so that it is never someone else's file,
// and locks it for as long as this process lives or until it is renamed.
int create_temporary(const fs::path& folder, const std::string& name, fs::path& temp) {
  const std::string prefix = temporary_prefix(name);
  const ProcessIdentity& self = self_identity();
  const std::string writer = fmt::format("{}.{}", static_cast<long>(self.pid), self.start);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = folder / (attempt == 0 ? fmt::format("{}{}{}", prefix, writer, kTemporaryEnd)
                                  : fmt::format("{}{}-{}{}", prefix, writer, attempt, kTemporaryEnd));
    if (injected(FaultStep::CreateTemporary)) return -1;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      // Where the file system has no locks, the writer's identity in the
      // name alone keeps other writers' cleaning away.
      ::flock(fd, LOCK_EX | LOCK_NB);
      return fd;
    }
    if (errno != EEXIST) return fd;
  }
  return -1;
}

std::optional<std::uint64_t> decimal(std::string_view digits, std::size_t most) {
  if (digits.empty() || digits.size() > most) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

// The writer named by the part of a temporary's name after its tag:
// "<pid>.<start>[-<n>].tmp", or "<pid>[-<n>].tmp" from builds that named
// the pid alone (start 0).
struct Writer {
  pid_t pid = 0;
  std::uint64_t start = 0;
};
std::optional<Writer> writer_of(std::string_view rest) {
  if (!rest.ends_with(kTemporaryEnd)) return std::nullopt;
  rest.remove_suffix(kTemporaryEnd.size());
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    if (!decimal(rest.substr(dash + 1), 3)) return std::nullopt;
    rest = rest.substr(0, dash);
  }
  Writer w;
  std::string_view pid_text = rest;
  if (const auto dot = rest.find('.'); dot != std::string_view::npos) {
    const auto start = decimal(rest.substr(dot + 1), 20);
    if (!start) return std::nullopt;
    w.start = *start;
    pid_text = rest.substr(0, dot);
  }
  const auto pid = decimal(pid_text, 9);
  if (!pid || *pid == 0) return std::nullopt;
  w.pid = static_cast<pid_t>(*pid);
  return w;
}

// Whether a temporary's writer may still be at work, by its name alone.
bool writer_may_run(const Writer& w) {
  if (w.start == 0) {
    // A pid alone: this process's or any live one's may be a writer (one in
    // another namespace is told by its lock).
    return w.pid == ::getpid() || ::kill(w.pid, 0) == 0 || errno != ESRCH;
  }
  return still_runs(ProcessIdentity{w.pid, w.start, self_identity().boot});
}

// Removes the temporary `entry` when its writer is gone by both signs: its
// identity runs nowhere here, and nothing holds its lock (a writer in
// another pid namespace or on another machine still does). Only our own
// regular files; failures leave the file where it is. Gives the bytes of a
// temporary that stays.
std::uint64_t remove_if_stale(int dir_fd, const char* entry, const Writer& writer) {
  const uid_t owner = ::geteuid();
  struct stat named {};
  if (::fstatat(dir_fd, entry, &named, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  const std::uint64_t size = S_ISREG(named.st_mode) ? static_cast<std::uint64_t>(named.st_size) : 0;
  if (writer_may_run(writer)) return size;
  const int fd = ::openat(dir_fd, entry, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return size;
  struct stat opened {};
  bool removed = false;
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == owner &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0 && named.st_dev == opened.st_dev &&
      named.st_ino == opened.st_ino) {
    removed = ::unlinkat(dir_fd, entry, 0) == 0;
  }
  ::close(fd);
  return removed ? 0 : size;
}

// Sweeps the temporaries of the target whose name starts `prefix`, or of
// every target when `prefix` is empty.
std::uint64_t sweep(const fs::path& folder, std::string_view prefix) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  const int dir_fd = ::dirfd(dir);
  std::uint64_t left = 0;
  // Bounded: a folder of ours holds no more entries than this is worth.
  std::size_t seen = 0;
  constexpr std::size_t kMaxEntries = 1'000'000;
  while (const dirent* entry = ::readdir(dir)) {
    if (++seen > kMaxEntries) break;
    const std::string_view name(entry->d_name);
    std::optional<Writer> writer;
    if (!prefix.empty()) {
      if (!name.starts_with(prefix)) continue;
      writer = writer_of(name.substr(prefix.size()));
    } else if (name.starts_with('.')) {
      const auto tag = name.rfind(kTemporaryTag);
      if (tag != std::string_view::npos) writer = writer_of(name.substr(tag + kTemporaryTag.size()));
    }
    if (!writer) continue;
    left += remove_if_stale(dir_fd, entry->d_name, *writer);
  }
  ::closedir(dir);
  return left;
}

bool sync_folder(const fs::path& folder) {
  if (injected(FaultStep::SyncFolder)) return false;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

}  // namespace

std::expected<std::string, std::error_code> read_regular_file(const fs::path& path,
                                                             std::size_t limit) {
  const auto error = [](int number) {
    return std::unexpected(std::error_code(number, std::generic_category()));
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return error(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int why = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return error(why);
  }
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int why = errno;
      ::close(fd);
      return error(why);
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > limit) {
      ::close(fd);
      return error(EFBIG);
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::string message(const AtomicWriteError& e) {
  const char* what = "";
  switch (e.step) {
    case Step::ResolveTarget:
      what = "its location could not be followed";
      break;
    case Step::NotARegularFile:
      what = "it is not a regular file";
      break;
    case Step::CreateTemporary:
      what = "a temporary file could not be created beside it";
      break;
    case Step::Write:
      what = "the new contents could not be written";
      break;
    case Step::Sync:
      what = "the new contents could not be flushed to disk";
      break;
    case Step::Rename:
      what = "the old file could not be replaced";
      break;
    case Step::SyncFolder:
      what = "the file was replaced, but its folder could not be flushed to disk";
      break;
  }
  if (e.error_number == 0) return fmt::format("Could not save \"{}\": {}.", e.path.string(), what);
  return fmt::format("Could not save \"{}\": {} ({}).", e.path.string(), what,
                     std::generic_category().message(e.error_number));
}

std::expected<void, AtomicWriteError> atomic_write(const fs::path& target, std::string_view bytes,
                                                   const AtomicWriteOptions& options) {
  if (options.make_folders && target.has_parent_path()) {
    if (auto made = create_private_dirs(target.parent_path()); !made) {
      return failure(Step::CreateTemporary, target,
                     made.error().error_number != 0 ? made.error().error_number : ENOTDIR);
    }
  }
  auto resolved = resolve(target);
  if (!resolved) return std::unexpected(resolved.error());
  const fs::path& path = resolved->path;
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..")
    return failure(Step::NotARegularFile, path, EISDIR);
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  // Killed writers' temporaries go before this one is made, so that a run
  // of killed saves never piles them up.
  if (options.sweep_stale) (void)sweep(folder, temporary_prefix(name));

  if (options.keep_backup && resolved->exists) {
    // A file that cannot be read is left to the rename and not copied.
    if (auto previous = read_regular_file(path, kMaxBackupBytes);
        previous && (!options.backup_if || options.backup_if(*previous))) {
      fs::path bak = path;
      bak += ".bak";
      AtomicWriteOptions plain;
      plain.mode = resolved->mode;
      if (auto kept = atomic_write(bak, *previous, plain); !kept) return kept;
    }
  }

  fs::path temp;
  const int fd = create_temporary(folder, name, temp);
  if (fd < 0) return failure(Step::CreateTemporary, path, errno);

  // From here on, every failure removes the temporary.
  const auto abandon = [&](Step step, int error_number, bool open) {
    if (open) ::close(fd);
    ::unlink(temp.c_str());
    return failure(step, path, error_number);
  };
  // fchmod, not the open mode: the umask must not narrow (or the default
  // widen) what the file gets.
  const mode_t mode = options.mode ? (*options.mode & 07777) : resolved->mode;
  if (::fchmod(fd, mode) != 0) return abandon(Step::CreateTemporary, errno, true);
  if (!write_all(fd, bytes)) return abandon(Step::Write, errno, true);
  if (injected(FaultStep::Sync) || ::fsync(fd) != 0) return abandon(Step::Sync, errno, true);
  // close can report a delayed write error (NFS); the descriptor is gone
  // either way.
  if (::close(fd) != 0) return abandon(Step::Write, errno, false);
  if (injected(FaultStep::Rename) || ::rename(temp.c_str(), path.c_str()) != 0)
    return abandon(Step::Rename, errno, false);
  if (!sync_folder(folder)) return failure(Step::SyncFolder, path, errno);
  return {};
}

std::uint64_t sweep_stale_temporaries(const fs::path& folder) {
  return sweep(folder, {});
}

bool is_temporary_name(std::string_view name) {
  if (!name.starts_with('.')) return false;
  const auto tag = name.rfind(kTemporaryTag);
  return tag != std::string_view::npos && writer_of(name.substr(tag + kTemporaryTag.size()));
}

std::error_code error_code(const AtomicWriteError& e) {
  return {e.error_number != 0 ? e.error_number : EISDIR, std::generic_category()};
}

// ---------------------------------------------------------------- identity

namespace {

// The start time in a /proc/<pid>/stat text: the 22nd field. The name in
// parentheses may hold spaces and parentheses, so fields count from the
// last ")". A zombie runs nothing and gives none.
std::optional<std::uint64_t> start_in_stat(std::string_view text) {
  const auto paren = text.rfind(')');
  if (paren == std::string_view::npos) return std::nullopt;
  text.remove_prefix(paren + 1);
  for (int field = 3; field <= 22; ++field) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    const auto end = text.find(' ');
    const std::string_view value = text.substr(0, end);
    if (field == 22) return decimal(value, 20);
    if (field == 3 && value == "Z") return std::nullopt;
    if (end == std::string_view::npos) return std::nullopt;
    text.remove_prefix(end);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> start_of(pid_t pid) {
  auto text = read_regular_file(fmt::format("/proc/{}/stat", static_cast<long>(pid)), 4096);
  if (!text) return std::nullopt;
  return start_in_stat(*text);
}

const ProcessIdentity& self_identity() {
  static const ProcessIdentity self = [] {
    ProcessIdentity id;
    id.pid = ::getpid();
    // /proc/self is this process whatever namespace the pid above is in.
    if (auto text = read_regular_file("/proc/self/stat", 4096)) {
      id.start = start_in_stat(*text).value_or(0);
    }
    if (auto boot = read_regular_file("/proc/sys/kernel/random/boot_id", 128)) {
      std::string b = *boot;
      while (!b.empty() && (b.back() == '\n' || b.back() == ' ')) b.pop_back();
      id.boot = b;
    }
    return id;
  }();
  return self;
}

std::string to_text(const ProcessIdentity& id) {
  return fmt::format("{} {} {}", static_cast<long>(id.pid), id.start,
                     id.boot.empty() ? std::string("-") : id.boot);
}

std::optional<ProcessIdentity> identity_from_text(std::string_view text) {
  const auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::vector<std::string_view> words;
  while (!text.empty() && words.size() < 4) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    std::size_t n = 0;
    while (n < text.size() && !is_space(text[n])) ++n;
    if (n > 0) words.push_back(text.substr(0, n));
    text.remove_prefix(n);
  }
  if (words.size() != 3) return std::nullopt;
  const auto pid = decimal(words[0], 9);
  const auto start = decimal(words[1], 20);
  if (!pid || *pid == 0 || !start || words[2].size() > 64) return std::nullopt;
  ProcessIdentity id;
  id.pid = static_cast<pid_t>(*pid);
  id.start = *start;
  id.boot = words[2] == "-" ? std::string() : std::string(words[2]);
  return id;
}

bool still_runs(const ProcessIdentity& id) {
  const ProcessIdentity& self = self_identity();
  if (!id.boot.empty() && !self.boot.empty() && id.boot != self.boot) return false;
  if (id == self || (id.pid == self.pid && id.start == self.start)) return true;
  const auto start = start_of(id.pid);
  return start && *start == id.start && id.start != 0;
}

// ---------------------------------------------------------------- locks

FileLock::FileLock(const fs::path& file) {
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    error_ = errno;
    ::close(fd_);
    fd_ = -1;
    return;
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace base
