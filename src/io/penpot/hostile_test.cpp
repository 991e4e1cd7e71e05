// Hostile Penpot exports, each imported as the window imports it in a child
// process of its own: every one is imported or refused with its sentence,
// with a peak under twice the file plus the zip reader's 1 GiB budget.
// Times and peaks are printed, not asserted on time.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/testing/sanitized.hpp"
#include "io/import/child_run_testing.hpp"
#include "io/import/components.hpp"
#include "io/import/table.hpp"
#include "io/penpot/penpot.hpp"
#include "io/penpot/penpot_testing.hpp"

namespace io::penpot {
namespace {

namespace fs = std::filesystem;
using import::testing::RawZip;
using testing::Export;


std::vector<std::uint8_t> manifest_zip(RawZip z) {
  z.stored("manifest.json", R"({"files": [{"id": "f1"}]})");
  std::rotate(z.members.rbegin(), z.members.rbegin() + 1, z.members.rend());
  return z.build();
}

RawZip::Member zero_member(std::string name, std::uint64_t declared,
                           std::vector<std::uint8_t> data) {
  RawZip::Member m;
  m.name = std::move(name);
  m.method = 8;
  m.compressed = static_cast<std::uint32_t>(data.size());
  m.uncompressed = static_cast<std::uint32_t>(declared);
  m.data = std::move(data);
  return m;
}

// Components whose mains hold ten copies of the level below, ten levels
// deep, and one copy of the top: 10^10 objects asked for.
Export nested_components() {
  Export e;
  e.one_file().page(json{{"id", "p"}, {"name", "P"}});
  json top = json::array();
  for (int level = 0; level < 10; ++level) {
    const std::string main = "L" + std::to_string(level);
    top.push_back(main);
    json kids = json::array();
    for (int i = 0; i < 10; ++i) {
      const std::string id = main + "c" + std::to_string(i);
      kids.push_back(id);
      if (level == 0) {
        e.shape("p", json{{"id", id}, {"type", "group"}});
      } else {
        e.shape(
            "p",
            json{{"id", id}, {"type", "group"}, {"componentId", "c" + std::to_string(level - 1)}});
      }
    }
    e.shape("p", json{{"id", main},
                      {"type", "group"},
                      {"componentRoot", true},
                      {"mainInstance", true},
                      {"componentId", "c" + std::to_string(level)},
                      {"shapes", kids}});
  }
  top.push_back("top");
  e.shape("p", json{{"id", "top"}, {"type", "group"}, {"componentId", "c9"}});
  e.root("p", top);
  return e;
}

constexpr std::string_view kManyMembers = R"PY(
import json, zipfile
with zipfile.ZipFile('many.penpot', 'w', zipfile.ZIP_STORED) as z:
    z.writestr('manifest.json', json.dumps({'files': [{'id': 'f1'}]}))
    n = 0
    for p in range(3000):
        z.writestr(f'files/f1/pages/page{p}.json', json.dumps({'id': f'page{p}', 'name': f'Page {p}', 'index': 3000 - p}))
    while n < 65000 - 3001:
        p = n % 3000
        z.writestr(f'files/f1/pages/page{p}/s{n}.json',
                   json.dumps({'id': f's{n}', 'type': 'rect', 'x': n % 97, 'y': n % 89, 'width': 5, 'height': 5}))
        n += 1
)PY";

using Row = import::testing::HostileRow;

TEST(PenpotHostile, EveryExportIsImportedOrRefusedInBoundedMemory) {
  import::testing::ScratchDir dir("penpot-hostile");
  const auto bytes_to = [](std::vector<std::uint8_t> bytes) {
    return [bytes = std::move(bytes)](const fs::path& path) {
      import::testing::write_bytes(path, bytes);
    };
  };
  const auto export_to = [&](Export e) {
    return [e, &dir](const fs::path& path) { import::testing::write_bytes(path, e.zip(dir)); };
  };
  std::vector<Row> rows;
  rows.push_back({"a 1 MB page member declaring 1 GiB",
                  [](const fs::path& path) {
                    RawZip z;
                    z.members.push_back(zero_member("files/f1/pages/bomb.json", 1ull << 30,
                                                    import::testing::deflated_zeros(1ull << 30)));
                    import::testing::write_bytes(path, manifest_zip(z));
                  },
                  ""});
  rows.push_back({"a manifest declaring 1 GiB",
                  [](const fs::path& path) {
                    RawZip z;
                    z.members.push_back(zero_member("manifest.json", 1ull << 30,
                                                    import::testing::deflated_zeros(1ull << 30)));
                    import::testing::write_bytes(path, z.build());
                  },
                  kOlderExport});
  rows.push_back({"six pages of 256 MiB each",
                  [](const fs::path& path) {
                    RawZip z;
                    const auto data = import::testing::deflated_zeros(import::zip::kMaxMemberBytes);
                    for (int i = 0; i < 6; ++i)
                      z.members.push_back(zero_member(fmt::format("files/f1/pages/p{}.json", i),
                                                      import::zip::kMaxMemberBytes, data));
                    import::testing::write_bytes(path, manifest_zip(z));
                  },
                  ""});
  rows.push_back({"65,000 members and 3,000 pages",
                  [&](const fs::path& path) {
                    ASSERT_EQ(import::testing::run_python(dir.path(), kManyMembers), "");
                    fs::rename(dir.path() / "many.penpot", path);
                  },
                  ""});
  rows.push_back({"overlapping members",
                  [](const fs::path& path) {
                    RawZip z;
                    for (int i = 0; i < 200; ++i) {
                      z.stored(fmt::format("files/f1/pages/p{}.json", i), "{\"files\": []}");
                      z.members.back().local_offset = 0;
                      z.members.back().compressed = z.members.back().uncompressed = 25;
                    }
                    import::testing::write_bytes(path, manifest_zip(z));
                  },
                  ""});
  rows.push_back({"a manifest whose local header lies past the end",
                  [](const fs::path& path) {
                    RawZip z;
                    z.stored("manifest.json", "{}");
                    z.members.back().local_offset = 0x7ffffff0;
                    import::testing::write_bytes(path, z.build());
                  },
                  kOlderExport});
  {
    Export deep;
    deep.one_file().page(json{{"id", "p"}, {"name", "Deep"}});
    deep.root("p", json::array({"g0"}));
    for (int i = 0; i < 300; ++i) {
      deep.shape("p", json{{"id", "g" + std::to_string(i)},
                           {"type", "group"},
                           {"shapes", json::array({"g" + std::to_string(i + 1)})}});
    }
    rows.push_back({"a page nested 300 levels", export_to(deep), "", kDepthNote});
  }
  {
    Export self;
    self.one_file().page(json{{"id", "p"}, {"name", "Self"}});
    self.root("p", json::array({"g", "g"}));
    self.shape("p", json{{"id", "g"}, {"type", "frame"}, {"shapes", json::array({"g", "g", "g"})}});
    rows.push_back({"a group that lists itself", export_to(self), "", kCycleNote});
  }
  {
    Export repeated;
    repeated.one_file();
    for (int p = 0; p < 300; ++p) {
      const std::string page = "p" + std::to_string(p);
      repeated.page(json{{"id", page}, {"name", page}});
      json ids = json::array();
      for (int s = 0; s < 20; ++s) {
        ids.push_back("s" + std::to_string(s));
        repeated.shape(
            page,
            json{{"id", "s" + std::to_string(s)}, {"type", "rect"}, {"width", 1}, {"height", 1}});
      }
      repeated.root(page, ids);
    }
    rows.push_back({"shape ids repeated across 300 pages", export_to(repeated), "", kCycleNote});
  }
  rows.push_back({"components asking for 10^10 objects", export_to(nested_components()), "",
                  import::components::kTooLargeNote});
  rows.push_back({"a page of 40 MB of empty arrays, and one of 200 MB",
                  [](const fs::path& path) {
                    RawZip z;
                    std::string arrays = "{\"a\": [";
                    while (arrays.size() < 40'000'000) arrays += "[],";
                    arrays += "[]]}";
                    z.deflated("files/f1/pages/p1.json", import::testing::bytes_of(arrays));
                    arrays.pop_back();
                    arrays.pop_back();
                    while (arrays.size() < 200'000'000) arrays += "[],";
                    arrays += "[]]}";
                    z.deflated("files/f1/pages/p2.json", import::testing::bytes_of(arrays));
                    import::testing::write_bytes(path, manifest_zip(z));
                  },
                  "", kTooLargeJsonNote});
  rows.push_back({"not a zip", bytes_to(import::testing::bytes_of("PK\x03\x04 nothing")), kNotZip});

  // Every row ran: a row that stopped the table would leave the later ones unread.
  EXPECT_EQ(import::testing::expect_hostile_rows(rows, dir.path(), "penpot",
                                                 double(import::zip::kMaxHandedOut)),
            rows.size());
}

}  // namespace
}  // namespace io::penpot
