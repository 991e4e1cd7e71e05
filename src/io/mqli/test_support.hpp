#pragma once

// Helpers for the io tests: temporary folders, files, fixtures and a quick
// way to read a document from JSON written inline.

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "io/mqli/decode.hpp"
#include "io/mqli/encode.hpp"
#include "io/mqli/jsonw.hpp"
#include "base/testing/sanitized.hpp"
#include "base/testing/test_paths.hpp"

namespace io::mqli::testing {

namespace fs = std::filesystem;

using base::testing::kSanitized;

struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "mql-io-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return std::move(s).str();
}

inline void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline fs::path fixture(std::string_view name) {
  return fs::path(MQL_SOURCE_DIR) / "tests/fixtures/mqli" / name;
}

// Compact text of a value, as the file writes it.
inline std::string text_of(const JsonValue& v) {
  std::string out;
  jsonw::write_value(v, out);
  return out;
}

// Parses JSON written in a test (duplicates allowed, no depth worries).
inline JsonValue json(std::string_view text) {
  return JsonValue::parse(text);
}

// A minimal document around the given object list text.
inline std::string doc_with_objects(std::string_view objects, std::string_view more = "") {
  std::string s = R"({"format":"marqueline","version":5,"width":100,"height":100,"objects":)";
  s += objects;
  s += more;
  s += "}";
  return s;
}

inline constexpr std::string_view kLayerA =
    R"({"id":"00000000-0000-4000-8000-00000000000a","kind":"layer","name":"L"})";
inline constexpr std::string_view kLayerAId = "00000000-0000-4000-8000-00000000000a";

// A 1 x 1 PNG (signature and IHDR are all the reader looks at).
inline constexpr std::string_view kPng1x1 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5E"
    "rkJggg==";

// Distinct UUIDs that an unkeyed mix of the two halves, high ^ (low * K),
// sends to one value: high is chosen as low * K. What a hostile file would
// hold to pile every id into one hash bucket.
inline Uuid colliding_uuid(std::uint64_t n) {
  const std::uint64_t low = n + 1;
  const std::uint64_t high = low * 0x9e3779b97f4a7c15ULL;
  Uuid id;
  for (std::size_t i = 0; i < 8; ++i) {
    id.bytes[i] = static_cast<std::uint8_t>(high >> (56 - 8 * i));
    id.bytes[8 + i] = static_cast<std::uint8_t>(low >> (56 - 8 * i));
  }
  return id;
}

}  // namespace io::mqli::testing
