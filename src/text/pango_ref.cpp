#include <pango/pango.h>

#include "text/layout.hpp"

namespace text::layout {

template <>
PangoLayout* PangoRef<PangoLayout>::acquire(PangoLayout* p) {
  return static_cast<PangoLayout*>(g_object_ref(p));
}
template <>
void PangoRef<PangoLayout>::release(PangoLayout* p) {
  g_object_unref(p);
}

template <>
PangoLayoutLine* PangoRef<PangoLayoutLine>::acquire(PangoLayoutLine* p) {
  return pango_layout_line_ref(p);
}
template <>
void PangoRef<PangoLayoutLine>::release(PangoLayoutLine* p) {
  pango_layout_line_unref(p);
}

template <>
PangoFont* PangoRef<PangoFont>::acquire(PangoFont* p) {
  return static_cast<PangoFont*>(g_object_ref(p));
}
template <>
void PangoRef<PangoFont>::release(PangoFont* p) {
  g_object_unref(p);
}

template <>
PangoGlyphString* PangoRef<PangoGlyphString>::acquire(PangoGlyphString* p) {
  return pango_glyph_string_copy(p);
}
template <>
void PangoRef<PangoGlyphString>::release(PangoGlyphString* p) {
  pango_glyph_string_free(p);
}

std::string_view ShapedParagraph::pango_text() const {
  if (!layout) return {};
  const char* t = pango_layout_get_text(layout.get());
  return t != nullptr ? std::string_view(t) : std::string_view();
}

}  // namespace text::layout
