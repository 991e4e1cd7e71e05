#include "io/svg/image.hpp"

#include <cmath>
#include <span>

#include "base/hex.hpp"
#include "base/utf8.hpp"
#include "io/import/doc.hpp"
#include "io/import/geom.hpp"
#include "io/import/runtime.hpp"
#include "io/mqli/util.hpp"
#include "io/picture.hpp"
#include "io/svg/syntax.hpp"

namespace io::svg::image {

namespace {

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The scheme in lower case, when the link has one of two letters or more.
std::optional<std::string> scheme_of(std::string_view link) {
  const std::size_t colon = link.find(':');
  if (colon == std::string_view::npos || colon < 2 || !ascii_letter(link[0])) return std::nullopt;
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = link[i];
    if (!(ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) {
      return std::nullopt;
    }
    scheme.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return scheme;
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && base::hex_digit_value(text[i + 1]) >= 0 &&
        base::hex_digit_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(base::hex_digit_value(text[i + 1]) * 16 + base::hex_digit_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::optional<ImageRecord> import_image(const xml::XmlTree& tree, std::size_t element,
                                        const mqli::Matrix& matrix,
                                        const std::optional<std::filesystem::path>& base_folder,
                                        std::vector<std::string>& notes) {
  std::string_view link = xml::attribute(tree, element, "xlink:href");
  if (link.empty()) link = xml::attribute(tree, element, "href");
  if (link.empty()) return std::nullopt;
  std::optional<import::PictureData> picture;
  if (link.size() >= 5 && link.starts_with("data:")) {
    const std::string_view rest = link.substr(5);
    const std::size_t comma = rest.find(',');
    const std::string_view header = rest.substr(0, comma);
    const std::string_view data = comma == std::string_view::npos ? "" : rest.substr(comma + 1);
    if (header.size() >= 9 && header.starts_with("image/svg")) {
      import::add_note(notes, kSvgPictureNote);
      return std::nullopt;
    }
    if (header.find(";base64") != std::string_view::npos) {
      const std::vector<std::uint8_t> bytes = mqli::util::decode_base64(data);
      picture = import::decode_picture(bytes);
    } else {
      picture = import::decode_picture(bytes_of(percent_decode(data)));
    }
    if (!picture) {
      import::add_note(notes, kDataUnreadableNote);
      return std::nullopt;
    }
  } else {
    std::string_view path_text = link;
    if (const auto scheme = scheme_of(link)) {
      if (*scheme == "http" || *scheme == "https") {
        import::add_note(notes, kWebNote);
        return std::nullopt;
      }
      if (*scheme == "file") {
        path_text = link.substr(5);
        if (path_text.starts_with("//")) path_text.remove_prefix(2);
        // A host name before the path is dropped.
        const std::size_t slash = path_text.find('/');
        if (slash != std::string_view::npos) path_text.remove_prefix(slash);
      }
    }
    // Text that arrived without a folder reads no file at all.
    if (!base_folder) {
      import::add_note(notes, kNoFolderNote);
      return std::nullopt;
    }
    const std::filesystem::path given(base::to_valid_utf8(percent_decode(path_text)));
    const std::filesystem::path file = given.is_absolute() ? given : *base_folder / given;
    const auto bytes = import::read_file_limited(file, kMaxLinkedBytes);
    if (bytes) picture = import::decode_picture(*bytes);
    if (!picture) {
      import::add_note(notes, kLinkedUnreadableNote);
      return std::nullopt;
    }
  }

  const double pw = picture->width;
  const double ph = picture->height;
  const double x = syntax::parse_length(xml::attribute(tree, element, "x"), 0, 16, 0);
  const double y = syntax::parse_length(xml::attribute(tree, element, "y"), 0, 16, 0);
  const double width = syntax::parse_length(xml::attribute(tree, element, "width"), pw, 16, 0);
  const double height = syntax::parse_length(xml::attribute(tree, element, "height"), ph, 16, 0);
  if (!(width > 0) || !(height > 0) || !std::isfinite(x) || !std::isfinite(y) ||
      !std::isfinite(width) || !std::isfinite(height)) {
    return std::nullopt;
  }
  const syntax::PreserveAspectRatio par =
      syntax::parse_preserve_aspect_ratio(xml::attribute(tree, element, "preserveAspectRatio"));
  const double rx = width / pw;
  const double ry = height / ph;
  double sx = rx, sy = ry, ox = 0, oy = 0;
  if (!par.none) {
    double s = par.slice ? std::max(rx, ry) : std::min(rx, ry);
    if (std::isnan(s)) s = rx;
    sx = sy = s;
    ox = (width - s * pw) * par.align_x;
    oy = (height - s * ph) * par.align_y;
  }
  const syntax::Transform own = syntax::parse_transform(xml::attribute(tree, element, "transform"));
  const mqli::Matrix m = import::geom::compose_matrices({own.a, own.b, own.c, own.d, own.e, own.f},
                                                        matrix);
  const mqli::Matrix place{sx, 0, 0, sy, x + ox, y + oy};
  ImageRecord out;
  out.object = import::doc::new_object(mqli::MqliObjectKind::Image);
  out.object.name = "Image";
  out.object.image = std::move(picture->data);
  out.object.transform = import::geom::compose_matrices(place, m);
  *out.object.fill = mqli::MqliPaint{};
  out.object.stroke->paint = mqli::MqliPaint{};
  if (par.slice && !par.none && (sx * pw > width + 1e-6 || sy * ph > height + 1e-6)) {
    out.crop = import::geom::transform_path(
        import::geom::rounded_rect_path({x, y, width, height}, 0), m);
  }
  return out;
}

}  // namespace io::svg::image
