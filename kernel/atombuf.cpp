/*
 * Keeps a run of atoms in one block with its count, and converts it to and from text, evaluates it
 * and fills in its numbered placeholders. Text is parsed into atoms that are copied into a fresh
 * buffer, which then replaces the old one. Both replacing calls go through one routine that
 * rewrites atoms in place and never changes their number. Evaluation runs on a private copy. The
 * last functions work on plain atom arrays: they build and recognise the ten-slot argument lists
 * that "#" placeholders count into from 0.
 */
#include <atomic>
#include <cstring>
#include <string>

#include "kernel/binbuf_impl.h"
#include "kernel/kel.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_saturate.h"
#include "kernel/kel_text.h"

namespace {

// The atoms follow the header in the same block, so one free releases both. Room for at least one
// is kept even in an empty buffer.
long bytes_for(long n) { return (long)(offsetof(t_atombuf, a_argv) + (n > 0 ? n : 1) * sizeof(t_atom)); }

std::atomic<t_atom_long> s_argpad_serial{1000};

// Replaces marker+digits placeholders inside a symbol's text; the symbol itself when
// it holds none. *whole is set when the symbol is exactly one placeholder.
t_symbol* replace_in_text(t_symbol* s, char marker, long ac, const t_atom* av, long base, long flag, long* whole,
                          bool* changed) {
    const char* p = s->s_name;
    *whole = -1;
    // Text that is one placeholder and nothing more, such as "$2", is only reported, so that the
    // caller can put in the argument with its own type instead of its text.
    if (p[0] == marker && p[1] >= '0' && p[1] <= '9') {
        const char* q = p + 1;
        long n = kel_saturating_digits(q);
        if (!*q) {
            *whole = n;
            return s;
        }
    }
    if (!std::strchr(p, marker)) return s;
    std::string out;
    bool any = false;
    while (*p) {
        if (*p == marker && p[1] >= '0' && p[1] <= '9') {
            const char* q = p + 1;
            long n = kel_saturating_digits(q);
            // base is the number that means the first argument: with base 1, "$1" takes av[0];
            // with base 0, "#1" takes av[1].
            long idx = n - base;
            if (idx >= 0 && idx < ac) {
                const t_atom* a = av + idx;
                // With 12 as first argument, "$1-foo" becomes "12-foo". Symbols go in as their
                // bare text, other atoms formatted.
                if (a->a_type == A_SYM) out += a->a_w.w_sym ? a->a_w.w_sym->s_name : "";
                else kel::format_atom(out, a, OBEX_UTIL_ATOM_GETTEXT_SYM_NO_QUOTE);
                any = true;
            } else if (flag) {
                out += '0';
                any = true;
            } else {
                // No such argument and no flag: the placeholder stays as written, for a later
                // replacement to fill.
                out.append(p, q - p);
            }
            p = q;
        } else {
            out += *p++;
        }
    }
    // Nothing put in: the same symbol goes back and *changed isn't touched.
    if (!any) return s;
    *changed = true;
    return gensym(out.c_str());
}

long replace(t_atombuf* b, long ac, t_atom* av, char marker, long base, long flag) {
    if (!b) return 0;
    if (ac < 0 || !av) ac = 0;
    bool changed = false;
    for (long i = 0; i < b->a_argc; ++i) {
        t_atom* a = b->a_argv + i;
        long whole = -1;
        if (marker == '$' && (a->a_type == A_DOLLAR || a->a_type == A_DOLLSYM)) {
            if (a->a_type == A_DOLLAR) {
                whole = (long)a->a_w.w_long;
            } else {
                bool here = false;
                t_symbol* s = replace_in_text(a->a_w.w_sym, '$', ac, av, base, flag, &whole, &here);
                // Only a symbol that had something put in turns into a plain A_SYM; otherwise it
                // stays A_DOLLSYM.
                if (here) {
                    atom_setsym(a, s);
                    changed = true;
                }
                if (whole < 0) continue;
            }
        } else if (a->a_type == A_SYM && a->a_w.w_sym) {
            t_symbol* s = replace_in_text(a->a_w.w_sym, marker, ac, av, base, flag, &whole, &changed);
            a->a_w.w_sym = s;
        }
        // The whole atom is replaced, so a long or float argument keeps its type. Without an
        // argument it becomes 0 if flag is set, else it stays.
        if (whole >= 0) {
            long idx = whole - base;
            if (idx >= 0 && idx < ac) {
                *a = av[idx];
                changed = true;
            } else if (flag) {
                atom_setlong(a, 0);
                changed = true;
            }
        }
    }
    return changed ? 1 : 0;
}

} // namespace

// The block comes cleared, so a null av with a positive ac gives that many zeroed atoms to fill
// in. The atoms are copied; av stays the caller's.
t_atombuf* atombuf_new(long ac, t_atom* av) {
    if (ac < 0) ac = 0;
    auto* b = static_cast<t_atombuf*>(sysmem_newptrclear(bytes_for(ac)));
    if (!b) return nullptr;
    b->a_argc = ac;
    if (ac && av) std::memcpy(b->a_argv, av, ac * sizeof(t_atom));
    return b;
}

void atombuf_free(t_atombuf* b) { sysmem_freeptr(b); }

long atombuf_count(t_atombuf* b) { return b ? b->a_argc : 0; }

t_kel_err atombuf_firstatom(t_atombuf* b, t_atom* out) {
    if (!b || !out) return KEL_ERR_NULLPTR;
    if (b->a_argc <= 0) return KEL_ERR_GENERIC;
    *out = b->a_argv[0];
    return KEL_ERR_NONE;
}

// Pass null to start, then the atom last returned; null marks the end. The pointer must lie in
// this buffer, as its index is worked out from its address.
t_atom* atombuf_next(t_atombuf* b, t_atom* a) {
    if (!b || b->a_argc <= 0) return nullptr;
    if (!a) return b->a_argv;
    long i = (long)(a - b->a_argv);
    if (i < 0 || i + 1 >= b->a_argc) return nullptr;
    return a + 1;
}

long atombuf_misc(t_atombuf* b) {
    if (!b) return 0;
    for (long i = 0; i < b->a_argc; ++i)
        if (b->a_argv[i].a_type == A_SEMI || b->a_argv[i].a_type == A_COMMA) return ATOMBUF_MISC_SEPARATORS;
    return 0;
}

t_kel_err atombuf_text_flags(t_atombuf** b, const char* text, long len, long flags) {
    if (!b) return KEL_ERR_NULLPTR;
    long ac = 0;
    t_atom* av = nullptr;
    t_kel_err err = KEL_ERR_NONE;
    if (text && len != 0) err = kel_text_parse(text, len, (flags & ATOMBUF_TEXT_DOLLAR) ? KEL_LEX_DOLLAR : 0, &ac, &av);
    // KEL_ERR_GENERIC isn't fatal: the atoms read before the error still make the new buffer, and
    // the error is returned along with it.
    if (err != KEL_ERR_NONE && err != KEL_ERR_GENERIC) {
        sysmem_freeptr(av);
        return err;
    }
    t_atombuf* nb = atombuf_new(ac, av);
    sysmem_freeptr(av);
    if (!nb) return KEL_ERR_OUTOFMEM;
    // The old buffer goes only once the new one exists, so after any earlier return *b is
    // unchanged. *b must be null or a buffer from atombuf_new.
    atombuf_free(*b);
    *b = nb;
    return err;
}

t_kel_err atombuf_text(t_atombuf** b, const char* text, long len) { return atombuf_text_flags(b, text, len, 0); }

t_kel_err atombuf_totext_flags(t_atombuf* b, t_handle text, long* len, long flags) {
    if (!text || !len) return KEL_ERR_NULLPTR;
    std::string out;
    if (b) kel::format_atoms(out, b->a_argc, b->a_argv, KEL_FMT_DOLLAR | flags);
    long n = (long)out.size();
    // One byte more than the text, for the closing zero that *len leaves out. Resizing may move
    // the block, so *text is read only afterwards.
    if (sysmem_resizehandle(text, n + 1) != 0) {
        *len = 0;
        return KEL_ERR_OUTOFMEM;
    }
    std::memcpy(*text, out.data(), n);
    (*text)[n] = 0;
    *len = n;
    return KEL_ERR_NONE;
}

t_kel_err atombuf_totext(t_atombuf* b, t_handle text, long* len) { return atombuf_totext_flags(b, text, len, 0); }

void* atombuf_eval(t_atombuf* b, long ac, t_atom* av, void* receiver) {
    if (!b || b->a_argc <= 0) return nullptr;
    t_atombuf* copy = atombuf_new(b->a_argc, b->a_argv);   // receivers may change the buffer
    if (!copy) return nullptr;
    void* r = kel::eval_atoms(copy->a_argv, copy->a_argc, ac > 0 ? ac : 0, av, receiver);
    atombuf_free(copy);
    return r;
}

long atombuf_replaceargs(t_atombuf* b, long ac, t_atom* av, char marker, long flag) {
    // "#" counts from 0 and other markers from 1; a zero marker means "$".
    return replace(b, ac, av, marker ? marker : '$', marker == '#' ? 0 : 1, flag);
}

long atombuf_replacepoundargs(t_atombuf* b, long ac, t_atom* av) { return replace(b, ac, av, '#', 0, 0); }

// Gives a new array of ten atoms, which the caller frees: a serial number, then up to nine
// arguments, padded with 0. Arguments 7 and 8 give serial, 7, 8 and seven zeros; a tenth argument
// is dropped.
void argpad(long ac, t_atom* av, long* outac, t_atom** outav) {
    if (!outac || !outav) return;
    auto* out = static_cast<t_atom*>(sysmem_newptrclear((long)(10 * sizeof(t_atom))));
    if (!out) {
        *outac = 0;
        *outav = nullptr;
        return;
    }
    // fetch_add returns the value before adding, so the first serial is 1001, and no two calls
    // share one even across threads.
    atom_setlong(out, s_argpad_serial.fetch_add(1) + 1);
    for (long i = 1; i < 10; ++i) {
        if (av && i - 1 < ac) out[i] = av[i - 1];
        else atom_setlong(out + i, 0);
    }
    *outac = 10;
    *outav = out;
}

// ten must have room for ten atoms. Given as arguments to a "#" replacement, they put each
// placeholder back as itself: "#3" takes slot 3, which holds "#3".
void crosshatch(t_atom* ten) {
    if (!ten) return;
    char name[3] = {'#', '0', 0};
    for (int i = 0; i < 10; ++i) {
        name[1] = char('0' + i);
        atom_setsym(ten + i, gensym(name));
    }
}

// Looks at the first two characters only, so "#1abc" counts and "#abc" doesn't.
long ispound(t_atom* a) {
    return a && a->a_type == A_SYM && a->a_w.w_sym && a->a_w.w_sym->s_name[0] == '#' &&
                   a->a_w.w_sym->s_name[1] >= '0' && a->a_w.w_sym->s_name[1] <= '9'
               ? 1
               : 0;
}
