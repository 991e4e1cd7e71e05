#include "app/text_convert/text_convert.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "text/format.hpp"
#include "text/layout.hpp"
#include "ui/canvas/measure_text.hpp"

namespace app::text_convert {
namespace {

using model::rich::TextAlign;
using model::rich::TextRun;
using text::layout::TextLayout;

// Where the first line's baseline sits below the box top: the ascent for
// point text and for an area laid out from the top, further down when a
// box of fixed height aligns its lines lower.
double first_line_offset(const TextLayout& layout) {
  if (layout.lines.empty()) return 0.0;
  return layout.content.area ? layout.lines.front().baseline : layout.first_ascent;
}

// How far along the box point text's alignment point lies, as the layout
// anchors point text: 0.5 centred, 1 right, else 0.
double anchor_of(TextAlign align) {
  if (align == TextAlign::Center) return 0.5;
  return align == TextAlign::Right ? 1.0 : 0.0;
}

// One insertion before the byte at `offset`.
struct Insertion {
  std::uint64_t offset = 0;
  std::string_view bytes;
};

// The insertions (ascending offsets inside the text) made in one pass:
// runs take the inserted bytes into the run of the character before them,
// kerns move with the character after an insertion point, and the new
// paragraphs of a formatted paragraph keep its format.
void insert_all(TextRun& run, const std::vector<Insertion>& insertions) {
  if (insertions.empty()) return;
  const std::string_view old_text = run.text.view();
  std::string next;
  std::size_t extra = 0;
  for (const Insertion& in : insertions) extra += in.bytes.size();
  next.reserve(old_text.size() + extra);
  // Bytes inserted at offsets up to `offset` (inclusive or not).
  std::vector<std::uint64_t> offsets, added_through;
  offsets.reserve(insertions.size());
  added_through.reserve(insertions.size());
  std::uint64_t total = 0;
  std::uint64_t at = 0;
  // Per old paragraph that gets new ones: how many.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> split;  // (old paragraph, new ones)
  std::uint64_t paragraph = 0;
  for (const Insertion& in : insertions) {
    for (; at < in.offset; ++at) paragraph += old_text[at] == '\n' ? 1 : 0;
    next.append(old_text.substr(next.size() - total, in.offset - (next.size() - total)));
    next.append(in.bytes);
    total += in.bytes.size();
    offsets.push_back(in.offset);
    added_through.push_back(total);
    const auto feeds = static_cast<std::uint64_t>(std::count(in.bytes.begin(), in.bytes.end(), '\n'));
    if (feeds == 0) continue;
    if (!split.empty() && split.back().first == paragraph) {
      split.back().second += feeds;
    } else {
      split.emplace_back(paragraph, feeds);
    }
  }
  next.append(old_text.substr(next.size() - total));

  // Bytes inserted at offsets < o (before) or <= o (through).
  const auto before = [&](std::uint64_t o) -> std::uint64_t {
    const auto it = std::lower_bound(offsets.begin(), offsets.end(), o);
    return it == offsets.begin() ? 0 : added_through[std::size_t(it - offsets.begin()) - 1];
  };
  const auto through = [&](std::uint64_t o) -> std::uint64_t {
    const auto it = std::upper_bound(offsets.begin(), offsets.end(), o);
    return it == offsets.begin() ? 0 : added_through[std::size_t(it - offsets.begin()) - 1];
  };

  if (!run.rich->runs->empty()) {
    std::vector<model::rich::Run> runs = *run.rich->runs;
    for (model::rich::Run& r : runs) {
      r.start += through(r.start);
      r.end += through(r.end);
    }
    run.rich_mut().runs = std::make_shared<const std::vector<model::rich::Run>>(std::move(runs));
  }
  if (!run.rich->kerns->empty()) {
    model::rich::KernMap kerns;
    for (const auto& [offset, amount] : *run.rich->kerns) {
      kerns.emplace_hint(kerns.end(), offset + before(offset), amount);
    }
    run.rich_mut().kerns = std::make_shared<const model::rich::KernMap>(std::move(kerns));
  }
  if (!run.rich->para_formats->empty() && !split.empty()) {
    model::rich::ParaFormatMap formats;
    std::size_t s = 0;
    std::uint64_t shift = 0;
    for (const auto& [index, format] : *run.rich->para_formats) {
      for (; s < split.size() && split[s].first < index; ++s) shift += split[s].second;
      formats.emplace_hint(formats.end(), index + shift, format);
      if (s < split.size() && split[s].first == index) {
        for (std::uint64_t k = 1; k <= split[s].second; ++k) {
          formats.emplace_hint(formats.end(), index + shift + k, format);
        }
      }
    }
    run.rich_mut().para_formats =
        std::make_shared<const model::rich::ParaFormatMap>(std::move(formats));
  }
  run.text = model::SharedText(std::move(next));
  run.normalise();
}

}  // namespace

std::shared_ptr<const TextLayout> layout_text(const TextRun& run) {
  return ui::canvas::thread_text_engine().layout(text::format::content_from_text_run(run));
}

Converted to_area(const TextRun& run) {
  const auto layout = layout_text(run);
  double widest = 1.0;
  for (const text::layout::LineRecord& line : layout->lines) {
    const double w = std::abs(layout->x_on_line(line, line.end) - layout->x_on_line(line, line.start));
    if (!std::isnan(w)) widest = std::max(widest, w);
  }
  const model::ParaFormat para = run.base_para_format();
  double width = para.left_indent + para.right_indent + widest + 1.0;
  if (para.first_line_indent > 0.0) width += para.first_line_indent;
  width = std::ceil(width);
  Converted out{run, {}};
  out.run.area = model::rich::TextArea{width, 0.0};
  out.shift = {-width * anchor_of(run.align), -first_line_offset(*layout)};
  return out;
}

Converted to_point(TextRun run) {
  const auto layout = layout_text(run);
  const std::uint64_t length = run.text.size();
  std::vector<Insertion> breaks;
  for (const text::layout::LineRecord& line : layout->lines) {
    if (line.last_in_paragraph || line.end > length) continue;
    // A line that ended in a hyphen the layout drew keeps it.
    breaks.push_back({line.end, line.hyphenated ? std::string_view("-\n") : std::string_view("\n")});
  }
  std::sort(breaks.begin(), breaks.end(),
            [](const Insertion& a, const Insertion& b) { return a.offset < b.offset; });
  breaks.erase(std::unique(breaks.begin(), breaks.end(),
                           [](const Insertion& a, const Insertion& b) { return a.offset == b.offset; }),
               breaks.end());
  const double width = run.area ? run.area->width : 0.0;
  const double dy = first_line_offset(*layout);
  Converted out{std::move(run), {}};
  insert_all(out.run, breaks);
  out.run.area.reset();
  out.shift = {width * anchor_of(out.run.align), dy};
  return out;
}

}  // namespace app::text_convert
