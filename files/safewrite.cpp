// Safe saving: the content goes to a temporary file beside the real one, made afresh
// (never through a link someone left there), flushed to the disk and renamed over it;
// a file with other hard links is rewritten in place after a flushed backup instead,
// since a rename would part it from its other names.
#include "files/kel_safewrite.h"

#include <algorithm>
#include <atomic>

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kelfiles {

namespace {

long g_cut_after = -1;
long g_fail_after = -1;   // bytes left before writes fail, -1 for never
int g_fail_error = ENOSPC;
std::atomic<long> g_folder_flushes{0};   // writers run on several threads
constexpr const char* kTmpSuffix = ".kel-tmp";

// One write(2) as the test switch lets it through: a full disk takes what fits, then fails.
ssize_t write_some(int fd, const char* data, size_t n) {
    if (g_fail_after >= 0) {
        if (g_fail_after == 0) {
            errno = g_fail_error;
            return -1;
        }
        n = std::min(n, (size_t)g_fail_after);
    }
    ssize_t w = ::write(fd, data, n);
    if (w > 0 && g_fail_after >= 0) g_fail_after -= w;
    return w;
}

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a chain of symbolic links ends at (a dangling one: where it points). `found`
// tells whether that file exists, with its status in `st`, as the walk's last look saw
// it: a name that is no link has the same status followed or not (-1: not known).
std::string resolve_links(std::string path, struct stat* st, int* found) {
    *found = -1;
    for (int hops = 0; hops < 40; ++hops) {
        if (::lstat(path.c_str(), st) != 0) {
            if (errno == ENOENT) *found = 0;
            return path;
        }
        if (!S_ISLNK(st->st_mode)) {
            *found = 1;
            return path;
        }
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
        ssize_t n = write_some(fd, data + done, todo - done);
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
    g_folder_flushes.fetch_add(1, std::memory_order_relaxed);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int e = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return e == EINVAL ? 0 : e;   // a file system that cannot sync folders has nothing to sync
}

// A new file beside the target: any old one of that name (left by a killed save, or a
// link planted there) goes first, and O_EXCL with O_NOFOLLOW refuses anything that
// appears in between.
// The temporary file is locked while it is written, so a clean of the folder by another
// writer leaves it alone.
int make_temporary(const std::string& tmp, mode_t mode) {
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
    return fd;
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
    if (length == 0 && S_ISREG(st.st_mode)) return true;   // an empty file: nothing to read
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

// The old file's bytes into the temporary file, left at its start.
int copy_content(const std::string& from, int to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    char buf[65536];
    int e = 0;
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) e = errno;
        if (n <= 0) break;
        if ((e = write_all(to, buf, (size_t)n, false))) break;
    }
    ::close(in);
    if (!e && ::lseek(to, 0, SEEK_SET) != 0) e = errno;
    return e;
}

} // namespace

std::string safe_write_temporary(const std::string& target) { return target + kTmpSuffix; }

void safe_write_cut_after(long bytes) { g_cut_after = bytes; }

void safe_write_fail_after(long bytes, int error) {
    g_fail_after = bytes;
    g_fail_error = error ? error : ENOSPC;
}

void safe_write_clean_folder(const std::string& folder) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return;
    std::vector<std::string> stale;
    const size_t sl = std::strlen(kTmpSuffix);
    while (struct dirent* e = ::readdir(d)) {
        size_t n = std::strlen(e->d_name);
        if (n > sl && std::strcmp(e->d_name + n - sl, kTmpSuffix) == 0) stale.emplace_back(e->d_name);
    }
    ::closedir(d);
    for (const std::string& name : stale) {
        std::string tmp = folder + "/" + name, own = tmp.substr(0, tmp.size() - sl);
        struct stat ts, os;
        if (::lstat(tmp.c_str(), &ts) != 0 || !S_ISREG(ts.st_mode)) continue;
        if (::stat(own.c_str(), &os) != 0 || os.st_nlink > 1) continue;   // it may be all that is left
        int fd = ::open(tmp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(tmp.c_str());   // no writer holds it
        ::close(fd);
    }
}

int safe_stream_open(const std::string& path, SafeStream& s, bool keep_content) {
    s = SafeStream{};
    if (path.empty()) return EINVAL;
    struct stat st;
    int found = -1;
    s.target = resolve_links(path, &st, &found);
    s.tmp = safe_write_temporary(s.target);
    bool exists = found < 0 ? ::stat(s.target.c_str(), &st) == 0 : found == 1;
    if (exists && !S_ISREG(st.st_mode)) return EISDIR;
    safe_write_clean_folder(folder_of(s.target));
    s.fd = make_temporary(s.tmp, exists ? 0600 : 0666);
    if (s.fd < 0) return errno;
    if (exists) {
        if (::fchown(s.fd, st.st_uid, st.st_gid) != 0) errno = 0;
        int e = ::fchmod(s.fd, st.st_mode & 07777) != 0 ? errno : 0;
        if (!e && keep_content) e = copy_content(s.target, s.fd);
        if (e) {
            safe_stream_abandon(s);
            return e;
        }
    }
    return 0;
}

int safe_stream_write(SafeStream& s, const char* data, size_t length) {
    if (s.fd < 0) return EBADF;
    int e = write_all(s.fd, data, length, false);
    if (e && !s.error) s.error = e;
    return e;
}

void safe_stream_abandon(SafeStream& s) {
    if (s.fd >= 0) ::close(s.fd);
    if (!s.tmp.empty()) ::unlink(s.tmp.c_str());
    s.fd = -1;
}

int safe_stream_commit(SafeStream& s) {
    if (s.fd < 0) return EBADF;
    if (s.error) {
        int e = s.error;
        safe_stream_abandon(s);
        return e;
    }
    struct stat st;
    if (::stat(s.target.c_str(), &st) == 0 && st.st_nlink > 1) {
        // A file with other names is rewritten in place (a rename would part it from them).
        std::string content;
        char buf[65536];
        ssize_t n;
        ::lseek(s.fd, 0, SEEK_SET);
        while ((n = ::read(s.fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) content.append(buf, (size_t)n);
        int e = n < 0 ? errno : 0;
        safe_stream_abandon(s);
        return e ? e : write_file_safely(s.target, content.data(), content.size());
    }
    int e = ::fsync(s.fd) == 0 ? 0 : errno;
    if (::close(s.fd) != 0 && !e) e = errno;
    s.fd = -1;
    if (!e && ::rename(s.tmp.c_str(), s.target.c_str()) != 0) e = errno;
    if (e) {
        ::unlink(s.tmp.c_str());
        return e;
    }
    return sync_folder(folder_of(s.target));
}

long safe_write_folder_flushes() { return g_folder_flushes.load(std::memory_order_relaxed); }

int write_file_safely(const std::string& path, const char* data, size_t length, bool flush_folder) {
    if (path.empty() || (!data && length)) return EINVAL;
    struct stat st;
    int found = -1;
    const std::string target = resolve_links(path, &st, &found);
    const std::string tmp = safe_write_temporary(target);
    bool exists = found < 0 ? ::stat(target.c_str(), &st) == 0 : found == 1;
    if (exists && !S_ISREG(st.st_mode)) return EISDIR;
    if (exists && g_cut_after < 0 && holds_already(target, st, data, length)) return 0;
    safe_write_clean_folder(folder_of(target));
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
    return flush_folder ? sync_folder(folder_of(target)) : 0;
}

} // namespace kelfiles
