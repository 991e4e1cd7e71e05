#pragma once

// The part of a named text style that text content reads: its own base font
// values and its stored formats.

#include <cstdint>
#include <memory>
#include <optional>

#include "model/ids.hpp"
#include "model/rich_text.hpp"

namespace model {

enum class StyleKind : std::uint8_t { Character, Paragraph };

// The formats a style stores; shared between versions, copied on write.
struct StyleFormats {
  CharFormat chars;
  ParaFormat para;
  friend bool operator==(const StyleFormats&, const StyleFormats&) = default;
};

struct NamedStyle {
  TextStyleId id;
  StyleKind kind = StyleKind::Character;  // a paragraph style carries character fields too
  SharedText name;
  SharedText family{"Sans Serif"};
  SharedText style{"Regular"};
  double size = 24.0;
  double tracking = 0.0;
  std::optional<double> leading;
  std::shared_ptr<const StyleFormats> formats =
      std::make_shared<const StyleFormats>();  // never null

  // The stored paragraph format with the style's own leading.
  [[nodiscard]] ParaFormat para_format() const;

  // Takes the character format's family, style, size and tracking and the
  // paragraph format's leading as the style's own, and stores both formats;
  // the stored record is replaced only when they differ from it, so an
  // unchanged style keeps sharing it. id, name and kind stay.
  static void set_formats(NamedStyle& style, const CharFormat& chars, const ParaFormat& para);

  friend bool operator==(const NamedStyle& a, const NamedStyle& b);
};

struct TextStyleRef {
  // The style's character format: the stored one with the style's own
  // family, style, size and tracking.
  [[nodiscard]] static CharFormat resolve(const NamedStyle& style);
};

}  // namespace model
