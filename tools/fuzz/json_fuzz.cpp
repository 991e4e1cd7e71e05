// Feeds arbitrary bytes to the JSON reader and to nlohmann's own parser.
// Where both accept, they must read the same values, number kinds included
// (our "-0" is the float -0.0 where nlohmann reads a signed integer 0).
// Whatever ours accepts, written out and read again, is the same value.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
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
  return 0;
}
