#pragma once

// The settings that travel between computers in a settings bundle, with the
// group and label an import preview shows for each.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace suite::settings {

struct TravellingRow {
  std::string_view key;
  std::string_view group;
  std::string_view label;
  // Matches every longer key that starts with `key`.
  bool prefix = false;
};

[[nodiscard]] std::span<const TravellingRow> travelling_settings();
// The first row the key matches; none when it does not travel.
[[nodiscard]] const TravellingRow* travelling_row(std::string_view key);
// The row's label ("{label}: {rest}" for a prefix row); the key itself when
// no row matches.
[[nodiscard]] std::string label_for_key(std::string_view key);

}  // namespace suite::settings
