// Whole-file writes through the files subsystem's writer, and failures in words.
#include "kernel/kel_filewrite.h"
#include "kernel/kel_hooks.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Until the files subsystem is there: the content goes to a temporary file beside the
// file and is renamed over it once flushed, so a failed write leaves the old file.
long write_plain(const char* posix, const char* data, size_t length) {
    std::string tmp = std::string(posix) + ".kel-tmp";
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    long e = 0;
    for (size_t done = 0; done < length && !e;) {
        ssize_t n = ::write(fd, data + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) e = n < 0 ? errno : EIO;
        else done += size_t(n);
    }
    if (!e && ::fsync(fd) != 0) e = errno;
    if (::close(fd) != 0 && !e) e = errno;
    if (!e && ::rename(tmp.c_str(), posix) != 0) e = errno;
    if (e) ::unlink(tmp.c_str());
    return e;
}

} // namespace

KEL_API long kel_writefile(const char* posix, const char* data, size_t length) {
    if (!posix || !*posix || (!data && length)) return EINVAL;
    auto writer = kel_hooks()->write_file;
    return (writer ? writer : write_plain)(posix, data, length);
}

KEL_API const char* kel_errorwords(long err) {
    static thread_local char buf[64];
    int e = err > 0 ? int(err) : (err == -1 || err == 0) ? errno : 0;
    if (e > 0) return std::strerror(e);
    std::snprintf(buf, sizeof buf, "error %ld", err);
    return buf;
}
