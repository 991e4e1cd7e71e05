// Random sequences of text edits against a naive model that keeps one
// character format per byte and one paragraph format per paragraph: the run
// arithmetic must give exactly what the per-byte model gives, keep every
// invariant, and never change an earlier snapshot.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "model/text/format_edit.hpp"
#include "model/text/text_testing.hpp"

namespace model::text_testing {
namespace {

using text_ops::ByteRange;

std::uint64_t line_feeds(std::string_view s) {
  return static_cast<std::uint64_t>(std::count(s.begin(), s.end(), '\n'));
}

std::uint64_t snap(std::string_view s, std::uint64_t p) {
  return p >= s.size() ? s.size() : base::snap_to_char_boundary(s, p);
}

// The per-byte model.
struct Oracle {
  std::string text;
  CharFormat base;
  ParaFormat para_base;
  std::vector<CharFormat> bytes;
  std::vector<ParaFormat> paras;
  std::map<std::uint64_t, double> kerns;
  rich::Kerning kerning = rich::Kerning::Metrics;

  static Oracle of(const TextRun& run) {
    Oracle o;
    o.text = std::string(run.text.view());
    o.base = run.base_char_format();
    o.para_base = run.base_para_format();
    o.bytes = run.byte_formats();
    o.paras = effective_paragraphs(run);
    o.kerns = std::map<std::uint64_t, double>(run.rich->kerns->begin(), run.rich->kerns->end());
    o.kerning = run.rich->kerning;
    return o;
  }

  void replace(std::uint64_t start, std::uint64_t end, const std::string& repl) {
    start = snap(text, std::min<std::uint64_t>(start, text.size()));
    end = snap(text, std::clamp<std::uint64_t>(end, start, text.size()));
    CharFormat inherited = base;
    if (!text.empty()) {
      const std::uint64_t at = start < end || start == 0 ? start : start - 1;
      inherited = bytes[std::min<std::uint64_t>(at, text.size() - 1)];
    }
    const std::uint64_t w = line_feeds(std::string_view(text).substr(0, start));
    const std::uint64_t r = line_feeds(std::string_view(text).substr(start, end - start));
    const std::uint64_t k = line_feeds(repl);
    std::vector<ParaFormat> next(paras.begin(), paras.begin() + static_cast<long>(w) + 1);
    for (std::uint64_t i = 0; i < k; ++i) next.push_back(paras[w]);
    next.insert(next.end(), paras.begin() + static_cast<long>(w + r) + 1, paras.end());
    paras = std::move(next);

    std::map<std::uint64_t, double> moved;
    for (const auto& [offset, amount] : kerns) {
      if (offset > start && offset < end) continue;
      if (offset > start) {
        const std::uint64_t to = offset - (end - start) + repl.size();
        if (to > 0) moved[to] = amount;
      } else {
        moved[offset] = amount;
      }
    }
    kerns = std::move(moved);

    text = text.substr(0, start) + repl + text.substr(end);
    bytes.erase(bytes.begin() + static_cast<long>(start), bytes.begin() + static_cast<long>(end));
    bytes.insert(bytes.begin() + static_cast<long>(start), repl.size(), inherited);
  }

  void set_text(const std::string& next) {
    if (next == text) return;
    const auto boundary = [](const std::string& s, std::size_t p) {
      return p >= s.size() || (static_cast<unsigned char>(s[p]) & 0xC0) != 0x80;
    };
    std::size_t prefix = 0;
    const std::size_t shorter = std::min(text.size(), next.size());
    while (prefix < shorter && text[prefix] == next[prefix]) ++prefix;
    while (prefix > 0 && !(boundary(text, prefix) && boundary(next, prefix))) --prefix;
    std::size_t suffix = 0;
    while (suffix < shorter - prefix &&
           text[text.size() - 1 - suffix] == next[next.size() - 1 - suffix]) {
      ++suffix;
    }
    while (suffix > 0 &&
           !(boundary(text, text.size() - suffix) && boundary(next, next.size() - suffix))) {
      --suffix;
    }
    replace(prefix, text.size() - suffix, next.substr(prefix, next.size() - suffix - prefix));
  }
};

// A format edit written three ways: against a run (the product's road),
// and directly on one character format and one paragraph format (the
// model's road, with the clamps written out).
struct Edit {
  const char* name;
  std::function<void(TextRun&)> on_run;
  std::function<void(CharFormat&)> on_chars;
  std::function<void(ParaFormat&)> on_para;
  std::function<void(Oracle&)> on_text = [](Oracle&) {};
};

const paint::Rgba kRed{1, 0, 0, 1};

std::vector<Edit> edits() {
  const auto none_c = [](CharFormat&) {};
  const auto none_p = [](ParaFormat&) {};
  return {
      {"bold", [](TextRun& r) { r.style = SharedText("Bold"); },
       [](CharFormat& f) { f.style = SharedText("Bold"); }, none_p},
      {"regular", [](TextRun& r) { r.style = SharedText("Regular"); },
       [](CharFormat& f) { f.style = SharedText("Regular"); }, none_p},
      {"size+2", [](TextRun& r) { r.size += 2; },
       [](CharFormat& f) { f.size = std::clamp(f.size + 2, 0.1, 1296.0); }, none_p},
      {"size*7", [](TextRun& r) { r.size *= 7; },
       [](CharFormat& f) { f.size = std::clamp(f.size * 7, 0.1, 1296.0); }, none_p},
      {"size 24", [](TextRun& r) { r.size = 24; }, [](CharFormat& f) { f.size = 24; }, none_p},
      {"underline", [](TextRun& r) { r.rich_mut().base.underline = !r.rich->base.underline; },
       [](CharFormat& f) { f.underline = !f.underline; }, none_p},
      {"red", [](TextRun& r) { r.rich_mut().base.fill = kRed; },
       [](CharFormat& f) { f.fill = kRed; }, none_p},
      {"serif", [](TextRun& r) { r.family = SharedText("Serif"); },
       [](CharFormat& f) { f.family = SharedText("Serif"); }, none_p},
      {"centre", [](TextRun& r) { r.align = rich::TextAlign::Center; }, none_c,
       [](ParaFormat& p) { p.align = rich::TextAlign::Center; }},
      {"leading+300",
       [](TextRun& r) { r.rich_mut().para.leading = r.rich->para.leading.value_or(0) + 300; },
       none_c,
       [](ParaFormat& p) { p.leading = std::clamp(p.leading.value_or(0) + 300, 0.0, 5000.0); }},
      {"space before", [](TextRun& r) { r.rich_mut().para.space_before = 6; }, none_c,
       [](ParaFormat& p) { p.space_before = 6; }},
      {"plain",
       [](TextRun& r) {
         r.family = SharedText("Sans Serif");
         r.style = SharedText("Regular");
         r.size = 24;
         r.tracking = 0;
         r.align = rich::TextAlign::Left;
         r.rich_mut().base = CharFormat{};
         r.rich_mut().para = ParaFormat{};
       },
       [](CharFormat& f) { f = CharFormat{}; }, [](ParaFormat& p) { p = ParaFormat{}; }},
      {"no kerning", [](TextRun& r) { r.rich_mut().kerning = rich::Kerning::None; }, none_c, none_p,
       [](Oracle& o) { o.kerning = rich::Kerning::None; }},
      {"drop kerns",
       [](TextRun& r) { r.rich_mut().kerns = std::make_shared<const rich::KernMap>(); }, none_c,
       none_p, [](Oracle& o) { o.kerns.clear(); }},
  };
}

void apply_oracle(Oracle& o, const Edit& e, std::optional<ByteRange> range) {
  e.on_text(o);
  if (!range) {
    e.on_chars(o.base);
    e.on_para(o.para_base);
    for (CharFormat& f : o.bytes) e.on_chars(f);
    for (ParaFormat& p : o.paras) e.on_para(p);
    return;
  }
  const std::string_view text = o.text;
  const std::uint64_t a = snap(text, range->start);
  const std::uint64_t b = snap(text, std::max(std::min<std::uint64_t>(range->end, text.size()), a));
  for (std::uint64_t i = a; i < b; ++i) e.on_chars(o.bytes[i]);
  const std::uint64_t first = line_feeds(text.substr(0, a));
  std::uint64_t last_pos = range->end == 0 ? 0 : range->end - 1;
  last_pos = snap(text, std::max(last_pos, a));
  const std::uint64_t last = line_feeds(text.substr(0, last_pos));
  for (std::uint64_t i = first; i <= last; ++i) e.on_para(o.paras[i]);
}

// Compares the run with the model; empty when they agree.
std::string difference(const TextRun& run, const Oracle& o) {
  if (run.text.view() != o.text) return "text differs";
  if (!base::is_valid_utf8(run.text.view())) return "text is not UTF-8";
  const auto bytes = run.byte_formats();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (!(bytes[i] == o.bytes[i])) {
      return fmt::format("byte {}: {} but the model has {}", i, describe(bytes[i]),
                         describe(o.bytes[i]));
    }
  }
  if (!(run.base_char_format() == o.base)) return "base character format differs";
  if (!(run.base_para_format() == o.para_base)) return "base paragraph format differs";
  const auto paras = effective_paragraphs(run);
  if (paras.size() != o.paras.size()) return "paragraph count differs";
  for (std::size_t i = 0; i < paras.size(); ++i) {
    if (!(paras[i] == o.paras[i])) {
      return fmt::format("paragraph {}: {} but the model has {}", i, describe(paras[i]),
                         describe(o.paras[i]));
    }
  }
  const std::map<std::uint64_t, double> kerns(run.rich->kerns->begin(), run.rich->kerns->end());
  if (kerns != o.kerns) return "kerns differ";
  if (run.rich->kerning != o.kerning) return "kerning differs";
  return broken_invariant(run);
}

std::string random_text(std::mt19937& rng, std::size_t max_chars) {
  static const char* const kPieces[] = {
      "a", "b", "c", " ", "\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  std::uniform_int_distribution<std::size_t> count(0, max_chars);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
  std::string s;
  for (std::size_t n = count(rng); n > 0; --n) s += kPieces[piece(rng)];
  return s;
}

TEST(TextRunProperty, EditsAgreeWithTheBytePerFormatModel) {
  const std::vector<Edit> all_edits = edits();
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    TextRun run = TextRun::make(random_text(rng, 30));
    Oracle oracle = Oracle::of(run);
    std::vector<std::pair<TextRun, Oracle>> snapshots;
    for (int step = 0; step < 250; ++step) {
      const std::size_t length = run.text.size();
      // Offsets reach past the end and into characters on purpose.
      std::uniform_int_distribution<std::uint64_t> offset(0, length + 3);
      std::string what;
      switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
        case 0:
        case 1:
        case 2: {
          const std::uint64_t s = offset(rng);
          const std::uint64_t e = rng() % 4 == 0 ? s : offset(rng);
          const std::string repl = length > 300 ? std::string() : random_text(rng, 4);
          what = fmt::format("replace_range({}, {}, \"{}\")", s, e, repl);
          run.replace_range(s, e, repl);
          oracle.replace(s, e, repl);
          break;
        }
        case 3: {
          std::string next = oracle.text;
          const std::uint64_t s = snap(next, offset(rng));
          const std::uint64_t e = snap(next, std::max<std::uint64_t>(s, offset(rng)));
          next = next.substr(0, s) + random_text(rng, 3) + next.substr(std::min(e, next.size()));
          if (rng() % 5 == 0) next = oracle.text;
          what = fmt::format("set_text(\"{}\")", next);
          run.set_text(next);
          oracle.set_text(next);
          break;
        }
        case 4: {
          // A kern at a character boundary, as the file reader would leave it.
          if (length == 0) break;
          const std::uint64_t at = snap(run.text.view(), 1 + rng() % length);
          rich::KernMap kerns = *run.rich->kerns;
          kerns[at] = 1.5;
          set_kerns(run, kerns);
          oracle.kerns[at] = 1.5;
          what = fmt::format("kern at {}", at);
          break;
        }
        default: {
          const Edit& e = all_edits[rng() % all_edits.size()];
          std::optional<ByteRange> range;
          if (rng() % 4 != 0) range = ByteRange{offset(rng), offset(rng)};
          if (range && rng() % 3 == 0) range->end = range->start;
          what = range ? fmt::format("apply_format({}, {}..{})", e.name, range->start, range->end)
                       : fmt::format("apply_format({})", e.name);
          text_ops::apply_format(run, e.on_run, range);
          apply_oracle(oracle, e, range);
          break;
        }
      }
      const std::string diff = difference(run, oracle);
      ASSERT_EQ(diff, "") << "seed " << seed << " step " << step << " after " << what
                          << "\nruns: " << describe_runs(run);
      if (step % 25 == 0) snapshots.emplace_back(run, oracle);
    }
    // Copy on write: no edit reached a snapshot taken earlier.
    for (const auto& [snapshot, model] : snapshots) {
      ASSERT_EQ(difference(snapshot, model), "") << "seed " << seed << ": a snapshot changed";
    }
  }
}

}  // namespace
}  // namespace model::text_testing
