#include "app/window/file_actions.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/dialogs/scripted_dialogs.hpp"
#include "app/window/open_report.hpp"
#include "base/testing/no_permission_override.hpp"
#include "base/testing/sanitized.hpp"
#include "app/session/session_testing.hpp"
#include "app/shared/shared.hpp"
#include "app/window/app_state.hpp"
#include "io/import/doc.hpp"
#include "io/import/table.hpp"
#include "io/picture.hpp"
#include "io/picture_testing.hpp"
#include "commands/geometry.hpp"

namespace app::facade {
namespace {

namespace fs = std::filesystem;
using dialogs::FileChoice;
using dialogs::ScriptedDialogs;
using session::Session;
using session::fixture::no_autosave;

struct Folder {
  fs::path path;
  Folder() {
    std::string tmpl = (fs::temp_directory_path() / "mql-file-actions-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~Folder() {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, ec);
    fs::remove_all(path, ec);
  }
  fs::path write(const std::string& name, std::string_view bytes) const {
    std::ofstream(path / name, std::ios::binary) << bytes;
    return path / name;
  }
  [[nodiscard]] std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A saved document holding one rectangle named `name`.
fs::path write_document(const fs::path& path, std::string_view name) {
  session::fixture::Fixture f;
  (void)f.add(name);
  EXPECT_EQ(f.s->save(path, session::SaveMode::Refuse).kind, session::SaveOutcome::Kind::Saved);
  return path;
}

// An importer for one extension, for as long as the test runs, answering a
// file with one rectangle and `notes`.
struct TestImporter {
  std::string extension;
  TestImporter(std::string ext, std::vector<std::string> notes) : extension(std::move(ext)) {
    io::import::register_importer(extension, [notes](const fs::path&) -> io::import::ImportResult {
      namespace doc = io::import::doc;
      io::mqli::MqliDocument file = doc::new_document(800, 600);
      io::mqli::MqliObject o = doc::new_object(io::mqli::MqliObjectKind::Path);
      o.name = "Art";
      io::mqli::MqliRectShape shape;
      shape.width = 40;
      shape.height = 30;
      doc::set_shape(o, shape);
      doc::insert_object(file, std::move(o), file.objects[0].id);
      return io::import::ImportedFile{std::move(file), notes};
    });
  }
  ~TestImporter() { io::import::unregister_importer(extension); }
};

// The names of the current page's top-level objects, in order.
std::vector<std::string> page_names(const Session& s) {
  std::vector<std::string> out;
  const model::Document& doc = s.committed();
  const model::Page* page = doc.page(s.current_page());
  for (std::size_t i = 0; i < page->children.size(); ++i) {
    out.emplace_back(doc.node(page->children[i])->node->name.view());
  }
  return out;
}

// A window's file actions on a blank document with unsaved changes, the
// dialogs answered by the test. The window is a stand-in the scripted
// dialogs only compare.
struct Scene {
  Folder dir;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  std::shared_ptr<shared::SharedHandle> shared;
  int stand_in = 0;
  FileContext ctx;

  Scene() {
    session::fixture::Fixture f;
    shared = shared::SharedHandle::make(std::move(f.s));
    ctx = FileContext{
        shared, dialogs,
        std::shared_ptr<GtkWindow>(reinterpret_cast<GtkWindow*>(&stand_in), [](GtkWindow*) {})};
  }
  [[nodiscard]] GtkWindow* window() const { return ctx.window.get(); }
  [[nodiscard]] bool unsaved() const {
    return shared->read([](const Session& s) { return s.unsaved(); });
  }
  [[nodiscard]] std::optional<fs::path> path() const {
    return shared->read([](const Session& s) { return s.path(); });
  }
  [[nodiscard]] std::uint64_t revision() const {
    return shared->read([](const Session& s) { return s.revision(); });
  }
  // (label, text) of every note, newest first.
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> notes() const {
    return shared->read([](const Session& s) {
      std::vector<std::pair<std::string, std::string>> out;
      for (const session::Note& n : s.notes()) out.emplace_back(n.label, n.text);
      return out;
    });
  }
  [[nodiscard]] std::vector<std::string> names_on_page() const {
    return shared->read([](const Session& s) { return page_names(s); });
  }
  void change() {
    shared->edit([](Session& s) {
      ASSERT_TRUE(
          s.commit(model::tx::Tx::make("draw.shape")
                       .append_child(s.committed(), model::Parent::page(s.current_page()),
                                     model::testing::fresh(model::NodeKind::Tag::Rect, "C")),
                   "draw.shape"));
    });
  }
  void mark_saved() {
    shared->edit([&](Session& s) {
      ASSERT_EQ(s.save(dir.path / "start.mqli", session::SaveMode::Refuse).kind,
                session::SaveOutcome::Kind::Saved);
    });
  }
};

using base::testing::NoPermissionOverride;

TEST(FileActions, SaveOnANeverSavedDocumentAsksWhereAndWritesNothingUntilAnswered) {
  struct Case {
    const char* typed;
    const char* written;
  };
  for (const Case c : {Case{"doc", "doc.mqli"}, Case{"doc.svg", "doc.svg"}}) {
    SCOPED_TRACE(c.typed);
    Scene scene;
    EXPECT_EQ(save(scene.ctx), (ActionOutcome{"Choose where to save", true}));
    ASSERT_EQ(scene.dialogs->choosers().size(), 1u);
    const ScriptedDialogs::Chosen& asked = scene.dialogs->choosers()[0];
    EXPECT_EQ(asked.parent, scene.window());
    EXPECT_EQ(asked.choice.kind, FileChoice::Kind::Save);
    EXPECT_EQ(asked.choice.title, "Save as");
    EXPECT_EQ(asked.choice.suggested_name, "Untitled.mqli");
    EXPECT_TRUE(scene.dir.names().empty()) << "nothing is written before the answer";
    EXPECT_TRUE(scene.unsaved());

    ASSERT_TRUE(scene.dialogs->choose({scene.dir.path / c.typed}));
    EXPECT_EQ(scene.dir.names(), std::vector<std::string>{c.written});
    EXPECT_EQ(scene.path(), scene.dir.path / c.written);
    EXPECT_FALSE(scene.unsaved());
    EXPECT_TRUE(scene.dialogs->shown().empty()) << "no alert";
    // Now the document has a file: Save writes it and says so.
    EXPECT_EQ(save(scene.ctx), (ActionOutcome{std::string("Saved ") + c.written, true}));
    EXPECT_EQ(scene.dialogs->choosers().size(), 1u);
    // The suggested name is the file's title with the extension.
    (void)save_as(scene.ctx);
    EXPECT_EQ(scene.dialogs->choosers().back().choice.suggested_name, "doc.mqli");
  }
  {
    Scene cancelled;
    (void)save_as(cancelled.ctx);
    ASSERT_TRUE(cancelled.dialogs->cancel_chooser());
    EXPECT_TRUE(cancelled.dir.names().empty());
    EXPECT_TRUE(cancelled.notes().empty());
    EXPECT_EQ(cancelled.path(), std::nullopt);
  }
  {
    // Without a window nothing is asked and nothing written.
    Scene headless;
    headless.ctx.window = nullptr;
    EXPECT_EQ(save(headless.ctx), (ActionOutcome{"Save needs a window", false}));
    EXPECT_EQ(save_as(headless.ctx), (ActionOutcome{"Save needs a window", false}));
    EXPECT_EQ(open_file(headless.ctx), (ActionOutcome{"Open needs a window", false}));
    EXPECT_EQ(place_file(headless.ctx), (ActionOutcome{"Place needs a window", false}));
    EXPECT_EQ(export_file(headless.ctx, "file.export_png"),
              (ActionOutcome{"Export needs a window", false}));
    EXPECT_TRUE(headless.dialogs->choosers().empty());
    EXPECT_TRUE(headless.dialogs->shown().empty());
  }
}

TEST(FileActions, SaveAsNeverOverwritesUnasked) {
  Scene scene;
  const fs::path existing = write_document(scene.dir.path / "doc.mqli", "Theirs");
  const std::string before = read_all(existing);

  // The chooser confirmed "doc"; "doc.mqli" exists and was never asked about.
  struct Case {
    const char* name;
    bool (*answer)(ScriptedDialogs&);
  };
  const Case keep[] = {
      {"Cancel", [](ScriptedDialogs& d) { return d.press(0); }},
      {"Escape", [](ScriptedDialogs& d) { return d.escape(); }},
      {"closed", [](ScriptedDialogs& d) { return d.dismiss(); }},
  };
  for (const Case& c : keep) {
    SCOPED_TRACE(c.name);
    (void)save_as(scene.ctx);
    ASSERT_TRUE(scene.dialogs->choose({scene.dir.path / "doc"}));
    ASSERT_EQ(scene.dialogs->open(), 1u) << "the alert asks";
    const dialogs::Alert& ask = scene.dialogs->shown().back().alert;
    EXPECT_EQ(ask.message, "\u201cdoc.mqli\u201d already exists. Replace it?");
    EXPECT_EQ(ask.buttons, (std::vector<std::string>{"Cancel", "Replace"}));
    EXPECT_EQ(read_all(existing), before) << "nothing written while it asks";
    ASSERT_TRUE(c.answer(*scene.dialogs));
    EXPECT_EQ(read_all(existing), before);
    EXPECT_EQ(scene.dir.names(), std::vector<std::string>{"doc.mqli"});
    EXPECT_EQ(scene.path(), std::nullopt);
    EXPECT_TRUE(scene.unsaved());
  }

  // "Replace" writes it.
  (void)save_as(scene.ctx);
  ASSERT_TRUE(scene.dialogs->choose({scene.dir.path / "doc"}));
  ASSERT_TRUE(scene.dialogs->press(1));
  EXPECT_NE(read_all(existing), before);
  EXPECT_EQ(scene.path(), existing);
  EXPECT_FALSE(scene.unsaved());
  auto reopened = Session::from_file(existing, no_autosave());
  ASSERT_TRUE(reopened);
  // The reading mapped the objects into a layer: compare by content.
  EXPECT_EQ(read_all(existing).find("Theirs"), std::string::npos);
  EXPECT_NE(read_all(existing).find("\"B\""), std::string::npos);

  // The chooser itself confirmed the name with the extension: no second
  // question.
  const std::size_t alerts = scene.dialogs->shown().size();
  (void)save_as(scene.ctx);
  ASSERT_TRUE(scene.dialogs->choose({existing}));
  EXPECT_EQ(scene.dialogs->shown().size(), alerts);
  EXPECT_EQ(scene.dialogs->open(), 0u);
}

TEST(FileActions, FailedSavesReportThePartsTextsAndLeaveNoTemporaryFile) {
  Scene scene;
  scene.mark_saved();
  // A new change, then the folder turns read-only.
  scene.change();
  const std::vector<std::string> files = scene.dir.names();
  const std::string before = read_all(scene.dir.path / "start.mqli");
  fs::permissions(scene.dir.path, fs::perms::owner_read | fs::perms::owner_exec);
  {
    NoPermissionOverride no_override;
    ASSERT_TRUE(no_override.in_force());
    // The old file is kept and replaced by a new one in the same folder.
    const ActionOutcome saved = save(scene.ctx);
    EXPECT_FALSE(saved.success);
    EXPECT_TRUE(saved.text.starts_with("Could not save: ")) << saved.text;
    EXPECT_NE(saved.text.find("start.mqli"), std::string::npos) << saved.text;

    (void)save_as(scene.ctx);
    ASSERT_TRUE(scene.dialogs->choose({scene.dir.path / "copy"}));
  }
  fs::permissions(scene.dir.path, fs::perms::owner_all);
  EXPECT_EQ(scene.dir.names(), files) << "no temporary file is left";
  EXPECT_EQ(read_all(scene.dir.path / "start.mqli"), before);
  ASSERT_EQ(scene.notes().size(), 1u);
  EXPECT_EQ(scene.notes()[0].first, "Save as");
  EXPECT_TRUE(scene.notes()[0].second.starts_with("Could not save: ")) << scene.notes()[0].second;
  EXPECT_TRUE(scene.unsaved());

  // The other refusals by their texts.
  std::ofstream(scene.dir.path / "start.mqli", std::ios::app) << " ";
  EXPECT_EQ(save(scene.ctx),
            (ActionOutcome{"start.mqli changed on disk since it was opened. Keep both, overwrite, "
                           "or open theirs.",
                           false}));
  session::SaveOutcome read_only;
  read_only.kind = session::SaveOutcome::Kind::ReadOnly;
  EXPECT_EQ(save_report(read_only),
            (ActionOutcome{"This file is read-only here. Save a copy instead.", false}));
}

// Every descriptor this process may open is taken while it lives.
class DescriptorsUsedUp {
 public:
  DescriptorsUsedUp() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 4096);
    ::setrlimit(RLIMIT_NOFILE, &low);
    while (true) {
      const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) break;
      held_.push_back(fd);
    }
  }
  ~DescriptorsUsedUp() {
    for (int fd : held_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }

 private:
  rlimit saved_{};
  std::vector<int> held_;
};

TEST(FileActions, ASaveWithoutDescriptorsTellsThePerson) {
  if (base::testing::kSanitized) {
    // Their runtimes open files to check a virtual call and to report.
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
  }
  Scene scene;
  scene.mark_saved();
  scene.change();
  const std::string before = read_all(scene.dir.path / "start.mqli");
  const std::size_t shown = scene.dialogs->shown().size();
  ActionOutcome saved;
  {
    DescriptorsUsedUp used_up;
    saved = save(scene.ctx);
  }
  EXPECT_FALSE(saved.success);
  EXPECT_TRUE(saved.text.starts_with("Could not save: ")) << saved.text;
  ASSERT_EQ(scene.dialogs->shown().size(), shown + 1);
  const ScriptedDialogs::Shown& alert = scene.dialogs->shown().back();
  EXPECT_EQ(alert.parent, scene.window());
  EXPECT_EQ(alert.alert.message, "The document was not saved");
  EXPECT_EQ(alert.alert.detail, saved.text);
  EXPECT_EQ(read_all(scene.dir.path / "start.mqli"), before);
  EXPECT_TRUE(scene.unsaved());
  // With descriptors back, the same save writes.
  EXPECT_TRUE(save(scene.ctx).success);
}

TEST(FileActions, OpenAsksOverUnsavedChangesAndKeepsThemUnlessDiscarded) {
  Scene scene;
  const fs::path other = write_document(scene.dir.path / "other.mqli", "Other");
  const std::uint64_t revision = scene.revision();
  const std::vector<std::string> names = scene.names_on_page();
  ASSERT_TRUE(scene.unsaved());

  struct Case {
    const char* name;
    bool (*answer)(ScriptedDialogs&);
  };
  const Case keep[] = {
      {"Cancel", [](ScriptedDialogs& d) { return d.press(0); }},
      {"closed", [](ScriptedDialogs& d) { return d.dismiss(); }},
  };
  for (const Case& c : keep) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(open_file(scene.ctx), (ActionOutcome{"Choose a file", true}));
    ASSERT_EQ(scene.dialogs->open(), 1u);
    const dialogs::Alert& ask = scene.dialogs->shown().back().alert;
    EXPECT_EQ(ask.message, "Open and discard unsaved changes?");
    EXPECT_EQ(ask.detail, "This project has changes that are not saved.");
    EXPECT_EQ(ask.buttons, (std::vector<std::string>{"Cancel", "Discard changes"}));
    EXPECT_EQ(ask.cancel_button, 0);
    EXPECT_EQ(ask.default_button, 0);
    ASSERT_TRUE(c.answer(*scene.dialogs));
    EXPECT_TRUE(scene.dialogs->choosers().empty()) << "no file dialog";
    EXPECT_TRUE(scene.unsaved());
    EXPECT_EQ(scene.revision(), revision);
    EXPECT_EQ(scene.names_on_page(), names);
  }

  // "Discard changes" offers the Open chooser; cancelling it keeps the
  // old document open.
  (void)open_file(scene.ctx);
  ASSERT_TRUE(scene.dialogs->press(1));
  ASSERT_EQ(scene.dialogs->open_choosers(), 1u);
  const FileChoice& choice = scene.dialogs->choosers().back().choice;
  EXPECT_EQ(choice.kind, FileChoice::Kind::Open);
  EXPECT_EQ(choice.title, "Open");
  EXPECT_FALSE(choice.multiple);
  ASSERT_EQ(choice.filters.size(), 4u);
  EXPECT_EQ(choice.filters[0].name, "All supported files");
  ASSERT_TRUE(scene.dialogs->cancel_chooser());
  EXPECT_TRUE(scene.unsaved());
  EXPECT_EQ(scene.names_on_page(), names);
  EXPECT_EQ(scene.path(), std::nullopt);

  // Discarded and chosen: the file replaces the document.
  (void)open_file(scene.ctx);
  ASSERT_TRUE(scene.dialogs->press(1));
  ASSERT_TRUE(scene.dialogs->choose({other}));
  EXPECT_EQ(scene.path(), other);
  EXPECT_FALSE(scene.unsaved());
  EXPECT_EQ(scene.dialogs->open(), 0u) << "nothing to report";

  // Without unsaved changes the chooser comes at once.
  const std::size_t alerts = scene.dialogs->shown().size();
  EXPECT_EQ(run_file_action(scene.ctx, "file.import"), (ActionOutcome{"Choose a file", true}));
  EXPECT_EQ(scene.dialogs->shown().size(), alerts);
  EXPECT_EQ(scene.dialogs->open_choosers(), 1u);
}

TEST(FileActions, NewAsksOverUnsavedChangesThenStartsAnUntitledDocument) {
  Scene scene;
  const std::vector<std::string> names = scene.names_on_page();
  ASSERT_FALSE(names.empty());
  ASSERT_TRUE(scene.unsaved());
  for (const char* id : {"file.new", "project.new"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(run_file_action(scene.ctx, id), (ActionOutcome{"New document", true}));
    ASSERT_EQ(scene.dialogs->open(), 1u);
    EXPECT_EQ(scene.dialogs->shown().back().alert.message,
              "Start a new document and discard unsaved changes?");
    ASSERT_TRUE(scene.dialogs->press(0));
    EXPECT_EQ(scene.names_on_page(), names) << "Cancel keeps the work";
  }
  (void)run_file_action(scene.ctx, "file.new");
  ASSERT_TRUE(scene.dialogs->press(1));
  session::AutosaveConfig off;
  off.enabled = false;
  EXPECT_EQ(scene.names_on_page(), page_names(*Session::new_document(off)));
  EXPECT_NE(scene.names_on_page(), names);
  EXPECT_FALSE(scene.unsaved());
  EXPECT_EQ(scene.path(), std::nullopt);
  EXPECT_EQ(scene.shared->read([](const Session& s) { return std::string(s.shown().name.view()); }),
            "Untitled");
  // Nothing unsaved: no question.
  const std::size_t asked = scene.dialogs->shown().size();
  (void)run_file_action(scene.ctx, "file.new");
  EXPECT_EQ(scene.dialogs->shown().size(), asked);
}

TEST(FileActions, AFailedOpenLeavesAnOpenNoteAndAnAlertWithTheReason) {
  Scene scene;
  const fs::path broken = scene.dir.write("broken.mqli", "{\"not\": a document");
  const fs::path text = scene.dir.write("notes.txt", "plain words");
  const std::vector<std::string> names = scene.names_on_page();
  for (const fs::path& file : {broken, text}) {
    SCOPED_TRACE(file.filename());
    const std::size_t before = scene.notes().size();
    open_and_report(scene.ctx, file);
    ASSERT_EQ(scene.notes().size(), before + 1);
    const auto [label, reason] = scene.notes().front();
    EXPECT_EQ(label, "Open");
    EXPECT_FALSE(reason.empty());
    const ScriptedDialogs::Shown& alert = scene.dialogs->shown().back();
    EXPECT_EQ(alert.parent, scene.window());
    EXPECT_EQ(alert.alert.message,
              "Couldn\u2019t open \u201c" + file.filename().string() + "\u201d");
    EXPECT_EQ(alert.alert.detail, reason);
    EXPECT_EQ(alert.alert.buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(scene.names_on_page(), names) << "the old document stays";
  }
}

TEST(FileActions, ImportNotesAreReportedEightAtMost) {
  struct Case {
    std::size_t notes;
    bool alert;
    const char* last_line;
  };
  const Case cases[] = {
      {0, false, ""},
      {8, true, "note 8"},
      {9, true, "and 1 more in the log"},
      {10, true, "and 2 more in the log"},
  };
  for (const Case& c : cases) {
    for (const bool place : {false, true}) {
      SCOPED_TRACE(std::to_string(c.notes) + (place ? " placed" : " opened"));
      std::vector<std::string> notes;
      for (std::size_t i = 1; i <= c.notes; ++i) notes.push_back("note " + std::to_string(i));
      TestImporter importer("svg", notes);
      Scene scene;
      const fs::path art = scene.dir.write("art.svg", "<svg/>");
      if (place) {
        place_finished(scene.ctx, art);
        EXPECT_EQ(scene.names_on_page().back(), "art");
      } else {
        open_and_report(scene.ctx, art);
      }
      ASSERT_EQ(scene.dialogs->shown().size(), c.alert ? 1u : 0u);
      if (!c.alert) continue;
      const dialogs::Alert& alert = scene.dialogs->shown()[0].alert;
      EXPECT_EQ(alert.message, "art.svg was opened with notes");
      EXPECT_TRUE(alert.detail.starts_with("note 1\nnote 2\n")) << alert.detail;
      EXPECT_TRUE(alert.detail.ends_with(c.last_line)) << alert.detail;
      EXPECT_EQ(std::count(alert.detail.begin(), alert.detail.end(), '\n'), c.notes > 8 ? 8 : 7);
    }
  }
}

TEST(FileActions, SvgFilesOpenAndPlaceWithTheirNotes) {
  constexpr const char* kArt =
      "<svg xmlns='http://www.w3.org/2000/svg' width='300' height='200'>"
      "<g id='Shapes'><rect id='Box' width='40' height='30' fill='red'/></g>"
      "<use href='#Box'/><filter id='f'/><rect filter='url(#f)' width='5' height='5'/></svg>";
  for (const bool place : {false, true}) {
    SCOPED_TRACE(place ? "placed" : "opened");
    Scene scene;
    const fs::path art = scene.dir.write("art.svg", kArt);
    if (place) {
      place_finished(scene.ctx, art);
    } else {
      open_and_report(scene.ctx, art);
      EXPECT_EQ(scene.names_on_page(), (std::vector<std::string>{"Shapes", "art"}));
    }
    ASSERT_EQ(scene.dialogs->shown().size(), 1u);
    const dialogs::Alert& alert = scene.dialogs->shown()[0].alert;
    EXPECT_EQ(alert.message, "art.svg was opened with notes");
    EXPECT_EQ(alert.detail, "Linked copies (<use>) were left out.\nFilters were left out.");
  }
}

TEST(FileActions, AFailedPlaceShowsPlaceWithItsReasonAndLeavesAPlaceNote) {
  Scene scene;
  const std::vector<std::string> names = scene.names_on_page();
  const fs::path files[] = {scene.dir.write("notes.txt", "plain words"),
                            write_document(scene.dir.path / "doc.mqli", "Doc"),
                            scene.dir.write("art.svg", "<svg/>")};  // no importer here
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename());
    place_finished(scene.ctx, file);
    ASSERT_FALSE(scene.notes().empty());
    const auto [label, reason] = scene.notes().front();
    EXPECT_EQ(label, "Place");
    const dialogs::Alert& alert = scene.dialogs->shown().back().alert;
    EXPECT_EQ(alert.message, "Place");
    EXPECT_EQ(alert.detail, reason);
    EXPECT_EQ(scene.names_on_page(), names);
  }
  EXPECT_EQ(scene.dialogs->shown().size(), 3u);

  // The Place chooser takes several files and places each in turn.
  TestImporter importer("svg", {});
  EXPECT_EQ(place_file(scene.ctx), (ActionOutcome{"Choose a file to place", true}));
  const FileChoice& choice = scene.dialogs->choosers().back().choice;
  EXPECT_EQ(choice.title, "Place");
  EXPECT_TRUE(choice.multiple);
  for (const dialogs::FileFilter& f : choice.filters) {
    EXPECT_EQ(std::count(f.suffixes.begin(), f.suffixes.end(), "mqli"), 0) << f.name;
  }
  const fs::path second = scene.dir.write("second.svg", "<svg/>");
  ASSERT_TRUE(scene.dialogs->choose({files[2], second}));
  const std::vector<std::string> after = scene.names_on_page();
  ASSERT_GE(after.size(), 2u);
  EXPECT_EQ(after[after.size() - 2], "art");
  EXPECT_EQ(after.back(), "second");
}

TEST(FileActions, PicturesOpenAndPlaceFromTheWindow) {
  Scene scene;
  const fs::path photo = scene.dir.path / "photo.jpg";
  const fs::path psd = scene.dir.path / "layers.psd";
  ASSERT_EQ(io::import::testing::run_tool({"convert", "-size", "48x32", "gradient:teal-gold", photo.string()}), "");
  ASSERT_EQ(io::import::testing::run_tool({"convert", "-size", "6x4", "xc:navy", "-depth", "8", psd.string()}), "");

  open_and_report(scene.ctx, photo);
  EXPECT_TRUE(scene.dialogs->shown().empty());
  scene.shared->read([](const Session& s) {
    EXPECT_EQ(s.title(), "photo");
    const model::Document& doc = s.committed();
    const std::vector<model::NodeId> boards = doc.boards(s.current_page());
    ASSERT_EQ(boards.size(), 1u);
    const auto corners = [](const geom::Rect& r) { return std::array<double, 4>{r.x0, r.y0, r.x1, r.y1}; };
    const std::array<double, 4> picture = {0, 0, 48, 32};
    EXPECT_EQ(corners(commands::node_world_bounds(doc, boards[0])), picture);
    std::size_t images = 0;
    for (const auto& [id, entry] : doc.nodes_iter()) {
      if (entry->node->kind.tag() != model::NodeKind::Tag::Image) continue;
      ++images;
      EXPECT_EQ(entry->node->name.view(), "photo");
      EXPECT_EQ(corners(commands::node_world_bounds(doc, id)), picture);
    }
    EXPECT_EQ(images, 1u);
  });

  place_finished(scene.ctx, psd);
  ASSERT_FALSE(scene.notes().empty());
  EXPECT_EQ(scene.notes().front(),
            (std::pair<std::string, std::string>{"Place", std::string(io::import::kPsdNote)}));

  const std::pair<fs::path, std::string> refused[] = {
      {scene.dir.write("notes.txt", "plain words"),
       "\u201cnotes.txt\u201d is not a file Marqueline opens. It reads .mqli, SVG, Figma, Sketch, Penpot, "
       "Excalidraw and pictures."},
      {write_document(scene.dir.path / "doc.mqli", "Doc"), "Open a .mqli file with Open."},
  };
  for (const auto& [file, reason] : refused) {
    place_finished(scene.ctx, file);
    EXPECT_EQ(scene.notes().front(), (std::pair<std::string, std::string>{"Place", reason}));
    EXPECT_EQ(scene.dialogs->shown().back().alert.detail, reason);
  }
}

TEST(FileActions, DroppedFiles) {
  TestImporter vectors("svg", {});
  // Pictures come in by the picture road: a real one.
  const auto pixel = io::import::encode_png(std::vector<std::uint8_t>{200, 100, 50, 255}, 1, 1);
  ASSERT_TRUE(pixel);
  const std::string png(pixel->begin(), pixel->end());
  struct Case {
    const char* name;
    std::vector<const char*> dropped;
    bool unsaved;
    // Answer to the question when one comes: 1 discards.
    std::optional<int> answer;
    const char* opened;  // the file the document has after, or none
    std::vector<std::string> drop_notes;
    std::vector<std::string> placed;  // names added to the page, in order
  };
  const Case cases[] = {
      {"one document, nothing unsaved, opens unasked", {"a.mqli"}, false, {}, "a.mqli", {}, {}},
      {"one document over unsaved changes, discarded", {"a.mqli"}, true, 1, "a.mqli", {}, {}},
      {"one document over unsaved changes, kept", {"a.mqli"}, true, 0, nullptr, {}, {}},
      {"two documents open neither",
       {"a.mqli", "b.mqli"},
       false,
       {},
       nullptr,
       {"a.mqli opens on its own. Drop it alone.", "b.mqli opens on its own. Drop it alone."},
       {}},
      {"a picture with a design document",
       {"photo.png", "board.sketch"},
       false,
       {},
       nullptr,
       {"board.sketch opens on its own. Drop it alone."},
       {"photo"}},
      {"SVG alone is placed", {"art.svg"}, false, {}, nullptr, {}, {"art"}},
      {"SVG with a picture, both placed",
       {"art.svg", "photo.png"},
       true,
       {},
       nullptr,
       {},
       {"art", "photo"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    if (!c.unsaved) scene.mark_saved();
    (void)write_document(scene.dir.path / "a.mqli", "A");
    (void)write_document(scene.dir.path / "b.mqli", "B");
    scene.dir.write("photo.png", png);
    scene.dir.write("board.sketch", "PK");
    scene.dir.write("art.svg", "<svg/>");
    const std::optional<fs::path> before = scene.path();
    const std::vector<std::string> names = scene.names_on_page();

    std::vector<fs::path> paths;
    for (const char* name : c.dropped) paths.push_back(scene.dir.path / name);
    open_dropped_files(scene.ctx, paths);
    if (c.answer) {
      ASSERT_EQ(scene.dialogs->open(), 1u) << "asked";
      EXPECT_EQ(scene.dialogs->shown()[0].alert.message, "Open and discard unsaved changes?");
      ASSERT_TRUE(scene.dialogs->press(*c.answer));
    }
    EXPECT_EQ(scene.dialogs->shown().size(), c.answer ? 1u : 0u) << "no other question or alert";
    EXPECT_TRUE(scene.dialogs->choosers().empty());

    EXPECT_EQ(scene.path(), c.opened ? std::optional(scene.dir.path / c.opened) : before);
    std::vector<std::string> drop_notes;
    for (const auto& [label, text] : scene.notes()) {
      if (label == "Drop") drop_notes.insert(drop_notes.begin(), text);
    }
    EXPECT_EQ(drop_notes, c.drop_notes);
    if (c.opened) continue;
    std::vector<std::string> expected = names;
    expected.insert(expected.end(), c.placed.begin(), c.placed.end());
    EXPECT_EQ(scene.names_on_page(), expected);
  }
}

TEST(FileActions, OneFilterPerListItemTheFirstOfferingEverything) {
  const std::vector<std::string> pictures = picture_extensions();
  EXPECT_EQ(pictures.size(), io::import::heif_available() ? 13u : 10u);
  struct Case {
    FilterMode mode;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {FilterMode::Open, {"All supported files", "Marqueline", "Design files", "Pictures"}},
      {FilterMode::Place, {"All supported files", "Design files", "Pictures"}},
  };
  for (const Case& c : cases) {
    const std::vector<dialogs::FileFilter> filters = file_filters(c.mode);
    std::vector<std::string> names;
    std::size_t others = 0;
    for (const dialogs::FileFilter& f : filters) {
      names.push_back(f.name);
      if (&f != &filters[0]) others += f.suffixes.size();
    }
    EXPECT_EQ(names, c.names);
    // The first lets through what the others do, together.
    EXPECT_EQ(filters[0].suffixes.size(), others);
    EXPECT_EQ(filters.back().suffixes, pictures);
  }
  EXPECT_EQ(file_filters(FilterMode::Open)[1].suffixes, std::vector<std::string>{"mqli"});
  EXPECT_EQ(file_filters(FilterMode::Place)[1].suffixes,
            (std::vector<std::string>{"svg", "svgz", "fig", "sketch", "penpot", "excalidraw"}));
}

TEST(FileActions, TheWindowsActionRunnerReachesThemById) {
  Scene scene;
  auto state = window::AppState::create(scene.shared, scene.dir.path);
  install_file_actions(*state, [&] { return scene.ctx; });
  EXPECT_EQ(state->run_action("file.save"), (ActionOutcome{"Choose where to save", 1}));
  ASSERT_EQ(scene.dialogs->choosers().size(), 1u);
  EXPECT_EQ(scene.dialogs->choosers()[0].choice.title, "Save as");
  EXPECT_EQ(state->run_action("file.open"), (ActionOutcome{"Choose a file", 1}));
  EXPECT_EQ(scene.dialogs->open(), 1u) << "asked over the unsaved changes";
  EXPECT_EQ(state->run_action("file.place"), (ActionOutcome{"Choose a file to place", 1}));
  EXPECT_EQ(scene.dialogs->choosers().back().choice.title, "Place");
}

TEST(FileActions, OtherIdsAreNotFileActions) {
  Scene scene;
  for (const char* id : {"file.close", "file.Save", "file.save ", "edit.undo", ""}) {
    EXPECT_EQ(run_file_action(scene.ctx, id), std::nullopt) << id;
  }
  EXPECT_TRUE(scene.dialogs->shown().empty());
  EXPECT_TRUE(scene.dialogs->choosers().empty());
}

TEST(FileActions, SaveAsAddsTheNativeExtensionOnlyToANameWithoutOne) {
  struct Case {
    fs::path chosen;
    fs::path written;
  };
  const Case cases[] = {
      {"/home/u/doc", "/home/u/doc.mqli"},
      {"/home/u/doc.svg", "/home/u/doc.svg"},
      {"/home/u/doc.MQLI", "/home/u/doc.MQLI"},
      {"/home/u/doc.", "/home/u/doc.mqli"},
      {"/home/u/.hidden", "/home/u/.hidden.mqli"},
      // A dot in a folder's name is not the file's extension.
      {"/home/u.v2/doc", "/home/u.v2/doc.mqli"},
  };
  for (const Case& c : cases) EXPECT_EQ(with_native_extension(c.chosen), c.written) << c.chosen;
}

TEST(FileActions, DropRoadsByKindAndCompany) {
  Folder dir;
  struct Case {
    fs::path path;
    DropRoad alone;
    DropRoad with_others;
  };
  const Case cases[] = {
      {dir.write("doc.mqli", "{}"), DropRoad::Open, DropRoad::Refuse},
      {dir.write("board.sketch", "PK"), DropRoad::Open, DropRoad::Refuse},
      {dir.write("file.fig", std::string("fig-kiwi") + std::string(8, '\0')), DropRoad::Open,
       DropRoad::Refuse},
      {dir.write("art.svg", "<svg/>"), DropRoad::Place, DropRoad::Place},
      {dir.write("print.pdf", "%PDF"), DropRoad::Place, DropRoad::Place},
      {dir.write("photo.png", "png"), DropRoad::Place, DropRoad::Place},
      // Placing says why it cannot; the drop itself refuses nothing else.
      {dir.write("notes.txt", "text"), DropRoad::Place, DropRoad::Place},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(drop_road(c.path, true), c.alone) << c.path;
    EXPECT_EQ(drop_road(c.path, false), c.with_others) << c.path;
  }
  EXPECT_EQ(drop_alone_text("/"), " opens on its own. Drop it alone.");
}

}  // namespace
}  // namespace app::facade
