#include "io/pdf/font.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/utf8.hpp"
#include "io/pdf/lexer.hpp"

namespace io::pdf {

std::string utf16_to_utf8_lossy(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      base::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      base::append_utf8(out, 0xFFFD);
    } else {
      base::append_utf8(out, u);
    }
  }
  return out;
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) base::append_utf8(out, static_cast<unsigned char>(c));
  return out;
}

namespace {

void append_code_point(std::u16string& out, char32_t c) {
  if (c > 0xFFFF) {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(c));
  }
}

}  // namespace

PdfFont::Decoded PdfFont::decode(std::string_view bytes) const {
  Decoded out;
  if (composite) {
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      const std::uint32_t code = (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 8) |
                                 static_cast<unsigned char>(bytes[i + 1]);
      if (const auto found = to_unicode.find(code); found != to_unicode.end()) {
        out.text += found->second;
      } else {
        out.text.push_back(u'?');
        out.missing = true;
      }
    }
    return out;
  }
  for (const char c : bytes) {
    const auto code = static_cast<unsigned char>(c);
    if (has_to_unicode) {
      if (const auto found = to_unicode.find(code); found != to_unicode.end()) {
        out.text += found->second;
        continue;
      }
    }
    append_code_point(out.text, code < encoding.size() ? encoding[code] : 0);
  }
  return out;
}

namespace encoding {

namespace {

struct Glyph {
  std::string_view name;
  char32_t code;
};

constexpr Glyph kGlyphs[] = {
    {"space", 0x20}, {"exclam", 0x21}, {"quotedbl", 0x22}, {"numbersign", 0x23}, {"dollar", 0x24},
    {"percent", 0x25}, {"ampersand", 0x26}, {"quotesingle", 0x27}, {"parenleft", 0x28},
    {"parenright", 0x29}, {"asterisk", 0x2A}, {"plus", 0x2B}, {"comma", 0x2C}, {"hyphen", 0x2D},
    {"minus", 0x2212}, {"period", 0x2E}, {"slash", 0x2F}, {"zero", 0x30}, {"one", 0x31},
    {"two", 0x32}, {"three", 0x33}, {"four", 0x34}, {"five", 0x35}, {"six", 0x36}, {"seven", 0x37},
    {"eight", 0x38}, {"nine", 0x39}, {"colon", 0x3A}, {"semicolon", 0x3B}, {"less", 0x3C},
    {"equal", 0x3D}, {"greater", 0x3E}, {"question", 0x3F}, {"at", 0x40}, {"bracketleft", 0x5B},
    {"backslash", 0x5C}, {"bracketright", 0x5D}, {"asciicircum", 0x5E}, {"underscore", 0x5F},
    {"grave", 0x60}, {"braceleft", 0x7B}, {"bar", 0x7C}, {"braceright", 0x7D},
    {"asciitilde", 0x7E}, {"Agrave", 0xC0}, {"Aacute", 0xC1}, {"Acircumflex", 0xC2},
    {"Atilde", 0xC3}, {"Adieresis", 0xC4}, {"Aring", 0xC5}, {"AE", 0xC6}, {"Ccedilla", 0xC7},
    {"Egrave", 0xC8}, {"Eacute", 0xC9}, {"Ecircumflex", 0xCA}, {"Edieresis", 0xCB},
    {"Igrave", 0xCC}, {"Iacute", 0xCD}, {"Icircumflex", 0xCE}, {"Idieresis", 0xCF}, {"Eth", 0xD0},
    {"Ntilde", 0xD1}, {"Ograve", 0xD2}, {"Oacute", 0xD3}, {"Ocircumflex", 0xD4}, {"Otilde", 0xD5},
    {"Odieresis", 0xD6}, {"multiply", 0xD7}, {"Oslash", 0xD8}, {"Ugrave", 0xD9}, {"Uacute", 0xDA},
    {"Ucircumflex", 0xDB}, {"Udieresis", 0xDC}, {"Yacute", 0xDD}, {"Thorn", 0xDE},
    {"germandbls", 0xDF}, {"agrave", 0xE0}, {"aacute", 0xE1}, {"acircumflex", 0xE2},
    {"atilde", 0xE3}, {"adieresis", 0xE4}, {"aring", 0xE5}, {"ae", 0xE6}, {"ccedilla", 0xE7},
    {"egrave", 0xE8}, {"eacute", 0xE9}, {"ecircumflex", 0xEA}, {"edieresis", 0xEB},
    {"igrave", 0xEC}, {"iacute", 0xED}, {"icircumflex", 0xEE}, {"idieresis", 0xEF}, {"eth", 0xF0},
    {"ntilde", 0xF1}, {"ograve", 0xF2}, {"oacute", 0xF3}, {"ocircumflex", 0xF4}, {"otilde", 0xF5},
    {"odieresis", 0xF6}, {"divide", 0xF7}, {"oslash", 0xF8}, {"ugrave", 0xF9}, {"uacute", 0xFA},
    {"ucircumflex", 0xFB}, {"udieresis", 0xFC}, {"yacute", 0xFD}, {"thorn", 0xFE},
    {"ydieresis", 0xFF}, {"emdash", 0x2014}, {"endash", 0x2013}, {"quoteleft", 0x2018},
    {"quoteright", 0x2019}, {"quotedblleft", 0x201C}, {"quotedblright", 0x201D},
    {"quotesinglbase", 0x201A}, {"quotedblbase", 0x201E}, {"bullet", 0x2022}, {"ellipsis", 0x2026},
    {"dagger", 0x2020}, {"daggerdbl", 0x2021}, {"perthousand", 0x2030}, {"trademark", 0x2122},
    {"copyright", 0xA9}, {"registered", 0xAE}, {"degree", 0xB0}, {"plusminus", 0xB1},
    {"fi", 0xFB01}, {"fl", 0xFB02}, {"florin", 0x192}, {"section", 0xA7}, {"paragraph", 0xB6},
    {"periodcentered", 0xB7}, {"guillemotleft", 0xAB}, {"guillemotright", 0xBB},
    {"guilsinglleft", 0x2039}, {"guilsinglright", 0x203A}, {"nonbreakingspace", 0xA0},
    {"Euro", 0x20AC}, {"currency", 0xA4}, {"cent", 0xA2}, {"sterling", 0xA3}, {"yen", 0xA5},
    {"circumflex", 0x2C6}, {"tilde", 0x2DC}, {"dotlessi", 0x131}, {"Lslash", 0x141},
    {"lslash", 0x142}, {"OE", 0x152}, {"oe", 0x153}, {"Scaron", 0x160}, {"scaron", 0x161},
    {"Zcaron", 0x17D}, {"zcaron", 0x17E}, {"Ydieresis", 0x178}, {"onehalf", 0xBD},
    {"onequarter", 0xBC}, {"threequarters", 0xBE}, {"onesuperior", 0xB9}, {"twosuperior", 0xB2},
    {"threesuperior", 0xB3}, {"exclamdown", 0xA1}, {"questiondown", 0xBF}, {"logicalnot", 0xAC},
    {"brokenbar", 0xA6}, {"macron", 0xAF}, {"acute", 0xB4}, {"cedilla", 0xB8}, {"dieresis", 0xA8},
    {"ring", 0x2DA}, {"ordfeminine", 0xAA}, {"ordmasculine", 0xBA}, {"breve", 0x2D8},
    {"caron", 0x2C7}, {"dotaccent", 0x2D9}, {"hungarumlaut", 0x2DD}, {"ogonek", 0x2DB},
};

constexpr std::pair<std::uint8_t, char32_t> kStandardHigh[] = {
    {161, 0xA1},   {162, 0xA2},   {163, 0xA3},   {164, 0x2044}, {165, 0xA5},   {166, 0x192},
    {167, 0xA7},   {168, 0xA4},   {169, 0x27},   {170, 0x201C}, {171, 0xAB},   {172, 0x2039},
    {173, 0x203A}, {174, 0xFB01}, {175, 0xFB02}, {177, 0x2013}, {178, 0x2020}, {179, 0x2021},
    {180, 0xB7},   {182, 0xB6},   {183, 0x2022}, {184, 0x201A}, {185, 0x201E}, {186, 0x201D},
    {187, 0xBB},   {188, 0x2026}, {189, 0x2030}, {191, 0xBF},   {193, 0x60},   {194, 0xB4},
    {195, 0x2C6},  {196, 0x2DC},  {197, 0xAF},   {198, 0x2D8},  {199, 0x2D9},  {200, 0xA8},
    {202, 0x2DA},  {203, 0xB8},   {205, 0x2DD},  {206, 0x2DB},  {207, 0x2C7},  {208, 0x2014},
    {225, 0xC6},   {227, 0xAA},   {232, 0x141},  {233, 0xD8},   {234, 0x152},  {235, 0xBA},
    {241, 0xE6},   {245, 0x131},  {248, 0x142},  {249, 0xF8},   {250, 0x153},  {251, 0xDF},
};

constexpr char32_t kWinAnsiHigh[32] = {
    0x20AC, 0,      0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021, 0x2C6,  0x2030, 0x160,
    0x2039, 0x152,  0,      0x17D,  0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0,      0x17E,  0x178};

constexpr char32_t kMacRomanHigh[128] = {
    0xC4,   0xC5,   0xC7,   0xC9,   0xD1,   0xD6,   0xDC,   0xE1,   0xE0,   0xE2,   0xE4,   0xE3,
    0xE5,   0xE7,   0xE9,   0xE8,   0xEA,   0xEB,   0xED,   0xEC,   0xEE,   0xEF,   0xF1,   0xF3,
    0xF2,   0xF4,   0xF6,   0xF5,   0xFA,   0xF9,   0xFB,   0xFC,   0x2020, 0xB0,   0xA2,   0xA3,
    0xA7,   0x2022, 0xB6,   0xDF,   0xAE,   0xA9,   0x2122, 0xB4,   0xA8,   0x2260, 0xC6,   0xD8,
    0x221E, 0xB1,   0x2264, 0x2265, 0xA5,   0xB5,   0x2202, 0x2211, 0x220F, 0x3C0,  0x222B, 0xAA,
    0xBA,   0x3A9,  0xE6,   0xF8,   0xBF,   0xA1,   0xAC,   0x221A, 0x192,  0x2248, 0x2206, 0xAB,
    0xBB,   0x2026, 0xA0,   0xC0,   0xC3,   0xD5,   0x152,  0x153,  0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0xF7,   0x25CA, 0xFF,   0x178,  0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0xB7,   0x201A, 0x201E, 0x2030, 0xC2,   0xCA,   0xC1,   0xCB,   0xC8,   0xCD,   0xCE,
    0xCF,   0xCC,   0xD3,   0xD4,   0xF8FF, 0xD2,   0xDA,   0xDB,   0xD9,   0x131,  0x2C6,  0x2DC,
    0xAF,   0x2D8,  0x2D9,  0x2DA,  0xB8,   0x2DD,  0x2DB,  0x2C7};

std::optional<char32_t> parse_hex(std::string_view digits) {
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t v = 0;
  for (const char c : digits) {
    const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                  : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                  : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                              : -1;
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<std::uint32_t>(d);
    if (v > 0x10FFFF) return std::nullopt;
  }
  return static_cast<char32_t>(v);
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::size_t find_ignoring_case(std::string_view text, std::string_view word, std::size_t from) {
  if (word.empty() || text.size() < word.size()) return std::string_view::npos;
  for (std::size_t i = from; i + word.size() <= text.size(); ++i) {
    bool same = true;
    for (std::size_t k = 0; k < word.size() && same; ++k) same = ascii_lower(text[i + k]) == ascii_lower(word[k]);
    if (same) return i;
  }
  return std::string_view::npos;
}

std::uint32_t code_of(std::string_view bytes) {
  std::uint32_t code = 0;
  for (const char c : bytes) code = (code << 8) | static_cast<unsigned char>(c);
  return code;
}

std::u16string destination_of(std::string_view bytes) {
  std::u16string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    out.push_back(static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                        static_cast<unsigned char>(bytes[i + 1])));
  }
  return out;
}

}  // namespace

std::optional<char32_t> glyph_to_unicode(std::string_view name) {
  for (int round = 0; round < 2; ++round) {
    if (name.size() == 1 && static_cast<unsigned char>(name[0]) >= 32 &&
        static_cast<unsigned char>(name[0]) <= 126) {
      return static_cast<char32_t>(name[0]);
    }
    if (name.starts_with("uni") && name.size() >= 7) {
      if (auto v = parse_hex(name.substr(3, 4))) return v;
    } else if (name.starts_with('u') && name.size() >= 5 && name.size() <= 7) {
      if (auto v = parse_hex(name.substr(1))) return v;
    }
    for (const Glyph& g : kGlyphs) {
      if (g.name == name) return g.code;
    }
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    name = name.substr(0, dot);
  }
  return std::nullopt;
}

char32_t standard_encoding(std::uint8_t code) {
  if (code >= 32 && code <= 126) return code == 39 ? 0x2019 : code == 96 ? 0x2018 : code;
  for (const auto& [c, u] : kStandardHigh) {
    if (c == code) return u;
  }
  return 0;
}

char32_t win_ansi_encoding(std::uint8_t code) {
  if (code >= 128 && code < 160) return kWinAnsiHigh[code - 128];
  return code;
}

char32_t mac_roman_encoding(std::uint8_t code) {
  return code < 128 ? code : kMacRomanHigh[code - 128];
}

bool contains_ignoring_case(std::string_view text, std::string_view word) {
  return find_ignoring_case(text, word, 0) != std::string_view::npos;
}

std::string remove_ignoring_case(std::string_view text, std::string_view word) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t found = find_ignoring_case(text, word, at);
    if (found == std::string_view::npos) break;
    out += text.substr(at, found - at);
    at = found + word.size();
  }
  out += text.substr(at);
  return out;
}

std::pair<std::string, std::string> parse_font_name(std::string_view name) {
  if (name.size() >= 7 && name[6] == '+' &&
      std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; })) {
    name.remove_prefix(7);
  }
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '-' || name[i] == ',') {
      parts.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  bool bold = false, italic = false;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    bold = bold || contains_ignoring_case(parts[i], "Bold");
    italic = italic || contains_ignoring_case(parts[i], "Italic") || contains_ignoring_case(parts[i], "Oblique");
  }
  std::string family(parts.front());
  if (contains_ignoring_case(family, "Bold")) {
    family = remove_ignoring_case(family, "Bold");
    bold = true;
  }
  if (contains_ignoring_case(family, "Italic")) {
    family = remove_ignoring_case(family, "Italic");
    italic = true;
  } else if (contains_ignoring_case(family, "Oblique")) {
    family = remove_ignoring_case(family, "Oblique");
    italic = true;
  }
  const std::string_view trimmed = base::trim_ascii_space(family);
  family = std::string(trimmed);
  if (family.empty()) family = name.empty() ? "Sans Serif" : std::string(name);
  const char* style = bold && italic ? "Bold Italic" : bold ? "Bold" : italic ? "Italic" : "Regular";
  return {latin1_to_utf8(family), style};
}

void read_cmap(std::string_view data, std::unordered_map<std::uint32_t, std::u16string>& map,
               CmapBudget& budget) {
  using K = PdfToken::Kind;
  lexer::PdfLexer lex(data, 0);
  std::uint64_t assignments = 0;
  const auto assign = [&](std::uint32_t code, std::u16string dest) {
    const std::uint64_t cost = 1 + dest.size();
    if (assignments >= kMaxCmapAssignments || budget.units < cost) {
      budget.exceeded = true;
      return false;
    }
    ++assignments;
    budget.units -= cost;
    map[code] = std::move(dest);
    return true;
  };
  for (;;) {
    PdfToken t = lex.next_token();
    if (t.kind == K::Eof) return;
    if (t.is_keyword("beginbfchar")) {
      for (;;) {
        const PdfToken a = lex.next_token();
        if (a.kind != K::String) break;
        const PdfToken b = lex.next_token();
        if (b.kind != K::String) break;
        if (!assign(code_of(a.bytes), destination_of(b.bytes))) return;
      }
    } else if (t.is_keyword("beginbfrange")) {
      for (;;) {
        const PdfToken lo = lex.next_token();
        if (lo.kind != K::String) break;
        const PdfToken hi = lex.next_token();
        if (hi.kind != K::String) break;
        const PdfToken third = lex.next_token();
        const std::uint32_t low = code_of(lo.bytes), high = code_of(hi.bytes);
        if (third.kind == K::String) {
          if (high < low) continue;
          const std::u16string dest = destination_of(third.bytes);
          for (std::uint64_t k = 0; k < 65536; ++k) {
            const std::uint64_t code = low + k;
            if (code > high) break;
            std::u16string d = dest;
            if (!d.empty()) d.back() = static_cast<char16_t>(d.back() + k);
            if (!assign(static_cast<std::uint32_t>(code), std::move(d))) return;
            if (code >= 4'294'967'295u) break;
          }
        } else if (third.kind == K::ArrayOpen) {
          std::uint64_t code = low;
          for (;;) {
            const PdfToken e = lex.next_token();
            if (e.kind == K::ArrayClose || e.kind == K::Eof) break;
            if (e.kind == K::String && !assign(static_cast<std::uint32_t>(code), destination_of(e.bytes))) {
              return;
            }
            ++code;
          }
        }
      }
    }
  }
}

PdfFont load_font(const PdfDocument& doc, const PdfObject& entry, std::vector<std::string>& notes,
                  const std::optional<std::vector<std::string>>& font_families,
                  CmapBudget& budget) {
  PdfFont font;
  const PdfObject resolved = doc.resolve(entry);
  const PdfDictionary& dict = resolved.dictionary();
  font.composite = doc.resolve(dict.get("Subtype")).is_name("Type0");
  std::string base_bytes;
  if (const PdfObject base = doc.resolve(dict.get("BaseFont")); base.kind() == PdfObject::Kind::Name) {
    base_bytes = base.bytes();
  }
  if (font.composite) {
    const PdfArray& descendants = doc.resolve(dict.get("DescendantFonts")).array();
    if (!descendants.empty() && base_bytes.empty()) {
      const PdfObject base = doc.resolve(doc.resolve(descendants.front()).dictionary().get("BaseFont"));
      if (base.kind() == PdfObject::Kind::Name) base_bytes = base.bytes();
    }
    const PdfObject enc = doc.resolve(dict.get("Encoding"));
    if (enc.kind() == PdfObject::Kind::Name && !enc.bytes().empty() && !enc.is_name("Identity-H") &&
        !enc.is_name("Identity-V")) {
      notes.emplace_back(kNonIdentity);
    }
  }
  font.base_font = latin1_to_utf8(base_bytes);
  auto [family, style] = parse_font_name(base_bytes.empty() ? "Sans Serif" : base_bytes);
  font.family = std::move(family);
  font.style = std::move(style);
  if (font_families) {
    const auto lower = [](std::string s) {
      for (char& c : s) c = ascii_lower(c);
      return s;
    };
    const std::string want = lower(font.family);
    font.not_installed = true;
    for (const std::string& f : *font_families) {
      if (lower(f) == want) {
        font.family = f;
        font.not_installed = false;
        break;
      }
    }
  }
  if (const PdfObject cmap = doc.resolve(dict.get("ToUnicode")); cmap.kind() == PdfObject::Kind::Stream) {
    font.has_to_unicode = true;
    read_cmap(doc.decode(cmap).data, font.to_unicode, budget);
  }
  if (font.composite) return font;

  const PdfObject enc = doc.resolve(dict.get("Encoding"));
  std::string base_name;
  PdfArray differences;
  if (enc.kind() == PdfObject::Kind::Name) {
    base_name = enc.bytes();
  } else if (enc.has_dictionary()) {
    const PdfObject b = doc.resolve(enc.dictionary().get("BaseEncoding"));
    if (b.kind() == PdfObject::Kind::Name) base_name = b.bytes();
    differences = doc.resolve(enc.dictionary().get("Differences")).array();
  }
  font.encoding.resize(256);
  for (int c = 0; c < 256; ++c) {
    const auto code = static_cast<std::uint8_t>(c);
    font.encoding[std::size_t(c)] = base_name == "WinAnsiEncoding"    ? win_ansi_encoding(code)
                                    : base_name == "MacRomanEncoding" ? mac_roman_encoding(code)
                                                                      : standard_encoding(code);
  }
  std::int64_t code = 0;
  for (const PdfObject& item : differences) {
    const PdfObject v = doc.resolve(item);
    if (v.is_number()) {
      code = v.as_integer_or(0);
    } else if (v.kind() == PdfObject::Kind::Name && code >= 0 && code < 256) {
      if (const auto u = glyph_to_unicode(v.bytes())) font.encoding[std::size_t(code)] = *u;
      ++code;
    }
  }
  return font;
}

}  // namespace encoding
}  // namespace io::pdf
