// Bundle tests read the bundle's init file as start-up does: its "objectfile" lines
// enter the object name table, so the loader knows which bundle a class name needs.
#pragma once

#include <dlfcn.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "kernel/kel.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_loader.h"

namespace bundletest {

inline void* stand_in_objectfile(t_object*, t_symbol* object, t_symbol* file, t_symbol* help) {
    nametab_add(object, file, help, nullptr);
    return nullptr;
}

// Stands in for the application object while the file is read.
inline void read_init_file(const std::string& path) {
    static t_class* c = [] {
        t_class* k = class_new("bundletest_kel", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(k, (method)stand_in_objectfile, "objectfile", A_SYM, A_SYM, A_DEFSYM, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    t_symbol* kel = gensym("kel");
    void* before = kel->s_thing;
    auto* o = static_cast<t_object*>(object_alloc(c));
    kel->s_thing = o;
    t_binbuf* b = binbuf_new();
    if (binbuf_read(b, path.c_str(), 0, 0) == 0) binbuf_eval(b, 0, nullptr, nullptr);
    freeobject((t_object*)b);
    kel->s_thing = before;
    object_free(o);
}

// What another bundle meets: the loaded copy of a bundle's shared object (never a second
// load), from which it resolves functions by name. Null when the bundle is not loaded.
class LoadedBundle {
public:
    explicit LoadedBundle(const std::string& so) : so_(so), h_(dlopen(so.c_str(), RTLD_NOW | RTLD_NOLOAD)) {}
    ~LoadedBundle() {
        if (h_) dlclose(h_);
    }
    LoadedBundle(const LoadedBundle&) = delete;
    LoadedBundle& operator=(const LoadedBundle&) = delete;
    bool loaded() const { return h_ != nullptr; }
    // The function of that name defined in the bundle's own file, or null.
    void* resolve(const char* name) const {
        void* f = h_ ? dlsym(h_, name) : nullptr;
        Dl_info info{};
        if (!f || !dladdr(f, &info) || !info.dli_fname) return nullptr;
        const char* base = std::strrchr(so_.c_str(), '/');
        return std::strstr(info.dli_fname, base ? base + 1 : so_.c_str()) ? f : nullptr;
    }
    // The names among these that the bundle does not export (expect all) or does (expect none).
    std::string missing(std::initializer_list<const char*> names) const { return which(names, false); }
    std::string present(std::initializer_list<const char*> names) const { return which(names, true); }

private:
    std::string which(std::initializer_list<const char*> names, bool found) const {
        std::string r;
        for (const char* n : names)
            if ((resolve(n) != nullptr) == found) r += std::string(r.empty() ? "" : " ") + n;
        return r;
    }
    std::string so_;
    void* h_;
};

} // namespace bundletest
