#include "model/collections.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include <fmt/format.h>

#include "model/trim.hpp"

namespace model::motion {

namespace {

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A decimal number, or none. The locale-free reader takes no '+', no
// "nan(...)" payload and reports out-of-range values without a result, so
// those three are handled here.
std::optional<double> read_number(std::string_view piece) {
  bool negative = false;
  std::string_view body = piece;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
  if (ascii_iequal(body, "inf") || ascii_iequal(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (ascii_iequal(body, "nan")) {
    return negative ? -std::numeric_limits<double>::quiet_NaN()
                    : std::numeric_limits<double>::quiet_NaN();
  }
  // Only digits, one point and an exponent remain acceptable.
  for (const char c : body) {
    const bool ok =
        (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
    if (!ok) return std::nullopt;
  }
  double value = 0.0;
  const char* first = body.data();
  const char* last = body.data() + body.size();
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (end != last) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Too large gives infinity, too small zero, as the exponent says.
    const std::size_t e = body.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < body.size() && body[e + 1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace

std::vector<Keyframe> keyframes_apart_from(std::span<const Keyframe> keys, double t) {
  std::vector<Keyframe> kept;
  kept.reserve(keys.size());
  for (const Keyframe& key : keys) {
    if (std::abs(key.time - t) >= kSameTimeMs) kept.push_back(key);
  }
  return kept;
}

std::vector<double> keyframe_times_for(std::span<const Track> tracks,
                                       std::span<const MotionProperty> codes) {
  std::vector<double> times;
  for (const MotionProperty code : codes) {
    const auto track = std::find_if(tracks.begin(), tracks.end(),
                                    [&](const Track& t) { return t.property == code; });
    if (track == tracks.end() || !track->keys) continue;
    for (const Keyframe& key : *track->keys) times.push_back(key.time);
  }
  return times;
}

std::vector<double> all_keyframe_times(std::span<const Track> tracks) {
  std::vector<double> times;
  for (const Track& track : tracks) {
    if (!track.keys) continue;
    for (const Keyframe& key : *track.keys) times.push_back(key.time);
  }
  return times;
}

std::vector<std::pair<double, double>> positions_at(const Motion& motion,
                                                    std::span<const double> times) {
  const auto number_at = [&](MotionProperty property, double t) {
    const auto value = Motion::value_at(motion, property, t);
    const double* number = value ? value->as_number() : nullptr;
    return number ? *number : 0.0;
  };
  std::vector<std::pair<double, double>> positions;
  positions.reserve(times.size());
  for (const double t : times) {
    positions.emplace_back(number_at(MotionProperty::X, t), number_at(MotionProperty::Y, t));
  }
  return positions;
}

std::vector<Keyframe> with_number_values(std::span<const Keyframe> keys,
                                         std::span<const double> numbers) {
  const std::size_t n = std::min(keys.size(), numbers.size());
  std::vector<Keyframe> out(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(n));
  for (std::size_t i = 0; i < n; ++i) out[i].value = KeyValue::number(numbers[i]);
  return out;
}

std::vector<std::pair<std::string, std::string>> props_as_text(const KeyframeProps& props) {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(props.size());
  for (const auto& [name, value] : props) {
    out.emplace_back(name, value.is_string() ? value.get_ref<const std::string&>() : std::string());
  }
  return out;
}

std::string message(const NumberListError& error) {
  return fmt::format("\u201c{}\u201d is not a number.", error.piece);
}

std::expected<std::vector<double>, NumberListError> parse_number_list(std::string_view text,
                                                                      char separator) {
  std::vector<double> numbers;
  std::size_t index = 0;
  for (std::size_t start = 0;; ++index) {
    const std::size_t at = text.find(separator, start);
    const std::string_view raw =
        text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    const std::string_view piece = trim_white_space(raw);
    const auto number = read_number(piece);
    if (!number) return std::unexpected(NumberListError{index, std::string(piece)});
    numbers.push_back(*number);
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return numbers;
}

void sort_tracks(std::vector<Track>& tracks) {
  std::stable_sort(tracks.begin(), tracks.end(), [](const Track& a, const Track& b) {
    return a.property.code() < b.property.code();
  });
}

void sort_keyframes(std::vector<Keyframe>& keys) {
  std::stable_sort(keys.begin(), keys.end(), [](const Keyframe& a, const Keyframe& b) {
    return total_order_less(a.time, b.time);
  });
}

void sort_times(std::vector<double>& times) {
  std::stable_sort(times.begin(), times.end(), total_order_less);
}

namespace page {

std::vector<std::string> element_selectors(std::span<const nlohmann::json> elements) {
  std::vector<std::string> out;
  out.reserve(elements.size());
  for (const nlohmann::json& element : elements) {
    const nlohmann::json* selector = nullptr;
    if (element.is_object()) {
      const auto it = element.find("selector");
      if (it != element.end() && it->is_string()) selector = &*it;
    }
    out.push_back(selector ? selector->get<std::string>() : std::string());
  }
  return out;
}

void sort_by_box_centre(std::vector<std::size_t>& indices, std::span<const ElementBox> boxes) {
  std::stable_sort(indices.begin(), indices.end(), [&](std::size_t a, std::size_t b) {
    const bool has_a = a < boxes.size();
    const bool has_b = b < boxes.size();
    if (!has_a || !has_b) return has_a && !has_b;
    const ElementBox& p = boxes[a];
    const ElementBox& q = boxes[b];
    const auto px = total_order_key(p.x + p.width / 2.0);
    const auto qx = total_order_key(q.x + q.width / 2.0);
    if (px != qx) return px < qx;
    return total_order_key(p.y + p.height / 2.0) < total_order_key(q.y + q.height / 2.0);
  });
}

}  // namespace page
}  // namespace model::motion

namespace model::text_ops {

std::vector<std::pair<std::uint64_t, double>> rebase_offsets(const OffsetMap& map, std::uint64_t lo,
                                                             std::uint64_t hi,
                                                             std::uint64_t threshold,
                                                             std::uint64_t shift) {
  std::vector<std::pair<std::uint64_t, double>> out;
  out.reserve(map.size());
  for (const auto& [offset, value] : map) {
    if (offset > lo && offset < hi) continue;
    out.emplace_back(offset > threshold ? offset + shift : offset, value);
  }
  return out;
}

std::vector<std::pair<std::uint64_t, double>> nonzero_entries(const OffsetMap& map) {
  std::vector<std::pair<std::uint64_t, double>> out;
  for (const auto& [offset, value] : map) {
    if (value != 0.0) out.emplace_back(offset, value);
  }
  return out;
}

}  // namespace model::text_ops

namespace model::paint {

std::vector<BrushPoint> samples_from_points(std::span<const geom::Point> points) {
  std::vector<BrushPoint> out;
  out.reserve(points.size());
  for (const geom::Point& p : points) {
    out.push_back(BrushPoint{
        .x = p.x, .y = p.y, .pressure = 1.0f, .tilt_x = 0.0f, .tilt_y = 0.0f, .time = 0.0f});
  }
  return out;
}

std::vector<geom::Point> points_into(std::span<const geom::Point> points, const geom::Affine& m) {
  const double k = 1.0 / (m.a * m.d - m.b * m.c);
  std::vector<geom::Point> out;
  out.reserve(points.size());
  for (const geom::Point& p : points) {
    out.push_back({(m.d * p.x - m.c * p.y + m.c * m.f - m.d * m.e) * k,
                   (m.a * p.y - m.b * p.x + m.b * m.e - m.a * m.f) * k});
  }
  return out;
}

}  // namespace model::paint
