// The view's side of its window: showing and hiding (the patcher reopens where it was
// hidden), activation, closing, the rectangles other objects read and set, the title,
// presentation, full screen and the legacy "window" messages, and the answers a window
// object asks its owner for (content, names, saving).
#include "ui/windows/kel_windows_juce.h"
#include "patcher/kel_patcher_hooks.h"
#include "ui/view/view_impl.h"

#include "ui/widgets/interface/kel_ui_hooks.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "ui/widgets/bars/kel_drawercontroller.h"
#include "prefs/kel_translation.h"
#include "ui/view/kel_patcherview.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace kel::windows {

namespace {
std::map<t_object*, ViewWindow*>& registry() {
    static std::map<t_object*, ViewWindow*> r;
    return r;
}
} // namespace

ViewWindow* viewwindow_of(t_object* view) {
    auto it = registry().find(view);
    return it == registry().end() ? nullptr : it->second;
}

} // namespace kel::windows

using namespace kel::windows;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }
bool answers(t_object* o, const char* sel) { return o && zgetfn((t_object*)o, sym(sel)); }
t_jpatcher* view_patcher(t_object* v) {
    return v && object_attr_get(v, sym("patcher")) ? (t_jpatcher*)object_attr_getobj(v, sym("patcher")) : nullptr;
}
t_object* owner_of(t_object* v) {
    return v && object_attr_get(v, sym("owner")) ? (t_object*)object_attr_getobj(v, sym("owner")) : nullptr;
}
long numviews(t_jpatcher* p) {
    long n = 0;
    while (jpatcher_getnthview(p, n)) ++n;
    return n;
}
long numwindowviews(t_jpatcher* p) {
    long n = 0;
    for (long i = 0; t_object* v = jpatcher_getnthview(p, i); ++i)
        if (ViewWindow* w = viewwindow_of(v))
            if (w->wind) ++n;
    return n;
}
juce::Rectangle<int> rounded(const t_rect& r) {
    return {(int)std::lround(r.x), (int)std::lround(r.y), (int)std::lround(r.width), (int)std::lround(r.height)};
}
t_rect to_rect(const juce::Rectangle<int>& b) {
    return t_rect{(double)b.getX(), (double)b.getY(), (double)b.getWidth(), (double)b.getHeight()};
}
void each_box(t_jpatcher* p, const char* sel, t_object* v) {
    for (t_jbox* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b))
        if (answers((t_object*)b, sel)) object_method(b, sym(sel), v);
}
t_object* commandtarget_of(t_object* wind) {
    return wind && object_attr_get(wind, sym("commandtarget")) ? (t_object*)object_attr_getobj(wind, sym("commandtarget")) : nullptr;
}
// The window whose menu commands the view takes while it is active: its own, or for a
// view shown in a drawer the window of the drawer's root view (it has none of its own).
t_object* command_window(ViewWindow* w, t_object** root = nullptr) {
    if (w->wind || !w->drawerowner) return w->wind;
    t_object* r = nullptr;
    object_method(w->view, sym("rootpatcherview"), &r);
    ViewWindow* rw = r && r != w->view ? viewwindow_of(r) : nullptr;
    if (root) *root = r;
    return rw ? rw->wind : nullptr;
}

} // namespace

namespace kel::windows {

ViewWindow* viewwindow_attach(t_object* view, t_jpatcher* p, juce::Component* canvas, bool wantWindow) {
    auto* w = new ViewWindow;
    w->view = view;
    w->patcher = p;
    w->canvas = canvas;
    w->frame = std::make_unique<PatcherFrameComponent>(view, canvas);
    registry()[view] = w;
    if (!wantWindow) return w;
    t_atom a;
    atom_setobj(&a, view);
    w->wind = (t_object*)object_new_typed(sym("nobox"), sym("jwind"), 1, &a);
    // The patcher's rectangle places the canvas; without a position of its own the
    // window keeps its cascade place and takes only the size.
    t_rect r{0, 0, 0, 0};
    if (p) jpatcher_get_rect(p, &r);
    if (KelTopLevelWindow* t = toplevel_of(w->wind); t && r.width > 0 && r.height > 0) {
        juce::Rectangle<int> b = w->frame->getBoundsForPatcherComponentBounds(rounded(r));
        if (r.x != 0 || r.y != 0) t->setBounds(b);
        else t->setSize(b.getWidth(), b.getHeight());
    }
    return w;
}

void viewwindow_detach(t_object* view) {
    ViewWindow* w = viewwindow_of(view);
    if (!w) return;
    w->freeing = true;
    if (w->visible) patcherview_invis(view);
    if (w->wind) {
        t_object* wind = w->wind;
        w->wind = nullptr;
        object_free(wind);
    }
    registry().erase(view);
    // The views its drawer showed forget it: they may stay (a side bar held elsewhere).
    for (auto& [other, ow] : registry())
        if (ow->drawerowner == view) ow->drawerowner = nullptr;
    // The frame lets go of the drawer's view before the controller closes the views it holds.
    w->frame.reset();
    if (w->drawercontroller) object_free(w->drawercontroller);
    delete w;
}

} // namespace kel::windows

// ---- showing and hiding ----

namespace {

// Who takes the keyboard when the view comes to the front: the window's default focus
// component when it names one; else, if the window wants the focus given, a box being
// typed into keeps its edit; the patcher's the patcher's "defaultfocusbox" (by scripting name,
// else by id; a view inside it when it holds one) or the canvas.
void focus_on_showing(t_object* v, kel::windows::ViewWindow* w) {
    juce::Component* target = nullptr;
    if (zgetfn(w->wind, sym("getdefaultfocuscomponent"))) object_method(w->wind, sym("getdefaultfocuscomponent"), &target);
    if (target) {
        if (target->isShowing()) target->grabKeyboardFocus();
        return;
    }
    if (!object_method(w->wind, sym("focusonvis"))) return;
    kelview::PatcherComponent* canvas = kelview::canvasOf(v);
    juce::Component* candidate = canvas;
    if (canvas && canvas->editor && canvas->editBox) {
        // The edit goes on where it was, with what is typed so far.
        if (canvas->editor->isShowing()) canvas->editor->grabKeyboardFocus();
        candidate = nullptr;
    }
    t_symbol* name = w->patcher && object_attr_get(w->patcher, sym("defaultfocusbox")) ? object_attr_getsym(w->patcher, sym("defaultfocusbox")) : nullptr;
    if (canvas && name && name->s_name[0]) {
        t_jbox* b = jpatcher_getnamedbox(w->patcher, name);
        if (!b) b = jpatcher_getboxfromid(w->patcher, name);
        if (kelview::BoxComponent* bc = b ? canvas->boxComponentFromBox(b) : nullptr)
            candidate = bc->getContainedComponent() ? bc->getContainedComponent() : bc;
    }
    // A view inside the box takes the keys on its content, as its canvas does.
    if (auto* inner = dynamic_cast<kelview::PatcherComponent*>(candidate)) candidate = inner->getContentComponent();
    if (!candidate || !candidate->isShowing()) return;
    candidate->grabKeyboardFocus();
    // A window not given the focus yet hands it there once it has it.
    if (!candidate->hasKeyboardFocus(true) && w->frame) w->frame->getFocusContainer()->rememberFocus(candidate);
}

} // namespace

KEL_API void patcherview_dovisible(t_object* v, long front) {
    ViewWindow* w = viewwindow_of(v);
    if (!w) return;
    w->visible = true;
    // The patcher's tab records may have come with its file, before the view existed.
    if (w->frame) w->frame->updateTabs();
    if (w->patcher) {
        jpatcher_update_boxes_before_vis(w->patcher);
        jpatcher_redrawpendingnow(w->patcher);
    }
    if (w->wind) object_method(w->wind, sym("vis"), (void*)(intptr_t)front);
    if (w->patcher) each_box(w->patcher, "patcherview_vis", v);
    if (front && w->wind) focus_on_showing(v, w);
    object_attr_touch(v, sym("visible"));
    if (ui_hooks()->console.attachview) ui_hooks()->console.attachview(v);
    object_method(v, sym("commandupdate"));
}

KEL_API void patcherview_invis(t_object* v) {
    ViewWindow* w = viewwindow_of(v);
    if (!w || !w->visible) return;
    // A drawer's view that had the window's commands gives them back to the root's view.
    t_object* root = nullptr;
    if (t_object* wind = w->wind ? nullptr : command_window(w, &root); wind && commandtarget_of(wind) == v) {
        t_object* current = patcherview_currenttabpatcherview(root);
        object_attr_setobj(wind, sym("commandtarget"), current);
        if (current && object_attr_getchar(wind, sym("active"))) patcherview_activate(current, 1);
    }
    // The only window of the patcher leaves its place behind for the next showing.
    if (w->patcher && numwindowviews(w->patcher) == 1) {
        t_rect r;
        patcherview_getsaverect(v, &r);
        jpatcher_set_defrect(w->patcher, &r);
    }
    if (t_object* owner = owner_of(v))
        if (answers(owner, "patcherview_invis")) object_method(owner, sym("patcherview_invis"), v);
    bool device_window = w->wind && object_classname(w->wind) == sym("roviwind");
    if (!w->windowmsg && !device_window && w->patcher && answers((t_object*)w->patcher, "closebang"))
        object_method(w->patcher, sym("closebang"));
    w->visible = false;
    if (w->wind) {
        juce::Rectangle<int> keep = w->frame->getTopLevelComponent()->getScreenBounds();
        object_method(w->wind, sym("invis"), (void*)(intptr_t)(w->freeing ? 1 : 0));
        w->frame->setBounds(keep.withPosition(0, 0));
    }
    if (w->patcher) each_box(w->patcher, "patcherview_invis", v);
    w->temps.clear();
    object_attr_touch(v, sym("visible"));
    if (ui_hooks()->console.detachview) ui_hooks()->console.detachview(v);
    patcherview_update_jpatcher_toolbars_unpinned_last_save_attr(v);
}

KEL_API void patcherview_activate(t_object* v, short active) {
    ViewWindow* w = viewwindow_of(v);
    if (!w) return;
    t_object* root = nullptr;
    t_object* wind = command_window(w, &root);
    // An active view may still have to take the commands over (a drawer's, focused anew).
    if ((active != 0) == w->active && (!active || !wind || commandtarget_of(wind) == v)) return;
    if (active && wind) {
        t_object* target = commandtarget_of(wind);
        // A drawer's view takes only the commands: the root's view stays active with its
        // window (its inspector and its "active" objects go on following it).
        if (target && target != v && target != root) object_method(target, sym("activate"), (void*)0);
        object_attr_setobj(wind, sym("commandtarget"), v);
    }
    if ((active != 0) == w->active) return;
    w->active = active != 0;
    kelview::notifyActivate(v, w->active);
    // Another of Kel's windows came forward: the slide-out belongs to this one and goes.
    if (!w->active && juce::Process::isForegroundProcess()) patcherview_hideslideouts(v, 0);
    if (w->skipactivation) {
        w->skipactivation = false;
        return;
    }
    if (!w->freeing && w->patcher)
        for (t_jbox* b = jpatcher_get_firstobject(w->patcher); b; b = jbox_get_nextobject(b)) {
            t_object* o = jbox_get_object(b);
            if (o && object_classname(o) == sym("active")) object_method(o, sym("int"), (void*)(intptr_t)(w->active ? 1 : 0));
        }
}

// ---- rectangles ----

// An owner's rectangle function that answers non-zero has the last word.
bool owner_rect(t_object* v, const char* sel, t_rect* r) {
    t_object* owner = owner_of(v);
    return owner && zgetfn(owner, sym(sel)) && object_method(owner, sym(sel), r);
}

KEL_API void patcherview_getrect(t_object* v, t_rect* r) {
    ViewWindow* w = viewwindow_of(v);
    if (!r || owner_rect(v, "getrect", r)) return;
    juce::Component* c = w ? w->canvas.getComponent() : nullptr;
    if (w && w->frame && w->frame->getTabbedComponent()) c = w->frame->getTabbedComponent();
    if (!c || !c->isShowing()) {
        if (w && w->patcher) jpatcher_get_defrect(w->patcher, r);
        else *r = t_rect{0, 0, 0, 0};
        if (c && w && w->patcher && !c->isShowing()) jpatcher_get_rect(w->patcher, r);
        return;
    }
    *r = to_rect(c->getScreenBounds());
}

KEL_API void patcherview_setrect(t_object* v, t_rect* r) {
    ViewWindow* w = viewwindow_of(v);
    if (!w || !r || owner_rect(v, "setrect", r) || !w->wind) return;
    juce::Rectangle<int> b = w->frame->getBoundsForPatcherComponentBounds(rounded(*r));
    t_rect wr = to_rect(b);
    object_method(w->wind, sym("setrect"), &wr);
    if (w->patcher) jpatcher_set_rect(w->patcher, r);
}

KEL_API void patcherview_getwindowrect(t_object* v, t_rect* r) {
    ViewWindow* w = viewwindow_of(v);
    if (!r || owner_rect(v, "getwindowrect", r)) return;
    *r = t_rect{0, 0, 0, 0};
    if (!w) return;
    juce::Component* top = w->frame->getTopLevelComponent();
    if (top && top->isOnDesktop()) *r = to_rect(top->getBounds());
    else *r = to_rect(w->frame->getScreenBounds());
}

KEL_API void patcherview_setwindowrect(t_object* v, t_rect* r) {
    ViewWindow* w = viewwindow_of(v);
    if (!w || !r || owner_rect(v, "setwindowrect", r) || !w->wind) return;
    if (answers(w->wind, "willsetwindowrect")) object_method(w->wind, sym("willsetwindowrect"));
    juce::Component* top = w->frame->getTopLevelComponent();
    if (top && top->isOnDesktop() && top != w->frame.get()) top->setBounds(rounded(*r));
    else object_method(w->wind, sym("setrect"), r);
    if (answers(w->wind, "didsetwindowrect")) object_method(w->wind, sym("didsetwindowrect"));
}

KEL_API void patcherview_getsaverect(t_object* v, t_rect* r) {
    ViewWindow* w = viewwindow_of(v);
    if (!r) return;
    if (w && w->wind && object_attr_getchar(w->wind, sym("fullscreen")) && w->patcher) jpatcher_get_defrect(w->patcher, r);
    else patcherview_getrect(v, r);
    if (w) w->frame->adjustPatcherRectForSave(r);
}

KEL_API PatcherFrameComponent* patcherview_getpatcherframe(t_object* v) {
    ViewWindow* w = viewwindow_of(v);
    return w ? w->frame.get() : nullptr;
}

KEL_API void patcherview_framepatchernotify(t_object* v, t_symbol* what) {
    PatcherFrameComponent* f = patcherview_getpatcherframe(v);
    if (!f) return;
    if (what == gensym("obtrusiveerror")) f->updateObtrusiveErrors();
    else if (what == gensym("tabschanged")) f->updateTabs();
    else if (what == gensym("toolbarid")) f->toolbarChanged();
    else if (what == gensym("begintransaction") || what == gensym("endtransaction")) f->updateToolbarTimers();
    else if (what == gensym("updatetoolbar")) f->invalidateToolbar();
    else if (what == gensym("toolbarvisible"))
        f->setToolbarMode(object_attr_getlong(v, gensym("toolbarvisible")) ? 2 : 0, true);
}

// ---- title and presentation ----

KEL_API t_symbol* patcherview_gettitle(t_object* v) {
    t_object* owner = owner_of(v);
    if (owner && object_attr_get(owner, sym("title"))) return object_attr_getsym(owner, sym("title"));
    ViewWindow* w = viewwindow_of(v);
    if (w && w->titleoverride && w->titleoverride->s_name[0]) return w->titleoverride;
    // A view without a window of its own (a tab's) is titled by its patcher all the same.
    t_jpatcher* p = w ? w->patcher : view_patcher(v);
    if (!p) return sym("");
    bool presentation = w ? w->presentation != 0 : object_attr_get(v, sym("presentation")) && object_attr_getlong(v, sym("presentation"));
    long own = 0;
    t_symbol* t = jpatcher_get_windowtitle(p, &own);
    bool empty = !t || !t->s_name[0];
    const char* sub = str_tr("sub patch");
    if (jpatcher_get_box(p) && !own && !jpatcher_get_editedabstraction(p)) {
        std::string s = std::string("[") + (empty ? sub : t->s_name) + "]";
        return gensym(s.c_str());
    }
    if (jpatcher_get_locked(p) && !presentation) return t ? t : sym("");
    return empty ? gensym(sub) : t;
}

KEL_API long patcherview_gettitleoverride(t_object* v) {
    t_object* owner = owner_of(v);
    if (owner && object_attr_get(owner, sym("title"))) return 1;
    ViewWindow* w = viewwindow_of(v);
    if (w && w->titleoverride && w->titleoverride->s_name[0]) return 1;
    long own = 0;
    if (t_jpatcher* p = w ? w->patcher : view_patcher(v)) jpatcher_get_windowtitle(p, &own);
    return own ? 1 : 0;
}

KEL_API void patcherview_updatetitle(t_object* v) {
    object_attr_touch(v, sym("title"));
    if (ViewWindow* w = viewwindow_of(v))
        if (KelTopLevelWindow* t = toplevel_of(w->wind)) t->updateTitle();
}

KEL_API void patcherview_setpresentation(t_object* v, long on) {
    ViewWindow* w = viewwindow_of(v);
    if (!w || !w->patcher) return;
    w->presentation = on ? 1 : 0;
    // The canvas switches through the view's own attribute (it leaves the window alone
    // once the window side agrees).
    if (object_attr_get(v, sym("presentation")) && (object_attr_getlong(v, sym("presentation")) != 0) != (on != 0))
        object_attr_setlong(v, sym("presentation"), on ? 1 : 0);
    if (juce::Component* c = w->canvas.getComponent()) c->repaint();
    patcherview_updatetitle(v);
    jpatcher_viewnotify(w->patcher, sym("presentation"), sym("presentation"), v, nullptr);
}

// ---- messages ----

namespace {

ViewWindow* vw(t_object* v) { return viewwindow_of(v); }

void* m_vis(t_object* v) {
    // A view in a pop-over holder has no window of its own: its host shows it.
    if (!viewwindow_of(v)) patcherview_set_visible(v, 1);
    else patcherview_dovisible(v, 1);
    return nullptr;
}
void* m_makevisible(t_object* v) {
    patcherview_dovisible(v, 0);
    return nullptr;
}
void* m_invis(t_object* v) {
    patcherview_invis(v);
    return nullptr;
}
void* m_hidewindow(t_object* v) {
    ViewWindow* w = vw(v);
    if (!w || !w->visible) return nullptr;
    if (!w->patcher || numviews(w->patcher) < 2) patcherview_invis(v);
    else object_free(v);
    return nullptr;
}
void* m_close(t_object* v) {
    ViewWindow* w = vw(v);
    if (!w) return nullptr;
    t_jpatcher* p = w->patcher;
    long n = p ? numviews(p) : 0;
    // A document closes with its last window; a patcher held by a box stays with its
    // box, and its last window only hides; an edited abstraction another object holds
    // stays too, without its view.
    if (p && n <= 1 && jpatcher_get_box(p)) {
        patcherview_invis(v);
        return nullptr;
    }
    w->freeing = true;
    if (p && n <= 1 && !jpatcher_getassoc(p)) {
        patcherview_invis(v);
        object_free(p);   // frees its views, this one among them
        return nullptr;
    }
    patcherview_invis(v);
    object_free(v);
    return nullptr;
}
void* m_wclose(t_object* v) {
    ViewWindow* w = vw(v);
    if (w && w->wind) object_method_typed(w->wind, sym("close"), 0, nullptr, nullptr);
    return nullptr;
}
void* m_okclose(t_object* v, char* prompt, short* result) {
    t_object* owner = owner_of(v);
    if (owner && answers(owner, "okclose")) {
        object_method(owner, sym("okclose"), prompt, result);
        if (result && *result) return nullptr;
    }
    ViewWindow* w = vw(v);
    if (result) *result = w && w->patcher && numwindowviews(w->patcher) >= 2 ? 3 : 0;
    return nullptr;
}
void* m_forbidclose(t_object* v) {
    ViewWindow* w = vw(v);
    if (!w || !w->patcher || numviews(w->patcher) >= 2) return nullptr;
    return answers((t_object*)w->patcher, "forbidclose") ? object_method(w->patcher, sym("forbidclose")) : nullptr;
}
void* m_activate(t_object* v, long active) {
    // The window reports -1 for "became active".
    patcherview_activate(v, active != 0 ? 1 : 0);
    return nullptr;
}
void* m_forward(t_object* v, const char* sel) {
    ViewWindow* w = vw(v);
    return w && w->wind ? object_method(w->wind, sym(sel)) : nullptr;
}
void* m_moveifoffdisplay(t_object* v) { return m_forward(v, "moveifoffdisplay"); }
void* m_savewindow(t_object* v, void* a, t_symbol* b) {
    ViewWindow* w = vw(v);
    if (w && w->wind) object_method(w->wind, sym("savewindow"), a, b);
    return nullptr;
}
void* m_window(t_object* v, t_symbol* s, long ac, t_atom* av) {
    ViewWindow* w = vw(v);
    if (!w || !w->wind || ac < 1) return nullptr;
    bool was = w->windowmsg;
    if (w->visible && atom_gettype(av) == A_SYM && atom_getsym(av) == sym("exec")) {
        w->skipactivation = true;
        w->windowmsg = true;
    }
    object_method_typed(w->wind, sym("window"), ac, av, nullptr);
    (void)s;
    w->windowmsg = was;
    return nullptr;
}
void* m_fullscreen(t_object* v, long on) {
    ViewWindow* w = vw(v);
    if (w && w->wind) object_method(w->wind, sym("fullscreen"), (void*)(intptr_t)on);
    return nullptr;
}
void* m_topmost(t_object* v, long on) {
    ViewWindow* w = vw(v);
    if (w && w->wind) object_method(w->wind, sym("topmost"), (void*)(intptr_t)on);
    return nullptr;
}
void* m_getwind(t_object* v, t_object** out) {
    ViewWindow* w = vw(v);
    t_object* r = w && w->wind ? (t_object*)object_method(w->wind, sym("getwind")) : nullptr;
    if (out) *out = r;
    return r;
}
void* m_getsaverect(t_object* v, t_rect* r) {
    patcherview_getsaverect(v, r);
    return nullptr;
}
void* m_processactive(t_object* v, long active) {
    ViewWindow* w = vw(v);
    if (!w) return nullptr;
    for (t_object* t : w->temps) object_method(t, sym(active ? "vis" : "invis"), v);
    return nullptr;
}
void* m_addtempwindow(t_object* v, t_object* t) {
    if (ViewWindow* w = vw(v)) w->temps.push_back(t);
    return nullptr;
}
void* m_removetempwindow(t_object* v, t_object* t) {
    if (ViewWindow* w = vw(v)) w->temps.erase(std::remove(w->temps.begin(), w->temps.end(), t), w->temps.end());
    return nullptr;
}
void* m_currenttabpatcherview(t_object* v, t_object** out) {
    t_object* r = patcherview_currenttabpatcherview(v);
    if (out) *out = r;
    return r;
}
void* m_ownerdrawsresizer(t_object* v) {
    t_object* owner = owner_of(v);
    return owner && zgetfn(owner, sym("drawsresizer")) ? object_method(owner, sym("drawsresizer")) : nullptr;
}

// What the window object asks its owner.
void* m_getcomponent(t_object* v, juce::Component** out) {
    ViewWindow* w = vw(v);
    if (out) *out = w ? w->frame.get() : nullptr;
    return nullptr;
}
void* m_zero(t_object*) { return nullptr; }
// The window a view's Save and Save As reach: its own, or for a tab's view (which has none)
// the window its tab is shown in.
ViewWindow* saving_window(t_object* v) {
    if (ViewWindow* w = vw(v)) return w;
    t_object* root = nullptr;
    object_method(v, sym("rootpatcherview"), &root);
    return root && root != v ? vw(root) : nullptr;
}
void* m_menusave(t_object* v) {
    ViewWindow* w = saving_window(v);
    if (kelview::view_saves_nothing(v, sym("save"))) return nullptr;
    if (w && w->wind) object_method(w->wind, sym("save"));
    return nullptr;
}
void* m_menusaveas(t_object* v) {
    ViewWindow* w = saving_window(v);
    if (kelview::view_saves_nothing(v, sym("saveas"))) return nullptr;
    if (w && w->wind) object_method(w->wind, sym("saveas"));
    return nullptr;
}
// Writes the patcher with the window's place as its rectangle, so it reopens there; a view
// whose owner writes its own file (the console's text) saves through the owner.
void* m_saveto(t_object* v, char* name, long path, long other) {
    if (t_object* o = kelview::view_saving_owner(v))
        return object_method(o, sym("saveto"), name, (void*)(intptr_t)path, (void*)(intptr_t)other);
    ViewWindow* w = vw(v);
    if (!w || !w->patcher || !name) return (void*)(intptr_t)-1;
    if (w->visible) {
        t_rect r;
        patcherview_getsaverect(v, &r);
        jpatcher_set_rect(w->patcher, &r);
    }
    t_kel_err e = jpatcher_saveto(w->patcher, v, name, (short)path, 0);
    // A document saved under another name takes that name.
    if (e == 0 && !jpatcher_get_parentpatcher(w->patcher)) jpatcher_filename(w->patcher, name, (short)path);
    if (e == 0) patcherview_updatetitle(v);
    return (void*)(intptr_t)e;
}
// The file's kind asked of the owner that saves, when it answers.
t_object* owner_answering(t_object* v, const char* what) {
    t_object* o = kelview::view_saving_owner(v);
    return o && zgetfn(o, sym(what)) ? o : nullptr;
}
void* m_getdefext(t_object* v, char* ext) {
    if (t_object* o = owner_answering(v, "getdefext")) return object_method(o, sym("getdefext"), ext);
    if (ext) strncpy_zero(ext, ".kelpat", 64);
    return nullptr;
}
void* m_getdeftype(t_object* v, t_fourcc* type) {
    if (t_object* o = owner_answering(v, "getdeftype")) return object_method(o, sym("getdeftype"), type);
    if (type) *type = KEL_FOURCC('J', 'S', 'O', 'N');
    return nullptr;
}
void* m_gettypelist(t_object* v, long* n, t_fourcc** list) {
    if (t_object* o = owner_answering(v, "gettypelist")) return object_method(o, sym("gettypelist"), n, list);
    if (!n || !list) return nullptr;
    *list = (t_fourcc*)sysmem_newptr((long)sizeof(t_fourcc));
    *n = *list ? 1 : 0;
    if (*list) **list = KEL_FOURCC('J', 'S', 'O', 'N');
    return nullptr;
}

// ---- attributes the window object reads from its owner ----

t_symbol* str_or_empty(t_symbol* s) { return s ? s : sym(""); }

t_kel_err put_atoms(long* ac, t_atom** av, long n) {
    if (!ac || !av) return -1;
    if (!*av || *ac < n) *av = (t_atom*)sysmem_newptr((long)sizeof(t_atom) * n);
    if (!*av) return -1;
    *ac = n;
    return 0;
}
t_kel_err put_sym(long* ac, t_atom** av, t_symbol* s) {
    if (put_atoms(ac, av, 1)) return -1;
    atom_setsym(*av, str_or_empty(s));
    return 0;
}
t_kel_err put_long(long* ac, t_atom** av, long v) {
    if (put_atoms(ac, av, 1)) return -1;
    atom_setlong(*av, v);
    return 0;
}
t_kel_err put_rect(long* ac, t_atom** av, const t_rect& r) {
    if (put_atoms(ac, av, 4)) return -1;
    atom_setfloat(*av, r.x);
    atom_setfloat(*av + 1, r.y);
    atom_setfloat(*av + 2, r.width);
    atom_setfloat(*av + 3, r.height);
    return 0;
}
bool get_rect(long ac, t_atom* av, t_rect& r) {
    if (ac < 4 || !av) return false;
    r = t_rect{atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    return true;
}
t_jpatcher* patcher_of(t_object* v) {
    ViewWindow* w = vw(v);
    return w ? w->patcher : nullptr;
}

t_kel_err title_get(t_object* v, t_attr*, long* ac, t_atom** av) { return put_sym(ac, av, patcherview_gettitle(v)); }
t_kel_err title_set(t_object* v, t_attr*, long ac, t_atom* av) {
    ViewWindow* w = vw(v);
    if (!w) return -1;
    w->titleoverride = ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av) : nullptr;
    patcherview_updatetitle(v);
    return 0;
}
t_kel_err titleoverride_get(t_object* v, t_attr*, long* ac, t_atom** av) {
    return put_long(ac, av, patcherview_gettitleoverride(v));
}
// "rect" and "windowrect" read and set through the view's rectangle functions.
template <void (*Get)(t_object*, t_rect*)> t_kel_err rect_attr_get(t_object* v, t_attr*, long* ac, t_atom** av) {
    t_rect r;
    Get(v, &r);
    return put_rect(ac, av, r);
}
template <void (*Set)(t_object*, t_rect*)> t_kel_err rect_attr_set(t_object* v, t_attr*, long ac, t_atom* av) {
    t_rect r;
    if (!get_rect(ac, av, r)) return -1;
    Set(v, &r);
    return 0;
}
// Document attributes are the patcher's.
t_kel_err patcher_get(t_object* v, t_attr* a, long* ac, t_atom** av) {
    t_jpatcher* p = patcher_of(v);
    if (!p) return -1;
    return object_attr_getvalueof(p, (t_symbol*)object_method(a, sym("getname")), ac, av);
}
t_kel_err patcher_set(t_object* v, t_attr* a, long ac, t_atom* av) {
    t_jpatcher* p = patcher_of(v);
    if (!p) return -1;
    return object_attr_setvalueof(p, (t_symbol*)object_method(a, sym("getname")), ac, av);
}
t_kel_err filename_get(t_object* v, t_attr*, long* ac, t_atom** av) {
    t_jpatcher* p = patcher_of(v);
    return put_sym(ac, av, p ? jpatcher_get_filename(p) : nullptr);
}
t_kel_err name_get(t_object* v, t_attr*, long* ac, t_atom** av) {
    t_jpatcher* p = patcher_of(v);
    return put_sym(ac, av, p ? jpatcher_get_name(p) : nullptr);
}

} // namespace

KEL_API void patcherview_window_addmethods(t_class* c) {
    struct Attr {
        const char* name;
        const char* type;
        method get, set;
    };
    const Attr attrs[] = {
        {"title", "symbol", (method)title_get, (method)title_set},
        {"titleoverride", "long", (method)titleoverride_get, nullptr},
        {"rect", "float64", (method)rect_attr_get<patcherview_getrect>, (method)rect_attr_set<patcherview_setrect>},
        {"windowrect", "float64", (method)rect_attr_get<patcherview_getwindowrect>,
         (method)rect_attr_set<patcherview_setwindowrect>},
        {"dirty", "char", (method)patcher_get, (method)patcher_set},
        {"filepath", "symbol", (method)patcher_get, nullptr},
        {"filename", "symbol", (method)filename_get, nullptr},
        {"name", "symbol", (method)name_get, nullptr},
    };
    for (const Attr& a : attrs)
        class_addattr(c, attribute_new(a.name, sym(a.type), a.set ? 0 : ATTR_FLAG_READONLY, a.get, a.set));
    struct Row {
        const char* name;
        method m;
    };
    const Row rows[] = {
        {"vis", (method)m_vis},
        {"makefrontmost", (method)m_vis},
        {"makevisible", (method)m_makevisible},
        {"invis", (method)m_invis},
        {"hidewindow", (method)m_hidewindow},
        {"close", (method)m_close},
        {"wclose", (method)m_wclose},
        {"okclose", (method)m_okclose},
        {"forbidclose", (method)m_forbidclose},
        {"activate", (method)m_activate},
        {"moveifoffdisplay", (method)m_moveifoffdisplay},
        {"savewindow", (method)m_savewindow},
        {"fullscreen", (method)m_fullscreen},
        {"topmost", (method)m_topmost},
        {"getwind", (method)m_getwind},
        {"getsaverect", (method)m_getsaverect},
        {"processactive", (method)m_processactive},
        {"addtempwindow", (method)m_addtempwindow},
        {"removetempwindow", (method)m_removetempwindow},
        {"currenttabpatcherview", (method)m_currenttabpatcherview},
        {"tabmenu", (method)tabmenu_popup},
        {"tabmenu_result", (method)tabmenu_result},
        {"ownerdrawsresizer", (method)m_ownerdrawsresizer},
        {"getcomponent", (method)m_getcomponent},
        {"refcountoverride", (method)m_zero},
        {"saveto", (method)m_saveto},
        {"getdefext", (method)m_getdefext},
        {"getdeftype", (method)m_getdeftype},
        {"gettypelist", (method)m_gettypelist},
    };
    for (const Row& r : rows) class_addmethod(c, r.m, r.name, A_CANT, 0);
    class_addmethod(c, (method)m_window, "window", A_GIMME, 0);
    patcherview_drawer_addmethods(c);
    if (ui_hooks()->browser.add_viewcommands) ui_hooks()->browser.add_viewcommands(c);
    patcherview_framebars_addmethods(c);
    patcherview_toolbar_addmethods(c);
    // The menu's Save and Save As reach the view as the window's owner.
    class_addmethod(c, (method)m_menusave, "save", A_GIMME, 0);
    class_addmethod(c, (method)m_menusaveas, "saveas", A_GIMME, 0);
}

// The patcher's workspace keeps a view's window rectangle through its hooks.
static const bool s_patcher_hooks_set = [] {
    patcher_hooks()->view_save_rect = patcherview_getsaverect;
    return true;
}();
