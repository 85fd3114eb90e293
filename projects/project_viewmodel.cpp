// The project's side of the project view: categories, items, drags, drops and the
// contextual menus, the search-path slots and the file-usage reports.
#include "projects/kel_projectview.h"
#include "projects/project_internal.h"
#include "projects/kel_archives.h"
#include "data/linklist.h"
#include "files/kel_fileformat.h"
#include "patcher/kel_jdrag.h"
#include "kernel/kel_classes.h"
#include "patcher/jpatcher.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <vector>

using namespace kelproject;

namespace {

// Answers the messages a project view sends to its project, which project_view_addmethods binds by
// name to the functions here. Callers name a category by symbol and an item by its position;
// cat_index and item_at turn that pair into a record, and a null or unknown category becomes -1 or
// null. Edits change the item lists, then report through project_post_change or project_savelater.
// The menu builders and the menu result handlers agree only by entry position, so they have to
// change together. Search-path slots count from 1, while the entries behind them count from 0.
long cat_index(void* cat) { return cat ? project_resolve_catname((t_symbol*)cat) : -1; }

t_projectitem* item_at(t_project* x, void* cat, long index) {
    long c = cat_index(cat);
    return c < 0 ? nullptr : project_getitem(x, c, index);
}

// A category with an empty accepted list takes a drag of whatever kind, unless a refused kind
// matches. With a non-empty list at least one accepted kind must match. The refused kinds are
// tested last and win, so a drag that matches both lists is turned down.
bool matches_kinds(t_jdrag* d, long c) {
    const std::vector<t_symbol*>* accepted = nullptr;
    const std::vector<t_symbol*>* refused = nullptr;
    if (!category_kinds(c, &accepted, &refused)) return false;
    if (!accepted->empty()) {
        bool any = false;
        for (t_symbol* k : *accepted)
            if (jdrag_matchdragrole(d, k, 0)) any = true;
        if (!any) return false;
    }
    for (t_symbol* k : *refused)
        if (jdrag_matchdragrole(d, k, 0)) return false;
    return true;
}

// The test on x->view keeps a drag without a source object from counting as the project's own when
// there is no view: two null pointers would otherwise compare equal.
bool from_own_view(t_project* x, t_jdrag* d) { return x->view && jdrag_getobject(d, 0) == x->view; }

// Allocates a zeroed array of symbol pointers with room for at least one entry, so a count of 0
// still yields a real block. The builders pass the array out through their list argument and do
// not free it themselves.
t_symbol** menu(long count) { return (t_symbol**)sysmem_newptrclear((long)sizeof(t_symbol*) * (count > 0 ? count : 1)); }

// Makes a short-lived workspace object just to carry the folder and name to its revealinfinder
// message, then frees it. If the object can't be made, nothing happens.
void reveal(short folder, const char* name) {
    t_object* w = (t_object*)object_new(gensym("nobox"), gensym("workspace"));
    if (!w) return;
    t_atom av[2];
    atom_setlong(av, folder);
    atom_setsym(av + 1, gensym(name));
    object_method_typed(w, gensym("revealinfinder"), 2, av, nullptr);
    object_free(w);
}

void send_view(t_project* x, const char* msg) {
    if (x->view) object_method(x->view, gensym(msg));
}

// The project folder or one of the subfolders its filter lets through holds the name.
bool in_project_folder(t_project* x, const char* name) {
    short top = project_getprojectfolder(x);
    if (!top) return false;
    if (path_exists(top, name)) return true;
    for (auto& [sub, subname] : filtered_subfolders(top))
        if (path_exists(sub, name)) return true;
    return false;
}

// Dependency-only items that nothing depends on any more.
void prune_dependencies(t_project* x) {
    // The doomed items are gathered first and deleted in a second loop, because removing records
    // from a list while a range-for walks it would invalidate the iterators.
    std::vector<t_projectitem*> gone;
    for (auto& list : impl(x)->items)
        for (t_projectitem* s : list)
            if (!s->included && (!s->parents || linklist_getsize(s->parents) == 0)) gone.push_back(s);
    for (t_projectitem* s : gone) project_delete_dataspec(x, s, 1);
}

bool is_folder(short folder, const char* name) {
    struct stat st;
    std::string p = folder_posix(folder) + "/" + name;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "Update Dependencies": the patcher read and saved again (as .kelpat or .kelhelp) after
// a ".bak" copy of the file as it was.
void update_dependencies(t_project* x, t_projectitem* it) {
    if (!project_spec_ispatcher(it)) return;
    bool wasopen = false;
    if (t_object* p = it->patcher) {
        wasopen = true;
        // The project detaches and clears it->patcher before asking the window to close, so the
        // item no longer refers to a patcher that may be freed by wclose. openitempatchers goes
        // down with it, and both are put back below if the patcher is still valid afterwards.
        object_detach_byptr(x, p);
        it->patcher = nullptr;
        x->openitempatchers--;
        object_method(p, gensym("wclose"));
        if (object_valid(p)) {
            // It refused to close: it stays the item's patcher.
            object_attach_byptr_register(x, p, gensym("nobox"));
            it->patcher = p;
            x->openitempatchers++;
            return;
        }
    }
    char name[MAX_PATH_CHARS] = "";
    short folder = 0;
    long local = it->local;
    if (project_locate_dataspec(x, it, name, &folder, &local) == 0 && name[0]) {
        // The watcher goes before the backup and the save, so these writes are not seen as an
        // outside change to the file. A new watch is set once the item carries its final name.
        if (it->watcher) object_free(std::exchange(it->watcher, nullptr));
        std::string n = name, base = n, ext;
        size_t dot = n.rfind('.');
        // The split is at the last dot, which puts ".bak" before the extension. "synth.json" gives
        // base "synth" and ext ".json", hence a copy "synth.bak.json" and a save as
        // "synth.kelpat"; "synth.help" is saved as "synth.kelhelp". A name without a dot, "synth",
        // is copied to "synth.bak" and saved as "synth.kelpat".
        if (dot != std::string::npos) base = n.substr(0, dot), ext = n.substr(dot);
        path_copyfile(folder, name, folder, (base + ".bak" + ext).c_str());
        std::string saved = base + (ext.find(".help") != std::string::npos || ext.find(".kelhelp") != std::string::npos ? ".kelhelp" : ".kelpat");
        eventcontext_begin(EVENTCONTEXT_PATCHER, 0, nullptr, (t_object*)x);
        t_jpatcher* q = jpatcher_load(name, folder);
        eventcontext_end();
        if (q) {
            jpatcher_saveto(q, nullptr, saved.c_str(), folder, 0);
            object_free(q);
        }
        if (saved != it->name) {
            // The name is taken from the symbol table because the local string ends with this
            // block, while the item keeps the bare pointer.
            it->name = gensym(saved.c_str())->s_name;
            project_savelater(x);
        }
        project_watch_dataspec_forfile(x, it, folder);
    }
    // The patcher is struck from the parents of the other items first. Those that only it had
    // pulled in are then left without a parent, which is what prune_dependencies looks for. The
    // update and the reopening come after that, so they work on the pruned lists.
    for (auto& list : impl(x)->items)
        for (t_projectitem* s : list)
            if (s->parents) linklist_chuckobject(s->parents, it);
    prune_dependencies(x);
    project_update(x);
    if (wasopen) project_open_dataspec_vis(x, it, 1);
}

} // namespace

extern "C" {

KEL_API long project_item_viewflags(t_projectitem* s) {
    if (!s) return 0;
    return (s->toplevel ? PROJECTVIEW_TOPLEVEL : 0) | (s->included ? PROJECTVIEW_INCLUDED : 0) | (s->local ? PROJECTVIEW_LOCAL : 0) |
           (s->missing ? PROJECTVIEW_MISSING : 0) | (s->localchanged ? PROJECTVIEW_LOCALCHANGED : 0) | (s->mark ? PROJECTVIEW_MARKED : 0);
}

// Categories are tried in index order and the first match wins, so when a drag fits several, the
// lowest index takes it. A null drag or one that fits none gives -1.
KEL_API long project_cat_from_dragsource(void* drag) {
    if (!drag) return -1;
    for (long c = 0; c < PROJECT_NUMCATEGORIES; ++c)
        if (matches_kinds((t_jdrag*)drag, c)) return c;
    return -1;
}

// Slot 1 has a fixed name whatever its entry's label says. Other slots use their label, or a
// made-up name when the entry is absent or its label is null or empty: slot 3 looks up entry 2 and
// falls back to "project_searchpath_2".
KEL_API t_symbol* project_pathslot_getname(t_project* x, long slot) {
    if (slot == 1) return gensym("project default");
    t_projectsearchpath* e = project_searchpath_get(x, slot - 1);
    if (e && e->label && e->label->s_name[0]) return e->label;
    char text[64];
    std::snprintf(text, sizeof text, "project_searchpath_%ld", slot - 1);
    return gensym(text);
}

} // extern "C"

namespace {

// ---- the view model ----
void* vm_numcategories(t_project*) { return (void*)(intptr_t)PROJECT_NUMCATEGORIES; }
void* vm_categoryreference(t_project*, long index) { return project_catname(index); }
void* vm_numitems(t_project* x, void* cat) {
    long c = cat_index(cat);
    return (void*)(intptr_t)(c < 0 ? 0 : project_getnumitems(x, c));
}
// The record's details go out through the pointers, and a caller may pass null for those it does
// not want. The return value only tells whether the item exists; the strings remain the record's
// own, not copies.
void* vm_item(t_project* x, void* cat, long index, const char** name, const char** kind, long* flags) {
    t_projectitem* s = item_at(x, cat, index);
    if (!s) return nullptr;
    if (name) *name = s->name;
    if (kind) *kind = s->kind;
    if (flags) *flags = project_item_viewflags(s);
    return (void*)1;
}
void* vm_headername(t_project*, void* cat, t_symbol** out) {
    if (!out || cat_index(cat) < 0) return nullptr;
    char text[256];
    std::snprintf(text, sizeof text, "%s", ((t_symbol*)cat)->s_name);
    char upper[256];
    *out = gensym(string_firstupper(text, upper));
    return nullptr;
}
void* vm_headericon(t_project*, void*, const char** out) {
    if (out) *out = "";
    return nullptr;
}
void* vm_nothing(t_project*) { return nullptr; }
void* vm_doubleclicked(t_project* x, void* cat, long index) {
    if (t_projectitem* s = item_at(x, cat, index)) project_open_dataspec_vis(x, s, 1);
    return nullptr;
}
// The result points into one static buffer, so it holds only until the next call, and a caller
// that needs it longer must copy it. Missing items and those without a folder have no path to show
// and give their bare name.
void* vm_pathname(t_project* x, void* cat, long index, const char** out) {
    static char buffer[MAX_PATH_CHARS + 64];
    t_projectitem* s = item_at(x, cat, index);
    if (!s || !out) return nullptr;
    if (s->missing || s->folder == PROJECT_NOFOLDER) {
        std::snprintf(buffer, sizeof buffer, "%s", s->name);
    } else {
        char name[MAX_PATH_CHARS] = "";
        short folder = 0;
        long local = s->local;
        char full[MAX_PATH_CHARS] = "";
        if (project_locate_dataspec(x, s, name, &folder, &local) == 0 && path_topathname(folder, name, full) == 0)
            path_nameconform(full, buffer, PATH_STYLE_SLASH, PATH_TYPE_BOOT);
        else
            std::snprintf(buffer, sizeof buffer, "unable to locate %s", s->name);
    }
    *out = buffer;
    return nullptr;
}

bool split_pathname(t_atom* a, char* name, short* folder) {
    if (atom_gettype(a) != A_SYM) return false;
    return path_frompathname(atom_getsym(a)->s_name, folder, name) == 0;
}

// The drop is allowed only if every file's kind belongs to this category; one misfit or one atom
// that isn't a symbol refuses the whole set. A file of unknown kind is tried as "file". With no
// category there is nothing to compare against, and the caller's flag comes back as the answer.
void* vm_candropfiles(t_project*, void* cat, long flag, long ac, t_atom* av) {
    long c = cat_index(cat);
    if (!cat) return (void*)(intptr_t)flag;
    if (c < 0) return nullptr;
    for (long i = 0; i < ac; ++i) {
        char name[MAX_PATH_CHARS] = "";
        short folder = 0;
        if (!split_pathname(av + i, name, &folder)) return nullptr;
        t_symbol* kind = nullptr;
        if (filekind_getname(name, folder, &kind) != 0 || !kind) kind = gensym("file");
        if (project_find_cat(kind) != c) return nullptr;
    }
    return (void*)1;
}
void* vm_dropfiles(t_project* x, void* cat, long index, long ac, t_atom* av) {
    long added = 0;
    // Files go in after the item they were dropped on, and -1 stands for no given position.
    // Dropping two files on item 2 asks for positions 3 and 4, since the position moves on after
    // each added file and so keeps their order. Folders do not advance it.
    long at = cat && index >= 0 ? index + 1 : -1;
    for (long i = 0; i < ac; ++i) {
        char name[MAX_PATH_CHARS] = "";
        short folder = 0;
        if (!split_pathname(av + i, name, &folder)) continue;
        // An empty name means the path was split into a folder alone, so the folder itself is
        // added.
        if (!name[0]) {
            added += project_addfolder(x, folder) == 0;
            continue;
        }
        short inner = 0;
        // A folder may also arrive as its parent plus a name. It is then resolved to a folder id
        // of its own before being added, as project_addfolder takes an id and not a name.
        if (is_folder(folder, name) && path_getpath(folder, name, &inner) == 0 && inner) {
            added += project_addfolder(x, inner) == 0;
            continue;
        }
        t_projectitem* out = nullptr;
        if (project_add_file(x, name, folder, at, &out) || out) {
            ++added;
            if (at >= 0) ++at;
        }
    }
    if (added) project_post_change(x);
    return (void*)(intptr_t)(added ? 1 : 0);
}

void* project_item_acceptsdrag(t_project* x, void* cat, long, t_jdrag* d) {
    if (!d) return nullptr;
    // In sort mode a drag from the project's own view is refused, while drags from elsewhere are
    // still judged by kind.
    if (x->sortmode && from_own_view(x, d)) return nullptr;
    long c = cat ? cat_index(cat) : project_cat_from_dragsource(d);
    if (c < 0) return nullptr;
    return (void*)(intptr_t)(matches_kinds(d, c) ? 1 : 0);
}
void* project_item_dragdrop(t_project* x, void* cat, long index, t_jdrag* d) {
    if (!d) return nullptr;
    long c = cat_index(cat);
    // A drop outside a category picks the category from the dragged kind and goes to the end,
    // because the index has no meaning without the category it belongs to.
    if (!cat) {
        c = project_cat_from_dragsource(d);
        index = -1;
    }
    if (c < 0) return nullptr;
    const char* dragged = jdrag_getitemstring(d, 0, 0, 0);
    t_object* source = jdrag_getobject(d, 0);
    if (!dragged || !*dragged) return nullptr;
    bool own = from_own_view(x, d);
    auto& list = impl(x)->items[c];
    std::string lower = dragged;
    for (char& ch : lower) ch = (char)std::tolower((unsigned char)ch);
    t_projectitem* moved = nullptr;
    // A record with the dragged name, compared without regard to case, is taken out of the list
    // before the insertion. For a drag inside the view this is the move itself; the same record is
    // put back at its new place.
    for (size_t i = 0; i < list.size(); ++i)
        if (!strcasecmp(list[i]->name, lower.c_str())) {
            moved = list[i];
            list.erase(list.begin() + (long)i);
            break;
        }
    if (moved && !own) {
        // A drag from elsewhere of a name the category has: the old record goes.
        project_free_dataspec(x, moved);
        moved = nullptr;
    }
    if (!moved) {
        t_symbol* kind = source ? object_attr_getsym(source, gensym("dragrole")) : nullptr;
        if (!kind || !kind->s_name[0]) kind = gensym("file");
        // The item is marked as top only when it enters an empty "patchers" category. The test
        // runs after the erase above, so replacing the only patcher there counts as well.
        bool top = project_catname(c) == gensym("patchers") && list.empty();
        moved = project_init_dataspec(dragged, kind->s_name, 1, 0, top ? 1 : 0, 0);
        if (!moved) return (void*)1;
    }
    // A drag from the own view lands at the index itself, one from elsewhere after it. With A, B,
    // C, moving A to index 2 first leaves B, C and then gives B, C, A. The clamp below is needed
    // because the erase may have shortened the list, and inserting past its end would be
    // undefined.
    long at = index < 0 ? (long)list.size() : own ? index : index + 1;
    if (at > (long)list.size()) at = (long)list.size();
    list.insert(list.begin() + at, moved);
    project_searchpath_changed(x);
    project_post_change(x);
    return (void*)1;
}
void* vm_dragdescription(t_project* x, void* cat, long index, t_symbol** name, t_symbol** kind) {
    t_projectitem* s = item_at(x, cat, index);
    if (!s) return nullptr;
    if (name) *name = gensym(s->name);
    if (kind) *kind = gensym(s->kind);
    return (void*)1;
}

// The answer goes out through count and list; the return value is null on every path. An entry
// that starts with "(" is shown disabled and "-" is a separator. Positions must match the cases in
// project_contextualmenuresult, which is why the four-entry menu keeps "Remove From Project" at 3,
// as in the full menu.
void* project_getcontextualmenu(t_project* x, void* cat, long index, long* count, t_symbol*** list) {
    t_projectitem* s = item_at(x, cat, index);
    if (!s || !count || !list) return nullptr;
    *count = 0;
    *list = nullptr;
    bool embedded = s->folder == PROJECT_NOFOLDER || s->embedded;
    if (project_isdevice(x) && embedded) {
        if (!(*list = menu(1))) return nullptr;
        (*list)[0] = gensym("Open");
        *count = 1;
        return nullptr;
    }
    if (!project_has_path(x) || s->missing || embedded) {
        if (!(*list = menu(4))) return nullptr;
        const char* e[4] = {"(Open", "(Reveal in Finder", "-", "Remove From Project"};
        for (int i = 0; i < 4; ++i) (*list)[i] = gensym(e[i]);
        *count = 4;
        return nullptr;
    }
    if (!(*list = menu(8))) return nullptr;
    t_symbol** m = *list;
    m[0] = gensym("Open");
    m[1] = gensym("Reveal in Finder");
    m[2] = gensym("-");
    m[3] = gensym(s->included ? "Remove From Project" : "Include in Project");
    if (project_spec_ispatcher(s) && s->included) m[4] = gensym(s->toplevel ? "Don't Open on Project Load" : "Open on Project Load");
    else m[4] = gensym("(Open on Project Load");
    char name[MAX_PATH_CHARS];
    short vol = 0;
    std::snprintf(name, sizeof name, "%s", s->name);
    bool inproject = in_project_folder(x, s->name);
    // Entries 5 and 6 depend on where the file can be found. For a local item, 5 offers the global
    // version if the default search path has one, and 6 offers to create a local copy if the
    // project folder has none. For other items, 5 names the version that switching would lead to.
    if (s->local) {
        std::snprintf(name, sizeof name, "%s", s->name);
        bool global = project_locatefile_defaultsearchpath(name, &vol, nullptr, nullptr, 0) == 0;
        m[5] = gensym(global ? "Use Global Version" : "(Use Global Version");
        m[6] = gensym(inproject ? "(Overwrite Project-Local Version" : "Create Project-Local Version");
    } else {
        bool found = project_doresolvefile(x, s->name, &vol, 0) == 0;
        if (!found) {
            m[5] = gensym("Create Project-Local Version");
            m[6] = gensym("(Overwrite Project-Local Version");
        } else if (!inproject) {
            m[5] = gensym("Use Project-Searchpath Version");
            m[6] = gensym("Create Project-Local Version");
        } else {
            m[5] = gensym("Use Project-Local Version");
            m[6] = gensym("Overwrite Project-Local Version");
        }
    }
    m[7] = gensym(project_spec_ispatcher(s) ? "Update Dependencies" : "(Update Dependencies");
    *count = 8;
    return nullptr;
}

// Runs after an item's file has changed place. Listeners and the file watch get the new folder,
// the search path and project are marked changed, and only then are open patchers told to refresh
// their path ids. The event context opened for those messages must be closed again.
void finish_copy(t_project* x, t_projectitem* s, const char* name, short folder) {
    t_projectitem_path data{};
    std::snprintf(data.name, sizeof data.name, "%s", name);
    data.folder = folder;
    object_notify(x, gensym("modified"), &data);
    project_watch_dataspec_forfile(x, s, folder);
    project_searchpath_changed(x);
    project_post_change(x);
    eventcontext_begin(EVENTCONTEXT_PATCHER, 0, nullptr, (t_object*)x);
    for (t_projectitem* p : impl(x)->items[project_find_cat(gensym("patcher"))])
        if (p->patcher) object_method(p->patcher, gensym("updatepathids"));
    eventcontext_end();
}

void* project_contextualmenuresult(t_project* x, void* cat, long index, long entry) {
    t_projectitem* s = item_at(x, cat, index);
    if (!s) return nullptr;
    long c = cat_index(cat);
    char name[MAX_PATH_CHARS] = "";
    short folder = 0;
    switch (entry) {
    case 0:
        project_open_dataspec_vis(x, s, 1);
        break;
    case 1: {
        long local = s->local;
        if (project_locate_dataspec(x, s, name, &folder, &local) == 0) reveal(folder, name);
        break;
    }
    case 3:
        // The view drops its selection before the item may be deleted. After the delete branch s
        // must not be used again, as its record may be gone.
        send_view(x, "deselect");
        if (s->included) project_delete_dataspec(x, s, 0);
        else s->included = 1;
        project_post_change(x);
        break;
    case 4:
        s->toplevel = !s->toplevel;
        project_post_change(x);
        break;
    case 5: {
        // The flag is passed in as the version wanted, the opposite of the present one, and comes
        // back as the version found. If a non-local item asks for local (1) and gets 0, the
        // project has no copy yet, so the file is copied in first and folder is rewritten to the
        // place of the copy.
        long local = !s->local;
        if (project_locate_dataspec(x, s, name, &folder, &local) != 0) return nullptr;
        if (!s->local && !local) {
            project_copylocalfile(x, project_catname(c), name, folder, &folder);
            s->folder = 0;
        }
        s->local = !s->local;
        finish_copy(x, s, name, folder);
        break;
    }
    case 6: {
        long local = s->local;
        // Unlike entry 5, this starts from the version the item uses now and copies it into the
        // project whether or not a copy is there. The item is local from then on.
        if (project_locate_dataspec(x, s, name, &folder, &local) != 0) return nullptr;
        project_copylocalfile(x, project_catname(c), name, folder, &folder);
        s->local = 1;
        s->folder = 0;
        finish_copy(x, s, name, folder);
        break;
    }
    case 7:
        update_dependencies(x, s);
        break;
    default:
        break;
    }
    return nullptr;
}

void* vm_headermenu(t_project*, void*, long* count, t_symbol*** list) {
    if (!count || !list) return nullptr;
    *count = 0;
    if (!(*list = menu(2))) return nullptr;
    (*list)[0] = gensym("Add Existing File...");
    (*list)[1] = gensym("Add New File...");
    *count = 2;
    return nullptr;
}
long cmd_addexistingfile(t_project* x, t_symbol*, long, t_atom*, t_atom*);
// Entry numbers follow the order in vm_headermenu. Adding an existing file does not use the
// category, whereas a new file needs a known one.
void* vm_headermenuresult(t_project* x, void* cat, long entry) {
    if (entry == 0) cmd_addexistingfile(x, nullptr, 0, nullptr, nullptr);
    else if (entry == 1 && cat_index(cat) >= 0) project_do_add_newfile(x, (t_symbol*)cat);
    return nullptr;
}
void* vm_headerselected(t_project* x, void* cat) {
    t_symbol* title = nullptr;
    vm_headername(x, cat, &title);
    project_setdetails(x, nullptr, title ? title->s_name : nullptr);
    return nullptr;
}
void* vm_itemselected(t_project* x, void* cat, long index) {
    // Marks set by the showparents link vanish on the next selection, but stay while a selection
    // is cached between vm_cacheselection and vm_restoreselection.
    if (!x->cachedselection) project_iterate_specs(x, project_itfn_clearmarks, nullptr);
    project_setdetails(x, cat ? item_at(x, cat, index) : nullptr, nullptr);
    return nullptr;
}
void* vm_cacheselection(t_project* x, void* cat, long index) {
    x->cachedselection = item_at(x, cat, index);
    return nullptr;
}
void* vm_restoreselection(t_project* x) {
    // The cached item is taken and cleared in one step, so it is restored at most once. It is then
    // looked up by pointer rather than by a stored index, as its position may have changed since
    // it was cached.
    t_projectitem* s = std::exchange(x->cachedselection, nullptr);
    if (!s) return nullptr;
    long c = project_find_cat(gensym(s->kind));
    if (c < 0) return nullptr;
    auto& list = impl(x)->items[c];
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == s && x->view) {
            object_method(x->view, gensym("restoreselection"), project_catname(c), (void*)(intptr_t)i);
            break;
        }
    return nullptr;
}
void* vm_linkaction(t_project* x, t_symbol* link) {
    if (link != gensym("showparents") || !x->view) return nullptr;
    if (t_projectitem* s = project_projectview_getselection(x)) {
        project_dataspec_markparents(nullptr, s);
        project_update(x);
    }
    return nullptr;
}

// ---- search-path slots ----
void* ps_getname(t_project* x, long slot, t_symbol** out) {
    if (out) *out = project_pathslot_getname(x, slot);
    return nullptr;
}
void* ps_setname(t_project* x, long slot, t_symbol* label) {
    if (t_projectsearchpath* e = project_searchpath_get(x, slot - 1)) {
        // A null label is stored as the empty symbol, which makes project_pathslot_getname fall
        // back to its made-up name.
        e->label = label ? label : gensym("");
        project_savelater(x);
    }
    return nullptr;
}
void* ps_getpath(t_project* x, long slot, t_symbol** out) {
    t_projectsearchpath* e = project_searchpath_get(x, slot - 1);
    if (out) *out = e ? e->path : gensym("");
    return nullptr;
}
void* ps_setpath(t_project* x, long slot, t_symbol* path) {
    t_projectsearchpath* e = project_searchpath_get(x, slot - 1);
    // The old entry's settings are read before it is removed, since e must not be used after that.
    // The new path then takes the same position with the same settings; a slot without an entry
    // starts non-recursive and enabled. An entry flagged self is not removed.
    long recursive = e ? e->recursive : 0, enabled = e ? e->enabled : 1;
    t_symbol* label = e ? e->label : nullptr;
    if (e && !e->self) project_removesearchpath(x, slot - 1);
    project_searchpath_doadd(x, path, recursive, slot - 1, enabled, label);
    x->searchpath_dirty = 1;
    return nullptr;
}
void* ps_getflags(t_project* x, long slot, long* out) {
    t_projectsearchpath* e = project_searchpath_get(x, slot - 1);
    if (out) *out = e ? e->recursive : 0;
    return nullptr;
}
void* ps_setflags(t_project* x, long slot, long flags) {
    // Only bit 0 counts: flags 3 turns recursion on, flags 2 turns it off.
    if (t_projectsearchpath* e = project_searchpath_get(x, slot - 1)) e->recursive = (flags & 1) != 0;
    x->searchpath_dirty = 1;
    return nullptr;
}
void* ps_isreadonly(t_project*, long slot) { return (void*)(intptr_t)(slot == 1); }
void* ps_prefsize(t_project* x) { return (void*)(intptr_t)project_searchpath_count(x); }
void* ps_addslot(t_project* x, long slot, t_symbol* path, long flags, t_symbol* label) {
    project_searchpath_doadd(x, path, flags & 1, slot - 1, 1, label);
    x->searchpath_dirty = 1;
    return nullptr;
}
void* ps_removeslot(t_project* x, long slot) {
    project_removesearchpath(x, slot - 1);
    x->searchpath_dirty = 1;
    return nullptr;
}
void* ps_listpaths(t_project* x) { return project_searchpath_count(x) ? project_searchpath_listpaths(x) : nullptr; }

// ---- file usage ----
void fu_addfiletype(t_project* x, long flags, t_symbol* name, long folder) {
    if ((flags & 1) || !name) return;
    t_symbol* kind = nullptr;
    if (filekind_getname(name->s_name, (short)folder, &kind) != 0 || !kind) return;
    long c = project_find_cat(kind);
    if (c < 0) return;
    short into = project_getpathforcategory(x, project_catname(c));
    if (!into || path_exists(into, name->s_name)) return;
    short out = 0;
    project_copylocalfile(x, project_catname(c), name->s_name, (short)folder, &out);
}
void fu_addfilename(t_project* x, long flags, t_symbol* name) {
    if (!name) return;
    char n[MAX_PATH_CHARS];
    // The lookup works on a writable copy, because symbol text is shared and must not be altered.
    // The name as it stands after the lookup is the one passed on.
    std::snprintf(n, sizeof n, "%s", name->s_name);
    short vol = 0;
    long local = 0;
    if (project_locatefile_flags(x, n, &vol, nullptr, nullptr, 0, &local, 1) == 0) fu_addfiletype(x, flags, gensym(n), vol);
}
void fu_ignore(t_project*) {}

} // namespace

namespace kelproject {
long cmd_addexistingfile_impl(t_project* x);
}
namespace {
// The handler has the argument list of a command but uses only the project; the work is done in
// cmd_addexistingfile_impl, which has external linkage and so can be defined in another source
// file.
long cmd_addexistingfile(t_project* x, t_symbol*, long, t_atom*, t_atom*) { return kelproject::cmd_addexistingfile_impl(x); }
} // namespace

// These strings are the only link between the view and the handlers, so renaming one cuts that
// message off. A_CANT entries receive their arguments unchecked, and each function's parameters
// must therefore match exactly what the sender passes.
KEL_API void project_view_addmethods(t_class* c) {
    struct M {
        method fn;
        const char* name;
    };
    const M cant[] = {
        {(method)vm_numcategories, "getnumcategories"},
        {(method)vm_categoryreference, "getcategoryreference"},
        {(method)vm_numitems, "getnumitemsforcategory"},
        {(method)vm_item, "getitemincategory"},
        {(method)vm_headername, "getcategoryheadername"},
        {(method)vm_headericon, "getcategoryheadericon"},
        {(method)vm_nothing, "categoryitemclicked"},
        {(method)vm_doubleclicked, "categoryitemdoubleclicked"},
        {(method)vm_pathname, "getitempathname"},
        {(method)vm_candropfiles, "candropfiles"},
        {(method)vm_dropfiles, "dropfiles"},
        {(method)project_item_acceptsdrag, "item_acceptsdrag"},
        {(method)project_item_dragdrop, "item_dragdrop"},
        {(method)vm_dragdescription, "getdragdescription"},
        {(method)project_getcontextualmenu, "getcontextualmenu"},
        {(method)project_contextualmenuresult, "contextualmenuresult"},
        {(method)vm_headermenu, "getheadercontextualmenu"},
        {(method)vm_headermenuresult, "headercontextualmenuresult"},
        {(method)vm_nothing, "headeritemclicked"},
        {(method)vm_headerselected, "headeritemselected"},
        {(method)vm_itemselected, "categoryitemselected"},
        {(method)vm_cacheselection, "regenerate_cacheselection"},
        {(method)vm_restoreselection, "regenerate_restoreselection"},
        {(method)vm_linkaction, "linkaction"},
        {(method)ps_getname, "pathslot_getname"},
        {(method)ps_setname, "pathslot_setname"},
        {(method)ps_getpath, "pathslot_getpath"},
        {(method)ps_setpath, "pathslot_setpath"},
        {(method)ps_getflags, "pathslot_getflags"},
        {(method)ps_setflags, "pathslot_setflags"},
        {(method)ps_isreadonly, "pathslot_isreadonly"},
        {(method)ps_prefsize, "pathslot_getprefsize"},
        {(method)ps_addslot, "pathslot_addslot"},
        {(method)ps_removeslot, "pathslot_removeslot"},
        {(method)ps_listpaths, "pathslot_listpaths"},
    };
    for (const M& m : cant) class_addmethod(c, m.fn, m.name, A_CANT, 0);
    // Two message names share one handler, so addfile and addfiletype behave alike. The four names
    // bound to fu_ignore are accepted but have no effect.
    class_addmethod(c, (method)fu_addfiletype, "addfile", A_LONG, A_SYM, A_LONG, 0);
    class_addmethod(c, (method)fu_addfiletype, "addfiletype", A_LONG, A_SYM, A_LONG, 0);
    class_addmethod(c, (method)fu_addfilename, "addfilename", A_LONG, A_SYM, 0);
    class_addmethod(c, (method)fu_ignore, "addpathname", A_GIMME, 0);
    class_addmethod(c, (method)fu_ignore, "copyfolder", A_GIMME, 0);
    class_addmethod(c, (method)fu_ignore, "makefolder", A_GIMME, 0);
    class_addmethod(c, (method)fu_ignore, "addpackage", A_GIMME, 0);
}
