// Loading patchers from what is already in memory: a document dictionary, JSON text,
// device data; and the older loading entry points by name and by file.
#include <cstdio>
#include <cstring>
#include <string>

#include "data/hashtab.h"
#include "data/json.h"
#include "data/kel_compress.h"
#include "files/kel_collective.h"
#include "files/kel_devicefile.h"
#include "files/kel_fileformat.h"
#include "kernel/kel_eventcontext.h"
#include "files/kel_path.h"
#include "files/kel_sysfile.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_workspace.h"
#include "patcher/kel_fileload.h"
#include "patcher/patcher_impl.h"

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// The patcher is named by its file, without the suffix, as the file loader names it.
void remember_file(t_jpatcher* p, const char* filename, short path) {
    if (!p || !filename || !*filename) return;
    const char* base = std::strrchr(filename, '/');
    jpatcher_filename(p, base ? base + 1 : filename, path);
}

// The document's "patcher" made into a patcher; arguments given replace its own
// "arguments" in a copy, so the caller's document stays as it was.
t_jpatcher* from_document(const char* what, t_dictionary* doc, long ac, t_atom* av) {
    t_object* pd = nullptr;
    if (!doc || dictionary_getdictionary(doc, sym("patcher"), &pd) != KEL_ERR_NONE || !pd || !object_isdictionary(pd)) {
        error("patcher file %s missing patcher!", what);
        return nullptr;
    }
    t_dictionary* copy = nullptr;
    if (ac > 0 && av) {
        copy = dictionary_clone(reinterpret_cast<t_dictionary*>(pd));
        if (!copy) return nullptr;
        dictionary_deleteentry(copy, sym("arguments"));
        dictionary_appendatoms(copy, sym("arguments"), ac, av);
        pd = reinterpret_cast<t_object*>(copy);
    }
    t_atom a;
    atom_setobj(&a, pd);
    auto* p = static_cast<t_jpatcher*>(object_new_typed(sym("nobox"), sym("jpatcher"), 1, &a));
    if (copy) object_free(copy);
    if (!p) error("patcher file %s: the patcher could not be made", what);
    return p;
}

// The application object checks the version the patcher was saved with.
void check_version(t_dictionary* doc) {
    t_object* pd = nullptr;
    t_object* v = nullptr;
    if (dictionary_getdictionary(doc, sym("patcher"), &pd) != KEL_ERR_NONE || !pd) return;
    if (dictionary_getdictionary(reinterpret_cast<t_dictionary*>(pd), sym("appversion"), &v) != KEL_ERR_NONE || !v) return;
    auto* app = static_cast<t_object*>(sym("kel")->s_thing);
    if (!app || !object_valid(app) || !zgetfn(app, sym("checkpatcherversion"))) return;
    t_atom_long major = 0, minor = 0, revision = 0;
    auto* vd = reinterpret_cast<t_dictionary*>(v);
    dictionary_getlong(vd, sym("major"), &major);
    dictionary_getlong(vd, sym("minor"), &minor);
    dictionary_getlong(vd, sym("revision"), &revision);
    object_method(app, sym("checkpatcherversion"), (void*)(intptr_t)major, (void*)(intptr_t)minor,
                  (void*)(intptr_t)revision);
}

t_dictionary* parse_json(const char* what, const char* text, long size);

// Compressed patcher text is opened first.
t_dictionary* parse(const char* what, const char* text, long size) {
    if (!text || size < 0) return nullptr;
    if (!compression_istextcompressedjson(text, size)) return parse_json(what, text, size);
    t_handle plain = sysmem_newhandle(0);
    t_dictionary* doc = nullptr;
    if (plain && compression_decompressjson(text, size, plain) == KEL_ERR_NONE)
        doc = parse_json(what, *plain, long(std::strlen(*plain)));
    else
        error("error parsing patcher file %s", what);
    sysmem_freehandle(plain);
    return doc;
}

t_dictionary* parse_json(const char* what, const char* text, long size) {
    if ((long long)size > JPATCHER_MAX_FILE_BYTES) {
        error("patcher file %s: larger than 256 MiB", what);
        return nullptr;
    }
    t_jsonreader* reader = jsonreader_new();
    if (!reader) return nullptr;
    t_atom result;
    atom_setobj(&result, nullptr);
    t_dictionary* doc = nullptr;
    bool nul = std::memchr(text, 0, size_t(size)) != nullptr;
    if (!nul && jsonreader_parse_length(reader, text, size, &result) == KEL_ERR_NONE) {
        auto* o = static_cast<t_object*>(atom_getobj(&result));
        if (o && object_isdictionary(o)) doc = reinterpret_cast<t_dictionary*>(o);
        else if (o) object_free(o);
    }
    object_free(reader);
    if (!doc) error("error parsing patcher file %s", what);
    return doc;
}

} // namespace

t_jpatcher* jpatcher_load_fromdictionary_namespace(const char* filename, short path, t_dictionary* doc, long ac,
                                                   t_atom* av) {
    const char* what = filename && *filename ? filename : "(dictionary)";
    t_jpatcher* p = from_document(what, doc, ac, av);
    remember_file(p, filename, path);
    return p;
}

t_jpatcher* jpatcher_load_fromdictionary(const char* filename, short path, t_dictionary* doc, long ac, t_atom* av) {
    return jpatcher_load_fromdictionary_namespace(filename, path, doc, ac, av);
}

t_jpatcher* jpatcher_load_frombuffer_namespace(const char* filename, short path, const char* text, long size, long ac,
                                               t_atom* av) {
    const char* what = filename && *filename ? filename : "(text)";
    t_dictionary* doc = parse(what, text, size);
    if (!doc) return nullptr;
    t_jpatcher* p = jpatcher_load_fromdictionary_namespace(filename, path, doc, ac, av);
    object_free(doc);
    return p;
}

t_jpatcher* jpatcher_load_frombuffer(const char* filename, short path, const char* text, long size, long ac,
                                     t_atom* av) {
    return jpatcher_load_frombuffer_namespace(filename, path, text, size, ac, av);
}

t_jpatcher* jpatcher_load_namespace(const char* filename, short path, long ac, t_atom* av) {
    if (ac <= 0 || !av) return jpatcher_load(filename, path);
    t_object* p = kelpatch::load_patcher_inside(filename, path, ac, av);
    return p && jpatcher_is_patcher(p) ? reinterpret_cast<t_jpatcher*>(p) : nullptr;
}

t_jpatcher* lowload_jpatcher_frombuffer_withobexprototype(t_symbol* name, const char* text, long size,
                                                         t_hashtab* prototype) {
    const char* what = name && name->s_name[0] ? name->s_name : "(text)";
    t_dictionary* doc = parse(what, text, size);
    if (!doc) return nullptr;
    check_version(doc);
    t_hashtab* previous = jpatcher_setnextobexprototype(prototype);
    t_jpatcher* p = from_document(what, doc, 0, nullptr);
    jpatcher_setnextobexprototype(previous);
    if (p && name && name->s_name[0]) jpatcher_filename(p, name->s_name, 0);
    // A device file being loaded makes its patcher a device with a project of its own.
    if (p && (fileutils_is_lowload_bkld((t_object*)p) || jpatcher_is_in_rovi(p))) jpatcher_device_loaded(p, doc);
    object_free(doc);
    return p;
}

t_jpatcher* lowload_jpatcher_frombuffer(t_symbol* name, const char* text, long size) {
    return lowload_jpatcher_frombuffer_withobexprototype(name, text, size, nullptr);
}

namespace {

bool main_patcher_text(t_xpcoll* c, std::string& text) {
    t_xpcentry* found = kelpatch::collective_main_patcher(c);
    t_filehandle* f = nullptr;
    if (!found || xpcoll_openentry(c, found, &f) != 0) return false;
    text.resize(found->e_size);
    t_atom_long count = found->e_size;
    bool ok = count == 0 || (sysfile_read(f, &count, text.data()) == 0 && count == t_atom_long(found->e_size));
    sysfile_close(f);
    return ok;
}

// The device learns its collective while it is built: from what is known of the device
// being loaded, or else from the prototype (one made here when none was given).
t_jpatcher* device_from_collective(t_symbol* name, t_xpcoll* coll, t_hashtab* prototype) {
    std::string text;
    if (!main_patcher_text(coll, text)) return nullptr;
    t_symbol* const key = sym("collective");
    t_symbol* const frozen = sym("frozen");
    t_dictionary* info = fileutils_get_bkld_info();
    t_hashtab* table = info ? nullptr : prototype ? prototype : hashtab_new(0);
    if (info) {
        dictionary_appendobject_flags(info, key, (t_object*)coll, OBJ_FLAG_REF);
        dictionary_appendlong(info, frozen, 1);
    } else {
        hashtab_storeflags(table, key, (t_object*)coll, OBJ_FLAG_REF);
    }
    t_jpatcher* p = lowload_jpatcher_frombuffer_withobexprototype(name, text.data(), long(text.size()), info ? prototype : table);
    if (info) {
        dictionary_chuckentry(info, key);
        dictionary_deleteentry(info, frozen);
    } else {
        hashtab_chuckkey(table, key);   // left when no patcher took it
        if (table != prototype) object_free(table);
    }
    return p;
}

} // namespace

t_xpcentry* kelpatch::collective_main_patcher(t_xpcoll* c) {
    t_xpcentry* found = nullptr;
    for (t_xpcentry* e = c ? c->c_entries : nullptr; e && !(found && (found->e_flags & XPCENTRY_MAIN)); e = e->e_next)
        if ((e->e_flags & XPCENTRY_MAIN) || (!found && e->e_type == KEL_FOURCC_S("JSON"))) found = e;
    return found;
}

t_jpatcher* lowload_jpatcher_frombkld_data(t_symbol* name, const char* data, long size, t_hashtab* prototype) {
    t_handle payload = nullptr;
    const char* what = name && name->s_name[0] ? name->s_name : "(device)";
    char kind[8] = "";
    if (devicefile_readpatcher(data, size, &payload, kind) != 0 || !payload) {
        error("%s: no patcher in the device data", what);
        return nullptr;
    }
    if (t_dictionary* info = fileutils_get_bkld_info(); info && kind[0]) dictionary_appendsym(info, gensym("bkldtype"), gensym(kind));
    long n = sysmem_handlesize(payload);
    t_jpatcher* p = nullptr;
    if (compression_istextcompressedjson(*payload, n) || (n > 0 && (*payload)[0] == '{')) {
        p = lowload_jpatcher_frombuffer_withobexprototype(name, *payload, n, prototype);
    } else {
        // A collective inside the device (a frozen device): it is opened from a file of
        // its own and the device built from its main patcher.
        short temp = xpcoll_temppath();
        char file[MAX_FILENAME_CHARS];
        std::snprintf(file, sizeof file, "%s.kelc", path_namesafe(what) ? what : "device");
        char full[MAX_PATH_CHARS];
        t_xpcoll* coll = nullptr;
        // The file is written by the system's own calls: a system path, not a Kel path name.
        if (temp && path_toabsolutesystempath(temp, file, full) == 0) {
            if (FILE* f = std::fopen(full, "wb")) {
                bool ok = std::fwrite(*payload, 1, size_t(n), f) == size_t(n);
                ok = std::fclose(f) == 0 && ok;
                if (ok) coll = xpcoll_open(file, temp, KEL_FOURCC('k', 'l', '@', 'c'), 0, 0, nullptr);
            }
        }
        if (coll) {
            p = device_from_collective(name, coll, prototype);
            xpcoll_dereference(coll);   // the opener's: the patcher holds its own
        }
        if (!p) error("%s: the device's patcher could not be read", what);
    }
    sysmem_freehandle(payload);
    return p;
}

t_jpatcher* jpatcher_load_device(const char* name, short path) {
    t_handle data = nullptr;
    long size = 0;
    if (!name || readtohandle(name, path, &data, &size) != 0 || !data) {
        error("%s: the device file could not be read", name ? name : "");
        return nullptr;
    }
    // What the patcher model reads of the device while it is made: its name, kind and folder.
    t_dictionary* info = dictionary_new();
    dictionary_appendsym(info, gensym("name"), gensym(name));
    dictionary_appendlong(info, gensym("vol"), path);
    t_hashtab* prototype = hashtab_new(0);
    hashtab_storelong(prototype, gensym("###pluginvol###"), path);
    hashtab_storesym(prototype, gensym("###pluginfilename###"), gensym(name));
    eventcontext_begin(EVENTCONTEXT_CLASSLOAD, 1027, info, nullptr);
    t_jpatcher* p = lowload_jpatcher_frombkld_data(gensym(name), *data, size, prototype);
    eventcontext_end();
    object_free(prototype);
    object_free(info);
    sysmem_freehandle(data);
    return p;
}

long loader_loadbkld_tohandle(const char* name, short path, t_handle* out) {
    if (!out) return -1;
    *out = nullptr;
    t_filehandle* fh = nullptr;
    if (!name || path_opensysfile(name, path, &fh, 1) != 0 || !fh) return -1;
    t_handle file = nullptr;
    long err = sysfile_readtohandle(fh, &file);
    sysfile_close(fh);
    if (err || !file) return -1;
    t_handle payload = nullptr;
    long r = devicefile_readpatcher(*file, sysmem_handlesize(file), &payload, nullptr);
    sysmem_freehandle(file);
    if (r != 0) return -1;
    *out = payload;
    return 0;
}

long readtohandle(const char* name, short path, t_handle* h, long* size) {
    if (h) *h = nullptr;
    if (size) *size = 0;
    if (!name || !h) return -1;
    t_filehandle* fh = nullptr;
    long err = path_opensysfile(name, path, &fh, 1);
    if (err || !fh) return err ? err : -1;
    err = sysfile_readtohandle(fh, h);
    sysfile_close(fh);
    if (err) return err;
    if (size) *size = sysmem_handlesize(*h);
    return 0;
}

t_object* fileload_extended(const char* name, short path, t_fourcc type, long ac, t_atom* av) {
    return lowload_type(name, path, type, ac, av, 0);
}

t_object* intload(const char* name, short path, t_symbol* s, long ac, t_atom* av, long couldedit) {
    return lowload_type(name, path, 0, ac, av, couldedit);
}

t_object* stringload(const char* name) { return nameload(name, 0, nullptr, 0); }

t_object* nameload_unique_internal(const char* name, long ac, t_atom* av, long visible, long unique) {
    return nameload_unique(name, ac, av, visible, unique);
}

void collective_load(void) {}
