// Compressed patcher text: deflated bytes as 6-bit text between two marker lines,
// the form in which patchers travel through the clipboard and signed texts.
#ifndef KEL_DATA_COMPRESS_H
#define KEL_DATA_COMPRESS_H

#include "kernel/kel.h"

KEL_BEGIN_C

#define KEL_COMPRESSED_BEGIN "----------begin_kel5_patcher----------"
#define KEL_COMPRESSED_END "-----------end_kel5_patcher-----------"
#define KEL_COMPRESSED_LINE 60

// Nonzero when the first length bytes of text hold the begin marker.
KEL_API long compression_istextcompressedjson(const char* text, long length);
// Deflates the bytes (level 9) and writes the framed, zero-terminated text into
// the handle, resized to fit; every line ends with a carriage return. 0, or
// KEL_ERR_NULLPTR / KEL_ERR_OUTOFMEM.
KEL_API t_kel_err compression_compressjson(const char* bytes, long count, t_handle out);
// Finds the first begin marker, decodes the text up to the end marker and
// inflates it (zlib or gzip stream) into the handle with a zero byte appended.
// 0, or -1 without a begin marker, for damaged data or when memory runs out
// (the handle is then left as it was).
KEL_API t_kel_err compression_decompressjson(const char* text, long length, t_handle out);

// The same without the marker lines: the text lines alone, and text holding only them.
KEL_API t_kel_err compression_compressjson_headless(const char* bytes, long count, t_handle out);
KEL_API t_kel_err compression_decompressjson_headless(const char* text, long length, t_handle out);
KEL_END_C

#endif
