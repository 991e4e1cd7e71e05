#include "app/cli/gl.hpp"

#include <gtest/gtest.h>

#include "app/testing/private_session.hpp"
#include "app/testing/sandbox.hpp"

namespace app::gl {
namespace {

using namespace app::testing;

TEST(GlProbeChild, ExitCodeSaysWhetherGlWorks) {
  Sandbox sandbox;
  PrivateDisplay display;
  ASSERT_TRUE(display.ok());
  const std::string on_display = "DISPLAY=" + display.name();
  struct Case {
    const char* name;
    std::vector<std::string> env;
    int code;
    std::string err;
  };
  const Case cases[] = {
      {"GL on the virtual display", {on_display}, 0, ""},
      {"GL disabled",
       {on_display, "GDK_DEBUG=gl-disable"},
       1,
       "GL support disabled via GDK_DEBUG\n"},
      {"no display", {}, 3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = sandbox.run({"--gl-probe", "--version"}, c.env);
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "") << "the probe runs nothing else";
  }
  EXPECT_FALSE(std::filesystem::exists(sandbox.state_dir() / "app.log"))
      << "the probe logs nothing";
}

TEST(GlCheckAtStart, UnusableGlFallsBackToCairoWithAWarning) {
  Sandbox sandbox;
  PrivateDisplay display;
  ASSERT_TRUE(display.ok());
  const std::string warning =
      "marqueline-beta: OpenGL is not usable (GL support disabled via GDK_DEBUG); using the "
      "Cairo renderer (GSK_RENDERER=cairo)";

  const auto r = sandbox.run({"--version"}, {"DISPLAY=" + display.name(), "GDK_DEBUG=gl-disable"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "marqueline-beta 0.2.3-beta.5\n");
  EXPECT_EQ(r.err, warning + "\n");

  const std::string log = sandbox.read_log();
  ASSERT_EQ(log.size(), 15 + 6 + warning.size() + 1) << log;
  EXPECT_EQ(log.substr(15), " WARN " + warning + "\n");

  // With GL working nothing is said.
  Sandbox fine;
  const auto quiet = fine.run({"--version"}, {"DISPLAY=" + display.name()});
  EXPECT_EQ(quiet.exit_code, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(fine.read_log(), "");
}

}  // namespace
}  // namespace app::gl
