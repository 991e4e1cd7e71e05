#include "render/pool/pool.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <string>

#include "render/pixels_for_tests.hpp"

namespace render::pool {
namespace {

// GTK's start-up registers the render node types; it does so even when no
// display can be opened, which these tests do not need.
class GskTypes : public ::testing::Environment {
 public:
  void SetUp() override { (void)gtk_init_check(); }
};
[[maybe_unused]] const auto* const kGskTypes = ::testing::AddGlobalTestEnvironment(new GskTypes);

NodeRef color_node(float r, float g, float b, float w = 8, float h = 8) {
  const GdkRGBA c{r, g, b, 1.0f};
  const graphene_rect_t rect = GRAPHENE_RECT_INIT(0, 0, w, h);
  return NodeRef::adopt(gsk_color_node_new(&c, &rect));
}

NodeRef text_node() {
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* ctx = pango_font_map_create_context(map);
  PangoLayout* layout = pango_layout_new(ctx);
  pango_layout_set_text(layout, "Tile", -1);
  GtkSnapshot* s = gtk_snapshot_new();
  const GdkRGBA black{0, 0, 0, 1};
  gtk_snapshot_append_layout(s, layout, &black);
  NodeRef n = NodeRef::adopt(gtk_snapshot_free_to_node(s));
  g_object_unref(layout);
  g_object_unref(ctx);
  return n;
}

// "Tile" with its first glyph replaced by an unknown glyph's box, which
// pango draws from a record it makes on first use.
NodeRef unknown_glyph_text_node() {
  NodeRef plain = text_node();
  GskRenderNode* text = plain.get();
  while (gsk_render_node_get_node_type(text) != GSK_TEXT_NODE) {
    text = gsk_render_node_get_node_type(text) == GSK_CONTAINER_NODE
               ? gsk_container_node_get_child(text, 0)
               : gsk_transform_node_get_child(text);
  }
  const guint count = gsk_text_node_get_num_glyphs(text);
  const PangoGlyphInfo* glyphs = gsk_text_node_get_glyphs(text, nullptr);
  std::vector<PangoGlyphInfo> infos(glyphs, glyphs + count);
  infos[0].glyph = PANGO_GET_UNKNOWN_GLYPH(0x2603);
  PangoGlyphString string{};
  string.num_glyphs = static_cast<int>(count);
  string.glyphs = infos.data();
  const GdkRGBA black{0, 0, 0, 1};
  return NodeRef::adopt(gsk_text_node_new(gsk_text_node_get_font(text), &string, &black,
                                          gsk_text_node_get_offset(text)));
}

NodeRef cairo_node() { return NodeRef::adopt(render::testing::cairo_square_node()); }

NodeRef container(std::initializer_list<GskRenderNode*> children) {
  std::vector<GskRenderNode*> v(children);
  return NodeRef::adopt(gsk_container_node_new(v.data(), static_cast<guint>(v.size())));
}

NodeRef transform(GskRenderNode* child) {
  const graphene_point_t by = GRAPHENE_POINT_INIT(1, 1);
  GskTransform* t = gsk_transform_translate(nullptr, &by);
  NodeRef n = NodeRef::adopt(gsk_transform_node_new(child, t));
  gsk_transform_unref(t);
  return n;
}

NodeRef texture_node() {
  const std::array<guchar, 16> px{};
  GBytes* bytes = g_bytes_new(px.data(), px.size());
  GdkTexture* tex = gdk_memory_texture_new(2, 2, GDK_MEMORY_DEFAULT, bytes, 8);
  g_bytes_unref(bytes);
  const graphene_rect_t rect = GRAPHENE_RECT_INIT(0, 0, 2, 2);
  NodeRef n = NodeRef::adopt(gsk_texture_node_new(tex, &rect));
  g_object_unref(tex);
  return n;
}

// The first pixel of a texture as premultiplied B, G, R, A bytes.
std::array<guchar, 4> first_pixel(GdkTexture* t) {
  const int w = gdk_texture_get_width(t);
  const int h = gdk_texture_get_height(t);
  std::vector<guchar> buf(static_cast<std::size_t>(w) * h * 4);
  gdk_texture_download(t, buf.data(), static_cast<gsize>(w) * 4);
  return {buf[0], buf[1], buf[2], buf[3]};
}

TileJob job(NodeRef node, std::uint64_t id, std::uint8_t cls = 0, float prio = 0,
            std::int32_t w = 8, std::int32_t h = 8) {
  return TileJob{std::move(node), id, cls, prio, w, h};
}

TEST(NeedsGtkThread, ByNodeKindAndChildren) {
  NodeRef color = color_node(1, 0, 0);
  NodeRef tex = texture_node();
  NodeRef plain_text = text_node();
  NodeRef text = unknown_glyph_text_node();
  NodeRef cairo = cairo_node();
  const GdkRGBA shadow_color{0, 0, 0, 1};
  const GskShadow shadow{shadow_color, 1, 1, 2};
  const graphene_rect_t small = GRAPHENE_RECT_INIT(0, 0, 2, 2);
  struct Case {
    const char* what;
    NodeRef node;
    bool want;
  };
  const Case cases[] = {
      {"colour", color, false},
      {"texture", tex, false},
      {"text", plain_text, false},
      // Its box for the unknown glyph is made here, for the workers to read.
      {"text with an unknown glyph", text, false},
      {"cairo", cairo, true},
      {"container of colour and texture", container({color.get(), tex.get()}), false},
      {"container holding cairo last", container({color.get(), tex.get(), cairo.get()}), true},
      {"transform of cairo", transform(cairo.get()), true},
      {"opacity of colour", NodeRef::adopt(gsk_opacity_node_new(color.get(), 0.5f)), false},
      {"blend with cairo on top",
       NodeRef::adopt(gsk_blend_node_new(color.get(), cairo.get(), GSK_BLEND_MODE_MULTIPLY)), true},
      {"blend of colours",
       NodeRef::adopt(gsk_blend_node_new(color.get(), tex.get(), GSK_BLEND_MODE_SCREEN)), false},
      {"shadow of cairo", NodeRef::adopt(gsk_shadow_node_new(cairo.get(), &shadow, 1)), true},
      {"shadow of text", NodeRef::adopt(gsk_shadow_node_new(text.get(), &shadow, 1)), false},
      {"clip of colour", NodeRef::adopt(gsk_clip_node_new(color.get(), &small)), false},
  };
  for (const Case& c : cases) EXPECT_EQ(needs_gtk_thread(c.node.get()), c.want) << c.what;
  EXPECT_FALSE(needs_gtk_thread(nullptr));
}

TEST(NeedsGtkThread, DeepNestingDoesNotRecurse) {
  NodeRef n = color_node(0, 0, 1);
  for (int i = 0; i < 200000; ++i) n = NodeRef::adopt(gsk_opacity_node_new(n.get(), 0.99f));
  EXPECT_FALSE(needs_gtk_thread(n.get()));
  n = NodeRef::adopt(gsk_container_node_new(std::array{n.get(), cairo_node().get()}.data(), 2));
  EXPECT_TRUE(needs_gtk_thread(n.get()));
}

TEST(TakeBest, ClassThenPriorityWithLastMovedIntoPlace) {
  std::vector<TileJob> jobs;
  jobs.push_back(job({}, 1, 1, 0.0f));
  jobs.push_back(job({}, 2, 0, 5.0f));
  jobs.push_back(job({}, 3, 0, 1.0f));
  std::vector<std::uint64_t> order;
  while (!jobs.empty()) order.push_back(take_best(jobs).id);
  EXPECT_EQ(order, (std::vector<std::uint64_t>{3, 2, 1}));

  // Equal jobs: the first found wins, and taking one moves the last job into
  // its place, so C overtakes B.
  for (std::uint64_t id : {10, 11, 12}) jobs.push_back(job({}, id, 0, 1.0f));
  order.clear();
  while (!jobs.empty()) order.push_back(take_best(jobs).id);
  EXPECT_EQ(order, (std::vector<std::uint64_t>{10, 12, 11}));
}

// The nice value of the thread with that name (field 19 of its stat line,
// counted after the name in parentheses); -100 when none is found.
int thread_nice(const std::string& name) {
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(e.path() / "comm");
    std::string n;
    std::getline(comm, n);
    if (n != name) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 19 && rest >> field; ++i) {
      if (i == 19) return std::stoi(field);
    }
  }
  return -100;
}

std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(e.path() / "comm");
    std::string n;
    std::getline(in, n);
    names.push_back(n);
  }
  return names;
}

TEST(TilePool, ZeroThreadsStartsOneNamedWorker) {
  auto pool = TilePool::make(0, std::nullopt);
  EXPECT_EQ(pool->worker_count(), 1u);
  EXPECT_FALSE(pool->gl());
  // The worker names itself when it starts; a rendered job proves it ran.
  pool->submit(job(color_node(0, 1, 0), 7));
  auto r = pool->wait_result();
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->texture);
  EXPECT_EQ(r->id, 7u);
  EXPECT_EQ(first_pixel(r->texture.get()), (std::array<guchar, 4>{0, 255, 0, 255}));
  const auto names = thread_names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "mql-tile-0"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "mql-tile-1"), 0);
  // It yields to this (the GTK) thread when the processors are busy.
  const int ours = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  EXPECT_EQ(thread_nice("mql-tile-0"), std::min(ours + 10, 19));
}

TEST(TilePool, WorkersRenderEveryJobOnce) {
  auto pool = TilePool::make(4, std::nullopt);
  constexpr int kJobs = 300;
  for (int i = 0; i < kJobs; ++i) {
    const float c = static_cast<float>(i % 3 == 0);
    NodeRef n = container({color_node(c, 1 - c, 0, 8, 4).get(), texture_node().get()});
    pool->submit(
        job(std::move(n), static_cast<std::uint64_t>(i + 1), i % 3, static_cast<float>(i), 8, 4));
  }
  std::set<std::uint64_t> seen;
  for (int i = 0; i < kJobs; ++i) {
    auto r = pool->wait_result();
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->texture);
    EXPECT_EQ(gdk_texture_get_width(r->texture.get()), 8);
    EXPECT_EQ(gdk_texture_get_height(r->texture.get()), 4);
    EXPECT_GE(r->ms, 0.0);
    const bool red = (r->id - 1) % 3 == 0;
    // The texture node covers only 2 x 2 at the origin; look past it.
    const int w = 8;
    std::vector<guchar> buf(8 * 4 * 4);
    gdk_texture_download(r->texture.get(), buf.data(), w * 4);
    const guchar* px = &buf[(1 * w + 5) * 4];  // row 1, column 5: B, G, R, A
    EXPECT_EQ(px[2], red ? 255 : 0) << r->id;
    EXPECT_EQ(px[1], red ? 0 : 255) << r->id;
    EXPECT_TRUE(seen.insert(r->id).second) << "twice: " << r->id;
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kJobs));
  EXPECT_EQ(pool->counts().worker_jobs, static_cast<std::uint64_t>(kJobs));
  EXPECT_EQ(pool->counts().local_jobs, 0u);
  EXPECT_FALSE(pool->try_result());
}

void check_workers_draw_as_here(const NodeRef& text);

// Text goes to the workers, drawn as the GTK thread draws it, and its node
// comes back with the result, to be let go where its font may be freed;
// glyphs the font lacks too, their boxes included.
TEST(TilePool, WorkersDrawTextAsTheGtkThreadDoes) {
  for (const bool unknown : {false, true}) {
    SCOPED_TRACE(unknown ? "an unknown glyph" : "known glyphs");
    check_workers_draw_as_here(unknown ? unknown_glyph_text_node() : text_node());
  }
}

void check_workers_draw_as_here(const NodeRef& text) {
  auto pool = TilePool::make(2, std::nullopt);
  std::vector<NodeRef> shown;
  for (std::uint64_t id = 1; id <= 8; ++id) {
    shown.push_back(text);
    pool->submit(job(text, id, 0, 0.0f, 48, 24));
  }
  EXPECT_EQ(pool->local_waiting(), 0u);
  EXPECT_EQ(pool->counts().worker_jobs, 8u);
  GskRenderer* renderer = gsk_cairo_renderer_new();
  ASSERT_TRUE(gsk_renderer_realize(renderer, nullptr, nullptr));
  const graphene_rect_t rect = GRAPHENE_RECT_INIT(0, 0, 48, 24);
  GdkTexture* here = gsk_renderer_render_texture(renderer, text.get(), &rect);
  const auto pixels = [](GdkTexture* t) {
    std::vector<guchar> buf(static_cast<std::size_t>(gdk_texture_get_width(t)) *
                            gdk_texture_get_height(t) * 4);
    gdk_texture_download(t, buf.data(), static_cast<gsize>(gdk_texture_get_width(t)) * 4);
    return buf;
  };
  const std::vector<guchar> want = pixels(here);
  EXPECT_NE(std::count(want.begin(), want.end(), guchar{0}), static_cast<std::ptrdiff_t>(want.size()))
      << "the text drew something";
  for (int i = 0; i < 8; ++i) {
    auto r = pool->wait_result();
    ASSERT_TRUE(r && r->texture);
    EXPECT_EQ(pixels(r->texture.get()), want) << r->id;
    EXPECT_EQ(r->node.get(), text.get());
  }
  g_object_unref(here);
  gsk_renderer_unrealize(renderer);
  g_object_unref(renderer);
}

TEST(TilePool, GtkThreadJobsWaitForRunLocal) {
  auto pool = TilePool::make(1, std::nullopt);
  pool->submit(job(cairo_node(), 1, 1, 0.0f, 32, 16));
  pool->submit(job(container({color_node(0, 0, 0).get(), cairo_node().get()}), 2, 0, 3.0f));
  EXPECT_EQ(pool->local_waiting(), 2u);
  EXPECT_EQ(pool->counts().local_jobs, 2u);
  EXPECT_FALSE(pool->try_result());  // nothing renders them but the GTK thread

  // wait_result renders the most urgent GTK-thread job rather than block.
  auto w = pool->wait_result();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->id, 2u);
  EXPECT_EQ(pool->local_waiting(), 1u);

  pool->submit(job(color_node(0, 0, 1), 3));
  EXPECT_TRUE(pool->run_local());
  EXPECT_FALSE(pool->run_local());
  // GTK-thread results come before channel results, in their own order.
  std::vector<std::uint64_t> ids;
  while (ids.size() < 2) {
    if (auto r = pool->try_result()) {
      ASSERT_TRUE(r->texture);
      ids.push_back(r->id);
    }
  }
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 3}));
  EXPECT_FALSE(pool->try_result());
}

TEST(TilePool, MostUrgentJobFirst) {
  auto pool = TilePool::make(1, std::nullopt);
  // A slow job holds the only worker while the others queue behind it.
  NodeRef big = color_node(1, 1, 1, 1500, 1500);
  pool->submit(job(NodeRef::adopt(gsk_blur_node_new(big.get(), 30.0f)), 100, 0, -1.0f, 1500, 1500));
  pool->submit(job(color_node(0, 0, 0), 1, 2, 0.0f));
  pool->submit(job(color_node(0, 0, 0), 2, 0, 5.0f));
  pool->submit(job(color_node(0, 0, 0), 3, 1, 0.0f));
  pool->submit(job(color_node(0, 0, 0), 4, 0, 1.0f));
  std::vector<std::uint64_t> order;
  for (int i = 0; i < 5; ++i) order.push_back(pool->wait_result()->id);
  EXPECT_EQ(order, (std::vector<std::uint64_t>{100, 4, 2, 3, 1}));
}

TEST(TilePool, CancelRemovesRefusedJobsAndReprioritisesKeptOnes) {
  auto pool = TilePool::make(2, std::nullopt);
  constexpr std::uint64_t kJobs = 400;
  for (std::uint64_t id = 1; id <= kJobs; ++id) {
    pool->submit(job(color_node(0, 0, 0, 64, 64), id, 2, static_cast<float>(id), 64, 64));
  }
  for (std::uint64_t id = kJobs + 1; id <= kJobs + 4; ++id)
    pool->submit(job(cairo_node(), id, 1, 0));

  // Keep-all changes nothing.
  EXPECT_TRUE(pool->cancel([](std::uint64_t, std::uint8_t&, float&) { return true; }).empty());
  EXPECT_EQ(pool->local_waiting(), 4u);

  // Odd ids go; even ones stay, raised to class 0.
  const auto removed = pool->cancel([](std::uint64_t id, std::uint8_t& cls, float& prio) {
    if (id % 2 == 1) return false;
    cls = 0;
    prio = -static_cast<float>(id);
    return true;
  });
  std::set<std::uint64_t> gone(removed.begin(), removed.end());
  EXPECT_EQ(gone.size(), removed.size());
  for (std::uint64_t id : removed) EXPECT_EQ(id % 2, 1u) << id;
  // The two odd GTK-thread jobs come last in the list.
  ASSERT_GE(removed.size(), 2u);
  EXPECT_EQ(removed[removed.size() - 2], kJobs + 1);
  EXPECT_EQ(removed.back(), kJobs + 3);
  EXPECT_EQ(pool->local_waiting(), 2u);

  // Every job is either removed or rendered, never both.
  std::set<std::uint64_t> done;
  while (done.size() + gone.size() < kJobs + 4) {
    auto r = pool->wait_result();
    ASSERT_TRUE(r);
    EXPECT_FALSE(gone.count(r->id)) << r->id;
    EXPECT_TRUE(done.insert(r->id).second);
  }
  EXPECT_FALSE(pool->try_result());
}

TEST(TilePool, DropWhileRenderingJoinsEveryWorker) {
  for (int round = 0; round < 5; ++round) {
    auto pool = TilePool::make(3, std::nullopt);
    for (std::uint64_t id = 1; id <= 50; ++id) {
      pool->submit(job(color_node(1, 0, 0, 256, 256), id, 0, 0, 256, 256));
    }
    pool->submit(job(cairo_node(), 99));
    if (round % 2) (void)pool->try_result();
    pool.reset();  // returns only after every worker has ended
    const auto names = thread_names();
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.starts_with("mql-tile-"); }),
              0);
  }
}

TEST(TilePool, StoppedByExitHookThenDropped) {
  auto pool = TilePool::make(2, std::nullopt);
  pool->submit(job(color_node(0, 1, 0), 1));
  (void)pool->wait_result();
  stop_all();
  // Workers are gone: a waiting caller is told instead of blocking forever.
  pool->submit(job(color_node(0, 1, 0), 2));
  EXPECT_FALSE(pool->wait_result());
  // A GTK-thread job still renders.
  pool->submit(job(cairo_node(), 3));
  auto r = pool->wait_result();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->id, 3u);
  pool.reset();  // joins nothing twice
  auto again = TilePool::make(1, std::nullopt);
  again->submit(job(color_node(0, 0, 1), 4));
  ASSERT_TRUE(again->wait_result());
}

}  // namespace
}  // namespace render::pool
