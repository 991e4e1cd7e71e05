#include "base/atomic_write.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string_view>

#include <fmt/format.h>
#include <cerrno>
#include <system_error>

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
// Room left in a 255-byte file name for ".", ".mql-save-<pid>-<n>.tmp".
constexpr std::size_t kMaxNameInTemporary = 200;
constexpr std::string_view kTemporaryTag = ".mql-save-";
constexpr std::string_view kTemporaryEnd = ".tmp";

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
  const auto pid = static_cast<long>(::getpid());
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = folder / (attempt == 0 ? fmt::format("{}{}{}", prefix, pid, kTemporaryEnd)
                                  : fmt::format("{}{}-{}{}", prefix, pid, attempt, kTemporaryEnd));
    if (injected(FaultStep::CreateTemporary)) return -1;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      // Where the file system has no locks, the pid in the name alone keeps
      // other writers' cleaning away (see remove_stale_temporaries).
      ::flock(fd, LOCK_EX | LOCK_NB);
      return fd;
    }
    if (errno != EEXIST) return fd;
  }
  return -1;
}

// The writer's pid in a temporary's name ("<prefix><pid>[-<n>].tmp").
std::optional<pid_t> writer_of(std::string_view entry, std::string_view prefix) {
  if (!entry.starts_with(prefix) || !entry.ends_with(kTemporaryEnd)) return std::nullopt;
  entry.remove_prefix(prefix.size());
  entry.remove_suffix(kTemporaryEnd.size());
  std::string_view digits = entry.substr(0, entry.find('-'));
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  pid_t pid = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  return pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
}

// Removes the temporaries of `name` that writers killed before their rename
// left behind. One is taken only when its writer is gone by both signs: no
// process has its pid here, and nothing holds its lock (a writer in another
// pid namespace or on another machine still does). Only our own regular
// files; failures leave the file where it is.
void remove_stale_temporaries(const fs::path& folder, const std::string& name) {
  const std::string prefix = temporary_prefix(name);
  const pid_t self = ::getpid();
  const uid_t owner = ::geteuid();
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int dir_fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::optional<pid_t> writer = writer_of(entry->d_name, prefix);
    if (!writer || *writer == self) continue;
    if (::kill(*writer, 0) == 0 || errno != ESRCH) continue;
    const int fd = ::openat(dir_fd, entry->d_name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {
    }, named{};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == owner &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dir_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
      ::unlinkat(dir_fd, entry->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(dir);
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

std::expected<void, AtomicWriteError> atomic_write(const fs::path& target, std::string_view bytes) {
  auto resolved = resolve(target);
  if (!resolved) return std::unexpected(resolved.error());
  const fs::path& path = resolved->path;
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..")
    return failure(Step::NotARegularFile, path, EISDIR);
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");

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
  if (::fchmod(fd, resolved->mode) != 0) return abandon(Step::CreateTemporary, errno, true);
  if (!write_all(fd, bytes)) return abandon(Step::Write, errno, true);
  if (injected(FaultStep::Sync) || ::fsync(fd) != 0) return abandon(Step::Sync, errno, true);
  // close can report a delayed write error (NFS); the descriptor is gone
  // either way.
  if (::close(fd) != 0) return abandon(Step::Write, errno, false);
  if (injected(FaultStep::Rename) || ::rename(temp.c_str(), path.c_str()) != 0)
    return abandon(Step::Rename, errno, false);
  if (!sync_folder(folder)) return failure(Step::SyncFolder, path, errno);
  remove_stale_temporaries(folder, name);
  return {};
}

}  // namespace base
