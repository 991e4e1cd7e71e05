#include "app/shared/startup.hpp"

#include <utility>

namespace app::shared {

std::vector<session::RecoveryEntry> read_recovery_entries(SharedHandle& handle) {
  return handle.read([](const Session& s) { return s.recovery_entries(); });
}

std::filesystem::path read_autosave_folder(SharedHandle& handle) {
  return handle.read([](const Session& s) { return s.autosave_folder(); });
}

std::optional<std::string> edit_restore_recovery(SharedHandle& handle,
                                                 const session::RecoveryEntry& entry) {
  return handle.edit([&](Session& s) -> std::optional<std::string> {
    auto restored = s.restore_recovery(entry);
    if (!restored) return std::move(restored.error());
    return std::nullopt;
  });
}

void edit_note_recover_failure(SharedHandle& handle, std::string_view error) {
  handle.edit([&](Session& s) { s.add_plain_note("Recover", error); });
}

bool edit_apply_close_answer(SharedHandle& handle, std::uint8_t answer) {
  const session::CloseAnswer chosen =
      answer <= 2 ? static_cast<session::CloseAnswer>(answer) : session::CloseAnswer::KeepOpen;
  return handle.edit([&](Session& s) { return s.apply_close_answer(chosen); });
}

void edit_apply_launcher_events(SharedHandle& handle, std::vector<session::RunReport> reports) {
  handle.edit([&](Session& s) { s.apply_launcher_events(reports); });
}

void edit_install_agent_hook(SharedHandle& handle, Session::AgentHook hook) {
  handle.edit([&](Session& s) { s.set_agent_hook(std::move(hook)); });
}

}  // namespace app::shared
