// A Penpot export opened as the window opens it: its pages in "index"
// order, its linked copies still instances whose override keys survive a
// save.

#include <gtest/gtest.h>

#include "app/session/reopen_testing.hpp"
#include "app/session/session_testing.hpp"
#include "app/testing/sandbox.hpp"
#include "io/mqli/decode.hpp"
#include "io/penpot/penpot_testing.hpp"

namespace app::session {
namespace {

namespace fs = std::filesystem;
using io::penpot::testing::Export;
using json = nlohmann::json;

json title(std::string id, std::string words) {
  const json leaf{{"text", std::move(words)}};
  const json paragraph{{"children", json::array({leaf})}};
  return json{
      {"id", std::move(id)},
      {"type", "text"},
      {"name", "Title"},
      {"x", 0},
      {"y", 0},
      {"width", 80},
      {"height", 20},
      {"content", {{"children", json::array({json{{"children", json::array({paragraph})}}})}}}};
}

Export components_on_two_pages() {
  Export e;
  e.one_file();
  e.page(json{{"id", "screens"}, {"name", "Screens"}, {"index", 1}});
  e.page(json{{"id", "parts"}, {"name", "Parts"}, {"index", 0}});
  e.root("parts", json::array({"main"}));
  e.shape("parts", json{{"id", "main"},
                        {"type", "group"},
                        {"name", "Button"},
                        {"componentRoot", true},
                        {"mainInstance", true},
                        {"componentId", "c1"},
                        {"width", 80},
                        {"height", 20},
                        {"shapes", json::array({"label"})}});
  e.shape("parts", title("label", "OK"));
  e.root("screens", json::array({"copy"}));
  e.shape("screens", json{{"id", "copy"},
                          {"type", "group"},
                          {"name", "Cancel button"},
                          {"componentId", "c1"},
                          {"x", 300},
                          {"y", 200},
                          {"width", 80},
                          {"height", 20},
                          {"shapes", json::array({"copy-label"})}});
  e.shape("screens", title("copy-label", "Cancel"));
  return e;
}

TEST(SessionOpenPenpot, PagesInIndexOrderAndOverrideKeysKeptBySave) {
  testing::Sandbox box;
  io::import::testing::ScratchDir dir("penpot-open");
  const fs::path file = dir.path() / "Kit.penpot";
  io::import::testing::write_bytes(file, components_on_two_pages().zip(dir));

  const auto reopened = open_and_save(file, dir.path() / "Kit.mqli");
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->pages, (std::vector<std::string>{"Parts", "Screens"}));
  const io::mqli::MqliObject* copy = nullptr;
  for (const auto& o : reopened->saved.objects)
    if (o.name == "Cancel button") copy = &o;
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(copy->instance);
  ASSERT_EQ(copy->instance->overrides.count("Title"), 1u);
  EXPECT_EQ(copy->instance->overrides.at("Title").text, "Cancel");
}

}  // namespace
}  // namespace app::session
