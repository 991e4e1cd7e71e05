// The agent tools' hot paths: a style edit of one object among many, into
// the agent's proposal (its cost must not grow with the document), and one
// create_object call that makes a 500-object tree eight levels deep. And
// what agents read: it must cost what they ask for (one selected object,
// one page), not what the whole document holds.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/read/read.hpp"
#include "app/agent_bridge/read_state.hpp"
#include "app/coop/summary.hpp"
#include "app/mqli_map/load.hpp"
#include "app/session/session.hpp"
#include "app/tools/frames.hpp"
#include "app/tools/style.hpp"
#include "model/document.hpp"
#include "model/node.hpp"
#include "model/tx/apply.hpp"

namespace {

using app::session::Session;
using app::tools::EditOrigin;
using app::tools::Json;

app::session::AutosaveConfig no_autosave() {
  app::session::AutosaveConfig c;
  c.enabled = false;
  return c;
}

// A session on a document with `n` rectangles on its page, built in one
// transaction.
std::unique_ptr<Session> session_with(std::size_t n) {
  app::mqli_map::LoadedDocument loaded = app::mqli_map::load::new_document("Bench");
  const model::Parent page = model::Parent::page(loaded.document.pages[0].id);
  model::tx::Tx tx = model::tx::Tx::make("Add");
  for (std::size_t i = 0; i < n; ++i) {
    model::Node node = model::Node::make(
        "R", model::NodeKind(model::NodeKind::Rect{{0.0 + i, 0.0, 10.0 + i, 10.0}, {}, {}}));
    tx.push(model::tx::TxOp::insert(
        page, i, model::Subtree::make(std::make_shared<const model::Node>(node)).entries.front()));
  }
  if (auto applied = model::tx::apply(loaded.document, tx)) {
    loaded.document = std::move(applied->document);
  }
  auto session = std::make_unique<Session>(std::move(loaded), no_autosave());
  session->set_coop_proposals(true);
  return session;
}

void BM_SetStyleOne(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  auto session = session_with(n);
  const EditOrigin agent = EditOrigin::agent_named("Claude");
  const model::Document& doc = session->committed();
  const model::NodeId target = doc.pages[0].children[n / 2];
  const Json ids = Json::array({app::tools::id_text(doc, target)});
  bool red = false;
  for (auto _ : state) {
    red = !red;
    auto done = app::tools::style::set_style(*session, agent,
                                             Json{{"ids", ids}, {"fill", red ? "#ff0000" : "#0000ff"}});
    if (!done) state.SkipWithError(done.error().message.c_str());
    benchmark::DoNotOptimize(done);
    (void)session->take_changes();
  }
  state.counters["objects"] = static_cast<double>(n);
}
BENCHMARK(BM_SetStyleOne)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// 500 objects: a chain of eight frames, each holding 61 or 62 rectangles.
Json object_tree() {
  constexpr int kLevels = 8;
  constexpr int kTotal = 500;
  Json inner;
  int left = kTotal;
  for (int level = kLevels - 1; level >= 0; --level) {
    const int rects = level == 0 ? left - 1 : (kTotal - kLevels) / kLevels;
    Json children = Json::array();
    for (int i = 0; i < rects; ++i) {
      children.push_back(Json{{"kind", "rect"},
                              {"rect", {level * 10 + (i % 20) * 12, level * 10 + (i / 20) * 12, 10, 10}},
                              {"fill", "#336699"}});
    }
    if (!inner.is_null()) children.push_back(inner);
    left -= rects + 1;
    inner = Json{{"rect", {level * 10, level * 10, 4000 - level * 20, 4000 - level * 20}},
                 {"autoLayout", {{"direction", "vertical"}}},
                 {"children", children}};
  }
  return inner;
}

void BM_CreateObjectTree(benchmark::State& state) {
  const Json params = object_tree();
  const EditOrigin agent = EditOrigin::agent_named("Claude");
  for (auto _ : state) {
    state.PauseTiming();
    auto session = session_with(100);
    state.ResumeTiming();
    auto done = app::tools::frames::create_object(*session, agent, params);
    if (!done) state.SkipWithError(done.error().message.c_str());
    if (done && (*done)["created"].size() != static_cast<std::size_t>(state.range(0))) {
      state.SkipWithError("the tree is not the size asked for");
    }
    benchmark::DoNotOptimize(done);
    state.PauseTiming();
    session.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CreateObjectTree)->Arg(500)->Unit(benchmark::kMillisecond);

// The review bar's refresh: the summary of a proposal that changed 5,000 of
// the document's objects (their fill), against the document it started from.
void BM_ProposalSummary(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  auto session = session_with(n);
  const model::Document before = session->committed();
  model::tx::Tx tx = model::tx::Tx::make("Recolour");
  const auto& children = before.pages[0].children;
  for (std::size_t i = 0; i < n; i += 4) {
    model::Node node = *before.node(children[i])->node;
    node = model::Node::with_fill(std::move(node), {1.0f, 0.0f, 0.0f, 1.0f});
    tx.push(model::tx::TxOp::SetNode{std::make_shared<const model::Node>(std::move(node)),
                                     children[i]});
  }
  auto applied = model::tx::apply(before, tx);
  if (!applied) {
    state.SkipWithError("the recolour did not apply");
    return;
  }
  const model::Document after = std::move(applied->document);
  for (auto _ : state) {
    auto summary = app::summary::proposal_summary(before, after, "Recolour", "", true);
    if (summary.lines.size() != 9) state.SkipWithError("not eight objects and the rest");
    benchmark::DoNotOptimize(summary);
  }
  state.counters["changed"] = static_cast<double>(tx.ops.size());
}
BENCHMARK(BM_ProposalSummary)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

using namespace model;

std::shared_ptr<const Node> sample_node(std::size_t i) {
  Node node = Node::make("Rectangle", NodeKind(NodeKind::Rect{{0, 0, 40, 20}, {2, 2, 2, 2}, {}}));
  node.paints = std::make_shared<const std::vector<Paint>>(
      std::vector{Paint::solid({0.2f, 0.4f, 0.6f, 1.0f})});
  paint::Stroke stroke;
  stroke.paint = Paint::solid({0, 0, 0, 1});
  stroke.width = 1.5;
  node.strokes = std::make_shared<const std::vector<paint::Stroke>>(std::vector{stroke});
  node.transform = geom::Affine::translate(static_cast<double>(i % 1000) * 50.0,
                                           static_cast<double>(i / 1000) * 30.0);
  return std::make_shared<const Node>(std::move(node));
}

// `total` rectangles: the first `on_first` on the first page, the rest on
// a second page. Built in bulk, as a loaded file would be.
Document make_document(std::size_t total, std::size_t on_first) {
  Document doc;
  Page second = Page::make("Other");
  std::vector<std::pair<NodeId, std::shared_ptr<const NodeEntry>>> entries;
  std::vector<std::pair<UuidKey, NodeId>> index;
  std::vector<NodeId> first_children;
  std::vector<NodeId> second_children;
  entries.reserve(total);
  index.reserve(total);
  for (std::size_t i = 0; i < total; ++i) {
    const NodeId id = NodeId::fresh();  // ids only grow: already in key order
    const base::Uuid uuid = base::uuid_v4();
    const bool first = i < on_first;
    entries.emplace_back(id, std::make_shared<const NodeEntry>(NodeEntry{
                                 .id = id,
                                 .uuid = uuid,
                                 .parent = Parent::page(first ? doc.pages[0].id : second.id),
                                 .children = {},
                                 .node = sample_node(i),
                             }));
    index.emplace_back(uuid.bytes, id);
    (first ? first_children : second_children).push_back(id);
  }
  std::sort(index.begin(), index.end());
  doc.nodes = decltype(doc.nodes)::from_sorted(entries.begin(), entries.end());
  doc.uuids = decltype(doc.uuids)::from_sorted(index.begin(), index.end());
  Page first = doc.pages[0];
  first.children = ChildList::from(first_children.begin(), first_children.end());
  doc.pages = doc.pages.set(0, first);
  if (!second_children.empty()) {
    second.children = ChildList::from(second_children.begin(), second_children.end());
    doc.pages = doc.pages.push_back(second);
  }
  return doc;
}

// One selected object among `n`.
void BM_SelectionGetOne(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const Document doc = make_document(n, n);
  agent::read::ReadContext context;
  context.current_page = doc.pages[0].id;
  context.selection = {doc.pages[0].children[n / 2]};
  for (auto _ : state) {
    nlohmann::json answer = agent::read::selection_get(context, doc);
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_SelectionGetOne)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The current page holds 1,000 objects; the rest of `n` are on another page.
void BM_DocumentGetPage(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const Document doc = make_document(n, 1000);
  agent::read::ReadContext context;
  context.current_page = doc.pages[0].id;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto answer = agent::read::document_get(context, doc, nlohmann::json::object());
    benchmark::DoNotOptimize(answer);
    state.PauseTiming();
    bytes = answer->dump().size();
    state.ResumeTiming();
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DocumentGetPage)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One page of `n` objects, answered and written as the wire line.
void BM_DocumentGetWholePage(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const Document doc = make_document(n, n);
  agent::read::ReadContext context;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto answer = agent::read::document_get(context, doc, nlohmann::json::object());
    const std::string line = answer->dump();
    bytes = line.size();
    benchmark::DoNotOptimize(line);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DocumentGetWholePage)->Arg(50000)->Unit(benchmark::kMillisecond);

// document_get as the window answers it, through the session's read state,
// with `files` copies in the recovery folder: the count is the session's,
// so the folder is not read per request.
void BM_DocumentGetRecover(benchmark::State& state) {
  namespace fs = std::filesystem;
  const auto files = static_cast<int>(state.range(0));
  std::string folder_template = (fs::temp_directory_path() / "mql-agent-bench-XXXXXX").string();
  const fs::path folder = ::mkdtemp(folder_template.data());
  fs::create_directories(folder / "recover");
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  for (int i = 0; i < files; ++i) {
    const fs::path base = folder / "recover" / ("copy-" + std::to_string(i));
    std::ofstream(base.string() + ".mqli") << "{}";
    std::ofstream(base.string() + ".json")
        << R"({"mtime":null,"path":null,"size":null,"time":)" << now << "}";
  }
  app::mqli_map::LoadedDocument loaded = app::mqli_map::load::new_document("Bench");
  loaded.document = make_document(1000, 1000);
  app::session::AutosaveConfig config;
  config.folder = folder;
  auto session = std::make_unique<Session>(std::move(loaded), config);
  for (int i = 0; i < 3000 && session->recoverable_count() != static_cast<std::uint64_t>(files);
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto person = app::tools::EditOrigin::person();
  for (auto _ : state) {
    const app::dispatch::AgentReadState read = app::dispatch::read_state(*session, person);
    const auto answer = agent::read::document_get(app::dispatch::read_context(read), read.document,
                                                  nlohmann::json::object());
    benchmark::DoNotOptimize(answer);
  }
  state.counters["recoverable"] = static_cast<double>(session->recoverable_count());
  session.reset();
  std::error_code ec;
  fs::remove_all(folder, ec);
}
BENCHMARK(BM_DocumentGetRecover)->Arg(0)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

// Round trips over one agent socket connection: a method the socket thread
// answers itself, and one handed to the window's thread through its drain.

#include <glib.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "agent/server.hpp"
#include "agent/server_testing.hpp"
#include "app/agent_bridge/bridge.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct TempFolder {
  fs::path path;
  TempFolder() {
    std::string tmpl = (fs::temp_directory_path() / "mql-agent-bench-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Sends `line` and waits for its answer, `state.iterations()` times; reports
// the median round trip.
void round_trips(benchmark::State& state, agent::testing::Client& client, const std::string& line) {
  std::vector<double> micros;
  micros.reserve(1 << 16);
  for (auto _ : state) {
    const auto start = Clock::now();
    client.send(line);
    auto answer = client.line();
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (!answer || answer->find("\"error\"") != std::string::npos) {
      state.SkipWithError("the call failed");
      break;
    }
  }
  if (!micros.empty()) {
    std::nth_element(micros.begin(), micros.begin() + micros.size() / 2, micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_AgentRoundTripBridge(benchmark::State& state) {
  TempFolder dir;
  auto server = agent::server::AgentServer::start(dir.path / "a.sock", {});
  if (!server) {
    state.SkipWithError(server.error().c_str());
    return;
  }
  agent::testing::Client client(dir.path / "a.sock");
  round_trips(state, client,
              R"({"jsonrpc":"2.0","id":1,"method":"events_wait","params":{"timeout_ms":0}})"
              "\n");
}
BENCHMARK(BM_AgentRoundTripBridge)->UseRealTime();

void BM_AgentRoundTripHandoff(benchmark::State& state) {
  TempFolder dir;
  app::session::AutosaveConfig no_autosave;
  no_autosave.enabled = false;
  no_autosave.folder = dir.path;
  auto handle = app::shared::SharedHandle::make(app::session::Session::new_document(no_autosave));
  auto bridge = app::agent_bridge::start_bridge(handle, dir.path / "a.sock");
  if (!bridge) {
    state.SkipWithError(bridge.error().c_str());
    return;
  }
  // The window's thread: the default main context, where the drain runs.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::thread gtk([loop] { g_main_loop_run(loop); });
  {
    agent::testing::Client client(dir.path / "a.sock");
    round_trips(state, client,
                R"({"jsonrpc":"2.0","id":1,"method":"select_tool","params":{"tool":"pen"}})"
                "\n");
  }
  // Quit from inside the loop: a quit before it started running is lost.
  g_idle_add(
      [](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
      },
      loop);
  gtk.join();
  g_main_loop_unref(loop);
  bridge->reset();
}
BENCHMARK(BM_AgentRoundTripHandoff)->UseRealTime();

}  // namespace

// The socket under load, in this process: the bridge of a session, its
// window's thread a plain main loop. Clients are blocking connections, each
// on a thread of its own.

#include <signal.h>
#include <atomic>

#include "base/process.hpp"

namespace {

// A bridge and the main loop that drains it, as the window runs them.
class LoopedBridge {
 public:
  LoopedBridge(const fs::path& socket, std::unique_ptr<app::session::Session> session) {
    handle_ = app::shared::SharedHandle::make(std::move(session));
    auto bridge = app::agent_bridge::start_bridge(handle_, socket);
    if (!bridge) {
      error_ = bridge.error();
      return;
    }
    bridge_ = std::move(*bridge);
    loop_ = g_main_loop_new(nullptr, FALSE);
    thread_ = std::thread([l = loop_] { g_main_loop_run(l); });
  }
  ~LoopedBridge() {
    if (loop_ != nullptr) {
      g_idle_add(
          [](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
          },
          loop_);
      thread_.join();
      g_main_loop_unref(loop_);
    }
    bridge_.reset();
  }
  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  std::shared_ptr<app::shared::SharedHandle> handle_;
  std::shared_ptr<app::agent_bridge::Bridge> bridge_;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  std::string error_;
};

std::unique_ptr<Session> quiet_session(const fs::path& folder, model::Document doc) {
  app::session::AutosaveConfig quiet;
  quiet.enabled = false;
  quiet.folder = folder;
  app::mqli_map::LoadedDocument loaded = app::mqli_map::load::new_document("Bench");
  loaded.document = std::move(doc);
  return std::make_unique<Session>(std::move(loaded), quiet);
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  const auto at = static_cast<std::size_t>(p / 100.0 * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(at), v.end());
  return v[at];
}

// `clients` connections to `socket` at once, each making `calls` round trips
// per iteration with the line `line(k)`; requests per second and the round
// trips' p50 and p99.
void concurrent_round_trips(benchmark::State& state, const fs::path& socket, std::size_t clients,
                            int calls, const std::function<std::string(int)>& line) {
  std::vector<std::unique_ptr<agent::testing::Client>> connections;
  for (std::size_t i = 0; i < clients; ++i) {
    connections.push_back(std::make_unique<agent::testing::Client>(socket, 60));
  }
  std::vector<std::vector<double>> micros(clients);
  std::atomic<bool> failed{false};
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < clients; ++i) {
      threads.emplace_back([&, i] {
        for (int k = 0; k < calls; ++k) {
          const auto start = Clock::now();
          connections[i]->send(line(k));
          const auto answer = connections[i]->line();
          micros[i].push_back(
              std::chrono::duration<double, std::micro>(Clock::now() - start).count());
          if (!answer || answer->find("\"result\"") == std::string::npos) failed = true;
        }
      });
    }
    for (auto& t : threads) t.join();
  }
  if (failed) state.SkipWithError("a call failed");
  std::vector<double> all;
  for (const auto& m : micros) all.insert(all.end(), m.begin(), m.end());
  state.counters["p50_us"] = percentile(all, 50);
  state.counters["p99_us"] = percentile(all, 99);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(clients) * calls);
}

constexpr std::string_view kStatusGet =
    R"({"jsonrpc":"2.0","id":1,"method":"status_get","params":{}})"
    "\n";

// `clients` connections at once, each asking for the status 500 times per
// iteration; requests per second and the round trips' p50 and p99.
void BM_SocketStatusGet(benchmark::State& state) {
  TempFolder dir;
  LoopedBridge bridge(dir.path / "a.sock", quiet_session(dir.path, make_document(1000, 1000)));
  if (!bridge.error().empty()) {
    state.SkipWithError(bridge.error().c_str());
    return;
  }
  concurrent_round_trips(state, dir.path / "a.sock", static_cast<std::size_t>(state.range(0)), 500,
                         [](int) { return std::string(kStatusGet); });
}
BENCHMARK(BM_SocketStatusGet)->Arg(1)->Arg(50)->UseRealTime()->Unit(benchmark::kMillisecond);

// One document_get whose answer is about 19 MB (the page of 50,000 objects),
// read by its client while 8 others ask for the status every 2 ms: the
// time of the large answer, and the others' round trips meanwhile.
void BM_SocketLargeReply(benchmark::State& state) {
  const auto objects = static_cast<std::size_t>(state.range(0));
  TempFolder dir;
  LoopedBridge bridge(dir.path / "a.sock",
                      quiet_session(dir.path, make_document(objects, objects)));
  if (!bridge.error().empty()) {
    state.SkipWithError(bridge.error().c_str());
    return;
  }
  agent::testing::Client large(dir.path / "a.sock", 120);
  constexpr std::size_t kOthers = 8;
  std::vector<std::unique_ptr<agent::testing::Client>> others;
  for (std::size_t i = 0; i < kOthers; ++i) {
    others.push_back(std::make_unique<agent::testing::Client>(dir.path / "a.sock"));
  }
  std::vector<double> during;
  std::size_t bytes = 0;
  std::atomic<bool> failed{false};
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::vector<std::vector<double>> micros(kOthers);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < kOthers; ++i) {
      threads.emplace_back([&, i] {
        while (!done) {
          const auto start = Clock::now();
          others[i]->send(kStatusGet);
          if (!others[i]->line()) failed = true;
          micros[i].push_back(
              std::chrono::duration<double, std::micro>(Clock::now() - start).count());
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
      });
    }
    large.send(R"({"jsonrpc":"2.0","id":2,"method":"document_get","params":{}})"
               "\n");
    const auto answer = large.line();
    done = true;
    for (auto& t : threads) t.join();
    if (!answer || answer->find("\"result\"") == std::string::npos) failed = true;
    bytes = answer ? answer->size() : 0;
    for (const auto& m : micros) during.insert(during.end(), m.begin(), m.end());
  }
  if (failed) state.SkipWithError("a call failed");
  state.counters["answer_bytes"] = static_cast<double>(bytes);
  state.counters["others_p50_ms"] = percentile(during, 50) / 1000.0;
  state.counters["others_p99_ms"] = percentile(during, 99) / 1000.0;
  state.counters["others_calls"] = static_cast<double>(during.size());
}
BENCHMARK(BM_SocketLargeReply)->Arg(50000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The real program's window on the cairo renderer, spoken to over its
// socket: a change of state that the window shows (the tool) and a read that
// runs on the window's thread answer when done, not after the next repaint.

namespace {

class RunningProgram {
 public:
  RunningProgram() {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path program = self.parent_path().parent_path() / "marqueline-beta";
    socket_ = dir_.path / "run" / "agent.sock";
    base::process::Command c;
    c.program = program.string();
    c.env = env();
    c.stdout_mode = base::process::Stdio::Null;
    c.stderr_mode = base::process::Stdio::Null;
    c.parent_death_signal = SIGKILL;
    auto child = base::process::spawn(c);
    if (!child) {
      error_ = base::process::message(child.error());
      return;
    }
    child_ = std::move(*child);
    for (int i = 0; i < 600; ++i) {
      agent::testing::Client probe(socket_);
      if (probe.connected()) return;
      if (!child_.running()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    error_ = "the program did not listen (a display and a session bus are needed)";
  }
  ~RunningProgram() {
    if (child_.running()) {
      child_.kill_group(SIGTERM);
      (void)child_.wait();
    }
  }
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] const fs::path& socket() const { return socket_; }

 private:
  std::vector<std::string> env() {
    std::vector<std::string> e = {"PATH=/usr/local/bin:/usr/bin:/bin",
                                  "LANG=C.UTF-8",
                                  "GSK_RENDERER=cairo",
                                  "GTK_A11Y=none",
                                  "NO_AT_BRIDGE=1",
                                  "MARQUELINE_NON_UNIQUE=1"};
    for (const char* sub : {"home", "state", "data", "cache", "config", "run"}) {
      fs::create_directories(dir_.path / sub);
      fs::permissions(dir_.path / sub, fs::perms::owner_all);
    }
    const auto at = [&](const char* sub) { return (dir_.path / sub).string(); };
    e.push_back("HOME=" + at("home"));
    e.push_back("XDG_RUNTIME_DIR=" + at("run"));
    e.push_back("XDG_STATE_HOME=" + at("state"));
    e.push_back("XDG_DATA_HOME=" + at("data"));
    e.push_back("XDG_CACHE_HOME=" + at("cache"));
    e.push_back("XDG_CONFIG_HOME=" + at("config"));
    e.push_back("MARQUELINE_STATE_DIR=" + at("state"));
    e.push_back("MARQUELINE_DATA_DIR=" + at("data"));
    e.push_back("MARQUELINE_CACHE_DIR=" + at("cache"));
    e.push_back("MARQUELINE_CONFIG_DIR=" + at("config"));
    e.push_back("MARQUELINE_RUNTIME_DIR=" + (dir_.path / "run" / "marqueline-beta").string());
    e.push_back("MARQUELINE_SOCKET=" + socket_.string());
    for (const char* key : {"DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"}) {
      if (const char* v = std::getenv(key)) e.push_back(std::string(key) + "=" + v);
    }
    return e;
  }

  TempFolder dir_;
  fs::path socket_;
  base::process::Child child_;
  std::string error_;
};

// `state.range(0)` clients at once, each making 200 calls per iteration.
void program_round_trips(benchmark::State& state, const std::function<std::string(int)>& line) {
  RunningProgram program;
  if (!program.error().empty()) {
    state.SkipWithError(program.error().c_str());
    return;
  }
  concurrent_round_trips(state, program.socket(), static_cast<std::size_t>(state.range(0)), 200,
                         line);
}

// Every call changes the tool the window shows.
void BM_AgentSelectTool(benchmark::State& state) {
  program_round_trips(state, [](int i) {
    return fmt::format(
        R"({{"jsonrpc":"2.0","id":{},"method":"select_tool","params":{{"tool":"{}"}}}})"
        "\n",
        i, i % 2 ? "pen" : "rectangle");
  });
}
BENCHMARK(BM_AgentSelectTool)
    ->Arg(1)
    ->Arg(8)
    ->UseRealTime()
    ->MinTime(3.0)
    ->Unit(benchmark::kMillisecond);

// A read the window's thread answers.
void BM_AgentGtkThreadRead(benchmark::State& state) {
  program_round_trips(state, [](int i) {
    return fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"selection_get","params":{{}}}})"
                       "\n",
                       i);
  });
}
BENCHMARK(BM_AgentGtkThreadRead)
    ->Arg(1)
    ->Arg(8)
    ->UseRealTime()
    ->MinTime(3.0)
    ->Unit(benchmark::kMillisecond);

}  // namespace
