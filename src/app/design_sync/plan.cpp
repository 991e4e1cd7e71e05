#include "app/design_sync/plan.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "base/process.hpp"
#include "base/utf8.hpp"

namespace app::design_sync {

namespace fs = std::filesystem;
namespace cp = suite::desktop_look::plan;

namespace {

std::string path_text(const fs::path& p) {
  return base::to_valid_utf8(p.string());
}

std::string command_text(const cp::CommandLine& command) {
  std::string out;
  for (const auto& arg : command) {
    if (!out.empty()) out += ' ';
    if (arg.empty() || arg.find(' ') != std::string::npos) {
      out += '"' + arg + '"';
    } else {
      out += arg;
    }
  }
  return out;
}

std::optional<fs::path> git_program() {
  return base::process::find_program("MARQUELINE_GIT", "git");
}

std::expected<base::process::Outcome, std::string> run_git(const fs::path& folder,
                                                           std::vector<std::string> args,
                                                           std::chrono::seconds limit) {
  const auto git = git_program();
  if (!git)
    return std::unexpected(
        std::string("Git isn't installed. Install it with: sudo apt install git"));
  base::process::Command cmd;
  cmd.program = git->string();
  cmd.args = std::move(args);
  cmd.cwd = folder;
  cmd.env = child_environment();
  cmd.time_limit = limit;
  auto outcome = base::process::run(cmd);
  if (!outcome) return std::unexpected(base::process::message(outcome.error()));
  return std::move(*outcome);
}

}  // namespace

std::vector<std::string> child_environment() {
  std::vector<std::string> env = base::process::current_environment();
  std::erase_if(env, [](const std::string& kv) { return kv.starts_with("MARQUELINE_"); });
  return env;
}

SyncPlan SyncPlan::make(std::string_view title, SyncDirection direction) {
  SyncPlan plan;
  plan.title = std::string(title);
  plan.direction = direction;
  plan.serial = cp::next_serial();
  return plan;
}

std::string plan_text(const SyncPlan& plan) {
  std::vector<std::string> lines;
  const std::string verb = !plan.verb.empty()                         ? plan.verb
                           : plan.direction == SyncDirection::Publish ? "Publishes to"
                                                                      : "Brings into";
  lines.push_back(fmt::format("{}: {}", verb, plan.target));
  if (!plan.reads.empty())
    lines.push_back("Reads: " + fmt::format("{}", fmt::join(plan.reads, "\n")));
  lines.emplace_back("Writes these files:");
  for (const auto& e : plan.entries)
    lines.push_back(fmt::format("{} ({})", path_text(e.path), cp::entry_detail(e)));
  if (plan.entries.empty()) lines.emplace_back("No files.");
  if (plan.commit) {
    lines.push_back(
        fmt::format("Commits to: The git repository {}, branch {}, as \u201c{}\u201d. Nothing is "
                    "pushed to a remote.",
                    path_text(plan.commit->repository), plan.commit->branch, plan.commit->message));
  } else if (plan.direction == SyncDirection::Publish) {
    lines.emplace_back("Commits to: No repository.");
  }
  if (!plan.commands.empty()) {
    std::vector<std::string> commands;
    for (const auto& c : plan.commands) commands.push_back(command_text(c));
    lines.push_back("Then runs: " + fmt::format("{}", fmt::join(commands, "\n")));
  }
  if (!plan.note.empty()) lines.push_back("Note: " + plan.note);
  if (!plan.in_app.empty()) lines.push_back("In Marqueline: " + plan.in_app);
  lines.push_back("Preview: " + cp::summary(plan));
  if (!plan.blocked.empty()) lines.push_back("Can't run: " + plan.blocked);
  return fmt::format("{}", fmt::join(lines, "\n"));
}

std::string plan_preview(const SyncPlan& plan) {
  std::string out = cp::summary(plan);
  for (const auto& e : plan.entries) {
    const std::string preview = cp::entry_preview(e, 40);
    if (!preview.empty()) out += fmt::format("\n\n{}\n{}", path_text(e.path), preview);
  }
  return out;
}

std::string confirm_label(const SyncPlan& plan) {
  if (!plan.confirm_label.empty()) return plan.confirm_label;
  if (!plan.commands.empty()) return "Save and Apply";
  if (plan.direction == SyncDirection::BringIn) return "Bring In";
  return plan.commit ? "Write and Commit" : "Write Files";
}

std::optional<std::uint64_t> confirm_plan(const SyncPlan& plan,
                                          const std::function<bool(const SyncPlan&)>& ask) {
  if (!plan.blocked.empty()) return std::nullopt;
  if (!ask(plan)) return std::nullopt;
  return plan.serial;
}

std::optional<GitFacts> git_facts(const fs::path& folder) {
  auto top = run_git(folder, {"rev-parse", "--show-toplevel"}, std::chrono::seconds(10));
  if (!top || !top->success()) return std::nullopt;
  GitFacts facts;
  facts.toplevel = std::string(base::trim_ascii_space(top->out));
  auto branch =
      run_git(folder, {"symbolic-ref", "--short", "-q", "HEAD"}, std::chrono::seconds(10));
  const std::string name =
      branch && branch->success() ? std::string(base::trim_ascii_space(branch->out)) : "";
  facts.branch = name.empty() ? "(detached HEAD)" : name;
  return facts;
}

std::string apply_design_plan(const SyncPlan& plan, std::uint64_t confirmed_serial) {
  const char* home = std::getenv("HOME");
  const fs::path working = home && *home ? fs::path(home) : fs::path("/");
  if (confirmed_serial == plan.serial && plan.blocked.empty() && plan.precheck && *plan.precheck) {
    if (auto refused = (*plan.precheck)(); !refused.empty()) return refused;
  }
  ChangePlan files = plan;
  files.after_apply.reset();
  if (auto failed = cp::apply(files, confirmed_serial, working); !failed.empty()) return failed;
  if (plan.commit) {
    std::vector<std::string> paths;
    for (const auto& e : plan.entries) {
      if (!e.by_command && cp::entry_kind(e) != "unchanged") paths.push_back(e.path.string());
    }
    if (!paths.empty()) {
      std::vector<std::string> add{"add", "--"};
      add.insert(add.end(), paths.begin(), paths.end());
      auto added = run_git(plan.commit->repository, add, std::chrono::seconds(60));
      if (!added) return added.error();
      if (!added->success()) {
        return fmt::format("git add failed: {}", base::trim_ascii_space(added->err));
      }
      std::vector<std::string> commit{"commit", "-m", plan.commit->message, "--"};
      commit.insert(commit.end(), paths.begin(), paths.end());
      auto committed = run_git(plan.commit->repository, commit, std::chrono::seconds(60));
      if (!committed) return committed.error();
      if (!committed->success()) {
        std::string why(base::trim_ascii_space(committed->err));
        if (why.empty()) why = std::string(base::trim_ascii_space(committed->out));
        return fmt::format("git commit failed: {}", why);
      }
    }
  }
  if (plan.after_apply && *plan.after_apply) {
    if (auto text = (*plan.after_apply)(); !text.empty()) return text;
  }
  if (plan.on_applied && *plan.on_applied) return (*plan.on_applied)();
  return {};
}

}  // namespace app::design_sync
