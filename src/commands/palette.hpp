#pragma once

// The command palette's vocabulary and search rules: its rows that are not
// plain commands (modes, pages, asking the agent), extra search words of
// some commands, query clean-up, the score of a query against a label, the
// test for a request for new art, and the list of recent rows. Keeps no
// state and touches no document.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/frame.hpp"

namespace commands {

// The words left after the leading filler words ("please", "could", "you",
// "let's", ...); the caller lower-cased them.
[[nodiscard]] std::vector<std::string> skip_filler_words(std::vector<std::string> words);

}  // namespace commands

namespace commands::palette {

struct PaletteEntry {
  std::string id;  // a command id, "app.mode:draw", "go_to_page:7", "ask", "recent:{path}"
  std::string label;
  std::string category;
  std::string shortcut;  // the primary chord's text, or empty
  std::string keywords;
  bool enabled = true;
  bool current = false;

  [[nodiscard]] static PaletteEntry make(std::string id, std::string label,
                                         std::string_view category);
};

enum class AskTarget : std::uint8_t { EditSelection = 0, EditDocument = 1, GenerateArt = 2 };

// Extra words that also find some commands; "" for the rest.
[[nodiscard]] std::string_view keywords(std::string_view id);
// One row per mode, Draw, Design, Motion, Optimize.
[[nodiscard]] std::vector<PaletteEntry> mode_entries(AppMode current);
// Go-to rows with two pages or more, and move-to rows unless locked.
[[nodiscard]] std::vector<PaletteEntry> page_entries(const model::Document& doc,
                                                     model::PageId current, bool has_selection);
[[nodiscard]] PaletteEntry ask_entry(std::string_view agent, std::string_view text,
                                     AskTarget target);

// Without leading slashes and one leading "?", trimmed.
[[nodiscard]] std::string strip_prefix(std::string_view query);
// Lower-cased, "&" and "…" deleted, white space runs made one blank.
[[nodiscard]] std::string normalize(std::string_view text);
[[nodiscard]] bool all_words_match(std::span<const std::string> query,
                                   std::span<const std::string> text);

struct Score {
  bool matched = false;
  std::int32_t score = 0;  // meaningful when matched
  friend bool operator==(const Score&, const Score&) = default;
};
// The query against a row's label, both normalised here.
[[nodiscard]] Score score(std::string_view query, std::string_view text);
// Whether a free-text query asks for new artwork.
[[nodiscard]] bool wants_new_art(std::string_view text);

// Recent rows: newest first, at most 8, no repeats, never "ask".
void remember_recent(std::vector<std::string>& recents, std::string_view id);
[[nodiscard]] std::optional<std::size_t> recent_index(std::span<const std::string> recents,
                                                      std::string_view id);
[[nodiscard]] std::string unavailable_message(const PaletteEntry& entry);
[[nodiscard]] AskTarget ask_target(bool has_selection, bool page_offers_nothing,
                                   std::string_view request);

}  // namespace commands::palette
