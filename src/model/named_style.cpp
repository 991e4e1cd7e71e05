#include "model/named_style.hpp"

namespace model {

ParaFormat NamedStyle::para_format() const {
  ParaFormat p = formats->para;
  p.leading = leading;
  return p;
}

void NamedStyle::set_formats(NamedStyle& style, const CharFormat& chars, const ParaFormat& para) {
  style.family = chars.family;
  style.style = chars.style;
  style.size = chars.size;
  style.tracking = chars.tracking;
  style.leading = para.leading;
  if (style.formats && style.formats->chars == chars && style.formats->para == para) return;
  style.formats = std::make_shared<const StyleFormats>(StyleFormats{chars, para});
}

CharFormat TextStyleRef::resolve(const NamedStyle& style) {
  CharFormat f = style.formats->chars;
  f.family = style.family;
  f.style = style.style;
  f.size = style.size;
  f.tracking = style.tracking;
  return f;
}

bool operator==(const NamedStyle& a, const NamedStyle& b) {
  if (!(a.id == b.id) || a.kind != b.kind || a.size != b.size || a.tracking != b.tracking ||
      a.leading != b.leading || a.name != b.name || a.family != b.family || a.style != b.style) {
    return false;
  }
  if (a.formats == b.formats) return true;
  return a.formats && b.formats && *a.formats == *b.formats;
}

}  // namespace model
