#include "io/mqli/model.hpp"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <numeric>

#include "base/utf8.hpp"

namespace io::mqli {

namespace {

template <std::size_t N, class E>
std::string_view word(const std::string_view (&table)[N], E v) {
  const auto i = static_cast<std::size_t>(v);
  return i < N ? table[i] : std::string_view{};
}

constexpr std::string_view kBlendWords[] = {
    "Normal",     "Multiply",    "Screen",     "Overlay", "Soft Light", "Darken", "Lighten",
    "Difference", "Color Dodge", "Color Burn", "Hue",     "Saturation", "Color",  "Luminosity",
};
constexpr std::string_view kPaintKindWords[] = {"none", "solid", "linear", "radial"};
constexpr std::string_view kCapWords[] = {"butt", "round", "square"};
constexpr std::string_view kJoinWords[] = {"miter", "round", "bevel"};
constexpr std::string_view kAlignWords[] = {"center", "inside", "outside"};
constexpr std::string_view kArrowWords[] = {"none", "arrow", "triangle", "circle", "square", "bar"};
constexpr std::string_view kProfileWords[] = {"uniform", "taperStart", "taperEnd", "bulge",
                                              "custom"};
constexpr std::string_view kCornerWords[] = {"round", "inverted", "chamfer"};
constexpr std::string_view kDirectionWords[] = {"horizontal", "vertical"};
constexpr std::string_view kLayoutAlignWords[] = {"start", "center", "end"};
constexpr std::string_view kSizingWords[] = {"fixed", "hug", "fill"};
constexpr std::string_view kConstraintWords[] = {"start", "end", "both", "center", "scale"};
constexpr std::string_view kTextAlignWords[] = {
    "left", "center", "right", "justify", "justifyAll", "justifyCenter", "justifyRight"};
constexpr std::string_view kCaseWords[] = {"normal", "allCaps", "smallCaps", "lower", "title"};
constexpr std::string_view kVerticalAlignWords[] = {"top", "middle", "bottom"};
constexpr std::string_view kTokenKindWords[] = {"color",  "type",     "spacing", "radius",
                                                "shadow", "duration", "easing"};
constexpr std::string_view kObjectKindWords[] = {"layer", "group", "path",
                                                 "text",  "image", "frame"};

}  // namespace

std::string_view name_of(BlendMode v) {
  return word(kBlendWords, v);
}
std::string_view name_of(PaintKind v) {
  return word(kPaintKindWords, v);
}
std::string_view name_of(LineCap v) {
  return word(kCapWords, v);
}
std::string_view name_of(LineJoin v) {
  return word(kJoinWords, v);
}
std::string_view name_of(StrokeAlign v) {
  return word(kAlignWords, v);
}
std::string_view name_of(ArrowKind v) {
  return word(kArrowWords, v);
}
std::string_view name_of(WidthProfile v) {
  return word(kProfileWords, v);
}
std::string_view name_of(CornerKind v) {
  return word(kCornerWords, v);
}
std::string_view name_of(LayoutDirection v) {
  return word(kDirectionWords, v);
}
std::string_view name_of(LayoutAlign v) {
  return word(kLayoutAlignWords, v);
}
std::string_view name_of(Sizing v) {
  return word(kSizingWords, v);
}
std::string_view name_of(Constraint v) {
  return word(kConstraintWords, v);
}
std::string_view name_of(TextAlign v) {
  return word(kTextAlignWords, v);
}
std::string_view name_of(LetterCase v) {
  return word(kCaseWords, v);
}
std::string_view name_of(VerticalAlign v) {
  return word(kVerticalAlignWords, v);
}
std::string_view name_of(TokenKind v) {
  return word(kTokenKindWords, v);
}
std::string_view name_of(MqliObjectKind v) {
  return word(kObjectKindWords, v);
}

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      ++pos;
      ++units;
      continue;
    }
    const char32_t c = base::decode_utf8(text, pos);
    units += c >= 0x10000 ? 2 : 1;
  }
  return units;
}

void MqliText::normalize() {
  if (!runs.empty()) {
    const auto n = static_cast<std::int64_t>(
        std::min<std::size_t>(utf16_length(string), static_cast<std::size_t>(INT32_MAX)));
    // owner[p]: the run that styles unit p, -1 for the base style. Later runs
    // win, so fill from the last run back, skipping units already owned; the
    // skip links keep this linear however much the runs overlap.
    std::vector<std::int32_t> owner(static_cast<std::size_t>(n), -1);
    std::vector<std::int64_t> next_free(static_cast<std::size_t>(n) + 1);
    std::iota(next_free.begin(), next_free.end(), std::int64_t{0});
    const auto find_free = [&](std::int64_t p) {
      std::int64_t root = p;
      while (next_free[static_cast<std::size_t>(root)] != root)
        root = next_free[static_cast<std::size_t>(root)];
      while (next_free[static_cast<std::size_t>(p)] != root) {
        const std::int64_t up = next_free[static_cast<std::size_t>(p)];
        next_free[static_cast<std::size_t>(p)] = root;
        p = up;
      }
      return root;
    };
    for (std::size_t i = runs.size(); i-- > 0;) {
      const MqliRun& run = runs[i];
      const std::int64_t from = std::max<std::int64_t>(run.start, 0);
      const std::int64_t to =
          std::min<std::int64_t>(n, std::int64_t{run.start} + std::int64_t{run.length});
      if (from >= to) continue;
      for (std::int64_t p = find_free(from); p < to; p = find_free(p)) {
        owner[static_cast<std::size_t>(p)] = static_cast<std::int32_t>(i);
        next_free[static_cast<std::size_t>(p)] = p + 1;
      }
    }

    std::vector<char> is_base(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) is_base[i] = runs[i].style == character;

    std::vector<MqliRun> rebuilt;
    std::int32_t last_owner = -1;
    for (std::int64_t p = 0; p < n;) {
      const std::int32_t o = owner[static_cast<std::size_t>(p)];
      std::int64_t q = p + 1;
      while (q < n && owner[static_cast<std::size_t>(q)] == o) ++q;
      if (o >= 0 && !is_base[static_cast<std::size_t>(o)]) {
        const MqliCharStyle& style = runs[static_cast<std::size_t>(o)].style;
        MqliRun* last = rebuilt.empty() ? nullptr : &rebuilt.back();
        if (last != nullptr && std::int64_t{last->start} + last->length == p &&
            (last_owner == o || last->style == style)) {
          last->length += static_cast<std::int32_t>(q - p);
        } else {
          rebuilt.push_back(
              MqliRun{static_cast<std::int32_t>(p), static_cast<std::int32_t>(q - p), style});
        }
        last_owner = o;
      }
      p = q;
    }
    runs = std::move(rebuilt);
  }

  const auto lines = 1 + std::count(string.begin(), string.end(), '\n');
  std::erase_if(paragraphs, [&](const auto& entry) {
    return entry.first < 0 || entry.first >= lines || entry.second == paragraph;
  });
}

const std::vector<MqliFeature>& builtin_features() {
  static const std::vector<MqliFeature> table = {
      {"motion-tracks",
       [](const MqliDocument& d) {
         if (d.extras.contains("motion")) return true;
         return std::any_of(d.objects.begin(), d.objects.end(),
                            [](const MqliObject& o) { return o.extras.contains("motion"); });
       }},
      {"paint-layers",
       [](const MqliDocument& d) {
         return std::any_of(d.objects.begin(), d.objects.end(), [](const MqliObject& o) {
           return o.extras.contains("paintLayer") || o.extras.contains("brushStroke");
         });
       }},
  };
  return table;
}

MqliTokenValue MqliTokenValue::for_kind(TokenKind kind) {
  MqliTokenValue v;
  switch (kind) {
    case TokenKind::Color:
      v.form = MqliColor::opaque_black();
      break;
    case TokenKind::Type:
      v.form = MqliTypeStyle{};
      break;
    case TokenKind::Spacing:
    case TokenKind::Radius:
    case TokenKind::Duration:
      v.form = 0.0;
      break;
    case TokenKind::Shadow:
      v.form = MqliShadow{};
      break;
    case TokenKind::Easing:
      v.form = std::string();
      break;
  }
  return v;
}

}  // namespace io::mqli
