#include "io/import/zip.hpp"

#include <zlib.h>

#include <algorithm>

#include "base/utf8.hpp"

namespace io::import::zip {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kDirectorySignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndRecordBytes = 22;
constexpr std::size_t kDirectoryRecordBytes = 46;
constexpr std::size_t kLocalHeaderBytes = 30;
// The end record plus the longest comment it can carry.
constexpr std::size_t kEndSearchSpan = kEndRecordBytes + 65'535 + 1;

std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::string slashes(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

}  // namespace

ZipArchive ZipArchive::open(std::span<const std::uint8_t> bytes) {
  ZipArchive archive;
  archive.bytes_ = bytes;
  const std::uint64_t length = bytes.size();
  if (length < kEndRecordBytes) return archive;

  // The record nearest the end wins; the comment length is not trusted.
  const std::size_t lowest = length > kEndSearchSpan ? length - kEndSearchSpan : 0;
  std::optional<std::size_t> end;
  for (std::size_t at = length - kEndRecordBytes;; --at) {
    if (u32(bytes, at) == kEndSignature) {
      end = at;
      break;
    }
    if (at == lowest) break;
  }
  if (!end) return archive;

  const std::uint64_t size = u32(bytes, *end + 12);
  const std::uint64_t offset = u32(bytes, *end + 16);
  if (offset + size > length) return archive;
  const std::uint32_t count = u16(bytes, *end + 10);

  std::uint64_t at = offset;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (at + kDirectoryRecordBytes > length || u32(bytes, at) != kDirectorySignature)
      return archive;
    ZipEntry entry;
    entry.method = u16(bytes, at + 10);
    entry.compressed_size = u32(bytes, at + 20);
    entry.uncompressed_size = u32(bytes, at + 24);
    const std::uint64_t name_length = u16(bytes, at + 28);
    const std::uint64_t extra_length = u16(bytes, at + 30);
    const std::uint64_t comment_length = u16(bytes, at + 32);
    entry.local_header_offset = u32(bytes, at + 42);
    if (at + kDirectoryRecordBytes + name_length > length) return archive;
    const auto* name_start =
        reinterpret_cast<const char*>(bytes.data() + at + kDirectoryRecordBytes);
    entry.name = slashes(base::to_valid_utf8(std::string_view(name_start, name_length)));
    if (!entry.name.empty() && entry.name.back() != '/') {
      archive.index_.try_emplace(entry.name, archive.entries_.size());
      archive.entries_.push_back(std::move(entry));
    }
    at += kDirectoryRecordBytes + name_length + extra_length + comment_length;
  }
  archive.valid_ = true;
  return archive;
}

std::optional<std::size_t> ZipArchive::find(std::string_view name) const {
  const auto found = index_.find(slashes(name));
  if (found == index_.end()) return std::nullopt;
  return found->second;
}

std::vector<std::uint8_t> ZipArchive::read(std::string_view name) {
  if (!valid_) return {};
  const auto position = find(name);
  if (!position) return {};
  return read_entry(*position);
}

std::vector<std::uint8_t> ZipArchive::read_entry(std::size_t position) {
  if (!valid_ || position >= entries_.size()) return {};
  const ZipEntry& entry = entries_[position];
  const std::uint64_t length = bytes_.size();
  const std::uint64_t header = entry.local_header_offset;
  if (header + kLocalHeaderBytes > length || u32(bytes_, header) != kLocalSignature) return {};
  const std::uint64_t data =
      header + kLocalHeaderBytes + u16(bytes_, header + 26) + u16(bytes_, header + 28);
  const std::uint64_t packed = entry.compressed_size;
  const std::uint64_t unpacked = entry.uncompressed_size;
  if (data + packed > length) return {};
  if (entry.method == 0 && unpacked != packed) return {};
  if (packed > kMaxMemberBytes || unpacked > kMaxMemberBytes) return {};
  if (entry.method == 8 && unpacked > 1032 * packed + 1024) return {};
  if (handed_out_ + unpacked > kMaxHandedOut) return {};
  const auto stored = bytes_.subspan(data, packed);
  if (entry.method == 8) {
    auto inflated = inflate_exact(stored, entry.uncompressed_size);
    if (!inflated) return {};
    handed_out_ += inflated->size();
    return std::move(*inflated);
  }
  if (entry.method == 0) {
    handed_out_ += unpacked;
    return {stored.begin(), stored.end()};
  }
  return {};
}

std::optional<std::vector<std::uint8_t>> inflate_exact(std::span<const std::uint8_t> data,
                                                       std::uint32_t expected) {
  if (expected == 0) return std::vector<std::uint8_t>{};
  if (data.size() > 0xffffffffu) return std::nullopt;
  std::vector<std::uint8_t> out(expected);
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::nullopt;
  // zlib's counts are 32-bit; members are at most 256 MiB.
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = expected;
  const int status = inflate(&z, Z_FINISH);
  const uLong produced = z.total_out;
  inflateEnd(&z);
  if (status != Z_STREAM_END) return std::nullopt;
  out.resize(produced);
  return out;
}

}  // namespace io::import::zip
