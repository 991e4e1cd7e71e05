#include "suite/settings/presets.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace suite::settings::presets {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "mql-presets-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SettingsPresets, ReadNormaliseAndWrite) {
  TempDir tmp;
  const fs::path file = tmp.path / "presets.json";
  const json empty = json::parse(
      R"({"documents":{"hidden":[],"saved":[]},"frames":{"hidden":[],"saved":[]}})");
  EXPECT_EQ(read(file), empty);
  std::ofstream(file) << " \n";
  EXPECT_EQ(read(file), empty);

  EXPECT_EQ(normalise(json::parse(
                R"({"frames":{"hidden":["A4",3],"saved":[{"name":"Card","width":85,"height":55,"unit":"mm","x":1},{"name":"Bad","width":"1","height":2,"unit":"px"},7]},"other":1})")),
            json::parse(
                R"({"frames":{"hidden":["A4"],"saved":[{"name":"Card","width":85,"height":55,"unit":"mm"}]}})"));
  EXPECT_EQ(normalise(json::parse(R"({"documents":[]})")),
            json::parse(R"({"documents":{"hidden":[],"saved":[]}})"));

  // Writing keeps the file's other members and sections.
  std::ofstream(file, std::ios::trunc)
      << R"({"keep":true,"documents":{"hidden":["Letter"],"saved":[]},"version":0})";
  ASSERT_TRUE(write(file, json::parse(R"({"frames":{"hidden":["Phone"]}})")));
  EXPECT_EQ(json::parse(read_text(file)),
            json::parse(
                R"({"keep":true,"documents":{"hidden":["Letter"],"saved":[]},"frames":{"hidden":["Phone"],"saved":[]},"version":1})"));
  EXPECT_EQ(read(file)->at("frames").at("hidden"), json::parse(R"(["Phone"])"));

  // A file that is not presets is neither read nor replaced.
  std::ofstream(file, std::ios::trunc) << "[1]";
  EXPECT_EQ(read(file).error(), file.string() + " is not a JSON object.");
  EXPECT_EQ(write(file, json::object()).error(),
            "Could not save: " + file.string() +
                " exists but can't be read as presets. Fix or move it, then try again.");
  EXPECT_EQ(read_text(file), "[1]");
}

}  // namespace
}  // namespace suite::settings::presets
