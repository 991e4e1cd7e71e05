#include "model/paint.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace model::paint {

namespace {

struct BlendNames {
  std::string_view label;
  std::string_view agent;
};

constexpr std::array<BlendNames, BlendMode::kCount> kBlendNames{{
    {"Normal", "normal"},
    {"Multiply", "multiply"},
    {"Screen", "screen"},
    {"Overlay", "overlay"},
    {"Soft Light", "soft-light"},
    {"Darken", "darken"},
    {"Lighten", "lighten"},
    {"Difference", "difference"},
    {"Color Dodge", "color-dodge"},
    {"Color Burn", "color-burn"},
    {"Hue", "hue"},
    {"Saturation", "saturation"},
    {"Color", "color"},
    {"Luminosity", "luminosity"},
}};

struct LooseWord {
  std::string_view word;
  BlendMode::Value mode;
};

constexpr std::array<LooseWord, 16> kLooseWords{{
    {"normal", BlendMode::Normal},
    {"multiply", BlendMode::Multiply},
    {"screen", BlendMode::Screen},
    {"overlay", BlendMode::Overlay},
    {"softlight", BlendMode::SoftLight},
    {"darken", BlendMode::Darken},
    {"lighten", BlendMode::Lighten},
    {"difference", BlendMode::Difference},
    {"colordodge", BlendMode::ColorDodge},
    {"dodge", BlendMode::ColorDodge},
    {"colorburn", BlendMode::ColorBurn},
    {"burn", BlendMode::ColorBurn},
    {"hue", BlendMode::Hue},
    {"saturation", BlendMode::Saturation},
    {"color", BlendMode::Color},
    {"luminosity", BlendMode::Luminosity},
}};

// Element by element, so a NaN offset never equals, even in a shared list.
bool stops_equal(const GradientStops& a, const GradientStops& b) {
  const std::size_t na = a ? a->size() : 0;
  const std::size_t nb = b ? b->size() : 0;
  if (na != nb) return false;
  return na == 0 || *a == *b;
}

std::unexpected<ContentError> not_finite(std::string field) {
  return std::unexpected(ContentError{ContentErrorKind::NotFinite, std::move(field), 0});
}

bool finite(Rgba c) {
  return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a);
}

}  // namespace

std::optional<BlendMode> BlendMode::from_code(std::uint8_t code) {
  if (code >= kCount) return std::nullopt;
  return BlendMode(static_cast<Value>(code));
}

std::string_view BlendMode::label(BlendMode mode) {
  return kBlendNames[mode.code()].label;
}

std::optional<BlendMode> BlendMode::from_label(std::string_view text) {
  for (std::size_t i = 0; i < kBlendNames.size(); ++i) {
    if (kBlendNames[i].label == text) return BlendMode(static_cast<Value>(i));
  }
  return std::nullopt;
}

std::string_view BlendMode::agent_name(BlendMode mode) {
  return kBlendNames[mode.code()].agent;
}

std::optional<BlendMode> BlendMode::parse_loose(std::string_view text) {
  std::string word;
  word.reserve(text.size());
  for (char ch : text) {
    if (ch >= 'A' && ch <= 'Z') {
      word.push_back(static_cast<char>(ch - 'A' + 'a'));
    } else if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) {
      word.push_back(ch);
    }
  }
  for (const LooseWord& w : kLooseWords) {
    if (w.word == word) return BlendMode(w.mode);
  }
  return std::nullopt;
}

GradientStops make_stops(std::vector<GradientStop> stops) {
  return std::make_shared<const std::vector<GradientStop>>(std::move(stops));
}

GradientStops empty_stops() {
  static const GradientStops empty = std::make_shared<const std::vector<GradientStop>>();
  return empty;
}

bool operator==(const Linear& a, const Linear& b) {
  return a.start == b.start && a.end == b.end && stops_equal(a.stops, b.stops);
}

bool operator==(const Radial& a, const Radial& b) {
  return a.start == b.start && a.end == b.end && stops_equal(a.stops, b.stops);
}

std::string_view file_word(const PaintKind& kind) {
  static constexpr std::array<std::string_view, 3> kWords{"solid", "linear", "radial"};
  return kWords[kind.index()];
}

std::string_view agent_word(const PaintKind& kind) {
  static constexpr std::array<std::string_view, 3> kWords{"solid", "linearGradient",
                                                          "radialGradient"};
  return kWords[kind.index()];
}

const std::vector<GradientStop>* gradient_stops(const PaintKind& kind) {
  if (const auto* l = std::get_if<Linear>(&kind)) return l->stops.get();
  if (const auto* r = std::get_if<Radial>(&kind)) return r->stops.get();
  return nullptr;
}

double radial_radius(const Radial& radial, double x0, double y0, double x1, double y1) {
  const auto map = [&](geom::Point p) {
    return geom::Point{x0 + p.x * (x1 - x0), y0 + p.y * (y1 - y0)};
  };
  const double r = geom::distance(map(radial.start), map(radial.end));
  // `!(r >= ...)` also catches a NaN distance.
  return !(r >= 0.001) ? 0.001 : r;
}

bool operator==(const PaintExtra& a, const PaintExtra& b) {
  return a.token == b.token && a.swatch == b.swatch && a.attrs == b.attrs;
}

Paint Paint::solid(Rgba color) {
  Paint p;
  p.kind = Solid{color};
  return p;
}

std::expected<Paint, ContentError> Paint::checked(Paint paint) {
  if (!std::isfinite(paint.opacity)) return not_finite("opacity");
  if (const auto* s = std::get_if<Solid>(&paint.kind)) {
    if (!finite(s->color)) return not_finite("color");
    return paint;
  }
  const auto check_gradient = [](geom::Point start, geom::Point end,
                                 const GradientStops& stops) -> std::expected<void, ContentError> {
    if (!geom::is_finite(start)) return not_finite("start");
    if (!geom::is_finite(end)) return not_finite("end");
    if (!stops) return {};
    if (stops->size() > kMaxStops) {
      return std::unexpected(ContentError{ContentErrorKind::TooMany, "stops", kMaxStops});
    }
    for (std::size_t i = 0; i < stops->size(); ++i) {
      const GradientStop& s = (*stops)[i];
      if (!std::isfinite(s.offset)) return not_finite("stops[" + std::to_string(i) + "].offset");
      if (!finite(s.color)) return not_finite("stops[" + std::to_string(i) + "].color");
    }
    return {};
  };
  std::expected<void, ContentError> ok;
  if (auto* l = std::get_if<Linear>(&paint.kind)) {
    if (!l->stops) l->stops = empty_stops();
    ok = check_gradient(l->start, l->end, l->stops);
  } else if (auto* r = std::get_if<Radial>(&paint.kind)) {
    if (!r->stops) r->stops = empty_stops();
    ok = check_gradient(r->start, r->end, r->stops);
  }
  if (!ok) return std::unexpected(std::move(ok.error()));
  return paint;
}

Paint Paint::with_token(std::optional<std::uint64_t> token) const {
  Paint p = *this;
  if (this->token() == token) return p;
  PaintExtra extra = p.extra ? *p.extra : PaintExtra{};
  extra.token = token;
  if (!extra.token && !extra.swatch && extra.attrs.empty()) {
    p.extra = nullptr;
  } else {
    p.extra = std::make_shared<const PaintExtra>(std::move(extra));
  }
  return p;
}

std::optional<Rgba> Paint::text_color() const {
  Rgba c;
  if (const auto* s = std::get_if<Solid>(&kind)) {
    c = s->color;
  } else {
    const auto* stops = gradient_stops(kind);
    if (!stops || stops->empty()) return std::nullopt;
    c = stops->front().color;
  }
  c.a *= opacity;
  return c;
}

bool operator==(const Paint& a, const Paint& b) {
  if (a.visible != b.visible || a.opacity != b.opacity || a.blend != b.blend ||
      a.swatch_node != b.swatch_node || !(a.kind == b.kind)) {
    return false;
  }
  if (a.extra == b.extra) return true;
  if (!a.extra || !b.extra) return false;
  return *a.extra == *b.extra;
}

std::expected<Rgba, ContentError> checked_rgba(Rgba color, std::string_view field) {
  if (!finite(color)) return not_finite(std::string(field));
  return color;
}

}  // namespace model::paint
