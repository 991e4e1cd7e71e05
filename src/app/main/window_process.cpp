#include "app/main/window_process.hpp"

#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

namespace app::main {

namespace process = base::process;

process::Command window_process_command(const std::filesystem::path& executable,
                                        const std::optional<std::filesystem::path>& file,
                                        const std::optional<NewSize>& size) {
  process::Command command;
  command.program = executable.string();
  if (file) {
    // A relative name that starts with "-" would read as an option.
    const std::string text = file->string();
    command.args.push_back(file->is_relative() && text.starts_with('-') ? "./" + text : text);
  }
  std::vector<std::string> env = process::current_environment();
  process::set_env(env, "MARQUELINE_NON_UNIQUE", "1");
  if (size) {
    // fmt writes the shortest text that reads back as the same number.
    process::set_env(env, "MARQUELINE_NEW_SIZE", fmt::format("{}x{}", size->first, size->second));
  } else {
    process::erase_env(env, "MARQUELINE_NEW_SIZE");
  }
  command.env = std::move(env);
  command.stdin_mode = process::Stdio::Null;
  command.stdout_mode = process::Stdio::Inherit;
  command.stderr_mode = process::Stdio::Inherit;
  command.new_session = true;
  return command;
}

std::optional<std::string> start_window_process(const process::Command& command) {
  auto child = process::spawn(command);
  if (!child) return std::string(kCouldNotStartWindow);
  // The window lives on its own; the thread only keeps it from lingering
  // as a zombie once it ends.
  std::thread([child = std::move(*child)]() mutable { (void)child.wait(); }).detach();
  return std::nullopt;
}

std::optional<std::string> spawn_window_process(const std::optional<std::filesystem::path>& file,
                                                const std::optional<NewSize>& size) {
  // The running program itself, even when its file was replaced since.
  const std::filesystem::path self = "/proc/self/exe";
  std::error_code ec;
  if (!std::filesystem::exists(self, ec)) return std::string(kCouldNotStartWindow);
  return start_window_process(window_process_command(self, file, size));
}

}  // namespace app::main
