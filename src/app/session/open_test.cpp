#include <gtest/gtest.h>

#include <fmt/format.h>

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <future>

#include "app/session/session_testing.hpp"
#include "commands/cmds/frames.hpp"
#include "commands/geometry.hpp"
#include "io/import/doc.hpp"
#include "io/import/table.hpp"

namespace app::session {
namespace {

namespace fs = std::filesystem;
namespace doc = io::import::doc;
using namespace fixture;
using io::mqli::MqliDocument;
using io::mqli::MqliObjectKind;

struct Folder {
  fs::path path;
  Folder() {
    std::string tmpl = (fs::temp_directory_path() / "mql-open-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path write(const std::string& name, std::string_view bytes) const {
    std::ofstream(path / name, std::ios::binary) << bytes;
    return path / name;
  }
};

// An importer for one extension, for as long as the test runs.
struct TestImporter {
  std::string extension;
  TestImporter(std::string ext, std::function<io::import::ImportResult()> make)
      : extension(std::move(ext)) {
    io::import::register_importer(extension,
                                  [make = std::move(make)](const fs::path&) { return make(); });
  }
  ~TestImporter() { io::import::unregister_importer(extension); }
};

io::mqli::MqliRectShape rect_shape(double x, double y, double width, double height) {
  io::mqli::MqliRectShape shape;
  shape.x = x;
  shape.y = y;
  shape.width = width;
  shape.height = height;
  return shape;
}

// A file holding rectangles (x, y, width, height) in its first layer, and
// frames directly in that layer.
MqliDocument file_with(std::vector<geom::Rect> rects, std::vector<geom::Rect> frames = {}) {
  MqliDocument file = doc::new_document(800, 600);
  const io::mqli::Uuid layer = file.objects[0].id;
  for (const geom::Rect& f : frames) {
    doc::insert_object(file, doc::new_frame(f.x0, f.y0, f.width(), f.height(), "Board"), layer);
  }
  for (const geom::Rect& r : rects) {
    io::mqli::MqliObject o = doc::new_object(MqliObjectKind::Path);
    o.name = "Shape";
    doc::set_shape(o, rect_shape(r.x0, r.y0, r.width(), r.height()));
    doc::insert_object(file, std::move(o), layer);
  }
  return file;
}

io::import::ImportResult imported(MqliDocument file, std::vector<std::string> notes = {}) {
  return io::import::ImportedFile{std::move(file), std::move(notes)};
}

void add_board(Session& s, geom::Rect rect) {
  auto made = commands::cmds::frames::new_plain_frame(s.committed(), s.current_page(), rect,
                                                      "Board", std::nullopt);
  ASSERT_TRUE(s.commit(std::move(made.tx), "frame.new"));
}

void expect_near(const geom::Rect& got, const geom::Rect& want) {
  EXPECT_NEAR(got.x0, want.x0, 1e-6);
  EXPECT_NEAR(got.y0, want.y0, 1e-6);
  EXPECT_NEAR(got.x1, want.x1, 1e-6);
  EXPECT_NEAR(got.y1, want.y1, 1e-6);
}

TEST(SessionOpen, SnapshotIsCommittedDocument) {
  Fixture f;
  f.s->select_nodes({f.b});
  ASSERT_TRUE(SessionTestAccess::history(*f.s).preview(f.rename(f.a, "half a drag"), {}));
  const SaveSnapshot snapshot = f.s->save_snapshot();
  EXPECT_EQ(f.name(snapshot.document, f.a), "A");
  EXPECT_EQ(snapshot.title, "Untitled");
  EXPECT_EQ(snapshot.page, f.s->current_page());
  EXPECT_EQ(snapshot.selection, std::vector<NodeId>{f.b});
  EXPECT_EQ(snapshot.record.get(), f.s->save_snapshot().record.get());

  // A save during the drag writes the document as it was before it.
  Folder dir;
  const fs::path file = dir.path / "Poster.mqli";
  ASSERT_EQ(f.s->save(file, SaveMode::Refuse).kind, SaveOutcome::Kind::Saved);
  EXPECT_EQ(f.s->save_snapshot().title, "Poster");
  auto reopened = Session::from_file(file, no_autosave());
  ASSERT_TRUE(reopened) << reopened.error();
  bool dragged = false;
  for (const auto& [id, entry] : (*reopened)->committed().nodes_iter()) {
    dragged = dragged || entry->node->name.view() == "half a drag";
  }
  EXPECT_FALSE(dragged);
}

TEST(SessionOpen, OpeningRealFiles) {
  Folder dir;
  Fixture f;
  const fs::path file = dir.path / "Mine.mqli";
  ASSERT_EQ(f.s->save(file, SaveMode::Refuse).kind, SaveOutcome::Kind::Saved);
  fs::create_directory_symlink(dir.path, dir.path / "link");
  f.s->select_nodes({f.a});
  (void)f.s->take_changes();
  const std::string key = f.s->key();

  // The file already open, in other spellings: nothing happens.
  for (const fs::path& same : {file, dir.path / "." / "Mine.mqli", dir.path / "link" / "Mine.mqli"}) {
    SCOPED_TRACE(same.string());
    EXPECT_TRUE(f.s->is_open_path(same));
    const auto opened = f.s->open_path(same);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_TRUE(opened->empty());
    EXPECT_EQ(f.s->key(), key);
    EXPECT_EQ(f.s->selection(), std::vector<NodeId>{f.a});
    EXPECT_TRUE(f.s->take_changes().empty());
  }
  EXPECT_FALSE(f.s->is_open_path(dir.path / "missing.mqli"));

  // Refusals leave the session as it was.
  struct Case {
    std::string name;
    std::string bytes;
    std::string error;  // a prefix
  };
  const std::vector<Case> cases = {
      {"Broken.mqli", "{ this is not a document", "\u201cBroken.mqli\u201d"},
      {"notes.txt", "plain",
       "\u201cnotes.txt\u201d is not a file Marqueline opens. It reads .mqli, SVG, Figma, Sketch, "
       "Penpot, Excalidraw and pictures."},
      {"Drawing.SVG", "<svg/>",
       "\u201cDrawing.SVG\u201d: The SVG has no size: give it a viewBox, or width and height."},
      {"Drawing.ai", "%!PS", "\u201cDrawing.ai\u201d: This is not an Illustrator file."},
      {"photo.png", "png", "\u201cphoto.png\u201d is not a picture Marqueline can read."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto opened = f.s->open_path(dir.write(c.name, c.bytes));
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().starts_with(c.error)) << opened.error();
    EXPECT_EQ(f.s->key(), key);
    EXPECT_EQ(f.s->path(), file);
    EXPECT_EQ(f.name(f.s->committed(), f.a), "A");
    EXPECT_TRUE(f.s->take_changes().empty());
  }

  // Another document replaces this one, on its named page.
  Fixture other;
  const fs::path second = dir.path / "Second.mqli";
  ASSERT_EQ(other.s->save(second, SaveMode::Refuse).kind, SaveOutcome::Kind::Saved);
  ASSERT_TRUE(f.s->open_path(second));
  EXPECT_NE(f.s->key(), key);
  EXPECT_EQ(f.s->path(), second);
  EXPECT_TRUE(f.s->selection().empty());
  EXPECT_FALSE(f.s->unsaved());
  EXPECT_EQ(f.s->history().undo_count(), 0u);
  EXPECT_EQ(delivered(f.s->take_changes()), (Kinds{4, 7, 1, 2}));
}

TEST(SessionOpen, ImportedFilesOpenWithTheirNotes) {
  Folder dir;
  TestImporter importer("excalidraw", [] {
    return imported(file_with({{0, 0, 10, 10}}), {"Arrows became lines.", "Fonts were swapped."});
  });
  Fixture f;
  const auto opened = f.s->open_path(dir.write("Sketch.excalidraw", "{}"));
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, (std::vector<std::string>{"Arrows became lines.", "Fonts were swapped."}));
  EXPECT_EQ(f.s->committed().name.view(), "Sketch");
  EXPECT_FALSE(f.s->path());
  ASSERT_EQ(f.s->notes().size(), 2u);
  EXPECT_EQ(f.s->notes()[0].label, "Open");
  EXPECT_EQ(f.s->notes()[0].text, "Fonts were swapped.");
}

// A PDF opens through the build's own importer: a page per PDF page, its
// drawing as paths, each page's name from its number.
TEST(SessionOpen, PdfFilesOpenWithAPagePerPage) {
  Folder dir;
  std::string pdf = "%PDF-1.7\n";
  std::vector<std::size_t> at;
  const auto object = [&](std::string_view body) {
    at.push_back(pdf.size());
    pdf += std::to_string(at.size()) + " 0 obj\n" + std::string(body) + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 100] >>");
  object("<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>");
  object("<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>");
  object("<< /Length 26 >>\nstream\n1 0 0 rg 10 10 50 50 re f\nendstream");
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 6\n0000000000 65535 f \n";
  for (const std::size_t offset : at) pdf += fmt::format("{:010} 00000 n \n", offset);
  pdf += fmt::format("trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", xref);
  Fixture f;
  const auto opened = f.s->open_path(dir.write("Flyer.pdf", pdf));
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(opened->empty());
  const auto& doc = f.s->committed();
  ASSERT_EQ(doc.pages.size(), 2u);
  EXPECT_EQ(doc.pages[0].name.view(), "Page 1");
  EXPECT_EQ(doc.pages[1].name.view(), "Page 2");
  std::size_t paths = 0;
  for (const auto& [id, entry] : doc.nodes_iter()) paths += entry->node->name.view() == "Path";
  EXPECT_EQ(paths, 2u);
}

// What the window's launch does: the file read and built on another thread,
// the session untouched until the prepared document is put in place.
TEST(SessionOpen, PreparedAwayFromTheSessionThenPutInPlace) {
  Folder dir;
  TestImporter importer("excalidraw", [] {
    return imported(file_with({{0, 0, 10, 10}}), {"Arrows became lines."});
  });
  Fixture saved;
  const fs::path native = dir.path / "Poster.mqli";
  ASSERT_EQ(saved.s->save(native, SaveMode::Refuse).kind, SaveOutcome::Kind::Saved);
  struct Case {
    fs::path path;
    std::optional<fs::path> attached;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {native, native, {}},
      {dir.write("Sketch.excalidraw", "{}"), std::nullopt, {"Arrows became lines."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    Fixture f;
    (void)f.s->take_changes();
    const std::string key = f.s->key();
    auto prepared = std::async(std::launch::async, [&] { return Session::prepare_open(c.path); });
    auto got = prepared.get();
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(f.s->key(), key);
    EXPECT_TRUE(f.s->take_changes().empty());
    EXPECT_EQ(f.s->finish_open(std::move(*got)), c.notes);
    EXPECT_NE(f.s->key(), key);
    EXPECT_EQ(f.s->path(), c.attached);
    EXPECT_FALSE(f.s->unsaved());
    EXPECT_EQ(f.s->committed().name.view(), c.path.stem().string());
    EXPECT_EQ(f.s->notes().size(), c.notes.size());
  }
  const auto refused = Session::prepare_open(dir.write("Broken.mqli", "{ not a document"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("\u201cBroken.mqli\u201d")) << refused.error();
}

TEST(SessionOpen, PlaceFitsTheFirstBoard) {
  struct Case {
    const char* name;
    std::optional<geom::Rect> board;  // on the session's page
    std::vector<geom::Rect> rects;    // in the file
    std::vector<geom::Rect> frames;   // in the file
    geom::Affine transform;           // of the placed group
  };
  const std::vector<Case> cases = {
      // 400 × 400 into 200 × 100: a quarter, centred on the board.
      {"larger shrinks to fit", geom::Rect{0, 0, 200, 100}, {{0, 0, 400, 400}}, {},
       {0.25, 0, 0, 0.25, 50, 0}},
      {"smaller keeps its size, centred", geom::Rect{0, 0, 200, 100}, {{10, 10, 30, 30}}, {},
       {1, 0, 0, 1, 80, 30}},
      {"no board keeps scale 1 where drawn", std::nullopt, {{10, 10, 30, 30}}, {},
       {1, 0, 0, 1, 0, 0}},
      {"lines only use the file's first board", geom::Rect{0, 0, 200, 100}, {{10, 10, 60, 10}},
       {{0, 0, 100, 50}}, {1, 0, 0, 1, 50, 25}},
      {"lines only, no board anywhere: 100 × 100 from the origin", geom::Rect{0, 0, 50, 50},
       {{10, 10, 60, 10}}, {}, {0.5, 0, 0, 0.5, 0, 0}},
  };
  Folder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestImporter importer("excalidraw", [&] { return imported(file_with(c.rects, c.frames)); });
    Fixture f;
    if (c.board) add_board(*f.s, *c.board);
    const std::size_t steps = f.s->history().undo_count();
    const auto placed = f.s->place_file(dir.write("Art.excalidraw", "{}"));
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(f.s->history().undo_count(), steps + 1);
    EXPECT_EQ(f.s->history().last_step()->label.view(), "Place");
    ASSERT_EQ(f.s->selection().size(), 1u);
    const model::NodeEntry* group = f.s->committed().node(f.s->selection()[0]);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->node->name.view(), "Art");
    EXPECT_EQ(group->node->kind.tag(), Tag::Group);
    const geom::Affine& m = group->node->transform;
    for (const auto& [got, want] : {std::pair{m.a, c.transform.a}, {m.d, c.transform.d},
                                    {m.e, c.transform.e}, {m.f, c.transform.f}}) {
      EXPECT_NEAR(got, want, 1e-9);
    }
    ASSERT_EQ(group->children.size(), c.rects.size());
    // The leaves keep their places inside the group.
    if (c.rects.front().height() > 0) {
      expect_near(commands::node_bounds_in_parent(f.s->committed(), group->children[0]),
                  c.rects.front());
    }
  }
}

TEST(SessionOpen, PlaceCopiesAndNotes) {
  Folder dir;
  std::vector<std::string> notes = {"Blur was left out.", "Blur was left out.", "Masks became clips.",
                                    "Blur was left out."};
  TestImporter importer("excalidraw", [&] { return imported(file_with({{0, 0, 10, 10}}), notes); });
  Fixture f;
  const fs::path art = dir.write("Art.excalidraw", "{}");
  const auto first = f.s->place_file(art);
  ASSERT_TRUE(first) << first.error();
  // Repeats in a row collapse; the same note after another stays.
  EXPECT_EQ(*first, (std::vector<std::string>{"Blur was left out.", "Masks became clips.",
                                              "Blur was left out."}));
  ASSERT_EQ(f.s->notes().size(), 3u);
  for (const Note& n : f.s->notes()) EXPECT_EQ(n.label, "Place");
  const NodeId one = f.s->selection()[0];
  ASSERT_TRUE(f.s->place_file(art));
  const NodeId two = f.s->selection()[0];
  EXPECT_NE(one, two);
  const model::Document& d = f.s->committed();
  EXPECT_NE(d.uuid_of(one), d.uuid_of(two));
  EXPECT_NE(d.node(one)->children[0], d.node(two)->children[0]);
  EXPECT_NE(d.uuid_of(d.node(one)->children[0]), d.uuid_of(d.node(two)->children[0]));

  // Two pages: the first is placed, and the note says so.
  TestImporter pages("sketch", [] {
    MqliDocument file = file_with({{0, 0, 10, 10}});
    file.pages = {doc::new_page("One"), doc::new_page("Two")};
    for (auto& o : file.objects) o.page = file.pages[0].id;
    return imported(std::move(file));
  });
  const auto cut = f.s->place_file(dir.write("Deck.sketch", "{}"));
  ASSERT_TRUE(cut) << cut.error();
  EXPECT_EQ(*cut, std::vector<std::string>{"\u201cDeck.sketch\u201d has 2 pages; only the first was placed."});

  // One page of two frames: the first frame's content is placed.
  TestImporter frames("ai", [] {
    MqliDocument file = file_with({}, {{0, 0, 100, 100}, {200, 0, 100, 100}});
    io::mqli::MqliObject inside = doc::new_object(MqliObjectKind::Path);
    doc::set_shape(inside, rect_shape(10, 10, 5, 5));
    doc::insert_object(file, std::move(inside), file.objects[1].id);
    return imported(std::move(file));
  });
  const auto framed = f.s->place_file(dir.write("Two.ai", "%PDF"));
  ASSERT_TRUE(framed) << framed.error();
  EXPECT_EQ(*framed, std::vector<std::string>{"\u201cTwo.ai\u201d has 2 pages; only the first was placed."});
  EXPECT_EQ(f.s->committed().node(f.s->selection()[0])->children.size(), 1u);
}

TEST(SessionOpen, PlaceRefusals) {
  Folder dir;
  TestImporter empty("excalidraw", [] { return imported(file_with({})); });
  TestImporter failing("penpot", [] {
    return io::import::ImportResult(std::unexpect, std::string("The archive is damaged."));
  });
  Fixture f;
  (void)f.s->take_changes();
  const std::size_t steps = f.s->history().undo_count();
  struct Case {
    std::string name;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"Doc.mqli", "Open a .mqli file with Open."},
      {"notes.txt", "\u201cnotes.txt\u201d is not a file Marqueline opens. It reads .mqli, SVG, "
                    "Figma, Sketch, Penpot, Excalidraw and pictures."},
      {"Empty.excalidraw", "\u201cEmpty\u201d has nothing to place."},
      {"Team.penpot", "The archive is damaged."},
      {"logo.svg", "\u201clogo.svg\u201d: This is not an SVG file."},
      {"logo.ai", "\u201clogo.ai\u201d: This is not an Illustrator file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto placed = f.s->place_file(dir.write(c.name, "x"));
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error(), c.error);
    EXPECT_EQ(f.s->history().undo_count(), steps);
    EXPECT_TRUE(f.s->take_changes().empty());
  }
}

TEST(SessionOpen, FileKindsByExtensionAndContent) {
  Folder dir;
  using io::import::FileKind;
  const std::vector<std::pair<std::string, FileKind>> cases = {
      {"a.mqli", FileKind::Native},     {"a.MQLI", FileKind::Native},
      {"a.SVG", FileKind::Design},      {"a.pdf", FileKind::Design},
      {"a.fig", FileKind::Design},      {"a.penpot", FileKind::Design},
      {"a.jpeg", FileKind::Picture},    {"a.HEIC", FileKind::Picture},
      {".svg", FileKind::Unsupported},  {"a.tar.gz", FileKind::Unsupported},
      {"noext", FileKind::Unsupported},
  };
  for (const auto& [name, kind] : cases) {
    EXPECT_EQ(io::import::classify_path(dir.write(name, "plain text")), kind) << name;
  }
  // A design file saved under another name is known by its first bytes.
  EXPECT_EQ(io::import::classify_path(dir.write("design.bin", "fig-kiwi\x01\x02\x03\x04")),
            FileKind::Design);
  EXPECT_EQ(io::import::classify_path(dir.write("short.png", "fig-kiwi")), FileKind::Picture);
}

}  // namespace
}  // namespace app::session
