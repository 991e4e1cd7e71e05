// Damaged and hostile files: every one opens or is refused with a sentence,
// and whatever opens saves and opens again. Nothing may stop the process.

#include <sys/resource.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "app/mqli_map/load.hpp"
#include "app/mqli_map/save.hpp"
#include "base/testing/test_paths.hpp"

namespace app::mqli_map {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Opens the bytes; when they open, saves and opens the result too.
void survive(std::string_view bytes) {
  const auto opened = load::open_document(bytes, "Hostile", load::no_layout());
  if (!opened) {
    EXPECT_FALSE(load::message(opened.error()).empty());
    return;
  }
  const std::string saved = io::mqli::encode_document(
      save::document_to_file(opened->loaded.document, *opened->loaded.base, {}));
  const auto again = load::open_document(saved, "Hostile", load::no_layout());
  EXPECT_TRUE(again.has_value()) << "a saved file must open: " << saved.substr(0, 200);
}

std::vector<fs::path> files_under(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ".mqli") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Hostile, EveryCodecFixtureOpensOrIsRefused) {
  for (const fs::path& p : files_under(fs::path(MQL_SOURCE_DIR) / "tests/fixtures/mqli")) {
    SCOPED_TRACE(p.string());
    survive(read(p));
  }
}

TEST(Hostile, TruncatedAndFlippedCorpusFiles) {
  std::mt19937 rng(16);
  for (const fs::path& p :
       files_under(fs::path(MQL_SOURCE_DIR) / "tests/fixtures/mqli_roundtrip")) {
    SCOPED_TRACE(p.string());
    const std::string bytes = read(p);
    for (std::size_t cut = 0; cut < bytes.size(); cut += 97) survive(bytes.substr(0, cut));
    for (int round = 0; round < 60; ++round) {
      std::string changed = bytes;
      for (int k = 0; k < 3; ++k) {
        const std::size_t at = rng() % changed.size();
        // Digits, quotes and brackets reach the most interesting readers.
        static constexpr std::string_view kBytes = "0123456789-.eE\"[]{}:,nulltrue\xF0\x9F";
        changed[at] = kBytes[rng() % kBytes.size()];
      }
      survive(changed);
    }
  }
}

TEST(Hostile, ContentTheDocumentCannotHold) {
  const std::string_view head =
      R"({"format":"marqueline","version":5,"width":10,"height":10,"artboardsListed":true,"objects":[{"id":"00000000-0000-4000-8000-000000000001","kind":"layer"},)";
  struct Case {
    const char* what;
    std::string_view objects;
    bool opens;
  };
  const Case cases[] = {
      {"a corner past the largest number",
       R"({"id":"00000000-0000-4000-8000-000000000002","kind":"frame","parent":"00000000-0000-4000-8000-000000000001","shape":{"kind":"rectangle","rect":[1e308,0,1e308,1],"placement":[1,0,0,1,0,0]}}]})",
       false},
      {"kerns and paragraphs outside the text are dropped",
       R"({"id":"00000000-0000-4000-8000-000000000002","kind":"text","parent":"00000000-0000-4000-8000-000000000001","text":{"string":"ab","kerns":{"0":1,"9":2},"paragraphs":{"7":{"alignment":"right"}},"runs":[{"start":1,"length":1,"underline":true}]}}]})",
       true},
      {"a path under a text",
       R"({"id":"00000000-0000-4000-8000-000000000002","kind":"text","parent":"00000000-0000-4000-8000-000000000001"},{"id":"00000000-0000-4000-8000-000000000003","kind":"path","parent":"00000000-0000-4000-8000-000000000002"}]})",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = std::string(head) + std::string(c.objects);
    EXPECT_EQ(load::open_document(text, "x", load::no_layout()).has_value(), c.opens);
    survive(text);
  }
}


// A main component holding a chain of `depth` nested groups named with
// `name_bytes` bytes each, and one instance of it.
std::string nested_component(int depth, std::size_t name_bytes) {
  const auto id = [](int n) { return fmt::format("00000000-0000-4000-8000-{:012}", n); };
  std::string out =
      R"({"format":"marqueline","version":5,"width":10,"height":10,"artboardsListed":true,"objects":[)";
  out += R"({"id":")" + id(1) + R"(","kind":"layer"},)";
  out += R"({"id":")" + id(2) + R"(","kind":"group","name":"Main","parent":")" + id(1) +
         R"(","component":{"placement":[1,0,0,1,0,0]}})";
  for (int d = 0; d < depth; ++d) {
    std::string name(name_bytes, 'n');
    const std::string tag = std::to_string(d);
    name.replace(0, tag.size(), tag);
    out += R"(,{"id":")" + id(10 + d) + R"(","kind":"group","name":")" + name +
           R"(","parent":")" + (d == 0 ? id(2) : id(10 + d - 1)) + R"("})";
  }
  out += R"(,{"id":")" + id(3) + R"(","kind":"group","name":"Use","parent":")" + id(1) +
         R"(","instance":{"master":")" + id(2) + R"(","placement":[1,0,0,1,0,0]}}]})";
  return out;
}

long peak_rss_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(LayerPaths, HostileDepthIsBounded) {
  // 4,000 levels of 1 KB names: about 8 GB of path text if it were built.
  const std::string hostile = nested_component(4000, 1024);
  const long rss_before = peak_rss_kib();
  const auto opened = load::open_document(hostile, "Deep", load::no_layout());
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(load::message(opened.error()),
            "Its components nest too deep under names too long to pair their layers with their "
            "instances' (more than 256 MiB of layer paths).");
  EXPECT_LT(peak_rss_kib() - rss_before, 300L * 1024) << "KiB above the peak before";

  // The same depth with short names is an ordinary file: it opens, its
  // instance holds a copy of every level, and it saves and opens again.
  const std::string deep = nested_component(4000, 4);
  const auto ordinary = load::open_document(deep, "Deep", load::no_layout());
  ASSERT_TRUE(ordinary.has_value()) << load::message(ordinary.error());
  // The layer, the main and its 4,000 levels, the instance and its copies.
  EXPECT_EQ(ordinary->loaded.document.nodes_iter().size(), 3u + 2u * 4000u);
  survive(deep);
}

}  // namespace
}  // namespace app::mqli_map
