// The canvas's frame budget: one pointer motion of a drag, from the event
// to a drawn frame, on pages of many objects; and the layers list's rows.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/canvas_host/canvas_host.hpp"
#include "app/mqli_map/load.hpp"
#include "app/session/session.hpp"
#include "app/shared/shared.hpp"
#include "model/node.hpp"
#include "model/tx/apply.hpp"
#include "render/engine/engine.hpp"
#include "render/engine/stats.hpp"
#include "ui/app_state/layer_rows.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/canvas/mql_canvas.hpp"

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

// One motion of a move of one object at 1440 × 900: the host's preview, the
// engine's update through the change listener, and one snapshot of the
// canvas drawn with the cairo renderer.
void BM_CanvasDragFrame(benchmark::State& state) {
  if (!gtk_init_check()) {
    state.SkipWithError("no display");
    return;
  }
  app::session::AutosaveConfig config;
  config.enabled = false;
  auto session =
      std::make_unique<Session>(grid_of(static_cast<std::size_t>(state.range(0))), config);
  auto handle = app::shared::SharedHandle::make(std::move(session));
  auto host = app::canvas_host::CanvasHostImpl::make(handle);
  GtkWidget* canvas = GTK_WIDGET(g_object_ref_sink(ui::canvas::new_canvas(host)));
  const GtkAllocation box{0, 0, 1440, 900};
  gtk_widget_size_allocate(canvas, &box, -1);
  ui::canvas::Canvas& logic = *ui::canvas::logic_of(MQL_CANVAS(canvas));
  (void)logic.engine()->render_complete(logic.view_params());

  GskRenderer* renderer = gsk_cairo_renderer_new();
  GError* error = nullptr;
  if (!gsk_renderer_realize(renderer, nullptr, &error)) {
    state.SkipWithError(error != nullptr ? error->message : "cairo renderer");
    g_clear_error(&error);
    g_object_unref(renderer);
    g_object_unref(canvas);
    return;
  }
  const model::Document doc = host->document();
  const model::NodeId first = (*doc.children(model::Parent::page(host->current_page())))[0];
  logic.set_selection({first});
  const geom::Point at = logic.doc_to_screen(4, 4);
  logic.on_press({}, 1, 1, at.x, at.y);
  logic.on_motion({}, at.x + 5, at.y);  // past the threshold: the move starts
  const graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, 1440, 900);
  double dx = 5;
  double motion_ms = 0;
  double snapshot_ms = 0;
  double render_ms = 0;
  for (auto _ : state) {
    dx = dx > 200 ? 5 : dx + 1.5;
    const double t0 = render::stats::now_ms();
    logic.on_motion({}, at.x + dx, at.y + dx / 3);
    const double t1 = render::stats::now_ms();
    GtkSnapshot* snapshot = gtk_snapshot_new();
    GTK_WIDGET_GET_CLASS(canvas)->snapshot(canvas, snapshot);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    const double t2 = render::stats::now_ms();
    if (node != nullptr) {
      GdkTexture* frame = gsk_renderer_render_texture(renderer, node, &viewport);
      benchmark::DoNotOptimize(frame);
      g_object_unref(frame);
      gsk_render_node_unref(node);
    }
    const double t3 = render::stats::now_ms();
    motion_ms += t1 - t0;
    snapshot_ms += t2 - t1;
    render_ms += t3 - t2;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["motion_ms"] = motion_ms / n;
  state.counters["snapshot_ms"] = snapshot_ms / n;
  state.counters["render_ms"] = render_ms / n;
  (void)logic.cancel();
  gsk_renderer_unrealize(renderer);
  g_object_unref(renderer);
  g_object_unref(canvas);
}
BENCHMARK(BM_CanvasDragFrame)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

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
