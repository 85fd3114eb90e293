// Fixtures for the expression tests: a recorder of outlet messages, named tables,
// and boxes made from message text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/kel.h"
#include "kernel/kel_inout.h"
#include "objects/kel_expr.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/support/post_capture.h"

namespace keltest {

// Every message it receives, as text ("int 5", "float 1.5", "bang", "foo 1 2").
struct Recorder {
    t_object ob;
    std::vector<std::string>* got;
};

Recorder* recorder_new();
void recorder_free(Recorder* r);
inline std::vector<std::string>& received(Recorder* r) { return *r->got; }

// A "tabledata" object bound to name holding values; freed with table_free.
t_object* table_new(const char* name, std::vector<t_atom_long> values);
void table_free(t_object* t);
std::vector<t_atom_long> table_contents(t_object* t);

// A box made as the patcher would, from its arguments' text; null when refused.
t_object* box_new(const char* classname, const char* args);
// Sends a message given as text ("int 3", "set 1 2") to an object or inlet.
void send_text(void* target, const char* text);
// The inlet n of x (0 is x itself).
inline void* inlet_at(t_object* x, long n) { return inlet_nth(x, n); }

// A box with a recorder on every outlet; frees both.
struct Recorded {
    t_object* x;
    std::vector<Recorder*> outs;
    explicit Recorded(t_object* obj) : x(obj) {
        for (long i = 0; x && i < outlet_count(x); ++i) {
            outs.push_back(recorder_new());
            outlet_add(outlet_nth(x, i), outs.back());
        }
    }
    ~Recorded() {
        if (x) object_free(x);
        for (auto* r : outs) recorder_free(r);
    }
    Recorded(const Recorded&) = delete;
    Recorded& operator=(const Recorded&) = delete;
    // What one outlet sent since the last call.
    std::vector<std::string> take(long outlet) {
        std::vector<std::string> v;
        v.swap(received(outs[(size_t)outlet]));
        return v;
    }
    // What each outlet sent since the last call, left to right.
    std::vector<std::vector<std::string>> take() {
        std::vector<std::vector<std::string>> v;
        for (auto* r : outs) {
            v.push_back(received(r));
            received(r).clear();
        }
        return v;
    }
};

class ExprTest : public KernelTest {
protected:
    static void SetUpTestSuite() {
        KernelTest::SetUpTestSuite();
        expr_initclass();
        ifthen_initclass();
    }
};

} // namespace keltest
