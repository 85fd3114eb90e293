// Message buffers (binbuf) and atom buffers (atombuf): message text held as atoms,
// with "$n" argument atoms filled in when the messages are evaluated.
#ifndef KEL_BINBUF_H
#define KEL_BINBUF_H

#include <stdarg.h>
#include "kernel/kel_types.h"

KEL_BEGIN_C

typedef char** t_handle;

// ---- message buffers: an object holding a growable list of atoms ----
typedef struct _binbuf {
    t_object b_ob;
    long b_count;
    t_atom* b_atoms;
    long b_cap;
} t_binbuf;

// Longest message binbuf_insert and binbuf_vinsert append.
#define BINBUF_MAXMESSAGE 4096

KEL_API t_binbuf* binbuf_new(void);
KEL_API void binbuf_clear(t_binbuf* b);
KEL_API t_kel_err binbuf_set(t_binbuf* b, t_symbol* ignored, short ac, t_atom* av);
KEL_API void binbuf_insert(t_binbuf* b, t_symbol* s, short ac, t_atom* av);
KEL_API void binbuf_append(t_binbuf* b, t_symbol* s, short ac, t_atom* av);
KEL_API void binbuf_insq(t_binbuf* b, t_symbol* s, short ac, t_atom* av);
KEL_API void binbuf_vinsert(t_binbuf* b, const char* fmt, ...);
KEL_API void binbuf_valistinsert(t_binbuf* b, const char* fmt, va_list ap);
KEL_API t_kel_err binbuf_text(t_binbuf* b, t_handle text, long size);
// The same with the old reader on or off as asked, not as the reading under way has it
// (text kept to be read later).
KEL_API t_kel_err binbuf_text_mode(t_binbuf* b, t_handle text, long size, long oldread);
KEL_API t_kel_err binbuf_totext(t_binbuf* b, t_handle text, long* size);
KEL_API long binbuf_getatom(t_binbuf* b, long* position, long* cursor, t_atom* out);
KEL_API long binbuf_countatoms(t_binbuf* b);
KEL_API long binbuf_getint32(t_binbuf* b, long* position, long* cursor, long* out);
KEL_API long binbuf_getsemi(t_binbuf* b, long* position, long* cursor);
// Evaluation: each message goes to target, or (with no target, and after every ";")
// to the object bound to the symbol that begins it. ac/av are the "$n" arguments.
KEL_API void* binbuf_eval(t_binbuf* b, short ac, t_atom* av, void* target);
KEL_API void* binbuf_eval_dynamic(t_binbuf* b, short ac, t_atom* av, void* target, long flags);
KEL_API void* binbuf_make(t_binbuf* b, short ac, t_atom* av, void* receiver);
KEL_API short binbuf_read(t_binbuf* b, const char* name, short path, short binary);
KEL_API short binbuf_write(t_binbuf* b, const char* name, short path, short binary);

// Appends the atoms of the text (size bytes of the handle), as binbuf_text reads them.
KEL_API t_kel_err binbuf_addtext(t_binbuf* b, t_handle text, long size);
// Deletes from position fromdata to todata, both included; a position counts atoms
// (BINBUF_ATOMS) or messages ending at ";" (BINBUF_MESSAGES), as its type says.
enum { BINBUF_ATOMS = 0, BINBUF_MESSAGES = 1 };
KEL_API t_kel_err binbuf_delete(t_binbuf* b, long fromtype, long totype, long fromdata, long todata);
// A new handle holding a copy of the atoms; the atoms a handle holds appended (values
// and separators only: anything else refuses the whole handle).
KEL_API t_handle binbuf_gethandle(t_binbuf* b);
KEL_API t_kel_err binbuf_inshandle(t_binbuf* b, t_handle h);

// Files until the files subsystem exists: read the named file (path 0: name is a file
// path) into a new block (sysmem_newptr) or write one; 0 on success, else an error code.
typedef long (*t_binbuf_readfile)(const char* name, short path, char** data, long* size);
typedef long (*t_binbuf_writefile)(const char* name, short path, const char* data, long size);
KEL_API void kel_binbuf_setfilehooks(t_binbuf_readfile rd, t_binbuf_writefile wr);

// ---- atom buffers: plain memory, a count then the atoms ----
typedef struct _atombuf {
    long a_argc;
    t_atom a_argv[1];
} t_atombuf;

enum { ATOMBUF_MISC_SEPARATORS = 2 };   // the text holds a comma or a semicolon
enum { ATOMBUF_TEXT_DOLLAR = 1, ATOMBUF_TEXT_OBJECTBOX = 3 };

KEL_API t_atombuf* atombuf_new(long ac, t_atom* av);
KEL_API void atombuf_free(t_atombuf* b);
KEL_API long atombuf_count(t_atombuf* b);
KEL_API t_kel_err atombuf_firstatom(t_atombuf* b, t_atom* out);
KEL_API t_atom* atombuf_next(t_atombuf* b, t_atom* a);
KEL_API long atombuf_misc(t_atombuf* b);
KEL_API t_kel_err atombuf_text(t_atombuf** b, const char* text, long len);
KEL_API t_kel_err atombuf_text_flags(t_atombuf** b, const char* text, long len, long flags);
KEL_API t_kel_err atombuf_totext(t_atombuf* b, t_handle text, long* len);
KEL_API t_kel_err atombuf_totext_flags(t_atombuf* b, t_handle text, long* len, long flags);
// Editing in place; the buffer may move (*b is updated).
KEL_API t_kel_err atombuf_append(t_atombuf** b, long ac, t_atom* av);
KEL_API t_kel_err atombuf_prepend(t_atombuf** b, long ac, t_atom* av);
// Replaces count atoms from start by the ac atoms given.
KEL_API t_kel_err atombuf_replace(t_atombuf** b, long start, long count, long ac, t_atom* av);
KEL_API t_kel_err atombuf_set(t_atombuf** b, long ac, t_atom* av);
KEL_API void* atombuf_eval(t_atombuf* b, long ac, t_atom* av, void* receiver);
// Fills "$n" (marker '$') or "#n" (marker '#') placeholders from av in place; with flag
// nonzero a placeholder beyond the arguments becomes 0. Nonzero when something changed.
KEL_API long atombuf_replaceargs(t_atombuf* b, long ac, t_atom* av, char marker, long flag);
KEL_API long atombuf_replacepoundargs(t_atombuf* b, long ac, t_atom* av);

// The arguments of a loaded patcher: a fresh serial number, then the first nine of
// av, padded with integer zeros to ten atoms ("#0" is the serial, "#1" the first).
KEL_API void argpad(long ac, t_atom* av, long* outac, t_atom** outav);
KEL_API void crosshatch(t_atom* ten);
KEL_API long ispound(t_atom* a);

KEL_API void binbuf_initclass(void);

KEL_END_C

#endif
