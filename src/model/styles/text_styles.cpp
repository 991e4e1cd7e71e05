#include "model/styles/text_styles.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "model/text/runs.hpp"

namespace model::text_ops {

namespace {

using rich::ParaFormatMap;
using rich::Run;
using rich::TextRun;

bool same_features(const CharFormat& a, const CharFormat& b) {
  return a.features == b.features || *a.features == *b.features;
}

// An offset from outside: at most the text length, on a character boundary.
std::uint64_t clamp_offset(std::string_view text, std::uint64_t offset) {
  return base::snap_to_char_boundary(text, std::min<std::uint64_t>(offset, text.size()));
}

std::uint64_t line_feeds(std::string_view text) {
  return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

std::uint64_t paragraph_of(std::string_view text, std::uint64_t offset) {
  return line_feeds(text.substr(0, offset));
}

struct Paragraphs {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

// The first and last paragraph a range touches: its start's, and that of
// its end minus one (not before the start). A range ending just after a
// line feed stops in that paragraph.
Paragraphs paragraphs_of(std::string_view text, const ByteRange& range) {
  const std::uint64_t start = clamp_offset(text, range.start);
  std::uint64_t last = range.end == 0 ? 0 : range.end - 1;
  last = clamp_offset(text, std::max(last, range.start));
  return {paragraph_of(text, start),
          std::min(paragraph_of(text, std::max(last, start)), line_feeds(text))};
}

ParaFormat paragraph_format(const TextRun& run, std::uint64_t paragraph) {
  const auto it = run.rich->para_formats->find(paragraph);
  return it != run.rich->para_formats->end() ? it->second : run.base_para_format();
}

// A stretch of bytes to edit, with a tag that the change is handed.
struct Span {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::size_t tag = 0;
};

// Calls `change(format, tag)` once per group of equally formatted bytes in
// each span (spans in increasing order, apart) and writes the runs back when
// any group changed. Works on the runs: it costs the runs and the spans,
// not one format per byte.
template <class Change>
void edit_spans(TextRun& run, std::vector<Span> spans, Change change) {
  const std::string_view text = run.text.view();
  std::erase_if(spans, [&](Span& s) {
    s.start = clamp_offset(text, s.start);
    s.end = std::max(clamp_offset(text, s.end), s.start);
    return s.start >= s.end;
  });
  if (spans.empty()) return;
  const std::vector<Run>& present = *run.rich->runs;
  bool changed = false;

  if (!rich::runs::well_ordered(present)) {
    // Overlapping runs made by hand: one format per byte.
    std::vector<CharFormat> bytes = run.byte_formats();
    for (const Span& span : spans) {
      for (std::uint64_t i = span.start; i < span.end;) {
        std::uint64_t j = i + 1;
        while (j < span.end && bytes[j] == bytes[i]) ++j;
        CharFormat format = bytes[i];
        if (change(format, span.tag)) {
          std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                    bytes.begin() + static_cast<std::ptrdiff_t>(j), format);
          changed = true;
        }
        i = j;
      }
    }
    if (changed) run.set_byte_formats(bytes);
    return;
  }

  const CharFormat base = run.base_char_format();
  const std::uint64_t length = text.size();
  std::vector<Run> next;
  next.reserve(present.size() + 2 * spans.size());
  std::size_t k = 0;     // the first run that may reach past `at`
  std::uint64_t at = 0;  // every byte before it is in `next`
  // The pieces of [at, b): runs clipped to it, and with `edit` the gaps
  // between them (base format) too, each changed.
  const auto take = [&](std::uint64_t b, const Span* edit) {
    const auto emit = [&](std::uint64_t s, std::uint64_t e, const CharFormat& f) {
      if (!edit) {
        next.push_back(Run{s, e, f});
        return;
      }
      CharFormat g = f;
      if (change(g, edit->tag)) changed = true;
      next.push_back(Run{s, e, std::move(g)});
    };
    std::uint64_t pos = at;
    for (std::size_t j = k; j < present.size() && present[j].start < b; ++j) {
      const Run& r = present[j];
      const std::uint64_t s = std::max(r.start, pos);
      const std::uint64_t e = std::min({r.end, b, length});
      if (s >= e) continue;
      if (edit && pos < s) emit(pos, s, base);
      emit(s, e, r.format);
      pos = e;
    }
    if (edit && pos < b) emit(pos, b, base);
    while (k < present.size() && present[k].end <= b) ++k;
    at = b;
  };
  for (const Span& span : spans) {
    take(span.start, nullptr);
    take(span.end, &span);
  }
  take(length, nullptr);
  if (changed) rich::runs::write(run, rich::runs::canonical(next, base, length));
}

// Calls `change` once per group of equally formatted bytes in [start, end).
template <class Change>
void edit_bytes(TextRun& run, std::uint64_t start, std::uint64_t end, Change change) {
  edit_spans(run, {Span{start, end, 0}}, [&](CharFormat& f, std::size_t) { return change(f); });
}

// The paragraph link of paragraph i (its entry, or the base format).
std::optional<TextStyleId> paragraph_link(const TextRun& run, std::uint64_t paragraph) {
  const auto it = run.rich->para_formats->find(paragraph);
  return it != run.rich->para_formats->end() ? it->second.paragraph_style
                                             : run.rich->para.paragraph_style;
}

// The byte spans of the listed paragraphs (increasing), in one pass over
// the text; each span's tag is its place in the list.
std::vector<Span> spans_of(std::string_view text, const std::vector<std::uint64_t>& paragraphs) {
  std::vector<Span> out;
  out.reserve(paragraphs.size());
  std::uint64_t paragraph = 0;
  std::size_t start = 0;
  for (std::size_t n = 0; n < paragraphs.size(); ++n) {
    while (paragraph < paragraphs[n] && start <= text.size()) {
      const std::size_t lf = text.find('\n', start);
      start = lf == std::string_view::npos ? text.size() + 1 : lf + 1;
      ++paragraph;
    }
    if (start > text.size()) break;
    const std::size_t lf = text.find('\n', start);
    out.push_back(Span{start, lf == std::string_view::npos ? text.size() : lf + 1, n});
  }
  return out;
}

// Calls `change` on the base character format and on every run's format.
template <class Change>
void edit_all_chars(TextRun& run, Change change) {
  CharFormat base = run.base_char_format();
  if (change(base)) set_base_char_format(run, std::move(base));
  if (run.rich->runs->empty()) return;
  std::vector<Run> runs = *run.rich->runs;
  bool changed = false;
  for (Run& r : runs) changed = change(r.format) || changed;
  if (changed) run.rich_mut().runs = std::make_shared<const std::vector<Run>>(std::move(runs));
}

// Stores `change` of each paragraph's format from `first` to `last` as its
// entry.
template <class Change>
void edit_paragraphs(TextRun& run, std::uint64_t first, std::uint64_t last, Change change) {
  if (last < first) return;
  ParaFormatMap formats = *run.rich->para_formats;
  for (std::uint64_t i = first; i <= last; ++i) {
    ParaFormat format = paragraph_format(run, i);
    change(format);
    formats.insert_or_assign(i, std::move(format));
  }
  run.rich_mut().para_formats = std::make_shared<const ParaFormatMap>(std::move(formats));
}

// Calls `change` on the base paragraph format and on every entry.
template <class Change>
void edit_all_paragraphs(TextRun& run, Change change) {
  ParaFormat base = run.base_para_format();
  if (change(base)) set_base_para_format(run, std::move(base));
  if (run.rich->para_formats->empty()) return;
  ParaFormatMap formats = *run.rich->para_formats;
  bool changed = false;
  for (auto& [index, format] : formats) changed = change(format) || changed;
  if (changed) {
    run.rich_mut().para_formats = std::make_shared<const ParaFormatMap>(std::move(formats));
  }
}

void copy_style_para_fields(ParaFormat& target, const ParaFormat& source) {
  target.align = source.align;
  target.leading = source.leading;
  target.left_indent = source.left_indent;
  target.right_indent = source.right_indent;
  target.first_line_indent = source.first_line_indent;
  target.space_before = source.space_before;
  target.space_after = source.space_after;
}

template <class T>
void rebase_field(T& target, const T& old_value, const T& new_value) {
  if (target == old_value) target = new_value;
}

std::shared_ptr<const NamedStyle> find_style(const Document& doc, const StyleLookup& lookup,
                                             TextStyleId id) {
  return lookup ? lookup(doc, id) : doc.text_style(id);
}

}  // namespace

void copy_style_char_fields(CharFormat& target, const CharFormat& source) {
  target.family = source.family;
  target.style = source.style;
  target.size = source.size;
  target.tracking = source.tracking;
  target.baseline_shift = source.baseline_shift;
  target.text_case = source.text_case;
  target.underline = source.underline;
  target.strikethrough = source.strikethrough;
  target.features = source.features;
}

bool char_matches_style(const CharFormat& chars, const CharFormat& style_chars) {
  return chars.family == style_chars.family && chars.style == style_chars.style &&
         chars.size == style_chars.size && chars.tracking == style_chars.tracking &&
         chars.baseline_shift == style_chars.baseline_shift &&
         chars.text_case == style_chars.text_case && chars.underline == style_chars.underline &&
         chars.strikethrough == style_chars.strikethrough && same_features(chars, style_chars);
}

bool para_matches_style(const ParaFormat& para, const ParaFormat& style_para) {
  return para.align == style_para.align && para.leading == style_para.leading &&
         para.left_indent == style_para.left_indent &&
         para.right_indent == style_para.right_indent &&
         para.first_line_indent == style_para.first_line_indent &&
         para.space_before == style_para.space_before && para.space_after == style_para.space_after;
}

void rebase_char_fields(CharFormat& target, const CharFormat& old_chars,
                        const CharFormat& new_chars) {
  rebase_field(target.family, old_chars.family, new_chars.family);
  rebase_field(target.style, old_chars.style, new_chars.style);
  rebase_field(target.size, old_chars.size, new_chars.size);
  rebase_field(target.tracking, old_chars.tracking, new_chars.tracking);
  rebase_field(target.baseline_shift, old_chars.baseline_shift, new_chars.baseline_shift);
  rebase_field(target.text_case, old_chars.text_case, new_chars.text_case);
  rebase_field(target.underline, old_chars.underline, new_chars.underline);
  rebase_field(target.strikethrough, old_chars.strikethrough, new_chars.strikethrough);
  if (same_features(target, old_chars)) target.features = new_chars.features;
}

void apply_named_style(TextRun& run, std::optional<ByteRange> range, const NamedStyle& style) {
  const CharFormat chars = NamedStyle::char_style(style);
  if (style.kind == StyleKind::Character) {
    const auto link = [&](CharFormat& f) {
      copy_style_char_fields(f, chars);
      f.character_style = style.id;
      return true;
    };
    if (range) {
      edit_bytes(run, range->start, std::max(range->end, range->start), link);
    } else {
      edit_all_chars(run, link);
    }
    run.normalise();
    return;
  }

  const ParaFormat para = NamedStyle::para_style(style);
  const auto update = [&](ParaFormat& p) {
    copy_style_para_fields(p, para);
    p.paragraph_style = style.id;
    return true;
  };
  // The style's character fields reach characters without a style of their own.
  const auto reach = [&](CharFormat& f) {
    if (f.character_style) return false;
    copy_style_char_fields(f, chars);
    return true;
  };
  if (range) {
    const Paragraphs p = paragraphs_of(run.text.view(), *range);
    edit_paragraphs(run, p.first, p.last, update);
    run.normalise();
    if (const auto span = paragraph_span(run, range))
      edit_bytes(run, span->start, span->end, reach);
  } else {
    edit_all_paragraphs(run, update);
    edit_all_chars(run, reach);
  }
  run.normalise();
}

void detach_style(TextRun& run, std::optional<ByteRange> range, bool paragraph) {
  if (paragraph) {
    const auto unlink = [](ParaFormat& p) {
      const bool had = p.paragraph_style.has_value();
      p.paragraph_style.reset();
      return had;
    };
    if (range) {
      const Paragraphs p = paragraphs_of(run.text.view(), *range);
      edit_paragraphs(run, p.first, p.last, unlink);
    } else {
      edit_all_paragraphs(run, unlink);
    }
  } else {
    const auto unlink = [](CharFormat& f) {
      const bool had = f.character_style.has_value();
      f.character_style.reset();
      return had;
    };
    if (range) {
      edit_bytes(run, range->start, std::max(range->end, range->start), unlink);
    } else {
      edit_all_chars(run, unlink);
    }
  }
  run.normalise();
}

void clear_overrides(TextRun& run, std::optional<ByteRange> range, bool paragraph,
                     const Document& doc, const StyleLookup& lookup) {
  const std::string_view text = run.text.view();
  if (paragraph) {
    // Each linked paragraph takes its style as applying it would, all in
    // one edit of the paragraph formats and one of the runs.
    const Paragraphs p = range ? paragraphs_of(text, *range) : Paragraphs{0, line_feeds(text)};
    std::vector<std::uint64_t> linked;
    std::vector<std::shared_ptr<const NamedStyle>> styles;
    for (std::uint64_t i = p.first; i <= p.last; ++i) {
      const auto link = paragraph_link(run, i);
      if (!link) continue;
      auto style = find_style(doc, lookup, *link);
      if (!style) continue;
      linked.push_back(i);
      styles.push_back(std::move(style));
    }
    if (linked.empty()) return;
    ParaFormatMap formats = *run.rich->para_formats;
    std::vector<CharFormat> chars;
    chars.reserve(styles.size());
    for (std::size_t n = 0; n < linked.size(); ++n) {
      const NamedStyle& style = *styles[n];
      ParaFormat format = paragraph_format(run, linked[n]);
      copy_style_para_fields(format, NamedStyle::para_style(style));
      format.paragraph_style = style.id;
      formats.insert_or_assign(linked[n], std::move(format));
      chars.push_back(NamedStyle::char_style(style));
    }
    run.rich_mut().para_formats = std::make_shared<const ParaFormatMap>(std::move(formats));
    run.normalise();
    edit_spans(run, spans_of(run.text.view(), linked), [&](CharFormat& f, std::size_t n) {
      if (f.character_style) return false;
      copy_style_char_fields(f, chars[n]);
      return true;
    });
    run.normalise();
    return;
  }
  const auto restore = [&](CharFormat& f) {
    if (!f.character_style) return false;
    const auto style = find_style(doc, lookup, *f.character_style);
    if (!style) return false;
    copy_style_char_fields(f, NamedStyle::char_style(*style));
    return true;
  };
  if (range) {
    edit_bytes(run, range->start, std::max(range->end, range->start), restore);
  } else {
    edit_all_chars(run, restore);
  }
  run.normalise();
}

NamedStyle redefine_style(const CharFormat& chars, const ParaFormat& para,
                          const NamedStyle& style) {
  CharFormat new_chars = NamedStyle::char_style(style);
  copy_style_char_fields(new_chars, chars);
  ParaFormat new_para = NamedStyle::para_style(style);
  if (style.kind == StyleKind::Paragraph) copy_style_para_fields(new_para, para);
  NamedStyle out = style;
  NamedStyle::set_styles(out, new_chars, new_para);
  return out;
}

void restyle_after_redefine(TextRun& run, const NamedStyle& old_style,
                            const NamedStyle& new_style) {
  const TextStyleId id = old_style.id;
  const CharFormat old_chars = NamedStyle::char_style(old_style);
  const CharFormat new_chars = NamedStyle::char_style(new_style);
  const auto rebase_unstyled = [&](CharFormat& f) {
    if (f.character_style) return false;
    rebase_char_fields(f, old_chars, new_chars);
    return true;
  };

  if (old_style.kind == StyleKind::Character) {
    edit_all_chars(run, [&](CharFormat& f) {
      if (f.character_style != id) return false;
      rebase_char_fields(f, old_chars, new_chars);
      return true;
    });
    run.normalise();
    return;
  }

  const std::string_view text = run.text.view();
  const std::uint64_t paragraphs = line_feeds(text) + 1;
  std::vector<std::uint64_t> using_style;
  for (std::uint64_t i = 0; i < paragraphs; ++i) {
    if (paragraph_link(run, i) == id) using_style.push_back(i);
  }
  if (using_style.empty()) return;
  if (using_style.size() == paragraphs) {
    edit_all_chars(run, rebase_unstyled);
  } else {
    edit_spans(run, spans_of(text, using_style),
               [&](CharFormat& f, std::size_t) { return rebase_unstyled(f); });
  }

  const ParaFormat old_para = NamedStyle::para_style(old_style);
  const ParaFormat new_para = NamedStyle::para_style(new_style);
  edit_all_paragraphs(run, [&](ParaFormat& p) {
    if (p.paragraph_style != id) return false;
    rebase_field(p.align, old_para.align, new_para.align);
    rebase_field(p.leading, old_para.leading, new_para.leading);
    rebase_field(p.left_indent, old_para.left_indent, new_para.left_indent);
    rebase_field(p.right_indent, old_para.right_indent, new_para.right_indent);
    rebase_field(p.first_line_indent, old_para.first_line_indent, new_para.first_line_indent);
    rebase_field(p.space_before, old_para.space_before, new_para.space_before);
    rebase_field(p.space_after, old_para.space_after, new_para.space_after);
    return true;
  });
  run.normalise();
}

bool has_overrides(const CharFormat& chars, const ParaFormat& para, const NamedStyle& style) {
  if (style.kind == StyleKind::Paragraph) {
    if (!para_matches_style(para, NamedStyle::para_style(style))) return true;
    if (chars.character_style) return false;
  }
  return !char_matches_style(chars, NamedStyle::char_style(style));
}

}  // namespace model::text_ops
