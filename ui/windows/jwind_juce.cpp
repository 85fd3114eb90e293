// The window object "jwind": one toolkit window for one document view, its style
// attributes, closing with the save prompt, save and save as, the window list, the
// legacy "window" messages and the untitled names.
#include "ui/windows/kel_windows_juce.h"
#include "prefs/kel_prefs_hooks.h"
#include "patcher/kel_patcher_hooks.h"

#include "ui/platform/kel_alerts.h"
#include "ui/platform/kel_platformui.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "files/kel_toolfile.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_binbuf.h"
#include "patcher/kel_refindex.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_workspace.h"
#include "sched/kel_qelem.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/menus/kel_nativemenu.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/interface/kel_ui_hooks.h"
#include "prefs/kel_translation.h"
#include "prefs/kel_prefs_options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
// A weak symbol is null when nothing linked defines it, so jwind_free tests this one's address
// before calling it.
__attribute__((weak)) void jmenu_cleartargetwind(t_object* wind);
__attribute__((weak)) void jm_update(void);
}

using kel::windows::KelTopLevelWindow;
using kel::windows::toplevel_of;

namespace {

// How many words the queue in t_jwind holds between two "window exec" messages; push_flag drops
// the ones past it.
constexpr int kMaxFlags = 20;

// One window object. The t_object comes first, so a t_jwind pointer and a t_object pointer to it
// are the same address and the code casts freely between them. The object owns its toolkit window
// but not its owner: it is attached to the owner for notifications and detaches when freed.
struct t_jwind {
    t_object ob;
    void* obex;
    // Made by jwind_makewind and deleted by jwind_free. Methods test it for null before use and
    // then do nothing or report failure.
    KelTopLevelWindow* window;
    // The document view the window shows. Title, dirty state, file path and scroll bar attributes
    // live there; owner_get and owner_set pass them through.
    t_object* owner;
    // Starts as the owner but can be set on its own through the "commandtarget" attribute;
    // m_reference and m_reference_enable ask this object first.
    t_object* commandtarget;
    // Raised by "retain" and "imbed", lowered by "release". While it is not zero jwind_close hides
    // the window instead of closing it, unless the owner's "refcountoverride" answers nonzero.
    t_atom_long refcount;
    // Words of the legacy messages, queued in arrival order by push_flag; nothing happens to the
    // window until jw_exec applies them and empties the queue.
    t_symbol* flags[kMaxFlags];
    // The rectangle waiting for jw_exec, held as x, y, width and height, although the messages
    // that set it give left, top, right and bottom.
    t_atom rect[4];
    t_atom_long nflags;
    // Which owner attribute the waiting rectangle is for: 0 means none is waiting, 1 is "rect", 2
    // is "windowrect".
    unsigned char rectkind;
    // A stored wish that m_savewindow writes out as "menu" or "nomenu"; "reallyhasmenu" answers 1
    // whatever this holds.
    char hasmenu;
    char active;
    // The limits given by "constraincontent", without the frame. All four at zero mean the limits
    // came from "constrain" or were not set, and m_savewindow then reads them from the window's
    // constrainer.
    int minw, minh, maxw, maxh;
};

// Set at the end of jwind_initclass; being non-null also marks the class as made, so a second call
// returns at once.
t_class* s_jwind_class = nullptr;
// The number the next untitled document gets. It moves up only: by one for each name handed out,
// or past a number reported as in use.
long s_jwind_nextuntitlednum = 1;

t_symbol* sym(const char* s) { return gensym(s); }
// Guards the exported functions, which take a plain t_object: an object of another class comes
// back as null. The class name is read from the object itself, so the pointer must be null or a
// live object.
t_jwind* as_wind(t_object* o) { return o && object_classname(o) == sym("jwind") ? (t_jwind*)o : nullptr; }
// Optional messages are sent after this test, so an owner that lacks a method such as "okclose" or
// "getdeftype" simply takes the default path.
bool answers(t_object* o, const char* sel) { return o && zgetfn((t_object*)o, sym(sel)); }
bool has_attr(t_object* o, const char* name) { return o && object_attr_get(o, sym(name)); }
// Null both without an owner and when the owner has no such attribute; callers pair it with
// nonempty, which treats null and "" alike.
t_symbol* owner_sym(t_jwind* x, const char* name) {
    return has_attr(x->owner, name) ? object_attr_getsym(x->owner, sym(name)) : nullptr;
}
bool nonempty(t_symbol* s) { return s && s->s_name[0]; }

// Makes room for n result atoms in a getter. A caller's buffer that is large enough is reused and
// its count cut to n: with *ac at 4 and n at 2, *ac becomes 2. Otherwise a new block is allocated,
// which then belongs to the caller.
bool room(long* ac, t_atom** av, long n) {
    if (*ac >= n && *av) {
        *ac = n;
        return true;
    }
    *av = (t_atom*)sysmem_newptr((long)sizeof(t_atom) * n);
    // On a failed allocation the count is left as it was and the getter returns -1.
    if (!*av) return false;
    *ac = n;
    return true;
}
// The value goes out as a long atom, although the attributes that use this are declared "char".
t_kel_err put_char(long* ac, t_atom** av, long v) {
    if (!room(ac, av, 1)) return -1;
    atom_setlong(*av, v);
    return 0;
}

// ---- attributes ----

t_kel_err owner_get(t_jwind* x, t_attr* a, long* ac, t_atom** av) {
    if (!x->owner) return -1;
    // The attribute is asked for its own name, so this one getter serves all the attributes that
    // are forwarded to the owner, such as "title", "dirty" and "visible".
    t_symbol* name = (t_symbol*)object_method(a, sym("getname"));
    return object_attr_getvalueof(x->owner, name, ac, av);
}
// The writing half of owner_get. The forwarded "filepath" is registered without a setter, so it is
// not written through here.
t_kel_err owner_set(t_jwind* x, t_attr* a, long ac, t_atom* av) {
    if (!x->owner) return -1;
    t_symbol* name = (t_symbol*)object_method(a, sym("getname"));
    return object_attr_setvalueof(x->owner, name, ac, av);
}

// Reads a flag of the toolkit window; fails without one.
template <class Get> t_kel_err style_get(t_jwind* x, long* ac, t_atom** av, Get get) {
    if (!x->window) return -1;
    return put_char(ac, av, get(*x->window) ? 1 : 0);
}
// Stores a flag of the toolkit window and recreates the native window on a change.
t_kel_err style_set(t_jwind* x, long ac, t_atom* av, bool KelTopLevelWindow::*flag, bool invert = false) {
    // Without a toolkit window there is nowhere to keep the flag, and without a value nothing to
    // store; both report -1.
    if (!x->window || ac < 1) return -1;
    bool v = atom_getlong(av) != 0;
    // For attributes that say the opposite of the stored flag: "hastitlebar" 1 becomes
    // titleBarHidden false.
    if (invert) v = !v;
    // An unchanged value counts as success and spares the native window from being recreated.
    if (x->window->*flag == v) return 0;
    // Stored before the native window is recreated, so that the new one is built while the flag
    // already has its new value.
    x->window->*flag = v;
    x->window->recreateDesktopWindow();
    return 0;
}

t_kel_err hasgrow_get(t_jwind* x, t_attr*, long* ac, t_atom** av) {
    return style_get(x, ac, av, [](KelTopLevelWindow& w) { return w.isResizable(); });
}
// Resizability is toolkit state, not a member flag, so style_set cannot be used; the same compare,
// store and recreate steps are written out here.
t_kel_err hasgrow_set(t_jwind* x, t_attr*, long ac, t_atom* av) {
    if (!x->window || ac < 1) return -1;
    bool v = atom_getlong(av) != 0;
    if (x->window->isResizable() == v) return 0;
    // The second argument false asks for no resizer in the bottom right corner; the window is
    // resized by its border.
    x->window->setResizable(v, false);
    x->window->recreateDesktopWindow();
    return 0;
}
t_kel_err hastitlebar_get(t_jwind* x, t_attr*, long* ac, t_atom** av) {
    return style_get(x, ac, av, [](KelTopLevelWindow& w) { return !w.titleBarHidden; });
}
// After the title bar has changed, the application's active window is raised again if it is
// another window object. style_set also returns 0 for an unchanged value, so the raise happens
// then too.
t_kel_err hastitlebar_set(t_jwind* x, t_attr* a, long ac, t_atom* av) {
    t_kel_err e = style_set(x, ac, av, &KelTopLevelWindow::titleBarHidden, true);
    if (e) return e;
    t_object* kel = interface_appobject();
    t_object* front = kel && has_attr(kel, "activewindow") ? (t_object*)object_attr_getobj(kel, sym("activewindow")) : nullptr;
    // The window being changed needs no raise of its own, and as_wind filters out an active object
    // that is not a window object.
    if (front && front != &x->ob && as_wind(front)) object_method(front, sym("bringtofront"));
    (void)a;
    return 0;
}
// Defines a getter and setter pair for one bool member of the toolkit window. The attribute name
// is pasted into the function names, so jwind_initclass can register haszoom_get, haszoom_set and
// so on.
#define STYLE_ATTR(name, member)                                                                         \
    t_kel_err name##_get(t_jwind* x, t_attr*, long* ac, t_atom** av) {                                  \
        return style_get(x, ac, av, [](KelTopLevelWindow& w) { return w.member; });                     \
    }                                                                                                    \
    t_kel_err name##_set(t_jwind* x, t_attr*, long ac, t_atom* av) {                                    \
        return style_set(x, ac, av, &KelTopLevelWindow::member);                                        \
    }
STYLE_ATTR(haszoom, hasZoom)
STYLE_ATTR(hasminimize, hasMinimise)
STYLE_ATTR(hasclose, hasClose)
STYLE_ATTR(floating, floating)
STYLE_ATTR(ishud, hud)
#undef STYLE_ATTR

t_kel_err fullscreen_get(t_jwind* x, t_attr*, long* ac, t_atom** av) {
    // Also the getter of "zoomed", so the two attributes read the same value.
    return style_get(x, ac, av, [](KelTopLevelWindow& w) { return w.isFullScreen(); });
}
// Uses setReallyFullScreen, as the "fullscreen" message does; the zoom command and the legacy
// "maximize" word use the toolkit's setFullScreen instead.
t_kel_err fullscreen_set(t_jwind* x, t_attr*, long ac, t_atom* av) {
    if (!x->window || ac < 1) return -1;
    x->window->setReallyFullScreen(atom_getlong(av) != 0);
    return 0;
}
// Does what fullscreen_set does, but fails while the window has no peer, that is, while it is not
// on the desktop.
t_kel_err zoomed_set(t_jwind* x, t_attr*, long ac, t_atom* av) {
    if (!x->window || ac < 1 || !x->window->getPeer()) return -1;
    x->window->setReallyFullScreen(atom_getlong(av) != 0);
    return 0;
}
t_kel_err minimized_get(t_jwind* x, t_attr*, long* ac, t_atom** av) {
    return style_get(x, ac, av, [](KelTopLevelWindow& w) { return w.isMinimised(); });
}
t_kel_err minimized_set(t_jwind* x, t_attr*, long ac, t_atom* av) {
    if (!x->window || ac < 1) return -1;
    x->window->setMinimised(atom_getlong(av) != 0);
    return 0;
}
t_kel_err size_get(t_jwind* x, t_attr*, long* ac, t_atom** av) {
    if (!x->window || !room(ac, av, 2)) return -1;
    atom_setfloat(*av, x->window->getWidth());
    atom_setfloat(*av + 1, x->window->getHeight());
    return 0;
}
// Values are rounded to whole pixels, halves away from zero: 400.5 becomes 401. Fewer than two
// values change nothing.
t_kel_err size_set(t_jwind* x, t_attr*, long ac, t_atom* av) {
    if (!x->window || ac < 2) return -1;
    x->window->setSize((int)std::lround(atom_getfloat(av)), (int)std::lround(atom_getfloat(av + 1)));
    return 0;
}
// The order is x, y, width, height, unlike the legacy messages, which speak of left, top, right
// and bottom.
t_kel_err rect_get(t_jwind* x, t_attr*, long* ac, t_atom** av) {
    if (!x->window || !room(ac, av, 4)) return -1;
    juce::Rectangle<int> b = x->window->getBounds();
    atom_setfloat(*av, b.getX());
    atom_setfloat(*av + 1, b.getY());
    atom_setfloat(*av + 2, b.getWidth());
    atom_setfloat(*av + 3, b.getHeight());
    return 0;
}
// Needs all four values; with fewer the window keeps its bounds and -1 is returned.
t_kel_err rect_set(t_jwind* x, t_attr*, long ac, t_atom* av) {
    if (!x->window || ac < 4) return -1;
    x->window->setBounds((int)std::lround(atom_getfloat(av)), (int)std::lround(atom_getfloat(av + 1)),
                         (int)std::lround(atom_getfloat(av + 2)), (int)std::lround(atom_getfloat(av + 3)));
    return 0;
}
t_kel_err assoc_get(t_jwind* x, t_attr*, long* ac, t_atom** av) {
    if (!room(ac, av, 1)) return -1;
    atom_setobj(*av, x->owner);
    return 0;
}
// Declared ahead because the two getters below use them, while their definitions need the window
// list further down.
t_object* jwind_getnext(t_jwind* x);
t_object* jwind_getprev(t_jwind* x);
// Fails at the back of the order, where no window follows, so a caller walking "next" stops there.
t_kel_err next_get(t_jwind* x, t_attr*, long* ac, t_atom** av) {
    t_object* n = jwind_getnext(x);
    if (!n || !room(ac, av, 1)) return -1;
    atom_setobj(*av, n);
    return 0;
}
// Wraps from the front window to the back one, so a walk along "prev" does not end by itself: it
// has to stop when it meets its first window again.
t_kel_err prev_get(t_jwind* x, t_attr*, long* ac, t_atom** av) {
    t_object* n = jwind_getprev(x);
    if (!n || !room(ac, av, 1)) return -1;
    atom_setobj(*av, n);
    return 0;
}
// Stores the wish only; no menu is added to or taken from the window here.
t_kel_err hasmenu_set(t_jwind* x, t_attr*, long ac, t_atom* av) {
    if (ac < 1) return -1;
    x->hasmenu = atom_getlong(av) ? 1 : 0;
    return 0;
}
t_kel_err reallyhasmenu_get(t_jwind*, t_attr*, long* ac, t_atom** av) { return put_char(ac, av, 1); }

// ---- the window list ----

// Kel's own front-to-back order of the window objects (front first): the toolkit keeps
// none that follows a window put behind another.
std::vector<t_jwind*>& order_list() {
    // A function static, so it exists from its first use whatever order the program's files are
    // initialised in. It holds hidden windows too; jwind_new adds an entry at the front and
    // jwind_free takes it out.
    static std::vector<t_jwind*> o;
    return o;
}
void order_remove(t_jwind* x) {
    auto& o = order_list();
    // Does nothing when x is not listed, so callers can remove first and insert afterwards without
    // a test, and no window ends up listed twice.
    o.erase(std::remove(o.begin(), o.end(), x), o.end());
}
// The visible window objects, front first.
std::vector<t_jwind*> front_to_back() {
    // Returns a copy, so a caller can go on using it while a window is moved in order_list or
    // hidden. A minimised window may be among them, which is why arrangeable tests for that
    // itself.
    std::vector<t_jwind*> out;
    for (t_jwind* x : order_list())
        if (x->window && x->window->isVisible()) out.push_back(x);
    return out;
}
// The window object behind this one; null at the back.
t_object* jwind_getnext(t_jwind* x) {
    std::vector<t_jwind*> order = front_to_back();
    auto it = std::find(order.begin(), order.end(), x);
    // A hidden window is not in the order and gets null as well, the same answer as for the
    // back-most one.
    if (it == order.end() || it + 1 == order.end()) return nullptr;
    return &(*(it + 1))->ob;
}
// The window object in front of this one, from the front-most wrapping to the back-most.
t_object* jwind_getprev(t_jwind* x) {
    std::vector<t_jwind*> order = front_to_back();
    auto it = std::find(order.begin(), order.end(), x);
    if (it == order.end()) return nullptr;
    // With windows A, B, C from front to back, C gives B, B gives A and A gives C. A single window
    // gives itself.
    return it == order.begin() ? &order.back()->ob : &(*(it - 1))->ob;
}
// Moves x behind the back-most visible window, on screen and in order_list alike; both have to
// change together or next and previous would go astray.
void to_back(t_jwind* x) {
    std::vector<t_jwind*> order = front_to_back();
    // Already at the back: moving it would mean placing the window behind itself.
    if (!x->window || order.empty() || order.back() == x) return;
    x->window->toBehind(order.back()->window);
    order_remove(x);
    order_list().push_back(x);
}
// Raises the toolkit window but leaves order_list alone; windoworder_tofront is what moves an
// entry to the head of the list.
void to_front(t_jwind* x) {
    if (x->window) kel::raise_above_others(x->window);
}

// ---- methods ----

void* jwind_new(t_symbol*, long ac, t_atom* av);
void jwind_free(t_jwind* x);

// An integer first argument is handed to interface_menubar_process before the command acts. A
// command sent without one, or with another type of atom, skips this.
void menu_index(long ac, t_atom* av) {
    if (ac > 0 && atom_gettype(av) == A_LONG) interface_menubar_process(atom_getlong(av));
}
// The caller sees jwind_close's result: 0 when the window closed or was hidden, -1 when it stayed.
void* m_close(t_jwind* x, t_symbol*, long, t_atom*) { return (void*)(intptr_t)jwind_close(&x->ob); }
void* m_minimize(t_jwind* x, t_symbol*, long ac, t_atom* av) {
    menu_index(ac, av);
    // Hidden and floating windows are left alone, by the same rule ui_miniaturizeall uses.
    if (x->window && x->window->isVisible() && !x->window->floating) x->window->setMinimised(true);
    return nullptr;
}
void* m_restore(t_jwind* x, t_symbol*, long ac, t_atom* av) {
    menu_index(ac, av);
    if (x->window) x->window->setMinimised(false);
    return nullptr;
}
void* m_zoomwindow(t_jwind* x, t_symbol*, long ac, t_atom* av) {
    menu_index(ac, av);
    // A toggle, judged from the window's present state; without a peer there is nothing to zoom.
    if (x->window && x->window->getPeer()) x->window->setFullScreen(!x->window->isFullScreen());
    return nullptr;
}
void* m_refresh(t_jwind* x, t_symbol*, long, t_atom*) {
    // Makes the window and the components inside it take up their look again; kel_refreshall sends
    // this to each visible window.
    if (x->window) x->window->sendLookAndFeelChange();
    return nullptr;
}
void* m_selectwindow(t_jwind* x) {
    to_front(x);
    return nullptr;
}
void* m_sendwindowtoback(t_jwind* x, t_symbol*, long ac, t_atom* av) {
    menu_index(ac, av);
    to_back(x);
    return nullptr;
}
void* m_previouswindow(t_jwind* x) {
    t_object* p = jwind_getprev(x);
    // jwind_getprev wraps by itself, so null here means x is not visible; the back-most visible
    // window is taken instead.
    if (!p) {
        std::vector<t_jwind*> order = front_to_back();
        p = order.empty() ? nullptr : &order.back()->ob;
    }
    if (p) to_front((t_jwind*)p);
    return nullptr;
}
void* m_nextwindow(t_jwind* x) {
    // The next window is looked up before x is sent back, because that move changes the order.
    // With A, B, C and A in front the result is B, C, A, so repeated commands visit all of them in
    // turn.
    t_object* n = jwind_getnext(x);
    // At the back, or with x hidden, the cycle goes on with the front-most window. For a single
    // visible window that is x itself, which is just raised.
    if (!n) {
        std::vector<t_jwind*> order = front_to_back();
        n = order.empty() ? nullptr : &order.front()->ob;
    }
    if (!n) return nullptr;
    to_back(x);
    to_front((t_jwind*)n);
    return nullptr;
}
// A place no other shown window has its top left at: files saved at one place and opened
// together step down and right from it (within the screen) rather than hide each other.
juce::Point<int> free_place(t_jwind* self, juce::Point<int> at) {
    // Each step goes this far right and down: with windows at 100,100 and 125,125 a third one
    // wanted at 100,100 lands at 150,150.
    constexpr int kStep = 25;
    juce::Rectangle<int> area;
    // Without a primary display the area stays empty, which turns off the wrap at the screen's
    // edge.
    if (const juce::Displays::Display* d = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()) area = d->userArea;
    // The bound ends the search on a crowded screen; without it a cycle of taken places would go
    // on for good.
    for (int tries = 0; tries < 64; ++tries) {
        bool taken = false;
        // Only an exactly equal position counts as taken, and self is left out, so a window does
        // not push itself away from its own place.
        for (t_jwind* o : order_list())
            if (o != self && o->window && o->window->isVisible() && o->window->getPosition() == at) taken = true;
        if (!taken) return at;
        // When this step passes the edge, the restart varies with the try: on try 9 the place is
        // 25 * (1 + 9 % 8), so 50 pixels in from the area's corner on both axes.
        at += {kStep, kStep};
        // Past the screen's lower right the steps begin again at its top left, one step further in.
        if (!area.isEmpty() && (at.x > area.getRight() - 100 || at.y > area.getBottom() - 100))
            at = area.getTopLeft() + juce::Point<int>(kStep, kStep) * (1 + tries % 8);
    }
    // All tries used up: the last place worked out is returned without having been tested.
    return at;
}

void* m_vis(t_jwind* x) {
    if (!x->window) return nullptr;
    // The place is chosen before the window appears, so it does not jump on screen, and a window
    // already visible is not moved by a second "vis".
    if (!x->window->isVisible()) x->window->setTopLeftPosition(free_place(x, x->window->getPosition()));
    x->window->makeVisible();
    return nullptr;
}
void* m_invis(t_jwind* x, long) {
    if (x->window) x->window->makeInvisible();
    return nullptr;
}
void* m_updatecomponent(t_jwind* x) {
    if (x->window) x->window->updateComponent();
    return nullptr;
}
void* m_getrect(t_jwind* x, t_rect* r) {
    // Without a window the caller's rectangle keeps whatever it held, so it should be set
    // beforehand.
    if (!x->window || !r) return nullptr;
    juce::Rectangle<int> b = x->window->getBounds();
    *r = t_rect{(double)b.getX(), (double)b.getY(), (double)b.getWidth(), (double)b.getHeight()};
    return nullptr;
}
void* m_setrect(t_jwind* x, t_rect* r) {
    if (x->window && r)
        x->window->setBounds((int)std::lround(r->x), (int)std::lround(r->y), (int)std::lround(r->width),
                             (int)std::lround(r->height));
    return nullptr;
}
// Answers both "retain" and "imbed". Each call asks for a matching "release" before the window can
// really close.
void* m_retain(t_jwind* x) {
    x->refcount++;
    return nullptr;
}
// Reaching zero does not close the window; it lets the next jwind_close go ahead with a real
// close.
void* m_release(t_jwind* x) {
    x->refcount--;
    return nullptr;
}
void* m_scrollto(t_jwind* x, void* a, void* b) { return x->owner ? object_method(x->owner, sym("scrollto"), a, b) : nullptr; }
void* m_notify(t_jwind* x, t_symbol*, t_symbol* msg, void* sender, void* data) {
    // Reached because jwind_new attaches the window to its owner. Other senders and other messages
    // are ignored, and data is the changed attribute, which is asked for its name.
    if (!x->window || sender != x->owner || msg != sym("attr_modified") || !data) return nullptr;
    t_symbol* name = (t_symbol*)object_method(data, sym("getname"));
    // Title and dirty state are kept by the owner, so the window has to be told to show them again
    // when they change there.
    if (name == sym("dirty")) x->window->updateDirty();
    else if (name == sym("title")) x->window->updateTitle();
    return nullptr;
}
// The owner's file as a folder and a name, through a "workspace" object: shown in the
// file manager, or opened in the user's external editor.
void with_owner_file(t_jwind* x, const char* selector, bool editor) {
    // Carries out the file commands by sending the selector to a short-lived "workspace" object
    // with the folder and the file name as arguments.
    t_symbol* full = owner_sym(x, "filepath");
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    // Gives up without a word when the document has no file yet, when the path cannot be resolved,
    // or when it names no file.
    if (!nonempty(full) || path_frompathname(full->s_name, &path, name) != 0 || !name[0]) return;
    t_object* ws = (t_object*)object_new(sym("nobox"), sym("workspace"));
    if (!ws) return;
    t_atom av[3];
    atom_setlong(av, path);
    atom_setsym(av + 1, gensym(name));
    atom_setsym(av + 2, kelapp_externaleditor());
    // The editor is the third atom and is counted in only for "open"; "revealinfinder" gets the
    // folder and the name.
    object_method_typed(ws, sym(selector), editor ? 3 : 2, av, nullptr);
    object_free(ws);
}
void* m_showinfinder(t_jwind* x) {
    with_owner_file(x, "revealinfinder", false);
    return nullptr;
}
void* m_openexternaleditor(t_jwind* x) {
    with_owner_file(x, "open", true);
    return nullptr;
}
// Tells just whether the document has a file path; that the file still exists is not checked.
void* m_externaleditor_enabled(t_jwind* x) { return (void*)(intptr_t)(nonempty(owner_sym(x, "filepath")) ? 1 : 0); }
// Returns 0 when the document was saved and nonzero when it was not, or when the person cancelled.
void* m_save(t_jwind* x) { return (void*)(intptr_t)jwind_save(&x->ob); }
void* m_saveas(t_jwind* x) { return (void*)(intptr_t)jwind_saveas(&x->ob); }
// Answers with the command target, which can differ from the owner; the "assoc" attribute and
// "getowner" give the owner.
void* m_getassoc(t_jwind* x) { return x->commandtarget; }
void* m_getowner(t_jwind* x) { return x->owner; }
void* m_getwind(t_jwind* x) { return x; }
void* m_getsyswind(t_jwind* x) { return jwind_getsyswind(&x->ob); }
// Writes null when there is no window or it is not on the desktop, so the caller can test the
// result.
void* m_getcomponentpeer(t_jwind* x, juce::ComponentPeer** out) {
    if (out) *out = x->window ? x->window->getPeer() : nullptr;
    return nullptr;
}
void* m_getcomponent(t_jwind* x, juce::Component** out) {
    if (out) *out = x->window;
    return nullptr;
}
void* m_repaint(t_jwind* x) {
    if (x->window) x->window->repaint();
    return nullptr;
}
void* m_screentocanvas(t_jwind* x, long sx, long sy, double* ox, double* oy) {
    if (!x->window) return nullptr;
    // A null source component means that the point is in screen coordinates.
    juce::Point<int> p = x->window->getLocalPoint(nullptr, juce::Point<int>((int)sx, (int)sy));
    if (ox) *ox = p.x;
    if (oy) *oy = p.y;
    return nullptr;
}
// The way back from m_screentocanvas. Here the output pointers come before the coordinates, and
// either may be null.
void* m_canvastoscreen(t_jwind* x, long* ox, long* oy, double cx, double cy) {
    if (!x->window) return nullptr;
    juce::Point<int> p = x->window->localPointToGlobal(juce::Point<int>((int)std::lround(cx), (int)std::lround(cy)));
    if (ox) *ox = p.x;
    if (oy) *oy = p.y;
    return nullptr;
}
void* m_moveifoffdisplay(t_jwind* x) {
    if (x->window) x->window->moveIfOffDisplay();
    return nullptr;
}
// A plain yes, shared by "focusonvis" and "paintsbackground".
void* m_one(t_jwind*) { return (void*)1; }
void* m_topmost(t_jwind* x, long on) {
    if (x->window) x->window->setAlwaysOnTop(on != 0);
    return nullptr;
}
void* m_fullscreen(t_jwind* x, long on) {
    if (x->window) x->window->setReallyFullScreen(on != 0);
    return nullptr;
}
void* m_movetomainscreen(t_jwind* x) {
    if (!x->window) return nullptr;
    const juce::Displays::Display* d = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    // Measured from the user area, which leaves out menu bar and dock, so the title bar does not
    // end up beneath them.
    if (d) x->window->setTopLeftPosition(d->userArea.getX() + 100, d->userArea.getY() + 100);
    return nullptr;
}
void* m_bringtofront(t_jwind* x) {
    to_front(x);
    return nullptr;
}
void* m_sendbehind(t_jwind* x, t_object* other) {
    t_jwind* o = as_wind(other);
    // A window cannot go behind itself, and the search further down relies on x and o being
    // different.
    if (!x->window || !o || !o->window || o == x) return nullptr;
    x->window->toBehind(o->window);
    // x must leave the list before o is looked up, since erasing shifts the entries. The list x,
    // a, o, b becomes a, o, x, b.
    order_remove(x);
    auto& l = order_list();
    l.insert(std::find(l.begin(), l.end(), o) + 1, x);
    return nullptr;
}
void* m_canclose(t_jwind* x) { return (void*)(intptr_t)(x->window && x->window->hasClose ? 1 : 0); }
// Tries three things in turn: the command target's own "reference", the reference index, and last
// the application's file browser.
void* m_reference(t_jwind* x) {
    if (answers(x->commandtarget, "reference")) return object_method(x->commandtarget, sym("reference"));
    if (refpage_openindex()) return nullptr;
    if (t_object* kel = interface_appobject()) object_method_typed(kel, sym("showunibrowser"), 0, nullptr, nullptr);
    return nullptr;
}
// Follows the same chain as m_reference, so the command is enabled when one of its steps can be
// taken.
void* m_reference_enable(t_jwind* x) {
    if (answers(x->commandtarget, "reference_enable"))
        return object_method(x->commandtarget, sym("reference_enable"), sym("reference"));
    // A target that has "reference" but no enabling method of its own counts as enabled.
    if (answers(x->commandtarget, "reference")) return (void*)1;
    // Otherwise Reference lists the classes, or opens the file browser; this build may have neither.
    return (void*)(intptr_t)(refpage_window_available() || class_findbyname(sym("nobox"), sym("unibrowser")) ? 1 : 0);
}

// ---- legacy window messages ----

void push_flag(t_jwind* x, t_symbol* s) {
    // Words past the twentieth are dropped until jw_exec empties the queue.
    if (x->nflags < kMaxFlags) x->flags[x->nflags++] = s;
}
void reply(t_symbol* what, long ac, t_atom* av) {
    // The answer goes out of the outlet bound to this symbol at the moment; with none bound it is
    // dropped.
    void* out = sym("g_thispatcher_out")->s_thing;
    if (!out) return;
    // One atom more than the values, because the word that names the answer goes in front of them.
    std::vector<t_atom> a((size_t)ac + 1);
    atom_setsym(a.data(), what);
    for (long i = 0; i < ac; ++i) a[(size_t)i + 1] = av[i];
    outlet_anything(out, sym("window"), (short)a.size(), a.data());
}
// Turns x, y, width, height into left, top, right, bottom: 10, 20 with size 300 by 200 is sent as
// 10 20 310 220.
void reply_rect(t_symbol* what, const t_rect& r) {
    t_atom a[4];
    atom_setlong(a, (t_atom_long)r.x);
    atom_setlong(a + 1, (t_atom_long)r.y);
    atom_setlong(a + 2, (t_atom_long)r.x + (t_atom_long)r.width);
    atom_setlong(a + 3, (t_atom_long)r.y + (t_atom_long)r.height);
    reply(what, 4, a);
}
// All zeros when there is no owner or it lacks the attribute, so a query is still answered.
t_rect owner_rect(t_jwind* x, const char* attr) {
    t_rect r{0, 0, 0, 0};
    if (x->owner && has_attr(x->owner, attr)) object_attr_get_rect(x->owner, sym(attr), &r);
    return r;
}

// Queues the leading symbols and stops at the first atom of another type; jw_exec applies them
// later.
void* jw_flags(t_jwind* x, t_symbol*, long ac, t_atom* av) {
    for (long i = 0; i < ac && atom_gettype(av + i) == A_SYM; ++i) push_flag(x, atom_getsym(av + i));
    return nullptr;
}
void* jw_title(t_jwind* x) {
    push_flag(x, sym("title"));
    return nullptr;
}
void* jw_notitle(t_jwind* x) {
    push_flag(x, sym("notitle"));
    return nullptr;
}
void* jw_zoom(t_jwind* x, t_symbol*, long ac, t_atom* av) {
    // Anything but a nonzero first argument means restore, a missing one included.
    push_flag(x, ac > 0 && atom_getlong(av) != 0 ? sym("maximize") : sym("restore"));
    return nullptr;
}
void* jw_menu(t_jwind* x) {
    push_flag(x, sym("menu"));
    return nullptr;
}
void* jw_nomenu(t_jwind* x) {
    push_flag(x, sym("nomenu"));
    return nullptr;
}
// Holds a rectangle back until jw_exec. 10 20 310 220 is kept as x 10, y 20, width 300, height
// 200.
void pending_rect(t_jwind* x, long ac, t_atom* av, unsigned char kind) {
    // Any other count is ignored and a rectangle that was already waiting stays; a later valid one
    // replaces it, whichever of the two messages brought it.
    if (ac != 4) return;
    t_atom_long l = atom_getlong(av), t = atom_getlong(av + 1), r = atom_getlong(av + 2), b = atom_getlong(av + 3);
    atom_setlong(x->rect, l);
    atom_setlong(x->rect + 1, t);
    atom_setlong(x->rect + 2, r - l);
    atom_setlong(x->rect + 3, b - t);
    x->rectkind = kind;
}
void* jw_size(t_jwind* x, t_symbol*, long ac, t_atom* av) {
    pending_rect(x, ac, av, 1);
    return nullptr;
}
void* jw_windowrect(t_jwind* x, t_symbol*, long ac, t_atom* av) {
    pending_rect(x, ac, av, 2);
    return nullptr;
}
// The four limits of "constrain" and "constraincontent", clamped.
void limits(long ac, t_atom* av, int out[4]) {
    // Minimum width, minimum height, maximum width, maximum height. Values left out of the message
    // keep these defaults.
    int v[4] = {50, 50, 32768, 32768};
    for (long i = 0; i < ac && i < 4; ++i) v[i] = (int)atom_getlong(av + i);
    v[0] = std::clamp(v[0], 50, 32768);
    v[1] = std::clamp(v[1], 50, 32768);
    // The maximum is bounded after the minimum because it may not lie below it: for 200 100 150
    // the maximum width 150 is raised to 200.
    v[2] = std::max(std::min(v[2], 32768), v[0]);
    v[3] = std::max(std::min(v[3], 32768), v[1]);
    std::copy(v, v + 4, out);
}
void* jw_constrain(t_jwind* x, t_symbol*, long ac, t_atom* av) {
    int v[4];
    limits(ac, av, v);
    // Limits take effect at once; they are not queued for jw_exec as the flags are.
    if (x->window) x->window->constrainer.setSizeLimits(v[0], v[1], v[2], v[3]);
    // Clears the content limits, which tells m_savewindow that the limits in force are those of
    // the whole window.
    x->minw = x->minh = x->maxw = x->maxh = 0;
    return nullptr;
}
void* jw_constraincontent(t_jwind* x, t_symbol*, long ac, t_atom* av) {
    int v[4];
    limits(ac, av, v);
    // Kept without the frame, so m_savewindow writes back the very numbers that were given,
    // whatever the frame measures later.
    x->minw = v[0];
    x->minh = v[1];
    x->maxw = v[2];
    x->maxh = v[3];
    if (x->window) {
        juce::BorderSize<int> in = kel::windows::frame_insets(*x->window);
        // The content limits grow by the frame: if the insets add up to 8 across and 30 down, a
        // minimum of 50 by 50 becomes 58 by 80.
        int dw = in.getLeftAndRight(), dh = in.getTopAndBottom();
        x->window->constrainer.setSizeLimits(v[0] + dw, v[1] + dh, v[2] + dw, v[3] + dh);
    }
    return nullptr;
}
// Owners differ in what they have, so an attribute the owner lacks is passed over.
void set_owner_long(t_jwind* x, const char* name, long v) {
    if (has_attr(x->owner, name)) object_attr_setlong(x->owner, sym(name), v);
}
// Goes through the attribute, not the field, so that the setter runs and the native window
// follows.
void set_self(t_jwind* x, const char* name, long v) { object_attr_setlong(x, sym(name), v); }
void* jw_exec(t_jwind* x) {
    // The rectangle goes to the owner first, by way of the attribute the message named; the flag
    // words follow in the order they were queued.
    if (x->rectkind && x->owner) object_attr_setvalueof(x->owner, sym(x->rectkind == 2 ? "windowrect" : "rect"), 4, x->rect);
    x->rectkind = 0;
    // The words can change several styles, and each setter asks for the native window to be
    // recreated; batch mode brackets them all and must be ended below.
    if (x->window) x->window->setBatchMode(true);
    for (long i = 0; i < x->nflags; ++i) {
        std::string f = x->flags[i]->s_name;
        // A leading "no" turns the word into its opposite: "nogrow" gives base "grow" with value
        // 0, and plain "grow" gives 1. A word matching none of the cases is ignored.
        bool no = f.rfind("no", 0) == 0;
        std::string base = no ? f.substr(2) : f;
        long v = no ? 0 : 1;
        if (base == "grow") {
            set_self(x, "hasgrow", v);
            // The scroll bars go with the resizing: "nogrow" takes them away on an owner that has
            // these attributes.
            set_owner_long(x, "hashorizscroll", v);
            set_owner_long(x, "hasvertscroll", v);
        } else if (base == "float") set_self(x, "floating", v);
        else if (base == "title") set_self(x, "hastitlebar", v);
        else if (base == "zoom") set_self(x, "haszoom", v);
        else if (base == "close") set_self(x, "hasclose", v);
        else if (base == "minimize") set_self(x, "hasminimize", v);
        else if (base == "hud") set_self(x, "ishud", v);
        else if (base == "menu") x->hasmenu = (char)v;
        else if (f == "maximize" || f == "restore") {
            // Zooming needs the native window; a window not yet on the desktop ignores the word.
            if (x->window && x->window->getPeer()) x->window->setFullScreen(f == "maximize");
        }
    }
    if (x->window) x->window->setBatchMode(false);
    // Emptied so that the next "exec" does not apply these words again.
    x->nflags = 0;
    return nullptr;
}
// Reports how the window is now, not the words still waiting in the queue.
void* jw_getflags(t_jwind* x) {
    if (!x->window) return nullptr;
    KelTopLevelWindow& w = *x->window;
    t_atom a[6];
    atom_setsym(a, sym("flags"));
    atom_setsym(a + 1, sym(w.isResizable() ? "grow" : "nogrow"));
    atom_setsym(a + 2, sym(w.hasClose ? "close" : "noclose"));
    atom_setsym(a + 3, sym(w.hasZoom ? "zoom" : "nozoom"));
    atom_setsym(a + 4, sym(w.floating ? "float" : "nofloat"));
    atom_setsym(a + 5, sym(w.hasMinimise ? "minimize" : "nominimize"));
    // The first atom goes as the name of the answer and the other five as its values, giving for
    // example "window flags grow close zoom nofloat minimize".
    reply(atom_getsym(a), 5, a + 1);
    return nullptr;
}
void* jw_gettitle(t_jwind* x) {
    // With no toolkit window the answer is "title".
    reply(sym(x->window && x->window->titleBarHidden ? "notitle" : "title"), 0, nullptr);
    return nullptr;
}
void* jw_getsize(t_jwind* x) {
    // The message's "size" is the owner's "rect" attribute; "windowrect" has an attribute of its
    // own.
    reply_rect(sym("size"), owner_rect(x, "rect"));
    return nullptr;
}
void* jw_getwindowrect(t_jwind* x) {
    reply_rect(sym("windowrect"), owner_rect(x, "windowrect"));
    return nullptr;
}
void* jw_getvisiblecanvasrect(t_jwind* x) {
    reply_rect(sym("visiblecanvasrect"), owner_rect(x, "visiblecanvasrect"));
    return nullptr;
}
// Sends "window size 10 20 310 220" on to the method "jw_size" with the four numbers. The methods
// registered under the "jw_" prefix are therefore the full list of words understood.
void* m_window(t_jwind* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || atom_gettype(av) != A_SYM) {
        error("patcher: window: bad arguments");
        return nullptr;
    }
    std::string name = std::string("jw_") + atom_getsym(av)->s_name;
    // Looked up before sending, so that an unknown word gives this error message.
    if (!zgetfn(&x->ob, sym(name.c_str()))) {
        error("patcher: window: bad arguments");
        return nullptr;
    }
    object_method_typed(x, sym(name.c_str()), ac - 1, av + 1, nullptr);
    return nullptr;
}

// Writes the window's state as legacy "window" messages: flags, limits, size, title and last
// "exec". Read back in this order they rebuild the window, because the flags, the size and the
// title wait for "exec".
void* m_savewindow(t_jwind* x, t_binbuf* b, t_symbol* lead) {
    if (!b) return nullptr;
    if (!lead) lead = sym("#Q");
    auto flag = [](bool on, const char* yes, const char* no) { return sym(on ? yes : no); };
    KelTopLevelWindow* w = x->window;
    std::vector<t_atom> a(9);
    atom_setsym(&a[0], lead);
    atom_setsym(&a[1], sym("window"));
    atom_setsym(&a[2], sym("flags"));
    // Without a toolkit window the style flags are written in their "no" form.
    atom_setsym(&a[3], flag(w && w->isResizable(), "grow", "nogrow"));
    atom_setsym(&a[4], flag(w && w->hasClose, "close", "noclose"));
    atom_setsym(&a[5], flag(w && w->hasZoom, "zoom", "nozoom"));
    atom_setsym(&a[6], flag(w && w->floating, "float", "nofloat"));
    atom_setsym(&a[7], flag(x->hasmenu != 0, "menu", "nomenu"));
    atom_setsym(&a[8], flag(w && w->hasMinimise, "minimize", "nominimize"));
    binbuf_insert(b, nullptr, (short)a.size(), a.data());
    t_atom c[7];
    atom_setsym(c, lead);
    atom_setsym(c + 1, sym("window"));
    // One nonzero limit is enough to tell the content kind; "constraincontent" clamps its minimums
    // to at least 50, so all zeros cannot come from it.
    bool content = x->minw || x->minh || x->maxw || x->maxh;
    atom_setsym(c + 2, sym(content ? "constraincontent" : "constrain"));
    int lim[4] = {x->minw, x->minh, x->maxw, x->maxh};
    // Limits of the whole window are not kept in the object, so they are read from the constrainer
    // at the time of saving.
    if (!content && w) {
        lim[0] = w->constrainer.getMinimumWidth();
        lim[1] = w->constrainer.getMinimumHeight();
        lim[2] = w->constrainer.getMaximumWidth();
        lim[3] = w->constrainer.getMaximumHeight();
    }
    for (int i = 0; i < 4; ++i) atom_setlong(c + 3 + i, lim[i]);
    binbuf_insert(b, nullptr, 7, c);
    t_rect r{0, 0, 0, 0};
    // The view's own rectangle is preferred; the toolkit window's bounds serve only for a window
    // without an owner.
    if (x->owner) patcherview_getrect(x->owner, &r);
    else if (w) r = t_rect{(double)w->getX(), (double)w->getY(), (double)w->getWidth(), (double)w->getHeight()};
    t_atom s[7];
    atom_setsym(s, lead);
    atom_setsym(s + 1, sym("window"));
    atom_setsym(s + 2, sym("size"));
    atom_setlong(s + 3, (t_atom_long)r.x);
    atom_setlong(s + 4, (t_atom_long)r.y);
    // Right and bottom are written, as the "size" message expects and pending_rect turns back into
    // width and height.
    atom_setlong(s + 5, (t_atom_long)(r.x + r.width));
    atom_setlong(s + 6, (t_atom_long)(r.y + r.height));
    binbuf_insert(b, nullptr, 7, s);
    t_atom t[3];
    atom_setsym(t, lead);
    atom_setsym(t + 1, sym("window"));
    atom_setsym(t + 2, sym(w && w->titleBarHidden ? "notitle" : "title"));
    binbuf_insert(b, nullptr, 3, t);
    // The same three atoms are used again with just the last word changed.
    atom_setsym(t + 2, sym("exec"));
    binbuf_insert(b, nullptr, 3, t);
    return nullptr;
}

// The window object whose native handle (the owner's "getnativewind", else the peer's) is the one given.
void* m_withnativehandle(t_jwind*, void* handle) {
    // Turned away here because h below stays null for a window with no native handle, and a null
    // handle would match it.
    if (!handle) return nullptr;
    for (long i = 0; i < jwind_getcount(); ++i) {
        t_jwind* x = (t_jwind*)jwind_getat(i);
        if (!x) continue;
        void* h = nullptr;
        // An owner that knows its native window is believed before the peer is asked.
        if (x->owner && answers(x->owner, "getnativewind")) object_method(x->owner, sym("getnativewind"), &h);
        else if (x->window && x->window->getPeer()) h = x->window->getPeer()->getNativeHandle();
        if (h == handle) return x;
    }
    return nullptr;
}

// ---- the close procedure's helpers ----

t_jpatcher* patcher_of(t_object* owner) {
    // Null for an owner that shows no patcher; callers take that as having no document tree.
    return owner && has_attr(owner, "patcher") ? (t_jpatcher*)object_attr_getobj(owner, sym("patcher")) : nullptr;
}
// A patcher view an object owns shows the object's own patcher, no document: it has nothing
// to save (Save is disabled there), so closing it never asks.
bool owned_view(t_object* v) {
    return v && object_classname(v) == sym("patcherview") && has_attr(v, "owner") && object_attr_getobj(v, sym("owner"));
}
bool tool_view(t_object* owner) {
    if (owned_view(owner)) return true;
    if (!owner || object_classname(owner) != sym("patcherview")) return false;
    // Another view of the same patcher belongs to an object: the patcher is that object's too.
    t_jpatcher* p = patcher_of(owner);
    // With no patcher v starts as null and the loop ends at once; otherwise it runs until
    // jpatcher_getnthview finds no further view.
    for (long i = 0; t_object* v = p ? jpatcher_getnthview(p, i) : nullptr; ++i)
        if (v != owner && owned_view(v)) return true;
    return false;
}
// Decides whether closing has to ask. A view that belongs to an object is left out even if its
// patcher is marked as changed.
bool owner_dirty(t_object* owner) {
    return owner && !tool_view(owner) && has_attr(owner, "dirty") && object_attr_getchar(owner, sym("dirty"));
}
// Climbs from p through its parents. A patcher counts as inside itself, and a null p is inside
// nothing.
bool inside(t_jpatcher* p, t_jpatcher* top) {
    for (t_jpatcher* at = p; at; at = jpatcher_get_parentpatcher(at))
        if (at == top) return true;
    return false;
}
// A snapshot: closing windows changes the desktop's list, so loops that close or call out walk
// this copy. Desktop components that are not window objects come back as null from jwind_getat and
// are skipped.
std::vector<t_jwind*> all_windows() {
    std::vector<t_jwind*> out;
    for (long i = 0; i < jwind_getcount(); ++i)
        if (t_object* w = jwind_getat(i)) out.push_back((t_jwind*)w);
    return out;
}

// The first name that is not empty wins: file name, then name, then title. Never null, so the
// prompt can print it directly.
t_symbol* document_name(t_jwind* x) {
    for (const char* attr : {"filename", "name", "title"}) {
        t_symbol* s = owner_sym(x, attr);
        if (nonempty(s)) return s;
    }
    return sym("");
}

// The windows carry the menus: a person left with none could neither open nor quit.
bool g_closingall = false;
bool g_hidedontsave = false;   // the close alert without "Don't Save"
bool quitting() {
    t_object* kel = interface_appobject();
    // The attribute is looked up first, so an application object without it counts as not
    // quitting.
    return kel && object_attr_get(kel, sym("quitting")) && object_attr_getlong(kel, sym("quitting"));
}
bool console_window(t_jwind* x) {
    // Without a console hook or a console c is null and no window matches.
    t_object* (*standalone)(void) = ui_hooks()->console.standalone;
    t_object* c = standalone ? standalone() : nullptr;
    return c && has_attr(x->owner, "owner") && object_attr_getobj(x->owner, sym("owner")) == c;
}
// Panels float beside the documents (the clue window, an inspector's own window): they
// neither keep the console away nor stop a lone console's close from quitting.
bool panel_window(t_jwind* x) {
    if (x->window && x->window->floating) return true;
    t_object* o = x->owner && has_attr(x->owner, "owner") ? (t_object*)object_attr_getobj(x->owner, sym("owner")) : nullptr;
    // The owner's owner may already be freed, so it is checked for validity before its class is
    // read; c stays null otherwise and matches neither name.
    t_symbol* c = o && object_valid(o) ? object_classname(o) : nullptr;
    return c == sym("inspectorcontroller") || c == sym("singleinspector");
}
std::vector<t_jwind*> documents_shown() {
    std::vector<t_jwind*> out;
    for (t_jwind* x : front_to_back())
        if (!panel_window(x)) out.push_back(x);
    return out;
}
// Once a closed window's patcher is gone (freed after the close returns): with no window
// but panels left on the screen the console comes back.
void console_when_alone(t_object*, t_symbol*, short, t_atom*) {
    // The windows are looked at when this runs, not when it was queued, so a document opened in
    // between keeps the console away.
    if (!quitting() && kel::windows::g_kelwindows_made && documents_shown().empty() && ui_hooks()->console.show)
        ui_hooks()->console.show();
}
// Deferred to the low-priority queue, so the check runs after the close has returned.
void closed(void) { defer_low(nullptr, (method)console_when_alone, nullptr, 0, nullptr); }

} // namespace

// ---- exported ----

KEL_API long jwind_close(t_object* w) {
    // Returns 0 when the window was closed or hidden and -1 when it stays open. Callers closing
    // several windows stop at the first -1.
    t_jwind* x = as_wind(w);
    if (!x || !x->owner) return -1;
    // Kept in a local variable because the steps below go on talking to the owner.
    t_object* owner = x->owner;
    // The console closed on its own as the last window: Kel quits, as Quit does (asking
    // about unsaved patchers; the console stays when that is cancelled).
    if (!g_closingall && !quitting() && console_window(x)) {
        std::vector<t_jwind*> shown = documents_shown();
        // Panels are not counted, so a console with just an inspector beside it still counts as
        // the last window.
        if (shown.size() == 1 && shown[0] == x) {
            if (t_object* kel = interface_appobject()) typedmess(kel, sym("quit"), 0, nullptr);
            // -1 because this call closes nothing: the "quit" just sent takes over, and the
            // console stays if that is cancelled.
            return -1;
        }
    }
    // A nonzero answer lets the owner overrule the retain count, so that the window really closes
    // although it is still held.
    long override = answers(owner, "refcountoverride") ? (long)(intptr_t)object_method(owner, sym("refcountoverride")) : 0;
    if (override == 0 && x->refcount != 0) {
        if (!x->window) return 0;
        // An owner with its own way of hiding is asked to do it; otherwise the toolkit window is
        // made invisible. The object lives on, so "vis" can show it again.
        if (answers(owner, "hidewindow")) object_method(owner, sym("hidewindow"));
        else x->window->makeInvisible();
        closed();
        return 0;
    }
    // Asked before the save prompt, so nobody is asked about changes in a window that will not
    // close anyway.
    if (answers(owner, "forbidclose") && object_method(owner, sym("forbidclose"))) return -1;
    bool skip_dependents = false;
    if (owner_dirty(owner)) {
        // Raised first, so the person sees which document the question is about.
        to_front(x);
        char prompt[1024];
        sprintf_tr(prompt, "Save changes to %s before closing?", document_name(x)->s_name);
        // The owner's "okclose" may settle the matter: 4 cancels, 3 goes on without looking at
        // dependents, 2 discards the changes and also skips them. Anything else, 0 included, leads
        // to the alert below.
        short answer = 0;
        if (answers(owner, "okclose")) object_method(owner, sym("okclose"), prompt, &answer);
        if (answer == 4) return -1;
        if (answer == 3) skip_dependents = true;
        else if (answer == 2) {
            // Cleared so that the discarded changes no longer count as unsaved when the view
            // closes.
            object_attr_setchar(owner, sym("dirty"), 0);
            kelworkspace_notifydiscarded(patcher_of(owner));
            skip_dependents = true;
        } else {
            // In the alert's result 1 is save, 2 is discard and 3 is cancel. A save that fails or
            // is cancelled also keeps the window open, since going on would lose the changes.
            short r = g_hidedontsave ? wind_advise_explain(&x->ob, prompt, nullptr, "Save", "Cancel", nullptr)
                                     : wind_advise(&x->ob, "%s", prompt);
            wind_nocancel_take();
            if (r == 3) return -1;
            if (r == 2) {
                object_attr_setchar(owner, sym("dirty"), 0);
                // Discarded: the crash recovery forgets the changes too.
                kelworkspace_notifydiscarded(patcher_of(owner));
            } else if (r == 1 && jwind_save(&x->ob) != 0) return -1;
        }
    }
    // Looks for other windows with unsaved changes on this patcher or on patchers inside it, and
    // closes them first, each with its own question.
    if (!skip_dependents) {
        t_jpatcher* mine = patcher_of(owner);
        std::vector<t_jwind*> wins = all_windows();
        for (auto it = wins.rbegin(); it != wins.rend(); ++it) {
            t_jwind* o = *it;
            // One close can take other windows along, so each entry of the snapshot is checked for
            // validity before its owner is read.
            if (o == x || !object_valid(&o->ob) || !owner_dirty(o->owner)) continue;
            t_jpatcher* theirs = patcher_of(o->owner);
            // A cancel in a dependent window cancels the whole close; windows closed before it
            // stay closed.
            if (mine && theirs && inside(theirs, mine) && jwind_close(&o->ob) != 0) return -1;
        }
    }
    // The owner does the actual closing, and neither x nor the owner is touched after this call.
    object_method(owner, sym("close"));
    closed();
    return 0;
}

// A file saved goes to the front of the recent files once it is on disk (a save that
// failed records nothing).
static void remember_saved(const char* name, short path, t_fourcc type) {
    recent_add(name, path, type);
    recent_save();
}

// A name that is no path (a device's own file) lies in the folder of its device project;
// a read-only project, or one that knows no such folder, saves as.
static bool device_project_file(t_jwind* x, t_symbol* target, char* file, short* path) {
    // Without the hook the answer is no, and jwind_save falls back to Save As.
    long (*devicefile)(t_object*, const char*, char*, short*) = ui_hooks()->projects.devicefile;
    if (!devicefile) return false;
    // An owner that is not a patcher view passes a null patcher on to the hook.
    t_jpatcher* patcher = object_classname(x->owner) == sym("patcherview") ? patcherview_get_patcher(x->owner) : nullptr;
    return devicefile((t_object*)patcher, target->s_name, file, path) != 0;
}

KEL_API void jwind_sethidedontsave(long on) { g_hidedontsave = on != 0; }
KEL_API long jwind_gethidedontsave(void) { return g_hidedontsave ? 1 : 0; }

// Returns 0 once the document is on disk. Wherever no usable target is found, or writing fails, it
// goes on as Save As, so one call can end in the file dialog.
KEL_API long jwind_save(t_object* w) {
    t_jwind* x = as_wind(w);
    if (!x || !x->owner) return -1;
    // An owner with "rawsave" may take the save over: if it sets handled, its result is final and
    // nothing is added to the recent files here.
    if (answers(x->owner, "rawsave")) {
        long handled = 0;
        long r = (long)(intptr_t)object_method(x->owner, sym("rawsave"), &handled);
        if (handled) return r;
    }
    t_symbol* target = owner_sym(x, "filepath");
    // Tells the owner's "saveto" which path was used: 0 for "filepath", 1 for the fallback
    // "savefilepath".
    long other = 0;
    if (!nonempty(target)) {
        target = owner_sym(x, "savefilepath");
        if (!nonempty(target)) return jwind_saveas(w);
        other = 1;
    }
    char file[MAX_PATH_CHARS] = "";
    short path = 0;
    // The full path is split into a folder and a name. If that fails, the name may still be a
    // device project's file, and only after that does Save As follow.
    if (path_frompathname(target->s_name, &path, file) != 0 && !device_project_file(x, target, file, &path)) return jwind_saveas(w);
    if (!file[0]) return jwind_saveas(w);
    long r = (long)(intptr_t)object_method(x->owner, sym("saveto"), file, (void*)(intptr_t)path, (void*)(intptr_t)other);
    // A failed write offers another place instead of just reporting the failure.
    if (r != 0) return jwind_saveas(w);
    t_fourcc type = 0;
    if (answers(x->owner, "getdeftype")) object_method(x->owner, sym("getdeftype"), &type);
    remember_saved(file, path, type);
    return 0;
}

// Returns -1 when the dialog is cancelled, otherwise the result of the owner's "saveto".
KEL_API long jwind_saveas(t_object* w) {
    t_jwind* x = as_wind(w);
    if (!x || !x->owner) return -1;
    t_object* owner = x->owner;
    t_fourcc deftype = 0;
    if (answers(owner, "getdeftype")) object_method(owner, sym("getdeftype"), &deftype);
    std::vector<t_fourcc> types;
    if (answers(owner, "gettypelist")) {
        long n = 0;
        t_fourcc* list = nullptr;
        object_method(owner, sym("gettypelist"), &n, &list);
        if (list) {
            // The list comes from the owner and is freed here, so it is copied first; the dialog
            // needs the types later.
            types.assign(list, list + n);
            sysmem_freeptr(list);
        }
    }
    char ext[64] = "";
    if (answers(owner, "getdefext")) object_method(owner, sym("getdefext"), ext);
    dialog_setkey(deftype == KEL_FOURCC('b', 'k', 'l', 'd') ? KEL_FOURCC('b', 'k', 'l', 'd')
                                                                 : KEL_FOURCC('k', 's', 'a', 'v'));
    char name[512] = "";
    short path = 0;
    t_symbol* fp = owner_sym(x, "filepath");
    char file[MAX_PATH_CHARS] = "";
    short folder = 0;
    // A document with a file opens the dialog in that file's folder under its present name; any
    // other gets a suggested name.
    if (nonempty(fp) && path_frompathname(fp->s_name, &folder, file) == 0) {
        saveasdialog_pathset(folder, 0);
        if (file[0]) strncpy_zero(name, file, sizeof name);
    } else {
        t_symbol* n = owner_sym(x, "filename");
        if (!nonempty(n)) n = owner_sym(x, "name");
        if (!nonempty(n)) {
            std::snprintf(name, sizeof name, "Untitled%s", ext);
        } else {
            strncpy_zero(name, n->s_name, sizeof name);
            char suffix[MAX_PATH_CHARS] = "";
            fileformat_typesuffix(name, suffix, types.data(), (short)types.size());
            // The extension is added only if the name has none of the known types and the result
            // fits with its terminator: a name of 508 characters and an extension of 4 make 512,
            // which is too long, so the name stays as it is.
            if (!suffix[0] && std::strlen(name) + std::strlen(ext) < sizeof name) std::strcat(name, ext);
        }
    }
    // Starts as the default type; the dialog can change it, and the recent files entry is recorded
    // with the outcome.
    t_fourcc chosen = deftype;
    if (saveasdialog_extended(name, &path, &chosen, types.empty() ? nullptr : types.data(), (short)types.size()) != 0)
        return -1;
    long r = (long)(intptr_t)object_method(owner, sym("saveto"), name, (void*)(intptr_t)path, (void*)0);
    if (r == 0) remember_saved(name, path, chosen);
    return r;
}

KEL_API long jwind_closeall(void) {
    // Every window goes, the console's too; it comes back once all are closed.
    struct Closing {
        // The earlier value is put back, not plain false, so a nested call does not end the outer
        // one's state.
        bool was = g_closingall;
        Closing() { g_closingall = true; }
        // Runs on every way out, the early return after a cancel included; a flag left on would
        // stop the lone console's close from quitting.
        ~Closing() { g_closingall = was; }
    } closing;
    std::vector<t_jwind*> wins = all_windows();
    // Windows with a close button go in the first pass, the remaining ones in the second.
    for (int pass = 0; pass < 2; ++pass)
        for (auto it = wins.rbegin(); it != wins.rend(); ++it) {
            t_jwind* x = *it;
            // Listed anew for each window, because closing one can free others and the snapshot
            // would then hold dead pointers.
            std::vector<t_jwind*> now = all_windows();
            if (std::find(now.begin(), now.end(), x) == now.end()) continue;   // closed with another
            if (pass == 0 && !(x->window && x->window->hasClose)) continue;
            // One cancel stops everything; the windows already closed stay closed.
            if (jwind_close(&x->ob) != 0) return -1;
        }
    return 0;
}

// Calls fn with the owner, arg and the window object, and stops at the first nonzero result, which
// is returned. The walk is over a snapshot that is not checked again, so fn must not free windows
// still to come.
KEL_API long jwind_iterate(long (*fn)(t_object*, void*, t_object*), void* arg) {
    if (!fn) return 0;
    std::vector<t_jwind*> wins = all_windows();
    for (auto it = wins.rbegin(); it != wins.rend(); ++it)
        if ((*it)->owner)
            if (long r = fn((*it)->owner, arg, &(*it)->ob)) return r;
    return 0;
}

// What the Window menu lists and what Options > Snap to Grid tells: every window object,
// and the patcher of each window's view (once), in lists whose owner frees them alone.
static t_linklist* window_source() {
    t_linklist* l = linklist_new();
    linklist_flags(l, OBJ_FLAG_REF);
    for (t_jwind* x : all_windows()) linklist_append(l, &x->ob);
    return l;
}
static t_linklist* patcher_source() {
    t_linklist* l = linklist_new();
    linklist_flags(l, OBJ_FLAG_REF);
    // Two windows showing the same patcher would list it twice; a command sent to each entry would
    // then reach it twice.
    std::vector<t_jpatcher*> seen;
    for (t_jwind* x : all_windows())
        if (kel::windows::ViewWindow* vw = x->owner ? kel::windows::viewwindow_of(x->owner) : nullptr)
            if (vw->patcher && std::find(seen.begin(), seen.end(), vw->patcher) == seen.end()) {
                seen.push_back(vw->patcher);
                linklist_append(l, vw->patcher);
            }
    return l;
}
KEL_API void jwind_installsources(void) {
    interface_setwindowsource(window_source);
    interface_setpatchersource(patcher_source);
}

KEL_API void kel_refreshall(void) {
    std::vector<t_jwind*> order = front_to_back();
    // Back to front, sent as a message, so m_refresh does the work for each window.
    for (auto it = order.rbegin(); it != order.rend(); ++it) object_method_typed(&(*it)->ob, sym("refresh"), 0, nullptr, nullptr);
}

// What the platform glue asks of the windows: zooming one (its content component names
// it), minimising all, the menu bars and the pointer.
static void ui_zoom(void* view) {
    // The pointer must have been made from a juce::Component, since a void pointer carries no
    // type. A component in a window of another kind gives null and is ignored.
    auto* top = view ? dynamic_cast<KelTopLevelWindow*>(static_cast<juce::Component*>(view)->getTopLevelComponent()) : nullptr;
    if (top) object_method_typed(top->windowObject(), sym("zoomwindow"), 0, nullptr, nullptr);
}
static void ui_miniaturizeall(void) {
    for (t_jwind* x : all_windows())
        if (x->window && x->window->isVisible() && !x->window->floating) x->window->setMinimised(true);
}
// Window > Cascade and the two tilings: the document windows a person sees (not floating,
// not minimised, not full screen), back to front, over the user area of the display that
// holds the front one.
static std::vector<KelTopLevelWindow*> arrangeable() {
    std::vector<KelTopLevelWindow*> out;
    std::vector<t_jwind*> order = front_to_back();
    // Walked in reverse so that the front window comes last: arrange_area and jwind_arrange both
    // take wins.back() as the front one.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        KelTopLevelWindow* w = (*it)->window;
        // A window kept out of the Window menu's list (the console) keeps its place.
        t_object* owner = (*it)->owner;
        // An owner without the attribute is not held back; only one that has it and says 0 is.
        if (owner && object_attr_get(owner, sym("listwindow")) && !object_attr_getlong(owner, sym("listwindow"))) continue;
        if (w && !w->floating && !w->isMinimised() && !w->isFullScreen()) out.push_back(w);
    }
    return out;
}
static juce::Rectangle<int> arrange_area(const std::vector<KelTopLevelWindow*>& wins) {
    const juce::Displays& d = juce::Desktop::getInstance().getDisplays();
    // No window means the primary display. A fixed size serves when no display is known at all, so
    // the layout sums have something to divide.
    const juce::Displays::Display* at = wins.empty() ? d.getPrimaryDisplay() : d.getDisplayForRect(wins.back()->getScreenBounds());
    if (!at) at = d.getPrimaryDisplay();
    return at ? at->userArea : juce::Rectangle<int>(0, 0, 1024, 768);
}
// Bounds of the window's outer frame placed at r (its frame's insets inside r).
static void place_outer(KelTopLevelWindow* w, juce::Rectangle<int> r) {
    // The toolkit's bounds leave out the frame, so it is taken off first: with a 30 pixel title
    // bar as the only inset, 800 by 600 at 0,0 gives bounds of 800 by 570 at 0,30.
    juce::BorderSize<int> in = frame_insets(*w);
    w->setBounds(in.subtractedFrom(r));
}
// Returns how many windows were placed. Any value other than the cascade and the horizontal tiling
// gives columns side by side.
KEL_API long jwind_arrange(long how) {
    std::vector<KelTopLevelWindow*> wins = arrangeable();
    if (wins.empty()) return 0;
    juce::Rectangle<int> area = arrange_area(wins);
    const int n = (int)wins.size();
    if (how == JWIND_ARRANGE_CASCADE) {
        // The step of the cascade places new windows take; a window too big for its place
        // is made smaller, and the cascade starts again at the corner past the area's middle.
        const int step = 25;
        int k = 0;
        for (KelTopLevelWindow* w : wins) {
            // In an area of 1920 by 1080, step 22 would be 550 pixels down, past the middle at
            // 540, so the 23rd window starts at the corner again.
            if (k * step > area.getWidth() / 2 || k * step > area.getHeight() / 2) k = 0;
            juce::BorderSize<int> in = frame_insets(*w);
            // Cut to what is left between this step and the area's edge. The restart above keeps
            // the offset within half of the area, so at least about half remains.
            int ow = std::min(w->getWidth() + in.getLeftAndRight(), area.getWidth() - k * step);
            int oh = std::min(w->getHeight() + in.getTopAndBottom(), area.getHeight() - k * step);
            place_outer(w, {area.getX() + k * step, area.getY() + k * step, ow, oh});
            ++k;
        }
    } else {
        for (int i = 0; i < n; ++i) {
            // Each size is the difference of two rounded edges, so the cells meet without gaps:
            // 1000 pixels for 3 windows give edges 0, 333, 666, 1000 and heights 333, 333, 334.
            juce::Rectangle<int> cell =
                how == JWIND_ARRANGE_TILEHORIZONTALLY
                    ? juce::Rectangle<int>(area.getX(), area.getY() + area.getHeight() * i / n, area.getWidth(),
                                           area.getHeight() * (i + 1) / n - area.getHeight() * i / n)
                    : juce::Rectangle<int>(area.getX() + area.getWidth() * i / n, area.getY(),
                                           area.getWidth() * (i + 1) / n - area.getWidth() * i / n, area.getHeight());
            place_outer(wins[(size_t)i], cell);
        }
    }
    // The window that was in front stays there, and true gives it the keyboard focus as well.
    wins.back()->toFront(true);
    return n;
}
// Window > Restore All: every minimised document window back on screen.
KEL_API long jwind_restoreall(void) {
    // Counts the windows brought back, so the caller can tell when there was nothing to restore.
    long n = 0;
    for (t_jwind* x : all_windows())
        if (x->window && !x->window->floating && x->window->isMinimised()) {
            x->window->setMinimised(false);
            ++n;
        }
    return n;
}
KEL_API long jwind_arrangeablecount(void) { return (long)arrangeable().size(); }

static void ui_showcursor(long show) {
    juce::MouseInputSource mouse = juce::Desktop::getInstance().getMainMouseSource();
    if (show) mouse.revealCursor();
    else mouse.hideCursor();
}
KEL_API void jwind_installuihooks(void) {
    t_platformui_hooks h{ui_zoom, ui_miniaturizeall, [](long show) { kel::menus::show_bars(show != 0); }, ui_showcursor};
    cocoa_utils_setuihooks(&h);
    // The order of Kel's windows follows the focus, and the process is in front while one is.
    cocoa_utils_trackwindows(1);
}

KEL_API long jwind_visiblecount(void) {
    // -1 sets the state before any window has been made apart from 0, where windows exist but none
    // is visible.
    return kel::windows::g_kelwindows_made ? (long)front_to_back().size() : -1;
}
// Counts all desktop components, popups included, so it is an upper bound for jwind_getat and not
// the number of window objects. The flag is tested first because Desktop::getInstance would create
// the desktop.
KEL_API long jwind_getcount(void) { return kel::windows::g_kelwindows_made ? juce::Desktop::getInstance().getNumComponents() : 0; }
KEL_API t_object* jwind_getat(long index) {
    if (!kel::windows::g_kelwindows_made) return nullptr;
    auto& d = juce::Desktop::getInstance();
    if (index < 0 || index >= d.getNumComponents()) return nullptr;
    auto* w = dynamic_cast<KelTopLevelWindow*>(d.getComponent((int)index));
    // Null for a desktop component that is no window object; callers have to skip it and go on,
    // not stop.
    return w ? w->windowObject() : nullptr;
}
KEL_API t_object* jwind_getactive(void) {
    // Null as well when the active window is of another kind, such as a toolkit dialog.
    auto* w = dynamic_cast<KelTopLevelWindow*>(juce::TopLevelWindow::getActiveTopLevelWindow());
    return w ? w->windowObject() : nullptr;
}
// One window in full screen is enough to answer 0, whichever window is asking.
KEL_API long jwind_canfullscreen(void) {
    for (t_jwind* x : all_windows())
        if (x->window && x->window->isFullScreen()) return 0;
    return 1;
}
KEL_API t_symbol* jwind_nextuntitled(void) {
    char buf[32];
    // The number moves on with each call, used or not. The buffer holds the word and the longest
    // number a long can have.
    std::snprintf(buf, sizeof buf, "Untitled%ld", s_jwind_nextuntitlednum++);
    return gensym(buf);
}
KEL_API const char* jwind_getuntitledprefix(void) { return "Untitled"; }
KEL_API void jwind_setuntitlednum_inuse(long n) {
    // With 2 next, a document found to be "Untitled5" moves it to 6, while one numbered 1 changes
    // nothing.
    if (n >= s_jwind_nextuntitlednum) s_jwind_nextuntitlednum = n + 1;
}
KEL_API t_object* jwind_gettopwindow(void) {
    std::vector<t_jwind*> order = front_to_back();
    return order.empty() ? nullptr : &order.front()->ob;
}
// The system window of a window object is its top-level toolkit component (the alerts
// of the window layer are shown over it); null while it is not on the desktop.
KEL_API void* jwind_getsyswind(t_object* w) {
    t_jwind* x = as_wind(w);
    // The cast to juce::Component matters because the address leaves as a void pointer:
    // jwind_fromsyswind compares it with one made by this same cast.
    return x && x->window && x->window->getPeer() ? static_cast<juce::Component*>(x->window) : nullptr;
}
KEL_API t_object* jwind_fromsyswind(void* native) {
    if (!native) return nullptr;
    for (long i = jwind_getcount() - 1; i >= 0; --i)
        if (t_object* w = jwind_getat(i))
            if (jwind_getsyswind(w) == native) return w;
    return nullptr;
}
// Called by jwind_free, so that the application object does not keep pointing at a window that is
// going away.
KEL_API void jwind_checkactive(t_object* w) {
    t_object* kel = interface_appobject();
    if (kel && has_attr(kel, "activewindow") && object_attr_getobj(kel, sym("activewindow")) == w)
        object_attr_setobj(kel, sym("activewindow"), nullptr);
}
KEL_API void jwind_close_temporaries(void) {
    if (!kel::windows::toolkit_display_open()) return;   // no window was ever shown
    auto& d = juce::Desktop::getInstance();
    // From the last to the first, so a component that leaves the desktop when hidden does not
    // shift the ones still to be visited.
    for (int i = d.getNumComponents() - 1; i >= 0; --i) {
        juce::Component* c = d.getComponent(i);
        juce::ComponentPeer* peer = c ? c->getPeer() : nullptr;
        // The style flag marks short-lived windows such as popup menus; they are hidden, not
        // deleted, since they belong to others.
        if (peer && (peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary)) c->setVisible(false);
    }
}
KEL_API void jwind_refreshscrollbarmode(void) {
    for (t_jwind* x : all_windows())
        if (x->owner) object_method(x->owner, sym("refreshscrollbarmode"));
}
KEL_API void jwind_notifyprocessactive(long active) {
    // Optional for the owner, so it is tested first.
    for (t_jwind* x : all_windows())
        if (x->owner && answers(x->owner, "processactive")) object_method(x->owner, sym("processactive"), (void*)(intptr_t)active);
}

KEL_API long jwind_isactivenonfloatingwindow(juce::Component* window) {
    auto* w = dynamic_cast<KelTopLevelWindow*>(window);
    t_object* kel = interface_appobject();
    return w && kel && has_attr(kel, "activenonfloatingwindow") &&
                   object_attr_getobj(kel, sym("activenonfloatingwindow")) == w->windowObject()
               ? 1
               : 0;
}
KEL_API long jwind_isfloating(juce::Component* window) {
    auto* w = dynamic_cast<KelTopLevelWindow*>(window);
    return w && w->floating ? 1 : 0;
}

namespace kel::windows {
void windoworder_tofront(t_object* wind) {
    // Changes the list alone and raises nothing; it is for a window that has already come to the
    // front.
    if (t_jwind* x = as_wind(wind)) {
        order_remove(x);
        order_list().insert(order_list().begin(), x);
    }
}
KelTopLevelWindow* toplevel_of(t_object* wind) {
    t_jwind* x = as_wind(wind);
    return x ? x->window : nullptr;
}
} // namespace kel::windows

namespace {

// The toolkit window on its cascade place; a position of the owner's own replaces it.
void jwind_makewind(t_jwind* x) {
    // Stays all zero unless the owner supplies a rectangle, and then the window keeps the size and
    // place it was constructed with.
    t_rect r{0, 0, 0, 0};
    patcherview_getwindowrect(x->owner, &r);
    x->window = new KelTopLevelWindow(&x->ob, x->owner);
    if (r.width > 0 && r.height > 0) {
        // A position of 0,0 counts as not given: 0, 0, 600, 400 sets just the size and leaves the
        // window on its cascade place.
        if (r.x != 0 || r.y != 0)
            x->window->setBounds((int)std::lround(r.x), (int)std::lround(r.y), (int)std::lround(r.width),
                                 (int)std::lround(r.height));
        else x->window->setSize((int)std::lround(r.width), (int)std::lround(r.height));
    }
}

void* jwind_new(t_symbol*, long ac, t_atom* av) {
    // The one required argument is the owner as an object atom; without it no window object is
    // made.
    if (ac < 1 || atom_gettype(av) != A_OBJ || !atom_getobj(av)) return nullptr;
    t_jwind* x = (t_jwind*)object_alloc(s_jwind_class);
    if (!x) return nullptr;
    // Registered under a name made for it alone, so windows do not clash, and before it is
    // attached to its owner.
    object_register(sym("nobox"), symbol_unique(), x);
    x->owner = (t_object*)atom_getobj(av);
    x->commandtarget = x->owner;
    x->refcount = 0;
    x->nflags = 0;
    x->rectkind = 0;
    x->hasmenu = 1;
    x->active = 0;
    x->minw = x->minh = x->maxw = x->maxh = 0;
    // From here on the owner's changes arrive in m_notify; jwind_free detaches again.
    object_attach_byptr(x, x->owner);
    // A new window starts at the front of the order. front_to_back passes over it until its
    // toolkit window is visible.
    order_list().insert(order_list().begin(), x);
    jwind_makewind(x);
    return x;
}

void jwind_free(t_jwind* x) {
    // The object is taken out of the order, the menus and the application's active window before
    // its toolkit window is deleted, so nothing that runs during the deletion finds it there.
    order_remove(x);
    if (jmenu_cleartargetwind) jmenu_cleartargetwind(&x->ob);
    jwind_checkactive(&x->ob);
    if (x->owner) object_detach_byptr(x, x->owner);
    delete x->window;
    // Methods test this pointer, so anything still reaching the object does nothing.
    x->window = nullptr;
}

// For attributes with accessor functions. A null setter is used together with the read-only flags.
void add_attr(t_class* c, const char* name, const char* type, method get, method set, long flags = 0) {
    class_addattr(c, attribute_new(name, gensym(type), flags, get, set));
}

} // namespace

KEL_API void jwind_initclass(void) {
    if (s_jwind_class) return;
    // The flag words of the legacy messages, made once.
    for (const char* w : {"nogrow", "grow", "nofloat", "float", "notitle", "title", "nozoom", "zoom", "noclose", "close",
                          "minimize", "nominimize", "menu", "nomenu", "window", "maximize", "restore", "hud", "nohud",
                          "invalidatetoolbar", "processactive"})
        gensym(w);
    t_class* c = class_new("jwind", (method)jwind_new, (method)jwind_free, sizeof(t_jwind), nullptr, A_GIMME, 0);
    // Tells the class system where in the struct its own per-object data lives.
    class_obexoffset_set(c, (long)offsetof(t_jwind, obex));
    // Closes an attribute to setting from code and by the user alike; used for those that are
    // worked out, such as "next".
    const long ro = ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER;
    // Without accessors the class system reads and writes the field at this offset itself, so the
    // declared type has to match the field in t_jwind.
    class_addattr(c, attr_offset_new("refcount", gensym("long"), 0, nullptr, nullptr, (long)offsetof(t_jwind, refcount)));
    class_addattr(c, attr_offset_new("active", gensym("char"), 0, nullptr, nullptr, (long)offsetof(t_jwind, active)));
    add_attr(c, "hashorizscroll", "char", (method)owner_get, (method)owner_set);
    add_attr(c, "hasvertscroll", "char", (method)owner_get, (method)owner_set);
    add_attr(c, "hasgrow", "char", (method)hasgrow_get, (method)hasgrow_set);
    add_attr(c, "hastitlebar", "char", (method)hastitlebar_get, (method)hastitlebar_set);
    add_attr(c, "haszoom", "char", (method)haszoom_get, (method)haszoom_set);
    add_attr(c, "hasminimize", "char", (method)hasminimize_get, (method)hasminimize_set);
    add_attr(c, "hasclose", "char", (method)hasclose_get, (method)hasclose_set);
    add_attr(c, "floating", "char", (method)floating_get, (method)floating_set);
    add_attr(c, "fullscreen", "char", (method)fullscreen_get, (method)fullscreen_set);
    // Shares its getter with "fullscreen"; just the setter differs.
    add_attr(c, "zoomed", "char", (method)fullscreen_get, (method)zoomed_set);
    add_attr(c, "minimized", "char", (method)minimized_get, (method)minimized_set);
    add_attr(c, "size", "float64", (method)size_get, (method)size_set);
    add_attr(c, "rect", "float64", (method)rect_get, (method)rect_set);
    add_attr(c, "visible", "char", (method)owner_get, (method)owner_set);
    add_attr(c, "title", "symbol", (method)owner_get, (method)owner_set);
    add_attr(c, "assoc", "object", (method)assoc_get, nullptr, ro);
    class_addattr(c, attr_offset_new("commandtarget", gensym("object"), 0, nullptr, nullptr,
                                     (long)offsetof(t_jwind, commandtarget)));
    add_attr(c, "dirty", "char", (method)owner_get, (method)owner_set);
    add_attr(c, "next", "object", (method)next_get, nullptr, ro);
    add_attr(c, "prev", "object", (method)prev_get, nullptr, ro);
    add_attr(c, "listwindow", "char", (method)owner_get, (method)owner_set);
    add_attr(c, "filepath", "symbol", (method)owner_get, nullptr, ro);
    // Read straight from the field, but written through hasmenu_set, which reduces any value to 0
    // or 1.
    class_addattr(c, attr_offset_new("hasmenu", gensym("char"), 0, nullptr, (method)hasmenu_set,
                                     (long)offsetof(t_jwind, hasmenu)));
    add_attr(c, "reallyhasmenu", "char", (method)reallyhasmenu_get, nullptr, ro);
    add_attr(c, "ishud", "char", (method)ishud_get, (method)ishud_set);

    class_addmethod(c, (method)m_close, "close", A_GIMME, 0);
    class_addmethod(c, (method)m_minimize, "minimize", A_GIMME, 0);
    class_addmethod(c, (method)m_restore, "restore", A_GIMME, 0);
    class_addmethod(c, (method)m_zoomwindow, "zoomwindow", A_GIMME, 0);
    class_addmethod(c, (method)m_refresh, "refresh", A_GIMME, 0);
    class_addmethod(c, (method)m_selectwindow, "selectwindow", A_GIMME, 0);
    class_addmethod(c, (method)m_sendwindowtoback, "sendwindowtoback", A_GIMME, 0);
    class_addmethod(c, (method)m_previouswindow, "previouswindow", A_GIMME, 0);
    class_addmethod(c, (method)m_nextwindow, "nextwindow", A_GIMME, 0);
    // A row of the tables below: a message name and the function that answers it.
    struct Direct {
        const char* name;
        method m;
    };
    // Some functions answer two names: "imbed" and "retain", or "sendtoback" here and
    // "sendwindowtoback" above.
    const Direct direct[] = {
        {"vis", (method)m_vis},
        {"invis", (method)m_invis},
        {"updatecomponent", (method)m_updatecomponent},
        {"getrect", (method)m_getrect},
        {"setrect", (method)m_setrect},
        {"imbed", (method)m_retain},
        {"retain", (method)m_retain},
        {"release", (method)m_release},
        {"scrollto", (method)m_scrollto},
        {"notify", (method)m_notify},
        {"externaleditor_enabled", (method)m_externaleditor_enabled},
        {"showinfinder", (method)m_showinfinder},
        {"openexternaleditor", (method)m_openexternaleditor},
        {"save", (method)m_save},
        {"saveas", (method)m_saveas},
        {"savewindow", (method)m_savewindow},
        {"fullscreen", (method)m_fullscreen},
        {"getassoc", (method)m_getassoc},
        {"getowner", (method)m_getowner},
        {"getwind", (method)m_getwind},
        {"getsyswind", (method)m_getsyswind},
        {"getcomponentpeer", (method)m_getcomponentpeer},
        {"getcomponent", (method)m_getcomponent},
        {"repaint", (method)m_repaint},
        {"screentocanvas", (method)m_screentocanvas},
        {"canvastoscreen", (method)m_canvastoscreen},
        {"moveifoffdisplay", (method)m_moveifoffdisplay},
        {"focusonvis", (method)m_one},
        {"paintsbackground", (method)m_one},
        {"topmost", (method)m_topmost},
        {"closeall", (method)jwind_closeall},
        {"withnativehandle", (method)m_withnativehandle},
        {"iterate", (method)jwind_iterate},
        {"movetomainscreen", (method)m_movetomainscreen},
        {"bringtofront", (method)m_bringtofront},
        {"sendtoback", (method)m_sendwindowtoback},
        {"sendbehind", (method)m_sendbehind},
        {"canclose", (method)m_canclose},
        {"reference", (method)m_reference},
        {"reference_enable", (method)m_reference_enable},
    };
    // A_CANT methods take plain C arguments without type checks, so they are reached from code
    // through object_method and not by typed messages; a caller's arguments must match the
    // function's parameters.
    for (const Direct& d : direct) class_addmethod(c, d.m, d.name, A_CANT, 0);
    class_addmethod(c, (method)m_window, "window", A_GIMME, 0);
    // The legacy words that take arguments. Each name must be "jw_" and the word, because m_window
    // builds the name that way.
    const Direct legacy[] = {
        {"jw_flags", (method)jw_flags},     {"jw_zoom", (method)jw_zoom},
        {"jw_size", (method)jw_size},       {"jw_windowrect", (method)jw_windowrect},
        {"jw_constrain", (method)jw_constrain}, {"jw_constraincontent", (method)jw_constraincontent},
    };
    for (const Direct& d : legacy) class_addmethod(c, d.m, d.name, A_GIMME, 0);
    // The legacy words without arguments, under the same naming rule; their functions receive the
    // object alone.
    const Direct plain[] = {
        {"jw_title", (method)jw_title},       {"jw_notitle", (method)jw_notitle},
        {"jw_menu", (method)jw_menu},         {"jw_nomenu", (method)jw_nomenu},
        {"jw_exec", (method)jw_exec},         {"jw_getflags", (method)jw_getflags},
        {"jw_gettitle", (method)jw_gettitle}, {"jw_getsize", (method)jw_getsize},
        {"jw_getwindowrect", (method)jw_getwindowrect}, {"jw_getvisiblecanvasrect", (method)jw_getvisiblecanvasrect},
    };
    for (const Direct& d : plain) class_addmethod(c, d.m, d.name, 0);
    // Registered under "nobox", so it is made from code and is not an object a person can type
    // into a box.
    class_register(gensym("nobox"), c);
    s_jwind_class = c;
}

// Windows show their scroll bars again when the preference changes.
static const bool g_prefs_hook_set = [] {
    // Set while the program's statics are initialised, so the hook is in place before the
    // preferences are first used; the bool exists just to run this.
    prefs_hooks()->scrollbarmode_changed = jwind_refreshscrollbarmode;
    return true;
}();

// The patcher counts the windows and names untitled documents through its hooks.
static const bool s_patcher_hooks_set = [] {
    t_patcher_hooks* h = patcher_hooks();
    // jwind_getcount and jwind_getat answer 0 and null until a window has been made, so the
    // patcher can call them in a run without windows.
    h->window_count = jwind_getcount;
    h->window_at = jwind_getat;
    h->next_untitled_name = jwind_nextuntitled;
    h->untitled_prefix = jwind_getuntitledprefix;
    // Lets the patcher report numbers already taken, so that jwind_nextuntitled does not hand out
    // the same name again.
    h->untitled_number_inuse = jwind_setuntitlednum_inuse;
    return true;
}();
