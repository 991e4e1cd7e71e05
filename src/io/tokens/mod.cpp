#include "io/tokens/mod.hpp"

#include <re2/re2.h>
#include <unicode/uchar.h>

#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "base/json.hpp"
#include "base/keyed_hash.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "io/mqli/util.hpp"

namespace io::tokens {

namespace {

bool json_maps_equal(const JsonMap& a, const JsonMap& b) {
  if (a.size() != b.size()) return false;
  for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
    if (ia->first != ib->first || !base::json::exact_equal(ia->second, ib->second)) return false;
  }
  return true;
}

bool modes_equal(const std::map<std::string, ModeValue>& a,
                 const std::map<std::string, ModeValue>& b) {
  if (a.size() != b.size()) return false;
  for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
    if (ia->first != ib->first || !equal(ia->second, ib->second)) return false;
  }
  return true;
}

std::string hex2(std::uint8_t v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  return {kDigits[v >> 4], kDigits[v & 15]};
}

}  // namespace

bool equal(const TokenValue& a, const TokenValue& b) {
  if (a.index() != b.index()) return false;
  if (const auto* x = std::get_if<Rgba8>(&a)) return *x == std::get<Rgba8>(b);
  if (const auto* x = std::get_if<double>(&a)) return *x == std::get<double>(b);
  if (const auto* x = std::get_if<TypographyValue>(&a)) {
    const auto& y = std::get<TypographyValue>(b);
    return x->weight == y.weight && x->size == y.size && x->tracking == y.tracking &&
           x->family == y.family && x->line_height.has_value() == y.line_height.has_value() &&
           (!x->line_height || *x->line_height == *y.line_height) &&
           json_maps_equal(x->extras, y.extras);
  }
  if (const auto* x = std::get_if<ShadowValue>(&a)) {
    const auto& y = std::get<ShadowValue>(b);
    return x->x == y.x && x->y == y.y && x->blur == y.blur && x->spread == y.spread &&
           x->inset == y.inset && x->color == y.color && json_maps_equal(x->extras, y.extras);
  }
  return std::get<std::string>(a) == std::get<std::string>(b);
}

bool equal(const ModeValue& a, const ModeValue& b) {
  return equal(a.form, b.form) && json_maps_equal(a.extras, b.extras);
}

TokenEntry make_token(std::string_view name, TokenKind kind, TokenValue value) {
  TokenEntry e;
  e.value.form = std::move(value);
  e.id = new_token_id();
  e.name = std::string(name);
  e.kind = kind;
  return e;
}

TokenEntry color_token(std::string_view name, Rgba8 c) {
  return make_token(name, TokenKind::Color, c);
}

TokenEntry number_token(TokenKind kind, std::string_view name, double v) {
  return make_token(name, kind, v);
}

TokenFileKind token_file_kind(std::uint8_t byte) {
  return byte <= 3 ? static_cast<TokenFileKind>(byte) : TokenFileKind::W3c;
}

std::string new_token_id() {
  return base::to_string(io::mqli::util::new_uuid());
}

namespace {

// An open-addressing table from keyed hashes to list indices: flat, so a
// lookup costs one or two cache lines, and indices stay valid as the list
// grows. Outside names can't aim at one slot without the process's key.
class IndexTable {
 public:
  explicit IndexTable(std::size_t expected) {
    std::size_t size = 16;
    while (size < expected + expected / 2 + 16) size *= 2;
    slots_.assign(size, Slot{0, kEmpty});
  }
  void add(std::uint64_t hash, std::size_t index) {
    std::size_t at = hash & (slots_.size() - 1);
    while (slots_[at].index != kEmpty) at = (at + 1) & (slots_.size() - 1);
    slots_[at] = {tag(hash), static_cast<std::uint32_t>(index)};
  }
  // Calls `f(index)` for every index stored under `hash` (and a few others
  // that share its tag) until it answers true.
  template <class F>
  void each(std::uint64_t hash, F&& f) const {
    const std::uint32_t t = tag(hash);
    for (std::size_t at = hash & (slots_.size() - 1); slots_[at].index != kEmpty;
         at = (at + 1) & (slots_.size() - 1)) {
      if (slots_[at].tag == t && f(std::size_t{slots_[at].index})) return;
    }
  }

 private:
  static constexpr std::uint32_t kEmpty = UINT32_MAX;
  static std::uint32_t tag(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }
  // Eight bytes a slot: lists past four billion entries are not read.
  struct Slot {
    std::uint32_t tag;
    std::uint32_t index;
  };
  std::vector<Slot> slots_;
};

std::uint64_t keyed(std::string_view text, std::uint64_t salt) {
  return static_cast<std::uint64_t>(base::KeyedHash{}(text)) * 31 + salt;
}

}  // namespace

std::size_t merge_tokens(std::vector<TokenEntry>& list, const std::vector<TokenEntry>& incoming) {
  const std::size_t most = list.size() + incoming.size();
  IndexTable by_name(most);
  IndexTable by_id(most);
  // Entries are added in list order, so the first match found is the first
  // of the list.
  auto find_named = [&](std::uint64_t hash, std::string_view name,
                        TokenKind kind) -> std::optional<std::size_t> {
    std::optional<std::size_t> found;
    by_name.each(hash, [&](std::size_t i) {
      if (list[i].kind != kind || list[i].name != name) return false;
      if (!found || i < *found) found = i;
      return false;
    });
    return found;
  };
  auto id_taken = [&](std::string_view id) {
    bool taken = false;
    by_id.each(keyed(id, 0), [&](std::size_t i) { return taken = list[i].id == id; });
    return taken;
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    by_name.add(keyed(list[i].name, static_cast<std::uint64_t>(list[i].kind)), i);
    by_id.add(keyed(list[i].id, 0), i);
  }
  // Where each incoming entry goes among the entries there now, and one
  // growth of the list for all that will be appended.
  std::vector<std::uint64_t> hashes;
  std::vector<std::optional<std::size_t>> matches;
  hashes.reserve(incoming.size());
  matches.reserve(incoming.size());
  std::size_t appended = 0;
  for (const TokenEntry& in : incoming) {
    hashes.push_back(keyed(in.name, static_cast<std::uint64_t>(in.kind)));
    matches.push_back(find_named(hashes.back(), in.name, in.kind));
    appended += matches.back() ? 0 : 1;
  }
  list.reserve(list.size() + appended);
  std::size_t count = 0;
  for (std::size_t k = 0; k < incoming.size(); ++k) {
    const TokenEntry& in = incoming[k];
    // An entry appended earlier in this call may hold the name by now.
    const auto at = matches[k] ? matches[k] : find_named(hashes[k], in.name, in.kind);
    if (at) {
      TokenEntry& old = list[*at];
      const bool same = equal(old.value, in.value) && modes_equal(old.modes, in.modes) &&
                        (in.description.empty() || in.description == old.description);
      if (same) continue;
      old.value = in.value;
      old.modes = in.modes;
      if (!in.description.empty()) old.description = in.description;
      ++count;
      continue;
    }
    list.push_back(in);
    TokenEntry& added = list.back();
    if (added.id.empty() || id_taken(added.id)) added.id = new_token_id();
    const std::size_t index = list.size() - 1;
    by_name.add(hashes[k], index);
    by_id.add(keyed(added.id, 0), index);
    ++count;
  }
  return count;
}

TypographyValue typography_of(const ModeValue& v) {
  if (const auto* t = std::get_if<TypographyValue>(&v.form)) return *t;
  TypographyValue t;
  t.family = "Sans Serif";
  return t;
}

double round3(double x) {
  return std::round(x * 1000.0) / 1000.0;
}

std::string trim_fraction_zeros(std::string_view text) {
  std::string s(text);
  if (s.find('.') == std::string::npos) return s;
  while (!s.empty() && s.back() == '0') s.pop_back();
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::string format_number(double x) {
  if (x == 0.0) return "0";
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 5);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t epos = sci.find('e');
  int e = 0;
  std::string_view exp_text = sci.substr(epos + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), e);
  if (e >= -4 && e <= 5) {
    auto f = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 5 - e);
    return trim_fraction_zeros(std::string_view(buf, static_cast<std::size_t>(f.ptr - buf)));
  }
  std::string out = trim_fraction_zeros(sci.substr(0, epos));
  out += e < 0 ? "e-" : "e+";
  const int mag = e < 0 ? -e : e;
  if (mag < 10) out += '0';
  out += std::to_string(mag);
  return out;
}

ShadowValue default_shadow() {
  return ShadowValue{};
}

std::string shadow_text(const ShadowValue& s) {
  std::string colour;
  if (s.color.a == 255) {
    colour = "#" + hex2(s.color.r) + hex2(s.color.g) + hex2(s.color.b);
  } else {
    colour = "rgba(" + std::to_string(s.color.r) + ", " + std::to_string(s.color.g) + ", " +
             std::to_string(s.color.b) + ", " + format_number(round3(s.color.a / 255.0)) + ")";
  }
  std::string out = s.inset ? "inset " : "";
  for (double v : {s.x, s.y, s.blur, s.spread}) out += format_number(round3(v)) + "px ";
  return out + colour;
}

std::string token_value_text(const TokenEntry& token, std::string_view mode) {
  const ModeValue* v = &token.value;
  if (!mode.empty()) {
    if (auto it = token.modes.find(std::string(mode)); it != token.modes.end()) v = &it->second;
  }
  auto num = [&] {
    const double* d = std::get_if<double>(&v->form);
    return format_number(round3(d ? *d : 0.0));
  };
  switch (token.kind) {
    case TokenKind::Color: {
      const Rgba8* c = std::get_if<Rgba8>(&v->form);
      const Rgba8 k = c ? *c : Rgba8{0, 0, 0, 0};
      if (k.a == 255) return "#" + hex2(k.r) + hex2(k.g) + hex2(k.b);
      return "#" + hex2(k.a) + hex2(k.r) + hex2(k.g) + hex2(k.b);
    }
    case TokenKind::Type: {
      const TypographyValue t = typography_of(*v);
      std::string out = t.family + " " + format_number(round3(t.size));
      if (t.line_height) out += "/" + format_number(round3(*t.line_height));
      return out + " " + std::to_string(t.weight);
    }
    case TokenKind::Spacing:
    case TokenKind::Radius:
      return num() + " pt";
    case TokenKind::Duration:
      return num() + " ms";
    case TokenKind::Shadow: {
      const ShadowValue* s = std::get_if<ShadowValue>(&v->form);
      return shadow_text(s ? *s : default_shadow());
    }
    case TokenKind::Easing: {
      const std::string* t = std::get_if<std::string>(&v->form);
      if (!t) return {};
      if (t->size() > 6 && t->starts_with("linear(")) return "Custom";
      return *t;
    }
  }
  return {};
}

namespace {

int read_int(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  long v = 0;
  auto r = std::from_chars(piece.data(), piece.data() + piece.size(), v);
  if (r.ec != std::errc()) return 0;
  return static_cast<int>(std::clamp<long>(v, -100000, 100000));
}

double read_double(std::string_view piece, bool& ok) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  double v = 0;
  auto r = std::from_chars(piece.data(), piece.data() + piece.size(), v);
  ok = r.ec == std::errc();
  return ok ? v : 0.0;
}

std::vector<std::string_view> split_pieces(std::string_view s, std::string_view seps) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || seps.find(s[i]) != std::string_view::npos) {
      if (i > start) out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

}  // namespace

std::optional<ShadowValue> parse_shadow(std::string_view input) {
  std::string_view t = base::trim_white_space(input);
  if (t.empty() || t == "none") return std::nullopt;
  int depth = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '(') ++depth;
    if (t[i] == ')' && depth > 0) --depth;
    if (t[i] == ',' && depth == 0) {
      t = t.substr(0, i);
      break;
    }
  }
  ShadowValue s;
  if (t.size() > 4) {
    if (t.starts_with("inset")) {
      s.inset = true;
      t = base::trim_white_space(t.substr(5));
    } else if (t.size() > 5 && t.ends_with(" inset")) {
      s.inset = true;
      t = t.substr(0, t.size() - 6);
    }
  }
  std::string text(t);
  static const re2::RE2 colour_re(
      R"((rgba?\([^)]*\)|hsla?\([^)]*\)|#[0-9a-fA-F]{3,8}\b|\b[a-z]+\b))");
  static const re2::RE2 length_re(R"((-?[0-9]*\.?[0-9]+)(px|rem|em)?)");
  {
    re2::StringPiece rest(text);
    re2::StringPiece piece;
    std::optional<std::string> found;
    while (re2::RE2::FindAndConsume(&rest, colour_re, &piece)) {
      const std::string_view m(piece.data(), piece.size());
      if (m == "rem" || m == "px" || m == "em") continue;
      if (auto c = io::mqli::util::parse_css_colour(m)) {
        s.color = {c->r, c->g, c->b, c->a};
        found = std::string(m);
        break;
      }
      if (m.starts_with("rgb")) {
        const std::size_t open = m.find('(');
        auto pieces = split_pieces(m.substr(open + 1, m.size() - open - 2), ", /\t\n\r\f\v");
        if (pieces.size() >= 3) {
          auto ch = [&](std::size_t i) {
            return static_cast<std::uint8_t>(std::clamp(read_int(pieces[i]), 0, 255));
          };
          s.color = {ch(0), ch(1), ch(2), 255};
          if (pieces.size() != 3) {
            std::string_view p = pieces[3];
            bool percent = p.ends_with('%');
            if (percent) p.remove_suffix(1);
            bool ok = false;
            double a = read_double(p, ok);
            if (percent) a /= 100.0;
            a = std::clamp(a, 0.0, 1.0);
            s.color.a = static_cast<std::uint8_t>(std::clamp(std::round(a * 255.0), 0.0, 255.0));
          }
          found = std::string(m);
          break;
        }
      }
      if (rest.empty()) break;
    }
    if (found) {
      for (std::size_t at = text.find(*found); at != std::string::npos;
           at = text.find(*found, at)) {
        text.erase(at, found->size());
      }
    }
  }
  std::vector<double> lengths;
  re2::StringPiece rest(text);
  std::string num;
  std::string unit;
  while (re2::RE2::FindAndConsume(&rest, length_re, &num, &unit)) {
    bool ok = false;
    double v = read_double(num, ok);
    if (unit == "rem" || unit == "em") v *= 16.0;
    lengths.push_back(v);
    if (lengths.size() == 4) break;
  }
  if (lengths.size() < 2) return std::nullopt;
  s.x = lengths[0];
  s.y = lengths[1];
  s.blur = lengths.size() > 2 ? lengths[2] : 0.0;
  s.spread = lengths.size() > 3 ? lengths[3] : 0.0;
  return s;
}

std::string to_lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string lower_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) {
    const auto c =
        static_cast<char32_t>(u_tolower(static_cast<UChar32>(base::decode_utf8(s, pos))));
    base::append_utf8(out, c);
  }
  return out;
}

}  // namespace io::tokens
