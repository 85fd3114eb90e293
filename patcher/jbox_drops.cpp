// What every box answers for the patcher, the view and scripting: messages passed to its
// object, help pages, subpatchers, drag and drop onto the box (attribute names, messages,
// prototypes, colours) and its context menu in a locked patcher.
#include "patcher/kel_controller.h"
#include "patcher/kel_patcher_hooks.h"
#include "patcher/patcher_impl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/atomarray.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_loader.h"
#include "kernel/kel_obex.h"
#include "patcher/kel_jdrag.h"

using namespace kelpatch;

namespace {

// Symbols are unique for their text, so results of this can be compared with == throughout the
// file instead of comparing strings.
t_symbol* S(const char* s) { return gensym(s); }

// A box without a separate object stands in for it, so callers get something to ask in either case
// and need no null test of the result.
t_object* object_or_box(t_jbox* b) { return b->object ? b->object : (t_object*)b; }

bool view_locked(t_jbox* b, t_object* view) {
    // The view is asked first because several views of one patcher can differ in their lock.
    // Without a view that has the attribute, the patcher's own state decides, and a box outside a
    // patcher counts as unlocked.
    if (view && object_attr_get(view, S("locked"))) return object_attr_getchar(view, S("locked")) != 0;
    return b->patcher && jpatcher_get_locked(b->patcher);
}

// The object that takes drops: the box's "dragtarget" answer, else its object, else the box.
t_object* drag_target(t_jbox* b, bool locked) {
    // The method is optional, and a null answer from it also falls through to the object. The lock
    // state is passed along so a box can name a different target for each mode.
    if (method m = zgetfn((t_object*)b, S("dragtarget")))
        if (t_object* t = ((t_object * (*)(t_jbox*, long)) m)(b, locked ? 1 : 0)) return t;
    return object_or_box(b);
}

long ask_drag(t_object* target, const char* selector, t_jdrag* d, t_object* view) {
    method m = target ? zgetfn(target, S(selector)) : nullptr;
    // A target without the method answers 0, which means the drag is refused. The result goes
    // through t_atom_long because long can be narrower than a pointer, as on 64-bit Windows.
    return m ? (long)(t_atom_long)((void* (*)(t_object*, t_jdrag*, t_object*))m)(target, d, view) : 0;
}

// Tolerates a null object or name, so atoms that hold no symbol can be tested without a check at
// the call.
bool has_attr(t_object* o, t_symbol* name) { return o && name && object_attr_get(o, name); }

typedef void (*t_namefn)(t_object*, char*);

void copy_name(char* out, const char* text, long size) {
    // snprintf cuts long text to fit and still ends it with a zero: with a size of 8, "subpatcher"
    // becomes "subpatc". Null text gives an empty string.
    if (out && size > 0) std::snprintf(out, (size_t)size, "%s", text ? text : "");
}

// Attribute names of the box whose "style" is "rgba", visible and not aliases.
std::vector<t_symbol*> colour_attributes(t_jbox* b) {
    std::vector<t_symbol*> out;
    long n = 0;
    t_symbol** names = nullptr;
    object_attr_getnames(b, &n, &names);
    for (long i = 0; i < n; ++i) {
        long ac = 0;
        t_atom* av = nullptr;
        // Starts false, so an attribute without a "style" is skipped like one with a different
        // style.
        bool rgba = false;
        if (object_attr_attr_getvalueof(b, names[i], S("style"), &ac, &av) == KEL_ERR_NONE && ac > 0)
            rgba = atom_getsym(av) == S("rgba");
        // The value block belongs to this loop and is freed even when the read gave no atoms. The
        // count and pointer are then cleared, because the next read would otherwise take the freed
        // block for room it may fill.
        if (av) sysmem_freeptr(av);
        bool invisible = object_attr_attr_getlong(b, names[i], S("invisible")) != 0;
        ac = 0;
        av = nullptr;
        // Here it is the mere presence of an "alias" value that counts, not what it says.
        bool alias = object_attr_attr_getvalueof(b, names[i], S("alias"), &ac, &av) == KEL_ERR_NONE && ac > 0;
        if (av) sysmem_freeptr(av);
        if (rgba && !invisible && !alias) out.push_back(names[i]);
    }
    if (names) sysmem_freeptr(names);
    return out;
}

// The prototype a drag names: its first item's text reduced to a file name, without a
// prototype file's suffix.
t_symbol* prototype_name(t_jdrag* d) {
    const char* text = jdrag_getitemstring(d, 0, 0, 0);
    if (!text || !*text) return nullptr;
    std::string n = text;
    // A path such as "looks/Dark.kelproto" is reduced to "Dark.kelproto" here and to "Dark" by the
    // loop below.
    if (size_t slash = n.find_last_of('/'); slash != std::string::npos) n = n.substr(slash + 1);
    for (const char* suffix : {".kelproto", ".kelpat"})
        if (n.size() > std::strlen(suffix) && n.compare(n.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
            n.resize(n.size() - std::strlen(suffix));
    // A text that ends in a slash leaves nothing after the cut and gives null. A name that is
    // nothing but a suffix keeps it, since the loop asks for a longer text.
    return n.empty() ? nullptr : S(n.c_str());
}

// The label of an attribute of the box, or its name.
std::string attr_label(t_jbox* b, t_symbol* name) {
    long ac = 0;
    t_atom* av = nullptr;
    std::string label = name->s_name;
    // The attribute's name is already in place and is replaced only by a label that exists and is
    // not empty, so a menu entry built from it does not end blank.
    if (object_attr_attr_getvalueof(b, name, S("label"), &ac, &av) == KEL_ERR_NONE && ac > 0 && atom_getsym(av) &&
        atom_getsym(av)->s_name[0])
        label = atom_getsym(av)->s_name;
    if (av) sysmem_freeptr(av);
    return label;
}

// A message box made at the drop and connected from its outlet to the box's first inlet.
// The box and its cord are one undoable step.
t_object* connect_message(t_jdrag* d, t_jbox* b, t_object* view, t_symbol* selector, long ac, t_atom* av,
                          long index = 0) {
    t_object* c = b->patcher ? jpatcher_get_controller(b->patcher) : nullptr;
    jpatchercontroller_begintransaction_localized(c, S("insertobject"));
    // The location is set before the message box is made because creation takes its place from the
    // drag.
    jdrag_setboxlocation(d, b);
    t_object* made = jdrag_createmessage(d, view, selector, ac, av, index);
    // Without a controller the message box can still be made and is returned, but it has no cord.
    if (made && c) jpatchercontroller_connectobjects(c, (t_jbox*)made, 0, b, 0, nullptr);
    jpatchercontroller_endtransaction(c);
    return made;
}

// A box freed while its drop runs: a marker in the box's extension table goes with it.
struct Marker {
    t_object ob;
    bool* alive;
};
// Made by the first drop and shared by later ones.
t_class* s_marker = nullptr;
void marker_free(Marker* m) {
    // Runs when the box's table lets go of the marker. A null pointer means the drop is already
    // over and nobody is waiting for the answer.
    if (m->alive) *m->alive = false;
}

} // namespace

// ---- messages ----

KEL_API void* jbox_message(t_jbox* b, t_symbol*, long ac, t_atom* av) {
    // The first atom is the message name, so it must be a symbol. The error code travels as a
    // pointer because the method's return type is void*.
    if (!b || ac < 1 || atom_gettype(av) != A_SYM) return (void*)(t_atom_long)KEL_ERR_GENERIC;
    if (!b->object) return nullptr;
    // For "set 5" the object gets the message "set" with one argument, the 5. The object's own
    // result is dropped, and a box without an object quietly does nothing.
    typedmess(b->object, atom_getsym(av), (short)(ac - 1), av + 1);
    return nullptr;
}

static void* jbox_help(t_jbox* b, t_symbol*, long, t_atom*) {
    object_openhelp(object_or_box(b));
    return nullptr;
}
static void* jbox_reference(t_jbox* b, t_symbol*, long, t_atom*) {
    object_openrefpage(object_or_box(b));
    return nullptr;
}
static void* jbox_openquery(t_jbox* b, t_symbol*, long, t_atom*) {
    object_openquery(object_or_box(b));
    return nullptr;
}

// Called by the kernel's subpatcher lookup as (index, argument): a box answers its
// object's subpatcher, when its object is not the box itself.
static void* jbox_subpatcher(t_jbox* b, long index, void* arg) {
    t_object* o = b ? b->object : nullptr;
    // A box that is its own object must stop here: looking up "subpatcher" on it would find this
    // very function and call it without end.
    if (!o || o == (t_object*)b) return nullptr;
    // An object that is itself a patcher has just one subpatcher, at index 0; null at index 1 ends
    // a caller's count. Other objects are asked through their own method with the index unchanged.
    if (jpatcher_is_patcher(o)) return index == 0 ? o : nullptr;
    method m = zgetfn(o, S("subpatcher"));
    return m ? ((void* (*)(t_object*, long, void*))m)(o, index, arg) : nullptr;
}

static t_kel_err jbox_understands(t_jbox* b, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    // Asks the contained object and not the box. A box without an object, or a question without a
    // symbol, answers 0 rather than an error.
    long yes = b && b->object && ac > 0 && atom_gettype(av) == A_SYM && zgetfn(b->object, atom_getsym(av));
    atom_setlong(rv, yes ? 1 : 0);
    return KEL_ERR_NONE;
}

KEL_API void jbox_swapme(t_jbox* b, t_object* replacement) {
    if (!b || !replacement || !b->patcher) return;
    // "replace" takes a typed list: the patcher dictionary, then the box.
    t_atom av[2];
    atom_setobj(av, replacement);
    atom_setobj(av + 1, b);
    object_method_typed(b->patcher, S("replace"), 2, av, nullptr);
}

// The class of the contained object, or of the box when it has none. A null box gives null, which
// matches no class name, so the tests below need no check of their own.
static t_symbol* contained_class(t_jbox* b) { return b ? object_classname(object_or_box(b)) : nullptr; }

KEL_API long jbox_containsbpatcher(t_jbox* b) {
    if (!b) return 0;
    if (contained_class(b) == S("bpatcher")) return 1;
    t_object* o = object_or_box(b);
    if (jpatcher_is_patcher(o)) {
        // The object can be the embedded patcher itself, whose class name does not say how it is
        // shown. The box that holds that patcher is asked instead.
        t_jbox* holder = jpatcher_get_box((t_jpatcher*)o);
        return holder && object_classname(holder) == S("bpatcher");
    }
    return 0;
}
KEL_API long jbox_containsvsttilde(t_jbox* b) { return contained_class(b) == S("vst~"); }
KEL_API long jbox_containskeltilde(t_jbox* b) {
    t_symbol* c = contained_class(b);
    return c == S("kel~") || c == S("bkld~");
}

// ---- context menu ----

KEL_API long jbox_boxcontextmenu(t_jbox* b, t_object* view) {
    if (!b) return 0;
    t_object* o = object_or_box(b);
    enum { kMax = 256 };
    t_symbol* texts[kMax] = {};
    t_symbol* shortcuts[kMax] = {};
    char checks[kMax] = {};
    // A host's items for the box's parameter come first.
    long params = 0;
    const t_patcher_hooks* h = patcher_hooks();
    if (h->parameter_menu_items) h->parameter_menu_items(o, &params, texts, shortcuts, checks);
    // The count comes from a host's function, so it is forced into the range of the arrays before
    // it is used as an offset into them.
    params = std::clamp<long>(params, 0, kMax);
    long count = params;
    method own = zgetfn(o, S("locked_contextmenu"));
    // The count goes in as the number of parameter items and is read back as the total. With 3
    // parameter items and 2 of its own, the object writes at offsets 0 and 1 of its shifted arrays
    // and leaves 5.
    if (own) {
        ((void (*)(t_object*, long*, t_symbol**, t_symbol**, char*))own)(o, &count, texts + params, shortcuts + params,
                                                                        checks + params);
        // An object that lowers the count cannot drop the parameter items, and one that raises it
        // too far is held to the array size.
        if (count < params) count = params;
        count = std::min<long>(count, kMax);
    }
    // The toolkit's menu shows the items next to the box and answers the chosen one.
    if (count <= 0 || !h->box_context_menu) return count > 0 ? count : 0;
    long chosen = h->box_context_menu(b, view, count, texts, shortcuts, checks);
    // The menu counts from 1 and the parameter action from 0, so the first item is passed as 0. A
    // choice below 1 runs neither action.
    if (chosen >= 1 && chosen <= params && h->parameter_menu_action) h->parameter_menu_action(o, chosen - 1);
    // The object gets the number as counted over the whole menu: with 3 parameter items, its first
    // own item arrives as 4, not 1.
    if (chosen > params && own)
        ((void (*)(t_object*, long*, t_symbol**, t_symbol**, char*))own)(o, &chosen, texts + params, shortcuts + params,
                                                                        checks + params);
    return count;
}

static long jbox_boxcontextmenu_m(t_jbox* b, t_object* view) { return jbox_boxcontextmenu(b, view); }

// ---- drop role ----

static t_kel_err droprole_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    t_jbox* b = (t_jbox*)x;
    t_object* o = object_or_box(b);
    // dropview is set while jbox_dragdrop runs, so during a drop the answer follows the view that
    // received it. Otherwise the patcher's lock state decides.
    bool locked = view_locked(b, (t_object*)b->dropview);
    long n = 0;
    t_atom* vals = nullptr;
    object_attr_getvalueof(o, S(locked ? "droprole_locked" : "droprole_unlocked"), &n, &vals);
    // An unlocked box puts "box" in front of the object's own roles, so two roles need 3 atoms
    // there and 2 when locked. If the object has no such attribute, n stays 0.
    long total = locked ? n : n + 1;
    if (*ac < total || !*av) {
        // A block that is too small is freed and replaced here, so whatever the caller passes must
        // come from sysmem.
        if (*av) sysmem_freeptr(*av);
        *av = (t_atom*)sysmem_newptr((long)sizeof(t_atom) * std::max<long>(total, 1));
    }
    long k = 0;
    if (!locked) atom_setsym(&(*av)[k++], S("box"));
    for (long i = 0; i < n; ++i) (*av)[k++] = vals[i];
    *ac = k;
    if (vals) sysmem_freeptr(vals);
    return KEL_ERR_NONE;
}

// ---- accepting drags ----

KEL_API long jbox_acceptsdrag(t_jbox* b, t_jdrag* d, t_object* view) {
    if (!b || !d) return 0;
    bool locked = view_locked(b, view);
    t_object* target = drag_target(b, locked);
    // In a locked patcher none of the editing actions below are offered; the target alone decides.
    if (locked) return ask_drag(target, "acceptsdrag_locked", d, view);

    if (jdrag_matchdragrole(d, S("attribute"), 0) || jdrag_matchdragrole(d, S("message"), 0)) {
        long n = 0;
        t_atom* names = nullptr;
        jdrag_attribute_getnames(d, &n, &names);
        long answer = 0;
        if (n > 0) {
            // Gives the index of the first dragged name that the object lacks as an attribute, or
            // n when it has them all. The index is used again below to test that name as a
            // message.
            auto all_attrs = [&](t_object* o) {
                for (long i = 0; i < n; ++i)
                    if (!has_attr(o, atom_getsym(names + i))) return i;
                return n;
            };
            // If "size" and "bang" are dragged and the target has only the attribute "size", this
            // is 1. "bang" is then looked up as a method, and if found the drag is offered as a
            // message.
            long failed = all_attrs(target);
            if (failed == n || (target != (t_object*)b && all_attrs((t_object*)b) == n)) {
                jdrag_add(d, (t_object*)b, S("drag_attr_connectmessage"), "Connect a message box to this object", nullptr);
                answer = 1;
            } else if (zgetfn(target, atom_getsym(names + failed))) {
                jdrag_add(d, (t_object*)b, S("drag_connectmessage"), "Connect a message box to this object", nullptr);
                answer = 1;
            }
        }
        // Reached by the accepting and the refusing paths alike, which is why the answer is kept
        // in a variable instead of being returned early.
        if (names) sysmem_freeptr(names);
        return answer;
    }
    if (jdrag_matchdragrole(d, S("prototype"), 0)) {
        t_symbol* name = prototype_name(d);
        auto exists = patcher_hooks()->prototype_exists;
        // Prototypes belong to a class, so the class of the target is part of the question. With
        // no hook to ask, the drag is refused.
        if (!name || !exists || !exists(object_classname(target), name)) return 0;
        char text[512];
        format_tr(text, sizeof text, "Apply the %s prototype to this object", name->s_name);
        jdrag_add(d, (t_object*)b, S("drag_applyprototype"), text, nullptr);
        return 1;
    }
    if (jdrag_matchdragrole(d, S("color"), 0)) {
        t_object* dragged = jdrag_getobject(d, 0);
        std::vector<t_symbol*> attrs = colour_attributes(b);
        // The label of the dragged colour is compared with attribute names, not with their
        // displayed labels.
        t_symbol* label = dragged && object_attr_get(dragged, S("label")) ? object_attr_getsym(dragged, S("label")) : nullptr;
        auto at = label && label->s_name[0] ? std::find(attrs.begin(), attrs.end(), label) : attrs.end();
        if (at != attrs.end()) {
            // Only the matching entry moves and the rest keep their order: with "bgcolor textcolor
            // color" and the label "color" the result is "color bgcolor textcolor".
            std::rotate(attrs.begin(), at, at + 1);   // the labelled attribute first
        } else {
            // No attribute stands out as the one meant, so the drag is told to show the menu.
            object_attr_setchar(d, S("forcemenu"), 1);
        }
        for (t_symbol* a : attrs) {
            char text[512];
            format_tr(text, sizeof text, "Set %s", attr_label(b, a).c_str());
            // The attribute's symbol is passed as the action's data, and drag_applycolor gets it
            // back to know what to set.
            jdrag_add(d, (t_object*)b, S("drag_applycolor"), text, a);
        }
        return attrs.empty() ? 0 : 1;
    }
    return ask_drag(target, "acceptsdrag_unlocked", d, view);
}

static long jbox_acceptsdrag_m(t_jbox* b, t_jdrag* d, t_object* view) { return jbox_acceptsdrag(b, d, view); }

static void jbox_dragenter(t_jbox* b, t_jdrag*, t_object*, t_object*, long, long) {
    // Both handlers only change the flag and ask for a redraw. jbox_dragdrop clears the flag
    // itself at the end of a drop.
    b->draghilite = 1;
    jbox_redraw(b);
}
static void jbox_dragexit(t_jbox* b, t_jdrag*, t_object*, t_object*) {
    b->draghilite = 0;
    jbox_redraw(b);
}
static void jbox_dragmove(t_jbox*, t_jdrag*, t_object*, t_object*, long, long, long*) {}

// The order matters: the marker has to be in the box's table before the drop is processed, since
// the action may free the box. Nothing may touch the box afterwards until the marker has been
// asked.
static void jbox_dragdrop(t_jbox* b, t_jdrag* d, t_object* view, t_object* source, long x, long y) {
    if (!s_marker) {
        // The class is made on the first drop. The size has to cover the whole Marker, not just
        // its object header.
        s_marker = class_new("jbox_dropmarker", nullptr, (method)marker_free, sizeof(Marker), nullptr, 0);
        class_register(S("nobox"), s_marker);
    }
    bool alive = true;
    auto* m = (Marker*)object_alloc(s_marker);
    m->alive = &alive;
    object_obex_store(b, S("#jbox_dropmarker"), (t_object*)m);
    // Kept on the box for the length of the drop so that droprole_get can read the lock state of
    // the right view.
    b->dropview = view;
    jdrag_process_drop(d, (t_object*)b, view, S("dropaction"), source, (double)x, (double)y);
    if (!alive) return;   // the drop action freed the box
    // Cleared first because the next line frees the marker, and its free function would otherwise
    // report the box as gone.
    m->alive = nullptr;
    object_obex_store(b, S("#jbox_dropmarker"), nullptr);   // frees the marker
    b->draghilite = 0;
    jbox_redraw(b);
    b->dropview = nullptr;
}

// ---- drop actions: (box, drag, item counter, view, data) ----
// The "drag_" actions: the methods a drag offers and calls by name when the box takes the drop.

namespace {

// The patcher makes the boxes for a dropped attribute or message (the view's own drop
// handlers); each is connected from its outlet to the box's first inlet, with the drop's
// view as the controller's view. The boxes and their cords are one undoable step.
void patcher_boxes_connected(t_jbox* b, t_jdrag* d, t_symbol* ask, long first, long count, t_object* view, void* data) {
    t_object* c = b->patcher ? jpatcher_get_controller(b->patcher) : nullptr;
    // Checked before the transaction opens, so a patcher that cannot make the boxes leaves no
    // empty step behind.
    if (!c || !zgetfn((t_object*)b->patcher, ask)) return;
    jpatchercontroller_begintransaction_localized(c, S("insertobject"));
    for (long i = first; i < first + count; ++i) {
        jdrag_setboxlocation(d, b);
        auto* made = (t_object*)object_method(b->patcher, ask, d, (void*)(t_atom_long)i, view, data);
        // An item that gives no usable box is skipped and the rest go on. The loop must not return
        // from here, since the transaction below has to be closed.
        if (!made || !object_valid(made)) continue;
        // The controller's view is switched just for the connection and put back afterwards,
        // because the controller is shared and other edits rely on its view.
        t_object* was = jpatchercontroller_getpatcherview(c);
        if (view) jpatchercontroller_setpatcherview(c, view);
        jpatchercontroller_connectobjects(c, (t_jbox*)made, 0, b, 0, nullptr);
        jpatchercontroller_setpatcherview(c, was);
    }
    // Takes the box out of the drag again, so that what is made later from the same drag is not
    // placed relative to it.
    jdrag_setboxlocation(d, nullptr);
    jpatchercontroller_endtransaction(c);
}

} // namespace

static void drag_attr_connectmessage(t_jbox* b, t_jdrag* d, long, t_object* view, void* data) {
    // An attribute box for every dragged attribute.
    patcher_boxes_connected(b, d, S("drag_attr_attrui"), 0, jdrag_itemcount(d), view, data);
}

static void drag_connectmessage(t_jbox* b, t_jdrag* d, long counter, t_object* view, void* data) {
    // Handles the one item that the counter names, whereas the attribute action above goes through
    // the whole drag in a single call.
    patcher_boxes_connected(b, d, S("drag_message"), counter, 1, view, data);
}

// The given atoms (an atom array: selector first) as one message box connected to the box.
static void drag_generic_connectmessage(t_jbox* b, t_jdrag* d, long, t_object* view, void* data) {
    long ac = 0;
    t_atom* av = nullptr;
    // The data is an untyped pointer, so it is tested for being a live object of the class
    // "atomarray" before it is cast.
    if (!data || !object_valid((t_object*)data) || object_classname((t_object*)data) != S("atomarray") ||
        atomarray_getatoms((t_atomarray*)data, &ac, &av) != KEL_ERR_NONE) return;
    // The atoms "set 1 2" become the message "set" with two arguments. An empty array, or one that
    // starts with a number, makes nothing.
    if (ac > 0 && atom_gettype(av) == A_SYM) connect_message(d, b, view, atom_getsym(av), ac - 1, av + 1);
}

static void drag_jbox_connect(t_jbox* b, t_jdrag* d, long, t_object* view, void*) {
    for (long i = 0; i < jdrag_itemcount(d); ++i) {
        const std::string text = jdrag_getitemstring(d, i, 0, 0);
        // The whole text of an item becomes the selector, spaces included, with no arguments.
        // Since connect_message opens and closes its own transaction, the items are not grouped
        // here.
        connect_message(d, b, view, S(text.c_str()), 0, nullptr, i);
    }
}

// Sends the message named by the data to the box once for each dragged item, with the item's text
// as a single symbol argument.
static void drag_jbox_message(t_jbox* b, t_jdrag* d, long, t_object*, void* data) {
    auto* selector = (t_symbol*)data;
    if (!selector) return;
    for (long i = 0; i < jdrag_itemcount(d); ++i) {
        t_atom a;
        atom_setsym(&a, S(jdrag_getitemstring(d, i, 0, 0)));
        object_method_typed(b, selector, 1, &a, nullptr);
    }
}

static void drag_applyprototype(t_jbox* b, t_jdrag* d, long, t_object* view, void*) {
    t_symbol* name = prototype_name(d);
    t_object* c = b->patcher ? jpatcher_get_controller(b->patcher) : nullptr;
    // Both the name and a controller are needed, because the prototype is applied through the
    // controller's editing call and there is no direct way as there is for colours.
    if (!name || !c) return;
    t_object* was = jpatchercontroller_getpatcherview(c);
    if (view) jpatchercontroller_setpatcherview(c, view);
    jpatchercontroller_applyboxprototype(c, b, name, 0);
    if (view) jpatchercontroller_setpatcherview(c, was);
}

static void drag_applycolor(t_jbox* b, t_jdrag* d, long, t_object*, void* data) {
    t_object* dragged = jdrag_getobject(d, 0);
    auto* attr = (t_symbol*)data;
    double rgba[4];
    // Exactly four components are needed. A dragged object without a full "color" value changes
    // nothing, so the box cannot end up with a partly filled colour.
    if (!dragged || !attr || object_attr_getdouble_array(dragged, S("color"), 4, rgba) != 4) return;
    // Through the patcher's controller: the colour change is an undoable step.
    t_object* c = b->patcher ? jpatcher_get_controller(b->patcher) : nullptr;
    if (!c) {
        // A box outside a patcher has no controller and so no undo; the colour is set on it
        // directly.
        object_attr_setdouble_array(b, attr, 4, rgba);
        return;
    }
    t_atom av[4];
    for (int i = 0; i < 4; i++) atom_setfloat(av + i, rgba[i]);
    jpatchercontroller_setattr(c, b, attr, 4, av);
}

// The "drag_" names must match the symbols given to jdrag_add in jbox_acceptsdrag, since a drop
// finds its action by name. A_CANT marks methods with C arguments that a typed message cannot
// supply, which keeps users from calling them.
void jbox_adddropmethods(t_class* c) {
    class_addmethod(c, KEL_METHOD(jbox_message), "message", A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(jbox_help), "help", A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(jbox_reference), "reference", A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(jbox_openquery), "openquery", A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(jbox_subpatcher), "subpatcher", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbox_understands), "understands", A_GIMMEBACK, 0);
    class_addmethod(c, KEL_METHOD(jbox_boxcontextmenu_m), "boxcontextmenu", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbox_acceptsdrag_m), "acceptsdrag", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbox_dragenter), "dragenter", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbox_dragexit), "dragexit", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbox_dragmove), "dragmove", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbox_dragdrop), "dragdrop", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(drag_attr_connectmessage), "drag_attr_connectmessage", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(drag_connectmessage), "drag_connectmessage", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(drag_generic_connectmessage), "drag_generic_connectmessage", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(drag_jbox_connect), "drag_jbox_connect", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(drag_jbox_message), "drag_jbox_message", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(drag_applycolor), "drag_applycolor", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(drag_applyprototype), "drag_applyprototype", A_CANT, 0);
    // The null setter makes the attribute read-only, and the flags hide setting it from code and
    // users.
    t_attr* a = attribute_new("droprole", S("atom"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, (method)droprole_get, nullptr);
    class_addattr(c, a);
}

// Both buffers must hold size bytes. They are emptied first, so a caller finds valid strings even
// when the function returns early or has no display name to give.
KEL_API void jbox_get_helpname_for_namespace(t_jbox* b, t_symbol* ns, char* helpname, char* displayname, long size) {
    copy_name(helpname, "", size);
    copy_name(displayname, "", size);
    if (!b || !helpname || size <= 0) return;
    t_object* o = object_or_box(b);
    if (!ns || ns == S("box")) {
        // The object's help methods take a buffer but no length, so they write into this local one
        // of 256 bytes and the result is then cut to the caller's size.
        char buf[256] = {0};
        method help = zgetfn(o, S("helpname"));
        // A patcher gives a help name at most; the display name stays empty and there is no
        // fallback to the description.
        if (jpatcher_is_patcher(o)) {
            if (help) ((t_namefn)help)(o, buf);
            copy_name(helpname, buf, size);
            return;
        }
        if (method shown = zgetfn(o, S("helpdisplayname"))) {
            char d[256] = {0};
            ((t_namefn)shown)(o, d);
            copy_name(displayname, d, size);
        }
        if (help) {
            ((t_namefn)help)(o, buf);
            copy_name(helpname, buf, size);
        } else {
            // Without a "helpname" method, the description of the box serves as its help name.
            copy_name(helpname, jbox_getdescription(b)->s_name, size);
        }
        return;
    }
    // Other name spaces: the first word of the box's text, else the object's class.
    if (t_symbol* text = b->textfield ? jbox_get_text(b) : nullptr) {
        // For the text "metro 500" the name is "metro". Text without a space is taken whole,
        // because substr accepts the npos that find gives.
        std::string t = text->s_name;
        copy_name(helpname, t.substr(0, t.find(' ')).c_str(), size);
    } else {
        copy_name(helpname, object_classname(o)->s_name, size);
    }
}

// Gathers help categories from the class, the general help name, the first word of the text and a
// patcher's tags, in that order and without repeats. When nothing is found, the count stays 0 and
// the array pointers stay null.
KEL_API void nametab_generalhelpforbox(t_jbox* b, long* count, t_symbol*** names, t_symbol*** generalhelp) {
    if (count) *count = 0;
    if (names) *names = nullptr;
    if (generalhelp) *generalhelp = nullptr;
    if (!b || !count || !generalhelp) return;
    std::vector<t_symbol*> found;
    auto collect = [&found](long kind, t_symbol* key) {
        if (!key || !*key->s_name) return;
        // Asked twice: first without room to learn the count, then with an array of that size. The
        // smaller of the two counts is used, so the loop stays inside the array if the second
        // answer is larger.
        long n = nametab_gethelpcategories(kind, key, 0, nullptr);
        if (n <= 0) return;
        std::vector<t_symbol*> cats((size_t)n);
        n = std::min(n, nametab_gethelpcategories(kind, key, n, cats.data()));
        for (long i = 0; i < n; i++)
            if (std::find(found.begin(), found.end(), cats[(size_t)i]) == found.end()) found.push_back(cats[(size_t)i]);
    };
    t_object* o = object_or_box(b);
    collect(NAMETAB_HELP_CLASSNAME, object_classname(o));
    // The object's own general help name comes first. The box is asked only if that gives null and
    // the box is a separate object.
    t_symbol* general = object_attr_get(o, S("generalhelpname")) ? object_attr_getsym(o, S("generalhelpname")) : nullptr;
    if (!general && o != (t_object*)b && object_attr_get((t_object*)b, S("generalhelpname")))
        general = object_attr_getsym((t_object*)b, S("generalhelpname"));
    collect(NAMETAB_HELP_GENERAL, general);
    if (t_symbol* text = b->textfield ? jbox_get_text(b) : nullptr) {
        std::string t = text->s_name;
        collect(NAMETAB_HELP_TEXT, gensym(t.substr(0, t.find(' ')).c_str()));
    }
    if (jpatcher_is_patcher(o))
        if (t_symbol* tags = object_attr_getsym(o, S("tags"))) {
            std::string all = tags->s_name;
            // Splits the tags at spaces. In "audio  synth" the second space gives a piece of
            // length zero, which is skipped, so two tags are collected.
            for (size_t at = 0; at < all.size();) {
                size_t end = all.find(' ', at);
                if (end == std::string::npos) end = all.size();
                if (end > at) collect(NAMETAB_HELP_TAG, gensym(all.substr(at, end - at).c_str()));
                at = end + 1;
            }
        }
    if (found.empty()) return;
    // The result arrays come from sysmem and pass to the caller, who has to free them.
    t_symbol** out = (t_symbol**)sysmem_newptr((long)(found.size() * sizeof(t_symbol*)));
    std::copy(found.begin(), found.end(), out);
    // The file names are optional and run parallel to the categories: entry i of one belongs to
    // entry i of the other, with the empty symbol where the lookup sets no file.
    if (names) {
        t_symbol** files = (t_symbol**)sysmem_newptr((long)(found.size() * sizeof(t_symbol*)));
        for (size_t i = 0; i < found.size(); i++) {
            t_symbol* file = gensym("");
            nametab_getcategoryhelp(found[i], &file, nullptr);
            files[i] = file;
        }
        *names = files;
    }
    *count = (long)found.size();
    *generalhelp = out;
}
