#pragma once

// Fonts of PDF content as far as editable text needs them: the family and
// style a font names, and how its character codes become Unicode text.
// Glyphs are never drawn, so widths and font programs are not read.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "io/pdf/document.hpp"

namespace io::pdf {

struct PdfFont {
  std::string family = "Sans Serif";
  std::string style = "Regular";
  // Each byte of BaseFont as one Latin-1 character.
  std::string base_font;
  // Simple fonts: 256 code points by code (0: none); composite: empty.
  std::vector<char32_t> encoding;
  std::unordered_map<std::uint32_t, std::u16string> to_unicode;
  bool not_installed = false;
  bool composite = false;
  bool has_to_unicode = false;

  struct Decoded {
    std::u16string text;
    bool missing = false;
  };
  [[nodiscard]] Decoded decode(std::string_view bytes) const;
};

namespace encoding {

// One font's character map stops after this many assignments; the maps of
// a file together after this many units (an assignment and each UTF-16 unit
// it stores count one), so neither many fonts nor long targets run away.
inline constexpr std::uint64_t kMaxCmapAssignments = 1'048'576;
inline constexpr std::uint64_t kFileCmapUnits = 16'777'216;
inline constexpr std::string_view kCmapTooLarge =
    "A font's character map was too large; some text may read wrong.";
inline constexpr std::string_view kNonIdentity =
    "A composite font with a non-Identity encoding was read as if it were Identity; some text may "
    "be wrong.";

[[nodiscard]] std::optional<char32_t> glyph_to_unicode(std::string_view name);
[[nodiscard]] char32_t standard_encoding(std::uint8_t code);
[[nodiscard]] char32_t win_ansi_encoding(std::uint8_t code);
[[nodiscard]] char32_t mac_roman_encoding(std::uint8_t code);
// Family and style ("Regular", "Bold", "Italic" or "Bold Italic").
[[nodiscard]] std::pair<std::string, std::string> parse_font_name(std::string_view name);
[[nodiscard]] bool contains_ignoring_case(std::string_view text, std::string_view word);
[[nodiscard]] std::string remove_ignoring_case(std::string_view text, std::string_view word);
// What the character maps of one file may still store.
struct CmapBudget {
  std::uint64_t units = kFileCmapUnits;
  bool exceeded = false;
};
// A ToUnicode CMap; `budget.exceeded` is set when an assignment was left out.
void read_cmap(std::string_view data, std::unordered_map<std::uint32_t, std::u16string>& map,
               CmapBudget& budget);
// Never fails: anything unreadable is "Sans Serif" with the Standard encoding.
// `notes` takes the plain notes.
[[nodiscard]] PdfFont load_font(const PdfDocument& doc, const PdfObject& entry,
                                std::vector<std::string>& notes,
                                const std::optional<std::vector<std::string>>& font_families,
                                CmapBudget& budget);

}  // namespace encoding

// UTF-16 units as UTF-8; an unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string utf16_to_utf8_lossy(std::u16string_view units);
// Each byte as the character of the same code.
[[nodiscard]] std::string latin1_to_utf8(std::string_view bytes);

}  // namespace io::pdf
