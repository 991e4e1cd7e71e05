// Text layout benchmarks: laying out a long text from nothing, and laying it
// out again after one paragraph changed, which must cost one paragraph's
// shaping plus line assembly, not the whole text.

#include <benchmark/benchmark.h>

#include <string>

#include "text/layout.hpp"

namespace {

constexpr int kParagraphs = 2000;

text::format::TextContent long_text() {
  std::string s;
  for (int i = 0; i < kParagraphs; ++i) {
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
  text::format::TextContent content = long_text();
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
    const text::layout::SharedLayout layout = engine.layout(content);
    benchmark::DoNotOptimize(layout);
  }
  const text::layout::EngineStats after = engine.stats();
  state.counters["shaped_per_edit"] =
      static_cast<double>(after.paragraph_misses - before.paragraph_misses) /
      static_cast<double>(edits);
  state.counters["reused_per_edit"] =
      static_cast<double>(after.paragraph_hits - before.paragraph_hits) /
      static_cast<double>(edits);
}
BENCHMARK(BM_RelayoutAfterOneParagraphEdit)->Unit(benchmark::kMillisecond);

}  // namespace
