// The keyboard and pointer state of the whole display at the moment of the call, read
// from the X server (the toolkit only knows what reached its own windows). The library
// is loaded when first needed, so nothing changes without a display.
#include "app/x11keys.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <dlfcn.h>
#include <mutex>

namespace {

// Loads libX11 at run time, keeps its entry points and one display connection in a static struct,
// and asks the server afresh on each query. The query functions all get that struct from x11() and
// return 0 when it is null.
struct X11 {
    Display* (*open)(const char*) = nullptr;
    Window (*root)(Display*) = nullptr;
    Bool (*querypointer)(Display*, Window, Window*, Window*, int*, int*, int*, int*, unsigned int*) = nullptr;
    int (*querykeymap)(Display*, char[32]) = nullptr;
    KeyCode (*keysymtokeycode)(Display*, KeySym) = nullptr;
    Display* display = nullptr;
};

X11* x11() {
    static std::once_flag once;
    static X11 x;
    // Runs once per process, so a failed attempt is not repeated: without DISPLAY at the first
    // call, later calls get null too.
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
        // The display is opened only if every symbol was found, so a non-null display also means
        // that all the function pointers can be called.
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
    // A false result means the pointer is on another screen than this root window's.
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
    // The key map holds one bit per key code. Code 60, for instance, is byte 60 >> 3 = 7, bit 60 &
    // 7 = 4. Code 0 means that no key produces a period.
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
