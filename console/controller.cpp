// The console window's controller: one viewer box, its filters, and the window seam.
#include "console/kel_controller.h"
#include "console/controller_impl.h"
#include "console/kel_searchrow.h"
#include "ui/inspector/kel_inspector.h"
#include "ui/widgets/interface/kel_interface.h"

#include "console/kel_reveal.h"
#include "console/kel_viewermodel.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_prefs.h"
#include "prefs/kel_prefs_options.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"
#include "kernel/kel_filewrite.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>


// Runs a console: a class of controller objects turns named commands, view notifications and
// preferences into calls on a viewer box and its model. There is at most one stand-alone
// controller, kept in a static along with the font and rectangle that the preferences read and
// write; each side bar gets a controller of its own. A controller is built first, then
// controller_vis gives it a view, and controller_notify follows that view, its patcher and the
// application from then on. Closing a console ends in object_free, which runs controller_free.
extern "C" int32_t s_kelwindow_dequeuesize;
extern "C" int32_t s_kelwindow_queuesize;

namespace {
// Null until kelwindowcontroller_initclass has built the class; controller_new calls that before
// it allocates.
t_class* s_controller = nullptr;
// The patcher of the view the console serves (a side bar: its window's current tab).
t_object* getactivepatcher(t_kelwindowcontroller* c) {
    // A null view gives a null patcher, so callers have one result to test, whether the
    // controller, the window or the view is what is absent.
    t_object* v = kelwindowcontroller_getactivepatcherview(c);
    return v ? (t_object*)object_attr_getobj(v, gensym("patcher")) : nullptr;
}
// Set by kelwindowcontroller_showstandalone and cleared by controller_free. Comparing a controller
// with it decides who may change the saved rectangle, the shared font and the start-up flag.
t_kelwindowcontroller* s_kelwindowcontroller_standalone = nullptr;
// This and the three pointers below are filled in by the setters near the end. They stay null in a
// program that never calls those setters, so each use tests its pointer first.
t_console_window_seam s_seam = nullptr;
t_console_clipboard s_clipboard = nullptr;
t_console_listen_seam s_listen = nullptr;
t_console_unlisten_seam s_unlisten = nullptr;
t_symbol* s_kelwindowcontroller_fontname = nullptr;
double s_kelwindowcontroller_fontsize = 12;
double s_kelwindowcontroller_saverect[4] = {730, 100, 575, 480};
char s_kelwindowcontroller_showonlyerrors = 0;

// Goes through x->viewerbox each time instead of keeping the model, because the box can go away
// before the controller does. controller_notify tests the box before it calls this for that
// reason.
kel::KelWindowEventViewerModel* model_of(t_kelwindowcontroller* x) { return kel::kelviewerbox_model(x->viewerbox); }

void refresh(t_kelwindowcontroller* x) {
    if (kel::ViewerSelection* s = kel::kelviewerbox_selection(x->viewerbox)) s->refresh();
}

// ---- commands and their enable rules ----
long some_selected(t_kelwindowcontroller* x) { return kelviewerbox_numselectedrows(x->viewerbox) > 0; }
// Select All has something to select only when the console shows rows.
long some_rows(t_kelwindowcontroller* x) { return !model_of(x)->rows.empty(); }
long always(t_kelwindowcontroller*) { return 1; }
long never(t_kelwindowcontroller*) { return 0; }
// A row can outlive the object that posted it, so the pointer is checked with object_valid before
// the command is offered. Two selected rows give 0 even when both objects still exist.
long one_valid_selected(t_kelwindowcontroller* x) {
    t_postrow* r = kelviewerbox_firstselected(x->viewerbox);
    return kelviewerbox_numselectedrows(x->viewerbox) == 1 && r && r->obj && object_valid(r->obj);
}

// The text belongs to this function and is freed on both paths. An empty text does not replace
// what the clipboard holds.
void cmd_copy(t_kelwindowcontroller* x) {
    char* text = kelviewerbox_getselectedtext(x->viewerbox);
    if (text && *text && s_clipboard) s_clipboard(text);
    if (text) sysmem_freeptr(text);
}
void cmd_clr(t_kelwindowcontroller* x) { kelviewerbox_deleteselectedrows(x->viewerbox); }
// Copying has to come first: cmd_clr deletes the very rows whose text cmd_copy reads.
void cmd_cut(t_kelwindowcontroller* x) {
    cmd_copy(x);
    cmd_clr(x);
}
void cmd_selectall(t_kelwindowcontroller* x) { kelviewerbox_selectallrows(x->viewerbox); }
// The flag is kept twice, in the controller for the check mark and in the viewer box for the
// filtering, so both change here. The value travels as a pointer-sized integer because
// object_method takes untyped arguments.
void cmd_showonlyerrors(t_kelwindowcontroller* x) {
    x->onlyerrors = !x->onlyerrors;
    object_method(x->viewerbox, gensym("showonlyerrors"), reinterpret_cast<void*>(intptr_t(x->onlyerrors)));
    refresh(x);
}
void cmd_reveal(t_kelwindowcontroller* x) { kelviewerbox_reveal(x->viewerbox); }
void cmd_clearall(t_kelwindowcontroller*) { kelwindow_clear(); }
void cmd_patcheronly(t_kelwindowcontroller* x) {
    x->patcheronly = !x->patcheronly;
    if (kel::KelWindowEventViewerModel* m = model_of(x)) {
        // Only a console placed in a drawer has a root view. Without one p is null, so switching
        // the flag on leaves the model's onlypatcher as it was.
        t_object* p = x->rootpatcherview ? getactivepatcher(x) : nullptr;
        // Off always lets every patcher's rows through again.
        if (!x->patcheronly) m->onlypatcher = nullptr;
        else if (p) m->onlypatcher = p;
        m->filterChanged();
    }
    refresh(x);
}
// The inspector: the selected row's object, in the window's own inspector when the
// command target is a root view, else in its root view's side bar.
t_object* root_of(t_object* v) {
    // The answer comes back through the out parameter. r stays null when v is null or has no
    // "rootpatcherview" method, so callers test the result before using it.
    t_object* r = nullptr;
    if (v && zgetfn(v, gensym("rootpatcherview"))) object_method(v, gensym("rootpatcherview"), &r);
    return r;
}
void cmd_dialog(t_kelwindowcontroller* x) {
    t_object* v = kelwindowcontroller_activepatcherview();
    t_object* r = root_of(v);
    if (!v) return;
    static t_symbol* const inspector = gensym("inspector");
    // True when the command target lies below a root view that understands "inspector". When v is
    // itself the root, the selected object is inspected directly instead.
    bool sendroot = v != r && r && zgetfn(r, inspector);
    if (t_postrow* row = kelviewerbox_firstselected(x->viewerbox)) {
        if (!row->obj || !object_valid(row->obj)) return;
        if (v == r) object_inspect(1, &row->obj);
        else if (sendroot) {
            t_object* box = nullptr;
            // The row holds the object, but the root view is sent its box, so the box is looked up
            // under "#B". An object without one leaves box null and nothing is sent.
            object_obex_lookup(row->obj, gensym("#B"), &box);
            t_atom a;
            atom_setobj(&a, box);
            if (box) object_method_typed(r, inspector, 1, &a, nullptr);
        }
    } else if (sendroot) {
        // With no row selected the message carries no argument, which is why dialog_enabled can
        // offer the command without a selection here.
        object_method_typed(r, inspector, 0, nullptr, nullptr);
    }
}
long dialog_enabled(t_kelwindowcontroller* x) {
    t_object* v = kelwindowcontroller_activepatcherview();
    t_object* r = root_of(v);
    // Both ways end in a view's "inspector": without it nothing would open.
    if (!v || !r || !zgetfn(r, gensym("inspector"))) return 0;
    // When the target is the root view, cmd_dialog needs a living object to inspect, so exactly
    // one valid row must be selected. For a view below the root it also works with no row, so the
    // answer is 1.
    return v == r ? one_valid_selected(x) : 1;
}
// Switching on scrolls to the end at once; switching off only clears the flag and leaves the list
// where it is.
void cmd_now(t_kelwindowcontroller* x) {
    x->now = !x->now;
    if (x->now) object_method(x->viewerbox, gensym("scrolltoend"));
}
void cmd_showtimestamps(t_kelwindowcontroller* x) {
    x->showtimestamps = !x->showtimestamps;
    kel::KelWindowEventViewerModel* m = model_of(x);
    // The model is told to work out its widths again only when its own flag really changes.
    if (m->showtimes != bool(x->showtimestamps)) {
        m->showtimes = x->showtimestamps;
        m->widthChanged();
    }
    refresh(x);
}
// For table entries that exist for their enable rule or check mark alone. Running one still
// reports the command as handled.
void cmd_nothing(t_kelwindowcontroller*) {}
// Save and Save As of the window showing the console: the window asks the view, which
// saves through the controller's "saveto", so the rows are written as text.
void tell_window(t_kelwindowcontroller* x, const char* what) {
    // Each step may be missing: no view, a view without "getwind", or a window that lacks the
    // message. In each of these cases nothing is sent.
    t_object* w = nullptr;
    if (x->patcherview && zgetfn(x->patcherview, gensym("getwind"))) object_method(x->patcherview, gensym("getwind"), &w);
    if (w && zgetfn(w, gensym(what))) object_method(w, gensym(what));
}
void cmd_windsaveas(t_kelwindowcontroller* x) { tell_window(x, "saveas"); }
void cmd_windsave(t_kelwindowcontroller* x) { tell_window(x, "save"); }
void cmd_closesidebar(t_kelwindowcontroller* x) {
    // A side bar reaches the window through its current tab's view, and a stand-alone console
    // through the active window's command target. The root of that view is the one that is asked
    // to close the bar.
    t_object* r = root_of(kelwindowcontroller_getactivepatcherview(x));
    if (r && zgetfn(r, gensym("closesidebar"))) object_method(r, gensym("closesidebar"));
}
long view_hasfocus(t_kelwindowcontroller* x) {
    t_object* v = x->patcherview;
    return v && zgetfn(v, gensym("hasfocus")) && object_method(v, gensym("hasfocus"));
}
void cmd_addsearchrow(t_kelwindowcontroller* x) { kel::controller_insertsearchrow(x, nullptr); }

// One row per command. check points at a flag in the controller that doubles as the check mark,
// while checkfn works the mark out on demand and wins if both are set.
struct Command {
    const char* name;
    void (*run)(t_kelwindowcontroller*);
    long (*enabled)(t_kelwindowcontroller*);
    char _kelwindowcontroller::*check;
    long (*checkfn)(t_kelwindowcontroller*) = nullptr;   // a check mark asked, not kept
};
// The position in this table becomes a template argument, so a row's run and enable functions stay
// paired wherever it stands. Adding a row is enough to register a command. Names must be unique,
// because find_command returns the first match.
const Command k_commands[] = {
    {"cut", cmd_cut, some_selected, nullptr},
    {"copy", cmd_copy, some_selected, nullptr},
    {"clr", cmd_clr, some_selected, nullptr},
    {"selectall", cmd_selectall, some_rows, nullptr},
    {"windsaveas", cmd_windsaveas, always, nullptr},
    {"windsave", cmd_windsave, always, nullptr},
    {"showonlyerrors", cmd_showonlyerrors, always, &_kelwindowcontroller::onlyerrors},
    {"reveal", cmd_reveal, one_valid_selected, nullptr},
    {"dialog", cmd_dialog, dialog_enabled, nullptr},
    {"kelclearall", cmd_clearall, always, nullptr},
    {"closesidebar", cmd_closesidebar, always, nullptr},
    {"sidebarpatcherkelwindow", cmd_patcheronly, always, &_kelwindowcontroller::patcheronly},
    {"sidebarsearchbarenabler", cmd_nothing, always, nullptr},
    {"titleenabler", cmd_nothing, always, nullptr, view_hasfocus},
    {"now", cmd_now, always, &_kelwindowcontroller::now},
    {"showtimestamps", cmd_showtimestamps, always, &_kelwindowcontroller::showtimestamps},
    {"addsearchrow", cmd_addsearchrow, always, nullptr},
    // The window shows the console's own patcher: it is not edited, searched, mapped, kept
    // as a template nor given a side bar, so the patcher window's commands for those are off.
    {"toggleedit", cmd_nothing, never, nullptr},
    {"find", cmd_nothing, never, nullptr},
    {"saveastemplate", cmd_nothing, never, nullptr},
    {"enablemidimapping", cmd_nothing, never, nullptr},
    {"enablekeymapping", cmd_nothing, never, nullptr},
    {"showsidebarsearch", cmd_nothing, never, nullptr},
    {"showsidebarsnapshots", cmd_nothing, never, nullptr},
};

// Compares the text of the name, not the symbol pointer. A null symbol matches no row and gives
// null.
const Command* find_command(t_symbol* s) {
    for (const Command& c : k_commands)
        if (s && std::strcmp(s->s_name, c.name) == 0) return &c;
    return nullptr;
}

// The commands are typed messages (a window's view hands its owner the commands it has);
// each answers that it handled the command.
template <size_t I> void* run_command(t_kelwindowcontroller* x, t_symbol*, long, t_atom*, t_atom* rv) {
    // The index is fixed at compile time, so every command has its own plain function to register.
    // For example, run_command<1> runs cmd_copy, and command_enabled<1> asks some_selected.
    k_commands[I].run(x);
    if (rv) atom_setlong(rv, 1);
    return nullptr;
}
template <size_t I> long command_enabled(t_kelwindowcontroller* x, t_symbol*) { return k_commands[I].enabled(x); }
// The fold expression in the body makes one class_addcommand call for each index, in table order.
template <size_t... I> void add_commands(t_class* c, std::index_sequence<I...>) {
    (class_addcommand(c, (method)run_command<I>, (method)command_enabled<I>, nullptr, k_commands[I].name), ...);
}

// Answers the command's enabling; *checked gets its check mark (1 for none).
void* controller_updatecommand(t_kelwindowcontroller* x, t_symbol* s, t_atom_long* checked) {
    // The font panel's commands of a client window are always there.
    if (s == gensym("showfontpanel") || s == gensym("hidefontpanel")) return reinterpret_cast<void*>(1);
    const Command* c = find_command(s);
    if (!c) return nullptr;
    // The mark comes from checkfn, else from the flag, else it is 1. With x->now at 0, "now" gives
    // mark 0 while the command itself stays enabled; "copy" has neither source and gives mark 1.
    long mark = c->checkfn ? c->checkfn(x) : c->check ? (x->*(c->check)) : 1;
    if (checked) *checked = mark;
    // Menus and toolbars draw a command's check mark from its state, asked here as each
    // window updates its commands, so every console shows its own.
    if (c->check || c->checkfn) jmenu_command_setstate(s, mark ? 1 : 0);
    return reinterpret_cast<void*>(intptr_t(c->enabled(x)));
}

void* controller_saveto(t_kelwindowcontroller* x, const char* filename, void* pathp) {
    kel::KelWindowEventViewerModel* m = model_of(x);
    // A console without rows writes no file. The later test for empty text does the same when the
    // rows give no characters.
    if (!filename || m->rows.empty()) return nullptr;
    char* text = kelwindow_gettext(long(m->rows.size()), m->rows.data());
    if (!text || !*text) {
        if (text) sysmem_freeptr(text);
        return nullptr;
    }
    char native[MAX_PATH_CHARS];
    // The path id arrives as a number inside a pointer argument, so it is cast back rather than
    // dereferenced.
    short path = short(reinterpret_cast<intptr_t>(pathp));
    // Both conversions must return 0 before anything is written. The second one fills native again
    // from path and filename, and that result is the name used for the file. A failed write is
    // posted after the text was collected, so the error line is not part of it.
    if (path_topotentialname(path, filename, native, 0) == 0 && path_toabsolutesystempath(path, filename, native) == 0) {
        if (long e = kel_writefile(native, text, std::strlen(text)))
            error("console: can't save %s: %s", native, kel_errorwords(e));
    }
    sysmem_freeptr(text);
    return nullptr;
}

void* controller_caninspect(t_kelwindowcontroller*) { return reinterpret_cast<void*>(1); }
void* controller_getdefext(t_kelwindowcontroller*, char* ext) {
    // These file-type answers return -1 for a missing out pointer and 0 for success. The caller's
    // buffer needs at least 5 bytes, for ".txt" and its terminating zero.
    if (!ext) return reinterpret_cast<void*>(-1);
    std::strcpy(ext, ".txt");
    return nullptr;
}
// Saving the console's text: one file type, plain text.
void* controller_gettypelist(t_kelwindowcontroller*, long* count, t_fourcc** types) {
    if (!count || !types) return reinterpret_cast<void*>(-1);
    *types = static_cast<t_fourcc*>(sysmem_newptr(long(sizeof(t_fourcc))));
    // The array is handed to the caller and is not kept here. When the allocation fails, count is
    // left untouched.
    if (!*types) return reinterpret_cast<void*>(-1);
    (*types)[0] = KEL_FOURCC('T', 'E', 'X', 'T');
    *count = 1;
    return nullptr;
}
void* controller_getdeftype(t_kelwindowcontroller*, t_fourcc* type) {
    if (!type) return reinterpret_cast<void*>(-1);
    *type = KEL_FOURCC('T', 'E', 'X', 'T');
    return nullptr;
}
void* controller_performsearch(t_kelwindowcontroller* x, const char* text) {
    // The viewer box does the filtering; the refresh afterwards makes the visible list follow it.
    object_method(x->viewerbox, gensym("textfilter"), text);
    refresh(x);
    return nullptr;
}
// The selection changed: the window's toolbar and menus enable their commands again.
void* controller_refreshcommands(t_kelwindowcontroller* x) {
    static t_symbol* const commandupdate = gensym("commandupdate");
    if (x->patcherview && zgetfn(x->patcherview, commandupdate)) object_method(x->patcherview, commandupdate);
    return nullptr;
}

// The view may outlive the controller by a moment (the patcher tells its clients before its
// views): it must not ask a freed owner anything.
void forget_view(t_kelwindowcontroller* x) {
    // The field is emptied before the calls below, so anything they set off already finds the
    // controller without a view.
    t_object* v = std::exchange(x->patcherview, nullptr);
    if (!v) return;
    object_detach_byptr(x, v);
    // The owner is cleared only if it is still this controller; a view that has since been given
    // another owner keeps it.
    if (object_attr_getobj(v, gensym("owner")) == &x->ob) object_attr_setobj(v, gensym("owner"), nullptr);
}

// The clock is stopped first, because its callback takes this controller as its argument. Then the
// listener and each attachment are given up, so that no notification can reach freed memory.
// Fields are emptied as they are released.
void controller_free(t_kelwindowcontroller* x) {
    if (x->saveclock) {
        clock_unset(x->saveclock);
        clock_free(x->saveclock);
        x->saveclock = nullptr;
    }
    if (void* l = std::exchange(x->listener, nullptr); l && s_unlisten) s_unlisten(l);
    forget_view(x);
    if (x->rootpatcherview) object_detach_byptr(x, std::exchange(x->rootpatcherview, nullptr));
    if (x->app) object_detach_byptr(x, std::exchange(x->app, nullptr));
    x->rootpatcher = nullptr;
    if (x->patcher) object_detach_byptr(x, x->patcher);
    // Only a box that controller_new made on its own is freed here. Freeing one that lives in the
    // patcher would free it twice.
    if (x->ownsviewer && x->viewerbox) object_free(reinterpret_cast<t_object*>(x->viewerbox));
    x->viewerbox = nullptr;   // else freed with its patcher
    kel::controller_freesearchrows(x);
    // The next kelwindowcontroller_showstandalone then builds a new controller instead of using
    // this one.
    if (x == s_kelwindowcontroller_standalone) s_kelwindowcontroller_standalone = nullptr;
}

// Builds the controller without showing it; controller_vis does that. The order matters: the class
// and the font name must exist before the patcher is made from them, and the viewer box must
// exist, from either source, before it is given its controller and font.
t_kelwindowcontroller* controller_new(bool sidebar) {
    kelwindowcontroller_initclass();
    if (!s_kelwindowcontroller_fontname) s_kelwindowcontroller_fontname = gensym("Arial");
    auto* x = static_cast<t_kelwindowcontroller*>(object_alloc(s_controller));
    if (!x) return nullptr;
    x->sidebar = sidebar;
    x->onlyerrors = sidebar ? 0 : s_kelwindowcontroller_showonlyerrors;
    x->now = 1;
    // The clock is only created here. kelwindowcontroller_updaterect starts it when the window
    // moves.
    x->saveclock = clock_new(x, (method)kelwindowcontroller_saveprefs);
    kel::controller_makepatcher(x, s_kelwindowcontroller_fontname, s_kelwindowcontroller_fontsize, sidebar);
    if (x->patcher) object_attach_byptr_register(x, x->patcher, gensym("nobox"));
    // Without patchers (a build of the engine alone) the viewer stands by itself.
    if (!x->viewerbox) {
        x->viewerbox = kelviewerbox_new(&x->ob);
        x->ownsviewer = 1;
    }
    kelviewerbox_setcontroller(x->viewerbox, &x->ob);
    if (x->onlyerrors) object_method(x->viewerbox, gensym("showonlyerrors"), reinterpret_cast<void*>(1));
    kelviewerbox_setfont(x->viewerbox, s_kelwindowcontroller_fontname, s_kelwindowcontroller_fontsize);
    fontpanel_clientwindow_setfontinfo(&x->ob, s_kelwindowcontroller_fontname, 0, s_kelwindowcontroller_fontsize);
    return x;
}

// The view's place in its window: the rows and the list follow its size.
void controller_viewresized(t_kelwindowcontroller* x) {
    long ac = 0;
    t_atom* av = nullptr;
    if (!x->patcherview || object_attr_getvalueof(x->patcherview, gensym("rect"), &ac, &av) != KEL_ERR_NONE) return;
    // The atoms are left, top, width and height, so {730, 100, 575, 480} passes on width 575 and
    // height 480. A height below 1 is ignored, and the size in use stays.
    if (ac >= 4 && atom_getfloat(av + 3) >= 1) kelwindowcontroller_setviewwidth(x, atom_getfloat(av + 2), atom_getfloat(av + 3));
    if (av) sysmem_freeptr(av);
}

// The side bar went into the drawer of the window whose patcher is root: it hears that
// window's root view for its tab changes.
void controller_indrawer(t_kelwindowcontroller* x, t_object* root) {
    x->rootpatcher = root;
    t_object* rv = root_of(x->patcherview);
    // A view with no window answers itself: no other window to hear.
    if (rv == x->patcherview) rv = nullptr;
    // Attaching is tied to a change of root view, so hearing "indrawer" again for the same window
    // does not register twice. The old root is detached before the pointer is replaced.
    if (rv != x->rootpatcherview) {
        if (x->rootpatcherview) object_detach_byptr(x, x->rootpatcherview);
        x->rootpatcherview = rv;
        if (rv) object_attach_byptr_register(x, rv, gensym("nobox"));
    }
    controller_viewresized(x);
    // Done even when the root view is the same, since its current tab may be a different one by
    // now.
    kel::updateactivepatcher(x, getactivepatcher(x));
}

// Sorts messages by name and by sender. Several branches also require a non-null sender, because
// the field it is compared with can be null and two nulls would match.
void* controller_notify(t_kelwindowcontroller* x, t_symbol*, t_symbol* msg, void* sender, void* data) {
    if (msg == gensym("indrawer") && sender == x->patcherview) {
        controller_indrawer(x, static_cast<t_object*>(data));
    } else if (msg == gensym("activeviewchanged") && sender && sender == x->rootpatcherview) {
        t_object* v = static_cast<t_object*>(data);
        // A null view means that no tab is active, and it is passed on as a null patcher.
        kel::updateactivepatcher(x, v ? (t_object*)object_attr_getobj(v, gensym("patcher")) : nullptr);
    } else if (msg == gensym("free") && sender && sender == x->rootpatcherview) {
        // The window holding the drawer goes: nothing of it is kept.
        object_detach_byptr(x, std::exchange(x->rootpatcherview, nullptr));
        x->rootpatcher = nullptr;
        x->activepatcher = nullptr;
        // The viewer box may already be gone, so it is tested before model_of reads through it.
        if (kel::KelWindowEventViewerModel* m = x->viewerbox ? model_of(x) : nullptr) m->onlypatcher = nullptr;
    } else if (msg == gensym("free") && sender == x->patcher) {
        // The window closed: its patcher, and with it the viewer box and the rows' boxes, go.
        object_detach_byptr(x, x->patcher);
        kel::controller_patchergone(x);
        // A box inside the patcher is freed with it, so the pointer is dropped. A box the
        // controller owns is kept for controller_free.
        if (!x->ownsviewer) x->viewerbox = nullptr;
        if (void* l = std::exchange(x->listener, nullptr); l && s_unlisten) s_unlisten(l);
        forget_view(x);
        // This frees x. Nothing after it may use the controller, and the function goes straight to
        // its return. The 0 is safe to pass during a quit because the callee asks the application
        // itself.
        kelwindowcontroller_closed(x, 0);
    } else if (msg == gensym("free") && sender == x->patcherview) {
        object_detach_byptr(x, std::exchange(x->patcherview, nullptr));
    } else if (msg == gensym("free") && sender && sender == x->app) {
        object_detach_byptr(x, std::exchange(x->app, nullptr));
    } else if (msg == gensym("attr_modified") && sender && sender == x->app && data) {
        // The console window came to the front: the patcher windows drop their news badge.
        if ((t_symbol*)object_method((t_object*)data, gensym("getname")) == gensym("activewindow")) {
            t_object* w = (t_object*)object_attr_getobj(x->app, gensym("activewindow"));
            t_object* shown = w && zgetfn(w, gensym("getassoc")) ? (t_object*)object_method(w, gensym("getassoc")) : nullptr;
            if (shown && shown == x->patcherview)
                if (t_object* console = kelwindow_get()) object_method(console, gensym("seen"));
        }
    } else if (msg == gensym("attr_modified") && sender == x->patcherview && data) {
        t_symbol* name = (t_symbol*)object_method((t_object*)data, gensym("getname"));
        if (name == gensym("rect")) controller_viewresized(x);
    }
    return nullptr;
}

// Shows the patcher in its window (made once): the view's owner is the controller, so the
// window's commands reach it first.
// A side bar's view has no window of its own: the drawer gives it one.
t_object* controller_vis(t_kelwindowcontroller* x) {
    if (!x->patcher) return nullptr;
    // A side bar skips this the first time, when it has no view yet. A stand-alone console is told
    // on every call, which also brings up a window made earlier.
    if (!x->sidebar || x->patcherview) object_method(x->patcher, gensym("vis"));
    if (x->patcherview) return x->patcherview;
    t_object* view = nullptr;
    if (x->sidebar) {
        t_atom a[2];
        atom_setobj(a, x->patcher);
        atom_setsym(a + 1, gensym(""));
        // The view is created only if its class is registered; otherwise the result is null, and
        // kelwindowcontroller_drawer gives up.
        view = class_findbyname(gensym("nobox"), gensym("patcherview"))
                   ? (t_object*)object_new_typed(gensym("nobox"), gensym("patcherview"), 2, a)
                   : nullptr;
    } else {
        view = jpatcher_get_firstview((t_jpatcher*)x->patcher);
    }
    if (!view) return nullptr;
    // The owner is set before the view is stored, and forget_view undoes it when the two part.
    object_attr_setobj(view, gensym("owner"), &x->ob);
    object_attr_setchar(view, gensym("listwindow"), 0);
    object_attach_byptr_register(x, view, gensym("nobox"));
    x->patcherview = view;
    // Relies on kelwindowcontroller_showstandalone having stored the controller in the static
    // before it called here. Side bars get no listener, because their window's place is not the
    // console's to save.
    if (x == s_kelwindowcontroller_standalone && s_listen) x->listener = s_listen(x, view);
    controller_viewresized(x);
    return view;
}

// The font panel changed the controller's font: the viewer (and, for the stand-alone
// console, the font preferences) take it.
void* controller_fontinfochanged(t_kelwindowcontroller* x) {
    t_symbol* name = nullptr;
    double size = 0;
    fontpanel_clientwindow_getfontinfo(&x->ob, &name, &size, nullptr);
    // An empty name is turned into null, which kelwindowcontroller_setfont takes as "leave the
    // name alone".
    kelwindowcontroller_setfont(x, name && *name->s_name ? name : nullptr, size);
    return nullptr;
}

// ---- preferences ----
t_kel_err out_atoms(long* ac, t_atom** av, long n) {
    char alloc = 0;
    return atom_alloc_array(n, ac, av, &alloc);
}
t_kel_err rect_get(t_object*, t_attr*, long* ac, t_atom** av) {
    if (out_atoms(ac, av, 4) != KEL_ERR_NONE) return KEL_ERR_OUTOFMEM;
    *ac = 4;
    for (int i = 0; i < 4; ++i) atom_setfloat(*av + i, s_kelwindowcontroller_saverect[i]);
    return KEL_ERR_NONE;
}
// Fewer than four atoms are refused before anything is stored. Width and height are raised to at
// least 100, so {10, 20, 50, 300} is kept as {10, 20, 100, 300}; the position is taken as it
// comes.
t_kel_err rect_set(t_object*, t_attr*, long ac, t_atom* av) {
    if (ac < 4) return KEL_ERR_GENERIC;
    for (int i = 0; i < 4; ++i) s_kelwindowcontroller_saverect[i] = atom_getfloat(av + i);
    for (int i = 2; i < 4; ++i) s_kelwindowcontroller_saverect[i] = std::max(100., s_kelwindowcontroller_saverect[i]);
    return KEL_ERR_NONE;
}
t_kel_err fontname_get(t_object*, t_attr*, long* ac, t_atom** av) {
    if (out_atoms(ac, av, 1) != KEL_ERR_NONE) return KEL_ERR_OUTOFMEM;
    *ac = 1;
    atom_setsym(*av, s_kelwindowcontroller_fontname ? s_kelwindowcontroller_fontname : gensym("Arial"));
    return KEL_ERR_NONE;
}
// A null controller means the stand-alone console and the stored preference, and size 0 keeps the
// current size. An empty or non-symbol value is ignored without reporting an error.
t_kel_err fontname_set(t_object*, t_attr*, long ac, t_atom* av) {
    if (ac >= 1 && atom_gettype(av) == A_SYM && atom_getsym(av) && atom_getsym(av) != gensym(""))
        kelwindowcontroller_setfont(nullptr, atom_getsym(av), 0);
    return KEL_ERR_NONE;
}
t_kel_err fontsize_get(t_object*, t_attr*, long* ac, t_atom** av) {
    if (out_atoms(ac, av, 1) != KEL_ERR_NONE) return KEL_ERR_OUTOFMEM;
    *ac = 1;
    atom_setfloat(*av, s_kelwindowcontroller_fontsize);
    return KEL_ERR_NONE;
}
t_kel_err fontsize_set(t_object*, t_attr*, long ac, t_atom* av) {
    if (ac >= 1 && atom_getfloat(av) > 0) kelwindowcontroller_setfont(nullptr, nullptr, atom_getfloat(av));
    return KEL_ERR_NONE;
}
t_kel_err long_out(long* ac, t_atom** av, long v) {
    if (out_atoms(ac, av, 1) != KEL_ERR_NONE) return KEL_ERR_OUTOFMEM;
    *ac = 1;
    atom_setlong(*av, v);
    return KEL_ERR_NONE;
}
t_kel_err dequeue_get(t_object*, t_attr*, long* ac, t_atom** av) { return long_out(ac, av, s_kelwindow_dequeuesize); }
t_kel_err dequeue_set(t_object*, t_attr*, long ac, t_atom* av) {
    // The range is tested on the wide integer before it is narrowed to 32 bits, so a huge value
    // cannot wrap into a small one. 127 is refused and 128 is taken.
    if (ac < 1 || atom_getlong(av) < 128 || atom_getlong(av) > INT32_MAX) return KEL_ERR_GENERIC;
    s_kelwindow_dequeuesize = int32_t(atom_getlong(av));
    return KEL_ERR_NONE;
}
t_kel_err queue_get(t_object*, t_attr*, long* ac, t_atom** av) { return long_out(ac, av, s_kelwindow_queuesize); }
t_kel_err queue_set(t_object*, t_attr*, long ac, t_atom* av) {
    // The limits are left to kelwindow_setqueuesize; a non-zero answer from it becomes a
    // preference error.
    if (ac < 1 || kelwindow_setqueuesize(long(atom_getlong(av))) != 0) return KEL_ERR_GENERIC;
    return KEL_ERR_NONE;
}
// The getters and setters work on statics and not on a controller, so preferences can be read and
// set before a console exists.
void define_prefs() {
    preferences_define("kelwindow_rect", "atom", "Kel Console Location", "rect", "Console", 0, (method)rect_get,
                       (method)rect_set, 1);
    preferences_define("kelwindow_fontname", "symbol", "Kel Console Font Name", "font", "Console", 0,
                       (method)fontname_get, (method)fontname_set, 0);
    preferences_define("kelwindow_fontsize", "long", "Kel Console Font Size", "", "Console", 0, (method)fontsize_get,
                       (method)fontsize_set, 0);
    preferences_define("kelwindow_dequeuesize", "long", "Kel Console Dequeue Chunk Size", "", "Console", 0,
                       (method)dequeue_get, (method)dequeue_set, 0);
    preferences_define("kelwindow_queuesize", "long", "Kel Console Queue Size", "", "Console", 0, (method)queue_get,
                       (method)queue_set, 0);
}
} // namespace

KEL_API void kelwindowcontroller_initclass(void) {
    // The preferences are defined again on every call: the application object may come later.
    define_prefs();
    kel_post_set_display(kelwindow_show);
    // From here on the work is done once. s_controller is assigned at the very end, so it never
    // points at a class that still lacks methods.
    if (s_controller) return;
    t_class* c = class_new("kelwindowcontroller", nullptr, (method)controller_free, sizeof(t_kelwindowcontroller), nullptr, 0);
    add_commands(c, std::make_index_sequence<std::size(k_commands)>());
    class_addmethod(c, (method)controller_updatecommand, "updatecommand", A_CANT, 0);
    class_addmethod(c, (method)controller_saveto, "saveto", A_CANT, 0);
    class_addmethod(c, (method)controller_caninspect, "caninspect", A_CANT, 0);
    class_addmethod(c, (method)controller_getdefext, "getdefext", A_CANT, 0);
    class_addmethod(c, (method)controller_gettypelist, "gettypelist", A_CANT, 0);
    class_addmethod(c, (method)controller_getdeftype, "getdeftype", A_CANT, 0);
    class_addmethod(c, (method)controller_performsearch, "performsearch", A_CANT, 0);
    class_addmethod(c, (method)controller_refreshcommands, "refreshcommands", A_CANT, 0);
    class_addmethod(c, (method)controller_fontinfochanged, "fontinfochanged", A_CANT, 0);
    class_addmethod(c, (method)controller_notify, "notify", A_CANT, 0);
    class_addattr(c, attr_offset_new("patcher", gensym("object"), 0, nullptr, nullptr, offsetof(t_kelwindowcontroller, patcher)));
    class_addattr(c, attr_offset_new("patcherview", gensym("object"), 0, nullptr, nullptr,
                                     offsetof(t_kelwindowcontroller, patcherview)));
    class_addattr(c, attr_offset_new("rootpatcher", gensym("object"), 0, nullptr, nullptr,
                                     offsetof(t_kelwindowcontroller, rootpatcher)));
    class_addattr(c, attr_offset_new("rootpatcherview", gensym("object"), 0, nullptr, nullptr,
                                     offsetof(t_kelwindowcontroller, rootpatcherview)));
    kel::controller_addsearchmethods(c);
    fontpanel_clientwindow_initclass(c, 0);
    class_addattr(c, attr_offset_new("now", gensym("char"), 0, nullptr, nullptr, offsetof(t_kelwindowcontroller, now)));
    class_addattr(c, attr_offset_new("showtimestamps", gensym("char"), 0, nullptr, nullptr,
                                     offsetof(t_kelwindowcontroller, showtimestamps)));
    class_register(gensym("nobox"), c);
    s_controller = c;
}

KEL_API void kelwindowcontroller_setclipboard(t_console_clipboard fn) { s_clipboard = fn; }

KEL_API void kelwindowcontroller_setlistenseam(t_console_listen_seam listen, t_console_unlisten_seam unlisten) {
    // The two belong together: what listen returns is kept in the controller's listener field and
    // handed to unlisten once.
    s_listen = listen;
    s_unlisten = unlisten;
}

KEL_API void kelwindowcontroller_getrect(double rect[4]) {
    for (int i = 0; i < 4; ++i) rect[i] = s_kelwindowcontroller_saverect[i];
}

KEL_API void kelwindowcontroller_setwindowseam(t_console_window_seam seam) { s_seam = seam; }

// Can be called repeatedly: the first call builds the controller and later ones show the same one
// again. The result is null if it could not be allocated.
KEL_API t_kelwindowcontroller* kelwindowcontroller_showstandalone(void) {
    if (!s_kelwindowcontroller_standalone) s_kelwindowcontroller_standalone = controller_new(false);
    t_kelwindowcontroller* x = s_kelwindowcontroller_standalone;
    auto* app = (t_object*)gensym("kel")->s_thing;
    // The attachment lets controller_notify hear changes of "activewindow". If the application
    // object does not exist yet, x->app stays null and the next call tries again.
    if (x && !x->app && app && object_valid(app)) {
        object_attach_byptr_register(x, app, gensym("nobox"));
        x->app = app;
    }
    // A patcher window when the build has them; else the toolkit's stand-in.
    if (x && !controller_vis(x) && s_seam) x->window = s_seam(x, "Kel Console");
    // Records the console as open, so that kelwindowcontroller_atstartup answers yes unless it is
    // closed before quitting.
    g_kel_startupwind = 1;
    return x;
}

KEL_API t_kelwindowcontroller* kelwindowcontroller_standalone(void) { return s_kelwindowcontroller_standalone; }

KEL_API void kelwindow_show(void) { kelwindowcontroller_showstandalone(); }

KEL_API t_kelviewerbox* kelwindowcontroller_viewerbox(t_kelwindowcontroller* c) { return c ? c->viewerbox : nullptr; }

KEL_API void kelwindowcontroller_setfont(t_kelwindowcontroller* c, t_symbol* name, double size) {
    // A null controller or the stand-alone one changes the stored font as well; a side bar changes
    // only its own viewer. With a null controller and no console open, the statics change and
    // nothing else does.
    if (!c || c == s_kelwindowcontroller_standalone) {
        if (name) s_kelwindowcontroller_fontname = name;
        if (size > 0) s_kelwindowcontroller_fontsize = size;
        c = s_kelwindowcontroller_standalone;
        // The font panel shows what the console uses.
        if (c) fontpanel_clientwindow_setfontinfo(&c->ob, s_kelwindowcontroller_fontname, 0, s_kelwindowcontroller_fontsize);
    }
    if (c && c->viewerbox) kelviewerbox_setfont(c->viewerbox, name, size);
}

KEL_API void kelwindowcontroller_closed(t_kelwindowcontroller* c, long quitting) {
    if (!c) return;
    c->window = nullptr;
    // The preference "kelatstartup": the console reopens at start-up only when it was open at quit.
    // The windows closing with the application also count as closed while quitting.
    t_object* kel = (t_object*)gensym("kel")->s_thing;
    if (!quitting && kel && object_valid(kel) && object_attr_get(kel, gensym("quitting")))
        quitting = object_attr_getlong(kel, gensym("quitting"));
    // Closing the console by hand clears the flag. Closing it as part of a quit leaves the flag at
    // 1, so it opens again next time.
    if (c == s_kelwindowcontroller_standalone && !quitting) g_kel_startupwind = 0;
    object_free(&c->ob);
}

KEL_API void kelwindowcontroller_shutdown(void) {
    // controller_free clears the static, so a second call finds null and does nothing. The
    // start-up flag is not touched on this way out.
    if (s_kelwindowcontroller_standalone) object_free(&s_kelwindowcontroller_standalone->ob);
}

KEL_API void kelwindowcontroller_updaterect(t_kelwindowcontroller* c, long resized, const double rect[4]) {
    if (!c || !rect) return;
    // A plain move skips this, because the rows depend on the size alone. Side bars leave at the
    // next line, so only the stand-alone console's rectangle is stored.
    if (resized) kelwindowcontroller_setviewwidth(c, rect[2], rect[3]);
    if (c != s_kelwindowcontroller_standalone) return;
    for (int i = 0; i < 4; ++i) s_kelwindowcontroller_saverect[i] = rect[i];
    // A drag moves the window many times: the preferences are written once, after it stops.
    if (c->saveclock) clock_fdelay(c->saveclock, 500);
}

KEL_API void kelwindowcontroller_saveprefs(t_kelwindowcontroller* c) {
    // Runs from the save clock. The writing is deferred to the low-priority queue instead of being
    // done inside the clock callback. The function that finally runs ignores its controller
    // argument, as the preferences are shared.
    defer_low(c, (method) + [](t_kelwindowcontroller*, t_symbol*, short, t_atom*) { preferences_savenow(); }, nullptr, 0,
              nullptr);
}

KEL_API long kelwindowcontroller_atstartup(void) { return g_kel_startupwind; }

KEL_API void kelwindowcontroller_filterbyobject(t_object* controller, t_object* obj) {
    // The class name is compared before the cast, so passing another kind of object, or null, does
    // nothing.
    if (!controller || object_classname(controller) != gensym("kelwindowcontroller")) return;
    kel::controller_filterbyobject(reinterpret_cast<t_kelwindowcontroller*>(controller), obj);
}

// Each call makes a new side bar console and returns its view, not the controller, which the view
// names as its owner. The controller frees itself when it is told that its patcher goes.
KEL_API t_object* kelwindowcontroller_drawer(void) {
    t_kelwindowcontroller* x = controller_new(true);
    t_object* view = x ? controller_vis(x) : nullptr;
    // Without a view nothing would free the controller with its patcher.
    if (x && !view) object_free(&x->ob);
    return view;
}

// Goes from the application to its active window and on to that window's command target, and
// answers null as soon as one of them is missing.
KEL_API t_object* kelwindowcontroller_activepatcherview(void) {
    auto* app = (t_object*)gensym("kel")->s_thing;
    if (!app || !object_valid(app) || !object_attr_get(app, gensym("activewindow"))) return nullptr;
    auto* w = (t_object*)object_attr_getobj(app, gensym("activewindow"));
    return w && object_attr_get(w, gensym("commandtarget")) ? (t_object*)object_attr_getobj(w, gensym("commandtarget")) : nullptr;
}

KEL_API t_object* kelwindowcontroller_getactivepatcherview(t_kelwindowcontroller* c) {
    if (!c) return nullptr;
    // The stand-alone console serves whatever window is in front, while a side bar serves the
    // window it sits in.
    if (!c->sidebar) return kelwindowcontroller_activepatcherview();
    t_object* v = nullptr;
    if (c->rootpatcherview && zgetfn(c->rootpatcherview, gensym("currenttabpatcherview")))
        object_method(c->rootpatcherview, gensym("currenttabpatcherview"), &v);
    // Falls back to the root view when that does not name a current tab. The result is still null
    // for a side bar that is in no drawer.
    return v ? v : c->rootpatcherview;
}

// A null controller is allowed: the view lookup answers null for it, and so does this.
KEL_API t_object* kelwindowcontroller_getactivepatcher(t_kelwindowcontroller* c) { return getactivepatcher(c); }

KEL_API t_object* kelwindowcontroller_patcherview(t_kelwindowcontroller* c) { return c ? c->patcherview : nullptr; }
