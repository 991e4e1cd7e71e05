// Layout from the cache, or from a recent layout of an earlier version of
// the same text: the bytes both versions share at their start and at their
// end are found, the paragraphs between are split, keyed and shaped again,
// and everything else (paragraph layouts, keys, lines) is taken over,
// moved along. The result is the layout a fresh start would make.

#include <algorithm>
#include <cstring>

#include "base/check.hpp"
#include "text/layout.hpp"
#include "text/layout_internal.hpp"

namespace text::layout {

struct TextEngine::Edit {
  SharedLayout from;
  std::size_t first = 0;     // the first paragraph the edit touched
  std::size_t old_end = 0;   // one past the last, in `from`
  std::size_t tail_old = 0;  // where the untouched paragraphs after it begin
  std::size_t tail_new = 0;  // and where they begin now
  std::vector<Paragraph> paragraphs;  // what the touched paragraphs are now
  std::vector<std::uint64_t> keys;    // of every paragraph now
  std::size_t longest = 0;            // no paragraph is longer
};

namespace {

// Everything but the text and what is attached to its offsets.
bool same_frame(const TextContent& a, const TextContent& b) {
  return a.para == b.para && a.area == b.area && a.base == b.base &&
         a.obstacles == b.obstacles && a.on_path == b.on_path &&
         a.horizontal_scale == b.horizontal_scale && a.vertical_scale == b.vertical_scale &&
         a.kerning == b.kerning && a.vertical_align == b.vertical_align;
}

std::size_t common_prefix(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  constexpr std::size_t kBlock = 4096;
  std::size_t i = 0;
  while (i + kBlock <= n && std::memcmp(a.data() + i, b.data() + i, kBlock) == 0) i += kBlock;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// At most `limit` bytes.
std::size_t common_suffix(std::string_view a, std::string_view b, std::size_t limit) {
  constexpr std::size_t kBlock = 4096;
  std::size_t i = 0;
  while (i + kBlock <= limit &&
         std::memcmp(a.data() + a.size() - i - kBlock, b.data() + b.size() - i - kBlock, kBlock) ==
             0) {
    i += kBlock;
  }
  while (i < limit && a[a.size() - 1 - i] == b[b.size() - 1 - i]) ++i;
  return i;
}

// Whether the ranged items (runs, marks) of `a` that meet [a_lo, a_lo + n),
// clipped to it and taken relative to it, are those of `b` over
// [b_lo, b_lo + n), in the same order and with the same payload.
template <class Item, class Same>
bool same_clipped(const std::vector<Item>& a, std::size_t a_lo, const std::vector<Item>& b,
                  std::size_t b_lo, std::size_t n, Same same) {
  auto meets = [n](const Item& r, std::size_t lo) { return r.end > lo && r.start < lo + n; };
  std::size_t i = 0;
  std::size_t j = 0;
  while (true) {
    while (i < a.size() && !meets(a[i], a_lo)) ++i;
    while (j < b.size() && !meets(b[j], b_lo)) ++j;
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
    const Item& x = a[i++];
    const Item& y = b[j++];
    if (std::max(x.start, a_lo) - a_lo != std::max(y.start, b_lo) - b_lo ||
        std::min(x.end, a_lo + n) - a_lo != std::min(y.end, b_lo + n) - b_lo || !same(x, y)) {
      return false;
    }
  }
}

// Whether the entries of `a` from `a_lo` to `a_hi` (none: to the end), keys
// taken relative to a_lo, are those of `b` from b_lo.
template <class Map>
bool same_entries(const Map& a, std::size_t a_lo, std::optional<std::size_t> a_hi, const Map& b,
                  std::size_t b_lo, std::optional<std::size_t> b_hi) {
  auto i = a.lower_bound(a_lo);
  auto j = b.lower_bound(b_lo);
  const auto i_end = a_hi ? a.lower_bound(*a_hi) : a.end();
  const auto j_end = b_hi ? b.lower_bound(*b_hi) : b.end();
  for (; i != i_end && j != j_end; ++i, ++j) {
    if (i->first - a_lo != j->first - b_lo || !(i->second == j->second)) return false;
  }
  return i == i_end && j == j_end;
}

}  // namespace

std::optional<TextEngine::Edit> TextEngine::find_edit(const TextContent& c) const {
  if (c.on_path || (c.area && !c.obstacles.empty())) return std::nullopt;
  const std::string_view now = c.text;
  // The recent layout that leaves the fewest bytes to look at again; the
  // newest one that leaves few is taken at once (typing compares one).
  const std::size_t few = 256 + now.size() / 64;
  SharedLayout from;
  std::size_t prefix = 0;
  std::size_t suffix = 0;
  for (const SharedLayout& l : recent_flows_) {
    if (!same_frame(l->content, c)) continue;
    const std::string_view was = l->content.text;
    const std::size_t p = common_prefix(was, now);
    const std::size_t s = common_suffix(was, now, std::min(was.size(), now.size()) - p);
    if (!from || p + s > prefix + suffix) {
      from = l;
      prefix = p;
      suffix = s;
    }
    if (now.size() - prefix - suffix <= few) break;
  }
  if (!from) return std::nullopt;

  const TextContent& was = from->content;
  const std::vector<std::size_t>& starts = from->paragraph_starts;
  const std::size_t old_changed_end = was.text.size() - suffix;
  const std::size_t new_changed_end = now.size() - suffix;
  // The paragraphs that hold the first and the last changed byte (or the
  // place of an insertion); a line feed belongs to the paragraph it ends.
  const std::size_t first =
      static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), prefix) -
                               starts.begin()) - 1;
  const std::size_t last =
      static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), old_changed_end) -
                               starts.begin()) - 1;
  const bool tail = last + 1 < starts.size();
  Edit e;
  e.first = first;
  e.old_end = last + 1;
  // The tail begins after a line feed both versions share.
  e.tail_old = tail ? starts[last + 1] : was.text.size() + 1;
  e.tail_new = e.tail_old - old_changed_end + new_changed_end;
  const std::size_t from_byte = starts[first];
  const std::size_t to_byte = tail ? e.tail_new - 1 : now.size();
  e.paragraphs = split_paragraphs(now.substr(from_byte, to_byte - from_byte));
  for (Paragraph& p : e.paragraphs) {
    p.index += first;
    p.start += from_byte;
    p.end += from_byte;
  }
  const std::size_t new_end = first + e.paragraphs.size();

  // Paragraph formats, runs, kerning and marks must be those of `from`
  // before and after the touched paragraphs: else keys of untouched
  // paragraphs could change, and all are made again.
  if (!same_entries(was.para_formats, 0, first, c.para_formats, 0, first) ||
      !same_entries(was.para_formats, e.old_end, std::nullopt, c.para_formats, new_end,
                    std::nullopt) ||
      !same_entries(was.kerns, 0, from_byte, c.kerns, 0, from_byte)) {
    return std::nullopt;
  }
  auto same_run = [](const format::FormatRun& x, const format::FormatRun& y) {
    return x.format == y.format;
  };
  auto same_mark = [](const format::TextMark& x, const format::TextMark& y) {
    return x.underline == y.underline && x.background == y.background && x.color == y.color;
  };
  if (!same_clipped(was.runs, 0, c.runs, 0, from_byte, same_run) ||
      !same_clipped(was.marks, 0, c.marks, 0, from_byte, same_mark)) {
    return std::nullopt;
  }
  if (tail) {
    const std::size_t n = was.text.size() - e.tail_old;
    if (!same_entries(was.kerns, e.tail_old, std::nullopt, c.kerns, e.tail_new, std::nullopt) ||
        !same_clipped(was.runs, e.tail_old, c.runs, e.tail_new, n, same_run) ||
        !same_clipped(was.marks, e.tail_old, c.marks, e.tail_new, n, same_mark)) {
      return std::nullopt;
    }
  }

  // Every paragraph is still shaped whole.
  const std::size_t budget = piece_budget(c);
  const std::size_t limit = c.area ? std::min(budget, kAreaPiece) : budget;
  e.longest = from->longest_;
  for (const Paragraph& p : e.paragraphs) e.longest = std::max(e.longest, p.end - p.start);
  if (e.longest > limit) return std::nullopt;

  e.keys.reserve(from->keys_.size() - (e.old_end - first) + e.paragraphs.size());
  e.keys.insert(e.keys.end(), from->keys_.begin(),
                from->keys_.begin() + static_cast<std::ptrdiff_t>(first));
  for (const Paragraph& p : e.paragraphs) e.keys.push_back(paragraph_key(c, p));
  e.keys.insert(e.keys.end(), from->keys_.begin() + static_cast<std::ptrdiff_t>(e.old_end),
                from->keys_.end());
  e.from = std::move(from);
  return e;
}

TextLayout TextEngine::relayout(const TextContent& c, const Edit& e) {
  const TextLayout& from = *e.from;
  const std::size_t first = e.first;
  const std::size_t count = e.paragraphs.size();
  const std::size_t new_end = first + count;
  const std::size_t touched = e.old_end - first;
  std::vector<SharedParagraph> shaped =
      paragraph_layouts(c, e.paragraphs, std::span(e.keys).subspan(first, count));
  {
    auto stats = stats_.borrow_mut();
    stats->paragraph_hits += e.keys.size() - count;
    ++stats->relayouts;
  }

  TextLayout out;
  out.content = c;
  persist::Vector<SharedParagraph> paragraphs = from.paragraphs;
  for (std::size_t k = 0; k < std::min(touched, count); ++k) {
    paragraphs = paragraphs.set(first + k, shaped[k]);
  }
  for (std::size_t k = touched; k < count; ++k) paragraphs = paragraphs.insert(first + k, shaped[k]);
  for (std::size_t k = count; k < touched; ++k) paragraphs = paragraphs.erase(new_end);
  out.paragraphs = std::move(paragraphs);

  const std::vector<std::size_t>& was_starts = from.paragraph_starts;
  out.paragraph_starts.reserve(e.keys.size());
  out.paragraph_starts.insert(out.paragraph_starts.end(), was_starts.begin(),
                              was_starts.begin() + static_cast<std::ptrdiff_t>(first));
  for (const Paragraph& p : e.paragraphs) out.paragraph_starts.push_back(p.start);
  for (std::size_t t = e.old_end; t < was_starts.size(); ++t) {
    out.paragraph_starts.push_back(was_starts[t] - e.tail_old + e.tail_new);
  }

  // Lines before the touched paragraphs stay, the touched ones are stacked
  // again, and those after move along: their baselines are summed again
  // step by step, as a fresh layout sums them.
  auto before = [](const LineRecord& line, std::size_t t) { return line.layout_index < t; };
  const std::size_t lo = static_cast<std::size_t>(
      std::lower_bound(from.lines.begin(), from.lines.end(), first, before) - from.lines.begin());
  const std::size_t hi = static_cast<std::size_t>(
      std::lower_bound(from.lines.begin(), from.lines.end(), e.old_end, before) -
      from.lines.begin());
  std::size_t made = 0;
  for (const SharedParagraph& p : shaped) made += p->lines.size();
  const std::size_t total = lo + made + (from.lines.size() - hi);
  out.lines.reserve(total);
  out.advances_.reserve(total);
  out.lines.insert(out.lines.end(), from.lines.begin(),
                   from.lines.begin() + static_cast<std::ptrdiff_t>(lo));
  out.advances_.insert(out.advances_.end(), from.advances_.begin(),
                       from.advances_.begin() + static_cast<std::ptrdiff_t>(lo));
  // Only a box of fixed height aligns lines vertically or lets them overflow.
  if (c.area && c.area->height > 0.0) {
    for (std::size_t k = 0; k < lo; ++k) {
      out.lines[k].baseline = out.advances_[k].y;
      out.lines[k].overflow = false;
    }
  }
  double y = lo > 0 ? from.advances_[lo - 1].y : 0.0;
  stack_lines(c, out, nullptr, first, new_end, y);
  const std::size_t made_end = out.lines.size();
  out.lines.insert(out.lines.end(), from.lines.begin() + static_cast<std::ptrdiff_t>(hi),
                   from.lines.end());
  out.advances_.insert(out.advances_.end(),
                       from.advances_.begin() + static_cast<std::ptrdiff_t>(hi),
                       from.advances_.end());
  // Offsets and indices move by these amounts (modulo 2^64 when they fall).
  const std::size_t moved = e.tail_new - e.tail_old;
  const std::size_t renumbered = new_end - e.old_end;
  for (std::size_t k = made_end; k < out.lines.size(); ++k) {
    LineRecord& line = out.lines[k];
    TextLayout::Advance& advance = out.advances_[k];
    line.start += moved;
    line.end += moved;
    line.paragraph += renumbered;
    line.layout_index += renumbered;
    if (line.pango_line == 0) {
      if (k == made_end) {
        advance.gap = out.paragraphs[new_end - 1]->format.space_after +
                      out.paragraphs[new_end]->format.space_before;
      }
      y += advance.gap;
    }
    y += advance.step;
    advance.y = y;
    line.baseline = y;
    line.overflow = false;
  }
  finish_lines(c, out, lo, made_end);
  out.keys_ = e.keys;
  out.longest_ = e.longest;
  out.reusable_ = true;
  sweep_paragraphs(out.keys_);
  return out;
}

SharedLayout TextEngine::layout(const TextContent& content) {
  std::optional<Edit> edit = find_edit(content);
  std::vector<Paragraph> paragraphs;
  std::vector<std::uint64_t> fresh_keys;
  if (!edit) {
    paragraphs = split_paragraphs(content.text);
    fresh_keys.reserve(paragraphs.size());
    for (const Paragraph& p : paragraphs) fresh_keys.push_back(paragraph_key(content, p));
  }
  const std::span<const std::uint64_t> keys = edit ? edit->keys : fresh_keys;
  const std::uint64_t key = layout_key(content, keys);
  auto weight_of = [](const TextLayout& l) {
    return l.content.text.size() + l.lines.size() * sizeof(LineRecord) +
           l.advances_.size() * sizeof(TextLayout::Advance) +
           l.paragraphs.size() * (sizeof(SharedParagraph) + sizeof(std::uint64_t));
  };
  // The newest is always kept; older ones only while all together weigh
  // no more than the layout cache may hold.
  auto remember = [&](const SharedLayout& l) {
    if (!l->reusable_) return;
    std::erase(recent_flows_, l);
    recent_flows_.insert(recent_flows_.begin(), l);
    std::size_t kept = 1;
    std::size_t weight = weight_of(*l);
    while (kept < recent_flows_.size() && kept < kRecentFlows &&
           weight + weight_of(*recent_flows_[kept]) <= kLayoutCacheBytes) {
      weight += weight_of(*recent_flows_[kept]);
      ++kept;
    }
    recent_flows_.resize(kept);
  };
  {
    SharedLayout hit;
    {
      auto cache = layout_cache_.borrow();
      if (auto it = cache->find(key); it != cache->end()) hit = it->second;
    }
    if (hit) {
      ++stats_.borrow_mut()->layout_hits;
      remember(hit);
      return hit;
    }
  }
  ++stats_.borrow_mut()->layout_misses;
  TextLayout built = content.area && !content.on_path && !content.obstacles.empty()
                         ? layout_around_obstacles(content)
                     : edit ? relayout(content, *edit)
                            : layout_flow(content, paragraphs, keys);
  SharedLayout shared = std::make_shared<const TextLayout>(std::move(built));
  const std::size_t weight = weight_of(*shared);
  {
    auto cache = layout_cache_.borrow_mut();
    if (cache->size() > kLayoutCacheLimit || layout_bytes_ + weight > kLayoutCacheBytes) {
      cache->clear();
      layout_bytes_ = 0;
    }
    cache->insert_or_assign(key, shared);
    layout_bytes_ += weight;
  }
  remember(shared);
  return shared;
}

}  // namespace text::layout
