#pragma once

// persist::same_value decides whether two values held in a persistent
// container count as unchanged: a map update with a same value keeps the old
// root, and the diff reports "changed" only where it does not hold.
// Handles compare by identity (std::shared_ptr's == compares pointers; maps
// and vectors add overloads comparing storage); other types use ==. A type
// can supply its own overload in its namespace, found by argument lookup.

namespace persist {

template <class T>
bool same_value(const T& a, const T& b) {
  if constexpr (requires { static_cast<bool>(a == b); })
    return static_cast<bool>(a == b);
  else
    return false;  // not comparable: every replacement counts as a change
}

}  // namespace persist
