#include "project/desktop.hpp"

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "project/test_support.hpp"

namespace project::desktop {
namespace {

using testing::FakeHyprctl;
using testing::MapEnv;
using testing::read_text;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// The compositor's request socket: each connection sends one request and
// gets the answer listed for it, then the connection closes.
class FakeSocket {
 public:
  explicit FakeSocket(const fs::path& path) {
    fs::create_directories(path.parent_path());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path;
    EXPECT_EQ(::listen(fd_, 8), 0);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeSocket() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  void answer(const std::string& request, std::string text) {
    std::lock_guard lock(mutex_);
    answers_[request] = std::move(text);
  }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      char buf[256];
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      std::string reply;
      {
        std::lock_guard lock(mutex_);
        const std::string request(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
        requests_.push_back(request);
        reply = answers_[request];
      }
      (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::map<std::string, std::string> answers_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

using Calls = std::vector<std::vector<std::string>>;
using Vars = std::map<std::string, std::string>;

std::string clients_json(std::int64_t pid) {
  return fmt::format(R"([
    {{"address":"0x5d2a","class":"mql","title":"Poster — Page 2","pid":{0},"at":[10,20],
      "size":[300,400],"workspace":{{"id":3,"name":"3"}},"monitor":1,"floating":true}},
    {{"address":"0x77","title":"Poster — Page 2","pid":{0},"at":[10.5,20],"size":[5],
      "workspace":{{"id":-98,"name":"special:scratch"}}}},
    {{"title":"no address","pid":{0}}},
    {{"address":5,"pid":{0}}},
    "not a window",
    {{"address":"0x99","title":"Other","pid":1,"at":[4294967297,-1],"monitor":18446744073709551615}}
  ])",
                     pid);
}

constexpr const char* kMonitors = R"([{"id":1,"name":"DP-1"},"junk",{"id":2}])";

TEST(DesktopWindows, FakeCompositor) {
  TempDir tmp;
  const std::int64_t pid = ::getpid();
  FakeSocket socket(tmp.path / "run" / "hypr" / "sig" / ".socket.sock");
  socket.answer("j/clients", clients_json(pid));
  socket.answer("j/monitors", kMonitors);
  socket.answer("j/activeworkspace", R"({"id":3,"name":"3"})");
  fs::create_directories(tmp.path / "bin");
  FakeHyprctl hyprctl(tmp.path / "bin");
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (tmp.path / "bin").string().append(":").append(old_path).c_str(), 1);

  // Queries over the socket, commands through hyprctl on the PATH, classic.
  const MapEnv env(Vars{{"HYPRLAND_INSTANCE_SIGNATURE", "sig"},
                    {"XDG_RUNTIME_DIR", (tmp.path / "run").string()},
                    {"XDG_CONFIG_HOME", (tmp.path / "classic").string()}});
  const HyprlandDesktop desk = HyprlandDesktop::from_env_reader(env);
  EXPECT_FALSE(desk.lua_config());

  auto windows = desk.clients();
  ASSERT_TRUE(windows) << windows.error();
  ASSERT_EQ(windows->size(), 3u);
  EXPECT_EQ((*windows)[1].x, 0) << "a fraction counts as missing";
  EXPECT_EQ((*windows)[1].y, 20);
  EXPECT_EQ((*windows)[1].width, 5);
  EXPECT_EQ((*windows)[1].height, 0);
  EXPECT_EQ((*windows)[1].monitor_id, -1);
  EXPECT_EQ((*windows)[2].x, 1) << "cut to the low 32 bits";
  EXPECT_EQ((*windows)[2].y, -1);
  EXPECT_EQ((*windows)[2].monitor_id, -1) << "beyond 64 bits counts as missing";
  EXPECT_EQ(desk.monitors(), (std::vector<HyprMonitor>{{"DP-1", 1}, {"", 0}, {"", 2}}));
  EXPECT_EQ(desk.active_workspace(), "3");

  EXPECT_EQ(find_page_window(desk, pid, "Page 2", {})->address, "0x5d2a");
  EXPECT_EQ(find_page_window(desk, pid, "Page 2", {"0x5d2a"})->address, "0x77");
  EXPECT_FALSE(find_page_window(desk, pid, "Page 2", {"0x5d2a", "0x77"}));
  EXPECT_FALSE(find_page_window(desk, pid, "page 2", {}));
  EXPECT_EQ(find_page_window(desk, 1, "", {})->address, "0x99");

  auto placed = read_placement(desk, "5d2a");
  ASSERT_TRUE(placed) << placed.error();
  views::Placement expected;
  expected.workspace_id = 3;
  expected.workspace_name = "3";
  expected.monitor = "DP-1";
  expected.floating = Rect{10, 20, 300, 400};
  EXPECT_EQ(*placed, expected);
  auto special = read_placement(desk, "0x77");
  ASSERT_TRUE(special);
  EXPECT_FALSE(special->workspace_id);
  EXPECT_EQ(special->workspace_name, "special:scratch");
  EXPECT_FALSE(special->monitor);
  EXPECT_FALSE(special->floating);
  EXPECT_EQ(read_placement(desk, "0x1234").error(), "Hyprland does not list that window.");
  EXPECT_TRUE(hyprctl.take_calls().empty()) << "queries start no program";

  ASSERT_TRUE(apply_placement(desk, "0x5d2a", *placed));
  ASSERT_TRUE(apply_placement(desk, "0x77", *special));
  views::Placement named;
  named.workspace_name = "My Page";
  ASSERT_TRUE(apply_placement(desk, "1", named));
  views::Placement only_rect;
  only_rect.floating = Rect{-5, 6, 7, 8};
  ASSERT_TRUE(apply_placement(desk, "0x1", only_rect));
  ASSERT_TRUE(desk.focus_workspace("special:scratch"));
  EXPECT_EQ(hyprctl.take_calls(),
            (Calls{{"dispatch", "movetoworkspacesilent", "3,address:0x5d2a"},
                   {"dispatch", "resizewindowpixel", "exact", "300", "400,address:0x5d2a"},
                   {"dispatch", "movewindowpixel", "exact", "10", "20,address:0x5d2a"},
                   {"dispatch", "movetoworkspacesilent", "special:scratch,address:0x77"},
                   {"dispatch", "movetoworkspacesilent", "name:My", "Page,address:0x1"},
                   {"dispatch", "resizewindowpixel", "exact", "7", "8,address:0x1"},
                   {"dispatch", "movewindowpixel", "exact", "-5", "6,address:0x1"},
                   {"dispatch", "workspace", "special:scratch"}}));

  // Answers that say nothing, or nothing readable.
  struct Reply {
    const char* clients;
    std::string error;
  };
  const Reply replies[] = {{"", "Hyprland did not answer."},
                           {"  \n\r\n", "Hyprland did not answer."},
                           {"[1,", "Hyprland's answer could not be read."},
                           {"\xEF\xBB\xBF[]", "Hyprland's answer could not be read."},
                           {"[\"\xff\"]", "Hyprland did not answer."}};
  for (const Reply& r : replies) {
    SCOPED_TRACE(r.clients);
    socket.answer("j/clients", r.clients);
    EXPECT_EQ(desk.clients().error(), r.error);
    EXPECT_FALSE(find_page_window(desk, pid, "", {}));
  }
  socket.answer("j/clients", R"({"address":"0x1"})");
  EXPECT_EQ(desk.clients(), std::vector<HyprWindow>{}) << "an object is no list, not an error";
  socket.answer("j/monitors", "nonsense");
  socket.answer("j/clients", clients_json(pid));
  auto without_monitors = read_placement(desk, "0x5d2a");
  ASSERT_TRUE(without_monitors);
  EXPECT_FALSE(without_monitors->monitor) << "a failed monitor query is an empty list";
  EXPECT_EQ(socket.requests().back(), "j/monitors");

  // A command the compositor refuses: no position after a failed size.
  hyprctl.set("reply", "error: no such window\n");
  EXPECT_EQ(desk.set_window_rect("0x5d2a", {1, 2, 3, 4}).error(), "error: no such window");
  EXPECT_EQ(hyprctl.take_calls().size(), 1u);
  hyprctl.set("reply", "ok\n");
  EXPECT_TRUE(desk.focus_workspace("2"));
  EXPECT_EQ(hyprctl.take_calls(), (Calls{{"dispatch", "workspace", "2"}}));
  hyprctl.clear("reply");

  // Nothing running, or nothing at the socket.
  const HyprlandDesktop none = HyprlandDesktop::from_env_reader(MapEnv(Vars{{"MARQUELINE_HYPRCTL", ""}}));
  EXPECT_EQ(none.clients().error(), "Hyprland is not running.");
  EXPECT_EQ(none.monitors().error(), "Hyprland is not running.");
  EXPECT_EQ(none.active_workspace().error(), "Hyprland is not running.");
  EXPECT_EQ(none.focus_workspace("1").error(), "Hyprland is not running.");
  EXPECT_EQ(none.move_to_workspace("0x1", "1", true).error(), "Hyprland is not running.");
  EXPECT_EQ(none.set_window_rect("0x1", {0, 0, 1, 1}).error(), "Hyprland is not running.");
  EXPECT_FALSE(find_page_window(none, pid, "", {}));
  const HyprlandDesktop gone = HyprlandDesktop::from_env_reader(
      MapEnv(Vars{{"HYPRLAND_INSTANCE_SIGNATURE", "other"}, {"XDG_RUNTIME_DIR", (tmp.path / "run").string()}}));
  EXPECT_EQ(gone.clients().error(), "Hyprland's socket did not answer.");
  EXPECT_TRUE(hyprctl.take_calls().empty());

  ::setenv("PATH", old_path.c_str(), 1);
}

TEST(DesktopWindows, StandInProgramAndLuaDialect) {
  TempDir tmp;
  const std::int64_t pid = ::getpid();
  FakeHyprctl hyprctl(tmp.path, "stand-in");
  hyprctl.set("answer-clients.json", clients_json(pid));
  hyprctl.set("answer-monitors.json", kMonitors);
  write_file(tmp.path / "config" / "hypr" / "hyprland.lua", "");
  ::setenv("MARQUELINE_HYPRCTL", hyprctl.program.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (tmp.path / "config").c_str(), 1);
  ::unsetenv("HYPRLAND_INSTANCE_SIGNATURE");
  const HyprlandDesktop desk = HyprlandDesktop::from_env();
  ::unsetenv("MARQUELINE_HYPRCTL");
  ::unsetenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(desk.lua_config());

  auto placed = read_placement(desk, "0x5d2a");
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(placed->monitor, "DP-1");
  ASSERT_TRUE(apply_placement(desk, "0x5d2a", *placed));
  ASSERT_TRUE(desk.move_to_workspace("77", "name:back\\slash", true));
  ASSERT_TRUE(desk.focus_workspace("special:x"));
  EXPECT_EQ(
      hyprctl.take_calls(),
      (Calls{{"-j", "clients"},
             {"-j", "monitors"},
             {"dispatch",
              R"(hl.dsp.window.move({ workspace = "3", follow = false, window = "address:0x5d2a" }))"},
             {"dispatch",
              R"(hl.dsp.window.resize({ x = 300, y = 400, relative = false, window = "address:0x5d2a" }))"},
             {"dispatch",
              R"(hl.dsp.window.move({ x = 10, y = 20, relative = false, window = "address:0x5d2a" }))"},
             {"dispatch",
              R"(hl.dsp.window.move({ workspace = "name:back\\slash", follow = true, window = "address:0x77" }))"},
             {"dispatch", R"(hl.dsp.focus({ workspace = "special:x" }))"}}));

  // How a failing run reads.
  struct Failure {
    const char* name;
    std::map<std::string, std::string> files;
    std::string error;
  };
  const Failure failures[] = {
      {"exit code, nothing said", {{"reply", ""}, {"code", "3"}}, "hyprctl exited with 3."},
      {"standard error first", {{"reply", "out\n"}, {"stderr", "  err text \n"}, {"code", "1"}},
       "err text"},
      {"then standard output", {{"reply", " out text\n"}, {"code", "1"}}, "out text"},
      {"a hang ends at the time limit", {{"hang", ""}}, "hyprctl did not answer."},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    for (const auto& [file, text] : f.files) hyprctl.set(file, text);
    EXPECT_EQ(desk.focus_workspace("1").error(), f.error);
    for (const auto& [file, text] : f.files) hyprctl.clear(file);
  }
  EXPECT_EQ(run_hyprctl((tmp.path / "absent").string(), {}).error(), "hyprctl did not answer.");
  const HyprlandDesktop missing = HyprlandDesktop::from_env_reader(
      MapEnv(Vars{{"MARQUELINE_HYPRCTL", (tmp.path / "absent").string()}}));
  EXPECT_EQ(missing.clients().error(), "hyprctl did not answer.");
}

TEST(DesktopWindows, RefusesUnsafeCommands) {
  TempDir tmp;
  FakeHyprctl hyprctl(tmp.path);
  for (const bool lua : {false, true}) {
    if (lua) write_file(tmp.path / "config" / "hypr" / "hyprland.lua", "");
    const HyprlandDesktop desk = HyprlandDesktop::from_env_reader(
        MapEnv(Vars{{"MARQUELINE_HYPRCTL", hyprctl.program.string()},
                {"XDG_CONFIG_HOME", (tmp.path / "config").string()}}));
    ASSERT_EQ(desk.lua_config(), lua);
    for (const std::string address : {"0x12zz", "0X12", "0x", "0x1 2", "0x1;reload", "dead beef",
                                      "0x11112222333344445"}) {
      SCOPED_TRACE(address);
      EXPECT_FALSE(desk.move_to_workspace(address, "1", false));
      EXPECT_FALSE(desk.set_window_rect(address, {0, 0, 1, 1}));
    }
    for (const std::string workspace :
         {"name:a\"b", "name:a'b", "name:a;exec x", "name:a\nb", "name:a\rb", "name:\x7f",
          "name:a\xc2\x85"}) {
      SCOPED_TRACE(workspace);
      EXPECT_FALSE(desk.move_to_workspace("0x1", workspace, false));
      EXPECT_FALSE(desk.focus_workspace(workspace));
      views::Placement p;
      p.workspace_name = workspace.substr(5);
      EXPECT_FALSE(apply_placement(desk, "0x1", p));
    }
    EXPECT_TRUE(hyprctl.take_calls().empty()) << "nothing unsafe reached the program";
  }
}

TEST(DesktopWindows, TextHelpers) {
  EXPECT_EQ(workspace_selector(3, "ignored"), "3");
  EXPECT_EQ(workspace_selector(0, "special:x"), "special:x");
  EXPECT_EQ(workspace_selector(-98, "Special:x"), "name:Special:x");
  EXPECT_EQ(workspace_selector(0, ""), "name:");
  EXPECT_EQ(normalise_address("5d2a"), "0x5d2a");
  EXPECT_EQ(normalise_address("0x5d2a"), "0x5d2a");
  EXPECT_EQ(normalise_address("0X5"), "0x0X5");
  EXPECT_EQ(lua_quote("a\\b\"c\nd\re'f"), "a\\\\b\\\"c\\nd\\re'f");
  EXPECT_TRUE(is_window_address("0xABCdef0123456789"));
  EXPECT_TRUE(is_safe_workspace("name:My Page é"));
}

}  // namespace
}  // namespace project::desktop
