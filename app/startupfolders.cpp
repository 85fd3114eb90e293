// Files of the "init" and "extensions" folders, loaded during start-up by their kind.
#include "app/kel_app.h"

#include "files/kel_collective.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "data/linklist.h"
#include "projects/kel_packages.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_loader.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_fileload.h"
#include "sched/kel_qelem.h"
#include "files/kel_folderwalk.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr t_fourcc kFolder = KEL_FOURCC('f', 'o', 'l', 'd');   // "fold"
constexpr t_fourcc kJson = KEL_FOURCC('J', 'S', 'O', 'N');
constexpr t_fourcc kText = KEL_FOURCC('T', 'E', 'X', 'T');
constexpr t_fourcc kBinary = KEL_FOURCC('k', 'e', 'l', 'b');
constexpr t_fourcc kBundle = KEL_FOURCC('i', 'L', 'a', 'X');

// The about window's status line; there is no about window, so nothing shows it.
void sysabout_post(const char* fmt, const char* arg) {}

constexpr t_fourcc kApplication = KEL_FOURCC('A', 'P', 'P', 'L');
constexpr t_fourcc kCollective = KEL_FOURCC('k', 'l', '@', 'c');

void* s_singlecollective = nullptr;   // the collective single play opened

// The whole file, read once for both the look at its first character and its messages;
// false when it cannot be named or opened (the patcher loader then says why).
bool read_whole(const char* name, short path, std::string& text) {
    char full[MAX_PATH_CHARS];
    if (path_toabsolutesystempath(path, name, full) != 0) return false;
    // From the descriptor itself: a stream would ask for the file's status first.
    int fd = ::open(full, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[8192];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) != 0) {
        if (n > 0) text.append(buf, size_t(n));
        else if (errno != EINTR) break;
    }
    ::close(fd);
    return n == 0;
}

// Patcher documents are JSON; any other text (an empty one too) holds messages.
bool starts_as_json(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace((unsigned char)text[i])) ++i;
    return i < text.size() && text[i] == '{';
}

} // namespace

extern "C" {


// ---- single play: the application carries one collective named after itself ----

KEL_API void single_filename(char* name) {
    auto* app = (t_symbol*)gensym("__#appname#__")->s_thing;
    char base[MAX_PATH_CHARS];
    strncpy_zero(base, app && *app->s_name ? app->s_name : "Kel", sizeof base);
    fileformat_stripsuffix(base, &kApplication, 1);
    t_symbol* suffix = fileformat_typetofirstsuffix(kCollective);
    std::string full = std::string(base) + (suffix && *suffix->s_name ? suffix->s_name : ".klf");
    strncpy_zero(name, full.c_str(), MAX_PATH_CHARS);
}

KEL_API short single_check(void) {
    char name[MAX_PATH_CHARS];
    single_filename(name);
    return path_exists(path_resourcespath(), name) ? 1 : 0;
}

KEL_API void single_open(void) {
    if (!single_check()) return;
    char name[MAX_PATH_CHARS];
    single_filename(name);
    s_singlecollective = xpcoll_open(name, path_resourcespath(), KEL_FOURCC('k', 'l', '@', 'c'), 0, 0, nullptr);
}

KEL_API short single_checkappforfiles(void) {
    short exists = single_check();
    if (exists && s_singlecollective) {
        xpcoll_load((t_xpcoll*)s_singlecollective, 0, nullptr);
        return 1;
    }
    return exists;
}

// The scripting name of a box; -1 without a box or a place for the name.
KEL_API long patcher_boxname(t_object* patcher, t_object* box, t_symbol** name) {
    if (!box || !name) return -1;
    *name = jbox_get_varname((t_jbox*)box);
    return 0;
}

KEL_API long startup_load_one(t_fourcc type, const char* name, short path) {
    std::string text;
    if (type == kText && read_whole(name, path, text) && !starts_as_json(text)) {
        // A text file of messages, such as "kel objectfile NAME BUNDLE HELP;".
        t_binbuf* b = binbuf_new();
        char* data = text.data();
        if (b && binbuf_text(b, &data, long(text.size())) == KEL_ERR_NONE) binbuf_eval(b, 0, nullptr, nullptr);
        if (b) freeobject((t_object*)b);
        sysabout_post("Messages: %s", name);
    } else if (type == kJson || type == kText || type == kBinary) {
        // The loader keeps the patcher and sends its load bangs; "//" names the
        // application object while it loads.
        // The late start-up runs before the application hands the loader its global
        // object, so it is named here.
        fileload_setglobalobject(kel_globalobject());
        startupfile(name, path, type);
        sysabout_post("Patcher: %s", name);
    } else if (type == kBundle) {
        t_symbol* classname = nullptr;
        std::string base = name;
        size_t dot = base.rfind('.');
        if (dot != std::string::npos) base.resize(dot);
        if (nametab_objectname(gensym(name), &classname) != 0 || !classname) classname = gensym(base.c_str());
        long err = external_load(name, path, classname);
        sysabout_post(err == 0 ? "External: %s" : "Error loading external %s", classname->s_name);
    } else {
        sysabout_post("Unknown startup file: %s", name);
    }
    return 0;
}

namespace {
void load_folder(short path, kelfiles::FolderWalk& walk, int depth) {
    t_folderstate* f = path_openfolder(path);
    if (!f) return;
    t_fourcc type = 0;
    char name[MAX_PATH_CHARS];
    while (path_foldernextfile(f, &type, name, 0)) {
        if (type == kFolder) {
            if (!std::strcmp(name, "disabled")) continue;
            short sub = 0;
            if (walk.enter(path, name, depth + 1) && path_getpath(path, name, &sub) == 0) load_folder(sub, walk, depth + 1);
        } else {
            startup_load_one(type, name, path);
        }
    }
    path_closefolder(f);
}
} // namespace

KEL_API void startup_doload(short path) {
    kelfiles::FolderWalk walk("start-up folders");
    if (walk.enter(path, 0)) load_folder(path, walk, 0);
}

KEL_API void startup_load(const char* name) {
    short path = 0;
    if (path_sysnameinpath(name, &path) == 0) startup_doload(path);
}

void startup_folders_init(void) { startup_load("init"); }

namespace {
void startup_load_from_packages(const char* name) {
    t_linklist* l = packages_createsubpathlist(name, 0);
    for (long i = 0; l && i < (long)linklist_getsize(l); ++i) startup_doload((short)(intptr_t)linklist_getindex(l, i));
    if (l) object_free(l);
}
} // namespace

void startup_packages_init(void) { startup_load_from_packages("init"); }
void startup_packages_extensions(void) { startup_load_from_packages("extensions"); }
void startup_folders_extensions(void) { startup_load("extensions"); }

} // extern "C"
