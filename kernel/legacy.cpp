/*
 * Lets code written for older class interfaces make its classes and objects through the kernel's
 * present calls. obj_new runs a set-up function for an empty class cell, and the c_new and
 * c_addmess calls inside it find the class being declared in shared statics. legacy_init takes the
 * same path to make the factory object, whose table maps class names to constructors;
 * classfactory_new looks a name up there and falls back on newload. The addmess family works on a
 * separate current class, which setup must have set first. One recursive lock guards these
 * statics.
 */
#include "kernel/kel_legacy.h"

#include <cstdarg>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "kernel/kel.h"
#include "kernel/kel_hooks.h"
#include "kernel/kernel_impl.h"

KEL_BEGIN_C
KEL_API void object_newest_set(t_object* x);
KEL_END_C

namespace {

// At most eight argument kinds, kept inline: an entry is copied on every creation.
struct Kinds {
    short k[8] = {};
    uint8_t n = 0;
    void push_back(short v) {
        if (n < 8) k[n++] = v;
    }
    size_t size() const { return n; }
    bool empty() const { return n == 0; }
    short operator[](size_t i) const { return k[i]; }
    const short* begin() const { return k; }
    const short* end() const { return k + n; }
};

struct Entry {
    method fn = nullptr;
    Kinds kinds;
};

// Recursive, because obj_new holds it while the set-up function calls c_new and c_addmess, which
// take it again.
std::recursive_mutex s_lock;
t_class* s_installing = nullptr;       // the class a set-up function is declaring
// The cell obj_new is filling: c_new writes the new class through it, and obj_new tells by it
// whether the set-up worked.
t_class** s_installing_cell = nullptr;
bool s_installing_factory = false;     // c_addmess goes to the factory's table
std::unordered_map<t_symbol*, Entry> s_table;
t_class* s_factory_class = nullptr;
t_object* s_factory = nullptr;

Kinds read_kinds(va_list ap) {
    Kinds k;
    // Kinds arrive promoted to int. The list ends at a zero or after eight kinds, so a shorter one
    // needs its ending 0 or va_arg would read past the arguments.
    for (int i = 0; i < 8; ++i) {
        int v = va_arg(ap, int);
        if (!v) break;
        k.push_back((short)v);
    }
    return k;
}

void add_class_method(t_class* c, method fn, t_symbol* sel, const Kinds& k) {
    // At most seven kinds go through. The unused places stay 0 and so end the list: {A_LONG,
    // A_SYM} is passed as A_LONG, A_SYM, 0 and more zeros.
    short a[8] = {0};
    for (size_t i = 0; i < k.size() && i < 7; ++i) a[i] = k[i];
    class_addmethod(c, fn, sel->s_name, a[0], a[1], a[2], a[3], a[4], a[5], a[6], 0);
}

struct Arg {
    bool dbl;
    t_atom_long w;
    double d;
};

// Each step adds one argument to the pack with its real type, so at I == N the cast names the
// exact signature: a word followed by a double gives void* (*)(t_atom_long, double). The types
// matter because an ABI may pass doubles in other registers than integers.
template <int I, int N, class... T>
void* call_rec(method fn, const Arg* a, T... acc) {
    if constexpr (I == N) {
        return reinterpret_cast<void* (*)(T...)>(fn)(acc...);
    } else {
        if (a[I].dbl) return call_rec<I + 1, N>(fn, a, acc..., a[I].d);
        return call_rec<I + 1, N>(fn, a, acc..., a[I].w);
    }
}

void* call_words(method fn, const Arg* a, int n) {
    switch (n) {
    case 0: return reinterpret_cast<void* (*)()>(fn)();
    case 1: return call_rec<0, 1>(fn, a);
    case 2: return call_rec<0, 2>(fn, a);
    case 3: return call_rec<0, 3>(fn, a);
    case 4: return call_rec<0, 4>(fn, a);
    case 5: return call_rec<0, 5>(fn, a);
    case 6: return call_rec<0, 6>(fn, a);
    default: return call_rec<0, 7>(fn, a);
    }
}

// Calls a constructor of the table with the atoms checked against its kinds.
void* call_entry(const Entry& e, t_symbol* s, long ac, t_atom* av) {
    // A constructor whose first kind is A_GIMME gets the name and the whole atom list unchecked.
    if (!e.kinds.empty() && e.kinds[0] == A_GIMME)
        return reinterpret_cast<void* (*)(t_symbol*, long, t_atom*)>(e.fn)(s, ac, av);
    Arg args[7] = {};
    int n = 0;
    long i = 0;
    // n counts arguments built and i atoms used. With kinds A_LONG, A_DEFFLOAT and the single atom
    // 3, the first round stores w = 3 and moves i to 1; the second finds no atom and stores d =
    // 0.0, so fn is called with (3, 0.0).
    for (short k : e.kinds) {
        if (n >= 7) break;
        Arg& a = args[n++];
        bool have = i < ac;
        const t_atom* at = have ? av + i : nullptr;
        switch (k) {
        case A_LONG:
        case A_DEFLONG:
        case A_FLOAT:
        case A_DEFFLOAT:
            if (!have && (k == A_LONG || k == A_FLOAT)) {
                error("missing arguments for message \"%s\"", s->s_name);
                return nullptr;
            }
            // Either number type suits either number kind; the atom is converted below to what the
            // constructor takes.
            if (have && at->a_type != A_LONG && at->a_type != A_FLOAT) {
                error("bad arguments for message \"%s\"", s->s_name);
                return nullptr;
            }
            a.dbl = k == A_FLOAT || k == A_DEFFLOAT;
            if (a.dbl) a.d = have ? atom_getfloat(at) : 0.0;
            else a.w = have ? atom_getlong(at) : 0;
            break;
        case A_SYM:
        case A_DEFSYM:
            if (!have && k == A_SYM) {
                error("missing arguments for message \"%s\"", s->s_name);
                return nullptr;
            }
            if (have && at->a_type != A_SYM) {
                error("bad arguments for message \"%s\"", s->s_name);
                return nullptr;
            }
            a.w = (t_atom_long)(intptr_t)(have ? at->a_w.w_sym : gensym(""));
            break;
        case A_OBJ:
            if (!have || at->a_type != A_OBJ) {
                error(have ? "bad arguments for message \"%s\"" : "missing arguments for message \"%s\"", s->s_name);
                return nullptr;
            }
            a.w = (t_atom_long)(intptr_t)at->a_w.w_obj;
            break;
        // A kind not handled here gives its place back and skips the ++i, so the same atom is
        // offered to the next kind.
        default: --n; continue;
        }
        if (have) ++i;
    }
    // Surplus atoms are reported but do not stop the call.
    if (i < ac) error("extra arguments for message \"%s\"", s->s_name);
    return call_words(e.fn, args, n);
}

// The factory object's method for messages: the selector is taken as a class name, and the object
// made is recorded as the newest.
void* factory_anything(t_object* x, t_symbol* s, long ac, t_atom* av) {
    void* r = classfactory_new(s, ac, av);
    object_newest_set(static_cast<t_object*>(r));
    return r;
}

void* factory_newload(t_symbol* s, long ac, t_atom* av) { return newload(s, ac, av); }

void c_qnew() {
    // Runs as legacy_init's set-up function with s_installing_factory set, so the c_addmess below
    // fills the table's "anything" entry rather than adding a method to this class.
    c_new(gensym("#N"), nullptr, (long)sizeof(t_object), 0, 0);
    c_addmess((method)factory_newload, gensym("anything"), A_GIMME, 0);
}

void* hook_box_factory_new(t_symbol* classname, long ac, t_atom* av) { return classfactory_new(classname, ac, av); }

} // namespace

void c_new(t_symbol* name, method freefn, long size, long flags1, long flags2) {
    std::lock_guard<std::recursive_mutex> g(s_lock);
    if (!name) return;
    // No constructor is given: obj_new and c_newobject allocate the instances directly.
    t_class* c = class_new(name->s_name, (method)nullptr, freefn, size, (method)nullptr, 0);
    if (!c) return;
    s_installing = c;
    if (s_installing_cell) *s_installing_cell = c;
}

void c_addmess(method fn, t_symbol* sel, ...) {
    std::lock_guard<std::recursive_mutex> g(s_lock);
    if (!fn || !sel) return;
    va_list ap;
    va_start(ap, sel);
    Kinds kinds = read_kinds(ap);
    va_end(ap);
    // Tested before s_installing, because both are set while the factory is being made. A selector
    // added again replaces its entry.
    if (s_installing_factory) {
        s_table[sel] = Entry{fn, kinds};
        return;
    }
    if (s_installing) add_class_method(s_installing, fn, sel, kinds);
}

void* obj_new(t_class** cell, method setup) {
    if (!cell) return nullptr;
    {
        std::lock_guard<std::recursive_mutex> g(s_lock);
        // The lock is held through the whole set-up, so a second thread waits and then finds the
        // cell filled. A set-up that makes no class leaves the cell null, and the next call tries
        // again.
        if (!*cell && setup) {
            t_class* prev = s_installing;
            t_class** prev_cell = s_installing_cell;
            // Cleared so that a method added before c_new can't land in an outer class. The saved
            // pair is put back afterwards, since a set-up function may itself call obj_new.
            s_installing = nullptr;
            s_installing_cell = cell;
            reinterpret_cast<void (*)()>(setup)();
            if (*cell) class_register(gensym("nobox"), *cell);
            s_installing = prev;
            s_installing_cell = prev_cell;
        }
    }
    return *cell ? object_alloc(*cell) : nullptr;
}

void* box_obj_new(t_class** cell, method setup) { return obj_new(cell, setup); }

void* c_newobject(t_class* c) { return c ? object_alloc(c) : nullptr; }

void freeraw(void* x) {
    if (x) object_free(x);
}

t_object* classfactory_get(void) {
    legacy_init();
    return s_factory;
}

void classfactory_addmess(method fn, const char* classname, ...) {
    if (!fn || !classname) return;
    va_list ap;
    va_start(ap, classname);
    Kinds kinds = read_kinds(ap);
    va_end(ap);
    std::lock_guard<std::recursive_mutex> g(s_lock);
    s_table[gensym(classname)] = Entry{fn, kinds};
}

long classfactory_knows(t_symbol* classname) {
    std::lock_guard<std::recursive_mutex> g(s_lock);
    return classname && s_table.count(classname) ? 1 : 0;
}

void* classfactory_new(t_symbol* classname, long ac, t_atom* av) {
    if (!classname) return nullptr;
    Entry e;
    {
        std::lock_guard<std::recursive_mutex> g(s_lock);
        auto it = s_table.find(classname);
        // The fallback entry still gets the name asked for, as classname is what goes on to
        // call_entry.
        if (it == s_table.end()) it = s_table.find(gensym("anything"));
        if (it == s_table.end()) return newload(classname, ac, av);
        // Copied so that the constructor runs with the lock released and its entry stays valid
        // even if it changes the table.
        e = it->second;
    }
    return call_entry(e, classname, ac, av);
}

void* newload(t_symbol* s, long ac, t_atom* av) {
    if (!s) return nullptr;
    t_class* c = class_findbyname(gensym("box"), s);   // loads the bundle of that name when needed
    if (!c) return nullptr;
    return object_new_typed(gensym("box"), s, ac, av);
}

KEL_API t_class* qnew_getclass(void) {
    std::lock_guard<std::recursive_mutex> g(s_lock);
    return s_factory_class;
}

void legacy_init(void) {
    std::lock_guard<std::recursive_mutex> g(s_lock);
    // Makes repeated calls harmless. s_factory is set only near the end, so after a failure a
    // later call tries again.
    if (s_factory) return;
    s_installing_factory = true;
    t_object* f = static_cast<t_object*>(obj_new(&s_factory_class, (method)c_qnew));
    s_installing_factory = false;
    if (!f || !s_factory_class) return;
    class_addmethod(s_factory_class, (method)factory_anything, "anything", A_GIMME, 0);
    s_factory = f;
    // Binds the symbol #N to the factory, so what is sent to that symbol's object reaches
    // factory_anything.
    gensym("#N")->s_thing = f;
    kel_hooks()->box_factory_new = hook_box_factory_new;
}

// ---- the oldest class interface ----

namespace {
t_class* s_setup_class = nullptr;   // where addmess and its relatives go

void setup_add(method fn, const char* sel, const short* kinds, int n) {
    std::lock_guard<std::recursive_mutex> g(s_lock);
    if (!s_setup_class) {
        error("%s: no class is being set up", sel);
        return;
    }
    class_addmethod_kinds(s_setup_class, fn, sel, n, kinds);
}
} // namespace

void setup(void** ident, method makefun, method freefun, long size, method menufun, short type, ...) {
    short k[7] = {0};
    va_list ap;
    KEL_VA_START_AFTER_SHORT(ap, type);
    kel_read_kinds(type, ap, k, 7);
    va_end(ap);
    // While a bundle's entry runs, the class takes the bundle's name and is registered as a box;
    // otherwise it is named "setup" and left unregistered.
    const char* bundle = kel_loader_entryname();
    t_class* c = class_new(bundle ? bundle : "setup", makefun, freefun, size, menufun, k[0], k[1], k[2], k[3], k[4],
                           k[5], k[6], 0);
    if (!c) return;
    if (bundle) class_register(gensym("box"), c);
    std::lock_guard<std::recursive_mutex> g(s_lock);
    s_setup_class = c;
    if (ident) *ident = c;
}

void addmess(method fn, const char* selector, short type, ...) {
    if (!fn || !selector) return;
    short k[8] = {0};
    va_list ap;
    KEL_VA_START_AFTER_SHORT(ap, type);
    int n = kel_read_kinds(type, ap, k, 8);
    va_end(ap);
    setup_add(fn, selector, k, n);
}

void addbang(method fn) { setup_add(fn, "bang", nullptr, 0); }

void addint(method fn) {
    const short k[] = {A_LONG};
    setup_add(fn, "int", k, 1);
}

void addfloat(method fn) {
    const short k[] = {A_FLOAT};
    setup_add(fn, "float", k, 1);
}

void addinx(method fn, short n) {
    // The range guards the index below: n = 1 picks names[0], "in1", and n = 9 picks names[8].
    if (n < 1 || n > 9) {
        error("addinx: inlet %d is not 1 to 9", n);
        return;
    }
    const char* names[] = {"in1", "in2", "in3", "in4", "in5", "in6", "in7", "in8", "in9"};
    const short k[] = {A_LONG};
    setup_add(fn, names[n - 1], k, 1);
}

void addftx(method fn, short n) {
    if (n < 1 || n > 9) {
        error("addftx: inlet %d is not 1 to 9", n);
        return;
    }
    const char* names[] = {"ft1", "ft2", "ft3", "ft4", "ft5", "ft6", "ft7", "ft8", "ft9"};
    const short k[] = {A_FLOAT};
    setup_add(fn, names[n - 1], k, 1);
}

void* newobject(void* maker) { return maker ? object_alloc(static_cast<t_class*>(maker)) : nullptr; }

void alias(const char* name) {
    if (!name || !*name) return;
    t_class* c;
    {
        std::lock_guard<std::recursive_mutex> g(s_lock);
        // Copied under the lock, which is then released before the registry and the name table are
        // called.
        c = s_setup_class;
    }
    if (!c) {
        error("alias %s: no class is being set up", name);
        return;
    }
    class_alias(c, gensym(name));
    // Lists the class's own name as the alias's file, so a later look-up of the alias leads the
    // loader to the bundle of that name.
    nametab_add(gensym(name), class_nameget(c), nullptr, nullptr);
}

void class_setname(const char* obname, const char* filename) {
    if (!obname || !*obname || !filename || !*filename) return;
    nametab_add(gensym(obname), gensym(filename), nullptr, nullptr);
}

long force_install(const char* classname) {
    if (!classname || !*classname) return KEL_ERR_GENERIC;
    // The look-up is made for its side effect: it loads the bundle when the class isn't there yet.
    return class_findbyname(gensym("box"), gensym(classname)) ? KEL_ERR_NONE : KEL_ERR_GENERIC;
}
