#pragma once

// Test support: whether the tests were built with AddressSanitizer or
// ThreadSanitizer, whose shadow memory, quarantine and slower code change
// what memory and address-space figures mean.

namespace base::testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// A bound on a process's own peak memory, made for the plain build, scaled
// for the sanitizers' shadow memory and quarantine.
inline constexpr long kPeakMemoryScale = kSanitized ? 4 : 1;

}  // namespace base::testing
