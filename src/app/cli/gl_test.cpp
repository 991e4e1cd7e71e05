#include "app/cli/gl.hpp"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>

namespace app::gl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "mql-gl-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// A stand-in for the program: a script that answers --gl-probe as told.
fs::path fake_probe(const fs::path& dir, const std::string& body) {
  static int counter = 0;
  const fs::path script = dir / ("probe" + std::to_string(counter++));
  std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

// Sets or clears variables for one test and puts them back afterwards.
class EnvGuard {
 public:
  EnvGuard() {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
      ::unsetenv(name);
    }
  }
  ~EnvGuard() {
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      if (saved_[i]) {
        ::setenv(kNames[i], saved_[i]->c_str(), 1);
      } else {
        ::unsetenv(kNames[i]);
      }
    }
  }
  static void set(const char* name, std::optional<std::string> value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  static std::optional<std::string> get(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }

 private:
  static constexpr const char* kNames[] = {"GSK_RENDERER", "MARQUELINE_GL_PROBE", "GDK_DISABLE",
                                           "GDK_DEBUG"};
  std::vector<std::optional<std::string>> saved_;
};

TEST(GlCheck, RendererVariablesGainTheirEntriesOnce) {
  struct Case {
    std::optional<std::string_view> current;
    std::string disable;
    std::string debug;
  };
  const Case cases[] = {
      {std::nullopt, "gl,vulkan", "gl-disable,vulkan-disable"},
      {"", "gl,vulkan", "gl-disable,vulkan-disable"},
      {"vulkan", "vulkan,gl", "vulkan,gl-disable,vulkan-disable"},
      {"gl: dmabuf", "gl,dmabuf,vulkan", "gl,dmabuf,gl-disable,vulkan-disable"},
      {"GL", "GL,gl,vulkan", "GL,gl-disable,vulkan-disable"},
      {"misc,gl-disable", "misc,gl-disable,gl,vulkan", "misc,gl-disable,vulkan-disable"},
      {",,gl,,vulkan,", "gl,vulkan", "gl,vulkan,gl-disable,vulkan-disable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.current.value_or("(unset)")));
    EXPECT_EQ(gdk_disable_value(c.current), c.disable);
    EXPECT_EQ(gdk_debug_value(c.current), c.debug);
  }
}

TEST(GlCheck, VerdictFollowsHowTheProbeEnded) {
  using base::process::ExitStatus;
  struct Case {
    const char* name;
    ExitStatus status;
    std::optional<std::string> line;
    std::optional<std::string> verdict;
  };
  const Case cases[] = {
      {"success", {0, std::nullopt}, "noise", std::nullopt},
      {"no display is no verdict", {3, std::nullopt}, "cannot open display", std::nullopt},
      {"GL step failed", {1, std::nullopt}, "GLX is not supported", "GLX is not supported"},
      {"failed silently", {1, std::nullopt}, std::nullopt, "a GL context could not be made"},
      {"other code", {2, std::nullopt}, std::nullopt, "a GL context could not be made"},
      {"crash", {std::nullopt, 11}, "ignored", "the GL check crashed with signal 11"},
      {"other end",
       {std::nullopt, std::nullopt},
       std::nullopt,
       "the GL check ended without a result"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(probe_verdict(c.status, c.line), c.verdict);
  }
}

TEST(GlCheck, ProbeOfARealChildGivesItsReason) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string script;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {"usable", "exit 0", std::nullopt},
      {"no display", "echo 'cannot open display' >&2; exit 3", std::nullopt},
      {"first non-blank line, trimmed",
       R"(printf '\n   \r\n  eglInitialize failed \r\nsecond line\n' >&2; exit 1)",
       "eglInitialize failed"},
      {"silent failure", "exit 1", "a GL context could not be made"},
      {"crash", "kill -SEGV $$", "the GL check crashed with signal 11"},
      {"chatty probe does not stall",
       "head -c 300000 /dev/zero | tr '\\0' 'x' >&2; echo >&2; exit 1", std::string(65536, 'x')},
      {"the arguments ask for the driver files",
       R"([ "$#" = 2 ] && [ "$1" = --gl-probe ] && [ "$2" = --driver-files ] || exit 1)",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_probe(fake_probe(dir.path, c.script), 5s), c.reason);
  }
}

TEST(GlCheck, HangingProbeIsKilledAtTheTimeLimit) {
  TempDir dir;
  const fs::path pid_file = dir.path / "pid";
  const auto start = std::chrono::steady_clock::now();
  const auto reason =
      run_probe(fake_probe(dir.path, "echo $$ > " + pid_file.string() + "; exec sleep 30"), 300ms);
  EXPECT_EQ(reason, "the GL check did not finish");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  pid_t pid = 0;
  std::ifstream(pid_file) >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_NE(::kill(pid, 0), 0) << "the probe still runs";
}

TEST(GlCheck, ProbeThatCannotStartIsNoVerdict) {
  EXPECT_EQ(run_probe("/nonexistent/marqueline-beta", 1s), std::nullopt);
}

TEST(GlCheck, SkipsWhenTheRendererIsChosenOrTheCheckIsOff) {
  TempDir dir;
  const fs::path ran = dir.path / "ran";
  const fs::path probe = fake_probe(dir.path, "echo x >> " + ran.string() + "; exit 0");
  struct Case {
    std::optional<std::string> renderer;
    std::optional<std::string> gl_probe;
    bool probes;
  };
  const Case cases[] = {
      {"gl", std::nullopt, false},        {"cairo", std::nullopt, false},
      {"", std::nullopt, true},           {std::nullopt, "0", false},
      {std::nullopt, "00", true},         {std::nullopt, "false", true},
      {std::nullopt, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.renderer.value_or("-") + " / " + c.gl_probe.value_or("-"));
    EnvGuard guard;
    EnvGuard::set("GSK_RENDERER", c.renderer);
    EnvGuard::set("MARQUELINE_GL_PROBE", c.gl_probe);
    fs::remove(ran);
    EXPECT_EQ(check_with(probe, 5s), std::nullopt);
    EXPECT_EQ(fs::exists(ran), c.probes);
    EXPECT_EQ(EnvGuard::get("GSK_RENDERER"), c.renderer) << "left alone when GL works";
  }
}

TEST(GlCheck, FailureSwitchesThisProcessAndItsChildrenToCairo) {
  TempDir dir;
  EnvGuard guard;
  EnvGuard::set("GDK_DISABLE", "vulkan");
  EnvGuard::set("GDK_DEBUG", "misc");
  const fs::path probe = fake_probe(dir.path, "echo 'no GL here' >&2; exit 1");
  ::testing::internal::CaptureStderr();
  const auto reason = check_with(probe, 5s);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(reason, "no GL here");
  EXPECT_EQ(EnvGuard::get("GSK_RENDERER"), "cairo");
  EXPECT_EQ(EnvGuard::get("GDK_DISABLE"), "vulkan,gl");
  EXPECT_EQ(EnvGuard::get("GDK_DEBUG"), "misc,gl-disable,vulkan-disable");
  EXPECT_EQ(err,
            "marqueline-beta: OpenGL is not usable (no GL here); using the Cairo renderer "
            "(GSK_RENDERER=cairo)\n");

  // A second check leaves it at that: the renderer is chosen now.
  EXPECT_EQ(check_with(probe, 5s), std::nullopt);
}

TEST(GlCheckCache, VerdictServesWhileKeyAndDriverFilesStay) {
  TempDir dir;
  const fs::path driver = dir.path / "libGLX_fake.so";
  std::ofstream(driver) << "v1";
  ProbeResult works;
  works.clean = true;
  works.driver_files = {driver.string()};
  ProbeResult fails = works;
  fails.reason = "no GL here";
  const std::string text = cache_text("gtk 4.8.3 x11", works);

  EXPECT_EQ(cached_verdict(text, "gtk 4.8.3 x11"), std::optional<std::optional<std::string>>(
                                                       std::optional<std::string>()));
  EXPECT_EQ(cached_verdict(cache_text("k", fails), "k"),
            std::optional<std::optional<std::string>>("no GL here"));
  struct Case {
    const char* name;
    std::string text;
    std::string key;
  };
  const Case refused[] = {
      {"another GTK or environment", text, "gtk 4.10.0 x11"},
      {"cut short", text.substr(0, text.size() - 1), "gtk 4.8.3 x11"},
      {"no driver file", "marqueline-gl-check 1\nkey k\nworks\n", "k"},
      {"unknown verdict", "marqueline-gl-check 1\nkey k\nmaybe\nfile 1 2 3 /x\n", "k"},
      {"another format", "marqueline-gl-check 2\nkey k\nworks\nfile 1 2 3 /x\n", "k"},
      {"not ours", std::string(100000, 'x'), "k"},
      {"", "", "k"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cached_verdict(c.text, c.key), std::nullopt);
  }
  // The driver was replaced: the verdict no longer serves.
  fs::remove(driver);
  std::ofstream(driver) << "v2, longer";
  EXPECT_EQ(cached_verdict(text, "gtk 4.8.3 x11"), std::nullopt);
  fs::remove(driver);
  EXPECT_EQ(cached_verdict(text, "gtk 4.8.3 x11"), std::nullopt);
}

TEST(GlCheckCache, LaterStartsSkipTheProbeUntilTheDriverChanges) {
  TempDir dir;
  EnvGuard guard;
  const fs::path ran = dir.path / "ran";
  const fs::path driver = dir.path / "swrast_dri.so";
  std::ofstream(driver) << "driver";
  const fs::path cache = dir.path / "cache" / "gl-check";
  auto probe_with = [&](const std::string& tail) {
    return fake_probe(dir.path, "echo x >> " + ran.string() + "; echo 'file " + driver.string() +
                                    "'; " + tail);
  };
  auto runs = [&] {
    std::ifstream in(ran);
    return std::count(std::istreambuf_iterator<char>(in), {}, '\n');
  };

  const fs::path ok = probe_with("exit 0");
  Check first = Check::begin(ok, cache, 5s);
  EXPECT_TRUE(first.probing());
  EXPECT_EQ(first.settle(), std::nullopt);
  EXPECT_EQ(first.settle(), std::nullopt) << "settled once";
  EXPECT_TRUE(fs::exists(cache));
  Check second = Check::begin(ok, cache, 5s);
  EXPECT_FALSE(second.probing());
  EXPECT_EQ(second.settle(), std::nullopt);
  EXPECT_EQ(runs(), 1);
  EXPECT_EQ(EnvGuard::get("GSK_RENDERER"), std::nullopt);

  // A new driver: probed again, and this one fails; the failure is
  // remembered and applied at the next start without a probe.
  fs::remove(driver);
  std::ofstream(driver) << "another driver";
  const fs::path bad = probe_with("echo 'no GL here' >&2; exit 1");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Check::begin(bad, cache, 5s).settle(), "no GL here");
  EXPECT_EQ(runs(), 2);
  EnvGuard::set("GSK_RENDERER", std::nullopt);
  EnvGuard::set("GDK_DISABLE", std::nullopt);
  EnvGuard::set("GDK_DEBUG", std::nullopt);
  Check third = Check::begin(bad, cache, 5s);
  EXPECT_FALSE(third.probing());
  EXPECT_EQ(EnvGuard::get("GSK_RENDERER"), "cairo") << "applied before GTK starts";
  EXPECT_EQ(third.settle(), "no GL here");
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(runs(), 2);
}

// The window's start does not wait for a probe: it draws without GL this once,
// and the probe's verdict, keyed as the environment was before that, serves
// the next start.
TEST(GlCheckCache, WindowStartLeavesTheProbeRunningAndTheNextStartUsesItsVerdict) {
  TempDir dir;
  EnvGuard guard;
  const fs::path go = dir.path / "go";
  const fs::path driver = dir.path / "swrast_dri.so";
  std::ofstream(driver) << "driver";
  const fs::path cache = dir.path / "cache" / "gl-check";
  // Ends only once the test lets it: a start that waited would hang here
  // until the time limit and remember nothing.
  const fs::path slow = fake_probe(dir.path, "while [ ! -e " + go.string() +
                                                 " ]; do sleep 0.01; done; echo 'file " +
                                                 driver.string() + "'; exit 0");
  Check first = Check::begin(slow, cache, 60s);
  ASSERT_TRUE(first.probing());
  EXPECT_EQ(first.settle_without_waiting(), std::nullopt);
  EXPECT_FALSE(fs::exists(go));
  EXPECT_EQ(EnvGuard::get("GSK_RENDERER"), "cairo") << "no GL before the verdict";
  EXPECT_EQ(EnvGuard::get("GDK_DEBUG"), "gl-disable,vulkan-disable");
  EXPECT_FALSE(fs::exists(cache));
  std::ofstream(go) << "";
  for (int i = 0; i < 3000 && !fs::exists(cache); ++i) ::usleep(10'000);
  ASSERT_TRUE(fs::exists(cache)) << "the verdict was not remembered";

  // The next start, in the user's environment, has GL at once.
  EnvGuard::set("GSK_RENDERER", std::nullopt);
  EnvGuard::set("GDK_DISABLE", std::nullopt);
  EnvGuard::set("GDK_DEBUG", std::nullopt);
  Check second = Check::begin(slow, cache, 60s);
  EXPECT_FALSE(second.probing());
  EXPECT_EQ(second.settle_without_waiting(), std::nullopt);
  EXPECT_EQ(EnvGuard::get("GSK_RENDERER"), std::nullopt);

  // A start that ends before its probe leaves no verdict and does not wait
  // for the probe (it would wait until the test's end here).
  fs::remove(cache);
  fs::remove(go);
  {
    Check early = Check::begin(slow, cache, 60s);
    ASSERT_TRUE(early.probing());
    (void)early.settle_without_waiting();
  }
  EXPECT_FALSE(fs::exists(cache));
  EnvGuard::set("GSK_RENDERER", std::nullopt);
  EnvGuard::set("GDK_DISABLE", std::nullopt);
  EnvGuard::set("GDK_DEBUG", std::nullopt);

  // A remembered failure is applied as before, with its reason.
  fs::remove(cache);
  const fs::path bad =
      fake_probe(dir.path, "echo 'file " + driver.string() + "'; echo 'no GL here' >&2; exit 1");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Check::begin(bad, cache, 5s).settle(), "no GL here");
  EnvGuard::set("GSK_RENDERER", std::nullopt);
  EnvGuard::set("GDK_DISABLE", std::nullopt);
  EnvGuard::set("GDK_DEBUG", std::nullopt);
  EXPECT_EQ(Check::begin(bad, cache, 5s).settle_without_waiting(), "no GL here");
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(EnvGuard::get("GSK_RENDERER"), "cairo");
}

TEST(GlCheckCache, CrashesAndProbesWithoutDriverFilesAreNotRemembered) {
  TempDir dir;
  EnvGuard guard;
  const fs::path ran = dir.path / "ran";
  const fs::path cache = dir.path / "gl-check";
  const fs::path driver = dir.path / "libEGL_fake.so";
  std::ofstream(driver) << "driver";
  const std::string mark = "echo x >> " + ran.string() + "; ";
  const fs::path crash =
      fake_probe(dir.path, mark + "echo 'file " + driver.string() + "'; kill -SEGV $$");
  const fs::path no_display = fake_probe(dir.path, mark + "exit 3");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Check::begin(crash, cache, 5s).settle(), "the GL check crashed with signal 11");
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs::exists(cache));
  EnvGuard::set("GSK_RENDERER", std::nullopt);
  EXPECT_EQ(Check::begin(no_display, cache, 5s).settle(), std::nullopt);
  EXPECT_FALSE(fs::exists(cache));
}

}  // namespace
}  // namespace app::gl
