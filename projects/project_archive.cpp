// Projects as a whole: cloning a project folder under a new name, the names of snapshot
// archives, and unpacking a ".kelzip" archive into the default projects folder.
#include "projects/kel_archives.h"
#include "projects/kel_project.h"

#include "data/dictionary.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "files/kel_toolfile.h"
#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr t_fourcc kProjectType = KEL_FOURCC('m', 'P', 'r', 'j');

std::string posix_of(short id) {
    char buf[MAX_PATH_CHARS];
    if (!id || path_toposix(id, buf) != 0) return {};
    return buf;
}

// One folder name: nothing that leads elsewhere or hides.
bool plain_component(const char* n) {
    if (!n || !*n || n[0] == '.' || std::strlen(n) > 255) return false;
    return !std::strpbrk(n, "/\\");
}

// The default projects folder, made when missing.
std::string projects_folder() {
    char text[MAX_PATH_CHARS] = "";
    path_userkelfolder_make();
    if (project_getdefaultpotentialpath(text, 0) != 0 || !text[0]) return {};
    std::error_code ec;
    fs::create_directories(text, ec);
    return fs::is_directory(text, ec) ? std::string(text) : std::string();
}

} // namespace

extern "C" {

KEL_API void project_snapshotname(const char* project, long device, const struct tm* when, char* out, long size) {
    if (!out || size <= 0) return;
    std::string name = project ? project : "";
    const char* suffix = "";
    const char* ext = ".kelzip";
    if (device) {
        size_t at = name.find(".bkld");
        if (at != std::string::npos) name.erase(at, 5);
        suffix = ".bkld";
        ext = ".zip";
    }
    std::tm t{};
    if (when) t = *when;
    std::snprintf(out, size_t(size), "%s_%4d%02d%02d_%02d%02d%02d%s%s", name.c_str(), t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, suffix, ext);
}

KEL_API t_project* project_clone(t_project* x, t_symbol* name, short folder) {
    if (!x || !x->name || !name || !plain_component(name->s_name) || !x->folder || x->folder == PROJECT_NOFOLDER) return nullptr;
    std::string target = folder ? posix_of(folder) : projects_folder();
    std::string source = posix_of(x->folder);
    if (target.empty() || source.empty()) return nullptr;
    std::string copy = target + "/" + name->s_name;
    std::error_code ec;
    if (fs::exists(copy, ec)) {
        error("project: can't clone %s: %s is there already", x->name->s_name, copy.c_str());
        return nullptr;
    }
    fs::copy(source, copy, fs::copy_options::recursive, ec);
    if (ec) return nullptr;
    std::string oldfile = std::string(x->name->s_name) + ".kelproj", newfile = std::string(name->s_name) + ".kelproj";
    fs::rename(copy + "/" + oldfile, copy + "/" + newfile, ec);
    short copied = path_new_fromposix(copy.c_str());
    t_dictionary* d = nullptr;
    if (!copied || dictionary_read(newfile.c_str(), copied, &d) != 0 || !d) return nullptr;
    dictionary_appendsym(d, gensym("name"), name);
    t_object* sp = nullptr;
    if (dictionary_getdictionary(d, gensym("searchpath"), &sp) == 0 && sp)
        dictionary_deleteentry((t_dictionary*)sp, gensym("0"));
    long written = dictionary_write(d, newfile.c_str(), copied);
    object_free(d);
    if (written != 0) return nullptr;
    return project_new(name, copied, 3);
}

KEL_API long project_snapshot(t_project* x, const struct tm* when) {
    if (!x || !x->name || !x->folder || x->folder == PROJECT_NOFOLDER) return 0;
    std::tm now{};
    if (when) now = *when;
    else {
        std::time_t t = std::time(nullptr);
        localtime_r(&t, &now);
    }
    long device = project_isdevice(x);
    char name[MAX_PATH_CHARS];
    project_snapshotname(x->name->s_name, device, &now, name, sizeof name);
    const char* ext = device ? ".zip" : ".kelzip";
    short path = 0;
    t_fourcc type = device ? KEL_FOURCC('z', 'i', 'p', ' ') : KEL_FOURCC('m', 'Z', 'i', 'p');
    if (saveasdialog_extended(name, &path, &type, &type, 1) != 0) return 0;   // cancelled
    std::string chosen = name;
    if (chosen.find(ext) == std::string::npos) chosen += ext;
    std::string base = chosen.substr(0, chosen.find(ext));
    std::string archive = posix_of(path) + "/" + chosen;
    if (device) {
        // The device file's own packing waits for device projects.
        error("%s: could not create device project snapshot", x->name->s_name);
        return -1;
    }
    t_project* clone = project_clone(x, gensym(base.c_str()), path_tempfolder());
    if (!clone) return 0;
    std::string folder = posix_of(clone->folder);
    project_consolidate(clone, 1, 0);
    object_free(clone);
    t_object* z = kelzlib_create();
    long r = z ? (long)(intptr_t)object_method(z, gensym("kelzip"), folder.c_str(), archive.c_str()) : -1;
    if (z) object_free(z);
    std::error_code ec;
    if (r == 0) fs::remove_all(folder, ec);
    return 0;
}

KEL_API t_project* project_unpack(const char* name, short folder) {
    if (!name) return nullptr;
    t_object* z = kelzlib_create();
    if (!z) return nullptr;
    std::string archive = posix_of(folder), into = projects_folder();
    if (into.empty()) error("project: %s: there is no projects folder to unpack into", name);
    char file[2048] = "";
    short at = 0;
    long r = archive.empty() || into.empty()
                 ? -1
                 : (long)(intptr_t)object_method(z, gensym("unkelzip"), (archive + "/" + name).c_str(), into.c_str(), file, &at);
    object_free(z);
    if (r != 0) return nullptr;
    // The application may ask that archives stay unpacked and closed.
    t_object* app = (t_object*)gensym("kel")->s_thing;
    if (app && object_attr_getlong(app, gensym("openkelzip")) == 0) return nullptr;
    if (!file[0] || !at) return nullptr;
    std::string base = file;
    base.erase(base.size() - std::strlen(".kelproj"));
    // Reading the project opens its top-level patchers at low priority.
    t_project* p = project_new(gensym(base.c_str()), at, 0);
    if (!p) return nullptr;
    recent_add(file, at, kProjectType);
    return p;
}

} // extern "C"
