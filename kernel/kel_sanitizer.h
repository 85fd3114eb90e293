// Whether this build runs under AddressSanitizer (gcc says so by a macro, clang by a
// feature test): code that hands out memory of its own steps aside there, since the
// sanitizer watches only the heap's blocks.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KEL_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KEL_UNDER_ASAN 1
#endif
#endif
#ifndef KEL_UNDER_ASAN
#define KEL_UNDER_ASAN 0
#endif
