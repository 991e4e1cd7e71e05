#pragma once

// Helpers for the text range and format tests.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "model/rich_text.hpp"

namespace model::text_testing {

using rich::Run;
using rich::TextRun;

inline std::string describe(const CharFormat& f) {
  std::string s =
      fmt::format("{}/{}/{}pt/trk{}", f.family.view(), f.style.view(), f.size, f.tracking);
  if (f.underline) s += "/u";
  if (f.strikethrough) s += "/s";
  if (f.fill) s += fmt::format("/fill({},{},{})", f.fill->r, f.fill->g, f.fill->b);
  return s;
}

inline std::string describe(const ParaFormat& p) {
  return fmt::format("align{}/lead{}/before{}", static_cast<int>(p.align),
                     p.leading ? fmt::format("{}", *p.leading) : "auto", p.space_before);
}

inline std::string describe_runs(const TextRun& run) {
  std::string s;
  for (const Run& r : *run.rich->runs)
    s += fmt::format("[{},{}) {}; ", r.start, r.end, describe(r.format));
  return s;
}

inline CharFormat with_style(const TextRun& run, const char* style) {
  CharFormat f = run.base_char_format();
  f.style = SharedText(style);
  return f;
}

inline CharFormat with_size(const TextRun& run, double size) {
  CharFormat f = run.base_char_format();
  f.size = size;
  return f;
}

inline void set_runs(TextRun& run, std::vector<Run> runs) {
  run.rich_mut().runs = std::make_shared<const std::vector<Run>>(std::move(runs));
}

inline void set_paras(TextRun& run, rich::ParaFormatMap paras) {
  run.rich_mut().para_formats = std::make_shared<const rich::ParaFormatMap>(std::move(paras));
}

inline void set_kerns(TextRun& run, rich::KernMap kerns) {
  run.rich_mut().kerns = std::make_shared<const rich::KernMap>(std::move(kerns));
}

inline ParaFormat aligned(rich::TextAlign align) {
  ParaFormat p;
  p.align = align;
  return p;
}

// The paragraph format in force for every paragraph.
inline std::vector<ParaFormat> effective_paragraphs(const TextRun& run) {
  const std::string_view text = run.text.view();
  const std::size_t n = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  std::vector<ParaFormat> out(n, run.base_para_format());
  for (const auto& [index, format] : *run.rich->para_formats) {
    if (index < n) out[index] = format;
  }
  return out;
}

// Every invariant the range operations promise; empty when all hold.
inline std::string broken_invariant(const TextRun& run) {
  const std::string_view text = run.text.view();
  const auto boundary = [&](std::uint64_t p) {
    return p >= text.size() || (static_cast<unsigned char>(text[p]) & 0xC0) != 0x80;
  };
  const CharFormat base = run.base_char_format();
  std::uint64_t previous_end = 0;
  const Run* previous = nullptr;
  for (const Run& r : *run.rich->runs) {
    if (!(r.start < r.end)) return fmt::format("empty run at {}", r.start);
    if (r.start < previous_end)
      return fmt::format("run at {} overlaps or is out of order", r.start);
    if (r.end > text.size()) return fmt::format("run past the text end: {}", r.end);
    if (r.format == base) return fmt::format("run at {} equals the base", r.start);
    if (previous && previous->end == r.start && previous->format == r.format) {
      return fmt::format("touching equal runs at {}", r.start);
    }
    if (!boundary(r.start) || !boundary(r.end))
      return fmt::format("run cuts a character at {}", r.start);
    previous_end = r.end;
    previous = &r;
  }
  const std::uint64_t paragraphs =
      1 + static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  const ParaFormat para_base = run.base_para_format();
  for (const auto& [index, format] : *run.rich->para_formats) {
    if (index >= paragraphs) return fmt::format("paragraph format {} past the last", index);
    if (format == para_base) return fmt::format("paragraph format {} equals the base", index);
  }
  for (const auto& [offset, amount] : *run.rich->kerns) {
    if (offset > text.size()) return fmt::format("kern past the end: {}", offset);
    if (!boundary(offset)) return fmt::format("kern inside a character: {}", offset);
    (void)amount;
  }
  return {};
}

}  // namespace model::text_testing
