// The "expr" box: an expression typed as its arguments, with one inlet per slot the
// expression reads. Also the expression service of kel_expr.h.
#include <charconv>
#include <cstdio>
#include <cstring>

#include "kernel/kel_inout.h"
#include "objects/expr_impl.h"
#include "objects/kel_expr.h"

using namespace kel::expr;

namespace {

// Compiles the text typed into a box to a node tree and keeps the nine slot values that tree
// reads. Messages to the inlets store into the slots, converting or rejecting a value by the type
// compiling gave the slot; the left inlet also evaluates and sends the number out. The service
// functions build the same kind of object without inlets or an outlet, so that another object can
// hold an expression and run it on its own atoms. Both routes build through expr_make and evaluate
// through ex_eval.
struct t_expr {
    // Has to stay the first member: expr_new hands out its address, and expr_eval casts that
    // address back to the whole object.
    t_object ob;
    // Stays null in objects made by expr_new; their owner fetches results through expr_eval.
    void* outlet;
    Node* nodes;
    // Index 0 is $1 and the left inlet, index 8 is $9. Type 0 marks a slot the expression does not
    // read.
    Slot slots[9];
    Value result;
};

// Null until expr_initclass has run. expr_eval also compares against it to recognise objects of
// this class.
t_class* s_expr_class = nullptr;

// While a box is being made, "#B" points to it. Errors go there when there is no t_expr yet to
// report against.
t_object* making_box() { return static_cast<t_object*>(gensym("#B")->s_thing); }

// Stores by the type of the slot, not of the message: 3 sent to an $f2 slot is kept as 3.0. An
// unread slot drops the value silently. A symbol slot is an error, except at slot 0, where the
// mismatch passes without a message. k counts from 0, the posted inlet number from 1.
void expr_integer(t_expr* x, long k, t_atom_long v) {
    if (k > 8) {
        object_error(&x->ob, "expr_integer: inlet out of range %d", (int)k + 1);
        return;
    }
    Slot& s = x->slots[k];
    if (s.type == K_IN_F) s.w.f = (double)v;
    else if (s.type == K_IN_I) s.w.l = v;
    else if (k != 0 && s.type != 0) object_error(&x->ob, "expr_integer: bad type for inlet %d", (int)k + 1);
}

// Mirror of expr_integer for floats, with the same silent cases; an int slot gets the value
// through ftoi.
void expr_flt(t_expr* x, long k, double v) {
    if (k > 8) {
        object_error(&x->ob, "expr_flt: inlet out of range %d", (int)k + 1);
        return;
    }
    Slot& s = x->slots[k];
    if (s.type == K_IN_F) s.w.f = v;
    else if (s.type == K_IN_I) s.w.l = ftoi(v);
    else if (k != 0 && s.type != 0) object_error(&x->ob, "expr_flt: bad type for inlet %d", (int)k + 1);
}

// Looks at the first atom only. Symbol slots can be set on every inlet, while numbers are accepted
// here just for slot 0, because the other inlets receive numbers through their own int and float
// handlers.
void expr_lst(t_expr* x, long k, long ac, const t_atom* av) {
    if (k >= 9) {
        object_error(&x->ob, "list: inlet out of range %d", (int)k + 1);
        return;
    }
    Slot& s = x->slots[k];
    if (s.type == K_IN_S) {
        // An empty list clears the symbol, so nothing may assume w.s is non-null.
        if (ac == 0) s.w.s = nullptr;
        else if (av[0].a_type == A_SYM) s.w.s = av[0].a_w.w_sym;
        else object_error(&x->ob, "list: inlet %d expects a symbol", (int)k + 1);
        return;
    }
    if (k != 0) {
        if (s.type != 0) object_error(&x->ob, "list: bad type for inlet %d", (int)k + 1);
        return;
    }
    // An expression that does not read $1 ignores the value, and the caller can still evaluate.
    if (s.type == 0) return;
    bool number = ac > 0 && (av[0].a_type == A_LONG || av[0].a_type == A_FLOAT);
    if (number && s.type == K_IN_F) s.w.f = atom_getfloat(av);
    else if (number && s.type == K_IN_I) s.w.l = av[0].a_type == A_FLOAT ? ftoi(av[0].a_w.w_float) : av[0].a_w.w_long;
    else object_error(&x->ob, "set: bad type for inlet %d", 1);
}

// Evaluates with the slots as they stand. If ex_eval fails nothing is sent; a result that is
// neither int nor float, such as a symbol, posts an error instead of reaching the outlet.
void expr_bang(t_expr* x) {
    EvalCtx c{&x->ob, x->slots};
    if (!ex_eval(c, x->nodes, &x->result)) return;
    if (x->result.type == K_INT) outlet_int(x->outlet, x->result.w.l);
    else if (x->result.type == K_FLOAT) outlet_float(x->outlet, x->result.w.f);
    else object_error(&x->ob, "bang: unrecognized result %ld", x->result.type);
}

// The type test skips the store when $1 is a symbol or unread. The evaluation happens either way,
// so a number then acts as a plain bang.
void expr_int(t_expr* x, t_atom_long v) {
    if (x->slots[0].type == K_IN_I || x->slots[0].type == K_IN_F) expr_integer(x, 0, v);
    expr_bang(x);
}
void expr_float(t_expr* x, double v) {
    if (x->slots[0].type == K_IN_I || x->slots[0].type == K_IN_F) expr_flt(x, 0, v);
    expr_bang(x);
}
// Evaluates even when expr_lst has refused the atom, in which case the previous value of slot 0 is
// used.
void expr_symbol(t_expr* x, t_symbol*, long ac, t_atom* av) {
    expr_lst(x, 0, ac, av);
    expr_bang(x);
}
// Atom k goes to slot k without evaluating: "set 4 2.5" puts 4 in $1 and 2.5 in $2. Atoms past the
// ninth are refused by the range check of the store functions, and atoms of other types are
// skipped.
void expr_set(t_expr* x, t_symbol*, long ac, t_atom* av) {
    for (long k = ac - 1; k >= 0; --k) {
        const t_atom& a = av[k];
        if (a.a_type == A_LONG) expr_integer(x, k, a.a_w.w_long);
        else if (a.a_type == A_FLOAT) expr_flt(x, k, a.a_w.w_float);
        else if (a.a_type == A_SYM) expr_lst(x, k, 1, &a);
    }
}
// The value-slot handlers of inlets 2 to 10; slot 9 does not exist and says so.
void expr_in1(t_expr* x, t_atom_long v) { expr_integer(x, 1, v); }
void expr_in2(t_expr* x, t_atom_long v) { expr_integer(x, 2, v); }
void expr_in3(t_expr* x, t_atom_long v) { expr_integer(x, 3, v); }
void expr_in4(t_expr* x, t_atom_long v) { expr_integer(x, 4, v); }
void expr_in5(t_expr* x, t_atom_long v) { expr_integer(x, 5, v); }
void expr_in6(t_expr* x, t_atom_long v) { expr_integer(x, 6, v); }
void expr_in7(t_expr* x, t_atom_long v) { expr_integer(x, 7, v); }
void expr_in8(t_expr* x, t_atom_long v) { expr_integer(x, 8, v); }
void expr_in9(t_expr* x, t_atom_long v) { expr_integer(x, 9, v); }
void expr_ft1(t_expr* x, double v) { expr_flt(x, 1, v); }
void expr_ft2(t_expr* x, double v) { expr_flt(x, 2, v); }
void expr_ft3(t_expr* x, double v) { expr_flt(x, 3, v); }
void expr_ft4(t_expr* x, double v) { expr_flt(x, 4, v); }
void expr_ft5(t_expr* x, double v) { expr_flt(x, 5, v); }
void expr_ft6(t_expr* x, double v) { expr_flt(x, 6, v); }
void expr_ft7(t_expr* x, double v) { expr_flt(x, 7, v); }
void expr_ft8(t_expr* x, double v) { expr_flt(x, 8, v); }
void expr_ft9(t_expr* x, double v) { expr_flt(x, 9, v); }
void expr_sm1(t_expr* x, t_symbol*, long ac, t_atom* av) { expr_lst(x, 1, ac, av); }
void expr_sm2(t_expr* x, t_symbol*, long ac, t_atom* av) { expr_lst(x, 2, ac, av); }
void expr_sm3(t_expr* x, t_symbol*, long ac, t_atom* av) { expr_lst(x, 3, ac, av); }
void expr_sm4(t_expr* x, t_symbol*, long ac, t_atom* av) { expr_lst(x, 4, ac, av); }
void expr_sm5(t_expr* x, t_symbol*, long ac, t_atom* av) { expr_lst(x, 5, ac, av); }
void expr_sm6(t_expr* x, t_symbol*, long ac, t_atom* av) { expr_lst(x, 6, ac, av); }
void expr_sm7(t_expr* x, t_symbol*, long ac, t_atom* av) { expr_lst(x, 7, ac, av); }
void expr_sm8(t_expr* x, t_symbol*, long ac, t_atom* av) { expr_lst(x, 8, ac, av); }
void expr_sm9(t_expr* x, t_symbol*, long ac, t_atom* av) { expr_lst(x, 9, ac, av); }

// Indices count from 0 but names from 1, so inlet index 2 is described as $i3, $f3, $s3. The limit
// of 256 presumes a caller's buffer at least that large.
void expr_assist(t_expr*, void*, long io, long index, char* s) {
    if (io == 2) snprintf(s, 256, " Expression Result");
    else if (index == 0) snprintf(s, 256, " Evaluate Expression, int $i1, float $f1, table $s1");
    else snprintf(s, 256, "int $i%ld, float $f%ld, table $s%ld", index + 1, index + 1, index + 1);
}

// Also runs for an object whose compilation failed, which is why expr_make sets nodes to null
// before compiling.
void expr_free(t_expr* x) {
    free_nodes(x->nodes);
    x->nodes = nullptr;
}

// A compiled instance without inlets or outlets; null after the posted error.
t_expr* expr_make(const char* text) {
    // The service functions may be called before the box class was set up, so it is created on
    // demand.
    if (!s_expr_class) expr_initclass();
    auto* x = static_cast<t_expr*>(object_alloc(s_expr_class));
    if (!x) return nullptr;
    x->outlet = nullptr;
    x->nodes = nullptr;
    // Type 0 means unused, so clearing the slots leaves ex_new to mark just the ones the
    // expression mentions.
    std::memset(x->slots, 0, sizeof x->slots);
    std::memset(&x->result, 0, sizeof x->result);
    // A nonzero return means failure. The half-built object is freed here, so callers have nothing
    // to release.
    if (ex_new(&x->ob, text, x->slots, &x->nodes)) {
        object_free(x);
        return nullptr;
    }
    return x;
}

void* c_expr_new(t_symbol*, long ac, t_atom* av) {
    if (ac <= 0) {
        object_error(making_box(), "missing an expression");
        return nullptr;
    }
    char text[256];
    // Text that does not fit is cut between atoms and reported, and what fits is then compiled.
    argstostr(ac, av, text, sizeof text);
    t_expr* x = expr_make(text);
    if (!x) return nullptr;
    static const char* const in_sel[] = {"", "in1", "in2", "in3", "in4", "in5", "in6", "in7", "in8"};
    static const char* const ft_sel[] = {"", "ft1", "ft2", "ft3", "ft4", "ft5", "ft6", "ft7", "ft8"};
    static const char* const sm_sel[] = {"", "sm1", "sm2", "sm3", "sm4", "sm5", "sm6", "sm7", "sm8"};
    // Set once a slot further right has got its inlet. From then on unread slots get an int inlet
    // too, so that each inlet keeps the number of its slot.
    bool higher = false;
    // New inlets are added to the left of existing ones, hence the descending order. For "$i1 +
    // $f4", k = 3 makes a float inlet, then k = 2 and k = 1 are unread but lie below it and become
    // int inlets. Slot 0 needs none, being the box's own left inlet.
    for (int k = 8; k >= 1; --k) {
        long t = x->slots[k].type;
        if (t == K_IN_I || (t == 0 && higher)) inlet4(x, x, "int", in_sel[k]);
        else if (t == K_IN_F) inlet4(x, x, "float", ft_sel[k]);
        else if (t == K_IN_S) inlet4(x, x, "symbol", sm_sel[k]);
        else if (t != 0) {
            object_error(&x->ob, "bad type (%lx) inlet = %d\n", t, k);
            continue;
        }
        else continue;
        higher = true;
    }
    x->outlet = outlet_new(x, nullptr);
    return x;
}

// Adds a piece whole or not at all. With size 256 and len 249, a piece of 6 characters ends at 255
// and the terminator takes the last byte; with len 250 it is refused.
void append(char* text, long size, long& len, bool& full, const char* piece) {
    // Once one piece has been refused, shorter ones after it must not slip in, or the text would
    // have a gap in the middle.
    if (full) return;
    long n = (long)std::strlen(piece);
    if (len + n > size - 1) {
        full = true;
        return;
    }
    // The extra byte copies the terminator, so the text is a valid string after each call.
    std::memcpy(text + len, piece, (size_t)n + 1);
    len += n;
}

// What the shared box class set-up takes from "expr".
struct ExprBox {
    static constexpr auto make = c_expr_new;
    static constexpr auto release = expr_free;
    static constexpr auto integer = expr_int;
    static constexpr auto flt = expr_float;
    static constexpr auto bang = expr_bang;
    static constexpr auto symbol = expr_symbol;
    static constexpr auto set = expr_set;
    static constexpr auto assist = expr_assist;
    // Entry i of these three tables serves slot i + 1, since slot 0 is reached through the plain
    // messages above.
    static constexpr kel::expr::IntSlot<t_expr> in[9] = {expr_in1, expr_in2, expr_in3, expr_in4, expr_in5,
                                                          expr_in6, expr_in7, expr_in8, expr_in9};
    static constexpr kel::expr::FloatSlot<t_expr> ft[9] = {expr_ft1, expr_ft2, expr_ft3, expr_ft4, expr_ft5,
                                                            expr_ft6, expr_ft7, expr_ft8, expr_ft9};
    static constexpr kel::expr::ListSlot<t_expr> sm[9] = {expr_sm1, expr_sm2, expr_sm3, expr_sm4, expr_sm5,
                                                           expr_sm6, expr_sm7, expr_sm8, expr_sm9};
};

} // namespace


// Safe to repeat: the class is built once, and later calls return at once.
void expr_initclass(void) {
    if (s_expr_class) return;
    s_expr_class = kel::expr::expression_box_class<ExprBox>("expr", (long)sizeof(t_expr));
}

// Null if no expression has been made and expr_initclass has not been called.
t_class* expr_getclass(void) { return s_expr_class; }

// Turns atoms back into source text, a space after each, so that int 3, symbol "+" and symbol
// "$i1" give "3 + $i1 ". The result is terminated even when ac is 0 or the text is cut short.
void argstostr(long ac, t_atom* av, char* text, long size) {
    if (size <= 0 || !text) {
        error("argstostr: bad size");
        return;
    }
    text[0] = 0;
    long len = 0;
    bool full = false;
    char piece[400];
    for (long i = 0; i < ac && !full; ++i) {
        const t_atom& a = av[i];
        switch (a.a_type) {
            case A_LONG: snprintf(piece, sizeof piece, "%lld ", (long long)a.a_w.w_long); break;
            case A_FLOAT: {
                // Six decimals in every locale: the compiler reads "." as the point.
                auto r = std::to_chars(piece, piece + sizeof piece - 2, a.a_w.w_float, std::chars_format::fixed, 6);
                // The buffer holds the largest double: 309 digits, a sign, the point and six
                // decimals come to 317 characters, and the bound keeps two bytes back for the
                // space and terminator.
                if (r.ec != std::errc()) {
                    full = true;
                    continue;
                }
                r.ptr[0] = ' ';
                r.ptr[1] = 0;
                break;
            }
            case A_SYM: case A_DOLLSYM:
                snprintf(piece, sizeof piece, "%s ", a.a_w.w_sym ? a.a_w.w_sym->s_name : "");
                // snprintf would have shortened such a name. Setting full makes append drop it, so
                // a clipped name never reaches the compiler. A name of 398 characters still fits
                // with its space and terminator.
                if (std::strlen(a.a_w.w_sym ? a.a_w.w_sym->s_name : "") + 2 > sizeof piece) full = true;
                break;
            case A_SEMI: snprintf(piece, sizeof piece, "; "); break;
            case A_COMMA: snprintf(piece, sizeof piece, ", "); break;
            case A_DOLLAR: snprintf(piece, sizeof piece, "$ "); break;
            // This continue belongs to the for loop: nothing is appended, not even a space.
            case A_NOTHING: case A_DEFSYM: continue;
            default: error("argstostr: wrong type %ld", (long)a.a_type); continue;
        }
        append(text, size, len, full, piece);
    }
    if (full) error("expr: args truncated");
}

// Compiles an expression for another object, which owns the result and must free it. types may be
// null; otherwise it needs room for nine atoms, and only their a_type is written, with a code from
// 0 to 4 for what each slot expects.
t_object* expr_new(long ac, t_atom* av, t_atom* types) {
    char text[256];
    argstostr(ac, av, text, sizeof text);
    t_expr* x = expr_make(text);
    if (!x) {
        post("bad expression %s", text);
        return nullptr;
    }
    for (int k = 0; k < 9; ++k) {
        short t;
        switch (x->slots[k].type) {
            case 0: t = 0; break;
            case K_IN_I: t = 1; break;
            case K_IN_F: t = 2; break;
            case K_IN_S: t = 3; break;
            case K_IN_SIG: t = 4; break;
            default:
                post("expr: bad type (%lx) inlet = %d", x->slots[k].type, k);
                object_free(x);
                return nullptr;
        }
        if (types) types[k].a_type = t;
    }
    return &x->ob;
}

// Stores an atom in a slot and returns 1, or returns 0 with the slot untouched. Without check the
// slot takes the atom's type. With check the types must already agree, and no conversion is made:
// a long atom is refused by a float slot.
long atoex(t_atom* a, void* slot, long check) {
    auto* s = static_cast<Slot*>(slot);
    if (!a || !s) return 0;
    long want;
    switch (a->a_type) {
        case A_SYM: want = K_IN_S; break;
        case A_FLOAT: want = K_FLOAT; break;
        case A_LONG: want = K_INT; break;
        default: return 0;
    }
    if (!check) {
        s->type = want;
    } else {
        bool ok = (want == K_IN_S && (s->type == K_SYM || s->type == K_IN_S)) ||
                  (want == K_FLOAT && (s->type == K_FLOAT || s->type == K_IN_F)) ||
                  (want == K_INT && (s->type == K_INT || s->type == K_IN_I));
        if (!ok) return 0;
    }
    if (a->a_type == A_SYM) s->w.s = a->a_w.w_sym;
    else if (a->a_type == A_FLOAT) s->w.f = a->a_w.w_float;
    else s->w.l = a->a_w.w_long;
    return 1;
}

// Returns 1 when the atom holds a real value. On 0 the atom is still written, as A_NOTHING for an
// empty value or as 0 for an unknown type, unless a pointer was null.
long extoa(void* value, t_atom* a) {
    auto* v = static_cast<Value*>(value);
    if (!v || !a) return 0;
    switch (v->type) {
        case 0: a->a_type = A_NOTHING; a->a_w.w_long = 0; return 0;
        case K_INT: case K_IN_I: atom_setlong(a, v->w.l); return 1;
        case K_FLOAT: case K_IN_F: atom_setfloat(a, v->w.f); return 1;
        case K_SYM: case K_IN_S: atom_setsym(a, v->w.s); return 1;
        default:
            post("extoa: unknown expr type %ld", v->type);
            atom_setlong(a, 0);
            return 0;
    }
}

// Loads the atoms into the slots, evaluates, and copies the result out if the caller wants it.
// Returns 0 if the object is of another class or evaluation fails; result is then left alone.
long expr_eval(t_object* ob, long ac, t_atom* av, t_atom* result) {
    if (!ob || !s_expr_class || object_class(ob) != s_expr_class) {
        post("invalid object for expr_eval");
        return 0;
    }
    auto* x = reinterpret_cast<t_expr*>(ob);
    for (long k = 0; k < 9; ++k) {
        if (k < ac) {
            // The return value is ignored: an atom of the wrong type leaves that slot's earlier
            // value in place, so callers should convert first.
            atoex(av + k, &x->slots[k], 1);
        } else {
            // Keep the compiled type: a later call with more atoms must still store into it.
            x->slots[k].w.l = 0;
            // An unread slot becomes an int slot, so a long atom passed for it later is accepted
            // by atoex.
            if (x->slots[k].type == 0) x->slots[k].type = K_INT;
        }
    }
    EvalCtx c{ob, x->slots};
    if (!ex_eval(c, x->nodes, &x->result)) return 0;
    if (result) extoa(&x->result, result);
    return 1;
}
