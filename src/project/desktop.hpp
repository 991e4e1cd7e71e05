#pragma once

// Page windows on the desktop: finding the program's page windows among the
// compositor's windows, reading back where one sits and putting it back.
// Queries go to the compositor's request socket (or a hyprctl stand-in);
// commands always run hyprctl, in the Lua or the classic dialect. Every wait
// is bounded, and what reaches a command is checked: addresses are "0x" and
// hex digits, workspace names hold no quote, ";" or control character, and
// every Lua string is quoted.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_dirs.hpp"
#include "project/views.hpp"

namespace project::desktop {

struct HyprWindow {
  std::string address;
  std::string klass;
  std::string title;
  std::string workspace_name;
  std::int64_t pid = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int64_t workspace_id = 0;
  std::int64_t monitor_id = -1;
  bool floating = false;

  // Nothing when the element is no object or has no address text.
  [[nodiscard]] static std::optional<HyprWindow> from_json(const nlohmann::json& client);
  bool operator==(const HyprWindow&) const = default;
};

struct HyprMonitor {
  std::string name;
  std::int64_t id = 0;
  bool operator==(const HyprMonitor&) const = default;
};

// x, y, width, height.
using Rect = std::array<std::int32_t, 4>;

// The desktop operations page windows use. Errors are one sentence each.
class DesktopWindows {
 public:
  virtual ~DesktopWindows() = default;
  [[nodiscard]] virtual std::expected<std::vector<HyprWindow>, std::string> clients() const = 0;
  [[nodiscard]] virtual std::expected<std::vector<HyprMonitor>, std::string> monitors() const = 0;
  [[nodiscard]] virtual std::expected<std::string, std::string> active_workspace() const = 0;
  [[nodiscard]] virtual std::expected<void, std::string> move_to_workspace(
      std::string_view address, std::string_view workspace, bool follow) const = 0;
  [[nodiscard]] virtual std::expected<void, std::string> focus_workspace(
      std::string_view workspace) const = 0;
  [[nodiscard]] virtual std::expected<void, std::string> set_window_rect(std::string_view address,
                                                                         const Rect& rect) const = 0;
};

class HyprlandDesktop final : public DesktopWindows {
 public:
  [[nodiscard]] static HyprlandDesktop from_env();
  [[nodiscard]] static HyprlandDesktop from_env_reader(const base::EnvReader& env);

  [[nodiscard]] std::expected<std::vector<HyprWindow>, std::string> clients() const override;
  [[nodiscard]] std::expected<std::vector<HyprMonitor>, std::string> monitors() const override;
  [[nodiscard]] std::expected<std::string, std::string> active_workspace() const override;
  [[nodiscard]] std::expected<void, std::string> move_to_workspace(std::string_view address,
                                                                   std::string_view workspace,
                                                                   bool follow) const override;
  [[nodiscard]] std::expected<void, std::string> focus_workspace(
      std::string_view workspace) const override;
  [[nodiscard]] std::expected<void, std::string> set_window_rect(std::string_view address,
                                                                 const Rect& rect) const override;

  // One JSON answer to "clients", "monitors" or "activeworkspace".
  [[nodiscard]] std::expected<nlohmann::json, std::string> query_json(std::string_view query) const;
  // One command, in the dialect the user's configuration speaks.
  [[nodiscard]] std::expected<void, std::string> dispatch(std::string_view lua,
                                                          std::string_view classic) const;

  [[nodiscard]] bool lua_config() const { return lua_config_; }

 private:
  std::optional<std::string> hyprctl_override_;
  std::optional<std::string> instance_signature_;
  std::optional<std::string> runtime_folder_;
  bool lua_config_ = false;
};

// How long one hyprctl run, and one socket write or read, may take.
inline constexpr int kHyprctlTimeLimitMs = 3000;
inline constexpr int kSocketTimeoutMs = 1500;

// Runs the program with the arguments; its standard output, or an error.
[[nodiscard]] std::expected<std::string, std::string> run_hyprctl(
    const std::string& program, const std::vector<std::string>& args);

// The first window of this process whose title holds the fragment and whose
// address is not taken.
[[nodiscard]] std::optional<HyprWindow> find_page_window(const DesktopWindows& desktop,
                                                         std::int64_t pid,
                                                         std::string_view title_fragment,
                                                         const std::vector<std::string>& taken);
[[nodiscard]] std::expected<views::Placement, std::string> read_placement(
    const DesktopWindows& desktop, std::string_view address);
[[nodiscard]] std::expected<void, std::string> apply_placement(const DesktopWindows& desktop,
                                                               std::string_view address,
                                                               const views::Placement& placement);

[[nodiscard]] std::string workspace_selector(std::int64_t id, std::string_view name);
[[nodiscard]] std::string normalise_address(std::string_view address);
[[nodiscard]] std::string lua_quote(std::string_view text);
// "0x" followed by at least one hex digit and nothing else.
[[nodiscard]] bool is_window_address(std::string_view address);
// No quotation mark, apostrophe, ";" or control character.
[[nodiscard]] bool is_safe_workspace(std::string_view workspace);

}  // namespace project::desktop
