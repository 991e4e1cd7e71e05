// The missing-fonts note of the real program, on a file whose text names a
// family no font provides.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/testing/private_session.hpp"
#include "app/testing/sandbox.hpp"
#include "base/testing/test_paths.hpp"

namespace app {
namespace {

using namespace app::testing;
namespace process = base::process;

TEST(MissingFontsInTheProgram, AnOpenedFileWithAnAbsentFamilyIsNoted) {
  PrivateDisplay display;
  PrivateBus bus;
  ASSERT_TRUE(display.ok()) << "Xvfb did not start";
  ASSERT_TRUE(bus.ok()) << "dbus-daemon did not start";
  Sandbox sandbox;
  // The type fixture with its text set in a family that does not exist.
  std::ifstream in(std::string(MQL_SOURCE_DIR) + "/tests/fixtures/mqli/type.mqli");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string from = "\"family\":\"Sans Serif\"";
  const auto at = text.find(from);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, from.size(), "\"family\":\"Gone Grotesk\"");
  const auto file = sandbox.root() / "gone.mqli";
  std::ofstream(file) << text;

  auto command = sandbox.command(
      {file.string()}, {"GSK_RENDERER=cairo", "MARQUELINE_NON_UNIQUE=1",
                        "DISPLAY=" + display.name(), "DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
  command.stdout_mode = process::Stdio::Null;
  command.stderr_mode = process::Stdio::Null;
  auto child = process::spawn(command);
  ASSERT_TRUE(child.has_value());
  const std::string note =
      "NOTE Missing fonts: One font is missing: Gone Grotesk. Its text shows in a close installed "
      "font. To pick another, select the text and use the Font field in Properties, Text "
      "section.";
  EXPECT_TRUE(eventually([&] { return sandbox.read_log().find(note) != std::string::npos; }))
      << sandbox.read_log();
  // The note is written before the window shows; close it once it does.
  std::optional<WindowInfo> shown;
  ASSERT_TRUE(eventually([&] { return (shown = display.shown_document_window()).has_value(); }));
  display.request_close(shown->id);
  EXPECT_TRUE(eventually([&] {
    auto polled = child->try_wait();
    return polled && *polled;
  }));
}

}  // namespace
}  // namespace app
