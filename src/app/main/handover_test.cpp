#include "app/main/handover.hpp"

#include <gtest/gtest.h>

#include "app/session/session.hpp"
#include "app/shared/shared.hpp"
#include "base/app_dirs_testing.hpp"

namespace app::main {
namespace {

namespace fs = std::filesystem;
using project::index::Project;
using project::index::ProjectIndex;

Project project_at(std::string path, std::string uuid) {
  Project p;
  p.path = std::move(path);
  p.uuid = std::move(uuid);
  p.title = "t";
  p.last_opened = 7;
  return p;
}

TEST(HandOver, LandsImportedEntriesAndTheNoticeOnce) {
  base::testing::TempDir tmp("mql-handover");
  const auto paths = project::ProjectPaths::under_root(tmp.path);
  const fs::path file = project::paths::index_file(paths);
  // The index the window owns gained an entry while the worker ran.
  ProjectIndex own;
  own.projects = {project_at("/a.mqli", "a"), project_at("/mine.mqli", "m")};
  ASSERT_TRUE(own.save(file));

  session::AutosaveConfig config;
  config.enabled = false;
  auto shared = shared::SharedHandle::make(session::Session::new_document(config));
  project::migrate::MigrationReport report;
  report.imported = 2;
  report.index.projects = {project_at("/a.mqli", "a"), project_at("/b.mqli", "b"),
                           project_at("/c.mqli", "c")};
  report.notice = std::string(project::migrate::kPagesNotice);
  land_handover(report, paths, *shared);

  const ProjectIndex saved = ProjectIndex::load(file);
  std::vector<std::string> got;
  for (const auto& p : saved.projects) got.push_back(p.path);
  EXPECT_EQ(got, (std::vector<std::string>{"/a.mqli", "/mine.mqli", "/b.mqli", "/c.mqli"}));
  const auto notes = shared->read([](const session::Session& s) { return s.notes(); });
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes.back().text, project::migrate::kPagesNotice);

  // A report that imported nothing leaves the index file alone.
  project::migrate::MigrationReport quiet;
  quiet.index.projects = {project_at("/z.mqli", "z")};
  land_handover(quiet, paths, *shared);
  EXPECT_EQ(ProjectIndex::load(file).projects.size(), 4U);
  EXPECT_EQ(shared->read([](const session::Session& s) { return s.notes().size(); }), notes.size());
}

}  // namespace
}  // namespace app::main
