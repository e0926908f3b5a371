// Whether the build checks the heap (AddressSanitizer): memory the foundation would keep for
// reuse goes straight back to the heap instead, so that the checks still see every block.
#pragma once

namespace kadrel::base {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kHeapChecked = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kHeapChecked = true;
#else
inline constexpr bool kHeapChecked = false;
#endif
#else
inline constexpr bool kHeapChecked = false;
#endif

}  // namespace kadrel::base
