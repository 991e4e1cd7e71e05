#include "model/text/style_range.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "base/utf8.hpp"
#include "model/text/runs.hpp"

namespace model::text_ops {

namespace {

using rich::Run;
using rich::TextRun;

std::uint64_t snap_back(std::string_view s, std::uint64_t offset) {
  if (offset >= s.size()) return s.size();
  return base::snap_to_char_boundary(s, static_cast<std::size_t>(offset));
}

std::size_t char_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

ParaFormat paragraph_format(const TextRun& run, std::uint64_t index) {
  const auto& formats = *run.rich->para_formats;
  if (const auto it = formats.find(index); it != formats.end()) return it->second;
  return run.base_para_format();
}

void add_unique(std::vector<StylePair>& out, StylePair pair) {
  if (std::find(out.begin(), out.end(), pair) == out.end()) out.push_back(std::move(pair));
}

// Finds the run covering a byte. Offsets only grow, so for well-ordered runs
// a cursor moves forward; runs made by hand are searched from the front.
class RunFinder {
 public:
  explicit RunFinder(const std::vector<Run>& runs)
      : runs_(runs), ordered_(rich::runs::well_ordered(runs)) {}

  std::optional<std::size_t> at(std::uint64_t offset) {
    if (!ordered_) {
      for (std::size_t i = 0; i < runs_.size(); ++i) {
        if (runs_[i].start <= offset && offset < runs_[i].end) return i;
      }
      return std::nullopt;
    }
    while (next_ < runs_.size() &&
           (runs_[next_].end <= offset || runs_[next_].start >= runs_[next_].end)) {
      ++next_;
    }
    if (next_ < runs_.size() && runs_[next_].start <= offset) return next_;
    return std::nullopt;
  }

 private:
  const std::vector<Run>& runs_;
  bool ordered_;
  std::size_t next_ = 0;
};

}  // namespace

std::vector<StylePair> style_of_range(const TextRun& run, std::uint64_t start, std::uint64_t end) {
  const std::string_view text = run.text.view();
  const std::uint64_t a = snap_back(text, start);
  const std::uint64_t b = snap_back(text, std::max(std::min<std::uint64_t>(end, text.size()), a));
  std::uint64_t paragraph =
      static_cast<std::uint64_t>(std::count(text.begin(), text.begin() + a, '\n'));

  std::vector<StylePair> out;
  if (a == b) {
    out.push_back(StylePair{run.char_format_at(a), paragraph_format(run, paragraph)});
    return out;
  }
  RunFinder finder(*run.rich->runs);
  const CharFormat base = run.base_char_format();
  bool first = true;
  std::optional<std::size_t> last_run;
  std::uint64_t last_paragraph = 0;
  for (std::uint64_t at = a; at < b;) {
    const std::optional<std::size_t> covering = finder.at(at);
    if (first || covering != last_run || paragraph != last_paragraph) {
      const CharFormat& chars = covering ? (*run.rich->runs)[*covering].format : base;
      add_unique(out, StylePair{chars, paragraph_format(run, paragraph)});
      first = false;
      last_run = covering;
      last_paragraph = paragraph;
    }
    const bool line_feed = text[at] == '\n';
    at += char_length(static_cast<unsigned char>(text[at]));
    // The line feed still belongs to the paragraph it ends.
    if (line_feed) ++paragraph;
  }
  return out;
}

}  // namespace model::text_ops
