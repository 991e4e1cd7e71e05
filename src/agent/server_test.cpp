#include "agent/server.hpp"

#include <sys/resource.h>
#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "agent/server_testing.hpp"
#include "base/app_dirs_testing.hpp"
#include "base/testing/sanitized.hpp"

namespace agent::server {
namespace {

namespace fs = std::filesystem;
using agent::testing::Client;
using agent::testing::FakeApp;
using base::testing::TempDir;
using nlohmann::json;

json parse(const std::optional<std::string>& line) {
  EXPECT_TRUE(line.has_value());
  return line ? json::parse(*line) : json();
}

std::string call_line(std::int64_t id, std::string_view method, const json& params = json::object()) {
  return wire::to_line(wire::request(id, method, params));
}

// Echoes the method and flags of every handed-off request.
void echo(AgentRequest& r) {
  r.reply.send(json{{"method", r.method}, {"agent", r.is_agent}, {"launched", r.launched},
                    {"params", r.params}});
}

struct Served {
  explicit Served(FakeApp::Handler handler = echo, StartOptions options = {})
      : app(std::move(handler)) {
    path = dir.path / "a.sock";
    options.waker = app.waker();
    auto started = AgentServer::start(path, std::move(options));
    EXPECT_TRUE(started.has_value()) << (started ? "" : started.error());
    if (started) server = std::move(*started);
    if (server) app.run(*server);
  }
  ~Served() {
    app.stop();
    server.reset();
  }
  TempDir dir{"mql-agent"};
  fs::path path;
  FakeApp app;
  std::unique_ptr<AgentServer> server;
};

TEST(AgentSocket, StartsPrivatelyAndRefusesWhatIsInTheWay) {
  TempDir dir("mql-agent");
  const fs::path path = dir.path / "a.sock";
  {
    auto first = AgentServer::start(path, {});
    ASSERT_TRUE(first.has_value()) << first.error();
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1)
        << "a temporary folder was left beside the socket";
    auto second = AgentServer::start(path, {});
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), "Another Marqueline is already listening at " + path.string() + ".");
    Client c(path);
    EXPECT_TRUE(c.connected()) << "the first server stopped serving";
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << "the socket outlived its server";

  // A stale socket of ours is replaced.
  {
    auto fd = bind_private(path);
    ASSERT_TRUE(fd.has_value());
    ::close(*fd);
    auto again = AgentServer::start(path, {});
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_TRUE(Client(path).connected());
  }

  // Anything else stays where it is.
  std::ofstream(path) << "notes";
  auto refused = AgentServer::start(path, {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Could not listen at " + path.string() +
                                 ": the path holds something that is not a socket");
  std::ifstream kept(path);
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "notes");

  auto nameless = AgentServer::start(dir.path / "..", {});
  ASSERT_FALSE(nameless.has_value());
  EXPECT_EQ(nameless.error(), "Could not listen at " + (dir.path / "..").string() +
                                  ": the socket path has no file name");
}

TEST(AgentSocket, RefusesPeerOfAnotherUser) {
  std::vector<std::string> warnings;
  std::mutex mutex;
  StartOptions options;
  options.user = ::getuid() + 1;  // so that this process is a stranger
  options.warn = [&](std::string_view line) {
    std::lock_guard lock(mutex);
    warnings.emplace_back(line);
  };
  Served s(echo, std::move(options));
  Client c(s.path);
  ASSERT_TRUE(c.connected());
  c.send(call_line(1, "select_tool", {{"tool", "pen"}}));
  EXPECT_EQ(c.line(), std::nullopt) << "a stranger was answered";
  std::lock_guard lock(mutex);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find(std::to_string(::getuid())), std::string::npos) << warnings[0];
}

TEST(AgentSocket, AgentRoleIsConfined) {
  Served s;
  s.server->add_launch_token("tok-1");
  Client c(s.path);
  struct Hello {
    json params;
    json answer;  // or the error message
    bool error = false;
  };
  const Hello hellos[] = {
      {{{"role", "Person"}}, "“Person” is not a role. Use agent or person.", true},
      {json::object(), {{"launched", false}, {"ok", true}, {"role", "agent"}}},
      {{{"role", "person"}, {"token", "tok-1"}}, {{"launched", false}, {"ok", true}, {"role", "person"}}},
      {{{"role", "agent"}, {"token", "tok-2"}}, {{"launched", false}, {"ok", true}, {"role", "agent"}}},
      {{{"role", "agent"}, {"token", "tok-1"}}, {{"launched", true}, {"ok", true}, {"role", "agent"}}},
  };
  std::int64_t id = 0;
  for (const auto& h : hellos) {
    c.send(call_line(++id, "client_hello", h.params));
    const json a = parse(c.line());
    if (h.error) {
      EXPECT_EQ(a["error"]["code"], -32602);
      EXPECT_EQ(a["error"]["message"], h.answer);
    } else {
      EXPECT_EQ(a["result"], h.answer) << h.params;
    }
  }
  // Now a launched agent: MCP methods pass, desktop methods do not.
  c.send(call_line(++id, "select_tool", {{"tool", "pen"}}));
  EXPECT_EQ(parse(c.line())["result"]["launched"], true);
  for (const char* closed : {"new_document", "quit_app", "apply_color", "design"}) {
    c.send(call_line(++id, closed));
    const json a = parse(c.line());
    EXPECT_EQ(a["error"]["code"], -32601) << closed;
    EXPECT_EQ(a["error"]["message"], fmt::format("The method “{}” is not open to agents.", closed));
  }
  c.send(call_line(++id, "events_wait", {{"timeout_ms", 0}}));
  EXPECT_EQ(parse(c.line())["result"], json({{"events", json::array()}}));

  // A connection without a hello is a person.
  Client person(s.path);
  person.send(call_line(1, "new_document"));
  EXPECT_EQ(parse(person.line())["result"], json({{"agent", false}, {"launched", false},
                                                  {"method", "new_document"},
                                                  {"params", json::object()}}));
}

TEST(AgentSocket, FramesLinesAndAnswersInOrder) {
  std::atomic<int> notes{0};
  Served s([&](AgentRequest& r) {
    if (r.method == "note") ++notes;
    echo(r);
  });
  Client c(s.path);
  // Two requests in one write, a CRLF line, a blank line and a notification.
  c.send(call_line(1, "a") + "   \r\n" + call_line(2, "b").insert(0, " ") + "\n" +
         R"({"jsonrpc":"2.0","method":"note"})" "\n" + "{bad\r\n" + call_line(3, "c"));
  EXPECT_EQ(parse(c.line())["id"], 1);
  EXPECT_EQ(parse(c.line())["id"], 2);
  const json bad = parse(c.line());
  EXPECT_EQ(bad["error"]["code"], -32700);
  EXPECT_EQ(parse(c.line())["id"], 3);
  EXPECT_EQ(notes.load(), 1) << "the notification was not run";

  // Exactly the limit without a newline is kept; the line is then answered.
  const std::string big(kMaxPending, 'x');
  ASSERT_TRUE(c.send(big));
  c.send("\n" + call_line(4, "d"));
  EXPECT_EQ(parse(c.line())["error"]["message"], "The request is not JSON: illegal value.");
  EXPECT_EQ(parse(c.line())["id"], 4);

  // One byte more and the connection is refused.
  Client over(s.path);
  over.send(big + "x");
  const json refused = parse(over.line());
  EXPECT_EQ(refused, json::parse(R"({"error":{"code":-32600,"message":"The request is larger than 64 MB."},"id":null,"jsonrpc":"2.0"})"));
  EXPECT_TRUE(over.closed());
}

TEST(AgentSocket, HandOffFailuresAreAnswered) {
  Served s([](AgentRequest& r) {
    if (r.method == "drop") return;  // the reply goes unanswered
    echo(r);
  });
  Client c(s.path);
  c.send(call_line(1, "drop"));
  EXPECT_EQ(parse(c.line())["error"],
            json({{"code", -32603}, {"message", "The app dropped the request."}}));
  s.server->close_requests();
  c.send(call_line(2, "x") + call_line(3, "events_subscribe"));
  EXPECT_EQ(parse(c.line())["error"],
            json({{"code", -32603}, {"message", "Marqueline is shutting down."}}));
  EXPECT_EQ(parse(c.line())["result"], json({{"kinds", json::array()}, {"ok", true}}));
}

TEST(AgentSocket, SubscribersAndFollowersGetNotifications) {
  std::atomic<int> status{1};
  Served s([&](AgentRequest& r) {
    if (r.method == "status_get") {
      r.reply.send(json{{"n", status.load()}});
    } else {
      echo(r);
    }
  });
  Client c(s.path);
  s.server->events()->publish("page_changed", json{{"page", "1"}});  // before: never pushed
  c.send(call_line(1, "events_subscribe", {{"kinds", json::array({"user_message", 3})}}));
  EXPECT_EQ(parse(c.line())["result"], json({{"kinds", json::array({"user_message"})}, {"ok", true}}));
  s.server->events()->publish("page_changed", json{{"page", "2"}});
  s.server->events()->publish("user_message", json{{"seq", 0}, {"text", "hi"}});
  const json event = parse(c.line());
  EXPECT_EQ(event, json({{"jsonrpc", "2.0"}, {"method", "event"},
                         {"params", {{"kind", "user_message"}, {"seq", 3}, {"text", "hi"}}}}));

  c.send(call_line(2, "status_follow"));
  EXPECT_EQ(parse(c.line())["result"], json({{"n", 1}}));
  // Raises that change nothing send nothing; a change sends one line.
  s.server->notify_status_changed();
  c.send(call_line(3, "x"));
  EXPECT_EQ(parse(c.line())["id"], 3);
  status = 2;
  s.server->notify_status_changed();
  EXPECT_EQ(parse(c.line()), json({{"jsonrpc", "2.0"}, {"method", "status"}, {"params", {{"n", 2}}}}));
}

long peak_resident_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(AgentSocketAbuse, BadClientsDoNotStarveGoodOne) {
  Served s;
  const std::string big(kMaxPending + 1, 'x');
  std::string junk;
  for (int i = 0; i < 200; ++i) junk += "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\n[1,]\n";
  std::atomic<int> finished{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> bad;
  for (int i = 0; i < 100; ++i) {
    bad.emplace_back([&, i] {
      Client c(s.path);
      if (c.send(junk)) {
        for (int k = 0; k < 400 && c.line(); ++k) {
        }
        // A quarter of them also send an over-long line: far more than
        // the budget if each were kept whole.
        if (i % 4 != 0) {
          ++finished;
          return;
        }
        c.send(big);
        if (auto l = c.line(); l && l->find("larger than 64 MB") != std::string::npos) ++refused;
      }
      ++finished;
    });
  }
  Client good(s.path, 30);
  int answered = 0;
  int calls = 0;
  while (finished < 100 || calls < 50) {
    ++calls;
    good.send(call_line(calls, calls % 2 ? "select_tool" : "events_wait", {{"timeout_ms", 0}}));
    if (auto l = good.line(); l && json::parse(*l)["id"] == calls) ++answered;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (auto& t : bad) t.join();
  EXPECT_EQ(answered, calls);
  EXPECT_EQ(refused.load(), 25);
  EXPECT_LT(peak_resident_kib(), base::testing::kPeakMemoryScale * 768L * 1024);
}

}  // namespace
}  // namespace agent::server
