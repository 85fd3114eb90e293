// Message buffers read and write their files through the folder table: a name and a
// folder id become one file path here. Plain text only; the name must be a file name,
// not a path that leaves the folder.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "files/kel_path.h"
#include "files/kel_sysfile.h"
#include "kernel/kel.h"
#include "kernel/kel_binbuf.h"
#include "files/kel_safewrite.h"
#include "kernel/kel_hooks.h"

namespace {

// 0 and the full path, or an error code (ENOENT for an unknown folder).
long full_path(const char* name, short path, std::string& out) {
    if (!name || !*name) return EINVAL;
    if (path == 0) {
        out = name;
        return 0;
    }
    if (std::strchr(name, '/')) return EINVAL;
    char buf[MAX_PATH_CHARS];
    if (path_toabsolutesystempath(path, name, buf) != 0) return ENOENT;
    out = buf;
    return 0;
}

// An entry of an open collective (a positive path) is read through the collective.
long read_entry(const char* name, short path, char** data, long* size) {
    *data = nullptr;
    t_filehandle* fh = nullptr;
    if (path_opensysfile(name, path, &fh, PATH_READ_PERM) != 0 || !fh) return ENOENT;
    t_atom_long length = 0;
    long err = sysfile_geteof(fh, &length);
    if (!err && (length < 0 || length > 0x7ffffffe)) err = EFBIG;
    if (!err && !(*data = static_cast<char*>(sysmem_newptr(long(length) + 1)))) err = -4;
    t_atom_long count = length;
    if (!err && sysfile_read(fh, &count, *data) != 0) err = EIO;
    sysfile_close(fh);
    if (err) {
        if (*data) sysmem_freeptr(*data);
        *data = nullptr;
        return err;
    }
    (*data)[count] = 0;
    *size = long(count);
    return 0;
}

long read_file(const char* name, short path, char** data, long* size) {
    if (path > 0) return read_entry(name, path, data, size);
    std::string full;
    if (long e = full_path(name, path, full)) return e;
    FILE* f = std::fopen(full.c_str(), "rb");
    if (!f) return errno ? errno : EIO;
    std::string s;
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) return EIO;
    *data = static_cast<char*>(sysmem_newptr((long)s.size() + 1));
    if (!*data) return -4;
    std::memcpy(*data, s.data(), s.size());
    (*data)[s.size()] = 0;
    *size = (long)s.size();
    return 0;
}

long write_file(const char* name, short path, const char* data, long size) {
    std::string full;
    if (long e = full_path(name, path, full)) return e;
    return kelfiles::write_file_safely(full, data, size > 0 ? (size_t)size : 0);
}

long write_whole(const char* posix, const char* data, size_t length) { return kelfiles::write_file_safely(posix, data, length); }

} // namespace

// Every whole-file write of the floors below goes through the safe writer.
void kel_files_install_binbuf_hooks(void) {
    kel_binbuf_setfilehooks(read_file, write_file);
    kel_hooks()->write_file = write_whole;
}
