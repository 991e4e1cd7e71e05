#include <gtest/gtest.h>

#include <thread>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "render/pixels_for_tests.hpp"
#include "render/tiles/test_fixture.hpp"

namespace render::tiles {
namespace {

using namespace render::testing;
using testing::view;

[[maybe_unused]] const auto* const kTypes =
    ::testing::AddGlobalTestEnvironment(new testing::GtkTypes);

class Schedule : public testing::TileFixture {
 protected:
  // A background under every tile, so that no tile is empty.
  void SetUp() override { b.add(filled_rect(-3000, -3000, 5000, 5000, rgb(0.9f, 0.9f, 0.9f))); }
};

TEST_F(Schedule, PowerOfTwoScaleWhileZoomingExactScaleOnceStill) {
  build();
  struct Frame {
    double zoom;
    std::int32_t animation;  // 0 or 1
    double animation_scale;
    std::int32_t scale_factor;
    double want_scale;
    bool want_draft;
  };
  const Frame frames[] = {
      {1.3, 0, 0, 1, 1.0, true},   // the zoom just changed
      {1.3, 0, 0, 1, 1.0, true},   // still within two frames
      {1.3, 0, 0, 1, 1.3, false},  // still for two frames
      {1.5, 0, 0, 1, 2.0, true},   // log2 1.5 = 0.585 rounds to 1
      {1.5, 0, 0, 1, 2.0, true},   {1.5, 0, 0, 1, 1.5, false},
      {1.5, 1, 3.0, 1, 3.0, true},                             // an animation renders at its target
      {1.5, 1, 3.0, 2, 6.0, true}, {0.7, 0, 0, 2, 1.0, true},  // 2 x 0.7 = 1.4 snaps to 1
  };
  for (const Frame& f : frames) {
    TileView v = view(0, 0, f.zoom, 300, 200, f.scale_factor);
    v.has_animation = f.animation;
    v.animation_scale = f.animation_scale;
    (void)tick(v);
    EXPECT_DOUBLE_EQ(c().render_scale(v), f.want_scale) << f.zoom;
    EXPECT_EQ(c().draft, f.want_draft) << f.zoom;
    EXPECT_TRUE(c().find_level(f.want_scale)) << f.zoom;
  }
}

TEST_F(Schedule, ViewHistoryStillnessAndPanVelocity) {
  build();
  TileView v = view(0, 0, 1, 300, 200);
  (void)tick(v);
  EXPECT_EQ(c().pan_still, 0u);  // the first frame sets the zoom
  EXPECT_EQ(c().pan_velocity_x, 0.0);
  (void)tick(v);
  EXPECT_EQ(c().pan_still, 1u);
  (void)tick(v);
  EXPECT_EQ(c().pan_still, 2u);  // idle budgets from here on
  v.pan_x += 10;
  (void)tick(v);
  EXPECT_EQ(c().pan_still, 0u);
  EXPECT_DOUBLE_EQ(c().pan_velocity_x, 4.0);
  v.pan_x += 10;
  (void)tick(v);
  EXPECT_DOUBLE_EQ(c().pan_velocity_x, 6.4);
  v.pan_x += 200;  // a jump, not a pan: only the decay
  (void)tick(v);
  EXPECT_DOUBLE_EQ(c().pan_velocity_x, 6.4 * 0.6);
  EXPECT_EQ(c().pan_velocity_y, 0.0);
  v.zoom = 2;  // a zoom change also ends stillness
  (void)tick(v);
  EXPECT_EQ(c().pan_still, 0u);
  EXPECT_EQ(c().zoom_still, 0u);
}

TEST_F(Schedule, PrefetchReachesAgainstTheMotion) {
  build();
  const TileView v = view(0, 0, 1, 512, 256);  // columns 0..4, rows 0..2
  ASSERT_TRUE(settle(v));
  EXPECT_TRUE(normal_jobs().empty());
  // A velocity of +10 pixels a frame (the document moving right) after this
  // frame's decay: the next 20 frames uncover 200 units on the left.
  c().pan_velocity_x = 10.0 / 0.6;
  (void)tick(v);
  std::set<std::pair<int, int>> asked;
  for (const Cell cell : normal_jobs()) asked.insert({cell.col, cell.row});
  std::set<std::pair<int, int>> want;
  for (int col : {-3, -2}) {
    for (int row = -1; row <= 3; ++row) want.insert({col, row});
  }
  EXPECT_EQ(asked, want);
}

TEST_F(Schedule, MissingBeforeStaleCentreFirstNoPrefetchWhileVisibleWork) {
  build();
  const TileView v = view(0, 0, 1, 640, 384);  // columns 0..5, rows 0..3
  ASSERT_TRUE(settle(v));
  auto& tiles = c().levels[*c().find_level(1.0)].tiles;
  tiles.erase(Cell{0, 0});  // missing, at a corner
  tiles.erase(Cell{2, 1});  // missing, at the centre
  tiles.at(Cell{3, 2}).stale = true;
  const ScheduleReport r = tick(v);
  EXPECT_EQ(r.missing, 2u);
  EXPECT_EQ(r.stale, 1u);
  const std::vector<Cell> jobs = normal_jobs();
  ASSERT_EQ(jobs.size(), 3u);  // nothing else: no prefetch while visible work waits
  EXPECT_EQ(jobs[0], (Cell{2, 1}));
  EXPECT_EQ(jobs[1], (Cell{0, 0}));
  EXPECT_EQ(jobs[2], (Cell{3, 2}));
}

// A job that only the GTK thread renders, so that it stays in flight: a
// recorded cairo drawing that the job does not hold alone.
std::optional<NodeRef> gtk_thread_job_node() {
  return NodeRef::adopt(render::testing::cairo_square_node());
}

TEST_F(Schedule, ShapeAndTextTilesGoToTheWorkers) {
  b.add(text("Tile text", 24.0));  // at the origin: tile (0, 0) only
  build(2);
  const TileView v = view(0, 0, 1, 640, 384);
  ASSERT_TRUE(settle(v));
  const pool::PoolCounts n = c().pool->counts();
  // Every tile is drawn by a worker: the text is laid out here and its
  // node drawn there in its place.
  EXPECT_EQ(n.local_jobs, 0u);
  EXPECT_GE(n.worker_jobs, 24u);
}

TEST_F(Schedule, NoMoreThan96JobsInFlight) {
  for (const std::size_t prefilled : {95u, 96u}) {
    build(1);
    for (std::size_t i = 0; i < prefilled; ++i) {
      // Floating-edit jobs survive every frame's cancellation.
      c().submit(gtk_thread_job_node(), 1000 + std::int32_t(i), 0, TileJobKind::under(99), 1.0, 0, 0, 8,
                 8);
    }
    ASSERT_EQ(c().in_flight.size(), prefilled);
    (void)tick(view(0, 0, 1, 640, 384));
    EXPECT_EQ(normal_jobs().size(), prefilled == 95 ? 1u : 0u) << prefilled;
  }
}

TEST_F(Schedule, CancellationDropsUnwantedTilesKeepsWantedAndFloatingOnes) {
  build(1);
  const TileView v = view(0, 0, 1, 256, 256);
  for (int i = 0; i < 3; ++i) (void)tick(v);  // still: final frames at scale 1
  c().in_flight.clear();
  c().by_key.clear();
  // Queued on the GTK thread, so nothing renders them behind our back.
  const TileJobKind normal = TileJobKind::normal(false);
  c().submit(gtk_thread_job_node(), 0, 0, normal, 1.0, 2, 9, 8, 8);    // wanted: visible
  c().submit(gtk_thread_job_node(), 50, 50, normal, 1.0, 0, 0, 8, 8);  // far away
  c().submit(gtk_thread_job_node(), 0, 0, normal, 2.0, 0, 0, 8, 8);    // another scale
  c().submit(gtk_thread_job_node(), 60, 0, TileJobKind::under(5), 1.0, 2, 9, 8, 8);
  const auto kept_key = TileKey::make(1.0, 0, 0, normal);
  const std::uint64_t kept_id = c().by_key.at(kept_key);
  (void)tick(v);
  // The wanted job stays and is not sent a second time.
  EXPECT_TRUE(c().in_flight.contains(kept_id));
  EXPECT_EQ(c().by_key.at(kept_key), kept_id);
  for (const auto& [id, rec] : c().in_flight) {
    if (rec.kind.kind != TileJobKind::Kind::Normal) continue;
    EXPECT_FALSE(rec.col == 50) << "far tile still queued";
    EXPECT_FALSE(rec.scale == 2.0) << "tile of another scale still queued";
  }
  EXPECT_TRUE(std::any_of(c().in_flight.begin(), c().in_flight.end(), [](const auto& kv) {
    return kv.second.kind.kind == TileJobKind::Kind::Under;
  }));
}

TEST_F(Schedule, SettledOnlyWithFinalTilesAroundTheView) {
  build();
  const TileView v = view(-10, -10, 1, 300, 200);
  EXPECT_FALSE(c().settled(v)) << "no level yet";
  ASSERT_TRUE(settle(v));
  auto& tiles = c().levels[*c().find_level(1.0)].tiles;
  // The margin of one tile counts: column -1 is left of the view.
  tiles.at(Cell{-1, 0}).stale = true;
  EXPECT_FALSE(c().settled(v));
  tiles.at(Cell{-1, 0}).stale = false;
  tiles.at(Cell{3, 2}).draft = true;
  EXPECT_FALSE(c().settled(v));
  tiles.erase(Cell{3, 2});
  EXPECT_FALSE(c().settled(v));
  EXPECT_TRUE(c().covered(v)) << "the margin is no part of the view";
  tiles.erase(Cell{1, 1});
  EXPECT_FALSE(c().covered(v));
}

TEST_F(Schedule, SynchronousRenderInstallsEveryVisibleTile) {
  build(3);
  const TileView v = view(-64, -64, 1, 700, 500);
  for (int i = 0; i < 2; ++i) (void)tick(v);
  const ScheduleReport r = complete(v);
  EXPECT_EQ(r.queued, 0u);
  EXPECT_TRUE(c().covered(v));
  const VisibleRange range = c().visible_range(v, 1.0);
  // Results of the earlier frames arrive too.
  EXPECT_GE(r.installed, std::uint64_t((range.c1 - range.c0 + 1) * (range.r1 - range.r0 + 1)));
  for (std::int32_t row = range.r0; row <= range.r1; ++row) {
    for (std::int32_t col = range.c0; col <= range.c1; ++col) {
      const TileEntry* t = tile(1.0, col, row);
      ASSERT_TRUE(t);
      EXPECT_TRUE(t->texture);
      EXPECT_FALSE(t->stale || t->draft);
    }
  }
}

TEST_F(Schedule, ScaleFactorChangeForgetsTilesOfTheOldEdge) {
  build();
  TileView v = view(0, 0, 1, 300, 200);
  ASSERT_TRUE(settle(v));
  EXPECT_EQ(c().tile_px, 128);
  v.scale_factor = 2;
  (void)tick(v);
  EXPECT_EQ(c().tile_px, 512);  // 128 x 2 x 2, not 256
  for (const TileLevel& l : c().levels) {
    for (const auto& [cell, entry] : l.tiles) {
      if (entry.texture) {
        EXPECT_EQ(gdk_texture_get_width(entry.texture.get()), 512);
      }
    }
  }
  // A result rendered at the old edge that arrives now is dropped.
  const TileJobKind k = TileJobKind::normal(false);
  c().results.push_back(
      TileResult{TileJobRecord{k, TileKey::make(2.0, 9, 9, k), 2.0, 9, 9, c().generation, 128}, 0,
                 testing::small_texture(), 1});
  (void)c().install_results(std::numeric_limits<std::uint64_t>::max(),
                            VisibleRange{2.0, 0, 20, 0, 20});
  EXPECT_FALSE(tile(2.0, 9, 9));
}

TEST_F(Schedule, RenderTileDetailExclusionLimitAndHidden) {
  b = render::testing::DocBuilder();
  const NodeId tiny = b.add(filled_rect(10, 10, 11, 11, rgb(0, 0, 1)));   // item 0
  const NodeId big = b.add(filled_rect(20, 20, 100, 100, rgb(1, 0, 0)));  // item 1
  (void)tiny;
  (void)big;
  build();
  auto node = [&](const std::unordered_set<std::size_t>* ex, std::optional<std::size_t> limit,
                  bool draft) {
    return c().render_tile(e->scene, *e->paint, 0, 0, 1.0, ex, limit, draft);
  };
  // Final detail draws objects under 2 device pixels as a flat rectangle.
  const std::unordered_set<std::size_t> keep_tiny{1};
  auto t = node(&keep_tiny, std::nullopt, false);
  ASSERT_TRUE(t);
  EXPECT_TRUE(testing::holds(t->get(), GSK_COLOR_NODE));
  // Draft detail (12 pixels) simplifies the 80-unit square only below 12/80.
  const std::unordered_set<std::size_t> keep_big{0};
  auto big_tile = c().render_tile(e->scene, *e->paint, 0, 0, 0.1, &keep_big, std::nullopt, true);
  ASSERT_TRUE(big_tile);
  EXPECT_TRUE(testing::holds(big_tile->get(), GSK_COLOR_NODE));
  big_tile = c().render_tile(e->scene, *e->paint, 0, 0, 0.2, &keep_big, std::nullopt, true);
  ASSERT_TRUE(big_tile);
  EXPECT_FALSE(testing::holds(big_tile->get(), GSK_COLOR_NODE));

  // Left out: by the exclusion set, at and above the index limit, hidden.
  const std::unordered_set<std::size_t> both{0, 1};
  EXPECT_FALSE(node(&both, std::nullopt, false));
  EXPECT_FALSE(node(&keep_big, 0, false));
  c().hidden = {0};
  EXPECT_FALSE(node(&keep_tiny, std::nullopt, false));
  c().hidden.clear();
  EXPECT_FALSE(c().render_tile(e->scene, *e->paint, 40, 40, 1.0, nullptr, std::nullopt, false))
      << "an empty cell";
}

// A tile without text is a drawing the worker makes from the items: the same
// picture as the tile's node, for fills, strokes, transforms, translucency,
// a blend mode and the flat box of a tiny object. With text the tile keeps
// its node, built here.
TEST_F(Schedule, ShapeTilesAreDrawnByTheWorkerAsTheirNodeLooks) {
  b = render::testing::DocBuilder();
  b.add(filled_rect(-10, -10, 200, 200, rgb(0.9f, 0.8f, 0.1f)));
  b.add(filled_rect(30.5, 10, 31.5, 11, rgb(0, 0, 1)));  // tiny: a flat box
  b.add(with_stroke(filled_rect(10, 20, 60, 90, rgb(1, 0, 0)), stroke(rgb(0, 0, 0), 3)));
  b.add(at(with_fill(ellipse(0, 0, 50, 30), rgb(0, 0.6f, 0.2f)),
           geom::Affine::translate(70, 40) * geom::Affine::rotate(0.4)));
  Node translucent = filled_rect(40, 60, 120, 110, rgb(0.2f, 0.2f, 1));
  translucent.opacity = 0.5;
  b.add(std::move(translucent));
  Node multiplied = filled_rect(90, 5, 126, 70, rgb(0.5f, 1, 1));
  multiplied.blend_mode = model::paint::BlendMode::Multiply;
  b.add(std::move(multiplied));
  build(1);

  const TileWork work = c().render_work(e->scene, *e->paint, 0, 0, 1.0, nullptr, std::nullopt, false);
  ASSERT_TRUE(work.drawing);
  EXPECT_FALSE(work.node);
  const TextureRef drawn = work.drawing->draw(128, 128);
  ASSERT_TRUE(drawn);
  const render::testing::Pixels got = render::testing::texture_pixels(drawn.get());
  const auto node = c().render_tile(e->scene, *e->paint, 0, 0, 1.0, nullptr, std::nullopt, false);
  ASSERT_TRUE(node);
  const render::testing::Pixels want = render::testing::draw_node(node->get(), 128, 128);
  // How many pixels differ by more than 2, and by how much at most.
  const auto compare = [](const render::testing::Pixels& a, const render::testing::Pixels& b) {
    std::pair<int, int> out{0, 0};
    for (int y = 0; y < 128; ++y) {
      for (int x = 0; x < 128; ++x) {
        const int d = render::testing::Pixels::difference(a.at(x, y), b.at(x, y));
        out.first += d > 2;
        out.second = std::max(out.second, d);
      }
    }
    return out;
  };
  EXPECT_LE(compare(got, want).second, 2);
  EXPECT_EQ(c().stats.worker_painted->load(), 6u);
  EXPECT_EQ(want.at(30, 10).b, got.at(30, 10).b) << "the flat box";

  // A cell holding text: laid out here, drawn on another thread in its
  // place among the shapes, as the node built here looks.
  b.add(text("Tile text", 24.0));
  b.add(filled_rect(0, 0, 30, 12, rgb(0, 0.5f, 0)));  // over part of the text
  // And a text inside a group, under a shape of the same group.
  const NodeId g = b.add(group());
  b.add(at(text("In a group", 18.0), geom::Affine::translate(10, 70)), g);
  b.add(filled_rect(12, 70, 40, 80, rgb(0.6f, 0, 0.6f)), g);
  // Stroked texts, whose outlines the worker fills: glyph by glyph, and
  // dashed and translucent as one outline; and a glyph no font has, drawn
  // as its box.
  // (In a cell of its own, further below.)
  b.add(at(with_stroke(text("Stroked", 20.0), stroke(rgb(0.1f, 0.1f, 0.8f), 1.5)),
           geom::Affine::translate(5, 300)));
  model::Stroke dashed = stroke(rgb(0.8f, 0.1f, 0.1f), 2.0);
  dashed.dashes = std::make_shared<const std::vector<double>>(std::vector<double>{3, 2});
  dashed.paint.opacity = 0.6f;
  b.add(at(with_stroke(text("Dashed", 20.0), dashed), geom::Affine::translate(60, 100)));
  b.add(at(text("\xF0\x9F\x98\x80\xEE\x80\x80", 16.0), geom::Affine::translate(80, 30)));
  build(1);
  const TileWork with_text =
      c().render_work(e->scene, *e->paint, 0, 0, 1.0, nullptr, std::nullopt, false);
  ASSERT_TRUE(with_text.drawing);
  EXPECT_FALSE(with_text.node);
  TextureRef drawn_there;
  std::thread([&] { drawn_there = with_text.drawing->draw(128, 128); }).join();
  ASSERT_TRUE(drawn_there);
  const render::testing::Pixels got_text = render::testing::texture_pixels(drawn_there.get());
  const auto text_node = c().render_tile(e->scene, *e->paint, 0, 0, 1.0, nullptr, std::nullopt, false);
  ASSERT_TRUE(text_node);
  const render::testing::Pixels want_text = render::testing::draw_node(text_node->get(), 128, 128);
  EXPECT_LE(compare(got_text, want_text).second, 2);
  EXPECT_GT(compare(got_text, got).first, 50) << "the texts and the shapes over them were drawn";
  // Each glyph's stroke is replayed here from a recording, which cairo
  // resamples at a fraction of a pixel, and filled in place there: edge
  // pixels differ by a few steps, never by a missing or misplaced stroke.
  const TileWork stroked = c().render_work(e->scene, *e->paint, 0, 2, 1.0, nullptr, std::nullopt, false);
  ASSERT_TRUE(stroked.drawing);
  TextureRef stroked_there;
  std::thread([&] { stroked_there = stroked.drawing->draw(128, 128); }).join();
  ASSERT_TRUE(stroked_there);
  const auto stroked_node = c().render_tile(e->scene, *e->paint, 0, 2, 1.0, nullptr, std::nullopt, false);
  ASSERT_TRUE(stroked_node);
  const render::testing::Pixels stroked_got = render::testing::texture_pixels(stroked_there.get());
  const render::testing::Pixels stroked_want =
      render::testing::draw_node(stroked_node->get(), 128, 128);
  EXPECT_LE(compare(stroked_got, stroked_want).second, 8);
  EXPECT_GT(compare(stroked_got, render::testing::Pixels{128, 128, std::vector<std::uint32_t>(128 * 128, 0u)}).first, 50) << "it was drawn";
  // An empty cell is neither.
  EXPECT_TRUE(c().render_work(e->scene, *e->paint, 40, 40, 1.0, nullptr, std::nullopt, false)
                  .empty());
}

// A cell of many texts made a few a frame: the tile waits until its last
// text is made, then looks as one made at once; an edit meanwhile starts
// it again from the edited page.
TEST_F(Schedule, TextsOfATileAreMadeAcrossFramesAndAnEditStartsThemAgain) {
  std::vector<NodeId> texts;
  for (int i = 0; i < 24; ++i) {
    texts.push_back(b.add(at(text("Word " + std::to_string(i), 9.0),
                             geom::Affine::translate(4 + (i % 4) * 30, 10 + (i / 4) * 19))));
  }
  e.emplace(engine::RenderEngine::make(b.doc, b.page));
  TileSettings s;
  s.threads = 2;
  s.ms = 0.0;  // past the deadline after each text
  s.idle_ms = 0.0;
  e->tiles = std::make_unique<TileCache>(TileCache::make(128, s));
  const TileView v = view(0, 0, 1, 128, 128);

  (void)tick(v);
  EXPECT_EQ(tile(1.0, 0, 0), nullptr);
  EXPECT_TRUE(normal_jobs().empty()) << "nothing goes before its texts are made";
  for (int i = 0; i < 3; ++i) (void)tick(v);
  EXPECT_EQ(tile(1.0, 0, 0), nullptr);

  // An edit of a text already made: those made so far are of the old page.
  Node edited = text("Edited", 20.0);
  edited.transform = geom::Affine::translate(30, 60);
  b.set(texts[1], edited);
  (void)e->update(b.doc, b.page);
  int frames = 0;
  while (frames < 3000 &&
         !(tile(1.0, 0, 0) && tile(1.0, 0, 0)->texture && !tile(1.0, 0, 0)->stale)) {
    (void)tick(v);
    g_usleep(200);
    ++frames;
  }
  ASSERT_TRUE(tile(1.0, 0, 0) && tile(1.0, 0, 0)->texture);
  EXPECT_GE(frames, 5) << "made across frames";
  const render::testing::Pixels got =
      render::testing::texture_pixels(tile(1.0, 0, 0)->texture.get());
  const auto node = c().render_tile(e->scene, *e->paint, 0, 0, 1.0, nullptr, std::nullopt, false);
  ASSERT_TRUE(node);
  const render::testing::Pixels want = render::testing::draw_node(node->get(), 128, 128);
  int worst = 0;
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 128; ++x) {
      worst = std::max(worst, render::testing::Pixels::difference(got.at(x, y), want.at(x, y)));
    }
  }
  EXPECT_LE(worst, 2);
}

}  // namespace
}  // namespace render::tiles
