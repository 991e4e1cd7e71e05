#include "model/text/weights.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace model::text_ops {

namespace {

// Lower case for matching ASCII keywords. Under full Unicode case mapping
// only two characters beyond ASCII lower-case into ASCII: KELVIN SIGN (to
// "k") and LATIN CAPITAL I WITH DOT ABOVE (to "i" and a combining dot);
// every other character stays outside ASCII either way, so this gives the
// same matches as full case mapping without pulling in a Unicode library.
std::string lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t at = 0;
  while (at < s.size()) {
    const char32_t c = base::decode_utf8(s, at);
    if (c >= U'A' && c <= U'Z') {
      out.push_back(static_cast<char>(c - U'A' + U'a'));
    } else if (c == U'\u212A') {
      out.push_back('k');
    } else if (c == U'\u0130') {
      out.push_back('i');
      base::append_utf8(out, U'\u0307');
    } else {
      base::append_utf8(out, c);
    }
  }
  return out;
}

// Compound keywords before their parts, light before bold.
constexpr std::array<std::pair<std::string_view, std::uint16_t>, 14> kKeywords{{
    {"hairline", 100},
    {"thin", 100},
    {"extralight", 200},
    {"ultralight", 200},
    {"light", 300},
    {"medium", 500},
    {"semibold", 600},
    {"demibold", 600},
    {"extrabold", 800},
    {"ultrabold", 800},
    {"bold", 700},
    {"black", 900},
    {"heavy", 900},
    {"book", 400},
}};

}  // namespace

std::uint16_t weight_from_face(std::string_view face) {
  std::string name = lower(face);
  std::erase_if(name, [](char c) { return c == ' ' || c == '-' || c == '_'; });
  for (const auto& [keyword, weight] : kKeywords) {
    if (name.find(keyword) != std::string::npos) return weight;
  }
  return 400;
}

bool is_italic_face(std::string_view face) {
  const std::string name = lower(face);
  return name.find("italic") != std::string::npos || name.find("oblique") != std::string::npos;
}

std::string face_name(std::uint16_t weight, bool italic) {
  std::string_view base;
  if (weight < 150) {
    base = "Thin";
  } else if (weight < 250) {
    base = "ExtraLight";
  } else if (weight < 350) {
    base = "Light";
  } else if (weight < 450) {
    base = "Regular";
  } else if (weight < 550) {
    base = "Medium";
  } else if (weight < 650) {
    base = "SemiBold";
  } else if (weight < 750) {
    base = "Bold";
  } else if (weight < 850) {
    base = "ExtraBold";
  } else {
    base = "Black";
  }
  if (!italic) return std::string(base);
  if (base == "Regular") return "Italic";
  return fmt::format("{} Italic", base);
}

}  // namespace model::text_ops
