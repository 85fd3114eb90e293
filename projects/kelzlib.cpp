// The archiver class "kelzlib": packs and unpacks folders for projects and packages.
// Its callers create it by name and talk to it only through these messages.
#include "projects/kel_archives.h"
#include "projects/kel_zip.h"

#include "data/atomarray.h"
#include "files/kel_files_hooks.h"
#include "files/kel_path.h"
#include "kernel/kel.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The two limits are 1048576 and 67108864 bytes. kz_getfiledata picks one by the entry's name and
// hands it to kelzip::read.
constexpr uint64_t kInfoMax = 1 << 20;    // "package-info.json" is read up to this size
constexpr uint64_t kDataMax = 64 << 20;   // any other entry handed out in memory

// Null until kelzlib_initclass has registered the class. kz_new allocates from it, so registration
// has to come first.
t_class* s_kelzlib_class = nullptr;

const char* str(const char* s) { return s ? s : ""; }

void* kz_new(void) { return object_alloc(s_kelzlib_class); }

// Turns a success flag into the pointer-sized status the messages return, 0 or -1, and prints the
// reason on failure.
void* result(bool ok, const std::string& why, const char* what) {
    if (!ok) error("kelzlib: %s: %s", what, why.c_str());
    return (void*)(intptr_t)(ok ? 0 : -1);
}

std::string base_of(const std::string& folder) {
    // A trailing slash leaves the last path component empty, so it is stripped first:
    // "/work/song/" becomes "/work/song" and yields "song".
    fs::path p(folder);
    while (!p.empty() && p.filename().empty()) p = p.parent_path();
    return p.filename().string();
}

void* kz_kelzip(t_object*, const char* folder, const char* archive) {
    std::string why;
    // The null tests must stay ahead of pack, because base_of builds a path from the folder
    // pointer while the arguments are evaluated.
    bool ok = folder && archive && kelzip::pack(folder, archive, base_of(folder), why);
    return result(ok, why, "kelzip");
}

void* kz_zipext(t_object*, const char* folder, const char* archive, const char* ext) {
    std::string why;
    // The extension is appended as it stands, with no dot added: "out" and ".zip" give "out.zip".
    // A null one adds nothing.
    bool ok = folder && archive && kelzip::pack(folder, std::string(archive) + str(ext), base_of(folder), why);
    return result(ok, why, "zipext");
}

void* kz_unzip(t_object*, const char* archive, const char* folder) {
    std::string why;
    bool ok = archive && folder && kelzip::unpack(archive, folder, nullptr, why);
    return result(ok, why, "unzip");
}

// The project file is the first ".kelproj" at the top or in a top folder.
void* kz_unkelzip(t_object*, const char* archive, const char* folder, char* filename, short* path) {
    // Both outputs are cleared first, so a failure or an archive without a project leaves an empty
    // name and path 0.
    if (filename) *filename = 0;
    if (path) *path = 0;
    std::string why;
    std::vector<kelzip::Entry> all;
    // Listing comes before unpacking, so an archive that can't be listed writes nothing to the
    // folder.
    if (!archive || !folder || !kelzip::list(archive, all, why) || !kelzip::unpack(archive, folder, nullptr, why))
        return result(false, why, "unkelzip");
    for (const kelzip::Entry& e : all) {
        size_t slash = e.name.find('/');
        // "a.kelproj" and "top/a.kelproj" are shallow; "top/sub/a.kelproj" has a second slash and
        // is not.
        bool shallow = slash == std::string::npos || e.name.find('/', slash + 1) == std::string::npos;
        if (e.folder || !shallow || e.name.size() < 8 || e.name.compare(e.name.size() - 8, 8, ".kelproj") != 0) continue;
        std::string file = slash == std::string::npos ? e.name : e.name.substr(slash + 1);
        // With folder "/tmp/x", the entry "top/a.kelproj" gives file "a.kelproj" and dir
        // "/tmp/x/top".
        std::string dir = std::string(folder) + (slash == std::string::npos ? "" : "/" + e.name.substr(0, slash));
        // strcpy takes no length, so the caller's buffer must hold 2048 bytes: 2047 characters and
        // the terminator.
        if (file.size() >= 2048) continue;
        if (filename) std::strcpy(filename, file.c_str());
        if (path) *path = path_new_fromposix(dir.c_str());
        break;
    }
    return nullptr;
}

void* kz_getfilelist(t_object*, const char* archive) {
    std::string why;
    std::vector<kelzip::Entry> all;
    if (!archive || !kelzip::list(archive, all, why)) {
        // Called for its message alone; this method reports failure as null, not -1.
        result(false, why, "getfilelist");
        return nullptr;
    }
    std::vector<t_atom> names(all.size());
    for (size_t i = 0; i < all.size(); ++i) atom_setobj(&names[i], string_new(all[i].name.c_str()));
    t_atomarray* a = atomarray_new(long(names.size()), names.data());
    atomarray_flags(a, ATOMARRAY_FLAG_FREECHILDREN);   // freeing the list frees the names
    return a;
}

void* kz_getfiledata(t_object*, const char* archive, const char* entry, char** data, long* size) {
    if (data) *data = nullptr;
    if (size) *size = 0;
    if (!archive || !entry || !data || !size) return (void*)-1;
    std::string e = entry, why, bytes;
    // The suffix "/package-info.json" is 18 characters, so "Foo/package-info.json" gets the small
    // limit and "my-package-info.json" the large one.
    bool info = e == "package-info.json" || (e.size() > 18 && e.compare(e.size() - 18, 18, "/package-info.json") == 0);
    if (!kelzip::read(archive, e, bytes, info ? kInfoMax : kDataMax, why)) return result(false, why, "getfiledata");
    // The extra byte holds a terminator that *size does not count. The block passes to the caller,
    // and nothing here frees it.
    char* p = (char*)sysmem_newptr(long(bytes.size() + 1));
    if (!p) return (void*)-1;
    std::memcpy(p, bytes.data(), bytes.size());
    p[bytes.size()] = 0;
    *data = p;
    *size = long(bytes.size());
    return nullptr;
}

} // namespace

extern "C" {

KEL_API void kelzlib_initclass(void) {
    if (s_kelzlib_class) return;
    t_class* c = class_new("kelzlib", (method)kz_new, nullptr, long(sizeof(t_object)), nullptr, 0);
    if (!c) return;
    class_addmethod(c, (method)kz_kelzip, "kelzip", A_CANT, 0);
    class_addmethod(c, (method)kz_unkelzip, "unkelzip", A_CANT, 0);
    class_addmethod(c, (method)kz_getfilelist, "getfilelist", A_CANT, 0);
    class_addmethod(c, (method)kz_getfiledata, "getfiledata", A_CANT, 0);
    class_addmethod(c, (method)kz_unzip, "unzip", A_CANT, 0);
    class_addmethod(c, (method)kz_zipext, "zipext", A_CANT, 0);
    // The static is set only after registration succeeds, so a failed attempt is tried again on
    // the next call.
    if (class_register(gensym("nobox"), c) == 0) s_kelzlib_class = c;
}

KEL_API t_object* kelzlib_create(void) {
    kelzlib_initclass();
    return (t_object*)object_new(gensym("nobox"), gensym("kelzlib"));
}

// Collectives unpack the externals they store as archives with it.
static const bool g_files_hook_set = [] {
    // Runs during static initialisation and only stores the pointer; the class itself is
    // registered on the first kelzlib_create.
    files_hooks()->archiver_new = kelzlib_create;
    return true;
}();

} // extern "C"
