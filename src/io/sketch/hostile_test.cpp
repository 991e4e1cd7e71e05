// Hostile Sketch files, each imported as the window imports it in a child
// process of its own: every one is imported or refused with its sentence,
// with a peak under twice the file plus the zip reader's 1 GiB budget.
// Times and peaks are printed, not asserted on.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/testing/sanitized.hpp"
#include "io/import/child_run_testing.hpp"
#include "io/import/components.hpp"
#include "io/import/table.hpp"
#include "io/import/zip.hpp"
#include "io/sketch/sketch.hpp"
#include "io/sketch/sketch_testing.hpp"

namespace io::sketch {
namespace {

namespace fs = std::filesystem;
using import::testing::RawZip;
using namespace testing;


// A page whose text nests `levels` lists and objects.
std::string nested_page_text(int levels) {
  std::string inner;
  for (int i = 1; i < levels; ++i) inner += "[";
  for (int i = 1; i < levels; ++i) inner += "]";
  return R"({"name": "Deep", "layers": [], "extra": )" + inner + "}";
}

// Master 0 holds a rectangle, master k an instance of master k - 1.
File chained_masters(int count) {
  json layers = json::array();
  for (int k = 0; k < count; ++k) {
    const json content = k == 0
                             ? json::array({rectangle("R", 0, 0, 10, 10)})
                             : json::array({instance("U" + std::to_string(k),
                                                     "S" + std::to_string(k - 1), 0, 0, 10, 10)});
    layers.push_back(
        master("M" + std::to_string(k), "S" + std::to_string(k), 0, 20.0 * k, 10, 10, content));
  }
  layers.push_back(instance("Top", "S" + std::to_string(count - 1), 100, 0, 10, 10));
  return File(std::vector<json>{page("P", "Chain", layers)});
}

using Row = import::testing::HostileRow;

TEST(SketchHostile, EveryFileIsImportedOrRefusedInBoundedMemory) {
  ScratchDir dir("sketch-hostile");
  const auto file_to = [&](File f) {
    return [f, &dir](const fs::path& path) { import::testing::write_bytes(path, f.zip(dir)); };
  };
  const auto raw_to = [](std::function<void(RawZip&)> fill) {
    return [fill](const fs::path& path) {
      RawZip z;
      fill(z);
      import::testing::write_bytes(path, z.build());
    };
  };
  std::vector<Row> rows;
  rows.push_back({"a page nested 128 levels beside a flat one", raw_to([](RawZip& z) {
                    z.stored("document.json",
                             R"({"pages": [{"_ref": "pages/deep"}, {"_ref": "pages/flat"}]})");
                    z.deflated("pages/deep.json", import::testing::bytes_of(nested_page_text(128)));
                    z.stored("pages/flat.json", R"({"name": "Flat", "layers": []})");
                  }),
                  ""});
  rows.push_back({"only a page nested 128 levels", raw_to([](RawZip& z) {
                    z.stored("document.json", R"({"pages": [{"_ref": "pages/deep"}]})");
                    z.deflated("pages/deep.json", import::testing::bytes_of(nested_page_text(128)));
                  }),
                  kNoPages});
  rows.push_back({"a 64 MiB document.json of one string", raw_to([](RawZip& z) {
                    std::string text = "\"";
                    text.append(std::size_t{64} << 20, 'a');
                    text += "\"";
                    z.deflated("document.json", import::testing::bytes_of(text));
                  }),
                  kBadDocument});
  rows.push_back({"a 64 MiB string inside a good document.json", raw_to([](RawZip& z) {
                    std::string text = R"({"pages": [{"_ref": "pages/a"}], "filler": ")";
                    text.append(std::size_t{64} << 20, 'a');
                    text += "\"}";
                    z.deflated("document.json", import::testing::bytes_of(text));
                    z.stored("pages/a.json", R"({"name": "A", "layers": []})");
                  }),
                  ""});
  rows.push_back({"10,000 masters each instancing the previous one",
                  file_to(chained_masters(10'000)), "", import::components::kTooLargeNote});
  {
    File f(std::vector<json>{
        page("P", "Colours",
             json::array(
                 {artboard("Board", 0, 0, 10, 10, json::array({rectangle("R", 0, 0, 5, 5)}))}))});
    f.pages[0]["layers"][0]["hasBackgroundColor"] = true;
    f.pages[0]["layers"][0]["backgroundColor"] = {
        {"red", 1e308}, {"green", -1e308}, {"blue", "NaN"}, {"alpha", 1e308}};
    f.pages[0]["layers"][0]["layers"][0]["style"]["fills"] =
        json::array({solid_fill({{"red", 1e308}, {"green", 0}, {"blue", 0}, {"alpha", 1}})});
    f.conforming = false;  // colours out of the format's range
    f.colours =
        json::array({json{{"name", "Huge"}, {"color", {{"red", 1e308}, {"alpha", -1e308}}}}});
    rows.push_back({"colour components of 1e308 and a text NaN", file_to(f), ""});
  }
  rows.push_back(
      {"a colour component written NaN", raw_to([](RawZip& z) {
         z.stored("document.json",
                  R"({"pages": [], "assets": {"colors": [{"name": "x", "color": {"red": NaN}}]}})");
       }),
       kBadDocument});
  rows.push_back({"a document.json declaring 1 GiB", raw_to([](RawZip& z) {
                    RawZip::Member m;
                    m.name = "document.json";
                    m.method = 8;
                    m.data = import::testing::deflated_zeros(1ull << 30);
                    m.compressed = static_cast<std::uint32_t>(m.data.size());
                    m.uncompressed = static_cast<std::uint32_t>(1ull << 30);
                    z.members.push_back(std::move(m));
                  }),
                  kNoDocument});
  rows.push_back({"not a zip",
                  [](const fs::path& path) {
                    import::testing::write_bytes(path,
                                                 import::testing::bytes_of("PK\x03\x04 nothing"));
                  },
                  kNotZip});

  // Every row ran: a row that stopped the table would leave the later ones unread.
  EXPECT_EQ(import::testing::expect_hostile_rows(rows, dir.path(), "sketch",
                                                 double(import::zip::kMaxHandedOut)),
            rows.size());
}

}  // namespace
}  // namespace io::sketch
