// Buffered files that old binary readers and writers use byte by byte: a 512-byte
// buffer over a file handle, or reading straight from a memory handle.
#include <cstring>
#include "files/files_internal.h"
#include "files/kel_toolfile.h"

// Bytes come either from fh through buf or straight from mem. When reading, cur to end is what has
// not been handed out yet; when writing, buf to cur is what has not reached the file yet, and
// bufend is the limit. frommem tells a caller's handle, which is only locked, from one that
// toolfile_burp made and this object frees.
struct _toolfile {
    t_object ob;
    t_filehandle* fh;
    short eof;
    short writing;
    short path;
    unsigned char* cur;
    unsigned char* end;      // end of the bytes read into the buffer (or of the memory)
    unsigned char* bufend;   // end of the buffer (writing)
    unsigned char buf[512];
    short err;
    short readerr;
    t_handle mem;
    long memlockstate;
    short frommem;
    long version;
};

namespace {

t_class* g_toolfile_class = nullptr;

// With cur equal to end a reader starts out empty, so its first toolfile_getc fills the buffer,
// while a writer has all 512 bytes free.
t_toolfile* make() {
    toolfile_initclass();
    if (!g_toolfile_class) return nullptr;
    auto* tf = static_cast<t_toolfile*>(object_alloc(g_toolfile_class));
    if (!tf) return nullptr;
    tf->cur = tf->end = tf->buf;
    tf->bufend = tf->buf + sizeof tf->buf;
    return tf;
}

// Pending bytes must be flushed before the file handle is closed. A caller's memory handle gets
// back the lock state it had in toolfile_fromhandle and is not freed.
void* toolfile_free_method(t_toolfile* tf) {
    if (tf->writing) toolfile_flush(tf);
    if (tf->fh) sysfile_close(tf->fh);
    tf->fh = nullptr;
    if (tf->mem) {
        if (tf->frommem) sysmem_lockhandle(tf->mem, tf->memlockstate);
        else sysmem_freehandle(tf->mem);   // memory taken by toolfile_burp
        tf->mem = nullptr;
    }
    return nullptr;
}

} // namespace

KEL_API void toolfile_initclass(void) {
    if (g_toolfile_class) return;
    t_class* c = class_new("toolfile", nullptr, (method)toolfile_free_method, long(sizeof(t_toolfile)), nullptr, 0);
    if (!c) return;
    class_register(gensym("box"), c);
    g_toolfile_class = c;
}

// A nonzero createtype makes a writer on a file emptied first; zero opens an existing file for
// reading only.
KEL_API t_toolfile* toolfile_new(const char* name, short path, t_fourcc createtype) {
    if (!name) return nullptr;
    t_filehandle* fh = nullptr;
    if (createtype) {
        if (path_createsysfile(name, path, createtype, &fh) != 0) return nullptr;
        sysfile_seteof(fh, 0);
    } else if (path_opensysfile(name, path, &fh, PATH_READ_PERM) != 0) {
        return nullptr;
    }
    t_toolfile* tf = make();
    if (!tf) {
        sysfile_close(fh);
        return nullptr;
    }
    tf->fh = fh;
    tf->path = path;
    tf->writing = createtype ? 1 : 0;
    return tf;
}

// The handle stays locked while in use, because cur and end point straight into it. A negative or
// too large length means the whole handle.
KEL_API t_toolfile* toolfile_fromhandle(t_handle h, long length) {
    if (!h) return nullptr;
    t_toolfile* tf = make();
    if (!tf) return nullptr;
    tf->mem = h;
    tf->frommem = 1;
    tf->memlockstate = sysmem_lockhandle(h, 1);
    long size = sysmem_handlesize(h);
    if (length < 0 || length > size) length = size;
    tf->cur = (unsigned char*)*h;
    tf->end = tf->cur + length;
    return tf;
}

// Moves the unread rest of the file into memory and closes the file. With 1000 bytes, 512 of them
// buffered and 100 handed out, the block gets 412 from the buffer and 488 from the file. If no
// memory can be had, the file stays open and reading goes on as before.
KEL_API void toolfile_burp(t_toolfile* tf) {
    if (!tf || !tf->fh || tf->writing) return;
    t_atom_long pos = 0, len = 0;
    sysfile_getpos(tf->fh, &pos);
    sysfile_geteof(tf->fh, &len);
    // What was buffered but not yet handed out comes first.
    long buffered = long(tf->end - tf->cur);
    long rest = long(len - pos);
    if (rest < 0) rest = 0;
    t_handle h = sysmem_newhandle(buffered + rest);
    if (!h) return;
    memcpy(*h, tf->cur, size_t(buffered));
    t_atom_long n = rest;
    if (rest) sysfile_read(tf->fh, &n, *h + buffered);
    sysfile_close(tf->fh);
    tf->fh = nullptr;
    tf->mem = h;
    tf->frommem = 0;
    sysmem_lockhandle(h, 1);
    tf->cur = (unsigned char*)*h;
    tf->end = tf->cur + buffered + n;
}

// A 700-byte file fills the buffer with 512 bytes, then with 188 and SYSFILE_EOF_ERR. That sets
// readerr, so once the 188 are used up the next call ends without another read. eof then holds
// until toolfile_seek clears it.
KEL_API long toolfile_getc(t_toolfile* tf) {
    if (!tf || tf->eof) return -1;
    if (tf->cur >= tf->end) {
        if (tf->mem || !tf->fh || tf->readerr) {
            tf->eof = 1;
            return -1;
        }
        t_atom_long n = sizeof tf->buf;
        if (sysfile_read(tf->fh, &n, tf->buf) != 0) tf->readerr = 1;   // the bytes read still count
        if (n <= 0) {
            tf->eof = 1;
            return -1;
        }
        tf->cur = tf->buf;
        tf->end = tf->buf + n;
    }
    return *tf->cur++;
}

KEL_API long toolfile_fread(t_toolfile* tf, void* buffer, long n) {
    if (!tf || !buffer) return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    long got = 0;
    while (got < n) {
        long c = toolfile_getc(tf);
        if (c < 0) break;
        out[got++] = (unsigned char)c;
    }
    return got;
}

// err is not cleared by a later success, so toolfile_error can be asked once after many writes.
KEL_API long toolfile_flush(t_toolfile* tf) {
    if (!tf || !tf->writing || !tf->fh) return 0;
    t_atom_long n = t_atom_long(tf->cur - tf->buf);
    if (n > 0) {
        t_atom_long want = n;
        if (sysfile_write(tf->fh, &n, tf->buf) != 0 || n != want) {
            tf->err = -1;
            return -1;
        }
    }
    tf->cur = tf->buf;
    return 0;
}

KEL_API long toolfile_putc(t_toolfile* tf, long byte) {
    if (!tf || !tf->writing) return -1;
    if (tf->cur >= tf->bufend && toolfile_flush(tf) != 0) return -1;
    *tf->cur++ = (unsigned char)byte;
    return 0;
}

KEL_API long toolfile_fwrite(t_toolfile* tf, const void* buffer, long n) {
    if (!tf || !buffer) return 0;
    const auto* in = static_cast<const unsigned char*>(buffer);
    for (long i = 0; i < n; ++i)
        if (toolfile_putc(tf, in[i]) != 0) return i;
    return n;
}

// A writer flushes first, so that pending bytes land at the old position. A reader drops its
// buffer, which belongs to the old position, and the next toolfile_getc refills it.
KEL_API void toolfile_seek(t_toolfile* tf, long pos) {
    if (!tf) return;
    if (tf->writing) toolfile_flush(tf);
    if (tf->mem) {
        long size = sysmem_handlesize(tf->mem);
        unsigned char* base = (unsigned char*)*tf->mem;
        long limit = long(tf->end - base);
        if (limit > size) limit = size;
        tf->cur = base + (pos < 0 ? 0 : pos > limit ? limit : pos);
    } else if (tf->fh) {
        sysfile_setpos(tf->fh, SYSFILE_FROMSTART, pos);
        if (!tf->writing) tf->cur = tf->end = tf->buf;
    }
    tf->eof = 0;
    tf->readerr = 0;
}

KEL_API long toolfile_error(t_toolfile* tf) { return tf ? tf->err : -1; }

KEL_API long toolfile_length(t_toolfile* tf) {
    if (!tf) return 0;
    if (tf->mem) return sysmem_handlesize(tf->mem);
    t_atom_long len = 0;
    if (!tf->fh || sysfile_geteof(tf->fh, &len) != 0) return 0;
    return long(len);
}

KEL_API long toolfile_check(t_toolfile* tf, long version) {
    if (tf) tf->version = version;
    return (version == 2 || version == 3) ? 0 : 1;
}

// Frees the memory even if it came from the caller through toolfile_fromhandle. cur and end go
// back to buf so that they don't point into the freed block, and with mem null the free method
// won't release it again.
KEL_API void toolfile_freedata(t_toolfile* tf) {
    if (!tf || !tf->mem) return;
    sysmem_lockhandle(tf->mem, 0);
    sysmem_freehandle(tf->mem);
    tf->mem = nullptr;
    tf->cur = tf->end = tf->buf;
}

KEL_API void toolfile_free(t_toolfile* tf) {
    if (tf) object_free(tf);
}
