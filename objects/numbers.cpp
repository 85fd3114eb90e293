// Small number boxes: abs, accum, bag, bangbang, change and int.
#include <cmath>
#include <cstdio>
#include <list>

#include "objects/kel_objects.h"
#include "objects/objects_impl.h"

using namespace kelobj;

namespace {

// ---- abs ----
struct t_absval {
    // The header comes first in each box struct here, so a pointer to the box also serves as a
    // pointer to its t_object.
    t_object ob;
    char mode;   // 1 integer, 2 float
    void* out;
};
t_class* s_abs = nullptr;

void* absval_new(t_symbol*, long ac, t_atom* av) {
    auto* x = static_cast<t_absval*>(object_alloc(s_abs));
    if (!x) return nullptr;
    // The argument's type picks the output type for the life of the box; its value is not used.
    // "abs 0." gives floats, while "abs 5" and plain "abs" give integers.
    x->mode = ac > 0 && av[0].a_type == A_FLOAT ? 2 : 1;
    x->out = outlet_new(x, x->mode == 2 ? "float" : "int");
    return x;
}
// The smallest integer has no positive counterpart: it stays as it is (the wrapped negation).
t_atom_long iabs(t_atom_long n) { return n < 0 ? wsub(0, n) : n; }
void absval_int(t_absval* x, t_atom_long n) {
    if (x->mode == 2) outlet_float(x->out, (double)std::fabs((float)n));
    else outlet_int(x->out, iabs(n));
}
void absval_float(t_absval* x, double f) {
    // In integer mode the float is converted first and the sign dropped afterwards, so iabs also
    // covers a result at the lowest integer.
    if (x->mode == 2) outlet_float(x->out, std::fabs(f) + 0.0);
    else outlet_int(x->out, iabs(ftoi(f)));
}
void absval_assist(t_absval*, void*, long m, long, char* s) {
    std::snprintf(s, 512, m == 1 ? " Input for Absolute Value" : " Absolute Value of Input");
}

// ---- accum ----
struct t_accum {
    t_object ob;
    void* out;
    void* mid;
    void* right;
    // A double in both modes, so an integer box keeps fractions between messages: 5 times 0.5 is
    // held as 2.5 and sent as 3, and a further times 2 gives exactly 5 again.
    double value;
    // Set by a float argument. It selects the outlet type, the kind of middle inlet and how "set"
    // reads its atom.
    char fmode;
};
t_class* s_accum = nullptr;

void* accum_new(t_symbol*, long ac, t_atom* av) {
    char fmode = 0;
    double v = 0;
    if (ac > 0) {
        if (av[0].a_type == A_LONG) v = (double)av[0].a_w.w_long;
        else if (av[0].a_type == A_FLOAT) {
            v = av[0].a_w.w_float;
            fmode = 1;
        } else {
            // The argument is judged before anything is allocated, so refusing it leaves nothing
            // to free.
            error("accum: bad input arg");
            return nullptr;
        }
    }
    auto* x = static_cast<t_accum*>(object_alloc(s_accum));
    if (!x) return nullptr;
    x->value = v;
    x->fmode = fmode;
    x->out = outlet_new(x, fmode ? "float" : "int");
    // Proxies are made right to left: the right inlet first.
    x->right = inlet4(x, x, "float", "in2");
    // The last string is the message the inlet turns its input into, and must match a name
    // registered in accum_initclass. The multiplier inlet takes floats in both modes, so an
    // integer box can be scaled by 0.5.
    x->mid = fmode ? inlet4(x, x, "float", "ft1") : inlet4(x, x, "int", "in1");
    return x;
}
// Halves away from zero; saturating like every float-to-integer conversion here.
t_atom_long round_half_away(double v) { return ftoi(std::round(v)); }
// Rounding happens on the way out and never touches the stored value: 2.5 is sent as 3 and -2.5 as
// -3 in integer mode.
void accum_bang(t_accum* x) {
    if (x->fmode) outlet_float(x->out, x->value);
    else outlet_int(x->out, round_half_away(x->value));
}
void accum_int(t_accum* x, t_atom_long n) {
    x->value = (double)n;
    accum_bang(x);
}
// The fraction is kept even in integer mode: 2.5 is stored whole and sent as 3.
void accum_float(t_accum* x, double f) {
    x->value = f;
    accum_bang(x);
}
void accum_set(t_accum* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 1) return;
    // Unlike accum_float, an integer box reads the atom as an integer here, so a fraction does not
    // reach the stored value. Nothing is sent.
    x->value = x->fmode ? atom_getfloat(av) : (double)atom_getlong(av);
}
// The three side-inlet handlers change the value silently, and the next bang shows the result.
// They apply in order of arrival: from 2, adding 3 and then multiplying by 4 gives 20, the other
// way round 11.
void accum_in1(t_accum* x, t_atom_long n) { x->value += (double)n; }
void accum_ft1(t_accum* x, double f) { x->value += f; }
void accum_in2(t_accum* x, double f) { x->value *= f; }
void accum_assist(t_accum*, void*, long m, long a, char* s) {
    if (m == 1) {
        const char* t[] = {" int Sets and Outputs Value, bang Outputs Value", " Add Input to Current Value",
                           " Multiplies Current Value by Input"};
        // The outlet index is tested before it is used, so an inlet number outside the table gives
        // an empty text.
        std::snprintf(s, 512, "%s", a >= 0 && a < 3 ? t[a] : "");
    } else {
        std::snprintf(s, 512, " Accumulator Output");
    }
}

// ---- bag ----
struct t_bag {
    t_object ob;
    // Nonzero makes incoming integers join the bag, zero makes them leave it. It holds until the
    // right inlet changes it.
    t_atom_long addflag;
    // Held by pointer because object_alloc hands out memory without running C++ constructors;
    // bag_new creates the list and bag_free deletes it.
    std::list<t_atom_long>* values;   // newest first
    short dups;
    void* out;
    void* right;
};
t_class* s_bag = nullptr;

void* bag_new(t_symbol* s) {
    auto* x = static_cast<t_bag*>(object_alloc(s_bag));
    if (!x) return nullptr;
    x->values = new std::list<t_atom_long>;
    // Whatever non-empty symbol is given turns duplicates on; its spelling does not matter.
    x->dups = s && s->s_name[0] ? 1 : 0;
    x->out = outlet_new(x, "int");
    x->right = intin(x, 1);
    return x;
}
void bag_free(t_bag* x) { delete x->values; }
// Acts on the flag set earlier through bag_in1, so for a pair of messages the right inlet has to
// come first.
void bag_int(t_bag* x, t_atom_long n) {
    auto& v = *x->values;
    if (x->addflag) {
        // Without duplicates the whole list is searched, and a value already there keeps its
        // place: adding 1, 2, 1 leaves 2, 1 and not 1, 2.
        if (!x->dups)
            for (t_atom_long e : v)
                if (e == n) return;
        v.push_front(n);
    } else {
        for (auto it = v.begin(); it != v.end(); ++it)
            if (*it == n) {
                // One match goes, the newest, so with 5 held twice one 5 remains. The return must
                // follow directly because erase invalidates the iterator the loop would advance. A
                // value that is not held changes nothing.
                v.erase(it);
                return;
            }
    }
}
void bag_in1(t_bag* x, t_atom_long n) { x->addflag = n; }
// Items go out newest first: 1, 2, 3 come back as 3, 2, 1. The bag keeps them.
void bag_bang(t_bag* x) {
    std::list<t_atom_long> copy = *x->values;   // output may change the bag
    for (t_atom_long e : copy) outlet_int(x->out, e);
}
// Takes out the oldest item, the opposite end from where bag_bang starts. It is removed before it
// is sent, so a message coming back during the output already sees the shorter list. An empty bag
// sends nothing.
void bag_cut(t_bag* x) {
    if (x->values->empty()) return;
    t_atom_long e = x->values->back();
    x->values->pop_back();
    outlet_int(x->out, e);
}
void bag_length(t_bag* x) { outlet_int(x->out, (t_atom_long)x->values->size()); }
void bag_clear(t_bag* x) { x->values->clear(); }
// Delivers straight to the object bound to the named symbol, past the outlet. A name with nothing
// bound to it is ignored without a console line.
void bag_send(t_bag* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || av[0].a_type != A_SYM) {
        object_error(&x->ob, "missing or incorrect arguments to send");
        return;
    }
    void* target = av[0].a_w.w_sym->s_thing;
    if (!target) return;
    // With "length" as the second symbol the target gets the item count as one integer in place of
    // the items.
    if (ac > 1 && av[1].a_type == A_SYM && av[1].a_w.w_sym == gensym("length")) {
        object_method(target, gensym("int"), (t_atom_long)x->values->size());
        return;
    }
    // Copied for the same reason as in bag_bang: the target's int method may lead back into this
    // bag.
    std::list<t_atom_long> copy = *x->values;
    for (t_atom_long e : copy) object_method(target, gensym("int"), e);
}
void bag_assist(t_bag*, void*, long m, long a, char* s) {
    if (m == 1) std::snprintf(s, 512, a == 0 ? " list Adds Items, bang Dumps Items" : " Item Value in List");
    else std::snprintf(s, 512, " Output for Items When bang is Received");
}

// ---- bangbang ----
struct t_bangbang {
    t_object ob;
    // A separately allocated array of n outlets, index 0 being the leftmost; bangbang_free
    // releases it.
    void** outs;
    short n;
};
t_class* s_bangbang = nullptr;

void* bangbang_new(t_atom_long n) {
    // Below one becomes two, which also covers a missing argument, as that arrives as 0. An
    // explicit 1 is kept, and 45 becomes 40.
    if (n < 1) n = 2;
    if (n > 40) n = 40;
    auto* x = static_cast<t_bangbang*>(object_alloc(s_bangbang));
    if (!x) return nullptr;
    x->n = (short)n;
    x->outs = static_cast<void**>(sysmem_newptrclear((long)(n * sizeof(void*))));
    // Outlets are added from right to left, so the loop counts down to make the index match the
    // position on the box.
    for (long i = n - 1; i >= 0; --i) x->outs[i] = bangout(x);
    return x;
}
void bangbang_free(t_bangbang* x) { sysmem_freeptr(x->outs); }
void bangbang_bang(t_bangbang* x) {
    // Fires from the rightmost outlet to the left, the usual order in a patcher; patches rely on
    // it to sequence their steps.
    for (long i = x->n - 1; i >= 0; --i) outlet_bang(x->outs[i]);
}
// The message and its arguments are ignored: what arrives is just a trigger, as with the int and
// float handlers.
void bangbang_anything(t_bangbang* x, t_symbol*, long, t_atom*) { bangbang_bang(x); }
void bangbang_int(t_bangbang* x, t_atom_long) { bangbang_bang(x); }
void bangbang_float(t_bangbang* x, double) { bangbang_bang(x); }
void bangbang_assist(t_bangbang* x, void*, long m, long a, char* s) {
    if (m == 1) std::snprintf(s, 512, "Any Message, Repeated as One or More bangs");
    else if (a == x->n - 1) std::snprintf(s, 512, "First bang Output");
    else if (a == 0) std::snprintf(s, 512, "Last bang Output");
    else std::snprintf(s, 512, "bang Output After Right Outlet");
}

// ---- change ----
struct t_change {
    t_object ob;
    char mode;      // 0 value, 1 decrease, 2 increase
    // Whether the last value was nonzero, kept so that change_atom can spot a crossing to or from
    // zero.
    char nonzero;
    // Set when the starting number is a float. Without it, incoming floats are made integers
    // before the comparison.
    char fmode;
    t_atom last;
    // Left: the changed value, or 1 or -1 in the direction modes. Middle: 1 on leaving zero.
    // Right: 1 on reaching zero.
    void* out[3];
};
t_class* s_change = nullptr;

void change_mode(t_change* x, t_symbol* s) {
    // Symbols are unique per spelling, so comparing pointers is enough. Anything but "+" and "-"
    // selects plain value mode.
    x->mode = s == gensym("+") ? 2 : s == gensym("-") ? 1 : 0;
}
void change_mode_msg(t_change* x, t_symbol*, long ac, t_atom* av) {
    change_mode(x, ac > 0 && av[0].a_type == A_SYM ? av[0].a_w.w_sym : gensym(""));
}
void* change_new(t_symbol*, long ac, t_atom* av) {
    auto* x = static_cast<t_change*>(object_alloc(s_change));
    if (!x) return nullptr;
    // The box starts out holding integer 0, so without a starting number a first 0 counts as no
    // change and is not sent.
    atom_setlong(&x->last, 0);
    long i = 0;
    if (ac > 0 && is_number(av)) {
        x->last = av[0];
        x->fmode = av[0].a_type == A_FLOAT;
        x->nonzero = av[0].a_type == A_FLOAT ? av[0].a_w.w_float != 0.0 : av[0].a_w.w_long != 0;
        // The mode symbol may follow a number or stand alone, as in "change 5 +" and "change +"; i
        // points at where it would be.
        i = 1;
    }
    if (i < ac && av[i].a_type == A_SYM) change_mode(x, av[i].a_w.w_sym);
    // Made from right to left. The left outlet has no fixed type because it passes on ints and
    // floats alike.
    x->out[2] = outlet_new(x, "int");
    x->out[1] = outlet_new(x, "int");
    x->out[0] = outlet_new(x, nullptr);
    return x;
}
// The common path for int, float and "set": compare, store, then send if output is true.
void change_atom(t_change* x, const t_atom* a, bool output) {
    // Two integers are compared as integers, because as doubles neighbours above 2^53 could look
    // equal. If either is a float both are compared as doubles, so 3 and 3.0 count as the same and
    // the stored atom keeps its type.
    bool both_int = a->a_type == A_LONG && x->last.a_type == A_LONG;
    double nv = atom_getfloat(a), lv = atom_getfloat(&x->last);
    bool equal = both_int ? a->a_w.w_long == x->last.a_w.w_long : nv == lv;
    if (equal) return;
    bool increased = both_int ? a->a_w.w_long > x->last.a_w.w_long : nv > lv;
    // Must be read before nonzero is overwritten, or no crossing could be seen.
    bool was = x->nonzero;
    bool now = a->a_type == A_LONG ? a->a_w.w_long != 0 : a->a_w.w_float != 0.0;
    // Stored before anything is sent, so a message that loops back during the output is compared
    // with the new value and a repeat stops there.
    x->last = *a;
    x->nonzero = now;
    if (!output) return;
    // Outlets fire from right to left: going from 0 to 5 sends 1 from the middle, then 5 from the
    // left; going back to 0 sends 1 from the right, then 0 from the left.
    if (was && !now) outlet_int(x->out[2], 1);
    if (!was && now) outlet_int(x->out[1], 1);
    if (x->mode == 0) {
        if (a->a_type == A_LONG) outlet_int(x->out[0], a->a_w.w_long);
        else outlet_float(x->out[0], a->a_w.w_float);
    } else if (x->mode == 2 && increased) {
        // Equal values have already returned, so not increased means decreased. Under "+", 3 to 5
        // sends 1 and 5 to 3 sends nothing from this outlet; under "-" just the second sends, as
        // -1.
        outlet_int(x->out[0], 1);
    } else if (x->mode == 1 && !increased) {
        outlet_int(x->out[0], -1);
    }
}
void change_int(t_change* x, t_atom_long n) {
    t_atom a;
    atom_setlong(&a, n);
    change_atom(x, &a, true);
}
void change_float(t_change* x, double f) {
    t_atom a;
    // Without fmode, two different floats that convert to the same integer count as no change.
    if (x->fmode) atom_setfloat(&a, f);
    else atom_setlong(&a, ftoi(f));
    change_atom(x, &a, true);
}
void change_set(t_change* x, t_symbol*, long ac, t_atom* av) {
    // Updates the remembered number and its zero state without output, so the same number arriving
    // next stays quiet. Other atoms are ignored.
    if (ac > 0 && is_number(av)) change_atom(x, av, false);
}
void change_assist(t_change*, void*, long m, long a, char* s) {
    const char* t[] = {" Number if it Changes", " 1 for Logical Transition from 0 to Non-Zero",
                       " 1 for Logical Transition from Non-Zero to 0"};
    if (m == 1) std::snprintf(s, 512, " Repeated to Output if Number Changes");
    else std::snprintf(s, 512, "%s", a >= 0 && a < 3 ? t[a] : "");
}

// ---- int ----
struct t_int {
    t_object ob;
    t_atom_long value;
    void* out;
    void* right;
};
t_class* s_int = nullptr;

void* integer_new(t_atom_long v) {
    auto* x = static_cast<t_int*>(object_alloc(s_int));
    if (!x) return nullptr;
    x->value = v;
    x->out = outlet_new(x, "int");
    x->right = intin(x, 1);
    return x;
}
void integer_bang(t_int* x) { outlet_int(x->out, x->value); }
void integer_int(t_int* x, t_atom_long n) {
    // Stored before sending, so a bang that comes back during the output already finds the new
    // number.
    x->value = n;
    outlet_int(x->out, n);
}
void integer_float(t_int* x, double f) { integer_int(x, ftoi(f)); }
// Serves both the right inlet and the "set" message; the number waits for the next bang.
void integer_in1(t_int* x, t_atom_long n) { x->value = n; }
void integer_send(t_int* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || av[0].a_type != A_SYM) {
        object_error(&x->ob, "missing or incorrect arguments to send");
        return;
    }
    // The optional integer is stored first and kept even if nothing is bound to the name. "send
    // foo 7" leaves 7 in the box and passes 7 to foo; without a number the held value goes out.
    if (ac > 1 && av[1].a_type == A_LONG) x->value = av[1].a_w.w_long;
    void* target = av[0].a_w.w_sym->s_thing;
    if (target) object_method(target, gensym("int"), x->value);
}
void integer_assist(t_int*, void*, long m, long a, char* s) {
    if (m == 1) std::snprintf(s, 512, a == 0 ? " bang Outputs Value, int Sets and Outputs Value" : " Set Value Without Output");
    else std::snprintf(s, 512, " Value");
}

// Wraps class_new for a constructor with one argument type, the final 0 ending the type list. A
// null freefn is for boxes that own no separate memory.
t_class* make(const char* name, method fn, method freefn, long size, short k1) {
    return class_new(name, fn, freefn, size, nullptr, k1, 0);
}

} // namespace

void absval_initclass(void) {
    t_class* c = make("abs", (method)absval_new, nullptr, sizeof(t_absval), A_GIMME);
    class_addmethod(c, (method)absval_int, "int", A_LONG, 0);
    class_addmethod(c, (method)absval_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)absval_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    // The constructor allocates from this pointer, so it has to be set before a box is created.
    s_abs = c;
}

void accum_initclass(void) {
    t_class* c = make("accum", (method)accum_new, nullptr, sizeof(t_accum), A_GIMME);
    class_addmethod(c, (method)accum_bang, "bang", 0);
    class_addmethod(c, (method)accum_int, "int", A_LONG, 0);
    class_addmethod(c, (method)accum_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)accum_set, "set", A_GIMME, 0);
    // Both "in1" and "ft1" are registered for the class; the middle inlet built in accum_new
    // decides which one a given box receives.
    class_addmethod(c, (method)accum_in1, "in1", A_LONG, 0);
    class_addmethod(c, (method)accum_ft1, "ft1", A_FLOAT, 0);
    class_addmethod(c, (method)accum_in2, "in2", A_FLOAT, 0);
    class_addmethod(c, (method)accum_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)stdinletinfo, "inletinfo", A_CANT, 0);
    class_register(gensym("box"), c);
    s_accum = c;
}

void bag_initclass(void) {
    // Bag needs its own free function for the list, and takes one optional symbol, which bag_new
    // reads as the duplicates switch.
    t_class* c = make("bag", (method)bag_new, (method)bag_free, sizeof(t_bag), A_DEFSYM);
    class_addmethod(c, (method)bag_int, "int", A_LONG, 0);
    class_addmethod(c, (method)stdfloat, "float", A_FLOAT, 0);
    class_addmethod(c, (method)bag_in1, "in1", A_LONG, 0);
    class_addmethod(c, (method)bag_bang, "bang", 0);
    class_addmethod(c, (method)bag_cut, "cut", 0);
    class_addmethod(c, (method)bag_length, "length", 0);
    class_addmethod(c, (method)bag_clear, "clear", 0);
    class_addmethod(c, (method)bag_send, "send", A_GIMME, 0);
    class_addmethod(c, (method)bag_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)stdinletinfo, "inletinfo", A_CANT, 0);
    class_register(gensym("box"), c);
    s_bag = c;
}

void bangbang_initclass(void) {
    t_class* c = make("bangbang", (method)bangbang_new, (method)bangbang_free, sizeof(t_bangbang), A_DEFLONG);
    class_addmethod(c, (method)bangbang_bang, "bang", 0);
    class_addmethod(c, (method)bangbang_int, "int", A_LONG, 0);
    class_addmethod(c, (method)bangbang_float, "float", A_FLOAT, 0);
    // With the typed handlers above and "list" below, this makes messages of all kinds end in
    // bangbang_bang.
    class_addmethod(c, (method)bangbang_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)bangbang_anything, "list", A_GIMME, 0);
    class_addmethod(c, (method)bangbang_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    // A second name for the same class, so "b" creates the same box.
    class_alias(c, gensym("b"));
    s_bangbang = c;
}

void change_initclass(void) {
    t_class* c = make("change", (method)change_new, nullptr, sizeof(t_change), A_GIMME);
    class_addmethod(c, (method)change_int, "int", A_LONG, 0);
    class_addmethod(c, (method)change_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)change_set, "set", A_GIMME, 0);
    class_addmethod(c, (method)change_mode_msg, "mode", A_GIMME, 0);
    class_addmethod(c, (method)change_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    s_change = c;
}

void integer_initclass(void) {
    t_class* c = make("int", (method)integer_new, nullptr, sizeof(t_int), A_DEFLONG);
    class_addmethod(c, (method)integer_bang, "bang", 0);
    class_addmethod(c, (method)integer_int, "int", A_LONG, 0);
    class_addmethod(c, (method)integer_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)integer_in1, "in1", A_LONG, 0);
    // The same handler as the right inlet, so "set 5" on the left stores without sending.
    class_addmethod(c, (method)integer_in1, "set", A_LONG, 0);
    class_addmethod(c, (method)integer_send, "send", A_GIMME, 0);
    class_addmethod(c, (method)integer_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)stdinletinfo, "inletinfo", A_CANT, 0);
    class_register(gensym("box"), c);
    class_alias(c, gensym("i"));
    s_int = c;
}
