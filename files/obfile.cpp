// The "obfile" class: one file handle behind attributes and messages, reading and
// writing bytes, characters, strings, integers, floats, lines and texts in a chosen
// byte order. Array results are atom arrays and texts string objects.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>
#include "files/files_internal.h"
#include "files/kel_obfile.h"
#include "kernel/kel_attr.h"
#include "data/atomarray.h"
#include "data/kel_data_hooks.h"
#include "files/kel_files_hooks.h"

// Keeps one file handle with the settings that decide how it is opened and how its bytes are
// interpreted. obfile_open turns filename, access and the type list into a handle, and
// obfile_close drops it; both keep file and isopen in step, and the messages test isopen before
// using the handle. Data messages pass through read_exact or write_exact and answer through the rv
// atom, while attribute setters mostly store a choice that later calls consult. obfile_init must
// have run first, because it fills the byte symbols and registers the class that obfile_new
// allocates from.
struct _obfile {
    t_object ob;
    void* obex;
    t_symbol* filename;
    short path;
    long typelist_count;
    // The size 128 is repeated in the constructor's loop and in the typelist attribute's
    // registration; the three must change together.
    t_symbol* typelist[128];
    t_symbol* filetype;
    t_symbol* byteorder;
    t_symbol* linebreak;
    t_symbol* access;
    long isopen;
    t_filehandle* file;
};

namespace {

t_class* g_obfile_class = nullptr;
// One symbol for each byte value, filled by obfile_init, so that reading characters needs a table
// lookup rather than a gensym per byte.
t_symbol* g_bytesyms[256];

t_symbol* S(const char* s) { return gensym(s); }

// "native" and "little" both leave values in host order and "big" alone swaps, which presumes a
// little-endian host. Symbols are unique per text, so comparing pointers is enough.
bool swapped(t_obfile* x) { return x->byteorder == S("big"); }

// The result convention of the class's messages: one atom, an object for arrays.
void result_long(t_atom* rv, t_atom_long n) {
    if (rv) atom_setlong(rv, n);
}

// With nothing to give, rv is left as the caller set it: an empty read yields no result rather
// than an empty array.
void result_array(t_atom* rv, std::vector<t_atom>& atoms) {
    if (!rv || atoms.empty()) return;
    t_atomarray* arr = atomarray_new(long(atoms.size()), atoms.data());
    if (arr) atom_setobj(rv, arr);
}

// count goes in as the number wanted and comes back as the number read. Near the end of the file
// it can be smaller than n, so callers size their results by the return value.
long read_exact(t_obfile* x, void* buf, t_atom_long n) {
    t_atom_long count = n;
    sysfile_read(x->file, &count, buf);
    return long(count);
}

// An error counts as nothing written, so callers see 0 rather than an error code.
long write_exact(t_obfile* x, const void* buf, t_atom_long n) {
    t_atom_long count = n;
    if (sysfile_write(x->file, &count, buf) != 0) return 0;
    return long(count);
}

// A missing, zero or negative count becomes 0, which keeps the later conversions to size_t from
// turning a negative into a huge size.
long count_arg(long ac, t_atom* av) {
    if (ac < 1) return 0;
    t_atom_long n = atom_getlong(av);
    return n > 0 ? long(n) : 0;
}

// ---- messages ----

void* m_open(t_obfile* x, t_symbol* s, long ac, t_atom* av, t_atom* rv) {
    long err = obfile_open(x);
    // The error goes out twice, as the result atom and as the return value, for callers of either
    // kind.
    result_long(rv, err);
    return (void*)(intptr_t)err;
}

void m_close(t_obfile* x) { obfile_close(x); }

void* m_readbytes(t_obfile* x, t_symbol* s, long ac, t_atom* av, t_atom* rv) {
    if (!x->isopen) return nullptr;
    long n = count_arg(ac, av);
    std::vector<unsigned char> buf(static_cast<size_t>(n));
    long got = n ? read_exact(x, buf.data(), n) : 0;
    std::vector<t_atom> out(static_cast<size_t>(got));
    for (long i = 0; i < got; ++i) atom_setlong(&out[size_t(i)], buf[size_t(i)]);
    result_array(rv, out);
    return nullptr;
}

void* m_writebytes(t_obfile* x, t_symbol* s, long ac, t_atom* av, t_atom* rv) {
    if (!x->isopen) return nullptr;
    std::vector<unsigned char> buf(static_cast<size_t>(ac));
    // Keeps the low eight bits: 300 is written as 44 and -1 as 255.
    for (long i = 0; i < ac; ++i) buf[size_t(i)] = (unsigned char)(atom_getlong(av + i) & 0xff);
    result_long(rv, ac ? write_exact(x, buf.data(), ac) : 0);
    return nullptr;
}

void* m_readchars(t_obfile* x, t_symbol* s, long ac, t_atom* av, t_atom* rv) {
    if (!x->isopen) return nullptr;
    long n = count_arg(ac, av);
    std::vector<unsigned char> buf(static_cast<size_t>(n));
    long got = n ? read_exact(x, buf.data(), n) : 0;
    std::vector<t_atom> out(static_cast<size_t>(got));
    // The buffer is unsigned char so that bytes above 127 index the table as 128 to 255 instead of
    // going negative.
    for (long i = 0; i < got; ++i) atom_setsym(&out[size_t(i)], g_bytesyms[buf[size_t(i)]]);
    result_array(rv, out);
    return nullptr;
}

void* m_writechars(t_obfile* x, t_symbol* s, long ac, t_atom* av, t_atom* rv) {
    if (!x->isopen) return nullptr;
    std::vector<char> buf(static_cast<size_t>(ac));
    for (long i = 0; i < ac; ++i) {
        t_symbol* sym = av[i].a_type == A_SYM ? av[i].a_w.w_sym : nullptr;
        // One byte per atom: the first byte of a symbol, or zero for an atom of another type, so
        // the output length equals the argument count.
        buf[size_t(i)] = sym ? sym->s_name[0] : 0;
    }
    result_long(rv, ac ? write_exact(x, buf.data(), ac) : 0);
    return nullptr;
}

void* m_readstring(t_obfile* x, t_symbol* s, long ac, t_atom* av, t_atom* rv) {
    if (!x->isopen) return nullptr;
    long n = count_arg(ac, av);
    if (!n) return nullptr;
    std::vector<char> buf(size_t(n) + 1, 0);
    long got = read_exact(x, buf.data(), n);
    if (got <= 0) return nullptr;
    // The extra byte in buf leaves room for this terminator even on a full read. gensym takes a C
    // string, so a zero byte inside the data ends the symbol early although the file position has
    // moved past all the bytes read.
    buf[size_t(got)] = 0;
    if (rv) atom_setsym(rv, gensym(buf.data()));
    return nullptr;
}

void* m_writestring(t_obfile* x, t_symbol* s, long ac, t_atom* av, t_atom* rv) {
    if (!x->isopen) return nullptr;
    t_symbol* text = ac > 0 && av[0].a_type == A_SYM ? av[0].a_w.w_sym : S("");
    long n = long(strlen(text->s_name));
    result_long(rv, n ? write_exact(x, text->s_name, n) : 0);
    return nullptr;
}

// Reads numbers of type T through Wire, an unsigned integer of the same size. Swapping happens on
// the integer, because a float with its bytes in the wrong order could be altered merely by being
// loaded as a float.
template <class T, class Wire>
void read_values(t_obfile* x, long ac, t_atom* av, t_atom* rv) {
    if (!x->isopen) return;
    long n = count_arg(ac, av);
    if (!n) return;
    std::vector<Wire> buf(static_cast<size_t>(n));
    long bytes = read_exact(x, buf.data(), t_atom_long(n) * long(sizeof(Wire)));
    // Whole values alone count: if 10 bytes arrive for 32-bit values, two are returned, and the 2
    // spare bytes have still been consumed from the file.
    long got = bytes / long(sizeof(Wire));
    std::vector<t_atom> out(static_cast<size_t>(got));
    for (long i = 0; i < got; ++i) {
        Wire w = buf[size_t(i)];
        if (swapped(x)) {
            if (sizeof(Wire) == 2) byteorder_swap_pointer_16(&w);
            if (sizeof(Wire) == 4) byteorder_swap_pointer_32(&w);
            if (sizeof(Wire) == 8) byteorder_swap_pointer_64(&w);
        }
        T v;
        // Copying the bits keeps the exact pattern without breaking the aliasing rules, and lets a
        // signed T recover its sign: 0xFFFF read as int16 becomes -1.
        memcpy(&v, &w, sizeof v);
        if constexpr (std::is_floating_point_v<T>) atom_setfloat(&out[size_t(i)], double(v));
        else atom_setlong(&out[size_t(i)], t_atom_long(v));
    }
    result_array(rv, out);
}

// The mirror of read_values: each atom is narrowed to T, copied bit for bit into Wire, then
// swapped if needed. An int16 write of 70000 stores 4464, which is 70000 - 65536.
template <class T, class Wire>
void write_values(t_obfile* x, long ac, t_atom* av, t_atom* rv) {
    if (!x->isopen) return;
    std::vector<Wire> buf(static_cast<size_t>(ac));
    for (long i = 0; i < ac; ++i) {
        T v;
        if constexpr (std::is_floating_point_v<T>) v = T(atom_getfloat(av + i));
        else v = T(atom_getlong(av + i));   // keeps the low bits
        Wire w;
        memcpy(&w, &v, sizeof w);
        if (swapped(x)) {
            if (sizeof(Wire) == 2) byteorder_swap_pointer_16(&w);
            if (sizeof(Wire) == 4) byteorder_swap_pointer_32(&w);
            if (sizeof(Wire) == 8) byteorder_swap_pointer_64(&w);
        }
        buf[size_t(i)] = w;
    }
    long bytes = ac ? write_exact(x, buf.data(), t_atom_long(ac) * long(sizeof(Wire))) : 0;
    // The result counts values, not bytes: three int16 values written in full make 6 bytes and
    // answer 3.
    result_long(rv, bytes / long(sizeof(Wire)));
}

// In these pairs the second type must be as wide as the first, since the templates copy between
// them by size.
void* m_readint16(t_obfile* x, t_symbol*, long ac, t_atom* av, t_atom* rv) { read_values<int16_t, uint16_t>(x, ac, av, rv); return nullptr; }
void* m_writeint16(t_obfile* x, t_symbol*, long ac, t_atom* av, t_atom* rv) { write_values<int16_t, uint16_t>(x, ac, av, rv); return nullptr; }
void* m_readint32(t_obfile* x, t_symbol*, long ac, t_atom* av, t_atom* rv) { read_values<int32_t, uint32_t>(x, ac, av, rv); return nullptr; }
void* m_writeint32(t_obfile* x, t_symbol*, long ac, t_atom* av, t_atom* rv) { write_values<int32_t, uint32_t>(x, ac, av, rv); return nullptr; }
void* m_readfloat32(t_obfile* x, t_symbol*, long ac, t_atom* av, t_atom* rv) { read_values<float, uint32_t>(x, ac, av, rv); return nullptr; }
void* m_writefloat32(t_obfile* x, t_symbol*, long ac, t_atom* av, t_atom* rv) { write_values<float, uint32_t>(x, ac, av, rv); return nullptr; }
void* m_readfloat64(t_obfile* x, t_symbol*, long ac, t_atom* av, t_atom* rv) { read_values<double, uint64_t>(x, ac, av, rv); return nullptr; }
void* m_writefloat64(t_obfile* x, t_symbol*, long ac, t_atom* av, t_atom* rv) { write_values<double, uint64_t>(x, ac, av, rv); return nullptr; }

// The typelist attribute as four-character codes, in order.
std::vector<t_fourcc> obfile_typelistconvert(t_obfile* x) {
    std::vector<t_fourcc> types;
    for (long i = 0; i < x->typelist_count; ++i) types.push_back(sym2type(x->typelist[i]));
    return types;
}

// Reads a whole block, looks for the first break, then moves the file position back to just after
// it. For "ab\r\ncd" with the default maximum, got is 6, the line is "ab", after is 4 and the
// position moves by 4 - 6 = -2, to "cd".
void* obfile_readline(t_obfile* x, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    if (!x->isopen) return nullptr;
    // Without an argument a line longer than 512 bytes comes back in pieces, the next call going
    // on where this one stopped.
    long max = 512;
    if (ac > 0) {
        t_atom_long m = atom_getlong(av);
        if (m <= 0) return nullptr;
        // No line is longer than what is left of the file: a huge maximum allocates no more.
        t_atom_long pos = 0, eof = 0;
        sysfile_getpos(x->file, &pos);
        sysfile_geteof(x->file, &eof);
        // With a maximum of 1000000 at position 90 of a 100-byte file, max becomes 10. The floor
        // of 1 keeps a read going at the end of the file, where it returns nothing and so gives no
        // result.
        max = long(std::min<t_atom_long>(m, std::max<t_atom_long>(eof - pos, 1)));
    }
    std::vector<char> buf(size_t(max) + 1, 0);
    long got = read_exact(x, buf.data(), max);
    if (got <= 0) return nullptr;   // the end of the file: no result
    long len = got;
    for (long i = 0; i < got; ++i) {
        if (buf[size_t(i)] == '\r' || buf[size_t(i)] == '\n') {
            len = i;
            long after = i + 1;
            // A CR directly followed by LF is one break; the test against got keeps the look-ahead
            // inside the bytes read.
            if (buf[size_t(i)] == '\r' && after < got && buf[size_t(after)] == '\n') ++after;
            sysfile_setpos(x->file, SYSFILE_FROMMARK, after - got);
            break;
        }
    }
    buf[size_t(len)] = 0;
    if (rv) atom_setsym(rv, gensym(buf.data()));
    return nullptr;
}

void* m_writeline(t_obfile* x, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    if (!x->isopen) return nullptr;
    t_symbol* text = ac > 0 && av[0].a_type == A_SYM ? av[0].a_w.w_sym : S("");
    long n = long(strlen(text->s_name));
    long wrote = n ? write_exact(x, text->s_name, n) : 0;
    // "native" and "unix" both fall through to a single line feed.
    const char* br = x->linebreak == S("dos") ? "\r\n" : x->linebreak == S("mac") ? "\r" : "\n";
    write_exact(x, br, long(strlen(br)));
    // The count covers the text without its line break, so writing an empty line answers 0.
    result_long(rv, wrote);
    return nullptr;
}

// Unlike the other reading messages, this one reports a closed file as -1, in the atom and as the
// return value.
void* m_readtext(t_obfile* x, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    if (!x->isopen) {
        result_long(rv, -1);
        return (void*)(intptr_t)-1;
    }
    // Null termination is added to whatever flags the caller gives, because the handle's contents
    // are then passed on as a C string. Native line breaks are asked for when no flags are given.
    long flags = ac > 0 ? long(atom_getlong(av)) | TEXT_NULL_TERMINATE : (TEXT_NULL_TERMINATE | TEXT_LB_NATIVE);
    t_handle h = sysmem_newhandle(0);
    long err = sysfile_readtextfile(x->file, h, 0, flags);
    if (err == 0 && rv) {
        // The text goes in as it is: no symbol is made of a whole file.
        t_string* str = string_new(*h);
        if (str) atom_setobj(rv, str);
    }
    // Reached on failure as well, so the handle is released on both paths.
    sysmem_freehandle(h);
    return (void*)(intptr_t)err;
}

// ---- attributes ----

t_kel_err give_long(long* ac, t_atom** av, t_atom_long v) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != 0) return KEL_ERR_OUTOFMEM;
    atom_setlong(*av, v);
    return KEL_ERR_NONE;
}
t_kel_err give_sym(long* ac, t_atom** av, t_symbol* v) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != 0) return KEL_ERR_OUTOFMEM;
    atom_setsym(*av, v);
    return KEL_ERR_NONE;
}

// A closed file reports position 0, so 0 alone does not tell whether a file is open.
t_kel_err get_position(t_obfile* x, t_attr*, long* ac, t_atom** av) {
    t_atom_long pos = 0;
    if (x->isopen) sysfile_getpos(x->file, &pos);
    return give_long(ac, av, pos);
}
t_kel_err set_position(t_obfile* x, t_attr*, long ac, t_atom* av) {
    // On a closed file the request is dropped without an error; the position is not remembered for
    // the next open.
    if (ac > 0 && x->isopen) sysfile_setpos(x->file, SYSFILE_FROMSTART, atom_getlong(av));
    return KEL_ERR_NONE;
}
t_kel_err get_eof(t_obfile* x, t_attr*, long* ac, t_atom** av) {
    t_atom_long len = 0;
    if (x->isopen) sysfile_geteof(x->file, &len);
    return give_long(ac, av, len);
}
t_kel_err set_eof(t_obfile* x, t_attr*, long ac, t_atom* av) {
    // Negative lengths are ignored, again without an error.
    if (ac > 0 && x->isopen && atom_getlong(av) >= 0) sysfile_seteof(x->file, atom_getlong(av));
    return KEL_ERR_NONE;
}
t_kel_err get_foldername(t_obfile* x, t_attr*, long* ac, t_atom** av) {
    char name[MAX_PATH_CHARS] = "";
    // No folder is known until path is nonzero; before that the name stays empty.
    if (x->path) path_topotentialname(x->path, "", name, 0);
    return give_sym(ac, av, gensym(name));
}
t_kel_err get_isopen(t_obfile* x, t_attr*, long* ac, t_atom** av) { return give_long(ac, av, x->isopen); }

// Returns v if it is among the kept words, else the fallback. A null v matches none of them, so
// setters can pass nullptr for a missing argument.
t_symbol* one_of(t_symbol* v, std::initializer_list<const char*> kept, const char* otherwise) {
    for (const char* k : kept)
        if (v == S(k)) return v;
    return S(otherwise);
}
// "read" is missing from the list because it is the fallback: "append", say, becomes "read". The
// new mode matters at the next obfile_open; a handle already open keeps its permissions.
t_kel_err set_access(t_obfile* x, t_attr*, long ac, t_atom* av) {
    x->access = one_of(ac > 0 ? atom_getsym(av) : nullptr, {"write", "readwrite"}, "read");
    return KEL_ERR_NONE;
}
// Takes effect at once, even in the middle of an open file, since swapped() consults it for each
// value.
t_kel_err set_byteorder(t_obfile* x, t_attr*, long ac, t_atom* av) {
    x->byteorder = one_of(ac > 0 ? atom_getsym(av) : nullptr, {"big", "little"}, "native");
    return KEL_ERR_NONE;
}
t_kel_err set_linebreak(t_obfile* x, t_attr*, long ac, t_atom* av) {
    x->linebreak = one_of(ac > 0 ? atom_getsym(av) : nullptr, {"dos", "mac", "unix"}, "native");
    return KEL_ERR_NONE;
}

// Arguments are the file name, the access word and then any number of types. path, file, isopen
// and typelist_count are used without being set here, so object_alloc must hand back cleared
// memory.
void* obfile_new(t_symbol* s, long ac, t_atom* av) {
    auto* x = static_cast<t_obfile*>(object_alloc(g_obfile_class));
    if (!x) return nullptr;
    x->filename = S("");
    x->filetype = S("");
    x->byteorder = S("native");
    x->linebreak = S("native");
    x->access = S("read");
    if (ac > 0 && av[0].a_type == A_SYM) x->filename = av[0].a_w.w_sym;
    // The constructor keeps the access it is given, as it is.
    if (ac > 1 && av[1].a_type == A_SYM) x->access = av[1].a_w.w_sym;
    // Atoms that are not symbols are skipped without leaving gaps, and types beyond 128 are
    // ignored.
    for (long i = 2; i < ac && x->typelist_count < 128; ++i)
        if (av[i].a_type == A_SYM) x->typelist[x->typelist_count++] = av[i].a_w.w_sym;
    // The first type also serves as the type given to a newly created file.
    if (x->typelist_count) x->filetype = x->typelist[0];
    // A failed open still yields an object; the caller finds out through isopen.
    obfile_open(x);
    return x;
}

void obfile_free(t_obfile* x) { obfile_close(x); }

} // namespace

// Packs a name into four characters: "abc" is padded to "abc " and "abcde" is cut to "abcd". Null
// or empty means TEXT.
KEL_API t_fourcc sym2type(t_symbol* s) {
    if (!s || s == S("")) return KEL_FOURCC('T', 'E', 'X', 'T');
    char c[4] = {' ', ' ', ' ', ' '};
    for (int i = 0; i < 4 && s->s_name[i]; ++i) c[i] = s->s_name[i];
    return KEL_FOURCC(c[0], c[1], c[2], c[3]);
}

// Clearing file makes a repeated call harmless, which obfile_open and obfile_free depend on.
KEL_API void obfile_close(t_obfile* x) {
    if (!x) return;
    if (x->file) sysfile_close(x->file);
    x->file = nullptr;
    x->isopen = 0;
}

KEL_API long obfile_open(t_obfile* x) {
    if (!x) return -1;
    t_fourcc type = sym2type(x->filetype);
    // Closing comes before any check that can fail, so whatever goes wrong below, the object is
    // left closed rather than holding the previous file.
    obfile_close(x);
    // Having no file name is not an error: the result is 0 although nothing is open, so success
    // here does not imply isopen.
    if (!x->filename || !x->filename->s_name[0]) return 0;
    char name[MAX_PATH_CHARS];
    size_t len = strlen(x->filename->s_name);
    // Uses >= because the terminator needs a place too: a name of exactly MAX_PATH_CHARS bytes is
    // refused.
    if (len >= sizeof name) {
        object_error((t_object*)x, "%.64s...: file name longer than %d bytes", x->filename->s_name, MAX_PATH_CHARS - 1);
        return -1;
    }
    memcpy(name, x->filename->s_name, len + 1);
    std::vector<t_fourcc> types = obfile_typelistconvert(x);
    long err = 0;
    // A folder kept from an earlier open skips the search, and the name is then taken relative to
    // that folder.
    bool found = x->path != 0;
    if (!found) {
        short path = 0;
        t_fourcc t = 0;
        err = locatefile_extended(name, &path, &t, types.empty() ? nullptr : types.data(), short(types.size()));
        if (err == 0) {
            found = true;
            x->path = path;
        }
    }
    t_filehandle* fh = nullptr;
    if (x->access == S("read")) {
        // Reading needs an existing file, so the search error is returned; the writing modes go on
        // to create one.
        if (!found) return err;
        err = path_opensysfile(name, x->path, &fh, PATH_READ_PERM);
    } else if (!found) {
        // A new file: a folder part names where it goes, else the default path.
        std::string n = name;
        // Cuts after the last separator: "sub/new.txt" gives the folder "sub/" and the file
        // "new.txt".
        size_t cut = n.find_last_of("/:\\");
        short folder = 0;
        std::string file = n;
        if (cut != std::string::npos) {
            char rest[MAX_PATH_CHARS];
            std::string foldername = n.substr(0, cut + 1);
            // Text left in rest means the folder part did not resolve completely, so the open
            // fails instead of creating the file elsewhere.
            if (path_frompathname(foldername.c_str(), &folder, rest) != 0 || rest[0]) return -1;
            file = n.substr(cut + 1);
        }
        err = path_createsysfile(file.c_str(), folder, type, &fh);
        if (err == 0) {
            // name shrinks to the bare file name because the folder is now held by path; together
            // they find the file again on a later open.
            snprintf(name, sizeof name, "%s", file.c_str());
            char ignored[MAX_PATH_CHARS];
            // Folder 0 stood for the default path, so the real folder is asked of the open file.
            // Storing 0 would make the next open search again.
            if (folder == 0) path_infoforopensysfile(fh, ignored, &folder);
            x->path = folder;
        }
    } else {
        // The constructor does not check the access word, so one that is neither "read" nor
        // "write" opens for both.
        err = path_opensysfile(name, x->path, &fh, x->access == S("write") ? PATH_WRITE_PERM : PATH_RW_PERM);
    }
    // file and isopen are still clear at this point, so a failure leaves the object closed.
    if (err != 0) return err;
    x->file = fh;
    x->isopen = 1;
    char t[5];
    // Rewrites filetype in its four-character form, so an empty type reads back as the default one
    // after a successful open. t has a fifth byte for the terminator.
    fileformat_typetostring(type, t);
    x->filetype = gensym(t);
    x->filename = gensym(name);
    return 0;
}

KEL_API void obfile_init(void) {
    // The pointer is set at the very end, so repeated calls do nothing after a success, while a
    // failed class_new can be tried again.
    if (g_obfile_class) return;
    for (int i = 0; i < 256; ++i) {
        char text[2] = {char(i), 0};
        g_bytesyms[i] = gensym(text);
    }
    for (const char* s : {"native", "big", "little", "mac", "dos", "unix", "read", "write", "readwrite"}) gensym(s);
    t_class* c = class_new("obfile", (method)(void*)obfile_new, (method)(void*)obfile_free, long(sizeof(t_obfile)), nullptr, A_GIMME, 0);
    if (!c) return;
    class_obexoffset_set(c, long(offsetof(t_obfile, obex)));
    class_addmethod(c, (method)(void*)m_open, "open", A_GIMMEBACK, 0);
    class_addmethod(c, (method)(void*)m_close, "close", 0);
    // These share one signature with a result atom, hence the common A_GIMMEBACK registration;
    // "close" takes just the object and is registered apart.
    struct { method m; const char* name; } gimmeback[] = {
        {(method)(void*)m_readbytes, "readbytes"},     {(method)(void*)m_writebytes, "writebytes"},   {(method)(void*)m_readchars, "readchars"},
        {(method)(void*)m_writechars, "writechars"},   {(method)(void*)m_readstring, "readstring"},   {(method)(void*)m_writestring, "writestring"},
        {(method)(void*)m_readint16, "readint16"},     {(method)(void*)m_writeint16, "writeint16"},   {(method)(void*)m_readint32, "readint32"},
        {(method)(void*)m_writeint32, "writeint32"},   {(method)(void*)m_readfloat32, "readfloat32"}, {(method)(void*)m_writefloat32, "writefloat32"},
        {(method)(void*)m_readfloat64, "readfloat64"}, {(method)(void*)m_writefloat64, "writefloat64"}, {(method)(void*)obfile_readline, "readline"},
        {(method)(void*)m_writeline, "writeline"},     {(method)(void*)m_readtext, "readtext"},
    };
    for (auto& g : gimmeback) class_addmethod(c, g.m, g.name, A_GIMMEBACK, 0);
    t_symbol* sym = S("symbol");
    t_symbol* lng = S("long");
    // Has no setter of its own: a new name is simply stored, and the open file stays as it is
    // until the next "open".
    class_addattr(c, attr_offset_new("filename", sym, 0, nullptr, nullptr, long(offsetof(t_obfile, filename))));
    // The offset is 0 because the value is computed by the getter and has no field behind it; the
    // same holds for position, eof and isopen.
    class_addattr(c, attr_offset_new("foldername", sym, ATTR_FLAG_READONLY, (method)(void*)get_foldername, nullptr, 0));
    class_addattr(c, attr_offset_new("position", lng, 0, (method)(void*)get_position, (method)(void*)set_position, 0));
    class_addattr(c, attr_offset_new("eof", lng, 0, (method)(void*)get_eof, (method)(void*)set_eof, 0));
    class_addattr(c, attr_offset_new("isopen", lng, ATTR_FLAG_READONLY, (method)(void*)get_isopen, nullptr, 0));
    class_addattr(c, attr_offset_new("access", sym, 0, nullptr, (method)(void*)set_access, long(offsetof(t_obfile, access))));
    class_addattr(c, attr_offset_new("byteorder", sym, 0, nullptr, (method)(void*)set_byteorder, long(offsetof(t_obfile, byteorder))));
    class_addattr(c, attr_offset_new("linebreak", sym, 0, nullptr, (method)(void*)set_linebreak, long(offsetof(t_obfile, linebreak))));
    class_addattr(c, attr_offset_new("filetype", sym, 0, nullptr, nullptr, long(offsetof(t_obfile, filetype))));
    class_addattr(c, attr_offset_array_new("typelist", sym, 128, 0, nullptr, nullptr, long(offsetof(t_obfile, typelist_count)),
                                           long(offsetof(t_obfile, typelist))));
    class_register(S("nobox"), c);
    g_obfile_class = c;
}

KEL_API t_files_hooks* files_hooks(void) {
    // A static inside the function is built on first use, so other static initializers can call
    // this whatever order they run in.
    static t_files_hooks hooks{};
    return &hooks;
}

KEL_API void files_install_hooks(void) {
    t_kel_hooks* h = kel_hooks();
    // Fills the slot if it is still empty, so a function installed earlier stays and a repeated
    // call changes nothing.
    if (h && !h->obfile_init) h->obfile_init = &obfile_init;
    // Documents the data layer reads by folder id.
    data_hooks()->folder_toposix = path_toposix;
}

// The kernel makes the class while it starts (its obfile_init step), as it does the containers.
static const bool g_obfile_hook_set = [] {
    // Runs during static initialization, which puts the hook in place before the kernel's own
    // start looks for it.
    files_install_hooks();
    return true;
}();
