// route (and routepass), select and messfilt: a message to the outlets whose values match.
#include <cstdio>

#include "objects/kel_objects.h"
#include "objects/objects_impl.h"

using namespace kelobj;

namespace {

// Compares incoming messages with stored values and sends them to the matching outlets, or to the
// last outlet when nothing matches. In route and select a message first goes to a setvalue
// function: at a right inlet it replaces that inlet's value and stops there, and only at the left
// inlet is it tested. route fires every matching outlet, select bangs the first match only, and
// messfilt looks at selectors alone and has no right inlets. Symbols are compared by pointer,
// which works because gensym gives one symbol per text.
#define S(text) KSYM(text)

// ---- route ----
struct t_rentry {
    t_atom value;
    void* out;
};
struct t_route {
    t_object ob;
    // Entry i of e belongs to right inlet i + 1 and to outlet i. proxies is indexed by inlet
    // number, so its slot 0 stays empty: the left inlet is the object itself.
    void* nomatch;
    short n;
    void** proxies;
    t_rentry* e;
    char pass;
    long inletnum;
};
t_class* s_route = nullptr;

void* route_new(t_symbol* s, long ac, t_atom* av) {
    auto* x = static_cast<t_route*>(object_alloc(s_route));
    if (!x) return nullptr;
    t_atom zero;
    // Without arguments the object acts as "route 0". The local atom is copied into e before the
    // function returns, so pointing av at it is enough.
    atom_setlong(&zero, 0);
    if (ac <= 0) {
        ac = 1;
        av = &zero;
    }
    // n is a short, so a longer argument list is cut to what it can count.
    if (ac > 32767) ac = 32767;
    x->n = (short)ac;
    x->pass = s == S("routepass");
    // Outlets are created from right to left. Making this one first puts it at the far right, and
    // the loop below then runs backwards so that e[0] gets the leftmost.
    x->nomatch = outlet_new(x, nullptr);
    x->proxies = static_cast<void**>(sysmem_newptrclear((long)((ac + 1) * sizeof(void*))));
    for (long i = ac; i >= 1; --i) x->proxies[i] = proxy_new(x, i, &x->inletnum);
    x->e = static_cast<t_rentry*>(sysmem_newptrclear((long)(ac * sizeof(t_rentry))));
    for (long i = ac - 1; i >= 0; --i) {
        x->e[i].value = av[i];
        x->e[i].out = outlet_new(x, nullptr);
    }
    return x;
}
void route_free(t_route* x) {
    sysmem_freeptr(x->proxies);
    sysmem_freeptr(x->e);
}

// A message at a right inlet replaces the value of that inlet; true when it was one.
bool route_setvalue(t_route* x, t_symbol* s, long ac, t_atom* av) {
    long i = proxy_getinlet(&x->ob);
    // Inlet 0 is the left one, whose messages are to be routed, not stored.
    if (i < 1) return false;
    if (i > x->n) return true;
    t_atom& v = x->e[i - 1].value;
    // Numbers and lists store their first atom, so "5 6" at a right inlet sets 5, while an empty
    // list changes nothing. Any other message stores its selector: a bang sets the symbol bang and
    // "foo 3" sets foo.
    if (s == S("int") && ac > 0) v = av[0];
    else if (s == S("float") && ac > 0) v = av[0];
    else if (s == S("list")) {
        if (ac > 0) v = av[0];
    } else atom_setsym(&v, s);
    return true;
}

bool symval(const t_atom& v, t_symbol* s) { return v.a_type == A_SYM && v.a_w.w_sym == s; }

void route_int(t_route* x, t_atom_long n) {
    t_atom a;
    atom_setlong(&a, n);
    if (route_setvalue(x, S("int"), 1, &a)) return;
    bool matched = false;
    // The loop does not stop at a match: "route 5 5" answers a 5 from both outlets, the left one
    // first.
    for (long i = 0; i < x->n; ++i) {
        const t_atom& v = x->e[i].value;
        // The word int as a value takes every integer and passes the number on. A matching number
        // gives a bang instead, unless pass is set.
        if (symval(v, S("int"))) {
            matched = true;
            outlet_int(x->e[i].out, n);
        } else if (v.a_type == A_LONG && v.a_w.w_long == n) {
            matched = true;
            if (x->pass) outlet_int(x->e[i].out, n);
            else outlet_bang(x->e[i].out);
        }
    }
    if (!matched) outlet_int(x->nomatch, n);
}
void route_float(t_route* x, double f) {
    t_atom a;
    atom_setfloat(&a, f);
    if (route_setvalue(x, S("float"), 1, &a)) return;
    bool matched = false;
    for (long i = 0; i < x->n; ++i) {
        const t_atom& v = x->e[i].value;
        if (symval(v, S("float"))) {
            matched = true;
            outlet_float(x->e[i].out, f);
        } else if (v.a_type == A_FLOAT && v.a_w.w_float == f) {
            // Exact comparison with stored floats only; a float 5.0 passes by a stored integer 5.
            matched = true;
            if (x->pass) outlet_float(x->e[i].out, f);
            else outlet_bang(x->e[i].out);
        }
    }
    if (!matched) outlet_float(x->nomatch, f);
}
bool route_matchatom(const t_atom& v, const t_atom& a) {
    if (v.a_type == A_LONG && a.a_type == A_LONG) return v.a_w.w_long == a.a_w.w_long;
    // The integer is narrowed to float before comparing, so large ones lose their low digits:
    // 16777217 becomes 16777216.0 and matches that float.
    if (v.a_type == A_LONG && a.a_type == A_FLOAT) return (double)(float)v.a_w.w_long == a.a_w.w_float;
    if (v.a_type == A_FLOAT && a.a_type == A_LONG) return (double)(float)a.a_w.w_long == v.a_w.w_float;
    if (v.a_type == A_FLOAT && a.a_type == A_FLOAT) return v.a_w.w_float == a.a_w.w_float;
    // The value list takes any list that starts with a number; a list headed by a symbol needs
    // that same symbol as the value.
    if (v.a_type == A_SYM && v.a_w.w_sym == S("list") && is_number(&a)) return true;
    if (v.a_type == A_SYM && a.a_type == A_SYM) return v.a_w.w_sym == a.a_w.w_sym;
    return false;
}
void route_list(t_route* x, t_symbol* s, long ac, t_atom* av) {
    if (route_setvalue(x, S("list"), ac, av)) return;
    if (ac <= 0) return;
    bool matched = false;
    for (long i = 0; i < x->n; ++i) {
        const t_atom& v = x->e[i].value;
        if (!route_matchatom(v, av[0])) continue;
        matched = true;
        // With the value 5, "5 10 20" hands on 10 20. The value list and routepass send the whole
        // list, since there the first atom is data and not just a key.
        if (x->pass || symval(v, S("list"))) outlet_list(x->e[i].out, S("list"), (short)ac, av);
        else out_stripped(x->e[i].out, ac - 1, av + 1);
    }
    if (!matched) outlet_list(x->nomatch, s ? s : S("list"), (short)ac, av);
}
void route_anything(t_route* x, t_symbol* s, long ac, t_atom* av) {
    if (route_setvalue(x, s, ac, av)) return;
    bool matched = false;
    for (long i = 0; i < x->n; ++i) {
        if (!symval(x->e[i].value, s)) continue;
        matched = true;
        // For "foo 1 2" routepass sends the message whole, while route drops foo and hands on 1 2.
        if (x->pass) out_message(x->e[i].out, s, ac, av);
        else out_stripped(x->e[i].out, ac, av);
    }
    if (!matched) out_message(x->nomatch, s, ac, av);
}
// Has no number to compare, so it is treated as a bare selector: only the symbol bang matches it,
// and at a right inlet it becomes the new value.
void route_bang(t_route* x) { route_anything(x, S("bang"), 0, nullptr); }
void route_assist(t_route* x, void*, long m, long a, char* s) {
    if (m == 1) {
        if (a == 0) std::snprintf(s, 512, "Number or list to be Routed");
        else if (a <= x->n) std::snprintf(s, 512, "Change Selector for Match %s", atom_string(&x->e[a - 1].value));
        else s[0] = 0;
    } else {
        if (a >= 0 && a < x->n) std::snprintf(s, 512, "Outputs if Input Matches %s", atom_string(&x->e[a].value));
        else std::snprintf(s, 512, "Input if Input Doesn't Match");
    }
}
void route_helpname(t_route* x, char* s) { std::snprintf(s, 256, "%s", x->pass ? "routepass" : "route"); }

// ---- messfilt ----
struct t_messfilt {
    t_object ob;
    short n;
    void* nomatch;
    // Fixed room for ten selectors inside the object, so there is nothing to free; messfilt_new
    // ignores further arguments.
    struct {
        void* out;
        t_symbol* sym;
    } e[10];
};
t_class* s_messfilt = nullptr;

void* messfilt_new(t_symbol*, long ac, t_atom* av) {
    auto* x = static_cast<t_messfilt*>(object_alloc(s_messfilt));
    if (!x) return nullptr;
    if (ac > 10) ac = 10;
    x->n = (short)(ac > 0 ? ac : 0);
    x->nomatch = outlet_new(x, nullptr);
    for (long i = x->n - 1; i >= 0; --i) {
        // A number never matches: its word is kept only as a symbol that no selector equals.
        x->e[i].sym = av[i].a_type == A_SYM ? av[i].a_w.w_sym : nullptr;
        x->e[i].out = outlet_new(x, nullptr);
    }
    return x;
}
void messfilt_dispatch(t_messfilt* x, t_symbol* s, long ac, t_atom* av) {
    bool fired = false;
    // These four keep their selector on the way out, so "int 3" stays an int. Other messages lose
    // it: "foo 3" hands on just the 3.
    bool plain = s == S("bang") || s == S("int") || s == S("float") || s == S("list");
    // Runs from the highest index down, so with repeated selectors the rightmost matching outlet
    // fires first, the reverse of route.
    for (long i = x->n - 1; i >= 0; --i) {
        if (x->e[i].sym != s) continue;
        fired = true;
        if (plain) out_message(x->e[i].out, s, ac, av);
        else out_stripped(x->e[i].out, ac, av);
    }
    if (!fired) out_message(x->nomatch, s, ac, av);
}
// Bang, int and float arrive without a selector and atoms, which messfilt_dispatch needs; these
// adapters supply them.
constexpr auto messfilt_bang = bang_as_message<t_messfilt, messfilt_dispatch>;
constexpr auto messfilt_int = int_as_message<t_messfilt, messfilt_dispatch>;
constexpr auto messfilt_float = float_as_message<t_messfilt, messfilt_dispatch>;
void messfilt_list(t_messfilt* x, t_symbol*, long ac, t_atom* av) { messfilt_dispatch(x, S("list"), ac, av); }
void messfilt_anything(t_messfilt* x, t_symbol* s, long ac, t_atom* av) { messfilt_dispatch(x, s, ac, av); }
void messfilt_assist(t_messfilt* x, void*, long m, long a, char* s) {
    if (m == 1) std::snprintf(s, 512, "Message to be Routed");
    else if (a >= 0 && a < x->n)
        std::snprintf(s, 512, "Message Arguments if Message is %s", x->e[a].sym ? x->e[a].sym->s_name : "");
    else std::snprintf(s, 512, "Input Message if Message Doesn't Match");
}

// ---- select (legacy class) ----
struct t_sel {
    t_object ob;
    void* nomatch;
    void** proxies;
    void** outs;
    t_atom* values;
    long n;
    // Set when select is made without arguments or gets a number for one of its values, and not
    // cleared afterwards. It makes stored floats match by their integer value and lets a list set
    // the first value.
    char loose;
    long inletnum;
};
t_class* s_sel = nullptr;

void sel_free(t_sel* x) {
    sysmem_freeptr(x->proxies);
    sysmem_freeptr(x->outs);
    sysmem_freeptr(x->values);
}

// A message at a right inlet sets the value of that inlet; true when it was one.
bool sel_setvalue(t_sel* x, t_symbol* s, long ac, t_atom* av) {
    long i = proxy_getinlet(&x->ob);
    if (i < 1) return false;
    if (i > x->n) return true;
    t_atom& v = x->values[i - 1];
    // Unlike route, a list at a right inlet is taken in but changes nothing.
    if (s == S("int") && ac > 0) {
        v = av[0];
        x->loose = 1;
    } else if (s == S("float") && ac > 0) {
        v = av[0];
        x->loose = 1;
    } else if (s == S("symbol")) {
        atom_setsym(&v, ac > 0 && av[0].a_type == A_SYM ? av[0].a_w.w_sym : S(""));
    } else if (s != S("list")) {
        atom_setsym(&v, s);
    }
    return true;
}
void sel_test_int(t_sel* x, t_atom_long n) {
    for (long i = 0; i < x->n; ++i) {
        const t_atom& v = x->values[i];
        // A stored 5.0 answers an int 5 only when loose is set. The first match ends the search,
        // so of two equal values only the left outlet bangs.
        if ((v.a_type == A_LONG && v.a_w.w_long == n) || (x->loose && v.a_type == A_FLOAT && ftoi(v.a_w.w_float) == n)) {
            outlet_bang(x->outs[i]);
            return;
        }
    }
    outlet_int(x->nomatch, n);
}
void sel_test_float(t_sel* x, double f) {
    t_atom_long c = ftoi(f);
    for (long i = 0; i < x->n; ++i) {
        const t_atom& v = x->values[i];
        // A stored integer is compared with the converted input even when loose is off, so 5.0
        // matches 5. A stored float needs exact equality unless loose is set.
        if ((v.a_type == A_LONG && v.a_w.w_long == c) || (v.a_type == A_FLOAT && v.a_w.w_float == f) ||
            (x->loose && v.a_type == A_FLOAT && ftoi(v.a_w.w_float) == c)) {
            outlet_bang(x->outs[i]);
            return;
        }
    }
    outlet_float(x->nomatch, f);
}
bool sel_test_sym(t_sel* x, t_symbol* s) {
    for (long i = 0; i < x->n; ++i)
        if (symval(x->values[i], s)) {
            outlet_bang(x->outs[i]);
            return true;
        }
    // No output here on failure, because each caller sends the unmatched message on in its own
    // form.
    return false;
}
void sel_int(t_sel* x, t_atom_long n) {
    t_atom a;
    atom_setlong(&a, n);
    if (!sel_setvalue(x, S("int"), 1, &a)) sel_test_int(x, n);
}
// Sets the first value directly without asking for the inlet; with no values there is nothing to
// write to.
void sel_in1(t_sel* x, t_atom_long n) {
    if (x->n < 1) return;
    atom_setlong(x->values, n);
    x->loose = 1;
}
void sel_float(t_sel* x, double f) {
    t_atom a;
    atom_setfloat(&a, f);
    if (!sel_setvalue(x, S("float"), 1, &a)) sel_test_float(x, f);
}
void sel_symbol(t_sel* x, t_symbol* s) {
    t_atom a;
    atom_setsym(&a, s);
    if (sel_setvalue(x, S("symbol"), 1, &a)) return;
    if (!sel_test_sym(x, s)) outlet_anything(x->nomatch, S("symbol"), 1, &a);
}
void sel_bang(t_sel* x) {
    if (sel_setvalue(x, S("bang"), 0, nullptr)) return;
    if (sel_test_sym(x, S("bang"))) return;
    t_atom a;
    // An unmatched bang leaves the last outlet as the message "symbol bang", not as a plain bang.
    atom_setsym(&a, S("bang"));
    outlet_anything(x->nomatch, S("symbol"), 1, &a);
}
void sel_anything(t_sel* x, t_symbol* s, long ac, t_atom* av) {
    if (sel_setvalue(x, s, ac, av)) return;
    // Only the selector is tested. On a match the arguments are dropped, since the outlet just
    // bangs.
    if (!sel_test_sym(x, s)) outlet_anything(x->nomatch, s, (short)ac, av);
}
void sel_list(t_sel* x, t_symbol*, long ac, t_atom* av) {
    if (sel_setvalue(x, S("list"), ac, av)) return;
    if (ac <= 0) return;   // an empty list matches nothing and says nothing
    // Has to come before the test: with loose set, "7 7" first stores 7 as the first value and
    // then matches it.
    if (x->loose && ac >= 2 && x->n >= 1) x->values[0] = av[1];
    if (av[0].a_type == A_LONG) sel_test_int(x, av[0].a_w.w_long);
    else if (av[0].a_type == A_FLOAT) sel_test_float(x, av[0].a_w.w_float);
    else if (av[0].a_type == A_SYM) {
        // An unmatched list headed by a symbol sends only that symbol, without the atoms after it.
        if (!sel_test_sym(x, av[0].a_w.w_sym)) outlet_anything(x->nomatch, av[0].a_w.w_sym, 0, nullptr);
    }
}
void sel_assist(t_sel* x, void*, long m, long a, char* s) {
    if (m == 1) {
        if (a == 0) std::snprintf(s, 512, "Value to be Tested");
        else if (a <= x->n) std::snprintf(s, 512, "Set Value (%s) to Match", atom_string(&x->values[a - 1]));
        else s[0] = 0;
    } else {
        if (a >= 0 && a < x->n) std::snprintf(s, 512, "bang if Input Matches %s", atom_string(&x->values[a]));
        else std::snprintf(s, 512, "Input if Input Doesn't Match");
    }
}

void c_sel() {
    c_new(S("select"), (method)sel_free, (long)sizeof(t_sel), 0, 0);
    c_addmess((method)sel_bang, S("bang"), 0);
    c_addmess((method)sel_int, S("int"), A_LONG, 0);
    c_addmess((method)sel_in1, S("in1"), A_LONG, 0);
    c_addmess((method)sel_float, S("float"), A_FLOAT, 0);
    c_addmess((method)sel_list, S("list"), A_GIMME, 0);
    c_addmess((method)sel_anything, S("anything"), A_GIMME, 0);
    c_addmess((method)sel_symbol, S("symbol"), A_DEFSYM, 0);
    c_addmess((method)sel_assist, S("assist"), A_CANT, 0);
    c_addmess((method)stdinletinfo, S("inletinfo"), A_CANT, 0);
}

} // namespace

void* select_new(t_symbol*, long ac, t_atom* av) {
    auto* x = static_cast<t_sel*>(box_obj_new(&s_sel, (method)c_sel));
    if (!x) return nullptr;
    t_atom zero;
    atom_setlong(&zero, 0);
    x->loose = 0;
    if (ac <= 0) {
        ac = 1;
        av = &zero;
        // The default value 0 also turns on loose, so a plain "select" takes the value to match
        // from the second item of a list.
        x->loose = 1;
    }
    x->n = ac;
    // First for the same reason as in route_new: it has to end up rightmost.
    x->nomatch = outlet_new(x, nullptr);
    x->proxies = static_cast<void**>(sysmem_newptrclear((long)((ac + 1) * sizeof(void*))));
    x->outs = static_cast<void**>(sysmem_newptrclear((long)(ac * sizeof(void*))));
    x->values = static_cast<t_atom*>(sysmem_newptrclear((long)(ac * sizeof(t_atom))));
    for (long i = ac; i >= 1; --i) x->proxies[i] = proxy_new(x, i, &x->inletnum);
    for (long i = ac - 1; i >= 0; --i) {
        x->values[i] = av[i];
        x->outs[i] = outlet_new(x, "bang");
    }
    return x;
}

void route_initclass(void) {
    if (s_route) return;   // made at its first use, and by callers that want it at once
    t_class* c = class_new("route", (method)route_new, (method)route_free, sizeof(t_route), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)route_int, "int", A_LONG, 0);
    class_addmethod(c, (method)route_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)route_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)route_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)route_bang, "bang", 0);
    class_addmethod(c, (method)route_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)route_helpname, "helpname", A_CANT, 0);
    class_register(gensym("box"), c);
    // Both names share route_new, which tells them apart by the symbol it receives and sets pass.
    class_alias(c, gensym("routepass"));
    s_route = c;

    // Registered along with route, so the guard on s_route covers both classes and messfilt_new
    // relies on this function having run.
    t_class* m = class_new("messfilt", (method)messfilt_new, nullptr, sizeof(t_messfilt), nullptr, A_GIMME, 0);
    class_addmethod(m, (method)messfilt_bang, "bang", 0);
    class_addmethod(m, (method)messfilt_int, "int", A_LONG, 0);
    class_addmethod(m, (method)messfilt_float, "float", A_FLOAT, 0);
    class_addmethod(m, (method)messfilt_list, "list", A_GIMME, 0);
    class_addmethod(m, (method)messfilt_anything, "anything", A_GIMME, 0);
    class_addmethod(m, (method)messfilt_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), m);
    s_messfilt = m;
}
