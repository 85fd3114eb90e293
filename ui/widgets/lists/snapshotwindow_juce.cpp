// The snapshots window ("snapshotwindow"): its own locked patcher holds one list view; it
// follows the active patcher window's selection (in a side bar) to choose the snapshot
// client it shows, and its commands send that client its snapshot messages.
#include "ui/widgets/lists/kel_snapshotwindow.h"

#include "kernel/kel_attr.h"
#include "kernel/kel_eventcontext.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_controller.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/interface/kel_interface.h"
#include "prefs/kel_translation.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Turns notifications into a choice of client and a table of commands into messages to that
// client. A notice reaches sw_notify, which passes through follow when the active window changes
// and through checkselection when a selection, drag or client change calls for it; show_client
// then swaps the client, the list's refobject and the title together. The kCommands table serves
// both run_command, which acts, and sw_updatecommand, which only reports whether a command is
// enabled. sw_new builds the patcher and its list before the view, because the view is created
// from the patcher. Pointers held here are cleared in sw_notify when their object sends "free", so
// later calls test them for null.
struct t_snapshotwindow {
    t_object ob;
    t_object* patcher;
    t_object* view;
    t_object* list;
    t_object* holder;
    t_object* holderwindow;
    t_object* watched;
    t_object* app;
    t_object* client;
    char dragging;
};

t_class* s_class = nullptr;
// One value for the whole class, not one per window: while it is 1, an empty selection shows the
// patcher's own snapshots.
char s_patchersnapshots = 1;
// Left, top, width and height, used for the patcher's default window and for the list's first
// rectangle; layout later fits the list to the view.
const double kRect[4] = {600, 100, 250, 600};

t_symbol* sym(const char* s) { return gensym(s); }
bool live(t_object* o) { return o && object_valid(o); }
// Answers 0 both when the object says 0 and when it is null, no longer valid or has no such
// method, so callers can treat "cannot answer" as "no".
long ask(t_object* o, const char* sel) { return live(o) && zgetfn(o, sym(sel)) ? (long)(intptr_t)object_method(o, sym(sel)) : 0; }
// Gives -1 without a list, the value that en_selected rejects with its test for >= 0.
long selected_index(t_snapshotwindow* x) { return x->list ? (long)object_attr_getlong(x->list, sym("selectedsnapshot")) : -1; }
// A client that is gone or does not know the message is passed over silently; no result is
// returned to the caller.
void send_typed(t_object* c, const char* sel, long n, t_atom* a) {
    if (live(c) && zgetfn(c, sym(sel))) object_method_typed(c, sym(sel), n, a, nullptr);
}
void send_index(t_object* c, const char* sel, long index) {
    t_atom a;
    atom_setlong(&a, index);
    send_typed(c, sel, 1, &a);
}
// Looked up anew on each call because the watched view can change or go away between commands;
// null means there is no undo history to use.
t_object* controller(t_snapshotwindow* x) {
    t_jpatcher* p = x->watched ? patcherview_get_patcher(x->watched) : nullptr;
    return p ? jpatcher_get_controller(p) : nullptr;
}
// A change a person makes through the window, recorded for undo by the snapshot list.
struct ChangeContext {
    // Begin and end are tied to the scope, so the messages sent while this object lives fall
    // inside one context, and leaving by any path closes it.
    explicit ChangeContext(t_object* client) { eventcontext_begin(EVENTCONTEXT_UI, SNAPSHOT_CHANGE_CONTEXT_VALUE, nullptr, client); }
    ~ChangeContext() { eventcontext_end(); }
};

// Attaching needs the namespace the object's class is registered in. A patcher counts as "nobox";
// anything else counts as "box" if it has a patching_rect attribute, otherwise as "nobox".
void attach(t_snapshotwindow* x, t_object* o) {
    if (!o) return;
    t_symbol* ns = object_classname(o) == sym("jpatcher") || !object_attr_get(o, sym("patching_rect")) ? sym("nobox") : sym("box");
    object_attach_byptr_register(x, o, ns);
}

void settitle(t_snapshotwindow* x) {
    if (!x->patcher) return;
    char title[600];
    if (live(x->client)) {
        // Zeroed so that a helpname method which writes nothing leaves an empty string, and the
        // class name is then used instead. A client whose helpname writes "synth" gives "synth
        // snapshots" in the untranslated form.
        char name[512] = {};
        t_symbol* cls = object_classname(x->client);
        if (cls == sym("jpatcher")) std::snprintf(name, sizeof name, "%s", str_tr("patcher"));
        else if (zgetfn(x->client, sym("helpname"))) object_method(x->client, sym("helpname"), name);
        if (!name[0]) std::snprintf(name, sizeof name, "%s", cls ? cls->s_name : "");
        snprintf_tr(title, sizeof title, str_tr("%s snapshots"), name);
    } else {
        std::snprintf(title, sizeof title, "%s", str_tr("snapshots"));
    }
    object_attr_setsym(x->patcher, sym("title"), gensym(title));
}

void show_client(t_snapshotwindow* x, t_object* client) {
    // The attachment moves only when the client really changes; showing the same client again
    // keeps the one registration but still refreshes the list, the title and the autosave state.
    if (x->client && x->client != client) object_detach_byptr(x, x->client);
    if (client != x->client) attach(x, client);
    x->client = client;
    if (x->list) object_attr_setobj(x->list, sym("refobject"), client);
    settitle(x);
    // Sent even for a null client, so that whatever displays the autosave state asks for it again.
    object_notify(x, sym("updateautosavesnapshotstate"), nullptr);
}

void layout(t_snapshotwindow* x) {
    if (!x->list || !x->view) return;
    t_rect r{};
    long ac = 0;
    t_atom* av = nullptr;
    // Only width and height are taken, since the list starts at the view's own corner: a rect of
    // 600 100 250 600 gives the list 0 0 250 600.
    if (object_attr_getvalueof(x->view, sym("rect"), &ac, &av) == KEL_ERR_NONE && ac >= 4)
        r = {0, 0, atom_getfloat(av + 2), atom_getfloat(av + 3)};
    // Freed outside the test so that an array handed back with fewer than four atoms is released
    // too.
    if (av) sysmem_freeptr(av);
    // An empty view would squash the list to nothing, so the old rectangle stays until the view
    // has a size.
    if (r.width > 0 && r.height > 0) jbox_set_rect_for_view((t_jbox*)x->list, x->view, &r);
}

void checkselection(t_snapshotwindow* x) {
    // A hidden view keeps its present client; no work is done for a selection nobody sees in this
    // window.
    if (!x->view || !patcherview_get_visible(x->view)) return;
    t_object* candidate = nullptr;
    if (x->watched) {
        long ac = 0;
        t_atom* av = nullptr;
        object_attr_getvalueof(x->watched, sym("selectedboxes"), &ac, &av);
        // One selected box offers its object if that supports snapshots, and no box offers the
        // patcher. One unsupported box, or two or more boxes, leave the candidate null, so the
        // list is emptied rather than falling back to the patcher.
        if (ac == 1 && atom_gettype(av) == A_OBJ) {
            t_object* o = jbox_get_object((t_jbox*)atom_getobj(av));
            if (ask(o, "snapshotsupported")) candidate = o;
        } else if (ac == 0 && s_patchersnapshots) {
            auto* p = (t_object*)patcherview_get_patcher(x->watched);
            if (p && object_getmethod_object(p, sym("cansnapshot"))) candidate = p;
        }
        if (av) sysmem_freeptr(av);
    }
    // A name being edited stays open while the same client is shown.
    if (candidate == x->client && x->list && object_attr_getlong(x->list, sym("rowtoedit")) != -1) return;
    show_client(x, candidate);
    layout(x);
}

void follow(t_snapshotwindow* x, t_object* window) {
    t_object* assoc = live(window) && zgetfn(window, sym("getassoc")) ? (t_object*)object_method(window, sym("getassoc")) : nullptr;
    // The window's own view becoming active must not make it follow itself. Without a holder there
    // is nothing to follow, so a free-standing window leaves here.
    if (assoc == x->view || !x->holder) return;
    // Activations of windows other than the one containing the side bar are ignored, as is a
    // repeat for the view already watched.
    if (assoc == x->watched || window != x->holderwindow) return;
    // Detached and cleared before the next view is attached, so notices from the old view no
    // longer count as coming from the watched one.
    if (x->watched) object_detach_byptr(x, x->watched);
    x->watched = nullptr;
    t_object* current = nullptr;
    if (zgetfn(x->holder, sym("currenttabpatcherview"))) object_method(x->holder, sym("currenttabpatcherview"), &current);
    // A holder without tabs, or one that reports no current tab, is itself taken as the view to
    // watch.
    if (!current) current = x->holder;
    x->watched = current;
    object_attach_byptr_register(x, current, sym("nobox"));
    checkselection(x);
}

// ---- commands ----

bool has_parts(t_snapshotwindow* x) { return live(x->client) && x->list; }
long en_selected(t_snapshotwindow* x) { return has_parts(x) && selected_index(x) >= 0; }
long en_always(t_snapshotwindow*) { return 1; }
long en_client(t_snapshotwindow* x) { return live(x->client); }
long en_add(t_snapshotwindow* x) { return has_parts(x) && ask(x->client, "cansnapshot") != 0; }
long en_exportall(t_snapshotwindow* x) { return has_parts(x) && ask(x->client, "getnumsnapshots") > 0; }
// Enabled only if the top entry of the undo or redo history is in the "snapshotlist" category.
// When the latest change was something else, such as a moved box, this window does not undo it,
// though snapshot changes may lie further down.
long en_undo(t_snapshotwindow* x, bool redo) {
    t_object* c = controller(x);
    if (!c || !(redo ? jpatchercontroller_canredo(c) : jpatchercontroller_canundo(c))) return 0;
    return (redo ? jpatchercontroller_topredocategory(c) : jpatchercontroller_topundocategory(c)) == sym("snapshotlist");
}

void do_restore(t_snapshotwindow* x) { send_index(x->client, "restore", selected_index(x)); }
void do_snapshot(t_snapshotwindow* x) {
    // Read before the message goes out, because taking the snapshot may change the list and its
    // selection; the same index is then made current.
    long i = selected_index(x);
    ChangeContext ctx(x->client);
    send_index(x->client, "snapshot", i);
    if (zgetfn(x->client, sym("setcurrentsnapshot"))) object_method(x->client, sym("setcurrentsnapshot"), (void*)(intptr_t)i);
}
void do_add(t_snapshotwindow* x) {
    // The last selected row is only a hint from which the client proposes a name.
    long last = (long)object_attr_getlong(x->list, sym("lastselectedrow"));
    auto* name = zgetfn(x->client, sym("proposename")) ? (t_symbol*)object_method(x->client, sym("proposename"), (void*)(intptr_t)last)
                                                       : nullptr;
    {
        ChangeContext ctx(x->client);
        t_atom a[2];
        // The count serves as the index of the new entry, which puts it at the end: with three
        // snapshots, numbered 0 to 2, the new one is sent as 3.
        atom_setlong(a, ask(x->client, "getnumsnapshots"));
        atom_setsym(a + 1, name ? name : sym(""));
        // The name atom is always filled in but is passed only when it is not empty; otherwise the
        // client gets the index alone.
        send_typed(x->client, "addsnapshot", name && name->s_name[0] ? 2 : 1, a);
    }
    // Done after the context has closed, as moving the selection is not part of the recorded
    // change.
    object_attr_setlong(x->list, sym("selectedsnapshot"), ask(x->client, "getcurrentsnapshot"));
}
void do_edit(t_snapshotwindow* x) { object_attr_setlong(x->list, sym("rowtoedit"), selected_index(x)); }
void do_delete(t_snapshotwindow* x) {
    ChangeContext ctx(x->client);
    send_index(x->client, "deletesnapshot", selected_index(x));
}
void do_closesidebar(t_snapshotwindow* x) {
    if (live(x->watched) && zgetfn(x->watched, sym("closesidebar"))) object_method(x->watched, sym("closesidebar"));
}
void do_patchersnapshots(t_snapshotwindow* x) {
    s_patchersnapshots = !s_patchersnapshots;
    checkselection(x);
}
// Passes the controller on unchecked: run_command calls this only after en_undo has found a
// controller with something to undo.
void do_undo(t_snapshotwindow* x) { jpatchercontroller_undo(controller(x)); }
void do_redo(t_snapshotwindow* x) { jpatchercontroller_redo(controller(x)); }
void do_nothing(t_snapshotwindow*) {}
void do_exportall(t_snapshotwindow* x) { send_typed(x->client, "exportallsnapshots", 0, nullptr); }
void do_export(t_snapshotwindow* x) { send_index(x->client, "exportsnapshot", selected_index(x)); }
void do_import(t_snapshotwindow* x) { send_typed(x->client, "importsnapshots", 0, nullptr); }

// With needsclient set, run_command answers -1 when there is no live client or no list, before the
// enabled test is made.
struct Command {
    const char* name;
    void (*action)(t_snapshotwindow*);
    long (*enabled)(t_snapshotwindow*);
    bool needsclient;
};
// Positions matter as well as names: sw_doubleclicked runs entry 3 (restore) and sw_deleteselected
// entry 7 (delete). Inserting or moving a row above these means changing those numbers.
const Command kCommands[] = {
    {"closesidebar", do_closesidebar, en_always, false},
    {"titleenabler", do_nothing, en_always, false},
    {"sidebarpatchersnapshots", do_patchersnapshots, en_always, false},
    {"snapshotwindowrestore", do_restore, en_selected, true},
    {"snapshotwindowsnapshot", do_snapshot, en_selected, true},
    {"snapshotwindowaddsnapshot", do_add, en_add, true},
    {"snapshotwindoweditsnapshot", do_edit, en_selected, true},
    {"snapshotwindowdeletesnapshot", do_delete, en_selected, true},
    {"exportallsnapshots", do_exportall, en_exportall, true},
    {"exportsnapshot", do_export, en_selected, true},
    {"importsnapshots", do_import, en_client, true},
    {"autosavesnapshotenabler", do_nothing, en_client, false},
    {"undo", do_undo, [](t_snapshotwindow* x) -> long { return en_undo(x, false); }, false},
    {"redo", do_redo, [](t_snapshotwindow* x) -> long { return en_undo(x, true); }, false},
};
const Command* command(t_symbol* s) {
    for (const Command& c : kCommands)
        if (s && !std::strcmp(s->s_name, c.name)) return &c;
    return nullptr;
}
// A method receives no command name, so each table entry gets its own instance with the index
// built in. A disabled command does nothing and returns null, the same result as one that ran;
// only a missing client or list gives -1.
template <size_t I> void* run_command(t_snapshotwindow* x) {
    const Command& c = kCommands[I];
    if (c.needsclient && !has_parts(x)) return (void*)(intptr_t)-1;
    if (c.enabled(x)) c.action(x);
    return nullptr;
}
// Registers one run_command instance per index under the name in the table, so a new row becomes a
// method without further code.
template <size_t... I> void add_commands(t_class* c, std::index_sequence<I...>) {
    (class_addmethod(c, (method)(void (*)(void))run_command<I>, kCommands[I].name, A_CANT, 0), ...);
}

void* sw_updatecommand(t_snapshotwindow* x, t_symbol* s, long* handled) {
    const Command* c = command(s);
    if (!c) return nullptr;
    // Set only for names in the table, which tells the caller apart a disabled command (handled,
    // result 0) from an unknown one (not handled, result 0).
    if (handled) *handled = 1;
    return (void*)(intptr_t)c->enabled(x);
}
void* sw_refreshcommands(t_snapshotwindow* x) {
    if (t_object* v = x->patcher ? (t_object*)jpatcher_get_firstview((t_jpatcher*)x->patcher) : nullptr)
        if (zgetfn(v, sym("commandupdate"))) object_method(v, sym("commandupdate"));
    return nullptr;
}
void* sw_doubleclicked(t_snapshotwindow* x) { return run_command<3>(x); }
void* sw_deleteselected(t_snapshotwindow* x) { return run_command<7>(x); }
void* sw_getautosave(t_snapshotwindow* x) {
    return (void*)(intptr_t)(live(x->client) && object_attr_get(x->client, sym("autosave")) ? object_attr_getlong(x->client, sym("autosave")) : 0);
}
void* sw_setautosave(t_snapshotwindow* x, long value) {
    if (!live(x->client)) return nullptr;
    // With a controller the change goes through it, along with the client it concerns; without one
    // the attribute is set directly, as 0 or 1.
    if (t_object* c = controller(x)) jpatchercontroller_autosavesnapshot(c, x->client, value);
    else object_attr_setlong(x->client, sym("autosave"), value ? 1 : 0);
    object_notify(x, sym("updateautosavesnapshotstate"), nullptr);
    return nullptr;
}
void* sw_toolbarcommandvisible(t_snapshotwindow* x, t_symbol* s) {
    // The switch for patcher snapshots is shown only while a patcher is the client; other commands
    // are visible in every case.
    if (s == sym("sidebarpatchersnapshots") && !(live(x->client) && object_classname(x->client) == sym("jpatcher"))) return nullptr;
    return (void*)1;
}

void* sw_makepatcherview(t_snapshotwindow* x, long flag) {
    // The field is cleared and the attachment dropped before the old view is freed, so its going
    // away does not come back through sw_notify as the loss of the current view.
    if (t_object* old = x->view) {
        x->view = nullptr;
        object_detach_byptr(x, old);
        object_free(old);
    }
    t_atom a[2];
    atom_setobj(a, x->patcher);
    atom_setsym(a + 1, sym(""));
    // The second atom, an empty symbol, is passed only when the flag is set; sw_new sets it for a
    // free-standing window and not for one in a side bar.
    x->view = (t_object*)object_new_typed(sym("nobox"), sym("patcherview"), flag ? 2 : 1, a);
    if (!x->view) return nullptr;
    object_attach_byptr_register(x, x->view, sym("nobox"));
    object_attr_setobj(x->view, sym("owner"), x);
    return x->view;
}

void sw_free(t_snapshotwindow* x);

// Gives null for data that is not a live object, which then matches none of the attribute names
// compared in sw_notify.
t_symbol* attr_name(void* data) { return live((t_object*)data) ? (t_symbol*)object_method((t_object*)data, sym("getname")) : nullptr; }

void* sw_notify(t_snapshotwindow* x, t_symbol*, t_symbol* msg, void* sender, void* data) {
    if (msg == sym("free")) {
        // The window cannot outlive its patcher. View, patcher and list are cleared first, so that
        // sw_free, which object_free runs, does not free the patcher a second time or touch the
        // list that belongs to it. Nothing may use x after this.
        if (sender == x->patcher) {
            if (x->view) object_detach_byptr(x, x->view);
            x->view = nullptr;
            object_detach_byptr(x, x->patcher);
            x->patcher = nullptr;
            x->list = nullptr;
            object_free(x);
            return nullptr;
        }
        if (sender == x->watched) x->watched = nullptr;
        if (sender == x->view) x->view = nullptr;
        if (sender == x->list) x->list = nullptr;
        if (sender == x->app) x->app = nullptr;
        if (sender == x->client) {
            // The list must not reach a freed client before the next check.
            x->client = nullptr;
            if (x->list) object_attr_setobj(x->list, sym("refobject"), nullptr);
        }
        return nullptr;
    }
    // The client itself is unchanged here, but checkselection ends in show_client, which sets
    // refobject again and so lets the list pick up the new state.
    if (sender == x->client && sender && (msg == sym("snapshotlistchanged") || (msg == sym("attr_modified") && attr_name(data) == sym("snapshotvalid")))) {
        checkselection(x);
        return nullptr;
    }
    // While boxes are dragged, selection changes in the watched view are left alone; the check at
    // the end of the drag catches up with the final selection.
    if (msg == sym("startdrag") && sender == x->watched) x->dragging = 1;
    else if (msg == sym("enddrag") && sender == x->watched) {
        x->dragging = 0;
        checkselection(x);
    }
    if (msg != sym("attr_modified") || !sender) return nullptr;
    t_symbol* name = attr_name(data);
    if (sender == x->app && name == sym("activewindow")) follow(x, (t_object*)object_attr_getobj(x->app, sym("activewindow")));
    else if (sender == x->view && name == sym("rect")) {
        layout(x);
        // Covers a window whose first check came while the view was hidden and so chose no client.
        if (!x->client) checkselection(x);
    } else if (sender == x->watched && name == sym("selectedboxes") && !x->dragging)
        checkselection(x);
    return nullptr;
}

void makepatcher(t_snapshotwindow* x, t_object* first) {
    char text[256];
    std::snprintf(text, sizeof text, "@defrect %.6f %.6f %.6f %.6f @title snapshots @presentation 0 @noedit 1 @toolbarid snapshots",
                  kRect[0], kRect[1], kRect[2], kRect[3]);
    long ac = 0;
    t_atom* av = nullptr;
    t_dictionary* d = dictionary_new();
    if (atom_setparse(&ac, &av, text) == KEL_ERR_NONE) attr_args_dictionary(d, (short)ac, av);
    if (av) sysmem_freeptr(av);
    t_atom a;
    atom_setobj(&a, d);
    x->patcher = (t_object*)object_new_typed(sym("nobox"), sym("jpatcher"), 1, &a);
    // The dictionary only carries the creation arguments and is released whether or not the
    // patcher was made.
    object_free(d);
    if (!x->patcher) return;
    jcolor_linkcolor(x->patcher, sym("inspector_background"), sym("locked_bgcolor"));
    // Locked and without scroll bars, so the list fills the window and cannot be moved or edited
    // as a box.
    object_attr_setchar(x->patcher, sym("locked"), 1);
    object_attr_setchar(x->patcher, sym("enablehscroll"), 0);
    object_attr_setchar(x->patcher, sym("enablevscroll"), 0);
    object_attach_byptr_register(x, x->patcher, sym("nobox"));
    x->list = newobject_sprintf((t_jpatcher*)x->patcher, "@kelclass snapshotlistview @patching_rect %.2f %.2f %.2f %.2f", kRect[0],
                                kRect[1], kRect[2], kRect[3]);
    if (!x->list) return;
    object_attr_setobj(x->list, sym("owner"), x);
    // Runs before the list is attached, so what the list sends out while it gets its first client
    // does not reach sw_notify.
    show_client(x, first);
    object_attach_byptr_register(x, x->list, sym("box"));
    // What the window shows is made in code: never a change to save.
    jpatcher_set_dirty((t_jpatcher*)x->patcher, 0);
}

void* sw_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (t_snapshotwindow*)object_alloc(s_class);
    if (!x) return nullptr;
    t_object* first = ac > 0 && atom_gettype(av) == A_OBJ ? (t_object*)atom_getobj(av) : nullptr;
    t_object* holder = ac > 1 && atom_gettype(av + 1) == A_OBJ ? (t_object*)atom_getobj(av + 1) : nullptr;
    // The application object is found through the symbol "kel"; if it is not valid the window
    // still opens but cannot follow the active window.
    auto* app = (t_object*)sym("kel")->s_thing;
    if (!live(app)) app = nullptr;
    t_object* active = app && object_attr_get(app, sym("activewindow")) ? (t_object*)object_attr_getobj(app, sym("activewindow")) : nullptr;
    x->holder = holder;
    makepatcher(x, live(first) ? first : nullptr);
    // Only a missing patcher makes creation fail. object_free leads to sw_free, which tests each
    // pointer and so copes with a half-built window.
    if (!x->patcher) {
        object_free(x);
        return nullptr;
    }
    if (holder) {
        sw_makepatcherview(x, 0);
        // The window containing the side bar is stored in holderwindow, which follow compares with
        // the active window; it must be known before follow is called below.
        if (zgetfn(holder, sym("getholder"))) object_method(holder, sym("getholder"), &x->holderwindow);
        if (x->holderwindow && zgetfn(x->holderwindow, sym("setdocwindowview")))
            object_method(x->holderwindow, sym("setdocwindowview"), x->view);
    } else {
        sw_makepatcherview(x, 1);
        if (zgetfn(x->patcher, sym("vis"))) object_method(x->patcher, sym("vis"));
    }
    if (app) {
        x->app = app;
        object_attach_byptr_register(x, app, sym("nobox"));
    }
    // Activation notices only come for later changes, so the window active right now has to be
    // handled by hand.
    if (active) follow(x, active);
    return x;
}

void sw_free(t_snapshotwindow* x) {
    // The application, watched view, client and list belong to others and are only detached; the
    // view and patcher belong to this window and are freed as well.
    if (x->app) object_detach_byptr(x, x->app);
    if (x->watched) object_detach_byptr(x, x->watched);
    if (x->client) object_detach_byptr(x, x->client);
    if (x->list) object_detach_byptr(x, x->list);
    if (t_object* v = x->view) {
        // Cleared and detached before the free, as is the patcher below, so neither sends its
        // "free" notice back into a window that is being torn down. The view goes before the
        // patcher it shows.
        x->view = nullptr;
        object_detach_byptr(x, v);
        object_free(v);
    }
    if (t_object* p = x->patcher) {
        x->patcher = nullptr;
        object_detach_byptr(x, p);
        object_free(p);
    }
}

// Goes through a plain function pointer type, since these functions have differing signatures and
// the class calls take them as one method type.
#define WM(fn) ((method)(void (*)(void))(fn))

} // namespace

KEL_API void snapshotwindow_initclass(void) {
    // Repeated calls do nothing. The list view class is set up first, because makepatcher creates
    // a snapshotlistview by name.
    if (s_class) return;
    snapshotlistview_initclass();
    t_class* c = class_new("snapshotwindow", WM(sw_new), WM(sw_free), (long)sizeof(t_snapshotwindow), nullptr, A_GIMME, 0);
    class_addmethod(c, WM(sw_notify), "notify", A_CANT, 0);
    class_addmethod(c, WM(sw_makepatcherview), "makepatcherview", A_CANT, 0);
    class_addmethod(c, WM(sw_getautosave), "getautosavesnapshotstate", A_CANT, 0);
    class_addmethod(c, WM(sw_setautosave), "setautosavesnapshotstate", A_CANT, 0);
    class_addmethod(c, WM(sw_toolbarcommandvisible), "toolbarcommandvisible", A_CANT, 0);
    class_addmethod(c, WM(sw_updatecommand), "updatecommand", A_CANT, 0);
    class_addmethod(c, WM(sw_refreshcommands), "refreshcommands", A_CANT, 0);
    class_addmethod(c, WM(sw_doubleclicked), "doubleclicked", A_CANT, 0);
    class_addmethod(c, WM(sw_deleteselected), "deleteselectedsnapshot", A_CANT, 0);
    add_commands(c, std::make_index_sequence<sizeof kCommands / sizeof kCommands[0]>());
    // Exposes the view pointer for reading by name; the opaque flag keeps users from setting it,
    // as the field is managed by sw_makepatcherview.
    class_addattr(c, attr_offset_new("patcherview", sym("object"), ATTR_SET_OPAQUE_USER, nullptr, nullptr, offsetof(t_snapshotwindow, view)));
    class_register(sym("nobox"), c);
    s_class = c;
}

// Each output pointer may be null and is then skipped. An object of another class, or a call
// before the class exists, fills the given ones with null instead of reading foreign memory. The
// results stay owned by the window.
KEL_API void snapshotwindow_parts(t_object* o, t_object** patcher, t_object** list, t_object** client) {
    auto* x = o && s_class && object_class(o) == s_class ? (t_snapshotwindow*)o : nullptr;
    if (patcher) *patcher = x ? x->patcher : nullptr;
    if (list) *list = x ? x->list : nullptr;
    if (client) *client = x ? x->client : nullptr;
}
