#pragma once

// Colour spaces of PDF content: what cs, CS, images and shadings name, and
// the conversion of their components to 8-bit RGB. Profiles and calibration
// are not read; CMYK converts directly.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/mqli/model.hpp"
#include "io/pdf/document.hpp"
#include "io/pdf/function.hpp"

namespace io::pdf {

enum class ColorFamily : std::uint8_t { Gray, Rgb, Cmyk, Lab, Indexed, Separation, DeviceN, Pattern };

struct PdfColorSpace {
  ColorFamily family = ColorFamily::Gray;
  std::int32_t components = 1;
  std::shared_ptr<const PdfColorSpace> base;
  std::int32_t high_value = 0;
  Bytes lookup;
  // Absent or unusable: the components pass to the base unchanged.
  std::shared_ptr<const PdfFunction> tint;
  double a_min = -100, a_max = 100, b_min = -100, b_max = 100;
};

using ColorSpacePtr = std::shared_ptr<const PdfColorSpace>;

namespace colorspace {

// Spaces nest at most this deep; deeper ones are RGB.
inline constexpr std::int32_t kMaxDepth = 9;
inline constexpr std::string_view kTooDeep = "A color space nested too deeply and was treated as RGB.";
inline constexpr std::string_view kCmykNote =
    "CMYK colors were converted to RGB directly, without a color profile.";

[[nodiscard]] ColorSpacePtr device(ColorFamily family);
// The colour a space starts with when it is set.
[[nodiscard]] std::vector<double> initial_color(const PdfColorSpace& space);
[[nodiscard]] ColorSpacePtr parse(const PdfDocument& doc, const PdfObject& value,
                                  std::vector<std::string>& notes, std::int32_t depth = 0);
// Missing components read as 0; every result is opaque.
[[nodiscard]] mqli::MqliColor to_rgba(const PdfColorSpace& space, const std::vector<double>& c);
// round(clamp(c, 0, 1) * 255), halves away from zero.
[[nodiscard]] std::uint8_t quantise(double c);

}  // namespace colorspace

// The space `operand` names among the resources (device names directly);
// a name not found is RGB.
[[nodiscard]] ColorSpacePtr resolve_color_space(const PdfDocument& doc, const PdfObject& operand,
                                                const PdfDictionary& resources,
                                                std::vector<std::string>& notes);

}  // namespace io::pdf
