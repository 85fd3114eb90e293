// Test set-up for the parameter layer: the kernel, the patcher layer and the
// parameters started once; a plain owner object; a dial box class that takes part
// explicitly and a number box class that takes part through its value methods.
#pragma once

#include "params/params_impl.h"
#include "patcher/jpatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kparam {

void init();

// A plain object that can own a description.
t_object* new_owner();
// An object that records the notifications it hears, as "message".
t_object* new_listener();
std::vector<std::string>& heard();
// A description of a new plain owner, with its settings set in order ("parameter_type" 1 ...).
struct Desc {
    t_object* owner = nullptr;
    t_object* desc = nullptr;
    t_param_object* d() const { return (t_param_object*)desc; }
    ~Desc();
};
void set(t_object* x, const char* name, const char* text);
std::string get(t_object* x, const char* name);

// The dial: explicit parameter class (class defaults: unit style 0, maximum 127, type choice 1).
t_class* dial_class();
// The number box: takes part through getvalueof/setvalueof, so the kernel hook adds parameter mode.
t_class* number_class();
// The store: always a parameter, a blob of fixed type (type 3, flags 1), hidden from mapping.
t_class* store_class();
// How many times the number box's real "int" method ran, and the value of its last call.
long& number_int_calls();

// A patcher holding boxes made from box dictionaries.
std::string document(const std::vector<std::string>& boxes);
std::string dial_box(const char* id, const std::string& extra);

struct Capture {
    Capture();
    ~Capture();
    std::vector<std::string> lines;
    bool has(const std::string& part) const;
};

} // namespace kparam
