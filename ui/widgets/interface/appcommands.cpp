// The application object's own commands: its enable answers, the refresh of menus
// before they open, the Window menu's list, commands defined at run time, and the
// small services the other layers call.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <unistd.h>
#include <string>
#include <vector>

#include "prefs/kel_prefs_hooks.h"
#include "data/atomarray.h"
#include "files/kel_path.h"
#include "files/kel_fileformat.h"
#include "files/kel_toolfile.h"
#include "kernel/kel_eventcontext.h"
#include "media/midi/kel_midi.h"
#include "media/midi/kel_midi_hooks.h"
#include "patcher/kel_controller.h"
#include "patcher/kel_fileload.h"
#include "patcher/kel_refindex.h"
#include "patcher/jpatcher.h"
#include "ui/widgets/interface/kel_coloreditor.h"
#include "ui/widgets/menus/kel_prefeditors.h"
#include "ui/inspector/kel_inspectorwindows.h"
#include "patcher/kel_boxservices.h"
#include "prefs/kel_prefs.h"
#include "data/hashtab.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"
#include "sched/kel_sysprocess.h"
#include "kernel/kel_attr.h"
#include "ui/widgets/interface/interface_impl.h"
#include "ui/widgets/interface/kel_ui_hooks.h"
#include "ui/widgets/menus/kel_nativemenu.h"
#include "ui/widgets/menus/kel_windowitems.h"

using namespace kelui;

// The platform layer, when this build has it: the Option key and the native Window menu.
extern "C" {
__attribute__((weak)) long cocoa_utils_optiondown(void);
__attribute__((weak)) void cocoa_utils_updatewindowsmenu(void);
__attribute__((weak)) void cocoa_utils_miniaturizeall(void);
__attribute__((weak)) t_object* filepreferences_show(void);
// The window layer's count of the windows Window > Cascade and the tilings arrange.
__attribute__((weak)) long jwind_arrangeablecount(void);
}
static long option_down() { return cocoa_utils_optiondown ? cocoa_utils_optiondown() : 0; }

namespace {

long g_snaptogrid = 0;
long g_optionsdirty = 0;
long g_editoverride = 0;
long g_clippings_built[3] = {0, 0, 0};
t_interface_windows_fn g_windows = nullptr;
t_interface_windows_fn g_patchers = nullptr;
// The window items each listing command ("window", "subwindow") shows now, in its order: each
// list's items are its menu items' payloads, freed only when that command lists again.
std::map<t_jcommand*, std::vector<t_object*>> g_windowlists;

// category -> command -> stored message; class name -> command; stored message -> instructions
std::map<t_symbol*, std::map<t_symbol*, t_atomarray*>>& defined() {
    static auto* t = new std::map<t_symbol*, std::map<t_symbol*, t_atomarray*>>();   // lives until exit
    return *t;
}
std::map<t_symbol*, t_symbol*>& insertobjs() {
    static auto* t = new std::map<t_symbol*, t_symbol*>();   // lives until exit
    return *t;
}
std::map<t_atomarray*, t_symbol*>& instructions() {
    static auto* t = new std::map<t_atomarray*, t_symbol*>();   // lives until exit
    return *t;
}

t_symbol* sym(const char* s) { return gensym(s); }
t_object* app() {
    auto* o = (t_object*)gensym("kel")->s_thing;
    return o && object_valid(o) ? o : nullptr;
}
bool answers(t_object* o, const char* m) { return o && object_valid(o) && zgetfn(o, gensym(m)); }
t_symbol* atom_sym_or_null(long ac, t_atom* av, long i) {
    return ac > i && atom_gettype(av + i) == A_SYM ? atom_getsym(av + i) : nullptr;
}


// ---- handlers (the receiver is the application object) ----

void* kel_newtable(t_object*, t_symbol*, long, t_atom*) {
    bug("kel_newtable: no longer supported");
    return nullptr;
}
void* kel_optionsdirty(t_object*) {
    g_optionsdirty = 1;
    return nullptr;
}
void* kel_snaptogrid(t_object*, t_atom_long v) {
    if (v == g_snaptogrid) return nullptr;
    g_snaptogrid = (long)v;
    jmenu_command_setstate(sym("snaptogrid"), v);
    if (g_patchers)
        if (t_linklist* l = g_patchers()) {
            long n = (long)linklist_getsize(l);
            for (long i = 0; i < n; ++i)
                if (auto* p = (t_object*)linklist_getindex(l, i))
                    if (answers(p, "snaptogrid_notify")) object_method(p, sym("snaptogrid_notify"));
            object_free(l);
        }
    return nullptr;
}
// Through the preference when there is one: its value is what the menu's tick shows.
void* overdrive_message(t_object* x, t_atom_long v) {
    if (object_attr_get(x, sym("overdrive"))) object_attr_setlong(x, sym("overdrive"), v ? 1 : 0);
    else kel_overdrive((long)v);
    return nullptr;
}

// "window"/"subwindow" with the enumerated choice (text, id, payload).
void* kel_window(t_object*, t_symbol*, long ac, t_atom* av, t_atom*) {
    if (ac < 2 || atom_gettype(av + 1) != A_LONG) return nullptr;
    t_atom_long id = atom_getlong(av + 1);
    t_jmenuitem* it = jmenuitem_fromid(id);
    auto* item = it ? (t_object*)(intptr_t)it->payload : nullptr;
    if (item && object_valid(item)) {
        t_object* w = item;
        if (answers(item, "getwind")) {
            // Answered through the pointer (views, editors) or as the result (windows).
            t_object* given = nullptr;
            auto* returned = (t_object*)object_method(item, sym("getwind"), &given);
            w = given ? given : returned;
        }
        if (w && object_valid(w)) {
            if (option_down() && answers(w, "movetomainscreen")) object_method(w, sym("movetomainscreen"));
            if (answers(w, "bringtofront")) object_method(w, sym("bringtofront"));
        }
    }
    interface_menubar_process(id);
    return nullptr;
}

// One window item per listed window, rebuilt each time the menu is enumerated; the
// menu items carry the window items (a window chosen later is asked again whether it lives).
void* kel_listwindows(t_object*, t_jmenu* m, t_jcommand* c) {
    std::vector<t_object*>& listed = g_windowlists[c];
    for (t_object* item : listed) object_free(item);
    listed.clear();
    jmenu_clearcommands(m, c);
    if (g_windows)
        if (t_linklist* l = g_windows()) {
            long n = (long)linklist_getsize(l);
            for (long i = 0; i < n; ++i) {
                auto* w = (t_object*)linklist_getindex(l, i);
                if (!w || !object_valid(w)) continue;
                if (object_attr_getlong(w, sym("listwindow")) && object_attr_getlong(w, sym("visible")))
                    if (t_object* item = windowitem_new(w, nullptr)) listed.push_back(item);
            }
            object_free(l);
        }
    std::stable_sort(listed.begin(), listed.end(),
                     [](t_object* a, t_object* b) { return windowitem_comparetitles(a, b) < 0; });
    for (t_object* item : listed) {
        char title[512];
        windowitem_makemenutitle(item, title, sizeof title);
        t_jmenuitem* it = nullptr;
        jmenu_addenum2(m, c, title, &it);
        if (it) it->payload = (t_atom_long)(intptr_t)item;
    }
    if (cocoa_utils_updatewindowsmenu) cocoa_utils_updatewindowsmenu();
    return nullptr;
}

// The recent files' (or projects') full names, in list order.
std::vector<t_symbol*> recent_names(long (*get)(long*, t_atom**) = recent_getlist) {
    std::vector<t_symbol*> names;
    long n = 0;
    t_atom* av = nullptr;
    if (get(&n, &av) == 0)
        for (long i = 0; i < n; ++i)
            if (atom_gettype(av + i) == A_SYM) names.push_back(atom_getsym(av + i));
    if (av) sysmem_freeptr(av);
    return names;
}

void* kel_listrecent(t_object*, t_jmenu* m, t_jcommand* c) {
    jmenu_clearcommands(m, c);
    for (t_symbol* name : recent_names()) jmenu_addenum(m, c, name->s_name);
    return nullptr;
}
void* kel_listrecentprojects(t_object*, t_jmenu* m, t_jcommand* c) {
    jmenu_clearcommands(m, c);
    for (t_symbol* name : recent_names(recent_project_getlist)) jmenu_addenum(m, c, name->s_name);
    return nullptr;
}

// A recent file opens as a file chosen in the open-file dialog does, outside the
// menu's event. Only names on the list get here.
void open_recent(t_symbol* fullname) {
    char file[MAX_PATH_CHARS] = "";
    short path = 0;
    if (path_frompathname(fullname->s_name, &path, file) != 0 || !file[0]) {
        error("%s: can't find file", fullname->s_name);
        return;
    }
    t_fourcc type = 0;
    getfiletype(file, path, &type);
    t_eventcontext* saved = eventcontext_get();
    eventcontext_set(nullptr);
    recent_openfile(file, path, type);
    eventcontext_set(saved);
}

// The entry named in full, or else the first whose file name it is.
t_symbol* recent_named(t_symbol* name, long (*get)(long*, t_atom**) = recent_getlist) {
    if (!name || !*name->s_name) return nullptr;
    std::vector<t_symbol*> names = recent_names(get);
    for (t_symbol* n : names)
        if (n == name) return n;
    for (t_symbol* n : names) {
        const char* slash = std::strrchr(n->s_name, '/');
        if (slash && !std::strcmp(slash + 1, name->s_name)) return n;
    }
    return nullptr;
}

// "openrecent" with a 1-based index, or a choice of the recent-files menu (its text
// is the entry's full name, then its id).
void* kel_openrecent(t_object*, t_symbol*, long ac, t_atom* av) {
    if (ac >= 1 && atom_gettype(av) == A_LONG) {
        std::vector<t_symbol*> names = recent_names();
        t_atom_long index = atom_getlong(av);
        if (index >= 1 && index <= (t_atom_long)names.size()) open_recent(names[(size_t)index - 1]);
    } else if (ac >= 2 && atom_gettype(av + 1) == A_LONG) {
        if (t_symbol* n = recent_named(atom_sym_or_null(ac, av, 0))) open_recent(n);
    }
    return nullptr;
}
void* kel_recentbyname(t_object*, t_symbol*, long ac, t_atom* av) {
    if (t_symbol* n = recent_named(atom_sym_or_null(ac, av, 0))) open_recent(n);
    return nullptr;
}
// The same over the recent projects.
void* kel_openrecentproject(t_object*, t_symbol*, long ac, t_atom* av) {
    std::vector<t_symbol*> names = recent_names(recent_project_getlist);
    if (ac >= 1 && atom_gettype(av) == A_LONG) {
        t_atom_long index = atom_getlong(av);
        if (index >= 1 && index <= (t_atom_long)names.size()) open_recent(names[(size_t)index - 1]);
    } else if (ac >= 2 && atom_gettype(av + 1) == A_LONG) {
        if (t_symbol* n = recent_named(atom_sym_or_null(ac, av, 0), recent_project_getlist)) open_recent(n);
    }
    return nullptr;
}
void* kel_recentprojectbyname(t_object*, t_symbol*, long ac, t_atom* av) {
    if (t_symbol* n = recent_named(atom_sym_or_null(ac, av, 0), recent_project_getlist)) open_recent(n);
    return nullptr;
}

// ---- the Extras menu: patchers of the application's "extras" folder and of the packages' ----

short g_extrasfolder = 0;
bool g_extras_looked = false;
t_hashtab* g_extras_records = nullptr;            // menu item -> file, of the application's folder
t_hashtab* g_extras_package_records = nullptr;    // the same for the packages' folders
std::vector<short> g_extras_package_folders;

long extras_filter(t_fourcc, const char* name, short) { return std::strstr(name, ".kelpat") ? 0 : 1; }

void renew(t_hashtab*& records) {
    if (records) object_free(records);
    records = hashtab_new(0);
}

// Opens an entry once; a patcher opened from the menu is left out of the Window menu.
void extras_openfile(const char* name, short path) {
    t_object* o = onecopy_fileload(name, path);
    if (o && object_classname(o) == sym("jpatcher"))
        if (t_object* view = jpatcher_get_firstview((t_jpatcher*)o)) object_attr_setlong(view, sym("listwindow"), 0);
}
bool extras_open_record(t_hashtab* records, t_atom_long id) {
    t_fourcc type = 0;
    t_symbol* name = nullptr;
    short path = 0;
    if (!records || jmenu_enumerate_getfile(records, id, &type, &name, &path, nullptr) != 0 || !name) return false;
    extras_openfile(name->s_name, path);
    return true;
}
// The id of a menu choice (text, id, ...) or a bare id.
t_atom_long choice_id(long ac, t_atom* av) {
    if (ac >= 2 && atom_gettype(av + 1) == A_LONG) return atom_getlong(av + 1);
    if (ac >= 1 && atom_gettype(av) == A_LONG) return atom_getlong(av);
    return 0;
}

void* kel_listcolorfiles(t_object* x, t_jmenu* m, t_jcommand* c) {
    coloreditor_listcolorfiles(x, m, c);
    return nullptr;
}
void* kel_listextras(t_object*, t_jmenu* m, t_jcommand* c) {
    extras_enumerate(m, c);
    return nullptr;
}
void* kel_listextras_packages(t_object*, t_jmenu* m, t_jcommand* c) {
    extras_packages_enumerate(m, c);
    return nullptr;
}
void* kel_extra(t_object*, t_symbol*, long ac, t_atom* av) {
    if (t_atom_long id = choice_id(ac, av)) extras_fromcmd(id);
    return nullptr;
}
void* kel_extrapackage(t_object*, t_symbol*, long ac, t_atom* av) {
    if (t_atom_long id = choice_id(ac, av)) extras_packages_fromcmd(id);
    return nullptr;
}
void* kel_extrabyname(t_object*, t_symbol*, long ac, t_atom* av) {
    if (t_symbol* name = atom_sym_or_null(ac, av, 0)) extras_fromname(name);
    return nullptr;
}

void* kel_listeditors(t_object*, t_jmenu* m, t_jcommand* c) {
    prefeditors_enumerate((t_object*)m, (t_object*)c);
    return nullptr;
}
// "editor" with a 1-based index into the editors listed, or a choice of their menu
// (text, id, payload).
void* kel_editor(t_object*, t_symbol*, long ac, t_atom* av) {
    if (ac >= 1 && atom_gettype(av) == A_LONG) {
        if (long command = prefeditors_command((long)atom_getlong(av))) prefeditors_fromcmd(command);
    } else if (ac >= 2 && atom_gettype(av + 1) == A_LONG) {
        prefeditors_fromcmd((long)atom_getlong(av + 1));
    }
    return nullptr;
}

void* kel_listcolors(t_object*, t_jmenu* m, t_jcommand* c) {
    jmenu_clearcommands(m, c);
    for (int i = 0; i < 17; ++i) jmenu_addenum(m, c, "");
    return nullptr;
}

void* kel_stopscheduler(t_object*, t_symbol*, long, t_atom*) {
    sched_stop();
    return nullptr;
}
void* kel_resume(t_object*, t_symbol*, long, t_atom*) {
    sched_restart();
    return nullptr;
}

// The open-file dialog, then the file opens by its kind and its patcher shows (a patcher
// already open comes to the front). No event runs meanwhile.
void* kel_open(t_object*, t_symbol*, long, t_atom*) {
    t_eventcontext* saved = eventcontext_get();
    eventcontext_set(nullptr);
    menuload();
    eventcontext_set(saved);
    return nullptr;
}
// File > Install...: a package archive chosen in the open-file dialog, installed once the
// person agrees to what it holds.
void* kel_install(t_object*, t_symbol*, long, t_atom*) {
    t_eventcontext* saved = eventcontext_get();
    eventcontext_set(nullptr);
    char name[MAX_FILENAME_CHARS] = "";
    short path = 0;
    t_fourcc type = KEL_FOURCC('m', 'P', 'a', 'k');
    long (*install)(const char*, short) = ui_hooks()->projects.packages_dropload;
    if (open_dialog(name, &path, &type, &type, 1) == 0 && name[0] && install) install(name, path);
    eventcontext_set(saved);
    return nullptr;
}
void* kel_midisetup(t_object*, t_symbol*, long, t_atom*) {
    sysmidi_setup();
    return nullptr;
}

void* kel_dbupdated(t_object*) {
    for (long& b : g_clippings_built) b = 0;
    return nullptr;
}

void* kel_refreshmenu(t_object*, t_symbol* name) {
    if (name) jmenu_command_invalidate(name, nullptr, nullptr);
    return nullptr;
}

// Whether the application object's message of that name still waits for the layer that
// does its work (the object accepts it and does nothing).
bool message_waiting(t_object* x, t_symbol* name) {
    long (*waiting)(const char***) = ui_hooks()->app.waiting_messages;
    if (!waiting || !x || x != app()) return false;
    const char** names = nullptr;
    long n = waiting(&names);
    for (long i = 0; i < n; ++i)
        if (!std::strcmp(names[i], name->s_name)) return true;
    return false;
}

t_jpatcher* editable_front_patcher();

long updatecommand(t_object* x, t_symbol* name) {
    if (!name) return -1;
    // A command whose work is not built yet is shown, disabled: choosing it would do nothing.
    if (message_waiting(x, name)) return 0;
    const char* n = name->s_name;
    if (!std::strcmp(n, "openrecent") || !std::strcmp(n, "openrecentproject") || !std::strcmp(n, "subwindow") ||
        !std::strcmp(n, "subwindow2"))
        jmenu_command_invalidate(name, nullptr, nullptr);
    // The file browser and the single inspector are windows of classes this build may
    // not have yet; their commands are disabled meanwhile.
    static const char* const browser[] = {"showunibrowser", "openunibrowser", "docintro", "docnew", "docrovi",
                                          "shortcuts",      "keycommands",    "kelindex", "ruxindex", "plkindex"};
    for (const char* b : browser)
        if (!std::strcmp(n, b)) return class_findbyname(sym("nobox"), sym("unibrowser")) ? 1 : 0;
    if (!std::strcmp(n, "preferences")) return class_findbyname(sym("nobox"), sym("singleinspector")) ? 1 : 0;
    // Commands the application answers with no action (no timeline, debug panel, welcome
    // screen or font list exists): shown, never enabled.
    for (const char* none : {"newtimeline", "debugpanel", "showwelcomescreen", "listfonts"})
        if (!std::strcmp(n, none)) return 0;
    // A new patcher from copied boxes, or a text window from copied text.
    if (!std::strcmp(n, "newfromclipboard")) {
        long types = jclipboard_datatypes();
        if (types & (CLIPBOARD_OLDTEXT | CLIPBOARD_JSON)) return 1;
        return (types & CLIPBOARD_TEXT) && class_findbyname(sym("nobox"), sym("jed")) ? 1 : 0;
    }
    // Arranging needs a patcher window to arrange; closing all, a window to close.
    if (!std::strcmp(n, "cascade") || !std::strcmp(n, "tilehorizontally") || !std::strcmp(n, "tilevertically"))
        return jwind_arrangeablecount && jwind_arrangeablecount() > 0 ? 1 : 0;
    if (!std::strcmp(n, "closeall") && g_windows)
        if (t_linklist* l = g_windows()) {
            long count = (long)linklist_getsize(l);
            object_free(l);
            return count > 0 ? 1 : 0;
        }
    if (!std::strcmp(n, "reference")) {
        t_object* top = interface_gettopwindow();
        if (!top || !answers(top, "reference"))
            return refpage_window_available() || class_findbyname(sym("nobox"), sym("unibrowser")) ? 1 : 0;
        if (!answers(top, "reference_enable")) return -1;
        return (long)(intptr_t)object_method(top, sym("reference_enable"), name);
    }
    // The startup tour shows the tour file of that name on the search path; Kel ships none,
    // so the item is enabled only where one was put.
    if (!std::strcmp(n, "forcestartuptour")) {
        char tour[MAX_FILENAME_CHARS] = "kel_startuptour.keltour";
        short folder = 0;
        t_fourcc type = 0;
        return locatefile_extended(tour, &folder, &type, nullptr, 0) == 0 ? 1 : 0;
    }
    if (!std::strcmp(n, "stopscheduler")) return sched_getdisablestop() || sched_isstopped() ? 0 : 1;
    if (!std::strcmp(n, "resume")) return sched_isstopped() ? 1 : 0;
    if (!std::strcmp(n, "newproj")) return 1;
    // A snippet pastes into a patcher a person edits.
    if (!std::strcmp(n, "pastefrom_box")) return editable_front_patcher() ? 1 : 0;
    if (!std::strcmp(n, "removeallwiretaps")) return ui_hooks()->console.wiretap_count && ui_hooks()->console.wiretap_count() ? 1 : 0;
    if (long d = kelui::debug_updatecommand(name); d != -2) return d;
    if (!std::strcmp(n, "watchpoints")) return gensym("tapcontroller_show")->s_thing ? 1 : 0;
    // Kel's update checking is not built on this platform, and the matrix probe needs the matrix layer.
    if (!std::strcmp(n, "checkforupdates")) return 0;
    if (!std::strcmp(n, "midisetup")) return midi_hooks()->setup_show ? 1 : 0;   // the MIDI setup window
    if (!std::strcmp(n, "filepreferences")) return filepreferences_show ? 1 : 0;
    if (!std::strcmp(n, "showmatrixprobe")) return gensym("__plk_matrix_probe_receive")->s_thing ? 1 : 0;
    // A command named like an attribute of the application object is ticked by its value.
    if (object_attr_get(x, name)) {
        long ac = 0;
        t_atom* av = nullptr;
        if (object_attr_getvalueof(x, name, &ac, &av) == KEL_ERR_NONE && ac > 0 &&
            (atom_gettype(av) == A_LONG || atom_gettype(av) == A_FLOAT))
            jmenu_command_setstate(name, atom_getlong(av));
        if (av) sysmem_freeptr(av);
    }
    return -1;
}
void* kel_updatecommand(t_object* x, t_symbol* name, t_atom_long*) { return (void*)(intptr_t)updatecommand(x, name); }

// ---- snippet menus: "box", "dsp.vorm" and "plk.vorm" ----

const char* clippings_tag[3] = {"box", "dsp.vorm", "plk.vorm"};
t_hashtab* g_clippings_records[3] = {nullptr, nullptr, nullptr};

// The "type" of the "snippetinfo" of the file's top-level "patcher"; empty without it.
std::string snippet_type(const char* name, short path) {
    t_dictionary* top = nullptr;
    if (dictionary_read(name, path, &top) != KEL_ERR_NONE || !top) return "";
    std::string type;
    t_object* patcher = nullptr;
    if (dictionary_getdictionary(top, sym("patcher"), &patcher) == KEL_ERR_NONE && patcher) {
        t_object* info = nullptr;
        if (dictionary_getdictionary((t_dictionary*)patcher, sym("snippetinfo"), &info) == KEL_ERR_NONE && info) {
            t_symbol* t = nullptr;
            if (dictionary_getsym((t_dictionary*)info, sym("type"), &t) == KEL_ERR_NONE && t) type = t->s_name;
        }
    }
    object_free(top);
    return type;
}
bool has_suffix(const char* name, const char* suffix) {
    size_t n = std::strlen(name), k = std::strlen(suffix);
    return n >= k && !std::strcmp(name + n - k, suffix);
}
long filter_box(t_fourcc, const char* name, short path) {
    if (has_suffix(name, ".kelpat")) return 0;
    return has_suffix(name, ".kelsnip") && snippet_type(name, path).empty() ? 0 : 1;
}
long filter_dsp(t_fourcc type, const char* name, short path) {
    if (type == KEL_FOURCC('v', 'D', 'S', 'P')) return 0;
    return has_suffix(name, ".kelsnip") && snippet_type(name, path) == "vormaudio" ? 0 : 1;
}
long filter_plk(t_fourcc type, const char* name, short path) {
    if (type == KEL_FOURCC('g', 'P', 'L', 'K')) return 0;
    return has_suffix(name, ".kelsnip") && snippet_type(name, path) == "vormplenko" ? 0 : 1;
}
t_jmenu_filefilter clippings_filter[3] = {filter_box, filter_dsp, filter_plk};

std::string posix_of(short path) {
    char buf[MAX_PATH_CHARS] = "";
    if (!path || path_toposix(path, buf) != 0) return "";
    return buf;
}
bool lies_in(short folder, short root) {
    std::string f = posix_of(folder), r = posix_of(root);
    return !r.empty() && f.size() > r.size() && f.compare(0, r.size(), r) == 0 && f[r.size()] == '/';
}

// The snippet menus of the three "listclippings" selectors, one routine for the menu kinds.
void listclippings(int kind, t_jmenu* m, t_jcommand* c) {
    if (!m || !c) return;
    if (g_clippings_records[kind]) object_free(g_clippings_records[kind]);
    g_clippings_records[kind] = hashtab_new(0);
    std::vector<short> folders;
    auto add_list = [&](t_linklist* l) {
        if (!l) return;
        for (long i = 0; i < (long)linklist_getsize(l); ++i) {
            auto id = (short)(intptr_t)linklist_getindex(l, i);
            if (id && std::find(folders.begin(), folders.end(), id) == folders.end()) folders.push_back(id);
        }
        object_free(l);
    };
    add_list(ui_package_folders("clippings", 0));
    short user = 0;
    if (short home = path_userkelfolder()) path_getpath(home, "snippets", &user);
    if (user) folders.push_back(user);
    add_list(ui_package_folders("snippets", 0));
    for (short folder : folders) {
        char own[MAX_FILENAME_CHARS] = "";
        short parent = 0;
        path_getname(folder, own, &parent);
        std::string label;
        if (lies_in(folder, path_userkelfolder())) label = "User Snippets";
        else if (lies_in(folder, path_getsupportpath())) label = "Q09";
        else {
            char pkg[MAX_FILENAME_CHARS] = "";
            short grand = 0;
            path_getname(parent, pkg, &grand);
            label = pkg;
        }
        char name[MAX_PATH_CHARS];
        std::snprintf(name, sizeof name, "enumeratepath_%s_%s_%d", label.c_str(), clippings_tag[kind], (int)parent);
        t_jmenu* sub = jmenu_lookup(gensym(name));
        if (!sub) {
            sub = jmenu_new(gensym(name), gensym(label.c_str()), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
                            0, nullptr);
            if (sub) jmenu_addsubmenu(m, sub, c);
        }
        if (sub) jmenu_enumerate_path(sub, c, folder, 1 | 2 | 8, clippings_filter[kind], 0, g_clippings_records[kind],
                                      clippings_tag[kind]);
    }
}
void* kel_listclippings_box(t_object*, t_jmenu* m, t_jcommand* c) {
    listclippings(0, m, c);
    return nullptr;
}
void* kel_listclippings_dsp(t_object*, t_jmenu* m, t_jcommand* c) {
    listclippings(1, m, c);
    return nullptr;
}
void* kel_listclippings_plk(t_object*, t_jmenu* m, t_jcommand* c) {
    listclippings(2, m, c);
    return nullptr;
}

// The patcher of the window in front, when it is one a person edits (not the console's).
t_jpatcher* editable_front_patcher() {
    t_object* w = jmenu_gettargetwind() ? jmenu_gettargetwind() : interface_gettopwindow();
    t_object* view = w && answers(w, "getassoc") ? (t_object*)object_method(w, sym("getassoc")) : nullptr;
    t_jpatcher* p = view && object_attr_get(view, sym("patcher")) ? (t_jpatcher*)object_attr_getobj(view, sym("patcher")) : nullptr;
    return p && !jpatcher_get_noedit(p) ? p : nullptr;
}
// Edit > Paste From's item (its text, id and payload): the snippet file it lists pasted into
// the patcher in front, where Paste puts what was copied.
void* kel_pastefrom_box(t_object*, t_symbol*, long ac, t_atom* av) {
    t_atom_long id = ac > 1 && atom_gettype(av + 1) == A_LONG ? atom_getlong(av + 1) : 0;
    t_fourcc type = 0;
    t_symbol* name = nullptr;
    short path = 0;
    char full[MAX_PATH_CHARS] = "";
    if (!g_clippings_records[0] || jmenu_enumerate_getfile(g_clippings_records[0], id, &type, &name, &path, nullptr) != 0 ||
        !name || path_toabsolutesystempath(path, name->s_name, full) != 0) {
        error("Paste From: no snippet for this item");
        return nullptr;
    }
    t_jpatcher* p = editable_front_patcher();
    t_dictionary* doc = p ? jpatchercontroller_readpatcherfile(full) : nullptr;
    if (!doc) {
        error("Paste From: %s", p ? "the snippet cannot be read" : "no patcher in front to paste into");
        return nullptr;
    }
    t_object* patcher = nullptr;
    dictionary_getdictionary(doc, sym("patcher"), &patcher);
    jpatchercontroller_pastefromdictionary(jpatcher_get_controller(p), patcher ? (t_dictionary*)patcher : doc, 0);
    object_free(doc);
    return nullptr;
}

const char* clippings_menu[3] = {"patchercontextmenu_box", "patchercontextmenu_dsp.vorm", "patchercontextmenu_plk.vorm"};
const char* clippings_command[3] = {"pastefrom_box", "pastefrom_dsp.vorm", "pastefrom_plk.vorm"};

void* kel_updatemenu(t_object* x, t_jm* native) {
    // The bar's Edit menu lists the patcher snippets as they are each time it opens: one saved
    // a moment ago is there.
    if (t_jmenu* m = native ? jmenu_lookup_native(native) : nullptr) {
        if (m->id == sym("editmenu")) {
            g_clippings_built[0] = 1;
            jmenu_command_invalidate(sym(clippings_command[0]), nullptr, x);
        }
        for (int i = 0; i < 3; ++i)
            if (m->id == sym(clippings_menu[i]) && !g_clippings_built[i]) {
                g_clippings_built[i] = 1;
                jmenu_command_invalidate(sym(clippings_command[i]), nullptr, x);
            }
    }
    interface_setmenus_forwindow(interface_gettopwindow(), native);
    return nullptr;
}

// "definecommand" name category type ...: the message from the type on, under its count.
void* kel_definecommand(t_object*, t_symbol*, long ac, t_atom* av) {
    if (ac <= 2) return nullptr;
    t_symbol* name = atom_sym_or_null(ac, av, 0);
    t_symbol* category = atom_sym_or_null(ac, av, 1);
    if (!name || !category) return nullptr;
    std::vector<t_atom> stored((size_t)ac - 2 + 2);
    atom_setlong(&stored[0], ac - 3);
    atom_setlong(&stored[1], 0);
    for (long i = 2; i < ac; ++i) stored[(size_t)i] = av[i];
    t_atomarray* a = atomarray_new((long)stored.size(), stored.data());
    defined()[category][name] = a;
    t_symbol* type = atom_sym_or_null(ac, av, 2);
    if (type == sym("insertobj"))
        if (t_symbol* cls = atom_sym_or_null(ac, av, 3)) insertobjs()[cls] = name;
    return nullptr;
}
} // namespace

KEL_API void interface_eachdefinedcommand(t_definedcommand_fn fn, void* arg) {
    if (!fn) return;
    // By category and name, whatever order the init files defined them in.
    std::map<std::string, std::map<std::string, t_atomarray*>> sorted;
    for (auto& [category, commands] : defined())
        for (auto& [name, stored] : commands) sorted[category->s_name][name->s_name] = stored;
    for (auto& [category, commands] : sorted) {
        for (auto& [name, stored] : commands) {
            long ac = 0;
            t_atom* av = nullptr;
            atomarray_getatoms(stored, &ac, &av);
            // The stored message is its count and a flag, then the type and its atoms.
            if (ac > 2) fn(gensym(category.c_str()), gensym(name.c_str()), ac - 2, av + 2, arg);
        }
    }
}

namespace {

t_atomarray* stored_message(long ac, t_atom* av) {
    t_symbol* category = atom_sym_or_null(ac, av, 0);
    t_symbol* name = atom_sym_or_null(ac, av, 1);
    if (!category || !name) return nullptr;
    auto c = defined().find(category);
    if (c == defined().end()) return nullptr;
    auto n = c->second.find(name);
    return n == c->second.end() ? nullptr : n->second;
}
void* kel_lookupcommand(t_object*, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    t_atomarray* a = stored_message(ac, av);
    if (!rv) return nullptr;
    if (a) atom_setobj(rv, a);
    else atom_setsym(rv, sym(""));
    return nullptr;
}
void* kel_definecommandinstructions(t_object*, t_symbol*, long ac, t_atom* av) {
    t_atomarray* a = stored_message(ac, av);
    t_symbol* text = atom_sym_or_null(ac, av, 2);
    if (a && text) instructions()[a] = text;
    return nullptr;
}
void* kel_lookupcommandinstructions(t_object*, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    t_atomarray* a = stored_message(ac, av);
    if (!rv) return nullptr;
    auto it = a ? instructions().find(a) : instructions().end();
    atom_setsym(rv, it != instructions().end() ? it->second : sym(""));
    return nullptr;
}

// Adds an engine name to the choices of the attribute, after at most 31 current ones.
void install_engine(t_object* x, const char* attr, long ac, t_atom* av) {
    t_symbol* name = atom_sym_or_null(ac, av, 0);
    t_symbol* platform = atom_sym_or_null(ac, av, 1);
    if (!name || (platform && platform != sym("mac") && platform != sym("linux"))) return;
    if (!object_attr_get(x, sym(attr))) return;
    long n = 0;
    t_atom* vals = nullptr;
    object_attr_attr_getvalueof(x, sym(attr), sym("enumvals"), &n, &vals);
    std::vector<t_atom> kept;
    for (long i = 0; i < n && i < 31; ++i) {
        if (atom_gettype(vals + i) == A_SYM && atom_getsym(vals + i) == name) {
            sysmem_freeptr(vals);
            return;
        }
        kept.push_back(vals[i]);
    }
    if (vals) sysmem_freeptr(vals);
    t_atom add;
    atom_setsym(&add, name);
    kept.push_back(add);
    object_attr_attr_setvalueof(x, sym(attr), sym("enumvals"), (long)kept.size(), kept.data());
}
void* kel_installvideoengine(t_object* x, t_symbol*, long ac, t_atom* av) {
    install_engine(x, "videoengine", ac, av);
    return nullptr;
}
void* kel_installglengine(t_object* x, t_symbol*, long ac, t_atom* av) {
    install_engine(x, "glengine", ac, av);
    return nullptr;
}

// Commands for windows when a menu opens: every item targeting the window or its owner.
void enable_for_targets(long on) {
    jmenu_command_enableall_fortarget(sym("owner"), on);
    jmenu_command_enableall_fortarget(sym("window"), on);
}

} // namespace

// ---------------------------------------------------------------- services

// The application's Extras folder is looked for once, and only while the application
// speaks English (its "translation" names "(en)"): the folder "extras" on the search path.
KEL_API void extras_enumerate(t_jmenu* m, t_jcommand* c) {
    if (!g_extras_looked) {
        g_extras_looked = true;
        t_object* a = app();
        t_symbol* lang = a && object_attr_get(a, sym("translation")) ? object_attr_getsym(a, sym("translation")) : nullptr;
        if (!lang || std::strstr(lang->s_name, "(en)")) path_sysnameinpath("extras", &g_extrasfolder);
    }
    jmenu_clearenums(m, c);
    renew(g_extras_records);
    if (g_extrasfolder)
        jmenu_enumerate_path_ext(m, c, g_extrasfolder, 3, extras_filter, nullptr, 1, g_extras_records, 0, nullptr);
}

// The packages' "extras" folders, in the packages' order.
static void gather_package_extras() {
    g_extras_package_folders.clear();
    if (t_linklist* l = ui_package_folders("extras", 0)) {
        for (long i = 0; i < (long)linklist_getsize(l); ++i)
            if (auto id = (short)(intptr_t)linklist_getindex(l, i)) g_extras_package_folders.push_back(id);
        object_free(l);
    }
}

KEL_API void extras_update(void) {
    gather_package_extras();
    if (t_object* a = app()) object_method(a, sym("refreshmenu"), sym("extrapackage"));
}

KEL_API void extras_packages_enumerate(t_jmenu* m, t_jcommand* c) {
    if (g_extras_package_folders.empty()) gather_package_extras();
    jmenu_clearenums(m, c);
    renew(g_extras_package_records);
    // Each folder after the first is appended to what the ones before it listed.
    bool first = true;
    for (short folder : g_extras_package_folders) {
        jmenu_enumerate_path_ext(m, c, folder, first ? 3 : 3 | 8, extras_filter, nullptr, 1, g_extras_package_records, 0,
                                 nullptr);
        first = false;
    }
}

KEL_API void extras_fromcmd(t_atom_long id) { extras_open_record(g_extras_records, id); }
KEL_API void extras_packages_fromcmd(t_atom_long id) { extras_open_record(g_extras_package_records, id); }
KEL_API void extras_fromname(t_symbol* name) {
    if (!name) return;
    for (t_hashtab* records : {g_extras_records, g_extras_package_records}) {
        t_fourcc type = 0;
        short path = 0;
        if (records && jmenu_enumerate_getfilebyname(records, name, &type, &path, nullptr) == 0) {
            extras_openfile(name->s_name, path);
            return;
        }
    }
}

KEL_API long kel_snaptogrid_get(void) { return g_snaptogrid; }

KEL_API void interface_setwindowsource(t_interface_windows_fn fn) { g_windows = fn; }
KEL_API void interface_setpatchersource(t_interface_windows_fn fn) { g_patchers = fn; }

KEL_API t_object* interface_gettopwindow(void) {
    t_object* a = app();
    return a && object_attr_get(a, sym("activewindow")) ? (t_object*)object_attr_getobj(a, sym("activewindow")) : nullptr;
}
KEL_API t_object* interface_gettopnonfloatingwindow(void) {
    t_object* a = app();
    return a && object_attr_get(a, sym("activenonfloatingwindow"))
               ? (t_object*)object_attr_getobj(a, sym("activenonfloatingwindow"))
               : nullptr;
}

KEL_API long interface_process(t_atom_long id, t_object* wind) {
    long r = jmenu_process(id, wind);
    jm_update();
    return r;
}

KEL_API void interface_menubar_process(t_atom_long id) {
    t_jmenuitem* it = jmenuitem_fromid(id);
    auto* bar = (t_object*)gensym("menubar")->s_thing;
    if (!it || !bar || !object_valid(bar)) return;
    t_atom a;
    atom_setlong(&a, it->position);
    object_method_typed(bar, sym("windowmenuindex"), 1, &a, nullptr);
}

KEL_API void interface_editmenuoverride_enable(long flag) { g_editoverride = flag ? 1 : 0; }

KEL_API t_symbol* interface_lookupinsertobj(t_symbol* classname) {
    auto it = insertobjs().find(classname);
    return it == insertobjs().end() ? nullptr : it->second;
}

KEL_API long interface_keycommand_enabled(t_object* stored, t_symbol* name_space) {
    if (!stored || !object_valid(stored)) return 0;
    long ac = 0;
    t_atom* av = nullptr;
    atomarray_getatoms((t_atomarray*)stored, &ac, &av);
    // The stored message: count, 0, then the type and what follows it.
    t_symbol* type = ac > 2 && atom_gettype(av + 2) == A_SYM ? atom_getsym(av + 2) : nullptr;
    if (type == sym("keycommandmenu") || type == sym("zoomkey")) return 1;
    if (name_space == sym("box")) return 1;
    if (type == sym("insertobj") && ac > 3 && atom_gettype(av + 3) == A_SYM && name_space)
        return class_findbyname(name_space, atom_getsym(av + 3)) ? 1 : 0;
    return 0;
}

KEL_API void interface_setmenus_forwindow(t_object* wind, t_jm* toolkitmenu) {
    if (g_editoverride) {
        enable_for_targets(0);
        for (const char* n : {"cut", "copy", "paste", "undo", "redo", "selectall"}) jmenu_command_enable(sym(n), 1);
        return;
    }
    if (t_object* running = jmenu_gettargetwind()) wind = running;
    t_jmenu* m = nullptr;
    if (toolkitmenu) {
        m = jmenu_lookup_native(toolkitmenu);
        if (!m) return;
    }
    t_object* owner = nullptr;
    if (wind && object_valid(wind)) {
        if (object_classname_compare(wind, sym("jwind"))) jmenu_command_enableall_fortarget(sym("window"), 1);
        else enable_for_targets(0);
        owner = answers(wind, "getassoc") ? (t_object*)object_method(wind, sym("getassoc")) : nullptr;
        long canclose = answers(wind, "canclose") ? (long)(intptr_t)object_method(wind, sym("canclose")) : 0;
        jmenu_command_enable(sym("close"), canclose != 0);
        jmenu_command_enable(sym("selectwindow"), wind != interface_gettopwindow());
    } else {
        enable_for_targets(0);
    }
    if (m) {
        jmenu_update(m, owner);
        // Edit > Show Fonts reads Hide Fonts while the Fonts window shows.
        jmenu_command_invert(sym("showfontpanel"), fontpanel_isshown());
        // Both lists of windows, the menu's own and its Subwindows submenu, as they are now.
        if (m->id == sym("windowmenu") || m->id == sym("windowsubmenu"))
            for (const char* list : {"window", "subwindow"}) jmenu_command_invalidate(sym(list), nullptr, nullptr);
    }
    jmenu_command_setstate(sym("showmatrixprobe"), gensym("__plk_matrix_probe_receive")->s_thing ? 1 : 0);
}

KEL_API void kel_showbrowserwindow(t_symbol* mode, t_symbol* selector, long ac, t_atom* av) {
    t_symbol* location = ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av) : sym("");
    long newwindow = selector == sym("openunibrowser") || option_down();
    t_atom args[3];
    atom_setsym(args, location);
    atom_setsym(args + 1, mode ? mode : sym(""));
    atom_setlong(args + 2, newwindow);
    if (class_findbyname(sym("nobox"), sym("unibrowser"))) object_new_typed(sym("nobox"), sym("unibrowser"), 3, args);
    else error("%s: this build has no file browser", selector ? selector->s_name : "showunibrowser");
}

KEL_API void kel_showpackagebrowser(t_symbol* package) {
    t_atom a;
    long ac = 0;
    std::string loc;
    if (package) {
        loc = "#/store/packages/";
        for (unsigned char ch : std::string(package->s_name)) {
            if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') loc += (char)ch;
            else {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", ch);
                loc += hex;
            }
        }
        atom_setsym(&a, gensym(loc.c_str()));
        ac = 1;
    }
    kel_showbrowserwindow(sym("pman"), sym("showunibrowser"), ac, &a);
}

KEL_API long kel_showdoc(t_symbol* selector, long ac, t_atom* av) {
    t_symbol* name = atom_sym_or_null(ac, av, 0);
    if (!name) {
        error("kel showdoc needs URL/filename and optional style arg");
        return -1;
    }
    char buf[MAX_PATH_CHARS];
    std::snprintf(buf, sizeof buf, "%s", name->s_name);
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(buf, &path, &type, nullptr, 0) != 0) {
        for (const char* scheme : {"http:", "https:", "file:", "ftp:"})
            if (std::strstr(name->s_name, scheme)) {
                t_atom u;
                atom_setsym(&u, name);
                if (t_object* a = app()) object_method_typed(a, sym("launchbrowser"), 1, &u, nullptr);
                return 0;
            }
        return -1;
    }
    std::string n = name->s_name;
    size_t ref = n.find(".kelref.xml");
    // A class's page shows in the reference window; the browser has no pages to show it in.
    // With a third atom, the page opens at that attribute.
    if (ref != std::string::npos && ref > 0 && refpage_window_available()) {
        classname_openrefpage_entry(n.substr(0, ref).c_str(), sym("attributes"), atom_sym_or_null(ac, av, 2));
        return 0;
    }
    std::string loc = ref != std::string::npos ? "#kelobject/" + n.substr(0, ref) : "#documentation/" + n;
    if (t_symbol* anchor = atom_sym_or_null(ac, av, 2)) loc += std::string("#") + anchor->s_name;
    t_atom l;
    atom_setsym(&l, gensym(loc.c_str()));
    kel_showbrowserwindow(sym("docs"), selector == sym("opendoc") ? sym("openunibrowser") : sym("showunibrowser"), 1, &l);
    return 0;
}

// With a menu index: the first atom goes to the menu-bar object afterwards.
static void menu_index(long ac, t_atom* av) {
    if (ac > 0 && (atom_gettype(av) == A_LONG || atom_gettype(av) == A_FLOAT)) interface_menubar_process(atom_getlong(av));
}
static void* kel_minimizeall(t_object*, t_symbol*, long ac, t_atom* av) {
    if (cocoa_utils_miniaturizeall) cocoa_utils_miniaturizeall();
    menu_index(ac, av);
    return nullptr;
}
// Window ▸ Kel Console: the console window, made on first use.
static void* kel_kelwindow(t_object*, t_symbol*, long ac, t_atom* av) {
    if (ui_hooks()->console.showstandalone) ui_hooks()->console.showstandalone();
    menu_index(ac, av);
    return nullptr;
}
// Debug ▸ Watchpoints: the window's function is bound to its name.
static void* kel_watchpoints(t_object*, t_symbol*, long ac, t_atom* av) {
    if (auto* show = (void (*)(void))(void*)gensym("tapcontroller_show")->s_thing) show();
    menu_index(ac, av);
    return nullptr;
}
static void* kel_showclue(t_object*, t_symbol*, long ac, t_atom* av) {
    if (ui_hooks()->help.clue_show) ui_hooks()->help.clue_show();
    menu_index(ac, av);
    return nullptr;
}
static void* kel_bringalltofront(t_object*, t_symbol*, long ac, t_atom* av) {
    sysprocess_activate((long)getpid());   // this process, raised through the window layer
    menu_index(ac, av);
    return nullptr;
}
// Every window closes as its own close would (a modified one asks first); the window
// layer brings the console back when none is left.
static void* kel_closeall(t_object*, t_symbol*, long ac, t_atom* av) {
    if (t_class* c = class_findbyname(gensym("nobox"), gensym("jwind")))
        if (method m = class_method(c, gensym("closeall"))) ((long (*)(void))m)();
    menu_index(ac, av);
    return nullptr;
}
static void* kel_hidesubs(t_object*, t_symbol*, long ac, t_atom* av) {
    windowlist_hidesubwindows();
    menu_index(ac, av);
    return nullptr;
}
static void* kel_relaunchkel(t_object*, t_symbol*, long, t_atom*) {
    long (*relaunch)(void) = ui_hooks()->app.relaunch;
    if (!relaunch || relaunch() != 0) error("relaunch: the relaunch helper could not be started");
    return nullptr;
}
// The help file of a name, opened once (a help patcher already open comes to the front).
static void openhelp_later(t_object*, t_symbol* name, short, t_atom*) {
    char file[MAX_PATH_CHARS];
    size_t n = std::strlen(name->s_name);
    bool suffixed = n > 8 && !std::strcmp(name->s_name + n - 8, ".kelhelp");
    std::snprintf(file, sizeof file, suffixed ? "%s" : "%s.kelhelp", name->s_name);
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(file, &path, &type, nullptr, 0) != 0) {
        error("no help file found for %s", name->s_name);
        return;
    }
    onecopy_fileload(file, path);
}
static void* kel_openhelp(t_object* x, t_symbol*, long ac, t_atom* av) {
    if (t_symbol* name = atom_sym_or_null(ac, av, 0); name && *name->s_name)
        defer_low(x, (method)openhelp_later, name, 0, nullptr);
    return nullptr;
}
static void* kel_preferences(t_object* x, t_symbol*, long, t_atom*) {
    if (class_findbyname(gensym("nobox"), gensym("singleinspector"))) {
        t_atom a;
        atom_setobj(&a, x);
        object_new_typed(gensym("nobox"), gensym("singleinspector"), 1, &a);
    }
    return nullptr;
}
// Options > Edit Colors... and Defaults: the single inspectors of the colour theme editor and
// of the global defaults object.
static void* kel_editcolors(t_object*, t_symbol*, long, t_atom*) {
    if (t_object* editor = coloreditor_new()) singleinspector_new(editor);
    return nullptr;
}
// Options > Load Colors: a choice of its menu (text, id, payload), or a colour file's name,
// loaded by the colour theme editor.
static void* kel_loadcolorfile(t_object*, t_symbol*, long ac, t_atom* av) {
    if (ac >= 2 && atom_gettype(av + 1) == A_LONG) coloreditor_loadlisted(atom_getlong(av + 1));
    else if (t_symbol* name = atom_sym_or_null(ac, av, 0))
        if (t_object* editor = coloreditor_new()) {
            // A typed call: the application's own "loadcolorfile" of this name takes atoms.
            t_atom a;
            atom_setsym(&a, name);
            object_method_typed(editor, gensym("loadcolorfile"), 1, &a, nullptr);
        }
    return nullptr;
}
static void* kel_defaults(t_object*, t_symbol*, long, t_atom*) {
    if (t_object* d = defaults_getinstance()) singleinspector_new(d);
    return nullptr;
}
static void* kel_reference(t_object*, t_symbol* s, long, t_atom*) {
    t_object* top = interface_gettopwindow();
    if (top && answers(top, "reference")) object_method(top, gensym("reference"), gensym("reference"));
    else if (!refpage_openindex()) kel_showbrowserwindow(nullptr, s, 0, nullptr);
    return nullptr;
}
// The documentation pages named like their selector. No start page ships: Getting Started
// opens the first lesson, and the browser's start only when no lesson is found.
static void* kel_docpage(t_object*, t_symbol* s, long, t_atom*) {
    long (*openfirst)(void) = ui_hooks()->help.lessons_openfirst;
    if (s == gensym("docintro") && openfirst && openfirst()) return nullptr;
    bool tutorial = s == gensym("kelindex") || s == gensym("ruxindex") || s == gensym("plkindex");
    t_atom loc;
    long ac = 0;
    if (s != gensym("docintro")) {
        std::string l = std::string("#documentation/") + s->s_name + (tutorial ? ".keltut.xml" : ".kelvig.xml");
        atom_setsym(&loc, gensym(l.c_str()));
        ac = 1;
    }
    kel_showbrowserwindow(gensym("docs"), tutorial ? gensym("showunibrowser") : s, ac, &loc);
    return nullptr;
}

static void* showdoc_message(t_object*, t_symbol* s, long ac, t_atom* av) {
    kel_showdoc(s, ac, av);
    return nullptr;
}
static void* kel_showbrowser(t_object*, t_symbol* s, long ac, t_atom* av) {
    kel_showbrowserwindow(nullptr, s, ac, av);
    return nullptr;
}

KEL_API void kel_overdrive(long flag) {
    sched_setoverdrive(flag ? 1 : 0);
    jmenu_command_setstate(sym("overdrive"), flag ? 1 : 0);
    jmenu_command_enable(sym("overdrive"), 1);
}

KEL_API void kel_cancelwelcome(void) {}

// Installs the handlers on the application object's class (its messages exist already,
// accepting and doing nothing until now) and binds the snap-to-grid flag.
KEL_API void interface_linkfunctions(void) {
    gensym("g_kel_snaptogrid")->s_thing = (t_object*)(void*)&g_snaptogrid;
    if (t_class* c = class_findbyname(sym("nobox"), sym("kel"))) {
        kelui::link_handlers(c);
        kelui::link_debug_handlers(c);
        if (ui_hooks()->browser.link_appcommands) ui_hooks()->browser.link_appcommands(c);
    }
}

// Handlers are named with the prefix kel_ and their selector; "overdrive" and "showdoc" pass
// through small adapters to their kel_ functions.
void kelui::link_handlers(t_class* c) {
    class_addmethod(c, (method)kel_newtable, "newtable", A_GIMME, 0);
    class_addmethod(c, (method)kel_optionsdirty, "optionsdirty", 0);
    class_addmethod(c, (method)kel_snaptogrid, "snaptogrid", A_LONG, 0);
    class_addmethod(c, (method)overdrive_message, "overdrive", A_LONG, 0);
    class_addmethod(c, (method)kel_window, "window", A_GIMMEBACK, 0);
    class_addmethod(c, (method)kel_window, "subwindow", A_GIMMEBACK, 0);
    class_addmethod(c, (method)kel_listwindows, "listwindows", A_CANT, 0);
    class_addmethod(c, (method)kel_listrecent, "listrecent", A_CANT, 0);
    class_addmethod(c, (method)kel_listrecentprojects, "listrecentprojects", A_CANT, 0);
    class_addmethod(c, (method)kel_openrecent, "openrecent", A_GIMME, 0);
    class_addmethod(c, (method)kel_recentbyname, "recentbyname", A_GIMME, 0);
    class_addmethod(c, (method)kel_openrecentproject, "openrecentproject", A_GIMME, 0);
    class_addmethod(c, (method)kel_recentprojectbyname, "recentprojectbyname", A_GIMME, 0);
    class_addmethod(c, (method)kel_listeditors, "listeditors", A_CANT, 0);
    class_addmethod(c, (method)kel_listextras, "listextras", A_CANT, 0);
    class_addmethod(c, (method)kel_listcolorfiles, "listcolorfiles", A_CANT, 0);
    class_addmethod(c, (method)kel_loadcolorfile, "loadcolorfile", A_GIMME, 0);
    class_addmethod(c, (method)kel_listextras_packages, "listextras_packages", A_CANT, 0);
    class_addmethod(c, (method)kel_extra, "extra", A_GIMME, 0);
    class_addmethod(c, (method)kel_extrapackage, "extrapackage", A_GIMME, 0);
    class_addmethod(c, (method)kel_extrabyname, "extrabyname", A_GIMME, 0);
    class_addmethod(c, (method)kel_editor, "editor", A_GIMME, 0);
    class_addmethod(c, (method)kel_listcolors, "listcolors", A_CANT, 0);
    class_addmethod(c, (method)kel_dbupdated, "dbupdated", A_CANT, 0);
    class_addmethod(c, (method)kel_pastefrom_box, "pastefrom_box", A_GIMME, 0);
    class_addmethod(c, (method)kel_stopscheduler, "stopscheduler", A_GIMME, 0);
    class_addmethod(c, (method)kel_open, "open", A_GIMME, 0);
    class_addmethod(c, (method)kel_open, "jopen", A_GIMME, 0);
    class_addmethod(c, (method)kel_midisetup, "midisetup", A_GIMME, 0);
    class_addmethod(c, (method)kel_install, "install", A_GIMME, 0);
    class_addmethod(c, (method)kel_resume, "resume", A_GIMME, 0);
    class_addmethod(c, (method)kel_listclippings_box, "listclippings_box", A_CANT, 0);
    class_addmethod(c, (method)kel_listclippings_dsp, "listclippings_dsp.vorm", A_CANT, 0);
    class_addmethod(c, (method)kel_listclippings_plk, "listclippings_plk.vorm", A_CANT, 0);
    class_addmethod(c, (method)kel_updatecommand, "updatecommand", A_CANT, 0);
    class_addmethod(c, (method)kel_updatemenu, "updatemenu", A_CANT, 0);
    class_addmethod(c, (method)kel_refreshmenu, "refreshmenu", A_CANT, 0);
    class_addmethod(c, (method)kel_definecommand, "definecommand", A_GIMME, 0);
    class_addmethod(c, (method)kel_definecommandinstructions, "definecommandinstructions", A_GIMME, 0);
    class_addmethod(c, (method)kel_lookupcommand, "lookupcommand", A_GIMMEBACK, 0);
    class_addmethod(c, (method)kel_lookupcommandinstructions, "lookupcommandinstructions", A_GIMMEBACK, 0);
    class_addmethod(c, (method)kel_installvideoengine, "installvideoengine", A_GIMME, 0);
    class_addmethod(c, (method)kel_installglengine, "installglengine", A_GIMME, 0);
    class_addmethod(c, (method)showdoc_message, "showdoc", A_GIMME, 0);
    class_addmethod(c, (method)showdoc_message, "opendoc", A_GIMME, 0);
    class_addmethod(c, (method)kel_showbrowser, "showunibrowser", A_GIMME, 0);
    class_addmethod(c, (method)kel_showbrowser, "openunibrowser", A_GIMME, 0);
    class_addmethod(c, (method)kel_minimizeall, "minimizeall", A_GIMME, 0);
    class_addmethod(c, (method)kel_kelwindow, "kelwindow", A_GIMME, 0);
    class_addmethod(c, (method)kel_watchpoints, "watchpoints", A_GIMME, 0);
    // Without the window the message stays waiting, so its menu item is disabled.
    if (ui_hooks()->help.clue_show) class_addmethod(c, (method)kel_showclue, "showclue", A_GIMME, 0);
    class_addmethod(c, (method)kel_bringalltofront, "bringalltofront", A_GIMME, 0);
    class_addmethod(c, (method)kel_preferences, "preferences", A_GIMME, 0);
    class_addmethod(c, (method)kel_editcolors, "editcolors", A_GIMME, 0);
    class_addmethod(c, (method)kel_defaults, "defaults", A_GIMME, 0);
    class_addmethod(c, (method)kel_closeall, "closeall", A_GIMME, 0);
    class_addmethod(c, (method)kel_hidesubs, "hidesubs", A_GIMME, 0);
    class_addmethod(c, (method)kel_relaunchkel, "relaunchkel", A_GIMME, 0);
    class_addmethod(c, (method)kel_openhelp, "openhelp", A_GIMME, 0);
    class_addmethod(c, (method)kel_reference, "reference", A_GIMME, 0);
    for (const char* d : {"docintro", "docnew", "docrovi", "shortcuts", "keycommands", "kelindex", "ruxindex", "plkindex"})
        class_addmethod(c, (method)kel_docpage, d, A_GIMME, 0);
}

// The overdrive preference switches the command's state with the scheduler's.
static const bool g_prefs_hook_set = [] {
    prefs_hooks()->overdrive_set = kel_overdrive;
    return true;
}();
