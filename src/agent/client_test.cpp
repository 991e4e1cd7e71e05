#include "agent/client.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "base/app_dirs_testing.hpp"

namespace agent::client {
namespace {

using base::testing::TempDir;
using namespace std::chrono_literals;

int listen_at(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(AgentClient, RefusesServerOfAnotherUser) {
  TempDir dir("mql-client");
  const auto path = dir.path / "a.sock";
  const int listener = listen_at(path);
  ASSERT_GE(listener, 0);

  Client client(path);
  client.set_hello(ClientRole::Agent, "secret");
  client.set_expected_owner(::getuid() + 1);  // our own listener now looks like someone else's
  const auto answer = client.call("document_get", nlohmann::json::object(), 5s);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().code, kUnreachable);
  EXPECT_EQ(answer.error().message,
            "The program listening at " + path.string() +
                " belongs to another user; nothing was sent.");
  EXPECT_FALSE(client.connected());

  // Neither the hello with its token nor the request reached the listener.
  const int conn = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(conn, 0);
  timeval tv{5, 0};
  ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char buf[64];
  EXPECT_EQ(::recv(conn, buf, sizeof buf, 0), 0);
  ::close(conn);
  ::close(listener);
}

TEST(AgentClient, NothingListeningNamesThePathAndTriesAgainNextCall) {
  TempDir dir("mql-client");
  const auto path = dir.path / "none.sock";
  Client client(path);
  const std::string expected = "Marqueline is not running (nothing is listening at " +
                               path.string() + "). Open Marqueline, then try again.";
  for (int i = 0; i < 2; ++i) {
    const auto answer = client.call("document_get", std::nullopt, 5s);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().code, kUnreachable);
    EXPECT_EQ(answer.error().message, expected);
  }
  // Something listens now: the next call connects (and waits for an answer
  // that the silent listener never gives).
  const int listener = listen_at(path);
  ASSERT_GE(listener, 0);
  const auto answer = client.call("document_get", std::nullopt, 200ms);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message, "Marqueline did not answer document_get in time.");
  EXPECT_FALSE(client.connected());
  ::close(listener);
}

TEST(AgentClient, ProgramGoingAwayUnreadIsAClosedConnection) {
  TempDir dir("mql-client");
  const auto path = dir.path / "a.sock";
  const int listener = listen_at(path);
  ASSERT_GE(listener, 0);
  // Closes each connection without reading what was sent: the client sees a
  // reset rather than an orderly end.
  std::thread closer([&] {
    for (int i = 0; i < 2; ++i) {
      const int conn = ::accept(listener, nullptr, nullptr);
      if (conn < 0) return;
      std::this_thread::sleep_for(50ms);
      ::close(conn);
    }
  });
  Client client(path);
  for (int i = 0; i < 2; ++i) {
    const auto answer = client.call("status_get", std::nullopt, 5s);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), closed_before_answering());
    EXPECT_FALSE(client.connected());
  }
  closer.join();
  ::close(listener);
}

// Accepts connections one after another and answers each request line with
// what `answer` gives for it (nothing when it gives an empty text).
class ScriptedServer {
 public:
  ScriptedServer(const std::filesystem::path& path, std::function<std::string(const nlohmann::json&)> answer)
      : listener_(listen_at(path)), answer_(std::move(answer)) {
    thread_ = std::thread([this] { run(); });
  }
  ~ScriptedServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }

 private:
  void run() {
    while (true) {
      const int conn = ::accept(listener_, nullptr, nullptr);
      if (conn < 0) return;
      std::string buf;
      char chunk[4096];
      ssize_t n;
      while ((n = ::recv(conn, chunk, sizeof chunk, 0)) > 0) {
        buf.append(chunk, static_cast<std::size_t>(n));
        std::size_t nl;
        while ((nl = buf.find('\n')) != std::string::npos) {
          const std::string reply = answer_(nlohmann::json::parse(buf.substr(0, nl)));
          buf.erase(0, nl + 1);
          if (!reply.empty()) (void)::send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
      }
      ::close(conn);
    }
  }
  int listener_;
  std::function<std::string(const nlohmann::json&)> answer_;
  std::thread thread_;
};

TEST(AgentClient, AnswersBecomeResultsOrErrors) {
  struct Case {
    const char* answer_tail;  // after {"id":N,"jsonrpc":"2.0",
    std::expected<nlohmann::json, ToolError> expected;
  };
  const Case cases[] = {
      {R"("result":{"a":[1]}})", nlohmann::json{{"a", {1}}}},
      {R"("result":[1,2]})", nlohmann::json::object()},
      {R"("result":"text"})", nlohmann::json::object()},
      {R"("other":1})", nlohmann::json::object()},
      {R"("error":{"code":-32001,"message":"gone"}})", std::unexpected(ToolError{"gone", -32001})},
      {R"("error":{"code":1.5,"message":"odd"}})", std::unexpected(ToolError{"odd", kInternalError})},
      {R"("error":{"code":18446744073709551615,"message":"big"}})",
       std::unexpected(ToolError{"big", kInternalError})},
      {R"("error":{"code":9223372036854775807,"message":7}})",
       std::unexpected(ToolError{"", 9223372036854775807})},
      {R"("error":"bad"})", std::unexpected(ToolError{"", kInternalError})},
  };
  TempDir dir("mql-client");
  const auto path = dir.path / "a.sock";
  std::atomic<std::size_t> index = 0;  // read by the server's thread
  ScriptedServer server(path, [&](const nlohmann::json& request) {
    return "{\"id\":" + request["id"].dump() + ",\"jsonrpc\":\"2.0\"," + cases[index.load()].answer_tail + "\n";
  });
  Client client(path);
  for (index = 0; index < std::size(cases); ++index) {
    SCOPED_TRACE(cases[index].answer_tail);
    const auto got = client.call("m", std::nullopt, 5s);
    ASSERT_EQ(got.has_value(), cases[index].expected.has_value());
    if (got) {
      EXPECT_EQ(*got, *cases[index].expected);
    } else {
      EXPECT_EQ(got.error(), cases[index].expected.error());
    }
  }
  EXPECT_TRUE(client.connected());  // one connection served every call
}

}  // namespace
}  // namespace agent::client
