// Style records, the per-object inheritance tables, the tables styles are found in,
// the global style of defaults, and the getter and setter of every style attribute.
// A style attribute an object does not hold itself is read from the object's style and
// that style's ancestors, then its patcher and the patcher's style, then the patcher's
// style override or the global style.
#include "prefs/kel_style.h"
#include "prefs/style_impl.h"

#include <cstdio>
#include <cstring>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/kel_hooks.h"
#include "kernel/kel_obex.h"
#include "prefs/kel_prefs.h"
#include "prefs/kel_prefs_hooks.h"
#include "sched/kel_qelem.h"
#include "sched/kel_systhread.h"

using namespace kelstyle;

namespace kelstyle {

// Built on first use. The symbols are interned, so the code compares names by address instead of
// by text.
const Syms& syms() {
    static const Syms s;
    return s;
}

// Null until style_initclass has run; until then style_isstyle is false for every object and
// style_new returns null.
t_class* s_style_class = nullptr;
t_class* s_inheritab_class = nullptr;
// Styles stored without a patcher, under their plain names. A patcher's own table uses the keys
// made by style_hash.
t_hashtab* s_shared = nullptr;
t_hashtab* s_factory = nullptr;
t_hashtab* s_hidden = nullptr;
// The last level of a read: whatever it answers, even an error, is the result.
t_style* s_style_global = nullptr;

// Components run from 0 to 1, so 205 / 255. is about 0.80.
const t_jrgba s_style_default_color = {205 / 255., 229 / 255., 232 / 255., 1};
const t_jrgba s_style_default_bgcolor = {74 / 255., 79 / 255., 77 / 255., 1};
const t_jrgba s_style_default_stripecolor = {79 / 255., 81 / 255., 79 / 255., 1};
const t_jrgba s_style_default_textcolor_darkonlight = {0, 0, 0, 1};
const t_jrgba s_style_default_textcolor_lightondark = {235 / 255., 234 / 255., 238 / 255., 1};
const t_jrgba s_style_default_clearcolor = {1, 1, 1, 0};
const t_jrgba s_style_default_locked_bgcolor = {0.88, 0.88, 0.86, 1};
const t_jrgba s_style_default_editing_bgcolor = {0.88, 0.88, 0.86, 1};
const t_jrgba s_style_default_elementcolor = {96 / 255., 98 / 255., 102 / 255., 1};
// Dark enough that the inlets and outlets on an object box's bands read (3:1).
const t_jrgba s_style_default_accentcolor = {46 / 255., 48 / 255., 50 / 255., 1};
const t_jrgba s_style_default_selectioncolor = {208 / 255., 219 / 255., 89 / 255., 1};
const t_jrgba s_style_default_patchlinecolor = {0.65, 0.65, 0.65, 0.9};
const t_jrgba s_style_blk = {0, 0, 0, 1};

// The caller provides room for four atoms. style_getvalueof reads a fill's colour back in the same
// order.
void jrgba_atoms(const t_jrgba& c, t_atom* av) {
    atom_setfloat(av, c.red);
    atom_setfloat(av + 1, c.green);
    atom_setfloat(av + 2, c.blue);
    atom_setfloat(av + 3, c.alpha);
}

// Counts changes that may alter what a box inherits from its patcher or a style: readers
// that keep inherited values for a while compare it.
std::atomic<unsigned long> s_changes{0};
// Relaxed order is enough: the number just says that something changed and publishes no other
// data.
void note_change() { s_changes.fetch_add(1, std::memory_order_relaxed); }

// Makes *av hold n atoms and sets *ac to n. A buffer with room is kept: *ac 4 and n 1 leaves the
// pointer and sets *ac to 1. With *ac 1 and n 4, *av is pointed at a new zeroed block, which the
// caller frees. Even n 0 allocates one atom, so null means just that memory ran out.
bool room(long* ac, t_atom** av, long n) {
    if (*av && *ac >= n) {
        *ac = n;
        return true;
    }
    *av = (t_atom*)sysmem_newptrclear((long)sizeof(t_atom) * (n > 0 ? n : 1));
    if (!*av) {
        *ac = 0;
        return false;
    }
    *ac = n;
    return true;
}

// The table every box starts with, shared and never written: most boxes hold no flag, fill
// or style name of their own, and a large patcher would carry an empty table a box.
t_inheritab* s_blank_table = nullptr;

// A box's own slot for its table (null for other objects).
void** box_table_slot(t_object* x) {
    // An offset of 0 means the slot's place was not given; a box then keeps its table in the extra
    // table like other objects.
    long at = hooks()->box_styletable_at;
    return at && class_is_ui(object_class(x)) ? record_field<void*>(x, at) : nullptr;
}

// Finds the table in the style's own field, in the box's slot, or in the extra table. Without
// create it allocates nothing and may return null. The result can be the shared blank table, so
// code that writes must go through table_to_change.
t_inheritab* table_of(t_object* x, bool create) {
    if (!x) return nullptr;
    bool is_style = style_isstyle(x);
    if (is_style && (((t_style*)x)->table || !create)) return ((t_style*)x)->table;
    // A box keeps a pointer to its table in its record's spare slot: reads come on every paint.
    void** slot = is_style ? nullptr : box_table_slot(x);
    if (slot && *slot) return (t_inheritab*)*slot;
    // A box asking for a table gets the shared one at first; table_to_change replaces it at the
    // first real change.
    if (slot && create && s_blank_table) {
        *slot = s_blank_table;
        return s_blank_table;
    }
    t_object* t = nullptr;
    if (!is_style && object_obex_lookup(x, syms().inheritab, &t) == 0 && t) return (t_inheritab*)t;
    if (!create || !s_inheritab_class) return nullptr;
    auto* it = (t_inheritab*)object_alloc(s_inheritab_class);
    if (!it) return nullptr;
    // A box owns its table through its record (freed with the box); other objects keep
    // theirs in their extra table, which frees it with them.
    if (slot) *slot = it;
    else object_obex_store(x, syms().inheritab, (t_object*)it);
    // The field is a short cut for reads. The extra table above is the owner, which is why
    // style_free just forgets the pointer.
    if (is_style) ((t_style*)x)->table = it;
    return it;
}

// The object's table to change: a box still on the shared blank one gets its own.
t_inheritab* table_to_change(t_object* x) {
    // Does not create a table where there is none: an object that object_style_init passed over
    // gives null, and callers have to allow for that.
    t_inheritab* t = table_of(x, false);
    // table_of hands out the blank table through a box's slot alone, so in the lines below the
    // slot is known to exist.
    if (!t || t != s_blank_table) return t;
    auto* own = (t_inheritab*)object_alloc(s_inheritab_class);
    if (!own) return nullptr;
    *box_table_slot(x) = own;
    return own;
}

// Returns the empty symbol for "no style", not null, so callers compare with syms().empty. For a
// style the answer is its parent, which lets the getter follow ancestors in the same way as an
// object's first style.
t_symbol* named_style(t_object* x) {
    if (style_isstyle(x)) {
        t_symbol* p = ((t_style*)x)->parentstyle;
        return p ? p : syms().empty;
    }
    if (long at = hooks()->patcher_namedstyle_at; at && object_classname(x) == syms().jpatcher) {
        t_symbol* p = *record_field<t_symbol*>(x, at);
        return p ? p : syms().empty;
    }
    // The name noted in the table comes before the one in the extra table; a null name in the
    // table lets the other count again.
    if (t_inheritab* t = table_of(x, false); t && t->style) return t->style;
    t_symbol* s = nullptr;
    if (object_obex_lookupsym(x, syms().style, &s) == 0 && s) return s;
    return syms().empty;
}

// Styles are left out because they keep their parent in a field of their own.
void note_named_style(t_object* x, t_symbol* name) {
    if (style_isstyle(x)) return;
    // Clearing a name that the blank table does not have anyway would just cost the box a table of
    // its own.
    if (table_of(x, false) == s_blank_table && !name) return;
    if (t_inheritab* t = table_to_change(x)) t->style = name;
}

// Null for anything that is not a box, and while the hook has not given the field's offset.
t_object* box_patcher(t_object* x) {
    long at = hooks()->box_patcher_at;
    if (!x || !at || !class_is_ui(object_class(x))) return nullptr;
    return *record_field<t_object*>(x, at);
}

// Custom accessors and style-side names kept per attribute, read on every paint.
struct AttrExtras {
    // Guards the map and the records in it, as attributes may be read from several threads.
    std::mutex lock;
    std::unordered_map<t_attr*, AttrInfo> map;
};
// Made on first use and not deleted, so reads during program exit still find it.
AttrExtras& extras() {
    static AttrExtras* e = new AttrExtras;
    return *e;
}
// Returns a copy, so the caller can use it after the lock is released. An unknown attribute gives
// an empty record.
AttrInfo attr_info(t_attr* a) {
    AttrExtras& e = extras();
    std::lock_guard<std::mutex> g(e.lock);
    auto it = e.map.find(a);
    return it == e.map.end() ? AttrInfo{} : it->second;
}
// Lets readers skip the locked look-up while no attribute has a stylemap. It goes to true once and
// stays there.
std::atomic<bool> s_any_stylemap{false};
// The function passed in runs under the lock, so it must not call attr_info or attr_info_update:
// std::mutex cannot be locked twice by one thread.
void attr_info_update(t_attr* a, const std::function<void(AttrInfo&)>& fn) {
    AttrExtras& e = extras();
    std::lock_guard<std::mutex> g(e.lock);
    AttrInfo& i = e.map[a];
    fn(i);
    if (i.stylemap) s_any_stylemap.store(true, std::memory_order_relaxed);
}

} // namespace kelstyle

namespace {

// ---- the style class ----

void* style_notify(t_style*, t_symbol*, t_symbol*, void*, void*) { return nullptr; }
// Answers with the style itself when it holds the attribute, and with null otherwise.
void* style_attrlookup_method(t_style* s, t_symbol* name) {
    return inheritab_getflags((t_object*)s, name) & STYLE_FLAG_HELD ? s : nullptr;
}
void* style_getparent_method(t_style* s, t_object* asker, t_object** parent) {
    // The error code travels in the returned pointer; level_parent casts it back to a number.
    return (void*)(t_atom_long)style_getparent(s, asker, parent);
}
void* style_setvalueof_method(t_style* s, t_symbol* attr, t_symbol* entry, long ac, t_atom* av) {
    return (void*)(t_atom_long)style_setvalueof(s, attr, entry, ac, av);
}
void* style_appendtodictionary_method(t_style* s, t_dictionary* d) {
    style_appendtodictionary(s, d);
    return nullptr;
}

void style_free(t_style* s) {
    if (s->values) object_free(s->values);
    s->values = nullptr;
    s->table = nullptr;   // freed with the obex
}

// Serves both "parentstyle" and "style" of a style record, so the two names read the same field.
t_kel_err parentstyle_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    if (!room(ac, av, 1)) return KEL_ERR_OUTOFMEM;
    atom_setsym(*av, ((t_style*)x)->parentstyle ? ((t_style*)x)->parentstyle : syms().empty);
    return KEL_ERR_NONE;
}
// Anything but a leading symbol, an empty list included, clears the parent. The name is not
// checked here: style_getparent looks it up at each read, so the parent may be stored later than
// its child.
t_kel_err parentstyle_set(t_object* x, t_attr*, long ac, t_atom* av) {
    ((t_style*)x)->parentstyle = ac >= 1 && av && av[0].a_type == A_SYM ? av[0].a_w.w_sym : syms().empty;
    return KEL_ERR_NONE;
}

// The step through void (*)(void) converts between unrelated function types without a compiler
// warning. The pointer has to be cast back to the right type before it is called.
#define ACCESS(fn) ((method)(void (*)(void))(fn))

// The attributes start without accessors of their own; make_style_class fills those in once they
// have been added. Four values are taken to be a colour and marked "paint".
void add_attr(t_class* c, const char* name, const char* type, long count, bool rgba) {
    t_attr* a = count > 1 ? attr_offset_array_new(name, gensym(type), count, 0, nullptr, nullptr, 0, 0)
                          : attribute_new(name, gensym(type), 0, nullptr, nullptr);
    class_addattr(c, a);
    if (count == 4) {
        class_attr_addattr_parse(c, name, "paint", gensym("long"), 0, "1");
        if (rgba) class_attr_addattr_parse(c, name, "style", gensym("symbol"), 0, "rgba");
    }
}

void make_style_class() {
    t_class* c = class_new("style", (method) nullptr, (method)style_free, (long)sizeof(t_style), (method) nullptr, 0);
    class_obexoffset_set(c, (long)offsetof(t_style, obex));
    class_addmethod(c, (method)style_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)style_appendtodictionary_method, "appendtodictionary", A_CANT, 0);
    class_addmethod(c, (method)style_attrlookup_method, "style_attrlookup", A_CANT, 0);
    class_addmethod(c, (method)style_getparent_method, "style_getparent", A_CANT, 0);
    class_addmethod(c, (method)style_setvalueof_method, "style_setvalueof", A_CANT, 0);
    add_attr(c, "fontname", "symbol", 1, false);
    add_attr(c, "fontsize", "float64", 1, false);
    add_attr(c, "fontface", "char", 1, false);
    add_attr(c, "textjustification", "char", 1, false);
    add_attr(c, "centerjust", "char", 1, false);
    for (const char* n : {"color", "bgcolor", "bgfillcolor", "accentcolor", "gradientcolor", "textcolor_inverse",
                          "textcolor", "bordercolor", "elementcolor", "selectioncolor", "stripecolor", "patchlinecolor"})
        add_attr(c, n, "float64", 4, true);
    for (const char* n : {"lightcolor", "darkcolor", "clearcolor", "locked_bgcolor", "editing_bgcolor"})
        add_attr(c, n, "float64", 4, false);
    class_addattr(c, attribute_new("parentstyle", gensym("symbol"), ATTR_SET_OPAQUE_USER, ACCESS(parentstyle_get),
                                   ACCESS(parentstyle_set)));
    class_addattr(c, attribute_new("style", gensym("symbol"), 0, ACCESS(parentstyle_get), ACCESS(parentstyle_set)));
    // style_class_setaccessors: values live in the record's dictionary, not in the attributes.
    // The fill's companions, added after, keep their own accessors so a style's fill keys read.
    long n = 0;
    t_symbol** names = nullptr;
    if (class_attr_getnames(c, &n, &names) == KEL_ERR_NONE) {
        for (long i = 0; i < n; ++i) {
            // These two have accessors that work on the parentstyle field; the general style
            // getter would look for them in the values dictionary instead.
            if (names[i] == syms().parentstyle || names[i] == syms().style) continue;
            t_attr* a = class_attr_get(c, names[i]);
            if (!a) continue;
            a->get = ACCESS(object_style_getter);
            a->set = ACCESS(object_style_setter);
        }
        sysmem_freeptr(names);
    }
    class_attr_setfill(c, "bgfillcolor", 0);
    class_register(gensym("nobox"), c);
    s_style_class = c;
}

// The fills table holds dictionaries that go with it. The flags table holds plain numbers, so
// hashtab_chuck frees the table and leaves its items alone.
void inheritab_free(t_inheritab* t) {
    if (t->fills) object_free(t->fills);
    if (t->flags) hashtab_chuck(t->flags);
    t->fills = t->flags = nullptr;
}

void make_inheritab_class() {
    t_class* c = class_new("inheritab", (method) nullptr, (method)inheritab_free, (long)sizeof(t_inheritab),
                           (method) nullptr, 0);
    class_register(gensym("nobox"), c);
    s_inheritab_class = c;
    // Can be made just now, once the class exists. It is shared by all boxes without changes, so
    // nothing may write to it or free it.
    s_blank_table = (t_inheritab*)object_alloc(c);
}

// Value and flag go together: style_getvalueof refuses an attribute whose held flag is not set,
// even if a value is stored.
void set_global_colour(t_symbol* name, const t_jrgba& c) {
    t_atom av[4];
    jrgba_atoms(c, av);
    style_setvalueof(s_style_global, name, syms().dflt, 4, av);
    inheritab_setflag((t_object*)s_style_global, name, STYLE_FLAG_HELD, 1, 0);
}

// Whether the candidate holds a value of its own for n (as the asking object O sees it).
bool contains_value(t_object* cand, t_symbol* n, t_object* O) {
    if (style_isstyle(cand)) {
        t_style* s = (t_style*)cand;
        if (s == s_style_global) return true;
        if (!(inheritab_getflags(cand, n) & STYLE_FLAG_HELD)) return false;
        t_object* per = nullptr;
        if (!s->values || dictionary_getdictionary(s->values, n, &per) != 0 || !per) return false;
        if (s->multi) return dictionary_hasentry((t_dictionary*)per, object_classname(O)) != 0;
        return true;
    }
    return (inheritab_getflags(cand, n) & STYLE_FLAG_HELD) != 0;
}

// The level object's parent in the chain: 0 with a parent, else the code that ends the read.
long level_parent(t_object* level, t_object* asker, t_object** parent) {
    *parent = nullptr;
    // Styles and patchers are answered directly; another object is asked through its
    // style_getparent method, and one without it ends the read with -1.
    if (style_isstyle(level)) return style_getparent((t_style*)level, asker, parent);
    if (object_classname(level) == syms().jpatcher) return jpatcher_style_getparent(level, asker, parent);
    method m = zgetfn(level, syms().style_getparent);
    if (!m) return -1;
    return (long)(t_atom_long)m(level, asker, parent);
}

// Reads one object's own value without any inheritance. It does not call a->get, because that may
// be object_style_getter, which would lead straight back here. A custom getter comes first, then
// the attribute's default one.
t_kel_err source_get(t_object* src, t_symbol* n, t_symbol* A, t_object* O, long* ac, t_atom** av) {
    if (style_isstyle(src)) return style_getvalueof((t_style*)src, n, A, object_classname(O), ac, av, O);
    t_attr* a = object_attr_get(src, n);
    if (!a) return KEL_ERR_GENERIC;
    AttrInfo info = attr_info(a);
    if (info.fill) return object_style_fill_getvalueof(src, n, ac, av);
    method get = info.get;
    if (!get) get = (method)object_method(a, syms().get_default);
    if (!get) return KEL_ERR_GENERIC;
    return ((t_attr_getter)get)(src, a, ac, av);
}

// Fits object_style_setter_defer to the argument list that defer uses for its calls.
void setter_deferred(t_object* x, t_symbol* s, short ac, t_atom* av) { object_style_setter_defer(x, s, ac, av); }

} // namespace

// ---- set-up ----

KEL_API long style_isstyle(t_object* x) { return x && s_style_class && object_class(x) == s_style_class; }

// Returns a style that belongs to no table yet; style_store puts it where look-ups find it. It
// starts as a single-value style without a parent.
KEL_API t_style* style_new(t_symbol* name) {
    if (!s_style_class) return nullptr;
    auto* s = (t_style*)object_alloc(s_style_class);
    if (!s) return nullptr;
    s->name = name ? name : syms().empty;
    s->parentstyle = syms().empty;
    s->classname = syms().dflt;
    s->multi = 0;
    s->values = dictionary_new();
    // Gives the style its table at once. Without one, inheritab_setflag could not record which
    // attributes the style holds.
    object_style_init((t_object*)s);
    return s;
}

KEL_API t_style* style_getglobal(void) { return s_style_global; }

// Makes sure the factory styles are there first, so the table returned is already filled.
KEL_API t_hashtab* style_getfactorytab(long hidden) {
    ensure_factory_styles();
    return hidden ? s_hidden : s_factory;
}

KEL_API void style_initclass(void) {
    if (s_style_class) return;
    // The order matters: style_new creates an inheritance table and so needs this class, and the
    // defaults set at the end need the global style.
    make_inheritab_class();
    make_style_class();
    s_shared = hashtab_new(0);
    s_factory = hashtab_new(0);
    s_hidden = hashtab_new(0);
    s_style_global = style_new(gensym("global"));
    if (t_object* app = (t_object*)gensym("kel")->s_thing; app && object_valid(app))
        object_attach_byptr(s_style_global, app);
    style_resetdefault();
    style_restorelibrary();
}

// May be called again, for instance after the default font changed: each value is overwritten in
// place. Nothing happens before the global style exists.
KEL_API void style_resetdefault(void) {
    t_style* g = s_style_global;
    if (!g) return;
    const Syms& y = syms();
    t_atom a;
    t_symbol* font = preferences_getsym("default_fontname");
    atom_setsym(&a, font && font != y.empty ? font : preferences_getdefaultfontname());
    style_setvalueof(g, y.fontname, y.dflt, 1, &a);
    // A preference that is not defined reads as 0, so the test for a positive size covers that
    // case too.
    double size = preferences_getfloat("default_fontsize");
    atom_setfloat(&a, size > 0 ? size : preferences_getdefaultfontsize());
    style_setvalueof(g, y.fontsize, y.dflt, 1, &a);
    atom_setlong(&a, 0);
    style_setvalueof(g, y.fontface, y.dflt, 1, &a);
    style_setvalueof(g, y.textjustification, y.dflt, 1, &a);
    atom_setlong(&a, 1);
    style_setvalueof(g, y.centerjust, y.dflt, 1, &a);
    // style_setvalueof stores values without marking them; without these flags the global style
    // would refuse to answer for them.
    for (t_symbol* n : {y.fontname, y.fontsize, y.fontface, y.textjustification, y.centerjust})
        inheritab_setflag((t_object*)g, n, STYLE_FLAG_HELD, 1, 0);
    set_global_colour(y.color, s_style_default_color);
    set_global_colour(y.bgcolor, s_style_default_bgcolor);
    t_dictionary* fill = style_setfilldefaults(dictionary_new());
    atom_setobj(&a, fill);
    style_setvalueof(g, y.bgfillcolor, y.dflt, 1, &a);
    // style_setvalueof stored a clone, so this dictionary is still ours to free.
    object_free(fill);
    inheritab_setflag((t_object*)g, y.bgfillcolor, STYLE_FLAG_HELD, 1, 0);
    set_global_colour(y.textcolor, s_style_default_textcolor_darkonlight);
    set_global_colour(y.textcolor_inverse, s_style_default_textcolor_lightondark);
    set_global_colour(y.elementcolor, s_style_default_elementcolor);
    set_global_colour(y.selectioncolor, s_style_default_selectioncolor);
    set_global_colour(y.accentcolor, s_style_default_accentcolor);
    set_global_colour(y.patchlinecolor, s_style_default_patchlinecolor);
    set_global_colour(y.clearcolor, s_style_default_clearcolor);
    set_global_colour(y.locked_bgcolor, s_style_default_locked_bgcolor);
    set_global_colour(y.editing_bgcolor, s_style_default_editing_bgcolor);
    set_global_colour(y.darkcolor, s_style_default_textcolor_darkonlight);
    set_global_colour(y.lightcolor, s_style_default_textcolor_lightondark);
    set_global_colour(y.stripecolor, s_style_default_stripecolor);
}

// ---- values of a style ----

KEL_API t_kel_err style_setvalueof(t_style* s, t_symbol* attr, t_symbol* entry, long ac, t_atom* av) {
    note_change();
    if (!s || !attr || !s->values) return KEL_ERR_GENERIC;
    // Values are kept in two levels, first the attribute, then the entry. The inner dictionary is
    // made at the first value. The held flag is not set here; that is up to the caller.
    t_object* per = nullptr;
    if (dictionary_getdictionary(s->values, attr, &per) != 0 || !per) {
        per = (t_object*)dictionary_new();
        dictionary_appenddictionary(s->values, attr, per);
    }
    // Unless the style is multi, the entry is ignored as a key and the value goes under "default",
    // so a new value replaces the last one whatever class it was set for.
    t_symbol* key = s->multi ? (entry ? entry : syms().dflt) : syms().dflt;
    auto* d = (t_dictionary*)per;
    // An object is cloned, so the caller keeps and frees its own copy.
    if (ac == 1 && av && av[0].a_type == A_OBJ && av[0].a_w.w_obj)
        dictionary_appendatom_flags(d, key, av, DICTIONARY_FLAG_CLONE);
    else
        dictionary_appendatoms(d, key, ac, av);
    // Remembered because object_attr_invoke_setter passes it as the entry of the next value.
    if (!s->multi) s->classname = entry ? entry : syms().dflt;
    return KEL_ERR_NONE;
}

KEL_API t_kel_err style_getvalueof(t_style* s, t_symbol* name, t_symbol* attr, t_symbol* entry, long* ac, t_atom** av,
                                   t_object* asker) {
    if (!s || !name || !ac || !av || !s->values) return -1;
    // The flag decides, not the dictionary: a stored value whose flag was cleared reads as
    // missing, and the search goes on to the next level.
    if (!(inheritab_getflags((t_object*)s, name) & STYLE_FLAG_HELD)) return -1;
    t_object* per = nullptr;
    if (dictionary_getdictionary(s->values, name, &per) != 0 || !per) return -1;
    auto* d = (t_dictionary*)per;
    // Copied out at once into a small buffer: reads take no lock of their own.
    t_atom local[16];
    std::vector<t_atom> big;
    t_atom* stored = nullptr;
    long n = 0;
    // Copies the atoms of one key, up to 16 into the local array and longer lists into the vector.
    // Returns false for a null or missing key.
    auto grab = [&](t_symbol* key) {
        long cn = 0;
        t_atom* src = nullptr;
        if (!key || dictionary_getatoms(d, key, &cn, &src) != 0 || !src) return false;
        if (cn <= 16) {
            if (cn) std::memcpy(local, src, sizeof(t_atom) * cn);
            stored = local;
        } else {
            big.assign(src, src + cn);
            stored = big.data();
        }
        n = cn;
        return true;
    };
    // A single-value style keeps its value under "default" (style_setvalueof), so that is tried first.
    bool found = (!s->multi && grab(syms().dflt)) || grab(entry);
    // Last resort of a single-value style: style_fromdictionary may have stored its value under a
    // class name. If the sole entry is "button" and an object of another class asks, that entry is
    // used.
    if (!found && !s->multi) {
        long nk = 0;
        t_symbol** keys = nullptr;
        if (dictionary_getkeys_ordered(d, &nk, &keys) == 0 && nk > 0) found = grab(keys[0]);
        if (keys) dictionary_freekeys(d, nk, keys);
    }
    // An empty list counts as no value, so the read goes on elsewhere.
    if (!found || n <= 0) return -1;
    if (n == 1 && stored[0].a_type == A_OBJ && stored[0].a_w.w_obj && object_isdictionary(stored[0].a_w.w_obj)) {
        auto* fd = (t_dictionary*)stored[0].a_w.w_obj;
        // A fill is handed over as a dictionary just to a reader that can use one: the asker's
        // attribute must itself be a fill, or there is no asker. A buffer of exactly 4 atoms is
        // taken as a request for the plain colour.
        bool want_dict = *ac != 4 && (!asker || object_attr_getfill(asker, name) || (attr && object_attr_getfill(asker, attr)));
        if (want_dict) {
            if (!room(ac, av, 1)) return KEL_ERR_OUTOFMEM;
            // The dictionary still belongs to the style; the caller must not free it.
            atom_setobj(*av, fd);
            return KEL_ERR_NONE;
        }
        long cn = 0;
        t_atom* cv = nullptr;
        // Stays black when the fill has no "color" of at least four values.
        t_jrgba c = s_style_blk;
        if (dictionary_getatoms(fd, syms().color, &cn, &cv) == 0 && cv && cn >= 4)
            c = {atom_getfloat(cv), atom_getfloat(cv + 1), atom_getfloat(cv + 2), atom_getfloat(cv + 3)};
        if (!room(ac, av, 4)) return KEL_ERR_OUTOFMEM;
        jrgba_atoms(c, *av);
        return KEL_ERR_NONE;
    }
    long keep = n;
    // With a buffer of 2 and a stored colour of 4 atoms, the first 2 are copied and *ac is set to
    // 2. A null or zero-sized buffer gets a new block of the full length instead.
    if (*av && *ac > 0 && *ac < n) keep = *ac;   // the caller's buffer: copy what fits
    else if (!room(ac, av, n)) return KEL_ERR_OUTOFMEM;
    std::memcpy(*av, stored, sizeof(t_atom) * keep);
    *ac = keep;
    return KEL_ERR_NONE;
}

// ---- tables and look-up ----

KEL_API t_object* style_context(t_object* x) {
    // Null for a style, so looking up a name from a style searches the shared table.
    if (!x || style_isstyle(x)) return nullptr;
    // A box answers with its patcher, a patcher with itself, and any other object with the patcher
    // noted in its extra table, if there is one.
    if (t_object* p = box_patcher(x)) return p;
    if (object_classname(x) == syms().jpatcher) return x;
    t_object* p = nullptr;
    object_obex_lookup(x, syms().pound_P, &p);
    return p;
}

namespace {
// The key is made of the two values alone, so a remembered key is never stale.
struct HashKey {
    const void* context;
    t_symbol* name;
    bool operator==(const HashKey& o) const { return context == o.context && name == o.name; }
};
struct HashKeyHash {
    size_t operator()(const HashKey& k) const {
        // The factor keeps the two halves from cancelling out when both pointers have the same
        // hash.
        return std::hash<const void*>()(k.context) ^ (std::hash<const void*>()(k.name) * 31);
    }
};
} // namespace

KEL_API t_symbol* style_hash(t_object* x, t_symbol* name) {
    t_object* ctx = style_context(x);
    // Without a patcher the plain name is the key, which matches how style_store files styles in
    // the shared table.
    if (!ctx || !name) return name;
    // One map per thread, so that a look-up during painting needs no lock.
    thread_local std::unordered_map<HashKey, t_symbol*, HashKeyHash> made;
    HashKey k{ctx, name};
    auto it = made.find(k);
    if (it != made.end()) return it->second;
    char buf[264];
    std::snprintf(buf, sizeof buf, "%p|||%s", (void*)ctx, name->s_name);
    t_symbol* s = gensym(buf);
    // Keeps the map from growing as patchers come and go. Clearing it costs just the remaking of
    // keys: the same pair gives the same symbol again.
    if (made.size() > 4096) made.clear();
    made.emplace(k, s);
    return s;
}

// Undoes style_hash: a key made of a pointer, three bars and "Warm" gives "Warm". A key without
// bars is returned as it is, and *pointer is left alone.
KEL_API t_symbol* style_unhash(t_symbol* key, void** pointer) {
    if (!key) return key;
    const char* bar = std::strstr(key->s_name, "|||");
    if (!bar) return key;
    if (pointer) {
        // Kept only to compare with a live context; never followed.
        std::string head(key->s_name, bar);
        void* p = nullptr;
        if (std::sscanf(head.c_str(), "%p", &p) == 1) *pointer = p;
    }
    return gensym(bar + 3);
}

KEL_API t_hashtab* style_gethashtab(t_object* context, long create) {
    // Without a context the answer is the shared table, whatever create says.
    if (!context) return s_shared;
    t_object* t = nullptr;
    if (object_obex_lookup(context, syms().styletab, &t) == 0 && t) return (t_hashtab*)t;
    if (!create) return s_shared;
    t_hashtab* h = hashtab_new(0);
    // The context's extra table owns the new table from here on.
    object_obex_store(context, syms().styletab, (t_object*)h);
    return h;
}

KEL_API t_kel_err style_store(t_object* context, t_style* s) {
    note_change();
    if (!s) return KEL_ERR_GENERIC;
    t_hashtab* h = style_gethashtab(context, 1);
    t_symbol* key = context ? style_hash(context, s->name) : s->name;
    t_object* old = nullptr;
    // Storing the same record again must not delete it first, hence the comparison with s. Another
    // style under the same key is removed before the new one goes in.
    if (hashtab_lookup(h, key, &old) == 0 && old && old != (t_object*)s) hashtab_delete(h, key);
    return hashtab_store(h, key, (t_object*)s);
}

// The patcher's table comes first, so a style stored there hides a factory style of the same name.
// The hidden factory styles are searched last. Null and the empty name find nothing.
KEL_API t_style* style_lookup(t_object* x, t_symbol* name) {
    if (!name || name == syms().empty) return nullptr;
    t_object* found = nullptr;
    t_hashtab* h = style_gethashtab(style_context(x), 0);
    if (h && hashtab_lookup(h, style_hash(x, name), &found) == 0 && found) return (t_style*)found;
    // Done just after the first table gave no answer, so styles found there do not wait for the
    // factory set.
    ensure_factory_styles();
    if (s_factory && hashtab_lookup(s_factory, name, &found) == 0 && found) return (t_style*)found;
    if (s_hidden && hashtab_lookup(s_hidden, name, &found) == 0 && found) return (t_style*)found;
    return nullptr;
}

KEL_API long style_getparent(t_style* s, t_object* asker, t_object** parent) {
    if (parent) *parent = nullptr;
    if (!s || !s->parentstyle || s->parentstyle == syms().empty) return -1;
    // "global" is handled apart because the global style is not filed in any of the tables. A
    // parent name that cannot be found gives 0 with a null parent, which the getter takes as the
    // end of the chain.
    t_object* p = s->parentstyle == syms().global ? (t_object*)s_style_global : (t_object*)style_lookup(asker, s->parentstyle);
    if (parent) *parent = p;
    return 0;
}

// Returns -1 with a null parent for an object that is in no patcher, which ends its search.
KEL_API long object_style_getparent(t_object* x, t_object*, t_object** parent) {
    t_object* p = nullptr;
    // A box whose object is another one (an object box) names its patcher in its record.
    if (x) p = box_patcher(x);
    if (!p) object_obex_lookup(x, syms().pound_P, &p);
    if (parent) *parent = p;
    return p ? 0 : -1;
}

KEL_API long jpatcher_style_getparent(t_object* p, t_object*, t_object** parent) {
    t_object* over = nullptr;
    if (p) object_obex_lookup(p, syms().styleoverride, &over);
    // A patcher goes straight to its override or the global style; the patcher around a nested one
    // is not asked. The override is checked because the object may have been freed meanwhile.
    if (parent) *parent = over && object_valid(over) ? over : (t_object*)s_style_global;
    return 0;
}

// ---- inheritance tables ----

KEL_API void object_style_init(t_object* x) {
    if (!x) return;
    // An object without a "style" attribute gets no table. Its flags then go through its own
    // default-attribute messages, as inheritab_getflags and inheritab_setflag show.
    if (!style_isstyle(x) && !object_attr_get(x, syms().style)) return;
    table_of(x, true);
}

// To be used wherever a box's table is let go: the blank table is shared by other boxes and must
// survive. Null is accepted.
KEL_API void inheritab_release(t_object* table) {
    if (table && table != (t_object*)s_blank_table) object_free(table);
}

KEL_API long object_hasstyle(t_object* x) { return table_of(x, false) ? 1 : 0; }

// Returns 0 for an attribute without flags, which means that its value is inherited.
KEL_API long inheritab_getflags(t_object* x, t_symbol* name) {
    if (!x || !name) return 0;
    t_inheritab* t = table_of(x, false);
    // Without a table the object itself is asked whether the value is its default; the answer 0
    // there means that it holds its own value, so 1 is returned.
    if (!t) {
        if (!object_attr_attr_get(x, name, syms().defaultattr)) return 0;
        return (t_atom_long)object_method(x, syms().defaultattr, name) == 0 ? 1 : 0;
    }
    t_atom_long v = 0;
    if (!t->flags || hashtab_lookuplong(t->flags, name, &v) != 0) return 0;
    return (long)v;
}

KEL_API void inheritab_setflag(t_object* x, t_symbol* name, long bits, long set, long notify) {
    if (!x || !name) return;
    // A box's own flags change only what that box reads.
    if (!class_is_ui(object_class(x))) note_change();
    t_inheritab* t = table_of(x, false);
    if (!t) {
        // The question is turned round for such objects: held 1 becomes default 0. Bits other than
        // the held one have nowhere to go and are dropped.
        if ((bits & STYLE_FLAG_HELD) && object_attr_attr_get(x, name, syms().setdefaultattr))
            object_method(x, syms().setdefaultattr, name, (void*)(t_atom_long)(set ? 0 : 1), (void*)(t_atom_long)notify);
        return;
    }
    t_atom_long v = 0;
    if (t->flags) hashtab_lookuplong(t->flags, name, &v);
    // Just the given bits change: with flags 3, clearing bit 1 leaves 2.
    v = set ? (v | bits) : (v & ~bits);
    if (!t->flags) {
        // Clearing flags that were never set needs no table, so the box stays on the shared one.
        // The blank table has no flags, so a first real flag always passes through
        // table_to_change; a table that already has flags is the object's own and can be written
        // directly.
        if (!v || !(t = table_to_change(x))) return;
        t->flags = hashtab_new(3);
    }
    // A key whose bits are all clear is removed, so the table holds nonzero entries alone.
    if (v) hashtab_storelong(t->flags, name, v);
    else hashtab_chuckkey(t->flags, name);
}

KEL_API long object_attr_getinherited(t_object* x, t_symbol* name) {
    return inheritab_getflags(x, name) & STYLE_FLAG_HELD ? 0 : 1;
}

KEL_API void object_attr_setinherited(t_object* x, t_symbol* name, long inherited, long notify) {
    // The flag changes first: box_restyle is to take the inherited value, and the getter gives
    // that just while the held bit is clear.
    inheritab_setflag(x, name, STYLE_FLAG_HELD, inherited ? 0 : 1, notify);
    // A box's font fields take the inherited value at once: painting and layout read them.
    if (inherited && x && class_is_ui(object_class(x)) && prefs_hooks()->box_restyle) prefs_hooks()->box_restyle(x, name);
    if (notify)
        if (t_attr* a = object_attr_get(x, name)) object_notify(x, gensym("attr_modified"), a);
}

// The dictionary returned stays the property of the table. *d is null when there is none.
KEL_API t_kel_err inheritab_getfilldictionary(t_object* x, t_symbol* name, t_dictionary** d) {
    if (d) *d = nullptr;
    t_inheritab* t = table_of(x, false);
    t_object* o = nullptr;
    if (!t || !t->fills || hashtab_lookup(t->fills, name, &o) != 0 || !o) return KEL_ERR_GENERIC;
    if (d) *d = (t_dictionary*)o;
    return KEL_ERR_NONE;
}

// With clone 0 the table takes over d itself; with clone 1 the caller keeps it. An object without
// a table takes nothing.
KEL_API void inheritab_setfilldictionary(t_object* x, t_symbol* name, t_dictionary* d, long clone) {
    if (!name || !d) return;
    t_inheritab* t = table_to_change(x);
    if (!t) return;
    if (!t->fills) t->fills = hashtab_new(3);
    t_object* old = nullptr;
    // The same dictionary is stored already. Going on would delete it below and then store a freed
    // object.
    if (hashtab_lookup(t->fills, name, &old) == 0 && old == (t_object*)d && !clone) return;
    // Cloned before the old entry is deleted, since d may be that very entry.
    t_dictionary* v = clone ? dictionary_clone(d) : d;
    if (old) hashtab_delete(t->fills, name);
    hashtab_store(t->fills, name, (t_object*)v);
}

// ---- the getter and setter of every style attribute ----

KEL_API t_kel_err object_style_getter(t_object* O, t_attr* attr, long* ac, t_atom** av) {
    if (!O || !attr || !ac || !av) return KEL_ERR_GENERIC;
    t_symbol* A = attr->name;
    t_symbol* N = A;
    bool own = inheritab_getflags(O, A) & STYLE_FLAG_HELD;
    // An attribute with a stylemap goes by another name in the levels above. The mapped name is
    // used just for inherited reads; an object's own value is still read under A.
    if (!own && s_any_stylemap.load(std::memory_order_relaxed)) {
        t_symbol* m = attr_info(attr).stylemap;
        if (m) N = m;
    }
    // The object itself first: it has the attribute, and its flag was just read.
    if (own && N == A) return source_get(O, N, A, O, ac, av);
    // level climbs from the object to its parents, while cand runs through the styles named at
    // each level. For a box with style a, whose parent is b, the order is box, a, b, patcher, the
    // patcher's styles, then the override or global style.
    t_object* level = O;
    t_object* cand = O;
    // The object was found not to hold A above, so it is passed over the first time round, unless
    // N is a different name that it may hold.
    bool first = true;
    // The two limits make sure that the search ends: styles that name each other as parents stop
    // after STYLE_MAX_DEPTH hops, and the climb itself stops after a fixed number of levels.
    for (int levels = 0; levels <= STYLE_MAX_DEPTH && level; ++levels) {
        int hops = 0;
        for (;;) {
            if (style_isstyle(cand)) {
                // A style answers at once when it holds the value; the global style always ends the read.
                if (class_attr_get(s_style_class, N)) {
                    t_kel_err r = style_getvalueof((t_style*)cand, N, A, object_classname(O), ac, av, O);
                    if (r == KEL_ERR_NONE || cand == (t_object*)s_style_global) return r;
                }
            } else if ((!first || N != A) && object_attr_get(cand, N) && contains_value(cand, N, O)) {
                return source_get(cand, N, A, O, ac, av);
            }
            first = false;
            t_symbol* sn = named_style(cand);
            // A name that no table knows is treated like no style at all, and the search moves up
            // a level.
            t_style* next = sn != syms().empty && hops < STYLE_MAX_DEPTH ? style_lookup(cand, sn) : nullptr;
            if (!next) break;
            cand = (t_object*)next;
            ++hops;
        }
        t_object* parent = nullptr;
        long r = level_parent(level, O, &parent);
        // A nonzero code means that nothing lies above, as for a style without a parent; the
        // caller sees it as the error of the read.
        if (r != 0) return r;
        if (!parent) return -1;
        level = cand = parent;
    }
    return -1;
}

KEL_API t_kel_err object_style_setter(t_object* x, t_attr* a, long ac, t_atom* av) {
    if (!x || !a) return KEL_ERR_GENERIC;
    // On the main thread the work is done now, so a refused value is reported as refused.
    if (systhread_ismainthread()) return (t_kel_err)object_style_setter_defer(x, a->name, ac, av);
    // On other threads the work is put off to the main one, so the result below says just that it
    // was queued. A later refusal does not reach the caller.
    defer(x, (method)setter_deferred, a->name, (short)ac, av);
    return KEL_ERR_NONE;
}

// Stores a value with no regard to inheritance. For objects that are not styles the held flag is
// left to the caller, as object_style_setter_defer does it.
KEL_API t_kel_err object_attr_invoke_setter(t_object* x, t_attr* a, long ac, t_atom* av) {
    note_change();
    if (!x || !a) return KEL_ERR_GENERIC;
    if (style_isstyle(x)) {
        // A style keeps its values in its dictionary, under the entry of its latest value.
        t_style* s = (t_style*)x;
        style_setvalueof(s, a->name, s->classname, ac, av);
        inheritab_setflag(x, a->name, STYLE_FLAG_HELD, 1, 0);
        return KEL_ERR_NONE;
    }
    method set = attr_info(a).set;
    // The attribute's default setter is asked for by name because a->set may be
    // object_style_setter, which would come back here.
    if (!set) set = (method)object_method(a, syms().set_default);
    if (!set) return KEL_ERR_GENERIC;
    return ((t_attr_setter)set)(x, a, ac, av);
}

// Compares with what the object reads now, inherited or not. A value that cannot be read counts as
// changed, and so does a different number of atoms.
KEL_API long object_attr_changed(t_object* x, t_symbol* name, long ac, t_atom* av) {
    long cn = 0;
    t_atom* cv = nullptr;
    if (object_attr_getvalueof(x, name, &cn, &cv) != 0) {
        sysmem_freeptr(cv);
        return 1;
    }
    long changed = cn != ac;
    for (long i = 0; !changed && i < ac; ++i)
        if (!atom_equal(cv + i, av + i)) changed = 1;
    sysmem_freeptr(cv);
    return changed;
}

// Does the real setting and must run on the main thread. Fills take their own path, flags
// included.
KEL_API long object_style_setter_defer(t_object* x, t_symbol* A, long ac, t_atom* av) {
    note_change();
    t_attr* a = object_attr_get(x, A);
    if (!a) return -1;
    if (object_attr_getfill(x, A)) return object_style_fill_setvalueof(x, A, ac, av);
    t_kel_err err;
    if (inheritab_getflags(x, A) & STYLE_FLAG_HELD) {
        err = object_attr_invoke_setter(x, a, ac, av);
    } else {
        // Setting the value that is already inherited does not make it the object's own. If the
        // font size reads 12 from above and 12 is set, the attribute goes on inheriting and
        // follows a later change to 14. The comparison comes first, while the old value can still
        // be read.
        long changed = object_attr_changed(x, A, ac, av);
        err = object_attr_invoke_setter(x, a, ac, av);
        if (changed && err == KEL_ERR_NONE) inheritab_setflag(x, A, STYLE_FLAG_HELD, 1, 0);
    }
    // What the patcher's notification handler does for its style attributes.
    if (err == KEL_ERR_NONE && object_classname(x) == syms().jpatcher && prefs_hooks()->patcher_styleattr_changed)
        prefs_hooks()->patcher_styleattr_changed(x, A);
    return err;
}

// ---- the dictionary form ----

KEL_API void style_appendtodictionary(t_style* s, t_dictionary* d) {
    // Turns the two levels round: the style keeps attribute, then entry, and the dictionary gets
    // entry, then attribute. A colour stored under "default" ends up inside a "default"
    // dictionary, which is the form style_fromdictionary reads.
    if (!s || !d) return;
    long n = 0;
    t_symbol** names = nullptr;
    if (s->values && dictionary_getkeys_ordered(s->values, &n, &names) == 0) {
        for (long i = 0; i < n; ++i) {
            t_symbol* A = names[i];
            // The fill's companions are passed over, and so is "style", as the parent is written
            // below as "parentstyle".
            if (std::strstr(A->s_name, "_dictionary") || A == syms().style) continue;
            t_object* per = nullptr;
            if (dictionary_getdictionary(s->values, A, &per) != 0 || !per) continue;
            long ne = 0;
            t_symbol** entries = nullptr;
            if (dictionary_getkeys_ordered((t_dictionary*)per, &ne, &entries) != 0) continue;
            for (long j = 0; j < ne; ++j) {
                t_object* sub = nullptr;
                // An earlier attribute may have made this entry's dictionary already; it is then
                // added to, not replaced.
                if (dictionary_getdictionary(d, entries[j], &sub) != 0 || !sub) {
                    sub = (t_object*)dictionary_new();
                    dictionary_appenddictionary(d, entries[j], sub);
                }
                long ac = 0;
                t_atom* av = nullptr;
                if (dictionary_copyatoms((t_dictionary*)per, entries[j], &ac, &av) == 0) {
                    if (ac == 1 && av[0].a_type == A_OBJ)
                        dictionary_appendatom_flags((t_dictionary*)sub, A, av, DICTIONARY_FLAG_CLONE);
                    else
                        dictionary_appendatoms((t_dictionary*)sub, A, ac, av);
                }
                // dictionary_copyatoms gave us a copy to free; an object in it went into the
                // result as a clone.
                sysmem_freeptr(av);
            }
            dictionary_freekeys((t_dictionary*)per, ne, entries);
        }
        dictionary_freekeys(s->values, n, names);
    }
    dictionary_appendsym(d, syms().parentstyle, s->parentstyle ? s->parentstyle : syms().empty);
    dictionary_appendsym(d, syms().name, s->name ? s->name : syms().empty);
    dictionary_appendlong(d, syms().multi, s->multi);
}

// Builds a style that is in no table yet; the caller files it with style_store. A missing or empty
// name gets a unique one, so that it cannot replace another style there.
KEL_API t_style* style_fromdictionary(t_dictionary* d) {
    if (!d) return nullptr;
    const Syms& y = syms();
    t_symbol* name = nullptr;
    if (dictionary_getsym(d, y.name, &name) != 0 || !name || name == y.empty) name = symbol_unique();
    // A name with the table separator would read as another patcher's key.
    if (std::strstr(name->s_name, "|||")) name = symbol_unique();
    t_style* s = style_new(name);
    if (!s) return nullptr;
    t_atom_long multi = 0;
    dictionary_getdeflong(d, y.multi, &multi, 0);
    s->multi = multi ? 1 : 0;
    t_symbol* cn = nullptr;
    dictionary_getdefsym(d, y.classname, &cn, y.dflt);
    s->classname = cn ? cn : y.dflt;
    long n = 0;
    t_symbol** keys = nullptr;
    if (dictionary_getkeys_ordered(d, &n, &keys) == 0) {
        for (long i = 0; i < n; ++i) {
            t_object* sub = nullptr;
            // Just the sub-dictionaries are entries. The name, the parent and the multi mark are
            // plain values and are passed over here.
            if (!dictionary_entryisdictionary(d, keys[i]) || dictionary_getdictionary(d, keys[i], &sub) != 0 || !sub)
                continue;
            long na = 0;
            t_symbol** attrs = nullptr;
            if (dictionary_getkeys_ordered((t_dictionary*)sub, &na, &attrs) != 0) continue;
            for (long j = 0; j < na; ++j) {
                long ac = 0;
                t_atom* av = nullptr;
                if (dictionary_copyatoms((t_dictionary*)sub, attrs[j], &ac, &av) == 0 && ac >= 1) {
                    // Stored directly under the entry, whatever the style's multi says.
                    t_object* per = nullptr;
                    if (dictionary_getdictionary(s->values, attrs[j], &per) != 0 || !per) {
                        per = (t_object*)dictionary_new();
                        dictionary_appenddictionary(s->values, attrs[j], per);
                    }
                    if (ac == 1 && av[0].a_type == A_OBJ)
                        dictionary_appendatom_flags((t_dictionary*)per, keys[i], av, DICTIONARY_FLAG_CLONE);
                    else
                        dictionary_appendatoms((t_dictionary*)per, keys[i], ac, av);
                    // Without the flag the value would be in the dictionary, but no read would
                    // find it.
                    inheritab_setflag((t_object*)s, attrs[j], STYLE_FLAG_HELD, 1, 0);
                }
                sysmem_freeptr(av);
            }
            dictionary_freekeys((t_dictionary*)sub, na, attrs);
        }
        dictionary_freekeys(d, n, keys);
    }
    t_symbol* parent = nullptr;
    // Kept as a name and not resolved, so styles can be loaded in any order.
    dictionary_getdefsym(d, y.parentstyle, &parent, y.empty);
    s->parentstyle = parent ? parent : y.empty;
    return s;
}

// A reader keeps the number together with the values it took and reads them again when the two
// differ. The amount of the difference means nothing.
KEL_API unsigned long style_changecount(void) { return s_changes.load(std::memory_order_relaxed); }
// Whether the object's reading of the style attribute comes from the levels above it alone
// (the same for every object of its class with the same parent): it names no style and
// holds neither the attribute nor the name the attribute reads above it.
KEL_API long object_style_readsfromabove(t_object* O, t_symbol* A) {
    // With a single name the answer is bit 0 of the mask.
    return kelstyle::readsfromabove_mask(O, &A, 1) & 1;
}

// A quick test for boxes: on the shared blank table, a box has no flag, fill or noted style name.
// False proves nothing, since other objects get it whatever they hold.
bool kelstyle::holds_no_style(t_object* x) {
    // Without the test of s_blank_table, an empty slot would equal a blank table not made yet, and
    // the answer would be true.
    void** slot = x && s_blank_table ? box_table_slot(x) : nullptr;
    return slot && *slot == s_blank_table;
}

// Bit i answers for names[i]. If the first and third names qualify, the result is 1 + 4 = 5. The
// bits end at 32, so further names are ignored. Null names and attributes that are not style
// attributes leave their bit clear.
unsigned kelstyle::readsfromabove_mask(t_object* O, t_symbol* const* names, int n) {
    if (!O || !names || style_isstyle(O)) return 0;
    int unnamed = -1;   // whether the object names no style, once asked
    unsigned bits = 0;
    for (int i = 0; i < n && i < 32; i++) {
        t_symbol* A = names[i];
        if (!A) continue;
        t_attr* attr = object_attr_get(O, A);
        if (!attr || !attribute_isstyleattr(attr)) continue;
        if (inheritab_getflags(O, A) & STYLE_FLAG_HELD) continue;
        // Asked once, at the first name that gets this far, because the answer is the same for
        // each of them.
        if (unnamed < 0) unnamed = named_style(O) == syms().empty;
        // No bit is set yet at this point, so 0 is the right answer for the whole list.
        if (!unnamed) return 0;
        t_symbol* N = A;
        if (s_any_stylemap.load(std::memory_order_relaxed))
            if (t_symbol* m = attr_info(attr).stylemap) N = m;
        // The getter would find the value under the mapped name on the object itself, so it does
        // not come from above.
        if (N != A && object_attr_get(O, N) && (inheritab_getflags(O, N) & STYLE_FLAG_HELD)) continue;
        bits |= 1u << i;
    }
    return bits;
}
