#include <cairo.h>
#include <pango/pangocairo.h>

#include <fmt/format.h>

#include <bit>
#include <random>
#include <unordered_set>

#include "base/check.hpp"
#include "text/layout.hpp"
#include "text/layout_internal.hpp"
#include "text/key_writer.hpp"

namespace text::layout {

namespace {

std::uint64_t process_seed() {
  static const std::uint64_t seed = [] {
    std::random_device rd;
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  }();
  return seed;
}

std::string bits(float v) {
  return fmt::format("{:08x}", std::bit_cast<std::uint32_t>(v));
}

std::string bits(double v) {
  return fmt::format("{:016x}", std::bit_cast<std::uint64_t>(v));
}

std::string spell_color(const std::optional<Rgba>& c) {
  if (!c) return "-";
  return fmt::format("{},{},{},{}", bits(c->r), bits(c->g), bits(c->b), bits(c->a));
}

void write_run_format(detail::KeyWriter& w, const RunFormat& f) {
  w.text(f.family);
  w.text(f.style);
  w.f64(f.size);
  w.f64(f.tracking);
  w.f64(f.baseline_shift);
  w.u64(static_cast<std::uint64_t>(f.text_case));
  w.flag(f.underline);
  w.flag(f.strikethrough);
  w.u64(f.features.size());
  for (const auto& [tag, on] : f.features) {
    w.text(tag);
    w.u32(on ? 1 : 0);
  }
  if (f.fill) {
    w.byte(1);
    w.f32(f.fill->r);
    w.f32(f.fill->g);
    w.f32(f.fill->b);
    w.f32(f.fill->a);
  } else {
    w.byte(0);
  }
}

void write_content_wide(detail::KeyWriter& w, const TextContent& c) {
  write_run_format(w, c.base);
  w.u64(c.kerning);
  w.f64(c.horizontal_scale);
  w.f64(c.vertical_scale);
  if (c.area) {
    w.u64(1);
    w.f64(c.area->width);
    w.f64(c.area->height);
  } else {
    w.u64(0);
  }
  w.u64(c.vertical_align);
  for (const geom::Rect& r : c.obstacles) {
    w.f64(r.x0);
    w.f64(r.y0);
    w.f64(r.x1);
    w.f64(r.y1);
  }
}

void write_paragraph_format(detail::KeyWriter& w, const ParagraphFormat& f) {
  w.u64(static_cast<std::uint64_t>(f.align));
  if (f.leading) {
    w.u64(1);
    w.f64(*f.leading);
  } else {
    w.u64(0);
  }
  w.f64(f.left_indent);
  w.f64(f.right_indent);
  w.f64(f.first_line_indent);
  w.f64(f.space_before);
  w.f64(f.space_after);
  w.flag(f.hyphenate);
  w.u64(f.hyphen_min_word);
  w.u64(f.hyphen_min_before);
  w.u64(f.hyphen_min_after);
}

std::string spell_element(const geom::PathEl& el) {
  static constexpr char kKinds[] = {'M', 'L', 'Q', 'C', 'Z'};
  std::string s(1, kKinds[static_cast<int>(el.kind) % 5]);
  for (int i = 0; i < el.point_count(); ++i) {
    s += ' ';
    s += bits(el.p[i].x);
    s += ' ';
    s += bits(el.p[i].y);
  }
  return s;
}

}  // namespace

std::uint64_t run_format_key(const RunFormat& format) {
  detail::KeyWriter w;
  write_run_format(w, format);
  return w.finish();
}

std::uint64_t paragraph_key(const TextContent& c, const Paragraph& para) {
  detail::KeyWriter w;
  write_content_wide(w, c);
  w.text(std::string_view(c.text).substr(para.start, para.end - para.start));
  auto entry = c.para_formats.find(para.index);
  write_paragraph_format(w, entry != c.para_formats.end() ? entry->second : c.para);
  for (const format::FormatRun& r : c.runs) {
    if (!(r.end > para.start && r.start < para.end)) continue;
    w.u64(std::max(r.start, para.start) - para.start);
    w.u64(std::min(r.end, para.end) - para.start);
    write_run_format(w, r.format);
  }
  for (auto it = c.kerns.lower_bound(para.start); it != c.kerns.end() && it->first < para.end;
       ++it) {
    w.u64(it->first - para.start);
    w.f64(it->second);
  }
  for (const format::TextMark& m : c.marks) {
    if (!(m.end > para.start && m.start < para.end)) continue;
    w.u64(std::max(m.start, para.start) - para.start);
    w.u64(std::min(m.end, para.end) - para.start);
    w.u64(m.underline);
    w.text(spell_color(m.background) + ";" + spell_color(m.color));
  }
  return w.finish();
}

std::uint64_t layout_key(const TextContent& c, std::span<const std::uint64_t> paragraph_keys) {
  detail::KeyWriter w;
  w.u64(paragraph_keys.size());
  for (std::uint64_t k : paragraph_keys) w.u64(k);
  write_content_wide(w, c);
  w.u64(c.para_formats.size());
  if (c.on_path) {
    w.f64(c.on_path->start);
    w.flag(c.on_path->flipped);
    for (const geom::PathEl& el : c.on_path->path) w.text(spell_element(el));
  }
  return w.finish();
}

std::size_t TextEngine::KeyHash::operator()(std::uint64_t key) const noexcept {
  // The keys are digests already; mixing in the seed keeps bucket placement
  // unpredictable from outside.
  std::uint64_t x = key ^ seed;
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return static_cast<std::size_t>(x);
}

Shaper::Shaper() {
  PangoFontMap* map = pango_cairo_font_map_get_default();
  MQL_CHECK(map != nullptr, "a font map");
  g_object_ref(map);
  context_ = pango_font_map_create_context(map);
  g_object_unref(map);
  MQL_CHECK(context_ != nullptr, "a Pango context");
  cairo_font_options_t* options = cairo_font_options_create();
  MQL_CHECK(options != nullptr && cairo_font_options_status(options) == CAIRO_STATUS_SUCCESS,
            "font options");
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context_, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context_, FALSE);
}

Shaper::~Shaper() {
  // Pango layouts still held elsewhere keep their own references to the
  // context.
  g_object_unref(context_);
}

const fonts::FontCatalog& Shaper::fonts() {
  if (!fonts_) fonts_.emplace(fonts::build_catalog(context_));
  return *fonts_;
}

TextEngine::TextEngine()
    : shaper_(std::make_shared<Shaper>()),
      paragraph_cache_(0, KeyHash{process_seed()}),
      layout_cache_(0, KeyHash{process_seed() ^ 0x9e3779b97f4a7c15ULL}),
      piece_cache_(0, KeyHash{process_seed() ^ 0xbb67ae8584caa73bULL}),
      metrics_cache_(0, KeyHash{process_seed() ^ 0x6a09e667f3bcc909ULL}) {}

TextEngine::~TextEngine() = default;

PangoContext* TextEngine::context() const { return shaper_->context(); }

const fonts::FontCatalog& TextEngine::fonts() { return shaper_->fonts(); }

PangoFontDescription* TextEngine::font_description(const RunFormat& format) {
  return shaper_->font_description(format);
}

std::vector<SharedParagraph> TextEngine::paragraph_layouts(const TextContent& content,
                                                           std::span<const Paragraph> paragraphs,
                                                           std::span<const std::uint64_t> keys) {
  MQL_CHECK(paragraphs.size() == keys.size(), "one key per paragraph");
  std::vector<SharedParagraph> out;
  out.reserve(paragraphs.size());
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    {
      auto cache = paragraph_cache_.borrow();
      if (auto it = cache->find(keys[i]); it != cache->end()) {
        ++stats_.borrow_mut()->paragraph_hits;
        out.push_back(it->second);
        continue;
      }
    }
    ++stats_.borrow_mut()->paragraph_misses;
    const Paragraph& p = paragraphs[i];
    SharedParagraph shaped =
        std::make_shared<const ParagraphLayout>(layout_paragraph(content, p.index, p.start, p.end));
    paragraph_cache_.borrow_mut()->insert_or_assign(keys[i], shaped);
    out.push_back(std::move(shaped));
  }
  return out;
}

void TextEngine::sweep_paragraphs(std::span<const std::uint64_t> keys) {
  auto cache = paragraph_cache_.borrow_mut();
  if (cache->size() <= std::max(kParagraphCacheLimit, 2 * keys.size())) return;
  // Each sweep leaves at most keys.size() entries, and the next one needs
  // as many new ones: the work is spread over the layouts that added them.
  std::unordered_set<std::uint64_t, KeyHash> keep(keys.size(), cache->hash_function());
  keep.insert(keys.begin(), keys.end());
  std::erase_if(*cache, [&](const auto& entry) { return !keep.contains(entry.first); });
}

// The pieces of one long paragraph; starts are relative to the paragraph's
// start and the placements' paragraph index is filled in on use.
struct TextEngine::Pieces {
  std::vector<SharedParagraph> layouts;
  std::vector<std::size_t> starts;
  std::vector<LinePlacement> placements;
};

TextLayout TextEngine::layout_flow(const TextContent& content,
                                   std::span<const Paragraph> paragraphs,
                                   std::span<const std::uint64_t> keys,
                                   TextContent* owned) {
  MQL_CHECK(paragraphs.size() == keys.size(), "one key per paragraph");
  struct Sweep {
    TextEngine& engine;
    std::span<const std::uint64_t> keys;
    ~Sweep() { engine.sweep_paragraphs(keys); }
  } sweep{*this, keys};
  const std::size_t budget = piece_budget(content);
  const std::size_t longest = std::min(budget, content.area ? kAreaPiece : kPointPiece);
  const bool any_long = std::any_of(paragraphs.begin(), paragraphs.end(), [&](const Paragraph& p) {
    return p.end - p.start > longest;
  });
  if (!any_long) {
    std::vector<SharedParagraph> shaped = paragraph_layouts(content, paragraphs, keys);
    std::vector<std::size_t> starts;
    starts.reserve(paragraphs.size());
    for (const Paragraph& p : paragraphs) starts.push_back(p.start);
    const bool reusable = !content.on_path;
    TextLayout out = assemble_lines(content, std::move(shaped), nullptr, std::move(starts), owned);
    out.keys_.assign(keys.begin(), keys.end());
    for (const Paragraph& p : paragraphs) out.longest_ = std::max(out.longest_, p.end - p.start);
    out.reusable_ = reusable;
    return out;
  }

  std::vector<SharedParagraph> layouts;
  std::vector<std::size_t> starts;
  std::vector<LinePlacement> placements;
  std::optional<double> box;
  if (content.area) box = content.area->width;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    const Paragraph& p = paragraphs[i];
    if (p.end - p.start <= longest) {
      layouts.push_back(paragraph_layouts(content, paragraphs.subspan(i, 1), keys.subspan(i, 1))[0]);
      starts.push_back(p.start);
      placements.push_back(LinePlacement{p.index, 0.0, 0.0, true, true});
      continue;
    }
    detail::KeyWriter w;
    w.u64(keys[i]);
    w.u64(longest);
    const std::uint64_t key = w.finish();
    std::shared_ptr<const Pieces> pieces;
    {
      auto cache = piece_cache_.borrow();
      if (auto it = cache->find(key); it != cache->end()) pieces = it->second;
    }
    if (pieces) {
      ++stats_.borrow_mut()->paragraph_hits;
    } else {
      ++stats_.borrow_mut()->paragraph_misses;
      auto entry = content.para_formats.find(p.index);
      const ParagraphFormat& pf =
          entry != content.para_formats.end() ? entry->second : content.para;
      auto made = std::make_shared<Pieces>();
      std::size_t current = p.start;
      for (bool first = true;; first = false) {
        Piece piece = shape_piece(*shaper_, content, box, p, pf, first, current, longest);
        std::size_t next = piece.end;
        if (piece.usable < piece.layout->lines.size()) {
          const std::size_t cut = current + piece.layout->lines[piece.usable].start;
          if (cut > current) {
            next = cut;
            piece.layout->lines.resize(piece.usable);
          }
        }
        const bool last = next >= p.end;
        made->layouts.push_back(std::move(piece.layout));
        made->starts.push_back(current - p.start);
        made->placements.push_back(LinePlacement{0, 0.0, 0.0, first, last, !first && !content.area});
        if (last) break;
        current = next;
      }
      auto cache = piece_cache_.borrow_mut();
      if (cache->size() > kPieceCacheLimit) cache->clear();
      cache->insert_or_assign(key, made);
      pieces = std::move(made);
    }
    for (std::size_t k = 0; k < pieces->layouts.size(); ++k) {
      layouts.push_back(pieces->layouts[k]);
      starts.push_back(p.start + pieces->starts[k]);
      placements.push_back(pieces->placements[k]);
      placements.back().paragraph = p.index;
    }
  }
  return assemble_lines(content, std::move(layouts), &placements, std::move(starts), owned);
}

DecorationMetrics TextEngine::metrics_for(const RunFormat& format, std::uint64_t key) {
  {
    auto cache = metrics_cache_.borrow();
    if (auto it = cache->find(key); it != cache->end()) return it->second;
  }
  PangoFontDescription* desc = font_description(format);
  PangoFontMetrics* m = pango_context_get_metrics(context(), desc, nullptr);
  pango_font_description_free(desc);
  DecorationMetrics out;
  if (m != nullptr) {
    constexpr double k = 1.0 / PANGO_SCALE;
    out.underline_position = pango_font_metrics_get_underline_position(m) * k;
    out.underline_thickness = pango_font_metrics_get_underline_thickness(m) * k;
    out.strikethrough_position = pango_font_metrics_get_strikethrough_position(m) * k;
    out.strikethrough_thickness = pango_font_metrics_get_strikethrough_thickness(m) * k;
    pango_font_metrics_unref(m);
  }
  metrics_cache_.borrow_mut()->insert_or_assign(key, out);
  return out;
}

std::vector<std::pair<std::size_t, SharedLayout>> TextEngine::layout_threaded(
    const TextContent& content, std::span<const BoxSize> boxes) {
  std::vector<std::pair<std::size_t, SharedLayout>> out;
  out.reserve(boxes.size());
  std::size_t offset = 0;
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    TextContent tail = content.tail_from(offset);
    tail.area = format::TextArea{boxes[k].width, boxes[k].height};
    tail.on_path.reset();
    SharedLayout box = layout(tail);
    out.emplace_back(offset, box);
    if (k + 1 == boxes.size()) break;
    std::size_t consumed = tail.text.size();
    for (const LineRecord& line : box->lines) {
      if (line.overflow) {
        consumed = line.start;
        break;
      }
    }
    offset += consumed;
  }
  return out;
}

}  // namespace text::layout
