#include "suite/desktop_look/plan.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace suite::desktop_look::plan {
namespace {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "mql-plan-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const fs::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}

ChangePlan make_plan() {
  ChangePlan p;
  p.title = "Test";
  p.serial = next_serial();
  return p;
}

TEST(ChangePlanTexts, KindsDetailsSummaryPreview) {
  TempDir tmp;
  PlanEntry fresh{tmp.path / "new.txt", "a\nb\n", std::nullopt, {}, {}, {}, false, false};
  PlanEntry edit{tmp.path / "x.css",
                 "one\ntwo\nTHREE\nfour\n",
                 std::string("one\ntwo\nthree\nfour\n"),
                 {},
                 {},
                 {},
                 false,
                 false};
  PlanEntry same{tmp.path / "y", "s", std::string("s"), {}, {}, {}, false, false};
  PlanEntry gone{tmp.path / "missing", "", std::nullopt, {}, {}, {}, true, false};
  PlanEntry binary{tmp.path / "b.png",
                   std::string("\x89PNG\0\0", 6) + std::string(1500, 'x'),
                   std::nullopt,
                   {},
                   {},
                   {},
                   false,
                   false};
  PlanEntry link{tmp.path / "l",    "",    std::nullopt, {}, fs::path("a/b"),
                 fs::path("a//c/"), false, true};
  PlanEntry same_link{tmp.path / "l2",    "",    std::nullopt, {}, fs::path("a/b"),
                      fs::path("a/./b/"), false, false};

  const std::pair<const PlanEntry*, const char*> kinds[] = {
      {&fresh, "new"},  {&edit, "changed"}, {&same, "unchanged"},     {&gone, "unchanged"},
      {&binary, "new"}, {&link, "link"},    {&same_link, "unchanged"}};
  for (const auto& [e, want] : kinds) EXPECT_EQ(entry_kind(*e), want) << e->path;

  EXPECT_EQ(entry_detail(fresh), "new, 2 lines");
  EXPECT_EQ(entry_detail(edit), "+1 −1 lines");
  EXPECT_EQ(entry_detail(same), "no changes");
  EXPECT_EQ(entry_detail(gone), "deleted");
  EXPECT_EQ(entry_detail(binary), "new, 1.5 kB");
  EXPECT_EQ(entry_detail(link), "link to a/b, was a//c/ (by the command)");
  EXPECT_EQ(entry_preview(edit, 40), "− three\n+ THREE");
  EXPECT_EQ(entry_preview(gone, 40), "− (the whole file)");
  EXPECT_EQ(entry_preview(link, 40), "− → a//c/\n+ → a/b");
  EXPECT_EQ(entry_preview(binary, 40), "");
  EXPECT_EQ(entry_preview(fresh, 1), "+ a\n… 1 more");
  EXPECT_EQ(size_number(1.0), "1");
  EXPECT_EQ(size_number(12.5), "12.5");
  EXPECT_EQ(size_number(100.04), "100");

  ChangePlan plan = make_plan();
  EXPECT_EQ(summary(plan), "No files are written.");
  plan.entries = {fresh, edit, same, link};
  EXPECT_EQ(summary(plan), "3 files: 2 changed, 1 new");
}

TEST(ChangePlanTexts, DiffOfLargeTextsStaysLinearAndExact) {
  std::string before, after;
  for (int i = 0; i < 100000; ++i) {
    before += "line " + std::to_string(i) + "\n";
    after += (i % 1000 == 0 ? "LINE " : "line ") + std::to_string(i) + "\n";
  }
  const LineDiff d = diff_lines(before, after, 3);
  EXPECT_EQ(d.added, 100u);
  EXPECT_EQ(d.removed, 100u);
  EXPECT_EQ(d.rows, (std::vector<std::string>{"− line 0", "+ LINE 0", "− line 1000"}));
  EXPECT_EQ(d.more, 197u);
  // Past the edit bound every line of the middle is shown as out and in.
  std::string other;
  for (int i = 0; i < 5000; ++i) other += "x" + std::to_string(i) + "\n";
  const LineDiff far = diff_lines(before.substr(0, 60000), other, 0);
  EXPECT_GT(far.added + far.removed, 0u);
}

TEST(ChangePlanApply, RefusalsComeFirstAndTouchNothing) {
  TempDir tmp;
  const fs::path file = tmp.path / "a.css";
  write_text(file, "old");
  ChangePlan first = make_plan();
  ChangePlan plan = make_plan();
  plan.entries = {{file, "new", std::string("old"), {}, {}, {}, false, false},
                  {tmp.path / "b.css", "b", std::nullopt, {}, {}, {}, false, false}};
  plan.backup_root = tmp.path / "backup";
  EXPECT_EQ(apply(plan, first.serial, tmp.path), "This confirmation was for another plan.");

  ChangePlan blocked = plan;
  blocked.blocked = "No.";
  EXPECT_EQ(apply(blocked, blocked.serial, tmp.path), "No.");

  write_text(tmp.path / "b.css", "appeared");
  EXPECT_EQ(apply(plan, plan.serial, tmp.path),
            (tmp.path / "b.css").string() + " changed since the preview. Nothing was written.");
  fs::remove(tmp.path / "b.css");
  write_text(file, "edited");
  EXPECT_EQ(apply(plan, plan.serial, tmp.path),
            file.string() + " changed since the preview. Nothing was written.");
  EXPECT_EQ(read_text(file), "edited");
  EXPECT_FALSE(fs::exists(tmp.path / "backup"));
  EXPECT_FALSE(fs::exists(tmp.path / "b.css"));
}

TEST(ChangePlanApply, WritesLinksCopiesDeletesThenCommands) {
  TempDir tmp;
  const fs::path target = tmp.path / "target.txt";
  write_text(target, "target");
  const fs::path via_link = tmp.path / "via";
  fs::create_symlink(target, via_link);
  write_text(tmp.path / "src.bin", "copy me");
  write_text(tmp.path / "doomed", "x");
  fs::create_symlink(tmp.path / "nowhere", tmp.path / "dangling");
  ChangePlan plan = make_plan();
  plan.backup_root = tmp.path / "backups" / "one";
  plan.entries = {
      {via_link, "through", std::string("target"), {}, {}, {}, false, false},
      {tmp.path / "deep" / "er" / "new.txt", "n", std::nullopt, {}, {}, {}, false, false},
      {tmp.path / "ln", "", std::nullopt, {}, fs::path("target.txt"), {}, false, false},
      {tmp.path / "copy.bin", "", std::nullopt, tmp.path / "src.bin", {}, {}, false, false},
      {tmp.path / "doomed", "", std::nullopt, {}, {}, {}, true, false},
      {tmp.path / "dangling", "", std::nullopt, {}, {}, {}, true, false},
      {tmp.path / "made-by-command", "z", std::nullopt, {}, {}, {}, false, true},
  };
  plan.commands = {{"/bin/sh", "-c", "echo ran > ran.txt"}};
  std::string after;
  plan.after_apply = std::make_shared<std::function<std::string()>>([&] {
    after = read_text(tmp.path / "ran.txt");
    return std::string();
  });
  ASSERT_EQ(apply(plan, plan.serial, tmp.path), "");
  EXPECT_FALSE(fs::is_symlink(via_link));
  EXPECT_EQ(read_text(via_link), "through");
  EXPECT_EQ(read_text(target), "target");
  EXPECT_EQ(read_text(tmp.path / "deep" / "er" / "new.txt"), "n");
  EXPECT_EQ(fs::read_symlink(tmp.path / "ln"), fs::path("target.txt"));
  EXPECT_EQ(read_text(tmp.path / "copy.bin"), "copy me");
  EXPECT_FALSE(fs::exists(tmp.path / "doomed"));
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(tmp.path / "dangling")));
  EXPECT_FALSE(fs::exists(tmp.path / "made-by-command"));
  EXPECT_EQ(after, "ran\n");

  const auto manifest =
      nlohmann::json::parse(read_text(plan.backup_root.value() / "manifest.json"));
  EXPECT_EQ(manifest["title"], "Test");
  ASSERT_EQ(manifest["entries"].size(), plan.entries.size());
  EXPECT_EQ(manifest["entries"][0]["link"], target.string());
  EXPECT_EQ(manifest["entries"][1]["existed"], false);
  EXPECT_EQ(manifest["entries"][4]["copy"], "001-doomed");
  EXPECT_EQ(read_text(plan.backup_root.value() / "001-doomed"), "x");

  // Applied once, the same plan now finds its own writes and stops.
  EXPECT_NE(apply(plan, plan.serial, tmp.path).find("changed since the preview"),
            std::string::npos);
}

TEST(ChangePlanApply, CommandFailuresAndCompletionText) {
  TempDir tmp;
  ChangePlan plan = make_plan();
  plan.commands = {{"/bin/sh", "-c", "printf ' \\n' >&2; echo ok; exit 1"},
                   {"/bin/sh", "-c", "touch later"}};
  EXPECT_EQ(apply(plan, plan.serial, tmp.path), "sh -c failed: ok");
  EXPECT_FALSE(fs::exists(tmp.path / "later"));
  plan.commands = {{"/bin/false"}};
  EXPECT_EQ(apply(plan, plan.serial, tmp.path), "false  failed: ");
  plan.commands = {{"/bin/sh", "-c", "env > env.txt"}};
  ::setenv("MARQUELINE_SECRET_TEST", "1", 1);
  plan.after_apply =
      std::make_shared<std::function<std::string()>>([] { return std::string("Done badly."); });
  EXPECT_EQ(apply(plan, plan.serial, tmp.path), "Done badly.");
  ::unsetenv("MARQUELINE_SECRET_TEST");
  EXPECT_EQ(read_text(tmp.path / "env.txt").find("MARQUELINE_"), std::string::npos);
}

}  // namespace
}  // namespace suite::desktop_look::plan
