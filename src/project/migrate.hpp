#pragma once

// The hand-over from the older release: its Qt settings file (read only),
// the workspaces its page windows claimed on the desktop and the windows it
// left there, and the once-only steps of a start (the recent files carried
// into the project index, the notice that pages now live in one window).

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/desktop.hpp"
#include "project/index.hpp"
#include "project/paths.hpp"

namespace project::migrate {

// ---------------------------------------------------------- older settings

// Section name to its keys and values, both ordered by bytes. Keys before
// the first section header belong to "General".
using QtSettings = std::map<std::string, std::map<std::string, std::string>>;

struct OldSettings {
  std::vector<std::string> recent_files;
  // The "view" section's keys but "pageWorkspaces", each as "view/{key}".
  std::map<std::string, std::string> view_settings;
  bool page_workspaces = false;
  bool operator==(const OldSettings&) const = default;
};

// Where the older settings file is looked for, in order.
[[nodiscard]] std::vector<std::filesystem::path> qt_settings_candidates(const ProjectPaths& paths);
// Never fails: lines of no known form are skipped.
[[nodiscard]] QtSettings parse_qt_ini(std::string_view text);
// "section/key" or a key of "General"; empty when absent or not a list.
[[nodiscard]] std::vector<std::string> qt_string_list(const QtSettings& settings,
                                                      std::string_view key);
[[nodiscard]] OldSettings read_old_settings(const QtSettings& settings);

// ---------------------------------------------------------- workspace claims

struct WorkspaceClaim {
  std::string name;
  std::string tab;
  std::string page;
  std::vector<std::string> windows;
  std::string document;
  std::string page_name;
  bool operator==(const WorkspaceClaim&) const = default;
};

struct WorkspaceClaims {
  std::string signature;
  std::int64_t pid = 0;
  std::string return_name;
  std::int64_t return_id = 0;
  std::vector<WorkspaceClaim> claims;
  bool operator==(const WorkspaceClaims&) const = default;
};

struct ReturnReport {
  std::string return_workspace;
  std::optional<std::string> first_error;
  std::size_t moved = 0;
  std::size_t failed = 0;
  std::size_t on_another_monitor = 0;
  // The desktop listed its windows: the claims were dealt with. Until then
  // the claims file is kept for a later start.
  bool listed = false;
  bool operator==(const ReturnReport&) const = default;
};

// A file that cannot be read or is not JSON is the empty record.
[[nodiscard]] WorkspaceClaims load_workspace_claims(const std::filesystem::path& path);
// Without claims, writes "{}" and a line feed only over a file that exists.
[[nodiscard]] std::expected<void, std::string> save_workspace_claims(
    const std::filesystem::path& path, const WorkspaceClaims& claims);
// The file's text as save_workspace_claims writes it for a record with claims.
[[nodiscard]] std::string claims_text(const WorkspaceClaims& claims);
// A live process whose command name starts with "marqueline" (or whose
// name cannot be read).
[[nodiscard]] bool is_own_process_alive(std::int64_t pid);
// Moves the windows others left on the claimed workspaces back to the
// return workspace, without following them.
[[nodiscard]] ReturnReport return_claimed_windows(const WorkspaceClaims& claims,
                                                  const desktop::DesktopWindows& desktop);

// ---------------------------------------------------------- the hand-over

struct ClaimsOutcome {
  enum class Kind : std::uint8_t { NoClaims, HeldByRunningInstance, Returned };
  Kind kind = Kind::NoClaims;
  std::int64_t pid = 0;    // HeldByRunningInstance
  std::size_t claims = 0;  // Returned
  bool operator==(const ClaimsOutcome&) const = default;
};

inline constexpr std::string_view kPagesNotice =
    "Pages now live in one window, in the bar's page group.";

struct MigrationReport {
  ClaimsOutcome claims;
  ReturnReport returned;
  OldSettings old_settings;
  std::size_t imported = 0;
  std::optional<std::string> notice;
  index::ProjectIndex index;
};

// The error line the return is logged as, when it moved a window or met an
// error; nothing otherwise.
[[nodiscard]] std::optional<std::string> return_line(const ReturnReport& report);

// Runs once per start, on a worker: `index` is the worker's own copy.
[[nodiscard]] MigrationReport run(const ProjectPaths& paths, index::ProjectIndex& index,
                                  const std::shared_ptr<const desktop::DesktopWindows>& desktop,
                                  std::int64_t own_pid,
                                  const std::function<bool(std::int64_t)>& alive);

}  // namespace project::migrate
