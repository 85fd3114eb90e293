// The object catalogue, the finder and the object-search results source.
#include "browser/kel_objdata.h"

#include "data/dictionary.h"
#include "data/hashtab.h"
#include "data/linklist.h"
#include "files/kel_path.h"
#include "kernel/kel.h"
#include "patcher/jpatcher.h"
#include "projects/kel_packages.h"
#include "ui/widgets/interface/kel_interface.h"
#include "prefs/kel_translation.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Looked up by this exact name in the interfaces folder, but matched as a substring in package
// folders.
const char* const kFile = "obj-qlookup.json";

t_symbol* sym(const char* s) { return gensym(s); }

// Case-insensitive order of two texts; equal texts keep their order of arrival.
int casecmp(const char* a, const char* b) { return strcasecmp(a, b); }

// The entries point into s_catalogue, so the index must be cleared whenever the catalogue is
// replaced.
struct Category {
    t_symbol* name;
    std::vector<t_dictionary*> entries;   // owned by the catalogue
};

t_dictionary* s_catalogue = nullptr;
// Held by pointer so that a Category* from find_category stays valid when a later insertion shifts
// the vector.
std::vector<std::unique_ptr<Category>> s_categories;   // in order of name, case ignored
std::map<t_symbol*, t_symbol*> s_badges;

// Never answers null: an entry without a name gives the empty symbol, so callers may read s_name
// straight away.
t_symbol* entry_name(t_dictionary* e) {
    t_symbol* n = nullptr;
    dictionary_getsym(e, sym("name"), &n);
    return n ? n : sym("");
}

// Matches by symbol identity, so "Basic" and "basic" are two categories even though the sort order
// ignores case. With make false an unknown name gives null and the index stays as it was.
Category* find_category(t_symbol* name, bool make) {
    for (auto& c : s_categories)
        if (c->name == name) return c.get();
    if (!make) return nullptr;
    auto at = std::upper_bound(s_categories.begin(), s_categories.end(), name, [](t_symbol* n, const auto& b) {
        return casecmp(n->s_name, b->name->s_name) < 0;
    });
    return s_categories.insert(at, std::make_unique<Category>(Category{name, {}}))->get();
}

void insert_sorted(std::vector<t_dictionary*>& list, t_dictionary* e) {
    // An entry that names the same category twice is listed once.
    if (std::find(list.begin(), list.end(), e) != list.end()) return;
    const char* n = entry_name(e)->s_name;
    // The list must already be in order for this binary search. With "button" and "dial" present,
    // "Comment" goes between them; a name equal to an existing one goes after it.
    auto at = std::upper_bound(list.begin(), list.end(), n,
                               [](const char* key, t_dictionary* x) { return casecmp(key, entry_name(x)->s_name) < 0; });
    list.insert(at, e);
}

// The result is borrowed from d. A null d, an absent key and a value of another kind all give
// null, so callers need one test only.
t_dictionary* sub_dict(t_dictionary* d, const char* key) {
    t_object* o = nullptr;
    if (!d || !dictionary_entryisdictionary(d, sym(key))) return nullptr;
    dictionary_getdictionary(d, sym(key), &o);
    return (t_dictionary*)o;
}

// The category atoms of an entry: its palette's when it has one, else its own.
void category_atoms(t_dictionary* e, long* ac, t_atom** av) {
    *ac = 0;
    *av = nullptr;
    t_dictionary* palette = sub_dict(e, "palette");
    // The choice depends on the palette's presence alone: an entry with a palette never falls back
    // to its own category, even when the palette names none.
    t_dictionary* from = palette ? palette : e;
    dictionary_getatoms_ext(from, sym("category"), 1, ac, av);
}

// Null for an atom that is not a symbol, so callers treat a number in a category list like an
// empty name.
const char* atom_text(const t_atom& a) { return a.a_type == A_SYM && a.a_w.w_sym ? a.a_w.w_sym->s_name : nullptr; }

// Prepares a raw catalogue entry for lookups: copies the palette's details up to the entry, works
// out its flags and files it under its categories. The name must be written first, because
// insert_sorted orders entries by it and would otherwise sort them all as empty text.
void complete_entry(t_symbol* key, t_dictionary* e) {
    dictionary_appendsym(e, sym("name"), key);
    long flags = 0;
    t_dictionary* palette = sub_dict(e, "palette");
    if (palette) {
        flags |= OBJDATA_FLAG_PALETTE;
        t_atom a;
        if (dictionary_getatom(palette, sym("action"), &a) == 0) dictionary_appendatom(e, sym("palette_action"), &a);
        if (dictionary_getatom(palette, sym("caption"), &a) == 0) dictionary_appendatom(e, sym("palette_caption"), &a);
        else dictionary_appendsym(e, sym("palette_caption"), key);
        if (dictionary_getatom(palette, sym("pic"), &a) == 0) dictionary_appendatom(e, sym("pic"), &a);
    }
    long ac = 0;
    t_atom* av = nullptr;
    category_atoms(e, &ac, &av);
    for (long i = 0; i < ac; ++i) {
        const char* c = atom_text(av[i]);
        if (!c || !*c) {
            cpost("%s has an empty category\n", key->s_name);
            continue;
        }
        // Substring tests, so "Rux Filters" sets the audio flag too. One matching category is
        // enough, and the flags add up over the list.
        if (std::strstr(c, "Rux") || std::strstr(c, "Audio")) flags |= OBJDATA_FLAG_AUDIO;
        if (std::strstr(c, "Plenko")) flags |= OBJDATA_FLAG_PLENKO;
        // Ends the whole list, not just this category. For "Basic", "Unlisted", "Plenko" the entry
        // is filed under Basic only, and the Plenko flag is not set.
        if (std::strstr(c, "Unlisted")) break;
        insert_sorted(find_category(sym(c), true)->entries, e);
    }
    // Written after the loop, once all categories have had their say; objdata_performfilter reads
    // it back for its test.
    dictionary_appendlong(e, sym("flags"), flags);
}

void free_index() { s_categories.clear(); }

// Result records of the filter, by category name.
t_dictionary* result_record(t_hashtab* result, t_symbol* name) {
    // Finds the category's record or makes one with an empty entries list. The table holds the
    // record and the record holds the list, so callers only borrow what they get.
    t_object* r = nullptr;
    if (hashtab_lookup(result, name, &r) == 0 && r) return (t_dictionary*)r;
    auto* d = dictionary_new();
    dictionary_appendsym(d, sym("name"), name);
    t_linklist* l = linklist_new();
    dictionary_appendobject(d, sym("entries"), (t_object*)l);
    hashtab_store(result, name, (t_object*)d);
    return d;
}

// Walks to the first entry with a greater name and inserts before it, or at the end; equal names
// therefore keep their order of arrival. Pass owned as false for a catalogue entry and true for a
// dictionary made just for this result.
void result_insert(t_dictionary* record, t_dictionary* entry, bool owned) {
    t_object* l = nullptr;
    dictionary_getobject(record, sym("entries"), &l);
    auto* list = (t_linklist*)l;
    const char* n = entry_name(entry)->s_name;
    long count = (long)linklist_getsize(list), at = count;
    for (long i = 0; i < count; ++i)
        if (casecmp(n, entry_name((t_dictionary*)linklist_getindex(list, i))->s_name) < 0) {
            at = i;
            break;
        }
    linklist_insertindex(list, entry, at);
    // Marks this one item as a reference, so that freeing the result leaves the catalogue's entry
    // alive. It comes after the insertion because the flag is set on an item found in the list by
    // its pointer.
    if (!owned) linklist_objptrflags(list, entry, OBJ_FLAG_REF);
}

// ---- finder ----
struct FinderCategory {
    t_symbol* name;
    std::vector<t_symbol*> classes;
};
// Categories are held by value, so an insertion invalidates iterators and references into the
// vector.
std::vector<FinderCategory> s_finder;

bool case_less(t_symbol* a, t_symbol* b) { return casecmp(a->s_name, b->s_name) < 0; }

// Copies the symbols into a new block, which the caller frees with sysmem_freeptr. An empty vector
// gives a count of 0 and a null pointer, with nothing to free.
void symbol_array(const std::vector<t_symbol*>& v, long* count, t_symbol*** names) {
    *count = 0;
    *names = nullptr;
    if (v.empty()) return;
    *names = (t_symbol**)sysmem_newptr(long(v.size() * sizeof(t_symbol*)));
    std::copy(v.begin(), v.end(), *names);
    *count = long(v.size());
}

// ---- object search ----
struct t_objectsearch {
    // Must stay the first field, since the object functions take a pointer to this struct as a
    // t_object.
    t_object ob;
    t_object* watched;
    t_symbol* text;
    t_object* view;
};
t_class* s_objectsearch_class = nullptr;
// The first three words belong to rows 0 to 2; the last is the fallback for a row outside that
// range.
const char* const kRowWords[] = {"object", "message", "attribute", "result"};

// Every object search under the list view it refreshes; the latest made for a view is found.
std::map<t_object*, t_objectsearch*>& searches_by_view() {
    static std::map<t_object*, t_objectsearch*> t;
    return t;
}

// Made from code with the object to watch and the list view to refresh (either may be null).
void* objectsearch_new(t_object* watched, t_object* view) {
    auto* x = (t_objectsearch*)object_alloc(s_objectsearch_class);
    if (!x) return nullptr;
    x->watched = watched;
    x->view = view;
    // Set before anything can ask for a row, because objectsearch_getitem reads the text's s_name
    // without a null test.
    x->text = sym("");
    // Attaching is what brings the watched object's "searchtext" and "free" messages to
    // objectsearch_notify.
    if (x->watched) object_attach_byptr(x, x->watched);
    if (x->view) searches_by_view()[x->view] = x;
    return x;
}
void objectsearch_free(t_objectsearch* x) {
    // Already null when the watched object went first, so no detach is tried on a freed object.
    if (x->watched) object_detach_byptr(x, x->watched);
    auto it = x->view ? searches_by_view().find(x->view) : searches_by_view().end();
    // The entry goes only if it still names this search. When a newer search has taken over the
    // view, freeing the older one must not unregister it.
    if (it != searches_by_view().end() && it->second == x) searches_by_view().erase(it);
}
void* objectsearch_notify(t_objectsearch* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    if (msg == sym("free") && sender == x->watched) x->watched = nullptr;
    else if (msg == sym("searchtext") && data) {
        // The data of this message is taken to be a symbol. It is stored before the refresh, so
        // that the rows the view then asks for carry the new text.
        x->text = (t_symbol*)data;
        if (x->view) object_method(x->view, sym("refresh"));
    }
    return nullptr;
}
// The count is answered through the list's pointer and returned for callers without one.
long objectsearch_count(t_objectsearch*, long* out) {
    // Must agree with the row range in objectsearch_getitem, which has a word for each of these
    // three rows.
    if (out) *out = 3;
    return 3;
}
long objectsearch_rowheight(t_objectsearch*) { return 22; }
// In the results list's form: row, selected flag, text, file name, info, must-free. The row
// text "%s_%s" of the row's word and the search text stays in the symbol table (not freed);
// the secondary texts are empty.
void* objectsearch_getitem(t_objectsearch* x, long row, long, const char** text, const char** filename,
                           const char** info, char* mustfree) {
    const char* word = kRowWords[row >= 0 && row < 3 ? row : 3];
    std::string t = std::string(word) + "_" + x->text->s_name;
    // Interned because t dies on return while the list goes on using the pointer. With the text
    // "dial", row 1 gives "message_dial".
    if (text) *text = sym(t.c_str())->s_name;
    if (filename) *filename = "";
    if (info) *info = "";
    if (mustfree) *mustfree = 0;
    return nullptr;
}
// Each colour pointer may be null and is then skipped. Rows alternate from light at row 0, and an
// unselected row gets a fully transparent selection colour.
void* objectsearch_itemcolors(t_objectsearch*, long row, long selected, t_jrgba* bg, t_jrgba* sel, t_jrgba* fg) {
    t_jrgba off;
    if (bg) jcolor_getcolor(sym(row % 2 ? "objectsearch_results_darkrowbg" : "objectsearch_results_lightrowbg"), bg, &off);
    if (sel) {
        if (selected) jcolor_getcolor(sym("patcher_box_selection"), sel, &off);
        else *sel = t_jrgba{0, 0, 0, 0};
    }
    if (fg) jcolor_getcolor(sym("objectsearch_results_textcolor"), fg, &off);
    return nullptr;
}
void* objectsearch_nothing(t_objectsearch*) { return nullptr; }
void* objectsearch_rowfilename(t_objectsearch*, long, const char** out) {
    if (out) *out = "";
    return nullptr;
}

} // namespace

extern "C" {

// Reads the main file, adds the packages' files and only then replaces the old catalogue, so a
// failed read answers -1 and leaves the previous catalogue, index and badges as they were.
KEL_API long objdata_init(void) {
    short folder = 0;
    if (translation_getinterfacepath(kFile, &folder) != 0 || !path_exists(folder, kFile)) return -1;
    t_dictionary* d = nullptr;
    if (dictionary_read(kFile, folder, &d) != 0 || !d) {
        cpost("no obj-qlookup.json in your interfaces folder\n");
        return -1;
    }
    t_linklist* folders = packages_createsubpathlist("interfaces", 0);
    for (long i = 0; folders && i < (long)linklist_getsize(folders); ++i) {
        short f = (short)(intptr_t)linklist_getindex(folders, i);
        // The main file's folder has been read already.
        if (f == folder) continue;
        t_folderstate* fs = path_openfolder(f);
        if (!fs) continue;
        char name[MAX_PATH_CHARS];
        t_fourcc type = 0;
        while (path_foldernextfile(fs, &type, name, 0)) {
            // A substring match, so a package may ship "extra-obj-qlookup.json" as well as the
            // plain name.
            if (!std::strstr(name, kFile)) continue;
            t_dictionary* more = nullptr;
            if (dictionary_read(name, f, &more) != 0 || !more) {
                error("objdata_init: error reading dictionary %s", name);
                continue;
            }
            // Adds just the keys that d lacks, so the main file wins over packages, and an earlier
            // package over a later one.
            dictionary_copyunique(d, more);
            object_free(more);
        }
        path_closefolder(fs);
    }
    if (folders) object_free(folders);
    // The index goes before the catalogue because its entries point into it. Both must be gone
    // before the new entries are filed below, or old and new ones would mix.
    free_index();
    if (s_catalogue) object_free(s_catalogue);
    s_catalogue = d;
    s_badges.clear();
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys_ordered(d, &n, &keys);
    // Top-level values that are not dictionaries are passed over and stay as they are.
    for (long i = 0; i < n; ++i)
        if (t_dictionary* e = sub_dict(d, keys[i]->s_name)) complete_entry(keys[i], e);
    dictionary_freekeys(d, n, keys);
    // Publishes the two functions through their symbols, so code that does not link to them can
    // find them by name.
    sym("objdata_ismemberofcategory")->s_thing = (void*)&objdata_ismemberofcategory;
    sym("objdata_getcategorybadge")->s_thing = (void*)&objdata_getcategorybadge;
    return 0;
}

// Borrowed: null before the first successful objdata_init, and no longer valid after the next one.
KEL_API t_dictionary* objdata_getcatalogue(void) { return s_catalogue; }

// Compares symbols by identity, so the case of both names matters. An unknown category answers 0,
// like a class that is not in it.
KEL_API long objdata_ismemberofcategory(t_symbol* classname, t_symbol* category) {
    Category* c = category ? find_category(category, false) : nullptr;
    if (!c) return 0;
    for (t_dictionary* e : c->entries)
        if (entry_name(e) == classname) return 1;
    return 0;
}

KEL_API t_symbol* objdata_getcategorybadge(t_symbol* category) {
    auto it = s_badges.find(category);
    // A null badge stored on purpose and a category without one look the same to the caller.
    return it == s_badges.end() ? nullptr : it->second;
}

KEL_API void objdata_setcategorybadge(t_symbol* category, t_symbol* badge) {
    if (category) s_badges[category] = badge;
}

KEL_API void objdata_addobjecttocategory(t_symbol* classname, t_symbol* category) {
    if (!s_catalogue || !classname || !category) return;
    t_dictionary* e = sub_dict(s_catalogue, classname->s_name);
    // Does not make categories: an unknown one, or a class the catalogue lacks, leaves everything
    // unchanged.
    Category* c = find_category(category, false);
    if (!e || !c) return;
    insert_sorted(c->entries, e);
    t_dictionary* palette = sub_dict(e, "palette");
    if (palette && dictionary_entryisatomarray(palette, sym("category"))) {
        long ac = 0;
        t_atom* av = nullptr;
        dictionary_getatoms_ext(palette, sym("category"), 1, &ac, &av);
        // The index alone is not enough, since objdata_performfilter reads categories from the
        // entry itself. The palette's array is copied, grown by one and written back: "Basic" plus
        // "Controls" gives both under the same key.
        std::vector<t_atom> grown(av, av + ac);
        t_atom a;
        atom_setsym(&a, category);
        grown.push_back(a);
        dictionary_appendatoms(palette, sym("category"), long(grown.size()), grown.data());
    }
}

KEL_API void objdata_getcategories(long* count, t_symbol*** names) {
    std::vector<t_symbol*> v;
    for (auto& c : s_categories) v.push_back(c->name);
    symbol_array(v, count, names);
}

// The list is new and the caller's to free; an unknown category gives null rather than an empty
// list.
KEL_API t_linklist* objdata_getcategoryentries(t_symbol* category) {
    Category* c = category ? find_category(category, false) : nullptr;
    if (!c) return nullptr;
    t_linklist* l = linklist_new();
    // Makes the list hold references only, so freeing it does not free the catalogue's entries.
    linklist_flags(l, OBJ_FLAG_REF);
    for (t_dictionary* e : c->entries) linklist_append(l, e);
    return l;
}

// Runs the test over the catalogue and, when the flag asks for it, over the sources' names, and
// gathers what passes in one record per category or source label. The caller owns the table. Null
// means no catalogue or no test; a table without records means that nothing passed.
KEL_API t_hashtab* objdata_performfilter(t_objdata_test test, void* data, long flags, long count, t_object** sources) {
    if (!s_catalogue || !test) return nullptr;
    t_hashtab* result = hashtab_new(0);
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys_ordered(s_catalogue, &n, &keys);
    for (long i = 0; i < n; ++i) {
        t_dictionary* e = sub_dict(s_catalogue, keys[i]->s_name);
        if (!e) continue;
        t_symbol* digest = nullptr;
        dictionary_getsym(e, sym("digest"), &digest);
        t_atom_long eflags = 0;
        dictionary_getlong(e, sym("flags"), &eflags);
        if (!test(data, entry_name(e), digest ? digest : sym(""), (long)eflags, sym("object"))) continue;
        long ac = 0;
        t_atom* av = nullptr;
        category_atoms(e, &ac, &av);
        // An entry appears once under each of its categories. One that passes the test but names
        // no usable category appears nowhere.
        for (long j = 0; j < ac; ++j) {
            const char* c = atom_text(av[j]);
            if (!c || !*c || !std::strcmp(c, "Unlisted")) continue;
            result_insert(result_record(result, sym(c)), e, false);
        }
    }
    dictionary_freekeys(s_catalogue, n, keys);
    if (flags & OBJDATA_FILTER_SOURCES) {
        for (long s = 0; s < count && sources; ++s) {
            if (!sources[s]) continue;
            long num = 0;
            t_symbol** names = nullptr;
            t_symbol** roles = nullptr;
            object_method(sources[s], sym("execute"), &num, &names, &roles);
            t_symbol* label = nullptr;
            object_method(sources[s], sym("getlabel"), &label);
            // A source that gives no names or no label adds nothing, and the label serves as its
            // category name.
            for (long k = 0; k < num && names && label; ++k) {
                t_symbol* role = roles ? roles[k] : sym("");
                // The digest is null here, whereas catalogue entries pass at least the empty
                // symbol, so a test function must accept both.
                if (!test(data, names[k], nullptr, 2, role)) continue;
                t_dictionary* d = dictionary_new();
                dictionary_appendsym(d, sym("name"), names[k]);
                dictionary_appendlong(d, sym("flags"), 2);
                dictionary_appendsym(d, sym("rolename"), role);
                // Owned by the record's list, as no other holder exists for this dictionary.
                result_insert(result_record(result, label), d, true);
            }
        }
    }
    return result;
}

KEL_API long objdata_categoryname_sort(t_symbol* a, t_symbol* b) {
    // "Basic" sorts before all others, even before "Audio". The rest compare by strcmp, so case
    // counts here, unlike in the category index.
    bool ab = a == sym("Basic"), bb = b == sym("Basic");
    if (ab != bb) return ab ? -1 : 1;
    return std::strcmp(a->s_name, b->s_name);
}

// Kept for bundles that name classes the old way; categories come from the catalogue.
KEL_API void finder_addclass(const char* category, const char* classname) {}

KEL_API void finder_symaddclass(t_symbol* category, t_symbol* classname) {
    if (!category || !classname) return;
    auto it = std::find_if(s_finder.begin(), s_finder.end(), [&](auto& f) { return f.name == category; });
    if (it == s_finder.end()) {
        auto at = std::upper_bound(s_finder.begin(), s_finder.end(), category,
                                   [](t_symbol* k, const FinderCategory& f) { return case_less(k, f.name); });
        // Takes the new position because the insertion invalidated the old iterator.
        it = s_finder.insert(at, FinderCategory{category, {}});
    }
    auto& v = it->classes;
    // Adding a class again changes nothing, which keeps the names distinct and in order.
    if (std::find(v.begin(), v.end(), classname) != v.end()) return;
    v.insert(std::upper_bound(v.begin(), v.end(), classname, case_less), classname);
}

KEL_API void finder_getcategories(long* count, t_symbol*** names) {
    std::vector<t_symbol*> v;
    for (auto& f : s_finder) v.push_back(f.name);
    symbol_array(v, count, names);
}

KEL_API void finder_getclasses(t_symbol* category, long* count, t_symbol*** names) {
    auto it = std::find_if(s_finder.begin(), s_finder.end(), [&](auto& f) { return f.name == category; });
    // An unknown category gives a count of 0 and a null array, the same as an empty one.
    symbol_array(it == s_finder.end() ? std::vector<t_symbol*>{} : it->classes, count, names);
}

KEL_API void finder_test(void) {
    for (auto& f : s_finder) {
        post("cat: %s", f.name->s_name);
        for (t_symbol* c : f.classes) post(" %s", c->s_name);
    }
}

// Finds the latest search made for the view; a null view or one without a search gives null.
KEL_API t_object* objectsearch_findforview(t_object* view) {
    auto it = view ? searches_by_view().find(view) : searches_by_view().end();
    return it == searches_by_view().end() ? nullptr : (t_object*)it->second;
}

KEL_API void objectsearch_initclass(void) {
    // Later calls do nothing once the class is registered.
    if (s_objectsearch_class) return;
    t_class* c = class_new("objectsearch", (method)(void*)objectsearch_new, (method)(void*)objectsearch_free,
                           long(sizeof(t_objectsearch)), nullptr, A_CANT, 0);
    if (!c) return;
    class_addmethod(c, (method)(void*)objectsearch_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)(void*)objectsearch_count, "results_count", A_CANT, 0);
    class_addmethod(c, (method)(void*)objectsearch_rowheight, "results_getrowheight", A_CANT, 0);
    class_addmethod(c, (method)(void*)objectsearch_getitem, "results_getitem", A_CANT, 0);
    class_addmethod(c, (method)(void*)objectsearch_itemcolors, "results_itemcolors", A_CANT, 0);
    // These questions need an answer but have no effect for this list, so they share one method
    // that returns null.
    for (const char* m : {"results_itemdblclick", "results_itemselected", "results_getdrag", "results_previewcomponent"})
        class_addmethod(c, (method)(void*)objectsearch_nothing, m, A_CANT, 0);
    class_addmethod(c, (method)(void*)objectsearch_rowfilename, "results_rowfilename", A_CANT, 0);
    if (class_register(sym("nobox"), c) != 0) return;
    // Set only after registration succeeds, so a failed attempt can be repeated. objectsearch_new
    // allocates from this class, so it must be set before a search is made.
    s_objectsearch_class = c;
}

} // extern "C"
