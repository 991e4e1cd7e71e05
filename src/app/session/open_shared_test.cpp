#include "app/session/open_shared.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>

#include "app/session/session_testing.hpp"
#include "base/base64.hpp"
#include "base/app_dirs_testing.hpp"
#include "commands/geometry.hpp"
#include "io/picture.hpp"
#include "io/picture_testing.hpp"
#include "model/equality.hpp"

namespace app::session {
namespace {

namespace fs = std::filesystem;
using namespace fixture;

struct Folder : base::testing::TempDir {
  Folder() : TempDir("mql-picture-road") {}
  fs::path write(const std::string& name, std::string_view bytes) const {
    std::ofstream(path / name, std::ios::binary) << bytes;
    return path / name;
  }
};

void put_be32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

void put_le(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void chunk(std::string& out, std::string_view type, std::string_view data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  std::string body(type);
  body.append(data);
  out.append(body);
  put_be32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                 static_cast<uInt>(body.size()))));
}

// A 1-bit grey PNG header of any size with the compressed data of only its
// first rows: a few kilobytes whatever it declares.
std::string huge_png(std::uint32_t width, std::uint32_t height) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  ihdr.append(std::string("\x01\x00\x00\x00\x00", 5));
  chunk(out, "IHDR", ihdr);
  std::string rows(std::size_t{(width + 7) / 8 + 1} * 4, '\0');
  std::string packed(compressBound(static_cast<uLong>(rows.size())), '\0');
  uLongf size = static_cast<uLongf>(packed.size());
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
           static_cast<uLong>(rows.size()));
  packed.resize(size);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", "");
  return out;
}

// A 24-bit BMP; with `pixels` false only its header.
std::string bmp(std::uint32_t width, std::uint32_t height, bool pixels) {
  const std::uint32_t row = (width * 3 + 3) / 4 * 4;
  const std::uint32_t data = pixels ? row * height : 0;
  std::string out = "BM";
  put_le(out, 54 + data, 4);
  put_le(out, 0, 4);
  put_le(out, 54, 4);
  put_le(out, 40, 4);
  put_le(out, width, 4);
  put_le(out, height, 4);
  put_le(out, 1, 2);
  put_le(out, 24, 2);
  put_le(out, 0, 4);
  put_le(out, row * height, 4);
  for (int i = 0; i < 4; ++i) put_le(out, 0, 4);
  if (pixels) out.append(std::string(data, '\x7f'));
  return out;
}

bool convert(std::vector<std::string> args) {
  args.insert(args.begin(), "convert");
  return io::import::testing::run_tool(args).empty();
}

TEST(LoadPicture, SizeRefusalNeverFallsBack) {
  Folder dir;
  const fs::path huge = dir.write("huge.png", huge_png(100'000, 100'000));
  ASSERT_LT(fs::file_size(huge), 64u * 1024);
  const auto [refused, peak_mib] = io::import::testing::in_child([&] {
    const auto loaded = import::load_picture(huge);
    return !loaded && loaded.error() == "\u201chuge.png\u201d is too large to open.";
  });
  EXPECT_TRUE(refused);
  EXPECT_LT(peak_mib, 300);
}

TEST(LoadPicture, TheDesktopLoaderOnlyWithinTheLimits) {
  Folder dir;
  struct Case {
    std::string name;
    std::string bytes;
    std::string error;  // empty: loads
  };
  const std::vector<Case> cases = {
      // The codecs do not read BMP: the desktop's loader does, after its header.
      {"small.bmp", bmp(3, 2, true), ""},
      {"tall.bmp", bmp(10'000, 10'001, false), "\u201ctall.bmp\u201d is too large to open."},
      {"wide.bmp", bmp(40'000, 2, false), "\u201cwide.bmp\u201d is too large to open."},
      {"noise.png", "\x13\x57\x9b\xdf random bytes, no picture", "\u201cnoise.png\u201d is not a picture Marqueline can read."},
      // A PNG the codecs refuse for its size is never handed on.
      {"tall.png", huge_png(32'769, 1), "\u201ctall.png\u201d is too large to open."},
      {"broken.png", huge_png(4, 4).substr(0, 40), "\u201cbroken.png\u201d is not a picture Marqueline can read."},
  };
  EXPECT_EQ(import::load_picture(dir.path / "missing.png").error(),
            "\u201cmissing.png\u201d could not be read: No such file or directory");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto loaded = import::load_picture(dir.write(c.name, c.bytes));
    if (c.error.empty()) {
      ASSERT_TRUE(loaded) << loaded.error();
      EXPECT_EQ(loaded->width, 3u);
      EXPECT_EQ(loaded->height, 2u);
      EXPECT_TRUE(io::import::decode_picture(loaded->png));
    } else {
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error(), c.error);
    }
  }
}

TEST(PictureRoad, APhotoOpensAsADocumentOfItsSize) {
  Folder dir;
  const fs::path photo = dir.path / "photo.jpg";
  ASSERT_TRUE(convert({"-size", "40x30", "gradient:red-blue", photo.string()}));
  Fixture f;
  const auto opened = f.s->open_path(photo);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(f.s->title(), "photo");
  const model::Document& doc = f.s->committed();
  std::vector<model::NodeId> images;
  for (const auto& [id, entry] : doc.nodes_iter()) {
    if (entry->node->kind.tag() == model::NodeKind::Tag::Image) images.push_back(id);
  }
  ASSERT_EQ(images.size(), 1u);
  const geom::Rect box = commands::node_world_bounds(doc, images[0]);
  EXPECT_DOUBLE_EQ(box.x0, 0);
  EXPECT_DOUBLE_EQ(box.y0, 0);
  EXPECT_DOUBLE_EQ(box.width(), 40);
  EXPECT_DOUBLE_EQ(box.height(), 30);
  const std::vector<model::NodeId> boards = doc.boards(f.s->current_page());
  ASSERT_EQ(boards.size(), 1u);
  const geom::Rect board = commands::node_world_bounds(doc, boards[0]);
  EXPECT_DOUBLE_EQ(board.width(), 40);
  EXPECT_DOUBLE_EQ(board.height(), 30);
}

TEST(PictureRoad, PlaceAndOpenAnswers) {
  Folder dir;
  const fs::path psd = dir.path / "layers.psd";
  ASSERT_TRUE(convert({"-size", "12x8", "xc:orange", "-depth", "8", psd.string()}));
  Fixture f;
  const auto placed = f.s->place_file(psd);
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(*placed, std::vector<std::string>{std::string(io::import::kPsdNote)});

  const fs::path notes = dir.write("notes.txt", "plain");
  const std::string refusal =
      "\u201cnotes.txt\u201d is not a file Marqueline opens. It reads .mqli, SVG, Figma, Sketch, "
      "Penpot, Excalidraw and pictures.";
  EXPECT_EQ(f.s->open_path(notes).error(), refusal);
  EXPECT_EQ(f.s->place_file(notes).error(), refusal);
  EXPECT_EQ(f.s->place_file(dir.write("Other.mqli", "{}")).error(), "Open a .mqli file with Open.");
}

std::shared_ptr<const model::Node> shared(model::Node n) { return std::make_shared<const model::Node>(std::move(n)); }

TEST(RekeyNodeIds, CopiesGetNewIdentitiesAndFollowTheirComponent) {
  Fixture f;
  const model::PageId page = f.s->current_page();
  const auto add = [&](model::Parent parent, model::Node node) {
    model::Subtree tree = model::Subtree::make(shared(std::move(node)));
    const model::NodeId id = tree.entries.front().id;
    auto tx = model::tx::Tx::make("Add").append_child(f.s->committed(), parent, std::move(tree.entries.front()));
    EXPECT_TRUE(f.s->commit(std::move(tx), "add"));
    return id;
  };
  const auto instance_of = [](std::string_view name, model::NodeId main) {
    model::Node n = model::Node::make(name, model::NodeKind::Tag::Instance);
    n.kind.get_mut<model::NodeKind::Instance>()->master = main;
    return n;
  };
  const model::NodeId group = add(model::Parent::page(page), model::Node::make("Kit", model::NodeKind::Tag::Group));
  model::Node main = model::Node::make("Main", model::NodeKind::Tag::Frame);
  main.component = std::make_shared<const model::ComponentPart>();
  const model::NodeId main_id = add(model::Parent::node(group), std::move(main));
  const model::NodeId inner = add(model::Parent::node(group), instance_of("Inner", main_id));
  const model::NodeId outside = add(model::Parent::page(page), instance_of("Outside", main_id));

  const model::Document doc = f.s->committed();
  const std::vector<model::NodeId> roots = {group, outside, f.a};
  const auto copies = import::rekey_node_ids(doc, roots, model::Parent::page(page));
  ASSERT_EQ(copies.size(), 3u);
  EXPECT_TRUE(model::content_equal(doc, f.s->committed()));
  std::unordered_map<model::NodeId, const model::NodeEntry*> copy_of;
  for (std::size_t r = 0; r < copies.size(); ++r) {
    const std::vector<model::NodeId> sources = doc.subtree_ids(roots[r]);
    ASSERT_EQ(copies[r].entries.size(), sources.size());
    EXPECT_EQ(copies[r].entries.front().parent, model::Parent::page(page));
    for (std::size_t i = 0; i < sources.size(); ++i) {
      const model::NodeEntry& c = copies[r].entries[i];
      const model::NodeEntry* s = doc.node(sources[i]);
      EXPECT_NE(c.id, s->id);
      EXPECT_NE(c.uuid, s->uuid);
      EXPECT_EQ(doc.node(c.id), nullptr);
      copy_of[sources[i]] = &c;
    }
  }
  // An instance copied with its component, in the same subtree or another
  // root, points at the copied component; one copied alone keeps pointing
  // at the original.
  const auto master = [](const model::NodeEntry& e) {
    const auto* instance = e.node->kind.get<model::NodeKind::Instance>();
    return instance ? instance->master : std::nullopt;
  };
  ASSERT_TRUE(copy_of.contains(inner) && copy_of.contains(main_id) && copy_of.contains(outside));
  EXPECT_EQ(master(*copy_of.at(inner)), copy_of.at(main_id)->id);
  EXPECT_EQ(copy_of.at(inner)->parent, model::Parent::node(copy_of.at(group)->id));
  EXPECT_EQ(master(*copy_of.at(outside)), copy_of.at(main_id)->id);
  const auto alone = import::rekey_node_ids(doc, std::vector<model::NodeId>{outside}, model::Parent::page(page));
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(master(alone[0].entries.front()), main_id);
  EXPECT_EQ(master(*doc.node(inner)), main_id);
}

}  // namespace
}  // namespace app::session
