// Writing preference files safely, and the folder they live in.
#include "prefs/prefs_impl.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "files/kel_safewrite.h"

namespace kelprefs {

namespace {
long g_written = 0;

// The size is compared first, so only a regular file of equal length is opened and read. With
// length 0 an existing empty file counts as the same.
bool same_content(const std::string& file, const char* text, long length) {
    struct stat st;
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != (off_t)length) return false;
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return false;
    std::string have((size_t)length, '\0');
    bool same = std::fread(have.data(), 1, have.size(), f) == have.size() && std::memcmp(have.data(), text, have.size()) == 0;
    std::fclose(f);
    return same;
}
} // namespace

void simulate_cut_write(long bytes) { kelfiles::safe_write_cut_after(bytes); }
long files_written() { return g_written; }

long write_file_atomic(short path, const char* name, const char* text, long length) {
    // The name must be a plain file name: a slash is refused, so the write stays directly inside
    // the given folder.
    if (!name || !*name || std::strchr(name, '/') || !text || length < 0) return -1;
    char folder[MAX_PATH_CHARS] = "";
    if (path_toposix(path, folder) != 0 || !*folder) return -1;
    std::string dir = folder;
    if (dir.back() != '/') dir += '/';
    // A file that already holds these bytes is left alone: no rewrite, no disk flush.
    if (same_content(dir + name, text, length)) return 0;
    if (int e = kelfiles::write_file_safely(dir + name, text, (size_t)length)) return e;
    // Counts only files really replaced; the early return for unchanged content also answers 0 but
    // leaves the count as it was.
    ++g_written;
    return 0;
}

t_object* app_object() {
    t_object* o = (t_object*)gensym("kel")->s_thing;
    // The symbol may be bound to nothing or to an object no longer valid; both give null, so
    // callers must test the result.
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
    // rename replaces a file already at the target, so a second unreadable "a.json" takes the
    // place of the earlier "a.json.unreadable". If it fails, the file stays under its own name and
    // the message does not mention a kept copy.
    if (std::rename(from.c_str(), to.c_str()) == 0)
        error("%s: %s; the defaults apply, the file is kept as %s.unreadable", name, why, name);
    else
        error("%s: %s; the defaults apply", name, why);
}

} // namespace kelprefs
