#pragma once

// A named text style: a character or paragraph style that the user named
// and that text follows. The most edited values (family, face, size,
// tracking, leading) are the style's own fields and win over the stored
// formats; the complete settings live in one shared record that is replaced
// only when it changes, so unchanged styles stay shared between snapshots.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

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
  TextStyleId id;  // from the process-wide id counter; its key in the document
  StyleKind kind = StyleKind::Character;  // a paragraph style carries character fields too
  SharedText name;
  SharedText family{"Sans Serif"};
  SharedText style{"Regular"};  // the face within the family
  double size = 24.0;
  double tracking = 0.0;
  std::optional<double> leading;
  // The typography design token the style follows, if any.
  std::optional<std::uint64_t> type_token;
  std::shared_ptr<const StyleFormats> formats =
      std::make_shared<const StyleFormats>();  // never null

  // A character style with a fresh id, the name, "Sans Serif" "Regular" at
  // `size`, and default formats (which say 24 whatever `size` is: the
  // style's own size wins wherever it is resolved).
  [[nodiscard]] static NamedStyle make(std::string_view name, double size);

  // The stored character format with the style's own family, face, size and
  // tracking.
  [[nodiscard]] static CharFormat char_style(const NamedStyle& style);
  // The stored paragraph format with the style's own leading.
  [[nodiscard]] static ParaFormat para_style(const NamedStyle& style);

  // Takes the character format's family, face, size and tracking and the
  // paragraph format's leading as the style's own, and stores both formats;
  // the stored record is kept (the very same one) when they equal it, so an
  // unchanged style keeps sharing it. id, name, kind and type_token stay.
  static void set_styles(NamedStyle& style, const CharFormat& chars, const ParaFormat& para);

  // The same operations under the names the text and file code use.
  static void set_formats(NamedStyle& style, const CharFormat& chars, const ParaFormat& para) {
    set_styles(style, chars, para);
  }
  [[nodiscard]] ParaFormat para_format() const { return para_style(*this); }

  // Every field, the stored formats by content (a NaN inside makes a style
  // unequal even to itself).
  friend bool operator==(const NamedStyle& a, const NamedStyle& b);
};

struct TextStyleRef {
  // NamedStyle::char_style.
  [[nodiscard]] static CharFormat resolve(const NamedStyle& style) {
    return NamedStyle::char_style(style);
  }
};

}  // namespace model
