// Accessors for compound attribute values, patcher views and colours, cord
// straightening flags, version dictionaries, and the help and reference openers.
#include "patcher/kel_refindex.h"
#include "patcher/patcher_impl.h"
#include "patcher/kel_boxtext.h"
#include "prefs/kel_style.h"

#include "data/kel_charset.h"
#include "files/kel_path.h"
#include "kernel/kel_eventcontext.h"
#include "kernel/kel_loader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

using namespace kelpatch;

namespace {

// Attribute setters hold single precision, as the attributes they reach do.
double single(double v) { return (double)(float)v; }

// Exactly n numbers of an attribute.
t_kel_err get_numbers(void* x, t_symbol* name, double* out, long n) {
    long ac = 0;
    t_atom* av = nullptr;
    t_kel_err err = object_attr_getvalueof(x, name, &ac, &av);
    if (err == 0 && ac != n) err = -1;
    if (err == 0)
        for (long i = 0; i < n; i++) out[i] = atom_getfloat(av + i);
    if (av) sysmem_freeptr(av);
    return err;
}

// The local array has room for four atoms, so n must not exceed 4; the callers here pass 2 or 4.
// Values are rounded on the way, so 0.1 arrives as about 0.1000000015.
t_kel_err set_numbers(void* x, t_symbol* name, const double* v, long n) {
    t_atom av[4];
    for (long i = 0; i < n; i++) atom_setfloat(av + i, single(v[i]));
    return object_attr_setvalueof(x, name, n, av);
}

} // namespace

// ---- compound attribute values ----

KEL_API t_kel_err object_attr_getcolor(void* x, t_symbol* name, t_jrgba* c) {
    if (!x || !name || !c) return -1;
    double v[4];
    t_kel_err err = get_numbers(x, name, v, 4);
    // The caller's colour is written on success alone, so a default put there beforehand survives
    // a missing attribute or one without exactly four numbers. The rectangle, point and size
    // getters below work the same way.
    if (err == 0) *c = t_jrgba{v[0], v[1], v[2], v[3]};
    return err;
}

KEL_API t_kel_err object_attr_setcolor(void* x, t_symbol* name, const t_jrgba* c) {
    if (!x || !name || !c) return -1;
    const double v[4] = {c->red, c->green, c->blue, c->alpha};
    return set_numbers(x, name, v, 4);
}

KEL_API t_kel_err object_attr_get_rect(void* x, t_symbol* name, t_rect* r) {
    if (!x || !name || !r) return -1;
    double v[4];
    t_kel_err err = get_numbers(x, name, v, 4);
    if (err == 0) *r = t_rect{v[0], v[1], v[2], v[3]};
    return err;
}

KEL_API t_kel_err object_attr_set_rect(void* x, t_symbol* name, const t_rect* r) {
    if (!x || !name || !r) return -1;
    const double v[4] = {r->x, r->y, r->width, r->height};
    return set_numbers(x, name, v, 4);
}

// The object and the name are checked in object_attr_set_rect, which this call goes through.
KEL_API t_kel_err object_attr_set_xywh(void* x, t_symbol* name, double px, double py, double w, double h) {
    const t_rect r{px, py, w, h};
    return object_attr_set_rect(x, name, &r);
}

KEL_API t_kel_err object_attr_getpt(void* x, t_symbol* name, t_pt* pt) {
    if (!x || !name || !pt) return -1;
    double v[2];
    t_kel_err err = get_numbers(x, name, v, 2);
    if (err == 0) *pt = t_pt{v[0], v[1]};
    return err;
}

KEL_API t_kel_err object_attr_setpt(void* x, t_symbol* name, const t_pt* pt) {
    if (!x || !name || !pt) return -1;
    const double v[2] = {pt->x, pt->y};
    return set_numbers(x, name, v, 2);
}

KEL_API t_kel_err object_attr_getsize(void* x, t_symbol* name, t_size* size) {
    if (!x || !name || !size) return -1;
    double v[2];
    t_kel_err err = get_numbers(x, name, v, 2);
    if (err == 0) *size = t_size{v[0], v[1]};
    return err;
}

KEL_API t_kel_err object_attr_setsize(void* x, t_symbol* name, const t_size* size) {
    if (!x || !name || !size) return -1;
    const double v[2] = {size->width, size->height};
    return set_numbers(x, name, v, 2);
}

KEL_API t_kel_err jrgba_attr_set(t_jrgba* c, long argc, t_atom* argv) {
    // Four atoms are the minimum and further ones are ignored, unlike get_numbers, which wants the
    // exact count. Too few leave the colour as it was.
    if (!c || argc < 4 || !argv) return -1;
    *c = t_jrgba{atom_getfloat(argv), atom_getfloat(argv + 1), atom_getfloat(argv + 2), atom_getfloat(argv + 3)};
    return 0;
}

// The coordinates go into the dictionary as given, without the rounding that set_numbers applies
// to attributes.
KEL_API t_kel_err dictionary_appendtpt(t_dictionary* d, t_symbol* key, const t_pt* pt) {
    if (!d || !key || !pt) return -1;
    t_atom av[2];
    atom_setfloat(av, pt->x);
    atom_setfloat(av + 1, pt->y);
    return dictionary_appendatoms(d, key, 2, av);
}

KEL_API t_kel_err dictionary_gettpt(t_dictionary* d, t_symbol* key, t_pt* pt) {
    if (!d || !key || !pt) return -1;
    long ac = 0;
    t_atom* av = nullptr;
    t_kel_err err = dictionary_getatoms(d, key, &ac, &av);
    if (err != 0) return err;
    // A longer list is accepted and its first two atoms are used; a shorter one fails and leaves
    // the point untouched.
    if (ac < 2) return -1;
    *pt = t_pt{atom_getfloat(av), atom_getfloat(av + 1)};
    return 0;
}

// ---- patcher views, colours and relations ----

KEL_API t_kel_err jpatcher_linkview(t_jpatcher* p, t_object* view) {
    if (!p || !view || !p->impl) return -1;
    auto& v = impl(p)->views;
    // A view is listed once however often it is linked, so a single unlink is enough to remove it.
    if (std::find(v.begin(), v.end(), view) == v.end()) v.push_back(view);
    // The redraw queue element is made when first needed and reused for later views.
    if (!impl(p)->redrawq) impl(p)->redrawq = sysqelem_new(p, (method)jpatcher_redrawqfn);
    return 0;
}

KEL_API t_kel_err jpatcher_unlinkview(t_jpatcher* p, t_object* view) {
    // Having nothing to unlink counts as success. While unlinking_off is set the list is left as
    // it is, and the call still returns 0.
    if (!p || !view || p->unlinking_off || !p->impl) return 0;
    auto& v = impl(p)->views;
    // The remaining views keep their order, so when the first one goes, the next becomes the
    // answer of jpatcher_get_firstview. The view itself is not freed.
    v.erase(std::remove(v.begin(), v.end(), view), v.end());
    return 0;
}

KEL_API t_object* jpatcher_get_firstview(t_jpatcher* p) {
    return p && p->impl && !impl(p)->views.empty() ? impl(p)->views.front() : nullptr;
}

KEL_API t_object* jpatcher_get_view(t_jpatcher* p, long index) {
    if (!p || !p->impl || index < 0) return nullptr;
    auto& v = impl(p)->views;
    // An index past the end gives null, so a caller can count up from 0 until it gets null.
    // Unlinking a view shifts the later ones down by one.
    return index < (long)v.size() ? v[(size_t)index] : nullptr;
}

// The plain background colour is the one for the locked state; the editing colour is kept apart
// and read below.
KEL_API t_kel_err jpatcher_get_bgcolor(t_jpatcher* p, t_jrgba* c) {
    if (!p || !c || !p->impl) return -1;
    *c = impl(p)->locked_bgcolor;
    return 0;
}

KEL_API t_kel_err jpatcher_set_bgcolor(t_jpatcher* p, const t_jrgba* c) {
    if (!p || !c || !p->impl) return -1;
    impl(p)->locked_bgcolor = *c;
    jpatcher_note_edit(p);
    return 0;
}

KEL_API t_kel_err jpatcher_get_editing_bgcolor(t_jpatcher* p, t_jrgba* c) {
    if (!p || !c || !p->impl) return -1;
    *c = impl(p)->editing_bgcolor;
    // A colour the patcher holds itself (from its file, a template or a message) is its style attribute's.
    static t_symbol* const name = gensym("editing_bgcolor");
    double v[4];
    // The attribute replaces the field's colour when it is not inherited, the reverse of
    // jbox_get_color, which asks the attribute when it is. Anything but four numbers leaves the
    // field's colour standing.
    if (object_attr_get(p, name) && !object_attr_getinherited((t_object*)p, name) &&
        object_attr_getdouble_array(p, name, 4, v) == 4)
        *c = t_jrgba{v[0], v[1], v[2], v[3]};
    return 0;
}

// The folder and file name joined; the empty symbol for a patcher without a file.
KEL_API t_symbol* jpatcher_get_filepath(t_jpatcher* p) {
    if (!p) return nullptr;
    if (!p->filename || p->filename == names().empty) return names().empty;
    char full[4096] = "";
    // When the path is 0, the conversion fails or its result is empty, the bare file name is
    // returned instead, so a patcher with a file name still gets a nonempty answer.
    if (p->path && path_toabsolutesystempath((short)p->path, p->filename->s_name, full) == 0 && *full)
        return gensym(full);
    return p->filename;
}

// The class of the object that holds the patcher: its box's object, else its owner.
KEL_API t_symbol* jpatcher_get_parentclass(t_jpatcher* p) {
    if (!p) return nullptr;
    if (p->box && p->box->patcher) {
        t_object* o = jbox_get_object(p->box);
        // The box's object can be the patcher itself. Its class would not name a holder, so the
        // box's own class is given then, as it is when the box has no object.
        if (o && o != (t_object*)p) return object_classname(o);
        return object_classname(p->box);
    }
    if (p->owner) return object_classname(p->owner);
    return names().empty;
}

KEL_API t_object* jpatcher_get_collective(t_jpatcher* p) { return p ? p->collective : nullptr; }

KEL_API t_jbox* jpatcher_get_box_loadsafe(t_jpatcher* p) {
    if (!p) return nullptr;
    if (p->box) return p->box;
    // The box field may not be set yet, so the box is also looked up under this key among the
    // objects attached to the patcher. If nothing is found there, o stays null and so does the
    // result.
    static t_symbol* const key = gensym("###box###");
    t_object* o = nullptr;
    object_obex_lookup(p, key, &o);
    return (t_jbox*)o;
}

// ---- boxes ----

KEL_API char jbox_get_outline(t_jbox* b) {
    BoxExtra* e = b ? extra(b) : nullptr;
    // The outline lives in a part of the extra data that a box may lack; without it the answer is
    // 0.
    return e && e->rare ? e->rare->outline : 0;
}

KEL_API t_kel_err jbox_set_outline(t_jbox* b, char v) {
    BoxExtra* e = b ? extra(b) : nullptr;
    if (!e) return -1;
    // The setter goes through rare_make rather than the pointer, so it works on a box that has had
    // no such part so far. The box is redrawn, but the patcher is not marked as edited.
    e->rare_make().outline = v ? 1 : 0;
    jbox_redraw(b);
    return 0;
}

static bool view_presents(t_object* view) {
    static t_symbol* const presentation = gensym("presentation");
    // A null view counts as not presenting. jbox_get_rect_for_view therefore answers with the
    // patching rectangle when it has no view, while jbox_set_rect_for_view refuses a null view.
    return view && object_attr_getchar(view, presentation);
}

KEL_API t_kel_err jbox_get_rect_for_view(t_jbox* b, t_object* view, t_rect* r) {
    if (!b || !r) return -1;
    return jbox_get_rect_for_sym(b, view_presents(view) ? ps_presentation_rect : ps_patching_rect, r);
}

KEL_API t_kel_err jbox_set_rect_for_view(t_jbox* b, t_object* view, const t_rect* r) {
    if (!b || !view || !r) return -1;
    return jbox_set_rect_for_sym(b, view_presents(view) ? ps_presentation_rect : ps_patching_rect, r);
}

KEL_API long jbox_get_understanding(t_jbox* b, t_symbol* selector) {
    if (!b || !selector) return 0;
    static t_symbol* const understands = gensym("understands");
    t_atom arg, rv;
    atom_setsym(&arg, selector);
    // Preset to 0, so a method that succeeds without filling in an answer reads as no. A failed
    // call is also a no, so the caller cannot tell the two apart.
    atom_setlong(&rv, 0);
    if (object_method_typed(b, understands, 1, &arg, &rv) != 0) return 0;
    return atom_getlong(&rv) ? 1 : 0;
}

static long s_autocompletion_on = 1;

KEL_API t_object* jbox_get_autocompletion(t_jbox* b) {
    if (!b || !s_autocompletion_on) return nullptr;
    static t_symbol* const autocompletion = gensym("autocompletion");
    // The method hands its object back through the second argument and its return value is
    // ignored. If it writes nothing, the result stays null, the same answer as for a box without
    // the method.
    method m = zgetfn((t_object*)b, autocompletion);
    if (!m) return nullptr;
    t_object* result = nullptr;
    ((void* (*)(t_jbox*, t_object**))m)(b, &result);
    return result;
}

KEL_API t_object* jbox_get_dragtarget(t_jbox* b, long locked) {
    if (!b) return nullptr;
    static t_symbol* const dragtarget = gensym("dragtarget");
    // A box with its own dragtarget method decides for itself and is told the locked state; its
    // answer is passed on even when null. Other boxes offer their object.
    if (method m = zgetfn((t_object*)b, dragtarget)) return (t_object*)((void* (*)(t_jbox*, long))m)(b, locked);
    return jbox_get_object(b);
}

KEL_API t_object* jbox_get_textfield(t_jbox* b) { return kelpatch::jbox_text_field(b); }

// ---- cords ----

static t_kel_err cord_point(t_jpatchline* l, t_symbol* which, double* x, double* y) {
    if (!l || !x || !y) return -1;
    double v[2];
    // Both coordinates are fetched before either output is written, so a failure leaves the
    // caller's values alone. Any error of the attribute becomes -1.
    if (get_numbers(l, which, v, 2) != 0) return -1;
    *x = v[0];
    *y = v[1];
    return 0;
}
KEL_API t_kel_err jpatchline_get_startpoint(t_jpatchline* l, double* x, double* y) {
    static t_symbol* const startpoint = gensym("startpoint");
    return cord_point(l, startpoint, x, y);
}
KEL_API t_kel_err jpatchline_get_endpoint(t_jpatchline* l, double* x, double* y) {
    static t_symbol* const endpoint = gensym("endpoint");
    return cord_point(l, endpoint, x, y);
}
KEL_API t_object* jpatchline_get_wiretap(t_jpatchline* l) { return l ? cord_wiretap(l) : nullptr; }

KEL_API char jpatchline_get_straightstart(t_jpatchline* l) { return l ? l->straightstart : 0; }
KEL_API char jpatchline_get_straightend(t_jpatchline* l) { return l ? l->straightend : 0; }
// Reading goes through cord_more_read and writing through cord_more. The three straightening
// setters change the cord alone: they neither notify the patcher nor mark it as edited.
KEL_API double jpatchline_get_straightthresh(t_jpatchline* l) { return l ? cord_more_read(l).straightthresh : 0; }
KEL_API t_kel_err jpatchline_set_straightstart(t_jpatchline* l, char v) {
    if (!l) return -1;
    l->straightstart = v ? 1 : 0;
    return 0;
}
KEL_API t_kel_err jpatchline_set_straightend(t_jpatchline* l, char v) {
    if (!l) return -1;
    l->straightend = v ? 1 : 0;
    return 0;
}
KEL_API t_kel_err jpatchline_set_straightthresh(t_jpatchline* l, double v) {
    if (!l) return -1;
    cord_more(l)->straightthresh = v;
    return 0;
}

// ---- document versions ----

KEL_API long jpatcher_dictionary_version(void) {
    // Packs the version and takes the major part back out. Major 3, minor 2 and revision 1 give
    // 768 + 32 + 1 = 801, and 801 >> 8 is 3. The mask keeps the low four bits.
    long own = ((kVersionMajor * 256 + kVersionMinor * 16 + kVersionRevision) >> 8) & 0xf;
    void* bound = names().pound_PD->s_thing;
    // The symbol can be bound to something other than a dictionary, so the type is checked before
    // the cast. Without a bound dictionary, its appversion or a major number in it, the program's
    // own major version is the answer.
    if (!bound || !is_dictionary(bound)) return own;
    t_dictionary* app = get_dict(as_dict(bound), gensym("appversion"));
    t_atom_long major = 0;
    if (!app || !get_long(app, gensym("major"), major)) return own;
    return (long)major;
}

// Builds a new dictionary on each call and keeps no reference to it, so releasing it falls to the
// caller. It is null when the dictionary cannot be made.
KEL_API t_dictionary* jpatcher_fallback_version(void) {
    t_dictionary* d = dictionary_new();
    if (!d) return nullptr;
    dictionary_appendlong(d, gensym("major"), 5);
    dictionary_appendlong(d, gensym("minor"), 0);
    dictionary_appendlong(d, gensym("revision"), 0);
    dictionary_appendsym(d, gensym("architecture"), gensym("x86"));
    return d;
}

// ---- fonts ----

// The preferences' system font comes with the preferences; until then the default box font.
KEL_API t_symbol* systemfontsym(void) { return gensym("DejaVu Sans"); }
KEL_API const char* systemfontname(void) { return quotestring(systemfontsym()->s_name); }

// ---- help, reference and search ----

KEL_API void classname_openhelp(const char* classname) {
    if (!classname) return;
    char help[NAMETAB_TEXT_MAX] = "";
    std::string name;
    // The name table is asked first, then the box class registered under this name, whose own name
    // is used. If neither knows it, the text given is used, cut at 1024 characters.
    if (nametab_helpname(help, gensym(classname), 0) && *help) {
        name = help;
    } else if (t_class* c = class_findbyname(names().boxns, gensym(classname))) {
        name = class_nameget(c)->s_name;
    } else {
        name.assign(classname, strnlen(classname, 1024));
    }
    error("no help file found for %s", name.c_str());
}

KEL_API void object_openhelp(t_object* o) {
    if (!o) return;
    // There is no return between begin and end, so the help context is closed again even when the
    // object has no class name.
    eventcontext_begin(EVENTCONTEXT_HELP, 0, nullptr, o);
    t_symbol* cls = object_classname(o);
    if (cls && cls != names().empty) classname_openhelp(cls->s_name);
    eventcontext_end();
}

namespace {
// The reference window of a class, in a window of its own, when its class is built.
t_object* open_reference_window(t_symbol* name, const char* page) {
    static t_symbol* const nobox = gensym("nobox");
    static t_symbol* const window = gensym("refbarwindow");
    // The window class is looked up first, so where it is not registered the caller gets null and
    // no object creation is attempted.
    if (!name || name == names().empty || !class_findbyname(nobox, window)) return nullptr;
    t_atom a[3];
    atom_setsym(a, name);
    atom_setsym(a + 1, gensym(page ? page : ""));
    atom_setlong(a + 2, 0);
    return (t_object*)object_new_typed(nobox, window, 3, a);
}
} // namespace

KEL_API void object_openrefpage(t_object* o) {
    if (!o) return;
    // Starts empty, so if no page name is filled in, the window is asked for the class with an
    // empty page.
    char page[512] = "";
    object_getrefpagefilename_ext(o, names().boxns, page);
    open_reference_window(object_classname(o), page);
}

KEL_API void classname_openrefpage(const char* classname) {
    if (classname && *classname) open_reference_window(gensym(classname), nullptr);
}
KEL_API void classname_openrefpage_ext(t_symbol*, const char* classname) { classname_openrefpage(classname); }
KEL_API void classname_openrefpage_entry(const char* classname, t_symbol* category, t_symbol* entry) {
    if (!classname || !*classname) return;
    t_object* w = open_reference_window(gensym(classname), nullptr);
    // The window opens on the class first and is then sent to the entry. Without a category or a
    // nonempty entry it stays on the class.
    if (w && category && entry && *entry->s_name) object_method(w, gensym("showentry"), category, entry);
}
KEL_API long refpage_window_available(void) { return class_findbyname(gensym("nobox"), gensym("refbarwindow")) != nullptr; }
KEL_API long refpage_openindex(void) {
    if (!refpage_window_available()) return 0;
    // Created without arguments, since the index belongs to no single class; showindex then
    // selects what it shows.
    auto* w = (t_object*)object_new_typed(gensym("nobox"), gensym("refbarwindow"), 0, nullptr);
    if (w) object_method(w, gensym("showindex"));
    return w ? 1 : 0;
}
KEL_API void openrefbar(void) {}
KEL_API void object_openquery(t_object*) {}
KEL_API long openhelp(void) { return -1; }
KEL_API long openrefpage(void) { return -1; }

KEL_API t_object* classname_openquery(const char* text) {
    if (!text) return nullptr;
    size_t n = strnlen(text, 1024);
    std::string clipped(text, n);
    // URL encoding can turn one byte into three, such as a space into %20, so this is room for the
    // worst case plus the terminator. "a b" reserves 10 bytes and uses 5 for "a%20b". Reading it
    // through c_str() below stops at the terminator, so the unused zeros do not matter.
    std::string encoded(clipped.size() * 3 + 1, '\0');
    charset_urlencode(clipped.c_str(), encoded.data());
    char buf[1024];
    // The result is cut to 1023 characters, of which "#search/" takes 8, so at most 1015
    // characters of the encoded text fit.
    std::snprintf(buf, sizeof buf, "#search/%s", encoded.c_str());
    t_atom a;
    atom_setsym(&a, gensym(buf));
    // The browser answers the query when it is there.
    if (!class_findbyname(names().nobox, gensym("unibrowser"))) return nullptr;
    return (t_object*)object_new_typed(names().nobox, gensym("unibrowser"), 1, &a);
}
