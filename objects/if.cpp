// The "if" box: a condition in the expression language, then a message to send
// when it holds and optionally another when it does not.
#include <cstdio>
#include <cstring>
#include <vector>

#include "kernel/kel.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_inout.h"
#include "objects/expr_impl.h"
#include "objects/kel_expr.h"
#include "kernel/kel_saturate.h"

namespace {

// Evaluates a condition and sends one of two prepared messages, to an outlet or to a named
// receiver. The constructor splits the arguments at "then" and "else", has the expression service
// compile the first part, and turns the clauses into buffers with numbered placeholders. Inlets
// store into one array of nine values, which feeds both the condition and the placeholders. The
// left inlet also triggers the evaluation, apart from its "set" message.
struct t_ifthen {
    t_object ob;
    // An expression object made by expr_new and owned here. It has no inlets of its own and is run
    // through expr_eval.
    t_object* cond;
    t_binbuf* then_msg;
    void* then_out;
    t_binbuf* else_msg;
    void* else_out;
    t_atom result;
    // Highest slot in use by the condition or a clause, at least 1. It decides how many inlets
    // exist and how many values the condition receives.
    long count;
    unsigned char types[9];   // 0 unused, 1 int, 2 float, 3 symbol, 4 signal
    // Each value is kept in the type of its slot, because expr_eval does not convert and would
    // pass over a mismatched atom.
    t_atom values[9];
};

t_class* s_if_class = nullptr;

enum ClauseKind { CLAUSE_OUT1, CLAUSE_OUT2, CLAUSE_BYNAME };

bool is_sym(const t_atom& a, t_symbol* s) { return (a.a_type == A_SYM || a.a_type == A_DOLLSYM) && a.a_w.w_sym == s; }

// Spreads a list over the slots from k upwards and drops what runs past the ninth. Numbers are
// converted to the slot's type, so 5 for a float slot is stored as 5.0; a symbol for a number slot
// posts an error and the old value stays.
void ifthen_lst(t_ifthen* x, long k, long ac, const t_atom* av) {
    for (long i = 0; i < ac && k + i <= 8; ++i) {
        long idx = k + i;
        const t_atom& a = av[i];
        unsigned char t = x->types[idx];
        t_atom& v = x->values[idx];
        // Compares a slot code with an atom type directly: codes 1, 2 and 3 equal A_LONG, A_FLOAT
        // and A_SYM, and must stay so. An unused slot takes an atom of whatever type.
        if (t == 0 || t == a.a_type) v = a;
        else if (t == 1 && a.a_type == A_FLOAT) atom_setlong(&v, kel_saturate<t_atom_long>(a.a_w.w_float));
        else if (t == 2 && a.a_type == A_LONG) atom_setfloat(&v, (double)a.a_w.w_long);
        else object_error(&x->ob, "type conflict, %d, if %d, in %d", (int)idx, (int)t, (int)a.a_type);
    }
}

void ifthen_bang(t_ifthen* x) {
    // If the condition cannot be evaluated, neither clause is sent.
    if (!expr_eval(x->cond, x->count, x->values, &x->result)) return;
    // Any set bit counts as true: -0.0 and not-a-number as well.
    bool yes = x->result.a_w.w_long != 0;
    t_binbuf* b = yes ? x->then_msg : x->else_msg;
    // The buffer is null when there is no else clause, and a false condition then does nothing. A
    // clause that sends by name has a null outlet, as its receiver is named in the message.
    if (b) binbuf_eval(b, 9, x->values, yes ? x->then_out : x->else_out);
}

// A number for a symbol slot is not stored, but the condition is still evaluated with the old
// value.
void ifthen_int(t_ifthen* x, t_atom_long n) {
    unsigned char t = x->types[0];
    if (t == 0 || t == 1) atom_setlong(&x->values[0], n);
    else if (t == 2) atom_setfloat(&x->values[0], (double)n);
    ifthen_bang(x);
}
void ifthen_float(t_ifthen* x, double f) {
    unsigned char t = x->types[0];
    if (t == 0 || t == 2) atom_setfloat(&x->values[0], f);
    else if (t == 1) atom_setlong(&x->values[0], (t_atom_long)f);
    ifthen_bang(x);
}
void ifthen_list(t_ifthen* x, t_symbol*, long ac, t_atom* av) {
    ifthen_lst(x, 0, ac, av);
    ifthen_bang(x);
}
// Same storing as ifthen_list, without the evaluation.
void ifthen_set(t_ifthen* x, t_symbol*, long ac, t_atom* av) { ifthen_lst(x, 0, ac, av); }

// Values 2 to 9 from inlets 2 to 9; there is no value 10, so slot 9 does nothing.
void ifthen_store(t_ifthen* x, long k, t_atom a) {
    if (k <= 8) ifthen_lst(x, k, 1, &a);
}
// Wraps a plain number as an atom, so the separate inlets share the type rules of ifthen_lst.
t_atom long_atom(t_atom_long n) {
    t_atom a;
    atom_setlong(&a, n);
    return a;
}
t_atom float_atom(double f) {
    t_atom a;
    atom_setfloat(&a, f);
    return a;
}
void ifthen_in1(t_ifthen* x, t_atom_long n) { ifthen_store(x, 1, long_atom(n)); }
void ifthen_in2(t_ifthen* x, t_atom_long n) { ifthen_store(x, 2, long_atom(n)); }
void ifthen_in3(t_ifthen* x, t_atom_long n) { ifthen_store(x, 3, long_atom(n)); }
void ifthen_in4(t_ifthen* x, t_atom_long n) { ifthen_store(x, 4, long_atom(n)); }
void ifthen_in5(t_ifthen* x, t_atom_long n) { ifthen_store(x, 5, long_atom(n)); }
void ifthen_in6(t_ifthen* x, t_atom_long n) { ifthen_store(x, 6, long_atom(n)); }
void ifthen_in7(t_ifthen* x, t_atom_long n) { ifthen_store(x, 7, long_atom(n)); }
void ifthen_in8(t_ifthen* x, t_atom_long n) { ifthen_store(x, 8, long_atom(n)); }
void ifthen_in9(t_ifthen* x, t_atom_long n) { ifthen_store(x, 9, long_atom(n)); }
void ifthen_ft1(t_ifthen* x, double f) { ifthen_store(x, 1, float_atom(f)); }
void ifthen_ft2(t_ifthen* x, double f) { ifthen_store(x, 2, float_atom(f)); }
void ifthen_ft3(t_ifthen* x, double f) { ifthen_store(x, 3, float_atom(f)); }
void ifthen_ft4(t_ifthen* x, double f) { ifthen_store(x, 4, float_atom(f)); }
void ifthen_ft5(t_ifthen* x, double f) { ifthen_store(x, 5, float_atom(f)); }
void ifthen_ft6(t_ifthen* x, double f) { ifthen_store(x, 6, float_atom(f)); }
void ifthen_ft7(t_ifthen* x, double f) { ifthen_store(x, 7, float_atom(f)); }
void ifthen_ft8(t_ifthen* x, double f) { ifthen_store(x, 8, float_atom(f)); }
void ifthen_ft9(t_ifthen* x, double f) { ifthen_store(x, 9, float_atom(f)); }
template <int K> void ifthen_sm(t_ifthen* x, t_symbol*, long ac, t_atom* av) {
    // Takes one atom per message, and an empty message leaves the value alone.
    if (K > 8 || ac < 1) return;
    ifthen_lst(x, K, 1, av);
}

void ifthen_assist(t_ifthen*, void*, long io, long index, char* s) {
    if (io == 2) {
        if (index == 0) snprintf(s, 256, " Message Following \"then\" or \"else\"");
        else snprintf(s, 256, " Message if \"out2\" Follows then or else");
    } else {
        snprintf(s, 256, "int = $i%ld, float = $f%ld", index + 1, index + 1);
    }
}

// Tests each part because ifthen_new also frees an object whose condition failed to compile,
// before any clause exists.
void ifthen_free(t_ifthen* x) {
    if (x->then_msg) object_free(x->then_msg);
    if (x->else_msg) object_free(x->else_msg);
    if (x->cond) object_free(x->cond);
}

// A value reference "$i1" ... "$s9" in a message: its number, and its kind letter; 0 for anything else.
long isdollarsym(const t_atom& a, char* kind) {
    if (a.a_type != A_SYM && a.a_type != A_DOLLSYM) return 0;
    const char* n = a.a_w.w_sym ? a.a_w.w_sym->s_name : "";
    // The tests run left to right and stop at the first mismatch, so a name as short as "$" is not
    // read past its terminator.
    if (n[0] != '$' || (n[1] != 'i' && n[1] != 'f' && n[1] != 's') || n[2] < '1' || n[2] > '9') return 0;
    *kind = n[1];
    return n[2] - '0';
}

// A then- or else-clause into a message buffer with "$1"..."$9" for the value references.
t_binbuf* ifthen_initmsg(t_ifthen* x, long ac, const t_atom* av, ClauseKind* kind) {
    static t_symbol* const s_send = gensym("send");
    static t_symbol* const s_out2 = gensym("out2");
    // Works on a copy, leaving the caller's arguments unchanged.
    std::vector<t_atom> atoms(av, av + ac);
    *kind = CLAUSE_OUT1;
    if (!atoms.empty() && is_sym(atoms[0], s_send)) {
        // A leading semicolon makes the evaluated buffer address a receiver by name, so "send foo
        // 1" becomes "; foo 1".
        atoms[0].a_type = A_SEMI;
        atoms[0].a_w.w_long = 0;
        *kind = CLAUSE_BYNAME;
    } else if (!atoms.empty() && is_sym(atoms[0], s_out2)) {
        // The word picks the outlet and is not part of the message.
        atoms.erase(atoms.begin());
        *kind = CLAUSE_OUT2;
    }
    for (t_atom& a : atoms) {
        char kind = 0;
        long d = isdollarsym(a, &kind);
        if (!d) continue;
        const char n[2] = {'$', kind};
        // The condition does not use this slot, so the first clause to mention it sets its type:
        // with $i2 after "then" and $f2 after "else", slot 2 stays int. An int slot already holds
        // 0 from the constructor.
        if (x->types[d - 1] == 0) {
            x->types[d - 1] = n[1] == 'i' ? 1 : n[1] == 'f' ? 2 : 3;
            if (n[1] == 'f') atom_setfloat(&x->values[d - 1], 0.0);
            else if (n[1] == 's') atom_setsym(&x->values[d - 1], gensym(""));
        }
        // A reference found only in a clause still needs an inlet: $i4 raises a count of 1 to 4.
        if (d > x->count) x->count = d;
        // "$f3" becomes placeholder 3, which is filled from values[2] when the message is sent.
        a.a_type = A_DOLLAR;
        a.a_w.w_long = d;
    }
    t_binbuf* b = binbuf_new();
    if (b) binbuf_set(b, nullptr, (short)atoms.size(), atoms.empty() ? nullptr : atoms.data());
    return b;
}

// Splits at the first "then", and at the first "else" after it. Returns null if "then" is missing,
// allocation fails or the condition does not compile.
void* ifthen_new(t_symbol*, long ac, t_atom* av) {
    static t_symbol* const s_then = gensym("then");
    static t_symbol* const s_else = gensym("else");
    long then_at = -1;
    for (long i = 0; i < ac; ++i)
        if (is_sym(av[i], s_then)) {
            then_at = i;
            break;
        }
    if (then_at < 0) {
        object_error(static_cast<t_object*>(gensym("#B")->s_thing), "if: missing then");
        return nullptr;
    }
    if (!s_if_class) ifthen_initclass();
    auto* x = static_cast<t_ifthen*>(object_alloc(s_if_class));
    if (!x) return nullptr;
    // Cleared before anything can fail, since ifthen_free looks at these pointers.
    x->cond = nullptr;
    x->then_msg = x->else_msg = nullptr;
    x->then_out = x->else_out = nullptr;
    atom_setlong(&x->result, 0);
    t_atom kinds[9];
    // kinds receives slot codes from 0 to 4 in a_type; its values are not filled in and must not
    // be read.
    x->cond = expr_new(then_at, av, kinds);
    if (!x->cond) {
        object_free(x);
        return nullptr;
    }
    x->count = 1;
    // For "$i1 > $f3" the types are 1, 0, 2 and then zeros, which gives a count of 3. Starting
    // values match their slot types, so the first evaluation can load them.
    for (int k = 0; k < 9; ++k) {
        x->types[k] = (unsigned char)kinds[k].a_type;
        if (x->types[k] == 2) atom_setfloat(&x->values[k], 0.0);
        else if (x->types[k] == 3 || x->types[k] == 4) atom_setsym(&x->values[k], gensym(""));
        else atom_setlong(&x->values[k], 0);
        if (x->types[k]) x->count = k + 1;
    }
    long else_at = -1;
    for (long i = then_at + 1; i < ac; ++i)
        if (is_sym(av[i], s_else)) {
            else_at = i;
            break;
        }
    long then_end = else_at < 0 ? ac : else_at;
    // The default for a missing else clause is "by name", as that kind asks for no outlet.
    ClauseKind tk = CLAUSE_OUT1, ek = CLAUSE_BYNAME;
    // The clauses come before the inlets are made, because they can add slots and raise count.
    x->then_msg = ifthen_initmsg(x, then_end - then_at - 1, av + then_at + 1, &tk);
    if (else_at >= 0) x->else_msg = ifthen_initmsg(x, ac - else_at - 1, av + else_at + 1, &ek);

    // Made before the first outlet because new outlets go to the left, which puts this one on the
    // right.
    void* out2 = (tk == CLAUSE_OUT2 || ek == CLAUSE_OUT2) ? outlet_new(x, nullptr) : nullptr;
    // Left out only when neither clause uses an outlet. "then out2 bang" without an else still
    // gets it, so that the second outlet really is the second.
    void* out1 = (tk == CLAUSE_BYNAME && ek == CLAUSE_BYNAME) ? nullptr : outlet_new(x, nullptr);
    x->then_out = tk == CLAUSE_OUT2 ? out2 : tk == CLAUSE_OUT1 ? out1 : nullptr;
    x->else_out = ek == CLAUSE_OUT2 ? out2 : ek == CLAUSE_OUT1 ? out1 : nullptr;

    static const char* const in_sel[] = {"", "in1", "in2", "in3", "in4", "in5", "in6", "in7", "in8"};
    static const char* const ft_sel[] = {"", "ft1", "ft2", "ft3", "ft4", "ft5", "ft6", "ft7", "ft8"};
    static const char* const sm_sel[] = {"", "sm1", "sm2", "sm3", "sm4", "sm5", "sm6", "sm7", "sm8"};
    // Runs from right to left, like the inlets of "expr". Slot n answers to selector n - 1, so a
    // count of 3 with a float $f3 makes "ft2" and then "in1". Unused slots in between get int
    // inlets to keep the positions right.
    for (long n = x->count; n >= 2; --n) {
        unsigned char t = x->types[n - 1];
        if (t == 0 || t == 1) inlet4(x, x, "int", in_sel[n - 1]);
        else if (t == 2) inlet4(x, x, "float", ft_sel[n - 1]);
        else if (t == 3) inlet4(x, x, "symbol", sm_sel[n - 1]);
    }
    return x;
}

// What the shared box class set-up takes from "if".
struct IfBox {
    static constexpr auto make = ifthen_new;
    static constexpr auto release = ifthen_free;
    static constexpr auto integer = ifthen_int;
    static constexpr auto flt = ifthen_float;
    static constexpr auto bang = ifthen_bang;
    static constexpr auto symbol = ifthen_list;
    static constexpr auto set = ifthen_set;
    static constexpr auto assist = ifthen_assist;
    // Entry i serves slot i + 1; the ninth fills the table and stores nothing.
    static constexpr kel::expr::IntSlot<t_ifthen> in[9] = {ifthen_in1, ifthen_in2, ifthen_in3, ifthen_in4, ifthen_in5,
                                                            ifthen_in6, ifthen_in7, ifthen_in8, ifthen_in9};
    static constexpr kel::expr::FloatSlot<t_ifthen> ft[9] = {ifthen_ft1, ifthen_ft2, ifthen_ft3, ifthen_ft4, ifthen_ft5,
                                                              ifthen_ft6, ifthen_ft7, ifthen_ft8, ifthen_ft9};
    static constexpr kel::expr::ListSlot<t_ifthen> sm[9] = {ifthen_sm<1>, ifthen_sm<2>, ifthen_sm<3>,
                                                             ifthen_sm<4>, ifthen_sm<5>, ifthen_sm<6>,
                                                             ifthen_sm<7>, ifthen_sm<8>, ifthen_sm<9>};
};

} // namespace


// Called from ifthen_new as well, so the class exists whichever route comes first; repeated calls
// do nothing.
void ifthen_initclass(void) {
    if (s_if_class) return;
    s_if_class = kel::expr::expression_box_class<IfBox>("if", (long)sizeof(t_ifthen));
}
