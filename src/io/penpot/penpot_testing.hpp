#pragma once

// For tests of the Penpot importer: an export assembled member by member from
// hand-written JSON and zipped by python3's zipfile, and a small PNG.

#include <zlib.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "io/import/zip_testing.hpp"

namespace io::penpot::testing {

using json = nlohmann::json;
using import::testing::ScratchDir;

// A PNG of w by h opaque pixels of one colour.
inline std::vector<std::uint8_t> png(std::uint32_t w, std::uint32_t h,
                                     std::array<std::uint8_t, 3> rgb = {200, 40, 40}) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  const auto be32 = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<std::uint8_t>(x >> s));
  };
  const auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
    be32(out, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    be32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
  };
  std::vector<std::uint8_t> header;
  be32(header, w);
  be32(header, h);
  header.insert(header.end(), {8, 2, 0, 0, 0});
  chunk("IHDR", header);
  std::vector<std::uint8_t> raw;
  for (std::uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);
    for (std::uint32_t x = 0; x < w; ++x) raw.insert(raw.end(), rgb.begin(), rgb.end());
  }
  std::vector<std::uint8_t> packed(compressBound(static_cast<uLong>(raw.size())));
  uLongf size = static_cast<uLongf>(packed.size());
  compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  packed.resize(size);
  chunk("IDAT", packed);
  chunk("IEND", {});
  return out;
}

// The members of an export in the layout the importer reads.
struct Export {
  std::string file = "f1";
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> members;

  Export& raw(std::string name, std::string_view text) {
    members.emplace_back(std::move(name), std::vector<std::uint8_t>(text.begin(), text.end()));
    return *this;
  }
  Export& manifest(const json& files) {
    return raw("manifest.json", json{{"version", 1}, {"files", files}}.dump());
  }
  Export& one_file() { return manifest(json::array({json{{"id", file}, {"name", "Design"}}})); }
  Export& page(const json& page) {
    return raw("files/" + file + "/pages/" + page.value("id", std::string("p")) + ".json",
               page.dump());
  }
  Export& shape(std::string_view page_id, const json& shape) {
    return raw("files/" + file + "/pages/" + std::string(page_id) + "/" +
                   shape.value("id", std::string("s")) + ".json",
               shape.dump());
  }
  // The page's root, listing the top-level shapes.
  Export& root(std::string_view page_id, const json& shapes) {
    return shape(page_id, json{{"id", "00000000-0000-0000-0000-000000000000"},
                               {"type", "frame"},
                               {"name", "Root Frame"},
                               {"shapes", shapes}});
  }
  Export& media(std::string_view id, std::vector<std::uint8_t> bytes) {
    members.emplace_back("objects/" + std::string(id), std::move(bytes));
    return *this;
  }

  // The archive, written by python3's zipfile.
  [[nodiscard]] std::vector<std::uint8_t> zip(const ScratchDir& dir) const {
    json spec = json::array();
    for (std::size_t i = 0; i < members.size(); ++i) {
      const auto staged = dir.path() / ("member-" + std::to_string(i));
      import::testing::write_bytes(staged, members[i].second);
      spec.push_back(json::array({members[i].first, staged.string()}));
    }
    const auto list = dir.path() / "members.json";
    const auto out = dir.path() / "export.penpot";
    const std::string text = spec.dump();
    import::testing::write_bytes(list, std::vector<std::uint8_t>(text.begin(), text.end()));
    const std::string script =
        "import json, zipfile\n"
        "with zipfile.ZipFile('export.penpot', 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for name, path in json.load(open('members.json')):\n"
        "        z.writestr(name, open(path, 'rb').read())\n";
    if (const std::string error = import::testing::run_python(dir.path(), script); !error.empty()) {
      return {};
    }
    return import::testing::read_bytes(out);
  }
};

}  // namespace io::penpot::testing
