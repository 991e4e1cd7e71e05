#include "model/named_style.hpp"

namespace model {

NamedStyle NamedStyle::make(std::string_view name, double size) {
  NamedStyle style;
  style.id = TextStyleId{next_id()};
  style.name = SharedText(name);
  style.family = SharedText("Sans Serif");
  style.style = SharedText("Regular");
  style.formats = std::make_shared<const StyleFormats>();
  style.size = size;
  return style;
}

CharFormat NamedStyle::char_style(const NamedStyle& style) {
  CharFormat f = style.formats->chars;
  f.family = style.family;
  f.style = style.style;
  f.size = style.size;
  f.tracking = style.tracking;
  return f;
}

ParaFormat NamedStyle::para_style(const NamedStyle& style) {
  ParaFormat p = style.formats->para;
  p.leading = style.leading;
  return p;
}

void NamedStyle::set_styles(NamedStyle& style, const CharFormat& chars, const ParaFormat& para) {
  style.family = chars.family;
  style.style = chars.style;
  style.size = chars.size;
  style.tracking = chars.tracking;
  style.leading = para.leading;
  if (style.formats->chars == chars && style.formats->para == para) return;
  style.formats = std::make_shared<const StyleFormats>(StyleFormats{chars, para});
}

bool operator==(const NamedStyle& a, const NamedStyle& b) {
  return a.id == b.id && a.kind == b.kind && a.size == b.size && a.tracking == b.tracking &&
         a.leading == b.leading && a.type_token == b.type_token && a.name == b.name &&
         a.family == b.family && a.style == b.style && *a.formats == *b.formats;
}

}  // namespace model
