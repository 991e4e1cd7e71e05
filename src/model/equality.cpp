#include "model/equality.hpp"

#include "model/design_token.hpp"
#include "model/image.hpp"
#include "model/mode_variable.hpp"
#include "model/named_style.hpp"
#include "model/node.hpp"

namespace model {
namespace {

// Equal when the diff reports no key added or removed and every changed
// value (a different record) is equal by content.
template <class M>
bool map_equal(const M& a, const M& b) {
  if (a.size() != b.size()) return false;
  if (M::same(a, b)) return true;
  bool equal = true;
  M::diff(a, b, [&](const auto& change) {
    if (!equal) return;
    if (!change.old_value || !change.new_value) {
      equal = false;
      return;
    }
    const auto& x = *change.old_value;
    const auto& y = *change.new_value;
    if constexpr (requires { *x == *y; }) {
      equal = x && y ? *x == *y : x == y;
    } else {
      equal = x == y;
    }
  });
  return equal;
}

}  // namespace

bool content_equal(const Document& a, const Document& b) {
  if (a.locked != b.locked || a.name != b.name) return false;
  if (a.pages.size() != b.pages.size()) return false;
  for (std::size_t i = 0; i < a.pages.size(); ++i) {
    if (!(a.pages[i] == b.pages[i])) return false;
  }
  return map_equal(a.nodes, b.nodes) && map_equal(a.uuids, b.uuids) &&
         map_equal(a.images, b.images) && a.attrs == b.attrs && map_equal(a.tokens, b.tokens) &&
         a.modes == b.modes && a.mode == b.mode && map_equal(a.text_styles, b.text_styles) &&
         map_equal(a.mode_variables, b.mode_variables);
}

}  // namespace model
