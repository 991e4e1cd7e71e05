#pragma once

// Text layout on Pango: the engine with its caches, paragraphs shaped into
// Pango layouts, lines stacked into a TextLayout (area text, point text, text
// on a path, text around obstacles, threaded boxes), and what drawing,
// editing and hit testing read from a layout.
//
// Lengths are layout units (document units); Pango works in 1/1024 of them.
// An engine and its layouts belong to the thread that made them.

#include <cairo.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/checked_cell.hpp"
#include "base/persist/vector.hpp"
#include "geom/curve.hpp"
#include "text/fonts.hpp"
#include "model/rich_text.hpp"
#include "text/format.hpp"

typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;
typedef struct _PangoLayoutLine PangoLayoutLine;
typedef struct _PangoFont PangoFont;
typedef struct _PangoGlyphString PangoGlyphString;
typedef struct _PangoFontDescription PangoFontDescription;

namespace text::layout {

using format::ParagraphFormat;
using format::Rgba;
using format::RunFormat;
using format::TextContent;

// A counted reference to a Pango object; copying takes another reference
// (a glyph string is copied instead).
template <class T>
class PangoRef {
 public:
  PangoRef() = default;
  // Takes over a reference the caller owns.
  static PangoRef adopt(T* p) {
    PangoRef r;
    r.p_ = p;
    return r;
  }
  PangoRef(const PangoRef& o) : p_(o.p_ ? acquire(o.p_) : nullptr) {}
  PangoRef(PangoRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  PangoRef& operator=(PangoRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~PangoRef() {
    if (p_) release(p_);
  }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  static T* acquire(T* p);
  static void release(T* p);
  T* p_ = nullptr;
};

template <>
PangoLayout* PangoRef<PangoLayout>::acquire(PangoLayout* p);
template <>
void PangoRef<PangoLayout>::release(PangoLayout* p);
template <>
PangoLayoutLine* PangoRef<PangoLayoutLine>::acquire(PangoLayoutLine* p);
template <>
void PangoRef<PangoLayoutLine>::release(PangoLayoutLine* p);
template <>
PangoFont* PangoRef<PangoFont>::acquire(PangoFont* p);
template <>
void PangoRef<PangoFont>::release(PangoFont* p);
template <>
PangoGlyphString* PangoRef<PangoGlyphString>::acquire(PangoGlyphString* p);
template <>
void PangoRef<PangoGlyphString>::release(PangoGlyphString* p);

// One paragraph of a text: its number and byte range, line feed excluded.
struct Paragraph {
  std::size_t index = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const Paragraph&, const Paragraph&) = default;
};

// Every line feed ends a paragraph; an empty text is one empty paragraph.
[[nodiscard]] std::vector<Paragraph> split_paragraphs(std::string_view text);

// One line of a paragraph's Pango layout, in Pango units: what was measured
// when it was shaped, kept after its Pango layout is let go.
struct PangoLineRecord {
  std::int32_t logical_x = 0;
  std::int32_t logical_width = 0;
  std::int32_t ascent = 0;
  std::int32_t descent = 0;
  // The line's byte range in the paragraph, the end of its last non-blank
  // character, and the x (Pango units, logical x included) of those three
  // offsets, found once when the paragraph is shaped.
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t ink_end = 0;
  int x_start = 0;
  int x_ink_end = 0;
  int x_end = 0;
  bool hyphenated = false;  // ends right after an inserted soft hyphen
};

// A paragraph layout's Pango layout with its lines. The Pango text is the
// paragraph's text with soft hyphens (U+00AD) at its hyphenation points.
// It weighs some sixty times the text, so a thread keeps only the few it
// used last (TextEngine::kShapedBytes) and shapes the paragraph again when
// it is needed after that.
struct ShapedParagraph {
  PangoRef<PangoLayout> layout;
  std::vector<PangoRef<PangoLayoutLine>> lines;
  // Per paragraph byte (plus one): where its character starts in the Pango
  // text; the last entry is the Pango text's length. 32 bits: a paragraph
  // layout holds at most a long paragraph's piece, and these two maps weigh
  // more than the text itself.
  std::vector<std::uint32_t> to_pango;
  // Per Pango byte (plus one): the paragraph offset of its character (an
  // inserted hyphen maps to the character after it); the last entry is the
  // paragraph's length.
  std::vector<std::uint32_t> from_pango;

  // The Pango text.
  [[nodiscard]] std::string_view pango_text() const;
};

// One shaped paragraph: its lines' measures, and what shapes it again.
struct ParagraphLayout {
  ParagraphFormat format;  // the one it was shaped with
  std::vector<PangoLineRecord> lines;
  std::size_t length = 0;
  double x_shift = 0.0;     // the layout's left edge inside the box
  double wrap_width = 0.0;  // unscaled layout units; 0 for point text
  // The width of the box it was shaped in (a gap's width around obstacles);
  // none for point text.
  std::optional<double> box_width;

  // Names its shaped form among those a thread keeps (TextLayout::shaped).
  std::uint64_t id = 0;
};

// Underline and strikethrough positions (above the baseline; negative is
// below) and thicknesses.
struct DecorationMetrics {
  double underline_position = 0.0;
  double underline_thickness = 0.0;
  double strikethrough_position = 0.0;
  double strikethrough_thickness = 0.0;
  friend bool operator==(const DecorationMetrics&, const DecorationMetrics&) = default;
};

struct LineRecord {
  std::size_t start = 0;  // byte range in the text, end exclusive
  std::size_t end = 0;
  std::size_t paragraph = 0;
  double baseline = 0.0;
  double ascent = 0.0;
  double descent = 0.0;
  double ink_left = 0.0;
  double ink_right = 0.0;  // end of the last non-blank character
  double available = 0.0;  // width the line may fill (area text)
  double path_offset = 0.0;
  std::size_t pango_line = 0;  // index in its paragraph layout
  double x_offset = 0.0;       // added to every x of the line
  std::size_t layout_index = 0;
  bool last_in_paragraph = false;
  bool hyphenated = false;  // ends right after an inserted soft hyphen
  bool overflow = false;    // outside the box or past the path; not drawn
};

// The lines of one paragraph layout as they are wherever it stands: offsets
// from the paragraph's start, each baseline below the first line's (which is
// 0), no paragraph or layout index. Made once and shared by the layouts of
// later versions of the text that keep the paragraph.
struct LineChunk {
  std::vector<LineRecord> lines;
  double first_height = 0.0;  // the first line's height (what it adds to y)
  double skip = 0.0;          // moved down before the first line
  double space_before = 0.0;  // the paragraph format's
  double space_after = 0.0;
  bool gapped = true;         // the space between paragraphs comes before it
  bool same_line = false;     // goes on after the line before, on its baseline
  std::optional<std::size_t> paragraph;  // the paragraph's number; none: its layout index
};

// The lines of a layout in order, as records that say where they are: made
// on reading from the chunks and where each chunk stands, so that an edit
// keeps every chunk it did not touch. Reading one by index costs
// O(log paragraphs); walking them in order, O(1) each.
class LineTable {
 public:
  class Iterator {
   public:
    using value_type = LineRecord;
    using difference_type = std::ptrdiff_t;
    using reference = LineRecord;
    using iterator_category = std::input_iterator_tag;
    Iterator() = default;
    Iterator(const LineTable* table, std::size_t chunk, std::size_t line)
        : table_(table), chunk_(chunk), line_(line) {
      settle();
    }
    LineRecord operator*() const { return table_->at(chunk_, line_); }
    Iterator& operator++() {
      ++line_;
      settle();
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) {
      return a.chunk_ == b.chunk_ && a.line_ == b.line_;
    }

   private:
    void settle();
    const LineTable* table_ = nullptr;
    std::size_t chunk_ = 0;
    std::size_t line_ = 0;
  };

  [[nodiscard]] std::size_t size() const { return count_; }
  [[nodiscard]] bool empty() const { return count_ == 0; }
  [[nodiscard]] LineRecord operator[](std::size_t k) const;
  [[nodiscard]] LineRecord front() const { return (*this)[0]; }
  [[nodiscard]] LineRecord back() const { return (*this)[size() - 1]; }
  [[nodiscard]] Iterator begin() const { return Iterator(this, 0, 0); }
  [[nodiscard]] Iterator end() const { return Iterator(this, chunks_.size(), 0); }

 private:
  friend class TextEngine;
  friend class TextLayout;
  // Where a chunk stands: its paragraph layout's first byte in the text,
  // the index of its first line, and y after the gap and skip before it.
  struct Place {
    std::size_t start = 0;
    std::size_t first_line = 0;
    double top = 0.0;
  };
  // Chunks from `from` on are those of an earlier table that held `count`
  // lines, and their places are its places.
  struct Settled {
    std::size_t from = 0;
    std::size_t count = 0;
  };
  [[nodiscard]] LineRecord at(std::size_t chunk, std::size_t line) const;
  // The first line's baseline of a chunk before vertical alignment, and the
  // y after its last line.
  [[nodiscard]] double base(const LineChunk& chunk, std::size_t t) const;
  [[nodiscard]] double end_y(const LineChunk& chunk, std::size_t t) const;

  persist::Vector<std::shared_ptr<const LineChunk>> chunks_;  // per paragraph layout
  std::vector<Place> places_;  // per chunk
  std::size_t count_ = 0;      // lines in all
  double shift_ = 0.0;         // vertical alignment
  double height_ = 0.0;        // a box of this fixed height: lines below it overflow
  bool area_ = false;          // the first line stands its ascent below the top
};

struct PathTableSegment {
  geom::PathSeg seg;
  double start = 0.0;   // distance along the path where it begins
  double length = 0.0;  // arc length
};

struct PathTable {
  std::vector<PathTableSegment> segments;
  double total = 0.0;
  bool closed = false;
};

// The path measured for text on it (subpaths reversed when flipped).
[[nodiscard]] PathTable build_path_table(std::span<const geom::PathEl> path, bool flipped);

// Point and unit tangent at a distance along the path (wrapped on a closed
// path, clamped on an open one).
struct PathPoint {
  geom::Point point;
  geom::Vec2 tangent{1.0, 0.0};
};
[[nodiscard]] PathPoint point_at_distance(const PathTable& table, double distance);

// Where the obstacle layout put one single-line paragraph layout.
struct LinePlacement {
  std::size_t paragraph = 0;
  double x = 0.0;     // left edge of the chosen gap
  double skip = 0.0;  // how far the line was moved down
  bool first = false;
  bool last = false;
  // Point text laid out in pieces: the layout's one line goes on after the
  // line before, on the same baseline.
  bool same_line = false;
};

// One Pango run of one line, for flat text.
struct GlyphRun {
  PangoRef<PangoFont> font;
  PangoRef<PangoGlyphString> glyphs;
  std::size_t line = 0;
  double x = 0.0;  // origin; y on the baseline, raised by the run's rise
  double y = 0.0;
  double scale_x = 1.0;
  double scale_y = 1.0;
  std::size_t text_start = 0;
  std::size_t text_end = 0;
  std::optional<Rgba> color;  // alpha 1 when present
};

// One glyph placed in layout coordinates.
struct GlyphPlacement {
  geom::Affine transform;  // glyph space (baseline origin) to layout space
  double advance = 0.0;    // before scale_x
  std::size_t line = 0;
  PangoRef<PangoFont> font;
  std::uint32_t glyph = 0;
  std::optional<Rgba> color;
};

// The outline of one glyph in glyph space (baseline origin), read through
// one scratch cairo context that the outliner keeps: for one thread.
class GlyphOutliner {
 public:
  GlyphOutliner();
  ~GlyphOutliner();
  GlyphOutliner(const GlyphOutliner&) = delete;
  GlyphOutliner& operator=(const GlyphOutliner&) = delete;
  [[nodiscard]] geom::BezPath outline(PangoFont* font, std::uint32_t glyph);

 private:
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  PangoGlyphString* one_ = nullptr;
};

// The placed glyphs' outlines as one path, in layout space.
[[nodiscard]] geom::BezPath outline_of(std::span<const GlyphPlacement> glyphs);

enum class DecorationKind : std::uint8_t { Underline = 0, Strikethrough = 1, Highlight = 2 };

struct Decoration {
  std::size_t line = 0;
  geom::Rect rect;
  std::optional<Rgba> color;
  DecorationKind kind = DecorationKind::Underline;
};

using ColoredPath = std::pair<std::optional<Rgba>, geom::BezPath>;

// Appends the elements to the group of an equal colour (or both none), else
// adds a group at the end.
void push_by_color(std::vector<ColoredPath>& groups, const std::optional<Rgba>& color,
                   std::span<const geom::PathEl> path);

class TextEngine;
class Shaper;

// The immutable result of laying out one content. Only the glyph placements
// are filled in later, once, on first use.
class TextLayout {
 public:
  TextContent content;
  // Shared with the layouts of earlier versions of the text where their
  // paragraphs did not change.
  persist::Vector<std::shared_ptr<const ParagraphLayout>> paragraphs;
  LineTable lines;
  std::vector<std::string> missing_families;
  std::optional<PathTable> path;
  std::unordered_map<std::uint64_t, DecorationMetrics> metrics;  // by format key
  double scale_x = 1.0;
  double scale_y = 1.0;
  double path_start = 0.0;
  double first_ascent = 0.0;
  double first_descent = 0.0;
  bool overflow = false;

  TextLayout() = default;
  TextLayout(TextLayout&& other) noexcept = default;
  TextLayout& operator=(TextLayout&&) = delete;
  TextLayout(const TextLayout&) = delete;
  TextLayout& operator=(const TextLayout&) = delete;

  // --- Offsets and lines
  // Where paragraph layout t, and each one, begins in the text.
  [[nodiscard]] std::size_t paragraph_start(std::size_t t) const { return lines.places_[t].start; }
  [[nodiscard]] std::vector<std::size_t> paragraph_starts() const;
  // Paragraph layout t's Pango layout and lines: kept by this thread for a
  // while after it was shaped, else shaped again from the content.
  [[nodiscard]] std::shared_ptr<const ShapedParagraph> shaped(std::size_t t) const;
  // The line that holds the offset (a wrapped line's end belongs to the next
  // line, a paragraph's end to its last line). O(log² lines).
  [[nodiscard]] std::size_t line_at(std::size_t offset) const;
  [[nodiscard]] double x_on_line(const LineRecord& line, std::size_t offset) const;
  [[nodiscard]] double x_in_line(std::size_t line_index, std::size_t offset) const;
  [[nodiscard]] double x_at(std::size_t offset) const;

  // --- Glyphs and decorations (lines without overflow only)
  [[nodiscard]] std::vector<GlyphRun> glyph_runs() const;  // empty on a path
  [[nodiscard]] const std::vector<GlyphPlacement>& glyph_placements() const;
  [[nodiscard]] std::vector<Decoration> decorations() const;  // empty on a path
  // The same for the lines [first, last) only, for drawing part of a long
  // text (its placements are then made for those lines, not kept).
  [[nodiscard]] std::vector<GlyphRun> glyph_runs(std::size_t first, std::size_t last) const;
  [[nodiscard]] std::vector<GlyphPlacement> glyph_placements(std::size_t first,
                                                             std::size_t last) const;
  [[nodiscard]] std::vector<Decoration> decorations(std::size_t first, std::size_t last) const;
  // The lines [first, last) that may show between y0 and y1 (all of them on
  // a path). O(log² lines).
  [[nodiscard]] std::pair<std::size_t, std::size_t> lines_meeting(double y0, double y1) const;
  [[nodiscard]] DecorationMetrics decoration_metrics(const RunFormat& format) const;
  [[nodiscard]] std::vector<ColoredPath> glyph_outlines() const;
  [[nodiscard]] geom::BezPath outline() const;
  [[nodiscard]] std::vector<ColoredPath> outlines_by_color() const;
  [[nodiscard]] geom::Rect bounds() const;

  // --- Carets and hits
  [[nodiscard]] std::pair<geom::Point, geom::Point> caret_line(std::size_t offset) const;
  [[nodiscard]] geom::Rect caret_rect(std::size_t offset) const;
  [[nodiscard]] std::vector<std::size_t> caret_stops(std::size_t line_index) const;
  [[nodiscard]] std::size_t hit_test(double x, double y) const;
  using Quad = std::array<geom::Point, 4>;  // top-left, top-right, bottom-right, bottom-left
  [[nodiscard]] std::vector<Quad> selection_quads(std::size_t a, std::size_t b) const;

 private:
  std::vector<GlyphPlacement> build_placements(std::size_t first, std::size_t last) const;
  // The caret stop of line k nearest to x, and its distance.
  std::pair<std::size_t, double> nearest_stop(std::size_t k, double x) const;
  // The x range (smallest, largest) that holds every caret stop of a line.
  std::pair<double, double> line_extent(const LineRecord& line) const;
  geom::Point map_to_path(const LineRecord& line, geom::Point p) const;

  mutable std::optional<std::vector<GlyphPlacement>> placements_;
  mutable bool building_placements_ = false;

  // What shapes a paragraph again; shared with the engine.
  std::shared_ptr<Shaper> shaper_;

  // What a relayout of an edited version of the content reuses.
  friend class TextEngine;
  std::vector<std::uint64_t> keys_;   // per paragraph
  std::size_t own_lines_ = 0;         // lines in chunks this layout made
  std::size_t longest_ = 0;           // no paragraph is longer
  bool reusable_ = false;             // one paragraph layout per paragraph, no path
};

using SharedLayout = std::shared_ptr<const TextLayout>;
using SharedParagraph = std::shared_ptr<const ParagraphLayout>;

// Cache statistics, only ever incremented.
struct EngineStats {
  std::uint64_t layout_hits = 0;
  std::uint64_t layout_misses = 0;
  std::uint64_t paragraph_hits = 0;
  std::uint64_t paragraph_misses = 0;
  // Layouts made from a recent one, only the paragraphs an edit touched
  // made again.
  std::uint64_t relayouts = 0;
  friend bool operator==(const EngineStats&, const EngineStats&) = default;
};

struct BoxSize {
  double width = 0.0;
  double height = 0.0;
};

// The digest of a format, as the metrics cache and TextLayout::metrics key it.
[[nodiscard]] std::uint64_t run_format_key(const RunFormat& format);
// The digest of one paragraph and everything that shapes it.
[[nodiscard]] std::uint64_t paragraph_key(const TextContent& content, const Paragraph& paragraph);
// The digest of a whole content, given its paragraph keys.
[[nodiscard]] std::uint64_t layout_key(const TextContent& content,
                                       std::span<const std::uint64_t> paragraph_keys);

class TextEngine {
 public:
  static constexpr std::size_t kLayoutCacheLimit = 5000;
  // The layout cache is also emptied whole before it would hold layouts of
  // more than this many bytes of text and lines: every keystroke in a long
  // text makes a new layout of the whole text.
  static constexpr std::size_t kLayoutCacheBytes = std::size_t(64) << 20;
  // Past this many paragraphs, those the latest layout did not use are
  // dropped once there are as many as it has paragraphs.
  static constexpr std::size_t kParagraphCacheLimit = 20000;
  // Recent layouts a relayout may start from: an edit reshapes only the
  // paragraphs it touched and keeps the others, their keys and lines. Older
  // ones are let go once together they would weigh more than kLayoutCacheBytes.
  static constexpr std::size_t kRecentFlows = 4;
  static constexpr std::size_t kPieceCacheLimit = 200;
  // Area text paragraphs longer than this are shaped in pieces of about
  // this many bytes: Pango reshapes the rest of a paragraph for every line
  // it breaks, and sums widths in 32 bits.
  static constexpr std::size_t kAreaPiece = 2048;
  // Point text lines longer than this are shaped in pieces side by side, so
  // that a click or a caret question on a long line costs one piece.
  static constexpr std::size_t kPointPiece = 2048;
  // A thread keeps the Pango layouts of the paragraphs it shaped last, up
  // to about this many bytes of their text: what a drawn view, a click or a
  // caret asks for again soon. Older ones are let go (a layout keeps its
  // lines' measures) and shaped again when needed.
  static constexpr std::size_t kShapedBytes = std::size_t(64) << 10;
  // Text nodes whose layouts are found by what they hold (layout(run)):
  // at most this many, holding texts of at most kRecentRunBytes together
  // beyond the newest, so that the texts of edited nodes are let go.
  static constexpr std::size_t kRecentRuns = 16;
  static constexpr std::size_t kRecentRunBytes = std::size_t(8) << 20;

  // A Pango context on PangoCairo's default font map, unhinted, with
  // unrounded glyph positions.
  TextEngine();
  ~TextEngine();
  TextEngine(const TextEngine&) = delete;
  TextEngine& operator=(const TextEngine&) = delete;

  // The layout of the content, from the cache or made now. Never fails.
  [[nodiscard]] SharedLayout layout(const TextContent& content);
  // The same, keeping the content handed over instead of a copy.
  [[nodiscard]] SharedLayout layout(TextContent&& content);
  // The layout of a text node's content (format::content_from_text_run).
  // A node that holds the very text and records of one laid out lately
  // gets that layout without its content being made again: drawing a long
  // text then copies nothing.
  [[nodiscard]] SharedLayout layout(const model::rich::TextRun& run);
  // The engine's font catalogue, built on the first call.
  [[nodiscard]] const fonts::FontCatalog& fonts();
  [[nodiscard]] EngineStats stats() const { return *stats_.borrow(); }
  [[nodiscard]] std::size_t cached_layouts() const { return layout_cache_.borrow()->size(); }
  [[nodiscard]] std::size_t cached_paragraphs() const { return paragraph_cache_.borrow()->size(); }
  [[nodiscard]] PangoContext* context() const;

  // One box after the other, each taking what overflowed the one before:
  // (offset in the text where the box begins, its layout) per box.
  [[nodiscard]] std::vector<std::pair<std::size_t, SharedLayout>> layout_threaded(
      const TextContent& content, std::span<const BoxSize> boxes);

  // --- The steps of a layout, open for tests and measuring. Given `owned`
  // (the same content), the layout takes it over instead of a copy.
  [[nodiscard]] std::vector<SharedParagraph> paragraph_layouts(
      const TextContent& content, std::span<const Paragraph> paragraphs,
      std::span<const std::uint64_t> keys);
  [[nodiscard]] TextLayout layout_flow(const TextContent& content,
                                       std::span<const Paragraph> paragraphs,
                                       std::span<const std::uint64_t> keys,
                                       TextContent* owned = nullptr);
  // Shapes the bytes [start, end) of the text as paragraph `index`.
  [[nodiscard]] ParagraphLayout layout_paragraph(const TextContent& content, std::size_t index,
                                                 std::size_t start, std::size_t end);
  // A new description the caller frees with pango_font_description_free.
  [[nodiscard]] PangoFontDescription* font_description(const RunFormat& format);
  [[nodiscard]] TextLayout assemble_lines(const TextContent& content,
                                          std::vector<SharedParagraph> paragraphs,
                                          const std::vector<LinePlacement>* placements,
                                          std::vector<std::size_t> paragraph_starts,
                                          TextContent* owned = nullptr);
  [[nodiscard]] std::vector<std::string> missing_families(const TextContent& content);
  // Area text only: one paragraph layout per run of lines that share a gap.
  [[nodiscard]] TextLayout layout_around_obstacles(const TextContent& content,
                                                    TextContent* owned = nullptr);

 private:
  struct KeyHash {
    std::uint64_t seed;
    std::size_t operator()(std::uint64_t key) const noexcept;
  };
  template <class V>
  using KeyMap = std::unordered_map<std::uint64_t, V, KeyHash>;

  DecorationMetrics metrics_for(const RunFormat& format, std::uint64_t key);
  // The layout of `content`; a relayout moves `owned` (the same content)
  // into it when given.
  SharedLayout layout_of(const TextContent& content, TextContent* owned);
  struct Edit;
  std::optional<Edit> find_edit(const TextContent& content) const;
  // Everything but the content, which the caller moves in.
  TextLayout relayout(const TextContent& content, Edit& edit);
  // The line chunks of the paragraph layouts [from, to) of `out`, measured
  // and placed along their line (a path's lines along the path); `out`'s
  // starts are set. With placements the layout is made whole (from 0).
  std::vector<LineChunk> make_chunks(const TextContent& c, TextLayout& out,
                                     const std::vector<LinePlacement>* placements,
                                     std::size_t from, std::size_t to);
  // Line counts and tops of the chunks from `from` on, vertical alignment,
  // decorations and what overflows, for a layout whose chunks before `from`
  // are placed already. Past `settled.from`, the first chunk whose place
  // comes out as it was ends the walk: the rest follow as they did.
  void finish_lines(const TextContent& c, TextLayout& out, std::size_t from,
                    std::optional<LineTable::Settled> settled = std::nullopt);
  // Keeps what the latest layout uses (its paragraph keys) once the cache
  // is past its limit.
  void sweep_paragraphs(std::span<const std::uint64_t> keys);
  // Makes a layout the newest a relayout may start from.
  void remember(const SharedLayout& layout);
  // What a layout holds alone: the text, a key and a place per paragraph,
  // and the lines it made (those it took over are counted with the layout
  // that made them).
  static std::size_t weight_of(const TextLayout& layout);

  std::shared_ptr<Shaper> shaper_;
  base::CheckedCell<KeyMap<SharedParagraph>> paragraph_cache_;
  std::size_t layout_bytes_ = 0;  // what the cached layouts weigh
  std::vector<SharedLayout> recent_flows_;  // newest first
  struct RecentRun {
    model::rich::TextRun run;
    SharedLayout layout;
  };
  std::vector<RecentRun> recent_runs_;  // newest last
  base::CheckedCell<KeyMap<SharedLayout>> layout_cache_;
  struct Pieces;
  base::CheckedCell<KeyMap<std::shared_ptr<const Pieces>>> piece_cache_;
  base::CheckedCell<KeyMap<DecorationMetrics>> metrics_cache_;
  base::CheckedCell<EngineStats> stats_;
};

}  // namespace text::layout
