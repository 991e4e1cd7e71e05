#pragma once

// The folders the projects' files live in, resolved from the environment or
// laid out under one root. Pure path arithmetic: nothing is created here.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/app_dirs.hpp"

namespace project {

struct ProjectPaths {
  std::filesystem::path state;
  std::filesystem::path cache;
  std::filesystem::path runtime;
  std::filesystem::path old_runtime;
  std::filesystem::path config;
  std::filesystem::path config_base;
  std::filesystem::path old_state;

  [[nodiscard]] static ProjectPaths from_env();
  [[nodiscard]] static ProjectPaths resolve(const base::EnvReader& env);
  // As resolve, with the user id given (the /tmp fallbacks name it).
  [[nodiscard]] static ProjectPaths resolve_as(const base::EnvReader& env, uid_t uid);
  [[nodiscard]] static ProjectPaths under_root(const std::filesystem::path& root);

  bool operator==(const ProjectPaths&) const = default;
};

}  // namespace project

namespace project::paths {

[[nodiscard]] std::filesystem::path index_file(const ProjectPaths& paths);

// A key names one file inside its folder: a key that is empty, holds "/",
// ".." or a NUL is refused (nothing).
[[nodiscard]] bool is_safe_key(std::string_view key);
[[nodiscard]] std::optional<std::filesystem::path> thumbnail_file(const ProjectPaths& paths,
                                                                  std::string_view key);
[[nodiscard]] std::optional<std::filesystem::path> views_file(const ProjectPaths& paths,
                                                              std::string_view key);

}  // namespace project::paths
