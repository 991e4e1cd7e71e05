#include "app/page_host/page_host.hpp"
#include "app/page_host/previews.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/session/session.hpp"
#include "app/session/session_testing.hpp"
#include "io/picture_codecs.hpp"
#include "model/tx/tx_testing.hpp"

namespace app::page_host {
namespace {

using model::Node;
using model::NodeId;
using model::NodeKind;
using model::PageId;
using model::Parent;
using model::tx::Tx;
using model::tx::TxOp;
using session::Session;

using session::fixture::no_autosave;

struct Fixture {
  std::shared_ptr<shared::SharedHandle> handle =
      shared::SharedHandle::make(Session::new_document(no_autosave()));
  PageHost host{handle};

  PageId first() {
    return handle->read([](const Session& s) { return s.shown().pages_iter()[0].id; });
  }
  PageId add_page(std::string_view name) {
    model::Page p = model::Page::make(name);
    const PageId id = p.id;
    handle->edit([&](Session& s) {
      const auto at = static_cast<std::uint64_t>(s.committed().pages_iter().size());
      ASSERT_TRUE(s.commit(Tx::make("page").with(TxOp::InsertPage{p, at}), "test.page"));
    });
    return id;
  }
  NodeId add(Parent parent, Node node) {
    auto entry = model::Subtree::make(std::make_shared<const Node>(std::move(node)));
    const NodeId id = entry.entries.front().id;
    handle->edit([&](Session& s) {
      ASSERT_TRUE(s.commit(
          Tx::make("add").append_child(s.committed(), parent, std::move(entry.entries.front())),
          "test.add"));
    });
    return id;
  }
  NodeId rect(Parent parent, geom::Rect r) {
    Node n = Node::make("R", NodeKind(NodeKind::Rect{r, {}, {}}));
    n = Node::with_fill(std::move(n), {1.0f, 0.0f, 0.0f, 1.0f});
    return add(parent, std::move(n));
  }
  NodeId board(Parent parent, geom::Rect r) {
    NodeKind::Frame f;
    f.rect = r;
    return add(parent, Node::make("Board", NodeKind(f)));
  }
  void move(NodeId id, double dx) {
    handle->edit([&](Session& s) {
      Node n = *s.committed().node(id)->node;
      n.transform = geom::Affine::translate(dx, 0) * n.transform;
      ASSERT_TRUE(s.commit(
          Tx::make("move").with(TxOp::SetNode{std::make_shared<const Node>(std::move(n)), id}),
          "test.move"));
    });
  }
  static std::string key(PageId id) { return std::to_string(id.value); }
};

bool same_rect(const geom::Rect& a, const geom::Rect& b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

TEST(PageHost, PageBounds) {
  Fixture f;
  const PageId empty = f.add_page("Empty");
  EXPECT_TRUE(same_rect(f.host.page_bounds(Fixture::key(empty)), kDefaultPage));
  EXPECT_TRUE(same_rect(f.host.page_bounds("999999"), kDefaultPage));
  EXPECT_TRUE(same_rect(f.host.page_bounds("0" + Fixture::key(empty)), kDefaultPage));

  const PageId loose = f.add_page("Loose");
  f.rect(Parent::page(loose), {10, 10, 110, 60});
  EXPECT_TRUE(same_rect(f.host.page_bounds(Fixture::key(loose)), {-10, -10, 130, 80}));

  const PageId boards = f.add_page("Boards");
  f.board(Parent::page(boards), {40, 50, 340, 250});
  f.board(Parent::page(boards), {-500, -500, 900, 900});
  EXPECT_TRUE(same_rect(f.host.page_bounds(Fixture::key(boards)), {40, 50, 340, 250}));
  EXPECT_EQ(f.host.board_size(Fixture::key(boards)), (geom::Point{300, 200}));
  EXPECT_EQ(f.host.board_origin(Fixture::key(boards)), (geom::Point{40, 50}));

  const PageId thin = f.add_page("Thin");
  f.board(Parent::page(thin), {5, 0, 5.25, 100});
  EXPECT_EQ(f.host.board_size(Fixture::key(thin)), (geom::Point{1, 100}));
}

TEST(PageHost, ThumbnailSizes) {
  EXPECT_EQ(thumbnail_size({0, 0, 1000, 500}, 352), (PixelSize{352, 176}));
  EXPECT_EQ(thumbnail_size({0, 0, 0, 0}, 352), (PixelSize{352, 352}));
  EXPECT_EQ(thumbnail_size({0, 0, 100000, 1}, 352), (PixelSize{352, 1}));
  EXPECT_EQ(thumbnail_size(kDefaultPage, 352), (PixelSize{352, 210}));
}

TEST(PageHost, FingerprintsFollowWhatThePageDraws) {
  Fixture f;
  const PageId one = f.add_page("One");
  const PageId two = f.add_page("Two");
  const NodeId a = f.rect(Parent::page(one), {0, 0, 10, 10});
  f.rect(Parent::page(two), {0, 0, 10, 10});
  const std::uint64_t one_before = f.host.page_fingerprint(Fixture::key(one));
  const std::uint64_t two_before = f.host.page_fingerprint(Fixture::key(two));
  EXPECT_NE(one_before, 0u);
  EXPECT_EQ(f.host.page_fingerprint("999999"), 0u);

  f.handle->edit([&](Session& s) { s.select_nodes({a}); });
  EXPECT_EQ(f.host.page_fingerprint(Fixture::key(one)), one_before);
  f.move(a, 5);
  EXPECT_NE(f.host.page_fingerprint(Fixture::key(one)), one_before);
  EXPECT_EQ(f.host.page_fingerprint(Fixture::key(two)), two_before);
}

TEST(PageHost, ThumbnailIsAPrivatePngOfThePage) {
  Fixture f;
  const PageId page = f.add_page("Art");
  f.rect(Parent::page(page), {0, 0, 1000, 500});
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("mql-thumbs-test-" + std::to_string(::getpid())) / "thumbs";
  const std::filesystem::path file = folder / "K-7.png";
  auto write = f.host.write_thumbnail(Fixture::key(page), file, kThumbnailWidth);
  ASSERT_NE(write, nullptr);
  EXPECT_EQ(write->wait(), std::nullopt);
  EXPECT_TRUE(write->done());
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const auto size = io::import::codec::png_size(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(size);
  // The rectangle and its margin: 1040 × 540 at 352 wide.
  EXPECT_EQ(size->width, 352u);
  EXPECT_EQ(size->height, 183u);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::filesystem::remove_all(folder.parent_path());

  EXPECT_EQ(f.host.write_thumbnail("999999", file, kThumbnailWidth), nullptr);
}

TEST(PreviewPass, OnlyChangedPagesAreDrawnAgain) {
  Fixture f;
  const PageId two = f.add_page("Two");
  const PageId three = f.add_page("Three");
  const NodeId moved = f.rect(Parent::page(two), {0, 0, 100, 50});
  f.rect(Parent::page(three), {0, 0, 50, 50});
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("mql-previews-test-" + std::to_string(::getpid())) / "thumbs";
  PreviewPass pass(f.handle, std::make_shared<PageHost>(f.handle), folder);
  const auto run = [&] {
    while (pass.step()) {
    }
    pass.finish_writes();
  };
  EXPECT_TRUE(pass.queue_all());
  EXPECT_EQ(pass.queued(), 3u);
  run();
  EXPECT_EQ(pass.pages_rendered(), 3u);
  const std::string key = f.handle->read([](const Session& s) { return s.key(); });
  const std::filesystem::path file = folder / (key + "-" + Fixture::key(two) + ".png");
  ASSERT_TRUE(std::filesystem::exists(file));
  const auto written = std::filesystem::last_write_time(file);

  // Nothing changed: nothing is drawn or written again.
  pass.queue_all();
  run();
  EXPECT_EQ(pass.pages_rendered(), 3u);
  EXPECT_EQ(std::filesystem::last_write_time(file), written);

  f.move(moved, 10);
  EXPECT_TRUE(pass.queue_all());
  // The current page is checked first.
  run();
  EXPECT_EQ(pass.pages_rendered(), 4u);
  std::filesystem::remove_all(folder.parent_path());
}

}  // namespace
}  // namespace app::page_host
