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
// `name_bytes` bytes each, and `instances` instances of it.
std::string nested_component(int depth, std::size_t name_bytes, int instances = 1) {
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
  for (int i = 0; i < instances; ++i)
    out += R"(,{"id":")" + id(100'000 + i) + R"(","kind":"group","name":"Use","parent":")" +
           id(1) + R"(","instance":{"master":")" + id(2) + R"(","placement":[1,0,0,1,0,0]}})";
  out += "]}";
  return out;
}

// Components C0..Cn-1 on a layer, each but the last holding two instances
// of the next, and one instance of C0.
std::string component_chain(int n) {
  const auto id = [](int k) { return fmt::format("00000000-0000-4000-8000-{:012}", k); };
  std::string out =
      R"({"format":"marqueline","version":5,"width":10,"height":10,"artboardsListed":true,"objects":[)";
  out += R"({"id":")" + id(1) + R"(","kind":"layer"})";
  for (int k = 0; k < n; ++k) {
    const int main = 1000 + 10 * k;
    out += R"(,{"id":")" + id(main) + R"(","kind":"group","name":"C)" + std::to_string(k) +
           R"(","parent":")" + id(1) + R"(","component":{"placement":[1,0,0,1,0,0]}})";
    if (k + 1 == n) continue;
    for (int j = 1; j <= 2; ++j)
      out += R"(,{"id":")" + id(main + j) + R"(","kind":"group","parent":")" + id(main) +
             R"(","instance":{"master":")" + id(main + 10) + R"(","placement":[1,0,0,1,0,0]}})";
  }
  out += R"(,{"id":")" + id(5) + R"(","kind":"group","parent":")" + id(1) +
         R"(","instance":{"master":")" + id(1000) + R"(","placement":[1,0,0,1,0,0]}}]})";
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

TEST(LayerPaths, EveryInstancePaysItsMainsPaths) {
  // 150 levels of 1 KB names: about 11 MB of layer paths per instance.
  // Ten instances pair within the budget; a hundred would build over a
  // gigabyte of paths, one main counted once or not.
  const auto ten = load::open_document(nested_component(150, 1024, 10), "Deep", load::no_layout());
  ASSERT_TRUE(ten.has_value()) << load::message(ten.error());
  EXPECT_EQ(ten->loaded.document.nodes_iter().size(), 2u + 150u + 10u * 151u);
  const auto hundred =
      load::open_document(nested_component(150, 1024, 100), "Deep", load::no_layout());
  ASSERT_FALSE(hundred.has_value());
  EXPECT_EQ(load::message(hundred.error()),
            "Its components nest too deep under names too long to pair their layers with their "
            "instances' (more than 256 MiB of layer paths).");
}

TEST(ComponentCopies, ExpansionIsCountedForTheWholeDocument) {
  // n components, each holding two instances of the next, and an instance
  // of the first: below C(k) lie 2^(n-k) - 2 layers once copied.
  const auto layers = [](int n) {
    std::uint64_t total = 1 + 1 + ((std::uint64_t{1} << n) - 2);  // layer, instance of C0
    for (int k = 0; k < n; ++k) total += 1 + ((std::uint64_t{1} << (n - k)) - 2);
    return total;
  };
  // Small chains open with every copy made.
  for (const int n : {1, 2, 6, 10}) {
    SCOPED_TRACE(n);
    const std::string text = component_chain(n);
    const auto opened = load::open_document(text, "Chain", load::no_layout());
    ASSERT_TRUE(opened.has_value()) << load::message(opened.error());
    EXPECT_EQ(opened->loaded.document.nodes_iter().size(), layers(n));
    survive(text);
  }
  // Past the budget the file is refused before any copy is made: a chain of
  // 64 asks for 2^64 layers from a few kilobytes.
  for (const int n : {20, 64, 200}) {
    SCOPED_TRACE(n);
    const auto refused = load::open_document(component_chain(n), "Chain", load::no_layout());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(load::message(refused.error()),
              "Its instances, with the instances inside their components, would make more than "
              "1000000 layers.");
  }
}

}  // namespace
}  // namespace app::mqli_map
