#include "project/paths.hpp"

#include <unistd.h>

#include <fmt/format.h>

namespace project {
namespace fs = std::filesystem;
using base::AppDirKind;

ProjectPaths ProjectPaths::from_env() {
  return resolve(base::ProcessEnv{});
}

ProjectPaths ProjectPaths::resolve(const base::EnvReader& env) {
  return resolve_as(env, ::getuid());
}

ProjectPaths ProjectPaths::resolve_as(const base::EnvReader& env, uid_t uid) {
  return ProjectPaths{
      .state = base::app_dir_in(env, AppDirKind::State),
      .cache = base::app_dir_in(env, AppDirKind::Cache),
      .runtime = base::runtime_dir_named(env, uid, base::kAppDirName),
      .old_runtime = base::runtime_dir_named(env, uid, base::kLegacyAppDirName),
      .config = base::app_dir_in(env, AppDirKind::Config),
      .config_base = base::xdg_base_dir_in(env, AppDirKind::Config),
      .old_state = base::legacy_app_dir_in(env, AppDirKind::State),
  };
}

ProjectPaths ProjectPaths::under_root(const fs::path& root) {
  return ProjectPaths{
      .state = base::app_dir_under(root, AppDirKind::State),
      .cache = base::app_dir_under(root, AppDirKind::Cache),
      .runtime = root / "runtime" / base::kAppDirName,
      .old_runtime = root / "runtime" / base::kLegacyAppDirName,
      .config = base::app_dir_under(root, AppDirKind::Config),
      .config_base = root / "config",
      .old_state = root / "state" / base::kLegacyAppDirName,
  };
}

}  // namespace project

namespace project::paths {
namespace fs = std::filesystem;

fs::path index_file(const ProjectPaths& paths) {
  return paths.state / "project-index.json";
}

bool is_safe_key(std::string_view key) {
  return !key.empty() && key.find('/') == std::string_view::npos &&
         key.find('\0') == std::string_view::npos && key.find("..") == std::string_view::npos;
}

std::optional<fs::path> thumbnail_file(const ProjectPaths& paths, std::string_view key) {
  if (!is_safe_key(key)) return std::nullopt;
  return paths.cache / "thumbs" / fmt::format("{}.png", key);
}

std::optional<fs::path> views_file(const ProjectPaths& paths, std::string_view key) {
  if (!is_safe_key(key)) return std::nullopt;
  return paths.state / "views" / fmt::format("{}.json", key);
}

}  // namespace project::paths
