// A bundle the application tests load: one box class, "kelapptest", whose first
// argument says what it does when its patcher loads:
//   quit            sends "quit" to the global object
//   tick            keeps a clock running for ever
//   tasks A B C     installs one quit task per name (each posts "quit task NAME");
//                   a name ending in "+" also installs "NAME-child" while it runs
//   classes         makes one instance of every class in the "box" name space
//   registered NS NAME ...  posts "NS NAME" for each pair whose class is registered in
//                   that name space, "NS NAME missing" for the others
//   ask SEL...      sends SEL and the other arguments to the global object; "then"
//                   separates further messages
//   post TEXT...    posts the other arguments
//   tempcopy FILE   copies the file FILE (a whole name) to a temporary file that the
//                   quit deletes, and posts "tempcopy NAME" with the copy's whole name
//   cmdline         posts the application's saved command line
//   slash           posts "slash global" when "//" named the global object as the box
//                   was made, else "slash unbound"
//   recent A B C    adds the names to the recent object names of object boxes, in order
//   recentlist      posts "recent:" and the recent object names of object boxes
//   pref NAME VALUE sets the preference NAME to the symbol VALUE as the box is made
//   rearm N MS      a clock whose function works MS ms, posts "rearm K" (with "while
//                   quitting" once the quit has begun) and sets itself again at its
//                   very end, until the Nth time
//   topatcher MS SEL...  MS ms after loading, sends SEL and the other arguments to its
//                   own patcher (as a scripting message from the patcher would); "bang"
//                   sets its clock for MS ms again
//   boxlistener     listens to the mouse over the boxes of its patcher and posts
//                   "boxmouseenter ID" (and "boxmousedown", "boxmouseup", "boxmouseleave",
//                   and "boxmousemove ID" once after each entering)
//   about SEL...    on "bang", sends SEL and the other arguments to the About window's
//                   patcher (as a test's scripting message would), or posts "no about window"
//   patcherhooks    posts "patcherhook NAME unset" for each entry of the patcher's hook table
//                   still null, then "patcherhooks: N of M set"
//   waiting         posts "waiting NAME" for each message of the global object that no
//                   handler answers yet, then "waiting: N"
//   hooks           posts "hook NAME unset" for each entry of the kernel's hook table still
//                   null, then "hooks: N of M set"
//   floorhooks      the same for the hook tables of the interface, the objects, the MIDI
//                   layer and the projects: "floorhook TABLE NAME unset", "floorhooks: N of M set"
//   cacheuse K...   installs a quit task that records a use of each cache key, after the
//                   last pass of the queue that would write the cache index
//   mouse           posts "mousedown" when its object hears it, and "boxcontextmenu" when
//                   the box asks it for its locked context menu's items (it gives one,
//                   "Apptest Item", so the menu shows and the press is the menu's)
//   dll FILE CLASS  makes a "dll" object for the bundle FILE as code would, and posts
//                   whether CLASS was an external class before and after, and whether
//                   the object was made and the name it keeps
//   fragload NAME   asks the loader for an old code-fragment external of that name
//   lazy NS NAME ... posts "NS NAME S listed L then T" for each pair: S and T its state as a
//                   class made at first use before and after one listing of the name
//                   space (-1 not recorded, 0 not made, 1 made), L 1 when the listing held it
//   lazythreads NS NAME  four threads look the class up at once; posts "NS NAME state S
//                   found F same D registered R": F threads found it, D 1 when all found
//                   the same class, R the times a class of the name was registered meanwhile
//   accessor WHAT   calls an accessor that makes its class ("headmaster": the lessons'
//                   headmaster; "searchserver": the sidebar's search server) and posts
//                   "accessor WHAT S T got G", the class's state before and after
// Any box also takes "unsearch FOLDER": the folder leaves the search path, as the File
// Preferences window's removal of its slot takes it out.
#include "externals/glue/kel_glue.h"
#include "patcher/kel_patcher_hooks.h"
#include "data/atomarray.h"
#include "data/dictionary.h"
#include "kernel/kel_hooks.h"
#include "files/kel_path.h"
#include "kernel/kel_class_lazy.h"
#include "kernel/kel_loader.h"
#include "browser/kel_sidebarsearch.h"
#include "help/kel_lesson.h"
#include "media/midi/kel_midi_hooks.h"
#include "objects/kel_objects_hooks.h"
#include "prefs/kel_prefs.h"
#include "projects/kel_projects_hooks.h"
#include "sched/kel_sched.h"
#include "ui/widgets/interface/kel_ui_hooks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern "C" {
void* quittask_install(void (*fn)(void*), void* arg);
t_symbol* jbox_get_id(void* box);
void jpatcher_addboxlistener(void* patcher, t_object* listener);
void jpatcher_removeboxlistener(void* patcher, t_object* listener);
const char* kel_savedcommandline(void);
t_object* sysabout_patcher(void);
long kel_waiting_messages(const char*** names);
void kelcache_usefile(t_symbol* key, short path, const char* name);
void objectcollection_addtext(t_symbol* name_space, t_symbol* kind, t_symbol* listname, t_symbol* name);
void* objectcollection_lookup(t_symbol* name_space, t_symbol* kind);
}

namespace {

struct t_apptest {
    t_object ob;
    t_symbol* mode;
    long ac;
    t_atom av[16];
    t_clock* clock;
    bool slash_global;
    long rearms;   // "rearm": times its clock has run
    t_object* patcher;   // the patcher it was made in
    bool moved;          // "boxlistener": a move was posted since the last entering
};

t_class* s_class = nullptr;

void* tick(t_apptest* x) {
    clock_fdelay(x->clock, 5.0);
    return nullptr;
}

// Re-armed only after the work, so the run is busy while no clock is set.
void* rearm_tick(t_apptest* x) {
    long n = x->ac > 0 ? (long)atom_getlong(x->av) : 0;
    double ms = x->ac > 1 ? atom_getfloat(x->av + 1) : 0;
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
    auto* kel = (t_object*)gensym("kel")->s_thing;
    bool quitting = kel && object_attr_getlong(kel, gensym("quitting"));
    post(quitting ? "rearm %ld while quitting" : "rearm %ld", ++x->rearms);
    if (x->rearms < n) clock_fdelay(x->clock, 1.0);
    return nullptr;
}

void task(void* arg) {
    std::string name = static_cast<t_symbol*>(arg)->s_name;
    post("quit task %s", name.c_str());
    if (!name.empty() && name.back() == '+') quittask_install(task, gensym((name + "-child").c_str()));
}

// Classes whose instances are boxes are made from a box's dictionary, not by name.
// Others are tried without arguments, then with one symbol, then with one number,
// then with a condition clause.
void make_all() {
    long count = 0;
    t_symbol** names = nullptr;
    class_namespace_getclassnames(gensym("box"), &count, &names);
    long made = 0, tried = 0;
    for (long i = 0; i < count; ++i) {
        t_class* c = class_findbyname(gensym("box"), names[i]);
        if (!c || class_is_ui(c) || names[i] == gensym("kelapptest")) continue;
        ++tried;
        t_atom arg[1];
        t_object* o = (t_object*)newinstance(names[i], 0, nullptr);
        if (!o) {
            atom_setsym(arg, gensym("x"));
            o = (t_object*)newinstance(names[i], 1, arg);
        }
        if (!o) {
            atom_setlong(arg, 1);
            o = (t_object*)newinstance(names[i], 1, arg);
        }
        if (!o) {  // a condition and a message, for boxes that want a clause
            long ac = 0;
            t_atom* av = nullptr;
            if (atom_setparse(&ac, &av, "1 then 1") == 0) {
                o = (t_object*)newinstance(names[i], ac, av);
                sysmem_freeptr(av);
            }
        }
        if (o) {
            ++made;
            object_free(o);
        } else {
            error("kelapptest: cannot make %s", names[i]->s_name);
        }
    }
    post("made %ld of %ld classes", made, tried);
    if (names) sysmem_freeptr(names);
}

void* topatcher_tick(t_apptest* x) {
    if (x->patcher && x->ac >= 2 && atom_gettype(x->av + 1) == A_SYM)
        typedmess(x->patcher, atom_getsym(x->av + 1), (short)(x->ac - 2), x->av + 2);
    return nullptr;
}

// Every entry of the hook table by name; an entry added to the table without a line here
// stops the build instead of going unchecked.
struct HookEntry {
    const char* name;
    size_t at;
};
#define HOOK(f) {#f, offsetof(t_kel_hooks, f)}
const HookEntry s_hooks[] = {HOOK(sched_purgeclocks), HOOK(sched_purgeqelems), HOOK(sched_free_owned), HOOK(critical_enter),
               HOOK(critical_exit), HOOK(thread_stack), HOOK(scheduler_init), HOOK(external_load),
               HOOK(box_factory_new), HOOK(patcher_disable_outlets), HOOK(outlet_changed), HOOK(box_heldobject),
               HOOK(class_registered), HOOK(parameter_alloc), HOOK(attr_method), HOOK(attr_free_object),
               HOOK(attr_clone), HOOK(object_consolepurge), HOOK(watchpoint_id), HOOK(watchpoint_cord),
               HOOK(watchpoints_redraw), HOOK(debug_show_sender), HOOK(debug_loop_ended), HOOK(data_init),
               HOOK(names_table_new), HOOK(names_table_store), HOOK(names_table_remove), HOOK(multigraph_init),
               HOOK(obfile_init), HOOK(sketch_image_init), HOOK(project_init), HOOK(write_file), HOOK(error_obtrusive),
               HOOK(refpage_shutdown), HOOK(parameter_shutdown), HOOK(project_shutdown)};
#undef HOOK
static_assert(sizeof(s_hooks) / sizeof(s_hooks[0]) * sizeof(void (*)(void)) == sizeof(t_kel_hooks),
              "every hook of the table is listed");

// Every entry of the patcher's hook table by name, checked the same way.
#define PH(f) {#f, offsetof(t_patcher_hooks, f)}
const HookEntry s_patcherhooks[] = {
    PH(translated_format), PH(interface_color), PH(current_modifiers), PH(choose_drop_action),
    PH(box_context_menu), PH(set_cursor), PH(pointer_position), PH(screen_to_canvas), PH(show_in_tab),
    PH(view_save_rect), PH(window_count), PH(window_at), PH(front_window), PH(next_untitled_name), PH(toolbar_flags),
    PH(untitled_prefix), PH(untitled_number_inuse), PH(resolve_conflicts), PH(command_label), PH(menu_label),
    PH(defaults_object), PH(defaults_patcher_notify), PH(defaults_overridden_prototype),
    PH(defaults_holds_default), PH(defaults_holds_color), PH(defaults_has_named), PH(defaults_value),
    PH(watchpoint_new), PH(watchpoint_remove), PH(watchpoint_setflags), PH(watchpoint_flags), PH(watchpoint_id),
    PH(pvar_name_set), PH(pvar_name_unset), PH(signal_graph_changed), PH(parameter_hub), PH(parameter_hub_of),
    PH(parameter_named), PH(parameter_menu_items), PH(parameter_menu_action), PH(parameter_map),
    PH(parameter_map_save), PH(parameter_map_load), PH(parameter_map_create), PH(parameter_map_delete),
    PH(parameter_map_update), PH(snapshots_new), PH(snapshots_of), PH(snapshots_delete_all),
    PH(snapshots_devalidate), PH(snapshots_initial_restore), PH(snapshots_save), PH(project_load),
    PH(project_unpack), PH(project_open_patcher), PH(package_dropped), PH(project_from_document),
    PH(project_for_device), PH(project_name), PH(project_release_patcher), PH(project_set_pluginvol),
    PH(project_adopt_folder), PH(dependencies_of), PH(dependencies_forget), PH(dependencies_dump),
    PH(dependencies_build_collective), PH(dependencies_save_cache), PH(prototype_exists),
    PH(prototype_dictionary), PH(template_load), PH(template_default), PH(template_apply), PH(snippet_info), PH(snippet_dbid),
    PH(snippet_wants_drag), PH(snippet_drop), PH(url_wants_drag), PH(url_drop), PH(database_search),
    PH(database_search_any), PH(lesson_open), PH(clue_message), PH(clue_writetext)};
#undef PH
static_assert(sizeof(s_patcherhooks) / sizeof(s_patcherhooks[0]) * sizeof(void (*)(void)) == sizeof(t_patcher_hooks),
              "every hook of the patcher's table is listed");

// Posts "WORD NAME unset" for each entry of the table still null, then "WORDs: N of M set".
template <size_t N>
void post_table(const void* table, const HookEntry (&entries)[N], const char* word) {
    long set = 0;
    for (const HookEntry& h : entries) {
        void (*fn)(void) = nullptr;
        std::memcpy(&fn, static_cast<const char*>(table) + h.at, sizeof fn);
        if (fn) ++set;
        else post("%s %s unset", word, h.name);
    }
    post("%ss: %ld of %ld set", word, set, long(N));
}

void post_patcherhooks() { post_table(patcher_hooks(), s_patcherhooks, "patcherhook"); }

void post_waiting() {
    const char** names = nullptr;
    long n = kel_waiting_messages(&names);
    for (long i = 0; i < n; ++i) post("waiting %s", names[i]);
    post("waiting: %ld", n);
}

void post_hooks() { post_table(kel_hooks(), s_hooks, "hook"); }

// Every entry of the hook tables the upper floors keep for the layers built on them, by
// table and name; as above, an entry added without a line here stops the build.
struct FloorHook {
    const char* name;
    size_t at;
};
#define FH(t, f) {#f, offsetof(t, f)}
const FloorHook s_ui[] = {
    FH(t_ui_hooks, app.waiting_messages), FH(t_ui_hooks, app.relaunch), FH(t_ui_hooks, help.clue_writetext),
    FH(t_ui_hooks, help.clue_writemessage), FH(t_ui_hooks, help.clue_clear), FH(t_ui_hooks, help.clue_show),
    FH(t_ui_hooks, help.lessons_openfirst), FH(t_ui_hooks, help.lessons_drawerview), FH(t_ui_hooks, console.attachview),
    FH(t_ui_hooks, console.detachview), FH(t_ui_hooks, console.show), FH(t_ui_hooks, console.showstandalone),
    FH(t_ui_hooks, console.standalone), FH(t_ui_hooks, console.drawerview), FH(t_ui_hooks, console.wiretap_count),
    FH(t_ui_hooks, console.showobjects), FH(t_ui_hooks, console.tinge), FH(t_ui_hooks, params.hub),
    FH(t_ui_hooks, params.color_get), FH(t_ui_hooks, params.isparameter), FH(t_ui_hooks, params.ismappable),
    FH(t_ui_hooks, params.enablestate), FH(t_ui_hooks, params.name), FH(t_ui_hooks, params.map_ismapped),
    FH(t_ui_hooks, params.map_ismapping), FH(t_ui_hooks, params.map_enable), FH(t_ui_hooks, params.map_learn),
    FH(t_ui_hooks, params.map_delete), FH(t_ui_hooks, params.map_drawerview), FH(t_ui_hooks, browser.visiblefortarget),
    FH(t_ui_hooks, browser.catalogue_filter), FH(t_ui_hooks, browser.catalogue_categoryorder),
    FH(t_ui_hooks, browser.db_progress), FH(t_ui_hooks, browser.search_drawerview), FH(t_ui_hooks, browser.search_haspage),
    FH(t_ui_hooks, browser.link_appcommands), FH(t_ui_hooks, browser.add_viewcommands),
    FH(t_ui_hooks, browser.snippet_boxclassname), FH(t_ui_hooks, browser.snippet_show), FH(t_ui_hooks, browser.snippet_save),
    FH(t_ui_hooks, projects.package_folders), FH(t_ui_hooks, projects.packages_hasupdates),
    FH(t_ui_hooks, projects.packages_dropload), FH(t_ui_hooks, projects.newproject), FH(t_ui_hooks, projects.devicefile)};
const FloorHook s_objects[] = {FH(t_objects_hooks, console_showoutput), FH(t_objects_hooks, console_show),
                               FH(t_objects_hooks, popup_new), FH(t_objects_hooks, popup_show),
                               FH(t_objects_hooks, popup_free), FH(t_objects_hooks, showtab)};
const FloorHook s_midi[] = {FH(t_midi_hooks, choose_at_mouse), FH(t_midi_hooks, setup_show),
                            FH(t_midi_hooks, setup_invalidate), FH(t_midi_hooks, debugging)};
const FloorHook s_projects[] = {FH(t_projects_hooks, safemode), FH(t_projects_hooks, version),
                                FH(t_projects_hooks, startup_load), FH(t_projects_hooks, askinstall)};
#undef FH
#define LISTED(list, table) sizeof(list) / sizeof(list[0]) * sizeof(void (*)(void)) == sizeof(table)
static_assert(LISTED(s_ui, t_ui_hooks) && LISTED(s_objects, t_objects_hooks) && LISTED(s_midi, t_midi_hooks) &&
                  LISTED(s_projects, t_projects_hooks),
              "every hook of the floors' tables is listed");
#undef LISTED

// Posts "floorhook TABLE NAME unset" for each entry still null, then "floorhooks: N of M set".
void post_floorhooks() {
    struct Table {
        const char* name;
        const void* table;
        const FloorHook* hooks;
        size_t count;
    } tables[] = {{"ui", ui_hooks(), s_ui, sizeof s_ui / sizeof s_ui[0]},
                  {"objects", objects_hooks(), s_objects, sizeof s_objects / sizeof s_objects[0]},
                  {"midi", midi_hooks(), s_midi, sizeof s_midi / sizeof s_midi[0]},
                  {"projects", projects_hooks(), s_projects, sizeof s_projects / sizeof s_projects[0]}};
    long set = 0, all = 0;
    for (const Table& t : tables)
        for (size_t i = 0; i < t.count; ++i, ++all) {
            void (*fn)(void) = nullptr;
            std::memcpy(&fn, static_cast<const char*>(t.table) + t.hooks[i].at, sizeof fn);
            if (fn) ++set;
            else post("floorhook %s %s unset", t.name, t.hooks[i].name);
        }
    post("floorhooks: %ld of %ld set", set, all);
}

// The keys go with the task: the box may be gone by the time it runs.
void cacheuse_task(void* arg) {
    auto* keys = static_cast<std::vector<t_symbol*>*>(arg);
    for (t_symbol* k : *keys) kelcache_usefile(k, 0, nullptr);
    delete keys;
}

void* apptest_loadbang(t_apptest* x) {
    t_object* kel = (t_object*)gensym("kel")->s_thing;
    const char* m = x->mode->s_name;
    if (!std::strcmp(m, "quit")) {
        if (kel) typedmess(kel, gensym("quit"), 0, nullptr);
    } else if (!std::strcmp(m, "cacheuse")) {
        auto* keys = new std::vector<t_symbol*>;
        for (long i = 0; i < x->ac; ++i)
            if (atom_gettype(x->av + i) == A_SYM) keys->push_back(atom_getsym(x->av + i));
        quittask_install(cacheuse_task, keys);
    } else if (!std::strcmp(m, "tick")) {
        tick(x);
    } else if (!std::strcmp(m, "rearm")) {
        clock_fdelay(x->clock, 1.0);
    } else if (!std::strcmp(m, "topatcher")) {
        clock_fdelay(x->clock, x->ac > 0 ? atom_getfloat(x->av) : 0.0);
    } else if (!std::strcmp(m, "tasks")) {
        for (long i = 0; i < x->ac; ++i)
            if (atom_gettype(x->av + i) == A_SYM) quittask_install(task, atom_getsym(x->av + i));
    } else if (!std::strcmp(m, "classes")) {
        make_all();
    } else if (!std::strcmp(m, "lazy")) {
        std::vector<long> before;
        for (long i = 0; i + 1 < x->ac; i += 2) before.push_back(class_lazy_state(atom_getsym(x->av + i), atom_getsym(x->av + i + 1)));
        for (long i = 0; i + 1 < x->ac; i += 2) {
            t_symbol* ns = atom_getsym(x->av + i);
            t_symbol* name = atom_getsym(x->av + i + 1);
            long count = 0;
            t_symbol** names = nullptr;
            class_namespace_getclassnames(ns, &count, &names);
            long listed = (long)std::count(names, names + count, name);
            sysmem_freeptr(names);
            post("%s %s %ld listed %ld then %ld", ns->s_name, name->s_name, before[(size_t)i / 2], listed,
                 class_lazy_state(ns, name));
        }
    } else if (!std::strcmp(m, "lazythreads") && x->ac >= 2) {
        static t_symbol* s_watched = nullptr;
        static std::atomic<long> s_registered{0};
        static void (*s_previous)(t_symbol*, t_class*) = nullptr;
        t_symbol* ns = atom_getsym(x->av);
        s_watched = atom_getsym(x->av + 1);
        s_registered = 0;
        s_previous = kel_hooks()->class_registered;
        kel_hooks()->class_registered = [](t_symbol* n, t_class* c) {
            if (s_previous) s_previous(n, c);
            if (c && class_nameget(c) == s_watched) ++s_registered;
        };
        long state = class_lazy_state(ns, s_watched);
        std::atomic<bool> go{false};
        t_class* got[4] = {};
        std::vector<std::thread> threads;
        for (t_class*& g : got)
            threads.emplace_back([&go, &g, ns] {
                while (!go.load()) std::this_thread::yield();
                g = class_findbyname(ns, s_watched);
            });
        go = true;
        for (std::thread& t : threads) t.join();
        kel_hooks()->class_registered = s_previous;
        long found = (long)std::count_if(std::begin(got), std::end(got), [](t_class* c) { return c != nullptr; });
        bool same = std::all_of(std::begin(got), std::end(got), [&](t_class* c) { return c == got[0]; });
        post("%s %s state %ld found %ld same %d registered %ld", ns->s_name, s_watched->s_name, state, found, same ? 1 : 0,
             s_registered.load());
    } else if (!std::strcmp(m, "accessor") && x->ac >= 1) {
        t_symbol* what = atom_getsym(x->av);
        t_symbol* ns = gensym("nobox");
        t_symbol* cls = what == gensym("headmaster") ? gensym("headmaster") : gensym("sidebarsearchserver");
        long before = class_lazy_state(ns, cls);
        t_object* got = what == gensym("headmaster") ? lesson_getheadmaster() : sidebarsearchserver_getinstance();
        post("accessor %s %ld %ld got %s", what->s_name, before, class_lazy_state(ns, cls),
             got ? class_nameget(object_class(got))->s_name : "nothing");
    } else if (!std::strcmp(m, "registered")) {
        for (long i = 0; i + 1 < x->ac; i += 2) {
            t_symbol* ns = atom_getsym(x->av + i);
            t_symbol* name = atom_getsym(x->av + i + 1);
            post("%s %s%s", ns->s_name, name->s_name, class_findbyname(ns, name) ? "" : " missing");
        }
    } else if (!std::strcmp(m, "method")) {
        // Triples: a class (made now if only recorded) and whether it answers the selector.
        for (long i = 0; i + 2 < x->ac; i += 3) {
            t_symbol* ns = atom_getsym(x->av + i);
            t_symbol* name = atom_getsym(x->av + i + 1);
            t_symbol* sel = atom_getsym(x->av + i + 2);
            t_class* c = class_findbyname(ns, name);
            post("%s %s %s %s", ns->s_name, name->s_name, sel->s_name, !c ? "missing" : class_mess(c, sel)->m_sym == sel ? "yes" : "no");
        }
    } else if (!std::strcmp(m, "ask")) {
        // Messages in one box are separated by the word "then" and sent in order.
        long start = 0;
        for (long i = 0; i <= x->ac; ++i) {
            if (i < x->ac && !(atom_gettype(x->av + i) == A_SYM && atom_getsym(x->av + i) == gensym("then"))) continue;
            if (kel && i > start && atom_gettype(x->av + start) == A_SYM)
                typedmess(kel, atom_getsym(x->av + start), (short)(i - start - 1), x->av + start + 1);
            start = i + 1;
        }
    } else if (!std::strcmp(m, "patcherhooks")) {
        post_patcherhooks();
    } else if (!std::strcmp(m, "waiting")) {
        post_waiting();
    } else if (!std::strcmp(m, "hooks")) {
        post_hooks();
    } else if (!std::strcmp(m, "floorhooks")) {
        post_floorhooks();
    } else if (!std::strcmp(m, "cmdline")) {
        const char* line = kel_savedcommandline();
        post("%s", line ? line : "(none)");
    } else if (!std::strcmp(m, "slash")) {
        post(x->slash_global ? "slash global" : "slash unbound");
    } else if (!std::strcmp(m, "recent") || !std::strcmp(m, "favorite")) {
        for (long i = 0; i < x->ac; ++i)
            if (atom_gettype(x->av + i) == A_SYM)
                objectcollection_addtext(gensym("box"), gensym("newobj"), gensym(m), atom_getsym(x->av + i));
    } else if (!std::strcmp(m, "recentlist") || !std::strcmp(m, "favoritelist")) {
        std::string listname(m, std::strlen(m) - 4);
        // The collection's first field after its header is its dictionary of lists.
        struct Collection {
            t_object ob;
            t_dictionary* lists;
        };
        auto* c = static_cast<Collection*>(objectcollection_lookup(gensym("box"), gensym("newobj")));
        std::string text = listname + ":";
        t_object* list = nullptr;
        if (c && dictionary_getatomarray(c->lists, gensym(listname.c_str()), &list) == 0 && list) {
            long ac = 0;
            t_atom* av = nullptr;
            atomarray_getatoms((t_atomarray*)list, &ac, &av);
            for (long i = 0; i < ac; ++i) text += std::string(" ") + atom_string(av + i);
        }
        post("%s", text.c_str());
    } else if (!std::strcmp(m, "dll")) {
        if (x->ac < 2 || atom_gettype(x->av) != A_SYM || atom_gettype(x->av + 1) != A_SYM) return nullptr;
        t_symbol* file = atom_getsym(x->av);
        t_symbol* cls = atom_getsym(x->av + 1);
        post("class %s %s", cls->s_name, classname_isexternal(cls) ? "there" : "absent");
        auto* d = (t_object*)object_new(gensym("nobox"), gensym("dll"), file->s_name, (long)0);
        if (d) {
            auto* kept = (t_symbol*)object_method(d, gensym("getname"));
            post("dll %s made", kept ? kept->s_name : "(no name)");
            object_free(d);
        } else {
            post("dll %s refused", file->s_name);
        }
        post("class %s %s", cls->s_name, classname_isexternal(cls) ? "there" : "absent");
    } else if (!std::strcmp(m, "fragload")) {
        if (x->ac > 0 && atom_gettype(x->av) == A_SYM) post("fragload %ld", external_fragload(atom_getsym(x->av)->s_name, 0));
    } else if (!std::strcmp(m, "tempcopy")) {
        if (x->ac < 1 || atom_gettype(x->av) != A_SYM) return nullptr;
        short path = 0, temppath = 0;
        char name[MAX_PATH_CHARS] = "", tempname[MAX_PATH_CHARS] = "", whole[MAX_PATH_CHARS] = "";
        if (path_frompathname(atom_getsym(x->av)->s_name, &path, name) != 0 ||
            path_copytotempfile(path, name, &temppath, tempname) != 0 || path_toposix(temppath, whole) != 0) {
            post("tempcopy failed");
            return nullptr;
        }
        post("tempcopy %s/%s", whole, tempname);
    } else if (!std::strcmp(m, "post")) {
        std::string text;
        for (long i = 0; i < x->ac; ++i) {
            if (i) text += " ";
            text += atom_string(x->av + i);
        }
        post("%s", text.c_str());
    }
    return nullptr;
}

// The box listener's reports, with the box's id.
void report(const char* what, t_object* box) {
    t_symbol* id = box ? jbox_get_id(box) : nullptr;
    post("%s %s", what, id ? id->s_name : "?");
}
void* listener_enter(t_apptest* x, t_object* box, t_object*) {
    x->moved = false;
    report("boxmouseenter", box);
    return nullptr;
}
void* listener_move(t_apptest* x, t_object* box, t_object*) {
    if (!x->moved) report("boxmousemove", box);
    x->moved = true;
    return nullptr;
}
void* listener_leave(t_apptest*, t_object* box, t_object*) {
    report("boxmouseleave", box);
    return nullptr;
}
void* listener_down(t_apptest*, t_object* box, t_object*) {
    report("boxmousedown", box);
    return nullptr;
}
void* listener_up(t_apptest*, t_object* box, t_object*) {
    report("boxmouseup", box);
    return nullptr;
}

// "mouse": what a press on the box gives the object (view, point in the box, modifiers).
struct Point2 {
    double x, y;
};
void* mouse_down(t_apptest* x, t_object*, Point2, long) {
    if (x->mode == gensym("mouse")) post("mousedown");
    return nullptr;
}
// Called with a count of 0 for the items, then with the chosen item's number.
void mouse_locked_contextmenu(t_apptest* x, long* count, t_symbol** texts, t_symbol**, char* checks) {
    if (x->mode != gensym("mouse") || !count) return;
    if (*count == 0) {
        post("boxcontextmenu");
        texts[0] = gensym("Apptest Item");
        checks[0] = 0;
        *count = 1;
    } else {
        post("contextchosen %ld", *count);
    }
}

// Replies sent to a receiver name bound to this object are posted.
void* apptest_anything(t_apptest* x, t_symbol* s, long ac, t_atom* av) {
    std::string text = s->s_name;
    for (long i = 0; i < ac; ++i) text += std::string(" ") + atom_string(av + i);
    post("reply %s", text.c_str());
    return nullptr;
}
void* apptest_unsearch(t_apptest*, t_symbol* folder) {
    path_removenamed(folder->s_name);
    return nullptr;
}
void* apptest_int(t_apptest* x, t_atom_long n) {
    post("reply int %lld", (long long)n);
    return nullptr;
}
void* apptest_float(t_apptest* x, double f) {
    post("reply float %g", f);
    return nullptr;
}

void* apptest_bang(t_apptest* x) {
    if (x->mode == gensym("topatcher")) {
        clock_fdelay(x->clock, x->ac > 0 ? atom_getfloat(x->av) : 0.0);
        return nullptr;
    }
    if (x->mode != gensym("about")) {
        post("reply bang");
        return nullptr;
    }
    if (x->ac < 1 || atom_gettype(x->av) != A_SYM) return nullptr;
    t_object* p = sysabout_patcher();
    if (!p) post("no about window");
    else typedmess(p, atom_getsym(x->av), (short)(x->ac - 1), x->av + 1);
    return nullptr;
}

void* apptest_new(t_symbol*, long ac, t_atom* av) {
    auto* x = static_cast<t_apptest*>(object_alloc(s_class));
    if (!x) return nullptr;
    x->mode = ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av) : gensym("");
    x->ac = ac > 1 ? (ac - 1 > 16 ? 16 : ac - 1) : 0;
    for (long i = 0; i < x->ac; ++i) x->av[i] = av[i + 1];
    x->rearms = 0;
    x->patcher = static_cast<t_object*>(gensym("#P")->s_thing);
    method fn = x->mode == gensym("rearm") ? (method)rearm_tick : x->mode == gensym("topatcher") ? (method)topatcher_tick : (method)tick;
    x->clock = clock_new(x, fn);
    if (x->mode == gensym("pref") && x->ac > 1)
        preferences_setsym(atom_getsym(x->av)->s_name, atom_getsym(x->av + 1));
    t_object* kel = (t_object*)gensym("kel")->s_thing;
    x->slash_global = kel && gensym("//")->s_thing == kel;
    // "ask" names its receiver "apptest_reply": replies come back here.
    if (x->mode == gensym("ask")) gensym("apptest_reply")->s_thing = &x->ob;
    x->moved = false;
    if (x->mode == gensym("boxlistener") && x->patcher) jpatcher_addboxlistener(x->patcher, &x->ob);
    return x;
}
void apptest_free(t_apptest* x) {
    if (x->mode == gensym("boxlistener") && x->patcher) jpatcher_removeboxlistener(x->patcher, &x->ob);
    if (gensym("apptest_reply")->s_thing == &x->ob) gensym("apptest_reply")->s_thing = nullptr;
    object_free(x->clock);
    // "freefile NAME" writes its file as it is freed, so a quit's freeing is seen from outside.
    if (x->mode == gensym("freefile") && x->ac > 0 && atom_gettype(x->av) == A_SYM)
        if (FILE* f = std::fopen(atom_getsym(x->av)->s_name, "w")) {
            std::fputs("freed\n", f);
            std::fclose(f);
        }
}

} // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
    if (!common_symbols_init()) return;
    t_class* c = class_new("kelapptest", (method)apptest_new, (method)apptest_free, (long)sizeof(t_apptest),
                           (method) nullptr, A_GIMME, 0);
    class_addmethod(c, (method)apptest_loadbang, "loadbang", 0);
    class_addmethod(c, (method)apptest_int, "int", A_LONG, 0);
    class_addmethod(c, (method)apptest_bang, "bang", 0);
    class_addmethod(c, (method)apptest_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)apptest_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)apptest_unsearch, "unsearch", A_SYM, 0);
    class_addmethod(c, (method)listener_enter, "boxmouseenter", A_CANT, 0);
    class_addmethod(c, (method)listener_move, "boxmousemove", A_CANT, 0);
    class_addmethod(c, (method)listener_leave, "boxmouseleave", A_CANT, 0);
    class_addmethod(c, (method)listener_down, "boxmousedown", A_CANT, 0);
    class_addmethod(c, (method)listener_up, "boxmouseup", A_CANT, 0);
    class_addmethod(c, (method)mouse_down, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)mouse_locked_contextmenu, "locked_contextmenu", A_CANT, 0);
    class_register(gensym("box"), c);
    s_class = c;
}
