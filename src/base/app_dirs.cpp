#include "base/app_dirs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/utf8.hpp"

namespace base {
namespace fs = std::filesystem;

namespace {

struct KindRow {
  std::string_view override_var;
  std::string_view xdg_var;
  std::string_view home_fallback;
};

constexpr std::array<KindRow, 4> kKinds{{
    {"MARQUELINE_STATE_DIR", "XDG_STATE_HOME", ".local/state"},
    {"MARQUELINE_DATA_DIR", "XDG_DATA_HOME", ".local/share"},
    {"MARQUELINE_CACHE_DIR", "XDG_CACHE_HOME", ".cache"},
    {"MARQUELINE_CONFIG_DIR", "XDG_CONFIG_HOME", ".config"},
}};

const KindRow& row(AppDirKind kind) {
  return kKinds[static_cast<std::size_t>(kind)];
}

std::optional<std::string> absolute_var(const EnvReader& env, std::string_view name) {
  auto v = env.get(name);
  if (!v || v->empty() || v->front() != '/') return std::nullopt;
  return v;
}

std::optional<std::string> non_empty_var(const EnvReader& env, std::string_view name) {
  auto v = env.get(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

struct RuntimeChoice {
  fs::path path;
  bool shared_tmp = false;
};

RuntimeChoice choose_runtime_dir(const EnvReader& env, uid_t uid, std::string_view name) {
  if (auto v = non_empty_var(env, "MARQUELINE_RUNTIME_DIR")) return {fs::path(*v), false};
  if (auto xdg = usable_xdg_runtime_dir(env)) return {*xdg / name, false};
  return {fs::path(fmt::format("/tmp/{}-{}", name, uid)), true};
}

std::unexpected<FolderError> folder_error(FolderError::Kind kind, const fs::path& path,
                                          int err = 0) {
  return std::unexpected(FolderError{kind, path, err});
}

}  // namespace

std::optional<fs::path> usable_xdg_runtime_dir(const EnvReader& env) {
  auto v = non_empty_var(env, "XDG_RUNTIME_DIR");
  if (!v) return std::nullopt;
  std::error_code ec;
  if (!fs::is_directory(*v, ec) || ec) return std::nullopt;
  return fs::path(*v);
}

std::optional<std::string> ProcessEnv::get(std::string_view name) const {
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr || !base::is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

fs::path xdg_base_dir_in(const EnvReader& env, AppDirKind kind) {
  const KindRow& r = row(kind);
  if (auto v = absolute_var(env, r.xdg_var)) return fs::path(*v);
  fs::path base = non_empty_var(env, "HOME").value_or("/tmp");
  return base / r.home_fallback;
}

fs::path xdg_base_dir(AppDirKind kind) {
  return xdg_base_dir_in(ProcessEnv{}, kind);
}

fs::path app_dir_in(const EnvReader& env, AppDirKind kind) {
  if (auto v = absolute_var(env, row(kind).override_var)) return fs::path(*v);
  return xdg_base_dir_in(env, kind) / kAppDirName;
}

fs::path app_dir(AppDirKind kind) {
  return app_dir_in(ProcessEnv{}, kind);
}

fs::path legacy_app_dir_in(const EnvReader& env, AppDirKind kind) {
  return xdg_base_dir_in(env, kind) / kLegacyAppDirName;
}

fs::path legacy_app_dir(AppDirKind kind) {
  return legacy_app_dir_in(ProcessEnv{}, kind);
}

fs::path app_dir_under(const fs::path& root, AppDirKind kind) {
  static constexpr std::array<std::string_view, 4> kFolders{"state", "data", "cache", "config"};
  return root / kFolders[static_cast<std::size_t>(kind)] / kAppDirName;
}

fs::path runtime_dir_named(const EnvReader& env, uid_t uid, std::string_view name) {
  return choose_runtime_dir(env, uid, name).path;
}

fs::path runtime_dir_with(const EnvReader& env, uid_t uid) {
  return runtime_dir_named(env, uid, kAppDirName);
}

fs::path runtime_dir() {
  return runtime_dir_with(ProcessEnv{}, ::getuid());
}

std::string message(const FolderError& e) {
  const std::string where = e.path.string();
  switch (e.kind) {
    case FolderError::Kind::CreateFailed:
      return fmt::format("The folder “{}” could not be created: {}. Check its parent folder.",
                         where, std::strerror(e.error_number));
    case FolderError::Kind::NotAFolder:
      return fmt::format("“{}” is in the way of a folder. Move it aside and start again.", where);
    case FolderError::Kind::Link:
      return fmt::format(
          "The folder “{}” is a symbolic link, which is not safe here. Remove it and start again.",
          where);
    case FolderError::Kind::NotOurs:
      return fmt::format(
          "The folder “{}” belongs to another user. Remove it or set MARQUELINE_RUNTIME_DIR.",
          where);
    case FolderError::Kind::OpenToOthers:
      return fmt::format(
          "The folder “{}” can be used by other users. Run chmod 700 on it and start again.",
          where);
  }
  return "A folder could not be prepared.";
}

std::expected<void, FolderError> create_private_dirs(const fs::path& folder) {
  if (folder.empty()) return folder_error(FolderError::Kind::CreateFailed, folder, ENOENT);
  // Walk down from the root so that every folder we make gets 0700 (mkdir's
  // mode is masked by the umask, which can only remove bits).
  fs::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (part == partial.root_path() || part.empty()) continue;
    if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return folder_error(FolderError::Kind::CreateFailed, partial, errno);
  }
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return folder_error(FolderError::Kind::NotAFolder, folder);
  return {};
}

std::expected<void, FolderError> claim_shared_tmp_dir(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return folder_error(FolderError::Kind::CreateFailed, folder, errno);
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    return folder_error(FolderError::Kind::CreateFailed, folder, errno);
  }
  if (S_ISLNK(st.st_mode)) return folder_error(FolderError::Kind::Link, folder);
  if (!S_ISDIR(st.st_mode)) return folder_error(FolderError::Kind::NotAFolder, folder);
  if (st.st_uid != ::geteuid()) return folder_error(FolderError::Kind::NotOurs, folder);
  if ((st.st_mode & 0077) != 0) return folder_error(FolderError::Kind::OpenToOthers, folder);
  return {};
}

std::expected<fs::path, FolderError> prepare_runtime_dir_with(const EnvReader& env, uid_t uid) {
  RuntimeChoice choice = choose_runtime_dir(env, uid, kAppDirName);
  auto made =
      choice.shared_tmp ? claim_shared_tmp_dir(choice.path) : create_private_dirs(choice.path);
  if (!made) return std::unexpected(made.error());
  return std::move(choice.path);
}

std::expected<fs::path, FolderError> prepare_runtime_dir() {
  return prepare_runtime_dir_with(ProcessEnv{}, ::getuid());
}

}  // namespace base
