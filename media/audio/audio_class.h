// Shared by the audio classes: their methods are all called directly ("cant"), so each
// class lists them as a table of selectors and functions.
#pragma once

#include <initializer_list>
#include <utility>

#include "kernel/kel.h"

namespace kel::audio {

template <typename F>
method M(F f) {
    return reinterpret_cast<method>(f);
}

inline void add_cant_methods(t_class* c, std::initializer_list<std::pair<const char*, method>> table) {
    for (const auto& [name, fn] : table) class_addmethod(c, fn, name, A_CANT, 0);
}

}  // namespace kel::audio
