#include "model/stroke.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "geom/stroke/shape.hpp"

namespace model::paint {

namespace {

template <class E, std::size_t N>
std::optional<E> from_words(const std::array<std::string_view, N>& words, std::string_view word) {
  if (word.empty()) return std::nullopt;
  for (std::size_t i = 0; i < N; ++i) {
    if (words[i] == word) return static_cast<E>(i);
  }
  return std::nullopt;
}

constexpr std::array<std::string_view, 3> kCapWords{"butt", "round", "square"};
constexpr std::array<std::string_view, 3> kJoinWords{"miter", "round", "bevel"};
constexpr std::array<std::string_view, 3> kAlignWords{"center", "inside", "outside"};
constexpr std::array<std::string_view, 5> kProfileWords{"", "taperStart", "taperEnd", "bulge",
                                                        "custom"};
constexpr std::array<std::string_view, 6> kArrowWords{"",       "arrow",  "triangle",
                                                      "circle", "square", "bar"};

template <class T>
bool lists_equal(const std::shared_ptr<const std::vector<T>>& a,
                 const std::shared_ptr<const std::vector<T>>& b) {
  const std::size_t na = a ? a->size() : 0;
  const std::size_t nb = b ? b->size() : 0;
  if (na != nb) return false;
  return na == 0 || *a == *b;
}

ContentError error(ContentErrorKind kind, std::string field, std::size_t limit = 0) {
  return ContentError{kind, std::move(field), limit};
}

std::string indexed(std::string_view list, std::size_t i, std::string_view field) {
  std::string s(list);
  s += '[';
  s += std::to_string(i);
  s += ']';
  if (!field.empty()) {
    s += '.';
    s += field;
  }
  return s;
}

}  // namespace

std::string_view stored_word(LineCap v) {
  return kCapWords[static_cast<std::size_t>(v)];
}
std::string_view stored_word(LineJoin v) {
  return kJoinWords[static_cast<std::size_t>(v)];
}
std::string_view stored_word(StrokeAlign v) {
  return kAlignWords[static_cast<std::size_t>(v)];
}
std::string_view stored_word(WidthProfile v) {
  return kProfileWords[static_cast<std::size_t>(v)];
}
std::string_view stored_word(ArrowKind v) {
  return kArrowWords[static_cast<std::size_t>(v)];
}

std::optional<LineCap> line_cap_from_word(std::string_view word) {
  return from_words<LineCap>(kCapWords, word);
}
std::optional<LineJoin> line_join_from_word(std::string_view word) {
  return from_words<LineJoin>(kJoinWords, word);
}
std::optional<StrokeAlign> stroke_align_from_word(std::string_view word) {
  return from_words<StrokeAlign>(kAlignWords, word);
}
std::optional<WidthProfile> width_profile_from_word(std::string_view word) {
  return from_words<WidthProfile>(kProfileWords, word);
}
std::optional<ArrowKind> arrow_kind_from_word(std::string_view word) {
  return from_words<ArrowKind>(kArrowWords, word);
}

Stroke Stroke::solid(Rgba color, double width) {
  Stroke s;
  s.paint = Paint::solid(color);
  s.width = width;
  return s;
}

std::expected<Stroke, ContentError> Stroke::checked(Stroke stroke) {
  auto paint = Paint::checked(std::move(stroke.paint));
  if (!paint) {
    ContentError e = std::move(paint.error());
    e.field = "paint." + e.field;
    return std::unexpected(std::move(e));
  }
  stroke.paint = std::move(*paint);

  if (!std::isfinite(stroke.width))
    return std::unexpected(error(ContentErrorKind::NotFinite, "width"));
  if (stroke.width < 0.0) return std::unexpected(error(ContentErrorKind::Negative, "width"));
  if (!std::isfinite(stroke.miter_limit)) {
    return std::unexpected(error(ContentErrorKind::NotFinite, "miterLimit"));
  }
  stroke.miter_limit = std::max(stroke.miter_limit, 1.0);
  if (!std::isfinite(stroke.arrow_scale)) {
    return std::unexpected(error(ContentErrorKind::NotFinite, "arrowScale"));
  }
  stroke.arrow_scale = std::clamp(stroke.arrow_scale, 1.0, 1000.0);

  if (!stroke.dashes) stroke.dashes = Stroke::empty_dashes();
  if (stroke.dashes->size() > kMaxDashes) {
    return std::unexpected(error(ContentErrorKind::TooMany, "dashes", kMaxDashes));
  }
  for (std::size_t i = 0; i < stroke.dashes->size(); ++i) {
    const double d = (*stroke.dashes)[i];
    if (!std::isfinite(d)) {
      return std::unexpected(error(ContentErrorKind::NotFinite, indexed("dashes", i, "")));
    }
    if (d < 0.0)
      return std::unexpected(error(ContentErrorKind::Negative, indexed("dashes", i, "")));
  }

  if (!stroke.width_points) stroke.width_points = Stroke::empty_width_points();
  if (stroke.width_points->size() > kMaxWidthPoints) {
    return std::unexpected(error(ContentErrorKind::TooMany, "widthPoints", kMaxWidthPoints));
  }
  for (std::size_t i = 0; i < stroke.width_points->size(); ++i) {
    const WidthPoint& p = (*stroke.width_points)[i];
    const std::array<std::pair<double, std::string_view>, 3> fields{
        {{p.t, "t"}, {p.left, "left"}, {p.right, "right"}}};
    for (const auto& [v, name] : fields) {
      if (!std::isfinite(v)) {
        return std::unexpected(error(ContentErrorKind::NotFinite, indexed("widthPoints", i, name)));
      }
    }
    if (p.left < 0.0) {
      return std::unexpected(error(ContentErrorKind::Negative, indexed("widthPoints", i, "left")));
    }
    if (p.right < 0.0) {
      return std::unexpected(error(ContentErrorKind::Negative, indexed("widthPoints", i, "right")));
    }
  }
  return stroke;
}

std::shared_ptr<const std::vector<double>> Stroke::empty_dashes() {
  static const auto empty = std::make_shared<const std::vector<double>>();
  return empty;
}

std::shared_ptr<const std::vector<WidthPoint>> Stroke::empty_width_points() {
  static const auto empty = std::make_shared<const std::vector<WidthPoint>>();
  return empty;
}

bool Stroke::is_drawn() const {
  return paint.visible && paint.opacity > 0.0f && width > 0.0;
}

bool Stroke::needs_outline() const {
  const bool has_dashes = dashes && !dashes->empty();
  return (width_points && !width_points->empty()) || align != StrokeAlign::Center ||
         width_profile != WidthProfile::Uniform || start_arrow != ArrowKind::None ||
         end_arrow != ArrowKind::None || (align_dashes && has_dashes);
}

bool operator==(const Stroke& a, const Stroke& b) {
  return a.width == b.width && a.cap == b.cap && a.join == b.join &&
         a.miter_limit == b.miter_limit && a.align_dashes == b.align_dashes && a.align == b.align &&
         a.width_profile == b.width_profile && a.start_arrow == b.start_arrow &&
         a.end_arrow == b.end_arrow && a.arrow_scale == b.arrow_scale && a.paint == b.paint &&
         lists_equal(a.dashes, b.dashes) && lists_equal(a.width_points, b.width_points) &&
         a.attrs == b.attrs;
}

geom::stroke::StrokeShape Stroke::outline_shape(const Stroke& s) {
  namespace gs = geom::stroke;
  gs::StrokeShape out;
  out.dashes.assign(s.dashes->begin(), s.dashes->end());
  out.width_points.reserve(s.width_points->size());
  for (const WidthPoint& w : *s.width_points) out.width_points.push_back({w.t, w.left, w.right});
  out.width = s.width;
  out.miter_limit = s.miter_limit;
  out.arrow_scale = s.arrow_scale;
  out.align_dashes = s.align_dashes;
  // The outliner numbers caps and joins its own way: map them by name.
  switch (s.cap) {
    case LineCap::Butt:
      out.cap = gs::LineCap::Butt;
      break;
    case LineCap::Round:
      out.cap = gs::LineCap::Round;
      break;
    case LineCap::Square:
      out.cap = gs::LineCap::Square;
      break;
  }
  switch (s.join) {
    case LineJoin::Miter:
      out.join = gs::LineJoin::Miter;
      break;
    case LineJoin::Round:
      out.join = gs::LineJoin::Round;
      break;
    case LineJoin::Bevel:
      out.join = gs::LineJoin::Bevel;
      break;
  }
  out.align = static_cast<gs::StrokeAlign>(s.align);
  out.start_arrow = static_cast<gs::ArrowKind>(s.start_arrow);
  out.end_arrow = static_cast<gs::ArrowKind>(s.end_arrow);
  out.width_profile = static_cast<gs::WidthProfile>(s.width_profile);
  return out;
}

}  // namespace model::paint
