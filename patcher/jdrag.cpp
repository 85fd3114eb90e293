// The drag record, its items and drop actions. The toolkit only sees the record's
// address as text; every text coming back is checked against the one live record.
#include "patcher/kel_jdrag.h"
#include "patcher/kel_controller.h"
#include "patcher/kel_patcher_hooks.h"

#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"
#include "sched/kel_sysprocess.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>


namespace {

// The "dragitem" and "dropaction" records: plain records, as nothing but the drag makes them.
struct dragitem {
    // May be null: freeing, naming and role matching each check it before use.
    t_object* object;
    void* descriptor;
    long ownership;   // 0 object_free, 4 sysmem_freeptr, 1 or 2 not owned
};

// One offer made for a drop. The description is a template whose "%s" takes the first item's name
// when a chooser is shown; msg is what the receiver of the drop gets, with data as its last
// argument. The offerer is handed to the chooser, while the message itself goes to the receiver
// given to jdrag_process_drop.
struct dropaction {
    std::string description;
    t_symbol* msg;
    t_object* offerer;
    void* data;
    unsigned char iterate;
};

// While one of these hangs on the record, the record listens instead of working:
// jdrag_matchdragrole notes the role asked for and add_action notes the message offered. Each
// entry pairs a role with its message, and firstunanswered is the index of the first role still
// without one.
struct Inquiry {
    std::vector<std::pair<t_symbol*, t_symbol*>> entries;
    size_t firstunanswered = 0;
};

} // namespace

// The containers are held by pointer because the record's memory comes from object_alloc, and
// jdrag_construct creates the two vectors by hand.
struct _jdrag {
    t_object ob;
    std::vector<dragitem>* items;
    std::vector<dropaction>* actions;
    // The global pair is handed to the chooser as the place for its menu; the loc pair is the
    // rounded drop position, from which new boxes are placed.
    int32_t globalx, globaly;
    int32_t locx, locy;
    // Set to 1 before each run of an action. The first item may change it through the pointer it
    // is given, and jdrag_createobject then reads it to decide on selection.
    long selectdropped;
    // Borrowed, and good for one placement: jdrag_createobject clears it after use.
    t_jbox* boxlocation;
    Inquiry* inquiry;
    // Key of the present contents, compared by jdrag_newhash; null when the drag was started
    // without one.
    t_symbol* hash;
    // Nonzero asks for the chooser without the option key, though still only when there are at
    // least two actions.
    char forcemenu;
};

namespace {

// Bit mask tested against the modifier word.
constexpr long kOptionKey = 8;

t_class* s_jdrag_class = nullptr;
t_class* s_filedrag_class = nullptr;
t_class* s_colordrag_class = nullptr;
t_class* s_urldrag_class = nullptr;
// The one live record. jdrag_new empties and reuses it instead of making another, so its address,
// and thus its text, stays the same from drag to drag until it is freed.
t_jdrag* s_drag = nullptr;
t_jdrag_chooser s_chooser = nullptr;
t_jdrag_modifiers s_modifiers = nullptr;

t_symbol* S(const char* s) { return gensym(s); }

// ---- item classes ----

struct FileDrag {
    t_object ob;
    t_symbol* dragrole;
    t_symbol* name;
    t_symbol* hash;
};

// The color array runs red, green, blue, alpha, and is published as an attribute together with
// colorcount, so the count has to agree with what the array holds.
struct ColorDrag {
    t_object ob;
    t_symbol* dragrole;
    long colorcount;
    double color[4];
    t_symbol* hash;
    t_symbol* label;
};

struct UrlDrag {
    t_object ob;
    t_symbol* dragrole;
    t_symbol* url;
    t_symbol* objectname;
};

void* filedrag_new(t_symbol* hash, t_symbol* name, t_symbol* kind) {
    auto* x = (FileDrag*)object_alloc(s_filedrag_class);
    if (!x) return nullptr;
    x->hash = hash ? hash : S("");
    x->name = name ? name : S("");
    x->dragrole = kind ? kind : S("");
    return x;
}
void filedrag_getname(FileDrag* x, t_symbol** out) {
    if (out) *out = x->name;
}
void filedrag_setname(FileDrag* x, t_symbol* name) {
    // A null name leaves the old one, so name stays non-null as the constructor set it up.
    if (name) x->name = name;
}

void* colordrag_new(t_symbol* hash, t_symbol* label, const double* rgba) {
    auto* x = (ColorDrag*)object_alloc(s_colordrag_class);
    if (!x) return nullptr;
    x->dragrole = S("color");
    x->hash = hash ? hash : S("");
    x->label = label ? label : S("");
    x->colorcount = 4;
    // Without a source colour all four components, alpha included, are zero.
    for (int i = 0; i < 4; ++i) x->color[i] = rgba ? rgba[i] : 0;
    return x;
}
void colordrag_getname(ColorDrag* x, t_symbol** out) {
    if (out) *out = x->label;
}

void* urldrag_new(const char* text) {
    auto* x = (UrlDrag*)object_alloc(s_urldrag_class);
    if (!x) return nullptr;
    text = text ? text : "";
    x->url = S(text);
    // "object:button" gives the role "object" and the objectname "button", while url keeps the
    // whole text. Text without the prefix gets the role "url" and an empty objectname.
    if (std::strncmp(text, "object:", 7) == 0) {
        x->dragrole = S("object");
        x->objectname = S(text + 7);
    } else {
        x->dragrole = S("url");
        x->objectname = S("");
    }
    return x;
}
void urldrag_getname(UrlDrag* x, t_symbol** out) {
    // Roles can be compared by pointer because gensym returns the same symbol for the same text. A
    // plain url answers with an empty name, not null.
    if (out) *out = x->dragrole == S("object") ? x->objectname : S("");
}

// ---- the record ----

void free_items(t_jdrag* d) {
    for (dragitem& it : *d->items) {
        if (!it.object) continue;
        // Only 0 and 4 release anything here; with other values the object stays with its owner.
        if (it.ownership == 0)
            object_free(it.object);
        else if (it.ownership == 4)
            sysmem_freeptr(it.object);
    }
    // Emptying the list keeps a later call from releasing the same objects again, as both
    // jdrag_reinitialize and jdrag_free come through here.
    d->items->clear();
}

void jdrag_free(t_jdrag* d) {
    if (d->items) free_items(d);
    delete d->items;
    delete d->actions;
    delete d->inquiry;
    // From here on jdrag_fromstring rejects the text of this record, and the next jdrag_new builds
    // a fresh one.
    if (s_drag == d) s_drag = nullptr;
}

// Creates only the two vectors. The resetting of the other state is done by jdrag_reinitialize,
// and s_drag is set by jdrag_new, so a usable live record comes from jdrag_new and not from a
// direct call here.
void* jdrag_construct() {
    auto* d = (t_jdrag*)object_alloc(s_jdrag_class);
    if (!d) return nullptr;
    d->items = new std::vector<dragitem>();
    d->actions = new std::vector<dropaction>();
    return d;
}

void jdrag_setglobalcoords_m(t_jdrag* d, long x, long y) { jdrag_setglobalcoords(d, x, y); }
long jdrag_matchdragrole_m(t_jdrag* d, t_symbol* role, long flags) { return jdrag_matchdragrole(d, role, flags); }
t_object* jdrag_getobject_m(t_jdrag* d, long index) { return jdrag_getobject(d, index); }

// Null for a null object or one without a "getname" method. Callers that need text put an empty
// string in its place.
t_symbol* item_name(t_object* o) {
    t_symbol* name = nullptr;
    if (o && zgetfn(o, S("getname"))) object_method(o, S("getname"), &name);
    return name;
}

// The description with its one "%s" filled by the name; other conversions are kept as text.
std::string fill(const std::string& format, const char* name) {
    std::string out;
    bool used = false;
    for (size_t i = 0; i < format.size(); ++i) {
        // Only the first "%s" is replaced, and "%%" becomes one percent sign. "Read %s (50%%)"
        // with the name "a" gives "Read a (50%)". The inserted name is not scanned again in this
        // pass, so percent signs in it survive.
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && !used) {
            out += name;
            used = true;
            ++i;
        } else if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

// The common end of all the offering functions: it queues an action in normal use and answers
// roles during an inquiry.
void add_action(t_jdrag* d, t_object* o, t_symbol* msg, const char* description, void* data, unsigned char iterate) {
    if (!d) return;
    if (d->inquiry) {
        Inquiry& q = *d->inquiry;
        // One message answers every role asked since the last one. If two roles are asked and then
        // a message is offered, entries 0 and 1 get it and firstunanswered becomes 2; a third role
        // is left for the next message. Nothing is queued, so an inquiry leaves the action list as
        // it was.
        for (size_t i = q.firstunanswered; i < q.entries.size(); ++i) q.entries[i].second = msg;
        q.firstunanswered = q.entries.size();
        return;
    }
    // A null description becomes an empty one, since a std::string cannot be built from null.
    d->actions->push_back(dropaction{description ? description : "", msg, o, data, iterate});
}

// The function set through jdrag_setmodifiers wins over the patcher hook; with neither, no key
// counts as held.
long current_modifiers() {
    if (s_modifiers) return s_modifiers();
    auto held = patcher_hooks()->current_modifiers;
    return held ? held() : 0;
}

// The view's patcher: the view answers "getpatcher".
t_jpatcher* view_patcher(t_object* view) {
    if (!view || !zgetfn(view, S("getpatcher"))) return nullptr;
    return (t_jpatcher*)object_method(view, S("getpatcher"));
}

// Floor rather than a plain cast, which would cut toward zero: 2.5 gives 3 and -2.5 gives -2, so
// the rounding goes the same way on both sides of zero.
long round_half_up(double v) { return (long)std::floor(v + 0.5); }

// Finds the box stored under "#B" in the object's obex; null when there is none.
t_jbox* box_of(t_object* o) {
    t_object* b = nullptr;
    if (o && object_obex_lookup(o, S("#B"), &b) == KEL_ERR_NONE) return (t_jbox*)b;
    return nullptr;
}

// No box or no patcher counts as not unlocked, so no connection is offered there.
bool patcher_unlocked(t_jbox* b) {
    t_jpatcher* p = b ? jbox_get_patcher(b) : nullptr;
    return p && !jpatcher_get_locked(p);
}

// The "%s" stays in the text until the chooser is built. The action's own message is
// drag_jbox_connect, and msg travels along as its data.
void add_connect_offer(t_jdrag* d, t_jbox* b, t_symbol* msg) {
    std::string text = std::string("Connect a message box containing ") + (msg ? msg->s_name : "") + " %s to this object";
    add_action(d, (t_object*)b, S("drag_jbox_connect"), text.c_str(), msg, 0);
}

} // namespace

// ---- classes ----

KEL_API void jdrag_initclass(void) {
    // One guard covers all four classes, so they are registered together on the first call and
    // later calls do nothing.
    if (s_jdrag_class) return;
    t_class* c = class_new("jdrag", (method)jdrag_construct, (method)jdrag_free, sizeof(t_jdrag), nullptr, 0);
    class_addmethod(c, (method)jdrag_setglobalcoords_m, "setglobalcoords", A_CANT, 0);
    class_addmethod(c, (method)jdrag_matchdragrole_m, "matchdragrole", A_CANT, 0);
    class_addmethod(c, (method)jdrag_getobject_m, "getobject", A_CANT, 0);
    class_addattr(c, attr_offset_new("forcemenu", S("char"), 0, nullptr, nullptr, offsetof(t_jdrag, forcemenu)));
    class_register(S("nobox"), c);
    s_jdrag_class = c;

    c = class_new("filedrag", (method)filedrag_new, nullptr, sizeof(FileDrag), nullptr, A_CANT, 0);
    class_addmethod(c, (method)filedrag_getname, "getname", A_CANT, 0);
    class_addmethod(c, (method)filedrag_setname, "setname", A_CANT, 0);
    class_addattr(c, attr_offset_new("dragrole", S("symbol"), 0, nullptr, nullptr, offsetof(FileDrag, dragrole)));
    class_register(S("nobox"), c);
    s_filedrag_class = c;

    c = class_new("colordrag", (method)colordrag_new, nullptr, sizeof(ColorDrag), nullptr, A_CANT, 0);
    class_addmethod(c, (method)colordrag_getname, "getname", A_CANT, 0);
    class_addattr(c, attr_offset_new("dragrole", S("symbol"), 0, nullptr, nullptr, offsetof(ColorDrag, dragrole)));
    // Ties the array to its count field: both offsets must follow the struct if its layout
    // changes.
    class_addattr(c, attr_offset_array_new("color", S("float64"), 4, 0, nullptr, nullptr,
                                           offsetof(ColorDrag, colorcount), offsetof(ColorDrag, color)));
    class_addattr(c, attr_offset_new("label", S("symbol"), 0, nullptr, nullptr, offsetof(ColorDrag, label)));
    class_register(S("nobox"), c);
    s_colordrag_class = c;

    c = class_new("urldrag", (method)urldrag_new, nullptr, sizeof(UrlDrag), nullptr, A_CANT, 0);
    class_addmethod(c, (method)urldrag_getname, "getname", A_CANT, 0);
    class_addattr(c, attr_offset_new("dragrole", S("symbol"), 0, nullptr, nullptr, offsetof(UrlDrag, dragrole)));
    class_addattr(c, attr_offset_new("url", S("symbol"), 0, nullptr, nullptr, offsetof(UrlDrag, url)));
    class_register(S("nobox"), c);
    s_urldrag_class = c;
}

// ---- the record ----

KEL_API t_jdrag* jdrag_new(void) {
    jdrag_initclass();
    // Reuse matters to jdrag_fromstring, which knows a single record. Every call empties that
    // record, so items of an earlier drag must not be used after it.
    if (!s_drag) s_drag = (t_jdrag*)jdrag_construct();
    if (s_drag) jdrag_reinitialize(s_drag);
    return s_drag;
}

// Drops items, actions, inquiry and flags but keeps the two vectors and both coordinate pairs,
// which hold their old values until set again.
KEL_API void jdrag_reinitialize(t_jdrag* d) {
    if (!d) return;
    free_items(d);
    d->actions->clear();
    d->selectdropped = 0;
    delete d->inquiry;
    d->inquiry = nullptr;
    d->forcemenu = 0;
    d->hash = nullptr;
    d->boxlocation = nullptr;
}

KEL_API t_jdrag* jdrag_newhash(t_symbol* hash, long* isnew) {
    // A matching hash means the same drag is asked for again: its items and actions are kept, and
    // isnew 0 tells the caller not to add them twice. A null hash matches nothing, not even a
    // record without a hash.
    if (s_drag && s_drag->hash == hash && hash) {
        if (isnew) *isnew = 0;
        return s_drag;
    }
    t_jdrag* d = jdrag_new();
    // Must follow jdrag_new, which clears the hash.
    if (d) d->hash = hash;
    if (isnew) *isnew = 1;
    return d;
}

// Returns the new number of items, so the item just added sits at that number minus one. With
// ownership 0 or 4 the record takes over the release of the object.
KEL_API long jdrag_additem(t_jdrag* d, t_object* o, void* descriptor, long ownership) {
    if (!d) return 0;
    d->items->push_back(dragitem{o, descriptor, ownership});
    return (long)d->items->size();
}

KEL_API long jdrag_addsource(t_jdrag* d, t_object* o, void* descriptor) { return jdrag_additem(d, o, descriptor, 1); }

KEL_API const char* jdrag_tostring(t_jdrag* d) {
    // Shared by all calls: the next one overwrites the text, so a caller who keeps it needs a
    // copy.
    static char buf[64];
    std::snprintf(buf, sizeof buf, "%p", (void*)d);
    return buf;
}

KEL_API t_jdrag* jdrag_fromstring(const char* text) {
    if (!text || !s_drag) return nullptr;
    // Only the text of the live record is accepted; it is compared, never dereferenced.
    return std::strcmp(text, jdrag_tostring(s_drag)) == 0 ? s_drag : nullptr;
}

KEL_API long jdrag_itemcount(t_jdrag* d) { return d ? (long)d->items->size() : 0; }
KEL_API long jdrag_actioncount(t_jdrag* d) { return d ? (long)d->actions->size() : 0; }

KEL_API t_object* jdrag_getobject(t_jdrag* d, long index) {
    // Out-of-range indexes give null, which lets callers ask for item 0 of an empty record without
    // checking first.
    if (!d || index < 0 || index >= (long)d->items->size()) return nullptr;
    return (*d->items)[(size_t)index].object;
}

KEL_API const char* jdrag_getitemstring(t_jdrag* d, long index, long quote, long quotearg) {
    // Static, so the result holds until the next call. It is an empty string when the item is
    // missing or has no name, and an unquoted name too long for the buffer is cut.
    static char buf[KEL_QUOTESTRING_MAX];
    buf[0] = 0;
    t_symbol* name = item_name(jdrag_getobject(d, index));
    if (!name) return buf;
    if (quote)
        quotestring_copy(name->s_name, buf, quotearg);
    else
        std::snprintf(buf, sizeof buf, "%s", name->s_name);
    return buf;
}

KEL_API t_symbol* jdrag_getitemsymbol(t_jdrag* d, long index) {
    t_symbol* name = item_name(jdrag_getobject(d, index));
    if (!name) return S("");
    char file[2048];
    std::snprintf(file, sizeof file, "%s", name->s_name);
    // Only names with a slash are treated as paths. The file layer is asked first; failing that,
    // "/a/b/kick.wav" is reduced to "kick.wav" by hand. The slash found here ensures that strrchr
    // below finds one too.
    if (std::strchr(file, '/')) {
        short path = 0;
        char only[2048] = "";
        if (path_frompathname(name->s_name, &path, only) == 0 && only[0])
            std::snprintf(file, sizeof file, "%s", only);
        else   // a file the file layer cannot find: its last component
            std::snprintf(file, sizeof file, "%s", std::strrchr(name->s_name, '/') + 1);
    }
    t_fourcc types[64];
    short count = 0;
    typelist_make(types, 1, &count);
    // Runs on the bare file name, after any folders are gone, and strips a suffix according to the
    // type list just built.
    fileformat_stripsuffix(file, types, count);
    return S(file);
}

// Hands back one symbol per item in item order, in memory from sysmem_newptr that the caller has
// to release. An empty record gives count 0 and a null array. Items without a name get an empty
// symbol, so positions still line up with item indexes.
KEL_API t_kel_err jdrag_attribute_getnames(t_jdrag* d, long* count, t_atom** names) {
    if (!d || !count || !names) return KEL_ERR_GENERIC;
    long n = (long)d->items->size();
    *count = n;
    *names = n ? (t_atom*)sysmem_newptr((long)sizeof(t_atom) * n) : nullptr;
    for (long i = 0; i < n; ++i) {
        t_symbol* name = item_name((*d->items)[(size_t)i].object);
        atom_setsym(&(*names)[i], name ? name : S(""));
    }
    return KEL_ERR_NONE;
}

// By default every item must have the role; with JDRAG_MATCH_ANY one is enough. For items with the
// roles "color" and "url", asking for "url" gives 0 by default and 1 with the flag.
KEL_API long jdrag_matchdragrole(t_jdrag* d, t_symbol* role, long flags) {
    if (!d) return 0;
    if (d->inquiry) {
        // Saying yes to every role leads the asker on to offer its action, and that offer then
        // fills in the message, which is an empty symbol until then.
        d->inquiry->entries.emplace_back(role, S(""));
        return 1;
    }
    // Without this an empty record would pass the all-items test below.
    if (d->items->empty()) return 0;
    t_atom want;
    atom_setsym(&want, role);
    for (const dragitem& it : *d->items) {
        // An item that is null or lacks the attribute counts as a mismatch, which ends the
        // all-items test with 0.
        bool has = it.object && object_attr_get(it.object, S("dragrole"));
        bool match = false;
        if (has) {
            t_atom got;
            atom_setsym(&got, object_attr_getsym(it.object, S("dragrole")));
            match = atom_equal(&got, &want);
        }
        if (flags & JDRAG_MATCH_ANY) {
            if (match) return 1;
        } else if (!match) {
            return 0;
        }
    }
    return (flags & JDRAG_MATCH_ANY) ? 0 : 1;
}

KEL_API void jdrag_add(t_jdrag* d, t_object* o, t_symbol* msg, const char* description, void* data) {
    add_action(d, o, msg, description, data, 0);
}

KEL_API void jdrag_add_iterated(t_jdrag* d, t_object* o, t_symbol* msg, const char* description, void* data) {
    add_action(d, o, msg, description, data, 1);
}

KEL_API void jdrag_object_add(t_jdrag* d, t_object* o, t_symbol* msg) {
    if (!d) return;
    if (d->inquiry) {
        // During an inquiry the caller's own message is recorded, not the drag_newobj_message
        // wrapper used below, and no connection is offered.
        add_action(d, o, msg, "", nullptr, 0);
        return;
    }
    std::string name = item_name(jdrag_getobject(d, 0)) ? item_name(jdrag_getobject(d, 0))->s_name : "";
    // The wrapper message is what the receiver gets; the caller's msg goes with it as data. This
    // offer is queued before the connection, which makes it the default, since a drop without a
    // chooser runs action 0.
    add_action(d, nullptr, S("drag_newobj_message"), fill("Read %s into this object", name.c_str()).c_str(), msg, 0);
    t_jbox* b = box_of(o);
    if (b && patcher_unlocked(b)) add_connect_offer(d, b, msg);
}

KEL_API void jdrag_box_add(t_jdrag* d, t_jbox* b, t_symbol* msg) {
    if (!d) return;
    if (d->inquiry) {
        add_action(d, (t_object*)b, msg, "", nullptr, 0);
        return;
    }
    // Here "%s" is left for the chooser to fill, and the message name is written into the text at
    // once.
    std::string text = std::string("Read %s into this object (using message ") + (msg ? msg->s_name : "") + ")";
    add_action(d, (t_object*)b, S("drag_jbox_message"), text.c_str(), msg, 0);
    if (b && patcher_unlocked(b)) add_connect_offer(d, b, msg);
}

KEL_API void jdrag_clearactions(t_jdrag* d) {
    if (d) d->actions->clear();
}

// Moves the list out to the caller and leaves a new empty one, as the other functions use the list
// without a null check. The caller then owns the result and must pass it once to either
// jdrag_putactions or jdrag_freeactions.
KEL_API void* jdrag_takeactions(t_jdrag* d) {
    if (!d) return nullptr;
    auto* saved = d->actions;
    d->actions = new std::vector<dropaction>();
    return saved;
}

KEL_API void jdrag_putactions(t_jdrag* d, void* saved) {
    if (!d || !saved) return;
    // Actions queued since the take are discarded, not merged. The record owns the saved list
    // again.
    delete d->actions;
    d->actions = (std::vector<dropaction>*)saved;
}

KEL_API void jdrag_freeactions(void* saved) { delete (std::vector<dropaction>*)saved; }

KEL_API void jdrag_setglobalcoords(t_jdrag* d, long x, long y) {
    if (!d) return;
    d->globalx = (int32_t)x;
    d->globaly = (int32_t)y;
}

KEL_API void jdrag_getglobalcoords(t_jdrag* d, long* x, long* y) {
    // Either pointer may be null, and a null record reads as 0, 0.
    if (x) *x = d ? d->globalx : 0;
    if (y) *y = d ? d->globaly : 0;
}

KEL_API void jdrag_getlocation(t_jdrag* d, double* x, double* y) {
    if (x) *x = d ? d->locx : 0;
    if (y) *y = d ? d->locy : 0;
}

KEL_API void jdrag_setboxlocation(t_jdrag* d, t_jbox* b) {
    if (d) d->boxlocation = b;
}

// Passing null goes back to the patcher hook; the same holds for the modifiers below.
KEL_API void jdrag_setchooser(t_jdrag_chooser fn) { s_chooser = fn; }
KEL_API void jdrag_setmodifiers(t_jdrag_modifiers fn) { s_modifiers = fn; }

KEL_API void jdrag_process_drop(t_jdrag* d, t_object* receiver, t_object* view, t_symbol* action, t_object* source,
                                double x, double y) {
    if (!d) return;
    // Stored before any action runs, because jdrag_createobject places new boxes by these values.
    d->locx = (int32_t)round_half_up(x);
    d->locy = (int32_t)round_half_up(y);
    long mods = current_modifiers();
    if (mods & kOptionKey) sysprocess_activate(sysprocess_getcurrentid());
    // Without a chooser the first action offered wins, so the order of the add calls sets the
    // priority.
    long chosen = 0;
    long n = (long)d->actions->size();
    if (n > 1 && ((mods & kOptionKey) || d->forcemenu)) {
        t_symbol* name = item_name(jdrag_getobject(d, 0));
        std::vector<std::string> texts;
        std::vector<const char*> ptrs;
        std::vector<t_object*> offerers;
        std::vector<t_symbol*> msgs;
        std::vector<void*> data;
        for (const dropaction& a : *d->actions) {
            texts.push_back(fill(a.description, name ? name->s_name : ""));
            offerers.push_back(a.offerer);
            msgs.push_back(a.msg);
            data.push_back(a.data);
        }
        // A second loop is needed: growing the texts vector can move its strings, and pointers
        // taken while it was being filled could then dangle.
        for (const std::string& t : texts) ptrs.push_back(t.c_str());
        t_jdrag_chooser choose = s_chooser ? s_chooser : patcher_hooks()->choose_drop_action;
        chosen = choose ? choose(d, n, ptrs.data(), offerers.data(), msgs.data(), data.data(), d->globalx, d->globaly)
                        : 0;
    }
    // A negative choice runs nothing. This also catches an empty action list, where chosen is 0
    // and n is 0.
    if (chosen < 0 || chosen >= n) return;
    // The action runs from a copy: a receiver may start a new drag or clear the actions.
    dropaction a = (*d->actions)[(size_t)chosen];
    // Fixed before the first run, so items added or removed by the receiver don't change the
    // number of runs. With three items an iterated action runs with counter 0, 1 and 2.
    long runs = a.iterate ? (long)d->items->size() : 1;
    for (long counter = 0; counter < runs; ++counter) {
        // Set afresh for each run, so a change made in one run doesn't carry over. It is item 0
        // that is asked every time, not the item of the counter.
        d->selectdropped = 1;
        t_object* first = jdrag_getobject(d, 0);
        if (first && zgetfn(first, S("selectdropped"))) object_method(first, S("selectdropped"), &d->selectdropped);
        if (receiver && a.msg) object_method(receiver, a.msg, d, (void*)counter, view, a.data);
    }
}

// Makes a box in the view's patcher and returns it, or null. The dictionary stays the caller's to
// free, but a position may be added to it. Each index shifts the place by 25 in both directions: a
// drop at 100, 80 puts index 2 at 150, 130.
KEL_API t_object* jdrag_createobject(t_jdrag* d, t_object* view, t_dictionary* box, long index) {
    if (!d || !box) return nullptr;
    t_jpatcher* p = view_patcher(view);
    if (!p) return nullptr;
    double offset = 25.0 * (double)index;
    double px, py;
    long flags = 1;   // to the front; over a box also clear of the others
    if (d->boxlocation) {
        flags = 33;
        t_rect r{};
        jbox_get_rect_for_view(d->boxlocation, view, &r);
        px = r.x + offset;
        // 40 above the target box: for a box at 100, 80 the first object goes to 100, 40.
        py = r.y + offset - 40;
        d->boxlocation = nullptr;
    } else {
        px = d->locx + offset;
        py = d->locy + offset;
    }
    // A dictionary that brings its own rectangle keeps it, and the computed position is ignored.
    if (!dictionary_hasentry(box, S("patching_rect"))) {
        t_atom pos[2];
        atom_setfloat(&pos[0], px);
        atom_setfloat(&pos[1], py);
        dictionary_appendatoms(box, S("patching_position"), 2, pos);
    }
    // Made through the patcher's controller: the drop is an undoable step.
    t_object* controller = jpatcher_get_controller(p);
    // The controller's view is switched for this one creation and put back afterwards, whether or
    // not an object was made.
    t_object* was = jpatchercontroller_getpatcherview(controller);
    if (view) jpatchercontroller_setpatcherview(controller, view);
    if (d->selectdropped) flags |= 0x810;   // selected, and remembered as recent
    t_object* made = (t_object*)jpatchercontroller_createobject(controller, box, flags);
    jpatchercontroller_setpatcherview(controller, was);   // a view may go before the controller
    if (made) {
        // The item told about the new object is the one at index, so an iterated action that
        // passes its counter reaches each item in turn.
        t_object* item = jdrag_getobject(d, index);
        if (item && zgetfn(item, S("dragobjectcreated"))) object_method(item, S("dragobjectcreated"), made);
    }
    return made;
}

KEL_API t_object* jdrag_createnewobj(t_jdrag* d, t_object* view, const char* classname, const char* args, long index) {
    t_dictionary* box = dictionary_new();
    dictionary_appendsym(box, S("kelclass"), S("newobj"));
    std::string text = std::string(classname ? classname : "") + " " + (args ? args : "");
    dictionary_appendsym(box, S("text"), S(text.c_str()));
    t_object* made = jdrag_createobject(d, view, box, index);
    // Freed here on success and failure alike, since jdrag_createobject leaves the dictionary to
    // its caller.
    object_free(box);
    return made;
}

KEL_API t_object* jdrag_createmessage(t_jdrag* d, t_object* view, t_symbol* selector, long ac, t_atom* av, long index) {
    char* atoms = nullptr;
    long size = 0;
    if (ac > 0 && av) atom_gettext(ac, av, &size, &atoms, 64);
    // The selector alone when there are no atoms: no space left at the end of the box's text.
    std::string text = std::string(selector ? selector->s_name : "");
    if (atoms && *atoms) text += std::string(" ") + atoms;
    // The text has been copied into the string by now, so the buffer filled by atom_gettext can
    // go.
    if (atoms) sysmem_freeptr(atoms);
    t_dictionary* box = dictionary_new();
    dictionary_appendsym(box, S("kelclass"), S("message"));
    dictionary_appendsym(box, S("text"), S(text.c_str()));
    t_object* made = jdrag_createobject(d, view, box, index);
    object_free(box);
    return made;
}

KEL_API const char* jdrag_color_tostring(t_symbol* label, double r, double g, double b, double a) {
    // Clamps to 0 to 1 before scaling, so each component fits two hex digits.
    auto byte = [](double v) { return (unsigned)std::lround(std::fmin(1.0, std::fmax(0.0, v)) * 255.0); };
    char hex[16];
    // Alpha comes first: red 1, green 0.5, blue 0, alpha 1 gives "ffff8000", as 127.5 rounds to
    // 128. Colours that round to the same bytes share a hash and so count as the same drag.
    std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", byte(a), byte(r), byte(g), byte(b));
    long isnew = 0;
    t_jdrag* d = jdrag_newhash(S(hex), &isnew);
    if (!d) return "";
    if (isnew) {
        double rgba[4] = {r, g, b, a};
        // Ownership 0 leaves the release of the item to the record.
        jdrag_additem(d, (t_object*)colordrag_new(S(hex), label, rgba), nullptr, 0);
    } else if (t_object* item = jdrag_getobject(d, 0)) {
        // Same colour as before: the item stays and just its label is brought up to date.
        object_attr_setsym(item, S("label"), label ? label : S(""));
    }
    return jdrag_tostring(d);
}

KEL_API const char* jdrag_url_tostring(const char* text) {
    text = text ? text : "";
    if (s_drag) {
        t_object* first = jdrag_getobject(s_drag, 0);
        // The class name is checked before the cast, as the first item may be of another kind.
        // When the text is the same, the present record is kept with its items and actions;
        // otherwise it is emptied and refilled below.
        if (first && object_classname(first) == S("urldrag") && std::strcmp(((UrlDrag*)first)->url->s_name, text) == 0)
            return jdrag_tostring(s_drag);
    }
    t_jdrag* d = jdrag_new();
    if (!d) return "";
    jdrag_additem(d, (t_object*)urldrag_new(text), nullptr, 0);
    return jdrag_tostring(d);
}

// ---- role inquiries ----

KEL_API void jdrag_inquiry_begin(t_jdrag* d) {
    if (!d) return;
    // Starting again discards the answers of an inquiry still open. To use one, begin it, let the
    // code in question make its match and add calls, read the entries, then end it.
    delete d->inquiry;
    d->inquiry = new Inquiry();
}

KEL_API long jdrag_inquiry_count(t_jdrag* d) { return d && d->inquiry ? (long)d->inquiry->entries.size() : 0; }

KEL_API void jdrag_inquiry_get(t_jdrag* d, long index, t_symbol** role, t_symbol** msg) {
    // Cleared first, so a bad index or a missing inquiry gives null, whereas a role nobody
    // answered gives an empty symbol as its message.
    if (role) *role = nullptr;
    if (msg) *msg = nullptr;
    if (!d || !d->inquiry || index < 0 || index >= (long)d->inquiry->entries.size()) return;
    if (role) *role = d->inquiry->entries[(size_t)index].first;
    if (msg) *msg = d->inquiry->entries[(size_t)index].second;
}

KEL_API void jdrag_inquiry_end(t_jdrag* d) {
    if (!d) return;
    // Needed before the record is used for a real drop: until then role matches all say yes and
    // offers are not queued. The entries are lost here, so read them first.
    delete d->inquiry;
    d->inquiry = nullptr;
}
