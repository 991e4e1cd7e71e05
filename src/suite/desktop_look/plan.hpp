#pragma once

// A change plan: every file a save writes, links, copies or deletes and the
// commands it then runs, built whole before anything happens, shown to the
// person line by line, and applied only with the serial of the plan they
// confirmed. The design-system sync and the desktop look editor share it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace suite::desktop_look::plan {

struct PlanEntry {
  std::filesystem::path path;
  std::string content;             // bytes to write
  std::optional<std::string> old;  // the bytes when the plan was made; none: no file
  std::optional<std::filesystem::path> copy_from;
  std::optional<std::filesystem::path> link_to;
  std::optional<std::filesystem::path> link_was;
  bool delete_file = false;
  bool by_command = false;  // one of the plan's commands makes this change
};

using CommandLine = std::vector<std::string>;  // program first

struct ChangePlan {
  std::string title;
  std::string target;
  std::vector<PlanEntry> entries;
  std::vector<CommandLine> commands;
  std::vector<std::filesystem::path> backup_paths;
  std::vector<CommandLine> revert_commands;
  std::string note;
  std::string confirm_label;
  std::string blocked;  // non-empty: shown, never applied
  std::optional<std::filesystem::path> backup_root;
  std::uint64_t serial = 0;
  std::shared_ptr<std::function<std::string()>> after_apply;
};

// The next plan number of the process; the first is 1.
[[nodiscard]] std::uint64_t next_serial();

// "removed", "link", "copied", "new", "changed" or "unchanged". Reads the
// file system for deletes only.
[[nodiscard]] std::string entry_kind(const PlanEntry& e);
// One digit after the point, then trailing zeros and point removed.
[[nodiscard]] std::string size_number(double v);
[[nodiscard]] std::string entry_detail(const PlanEntry& e);
// "+ line" and "− line" rows of what changes, at most `max_lines` of them
// and then "… {} more"; nothing for binary content.
[[nodiscard]] std::string entry_preview(const PlanEntry& e, std::size_t max_lines);
[[nodiscard]] std::string summary(const ChangePlan& plan);

// Writes the plan's backup under `folder`: copies of the paths and a
// manifest. Empty on success, else the sentence to show.
[[nodiscard]] std::string create_backup(const std::filesystem::path& folder, std::string_view title,
                                        const std::vector<std::filesystem::path>& paths,
                                        const std::vector<CommandLine>& revert_commands);

// Checks the serial and that nothing changed since the plan was made, makes
// the backup, changes the files in plan order, runs the commands (60 seconds
// each) in `working_folder`, then `after_apply`. Empty on success, else the
// one message that stopped it; nothing done before a failure is undone.
[[nodiscard]] std::string apply(const ChangePlan& plan, std::uint64_t confirmed_serial,
                                const std::filesystem::path& working_folder);

// Line differences for previews: the text split at line feeds.
struct LineDiff {
  std::size_t added = 0;
  std::size_t removed = 0;
  std::vector<std::string> rows;  // "+ x" / "− x", in order, up to the limit
  std::size_t more = 0;           // rows left out
};
[[nodiscard]] LineDiff diff_lines(std::string_view before, std::string_view after,
                                  std::size_t max_rows);

}  // namespace suite::desktop_look::plan
