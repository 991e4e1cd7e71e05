#include "agent/server.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <asio.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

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

// Partial lines longer than this are long ones (see Connection::allowance);
// a read is never smaller than kMinRead, so that a request that fits in it
// is always served.
constexpr std::size_t kSmallPending = 65536;
constexpr std::size_t kShortReserve = 16777216;
constexpr std::size_t kLeaderRoom = kMaxPending + 2 * kReadBuffer;
constexpr std::size_t kLongBuffer = kMaxPending + kReadBuffer;
constexpr std::size_t kMinRead = 4096;
// Longer lines are parsed on the parse threads, never on the socket thread.
constexpr std::size_t kInlineParse = 65536;
// Buffers past this size, once freed, ask the allocator to give memory back.
constexpr std::size_t kTrimAfter = 1048576;
constexpr auto kTrimDelay = std::chrono::milliseconds(250);
constexpr auto kHangUpCheck = std::chrono::milliseconds(500);
constexpr int kMmapThreshold = 4 << 20;
constexpr int kTrimThreshold = 8 << 20;
// What a connection's own state takes, besides its partial line.
constexpr std::size_t kConnectionState = 16384;
constexpr auto kStatusPause = std::chrono::milliseconds(30);
constexpr auto kEventPause = std::chrono::milliseconds(30);
constexpr auto kRefusalLogPause = std::chrono::seconds(10);
constexpr std::size_t kParseThreads = 2;
constexpr std::size_t kMaxConnections = 4096;
constexpr std::size_t kDescriptorGoal = 8192;
constexpr std::size_t kMinDescriptorReserve = 256;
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

// The bytes of answers made and not yet written, shared by the window's
// drain (which stops past the budget) and the socket thread (which frees).
struct Output {
  std::atomic<std::size_t> unsent{0};
  // Set by a drain that stopped at the budget: the next release under the
  // budget calls the waker.
  std::atomic<bool> deferred{false};
  std::size_t budget = kOutputBudget;
  std::function<void()> waker;

  void charge(std::size_t bytes) { unsent.fetch_add(bytes, std::memory_order_acq_rel); }
  void release(std::size_t bytes) {
    const std::size_t before = unsent.fetch_sub(bytes, std::memory_order_acq_rel);
    if (before - bytes < budget && deferred.exchange(false) && waker) waker();
  }
};

// An answer's line and its share of the output budget, given back once.
class Charged {
 public:
  Charged() = default;
  Charged(std::shared_ptr<Output> output, std::string line)
      : output_(std::move(output)), line_(std::move(line)) {
    if (output_) output_->charge(line_.size());
  }
  Charged(Charged&& o) noexcept : output_(std::move(o.output_)), line_(std::move(o.line_)) {}
  Charged& operator=(Charged&& o) noexcept {
    if (this != &o) {
      release();
      output_ = std::move(o.output_);
      line_ = std::move(o.line_);
    }
    return *this;
  }
  ~Charged() { release(); }
  [[nodiscard]] const std::string& line() const { return line_; }
  void release() {
    if (output_) output_->release(line_.size());
    output_.reset();
    std::string().swap(line_);
  }

 private:
  std::shared_ptr<Output> output_;
  std::string line_;
};

struct ReplyState {
  std::mutex mutex;
  bool done = false;
  // The client hung up before the answer was made.
  std::atomic<bool> abandoned{false};
  // The answer as a value, for the socket's own use of a method.
  std::optional<Outcome> value;
  // The answer as its line, for a request that is answered on the wire.
  std::optional<Charged> line;
  // Set when the sender renders the line: the request's id, if it has one.
  bool render = false;
  std::optional<json> id;
  std::shared_ptr<Output> output;
  std::shared_ptr<Poster> poster;
  std::weak_ptr<Bell> bell;
  // The connection's socket while its task waits for this answer and
  // writes nothing else; -1 once it stopped waiting (before the socket can
  // close). The sender writes what the socket takes at once, so the client
  // has its answer without waiting for the socket thread to wake.
  int fd = -1;
  // How much of `line` the sender wrote.
  std::size_t sent = 0;

  void finish(std::optional<Outcome> v) {
    std::optional<Charged> rendered;
    if (v && render && id) {
      RpcRequest request;
      request.id = std::move(id);
      rendered.emplace(output, wire::to_line(*wire::response(request, *v)));
      v.reset();  // the value goes here, on the sender's thread
    }
    {
      std::lock_guard lock(mutex);
      if (done) return;
      done = true;
      if (rendered) {
        if (fd >= 0 && !abandoned.load()) sent = send_now(fd, rendered->line());
        line = std::move(rendered);
      } else if (!render || !v) {
        value = std::move(v);
      }
    }
    if (poster) ring(*poster, bell);
  }

  // Stops writes from the sender; under the lock, so that none is under way
  // when it returns.
  void detach() {
    std::lock_guard lock(mutex);
    fd = -1;
  }

 private:
  // What a non-blocking socket takes of `text` now; a client that is gone
  // or slow leaves the rest to the socket thread.
  static std::size_t send_now(int socket, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n =
          ::send(socket, text.data() + done, text.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    return done;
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

bool Reply::abandoned() const {
  return state_ && state_->abandoned.load();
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

namespace {

// The window's last published status.
struct StatusBoard {
  std::mutex mutex;
  std::optional<json> value;

  std::optional<json> get() {
    std::lock_guard lock(mutex);
    return value;
  }
};

}  // namespace

// Everything the server thread shares with its tasks. The io_context is the
// last member, so it goes first: the tasks it still holds release their
// watches while the signals live. The parse threads are stopped and joined
// before that (~AgentServer), as their jobs read the lines of those tasks.
struct Runtime {
  Runtime(base::Sender<AgentRequest> sender, StartOptions opts)
      : requests(std::move(sender)), options(std::move(opts)) {}

  std::shared_ptr<Poster> poster = std::make_shared<Poster>();
  base::Sender<AgentRequest> requests;
  StartOptions options;
  uid_t user = 0;
  fs::path path;
  std::size_t max_connections = 0;
  std::shared_ptr<Tokens> tokens = std::make_shared<Tokens>();
  std::shared_ptr<ChangeSignal> status = std::make_shared<ChangeSignal>();
  std::shared_ptr<StatusBoard> board = std::make_shared<StatusBoard>();
  std::shared_ptr<events::EventHub> hub = std::make_shared<events::EventHub>();
  std::shared_ptr<detail::Output> output = std::make_shared<detail::Output>();
  asio::thread_pool parsers{kParseThreads};
  // Server thread only.
  std::size_t connections = 0;
  std::size_t pending_total = 0;  // capacity of every partial line
  const void* leader = nullptr;
  std::shared_ptr<ChangeSignal> budget = std::make_shared<ChangeSignal>();
  std::vector<char> read_buffer = std::vector<char>(kReadBuffer);
  std::size_t refused = 0;
  Clock::time_point refusal_logged{};
  bool trim_armed = false;
  std::size_t freed_since_trim = 0;
  asio::io_context io{1};
  asio::steady_timer trim_timer{io};

  // Many small frees add up to what one large one gives back.
  void freed(std::size_t bytes) {
    freed_since_trim += bytes;
    if (trim_armed || freed_since_trim < kTrimAfter) return;
    freed_since_trim = 0;
    trim_soon();
  }

  // Freed memory goes back to the system a moment later, in one call for a
  // burst of frees.
  void trim_soon() {
    if (trim_armed) return;
    trim_armed = true;
    trim_timer.expires_after(kTrimDelay);
    trim_timer.async_wait([this](std::error_code ec) {
      trim_armed = false;
      if (ec) return;
      ::malloc_trim(0);
      // What was freed meanwhile goes back too, however little.
      if (std::exchange(freed_since_trim, 0) > 0) trim_soon();
    });
  }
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

// A line parsed on a parse thread, handed back to its connection.
struct ParseJob {
  std::mutex mutex;
  std::optional<std::variant<RpcRequest, json>> result;
  std::shared_ptr<Poster> poster;
  std::weak_ptr<Bell> bell;
};

// What a handled line answers: a line of its own, charged to the output
// budget, or a small answer built here.
struct Answer {
  std::optional<detail::Charged> charged;
  std::size_t sent = 0;  // of `charged`, written already by the window's thread
  std::optional<json> value;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Runtime& rt, Socket socket)
      : rt_(rt),
        socket_(std::move(socket)),
        bell_(std::make_shared<Bell>(socket_.get_executor())),
        hub_watch_(rt.hub, rt.hub->changes(), rt.poster, bell_),
        status_watch_(rt.status, *rt.status, rt.poster, bell_),
        budget_watch_(rt.budget, *rt.budget, rt.poster, bell_),
        poll_(rt.hub->first_cursor()),
        last_active_(Clock::now()) {
    ++rt_.connections;
  }

  ~Connection() {
    // The socket closes after this body: no write of an answer may follow.
    if (in_flight_) in_flight_->detach();
    --rt_.connections;
    std::string().swap(pending_);
    recharge();
    rt_.freed(kConnectionState);
  }

  awaitable<void> run() {
    std::error_code ec;
    socket_.non_blocking(true, ec);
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
              if (!co_await read_and_frame()) co_return;
            }
            break;
        }
      }
      ++turn;
      if (acted) continue;
      if (!readable_ && !read_wait_ && may_read()) {
        read_wait_ = true;
        socket_.async_wait(Socket::wait_read, [self = weak_from_this()](std::error_code) {
          if (auto c = self.lock()) {
            c->read_wait_ = false;
            c->readable_ = true;
            c->bell_->timer.cancel();
          }
        });
      }
      const auto idle_at = idle_deadline();
      if (idle_at <= Clock::now()) co_return;
      // A connection that waits for the budget reads nothing, so it would not
      // see its client leave; it looks now and then, and frees its line.
      const bool waiting = !pending_.empty() && !may_read();
      if (waiting && peer_hung_up()) co_return;
      co_await sleep_until(*bell_,
                           waiting ? std::min(idle_at, Clock::now() + kHangUpCheck) : idle_at);
    }
  }

  bool peer_hung_up() {
    pollfd p{socket_.native_handle(), POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }

 private:
  // Followers and subscribers may stay silent; nobody may sit on a partial
  // line or on nothing at all.
  Clock::time_point idle_deadline() const {
    if ((subscribed_ || last_status_) && pending_.empty()) return Clock::time_point::max();
    return last_active_ + rt_.options.idle_timeout;
  }

  // What this connection may read now. A fresh request always may (the
  // read is at least kMinRead); a short partial line grows within the whole
  // budget; a long one within what leaves room for the short ones and for
  // one leader, a long line that may grow to its end however full the budget
  // is, so that long lines that fill it together still finish one by one.
  std::size_t allowance() {
    const std::size_t total = rt_.pending_total;
    const auto below = [&](std::size_t cap) { return total < cap ? cap - total : 0; };
    if (pending_.size() <= kSmallPending) return below(kPendingBudget);
    if (const std::size_t shared = below(kPendingBudget - kShortReserve - kLeaderRoom)) {
      return shared;
    }
    if (rt_.leader != nullptr && rt_.leader != this) return 0;
    const std::size_t led = below(kPendingBudget - kShortReserve);
    if (led > 0) rt_.leader = this;
    return led;
  }

  bool may_read() {
    if (pending_.empty() || allowance() > 0) return true;
    budget_watch_.activate();
    budget_watch_.mark_seen();
    return false;
  }

  // Charges the partial line's memory to the budget of all partial lines: a
  // short one's buffer, a long one's bytes (its buffer is mapped whole and
  // takes memory only where written).
  void recharge() {
    const std::size_t now = pending_.capacity() > kLongBuffer / 2
                                ? (pending_.size() + 4095) / 4096 * 4096
                                : pending_.capacity();
    rt_.pending_total = rt_.pending_total - charged_ + now;
    bool freed = now < charged_;
    if (freed) rt_.freed(charged_ - now);
    charged_ = now;
    if (rt_.leader == this && pending_.size() <= kSmallPending) {
      rt_.leader = nullptr;
      freed = true;
    }
    if (freed) rt_.budget->raise();
  }

  awaitable<bool> read_and_frame() {
    const std::size_t allowed = allowance();
    const std::size_t room = std::clamp(allowed, kMinRead, kReadBuffer);
    std::error_code ec;
    const std::size_t n = socket_.read_some(asio::buffer(rt_.read_buffer.data(), room), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) co_return true;
    if (ec || n == 0) co_return false;
    if (pending_.size() + n > pending_.capacity()) {
      // A line that outgrows the short buffer gets the longest line's buffer
      // at once: mapped, never copied again as it grows, and taking memory
      // only where written.
      pending_.reserve(pending_.size() + n > kSmallPending
                           ? kLongBuffer
                           : std::min(2 * pending_.capacity() + n, 2 * kSmallPending));
    }
    pending_.append(rt_.read_buffer.data(), n);
    recharge();
    co_return co_await frame();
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
      last_active_ = Clock::now();
      if (!co_await handle_line(line)) co_return false;
      last_active_ = Clock::now();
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
    if (pending_.size() <= kSmallPending && pending_.capacity() > 2 * kSmallPending) {
      // A long line went: its buffer goes back.
      std::string small(pending_);
      pending_.swap(small);
      std::string().swap(small);
      recharge();
    }
    co_return true;
  }

  awaitable<std::variant<RpcRequest, json>> parse(std::string_view line) {
    if (line.size() <= kInlineParse) co_return wire::parse_request(line);
    // A long line is measured and parsed away from this thread, which serves
    // every other connection meanwhile. The line stays put: this task waits.
    auto job = std::make_shared<ParseJob>();
    job->poster = rt_.poster;
    job->bell = bell_;
    asio::post(rt_.parsers, [job, line] {
      auto parsed = wire::parse_request(line, kRequestBudget);
      {
        std::lock_guard lock(job->mutex);
        job->result = std::move(parsed);
      }
      ring(*job->poster, job->bell);
    });
    while (true) {
      {
        std::lock_guard lock(job->mutex);
        if (job->result) co_return std::move(*job->result);
      }
      co_await sleep_until(*bell_, Clock::time_point::max());
    }
  }

  awaitable<bool> handle_line(std::string_view line) {
    auto parsed = co_await parse(line);
    Answer answer;
    if (auto* bad = std::get_if<json>(&parsed)) {
      answer.value = std::move(*bad);
    } else {
      answer = co_await dispatch(std::get<RpcRequest>(parsed));
      if (gone_) co_return false;
    }
    if (answer.charged) {
      const std::size_t bytes = answer.charged->line().size();
      const bool ok =
          co_await write(std::string_view(answer.charged->line()).substr(answer.sent));
      answer.charged->release();
      rt_.freed(bytes);
      co_return ok;
    }
    if (!answer.value) co_return true;
    co_return co_await write(wire::to_line(*answer.value));
  }

  // The answer of one request: none for a notification.
  Answer answered(const RpcRequest& request, const Outcome& outcome) {
    Answer answer;
    answer.value = wire::response(request, outcome);
    return answer;
  }

  awaitable<Answer> dispatch(RpcRequest& request) {
    const std::string& m = request.method;
    if (m == "client_hello")
      co_return answered(request, client_hello(request.params, link_, *rt_.tokens));
    if (link_.is_agent && !registry::open_to_agents(m) &&
        (registry::find(m) != nullptr || pages::contains(m))) {
      co_return answered(request, not_open_to_agents(m));
    }
    if (m == "events_wait") co_return answered(request, co_await events_wait(request.params));
    if (m == "events_subscribe") co_return answered(request, events_subscribe(request.params));
    if (m == "status_follow") co_return answered(request, co_await status_follow());
    // An agent's status read is also what it is doing: the window notes it.
    if (m == "status_get" && !link_.is_agent) {
      if (auto status = rt_.board->get()) co_return answered(request, std::move(*status));
    }
    co_return co_await hand_off(std::move(request));
  }

  std::shared_ptr<detail::ReplyState> reply_state() {
    auto state = std::make_shared<detail::ReplyState>();
    state->output = rt_.output;
    state->poster = rt_.poster;
    state->bell = bell_;
    return state;
  }

  // Sends the request to the window and waits for its reply. A client that
  // hangs up meanwhile marks its request abandoned, so that the window skips
  // it, and ends the connection (`gone_`).
  awaitable<bool> send_and_wait(const std::shared_ptr<detail::ReplyState>& state,
                                std::string method, json params) {
    AgentRequest request{std::move(method), std::move(params), Reply(state), link_.is_agent,
                         link_.launched};
    if (!rt_.requests.send(std::move(request))) co_return false;
    if (rt_.options.waker) rt_.options.waker();
    auto stirred = std::make_shared<bool>(false);
    bool watching = true;
    socket_.async_wait(Socket::wait_read, [stirred, self = weak_from_this()](std::error_code ec) {
      if (ec) return;
      *stirred = true;
      if (auto c = self.lock()) c->bell_->timer.cancel();
    });
    while (true) {
      {
        std::lock_guard lock(state->mutex);
        if (state->done) co_return true;
      }
      if (watching && *stirred) {
        // Bytes of a next request, or the end of the stream: only the end
        // tells something, and only while nothing is queued before it.
        watching = false;
        char byte = 0;
        const ssize_t n = ::recv(socket_.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
          state->abandoned.store(true);
          gone_ = true;
          co_return true;
        }
      }
      co_await sleep_until(*bell_, Clock::time_point::max());
    }
  }

  // A method the window answers, its line written by the window's thread.
  awaitable<Answer> hand_off(RpcRequest request) {
    auto state = reply_state();
    state->render = true;
    state->id = request.id;
    state->fd = socket_.native_handle();
    in_flight_ = state;
    const bool sent =
        co_await send_and_wait(state, std::move(request.method), std::move(request.params));
    state->detach();
    in_flight_.reset();
    if (!sent) {
      co_return answered(request, ToolError{"Marqueline is shutting down.", kInternalError});
    }
    std::lock_guard lock(state->mutex);
    Answer answer;
    if (state->line) {
      answer.charged = std::move(state->line);
      answer.sent = state->sent;
    } else if (!state->value && request.id) {
      answer = answered(request, ToolError{"The app dropped the request.", kInternalError});
    }
    co_return answer;
  }

  // A method the socket uses for itself: the value, not a line.
  awaitable<Outcome> ask(std::string method, json params) {
    auto state = reply_state();
    if (!co_await send_and_wait(state, std::move(method), std::move(params))) {
      co_return ToolError{"Marqueline is shutting down.", kInternalError};
    }
    std::lock_guard lock(state->mutex);
    if (!state->value) co_return ToolError{"The app dropped the request.", kInternalError};
    co_return std::move(*state->value);
  }

  awaitable<Outcome> status_follow() {
    status_watch_.mark_seen();
    Outcome out = json();
    if (std::optional<json> status = rt_.board->get()) {
      out = std::move(*status);
    } else {
      out = co_await ask("status_get", json::object());
    }
    if (const auto* value = std::get_if<json>(&out)) {
      last_status_ = *value;
      status_watch_.activate();
    }
    co_return out;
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

  // The window published a status: pushed when it differs from the last one
  // this follower got. Nothing is asked of the window.
  awaitable<bool> deliver_status() {
    co_await sleep_for(*bell_, kStatusPause);
    status_watch_.mark_seen();
    std::optional<json> value = rt_.board->get();
    if (!value || base::json::exact_equal(*value, *last_status_)) co_return true;
    last_status_ = *value;
    co_return co_await write(wire::to_line(wire::notification("status", std::move(*value))));
  }

  // Writes the whole line. A client that takes none of it for the write
  // timeout is dropped, and its answer freed.
  awaitable<bool> write(std::string_view line) {
    while (!line.empty()) {
      std::error_code ec;
      const std::size_t n = socket_.write_some(asio::buffer(line.data(), line.size()), ec);
      if (!ec) {
        if (n == 0) co_return false;
        line.remove_prefix(n);
        continue;
      }
      if (ec != asio::error::would_block && ec != asio::error::try_again) co_return false;
      if (!co_await writable()) co_return false;
    }
    co_return true;
  }

  awaitable<bool> writable() {
    auto ready = std::make_shared<bool>(false);
    socket_.async_wait(Socket::wait_write, [ready, self = weak_from_this()](std::error_code ec) {
      if (ec) return;
      *ready = true;
      if (auto c = self.lock()) c->bell_->timer.cancel();
    });
    const auto deadline = Clock::now() + rt_.options.write_timeout;
    while (!*ready && Clock::now() < deadline) co_await sleep_until(*bell_, deadline);
    if (*ready) co_return true;
    std::error_code ec;
    socket_.cancel(ec);
    if (rt_.options.warn) {
      rt_.options.warn(fmt::format(
          "Closed an agent connection at {}: its client took no answer for {:.1f} s.",
          rt_.path.string(), std::chrono::duration<double>(rt_.options.write_timeout).count()));
    }
    co_return false;
  }

  Runtime& rt_;
  Socket socket_;
  // The answer the window may be writing to socket_ right now.
  std::shared_ptr<detail::ReplyState> in_flight_;
  std::shared_ptr<Bell> bell_;
  Link link_;
  std::string pending_;
  std::size_t charged_ = 0;
  std::size_t scan_from_ = 0;
  bool readable_ = false;
  bool read_wait_ = false;
  Watch hub_watch_;
  Watch status_watch_;
  Watch budget_watch_;
  events::PollCursor poll_;
  Clock::time_point last_active_;
  bool subscribed_ = false;
  std::vector<std::string> kinds_;
  std::uint64_t sub_cursor_ = 0;
  std::optional<events::EventHub::Subscription> subscription_;
  std::optional<json> last_status_;
  bool gone_ = false;
};

bool peer_is_user(int fd, uid_t user) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == user;
}

// One line to the refused client (it may not read it) and one to the log,
// at most every few seconds with the count since the last.
void refuse_over_limit(Runtime& rt, Socket& socket) {
  ++rt.refused;
  const auto now = Clock::now();
  if (rt.options.warn &&
      (rt.refusal_logged == Clock::time_point{} || now - rt.refusal_logged >= kRefusalLogPause)) {
    rt.options.warn(
        fmt::format("Refused {} agent connection(s) at {}: {} are open, the most served at once.",
                    rt.refused, rt.path.string(), rt.max_connections));
    rt.refused = 0;
    rt.refusal_logged = now;
  }
  const std::string line = wire::to_line(wire::error_response(
      nullptr, kInternalError,
      fmt::format("Marqueline is serving {} connections, the most it takes at once. Close one "
                  "and try again.",
                  rt.max_connections)));
  (void)::send(socket.native_handle(), line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  std::error_code ec;
  socket.close(ec);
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
    if (rt.connections >= rt.max_connections) {
      refuse_over_limit(rt, socket);
      continue;
    }
    auto connection = std::make_shared<Connection>(rt, std::move(socket));
    asio::co_spawn(rt.io, [connection]() -> awaitable<void> { co_await connection->run(); },
                   asio::detached);
  }
}

// The connections served at once: what the descriptor limit leaves after a
// reserve for the program's own files, windows and children. The soft limit
// is raised toward the hard one first (GLib polls; nothing here uses select).
std::size_t connection_limit_for(std::size_t asked) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::min<std::size_t>(asked ? asked : 64, 64);
  const rlim_t goal = limit.rlim_max == RLIM_INFINITY
                          ? rlim_t{kDescriptorGoal}
                          : std::min<rlim_t>(limit.rlim_max, kDescriptorGoal);
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < goal) {
    rlimit raised = limit;
    raised.rlim_cur = goal;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  const std::size_t descriptors =
      limit.rlim_cur == RLIM_INFINITY ? kDescriptorGoal : static_cast<std::size_t>(limit.rlim_cur);
  const std::size_t reserve = std::max(kMinDescriptorReserve, descriptors / 4);
  const std::size_t fits = descriptors > reserve ? descriptors - reserve : 0;
  const std::size_t most = std::min(fits, kMaxConnections);
  return asked > 0 ? std::min(asked, most) : most;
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
  // Clients make and drop partial lines and answers by the hundred megabytes.
  // Fixed allocator thresholds keep freed memory from staying resident: the
  // default ones rise with every large free until a thread's heap keeps tens
  // of megabytes at its top that no trim reaches.
  static std::once_flag tuned;
  std::call_once(tuned, [] {
    ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
  });
  auto [sender, receiver] = base::channel<AgentRequest>();
  auto rt = std::make_shared<Runtime>(std::move(sender), std::move(options));
  rt->user = user;
  rt->path = path;
  rt->max_connections = connection_limit_for(rt->options.max_connections);
  rt->output->waker = rt->options.waker;
  rt->output->budget = rt->options.output_budget;
  rt->poster->io = &rt->io;
  std::unique_ptr<AgentServer> server(new AgentServer());
  server->path_ = path;
  server->requests_.emplace(std::move(receiver));
  server->tokens_ = rt->tokens;
  server->status_ = rt->status;
  server->hub_ = rt->hub;
  server->output_ = rt->output;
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

bool AgentServer::drain(const std::function<void(AgentRequest)>& handler, Clock::time_point until) {
  bool first = true;
  while (true) {
    if (output_->unsent.load(std::memory_order_acquire) >= output_->budget) {
      output_->deferred.store(true);
      // A release between the two looks would have found nothing deferred.
      if (output_->unsent.load(std::memory_order_acquire) >= output_->budget ||
          !output_->deferred.exchange(false)) {
        return false;
      }
    }
    std::optional<AgentRequest> request = std::exchange(held_, std::nullopt);
    if (!request) request = requests_->try_receive();
    if (!request) return false;
    if (request->reply.abandoned()) continue;
    if (!first && Clock::now() >= until) {
      held_ = std::move(request);
      return true;
    }
    first = false;
    handler(std::move(*request));
  }
}

void AgentServer::publish_status(json status) {
  auto& board = *runtime_->board;
  {
    std::lock_guard lock(board.mutex);
    if (board.value && base::json::exact_equal(*board.value, status)) return;
    board.value = std::move(status);
  }
  status_->raise();
}

std::size_t AgentServer::connection_limit() const {
  return runtime_->max_connections;
}

AgentServer::~AgentServer() {
  if (runtime_) runtime_->io.stop();
  if (thread_.joinable()) thread_.join();
  if (runtime_) {
    runtime_->parsers.stop();
    runtime_->parsers.join();
  }
  // The tasks go with the io_context, their sockets closed unanswered.
  runtime_.reset();
  std::error_code ec;
  fs::remove(path_, ec);
}

}  // namespace agent::server
