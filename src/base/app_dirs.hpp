#pragma once

// Where the application keeps its files: the four application folders (state,
// data, cache, config), the older release's folders beside them and the
// runtime folder. The path functions only compute: they read the environment
// on every call and touch no file. Creating folders safely is separate
// (create_private_dirs, prepare_runtime_dir).

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace base {

enum class AppDirKind : std::uint8_t { State = 0, Data = 1, Cache = 2, Config = 3 };

inline constexpr std::string_view kAppDirName = "marqueline-beta";
// The older release kept its folders under the same bases with this name.
inline constexpr std::string_view kLegacyAppDirName = "marqueline";

// Reads one environment variable: its text, or nothing when it is unset or
// not valid UTF-8 (such a value counts as unset).
class EnvReader {
 public:
  virtual ~EnvReader() = default;
  [[nodiscard]] virtual std::optional<std::string> get(std::string_view name) const = 0;
};

// The process environment.
class ProcessEnv final : public EnvReader {
 public:
  [[nodiscard]] std::optional<std::string> get(std::string_view name) const override;
};

// The XDG base folder of a kind: its XDG_*_HOME when that is absolute, else
// $HOME (or /tmp) joined with .local/state, .local/share, .cache or .config.
[[nodiscard]] std::filesystem::path xdg_base_dir_in(const EnvReader& env, AppDirKind kind);
[[nodiscard]] std::filesystem::path xdg_base_dir(AppDirKind kind);

// The application's folder of a kind: its MARQUELINE_*_DIR override when that
// is absolute, else the XDG base folder joined with "marqueline-beta".
[[nodiscard]] std::filesystem::path app_dir_in(const EnvReader& env, AppDirKind kind);
[[nodiscard]] std::filesystem::path app_dir(AppDirKind kind);

// The older release's folder of a kind: the XDG base folder joined with
// "marqueline" (it had no overrides).
[[nodiscard]] std::filesystem::path legacy_app_dir_in(const EnvReader& env, AppDirKind kind);
[[nodiscard]] std::filesystem::path legacy_app_dir(AppDirKind kind);

// The application's folder of a kind laid out under one root folder:
// root/state/marqueline-beta, root/cache/marqueline-beta... No environment.
[[nodiscard]] std::filesystem::path app_dir_under(const std::filesystem::path& root,
                                                  AppDirKind kind);

// MARQUELINE_RUNTIME_DIR, else `name` in an existing XDG_RUNTIME_DIR, else
// /tmp/{name}-{uid}. The override names one folder for every name.
[[nodiscard]] std::filesystem::path runtime_dir_named(const EnvReader& env, uid_t uid,
                                                      std::string_view name);
// The runtime folder named "marqueline-beta".
[[nodiscard]] std::filesystem::path runtime_dir_with(const EnvReader& env, uid_t uid);
[[nodiscard]] std::filesystem::path runtime_dir();

// XDG_RUNTIME_DIR when it is set, not empty and names an existing folder
// (links followed; a relative name counts from the current folder).
[[nodiscard]] std::optional<std::filesystem::path> usable_xdg_runtime_dir(const EnvReader& env);

struct FolderError {
  enum class Kind : std::uint8_t {
    CreateFailed,  // mkdir or lstat failed
    NotAFolder,    // something else is in the way
    Link,          // a symbolic link where a private folder must be
    NotOurs,       // owned by another user
    OpenToOthers,  // group or others may use it
  };
  Kind kind = Kind::CreateFailed;
  std::filesystem::path path;
  int error_number = 0;
};

[[nodiscard]] std::string message(const FolderError& e);

// Creates `folder` and its missing parents with mode 0700; existing folders
// are left as they are.
[[nodiscard]] std::expected<void, FolderError> create_private_dirs(
    const std::filesystem::path& folder);

// Creates a folder in a place others can write to (/tmp) and checks with
// lstat that what is there now is ours: a real folder (not a link), owned by
// this user, mode 0700. Someone else may have made the name first.
[[nodiscard]] std::expected<void, FolderError> claim_shared_tmp_dir(
    const std::filesystem::path& folder);

// The runtime folder, created 0700 when missing; the /tmp fallback is
// claimed as above before it is used.
[[nodiscard]] std::expected<std::filesystem::path, FolderError> prepare_runtime_dir_with(
    const EnvReader& env, uid_t uid);
[[nodiscard]] std::expected<std::filesystem::path, FolderError> prepare_runtime_dir();

}  // namespace base
