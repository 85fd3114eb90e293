// The font panel object: follows the active window (a patcher view's font targets, or a
// client window that is its own target), applies what the user picks in Kel's font panel
// to those targets (one undoable change for boxes), shows their font in the panel, and
// keeps the recent and favourite fonts.
#include "ui/inspector/kel_inspector.h"
#include "ui/inspector/inspector_impl.h"

#include "data/dictionary.h"
#include "files/kel_fileformat.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_controller.h"

#include <cstring>
#include <utility>
#include <vector>

extern "C" {
// Kel's font panel and the font list live with the toolkit; without them (a run
// without it) nothing is shown and every font counts as fixed-width.
__attribute__((weak)) void cocoa_utils_fontpanel_show(long show);
// The four functions are weak symbols, so their address is null when the toolkit is not linked in.
// Each call has to test the address first, or it would jump to null.
__attribute__((weak)) long cocoa_utils_fontpanel_isvisible(void);
__attribute__((weak)) long cocoa_utils_fontpanel_setselection(const char* name, const t_jrgba* color, long fixedonly,
                                                              long multiple, double size);
__attribute__((weak)) long jfont_isfixedwidth(const char* name);
__attribute__((weak)) const char* jfont_get_default_fixedwidth_name(void);
}

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// The panel object itself. At most one view is followed at a time, and the targets array is a
// private copy that take_targets replaces as a whole.
struct t_fontpanel {
    t_object ob;
    // Owned array of borrowed object pointers. It is null whenever count is 0, so both are changed
    // together in take_targets.
    t_object** targets;
    t_atom_long count;
    // The object whose notifications drive the targets, or null. While set, the panel is attached
    // to it, and follow and unfollow keep the two in step.
    t_object* view;
    // Set between startdrag and enddrag, while attribute changes of the view are ignored.
    char dragging;
    t_dictionary* recent;
    // Derived from recent by fontpanel_getrecent and rebuilt on request, so it is not written to
    // disk.
    t_dictionary* recentfixed;
    t_dictionary* favorites;
};

t_class* s_fontpanel_class = nullptr;
t_fontpanel* s_fontpanel_instance = nullptr;
// The application object, or null until it exists. Its attributes deliver both the active window
// and the user's font choices.
t_object* s_app = nullptr;

const char kRecentFile[] = "recentfonts.kelfonts";
const char kFavoritesFile[] = "favoritefonts.kelfonts";

// Without the toolkit this is false, which makes fontpanel_platform_update return before it reads
// a target.
bool visible() { return cocoa_utils_fontpanel_isvisible && cocoa_utils_fontpanel_isvisible(); }

// Takes the name from the attribute object that comes with an attr_modified message, or gives null
// if data is null or has no getname method.
t_symbol* attr_name(void* data) {
    return data && zgetfn((t_object*)data, sym("getname")) ? (t_symbol*)object_method(data, sym("getname")) : nullptr;
}

// A path of 0 means no preferences folder. That case, and a file that can't be read, both end in a
// new empty dictionary, so a first run starts with empty lists. The caller owns the result.
t_dictionary* read_list(short path, const char* name) {
    t_dictionary* d = nullptr;
    if (path && dictionary_read(name, path, &d) == KEL_ERR_NONE && d) return d;
    if (d) object_free(d);
    return dictionary_new();
}

// Takes the shown font from the first target and uses the others just to detect a mixed selection.
// Nothing happens while the panel is hidden, which is why fontpanel_show_method takes the targets
// again after showing it.
void fontpanel_platform_update(t_fontpanel* x) {
    if (!visible() || !x->count || !cocoa_utils_fontpanel_setselection) return;
    t_object* first = x->targets[0];
    t_symbol* name = object_attr_get(first, sym("fontname")) ? object_attr_getsym(first, sym("fontname")) : nullptr;
    long face = (long)object_attr_getlong(first, sym("fontface"));
    double size = object_attr_getfloat(first, sym("fontsize"));
    long fixed = object_attr_get(first, sym("fontpanel_isfixedwidth")) ? (long)object_attr_getlong(first, sym("fontpanel_isfixedwidth")) : 0;
    // Opaque black stands unless the target has a textcolor that yields exactly four numbers.
    t_jrgba color{0, 0, 0, 1};
    double c[4];
    if (object_attr_get(first, sym("textcolor")) && object_attr_getdouble_array(first, sym("textcolor"), 4, c) == 4)
        color = {c[0], c[1], c[2], c[3]};
    // One bit for each property that differs from the first target: 1 name, 2 face, 4 size. If the
    // second target differs in face and the third in size, the value goes 0, 2, 6. At 7 nothing
    // more can be learned and the loop stops. The panel is told just whether it is non-zero.
    long differ = 0;
    for (long i = 1; i < x->count && differ != 7; ++i) {
        t_object* t = x->targets[i];
        if (object_attr_getsym(t, sym("fontname")) != name) differ |= 1;
        if ((long)object_attr_getlong(t, sym("fontface")) != face) differ |= 2;
        if (object_attr_getfloat(t, sym("fontsize")) != size) differ |= 4;
    }
    // With no name or an empty one the panel keeps what it shows.
    if (name && name != sym("")) cocoa_utils_fontpanel_setselection(name->s_name, &color, fixed, differ != 0, size);
}

// Replaces the target list with a copy of objs and refreshes the panel. The old array is freed
// before the copy, so objs must not be x->targets itself. With n of 0 the list ends up empty and
// the panel is not refreshed.
void take_targets(t_fontpanel* x, long n, t_object** objs) {
    if (x->targets) sysmem_freeptr(x->targets);
    x->targets = nullptr;
    x->count = 0;
    if (n > 0 && objs) {
        x->targets = (t_object**)sysmem_newptr(long(n * sizeof(t_object*)));
        // The list is already empty here, so a failed allocation leaves null and 0 rather than a
        // count without an array.
        if (!x->targets) return;
        std::memcpy(x->targets, objs, size_t(n) * sizeof(t_object*));
        x->count = n;
        fontpanel_platform_update(x);
    }
}

// Asks the followed view for its fonttarget objects. If the view can't answer or names no objects,
// the list becomes empty; with no view the present list stays.
void read_targets(t_fontpanel* x) {
    if (!x->view) return;
    long ac = 0;
    t_atom* av = nullptr;
    std::vector<t_object*> objs;
    if (object_attr_getvalueof(x->view, sym("fonttarget"), &ac, &av) == KEL_ERR_NONE)
        for (long i = 0; i < ac; ++i)
            if (atom_gettype(av + i) == A_OBJ && atom_getobj(av + i)) objs.push_back((t_object*)atom_getobj(av + i));
    // The object pointers were copied into objs, so the atoms can go before the targets are taken.
    if (av) sysmem_freeptr(av);
    take_targets(x, (long)objs.size(), objs.data());
}

// Detaches before forgetting the pointer, since the pointer is needed to detach. Targets are left
// alone; callers that want them gone call take_targets as well.
void unfollow(t_fontpanel* x) {
    if (x->view) object_detach_byptr(x, x->view);
    x->view = nullptr;
}

// Drops the earlier view first, so notifications arrive from one view at a time. A null view just
// ends the following.
void follow(t_fontpanel* x, t_object* view) {
    unfollow(x);
    if (!view) return;
    x->view = view;
    // Attaching is what makes the view's changes, drags and its end arrive in fontpanel_notify.
    object_attach_byptr_register(x, view, sym("nobox"));
}

// True for a patcher view and for a window whose fontpanel_isclientwindow attribute is non-zero,
// which ci_get reports for client windows.
bool is_follower(t_object* o) {
    if (!o) return false;
    if (object_classname(o) == sym("patcherview")) return true;
    return object_attr_get(o, sym("fontpanel_isclientwindow")) && object_attr_getlong(o, sym("fontpanel_isclientwindow"));
}

// Reacts to a new active window through the object that getassoc returns for it. Returning to the
// followed view changes nothing, and a window without such an object clears the targets.
void fontpanel_activewindow(t_fontpanel* x, t_object* wind) {
    t_object* o = wind && zgetfn(wind, sym("getassoc")) ? (t_object*)object_method(wind, sym("getassoc")) : nullptr;
    if (x->view) {
        if (o == x->view) return;
        if (o && object_attr_get(o, sym("owner"))) {
            // An inspector showing exactly these targets keeps them.
            auto* owner = (t_object*)object_attr_getobj(o, sym("owner"));
            if (owner && zgetfn(owner, sym("matchinspectees")) &&
                object_method(owner, sym("matchinspectees"), (void*)(intptr_t)x->count, x->targets))
                return;
        }
        unfollow(x);
    }
    if (!o) {
        take_targets(x, 0, nullptr);
        return;
    }
    if (is_follower(o)) {
        follow(x, o);
        read_targets(x);
    }
}

// An attribute that can't be read counts as different, so the change is still tried on that
// target.
bool value_differs(t_object* t, t_symbol* attr, long ac, t_atom* av) {
    kelinsp::Value cur;
    cur.ok = object_attr_getvalueof(t, attr, &cur.ac, &cur.av) == KEL_ERR_NONE;
    return !cur.ok || !kelinsp::same_atoms(cur.ac, cur.av, ac, av);
}

// The box of a target that lives in a patcher with a controller, else null.
t_jbox* box_in_patcher(t_object* t, t_object** controller) {
    // Each step depends on the one before: no patcher means no controller, and no controller means
    // no box is looked up. The controller is written just when a box is found.
    t_jpatcher* p = inspector_patcherof(t);
    t_object* ctl = p ? jpatcher_get_controller(p) : nullptr;
    t_jbox* b = ctl ? inspector_boxof(t) : nullptr;
    if (b && controller) *controller = ctl;
    return b;
}

// Sets one attribute on the targets and returns 1 if a change was made, else 0. The first target
// decides the route: a box in a patcher with a controller goes through a transaction, otherwise
// the attribute is set directly on the targets, without comparing values.
long fontpanel_setattr(t_fontpanel* x, t_symbol* attr, long ac, t_atom* av) {
    if (!x->count) return 0;
    t_object* ctl = nullptr;
    if (box_in_patcher(x->targets[0], &ctl)) {
        std::vector<t_jbox*> change;
        // Collects the boxes that really change. If three boxes are selected and two already have
        // the font, the transaction holds one change.
        for (long i = 0; i < x->count; ++i)
            if (value_differs(x->targets[i], attr, ac, av))
                if (t_jbox* b = box_in_patcher(x->targets[i], nullptr)) change.push_back(b);
        // Leaving before the transaction begins avoids an empty undo step, and the 0 keeps
        // apply_from_app from announcing a change.
        if (change.empty()) return 0;
        // The changes between begin and end form one transaction, so a single undo reverts them
        // together. No return may come between the two calls.
        jpatchercontroller_begintransaction_localized(ctl, sym("changefont"));
        for (t_jbox* b : change) jpatchercontroller_setattr(ctl, b, attr, ac, av);
        jpatchercontroller_endtransaction(ctl);
        return 1;
    }
    for (long i = 0; i < x->count; ++i) object_attr_setvalueof(x->targets[i], attr, ac, av);
    return 1;
}

void changed(t_fontpanel* x) {
    // A target may go away while it hears the change.
    std::vector<t_object*> targets(x->targets, x->targets + x->count);
    // The validity test must come before the method lookup, because an earlier fontinfochanged
    // call may have freed a later target in the copy.
    for (t_object* t : targets)
        if (object_valid(t) && zgetfn(t, sym("fontinfochanged"))) object_method(t, sym("fontinfochanged"));
}

// Turns a changed application attribute into a change of the matching target attribute. Other
// attribute names fall through with did at 0, so nothing is set and nobody is told.
void apply_from_app(t_fontpanel* x, t_symbol* name) {
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(s_app, name, &ac, &av) != KEL_ERR_NONE || ac < 1) {
        if (av) sysmem_freeptr(av);
        return;
    }
    long did = 0;
    t_atom one;
    if (name == sym("fontpanelfontname")) {
        // The font enters the recent list even when there are no targets to apply it to.
        fontpanel_addrecent(atom_getsym(av));
        did = fontpanel_setattr(x, sym("fontname"), 1, av);
    } else if (name == sym("fontpanelfontsize")) {
        // Passes the size on as a float atom whatever type the application holds, so the
        // comparison and the targets see one type.
        atom_setfloat(&one, atom_getfloat(av));
        did = fontpanel_setattr(x, sym("fontsize"), 1, &one);
    } else if (name == sym("fontpanelfontface")) {
        atom_setlong(&one, atom_getlong(av));
        did = fontpanel_setattr(x, sym("fontface"), 1, &one);
    } else if (name == sym("fontpanelfontcolor")) {
        did = fontpanel_setattr(x, sym("textcolor"), ac, av);
    }
    // Freed after the branches, since the name and colour are handed to fontpanel_setattr straight
    // from this array.
    sysmem_freeptr(av);
    if (did) changed(x);
}

// Receives messages from two sources, the application and the followed view. The application is
// handled first and returns, so the code below it deals with the view.
void* fontpanel_notify(t_fontpanel* x, t_symbol*, t_symbol* msg, void* sender, void* data) {
    if (msg == sym("free")) {
        if (x->view) {
            unfollow(x);
            take_targets(x, 0, nullptr);
        }
        return nullptr;
    }
    // The extra test of s_app keeps a null sender from matching an application that is not there
    // yet.
    if (msg == sym("attr_modified") && sender == s_app && s_app) {
        t_symbol* name = attr_name(data);
        if (name == sym("activewindow")) fontpanel_activewindow(x, (t_object*)object_attr_getobj(s_app, name));
        else if (name == sym("quitting")) {
            // Hides the panel when the application begins to quit.
            if (object_attr_getlong(s_app, name) && cocoa_utils_fontpanel_show) cocoa_utils_fontpanel_show(0);
        } else if (name) apply_from_app(x, name);
        return nullptr;
    }
    if (sender != x->view || !x->view) return nullptr;
    if (msg == sym("attr_modified") && !x->dragging) {
        t_symbol* name = attr_name(data);
        // These are the changes that can alter which objects the view offers as targets; other
        // attributes of the view are ignored.
        if (name == sym("fonttarget") || name == sym("selectedboxes") || name == sym("editbox")) read_targets(x);
    } else if (msg == sym("startdrag")) {
        x->dragging = 1;
    } else if (msg == sym("enddrag")) {
        x->dragging = 0;
        // Attribute changes were skipped during the drag, so the targets are read once now to
        // catch up.
        read_targets(x);
    }
    return nullptr;
}

// Updates are skipped while the panel is hidden, so after showing it the same targets are taken
// again to bring its font up to date.
void* fontpanel_show_method(t_fontpanel* x) {
    if (cocoa_utils_fontpanel_show) cocoa_utils_fontpanel_show(1);
    if (x->count) {
        // The copy is needed because take_targets frees x->targets before it reads its argument.
        std::vector<t_object*> again(x->targets, x->targets + x->count);
        take_targets(x, (long)again.size(), again.data());
    }
    return nullptr;
}
void* fontpanel_hide_method(t_fontpanel*) {
    if (cocoa_utils_fontpanel_show) cocoa_utils_fontpanel_show(0);
    return nullptr;
}
// Sets the targets from atoms, passing over those that aren't objects. The view is switched first
// when it differs, so later changes come from the view that these targets belong to. The atoms
// stay the caller's to free.
void* fontpanel_set_method(t_fontpanel* x, long count, t_atom* av, t_object* view) {
    if (view != x->view) follow(x, view);
    std::vector<t_object*> objs;
    for (long i = 0; i < count; ++i)
        if (atom_gettype(av + i) == A_OBJ) objs.push_back((t_object*)atom_getobj(av + i));
    take_targets(x, (long)objs.size(), objs.data());
    return nullptr;
}

// Detaches from the view and the application before the data goes, so no notification reaches a
// half-freed panel.
void fontpanel_free(t_fontpanel* x) {
    unfollow(x);
    if (s_app) object_detach_byptr(x, s_app);
    take_targets(x, 0, nullptr);
    // Each field is set to null before its dictionary is freed; null entries are skipped, as
    // recentfixed is until a fixed-width list has been asked for.
    for (t_dictionary** d : {&x->recent, &x->recentfixed, &x->favorites})
        if (*d) object_free(std::exchange(*d, nullptr));
}

void* fontpanel_new(long count, t_object** targets, t_object* view) {
    auto* x = (t_fontpanel*)object_alloc(s_fontpanel_class);
    if (!x) return nullptr;
    // take_targets tests the old array pointer, so this relies on object_alloc returning cleared
    // memory.
    take_targets(x, count, targets);
    if (view) follow(x, view);
    x->dragging = 0;
    if (s_app) object_attach_byptr_register(x, s_app, sym("nobox"));
    short path = 0;
    // A zero path counts as no folder even when the call succeeds, because read_list uses 0 for
    // that meaning.
    bool folder = preferences_path("", 1, &path) == 0 && path;
    x->recent = read_list(folder ? path : 0, kRecentFile);
    x->favorites = read_list(folder ? path : 0, kFavoritesFile);
    return x;
}

// Runs its body once. It also looks up the application object, so it has to come before
// fontpanel_new, which attaches to s_app if it is set.
void register_class() {
    if (s_fontpanel_class) return;
    t_class* c = class_new("fontpanel", nullptr, (method)fontpanel_free, sizeof(t_fontpanel), nullptr, 0);
    class_addmethod(c, (method)fontpanel_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)fontpanel_show_method, "show", A_CANT, 0);
    class_addmethod(c, (method)fontpanel_hide_method, "hide", A_CANT, 0);
    class_addmethod(c, (method)fontpanel_set_method, "set", A_CANT, 0);
    class_register(sym("nobox"), c);
    s_fontpanel_class = c;
    t_object* app = (t_object*)sym("kel")->s_thing;
    s_app = app && object_valid(app) ? app : nullptr;
}

// The dictionary serves as a set: the font name is the key and the value is an empty symbol. Null,
// empty and already listed names are ignored.
void add_name(t_dictionary* d, t_symbol* name) {
    if (!d || !name || name == sym("") || dictionary_hasentry(d, name)) return;
    dictionary_appendsym(d, name, sym(""));
}

// ---- client windows ----

struct t_clientinfo {
    t_object ob;
    t_symbol* name;
    char face;
    double size;
    double color[4];
    char fixed;
};
t_class* s_clientinfo_class = nullptr;

// Finds the record stored on the window, or creates it on first use with an empty name, size 12
// and an opaque alpha. Returns null if it can't be allocated.
t_clientinfo* info_of(t_object* w) {
    t_object* o = nullptr;
    if (object_obex_lookup(w, sym("#fontpanel_client"), &o) == 0 && o) return (t_clientinfo*)o;
    auto* i = (t_clientinfo*)object_alloc(s_clientinfo_class);
    if (!i) return nullptr;
    i->name = sym("");
    i->size = 12;
    i->color[3] = 1;
    object_obex_store(w, sym("#fontpanel_client"), (t_object*)i);
    return i;
}

// Makes room for n result atoms and sets the count. A non-zero result is an error, which is how
// ci_get tests it.
t_kel_err out(long* ac, t_atom** av, long n) {
    char alloc = 0;
    if (atom_alloc_array(n, ac, av, &alloc) != KEL_ERR_NONE) return KEL_ERR_OUTOFMEM;
    *ac = n;
    return KEL_ERR_NONE;
}

// One getter serves all the client window attributes and picks the value by attribute name. A name
// it doesn't know gives an error.
t_kel_err ci_get(t_object* w, t_attr* a, long* ac, t_atom** av) {
    t_clientinfo* i = info_of(w);
    if (!i) return KEL_ERR_GENERIC;
    t_symbol* n = a->name;
    if (n == sym("fonttarget")) {
        if (out(ac, av, 1)) return KEL_ERR_OUTOFMEM;
        // The window names itself as its font target, so read_targets and fontpanel_showfor treat
        // it as they do a patcher view.
        atom_setobj(*av, w);
    } else if (n == sym("fontpanel_isclientwindow")) {
        if (out(ac, av, 1)) return KEL_ERR_OUTOFMEM;
        atom_setlong(*av, 1);
    } else if (n == sym("fontname")) {
        if (out(ac, av, 1)) return KEL_ERR_OUTOFMEM;
        atom_setsym(*av, i->name);
    } else if (n == sym("fontface")) {
        if (out(ac, av, 1)) return KEL_ERR_OUTOFMEM;
        atom_setlong(*av, i->face);
    } else if (n == sym("fontsize")) {
        if (out(ac, av, 1)) return KEL_ERR_OUTOFMEM;
        atom_setfloat(*av, i->size);
    } else if (n == sym("fontpanel_isfixedwidth")) {
        if (out(ac, av, 1)) return KEL_ERR_OUTOFMEM;
        atom_setlong(*av, i->fixed);
    } else if (n == sym("fontcolor")) {
        if (out(ac, av, 4)) return KEL_ERR_OUTOFMEM;
        for (int k = 0; k < 4; ++k) atom_setfloat(*av + k, i->color[k]);
    } else {
        return KEL_ERR_GENERIC;
    }
    return KEL_ERR_NONE;
}

// One setter for the writable attributes. A value that fails its test, such as a size of 0 or a
// fontname that isn't a symbol, drops to the final else: the stored value stays and an error is
// returned.
t_kel_err ci_set(t_object* w, t_attr* a, long ac, t_atom* av) {
    t_clientinfo* i = info_of(w);
    if (!i || ac < 1 || !av) return KEL_ERR_GENERIC;
    t_symbol* n = a->name;
    if (n == sym("fontname") && atom_gettype(av) == A_SYM) i->name = atom_getsym(av);
    else if (n == sym("fontface")) i->face = (char)atom_getlong(av);
    else if (n == sym("fontsize") && atom_getfloat(av) > 0) i->size = atom_getfloat(av);
    else if (n == sym("fontpanel_isfixedwidth")) i->fixed = atom_getlong(av) ? 1 : 0;
    else if (n == sym("fontcolor") && ac >= 3) {
        // Three numbers are enough for a colour: with 0.2 0.4 0.6 the fourth pass has k = 3, not
        // below ac, and alpha becomes 1.0.
        for (int k = 0; k < 4; ++k) i->color[k] = k < ac ? atom_getfloat(av + k) : 1.0;
    } else
        return KEL_ERR_GENERIC;
    return KEL_ERR_NONE;
}

void* client_showfontpanel(t_object* w, t_symbol*, long, t_atom*, t_atom* rv) {
    fontpanel_showfor(w);
    if (rv) atom_setlong(rv, 1);
    return nullptr;
}

void* client_hidefontpanel(t_object*, t_symbol*, long, t_atom*, t_atom* rv) {
    if (t_object* fp = fontpanel_getinstance()) fontpanel_hide_method((t_fontpanel*)fp);
    if (rv) atom_setlong(rv, 1);
    return nullptr;
}

} // namespace

// Makes the owner the followed view with its fonttarget objects as targets, then shows the panel.
// If the owner can't supply a fonttarget, the panel is left as it is.
void fontpanel_showfor(t_object* owner) {
    t_object* fp = fontpanel_getinstance();
    long ac = 0;
    t_atom* av = nullptr;
    if (fp && owner && object_attr_getvalueof(owner, sym("fonttarget"), &ac, &av) == KEL_ERR_NONE) {
        fontpanel_set_method((t_fontpanel*)fp, ac, av, owner);
        fontpanel_show_method((t_fontpanel*)fp);
    }
    // Outside the if because an array may have been returned even when the call failed; the panel
    // has kept its own copy of the pointers.
    if (av) sysmem_freeptr(av);
}

// A flag held for callers, stored as 0 or 1. It doesn't show or hide the panel and isn't read by
// visible().
static long s_fontpanel_shown = 0;
KEL_API void fontpanel_setshown(long shown) { s_fontpanel_shown = shown ? 1 : 0; }
KEL_API long fontpanel_isshown(void) { return s_fontpanel_shown; }

// Creates the panel on first use and returns the same one afterwards. If the application was
// missing at that time, each later call looks again and attaches once it is found; s_app is then
// set, so it isn't attached twice.
KEL_API t_object* fontpanel_getinstance(void) {
    if (!s_fontpanel_instance) {
        register_class();
        s_fontpanel_instance = (t_fontpanel*)fontpanel_new(0, nullptr, nullptr);
    }
    // The application object may come after the font panel.
    if (!s_app && s_fontpanel_instance)
        if (auto* app = (t_object*)sym("kel")->s_thing; app && object_valid(app)) {
            s_app = app;
            object_attach_byptr_register(s_fontpanel_instance, s_app, sym("nobox"));
        }
    return (t_object*)s_fontpanel_instance;
}

KEL_API void fontpanel_addrecent(t_symbol* name) {
    if (auto* x = (t_fontpanel*)fontpanel_getinstance()) add_name(x->recent, name);
}

KEL_API void fontpanel_addfavorite(t_symbol* name) {
    if (auto* x = (t_fontpanel*)fontpanel_getinstance()) add_name(x->favorites, name);
}

// Returns a dictionary the panel still owns, or null before the panel exists, since this call
// doesn't create it. The fixed-width list is rebuilt on each request and the earlier one freed, so
// callers must not keep it across calls.
KEL_API t_dictionary* fontpanel_getrecent(long fixedwidth) {
    auto* x = s_fontpanel_instance;
    if (!x) return nullptr;
    if (!fixedwidth) return x->recent;
    if (x->recentfixed) object_free(std::exchange(x->recentfixed, nullptr));
    x->recentfixed = dictionary_new();
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys_ordered(x->recent, &n, &keys);
    for (long i = 0; i < n; ++i)
        if (!jfont_isfixedwidth || jfont_isfixedwidth(keys[i]->s_name)) dictionary_appendsym(x->recentfixed, keys[i], sym(""));
    if (keys) dictionary_freekeys(x->recent, n, keys);
    return x->recentfixed;
}

KEL_API t_dictionary* fontpanel_getfavorites(void) {
    auto* x = (t_fontpanel*)fontpanel_getinstance();
    return x ? x->favorites : nullptr;
}

// Returns the name unchanged if it is fixed-width, null, or can't be checked; otherwise the
// default fixed-width font, or the name again if no default is available.
KEL_API t_symbol* fontpanel_enforce_fixedwidth(t_symbol* name) {
    if (!name || !jfont_isfixedwidth || jfont_isfixedwidth(name->s_name)) return name;
    const char* fixed = jfont_get_default_fixedwidth_name ? jfont_get_default_fixedwidth_name() : nullptr;
    return fixed ? gensym(fixed) : name;
}

KEL_API void fontpanel_refresh(void) {
    if (s_fontpanel_instance) fontpanel_platform_update(s_fontpanel_instance);
}

// Writes the recent and favourite lists to the preferences folder, under the names fontpanel_new
// reads them from. Without a folder nothing is written. The panel object itself stays alive.
KEL_API void fontpanel_shutdown(void) {
    // A run that never used the font lists has nothing to write back.
    if (!s_fontpanel_instance) return;
    auto* x = (t_fontpanel*)fontpanel_getinstance();
    short path = 0;
    if (!x || preferences_path("", 1, &path) != 0 || !path) return;
    dictionary_write(x->recent, kRecentFile, path);
    dictionary_write(x->favorites, kFavoritesFile, path);
}

// Gives a window class the attributes and messages that let it act as a font panel client. It can
// be called for several classes; the shared record class is made once, and must exist before
// info_of allocates from it.
void fontpanel_clientwindow_initclass(t_class* c, long) {
    if (!c) return;
    if (!s_clientinfo_class) {
        s_clientinfo_class = class_new("fontpanel_clientinfo", nullptr, nullptr, sizeof(t_clientinfo), nullptr, 0);
        class_register(sym("nobox"), s_clientinfo_class);
    }
    struct A {
        const char* name;
        const char* type;
        long flags;
    } attrs[] = {
        {"fonttarget", "object", ATTR_FLAG_READONLY},  {"fontname", "symbol", 0},
        {"fontface", "char", 0},                       {"fontsize", "float64", 0},
        {"fontcolor", "float64", 0},                   {"fontpanel_isclientwindow", "char", ATTR_FLAG_READONLY},
        {"fontpanel_isfixedwidth", "char", 0},
    };
    for (const A& a : attrs) class_addattr(c, attribute_new(a.name, sym(a.type), a.flags, (method)ci_get, (method)ci_set));
    class_addmethod(c, (method)client_showfontpanel, "showfontpanel", A_GIMMEBACK, 0);
    class_addmethod(c, (method)client_hidefontpanel, "hidefontpanel", A_GIMMEBACK, 0);
}

// Stores the font through the window's attributes, so ci_set's checks apply and a size of 0 or
// less keeps the old one. A null name becomes the empty symbol.
KEL_API void fontpanel_clientwindow_setfontinfo(t_object* window, t_symbol* name, long face, double size) {
    if (!window) return;
    object_attr_setsym(window, sym("fontname"), name ? name : sym(""));
    object_attr_setfloat(window, sym("fontsize"), size);
    object_attr_setlong(window, sym("fontface"), face);
    auto* x = s_fontpanel_instance;
    // fontpanel_notify doesn't act on font attributes of the view, so the panel is refreshed here,
    // after all three values are in place and just when this window is the sole target.
    if (x && x->count == 1 && x->targets[0] == window) fontpanel_platform_update(x);
}

// Each output pointer may be null. The face is also the return value, so 0 can mean a plain face
// as well as a null window, in which case the outputs are not written.
KEL_API long fontpanel_clientwindow_getfontinfo(t_object* window, t_symbol** name, double* size, long* face) {
    if (!window) return 0;
    if (name) *name = object_attr_getsym(window, sym("fontname"));
    if (size) *size = object_attr_getfloat(window, sym("fontsize"));
    long f = (long)object_attr_getlong(window, sym("fontface"));
    if (face) *face = f;
    return f;
}

KEL_API void* kel_favoritefont(t_object*, t_symbol* name) {
    fontpanel_addfavorite(name);
    return nullptr;
}
