// Feeds arbitrary bytes to the .mqli reader. Whatever it accepts must write
// text that reads back, and writing that again must give the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "io/mqli/decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto first = io::mqli::decode_document(bytes);
  if (!first) {
    // Every refusal renders a reason.
    if (io::mqli::message(first.error()).empty()) std::abort();
    return 0;
  }
  const std::string written = io::mqli::encode_document(first->document);
  auto second = io::mqli::decode_document(written);
  if (!second) {
    std::fprintf(stderr, "written text refused: %s\n", io::mqli::message(second.error()).c_str());
    std::abort();
  }
  if (io::mqli::encode_document(second->document) != written) {
    std::fprintf(stderr, "writing is not stable\n");
    std::abort();
  }
  return 0;
}
