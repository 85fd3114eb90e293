// The category registry, the helpers the owners share, the browser model and "querykind".
#include "browser/kel_categories.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "browser/categoryowner.h"
#include "browser/kel_collection.h"
#include "browser/kel_db.h"
#include "browser/kel_keldb.h"
#include "browser/owners.h"
#include "browser/sqltext.h"
#include "data/atomarray.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_prefs.h"
#include "ui/widgets/interface/kel_interface.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"
#include "prefs/kel_translation.h"

namespace {

// Finds category owners, the objects that know how to search one kind of content, and runs browser
// searches through them. Owner classes enter a creator in a process-wide registry, and a look-up
// makes an owner on first need and hands back the same one afterwards. The model takes a query
// dictionary, waits briefly, asks the owner for SQL or for ready rows, passes each row through the
// owner's filter, and sends the collected entries out as a notification. Collection membership is
// answered from test dictionaries kept in the same registry, which are built at the first look-up
// and rebuilt when collections change. The rest is set-up and text code the owner classes share,
// and a small object that wraps a query callback.
t_symbol* sym(const char* s) { return gensym(s); }

// Creators are keyed by category alone, instances by category and class namespace joined, so one
// creator can serve several namespaces with a separate owner for each.
struct Registry {
    std::map<t_symbol*, t_categoryowner_creator> creators;
    std::map<t_symbol*, t_object*> instances;
    // Collection name and its test dictionary, in the order the names came.
    std::vector<std::pair<t_symbol*, t_dictionary*>> testers;
    // Tells "built but empty" from "not built yet", so having no collections does not cause a
    // rebuild at each look-up.
    bool testers_built = false;
};

Registry& registry() {
    static Registry* r = new Registry;   // lives as long as the process
    return *r;
}

// Appends to the testers without clearing them, so a rebuild has to go through free_testers first
// or each collection would be listed twice.
void build_testers() {
    Registry& r = registry();
    // Set before the names are fetched: if the fetch fails, the testers stay empty until
    // categoryowner_reinitializecollections runs, and look-ups do not try again.
    r.testers_built = true;
    t_atomarray* names = nullptr;
    if (collection_getallnames(&names, COLLECTION_USER | COLLECTION_PACKAGES) != 0 || !names) return;
    long ac = 0;
    t_atom* av = nullptr;
    atomarray_getatoms(names, &ac, &av);
    for (long i = 0; i < ac; ++i) {
        t_symbol* name = atom_getsym(av + i);
        if (!name || !name->s_name[0]) continue;
        t_collection* c = collection_findnamed(name, COLLECTION_USER | COLLECTION_PACKAGES);
        if (!c) continue;
        t_dictionary* d = nullptr;
        collection_maketestdictionary(c, &d);
        t_symbol* cname = collection_getname(c);
        // The name the collection itself reports is preferred to the one it was found by. A
        // collection that gives no dictionary gets no entry, so the code that walks the testers
        // can use each dictionary without a null test.
        if (d) r.testers.emplace_back(cname ? cname : name, d);
        // The collection is needed just to make its test dictionary. The dictionary stays in the
        // registry until free_testers.
        object_free(c);
    }
    object_free(names);
}

void free_testers() {
    Registry& r = registry();
    for (auto& [name, d] : r.testers) object_free(d);
    r.testers.clear();
    r.testers_built = false;
}

// Compares symbol pointers, not text, which works because gensym gives one symbol per spelling.
// With duplicate names the first entry wins.
t_dictionary* tester_for(t_symbol* collection) {
    for (auto& [name, d] : registry().testers)
        if (name == collection) return d;
    return nullptr;
}

} // namespace

extern "C" {

// Registering a category again replaces its creator, but owners already made by the earlier one
// stay in use. A null name or creator is ignored.
KEL_API void categoryowner_register(t_symbol* name, t_categoryowner_creator creator) {
    if (name && creator) registry().creators[name] = creator;
}

// The owner handed back is also kept in the registry and shared by later look-ups, so a caller
// must not free it. The result is null when the category has no creator or the creator fails.
KEL_API void categoryowner_lookup(t_symbol* category, t_symbol* classnamespace, t_object** owner) {
    if (!owner) return;
    *owner = nullptr;
    if (!category || !classnamespace) return;
    // The built-in owners register themselves when their classes are made, at the first look-up.
    browsercategories_initclass();
    Registry& r = registry();
    if (!r.testers_built) build_testers();
    char key[256];
    // For example, category "audio" with namespace "box" is kept under "audio_box".
    std::snprintf(key, sizeof key, "%s_%s", category->s_name, classnamespace->s_name);
    t_symbol* k = sym(key);
    auto at = r.instances.find(k);
    if (at != r.instances.end()) {
        *owner = at->second;
        return;
    }
    auto c = r.creators.find(category);
    if (c == r.creators.end()) return;
    t_object* made = c->second(category, classnamespace);
    // A failed creation is not remembered, so the next look-up calls the creator again.
    if (made) r.instances[k] = made;
    *owner = made;
}

// Writes an SQL fragment that begins with AND, to follow an existing WHERE condition. The buffer
// must hold CATEGORYOWNER_CONDITION_MAX bytes. Empty text gives an empty fragment, which leaves
// the query unrestricted.
KEL_API void categoryowner_setfiltercondition(char* buffer, const char* column, t_symbol* text, long flags) {
    if (!buffer) return;
    buffer[0] = 0;
    if (!text || !text->s_name[0] || !column) return;
    std::string raw = text->s_name;
    // Backslash escapes with ESCAPE '\': a bracket form would not be read as literal.
    std::string pat = kel::sqltext::escape_forlike(raw);
    const char* esc = kel::sqltext::like_suffix(raw);
    // The length that picks the match style is that of the escaped pattern, less one for each
    // single quote in the typed text.
    size_t n = pat.size() - size_t(std::count(raw.begin(), raw.end(), '\''));
    std::string starts = std::string(column) + " LIKE '" + pat + "%'" + esc;
    std::string cond;
    // The shorter the text, the stricter the match. "kick" (4) is found anywhere in the column.
    // "ab" (2) is found at the start, and with flag 1 also straight after a full stop, as in
    // "x.abc". Without the flag it must be at the start.
    if (n >= 3) cond = "AND (" + starts + "OR " + column + " LIKE '%" + pat + "%'" + esc + ")";
    else if (flags & 1) cond = "AND (" + starts + "OR " + column + " LIKE '%." + pat + "%'" + esc + ")";
    else cond = "AND (" + starts + ")";
    // Too long for the owners' query texts: nothing is found rather than a cut literal.
    if (cond.size() + 1 > CATEGORYOWNER_CONDITION_MAX) cond = "AND (0)";
    std::memcpy(buffer, cond.c_str(), cond.size() + 1);
}

// A nonzero include adds no restriction; zero leaves out the listed paths. The caller's buffer
// must have room for the whole text, as no size is passed.
KEL_API void categoryowner_setfactorycontentcondition(char* buffer, long include) {
    if (!buffer) return;
    // strcpy does no formatting, so the doubled percent signs reach the buffer as written. In a
    // LIKE pattern two match the same as one, so the condition means the same whether or not it
    // later passes through a printf-style call.
    const char* text = include ? ""
                               : "AND (_path NOT LIKE 'Q09:/%%' AND _path NOT LIKE './%%' AND _path NOT LIKE "
                                 "'%%examples%%')";
    std::strcpy(buffer, text);
}

// Takes the text between a pair of "##" marks: "## Plays a file ##" gives "Plays a file". Without
// an opening or a closing mark the metadata is left as it was.
KEL_API void categoryowner_append_description(const char* text, t_dictionary* metadata) {
    if (!text || !metadata) return;
    const char* start = std::strstr(text, "##");
    if (!start) return;
    start += 2;
    if (*start == ' ') ++start;
    // The closing mark is looked for with its leading space first, so that space does not end up
    // in the description.
    const char* end = std::strstr(start, " ##");
    if (!end) end = std::strstr(start, "##");
    if (!end) return;
    std::string d(start, size_t(end - start));
    if (d.size() > 510) {
        // Cut where a character ends, not inside one.
        size_t n = 510;
        while (n > 0 && (static_cast<unsigned char>(d[n]) & 0xC0) == 0x80) --n;
        // The loop steps back while the first byte to be dropped is a UTF-8 continuation byte
        // (10xxxxxx). If a two-byte character starts at index 509, byte 510 is such a byte, n
        // becomes 509 and the whole character goes.
        d.resize(n);
    }
    dictionary_appendstring(metadata, sym("description"), d.c_str());
}

// Adds to whatever the list already holds. It does not build the testers itself, so before the
// first look-up or reinitialization it adds nothing.
KEL_API void categoryowner_testcollectionmembership(t_object*, t_symbol* filename, t_linklist* list) {
    if (!filename || !list) return;
    for (auto& [name, d] : registry().testers) {
        if (!dictionary_hasentry(d, filename)) continue;
        // The list holds the symbols themselves, so the pointer search is enough to keep a name
        // from being added twice.
        if (linklist_objptr2index(list, name) < 0) linklist_append(list, name);
    }
}

// Gives 0 for a null argument, for an unknown collection, and while the testers are not built.
KEL_API long categoryowner_isfileincollection(t_symbol* filename, t_symbol* collection) {
    t_dictionary* d = collection ? tester_for(collection) : nullptr;
    return d && filename && dictionary_hasentry(d, filename) ? 1 : 0;
}

KEL_API void categoryowner_sortcollectionlist(t_linklist* list) {
    if (!list) return;
    std::vector<t_symbol*> v;
    // Works on a copy of the pointers, so the list can be emptied and refilled in the new order.
    for (long i = 0, n = long(linklist_getsize(list)); i < n; ++i)
        v.push_back(static_cast<t_symbol*>(linklist_getindex(list, i)));
    kel::browser::sort_symbols(v);
    // Taken out without freeing: the list holds symbols.
    while (linklist_getsize(list) > 0) linklist_chuckindex(list, 0);
    for (t_symbol* s : v) linklist_append(list, s);
}

// Acts just on notices from the "collectionmanager" class, whose data is read as the collection's
// name symbol. Returns 1 when the notice was handled, so the calling owner can tell it from
// others.
KEL_API long categoryowner_handlecollectionnotify(t_object*, t_object* sender, t_symbol* message, void* data) {
    if (!sender || !data || object_classname(sender) != sym("collectionmanager")) return 0;
    auto* name = static_cast<t_symbol*>(data);
    cpost("collections_categoryowner_notify: collection %s: %s\n", name->s_name, message ? message->s_name : "");
    // The name serves the console message alone: a change to one collection rebuilds the testers
    // of all of them.
    categoryowner_reinitializecollections();
    return 1;
}

KEL_API void categoryowner_reinitializecollections(void) {
    if (registry().testers_built) free_testers();
    build_testers();
}

KEL_API void browsercategories_defineprefs(void) {
    using namespace kel::browser;
    audio_owner_defineprefs();
    pictures_owner_defineprefs(true);
    pictures_owner_defineprefs(false);
}

KEL_API void browsercategories_initclass(void) {
    using namespace kel::browser;
    static bool done = false;
    if (done) return;
    // Set before the calls below, so a look-up made during class set-up returns here instead of
    // starting the set-up again.
    done = true;
    objects_owner_initclass();
    audio_owner_initclass();
    video_owner_initclass();
    image_owner_initclass();
    snippet_owner_initclass();
    shaders_owner_initclass();
    glowen_owner_initclass();
    zelk_owner_initclass();
    collections_owner_initclass();
    plugin_owner_initclass();
    vormfile_owner_initclass();
    vormop_owner_initclass();
}

} // extern "C"

// ---- the owners' shared set-up ----

namespace kel::browser {

// The attributes are read at offsets within OwnerBase, so an owner's struct must begin with the
// OwnerBase fields, and size must be that of the whole struct. There is no constructor: objects
// come from the creator given to owner_register.
t_class* owner_class_new(const char* name, long size, method freefn, long attrs) {
    t_class* c = class_new(name, nullptr, freefn, size, nullptr, A_CANT, 0);
    if (!c) return nullptr;
    auto add = [&](const char* attr, const char* type, long offset) {
        class_addattr(c, attr_offset_new(attr, sym(type), 0, nullptr, nullptr, offset));
    };
    // The type names must agree with the field types in OwnerBase, since the attribute code
    // reaches the fields by offset and type name alone.
    add("rowheight", "long", long(offsetof(OwnerBase, rowheight)));
    if (attrs & OWNER_DETAILS) add("detailsheight", "long", long(offsetof(OwnerBase, detailsheight)));
    add("label", "symbol", long(offsetof(OwnerBase, label)));
    add("description", "symbol", long(offsetof(OwnerBase, description)));
    add("omnistring", "symbol", long(offsetof(OwnerBase, omnistring)));
    add("prefix", "symbol", long(offsetof(OwnerBase, prefix)));
    if (attrs & OWNER_RESULTSCLASS) add("results_classname", "symbol", long(offsetof(OwnerBase, results_classname)));
    add("kind", "symbol", long(offsetof(OwnerBase, kind)));
    add("multiselect", "char", long(offsetof(OwnerBase, multiselect)));
    return c;
}

void owner_addmethod(t_class* c, const char* selector, void* fn) { class_addmethod(c, (method)fn, selector, A_CANT, 0); }

// An owner that needs a prefix, another results class or multiple selection sets those fields
// after this call, which overwrites them all.
void owner_setup(OwnerBase* x, long rowheight, long detailsheight, const char* label, const char* description,
                 const char* omnistring, const char* kind) {
    x->rowheight = rowheight;
    x->detailsheight = detailsheight;
    x->label = gensym_tr(label);
    x->description = gensym_tr(description);
    x->omnistring = sym(omnistring);
    x->prefix = sym("");
    x->results_classname = sym("results");
    x->kind = sym(kind);
    x->multiselect = 0;
}

void owner_register(t_class* c, const char* category, t_categoryowner_creator creator) {
    // Accepts the null class of a failed owner_class_new. The creator is entered only once the
    // class is registered, so a look-up cannot reach a creator whose class failed here.
    if (!c || class_register(sym("nobox"), c) != 0) return;
    categoryowner_register(sym(category), creator);
}

// "drum.loop.wav" becomes "drum.loop", and a null name gives empty text.
std::string cut_lastdot(const char* name) {
    std::string s = name ? name : "";
    size_t dot = s.rfind('.');
    return dot == std::string::npos ? s : s.substr(0, dot);
}

t_dictionary* tabs_from_labels(const std::vector<std::string>& labels) {
    t_dictionary* d = dictionary_new();
    std::vector<t_atom> tabs(labels.size());
    // Each label is quoted because the "@label" text is parsed: a label with a space would
    // otherwise be split into several values.
    for (size_t i = 0; i < labels.size(); ++i)
        atom_setobj(&tabs[i], dictionary_sprintf("@label %s", quotestring(labels[i].c_str())));
    dictionary_appendatoms_flags(d, sym("tabs"), long(tabs.size()), tabs.data(), 0);
    dictionary_appendlong(d, sym("defaultvalue"), 0);
    return d;
}

t_dictionary* category_dictionary(const char* name) { return dictionary_sprintf("@category %s", quotestring(name)); }

// The value is copied into the returned string, so it stays valid after the dictionary is gone.
std::string extra_category(t_dictionary* extra) {
    if (!extra) return "";
    t_symbol* s = nullptr;
    const char* str = nullptr;
    if (dictionary_getsym(extra, sym("category"), &s) == 0 && s) return s->s_name;
    if (dictionary_getstring(extra, sym("category"), &str) == 0 && str) return str;
    return "";
}

std::string entry_text(t_dictionary* entry, const char* key) {
    if (!entry) return "";
    t_symbol* s = nullptr;
    const char* str = nullptr;
    if (dictionary_getstring(entry, sym(key), &str) == 0 && str) return str;
    if (dictionary_getsym(entry, sym(key), &s) == 0 && s) return s->s_name;
    return "";
}

// Upper case sorts before lower case, so "Zed" comes before "apple". The pointers must not be
// null.
void sort_symbols(std::vector<t_symbol*>& v) {
    std::sort(v.begin(), v.end(), [](t_symbol* a, t_symbol* b) { return std::strcmp(a->s_name, b->s_name) < 0; });
}

// A single pass over the input, so the ampersands it writes are not escaped a second time. Null
// gives empty text.
std::string markup_escape(const char* text) {
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '&') out += "&amp;";
        else if (*p == '<') out += "&lt;";
        else if (*p == '>') out += "&gt;";
        else out += *p;
    }
    return out;
}

t_dictionary* entry_metadata(t_dictionary* entry) {
    t_object* m = nullptr;
    if (!entry || dictionary_getdictionary(entry, sym("metadata"), &m) != 0) return nullptr;
    return reinterpret_cast<t_dictionary*>(m);
}

// A null SQL text at pass 0 ends the loop in model_basequery at once.
void* owner_nobase(t_object*, intptr_t, char** sql) {
    *sql = nullptr;
    return nullptr;
}
void* owner_nothing(t_object*) { return nullptr; }
void* owner_nopreview(t_object*, t_object*, t_object** component) {
    if (component) *component = nullptr;
    return nullptr;
}

void option_radio(t_object* owner, t_object* patcher, const double* rect, const OptionPlace& at, const char* text,
                  t_object** radio, t_object** label) {
    // A radio that exists already is kept, so this can be called on every refresh. After
    // free_attached has set the pointer to null, the next call makes a new one.
    if (*radio || !patcher || !rect) return;
    // The option is a check box of the "radiogroup" class, which Kel does not have yet:
    // without it the option is left out rather than shown as a box that failed.
    if (!class_findbyname(sym("box"), sym("radiogroup"))) return;
    auto* p = reinterpret_cast<t_jpatcher*>(patcher);
    *radio = newobject_sprintf(p, "@kelclass radiogroup @itemtype 1 @size 1 @patching_rect %.2f %.2f %.2f %.2f "
                                  "@bgcolor 0 0 0 0",
                               rect[0] + at.dx, rect[1] + at.dy, at.w, at.h);
    if (*radio) jcolor_linkcolor(*radio, sym("toolbar_enabled_off"), sym("activecolor"));
    *label = newobject_sprintf(p, "@kelclass comment @patching_rect %.2f %.2f %.2f %.2f @fontsize 11 @fontname %s "
                                  "@text %s",
                               rect[0] + at.labeldx, rect[1] + at.dy, 115.0, at.h,
                               quotestring(preferences_getsystemfontname()->s_name), mayquote(str_tr(text)));
    if (*label) jcolor_linkcolor(*label, sym("toolbar_enabled_off"), sym("textcolor"));
    // Attaching lets the owner receive the box's notifications; free_attached undoes it.
    if (*radio) object_attach_byptr_register(owner, *radio, sym("box"));
}

void option_radio_set(t_object* radio, long value) {
    // The radio can be null, because option_radio leaves it out when its class is missing.
    if (!radio) return;
    t_atom a;
    atom_setlong(&a, value);
    object_method_typed(radio, sym("set"), 1, &a, nullptr);
}

// Detaches before freeing, so the owner is never attached to a freed box. The pointer is passed by
// reference to be cleared in the owner too.
void free_attached(t_object* owner, t_object*& box) {
    if (!box) return;
    object_detach_byptr(owner, box);
    object_free(box);
    box = nullptr;
}

// The pointer is valid until the same store is changed or destroyed, so the store has to outlive
// the call, for instance as a field of the owner.
const char* keep_details(std::string& store, std::string text) {
    store = std::move(text);
    return store.c_str();
}

} // namespace kel::browser

// ---- the browser model ----

namespace {

// The model holds its own copy of the last query and a reference to the last results; both are
// released on replacement and in model_free.
struct BrowserModel {
    t_object ob;
    t_dictionary* query;
    t_dictionary* results;
    t_clock* clock;
};

t_class* s_model = nullptr;

// A missing key gives the empty symbol, not null, so the callers need no null test.
t_symbol* dict_sym(t_dictionary* d, const char* key) {
    t_symbol* s = nullptr;
    const char* str = nullptr;
    if (dictionary_getsym(d, sym(key), &s) == 0 && s) return s;
    if (dictionary_getstring(d, sym(key), &str) == 0 && str) return sym(str);
    return sym("");
}

// Reads the query as it stands when the deferred call runs, so it uses the latest one. With no
// owner for the category it stops, leaving the previous results in place and sending no
// notification.
void model_run(BrowserModel* x, t_symbol*, short, t_atom*) {
    t_dictionary* q = x->query;
    if (!q) return;
    t_symbol* category = dict_sym(q, "category");
    t_symbol* text = dict_sym(q, "text");
    t_symbol* ns = dict_sym(q, "classnamespace");
    t_object* extraobj = nullptr;
    dictionary_getdictionary(q, sym("extra"), &extraobj);
    auto* extra = reinterpret_cast<t_dictionary*>(extraobj);
    t_object* owner = nullptr;
    categoryowner_lookup(category, ns, &owner);
    if (!owner) return;
    char* sql = nullptr;
    // The owner chooses the path: SQL text is run on the database here, while a null text means
    // the owner has its own rows, counted by "results" and fetched one by one with "nthresult". A
    // failed SQL query ends as an empty result list, which is still sent.
    object_method(owner, sym("query"), text, extra, &sql);
    t_database* db = keldb_getdb();
    t_db_result* res = nullptr;
    long count = 0, fieldcount = 0;
    if (sql) {
        if (db && db_query_direct(db, &res, sql) == 0 && res) {
            count = db_result_numrecords(res);
            fieldcount = db_result_numfields(res);
            db_result_reset(res);
        }
    } else {
        object_method(owner, sym("results"), &count, &fieldcount);
    }
    std::vector<t_atom> entries;
    entries.reserve(size_t(std::max(0L, count)));
    for (long i = 0; i < count; ++i) {
        // Cleared for each row, so a field that "nthresult" leaves unset is null and not a value
        // from the row before.
        char* own[CATEGORYOWNER_FIELDS_MAX] = {};
        char** fields = own;
        if (res) {
            fields = db_result_nextrecord(res);
            if (!fields) break;
        } else {
            object_method(owner, sym("nthresult"), (void*)(intptr_t)i, own);
        }
        // The local array has CATEGORYOWNER_FIELDS_MAX slots, so the count passed to the filter
        // must not go beyond it, even when more fields are reported.
        long nf = std::min<long>(fieldcount, CATEGORYOWNER_FIELDS_MAX);
        char* displayname = nullptr;
        char skip = 0;
        t_dictionary* metadata = nullptr;
        t_symbol* kind = nullptr;
        object_method(owner, sym("filter"), (void*)(intptr_t)i, (void*)(intptr_t)nf, fields, extra, &displayname,
                      &skip, &metadata, &kind);
        if (skip) {
            // A skipped row's metadata is not put in an entry, so it has to be released here.
            if (metadata) object_release(metadata);
            continue;
        }
        // Stored as symbols, not parsed from text: a name holding a comma, a semicolon or a
        // quote stays the name.
        t_dictionary* e = dictionary_new();
        // The first field of a row is taken as the file name, so an owner's query must select it
        // first.
        dictionary_appendsym(e, sym("filename"), sym(nf > 0 && fields[0] ? fields[0] : ""));
        dictionary_appendsym(e, sym("kind"), kind ? kind : sym(""));
        dictionary_appendsym(e, sym("displayname"), sym(displayname ? displayname : ""));
        if (metadata) dictionary_appenddictionary(e, sym("metadata"), reinterpret_cast<t_object*>(metadata));
        t_atom a;
        atom_setobj(&a, e);
        entries.push_back(a);
    }
    if (res) object_free(res);
    t_dictionary* out = dictionary_new();
    dictionary_appendatoms_flags(out, sym("results"), long(entries.size()), entries.data(), 0);
    if (x->results) object_release(x->results);
    // Stored before the notification, so the model already holds the new results when listeners
    // run. The model drops its reference at the next run; a listener that keeps the dictionary
    // longer needs its own.
    x->results = out;
    object_notify(x, sym("results"), out);
}

// The clock only queues the work: the database query and the notification run later, from the
// low-priority queue.
void model_tick(BrowserModel* x) {
    defer_low(x, (method)model_run, nullptr, 0, nullptr);
}

// Returns before any search is done; the results come through the "results" notification. The
// query is cloned, so the caller may change or free its own.
void* model_query(BrowserModel* x, t_dictionary* q) {
    if (!q) return nullptr;
    if (x->query) object_release(x->query);
    x->query = dictionary_clone(q);
    // Made at the first query: by then the model knows the scheduler it runs on.
    if (!x->clock) x->clock = clock_new(x, (method)model_tick);
    // Setting the delay again restarts it, so queries that arrive less than 10 ms apart lead to
    // one run, with the last of them.
    clock_fdelay(x->clock, 10);
    return nullptr;
}

// Runs at once, unlike model_query. Pass numbers count up from 0 until the owner gives no SQL,
// then "finalize" is sent once.
void* model_basequery(BrowserModel*, t_symbol* category, t_symbol* ns) {
    t_object* owner = nullptr;
    categoryowner_lookup(category, ns, &owner);
    t_database* db = keldb_getdb();
    if (!owner || !db) return nullptr;
    for (long pass = 0;; ++pass) {
        char* sql = nullptr;
        object_method(owner, sym("basequery"), (void*)(intptr_t)pass, &sql);
        if (!sql) break;
        t_db_result* res = nullptr;
        // A failed pass is skipped and the next one is still asked for, so an owner must end the
        // passes by their number and not by the rows it received.
        if (db_query_direct(db, &res, sql) != 0 || !res) continue;
        db_result_reset(res);
        long nf = db_result_numfields(res);
        long i = 0;
        // The row number starts at 0 again in each pass.
        while (char** fields = db_result_nextrecord(res))
            object_method(owner, sym("baseresult"), (void*)(intptr_t)pass, (void*)(intptr_t)i++, (void*)(intptr_t)nf,
                          fields);
        object_free(res);
    }
    object_method(owner, sym("finalize"));
    return nullptr;
}

void* model_new() {
    auto* x = static_cast<BrowserModel*>(object_alloc(s_model));
    if (!x) return nullptr;
    x->query = nullptr;
    x->results = nullptr;
    x->clock = nullptr;
    // Registered under a unique name so that listeners can attach to this model and receive its
    // notifications.
    object_register(sym("nobox"), symbol_unique(), x);
    return x;
}

// The order matters. The clock goes before the purge, since a later tick could queue a new
// model_run after it; the purge goes before the releases, so no queued run finds a freed query.
void model_free(BrowserModel* x) {
    object_unregister(x);
    if (x->clock) clock_free(x->clock);
    defer_purge_target(&x->ob);
    if (x->query) object_release(x->query);
    if (x->results) object_release(x->results);
}

// ---- querykind ----

struct QueryKind {
    t_object ob;
    t_symbol* name;
    t_symbol* label;
    t_querykind_fn fn;
    void* data;
};

t_class* s_querykind = nullptr;

// Gives the callback's rows as two parallel symbol arrays allocated with sysmem_newptr, which the
// caller must free. Three rows with one column give a count of 3, three symbols in first and three
// empty symbols in second. A missing or failing callback, or no rows, leaves the count 0 and the
// arrays null.
void* querykind_execute(QueryKind* x, long* count, t_symbol*** first, t_symbol*** second) {
    if (count) *count = 0;
    if (first) *first = nullptr;
    if (second) *second = nullptr;
    t_object* res = nullptr;
    long err = x->fn ? x->fn(&x->ob, &res) : -1;
    if (err == 0 && res) {
        long n = db_result_numrecords(res);
        long nf = db_result_numfields(res);
        // Without both count and first the caller could not use the rows, so nothing is allocated.
        if (n > 0 && count && first) {
            *first = static_cast<t_symbol**>(sysmem_newptr(n * long(sizeof(t_symbol*))));
            if (second) *second = static_cast<t_symbol**>(sysmem_newptr(n * long(sizeof(t_symbol*))));
            for (long i = 0; i < n; ++i) {
                const char* f0 = nf > 0 ? db_result_string(res, i, 0) : nullptr;
                const char* f1 = nf > 1 ? db_result_string(res, i, 1) : nullptr;
                (*first)[i] = sym(f0 ? f0 : "");
                if (second) (*second)[i] = sym(f1 ? f1 : "");
            }
            *count = n;
        }
    }
    // The result passes to this method, which also frees it when the callback reported an error.
    // The symbols stay valid, as they do not point into the result.
    if (res) object_free(res);
    return nullptr;
}

void* querykind_getlabel(QueryKind* x, t_symbol** label) {
    if (label) *label = x->label;
    return nullptr;
}

} // namespace

extern "C" {

KEL_API void browsermodel_initclass(void) {
    if (s_model) return;
    t_class* c = class_new("browsermodel", (method)model_new, (method)model_free, long(sizeof(BrowserModel)), nullptr,
                           A_CANT, 0);
    if (!c) return;
    class_addmethod(c, (method)model_query, "query", A_CANT, 0);
    class_addmethod(c, (method)model_basequery, "basequery", A_CANT, 0);
    if (class_register(sym("nobox"), c) != 0) return;
    // Set only after registration succeeds, so a failed attempt is repeated at the next call.
    s_model = c;
}

KEL_API t_object* browsermodel_new(void) {
    browsermodel_initclass();
    return static_cast<t_object*>(model_new());
}

KEL_API void querykind_initclass(void) {
    if (s_querykind) return;
    t_class* c = class_new("querykind", nullptr, nullptr, long(sizeof(QueryKind)), nullptr, A_CANT, 0);
    if (!c) return;
    class_addmethod(c, (method)querykind_execute, "execute", A_CANT, 0);
    class_addmethod(c, (method)querykind_getlabel, "getlabel", A_CANT, 0);
    if (class_register(sym("nobox"), c) != 0) return;
    s_querykind = c;
}

// The class has no free method, so data remains the caller's to free and must live as long as the
// object is used.
KEL_API t_object* querykind_new(t_symbol* name, t_symbol* label, t_querykind_fn fn, void* data) {
    querykind_initclass();
    auto* x = static_cast<QueryKind*>(object_alloc(s_querykind));
    if (!x) return nullptr;
    x->name = name;
    x->label = label;
    x->fn = fn;
    x->data = data;
    return &x->ob;
}

KEL_API void* querykind_getdata(t_object* kind) {
    // The class name is checked before the cast, so another kind of object gives null instead of
    // having its memory read as a QueryKind.
    return kind && object_classname(kind) == sym("querykind") ? reinterpret_cast<QueryKind*>(kind)->data : nullptr;
}

} // extern "C"
