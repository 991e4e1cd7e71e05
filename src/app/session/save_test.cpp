#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "app/mqli_map/load.hpp"
#include "app/session/session.hpp"
#include "app/testing/sandbox.hpp"
#include "base/atomic_write.hpp"
#include "model/tx/tx_testing.hpp"

namespace app::session {
namespace {

namespace fs = std::filesystem;
using Kind = SaveOutcome::Kind;
using model::tx::Tx;

AutosaveConfig no_autosave() {
  AutosaveConfig c;
  c.enabled = false;
  return c;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void add_rect(Session& s, std::string_view name) {
  Tx tx = Tx::make("draw.shape")
              .append_child(s.committed(), model::Parent::page(s.current_page()),
                            model::testing::fresh(model::NodeKind::Tag::Rect, name));
  ASSERT_TRUE(s.commit(std::move(tx), "draw.shape"));
}

bool decodes(const fs::path& p) {
  return mqli_map::load::open_document_file(p, "t", mqli_map::load::no_layout()).has_value();
}

struct SaveFixture {
  testing::Sandbox box;
  fs::path folder = make_folder(box.root() / "docs");
  fs::path file = folder / "a.mqli";

  static fs::path make_folder(const fs::path& p) {
    fs::create_directories(p);
    return p;
  }
  std::unique_ptr<Session> s = Session::new_document(no_autosave());
};

TEST(SessionSave, NewDocumentSaveAsAttachesAndMarksSaved) {
  SaveFixture f;
  add_rect(*f.s, "A");
  EXPECT_EQ(f.s->save(std::nullopt, SaveMode::Refuse).kind, Kind::NoPath);
  EXPECT_TRUE(f.s->unsaved());
  (void)f.s->take_changes();
  const SaveOutcome out = f.s->save(f.file, SaveMode::Refuse);
  ASSERT_EQ(out.kind, Kind::Saved) << out.error;
  EXPECT_EQ(out.path, f.file);
  EXPECT_EQ(f.s->path(), f.file);
  EXPECT_FALSE(f.s->unsaved());
  EXPECT_EQ(f.s->take_changes(), std::vector<ChangeKind>{4});
  EXPECT_EQ(f.s->stamp(), autosave::read_file_stamp(f.file));
  EXPECT_TRUE(decodes(f.file));
  // A new file is private to the user; no temporary is left beside it.
  struct stat st{};
  ASSERT_EQ(::stat(f.file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const auto& e : fs::directory_iterator(f.folder)) {
    EXPECT_EQ(e.path().filename().string().find("tmp"), std::string::npos) << e.path();
  }
  // Two saves in a row both write; the second checks against the first's stamp.
  add_rect(*f.s, "B");
  EXPECT_EQ(f.s->save(std::nullopt, SaveMode::Refuse).kind, Kind::Saved);
  EXPECT_EQ(f.s->save(std::nullopt, SaveMode::Refuse).kind, Kind::Saved);
  // The reopened file holds both shapes.
  auto reopened = Session::from_file(f.file, no_autosave());
  ASSERT_TRUE(reopened) << reopened.error();
  EXPECT_EQ((*reopened)->committed().nodes.size(), f.s->committed().nodes.size());
}

TEST(SessionSave, ReadOnlyRefusesItsOwnFileInAnySpelling) {
  SaveFixture f;
  ASSERT_EQ(f.s->save(f.file, SaveMode::Refuse).kind, Kind::Saved);
  f.s->attach_file(f.file, autosave::read_file_stamp(f.file), true, 8, {});
  ASSERT_FALSE(f.s->notes().empty());
  EXPECT_EQ(f.s->notes().front().label, "Opened read-only");
  EXPECT_EQ(f.s->notes().front().text,
            "version 8 is newer than this build. Save a copy keeps every key.");
  f.s->attach_file(f.file, autosave::read_file_stamp(f.file), true, 8, {"a", "b"});
  EXPECT_EQ(f.s->notes().front().text, "it needs a, b. Save a copy keeps every key.");

  const std::string before = read_all(f.file);
  const fs::path folder = f.folder;
  for (const fs::path& spelling :
       {fs::path(), f.file, fs::path(folder.string() + "//a.mqli"), folder / "." / "a.mqli"}) {
    const auto target = spelling.empty() ? std::nullopt : std::optional<fs::path>(spelling);
    EXPECT_EQ(f.s->save(target, SaveMode::Overwrite).kind, Kind::ReadOnly) << spelling;
  }
  EXPECT_EQ(read_all(f.file), before);
  // Another file is fine, and the window goes on with it, editable.
  EXPECT_EQ(f.s->save(folder / "b.mqli", SaveMode::Refuse).kind, Kind::Saved);
  EXPECT_FALSE(f.s->read_only());
  EXPECT_EQ(f.s->path(), folder / "b.mqli");
}

// A file of a newer version opens locked; a copy saved under another name
// is one the person can edit.
TEST(SessionSave, SaveAsOfANewerFileGoesOnWithACopyThePersonCanEdit) {
  SaveFixture f;
  ASSERT_EQ(f.s->save(f.file, SaveMode::Refuse).kind, Kind::Saved);
  std::string text = read_all(f.file);
  const std::size_t at = text.find("\"version\":");
  ASSERT_NE(at, std::string::npos);
  const std::size_t end = text.find_first_of(",}", at);
  text.replace(at, end - at, "\"version\":99");
  write_all(f.file, text);
  auto opened = Session::from_file(f.file, no_autosave());
  ASSERT_TRUE(opened) << opened.error();
  Session& s = **opened;
  ASSERT_TRUE(s.committed().locked);

  Tx refused = Tx::make("draw.shape")
                   .append_child(s.committed(), model::Parent::page(s.current_page()),
                                 model::testing::fresh(model::NodeKind::Tag::Rect, "A"));
  EXPECT_FALSE(s.commit(std::move(refused), "draw.shape"));

  // Save as writes a copy of this build's version: the window goes on with
  // it, and drawing works.
  const fs::path copy = f.folder / "mine.mqli";
  ASSERT_EQ(s.save(copy, SaveMode::Refuse).kind, Kind::Saved);
  EXPECT_EQ(s.notes().front().label, "Save as");
  EXPECT_EQ(s.notes().front().text, "Saved mine.mqli. This copy is yours to edit.");
  EXPECT_EQ(s.path(), copy);
  EXPECT_FALSE(s.read_only());
  EXPECT_FALSE(s.committed().locked);
  add_rect(s, "A");
  EXPECT_EQ(s.save(std::nullopt, SaveMode::Refuse).kind, Kind::Saved);
  auto again = Session::from_file(copy, no_autosave());
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE((*again)->read_only());
  EXPECT_EQ((*again)->committed().nodes.size(), s.committed().nodes.size());
}

TEST(SessionSave, ChangedOnDiskRefusesOverwritesOrWritesNumberedCopies) {
  SaveFixture f;
  ASSERT_EQ(f.s->save(f.file, SaveMode::Refuse).kind, Kind::Saved);
  add_rect(*f.s, "A");
  const std::string theirs = read_all(f.file) + " ";
  write_all(f.file, theirs);

  const SaveOutcome refused = f.s->save(std::nullopt, SaveMode::Refuse);
  EXPECT_EQ(refused.kind, Kind::ChangedOnDisk);
  EXPECT_EQ(refused.path, f.file);
  EXPECT_EQ(read_all(f.file), theirs);

  for (const char* name : {"a copy.mqli", "a copy 2.mqli"}) {
    const SaveOutcome copy = f.s->save(std::nullopt, SaveMode::Copy);
    ASSERT_EQ(copy.kind, Kind::Saved);
    EXPECT_EQ(copy.path, f.folder / name);
    EXPECT_TRUE(decodes(copy.path));
    EXPECT_EQ(f.s->path(), f.file);
    EXPECT_TRUE(f.s->unsaved());
  }
  EXPECT_EQ(read_all(f.file), theirs);
  EXPECT_EQ(conflict_copy_path(f.file), f.folder / "a copy 3.mqli");

  ASSERT_EQ(f.s->save(std::nullopt, SaveMode::Overwrite).kind, Kind::Saved);
  EXPECT_NE(read_all(f.file), theirs);
  EXPECT_FALSE(f.s->unsaved());

  // A deleted own file is simply written again.
  fs::remove(f.file);
  EXPECT_EQ(f.s->save(std::nullopt, SaveMode::Refuse).kind, Kind::Saved);
  EXPECT_TRUE(decodes(f.file));
}

TEST(SessionSave, AFailureAtEachStepLeavesTheTargetByteForByte) {
  using Step = base::detail::AtomicWriteFaults::Step;
  SaveFixture f;
  ASSERT_EQ(f.s->save(f.file, SaveMode::Refuse).kind, Kind::Saved);
  const std::string before = read_all(f.file);
  add_rect(*f.s, "A");
  for (Step step : {Step::CreateTemporary, Step::Write, Step::Sync, Step::Rename}) {
    base::detail::atomic_write_faults() = {step, EIO};
    const SaveOutcome out = f.s->save(std::nullopt, SaveMode::Refuse);
    base::detail::atomic_write_faults() = {};
    EXPECT_EQ(out.kind, Kind::WriteFailed) << static_cast<int>(step);
    EXPECT_NE(out.error.find(std::strerror(EIO)), std::string::npos) << out.error;
    EXPECT_EQ(read_all(f.file), before);
    EXPECT_TRUE(f.s->unsaved());
    EXPECT_EQ(std::distance(fs::directory_iterator(f.folder), fs::directory_iterator()), 1)
        << "a temporary was left";
  }
  // The folder flush comes after the rename: the save stands.
  base::detail::atomic_write_faults() = {Step::SyncFolder, EIO};
  const SaveOutcome late = f.s->save(std::nullopt, SaveMode::Refuse);
  base::detail::atomic_write_faults() = {};
  EXPECT_EQ(late.kind, Kind::Saved);
  EXPECT_FALSE(f.s->unsaved());
}

TEST(SessionSave, LayersModesAndTitles) {
  SaveFixture f;
  for (std::uint8_t modes : {std::uint8_t{5}, std::uint8_t{15}}) {
    f.s->set_layers_modes(modes);
    ASSERT_EQ(f.s->save(f.file, SaveMode::Overwrite).kind, Kind::Saved);
    const std::string text = read_all(f.file);
    EXPECT_EQ(text.find("layersModes") != std::string::npos, modes != 15) << int(modes);
    auto reopened = Session::from_file(f.file, no_autosave());
    ASSERT_TRUE(reopened);
    EXPECT_EQ((*reopened)->layers_modes(), modes);
  }
  const std::vector<std::pair<fs::path, std::string>> titles = {
      {"/x/Poster.final.mqli", "Poster.final"}, {"/", "Untitled"}, {"", "Untitled"},
      {"plain", "plain"}};
  for (const auto& [path, title] : titles) EXPECT_EQ(title_from_path(path), title) << path;
  EXPECT_EQ(conflict_copy_path("bare.svg"), fs::path(".") / "bare copy.mqli");
}

}  // namespace
}  // namespace app::session
