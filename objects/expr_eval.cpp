// Expression evaluator: walks the prefix node list recursively. It reads only the
// nodes and the owner's slots and writes only the caller's result, so it needs no
// lock and allocates nothing.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "objects/expr_impl.h"

namespace kel::expr {
namespace {

// Values only ever hold K_INT, K_FLOAT or K_SYM (0 after a failure).
inline bool is_float(const Value& v) { return v.type == K_FLOAT; }
inline t_atom_long as_int(const Value& v) { return is_float(v) ? ftoi(v.w.f) : v.w.l; }
inline double as_dbl(const Value& v) { return is_float(v) ? v.w.f : (double)v.w.l; }
inline void set_int(Value* r, t_atom_long l) {
    r->type = K_INT;
    r->w.l = l;
}
inline void set_flt(Value* r, double f) {
    r->type = K_FLOAT;
    r->w.f = f;
}
// Signed overflow is undefined in C++, so the sums run on unsigned words and wrap: INT64_MAX + 1
// gives INT64_MIN. Integer arithmetic on user values should stay on these helpers.
inline t_atom_long wrap_add(t_atom_long a, t_atom_long b) { return (t_atom_long)((uint64_t)a + (uint64_t)b); }
inline t_atom_long wrap_sub(t_atom_long a, t_atom_long b) { return (t_atom_long)((uint64_t)a - (uint64_t)b); }
inline t_atom_long wrap_mul(t_atom_long a, t_atom_long b) { return (t_atom_long)((uint64_t)a * (uint64_t)b); }
// INT64_MIN / -1 does not fit in the type and can trap, so a divisor of -1 is turned into a
// wrapping negation. Callers must already have replaced a zero divisor.
inline t_atom_long int_div(t_atom_long a, t_atom_long b) { return b == -1 ? wrap_sub(0, a) : a / b; }
inline t_atom_long int_mod(t_atom_long a, t_atom_long b) { return b == -1 ? 0 : a % b; }

// The format attribute lets the compiler check the arguments of each call against its format
// string.
void run_err(t_object* owner, const char* fmt, ...) __attribute__((format(printf, 2, 3), cold, noinline));
void run_err(t_object* owner, const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // The finished text goes out through "%s", so a percent sign that came in with an argument is
    // not read as a conversion. Text beyond 255 characters is cut by vsnprintf.
    object_error(owner, "%s", buf);
}

// The source line numbers that name each operator in its operand messages.
int op_line(long num, bool left_bad, const Value& a) {
    switch (num) {
        case OP_MUL: return 632;
        // With a good left operand the number depends on the left type: an integer left with a
        // failed right gives 656, a float left gives 676, and a failed left gives 681 whatever the
        // right is.
        case OP_DIV: return left_bad ? 681 : (is_float(a) ? 676 : 656);
        case OP_MOD: return left_bad ? 739 : (is_float(a) ? 734 : 709);
        case OP_ADD: return 746;
        case OP_SUB: return 748;
        case OP_SHL: return 750;
        case OP_SHR: return 752;
        case OP_LT: return 754;
        case OP_LE: return 756;
        case OP_GT: return 758;
        case OP_GE: return 760;
        case OP_EQ: return 762;
        case OP_NE: return 764;
        case OP_BAND: return 766;
        case OP_XOR: return 768;
        case OP_BOR: return 770;
        case OP_LAND: return 772;
        case OP_LOR: return 774;
        default: return 0;
    }
}

// Returns null so that the caller can post and mark the failure in one assignment to p.
[[gnu::cold, gnu::noinline]] const Node* op_fail(const EvalCtx& c, const char* fmt, const Node* n) {
    object_error(c.owner, fmt, (void*)(intptr_t)n->w.l);
    return nullptr;
}

[[gnu::cold, gnu::noinline]] const Node* operand_fail(const EvalCtx& c, long num, const Value& a, const Value& b) {
    // Type 0 is the failure mark. The left side is tested first, so it is the one named when both
    // carry the mark.
    bool left_bad = a.type == 0;
    object_error(c.owner, "ex_eval(%d): bad %s type %ld", op_line(num, left_bad, a), left_bad ? "left" : "right",
                 left_bad ? a.type : b.type);
    return nullptr;
}

const Node* eval_tab(const EvalCtx& c, const Node* n, Value* r);
const Node* eval_func(const EvalCtx& c, const Node* n, Value* r);

inline Value make_int(t_atom_long l) {
    Value v;
    v.type = K_INT;
    v.w.l = l;
    return v;
}
inline Value make_flt(double f) {
    Value v;
    v.type = K_FLOAT;
    v.w.f = f;
    return v;
}
inline Value failed() {
    Value v;
    v.type = 0;
    v.w.l = 0;
    return v;
}

// The hot path: the value comes back in registers and p moves past the
// sub-expression, or becomes null after a failure.
Value ev(const EvalCtx& c, const Node*& p);

// Takes the kinds that ev does not handle inline: quoted inlet symbols, tables, functions and
// unexpected nodes. A function may have written a result before the failure shows in p, so the
// type is cleared again to keep null p and type 0 together.
[[gnu::noinline]] Value ev_other(const EvalCtx& c, const Node*& p) {
    Value v = failed();
    p = ex_eval(c, p, &v);
    if (!p) v.type = 0;
    return v;
}

// Evaluates the operator at p and its operands in prefix order. For + 2 * 3 4 the left operand is
// node 1, the right one starts at node 2, and p ends on node 5. The recursion goes as deep as the
// expression is nested.
Value ev_op(const EvalCtx& c, const Node*& p) {
    const Node* n = p;
    // opcode() stores the precedence above the low 16 bits: opcode(3, 17) is 196625, and the mask
    // brings back 17, which is OP_ADD.
    long num = n->w.l & 0xffff;
    if (num < OP_LOR || num > OP_LNOT) [[unlikely]] {
        p = op_fail(c, "ex_print: bad op 0x%p", n);
        return failed();
    }
    // The list ends with a K_END node, so this look-ahead stops an operator that has no operand at
    // all. An operand missing deeper in the list is caught when ex_eval meets K_END as an
    // unexpected type.
    if (n[1].type == K_END) [[unlikely]] {
        p = op_fail(c, "ex_eval: not enough nodes 1\n", n);
        return failed();
    }
    p = n + 1;
    // The unary operators are numbered last, from OP_NEG to OP_LNOT, so one comparison separates
    // them from the binary ones. Renumbering OpNum would break this and the range test above.
    if (num >= OP_NEG) {
        Value a = ev(c, p);
        if (!p) return failed();
        switch (num) {
            case OP_NEG: return is_float(a) ? make_flt(-a.w.f) : make_int(wrap_sub(0, a.w.l));
            case OP_NOT: return make_int(~as_int(a));
            default: return make_int(is_float(a) ? a.w.f == 0.0 : a.w.l == 0);
        }
    }
    // This test must come after the unary branch, because a unary operator with a one-node operand
    // may rightly have K_END at n[2].
    if (n[2].type == K_END) [[unlikely]] {
        p = op_fail(c, "ex_eval: not enough nodes 2\n", n);
        return failed();
    }
    Value a = ev(c, p);
    Value b = failed();
    // ev reads the node at p without a null test, so the right side is tried only when the left
    // side succeeded.
    if (p) b = ev(c, p);
    if (!p) [[unlikely]] {
        if (a.type != 0 && b.type == 0) operand_fail(c, num, a, b);
        else operand_fail(c, num, failed(), b);
        return failed();
    }
    // One float operand makes the arithmetic and the comparisons float: 1 + 2 is integer 3, 1 +
    // 2.0 is float 3.0. When fl is false, w.l can be read directly on both sides.
    bool fl = is_float(a) || is_float(b);
    // The three commonest arithmetic operators are tested ahead of the switch.
    if (num == OP_ADD) return fl ? make_flt(as_dbl(a) + as_dbl(b)) : make_int(wrap_add(a.w.l, b.w.l));
    if (num == OP_MUL) return fl ? make_flt(as_dbl(a) * as_dbl(b)) : make_int(wrap_mul(a.w.l, b.w.l));
    if (num == OP_SUB) return fl ? make_flt(as_dbl(a) - as_dbl(b)) : make_int(wrap_sub(a.w.l, b.w.l));
    switch (num) {
        case OP_DIV:
            // An integer dividend posts the error and divides by 1, so 7 / 0 gives 7. A float
            // dividend takes the other branch, which also divides by 1.0 but posts nothing.
            if (!is_float(a)) {
                bool zero = is_float(b) ? b.w.f == 0.0 : b.w.l == 0;
                if (zero) run_err(c.owner, "divide by zero detected");
                if (fl) return make_flt((double)a.w.l / (zero ? 1.0 : b.w.f));
                return make_int(int_div(a.w.l, zero ? 1 : b.w.l));
            } else {
                double d = as_dbl(b);
                return make_flt(a.w.f / (d == 0.0 ? 1.0 : d));
            }
        case OP_MOD: {
            // Modulo is always done on integers, and the zero test follows the truncation: 7 % 0.5
            // has divisor 0, posts the error, and then yields 7 % 1, which is 0.
            t_atom_long d = as_int(b);
            if (d == 0) {
                run_err(c.owner, "divide by zero detected");
                d = 1;
            }
            return make_int(int_mod(as_int(a), d));
        }
        // A comparison gives 1 or 0 in the common type of its operands, so 1 < 2.5 is float 1.0
        // while 1 < 2 is integer 1.
        case OP_LT: return fl ? make_flt(as_dbl(a) < as_dbl(b)) : make_int(a.w.l < b.w.l);
        case OP_LE: return fl ? make_flt(as_dbl(a) <= as_dbl(b)) : make_int(a.w.l <= b.w.l);
        case OP_GT: return fl ? make_flt(as_dbl(a) > as_dbl(b)) : make_int(a.w.l > b.w.l);
        case OP_GE: return fl ? make_flt(as_dbl(a) >= as_dbl(b)) : make_int(a.w.l >= b.w.l);
        case OP_EQ: return fl ? make_flt(as_dbl(a) == as_dbl(b)) : make_int(a.w.l == b.w.l);
        case OP_NE: return fl ? make_flt(as_dbl(a) != as_dbl(b)) : make_int(a.w.l != b.w.l);
        // Both operands have been evaluated by now, so nothing is short-circuited and a store() on
        // the right always runs. Floats are truncated first, so 0.5 counts as 0 here.
        case OP_LAND: return make_int(as_int(a) != 0 && as_int(b) != 0);
        case OP_LOR: return make_int(as_int(a) != 0 || as_int(b) != 0);
        case OP_BAND: return make_int(as_int(a) & as_int(b));
        case OP_BOR: return make_int(as_int(a) | as_int(b));
        case OP_XOR: return make_int(as_int(a) ^ as_int(b));
        // Shifting by 64 or more, or by a negative count, is undefined, so only the low six bits
        // of the count are used: 1 << 65 shifts by 1 and gives 2.
        case OP_SHL: return make_int((t_atom_long)((uint64_t)as_int(a) << (as_int(b) & 63)));
        case OP_SHR: return make_int(as_int(a) >> (as_int(b) & 63));
        default:
            p = op_fail(c, "ex_print: bad op 0x%p", n);
            return failed();
    }
}

inline Value ev(const EvalCtx& c, const Node*& p) {
    // Tests rather than a jump table: the branches of one expression predict well.
    const Node* n = p;
    // p must not be null here. Inlets and constants are one node long, so stepping past them is n
    // + 1.
    long t = n->type;
    if (t == K_IN_I) {
        p = n + 1;
        return make_int(c.slots[n->w.l].w.l);
    }
    if (t == K_IN_F) {
        p = n + 1;
        return make_flt(c.slots[n->w.l].w.f);
    }
    if (t == K_INT || t == K_FLOAT || t == K_SYM) {
        p = n + 1;
        return *n;
    }
    if (t == K_OP) return ev_op(c, p);
    return ev_other(c, p);
}

// Euclidean index into count values.
inline long wrap_index(t_atom_long i, long count) {
    // The remainder takes the sign of i, so negatives are lifted by one count: with 8 values,
    // index -3 leaves -3 and becomes 5, and index 10 becomes 2. count must be above 0.
    t_atom_long m = i % count;
    return (long)(m < 0 ? m + count : m);
}

// The value of a table at an index: 0, or 1 when the lookup fails.
int kel_ex_tab(t_object* owner, t_symbol* name, const Value* ix, Value* r) {
    t_atom_long* vals = nullptr;
    long count = 0;
    if (table_values(name, &vals, &count)) {
        object_error(owner, "no such table \"%s\"", name->s_name);
        set_int(r, 0);
        return 1;
    }
    // An empty table reads as 0 and is no failure. The test also has to come before wrap_index,
    // which would divide by zero.
    if (count <= 0 || !vals) {
        set_int(r, 0);
        return 0;
    }
    if (ix->type == K_SYM) {
        object_error(owner, "bad argument for table \"%s\"", name->s_name);
        return 1;
    }
    if (!is_float(*ix)) {
        // Integer index -1 yields the table's name as a symbol, the kind of value that table_arg
        // asks for. A float -1.0 does not come this way and reads the last value.
        if (ix->w.l == -1) {
            r->type = K_SYM;
            r->w.s = name;
        } else {
            set_int(r, vals[wrap_index(ix->w.l, count)]);
        }
        return 0;
    }
    double x = ix->w.f;
    double t = std::trunc(x);
    long i = wrap_index(ftoi(t), count);
    t_atom_long v = vals[i];
    double frac = x - t;
    // Interpolates towards the next value: with 10 and 20 at positions 0 and 1, index 0.25 gives
    // 12.5, stored as 12. The last value has no neighbour, and a negative index has a fraction of
    // 0 or less, so both give the plain value.
    if (i < count - 1 && frac > 0.0) {
        float diff = (float)wrap_sub(vals[i + 1], v);
        set_int(r, ftoi((double)v + (double)diff * frac));
    } else {
        set_int(r, v);
    }
    return 0;
}

const Node* eval_tab(const EvalCtx& c, const Node* n, Value* r) {
    // A K_TABLE node carries the name itself; the other kind carries an inlet number, and the name
    // is whatever symbol that slot holds at the moment.
    t_symbol* name = n->type == K_TABLE ? n->w.s : c.slots[n->w.l].w.s;
    if (!name) {
        object_error(c.owner, "no string for inlet %ld", (long)n->w.l + 1);
        return nullptr;
    }
    Value ix;
    ix.type = 0;
    const Node* p = ex_eval(c, n + 1, &ix);
    if (!p) return nullptr;
    // The index was read without trouble, but a failed lookup still has to return null so that the
    // whole expression fails.
    return kel_ex_tab(c.owner, name, &ix, r) ? nullptr : p;
}

const Node* eval_func(const EvalCtx& c, const Node* n, Value* r) {
    const Func* f = n->w.fn;
    if (!f->fn) return nullptr;
    // The limit must match the size of args below.
    if (f->nargs > 10) {
        object_error(c.owner, "eval_func: asking too many arguments");
        return nullptr;
    }
    Value args[10];
    const Node* p = n + 1;
    // The argument count comes from the function table, so exactly nargs sub-expressions are
    // consumed and p ends on the node after the call. After a failure ex_eval hands null straight
    // back, which leaves the remaining arguments at type 0.
    for (long i = 0; i < f->nargs; ++i) {
        args[i].type = 0;
        args[i].w.l = 0;
        p = ex_eval(c, p, &args[i]);
        if (!p) args[i].type = 0;
    }
    f->fn(c, f->nargs, args, r);
    return p;
}

// ---- the function table ----
using M1 = double (*)(double);
// Makes one FuncFn handler for each plain double function; the result is float even for an integer
// argument.
template <M1 F> void fn_math(const EvalCtx&, long, Value* a, Value* r) { set_flt(r, F(as_dbl(a[0]))); }

// The std math functions are overloaded, so these wrappers give the M1 template parameter one
// definite function each.
double ln(double d) { return std::log(d); }
double lg10(double d) { return std::log10(d); }
double sq(double d) { return std::sqrt(d); }
double ex(double d) { return std::exp(d); }
double sn(double d) { return std::sin(d); }
double cs(double d) { return std::cos(d); }
double tn(double d) { return std::tan(d); }
double asn(double d) { return std::asin(d); }
double acs(double d) { return std::acos(d); }
double atn(double d) { return std::atan(d); }
double snh(double d) { return std::sinh(d); }
double csh(double d) { return std::cosh(d); }
double tnh(double d) { return std::tanh(d); }
double rnd(double d) { return std::round(d); }
double cl(double d) { return std::ceil(d); }
double fl(double d) { return std::floor(d); }

bool both_int(const Value& a, const Value& b) { return !is_float(a) && !is_float(b); }

void fn_min(const EvalCtx&, long, Value* a, Value* r) {
    // Two integers are compared as integers, because large ones would lose digits as doubles. The
    // winner keeps its own type: min(2, 2.5) is integer 2. On a tie the second argument is
    // returned, so min(2, 2.0) is float.
    bool first = both_int(a[0], a[1]) ? a[0].w.l < a[1].w.l : as_dbl(a[0]) < as_dbl(a[1]);
    *r = first ? a[0] : a[1];
    if (r->type == K_IN_F) r->type = K_FLOAT;
}
void fn_max(const EvalCtx&, long, Value* a, Value* r) {
    bool first = both_int(a[0], a[1]) ? a[0].w.l > a[1].w.l : as_dbl(a[0]) > as_dbl(a[1]);
    *r = first ? a[0] : a[1];
    if (r->type == K_IN_F) r->type = K_FLOAT;
}
void fn_int(const EvalCtx&, long, Value* a, Value* r) { set_int(r, as_int(a[0])); }
void fn_float(const EvalCtx&, long, Value* a, Value* r) { set_flt(r, as_dbl(a[0])); }
void fn_pow(const EvalCtx&, long, Value* a, Value* r) {
    double p = std::pow(as_dbl(a[0]), as_dbl(a[1]));
    // Two integers give a truncated, saturated integer: pow(2, -1) is 0 and pow(2, 64) is
    // INT64_MAX.
    if (both_int(a[0], a[1])) set_int(r, ftoi(p));
    else set_flt(r, p);
}
void fn_atan2(const EvalCtx&, long, Value* a, Value* r) { set_flt(r, std::atan2(as_dbl(a[0]), as_dbl(a[1]))); }
void fn_fact(const EvalCtx&, long, Value* a, Value* r) {
    t_atom_long n = as_int(a[0]);
    // From 66 on the product holds 2^64 and has wrapped to 0 for good.
    if (n < 1 || n >= 66) {
        set_int(r, 0);
        return;
    }
    t_atom_long p = 1;
    // The product wraps once it leaves 64 bits, which starts at 21.
    for (t_atom_long i = 2; i <= n; ++i) p = wrap_mul(p, i);
    set_int(r, p);
}
void fn_random(const EvalCtx&, long, Value* a, Value* r) {
    // Only the low 16 bits of each bound count, read as signed: 40000 becomes -25536.
    t_atom_long lo = (int16_t)as_int(a[0]);
    t_atom_long hi = (int16_t)as_int(a[1]);
    t_atom_long x = rerand();
    // Scales 15 random bits to the span. For 0 and 10 the largest draw, 32767, gives 327670 >> 15
    // = 9, so with lo below hi the upper bound is never returned.
    set_int(r, lo + (((x & 32767) * (hi - lo)) >> 15));
}
void fn_abs(const EvalCtx&, long, Value* a, Value* r) {
    if (is_float(a[0])) set_flt(r, a[0].w.f < 0 ? -a[0].w.f : a[0].w.f);
    else set_int(r, a[0].w.l < 0 ? wrap_sub(0, a[0].w.l) : a[0].w.l);
}

// Resolves the table argument of size, sum, avg, Sum, Avg and store. False means the argument was
// not a symbol and the error is posted. An unknown table gives true with a count of 0, so callers
// must check the count before reading or dividing.
bool table_arg(const EvalCtx& c, const Value& v, const char* fn, t_atom_long** vals, long* count, Value* r) {
    // Set first, so that handlers which return early leave an integer 0 as their result.
    set_int(r, 0);
    if (v.type != K_SYM) {
        run_err(c.owner, "%s: need a table name", fn);
        return false;
    }
    *vals = nullptr;
    *count = 0;
    if (!v.w.s || table_values(v.w.s, vals, count) || !*vals) *count = 0;
    return true;
}

t_atom_long sum_range(const t_atom_long* v, long lo, long hi) {
    t_atom_long s = 0;
    for (long i = lo; i < hi; ++i) s = wrap_add(s, v[i]);
    return s;
}

void fn_size(const EvalCtx& c, long, Value* a, Value* r) {
    t_atom_long* v;
    long n;
    if (table_arg(c, a[0], "size", &v, &n, r)) set_int(r, n);
}
void fn_sum(const EvalCtx& c, long, Value* a, Value* r) {
    t_atom_long* v;
    long n;
    if (table_arg(c, a[0], "sum", &v, &n, r)) set_int(r, sum_range(v, 0, n));
}
void fn_avg(const EvalCtx& c, long, Value* a, Value* r) {
    t_atom_long* v;
    long n;
    // n > 0 guards the division. The average is an integer cut toward zero: 1, 2, 2 sums to 5 and
    // gives 1.
    if (table_arg(c, a[0], "avg", &v, &n, r) && n > 0) set_int(r, sum_range(v, 0, n) / n);
}
// lo and hi of Sum and Avg, clamped to the table; false after a posted error.
bool bounds(const EvalCtx& c, const char* fn, Value* a, long n, long* lo, long* hi) {
    // Type 0 marks an argument whose evaluation failed.
    if (is_float(a[1]) || is_float(a[2]) || a[1].type == K_SYM || a[2].type == K_SYM || a[1].type == 0 ||
        a[2].type == 0) {
        run_err(c.owner, "%s: boundries have to be int values", fn);
        return false;
    }
    t_atom_long l = a[1].w.l, h = a[2].w.l;
    if (l < 0) l = 0;
    // hi is exclusive, and -1 stands for the end of the table: with 8 values, 2 and -1 cover
    // indexes 2 to 7. Other negative values stay as they are and make an empty range, which the
    // callers skip with lo < hi.
    if (h == -1 || h > n) h = n;
    if (l > n) l = n;
    *lo = (long)l;
    *hi = (long)h;
    return true;
}
void fn_Sum(const EvalCtx& c, long, Value* a, Value* r) {
    t_atom_long* v;
    long n, lo, hi;
    if (!table_arg(c, a[0], "Sum", &v, &n, r) || !bounds(c, "Sum", a, n, &lo, &hi)) return;
    if (lo < hi) set_int(r, sum_range(v, lo, hi));
}
void fn_Avg(const EvalCtx& c, long, Value* a, Value* r) {
    t_atom_long* v;
    long n, lo, hi;
    if (!table_arg(c, a[0], "Avg", &v, &n, r) || !bounds(c, "Avg", a, n, &lo, &hi)) return;
    // Divided by the number of values summed, also when the range was clamped.
    if (lo < hi) set_int(r, sum_range(v, lo, hi) / (hi - lo));
}
void fn_store(const EvalCtx& c, long, Value* a, Value* r) {
    t_atom_long* v;
    long n;
    if (!table_arg(c, a[0], "store", &v, &n, r)) return;
    if (is_float(a[1]) || is_float(a[2]) || a[1].type == K_SYM || a[2].type == K_SYM) {
        run_err(c.owner, "store: arguments have to be integer");
        return;
    }
    t_atom_long value = a[2].w.l;
    if (n > 0) {
        // A negative index writes the first value instead of wrapping from the end as a table read
        // does. Larger ones wrap: 10 in a table of 8 writes index 2.
        long i = a[1].w.l < 0 ? 0 : wrap_index(a[1].w.l, n);
        v[i] = value;
        // Sent after the write, so whoever reacts to it can read the new value.
        table_changed(a[0].w.s);
    }
    // The stored value is the result, also when the table is unknown or empty and nothing was
    // written.
    set_int(r, value);
}
// The checksum of the object that evaluates expressions for another system and binds
// itself to "__sxformat__" meanwhile; -1 when nothing is bound there.
long ex_dochecksum(t_atom_long a, t_atom_long b, t_atom_long c) {
    static t_symbol* const holder = gensym("__sxformat__");
    static t_symbol* const sel = gensym("checksum");
    // The symbols are looked up once, but the binding is read afresh on each call because the
    // object is bound only for a time.
    void* o = holder->s_thing;
    method m = o && object_valid(o) ? object_getmethod(o, sel) : nullptr;
    if (!m) return -1;
    // The method delivers its answer through this byte. Results therefore lie in 0 to 255 and
    // cannot be confused with -1.
    unsigned char byte = 0;
    m(o, (long)a, (long)b, (long)c, &byte);
    return byte;
}
void ex_checksum(const EvalCtx& c, long, Value* a, Value* r) {
    long sum = ex_dochecksum(as_int(a[0]), as_int(a[1]), as_int(a[2]));
    if (sum < 0) {
        run_err(c.owner, "checksum: no current object");
        sum = 0;
    }
    set_int(r, sum);
}
void fn_bitfill(const EvalCtx&, long, Value* a, Value* r) { set_int(r, (as_int(a[0]) & 1) ? 127 : 0); }

// nargs must cover each a[] index its handler reads, since eval_func fills only that many. Names
// are case-sensitive: sum takes a whole table, Sum a range of it. The null name at the end stops
// find_func.
const Func s_funcs[] = {
    {"min", fn_min, 2},
    {"max", fn_max, 2},
    {"int", fn_int, 1},
    {"float", fn_float, 1},
    {"pow", fn_pow, 2},
    {"sqrt", fn_math<sq>, 1},
    {"exp", fn_math<ex>, 1},
    {"log10", fn_math<lg10>, 1},
    {"ln", fn_math<ln>, 1},
    {"log", fn_math<ln>, 1},
    {"sin", fn_math<sn>, 1},
    {"cos", fn_math<cs>, 1},
    {"tan", fn_math<tn>, 1},
    {"asin", fn_math<asn>, 1},
    {"acos", fn_math<acs>, 1},
    {"atan", fn_math<atn>, 1},
    {"atan2", fn_atan2, 2},
    {"sinh", fn_math<snh>, 1},
    {"cosh", fn_math<csh>, 1},
    {"tanh", fn_math<tnh>, 1},
    {"fact", fn_fact, 1},
    {"random", fn_random, 2},
    {"abs", fn_abs, 1},
    {"size", fn_size, 1},
    {"sum", fn_sum, 1},
    {"Sum", fn_Sum, 3},
    {"avg", fn_avg, 1},
    {"Avg", fn_Avg, 3},
    {"store", fn_store, 3},
    {"checksum", ex_checksum, 3},
    {"bitfill", fn_bitfill, 1},
    {"round", fn_math<rnd>, 1},
    {"ceil", fn_math<cl>, 1},
    {"floor", fn_math<fl>, 1},
    {nullptr, nullptr, 0},
};

} // namespace

const Func* func_table() { return s_funcs; }

const Func* find_func(const char* name, size_t len) {
    // The length is compared first because name need not end at len; it also keeps "log" from
    // matching "log10".
    for (const Func* f = s_funcs; f->name; ++f)
        if (std::strlen(f->name) == len && std::memcmp(f->name, name, len) == 0) return f;
    return nullptr;
}

const Node* ex_eval(const EvalCtx& c, const Node* n, Value* r) {
    // Null passes through silently, so a caller can chain evaluations and look at the pointer
    // afterwards.
    if (!n) return nullptr;
    switch (n->type) {
        case K_INT: case K_FLOAT: case K_SYM:
            *r = *n;
            return n + 1;
        case K_IN_I:
            r->type = K_INT;
            r->w.l = c.slots[n->w.l].w.l;
            return n + 1;
        case K_IN_F:
            r->type = K_FLOAT;
            r->w.f = c.slots[n->w.l].w.f;
            return n + 1;
        case K_QSYMIN:
            r->type = K_SYM;
            r->w.s = c.slots[n->w.l].w.s;
            return n + 1;
        case K_OP: {
            const Node* p = n;
            // ev_op moves its own copy of the pointer, and *r is written only on success.
            Value v = ev_op(c, p);
            if (p) *r = v;
            return p;
        }
        case K_TABLE: case K_IN_S: return eval_tab(c, n, r);
        case K_FUNC: return eval_func(c, n, r);
        // Kinds without a value of their own land here, among them K_END when a list stops too
        // early.
        default:
            object_error(c.owner, "ex_eval: unexpected type %d", (int)n->type);
            return nullptr;
    }
}

// Tables are objects of the class "tabledata" bound to their names; they hand out
// their values and count through "gettabhandle" and "getsize".
int table_values(t_symbol* name, t_atom_long** values, long* count) {
    static t_symbol* const cls = gensym("tabledata");
    static t_symbol* const get_handle = gensym("gettabhandle");
    static t_symbol* const get_size = gensym("getsize");
    void* o = name ? name->s_thing : nullptr;
    // Any object can be bound to a name, so validity and class are checked before the table
    // messages are sent. On a return of 1 the outputs are left untouched.
    if (!o || !object_valid(o) || object_classname(o) != cls) return 1;
    // The table hands out the address of its values pointer, which is read once here. The values
    // can be null while the size is not, so callers test both.
    t_atom_long** handle = nullptr;
    long size = 0;
    object_method(o, get_handle, &handle);
    object_method(o, get_size, &size);
    *values = handle ? *handle : nullptr;
    *count = size;
    return 0;
}

void table_changed(t_symbol* name) {
    static t_symbol* const cls = gensym("tabledata");
    static t_symbol* const modified = gensym("modified");
    void* o = name ? name->s_thing : nullptr;
    // A name that has no table bound to it is ignored without a message.
    if (o && object_valid(o) && object_classname(o) == cls) object_notify(o, modified, nullptr);
}

} // namespace kel::expr
