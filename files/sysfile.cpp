// File handles: disk files, memory handles and pointers, byte ranges of either;
// reading and writing, positions and lengths; text files with encoding
// detection and line-break conversion.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include "files/files_internal.h"
#include "files/kel_safewrite.h"

using namespace kelfiles;

// A non-null memory makes this a memory file, which works on start, length and position; otherwise
// it is a disk file, which keeps its position in the descriptor. For a disk file, start and length
// count only once SYSFILE_SUBFILE is set. The openers use calloc, so a field they don't set is
// zero or null.
struct sysfile {
    int fd;                 // the open disk file, -1 for memory files
    long flags;
    int64_t start;
    int64_t length;
    int64_t position;
    char** memory;          // the handle, or a cell holding the pointer
    t_object* obj;
    std::string* name;      // the disk file's POSIX name
    SafeStream* safe;       // a created file: its content replaces the file at the close
};

namespace kelfiles {
int sysfile_fd(t_filehandle* fh) { return fh ? fh->fd : -1; }
const std::string* sysfile_name(t_filehandle* fh) { return fh ? fh->name : nullptr; }
// Takes over fd: if the handle can't be allocated, the descriptor is closed here and the caller
// must not close it again. The name is a copy that sysfile_close deletes.
t_filehandle* sysfile_fromfd(int fd, const std::string& posix) {
    auto* f = (t_filehandle*)calloc(1, sizeof(t_filehandle));
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    f->fd = fd;
    f->name = new std::string(posix);
    return f;
}
t_filehandle* sysfile_fromstream(SafeStream* s, const std::string& posix) {
    t_filehandle* f = sysfile_fromfd(s->fd, posix);
    if (f) f->safe = s;
    else delete s;
    return f;
}
} // namespace kelfiles

namespace {
bool is_mem(const t_filehandle* f) { return f->memory != nullptr; }
char* membase(const t_filehandle* f) { return *f->memory; }
// Counts from the start of the memory, not of the range. A bare pointer can't be asked for its
// size, so the end of the current range is its limit: start 10 and length 20 give 30.
int64_t memcapacity(const t_filehandle* f) {
    if (f->flags & SYSFILE_PTRFILE) return f->start + f->length;
    return sysmem_handlesize(f->memory);
}
constexpr int64_t kMaxChunk = 0xffffffffLL;

// Repeats the read until the request is met, since one call may deliver less than asked. An early
// end gives SYSFILE_EOF_ERR although the bytes in buf are good: 100 wanted with 30 left gives a
// count of 30 and that code.
long disk_read(t_filehandle* f, t_atom_long* count, void* buf) {
    int64_t want = *count, got = 0;
    char* p = (char*)buf;
    while (got < want) {
        ssize_t n = ::read(f->fd, p + got, size_t(std::min<int64_t>(want - got, kMaxChunk)));
        if (n < 0) {
            if (errno == EINTR) continue;
            *count = got;
            return -1;
        }
        if (n == 0) break;
        got += n;
    }
    *count = got;
    return got < want ? SYSFILE_EOF_ERR : 0;
}
} // namespace

// SYSFILE_EXTERNALMEM makes sysfile_close leave the handle to the caller, unless SYSFILE_OWNEDMEM
// is given too. The length starts as the handle's current size, so the existing bytes can be read
// at once.
KEL_API long sysfile_openhandle(char** h, long flags, t_filehandle** fh) {
    if (!h || !fh) return -1;
    auto* f = (t_filehandle*)calloc(1, sizeof(t_filehandle));
    if (!f) return -1;
    f->fd = -1;
    f->memory = h;
    f->flags = flags | SYSFILE_EXTERNALMEM;
    f->length = sysmem_handlesize(h);
    *fh = f;
    return 0;
}

// The extra cell gives a plain pointer the same double indirection as a handle, so membase serves
// both. SYSFILE_OPENRESIZE is refused because growing goes through sysmem_resizehandle, which
// needs a real handle.
KEL_API long sysfile_openptrsize(char* p, t_atom_long length, long flags, t_filehandle** fh) {
    if (!fh || (flags & SYSFILE_OPENRESIZE) || length < 0) return -1;
    auto* f = (t_filehandle*)calloc(1, sizeof(t_filehandle));
    if (!f) return -1;
    auto** cell = (char**)malloc(sizeof(char*));
    if (!cell) {
        free(f);
        return -1;
    }
    *cell = p;
    f->fd = -1;
    f->memory = cell;
    f->flags = flags | SYSFILE_PTRFILE;
    f->length = length;
    *fh = f;
    return 0;
}

// Narrows the file to a byte range and rewinds to its beginning. start counts from the beginning
// of the whole file or memory, even if a range was set before. A disk range is not compared with
// the file's size, so a read can still meet the real end first.
KEL_API long sysfile_subfile(t_filehandle* f, t_atom_long start, t_atom_long length) {
    if (!f || start < 0 || length < 0) return -1;
    if (is_mem(f)) {
        // A range beyond the memory is cut to what exists.
        int64_t cap = (f->flags & SYSFILE_PTRFILE) ? f->start + f->length : memcapacity(f);
        if (start > cap) start = cap;
        // With 100 bytes of memory, start 90 and length 20 leave a length of 10.
        if (start + length > cap) length = cap - start;
    }
    f->flags |= SYSFILE_SUBFILE;
    f->start = start;
    f->length = length;
    f->position = 0;
    // The descriptor has to move along, because sysfile_read checks only the upper end of a range
    // and would otherwise read from wherever the descriptor stood.
    if (!is_mem(f)) lseek(f->fd, off_t(start), SEEK_SET);
    return 0;
}

KEL_API void sysfile_setobject(t_filehandle* f, t_object* obj) {
    if (f) f->obj = obj;
}

KEL_API long sysfile_flags(t_filehandle* f) { return f ? f->flags : 0; }

// Except for null, the handle is freed even when -1 comes back, so a failed close must not be
// repeated.
KEL_API long sysfile_close(t_filehandle* f) {
    if (!f) return -1;
    long result = 0;
    if (is_mem(f)) {
        if (f->flags & SYSFILE_PTRFILE) {
            free(f->memory);   // only the cell: the bytes stay the caller's
        } else if (!(f->flags & SYSFILE_NEVERRELEASE)) {
            // sysfile_write doubles the block when it grows, so the unused tail is cut off here.
            // This also applies to a handle that the caller keeps.
            if (f->flags & SYSFILE_OPENRESIZE) sysmem_resizehandle(f->memory, long(f->start + f->length));
            bool caller_owns = (f->flags & SYSFILE_EXTERNALMEM) && !(f->flags & SYSFILE_OWNEDMEM);
            if (!caller_owns) sysmem_freehandle(f->memory);
        }
    } else if (f->safe) {
        // The content takes the file's place only now, and only when all of it was written.
        if (int e = safe_stream_commit(*f->safe)) {
            errno = e;
            result = -1;
        }
        delete f->safe;
    } else if (f->fd >= 0 && !(f->flags & SYSFILE_BORROWEDFORK)) {
        result = ::close(f->fd) == 0 ? 0 : -1;
    }
    // Kept aside because f is freed before the object gets its message; its fclose method must not
    // use the old handle.
    t_object* obj = f->obj;
    delete f->name;
    free(f);
    if (obj) {
        // Whoever attached an object learns that the handle went.
        if (method m = zgetfn(obj, gensym("fclose"))) m(obj);
    }
    return result;
}

// A memory read that comes up short returns 0 with a smaller count, while a disk read returns
// SYSFILE_EOF_ERR. Code that handles both kinds has to look at *count.
KEL_API long sysfile_read(t_filehandle* f, t_atom_long* count, void* buf) {
    if (!f || !count || *count < 0 || (!buf && *count)) return -1;
    if (is_mem(f)) {
        int64_t n = std::max<int64_t>(0, std::min<int64_t>(*count, f->length - f->position));
        if (n) memcpy(buf, membase(f) + f->start + f->position, size_t(n));
        f->position += n;
        *count = n;
        return 0;
    }
    if (f->flags & SYSFILE_SUBFILE) {
        off_t pos = lseek(f->fd, 0, SEEK_CUR);
        if (pos < 0) return -1;
        if (pos >= f->start + f->length) {
            *count = 0;
            return SYSFILE_EOF_ERR;
        }
        // In a range from 100 with length 50 and the descriptor at 140, a request for 20 becomes
        // 10. disk_read can fill that completely, so this read returns 0 and only the next one
        // gives SYSFILE_EOF_ERR.
        if (pos + *count > f->start + f->length) *count = f->start + f->length - pos;
    }
    return disk_read(f, count, buf);
}

KEL_API long sysfile_readnocache(t_filehandle* f, t_atom_long* count, void* buf) {
    long r = sysfile_read(f, count, buf);
    if (f && !is_mem(f) && f->fd >= 0) {
        off_t pos = lseek(f->fd, 0, SEEK_CUR);
        // To posix_fadvise a length of 0 means up to the end of the file, so position 0 is left
        // out.
        if (pos > 0) posix_fadvise(f->fd, 0, pos, POSIX_FADV_DONTNEED);
    }
    return r;
}

// A memory file without SYSFILE_OPENRESIZE takes only what fits and still returns 0, so callers
// compare the count with what they asked for, as sysfile_spoolcopy does.
KEL_API long sysfile_write(t_filehandle* f, t_atom_long* count, const void* buf) {
    if (!f || !count || *count < 0 || (!buf && *count)) return -1;
    if (is_mem(f)) {
        if (!(f->flags & SYSFILE_WRITEABLE)) return -1;
        int64_t n = *count;
        if (f->position + n > f->length) {
            if (f->flags & SYSFILE_OPENRESIZE) {
                int64_t newlen = f->position + n;
                // Growing to twice the needed size saves a resize on each small write: with start
                // 0, capacity 100, position 90 and 20 bytes, the end is 110 and the block becomes
                // 220. If the resize fails, length and position are unchanged.
                if (f->start + newlen > memcapacity(f)) {
                    int64_t want = 2 * (f->start + newlen);
                    if (want > LONG_MAX || sysmem_resizehandle(f->memory, long(want)) != 0) return -1;
                }
                f->length = newlen;
            } else {
                n = std::max<int64_t>(0, f->length - f->position);
            }
        }
        // membase is read after the resize, since that may have moved the block.
        if (n) memcpy(membase(f) + f->start + f->position, buf, size_t(n));
        f->position += n;
        *count = n;
        return 0;
    }
    if (f->flags & SYSFILE_SUBFILE) return -1;
    int64_t want = *count, put = 0;
    const char* p = (const char*)buf;
    if (f->safe) {
        // A failed write marks the stream: the close keeps the old file and says why.
        int e = safe_stream_write(*f->safe, p, size_t(want));
        if (e) {
            errno = e;
            *count = 0;
            return -1;
        }
        return 0;
    }
    while (put < want) {
        ssize_t n = ::write(f->fd, p + put, size_t(std::min<int64_t>(want - put, kMaxChunk)));
        if (n < 0) {
            if (errno == EINTR) continue;
            *count = put;
            return -1;
        }
        put += n;
    }
    *count = put;
    return 0;
}

KEL_API long sysfile_writenocache(t_filehandle* f, t_atom_long* count, const void* buf) {
    if (!f || is_mem(f)) return -1;
    long r = sysfile_write(f, count, buf);
    // Only a hint: forcing each write to disk first would make small writes crawl.
    if (!r) posix_fadvise(f->fd, 0, 0, POSIX_FADV_DONTNEED);
    return r;
}

// *length is 0 on failure, so a caller that ignores the result, such as sysfile_readtohandle, sees
// an empty file. A range reports its own length, not that of the file under it.
KEL_API long sysfile_geteof(t_filehandle* f, t_atom_long* length) {
    if (!length) return -1;
    *length = 0;
    if (!f) return -1;
    if (is_mem(f) || (f->flags & SYSFILE_SUBFILE)) {
        *length = f->length;
        return 0;
    }
    struct stat st;
    if (fstat(f->fd, &st) != 0) return -1;
    *length = st.st_size;
    return 0;
}

// For memory this only moves the end within the existing block; a handle grows through
// sysfile_write, not here. A range of a disk file can't be resized.
KEL_API long sysfile_seteof(t_filehandle* f, t_atom_long length) {
    if (!f || length < 0) return -1;
    if (is_mem(f)) {
        if (f->start + length > memcapacity(f)) return -1;
        f->length = length;
        if (f->position > length) f->position = length;
        return 0;
    }
    if (f->flags & SYSFILE_SUBFILE) return -1;
    return ftruncate(f->fd, off_t(length)) == 0 ? 0 : -1;
}

KEL_API long sysfile_getpos(t_filehandle* f, t_atom_long* pos) {
    if (!f || !pos) return -1;
    if (is_mem(f)) {
        *pos = f->position;
        return 0;
    }
    off_t p = lseek(f->fd, 0, SEEK_CUR);
    if (p < 0) return -1;
    *pos = p - ((f->flags & SYSFILE_SUBFILE) ? f->start : 0);
    return 0;
}

// For memory and ranges the target is clamped to [0, length], and the result is 0 even if it was
// out of bounds. A whole disk file goes straight to lseek, which allows a position past the end
// and refuses one before the start.
KEL_API long sysfile_setpos(t_filehandle* f, long mode, t_atom_long offset) {
    if (!f) return -1;
    if (mode == SYSFILE_ATMARK) return 0;
    bool ranged = is_mem(f) || (f->flags & SYSFILE_SUBFILE);
    if (ranged) {
        int64_t cur = 0;
        if (is_mem(f)) cur = f->position;
        else {
            off_t p = lseek(f->fd, 0, SEEK_CUR);
            cur = p < 0 ? 0 : p - f->start;
        }
        int64_t target = cur;
        switch (mode) {
        case SYSFILE_FROMSTART: target = offset; break;
        // Offsets from the end are zero or negative: with length 100, -10 gives 90, and a positive
        // one stays at 100.
        case SYSFILE_FROMLEOF: target = offset > 0 ? f->length : f->length + offset; break;
        case SYSFILE_FROMMARK:
            // Positions are relative to the range, so the clamp is [0, length].
            if (cur >= f->length) return 0;
            target = cur + offset;
            break;
        default: target = offset; break;
        }
        target = std::clamp<int64_t>(target, 0, f->length);
        if (is_mem(f)) f->position = target;
        else lseek(f->fd, off_t(f->start + target), SEEK_SET);
        return 0;
    }
    int whence = mode == SYSFILE_FROMLEOF ? SEEK_END : mode == SYSFILE_FROMMARK ? SEEK_CUR : SEEK_SET;
    return lseek(f->fd, off_t(offset), whence) < 0 ? -1 : 0;
}

// Copies from src's current position to dst's, then cuts dst off where the copy ended, so old
// content after it is gone. A count of 0 or less stands for the source's length, and the copy
// stops earlier if src runs out.
KEL_API long sysfile_spoolcopy(t_filehandle* src, t_filehandle* dst, t_atom_long count) {
    if (!src || !dst) return -1;
    t_atom_long srclen = 0;
    sysfile_geteof(src, &srclen);
    if (count <= 0) count = srclen;
    char buf[4096];
    long err = 0;
    t_atom_long left = count;
    while (left > 0 && srclen > 0) {
        t_atom_long n = std::min<t_atom_long>(left, sizeof buf);
        long r = sysfile_read(src, &n, buf);
        if (n <= 0) break;
        t_atom_long w = n;
        if (sysfile_write(dst, &w, buf) != 0 || w != n) {
            err = -1;
            break;
        }
        left -= n;
        if (r == SYSFILE_EOF_ERR) break;
    }
    t_atom_long pos = 0;
    if (sysfile_getpos(dst, &pos) == 0) sysfile_seteof(dst, pos);
    return err;
}

KEL_API long sysfile_readtohandle(t_filehandle* f, char*** hp) {
    if (!f || !hp) return -1;
    t_atom_long len = 0;
    sysfile_geteof(f, &len);
    if (len > LONG_MAX - 1) return -1;
    t_handle h = sysmem_newhandle(long(len));
    if (!h) return -1;
    t_atom_long n = len;
    long r = sysfile_read(f, &n, *h);
    *hp = h;
    return r == SYSFILE_EOF_ERR ? 0 : r;
}

// Neither a length nor a terminating zero comes with the block. *p is set even when the read fails
// with -1, so the caller owns the block then too.
KEL_API long sysfile_readtoptr(t_filehandle* f, char** p) {
    if (!f || !p) return -1;
    t_atom_long len = 0;
    sysfile_geteof(f, &len);
    if (len > LONG_MAX - 1) return -1;
    char* ptr = (char*)sysmem_newptr(long(len ? len : 1));
    if (!ptr) return -1;
    t_atom_long n = len;
    long r = sysfile_read(f, &n, ptr);
    *p = ptr;
    return r == SYSFILE_EOF_ERR ? 0 : r;
}

// ---------------------------------------------------------------- encodings

namespace {
// The lead byte gives the sequence length and the bytes after it must have the form 10xxxxxx. One
// bad byte, or a sequence cut off at the end, rejects the whole text.
bool valid_utf8(const unsigned char* s, long n) {
    long i = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (!len || (len == 2 && c < 0xC2) || c > 0xF4) return false;
        if (i + len > n) return false;
        for (int k = 1; k < len; ++k)
            if ((s[i + k] & 0xC0) != 0x80) return false;
        // These four tests use the second byte to shut out what the lead byte alone can't:
        // overlong forms (E0 80 80 for U+0000), surrogates (ED A0 80 is U+D800) and values past
        // U+10FFFF (F4 90 80 80 is U+110000).
        if (len == 3 && c == 0xE0 && s[i + 1] < 0xA0) return false;
        if (len == 3 && c == 0xED && s[i + 1] >= 0xA0) return false;
        if (len == 4 && c == 0xF0 && s[i + 1] < 0x90) return false;
        if (len == 4 && c == 0xF4 && s[i + 1] >= 0x90) return false;
        i += len;
    }
    return true;
}
} // namespace

namespace {
t_charset_which_fn g_which = nullptr;
t_charset_toutf8_fn g_convert = nullptr;
}

// Null for either hook brings back the built-in function. The convert hook must hand out memory
// that sysmem_freeptr can release, because sysfile_readtextfile frees it that way.
KEL_API void sysfile_setcharsethooks(t_charset_which_fn which, t_charset_toutf8_fn convert) {
    g_which = which;
    g_convert = convert;
}

// The order matters. UTF-16 is looked for before the binary test, which rejects any zero byte, and
// binary before UTF-8, in which control bytes are valid. ISO-8859-1 is what remains, since it has
// no invalid sequences to test for.
KEL_API const char* sysfile_whichencoding(const char* bytes, long n) {
    const auto* s = (const unsigned char*)bytes;
    if (n <= 0 || !s) return "utf-8";
    if (n >= 2 && s[0] == 0xFF && s[1] == 0xFE) return "utf-16le";
    if (n >= 2 && s[0] == 0xFE && s[1] == 0xFF) return "utf-16be";
    // UTF-16 without a mark: ASCII text leaves every other byte zero.
    if (n >= 4 && n % 2 == 0) {
        // The text Hi in little-endian UTF-16 is 48 00 69 00: two zeros at odd offsets, at least 4
        // / 4, and none at even ones, so the answer is utf-16le.
        long zeros_even = 0, zeros_odd = 0;
        for (long i = 0; i < n; ++i)
            if (!s[i]) (i % 2 ? zeros_odd : zeros_even)++;
        if (zeros_odd >= n / 4 && zeros_even == 0) return "utf-16le";
        if (zeros_even >= n / 4 && zeros_odd == 0) return "utf-16be";
    }
    for (long i = 0; i < n; ++i) {
        unsigned char c = s[i];
        if (c == 0 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v' && c != 0x1b)) return "binary";
    }
    if (valid_utf8(s, n)) return "utf-8";
    return "iso-8859-1";
}

KEL_API long sysfile_convert_toutf8(const char* encoding, const char* bytes, long n, char** out, long* outlen) {
    if (!encoding || !out || !outlen || n < 0) return -1;
    const char* from = !strcmp(encoding, "utf-16le") ? "UTF-16LE" : !strcmp(encoding, "utf-16be") ? "UTF-16BE"
                       : !strcmp(encoding, "iso-8859-1") ? "ISO-8859-1" : encoding;
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == (iconv_t)-1) return -1;
    // Two bytes of UTF-16 become at most three of UTF-8, and one ISO-8859-1 byte at most two. Ten
    // bytes of input get 46.
    size_t cap = size_t(n) * 3 + 16;
    char* buf = (char*)sysmem_newptr(long(cap));
    if (!buf) {
        iconv_close(cd);
        return -1;
    }
    char* in = (char*)bytes;
    size_t inleft = size_t(n);
    char* o = buf;
    size_t oleft = cap;
    // A byte-order mark at the start is skipped.
    if (!strcmp(encoding, "utf-16le") || !strcmp(encoding, "utf-16be")) {
        if (inleft >= 2 && (((unsigned char)in[0] == 0xFF && (unsigned char)in[1] == 0xFE) || ((unsigned char)in[0] == 0xFE && (unsigned char)in[1] == 0xFF))) {
            in += 2;
            inleft -= 2;
        }
    }
    size_t r = iconv(cd, &in, &inleft, &o, &oleft);
    iconv_close(cd);
    // EINVAL means that the input ended in the middle of a character; what was converted before it
    // is kept.
    if (r == (size_t)-1 && errno != EINVAL) {
        sysmem_freeptr(buf);
        return -1;
    }
    *out = buf;
    *outlen = long(cap - oleft);
    return 0;
}

// ---------------------------------------------------------------- text files

KEL_API long sysfile_readtextfile(t_filehandle* f, t_handle htext, t_atom_long maxlen, long flags) {
    if (!f || !htext) return 0;
    // The state returned here is put back on each way out below, so a new return path has to
    // restore it too.
    long lock = sysmem_lockhandle(htext, 1);
    long nul = (flags & TEXT_NULL_TERMINATE) ? 1 : 0;
    long lb = flags & TEXT_LB_MASK;
    const char* brk = nullptr;
    if (lb) {
        // Keeps the lowest set bit, so one flag decides if several are given.
        long bit = lb & -lb;
        brk = bit == TEXT_LB_MAC ? "\r" : bit == TEXT_LB_PC ? "\r\n" : "\n";
    }
    // Only a read of so many bytes asks how many are left: with line-break conversion the
    // whole rest of the file is read.
    t_atom_long size = 0;
    if (!brk) {
        if (sysfile_geteof(f, &size) != 0) size = 0;
        t_atom_long pos = 0;
        sysfile_getpos(f, &pos);
        size = std::max<t_atom_long>(0, size - pos);
        // maxlen counts bytes in the file, before decoding: 10 bytes of ISO-8859-1 may be stored
        // as 20 of UTF-8.
        if (maxlen > 0 && maxlen < size) size = maxlen;
        if (size > LONG_MAX - 64) {
            sysmem_lockhandle(htext, lock);
            return -1;
        }
    }
    std::string text;
    // Stores the bytes undecoded and with their own line breaks, then returns -1, so the caller
    // gets a failure code together with the raw contents. It also restores the lock, so its result
    // can be returned directly.
    auto store_raw = [&]() {
        if (sysmem_resizehandle(htext, long(text.size() + nul)) == 0) {
            if (!text.empty()) memcpy(*htext, text.data(), text.size());
            if (nul) (*htext)[text.size()] = 0;
        }
        sysmem_lockhandle(htext, lock);
        return -1L;
    };
    if (!brk) {
        text.resize(size_t(size));
        t_atom_long n = size;
        long r = sysfile_read(f, &n, text.data());
        if (r != 0 && r != SYSFILE_EOF_ERR) {
            sysmem_lockhandle(htext, lock);
            return -1;
        }
        text.resize(size_t(n));
    } else {
        // With line-break conversion the whole rest of the file is read.
        char buf[4096];
        while (true) {
            t_atom_long n = sizeof buf;
            long rr = sysfile_read(f, &n, buf);
            if (n <= 0) break;
            text.append(buf, size_t(n));
            if (rr != 0) break;
        }
    }
    // The encoding is settled before line breaks are converted, so that breaks
    // are found in the decoded text (in UTF-16 a break is two bytes).
    if (!(flags & TEXT_ENCODING_USE_FILE)) {
        const char* enc = (g_which ? g_which : &sysfile_whichencoding)(text.data(), long(text.size()));
        if (!strcmp(enc, "binary")) return store_raw();
        if (strcmp(enc, "utf-8") != 0) {
            char* conv = nullptr;
            long convlen = 0;
            if ((g_convert ? g_convert : &sysfile_convert_toutf8)(enc, text.data(), long(text.size()), &conv, &convlen) != 0) return store_raw();
            text.assign(conv, size_t(convlen));
            sysmem_freeptr(conv);
        }
        if (text.size() >= 3 && (unsigned char)text[0] == 0xEF && (unsigned char)text[1] == 0xBB && (unsigned char)text[2] == 0xBF) text.erase(0, 3);
    }
    if (brk) {
        std::string t2;
        t2.reserve(text.size() + 32);
        bool lastcr = false;
        for (char c : text) {
            // CR, LF and CR LF each give one break: the CR writes it, and lastcr keeps the LF
            // right after it silent. Two CRs in a row stay two breaks.
            if (c == '\r') {
                t2 += brk;
                lastcr = true;
            } else if (c == '\n') {
                if (!lastcr) t2 += brk;
                lastcr = false;
            } else {
                lastcr = false;
                t2 += c;
            }
        }
        text.swap(t2);
    }
    if (sysmem_resizehandle(htext, long(text.size() + nul)) != 0) {
        sysmem_lockhandle(htext, lock);
        return -1;
    }
    if (!text.empty()) memcpy(*htext, text.data(), text.size());
    if (nul) (*htext)[text.size()] = 0;
    sysmem_lockhandle(htext, lock);
    return 0;
}

// Writes from the current position and then cuts the file off after the text. One trailing zero
// byte, such as TEXT_NULL_TERMINATE leaves in a handle, is not written.
KEL_API long sysfile_writetextfile(t_filehandle* f, t_handle htext, long flags) {
    if (!f || !htext) return 0;
    long size = sysmem_handlesize(htext);
    const char* s = *htext;
    if (size > 0 && s[size - 1] == 0) --size;
    long lb = flags & TEXT_LB_MASK;
    long r = 0;
    if (!lb) {
        t_atom_long n = size;
        r = sysfile_write(f, &n, s);
        if (r || n != size) r = -1;
    } else {
        long bit = lb & -lb;
        const char* brk = bit == TEXT_LB_MAC ? "\r" : bit == TEXT_LB_PC ? "\r\n" : "\n";
        std::string out;
        out.reserve(4200);
        // A failure is recorded in r, which ends the loop below and makes the function return
        // before the file is cut.
        auto flush = [&]() {
            t_atom_long n = t_atom_long(out.size());
            if (n && (sysfile_write(f, &n, out.data()) != 0 || n != t_atom_long(out.size()))) r = -1;
            out.clear();
        };
        for (long i = 0; i < size && !r; ++i) {
            char c = s[i];
            if (c == '\r') {
                out += brk;
                if (i + 1 < size && s[i + 1] == '\n') ++i;
            } else if (c == '\n') {
                out += brk;
            } else {
                out += c;
            }
            if (out.size() >= 4096) flush();
        }
        if (!r) flush();
    }
    if (r) return -1;
    t_atom_long pos = 0;
    if (sysfile_getpos(f, &pos) == 0) sysfile_seteof(f, pos);
    return 0;
}

// ---------------------------------------------------------------- byte order

KEL_API void byteorder_swap_pointer_16(void* p) {
    if (!p) return;
    uint16_t v;
    // Copying through v lets p have any alignment. 0x1234 becomes 0x3412; the wider forms work the
    // same way.
    memcpy(&v, p, 2);
    v = __builtin_bswap16(v);
    memcpy(p, &v, 2);
}
KEL_API void byteorder_swap_pointer_32(void* p) {
    if (!p) return;
    uint32_t v;
    memcpy(&v, p, 4);
    v = __builtin_bswap32(v);
    memcpy(p, &v, 4);
}
KEL_API void byteorder_swap_pointer_64(void* p) {
    if (!p) return;
    uint64_t v;
    memcpy(&v, p, 8);
    v = __builtin_bswap64(v);
    memcpy(p, &v, 8);
}

// Atoms' integers are 64 bits here: the 64-bit forms are the same operations.
static_assert(sizeof(t_atom_long) == sizeof(int64_t), "64-bit file positions");
KEL_API long sysfile_geteof_64(t_filehandle* fh, int64_t* length) {
    t_atom_long n = 0;
    long r = sysfile_geteof(fh, &n);
    if (length) *length = n;
    return r;
}
KEL_API long sysfile_seteof_64(t_filehandle* fh, int64_t length) { return sysfile_seteof(fh, t_atom_long(length)); }
// sysfile_getpos leaves its argument alone on failure, so n starts at 0 to give *pos a defined
// value.
KEL_API long sysfile_getpos_64(t_filehandle* fh, int64_t* pos) {
    t_atom_long n = 0;
    long r = sysfile_getpos(fh, &n);
    if (pos) *pos = n;
    return r;
}
KEL_API long sysfile_setpos_64(t_filehandle* fh, long mode, int64_t offset) { return sysfile_setpos(fh, mode, t_atom_long(offset)); }
KEL_API long sysfile_spoolcopy_64(t_filehandle* src, t_filehandle* dst, int64_t count) { return sysfile_spoolcopy(src, dst, t_atom_long(count)); }

// A collective's own file lets its flags decide about its memory when it closes.
#include "files/collective_internal.h"
// While the flag is set, sysfile_close neither trims nor frees the handle, so this has an effect
// only before the close.
void xpcoll_clearneverrelease(t_filehandle* f) {
    if (f) f->flags &= ~SYSFILE_NEVERRELEASE;
}
