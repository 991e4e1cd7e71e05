#pragma once

// Reading members out of a zip container that is already in memory (Sketch
// and Penpot files, Figma's zipped form). Read only, no file system.
//
// Hostile archives are bounded per member (256 MiB either size, deflate at
// most 1032 times its compressed size plus 1 KiB, stored sizes equal) and per
// archive (1 GiB handed out in all). Only the 32-bit fields are read: no
// zip64, no split archives, no encryption, no CRC check. A refused, damaged
// or unknown-method member reads as empty, the same as a missing one.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/keyed_hash.hpp"

namespace io::import::zip {

inline constexpr std::uint64_t kMaxMemberBytes = 268'435'456;
inline constexpr std::uint64_t kMaxHandedOut = 1'073'741'824;

struct ZipEntry {
  // UTF-8 (invalid sequences replaced), backslashes turned into slashes.
  std::string name;
  std::uint32_t compressed_size = 0;
  std::uint32_t uncompressed_size = 0;
  std::uint32_t local_header_offset = 0;
  std::uint16_t method = 0;  // 0 stored, 8 deflate; others are never read
};

class ZipArchive {
 public:
  // Borrows the bytes: they must outlive the archive. Never fails; a missing
  // or damaged end record or central directory gives valid() false.
  [[nodiscard]] static ZipArchive open(std::span<const std::uint8_t> bytes);

  [[nodiscard]] bool valid() const { return valid_; }
  // File members in directory order; directories and empty names left out,
  // repeated names all listed.
  [[nodiscard]] const std::vector<ZipEntry>& entries() const { return entries_; }
  // Position in entries() of the first member of that name (backslashes
  // read as slashes).
  [[nodiscard]] std::optional<std::size_t> find(std::string_view name) const;
  [[nodiscard]] bool contains(std::string_view name) const { return find(name).has_value(); }

  // The member's bytes; empty when missing, damaged, refused by a limit or
  // itself empty. Counts what it hands out against the archive's budget.
  [[nodiscard]] std::vector<std::uint8_t> read(std::string_view name);
  // The same for the entry at a position of entries().
  [[nodiscard]] std::vector<std::uint8_t> read_entry(std::size_t position);

  [[nodiscard]] std::uint64_t handed_out() const { return handed_out_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::vector<ZipEntry> entries_;
  std::unordered_map<std::string, std::size_t, base::KeyedHash, std::equal_to<>> index_;
  std::uint64_t handed_out_ = 0;
  bool valid_ = false;
};

// Raw deflate (no zlib or gzip wrapper) into one buffer of `expected` bytes.
// None when the data is not valid deflate or does not end within that
// size; a stream that ends early gives the shorter result.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> inflate_exact(
    std::span<const std::uint8_t> data, std::uint32_t expected);

}  // namespace io::import::zip
