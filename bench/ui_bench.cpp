// The canvas's frame budget: one pointer motion of a drag, from the event
// to a drawn frame, on pages of many objects; the layers list's rows; the
// marks the canvas's overlay layers draw in one frame; and what the shown
// window costs at rest.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "app/canvas_host/canvas_host.hpp"
#include "app/mqli_map/load.hpp"
#include "app/motion_facade/motion_facade.hpp"
#include "app/session/session.hpp"
#include "app/shared/shared.hpp"
#include "app/window/app_state.hpp"
#include "base/uuid.hpp"
#include "commands/editable_path.hpp"
#include "commands/tools/history_host.hpp"
#include "geom/path.hpp"
#include "model/motion/track.hpp"
#include "model/node.hpp"
#include "model/rich_text.hpp"
#include "model/tx/apply.hpp"
#include "render/engine/engine.hpp"
#include "render/engine/stats.hpp"
#include "ui/app_state/layer_rows.hpp"
#include "ui/app_state/list_store.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/canvas/canvas_testing.hpp"
#include "ui/canvas/mql_canvas.hpp"
#include "ui/guides/guides_layer.hpp"
#include "ui/shell/layers.hpp"
#include "ui/guides/guides_testing.hpp"
#include "ui/text_edit/text_edit_canvas.hpp"
#include "ui/tools_layer/tools_layer.hpp"

namespace {

using app::session::Session;

// `n` filled 8 × 8 squares on a 10-unit grid, as near to square as it goes.
app::mqli_map::LoadedDocument grid_of(std::size_t n) {
  app::mqli_map::LoadedDocument loaded = app::mqli_map::load::new_document("Bench");
  const model::PageId page = loaded.document.pages[0].id;
  const auto cols = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(n))));
  for (std::size_t i = 0; i < n; ++i) {
    model::NodeKind::Rect r;
    const double x = static_cast<double>(i % cols) * 10.0;
    const double y = static_cast<double>(i / cols) * 10.0;
    r.rect = {x, y, x + 8, y + 8};
    model::Node node = model::Node::with_fill(model::Node::make("R", model::NodeKind(r)),
                                              model::paint::Rgba{0.8f, 0.2f, 0.2f, 1.0f});
    model::NodeEntry entry =
        model::Subtree::make(std::make_shared<const model::Node>(std::move(node))).entries.front();
    auto applied = model::tx::apply(
        loaded.document, model::tx::Tx::make("Add").append_child(
                             loaded.document, model::Parent::page(page), std::move(entry)));
    if (applied) loaded.document = std::move(applied->document);
  }
  return loaded;
}


}  // namespace

namespace {

using model::Document;
using model::Node;
using model::NodeId;
using model::tx::Tx;
using model::tx::TxOp;

Document applied(const Document& doc, const Tx& tx) {
  auto out = model::tx::apply(doc, tx);
  if (!out) std::abort();
  return out->document;
}

// A page of `n` rectangles, each inserted by its own edit as a person would.
Document page_of(std::size_t n, std::vector<NodeId>& ids) {
  Document doc;
  const auto parent = model::Parent::page(doc.pages[0].id);
  Tx tx = Tx::make("Add");
  for (std::size_t i = 0; i < n; ++i) {
    auto sub = model::Subtree::make(std::make_shared<const Node>(
        Node::make("Rectangle " + std::to_string(i), model::NodeKind::Tag::Rect)));
    ids.push_back(sub.entries.front().id);
    tx.push(TxOp::insert(parent, i, sub.entries.front()));
  }
  return applied(doc, tx);
}

Document renamed(const Document& doc, NodeId id, std::string_view name) {
  Node node = *doc.node(id)->node;
  node.name = model::SharedText(name);
  return applied(doc, Tx::make("Rename").with(
                          TxOp(TxOp::SetNode{std::make_shared<const Node>(std::move(node)), id})));
}

// The refresh after one object of the page was renamed: every row is
// looked at, one notifies, the store hears nothing.
void BM_LayerRowsRefreshRename(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<NodeId> ids;
  const Document base = page_of(n, ids);
  const NodeId target = ids[n / 2];
  const Document versions[2] = {renamed(base, target, "Renamed"), renamed(base, target, "Again")};
  const auto page = base.pages[0].id;
  ui::app_state::LayerRows rows;
  rows.refresh(base, page, {});
  int items_changed = 0;
  g_signal_connect(rows.store(), "items-changed",
                   G_CALLBACK(+[](GListModel*, guint, guint, guint, gpointer count) {
                     ++*static_cast<int*>(count);
                   }),
                   &items_changed);
  std::size_t i = 0;
  for (auto _ : state) {
    rows.refresh(versions[i++ % 2], page, {});
  }
  state.counters["items_changed"] = items_changed;
  state.counters["rows"] = static_cast<double>(g_list_model_get_n_items(G_LIST_MODEL(rows.store())));
}
BENCHMARK(BM_LayerRowsRefreshRename)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// A canvas's logic over a document, without a widget, sized 1440 × 900.
struct LogicCanvas {
  explicit LogicCanvas(const model::Document& doc)
      : host(std::make_shared<ui::canvas::testing::RecordingHost>(doc, doc.pages[0].id)),
        canvas(host, surface, state) {
    canvas.on_resized(1440, 900);
  }
  std::shared_ptr<ui::canvas::testing::RecordingHost> host;
  ui::canvas::testing::RecordingSurface surface;
  base::CheckedCell<ui::canvas::CanvasState> state;
  ui::canvas::Canvas canvas;
};

// `n` closed smooth paths of 50 anchors each, side by side.
model::Document smooth_paths(std::size_t n, std::vector<model::NodeId>& ids) {
  model::Document doc;
  const model::PageId page = doc.pages[0].id;
  for (std::size_t k = 0; k < n; ++k) {
    geom::path::Subpath sub;
    sub.closed = true;
    const double cx = 40.0 + static_cast<double>(k % 20) * 70.0;
    const double cy = 40.0 + static_cast<double>(k / 20) * 70.0;
    for (int i = 0; i < 50; ++i) {
      const double a = 2 * M_PI * i / 50.0;
      const geom::Point p{cx + 30 * std::cos(a), cy + 30 * std::sin(a)};
      const geom::Point t{-std::sin(a) * 2.0, std::cos(a) * 2.0};
      sub.nodes.push_back({p, p - t, p + t, true});
    }
    model::Node node = commands::new_path_node(
        geom::path::VectorPath{{sub}, geom::FillRule::NonZero}, "P");
    model::NodeEntry entry =
        model::Subtree::make(std::make_shared<const model::Node>(std::move(node))).entries.front();
    ids.push_back(entry.id);
    auto applied = model::tx::apply(
        doc, model::tx::Tx::make("Add").append_child(doc, model::Parent::page(page),
                                                     std::move(entry)));
    if (applied) doc = std::move(applied->document);
  }
  return doc;
}

// One frame of the Direct Selection tool's marks over `n` editable paths of
// 50 anchors, every path selected: the snapshot the tools layer appends.
void BM_ToolsOverlaySnapshot(benchmark::State& state) {
  if (!gtk_init_check()) {
    state.SkipWithError("no display");
    return;
  }
  std::vector<model::NodeId> ids;
  const model::Document doc = smooth_paths(static_cast<std::size_t>(state.range(0)), ids);
  LogicCanvas c(doc);
  c.canvas.set_pan_zoom({0, 0}, 1.0);
  auto history = model::history::EditHistory::make(doc);
  auto host = std::make_shared<commands::tools::HistoryToolHost>(history, doc.pages[0].id, ids);
  auto layer = ui::tools::ToolsLayer::create(host, nullptr);
  layer->set_tool("direct_select");
  std::size_t nodes = 0;
  for (auto _ : state) {
    GtkSnapshot* snapshot = gtk_snapshot_new();
    layer->snapshot(c.canvas, snapshot);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    benchmark::DoNotOptimize(node);
    if (node != nullptr) {
      nodes = gsk_container_node_get_n_children(node);
      gsk_render_node_unref(node);
    }
  }
  state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_ToolsOverlaySnapshot)->Arg(200)->Unit(benchmark::kMillisecond);

// One frame of the guides layer at zoom `n` over 1440 × 900 with the pixel
// grid and the rulers shown.
void BM_GuidesOverlay(benchmark::State& state) {
  if (!gtk_init_check()) {
    state.SkipWithError("no display");
    return;
  }
  model::Document doc;
  LogicCanvas c(doc);
  c.canvas.set_pan_zoom({3, 7}, static_cast<double>(state.range(0)));
  auto history = model::history::EditHistory::make(doc);
  auto host = std::make_shared<ui::guides::testing::HistoryGuidesHost>(history, doc.pages[0].id);
  auto layer = ui::guides::GuidesLayer::create(host);
  (void)layer->toggle("view.rulers");
  (void)layer->motion(c.canvas, {}, 700, 450);
  for (auto _ : state) {
    GtkSnapshot* snapshot = gtk_snapshot_new();
    layer->snapshot(c.canvas, snapshot);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    benchmark::DoNotOptimize(node);
    if (node != nullptr) gsk_render_node_unref(node);
  }
}
BENCHMARK(BM_GuidesOverlay)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The guides layer's frame over a page of `n` objects at zoom 1 while one
// of them is dragged (a new preview each frame): the frames to outline and
// name are found again only when something other than a leaf changed.
void BM_GuidesOverlayObjects(benchmark::State& state) {
  if (!gtk_init_check()) {
    state.SkipWithError("no display");
    return;
  }
  const model::Document doc = grid_of(static_cast<std::size_t>(state.range(0))).document;
  LogicCanvas c(doc);
  c.canvas.set_pan_zoom({0, 0}, 1.0);
  auto history = model::history::EditHistory::make(doc);
  auto host = std::make_shared<ui::guides::testing::HistoryGuidesHost>(history, doc.pages[0].id);
  auto layer = ui::guides::GuidesLayer::create(host);
  const model::ChildList& top = *doc.children(model::Parent::page(doc.pages[0].id));
  const model::NodeId first = top[top.size() - 1];  // a square, not the starting layer
  const std::shared_ptr<const model::Node> start = doc.node(first)->node;
  double dx = 0;
  double preview_ms = 0;
  for (auto _ : state) {
    dx = dx > 200 ? 0 : dx + 1.5;
    state.PauseTiming();
    const double t0 = render::stats::now_ms();
    model::Node moved = *start;
    moved.transform = geom::Affine::translate(dx, 0);
    (void)history.preview(
        model::tx::Tx::make("Move").with(model::tx::TxOp::SetNode{
            std::make_shared<const model::Node>(std::move(moved)), first}),
        model::history::EditMeta::make("bench"));
    preview_ms += render::stats::now_ms() - t0;

    state.ResumeTiming();
    GtkSnapshot* snapshot = gtk_snapshot_new();
    layer->snapshot(c.canvas, snapshot);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    benchmark::DoNotOptimize(node);
    if (node != nullptr) gsk_render_node_unref(node);
  }
  state.counters["preview_ms"] = preview_ms / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GuidesOverlayObjects)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

// --- What the panels call: list-store refreshes and the timeline's tick.
namespace {

// One row replaced in a list of `n`: each refresh is one splice that
// changes one item.
void BM_RefreshListStore(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<ui::gobject::Ref<GObject>> lists[2];
  for (std::size_t i = 0; i < n; ++i) {
    lists[0].push_back(
        ui::gobject::Ref<GObject>::adopt(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr))));
  }
  lists[1] = lists[0];
  lists[1][n / 2] = ui::gobject::Ref<GObject>::adopt(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
  auto store = ui::gobject::Ref<GListStore>::adopt(g_list_store_new(G_TYPE_OBJECT));
  ui::app_state::refresh_list_store(store.get(), lists[0]);
  std::uint64_t changed = 0;
  std::uint64_t splices = 0;
  struct Count {
    std::uint64_t* changed;
    std::uint64_t* splices;
  } count{&changed, &splices};
  g_signal_connect(store.get(), "items-changed",
                   G_CALLBACK(+[](GListModel*, guint, guint removed, guint added, gpointer c) {
                     auto* counts = static_cast<Count*>(c);
                     *counts->changed += std::max(removed, added);
                     ++*counts->splices;
                   }),
                   &count);
  std::size_t i = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ui::app_state::refresh_list_store(store.get(), lists[i++ % 2]));
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["items_changed"] = static_cast<double>(changed) / runs;
  state.counters["splices"] = static_cast<double>(splices) / runs;
}
BENCHMARK(BM_RefreshListStore)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A document of `n` objects, each keyed at 0 and 2 s, playing: one frame's
// facade tick and the timeline the panel reads again after it.
void BM_TimelineTick(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  app::session::AutosaveConfig config;
  config.enabled = false;
  auto session = Session::new_document(config);
  {
    const model::PageId page = session->current_page();
    Tx tx = Tx::make("Add");
    for (std::size_t i = 0; i < n; ++i) {
      model::motion::Motion motion;
      for (const double t : {0.0, 2000.0}) {
        motion = model::motion::Motion::set_key(motion, model::motion::MotionProperty::X,
                                                model::motion::KeyValue::number(t / 10.0 + static_cast<double>(i)),
                                                std::nullopt, t);
      }
      Node node = Node::make("Moving " + std::to_string(i), model::NodeKind::Tag::Rect);
      node.motion = std::make_shared<const model::motion::Motion>(std::move(motion));
      auto sub = model::Subtree::make(std::make_shared<const Node>(std::move(node)));
      tx.push(TxOp::insert(model::Parent::page(page), i, sub.entries.front()));
    }
    if (!session->commit(std::move(tx), "bench.add")) std::abort();
  }
  auto handle = app::shared::SharedHandle::make(std::move(session));
  const auto facade = app::motion_facade::make(handle);
  facade->play_pause();
  std::size_t rows = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(facade->tick(16.0));
    const ui::motion::TimelineView view = facade->timeline();
    rows = view.lanes.rows.size();
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["playing"] = facade->timeline().playing ? 1 : 0;
}
BENCHMARK(BM_TimelineTick)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

#include "window_bench.inc"

namespace shell_bench {

namespace fs = std::filesystem;

// The process's user and system CPU time, in seconds, from /proc/self/stat.
double cpu_seconds() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command's closing parenthesis; utime and stime are
  // fields 14 and 15.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) {
      double v = 0;
      std::from_chars(field.data(), field.data() + field.size(), v);
      ticks += v;
    }
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void run_for(double seconds) {
  bool done = false;
  const guint id = g_timeout_add(
      static_cast<guint>(seconds * 1000),
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &done);
  while (!done) g_main_context_iteration(nullptr, TRUE);
  (void)id;
}

struct Rest {
  double cpu_percent = 0;
  std::uint64_t frames = 0;
};

// A shown window left alone: it settles for 2 s, then 10 s are measured:
// the CPU time spent and the frames its frame clock ran.
Rest at_rest(GtkWindow* window) {
  gtk_window_present(window);
  run_for(2.0);
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
  std::uint64_t frames = 0;
  const gulong handler =
      clock != nullptr
          ? g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer n) {
                               ++*static_cast<std::uint64_t*>(n);
                             }),
                             &frames)
          : 0;
  const double cpu0 = cpu_seconds();
  const double t0 = render::stats::now_ms();
  run_for(10.0);
  const double wall = (render::stats::now_ms() - t0) / 1000.0;
  const double cpu = cpu_seconds() - cpu0;
  if (handler != 0) g_signal_handler_disconnect(clock, handler);
  return Rest{100.0 * cpu / wall, frames};
}

// The main window at rest next to a bare GTK window measured the same way:
// an idle window lets the frame clock rest.
void BM_ShellIdleCpu(benchmark::State& state) {
  if (!gtk_init_check()) {
    state.SkipWithError("no display");
    return;
  }
  std::string tmpl = (fs::temp_directory_path() / "mql-shell-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const fs::path folder = tmpl;
  for (auto _ : state) {
    app::session::AutosaveConfig config;
    config.enabled = false;
    auto session = std::make_unique<app::session::Session>(grid_of(1000), config);
    session->set_settings_folder(folder);
    auto handle = app::shared::SharedHandle::make(std::move(session));
    auto app_state = app::window::AppState::create(handle, folder);
    app::window::MainWindow main = app::window::build_main_window(nullptr, handle, app_state);
    const Rest shell = at_rest(main.window);
    gtk_window_destroy(main.window);
    main = {};
    app_state.reset();
    handle.reset();

    GtkWidget* bare = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(bare), 1440, 900);
    const Rest plain = at_rest(GTK_WINDOW(bare));
    gtk_window_destroy(GTK_WINDOW(bare));
    while (g_main_context_iteration(nullptr, FALSE)) {
    }

    state.counters["cpu_pct"] = shell.cpu_percent;
    state.counters["frames"] = static_cast<double>(shell.frames);
    state.counters["bare_cpu_pct"] = plain.cpu_percent;
    state.counters["bare_frames"] = static_cast<double>(plain.frames);
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
}
BENCHMARK(BM_ShellIdleCpu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace shell_bench

// One character typed into the middle paragraph of an area text of `n`
// paragraphs of 80 characters: the editor's controller, the commit into the
// session as one step, the relayout and one snapshot of the editor.
void BM_TextEditKeystroke(benchmark::State& state) {
  if (!gtk_init_check()) {
    state.SkipWithError("no display");
    return;
  }
  const auto n = static_cast<std::size_t>(state.range(0));
  std::string text;
  text.reserve(n * 81);
  for (std::size_t k = 0; k < n; ++k) {
    if (k > 0) text += '\n';
    for (std::size_t j = 0; j < 8; ++j) text += "word ab c";
    text += 'x';
  }
  app::session::AutosaveConfig no_autosave;
  no_autosave.enabled = false;
  auto handle = app::shared::SharedHandle::make(app::session::Session::new_document(no_autosave));
  model::NodeId id;
  handle->edit([&](app::session::Session& s) {
    model::Node node = model::Node::make(
        "", model::NodeKind(model::NodeKind::Text{model::rich::TextRun::make(text)}));
    model::Subtree sub = model::Subtree::make(std::make_shared<const model::Node>(node));
    id = sub.entries.front().id;
    const model::Parent page = model::Parent::page(s.current_page());
    (void)s.commit(model::tx::Tx::make("add").with(model::tx::TxOp::Insert{
                       page, std::move(sub.entries), 0}),
                   "add");
  });
  auto host = app::canvas_host::CanvasHostImpl::make(handle);
  text::format::TextContent content = text::format::TextContent::plain(text);
  content.area = text::format::TextArea{800.0, 1e9};
  GtkIMContext* im = gtk_im_context_simple_new();
  // As the canvas does: the typed edits go to the host with the text.
  std::vector<ui::text_edit::TextEdit> edits;
  ui::text_edit::TextEditHost recorder;
  recorder.record_edit = [&](const ui::text_edit::TextEdit& e) { edits.push_back(e); };
  GtkWidget* widget = GTK_WIDGET(g_object_ref_sink(ui::text_edit::new_text_edit_canvas(
      std::make_shared<text::layout::TextEngine>(), std::move(content), std::move(recorder), im)));
  auto* editor = MQL_TEXT_EDIT_CANVAS(widget);
  ui::text_edit::set_on_change(editor, [&] {
    host->edit_text(id, edits, ui::text_edit::text_of(editor));
    edits.clear();
  });
  int min = 0;
  int nat = 0;
  gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, &min, &nat, nullptr, nullptr);
  const GtkAllocation alloc{0, 0, 900, 700};
  gtk_widget_size_allocate(widget, &alloc, -1);
  const std::size_t middle = (n / 2) * 81 + 40;
  ui::text_edit::set_selection(editor, middle, middle);
  // The view shows the middle paragraph.
  const double line = ui::text_edit::controller_of(editor)->layout()->caret_rect(middle).y0;
  ui::text_edit::set_transform(editor, {1, 0, 0, 1, 0, 300 - line});
  (void)ui::text_edit::controller_of(editor)->layout();
  for (auto _ : state) {
    g_signal_emit_by_name(im, "commit", "k");
    GtkSnapshot* snapshot = gtk_snapshot_new();
    GTK_WIDGET_GET_CLASS(widget)->snapshot(widget, snapshot);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    benchmark::DoNotOptimize(node);
    if (node != nullptr) gsk_render_node_unref(node);
  }
  g_object_unref(widget);
  g_object_unref(im);
}
BENCHMARK(BM_TextEditKeystroke)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

namespace layers_bench {

namespace fs = std::filesystem;
using model::Node;
using model::NodeEntry;
using model::NodeId;
using model::Parent;
using model::tx::Tx;
using model::tx::TxOp;
using Tag = model::NodeKind::Tag;

NodeEntry entry_of(Node node) {
  return model::Subtree::make(std::make_shared<const Node>(std::move(node))).entries.front();
}

// A window's facade over a session holding `doc`, with its settings in a
// temporary folder removed at the end.
struct Facade {
  fs::path folder;
  std::shared_ptr<app::shared::SharedHandle> handle;
  std::shared_ptr<app::window::AppState> state;

  explicit Facade(model::Document doc) {
    std::string tmpl = (fs::temp_directory_path() / "mql-layers-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    folder = tmpl;
    app::session::AutosaveConfig config;
    config.enabled = false;
    app::mqli_map::LoadedDocument loaded = app::mqli_map::load::new_document("Bench");
    loaded.document = std::move(doc);
    auto session = std::make_unique<app::session::Session>(std::move(loaded), config);
    session->set_settings_folder(folder);
    handle = app::shared::SharedHandle::make(std::move(session));
    state = app::window::AppState::create(handle, folder);
  }
  ~Facade() {
    state.reset();
    handle.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  std::string uuid(NodeId id) const {
    return handle->read([&](const app::session::Session& s) {
      return base::to_string(*s.shown().uuid_of(id));
    });
  }
};

// About `n` objects nested four deep: groups of four groups of four groups
// of four rectangles, one of them named "Logo".
model::Document nested_page(std::size_t n) {
  model::Document doc;
  const model::PageId page = doc.pages[0].id;
  Tx tx = Tx::make("Add");
  std::uint64_t top = 0;
  std::size_t made = 0;
  while (made < n) {
    NodeEntry g1 = entry_of(Node::make("Group " + std::to_string(made), Tag::Group));
    const NodeId g1_id = g1.id;
    tx.push(TxOp::insert(Parent::page(page), top++, std::move(g1)));
    ++made;
    for (std::uint64_t i = 0; i < 4; ++i) {
      NodeEntry g2 = entry_of(Node::make("Set " + std::to_string(made), Tag::Group));
      const NodeId g2_id = g2.id;
      tx.push(TxOp::insert(Parent::node(g1_id), i, std::move(g2)));
      ++made;
      for (std::uint64_t j = 0; j < 4; ++j) {
        NodeEntry g3 = entry_of(Node::make("Row " + std::to_string(made), Tag::Group));
        const NodeId g3_id = g3.id;
        tx.push(TxOp::insert(Parent::node(g2_id), j, std::move(g3)));
        ++made;
        for (std::uint64_t k = 0; k < 4; ++k) {
          const std::string name = made == n / 2 ? "Logo" : "Rectangle " + std::to_string(made);
          tx.push(TxOp::insert(Parent::node(g3_id), k, entry_of(Node::make(name, Tag::Rect))));
          ++made;
        }
      }
    }
  }
  return applied(doc, tx);
}

// One keystroke of search in the layers panel over a page of `n` objects
// nested four deep: the match flags, the filter model, the dimming of the
// bound rows and the summary.
void BM_LayersFilter(benchmark::State& state) {
  if (!gtk_init_check()) {
    state.SkipWithError("no display");
    return;
  }
  Facade f(nested_page(static_cast<std::size_t>(state.range(0))));
  auto panel = ui::shell::LayersPanel::create(f.state);
  const std::string texts[2] = {"logo", "log"};
  std::size_t i = 0;
  for (auto _ : state) panel->set_filter(texts[i++ % 2], 255);
  state.counters["shown"] = panel->shown_rows();
}
BENCHMARK(BM_LayersFilter)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Ten rows dropped into a group on a page of `n` objects spread over 100
// layers, one undo step each: the plan, the move, its commit and the rows
// following it.
void BM_LayersDropRows(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  model::Document doc;
  const model::PageId page = doc.pages[0].id;
  Tx tx = Tx::make("Add");
  std::vector<NodeId> layers;
  for (std::uint64_t l = 0; l < 100; ++l) {
    NodeEntry layer = entry_of(Node::new_layer("Layer " + std::to_string(l), {0, 0, 1, 1}));
    layers.push_back(layer.id);
    tx.push(TxOp::insert(Parent::page(page), l, std::move(layer)));
  }
  NodeEntry a = entry_of(Node::make("A", Tag::Group));
  NodeEntry b = entry_of(Node::make("B", Tag::Group));
  const NodeId groups[2] = {a.id, b.id};
  tx.push(TxOp::insert(Parent::node(layers[0]), 0, std::move(a)));
  tx.push(TxOp::insert(Parent::node(layers[2]), 0, std::move(b)));
  std::vector<NodeId> dragged;
  for (std::size_t i = 0; i < n; ++i) {
    NodeEntry rect = entry_of(Node::make("Rectangle " + std::to_string(i), Tag::Rect));
    const std::size_t layer = i % 100;
    if (layer == 1 && dragged.size() < 10) dragged.push_back(rect.id);
    tx.push(TxOp::insert(Parent::node(layers[layer]), (i / 100) + (layer == 0 || layer == 2),
                         std::move(rect)));
  }
  Facade f(applied(doc, tx));
  std::vector<std::string> ids;
  for (NodeId id : dragged) ids.push_back(f.uuid(id));
  const std::string targets[2] = {f.uuid(groups[0]), f.uuid(groups[1])};
  std::size_t i = 0;
  for (auto _ : state) {
    const auto done = f.state->drop_rows(ids, targets[i++ % 2], 0.5, true);
    if (!done.success) state.SkipWithError(done.text.c_str());
  }
}
BENCHMARK(BM_LayersDropRows)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace layers_bench
