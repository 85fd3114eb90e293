// The snippets category (snippet files, by collection and by the patcher's class name
// space) and the collections category (the files of one collection).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "browser/categoryowner.h"
#include "browser/kel_collection.h"
#include "browser/kel_keldb.h"
#include "browser/kel_search.h"
#include "browser/kel_snippet.h"
#include "browser/owners.h"
#include "browser/sqltext.h"
#include "data/atomarray.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "prefs/kel_prefs.h"
#include "prefs/kel_translation.h"

// The application's alert; absent in a build without the window layer.
extern "C" __attribute__((weak)) long cocoa_utils_advise(void* view, const char* message, const char* informative,
                                                         const char* b1, const char* b2, const char* b3, long enable1,
                                                         long enable2, long enable3);

namespace kel::browser {
namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// What the owners that follow collections keep about closing.
struct Lifecycle {
    // True once finalize has built the collection list. A teardown sets it back, so the next
    // finalize builds afresh.
    bool done = false;
    // Set by the first "close" and not reset afterwards, so later collection changes act at once.
    bool closed = false;
    // A change came in before the first close, and close_owner still owes the teardown.
    bool pending = false;
};

// A collection change: at once when the owner was closed before, else at its next "close".
template <typename Owner>
void collection_changed(Owner* x, void (*teardown)(Owner*)) {
    // Before the first close the view may still show tabs that index the owner's list, so the list
    // must not be emptied under it. Two changes before the close set pending twice but cause one
    // teardown.
    if (x->life.closed) teardown(x);
    else x->life.pending = true;
}

template <typename Owner>
void close_owner(Owner* x, void (*teardown)(Owner*)) {
    x->life.closed = true;
    if (x->life.pending) {
        // Cleared along with the teardown, so a second "close" without a new change leaves the
        // list alone.
        x->life.pending = false;
        teardown(x);
    }
}

t_dictionary* simpleprefs() { return simpleprefs_dictionary(); }

// Falls back to deflt when there is no preferences dictionary, no such key, or an empty value, so
// callers get a symbol in each case.
t_symbol* simplepref_sym(const char* key, const char* deflt) {
    t_dictionary* d = simpleprefs();
    t_symbol* s = nullptr;
    if (d && dictionary_getsym(d, sym(key), &s) == 0 && s && s->s_name[0]) return s;
    return sym(deflt);
}

void simplepref_setsym(const char* key, t_symbol* value) {
    t_dictionary* d = simpleprefs();
    // A null value leaves the stored preference as it was.
    if (!d || !value) return;
    dictionary_appendsym(d, sym(key), value);
}

// ---- snippets ----

struct SnippetOwner {
    OwnerBase base;
    // SQL fragment chosen in snippet_new from the class name space. The base query and the later
    // queries both append it, so the tabs and the list cover the same snippets.
    std::string* meta;
    t_linklist* collections;   // symbols, not freed by the list
    Lifecycle life;
    // Keeps the statement alive after snippet_basequery or snippet_query has returned its pointer.
    // Both write to this one string.
    std::string* sql;
    std::string* details;
};

t_class* s_snippet = nullptr;

// Gives the condition that ties snippets to one kind of patcher. A null or unlisted name space
// selects the snippets without metadata. Each text starts with AND and ends with a space, since it
// is pasted into the middle of a statement.
const char* meta_condition(t_symbol* ns) {
    const char* n = ns ? ns->s_name : "";
    if (!std::strcmp(n, "dsp.vorm")) return "AND (_meta LIKE '%: \"vormaudio\"%') ";
    if (!std::strcmp(n, "plk.vorm")) return "AND (_meta LIKE '%: \"vormplenko\"%') ";
    if (!std::strcmp(n, "zurn")) return "AND (_meta LIKE '%: \"zurn\"%') ";
    return "AND (_meta IS NULL) ";
}

t_linklist* symbol_list() {
    t_linklist* l = linklist_new();
    // Marks the items as plain data, so freeing the list does not try to free the symbols as
    // objects.
    linklist_flags(l, OBJ_FLAG_DATA);
    return l;
}

void snippet_teardown(SnippetOwner* x) {
    // Nothing to drop until finalize has run, which also makes a repeated teardown do nothing.
    if (!x->life.done) return;
    object_free(x->collections);
    // Replaced at once, because the tab and lookup methods use the list without testing for null.
    x->collections = symbol_list();
    // Lets snippet_basequery give its SQL again, which refills the list.
    x->life.done = false;
}

void* snippet_basequery(SnippetOwner* x, intptr_t pass, char** sql) {
    *sql = nullptr;
    // One pass is enough, and none is needed while the list is built.
    if (pass != 0 || x->life.done) return nullptr;
    *x->sql = "SELECT _filename, _path, _text FROM _things WHERE (_status = '' AND _kind IS 'snippetfile' AND _path NOT "
              "LIKE 'Q09:/snippets/%'  " + *x->meta + ") ";
    *sql = x->sql->data();
    return nullptr;
}

void* snippet_baseresult(SnippetOwner* x, intptr_t, intptr_t, intptr_t nf, char** fields) {
    // Both the file name and the folder are needed to form the full path.
    if (nf < 2 || !fields[0] || !fields[1]) return nullptr;
    std::string full = std::string(fields[1]) + "/" + fields[0];
    short folder = 0;
    char name[MAX_FILENAME_CHARS];
    // Resolves the joined path to a folder and a bare file name. A file that cannot be resolved
    // contributes no collection.
    if (path_frompathname(full.c_str(), &folder, name) != 0) return nullptr;
    // This is the one place that fills x->collections: each snippet file adds the collections it
    // is in, so the tabs name only collections that hold a snippet.
    categoryowner_testcollectionmembership(&x->base.ob, sym(name), x->collections);
    return nullptr;
}

void* snippet_finalize(SnippetOwner* x) {
    x->life.done = true;
    // Sorted before the tabs are made, because snippet_ouc later uses the tab number as an index
    // into this list.
    categoryowner_sortcollectionlist(x->collections);
    return nullptr;
}

void* snippet_filtertab(SnippetOwner* x, t_dictionary** out) {
    std::vector<std::string> labels{str_tr("All")};
    // The limit counts "All", so at most 499 collections get a tab.
    for (long i = 0, n = long(linklist_getsize(x->collections)); i < n && labels.size() < 500; ++i)
        labels.emplace_back(static_cast<t_symbol*>(linklist_getindex(x->collections, i))->s_name);
    *out = tabs_from_labels(labels);
    return nullptr;
}

void* snippet_ouc(SnippetOwner* x, intptr_t tab, intptr_t, t_dictionary** out) {
    // "All" is tab 0 and gives the empty dictionary. Tab 1 is list index 0, hence the minus one.
    auto* name = tab > 0 ? static_cast<t_symbol*>(linklist_getindex(x->collections, long(tab - 1))) : nullptr;
    *out = name ? category_dictionary(name->s_name) : dictionary_new();
    return nullptr;
}

// The chosen collection is not part of the SQL, as membership is tested per row in snippet_filter.
// That method also relies on the column order here: name, path, description.
void* snippet_query(SnippetOwner* x, t_symbol* text, t_dictionary*, char** sql) {
    char name[CATEGORYOWNER_CONDITION_MAX];
    categoryowner_setfiltercondition(name, "_filename", text, 0);
    *x->sql = std::string("SELECT _filename, _path, _desc, _text FROM _things WHERE (_status = '' AND _kind IS "
                          "'snippetfile' ") +
              name + " AND _status = '' AND _path NOT LIKE 'Q09:/snippets/%'  " + *x->meta + ") ORDER BY _filename";
    *sql = x->sql->data();
    return nullptr;
}

void* snippet_filter(SnippetOwner* x, intptr_t, intptr_t nf, char** fields, t_dictionary* extra, char** displayname,
                     char* skip, t_dictionary** metadata, t_symbol** kind) {
    static std::string shown;
    std::string cat = extra_category(extra);
    const char* file = nf > 0 && fields[0] ? fields[0] : "";
    // With a category chosen, a file outside that collection is dropped. The other outputs are not
    // set on this path, so skip must be read first.
    if (!cat.empty() && !categoryowner_isfileincollection(sym(file), sym(cat.c_str()))) {
        *skip = 1;
        return nullptr;
    }
    shown = cut_lastdot(file);
    *displayname = shown.data();
    *kind = sym("snippetfile");
    t_dictionary* m = dictionary_new();
    // The folder is kept here because snippet_getname, snippet_contextmenu and snippet_makedetails
    // all read it back from the metadata.
    dictionary_appendstring(m, sym("path"), nf > 1 && fields[1] ? fields[1] : "");
    dictionary_appendstring(m, sym("description"), nf > 2 && fields[2] ? fields[2] : "");
    *metadata = m;
    return nullptr;
}

void* snippet_makedetails(SnippetOwner* x, t_dictionary* entry, const char** text, char* mustfree) {
    *mustfree = 0;
    std::string out = "<b>" + markup_escape(entry_text(entry, "filename").c_str()) + "</b> ";
    t_dictionary* m = entry_metadata(entry);
    long ac = 0;
    t_atom* av = nullptr;
    // Needs two numbers: 320 and 200 show as "(320 x 200)". With fewer, the size is left out. The
    // atoms belong to the dictionary and are not freed.
    if (m && dictionary_getatoms(m, sym("dimensions"), &ac, &av) == 0 && ac >= 2)
        out += "(" + std::to_string(atom_getlong(av)) + " x " + std::to_string(atom_getlong(av + 1)) + ")";
    if (m && dictionary_hasentry(m, sym("path"))) out += "<br />" + markup_escape(entry_text(m, "path").c_str());
    *text = keep_details(*x->details, out);
    return nullptr;
}

void* snippet_customize(SnippetOwner*, t_object* view) {
    if (!view) return nullptr;
    object_attr_setlong(view, sym("itemsize"), 120);
    object_attr_setlong(view, sym("centeringmode"), 0);
    object_attr_setlong(view, sym("scalingmode"), 1);
    t_atom c[4];
    // Four components of 1.0 give an opaque white background behind the previews.
    for (t_atom& a : c) atom_setfloat(&a, 1.);
    object_attr_setvalueof(view, sym("imagebgcolor"), 4, c);
    return nullptr;
}

// Asks the browser for the entry at index. Null without a browser or when the call sets nothing.
// The callers only borrow the entry and do not free it.
t_dictionary* nth_entry(t_object* browser, intptr_t index) {
    t_dictionary* entry = nullptr;
    if (browser) object_method(browser, sym("getnthresult"), (void*)index, &entry);
    return entry;
}

void* snippet_getname(SnippetOwner*, t_object* browser, intptr_t index, t_symbol* deflt, t_symbol** name) {
    *name = deflt;
    t_dictionary* e = nth_entry(browser, index);
    t_dictionary* m = entry_metadata(e);
    // With a known folder the name becomes "folder/file". Otherwise the default set above stands.
    if (m && dictionary_hasentry(m, sym("path")))
        *name = sym((entry_text(m, "path") + "/" + entry_text(e, "filename")).c_str());
    return nullptr;
}

void* snippet_getresultinfo(SnippetOwner*, intptr_t, t_dictionary*, const char** text) {
    *text = nullptr;
    return nullptr;
}

void* snippet_viewcontrol(SnippetOwner*, t_symbol** grid, t_symbol** list) {
    *grid = gensym_tr("View by Preview");
    *list = gensym_tr("View by Name");
    return nullptr;
}

void* snippet_getcontextmenu(SnippetOwner*, t_object* browser, intptr_t index, long* count, t_symbol*** items) {
    *count = 0;
    *items = nullptr;
    t_dictionary* e = nth_entry(browser, index);
    if (!e) return nullptr;
    char text[512];
    // The single menu item. As there is just one, snippet_contextmenu ignores which item was
    // chosen.
    snprintf_tr(text, sizeof text, "Remove %s", entry_text(e, "displayname").c_str());
    *items = static_cast<t_symbol**>(sysmem_newptr(long(sizeof(t_symbol*))));
    (*items)[0] = sym(text);
    *count = 1;
    return nullptr;
}

void* snippet_contextmenu(SnippetOwner*, t_object* browser, intptr_t index, t_symbol*) {
    t_dictionary* e = nth_entry(browser, index);
    t_dictionary* m = entry_metadata(e);
    // Without the folder the file cannot be located, so nothing is done.
    if (!m || !dictionary_hasentry(m, sym("path"))) return nullptr;
    std::string file = entry_text(e, "filename");
    std::string full = entry_text(m, "path") + "/" + file;
    short folder = 0;
    char name[MAX_FILENAME_CHARS];
    // An empty file name would leave a path that ends in "/" and names the folder itself, so it is
    // refused before the path is resolved.
    if (file.empty() || path_frompathname(full.c_str(), &folder, name) != 0) return nullptr;
    // Only the user's own snippets are removed: a package's or the factory's stay.
    short user = snippet_getuserfolder();
    // Without a user folder (0) nothing is removed. Files directly in it or in a folder below it
    // pass.
    if (!user || (folder != user && !path_inpath(folder, user))) {
        post("snippet %s is not in your snippets folder and is not removed", full.c_str());
        return nullptr;
    }
    // The alert is a weak symbol and null when no window layer is linked. Deleting needs a
    // confirmation, so without the alert the file stays.
    if (!cocoa_utils_advise) {
        post("snippet %s is not removed: no alert can confirm it", full.c_str());
        return nullptr;
    }
    char message[600];
    snprintf_tr(message, sizeof message, "Remove %s", entry_text(e, "displayname").c_str());
    long answer = cocoa_utils_advise(nullptr, message, str_tr("The snippet file is deleted."), str_tr("Remove"),
                                     str_tr("Cancel"), nullptr, 1, 1, 0);
    // 1 is the first button, "Remove". Any other answer keeps the file.
    if (answer != 1) return nullptr;
    // Uses the folder and name resolved above, so the file deleted is the one that was tested
    // against the user folder.
    path_deletefile(name, folder);
    return nullptr;
}

void* snippet_notify(SnippetOwner* x, t_symbol*, t_symbol* msg, t_object* sender, void* data) {
    // categoryowner_handlecollectionnotify decides whether the message concerns the collections.
    // Only then is the list dropped, now or at the next close.
    if (categoryowner_handlecollectionnotify(&x->base.ob, sender, msg, data)) collection_changed(x, snippet_teardown);
    return nullptr;
}

void* snippet_close(SnippetOwner* x) {
    close_owner(x, snippet_teardown);
    // Stores the current way of showing results, which snippet_new reads back for the next owner.
    simplepref_setsym("snippet_categoryowner_resultsclass", x->base.results_classname);
    return nullptr;
}

void snippet_free(SnippetOwner* x) {
    // Detached first, so the manager sends no notification to an owner whose members are already
    // gone.
    if (t_object* m = collection_getmanager()) object_detach_byptr(x, m);
    object_free(x->collections);
    delete x->meta;
    delete x->sql;
    delete x->details;
}

t_object* snippet_new(t_symbol*, t_symbol* ns) {
    auto* x = static_cast<SnippetOwner*>(object_alloc(s_snippet));
    if (!x) return nullptr;
    owner_setup(&x->base, 20, 60, "Snippets", "snippets", "kind:snippet factory:true", "snippetfile");
    // After owner_setup, so the stored choice is the one that stays. "photogrid" applies until a
    // choice has been saved.
    x->base.results_classname = simplepref_sym("snippet_categoryowner_resultsclass", "photogrid");
    x->meta = new std::string(meta_condition(ns));
    x->collections = symbol_list();
    // object_alloc runs no constructors, so the three flags get their false values only through
    // this placement new. Lifecycle holds plain bools, so snippet_free has nothing to destroy.
    new (&x->life) Lifecycle;
    x->sql = new std::string;
    x->details = new std::string;
    // Attached last, when all members that snippet_notify may touch exist.
    if (t_object* m = collection_getmanager()) object_attach_byptr(x, m);
    return &x->base.ob;
}

// ---- collections ----

struct CollectionsOwner {
    OwnerBase base;
    // In tab order. The owner holds these objects and releases them in collections_teardown or
    // collections_free.
    std::vector<t_collection*>* collections;
    // names, paths and kinds run in parallel: index i in each is the same row. collections_query
    // clears and fills them together, and a change to one must be made to all three.
    std::vector<std::string>* names;
    std::vector<std::string>* paths;
    std::vector<t_symbol*>* kinds;
    Lifecycle life;
    std::string* details;
};

t_class* s_collections = nullptr;

void collections_teardown(CollectionsOwner* x) {
    if (!x->life.done) return;
    // Each collection found in collections_finalize is released here, then the vector is emptied
    // so that collections_free does not release it again.
    for (t_collection* c : *x->collections) object_free(c);
    x->collections->clear();
    x->life.done = false;
}

void* collections_finalize(CollectionsOwner* x) {
    // Without this test a second finalize would append each collection again and show its tab
    // twice.
    if (x->life.done) return nullptr;
    t_atomarray* names = nullptr;
    if (collection_getallnames(&names, COLLECTION_USER | COLLECTION_PACKAGES) == 0 && names) {
        long ac = 0;
        t_atom* av = nullptr;
        atomarray_getatoms(names, &ac, &av);
        // Names whose collection is not found are left out, so an index into x->collections need
        // not match one into names. The tabs are therefore built from x->collections.
        for (long i = 0; i < ac; ++i)
            if (t_collection* c = collection_findnamed(atom_getsym(av + i), COLLECTION_USER | COLLECTION_PACKAGES))
                x->collections->push_back(c);
        // Frees only the list of names. The collections found through it are kept.
        object_free(names);
    }
    x->life.done = true;
    return nullptr;
}

// Unlike the snippets there is no "All" tab: tab i stands for collections[i], and collections_ouc
// uses the number without a shift.
void* collections_filtertab(CollectionsOwner* x, t_dictionary** out) {
    t_dictionary* d = dictionary_new();
    std::vector<t_atom> tabs;
    for (t_collection* c : *x->collections) {
        // At most 100 tabs are made, in the order of x->collections.
        if (tabs.size() >= 100) break;
        t_dictionary* tab = dictionary_new();
        t_symbol* n = collection_getname(c);
        dictionary_appendstring(tab, sym("label"), n ? n->s_name : "");
        t_atom a;
        // The atom carries just the pointer, so tab must not be freed here.
        atom_setobj(&a, tab);
        tabs.push_back(a);
    }
    dictionary_appendatoms_flags(d, sym("tabs"), long(tabs.size()), tabs.data(), 0);
    dictionary_appendlong(d, sym("defaultvalue"), 0);
    *out = d;
    return nullptr;
}

void* collections_ouc(CollectionsOwner* x, intptr_t tab, intptr_t, t_dictionary** out) {
    t_dictionary* d = dictionary_new();
    // Tab 0 is already a real collection. A tab out of range, or a collection without a name,
    // leaves the dictionary empty.
    if (tab >= 0 && tab < intptr_t(x->collections->size()))
        if (t_symbol* n = collection_getname((*x->collections)[size_t(tab)]))
            dictionary_appendstring(d, sym("category"), n->s_name);
    *out = d;
    return nullptr;
}

// Lower case copy for comparing, cut to the first 512 bytes, so text beyond that is not searched.
std::string lower512(const std::string& s) {
    std::string out = s.substr(0, 512);
    // The cast is needed because tolower is undefined for negative char values, which bytes above
    // 127 can be.
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Looks up the kind the database holds for a file name. No database, a failed query or an unknown
// file gives the empty symbol, so the result is not null and can be stored as it is.
t_symbol* stored_kind(const std::string& file) {
    t_database* db = keldb_getdb();
    if (!db) return sym("");
    std::string q = "SELECT DISTINCT _kind FROM _things WHERE _filename = " + sqltext::literal(file);
    t_db_result* res = nullptr;
    t_symbol* out = sym("");
    // A name stored under two kinds gives two rows. The first one counts.
    if (db_query_direct(db, &res, q.c_str()) == 0 && res && db_result_numrecords(res) > 0) {
        const char* k = db_result_string(res, 0, 0);
        out = sym(k ? k : "");
    }
    // Freed after the kind has become a symbol, as k points into the result.
    if (res) object_free(res);
    return out;
}

// Builds the complete list of rows here and leaves sql null. collections_results and
// collections_nthresult then serve the rows from the vectors.
void* collections_query(CollectionsOwner* x, t_symbol* text, t_dictionary* extra, char** sql) {
    *sql = nullptr;
    // Cleared before the first return, so an unknown category shows an empty list and not the rows
    // of the previous one.
    x->names->clear();
    x->paths->clear();
    x->kinds->clear();
    std::string want = extra_category(extra);
    t_collection* c = nullptr;
    for (t_collection* k : *x->collections)
        if (t_symbol* n = collection_getname(k); n && want == n->s_name) {
            // Two collections of the same name cannot be told apart by the category text, so the
            // first one is taken.
            c = k;
            break;
        }
    if (!c) return nullptr;
    std::vector<std::pair<std::string, std::string>> items;
    t_atomarray* contents = collection_getcontents(c);
    long ac = 0;
    t_atom* av = nullptr;
    if (contents) atomarray_getatoms(contents, &ac, &av);
    long type = collection_gettype(c);
    // A file list holds names as symbols or as string objects, and atoms of other types are passed
    // over. No folder is known for these rows, so their path stays empty.
    if (type == COLLECTION_TYPE_FILELIST) {
        for (long i = 0; i < ac; ++i) {
            const char* s = nullptr;
            if (atom_gettype(av + i) == A_SYM) s = atom_getsym(av + i)->s_name;
            else if (atom_gettype(av + i) == A_OBJ && object_classname(atom_getobj(av + i)) == sym("string"))
                s = string_getptr(static_cast<t_string*>(atom_getobj(av + i)));
            if (s) items.emplace_back(s, "");
        }
    } else if (type == COLLECTION_TYPE_QUERY && ac > 0) {
        // Starts as null so that atom_gettext allocates the buffer, which is freed below.
        char* q = nullptr;
        long len = 0;
        // A query collection stores its search as atoms. They are joined back into one text,
        // without quotes added around symbols, and the search is run afresh each time.
        atom_gettext(ac, av, &len, &q, OBEX_UTIL_ATOM_GETTEXT_SYM_NO_QUOTE);
        t_dictionary* result = dictionary_new();
        if (q && unibrowser_search_dosearch(q, result) == 0) {
            long rc = 0;
            t_atom* rv = nullptr;
            if (dictionary_getatoms(result, sym("sqlresult"), &rc, &rv) == 0)
                for (long i = 0; i < rc; ++i) {
                    auto* row = static_cast<t_dictionary*>(atom_getobj(rv + i));
                    // Copied into strings, because the row goes away with result.
                    if (row) items.emplace_back(entry_text(row, "_filename"), entry_text(row, "_path"));
                }
        }
        if (q) sysmem_freeptr(q);
        object_free(result);
    }
    // Released only now: for a file list, s pointed into these atoms until items had its copies.
    if (contents) object_free(contents);
    std::string t = text && text->s_name[0] ? lower512(text->s_name) : "";
    for (auto& [name, path] : items) {
        if (!t.empty()) {
            std::string l = lower512(name);
            size_t at = l.find(t);
            // The rule of op_results in the other file, but without regard to case: "ki" finds
            // "Kick.wav" but not "Skip.wav", while "kic" also finds "sidekick.wav".
            if (!(at == 0 || (t.size() > 2 && at != std::string::npos))) continue;
        }
        x->names->push_back(name);
        x->paths->push_back(path);
        // Costs one database query per row, so it comes after the text filter, for the rows that
        // are kept.
        x->kinds->push_back(stored_kind(name));
    }
    return nullptr;
}

void* collections_results(CollectionsOwner* x, long* count, long* fieldcount) {
    *count = long(x->names->size());
    *fieldcount = 2;
    return nullptr;
}

void* collections_nthresult(CollectionsOwner* x, intptr_t i, char** fields) {
    if (i < 0 || i >= intptr_t(x->names->size())) return nullptr;
    // These point into the stored strings and hold until the next collections_query clears the
    // vectors.
    fields[0] = (*x->names)[size_t(i)].data();
    fields[1] = (*x->paths)[size_t(i)].data();
    return nullptr;
}

// The kind is not among the two fields, so it is fetched by row number. i must therefore be the
// same index that collections_nthresult was given.
void* collections_filter(CollectionsOwner* x, intptr_t i, intptr_t nf, char** fields, t_dictionary*, char** displayname,
                         char* skip, t_dictionary** metadata, t_symbol** kind) {
    *skip = 0;
    *displayname = nf > 0 ? fields[0] : nullptr;
    *kind = i >= 0 && i < intptr_t(x->kinds->size()) ? (*x->kinds)[size_t(i)] : sym("");
    t_dictionary* m = dictionary_new();
    dictionary_appendstring(m, sym("path"), nf > 1 && fields[1] ? fields[1] : "");
    *metadata = m;
    return nullptr;
}

void* collections_makedetails(CollectionsOwner* x, t_dictionary* entry, const char** text, char* mustfree) {
    *mustfree = 0;
    std::string file = entry_text(entry, "filename");
    t_symbol* kindname = nullptr;
    // The kind shown here comes from the file name, not from the kind that collections_query
    // looked up.
    filekind_getname_fromfilename(file.c_str(), KEL_FOURCC('T', 'E', 'X', 'T'), &kindname);
    if (!kindname) kindname = sym("");
    // A collection mixes kinds, so owner_setup got an empty one. Making the details sets the
    // owner's kind to that of the entry being shown, and it changes with the next entry.
    x->base.kind = kindname;
    *text = keep_details(*x->details, "<b>" + markup_escape(file.c_str()) + "</b><br />" + markup_escape(kindname->s_name));
    return nullptr;
}

void* collections_getname(CollectionsOwner*, t_object* browser, intptr_t index, t_symbol* deflt, t_symbol** name) {
    *name = deflt;
    t_dictionary* e = nth_entry(browser, index);
    // Only rows with a folder, those of a query collection, replace the default name. Rows of a
    // file list keep it.
    if (!entry_text(entry_metadata(e), "path").empty()) *name = sym(entry_text(e, "filename").c_str());
    return nullptr;
}

void* collections_notify(CollectionsOwner* x, t_symbol*, t_symbol*, t_object* sender, void* data) {
    // Any message from the collection manager that carries data counts as a change, whatever its
    // name, because the tabs here list all the collections.
    if (sender && data && object_classname(sender) == sym("collectionmanager")) collection_changed(x, collections_teardown);
    return nullptr;
}

void* collections_close(CollectionsOwner* x) {
    close_owner(x, collections_teardown);
    return nullptr;
}

void collections_free(CollectionsOwner* x) {
    // As in snippet_free, detached before the members go.
    if (t_object* m = collection_getmanager()) object_detach_byptr(x, m);
    // Releases what is left whether or not finalize has run. After a teardown the vector is empty
    // and nothing is released twice.
    for (t_collection* c : *x->collections) object_free(c);
    delete x->collections;
    delete x->names;
    delete x->paths;
    delete x->kinds;
    delete x->details;
}

t_object* collections_new(t_symbol*, t_symbol*) {
    auto* x = static_cast<CollectionsOwner*>(object_alloc(s_collections));
    if (!x) return nullptr;
    owner_setup(&x->base, 20, 40, "Collections", "collections", "", "");
    x->collections = new std::vector<t_collection*>;
    x->names = new std::vector<std::string>;
    x->paths = new std::vector<std::string>;
    x->kinds = new std::vector<t_symbol*>;
    // Sets the flags to false, which object_alloc does not do.
    new (&x->life) Lifecycle;
    x->details = new std::string;
    if (t_object* m = collection_getmanager()) object_attach_byptr(x, m);
    return &x->base.ob;
}

} // namespace

void snippet_owner_initclass() {
    if (s_snippet) return;
    // The results class flag goes with the saved results_classname. The collections owner stores
    // no such choice and does without the flag.
    t_class* c = owner_class_new("snippet_categoryowner", long(sizeof(SnippetOwner)), (method)snippet_free,
                                 OWNER_DETAILS | OWNER_RESULTSCLASS);
    if (!c) return;
    owner_addmethod(c, "basequery", (void*)snippet_basequery);
    owner_addmethod(c, "baseresult", (void*)snippet_baseresult);
    owner_addmethod(c, "finalize", (void*)snippet_finalize);
    owner_addmethod(c, "filtertab", (void*)snippet_filtertab);
    owner_addmethod(c, "ouc_dictionary", (void*)snippet_ouc);
    owner_addmethod(c, "query", (void*)snippet_query);
    owner_addmethod(c, "filter", (void*)snippet_filter);
    owner_addmethod(c, "makedetails", (void*)snippet_makedetails);
    owner_addmethod(c, "results_customize", (void*)snippet_customize);
    owner_addmethod(c, "getname", (void*)snippet_getname);
    owner_addmethod(c, "getresultinfo", (void*)snippet_getresultinfo);
    owner_addmethod(c, "viewcontrol", (void*)snippet_viewcontrol);
    owner_addmethod(c, "getcontextmenu", (void*)snippet_getcontextmenu);
    owner_addmethod(c, "contextmenu", (void*)snippet_contextmenu);
    owner_addmethod(c, "notify", (void*)snippet_notify);
    owner_addmethod(c, "close", (void*)snippet_close);
    owner_addmethod(c, "createpreviewcomponent", (void*)owner_nopreview);
    // Must precede the registration, as snippet_new allocates from this slot.
    s_snippet = c;
    owner_register(c, "browser_snippet", snippet_new);
}

void collections_owner_initclass() {
    if (s_collections) return;
    t_class* c = owner_class_new("collections_categoryowner", long(sizeof(CollectionsOwner)),
                                 (method)collections_free, OWNER_DETAILS);
    if (!c) return;
    owner_addmethod(c, "basequery", (void*)owner_nobase);
    owner_addmethod(c, "baseresult", (void*)owner_nothing);
    owner_addmethod(c, "finalize", (void*)collections_finalize);
    owner_addmethod(c, "filtertab", (void*)collections_filtertab);
    owner_addmethod(c, "ouc_dictionary", (void*)collections_ouc);
    owner_addmethod(c, "query", (void*)collections_query);
    // Needed together with nthresult because collections_query returns no SQL and keeps its rows
    // in memory.
    owner_addmethod(c, "results", (void*)collections_results);
    owner_addmethod(c, "nthresult", (void*)collections_nthresult);
    owner_addmethod(c, "filter", (void*)collections_filter);
    owner_addmethod(c, "makedetails", (void*)collections_makedetails);
    owner_addmethod(c, "getname", (void*)collections_getname);
    owner_addmethod(c, "notify", (void*)collections_notify);
    owner_addmethod(c, "close", (void*)collections_close);
    owner_addmethod(c, "createpreviewcomponent", (void*)owner_nopreview);
    s_collections = c;
    owner_register(c, "browsecollections", collections_new);
}

} // namespace kel::browser
