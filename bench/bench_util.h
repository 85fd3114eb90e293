// Small helpers shared by the benchmark programs.
#pragma once
#include <chrono>
#include <cstdio>

namespace kelbench {

using clock = std::chrono::steady_clock;

inline double seconds_since(clock::time_point t0) {
    return std::chrono::duration<double>(clock::now() - t0).count();
}

// One figure per line: NAME VALUE UNIT.
inline void report(const char* name, double value, const char* unit) {
    std::printf("%s %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

// Keeps the optimiser from dropping a computed value.
template <class T> inline void keep(T const& v) { asm volatile("" : : "g"(&v) : "memory"); }

} // namespace kelbench
