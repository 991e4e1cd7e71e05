#include "app/log/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

#include "agent/paths.hpp"
#include "base/utf8.hpp"

namespace app::log {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTailWindow = 65536;

struct LogState {
  std::once_flag once;
  std::atomic<bool> ready{false};
  fs::path file;  // written once, before `ready` is set
  std::mutex lock;
};

LogState& state() {
  static LogState s;
  return s;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::vector<std::string> read_lines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string_view kept(bytes);
  if (kept.size() > kTailWindow) kept.remove_prefix(kept.size() - kTailWindow);
  const std::string text = base::to_valid_utf8(kept);

  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool has_end = end != std::string::npos;
    if (!has_end) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (has_end && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!normalize_message(line).empty()) lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

void init(const fs::path& folder) {
  LogState& s = state();
  std::call_once(s.once, [&] {
    s.file = folder / "app.log";
    s.ready.store(true, std::memory_order_release);
  });
}

std::string timestamp_at(std::time_t when) {
  std::tm local{};
  if (::localtime_r(&when, &local) == nullptr) return "00000000-000000";
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

std::string timestamp() {
  return timestamp_at(std::time(nullptr));
}

std::string normalize_message(std::string_view message) {
  std::string out;
  out.reserve(std::min(message.size(), kMaxMessageChars * 4));
  std::size_t chars = 0;
  bool gap = false;
  std::size_t pos = 0;
  while (pos < message.size() && chars < kMaxMessageChars) {
    const char32_t c = base::decode_utf8(message, pos);
    if (base::is_white_space(c)) {
      gap = !out.empty();
      continue;
    }
    if (gap) {
      out.push_back(' ');
      gap = false;
      if (++chars == kMaxMessageChars) break;
    }
    base::append_utf8(out, c);
    ++chars;
  }
  return out;
}

void append_to(const fs::path& file, std::string_view level, std::string_view message) {
  try {
    const std::string text = normalize_message(message);
    if (text.empty()) return;
    const std::string line = fmt::format("{} {} {}\n", timestamp(), level, text);

    std::lock_guard guard(state().lock);
    (void)agent::create_private_dirs(file.parent_path());
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > kRotateAbove) {
      ::rename(file.c_str(), (file.parent_path() / "log.old").c_str());
    }
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)write_all(fd, line);
    ::close(fd);
  } catch (...) {
    // The log must never take its caller down; the line is lost.
  }
}

void append(std::string_view level, std::string_view message) {
  LogState& s = state();
  if (!s.ready.load(std::memory_order_acquire)) return;
  append_to(s.file, level, message);
}

void report_error(std::string_view message) {
  try {
    const std::string line = fmt::format("marqueline-beta: {}\n", message);
    (void)write_all(STDERR_FILENO, line);
  } catch (...) {
  }
  append(kError, message);
}

std::vector<std::string> read_tail(const fs::path& folder, std::size_t n) {
  try {
    std::vector<std::string> lines = read_lines(folder / "app.log");
    if (lines.size() < n) {
      std::vector<std::string> older = read_lines(folder / "log.old");
      older.insert(older.end(), std::make_move_iterator(lines.begin()),
                   std::make_move_iterator(lines.end()));
      lines = std::move(older);
    }
    if (lines.size() > n) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(n));
    return lines;
  } catch (...) {
    return {};
  }
}

}  // namespace app::log
