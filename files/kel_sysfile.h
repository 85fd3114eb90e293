// File handles over disk files, memory handles, pointers and byte ranges of them;
// text files; asynchronous input and output; byte order.
#ifndef KEL_SYSFILE_H
#define KEL_SYSFILE_H

#include "kernel/kel.h"

KEL_BEGIN_C

typedef struct sysfile t_filehandle;

enum e_sysfile_flags {
    SYSFILE_SUBFILE = 0x0001,
    SYSFILE_RESOURCEHANDLE = 0x0004,
    SYSFILE_RESFILE = 0x0008,
    SYSFILE_BORROWEDFORK = 0x0010,
    SYSFILE_EXTERNALMEM = 0x0020,
    SYSFILE_PTRFILE = 0x0040,
    SYSFILE_WRITEABLE = 0x0080,
    SYSFILE_OPENRESIZE = 0x0100,
    SYSFILE_OWNEDMEM = 0x0200,
    SYSFILE_NEVERRELEASE = 0x0400,
};

enum e_sysfile_pos { SYSFILE_ATMARK = 0, SYSFILE_FROMSTART = 1, SYSFILE_FROMLEOF = 2, SYSFILE_FROMMARK = 3 };

enum e_sysfile_text_flags {
    TEXT_LB_NATIVE = 0x0001,
    TEXT_LB_MAC = 0x0002,
    TEXT_LB_PC = 0x0004,
    TEXT_LB_UNIX = 0x0008,
    TEXT_LB_MASK = 0x000f,
    TEXT_ENCODING_USE_FILE = 0x0100,   // leave the bytes in their own encoding
    TEXT_NULL_TERMINATE = 0x0200,
};

#define SYSFILE_EOF_ERR (-39)

KEL_API long sysfile_openhandle(char** h, long flags, t_filehandle** fh);
KEL_API long sysfile_openptrsize(char* p, t_atom_long length, long flags, t_filehandle** fh);
KEL_API long sysfile_subfile(t_filehandle* fh, t_atom_long start, t_atom_long length);
KEL_API void sysfile_setobject(t_filehandle* fh, t_object* obj);
KEL_API long sysfile_close(t_filehandle* fh);
KEL_API long sysfile_read(t_filehandle* fh, t_atom_long* count, void* buf);
KEL_API long sysfile_readnocache(t_filehandle* fh, t_atom_long* count, void* buf);
KEL_API long sysfile_write(t_filehandle* fh, t_atom_long* count, const void* buf);
KEL_API long sysfile_writenocache(t_filehandle* fh, t_atom_long* count, const void* buf);
KEL_API long sysfile_geteof(t_filehandle* fh, t_atom_long* length);
KEL_API long sysfile_seteof(t_filehandle* fh, t_atom_long length);
KEL_API long sysfile_getpos(t_filehandle* fh, t_atom_long* pos);
KEL_API long sysfile_setpos(t_filehandle* fh, long mode, t_atom_long offset);
KEL_API long sysfile_spoolcopy(t_filehandle* src, t_filehandle* dst, t_atom_long count);
// The same with 64-bit positions and lengths whatever the size of an atom's integer.
KEL_API long sysfile_geteof_64(t_filehandle* fh, int64_t* length);
KEL_API long sysfile_seteof_64(t_filehandle* fh, int64_t length);
KEL_API long sysfile_getpos_64(t_filehandle* fh, int64_t* pos);
KEL_API long sysfile_setpos_64(t_filehandle* fh, long mode, int64_t offset);
KEL_API long sysfile_spoolcopy_64(t_filehandle* src, t_filehandle* dst, int64_t count);
KEL_API long sysfile_readtohandle(t_filehandle* fh, char*** h);
KEL_API long sysfile_readtoptr(t_filehandle* fh, char** p);
KEL_API long sysfile_readtextfile(t_filehandle* fh, t_handle htext, t_atom_long maxlen, long flags);
KEL_API long sysfile_writetextfile(t_filehandle* fh, t_handle htext, long flags);
KEL_API long sysfile_flags(t_filehandle* fh);

// Text encodings: detection and conversion to UTF-8 (the converted text is a new
// block for sysmem_freeptr). The character-set service of the data layer may take
// both over with sysfile_setcharsethooks; null restores these.
KEL_API const char* sysfile_whichencoding(const char* bytes, long n);   // "utf-8", "utf-16le", "utf-16be", "iso-8859-1", "binary"
KEL_API long sysfile_convert_toutf8(const char* encoding, const char* bytes, long n, char** out, long* outlen);
typedef const char* (*t_charset_which_fn)(const char* bytes, long n);
typedef long (*t_charset_toutf8_fn)(const char* encoding, const char* bytes, long n, char** out, long* outlen);
KEL_API void sysfile_setcharsethooks(t_charset_which_fn which, t_charset_toutf8_fn convert);

// ---- byte order ----
KEL_API void byteorder_swap_pointer_16(void* p);
KEL_API void byteorder_swap_pointer_32(void* p);
KEL_API void byteorder_swap_pointer_64(void* p);

// ---- asynchronous files ----
typedef struct _asyncfile t_asyncfile;
typedef struct asyncfile_params t_asyncfile_params;
typedef void (*t_asyncfile_callback)(t_asyncfile_params* p);

enum e_asyncfile_kind {
    ASYNCFILE_READ = 1,
    ASYNCFILE_WRITE = 2,
    ASYNCFILE_CLOSE = 3,
    ASYNCFILE_GETEOF = 4,
    ASYNCFILE_SETEOF = 5,
    ASYNCFILE_STOP = 116,
};
enum { ASYNCFILE_FLAG_SYNC = 1 };

struct asyncfile_params {
    t_asyncfile* file;
    int32_t kind;
    int32_t flags;
    int64_t requested;
    int64_t transferred;
    void* buffer;
    int64_t position;
    t_asyncfile_callback callback;
    void* userdata;
    int64_t result;
};

KEL_API void asyncfile_init(void);
KEL_API long asyncfile_create(const char* name, short path, long perm, uint32_t type, t_asyncfile** af, long value);
KEL_API long asyncfile_read(t_asyncfile_params* p);
KEL_API long asyncfile_write(t_asyncfile_params* p);
KEL_API long asyncfile_makerequest(t_asyncfile_params* p);   // queues any kind as given
KEL_API long asyncfile_close(t_asyncfile* af);
KEL_API long asyncfile_geteof(t_asyncfile* af, int64_t* length);
KEL_API long asyncfile_seteof(t_asyncfile* af, int64_t length);
KEL_API t_asyncfile_params* asyncfile_params_new(void);
KEL_API void asyncfile_params_default(t_asyncfile_params* p);
KEL_API void asyncfile_params_free(t_asyncfile_params* p);
KEL_API t_asyncfile_callback asyncfile_callback_new(t_asyncfile_callback fn);
KEL_API void asyncfile_callback_free(t_asyncfile_callback fn);
KEL_API void asyncfile_terminate(void);
KEL_API void asyncfile_pause_for_testing(long paused);   // holds the worker so a test can fill the ring

KEL_END_C

#endif
