// Feeds arbitrary bytes to the PDF reader and its page walk. Whatever it
// refuses must say why in a sentence.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "io/pdf/summary.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto summary = io::pdf::summarize_file(io::pdf::Bytes(reinterpret_cast<const char*>(data), size));
  if (!summary && summary.error().empty()) std::abort();
  return 0;
}
