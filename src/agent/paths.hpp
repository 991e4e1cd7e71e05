#pragma once

// The agent socket's path. The application folders and the runtime folder
// live in base (base/app_dirs.hpp); their names are kept here for the
// agent's callers.

#include <sys/types.h>

#include <filesystem>

#include "base/app_dirs.hpp"

namespace agent {

using base::AppDirKind;
using base::app_dir;
using base::app_dir_in;
using base::claim_shared_tmp_dir;
using base::create_private_dirs;
using base::EnvReader;
using base::FolderError;
using base::kAppDirName;
using base::legacy_app_dir;
using base::legacy_app_dir_in;
using base::prepare_runtime_dir;
using base::prepare_runtime_dir_with;
using base::ProcessEnv;
using base::runtime_dir;
using base::runtime_dir_with;
using base::xdg_base_dir;
using base::xdg_base_dir_in;

// MARQUELINE_SOCKET, else "marqueline-beta.sock" in an existing
// XDG_RUNTIME_DIR, else marqueline-beta.sock in the /tmp runtime folder
// /tmp/marqueline-beta-{uid}, which the server claims before it binds.
[[nodiscard]] std::filesystem::path socket_path_with(const EnvReader& env, uid_t uid);
[[nodiscard]] std::filesystem::path socket_path();

}  // namespace agent
