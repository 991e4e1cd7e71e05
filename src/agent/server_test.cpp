#include "agent/server.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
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

// The window's thread writes the answer it makes: the client has it while
// the socket thread is still held up (here in the waker, which runs there).
// An answer larger than the socket takes at once is finished by the socket
// thread, whole and in order.
TEST(AgentSocket, TheWindowsThreadWritesTheAnswerItMakes) {
  TempDir dir{"mql-agent"};
  const fs::path path = dir.path / "a.sock";
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  bool released = false;
  StartOptions options;
  options.waker = [&] {
    std::unique_lock lock(mutex);
    held = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  };
  auto started = AgentServer::start(path, std::move(options));
  ASSERT_TRUE(started.has_value());
  AgentServer& server = **started;
  const auto release = [&] {
    {
      const std::lock_guard lock(mutex);
      released = true;
    }
    changed.notify_all();
  };
  // Serves on this thread until `count` requests were answered.
  int served = 0;
  const auto serve = [&](int count, const std::string& big) {
    for (int i = 0; i < 60000 && served < count; ++i) {
      server.drain([&](AgentRequest r) {
        ++served;
        if (r.method == "big") {
          r.reply.send(json{{"text", big}});
        } else {
          echo(r);
        }
      });
      if (served < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  Client c(path);
  c.send(call_line(1, "a"));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return held; }));
  }
  serve(1, "");
  const std::optional<std::string> first = c.line();
  release();
  ASSERT_TRUE(first.has_value()) << "the answer waited for the socket thread";
  EXPECT_EQ(json::parse(*first)["result"]["method"], "a");

  const std::string big(4 << 20, 'x');
  c.send(call_line(2, "big") + call_line(3, "b"));
  serve(2, big);
  const json second = parse(c.line());
  EXPECT_EQ(second["id"], 2);
  EXPECT_EQ(second["result"]["text"], big);
  serve(3, big);
  EXPECT_EQ(parse(c.line())["id"], 3);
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
  std::atomic<int> asked{0};
  Served s([&](AgentRequest& r) {
    if (r.method == "status_get") {
      ++asked;
      r.reply.send(json{{"n", 1}});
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

  // Before the window published a status, following asks it once.
  c.send(call_line(2, "status_follow"));
  EXPECT_EQ(parse(c.line())["result"], json({{"n", 1}}));
  EXPECT_EQ(asked.load(), 1);
  // A publication equal to what the follower has sends nothing; requests
  // on the connection send nothing either; a change sends one line.
  s.server->publish_status(json{{"n", 1}});
  for (int i = 3; i < 8; ++i) {
    c.send(call_line(i, "x"));
    EXPECT_EQ(parse(c.line())["id"], i);
  }
  s.server->publish_status(json{{"n", 2}});
  EXPECT_EQ(parse(c.line()), json({{"jsonrpc", "2.0"}, {"method", "status"}, {"params", {{"n", 2}}}}));
  // status_get of a person is answered from the publication.
  c.send(call_line(9, "status_get"));
  EXPECT_EQ(parse(c.line())["result"], json({{"n", 2}}));
  EXPECT_EQ(asked.load(), 1) << "the window was asked for a status nobody needed";
}

// What the limits tests record of the server's log lines.
struct Warnings {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::function<void(std::string_view)> sink() {
    return [this](std::string_view line) {
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
    };
  }
  std::string all() {
    std::lock_guard lock(mutex);
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  }
};

TEST(AgentSocketLimits, RequestsPastTheMemoryBudgetAreRefusedUnparsed) {
  std::atomic<int> handed{0};
  Served s([&](AgentRequest& r) {
    ++handed;
    r.reply.send(
        json{{"bytes",
              r.params["s"].is_string() ? r.params["s"].get_ref<const std::string&>().size() : 0}});
  });
  Client c(s.path, 60);
  // 8 M zeros: 16 MB of text, far more once each is a value of its own.
  std::string zeros = R"({"jsonrpc":"2.0","id":7,"method":"m","params":{"a":[)";
  for (int i = 0; i < 8 * 1024 * 1024; ++i) zeros += "0,";
  zeros.back() = ']';
  zeros += "}}\n";
  ASSERT_TRUE(c.send(zeros));
  EXPECT_EQ(
      parse(c.line()),
      json::parse(
          R"({"error":{"code":-32600,"message":"The request would take more than 96 MB of memory once read. Send less in one request."},"id":null,"jsonrpc":"2.0"})"));
  EXPECT_EQ(handed.load(), 0);
  // As much text in one string is what it is: handed over.
  const std::string text(16 * 1024 * 1024, 'a');
  ASSERT_TRUE(c.send(call_line(8, "m", {{"s", text}})));
  EXPECT_EQ(parse(c.line())["result"], json({{"bytes", text.size()}}));
  EXPECT_EQ(handed.load(), 1);
}

TEST(AgentSocketLimits, StalledLongLinesHoldBackNobody) {
  Served s;
  // Stalled peers: three with 200 KiB of a line, four with 20 MiB.
  std::vector<std::unique_ptr<Client>> stalled;
  for (std::size_t size :
       {200u << 10, 200u << 10, 200u << 10, 20u << 20, 20u << 20, 20u << 20, 20u << 20}) {
    stalled.push_back(std::make_unique<Client>(s.path));
    ASSERT_TRUE(stalled.back()->send(std::string(size, ' ') + R"({"jsonrpc":"2.0")"));
  }
  // Long and short requests of others are answered all the same.
  Client c(s.path, 10);
  for (std::int64_t id = 1; id <= 3; ++id) {
    const std::string pad(300u << 10, 'p');
    ASSERT_TRUE(c.send(call_line(id, "m", {{"pad", pad}})));
    const json a = parse(c.line());
    EXPECT_EQ(a["id"], id);
    EXPECT_EQ(a["result"]["params"]["pad"], pad);
    c.send(call_line(100 + id, "events_wait", {{"timeout_ms", 0}}));
    EXPECT_EQ(parse(c.line())["id"], 100 + id);
  }
}

TEST(AgentSocketLimits, AnswersNobodyTakesAreBoundedAndDropped) {
  std::atomic<int> handed{0};
  Warnings warnings;
  StartOptions options;
  options.output_budget = 1u << 20;
  options.write_timeout = std::chrono::milliseconds(300);
  options.warn = warnings.sink();
  Served s(
      [&](AgentRequest& r) {
        ++handed;
        r.reply.send(json(std::string(4u << 20, 'z')));
      },
      std::move(options));
  // A client that asks and never reads holds the budget while its write waits ...
  Client stuck(s.path);
  stuck.send(call_line(1, "big"));
  while (handed.load() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Client reader(s.path, 30);
  reader.send(call_line(2, "big"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(handed.load(), 1) << "an answer was made past the output budget";
  // ... until the write timeout drops it; then the queue moves on.
  const json a = parse(reader.line());
  EXPECT_EQ(a["id"], 2);
  EXPECT_EQ(a["result"].get_ref<const std::string&>().size(), 4u << 20);
  EXPECT_EQ(handed.load(), 2);
  std::string got;
  char chunk[65536];
  ssize_t n = 0;
  while ((n = ::recv(stuck.fd(), chunk, sizeof chunk, 0)) > 0) got.append(chunk, n);
  EXPECT_EQ(n, 0) << "the silent client was not closed";
  EXPECT_LT(got.size(), std::size_t{4u << 20});
  EXPECT_NE(warnings.all().find("its client took no answer for 0.3 s"), std::string::npos)
      << warnings.all();
}

TEST(AgentSocketLimits, RequestsOfClientsThatLeftAreSkipped) {
  std::atomic<bool> release{false};
  std::mutex mutex;
  std::vector<std::string> seen;
  Served s([&](AgentRequest& r) {
    {
      std::lock_guard lock(mutex);
      seen.push_back(r.method);
    }
    while (r.method == "hold" && !release)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    echo(r);
  });
  Client holder(s.path);
  holder.send(call_line(1, "hold"));
  while (true) {
    std::lock_guard lock(mutex);
    if (!seen.empty()) break;
  }
  {
    Client leaver(s.path);
    leaver.send(call_line(1, "document_get"));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  release = true;
  EXPECT_EQ(parse(holder.line())["id"], 1);
  holder.send(call_line(2, "after"));
  EXPECT_EQ(parse(holder.line())["id"], 2);
  std::lock_guard lock(mutex);
  EXPECT_EQ(seen, (std::vector<std::string>{"hold", "after"}));
}

TEST(AgentSocketLimits, IdleConnectionsCloseButListenersStay) {
  StartOptions options;
  options.idle_timeout = std::chrono::milliseconds(200);
  Served s(echo, std::move(options));
  s.server->publish_status(json{{"n", 1}});
  struct Case {
    const char* name;
    std::string sent;
    bool stays;
  };
  const Case cases[] = {
      {"silent", "", false},
      {"one answered request", call_line(1, "x"), false},
      {"partial line", R"({"jsonrpc":)", false},
      {"status follower", call_line(1, "status_follow"), true},
      {"event subscriber", call_line(1, "events_subscribe"), true},
  };
  std::vector<std::unique_ptr<Client>> clients;
  for (const Case& c : cases) {
    clients.push_back(std::make_unique<Client>(s.path, 5));
    if (!c.sent.empty()) clients.back()->send(c.sent);
    if (c.sent.ends_with('\n')) (void)clients.back()->line();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  for (std::size_t i = 0; i < clients.size(); ++i) {
    Client& client = *clients[i];
    if (cases[i].stays) {
      client.send(call_line(2, "y"));
      EXPECT_EQ(parse(client.line())["id"], 2) << cases[i].name;
    } else {
      EXPECT_TRUE(client.closed()) << cases[i].name;
    }
  }
}

TEST(AgentSocketLimits, ConnectionsPastTheCapAreRefusedAndLogged) {
  Warnings warnings;
  StartOptions options;
  options.max_connections = 2;
  options.warn = warnings.sink();
  Served s(echo, std::move(options));
  EXPECT_EQ(s.server->connection_limit(), 2u);
  auto first = std::make_unique<Client>(s.path);
  Client second(s.path);
  for (Client* c : {first.get(), &second}) {
    c->send(call_line(1, "x"));
    EXPECT_EQ(parse(c->line())["id"], 1);
  }
  Client third(s.path);
  EXPECT_EQ(
      parse(third.line()),
      json::parse(
          R"({"error":{"code":-32603,"message":"Marqueline is serving 2 connections, the most it takes at once. Close one and try again."},"id":null,"jsonrpc":"2.0"})"));
  EXPECT_TRUE(third.closed());
  EXPECT_NE(warnings.all().find("Refused 1 agent connection(s) at " + s.path.string() +
                                ": 2 are open, the most served at once."),
            std::string::npos)
      << warnings.all();
  // A closed connection makes room.
  first.reset();
  bool served = false;
  for (int attempt = 0; attempt < 200 && !served; ++attempt) {
    Client next(s.path);
    next.send(call_line(5, "x"));
    const auto line = next.line();
    served = line && json::parse(*line).contains("result");
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(served);
}

TEST(AgentSocketLimits, DescriptorLimitKeepsAReserve) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 1024)
    GTEST_SKIP() << "hard limit too low";
  rlimit low = saved;
  low.rlim_cur = 1024;
  low.rlim_max = 1024;  // cannot be raised again: restored through a child would be needed
  // Lowering the hard limit is for good in this process; measure in a child.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setrlimit(RLIMIT_NOFILE, &low);
    TempDir dir("mql-agent");
    auto server = AgentServer::start(dir.path / "a.sock", {});
    ::_exit(server ? static_cast<int>((*server)->connection_limit() / 8) : 255);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // 1,024 descriptors: 256 kept for the program, 768 for connections.
  EXPECT_EQ(WEXITSTATUS(status) * 8, 768);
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
