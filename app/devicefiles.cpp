// "makebkld" and "openbkld" wrap a patcher file in a device file and open one; the
// object-server messages start, stop and pass on through the server.
#include "app/kel_devicefiles.h"

#include "files/kel_devicefile.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "files/kel_sysfile.h"
#include "kernel/kel_through.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_prefs.h"
#include "sched/kel_remote.h"

#include <cstdio>
#include <cstring>

namespace {

t_object* s_server = nullptr;

const t_fourcc kPatcherTypes[] = {KEL_FOURCC_S("JSON"), KEL_FOURCC_S("kelb"), KEL_FOURCC_S("TEXT")};

bool is_sym(const t_atom* a) { return atom_gettype(a) == A_SYM; }

// Reads the whole file; null when it cannot be opened or is empty.
char* read_file(const char* name, short path, t_atom_long* size) {
    t_filehandle* fh = nullptr;
    *size = 0;
    if (path_opensysfile(name, path, &fh, PATH_READ_PERM) != 0 || !fh) return nullptr;
    t_atom_long n = 0;
    char* data = nullptr;
    if (sysfile_geteof(fh, &n) == 0 && n > 0 && (data = (char*)sysmem_newptr(long(n)))) {
        t_atom_long count = n;
        if (sysfile_read(fh, &count, data) != 0 || count != n) {
            sysmem_freeptr(data);
            data = nullptr;
        } else {
            *size = n;
        }
    }
    sysfile_close(fh);
    return data;
}

} // namespace

extern "C" {

KEL_API void* kel_makebkld(t_object*, t_symbol*, long ac, t_atom* av) {
    char name[2048] = "";
    const char* kind = nullptr;
    short path = 0;
    if (ac > 0 && is_sym(av)) kind = devicefile_kindfromname(atom_getsym(av));
    if (ac == 2) {
        bool first_is_name = is_sym(av) && !kind && atom_getsym(av) != gensym("");
        const t_atom* take = first_is_name ? av : av + 1;
        if (is_sym(take) && atom_getsym(take) != gensym("")) {
            std::snprintf(name, sizeof name, "%s", atom_getsym(take)->s_name);
            t_fourcc type = 0;
            if (locatefile_extended(name, &path, &type, kPatcherTypes, 3) != 0) return nullptr;
        }
    } else if (ac >= 3) {
        if (is_sym(av + 1)) std::snprintf(name, sizeof name, "%s", atom_getsym(av + 1)->s_name);
        path = short(atom_getlong(av + 2));
    }
    if (!kind) kind = "aaaa";
    if (!name[0]) {
        t_fourcc type = 0;
        if (open_dialog(name, &path, &type, kPatcherTypes, 3) != 0) return nullptr;
    }
    const char* annotation = ac >= 4 && is_sym(av + 3) ? atom_getsym(av + 3)->s_name : nullptr;
    t_atom_long size = 0;
    char* data = read_file(name, path, &size);
    if (!data) return nullptr;
    char* block = nullptr;
    t_atom_long total = 0;
    long err = devicefile_build(kind, annotation, data, size, &block, &total);
    sysmem_freeptr(data);
    if (err != 0) return nullptr;
    char out[2048];
    std::snprintf(out, sizeof out, "%s", name);
    if (char* dot = std::strrchr(out, '.')) *dot = 0;
    if (std::strlen(out) + 5 < sizeof out) std::strcat(out, ".bkld");
    t_filehandle* fh = nullptr;
    if (path_createsysfile(out, path, KEL_FOURCC_S("bkld"), &fh) != 0 || !fh) {
        fh = nullptr;
        if (path_opensysfile(out, path, &fh, PATH_WRITE_PERM) != 0) fh = nullptr;
    }
    if (!fh) {
        error("Could not open %s for writing", out);
    } else {
        sysfile_setpos(fh, SYSFILE_FROMSTART, 0);
        sysfile_seteof(fh, 0);
        t_atom_long count = total;
        sysfile_write(fh, &count, block);
        sysfile_close(fh);
    }
    sysmem_freeptr(block);
    return nullptr;
}

KEL_API void* kel_openbkld(t_object*, t_symbol*, long ac, t_atom* av) {
    char name[2048] = "";
    short path = 0;
    t_fourcc type = KEL_FOURCC_S("bkld");
    if (ac > 0 && is_sym(av) && atom_getsym(av) != gensym("")) {
        std::snprintf(name, sizeof name, "%s", atom_getsym(av)->s_name);
        t_fourcc found = 0;
        if (locatefile_extended(name, &path, &found, &type, 1) != 0) return nullptr;
    } else if (open_dialog(name, &path, &type, &type, 1) != 0) {
        return nullptr;
    }
    t_atom_long size = 0;
    char* data = read_file(name, path, &size);
    if (!data) return nullptr;
    t_handle patcher = nullptr;
    long err = devicefile_readpatcher(data, size, &patcher, nullptr);
    sysmem_freeptr(data);
    if (err != 0 || !patcher) return nullptr;
    t_jpatcher* p = jpatcher_load_text(*patcher, size_t(sysmem_handlesize(patcher)), "testdevice");
    if (p) object_method(p, gensym("vis"));
    sysmem_freehandle(patcher);
    return nullptr;
}

KEL_API void* kel_startkelserver(t_object*, t_symbol*, long ac, t_atom* av) {
    cpost("kel_startkelserver\n");
    if (s_server && object_valid(s_server) && kelserver_instance() == s_server) return nullptr;
    // TCP needs the user's consent; without it a port falls back to nothing.
    kelremote_settcpallowed(preferences_getchar("remotetcp"));
    s_server = kelserver_new();
    if (s_server) kelserver_start(s_server, nullptr, ac, av);
    return nullptr;
}

KEL_API void* kel_stopkelserver(t_object*) {
    if (s_server && kelserver_instance() == s_server) object_free(s_server);
    s_server = nullptr;
    return nullptr;
}

KEL_API void* kel_handleremotesend(t_object*, t_symbol*, long ac, t_atom* av) {
    if (ac < 2 || !is_sym(av) || !is_sym(av + 1)) return nullptr;
    auto* t = (t_object*)atom_getsym(av)->s_thing;
    if (!t || !object_valid(t) || object_classname(t) != gensym("through")) return nullptr;
    through_scheduler_sendit((t_through*)t, nullptr, nullptr, 0, atom_getsym(av + 1), ac - 2, av + 2);
    return nullptr;
}

KEL_API void* kel_debugipc(t_object*, t_atom_long on) {
    kelremote_settrace(on ? 1 : 0);
    return nullptr;
}

} // extern "C"
