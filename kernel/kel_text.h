// The kernel's one lexer and one formatter for message text. Every entry
// point that turns text into atoms (atom_setparse, text_toatoms, readatom,
// message buffers) or atoms into text (atom_gettext, atoms_totext,
// atom_string, message buffers) goes through these, so text round-trips.
#ifndef KEL_TEXT_H
#define KEL_TEXT_H

#include "kernel/kel.h"

KEL_BEGIN_C

// Lexer modes.
enum {
    KEL_LEX_DOLLAR = 0x1,    // "$n" -> A_DOLLAR n; other words holding "$" -> A_DOLLSYM
    KEL_LEX_POUND = 0x2,     // "#n" -> A_DOLLAR n; "#n" inside a word -> A_DOLLSYM (as "$n")
    KEL_LEX_NOSEP = 0x4,     // "," and ";" are ordinary characters
    KEL_LEX_OLD = 0x8,       // old message text: '"' is an ordinary character (only "\\" escapes)
};

// Switches the old atom reader on (nonzero) or off for the message buffer parses that follow
// (binbuf_text); answers the previous setting.
KEL_API long cmdlex_setoldreadatom(long on);
// Holds the old atom reader off (nonzero) whatever cmdlex_setoldreadatom says, or lets it
// be again; answers the previous setting.
KEL_API long loader_setdisablesetoldreadatom(long disable);
// KEL_LEX_OLD while the old atom reader is on, else 0 (kernel-internal).
long kel_text_oldreadatom(void);

// Formatter modes, beyond the OBEX_UTIL_ATOM_GETTEXT_* bits.
#define KEL_FMT_DOLLAR 0x10000L        // escape "$" in symbols (text read back with KEL_LEX_DOLLAR)
#define KEL_FMT_SEMI_NEWLINE 0x20000L  // a newline after each ";" instead of a blank
#define KEL_FMT_FLOAT_F 0x40000L       // floats as "%f" (six decimals)

// Most atoms one text may give.
#define KEL_TEXT_MAXATOMS 1048576

// Parses len bytes of text (len < 0: up to the terminating zero) into atoms.
// Uses *av when it is given and *ac > 0 (at most *ac atoms), else allocates
// with sysmem_newptr (null for no atoms). Sets *ac. Returns 0, -1 when the
// text held more atoms than allowed (the first ones are kept), -2, -4.
KEL_API t_kel_err kel_text_parse(const char* text, long len, long mode, long* ac, t_atom** av);

// Reads one atom at *pos (byte offset) of text[0..len); 1 when read, 0 at the end.
KEL_API long kel_text_readatom(const char* text, long len, long* pos, long mode, t_atom* atom);

// Text of an object atom; filled by the object code (default: none).
typedef long (*t_atom_objtext_fn)(t_object* o, char* buf, long size);
KEL_API t_atom_objtext_fn kel_set_atom_objtext_hook(t_atom_objtext_fn fn);
// Symbol of an object atom (a string object's text); filled by the data code.
typedef t_symbol* (*t_atom_objsym_fn)(t_object* o);
KEL_API t_atom_objsym_fn kel_set_atom_objsym_hook(t_atom_objsym_fn fn);

KEL_END_C

#ifdef __cplusplus
#include <string>
namespace kel {
// Appends the text of the atoms to out, with the formatting flags.
void format_atoms(std::string& out, long ac, const t_atom* av, long flags);
void format_atom(std::string& out, const t_atom* a, long flags);
// Shortest text that reads back as the same double, always with "." or "e".
void format_float(std::string& out, double d, long flags);
} // namespace kel
#endif

#endif
