// Opening files by name and kind. Patcher documents become top-level patchers; their
// load bangs run at once, or wait in the queue while loading is suspended.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_loader.h"
#include "objects/kel_objects.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_fileload.h"
#include "patcher/patcher_deps.h"
#include "patcher/patcher_impl.h"

using namespace kelpatch;

long g_loader_inlowload = 0;

namespace {

constexpr t_fourcc kJson = KEL_FOURCC('J', 'S', 'O', 'N');
constexpr t_fourcc kText = KEL_FOURCC('T', 'E', 'X', 'T');
constexpr t_fourcc kBinary = KEL_FOURCC('k', 'e', 'l', 'b');
constexpr t_fourcc kBundle = KEL_FOURCC('i', 'L', 'a', 'X');

long s_suspend = 0;
t_object* s_global = nullptr;

struct Opened {
    t_object* patcher;
    std::string name;
    short path;
};
std::vector<Opened>& opened() {
    static std::vector<Opened> v;
    return v;
}

std::string base_name(const char* name) {
    const char* slash = std::strrchr(name, '/');
    return slash ? slash + 1 : name;
}

t_fourcc type_of(const char* name, short path) {
    t_fourcc t = 0;
    if (!fileformat_filetype(name, path, &t, nullptr, 0, 1)) return 0;
    return t;
}

bool is_patcher_type(t_fourcc t) { return t == kJson || t == kText; }

void send_if_understood(t_object* o, const char* sel) {
    t_symbol* s = gensym(sel);
    if (o && zgetfn(o, s)) object_method(o, s);
}

// The file's bytes; false (posted) when it cannot be read.
bool read_bytes(const char* name, short path, std::string& out) {
    char full[MAX_PATH_CHARS];
    if (path_toabsolutesystempath(path, name, full) != 0) {
        error("patcher file %s: no such file", name);
        return false;
    }
    FILE* f = std::fopen(full, "rb");
    if (!f) {
        if (errno == ENOENT) error("patcher file %s: no such file", name);
        else error("patcher file %s: read failed: %s", name, std::strerror(errno));
        return false;
    }
    // Sized once: a large file is not copied while the buffer grows.
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && st.st_size > 0 && st.st_size <= JPATCHER_MAX_FILE_BYTES)
        out.reserve((size_t)st.st_size);
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) error("patcher file %s: read failed", name);
    return !bad;
}

// Reads a patcher document; the arguments go in as the patcher's "arguments".
t_object* load_patcher(const char* name, short path, long argc, t_atom* argv) {
    std::string text;
    if (!read_bytes(name, path, text)) return nullptr;
    t_jpatcher* p = nullptr;
    if (argc <= 0 || !argv) {
        p = kelpatch::load_document_text(text, name);
    } else {
        t_jsonreader* reader = jsonreader_new();
        if (!reader) return nullptr;
        t_atom result;
        atom_setobj(&result, nullptr);
        t_object* o = nullptr;
        if (text.find('\0') == std::string::npos && jsonreader_parse(reader, text.c_str(), &result) == 0)
            o = (t_object*)atom_getobj(&result);
        object_free((t_object*)reader);
        t_dictionary* pd = o && is_dictionary(o) ? get_dict(as_dict(o), gensym("patcher")) : nullptr;
        if (!o || !is_dictionary(o)) error("error parsing patcher file %s", name);
        else if (!pd) error("patcher file %s missing patcher!", name);
        if (pd) {
            dictionary_deleteentry(pd, gensym("arguments"));
            dictionary_appendatoms(pd, gensym("arguments"), argc, argv);
            t_atom a;
            atom_setobj(&a, pd);
            p = (t_jpatcher*)object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a);
            if (!p) error("patcher file %s: the patcher could not be made", name);
        }
        if (o) object_free(o);
    }
    if (!p) return nullptr;
    p->filename = gensym(base_name(name).c_str());
    p->path = path;
    return (t_object*)p;
}

// After a top-level patcher has loaded: its load bangs now, or queued while suspended.
void after_toplevel_load(t_object* p) {
    if (s_suspend > 0) {
        loadbang_queueobject(p);
        return;
    }
    loadbang_patcher(p);
    loadbang_clearqueue();
}

} // namespace

extern "C" {

KEL_API long loadbang_suspend(void) {
    if (s_suspend++ == 0) loadbang_clearqueue();
    return s_suspend;
}

KEL_API long loadbang_resume(void) {
    if (s_suspend > 0 && --s_suspend == 0 && !g_loader_inlowload) loadbang_dequeue();
    return s_suspend;
}

KEL_API t_object* lowload_type(const char* name, short path, t_fourcc type, long argc, t_atom* argv, long flag) {
    if (!name || !*name) return nullptr;
    if (!type) type = type_of(name, path);
    if (!is_patcher_type(type)) {
        if (type == kBinary) error("%s: patchers in the old binary form cannot be read", name);
        else error("%s: not a patcher file", name);
        return nullptr;
    }
    if (s_suspend == 0 && !g_loader_inlowload) loadbang_clearqueue();
    g_loader_inlowload++;
    t_object* p = load_patcher(name, path, argc, argv);
    g_loader_inlowload--;
    if (!p) return nullptr;
    opened().push_back({p, base_name(name), path});
    if (!g_loader_inlowload) after_toplevel_load(p);
    return p;
}

KEL_API t_object* fileload_type(const char* name, short path, t_fourcc type) {
    return lowload_type(name, path, type, 0, nullptr, 0);
}

KEL_API t_object* fileload(const char* name, short path) { return fileload_type(name, path, 0); }

KEL_API t_object* loader_findtoplevelwindow(const char* name, short path) {
    if (!name) return nullptr;
    std::string b = base_name(name);
    for (const Opened& o : opened())
        if (o.name == b && o.path == path) return o.patcher;
    return nullptr;
}

KEL_API t_object* fileload_unique(const char* name, short path, long flags, long unique) {
    if (unique)
        if (t_object* p = loader_findtoplevelwindow(name, path)) return p;
    return fileload(name, path);
}

KEL_API t_object* nameload_unique(const char* name, long argc, t_atom* argv, long visible, long unique) {
    if (!name || !*name) return nullptr;
    char found[MAX_PATH_CHARS];
    std::snprintf(found, sizeof found, "%s", name);
    short vol = 0;
    t_fourcc type = 0;
    if (locatefile_extended(found, &vol, &type, nullptr, 0) != 0) {
        error("%s: can't find file", name);
        return nullptr;
    }
    if (unique)
        if (t_object* p = loader_findtoplevelwindow(found, vol)) {
            if (visible) send_if_understood(p, "front");
            return p;
        }
    t_object* p = lowload_type(found, vol, type, argc, argv, 0);
    if (p && visible) send_if_understood(p, "vis");
    return p;
}

KEL_API t_object* nameload(const char* name, long argc, t_atom* argv, long unique) {
    return nameload_unique(name, argc, argv, 1, unique);
}

KEL_API t_object* primload(const char* name, short path) {
    if (!name || !*name) return nullptr;
    t_fourcc type = type_of(name, path);
    if (type == kJson) return lowload_type(name, path, type, 0, nullptr, 0);
    t_binbuf* b = binbuf_new();
    if (!b) return nullptr;
    if (binbuf_read(b, name, path, 0) == 0) binbuf_eval(b, 0, nullptr, nullptr);
    freeobject((t_object*)b);
    return nullptr;
}

KEL_API t_object* onecopy_fileload(const char* name, short path) {
    t_object* p = loader_findtoplevelwindow(name, path);
    if (!p) p = fileload(name, path);
    send_if_understood(p, "vis");
    return p;
}

KEL_API void fileload_setglobalobject(t_object* o) { s_global = o; }

KEL_API long startupfile(const char* name, short path, t_fourcc type) {
    t_symbol* slash = gensym("//");
    void* before = slash->s_thing;
    slash->s_thing = s_global;
    t_object* p = lowload_type(name, path, type, 0, nullptr, 0);
    slash->s_thing = before;
    if (!p) return 0;
    send_if_understood(p, "front");
    return 1;
}

KEL_API long dropload(const char* name, short path) {
    if (!name || !*name) return 0;
    t_fourcc type = type_of(name, path);
    if (is_patcher_type(type)) {
        if (t_object* p = loader_findtoplevelwindow(name, path)) {
            send_if_understood(p, "vis");
            return 1;
        }
        return fileload_type(name, path, type) != nullptr;
    }
    if (type == kBundle) {
        std::string cls = base_name(name);
        size_t dot = cls.rfind('.');
        if (dot != std::string::npos) cls.resize(dot);
        return external_load(name, path, gensym(cls.c_str())) == 0;
    }
    if (type == kBinary) error("%s: patchers in the old binary form cannot be read", name);
    else if (type == KEL_FOURCC('f', 'o', 'l', 'd')) error("%s: it is a folder", name);
    else error("%s: Kel cannot open files of this kind", name);
    return 0;
}

} // extern "C"

void kel_fileload_forget(t_object* patcher) {
    auto& v = opened();
    v.erase(std::remove_if(v.begin(), v.end(), [&](const Opened& o) { return o.patcher == patcher; }), v.end());
}
