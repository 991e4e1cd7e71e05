#include "io/tokens/w3c.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <cmath>

#include "base/json.hpp"
#include "base/utf8.hpp"
#include "io/mqli/jsonw.hpp"
#include "io/tokens/css.hpp"

namespace io::tokens::w3c {

using nlohmann::json;

namespace {

double number_or(const json* v, double fallback) {
  return v && v->is_number() ? v->get<double>() : fallback;
}

const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

double round_to(double x, double scale) {
  return std::round(x * scale) / scale;
}

json finite_or_null(double v) {
  return std::isfinite(v) ? json(v) : json(nullptr);
}

bool radius_like(std::string_view path) {
  const std::string lower = lower_text(path);
  return lower.find("radius") != std::string::npos || lower.find("rounded") != std::string::npos ||
         lower.find("corner") != std::string::npos;
}

std::optional<TokenKind> kind_for(std::string_view type, std::string_view path, const json& value) {
  const TokenKind dimension_kind = radius_like(path) ? TokenKind::Radius : TokenKind::Spacing;
  if (type == "color") return TokenKind::Color;
  if (type == "typography") return TokenKind::Type;
  if (type == "shadow") return TokenKind::Shadow;
  if (type == "duration") return TokenKind::Duration;
  if (type == "cubicBezier") return TokenKind::Easing;
  if (type == "string") {
    const std::string lower = lower_text(path);
    if (value.is_string() &&
        (lower.starts_with("ease") || lower.find("/ease") != std::string::npos)) {
      return TokenKind::Easing;
    }
    return std::nullopt;
  }
  if (type == "dimension" || type == "sizing" || type == "spacing") return dimension_kind;
  if (type == "borderRadius") return TokenKind::Radius;
  if (!type.empty()) return std::nullopt;
  if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    if (css::parse_colour(s)) return TokenKind::Color;
    if (css::parse_duration_ms(s)) return TokenKind::Duration;
  }
  if (read_dimension(value)) return dimension_kind;
  return std::nullopt;
}

std::string_view type_name(const TokenEntry& t) {
  switch (t.kind) {
    case TokenKind::Color:
      return "color";
    case TokenKind::Type:
      return "typography";
    case TokenKind::Spacing:
    case TokenKind::Radius:
      return "dimension";
    case TokenKind::Shadow:
      return "shadow";
    case TokenKind::Duration:
      return "duration";
    case TokenKind::Easing: {
      const auto* text = std::get_if<std::string>(&t.value.form);
      return text && css::parse_cubic_bezier(*text) ? "cubicBezier" : "string";
    }
  }
  return "string";
}

json colour_json(Rgba8 c, bool string_style) {
  if (string_style) return css::colour_text(c);
  json o = json::object();
  o["colorSpace"] = "srgb";
  o["components"] = json::array(
      {round_to(c.r / 255.0, 1e4), round_to(c.g / 255.0, 1e4), round_to(c.b / 255.0, 1e4)});
  o["hex"] = css::colour_text(Rgba8{c.r, c.g, c.b, 255});
  if (c.a != 255) o["alpha"] = round3(c.a / 255.0);
  return o;
}

}  // namespace

std::optional<Rgba8> read_color(const json& value) {
  if (value.is_string()) return css::parse_colour(value.get_ref<const std::string&>());
  if (!value.is_object()) return std::nullopt;
  auto from_hex = [&]() -> std::optional<Rgba8> {
    const json* hex = member(value, "hex");
    return css::parse_colour(hex && hex->is_string() ? hex->get_ref<const std::string&>()
                                                     : std::string());
  };
  const json* comps = member(value, "components");
  if (member(value, "hex") && !comps) return from_hex();
  const json* space = member(value, "colorSpace");
  const bool srgb = !space || !space->is_string() || space->get_ref<const std::string&>() == "srgb";
  if (comps && comps->is_array() && comps->size() == 3 && srgb) {
    auto ch = [&](std::size_t i) {
      return static_cast<std::uint8_t>(
          std::round(std::clamp(number_or(&(*comps)[i], 0.0), 0.0, 1.0) * 255.0));
    };
    const double alpha = std::clamp(number_or(member(value, "alpha"), 1.0), 0.0, 1.0);
    return Rgba8{ch(0), ch(1), ch(2), static_cast<std::uint8_t>(std::round(alpha * 255.0))};
  }
  if (member(value, "hex")) return from_hex();
  return std::nullopt;
}

std::optional<double> read_dimension(const json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return css::parse_length_px(value.get_ref<const std::string&>());
  if (!value.is_object()) return std::nullopt;
  const json* v = member(value, "value");
  if (!v) return std::nullopt;
  double n = number_or(v, 0.0);
  const json* unit = member(value, "unit");
  if (unit && unit->is_string() && unit->get_ref<const std::string&>() == "rem") n *= 16.0;
  return n;
}

std::optional<ModeValue> read_value(TokenKind kind, const json& value) {
  ModeValue out;
  switch (kind) {
    case TokenKind::Color: {
      auto c = read_color(value);
      if (!c) return std::nullopt;
      out.form = *c;
      return out;
    }
    case TokenKind::Spacing:
    case TokenKind::Radius: {
      auto d = read_dimension(value);
      if (!d) return std::nullopt;
      out.form = *d;
      return out;
    }
    case TokenKind::Duration: {
      if (value.is_string()) {
        auto ms = css::parse_duration_ms(value.get_ref<const std::string&>());
        if (!ms) return std::nullopt;
        out.form = *ms;
        return out;
      }
      const json* v = member(value, "value");
      if (!v || !v->is_number()) return std::nullopt;
      const json* unit = member(value, "unit");
      const bool seconds = unit && unit->is_string() && unit->get_ref<const std::string&>() == "s";
      out.form = v->get<double>() * (seconds ? 1000.0 : 1.0);
      return out;
    }
    case TokenKind::Easing: {
      if (value.is_array() && value.size() == 4) {
        std::array<double, 4> b{};
        for (std::size_t i = 0; i < 4; ++i) b[i] = number_or(&value[i], 0.0);
        out.form = css::cubic_bezier_text(b);
        return out;
      }
      if (!value.is_string()) return std::nullopt;
      const std::string_view t = base::trim_white_space(value.get_ref<const std::string&>());
      if (!css::is_easing_text(t)) return std::nullopt;
      out.form = std::string(t);
      return out;
    }
    case TokenKind::Shadow: {
      if (value.is_string()) {
        auto s = parse_shadow(value.get_ref<const std::string&>());
        if (!s) return std::nullopt;
        out.form = *s;
        return out;
      }
      ShadowValue s;  // zero offsets, black at alpha 64
      s.y = 0;
      s.blur = 0;
      const json* obj = &value;
      if (value.is_array()) obj = !value.empty() && value[0].is_object() ? &value[0] : nullptr;
      if (obj && obj->is_object()) {
        const json* c = member(*obj, "color");
        if (auto col = c ? read_color(*c) : std::nullopt) s.color = *col;
        auto dim = [&](std::string_view key) {
          const json* m = member(*obj, key);
          return m ? read_dimension(*m).value_or(0.0) : 0.0;
        };
        s.x = dim("offsetX");
        s.y = dim("offsetY");
        s.blur = dim("blur");
        s.spread = dim("spread");
        const json* inset = member(*obj, "inset");
        s.inset = inset && inset->is_boolean() && inset->get<bool>();
      }
      out.form = std::move(s);
      return out;
    }
    case TokenKind::Type: {
      static const json kEmpty = json::object();
      const json& o = value.is_object() ? value : kEmpty;
      TypographyValue t;
      std::string family;
      if (const json* f = member(o, "fontFamily")) {
        if (f->is_string()) family = f->get<std::string>();
        if (f->is_array() && !f->empty() && (*f)[0].is_string())
          family = (*f)[0].get<std::string>();
      }
      t.family = css::first_font_family(family);
      const json* size = member(o, "fontSize");
      t.size = size ? read_dimension(*size).value_or(16.0) : 16.0;
      const json* weight = member(o, "fontWeight");
      if (weight && weight->is_string()) {
        t.weight = css::font_weight_value(weight->get_ref<const std::string&>());
      } else if (weight && weight->is_number()) {
        const double w = weight->get<double>();
        t.weight = (w == std::floor(w) && std::abs(w) < 2e9) ? static_cast<std::int32_t>(w) : 0;
      } else {
        t.weight = 400;
      }
      if (const json* lh = member(o, "lineHeight")) {
        if (lh->is_number()) {
          t.line_height = lh->get<double>() * t.size;
        } else if (auto px = read_dimension(*lh)) {
          t.line_height = *px;
        }
      }
      if (const json* ls = member(o, "letterSpacing")) {
        auto px = read_dimension(*ls);
        if (px && t.size > 0) t.tracking = std::round(*px / t.size * 1000.0 * 100.0) / 100.0;
      }
      out.form = std::move(t);
      return out;
    }
  }
  return std::nullopt;
}

json dimension_value(bool text_form, double px) {
  const double v = round3(px);
  if (text_form) return format_number(v) + "px";
  return json{{"unit", "px"}, {"value", finite_or_null(v)}};
}

json write_value(TokenKind kind, const TokenValue& value, bool string_style) {
  const double* num = std::get_if<double>(&value);
  switch (kind) {
    case TokenKind::Color: {
      const Rgba8* c = std::get_if<Rgba8>(&value);
      return colour_json(c ? *c : Rgba8{0, 0, 0, 0}, string_style);
    }
    case TokenKind::Spacing:
    case TokenKind::Radius:
      return dimension_value(string_style, num ? *num : 0.0);
    case TokenKind::Duration: {
      const double ms = round3(num ? *num : 0.0);
      if (string_style) return format_number(ms) + "ms";
      return json{{"unit", "ms"}, {"value", finite_or_null(ms)}};
    }
    case TokenKind::Easing: {
      const std::string* t = std::get_if<std::string>(&value);
      const std::string text = t ? *t : std::string();
      if (auto b = css::parse_cubic_bezier(text))
        return json::array({(*b)[0], (*b)[1], (*b)[2], (*b)[3]});
      return text;
    }
    case TokenKind::Shadow: {
      const ShadowValue* p = std::get_if<ShadowValue>(&value);
      const ShadowValue s = p ? *p : default_shadow();
      json o = json::object();
      o["color"] = colour_json(s.color, string_style);
      o["offsetX"] = dimension_value(string_style, s.x);
      o["offsetY"] = dimension_value(string_style, s.y);
      o["blur"] = dimension_value(string_style, s.blur);
      o["spread"] = dimension_value(string_style, s.spread);
      o["inset"] = s.inset;
      return o;
    }
    case TokenKind::Type: {
      const TypographyValue t = typography_of(ModeValue{value, {}});
      json o = json::object();
      o["fontFamily"] = t.family;
      o["fontSize"] = dimension_value(string_style, t.size);
      o["fontWeight"] = t.weight;
      if (t.line_height && t.size > 0)
        o["lineHeight"] = finite_or_null(round3(*t.line_height / t.size));
      if (t.tracking != 0.0) {
        o["letterSpacing"] = dimension_value(string_style, t.size * t.tracking / 1000.0);
      }
      return o;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------- reading

void flatten_tokens(const json& object, std::string_view prefix, std::string_view inherited_type,
                    FlatTokens& flat) {
  // The parser bounds the nesting, so this recursion is at most that deep.
  const json* own_type = member(object, "$type");
  const std::string group_type = own_type && own_type->is_string() ? own_type->get<std::string>()
                                                                   : std::string(inherited_type);
  for (const auto& [key, value] : object.items()) {
    if (!value.is_object() || key.starts_with('$')) continue;
    const std::string path = prefix.empty() ? key : std::string(prefix) + "/" + key;
    if (const json* v = member(value, "$value")) {
      RawToken raw;
      const json* t = member(value, "$type");
      raw.type = t && t->is_string() ? t->get<std::string>() : group_type;
      raw.value = *v;
      const json* ext = member(value, "$extensions");
      const json* ours = ext && ext->is_object() ? member(*ext, kNamespaceKey) : nullptr;
      const json* modes = ours && ours->is_object() ? member(*ours, "modes") : nullptr;
      if (modes && modes->is_object()) raw.modes = *modes;
      flat.insert_or_assign(path, std::move(raw));
      continue;
    }
    flatten_tokens(value, path, group_type, flat);
  }
}

json resolve_alias(const json& value, int depth, std::string* type_slot, const FlatTokens& flat) {
  static const re2::RE2 alias_re(R"(^\{([^}]+)\}$)");
  const json* current = &value;
  // A loop rather than recursion: each step follows one reference.
  for (;; ++depth) {
    if (!current->is_string()) return *current;
    std::string target;
    if (!re2::RE2::FullMatch(current->get_ref<const std::string&>(), alias_re, &target))
      return *current;
    if (depth >= 9) return *current;
    std::replace(target.begin(), target.end(), '.', '/');
    auto it = flat.find(target);
    if (it == flat.end()) return nullptr;
    if (type_slot && type_slot->empty()) *type_slot = it->second.type;
    current = &it->second.value;
  }
}

namespace {

// Composite values (typography, shadows and lists of shadows) may name other
// tokens in their members too; those are followed like the value itself.
void resolve_members(json& value, const FlatTokens& flat) {
  struct Item {
    json* value;
    int level;
  };
  std::vector<Item> stack{{&value, 0}};
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    if (!item.value->is_object() && !item.value->is_array()) continue;
    for (auto& m : *item.value) {
      if (m.is_string()) {
        m = resolve_alias(m, 0, nullptr, flat);
      } else if (item.level < 2) {
        stack.push_back({&m, item.level + 1});
      }
    }
  }
}

}  // namespace

TokenSet read_tokens(std::string_view text) {
  TokenSet set;
  const std::size_t text_size_for_limit = text.size();
  base::json::ParseOptions opts;
  opts.max_depth = kMaxDepth;
  // Small nested values can take many times their text; bound what a file
  // may make us hold.
  opts.max_value_bytes = std::max<std::size_t>(std::size_t{32} << 20, 16 * text_size_for_limit);
  auto parsed = base::json::parse(text, opts);
  if (!parsed || !parsed->is_object()) {
    set.notes.emplace_back("the file isn't JSON");
    return set;
  }
  FlatTokens flat;
  flatten_tokens(*parsed, "", "", flat);
  for (const auto& [path, raw] : flat) {
    std::string type = raw.type;
    json value = resolve_alias(raw.value, 0, &type, flat);
    resolve_members(value, flat);
    const auto kind = kind_for(type, path, value);
    if (!kind) {
      set.notes.push_back(path);
      continue;
    }
    auto base_value = read_value(*kind, value);
    if (!base_value) {
      set.notes.push_back(path);
      continue;
    }
    TokenEntry entry = make_token(path, *kind, 0.0);
    entry.value = std::move(*base_value);
    if (raw.modes) {
      for (const auto& [mode, mv] : raw.modes->items()) {
        json resolved = resolve_alias(mv, 0, nullptr, flat);
        resolve_members(resolved, flat);
        auto read = read_value(*kind, resolved);
        if (!read) continue;
        entry.modes.insert_or_assign(mode, std::move(*read));
        if (set.modes.empty()) set.modes.emplace_back("light");
        if (std::find(set.modes.begin(), set.modes.end(), mode) == set.modes.end())
          set.modes.push_back(mode);
      }
    }
    set.tokens.push_back(std::move(entry));
  }
  return set;
}

// ---------------------------------------------------------------- writing

bool uses_string_values(const json& object) {
  for (const auto& [key, value] : object.items()) {
    (void)key;
    if (!value.is_object()) continue;
    if (const json* v = member(value, "$value")) {
      const json* t = member(value, "$type");
      if (!t || !t->is_string()) continue;
      const auto& type = t->get_ref<const std::string&>();
      if (type != "color" && type != "duration" && type != "dimension") continue;
      if (v->is_string()) return true;
      if (v->is_object()) return false;
      continue;
    }
    if (uses_string_values(value)) return true;
  }
  return false;
}

void insert_at_path(json& object, const std::vector<std::string>& pieces,
                    const json& token_object) {
  json* at = &object;
  for (const auto& piece : pieces) {
    json& next = (*at)[piece];
    if (!next.is_object()) next = json::object();
    at = &next;
  }
  if (pieces.empty()) return;
  for (const auto& [k, v] : token_object.items()) (*at)[k] = v;
}

std::string write_tokens(const std::vector<TokenEntry>& tokens, std::string_view existing) {
  const std::size_t text_size_for_limit = existing.size();
  base::json::ParseOptions opts;
  opts.max_depth = kMaxDepth;
  // Small nested values can take many times their text; bound what a file
  // may make us hold.
  opts.max_value_bytes = std::max<std::size_t>(std::size_t{32} << 20, 16 * text_size_for_limit);
  json root = json::object();
  bool string_style = false;
  if (auto parsed = base::json::parse(existing, opts); parsed && parsed->is_object()) {
    root = std::move(*parsed);
    string_style = uses_string_values(root);
  }
  for (const auto& token : tokens) {
    json obj = json::object();
    obj["$type"] = type_name(token);
    obj["$value"] = write_value(token.kind, token.value.form, string_style);
    if (!token.description.empty()) obj["$description"] = token.description;
    if (!token.modes.empty()) {
      json modes = json::object();
      for (const auto& [mode, mv] : token.modes)
        modes[mode] = write_value(token.kind, mv.form, string_style);
      obj["$extensions"] = json{{std::string(kNamespaceKey), json{{"modes", std::move(modes)}}}};
    }
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
      const std::size_t slash = token.name.find('/', start);
      pieces.push_back(
          token.name.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    insert_at_path(root, pieces, obj);
  }
  std::string out;
  io::mqli::jsonw::write_value_indented(root, out, 0);
  out += '\n';
  return out;
}

}  // namespace io::tokens::w3c
