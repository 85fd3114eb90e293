// Expression language: evaluation of a compiled expression and compilation.
#include "bench/bench_util.h"
#include "kernel/kel.h"
#include "objects/expr_impl.h"

using namespace kel::expr;

// Times evaluation of one compiled expression twenty million times, then 100,000 rounds of
// compiling a longer text and freeing its nodes. A nonzero result from ex_new ends the program
// with exit code 1.
int main() {
    obex_init();
    Slot slots[9] = {};
    Node* nodes = nullptr;
    if (ex_new(nullptr, "$i1 * 2 + $f2", slots, &nodes)) return 1;
    slots[0].w.l = 3;
    slots[1].w.f = 0.5;
    EvalCtx c{nullptr, slots};
    Value r{};
    const long evals = 20000000;
    auto t0 = kelbench::clock::now();
    for (long i = 0; i < evals; ++i) {
        // The input changes on each pass while $f2 stays 0.5: i = 3 gives 3 * 2 + 0.5 = 6.5.
        slots[0].w.l = i;
        ex_eval(c, nodes, &r);
        kelbench::keep(r);
    }
    kelbench::report("expr_eval_ns", kelbench::seconds_since(t0) * 1e9 / (double)evals, "ns");
    free_nodes(nodes);

    const char* text = "($i1 + $i2) * 3 - min($f3, 2.25) / (40 + abs($i1))";   // 50 characters
    const long compiles = 100000;
    t0 = kelbench::clock::now();
    for (long i = 0; i < compiles; ++i) {
        Slot s[9] = {};
        Node* n = nullptr;
        if (ex_new(nullptr, text, s, &n)) return 1;
        free_nodes(n);
    }
    kelbench::report("expr_compile_us", kelbench::seconds_since(t0) * 1e6 / (double)compiles, "us");
    return 0;
}
