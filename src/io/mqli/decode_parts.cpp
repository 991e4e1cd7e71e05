// Readers of the parts of an object: paints and strokes, paths and shapes,
// auto layout and browser views, components and instances, and the words.

#include <algorithm>
#include <string>

#include "io/mqli/decode.hpp"
#include "io/mqli/json_read.hpp"
#include "io/mqli/rect_contour.hpp"

namespace io::mqli::decode {

using namespace io::mqli::detail;

namespace {

template <class E, std::size_t N>
std::optional<E> from_words(std::string_view name, const std::string_view (&words)[N]) {
  for (std::size_t i = 0; i < N; ++i)
    if (words[i] == name) return static_cast<E>(i);
  return std::nullopt;
}

constexpr std::string_view kBlend[] = {
    "Normal",     "Multiply",    "Screen",     "Overlay", "Soft Light", "Darken", "Lighten",
    "Difference", "Color Dodge", "Color Burn", "Hue",     "Saturation", "Color",  "Luminosity",
};
constexpr std::string_view kPaintKinds[] = {"none", "solid", "linear", "radial"};
constexpr std::string_view kCaps[] = {"butt", "round", "square"};
constexpr std::string_view kJoins[] = {"miter", "round", "bevel"};
constexpr std::string_view kStrokeAligns[] = {"center", "inside", "outside"};
constexpr std::string_view kArrows[] = {"none", "arrow", "triangle", "circle", "square", "bar"};
constexpr std::string_view kProfiles[] = {"uniform", "taperStart", "taperEnd", "bulge", "custom"};
constexpr std::string_view kLayoutAligns[] = {"start", "center", "end"};
constexpr std::string_view kConstraints[] = {"start", "end", "both", "center", "scale"};
constexpr std::string_view kTextAligns[] = {"left",       "center",        "right",       "justify",
                                            "justifyAll", "justifyCenter", "justifyRight"};
constexpr std::string_view kCases[] = {"normal", "allCaps", "smallCaps", "lower", "title"};

template <class E, std::size_t N>
E word_or_first(const JsonValue& v, const std::string_view (&words)[N]) {
  const auto t = text(v);
  if (!t) return static_cast<E>(0);
  return from_words<E>(*t, words).value_or(static_cast<E>(0));
}

MqliColor colour_or_black(const JsonValue& v) {
  const auto t = text(v);
  if (!t) return MqliColor::opaque_black();
  return util::parse_css_colour(*t).value_or(MqliColor::opaque_black());
}

// The rule shared by an object's transform and every placement: an array of
// exactly six, each number replacing the identity's entry at its place.
Matrix six_numbers(const JsonValue& v) {
  Matrix m;
  if (!v.is_array() || v.size() != 6) return m;
  double* slots[6] = {&m.a, &m.b, &m.c, &m.d, &m.e, &m.f};
  for (std::size_t i = 0; i < 6; ++i)
    if (v[i].is_number()) *slots[i] = v[i].get<double>();
  return m;
}

bool is_ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_escape(std::string& out, unsigned char byte) {
  static constexpr char kUpperHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kUpperHex[byte >> 4]);
  out.push_back(kUpperHex[byte & 0xF]);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

// ---------------------------------------------------------------- words

std::optional<BlendMode> blend_mode_from_name(std::string_view name) {
  return from_words<BlendMode>(name, kBlend);
}
ArrowKind arrow_from_name(std::string_view name) {
  return from_words<ArrowKind>(name, kArrows).value_or(ArrowKind::None);
}
WidthProfile width_profile_from_name(std::string_view name) {
  return from_words<WidthProfile>(name, kProfiles).value_or(WidthProfile::Uniform);
}
std::optional<LayoutAlign> layout_alignment_from_name(std::string_view name) {
  return from_words<LayoutAlign>(name, kLayoutAligns);
}
std::uint8_t direction_from_name(std::string_view name) {
  if (name == "horizontal") return 0;
  if (name == "vertical") return 1;
  return 2;
}
std::optional<Constraint> constraint_from_name(std::string_view name) {
  return from_words<Constraint>(name, kConstraints);
}
std::optional<TextAlign> alignment_from_name(std::string_view name) {
  return from_words<TextAlign>(name, kTextAligns);
}
std::optional<LetterCase> case_from_name(std::string_view name) {
  return from_words<LetterCase>(name, kCases);
}

Matrix read_transform(const JsonValue& value) {
  return six_numbers(value);
}

// ---------------------------------------------------------------- paints

std::expected<MqliPaint, DecodeError> read_paint(const JsonValue& value) {
  const auto kind_word = text(member_of(value, "kind"));
  const auto kind = kind_word ? from_words<PaintKind>(*kind_word, kPaintKinds) : std::nullopt;
  if (!kind) return std::unexpected(DecodeError{DecodeErrorKind::UnknownPaintKind, {}});
  MqliPaint p;
  p.kind = *kind;
  p.color = colour_or_black(member_of(value, "color"));
  const JsonValue& stops = member_of(value, "stops");
  if (stops.is_array()) {
    for (const JsonValue& e : stops) {
      MqliGradientStop s;
      s.offset = clamp01(number(member_of(e, "offset")).value_or(0));
      s.color = colour_or_black(member_of(e, "color"));
      s.extras = extras_except(e, {"offset", "color"});
      p.stops.push_back(std::move(s));
    }
    if (!p.stops.empty()) p.color = p.stops.front().color;
  }
  if (const auto s = point2(member_of(value, "start"))) p.start = *s;
  if (const auto e = point2(member_of(value, "end"))) p.end = *e;
  p.hidden = boolean(member_of(value, "hidden")).value_or(false);
  p.opacity = clamp01(number(member_of(value, "opacity")).value_or(1));
  if (const auto b = text(member_of(value, "blendMode")))
    p.blend_mode = blend_mode_from_name(*b).value_or(BlendMode::Normal);
  if (const auto s = text(member_of(value, "swatch"))) p.swatch = *s;
  if (const auto t = text(member_of(value, "token"))) p.token = *t;
  p.extras = extras_except(value, {"kind", "color", "stops", "start", "end", "hidden", "opacity",
                                   "blendMode", "swatch", "token"});
  return p;
}

std::expected<MqliStroke, DecodeError> read_stroke(const JsonValue& value) {
  MqliStroke s;
  if (!value.is_object()) return s;
  if (has_member(value, "paint")) {
    auto paint = read_paint(member_of(value, "paint"));
    if (!paint) return std::unexpected(paint.error());
    s.paint = std::move(*paint);
  }
  s.width = std::max(number(member_of(value, "width")).value_or(1), 0.0);
  s.cap = word_or_first<LineCap>(member_of(value, "cap"), kCaps);
  s.join = word_or_first<LineJoin>(member_of(value, "join"), kJoins);
  s.align = word_or_first<StrokeAlign>(member_of(value, "align"), kStrokeAligns);
  s.miter_limit = std::max(number(member_of(value, "miterLimit")).value_or(10), 1.0);
  const JsonValue& dashes = member_of(value, "dashes");
  if (dashes.is_array()) {
    s.dashes.reserve(dashes.size());
    for (const JsonValue& d : dashes) s.dashes.push_back(std::max(number(d).value_or(0), 0.0));
  }
  s.start_arrow = word_or_first<ArrowKind>(member_of(value, "startArrow"), kArrows);
  s.end_arrow = word_or_first<ArrowKind>(member_of(value, "endArrow"), kArrows);
  s.arrow_scale = std::clamp(number(member_of(value, "arrowScale")).value_or(100), 1.0, 1000.0);
  s.align_dashes = boolean(member_of(value, "alignDashes")).value_or(false);
  s.width_profile = word_or_first<WidthProfile>(member_of(value, "widthProfile"), kProfiles);
  const JsonValue& points = member_of(value, "widthPoints");
  if (points.is_array()) {
    for (const JsonValue& e : points) {
      MqliWidthPoint w;
      w.t = clamp01(number(member_of(e, "t")).value_or(0));
      w.left = std::max(number(member_of(e, "left")).value_or(0), 0.0);
      w.right = std::max(number(member_of(e, "right")).value_or(0), 0.0);
      w.extras = extras_except(e, {"t", "left", "right"});
      s.width_points.push_back(std::move(w));
    }
  }
  s.extras = extras_except(
      value, {"paint", "width", "cap", "join", "miterLimit", "dashes", "align", "startArrow",
              "endArrow", "arrowScale", "alignDashes", "widthProfile", "widthPoints"});
  return s;
}

// ---------------------------------------------------------------- paths

MqliPath read_path(const JsonValue& value) {
  MqliPath path;
  if (!value.is_object()) return path;
  path.even_odd = text(member_of(value, "fillRule")) == std::optional<std::string_view>("evenodd");
  path.extras = extras_except(value, {"fillRule", "contours"});
  const JsonValue& contours = member_of(value, "contours");
  if (!contours.is_array()) return path;
  for (const JsonValue& c : contours) {
    MqliContour contour;
    if (c.is_object()) {
      contour.closed = is_true(member_of(c, "closed"));
      contour.extras = extras_except(c, {"closed", "nodes"});
      const JsonValue& nodes = member_of(c, "nodes");
      if (nodes.is_array()) {
        for (const JsonValue& n : nodes) {
          MqliPathNode node;
          if (n.is_object()) {
            node.anchor = point2(member_of(n, "anchor")).value_or(Point{});
            const Point in = point2(member_of(n, "in")).value_or(node.anchor);
            const Point out = point2(member_of(n, "out")).value_or(node.anchor);
            if (in != node.anchor) node.in_handle = in;
            if (out != node.anchor) node.out_handle = out;
            node.smooth = is_true(member_of(n, "smooth"));
            node.extras = extras_except(n, {"anchor", "in", "out", "smooth"});
          }
          contour.nodes.push_back(std::move(node));
        }
      }
    }
    path.contours.push_back(std::move(contour));
  }
  return path;
}

std::optional<MqliRectShape> read_rect_shape(const JsonValue& value) {
  if (text(member_of(value, "kind")) != std::optional<std::string_view>("rectangle"))
    return std::nullopt;
  const JsonValue& rect = member_of(value, "rect");
  if (!rect.is_array() || rect.size() != 4) return std::nullopt;
  MqliRectShape s;
  s.x = number(rect[0]).value_or(0);
  s.y = number(rect[1]).value_or(0);
  s.width = number(rect[2]).value_or(0);
  s.height = number(rect[3]).value_or(0);
  s.placement = six_numbers(member_of(value, "placement"));
  const JsonValue& radii = member_of(value, "radii");
  const JsonValue& corners = member_of(value, "corners");
  for (std::size_t i = 0; i < 4; ++i) {
    if (radii.is_array() && i < radii.size())
      s.radii[i] = std::max(number(radii[i]).value_or(0), 0.0);
    if (corners.is_array() && i < corners.size()) {
      const auto w = text(corners[i]);
      s.corners[i] = w == std::optional<std::string_view>("inverted")  ? CornerKind::Inverted
                     : w == std::optional<std::string_view>("chamfer") ? CornerKind::Chamfer
                                                                       : CornerKind::Round;
    }
  }
  s.extras = extras_except(value, {"kind", "rect", "placement", "radii", "corners"});
  return s;
}

bool shape_matches_path(const MqliRectShape& shape, const std::vector<MqliContour>& contours) {
  const std::vector<MqliContour> outline = rounded_rect_contour(shape);
  if (outline.size() != contours.size()) return false;
  for (std::size_t c = 0; c < outline.size(); ++c) {
    const MqliContour& a = outline[c];
    const MqliContour& b = contours[c];
    if (a.closed != b.closed || a.nodes.size() != b.nodes.size()) return false;
    for (std::size_t i = 0; i < a.nodes.size(); ++i) {
      const MqliPathNode& p = a.nodes[i];
      const MqliPathNode& q = b.nodes[i];
      if (p.anchor != q.anchor || p.in_handle != q.in_handle || p.out_handle != q.out_handle ||
          p.smooth != q.smooth)
        return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------- frames

std::optional<double> positive_number(const JsonValue& value) {
  const auto n = number(value);
  if (!n || !std::isfinite(*n) || !(*n > 0)) return std::nullopt;
  return n;
}

MqliAutoLayout read_auto_layout(const JsonValue& value) {
  MqliAutoLayout a;
  if (!value.is_object()) return a;
  if (const auto d = text(member_of(value, "direction")))
    a.direction = static_cast<LayoutDirection>(direction_from_name(*d) & 1);
  a.gap = number(member_of(value, "gap")).value_or(10);
  a.space_between = is_true(member_of(value, "spaceBetween"));
  if (const auto p = text(member_of(value, "primary")))
    a.primary = layout_alignment_from_name(*p).value_or(LayoutAlign::Start);
  if (const auto c = text(member_of(value, "counter")))
    a.counter = layout_alignment_from_name(*c).value_or(LayoutAlign::Start);
  a.wrap = is_true(member_of(value, "wrap"));
  a.counter_gap = number(member_of(value, "counterGap")).value_or(10);
  a.stack_below = positive_number(member_of(value, "stackBelow"));
  const JsonValue& padding = member_of(value, "padding");
  if (padding.is_array() && padding.size() == 4) {
    for (std::size_t i = 0; i < 4; ++i)
      a.padding[i] = std::max(number(padding[i]).value_or(0), 0.0);
  }
  a.extras = extras_except(value, {"direction", "gap", "spaceBetween", "padding", "primary",
                                   "counter", "wrap", "counterGap", "stackBelow"});
  return a;
}

MqliBrowserView read_browser_view(const JsonValue& value) {
  MqliBrowserView b;
  if (!value.is_object()) return b;
  if (const auto url = text(member_of(value, "url"))) b.url = normalise_url(*url).value_or("");
  const JsonValue& scroll = member_of(value, "scroll");
  if (scroll.is_array() && scroll.size() == 2) {
    b.scroll.x = std::max(number(scroll[0]).value_or(0), 0.0);
    b.scroll.y = std::max(number(scroll[1]).value_or(0), 0.0);
  }
  b.on = !(member_of(value, "on").is_boolean() && !member_of(value, "on").get<bool>());
  b.extras = extras_except(value, {"url", "scroll", "on"});
  return b;
}

std::optional<std::string> normalise_url_part(std::string_view part) {
  static constexpr std::string_view kKept = "!$&'()*+,-./:;=?@_~";
  std::string out;
  out.reserve(part.size());
  for (std::size_t i = 0; i < part.size(); ++i) {
    const auto c = static_cast<unsigned char>(part[i]);
    if (c >= 0x80) {
      append_escape(out, c);
      continue;
    }
    if (is_ascii_alnum(c) || kKept.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (c != '%') return std::nullopt;
    if (i + 2 >= part.size()) return std::nullopt;
    const int hi = hex_value(part[i + 1]);
    const int lo = hex_value(part[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    const auto byte = static_cast<unsigned char>(hi << 4 | lo);
    if (is_ascii_alnum(byte) || byte == '-' || byte == '.' || byte == '_' || byte == '~') {
      out.push_back(static_cast<char>(byte));
    } else {
      append_escape(out, byte);
    }
    i += 2;
  }
  return out;
}

std::optional<std::string> normalise_url(std::string_view url) {
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  const std::string scheme = ascii_lower(url.substr(0, sep));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  const std::string_view rest = url.substr(sep + 3);
  const std::size_t cut = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, cut);
  const std::string_view tail =
      cut == std::string_view::npos ? std::string_view{} : rest.substr(cut);

  std::optional<std::string_view> userinfo;
  std::string_view host_part = authority;
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    userinfo = authority.substr(0, at);
    host_part = authority.substr(at + 1);
  }

  std::string_view host;
  std::string_view port;
  if (!host_part.empty() && host_part.front() == '[') {
    const std::size_t close = host_part.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = host_part.substr(0, close + 1);
    const std::string_view after = host_part.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (const std::size_t colon = host_part.rfind(':'); colon != std::string_view::npos) {
    host = host_part.substr(0, colon);
    port = host_part.substr(colon + 1);
  } else {
    host = host_part;
  }
  if (host.empty()) return std::nullopt;
  if (host.front() != '[' && host.find_first_of("%[]") != std::string_view::npos)
    return std::nullopt;

  std::string port_text;
  if (!port.empty()) {
    std::uint32_t value = 0;
    for (const char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      if (value > 65535) return std::nullopt;
    }
    port_text = ":" + std::to_string(value);
  }

  const bool ascii_host = std::all_of(host.begin(), host.end(),
                                      [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const std::string host_text = ascii_host ? ascii_lower(host) : std::string(host);
  static constexpr std::string_view kHostMarks = "-._~!$&'()*+,;=:[]";
  for (const char ch : host_text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || is_ascii_alnum(c) || kHostMarks.find(ch) != std::string_view::npos) continue;
    return std::nullopt;
  }

  std::string out = scheme;
  out += "://";
  if (userinfo) {
    const auto part = normalise_url_part(*userinfo);
    if (!part) return std::nullopt;
    out += *part;
    out.push_back('@');
  }
  out += host_text;
  out += port_text;
  const std::size_t hashes = static_cast<std::size_t>(std::count(tail.begin(), tail.end(), '#'));
  if (hashes > 1) return std::nullopt;
  if (hashes == 1) {
    const std::size_t h = tail.find('#');
    const auto before = normalise_url_part(tail.substr(0, h));
    const auto after = normalise_url_part(tail.substr(h + 1));
    if (!before || !after) return std::nullopt;
    out += *before;
    out.push_back('#');
    out += *after;
  } else {
    const auto whole = normalise_url_part(tail);
    if (!whole) return std::nullopt;
    out += *whole;
  }
  return out;
}

// ---------------------------------------------------------------- components

MqliComponent read_component(const JsonValue& value) {
  MqliComponent c;
  const JsonValue& variant = member_of(value, "variant");
  if (variant.is_object()) {
    for (const auto& [key, v] : variant.get_ref<const JsonValue::object_t&>())
      if (v.is_string()) c.variant.emplace(key, v.get<std::string>());
  }
  if (const auto s = text(member_of(value, "set"))) c.set = *s;
  c.placement = six_numbers(member_of(value, "placement"));
  c.extras = extras_except(value, {"set", "variant", "placement"});
  return c;
}

std::expected<MqliInstance, DecodeError> read_instance(const JsonValue& value) {
  MqliInstance inst;
  if (const auto m = uuid_text(member_of(value, "master"))) inst.master = *m;
  inst.placement = six_numbers(member_of(value, "placement"));
  const JsonValue& overrides = member_of(value, "overrides");
  if (overrides.is_object()) {
    for (const auto& [key, o] : overrides.get_ref<const JsonValue::object_t&>()) {
      MqliOverride ov;
      if (has_member(o, "fill")) {
        auto p = read_paint(member_of(o, "fill"));
        if (!p) return std::unexpected(p.error());
        ov.fill = std::move(*p);
      }
      if (has_member(o, "stroke")) {
        auto p = read_paint(member_of(o, "stroke"));
        if (!p) return std::unexpected(p.error());
        ov.stroke = std::move(*p);
      }
      if (has_member(o, "text")) ov.text = std::string(text(member_of(o, "text")).value_or(""));
      if (has_member(o, "visible")) ov.visible = is_true(member_of(o, "visible"));
      ov.extras = extras_except(o, {"fill", "stroke", "text", "visible"});
      if (!ov.fill && !ov.stroke && !ov.text && !ov.visible && ov.extras.empty()) continue;
      inst.overrides.emplace(key, std::move(ov));
    }
  }
  inst.extras = extras_except(value, {"master", "placement", "overrides", "set"});
  return inst;
}

}  // namespace io::mqli::decode
