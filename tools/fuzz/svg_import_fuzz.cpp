// Feeds arbitrary bytes to the SVG importer, with no folder to look up
// linked pictures in. Whatever it refuses must say why in a sentence.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "io/svg/import.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto result = io::svg::import_svg(std::span<const std::uint8_t>(data, size), std::nullopt, "Imported");
  if (!result && result.error().empty()) std::abort();
  return 0;
}
