#include "project/index.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <functional>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "project/test_support.hpp"

namespace project::index {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

constexpr const char* kP1 = "00000000-0000-4000-8000-000000000001";
constexpr const char* kP2 = "00000000-0000-4000-8000-000000000002";

std::string layer(const char* id, const char* page) {
  return fmt::format(R"({{"id":"{}","kind":"layer","name":"L","page":"{}"}})", id, page);
}
std::string layer_without_page(const char* id) {
  return fmt::format(R"({{"id":"{}","kind":"layer","name":"L"}})", id);
}
std::string frame(const char* id, const char* parent, const char* view = "") {
  return fmt::format(
      R"({{"id":"{}","kind":"frame","parent":"{}","shape":{{"kind":"rectangle","rect":[0,0,10,10]}}{}}})",
      id, parent, view);
}
constexpr const char* kView = R"(,"browserView":{"url":"https://a.example/"})";
constexpr const char* kViewOff = R"(,"browserView":{"url":"https://a.example/","on":false})";

std::string document(const std::string& pages, const std::string& objects,
                     const std::string& more = "") {
  return fmt::format(
      R"({{"format":"marqueline","version":5,"width":100,"height":100{}"pages":[{}],"objects":[{}]}})",
      more.empty() ? "," : "," + more + ",", pages, objects);
}
std::string page(const char* id, const char* name) {
  return fmt::format(R"({{"id":"{}","name":"{}"}})", id, name);
}

std::vector<PageKind> kinds(const DocSummary& s) {
  std::vector<PageKind> out;
  for (const PageStub& p : s.pages) out.push_back(p.kind);
  return out;
}

TEST(DocSummary, PageKindsFollowTheirOneObject) {
  using K = PageKind;
  const std::string two_pages = page(kP1, "One") + "," + page(kP2, "Two");
  struct Case {
    const char* name;
    std::string doc;
    std::vector<K> expected;
  };
  const Case cases[] = {
      {"a lone browser view without \"on\" is a site",
       document(two_pages, layer("00000000-0000-4000-8000-0000000000a1", kP1) + "," +
                               frame("00000000-0000-4000-8000-0000000000f1",
                                     "00000000-0000-4000-8000-0000000000a1", kView)),
       {K::Site, K::Design}},
      {"switched off",
       document(two_pages, layer("00000000-0000-4000-8000-0000000000a1", kP2) + "," +
                               frame("00000000-0000-4000-8000-0000000000f1",
                                     "00000000-0000-4000-8000-0000000000a1", kViewOff)),
       {K::Design, K::Design}},
      {"a view beside another object",
       document(two_pages, layer("00000000-0000-4000-8000-0000000000a1", kP1) + "," +
                               frame("00000000-0000-4000-8000-0000000000f1",
                                     "00000000-0000-4000-8000-0000000000a1", kView) +
                               "," +
                               frame("00000000-0000-4000-8000-0000000000f2",
                                     "00000000-0000-4000-8000-0000000000a1")),
       {K::Design, K::Design}},
      {"a view inside a frame does not count",
       document(two_pages, layer("00000000-0000-4000-8000-0000000000a1", kP1) + "," +
                               frame("00000000-0000-4000-8000-0000000000f1",
                                     "00000000-0000-4000-8000-0000000000a1") +
                               "," +
                               frame("00000000-0000-4000-8000-0000000000f2",
                                     "00000000-0000-4000-8000-0000000000f1", kView)),
       {K::Design, K::Design}},
      {"a layer without a page belongs to the first page",
       document(two_pages, layer_without_page("00000000-0000-4000-8000-0000000000a1") + "," +
                               frame("00000000-0000-4000-8000-0000000000f1",
                                     "00000000-0000-4000-8000-0000000000a1", kView)),
       {K::Site, K::Design}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = summarize_document(c.doc);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(kinds(*s), c.expected);
    EXPECT_EQ(s->pages[0].id, kP1);
    EXPECT_EQ(s->pages[1].name, "Two");
  }
}

TEST(DocSummary, DocumentWithoutPagesAndTheDocumentId) {
  auto bare = summarize_document(
      document("", layer_without_page("00000000-0000-4000-8000-0000000000a1") + "," +
                       frame("00000000-0000-4000-8000-0000000000f1",
                             "00000000-0000-4000-8000-0000000000a1", kView),
               R"("uuid":"11111111-2222-4333-8444-555555555555")"));
  ASSERT_TRUE(bare) << bare.error();
  ASSERT_EQ(bare->pages.size(), 1u);
  EXPECT_EQ(bare->pages[0], (PageStub{std::string(kDefaultPageId), "Page 1", PageKind::Site}));
  EXPECT_EQ(bare->document_id, "11111111-2222-4333-8444-555555555555");

  for (const std::string id : {R"("uuid":"11111111-2222-4333-8444-55555555555")",
                               R"("uuid":"11111111-2222-4333-8444-5555555555555")",
                               R"("uuid":7)"}) {
    auto s = summarize_document(document(page(kP1, "A"), "", id));
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->document_id) << id;
  }
  EXPECT_FALSE(summarize_document("not json"));
  EXPECT_FALSE(summarize_document(R"({"format":"other"})"));
  TempDir tmp;
  auto absent = read_summary(tmp.path / "absent.mqli");
  ASSERT_FALSE(absent);
  EXPECT_FALSE(absent.error().empty());
}

TEST(ProjectIndex, ReadsAndWritesTheFileExactly) {
  const ProjectIndex empty;
  EXPECT_EQ(empty.to_text(), "{\n  \"version\": 1,\n  \"projects\": [],\n  \"folders\": []\n}");

  // Absent members take their defaults and come back written in full;
  // members of no record are dropped.
  auto parsed = ProjectIndex::parse(
      R"({"version":0,"extra":1,"folders":["/f"],"projects":[{"path":"/d/a.mqli","uuid":"u","title":"a","more":[1],"pages":[{"id":"p","name":"P"}]},{"path":"/d/b.mqli","uuid":"v","title":"b","thumbnail":null,"deploy":{"target":"t","state":"s","url":"https://x","at":-5},"lastOpened":9,"archived":true,"missing":true,"edited":3,"pages":[["q","Q","site"],{"id":"r","name":"R","kind":{"design":null}}]}]})");
  ASSERT_TRUE(parsed) << parsed.error().what;
  EXPECT_EQ(parsed->version, 0u);
  EXPECT_EQ(parsed->projects[0].pages[0].kind, PageKind::Design);
  EXPECT_EQ(parsed->projects[1].pages[0].kind, PageKind::Site);
  EXPECT_EQ(parsed->to_text(),
            R"({
  "version": 0,
  "projects": [
    {
      "path": "/d/a.mqli",
      "uuid": "u",
      "title": "a",
      "lastOpened": 0,
      "archived": false,
      "thumbnail": null,
      "deploy": null,
      "missing": false,
      "edited": 0,
      "pages": [
        {
          "id": "p",
          "name": "P",
          "kind": "design"
        }
      ]
    },
    {
      "path": "/d/b.mqli",
      "uuid": "v",
      "title": "b",
      "lastOpened": 9,
      "archived": true,
      "thumbnail": null,
      "deploy": {
        "target": "t",
        "state": "s",
        "url": "https://x",
        "at": -5
      },
      "missing": true,
      "edited": 3,
      "pages": [
        {
          "id": "q",
          "name": "Q",
          "kind": "site"
        },
        {
          "id": "r",
          "name": "R",
          "kind": "design"
        }
      ]
    }
  ],
  "folders": [
    "/f"
  ]
})");
  auto again = ProjectIndex::parse(parsed->to_text());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *parsed);
}

TEST(ProjectIndex, RefusesWhatItCannotRead) {
  const char* p = R"({"path":"/a","uuid":"u","title":"t"})";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"no folders", R"({"version":1,"projects":[]})"},
      {"empty", ""},
      {"text after the brace", R"({"version":1,"projects":[],"folders":[]} x)"},
      {"unknown page kind",
       R"({"version":1,"projects":[{"path":"/a","uuid":"u","title":"t","pages":[{"id":"p","name":"n","kind":"Design"}]}],"folders":[]})"},
      {"known member twice", R"({"version":1,"version":1,"projects":[],"folders":[]})"},
      {"known member twice in a project",
       R"({"version":1,"projects":[{"path":"/a","path":"/b","uuid":"u","title":"t"}],"folders":[]})"},
      {"version too large", R"({"version":4294967296,"projects":[],"folders":[]})"},
      {"negative version", R"({"version":-1,"projects":[],"folders":[]})"},
      {"fraction in lastOpened",
       fmt::format(R"({{"version":1,"projects":[{}],"folders":[]}})",
                   R"({"path":"/a","uuid":"u","title":"t","lastOpened":1.5})")},
      {"exponent in edited",
       fmt::format(R"({{"version":1,"projects":[{}],"folders":[]}})",
                   R"({"path":"/a","uuid":"u","title":"t","edited":1e3})")},
      {"null lastOpened",
       fmt::format(R"({{"version":1,"projects":[{}],"folders":[]}})",
                   R"({"path":"/a","uuid":"u","title":"t","lastOpened":null})")},
      {"number for a title",
       fmt::format(R"({{"version":1,"projects":[{}],"folders":[]}})",
                   R"({"path":"/a","uuid":"u","title":5})")},
      {"no uuid",
       fmt::format(R"({{"version":1,"projects":[{}],"folders":[]}})", R"({"path":"/a","title":"t"})")},
      {"deploy without at",
       fmt::format(R"({{"version":1,"projects":[{}],"folders":[]}})",
                   R"({"path":"/a","uuid":"u","title":"t","deploy":{"target":"t","state":"s","url":"u"}})")},
      {"a record as too long an array", R"([1,[],[],4])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ProjectIndex::parse(c.text));
  }
  // Repeats that are no known member keep the later value.
  EXPECT_TRUE(ProjectIndex::parse(
      fmt::format(R"({{"version":1,"x":1,"x":2,"projects":[{}],"folders":[]}})", p)));
  auto as_array = ProjectIndex::parse(R"([1,[["/a","u","t"]],[]])");
  ASSERT_TRUE(as_array);
  EXPECT_EQ(as_array->projects[0].title, "t");
}

TEST(ProjectIndex, KeepsEveryBadFile) {
  TempDir tmp;
  const fs::path file = tmp.path / "state" / "project-index.json";
  // Missing: empty index, nothing set aside.
  EXPECT_EQ(ProjectIndex::load(file), ProjectIndex{});
  EXPECT_FALSE(fs::exists(tmp.path / "state"));

  // A file of a later version is set aside too.
  write_file(file, R"({"version":2,"projects":[],"folders":["/mine"]})");
  EXPECT_EQ(ProjectIndex::load(file), ProjectIndex{});
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(read_text(tmp.path / "state" / "project-index.json.bad"),
            R"({"version":2,"projects":[],"folders":["/mine"]})");

  // A second unreadable file does not overwrite the first.
  write_file(file, "{\"version\":1,");
  EXPECT_EQ(ProjectIndex::load(file), ProjectIndex{});
  EXPECT_EQ(read_text(tmp.path / "state" / "project-index.json.bad.2"), "{\"version\":1,");
  EXPECT_EQ(read_text(tmp.path / "state" / "project-index.json.bad"),
            R"({"version":2,"projects":[],"folders":["/mine"]})");

  // Every write keeps the one before as .bak; version 0 stays 0.
  ProjectIndex index;
  index.version = 0;
  index.folders = {"/one"};
  ASSERT_TRUE(index.save(file));
  EXPECT_EQ(testing::mode_of(file), 0600u);
  index.folders = {"/two"};
  ASSERT_TRUE(index.save(file));
  EXPECT_EQ(ProjectIndex::load(file).folders, std::vector<std::string>{"/two"});
  EXPECT_EQ(ProjectIndex::load(file).version, 0u);
  EXPECT_EQ(ProjectIndex::load(tmp.path / "state" / "project-index.json.bak").folders,
            std::vector<std::string>{"/one"});

  // A folder in its place cannot be read: the empty index, nothing moved.
  const fs::path folder = tmp.path / "folder.json";
  fs::create_directory(folder);
  EXPECT_EQ(ProjectIndex::load(folder), ProjectIndex{});
  EXPECT_TRUE(fs::is_directory(folder));
}

// An index of three projects, as a file.
ProjectIndex three_projects() {
  ProjectIndex index;
  for (const char* name : {"a", "b", "c"}) {
    Project p;
    p.path = fmt::format("/docs/{}.mqli", name);
    p.uuid = util::new_uuid();
    p.title = name;
    index.projects.push_back(std::move(p));
  }
  return index;
}

// Runs `body` in a child whose descriptor table is full but for `free_fds`
// (the child frees them all when `body` asks through its argument), and
// gives its exit status.
int in_child_without_descriptors(int free_fds, const std::function<int(const std::function<void()>&)>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<int> held;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
    for (int i = 0; i < free_fds && !held.empty(); ++i) {
      ::close(held.back());
      held.pop_back();
    }
    const auto release = [&] {
      for (const int fd : held) ::close(fd);
      held.clear();
    };
    ::_exit(body(release));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// A read that failed is not "no projects": the index read from it refuses
// to save over the file, however many saves follow, and the three projects
// stay, with their previous generation in .bak.
TEST(ProjectIndex, AFailedReadNeverSavesOverTheFile) {
  TempDir tmp;
  const fs::path file = tmp.path / "state" / "project-index.json";
  ASSERT_TRUE(three_projects().save(file));
  ASSERT_TRUE(three_projects().save(file));
  const std::string before = read_text(file);
  const std::string bak = read_text(tmp.path / "state" / "project-index.json.bak");

  // No descriptor left when it loads; all of them back when it saves.
  const int status = in_child_without_descriptors(0, [&](const std::function<void()>& release) {
    ProjectIndex index = ProjectIndex::load(file);
    release();
    if (!index.read_error() || !index.projects.empty()) return 1;
    index.record_open(tmp.path / "new.mqli", 5);
    if (index.save(file)) return 2;
    if (index.save(file)) return 3;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_text(file), before);
  EXPECT_EQ(read_text(tmp.path / "state" / "project-index.json.bak"), bak);
  EXPECT_FALSE(fs::exists(tmp.path / "state" / "project-index.json.bad"));
  EXPECT_EQ(ProjectIndex::load(file).projects.size(), 3u);

  // Descriptors running out at any point of a save: it works whole or
  // leaves the three projects (and no .bad) behind.
  for (int free_fds = 0; free_fds <= 8; ++free_fds) {
    SCOPED_TRACE(free_fds);
    const int saved = in_child_without_descriptors(free_fds, [&](const std::function<void()>&) {
      ProjectIndex index = ProjectIndex::load(file);
      index.record_open(tmp.path / fmt::format("d{}.mqli", free_fds), 5);
      return index.save(file) ? 0 : 1;
    });
    const ProjectIndex now = ProjectIndex::load(file);
    EXPECT_FALSE(now.read_error());
    EXPECT_GE(now.projects.size(), 3u);
    EXPECT_FALSE(fs::exists(tmp.path / "state" / "project-index.json.bad"));
    if (saved == 0) {
      EXPECT_TRUE(now.find(tmp.path / fmt::format("d{}.mqli", free_fds)));
    }
  }

  // Without permission to read (where permissions bind this user).
  if (::geteuid() != 0) {
    fs::permissions(file, fs::perms::none);
    ProjectIndex index = ProjectIndex::load(file);
    EXPECT_TRUE(index.read_error());
    index.record_open(tmp.path / "x.mqli", 5);
    EXPECT_FALSE(index.save(file));
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_GE(ProjectIndex::load(file).projects.size(), 3u);
  }
}

// Two processes, each 20 rounds of load, record_open and save: the lock and
// the merge keep all 40 entries. Each also changes one shared entry, and the
// folders both add are all kept.
TEST(ProjectIndex, TwoWritersKeepEveryEntry) {
  TempDir tmp;
  const fs::path file = tmp.path / "state" / "project-index.json";
  constexpr int kRounds = 20;
  std::vector<pid_t> children;
  for (int w = 0; w < 2; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < kRounds; ++i) {
        ProjectIndex index = ProjectIndex::load(file);
        index.record_open(tmp.path / fmt::format("w{}-{}.mqli", w, i), 1000 + i);
        if (i == kRounds - 1) index.folders.push_back(fmt::format("/folder{}", w));
        if (!index.save(file)) ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const ProjectIndex index = ProjectIndex::load(file);
  std::set<std::string> paths;
  for (const Project& p : index.projects) paths.insert(p.path);
  EXPECT_EQ(index.projects.size(), 2u * kRounds);
  EXPECT_EQ(paths.size(), 2u * kRounds);
  EXPECT_EQ(std::set<std::string>(index.folders.begin(), index.folders.end()),
            (std::set<std::string>{"/folder0", "/folder1"}));
}

// Of an entry both writers hold, the one a writer changed wins over its
// stale copy in the other; an entry only one of them has stays.
TEST(ProjectIndex, SaveMergesWithWhatOthersSavedSinceTheLoad) {
  TempDir tmp;
  const fs::path file = tmp.path / "project-index.json";
  ASSERT_TRUE(three_projects().save(file));
  ProjectIndex first = ProjectIndex::load(file);
  ProjectIndex second = ProjectIndex::load(file);
  ASSERT_TRUE(first.set_archived("/docs/a.mqli", true));
  ASSERT_TRUE(first.save(file));
  ASSERT_TRUE(second.set_archived("/docs/b.mqli", true));
  second.folders.push_back("/f");
  ASSERT_TRUE(second.save(file));
  const ProjectIndex merged = ProjectIndex::load(file);
  ASSERT_EQ(merged.projects.size(), 3u);
  EXPECT_TRUE(merged.find("/docs/a.mqli")->archived);
  EXPECT_TRUE(merged.find("/docs/b.mqli")->archived);
  EXPECT_FALSE(merged.find("/docs/c.mqli")->archived);
  EXPECT_EQ(merged.folders, std::vector<std::string>{"/f"});
  // A folder the writer drops after saving it goes at its next save.
  second.folders.clear();
  ASSERT_TRUE(second.save(file));
  EXPECT_TRUE(ProjectIndex::load(file).folders.empty());
}

TEST(ProjectIndex, MarksReadWithDefaults) {
  EXPECT_EQ(Marks::parse("{}"), (Marks{false, false}));
  EXPECT_EQ(Marks::parse(R"({"noticeShown":true,"other":[1]})"), (Marks{false, true}));
  EXPECT_EQ(Marks::parse("[true]"), (Marks{true, false}));
  EXPECT_FALSE(Marks::parse(R"({"noticeShown":null})"));
  EXPECT_FALSE(Marks::parse(R"({"noticeShown":true,"noticeShown":false})"));
  EXPECT_FALSE(Marks::parse(R"({"recentImported":1})"));
}

struct Docs {
  TempDir tmp;
  fs::path add(const std::string& name, const std::string& bytes) {
    const fs::path p = tmp.path / name;
    write_file(p, bytes);
    return p;
  }
};

TEST(ProjectIndex, AddFindsOneEntryPerDocument) {
  Docs docs;
  const std::string with_id = document(page(kP1, "Cover"), "",
                                       R"("uuid":"11111111-2222-4333-8444-555555555555")");
  const fs::path a = docs.add("Poster.mqli", with_id);
  const fs::path b = docs.add("Poster copy.mqli", with_id);
  ProjectIndex index;
  EXPECT_EQ(index.add(a), 0u);
  const Project& e = index.projects[0];
  EXPECT_EQ(e.path, fs::canonical(a).string());
  EXPECT_EQ(e.uuid, "11111111-2222-4333-8444-555555555555");
  EXPECT_EQ(e.title, "Poster");
  EXPECT_FALSE(e.missing);
  EXPECT_EQ(e.edited, util::file_mtime(a));
  ASSERT_EQ(e.pages.size(), 1u);
  EXPECT_EQ(e.pages[0].name, "Cover");

  // The same path in other spellings finds the entry and changes nothing.
  const ProjectIndex before = index;
  for (const std::string& spelling :
       {a.string(), docs.tmp.path.string() + "//Poster.mqli", docs.tmp.path.string() + "/./Poster.mqli"}) {
    EXPECT_EQ(index.add(spelling), 0u) << spelling;
  }
  EXPECT_EQ(index, before);
  EXPECT_TRUE(same_path("/a//b/", "/a/b"));
  EXPECT_TRUE(same_path("/a/./b", "/a/b"));
  EXPECT_FALSE(same_path("/a/../b", "/b"));

  // A second document with the same id gets a fresh one.
  EXPECT_EQ(index.add(b), 1u);
  EXPECT_NE(index.projects[1].uuid, index.projects[0].uuid);
  EXPECT_EQ(index.projects[1].title, "Poster copy");

  // A file that is not there: missing, no pages, a fresh id.
  EXPECT_EQ(index.add(docs.tmp.path / "gone.mqli"), 2u);
  EXPECT_TRUE(index.projects[2].missing);
  EXPECT_TRUE(index.projects[2].pages.empty());
  EXPECT_EQ(index.projects[2].edited, 0);
  EXPECT_EQ(title_of(".mqli"), ".mqli");
  EXPECT_EQ(title_of("/d/a.b.mqli"), "a.b");
  EXPECT_EQ(title_of("/"), "");
}

TEST(ProjectIndex, RefreshFollowsTheFile) {
  Docs docs;
  const fs::path a = docs.add("A.mqli", document(page(kP1, "First"), ""));
  ProjectIndex index;
  index.add(a);
  const std::string id = index.projects[0].uuid;

  fs::remove(a);
  index.refresh_stale();
  EXPECT_TRUE(index.projects[0].missing);
  EXPECT_EQ(index.projects[0].pages[0].name, "First") << "pages stay while the file is gone";

  docs.add("A.mqli", document(page(kP1, "Back"), ""));
  index.refresh_stale();
  EXPECT_FALSE(index.projects[0].missing);
  EXPECT_EQ(index.projects[0].pages[0].name, "Back");
  EXPECT_EQ(index.projects[0].uuid, id);

  // A document that no longer decodes keeps the pages it had.
  docs.add("A.mqli", "not a document");
  fs::last_write_time(a, fs::last_write_time(a) + std::chrono::hours(1));
  index.refresh_stale();
  EXPECT_EQ(index.projects[0].pages[0].name, "Back");
  EXPECT_EQ(index.projects[0].edited, util::file_mtime(a));
}

TEST(ProjectIndex, RefreshDecodesOnlyChanged) {
  Docs docs;
  ProjectIndex index;
  const std::string doc = document(page(kP1, "P"), "");
  for (int i = 0; i < 1000; ++i) index.add(docs.add(fmt::format("d{}.mqli", i), doc));
  const std::size_t before = summaries_made();
  index.refresh_stale();
  EXPECT_EQ(summaries_made(), before) << "no document changed";

  const fs::path changed = docs.tmp.path / "d500.mqli";
  write_file(changed, document(page(kP1, "Changed"), ""));
  fs::last_write_time(changed, fs::last_write_time(changed) + std::chrono::hours(2));
  index.refresh_stale();
  EXPECT_EQ(summaries_made(), before + 1);
  EXPECT_EQ(index.projects[500].pages[0].name, "Changed");
}

TEST(ProjectIndex, OpenArchiveListAndRecent) {
  Docs docs;
  ProjectIndex index;
  const fs::path a = docs.add("Alpha.mqli", document(page(kP1, "Hero Banner"), ""));
  index.add(a);
  ASSERT_TRUE(index.set_archived(a, true));
  EXPECT_FALSE(index.set_archived(docs.tmp.path / "none.mqli", true));
  const Project& opened = index.record_open(a, 500);
  EXPECT_FALSE(opened.archived);
  EXPECT_EQ(opened.last_opened, 500);

  const auto entry = [](const char* title, std::int64_t opened, std::int64_t edited,
                        bool archived = false) {
    Project p;
    p.path = std::string("/x/") + title + ".mqli";
    p.title = title;
    p.last_opened = opened;
    p.edited = edited;
    p.archived = archived;
    return p;
  };
  index.projects.push_back(entry("Beta", 100, 5));
  index.projects.push_back(entry("Gamma", 100, 9));
  index.projects.push_back(entry("Delta", 100, 9));
  index.projects.push_back(entry("Banner old", 900, 0, true));
  const auto titles = [](const std::vector<Project>& v) {
    std::vector<std::string> out;
    for (const Project& p : v) out.push_back(p.title);
    return out;
  };
  EXPECT_EQ(titles(index.list("", false)),
            (std::vector<std::string>{"Alpha", "Gamma", "Delta", "Beta"}));
  EXPECT_EQ(titles(index.list(" \u00a0 ", false)), titles(index.list("", false)));
  EXPECT_EQ(titles(index.list("  BANNER ", false)), std::vector<std::string>{"Alpha"});
  EXPECT_EQ(titles(index.list("banner", true)), std::vector<std::string>{"Banner old"});
  EXPECT_EQ(titles(index.list("ELTA", false)), std::vector<std::string>{"Delta"});

  index.set_thumbnail(a, "/c/thumbs/k.png");
  EXPECT_EQ(index.find(a)->thumbnail, "/c/thumbs/k.png");

  for (int i = 0; i < 12; ++i) index.projects.push_back(entry("Many", 1000 + i, 0));
  const auto recent = index.recent_paths();
  ASSERT_EQ(recent.size(), 10u);
  for (const std::string& p : recent) EXPECT_EQ(p, "/x/Many.mqli");
}

TEST(ProjectIndex, DuplicateWritesANewCopy) {
  Docs docs;
  ProjectIndex index;
  const std::string doc = document(page(kP1, "Front"), "",
                                   R"("uuid":"11111111-2222-4333-8444-555555555555")");
  const fs::path poster = docs.add("Poster.mqli", doc);
  docs.add("Poster copy.mqli", "taken");
  docs.add("Poster copy 2.mqli", "taken");
  index.add(poster);

  auto copy = index.duplicate(poster, 77);
  ASSERT_TRUE(copy) << message(copy.error());
  EXPECT_EQ(*copy, fs::canonical(docs.tmp.path) / "Poster copy 3.mqli");
  const Project& e = index.projects.back();
  EXPECT_EQ(e.title, "Poster copy 3");
  EXPECT_EQ(e.last_opened, 77);
  ASSERT_EQ(e.pages.size(), 1u);
  EXPECT_EQ(e.pages[0].name, "Front");
  const auto written = nlohmann::json::parse(read_text(*copy));
  EXPECT_EQ(written["uuid"], e.uuid);
  EXPECT_NE(e.uuid, index.projects[0].uuid);
  EXPECT_NE(read_text(*copy).find("\n  \"format\": \"marqueline\""), std::string::npos);

  // Without a top-level "uuid" the bytes are copied as they are.
  const fs::path plain = docs.add("Plain.txt", "[1, 2]");
  index.add(plain);
  auto plain_copy = index.duplicate(plain, 1);
  ASSERT_TRUE(plain_copy);
  EXPECT_EQ(plain_copy->filename(), "Plain copy.mqli");
  EXPECT_EQ(read_text(*plain_copy), "[1, 2]");
  EXPECT_EQ(index.projects.back().uuid.size(), 36u);

  const std::size_t entries = index.projects.size();
  fs::remove(poster);
  auto gone = index.duplicate(poster, 1);
  ASSERT_FALSE(gone);
  EXPECT_EQ(message(gone.error()), "The file is gone, so it cannot be copied.");
  auto unknown = index.duplicate(docs.tmp.path / "nobody.mqli", 1);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(message(unknown.error()), "That project is not in the list.");
  EXPECT_EQ(index.projects.size(), entries);
}

}  // namespace
}  // namespace project::index
