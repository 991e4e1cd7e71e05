#include "agent/server.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include <asio.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "agent/paths.hpp"
#include "agent/registry.hpp"
#include "base/json.hpp"
#include "base/thread_name.hpp"

namespace agent::server {

namespace fs = std::filesystem;
using asio::awaitable;
using asio::use_awaitable;
using nlohmann::json;
using Socket = asio::local::stream_protocol::socket;
using Clock = std::chrono::steady_clock;

namespace {

// Partial lines past this size need one of the few large slots, so the
// pending bytes of all connections stay within the budget and a connection
// that holds a slot always gets to finish its line (or its refusal).
constexpr std::size_t kSmallPending = 65536;
constexpr std::size_t kLargeSlots = kPendingBudget / (kMaxPending + 2 * kReadBuffer);
constexpr auto kStatusPause = std::chrono::milliseconds(30);
constexpr auto kEventPause = std::chrono::milliseconds(30);
constexpr std::int64_t kWaitDefaultMs = 30000;
constexpr std::int64_t kWaitMaxMs = 60000;

// Schedules work on the server thread while it runs; nothing once it stopped.
struct Poster {
  std::mutex mutex;
  asio::io_context* io = nullptr;
  template <class F>
  void post(F&& f) {
    std::lock_guard lock(mutex);
    if (io != nullptr) asio::post(*io, std::forward<F>(f));
  }
};

// Where a task on the server thread sleeps until something rings it or its
// deadline passes. Rings that come while nobody sleeps are harmless: the
// sleeper checks its conditions before and after each sleep.
struct Bell {
  explicit Bell(const asio::any_io_executor& ex) : timer(ex) {}
  asio::steady_timer timer;
};

void ring(Poster& poster, const std::weak_ptr<Bell>& bell) {
  poster.post([bell] {
    if (auto b = bell.lock()) b->timer.cancel();
  });
}

awaitable<void> sleep_until(Bell& bell, Clock::time_point until) {
  bell.timer.expires_at(until);
  std::error_code ec;
  co_await bell.timer.async_wait(asio::redirect_error(use_awaitable, ec));
}

awaitable<void> sleep_for(Bell& bell, Clock::duration d) {
  // A ring must not cut the pause short.
  const auto until = Clock::now() + d;
  while (Clock::now() < until) co_await sleep_until(bell, until);
}

// A task's view of a change signal: the version it saw last, and a watch
// that rings the task's bell, taken only once the task cares.
class Watch {
 public:
  Watch(std::shared_ptr<void> owner, ChangeSignal& signal, std::shared_ptr<Poster> poster,
        std::weak_ptr<Bell> bell)
      : owner_(std::move(owner)),
        signal_(signal),
        poster_(std::move(poster)),
        bell_(std::move(bell)),
        seen_(signal.version()) {}
  ~Watch() {
    if (id_ != 0) signal_.unwatch(id_);
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  void activate() {
    if (id_ == 0) id_ = signal_.watch([p = poster_, b = bell_] { ring(*p, b); });
  }
  [[nodiscard]] bool changed() const { return signal_.version() != seen_; }
  void mark_seen() { seen_ = signal_.version(); }

 private:
  std::shared_ptr<void> owner_;
  ChangeSignal& signal_;
  std::shared_ptr<Poster> poster_;
  std::weak_ptr<Bell> bell_;
  std::uint64_t seen_;
  std::uint64_t id_ = 0;
};

}  // namespace

namespace detail {

struct ReplyState {
  std::mutex mutex;
  std::optional<Outcome> value;
  bool done = false;
  std::shared_ptr<Poster> poster;
  std::weak_ptr<Bell> bell;

  void finish(std::optional<Outcome> v) {
    {
      std::lock_guard lock(mutex);
      if (done) return;
      done = true;
      value = std::move(v);
    }
    if (poster) ring(*poster, bell);
  }
};

}  // namespace detail

Reply& Reply::operator=(Reply&& o) noexcept {
  if (this != &o) {
    if (state_) state_->finish(std::nullopt);
    state_ = std::move(o.state_);
  }
  return *this;
}

Reply::~Reply() {
  if (state_) state_->finish(std::nullopt);
}

void Reply::send(Outcome outcome) {
  if (state_) state_->finish(std::move(outcome));
  state_.reset();
}

void Tokens::add(std::string token) {
  std::lock_guard lock(mutex_);
  if (std::find(tokens_.begin(), tokens_.end(), token) == tokens_.end()) {
    tokens_.push_back(std::move(token));
  }
}

bool Tokens::contains(std::string_view token) const {
  std::lock_guard lock(mutex_);
  return std::find(tokens_.begin(), tokens_.end(), token) != tokens_.end();
}

// Everything the server thread shares with its tasks. The io_context is the
// last member, so it goes first: the tasks it still holds release their
// watches while the signals live.
struct Runtime {
  Runtime(base::Sender<AgentRequest> sender, StartOptions opts)
      : requests(std::move(sender)), options(std::move(opts)) {}

  std::shared_ptr<Poster> poster = std::make_shared<Poster>();
  base::Sender<AgentRequest> requests;
  StartOptions options;
  uid_t user = 0;
  fs::path path;
  std::shared_ptr<Tokens> tokens = std::make_shared<Tokens>();
  std::shared_ptr<ChangeSignal> status = std::make_shared<ChangeSignal>();
  std::shared_ptr<events::EventHub> hub = std::make_shared<events::EventHub>();
  // Server thread only.
  std::size_t large_slots = kLargeSlots;
  std::shared_ptr<ChangeSignal> budget = std::make_shared<ChangeSignal>();
  asio::io_context io{1};
};

namespace {

struct Link {
  bool is_agent = false;
  bool launched = false;
};

std::vector<std::string> read_kinds(const json& params) {
  std::vector<std::string> kinds;
  if (auto it = params.find("kinds"); it != params.end() && it->is_array()) {
    for (const auto& k : *it) {
      if (k.is_string()) kinds.push_back(k.get<std::string>());
    }
  }
  return kinds;
}

Outcome client_hello(const json& params, Link& link, const Tokens& tokens) {
  bool agent = true;
  if (auto it = params.find("role"); it != params.end() && it->is_string()) {
    const auto& role = it->get_ref<const std::string&>();
    if (role == "person") {
      agent = false;
    } else if (role != "agent") {
      return ToolError{fmt::format("“{}” is not a role. Use agent or person.", role),
                       kInvalidParams};
    }
  }
  bool launched = false;
  if (agent) {
    if (auto it = params.find("token"); it != params.end() && it->is_string()) {
      launched = tokens.contains(it->get_ref<const std::string&>());
    }
  }
  link = {agent, launched};
  return json{{"launched", launched}, {"ok", true}, {"role", agent ? "agent" : "person"}};
}

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Runtime& rt, Socket socket)
      : rt_(rt),
        socket_(std::move(socket)),
        bell_(std::make_shared<Bell>(socket_.get_executor())),
        hub_watch_(rt.hub, rt.hub->changes(), rt.poster, bell_),
        status_watch_(rt.status, *rt.status, rt.poster, bell_),
        budget_watch_(rt.budget, *rt.budget, rt.poster, bell_),
        poll_(rt.hub->first_cursor()) {}

  ~Connection() { release_slot(); }

  awaitable<void> run() {
    std::error_code ec;
    socket_.non_blocking(true, ec);
    std::vector<char> buffer(kReadBuffer);
    // Rotates which source is looked at first, so none starves the others.
    unsigned turn = 0;
    while (true) {
      bool acted = false;
      for (unsigned k = 0; k < 3 && !acted; ++k) {
        switch ((turn + k) % 3) {
          case 0:
            if (subscribed_ && hub_watch_.changed()) {
              acted = true;
              if (!co_await deliver_events()) co_return;
            }
            break;
          case 1:
            if (last_status_ && status_watch_.changed()) {
              acted = true;
              if (!co_await deliver_status()) co_return;
            }
            break;
          default:
            if (readable_ && may_read()) {
              acted = true;
              readable_ = false;
              const std::size_t n = socket_.read_some(asio::buffer(buffer), ec);
              if (ec == asio::error::would_block || ec == asio::error::try_again) break;
              if (ec || n == 0) co_return;
              pending_.append(buffer.data(), n);
              if (!co_await frame()) co_return;
            }
            break;
        }
      }
      ++turn;
      if (acted) continue;
      if (!readable_ && !wait_pending_ && may_read()) {
        wait_pending_ = true;
        socket_.async_wait(Socket::wait_read, [self = weak_from_this()](std::error_code) {
          if (auto c = self.lock()) {
            c->wait_pending_ = false;
            c->readable_ = true;
            c->bell_->timer.cancel();
          }
        });
      }
      co_await sleep_until(*bell_, Clock::time_point::max());
    }
  }

 private:
  // A connection with a long partial line reads on only while it holds one
  // of the large slots; short lines are always read.
  bool may_read() {
    if (pending_.size() <= kSmallPending || large_) return true;
    if (rt_.large_slots > 0) {
      --rt_.large_slots;
      large_ = true;
      pending_.reserve(kMaxPending + kReadBuffer);
      return true;
    }
    budget_watch_.activate();
    budget_watch_.mark_seen();
    return false;
  }

  void release_slot() {
    if (!large_) return;
    large_ = false;
    ++rt_.large_slots;
    rt_.budget->raise();
  }

  // Takes every complete line out of `pending_` and handles it; refuses the
  // connection when the partial line left is too long.
  awaitable<bool> frame() {
    std::size_t head = 0;
    while (true) {
      const std::size_t nl = pending_.find('\n', scan_from_);
      if (nl == std::string::npos) {
        scan_from_ = pending_.size();
        break;
      }
      std::string_view line(pending_.data() + head, nl - head);
      head = nl + 1;
      scan_from_ = head;
      constexpr std::string_view kTrim = " \t\n\f\r";
      const auto b = line.find_first_not_of(kTrim);
      if (b == std::string_view::npos) continue;
      line = line.substr(b, line.find_last_not_of(kTrim) - b + 1);
      if (!co_await handle_line(line)) co_return false;
    }
    if (head > 0) {
      pending_.erase(0, head);
      scan_from_ -= head;
    }
    if (pending_.size() > kMaxPending) {
      const std::string answer = wire::to_line(
          wire::error_response(nullptr, kInvalidRequest, "The request is larger than 64 MB."));
      co_await write(answer);
      std::error_code ec;
      socket_.shutdown(Socket::shutdown_send, ec);
      co_return false;
    }
    if (pending_.size() <= kSmallPending && large_) {
      release_slot();
      std::string small(pending_);
      pending_.swap(small);  // gives the large buffer back
    }
    co_return true;
  }

  awaitable<bool> handle_line(std::string_view line) {
    auto parsed = wire::parse_request(line);
    std::optional<json> answer;
    if (auto* bad = std::get_if<json>(&parsed)) {
      answer = std::move(*bad);
    } else {
      auto& request = std::get<RpcRequest>(parsed);
      const Outcome outcome = co_await dispatch(request);
      answer = wire::response(request, outcome);
    }
    rt_.status->raise();
    if (!answer) co_return true;
    co_return co_await write(wire::to_line(*answer));
  }

  awaitable<Outcome> dispatch(RpcRequest& request) {
    const std::string& m = request.method;
    if (m == "client_hello") co_return client_hello(request.params, link_, *rt_.tokens);
    if (link_.is_agent && !registry::open_to_agents(m) &&
        (registry::find(m) != nullptr || pages::contains(m))) {
      co_return not_open_to_agents(m);
    }
    if (m == "events_wait") co_return co_await events_wait(request.params);
    if (m == "events_subscribe") co_return events_subscribe(request.params);
    if (m == "status_follow") {
      Outcome out = co_await hand_off("status_get", json::object());
      if (const auto* value = std::get_if<json>(&out)) {
        last_status_ = *value;
        status_watch_.activate();
      }
      co_return out;
    }
    co_return co_await hand_off(m, std::move(request.params));
  }

  awaitable<Outcome> hand_off(std::string method, json params) {
    auto state = std::make_shared<detail::ReplyState>();
    state->poster = rt_.poster;
    state->bell = bell_;
    AgentRequest request{std::move(method), std::move(params), Reply(state), link_.is_agent,
                         link_.launched};
    if (!rt_.requests.send(std::move(request))) {
      co_return ToolError{"Marqueline is shutting down.", kInternalError};
    }
    if (rt_.options.waker) rt_.options.waker();
    while (true) {
      {
        std::lock_guard lock(state->mutex);
        if (state->done) {
          if (!state->value) co_return ToolError{"The app dropped the request.", kInternalError};
          co_return std::move(*state->value);
        }
      }
      co_await sleep_until(*bell_, Clock::time_point::max());
    }
  }

  awaitable<Outcome> events_wait(const json& params) {
    const auto kinds = read_kinds(params);
    std::int64_t timeout = kWaitDefaultMs;
    if (auto it = params.find("timeout_ms"); it != params.end()) {
      if (it->is_number_unsigned()) {
        timeout = static_cast<std::int64_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(),
                                                                   kWaitMaxMs));
      } else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
        timeout = std::min(it->get<std::int64_t>(), kWaitMaxMs);
      }
    }
    if (auto it = params.find("after"); it != params.end() && it->is_number_unsigned()) {
      poll_ = {it->get<std::uint64_t>(), {}};
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout);
    Watch watch(rt_.hub, rt_.hub->changes(), rt_.poster, bell_);
    watch.activate();
    while (true) {
      watch.mark_seen();
      auto taken = rt_.hub->take(poll_, kinds);
      if (!taken.events.empty() || taken.missed > 0 || Clock::now() >= deadline) {
        json list = json::array();
        for (const auto& e : taken.events) list.push_back(events::event_json(e));
        json answer{{"events", std::move(list)}};
        if (taken.missed > 0) answer["missed"] = taken.missed;
        co_return answer;
      }
      while (!watch.changed() && Clock::now() < deadline) co_await sleep_until(*bell_, deadline);
    }
  }

  Outcome events_subscribe(const json& params) {
    kinds_ = read_kinds(params);
    sub_cursor_ = rt_.hub->latest_seq();
    subscribed_ = true;
    hub_watch_.activate();
    hub_watch_.mark_seen();
    if (!subscription_) subscription_.emplace(rt_.hub);
    return json{{"kinds", kinds_}, {"ok", true}};
  }

  awaitable<bool> deliver_events() {
    co_await sleep_for(*bell_, kEventPause);
    hub_watch_.mark_seen();
    const std::uint64_t noted = rt_.hub->latest_seq();
    for (const auto& e : rt_.hub->events_since(sub_cursor_, kinds_)) {
      sub_cursor_ = std::max(sub_cursor_, e.seq);
      if (!co_await write(wire::to_line(events::event_notification(e)))) co_return false;
    }
    sub_cursor_ = std::max(sub_cursor_, noted);
    co_return true;
  }

  awaitable<bool> deliver_status() {
    co_await sleep_for(*bell_, kStatusPause);
    status_watch_.mark_seen();
    Outcome out = co_await hand_off("status_get", json::object());
    auto* value = std::get_if<json>(&out);
    if (value == nullptr || base::json::exact_equal(*value, *last_status_)) co_return true;
    last_status_ = *value;
    co_return co_await write(wire::to_line(wire::notification("status", std::move(*value))));
  }

  awaitable<bool> write(const std::string& line) {
    std::error_code ec;
    const std::size_t n =
        co_await asio::async_write(socket_, asio::buffer(line), asio::redirect_error(use_awaitable, ec));
    co_return !ec && n == line.size();
  }

  Runtime& rt_;
  Socket socket_;
  std::shared_ptr<Bell> bell_;
  Link link_;
  std::string pending_;
  std::size_t scan_from_ = 0;
  bool large_ = false;
  bool readable_ = false;
  bool wait_pending_ = false;
  Watch hub_watch_;
  Watch status_watch_;
  Watch budget_watch_;
  events::PollCursor poll_;
  bool subscribed_ = false;
  std::vector<std::string> kinds_;
  std::uint64_t sub_cursor_ = 0;
  std::optional<events::EventHub::Subscription> subscription_;
  std::optional<json> last_status_;
};

bool peer_is_user(int fd, uid_t user) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == user;
}

awaitable<void> accept_loop(Runtime& rt, int fd) {
  asio::local::stream_protocol::acceptor acceptor(rt.io);
  std::error_code ec;
  acceptor.assign(asio::local::stream_protocol(), fd, ec);
  if (ec) {
    ::close(fd);
    co_return;
  }
  asio::steady_timer pause(rt.io);
  while (true) {
    Socket socket(rt.io);
    co_await acceptor.async_accept(socket, asio::redirect_error(use_awaitable, ec));
    if (ec == asio::error::operation_aborted) co_return;
    if (ec) {
      // Out of descriptors: let some close before trying again.
      if (ec.value() == EMFILE || ec.value() == ENFILE) {
        pause.expires_after(std::chrono::milliseconds(10));
        co_await pause.async_wait(asio::redirect_error(use_awaitable, ec));
      }
      continue;
    }
    if (!peer_is_user(socket.native_handle(), rt.user)) {
      if (rt.options.warn) {
        ucred cred{};
        socklen_t len = sizeof cred;
        ::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &cred, &len);
        rt.options.warn(fmt::format(
            "Closed an agent connection from user {} at {}: only this user's programs are served.",
            cred.uid, rt.path.string()));
      }
      socket.close(ec);
      continue;
    }
    auto connection = std::make_shared<Connection>(rt, std::move(socket));
    asio::co_spawn(rt.io, [connection]() -> awaitable<void> { co_await connection->run(); },
                   asio::detached);
  }
}

std::string errno_text(int e) {
  return std::strerror(e);
}

// The /tmp folder the socket falls back to, claimed as ours before use.
std::optional<std::string> claim_parent(const fs::path& path, uid_t uid) {
  const fs::path fallback = fmt::format("/tmp/{}-{}", kAppDirName, uid);
  if (path.parent_path() != fallback) return std::nullopt;
  if (auto claimed = base::claim_shared_tmp_dir(fallback); !claimed) {
    return base::message(claimed.error());
  }
  return std::nullopt;
}

}  // namespace

std::expected<int, std::string> bind_private(const fs::path& path) {
  if (!path.has_filename() || path.filename() == "." || path.filename() == "..") {
    return std::unexpected("the socket path has no file name");
  }
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  const std::string name = path.filename().string();
  for (unsigned attempt = 0; attempt < 16; ++attempt) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const long long nanos =
        now.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() %
                                  1000000000LL;
    const fs::path tmp = folder / fmt::format(".{}.{}.{:x}{}", name, ::getpid(), nanos, attempt);
    if (::mkdir(tmp.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(errno_text(errno));
    }
    const fs::path file = tmp / "s";
    int fd = -1;
    int error = 0;
    if (::chmod(tmp.c_str(), 0700) != 0) error = errno;
    if (error == 0) {
      fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) error = errno;
    }
    if (error == 0) {
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      const std::string f = file.string();
      if (f.size() >= sizeof addr.sun_path) {
        error = ENAMETOOLONG;
      } else {
        std::memcpy(addr.sun_path, f.c_str(), f.size() + 1);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd, SOMAXCONN) != 0) {
          error = errno;
        }
      }
    }
    if (error == 0 && ::chmod(file.c_str(), 0600) != 0) error = errno;
    if (error == 0 && ::rename(file.c_str(), path.c_str()) != 0) error = errno;
    ::unlink(file.c_str());
    ::rmdir(tmp.c_str());
    if (error != 0) {
      if (fd >= 0) ::close(fd);
      return std::unexpected(errno_text(error));
    }
    return fd;
  }
  return std::unexpected("no free temporary folder");
}

std::expected<std::unique_ptr<AgentServer>, std::string> AgentServer::start(
    const fs::path& path, StartOptions options) {
  const uid_t user = options.user.value_or(::getuid());
  const auto fail = [&](std::string_view why) {
    return std::unexpected(fmt::format("Could not listen at {}: {}", path.string(), why));
  };
  if (!path.has_filename() || path.filename() == "." || path.filename() == "..") {
    return fail("the socket path has no file name");
  }
  if (auto refused = claim_parent(path, ::getuid())) return fail(*refused);
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) {
      return fail("the path holds something that is not a socket");
    }
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string p = path.string();
    bool answered = false;
    if (probe >= 0 && p.size() < sizeof addr.sun_path) {
      std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
      answered = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    if (probe >= 0) ::close(probe);
    if (answered) {
      return std::unexpected(fmt::format("Another Marqueline is already listening at {}.", p));
    }
    ::unlink(path.c_str());
  }
  auto fd = bind_private(path);
  if (!fd) return fail(fd.error());
  if (::fcntl(*fd, F_SETFL, ::fcntl(*fd, F_GETFL) | O_NONBLOCK) != 0) {
    const int e = errno;
    ::close(*fd);
    return fail(errno_text(e));
  }
  auto [sender, receiver] = base::channel<AgentRequest>();
  auto rt = std::make_shared<Runtime>(std::move(sender), std::move(options));
  rt->user = user;
  rt->path = path;
  rt->poster->io = &rt->io;
  std::unique_ptr<AgentServer> server(new AgentServer());
  server->path_ = path;
  server->requests_.emplace(std::move(receiver));
  server->tokens_ = rt->tokens;
  server->status_ = rt->status;
  server->hub_ = rt->hub;
  server->runtime_ = rt;
  asio::co_spawn(rt->io, accept_loop(*rt, *fd), asio::detached);
  try {
    server->thread_ = std::thread([rt] {
      base::set_thread_name("mql-agent-socket");
      rt->io.run();
      std::lock_guard lock(rt->poster->mutex);
      rt->poster->io = nullptr;
    });
  } catch (const std::system_error& e) {
    rt->poster->io = nullptr;
    server->runtime_.reset();
    ::unlink(path.c_str());
    return fail(e.what());
  }
  return server;
}

void AgentServer::drain(const std::function<void(AgentRequest)>& handler) {
  while (auto request = requests_->try_receive()) handler(std::move(*request));
}

AgentServer::~AgentServer() {
  if (runtime_) runtime_->io.stop();
  if (thread_.joinable()) thread_.join();
  // The tasks go with the io_context, their sockets closed unanswered.
  runtime_.reset();
  std::error_code ec;
  fs::remove(path_, ec);
}

}  // namespace agent::server
