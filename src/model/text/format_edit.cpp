#include "model/text/format_edit.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "model/text/runs.hpp"

namespace model::text_ops {

namespace {

using rich::ParaFormatMap;
using rich::Run;

std::uint64_t count_line_feeds(std::string_view s) {
  return static_cast<std::uint64_t>(std::count(s.begin(), s.end(), '\n'));
}

std::uint64_t snap_back(std::string_view s, std::uint64_t offset) {
  if (offset >= s.size()) return s.size();
  return base::snap_to_char_boundary(s, static_cast<std::size_t>(offset));
}

// Not a number goes to `lo`; with no upper limit, infinity does too.
double clamp_value(double v, double lo, double hi) {
  if (std::isnan(v)) return lo;
  return std::clamp(v, lo, hi);
}
double at_least(double v, double lo) {
  if (!std::isfinite(v)) return lo;
  return std::max(v, lo);
}

// Identity first, then content.
template <class T>
bool shared_equal(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return *a == *b;
}

// The paragraphs [first, last] a range touches (see paragraph_span).
struct ParagraphRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

ParagraphRange paragraphs_of(std::string_view text, const ByteRange& range) {
  const std::uint64_t start = snap_back(text, range.start);
  std::uint64_t last = range.end == 0 ? 0 : range.end - 1;
  last = snap_back(text, std::max(last, start));
  const std::uint64_t first_index = count_line_feeds(text.substr(0, start));
  const std::uint64_t last_index = first_index + count_line_feeds(text.substr(start, last - start));
  return {first_index, last_index};
}

CharFormat edited_chars(const TextRun& run, const TextFormatEdit& edit, const CharFormat& chars,
                        const ParaFormat& para) {
  TextRun probe = probe_run(run, chars, para);
  edit(probe);
  clamp_limits(probe);
  return probe.base_char_format();
}

ParaFormat edited_para(const TextRun& run, const TextFormatEdit& edit, const CharFormat& chars,
                       const ParaFormat& para) {
  TextRun probe = probe_run(run, chars, para);
  edit(probe);
  clamp_limits(probe);
  return probe.base_para_format();
}

// One stretch of equally formatted bytes.
struct Group {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  CharFormat format;
};

// The stretches of [a, b) with their formats, from well-ordered runs.
std::vector<Group> groups_of(const TextRun& run, std::uint64_t a, std::uint64_t b,
                             const CharFormat& base) {
  std::vector<Group> out;
  const auto add = [&](std::uint64_t s, std::uint64_t e, const CharFormat& f) {
    if (s >= e) return;
    if (!out.empty() && out.back().end == s && out.back().format == f) {
      out.back().end = e;
    } else {
      out.push_back(Group{s, e, f});
    }
  };
  std::uint64_t at = a;
  for (const Run& r : *run.rich->runs) {
    const std::uint64_t s = std::max(r.start, at);
    const std::uint64_t e = std::min(r.end, b);
    if (s >= e) continue;
    add(at, s, base);
    add(s, e, r.format);
    at = e;
  }
  add(at, b, base);
  return out;
}

void format_characters(const TextRun& before, TextRun& run, const TextFormatEdit& edit,
                       std::uint64_t a, std::uint64_t b, const CharFormat& c0,
                       const ParaFormat& p0) {
  const std::vector<Run>& present = *run.rich->runs;
  const std::uint64_t length = run.text.size();
  if (!rich::runs::well_ordered(present)) {
    // Overlapping runs made by hand: one format per byte.
    std::vector<CharFormat> bytes = run.byte_formats();
    std::uint64_t i = a;
    while (i < b) {
      std::uint64_t j = i + 1;
      while (j < b && bytes[j] == bytes[i]) ++j;
      const CharFormat next = edited_chars(before, edit, bytes[i], p0);
      std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                bytes.begin() + static_cast<std::ptrdiff_t>(j), next);
      i = j;
    }
    run.set_byte_formats(bytes);
    return;
  }
  std::vector<Group> groups = groups_of(run, a, b, c0);
  for (Group& g : groups) g.format = edited_chars(before, edit, g.format, p0);

  std::vector<Run> next;
  next.reserve(present.size() + groups.size());
  for (const Run& r : present) {
    const std::uint64_t e = std::min({r.end, a, length});
    if (r.start < e) next.push_back(Run{r.start, e, r.format});
  }
  for (Group& g : groups) next.push_back(Run{g.start, g.end, std::move(g.format)});
  for (const Run& r : present) {
    const std::uint64_t s = std::max(r.start, b);
    const std::uint64_t e = std::min(r.end, length);
    if (s < e) next.push_back(Run{s, e, r.format});
  }
  rich::runs::write(run, rich::runs::canonical(next, c0, length));
}

bool same_area(const std::optional<rich::TextArea>& a, const std::optional<rich::TextArea>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->width == b->width && a->height == b->height);
}

// Writes the text-level settings of the whole-text probe that differ from
// the run as it was before the edit.
void take_text_settings(TextRun& run, const TextRun& before, const TextRun& whole) {
  const rich::RichText& was = *before.rich;
  const rich::RichText& want = *whole.rich;
  if (want.kerning != was.kerning) run.rich_mut().kerning = want.kerning;
  if (!shared_equal(want.kerns, was.kerns)) run.rich_mut().kerns = want.kerns;
  if (want.horizontal_scale != was.horizontal_scale) {
    run.rich_mut().horizontal_scale = want.horizontal_scale;
  }
  if (want.vertical_scale != was.vertical_scale) {
    run.rich_mut().vertical_scale = want.vertical_scale;
  }
  if (want.vertical_align != was.vertical_align) {
    run.rich_mut().vertical_align = want.vertical_align;
  }
  if (!same_area(whole.area, before.area)) run.area = whole.area;
  if (!shared_equal(want.on_path, was.on_path)) run.rich_mut().on_path = want.on_path;
}

}  // namespace

void set_base_char_format(TextRun& run, CharFormat format) {
  static const CharFormat kDefaults;
  run.family = format.family;
  run.style = format.style;
  run.size = format.size;
  run.tracking = format.tracking;
  format.family = kDefaults.family;
  format.style = kDefaults.style;
  format.size = kDefaults.size;
  format.tracking = kDefaults.tracking;
  if (!(format == run.rich->base)) run.rich_mut().base = std::move(format);
}

void set_base_para_format(TextRun& run, ParaFormat format) {
  run.align = format.align;
  format.align = rich::TextAlign::Left;
  if (!(format == run.rich->para)) run.rich_mut().para = std::move(format);
}

TextRun probe_run(const TextRun& run, CharFormat chars, ParaFormat para) {
  // The default record's lists are empty and shared: no allocation.
  static const auto kEmpty = rich::RichText::shared_default();
  TextRun probe = run;
  if (!probe.rich->runs->empty() || !probe.rich->para_formats->empty()) {
    rich::RichText& r = probe.rich_mut();
    r.runs = kEmpty->runs;
    r.para_formats = kEmpty->para_formats;
  }
  set_base_char_format(probe, std::move(chars));
  set_base_para_format(probe, std::move(para));
  return probe;
}

std::optional<ByteRange> paragraph_span(const TextRun& run, std::optional<ByteRange> range) {
  if (!range) return std::nullopt;
  const std::string_view text = run.text.view();
  const ParagraphRange p = paragraphs_of(text, *range);
  // Start of paragraph `first`: just after the first-th line feed.
  std::uint64_t start = 0;
  std::uint64_t seen = 0;
  std::size_t at = 0;
  while (seen < p.first) {
    at = text.find('\n', at);
    ++seen;
    ++at;
    start = at;
  }
  // End: just after the line feed that closes paragraph `last`.
  std::uint64_t end = text.size();
  at = static_cast<std::size_t>(start);
  for (std::uint64_t i = p.first; i <= p.last; ++i) {
    const std::size_t lf = text.find('\n', at);
    if (lf == std::string_view::npos) {
      end = text.size();
      break;
    }
    end = lf + 1;
    at = lf + 1;
  }
  return ByteRange{start, end};
}

void clamp_limits(TextRun& run) {
  if (const double v = clamp_value(run.size, 0.1, 1296.0); v != run.size) run.size = v;
  if (const double v = clamp_value(run.tracking, -1000.0, 10000.0); v != run.tracking) {
    run.tracking = v;
  }
  if (const auto& leading = run.rich->para.leading) {
    if (const double v = clamp_value(*leading, 0.0, 5000.0); v != *leading) {
      run.rich_mut().para.leading = v;
    }
  }
  if (const double v = clamp_value(run.rich->horizontal_scale, 1.0, 10000.0);
      v != run.rich->horizontal_scale) {
    run.rich_mut().horizontal_scale = v;
  }
  if (const double v = clamp_value(run.rich->vertical_scale, 1.0, 10000.0);
      v != run.rich->vertical_scale) {
    run.rich_mut().vertical_scale = v;
  }
  const rich::KernMap& kerns = *run.rich->kerns;
  if (std::any_of(kerns.begin(), kerns.end(),
                  [](const auto& k) { return k.second == 0.0 || !std::isfinite(k.second); })) {
    rich::KernMap kept;
    for (const auto& [offset, amount] : kerns) {
      if (amount != 0.0 && std::isfinite(amount)) kept.emplace_hint(kept.end(), offset, amount);
    }
    run.rich_mut().kerns = std::make_shared<const rich::KernMap>(std::move(kept));
  }
  if (run.area) {
    const double w = at_least(run.area->width, 1.0);
    const double h = at_least(run.area->height, 0.0);
    if (w != run.area->width || h != run.area->height) run.area = rich::TextArea{w, h};
  }
}

void apply_format(TextRun& run, const TextFormatEdit& edit, std::optional<ByteRange> range) {
  const TextRun before = run;
  const CharFormat c0 = run.base_char_format();
  const ParaFormat p0 = run.base_para_format();

  TextRun whole = probe_run(run, c0, p0);
  edit(whole);
  clamp_limits(whole);

  if (range) {
    const std::string_view text = run.text.view();
    const std::uint64_t a = snap_back(text, range->start);
    const std::uint64_t b =
        snap_back(text, std::max(std::min<std::uint64_t>(range->end, text.size()), a));
    if (a < b) format_characters(before, run, edit, a, b, c0, p0);

    const ParagraphRange p = paragraphs_of(text, *range);
    const ParaFormatMap& present = *run.rich->para_formats;
    ParaFormatMap next = present;
    for (std::uint64_t i = p.first; i <= p.last; ++i) {
      const auto it = present.find(i);
      const ParaFormat& now = it != present.end() ? it->second : p0;
      ParaFormat edited = edited_para(before, edit, c0, now);
      // An entry equal to the base would go on normalising; leaving it out
      // keeps an unchanged record shared.
      if (edited == p0) {
        next.erase(i);
      } else {
        next.insert_or_assign(i, std::move(edited));
      }
    }
    if (!(next == present)) {
      run.rich_mut().para_formats = std::make_shared<const ParaFormatMap>(std::move(next));
    }
    run.normalise();
  } else {
    set_base_char_format(run, whole.base_char_format());
    set_base_para_format(run, whole.base_para_format());
    const std::vector<Run>& present_runs = *run.rich->runs;
    if (!present_runs.empty()) {
      std::vector<Run> next;
      next.reserve(present_runs.size());
      for (const Run& r : present_runs) {
        next.push_back(Run{r.start, r.end, edited_chars(before, edit, r.format, p0)});
      }
      rich::runs::write(run, std::move(next));
    }
    const ParaFormatMap& present_paras = *run.rich->para_formats;
    if (!present_paras.empty()) {
      ParaFormatMap next;
      for (const auto& [index, format] : present_paras) {
        next.emplace_hint(next.end(), index, edited_para(before, edit, c0, format));
      }
      if (!(next == present_paras)) {
        run.rich_mut().para_formats = std::make_shared<const ParaFormatMap>(std::move(next));
      }
    }
  }

  take_text_settings(run, before, whole);
  run.normalise();
  if (run.rich->is_default()) {
    static const auto kDefault = rich::RichText::shared_default();
    if (run.rich != kDefault) run.rich = kDefault;
  }
}

}  // namespace model::text_ops
