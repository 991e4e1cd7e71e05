#pragma once

// A named number of the document that can take its own value in each token
// mode. Values come from files, agents and typed lines, so the record is
// checked when it is made: it never holds an infinite or not-a-number value.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/content_error.hpp"
#include "model/ids.hpp"

namespace model {

class ModeVariable {
 public:
  // Mode name (ordered by bytes) to the value in that mode.
  using ModeValues = std::map<SharedText, double, std::less<>>;

  // Refuses a non-finite default or mode value. Of repeated mode names the
  // last pair wins.
  [[nodiscard]] static std::expected<ModeVariable, ContentError> make(
      std::string_view name, std::uint64_t id, double default_value,
      std::vector<std::pair<std::string, double>> values = {});

  [[nodiscard]] const SharedText& name() const { return name_; }
  [[nodiscard]] std::uint64_t id() const { return id_; }
  [[nodiscard]] double default_value() const { return default_; }
  [[nodiscard]] const ModeValues& values() const { return values_; }

  // The value stored for exactly this mode name (bytes, no case folding),
  // else the default. O(log n).
  [[nodiscard]] double value(std::string_view mode) const;

  // Every field: numbers numerically, names by bytes, mode values walked
  // together in name order.
  friend bool operator==(const ModeVariable& a, const ModeVariable& b);

 private:
  ModeVariable() = default;

  SharedText name_;
  std::uint64_t id_ = 0;
  double default_ = 0.0;
  ModeValues values_;
};

}  // namespace model
