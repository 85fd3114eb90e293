// The project window: a locked tool patcher holding the project view, a one-pixel divider
// and the markup details pane; its layout, the details text, the dependency marks and the
// project's commands.
#include "projects/kel_projectview.h"
#include "projects/project_internal.h"
#include "projects/kel_archives.h"
#include "ui/platform/kel_dialogs.h"
#include "data/linklist.h"
#include "kernel/kel_classes.h"
#include "patcher/jpatcher.h"
#include "ui/inspector/kel_inspectorwindows.h"
#include "prefs/kel_translation.h"
#include "ui/widgets/interface/kel_interface.h"
#include "sched/kel_qelem.h"
#include "kernel/kel_attr.h"
#include "files/kel_pathslot.h"
#include "graphics/jgraphics.h"
#include "files/kel_dictfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <string>
#include <sys/stat.h>

using namespace kelproject;

extern "C" {
// A weak function that the program does not define has a null address, so each caller here tests
// the name itself before calling it and answers 0 when it is absent.
__attribute__((weak)) long jed_openfile(const char* name, short path);
// The application's file panels (not in every program that has projects).
__attribute__((weak)) long cocoa_utils_openmultiplefiledialog(const char* title, short folder, t_linklist** list, void* unused,
                                                              const t_fourcc* types, short numtypes, long mode);
__attribute__((weak)) long cocoa_utils_openfiledialog(const char* title, short folder, char* name, short* path, t_fourcc* type,
                                                      const t_fourcc* types, short numtypes, long choosefolder);
// The search-path window and the image reader live with the toolkit.
__attribute__((weak)) void filepreferences_initclass(void);
__attribute__((weak)) void filepreferences_doshow(t_object* x);
__attribute__((weak)) void jgraphics_getfiletypes(void* dummy, long* count, uint32_t** filetypes, char* alloc);
__attribute__((weak)) t_jsurface* jgraphics_image_surface_create_referenced(const char* filename, short path);
}

namespace {

// Looked up afresh on each call, and null until there is a window. project_resized reads the
// window's size from this view, and project_view_notify accepts changes from it alone.
t_object* first_view(t_project* x) { return x->window ? (t_object*)object_attr_getobj(x->window, gensym("firstview")) : nullptr; }
// A reference into the project's otherwindows array, so assigning through it stores the box in the
// project. Slot 0 is the divider and slot 1 the details pane; the two indexes are fixed here and
// nowhere else.
t_object*& divider(t_project* x) { return x->otherwindows[0]; }
t_object*& details(t_project* x) { return x->otherwindows[1]; }

// A null box is passed over, so project_resized can place the panes without asking whether
// make_window managed to create them.
void set_rect(t_object* box, double l, double t, double w, double h) {
    if (!box) return;
    t_rect r{l, t, w, h};
    jbox_set_patching_rect((t_jbox*)box, &r);
}

// The divider is a one-pixel line: its box takes any size it is given.
long divider_oksize(t_object*, t_jbox*, t_rect*, t_symbol*) { return 0; }
// project_resized calls this on each layout with the details shown, so the method is added just
// once, when the box does not answer oksize yet.
void let_divider_be_thin(t_object* b) {
    if (b && !zgetfn(b, gensym("oksize"))) object_addmethod(b, (method)divider_oksize, "oksize", A_CANT, 0);
}

// Makes a string survive as one word in the attribute text that is parsed later. A plain word is
// returned as it is, a null or empty one becomes a pair of quotes so that the attribute still has
// a value, and a"b becomes "a\"b".
std::string quoted(const char* s) {
    std::string t = s ? s : "";
    if (t.find_first_of(" ;,\\\"") == std::string::npos && !t.empty()) return t;
    std::string q = "\"";
    for (char c : t) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + "\"";
}

// Builds the patcher and its three boxes. project_vis calls it while x->window is null, and a
// failed patcher leaves it null, which is how project_vis learns of the failure. The positions
// given here are a first guess from viewrect; project_resized lays the boxes out again once the
// window has a view.
void make_window(t_project* x) {
    double* r = x->viewrect;
    // A width or height under 100 is replaced, not raised to 100: a width of 99 becomes 300 while
    // 100 stays. The corner is replaced only when both numbers are 0, so a window at 0, 200 keeps
    // its place.
    if (r[2] < 100) r[2] = 300;
    if (r[3] < 100) r[3] = 500;
    if (r[0] == 0 && r[1] == 0) r[0] = 60, r[1] = 80;
    char text[1024];
    // The rectangle and title go in as attribute text, which is parsed into atoms and then into a
    // dictionary. The title is quoted because a project name with a space would otherwise be read
    // as several values.
    std::snprintf(text, sizeof text, "@defrect %.6f %.6f %.6f %.6f @title %s @presentation 0 @noedit 1 @toolbarid projectwindow", r[0], r[1],
                  r[2], r[3], quoted(x->name ? x->name->s_name : "Untitled").c_str());
    long ac = 0;
    t_atom* av = nullptr;
    t_dictionary* d = dictionary_new();
    if (atom_setparse(&ac, &av, text) == KEL_ERR_NONE) attr_args_dictionary(d, (short)ac, av);
    if (av) sysmem_freeptr(av);
    t_atom a;
    atom_setobj(&a, d);
    x->window = (t_object*)object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a);
    // The dictionary is freed before the window is tested, so it is released whether or not the
    // patcher was made. The atom array was freed above in the same way.
    object_free(d);
    if (!x->window) return;
    jcolor_linkcolor(x->window, gensym("inspector_background"), gensym("locked_bgcolor"));
    object_attr_setchar(x->window, gensym("locked"), 1);
    object_attr_setchar(x->window, gensym("enablehscroll"), 0);
    object_attr_setchar(x->window, gensym("enablevscroll"), 0);
    object_attach_byptr_register(x, x->window, gensym("nobox"));
    auto* p = (t_jpatcher*)x->window;
    double w = r[2], h = r[3];
    t_atom model;
    // The view finds its project through this model attribute, which holds the project object
    // itself.
    atom_setobj(&model, x);
    x->view = newobject_sprintf(p, "@kelclass projectview @patching_rect 0. 0. %.2f %.2f", w, h);
    if (x->view) {
        object_attr_setvalueof(x->view, gensym("model"), 1, &model);
        object_attach_byptr_register(x, x->view, gensym("box"));
    }
    // With a height of 500 the divider lies at 382 and the details text starts right under it at
    // 383. project_resized uses the same offsets of 118 and 117, so a change to one place has to
    // be made in both.
    divider(x) = newobject_sprintf(p, "@kelclass panel @border 1 @rounded 0 @patching_rect 0. %.2f %.2f 1.", h - 118, w + 1);
    if (divider(x)) jcolor_linkcolor(divider(x), gensym("toolbar_disabled_active"), gensym("bordercolor"));
    details(x) = newobject_sprintf(p, "@kelclass markup @fontsize 12 @border 11 @fontname %s @patching_rect 0. %.2f %.2f 119.",
                                   quoted(systemfontname()).c_str(), h - 117, w + 1);
    if (details(x)) {
        jcolor_linkcolor(details(x), gensym("refbar_details_background"), gensym("bgcolor"));
        jcolor_linkcolor(details(x), gensym("kelwindow_posttext"), gensym("textcolor"));
        jcolor_linkcolor(details(x), gensym("refbar_details_linkcolor"), gensym("linkcolor"));
    }
    jpatcher_set_dirty(p, 0);
}

// ---- commands ----
bool has_folder(t_project* x) { return project_has_path(x) != 0; }

// Splits the folder's path into its parent and its last name, since the reveal message takes those
// two. "/work/song" gives the parent "/work" and the name "song"; "/song" has its slash at 0 and
// gets "/" as parent. An empty path, or one that ends in a slash, answers 0.
long c_showprojectfolder(t_project* x) {
    std::string posix = folder_posix(project_getprojectfolder(x));
    size_t slash = posix.find_last_of('/');
    if (posix.empty() || slash == std::string::npos || slash + 1 >= posix.size()) return 0;
    short parent = folder_of_posix(slash ? posix.substr(0, slash) : "/");
    if (!parent) return 0;
    t_object* w = (t_object*)object_new(gensym("nobox"), gensym("workspace"));
    if (!w) return 0;
    t_atom av[2];
    atom_setlong(av, parent);
    atom_setsym(av + 1, gensym(posix.substr(slash + 1).c_str()));
    object_method_typed(w, gensym("revealinfinder"), 2, av, nullptr);
    object_free(w);
    return 1;
}
long c_showprojectinspector(t_project* x) { return singleinspector_new((t_object*)x) ? 1 : 0; }
// Makes an empty openactions.txt in the project folder when there is none, then opens it in the
// text editor. A failed creation is not reported here; the answer depends on whether the editor
// opens the file.
long c_showopenactions(t_project* x) {
    short folder = project_getprojectfolder(x);
    std::string posix = folder_posix(folder) + "/openactions.txt";
    struct stat st;
    // O_EXCL keeps an existing file from being touched if it appears between the stat and the
    // open. It also covers a dangling link, for which stat fails: the open then fails too, instead
    // of creating the link's target.
    if (::stat(posix.c_str(), &st) != 0)
        if (int fd = ::open(posix.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666); fd >= 0) ::close(fd);
    return jed_openfile && jed_openfile("openactions.txt", folder) == 0 ? 1 : 0;
}
// The project calls answer 0 for success while a command answers 1, hence the comparison with 0
// here and in the two commands like it. The second argument tells consolidating (1) from undoing
// it (0).
long c_consolidate(t_project* x) { return project_consolidate(x, 1, 0) == 0; }
long c_snapshot(t_project* x) { return project_snapshot(x, nullptr) == 0; }
long c_deconsolidate(t_project* x) { return project_consolidate(x, 0, 0) == 0; }
// There is no stand-alone builder to make an application of a project.
long c_savecoll(t_project* x) {
    object_error((t_object*)x, "cannot build project %s: Kel has no stand-alone application builder", x->name ? x->name->s_name : "");
    return 0;
}
long c_addnewfile(t_project* x) {
    project_do_add_newfile(x, nullptr);
    return 1;
}
long c_addexisting(t_project* x) { return kelproject::cmd_addexistingfile_impl(x); }
// Flips the flag and lays the window out again; project_resized reads the flag to hide or show the
// lower panes and to give their height to the view. m_updatecommand reports the same flag as the
// check mark.
long c_showitemdetails(t_project* x) {
    x->detailsvisible = !x->detailsvisible;
    project_resized(x);
    return 1;
}
void reload_later(t_project* x, t_symbol*, short, t_atom*) { project_do_reload(x); }
// The reload is handed to defer_low instead of being called here, so the answer 1 says that it was
// requested, not that it succeeded.
long c_reloadproject(t_project* x) {
    defer_low(x, (method)reload_later, nullptr, 0, nullptr);
    return 1;
}

long always(t_project*) { return 1; }
long folder_only(t_project* x) { return has_folder(x); }

// The search-path window edits the project's own slots; it is made once and kept.
long c_projectsearchpaths(t_project* x) {
    if (!filepreferences_initclass || !filepreferences_doshow) return 0;
    filepreferences_initclass();
    // A failed creation leaves searchpathwindow null, so the next command tries again. The owner
    // is set before the window is shown, because it is how the window learns which project it
    // edits.
    if (!x->searchpathwindow) {
        t_atom a;
        atom_setobj(&a, x);
        x->searchpathwindow = (t_object*)object_new_typed(gensym("nobox"), gensym("filepreferences"), 0, nullptr);
        if (!x->searchpathwindow) return 0;
        object_attr_setvalueof(x->searchpathwindow, gensym("owner"), 1, &a);
        object_attr_setsym(x->searchpathwindow, gensym("title"), gensym_tr("Project Search Paths"));
        object_attach_byptr_register(x, x->searchpathwindow, gensym("nobox"));
    }
    filepreferences_doshow(x->searchpathwindow);
    return 1;
}

// A device is exported from the one top-level patcher, and only from one kept in a file.
long exportable(t_project* x) {
    t_projectitem* top = nullptr;
    return project_toplevelcount(x, &top) == 1 && top && !top->embedded && top->folder != PROJECT_NOFOLDER;
}
long c_exportbkld(t_project* x) {
    project_do_exportbkld(x);
    return 1;
}

long c_choosecoverimage(t_project* x) {
    if (!cocoa_utils_openfiledialog || !jgraphics_getfiletypes || !jgraphics_image_surface_create_referenced) return 0;
    long count = 0;
    uint32_t* types = nullptr;
    char alloc = 0;
    // The reader may hand out a newly allocated list, and alloc tells whether it did. The list
    // must last until the dialog returns and is freed straight after, before the choice is looked
    // at, so a cancelled dialog frees it too.
    jgraphics_getfiletypes(nullptr, &count, &types, &alloc);
    char name[MAX_FILENAME_CHARS] = "";
    short folder = 0;
    t_fourcc type = 0;
    const long chose = cocoa_utils_openfiledialog(gensym_tr("Choose Cover Image")->s_name, project_getprojectfolder(x), name, &folder,
                                                  &type, (const t_fourcc*)types, (short)count, 0);
    if (alloc && types) sysmem_freeptr(types);
    // The dialog answers 0 when a file was chosen. Anything else leaves the project unchanged and
    // posts no error.
    if (chose != 0) return 0;
    t_jsurface* image = jgraphics_image_surface_create_referenced(name, folder);
    if (!image) {
        object_error((t_object*)x, "%s: not an image", name);
        return 0;
    }
    project_setcoverimage(x, image);
    project_post_change(x);
    return 1;
}

// One row of the command table. run answers nonzero when the command did its work; enabled answers
// whether it may run now, and cmd_run asks it before each run.
struct Command {
    const char* name;
    long (*run)(t_project*);
    long (*enabled)(t_project*);
};
// A new command needs just a row here: registration, lookup and enabling all go through this
// table. Rows with folder_only stay disabled until project_has_path answers nonzero.
const Command kCommands[] = {
    {"showprojectfolder", c_showprojectfolder, folder_only},
    {"showprojectinspector", c_showprojectinspector, always},
    {"projectsearchpaths", c_projectsearchpaths, always},
    {"showopenactions", c_showopenactions, folder_only},
    {"consolidate", c_consolidate, folder_only},
    {"snapshot", c_snapshot, folder_only},
    {"deconsolidate", c_deconsolidate, folder_only},
    {"savecoll", c_savecoll, always},
    {"exportbkld", c_exportbkld, exportable},
    {"choosecoverimage", c_choosecoverimage, folder_only},
    {"addnewfile", c_addnewfile, always},
    {"addexistingfile", c_addexisting, always},
    {"showitemdetails", c_showitemdetails, always},
    {"reloadproject", c_reloadproject, folder_only},
};

// Compares the text of the names and not the symbol pointers, since the table holds plain strings.
// A null symbol finds nothing.
const Command* find(t_symbol* s) {
    for (const Command& c : kCommands)
        if (s && !std::strcmp(c.name, s->s_name)) return &c;
    return nullptr;
}
// The return value says whether the name is known, and rv carries the command's own answer. A
// disabled or failed command therefore returns 1 with 0 in rv, while an unknown name returns 0 and
// leaves rv untouched.
long cmd_run(t_object* o, t_symbol* s, long, t_atom*, t_atom* rv) {
    auto* x = (t_project*)o;
    const Command* c = find(s);
    if (!c) return 0;
    long r = c->run && c->enabled(x) ? c->run(x) : 0;
    if (rv) atom_setlong(rv, r);
    return 1;
}
long cmd_enabled(t_object* o, t_symbol* s) {
    const Command* c = find(s);
    return c ? c->enabled((t_project*)o) : 0;
}
// The command's check mark: details shown.
void* m_updatecommand(t_project* x, t_symbol* s, long* check) {
    if (!find(s)) return nullptr;
    if (check) *check = s == gensym("showitemdetails") ? x->detailsvisible : 0;
    return (void*)(intptr_t)cmd_enabled((t_object*)x, s);
}
// This message does not pass through cmd_run, so it repeats the exportable test before exporting.
void* m_exportbkld_internal(t_project* x) { return (void*)(intptr_t)(exportable(x) ? c_exportbkld(x) : 0); }
void* m_exportbkldenable_internal(t_project* x) { return (void*)(intptr_t)exportable(x); }
// The inspector takes its window title from the answer.
void* m_inspector_title(t_project*) { return gensym_tr("Project Inspector"); }
void* m_inspector_customize(t_project*, t_object* inspector) {
    if (inspector) object_attr_setlong(inspector, gensym("name_width"), 260);
    return nullptr;
}
void* m_inspector_rect(t_project*, t_rect* r) {
    if (r) r->width = 400, r->height = 280;
    return nullptr;
}
void* m_vis(t_project* x) {
    project_vis(x);
    return nullptr;
}

// A folder holding nothing but its project file, which lists no item.
bool untitled_left_empty(const std::string& dir, const std::string& file) {
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    bool only = true;
    while (dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..") && file != e->d_name) only = false;
    ::closedir(d);
    if (!only) return false;
    t_dictionary* p = nullptr;
    // An unreadable project file gives false, so a damaged project is not taken for an empty one.
    // If the file does not exist at all, the folder is bare and can be used.
    if (dictionary_read(file.c_str(), folder_of_posix(dir), &p) != KEL_ERR_NONE || !p) return ::access((dir + "/" + file).c_str(), F_OK) != 0;
    t_object* contents = nullptr;
    // A missing contents entry counts as empty, and so does a contents dictionary without entries.
    // A contents entry that cannot be fetched as a dictionary counts as filled, which leaves the
    // folder alone.
    bool empty = !dictionary_hasentry(p, gensym("contents")) ||
                 (dictionary_getdictionary(p, gensym("contents"), &contents) == KEL_ERR_NONE && contents &&
                  dictionary_getentrycount((t_dictionary*)contents) == 0);
    object_free(p);
    return empty;
}

} // namespace

namespace kelproject {

// Answers 1 when at least one chosen file was added, even if others were turned down. The list
// from the dialog belongs to this method, which frees it after the loop.
long cmd_addexistingfile_impl(t_project* x) {
    t_linklist* list = nullptr;
    if (!cocoa_utils_openmultiplefiledialog) return 0;
    // The dialog starts in the project's folder, or in folder 0 while the project has none. Both a
    // nonzero answer and a missing list end the command before anything changes.
    if (cocoa_utils_openmultiplefiledialog("", project_has_path(x) ? project_getprojectfolder(x) : 0, &list, nullptr, nullptr, 0, 5) != 0 || !list)
        return 0;
    long added = 0;
    for (long i = 0, n = (long)linklist_getsize(list); i < n; ++i)
        if (auto* f = (t_chosenfile*)linklist_getindex(list, i)) added += project_add_file(x, f->name, f->path, -1, nullptr) ? 1 : 0;
    object_free(list);
    project_post_change(x);
    return added ? 1 : 0;
}

// The first view's "rect" lays the window out again.
bool project_view_notify(t_project* x, t_symbol* msg, void* sender, void* data) {
    // True means that the message was an attribute change of the first view, whichever attribute
    // it was; only "rect" leads to a new layout. Other senders and messages return false.
    if (msg != gensym("attr_modified") || !sender || sender != first_view(x) || !data) return false;
    if ((t_symbol*)object_method((t_object*)data, gensym("getname")) == gensym("rect")) project_resized(x);
    return true;
}

void project_window_addcommands(t_class* c) {
    // The commands share one pair of functions, which tell them apart by the symbol they are
    // called with. That symbol must match the name registered here, as find looks it up in the
    // same table.
    for (const Command& cmd : kCommands) class_addcommand(c, (method)cmd_run, (method)cmd_enabled, nullptr, cmd.name);
    class_addmethod(c, (method)m_updatecommand, "updatecommand", A_CANT, 0);
    class_addmethod(c, (method)m_exportbkld_internal, "exportbkld_internal", A_CANT, 0);
    class_addmethod(c, (method)m_exportbkldenable_internal, "exportbkldenable_internal", A_CANT, 0);
    class_addmethod(c, (method)m_inspector_title, "inspector_title", A_CANT, 0);
    class_addmethod(c, (method)m_inspector_customize, "inspector_customize", A_CANT, 0);
    class_addmethod(c, (method)m_inspector_rect, "inspector_rect", A_CANT, 0);
    class_addmethod(c, (method)m_vis, "vis", A_CANT, 0);
}

} // namespace kelproject

extern "C" {

// The first call builds the window, shows it, ties the project to its view, then lays it out and
// fills it. Later calls find x->window set and just show it again.
KEL_API void project_vis(t_project* x) {
    if (!x) return;
    if (!x->window) {
        if (!class_findbyname(gensym("box"), gensym("projectview"))) return;   // no interface (headless)
        make_window(x);
        if (!x->window) return;
        // The window is shown before its first view is asked for. project_resized follows the
        // lookup because it takes the real size from that view.
        object_method(x->window, gensym("vis"));
        if (t_object* v = first_view(x)) {
            object_attr_setobj(v, gensym("owner"), (t_object*)x);
            object_attach_byptr_register(x, v, gensym("nobox"));
        }
        project_resized(x);
        project_update(x);
        jpatcher_set_dirty((t_jpatcher*)x->window, 0);   // laid out in code: nothing to save
        return;
    }
    object_method(x->window, gensym("vis"));
}

// Returns null, with a posted error, when there is no projects folder, a folder cannot be made or
// the names run out. Otherwise it returns whatever project_load gives, which may itself be null.
KEL_API t_project* project_newuntitled(void) {
    // A project needs a folder to keep its file: the new one gets its own in the default
    // projects folder, and an untitled one left there empty is taken again.
    path_userkelfolder_make();
    const std::string base = folder_posix(project_get_defaultpath(nullptr));
    if (base.empty()) {
        error("New Project: there is no folder for projects");
        return nullptr;
    }
    // The first name has no number, the second is "Untitled Project 2", and the last one tried is
    // "Untitled Project 999". The first name that is free or left empty wins.
    for (int n = 1; n < 1000; ++n) {
        const std::string name = n == 1 ? "Untitled Project" : "Untitled Project " + std::to_string(n);
        const std::string dir = base + "/" + name, file = name + ".kelproj";
        struct stat st;
        // A failing lstat is read as a free name. If it failed for another reason, mkdir is
        // expected to fail as well and its error is the one posted.
        bool fresh = ::lstat(dir.c_str(), &st) != 0;
        if (fresh) {
            if (::mkdir(dir.c_str(), 0777) != 0) {
                error("New Project: could not make the folder %s (%s)", dir.c_str(), std::strerror(errno));
                return nullptr;
            }
        } else if (!untitled_left_empty(dir, file)) {
            continue;
        }
        t_project* x = project_load(file.c_str(), folder_of_posix(dir));
        // Saves when the folder still has no project file, so that a new project is on disk from
        // the start. A leftover project file that was taken again is not rewritten.
        if (x && ::access((dir + "/" + file).c_str(), F_OK) != 0) project_save(x);
        return x;
    }
    error("New Project: every untitled project name is taken in %s", base.c_str());
    return nullptr;
}

// Brings viewrect up to date from the first view and places the three boxes by it. Without a view,
// or when it does not give four numbers, the last known rectangle is used.
KEL_API void project_resized(t_project* x) {
    if (!x) return;
    if (t_object* v = first_view(x)) {
        double r[4];
        if (object_attr_getdouble_array(v, gensym("rect"), 4, r) == 4)
            for (int i = 0; i < 4; ++i) x->viewrect[i] = r[i];
    }
    double w = x->viewrect[2], h = x->viewrect[3];
    // With the details shown in a window 500 high, the view gets 380, which leaves two pixels
    // above the divider at 382. With the details hidden it gets the full 500.
    set_rect(x->view, 0, 0, w, x->detailsvisible ? h - 120 : h);
    for (t_object* b : {divider(x), details(x)})
        if (b) object_attr_setchar(b, gensym("hidden"), x->detailsvisible ? 0 : 1);
    if (x->detailsvisible) {
        // The size method has to be in place before the next line asks for a height of one pixel.
        let_divider_be_thin(divider(x));
        set_rect(divider(x), 0, h - 118, w + 1, 1);
        set_rect(details(x), 0, h - 117, w + 1, 119);
    }
}

// Writes the markup for one item into out, which is left as an empty string when the project or
// the item is null. The escape function is optional; without it the name and path go in as they
// are.
KEL_API void project_detailstext(t_project* x, t_projectitem* s, char* (*escape)(const char*, char**), char* out, long size) {
    if (!out || size <= 0) return;
    out[0] = 0;
    if (!x || !s) return;
    // The escape function hands back a newly allocated string, which is copied and freed here. If
    // it gives none, the unescaped text is used.
    auto esc = [&](const char* t) {
        std::string r = t ? t : "";
        if (escape) {
            char* e = nullptr;
            escape(r.c_str(), &e);
            if (e) {
                r = e;
                sysmem_freeptr(e);
            }
        }
        return r;
    };
    char piece[2048];
    std::string text;
    auto add = [&]() { text += piece; };
    std::snprintf(piece, sizeof piece, "<b>%s</b><br />", esc(s->name).c_str());
    add();
    std::snprintf(piece, sizeof piece, "Kind: <i>%s</i><br />", s->kind);
    add();
    if (s->missing) {
        std::snprintf(piece, sizeof piece, "Path: <i><b>missing</b></i><br />");
    } else {
        char name[MAX_PATH_CHARS] = "", full[MAX_PATH_CHARS] = "", slash[MAX_PATH_CHARS] = "";
        short folder = 0;
        long local = s->local;
        // When the item cannot be located or its path cannot be built, slash stays empty and local
        // is forced to 0, so the line shows an empty path marked global.
        if (project_locate_dataspec(x, s, name, &folder, &local) == 0 && path_topathname(folder, name, full) == 0)
            path_nameconform(full, slash, PATH_STYLE_SLASH, PATH_TYPE_BOOT);
        else
            local = 0;
        // The bracketed note names the opposite of what was found: an item now found inside the
        // project reads "[expected global]".
        const char* expected = s->localchanged ? (local ? " [expected global]" : " [expected project-local]") : "";
        std::snprintf(piece, sizeof piece, "Path: <i>%s</i> (%s)%s<br />", esc(slash).c_str(), local ? "project-local" : "global", expected);
    }
    add();
    if (s->parents && linklist_getsize(s->parents) > 0) {
        std::snprintf(piece, sizeof piece, "<i>%s</i> dependency [<showparents>show parent(s)</showparents>]<br />",
                      s->included ? "Explicit" : "Implicit");
        add();
    }
    if (project_spec_ispatcher(s)) {
        std::snprintf(piece, sizeof piece, "Is%s opened on project load%s<br />", s->toplevel ? "" : " <i>not</i>",
                      s->patcher ? " (currently open)" : "");
        add();
    }
    // The text is cut at 4095 characters and a closing zero, even if size is larger; a size of 100
    // leaves room for 99 characters.
    std::snprintf(out, (size_t)(size < 4096 ? size : 4096), "%s", text.c_str());
}

// Shows the item if there is one, otherwise the header, and clears the pane when both are null. It
// does nothing until make_window has created the pane.
KEL_API void project_setdetails(t_project* x, t_projectitem* item, const char* header) {
    t_object* box = x ? details(x) : nullptr;
    if (!box) return;
    object_attr_setobj(box, gensym("listener"), (t_object*)x);
    object_attr_setsym(box, gensym("listenermessage"), gensym("linkaction"));
    // The old text has to go first, because the new text is added with prepend2 and not set as a
    // whole.
    object_attr_setsym(box, gensym("text"), gensym(""));
    // The escape parameter is a plain function pointer, so the lambda below cannot capture the
    // box. It reads it from this static instead, which is set anew on each call.
    static t_object* s_box = nullptr;
    s_box = box;
    auto escape = [](const char* t, char** out) -> char* {
        object_method(s_box, gensym("escapedtext"), t, out);
        return *out;
    };
    if (item) {
        char text[4096];
        project_detailstext(x, item, escape, text, sizeof text);
        object_method(box, gensym("prepend2"), text);
    } else if (header) {
        char* e = nullptr;
        escape(header, &e);
        object_method(box, gensym("prepend2"), e ? e : header);
        if (e) sysmem_freeptr(e);
    }
}

// Turns the view's selection, a category name and an index, into an item. The starting values
// stand for no selection, so a view that fills in nothing gives null, as does an unknown category.
KEL_API t_projectitem* project_projectview_getselection(t_project* x) {
    if (!x || !x->view) return nullptr;
    void* cat = nullptr;
    long index = -1;
    object_method(x->view, gensym("getselection"), &cat, &index);
    long c = cat ? project_resolve_catname((t_symbol*)cat) : -1;
    return c < 0 || index < 0 ? nullptr : project_getitem(x, c, index);
}

// Marks the direct parents only, not their parents in turn. The marks stay until
// project_itfn_clearmarks has gone over the items.
KEL_API long project_dataspec_markparents(void*, t_projectitem* item) {
    if (!item || !item->parents) return 0;
    for (long i = 0, n = (long)linklist_getsize(item->parents); i < n; ++i)
        if (auto* p = (t_projectitem*)linklist_getindex(item->parents, i)) p->mark = 1;
    return 0;
}

KEL_API long project_itfn_clearmarks(t_project*, t_projectitem* item, long, void*) {
    if (item) item->mark = 0;
    return 0;
}

// Two specs match when they are the same object, whatever their contents; null matches nothing,
// not even null.
KEL_API long project_find_matchingspec(t_projectitem* a, t_projectitem* b) { return a && a == b; }

// "hELLO" becomes "Hello", and a null src gives an empty string. dst must have room for the whole
// text and its closing zero. The casts to unsigned char are needed because the character functions
// are undefined for negative values.
KEL_API char* string_firstupper(const char* src, char* dst) {
    if (!dst) return dst;
    size_t i = 0;
    for (; src && src[i]; ++i) dst[i] = (char)(i ? std::tolower((unsigned char)src[i]) : std::toupper((unsigned char)src[i]));
    dst[i] = 0;
    return dst;
}

} // extern "C"
