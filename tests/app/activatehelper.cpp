// The activation test's X clients, on the X library loaded by hand (the test program
// does not link it).
#include "tests/app/activatehelper.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Filled by load() from symbols looked up by name; the casts there are unchecked, so each
// signature must match Xlib's own C declaration.
struct Xlib {
    Display* (*open)(const char*);
    Window (*root)(Display*);
    Window (*create)(Display*, Window, int, int, unsigned, unsigned, unsigned, unsigned long, unsigned long);
    Atom (*atom)(Display*, const char*, Bool);
    int (*change)(Display*, Window, Atom, Atom, int, int, const unsigned char*, int);
    int (*name)(Display*, Window, const char*);
    int (*map)(Display*, Window);
    int (*select)(Display*, Window, long);
    int (*next)(Display*, XEvent*);
    int (*sync)(Display*, Bool);
};

// False when the library or one of the symbols is absent. The library handle is never closed,
// because the stored pointers lead into it.
bool load(Xlib& x) {
    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    x.open = (Display * (*)(const char*)) dlsym(lib, "XOpenDisplay");
    x.root = (Window(*)(Display*))dlsym(lib, "XDefaultRootWindow");
    x.create = (Window(*)(Display*, Window, int, int, unsigned, unsigned, unsigned, unsigned long, unsigned long))dlsym(
        lib, "XCreateSimpleWindow");
    x.atom = (Atom(*)(Display*, const char*, Bool))dlsym(lib, "XInternAtom");
    x.change = (int (*)(Display*, Window, Atom, Atom, int, int, const unsigned char*, int))dlsym(lib, "XChangeProperty");
    x.name = (int (*)(Display*, Window, const char*))dlsym(lib, "XStoreName");
    x.map = (int (*)(Display*, Window))dlsym(lib, "XMapWindow");
    x.select = (int (*)(Display*, Window, long))dlsym(lib, "XSelectInput");
    x.next = (int (*)(Display*, XEvent*))dlsym(lib, "XNextEvent");
    x.sync = (int (*)(Display*, Bool))dlsym(lib, "XSync");
    return x.open && x.root && x.create && x.atom && x.change && x.name && x.map && x.select && x.next && x.sync;
}

// Format 32 makes Xlib read an array of C longs, even where a long is 64 bits wide, hence the
// unsigned long values; n counts items, not bytes.
void set_window_property(Xlib& x, Display* d, Window w, const char* name, Atom type, const unsigned long* v, int n) {
    x.change(d, w, x.atom(d, name, False), type, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(v), n);
}

} // namespace

// Exits with 2 without the library or a display, and with 3 when the role matches neither form.
void activatehelper_run(const char* role) {
    Xlib x{};
    Display* d = load(x) ? x.open(nullptr) : nullptr;
    if (!d) _exit(2);
    Window root = x.root(d);
    int px = 0, py = 0;
    char file[512] = "";
    if (std::sscanf(role, "client %d %d", &px, &py) == 2) {
        Window w = x.create(d, root, px, py, 200, 150, 0, 0, 0xffffff);
        unsigned long pid = (unsigned long)getpid();
        set_window_property(x, d, w, "_NET_WM_PID", XA_CARDINAL, &pid, 1);
        x.name(d, w, ("activatehelper-" + std::to_string(getpid())).c_str());
        x.map(d, w);
        // Xlib buffers requests and pause() never flushes them, so without this the window might
        // never appear.
        x.sync(d, False);
        for (;;) pause();
    }
    // The width 511 leaves room for the terminator in file; %s stops at white space, so the path
    // cannot contain any.
    if (std::sscanf(role, "manager %511s", file) == 1) {
        Window check = x.create(d, root, -10, -10, 1, 1, 0, 0, 0);
        unsigned long c = check, supported = x.atom(d, "_NET_ACTIVE_WINDOW", False);
        // The convention wants this property on the root and on the named window itself, both
        // giving the same id.
        set_window_property(x, d, check, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, &c, 1);
        set_window_property(x, d, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, &c, 1);
        set_window_property(x, d, root, "_NET_SUPPORTED", XA_ATOM, &supported, 1);
        // SubstructureNotify is enough to receive messages sent to the root with that mask, and
        // leaves mapping and stacking to the server.
        x.select(d, root, SubstructureNotifyMask);
        x.sync(d, False);
        // Written after the sync, so whoever waits for "ready" finds the properties and event
        // selection in place.
        std::ofstream(file) << "ready\n";
        for (;;) {
            XEvent e;
            x.next(d, &e);
            // The mask also brings map and configure events, which are skipped. A request appends
            // a line such as "4194305 2", the window in decimal.
            if (e.type == ClientMessage && e.xclient.message_type == (Atom)supported)
                std::ofstream(file, std::ios::app) << e.xclient.window << " " << e.xclient.data.l[0] << "\n";
        }
    }
    _exit(3);
}

