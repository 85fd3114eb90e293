// The keyboard and pointer state of the whole display at the moment of the call, read
// from the X server (the toolkit only knows what reached its own windows), and another
// program's window brought to the front. The library is loaded when first needed, so
// nothing changes without a display.
#include "ui/platform/x11keys.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <X11/Xatom.h>

#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <vector>

namespace {

struct X11 {
    Display* (*open)(const char*) = nullptr;
    Window (*root)(Display*) = nullptr;
    Bool (*querypointer)(Display*, Window, Window*, Window*, int*, int*, int*, int*, unsigned int*) = nullptr;
    int (*querykeymap)(Display*, char[32]) = nullptr;
    KeyCode (*keysymtokeycode)(Display*, KeySym) = nullptr;
    // Raising windows.
    Atom (*internatom)(Display*, const char*, Bool) = nullptr;
    int (*getwindowproperty)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*, unsigned long*,
                             unsigned char**) = nullptr;
    int (*xfree)(void*) = nullptr;
    Bool (*translate)(Display*, Window, Window, int, int, int*, int*, Window*) = nullptr;
    Status (*querytree)(Display*, Window, Window*, Window*, Window**, unsigned int*) = nullptr;
    Status (*getwindowattributes)(Display*, Window, XWindowAttributes*) = nullptr;
    Status (*sendevent)(Display*, Window, Bool, long, XEvent*) = nullptr;
    int (*raisewindow)(Display*, Window) = nullptr;
    int (*setinputfocus)(Display*, Window, int, Time) = nullptr;
    int (*flush)(Display*) = nullptr;
    // Child windows.
    int (*settransient)(Display*, Window, Window) = nullptr;
    Status (*gettransient)(Display*, Window, Window*) = nullptr;
    int (*deleteproperty)(Display*, Window, Atom) = nullptr;
    Display* display = nullptr;
    std::mutex lock;   // one connection, used from any thread
};

X11* x11() {
    static std::once_flag once;
    static X11 x;
    std::call_once(once, [] {
        if (!std::getenv("DISPLAY")) return;
        void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return;
        x.open = (Display * (*)(const char*)) dlsym(lib, "XOpenDisplay");
        x.root = (Window(*)(Display*))dlsym(lib, "XDefaultRootWindow");
        x.querypointer = (Bool(*)(Display*, Window, Window*, Window*, int*, int*, int*, int*, unsigned int*))dlsym(
            lib, "XQueryPointer");
        x.querykeymap = (int (*)(Display*, char[32]))dlsym(lib, "XQueryKeymap");
        x.keysymtokeycode = (KeyCode(*)(Display*, KeySym))dlsym(lib, "XKeysymToKeycode");
        x.internatom = (Atom(*)(Display*, const char*, Bool))dlsym(lib, "XInternAtom");
        x.getwindowproperty = (int (*)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                                       unsigned long*, unsigned char**))dlsym(lib, "XGetWindowProperty");
        x.xfree = (int (*)(void*))dlsym(lib, "XFree");
        x.translate = (Bool(*)(Display*, Window, Window, int, int, int*, int*, Window*))dlsym(lib, "XTranslateCoordinates");
        x.querytree = (Status(*)(Display*, Window, Window*, Window*, Window**, unsigned int*))dlsym(lib, "XQueryTree");
        x.getwindowattributes = (Status(*)(Display*, Window, XWindowAttributes*))dlsym(lib, "XGetWindowAttributes");
        x.sendevent = (Status(*)(Display*, Window, Bool, long, XEvent*))dlsym(lib, "XSendEvent");
        x.raisewindow = (int (*)(Display*, Window))dlsym(lib, "XRaiseWindow");
        x.setinputfocus = (int (*)(Display*, Window, int, Time))dlsym(lib, "XSetInputFocus");
        x.flush = (int (*)(Display*))dlsym(lib, "XFlush");
        x.settransient = (int (*)(Display*, Window, Window))dlsym(lib, "XSetTransientForHint");
        x.gettransient = (Status(*)(Display*, Window, Window*))dlsym(lib, "XGetTransientForHint");
        x.deleteproperty = (int (*)(Display*, Window, Atom))dlsym(lib, "XDeleteProperty");
        if (x.open && x.root && x.querypointer && x.querykeymap && x.keysymtokeycode) x.display = x.open(nullptr);
    });
    return x.display ? &x : nullptr;
}

} // namespace

unsigned kel_x11_modifiers(void) {
    X11* x = x11();
    if (!x) return 0;
    Window r, c;
    int rx, ry, wx, wy;
    unsigned mask = 0;
    if (!x->querypointer(x->display, x->root(x->display), &r, &c, &rx, &ry, &wx, &wy, &mask)) return 0;
    unsigned out = 0;
    if (mask & ShiftMask) out |= KEL_X11_SHIFT;
    if (mask & LockMask) out |= KEL_X11_CAPSLOCK;
    if (mask & ControlMask) out |= KEL_X11_CTRL;
    if (mask & Mod1Mask) out |= KEL_X11_ALT;
    if (mask & Mod4Mask) out |= KEL_X11_SUPER;
    if (mask & Button1Mask) out |= KEL_X11_BUTTON1;
    return out;
}

int kel_x11_perioddown(void) {
    X11* x = x11();
    if (!x) return 0;
    char keys[32] = {};
    x->querykeymap(x->display, keys);
    KeyCode code = x->keysymtokeycode(x->display, XK_period);
    return code && (keys[code >> 3] & (1 << (code & 7))) ? 1 : 0;
}

int kel_x11_anykeydown(void) {
    X11* x = x11();
    if (!x) return 0;
    char keys[32] = {};
    x->querykeymap(x->display, keys);
    for (char k : keys)
        if (k) return 1;
    return 0;
}

namespace {

bool can_raise(const X11& x) {
    return x.internatom && x.getwindowproperty && x.xfree && x.querytree && x.getwindowattributes && x.sendevent &&
           x.raisewindow && x.setinputfocus && x.flush;
}

// The values of a 32-bit list property (CARDINAL, WINDOW or ATOM) of a window.
std::vector<unsigned long> property(X11& x, Window w, const char* name, Atom type) {
    std::vector<unsigned long> out;
    Atom actual = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (x.getwindowproperty(x.display, w, x.internatom(x.display, name, False), 0, 4096, False, type, &actual, &format, &n,
                            &after, &data) == Success &&
        data && format == 32)
        for (unsigned long i = 0; i < n; ++i) out.push_back(reinterpret_cast<unsigned long*>(data)[i]);
    if (data) x.xfree(data);
    return out;
}

// A window manager that keeps the desktop's convention answers _NET_ACTIVE_WINDOW: its
// check window names itself, and it lists the request among those it supports.
bool manager_activates(X11& x, Window root) {
    std::vector<unsigned long> check = property(x, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (check.empty() || property(x, (Window)check[0], "_NET_SUPPORTING_WM_CHECK", XA_WINDOW) != check) return false;
    Atom active = x.internatom(x.display, "_NET_ACTIVE_WINDOW", False);
    for (unsigned long a : property(x, root, "_NET_SUPPORTED", XA_ATOM))
        if ((Atom)a == active) return true;
    return false;
}

// The shown top-level windows of the process, bottom to top: the manager's client list, or
// without a manager the root's own children.
std::vector<Window> windows_of(X11& x, Window root, long pid, bool managed) {
    std::vector<Window> all;
    if (managed)
        for (unsigned long w : property(x, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW)) all.push_back((Window)w);
    if (all.empty()) {
        Window r = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (x.querytree(x.display, root, &r, &parent, &children, &n)) all.assign(children, children + n);
        if (children) x.xfree(children);
    }
    std::vector<Window> out;
    for (Window w : all) {
        std::vector<unsigned long> owner = property(x, w, "_NET_WM_PID", XA_CARDINAL);
        XWindowAttributes a{};
        if (owner.empty() || (long)owner[0] != pid) continue;
        if (managed || (x.getwindowattributes(x.display, w, &a) && a.map_state == IsViewable)) out.push_back(w);
    }
    return out;
}

} // namespace

int kel_x11_activate_pid(long pid) {
    X11* x = x11();
    if (!x || !can_raise(*x) || pid <= 0) return 0;
    std::lock_guard<std::mutex> hold(x->lock);
    Window root = x->root(x->display);
    bool managed = manager_activates(*x, root);
    std::vector<Window> mine = windows_of(*x, root, pid, managed);
    if (mine.empty()) return 0;
    Window front = mine.back();   // its topmost window
    if (managed) {
        // Asked of the manager as a pager asks, which focus-stealing rules let through.
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = front;
        e.xclient.message_type = x->internatom(x->display, "_NET_ACTIVE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;
        e.xclient.data.l[1] = CurrentTime;
        x->sendevent(x->display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else {
        x->raisewindow(x->display, front);
        x->setinputfocus(x->display, front, RevertToParent, CurrentTime);
    }
    x->flush(x->display);
    return 1;
}

int kel_x11_focus_parent(unsigned long window) {
    X11* x = x11();
    if (!x || !window || !x->querytree || !x->setinputfocus) return 0;
    std::lock_guard<std::mutex> g(x->lock);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!x->querytree(x->display, (Window)window, &root, &parent, &children, &n)) return 0;
    if (children && x->xfree) x->xfree(children);
    if (!parent || parent == root) return 0;
    x->setinputfocus(x->display, parent, RevertToParent, CurrentTime);
    if (x->flush) x->flush(x->display);
    return 1;
}

int kel_x11_window_origin(unsigned long window, int* ox, int* oy) {
    X11* x = x11();
    if (!x || !window || !x->translate) return 0;
    std::lock_guard<std::mutex> g(x->lock);
    Window child = 0;
    int rx = 0, ry = 0;
    if (!x->translate(x->display, (Window)window, x->root(x->display), 0, 0, &rx, &ry, &child)) return 0;
    if (ox) *ox = rx;
    if (oy) *oy = ry;
    return 1;
}

int kel_x11_set_transient_for(unsigned long window, unsigned long parent) {
    X11* x = x11();
    if (!x || !window || !x->settransient || !x->deleteproperty) return 0;
    std::lock_guard<std::mutex> g(x->lock);
    if (parent) x->settransient(x->display, (Window)window, (Window)parent);
    else x->deleteproperty(x->display, (Window)window, XA_WM_TRANSIENT_FOR);
    if (x->flush) x->flush(x->display);
    return 1;
}

unsigned long kel_x11_transient_for(unsigned long window) {
    X11* x = x11();
    if (!x || !window || !x->gettransient) return 0;
    std::lock_guard<std::mutex> g(x->lock);
    Window parent = 0;
    if (!x->gettransient(x->display, (Window)window, &parent)) return 0;
    return (unsigned long)parent;
}
