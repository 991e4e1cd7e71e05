#include "agent/client.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "agent/paths.hpp"
#include "base/json.hpp"

namespace agent::client {

using nlohmann::json;

namespace {

// An answer line still without its end past this size is not one of ours.
constexpr std::size_t kMaxAnswerBytes = std::size_t{1} << 30;
// The hello's answer is read byte by byte; it is a few dozen bytes.
constexpr std::size_t kMaxHelloAnswerBytes = 64 * 1024;
constexpr std::size_t kReadChunk = 65536;

timeval to_timeval(std::chrono::nanoseconds t) {
  using namespace std::chrono;
  if (t <= nanoseconds::zero()) t = microseconds(1);  // zero would mean "wait for ever"
  const auto secs = duration_cast<seconds>(t);
  auto micros = duration_cast<microseconds>(t - secs);
  if (secs.count() == 0 && micros.count() == 0) micros = microseconds(1);
  return timeval{static_cast<time_t>(secs.count()), static_cast<suseconds_t>(micros.count())};
}

void set_timeout(int fd, int option, std::chrono::nanoseconds t) {
  const timeval tv = to_timeval(t);
  (void)::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::string> token_from_env() {
  const char* t = std::getenv("MARQUELINE_AGENT_TOKEN");
  if (t == nullptr || *t == '\0') return std::nullopt;
  return std::string(t);
}

ToolError error_of(const json& answer) {
  ToolError out{"", kInternalError};
  const json& error = answer["error"];
  if (!error.is_object()) return out;
  if (auto code = error.find("code"); code != error.end()) {
    if (code->is_number_integer() && !code->is_number_unsigned()) {
      out.code = code->get<std::int64_t>();
    } else if (code->is_number_unsigned() &&
               code->get<std::uint64_t>() <=
                   static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      out.code = static_cast<std::int64_t>(code->get<std::uint64_t>());
    }
  }
  if (auto message = error.find("message"); message != error.end() && message->is_string()) {
    out.message = message->get<std::string>();
  }
  return out;
}

}  // namespace

ToolError not_running(const std::filesystem::path& socket_path) {
  return {fmt::format("Marqueline is not running (nothing is listening at {}). Open Marqueline, "
                      "then try again.",
                      socket_path.string()),
          kUnreachable};
}

ToolError closed_before_answering() {
  return {"Marqueline closed the connection before answering.", kUnreachable};
}

ToolError no_answer_in_time(std::string_view method) {
  return {fmt::format("Marqueline did not answer {} in time.", method), kUnreachable};
}

ToolError listener_of_another_user(const std::filesystem::path& socket_path) {
  return {fmt::format("The program listening at {} belongs to another user; nothing was sent.",
                      socket_path.string()),
          kUnreachable};
}

Client::Client(std::filesystem::path socket_path)
    : path_(std::move(socket_path)), owner_(::getuid()) {}

Client::~Client() { drop(); }

Client::Client(Client&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      head_(other.head_),
      scanned_(other.scanned_),
      hello_(other.hello_),
      role_(other.role_),
      token_(std::move(other.token_)),
      owner_(other.owner_),
      next_id_(other.next_id_) {}

Client& Client::operator=(Client&& other) noexcept {
  if (this != &other) {
    drop();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    buffer_ = std::move(other.buffer_);
    head_ = other.head_;
    scanned_ = other.scanned_;
    hello_ = other.hello_;
    role_ = other.role_;
    token_ = std::move(other.token_);
    owner_ = other.owner_;
    next_id_ = other.next_id_;
  }
  return *this;
}

Client Client::from_env() {
  Client c(agent::socket_path());
  if (auto token = token_from_env()) c.set_hello(ClientRole::Agent, std::move(token));
  return c;
}

void Client::load_token() { set_hello(ClientRole::Agent, token_from_env()); }

void Client::set_hello(ClientRole role, std::optional<std::string> token) {
  hello_ = true;
  role_ = role;
  token_ = std::move(token);
}

void Client::drop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::optional<ToolError> Client::connect(std::string_view method,
                                         std::chrono::nanoseconds timeout) {
  buffer_.clear();
  head_ = 0;
  scanned_ = 0;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& path = path_.native();
  if (path.empty() || path.size() >= sizeof addr.sun_path) return not_running(path_);
  std::memcpy(addr.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return not_running(path_);
  // Bounds a connect to a listener whose queue is full, and every write.
  set_timeout(fd, SO_SNDTIMEO, timeout);
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int err = errno;
    ::close(fd);
    // A listener that does not take us in time is there but stuck.
    if (err == EAGAIN) return no_answer_in_time(method);
    return not_running(path_);
  }
  // The runtime folder may be a shared /tmp one: talk to nobody else's program.
  ucred peer{};
  socklen_t len = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != owner_) {
    ::close(fd);
    return listener_of_another_user(path_);
  }
  fd_ = fd;
  if (hello_) say_hello();
  return std::nullopt;
}

void Client::say_hello() {
  json params = json::object();
  params["role"] = role_ == ClientRole::Agent ? "agent" : "person";
  if (token_) params["token"] = *token_;
  if (!send_all(fd_, wire::to_line(wire::request(0, "client_hello", std::move(params))))) return;
  // Its answer is read a byte at a time so that nothing after it is taken.
  set_timeout(fd_, SO_RCVTIMEO, kHelloTimeout);
  for (std::size_t i = 0; i < kMaxHelloAnswerBytes; ++i) {
    char c = 0;
    const ssize_t n = ::recv(fd_, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') return;
  }
}

std::optional<std::string_view> Client::next_buffered_line() {
  const std::size_t nl = buffer_.find('\n', head_ + scanned_);
  if (nl == std::string::npos) {
    scanned_ = buffer_.size() - head_;
    return std::nullopt;
  }
  std::string_view line(buffer_.data() + head_, nl - head_);
  head_ = nl + 1;
  scanned_ = 0;
  return line;
}

std::expected<json, ToolError> Client::call(std::string_view method,
                                            const std::optional<json>& params,
                                            std::chrono::nanoseconds timeout) {
  const std::uint64_t id = next_id_++;
  json request = json::object();
  request["id"] = id;
  request["jsonrpc"] = "2.0";
  request["method"] = method;
  if (params) request["params"] = *params;
  const std::string line = wire::to_line(request);

  if (fd_ < 0) {
    if (auto error = connect(method, timeout)) return std::unexpected(std::move(*error));
  }
  set_timeout(fd_, SO_SNDTIMEO, timeout);
  if (!send_all(fd_, line)) {
    drop();
    return std::unexpected(closed_before_answering());
  }

  const json wanted = id;
  while (true) {
    while (auto text = next_buffered_line()) {
      auto parsed = base::json::parse(*text);
      if (!parsed || !parsed->is_object()) continue;
      const auto it = parsed->find("id");
      if (it == parsed->end() || !(it->is_null() || *it == wanted)) continue;
      if (parsed->contains("error")) return std::unexpected(error_of(*parsed));
      const auto result = parsed->find("result");
      if (result == parsed->end() || !result->is_object()) return json::object();
      return std::move(*result);
    }
    if (head_ > 0) {
      buffer_.erase(0, head_);
      head_ = 0;
    }
    if (buffer_.size() > kMaxAnswerBytes) {
      drop();
      return std::unexpected(ToolError{
          fmt::format("Marqueline's answer to {} is larger than 1 GB.", method), kUnreachable});
    }
    set_timeout(fd_, SO_RCVTIMEO, timeout);
    const std::size_t old = buffer_.size();
    buffer_.resize(old + kReadChunk);
    ssize_t n;
    do {
      n = ::recv(fd_, buffer_.data() + old, kReadChunk, 0);
    } while (n < 0 && errno == EINTR);
    const int err = n < 0 ? errno : 0;
    buffer_.resize(old + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    // A reset is the program going away as much as an orderly close is.
    if (n == 0 || err == ECONNRESET || err == EPIPE) {
      drop();
      return std::unexpected(closed_before_answering());
    }
    if (n < 0) {
      drop();
      return std::unexpected(no_answer_in_time(method));
    }
  }
}

}  // namespace agent::client
