#include "io/import/runtime.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/thread_name.hpp"
#include "base/utf8.hpp"

namespace io::import {

namespace {

constexpr std::uint64_t k256MiB = 268'435'456;

// "No such file or directory (os error 2)".
std::string os_reason(int error) {
  char buffer[256];
  // The GNU form returns the text, which may or may not live in `buffer`.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", text, error);
}

std::string quoted(const std::filesystem::path& path) {
  return fmt::format("\u201c{}\u201d", file_name_of(path));
}

std::string could_not_open(const std::filesystem::path& path, const std::string& reason) {
  return fmt::format("{} could not be opened: {}", quoted(path), reason);
}

std::string too_large(const std::filesystem::path& path) {
  return fmt::format("{} is too large to import.", quoted(path));
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

void* thread_main(void* arg) {
  base::set_thread_name(kImportThreadName);
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}

}  // namespace

const std::vector<ImportLimit>& import_limits() {
  // One row per importer; each importer adds its own.
  static const std::vector<ImportLimit> kLimits = {
      {"mqli", k256MiB},
      {"svg", k256MiB},
      {"svgz", k256MiB},
      {"excalidraw", 67'108'864},
      {"penpot", k256MiB},
      {"pdf", k256MiB},
      {"ai", k256MiB},
      {"ps", k256MiB},
      {"eps", k256MiB},
      {"sketch", k256MiB},
      {"png", k256MiB},  {"jpg", k256MiB}, {"jpeg", k256MiB}, {"gif", k256MiB},  {"tif", k256MiB},
      {"tiff", k256MiB}, {"bmp", k256MiB}, {"psd", k256MiB},  {"psb", k256MiB},  {"webp", k256MiB},
      {"avif", k256MiB}, {"heic", k256MiB}, {"heif", k256MiB},
  };
  return kLimits;
}

std::optional<std::uint64_t> import_limit(std::string_view extension) {
  for (const ImportLimit& l : import_limits())
    if (l.extension == extension) return l.bytes;
  return std::nullopt;
}

std::string file_name_of(const std::filesystem::path& path) {
  std::string text = path.native();
  // A trailing separator does not end the last component ("a/b/" is "b").
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const std::filesystem::path trimmed(text);
  if (!trimmed.has_filename()) return {};
  const std::string name = trimmed.filename().native();
  if (name == "..") return {};
  if (name == "/") return {};
  return base::to_valid_utf8(name);
}

std::string file_error(const std::filesystem::path& path, std::string message) {
  return fmt::format("{}: {}", quoted(path), message);
}

std::expected<std::vector<std::uint8_t>, std::string> read_file_limited(
    const std::filesystem::path& path, std::uint64_t limit) {
  // Non-blocking, so that opening a named pipe without a writer does not
  // wait; regular files ignore the flag.
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  if (file.fd < 0) return std::unexpected(could_not_open(path, os_reason(errno)));

  struct stat st {};
  if (::fstat(file.fd, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::unexpected(could_not_open(path, os_reason(EISDIR)));
    // Pipes, sockets and devices have no end to read to.
    if (!S_ISREG(st.st_mode))
      return std::unexpected(could_not_open(path, "it is not a regular file"));
    if (static_cast<std::uint64_t>(st.st_size) > limit) return std::unexpected(too_large(path));
  } else {
    return std::unexpected(could_not_open(path, os_reason(errno)));
  }

  // One byte past the measured size, so that the end shows as a short read
  // rather than as a full buffer that must grow (and be copied) to find it.
  std::vector<std::uint8_t> bytes;
  bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(st.st_size, limit) + 1));
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      // The file may have grown since it was measured: one byte past the
      // limit is enough to refuse it.
      if (bytes.size() > limit) return std::unexpected(too_large(path));
      const std::size_t grow =
          static_cast<std::size_t>(std::min<std::uint64_t>(limit + 1 - bytes.size(), 1 << 16));
      bytes.resize(bytes.size() + std::max<std::size_t>(grow, 1));
    }
    const ssize_t n = ::read(file.fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(could_not_open(path, os_reason(errno)));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > limit) return std::unexpected(too_large(path));
  bytes.resize(filled);
  return bytes;
}

void add_note(std::vector<std::string>& notes, std::string_view text) {
  if (std::find(notes.begin(), notes.end(), text) != notes.end()) return;
  notes.emplace_back(text);
}

void add_note_owned(std::vector<std::string>& notes, std::string text) {
  if (std::find(notes.begin(), notes.end(), text) != notes.end()) return;
  notes.push_back(std::move(text));
}

namespace detail {

bool run_on_named_thread(const std::function<void()>& body) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool ok = pthread_attr_setstacksize(&attr, kImportStackBytes) == 0;
  pthread_t thread{};
  if (ok) {
    ok = pthread_create(&thread, &attr, &thread_main,
                        const_cast<void*>(static_cast<const void*>(&body))) == 0;
  }
  pthread_attr_destroy(&attr);
  if (!ok) return false;
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace detail

}  // namespace io::import
