#pragma once

// For tests of the zip reader and the importers of zipped design files:
// archives written byte by byte (so that a test can make them lie), raw
// deflate, a scratch folder, and fixture scripts run by the system's python3.

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/process.hpp"

namespace io::import::testing {

inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

inline std::vector<std::uint8_t> raw_deflate(std::span<const std::uint8_t> data, int level = 9) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// `size` zeros as one raw deflate stream, compressed in slices.
inline std::vector<std::uint8_t> deflated_zeros(std::uint64_t size) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  const std::vector<std::uint8_t> zeros(1 << 20);
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> buffer(1 << 16);
  std::uint64_t left = size;
  int flush = Z_NO_FLUSH;
  do {
    const std::size_t take = std::min<std::uint64_t>(left, zeros.size());
    left -= take;
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(take);
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, flush);
      out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  return out;
}

// A zip archive assembled member by member; every field can be set to a lie.
class RawZip {
 public:
  struct Member {
    std::string name;
    std::vector<std::uint8_t> data;  // as stored (already compressed for method 8)
    std::uint16_t method = 0;
    std::uint32_t compressed = 0;
    std::uint32_t uncompressed = 0;
    // Overrides of the local header offset the directory gives; none: the real one.
    std::optional<std::uint32_t> local_offset;
  };

  void stored(std::string name, std::string_view data) {
    Member m{std::move(name), bytes_of(data), 0, 0, 0, std::nullopt};
    m.compressed = m.uncompressed = static_cast<std::uint32_t>(data.size());
    members.push_back(std::move(m));
  }
  void deflated(std::string name, std::span<const std::uint8_t> data) {
    Member m{std::move(name), raw_deflate(data), 8, 0, 0, std::nullopt};
    m.compressed = static_cast<std::uint32_t>(m.data.size());
    m.uncompressed = static_cast<std::uint32_t>(data.size());
    members.push_back(std::move(m));
  }

  [[nodiscard]] std::vector<std::uint8_t> build(std::string_view comment = {},
                                                std::optional<std::uint16_t> count = {}) const {
    std::vector<std::uint8_t> out;
    std::vector<std::uint32_t> offsets;
    for (const Member& m : members) {
      offsets.push_back(static_cast<std::uint32_t>(out.size()));
      put32(out, 0x04034b50);
      put16(out, 20);
      put16(out, 0);
      put16(out, m.method);
      put32(out, 0);
      put32(out, 0);
      put32(out, m.compressed);
      put32(out, m.uncompressed);
      put16(out, static_cast<std::uint16_t>(m.name.size()));
      put16(out, 0);
      out.insert(out.end(), m.name.begin(), m.name.end());
      out.insert(out.end(), m.data.begin(), m.data.end());
    }
    const auto directory = static_cast<std::uint32_t>(out.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
      const Member& m = members[i];
      put32(out, 0x02014b50);
      put16(out, 20);
      put16(out, 20);
      put16(out, 0);
      put16(out, m.method);
      put32(out, 0);
      put32(out, 0);
      put32(out, m.compressed);
      put32(out, m.uncompressed);
      put16(out, static_cast<std::uint16_t>(m.name.size()));
      put16(out, 0);
      put16(out, 0);
      put16(out, 0);
      put16(out, 0);
      put32(out, 0);
      put32(out, m.local_offset.value_or(offsets[i]));
      out.insert(out.end(), m.name.begin(), m.name.end());
    }
    const auto size = static_cast<std::uint32_t>(out.size()) - directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    const auto n = count.value_or(static_cast<std::uint16_t>(members.size()));
    put16(out, n);
    put16(out, n);
    put32(out, size);
    put32(out, directory);
    put16(out, static_cast<std::uint16_t>(comment.size()));
    out.insert(out.end(), comment.begin(), comment.end());
    return out;
  }

  std::vector<Member> members;

 private:
  static void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  static void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v));
    put16(out, static_cast<std::uint16_t>(v >> 16));
  }
};

// A fresh folder under the system's temporary folder, removed with this.
class ScratchDir {
 public:
  explicit ScratchDir(std::string_view tag) {
    path_ = std::filesystem::temp_directory_path() /
            (std::string("mql-") + std::string(tag) + "-" + std::to_string(::getpid()) + "-" +
             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Runs a program in `cwd`; its standard output, or the failure in `error`.
inline std::string run_in(const std::filesystem::path& cwd, std::vector<std::string> argv,
                          std::string& error) {
  base::process::Command command;
  command.program = argv.front();
  command.args.assign(argv.begin() + 1, argv.end());
  command.cwd = cwd;
  command.time_limit = std::chrono::seconds(120);
  command.output_limit = std::size_t{1} << 30;
  const auto ran = base::process::run(command);
  if (!ran) {
    error = base::process::message(ran.error());
    return {};
  }
  if (!ran->success()) error = argv.front() + " failed: " + ran->err;
  return ran->out;
}

// Runs a python3 script (the system's interpreter) in `cwd`.
inline std::string run_python(const std::filesystem::path& cwd, std::string_view script) {
  std::string error;
  run_in(cwd, {"/usr/bin/python3", "-c", std::string(script)}, error);
  return error;
}

}  // namespace io::import::testing
