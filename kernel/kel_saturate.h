// Float to integer the one way Kel converts: truncated toward zero, saturated at the
// integer type's range, and NaN gives 0, so no conversion is undefined.
#pragma once

#include <cmath>
#include <limits>

template <class I = long long>
constexpr I kel_saturate(double d) {
    constexpr I lo = std::numeric_limits<I>::min(), hi = std::numeric_limits<I>::max();
    if (d != d) return 0;
    // double(hi) rounds up to a power of two for 64 bits, which no value in range reaches.
    if (d >= double(hi)) return hi;
    if (d <= double(lo)) return lo;
    return I(d);
}

// Integer sums that stop at the type's range instead of overflowing.
template <class I>
constexpr I kel_saturating_add(I a, I b) {
    I r{};
    if (!__builtin_add_overflow(a, b, &r)) return r;
    return b > 0 ? std::numeric_limits<I>::max() : std::numeric_limits<I>::min();
}
template <class I>
constexpr I kel_saturating_sub(I a, I b) {
    I r{};
    if (!__builtin_sub_overflow(a, b, &r)) return r;
    return b < 0 ? std::numeric_limits<I>::max() : std::numeric_limits<I>::min();
}

// The decimal digits at p, read up to the first other character (p is left there); a
// number past the range of long reads as its largest value.
inline long kel_saturating_digits(const char*& p) {
    long n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        int d = *p - '0';
        n = n > (std::numeric_limits<long>::max() - d) / 10 ? std::numeric_limits<long>::max() : n * 10 + d;
    }
    return n;
}
