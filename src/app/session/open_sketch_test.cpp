// A Sketch file opened as the window opens it: its pages with their
// artboards as frames, its shared colours as colour tokens, and its symbol
// instances as instances whose text overrides survive a save.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "app/session/reopen_testing.hpp"
#include "app/session/session_testing.hpp"
#include "app/testing/sandbox.hpp"
#include "io/mqli/decode.hpp"
#include "io/sketch/sketch_testing.hpp"

namespace app::session {
namespace {

namespace fs = std::filesystem;
using namespace io::sketch::testing;

File two_pages() {
  json label = text("Label", 0, 0, 80, 20, "OK",
                    json::array({string_range(0, 2, font_attributes("F", 12))}));
  label["do_objectID"] = oid("LBL");
  File f(std::vector<json>{
      page("p1", "Parts",
           json::array({master("Button", "S1", 0, 0, 80, 20, json::array({label}))})),
      page("p2", "Screens",
           json::array(
               {artboard("Home", 0, 0, 400, 300,
                         json::array({instance("Cancel button", "S1", 300, 200, 80, 20,
                                               json::array({override_value(
                                                   oid("LBL") + "_stringValue", "Cancel")}))})),
                artboard("About", 500, 0, 400, 300, json::array())}))});
  f.colours =
      json::array({colour_asset("Brand", colour(1, 0, 0)), colour_asset("Ink", colour(0, 0, 0))});
  return f;
}

TEST(SessionOpenSketch, PagesFramesTokensAndOverridesSurviveASave) {
  testing::Sandbox box;
  io::import::testing::ScratchDir dir("sketch-open");
  const fs::path file = dir.path() / "Kit.sketch";
  io::import::testing::write_bytes(file, two_pages().zip(dir));

  const auto reopened = open_and_save(file, dir.path() / "Kit.mqli");
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->pages, (std::vector<std::string>{"Parts", "Screens"}));
  const auto& doc = reopened->saved;

  std::vector<std::string> tokens;
  for (const auto& t : doc.tokens) {
    tokens.push_back(t.name);
    EXPECT_EQ(t.kind, io::mqli::TokenKind::Color);
  }
  EXPECT_EQ(tokens, (std::vector<std::string>{"Brand", "Ink"}));

  // Frames by page, in page order.
  std::map<std::string, std::vector<std::string>> frames;
  const auto page_name = [&](const io::mqli::MqliObject& o) {
    const io::mqli::MqliObject* at = &o;
    for (std::size_t steps = 0; at && at->parent && steps < doc.objects.size(); ++steps) {
      const auto up = std::find_if(doc.objects.begin(), doc.objects.end(),
                                   [&](const auto& p) { return p.id == *at->parent; });
      at = up == doc.objects.end() ? nullptr : &*up;
    }
    for (const auto& p : doc.pages)
      if (at && at->page == p.id) return p.name;
    return std::string("?");
  };
  const io::mqli::MqliObject* copy = nullptr;
  for (const auto& o : doc.objects) {
    if (o.kind == io::mqli::MqliObjectKind::Frame) frames[page_name(o)].push_back(o.name);
    if (o.name == "Cancel button") copy = &o;
  }
  EXPECT_EQ(frames["Parts"], std::vector<std::string>{"Button"});
  EXPECT_EQ(frames["Screens"], (std::vector<std::string>{"Home", "About"}));
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(copy->instance);
  ASSERT_EQ(copy->instance->overrides.size(), 1u);
  EXPECT_EQ(copy->instance->overrides.begin()->second.text, "Cancel");
}

}  // namespace
}  // namespace app::session
