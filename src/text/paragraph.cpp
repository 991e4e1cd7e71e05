#include <pango/pango.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <atomic>
#include <deque>
#include <unordered_map>

#include "base/check.hpp"
#include "base/utf8.hpp"
#include "text/hyphenator.hpp"
#include "text/layout.hpp"
#include "text/layout_internal.hpp"
#include "text/unicode.hpp"

namespace text::layout {

namespace {

constexpr std::string_view kSoftHyphen = "\xC2\xAD";

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

bool on_boundary(std::string_view s, std::size_t offset) {
  return offset == s.size() || (offset < s.size() && !is_continuation(s[offset]));
}

// Lengths handed to Pango as integers: NaN becomes 0, the rest is clamped
// to the 32-bit range.
int clamp_to_int(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

int truncated_units(double v) {
  return clamp_to_int(std::trunc(v * PANGO_SCALE));
}

int rounded_units(double v) {
  return clamp_to_int(std::round(v * PANGO_SCALE));
}

guint16 color_channel(float c) {
  if (!(c > 0.0f)) return 0;
  if (c >= 1.0f) return 65535;
  return static_cast<guint16>(std::lround(c * 65535.0f));
}


void insert(PangoAttrList* list, PangoAttribute* attr, guint start, guint end) {
  attr->start_index = start;
  attr->end_index = end;
  pango_attr_list_insert(list, attr);
}

// Appends one character as valid UTF-8; the characters Pango refuses (NUL,
// invalid sequences) become U+FFFD.
void append_char(std::string& out, char32_t c) {
  base::append_utf8(out, c == 0 ? base::kReplacementChar : c);
}

}  // namespace

std::vector<Paragraph> split_paragraphs(std::string_view text) {
  std::vector<Paragraph> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      out.push_back(Paragraph{out.size(), start, i});
      start = i + 1;
    }
  }
  out.push_back(Paragraph{out.size(), start, text.size()});
  return out;
}

PangoFontDescription* Shaper::font_description(const RunFormat& format) {
  std::string words;
  const std::string_view style = base::trim_white_space(format.style);
  if (!(style.empty() || style == "Book" || style == "Roman" || style == "Normal" ||
        style == "Regular")) {
    std::string rest(style);
    for (std::size_t at; (at = rest.find("Regular")) != std::string::npos;) rest.erase(at, 7);
    words = std::string(base::trim_white_space(rest));
  }
  const std::string family = fonts().has_family(format.family)
                                 ? format.family
                                 : std::string(fonts::generic_family_for(format.family));
  // The style words are parsed after a placeholder family, and the family is
  // set on its own, so that a family name ending in a style word or a number
  // keeps its words.
  PangoFontDescription* desc =
      pango_font_description_from_string(words.empty() ? "" : ("Sans, " + words).c_str());
  pango_font_description_set_family(desc, base::to_valid_utf8(family).c_str());
  // FreeType refuses sizes near 65536 pixels; far larger ones are clamped.
  constexpr double kMaxSize = 30000.0;
  const double size = std::min(std::max(0.1, format.size), kMaxSize);
  pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
  return desc;
}

namespace {

// The shaped paragraphs this thread made last, by paragraph layout id. Ids
// are never reused, so a layout made at the address of one let go never
// finds the other's shapes.
struct RecentShapes {
  std::deque<std::uint64_t> order;  // oldest first
  std::unordered_map<std::uint64_t, std::shared_ptr<const ShapedParagraph>> by_id;
  std::size_t bytes = 0;
};

thread_local RecentShapes recent_shapes;

std::atomic<std::uint64_t> next_paragraph_id{1};

void keep_shaped(std::uint64_t id, std::shared_ptr<const ShapedParagraph> shaped) {
  RecentShapes& r = recent_shapes;
  auto [at, fresh] = r.by_id.try_emplace(id);
  if (fresh) {
    r.order.push_back(id);
  } else {
    r.bytes -= at->second->from_pango.size();
  }
  r.bytes += shaped->from_pango.size();
  at->second = std::move(shaped);
  while (r.bytes > TextEngine::kShapedBytes && r.order.size() > 1) {
    auto it = r.by_id.find(r.order.front());
    r.bytes -= it->second->from_pango.size();
    r.by_id.erase(it);
    r.order.pop_front();
  }
}

}  // namespace

std::shared_ptr<const ShapedParagraph> recent_shaped(std::uint64_t id) {
  const RecentShapes& r = recent_shapes;
  auto it = r.by_id.find(id);
  return it != r.by_id.end() ? it->second : nullptr;
}

std::shared_ptr<const ShapedParagraph> TextLayout::shaped(std::size_t t) const {
  MQL_CHECK(t < paragraphs.size(), "paragraph layout index out of range");
  const ParagraphLayout& p = *paragraphs[t];
  if (auto kept = recent_shaped(p.id)) return kept;
  MQL_CHECK(shaper_ != nullptr, "a layout made by an engine");
  // The same bytes, format and box shape the same lines: the paragraph's
  // key says so for every layout that shares it.
  const std::size_t start = paragraph_start(t);
  (void)shaper_->shape(content, p.format, p.box_width, start, start + p.length, p.id);
  std::shared_ptr<const ShapedParagraph> made = recent_shaped(p.id);
  MQL_CHECK(made != nullptr && made->lines.size() >= p.lines.size(),
            "a paragraph shaped again into fewer lines");
  return made;
}

ParagraphLayout TextEngine::layout_paragraph(const TextContent& c, std::size_t index,
                                             std::size_t start, std::size_t end) {
  auto entry = c.para_formats.find(index);
  const ParagraphFormat& pf = entry != c.para_formats.end() ? entry->second : c.para;
  std::optional<double> box;
  if (c.area) box = c.area->width;
  return shaper_->shape(c, pf, box, start, end);
}

ParagraphLayout Shaper::shape(const TextContent& c, const ParagraphFormat& pf,
                              std::optional<double> box_width, std::size_t start,
                              std::size_t end, std::uint64_t id) {
  MQL_CHECK(start <= end && end <= c.text.size(), "paragraph range outside the text");
  MQL_CHECK(on_boundary(c.text, start) && on_boundary(c.text, end),
            "paragraph range inside a character");
  const std::string_view text = std::string_view(c.text).substr(start, end - start);
  const std::size_t len = text.size();

  ParagraphLayout out;
  out.format = pf;
  out.length = len;
  out.box_width = box_width;
  out.id = id != 0 ? id : next_paragraph_id.fetch_add(1, std::memory_order_relaxed);
  auto shaped = std::make_shared<ShapedParagraph>();
  ShapedParagraph& s = *shaped;

  // The Pango text with soft hyphens, and the maps both ways.
  std::string pango;
  pango.reserve(len + len / 4 + 4);
  s.to_pango.assign(len + 1, 0);
  s.from_pango.reserve(len + len / 4 + 4);
  auto copy_char = [&](std::size_t from, std::size_t to, char32_t ch) {
    const std::size_t at = pango.size();
    for (std::size_t k = from; k < to; ++k) s.to_pango[k] = at;
    append_char(pango, ch);
    s.from_pango.insert(s.from_pango.end(), pango.size() - at, from);
  };
  std::vector<std::size_t> word_chars;
  for (std::size_t i = 0; i < len;) {
    std::size_t next = i;
    const char32_t ch = base::decode_utf8(text, next);
    if (!(pf.hyphenate && unicode::is_alphabetic(ch))) {
      copy_char(i, next, ch);
      i = next;
      continue;
    }
    word_chars.clear();
    std::size_t w = i;
    while (w < len) {
      std::size_t after = w;
      if (!unicode::is_alphabetic(base::decode_utf8(text, after))) break;
      word_chars.push_back(w);
      w = after;
    }
    std::vector<std::size_t> breaks;
    if (word_chars.size() >= pf.hyphen_min_word) {
      breaks =
          hyphenator::hyphenate(text.substr(i, w - i), pf.hyphen_min_before, pf.hyphen_min_after);
    }
    std::size_t b = 0;
    for (std::size_t k = 0; k < word_chars.size(); ++k) {
      while (b < breaks.size() && breaks[b] < k) ++b;
      const std::size_t from = word_chars[k];
      if (k > 0 && b < breaks.size() && breaks[b] == k) {
        pango += kSoftHyphen;
        s.from_pango.insert(s.from_pango.end(), kSoftHyphen.size(), from);
      }
      std::size_t to = from;
      const char32_t letter = base::decode_utf8(text, to);
      copy_char(from, to, letter);
    }
    i = w;
  }
  s.to_pango[len] = pango.size();
  s.from_pango.push_back(len);

  PangoLayout* layout = pango_layout_new(context_);
  s.layout = PangoRef<PangoLayout>::adopt(layout);
  pango_layout_set_text(layout, pango.data(), static_cast<int>(pango.size()));
  {
    PangoFontDescription* desc = font_description(c.base);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
  }
  pango_layout_set_spacing(layout, 0);

  // Cut points: where runs, marks and kerned characters begin and end.
  std::vector<std::size_t> cuts{0, len};
  auto inside = [&](std::size_t absolute) { return absolute > start && absolute < end; };
  for (const format::FormatRun& r : c.runs) {
    if (inside(r.start)) cuts.push_back(r.start - start);
    if (inside(r.end)) cuts.push_back(r.end - start);
  }
  for (const format::TextMark& m : c.marks) {
    if (inside(m.start)) cuts.push_back(m.start - start);
    if (inside(m.end)) cuts.push_back(m.end - start);
  }
  for (auto it = c.kerns.upper_bound(start); it != c.kerns.end() && it->first < end; ++it) {
    const std::size_t k = it->first - start;
    cuts.push_back(k);
    std::size_t before = k - 1;
    while (before > 0 && is_continuation(text[before])) --before;
    cuts.push_back(before);
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

  PangoAttrList* attrs = pango_attr_list_new();
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    const std::size_t a = cuts[k];
    const std::size_t b = cuts[k + 1];
    if (!on_boundary(text, a) || !on_boundary(text, b)) continue;
    const guint pa = static_cast<guint>(s.to_pango[a]);
    const guint pb = static_cast<guint>(s.to_pango[b]);
    const std::size_t abs_a = start + a;

    const RunFormat* fmt = &c.base;
    for (const format::FormatRun& r : c.runs) {
      if (r.start <= abs_a && abs_a < r.end) {
        fmt = &r.format;
        break;
      }
    }
    double kern = 0.0;
    if (b > 0 && b < len) {
      if (auto k = c.kerns.find(start + b); k != c.kerns.end()) kern = k->second;
    }
    std::optional<Rgba> mark_color;
    for (const format::TextMark& m : c.marks) {
      if (m.start <= abs_a && abs_a < m.end) {
        mark_color = m.color;
        break;
      }
    }

    if (!(*fmt == c.base)) {
      PangoFontDescription* desc = font_description(*fmt);
      insert(attrs, pango_attr_font_desc_new(desc), pa, pb);
      pango_font_description_free(desc);
    }
    const int spacing = rounded_units((kern + fmt->tracking) / 1000.0 * fmt->size);
    if (spacing != 0) insert(attrs, pango_attr_letter_spacing_new(spacing), pa, pb);
    if (fmt->baseline_shift != 0.0) {
      insert(attrs, pango_attr_rise_new(rounded_units(fmt->baseline_shift)), pa, pb);
    }
    switch (fmt->text_case) {
      case format::TextCase::AllCaps:
        insert(attrs, pango_attr_text_transform_new(PANGO_TEXT_TRANSFORM_UPPERCASE), pa, pb);
        break;
      case format::TextCase::SmallCaps:
        insert(attrs, pango_attr_variant_new(PANGO_VARIANT_SMALL_CAPS), pa, pb);
        break;
      case format::TextCase::Lower:
        insert(attrs, pango_attr_text_transform_new(PANGO_TEXT_TRANSFORM_LOWERCASE), pa, pb);
        break;
      case format::TextCase::Title:
        insert(attrs, pango_attr_text_transform_new(PANGO_TEXT_TRANSFORM_CAPITALIZE), pa, pb);
        break;
      case format::TextCase::Normal:
        break;
    }
    std::string settings;
    for (const auto& [tag, on] : fmt->features) {
      if (!settings.empty()) settings += ',';
      settings += tag;
      settings += on ? "=1" : "=0";
    }
    if (c.kerning != 0 && !fmt->features.contains("kern")) {
      if (!settings.empty()) settings += ',';
      settings += "kern=0";
    }
    if (!settings.empty()) {
      insert(attrs, pango_attr_font_features_new(base::to_valid_utf8(settings).c_str()), pa, pb);
    }
    const std::optional<Rgba>& color = mark_color ? mark_color : fmt->fill;
    if (color) {
      insert(attrs,
             pango_attr_foreground_new(color_channel(color->r), color_channel(color->g),
                                       color_channel(color->b)),
             pa, pb);
    }
  }
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);

  if (box_width) {
    const double scale = std::max(1.0, c.horizontal_scale) / 100.0;
    out.x_shift = pf.left_indent + (pf.first_line_indent < 0.0 ? pf.first_line_indent : 0.0);
    out.wrap_width = std::max(1.0, (*box_width - pf.right_indent - out.x_shift) / scale);
    pango_layout_set_width(layout, truncated_units(out.wrap_width));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_indent(layout, truncated_units(pf.first_line_indent / scale));
    PangoAlignment alignment = PANGO_ALIGN_LEFT;
    if (pf.align == format::Align::Center) alignment = PANGO_ALIGN_CENTER;
    if (pf.align == format::Align::Right) alignment = PANGO_ALIGN_RIGHT;
    pango_layout_set_alignment(layout, alignment);
    const auto code = static_cast<unsigned>(pf.align);
    if (code >= 3 && code <= 6) {
      pango_layout_set_justify(layout, TRUE);
      pango_layout_set_justify_last_line(layout, pf.align == format::Align::JustifyAll);
    }
  } else {
    pango_layout_set_width(layout, -1);
    pango_layout_set_wrap(layout, PANGO_WRAP_CHAR);
    pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
    out.x_shift = 0.0;
    out.wrap_width = 0.0;
  }

  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    const int baseline = pango_layout_iter_get_baseline(iter);
    PangoLineRecord record;
    s.lines.push_back(PangoRef<PangoLayoutLine>::adopt(pango_layout_line_ref(line)));
    record.logical_x = logical.x;
    record.logical_width = logical.width;
    record.ascent = saturate_int(std::int64_t{baseline} - logical.y);
    record.descent = saturate_int(std::int64_t{logical.y} + logical.height - baseline);
    out.lines.push_back(std::move(record));
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  measure_lines(out, s, text);
  keep_shaped(out.id, std::move(shaped));
  return out;
}

}  // namespace text::layout
