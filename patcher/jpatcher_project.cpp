// The project a patcher belongs to and the collective it was loaded from.
#include "patcher/kel_patcher_hooks.h"
#include "patcher/patcher_impl.h"

#include "files/kel_collective.h"
#include "files/kel_fileformat.h"
#include "kernel/kel_eventcontext.h"
#include "sched/kel_qelem.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"

#include <cstdint>
#include <cstring>
#include <string>

#include <utility>

namespace {

#define ACCESS(fn) ((method)(void (*)(void))(fn))

// The folder of a device with none of its own yet (its project is embedded).
constexpr short kNoFolder = 0x7fff;

t_jpatcher* pat(t_object* x) { return reinterpret_cast<t_jpatcher*>(x); }

t_kel_err put_obj(long* ac, t_atom** av, t_object* o) {
    if (!*av || *ac < 1) {
        *av = (t_atom*)sysmem_newptr((long)sizeof(t_atom));
        if (!*av) return KEL_ERR_OUTOFMEM;
    }
    *ac = 1;
    atom_setobj(*av, o);
    return KEL_ERR_NONE;
}
t_object* obj_arg(long ac, t_atom* av) { return ac > 0 && av && av[0].a_type == A_OBJ ? av[0].a_w.w_obj : nullptr; }

t_kel_err project_get(t_object* x, t_attr*, long* ac, t_atom** av) { return put_obj(ac, av, pat(x)->project); }
t_kel_err project_set(t_object* x, t_attr*, long ac, t_atom* av) {
    jpatcher_setproject(pat(x), obj_arg(ac, av));
    return KEL_ERR_NONE;
}
t_kel_err collective_get(t_object* x, t_attr*, long* ac, t_atom** av) { return put_obj(ac, av, pat(x)->collective); }
t_kel_err collective_set(t_object* x, t_attr*, long ac, t_atom* av) {
    t_object* c = obj_arg(ac, av);
    if (!c) return KEL_ERR_GENERIC;
    jpatcher_setcoll(pat(x), c);
    return KEL_ERR_NONE;
}

void* getproject_method(t_jpatcher* p) { return jpatcher_getproject(p); }
void* embedproject_method(t_jpatcher* p, t_object* project) {
    jpatcher_embedproject(p, project);
    return nullptr;
}
void setcoll_method(t_jpatcher* p, t_object* c) { jpatcher_setcoll(p, c); }
void* holdsbkld_method(t_jpatcher* p) { return (void*)(intptr_t)jpatcher_holdsbkld(p); }
void unfreeze_deferred(t_jpatcher* p, t_symbol*, short, t_atom*) { jpatcher_unfreeze(p); }

t_dictionary* sub_dict(t_dictionary* d, const char* key) {
    t_object* o = nullptr;
    if (!d || dictionary_getdictionary(d, gensym(key), &o) != KEL_ERR_NONE) return nullptr;
    return (t_dictionary*)o;
}

// A patcher loaded from a collective keeps it open while it lives and is not edited.
void frontcoll_method(t_jpatcher* p, t_object* c, long keepopen) {
    jpatcher_setcoll(p, c);
    if (keepopen) {
        t_atom a[2];
        atom_setsym(a, gensym("flags"));
        atom_setsym(a + 1, gensym("noclose"));
        jpatcher_window(p, gensym("window"), 2, a);
        atom_setsym(a, gensym("exec"));
        jpatcher_window(p, gensym("window"), 1, a);
    }
    object_method(p, gensym("vis"));
    object_attr_setchar(p, gensym("noedit"), 1);
}

// The device's top patcher in its collective is named after the project folder the device
// unfreezes into (keeping its suffix), so the collective and the project agree on its name.
void rename_top_patcher(t_xpcoll* c, const char* folder) {
    t_xpcentry* e = kelpatch::collective_main_patcher(c);
    if (!e || !e->e_name) return;
    const char* old = e->e_name->s_name;
    const char* dot = std::strrchr(old, '.');
    std::string name = std::string(folder) + (dot && dot != old ? dot : "");
    if (name != old) xpcoll_renameentry(c, old, name.c_str());
}

} // namespace

KEL_API void jpatcher_setproject(t_jpatcher* p, t_object* project) {
    if (!p || p->project == project) return;
    if (t_object* old = std::exchange(p->project, nullptr)) {
        object_detach_byptr(p, old);
        if (std::exchange(kelpatch::impl(p)->owns_project, false)) {
            // The embedded project's items let go of the patcher, so that freeing the
            // project sends nothing to a patcher being freed.
            if (auto release = patcher_hooks()->project_release_patcher) release(old, (t_object*)p);
            object_free(old);
        }
    }
    p->project = project;
    if (project) object_attach_byptr_register(p, project, gensym("nobox"));
}

// A device keeps its project inside itself: the patcher owns it, and what the device
// stored of its folder and kind reaches the project.
KEL_API void jpatcher_embedproject(t_jpatcher* p, t_object* project) {
    if (!p || !project) return;
    jpatcher_setproject(p, project);
    kelpatch::impl(p)->owns_project = true;
    t_atom_long vol = 0;
    // The project's "pluginvol" is read-only to everyone but its device.
    auto set_pluginvol = patcher_hooks()->project_set_pluginvol;
    if (object_obex_lookuplong(p, gensym("###pluginvol###"), &vol) == KEL_ERR_NONE && set_pluginvol &&
        object_classname(project) == gensym("project"))
        set_pluginvol(project, short(vol));
    t_symbol* kind = nullptr;
    if (object_obex_lookupsym(p, gensym("###bkldtype###"), &kind) == KEL_ERR_NONE && kind && std::strlen(kind->s_name) == 4) {
        const unsigned char* c = (const unsigned char*)kind->s_name;
        // Stored with its bytes the other way round.
        t_fourcc code = KEL_FOURCC(c[3], c[2], c[1], c[0]);
        object_method(project, gensym("setbkldtype"), (void*)(intptr_t)code);
    }
}

KEL_API t_object* jpatcher_getproject(t_jpatcher* p) {
    t_jpatcher* top = p ? jpatcher_get_toppatcher(p) : nullptr;
    return top ? top->project : nullptr;
}

KEL_API void jpatcher_setcoll(t_jpatcher* p, t_object* collective) {
    if (!p || p->collective == collective) return;
    if (t_object* old = std::exchange(p->collective, nullptr)) xpcoll_dereference((t_xpcoll*)old);
    p->collective = collective;
    if (collective) xpcoll_reference((t_xpcoll*)collective);
}

KEL_API long jpatcher_holdsbkld(t_jpatcher* p) {
    t_object* mark = nullptr;
    return p && p->project && object_obex_lookup(p, gensym("##bkld##"), &mark) == KEL_ERR_NONE ? 1 : 0;
}

KEL_API void jpatcher_parentpatcher_changed(t_jpatcher* p, t_object* project) {
    if (!p) return;
    short vol = p->collective ? xpcoll_getvol((t_xpcoll*)p->collective) : p->path;
    object_obex_storelong(p, gensym("vol"), vol);
    if (project) object_method(project, gensym("parentpatcher_changed"), p);
}

KEL_API void jpatcher_unfreeze(t_jpatcher* p) {
    if (!p || p->freeing) return;
    t_object* project = jpatcher_getproject(p);
    if (!project) return;
    eventcontext_begin(EVENTCONTEXT_PATCHER, 0, nullptr, project);
    if (p->collective && xpcoll_unfreezedevice((t_xpcoll*)p->collective, (t_object*)p, project) == 0) {
        // The device's files went into the project folder the unfreeze made: from now on
        // the project looks them up there.
        if (auto adopt = patcher_hooks()->project_adopt_folder) adopt(project);
    }
    // A device read from a plain device file has no collective, but its project still
    // learns the folder the device lies in (its snapshot reads the device file from there).
    jpatcher_parentpatcher_changed(p, project);
    eventcontext_end();
}

KEL_API t_object* jpatcher_device_loaded(t_jpatcher* p, t_dictionary* doc) {
    if (!p || p->box) return nullptr;
    object_obex_storeflags(p, gensym("##bkld##"), nullptr, OBJ_FLAG_DATA);
    t_dictionary* info = fileutils_get_bkld_info();
    t_symbol* name = nullptr;
    if (object_obex_lookupsym(p, gensym("##devicename##"), &name) != KEL_ERR_NONE || !name) {
        name = nullptr;
        if (info) dictionary_getsym(info, gensym("name"), &name);
        if (name) object_obex_storesym(p, gensym("##devicename##"), name);
    }
    t_dictionary* saved = sub_dict(sub_dict(doc, "patcher"), "project");
    if (!saved) saved = sub_dict(doc, "project");
    // A device of the partner host brings a project only when it saved one.
    const bool lowload = fileutils_is_lowload_bkld((t_object*)p) != 0;
    const t_patcher_hooks* h = patcher_hooks();
    t_object* project = nullptr;
    if (saved && h->project_from_document) project = h->project_from_document((t_object*)p, saved);
    else if (name && lowload && h->project_for_device) project = h->project_for_device(name, (t_object*)p);
    if (!project) return nullptr;
    if (!lowload) {
        t_symbol* projectname = h->project_name ? h->project_name(project) : nullptr;
        jpatcher_filename(p, projectname ? projectname->s_name : "", p->path);
        jpatcher_parentpatcher_changed(p, project);
        return project;
    }
    t_symbol* kind = nullptr;
    if (info && dictionary_getsym(info, gensym("bkldtype"), &kind) == KEL_ERR_NONE && kind && std::strlen(kind->s_name) == 4) {
        const char* c = kind->s_name;
        object_method(project, gensym("setbkldtype"), (void*)(intptr_t)KEL_FOURCC(c[0], c[1], c[2], c[3]));
    }
    char folder[MAX_FILENAME_CHARS] = "";
    object_method(project, gensym("getfoldername"), folder);
    if (folder[0] && p->collective) rename_top_patcher((t_xpcoll*)p->collective, folder);
    // The window is titled by the device's name, whatever title its patcher text carried.
    p->title = gensym("");
    t_atom_long vol = 0;
    if (info) dictionary_getlong(info, gensym("vol"), &vol);
    jpatcher_filename(p, name ? name->s_name : "", vol ? short(vol) : kNoFolder);
    defer_low(p, (method)unfreeze_deferred, nullptr, 0, nullptr);
    return project;
}

namespace {

// The patcher's project window comes forward.
void showproject_method(t_jpatcher* p) {
    t_object* x = jpatcher_getproject(p);
    if (x && zgetfn(x, gensym("vis"))) object_method(x, gensym("vis"));
}
void resolveconflicts_method(t_jpatcher* p) {
    auto resolve = patcher_hooks()->resolve_conflicts;
    if (p->collective && resolve) resolve((t_object*)p);
}

} // namespace

namespace kelpatch {

void jpatcher_addprojectmessages(t_class* c) {
    class_addmethod(c, (method)showproject_method, "showproject", 0);
    class_addmethod(c, (method)resolveconflicts_method, "resolveconflicts", 0);
    class_addmethod(c, (method)getproject_method, "getproject", A_CANT, 0);
    class_addmethod(c, (method)embedproject_method, "embedproject", A_CANT, 0);
    class_addmethod(c, (method)frontcoll_method, "frontcoll", A_CANT, 0);
    class_addmethod(c, (method)setcoll_method, "setcoll", A_CANT, 0);
    class_addmethod(c, (method)holdsbkld_method, "holdsbkld", A_CANT, 0);
    const long hidden = ATTR_GET_OPAQUE_USER | ATTR_SET_OPAQUE_USER;
    class_addattr(c, attribute_new("project", gensym("object"), hidden, ACCESS(project_get), ACCESS(project_set)));
    class_addattr(c, attribute_new("collective", gensym("object"), hidden, ACCESS(collective_get), ACCESS(collective_set)));
    for (const char* name : {"project", "collective"})
        class_attr_addattr_parse(c, name, "invisible", gensym("long"), 0, "1");
}

void jpatcher_project_forget(t_jpatcher* p) {
    jpatcher_setproject(p, nullptr);
    jpatcher_setcoll(p, nullptr);
}

} // namespace kelpatch
