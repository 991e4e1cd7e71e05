// The agent tools' hot paths: a style edit of one object among many, into
// the agent's proposal (its cost must not grow with the document), and one
// create_object call that makes a 500-object tree eight levels deep.

#include <benchmark/benchmark.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "app/mqli_map/load.hpp"
#include "app/session/session.hpp"
#include "app/tools/frames.hpp"
#include "app/tools/style.hpp"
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
  session->coop_proposals = true;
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

}  // namespace
