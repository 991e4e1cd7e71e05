#pragma once

// The installed font families and faces as one engine's Pango font map offers
// them, the OpenType features of a face, the rules of per-run feature
// switches, and the generic family that stands in for a missing one.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/checked_cell.hpp"

typedef struct _PangoFontMap PangoFontMap;
typedef struct _PangoContext PangoContext;

namespace text::fonts {

// OpenType feature tag to on or off, holding only tags whose state differs
// from their default.
using FeatureMap = std::map<std::string, bool, std::less<>>;

// Generic family names, matched with ASCII case folding only.
inline constexpr std::string_view GENERIC_FAMILIES[] = {
    "Sans Serif", "Serif", "Monospace", "Sans", "sans-serif", "serif", "monospace", "system-ui",
};

// One face of a font-map family, as read from Pango.
struct FaceInfo {
  std::string name;
  int weight = 400;  // Pango's weight number
  bool slanted = false;
  bool synthesized = false;
};

struct FamilyInfo {
  std::string name;
  std::vector<FaceInfo> faces;
};

class FontCatalog {
 public:
  // Reads the font map's families and faces (references to them are
  // released before returning).
  [[nodiscard]] static FontCatalog make(PangoFontMap* font_map);
  // The catalogue of the given families, in font-map order.
  [[nodiscard]] static FontCatalog from_families(std::span<const FamilyInfo> families);

  FontCatalog(FontCatalog&& other) noexcept;
  FontCatalog& operator=(FontCatalog&&) = delete;
  FontCatalog(const FontCatalog&) = delete;
  FontCatalog& operator=(const FontCatalog&) = delete;

  // Sorted by lower-case form (stable), identical names once.
  [[nodiscard]] const std::vector<std::string>& families() const { return families_; }
  // Whether the name is a generic family or (case-insensitively) installed.
  // O(1) after one lower-casing.
  [[nodiscard]] bool has_family(std::string_view name) const;
  // Face names of the family, by weight, then upright first, then name.
  [[nodiscard]] std::vector<std::string> faces(std::string_view family) const;
  // Feature tags the face's font file provides (GSUB and GPOS). The first
  // call for a pair runs fc-match and reads the file; every answer, failures
  // included, is kept for the catalogue's life.
  [[nodiscard]] std::set<std::string> font_features(std::string_view family,
                                                    std::string_view style) const;

 private:
  FontCatalog() = default;

  std::vector<std::string> families_;
  std::unordered_set<std::string> family_keys_;
  std::unordered_map<std::string, std::vector<std::string>> faces_by_family_;
  mutable base::CheckedCell<std::map<std::pair<std::string, std::string>, std::set<std::string>>>
      feature_cache_;
};

// The catalogue of the context's font map. Stops the process when the
// context has none.
[[nodiscard]] FontCatalog build_catalog(PangoContext* context);

// The fontconfig pattern that names the family and style, with fontconfig's
// syntax characters in them escaped.
[[nodiscard]] std::string fontconfig_pattern(std::string_view family, std::string_view style);

// The sorted GSUB and GPOS feature tags of a font file (of the first font of
// a collection). Bounds-checked; malformed data gives fewer tags.
[[nodiscard]] std::set<std::string> read_feature_tags(std::string_view data);

// "Monospace", "Sans Serif" or "Serif", by keywords in the name.
[[nodiscard]] std::string_view generic_family_for(std::string_view family);

[[nodiscard]] bool is_default_feature(std::string_view tag);
[[nodiscard]] bool feature_enabled(const FeatureMap& features, std::string_view tag);
// Stores the state, or removes the entry when the state is the default.
// Returns the state stored before, if any.
std::optional<bool> set_feature(FeatureMap& features, std::string_view tag, bool on);

}  // namespace text::fonts
