#include "io/import/zip.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "io/import/zip_testing.hpp"

namespace io::import::zip {
namespace {

using testing::bytes_of;
using testing::RawZip;

std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// unzip reads its name arguments as wildcards, where a backslash escapes.
std::string unzip_pattern(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '\\' || c == '*' || c == '?' || c == '[') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

constexpr std::string_view kFixtures = R"PY(
import io, os, zipfile, random
random.seed(7)
big = ''.join(random.choice('abcdefgh ') for _ in range(3_000_000)).encode()
with zipfile.ZipFile('python.zip', 'w') as z:
    z.writestr('stored.txt', b'hello ' * 40, compress_type=zipfile.ZIP_STORED)
    z.writestr('deflated.json', b'{"a": [1, 2, 3]}' * 200, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('dir/', b'')
    z.writestr('dir\\file.json', b'{"back": "slash"}', compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('empty.bin', b'')
    z.writestr('empty-deflated.bin', b'', compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('large.txt', big, compress_type=zipfile.ZIP_DEFLATED)
    import warnings
    warnings.simplefilter('ignore')
    z.writestr('dup.txt', b'first')
    z.writestr('dup.txt', b'second one')
    z.comment = b'c' * 65535

class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
with open('descriptors.zip', 'wb') as raw:
    with zipfile.ZipFile(Unseekable(raw), 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('one.txt', b'streamed ' * 500)
        z.writestr('two/three.bin', bytes(range(256)) * 64)
        z.writestr('none.txt', b'')

os.makedirs('tree/sub/deeper', exist_ok=True)
open('tree/a.json', 'w').write('{"x": 1}' * 100)
open('tree/sub/b.txt', 'w').write('bee')
open('tree/sub/zero', 'w').close()
open('tree/sub/deeper/c.bin', 'wb').write(big[:400_000])
)PY";

TEST(Zip, MatchesUnzip) {
  testing::ScratchDir dir("zip-oracle");
  ASSERT_EQ(testing::run_python(dir.path(), kFixtures), "");
  std::string error;
  testing::run_in(dir.path(), {"zip", "-q", "-r", "deflated-tree.zip", "tree"}, error);
  ASSERT_EQ(error, "");
  testing::run_in(dir.path(), {"zip", "-q", "-r", "-0", "stored-tree.zip", "tree"}, error);
  ASSERT_EQ(error, "");

  for (const char* name :
       {"python.zip", "descriptors.zip", "deflated-tree.zip", "stored-tree.zip"}) {
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> file = testing::read_bytes(dir.path() / name);
    ZipArchive archive = ZipArchive::open(file);
    ASSERT_TRUE(archive.valid());

    std::vector<std::string> expected;
    std::istringstream listing(testing::run_in(dir.path(), {"zipinfo", "-1", name}, error));
    ASSERT_EQ(error, "");
    std::vector<std::string> raw_names;
    for (std::string line; std::getline(listing, line);) {
      if (line.empty() || line.back() == '/') continue;
      raw_names.push_back(line);
      std::replace(line.begin(), line.end(), '\\', '/');
      expected.push_back(line);
    }
    std::vector<std::string> ours;
    std::map<std::string, std::string> joined;  // a repeated name: its members one after another
    for (std::size_t i = 0; i < archive.entries().size(); ++i) {
      ours.push_back(archive.entries()[i].name);
      joined[archive.entries()[i].name] += text_of(archive.read_entry(i));
    }
    EXPECT_EQ(ours, expected);
    ASSERT_GT(ours.size(), 2u);

    for (const std::string& raw : raw_names) {
      std::string normal = raw;
      std::replace(normal.begin(), normal.end(), '\\', '/');
      const std::string unzipped =
          testing::run_in(dir.path(), {"unzip", "-p", name, unzip_pattern(raw)}, error);
      ASSERT_EQ(error, "") << raw;
      EXPECT_EQ(joined[normal], unzipped) << raw;
    }
  }
}

struct EdgeCase {
  const char* what;
  std::function<std::vector<std::uint8_t>()> make;
  std::function<void(ZipArchive&)> check;
};

TEST(Zip, EdgeCases) {
  const auto plain = [] {
    RawZip z;
    z.stored("a.txt", "alpha");
    z.stored("b.txt", "beta");
    return z;
  };
  const std::vector<EdgeCase> cases = {
      {"fewer than 22 bytes", [] { return std::vector<std::uint8_t>(21, 0); },
       [](ZipArchive& a) { EXPECT_FALSE(a.valid()); }},
      {"an end record 65,558 bytes from the end is still found",
       [&] {
         auto bytes = plain().build();
         bytes.insert(bytes.end(), 65'536, 'x');
         return bytes;
       },
       [](ZipArchive& a) {
         ASSERT_TRUE(a.valid());
         EXPECT_EQ(text_of(a.read("b.txt")), "beta");
       }},
      {"an end record one byte further back is not",
       [&] {
         auto bytes = plain().build();
         bytes.insert(bytes.end(), 65'537, 'x');
         return bytes;
       },
       [](ZipArchive& a) { EXPECT_FALSE(a.valid()); }},
      {"the end record nearest the end wins, its comment length unchecked",
       [&] {
         std::string fake("PK\x05\x06", 4);
         fake.append(18, '\0');
         return plain().build(fake);
       },
       [](ZipArchive& a) {
         EXPECT_TRUE(a.valid());
         EXPECT_TRUE(a.entries().empty());
       }},
      {"an end record whose directory runs past the end",
       [&] {
         auto bytes = plain().build();
         bytes[bytes.size() - 10] = 0xff;  // directory size
         return bytes;
       },
       [](ZipArchive& a) { EXPECT_FALSE(a.valid()); }},
      {"zero entries", [] { return RawZip().build(); },
       [](ZipArchive& a) {
         EXPECT_TRUE(a.valid());
         EXPECT_TRUE(a.entries().empty());
         EXPECT_TRUE(a.read("a.txt").empty());
       }},
      {"a damaged last directory record",
       [&] {
         auto bytes = plain().build();
         const std::size_t last = bytes.size() - 22 - 46 - 5;
         bytes[last] = 'X';
         return bytes;
       },
       [](ZipArchive& a) {
         EXPECT_FALSE(a.valid());
         EXPECT_TRUE(a.read("a.txt").empty());
       }},
      {"dir\\file.json found both ways",
       [] {
         RawZip z;
         z.stored("dir\\file.json", "{}");
         return z.build();
       },
       [](ZipArchive& a) {
         EXPECT_EQ(text_of(a.read("dir/file.json")), "{}");
         EXPECT_EQ(text_of(a.read("dir\\file.json")), "{}");
         EXPECT_EQ(a.entries().at(0).name, "dir/file.json");
       }},
      {"the first of two equal names",
       [] {
         RawZip z;
         z.stored("same", "first");
         z.stored("same", "second");
         return z.build();
       },
       [](ZipArchive& a) {
         EXPECT_EQ(a.entries().size(), 2u);
         EXPECT_EQ(text_of(a.read("same")), "first");
         EXPECT_EQ(text_of(a.read_entry(1)), "second");
       }},
      {"directories and empty names are not listed",
       [] {
         RawZip z;
         z.stored("folder/", "");
         z.stored("", "nameless");
         z.stored("folder\\", "");
         z.stored("kept", "k");
         return z.build();
       },
       [](ZipArchive& a) {
         ASSERT_EQ(a.entries().size(), 1u);
         EXPECT_EQ(a.entries()[0].name, "kept");
       }},
      {"invalid UTF-8 in a name is replaced",
       [] {
         RawZip z;
         z.stored("bad\xff.txt", "b");
         return z.build();
       },
       [](ZipArchive& a) { EXPECT_EQ(text_of(a.read("bad\xef\xbf\xbd.txt")), "b"); }},
      {"2,000,000 declared from 100 compressed bytes is refused",
       [] {
         RawZip z;
         z.deflated("bomb", std::vector<std::uint8_t>(2'000'000, 0));
         z.members[0].data.resize(100);
         z.members[0].compressed = 100;
         z.deflated("fine", std::vector<std::uint8_t>(2'000'000, 0));
         return z.build();
       },
       [](ZipArchive& a) {
         EXPECT_TRUE(a.read("bomb").empty());
         EXPECT_EQ(a.handed_out(), 0u);
         EXPECT_EQ(a.read("fine").size(), 2'000'000u);
       }},
      {"methods 12 and 14 are refused",
       [] {
         RawZip z;
         z.stored("bzip2", "data");
         z.members[0].method = 12;
         z.stored("lzma", "data");
         z.members[1].method = 14;
         return z.build();
       },
       [](ZipArchive& a) {
         EXPECT_TRUE(a.contains("bzip2"));
         EXPECT_TRUE(a.read("bzip2").empty());
         EXPECT_TRUE(a.read("lzma").empty());
       }},
      {"a stored member with two sizes is refused",
       [] {
         RawZip z;
         z.stored("liar", "0123456789");
         z.members[0].uncompressed = 5;
         return z.build();
       },
       [](ZipArchive& a) { EXPECT_TRUE(a.read("liar").empty()); }},
      {"a short deflate stream is returned short",
       [] {
         RawZip z;
         z.deflated("short", bytes_of("ten bytes!"));
         z.members[0].uncompressed = 20;
         z.deflated("long", bytes_of("twelve bytes"));
         z.members[1].uncompressed = 11;
         return z.build();
       },
       [](ZipArchive& a) {
         EXPECT_EQ(text_of(a.read("short")), "ten bytes!");
         EXPECT_EQ(a.handed_out(), 10u);
         EXPECT_TRUE(a.read("long").empty());  // the output filled before the stream ended
         EXPECT_EQ(a.handed_out(), 10u);
       }},
      {"a damaged deflate stream adds nothing to the total",
       [] {
         RawZip z;
         z.stored("broken", "\xff\xff\xff\xff");
         z.members[0].method = 8;
         z.members[0].uncompressed = 100;
         return z.build();
       },
       [](ZipArchive& a) {
         EXPECT_TRUE(a.read("broken").empty());
         EXPECT_EQ(a.handed_out(), 0u);
       }},
      {"zero-size members read empty",
       [] {
         RawZip z;
         z.stored("nothing", "");
         z.deflated("nothing deflated", {});
         return z.build();
       },
       [](ZipArchive& a) {
         EXPECT_TRUE(a.contains("nothing"));
         EXPECT_TRUE(a.read("nothing").empty());
         EXPECT_TRUE(a.read("nothing deflated").empty());
       }},
      {"local headers past the end, or not where the directory says",
       [] {
         RawZip z;
         z.stored("past", "p");
         z.members[0].local_offset = 0xfffffff0u;
         z.stored("elsewhere", "e");
         z.members[1].local_offset = 3;
         z.stored("data past the end", "d");
         z.members[2].compressed = z.members[2].uncompressed = 0x7fffffff;
         return z.build();
       },
       [](ZipArchive& a) {
         ASSERT_TRUE(a.valid());
         EXPECT_TRUE(a.read("past").empty());
         EXPECT_TRUE(a.read("elsewhere").empty());
         EXPECT_TRUE(a.read("data past the end").empty());
       }},
      {"overlapping members read the shared bytes within bounds",
       [] {
         RawZip z;
         z.stored("one", "shared");
         z.stored("two", "other");
         z.members[1].local_offset = 0;
         return z.build();
       },
       [](ZipArchive& a) {
         EXPECT_EQ(text_of(a.read("one")), "shared");
         EXPECT_EQ(text_of(a.read("two")), "share");
       }},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> bytes = c.make();
    ZipArchive archive = ZipArchive::open(bytes);
    c.check(archive);
  }
}

TEST(Zip, FourReadsOfTheLargestMemberAndNoFifth) {
  RawZip z;
  RawZip::Member m;
  m.name = "huge";
  m.method = 8;
  m.data = testing::deflated_zeros(kMaxMemberBytes);
  m.compressed = static_cast<std::uint32_t>(m.data.size());
  m.uncompressed = static_cast<std::uint32_t>(kMaxMemberBytes);
  z.members.push_back(std::move(m));
  const auto bytes = z.build();
  ZipArchive archive = ZipArchive::open(bytes);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(archive.read("huge").size(), kMaxMemberBytes) << i;
  EXPECT_EQ(archive.handed_out(), kMaxHandedOut);
  EXPECT_TRUE(archive.read("huge").empty());
  EXPECT_EQ(archive.handed_out(), kMaxHandedOut);
}

// Random damage to a small archive: every open and read stays within the
// bytes (checked by the sanitizer builds) and hands out no more than an
// entry declares.
TEST(Zip, DamagedArchivesReadWithinBounds) {
  RawZip z;
  z.stored("a.json", "{\"a\": 1}");
  z.deflated("b/c.txt", bytes_of(std::string(5000, 'x') + "tail"));
  z.stored("d", "");
  const std::vector<std::uint8_t> good = z.build("comment");
  std::mt19937 random(20261218);
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::uint8_t> bytes = good;
    const int flips = 1 + int(random() % 8);
    for (int i = 0; i < flips; ++i)
      bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
    if (round % 3 == 0) bytes.resize(random() % bytes.size());
    ZipArchive archive = ZipArchive::open(bytes);
    for (std::size_t i = 0; i < archive.entries().size(); ++i) {
      const auto read = archive.read_entry(i);
      EXPECT_LE(read.size(), archive.entries()[i].uncompressed_size);
      EXPECT_TRUE(read.empty() || archive.valid());
    }
    EXPECT_LE(archive.handed_out(), kMaxHandedOut);
  }
}

TEST(Zip, InflateExact) {
  const auto data = testing::raw_deflate(bytes_of("abcabcabc"));
  EXPECT_EQ(inflate_exact(data, 9), std::optional(bytes_of("abcabcabc")));
  EXPECT_EQ(inflate_exact(data, 50), std::optional(bytes_of("abcabcabc")));
  EXPECT_EQ(inflate_exact(data, 8), std::nullopt);
  EXPECT_EQ(inflate_exact(bytes_of("not deflate at all"), 50), std::nullopt);
  EXPECT_EQ(inflate_exact(bytes_of("never decoded"), 0),
            std::optional(std::vector<std::uint8_t>{}));
  const std::span<const std::uint8_t> cut(data.data(), data.size() - 2);
  EXPECT_EQ(inflate_exact(cut, 9), std::nullopt);
}

}  // namespace
}  // namespace io::import::zip
