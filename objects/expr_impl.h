// Compiler and evaluator of the expression language, shared by "expr" and "if".
// Compilation keeps its state on the caller's stack and evaluation only reads the
// node list and the slots, so different objects may compile and evaluate at once.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/kel.h"

namespace kel::expr {

enum Kind : long {
    K_END = 0,
    K_INT = 1,
    K_FLOAT = 2,
    K_OP = 3,
    K_NAME = 4,
    K_TABLE = 5,
    K_FUNC = 6,
    K_SYM = 7,
    K_QSYMIN = 8,   // "$sN" in double quotes
    K_PGROUP = 9,
    K_BGROUP = 16,
    K_IN_I = 17,
    K_IN_F = 18,
    K_IN_S = 19,
    K_IN_SIG = 20,
};

struct Func;

union Word {
    t_atom_long l;
    double f;
    t_symbol* s;
    const Func* fn;
};

// A node of the compiled list, an inlet slot and a value share one shape.
struct Value {
    Word w;
    long type;
};
using Node = Value;
using Slot = Value;

static_assert(sizeof(Value) == 16, "value is a word and a kind");

constexpr long opcode(long prec, long num) { return prec * 65536 + num; }
enum OpNum : long {
    OP_SEMI = 1, OP_COMMA = 2, OP_LOR = 3, OP_LAND = 4, OP_BOR = 5, OP_XOR = 6, OP_BAND = 7,
    OP_NE = 8, OP_EQ = 9, OP_GE = 10, OP_GT = 11, OP_LE = 12, OP_LT = 13, OP_SHR = 14, OP_SHL = 15,
    OP_SUB = 16, OP_ADD = 17, OP_MOD = 18, OP_DIV = 19, OP_MUL = 20, OP_NEG = 21, OP_NOT = 22,
    OP_LNOT = 23, OP_RBRACKET = 24, OP_LBRACKET = 25, OP_RPAREN = 26, OP_LPAREN = 27,
};

struct EvalCtx {
    t_object* owner;   // posts run-time errors
    const Slot* slots;
};

using FuncFn = void (*)(const EvalCtx& c, long argc, Value* argv, Value* result);
struct Func {
    const char* name;
    FuncFn fn;
    long nargs;
};

// The entry of that exact name, or null.
const Func* find_func(const char* name, size_t len);
const Func* func_table();

// Compiles text: 0 with *nodes set (free with free_nodes), 1 after a posted error.
// The slot types of the inlets the text uses are written into slots.
int ex_new(t_object* owner, const char* text, Slot* slots, Node** nodes);
void free_nodes(Node* nodes);

// Evaluates the sub-expression at n into *r; the node after it, or null on failure.
const Node* ex_eval(const EvalCtx& c, const Node* n, Value* r);

// Table access by name: 0 and the values, or 1 when no table has the name.
int table_values(t_symbol* name, t_atom_long** values, long* count);
void table_changed(t_symbol* name);

// Saturating double to integer; not-a-number gives 0.
inline t_atom_long ftoi(double d) {
    if (d != d) return 0;
    if (d >= 9223372036854775807.0) return INT64_MAX;
    if (d <= -9223372036854775808.0) return INT64_MIN;
    return (t_atom_long)d;
}

// The box class of "expr" and "if": both answer numbers, "bang", "symbol", "set" and the
// typed value-slot selectors "in1".."in9", "ft1".."ft9", "sm1".."sm9". Box gives make,
// release, integer, flt, bang, symbol, set, assist and the slot handler tables in, ft, sm.
template <class X> using IntSlot = void (*)(X*, t_atom_long);
template <class X> using FloatSlot = void (*)(X*, double);
template <class X> using ListSlot = void (*)(X*, t_symbol*, long, t_atom*);

template <class Box>
void add_slot_methods(t_class* c) {
    for (int k = 1; k <= 9; ++k) {
        const std::string digit = std::to_string(k);
        class_addmethod(c, (method)Box::in[k - 1], ("in" + digit).c_str(), A_LONG, 0);
        class_addmethod(c, (method)Box::ft[k - 1], ("ft" + digit).c_str(), A_FLOAT, 0);
        class_addmethod(c, (method)Box::sm[k - 1], ("sm" + digit).c_str(), A_GIMME, 0);
    }
}

template <class Box>
t_class* expression_box_class(const char* name, long size) {
    t_class* c = class_new(name, (method)Box::make, (method)Box::release, size, nullptr, A_GIMME, 0);
    class_addmethod(c, (method)Box::integer, "int", A_LONG, 0);
    class_addmethod(c, (method)Box::flt, "float", A_FLOAT, 0);
    class_addmethod(c, (method)Box::bang, "bang", 0);
    class_addmethod(c, (method)Box::symbol, "symbol", A_GIMME, 0);
    class_addmethod(c, (method)Box::set, "set", A_GIMME, 0);
    add_slot_methods<Box>(c);
    class_addmethod(c, (method)Box::assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)stdinletinfo, "inletinfo", A_CANT, 0);
    class_register(gensym("box"), c);
    return c;
}

} // namespace kel::expr
