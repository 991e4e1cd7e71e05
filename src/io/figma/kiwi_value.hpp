#pragma once

// One value decoded from a kiwi message without knowing its schema in
// advance. Importers of binary design files produce these records; the
// tolerant getters of io/mqli/util read them.

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace io::figma::kiwi {

struct KiwiValue;
using KiwiArray = std::vector<KiwiValue>;
// Field name to value, in byte-wise name order.
using KiwiObject = std::map<std::string, KiwiValue>;

struct KiwiValue {
  // The alternatives' order is the tag of each kind.
  enum class Kind : std::uint8_t { Null, Bool, Int, UInt, Float, String, Bytes, Array, Object };

  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string,
               std::vector<std::uint8_t>, KiwiArray, KiwiObject>
      payload;

  KiwiValue() = default;
  template <class T>
  requires(!std::is_same_v<std::remove_cvref_t<T>, KiwiValue>) KiwiValue(T&& v)
      : payload(std::forward<T>(v)) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] Kind kind() const { return static_cast<Kind>(payload.index()); }
  bool operator==(const KiwiValue&) const = default;
};

}  // namespace io::figma::kiwi
