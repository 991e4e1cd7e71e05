#include "agent/paths.hpp"

#include <unistd.h>

#include <fmt/format.h>

namespace agent {
namespace fs = std::filesystem;

fs::path socket_path_with(const EnvReader& env, uid_t uid) {
  if (auto v = env.get("MARQUELINE_SOCKET"); v && !v->empty()) return fs::path(*v);
  if (auto xdg = base::usable_xdg_runtime_dir(env))
    return *xdg / fmt::format("{}.sock", kAppDirName);
  // Inside the private runtime folder, never a name others can take in /tmp.
  return fs::path(fmt::format("/tmp/{}-{}", kAppDirName, uid)) / fmt::format("{}.sock", kAppDirName);
}

fs::path socket_path() {
  return socket_path_with(ProcessEnv{}, ::getuid());
}

}  // namespace agent
