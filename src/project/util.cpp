#include "project/util.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/app_dirs.hpp"
#include "base/atomic_write.hpp"
#include "base/json.hpp"
#include "io/mqli/jsonw.hpp"

namespace project::util {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// How many numbered ".bad" names are tried before giving up; a folder with
// this many bad copies of one file has a problem no further copy helps.
constexpr int kMaxBadCopies = 1000;

constexpr std::size_t kMaxDepth = 127;

void indent(std::string& out, std::size_t depth) {
  out.append(depth * 2, ' ');
}

}  // namespace

std::expected<std::string, std::error_code> read_file(const fs::path& path) {
  return base::read_regular_file(path, kMaxFileBytes);
}

base::AtomicWriteOptions state_file_options(std::function<bool(std::string_view)> good) {
  base::AtomicWriteOptions options;
  options.make_folders = true;
  options.keep_backup = true;
  options.backup_if = std::move(good);
  return options;
}

std::optional<fs::path> set_aside(const fs::path& path) {
  for (int n = 1; n <= kMaxBadCopies; ++n) {
    fs::path bad = path;
    bad += n == 1 ? std::string(".bad") : fmt::format(".bad.{}", n);
    // link() refuses an existing name, so a bad copy is never replaced.
    if (::link(path.c_str(), bad.c_str()) == 0) {
      ::unlink(path.c_str());
      return bad;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

std::string new_uuid() {
  std::array<unsigned char, 16> b{};
  bool filled = false;
  if (const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC); fd >= 0) {
    std::size_t got = 0;
    while (got < b.size()) {
      const ssize_t n = ::read(fd, b.data() + got, b.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    filled = got == b.size();
  }
  if (!filled) {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = since.count() < 0 ? 0
                                         : static_cast<unsigned __int128>(
                                               std::chrono::nanoseconds(since).count());
    const auto low = static_cast<std::uint64_t>(nanos);
    const auto high = static_cast<std::uint64_t>(nanos >> 64) ^ static_cast<std::uint64_t>(::getpid());
    for (int i = 0; i < 8; ++i) {
      b[static_cast<std::size_t>(i)] = static_cast<unsigned char>(low >> (8 * i));
      b[static_cast<std::size_t>(8 + i)] = static_cast<unsigned char>(high >> (8 * i));
    }
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  std::string out;
  out.reserve(36);
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0x0F]);
  }
  return out;
}

std::uint64_t unix_now() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::int64_t file_mtime(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

std::expected<json, ReadFailure> read_json_value(std::string_view text) {
  base::json::ParseOptions opts;
  opts.max_depth = kMaxDepth;
  opts.max_value_bytes = max_value_bytes(text.size());
  auto parsed = base::json::parse(text, opts);
  if (!parsed) return std::unexpected(ReadFailure{base::json::message(parsed.error())});
  return std::move(*parsed);
}

std::size_t max_value_bytes(std::size_t text_bytes) {
  return text_bytes * 8 + (std::size_t{32} << 20);
}

std::expected<json, ReadFailure> read_json_value_bytes(std::string_view bytes) {
  return read_json_value(bytes);
}

void write_string(std::string_view text, std::string& out) {
  io::mqli::jsonw::write_string(text, out);
}

void write_float(double value, std::string& out) {
  // The shortest form drops the sign of zero, which would not read back.
  if (value == 0 && std::signbit(value)) {
    out += "-0.0";
    return;
  }
  io::mqli::jsonw::write_float(value, out);
}

// Values read from our files nest at most 127 levels, so the recursion is
// bounded.
void write_pretty(const json& value, std::string& out, std::size_t depth) {
  switch (value.type()) {
    case json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ",\n";
        first = false;
        indent(out, depth + 1);
        write_string(key, out);
        out += ": ";
        write_pretty(member, out, depth + 1);
      }
      out.push_back('\n');
      indent(out, depth);
      out.push_back('}');
      return;
    }
    case json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      bool first = true;
      for (const json& element : value) {
        if (!first) out += ",\n";
        first = false;
        indent(out, depth + 1);
        write_pretty(element, out, depth + 1);
      }
      out.push_back('\n');
      indent(out, depth);
      out.push_back(']');
      return;
    }
    case json::value_t::string:
      write_string(value.get_ref<const std::string&>(), out);
      return;
    case json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case json::value_t::number_unsigned:
      out += fmt::format("{}", value.get<std::uint64_t>());
      return;
    case json::value_t::number_integer:
      out += fmt::format("{}", value.get<std::int64_t>());
      return;
    case json::value_t::number_float:
      write_float(value.get<double>(), out);
      return;
    case json::value_t::null:
    case json::value_t::discarded:
    case json::value_t::binary:
      out += "null";
      return;
  }
}

void PrettyWriter::next() {
  if (counts_.empty()) return;
  if (counts_.back()++ > 0) out_.push_back(',');
  out_.push_back('\n');
  indent(out_, counts_.size());
}

void PrettyWriter::close(char bracket) {
  const std::size_t written = counts_.back();
  counts_.pop_back();
  if (written > 0) {
    out_.push_back('\n');
    indent(out_, counts_.size());
  }
  out_.push_back(bracket);
}

void PrettyWriter::begin_object() {
  out_.push_back('{');
  counts_.push_back(0);
}
void PrettyWriter::end_object() {
  close('}');
}
void PrettyWriter::begin_array() {
  out_.push_back('[');
  counts_.push_back(0);
}
void PrettyWriter::end_array() {
  close(']');
}
void PrettyWriter::key(std::string_view name) {
  next();
  write_string(name, out_);
  out_ += ": ";
}
void PrettyWriter::element() {
  next();
}
void PrettyWriter::string(std::string_view text) {
  write_string(text, out_);
}
void PrettyWriter::boolean(bool value) {
  out_ += value ? "true" : "false";
}
void PrettyWriter::integer(std::int64_t value) {
  out_ += fmt::format("{}", value);
}
void PrettyWriter::unsigned_integer(std::uint64_t value) {
  out_ += fmt::format("{}", value);
}
void PrettyWriter::number(double value) {
  write_float(value, out_);
}
void PrettyWriter::null() {
  out_ += "null";
}
void PrettyWriter::value(const json& v) {
  write_pretty(v, out_, counts_.size());
}

}  // namespace project::util
