#pragma once

// A document's views file: which page its main window showed, which pages
// had page windows of their own, each window's page views and where it sat
// on the desktop. One file per document key in the state folder's "views";
// written whole after each change. Members this build does not know, at the
// top and in each window, are kept and written back.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "project/util.hpp"

namespace project::views {

enum class AppMode : std::uint8_t { Draw, Design, Motion, Optimize };

using Extra = std::map<std::string, nlohmann::json, std::less<>>;

struct PageView {
  AppMode mode = AppMode::Design;
  double zoom = 1;
  std::array<double, 2> scroll{};
  bool operator==(const PageView&) const = default;
};

struct Placement {
  std::optional<std::int64_t> workspace_id;
  std::optional<std::string> workspace_name;
  std::optional<std::string> monitor;
  // x, y, width, height of a floating window.
  std::optional<std::array<std::int32_t, 4>> floating;

  [[nodiscard]] bool is_empty() const {
    return !workspace_id && !workspace_name && !monitor && !floating;
  }
  bool operator==(const Placement&) const = default;
};

struct WindowState {
  std::string key;
  std::optional<std::string> own_page;
  std::string current_page;
  std::map<std::string, PageView, std::less<>> pages;
  std::map<std::string, bool, std::less<>> panels;
  std::vector<std::string> selection;
  Placement placement;
  Extra extra;

  [[nodiscard]] static WindowState make(std::string key, std::string current_page);
  bool operator==(const WindowState&) const = default;
};

inline constexpr std::string_view kMainWindow = "main";

struct DocViews {
  std::uint32_t version = 1;
  std::string document;
  std::vector<WindowState> windows;
  Extra extra;

  // Version 1, the title, and one main window on the page.
  [[nodiscard]] static DocViews make(std::string title, std::string current_page);
  // The record in the file; a fresh one when it cannot be read, and when it
  // cannot be parsed the file is first set aside as "{name}.bad" (numbered,
  // never overwriting an earlier one). Files of version 0 and 1 take the
  // title and gain a main window when they lack one.
  [[nodiscard]] static DocViews load(const std::filesystem::path& path, std::string title,
                                     std::string current_page);
  [[nodiscard]] static std::expected<DocViews, util::ReadFailure> parse(std::string_view text);
  [[nodiscard]] std::string to_text() const;
  [[nodiscard]] std::expected<void, std::error_code> save(const std::filesystem::path& path) const;

  // The first window with the key.
  [[nodiscard]] WindowState* window(std::string_view key);
  [[nodiscard]] const WindowState* window(std::string_view key) const;
  // The main window; none only in a file of a later version that lacks it.
  [[nodiscard]] WindowState* main_window();
  [[nodiscard]] const WindowState* main_window() const;
  // The page's window, appended (starting from the main window's view of the
  // page) when there is none.
  WindowState& window_for_page(std::string_view page_key);
  bool rename_window(std::string_view old_key, std::string_view new_key);
  // Removes every window with the key, never the main window.
  bool remove_window(std::string_view key);
  [[nodiscard]] std::vector<const WindowState*> page_windows() const;
  // Drops windows and page views of pages the document no longer has and
  // moves windows off such pages.
  void prune(const std::vector<std::string>& page_keys);

  bool operator==(const DocViews&) const = default;
};

}  // namespace project::views
