#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "text/layout.hpp"
#include "base/siphash.hpp"
#include "text/test_support.hpp"

namespace text::layout {
namespace {

using format::ParagraphFormat;
using format::TextArea;

TEST(SipHash, ReferenceVectorAcrossChunkings) {
  // SipHash-2-4 of the bytes 0..14 under the key 0..15 (the reference
  // implementation's test vector); the streaming code is the same for 1-3.
  const std::uint64_t k0 = 0x0706050403020100ULL;
  const std::uint64_t k1 = 0x0f0e0d0c0b0a0908ULL;
  unsigned char msg[15];
  for (int i = 0; i < 15; ++i) msg[i] = static_cast<unsigned char>(i);
  for (std::size_t split = 0; split <= 15; ++split) {
    base::SipHasher<2, 4> h(k0, k1);
    h.write(msg, split);
    h.write(msg + split, 15 - split);
    EXPECT_EQ(h.finish(), 0xa129ca6149be45e5ULL) << split;
  }
  base::SipHasher<2, 4> empty(k0, k1);
  EXPECT_EQ(empty.finish(), 0x726fdb47dd0e0e31ULL);
}

TEST(LayoutKeys, WhatTheyCover) {
  TextContent c = TextContent::plain("same\nother\nsame");
  const auto paras = split_paragraphs(c.text);
  // The index is not part of a paragraph key.
  EXPECT_EQ(paragraph_key(c, paras[0]), paragraph_key(c, paras[2]));
  EXPECT_NE(paragraph_key(c, paras[0]), paragraph_key(c, paras[1]));

  // A run, kern or mark inside a paragraph changes only that paragraph.
  TextContent k = c;
  k.kerns[2] = 50;
  EXPECT_NE(paragraph_key(k, paras[0]), paragraph_key(c, paras[0]));
  EXPECT_EQ(paragraph_key(k, paras[1]), paragraph_key(c, paras[1]));
  TextContent m = c;
  m.marks.push_back(format::TextMark{6, 8, format::Rgba{1, 0, 0, 1}, std::nullopt, 0});
  TextContent m2 = m;
  m2.marks[0].background = format::Rgba{0, 1, 0, 1};
  EXPECT_EQ(paragraph_key(m, paras[0]), paragraph_key(c, paras[0]));
  EXPECT_NE(paragraph_key(m, paras[1]), paragraph_key(c, paras[1]));
  EXPECT_NE(paragraph_key(m, paras[1]), paragraph_key(m2, paras[1]));

  // Content-wide settings reach every key.
  TextContent wide = c;
  wide.obstacles.push_back({0, 0, 1, 1});
  EXPECT_NE(paragraph_key(wide, paras[1]), paragraph_key(c, paras[1]));

  // The path is part of the layout key only.
  TextContent on_path = c;
  on_path.on_path =
      format::TextPath{{geom::PathEl::move_to({0, 0}), geom::PathEl::line_to({9, 0})}, 0.0, false};
  std::vector<std::uint64_t> keys;
  for (const auto& p : paras) keys.push_back(paragraph_key(c, p));
  EXPECT_EQ(paragraph_key(on_path, paras[0]), keys[0]);
  EXPECT_NE(layout_key(on_path, keys), layout_key(c, keys));
  TextContent flipped = on_path;
  flipped.on_path->flipped = true;
  EXPECT_NE(layout_key(on_path, keys), layout_key(flipped, keys));

  // Equal values, equal keys.
  EXPECT_EQ(layout_key(TextContent(c), keys), layout_key(c, keys));
  EXPECT_EQ(run_format_key(format::RunFormat{}), run_format_key(format::RunFormat{}));
}

TEST(TextEngine, SameContentTwiceIsOneLayout) {
  TextEngine engine;
  const TextContent c = TextContent::plain("Hello");
  const SharedLayout a = engine.layout(c);
  const SharedLayout b = engine.layout(c);
  EXPECT_EQ(a, b);
  EXPECT_EQ(engine.stats(), (EngineStats{1, 1, 0, 1}));
}

TEST(TextEngine, EqualParagraphsShapeOnce) {
  TextEngine engine;
  const SharedLayout l = engine.layout(TextContent::plain("a\na"));
  EXPECT_EQ(engine.stats().paragraph_misses, 1u);
  EXPECT_EQ(engine.stats().paragraph_hits, 1u);
  ASSERT_EQ(l->paragraphs.size(), 2u);
  EXPECT_EQ(l->paragraphs[0], l->paragraphs[1]);
  EXPECT_EQ(l->paragraph_starts(), (std::vector<std::size_t>{0, 2}));
}

TEST(TextEngine, WhatAChangeReshapes) {
  TextEngine engine;
  TextContent c = TextContent::plain("one\ntwo\nthree");
  c.area = TextArea{300, 0};
  (void)engine.layout(c);
  const EngineStats start = engine.stats();
  EXPECT_EQ(start.paragraph_misses, 3u);

  // The box width reaches every paragraph key.
  TextContent wider = c;
  wider.area->width = 301;
  (void)engine.layout(wider);
  EXPECT_EQ(engine.stats().paragraph_misses, 6u);

  // One paragraph's format: that paragraph alone.
  TextContent centered = c;
  ParagraphFormat pf;
  pf.align = format::Align::Center;
  centered.para_formats[1] = pf;
  (void)engine.layout(centered);
  EXPECT_EQ(engine.stats().paragraph_misses, 7u);
  EXPECT_EQ(engine.stats().paragraph_hits, 2u);
  EXPECT_EQ(engine.stats().layout_misses, 3u);

  // An entry equal to the default format: a new layout, no new shaping.
  TextContent same = c;
  same.para_formats[2] = c.para;
  const SharedLayout l = engine.layout(same);
  EXPECT_EQ(engine.stats().layout_misses, 4u);
  EXPECT_EQ(engine.stats().paragraph_misses, 7u);
  EXPECT_EQ(engine.stats().paragraph_hits, 5u);
  EXPECT_NE(l, engine.layout(c));
}

// A one-paragraph edit in a long text shapes that paragraph again and
// nothing else.
TEST(TextEngine, OneParagraphEditInALongText) {
  TextEngine engine;
  std::string text;
  for (int i = 0; i < 2000; ++i) {
    if (i > 0) text += '\n';
    text += "Paragraph " + std::to_string(i) + " holds a few words of its own.";
  }
  TextContent c = TextContent::plain(text);
  c.area = TextArea{400, 0};
  const SharedLayout before = engine.layout(c);
  EXPECT_EQ(engine.stats(), (EngineStats{0, 1, 0, 2000}));

  const std::size_t at = text.find("Paragraph 1234 ") + 10;
  c.replace_range(at, at + 4, "edited");
  const SharedLayout after = engine.layout(c);
  EXPECT_EQ(engine.stats(), (EngineStats{0, 2, 1999, 2001, 1}));
  ASSERT_EQ(after->paragraphs.size(), 2000u);
  for (std::size_t i = 0; i < 2000; ++i) {
    if (i == 1234) {
      EXPECT_NE(after->paragraphs[i], before->paragraphs[i]);
    } else {
      EXPECT_EQ(after->paragraphs[i], before->paragraphs[i]) << i;
    }
  }
  EXPECT_EQ(after->lines.size(), before->lines.size());
}

TEST(TextEngine, LayoutCacheIsEmptiedWholeAboveItsLimit) {
  TextEngine engine;
  std::vector<SharedLayout> kept;
  for (std::size_t i = 0; i <= TextEngine::kLayoutCacheLimit; ++i) {
    kept.push_back(engine.layout(TextContent::plain(std::to_string(i))));
  }
  // 5000 cached when the 5001st came: inserted without clearing.
  EXPECT_EQ(engine.cached_layouts(), TextEngine::kLayoutCacheLimit + 1);
  (void)engine.layout(TextContent::plain("one more"));
  EXPECT_EQ(engine.cached_layouts(), 1u);
  // Handed-out layouts stay valid.
  EXPECT_EQ(kept.front()->content.text, "0");
  EXPECT_EQ(kept.front()->lines.size(), 1u);
  EXPECT_GT(kept.front()->x_at(1), 0.0);

  // Layouts of long texts are counted by weight: a few dozen of them fill
  // it, though each edit's layout shares the lines of the paragraphs it kept.
  TextEngine heavy;
  std::string text;
  for (int i = 0; i < 40000; ++i) text += "line " + std::to_string(i) + "\n";
  std::size_t most = 0;
  for (int i = 0; i < 80; ++i) {
    (void)heavy.layout(TextContent::plain(text + std::to_string(i)));
    most = std::max(most, heavy.cached_layouts());
  }
  EXPECT_LT(most, 60u);
}

// Past its limit the cache keeps what the latest layout used: a text of
// more paragraphs than the limit is not reshaped whole on every edit.
TEST(TextEngine, ParagraphCacheKeepsTheLatestLayoutAboveItsLimit) {
  TextEngine engine;
  std::string text;
  for (std::size_t i = 0; i < TextEngine::kParagraphCacheLimit + 2; ++i) {
    if (i > 0) text += '\n';
    text += std::to_string(i);
  }
  TextContent c = TextContent::plain(text);
  const SharedLayout l = engine.layout(c);
  EXPECT_EQ(engine.cached_paragraphs(), TextEngine::kParagraphCacheLimit + 2);
  EXPECT_EQ(l->lines.size(), TextEngine::kParagraphCacheLimit + 2);
  c.replace_range(0, 1, "edited");
  const EngineStats before = engine.stats();
  (void)engine.layout(c);
  EXPECT_EQ(engine.stats().paragraph_misses - before.paragraph_misses, 1u);
  // The replaced paragraph goes later, once unused entries are as many as
  // used ones.
  EXPECT_EQ(engine.cached_paragraphs(), TextEngine::kParagraphCacheLimit + 3);
  (void)engine.layout(TextContent::plain("one more"));
  EXPECT_EQ(engine.cached_paragraphs(), 1u);
}

TEST(TextEngine, EmptyTextIsOneEmptyLine) {
  TextEngine engine;
  for (bool area : {false, true}) {
    TextContent c = TextContent::plain("");
    if (area) c.area = TextArea{100, 50};
    const SharedLayout l = engine.layout(c);
    ASSERT_EQ(l->paragraphs.size(), 1u);
    ASSERT_EQ(l->lines.size(), 1u);
    EXPECT_EQ(l->lines[0].start, 0u);
    EXPECT_EQ(l->lines[0].end, 0u);
    EXPECT_TRUE(l->lines[0].last_in_paragraph);
    EXPECT_GT(l->lines[0].ascent, 0.0);
  }
}

TEST(TextEngine, LayoutsOutliveTheirEngine) {
  SharedLayout l;
  {
    TextEngine engine;
    l = engine.layout(TextContent::plain("Still here"));
  }
  EXPECT_GT(l->x_at(5), 0.0);
  EXPECT_FALSE(l->glyph_runs().empty());
  EXPECT_FALSE(l->outline().empty());
}

}  // namespace
}  // namespace text::layout
