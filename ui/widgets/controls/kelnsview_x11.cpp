// Xlib on its own: its macros clash with the toolkit's names. The library is loaded when
// first needed, through a connection of Kel's own, so nothing changes without a display.
#include "ui/widgets/controls/kel_kelnsview.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <dlfcn.h>
#include <mutex>

namespace {

struct X11 {
    Display* (*open)(const char*) = nullptr;
    Window (*create)(Display*, Window, int, int, unsigned, unsigned, unsigned, int, unsigned, Visual*, unsigned long,
                     XSetWindowAttributes*) = nullptr;
    int (*destroy)(Display*, Window) = nullptr;
    int (*sync)(Display*, Bool) = nullptr;
    Window (*root)(Display*) = nullptr;
    Atom (*atom)(Display*, const char*, Bool) = nullptr;
    int (*change)(Display*, Window, Atom, Atom, int, int, const unsigned char*, int) = nullptr;
    Status (*tree)(Display*, Window, Window*, Window*, Window**, unsigned*) = nullptr;
    int (*xfree)(void*) = nullptr;
    int (*map)(Display*, Window) = nullptr;
    int (*unmap)(Display*, Window) = nullptr;
    Display* display = nullptr;
};

X11* x11() {
    static std::once_flag once;
    static X11 x;
    std::call_once(once, [] {
        if (!std::getenv("DISPLAY")) return;
        void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return;
        x.open = (Display * (*)(const char*)) dlsym(lib, "XOpenDisplay");
        x.create = (Window(*)(Display*, Window, int, int, unsigned, unsigned, unsigned, int, unsigned, Visual*, unsigned long,
                              XSetWindowAttributes*))dlsym(lib, "XCreateWindow");
        x.destroy = (int (*)(Display*, Window))dlsym(lib, "XDestroyWindow");
        x.sync = (int (*)(Display*, Bool))dlsym(lib, "XSync");
        x.root = (Window(*)(Display*))dlsym(lib, "XDefaultRootWindow");
        x.atom = (Atom(*)(Display*, const char*, Bool))dlsym(lib, "XInternAtom");
        x.change = (int (*)(Display*, Window, Atom, Atom, int, int, const unsigned char*, int))dlsym(lib, "XChangeProperty");
        x.tree = (Status(*)(Display*, Window, Window*, Window*, Window**, unsigned*))dlsym(lib, "XQueryTree");
        x.xfree = (int (*)(void*))dlsym(lib, "XFree");
        x.map = (int (*)(Display*, Window))dlsym(lib, "XMapWindow");
        x.unmap = (int (*)(Display*, Window))dlsym(lib, "XUnmapWindow");
        if (x.open && x.create && x.destroy && x.sync && x.root && x.atom && x.change && x.tree && x.xfree && x.map && x.unmap) x.display = x.open(nullptr);
    });
    return x.display ? &x : nullptr;
}

} // namespace

KelNSView::KelNSView(unsigned long parent) {
    X11* x = x11();
    if (!x || !parent) return;
    XSetWindowAttributes a{};
    // No event of its own and none held back: presses reach the parent as if it were not there.
    a.event_mask = NoEventMask;
    a.do_not_propagate_mask = NoEventMask;
    a.background_pixmap = None;
    a.border_pixel = 0;
    id = x->create(x->display, (Window)parent, 0, 0, kInitialSize, kInitialSize, 0, CopyFromParent, InputOutput, nullptr,
                   CWEventMask | CWDontPropagate | CWBackPixmap | CWBorderPixel, &a);
    embeddingInfo(false);
}

void KelNSView::embeddingInfo(bool mapped) {
    X11* x = x11();
    Atom info = x->atom(x->display, "_XEMBED_INFO", False);
    long data[2] = {0, mapped ? 1L : 0L};   // protocol version, mapped flag
    x->change(x->display, (Window)id, info, info, 32, PropModeReplace, (const unsigned char*)data, 2);
    // The toolkit's connection acts on it next: the server must have it by then.
    x->sync(x->display, False);
}

// The embedding maps the window as its embedding information says, but may hear of a change
// too late: the window is mapped here as well, and both end as the information says.
void KelNSView::setShown(bool on) {
    X11* x = x11();
    if (!x || !id) return;
    embeddingInfo(on);
    on ? x->map(x->display, (Window)id) : x->unmap(x->display, (Window)id);
    // The embedding window keeps the last picture drawn in it: it goes and comes with us.
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (x->tree(x->display, (Window)id, &root, &parent, &children, &n)) {
        if (children) x->xfree(children);
        if (parent && parent != root) on ? x->map(x->display, parent) : x->unmap(x->display, parent);
    }
    x->sync(x->display, False);
}

unsigned long KelNSView::rootWindow() {
    X11* x = x11();
    return x ? x->root(x->display) : 0;
}

KelNSView::~KelNSView() {
    X11* x = x11();
    if (!x || !id) return;
    x->destroy(x->display, (Window)id);
    x->sync(x->display, False);
}
