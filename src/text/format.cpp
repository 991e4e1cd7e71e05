#include "text/format.hpp"

#include <algorithm>
#include <utility>

#include "base/check.hpp"
#include "base/utf8.hpp"
#include "model/rich_text.hpp"

namespace text::format {

namespace {

bool is_boundary(std::string_view text, std::size_t offset) {
  return offset == text.size() ||
         (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80);
}

void check_offset(std::string_view text, std::size_t offset) {
  MQL_CHECK(offset <= text.size(), "text offset past the end of the text");
  MQL_CHECK(is_boundary(text, offset), "text offset inside a character");
}

std::size_t count_line_feeds(std::string_view s) {
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
}

// Maps offsets of a text that may hold invalid UTF-8 onto its repaired form;
// offsets inside a character go to the character's start.
class OffsetRepair {
 public:
  explicit OffsetRepair(std::string& text) : old_size_(text.size()) {
    if (base::is_valid_utf8(text)) {
      valid_ = text;
      return;
    }
    std::string repaired;
    repaired.reserve(text.size() + 8);
    map_.assign(text.size() + 1, 0);
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t from = i;
      const char32_t c = base::decode_utf8(text, i);
      for (std::size_t k = from; k < i; ++k) map_[k] = repaired.size();
      base::append_utf8(repaired, c);
    }
    map_[text.size()] = repaired.size();
    text = std::move(repaired);
    valid_ = text;
  }

  std::size_t old_size() const { return old_size_; }

  // Clamped to the text.
  std::size_t operator()(std::size_t offset) const {
    offset = std::min(offset, old_size_);
    if (map_.empty()) return base::snap_to_char_boundary(valid_, offset);
    return map_[offset];
  }

 private:
  std::size_t old_size_;
  std::string_view valid_;  // the repaired text, which outlives the repair
  std::vector<std::size_t> map_;  // empty when the text was valid
};

}  // namespace

TextContent TextContent::plain(std::string_view text) {
  TextContent c;
  c.text = std::string(text);
  return c;
}

const RunFormat& TextContent::format_at(std::size_t offset) const {
  for (const FormatRun& r : runs) {
    if (r.start <= offset && offset < r.end) return r.format;
  }
  if (offset >= text.size()) {
    for (const FormatRun& r : runs) {
      if (r.end == text.size() && r.start < r.end) return r.format;
    }
  }
  return base;
}

std::size_t TextContent::normalize_runs() {
  std::vector<FormatRun> kept;
  kept.reserve(runs.size());
  for (FormatRun& r : runs) {
    if (r.start >= r.end || r.format == base) continue;
    if (!kept.empty() && kept.back().end == r.start && kept.back().format == r.format) {
      kept.back().end = r.end;
      continue;
    }
    kept.push_back(std::move(r));
  }
  runs = std::move(kept);
  return runs.size();
}

void TextContent::set_format(std::size_t r0, std::size_t r1, const RunFormat& f) {
  if (r0 >= r1) return;
  for (const FormatRun& r : runs) {
    if (r.start <= r0 && r.end >= r1 && r.format == f) return;
  }
  std::vector<FormatRun> out;
  out.reserve(runs.size() + 3);
  std::size_t c = r0;
  for (const FormatRun& r : runs) {
    if (r.end <= r0 || r.start >= r1) {
      out.push_back(r);
      continue;
    }
    if (r.start < r0) out.push_back(FormatRun{r.format, r.start, r0});
    const std::size_t from = std::max(r.start, r0);
    if (c < from) out.push_back(FormatRun{f, c, from});
    out.push_back(FormatRun{f, from, std::min(r.end, r1)});
    c = std::min(r.end, r1);
    if (r.end > r1) out.push_back(FormatRun{r.format, r1, r.end});
  }
  if (c < r1) out.push_back(FormatRun{f, c, r1});
  std::stable_sort(out.begin(), out.end(),
                   [](const FormatRun& a, const FormatRun& b) { return a.start < b.start; });
  runs = std::move(out);
  normalize_runs();
}

void TextContent::replace_range(std::size_t a, std::size_t b, std::string_view inserted) {
  check_offset(text, a);
  check_offset(text, b);
  MQL_CHECK(a <= b, "text range ends before it starts");
  const std::size_t n = inserted.size();
  const std::size_t d = b - a;

  std::optional<RunFormat> chosen;
  for (const FormatRun& r : runs) {
    const bool holds = a < b ? (r.start <= a && a < r.end) : (a > 0 && r.start < a && a <= r.end);
    if (holds) {
      chosen = r.format;
      break;
    }
  }

  const std::size_t p = count_line_feeds(std::string_view(text).substr(0, a));
  const std::size_t k = count_line_feeds(std::string_view(text).substr(a, d));
  const std::size_t m = count_line_feeds(inserted);

  text.replace(a, d, inserted);

  std::vector<FormatRun> moved;
  moved.reserve(runs.size());
  for (FormatRun& r : runs) {
    const std::size_t s = r.start < a                     ? r.start
                          : (r.start == a || r.start < b) ? a + n
                                                          : r.start + n - d;
    const std::size_t e = r.end <= a ? r.end : r.end < b ? a : r.end + n - d;
    if (s >= e) continue;
    r.start = s;
    r.end = e;
    moved.push_back(std::move(r));
  }
  runs = std::move(moved);

  if (n > 0 && chosen) set_format(a, a + n, *chosen);

  std::map<std::size_t, double> new_kerns;
  for (const auto& [offset, amount] : kerns) {
    if (offset >= b) {
      new_kerns.emplace(offset + n - d, amount);
    } else if (offset < a) {
      new_kerns.emplace(offset, amount);
    }
  }
  kerns = std::move(new_kerns);

  if (k != 0 || m != 0) {
    std::map<std::size_t, ParagraphFormat> rekeyed;
    for (auto& [index, format] : para_formats) {
      if (index <= p) {
        rekeyed.emplace(index, std::move(format));
      } else if (index > p + k) {
        rekeyed.emplace(index - k + m, std::move(format));
      }
    }
    if (m > 0) {
      if (auto it = rekeyed.find(p); it != rekeyed.end()) {
        const ParagraphFormat copy = it->second;
        for (std::size_t i = 1; i <= m; ++i) rekeyed.insert_or_assign(p + i, copy);
      }
    }
    para_formats = std::move(rekeyed);
  }

  normalize_runs();
}

TextContent TextContent::with_preedit(std::size_t a, std::string_view preedit,
                                      const std::vector<TextMark>& preedit_marks) const {
  check_offset(text, a);
  TextContent copy = *this;
  const std::size_t n = preedit.size();
  const std::size_t q = a == 0 ? 0 : a - 1;
  const RunFormat* chosen = nullptr;
  for (const FormatRun& r : runs) {
    if (r.start <= q && q < r.end) {
      chosen = &r.format;
      break;
    }
  }
  if (chosen == nullptr && q >= text.size()) {
    for (const FormatRun& r : runs) {
      if (r.end == text.size() && r.start < r.end) {
        chosen = &r.format;
        break;
      }
    }
  }
  const RunFormat format = chosen != nullptr ? *chosen : base;
  copy.replace_range(a, a, preedit);
  if (n > 0) {
    copy.set_format(a, a + n, format);
    copy.normalize_runs();
  }
  copy.marks.clear();
  for (TextMark mark : preedit_marks) {
    mark.start += a;
    mark.end += a;
    copy.marks.push_back(mark);
  }
  if (preedit_marks.empty() && n > 0) {
    copy.marks.push_back(TextMark{a, a + n, std::nullopt, std::nullopt, 1});
  }
  return copy;
}

TextContent TextContent::tail_from(std::size_t offset) const {
  const std::size_t o = std::min(offset, text.size());
  check_offset(text, o);
  TextContent copy = *this;
  copy.text = text.substr(o);
  copy.runs.clear();
  for (const FormatRun& r : runs) {
    if (r.end <= o) continue;
    copy.runs.push_back(FormatRun{r.format, r.start > o ? r.start - o : 0, r.end - o});
  }
  copy.marks.clear();
  for (const TextMark& mark : marks) {
    if (mark.end <= o) continue;
    TextMark m = mark;
    m.start = mark.start > o ? mark.start - o : 0;
    m.end = mark.end - o;
    copy.marks.push_back(m);
  }
  copy.kerns.clear();
  for (const auto& [at, amount] : kerns) {
    if (at > o) copy.kerns.emplace(at - o, amount);
  }
  const std::size_t l = count_line_feeds(std::string_view(text).substr(0, o));
  copy.para_formats.clear();
  for (const auto& [index, format] : para_formats) {
    if (index >= l) copy.para_formats.emplace(index - l, format);
  }
  return copy;
}

TextContent TextContent::sanitized(TextContent c) {
  const OffsetRepair repair(c.text);
  const std::size_t length = c.text.size();

  std::vector<FormatRun> runs;
  runs.reserve(c.runs.size());
  for (FormatRun& r : c.runs) {
    const std::size_t s = repair(r.start);
    const std::size_t e = repair(r.end);
    if (s >= e) continue;
    runs.push_back(FormatRun{std::move(r.format), s, e});
  }
  std::stable_sort(runs.begin(), runs.end(),
                   [](const FormatRun& a, const FormatRun& b) { return a.start < b.start; });
  c.runs.clear();
  std::size_t covered = 0;
  for (FormatRun& r : runs) {
    // A run that overlaps an earlier one keeps only what no earlier run had.
    r.start = std::max(r.start, covered);
    if (r.start >= r.end) continue;
    covered = r.end;
    c.runs.push_back(std::move(r));
  }
  c.normalize_runs();

  std::vector<TextMark> marks;
  for (TextMark m : c.marks) {
    m.start = repair(m.start);
    m.end = repair(m.end);
    if (m.start < m.end) marks.push_back(m);
  }
  c.marks = std::move(marks);

  std::map<std::size_t, double> kerns;
  for (const auto& [offset, amount] : c.kerns) {
    if (offset == 0 || offset > repair.old_size()) continue;
    const std::size_t at = repair(offset);
    if (at == 0 || at > length) continue;
    kerns.emplace(at, amount);
  }
  c.kerns = std::move(kerns);

  const std::size_t paragraphs = count_line_feeds(c.text) + 1;
  std::erase_if(c.para_formats, [&](const auto& entry) { return entry.first >= paragraphs; });
  return c;
}

RunFormat run_format_from(const model::CharFormat& f) {
  RunFormat r;
  r.family = std::string(f.family.view());
  r.style = std::string(f.style.view());
  r.size = f.size;
  r.tracking = f.tracking;
  r.baseline_shift = f.baseline_shift;
  r.text_case = static_cast<TextCase>(f.text_case);
  r.underline = f.underline;
  r.strikethrough = f.strikethrough;
  if (f.features) {
    for (const auto& [tag, value] : *f.features) r.features.emplace(tag, value != 0);
  }
  r.fill = f.fill;
  return r;
}

ParagraphFormat paragraph_format_from(const model::ParaFormat& f) {
  ParagraphFormat p;
  p.align = static_cast<Align>(f.align);
  p.leading = f.leading;
  p.left_indent = f.left_indent;
  p.right_indent = f.right_indent;
  p.first_line_indent = f.first_line_indent;
  p.space_before = f.space_before;
  p.space_after = f.space_after;
  p.hyphenate = f.hyphenate;
  p.hyphen_min_word = f.hyphen_min_word;
  p.hyphen_min_before = f.hyphen_min_before;
  p.hyphen_min_after = f.hyphen_min_after;
  return p;
}

TextContent content_from_text_run(const model::rich::TextRun& run) {
  TextContent c = TextContent::plain(run.text.view());
  const std::shared_ptr<const model::rich::RichText> shared =
      run.rich ? run.rich : model::rich::RichText::shared_default();
  const model::rich::RichText& rich = *shared;

  c.base = run_format_from(rich.base);
  c.base.family = std::string(run.family.view());
  c.base.style = std::string(run.style.view());
  c.base.size = run.size;
  c.base.tracking = run.tracking;
  c.para = paragraph_format_from(rich.para);
  c.para.align = static_cast<Align>(run.align);
  if (run.area) c.area = TextArea{run.area->width, run.area->height};

  if (rich.runs) {
    for (const model::rich::Run& r : *rich.runs) {
      if (r.start >= r.end || r.end > c.text.size()) continue;
      c.runs.push_back(FormatRun{run_format_from(r.format), static_cast<std::size_t>(r.start),
                                 static_cast<std::size_t>(r.end)});
    }
  }
  if (rich.kerns) {
    for (const auto& [offset, amount] : *rich.kerns) {
      c.kerns.emplace(static_cast<std::size_t>(offset), amount);
    }
  }
  c.horizontal_scale = rich.horizontal_scale;
  c.vertical_scale = rich.vertical_scale;
  c.kerning = static_cast<std::uint8_t>(rich.kerning);
  c.vertical_align = static_cast<std::uint8_t>(rich.vertical_align);
  if (rich.para_formats) {
    for (const auto& [index, format] : *rich.para_formats) {
      c.para_formats.emplace(static_cast<std::size_t>(index), paragraph_format_from(format));
    }
  }
  if (rich.on_path) {
    TextPath path;
    if (rich.on_path->path) path.path = *rich.on_path->path;
    path.start = rich.on_path->start;
    path.flipped = rich.on_path->flipped;
    c.on_path = std::move(path);
  }
  return TextContent::sanitized(std::move(c));
}

}  // namespace text::format
