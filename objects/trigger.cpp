// trigger, pack and unpack: one message into several, several into one.
// Outlets and proxies are made right to left, each new one becoming the leftmost.
#include <cstdio>
#include <cstring>

#include "objects/kel_objects.h"
#include "objects/objects_impl.h"

using namespace kelobj;

namespace {

// Splits and joins messages with three box classes. One turns each input into a small record and
// walks its outlets from last to first, converting the input to what each outlet was declared to
// send. The second keeps typed slots, which any inlet may fill but only the leftmost one makes it
// send. The third spreads a list over its outlets, also last to first, and remembers what it
// received so that a bang can repeat it. The class pointers set by the init functions must exist
// before objects are created.
t_symbol* sym_list() {
    static t_symbol* const s = KSYM("list");
    return s;
}
t_symbol* sym_empty() {
    static t_symbol* const s = gensym("");
    return s;
}

// ---- trigger ----
enum { TK_BANG = -1, TK_PLACE = 0, TK_ICONST = 1, TK_FCONST = 2, TK_SCONST = 3, TK_INT = 5, TK_FLOAT = 6,
       TK_SYM = 7, TK_LIST = 8 };

// One outlet of a trigger. The value is used only by the three constant kinds, whose outlets
// ignore the content of the input.
struct t_telem {
    short kind;
    t_word value;
    void* out;
};
struct t_trigger {
    t_object ob;
    long n;
    t_telem* e;
};
t_class* s_trigger = nullptr;

// Matches "#" followed by a digit, as in "#1", an argument still in its placeholder form. A lone
// "#" fails on its terminating zero.
bool is_placeholder(t_symbol* s) {
    const char* t = s->s_name;
    return t[0] == '#' && t[1] >= '0' && t[1] <= '9';
}

void* trigger_new(t_symbol*, long ac, t_atom* av) {
    auto* x = static_cast<t_trigger*>(object_alloc(s_trigger));
    if (!x) return nullptr;
    // Without arguments the box gets two integer outlets.
    if (ac <= 0) {
        x->n = 2;
        x->e = static_cast<t_telem*>(sysmem_newptrclear((long)(2 * sizeof(t_telem))));
        for (long i = 1; i >= 0; --i) {
            x->e[i].kind = TK_INT;
            x->e[i].out = outlet_new(x, nullptr);
        }
        return x;
    }
    long n = 0;
    // Counted first because atoms of other types get no outlet, so n can be smaller than ac.
    for (long i = 0; i < ac; ++i)
        if (av[i].a_type == A_LONG || av[i].a_type == A_FLOAT || av[i].a_type == A_SYM) ++n;
    x->n = n;
    // Room for at least one element is requested even if no argument qualifies; n is then 0 and
    // the loops do nothing.
    x->e = static_cast<t_telem*>(sysmem_newptrclear((long)((n ? n : 1) * sizeof(t_telem))));
    // k fills the array from its end apart from i, so skipped atoms leave no gap: of three
    // arguments with an unusable middle one, the last goes to e[1] and the first to e[0].
    long k = n;
    for (long i = ac - 1; i >= 0; --i) {
        const t_atom* a = av + i;
        if (a->a_type != A_LONG && a->a_type != A_FLOAT && a->a_type != A_SYM) continue;
        t_telem& el = x->e[--k];
        const char* type = nullptr;
        if (a->a_type == A_LONG) {
            el.kind = TK_ICONST;
            el.value.w_long = a->a_w.w_long;
            type = "int";
        } else if (a->a_type == A_FLOAT) {
            el.kind = TK_FCONST;
            el.value.w_float = a->a_w.w_float;
            type = "float";
        } else {
            t_symbol* s = a->a_w.w_sym;
            const char* t = s->s_name;
            // Only a single letter names a type; a longer word that is not a placeholder becomes a
            // constant message.
            bool one = t[0] && !t[1];
            if (one && t[0] == 'i') el.kind = TK_INT, type = "int";
            else if (one && t[0] == 'f') el.kind = TK_FLOAT, type = "float";
            else if (one && t[0] == 'l') el.kind = TK_LIST;
            else if (one && t[0] == 's') el.kind = TK_SYM;
            else if (one && t[0] == 'b') el.kind = TK_BANG, type = "bang";
            else if (is_placeholder(s)) el.kind = TK_PLACE, el.value.w_long = 0;
            else {
                el.kind = TK_SCONST;
                el.value.w_sym = s;
                // The constant doubles as the outlet's declared type, except that words starting
                // with "get" leave the outlet untyped.
                type = std::strncmp(t, "get", 3) == 0 ? nullptr : t;
            }
        }
        el.out = outlet_new(x, type);
    }
    return x;
}

// Shared by trigger and unpack, whose elements sit in one block each.
void unpack_free_elems(void* e) { sysmem_freeptr(e); }

// An input reduced to its parts. count: -1 an int, -2 a float, else the atom count.
struct TIn {
    // Only the field that matches count is meaningful: l for -1, f for -2, and sel with av for
    // zero or more atoms.
    t_atom_long l;
    double f;
    t_symbol* sel;
    long count;
    t_atom* av;
};

// Sends to the rightmost outlet first, so whatever the right outlets set off happens before the
// left ones send.
void trigger_iterate(t_trigger* x, const TIn& in) {
    for (long i = x->n - 1; i >= 0; --i) {
        t_telem& el = x->e[i];
        void* o = el.out;
        switch (el.kind) {
        case TK_BANG: outlet_bang(o); break;
        case TK_ICONST: outlet_int(o, el.value.w_long); break;
        case TK_FCONST: outlet_float(o, el.value.w_float); break;
        case TK_SCONST: outlet_anything(o, el.value.w_sym, 0, nullptr); break;
        case TK_INT:
            // Integer outlets reduce input to one number: the list 3.7 8 uses its first element,
            // while a leading symbol, a bang or any other message gives 0.
            if (in.count == -1) outlet_int(o, in.l);
            else if (in.count == -2) outlet_int(o, ftoi(in.f));
            else if (in.sel == sym_list() && in.count > 0)
                outlet_int(o, in.av[0].a_type == A_SYM ? 0 : in.av[0].a_type == A_FLOAT ? ftoi(in.av[0].a_w.w_float)
                                                                                      : atom_getlong(in.av));
            else outlet_int(o, 0);
            break;
        case TK_FLOAT:
            if (in.count == -1) outlet_float(o, (double)in.l);
            else if (in.count == -2) outlet_float(o, in.f);
            else if (in.sel == sym_list() && in.count > 0)
                outlet_float(o, in.av[0].a_type == A_SYM ? 0.0 : atom_getfloat(in.av));
            else outlet_float(o, 0.0);
            break;
        case TK_LIST:
            // List outlets pass the input on in its own form, so numbers stay numbers and a bang
            // stays a bang.
            if (in.count == -1) outlet_int(o, in.l);
            else if (in.count == -2) outlet_float(o, in.f);
            else if (in.sel == sym_list()) outlet_list(o, sym_list(), (short)in.count, in.av);
            else if (in.count == 0 && in.sel == KSYM("bang")) outlet_bang(o);
            else outlet_anything(o, in.sel, (short)in.count, in.av);
            break;
        case TK_SYM:
            // Numbers have no symbol form here and go out as the empty symbol. A list keeps its
            // atoms but loses its "list" selector to the empty symbol.
            if (in.count < 0) outlet_anything(o, sym_empty(), 0, nullptr);
            else if (in.sel == sym_list()) outlet_anything(o, sym_empty(), (short)in.count, in.av);
            else if (in.count == 0 && in.sel == KSYM("bang")) outlet_bang(o);
            else outlet_anything(o, in.sel, (short)in.count, in.av);
            break;
        case TK_PLACE:
            // Placeholder outlets look at the input's type. A list that starts with a number
            // shrinks to that number, so 1 2 3 sends 1, while one that starts with a symbol goes
            // out whole under the empty symbol.
            if (in.count == -1) outlet_int(o, in.l);
            else if (in.count == -2) outlet_float(o, in.f);
            else if (in.sel == sym_list() && in.count > 0) {
                const t_atom* a = in.av;
                if (a->a_type == A_LONG) outlet_int(o, a->a_w.w_long);
                else if (a->a_type == A_FLOAT) outlet_float(o, a->a_w.w_float);
                else if (a->a_type == A_SYM) outlet_anything(o, sym_empty(), (short)in.count, in.av);
            } else if (in.count == 0 && in.sel == KSYM("bang")) outlet_bang(o);
            else outlet_anything(o, in.sel, (short)in.count, in.av);
            break;
        default: break;
        }
    }
}

void trigger_int(t_trigger* x, t_atom_long n) { trigger_iterate(x, TIn{n, 0, KSYM("int"), -1, nullptr}); }
void trigger_float(t_trigger* x, double f) { trigger_iterate(x, TIn{0, f, KSYM("float"), -2, nullptr}); }
void trigger_bang(t_trigger* x) { trigger_iterate(x, TIn{0, 0, KSYM("bang"), 0, nullptr}); }
void trigger_list(t_trigger* x, t_symbol*, long ac, t_atom* av) {
    // An empty list produces no output at all, not even from the constant outlets.
    if (ac <= 0) return;
    trigger_iterate(x, TIn{0, 0, sym_list(), ac, av});
}
void trigger_anything(t_trigger* x, t_symbol* s, long ac, t_atom* av) {
    trigger_iterate(x, TIn{0, 0, s, ac, av});
}
// Describes an outlet for the assist text; an index out of range reads as "bang".
void trigger_formatstring(t_trigger* x, long i, char* buf, long size) {
    if (i < 0 || i >= x->n) {
        std::snprintf(buf, (size_t)size, "bang");
        return;
    }
    const t_telem& el = x->e[i];
    switch (el.kind) {
    case TK_ICONST: std::snprintf(buf, (size_t)size, "%lld", el.value.w_long); break;
    case TK_FCONST: std::snprintf(buf, (size_t)size, "%f", el.value.w_float); break;
    case TK_SCONST: std::snprintf(buf, (size_t)size, "%s", el.value.w_sym->s_name); break;
    case TK_PLACE: std::snprintf(buf, (size_t)size, "anything"); break;
    case TK_INT: std::snprintf(buf, (size_t)size, "int"); break;
    case TK_FLOAT: std::snprintf(buf, (size_t)size, "float"); break;
    case TK_SYM: std::snprintf(buf, (size_t)size, "symbol"); break;
    case TK_LIST: std::snprintf(buf, (size_t)size, "list"); break;
    default: std::snprintf(buf, (size_t)size, "bang"); break;
    }
}
void trigger_assist(t_trigger* x, void*, long m, long a, char* s) {
    if (m == 1) {
        std::snprintf(s, 512, "Message to be Fanned to Multiple Outputs");
        return;
    }
    char w[256];
    trigger_formatstring(x, a, w, sizeof w);
    // Order counts from the right, because the rightmost outlet sends first: with three outlets,
    // index 2 is order 1 and index 0 is order 3.
    std::snprintf(s, 512, "Output Order %ld (%s)", x->n - a, w);
}
void trigger_free(t_trigger* x) { unpack_free_elems(x->e); }

// ---- pack ----
struct t_pack {
    t_object ob;
    void* out;
    long n;
    t_atom* av;
    // Indexed by inlet. Entry 0 stays null, because the leftmost inlet belongs to the object
    // itself.
    void** proxies;
    // Written by the proxies, which are given its address. The handlers ask proxy_getinlet which
    // inlet a message came through.
    long inletnum;
};
t_class* s_pack = nullptr;

void* pack_new(t_symbol*, long ac, t_atom* av) {
    auto* x = static_cast<t_pack*>(object_alloc(s_pack));
    if (!x) return nullptr;
    x->out = outlet_new(x, nullptr);
    if (ac <= 0) {
        x->n = 2;
        x->av = static_cast<t_atom*>(sysmem_newptrclear(2 * sizeof(t_atom)));
        atom_setlong(x->av, 0);
        atom_setlong(x->av + 1, 0);
    } else {
        x->n = ac;
        x->av = static_cast<t_atom*>(sysmem_newptrclear((long)(ac * sizeof(t_atom))));
        for (long i = 0; i < ac; ++i) {
            const t_atom* a = av + i;
            // The symbols "i" and "f" stand for a typed zero. Everything that is not a number or
            // symbol becomes the empty symbol, so each slot is an integer, a float or a symbol,
            // and store_atom and pack_out rely on that.
            if (a->a_type == A_SYM && a->a_w.w_sym == KSYM("i")) atom_setlong(x->av + i, 0);
            else if (a->a_type == A_SYM && a->a_w.w_sym == KSYM("f")) atom_setfloat(x->av + i, 0.0);
            else if (a->a_type == A_LONG || a->a_type == A_FLOAT || a->a_type == A_SYM) x->av[i] = *a;
            else atom_setsym(x->av + i, gensym(""));
        }
    }
    x->proxies = static_cast<void**>(sysmem_newptrclear((long)(x->n * sizeof(void*))));
    // Stops at 1, so a pack with a single slot has no proxies.
    for (long i = x->n - 1; i >= 1; --i) x->proxies[i] = proxy_new(x, i, &x->inletnum);
    return x;
}
void pack_free(t_pack* x) {
    sysmem_freeptr(x->proxies);   // the proxies themselves go with the object's inlets
    sysmem_freeptr(x->av);
}

// A slot keeps the type it was created with and the incoming atom is converted to it. A symbol
// sent to a number slot stores 0, and a number sent to a symbol slot stores the empty symbol.
void store_atom(t_atom* el, const t_atom* a) {
    switch (el->a_type) {
    case A_LONG:
        el->a_w.w_long = a->a_type == A_LONG ? a->a_w.w_long : a->a_type == A_FLOAT ? ftoi(a->a_w.w_float) : 0;
        break;
    case A_FLOAT:
        el->a_w.w_float = a->a_type == A_LONG ? (double)a->a_w.w_long : a->a_type == A_FLOAT ? a->a_w.w_float : 0.0;
        break;
    default:
        el->a_w.w_sym = a->a_type == A_SYM ? a->a_w.w_sym : gensym("");
        break;
    }
}
void pack_out(t_pack* x) {
    // A symbol in the first slot becomes the message selector, so the slots foo 1 2 go out as the
    // message foo with the arguments 1 2 and not as a list.
    if (x->av[0].a_type == A_SYM) outlet_anything(x->out, x->av[0].a_w.w_sym, (short)(x->n - 1), x->av + 1);
    else outlet_list(x->out, sym_list(), (short)x->n, x->av);
}
void pack_bang(t_pack* x) {
    // A bang in any other inlet is ignored.
    if (proxy_getinlet(&x->ob) == 0) pack_out(x);
}
// Stores into the slot of the receiving inlet and sends only from the leftmost. The float and
// symbol handlers follow the same steps.
void pack_int(t_pack* x, t_atom_long v) {
    long i = proxy_getinlet(&x->ob);
    if (i < 0 || i >= x->n) return;
    t_atom a;
    atom_setlong(&a, v);
    store_atom(x->av + i, &a);
    if (i == 0) pack_out(x);
}
void pack_float(t_pack* x, double f) {
    long i = proxy_getinlet(&x->ob);
    if (i < 0 || i >= x->n) return;
    t_atom a;
    atom_setfloat(&a, f);
    store_atom(x->av + i, &a);
    if (i == 0) pack_out(x);
}
void pack_symbol(t_pack* x, t_symbol* s) {
    long i = proxy_getinlet(&x->ob);
    if (i < 0 || i >= x->n) return;
    t_atom a;
    atom_setsym(&a, s);
    store_atom(x->av + i, &a);
    if (i == 0) pack_out(x);
}
// Fills consecutive slots from the given one and drops atoms that would run past the last slot.
void pack_store_list(t_pack* x, long from, long ac, t_atom* av) {
    for (long k = 0; k < ac && from + k < x->n; ++k) store_atom(x->av + from + k, av + k);
}
// Handles both "list" and "set", told apart by the selector: "set" fills the slots and stays
// silent even in the left inlet.
void pack_list(t_pack* x, t_symbol* s, long ac, t_atom* av) {
    long i = proxy_getinlet(&x->ob);
    if (i < 0 || i >= x->n) return;
    pack_store_list(x, i, ac, av);
    if (i == 0 && s != gensym("set")) pack_out(x);
}
void pack_anything(t_pack* x, t_symbol* s, long ac, t_atom* av) {
    if (s == sym_list()) {
        pack_list(x, s, ac, av);
        return;
    }
    long i = proxy_getinlet(&x->ob);
    if (i < 0 || i >= x->n) return;
    // The selector takes the receiving inlet's slot and the arguments follow it: foo 1 2 in inlet
    // 1 of a four-slot pack fills slots 1 to 3. Output waits until all are stored.
    pack_store_list(x, i + 1, ac, av);
    t_atom a;
    atom_setsym(&a, s);
    store_atom(x->av + i, &a);
    if (i == 0) pack_out(x);
}
// Sends one stored element, counted from 1, without changing any slot; a number out of range is
// ignored.
void pack_nth(t_pack* x, t_atom_long n) {
    if (n < 1 || n > x->n) return;
    const t_atom* a = x->av + (n - 1);
    if (a->a_type == A_LONG) outlet_int(x->out, a->a_w.w_long);
    else if (a->a_type == A_FLOAT) outlet_float(x->out, a->a_w.w_float);
    else outlet_anything(x->out, a->a_w.w_sym, 0, nullptr);
}
// Delivers the stored list straight to the object bound to a name instead of through the outlet.
// The argument check comes first, so a malformed message reports an error from any inlet, while a
// valid one acts only in the left inlet.
void pack_send(t_pack* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || av[0].a_type != A_SYM) {
        object_error(&x->ob, "missing or incorrect arguments to send");
        return;
    }
    if (proxy_getinlet(&x->ob) != 0) return;
    void* target = av[0].a_w.w_sym->s_thing;
    if (!target || !object_valid(target)) return;
    // Follows the same rule as pack_out: a leading symbol is the selector, otherwise the message
    // is "list".
    if (x->av[0].a_type == A_SYM)
        object_method_typed(target, x->av[0].a_w.w_sym, x->n - 1, x->av + 1, nullptr);
    else
        object_method_typed(target, sym_list(), x->n, x->av, nullptr);
}
void pack_preset(t_pack* x) {
    void* buf = KSYM("_preset")->s_thing;
    if (!buf || !object_valid(buf)) return;
    t_atom a[120];
    // The array holds three header atoms and at most 117 values, 120 in all; slots beyond that are
    // not written to the preset.
    long n = x->n < 117 ? x->n : 117;
    atom_setobj(a, x);
    atom_setsym(a + 1, object_classname(x));
    atom_setsym(a + 2, sym_list());
    for (long i = 0; i < n; ++i) a[3 + i] = x->av[i];
    binbuf_insert(static_cast<t_binbuf*>(buf), nullptr, (short)(n + 3), a);
}
const char* kindword(const t_atom* a) {
    return a->a_type == A_LONG ? "int" : a->a_type == A_FLOAT ? "float" : a->a_type == A_SYM ? "symbol" : "???";
}
void pack_assist(t_pack* x, void*, long m, long a, char* s) {
    if (m != 1) std::snprintf(s, 512, "Combined list from Inputs");
    else if (a < 0 || a >= x->n) s[0] = 0;
    else if (a == 0) std::snprintf(s, 512, "%s to be Element 1 In List, Causes Output", kindword(x->av));
    else std::snprintf(s, 512, "%s to be Element %ld In List", kindword(x->av + a), a + 1);
}

// ---- unpack ----
struct t_uelem {
    // The last value received, or the creation argument until then; unpack_bang sends it again.
    t_atom a;
    short kind;   // 1 integer, 2 float, 3 symbol (or another atom type)
    void* out;
};
struct t_unpack {
    t_object ob;
    long n;
    t_uelem* e;
};
t_class* s_unpack = nullptr;

// Keeps the atom as it came and converts only on output. In a symbol element a number is stored
// but nothing is sent.
void unpack_element(t_uelem& el, const t_atom* a) {
    el.a = *a;
    if (el.kind == A_LONG) outlet_int(el.out, atom_toint(a));
    else if (el.kind == A_FLOAT) outlet_float(el.out, atom_tofloat(a));
    else if (a->a_type == A_SYM) outlet_anything(el.out, a->a_w.w_sym, 0, nullptr);
}
void unpack_list(t_unpack* x, t_symbol*, long ac, t_atom* av) {
    // A short list touches only its first elements; the other outlets stay silent and keep their
    // values. Surplus atoms are ignored.
    long k = ac < x->n ? ac : x->n;
    for (long i = k - 1; i >= 0; --i) unpack_element(x->e[i], av + i);
}
void unpack_int(t_unpack* x, t_atom_long n) {
    t_atom a;
    atom_setlong(&a, n);
    // Element 0 exists in each unpack, as unpack_new makes at least one, so no range check is
    // needed.
    unpack_element(x->e[0], &a);
}
void unpack_float(t_unpack* x, double f) {
    t_atom a;
    atom_setfloat(&a, f);
    unpack_element(x->e[0], &a);
}
void unpack_anything(t_unpack* x, t_symbol* s, long ac, t_atom* av) {
    if (s == sym_list()) {
        unpack_list(x, s, ac, av);
        return;
    }
    // The selector counts as the first element, which leaves n - 1 for the arguments. With three
    // outlets, foo 1 2 sends 2, then 1, then foo.
    long k = ac < x->n - 1 ? ac : x->n - 1;
    for (long i = k; i >= 1; --i) unpack_element(x->e[i], av + i - 1);
    t_atom a;
    atom_setsym(&a, s);
    unpack_element(x->e[0], &a);
}
void unpack_bang(t_unpack* x) {
    for (long i = x->n - 1; i >= 0; --i) {
        // Copied first because unpack_element writes its argument into the element, so source and
        // target would otherwise be the same atom.
        t_atom a = x->e[i].a;
        unpack_element(x->e[i], &a);
    }
}
void unpack_assist(t_unpack*, void*, long m, long a, char* s) {
    if (m == 1) std::snprintf(s, 512, "List to be Unpacked");
    else std::snprintf(s, 512, "Element %ld of List", a + 1);
}
void unpack_free(t_unpack* x) { unpack_free_elems(x->e); }

} // namespace

void* unpack_new(t_symbol*, long ac, t_atom* av) {
    // Creates the class on demand, so this function can be called before the class has been set
    // up.
    if (!s_unpack) unpack_initclass();
    auto* x = static_cast<t_unpack*>(object_alloc(s_unpack));
    if (!x) return nullptr;
    long n = ac > 0 ? ac : 2;
    x->n = n;
    x->e = static_cast<t_uelem*>(sysmem_newptrclear((long)(n * sizeof(t_uelem))));
    for (long i = n - 1; i >= 0; --i) {
        t_uelem& el = x->e[i];
        const char* type = nullptr;
        if (ac <= 0) {
            el.kind = A_LONG;
            atom_setlong(&el.a, 0);
        } else {
            const t_atom* a = av + i;
            // The argument fixes both the element's conversion and its starting value: 5 makes an
            // integer element that holds 5, while "i" makes one that holds 0.
            if (a->a_type == A_LONG) el.kind = A_LONG, el.a = *a;
            else if (a->a_type == A_FLOAT) el.kind = A_FLOAT, el.a = *a;
            else if (a->a_type == A_SYM && a->a_w.w_sym == KSYM("i")) el.kind = A_LONG, atom_setlong(&el.a, 0);
            else if (a->a_type == A_SYM && a->a_w.w_sym == KSYM("f")) el.kind = A_FLOAT, atom_setfloat(&el.a, 0.0);
            else el.kind = a->a_type, el.a = *a;   // a symbol, or another atom type that acts like one
        }
        // Only number elements declare an outlet type; the others stay untyped.
        if (el.kind == A_LONG) type = "int";
        else if (el.kind == A_FLOAT) type = "float";
        el.out = outlet_new(x, type);
    }
    return x;
}

void trigger_initclass(void) {
    t_class* c = class_new("trigger", (method)trigger_new, (method)trigger_free, sizeof(t_trigger), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)trigger_int, "int", A_LONG, 0);
    class_addmethod(c, (method)trigger_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)trigger_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)trigger_bang, "bang", 0);
    class_addmethod(c, (method)trigger_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)trigger_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    class_alias(c, gensym("t"));
    s_trigger = c;
}

void pack_initclass(void) {
    t_class* c = class_new("pack", (method)pack_new, (method)pack_free, sizeof(t_pack), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)pack_bang, "bang", 0);
    class_addmethod(c, (method)pack_int, "int", A_LONG, 0);
    class_addmethod(c, (method)pack_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)pack_send, "send", A_GIMME, 0);
    class_addmethod(c, (method)pack_nth, "nth", A_LONG, 0);
    // The same handler as "list" below; pack_list tells them apart by the selector it receives.
    class_addmethod(c, (method)pack_list, "set", A_GIMME, 0);
    class_addmethod(c, (method)pack_symbol, "symbol", A_SYM, 0);
    class_addmethod(c, (method)pack_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)pack_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)pack_preset, "preset", 0);
    class_addmethod(c, (method)pack_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)stdinletinfo, "inletinfo", A_CANT, 0);
    class_register(gensym("box"), c);
    class_alias(c, KSYM("list"));
    s_pack = c;
}

void unpack_initclass(void) {
    // unpack_new may have built the class already, and a second call must not replace it.
    if (s_unpack) return;
    t_class* c = class_new("unpack", (method)unpack_new, (method)unpack_free, sizeof(t_unpack), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)unpack_bang, "bang", 0);
    class_addmethod(c, (method)unpack_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)unpack_int, "int", A_LONG, 0);
    class_addmethod(c, (method)unpack_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)unpack_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)unpack_assist, "assist", A_CANT, 0);
    s_unpack = c;
    class_register(gensym("box"), c);
}
