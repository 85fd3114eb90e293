// Atom accessors, conversions, copies and allocation helpers.
#include "kernel/kel.h"
#include "kernel/kel_commonsyms.h"
#include "kernel/kel_text.h"
#include "kernel/kel_saturate.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Hook that atom_getsym asks for an object atom's symbol; null until one is installed. Atomic
// because it may be swapped while other threads read it.
constinit std::atomic<t_atom_objsym_fn> g_objsym{nullptr};

// The common symbol can still be null, so gensym stands in for it then.
inline t_symbol* empty_symbol() {
    t_symbol* s = KEL_CSYM(s_nothing);
    return s ? s : gensym("");
}

inline const char* skip_blanks(const char* s) {
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '\v') s++;
    return s;
}

// A symbol read as a number: leading blanks and a sign allowed, trailing text ignored.
bool parse_long(const char* text, t_atom_long* out) {
    const char* s = skip_blanks(text);
    // from_chars takes a minus but no plus, so a plus is stepped over here. "+-5" keeps its plus
    // and so fails instead of reading as -5.
    if (*s == '+' && s[1] != '-') s++;
    auto r = std::from_chars(s, s + std::strlen(s), *out);
    // from_chars leaves *out alone on overflow, so the limit is chosen by sign:
    // "-99999999999999999999" gives INT64_MIN and still counts as a number.
    if (r.ec == std::errc::result_out_of_range) {
        *out = (*s == '-') ? INT64_MIN : INT64_MAX;
        return true;
    }
    return r.ec == std::errc();
}

// Same rules as parse_long, but fractions and exponents count: "1e3" is 1000 here, while
// parse_long stops at the "e" and gives 1. Words such as "inf" and "nan" are accepted too, as
// from_chars reads them.
bool parse_double(const char* text, double* out) {
    const char* s = skip_blanks(text);
    if (*s == '+' && s[1] != '-') s++;
    auto r = std::from_chars(s, s + std::strlen(s), *out);
    if (r.ec == std::errc::result_out_of_range) {
        *out = std::strtod(s, nullptr);   // gives the signed infinity or zero
        return true;
    }
    return r.ec == std::errc();
}

// A plain cast of a double outside the integer's range is undefined, so conversions in this file
// go through kel_saturate.
inline t_atom_long float_to_long(double d) { return kel_saturate<t_atom_long>(d); }

} // namespace

// Hands back the hook it replaced, so a caller can restore it or pass calls on to it.
t_atom_objsym_fn kel_set_atom_objsym_hook(t_atom_objsym_fn fn) { return g_objsym.exchange(fn); }

t_kel_err atom_setlong(t_atom* a, t_atom_long v) {
    if (!a) return KEL_ERR_NULLPTR;
    a->a_type = A_LONG;
    a->a_w.w_long = v;
    return KEL_ERR_NONE;
}

t_kel_err atom_setfloat(t_atom* a, double v) {
    if (!a) return KEL_ERR_NULLPTR;
    a->a_type = A_FLOAT;
    a->a_w.w_float = v;
    return KEL_ERR_NONE;
}

t_kel_err atom_setsym(t_atom* a, t_symbol* s) {
    if (!a) return KEL_ERR_NULLPTR;
    a->a_type = A_SYM;
    // A null symbol is swapped for the empty one, so readers of the atom need not expect null from
    // here.
    a->a_w.w_sym = s ? s : empty_symbol();
    return KEL_ERR_NONE;
}

// Stores the pointer only, null included; o must point to something that begins as a t_object.
t_kel_err atom_setobj(t_atom* a, void* o) {
    if (!a) return KEL_ERR_NULLPTR;
    a->a_type = A_OBJ;
    a->a_w.w_obj = static_cast<t_object*>(o);
    return KEL_ERR_NONE;
}

// A symbol atom read as a number: 0 and "bad number" when it is not one.
template <class T> static T symbol_number(const t_atom* a, bool (*parse)(const char*, T*)) {
    T v = 0;
    // An atom filled in by hand may hold a null symbol; it is read as empty text.
    const char* text = a->a_w.w_sym ? a->a_w.w_sym->s_name : "";
    // Only text that doesn't start with a number posts the error: "12abc" gives 12 silently, "abc"
    // gives 0 and a message.
    if (parse(text, &v)) return v;
    error("%s: bad number", text);
    return 0;
}

t_atom_long atom_getlong(const t_atom* a) {
    if (!a) return 0;
    switch (a->a_type) {
    case A_LONG: return a->a_w.w_long;
    case A_FLOAT: return float_to_long(a->a_w.w_float);
    case A_SYM: return symbol_number(a, parse_long);
    default: return 0;
    }
}

// Longs beyond 2^53 lose their low bits here: 9007199254740993 comes back as 9007199254740992.
t_atom_float atom_getfloat(const t_atom* a) {
    if (!a) return 0;
    switch (a->a_type) {
    case A_FLOAT: return a->a_w.w_float;
    case A_LONG: return double(a->a_w.w_long);
    case A_SYM: return symbol_number(a, parse_double);
    default: return 0;
    }
}

t_symbol* atom_getsym(const t_atom* a) {
    if (!a) return empty_symbol();
    if (a->a_type == A_SYM) return a->a_w.w_sym ? a->a_w.w_sym : empty_symbol();
    if (a->a_type == A_OBJ && a->a_w.w_obj) {
        // Loaded once into a local, so a hook removed between the test and the call can't leave a
        // null to call. A hook that answers null falls through to the empty symbol.
        if (t_atom_objsym_fn fn = g_objsym.load(std::memory_order_acquire))
            if (t_symbol* s = fn(a->a_w.w_obj)) return s;
    }
    return empty_symbol();
}

void* atom_getobj(const t_atom* a) { return (a && a->a_type == A_OBJ) ? a->a_w.w_obj : nullptr; }

long atom_gettype(const t_atom* a) { return a ? long(a->a_type) : long(A_NOTHING); }

// Unlike atom_getlong, never parses a symbol and never posts an error: the symbol "12" gives 12
// there and 0 here.
t_atom_long atom_toint(const t_atom* a) {
    if (!a) return 0;
    if (a->a_type == A_LONG) return a->a_w.w_long;
    if (a->a_type == A_FLOAT) return float_to_long(a->a_w.w_float);
    return 0;
}

t_atom_float atom_tofloat(const t_atom* a) {
    if (!a) return 0;
    if (a->a_type == A_FLOAT) return a->a_w.w_float;
    if (a->a_type == A_LONG) return double(a->a_w.w_long);
    return 0;
}

// Atoms of one type compare by value, symbols and objects by address. Of differing types only a
// long and a float can be equal, and then within a small tolerance.
long atom_equal(const t_atom* a, const t_atom* b) {
    if (!a || !b) return 0;
    if (a->a_type == b->a_type) {
        switch (a->a_type) {
        case A_LONG:
        case A_DOLLAR: return a->a_w.w_long == b->a_w.w_long;
        // Exact, unlike the mixed case: 1.0 and 1.0005 differ as floats although each equals the
        // long 1, so equality doesn't carry over from pair to pair. A NaN is unequal even to
        // itself.
        case A_FLOAT: return a->a_w.w_float == b->a_w.w_float;
        case A_SYM:
        case A_DOLLSYM: return a->a_w.w_sym == b->a_w.w_sym;
        case A_OBJ: return a->a_w.w_obj == b->a_w.w_obj;
        case A_SEMI:
        case A_COMMA:
        case A_NOTHING: return 1;
        default: return a->a_w.w_long == b->a_w.w_long;
        }
    }
    // Sorts the pair so that the order of the arguments doesn't matter; if either stays null, the
    // pair isn't one long and one float.
    const t_atom* i = a->a_type == A_LONG ? a : (b->a_type == A_LONG ? b : nullptr);
    const t_atom* f = a->a_type == A_FLOAT ? a : (b->a_type == A_FLOAT ? b : nullptr);
    if (!i || !f) return 0;
    double d = f->a_w.w_float;
    if (!std::isfinite(d)) return 0;
    double whole = std::trunc(d);
    // Converting back to double catches values the long can't hold: 1e30 saturates, no longer
    // matches itself, and is unequal to every long.
    if (whole != double(float_to_long(whole)) || float_to_long(whole) != i->a_w.w_long) return 0;
    // The fraction is measured from the value cut toward zero: 5.0005 equals 5, but 4.9995 is cut
    // to 4 and equals neither 4 nor 5.
    return std::fabs(d - whole) < 0.001;
}

void atom_copy(long ac, const t_atom* src, t_atom* dst) {
    // memmove, so source and destination may overlap.
    if (ac > 0 && src && dst) std::memmove(dst, src, size_t(ac) * sizeof(t_atom));
}

// *outac is room on the way in and count on the way out. With room for 4 and 3 atoms to copy, the
// array is reused and *outac becomes 3, so a later call sees room for 3 only.
t_kel_err copyatoms(long ac, const t_atom* av, long* outac, t_atom** outav) {
    if (!outac || !outav) return KEL_ERR_NULLPTR;
    if (ac < 0) ac = 0;
    if (ac > 0 && !av) return KEL_ERR_NULLPTR;
    if (*outav && *outac >= ac) {
        atom_copy(ac, av, *outav);
        *outac = ac;
        return KEL_ERR_NONE;
    }
    // An array that is too small isn't freed here, just replaced in *outav: the caller keeps
    // charge of it. For no atoms and no array, *outav stays null.
    t_atom* out = nullptr;
    if (ac > 0) {
        out = static_cast<t_atom*>(sysmem_newptr(long(ac * sizeof(t_atom))));
        // Both outputs are still as the caller had them.
        if (!out) return KEL_ERR_OUTOFMEM;
        atom_copy(ac, av, out);
    }
    *outav = out;
    *outac = ac;
    return KEL_ERR_NONE;
}

// On an index out of range *out isn't written, so a default put there beforehand survives. A
// symbol that is no number still succeeds, with 0.
t_kel_err atom_arg_getlong(t_atom_long* out, long index, long ac, const t_atom* av) {
    if (!out || !av || index < 0 || index >= ac) return KEL_ERR_GENERIC;
    *out = atom_getlong(av + index);
    return KEL_ERR_NONE;
}

t_kel_err atom_arg_getfloat(float* out, long index, long ac, const t_atom* av) {
    if (!out || !av || index < 0 || index >= ac) return KEL_ERR_GENERIC;
    *out = float(atom_getfloat(av + index));
    return KEL_ERR_NONE;
}

t_kel_err atom_arg_getdouble(double* out, long index, long ac, const t_atom* av) {
    if (!out || !av || index < 0 || index >= ac) return KEL_ERR_GENERIC;
    *out = atom_getfloat(av + index);
    return KEL_ERR_NONE;
}

t_kel_err atom_arg_getsym(t_symbol** out, long index, long ac, const t_atom* av) {
    if (!out || !av || index < 0 || index >= ac) return KEL_ERR_GENERIC;
    *out = atom_getsym(av + index);
    return KEL_ERR_NONE;
}

// *ac and *av must be set before the call, to zero and null when the caller has no array. *alloc
// tells whether the caller must free *av.
t_kel_err atom_alloc(long* ac, t_atom** av, char* alloc) {
    if (!ac || !av || !alloc) return KEL_ERR_NULLPTR;
    if (*ac > 0 && *av) {
        // One atom is given, whatever room the caller's array has: a getter that fills one
        // would otherwise hand back the rest of that array as stale values.
        *ac = 1;
        *alloc = 0;
        return KEL_ERR_NONE;
    }
    *av = static_cast<t_atom*>(sysmem_newptrclear(long(sizeof(t_atom))));
    if (!*av) {
        *ac = 0;
        *alloc = 0;
        return KEL_ERR_OUTOFMEM;
    }
    *ac = 1;
    *alloc = 1;
    return KEL_ERR_NONE;
}

t_kel_err atom_alloc_array(long minsize, long* ac, t_atom** av, char* alloc) {
    if (!ac || !av || !alloc) return KEL_ERR_NULLPTR;
    if (minsize < 0) return KEL_ERR_GENERIC;
    if (*ac > 0 && *av) {
        // The caller's array is never swapped for a larger one; too little room is an error.
        if (*ac < minsize) return KEL_ERR_GENERIC;
        *alloc = 0;
        *ac = minsize;
        return KEL_ERR_NONE;
    }
    *av = static_cast<t_atom*>(sysmem_newptrclear(long(std::max<long>(minsize, 1) * sizeof(t_atom))));
    if (!*av) {
        *ac = 0;
        *alloc = 0;
        return KEL_ERR_OUTOFMEM;
    }
    *ac = minsize;
    *alloc = 1;
    return KEL_ERR_NONE;
}

// Pair with atom_dynamic_end, giving it the same stack_array. With room for 8, a count of 8 stays
// on the stack and 9 goes to the heap, where the atoms are uninitialised and the result may be
// null.
t_atom* atom_dynamic_start(const t_atom* stack_array, long stack_count, long count) {
    if (count <= stack_count || count <= 0) return const_cast<t_atom*>(stack_array);
    return static_cast<t_atom*>(sysmem_newptr(long(count * sizeof(t_atom))));
}

void atom_dynamic_end(const t_atom* stack_array, t_atom* array) {
    if (array && array != stack_array) sysmem_freeptr(array);
}

// Returns 1 when *av is a new array the caller must free, 0 when the caller's own was used;
// callers take a negative result as an error.
long atom_setformat_va(long* ac, t_atom** av, const char* letters, va_list args) {
    if (!ac || !av || !letters) return KEL_ERR_NULLPTR;
    long n = 0;
    // The letters counted here must be the ones the switch below handles, or the second pass would
    // write past the array.
    for (const char* p = letters; *p; p++)
        if (std::strchr("lifsco", *p)) n++;
    long allocated = 0;
    if (!(*av && *ac >= n)) {
        if (n == 0) { *ac = 0; return 0; }
        t_atom* out = static_cast<t_atom*>(sysmem_newptr(long(n * sizeof(t_atom))));
        if (!out) return KEL_ERR_OUTOFMEM;
        *av = out;
        allocated = 1;
    }
    va_list ap;
    // Read through a copy, so the caller's own list isn't advanced.
    va_copy(ap, args);
    t_atom* a = *av;
    for (const char* p = letters; *p; p++) {
        switch (*p) {
        // The argument must really be a t_atom_long; a plain int belongs with 'i'.
        case 'l': atom_setlong(a++, va_arg(ap, t_atom_long)); break;
        case 'i': atom_setlong(a++, va_arg(ap, int)); break;
        case 'f': atom_setfloat(a++, va_arg(ap, double)); break;
        case 's': atom_setsym(a++, va_arg(ap, t_symbol*)); break;
        case 'c': {
            const char* t = va_arg(ap, const char*);
            atom_setsym(a++, gensym(t ? t : ""));
            break;
        }
        case 'o': atom_setobj(a++, va_arg(ap, void*)); break;
        // An unknown letter consumes no argument, so one passed for it would be read by the next
        // letter.
        default: break;
        }
    }
    va_end(ap);
    *ac = n;
    return allocated;
}
