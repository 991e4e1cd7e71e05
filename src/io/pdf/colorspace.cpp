#include "io/pdf/colorspace.hpp"

#include <algorithm>
#include <cmath>

namespace io::pdf::colorspace {

namespace {

double component(const std::vector<double>& c, std::size_t i) {
  return i < c.size() && !std::isnan(c[i]) ? c[i] : 0.0;
}

ColorSpacePtr rgb() { return device(ColorFamily::Rgb); }

ColorSpacePtr unrecognised(std::string_view name, std::vector<std::string>& notes) {
  notes.push_back("An unrecognised color space (" + std::string(name) + ") was treated as RGB.");
  return rgb();
}

std::shared_ptr<const PdfFunction> tint_of(const PdfDocument& doc, const PdfArray& items) {
  if (items.size() < 4) return nullptr;
  PdfFunction fn = function::read_function(doc, items[3]);
  if (fn.kind < 0) return nullptr;
  return std::make_shared<const PdfFunction>(std::move(fn));
}

double lab_inverse(double t) {
  return t > 6.0 / 29.0 ? t * t * t : (t - 4.0 / 29.0) * (108.0 / 841.0);
}

double srgb_encode(double c) {
  c = std::clamp(c, 0.0, 1.0);
  return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

}  // namespace

std::uint8_t quantise(double c) {
  if (std::isnan(c)) return 0;
  return static_cast<std::uint8_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255.0));
}

ColorSpacePtr device(ColorFamily family) {
  const auto make = [](ColorFamily f, std::int32_t n) {
    auto space = std::make_shared<PdfColorSpace>();
    space->family = f;
    space->components = n;
    return ColorSpacePtr(std::move(space));
  };
  static const ColorSpacePtr gray = make(ColorFamily::Gray, 1);
  static const ColorSpacePtr rgb_space = make(ColorFamily::Rgb, 3);
  static const ColorSpacePtr cmyk = make(ColorFamily::Cmyk, 4);
  switch (family) {
    case ColorFamily::Gray:
      return gray;
    case ColorFamily::Cmyk:
      return cmyk;
    default:
      return rgb_space;
  }
}

std::vector<double> initial_color(const PdfColorSpace& space) {
  switch (space.family) {
    case ColorFamily::Rgb:
    case ColorFamily::Lab:
      return {0, 0, 0};
    case ColorFamily::Cmyk:
      return {0, 0, 0, 1};
    case ColorFamily::Separation:
    case ColorFamily::DeviceN:
      return std::vector<double>(static_cast<std::size_t>(std::max(space.components, 1)), 1.0);
    case ColorFamily::Pattern:
      return {};
    default:
      return {0};
  }
}

ColorSpacePtr parse(const PdfDocument& doc, const PdfObject& value, std::vector<std::string>& notes,
                    std::int32_t depth) {
  if (depth >= kMaxDepth) {
    notes.emplace_back(kTooDeep);
    return rgb();
  }
  const PdfObject resolved = doc.resolve(value);
  PdfArray items;
  std::string name;
  if (resolved.kind() == PdfObject::Kind::Name) {
    name = resolved.bytes();
  } else if (resolved.kind() == PdfObject::Kind::Array && !resolved.array().empty()) {
    items = resolved.array();
    const PdfObject first = doc.resolve(items.front());
    if (first.kind() != PdfObject::Kind::Name) return rgb();
    name = first.bytes();
  } else {
    return rgb();
  }
  if (name == "G" || name == "DeviceGray" || name == "CalGray") return device(ColorFamily::Gray);
  if (name == "RGB" || name == "DeviceRGB" || name == "CalRGB") return rgb();
  if (name == "CMYK" || name == "DeviceCMYK") return device(ColorFamily::Cmyk);
  auto space = std::make_shared<PdfColorSpace>();
  if (name == "Lab" && items.size() >= 2) {
    space->family = ColorFamily::Lab;
    space->components = 3;
    const PdfArray& range = doc.resolve(doc.resolve(items[1]).dictionary().get("Range")).array();
    if (range.size() == 4) {
      double* slots[4] = {&space->a_min, &space->a_max, &space->b_min, &space->b_max};
      for (std::size_t i = 0; i < 4; ++i) {
        if (range[i].is_number()) *slots[i] = range[i].as_number_or(*slots[i]);
      }
    }
    return space;
  }
  if (name == "ICCBased" && items.size() >= 2) {
    const PdfObject profile = doc.resolve(items[1]);
    if (!profile.has_dictionary()) return rgb();
    const std::int64_t n = doc.resolve(profile.dictionary().get("N")).as_integer_or(0);
    if (n == 4) return device(ColorFamily::Cmyk);
    if (n == 1) return device(ColorFamily::Gray);
    if (n != 0) return rgb();
    const PdfObject alternate = profile.dictionary().get("Alternate");
    if (alternate.is_null()) return rgb();
    return parse(doc, alternate, notes, depth + 1);
  }
  if ((name == "Indexed" || name == "I") && items.size() >= 4) {
    space->family = ColorFamily::Indexed;
    space->base = parse(doc, items[1], notes, depth + 1);
    space->high_value =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(doc.resolve(items[2]).as_integer_or(0), 0, 255));
    const PdfObject lookup = doc.resolve(items[3]);
    if (lookup.kind() == PdfObject::Kind::String) {
      space->lookup = Bytes(lookup.bytes());
    } else if (lookup.kind() == PdfObject::Kind::Stream) {
      space->lookup = doc.decode(lookup).data;
    }
    return space;
  }
  if ((name == "Separation" || name == "DeviceN") && items.size() >= 3) {
    space->family = name == "Separation" ? ColorFamily::Separation : ColorFamily::DeviceN;
    if (name == "DeviceN") {
      const std::size_t n = doc.resolve(items[1]).array().size();
      space->components = static_cast<std::int32_t>(std::clamp<std::size_t>(n, 1, 32));
    }
    space->base = parse(doc, items[2], notes, depth + 1);
    space->tint = tint_of(doc, items);
    return space;
  }
  if (name == "Pattern") {
    space->family = ColorFamily::Pattern;
    if (items.size() >= 2) space->base = parse(doc, items[1], notes, depth + 1);
    return space;
  }
  return unrecognised(name, notes);
}

mqli::MqliColor to_rgba(const PdfColorSpace& space, const std::vector<double>& c) {
  const PdfColorSpace* at = &space;
  std::vector<double> comps = c;
  // The base chain is bounded by the parse depth; walk it without recursion.
  for (std::int32_t step = 0; step <= kMaxDepth + 1; ++step) {
    switch (at->family) {
      case ColorFamily::Gray: {
        const std::uint8_t v = quantise(component(comps, 0));
        return {v, v, v, 255};
      }
      case ColorFamily::Rgb:
        return {quantise(component(comps, 0)), quantise(component(comps, 1)),
                quantise(component(comps, 2)), 255};
      case ColorFamily::Cmyk: {
        const double k = component(comps, 3);
        return {quantise(1 - std::min(1.0, component(comps, 0) + k)),
                quantise(1 - std::min(1.0, component(comps, 1) + k)),
                quantise(1 - std::min(1.0, component(comps, 2) + k)), 255};
      }
      case ColorFamily::Lab: {
        const double l = std::clamp(component(comps, 0), 0.0, 100.0);
        const double a = std::clamp(component(comps, 1), at->a_min, std::max(at->a_min, at->a_max));
        const double b = std::clamp(component(comps, 2), at->b_min, std::max(at->b_min, at->b_max));
        const double fy = (l + 16) / 116;
        const double x = 0.9505 * lab_inverse(fy + a / 500);
        const double y = lab_inverse(fy);
        const double z = 1.089 * lab_inverse(fy - b / 200);
        return {quantise(srgb_encode(3.2406 * x - 1.5372 * y - 0.4986 * z)),
                quantise(srgb_encode(-0.9689 * x + 1.8758 * y + 0.0415 * z)),
                quantise(srgb_encode(0.0557 * x - 0.2040 * y + 1.0570 * z)), 255};
      }
      case ColorFamily::Indexed: {
        if (!at->base) return mqli::MqliColor::opaque_black();
        const double raw = component(comps, 0);
        std::int64_t i = raw < 1 ? 0 : std::llround(raw);
        i = std::min<std::int64_t>(i, at->high_value);
        const std::size_t n = static_cast<std::size_t>(std::max(at->base->components, 1));
        std::vector<double> next(n, 0.0);
        for (std::size_t k = 0; k < n; ++k) {
          const std::size_t pos = static_cast<std::size_t>(i) * n + k;
          if (pos < at->lookup.size()) next[k] = static_cast<unsigned char>(at->lookup[pos]) / 255.0;
        }
        comps = std::move(next);
        at = at->base.get();
        break;
      }
      case ColorFamily::Separation:
      case ColorFamily::DeviceN:
        if (!at->base) return mqli::MqliColor::opaque_black();
        if (at->tint) comps = function::evaluate(*at->tint, comps);
        at = at->base.get();
        break;
      case ColorFamily::Pattern:
        if (!at->base) return mqli::MqliColor::opaque_black();
        at = at->base.get();
        break;
    }
  }
  return mqli::MqliColor::opaque_black();
}

}  // namespace io::pdf::colorspace

namespace io::pdf {

ColorSpacePtr resolve_color_space(const PdfDocument& doc, const PdfObject& operand,
                                  const PdfDictionary& resources, std::vector<std::string>& notes) {
  if (operand.is_name("Pattern") || operand.is_name("DeviceRGB") || operand.is_name("DeviceCMYK") ||
      operand.is_name("DeviceGray")) {
    return colorspace::parse(doc, operand, notes);
  }
  const PdfDictionary& spaces = doc.resolve(resources.get("ColorSpace")).dictionary();
  const PdfObject found =
      operand.kind() == PdfObject::Kind::Name ? spaces.get(operand.bytes()) : PdfObject();
  return colorspace::parse(doc, found, notes);
}

}  // namespace io::pdf
