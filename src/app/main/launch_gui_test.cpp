#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "agent/paths.hpp"
#include "app/main/launch.hpp"
#include "app/testing/private_session.hpp"
#include "app/testing/sandbox.hpp"
#include "app/window/shot_testing.hpp"
#include "base/testing/test_paths.hpp"

namespace app::main {
namespace {

using namespace app::testing;
namespace process = base::process;

constexpr const char* kTitle = "Untitled — Marqueline";
// Where GTK puts the first window of the application on the session bus.
constexpr const char* kFirstWindowPath = "/io/github/marqueline/Marqueline/Beta/window/1";

class SandboxEnv final : public agent::EnvReader {
 public:
  explicit SandboxEnv(std::vector<std::string> entries) : entries_(std::move(entries)) {}
  std::optional<std::string> get(std::string_view name) const override {
    for (const auto& e : entries_) {
      if (e.size() > name.size() && e.starts_with(name) && e[name.size()] == '=') {
        return e.substr(name.size() + 1);
      }
    }
    return std::nullopt;
  }

 private:
  std::vector<std::string> entries_;
};

// Each test: its own folders, X server and session bus.
class AppWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.ok()) << "Xvfb did not start";
    ASSERT_TRUE(bus_.ok()) << "dbus-daemon did not start";
  }

  std::vector<std::string> session_env(std::vector<std::string> extra = {}) {
    // GL on the virtual display is llvmpipe, costly when tests run side by
    // side; only the test that checks the real start-up path keeps it.
    if (!real_renderer_) extra.push_back("GSK_RENDERER=cairo");
    extra.push_back("DISPLAY=" + display_.name());
    extra.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_.address());
    return extra;
  }

  process::Child start(std::vector<std::string> args, std::vector<std::string> extra = {}) {
    auto command = sandbox_.command(std::move(args), session_env(std::move(extra)));
    command.stdout_mode = process::Stdio::Null;
    command.stderr_mode = process::Stdio::Null;
    auto child = process::spawn(command);
    EXPECT_TRUE(child.has_value());
    return child ? std::move(*child) : process::Child();
  }

  process::Outcome run(std::vector<std::string> args, std::vector<std::string> extra = {}) {
    return sandbox_.run(std::move(args), session_env(std::move(extra)));
  }

  std::vector<WindowInfo> shown_main_windows() {
    std::vector<WindowInfo> ours;
    for (auto& w : display_.shown_windows()) {
      if (w.title == kTitle) ours.push_back(std::move(w));
    }
    return ours;
  }

  bool shows_windows(std::size_t n) {
    return eventually([&] { return shown_main_windows().size() == n; });
  }

  static std::optional<process::ExitStatus> wait_exit(process::Child& child,
                                                      std::chrono::milliseconds limit = 30s) {
    std::optional<process::ExitStatus> status;
    eventually(
        [&] {
          auto polled = child.try_wait();
          if (polled && *polled) status = **polled;
          return status.has_value();
        },
        limit);
    return status;
  }

  std::filesystem::path agent_socket() const {
    return agent::socket_path_with(SandboxEnv(sandbox_.env()), ::getuid());
  }

  bool real_renderer_ = false;
  Sandbox sandbox_;
  PrivateDisplay display_;
  PrivateBus bus_;
};

TEST_F(AppWindowTest, WindowAppearsWithTitleAndSizeAndClosingItQuits) {
  // The whole start-up: GL check, then the GL renderer.
  real_renderer_ = true;
  // Verbs are exact words: "Setup" is a file name and starts the window.
  auto app = start({"Setup"});
  ASSERT_TRUE(shows_windows(1));
  const WindowInfo window = shown_main_windows().front();
  EXPECT_EQ(window.title, kTitle);
  EXPECT_EQ(window.width, 1440);
  EXPECT_EQ(window.height, 900);
  EXPECT_TRUE(app.running());

  display_.request_close(window.id);
  const auto status = wait_exit(app);
  ASSERT_TRUE(status.has_value()) << "closing the last window did not end the application";
  EXPECT_EQ(status->exit_code, 0);
}

TEST_F(AppWindowTest, SecondLaunchOnlyBringsTheFirstForward) {
  auto first = start({});
  ASSERT_TRUE(shows_windows(1));
  ASSERT_TRUE(eventually([&] { return bus_.name_has_owner(kApplicationId); }));

  const auto second = run({"other.mqli", "--gl-probe"}, {"MARQUELINE_NEW_SIZE=800x600"});
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_FALSE(second.timed_out);

  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(shown_main_windows().size(), 1u);
  EXPECT_TRUE(first.running());
}

TEST_F(AppWindowTest, NonUniqueGivesEveryLaunchItsOwnWindow) {
  // Present with an empty value still counts.
  auto first = start({}, {"MARQUELINE_NON_UNIQUE="});
  ASSERT_TRUE(shows_windows(1));
  auto second = start({}, {"MARQUELINE_NON_UNIQUE="});
  EXPECT_TRUE(shows_windows(2));
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(second.running());
}

TEST_F(AppWindowTest, DaemonStartsHiddenUntilALaterLaunchActivatesIt) {
  // A socket file that nobody listens on is no running instance.
  const auto socket_path = agent_socket();
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ASSERT_TRUE(std::filesystem::exists(socket_path));
  }

  // A record whose copy is gone, left by a process that is gone: the
  // recovery scan deletes it, with or without a window shown (and asks
  // nothing, so the window below can close).
  const std::filesystem::path recover = sandbox_.state_dir() / "recover";
  std::filesystem::create_directories(recover);
  std::ofstream(recover / "stale.json") << "{nope";
  std::ofstream(recover / "stale.lock") << "0";

  auto daemon = start({"--daemon", "drawing.mqli"});
  // GTK puts the actions of an application's window on the bus once it has
  // the window. A second answer from the daemon's main loop comes after it
  // has flushed whatever it asked of the display on the way.
  const auto has_window = [&] {
    return bus_.has_object(kApplicationId, kFirstWindowPath, "org.gtk.Actions");
  };
  ASSERT_TRUE(eventually(has_window)) << "the daemon built no window";
  ASSERT_TRUE(has_window());
  EXPECT_TRUE(display_.shown_windows().empty()) << "daemon mode showed a window";
  EXPECT_TRUE(daemon.running()) << "the hold did not keep the application alive";
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(recover / "stale.json"); }))
      << "the recovery scan did not run";

  const auto second = run({});
  EXPECT_EQ(second.exit_code, 0) << second.err;
  // The missing file's name is the new document's.
  std::optional<WindowInfo> shown;
  ASSERT_TRUE(eventually([&] {
    for (auto& w : display_.shown_windows()) {
      if (w.title == "drawing — Marqueline") shown = w;
    }
    return shown.has_value();
  })) << "activation did not present the hidden window";

  display_.request_close(shown->id);
  const auto status = wait_exit(daemon);
  ASSERT_TRUE(status.has_value()) << "the daemon hold outlived the window";
  EXPECT_EQ(status->exit_code, 0);
}

// The first lines of a child's standard error once it has exited.
std::string read_stderr(process::Child& child) {
  std::string err;
  char buf[4096];
  ssize_t n = 0;
  while ((n = ::read(child.stderr_fd(), buf, sizeof buf)) > 0)
    err.append(buf, static_cast<std::size_t>(n));
  return err;
}

TEST_F(AppWindowTest, OnlyTheFirstFileOpensAndAnUnreadableOneIsReportedOnce) {
  const auto root = sandbox_.root();
  std::ofstream(root / "first.mqli") << app::window::testing::kShotDocument;
  std::ofstream(root / "second.mqli") << app::window::testing::kShotDocument;
  std::ofstream(root / "broken.mqli") << "{\"format\": \"marqueline\", \"objects\": [";
  struct Case {
    std::vector<std::string> files;
    const char* title;
    bool reported;
  };
  const Case cases[] = {Case{{(root / "first.mqli").string(), (root / "second.mqli").string()},
                             "first — Marqueline",
                             false},
                        Case{{(root / "broken.mqli").string()}, "Untitled — Marqueline", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::filesystem::remove(sandbox_.state_dir() / "app.log");
    auto command = sandbox_.command(c.files, session_env({"MARQUELINE_NON_UNIQUE=1"}));
    command.stdout_mode = process::Stdio::Null;
    command.stderr_mode = process::Stdio::Pipe;
    auto child = process::spawn(command);
    ASSERT_TRUE(child.has_value());
    // The window shows at once; the file opens into it after.
    std::optional<WindowInfo> shown;
    ASSERT_TRUE(eventually([&] {
      for (auto& w : display_.shown_windows()) {
        if (w.title == c.title) shown = w;
      }
      return shown.has_value();
    })) << c.title;
    if (c.reported) {
      ASSERT_TRUE(eventually([&] { return sandbox_.read_log().find("ERROR") != std::string::npos; }));
    }
    display_.request_close(shown->id);
    ASSERT_TRUE(wait_exit(*child).has_value());
    const std::string err = read_stderr(*child);
    std::vector<std::string> errors;
    std::vector<std::string> moves;
    std::istringstream log(sandbox_.read_log());
    for (std::string line; std::getline(log, line);) {
      if (line.find("ERROR") == std::string::npos) continue;
      // The first start's folder move reports itself once, as an error line.
      if (line.find("First start with the beta's own folders:") != std::string::npos)
        moves.push_back(line);
      else
        errors.push_back(line);
    }
    const bool first_start = &c == &cases[0];
    ASSERT_EQ(moves.size(), first_start ? 1u : 0u) << sandbox_.read_log();
    if (first_start) {
      EXPECT_TRUE(moves.front().ends_with(
          "ERROR First start with the beta's own folders: nothing to move from 0.1's folders."))
          << moves.front();
    }
    if (!c.reported) {
      EXPECT_TRUE(errors.empty());
      continue;
    }
    ASSERT_EQ(errors.size(), 1u) << sandbox_.read_log();
    const auto said = err.find("marqueline-beta: ");
    ASSERT_NE(said, std::string::npos) << err;
    const std::string reason = err.substr(said + 17, err.find('\n', said) - said - 17);
    EXPECT_FALSE(reason.empty());
    EXPECT_NE(errors.front().find(reason), std::string::npos) << errors.front() << " / " << reason;
  }
}

TEST_F(AppWindowTest, ScreenshotShowsTheBoardAsTheEngineDrawsIt) {
  using namespace app::window::testing;
  const auto root = sandbox_.root();
  const std::string doc = (root / "shot.mqli").string();
  std::ofstream(doc) << kShotDocument;
  const std::string engine_png = (root / "engine.png").string();
  process::Command render;
  render.program = std::string(MQL_BINARY_DIR) + "/mql-render";
  render.args = {doc, engine_png};
  render.time_limit = 60s;
  const auto rendered = process::run(render);
  ASSERT_TRUE(rendered && rendered->exit_code == 0) << (rendered ? rendered->err : "");

  auto app = start({doc});
  std::optional<WindowInfo> shown;
  ASSERT_TRUE(eventually([&] {
    for (auto& w : display_.shown_windows()) {
      if (w.title == "shot — Marqueline") shown = w;
    }
    return shown.has_value();
  }));
  const std::string shot_png = (root / "shot.png").string();
  // The first frames come as tiles: take the picture once it stops changing.
  std::optional<Image> shot;
  std::optional<Image> before;
  ASSERT_TRUE(eventually(
      [&] {
        std::this_thread::sleep_for(300ms);
        process::Command import;
        import.program = "import";
        import.args = {"-window", std::to_string(shown->id), shot_png};
        std::vector<std::string> env = process::current_environment();
        process::set_env(env, "DISPLAY", display_.name());
        import.env = std::move(env);
        import.time_limit = 30s;
        const auto took = process::run(import);
        if (!took || took->exit_code != 0) return false;
        before = std::move(shot);
        shot = read_png(shot_png);
        return shot && before && shot->pixels == before->pixels && find_red(*shot).has_value();
      },
      30s))
      << "no steady screenshot with the board";
  const auto engine = read_png(engine_png);
  ASSERT_TRUE(engine);
  const RedSpot red = *find_red(*shot);
  EXPECT_NEAR(red.width, kRedWidth, 1) << "zoom 1";
  const Difference d = compare_board(*shot, red.x - kRedLeft, red.y - kRedTop, *engine);
  EXPECT_LE(d.mean, 2.0);
  EXPECT_LE(d.share_over_32, 0.005);
  RecordProperty("mean_difference", std::to_string(d.mean));
  RecordProperty("share_over_32", std::to_string(d.share_over_32));
  display_.request_close(shown->id);
  EXPECT_TRUE(wait_exit(app).has_value());
}

}  // namespace
}  // namespace app::main
