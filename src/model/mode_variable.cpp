#include "model/mode_variable.hpp"

#include <cmath>

namespace model {

std::expected<ModeVariable, ContentError> ModeVariable::make(
    std::string_view name, std::uint64_t id, double default_value,
    std::vector<std::pair<std::string, double>> values) {
  if (!std::isfinite(default_value)) {
    return std::unexpected(ContentError{ContentErrorKind::NotFinite, "default"});
  }
  ModeVariable v;
  v.name_ = SharedText(name);
  v.id_ = id;
  v.default_ = default_value;
  for (auto& [mode, value] : values) {
    if (!std::isfinite(value)) {
      return std::unexpected(ContentError{ContentErrorKind::NotFinite, "values." + mode});
    }
    v.values_.insert_or_assign(SharedText(std::move(mode)), value);
  }
  return v;
}

double ModeVariable::value(std::string_view mode) const {
  auto it = values_.find(mode);
  return it == values_.end() ? default_ : it->second;
}

bool operator==(const ModeVariable& a, const ModeVariable& b) {
  if (&a == &b) return true;
  if (a.default_ != b.default_ || a.id_ != b.id_ || a.name_ != b.name_) return false;
  if (a.values_.size() != b.values_.size()) return false;
  for (auto x = a.values_.begin(), y = b.values_.begin(); x != a.values_.end(); ++x, ++y) {
    if (x->first != y->first || x->second != y->second) return false;
  }
  return true;
}

}  // namespace model
