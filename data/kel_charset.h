// Character sets: conversion through iconv, encoding detection, UTF-8 and
// UTF-16 helpers, URL encoding.
#ifndef KEL_DATA_CHARSET_H
#define KEL_DATA_CHARSET_H

#include "kernel/kel.h"

KEL_BEGIN_C

typedef unsigned short t_kel_utf16;

// Registers "charset_converter" ("nobox", made with a source and a target
// encoding symbol) and the encoding name symbols. Safe to call more than once.
KEL_API void charset_init(void);

// Converts length bytes (-1: up to the terminator) from one encoding to another.
// *out is a new copy (free with sysmem_freeptr) ended by four zero bytes, so it
// is terminated for 8- and 16-bit targets alike; *outlength excludes them.
// KEL_ERR_GENERIC for a null or unknown encoding or text that does not convert,
// KEL_ERR_NULLPTR, KEL_ERR_OUTOFMEM. Names: "utf-8", "macroman", "utf-16",
// "utf-16le", "utf-16be", "latin-1", or any name iconv knows.
KEL_API t_kel_err charset_convert(t_symbol* source, const char* text, long length, t_symbol* target, char** out,
                                  long* outlength);
// "binary", "utf-8", "utf-16" (a byte-order mark leads) or "macroman".
KEL_API t_symbol* charset_whichencoding(const char* text, long length);
// *flag 1 when the text (length -1: up to the terminator) is well-formed UTF-8:
// shortest forms only, no surrogates, nothing above U+10FFFF.
KEL_API t_kel_err charset_isvalidutf8(const char* text, long length, long* flag);

// Characters of a zero-terminated text: 0xC2-0xDF lead two bytes, 0xE0-0xEF
// three, 0xF0-0xF4 four, any other byte is one character; never past the terminator.
KEL_API long charset_utf8_count(const char* text, long* bytes);
// The position chars characters on (backwards when negative), with its byte offset.
KEL_API const char* charset_utf8_offset(const char* text, long chars, long* byteoffset);

// Percent-encodes every byte but A-Z a-z 0-9 "-" "." "_" "~". out must hold
// three times the text's length plus one byte.
KEL_API void charset_urlencode(const char* text, char* out);

// A new zero-terminated UTF-16 text (native byte order; free with sysmem_freeptr)
// and its length in code units, or null for text that is not well-formed UTF-8.
KEL_API t_kel_utf16* UTF8ToUnicode(const char* utf8, long* length);
// A new zero-terminated UTF-8 text from length code units (0: up to a zero unit),
// or null for an unpaired surrogate.
KEL_API char* UnicodeToUTF8(const t_kel_utf16* utf16, long length, long* outlength);
KEL_API char* charset_unicodetoutf8(const t_kel_utf16* utf16, long length, long* outlength);
KEL_API t_kel_utf16* charset_utf8tounicode(const char* utf8, long* length);

// File names are kept byte for byte on this system: answers 0 and makes no copy.
KEL_API long kelstring_conform(const char* text, long length, char** out, long* outlength);

KEL_END_C

#endif
