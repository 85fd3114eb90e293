// The patcher class's attributes: what the inspector shows (with the marks that say
// which ones the document stores) and the internal ones other code reads by name.
// Setters that need values refuse a call without them and keep what was there.
#include "patcher/kel_patcher_hooks.h"
#include "patcher/patcher_impl.h"

#include <algorithm>
#include <string>

using namespace kelpatch;

// The preferences' list of templates, when the preferences are part of the program.
extern "C" __attribute__((weak)) t_kel_err preferences_attr_gettemplate_enum(t_object* x, t_attr* a, long* ac, t_atom** av);

namespace {

// The class API takes accessors as the general method type, while the ones here have the two
// signatures declared next. The cast goes through void (*)(void), the form that GCC's
// function-cast warning accepts.
#define ACCESS(fn) ((method)(void (*)(void))(fn))
using t_getter = t_kel_err (*)(t_object*, t_attr*, long*, t_atom**);
using t_setter = t_kel_err (*)(t_object*, t_attr*, long, t_atom*);

// The accessors take x to be a patcher record and do not test it, so they may be registered on the
// patcher's class and no other.
t_jpatcher* pat(t_object* x) { return (t_jpatcher*)x; }
// Setters return this before they write, so a refused call leaves the old value in place and sends
// no notice.
const t_kel_err kRefused = KEL_ERR_GENERIC;

// The common guard of the numeric setters: the first n atoms must be numbers, and surplus atoms
// pass unread. With n = 1, "12 foo" is accepted and "foo 12" is not. After it succeeds a setter
// may read av[0] to av[n-1] with atom_getlong or atom_getfloat, whichever kind of number was
// given.
bool numbers(long ac, const t_atom* av, long n) {
    // Tested before the loop touches av, so a call with a null array or too few atoms ends here.
    if (ac < n || !av) return false;
    for (long i = 0; i < n; i++)
        if (av[i].a_type != A_LONG && av[i].a_type != A_FLOAT) return false;
    return true;
}

// Field-backed values of the record.
template <char _jpatcher::*F>
t_kel_err char_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    // The field is a template argument, so one body yields a separate plain function per field
    // that fits t_getter. No data has to travel with the attribute to say which field it reads.
    return attr_put_long(ac, av, pat(x)->*F);
}
// The number is stored as given and not reduced to 0 or 1. The toolbar pin settings depend on
// that, as their third choice has index 2.
template <char _jpatcher::*F>
t_kel_err char_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (!numbers(ac, av, 1)) return kRefused;
    pat(x)->*F = (char)atom_getlong(av);
    jpatcher_note_edit(pat(x));
    return 0;
}
// Settings a shown view mirrors: stored as on or off, then the views hear the attribute's name.
template <char _jpatcher::*F>
t_kel_err viewflag_set(t_object* x, t_attr* a, long ac, t_atom* av) {
    if (!numbers(ac, av, 1)) return kRefused;
    // Nonzero numbers end up as 1, so 7 is stored as 1. A value of 0.5 is stored as 0, because
    // atom_getlong drops the fraction first.
    pat(x)->*F = atom_getlong(av) != 0;
    jpatcher_note_edit(pat(x));
    // Sent after the field is written, so a view that reads the attribute back while handling the
    // notice gets the new value. The attribute's own name is the message, which lets one template
    // serve both scrollbars.
    jpatcher_patchernotify(pat(x), a->name);
    return 0;
}
// A new toolbar set: the views show it; the same one again changes nothing.
t_kel_err toolbarid_set(t_object* x, t_attr* a, long ac, t_atom* av) {
    if (ac < 1 || !av || av[0].a_type != A_SYM) return kRefused;
    // Symbols are interned, so equal names are the same pointer and no text has to be compared.
    // Leaving here skips both the edit note and the notice to the views.
    if (pat(x)->toolbarid == av[0].a_w.w_sym) return 0;
    pat(x)->toolbarid = av[0].a_w.w_sym;
    // No toolbar, or one that shows no status, takes the status bar's "shown by default" away.
    auto flags = patcher_hooks()->toolbar_flags;
    // f holds the toolbar set's flags, or -1 when there is no hook to ask. An empty name counts as
    // flags of 0, that is, as a set without bit 0x1.
    long f = !*av[0].a_w.w_sym->s_name ? 0 : flags ? flags(av[0].a_w.w_sym) : -1;
    // With statusbarvisible at 2, an empty name gives f = 0 and the field drops to 0, flags
    // containing 0x1 leave it at 2, and f = -1 leaves it at 2 as well. An explicit 1 stays 1 in
    // all three cases.
    if (f >= 0 && !(f & 0x1) && pat(x)->statusbarvisible == 2) pat(x)->statusbarvisible = 0;
    jpatcher_note_edit(pat(x));
    jpatcher_patchernotify(pat(x), a->name);
    return 0;
}
// The global name goes through the process-wide table; "tallnewobj" re-lays the object boxes.
t_kel_err globalname_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (ac < 1 || !av || av[0].a_type != A_SYM) return kRefused;
    // The field is not written here: globalpatchername_set gets the whole atom list, and its
    // result becomes the setter's own.
    return globalpatchername_set(pat(x), ac, av);
}
t_kel_err tallnewobj_set(t_object* x, t_attr* a, long ac, t_atom* av) {
    if (!numbers(ac, av, 1)) return kRefused;
    pat(x)->tallnewobj = atom_getlong(av) != 0;
    jpatcher_note_edit(pat(x));
    // The field has to hold the new state by now, because the update is handed the patcher alone
    // and not the value.
    jpatcher_updatetallnewobj(pat(x));
    return 0;
}
template <long _jpatcher::*F>
t_kel_err long_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    return attr_put_long(ac, av, pat(x)->*F);
}
// Stores the number without a range check. A field with limits needs a setter of its own, as
// boxanimatetime has, though it is still read through long_get.
template <long _jpatcher::*F>
t_kel_err long_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (!numbers(ac, av, 1)) return kRefused;
    pat(x)->*F = (long)atom_getlong(av);
    jpatcher_note_edit(pat(x));
    return 0;
}
template <double _jpatcher::*F>
t_kel_err double_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    return attr_put_doubles(ac, av, {pat(x)->*F});
}
// Whole numbers are accepted too: a font size given as 12 is stored as 12.0.
template <double _jpatcher::*F>
t_kel_err double_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (!numbers(ac, av, 1)) return kRefused;
    pat(x)->*F = atom_getfloat(av);
    jpatcher_note_edit(pat(x));
    return 0;
}
// A null field reads as the empty symbol, so code that reads the attribute need not tell "never
// set" from "set to nothing".
template <t_symbol* _jpatcher::*F>
t_kel_err sym_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    t_symbol* s = pat(x)->*F;
    return attr_put_sym(ac, av, s ? s : names().empty);
}
// Takes the first atom and ignores the rest; text_set is the one for fields that may hold several
// words. The empty symbol passes the type test, so a field can be emptied this way.
template <t_symbol* _jpatcher::*F>
t_kel_err sym_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (ac < 1 || !av || av[0].a_type != A_SYM) return kRefused;
    pat(x)->*F = av[0].a_w.w_sym;
    jpatcher_note_edit(pat(x));
    return 0;
}
template <t_rect _jpatcher::*F>
t_kel_err rect_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    const t_rect& r = pat(x)->*F;
    return attr_put_doubles(ac, av, {r.x, r.y, r.width, r.height});
}
// The atoms are x, y, width and height, the order rect_get writes, so a value that was read can be
// set back unchanged. With fewer than four numbers the whole call is refused, so a rectangle is
// not left half updated.
template <t_rect _jpatcher::*F>
t_kel_err rect_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (!numbers(ac, av, 4)) return kRefused;
    pat(x)->*F = t_rect{atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    jpatcher_note_edit(pat(x));
    return 0;
}

// Texts given as several words become one symbol.
t_symbol* joined(long ac, t_atom* av) {
    // Relies on the caller having checked that there is at least one atom and that the first is a
    // symbol. A single word comes back as the very symbol that was passed in, even if it contains
    // spaces.
    if (ac == 1) return av[0].a_w.w_sym;
    long size = 0;
    char* text = nullptr;
    t_symbol* s = av[0].a_w.w_sym;
    // The atoms "hello", 3 and "world" become the one symbol "hello 3 world"; the flag keeps
    // quotes from being put around words. Size 0 and a null pointer make atom_gettext allocate the
    // buffer. Since s starts as the first word, a failed conversion still gives a symbol.
    if (atom_gettext(ac, av, &size, &text, OBEX_UTIL_ATOM_GETTEXT_SYM_NO_QUOTE) == KEL_ERR_NONE && text) s = gensym(text);
    // The buffer is this function's to free, and gensym has kept its own copy of the characters.
    // It is freed on the error path too, should one have been allocated.
    if (text) sysmem_freeptr(text);
    return s;
}
// Only the first atom must be a symbol, so a description such as "version 2 of 3" is accepted with
// its numbers and joined.
template <t_symbol* _jpatcher::*F>
t_kel_err text_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (ac < 1 || !av || av[0].a_type != A_SYM) return kRefused;
    pat(x)->*F = joined(ac, av);
    jpatcher_note_edit(pat(x));
    return 0;
}

// Custom values.
t_kel_err title_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (ac < 1 || !av || av[0].a_type != A_SYM) return kRefused;
    // Unlike text_set, this leaves the storing to jpatcher_set_title and passes its result on.
    return jpatcher_set_title(pat(x), joined(ac, av));
}
t_kel_err filepath_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    t_symbol* s = jpatcher_get_filepath(pat(x));
    return attr_put_sym(ac, av, s ? s : names().empty);
}
t_kel_err openrect_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (!numbers(ac, av, 4)) return kRefused;
    return jpatcher_setopenrect(pat(x), atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3));
}
t_kel_err gridsize_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    return attr_put_doubles(ac, av, {pat(x)->gridsize[0], pat(x)->gridsize[1]});
}
// The value "15" gives 15 by 15 and "15 20" gives 15 by 20. "15 foo" also gives 15 by 15, because
// the second atom fails the number test and the width is used again.
t_kel_err gridsize_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (!numbers(ac, av, 1)) return kRefused;
    // One value sets both axes.
    double w = atom_getfloat(av), h = numbers(ac, av, 2) ? atom_getfloat(av + 1) : w;
    return jpatcher_setgridsize(pat(x), w, h);
}
t_kel_err boxanimatetime_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (!numbers(ac, av, 1)) return kRefused;
    // -5 is stored as 0 and 20000 as 10000. The cast and the L suffixes matter: std::clamp needs
    // its three arguments to be of one type.
    pat(x)->boxanimatetime = std::clamp((long)atom_getlong(av), 0L, 10000L);
    return 0;
}
// The locked and dirty states change through the view and the accessors only.
t_kel_err accept_nothing(t_object*, t_attr*, long, t_atom*) { return 0; }
// In the table this is paired with accept_nothing, so a call that sets "locked" reports success
// and changes nothing. "dirty" is set up the same way.
t_kel_err locked_get(t_object* x, t_attr*, long* ac, t_atom** av) { return attr_put_long(ac, av, jpatcher_get_locked(pat(x))); }
t_kel_err dirty_get(t_object* x, t_attr*, long* ac, t_atom** av) { return attr_put_long(ac, av, jpatcher_getdirty(pat(x))); }
t_kel_err presentation_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    return attr_put_long(ac, av, jpatcher_getpresentation(pat(x)));
}
t_kel_err presentation_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (!numbers(ac, av, 1)) return kRefused;
    return jpatcher_setpresentation(pat(x), atom_getlong(av) != 0);
}
// Editing is forbidden for the whole tree at once and allowed again only by "allowedit".
t_kel_err noedit_set(t_object* x, t_attr*, long ac, t_atom* av) {
    // Asking for 0 is refused and not silently accepted, so the caller can tell that the ban was
    // not lifted.
    if (!numbers(ac, av, 1) || atom_getlong(av) == 0) return kRefused;
    jpatcher_noedit(pat(x));
    return 0;
}
t_kel_err showontab_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    return attr_put_long(ac, av, jpatcher_getshowontab(pat(x)));
}
// An exception among the setters: a missing or non-numeric value is not refused but counts as 0,
// and showroot_set treats it likewise. The number goes on unreduced, so values other than 0 and 1
// reach jpatcher_setshowontab.
t_kel_err showontab_set(t_object* x, t_attr*, long ac, t_atom* av) {
    jpatcher_setshowontab(pat(x), numbers(ac, av, 1) ? (long)atom_getlong(av) : 0);
    return 0;
}
t_kel_err showroot_set(t_object* x, t_attr*, long ac, t_atom* av) {
    jpatcher_set_showrootpatcherontab(pat(x), numbers(ac, av, 1) && atom_getlong(av) != 0);
    return 0;
}
t_kel_err zoomfactor_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    return attr_put_doubles(ac, av, {jpatcher_getzoomfactor(pat(x))});
}
t_kel_err zoomfactor_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (!numbers(ac, av, 1)) return kRefused;
    return jpatcher_setzoomfactor(pat(x), atom_getfloat(av));
}
t_kel_err viewrect_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    // Starts as four zeros, which are what the reader gets if the call below leaves the rectangle
    // untouched; its result is not looked at.
    t_rect r{};
    jpatcher_getrect_imp(pat(x), &r, 0);
    return attr_put_doubles(ac, av, {r.x, r.y, r.width, r.height});
}
t_kel_err viewrect_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (!numbers(ac, av, 4)) return kRefused;
    return jpatcher_setrect(pat(x), atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3));
}
// For numbers that are not kept in a field: F runs on each read, so the result is current but
// costs whatever F costs.
template <long (*F)(t_jpatcher*)>
t_kel_err count_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    return attr_put_long(ac, av, F(pat(x)));
}
long box_count(t_jpatcher* p) { return jpatcher_get_count(p); }
// Walks the whole box list on each read. Without an impl there is no list, and the count is 0.
long fg_count(t_jpatcher* p) {
    long n = 0;
    if (p->impl)
        for (t_jbox* b : impl(p)->boxes)
            if (!b->background) n++;
    return n;
}
// Worked out by subtraction: with 12 boxes, 9 of them not in the background, this gives 3. It
// therefore includes the walk fg_count makes.
long bg_count(t_jpatcher* p) { return box_count(p) - fg_count(p); }
long view_count(t_jpatcher* p) { return p->impl ? (long)impl(p)->views.size() : 0; }
long window_view_count(t_jpatcher* p) {
    long n = 0;
    static t_symbol* const owns = gensym("viewownswindow");
    // The first call asks whether the view has the attribute at all, so views of a class without
    // it are skipped before a value is requested.
    if (p->impl)
        for (t_object* v : impl(p)->views)
            if (object_attr_get(v, owns) && object_attr_getlong(v, owns)) n++;
    return n;
}
template <void* (*F)(t_jpatcher*)>
t_kel_err obj_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    // The atom needs room before it can be written, because a caller may pass in no array of its
    // own. A null result from F is still stored as one object atom, so code reading "box" or
    // "firstline" has to test the pointer and not the count.
    if (!attr_room(ac, av, 1)) return KEL_ERR_OUTOFMEM;
    atom_setobj(*av, F(pat(x)));
    *ac = 1;
    return 0;
}
void* box_of(t_jpatcher* p) { return p->box; }
void* first_object(t_jpatcher* p) { return jpatcher_get_firstobject(p); }
void* last_object(t_jpatcher* p) { return jpatcher_get_lastobject(p); }
void* first_line(t_jpatcher* p) { return jpatcher_get_firstline(p); }
void* first_view(t_jpatcher* p) { return jpatcher_get_firstview(p); }
void* parent_patcher(t_jpatcher* p) { return jpatcher_getparentpatcher(p); }
void* controller_of(t_jpatcher* p) { return p->impl ? impl(p)->controller : nullptr; }
void* saver_of(t_jpatcher* p) { return p->saver; }
t_kel_err saver_set(t_object* x, t_attr*, long ac, t_atom* av) {
    // An empty call, or a first atom that is not an object, clears the saver and does not count as
    // an error. The pointer is stored as it is and nothing here keeps the object alive, so whoever
    // sets it has to clear it before the object goes away.
    pat(x)->saver = ac > 0 && av && av[0].a_type == A_OBJ ? av[0].a_w.w_obj : nullptr;
    return 0;
}
template <t_symbol* (*F)(t_jpatcher*)>
t_kel_err symfn_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    // Turning null into the empty symbol here lets the functions passed as F return null for
    // "none".
    t_symbol* s = F(pat(x));
    return attr_put_sym(ac, av, s ? s : names().empty);
}
// The associated object may title the patcher itself ("titleassoc"); else the title, or the name.
t_symbol* full_title(t_jpatcher* p) {
    static t_symbol* const titleassoc = gensym("titleassoc");
    // Both impl and its viewstate can be absent, so each is tested before the next step.
    t_object* assoc = p->impl && impl(p)->viewstate ? impl(p)->viewstate->assoc : nullptr;
    if (assoc && object_valid(assoc))
        if (method m = zgetfn(assoc, titleassoc)) {
            // The object answers through this pointer, and the method's own return value is
            // ignored. Text it hands over is copied by gensym and then freed here. If the pointer
            // stays null, the patcher's own title is used as though there were no such method.
            char* text = nullptr;
            ((void* (*)(t_object*, t_jpatcher*, char**))m)(assoc, p, &text);
            if (text) {
                t_symbol* s = gensym(text);
                sysmem_freeptr(text);
                return s;
            }
        }
    // A null title and an empty one both count as missing; either way the name is used.
    return p->title && p->title != names().empty ? p->title : p->name;
}
// Reading "filename" can therefore give a title that was never stored in that field, while setting
// the attribute writes the field itself.
t_symbol* file_name(t_jpatcher* p) { return p->filename && p->filename != names().empty ? p->filename : p->title; }
// The file path of the patcher, or while it has none of its own, that of the patcher holding it.
t_symbol* save_file_path(t_jpatcher* p) {
    t_symbol* s = jpatcher_getfilepath(p);
    // An unsaved patcher two levels inside a saved one takes two steps up to find a path. The
    // climb stops at a patcher that sits in no box, and the empty or null path found there is the
    // result. The depth limit ends the loop even if the parents should form a ring.
    for (int depth = 0; (!s || s == names().empty) && p->box && depth <= JPATCHER_MAX_DEPTH; depth++) {
        t_jpatcher* parent = jpatcher_getparentpatcher(p);
        if (!parent) break;
        p = parent;
        s = jpatcher_getfilepath(p);
    }
    return s;
}
t_symbol* kel_class(t_jpatcher* p) { return object_classname(p); }
t_symbol* parent_class(t_jpatcher* p) {
    t_jpatcher* parent = jpatcher_getparentpatcher(p);
    return parent ? object_classname(parent) : nullptr;
}
t_kel_err parentclass_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    return attr_put_sym(ac, av, parent_class(pat(x)));
}
t_kel_err vol_get(t_object* x, t_attr*, long* ac, t_atom** av) { return attr_put_long(ac, av, pat(x)->path); }
// An abstraction never opened for editing reads as not editable.
t_kel_err editedabstraction_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    t_jpatcher* p = pat(x);
    return attr_put_long(ac, av, p->impl && impl(p)->viewstate && impl(p)->viewstate->editedabstraction ? 1 : 0);
}
t_kel_err editedabstraction_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (!numbers(ac, av, 1) || !pat(x)->impl) return kRefused;
    // Reading copes with a patcher that has no viewstate by testing the pointer. Writing goes
    // through views_state(), which hands back a reference, so impl is the one pointer the guard
    // above has to check.
    impl(pat(x))->views_state().editedabstraction = atom_getlong(av) != 0;
    return 0;
}
t_kel_err noedit_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    t_jpatcher* p = pat(x);
    bool edited = p->impl && impl(p)->viewstate && impl(p)->viewstate->editedabstraction;
    // The value can differ from the noedit field. An abstraction whose field is 0 reads as 1 until
    // editedabstraction is set, and as 0 from then on; a patcher whose field is set reads as 1
    // either way.
    return attr_put_long(ac, av, p->noedit || (p->abstraction && !edited) ? 1 : 0);
}
void* top_patcher(t_jpatcher* p) { return jpatcher_get_toppatcher(p); }

// Colours kept by the patcher. "boguscolor" is one colour shared by every patcher.
t_jrgba s_boguscolor{0.73, 0.62, 0.52, 0.35};

// Maps an attribute name to the storage behind it, which lets all the colours share one getter and
// one setter. Interned symbols make the pointer comparisons valid. A null result means an unknown
// name or a patcher without impl, and the latter holds for the shared colour too.
t_jrgba* own_colour(t_jpatcher* p, t_symbol* name) {
    if (!p->impl) return nullptr;
    PatcherImpl* d = impl(p);
    if (name == gensym("default_plcolor")) return &d->default_plcolor;
    if (name == gensym("default_sigplcolor")) return &d->default_sigplcolor;
    if (name == gensym("default_matrixplcolor")) return &d->default_matrixplcolor;
    if (name == gensym("default_multichannelplcolor")) return &d->default_multichannelplcolor;
    if (name == gensym("locked_iocolor")) return &d->locked_iocolor;
    if (name == gensym("unlocked_iocolor")) return &d->unlocked_iocolor;
    if (name == gensym("boguscolor")) return &s_boguscolor;
    return nullptr;
}
// The value comes from the first source that has one: jpatcher_getdefaultcolor, where 0 means it
// filled in c, then the patcher's own storage, then opaque black. Code that must know whether the
// patcher itself was given a cord colour uses jpatcher_givencordcolour instead.
t_kel_err colour_get(t_object* x, t_attr* a, long* ac, t_atom** av) {
    t_jrgba c{0, 0, 0, 1};
    if (jpatcher_getdefaultcolor(pat(x), a->name, &c) != 0) {
        t_jrgba* own = own_colour(pat(x), a->name);
        if (own) c = *own;
    }
    return attr_put_doubles(ac, av, {c.red, c.green, c.blue, c.alpha});
}
// Cord colours repaint every cord; port colours and the shared colour redraw the patcher.
t_kel_err colour_set(t_object* x, t_attr* a, long ac, t_atom* av) {
    t_jrgba* own = own_colour(pat(x), a->name);
    // Three numbers are enough. The name is checked along with them, so nothing is written when no
    // storage belongs to it.
    if (!own || !numbers(ac, av, 3)) return kRefused;
    atomstojrgba(ac, av, own);
    // rfind with position 0 can match at the start alone, which makes this a prefix test. It picks
    // out the four cord colours; the two port colours and "boguscolor" take the other branch. A
    // new cord colour needs the "default_" prefix to get its cords updated.
    if (std::string(a->name->s_name).rfind("default_", 0) == 0) {
        for (t_jpatchline* l = jpatcher_get_firstline(pat(x)); l; l = jpatchline_get_nextline(l))
            jpatchline_patchlineupdate(l, 0);
    } else {
        jpatcher_patchernotify(pat(x), gensym("redraw"));
    }
    return 0;
}

// A null setter is passed for the attributes that are read-only. The type name says what kind of
// atoms the accessors exchange, so it has to agree with the getter given beside it.
void add(t_class* c, const char* name, const char* type, t_getter get, t_setter set, long flags = 0) {
    class_addattr(c, attribute_new(name, gensym(type), flags, ACCESS(get), ACCESS(set)));
}
// These marks are attributes of the attribute and are attached by its name, so add, or
// class_addattr, must have run for that name first. Style and category may be null and are then
// left out; the label is required.
void look(t_class* c, const char* name, const char* style, const char* label, const char* category) {
    if (style) class_attr_addattr_format(c, name, "style", gensym("symbol"), 0, "c", style);
    class_attr_addattr_format(c, name, "label", gensym("symbol"), 0, "c", label);
    if (category) class_attr_addattr_format(c, name, "category", gensym("symbol"), 0, "c", category);
}
// The value is text that is parsed as a long, so the default "1" switches the mark on.
void mark(t_class* c, const char* name, const char* attrattr, const char* value = "1") {
    class_attr_addattr_parse(c, name, attrattr, gensym("long"), 0, value);
}

} // namespace

namespace kelpatch {

const t_jrgba* jpatcher_givencordcolour(t_jpatcher* p, t_symbol* name) {
    // Port colours and "boguscolor" are turned away here, although own_colour would find them.
    if (std::string(name->s_name).rfind("default_", 0) != 0) return nullptr;
    const t_jrgba* c = own_colour(p, name);
    // A negative alpha stands for a colour that was not given, so such an entry yields null as an
    // unknown name does. An alpha of 0 still counts as given. The pointer leads into the patcher's
    // own data and is good only while that lives.
    return c && c->alpha >= 0 ? c : nullptr;
}

// Works from tables: a loop registers the rows with their marks, and the calls after it add
// further marks by name. Those calls must stay behind the loop that creates the attributes they
// mention, and a renamed row has to be renamed there too.
void jpatcher_addattributes(t_class* c) {
    using P = _jpatcher;
    // A null style, category or save leaves that mark off, and a null set goes with the read-only
    // flag.
    struct Published {
        const char* name;
        const char* type;
        t_getter get;
        t_setter set;
        const char* category;
        const char* label;
        const char* style;
        const char* save;   // "selfsave" or "save"
        long flags;
    };
    const long RO = ATTR_FLAG_READONLY;
    // The choice of setter decides what a change sets off. char_set and its like store and note
    // the edit, viewflag_set tells the views as well, and a setter named after its attribute adds
    // limits or side effects. Swapping a named setter for a template one would lose those.
    const Published published[] = {
        {"openinpresentation", "char", char_get<&P::openinpresentation>, char_set<&P::openinpresentation>, "View",
         "Open in Presentation", "onoff", "selfsave", 0},
        {"title", "symbol", sym_get<&P::title>, title_set, "Description", "Title", nullptr, "selfsave", 0},
        {"filepath", "symbol", filepath_get, nullptr, "Description", "File Path", nullptr, "selfsave", RO},
        {"openrect", "float64", rect_get<&P::openrect>, openrect_set, "View", "Fixed Initial Window Location", "rect",
         "selfsave", 0},
        {"devicewidth", "float64", double_get<&P::devicewidth>, double_set<&P::devicewidth>, "View", "Device Width",
         nullptr, nullptr, 0},
        {"gridsize", "float64", gridsize_get, gridsize_set, "Editing", "Grid Size", nullptr, "selfsave", 0},
        {"gridonopen", "char", char_get<&P::gridonopen>, char_set<&P::gridonopen>, "View", "Show Grid on Open", "onoff",
         "selfsave", 0},
        {"gridsnaponopen", "char", char_get<&P::gridsnaponopen>, char_set<&P::gridsnaponopen>, "View",
         "Snap to Grid on Open", "onoff", "selfsave", 0},
        {"objectsnaponopen", "char", char_get<&P::objectsnaponopen>, char_set<&P::objectsnaponopen>, "View",
         "Snap to Objects on Open", "onoff", "selfsave", 0},
        {"defaultfocusbox", "symbol", sym_get<&P::defaultfocusbox>, sym_set<&P::defaultfocusbox>, "View",
         "Default Focus Box", "text_onesymbol", "selfsave", 0},
        {"enablehscroll", "char", char_get<&P::enablehscroll>, viewflag_set<&P::enablehscroll>, "View",
         "Show Horizontal Scrollbar", "onoff", "selfsave", 0},
        {"enablevscroll", "char", char_get<&P::enablevscroll>, viewflag_set<&P::enablevscroll>, "View",
         "Show Vertical Scrollbar", "onoff", "selfsave", 0},
        {"boxanimatetime", "long", long_get<&P::boxanimatetime>, boxanimatetime_set, "Editing", "Box Animate Time", nullptr,
         "selfsave", 0},
        {"fontname", "symbol", sym_get<&P::fontname>, sym_set<&P::fontname>, "Font", "Default Font Name", "font",
         "selfsave", 0},
        {"fontface", "long", long_get<&P::fontface>, long_set<&P::fontface>, "Font", "Default Font Style", "enumindex",
         "selfsave", 0},
        {"fontsize", "float64", double_get<&P::fontsize>, double_set<&P::fontsize>, "Font", "Default Font Size", "enum",
         "selfsave", 0},
        {"toolbarvisible", "char", char_get<&P::toolbarvisible>, char_set<&P::toolbarvisible>, "View",
         "Show Toolbar on Open", "onoff", "selfsave", 0},
        {"lefttoolbarpinned", "char", char_get<&P::lefttoolbarpinned>, char_set<&P::lefttoolbarpinned>, "View",
         "Pin Left Toolbar on Open", "enumindex", "selfsave", 0},
        {"toptoolbarpinned", "char", char_get<&P::toptoolbarpinned>, char_set<&P::toptoolbarpinned>, "View",
         "Pin Top Toolbar on Open", "enumindex", "selfsave", 0},
        {"righttoolbarpinned", "char", char_get<&P::righttoolbarpinned>, char_set<&P::righttoolbarpinned>, "View",
         "Pin Right Toolbar on Open", "enumindex", "selfsave", 0},
        {"bottomtoolbarpinned", "char", char_get<&P::bottomtoolbarpinned>, char_set<&P::bottomtoolbarpinned>, "View",
         "Pin Bottom Toolbar on Open", "enumindex", "selfsave", 0},
        {"tallnewobj", "char", char_get<&P::tallnewobj>, tallnewobj_set, "Editing", "Tall Object Box", "onoff",
         "selfsave", 0},
        {"subpatcher_template", "symbol", sym_get<&P::subpatcher_template>, sym_set<&P::subpatcher_template>, "Editing",
         "Subpatcher Template", "enum", "selfsave", 0},
        {"toolbarid", "symbol", sym_get<&P::toolbarid>, toolbarid_set, "View", "Toolbar ID", nullptr, nullptr, 0},
        {"showontab", "long", showontab_get, showontab_set, "View", "Show on Parent Patcher Tab", "onoff", "selfsave", 0},
        {"showrootpatcherontab", "char", char_get<&P::showrootpatcherontab>, showroot_set, nullptr,
         "Show Root Patcher on Tab", "onoff", nullptr, 0},
        {"helpsidebarclosed", "char", char_get<&P::helpsidebarclosed>, char_set<&P::helpsidebarclosed>, "Editing",
         "Help File Sidebar Closed", "onoff", "selfsave", 0},
        {"description", "symbol", sym_get<&P::description>, text_set<&P::description>, "Description", "Description",
         "text_onesymbol", "save", 0},
        {"digest", "symbol", sym_get<&P::digest>, text_set<&P::digest>, "Description", "Digest", "text_onesymbol", "save", 0},
        {"tags", "symbol", sym_get<&P::tags>, text_set<&P::tags>, "Description", "Tags", "text_onesymbol", "save", 0},
        {"workspacedisabled", "char", char_get<&P::workspacedisabled>, char_set<&P::workspacedisabled>, "Editing",
         "Disable Workspace", "onoff", "selfsave", 0},
        {"globalpatchername", "symbol", sym_get<&P::globalpatchername>, globalname_set, "Description",
         "Global Patcher Name", nullptr, "selfsave", 0},
        {"isolateaudio", "char", char_get<&P::isolateaudio>, char_set<&P::isolateaudio>, "Editing",
         "Isolate Start and Stop of Patcher Audio", "onoff", "selfsave", 0},
        {"inlettargetwidth", "float64", double_get<&P::inlettargetwidth>, double_set<&P::inlettargetwidth>, nullptr,
         "Inlet/Outlet Width", nullptr, nullptr, 0},
        {"inletscaleratio", "float64", double_get<&P::inletscaleratio>, double_set<&P::inletscaleratio>, nullptr,
         "Inlet/Outlet Scale Ratio", nullptr, nullptr, 0},
        {"inletinset", "float64", double_get<&P::inletinset>, double_set<&P::inletinset>, nullptr, "Inlet/Outlet Inset",
         nullptr, nullptr, 0},
    };
    for (const Published& a : published) {
        add(c, a.name, a.type, a.get, a.set, a.flags);
        look(c, a.name, a.style, a.label, a.category);
        if (a.save) {
            mark(c, a.name, a.save);
            // "save" implies "selfsave" but not the reverse: "description" gets both marks,
            // "gridsize" gets "selfsave" alone, and "devicewidth", with a null entry, gets
            // neither.
            if (std::string(a.save) == "save") mark(c, a.name, "selfsave");
        }
    }
    const std::pair<const char*, const char*> colours[] = {
        {"default_plcolor", "Default Patchline Color"},
        {"default_sigplcolor", "Default Signal Patchline Color"},
        {"default_matrixplcolor", "Default Matrix Patchline Color"},
        {"default_multichannelplcolor", "Default Multichannel Patchline Color"},
        {"locked_iocolor", "Locked Inlet Outlet Color"},
        {"unlocked_iocolor", "Unlocked Inlet Outlet Color"},
        {"boguscolor", "Bogus Object Color"},
    };
    for (const auto& [name, label] : colours) {
        // An array attribute of four float64 values. Both offsets are 0 because no field of the
        // record backs it; colour_get and colour_set find the storage by name through own_colour.
        class_addattr(c, attr_offset_array_new(name, gensym("float64"), 4, 0, ACCESS(colour_get), ACCESS(colour_set), 0, 0));
        look(c, name, "rgba", label, "Color");
        mark(c, name, "invisible");
    }
    // The cord colours are named defaults: a change of one reaches every patcher still using it.
    const std::pair<const char*, const char*> cords[] = {
        {"default_plcolor", "0.2 0.2 0.2 1."},
        {"default_sigplcolor", "0.33 0.52 0.28 1."},
        {"default_matrixplcolor", "0.28 0.44 0.68 1."},
        {"default_multichannelplcolor", "0.22 0.58 0.5 1."},
    };
    // The type "atom" has the text split into separate values, here four numbers in the order red,
    // green, blue, alpha.
    for (const auto& [name, value] : cords) class_attr_addattr_parse(c, name, "defaultname", gensym("atom"), 0, value);
    for (const char* name : {"devicewidth", "toolbarid", "showrootpatcherontab", "inlettargetwidth", "inletscaleratio",
                             "inletinset"})
        mark(c, name, "invisible");
    for (const char* name : {"inlettargetwidth", "inletscaleratio", "inletinset"}) mark(c, name, "paint");
    for (const char* name : {"openinpresentation", "enablehscroll", "enablevscroll", "fontname", "fontface", "fontsize",
                             "toolbarvisible", "tallnewobj"})
        mark(c, name, "basic");
    for (const char* name : {"fontname", "fontface", "fontsize"}) mark(c, name, "paint");
    // The format needs one "c" per string that follows. The style "enumindex" keeps the position
    // and not the word, so 3 means "bold italic". Changing the order would change the meaning of
    // values already stored in documents.
    class_attr_addattr_format(c, "fontface", "enumvals", gensym("symbol"), 0, "cccc", "regular", "bold", "italic",
                              "bold italic");
    // These are the sizes offered for choice and not a limit: double_set stores 15 just as well.
    class_attr_addattr_parse(c, "fontsize", "enumvals", gensym("long"), 0, "8 9 10 11 12 13 14 16 18 20 24 30 36 48 64 72");
    // Kept by position again: 0 is "last saved", 1 is "pin" and 2 is "unpin".
    for (const char* name : {"lefttoolbarpinned", "toptoolbarpinned", "righttoolbarpinned", "bottomtoolbarpinned"})
        class_attr_addattr_format(c, name, "enumvals", gensym("symbol"), 0, "ccc", "last saved", "pin", "unpin");
    class_attr_addattr_format(c, "tallnewobj", "default", gensym("symbol"), 0, "c", "0");
    // The subpatcher templates to choose from are the template files there are when asked.
    class_attr_addattr_atoms(c, "subpatcher_template", "enumvals", gensym("atom"), 0, 0, nullptr);
    // The empty "enumvals" added just before has to exist for this lookup to find it. The
    // preferences function is a weak symbol, null when it is not linked in, and then the list
    // stays empty. Otherwise it becomes the getter of "enumvals" and is run when the choices are
    // read.
    if (t_attr* ev = class_attr_attr_get(c, gensym("subpatcher_template"), gensym("enumvals")))
        if (preferences_attr_gettemplate_enum)
            object_method(ev, gensym("setmethod"), gensym("get"), (method)preferences_attr_gettemplate_enum);

    // Internal attributes: code reads them by name; users do not see them.
    const long INTERNAL = ATTR_GET_OPAQUE_USER | ATTR_SET_OPAQUE_USER;
    // There is no column for a label, a style or saving, so these attributes get none of those
    // marks from the loop below.
    struct Internal {
        const char* name;
        const char* type;
        t_getter get;
        t_setter set;
        long flags;
    };
    // Few rows use the opaque flags: "classnamespace" and "saver" for both reading and setting,
    // "pathname" for reading. The others are kept out of sight by the "invisible" mark alone and
    // can still be reached by name, and set unless they are read-only.
    const Internal internal[] = {
        {"box", "object", obj_get<box_of>, nullptr, RO},
        {"locked", "char", locked_get, accept_nothing, RO},
        {"presentation", "char", presentation_get, presentation_set, 0},
        {"count", "long", count_get<box_count>, nullptr, RO},
        {"fgcount", "long", count_get<fg_count>, nullptr, RO},
        {"bgcount", "long", count_get<bg_count>, nullptr, RO},
        {"numviews", "long", count_get<view_count>, nullptr, RO},
        {"numwindowviews", "long", count_get<window_view_count>, nullptr, RO},
        {"firstobject", "object", obj_get<first_object>, nullptr, RO},
        {"lastobject", "object", obj_get<last_object>, nullptr, RO},
        {"firstline", "object", obj_get<first_line>, nullptr, RO},
        {"firstview", "object", obj_get<first_view>, nullptr, RO},
        {"name", "symbol", sym_get<&P::name>, nullptr, RO},
        {"abstraction", "char", char_get<&P::abstraction>, char_set<&P::abstraction>, 0},
        {"fileversion", "long", long_get<&P::fileversion>, long_set<&P::fileversion>, 0},
        {"noedit", "char", noedit_get, noedit_set, 0},
        {"cansave", "char", char_get<&P::cansave>, nullptr, RO},
        {"dirty", "char", dirty_get, accept_nothing, RO},
        {"bglocked", "char", char_get<&P::bglocked>, char_set<&P::bglocked>, 0},
        {"rect", "float64", viewrect_get, viewrect_set, 0},
        {"defrect", "float64", rect_get<&P::defrect>, rect_set<&P::defrect>, 0},
        {"parentpatcher", "object", obj_get<parent_patcher>, nullptr, RO},
        {"toppatcher", "object", obj_get<top_patcher>, nullptr, RO},
        {"classnamespace", "symbol", sym_get<&P::classnamespace>, sym_set<&P::classnamespace>, INTERNAL},
        {"statusbarvisible", "char", char_get<&P::statusbarvisible>, char_set<&P::statusbarvisible>, 0},
        {"toolbars_unpinned_last_save", "char", char_get<&P::toolbars_unpinned_last_save>,
         char_set<&P::toolbars_unpinned_last_save>, 0},
        {"zoomfactor", "float64", zoomfactor_get, zoomfactor_set, 0},
        {"fulltitle", "symbol", symfn_get<full_title>, nullptr, RO},
        {"editedabstraction", "char", editedabstraction_get, editedabstraction_set, 0},
        {"vol", "long", vol_get, nullptr, RO},
        {"savefilepath", "symbol", symfn_get<save_file_path>, nullptr, RO},
        {"pathname", "symbol", symfn_get<jpatcher_getpathname>, nullptr, ATTR_GET_OPAQUE_USER | RO},
        {"deviceheight", "float64", double_get<&P::deviceheight>, double_set<&P::deviceheight>, 0},
        {"kelclass", "symbol", symfn_get<kel_class>, nullptr, RO},
        {"parentclass", "symbol", parentclass_get, nullptr, RO},
        {"controller", "object", obj_get<controller_of>, nullptr, RO},
        {"filetype", "symbol", symfn_get<jpatcher_getfiletype>, nullptr, RO},
        {"importing", "char", char_get<&P::importing>, char_set<&P::importing>, 0},
        {"save_frozen_text", "char", char_get<&P::save_frozen_text>, char_set<&P::save_frozen_text>, 0},
        {"showcpuusage", "char", char_get<&P::showcpuusage>, char_set<&P::showcpuusage>, 0},
        {"ishelpfile", "char", char_get<&P::ishelpfile>, char_set<&P::ishelpfile>, 0},
        {"lockededit", "char", char_get<&P::lockededit>, char_set<&P::lockededit>, 0},
        {"saver", "object", obj_get<saver_of>, saver_set, INTERNAL},
        {"newviewdisabled", "char", char_get<&P::newviewdisabled>, char_set<&P::newviewdisabled>, 0},
        {"filename", "symbol", symfn_get<file_name>, sym_set<&P::filename>, 0},
    };
    for (const Internal& a : internal) {
        add(c, a.name, a.type, a.get, a.set, a.flags);
        // Has to follow add, since the mark is attached to the attribute by name.
        mark(c, a.name, "invisible");
    }
    class_attr_addattr_format(c, "newviewdisabled", "default", gensym("symbol"), 0, "c", "0");
}

} // namespace kelpatch
