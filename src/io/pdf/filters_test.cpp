#include "io/pdf/filters.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "io/pdf/lexer.hpp"
#include "io/pdf/pdf_testing.hpp"

namespace io::pdf::filters {
namespace {

using namespace std::string_literals;

Bytes zlib_compress(std::string_view in) {
  return testing::deflate_bytes(in, 9);
}

Bytes ascii85_encode(std::string_view in) {
  Bytes out = "<~";
  for (std::size_t i = 0; i < in.size(); i += 4) {
    std::uint32_t v = 0;
    const std::size_t n = std::min<std::size_t>(4, in.size() - i);
    for (std::size_t k = 0; k < 4; ++k)
      v = (v << 8) | (k < n ? static_cast<unsigned char>(in[i + k]) : 0u);
    char digits[5];
    for (int k = 4; k >= 0; --k) {
      digits[k] = static_cast<char>('!' + v % 85);
      v /= 85;
    }
    out.append(digits, n + 1);
  }
  return out + "~>";
}

// A PDF-style LZW encoder, independent of the decoder's table: strings are
// looked up in a map, and the code width follows what the reader knows.
Bytes lzw_encode(std::string_view in, int early) {
  std::map<std::string, int> table;
  for (int i = 0; i < 256; ++i) table[std::string(1, static_cast<char>(i))] = i;
  int next = 258;
  int reader_next = 258;
  int width = 9;
  bool first = true;
  std::string bits;
  auto emit = [&](int code) {
    for (int b = width - 1; b >= 0; --b) bits.push_back(((code >> b) & 1) ? '1' : '0');
    if (!first && reader_next < 4096) {
      ++reader_next;
      if (width < 12 && reader_next + early >= (1 << width)) ++width;
    }
    first = false;
  };
  std::string w;
  for (char c : in) {
    std::string wc = w + c;
    if (table.contains(wc)) {
      w = wc;
      continue;
    }
    emit(table[w]);
    if (next < 4096) table[wc] = next++;
    w = std::string(1, c);
  }
  if (!w.empty()) emit(table[w]);
  emit(257);
  while (bits.size() % 8) bits.push_back('0');
  Bytes out;
  for (std::size_t i = 0; i < bits.size(); i += 8)
    out.push_back(static_cast<char>(std::stoi(bits.substr(i, 8), nullptr, 2)));
  return out;
}

const Resolver kIdentity = [](const PdfObject& v) { return v; };

PdfDictionary dict_of(std::string_view text) {
  lexer::PdfLexer lex(text, 0);
  return lexer::parse_object(lex, 0).dictionary();
}

TEST(PdfFilters, TextFiltersAndRunLength) {
  std::vector<std::string> notes;
  const struct {
    std::string_view name;
    Bytes got;
    Bytes expected;
  } cases[] = {
      {"ascii85", ascii85_decode("<~87cURD]i,\"Ebo80~>"), "Hello World!"},
      {"ascii85 z", ascii85_decode("z"), "\0\0\0\0"s},
      {"ascii85 z inside a group is ignored", ascii85_decode("87zcURD]i,\"Ebo80~"), "Hello World!"},
      {"ascii85 partial group", ascii85_decode("<~AoDS~>"), "foo"},
      {"ascii85 one leftover digit", ascii85_decode("AoDSx"), "foo"},
      {"ascii85 stops at ~", ascii85_decode("AoDS~AoDS"), "foo"},
      {"ascii85 skips other bytes", ascii85_decode("A o\nD\x80S"), "foo"},
      {"hex", ascii_hex_decode("48 65\n6c6C6f>ff"), "Hello"},
      {"hex odd", ascii_hex_decode("414"), "A@"},
      {"run length",
       run_length_decode("\x02"
                         "ABC\xFE"
                         "D\x80"
                         "ZZ"s,
                         notes),
       "ABCDDD"},
      {"run length cut short",
       run_length_decode("\x05"
                         "AB"s,
                         notes),
       "AB"},
      {"run length repeat without byte",
       run_length_decode("\x00"
                         "A\xFF"s,
                         notes),
       "A"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
  EXPECT_TRUE(notes.empty());
}

TEST(PdfFilters, LzwWithAndWithoutEarlyChange) {
  std::vector<std::string> notes;
  // The classic sample: 80 0B 60 50 22 0C 0C 85 01.
  EXPECT_EQ(lzw_decode("\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01", 1, notes), "-----A---B");
  // Enough varied text for well over 510 codes, so the width grows past 9,
  // 10 and 11 bits, at a different code for each EarlyChange.
  std::mt19937 rng(7);
  std::string text;
  for (int i = 0; i < 6000; ++i) text.push_back(static_cast<char>('a' + rng() % 20));
  for (int early : {1, 0}) {
    const Bytes encoded = lzw_encode(text, early);
    ASSERT_GT(encoded.size() * 8 / 11, 510u);
    EXPECT_EQ(lzw_decode(encoded, early, notes), text) << early;
    // Read with the other EarlyChange, the codes come apart at the first
    // width change.
    EXPECT_NE(lzw_decode(encoded, 1 - early, notes), text) << early;
  }
  // A code beyond the next free one ends decoding, keeping what was read.
  EXPECT_EQ(lzw_decode("\x20\x90\xA5\x80", 1, notes), "AB");
  EXPECT_TRUE(notes.empty());
  // Through the chain, with EarlyChange from the parameters.
  PdfDictionary d = dict_of("<< /Filter /LZW /DecodeParms << /EarlyChange 0 >> >>");
  EXPECT_EQ(decode_stream(d, lzw_encode(text, 0), kIdentity).data, text);
}

TEST(PdfFilters, PredictorRows) {
  // PNG rows of 3 bytes: Sub, Up, Average, Paeth (taking b, then a), None,
  // an unknown type,
  // then a partial row that is dropped.
  const Bytes png =
      "\x01\x01\x02\x03"
      "\x02\x01\x01\x01"
      "\x03\x01\x01\x01"
      "\x04\x00\x05\x00"
      "\x00\x09\x09\x09"
      "\x07\x08\x08\x08"
      "\x01\x01"s;
  const Bytes expected =
      "\x01\x03\x06"
      "\x02\x04\x07"
      "\x02\x04\x06"
      "\x02\x09\x09"
      "\x09\x09\x09"
      "\x08\x08\x08"s;
  EXPECT_EQ(unpredict(png, 12, 1, 8, 3), expected);
  // Two colours of 8 bits: Sub takes the byte two to the left.
  EXPECT_EQ(unpredict("\x01\x01\x02\x03\x04"s, 10, 2, 8, 2), "\x01\x02\x04\x06"s);
  // Average sums without overflow (116 and 174, not 16 + 30 = 46).
  EXPECT_EQ(unpredict("\x02\xC8\xC8\x03\x10\x10"s, 15, 1, 8, 2), "\xC8\xC8\x74\xAE"s);
  // One byte short of a full row: nothing.
  EXPECT_EQ(unpredict("\x01\x01\x02"s, 12, 1, 8, 3), "");
  // TIFF: complete rows undone, a partial row kept, other depths untouched.
  EXPECT_EQ(unpredict("\x01\x01\x01\x02\x02\x02\x09"s, 2, 1, 8, 3),
            "\x01\x02\x03\x02\x04\x06\x09"s);
  EXPECT_EQ(unpredict("\xC8\x64"s, 2, 1, 8, 2), "\xC8\x2C"s);
  EXPECT_EQ(unpredict("\x01\x01\x01"s, 2, 1, 16, 3), "\x01\x01\x01"s);
  // Huge parameters are clamped and never allocate beyond the input.
  EXPECT_EQ(unpredict("\x00\x01"s, 12, 100000, 64, 1LL << 40), "");
  EXPECT_EQ(unpredict("\x05"s, 1, 1, 8, 1), "\x05"s);
}

TEST(PdfFilters, Chains) {
  const Bytes rows = "\x02\x01\x02\x03\x04\x02\x01\x01\x01\x01"s;
  const Bytes a85_flate = ascii85_encode(zlib_compress(rows));
  const Bytes jpeg = "\xFF\xD8 jpeg bytes"s;
  const struct {
    std::string_view name;
    std::string dict;
    Bytes raw;
    Bytes data;
    std::string_view image_filter;
    std::vector<std::string> notes;
  } cases[] = {
      {"ascii85, flate, then PNG rows",
       "<< /Filter [/ASCII85Decode /FlateDecode] /DecodeParms [null << /Predictor 12 /Columns 4 "
       ">>] >>",
       a85_flate,
       "\x01\x02\x03\x04\x02\x03\x04\x05"s,
       "",
       {}},
      {"a single parameter dictionary beside a filter array is not used",
       "<< /Filter [/FlateDecode] /DecodeParms << /Predictor 12 /Columns 4 >> >>",
       zlib_compress(rows),
       rows,
       "",
       {}},
      {"flate then an image filter",
       "<< /Filter [/FlateDecode /DCTDecode /ASCIIHexDecode] >>",
       zlib_compress(jpeg),
       jpeg,
       "DCTDecode",
       {}},
      {"abbreviated names", "<< /Filter [/AHx /DCT] >>", "414243>", "ABC", "DCT", {}},
      {"unsupported filter",
       "<< /Filter /JBIG2Decode >>",
       "raw",
       "raw",
       "",
       {"An unsupported filter (JBIG2Decode) was left out."}},
      {"unsupported filter with bytes that are not UTF-8",
       "<< /Filter /Bad#FF >>",
       "raw",
       "raw",
       "",
       {"An unsupported filter (Bad\xEF\xBF\xBD) was left out."}},
      {"names compare with case",
       "<< /Filter /flatedecode >>",
       "raw",
       "raw",
       "",
       {"An unsupported filter (flatedecode) was left out."}},
      {"no filter", "<< /Filter 5 >>", "raw", "raw", "", {}},
      {"crypt and non-names pass", "<< /Filter [/Crypt 7 /RL] >>", "\x01xy\x80", "xy", "", {}},
  };
  for (const auto& c : cases) {
    const DecodedStream d = decode_stream(dict_of(c.dict), c.raw, kIdentity);
    EXPECT_EQ(d.data, c.data) << c.name;
    EXPECT_EQ(d.image_filter, c.image_filter) << c.name;
    EXPECT_EQ(d.notes, c.notes) << c.name;
  }
}

TEST(PdfFilters, FilterAndParametersMayBeReferences) {
  const PdfObject filter = PdfObject::name("FlateDecode");
  const PdfObject parms = PdfObject::dictionary(dict_of("<< /Predictor 12 /Columns 1 >>"));
  const Resolver resolve = [&](const PdfObject& v) {
    if (v.kind() != PdfObject::Kind::Reference) return v;
    return v.ref().number == 1 ? filter : parms;
  };
  const DecodedStream d = decode_stream(dict_of("<< /Filter 1 0 R /DecodeParms 2 0 R >>"),
                                        zlib_compress("\x00\x41\x02\x01"s), resolve);
  EXPECT_EQ(d.data, "\x41\x42");
}

TEST(PdfFilters, DamagedAndTooLargeFlate) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += std::to_string(i * 7919 % 10007) + " ";
  const Bytes whole = zlib_compress(text);
  std::vector<std::string> notes;
  EXPECT_EQ(flate_decode(whole, notes), text);
  EXPECT_TRUE(notes.empty());

  const Bytes cut = flate_decode(std::string_view(whole).substr(0, whole.size() / 2), notes);
  EXPECT_GT(cut.size(), 0u);
  EXPECT_LT(cut.size(), text.size());
  EXPECT_EQ(text.substr(0, cut.size()), cut);
  EXPECT_EQ(notes, std::vector<std::string>{std::string(kDamagedNote)});

  // Raw deflate data without the zlib header is a format error.
  notes.clear();
  EXPECT_EQ(flate_decode(std::string_view(whole).substr(2), notes), "");
  EXPECT_EQ(notes, std::vector<std::string>{std::string(kDamagedNote)});

  notes.clear();
  EXPECT_EQ(flate_decode("", notes), "");
  // Bytes after the end of the stream are ignored.
  EXPECT_EQ(flate_decode(whole + "trailing", notes), text);
  EXPECT_TRUE(notes.empty());

  // A bomb: a few hundred kilobytes that would inflate to 200 MB.
  z_stream zs{};
  deflateInit(&zs, 9);
  Bytes bomb;
  const std::string zeros(1 << 20, '\0');
  for (int i = 0; i < 200; ++i) {
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    zs.avail_in = static_cast<uInt>(zeros.size());
    const int flush = i == 199 ? Z_FINISH : Z_NO_FLUSH;
    do {
      char buf[65536];
      zs.next_out = reinterpret_cast<Bytef*>(buf);
      zs.avail_out = sizeof buf;
      deflate(&zs, flush);
      bomb.append(buf, sizeof buf - zs.avail_out);
    } while (zs.avail_out == 0);
  }
  deflateEnd(&zs);
  const Bytes out = flate_decode(bomb, notes);
  EXPECT_EQ(out.size(), kMaxOutput + 1);
  EXPECT_EQ(notes, std::vector<std::string>{std::string(kTooLargeNote)});
}

TEST(PdfFilters, RunLengthStopsAtTheLimit) {
  // 128 copies of one byte per two input bytes, far past the limit.
  Bytes in;
  for (std::size_t i = 0; i < kMaxOutput / 128 + 10; ++i) in += "\x81z";
  std::vector<std::string> notes;
  const Bytes out = run_length_decode(in, notes);
  EXPECT_GT(out.size(), kMaxOutput);
  EXPECT_LT(out.size(), kMaxOutput + 129);
  EXPECT_EQ(notes, std::vector<std::string>{std::string(kTooLargeNote)});
}

}  // namespace
}  // namespace io::pdf::filters
