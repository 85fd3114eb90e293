// The two-operand operator boxes: arithmetic, comparison, logic, bitwise and shifts.
// The left inlet is hot, the right one stores. An integer argument (or none) makes the
// 64-bit integer form, a float argument the double form.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kernel/kel_hotpath.h"
#include "objects/kel_objects.h"
#include "objects/objects_impl.h"

using namespace kelobj;

namespace {

// Computes a result from two stored operands when the left inlet gets a number or a bang. An
// operator has an integer class and, if g_ops allows it, a float class; both use this struct, and
// binop_new picks between them by the type of the first argument. Templates generate the handlers
// per operator, and mkfix and mkflt register them. Left handlers store their operand and
// calculate, while right ones only store. obj2_init must run before a box is made, since it fills
// in the class pointers.
struct t_binop {
    t_object ob;
    // The class fixes which member is in use: integer handlers touch only l and float ones only f,
    // so a handler registered with the wrong class would read the other type's bits.
    union {
        t_atom_long l;
        double f;
    } left, right;
    void* out;
    t_object* single;  // the outlet's one receiver, kept here by the outlet: one load a hop
};

// These values index g_ops and s_ctors, so a new operator needs its entry at the same position in
// all three; NOPS stays last as the count.
enum Op { PLUS, MINUS, TIMES, DIV, GT, GE, LT, LE, EE, NE, LA, BA, LO, BO, PC, RS, LS, NOPS };

struct OpInfo {
    const char* name;
    const char* longname;
    bool has_float;
    t_class* ic;
    t_class* fc;
};

OpInfo g_ops[NOPS] = {
    {"+", "plus", true, nullptr, nullptr},          {"-", "minus", true, nullptr, nullptr},
    {"*", "times", true, nullptr, nullptr},         {"/", "div", true, nullptr, nullptr},
    {">", "greaterthan", true, nullptr, nullptr},   {">=", "greaterthaneq", true, nullptr, nullptr},
    {"<", "lessthan", true, nullptr, nullptr},      {"<=", "lessthaneq", true, nullptr, nullptr},
    {"==", "equals", true, nullptr, nullptr},       {"!=", "notequals", true, nullptr, nullptr},
    {"&&", "logand", false, nullptr, nullptr},      {"&", "bitand", false, nullptr, nullptr},
    {"||", "logor", false, nullptr, nullptr},       {"|", "bitor", false, nullptr, nullptr},
    {"%", "modulo", true, nullptr, nullptr},        {">>", "shiftright", false, nullptr, nullptr},
    {"<<", "shiftleft", false, nullptr, nullptr},
};

// Only the chosen branch is compiled in, so an instantiation has no run-time test of the operator.
// Comparisons and logic give 1 or 0. The helpers keep edge cases defined: a zero divisor gives 0,
// and a shift count is taken modulo 64, so 1 << 65 is 2. The final branch is LS.
template <Op O>
inline t_atom_long icalc(t_atom_long a, t_atom_long b) {
    if constexpr (O == PLUS) return wadd(a, b);
    else if constexpr (O == MINUS) return wsub(a, b);
    else if constexpr (O == TIMES) return wmul(a, b);
    else if constexpr (O == DIV) return wdiv(a, b);
    else if constexpr (O == GT) return a > b;
    else if constexpr (O == GE) return a >= b;
    else if constexpr (O == LT) return a < b;
    else if constexpr (O == LE) return a <= b;
    else if constexpr (O == EE) return a == b;
    else if constexpr (O == NE) return a != b;
    else if constexpr (O == LA) return a && b;
    else if constexpr (O == BA) return a & b;
    else if constexpr (O == LO) return a || b;
    else if constexpr (O == BO) return a | b;
    else if constexpr (O == PC) return wmod(a, b);
    else if constexpr (O == RS) return wshr(a, b);
    else return wshl(a, b);
}

// The handlers end in the outlet call, so that a chain of operators runs as jumps.
template <Op O>
KEL_HOT_PATH void* ibang(t_binop* x) {
    return outlet_int_single(x->out, outlet_single_get(x->single), icalc<O>(x->left.l, x->right.l));
}
// Stores n first, so a later bang repeats the calculation with it and whatever the right operand
// is then.
template <Op O>
KEL_HOT_PATH void* iint(t_binop* x, t_atom_long n) {
    x->left.l = n;
    return outlet_int_single(x->out, outlet_single_get(x->single), icalc<O>(n, x->right.l));
}
// Truncates before calculating: 2.9 into + 1 gives 3, not 3.9.
template <Op O>
KEL_HOT_PATH void* ifloat(t_binop* x, double f) {
    return iint<O>(x, ftoi(f));
}

// Arithmetic sends floats, but comparisons send the int 1 or 0. The remainder takes the sign of
// the left operand: -7.5 % 2. gives -1.5. The last branch is NE, so a float operator added without
// a branch of its own would compare for inequality.
template <Op O>
KEL_HOT_PATH void* fbang(t_binop* x) {
    double a = x->left.f, b = x->right.f;
    t_object* t = outlet_single_get(x->single);
    if constexpr (O == PLUS) return outlet_float_single(x->out, t, a + b);
    else if constexpr (O == MINUS) return outlet_float_single(x->out, t, a - b);
    else if constexpr (O == TIMES) return outlet_float_single(x->out, t, a * b);
    else if constexpr (O == DIV) return outlet_float_single(x->out, t, a * b);   // b holds the reciprocal
    else if constexpr (O == PC) return outlet_float_single(x->out, t, std::fmod(a, b));
    else if constexpr (O == GT) return outlet_int_single(x->out, t, a > b);
    else if constexpr (O == GE) return outlet_int_single(x->out, t, a >= b);
    else if constexpr (O == LT) return outlet_int_single(x->out, t, a < b);
    else if constexpr (O == LE) return outlet_int_single(x->out, t, a <= b);
    else if constexpr (O == EE) return outlet_int_single(x->out, t, a == b);
    else return outlet_int_single(x->out, t, a != b);
}
template <Op O>
KEL_HOT_PATH void* ffloat(t_binop* x, double f) {
    x->left.f = f;
    return fbang<O>(x);
}
template <Op O>
KEL_HOT_PATH void* fint(t_binop* x, t_atom_long n) {
    return ffloat<O>(x, (double)n);
}

void ibinop_set(t_binop* x, t_atom_long n) { x->left.l = n; }
void ibinop_in1(t_binop* x, t_atom_long n) { x->right.l = n; }
// A zero becomes 1, so / passes the left operand through and % gives 0.
void div_in1(t_binop* x, t_atom_long n) { x->right.l = n ? n : 1; }
void fbinop_set(t_binop* x, double f) { x->left.f = f; }
void fbinop_ft1(t_binop* x, double f) { x->right.f = f; }
// Keeps the reciprocal so that fbang multiplies instead of dividing: 4. is stored as 0.25, and 10.
// then gives 2.5. The result can differ from a true division in the last bit, and a zero is stored
// as infinity.
void fdiv_ft1(t_binop* x, double f) { x->right.f = 1.0 / f; }

// The first word of the box's text; 0, or -1 when there is no box or no text.
long binop_opname(t_binop* x, char* buf) {
    t_object* box = nullptr;
    if (object_obex_lookup(x, gensym("#B"), &box) || !box) return -1;
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(box, gensym("text"), &ac, &av) || ac < 1) {
        sysmem_freeptr(av);
        return -1;
    }
    char* text = nullptr;
    long size = 0;
    atom_gettext(ac, av, &size, &text, OBEX_UTIL_ATOM_GETTEXT_SYM_NO_QUOTE);
    sysmem_freeptr(av);
    if (!text || !text[0]) {
        sysmem_freeptr(text);
        return -1;
    }
    long i = 0;
    // Stops at the first space, so the text + 5 gives +. At most 255 characters and the ending
    // zero are written, so buf must hold 256.
    for (; text[i] && text[i] != ' ' && i < 255; ++i) buf[i] = text[i];
    buf[i] = 0;
    sysmem_freeptr(text);
    return 0;
}

void binop_assist(t_binop* x, void* b, long m, long a, char* s) {
    (void)b;
    if (m == 1) {   // inlet
        if (a == 0) std::snprintf(s, 512, "Set Left Operand, Trigger the Calculation");
        else if (a == 1) std::snprintf(s, 512, "Set Right Operand");
        else s[0] = 0;
        return;
    }
    char name[256];
    if (binop_opname(x, name) == 0) std::snprintf(s, 512, "Result = Left %s Right", name);
    else std::snprintf(s, 512, "Result");
}

// Only the first argument counts. None, an int or a symbol makes the integer form, the symbol
// counting as 0; a float makes the float form. A null return means that no object was made.
t_binop* binop_new(Op op, long ac, t_atom* av) {
    OpInfo& info = g_ops[op];
    t_atom zero;
    atom_setlong(&zero, 0);
    const t_atom* arg = ac > 0 && av ? av : &zero;
    t_binop* x;
    bool flt = arg->a_type == A_FLOAT;
    if (flt) {
        if (!info.has_float) {
            object_error(box_being_made(), "int only");
            return nullptr;
        }
        x = static_cast<t_binop*>(object_alloc(info.fc));
        if (!x) return nullptr;
        x->left.f = 0.0;
        x->right.f = arg->a_w.w_float;
        bool fout = op == PLUS || op == MINUS || op == TIMES || op == DIV;
        x->out = outlet_new(x, fout ? "float" : "int");
        outlet_setsingleslot(x->out, &x->single);
        // floatin delivers the right inlet's numbers as ft1, and intin below as in1; mkflt and
        // mkfix register the setters under these names.
        floatin(x, 1);
        // The argument must be stored the way fdiv_ft1 stores later values, since fbang multiplies
        // by it.
        if (op == DIV) x->right.f = 1.0 / x->right.f;
        if (op == PC && x->right.f == 0.0) x->right.f = 1.0;
    } else {
        x = static_cast<t_binop*>(object_alloc(info.ic));
        if (!x) return nullptr;
        x->left.l = 0;
        x->right.l = arg->a_type == A_LONG ? arg->a_w.w_long : 0;
        x->out = outlet_new(x, "int");
        outlet_setsingleslot(x->out, &x->single);
        intin(x, 1);
        // A missing or zero divisor becomes 1, as in div_in1, so / alone passes its input on.
        if ((op == DIV || op == PC) && x->right.l == 0) x->right.l = 1;
    }
    return x;
}

// One constructor per operator, shared by its integer and float classes.
void* plus_new(t_symbol*, long ac, t_atom* av) { return binop_new(PLUS, ac, av); }
void* minus_new(t_symbol*, long ac, t_atom* av) { return binop_new(MINUS, ac, av); }
void* thymes_new(t_symbol*, long ac, t_atom* av) { return binop_new(TIMES, ac, av); }
void* div_new(t_symbol*, long ac, t_atom* av) { return binop_new(DIV, ac, av); }
void* gt_new(t_symbol*, long ac, t_atom* av) { return binop_new(GT, ac, av); }
void* ge_new(t_symbol*, long ac, t_atom* av) { return binop_new(GE, ac, av); }
void* lt_new(t_symbol*, long ac, t_atom* av) { return binop_new(LT, ac, av); }
void* le_new(t_symbol*, long ac, t_atom* av) { return binop_new(LE, ac, av); }
void* ee_new(t_symbol*, long ac, t_atom* av) { return binop_new(EE, ac, av); }
void* ne_new(t_symbol*, long ac, t_atom* av) { return binop_new(NE, ac, av); }
void* la_new(t_symbol*, long ac, t_atom* av) { return binop_new(LA, ac, av); }
void* ba_new(t_symbol*, long ac, t_atom* av) { return binop_new(BA, ac, av); }
void* lo_new(t_symbol*, long ac, t_atom* av) { return binop_new(LO, ac, av); }
void* bo_new(t_symbol*, long ac, t_atom* av) { return binop_new(BO, ac, av); }
void* pc_new(t_symbol*, long ac, t_atom* av) { return binop_new(PC, ac, av); }
void* rs_new(t_symbol*, long ac, t_atom* av) { return binop_new(RS, ac, av); }
void* ls_new(t_symbol*, long ac, t_atom* av) { return binop_new(LS, ac, av); }

using ctor = void* (*)(t_symbol*, long, t_atom*);
// Indexed by Op. A missing entry would still compile, leaving a null constructor at the end and
// shifting those after the gap to the wrong operator.
constexpr ctor s_ctors[NOPS] = {plus_new, minus_new, thymes_new, div_new, gt_new, ge_new, lt_new, le_new, ee_new,
                                ne_new,   la_new,    ba_new,     lo_new,  bo_new, pc_new, rs_new, ls_new};

// The float classes' handlers, under the operators' float prefixes.
template <Op O>
struct FloatOp {
    static constexpr auto integer = fint<O>;
    static constexpr auto bang = fbang<O>;
    static constexpr auto flt = ffloat<O>;
    // Division alone needs its own setter, because its right operand is stored as a reciprocal.
    static constexpr auto right = O == DIV ? fdiv_ft1 : fbinop_ft1;
};
using fplus = FloatOp<PLUS>;
using fminus = FloatOp<MINUS>;
using ftimes = FloatOp<TIMES>;
using fdiv = FloatOp<DIV>;
using fgt = FloatOp<GT>;
using fge = FloatOp<GE>;
using flt = FloatOp<LT>;
using fle = FloatOp<LE>;
using fee = FloatOp<EE>;
using fne = FloatOp<NE>;
using fpc = FloatOp<PC>;

// Builds and registers an operator's integer class and stores it in g_ops, where binop_new looks
// for it. The shared constructor means that the argument, not this class, decides which form is
// made.
template <Op O>
t_class* mkfix() {
    OpInfo& info = g_ops[O];
    t_class* c = class_new(info.name, (method)s_ctors[O], nullptr, (long)sizeof(t_binop), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)iint<O>, "int", A_LONG, 0);
    class_addmethod(c, (method)ibang<O>, "bang", 0);
    class_addmethod(c, (method)ibinop_set, "set", A_LONG, 0);
    class_addmethod(c, (method)ifloat<O>, "float", A_FLOAT, 0);
    class_addmethod(c, (method)ibinop_in1, "in1", A_LONG, 0);
    class_addmethod(c, (method)binop_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)stdinletinfo, "inletinfo", A_CANT, 0);
    class_addmethod(c, (method)binop_opname, "opname", A_CANT, 0);
    class_register(gensym("box"), c);
    nametab_add(gensym(info.name), gensym(info.longname), gensym(""), nullptr);
    info.ic = c;
    return c;
}

template <class F, Op O>
t_class* mkflt() {
    OpInfo& info = g_ops[O];
    t_class* c = class_new(info.name, (method)s_ctors[O], nullptr, (long)sizeof(t_binop), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)F::integer, "int", A_LONG, 0);
    class_addmethod(c, (method)F::bang, "bang", 0);
    class_addmethod(c, (method)fbinop_set, "set", A_FLOAT, 0);
    class_addmethod(c, (method)F::flt, "float", A_FLOAT, 0);
    class_addmethod(c, (method)F::right, "ft1", A_FLOAT, 0);
    class_addmethod(c, (method)binop_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)stdinletinfo, "inletinfo", A_CANT, 0);
    class_addmethod(c, (method)binop_opname, "opname", A_CANT, 0);
    // The name already denotes the integer class; this one stays reachable only through it.
    class_register(gensym("box"), c);
    class_setflags(c, class_getflags(c) | CLASS_FLAG_BOX);
    nametab_add(gensym(info.name), gensym(info.longname), gensym(""), nullptr);
    info.fc = c;
    return c;
}

// Inside this namespace the float prefixes name the handler sets, not the C library's functions.
void make_float_classes() {
    // Both template arguments must name the same operator: the first supplies the handlers, the
    // second the name and table row. A row with has_float set but no call here would leave fc
    // null, and binop_new would allocate from it.
    mkflt<fplus, PLUS>();
    mkflt<fminus, MINUS>();
    mkflt<ftimes, TIMES>();
    mkflt<fdiv, DIV>();
    mkflt<fgt, GT>();
    mkflt<fge, GE>();
    mkflt<flt, LT>();
    mkflt<fle, LE>();
    mkflt<fee, EE>();
    mkflt<fne, NE>();
    mkflt<fpc, PC>();
}

} // namespace

// The integer classes come first, because the plain name must denote them before the float classes
// register under it. A second call returns at once.
void obj2_init(void) {
    if (g_ops[PLUS].ic) return;
    mkfix<PLUS>();
    mkfix<MINUS>();
    mkfix<TIMES>();
    mkfix<DIV>();
    mkfix<GT>();
    mkfix<GE>();
    mkfix<LT>();
    mkfix<LE>();
    mkfix<EE>();
    mkfix<NE>();
    mkfix<LA>();
    mkfix<BA>();
    mkfix<LO>();
    mkfix<BO>();
    mkfix<PC>();
    mkfix<RS>();
    mkfix<LS>();
    // mkfix has already put ibinop_in1 under in1; this later entry must win for zero divisors to
    // be replaced.
    class_addmethod(g_ops[DIV].ic, (method)div_in1, "in1", A_LONG, 0);
    class_addmethod(g_ops[PC].ic, (method)div_in1, "in1", A_LONG, 0);
    make_float_classes();
}
