// The document session's hot paths: a commit with autosave on (its cost must
// not grow with the document), one recovery write and a named command run.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/canvas_host/canvas_host.hpp"
#include "app/mqli_map/load.hpp"
#include "app/page_host/previews.hpp"
#include "app/props/actions.hpp"
#include "app/props_host/props_host.hpp"
#include "app/props_view/model.hpp"
#include "app/shared/changes.hpp"
#include "app/shared/shared.hpp"
#include "app/session/session.hpp"
#include "app/window/app_state.hpp"
#include "app/window/command_ops.hpp"
#include "model/motion/track.hpp"
#include "model/node.hpp"
#include "model/tx/apply.hpp"
#include "project/index.hpp"
#include "project/paths.hpp"

namespace {

namespace fs = std::filesystem;
using app::session::Session;

// A blank document's record with `n` rectangles on its page.
app::mqli_map::LoadedDocument document_of(std::size_t n) {
  app::mqli_map::LoadedDocument loaded = app::mqli_map::load::new_document("Bench");
  const model::PageId page = loaded.document.pages[0].id;
  for (std::size_t i = 0; i < n; ++i) {
    model::NodeEntry entry = model::Subtree::make(std::make_shared<const model::Node>(
                                                      model::Node::make("R", model::NodeKind::Tag::Rect)))
                                 .entries.front();
    auto applied = model::tx::apply(
        loaded.document, model::tx::Tx::make("Add").append_child(
                             loaded.document, model::Parent::page(page), std::move(entry)));
    if (applied) loaded.document = std::move(applied->document);
  }
  return loaded;
}

struct Folder {
  fs::path path;
  Folder() {
    std::string tmpl = (fs::temp_directory_path() / "mql-bench-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

model::tx::Tx rename(const model::Document& doc, model::NodeId id, std::string_view name) {
  model::Node node = *doc.node(id)->node;
  node.name = model::SharedText(name);
  return model::tx::Tx::make("rename").with(
      model::tx::TxOp::SetNode{std::make_shared<const model::Node>(node), id});
}

void BM_CommitWithAutosave(benchmark::State& state) {
  Folder folder;
  app::session::AutosaveConfig config;
  config.folder = folder.path;
  // The worker holds each snapshot and never writes while this runs.
  config.quiet_delay = std::chrono::hours(1);
  config.longest_delay = std::chrono::hours(1);
  Session s(document_of(static_cast<std::size_t>(state.range(0))), config);
  const auto& top = s.committed().pages[0].children;
  const model::NodeId id = top[top.size() - 1];
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    auto done = s.commit(rename(s.committed(), id, flip ? "a" : "b"), "rename");
    benchmark::DoNotOptimize(done);
    (void)s.take_changes();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CommitWithAutosave)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_AutosaveWrite(benchmark::State& state) {
  Folder folder;
  app::mqli_map::LoadedDocument loaded = document_of(static_cast<std::size_t>(state.range(0)));
  app::autosave::AutosaveSnapshot snapshot;
  snapshot.current_page = loaded.document.pages[0].id;
  snapshot.key = "bench";
  snapshot.document = loaded.document;
  snapshot.document_state = loaded.base;
  for (auto _ : state) {
    benchmark::DoNotOptimize(app::autosave::write_snapshot(folder.path, snapshot));
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(folder.path / "bench.mqli"));
}
BENCHMARK(BM_AutosaveWrite)->Arg(100000)->Unit(benchmark::kMillisecond);

// A named command on one selected object among n: the environment, the
// snapshot, the handler and the commit.
void BM_RunCommandOne(benchmark::State& state) {
  app::session::AutosaveConfig config;
  config.enabled = false;
  Session s(document_of(static_cast<std::size_t>(state.range(0))), config);
  const auto& top = s.committed().pages[0].children;
  s.select_nodes({top[top.size() / 2]});
  for (auto _ : state) {
    auto done = s.run_command("object.nudge_right", std::nullopt);
    if (!done) state.SkipWithError(done.error().c_str());
    (void)s.take_changes();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RunCommandOne)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The first two steps of a drag of one object with the pointer over a
// board: each move transaction built against the preview base, checked for
// a drop (which puts the object into the board) and shown as the preview;
// the drag then cancelled.
void BM_PreviewMoveOne(benchmark::State& state) {
  app::session::AutosaveConfig config;
  config.enabled = false;
  app::mqli_map::LoadedDocument loaded = document_of(static_cast<std::size_t>(state.range(0)));
  {
    model::NodeKind::Frame f;
    f.rect = {0, 0, 500, 500};
    model::Node board = model::Node::make("Board", model::NodeKind(f));
    board.transform = geom::Affine::translate(-1000, 0);
    const model::PageId page = loaded.document.pages[0].id;
    loaded.document =
        model::tx::apply(loaded.document,
                         model::tx::Tx::make("Board").with(model::tx::TxOp::Insert{
                             model::Parent::page(page),
                             {model::Subtree::make(std::make_shared<const model::Node>(board))
                                  .entries.front()},
                             0}))
            .value()
            .document;
  }
  auto session = std::make_unique<Session>(std::move(loaded), config);
  const model::PageId page = session->current_page();
  auto handle = app::shared::SharedHandle::make(std::move(session));
  app::canvas_host::CanvasHostImpl host(handle);
  const model::Document doc = host.document();
  const model::ChildList& top = *doc.children(model::Parent::page(page));
  const std::vector<model::NodeId> ids{top[top.size() - 1]};
  double dx = 0;
  for (auto _ : state) {
    dx = dx > 50 ? 0 : dx + 1;
    host.preview_move(ids, geom::Affine::translate(-800 + dx, 100), -750 + dx, 200);
    host.preview_move(ids, geom::Affine::translate(-790 + dx, 100), -740 + dx, 200);
    host.cancel_preview();
  }
  const model::Document after = host.document();
  if (!model::Document::same_content(after, doc)) state.SkipWithError("the drag was not undone");
}
BENCHMARK(BM_PreviewMoveOne)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// After one object moved on one of 20 pages of 2,000 objects, the whole idle
// preview pass: every page's fingerprint checked, one call a page, and only
// the changed page drawn and written. The slowest idle call is reported.
void page_previews_after_edit(benchmark::State& state, std::size_t pages, std::size_t per_page) {
  app::mqli_map::LoadedDocument loaded = app::mqli_map::load::new_document("Bench");
  model::tx::Tx build = model::tx::Tx::make("Build");
  std::vector<model::PageId> ids{loaded.document.pages[0].id};
  for (std::size_t p = 1; p < pages; ++p) {
    model::Page page = model::Page::make("Page");
    ids.push_back(page.id);
    build.push(model::tx::TxOp::InsertPage{std::move(page), p});
  }
  for (model::PageId page : ids) {
    std::vector<model::NodeEntry> entries;
    for (std::size_t i = 0; i < per_page; ++i) {
      const double x = static_cast<double>(i % 50) * 12.0;
      const double y = static_cast<double>(i / 50) * 12.0;
      model::Node node = model::Node::make(
          "R", model::NodeKind(model::NodeKind::Rect{{x, y, x + 10, y + 10}, {}, {}}));
      node = model::Node::with_fill(std::move(node), {0.2f, 0.4f, 0.8f, 1.0f});
      entries.push_back(model::Subtree::make(std::make_shared<const model::Node>(std::move(node)))
                            .entries.front());
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      build.push(model::tx::TxOp::Insert{model::Parent::page(page), {std::move(entries[i])}, i});
    }
  }
  loaded.document = model::tx::apply(loaded.document, build).value().document;
  app::session::AutosaveConfig config;
  config.enabled = false;
  auto handle =
      app::shared::SharedHandle::make(std::make_unique<Session>(std::move(loaded), config));
  Folder folder;
  app::page_host::PreviewPass pass(handle, std::make_shared<app::page_host::PageHost>(handle),
                                   folder.path / "thumbs");
  pass.queue_all();
  while (pass.step()) {
  }
  pass.finish_writes();

  const model::PageId edited = ids[pages / 2];
  double max_ms = 0.0;
  std::uint64_t rendered = 0;
  std::int64_t passes = 0;
  double dx = 1.0;
  for (auto _ : state) {
    state.PauseTiming();
    handle->edit([&](Session& s) {
      const model::NodeId id = s.committed().page(edited)->children[0];
      model::Node node = *s.committed().node(id)->node;
      node.transform = geom::Affine::translate(dx, 0) * node.transform;
      dx = -dx;
      (void)s.commit(model::tx::Tx::make("move").with(model::tx::TxOp::SetNode{
                         std::make_shared<const model::Node>(std::move(node)), id}),
                     "object.move");
    });
    const std::uint64_t before = pass.pages_rendered();
    state.ResumeTiming();
    pass.queue_all();
    bool more = true;
    while (more) {
      const auto start = std::chrono::steady_clock::now();
      more = pass.step();
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      max_ms = std::max(max_ms, ms);
    }
    pass.finish_writes();
    rendered += pass.pages_rendered() - before;
    ++passes;
  }
  state.counters["pages_rendered"] = passes ? static_cast<double>(rendered) / passes : 0.0;
  state.counters["max_idle_ms"] = max_ms;
}
// Named as "{pages}x{objects}".
const benchmark::internal::Benchmark* const kPagePreviews =
    benchmark::RegisterBenchmark("BM_PagePreviewsAfterEdit/20x2000", [](benchmark::State& state) {
      page_previews_after_edit(state, 20, 2000);
    })->Unit(benchmark::kMillisecond);

// One keystroke in the command bar: the typed line run against the
// document, its edit shown as the live preview and the redraw queued, with
// one object selected among n.
void BM_CommandHint(benchmark::State& state) {
  app::session::AutosaveConfig config;
  config.enabled = false;
  auto session = std::make_unique<Session>(document_of(static_cast<std::size_t>(state.range(0))),
                                           config);
  const auto& top = session->committed().pages[0].children;
  session->select_nodes({top[top.size() / 2]});
  auto handle = app::shared::SharedHandle::make(std::move(session));
  bool odd = false;
  for (auto _ : state) {
    odd = !odd;
    const app::window::LineHint hint =
        app::window::command_hint(*handle, odd ? "rotate 15" : "rotate 16");
    if (hint.kind != 1) state.SkipWithError(hint.text.c_str());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CommandHint)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// An edit queuing four kinds, delivered to twelve listeners.
void BM_EditNotify(benchmark::State& state) {
  app::session::AutosaveConfig config;
  config.enabled = false;
  auto handle = app::shared::SharedHandle::make(Session::new_document(config));
  std::uint64_t heard = 0;
  for (int i = 0; i < 12; ++i) handle->subscribe([&](app::session::ChangeKind k) { heard += k; });
  for (auto _ : state) {
    handle->edit([](Session& s) {
      app::shared::changes::queue(s, app::shared::changes::kReplaced);
    });
  }
  benchmark::DoNotOptimize(heard);
}
BENCHMARK(BM_EditNotify)->Unit(benchmark::kMicrosecond);


// One arrow key on the canvas with one object selected among n: the key
// handling, the nudge command and its commit, through the window's host.
void BM_NudgeOne(benchmark::State& state) {
  Folder folder;
  app::session::AutosaveConfig config;
  config.enabled = false;
  auto session = std::make_unique<Session>(document_of(static_cast<std::size_t>(state.range(0))),
                                           config);
  session->set_settings_folder(folder.path);
  const auto& top = session->committed().pages[0].children;
  session->select_nodes({top[top.size() / 2]});
  auto handle = app::shared::SharedHandle::make(std::move(session));
  auto host = app::props_host::PropsHost::create(handle);
  const app::props_host::KeyPress right{.key = "Right"};
  for (auto _ : state) {
    if (!host->key_pressed(right)) state.SkipWithError("the key was not handled");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NudgeOne)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// One Right key through the window's key handling with one object selected
// among n: the proposal and keyframe checks, the nudge and its one undo
// step, and the listeners it wakes (the layer rows among them).
void BM_KeyNudge(benchmark::State& state) {
  Folder folder;
  app::session::AutosaveConfig config;
  config.enabled = false;
  auto session = std::make_unique<Session>(document_of(static_cast<std::size_t>(state.range(0))),
                                           config);
  session->set_settings_folder(folder.path);
  const auto& top = session->committed().pages[0].children;
  session->select_nodes({top[top.size() / 2]});
  auto handle = app::shared::SharedHandle::make(std::move(session));
  auto window = app::window::AppState::create(handle, folder.path);
  const app::window::KeyEvent right{.name = "Right", .keyval = 0xff53};
  for (auto _ : state) {
    if (!window->key_pressed(right)) state.SkipWithError("the key was not handled");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeyNudge)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// One opacity edit of n selected objects: the fold over each and one commit.
void BM_FoldOpacity(benchmark::State& state) {
  app::session::AutosaveConfig config;
  config.enabled = false;
  const auto n = static_cast<std::size_t>(state.range(0));
  Session s(document_of(n), config);
  const auto& top = s.committed().pages[0].children;
  std::vector<model::NodeId> all;
  for (std::size_t i = 0; i < top.size(); ++i) all.push_back(top[i]);
  s.select_nodes(std::move(all));
  double percent = 0;
  for (auto _ : state) {
    percent = percent >= 100 ? 1 : percent + 1;
    app::props::set_opacity_percent(s, percent);
    (void)s.take_changes();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_FoldOpacity)->Arg(50)->Unit(benchmark::kMillisecond);

// The Properties model of `selected` rectangles in a document of `size`:
// it should cost the selection, not the document.
void props_model(benchmark::State& state, std::size_t selected, std::size_t size) {
  app::session::AutosaveConfig config;
  config.enabled = false;
  Session s(document_of(size), config);
  const auto& top = s.committed().pages[0].children;
  std::vector<model::NodeId> ids;
  const std::size_t first = (top.size() - selected) / 2;
  for (std::size_t i = 0; i < selected; ++i) ids.push_back(top[first + i]);
  s.select_nodes(std::move(ids));
  const app::props_host::PropsSettings settings;
  for (auto _ : state) {
    benchmark::DoNotOptimize(app::props_view::build_model(s, settings));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(selected));
}
void BM_PropsModel(benchmark::State& state) {
  props_model(state, static_cast<std::size_t>(state.range(0)), 50000);
}
BENCHMARK(BM_PropsModel)->Arg(1)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
void BM_PropsModelDocSize(benchmark::State& state) {
  props_model(state, 1, static_cast<std::size_t>(state.range(0)));
}
BENCHMARK(BM_PropsModelDocSize)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The canvas's document in Motion mode: n objects on the page, one of them
// animated, posed at the playhead.
void BM_PosedDocument(benchmark::State& state) {
  app::session::AutosaveConfig config;
  config.enabled = false;
  auto session = std::make_unique<Session>(document_of(static_cast<std::size_t>(state.range(0))),
                                           config);
  const model::PageId page = session->current_page();
  auto handle = app::shared::SharedHandle::make(std::move(session));
  handle->edit([&](Session& s) {
    using model::motion::Motion;
    const model::NodeId id = (*s.committed().children(model::Parent::page(page)))[0];
    const Motion m = Motion::set_key(Motion{}, model::motion::MotionProperty::X,
                                     model::motion::KeyValue::number(100),
                                     model::motion::Easing::linear(), 1000);
    (void)s.commit(model::tx::Tx::make("Key").with(model::tx::TxOp::SetMotion{
                       id, std::make_shared<const Motion>(m)}),
                   "key");
    s.set_mode(commands::AppMode::Motion);
    s.set_playhead(500);
  });
  app::canvas_host::CanvasHostImpl host(handle);
  for (auto _ : state) benchmark::DoNotOptimize(host.document());
}
BENCHMARK(BM_PosedDocument)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The first start's merge of an older project index of `n` entries into an
// application index as large: the path comparisons per run grow with n (a
// hash set), not with n squared.
void BM_LoadOrMigrate(benchmark::State& state, int n) {
  Folder folder;
  const project::ProjectPaths paths = project::ProjectPaths::under_root(folder.path);
  const auto write = [](const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  };
  const auto index_of = [&](const char* kind) {
    std::string text = "{\"version\":1,\"folders\":[],\"projects\":[";
    for (int i = 0; i < n; ++i) {
      const fs::path doc = folder.path / "docs" / fmt::format("{}{}.mqli", kind, i);
      write(doc, "x");
      text += fmt::format("{}{{\"path\":\"{}\",\"uuid\":\"{}{}\",\"title\":\"t\",\"lastOpened\":{}}}",
                          i > 0 ? "," : "", doc.string(), kind, i, i);
    }
    return text + "]}";
  };
  write(paths.old_state / "project-index.json", index_of("old"));
  const std::string own = index_of("own");
  std::size_t lookups = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(paths.state / "own-folder-moved");
    write(project::paths::index_file(paths), own);
    const std::size_t before = project::index::merge_path_lookups();
    state.ResumeTiming();
    benchmark::DoNotOptimize(project::index::load_or_migrate(paths));
    lookups = project::index::merge_path_lookups() - before;
  }
  state.counters["path_comparisons"] = static_cast<double>(lookups);
}
BENCHMARK_CAPTURE(BM_LoadOrMigrate, projects1000, 1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadOrMigrate, projects10000, 10000)->Unit(benchmark::kMillisecond);

}  // namespace

#include "app_text_bench.inc"
