// Feeds arbitrary bytes to the JSON reader and to nlohmann's own parser.
// Where both accept, they must read the same values, number kinds included
// (our "-0" is the float -0.0 where nlohmann reads a signed integer 0).
// Whatever ours accepts, written out and read again, is the same value.
// Streamed in pieces under a value budget, the "objects" list reaches the
// sink once per element, in order, as the whole reader reads it.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace {

using nlohmann::json;

bool same_number(const json& ours, const json& theirs) {
  if (theirs.is_number_integer() && !theirs.is_number_unsigned() &&
      theirs.get<std::int64_t>() == 0 && ours.is_number_float()) {
    const double d = ours.get<double>();
    return d == 0.0 && std::signbit(d);
  }
  if (ours.is_number_float() != theirs.is_number_float()) return false;
  if (ours.is_number_float()) return ours.get<double>() == theirs.get<double>();
  return ours == theirs;
}

// Walks both trees side by side without recursion.
bool same_values(const json& ours, const json& theirs) {
  std::vector<std::pair<const json*, const json*>> todo{{&ours, &theirs}};
  while (!todo.empty()) {
    const auto [a, b] = todo.back();
    todo.pop_back();
    if (a->is_number() && b->is_number()) {
      if (!same_number(*a, *b)) return false;
      continue;
    }
    if (a->type() != b->type()) return false;
    if (a->is_array()) {
      if (a->size() != b->size()) return false;
      for (std::size_t i = 0; i < a->size(); ++i) todo.emplace_back(&(*a)[i], &(*b)[i]);
    } else if (a->is_object()) {
      if (a->size() != b->size()) return false;
      for (auto it = a->begin(); it != a->end(); ++it) {
        const auto there = b->find(it.key());
        if (there == b->end()) return false;
        todo.emplace_back(&it.value(), &*there);
      }
    } else if (*a != *b) {
      return false;
    }
  }
  return true;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto ours = base::json::parse(text);
  if (!ours && base::json::message(ours.error()).empty()) fail("a refusal without a reason");
  if (ours && !base::json::exact_equal(*ours, *base::json::parse(ours->dump()))) {
    fail("what was read does not read back");
  }
  const json theirs = json::parse(text.begin(), text.end(), nullptr, false);
  if (ours && !theirs.is_discarded() && !same_values(*ours, theirs)) {
    fail("both parsers accept the text but read different values");
  }

  // Every text counts as large, so the list is read in pieces and, where a
  // piece is refused, again by the full reader; the sink keeps every other
  // element, which counts against the budget.
  base::json::ParseOptions pieces;
  pieces.large_text_bytes = 0;
  pieces.max_value_bytes = 8 * size + 256;
  std::vector<json> streamed;
  std::size_t calls = 0;
  const auto streamed_value = base::json::parse_streaming(
      text, pieces, "objects",
      [&](json& e) -> std::size_t {
        if (++calls > size + 1) fail("more elements than the text has bytes");
        streamed.push_back(e);
        return streamed.size() % 2 == 0 ? base::json::estimated_bytes(e) : 0;
      });
  if (!streamed_value && base::json::message(streamed_value.error()).empty())
    fail("a refusal without a reason");
  // A repeated "objects" streams every list it names; the whole reader
  // keeps the last.
  std::vector<std::string> repeated;
  const bool plain = base::json::parse_reporting(text, {}, repeated).has_value() && repeated.empty();
  if (streamed_value && ours && plain && ours->is_object()) {
    const auto list = ours->find("objects");
    if (list != ours->end() && list->is_array() &&
        !base::json::exact_equal(json(streamed), *list)) {
      fail("the streamed elements differ from the list the whole reader reads");
    }
  }
  return 0;
}
