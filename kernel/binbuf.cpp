/*
 * Stores messages as a growable run of atoms, fills that run from atoms, varargs, text or files,
 * and turns it back into text or sends it as messages. Text goes through the kernel's parser into
 * typed atoms, where separators and "$n" arguments have types of their own; evaluation relies on
 * those types to split messages and fill in arguments. The writers reserve room first and raise
 * b_count afterwards, so a failed allocation leaves no half-written atoms counted. Reading a file
 * ends in the text parser and writing one starts from the text form, with replaceable hooks doing
 * the file access.
 */
#include "kernel/kel_binbuf.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/binbuf_impl.h"
#include "kernel/kel.h"
#include "kernel/kel_text.h"
#include "kernel/kel_saturate.h"
#include "kernel/kernel_impl.h"
#include "kernel/kel_filewrite.h"

namespace {

// Null until binbuf_initclass succeeds; binbuf_class tries again on each call while it is null.
t_class* s_binbuf_class = nullptr;
// A null hook means the default reader or writer below, so passing null to kel_binbuf_setfilehooks
// restores the default.
t_binbuf_readfile s_read = nullptr;
t_binbuf_writefile s_write = nullptr;

// Most binbufs hold one short message, a box's text ("+ 1"), and a large patcher holds many
// of them: the first atoms live in the binbuf's own block, after its public fields.
constexpr long kInlineAtoms = 2;
// Valid only because binbuf_initclass asks for kInlineAtoms extra atoms in the object size.
// Comparing b_atoms with this address is also the ownership test: equal means the atoms belong to
// the object's block and must never reach sysmem_freeptr or sysmem_resizeptr.
t_atom* inline_atoms(t_binbuf* b) { return reinterpret_cast<t_atom*>(b + 1); }

// Called as the class's free function, so it releases only a separate atom block; the inline one
// goes with the object.
void binbuf_free(t_binbuf* b) {
    if (b->b_atoms != inline_atoms(b)) sysmem_freeptr(b->b_atoms);
    b->b_atoms = nullptr;
    b->b_count = b->b_cap = 0;
}

// Makes room for extra more atoms without changing b_count. On failure the buffer keeps its old
// block, capacity and contents, so callers can simply return.
bool reserve(t_binbuf* b, long extra) {
    if (extra <= 0) return true;
    long need = b->b_count + extra;
    if (need <= b->b_cap) return true;
    // Doubling keeps repeated pushes cheap: 2 inline atoms plus 5 more need 7, so the capacity
    // goes 2, 4, 8. A capacity of 0 has to be replaced first, as doubling it would loop forever.
    long cap = b->b_cap ? b->b_cap : std::max(need, kInlineAtoms);
    while (cap < need) cap *= 2;
    t_atom* p;
    if (b->b_atoms == inline_atoms(b)) {
        // The inline atoms can't be resized, so the first growth allocates a block and copies them
        // over; later growths resize that block.
        p = static_cast<t_atom*>(sysmem_newptr((long)(cap * sizeof(t_atom))));
        if (p && b->b_count) std::memcpy(p, b->b_atoms, size_t(b->b_count) * sizeof(t_atom));
    } else {
        p = static_cast<t_atom*>(sysmem_resizeptr(b->b_atoms, (long)(cap * sizeof(t_atom))));
    }
    if (!p) return false;
    b->b_atoms = p;
    b->b_cap = cap;
    return true;
}

// Drops the atom silently when memory runs out; callers that can't accept this reserve beforehand.
void push(t_binbuf* b, const t_atom& a) {
    if (reserve(b, 1)) b->b_atoms[b->b_count++] = a;
}

// The atom is zeroed first so that a separator never carries a stray value.
void push_sep(t_binbuf* b, short type) {
    t_atom a{};
    a.a_type = type;
    push(b, a);
}

// Empty text is not a number.
bool all_digits(const char* p) {
    if (!*p) return false;
    for (; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// "$..." or "#..." symbol text as an argument atom.
void to_argument(t_atom* a, const char* text) {
    // "$12" or "#12" becomes A_DOLLAR holding 12, while "#1-x" becomes A_DOLLSYM with the symbol
    // "$1-x". Both marks end up as "$", the one substitute_arg looks for.
    if (all_digits(text + 1)) {
        a->a_type = A_DOLLAR;
        a->a_w.w_long = std::strtoll(text + 1, nullptr, 10);
    } else {
        std::string t(text);
        t[0] = '$';
        a->a_type = A_DOLLSYM;
        a->a_w.w_sym = gensym(t.c_str());
    }
}

// The in-place processing of binbuf_set and binbuf_append.
void process_symbols(long ac, t_atom* av, bool unescape) {
    // Rewrites the caller's own array, not a copy. The tests for "$", "," and ";" come before
    // unescaping, so an escaped one misses them: the symbol "\," becomes a plain "," symbol and
    // not a separator.
    for (long i = 0; i < ac; ++i) {
        t_atom* a = av + i;
        if (a->a_type != A_SYM || !a->a_w.w_sym) continue;
        const char* t = a->a_w.w_sym->s_name;
        // A lone "$" stays an ordinary symbol.
        if (t[0] == '$' && t[1]) {
            to_argument(a, t);
        } else if (!std::strcmp(t, ",")) {
            a->a_type = A_COMMA;
            a->a_w.w_long = 0;
        } else if (!std::strcmp(t, ";")) {
            a->a_type = A_SEMI;
            a->a_w.w_long = 0;
        } else if (unescape && std::strchr(t, '\\')) {
            std::string s;
            for (const char* p = t; *p; ++p) {
                // A backslash is dropped and the character after it kept as it is, so a double
                // backslash gives one. A backslash at the very end has nothing to escape and
                // stays.
                if (*p == '\\' && p[1]) ++p;
                s += *p;
            }
            a->a_w.w_sym = gensym(s.c_str());
        }
    }
}

// Tests the start of the symbol only, and one digit is enough: "#1" and "#1-x" match, "#x"
// doesn't.
bool pound_digit(const t_atom* a) {
    return a->a_type == A_SYM && a->a_w.w_sym && a->a_w.w_sym->s_name[0] == '#' && a->a_w.w_sym->s_name[1] >= '0' &&
           a->a_w.w_sym->s_name[1] <= '9';
}

bool pound_digit_inside(const char* p) {
    for (; *p; ++p)
        if (p[0] == '#' && p[1] >= '0' && p[1] <= '9') return true;
    return false;
}

// Hands back a sysmem block that the caller frees. The result is 0 on success, -4 when out of
// memory, else errno or -1; binbuf_read gives -4 its own message.
long read_file_default(const char* name, short path, char** data, long* size) {
    if (!name || !*name) return -1;
    FILE* f = std::fopen(name, "rb");
    // A failed open must not return 0, even if errno was left unset.
    if (!f) return errno ? errno : -1;
    std::string s;
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    *data = static_cast<char*>(sysmem_newptr((long)s.size() + 1));
    if (!*data) return -4;
    // The block has one byte more than size reports, for the closing null.
    std::memcpy(*data, s.data(), s.size());
    (*data)[s.size()] = 0;
    *size = (long)s.size();
    return 0;
}

long write_file_default(const char* name, short path, const char* data, long size) {
    if (!name || !*name) return EINVAL;
    return kel_writefile(name, data, size > 0 ? (size_t)size : 0);
}

t_class* binbuf_class() {
    if (!s_binbuf_class) binbuf_initclass();
    return s_binbuf_class;
}

} // namespace

namespace kel {

// Argument numbers start at 1, so "$1" takes av[0]. "$0" gives 0 quietly; a number beyond ac gives
// 0 and posts an error, and still counts as filled in.
bool substitute_arg(const t_atom& in, long ac, const t_atom* av, t_atom* out) {
    if (in.a_type == A_DOLLAR) {
        long n = (long)in.a_w.w_long;
        if (n >= 1 && n <= ac) {
            *out = av[n - 1];
        } else {
            if (n != 0) error("$%ld: argument out of range", n);
            atom_setlong(out, 0);
        }
        return true;
    }
    if (in.a_type == A_DOLLSYM) {
        std::string s;
        const char* p = in.a_w.w_sym ? in.a_w.w_sym->s_name : "";
        while (*p) {
            if (*p == '$' && p[1] >= '0' && p[1] <= '9') {
                ++p;
                long n = kel_saturating_digits(p);
                if (n >= 1 && n <= ac) {
                    const t_atom* a = av + n - 1;
                    // Symbols go in by their bare name and other atoms as formatted text, so the
                    // pieces join without added quotes.
                    if (a->a_type == A_SYM) s += a->a_w.w_sym ? a->a_w.w_sym->s_name : "";
                    else format_atom(s, a, OBEX_UTIL_ATOM_GETTEXT_SYM_NO_QUOTE);
                } else {
                    if (n != 0) error("$%ld: argument out of range", n);
                    s += '0';
                }
            } else {
                s += *p++;
            }
        }
        // The result stays a symbol even when the joined text looks like a number.
        atom_setsym(out, gensym(s.c_str()));
        return true;
    }
    return false;
}

namespace {

// Liveness is checked first because class_of is asked only about a live object.
bool is_outlet(void* t) { return is_live(t) && class_of(t) == g_outlet_class; }

// Splits off the selector. A leading symbol is the selector and the rest are its arguments;
// otherwise a lone number is sent as "int" or "float" with itself as the argument, and anything
// else, such as 1 2 3, as "list" with all its atoms.
void* send_message(void* target, long n, const t_atom* m) {
    if (n <= 0 || !target) return nullptr;
    t_symbol* sel;
    short ac;
    t_atom* av;
    if (m[0].a_type == A_SYM) {
        sel = m[0].a_w.w_sym;
        // The count travels as a short, so atoms past 32767 are left out instead of wrapping to a
        // negative count.
        ac = (short)std::min<long>(n - 1, 32767);
        av = const_cast<t_atom*>(m + 1);
    } else {
        ac = (short)std::min<long>(n, 32767);
        av = const_cast<t_atom*>(m);
        if (n == 1 && m[0].a_type == A_LONG) sel = gensym("int");
        else if (n == 1 && m[0].a_type == A_FLOAT) sel = gensym("float");
        else sel = gensym("list");
    }
    if (is_outlet(target)) {
        // The type test separates a bare 5 from a message that spells out the word "int": there
        // m[0] is a symbol and holds no number to send, so it goes to outlet_anything.
        if (sel == gensym("int") && m[0].a_type == A_LONG && n == 1) return outlet_int(target, m[0].a_w.w_long);
        if (sel == gensym("float") && m[0].a_type == A_FLOAT && n == 1) return outlet_float(target, m[0].a_w.w_float);
        if (sel == gensym("list")) return outlet_list(target, sel, ac, av);
        if (sel == gensym("bang") && ac == 0) return outlet_bang(target);
        return outlet_anything(target, sel, ac, av);
    }
    return typedmess(static_cast<t_object*>(target), sel, ac, av);
}

} // namespace

// Gathers atoms into msg and sends it at each separator. For ; foo 1, 2 the semicolon asks for a
// receiver, foo is looked up through its s_thing and gets 1, and after the comma the same object
// gets 2. With no target, the first message must name its receiver too. Returns the result of the
// last send.
void* eval_atoms(const t_atom* atoms, long n, long ac, const t_atom* av, void* target) {
    void* result = nullptr;
    void* receiver = target;
    bool need_receiver = target == nullptr;
    bool skip = false;   // the rest of a message whose receiver was not found
    std::vector<t_atom> msg;
    long i = 0;
    // Runs one step past the last atom, so that a final message without a separator is sent as
    // well.
    while (i <= n) {
        bool end = i == n;
        const t_atom* a = end ? nullptr : atoms + i;
        // Separators are recognised before arguments are filled in, so an argument's value can't
        // split a message.
        if (end || a->a_type == A_SEMI || a->a_type == A_COMMA) {
            if (!skip && !msg.empty()) {
                if (need_receiver) {
                    if (msg[0].a_type == A_SYM && msg[0].a_w.w_sym) {
                        t_symbol* name = msg[0].a_w.w_sym;
                        void* bound = name->s_thing;
                        if (bound && object_valid(bound)) {
                            receiver = bound;
                            need_receiver = false;
                            // The name itself isn't sent. A message holding only a name sends
                            // nothing, but still selects the receiver for messages after a comma.
                            result = send_message(receiver, (long)msg.size() - 1, msg.data() + 1);
                        } else {
                            error("%s: no such object", name->s_name);
                            receiver = nullptr;
                            skip = true;
                        }
                    } else {
                        skip = true;   // a message after ";" must begin with its receiver's name
                    }
                } else {
                    result = send_message(receiver, (long)msg.size(), msg.data());
                }
            }
            msg.clear();
            if (!end && a->a_type == A_SEMI) {
                // A semicolon ends both the current receiver and any skipping; a comma changes
                // neither.
                need_receiver = true;
                skip = false;
            }
            ++i;
            continue;
        }
        t_atom out;
        if (substitute_arg(*a, ac, av, &out)) msg.push_back(out);
        else msg.push_back(*a);
        ++i;
    }
    return result;
}

} // namespace kel

void binbuf_initclass(void) {
    if (s_binbuf_class) return;
    // The size includes the inline atoms that inline_atoms finds after the public fields.
    t_class* c = class_new("binbuf", (method)binbuf_new, (method)binbuf_free,
                           (long)(sizeof(t_binbuf) + kInlineAtoms * sizeof(t_atom)), (method)nullptr, 0);
    if (!c) return;
    class_register(gensym("nobox"), c);
    s_binbuf_class = c;
}

t_binbuf* binbuf_new(void) {
    t_class* c = binbuf_class();
    if (!c) return nullptr;
    auto* b = static_cast<t_binbuf*>(object_alloc(c));
    if (!b) return nullptr;
    b->b_atoms = inline_atoms(b);   // room for the first message
    b->b_cap = kInlineAtoms;
    return b;
}

// Keeps the memory for the next contents.
void binbuf_clear(t_binbuf* b) {
    if (b) b->b_count = 0;
}

// Replaces the contents. The count is cleared first, so both empty input and a failed allocation
// leave an empty buffer. The caller's av is rewritten by process_symbols.
t_kel_err binbuf_set(t_binbuf* b, t_symbol* ignored, short ac, t_atom* av) {
    if (!b) return KEL_ERR_NULLPTR;
    b->b_count = 0;
    if (ac <= 0 || !av) return KEL_ERR_NONE;
    process_symbols(ac, av, true);
    if (!reserve(b, ac)) return KEL_ERR_OUTOFMEM;
    std::memcpy(b->b_atoms, av, ac * sizeof(t_atom));
    b->b_count = ac;
    return KEL_ERR_NONE;
}

// Adds one whole message and its semicolon. Only "#n" symbols are converted, in the caller's
// array; commas and "$" symbols stay as given.
void binbuf_insert(t_binbuf* b, t_symbol* s, short ac, t_atom* av) {
    if (!b || ac <= 0 || !av) return;
    long n = ac;
    if (n > BINBUF_MAXMESSAGE) {
        warn("message too long");
        n = BINBUF_MAXMESSAGE;
    }
    for (long i = 0; i < n; ++i)
        if (pound_digit(av + i)) to_argument(av + i, av[i].a_w.w_sym->s_name);
    // The extra place is for the semicolon, so push_sep can't fail and leave the message unclosed.
    if (!reserve(b, n + 1)) return;
    std::memcpy(b->b_atoms + b->b_count, av, n * sizeof(t_atom));
    b->b_count += n;
    push_sep(b, A_SEMI);
}

// Adds no semicolon and leaves backslashes in place, unlike binbuf_set.
void binbuf_append(t_binbuf* b, t_symbol* s, short ac, t_atom* av) {
    if (!b || ac <= 0 || !av) return;
    process_symbols(ac, av, false);
    if (!reserve(b, ac)) return;
    std::memcpy(b->b_atoms + b->b_count, av, ac * sizeof(t_atom));
    b->b_count += ac;
}

// Copies atoms exactly as they are, with no conversion and no semicolon.
void binbuf_insq(t_binbuf* b, t_symbol* s, short ac, t_atom* av) {
    if (!b || ac <= 0 || !av || !reserve(b, ac)) return;
    std::memcpy(b->b_atoms + b->b_count, av, ac * sizeof(t_atom));
    b->b_count += ac;
}

void binbuf_valistinsert(t_binbuf* b, const char* fmt, va_list ap) {
    if (!b || !fmt) return;
    std::vector<t_atom> m;
    bool cut = false;
    for (const char* p = fmt; *p; ++p) {
        t_atom a{};
        switch (*p) {
        case 'f': atom_setfloat(&a, (float)va_arg(ap, double)); break;
        // Keeps the low 32 bits, as a signed value.
        case 'l': atom_setlong(&a, (int32_t)va_arg(ap, long)); break;
        case 's': atom_setsym(&a, va_arg(ap, t_symbol*)); break;
        case 'o': atom_setobj(&a, va_arg(ap, void*)); break;
        // Other letters are skipped and take no argument from the list.
        default: continue;
        }
        // Arguments past the limit are still read but not stored, and one warning covers them all.
        if ((long)m.size() >= BINBUF_MAXMESSAGE) cut = true;
        else m.push_back(a);
    }
    if (cut) warn("message too long");
    if (m.empty() || !reserve(b, (long)m.size() + 1)) return;
    std::memcpy(b->b_atoms + b->b_count, m.data(), m.size() * sizeof(t_atom));
    b->b_count += (long)m.size();
    push_sep(b, A_SEMI);
}

void binbuf_vinsert(t_binbuf* b, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    binbuf_valistinsert(b, fmt, ap);
    va_end(ap);
}

t_kel_err binbuf_text(t_binbuf* b, t_handle text, long size) { return binbuf_text_mode(b, text, size, kel_text_oldreadatom()); }

// Replaces the contents with the parsed text; null or empty text gives an empty buffer and no
// error. The parser's array is copied in and then freed, whether or not the copy succeeded.
t_kel_err binbuf_text_mode(t_binbuf* b, t_handle text, long size, long oldread) {
    if (!b) return KEL_ERR_NULLPTR;
    b->b_count = 0;
    if (!text || !*text || size <= 0) return KEL_ERR_NONE;
    long ac = 0;
    t_atom* av = nullptr;
    t_kel_err err = kel_text_parse(*text, size, KEL_LEX_DOLLAR | KEL_LEX_POUND | (oldread ? KEL_LEX_OLD : 0), &ac, &av);
    if (av) {
        if (reserve(b, ac)) {
            std::memcpy(b->b_atoms, av, ac * sizeof(t_atom));
            b->b_count = ac;
        } else {
            err = KEL_ERR_OUTOFMEM;
        }
        sysmem_freeptr(av);
    }
    return err;
}

// Puts a space between atoms but none at the start of a line: +, 1 and a semicolon give "+ 1 ;"
// and a line break. The reported size leaves out the closing null.
t_kel_err binbuf_totext(t_binbuf* b, t_handle text, long* size) {
    if (!b || !text || !size) return KEL_ERR_NULLPTR;
    std::string out;
    bool after_semi = true;
    for (long i = 0; i < b->b_count; ++i) {
        const t_atom* a = b->b_atoms + i;
        if (!after_semi) out += ' ';
        after_semi = false;
        switch (a->a_type) {
        case A_SEMI:
            out += ";\n";
            after_semi = true;
            break;
        case A_COMMA: out += ','; break;
        case A_OBJ:
            // An object can't be written as text, so its class name in parentheses stands for it.
            out += '(';
            out += object_classname(a->a_w.w_obj)->s_name;
            out += ')';
            break;
        case A_SYM:
            if (a->a_w.w_sym && pound_digit_inside(a->a_w.w_sym->s_name)) {
                // Text is read back with "#n" as an argument: a plain symbol holding one is escaped.
                std::string one;
                kel::format_atom(one, a, KEL_FMT_DOLLAR);
                bool quoted = !one.empty() && one[0] == '"';
                for (size_t k = 0; k < one.size(); ++k) {
                    // An unquoted a#1 is written as a\#1; inside quotes no backslash is added.
                    if (!quoted && one[k] == '#' && k + 1 < one.size() && one[k + 1] >= '0' && one[k + 1] <= '9')
                        out += '\\';
                    out += one[k];
                }
                break;
            }
            kel::format_atom(out, a, KEL_FMT_DOLLAR);
            break;
        case A_LONG:
        case A_FLOAT:
        case A_DOLLAR:
        case A_DOLLSYM: kel::format_atom(out, a, KEL_FMT_DOLLAR); break;
        default: out += "???"; break;
        }
    }
    long n = (long)out.size();
    if (sysmem_resizehandle(text, n + 1) != 0) {
        // When the full size can't be had, the handle is cut to an empty string so the caller
        // never sees partial text.
        sysmem_resizehandle(text, 1);
        if (*text) (*text)[0] = 0;
        *size = 0;
        return 1;
    }
    std::memcpy(*text, out.data(), n);
    (*text)[n] = 0;
    *size = n;
    return KEL_ERR_NONE;
}

// Returns 0 and moves position on by one, or returns 1 at the end and leaves it. The optional
// cursor counts the atoms read.
long binbuf_getatom(t_binbuf* b, long* position, long* cursor, t_atom* out) {
    if (!b || !position || !out) return 1;
    if (*position < 0 || *position >= b->b_count) return 1;
    *out = b->b_atoms[(*position)++];
    if (cursor) ++*cursor;
    return 0;
}

long binbuf_countatoms(t_binbuf* b) { return b ? b->b_count : 0; }

// An atom that isn't a 32-bit integer gives 1, yet position has already moved past it.
// binbuf_getsemi behaves the same way.
long binbuf_getint32(t_binbuf* b, long* position, long* cursor, long* out) {
    t_atom a;
    if (binbuf_getatom(b, position, cursor, &a) != 0) return 1;
    if (a.a_type != A_LONG || a.a_w.w_long < INT32_MIN || a.a_w.w_long > INT32_MAX) return 1;
    if (out) *out = (long)a.a_w.w_long;
    return 0;
}

long binbuf_getsemi(t_binbuf* b, long* position, long* cursor) {
    t_atom a;
    if (binbuf_getatom(b, position, cursor, &a) != 0) return 1;
    return a.a_type == A_SEMI ? 0 : 1;
}

void* binbuf_eval(t_binbuf* b, short ac, t_atom* av, void* target) {
    if (!b) return nullptr;
    // Receivers may change the buffer while it is evaluated: work on a copy.
    std::vector<t_atom> atoms(b->b_atoms, b->b_atoms + b->b_count);
    return kel::eval_atoms(atoms.data(), (long)atoms.size(), ac > 0 ? ac : 0, av, target);
}

void* binbuf_eval_dynamic(t_binbuf* b, short ac, t_atom* av, void* target, long flags) {
    return binbuf_eval(b, ac, av, target);
}

void* binbuf_make(t_binbuf* b, short ac, t_atom* av, void* receiver) { return binbuf_eval(b, ac, av, receiver); }

void kel_binbuf_setfilehooks(t_binbuf_readfile rd, t_binbuf_writefile wr) {
    s_read = rd;
    s_write = wr;
}

// The old contents survive a file that can't be loaded, since the buffer is touched only once the
// data is in memory.
short binbuf_read(t_binbuf* b, const char* name, short path, short binary) {
    if (!b || !name) return 1;
    char* data = nullptr;
    long size = 0;
    long err = (s_read ? s_read : read_file_default)(name, path, &data, &size);
    if (err == -4) {
        error("%s: can't load, out of memory", name);
        return 1;
    }
    if (err) {
        error("%s: can't load, error %ld", name, err);
        sysmem_freeptr(data);
        // Codes that don't fit a short become 1; narrowing 65536, for example, would give 0 and
        // look like success.
        return (short)((err > 0 && err < 32768) ? err : 1);
    }
    t_kel_err perr = binbuf_text(b, &data, size);
    sysmem_freeptr(data);
    if (perr == KEL_ERR_OUTOFMEM) {
        error("%s: can't load, out of memory", name);
        return 1;
    }
    return 0;
}

// The whole text is built before the file is touched, so running out of memory there leaves an
// existing file alone. The closing null isn't written, as size doesn't count it.
short binbuf_write(t_binbuf* b, const char* name, short path, short binary) {
    if (!b || !name) return 1;
    t_handle h = sysmem_newhandle(0);
    long size = 0;
    if (!h || binbuf_totext(b, h, &size) != 0) {
        error("%s: out of memory before writing file", name);
        if (h) sysmem_freehandle(h);
        return 1;
    }
    long err = (s_write ? s_write : write_file_default)(name, path, *h, size);
    sysmem_freehandle(h);
    if (err) {
        error("%s: error creating file: %s", name, kel_errorwords(err));
        return 1;
    }
    return 0;
}
