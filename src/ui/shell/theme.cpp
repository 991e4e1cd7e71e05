#include "ui/shell/theme.hpp"

#include <gtk/gtk.h>

#include <charconv>

#include "ui/gobject.hpp"

namespace ui::shell::theme {
namespace {

// Unsigned: no sign is read, and both characters must be hexadecimal.
unsigned pair_at(std::string_view colour, std::size_t at) {
  if (colour.size() < 7 || at + 1 >= colour.size()) return 0;
  unsigned value = 0;
  const char* first = colour.data() + at;
  const auto [end, error] = std::from_chars(first, first + 2, value, 16);
  return error == std::errc() && end == first + 2 ? value : 0;
}

// Colours, sizes and motion of the shell's classes; every widget a window
// shows gets a look of this palette, so no light default shows through.
constexpr std::string_view kShellCss = R"css(
window.marqueline { background-color: #050608; color: #E9EDF3; }
window.marqueline * { font-family: "Manrope", "Inter", system-ui, sans-serif; font-size: 13px;
  outline: none; text-shadow: none; -gtk-icon-shadow: none; }
window.marqueline label { color: inherit; }
button.mql { background-image: none; border: none; box-shadow: none; padding: 0; min-width: 0;
  min-height: 0; border-radius: 8px; color: #E9EDF3; background-color: transparent;
  transition: background-color 120ms ease, transform 120ms ease; }
button.mql:hover { background-color: rgba(255,255,255,0.11); }
button.mql:active { transform: scale(0.96); }
button.mql:focus-visible { background-color: rgba(255,255,255,0.16); }
button.mql:checked { background-color: rgba(255,255,255,0.14); }
button.mql:disabled { color: #5A6372; }
.chrome { transition: opacity 300ms ease; }
.chrome.idle { opacity: 0.5; }
button.project-btn { background-color: #10141C; border-radius: 10px; min-height: 40px;
  padding: 0 12px 0 9px; }
button.project-btn.open { background-color: rgba(40,46,58,0.96); }
.project-tile { min-width: 22px; min-height: 22px; border-radius: 6px;
  background-color: rgba(110,155,255,0.16); color: #6E9BFF; }
.project-name { font-size: 13px; font-weight: 500; }
.dim { color: #B4BCC8; }
button.layers-btn, button.props-btn { background-color: #10141C; border-radius: 10px;
  min-width: 40px; min-height: 40px; color: #B4BCC8; }
button.layers-btn:checked, button.props-btn:checked { background-color: rgba(255,255,255,0.14);
  color: #FFFFFF; }
button.coop-btn { background-color: #10141C; border-radius: 10px; min-height: 40px;
  padding: 0 12px; }
button.coop-btn.open { background-color: rgba(40,46,58,0.96); }
.coop-dot { min-width: 8px; min-height: 8px; border-radius: 4px; background-color: #5A6372; }
.coop-on .coop-dot { background-color: #2F9E6E; }
.coop-hearing .coop-dot { background-color: #E0B25C; }
.coop-busy .coop-dot { background-color: #6E9BFF; }
.coop-bad .coop-dot { background-color: #D9645B; }
.menu-row { background-color: rgba(0,0,0,0.28); box-shadow: inset 0 1px 3px rgba(0,0,0,0.45);
  border-radius: 8px; min-height: 30px; }
.menu-chip { color: #B4BCC8; padding: 0 10px; border-radius: 6px; }
.dock { background-color: #10141C; border: 1px solid rgba(255,255,255,0.06); border-radius: 12px;
  box-shadow: 0 6px 20px rgba(0,0,0,0.45); padding: 6px; }
.dock.compact { padding: 4px; }
button.dock-tool { min-width: 44px; min-height: 44px; border-radius: 8px; color: #B4BCC8;
  transition: background-color 120ms ease, opacity 260ms cubic-bezier(0.22,1,0.36,1),
  transform 260ms cubic-bezier(0.22,1,0.36,1); }
.dock.compact button.dock-tool { min-width: 36px; min-height: 36px; }
button.dock-tool:hover { background-color: rgba(255,255,255,0.07); }
button.dock-tool:checked { background-color: rgba(255,255,255,0.14); color: #FFFFFF; }
button.dock-tool.enter { opacity: 0; transform: translateX(-10px) scale(0.92); }
.dock-sep { min-height: 1px; background-color: rgba(255,255,255,0.08); margin: 2px 6px; }
.side-panel { background-color: #10141C; }
.layers-panel { box-shadow: inset -1px 0 rgba(255,255,255,0.06); }
.properties-panel { box-shadow: inset 1px 0 rgba(255,255,255,0.06); }
.side-panel .panel-head { margin-top: 68px; padding: 6px 10px 6px 14px; min-height: 32px; }
.panel-title { font-weight: 600; color: #E9EDF3; }
button.ic { min-width: 26px; min-height: 26px; color: #B4BCC8; }
.floating-panel { background-color: #10141C; border: 1px solid rgba(255,255,255,0.08);
  border-radius: 12px; box-shadow: 0 10px 30px rgba(0,0,0,0.5); }
.floating-head { padding: 6px 8px 6px 14px; min-height: 32px; }
.panel-handle { background-color: transparent; }
.panel-handle:hover, .panel-handle:active { background-color: rgba(77,148,255,0.7); }
label.toast { background-color: rgba(28,34,46,0.96); color: #FFFFFF; border-radius: 9px;
  padding: 10px 16px; }
.switcher { background-color: #10141C; border-radius: 12px; padding: 4px; }
.switcher-mode { font-weight: 500; padding: 0 8px; }
button.slash-square { min-width: 44px; min-height: 44px; border-radius: 8px; }
.bar-shape { background-color: #10141C; border: 1px solid rgba(255,255,255,0.08);
  border-radius: 12px; }
/* Every badge keeps a contrast of at least 4.5:1 with its own background. */
.bar-badge { padding: 2px 8px; border-radius: 6px; color: #FFFFFF; background-color: #3A3A40; }
.bar-badge.local { color: #FFFFFF; background-color: #1F5F3A; }
.bar-badge.warn { color: #FFFFFF; background-color: #8A3B00; }
entry, text { background-color: #10141C; color: #E9EDF3; caret-color: #E9EDF3; }
popover > contents, tooltip { background-color: #10141C; color: #E9EDF3; }
)css";

}  // namespace

std::string with_alpha(std::string_view colour, float alpha) {
  std::string out = "rgba(";
  for (std::size_t at : {1u, 3u, 5u}) {
    out += std::to_string(pair_at(colour, at));
    out += ',';
  }
  char buffer[32];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, alpha);
  out.append(buffer, written.ptr);
  out += ')';
  return out;
}

std::string mode_rules() {
  std::string out;
  for (const ModeColours& m : kModes) {
    const std::string head = "window." + std::string(m.css_class) + " ";
    const std::string accent(m.accent);
    const std::string tint = with_alpha(m.accent, 0.14f);
    const std::string hover = with_alpha(m.accent, 0.24f);
    const std::string edge = with_alpha(m.accent, 0.5f);
    out += head + ".slash { color: " + accent + "; }\n";
    out += head + ".tint { color: " + accent + "; }\n";
    out += head + ".bar-badge.local { background-color: " + tint + "; color: " + accent + "; }\n";
    out += head + "listview.layers > row:selected .layer-name { color: " + accent + "; }\n";
    out += head + "button.pin:checked { background-color: " + tint + "; color: " + accent + "; }\n";
    out += head + "button.layers-btn:checked { background-color: " + tint + "; color: " + accent +
           "; }\n";
    out +=
        head + "button.slash-square { background-color: " + tint + "; color: " + accent + "; }\n";
    out += head + "button.slash-square:hover { background-color: " + hover + "; }\n";
    out += head + ".bar-shape { border-color: " + edge + "; }\n";
    out += head + ".switcher-mode { color: " + accent + "; }\n";
  }
  return out;
}

std::string_view shell_css() {
  return kShellCss;
}

bool install() {
  ui::gobject::require_gtk_main_thread("the window theme");
  static bool tried = false;
  if (tried) return false;
  tried = true;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return false;
  g_object_set(gtk_settings_get_for_display(display), "gtk-application-prefer-dark-theme", TRUE,
               nullptr);
  const std::string text = std::string(kShellCss) + "\n" + mode_rules();
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, text.c_str(), static_cast<gssize>(text.size()));
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
  return true;
}

}  // namespace ui::shell::theme
