#include "commands/palette.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <utility>

#include "base/utf8.hpp"
#include "commands/value.hpp"
#include "text/unicode.hpp"

namespace commands {

std::vector<std::string> skip_filler_words(std::vector<std::string> words) {
  static constexpr std::array<std::string_view, 15> kFiller{
      "i",    "we",   "to",    "me",    "us",    "can",   "you",   "i'd",
      "will", "lets", "like",  "could", "would", "let's", "please"};
  std::size_t skip = 0;
  while (skip < words.size() &&
         std::find(kFiller.begin(), kFiller.end(), words[skip]) != kFiller.end()) {
    ++skip;
  }
  words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(skip));
  return words;
}

}  // namespace commands

namespace commands::palette {
namespace {

std::u32string decode(std::string_view text) {
  std::u32string out;
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(base::decode_utf8(text, pos));
  return out;
}

std::size_t char_count(std::string_view text) { return base::count_chars(text); }

bool letter_or_digit(char32_t c) {
  if (c == U'\'') return false;
  if (text::unicode::is_alphabetic(c)) return true;
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

struct Keywords {
  std::string_view id;
  std::string_view words;
};
constexpr Keywords kKeywords[] = {
    {"page.new", "page canvas"},
    {"page.next", "page canvas"},
    {"page.previous", "page canvas"},
    {"page.delete", "page canvas"},
    {"page.duplicate", "page canvas"},
    {"file.share", "share client link send upload publish copy link"},
    {"file.share_options", "share client link format destination"},
    {"file.shared_links", "shared links unshare client feedback"},
    {"file.send_to_device", "airdrop iphone phone ipad mac apple send share device"},
    {"file.connect_cloud", "cloud storage rclone drive dropbox onedrive services connect"},
    {"help.report", "feedback send feedback bug problem broken idea works well github issue"},
    {"help.shortcuts", "keys keyboard remap shortcuts"},
    {"edit.preferences", "preferences keyboard increment nudge arrow step history limit"},
    {"edit.export_settings", "preferences backup transfer move sync keys workspace presets"},
    {"edit.import_settings", "preferences restore transfer move sync keys workspace presets"},
    {"edit.capture",
     "screenshot colour color picker hyprpicker region window clipboard svg theme swatches"},
    {"design.everywhere", "design anywhere desktop overlay draw over apps windows switch"},
};

constexpr std::array<std::string_view, 4> kModeNames{"draw", "design", "motion", "optimize"};

// Rule 7: the query's characters in order through the text.
Score subsequence(const std::u32string& qc, const std::u32string& t) {
  std::int32_t score = 100;
  std::size_t search = 0;
  std::ptrdiff_t previous = -2;
  for (char32_t c : qc) {
    const std::size_t v = t.find(c, search);
    if (v == std::u32string::npos) return {false, 550};
    const auto skipped = static_cast<std::int32_t>(v - search);
    if (static_cast<std::ptrdiff_t>(v) == previous + 1) score += 6;
    if (v == 0 || !letter_or_digit(t[v - 1])) score += 10;
    score -= std::min(skipped, 6);
    previous = static_cast<std::ptrdiff_t>(v);
    search = v + 1;
  }
  return {score > 104, std::min(score, 499)};
}

}  // namespace

PaletteEntry PaletteEntry::make(std::string id, std::string label, std::string_view category) {
  PaletteEntry entry;
  entry.id = std::move(id);
  entry.label = std::move(label);
  entry.category = std::string(category);
  return entry;
}

std::string_view keywords(std::string_view id) {
  for (const Keywords& k : kKeywords) {
    if (k.id == id) return k.words;
  }
  return "";
}

std::vector<PaletteEntry> mode_entries(AppMode current) {
  std::vector<PaletteEntry> out;
  for (std::size_t m = 0; m < kModeNames.size(); ++m) {
    const std::string name(kModeNames[m]);
    std::string title = name;
    title[0] = static_cast<char>(title[0] - 'a' + 'A');
    PaletteEntry entry = PaletteEntry::make("app.mode:" + name, "Switch to " + title, "Mode");
    entry.keywords = "switch mode go to " + name + " mode";
    entry.current = static_cast<std::size_t>(current) == m;
    entry.enabled = !entry.current;
    out.push_back(std::move(entry));
  }
  return out;
}

std::vector<PaletteEntry> page_entries(const model::Document& doc, model::PageId current,
                                       bool has_selection) {
  std::vector<PaletteEntry> out;
  if (doc.pages.size() < 2) return out;
  for (const model::Page& page : doc.pages) {
    PaletteEntry entry =
        PaletteEntry::make("go_to_page:" + std::to_string(page.id.value),
                           "Go to Page: " + std::string(page.name.view()), "Pages");
    entry.keywords = "page canvas switch go";
    entry.current = page.id == current;
    entry.enabled = !entry.current;
    out.push_back(std::move(entry));
  }
  if (doc.locked) return out;
  for (const model::Page& page : doc.pages) {
    PaletteEntry entry =
        PaletteEntry::make("move_to_page:" + std::to_string(page.id.value),
                           "Move to Page: " + std::string(page.name.view()), "Object \u203A Pages");
    entry.keywords = "page send selection";
    entry.enabled = has_selection && page.id != current;
    out.push_back(std::move(entry));
  }
  return out;
}

PaletteEntry ask_entry(std::string_view agent, std::string_view text, AskTarget target) {
  std::string_view category = "Edit the selection";
  if (target == AskTarget::EditDocument) category = "Edit the document";
  if (target == AskTarget::GenerateArt) category = "Generate new art";
  std::string label = "Ask ";
  label += agent;
  label += ": ";
  label += text;
  return PaletteEntry::make("ask", std::move(label), category);
}

std::string strip_prefix(std::string_view query) {
  const auto trimmed = [](std::string_view s) {
    std::size_t pos = 0;
    std::size_t begin = s.size();
    std::size_t end = 0;
    while (pos < s.size()) {
      const std::size_t at = pos;
      if (!base::is_white_space(base::decode_utf8(s, pos))) {
        begin = std::min(begin, at);
        end = pos;
      }
    }
    return begin >= end ? std::string() : std::string(s.substr(begin, end - begin));
  };
  std::string out = trimmed(query);
  std::size_t slashes = 0;
  while (slashes < out.size() && out[slashes] == '/') ++slashes;
  out = trimmed(std::string_view(out).substr(slashes));
  if (out.starts_with('?')) out = trimmed(std::string_view(out).substr(1));
  return out;
}

std::string normalize(std::string_view text) {
  const std::string lowered = text::unicode::to_lower(text);
  std::string out;
  out.reserve(lowered.size());
  bool blank = false;
  std::size_t pos = 0;
  while (pos < lowered.size()) {
    const char32_t c = base::decode_utf8(lowered, pos);
    if (c == U'&' || c == U'\u2026') continue;
    if (base::is_white_space(c)) {
      blank = !out.empty();
      continue;
    }
    if (blank) out.push_back(' ');
    blank = false;
    base::append_utf8(out, c);
  }
  return out;
}

bool all_words_match(std::span<const std::string> query, std::span<const std::string> text) {
  if (query.empty()) return true;
  if (text.empty()) return false;
  return std::all_of(query.begin(), query.end(), [&](const std::string& q) {
    return std::any_of(text.begin(), text.end(),
                       [&](const std::string& t) { return t.starts_with(q); });
  });
}

Score score(std::string_view query, std::string_view text) {
  const std::string q = normalize(query);
  const std::string t = normalize(text);
  if (q.empty()) return {true, 0};
  if (t == q) return {true, 1000};
  if (t.starts_with(q)) {
    const auto extra = static_cast<std::int32_t>(
        std::min<std::size_t>(char_count(t) - char_count(q), 50));
    return {true, 900 - extra};
  }
  const std::vector<std::string> qw = value::words(q);
  const std::vector<std::string> tw = value::words(t);
  if (!qw.empty() && !tw.empty() && all_words_match(qw, tw)) {
    const std::int32_t base = tw.front().starts_with(qw.front()) ? 750 : 700;
    return {true, base - static_cast<std::int32_t>(std::min<std::size_t>(tw.size(), 10))};
  }
  if (const std::size_t at = t.find(q); at != std::string::npos) {
    const auto before = static_cast<std::int32_t>(
        std::min<std::size_t>(char_count(std::string_view(t).substr(0, at)), 50));
    return {true, 600 - before};
  }
  const std::u32string qc = decode(value::chars_without_spaces(q));
  if (qc.size() > 1) {
    std::u32string initials;
    for (const std::string& w : tw) {
      std::size_t pos = 0;
      initials.push_back(base::decode_utf8(w, pos));
    }
    if (initials.starts_with(qc)) return {true, 550};
  }
  return subsequence(qc, decode(t));
}

bool wants_new_art(std::string_view text) {
  const std::vector<std::string> w =
      skip_filler_words(value::words(text::unicode::to_lower(text)));
  if (w.empty()) return false;
  const std::string& first = w.front();
  for (std::string_view verb : {"draw", "paint", "sketch", "design", "create", "render", "invent",
                                "imagine", "generate", "illustrate"}) {
    if (first == verb) return true;
  }
  if (first == "a" || first == "an") return true;
  for (std::string_view verb : {"get", "make", "give", "need", "want"}) {
    if (first != verb) continue;
    if (w.size() < 2) return false;
    for (std::string_view object : {"a", "an", "new", "two", "few", "some", "logo", "icon",
                                    "three", "another"}) {
      if (w[1] == object) return true;
    }
    return false;
  }
  return false;
}

void remember_recent(std::vector<std::string>& recents, std::string_view id) {
  if (id == "ask") return;
  std::erase(recents, id);
  recents.insert(recents.begin(), std::string(id));
  if (recents.size() > 8) recents.resize(8);
}

std::optional<std::size_t> recent_index(std::span<const std::string> recents,
                                        std::string_view id) {
  for (std::size_t i = 0; i < recents.size(); ++i) {
    if (recents[i] == id) return i;
  }
  return std::nullopt;
}

std::string unavailable_message(const PaletteEntry& entry) {
  return entry.label + " isn't available right now.";
}

AskTarget ask_target(bool has_selection, bool page_offers_nothing, std::string_view request) {
  if (has_selection) return AskTarget::EditSelection;
  if (page_offers_nothing) return AskTarget::GenerateArt;
  return wants_new_art(request) ? AskTarget::GenerateArt : AskTarget::EditDocument;
}

}  // namespace commands::palette
