// Images of PDF content: samples of any depth in any colour space, JPEG
// data, stencil and soft masks, placed as pictures through the CTM.

#include <algorithm>
#include <cmath>
#include <limits>

#include "io/picture.hpp"
#include "io/pdf/content.hpp"

namespace io::pdf {

namespace {

// The data may be short, but not by more than seven eighths once the
// samples need more than a few kilobytes; missing bytes read as zero.
bool long_enough(std::size_t have, std::uint64_t need) {
  return need <= 4096 || static_cast<std::uint64_t>(have) * 8 >= need;
}

struct BitReader {
  std::string_view data;
  [[nodiscard]] std::uint32_t read(std::uint64_t bit, std::uint32_t bits) const {
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < bits; ++i, ++bit) {
      const std::uint64_t byte = bit >> 3;
      const std::uint32_t b =
          byte < data.size() ? (static_cast<unsigned char>(data[byte]) >> (7 - (bit & 7))) & 1 : 0;
      v = (v << 1) | b;
    }
    return v;
  }
};

// The filters the chain names, in order.
std::vector<std::string> filter_names(const PdfDocument& doc, const PdfDictionary& dict) {
  std::vector<std::string> out;
  const PdfObject filter = doc.resolve(dict.get("Filter"));
  if (filter.kind() == PdfObject::Kind::Name) out.emplace_back(filter.bytes());
  for (const PdfObject& item : filter.array()) {
    const PdfObject name = doc.resolve(item);
    if (name.kind() == PdfObject::Kind::Name) out.emplace_back(name.bytes());
  }
  return out;
}

bool decoder_handles(std::string_view name) {
  static constexpr std::string_view kKnown[] = {
      "FlateDecode", "Fl", "LZWDecode", "LZW", "ASCII85Decode", "A85", "ASCIIHexDecode", "AHx",
      "RunLengthDecode", "RL", "Crypt", "DCTDecode", "DCT", "JPXDecode", "CCITTFaxDecode", "CCF"};
  return std::find(std::begin(kKnown), std::end(kKnown), name) != std::end(kKnown);
}

ColorSpacePtr image_space(const PdfDocument& doc, const PdfObject& value,
                          const PdfDictionary& resources, std::vector<std::string>& notes) {
  const PdfObject v = doc.resolve(value);
  if (v.is_null()) return colorspace::device(ColorFamily::Rgb);
  if (v.kind() == PdfObject::Kind::Name) {
    const PdfObject named = doc.resolve(resources.get("ColorSpace")).dictionary().get(v.bytes());
    if (!named.is_null()) return colorspace::parse(doc, named, notes);
  }
  return colorspace::parse(doc, v, notes);
}

std::uint32_t packed(mqli::MqliColor c) {
  return static_cast<std::uint32_t>(c.r) | (static_cast<std::uint32_t>(c.g) << 8) |
         (static_cast<std::uint32_t>(c.b) << 16) | (static_cast<std::uint32_t>(c.a) << 24);
}

}  // namespace

std::optional<ContentInterpreter::DecodedImage> ContentInterpreter::decode_image(
    const PdfObject& stream, const PdfDictionary& resources, bool as_mask) {
  const PdfDictionary& dict = stream.dictionary();
  std::int64_t w = doc_.resolve(dict.get("Width")).as_integer_or(0);
  std::int64_t h = doc_.resolve(dict.get("Height")).as_integer_or(0);
  if (w < 1 || h < 1) return std::nullopt;
  if (w > static_cast<std::int64_t>(content::kMaxImagePixels) ||
      h > static_cast<std::int64_t>(content::kMaxImagePixels) ||
      static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > content::kMaxImagePixels) {
    note("image-size", content::kImageSize);
    return std::nullopt;
  }
  for (const std::string& name : filter_names(doc_, dict)) {
    if (!decoder_handles(name)) {
      note("image-filter", content::kImageFilter);
      return std::nullopt;
    }
  }
  const bool image_mask = doc_.resolve(dict.get("ImageMask")).kind() == PdfObject::Kind::Boolean &&
                          doc_.resolve(dict.get("ImageMask")).as_bool();
  const std::uint64_t pixels = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
  if (decoded_pixels_ + pixels > content::kMaxFilePixels) {
    note("image-size", content::kImageSize);
    return std::nullopt;
  }
  DecodedStream data = doc_.decode(stream);
  for (std::string& text : data.notes) notes_.push_back(std::move(text));
  ++image_decodes_;
  DecodedImage out;
  const std::string& stop = data.image_filter;
  if (stop == "DCTDecode" || stop == "DCT") {
    io::import::DecodeLimits limits;
    limits.alloc_bytes = content::kJpegMemory;
    limits.max_pixels = content::kMaxImagePixels;
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(data.data.data()), data.data.size());
    auto decoded = io::import::decode_image_with_format(bytes, io::import::PictureFormat::Jpeg, limits);
    if (!decoded) return std::nullopt;
    out.width = decoded->picture.width;
    out.height = decoded->picture.height;
    out.pixels = std::move(decoded->picture.pixels);
    w = out.width;
    h = out.height;
  } else if (stop == "JPXDecode") {
    note("jpx", content::kJpx);
    return std::nullopt;
  } else if (!stop.empty()) {
    note("ccitt", content::kCcitt);
    return std::nullopt;
  } else {
    out.width = static_cast<std::uint32_t>(w);
    out.height = static_cast<std::uint32_t>(h);
    const BitReader bits{data.data};
    const PdfArray& decode = doc_.resolve(dict.get("Decode")).array();
    if (image_mask) {
      const std::uint64_t row_bytes = (static_cast<std::uint64_t>(w) + 7) / 8;
      if (!long_enough(data.data.size(), row_bytes * static_cast<std::uint64_t>(h))) {
        note("image-data", content::kImageData);
        return std::nullopt;
      }
      const std::uint32_t paint_when = decode.size() == 2 && decode[0].is_number() &&
                                               decode[0].as_number_or(0) == 1
                                           ? 1
                                           : 0;
      const mqli::MqliColor c = colorspace::to_rgba(*state_.fill_space, state_.fill_color);
      out.pixels.assign(pixels * 4, 0);
      for (std::int64_t y = 0; y < h; ++y) {
        for (std::int64_t x = 0; x < w; ++x) {
          const std::uint64_t at = static_cast<std::uint64_t>(y) * row_bytes * 8 + static_cast<std::uint64_t>(x);
          if (bits.read(at, 1) != paint_when) continue;
          std::uint8_t* p = &out.pixels[(static_cast<std::uint64_t>(y) * static_cast<std::uint64_t>(w) + static_cast<std::uint64_t>(x)) * 4];
          p[0] = c.r;
          p[1] = c.g;
          p[2] = c.b;
          p[3] = 255;
        }
      }
    } else {
      const ColorSpacePtr space = image_space(doc_, dict.get("ColorSpace"), resources, notes_);
      if (space->family == ColorFamily::Cmyk) note("cmyk", colorspace::kCmykNote);
      const PdfObject bpc_value = doc_.resolve(dict.get("BitsPerComponent"));
      const std::uint32_t bpc = static_cast<std::uint32_t>(
          bpc_value.is_number() ? std::clamp<std::int64_t>(bpc_value.as_integer_or(8), 1, 16) : 8);
      const std::uint32_t n = static_cast<std::uint32_t>(std::max(space->components, 1));
      const double maxval = static_cast<double>((1u << bpc) - 1);
      const std::uint64_t row_bytes = (static_cast<std::uint64_t>(bpc) * static_cast<std::uint64_t>(w) * n + 7) / 8;
      if (!long_enough(data.data.size(), row_bytes * static_cast<std::uint64_t>(h))) {
        note("image-data", content::kImageData);
        return std::nullopt;
      }
      const bool indexed = space->family == ColorFamily::Indexed;
      std::vector<double> lo(n, 0.0), hi(n, 1.0);
      if (indexed) {
        hi[0] = maxval;
        if (decode.size() > 1) {
          lo[0] = decode[0].is_number() ? decode[0].as_number_or(0) : 0;
          hi[0] = decode[1].is_number() ? decode[1].as_number_or(maxval) : maxval;
        }
      } else {
        for (std::uint32_t i = 0; i < n; ++i) {
          if (decode.size() < 2 * i + 2) continue;
          lo[i] = decode[2 * i].is_number() ? decode[2 * i].as_number_or(0) : 0;
          hi[i] = decode[2 * i + 1].is_number() ? decode[2 * i + 1].as_number_or(1) : 1;
        }
      }
      out.pixels.resize(pixels * 4);
      std::vector<double> comps(n);
      for (std::int64_t y = 0; y < h; ++y) {
        for (std::int64_t x = 0; x < w; ++x) {
          std::uint64_t at = static_cast<std::uint64_t>(y) * row_bytes * 8 +
                             static_cast<std::uint64_t>(x) * n * bpc;
          for (std::uint32_t i = 0; i < n; ++i, at += bpc) {
            const double sample = bits.read(at, bpc);
            comps[i] = lo[i] + (hi[i] - lo[i]) * sample / maxval;
          }
          if (indexed && decode.size() <= 1) comps[0] = bits.read(at - bpc, bpc);
          const mqli::MqliColor c = colorspace::to_rgba(*space, comps);
          std::uint8_t* p = &out.pixels[(static_cast<std::uint64_t>(y) * static_cast<std::uint64_t>(w) + static_cast<std::uint64_t>(x)) * 4];
          p[0] = c.r;
          p[1] = c.g;
          p[2] = c.b;
          p[3] = 255;
        }
      }
    }
  }
  decoded_pixels_ += static_cast<std::uint64_t>(out.width) * out.height;
  if (as_mask) return out;

  const auto apply_mask = [&](const DecodedImage& m, bool from_alpha) {
    for (std::uint64_t y = 0; y < out.height; ++y) {
      const std::uint64_t my = std::min<std::uint64_t>(y * m.height / out.height, m.height - 1);
      for (std::uint64_t x = 0; x < out.width; ++x) {
        const std::uint64_t mx = std::min<std::uint64_t>(x * m.width / out.width, m.width - 1);
        const std::uint8_t* src = &m.pixels[(my * m.width + mx) * 4];
        out.pixels[(y * out.width + x) * 4 + 3] = from_alpha ? src[3] : src[0];
      }
    }
  };
  const PdfObject smask = doc_.resolve(dict.get("SMask"));
  const PdfObject mask = doc_.resolve(dict.get("Mask"));
  if (smask.kind() == PdfObject::Kind::Stream) {
    if (auto m = decode_image(smask, resources, true)) apply_mask(*m, false);
  } else if (mask.kind() == PdfObject::Kind::Array) {
    note("colorkey-mask", content::kColorKey);
  } else if (mask.kind() == PdfObject::Kind::Stream) {
    if (auto m = decode_image(mask, resources, true)) apply_mask(*m, true);
  }
  return out;
}

void ContentInterpreter::place_image(const PdfObject& stream, const PdfDictionary& resources,
                                     std::optional<std::int32_t> number) {
  std::shared_ptr<const Picture> picture;
  std::optional<std::pair<std::int32_t, std::uint32_t>> key;
  if (number) {
    // A stencil paints with the fill colour: its pictures differ by colour.
    const PdfDictionary& dict = stream.dictionary();
    const bool stencil = doc_.resolve(dict.get("ImageMask")).kind() == PdfObject::Kind::Boolean ||
                         doc_.resolve(dict.get("Mask")).kind() == PdfObject::Kind::Stream;
    const std::uint32_t colour =
        stencil ? packed(colorspace::to_rgba(*state_.fill_space, state_.fill_color)) : 0;
    key.emplace(*number, colour);
    if (const auto found = pictures_.find(*key); found != pictures_.end()) picture = found->second;
  }
  if (!picture) {
    auto made = std::make_shared<Picture>();
    if (auto decoded = decode_image(stream, resources, false)) {
      io::import::RgbaPicture rgba;
      rgba.width = decoded->width;
      rgba.height = decoded->height;
      rgba.pixels = std::move(decoded->pixels);
      decoded.reset();
      if (auto png = io::import::rgba_to_picture(rgba)) {
        made->data = std::move(png->data);
        made->width = rgba.width;
        made->height = rgba.height;
      }
    }
    picture = std::move(made);
    if (key) pictures_.emplace(*key, picture);
  }
  if (picture->data.empty()) return;
  const Matrix& m = state_.ctm;
  const double w = picture->width, h = picture->height;
  const Matrix t{m.a / w, m.b / w, -m.c / h, -m.d / h, m.c + m.e, m.d + m.f};
  if (!std::isfinite(t.a) || !std::isfinite(t.b) || !std::isfinite(t.c) || !std::isfinite(t.d) ||
      !std::isfinite(t.e) || !std::isfinite(t.f)) {
    note("out-of-range", content::kOutOfRange);
    return;
  }
  if (placed_picture_text_ + picture->data.size() > content::kMaxPlacedPictureText) {
    note("image-size", content::kImageSize);
    // Its later placements are left out too: the picture is not kept.
    if (key) pictures_[*key] = std::make_shared<const Picture>();
    return;
  }
  placed_picture_text_ += picture->data.size();
  mqli::MqliObject object = io::import::doc::new_object(mqli::MqliObjectKind::Image);
  object.name = "Image";
  object.image = picture->data;
  object.transform = t;
  object.opacity = state_.fill_alpha;
  *object.fill = mqli::MqliPaint{};
  object.stroke->paint = mqli::MqliPaint{};
  insert(std::move(object));
}

}  // namespace io::pdf
