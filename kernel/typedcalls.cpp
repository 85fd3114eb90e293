// Typed calls built from C values, and atoms to and from arrays of C values.
#include "kernel/kel_typedcalls.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <vector>

#include "kernel/kel_attr.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kernel_impl.h"

namespace {

// Atoms on the stack for short messages, on the heap for long ones.
struct Atoms {
    t_atom small[16];
    std::vector<t_atom> big;
    // Up to 16 atoms p stays on small; above that the constructor points it at big's storage.
    // Users go through p and n and need not know which of the two holds the atoms.
    t_atom* p = small;
    long n = 0;
    // A negative count becomes 0, so n can bound a loop as it stands. 16 values still fit in
    // small; 17 is the first count that allocates.
    explicit Atoms(long count) : n(std::max(0L, count)) {
        if (n > 16) {
            big.resize(size_t(n));
            p = big.data();
        }
    }
};

// Each value becomes one atom, and set picks the atom's type. The single-value calls use this too,
// passing the address of their own parameter and a count of 1.
template <class T, class Set>
Atoms from_array(long ac, const T* av, Set set) {
    // A null av counts as no values whatever ac says, so the message goes out without arguments
    // and no error is raised.
    Atoms a(av ? ac : 0);
    for (long i = 0; i < a.n; ++i) set(a.p + i, av[i]);
    return a;
}

void set_char(t_atom* a, unsigned char v) { atom_setlong(a, v); }
void set_long(t_atom* a, t_atom_long v) { atom_setlong(a, v); }
// The float is widened to the atom's double as it is: 0.1f arrives as about 0.100000001, not as
// 0.1.
void set_float(t_atom* a, float v) { atom_setfloat(a, v); }
void set_double(t_atom* a, double v) { atom_setfloat(a, v); }
// A null symbol is replaced by an interned one, so the atom carries a real symbol pointer.
void set_sym(t_atom* a, t_symbol* v) { atom_setsym(a, v ? v : gensym("")); }
void set_obj(t_atom* a, t_object* v) { atom_setobj(a, v); }

// The atoms of a source, owned here.
struct Owned {
    // ac and av start empty because an early error returns before any getter has filled them; the
    // destructor then gets null and not a stray pointer.
    long ac = 0;
    t_atom* av = nullptr;
    // Callers test err before they use ac and av; any nonzero value stops the typed call.
    t_kel_err err = KEL_ERR_NONE;
    // Runs when the caller's scope ends, after the call in its return expression has finished. The
    // atoms are therefore valid during that call and gone afterwards.
    ~Owned() { sysmem_freeptr(av); }
};

void attrval(Owned& o, void* obj, t_symbol* attrname) {
    // A missing source object or attribute name is an error, whereas a missing binbuf or text just
    // gives no atoms.
    if (!obj || !attrname) o.err = KEL_ERR_NULLPTR;
    else o.err = object_attr_getvalueof(obj, attrname, &o.ac, &o.av);
}
void objval(Owned& o, void* obj) {
    if (!obj) o.err = KEL_ERR_NULLPTR;
    else o.err = object_getvalueof(obj, &o.ac, &o.av);
}
void parse(Owned& o, const char* text) {
    // Null text leaves err at KEL_ERR_NONE with no atoms: call_method_parse then calls with zero
    // arguments, and object_new_parse creates an object without any.
    if (text) o.err = atom_setparse(&o.ac, &o.av, text);
}
void format(Owned& o, const char* fmt, va_list ap) {
    // Unlike null text in parse, a null format is an error.
    if (!fmt) {
        o.err = KEL_ERR_NULLPTR;
        return;
    }
    // The caller keeps charge of va_start and va_end. A negative result is folded into
    // KEL_ERR_GENERIC here, while atom_setformat passes it on.
    long r = atom_setformat_va(&o.ac, &o.av, fmt, ap);
    if (r < 0) o.err = KEL_ERR_GENERIC;
}
// The atoms are lent, not copied: av points into b, so b must stay alive and unchanged while the
// call runs, and the caller must not free av.
long binbuf_atoms(struct _binbuf* b, t_atom** av) {
    *av = b ? b->b_atoms : nullptr;
    return b ? b->b_count : 0;
}

// Shared end of the call_method family. It runs m directly, without looking up a selector, and
// passes x on untouched.
t_kel_err call(method m, void* x, t_symbol* s, long ac, t_atom* av, t_atom* rv) {
    if (!m) return KEL_ERR_NULLPTR;
    t_atom scratch;
    // With the stand-by atom, m can write its result without testing rv; a caller that passed null
    // simply loses that result.
    if (!rv) rv = &scratch;
    // Setting the long also sets the type, so A_NOTHING has to be written after it. A method that
    // stores no result leaves type A_NOTHING and value 0.
    atom_setlong(rv, 0);
    rv->a_type = A_NOTHING;
    // The cast cannot check anything: m must really have the signature of t_typed_method, or the
    // call is undefined.
    return reinterpret_cast<t_typed_method>(m)(x, s, ac, av, rv);
}

} // namespace

// ---- to an object ----

t_kel_err object_method_char(void* x, t_symbol* s, unsigned char v, t_atom* rv) {
    // The atoms last only until this function returns, so a receiver that needs them later must
    // copy them. The same goes for the other value and array calls.
    Atoms a = from_array(1, &v, set_char);
    return object_method_typed(x, s, a.n, a.p, rv);
}
t_kel_err object_method_long(void* x, t_symbol* s, t_atom_long v, t_atom* rv) {
    Atoms a = from_array(1, &v, set_long);
    return object_method_typed(x, s, a.n, a.p, rv);
}
t_kel_err object_method_float(void* x, t_symbol* s, float v, t_atom* rv) {
    Atoms a = from_array(1, &v, set_float);
    return object_method_typed(x, s, a.n, a.p, rv);
}
t_kel_err object_method_double(void* x, t_symbol* s, double v, t_atom* rv) {
    Atoms a = from_array(1, &v, set_double);
    return object_method_typed(x, s, a.n, a.p, rv);
}
t_kel_err object_method_sym(void* x, t_symbol* s, t_symbol* v, t_atom* rv) {
    Atoms a = from_array(1, &v, set_sym);
    return object_method_typed(x, s, a.n, a.p, rv);
}
t_kel_err object_method_obj(void* x, t_symbol* s, t_object* v, t_atom* rv) {
    Atoms a = from_array(1, &v, set_obj);
    return object_method_typed(x, s, a.n, a.p, rv);
}
t_kel_err object_method_char_array(void* x, t_symbol* s, long ac, const unsigned char* av, t_atom* rv) {
    // One atom is made per byte, not one for the whole block: 20 bytes arrive as 20 long atoms,
    // enough to move from the stack to the heap.
    Atoms a = from_array(ac, av, set_char);
    return object_method_typed(x, s, a.n, a.p, rv);
}
t_kel_err object_method_long_array(void* x, t_symbol* s, long ac, const t_atom_long* av, t_atom* rv) {
    Atoms a = from_array(ac, av, set_long);
    return object_method_typed(x, s, a.n, a.p, rv);
}
t_kel_err object_method_float_array(void* x, t_symbol* s, long ac, const float* av, t_atom* rv) {
    Atoms a = from_array(ac, av, set_float);
    return object_method_typed(x, s, a.n, a.p, rv);
}
t_kel_err object_method_double_array(void* x, t_symbol* s, long ac, const double* av, t_atom* rv) {
    Atoms a = from_array(ac, av, set_double);
    return object_method_typed(x, s, a.n, a.p, rv);
}
t_kel_err object_method_sym_array(void* x, t_symbol* s, long ac, t_symbol* const* av, t_atom* rv) {
    Atoms a = from_array(ac, av, set_sym);
    return object_method_typed(x, s, a.n, a.p, rv);
}
t_kel_err object_method_obj_array(void* x, t_symbol* s, long ac, t_object* const* av, t_atom* rv) {
    Atoms a = from_array(ac, av, set_obj);
    return object_method_typed(x, s, a.n, a.p, rv);
}
t_kel_err object_method_binbuf(void* x, t_symbol* s, struct _binbuf* b, t_atom* rv) {
    t_atom* av = nullptr;
    // A null b still sends the message, with zero arguments.
    long ac = binbuf_atoms(b, &av);
    return object_method_typed(x, s, ac, av, rv);
}
t_kel_err object_method_attrval(void* x, t_symbol* s, void* obj, t_symbol* attrname, t_atom* rv) {
    Owned o;
    attrval(o, obj, attrname);
    // A source error wins: the message is not sent and rv is left unwritten, so callers must look
    // at the error before reading rv.
    return o.err ? o.err : object_method_typed(x, s, o.ac, o.av, rv);
}
t_kel_err object_method_objval(void* x, t_symbol* s, void* obj, t_atom* rv) {
    Owned o;
    objval(o, obj);
    // obj only supplies the atoms; x is the one that receives the message.
    return o.err ? o.err : object_method_typed(x, s, o.ac, o.av, rv);
}
// rv stands before fmt, unlike in the other calls, because the variable arguments must follow the
// last named parameter.
t_kel_err object_method_format(void* x, t_symbol* s, t_atom* rv, const char* fmt, ...) {
    Owned o;
    va_list ap;
    va_start(ap, fmt);
    format(o, fmt, ap);
    // format returns normally on its error paths too, so va_end is reached before the error is
    // examined.
    va_end(ap);
    return o.err ? o.err : object_method_typed(x, s, o.ac, o.av, rv);
}

// Calls a method through its message-list entry instead of by selector lookup. The entry is copied
// into a temporary kel::MethodEntry on the stack, which call_typed then runs.
t_kel_err object_method_typedfun(void* xv, struct _messlist_entry* m, t_symbol* s, long ac, t_atom* av, t_atom* rv) {
    auto* x = static_cast<t_object*>(xv);
    // Cleared before the checks, so that a call refused below leaves an empty result and not the
    // value of an earlier call.
    if (rv) {
        rv->a_type = A_NOTHING;
        rv->a_w.w_long = 0;
    }
    if (!m || !m->m_fun) return KEL_ERR_NULLPTR;
    // Tested before x is handed to call_typed. The warning prints the selector and nothing from x.
    if (!kel::is_live(x)) {
        warn("method %s called on invalid object", s ? s->s_name : "(null)");
        return KEL_ERR_GENERIC;
    }
    // Without a selector the entry's own symbol is used, and failing that the list symbol, so the
    // method is given a name to work with.
    if (!s) s = m->m_sym ? m->m_sym : kel::syms().list;
    if (ac < 0 || !av) ac = 0;
    kel::MethodEntry e;
    e.sel = s;
    e.fn = m->m_fun;
    // The count is capped at kMaxMethodArgs, and the copy loop below runs to the capped value;
    // argument types beyond it are dropped.
    e.nkinds = uint8_t(std::min<int>(m->m_count, kel::kMaxMethodArgs));
    for (int i = 0; i < e.nkinds; ++i) e.kinds[i] = m->m_type[i];
    // Has to follow the loop, since the entry is handed over with its selector, function and
    // argument kinds already in place.
    kel::plan_entry(&e);
    bool refused = false;
    void* r = kel::call_typed(x, &e, s, ac, av, rv, true, &refused);
    // Tested before r, because after a refusal r is not a method's result.
    if (refused) return KEL_ERR_GENERIC;
    // In this mode r is no address but the error code the method returned, so it is narrowed back
    // through intptr_t. In other modes r is ignored and a call that was not refused counts as
    // success.
    if (e.mode == kel::CALL_GIMMEBACK) return t_kel_err(reinterpret_cast<intptr_t>(r));
    return KEL_ERR_NONE;
}

// ---- to a function ----

t_kel_err call_method_typed(method m, void* x, t_symbol* s, long ac, t_atom* av, t_atom* rv) {
    // A negative count or a null av becomes an empty argument list, the same rule
    // object_method_typedfun applies.
    return call(m, x, s, ac < 0 || !av ? 0 : ac, av, rv);
}
t_kel_err call_method_parse(method m, void* x, t_symbol* s, const char* text, t_atom* rv) {
    Owned o;
    parse(o, text);
    // A null m is noticed only inside call, so when both the text and m are bad, the parse error
    // is the one returned.
    return o.err ? o.err : call(m, x, s, o.ac, o.av, rv);
}
t_kel_err call_method_binbuf(method m, void* x, t_symbol* s, struct _binbuf* b, t_atom* rv) {
    t_atom* av = nullptr;
    long ac = binbuf_atoms(b, &av);
    return call(m, x, s, ac, av, rv);
}
t_kel_err call_method_attrval(method m, void* x, t_symbol* s, void* obj, t_symbol* attrname, t_atom* rv) {
    Owned o;
    attrval(o, obj, attrname);
    return o.err ? o.err : call(m, x, s, o.ac, o.av, rv);
}
t_kel_err call_method_objval(method m, void* x, t_symbol* s, void* obj, t_atom* rv) {
    Owned o;
    objval(o, obj);
    return o.err ? o.err : call(m, x, s, o.ac, o.av, rv);
}
t_kel_err call_method_format(method m, void* x, t_symbol* s, t_atom* rv, const char* fmt, ...) {
    Owned o;
    va_list ap;
    va_start(ap, fmt);
    format(o, fmt, ap);
    va_end(ap);
    return o.err ? o.err : call(m, x, s, o.ac, o.av, rv);
}
t_kel_err call_method_char(method m, void* x, t_symbol* s, unsigned char v, t_atom* rv) {
    Atoms a = from_array(1, &v, set_char);
    return call(m, x, s, a.n, a.p, rv);
}
t_kel_err call_method_long(method m, void* x, t_symbol* s, t_atom_long v, t_atom* rv) {
    Atoms a = from_array(1, &v, set_long);
    return call(m, x, s, a.n, a.p, rv);
}
t_kel_err call_method_float(method m, void* x, t_symbol* s, float v, t_atom* rv) {
    Atoms a = from_array(1, &v, set_float);
    return call(m, x, s, a.n, a.p, rv);
}
t_kel_err call_method_double(method m, void* x, t_symbol* s, double v, t_atom* rv) {
    Atoms a = from_array(1, &v, set_double);
    return call(m, x, s, a.n, a.p, rv);
}
t_kel_err call_method_sym(method m, void* x, t_symbol* s, t_symbol* v, t_atom* rv) {
    Atoms a = from_array(1, &v, set_sym);
    return call(m, x, s, a.n, a.p, rv);
}
t_kel_err call_method_obj(method m, void* x, t_symbol* s, t_object* v, t_atom* rv) {
    Atoms a = from_array(1, &v, set_obj);
    return call(m, x, s, a.n, a.p, rv);
}
t_kel_err call_method_char_array(method m, void* x, t_symbol* s, long ac, const unsigned char* av, t_atom* rv) {
    Atoms a = from_array(ac, av, set_char);
    return call(m, x, s, a.n, a.p, rv);
}
t_kel_err call_method_long_array(method m, void* x, t_symbol* s, long ac, const t_atom_long* av, t_atom* rv) {
    Atoms a = from_array(ac, av, set_long);
    return call(m, x, s, a.n, a.p, rv);
}
t_kel_err call_method_float_array(method m, void* x, t_symbol* s, long ac, const float* av, t_atom* rv) {
    Atoms a = from_array(ac, av, set_float);
    return call(m, x, s, a.n, a.p, rv);
}
t_kel_err call_method_double_array(method m, void* x, t_symbol* s, long ac, const double* av, t_atom* rv) {
    Atoms a = from_array(ac, av, set_double);
    return call(m, x, s, a.n, a.p, rv);
}
t_kel_err call_method_sym_array(method m, void* x, t_symbol* s, long ac, t_symbol* const* av, t_atom* rv) {
    Atoms a = from_array(ac, av, set_sym);
    return call(m, x, s, a.n, a.p, rv);
}
t_kel_err call_method_obj_array(method m, void* x, t_symbol* s, long ac, t_object* const* av, t_atom* rv) {
    Atoms a = from_array(ac, av, set_obj);
    return call(m, x, s, a.n, a.p, rv);
}

// ---- new objects ----

void* object_new_parse(t_symbol* name_space, t_symbol* classname, const char* text) {
    Owned o;
    parse(o, text);
    // Null stands for a parse error as well as for whatever object_new_typed reports as null; the
    // error code itself is lost.
    return o.err ? nullptr : object_new_typed(name_space, classname, o.ac, o.av);
}
void* object_new_binbuf(t_symbol* name_space, t_symbol* classname, struct _binbuf* b) {
    t_atom* av = nullptr;
    long ac = binbuf_atoms(b, &av);
    return object_new_typed(name_space, classname, ac, av);
}
void* object_new_attrval(t_symbol* name_space, t_symbol* classname, void* obj, t_symbol* attrname) {
    Owned o;
    attrval(o, obj, attrname);
    return o.err ? nullptr : object_new_typed(name_space, classname, o.ac, o.av);
}
void* object_new_objval(t_symbol* name_space, t_symbol* classname, void* obj) {
    Owned o;
    objval(o, obj);
    return o.err ? nullptr : object_new_typed(name_space, classname, o.ac, o.av);
}
void* object_new_format(t_symbol* name_space, t_symbol* classname, const char* fmt, ...) {
    Owned o;
    va_list ap;
    va_start(ap, fmt);
    format(o, fmt, ap);
    va_end(ap);
    return o.err ? nullptr : object_new_typed(name_space, classname, o.ac, o.av);
}

// ---- arrays ----

namespace {
// Copies as many values as both sides have. With 2 atoms and a count of 4, vals[0] and vals[1] are
// written, vals[2] and vals[3] keep their old contents, and the result is still KEL_ERR_NONE.
template <class T, class Get>
t_kel_err get_array(long ac, const t_atom* av, long count, T* vals, Get get) {
    // A null pointer is accepted when its own count is zero or negative, because the loop then
    // does not run.
    if ((ac > 0 && !av) || (count > 0 && !vals)) return KEL_ERR_NULLPTR;
    long n = std::min(ac, count);
    for (long i = 0; i < n; ++i) vals[i] = get(av + i);
    return KEL_ERR_NONE;
}
// The reverse of get_array, where ac is the room in av. Nothing is allocated: 5 values into 3
// atoms store the first 3 and drop the rest without an error.
template <class T, class Set>
t_kel_err set_array(long ac, t_atom* av, long count, const T* vals, Set set) {
    if ((ac > 0 && !av) || (count > 0 && !vals)) return KEL_ERR_NULLPTR;
    long n = std::min(ac, count);
    for (long i = 0; i < n; ++i) set(av + i, vals[i]);
    return KEL_ERR_NONE;
}
// Clamps instead of keeping the low byte: 300 gives 255 where a plain cast would give 44, and -5
// gives 0.
unsigned char clip_byte(const t_atom* a) {
    t_atom_long v = atom_getlong(a);
    return (unsigned char)std::clamp<t_atom_long>(v, 0, 255);
}
} // namespace

t_kel_err atom_getchar_array(long ac, const t_atom* av, long count, unsigned char* vals) {
    return get_array(ac, av, count, vals, clip_byte);
}
t_kel_err atom_getlong_array(long ac, const t_atom* av, long count, t_atom_long* vals) {
    return get_array(ac, av, count, vals, atom_getlong);
}
t_kel_err atom_getfloat_array(long ac, const t_atom* av, long count, float* vals) {
    // The atom's value is a double, so the lambda narrows it to float explicitly.
    return get_array(ac, av, count, vals, [](const t_atom* a) { return float(atom_getfloat(a)); });
}
t_kel_err atom_getdouble_array(long ac, const t_atom* av, long count, double* vals) {
    return get_array(ac, av, count, vals, atom_getfloat);
}
t_kel_err atom_getsym_array(long ac, const t_atom* av, long count, t_symbol** vals) {
    return get_array(ac, av, count, vals, atom_getsym);
}
t_kel_err atom_getobj_array(long ac, const t_atom* av, long count, t_object** vals) {
    // The cast does not verify that the pointer is a t_object; the caller has to know what the
    // atoms hold.
    return get_array(ac, av, count, vals, [](const t_atom* a) { return static_cast<t_object*>(atom_getobj(a)); });
}
t_kel_err atom_getatom_array(long ac, const t_atom* av, long count, t_atom* vals) {
    return get_array(ac, av, count, vals, [](const t_atom* a) { return *a; });
}
t_kel_err atom_setchar_array(long ac, t_atom* av, long count, const unsigned char* vals) {
    return set_array(ac, av, count, vals, set_char);
}
t_kel_err atom_setlong_array(long ac, t_atom* av, long count, const t_atom_long* vals) {
    return set_array(ac, av, count, vals, set_long);
}
t_kel_err atom_setfloat_array(long ac, t_atom* av, long count, const float* vals) {
    return set_array(ac, av, count, vals, set_float);
}
t_kel_err atom_setdouble_array(long ac, t_atom* av, long count, const double* vals) {
    return set_array(ac, av, count, vals, set_double);
}
t_kel_err atom_setsym_array(long ac, t_atom* av, long count, t_symbol* const* vals) {
    return set_array(ac, av, count, vals, set_sym);
}
t_kel_err atom_setobj_array(long ac, t_atom* av, long count, t_object* const* vals) {
    return set_array(ac, av, count, vals, set_obj);
}
t_kel_err atom_setatom_array(long ac, t_atom* av, long count, const t_atom* vals) {
    // Type and value are copied together without conversion, so symbols and objects are shared,
    // not duplicated.
    return set_array(ac, av, count, vals, [](t_atom* a, const t_atom& v) { *a = v; });
}

unsigned char atom_getcharfix(const t_atom* a) {
    if (!a) return 0;
    if (a->a_type == A_FLOAT) {
        double f = std::clamp(a->a_w.w_float, 0.0, 1.0);
        // Rounds to the nearest step instead of cutting off: 0.5 becomes 127.5 and then 128.
        return (unsigned char)std::lround(f * 255.0);
    }
    return clip_byte(a);
}

// ---- atoms from a source ----

t_kel_err atom_setattrval(long* ac, t_atom** av, t_symbol* attrname, void* obj) {
    if (!ac || !av || !attrname || !obj) return KEL_ERR_NULLPTR;
    // The caller's ac and av go straight to the getter with whatever they hold on entry, whereas
    // attrval starts from zero and null.
    return object_attr_getvalueof(obj, attrname, ac, av);
}

t_kel_err atom_setobjval(long* ac, t_atom** av, void* obj) {
    if (!ac || !av || !obj) return KEL_ERR_NULLPTR;
    return object_getvalueof(obj, ac, av);
}

t_kel_err atom_setbinbuf(long* ac, t_atom** av, struct _binbuf* b) {
    // A null b is an error here, although the calls that use binbuf_atoms treat it as an empty
    // list.
    if (!ac || !av || !b) return KEL_ERR_NULLPTR;
    return copyatoms(b->b_count, b->b_atoms, ac, av);
}

t_kel_err atom_setformat(long* ac, t_atom** av, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    long r = atom_setformat_va(ac, av, fmt, ap);
    va_end(ap);
    // A negative result is itself returned as the error code; zero and positive results both
    // become KEL_ERR_NONE.
    return r < 0 ? t_kel_err(r) : t_kel_err(KEL_ERR_NONE);
}

// Spreads atoms over the pointers that follow fmt, one letter for each, and returns how many were
// stored. It ends with the format or the atoms, whichever runs out first; pointers left over are
// not written.
long atom_getformat(long ac, const t_atom* av, const char* fmt, ...) {
    if (!fmt || (ac > 0 && !av)) return 0;
    va_list ap;
    va_start(ap, fmt);
    long i = 0;
    for (const char* p = fmt; *p && i < ac; ++p) {
        const t_atom* a = av + i;
        switch (*p) {
        // Each pointer must have exactly the type its letter names, since va_arg cannot check it;
        // f, for instance, wants a double pointer, not a float pointer.
        case 'l': *va_arg(ap, t_atom_long*) = atom_getlong(a); break;
        case 'i': *va_arg(ap, int*) = int(atom_getlong(a)); break;
        case 'f': *va_arg(ap, double*) = atom_getfloat(a); break;
        case 's': *va_arg(ap, t_symbol**) = atom_getsym(a); break;
        // Hands out the symbol's own name, not a copy, so the caller must neither change nor free
        // it.
        case 'c': *va_arg(ap, const char**) = atom_getsym(a)->s_name; break;
        case 'o': *va_arg(ap, void**) = atom_getobj(a); break;
        // continue belongs to the for loop and skips the ++i below, so a separator uses up no atom
        // and no pointer: "l f" on two atoms stores both and returns 2.
        default: continue;
        }
        ++i;
    }
    va_end(ap);
    return i;
}
