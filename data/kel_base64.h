// Binary data carried as text: standard base64 and Kel's own 6-bit text (the
// form used inside compressed patcher text and for binary data in dictionaries).
#ifndef KEL_DATA_BASE64_H
#define KEL_DATA_BASE64_H

#include "kernel/kel.h"

KEL_BEGIN_C

// Standard base64 ("A-Z a-z 0-9 + /", "=" padding). With linebreaks nonzero the
// text is cut into lines of 64 characters, each ended by "\n". *out is a new
// zero-terminated text (free with sysmem_freeptr), *outlen its length without
// the terminator. 0, KEL_ERR_NULLPTR, or KEL_ERR_OUTOFMEM.
KEL_API t_kel_err kel_base64_encode(const void* data, long size, long linebreaks, char** out, long* outlen);
// The reverse; white space (line breaks included) anywhere is skipped. A character
// outside the alphabet, misplaced padding or a length that no encoding can have
// gives KEL_ERR_GENERIC and no buffer. *out is a new buffer (one spare zero byte
// after the data), free with sysmem_freeptr.
KEL_API t_kel_err kel_base64_decode(const char* text, long length, void** out, long* outlen);

// The 6-bit text: alphabet "." A-Z a-z 0-9 "+", each character the next 6 bits of
// the data read from the least significant bit of each byte upward, missing bits 0.
// size bytes give (size * 8 + 5) / 6 characters.
KEL_API long kel_bintext_length(long size);
KEL_API t_kel_err kel_bintext_encode(const void* data, long size, char** out, long* outlen);
// Decodes into a zeroed buffer of exactly size bytes (a shorter text leaves the
// rest zero, characters beyond size are ignored). KEL_ERR_GENERIC for a character
// outside the alphabet (no buffer is left), KEL_ERR_OUTOFMEM, KEL_ERR_NULLPTR.
KEL_API t_kel_err kel_bintext_decode(const char* text, long length, long size, void** out);
// Nonzero when c belongs to the 6-bit alphabet.
KEL_API long kel_bintext_isdigit(int c);

KEL_END_C

#endif
