// Paths as system references (on this system a reference is the device and inode of an
// existing file or folder), the folder and name of an open collective, whether a name
// is a collective's resource file, the default volume, and the folder the next
// external load tries first.
#include <cstdio>
#include <map>
#include <mutex>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "files/kel_collective.h"
#include "files/kel_path.h"

namespace {
short s_next_bundle_path = 0;   // loader_setpath: tried first, once
t_fourcc s_next_bundle_type = 0;
} // namespace

// References made here keep their names, so a reference leads back to a name while it
// still names the same file (the same device and inode).
namespace {
std::mutex s_refs_lock;
std::map<std::pair<uint64_t, uint64_t>, std::string>& ref_names() {
    static auto* m = new std::map<std::pair<uint64_t, uint64_t>, std::string>;
    return *m;
}

bool name_of(const t_fsref* ref, std::string& out) {
    if (!ref || !ref->valid) return false;
    {
        std::lock_guard<std::mutex> g(s_refs_lock);
        auto it = ref_names().find({ref->dev, ref->ino});
        if (it != ref_names().end()) out = it->second;
    }
    struct stat st;
    return !out.empty() && ::stat(out.c_str(), &st) == 0 && st.st_dev == ref->dev && st.st_ino == ref->ino;
}
} // namespace

long path_tofsref(short path, const char* name, t_fsref* ref) {
    if (!ref) return -1;
    std::memset(ref, 0, sizeof *ref);
    char folder[MAX_PATH_CHARS];
    if (path_toposix(path, folder) != 0) return -1;
    std::string full = folder;
    if (name && *name) {
        if (!path_namesafe(name)) return -1;
        if (full.empty() || full.back() != '/') full += '/';
        full += name;
    }
    struct stat st;
    if (::stat(full.c_str(), &st) != 0) return -1;   // the file must exist
    ref->dev = st.st_dev;
    ref->ino = st.st_ino;
    ref->valid = 1;
    std::lock_guard<std::mutex> g(s_refs_lock);
    ref_names()[{ref->dev, ref->ino}] = full;
    return 0;
}

short path_fromfsref(const t_fsref* ref) {
    std::string name;
    struct stat st;
    if (!name_of(ref, name) || ::stat(name.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    return path_new_fromposix(name.c_str());
}

long pathname_fromfsref(short* path, char* name, const t_fsref* ref) {
    std::string full;
    if (!path || !name || !name_of(ref, full)) return -1;
    struct stat st;
    ::stat(full.c_str(), &st);
    std::string last = full.substr(full.rfind('/') + 1);
    bool package = last.size() > 4 && (last.compare(last.size() - 4, 4, ".klo") == 0);
    if (S_ISDIR(st.st_mode) && !package) {
        *path = path_new_fromposix(full.c_str());
        name[0] = 0;
        return *path ? 0 : -1;
    }
    // A file or a package: its folder and its name.
    std::string folder = full.substr(0, full.rfind('/'));
    *path = path_new_fromposix(folder.empty() ? "/" : folder.c_str());
    std::snprintf(name, MAX_FILENAME_CHARS, "%s", last.c_str());
    return *path ? 0 : -1;
}

long path_collpathnamefrompath(short vol, short* path, char* name) {
    t_xpcoll* c = vol > 0 ? xpcoll_fromvolid(vol) : nullptr;
    if (!c || !c->c_name) return -1;
    if (path) *path = c->c_path;
    if (name) std::snprintf(name, MAX_FILENAME_CHARS, "%s", c->c_name->s_name);
    return 0;
}

long path_fileisresource(const char* name, short path) {
    if (path <= 0) return 0;   // a folder of the disk
    return xpcoll_sourcetype(name, path);
}

short defvolume(void) { return path_getdefault(); }

void loader_setpath(t_fourcc type, short path) {
    s_next_bundle_type = type;
    s_next_bundle_path = path;
}

// locate.cpp: the folder loader_setpath named, once, for a bundle of its type.
short loader_takepath(t_fourcc type) {
    if (!s_next_bundle_path || (s_next_bundle_type && s_next_bundle_type != type)) return 0;
    short p = s_next_bundle_path;
    s_next_bundle_path = 0;
    return p;
}
