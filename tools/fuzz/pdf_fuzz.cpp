// Feeds arbitrary bytes to the PDF reader and its page walk, and to the
// importer that draws the pages. Whatever they refuse must say why in a
// sentence.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "io/pdf/import.hpp"
#include "io/pdf/summary.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const io::pdf::Bytes bytes(reinterpret_cast<const char*>(data), size);
  const auto summary = io::pdf::summarize_file(bytes);
  if (!summary && summary.error().empty()) std::abort();
  const auto imported = io::pdf::import_bytes(bytes, {});
  if (!imported && imported.error().empty()) std::abort();
  return 0;
}
