// Formats over byte ranges of a TextRun: run arithmetic, so that typing into a
// long formatted text costs the number of runs, not one format per byte.

#include <algorithm>
#include <cstddef>
#include <string>

#include "base/utf8.hpp"
#include "model/rich_text.hpp"
#include "model/text/runs.hpp"

namespace model::rich {

namespace {

std::uint64_t count_line_feeds(std::string_view s) {
  return static_cast<std::uint64_t>(std::count(s.begin(), s.end(), '\n'));
}

bool is_boundary(std::string_view s, std::size_t p) {
  return p >= s.size() || (static_cast<unsigned char>(s[p]) & 0xC0) != 0x80;
}

// `offset` lowered to the text length and moved back to a character start.
std::uint64_t snap_back(std::string_view s, std::uint64_t offset) {
  if (offset >= s.size()) return s.size();
  return base::snap_to_char_boundary(s, static_cast<std::size_t>(offset));
}

const std::shared_ptr<const std::vector<Run>>& no_runs() {
  static const auto empty = std::make_shared<const std::vector<Run>>();
  return empty;
}

}  // namespace

namespace runs {

bool well_ordered(std::span<const Run> runs) {
  std::uint64_t previous_end = 0;
  for (const Run& r : runs) {
    if (r.start >= r.end) continue;  // covers nothing
    if (r.start < previous_end) return false;
    previous_end = r.end;
  }
  return true;
}

std::vector<Run> canonical(std::span<const Run> in, const CharFormat& base, std::uint64_t length) {
  std::vector<Run> out;
  out.reserve(in.size());
  for (const Run& r : in) {
    const std::uint64_t end = std::min(r.end, length);
    if (r.start >= end || r.format == base) continue;
    if (!out.empty() && out.back().end == r.start && out.back().format == r.format) {
      out.back().end = end;
    } else {
      out.push_back(Run{r.start, end, r.format});
    }
  }
  return out;
}

std::vector<Run> from_bytes(std::span<const CharFormat> formats, const CharFormat& base,
                            std::uint64_t length) {
  std::vector<Run> out;
  const std::uint64_t n = std::min<std::uint64_t>(formats.size(), length);
  for (std::uint64_t i = 0; i < n; ++i) {
    const CharFormat& f = formats[i];
    if (f == base) continue;
    if (!out.empty() && out.back().end == i && out.back().format == f) {
      ++out.back().end;
    } else {
      out.push_back(Run{i, i + 1, f});
    }
  }
  return out;
}

std::vector<Run> normalised(const TextRun& run) {
  const std::vector<Run>& present = *run.rich->runs;
  const CharFormat base = run.base_char_format();
  if (well_ordered(present)) return canonical(present, base, run.text.size());
  return from_bytes(run.byte_formats(), base, run.text.size());
}

void write(TextRun& run, std::vector<Run> next) {
  const std::vector<Run>& present = *run.rich->runs;
  if (next == present) return;
  run.rich_mut().runs =
      next.empty() ? no_runs() : std::make_shared<const std::vector<Run>>(std::move(next));
}

}  // namespace runs

namespace {

// Drops paragraph formats past the last paragraph or equal to the base.
void normalise_paragraphs(TextRun& run, std::uint64_t paragraphs) {
  const ParaFormatMap& present = *run.rich->para_formats;
  if (present.empty()) return;
  const ParaFormat base = run.base_para_format();
  ParaFormatMap kept;
  bool dropped = false;
  for (const auto& [index, format] : present) {
    if (index < paragraphs && !(format == base)) {
      kept.emplace_hint(kept.end(), index, format);
    } else {
      dropped = true;
    }
  }
  if (dropped) run.rich_mut().para_formats = std::make_shared<const ParaFormatMap>(std::move(kept));
}

}  // namespace

CharFormat TextRun::char_format_at(std::uint64_t offset) const {
  const std::vector<Run>& present = *rich->runs;
  if (text.empty() || present.empty()) return base_char_format();
  offset = std::min<std::uint64_t>(offset, text.size() - 1);
  for (const Run& r : present) {
    if (r.start <= offset && offset < r.end) return r.format;
  }
  return base_char_format();
}

std::vector<CharFormat> TextRun::byte_formats() const {
  const std::uint64_t length = text.size();
  std::vector<CharFormat> out(length, base_char_format());
  for (const Run& r : *rich->runs) {
    for (std::uint64_t i = r.start; i < std::min(r.end, length); ++i) out[i] = r.format;
  }
  return out;
}

void TextRun::set_byte_formats(std::span<const CharFormat> formats) {
  runs::write(*this, runs::from_bytes(formats, base_char_format(), text.size()));
}

void TextRun::normalise() {
  if (!rich->runs->empty()) runs::write(*this, runs::normalised(*this));
  if (!rich->para_formats->empty()) normalise_paragraphs(*this, count_line_feeds(text.view()) + 1);
}

void TextRun::replace_range(std::uint64_t start, std::uint64_t end, std::string_view replacement) {
  std::string cleaned;
  if (!base::is_valid_utf8(replacement)) {
    cleaned = base::to_valid_utf8(replacement);
    replacement = cleaned;
  }
  const SharedText old_shared = text;  // keeps old_text alive past the swap
  const std::string_view old_text = old_shared.view();
  const std::uint64_t old_length = old_text.size();
  start = snap_back(old_text, start);
  end = snap_back(old_text, std::clamp(end, start, old_length));
  const std::uint64_t added = replacement.size();

  CharFormat inherited;
  const bool has_runs = !rich->runs->empty();
  if (has_runs) inherited = char_format_at(start < end || start == 0 ? start : start - 1);

  const std::uint64_t w = count_line_feeds(old_text.substr(0, start));
  const std::uint64_t r = count_line_feeds(old_text.substr(start, end - start));
  const std::uint64_t k = count_line_feeds(replacement);
  const std::uint64_t old_paragraphs = count_line_feeds(old_text) + 1;

  if (!rich->para_formats->empty() && (r > 0 || k > 0)) {
    const ParaFormatMap& present = *rich->para_formats;
    ParaFormatMap next;
    for (const auto& [index, format] : present) {
      if (index <= w) {
        next.emplace_hint(next.end(), index, format);
      } else if (index > w + r) {
        next.emplace(index - r + k, format);
      }
    }
    // A new paragraph typed into a formatted one keeps its format.
    if (const auto it = present.find(w); it != present.end()) {
      for (std::uint64_t i = 1; i <= k; ++i) next.emplace(w + i, it->second);
    }
    rich_mut().para_formats = std::make_shared<const ParaFormatMap>(std::move(next));
  }

  const bool changes_length = added != end - start;
  if (!rich->kerns->empty()) {
    const KernMap& present = *rich->kerns;
    KernMap next;
    bool changed = false;
    for (const auto& [offset, amount] : present) {
      if (offset > start && offset < end) {
        changed = true;
      } else if (offset > start) {
        const std::uint64_t moved = offset - (end - start) + added;
        // Offset 0 has no character before it: the file refuses a kern there.
        if (moved == 0) {
          changed = true;
          continue;
        }
        // A kern that lands where a kept one stands wins: it belongs to the
        // character that now follows.
        next.insert_or_assign(moved, amount);
        changed = changed || changes_length;
      } else {
        next.emplace_hint(next.end(), offset, amount);
      }
    }
    if (changed) rich_mut().kerns = std::make_shared<const KernMap>(std::move(next));
  }

  if (start < end || added > 0) {
    std::string next;
    next.reserve(old_length - (end - start) + added);
    next.append(old_text.substr(0, start));
    next.append(replacement);
    next.append(old_text.substr(end));
    text = SharedText(std::move(next));
  }
  const std::uint64_t new_length = text.size();

  if (has_runs) {
    const std::vector<Run>& present = *rich->runs;
    if (runs::well_ordered(present)) {
      // Cut every run at the replaced bytes, move the part after them and
      // put the new bytes in between: the per-byte result, run by run.
      std::vector<Run> next;
      next.reserve(present.size() + 2);
      for (const Run& x : present) {
        const std::uint64_t x_end = std::min(x.end, old_length);
        if (x.start < start && x.start < x_end) {
          next.push_back(Run{x.start, std::min(x_end, start), x.format});
        }
      }
      if (added > 0) next.push_back(Run{start, start + added, inherited});
      for (const Run& x : present) {
        const std::uint64_t x_start = std::max(x.start, end);
        const std::uint64_t x_end = std::min(x.end, old_length);
        if (x_start < x_end) {
          next.push_back(
              Run{x_start - (end - start) + added, x_end - (end - start) + added, x.format});
        }
      }
      runs::write(*this, runs::canonical(next, base_char_format(), new_length));
    } else {
      // Overlapping runs made by hand: take the exact per-byte road.
      std::vector<CharFormat> bytes;
      {
        TextRun old = *this;
        old.text = old_shared;
        bytes = old.byte_formats();
      }
      bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                  bytes.begin() + static_cast<std::ptrdiff_t>(end));
      bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(start), added, inherited);
      set_byte_formats(bytes);
    }
  }
  normalise_paragraphs(*this, old_paragraphs - r + k);
}

void TextRun::set_text(std::string_view new_text) {
  std::string cleaned;
  if (!base::is_valid_utf8(new_text)) {
    cleaned = base::to_valid_utf8(new_text);
    new_text = cleaned;
  }
  const std::string_view old_text = text.view();
  if (new_text == old_text) return;
  if (rich->is_default()) {
    text = SharedText(new_text);
    return;
  }
  const std::size_t shorter = std::min(old_text.size(), new_text.size());
  std::size_t prefix = 0;
  while (prefix < shorter && old_text[prefix] == new_text[prefix]) ++prefix;
  while (prefix > 0 && !(is_boundary(old_text, prefix) && is_boundary(new_text, prefix))) --prefix;
  std::size_t suffix = 0;
  const std::size_t room = shorter - prefix;
  while (suffix < room &&
         old_text[old_text.size() - 1 - suffix] == new_text[new_text.size() - 1 - suffix]) {
    ++suffix;
  }
  while (suffix > 0 && !(is_boundary(old_text, old_text.size() - suffix) &&
                         is_boundary(new_text, new_text.size() - suffix))) {
    --suffix;
  }
  // Copied: replace_range changes `text`, which `new_text` may view.
  const std::string middle(new_text.substr(prefix, new_text.size() - suffix - prefix));
  replace_range(prefix, old_text.size() - suffix, middle);
}

std::vector<SharedText> TextRun::families() const {
  std::vector<SharedText> out{family};
  for (const Run& r : *rich->runs) {
    if (std::find(out.begin(), out.end(), r.format.family) == out.end()) {
      out.push_back(r.format.family);
    }
  }
  return out;
}

}  // namespace model::rich
