// Safe saving: the content goes to a temporary file beside the real one, made afresh
// (never through a link someone left there), flushed to the disk and renamed over it;
// a file with other hard links is rewritten in place after a flushed backup instead,
// since a rename would part it from its other names.
#include "files/kel_safewrite.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelfiles {

namespace {

long g_cut_after = -1;

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a chain of symbolic links ends at (a dangling one: where it points).
std::string resolve_links(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char buf[PATH_MAX];
        ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
        if (n <= 0) return path;
        std::string to(buf, (size_t)n);
        path = to[0] == '/' ? to : folder_of(path) + "/" + to;
    }
    return path;
}

// `content`: the new content, where a test may stop the write as a kill would.
int write_all(int fd, const char* data, size_t length, bool content) {
    size_t todo = length;
    bool cut = content && g_cut_after >= 0 && (size_t)g_cut_after < length;
    if (cut) todo = (size_t)g_cut_after;
    size_t done = 0;
    while (done < todo) {
        ssize_t n = ::write(fd, data + done, todo - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return errno ? errno : EIO;
        done += (size_t)n;
    }
    if (cut) {
        g_cut_after = -1;
        return -1;   // the process "dies" here
    }
    return 0;
}

int sync_folder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int e = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return e == EINVAL ? 0 : e;   // a file system that cannot sync folders has nothing to sync
}

// A new file beside the target: any old one of that name (left by a killed save, or a
// link planted there) goes first, and O_EXCL with O_NOFOLLOW refuses anything that
// appears in between.
int make_temporary(const std::string& tmp, mode_t mode) {
    ::unlink(tmp.c_str());
    return ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

int fail(int fd, const std::string& tmp, int e) {
    if (fd >= 0) ::close(fd);
    if (e != -1) ::unlink(tmp.c_str());
    return e == -1 ? EIO : e;
}

// The content of a file with several names is written into the file itself; a copy of
// the old content is flushed first and kept should the write not finish.
int write_in_place(const std::string& target, const std::string& tmp, const char* data, size_t length) {
    int in = ::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return errno;
    int backup = make_temporary(tmp, 0600);
    if (backup < 0) return fail(in, tmp, errno);
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(backup);
            return fail(in, tmp, e);
        }
        if (n == 0) break;
        if (int e = write_all(backup, buf, (size_t)n, false)) {
            ::close(backup);
            return fail(in, tmp, e);
        }
    }
    if (::fsync(backup) != 0) {
        int e = errno;
        ::close(backup);
        return fail(in, tmp, e);
    }
    ::close(backup);
    int e = ::lseek(in, 0, SEEK_SET) == 0 ? 0 : errno;
    if (!e) e = write_all(in, data, length, true);
    if (e == -1) {
        ::close(in);
        return EIO;   // killed: the backup stays beside the file
    }
    if (!e && ::ftruncate(in, (off_t)length) != 0) e = errno;
    if (!e && ::fsync(in) != 0) e = errno;
    ::close(in);
    if (e) return e;   // the backup stays: it holds the old content
    ::unlink(tmp.c_str());
    return sync_folder(folder_of(target));
}

// Whether the file already holds exactly this content: then a save has nothing to do
// (and no flush to wait for). Only small files are compared.
bool holds_already(const std::string& target, const struct stat& st, const char* data, size_t length) {
    if ((size_t)st.st_size != length || length > (1u << 20)) return false;
    int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[65536];
    size_t at = 0;
    bool same = true;
    while (same) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) same = false;
        if (n <= 0) break;
        same = at + (size_t)n <= length && std::memcmp(buf, data + at, (size_t)n) == 0;
        at += (size_t)n;
    }
    ::close(fd);
    return same && at == length;
}

} // namespace

std::string safe_write_temporary(const std::string& target) { return target + ".kel-tmp"; }

void safe_write_cut_after(long bytes) { g_cut_after = bytes; }

int write_file_safely(const std::string& path, const char* data, size_t length) {
    if (path.empty() || (!data && length)) return EINVAL;
    const std::string target = resolve_links(path);
    const std::string tmp = safe_write_temporary(target);
    struct stat st;
    bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return EISDIR;
    if (exists && g_cut_after < 0 && holds_already(target, st, data, length)) return 0;
    if (exists && st.st_nlink > 1) return write_in_place(target, tmp, data, length);
    // A new file gets the usual mode (the umask applies); a replaced one keeps its own.
    int fd = make_temporary(tmp, exists ? 0600 : 0666);
    if (fd < 0) return errno;
    if (exists) {
        // Someone else's file gets the writer as owner (only root may give it away); the mode is kept.
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) errno = 0;
        if (::fchmod(fd, st.st_mode & 07777) != 0) return fail(fd, tmp, errno);
    }
    if (int e = write_all(fd, data, length, true)) return fail(fd, tmp, e);
    if (::fsync(fd) != 0) return fail(fd, tmp, errno);
    if (::close(fd) != 0) return fail(-1, tmp, errno);
    if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(-1, tmp, errno);
    return sync_folder(folder_of(target));
}

} // namespace kelfiles
