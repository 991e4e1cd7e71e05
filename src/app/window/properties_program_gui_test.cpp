// The Properties panel in the real program: keys from xdotool, what a
// screen reader finds over AT-SPI, results read back from the saved file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/session/session.hpp"
#include "app/testing/private_session.hpp"
#include "app/testing/sandbox.hpp"
#include "base/process.hpp"
#include "model/tx/tx_testing.hpp"

namespace app {
namespace {

using namespace testing;
namespace process = base::process;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// "has NAME": an object of that name exists; "where NAME": prints the
// middle of the first text object of that name in window coordinates;
// "focused": prints the name of the focused text object.
constexpr const char* kClient = R"(
import sys, time, pyatspi
verb, want = sys.argv[1], (sys.argv[2] if len(sys.argv) > 2 else "")
def walk():
    desktop = pyatspi.Registry.getDesktop(0)
    stack, seen = [a for a in desktop if a is not None], 0
    while stack and seen < 20000:
        node = stack.pop()
        seen += 1
        try:
            yield node
            stack.extend(c for c in node if c is not None)
        except Exception:
            pass
if verb == "dump":
    for node in walk():
        try:
            print(node.getRoleName() + "|" + node.name)
        except Exception:
            pass
    sys.exit(0)
for attempt in range(50):
    for node in walk():
        try:
            if verb == "has" and node.name == want:
                sys.exit(0)
            if verb == "where" and node.name == want and node.getRoleName() in ("entry", "text"):
                e = node.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
                print("%d %d" % (e.x + e.width // 2, e.y + e.height // 2))
                sys.exit(0)
            if verb == "focused" and node.getState().contains(pyatspi.STATE_FOCUSED) \
                    and node.getRoleName() in ("entry", "text"):
                print(node.name or node.parent.name)
                sys.exit(0)
        except SystemExit:
            raise
        except Exception:
            pass
    time.sleep(0.2)
sys.exit(1)
)";

TEST(PropertiesInTheProgram, AltEightShowsTheDocumentAndRenameKeepsTheFocus) {
  if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  PrivateDisplay display;
  PrivateBus bus;
  ASSERT_TRUE(display.ok()) << "Xvfb did not start";
  ASSERT_TRUE(bus.ok()) << "dbus-daemon did not start";
  Sandbox sandbox;
  const auto file = sandbox.root() / "card.mqli";
  {
    // The fixture written by the program's own writer: one rectangle.
    session::AutosaveConfig config;
    config.enabled = false;
    auto s = session::Session::new_document(config);
    model::NodeEntry entry = model::testing::fresh(model::NodeKind::Tag::Rect, "Box");
    model::Node n = *entry.node;
    n.kind.get_mut<model::NodeKind::Rect>()->rect = {50, 60, 250, 180};
    entry.node = std::make_shared<const model::Node>(std::move(n));
    ASSERT_TRUE(s->commit(model::tx::Tx::make("add").append_child(
                              s->committed(), model::Parent::page(s->current_page()), std::move(entry)),
                          "add"));
    ASSERT_EQ(s->save(file, session::SaveMode::Overwrite).kind, session::SaveOutcome::Kind::Saved);
  }
  // This test reads the window as a screen reader does: accessibility on.
  std::vector<std::string> env = {"GSK_RENDERER=cairo", "MARQUELINE_NON_UNIQUE=1",
                                  "GTK_A11Y=atspi", "NO_AT_BRIDGE=0",
                                  "DISPLAY=" + display.name(),
                                  "DBUS_SESSION_BUS_ADDRESS=" + bus.address()};
  auto command = sandbox.command({file.string()}, env);
  command.stdout_mode = process::Stdio::Null;
  command.stderr_mode = process::Stdio::Null;
  auto child = process::spawn(command);
  ASSERT_TRUE(child.has_value());
  std::optional<WindowInfo> shown;
  ASSERT_TRUE(eventually([&] { return (shown = display.shown_document_window()).has_value(); })) << sandbox.read_log();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  auto with_display = [&] {
    std::vector<std::string> e = process::current_environment();
    process::set_env(e, "DISPLAY", display.name());
    process::set_env(e, "DBUS_SESSION_BUS_ADDRESS", bus.address());
    return e;
  };
  const auto xdotool = [&](std::vector<std::string> args) {
    process::Command c;
    c.program = "xdotool";
    c.args = std::move(args);
    c.env = with_display();
    c.time_limit = std::chrono::seconds(10);
    const auto out = process::run(c);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return out && out->success();
  };
  const auto atspi = [&](std::vector<std::string> args) -> std::optional<std::string> {
    process::Command c;
    c.program = "/usr/bin/python3";
    c.args = {"-c", kClient};
    c.args.insert(c.args.end(), args.begin(), args.end());
    c.env = with_display();
    c.time_limit = std::chrono::seconds(30);
    const auto out = process::run(c);
    if (!out || !out->success()) return std::nullopt;
    return out->out;
  };
  const std::string id = std::to_string(shown->id);
  ASSERT_TRUE(xdotool({"windowfocus", "--sync", id}));

  // Nothing selected: the panel describes the document.
  ASSERT_TRUE(xdotool({"key", "alt+8"}));
  EXPECT_TRUE(atspi({"has", "Document"})) << sandbox.read_log();
  for (const char* row : {"Pages", "Objects", "File"}) EXPECT_TRUE(atspi({"has", row})) << row;
  ASSERT_TRUE(xdotool({"key", "ctrl+a"}));
  EXPECT_TRUE(atspi({"has", "Object"}));

  const auto click = [&](const std::string& name) {
    const auto at = atspi({"where", name});
    if (!at) return false;
    const auto space = at->find(' ');
    return xdotool({"mousemove", "--window", id, at->substr(0, space),
                    at->substr(space + 1, at->size() - space - 2)}) &&
           xdotool({"click", "1"});
  };
  ASSERT_TRUE(click("Name")) << atspi({"dump"}).value_or("");
  ASSERT_TRUE(xdotool({"key", "ctrl+a"}));
  ASSERT_TRUE(xdotool({"type", "--delay", "40", "Hero"}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The rebuilt field of the same name holds the keyboard.
  EXPECT_EQ(atspi({"focused"}), std::optional<std::string>("Name\n"));

  // Back on the canvas, whose keys save.
  ASSERT_TRUE(xdotool({"mousemove", "--window", id, std::to_string(shown->width / 3),
                       std::to_string(shown->height / 2)}));
  ASSERT_TRUE(xdotool({"click", "1"}));
  ASSERT_TRUE(xdotool({"key", "ctrl+s"}));
  EXPECT_TRUE(eventually(
      [&] {
        const std::string saved = read_file(file);
        return saved.find(R"("name":"Hero")") != std::string::npos;
      },
      std::chrono::seconds(10)))
      << read_file(file) << sandbox.read_log();
  display.request_close(shown->id);
  EXPECT_TRUE(eventually([&] {
    auto polled = child->try_wait();
    return polled && *polled;
  }));
}

}  // namespace
}  // namespace app
