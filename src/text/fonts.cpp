#include "text/fonts.hpp"

#include <fcntl.h>
#include <pango/pango.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <chrono>

#include "base/check.hpp"
#include "base/process.hpp"
#include "base/utf8.hpp"
#include "text/unicode.hpp"

namespace text::fonts {

namespace {

bool equals_ascii_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// Unsigned byte order, a prefix first.
bool bytes_less(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

FaceInfo read_face(PangoFontFace* face) {
  FaceInfo info;
  info.synthesized = pango_font_face_is_synthesized(face) != 0;
  if (PangoFontDescription* desc = pango_font_face_describe(face)) {
    info.weight = static_cast<int>(pango_font_description_get_weight(desc));
    info.slanted = pango_font_description_get_style(desc) != PANGO_STYLE_NORMAL;
    pango_font_description_free(desc);
  }
  if (const char* name = pango_font_face_get_face_name(face)) info.name = name;
  return info;
}

// Reads big-endian numbers; every read says whether it fitted.
struct Bytes {
  std::string_view data;
  bool has(std::size_t at, std::size_t n) const {
    return at <= data.size() && n <= data.size() - at;
  }
  std::optional<std::uint16_t> u16(std::size_t at) const {
    if (!has(at, 2)) return std::nullopt;
    return static_cast<std::uint16_t>((static_cast<unsigned char>(data[at]) << 8) |
                                      static_cast<unsigned char>(data[at + 1]));
  }
  std::optional<std::uint32_t> u32(std::size_t at) const {
    if (!has(at, 4)) return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(data[at + i]);
    return v;
  }
};

void add_layout_table_features(const Bytes& bytes, std::size_t table, std::set<std::string>& out) {
  const auto list_offset = bytes.u16(table + 6);
  if (!list_offset) return;
  const std::size_t list = table + *list_offset;
  const auto count = bytes.u16(list);
  if (!count) return;
  for (std::size_t i = 0; i < *count; ++i) {
    const std::size_t record = list + 2 + i * 6;
    if (!bytes.has(record, 4)) break;
    out.insert(base::to_valid_utf8(bytes.data.substr(record, 4)));
  }
}

// The whole file, or nothing when it is not a readable regular file (or
// unreasonably large for a font).
std::optional<std::string> read_font_file(const std::string& path) {
  constexpr off_t kMaxFontBytes = off_t{512} << 20;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxFontBytes) {
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    bool failed = false;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      failed = n < 0;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    if (!failed) out = std::move(bytes);
  }
  ::close(fd);
  return out;
}

}  // namespace

FontCatalog::FontCatalog(FontCatalog&& other) noexcept
    : families_(std::move(other.families_)),
      family_keys_(std::move(other.family_keys_)),
      faces_by_family_(std::move(other.faces_by_family_)),
      feature_cache_(std::move(*other.feature_cache_.borrow_mut())) {}

FontCatalog FontCatalog::make(PangoFontMap* font_map) {
  MQL_CHECK(font_map != nullptr, "a font map");
  PangoFontFamily** families = nullptr;
  int n_families = 0;
  pango_font_map_list_families(font_map, &families, &n_families);
  std::vector<FamilyInfo> infos;
  infos.reserve(static_cast<std::size_t>(std::max(n_families, 0)));
  for (int i = 0; i < n_families; ++i) {
    PangoFontFamily* family = families[i];
    FamilyInfo info;
    if (const char* name = pango_font_family_get_name(family)) info.name = name;
    PangoFontFace** faces = nullptr;
    int n_faces = 0;
    pango_font_family_list_faces(family, &faces, &n_faces);
    for (int j = 0; j < n_faces; ++j) info.faces.push_back(read_face(faces[j]));
    g_free(faces);
    infos.push_back(std::move(info));
  }
  g_free(families);
  return from_families(infos);
}

FontCatalog FontCatalog::from_families(std::span<const FamilyInfo> families) {
  FontCatalog catalog;
  std::vector<std::pair<std::string, std::string>> keyed;  // (lower, name)
  keyed.reserve(families.size());
  for (const FamilyInfo& f : families) keyed.emplace_back(unicode::to_lower(f.name), f.name);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return bytes_less(a.first, b.first); });
  for (auto& [lower, name] : keyed) {
    if (!catalog.families_.empty() && catalog.families_.back() == name) continue;
    catalog.family_keys_.insert(lower);
    catalog.families_.push_back(std::move(name));
  }

  for (const FamilyInfo& f : families) {
    std::vector<FaceInfo> faces;
    for (const FaceInfo& face : f.faces) {
      if (!face.synthesized) faces.push_back(face);
    }
    std::stable_sort(faces.begin(), faces.end(), [](const FaceInfo& a, const FaceInfo& b) {
      if (a.weight != b.weight) return a.weight < b.weight;
      if (a.slanted != b.slanted) return !a.slanted;
      return bytes_less(a.name, b.name);
    });
    std::vector<std::string>& list = catalog.faces_by_family_[unicode::to_lower(f.name)];
    for (std::size_t i = 0; i < faces.size(); ++i) {
      if (i > 0 && faces[i].name == faces[i - 1].name) continue;
      list.push_back(faces[i].name);
    }
  }
  return catalog;
}

bool FontCatalog::has_family(std::string_view name) const {
  const std::string_view trimmed = base::trim_white_space(name);
  for (std::string_view generic : GENERIC_FAMILIES) {
    if (equals_ascii_folded(trimmed, generic)) return true;
  }
  return family_keys_.contains(unicode::to_lower(trimmed));
}

std::vector<std::string> FontCatalog::faces(std::string_view family) const {
  auto it = faces_by_family_.find(unicode::to_lower(base::trim_white_space(family)));
  if (it == faces_by_family_.end()) return {};
  return it->second;
}

std::set<std::string> FontCatalog::font_features(std::string_view family,
                                                 std::string_view style) const {
  std::pair<std::string, std::string> key{std::string(family), std::string(style)};
  {
    auto cache = feature_cache_.borrow();
    if (auto it = cache->find(key); it != cache->end()) return it->second;
  }
  // Held across the lookup: nothing below may come back here.
  auto cache = feature_cache_.borrow_mut();
  std::set<std::string> tags;
  if (auto program = base::process::find_program("MARQUELINE_FC_MATCH", "fc-match")) {
    base::process::Command command;
    command.program = program->string();
    command.args = {"-f", "%{file}", fontconfig_pattern(family, style)};
    command.time_limit = std::chrono::seconds(20);
    if (auto outcome = base::process::run(command);
        outcome && !outcome->out.empty() && base::is_valid_utf8(outcome->out)) {
      if (auto bytes = read_font_file(outcome->out)) tags = read_feature_tags(*bytes);
    }
  }
  cache->insert_or_assign(std::move(key), tags);
  return tags;
}

FontCatalog build_catalog(PangoContext* context) {
  PangoFontMap* map = context != nullptr ? pango_context_get_font_map(context) : nullptr;
  MQL_CHECK(map != nullptr, "a font map");
  g_object_ref(map);
  FontCatalog catalog = FontCatalog::make(map);
  g_object_unref(map);
  return catalog;
}

std::string fontconfig_pattern(std::string_view family, std::string_view style) {
  // fontconfig reads a backslash as an escape; unescaped, '-' would start a
  // size, ',' another family, ':' a property (and a leading '-' an option of
  // fc-match).
  auto escape = [](std::string& out, std::string_view s, std::string_view specials) {
    for (char c : s) {
      if (specials.find(c) != std::string_view::npos) out.push_back('\\');
      out.push_back(c);
    }
  };
  std::string pattern;
  escape(pattern, family, "\\-,:");
  if (!style.empty()) {
    pattern += ":style=";
    escape(pattern, style, "\\,:");
  }
  return pattern;
}

std::set<std::string> read_feature_tags(std::string_view data) {
  const Bytes bytes{data};
  std::size_t font = 0;
  if (data.size() >= 16 && data.substr(0, 4) == "ttcf") {
    const auto first = bytes.u32(12);
    if (!first) return {};
    font = *first;
  }
  const auto table_count = bytes.u16(font + 4);
  if (!table_count || *table_count == 0) return {};
  std::set<std::string> tags;
  for (std::size_t i = 0; i < *table_count; ++i) {
    const std::size_t record = font + 12 + i * 16;
    if (!bytes.has(record, 16)) break;
    const std::string_view tag = data.substr(record, 4);
    if (tag != "GSUB" && tag != "GPOS") continue;
    const auto offset = bytes.u32(record + 8);
    if (!offset || *offset >= data.size()) continue;
    add_layout_table_features(bytes, *offset, tags);
  }
  return tags;
}

std::string_view generic_family_for(std::string_view family) {
  static constexpr std::string_view kMono[] = {"mono",  "code",       "courier", "consolas",
                                               "menlo", "typewriter", "terminal"};
  static constexpr std::string_view kSans[] = {"sans", "grotesk"};
  static constexpr std::string_view kSerif[] = {
      "serif",  "times",       "georgia",  "garamond", "playfair", "merriweather",
      "lora",   "baskerville", "palatino", "cambria",  "bookman",  "didot",
      "caslon", "bodoni",      "minion",   "charter"};
  const std::string lower = unicode::to_lower(family);
  auto any = [&](std::span<const std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return lower.find(w) != std::string::npos; });
  };
  if (any(kMono)) return "Monospace";
  if (any(kSans)) return "Sans Serif";
  if (any(kSerif)) return "Serif";
  return "Sans Serif";
}

bool is_default_feature(std::string_view tag) {
  static constexpr std::string_view kOn[] = {"liga", "clig", "kern", "calt", "locl",
                                             "ccmp", "mark", "mkmk", "rlig"};
  return std::find(std::begin(kOn), std::end(kOn), tag) != std::end(kOn);
}

bool feature_enabled(const FeatureMap& features, std::string_view tag) {
  if (auto it = features.find(tag); it != features.end()) return it->second;
  return is_default_feature(tag);
}

std::optional<bool> set_feature(FeatureMap& features, std::string_view tag, bool on) {
  std::optional<bool> before;
  auto it = features.find(tag);
  if (it != features.end()) before = it->second;
  if (on == is_default_feature(tag)) {
    if (it != features.end()) features.erase(it);
  } else if (it != features.end()) {
    it->second = on;
  } else {
    features.emplace(std::string(tag), on);
  }
  return before;
}

}  // namespace text::fonts
