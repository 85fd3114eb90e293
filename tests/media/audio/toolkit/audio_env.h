// Shared by the audio toolkit tests: direct calls of "cant" methods, a scratch folder.
#pragma once

#include <string>

#include "kernel/kel.h"

namespace audiotest {

// Calls a method the way code outside Kel does: looked up, then called with its own
// argument types (doubles included).
template <class R, class... A>
R call(void* x, const char* sel, A... args) {
    method m = object_getmethod(x, gensym(sel));
    return reinterpret_cast<R (*)(void*, A...)>(m)(x, args...);
}

// A fresh folder for one test; its path identifier.
std::string scratch(const char* name, short* path);

} // namespace audiotest
