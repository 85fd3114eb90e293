// The source side of the X drag-and-drop protocol (version 5): the source owns the drag
// selection, tells the target it enters and where the pointer is, drops once the target
// accepts, hands the file list over as "text/uri-list" when asked and waits until it is done.
#include "tests/app/xdnd/xdnd_source.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace kelapptest {

namespace {

// Interning with False creates a name the server does not know yet, so these ids are good even
// when this program is the first to use them. They hold for the server behind d, which is why each
// drop builds its own set.
struct Atoms {
    Atom aware, enter, position, status, drop, finished, leave, selection, copy, urilist;
    explicit Atoms(Display* d)
        : aware(XInternAtom(d, "XdndAware", False)), enter(XInternAtom(d, "XdndEnter", False)),
          position(XInternAtom(d, "XdndPosition", False)), status(XInternAtom(d, "XdndStatus", False)),
          drop(XInternAtom(d, "XdndDrop", False)), finished(XInternAtom(d, "XdndFinished", False)),
          leave(XInternAtom(d, "XdndLeave", False)), selection(XInternAtom(d, "XdndSelection", False)),
          copy(XInternAtom(d, "XdndActionCopy", False)), urilist(XInternAtom(d, "text/uri-list", False)) {}
};

// The protocol version the window takes, 0 when it takes no drops.
long aware_version(Display* d, Window w, Atom aware) {
    // Reads one 32-bit unit from the start of the property, whatever its type; the version is its
    // first item.
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    long v = 0;
    // A window without the property still gives Success, with no items, so the count and format
    // decide. Xlib hands out format 32 items as longs even where a long has 64 bits, hence the
    // cast to unsigned long.
    if (XGetWindowProperty(d, w, aware, 0, 1, False, AnyPropertyType, &type, &format, &n, &after, &data) == Success && data &&
        n == 1 && format == 32)
        v = (long)*(unsigned long*)data;
    if (data) XFree(data);
    return v;
}

// With an empty event mask the server delivers the message to the client that created the target
// window. The flush sends it at once instead of leaving it in Xlib's buffer.
void send(Display* d, Window target, Atom message, long l0, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = target;
    e.xclient.message_type = message;
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(d, target, False, NoEventMask, &e);
    XFlush(d);
}

std::string uri_list(const std::vector<std::string>& paths) {
    std::string out;
    for (const std::string& p : paths) {
        out += "file://";
        // Unsigned, because isalnum must not get a negative value and a sign-extended byte would
        // print as more than two hex digits.
        for (unsigned char c : p) {
            if (std::isalnum(c) || std::strchr("/-_.~", c)) {
                out += (char)c;
            } else {
                // Room for the percent sign, two digits and the closing zero.
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", c);
                out += hex;
            }
        }
        out += "\r\n";
    }
    return out;
}

} // namespace

// Blocks until the target reports the drop finished or the deadline passes. It plays both roles of
// a source in one loop: sending the drag's messages and serving the selection when the target asks
// for the data.
bool drop_files(const std::string& wid, int x, int y, const std::vector<std::string>& paths, std::string* why) {
    auto fail = [&](const char* what) {
        if (why) *why = what;
        return false;
    };
    Display* d = XOpenDisplay(nullptr);
    if (!d) return fail("no display");
    // Closes the connection on every return below, the early refusal included.
    struct Closer {
        Display* d;
        ~Closer() { XCloseDisplay(d); }
    } closer{d};
    const Atoms a(d);
    // Base 0 takes the id in decimal or as 0x hex.
    const Window target = (Window)std::strtoul(wid.c_str(), nullptr, 0);
    const long version = aware_version(d, target, a.aware);
    if (version < 3) return fail("the window takes no drops");
    // Speaks the lower of the two versions: a target at 4 gets 4, one at 6 gets 5.
    const long v = version < 5 ? version : 5;
    Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, source, PropertyChangeMask);
    // Owned before the enter message goes out, so a target that asks for the data early already
    // finds an owner.
    XSetSelectionOwner(d, a.selection, source, CurrentTime);
    const std::string list = uri_list(paths);

    // The version sits in the top byte, 5 giving 0x05000000. The low bit stays 0: the types
    // offered fit in the message itself, here just one.
    send(d, target, a.enter, (long)source, v << 24, (long)a.urilist, 0, 0);
    bool accepted = false, dropped = false, done = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    auto next_position = std::chrono::steady_clock::now();
    while (!done && std::chrono::steady_clock::now() < deadline) {
        // Until the target accepts, the position goes out every 200 ms; the first due time after
        // that sends the drop, once. The point is packed with x in the high half: 100, 80 becomes
        // 0x00640050.
        if (!dropped && std::chrono::steady_clock::now() >= next_position) {
            if (accepted) {
                send(d, target, a.drop, (long)source, 0, CurrentTime, 0, 0);
                dropped = true;
            } else {
                // The pointer rests over the point, as a hand holds a drag still.
                send(d, target, a.position, (long)source, 0, ((long)x << 16) | (y & 0xffff), CurrentTime, (long)a.copy);
                next_position = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            }
        }
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == ClientMessage && e.xclient.message_type == a.status) {
                // Bit 0 says the target would take the drop here. One yes is enough: a later
                // status does not clear it.
                if (e.xclient.data.l[1] & 1) accepted = true;
            } else if (e.type == ClientMessage && e.xclient.message_type == a.finished) {
                done = true;
            } else if (e.type == SelectionRequest) {
                XSelectionRequestEvent& r = e.xselectionrequest;
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.display = d;
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                reply.xselection.time = r.time;
                // None tells the requestor it was refused; it stays so unless the request is for
                // this selection as a uri-list.
                reply.xselection.property = None;
                if (r.selection == a.selection && r.target == a.urilist) {
                    // Older requestors may leave the property out; by convention the target's name
                    // then serves as the property.
                    Atom property = r.property != None ? r.property : r.target;
                    // Written before the notify event is sent, since the requestor reads the
                    // property when that event arrives.
                    XChangeProperty(d, r.requestor, property, a.urilist, 8, PropModeReplace, (const unsigned char*)list.data(),
                                    (int)list.size());
                    reply.xselection.property = property;
                }
                XSendEvent(d, r.requestor, False, NoEventMask, &reply);
                XFlush(d);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Without a drop the target still believes a drag is over it; this ends it.
    if (!dropped) send(d, target, a.leave, (long)source, 0, 0, 0, 0);
    XDestroyWindow(d, source);
    XFlush(d);
    if (!accepted) return fail("the window did not accept the drag");
    if (!done) return fail("the window took the drop but never said it was done");
    return true;
}

} // namespace kelapptest
