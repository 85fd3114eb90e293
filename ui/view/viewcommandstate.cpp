// The view's commands: registered by name in the kernel's command table of the class
// (what a command does, and whether a menu shows it enabled), and dispatched to the canvas;
// and its answer to the toolbars' "toolbarcommandvisible".
#include "patcher/kel_boxservices.h"
#include "ui/view/view_impl.h"
#include "ui/view/overlays.h"

#include "data/hashtab.h"
#include "patcher/kel_refindex.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_boxservices.h"
#include "patcher/kel_controller.h"
#include "sched/kel_systemclip.h"
#include "ui/view/kel_viewcommands.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/interface/kel_ui_hooks.h"
#include "prefs/kel_translation.h"
#include "ui/inspector/kel_inspectorwindows.h"
#include "ui/windows/kel_windows_juce.h"

#include <string>

namespace kelview {

namespace {

t_hashtab* g_commandflags = nullptr;

// The command and enabler functions the kernel's command table keeps for the view's class.
t_viewcommand commandOf(t_object* view, t_symbol* name) {
    return view && name ? (t_viewcommand)(void*)object_getcommand(view, name) : nullptr;
}
t_viewenabler enablerOf(t_object* view, t_symbol* name) {
    return view && name ? (t_viewenabler)(void*)object_getenabler(view, name) : nullptr;
}

long clipboardTypes() {
    systemclip_beginpatchercontext();
    long types = jclipboard_datatypes();
    systemclip_endpatchercontext();
    return types;
}

CommandState stateOf(t_object* view) {
    CommandState s;
    PatcherComponent* c = canvasOf(view);
    s.hasCanvas = c != nullptr;
    s.locked = asView(view)->locked != 0;
    if (!c) return s;
    s.editingBox = c->editor != nullptr;
    s.editCanCutOrCopy = c->canCutOrCopyTextEditing();
    s.textEditorFocused = patcherview_texteditor_focused(view) != 0;
    s.focusedBox = patcherview_focusedbox_for_menu_enablers(view);
    s.selectedBoxes = c->selectedBoxes.size();
    s.selectedLines = c->lineselectcount();
    patcherview_updateselectioninfo(view);
    const _pvselinfo& info = asView(view)->selectioninfo;
    s.selectionOneClass = info.boxcount > 0 && info.sameclass;
    s.clipTypes = clipboardTypes();
    return s;
}

long enableByRule(t_object* view, t_symbol* name) { return commandEnabled(name, stateOf(view)); }

// The menus pass an out word as well; the answer is the enabler's, -1 for a name the
// view does not know (left to others).
long view_updatecommand(t_object* view, t_symbol* name, t_atom_long*) {
    if (view_saves_nothing(view, name)) return 0;
    t_object* target = patcherview_targetforcommand(view, name);
    // Edit Mode's tick and the lock button's open padlock follow the view asked about.
    static t_symbol* const toggleedit = gensym("toggleedit");
    if (name == toggleedit && target) jmenu_command_setstate(name, asView(target)->locked ? 0 : 1);
    // A command the object that made the window has itself runs there first (the view's
    // handler asks the owner before its own), so the owner's rule enables it.
    t_object* owner = asView(target)->owner;
    if (owner && object_valid(owner) && zgetfn(owner, name) && zgetfn(owner, gensym("updatecommand"))) {
        long handled = 0;
        long r = (long)(t_atom_long)object_method(owner, gensym("updatecommand"), name, &handled);
        if (handled) return r ? 1 : 0;
    }
    t_viewenabler enabler = enablerOf(target, name);
    if (!enabler && !commandOf(target, name)) return -1;
    if (!enabler) return 0;
    return enabler(target, name);
}

PatcherComponent* commandCanvas(t_object* view) { return view ? canvasOf(view) : nullptr; }

void cmd_cut(t_object* v, t_symbol*, long, t_atom*, t_atom*) {
    if (PatcherComponent* c = commandCanvas(v)) c->menu_cut();
}
void cmd_copy(t_object* v, t_symbol* name, long, t_atom*, t_atom*) {
    if (PatcherComponent* c = commandCanvas(v)) c->menu_copy(name == gensym("copycompressed"));
}
void cmd_paste(t_object* v, t_symbol* name, long, t_atom*, t_atom*) {
    if (PatcherComponent* c = commandCanvas(v)) c->menu_paste(name == gensym("contextualpaste"));
}
void cmd_clr(t_object* v, t_symbol*, long, t_atom*, t_atom*) {
    if (PatcherComponent* c = commandCanvas(v)) c->menu_clear();
}
void cmd_dup(t_object* v, t_symbol*, long, t_atom*, t_atom*) {
    if (PatcherComponent* c = commandCanvas(v)) c->menu_dup();
}
void cmd_nothing(t_object*, t_symbol*, long, t_atom*, t_atom*) {}

// Undo and redo step the patcher's controller; while a box is typed into, the box's editor
// keeps its own undo and the patcher's steps wait.
t_object* undoController(t_object* v) {
    PatcherComponent* c = commandCanvas(v);
    if (!c || c->editor) return nullptr;
    t_jpatcher* p = asView(v)->patcher;
    return p ? jpatcher_get_controller(p) : nullptr;
}
void cmd_undo(t_object* v, t_symbol* name, long, t_atom*, t_atom*) {
    t_object* ctl = undoController(v);
    if (!ctl) return;
    // The view follows the step: what it changes ends up selected.
    jpatchercontroller_setpatcherview(ctl, v);
    name == gensym("redo") ? jpatchercontroller_redo(ctl) : jpatchercontroller_undo(ctl);
    jpatchercontroller_setpatcherview(ctl, nullptr);
}
long enableUndo(t_object* v, t_symbol* name) {
    t_object* ctl = undoController(v);
    if (!ctl) return 0;
    return name == gensym("redo") ? (jpatchercontroller_canredo(ctl) ? 1 : 0) : (jpatchercontroller_canundo(ctl) ? 1 : 0);
}

void* view_reference(t_object* view) {
    if (PatcherComponent* c = commandCanvas(view)) c->menu_reference();
    return nullptr;
}
// With nothing selected or typed, Reference lists the classes (or opens the file browser):
// enabled only when this build has either.
long view_reference_enable(t_object* view, t_symbol* name) {
    PatcherComponent* c = commandCanvas(view);
    if (!c) return 0;
    t_jcommand* command = name ? jcommand_lookup(name) : nullptr;
    if (command && !patcherview_referenceitem_enable(view, name, command->label)) return 0;
    // A box's reference page opens in the reference window.
    if (!c->selectedBoxes.isEmpty() || c->editor) return refpage_window_available() ? 1 : 0;
    return refpage_window_available() || class_findbyname(gensym("nobox"), gensym("unibrowser")) ? 1 : 0;
}

// The hub of the view's patcher (its hub holder's), when it holds parameters.
t_object* parametersHub(t_object* v) {
    t_jpatcher* p = v ? asView(v)->patcher : nullptr;
    t_object* (*get_hub)(t_object*) = ui_hooks()->params.hub;
    t_object* hub = p && get_hub ? get_hub((t_object*)p) : nullptr;
    if (!hub) return nullptr;
    // A hub that has not gathered its parameters yet does so now, once.
    if (!object_method(hub, gensym("has_gathered"))) {
        object_method(hub, gensym("gather"), (void*)0);
        object_method(hub, gensym("swap"));
    }
    return object_method(hub, gensym("hasparameters")) ? hub : nullptr;
}
void cmd_showparameters(t_object* v, t_symbol*, long, t_atom*, t_atom*) {
    if (t_object* hub = parametersHub(v)) object_method(hub, gensym("show_window"));
}

// The snippet save bar is asked for by name; the request copies the selection.
void cmd_savesnippet(t_object* v, t_symbol*, long, t_atom*, t_atom*) {
    long n = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(v, gensym("selectedboxes"), &n, &av) != 0 || n <= 0) {
        if (av) sysmem_freeptr(av);
        return;
    }
    object_new(gensym("nobox"), gensym("favoritesave"), v, patcherview_getpatcherframe(v), gensym("savesnippet"), n,
               av);
    sysmem_freeptr(av);
}
long enable_savesnippet(t_object* v, t_symbol*) {
    PatcherComponent* c = commandCanvas(v);
    return c && !c->selectedBoxes.isEmpty() && patcherview_getpatcherframe(v) ? 1 : 0;
}

long view_toolbarcommandvisible(t_object* view, t_symbol* command, long applyDefaults) {
    return patcherview_toolbarcommandvisible(view, command, applyDefaults);
}

} // namespace

// Edit > Inspector: the side bar's inspector on this view's selection (or its patcher).
void cmd_dialog(t_object* v, t_symbol*, long, t_atom*, t_atom*) { inspectorcontroller_open(v, 0, 1); }
long enableDialog(t_object* v, t_symbol*) { return v && !patcherview_get_locked(v) ? 1 : 0; }

// A saved patcher's file goes to the desktop through its window, as a text window's does.
t_object* windowOf(t_object* v) {
    t_object* w = nullptr;
    if (v) object_method(v, gensym("getwind"), &w);
    return w && object_valid(w) ? w : nullptr;
}
void cmd_filetodesktop(t_object* v, t_symbol* name, long, t_atom*, t_atom*) {
    if (t_object* w = windowOf(v)) object_method(w, name);
}
long enableFileToDesktop(t_object* v, t_symbol*) {
    t_object* w = windowOf(v);
    return w && object_method(w, gensym("externaleditor_enabled")) ? 1 : 0;
}

void patcherview_command_addmethods(t_class* c) {
    class_addmethod(c, (method)view_updatecommand, "updatecommand", A_CANT, 0);
    class_addmethod(c, (method)view_reference, "reference", A_CANT, 0);
    class_addmethod(c, (method)view_reference_enable, "reference_enable", A_CANT, 0);
    class_addmethod(c, (method)view_toolbarcommandvisible, "toolbarcommandvisible", A_CANT, 0);
    patcherview_addcommand(c, cmd_nothing, enableByRule, "transform_object", 0);
    patcherview_addcommand(c, cmd_filetodesktop, enableFileToDesktop, "showinfinder", 0);
    patcherview_addcommand(c, cmd_filetodesktop, enableFileToDesktop, "openexternaleditor", 0);
    patcherview_addcommand(c, cmd_cut, enableByRule, "cut", 0);
    patcherview_addcommand(c, cmd_copy, enableByRule, "copy", 0);
    patcherview_addcommand(c, cmd_copy, enableByRule, "copycompressed", 0);
    patcherview_addcommand(c, cmd_paste, enableByRule, "paste", 0);
    patcherview_addcommand(c, cmd_paste, enableByRule, "contextualpaste", 0);
    patcherview_addcommand(c, cmd_clr, enableByRule, "clr", 0);
    patcherview_addcommand(c, cmd_dup, enableByRule, "dup", 0);
    patcherview_addcommand(c, cmd_undo, enableUndo, "undo", 0);
    patcherview_addcommand(c, cmd_undo, enableUndo, "redo", 0);
    patcherview_addcommand(c, cmd_showparameters, patcherview_showparameters_enable, "showparameters", 0);
    patcherview_addcommand(c, cmd_dialog, enableDialog, "dialog", 0);
    patcherview_addcommand(c, cmd_savesnippet, enable_savesnippet, "savesnippet", 0);
    patcherview_scale_addcommands(c);
    patcherview_arrange_addcommands(c);
    patcherview_boxgroup_addmethods(c);
}

} // namespace kelview

using namespace kelview;

void patcherview_addcommand(t_class* c, t_viewcommand fn, t_viewenabler enabler, const char* name, long flags) {
    if (!c || !name) return;
    t_symbol* s = gensym(name);
    if (!g_commandflags) {
        g_commandflags = hashtab_new(0);
        hashtab_flags(g_commandflags, 1);
    }
    if (flags) hashtab_storelong(g_commandflags, s, flags);
    // The kernel's command table holds the function and the enabler; the message of the
    // name goes to the view's own handler, which asks the window's owner first.
    class_addcommand(c, (method)(void*)fn, (method)(void*)enabler, (method)patcherview_command, name);
}

long patcherview_showparameters_enable(t_object* view, t_symbol*) { return parametersHub(view) ? 1 : 0; }

t_object* patcherview_targetforcommand(t_object* view, t_symbol* name) {
    t_atom_long flags = 0;
    if (g_commandflags && name) hashtab_lookuplong(g_commandflags, name, &flags);
    // The window's own view, not its command target: a tab's view may hold the commands.
    static t_symbol* const assoc = gensym("assoc");
    if ((flags & 1) && view && asView(view)->window && object_attr_get(asView(view)->window, assoc))
        if (t_object* root = (t_object*)object_attr_getobj(asView(view)->window, assoc); root && isView(root))
            return root;
    return view;
}

void* patcherview_command(t_object* view, t_symbol* name, long ac, t_atom* av, t_atom* result) {
    if (!view || !name) return nullptr;
    t_object* ctl = asView(view)->patcher ? jpatcher_get_controller(asView(view)->patcher) : nullptr;
    if (ctl && jpatchercontroller_insidetransaction(ctl)) return nullptr;   // a step is being recorded
    t_object* target = patcherview_targetforcommand(view, name);
    t_atom none;
    if (!result) result = &none;
    atom_setlong(result, 0);
    bool done = false;
    if (t_object* owner = asView(target)->owner; owner && zgetfn(owner, name)) {
        object_attr_setobj(owner, gensym("activeview"), target);
        t_kel_err err = object_method_typed(owner, name, ac, av, result);
        object_attr_setobj(owner, gensym("activeview"), nullptr);
        done = err == 0 && atom_getlong(result) != 0;
    }
    if (!done)
        if (t_viewcommand fn = commandOf(target, name)) fn(target, name, ac, av, result);
    return nullptr;
}

t_object* patcherview_focusedbox_for_menu_enablers(t_object* view) {
    PatcherComponent* c = view ? canvasOf(view) : nullptr;
    if (!c) return nullptr;
    BoxComponent* bc = c->getFocusedChildBoxComponent();
    if (!bc) {
        if (!juce::Component::getCurrentlyFocusedComponent()) bc = c->menuKeyBox.getComponent();
        else c->menuKeyBox = nullptr;   // the keys went elsewhere since
    }
    t_object* o = bc ? jbox_get_object(bc->box) : nullptr;
    if (!o) return nullptr;
    if (c->isLocked()) return o;
    static t_symbol* const keeps = gensym("unlockedinteraction_continuousfocus");
    return zgetfn(o, keeps) && object_method(o, keeps) ? o : nullptr;
}

long patcherview_focusedbox_menu_enable(t_object* view, t_symbol* boxCommand, long* handled) {
    CommandState s;
    s.locked = view && asView(view)->locked;
    s.focusedBox = patcherview_focusedbox_for_menu_enablers(view);
    long h = 0;
    long r = focusedBoxEnable(s, boxCommand, &h);
    if (handled) *handled = h;
    return r;
}

long patcherview_referenceitem_enable(t_object* view, t_symbol* command, t_symbol* label) {
    PatcherComponent* c = view ? canvasOf(view) : nullptr;
    if (!label) label = gensym("");
    if (!c) {
        if (command) jmenu_command_settext(command, label);
        return 0;
    }
    patcherview_updateselectioninfo(view);
    // No single box to name: the plain label, so that a box selected before is not still
    // named once it is deselected; disabled while a box's text is typed.
    if (c->selectedBoxes.size() != 1) {
        if (command) jmenu_command_settext(command, label);
        return c->editor ? 0 : 1;
    }
    t_jpatcher* p = kelview::asView(view)->patcher;
    t_symbol* ns = p && p->classnamespace && *p->classnamespace->s_name ? p->classnamespace : gensym("box");
    if (ns != gensym("box") && command != gensym("reference")) {
        if (command) jmenu_command_settext(command, label);
        return 0;
    }
    char help[256] = {0}, shown[256] = {0};
    jbox_get_helpname_for_namespace(c->selectedBoxes[0]->box, ns, help, shown, sizeof help);
    const char* name = *shown ? shown : help;
    std::string text;
    if (*name) {
        text = std::string(gensym_tr("Open")->s_name) + " " + name + " " + label->s_name;
    } else {
        text = gensym_tr("%s for Selected Object")->s_name;
        size_t at = text.find("%s");
        if (at != std::string::npos) text.replace(at, 2, label->s_name);
    }
    if (command) jmenu_command_settext(command, gensym(text.c_str()));
    return 1;
}

long patcherview_texteditor_focused(t_object* view) {
    juce::Component* focused = juce::Component::getCurrentlyFocusedComponent();
    PatcherComponent* c = view ? canvasOf(view) : nullptr;
    if (focused) {
        // The box editor of the canvas is a box's own text, not an editor outside the boxes.
        if (c && focused == c->editor.get()) return 0;
        return dynamic_cast<juce::TextEditor*>(focused) ? 1 : 0;
    }
    return c && c->isCurrentlyBlockedByAnotherModalComponent() ? 1 : 0;
}

KEL_API long patcherview_toolbarcommandvisible(t_object* view, t_symbol* command, long applyDefaults) {
    using kelview::asView;
    if (!kelview::isView(view) || !command) return 0;
    t_object* owner = asView(view)->owner;
    if (owner && zgetfn(owner, gensym("toolbarcommandvisible")))
        return (long)(t_atom_long)object_method(owner, gensym("toolbarcommandvisible"), command, (void*)(intptr_t)applyDefaults);
    t_jpatcher* p = asView(view)->patcher;
    if (!p) return 0;
    auto in = [command](const char* group) { return jcommandgroup_contains(gensym(group), command) != 0; };
    bool readonly = p->abstraction && !jpatcher_get_editedabstraction(p);
    bool vorm = jpatcher_is_vorm_patcher(p) != 0, zurn = jpatcher_is_zurn_patcher(p) != 0;
    bool project = object_attr_get((t_object*)p, gensym("project")) && object_attr_getobj((t_object*)p, gensym("project"));
    // Plug-in devices say themselves whether the patcher lives in one.
    bool rovi = zgetfn((t_object*)p, gensym("isinrovi")) && object_method((t_object*)p, gensym("isinrovi"));
    bool hidden = in("patchereditor_hidden") || (readonly && in("readonlypatcher_hidden")) ||
                  (vorm && in("vormeditor_hidden")) || (zurn && in("zurnpatcher_hidden"));
    if (hidden) {
        std::string vormGroup = std::string("vormeditor_") + (p->classnamespace ? p->classnamespace->s_name : "");
        hidden = !((readonly && in("readonlypatcher")) || (project && in("projecteditor")) || (rovi && in("rovieditor")) ||
                   (vorm && in(vormGroup.c_str())) || (zurn && in("zurnpatcher")));
    }
    if (!applyDefaults) return hidden ? 0 : 1;
    if (!hidden && in("default_excluded") && !(vorm && zurn)) hidden = true;
    // Then the patcher's own changes.
    if (hidden) return jpatcher_toolbaritem_added(p, command) ? 1 : 0;
    return jpatcher_toolbaritem_excluded(p, command) ? 0 : 1;
}
