// Text layout benchmarks: laying out a long text from nothing, and laying it
// out again after one paragraph changed, which must cost one paragraph's
// shaping plus line assembly, not the whole text; one long paragraph in a
// plain box and around an obstacle; caret movement and hit testing in long
// paragraphs, which must cost the neighbourhood or the line.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "text/layout.hpp"
#include "text/nav.hpp"

namespace {

constexpr int kParagraphs = 2000;

// Ordinary prose of about `bytes` bytes, no line feed.
std::string prose(std::size_t bytes) {
  static constexpr std::string_view kWords[] = {"the ",    "quick ", "brown ",   "fox ",
                                                "jumps ",  "over ",  "a ",       "lazy ",
                                                "dog, ",   "while ", "several ", "quiet ",
                                                "rivers ", "bend. "};
  std::string s;
  s.reserve(bytes + 16);
  for (std::size_t i = 0; s.size() < bytes; ++i) s += kWords[(i * 7 + i / 14) % 14];
  s.resize(bytes);
  return s;
}

// Sentences of ordinary prose, about `bytes` bytes, no line feed: one
// paragraph.
std::string sentences(std::size_t bytes) {
  static constexpr std::string_view kSentences[] = {
      "The quick brown fox jumps over a lazy dog. ",
      "Several quiet rivers bend, and the valley widens toward the sea! ",
      "Why would anyone stop here? ",
      "Mr. Jones said the road was closed until 5 p.m. on Friday. ",
      "Rain fell (lightly, for once) over the old town. "};
  std::string s;
  s.reserve(bytes + 80);
  for (std::size_t i = 0; s.size() < bytes; ++i) s += kSentences[(i * 3 + i / 5) % 5];
  s.resize(bytes);
  return s;
}

text::format::TextContent long_text(int paragraphs = kParagraphs) {
  std::string s;
  for (int i = 0; i < paragraphs; ++i) {
    if (i > 0) s += '\n';
    s += "Paragraph " + std::to_string(i) +
         " carries a sentence or two of ordinary prose, long enough to wrap onto a "
         "second line in a box of this width.";
  }
  text::format::TextContent c = text::format::TextContent::plain(s);
  c.area = text::format::TextArea{420, 0};
  return c;
}

void BM_LayoutCold(benchmark::State& state) {
  const text::format::TextContent content = long_text();
  std::size_t lines = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto engine = std::make_unique<text::layout::TextEngine>();
    (void)engine->fonts();
    state.ResumeTiming();
    const text::layout::SharedLayout layout = engine->layout(content);
    lines = layout->lines.size();
    benchmark::DoNotOptimize(layout);
    state.PauseTiming();
    engine.reset();
    state.ResumeTiming();
  }
  state.counters["paragraphs"] = kParagraphs;
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_LayoutCold)->Unit(benchmark::kMillisecond);

void BM_RelayoutAfterOneParagraphEdit(benchmark::State& state) {
  text::format::TextContent content = long_text(int(state.range(0)));
  text::layout::TextEngine engine;
  (void)engine.layout(content);
  const std::size_t at = content.text.find("Paragraph 1000 ") + 10;
  std::size_t word_end = content.text.find(' ', at);
  const text::layout::EngineStats before = engine.stats();
  std::uint64_t edits = 0;
  for (auto _ : state) {
    // A new word each time: the paragraph is never in the cache.
    const std::string word = "edit" + std::to_string(edits++);
    content.replace_range(at, word_end, word);
    word_end = at + word.size();
    // The caller's own content for the engine to keep, as the canvas builds
    // one from the document for every layout: not the engine's cost.
    state.PauseTiming();
    text::format::TextContent handed = content;
    state.ResumeTiming();
    const text::layout::SharedLayout layout = engine.layout(std::move(handed));
    benchmark::DoNotOptimize(layout);
  }
  const text::layout::EngineStats after = engine.stats();
  state.counters["shaped_per_edit"] =
      static_cast<double>(after.paragraph_misses - before.paragraph_misses) /
      static_cast<double>(edits);
  state.counters["reused_per_edit"] =
      static_cast<double>(after.paragraph_hits - before.paragraph_hits) /
      static_cast<double>(edits);
  state.counters["relaid_per_edit"] =
      static_cast<double>(after.relayouts - before.relayouts) / static_cast<double>(edits);
}
BENCHMARK(BM_RelayoutAfterOneParagraphEdit)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// One paragraph of state.range(0) bytes in a 400-unit box, laid out by a
// fresh engine each time, with or without one obstacle beside the text.
void layout_one_paragraph(benchmark::State& state, bool obstacle) {
  text::format::TextContent content =
      text::format::TextContent::plain(prose(std::size_t(state.range(0))));
  content.area = text::format::TextArea{400, 0};
  if (obstacle) content.obstacles.push_back(geom::Rect{150, 200, 300, 400});
  std::size_t lines = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto engine = std::make_unique<text::layout::TextEngine>();
    (void)engine->fonts();
    state.ResumeTiming();
    const text::layout::SharedLayout layout = engine->layout(content);
    lines = layout->lines.size();
    benchmark::DoNotOptimize(layout);
    state.PauseTiming();
    engine.reset();
    state.ResumeTiming();
  }
  state.counters["lines"] = static_cast<double>(lines);
}

void BM_LayoutPlainBox(benchmark::State& state) {
  layout_one_paragraph(state, false);
}
BENCHMARK(BM_LayoutPlainBox)->Arg(60000)->Unit(benchmark::kMillisecond);

void BM_LayoutAroundObstacle(benchmark::State& state) {
  layout_one_paragraph(state, true);
}
BENCHMARK(BM_LayoutAroundObstacle)->Arg(60000)->Unit(benchmark::kMillisecond);

// A caret step both ways and the word under the caret, in the middle of one
// paragraph of state.range(0) bytes.
void BM_NextGrapheme(benchmark::State& state) {
  const std::string text = prose(std::size_t(state.range(0)));
  const std::size_t mid = text.size() / 2;
  for (auto _ : state) {
    benchmark::DoNotOptimize(text::nav::next_grapheme(text, mid));
    benchmark::DoNotOptimize(text::nav::prev_grapheme(text, mid));
    benchmark::DoNotOptimize(text::nav::word_range_at(text, mid));
  }
}
BENCHMARK(BM_NextGrapheme)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// A click in the middle of one point-text line of state.range(0) bytes.
void BM_HitTestLongLine(benchmark::State& state) {
  text::layout::TextEngine engine;
  const text::layout::SharedLayout layout =
      engine.layout(text::format::TextContent::plain(prose(std::size_t(state.range(0)))));
  const text::layout::LineRecord& line = layout->lines.front();
  const double x = (line.ink_left + line.ink_right) / 2.0 + 0.3;
  for (auto _ : state) benchmark::DoNotOptimize(layout->hit_test(x, line.baseline));
  state.counters["lines"] = static_cast<double>(layout->lines.size());
}
BENCHMARK(BM_HitTestLongLine)->Arg(1000)->Arg(16000)->Unit(benchmark::kMicrosecond);

// Selecting the sentence around the caret in the middle of one paragraph of
// state.range(0) bytes: it must cost the sentence, not the paragraph.
void BM_SentenceRange(benchmark::State& state) {
  const std::string text = sentences(std::size_t(state.range(0)));
  const std::size_t mid = text.size() / 2;
  std::size_t length = 0;
  for (auto _ : state) {
    const auto range = text::nav::sentence_range_at(text, mid);
    length = range.second - range.first;
    benchmark::DoNotOptimize(range);
  }
  state.counters["sentence_bytes"] = static_cast<double>(length);
}
BENCHMARK(BM_SentenceRange)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// A click in the middle of a one-line point text of state.range(0) bytes
// (laid out beforehand; a long line is shaped in pieces on one baseline).
void BM_HitTestOneLine(benchmark::State& state) {
  text::layout::TextEngine engine;
  const text::layout::SharedLayout layout =
      engine.layout(text::format::TextContent::plain(prose(std::size_t(state.range(0)))));
  const double x = layout->x_at(layout->content.text.size() / 2) + 0.3;
  const double y = layout->lines.front().baseline;
  for (auto _ : state) benchmark::DoNotOptimize(layout->hit_test(x, y));
  state.counters["pieces"] = static_cast<double>(layout->lines.size());
}
BENCHMARK(BM_HitTestOneLine)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// A click in the middle of area text of state.range(0) bytes in paragraphs
// of about 600 bytes, 400 units wide (laid out beforehand).
void BM_HitTestAreaText(benchmark::State& state) {
  std::string text = sentences(std::size_t(state.range(0)));
  for (std::size_t at = 600; at < text.size(); at += 600) text[at] = '\n';
  text::format::TextContent content = text::format::TextContent::plain(text);
  content.area = text::format::TextArea{400, 0};
  text::layout::TextEngine engine;
  const text::layout::SharedLayout layout = engine.layout(content);
  const text::layout::LineRecord line = layout->lines[layout->lines.size() / 2];
  const double x = (line.ink_left + line.ink_right) / 2.0 + 0.3;
  for (auto _ : state) benchmark::DoNotOptimize(layout->hit_test(x, line.baseline));
  state.counters["lines"] = static_cast<double>(layout->lines.size());
}
BENCHMARK(BM_HitTestAreaText)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace
