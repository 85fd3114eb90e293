// The symbol of a string literal, interned on first use and then read from a static:
// for hot paths that would otherwise hash the same text on every call.
#pragma once
#include <cstddef>
#include "kernel/kel.h"

namespace kel {

template <std::size_t N> struct SymText {
    char v[N];
    constexpr SymText(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) v[i] = s[i];
    }
};

template <SymText S> t_symbol* lit() {
    static t_symbol* const s = gensym(S.v);
    return s;
}

} // namespace kel
