#pragma once

// The design-system sync's plans: a change plan (the files it writes) with
// what it reads, what it does inside the open document and the commit it
// makes. A plan is built whole, shown in the sync sheet, and applied only
// with the serial of the plan that was confirmed.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "suite/desktop_look/plan.hpp"

namespace app::design_sync {

using suite::desktop_look::plan::ChangePlan;
using suite::desktop_look::plan::PlanEntry;

enum class SyncDirection : std::uint8_t { Publish = 0, BringIn = 1 };

struct GitCommitTarget {
  std::filesystem::path repository;  // the working tree
  std::string branch;                // shown only
  std::string message;
};

struct SyncPlan : ChangePlan {
  std::string verb;  // empty: by direction
  std::vector<std::string> reads;
  std::string in_app;
  std::optional<GitCommitTarget> commit;
  // Runs after the files are written and committed; changes the document.
  // Its text (empty: success) is the result.
  std::shared_ptr<std::function<std::string()>> on_applied;
  // Runs after the serial check and before anything is written: a plan
  // built from the open document refuses when another one was opened since.
  std::shared_ptr<std::function<std::string()>> precheck;
  SyncDirection direction = SyncDirection::Publish;

  // The title, every list and text empty, a fresh serial.
  [[nodiscard]] static SyncPlan make(std::string_view title, SyncDirection direction);
};

[[nodiscard]] std::string plan_text(const SyncPlan& plan);
[[nodiscard]] std::string plan_preview(const SyncPlan& plan);
[[nodiscard]] std::string confirm_label(const SyncPlan& plan);

// None when the plan is blocked (without asking) or the answer is no; else
// the plan's serial, the token the apply step checks.
[[nodiscard]] std::optional<std::uint64_t> confirm_plan(
    const SyncPlan& plan, const std::function<bool(const SyncPlan&)>& ask);

// Applies the change plan, commits the written paths when the plan commits,
// then runs `on_applied`. Empty on success, else the message to show.
[[nodiscard]] std::string apply_design_plan(const SyncPlan& plan, std::uint64_t confirmed_serial);

// The repository a folder sits in: its top-level folder and branch
// ("(detached HEAD)" when it has none). None outside git or without git.
struct GitFacts {
  std::filesystem::path toplevel;
  std::string branch;
};
[[nodiscard]] std::optional<GitFacts> git_facts(const std::filesystem::path& folder);

// The environment outside programs get: ours without the program's own
// MARQUELINE_* variables.
[[nodiscard]] std::vector<std::string> child_environment();

}  // namespace app::design_sync
