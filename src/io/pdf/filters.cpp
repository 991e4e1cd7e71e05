#include "io/pdf/filters.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "base/utf8.hpp"

namespace io::pdf::filters {

std::string unsupported_filter_note(std::string_view name) {
  return "An unsupported filter (" + base::to_valid_utf8(name) + ") was left out.";
}

Bytes flate_decode(std::string_view in, std::vector<std::string>& notes) {
  Bytes out;
  if (in.empty()) return out;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) {
    notes.emplace_back(kDamagedNote);
    return out;
  }
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  // Inputs past 4 GiB are fed in parts.
  std::size_t fed = 0;
  auto feed = [&] {
    if (zs.avail_in == 0 && fed < in.size()) {
      const std::size_t part = std::min<std::size_t>(in.size() - fed, 1u << 30);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + fed));
      zs.avail_in = static_cast<uInt>(part);
      fed += part;
    }
  };
  feed();
  for (;;) {
    const std::size_t before = out.size();
    // Grown by doubling but never past the limit's last chunk, so a bomb's
    // last growth does not hold twice the limit.
    if (out.capacity() < before + kFlateChunk) {
      std::size_t next = std::max(2 * out.capacity(), before + kFlateChunk);
      // Room for the last chunk and a byte more: a caller appending a
      // separator does not copy the whole output again.
      if (next > kMaxOutput) next = kMaxOutput + kFlateChunk + 1;
      out.reserve(next);
    }
    out.resize(before + kFlateChunk);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + before);
    zs.avail_out = static_cast<uInt>(kFlateChunk);
    const uLong in_before = zs.total_in;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const std::size_t produced = kFlateChunk - zs.avail_out;
    out.resize(before + produced);
    const bool consumed = zs.total_in != in_before;
    feed();
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      notes.emplace_back(kDamagedNote);
      break;
    }
    const bool input_left = zs.avail_in > 0 || fed < in.size();
    if (input_left) {
      if (!consumed && produced == 0) {
        notes.emplace_back(kDamagedNote);
        break;
      }
    } else if (produced != kFlateChunk) {
      notes.emplace_back(kDamagedNote);
      break;
    }
    if (out.size() > kMaxOutput) {
      notes.emplace_back(kTooLargeNote);
      break;
    }
  }
  inflateEnd(&zs);
  if (out.size() > kMaxOutput + 1) out.resize(kMaxOutput + 1);
  return out;
}

Bytes lzw_decode(std::string_view in, std::int64_t early_change, std::vector<std::string>& notes) {
  early_change = std::clamp<std::int64_t>(early_change, -4096, 4096);
  // Each entry is (prefix code, last byte, length); strings are spelled
  // backwards into a scratch buffer, so the table stays 4096 small records.
  struct Entry {
    std::int32_t prefix = -1;
    std::uint8_t byte = 0;
    std::uint8_t first = 0;
    std::uint32_t length = 0;
  };
  std::vector<Entry> table(4096);
  for (int i = 0; i < 256; ++i)
    table[static_cast<std::size_t>(i)] = {-1, static_cast<std::uint8_t>(i),
                                          static_cast<std::uint8_t>(i), 1};
  Bytes out;
  std::int32_t next = 258;
  int width = 9;
  std::int32_t prev = -1;
  std::uint64_t bitbuf = 0;
  int bits = 0;
  std::size_t pos = 0;
  auto append = [&](std::int32_t code) {
    const Entry& e = table[static_cast<std::size_t>(code)];
    const std::size_t at = out.size();
    out.resize(at + e.length);
    std::int32_t c = code;
    for (std::size_t k = e.length; k-- > 0;) {
      out[at + k] = static_cast<char>(table[static_cast<std::size_t>(c)].byte);
      c = table[static_cast<std::size_t>(c)].prefix;
    }
  };
  for (;;) {
    while (bits < width && pos < in.size()) {
      bitbuf = (bitbuf << 8) | static_cast<unsigned char>(in[pos++]);
      bits += 8;
    }
    if (bits < width) break;
    const auto code = static_cast<std::int32_t>((bitbuf >> (bits - width)) & ((1u << width) - 1));
    bits -= width;
    if (code == 256) {
      next = 258;
      width = 9;
      prev = -1;
      continue;
    }
    if (code == 257) break;
    std::uint8_t first = 0;
    if (code < next) {
      append(code);
      first = table[static_cast<std::size_t>(code)].first;
    } else if (code == next && prev >= 0) {
      // The previous string plus its own first byte.
      append(prev);
      first = table[static_cast<std::size_t>(prev)].first;
      out.push_back(static_cast<char>(first));
    } else {
      break;
    }
    if (out.size() > kMaxOutput) {
      notes.emplace_back(kTooLargeNote);
      break;
    }
    if (prev >= 0 && next < 4096) {
      const Entry& p = table[static_cast<std::size_t>(prev)];
      table[static_cast<std::size_t>(next)] = {prev, first, p.first, p.length + 1};
      ++next;
      if (width < 12 && next + early_change >= (std::int64_t{1} << width)) ++width;
    }
    prev = code;
  }
  return out;
}

Bytes ascii85_decode(std::string_view in) {
  Bytes out;
  std::size_t pos = 0;
  if (in.size() >= 2 && in[0] == '<' && in[1] == '~') pos = 2;
  std::array<std::uint32_t, 5> group{};
  int count = 0;
  auto flush = [&](int digits) {
    std::uint32_t value = 0;
    for (int i = 0; i < 5; ++i)
      value = value * 85 + (i < digits ? group[static_cast<std::size_t>(i)] : 84);
    const std::array<char, 4> bytes = {static_cast<char>(value >> 24),
                                       static_cast<char>(value >> 16),
                                       static_cast<char>(value >> 8), static_cast<char>(value)};
    out.append(bytes.data(), static_cast<std::size_t>(digits == 5 ? 4 : digits - 1));
  };
  for (; pos < in.size(); ++pos) {
    const char c = in[pos];
    if (c == '~') break;
    if (c == 'z') {
      if (count == 0) out.append(4, '\0');
      continue;
    }
    if (c < '!' || c > 'u') continue;
    group[static_cast<std::size_t>(count++)] = static_cast<std::uint32_t>(c - '!');
    if (count == 5) {
      flush(5);
      count = 0;
    }
  }
  if (count >= 2) flush(count);
  return out;
}

Bytes ascii_hex_decode(std::string_view in) {
  Bytes out;
  out.reserve(in.size() / 2);
  int high = -1;
  for (const char ch : in) {
    if (ch == '>') break;
    const auto c = static_cast<unsigned char>(ch);
    int v = -1;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) out.push_back(static_cast<char>(high * 16));
  return out;
}

Bytes run_length_decode(std::string_view in, std::vector<std::string>& notes) {
  Bytes out;
  std::size_t pos = 0;
  while (pos < in.size()) {
    const auto length = static_cast<unsigned char>(in[pos++]);
    if (length == 128) break;
    if (length < 128) {
      const std::size_t take = std::min<std::size_t>(length + 1u, in.size() - pos);
      out.append(in.substr(pos, take));
      pos += take;
    } else {
      if (pos >= in.size()) break;
      out.append(257u - length, in[pos++]);
    }
    if (pos >= in.size()) break;
    if (out.size() > kMaxOutput) {
      notes.emplace_back(kTooLargeNote);
      break;
    }
  }
  return out;
}

Bytes unpredict(Bytes data, std::int64_t predictor, std::int64_t colors,
                std::int64_t bits_per_component, std::int64_t columns) {
  if (predictor <= 1) return data;
  const std::int64_t raw_bpc = bits_per_component;
  colors = std::clamp<std::int64_t>(colors, 1, 256);
  bits_per_component = std::clamp<std::int64_t>(bits_per_component, 1, 32);
  columns = std::clamp<std::int64_t>(columns, 1, 268'435'456);
  const std::int64_t bits_per_pixel = bits_per_component * colors;
  const auto row = static_cast<std::size_t>((columns * bits_per_pixel + 7) / 8);
  const auto bpp = static_cast<std::size_t>((bits_per_pixel + 7) / 8);
  if (predictor == 2) {
    if (raw_bpc != 8) return data;
    const auto step = static_cast<std::size_t>(colors);
    for (std::size_t start = 0; start + row <= data.size(); start += row)
      for (std::size_t i = step; i < row; ++i)
        data[start + i] = static_cast<char>(static_cast<unsigned char>(data[start + i]) +
                                            static_cast<unsigned char>(data[start + i - step]));
    return data;
  }
  if (data.size() <= row) return {};
  Bytes out;
  out.reserve(data.size() / (row + 1) * row);
  std::vector<unsigned char> prev(row, 0);
  std::vector<unsigned char> cur(row, 0);
  for (std::size_t start = 0; start + row + 1 <= data.size(); start += row + 1) {
    const auto type = static_cast<unsigned char>(data[start]);
    for (std::size_t i = 0; i < row; ++i) {
      const auto x = static_cast<unsigned char>(data[start + 1 + i]);
      const unsigned a = i >= bpp ? cur[i - bpp] : 0;
      const unsigned b = prev[i];
      const unsigned c = i >= bpp ? prev[i - bpp] : 0;
      unsigned v = x;
      switch (type) {
        case 1:
          v = x + a;
          break;
        case 2:
          v = x + b;
          break;
        case 3:
          v = x + (a + b) / 2;
          break;
        case 4: {
          const int p = static_cast<int>(a + b) - static_cast<int>(c);
          const int pa = std::abs(p - static_cast<int>(a));
          const int pb = std::abs(p - static_cast<int>(b));
          const int pc = std::abs(p - static_cast<int>(c));
          v = x + ((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
          break;
        }
        default:
          break;
      }
      cur[i] = static_cast<unsigned char>(v);
    }
    out.append(reinterpret_cast<const char*>(cur.data()), row);
    std::swap(prev, cur);
  }
  return out;
}

Bytes apply_predictor(Bytes data, const PdfDictionary& params, const Resolver& resolve) {
  auto number = [&](std::string_view key, std::int64_t fallback) {
    return resolve(params.get(key)).as_integer_or(fallback);
  };
  const std::int64_t predictor = number("Predictor", 1);
  if (predictor <= 1) return data;
  return unpredict(std::move(data), predictor, number("Colors", 1), number("BitsPerComponent", 8),
                   number("Columns", 1));
}

DecodedStream decode_stream(const PdfDictionary& dict, std::string_view raw,
                            const Resolver& resolve) {
  DecodedStream result;
  result.data.assign(raw);
  const PdfObject filter = resolve(dict.get("Filter"));
  const PdfObject parms = resolve(dict.get("DecodeParms"));
  std::vector<PdfObject> names;
  std::vector<PdfObject> params;
  if (filter.kind() == PdfObject::Kind::Array) {
    names = filter.array();
    if (parms.kind() == PdfObject::Kind::Array) params = parms.array();
  } else if (filter.kind() == PdfObject::Kind::Name) {
    names.push_back(filter);
    params.push_back(parms);
  } else {
    return result;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const PdfObject element = resolve(names[i]);
    if (element.kind() != PdfObject::Kind::Name) continue;
    const std::string_view name = element.bytes();
    PdfObject p = i < params.size() ? resolve(params[i]) : PdfObject{};
    const PdfDictionary& pd = p.dictionary();  // empty unless a dictionary or stream
    if (name == "FlateDecode" || name == "Fl") {
      result.data = apply_predictor(flate_decode(result.data, result.notes), pd, resolve);
    } else if (name == "LZWDecode" || name == "LZW") {
      const std::int64_t early = resolve(pd.get("EarlyChange")).as_integer_or(1);
      result.data = apply_predictor(lzw_decode(result.data, early, result.notes), pd, resolve);
    } else if (name == "ASCII85Decode" || name == "A85") {
      result.data = ascii85_decode(result.data);
    } else if (name == "ASCIIHexDecode" || name == "AHx") {
      result.data = ascii_hex_decode(result.data);
    } else if (name == "RunLengthDecode" || name == "RL") {
      result.data = run_length_decode(result.data, result.notes);
    } else if (name == "Crypt") {
      continue;
    } else if (name == "DCTDecode" || name == "DCT" || name == "JPXDecode" ||
               name == "CCITTFaxDecode" || name == "CCF") {
      result.image_filter.assign(name);
      return result;
    } else {
      result.notes.push_back(unsupported_filter_note(name));
    }
  }
  return result;
}

}  // namespace io::pdf::filters
