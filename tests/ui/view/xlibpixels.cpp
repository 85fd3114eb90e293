// Xlib on its own: its macros clash with the toolkit's and the view's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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
