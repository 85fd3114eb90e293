// Xlib on its own: its macros clash with the toolkit's and the view's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <ctime>

// What an external's renderer does.
void fill_red(unsigned long window) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    XWindowAttributes a{};
    XGetWindowAttributes(d, window, &a);
    XColor red{};
    red.red = 0xffff;
    red.flags = DoRed | DoGreen | DoBlue;
    XAllocColor(d, DefaultColormap(d, DefaultScreen(d)), &red);
    GC gc = XCreateGC(d, window, 0, nullptr);
    XSetForeground(d, gc, red.pixel);
    XFillRectangle(d, window, gc, 0, 0, (unsigned)a.width, (unsigned)a.height);
    XFreeGC(d, gc);
    XSync(d, False);
    XCloseDisplay(d);
}

bool red_at(int x, int y) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    XImage* im = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    bool red = false;
    if (im) {
        unsigned long p = XGetPixel(im, 0, 0);
        red = ((p >> 16) & 0xff) > 200 && ((p >> 8) & 0xff) < 60 && (p & 0xff) < 60;
        XDestroyImage(im);
    }
    XCloseDisplay(d);
    return red;
}


// Where the window's top-left corner lies on the screen, and how big it is.
void window_on_screen(unsigned long window, int* x, int* y, int* w, int* h) {
    *x = *y = *w = *h = -1;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    Window child = 0;
    XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, x, y, &child);
    XWindowAttributes a{};
    XGetWindowAttributes(d, window, &a);
    *w = a.width;
    *h = a.height;
    XCloseDisplay(d);
}

// The window the window lies in (0 when there is no such window).
unsigned long window_parent(unsigned long window) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, window, &root, &parent, &children, &n)) parent = 0;
    if (children) XFree(children);
    XCloseDisplay(d);
    return parent;
}

// The innermost window under the pointer.
unsigned long window_under_pointer() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 0;
    Window w = DefaultRootWindow(d), found = w;
    for (;;) {
        Window root = 0, child = 0;
        int rx, ry, wx, wy;
        unsigned mask;
        if (!XQueryPointer(d, w, &root, &child, &rx, &ry, &wx, &wy, &mask) || !child) break;
        found = w = child;
    }
    XCloseDisplay(d);
    return found;
}

// A window of the test's own that hears the presses in it and in its children.
namespace {
Display* s_listener = nullptr;
}
unsigned long listening_window(int x, int y, int w, int h) {
    if (!s_listener) s_listener = XOpenDisplay(nullptr);
    if (!s_listener) return 0;
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.event_mask = ButtonPressMask;
    a.background_pixel = WhitePixel(s_listener, DefaultScreen(s_listener));
    Window win = XCreateWindow(s_listener, DefaultRootWindow(s_listener), x, y, (unsigned)w, (unsigned)h, 0, CopyFromParent,
                               InputOutput, nullptr, CWOverrideRedirect | CWEventMask | CWBackPixel, &a);
    XMapRaised(s_listener, win);
    XSync(s_listener, False);
    return win;
}
void map_window(unsigned long window) {
    if (!s_listener) return;
    XMapRaised(s_listener, window);
    XSync(s_listener, False);
}
void destroy_window(unsigned long window) {
    if (!s_listener) return;
    XDestroyWindow(s_listener, window);
    XSync(s_listener, False);
}
bool window_exists(unsigned long window) {
    if (!s_listener) return false;
    XSync(s_listener, False);
    auto old = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XWindowAttributes a{};
    bool ok = XGetWindowAttributes(s_listener, window, &a) != 0;
    XSync(s_listener, False);
    XSetErrorHandler(old);
    return ok;
}
// The next press the listening window heard within ms: its button (0: none), and the child
// window it started in.
int heard_press(unsigned long window, int ms, unsigned long* from) {
    if (!s_listener) return 0;
    for (int waited = 0; waited <= ms; waited += 10) {
        XEvent e;
        while (XCheckWindowEvent(s_listener, window, ButtonPressMask, &e)) {
            if (from) *from = e.xbutton.subwindow;
            return (int)e.xbutton.button;
        }
        struct timespec t{0, 10 * 1000 * 1000};
        nanosleep(&t, nullptr);
    }
    return 0;
}

bool window_viewable(unsigned long window) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    XWindowAttributes a{};
    bool v = XGetWindowAttributes(d, window, &a) && a.map_state == IsViewable;
    XCloseDisplay(d);
    return v;
}
