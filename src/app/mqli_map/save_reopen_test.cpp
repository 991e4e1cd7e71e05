// Whatever opens must save into a file that opens again, and saving that
// file again must give the same bytes: nothing the program writes is refused
// on the way back, and nothing grows from save to save.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "app/mqli_map/load.hpp"
#include "app/mqli_map/save.hpp"
#include "io/mqli/decode.hpp"
#include "base/testing/test_paths.hpp"

namespace app::mqli_map {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<fs::path> fixtures() {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(fs::path(MQL_SOURCE_DIR) / "tests/fixtures"))
    if (e.is_regular_file() && e.path().extension() == ".mqli") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

std::string save_bytes(const load::OpenedDocument& opened) {
  return io::mqli::encode_document(
      save::document_to_file(opened.loaded.document, *opened.loaded.base, {}));
}

// Open, save, open, save. Returns whether the bytes opened at all; every
// failure after that is a test failure.
bool reopens(std::string_view bytes, std::string* first_save = nullptr) {
  const auto opened = load::open_document(bytes, "Reopen", load::no_layout());
  if (!opened) return false;
  const std::string saved = save_bytes(*opened);
  if (first_save) *first_save = saved;
  const auto again = load::open_document(saved, "Reopen", load::no_layout());
  EXPECT_TRUE(again.has_value()) << "the saved file is refused: "
                                 << (again ? "" : load::message(again.error())) << "\n"
                                 << saved.substr(0, 400);
  if (!again) return true;
  EXPECT_EQ(save_bytes(*again), saved) << "the second save differs from the first";
  return true;
}

std::string with_first_frame(std::string_view shape) {
  return std::string(
             R"({"format":"marqueline","version":5,"width":640,"height":480,"artboardsListed":true,"objects":[)"
             R"({"id":"00000000-0000-4000-8000-000000000001","kind":"layer"},)"
             R"({"id":"00000000-0000-4000-8000-000000000002","kind":"frame","parent":"00000000-0000-4000-8000-000000000001","shape":)") +
         std::string(shape) + "}]}";
}

TEST(SaveReopen, DegenerateFirstBoard) {
  const char* const shapes[] = {
      R"({"kind":"rectangle","rect":[0,0,0,50],"placement":[1,0,0,1,0,0]})",
      R"({"kind":"rectangle","rect":[0,0,50,0],"placement":[1,0,0,1,0,0]})",
      R"({"kind":"rectangle","rect":[10,0,0,50],"placement":[1,0,0,1,0,0]})",
      R"({"kind":"rectangle","rect":[0,0,50,50],"placement":[0,0,0,1,0,0]})",
      R"({"kind":"rectangle","rect":[0,0,50,50],"placement":[0,0,0,0,0,0]})",
      R"({"kind":"rectangle","rect":[0,0,50,50],"placement":[1e300,0,0,1,0,0]})",
      R"({"kind":"rectangle","rect":[0,0,50,50],"placement":[1e300,0,0,1e300,0,0]})",
      R"({"kind":"rectangle","rect":[0,0,50,50],"placement":[-1,0,0,-1,0,0]})",
  };
  for (const char* shape : shapes) {
    SCOPED_TRACE(shape);
    std::string saved;
    ASSERT_TRUE(reopens(with_first_frame(shape), &saved)) << "the file itself must open";
    const json file = json::parse(saved);
    const double w = file.at("width").get<double>();
    const double h = file.at("height").get<double>();
    EXPECT_TRUE(std::isfinite(w) && w > 0 && std::isfinite(h) && h > 0) << w << " x " << h;
  }
  // A sound first board still gives the size; a degenerate one keeps the
  // document's previous size.
  std::string saved;
  ASSERT_TRUE(reopens(
      with_first_frame(R"({"kind":"rectangle","rect":[0,0,300,200],"placement":[1,0,0,1,0,0]})"),
      &saved));
  EXPECT_EQ(json::parse(saved).at("width"), 300);
  EXPECT_EQ(json::parse(saved).at("height"), 200);
  ASSERT_TRUE(reopens(
      with_first_frame(R"({"kind":"rectangle","rect":[0,0,0,50],"placement":[1,0,0,1,0,0]})"),
      &saved));
  EXPECT_EQ(json::parse(saved).at("width"), 640);
  EXPECT_EQ(json::parse(saved).at("height"), 480);
}

// Changes a parsed file in ways that keep it JSON: numbers pushed to their
// edges, members dropped, kinds swapped.
class Mutator {
 public:
  explicit Mutator(unsigned seed) : rng_(seed) {}

  json operator()(json v) {
    std::vector<json*> numbers, objects;
    std::vector<json*> stack{&v};
    while (!stack.empty()) {
      json* at = stack.back();
      stack.pop_back();
      if (at->is_number()) numbers.push_back(at);
      if (at->is_object()) objects.push_back(at);
      if (at->is_structured())
        for (auto& child : *at) stack.push_back(&child);
    }
    static const double kEdges[] = {0, -1, 1e300, -1e300, 1e-300, 0.5, 4294967296.0, 1e15, -0.0};
    static const char* const kKinds[] = {"layer", "group", "frame", "path", "text",
                                         "image", "instance", "rectangle", "ellipse"};
    const int edits = 1 + static_cast<int>(rng_() % 3);
    for (int i = 0; i < edits; ++i) {
      switch (rng_() % 3) {
        case 0:
          if (!numbers.empty()) *numbers[rng_() % numbers.size()] = kEdges[rng_() % std::size(kEdges)];
          break;
        case 1:
          if (!objects.empty()) {
            json& o = *objects[rng_() % objects.size()];
            if (!o.empty()) {
              auto it = o.begin();
              std::advance(it, static_cast<long>(rng_() % o.size()));
              o.erase(it);
              // Pointers into what was erased are gone.
              return (*this)(std::move(v));
            }
          }
          break;
        default:
          if (!objects.empty()) {
            json& o = *objects[rng_() % objects.size()];
            if (o.contains("kind") && o["kind"].is_string())
              o["kind"] = kKinds[rng_() % std::size(kKinds)];
          }
          break;
      }
    }
    return v;
  }

 private:
  std::mt19937 rng_;
};

TEST(SaveReopen, EveryOpenedFileReopens) {
  std::size_t opened = 0;
  std::size_t mutated_opened = 0;
  for (const fs::path& p : fixtures()) {
    SCOPED_TRACE(p.string());
    const std::string bytes = read(p);
    if (reopens(bytes)) ++opened;
    const json parsed = json::parse(bytes, nullptr, false);
    if (parsed.is_discarded()) continue;
    Mutator mutate(static_cast<unsigned>(std::hash<std::string>{}(p.filename().string())));
    for (int round = 0; round < 40; ++round) {
      const std::string changed = mutate(parsed).dump();
      SCOPED_TRACE(changed.substr(0, 300));
      if (reopens(changed)) ++mutated_opened;
    }
  }
  EXPECT_GT(opened, 10u);
  EXPECT_GT(mutated_opened, 200u) << "the mutations must leave most files openable";
}


// Component `name` (uuid ending in `n`) holding a rectangle and an instance
// of the component whose uuid ends in `inner`.
std::string component_holding(char n, char inner, const char* name) {
  const std::string id = std::string("00000000-0000-4000-8000-00000000010") + n;
  const std::string rect = std::string("00000000-0000-4000-8000-00000000020") + n;
  const std::string inst = std::string("00000000-0000-4000-8000-00000000030") + n;
  const std::string main = std::string("00000000-0000-4000-8000-00000000010") + inner;
  return R"({"id":")" + id + R"(","kind":"group","name":")" + name +
         R"(","parent":"00000000-0000-4000-8000-000000000001","component":{"placement":[1,0,0,1,0,0]}},)"
         R"({"id":")" + rect + R"(","kind":"path","name":"Box","parent":")" + id +
         R"(","shape":{"kind":"rectangle","rect":[0,0,10,10],"placement":[1,0,0,1,0,0]}},)"
         R"({"id":")" + inst + R"(","kind":"group","name":"Inner","parent":")" + id +
         R"(","instance":{"master":")" + main + R"(","placement":[1,0,0,1,0,20]}})";
}

TEST(SaveReopen, MutualComponentsReachFixedPoint) {
  const std::string head =
      R"({"format":"marqueline","version":5,"width":640,"height":480,"artboardsListed":true,"objects":[)"
      R"({"id":"00000000-0000-4000-8000-000000000001","kind":"layer"},)";
  // An instance of A outside every component expands A in full, down to
  // where the loop is cut.
  const std::string use =
      R"({"id":"00000000-0000-4000-8000-000000000401","kind":"group","name":"Use","parent":"00000000-0000-4000-8000-000000000001","instance":{"master":"00000000-0000-4000-8000-000000000101","placement":[1,0,0,1,100,0]}})";
  struct Case {
    const char* what;
    std::string objects;
    std::size_t notes;
  };
  const Case cases[] = {
      {"A holds B, B holds A",
       component_holding('1', '2', "A") + "," + component_holding('2', '1', "B") + "," + use, 1},
      {"a chain of three",
       component_holding('1', '2', "A") + "," + component_holding('2', '3', "B") + "," +
           component_holding('3', '1', "C") + "," + use,
       1},
      // Its own instance inside it is broken and becomes a group: no loop.
      {"A holds itself", component_holding('1', '1', "A") + "," + use, 0},
      {"no loop: A holds B", component_holding('1', '2', "A") + "," +
           R"({"id":"00000000-0000-4000-8000-000000000102","kind":"group","name":"B","parent":"00000000-0000-4000-8000-000000000001","component":{"placement":[1,0,0,1,0,0]}},)" +
           use, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = head + c.objects + "]}";
    std::string bytes = file;
    std::vector<std::size_t> sizes;
    for (int round = 0; round < 4; ++round) {
      auto opened = load::open_document(bytes, "Cycle", load::no_layout());
      ASSERT_TRUE(opened.has_value()) << load::message(opened.error());
      ASSERT_EQ(opened->notes.size(), c.notes) << "the cut is noted once";
      if (c.notes > 0) {
        EXPECT_NE(opened->notes.front().find("“A”"), std::string::npos) << opened->notes.front();
      }
      const std::string saved = save_bytes(*opened);
      sizes.push_back(saved.size());
      if (round > 0) {
        EXPECT_EQ(saved, bytes) << "round " << round;
      }
      bytes = saved;
    }
    EXPECT_EQ(sizes.front(), sizes.back());
  }
}

}  // namespace
}  // namespace app::mqli_map
