// Writing preference files safely, and the folder they live in.
#include "prefs/prefs_impl.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "files/kel_fileformat.h"
#include "files/kel_path.h"

namespace kelprefs {

namespace {
long g_cut_after = -1;
long g_written = 0;
} // namespace

void simulate_cut_write(long bytes) { g_cut_after = bytes; }
long files_written() { return g_written; }

long write_file_atomic(short path, const char* name, const char* text, long length) {
    if (!name || !*name || std::strchr(name, '/') || !text || length < 0) return -1;
    char folder[MAX_PATH_CHARS] = "";
    if (path_toposix(path, folder) != 0 || !*folder) return -1;
    std::string dir = folder;
    if (dir.back() != '/') dir += '/';
    const std::string target = dir + name;
    const std::string tmp = dir + "." + name + ".kel-tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return errno ? errno : -1;
    long todo = length;
    if (g_cut_after >= 0 && g_cut_after < todo) todo = g_cut_after;
    long done = 0;
    while (done < todo) {
        ssize_t n = ::write(fd, text + done, (size_t)(todo - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int e = errno ? errno : EIO;
            ::close(fd);
            ::unlink(tmp.c_str());
            return e;
        }
        done += n;
    }
    if (g_cut_after >= 0 && g_cut_after < length) {
        // The process "dies" here: the temporary file stays, the old file is untouched.
        g_cut_after = -1;
        ::close(fd);
        return EIO;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int e = errno ? errno : EIO;
        ::unlink(tmp.c_str());
        return e;
    }
    if (std::rename(tmp.c_str(), target.c_str()) != 0) {
        int e = errno ? errno : EIO;
        ::unlink(tmp.c_str());
        return e;
    }
    ++g_written;
    return 0;
}

t_object* app_object() {
    t_object* o = (t_object*)gensym("kel")->s_thing;
    return o && object_valid(o) ? o : nullptr;
}

short prefs_folder() {
    short path = 0;
    if (preferences_path(nullptr, 1, &path) != 0) return 0;
    return path;
}

void set_aside_unreadable(short path, const char* name, const char* why) {
    char folder[MAX_PATH_CHARS] = "";
    if (path_toposix(path, folder) != 0) return;
    std::string dir = folder;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    std::string from = dir + name, to = from + ".unreadable";
    if (std::rename(from.c_str(), to.c_str()) == 0)
        error("%s: %s; the defaults apply, the file is kept as %s.unreadable", name, why, name);
    else
        error("%s: %s; the defaults apply", name, why);
}

} // namespace kelprefs
