#include "io/mqli/util.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <random>

#include "base/keyed_hash.hpp"
#include "base/utf8.hpp"
#include "io/mqli/jsonw.hpp"

namespace io::mqli::util {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kLowerHex[] = "0123456789abcdef";

// ---- SipHash-1-3 of one 64-bit word: the keyed hash behind new_uuid.

constexpr std::uint64_t rotl(std::uint64_t x, int b) {
  return (x << b) | (x >> (64 - b));
}

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
};

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::uint64_t m) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  s.v3 ^= m;
  s.round();
  s.v0 ^= m;
  const std::uint64_t last = std::uint64_t{8} << 56;  // message length 8
  s.v3 ^= last;
  s.round();
  s.v0 ^= last;
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

struct ThreadKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
  ThreadKey() {
    std::array<std::uint64_t, 2> seed{};
    if (getrandom(seed.data(), sizeof seed, 0) != static_cast<ssize_t>(sizeof seed)) {
      std::random_device rd;
      seed[0] = (std::uint64_t{rd()} << 32) ^ rd();
      seed[1] = (std::uint64_t{rd()} << 32) ^ rd();
    }
    k0 = seed[0];
    k1 = seed[1];
  }
};

std::atomic<std::uint64_t> g_uuid_counter{0};

// ---- CSS colour keywords (CSS Color 3, with the grey spellings), by name.

struct NamedColour {
  std::string_view name;
  std::uint8_t r, g, b;
};

constexpr NamedColour kColourNames[] = {
    {"aliceblue", 240, 248, 255},
    {"antiquewhite", 250, 235, 215},
    {"aqua", 0, 255, 255},
    {"aquamarine", 127, 255, 212},
    {"azure", 240, 255, 255},
    {"beige", 245, 245, 220},
    {"bisque", 255, 228, 196},
    {"black", 0, 0, 0},
    {"blanchedalmond", 255, 235, 205},
    {"blue", 0, 0, 255},
    {"blueviolet", 138, 43, 226},
    {"brown", 165, 42, 42},
    {"burlywood", 222, 184, 135},
    {"cadetblue", 95, 158, 160},
    {"chartreuse", 127, 255, 0},
    {"chocolate", 210, 105, 30},
    {"coral", 255, 127, 80},
    {"cornflowerblue", 100, 149, 237},
    {"cornsilk", 255, 248, 220},
    {"crimson", 220, 20, 60},
    {"cyan", 0, 255, 255},
    {"darkblue", 0, 0, 139},
    {"darkcyan", 0, 139, 139},
    {"darkgoldenrod", 184, 134, 11},
    {"darkgray", 169, 169, 169},
    {"darkgreen", 0, 100, 0},
    {"darkgrey", 169, 169, 169},
    {"darkkhaki", 189, 183, 107},
    {"darkmagenta", 139, 0, 139},
    {"darkolivegreen", 85, 107, 47},
    {"darkorange", 255, 140, 0},
    {"darkorchid", 153, 50, 204},
    {"darkred", 139, 0, 0},
    {"darksalmon", 233, 150, 122},
    {"darkseagreen", 143, 188, 143},
    {"darkslateblue", 72, 61, 139},
    {"darkslategray", 47, 79, 79},
    {"darkslategrey", 47, 79, 79},
    {"darkturquoise", 0, 206, 209},
    {"darkviolet", 148, 0, 211},
    {"deeppink", 255, 20, 147},
    {"deepskyblue", 0, 191, 255},
    {"dimgray", 105, 105, 105},
    {"dimgrey", 105, 105, 105},
    {"dodgerblue", 30, 144, 255},
    {"firebrick", 178, 34, 34},
    {"floralwhite", 255, 250, 240},
    {"forestgreen", 34, 139, 34},
    {"fuchsia", 255, 0, 255},
    {"gainsboro", 220, 220, 220},
    {"ghostwhite", 248, 248, 255},
    {"gold", 255, 215, 0},
    {"goldenrod", 218, 165, 32},
    {"gray", 128, 128, 128},
    {"green", 0, 128, 0},
    {"greenyellow", 173, 255, 47},
    {"grey", 128, 128, 128},
    {"honeydew", 240, 255, 240},
    {"hotpink", 255, 105, 180},
    {"indianred", 205, 92, 92},
    {"indigo", 75, 0, 130},
    {"ivory", 255, 255, 240},
    {"khaki", 240, 230, 140},
    {"lavender", 230, 230, 250},
    {"lavenderblush", 255, 240, 245},
    {"lawngreen", 124, 252, 0},
    {"lemonchiffon", 255, 250, 205},
    {"lightblue", 173, 216, 230},
    {"lightcoral", 240, 128, 128},
    {"lightcyan", 224, 255, 255},
    {"lightgoldenrodyellow", 250, 250, 210},
    {"lightgray", 211, 211, 211},
    {"lightgreen", 144, 238, 144},
    {"lightgrey", 211, 211, 211},
    {"lightpink", 255, 182, 193},
    {"lightsalmon", 255, 160, 122},
    {"lightseagreen", 32, 178, 170},
    {"lightskyblue", 135, 206, 250},
    {"lightslategray", 119, 136, 153},
    {"lightslategrey", 119, 136, 153},
    {"lightsteelblue", 176, 196, 222},
    {"lightyellow", 255, 255, 224},
    {"lime", 0, 255, 0},
    {"limegreen", 50, 205, 50},
    {"linen", 250, 240, 230},
    {"magenta", 255, 0, 255},
    {"maroon", 128, 0, 0},
    {"mediumaquamarine", 102, 205, 170},
    {"mediumblue", 0, 0, 205},
    {"mediumorchid", 186, 85, 211},
    {"mediumpurple", 147, 112, 219},
    {"mediumseagreen", 60, 179, 113},
    {"mediumslateblue", 123, 104, 238},
    {"mediumspringgreen", 0, 250, 154},
    {"mediumturquoise", 72, 209, 204},
    {"mediumvioletred", 199, 21, 133},
    {"midnightblue", 25, 25, 112},
    {"mintcream", 245, 255, 250},
    {"mistyrose", 255, 228, 225},
    {"moccasin", 255, 228, 181},
    {"navajowhite", 255, 222, 173},
    {"navy", 0, 0, 128},
    {"oldlace", 253, 245, 230},
    {"olive", 128, 128, 0},
    {"olivedrab", 107, 142, 35},
    {"orange", 255, 165, 0},
    {"orangered", 255, 69, 0},
    {"orchid", 218, 112, 214},
    {"palegoldenrod", 238, 232, 170},
    {"palegreen", 152, 251, 152},
    {"paleturquoise", 175, 238, 238},
    {"palevioletred", 219, 112, 147},
    {"papayawhip", 255, 239, 213},
    {"peachpuff", 255, 218, 185},
    {"peru", 205, 133, 63},
    {"pink", 255, 192, 203},
    {"plum", 221, 160, 221},
    {"powderblue", 176, 224, 230},
    {"purple", 128, 0, 128},
    {"red", 255, 0, 0},
    {"rosybrown", 188, 143, 143},
    {"royalblue", 65, 105, 225},
    {"saddlebrown", 139, 69, 19},
    {"salmon", 250, 128, 114},
    {"sandybrown", 244, 164, 96},
    {"seagreen", 46, 139, 87},
    {"seashell", 255, 245, 238},
    {"sienna", 160, 82, 45},
    {"silver", 192, 192, 192},
    {"skyblue", 135, 206, 235},
    {"slateblue", 106, 90, 205},
    {"slategray", 112, 128, 144},
    {"slategrey", 112, 128, 144},
    {"snow", 255, 250, 250},
    {"springgreen", 0, 255, 127},
    {"steelblue", 70, 130, 180},
    {"tan", 210, 180, 140},
    {"teal", 0, 128, 128},
    {"thistle", 216, 191, 216},
    {"tomato", 255, 99, 71},
    {"turquoise", 64, 224, 208},
    {"violet", 238, 130, 238},
    {"wheat", 245, 222, 179},
    {"white", 255, 255, 255},
    {"whitesmoke", 245, 245, 245},
    {"yellow", 255, 255, 0},
    {"yellowgreen", 154, 205, 50},
};
static_assert(std::size(kColourNames) == 147);

constexpr bool names_sorted() {
  for (std::size_t i = 1; i < std::size(kColourNames); ++i)
    if (!(kColourNames[i - 1].name < kColourNames[i].name)) return false;
  return true;
}
static_assert(names_sorted(), "binary search needs the names in order");

const KiwiValue* find_key(const KiwiObject& record, std::string_view key) {
  const auto it = record.find(std::string(key));
  return it == record.end() ? nullptr : &it->second;
}

}  // namespace

// ---------------------------------------------------------------- UUIDs

std::optional<Uuid> parse_uuid(std::string_view text) {
  if (text.size() > 1 && text.front() == '{') {
    if (text.back() != '}') return std::nullopt;
    text = text.substr(1, text.size() - 2);
  }
  if (text.size() != 36) return std::nullopt;
  Uuid id;
  std::size_t out = 0;
  for (std::size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int hi = hex_digit(text[i]);
    const int lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    id.bytes[out++] = static_cast<std::uint8_t>(hi << 4 | lo);
    i += 2;
  }
  if (id.is_nil()) return std::nullopt;
  return id;
}

Uuid new_uuid() {
  thread_local ThreadKey key;
  const std::uint64_t k0 = key.k0++;
  const std::uint64_t k1 = key.k1;
  const std::uint64_t n = g_uuid_counter.fetch_add(1, std::memory_order_relaxed);
  const std::uint64_t c = siphash13(k0, k1, n);
  const std::uint64_t d = siphash13(k0, k1, n ^ 0x9e3779b97f4a7c15ULL);
  Uuid id;
  for (int i = 0; i < 8; ++i) {
    id.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c >> (8 * i));
    id.bytes[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(d >> (8 * i));
  }
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
  return id;
}

Uuid uuid_v5(const Uuid& ns, std::string_view name) {
  return base::uuid_v5(ns, name);
}

JsonValue uuid_to_value(const Uuid& id) {
  std::string s;
  io::fmt_uuid(id, s);
  return JsonValue(std::move(s));
}

std::size_t UuidHash::operator()(const Uuid& id) const noexcept {
  return base::KeyedHash{}(id.bytes);
}

// ---------------------------------------------------------------- colours

std::optional<MqliColor> parse_css_colour(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text.front() == '#') {
    std::array<int, 8> d{};
    const std::size_t n = text.size() - 1;
    if (n != 3 && n != 6 && n != 8) return std::nullopt;
    for (std::size_t i = 0; i < n; ++i) {
      d[i] = hex_digit(text[i + 1]);
      if (d[i] < 0) return std::nullopt;
    }
    const auto byte = [&](std::size_t i) {
      return static_cast<std::uint8_t>(d[i] * 16 + d[i + 1]);
    };
    if (n == 3) {
      return MqliColor{static_cast<std::uint8_t>(d[0] * 17), static_cast<std::uint8_t>(d[1] * 17),
                       static_cast<std::uint8_t>(d[2] * 17), 255};
    }
    if (n == 6) return MqliColor{byte(0), byte(2), byte(4), 255};
    return MqliColor{byte(2), byte(4), byte(6), byte(0)};
  }
  std::string name;
  name.reserve(text.size());
  for (const char c : text) {
    if (c == ' ') continue;
    name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  if (name == "transparent") return MqliColor{0, 0, 0, 0};
  const auto it = std::lower_bound(
      std::begin(kColourNames), std::end(kColourNames), name,
      [](const NamedColour& entry, const std::string& key) { return entry.name < key; });
  if (it == std::end(kColourNames) || it->name != name) return std::nullopt;
  return MqliColor{it->r, it->g, it->b, 255};
}

std::string colour_text(MqliColor c) {
  std::string s(9, '#');
  const std::uint8_t channels[] = {c.a, c.r, c.g, c.b};
  for (std::size_t i = 0; i < 4; ++i) {
    s[1 + 2 * i] = kLowerHex[channels[i] >> 4];
    s[2 + 2 * i] = kLowerHex[channels[i] & 0xF];
  }
  return s;
}

JsonValue colour_to_value(MqliColor c) {
  return JsonValue(colour_text(c));
}

// ---------------------------------------------------------------- numbers

JsonValue number_to_value(double v) {
  if (!std::isfinite(v)) return JsonValue(nullptr);
  if (std::trunc(v) == v && std::fabs(v) < 1e15 && !(v == 0 && std::signbit(v))) {
    if (v >= 0) return JsonValue(static_cast<std::uint64_t>(v));
    return JsonValue(static_cast<std::int64_t>(v));
  }
  return JsonValue(v);
}

JsonValue point_to_value(Point p) {
  return JsonValue::array({number_to_value(p.x), number_to_value(p.y)});
}

std::string float_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  std::string out;
  if (std::trunc(v) == v && std::fabs(v) < 1e15) {
    const auto i = static_cast<std::int64_t>(v);
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, i);
    out.assign(buf, r.ptr);
    return out;
  }
  const jsonw::ShortestDigits sd = jsonw::shortest_digits(std::fabs(v));
  if (v < 0) out.push_back('-');
  if (sd.exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-sd.exponent - 1), '0');
    out.append(sd.digits, sd.count);
    return out;
  }
  const auto k = static_cast<std::size_t>(sd.exponent) + 1;
  if (k < sd.count) {
    out.append(sd.digits, k);
    out.push_back('.');
    out.append(sd.digits + k, sd.count - k);
  } else {
    out.append(sd.digits, sd.count);
    out.append(k - sd.count, '0');
  }
  return out;
}

// ---------------------------------------------------------------- pictures

std::vector<std::uint8_t> decode_base64(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t bits = 0;
  int count = 0;
  for (const char ch : text) {
    int v = -1;
    if (ch >= 'A' && ch <= 'Z') {
      v = ch - 'A';
    } else if (ch >= 'a' && ch <= 'z') {
      v = ch - 'a' + 26;
    } else if (ch >= '0' && ch <= '9') {
      v = ch - '0' + 52;
    } else if (ch == '+' || ch == '-') {
      v = 62;
    } else if (ch == '/' || ch == '_') {
      v = 63;
    }
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return out;
}

std::optional<PixelSize> png_size_from_base64(std::string_view text) {
  const std::vector<std::uint8_t> head = decode_base64(text.substr(0, 48));
  if (head.size() < 24) return std::nullopt;
  static constexpr std::uint8_t kSignature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  if (!std::equal(std::begin(kSignature), std::end(kSignature), head.begin())) return std::nullopt;
  if (head[12] != 'I' || head[13] != 'H' || head[14] != 'D' || head[15] != 'R') return std::nullopt;
  const auto be32 = [&](std::size_t i) {
    return std::uint32_t{head[i]} << 24 | std::uint32_t{head[i + 1]} << 16 |
           std::uint32_t{head[i + 2]} << 8 | std::uint32_t{head[i + 3]};
  };
  return PixelSize{be32(16), be32(20)};
}

// ---------------------------------------------------------------- text

std::string_view trim_white_space(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size()) {
    std::size_t p = b;
    if (!base::is_white_space(base::decode_utf8(s, p))) break;
    b = p;
  }
  std::size_t e = s.size();
  while (e > b) {
    std::size_t start = e - 1;
    while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t p = start;
    if (!base::is_white_space(base::decode_utf8(s, p))) break;
    e = start;
  }
  return s.substr(b, e - b);
}

std::string truncate_utf16(std::string_view text, std::size_t limit) {
  std::size_t units = 0;
  std::size_t pos = 0;
  std::string out;
  while (pos < text.size()) {
    std::size_t next = pos;
    const char32_t c = base::decode_utf8(text, next);
    const std::size_t w = c >= 0x10000 ? 2 : 1;
    if (units + w > limit) break;
    units += w;
    // An invalid sequence was read as U+FFFD; write that, keeping the text valid.
    if (c == base::kReplacementChar && text.substr(pos, next - pos) != "\xEF\xBF\xBD") {
      base::append_utf8(out, c);
    } else {
      out.append(text.substr(pos, next - pos));
    }
    pos = next;
  }
  return out;
}

// ---------------------------------------------------------------- importer records

std::string json_value_text(const KiwiValue& value) {
  using Kind = KiwiValue::Kind;
  switch (value.kind()) {
    case Kind::Bool:
      return std::get<bool>(value.payload) ? "true" : "false";
    case Kind::Int:
      return std::to_string(std::get<std::int64_t>(value.payload));
    case Kind::UInt:
      return std::to_string(std::get<std::uint64_t>(value.payload));
    case Kind::Float:
      return float_text(std::get<double>(value.payload));
    case Kind::String:
      return std::get<std::string>(value.payload);
    case Kind::Bytes: {
      const auto& bytes = std::get<std::vector<std::uint8_t>>(value.payload);
      return base::to_valid_utf8(
          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    case Kind::Null:
    case Kind::Array:
    case Kind::Object:
      break;
  }
  return {};
}

double record_number(const KiwiObject& record, std::string_view key, double def) {
  const KiwiValue* v = find_key(record, key);
  if (v == nullptr) return def;
  using Kind = KiwiValue::Kind;
  switch (v->kind()) {
    case Kind::Null:
      return def;
    case Kind::Bool:
      return std::get<bool>(v->payload) ? 1 : 0;
    case Kind::Int:
      return static_cast<double>(std::get<std::int64_t>(v->payload));
    case Kind::UInt:
      return static_cast<double>(std::get<std::uint64_t>(v->payload));
    case Kind::Float:
      return std::get<double>(v->payload);
    case Kind::String: {
      std::string_view t = trim_white_space(std::get<std::string>(v->payload));
      if (!t.empty() && t.front() == '+') t.remove_prefix(1);
      double out = 0;
      const auto r = std::from_chars(t.data(), t.data() + t.size(), out);
      if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) return 0;
      return out;
    }
    case Kind::Bytes:
    case Kind::Array:
    case Kind::Object:
      break;
  }
  return 0;
}

bool record_bool(const KiwiObject& record, std::string_view key, bool def) {
  const KiwiValue* v = find_key(record, key);
  if (v == nullptr) return def;
  using Kind = KiwiValue::Kind;
  switch (v->kind()) {
    case Kind::Null:
      return def;
    case Kind::Bool:
      return std::get<bool>(v->payload);
    case Kind::Int:
      return std::get<std::int64_t>(v->payload) != 0;
    case Kind::UInt:
      return std::get<std::uint64_t>(v->payload) != 0;
    case Kind::Float:
      return std::get<double>(v->payload) != 0;
    case Kind::String: {
      std::string t = std::get<std::string>(v->payload);
      for (char& c : t)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      return !(t.empty() || t == "0" || t == "false");
    }
    case Kind::Bytes:
    case Kind::Array:
    case Kind::Object:
      break;
  }
  return false;
}

std::string record_text(const KiwiObject& record, std::string_view key, std::string_view def) {
  const KiwiValue* v = find_key(record, key);
  if (v == nullptr || v->kind() == KiwiValue::Kind::Null) return std::string(def);
  return json_value_text(*v);
}

KiwiObject record_child(const KiwiObject& record, std::string_view key) {
  const KiwiValue* v = find_key(record, key);
  if (v == nullptr || v->kind() != KiwiValue::Kind::Object) return {};
  return std::get<KiwiObject>(v->payload);
}

// ---------------------------------------------------------------- JSON lookups

const JsonValue& member_of(const JsonValue& value, std::string_view key) {
  static const JsonValue kNull;
  if (!value.is_object()) return kNull;
  const auto& obj = value.get_ref<const JsonValue::object_t&>();
  const auto it = obj.find(key);
  return it == obj.end() ? kNull : it->second;
}

bool has_member(const JsonValue& value, std::string_view key) {
  if (!value.is_object()) return false;
  const auto& obj = value.get_ref<const JsonValue::object_t&>();
  return obj.find(key) != obj.end();
}

double json_number(const JsonValue& object, std::string_view key, double def) {
  const JsonValue& v = member_of(object, key);
  return v.is_number() ? v.get<double>() : def;
}

std::span<const JsonValue> json_list(const JsonValue& object, std::string_view key) {
  const JsonValue& v = member_of(object, key);
  if (!v.is_array()) return {};
  const auto& arr = v.get_ref<const JsonValue::array_t&>();
  return {arr.data(), arr.size()};
}

std::string json_text(const JsonValue& object, std::string_view key) {
  const JsonValue& v = member_of(object, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

// ---------------------------------------------------------------- file-model lists

std::optional<Uuid> first_listed_object(std::span<const Uuid> ids,
                                        const std::vector<MqliObject>& objects) {
  for (const Uuid& id : ids) {
    const auto it = std::find_if(objects.begin(), objects.end(),
                                 [&](const MqliObject& o) { return o.id == id; });
    if (it != objects.end() && it->kind != MqliObjectKind::Frame) return id;
  }
  return std::nullopt;
}

bool stops_equal(const std::vector<MqliGradientStop>& a, const std::vector<MqliGradientStop>& b) {
  return a == b;
}

bool contours_equal(const std::vector<MqliContour>& a, const std::vector<MqliContour>& b) {
  return a == b;
}

}  // namespace io::mqli::util

namespace io::mqli::encode {

void merge_extras(JsonValue::object_t& object, const Extras& extras) {
  for (const auto& [key, value] : extras) object.emplace(key, value);  // keeps what is there
}

void merge_extras(JsonValue& object, const Extras& extras) {
  merge_extras(object.get_ref<JsonValue::object_t&>(), extras);
}

}  // namespace io::mqli::encode

namespace io {

void fmt_uuid(const base::Uuid& id, std::string& sink) {
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) sink.push_back('-');
    sink.push_back(io::mqli::util::kLowerHex[id.bytes[i] >> 4]);
    sink.push_back(io::mqli::util::kLowerHex[id.bytes[i] & 0xF]);
  }
}

}  // namespace io
