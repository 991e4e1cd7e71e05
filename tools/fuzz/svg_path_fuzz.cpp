// Feeds arbitrary bytes to the SVG path data reader. Whatever it accepts is
// finite, and writing it gives text that reads back as the same elements and
// writes again as the same text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "geom/svg_path.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto first = geom::read_svg_path(text);
  if (!first) {
    if (geom::message(first.error()).empty()) std::abort();
    return 0;
  }
  if (!geom::all_finite(*first)) {
    std::fprintf(stderr, "accepted a path that is not finite\n");
    std::abort();
  }
  const std::string written = geom::write_svg_path(*first);
  const auto second = geom::read_svg_path(written);
  if (!second || *second != *first) {
    std::fprintf(stderr, "written path data does not read back: %s\n", written.c_str());
    std::abort();
  }
  if (geom::write_svg_path(*second) != written) {
    std::fprintf(stderr, "writing is not stable\n");
    std::abort();
  }
  return 0;
}
