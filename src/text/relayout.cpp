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
  const std::vector<LineTable::Place>& places = from->lines.places_;
  const auto start_of = [&](std::size_t t) { return places[t].start; };
  const auto starts_after = [&](std::size_t offset) {
    return static_cast<std::size_t>(
        std::partition_point(places.begin(), places.end(),
                             [&](const LineTable::Place& p) { return p.start <= offset; }) -
        places.begin());
  };
  const std::size_t old_changed_end = was.text.size() - suffix;
  const std::size_t new_changed_end = now.size() - suffix;
  // The paragraphs that hold the first and the last changed byte (or the
  // place of an insertion); a line feed belongs to the paragraph it ends.
  const std::size_t first = starts_after(prefix) - 1;
  const std::size_t last = starts_after(old_changed_end) - 1;
  const bool tail = last + 1 < places.size();
  Edit e;
  e.first = first;
  e.old_end = last + 1;
  // The tail begins after a line feed both versions share.
  e.tail_old = tail ? start_of(last + 1) : was.text.size() + 1;
  e.tail_new = e.tail_old - old_changed_end + new_changed_end;
  const std::size_t from_byte = start_of(first);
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
  const std::size_t limit = std::min(budget, c.area ? kAreaPiece : kPointPiece);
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

TextLayout TextEngine::relayout(const TextContent& c, Edit& e) {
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
  out.shaper_ = shaper_;
  persist::Vector<SharedParagraph> paragraphs = from.paragraphs;
  for (std::size_t k = 0; k < std::min(touched, count); ++k) {
    paragraphs = paragraphs.set(first + k, shaped[k]);
  }
  for (std::size_t k = touched; k < count; ++k) paragraphs = paragraphs.insert(first + k, shaped[k]);
  for (std::size_t k = count; k < touched; ++k) paragraphs = paragraphs.erase(new_end);
  out.paragraphs = std::move(paragraphs);

  // Places before the touched paragraphs stay; those after move along with
  // the bytes and keep their line indices and tops until finish_lines finds
  // that the touched paragraphs changed them.
  const std::vector<LineTable::Place>& was = from.lines.places_;
  std::vector<LineTable::Place>& places = out.lines.places_;
  places.reserve(e.keys.size());
  places.insert(places.end(), was.begin(), was.begin() + static_cast<std::ptrdiff_t>(first));
  for (const Paragraph& p : e.paragraphs) places.push_back(LineTable::Place{p.start, 0, 0.0});
  for (std::size_t t = e.old_end; t < was.size(); ++t) {
    places.push_back(
        LineTable::Place{was[t].start - e.tail_old + e.tail_new, was[t].first_line, was[t].top});
  }

  // The chunks of the touched paragraphs are made again; the others, whose
  // offsets and baselines are relative to their paragraph, are kept.
  std::vector<LineChunk> made = make_chunks(c, out, nullptr, first, new_end);
  persist::Vector<std::shared_ptr<const LineChunk>> chunks = from.lines.chunks_;
  for (std::size_t k = 0; k < count; ++k) {
    out.own_lines_ += made[k].lines.size();
    auto chunk = std::make_shared<const LineChunk>(std::move(made[k]));
    chunks = k < touched ? chunks.set(first + k, std::move(chunk))
                         : chunks.insert(first + k, std::move(chunk));
  }
  for (std::size_t k = count; k < touched; ++k) chunks = chunks.erase(new_end);
  out.lines.chunks_ = std::move(chunks);
  finish_lines(c, out, first, LineTable::Settled{new_end, from.lines.count_});
  out.keys_ = std::move(e.keys);
  out.longest_ = e.longest;
  out.reusable_ = true;
  sweep_paragraphs(out.keys_);
  return out;
}

SharedLayout TextEngine::layout(const TextContent& content) {
  return layout_of(content, nullptr);
}

SharedLayout TextEngine::layout(TextContent&& content) {
  return layout_of(content, &content);
}

namespace {

// The same text and records: the same content. The texts and the rich
// record are immutable and held by the entry, so the same allocation is the
// same bytes.
bool same_run(const model::rich::TextRun& a, const model::rich::TextRun& b) {
  using model::SharedText;
  return SharedText::same(a.text, b.text) && SharedText::same(a.family, b.family) &&
         SharedText::same(a.style, b.style) && a.rich == b.rich && a.area == b.area &&
         a.size == b.size && a.tracking == b.tracking && a.align == b.align;
}

}  // namespace

SharedLayout TextEngine::layout(const model::rich::TextRun& run) {
  for (auto it = recent_runs_.rbegin(); it != recent_runs_.rend(); ++it) {
    if (!same_run(it->run, run)) continue;
    SharedLayout hit = it->layout;
    ++stats_.borrow_mut()->layout_hits;
    remember(hit);
    return hit;
  }
  SharedLayout made = layout(format::content_from_text_run(run));
  recent_runs_.push_back(RecentRun{run, made});
  // The newest stays; older ones go first once there are too many or their
  // texts weigh too much.
  std::size_t bytes = 0;
  std::size_t keep = 1;
  while (keep < recent_runs_.size() && keep < kRecentRuns) {
    bytes += recent_runs_[recent_runs_.size() - 1 - keep].run.text.size();
    if (bytes > kRecentRunBytes) break;
    ++keep;
  }
  recent_runs_.erase(recent_runs_.begin(),
                     recent_runs_.begin() + static_cast<std::ptrdiff_t>(recent_runs_.size() - keep));
  return made;
}

std::size_t TextEngine::weight_of(const TextLayout& l) {
  return l.content.text.size() + l.own_lines_ * sizeof(LineRecord) +
         l.paragraphs.size() * (sizeof(std::uint64_t) + sizeof(LineTable::Place));
}

void TextEngine::remember(const SharedLayout& l) {
  // The newest is always kept; older ones only while all together weigh
  // no more than the layout cache may hold.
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
}

SharedLayout TextEngine::layout_of(const TextContent& content, TextContent* owned) {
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
  const bool around = content.area && !content.on_path && !content.obstacles.empty();
  const bool relaid = !around && edit;
  TextLayout built = around   ? layout_around_obstacles(content, owned)
                     : relaid ? relayout(content, *edit)
                              : layout_flow(content, paragraphs, keys, owned);
  // A relayout takes the content over when it was handed over. (The others
  // did already: `content` may be empty now.)
  if (relaid && owned != nullptr) {
    built.content = std::move(*owned);
  } else if (relaid) {
    built.content = content;
  }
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
