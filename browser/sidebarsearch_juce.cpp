// The search side bar ("sidebarsearch"), the receiver of its page's messages
// ("searchhandler") and the search server ("sidebarsearchserver" with its box
// "searchserverhandler"). The page and the script process are not Kel's: the side bar
// shows its background until a page reports "onloadend".
#include "browser/kel_sidebarsearch.h"

#include "sched/kel_quittask.h"
#include "browser/kel_keldb.h"
#include "browser/kel_patchertext.h"
#include "data/dictionary.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_classes.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_fileload.h"
#include "sched/kel_qelem.h"
#include "ui/widgets/interface/kel_interface.h"

#include <cstring>
#include <string>

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// Ties a locked patcher, its view and a web box to the shared server. The page's "onloadend"
// travels by cable to the handler object, which notifies the side bar; the side bar then sends the
// port and shows the page. A port that changes later takes the same way out through send_port.
struct t_sidebarsearch {
    t_object ob;
    // The side bar's life hangs on this patcher: when it is freed, sidebar_notify frees the side
    // bar.
    t_jpatcher* patcher;
    t_object* view;
    // A box, unlike handler and server, which are objects. It stays null when there is no page,
    // and its users test for that.
    t_object* web;       // the web-view box
    t_object* handler;   // the "searchhandler" object
    // Shared by all side bars and not owned here, so it is detached and never freed by one of
    // them.
    t_object* server;
};

// One instance serves all side bars, kept in s_instance. It holds the script and its message box
// in a patcher of its own that no view is made for here.
struct t_searchserver {
    t_object ob;
    // Starts at 8080 and is replaced when the script reports another one. It is an attribute, so
    // the side bars hear of the change.
    t_atom_long port;
    t_atom_long status;
    t_jpatcher* patcher;
    t_object* script;   // the script box's object, when the runner class exists
};

struct t_serverhandler {
    t_object ob;
    // A plain pointer back to the server, filled in by sidebarsearchserver_new once the box
    // exists. Until then "port" messages are dropped.
    t_object* server;
    void* proxy;
    // Written by the proxy, to tell which inlet a message came in at.
    long inletnum;
};

struct t_searchhandler {
    t_object ob;
};

t_class* s_sidebar = nullptr;
t_class* s_server = nullptr;
t_class* s_serverhandler = nullptr;
t_class* s_handler = nullptr;
// Made on first request, cleared by server_free and freed at quit at the latest.
t_searchserver* s_instance = nullptr;
bool s_pagefortests = false;

const char* const kPage = "q09search.client.html";

// Kel ships no page: without one no web view is made, since an empty one would start a
// view process for nothing and take the keyboard from the window.
bool page_exists() {
    if (s_pagefortests) return true;
    char file[MAX_PATH_CHARS];
    // The lookup takes a writable buffer, so the constant name is copied first. No type list is
    // given, so a file of any type counts, and 0 means found.
    strncpy_zero(file, kPage, MAX_PATH_CHARS);
    short path = 0;
    t_fourcc type = 0;
    return locatefile_extended(file, &path, &type, nullptr, 0) == 0;
}

t_object* object_of(t_object* box) { return box ? jbox_get_object((t_jbox*)box) : nullptr; }

// ---- the server ----

void server_quit(void*) {
    if (s_instance) object_free(s_instance);
}

void* sidebarsearchserver_new(t_symbol*, long, t_atom*) {
    auto* x = (t_searchserver*)object_alloc(s_server);
    if (!x) return nullptr;
    // Set before the patcher is tried, so that even a server without one has a port to give to the
    // side bars.
    x->port = 8080;
    x->patcher = kelbrowser::patcher_from_text("@noedit 1 @presentation 0 @toolbarid \"\"");
    if (!x->patcher) return x;
    // Kel ships no script runner: without its class no box is made, so no start is tried
    // and the console holds no "no such object" for it.
    t_object* script = nullptr;
    if (class_findbyname(sym("box"), sym("node.script")))
        script = newobject_sprintf(x->patcher, "@kelclass newobj @text \"node.script q09search.server.js\"");
    t_object* handler = newobject_sprintf(x->patcher, "@kelclass newobj @text searchserverhandler");
    // The class name is checked before the cast, because a box text whose class cannot be made may
    // hold some other object, and writing the server pointer into that would corrupt it.
    if (t_object* h = object_of(handler); h && object_classname(h) == sym("searchserverhandler")) ((t_serverhandler*)h)->server = (t_object*)x;
    x->script = object_of(script);
    if (script && handler) {
        // The script's outlet 0 goes to inlet 0, which carries the port, and outlet 1 to inlet 1,
        // which serverhandler_port ignores.
        jpatcher_connectobj(x->patcher, (t_jbox*)script, 0, (t_jbox*)handler, 0, 0, 0, 1);
        jpatcher_connectobj(x->patcher, (t_jbox*)script, 1, (t_jbox*)handler, 1, 0, 0, 1);
    }
    return x;
}

void server_free(t_searchserver* x) {
    // Cleared first, so the quit task does not free the server again and a later request makes a
    // new one.
    if (x == s_instance) s_instance = nullptr;
    if (x->patcher) object_free(x->patcher);
}

// ---- the server's box ----

void* serverhandler_new(t_symbol*, long, t_atom*) {
    auto* x = (t_serverhandler*)object_alloc(s_serverhandler);
    // Adds the second inlet, numbered 1, that the script's other outlet is wired to. The proxy is
    // owned by the box and freed with it.
    if (x) x->proxy = proxy_new(x, 1, &x->inletnum);
    return x;
}
void serverhandler_free(t_serverhandler* x) {
    if (x->proxy) object_free(x->proxy);
}
// Inlet 0 only: the script's second outlet (inlet 1) is taken and ignored.
void* serverhandler_port(t_serverhandler* x, t_symbol*, long ac, t_atom* av) {
    if (proxy_getinlet((t_object*)x) != 0 || !x->server || ac < 1) return nullptr;
    // Whole numbers and floats are both taken; a symbol in place of the port leaves the old one
    // standing.
    if (atom_gettype(av) != A_LONG && atom_gettype(av) != A_FLOAT) return nullptr;
    // Set through the attribute rather than the field, because that is what sends "attr_modified"
    // to the side bars, and they pass the new port on to their pages.
    object_attr_setlong(x->server, sym("port"), atom_getlong(av));
    return nullptr;
}
// Takes the script's other messages, "dumpin" and anything unknown, so they end here quietly.
void* serverhandler_ignore(t_serverhandler*, t_symbol*, long, t_atom*) { return nullptr; }

// ---- the page's receiver ----

t_symbol* arg(long ac, t_atom* av, long i) {
    // A missing or non-symbol argument becomes the empty symbol, so callers can compare the result
    // and read its s_name without a null check.
    return i < ac && atom_gettype(av + i) == A_SYM ? atom_getsym(av + i) : sym("");
}

void* send_kel(const char* selector, t_symbol* s) {
    // The application object is found through the symbol it is bound to; while nothing is bound,
    // the request is dropped.
    auto* kel = (t_object*)sym("kel")->s_thing;
    if (!kel) return nullptr;
    t_atom a;
    atom_setsym(&a, s);
    object_method_typed(kel, sym(selector), 1, &a, nullptr);
    return nullptr;
}

long open_file(t_symbol* name) {
    cpost("searchhandler_openfile: [%s]\n", name->s_name);
    t_fourcc types[64];
    short count = 0;
    typelist_make(types, 77, &count);
    char file[MAX_PATH_CHARS];
    strncpy_zero(file, name->s_name, MAX_PATH_CHARS);
    short path = 0;
    t_fourcc type = 0;
    // On success the call fills in file, path and type, which recent_openfile then needs together.
    // On failure its error goes back through handler_list to the page's side.
    long err = locatefile_extended(file, &path, &type, types, count);
    if (err) return err;
    recent_openfile(file, path, type);
    return 0;
}

// The first symbol is the command and the rest are its arguments. An unknown command falls through
// to the end and does nothing. Only "openfile" can return something other than null: its error
// code, cast to a pointer.
void* handler_list(t_searchhandler*, t_symbol*, long ac, t_atom* av) {
    t_symbol* cmd = arg(ac, av, 0);
    t_symbol* a1 = arg(ac, av, 1);
    if (cmd == sym("opendoc")) return send_kel("showdoc", a1);
    if (cmd == sym("openurl")) return send_kel("launchbrowser", a1);
    if (cmd == sym("openref")) classname_openrefpage(a1->s_name);
    else if (cmd == sym("openhelp")) classname_openhelp(a1->s_name);
    else if (cmd == sym("openvormref")) {
        // Two class names stand for a whole reference domain: "vormobject_dsp" becomes "dsp.vorm"
        // and "vormobject_plk" becomes "plk.vorm". Any other text is used as the domain itself,
        // and the page name comes from the third item.
        t_symbol* domain = a1 == sym("vormobject_dsp") ? sym("dsp.vorm") : a1 == sym("vormobject_plk") ? sym("plk.vorm") : a1;
        classname_openrefpage_ext(domain, arg(ac, av, 2)->s_name);
    } else if (cmd == sym("openfile")) return (void*)(intptr_t)open_file(a1);
    else if (cmd == sym("showpackage")) kel_showpackagebrowser(a1);
    return nullptr;
}

void* handler_closesidebar(t_searchhandler* x) {
    t_object* p = nullptr;
    // The handler keeps no link to the side bar; it finds its patcher through "#P" and from there
    // the first view.
    object_obex_lookup(x, sym("#P"), &p);
    t_object* view = p ? jpatcher_get_firstview((t_jpatcher*)p) : nullptr;
    // Asked for first, so a view that has no "closesidebar" method is left alone.
    if (view && zgetfn(view, sym("closesidebar"))) object_method(view, sym("closesidebar"));
    return nullptr;
}

void* handler_onloadend(t_searchhandler* x) {
    // The side bar is attached to this object and hears the message in sidebar_notify.
    object_notify(x, sym("onloadend"), nullptr);
    return nullptr;
}

void* handler_new(t_symbol*, long, t_atom*) { return object_alloc(s_handler); }

// ---- the side bar ----

void send_port(t_sidebarsearch* x) {
    // Called when the page has loaded and again when the port changes, so the page ends up with
    // the current port whichever comes first.
    if (!x->web || !x->server) return;
    t_atom a;
    atom_setlong(&a, object_attr_getlong(x->server, sym("port")));
    object_method_typed(x->web, sym("port"), 1, &a, nullptr);
}

void sidebar_loaded(t_sidebarsearch* x, t_symbol*, short, t_atom*) {
    // The port goes out before the box is shown, so the page knows its server by the time it can
    // be seen.
    send_port(x);
    if (x->web) object_attr_setchar(x->web, sym("hidden"), 0);
}

// Pointers are cleared along with the attachments, so a second call finds nothing to do. That
// happens when the patcher goes: sidebar_notify calls this, and then sidebar_free does so again.
void detach_all(t_sidebarsearch* x) {
    if (x->patcher) object_detach_byptr(x, x->patcher);
    if (x->view) object_detach_byptr(x, x->view);
    if (x->server) object_detach_byptr(x, x->server);
    if (x->handler) object_detach_byptr(x, x->handler);
    x->patcher = nullptr;
    x->view = nullptr;
    x->server = nullptr;
    x->handler = nullptr;
    x->web = nullptr;
}

void* sidebar_notify(t_sidebarsearch* x, t_symbol*, t_symbol* msg, void* sender, void* data) {
    if (msg == sym("free")) {
        if (sender == x->patcher) {
            detach_all(x);
            // Nothing may touch x after this. The attachments are gone already, so no further
            // notification reaches it either.
            object_free(x);
        } else if (sender == x->view) {
            object_detach_byptr(x, x->view);
            x->view = nullptr;
        } else if (sender == x->server) {
            x->server = nullptr;
        } else if (sender == x->handler) {
            x->handler = nullptr;
        }
        return nullptr;
    }
    if (msg == sym("attr_modified") && data) {
        t_symbol* name = (t_symbol*)object_method((t_object*)data, sym("getname"));
        // Keeps the web box filling the view. Only width and height are taken, since the box is
        // placed from the view's own corner: a view at 900 0 300 700 gives a box at 0 0 300 700.
        if (sender == x->view && name == sym("rect") && x->web) {
            double r[4] = {0, 0, 0, 0};
            object_attr_getdouble_array(x->view, sym("rect"), 4, r);
            t_rect box{0, 0, r[2], r[3]};
            jbox_set_rect_for_view((t_jbox*)x->web, x->view, &box);
        } else if (sender == x->server && name == sym("port")) {
            send_port(x);
        }
        return nullptr;
    }
    // Handed to defer rather than called here, as it sends messages back to the web box that this
    // one started from.
    if (msg == sym("onloadend") && sender == x->handler) defer(x, (method)sidebar_loaded, nullptr, 0, nullptr);
    return nullptr;
}

const char* const kEditCommands[] = {"selectall", "cut", "copy", "paste", "clr", "undo", "redo"};

long sidebarsearch_updatecommand(t_sidebarsearch* x, t_symbol* cmd, long* state) {
    bool edit = false;
    for (const char* c : kEditCommands) edit = edit || cmd == sym(c);
    // Commands other than the editing ones get their state set to 1. The return value comes from
    // object_commandenabled in both cases, and state may be null.
    if (!edit && state) *state = 1;
    return object_commandenabled(x, cmd);
}

void* sidebarsearch_new(t_symbol*, long, t_atom*) {
    auto* x = (t_sidebarsearch*)object_alloc(s_sidebar);
    if (!x) return nullptr;
    // The dark grey is what shows if the theme lookup writes nothing.
    t_jrgba bg{0.2, 0.2, 0.2, 1}, off{0, 0, 0, 1};
    jcolor_getcolor(sym("toolbar_background_active"), &bg, &off);
    char text[256];
    std::snprintf(text, sizeof text, "@noedit 1 @presentation 0 @toolbarid \"\" @locked_bgcolor %f %f %f %f", bg.red, bg.green, bg.blue, bg.alpha);
    x->patcher = kelbrowser::patcher_from_text(text);
    if (!x->patcher) return x;
    object_attr_setchar(x->patcher, sym("locked"), 1);
    object_attr_setchar(x->patcher, sym("enablehscroll"), 0);
    object_attr_setchar(x->patcher, sym("enablevscroll"), 0);
    // Attached so that the freeing of the patcher is heard, which is what ends the side bar.
    object_attach_byptr_register(x, x->patcher, sym("nobox"));
    // Made hidden and shown by sidebar_loaded, so the plain background is seen until the page is
    // ready.
    x->web = page_exists() ? newobject_sprintf(x->patcher, "@kelclass jweb @scrollbars 0 @rendermode 1 @hidden 1") : nullptr;
    if (x->web) {
        t_atom a;
        atom_setsym(&a, sym(kPage));
        object_method_typed(x->web, sym("readfile"), 1, &a, nullptr);
        t_object* box = newobject_sprintf(x->patcher, "@kelclass newobj @text searchhandler @hidden 1 @patching_position 100 100");
        x->handler = object_of(box);
        // Without this attachment the handler's "onloadend" would not arrive and the web box would
        // stay hidden.
        if (x->handler) object_attach_byptr_register(x, x->handler, sym("box"));
        // The page's messages come out of the web box's first outlet and enter the handler here.
        if (box) jpatcher_connectobj(x->patcher, (t_jbox*)x->web, 0, (t_jbox*)box, 0, 0, 0, 1);
    }
    t_atom args[2];
    atom_setobj(args, x->patcher);
    atom_setsym(args + 1, sym(""));
    x->view = (t_object*)object_new_typed(sym("nobox"), sym("patcherview"), 2, args);
    if (x->view) {
        object_attach_byptr_register(x, x->view, sym("nobox"));
        object_attr_setobj(x->view, sym("owner"), (t_object*)x);
    }
    x->server = sidebarsearchserver_getinstance();
    if (x->server) {
        // Attached before the start, so that a port reported by the script is not missed.
        object_attach_byptr_register(x, x->server, sym("nobox"));
        sidebarsearchserver_start();
    }
    return x;
}

// Only lets go of the others and frees none of them. When the patcher's end brought us here, it is
// already being freed.
void sidebar_free(t_sidebarsearch* x) {
    t_jpatcher* p = x->patcher;
    detach_all(x);
    (void)p;
}

} // namespace

KEL_API t_object* sidebarsearchserver_getinstance(void) {
    // Also registers the "searchserverhandler" class, which the server's constructor needs for its
    // box.
    sidebarsearch_initclass();   // the server's class is made at its first use
    if (!s_instance && s_server) {
        s_instance = (t_searchserver*)object_new(sym("nobox"), sym("sidebarsearchserver"));
        // Installed when the instance is made, so that the server is freed at quit even if no one
        // else does it.
        if (s_instance) quittask_install((t_quittask_fn)server_quit, nullptr);
    }
    return (t_object*)s_instance;
}

KEL_API void sidebarsearchserver_start(void) {
    t_searchserver* x = (t_searchserver*)sidebarsearchserver_getinstance();
    if (!x || !x->script) return;
    // Each new side bar calls this, so a script that is already running must be left as it is.
    if (object_attr_getlong(x->script, sym("running"))) return;
    t_symbol* db = keldb_getpath();
    char path[MAX_PATH_CHARS] = {};
    // The path stays empty when the database has none, and the script is started all the same.
    if (db && *db->s_name) path_nameconform(db->s_name, path, 1, 3);
    t_atom a[5];
    atom_setsym(a, sym("start"));
    atom_setsym(a + 1, sym(path));
    // With the first port the script box receives "script start", the database path, 8080 and
    // "--from-kel".
    atom_setlong(a + 2, x->port);
    atom_setsym(a + 3, sym("--from-kel"));
    atom_setsym(a + 4, sym(""));
    object_method_typed(x->script, sym("script"), 5, a, nullptr);
}

// The caller gets the view, not the side bar, and null when no view could be made. The side bar
// itself stays alive until its patcher is freed.
KEL_API t_object* sidebarsearch_create_and_make_view(t_object*) {
    if (!s_sidebar) sidebarsearch_initclass();
    auto* x = (t_sidebarsearch*)object_new(sym("nobox"), sym("sidebarsearch"));
    return x ? x->view : nullptr;
}

KEL_API long sidebarsearch_haspage(void) { return page_exists() ? 1 : 0; }

namespace kel::sidebarsearch {
void set_page_for_tests(bool present) { s_pagefortests = present; }
} // namespace kel::sidebarsearch

KEL_API void sidebarsearch_initclass(void) {
    // All four classes are made in one go, so s_sidebar alone can stand for them all.
    if (s_sidebar) return;
    t_class* c = class_new("sidebarsearch", (method)sidebarsearch_new, (method)sidebar_free, (long)sizeof(t_sidebarsearch), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)sidebar_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)sidebarsearch_updatecommand, "updatecommand", A_CANT, 0);
    class_register(sym("nobox"), c);
    s_sidebar = c;

    c = class_new("sidebarsearchserver", (method)sidebarsearchserver_new, (method)server_free, (long)sizeof(t_searchserver), nullptr, A_GIMME, 0);
    // Both the script's box and the side bars reach the port by this name, and the "attr_modified"
    // message is matched against it.
    class_addattr(c, attr_offset_new("port", sym("long"), 0, nullptr, nullptr, (long)offsetof(t_searchserver, port)));
    class_addattr(c, attr_offset_new("status", sym("long"), 0, nullptr, nullptr, (long)offsetof(t_searchserver, status)));
    class_register(sym("nobox"), c);
    s_server = c;

    c = class_new("searchserverhandler", (method)serverhandler_new, (method)serverhandler_free, (long)sizeof(t_serverhandler), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)serverhandler_port, "port", A_GIMME, 0);
    class_addmethod(c, (method)serverhandler_ignore, "dumpin", A_GIMME, 0);
    class_addmethod(c, (method)serverhandler_ignore, "anything", A_GIMME, 0);
    class_register(sym("box"), c);
    s_serverhandler = c;

    // No free function is given, since the object holds nothing of its own.
    c = class_new("searchhandler", (method)handler_new, nullptr, (long)sizeof(t_searchhandler), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)handler_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)handler_closesidebar, "closesidebar", 0);
    class_addmethod(c, (method)handler_onloadend, "onloadend", 0);
    class_register(sym("box"), c);
    s_handler = c;
}
