// The desktop clipboard as the system clipboard's back end: text through the
// toolkit's clipboard (the X11 CLIPBOARD selection), and the change number counted
// from the X server's selection-owner events on a connection of our own, so a copy
// made by any other program moves it. The X libraries are loaded when first needed.
#include "sched/kel_systemclip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace {

struct Watch {
    Display* (*open)(const char*) = nullptr;
    Window (*root)(Display*) = nullptr;
    Atom (*intern)(Display*, const char*, Bool) = nullptr;
    Window (*owner)(Display*, Atom) = nullptr;
    int (*sync)(Display*, Bool) = nullptr;
    int (*pending)(Display*) = nullptr;
    int (*next)(Display*, XEvent*) = nullptr;
    Bool (*fixes_query)(Display*, int*, int*) = nullptr;
    void (*fixes_select)(Display*, Window, Atom, unsigned long) = nullptr;
    Display* display = nullptr;
    Atom clipboard = 0;
    int event_base = 0;
    bool events = false;     // owner-change events arrive; else the owner is compared
    Window last_owner = 0;
    long count = 0;
};

Watch& watch() {
    static Watch w;
    static bool tried = false;
    if (tried) return w;
    tried = true;
    if (!std::getenv("DISPLAY")) return w;
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11) return w;
    w.open = (Display * (*)(const char*)) dlsym(x11, "XOpenDisplay");
    w.root = (Window(*)(Display*))dlsym(x11, "XDefaultRootWindow");
    w.intern = (Atom(*)(Display*, const char*, Bool))dlsym(x11, "XInternAtom");
    w.owner = (Window(*)(Display*, Atom))dlsym(x11, "XGetSelectionOwner");
    w.sync = (int (*)(Display*, Bool))dlsym(x11, "XSync");
    w.pending = (int (*)(Display*))dlsym(x11, "XPending");
    w.next = (int (*)(Display*, XEvent*))dlsym(x11, "XNextEvent");
    if (!w.open || !w.root || !w.intern || !w.owner || !w.sync || !w.pending || !w.next) return w;
    w.display = w.open(nullptr);
    if (!w.display) return w;
    w.clipboard = w.intern(w.display, "CLIPBOARD", False);
    if (void* fixes = dlopen("libXfixes.so.3", RTLD_NOW | RTLD_LOCAL)) {
        w.fixes_query = (Bool(*)(Display*, int*, int*))dlsym(fixes, "XFixesQueryExtension");
        w.fixes_select = (void (*)(Display*, Window, Atom, unsigned long))dlsym(fixes, "XFixesSelectSelectionInput");
        int error_base = 0;
        if (w.fixes_query && w.fixes_select && w.fixes_query(w.display, &w.event_base, &error_base)) {
            w.fixes_select(w.display, w.root(w.display), w.clipboard, XFixesSetSelectionOwnerNotifyMask);
            w.events = true;
        }
    }
    w.last_owner = w.owner(w.display, w.clipboard);
    w.sync(w.display, False);
    return w;
}

// Counts what happened to the clipboard since the last look.
long look() {
    Watch& w = watch();
    if (!w.display) return w.count;
    if (w.events) {
        w.sync(w.display, False);
        while (w.pending(w.display) > 0) {
            XEvent e;
            w.next(w.display, &e);
            if (e.type == w.event_base + XFixesSelectionNotify) w.count++;
        }
    } else {
        Window now = w.owner(w.display, w.clipboard);
        if (now != w.last_owner) {
            w.last_owner = now;
            w.count++;
        }
    }
    return w.count;
}

void toolkit_puttext(const char* text, long length) {
    juce::SystemClipboard::copyTextToClipboard(juce::String::fromUTF8(text, int(length)));
    // Asking the toolkit for the text asks the server who owns the clipboard, which
    // sends the ownership request on its way now rather than at its next event.
    juce::SystemClipboard::getTextFromClipboard();
    Watch& w = watch();
    if (w.display && !w.events) {
        // Our own copy keeps the owner when we already held the clipboard.
        look();
        w.count++;
    }
}

char* toolkit_gettext(long* length) {
    juce::String s = juce::SystemClipboard::getTextFromClipboard();
    const char* utf8 = s.toRawUTF8();
    long n = long(std::strlen(utf8));
    char* out = (char*)sysmem_newptr(n + 1);
    if (!out) return nullptr;
    std::memcpy(out, utf8, size_t(n) + 1);
    *length = n;
    return out;
}

long toolkit_changenumber() { return look(); }

} // namespace

KEL_API long systemclip_usetoolkit(void) {
    if (!std::getenv("DISPLAY") || !juce::MessageManager::getInstanceWithoutCreating()) return 0;
    if (!watch().display) return 0;
    static const t_systemclip_backend backend = {toolkit_puttext, toolkit_gettext, toolkit_changenumber};
    systemclip_setbackend(&backend);
    return 1;
}
