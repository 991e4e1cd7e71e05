#pragma once

// The window's own file actions: Open, Place, Save, Save as and Export, the
// files dropped onto the window, the question that guards opening over
// unsaved work, the texts that report a save, and the one-button alert the
// whole window uses. Each action answers at once; the work runs when its
// dialog answers, on the GTK thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace app::session {
struct SaveOutcome;
}

namespace app::facade {

// What an action answers: the text the caller shows, and whether it went
// through (false: refused or failed, and the text says why).
struct ActionOutcome {
  std::string message;
  bool ok = true;
  friend bool operator==(const ActionOutcome&, const ActionOutcome&) = default;
};

// "Saved {name}" or the sentence of the failure.
[[nodiscard]] std::string save_text(const session::SaveOutcome& outcome);
[[nodiscard]] ActionOutcome save_report(const session::SaveOutcome& outcome);

// The name a Save as writes: "mqli" added when the chosen name has no
// extension, else the name unchanged.
[[nodiscard]] std::filesystem::path with_native_extension(const std::filesystem::path& path);

// What a dropped file does: opens in place of the document, is refused
// because it opens on its own but came with other files, or is placed.
enum class DropRoad : std::uint8_t { Open, Refuse, Place };
[[nodiscard]] DropRoad drop_road(const std::filesystem::path& path, bool alone);
// "{name} opens on its own. Drop it alone."
[[nodiscard]] std::string drop_alone_text(const std::filesystem::path& path);

}  // namespace app::facade
