#include "io/psd.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace io::raster::psd {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

void put(Bytes& out, std::uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A PSD of the given header whose image data holds `planes` (one byte
// string of width × height per channel), raw or as PackBits literals.
struct Psd {
  std::uint16_t version = 1;
  std::uint16_t channels = 3;
  std::uint32_t width = 2;
  std::uint32_t height = 1;
  std::uint16_t depth = 8;
  std::uint16_t mode = 3;
  std::uint16_t compression = 0;
  std::vector<Bytes> planes;
  std::uint64_t layer_bytes = 5;

  [[nodiscard]] Bytes file() const {
    Bytes out = bytes_of("8BPS");
    put(out, version, 2);
    put(out, 0, 6);
    put(out, channels, 2);
    put(out, height, 4);
    put(out, width, 4);
    put(out, depth, 2);
    put(out, mode, 2);
    put(out, 3, 4);
    put(out, 0xabcdef, 3);  // colour mode data, skipped
    put(out, 2, 4);
    put(out, 0xffff, 2);  // resources, skipped
    put(out, layer_bytes, version == 1 ? 4 : 8);
    for (std::uint64_t i = 0; i < layer_bytes; ++i) out.push_back(0xee);
    put(out, compression, 2);
    if (compression == 1) {
      // Counts of every channel of the header, then the rows.
      for (std::uint32_t c = 0; c < std::uint32_t{channels} * height; ++c) put(out, 0x7777, version == 1 ? 2 : 4);
    }
    for (const Bytes& plane : planes) {
      if (compression == 0) {
        out.insert(out.end(), plane.begin(), plane.end());
        continue;
      }
      for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; x += 128) {
          const std::uint32_t n = std::min<std::uint32_t>(128, width - x);
          out.push_back(static_cast<std::uint8_t>(n - 1));
          out.insert(out.end(), plane.begin() + y * width + x, plane.begin() + y * width + x + n);
        }
      }
    }
    return out;
  }
};

TEST(PsdCursor, ReadsBigEndianAndStopsAtTheEnd) {
  const Bytes five = {0x01, 0x02, 0x03, 0x04, 0x05};
  PsdCursor cursor(five);
  EXPECT_EQ(cursor.read_u32().value(), 0x01020304u);
  EXPECT_EQ(cursor.position(), 4u);
  EXPECT_EQ(cursor.read_u16().error(), "This PSD is truncated or damaged.");
  EXPECT_EQ(cursor.position(), 4u);
  EXPECT_EQ(cursor.read_u8().value(), 5u);
  EXPECT_EQ(cursor.position(), 5u);
  EXPECT_TRUE(cursor.skip(0));
  EXPECT_FALSE(cursor.read_u8());

  const Bytes eight = {1, 2, 3, 4, 5, 6, 7, 8};
  PsdCursor wide(eight);
  EXPECT_TRUE(wide.skip(6));
  EXPECT_EQ(wide.take(3).error(), std::string(kTruncated));
  EXPECT_EQ(wide.skip(UINT64_MAX).error(), std::string(kTruncated));
  EXPECT_EQ(wide.position(), 6u);
  PsdCursor from_start(eight);
  EXPECT_EQ(from_start.read_u64().value(), 0x0102030405060708u);
}

TEST(PsdUnpackBits, RunsLiteralsAndNoOps) {
  struct Case {
    Bytes packed;
    std::size_t width;
    std::string want;  // the row, or the error text
  };
  const std::vector<Case> cases = {
      {{0x02, 'a', 'b', 'c', 0xfe, 'z'}, 6, "abczzz"},
      // -128 between runs changes nothing.
      {{0x00, 'a', 0x80, 0xff, 'q'}, 3, "aqq"},
      {{0x02, 'a', 'b', 'c', 0xfd, 'z'}, 6, std::string(kMalformed)},
      {{0x03, 'a', 'b', 'c', 'd'}, 3, std::string(kMalformed)},
      {{0x02, 'a', 'b'}, 3, std::string(kTruncated)},
      {{0xfe}, 3, std::string(kTruncated)},
  };
  for (const Case& c : cases) {
    PsdCursor cursor(c.packed);
    Bytes row(c.width, 0);
    const auto done = unpack_bits_row(cursor, row);
    EXPECT_EQ(done ? std::string(row.begin(), row.end()) : done.error(), c.want);
  }
}

TEST(ReadPsd, RefusalsInTheirOrder) {
  const auto with = [](auto change) {
    Psd psd;
    psd.planes = {Bytes(2, 1), Bytes(2, 2), Bytes(2, 3)};
    change(psd);
    return psd.file();
  };
  Bytes not_psd = bytes_of("8BPX");
  Bytes version3 = with([](Psd& p) { p.version = 3; });
  Bytes short_header = with([](Psd&) {});
  short_header.resize(9);
  // A layer section whose length points past the end of the file.
  Bytes layers_past_end = with([](Psd&) {});
  for (int i = 0; i < 4; ++i) layers_past_end[39 + i] = 0x7f;
  struct Case {
    Bytes file;
    std::string error;
  };
  const std::vector<Case> cases = {
      {not_psd, "This is not a PSD file."},
      {version3, "This is not a PSD file."},
      {short_header, "This PSD is truncated or damaged."},
      {with([](Psd& p) { p.width = 0; }), "This PSD has no usable size."},
      {with([](Psd& p) { p.width = 30'001; }), "This PSD has no usable size."},
      // The size comes before everything else about a file.
      {with([](Psd& p) { p.height = 30'001, p.depth = 16, p.mode = 2; }), "This PSD has no usable size."},
      {with([](Psd& p) { p.depth = 16; }), "Only 8-bit-per-channel PSDs can be placed; this one is 16-bit."},
      {with([](Psd& p) { p.depth = 16, p.mode = 2; }), "Only 8-bit-per-channel PSDs can be placed; this one is 16-bit."},
      {with([](Psd& p) { p.mode = 2; }), "indexed-color PSDs aren't supported for placing; convert to RGB and re-save."},
      {with([](Psd& p) { p.mode = 9; }), "Lab PSDs aren't supported for placing; convert to RGB and re-save."},
      {with([](Psd& p) { p.mode = 0; }), "Bitmap PSDs aren't supported for placing; convert to RGB and re-save."},
      {with([](Psd& p) { p.mode = 7; }), "multichannel PSDs aren't supported for placing; convert to RGB and re-save."},
      {with([](Psd& p) { p.mode = 8; }), "duotone PSDs aren't supported for placing; convert to RGB and re-save."},
      {with([](Psd& p) { p.mode = 6; }), "This kind of PSDs aren't supported for placing; convert to RGB and re-save."},
      {with([](Psd& p) { p.mode = 12; }), "This kind of PSDs aren't supported for placing; convert to RGB and re-save."},
      {with([](Psd& p) { p.compression = 2; }), "This PSD's image data is ZIP-compressed, which isn't supported for placing."},
      {with([](Psd& p) { p.compression = 3; }), "This PSD's image data is ZIP-compressed, which isn't supported for placing."},
      {with([](Psd& p) { p.width = p.height = 20'000, p.channels = 4, p.planes.clear(); }),
       "This PSD is too large to place (20000 × 20000 pixels)."},
      // 16,000 a side with alpha fits the budget: refused only for its missing data.
      {with([](Psd& p) { p.width = p.height = 16'000, p.channels = 4, p.planes.clear(); }),
       "This PSD is truncated or damaged."},
      {with([](Psd& p) { p.planes.pop_back(); }), "This PSD is truncated or damaged."},
      {layers_past_end, "This PSD is truncated or damaged."},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto read = read_psd(cases[i].file);
    ASSERT_FALSE(read) << i;
    EXPECT_EQ(read.error(), cases[i].error) << i;
  }
}

TEST(ReadPsd, ComposesEachModeWithItsAlpha) {
  struct Case {
    std::uint16_t version, mode, channels, compression;
    std::vector<Bytes> planes;
    Bytes want;  // RGBA of the two pixels
  };
  const std::vector<Case> cases = {
      {1, 3, 3, 0, {{10, 20}, {30, 40}, {50, 60}}, {10, 30, 50, 255, 20, 40, 60, 255}},
      {1, 3, 4, 1, {{10, 20}, {30, 40}, {50, 60}, {7, 8}}, {10, 30, 50, 7, 20, 40, 60, 8}},
      // A fifth, spot channel is not read; the row counts of all five are skipped.
      {1, 3, 5, 1, {{10, 20}, {30, 40}, {50, 60}, {7, 8}}, {10, 30, 50, 7, 20, 40, 60, 8}},
      {2, 3, 5, 1, {{10, 20}, {30, 40}, {50, 60}, {7, 8}}, {10, 30, 50, 7, 20, 40, 60, 8}},
      {2, 1, 1, 0, {{128, 3}}, {128, 128, 128, 255, 3, 3, 3, 255}},
      {1, 1, 2, 1, {{128, 3}, {9, 99}}, {128, 128, 128, 9, 3, 3, 3, 99}},
      // No ink but full black, then no ink at all.
      {1, 4, 4, 0, {{255, 255}, {255, 255}, {255, 255}, {0, 255}}, {0, 0, 0, 255, 255, 255, 255, 255}},
      {1, 4, 5, 1, {{200, 55}, {100, 255}, {0, 255}, {230, 255}, {1, 2}},
       {175, 75, 0, 1, 55, 255, 255, 2}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Psd psd;
    psd.version = cases[i].version;
    psd.mode = cases[i].mode;
    psd.channels = cases[i].channels;
    psd.compression = cases[i].compression;
    psd.planes = cases[i].planes;
    const auto read = read_psd(psd.file());
    ASSERT_TRUE(read) << i << ": " << read.error();
    EXPECT_EQ(read->width, 2u);
    EXPECT_EQ(read->height, 1u);
    EXPECT_EQ(Bytes(read->pixels.begin(), read->pixels.end()), cases[i].want) << i;
  }
}

TEST(ReadPsd, RunLengthRowsThatPassTheirEndOrTheFile) {
  Psd psd;
  psd.compression = 1;
  psd.planes = {{1, 2}, {3, 4}, {5, 6}};
  Bytes file = psd.file();
  // The last row's literal of two becomes three: one byte past its row.
  Bytes over = file;
  over[over.size() - 3] = 2;
  EXPECT_EQ(read_psd(over).error(), std::string(kMalformed));
  // Rows whose data the file does not hold: the counts point past the end.
  Bytes cut = file;
  cut.resize(cut.size() - 4);
  EXPECT_EQ(read_psd(cut).error(), std::string(kTruncated));
}

}  // namespace
}  // namespace io::raster::psd
