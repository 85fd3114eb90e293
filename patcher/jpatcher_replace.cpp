// Boxes made by the old creation messages, boxes replaced by others in place
// (keeping id, position and cords), the patcher as a bpatcher box, edits allowed on
// abstractions, the list of files a patcher uses, box updates before the first
// display, and the kernel's obtrusive errors reaching the patcher.
#include "patcher/kel_patcher_hooks.h"
#include "patcher/patcher_impl.h"

#include "files/kel_path.h"
#include "patcher/kel_boxtext.h"
#include "sched/kel_qelem.h"
#include "sched/kel_systhread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace kelpatch;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }
t_object* as_obj(void* x) { return static_cast<t_object*>(x); }

bool get_rect(t_dictionary* d, t_symbol* key, double out[4]) {
    long ac = 0;
    t_atom* av = nullptr;
    if (dictionary_getatoms(d, key, &ac, &av) != KEL_ERR_NONE || ac < 4 || !av) return false;
    for (int i = 0; i < 4; i++) out[i] = atom_getfloat(av + i);
    return true;
}

void put_doubles(t_dictionary* d, t_symbol* key, std::initializer_list<double> v) {
    std::vector<t_atom> a(v.size());
    size_t i = 0;
    for (double x : v) atom_setfloat(&a[i++], x);
    dictionary_appendatoms(d, key, (long)a.size(), a.data());
}

void copy_text(t_dictionary* d, t_symbol* key, const char* text) {
    if (text && *text) dictionary_appendstring(d, key, text);
}

// The box dictionary inside a patcher dictionary: boxes[0]["box"]; the error code when missing.
t_kel_err box_dictionary_in(t_dictionary* pd, t_dictionary** out) {
    long ac = 0;
    t_atom* av = nullptr;
    t_kel_err err = dictionary_getatoms(pd, names().boxes, &ac, &av);
    if (err != KEL_ERR_NONE) return err;
    if (ac < 1 || !av || av[0].a_type != A_OBJ) return KEL_ERR_GENERIC;
    t_dictionary* entry = (t_dictionary*)av[0].a_w.w_obj;
    t_object* inner = nullptr;
    err = dictionary_getdictionary(entry, names().box_key, &inner);
    if (err != KEL_ERR_NONE) return err;
    if (!inner) return KEL_ERR_GENERIC;
    *out = (t_dictionary*)inner;
    return KEL_ERR_NONE;
}

// The old text form of the standard controls that read no old arguments themselves:
// "button" and "toggle" x, y and one size (square); "number" and "flonum" x, y, width and
// the font information (size in the low 16 bits), as an object box's.
bool standard_control_args(t_dictionary* d, t_symbol* cls, const std::vector<t_atom>& rest) {
    auto at = [&](size_t i) { return i < rest.size() ? atom_getfloat(&rest[i]) : 0.0; };
    if (cls == sym("button") || cls == sym("toggle")) {
        double size = rest.size() > 2 ? at(2) : 20.0;
        put_doubles(d, ps_patching_rect, {at(0), at(1), size, size});
        return true;
    }
    if (cls == sym("number") || cls == sym("flonum")) {
        std::vector<t_atom> four(rest.begin(), rest.begin() + (long)std::min<size_t>(rest.size(), 4));
        while (four.size() < 4) {
            t_atom z;
            atom_setlong(&z, 0);
            four.push_back(z);
        }
        jnewobj_stdargs(d, cls, 4, four.data());
        return true;
    }
    return false;
}

} // namespace

// ---- old creation messages ----

KEL_API t_jbox* jpatcher_newinstance(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv) {
    if (!p || !s || (argc > 0 && !argv)) return nullptr;
    const Names& n = names();
    t_symbol* cls = s;
    std::vector<t_atom> rest(argv, argv + std::max(argc, 0L));
    if (s == sym("user")) {
        if (rest.empty() || rest[0].a_type != A_SYM) return nullptr;
        cls = rest[0].a_w.w_sym;
        rest.erase(rest.begin());
        if (cls == sym("com")) {
            cls = n.comment;
            t_atom two;
            atom_setsym(&two, sym("twobytecomment"));
            rest.insert(rest.begin(), two);
        }
    } else if (s == sym("vpicture")) {
        cls = sym("imgframe");
    }
    Binding bindP(n.pound_P, p);
    short olddefault = path_getdefault();
    if (p->path) path_setdefault((short)p->path, 0);
    t_class* c = class_findbyname_casefree(n.boxns, cls);
    t_object* made = nullptr;
    if (c && (class_getflags(c) & CLASS_FLAG_UIOBJECT)) {
        t_dictionary* d = dictionary_new();
        dictionary_appendobject_flags(d, n.pound_P, as_obj(p), OBJ_FLAG_REF);
        std::vector<t_atom> args;
        t_atom da;
        atom_setobj(&da, d);
        args.push_back(da);
        // A box class converts the old argument list into its dictionary itself.
        static t_symbol* const stdargs = gensym("stdargs");
        method convert = class_method(c, stdargs);
        if (cls == n.newex || cls == n.newobj) jnewobj_stdargs(d, cls, (long)rest.size(), rest.data());
        else if (convert && convert != (method)method_false)
            ((void* (*)(t_dictionary*, t_symbol*, long, t_atom*))convert)(d, cls, (long)rest.size(), rest.data());
        else if (!standard_control_args(d, class_nameget(c), rest)) args.insert(args.end(), rest.begin(), rest.end());
        made = (t_object*)object_new_typed(n.boxns, class_nameget(c), (long)args.size(), args.data());
        dictionary_chuckentry(d, n.pound_P);
        object_free(as_obj(d));
    } else if (c) {
        std::vector<t_atom> args(1);
        atom_setobj(&args[0], p);
        args.insert(args.end(), rest.begin(), rest.end());
        made = (t_object*)object_new_typed(n.boxns, class_nameget(c), (long)args.size(), args.data());
    }
    t_jbox* b = made && object_valid(made) ? jpatcher_getjboxfromobj(p, made) : nullptr;
    if (made && !b) object_free(made);   // an object with no box has no place in the patcher
    if (!b) {
        t_dictionary* d = dictionary_new();
        put_doubles(d, ps_patching_rect,
                    {rest.size() > 0 ? atom_getfloat(&rest[0]) : 0.0, rest.size() > 1 ? atom_getfloat(&rest[1]) : 0.0,
                     100.0, 20.0});
        b = jpatcher_makejuibogus(p, cls, d);
        object_free(as_obj(d));
    }
    if (b) {
        jpatcher_offsetobject(p, b);
        p->newest = b;
    }
    path_setdefault(olddefault, 0);
    return b;
}

// ---- replacing boxes ----

KEL_API t_kel_err jpatcher_replace(t_jpatcher* p, t_symbol*, long argc, t_atom* argv) {
    if (!p || argc < 2 || !argv || argv[0].a_type != A_OBJ || !argv[0].a_w.w_obj ||
        object_classname(argv[0].a_w.w_obj) != names().dictionary)
        return -1;
    t_dictionary* pd = (t_dictionary*)argv[0].a_w.w_obj;
    t_dictionary* bd = nullptr;
    if (t_kel_err err = box_dictionary_in(pd, &bd); err != KEL_ERR_NONE) return err;
    long first = 1;
    long flag = 0;
    if (argv[1].a_type == A_LONG) {
        flag = (long)argv[1].a_w.w_long;
        first = 2;
    }
    double size[4] = {0, 0, 0, 0}, psize[4] = {0, 0, 0, 0};
    get_rect(bd, ps_patching_rect, size);
    get_rect(bd, ps_presentation_rect, psize);
    const Names& n = names();
    t_kel_err result = KEL_ERR_NONE;
    for (long i = first; i < argc; i++) {
        t_jbox* old = jpatcher_boxfromatom(p, argv + i);
        if (!old) continue;
        long nlines = 0;
        t_atom* lines = nullptr;
        long ndicts = 0;
        t_atom* dicts = nullptr;
        jpatcher_getsemiconnectedlines(p, old, &nlines, &lines);
        result = jpatcher_linestodictionaries(nlines, lines, &ndicts, &dicts);
        if (lines) sysmem_freeptr(lines);

        dictionary_appendsym(bd, ps_id, old->id ? old->id : n.empty);
        if (old->varname && old->varname != n.empty) dictionary_appendsym(bd, ps_varname, old->varname);
        if (flag) {
            copy_text(bd, n.annotation, old->annotation);
            copy_text(bd, n.hint, old->hint);
            dictionary_appendlong(bd, ps_background, old->background);
            dictionary_appendlong(bd, ps_hidden, old->hidden);
            dictionary_appendlong(bd, ps_ignoreclick, old->ignoreclick);
        }
        t_rect r{0, 0, 0, 0};
        jbox_get_patching_rect(old, &r);
        if (size[2] != 0 && size[3] != 0) {
            put_doubles(bd, ps_patching_rect, {r.x, r.y, size[2], size[3]});
        } else {
            dictionary_deleteentry(bd, ps_patching_rect);
            put_doubles(bd, n.patching_position, {r.x, r.y});
        }
        if (jbox_get_presentation(old)) {
            t_rect pr{0, 0, 0, 0};
            jbox_get_presentation_rect(old, &pr);
            double w = psize[2], h = psize[3];
            if (w == 0 || h == 0) w = size[2], h = size[3];
            if (w != 0 && h != 0) {
                put_doubles(bd, ps_presentation_rect, {pr.x, pr.y, w, h});
            } else {
                dictionary_deleteentry(bd, ps_presentation_rect);
                put_doubles(bd, sym("presentation_position"), {pr.x, pr.y});
            }
            dictionary_appendlong(bd, ps_presentation, 1);
        } else {
            dictionary_deleteentry(bd, ps_presentation);
            dictionary_deleteentry(bd, ps_presentation_rect);
        }
        dictionary_deleteentry(bd, sym("orderbefore"));
        dictionary_deleteentry(bd, n.orderfront);
        if (t_jbox* next = jbox_get_nextobject(old); next && next->id)
            dictionary_appendsym(bd, sym("orderbefore"), next->id);
        else
            dictionary_appendlong(bd, n.orderfront, 1);

        t_atom a;
        atom_setobj(&a, old);
        jpatcher_remove(p, nullptr, 1, &a);
        dictionary_appendatoms_flags(pd, n.lines, ndicts, dicts, 0);   // the dictionary owns the cord entries now
        if (dicts) sysmem_freeptr(dicts);
        jpatcher_pastefromdictionary(p, pd);
        dictionary_deleteentry(pd, n.lines);
    }
    return result;
}

namespace kelpatch {

// "script replace NAME SELECTOR ARGS": the named box gives way to the one the message makes.
void script_replace(t_jpatcher* p, t_jbox* old, t_symbol* name, t_symbol* selector, long ac, t_atom* av) {
    bool began = !jpatcher_lognewobjects_active(p);
    jpatcher_beginlognewobjects(p);
    long before = jpatcher_getnewobjectssize(p);
    t_atom rv;
    atom_setobj(&rv, nullptr);
    {
        Binding bindP(names().pound_P, p);
        object_method_typed(p, selector, ac, av, &rv);
    }
    long count = 0;
    t_atom* made = nullptr;
    t_jbox* b = nullptr;
    if (jpatcher_getnewobjects(p, &count, &made) == KEL_ERR_NONE && count > before)
        b = (t_jbox*)made[before].a_w.w_obj;
    if (made) sysmem_freeptr(made);
    if (b && b != old) {
        jbox_set_varname(old, names().empty);
        jpatcher_forceboxname(p, b, name);
        t_dictionary* d = dictionary_new();
        t_atom a;
        atom_setobj(&a, b);
        jpatcher_appendboxestodictionary(p, d, 1, &a);
        object_free(b);
        t_atom args[2];
        atom_setobj(args, d);
        atom_setobj(args + 1, old);
        jpatcher_replace(p, nullptr, 2, args);
        object_free(as_obj(d));
    }
    if (began) jpatcher_endlognewobjects(p);
}

} // namespace kelpatch

// ---- the patcher as a bpatcher box ----

KEL_API t_kel_err jpatcher_transform_tobpatcher(t_jpatcher* p, t_jbox*, t_dictionary** out) {
    if (!p || !out) return -1;
    *out = nullptr;
    std::string text;
    if (p->path && p->filename && p->filename != names().empty) {
        std::string quoted;
        for (const char* c = p->filename->s_name; *c; c++) {
            if (*c == '"' || *c == '\\') quoted += '\\';
            quoted += *c;
        }
        text = "@kelclass bpatcher @name \"" + quoted + "\"";
    } else {
        text = "@kelclass bpatcher @embed 1";
    }
    long ac = 0;
    t_atom* av = nullptr;
    if (text_toatoms(text.c_str(), &ac, &av) != KEL_ERR_NONE || ac <= 0) {
        if (av) sysmem_freeptr(av);
        return -1;
    }
    t_dictionary* d = dictionary_new();
    attr_args_dictionary(d, (short)ac, av);
    sysmem_freeptr(av);
    if (!(p->path && p->filename && p->filename != names().empty)) jpatcher_appendtodictionary(p, d);
    *out = d;
    return KEL_ERR_NONE;
}

// ---- edits allowed on abstractions ----

namespace {

bool& edited_flag(t_jpatcher* p) { return impl(p)->views_state().editedabstraction; }

} // namespace

KEL_API long jpatcher_allowmod_fun(t_jpatcher* p, void*) {
    if (p && p->impl && !p->path) edited_flag(p) = true;
    return 0;
}

KEL_API void jpatcher_allowmod(t_jpatcher* p) {
    t_jpatcher* owner = p;
    for (int depth = 0; owner && !owner->path && depth < JPATCHER_MAX_DEPTH; depth++) owner = jpatcher_getparentpatcher(owner);
    if (!owner || !owner->path || !owner->impl) return;
    edited_flag(owner) = true;
    jpatcher_traverse_flags(owner, jpatcher_allowmod_fun, nullptr, nullptr, 0);
    // An old-format file keeps its file name apart, so edits are not saved back into it:
    // the window says so with the help layer's clue (a build without it says nothing).
    auto clue = patcher_hooks()->clue_message;
    if (!owner->legacy_loaded || !clue) return;
    char* head = nullptr;
    char* text = nullptr;
    if (clue("jpatcher", "allowmodwarning", &head, &text) > 0 && text && *text)
        jpatcher_error_obtrusive_owner(owner, nullptr, text, nullptr, 0, nullptr, nullptr, nullptr);
}

KEL_API long jpatcher_get_editedabstraction(t_jpatcher* p) {
    return p && p->impl && impl(p)->viewstate && impl(p)->viewstate->editedabstraction ? 1 : 0;
}


// ---- the files a patcher uses ----

namespace {

struct FileItem {
    bool patcher;
    std::string name;    // patcher name or class name, for sorting and uniqueness
    std::string shown;   // file name, or "CLASS.klo"
    std::string folder;
    std::string label;
};

long collect_file(void* item, void* arg) {
    auto* items = static_cast<std::vector<FileItem>*>(arg);
    t_object* o = static_cast<t_object*>(item);
    if (!o || !object_valid(o)) return 0;
    auto have = [&](bool patcher, const std::string& name) {
        return std::any_of(items->begin(), items->end(),
                           [&](const FileItem& f) { return f.patcher == patcher && f.name == name; });
    };
    if (jpatcher_is_patcher(o)) {
        t_jpatcher* sp = (t_jpatcher*)o;
        t_symbol* fp = jpatcher_get_filepath(sp);
        if (!fp || fp == names().empty) return 0;
        std::string name = sp->name ? sp->name->s_name : "";
        if (have(true, name)) return 0;
        std::string shown = sp->filename && sp->filename != names().empty ? sp->filename->s_name
                            : sp->title && sp->title != names().empty ? sp->title->s_name
                                                                       : name;
        items->push_back({true, name, shown, fp->s_name, ""});
        return 0;
    }
    t_class* c = object_class(o);
    short path = c ? class_getpath(c) : 0;
    if (!path) return 0;
    std::string cname = class_nameget(c)->s_name;
    if (have(false, cname)) return 0;
    char folder[2048] = "";
    path_topathname(path, "", folder);
    const char* label = zgetfn(o, sym("dsp64")) ? "Rux64 Object   " : zgetfn(o, sym("dsp")) ? "Rux32 Object   " : "Kel Object     ";
    items->push_back({false, cname, cname + ".klo", folder, label});
    return 0;
}

} // namespace

// The lines of "listfiles", heading first.
long kelpatch::listfiles_lines(t_jpatcher* p, std::vector<std::string>* out) {
    if (!p || !out) return -1;
    const char* pname = p->name ? p->name->s_name : "";
    char line[2048];
    std::snprintf(line, sizeof line, "Externals and subpatcher files for %s:\n", pname);
    out->push_back(line);
    std::vector<FileItem> items;
    jpatcher_iterate(p, collect_file, &items, 1, nullptr);
    std::stable_sort(items.begin(), items.end(), [](const FileItem& a, const FileItem& b) {
        if (a.patcher != b.patcher) return a.patcher;
        return a.name < b.name;
    });
    size_t width = 0;
    for (const FileItem& f : items) width = std::max(width, f.shown.size());
    for (const FileItem& f : items) {
        std::string left = f.patcher ? "Abstraction    " + f.shown : f.label + f.shown;
        if (left.size() < width + 19) left.resize(width + 19, ' ');
        out->push_back(left + f.folder + "\n");
    }
    return 0;
}

KEL_API void jpatcher_listfiles(t_jpatcher* p) {
    if (!p) return;
    t_object* ed = (t_object*)object_new_typed(names().nobox, sym("jed"), 0, nullptr);
    if (!ed) return;
    char title[2048];
    std::snprintf(title, sizeof title, "File List (%s)", p->name ? p->name->s_name : "");
    object_attr_setsym(ed, sym("title"), gensym(title));
    std::vector<std::string> lines;
    listfiles_lines(p, &lines);
    for (const std::string& l : lines) object_method(ed, sym("inserttext"), (void*)l.c_str(), (void*)sym("utf-8"));
    object_attr_setlong(ed, sym("dirty"), 0);
}

// ---- box updates before the first display ----

// A box made while no view showed it applies the layout it kept (width fitted to its text,
// its line counts), then checks its rectangles.
KEL_API void jpatcher_update_box_before_vis(t_jbox* b) {
    if (!b || !(b->state & JBOX_STATE_DEFERRED)) return;
    b->state &= ~JBOX_STATE_DEFERRED;
    static t_symbol* const boxtextinfo = gensym("boxtextinfo");
    t_object* info = nullptr;
    bool kept = object_obex_lookup(b, boxtextinfo, &info) == 0 && info;
    // Old message text gives a box no height: its text decides it once it can be laid out.
    bool sizeless = b->patching_rect.width <= 0 || b->patching_rect.height <= 0;
    if (!kept && !sizeless) return;
    if (kept) jbox_applyboxtextinfo(b);
    jbox_validaterects(b);
}

KEL_API void jpatcher_update_boxes_before_vis(t_jpatcher* p) {
    if (!p || !p->impl) return;
    std::vector<t_jbox*> boxes(impl(p)->boxes.begin(), impl(p)->boxes.end());
    for (t_jbox* b : boxes) jpatcher_update_box_before_vis(b);
}

// ---- the kernel's obtrusive errors ----

namespace {

void raise_deferred(t_object* x, t_symbol* text, short, t_atom*);

// The box that shows the object: the object itself when it is a box, else the one under "#B".
t_jbox* box_showing(t_object* x) {
    t_object* found = nullptr;
    if (object_obex_lookup(x, names().pound_B, &found) == 0 && found && object_valid(found)) return (t_jbox*)found;
    t_class* c = object_class(x);
    if (c && (class_getflags(c) & CLASS_FLAG_UIOBJECT) && extra((t_jbox*)x)) return (t_jbox*)x;
    return nullptr;
}

long hook_error_obtrusive(t_object* x, const char* text) {
    t_jbox* b = box_showing(x);
    t_jpatcher* p = b ? b->patcher : nullptr;
    if (!p || !jpatcher_is_patcher(p)) return 0;
    if (!systhread_ismainthread()) {
        defer(x, (method)(void (*)(void))raise_deferred, gensym(text), 0, nullptr);
        return 1;
    }
    jpatcher_error_obtrusive(p, x, text, nullptr, nullptr, nullptr);
    return 1;
}

void raise_deferred(t_object* x, t_symbol* text, short, t_atom*) {
    if (x && object_valid(x) && !hook_error_obtrusive(x, text->s_name)) object_error(x, "%s", text->s_name);
}

} // namespace

namespace kelpatch {
void jpatcher_replace_init() {
    kel_hooks()->error_obtrusive = hook_error_obtrusive;
    jpatcher_globalnames_init();
}
} // namespace kelpatch

// ---- the class's messages of this file ----

namespace {

void* newinstance_method(t_jpatcher* p, t_symbol* s, long ac, t_atom* av) { return jpatcher_newinstance(p, s, ac, av); }
void* replace_method(t_jpatcher* p, t_symbol* s, long ac, t_atom* av) {
    return (void*)(intptr_t)jpatcher_replace(p, s, ac, av);
}
void* setclassnamespace_method(t_jpatcher* p, t_symbol* ns) {
    if (ns && ns != names().empty) p->classnamespace = ns;
    return nullptr;
}
void* getassoc_method(t_jpatcher* p) { return jpatcher_getassoc(p); }
void* setassoc_method(t_jpatcher* p, t_object* o) {
    jpatcher_setassoc(p, o);
    return nullptr;
}

} // namespace

namespace kelpatch {
// The old creation messages.
void jpatcher_registerinternals(t_class* c) {
    for (const char* word : {"button", "toggle", "slider", "message", "newobj", "newex", "comment", "number", "flonum",
                             "inlet", "outlet", "user", "bpatcher", "vpicture", "preset"})
        class_addmethod(c, KEL_METHOD(newinstance_method), word, A_GIMME, 0);
}

void jpatcher_addreplacemessages(t_class* c) {
    class_addmethod(c, KEL_METHOD(replace_method), "replace", A_GIMME, 0);
    jpatcher_registerinternals(c);
    class_addmethod(c, KEL_METHOD(jpatcher_allowmod), "allowmod", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_listfiles), "listfiles", 0);
    class_addmethod(c, KEL_METHOD(jpatcher_transform_tobpatcher), "transform_tobpatcher", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_filename), "filename", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(setclassnamespace_method), "setclassnamespace", A_SYM, 0);
    class_addmethod(c, KEL_METHOD(getassoc_method), "getassoc", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(setassoc_method), "setassoc", A_CANT, 0);
    // The patcher's own functions, reachable by message from code.
    class_addmethod(c, KEL_METHOD(jpatcher_deleteobj), "deleteobj", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_baglines), "baglines", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_restorelines), "restorelines", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_boxspan), "boxspan", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_hittest), "hittest", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_findconnected), "findconnected", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_getneighbors), "getneighbors", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_iterate), "iterate", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_traverse), "traverse", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_traverseunique), "traverseunique", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_traverseclear), "traverseclear", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_getparent), "getparent", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_release_resources), "releaseresources", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_write), "write", 0);
    class_addmethod(c, KEL_METHOD(jpatcher_writeas), "writeas", 0);
}
} // namespace kelpatch

// ---- the patcher's file ----

// Sets the file the patcher is saved to: "name" without the suffix, "filename" as given
// (old-format documents keep only the name), and the watch on the file's folder.
KEL_API void jpatcher_filename(t_jpatcher* p, const char* name, short path) {
    if (!p || !name) return;
    std::string stripped(name, strnlen(name, 511));
    for (const char* suffix : {".kelpat", ".json"}) {
        size_t n = std::strlen(suffix);
        if (stripped.size() > n && stripped.compare(stripped.size() - n, n, suffix) == 0) {
            stripped.resize(stripped.size() - n);
            break;
        }
    }
    p->path = path;
    p->name = gensym(stripped.c_str());
    if (!p->legacy_loaded) p->filename = gensym(name);
    jpatcher_watchfile(p);
    jpatcher_patchernotify(p, sym("filepath"));
    jpatcher_patchernotify(p, sym("title"));
}

// ---- global patcher names, atom helpers, files and tall object boxes ----

namespace {
t_hashtab* s_global_names = nullptr;
}

// A name free in the table of global patcher names (or already this patcher's): the name
// itself, else "NAME[1]", "NAME[2]" …
KEL_API t_symbol* jpatcher_uniqueglobalpatchername(t_jpatcher* p, t_symbol* name) {
    if (!name) return nullptr;
    auto free_for = [p](t_symbol* s) {
        t_object* held = nullptr;
        return !s_global_names || hashtab_lookup(s_global_names, s, &held) != KEL_ERR_NONE || held == (t_object*)p;
    };
    if (free_for(name)) return name;
    char buf[512];
    for (long i = 1;; i++) {
        std::snprintf(buf, sizeof buf, "%s[%ld]", name->s_name, i);
        t_symbol* s = gensym(buf);
        if (free_for(s)) return s;
    }
}

KEL_API void jpatcher_quittask(void*) {
    if (!s_global_names) return;
    object_unregister((t_object*)s_global_names);
    hashtab_flags(s_global_names, OBJ_FLAG_REF);   // the patchers are not the table's to free
    object_free((t_object*)s_global_names);
    s_global_names = nullptr;
}

namespace kelpatch {

void jpatcher_globalnames_init() {
    if (s_global_names) return;
    s_global_names = hashtab_new(0);
    hashtab_flags(s_global_names, OBJ_FLAG_REF);
    object_register(names().nobox, gensym("__pattr_marker_tab"), (t_object*)s_global_names);
    // The application's quit steps run jpatcher_quittask.
}

t_kel_err globalpatchername_set(t_jpatcher* p, long ac, t_atom* av) {
    if (!s_global_names) return -1;
    const Names& n = names();
    t_object* held = nullptr;
    if (p->globalpatchername && p->globalpatchername != n.empty &&
        hashtab_lookup(s_global_names, p->globalpatchername, &held) == KEL_ERR_NONE && held == (t_object*)p) {
        hashtab_chuckkey(s_global_names, p->globalpatchername);
        p->globalpatchername = n.empty;
    }
    if (ac > 0 && av && av[0].a_type == A_SYM && av[0].a_w.w_sym != n.empty) {
        t_symbol* unique = jpatcher_uniqueglobalpatchername(p, av[0].a_w.w_sym);
        hashtab_storeflags(s_global_names, unique, (t_object*)p, OBJ_FLAG_REF);
        p->globalpatchername = unique;
    }
    jpatcher_note_edit(p);
    return 0;
}

// A freed patcher leaves the table.
void jpatcher_globalnames_forget(t_jpatcher* p) {
    t_object* held = nullptr;
    if (s_global_names && p->globalpatchername && hashtab_lookup(s_global_names, p->globalpatchername, &held) == 0 &&
        held == (t_object*)p)
        hashtab_chuckkey(s_global_names, p->globalpatchername);
}

} // namespace kelpatch

KEL_API t_kel_err atom_copyargv(long count, const t_atom* atoms, t_atom** copy) {
    if (count == 0) return 0;
    if (count < 0 || !atoms || !copy) return -1;
    if (!*copy) *copy = (t_atom*)sysmem_newptr((long)(count * sizeof(t_atom)));
    if (!*copy) return -1;
    std::memcpy(*copy, atoms, count * sizeof(t_atom));
    return 0;
}

KEL_API t_kel_err jpatcher_atomrealloc(long count, long* size, t_atom** array) {
    if (!size || !array || count < 0) return -1;
    if (count == 0) {
        *size = 0;
        return 0;
    }
    if (*array && *size == count) return 0;
    t_atom* fresh = *array ? (t_atom*)sysmem_resizeptr(*array, (long)(count * sizeof(t_atom)))
                           : (t_atom*)sysmem_newptr((long)(count * sizeof(t_atom)));
    if (!fresh) {
        *size = 0;
        return -1;
    }
    *array = fresh;
    *size = count;
    return 0;
}

KEL_API t_symbol* jpatcher_getfilepath(t_jpatcher* p) { return jpatcher_get_filepath(p); }

// The full path of the patcher's folder, or the empty symbol without one.
KEL_API t_symbol* jpatcher_getpathname(t_jpatcher* p) {
    if (!p || !p->path) return names().empty;
    char full[2048] = "";
    if (path_topathname((short)p->path, "", full) != 0 || !*full) return names().empty;
    return gensym(full);
}

// Cords repaint in their colours and follow their ends.
KEL_API void jpatcher_updateline_func(t_jpatchline* l, void*, void*, void*) {
    if (l) jpatchline_notifychanged(l);
}

// Object boxes recompute their height for the "tallnewobj" setting.
KEL_API void jpatcher_updatetallnewobj(t_jpatcher* p) {
    if (!p || !p->impl) return;
    static t_symbol* const updatetextmargins = gensym("updatetextmargins");
    std::vector<t_jbox*> boxes(impl(p)->boxes.begin(), impl(p)->boxes.end());
    for (t_jbox* b : boxes) {
        if (object_classname(b) != names().newobj) continue;
        if (zgetfn((t_object*)b, updatetextmargins)) object_method(b, updatetextmargins, p);
        t_rect r{0, 0, 0, 0};
        jbox_get_patching_rect(b, &r);
        jbox_set_patching_rect(b, &r);
        for (t_jpatchline* l : std::vector<t_jpatchline*>(cords_at(p, b))) jpatchline_notifychanged(l);
        jbox_redraw(b);
    }
}

// The object the patcher is associated with (the one that opened it for editing), or null.
KEL_API t_object* jpatcher_getassoc(t_jpatcher* p) {
    return p && p->impl && impl(p)->viewstate ? impl(p)->viewstate->assoc : nullptr;
}

// An object that stands for the patcher (a host holding it); such a patcher is no
// document of its own for the workspace.
KEL_API void jpatcher_setassoc(t_jpatcher* p, t_object* o) {
    if (p && p->impl) kelpatch::impl(p)->views_state().assoc = o;
}
