#pragma once

// The main window.

#include <string>
#include <string_view>

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWindow GtkWindow;

namespace app::window {

inline constexpr int kDefaultWidth = 1440;
inline constexpr int kDefaultHeight = 900;
inline constexpr std::string_view kUntitledName = "Untitled";

// "{document name} — Marqueline".
[[nodiscard]] std::string window_title(std::string_view document_name);

// Creates the application's main window, not shown.
[[nodiscard]] GtkWindow* build_main_window(GtkApplication* application,
                                           std::string_view document_name);

}  // namespace app::window
