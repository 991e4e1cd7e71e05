// Texts straight from outside (documents, agents, pages) go through the whole
// engine without stopping the process.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "model/rich_text.hpp"
#include "text/layout.hpp"
#include "text/nav.hpp"
#include "text/test_support.hpp"

namespace text::layout {
namespace {

class Hostile {
 public:
  explicit Hostile(unsigned seed) : rng_(seed) {}

  double number() {
    static const double specials[] = {0.0,
                                      -0.0,
                                      1.0,
                                      -1.0,
                                      24.0,
                                      1e-300,
                                      1e300,
                                      -1e300,
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::nan(""),
                                      0.5,
                                      100.0,
                                      3e9};
    if (pick(3) == 0) return specials[pick(std::size(specials))];
    return std::uniform_real_distribution<double>(-200, 400)(rng_);
  }
  std::string text() {
    static const char* fragments[] = {"a",
                                      "word ",
                                      "\n",
                                      "\r\n",
                                      "\t",
                                      " ",
                                      "\xC2\xA0",
                                      "\xC3\xA9",
                                      "e\xCC\x81",
                                      "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D",
                                      "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85",
                                      "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA",
                                      "\xE4\xB8\xAD",
                                      "\xFF",
                                      "\x80",
                                      std::string("\0", 1).c_str(),
                                      "hyphenation",
                                      "ffi",
                                      "\xC2\xAD",
                                      "\xE2\x80\x8D",
                                      "\xE2\x80\xA8",
                                      "\x01"};
    std::string out;
    for (std::size_t n = pick(30); n > 0; --n) {
      const std::size_t i = pick(std::size(fragments));
      if (i == 15) {
        out.push_back('\0');
      } else {
        out += fragments[i];
      }
    }
    return out;
  }
  std::string family() {
    static const char* names[] = {"DejaVu Sans", "Nope",          "",
                                  "A, B",        "-x:style=Bold", "DejaVu Serif Bold 12",
                                  "Mono\\",      "\xFF\xFE",      "Sans 1e9"};
    return names[pick(std::size(names))];
  }
  model::CharFormat char_format() {
    model::CharFormat f;
    f.family = model::SharedText(family());
    f.style = model::SharedText(pick(2) ? "Bold Italic" : family());
    f.size = number();
    f.tracking = number();
    f.baseline_shift = pick(2) ? 0.0 : number();
    f.text_case = static_cast<model::rich::TextCase>(pick(6));
    f.underline = pick(2) == 0;
    f.strikethrough = pick(3) == 0;
    model::FeatureMap features;
    for (std::size_t n = pick(3); n > 0; --n) features[pick(2) ? "liga" : family()] = pick(3);
    f.features = std::make_shared<const model::FeatureMap>(features);
    if (pick(2)) f.fill = model::Rgba{static_cast<float>(number()), 0.5f, -1.0f, 2.0f};
    return f;
  }
  model::ParaFormat para_format() {
    model::ParaFormat p;
    p.align = static_cast<model::rich::TextAlign>(pick(9));
    if (pick(2)) p.leading = number();
    p.left_indent = pick(2) ? 0.0 : number();
    p.right_indent = pick(2) ? 0.0 : number();
    p.first_line_indent = pick(2) ? 0.0 : number();
    p.space_before = pick(2) ? 0.0 : number();
    p.space_after = pick(2) ? 0.0 : number();
    p.hyphenate = pick(2) == 0;
    p.hyphen_min_word = static_cast<std::uint32_t>(pick(2) ? pick(8) : rng_());
    p.hyphen_min_before = static_cast<std::uint32_t>(pick(2) ? pick(4) : rng_());
    p.hyphen_min_after = static_cast<std::uint32_t>(pick(4));
    return p;
  }
  model::rich::TextRun run() {
    model::rich::TextRun r = model::rich::TextRun::make("");
    const std::string t = text();
    r.text = model::SharedText(t);
    r.family = model::SharedText(family());
    r.size = number();
    r.tracking = pick(2) ? 0.0 : number();
    r.align = static_cast<model::rich::TextAlign>(pick(8));
    if (pick(2)) r.area = model::rich::TextArea{number(), pick(2) ? 0.0 : number()};
    model::rich::RichText rich;
    rich.base = char_format();
    rich.para = para_format();
    rich.kerning = static_cast<model::rich::Kerning>(pick(3));
    rich.vertical_align = static_cast<model::rich::VerticalAlign>(pick(4));
    rich.horizontal_scale = pick(2) ? 100.0 : number();
    rich.vertical_scale = pick(2) ? 100.0 : number();
    std::vector<model::rich::Run> runs;
    for (std::size_t n = pick(5); n > 0; --n) {
      runs.push_back({pick(t.size() + 5), pick(t.size() + 5), char_format()});
    }
    rich.runs = std::make_shared<const std::vector<model::rich::Run>>(runs);
    model::rich::KernMap kerns;
    for (std::size_t n = pick(4); n > 0; --n) kerns[pick(t.size() + 3)] = number();
    rich.kerns = std::make_shared<const model::rich::KernMap>(kerns);
    model::rich::ParaFormatMap paras;
    for (std::size_t n = pick(3); n > 0; --n) paras[pick(6)] = para_format();
    rich.para_formats = std::make_shared<const model::rich::ParaFormatMap>(paras);
    if (pick(4) == 0) {
      auto path = std::make_shared<model::rich::TextPath>();
      geom::BezPath p = {geom::PathEl::move_to({number(), number()})};
      for (std::size_t n = pick(4); n > 0; --n) {
        p.push_back(pick(2) ? geom::PathEl::line_to({number(), number()})
                            : geom::PathEl::curve_to({number(), 0}, {0, number()}, {10, 10}));
      }
      if (pick(2)) p.push_back(geom::PathEl::close());
      path->path = std::make_shared<const geom::BezPath>(p);
      path->start = number();
      path->flipped = pick(2) == 0;
      rich.on_path = path;
    }
    r.rich = model::rich::share(rich);
    return r;
  }
  std::size_t pick(std::size_t n) { return n == 0 ? 0 : rng_() % n; }

 private:
  std::mt19937 rng_;
};

void exercise(TextEngine& engine, const TextContent& c) {
  const SharedLayout l = engine.layout(c);
  ASSERT_FALSE(l->lines.empty());
  (void)l->glyph_runs();
  (void)l->glyph_placements();
  (void)l->decorations();
  (void)l->outlines_by_color();
  (void)l->bounds();
  (void)l->hit_test(5, 5);
  (void)l->hit_test(std::nan(""), -1e300);
  (void)l->selection_quads(0, c.text.size());
  for (std::size_t k = 0; k < l->lines.size(); ++k) (void)l->caret_stops(k);
  for (std::size_t at = 0; at <= c.text.size(); at = nav::next_grapheme(c.text, at)) {
    (void)l->caret_rect(at);
    (void)nav::word_range_at(c.text, at);
    (void)nav::sentence_range_at(c.text, at);
    (void)nav::prev_grapheme(c.text, at);
    if (at == c.text.size()) break;
  }
}

TEST(Robustness, HostileTextRecordsNeverStopTheEngine) {
  TextEngine engine;
  Hostile gen(4242);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const model::rich::TextRun run = gen.run();
    TextContent c = format::content_from_text_run(run);
    if (gen.pick(3) == 0 && c.area) {
      c.obstacles = {{gen.number(), gen.number(), gen.number(), gen.number()}, {0, 0, 50, 1e9}};
    }
    if (gen.pick(4) == 0) {
      c.marks = {format::TextMark{0, c.text.size(), format::Rgba{1, 0, 0, 1}, std::nullopt,
                                  static_cast<std::uint8_t>(gen.pick(5))}};
    }
    exercise(engine, c);
    if (c.area && gen.pick(3) == 0) {
      (void)engine.layout_threaded(
          c, std::vector<BoxSize>{{gen.number(), gen.number()}, {80, 40}, {gen.number(), 0}});
    }
    // Typing at caret positions keeps working.
    TextContent edited = c;
    std::size_t at = 0;
    for (int typed = 0; typed < 40; ++typed) {
      edited.replace_range(at, at, typed % 5 == 4 ? "\n" : "x");
      at = nav::next_grapheme(edited.text, at + 1);
      if (at >= edited.text.size()) break;
    }
    exercise(engine, edited);
    exercise(engine, c.with_preedit(c.text.size(), "pre\nedit", {}));
  }
}

}  // namespace
}  // namespace text::layout
