// The smaller categories: the patch compiler's operators and files of its two domains,
// the clippings of two factory packages, and the plug-ins by type description.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "browser/categoryowner.h"
#include "browser/owners.h"
#include "browser/sqltext.h"
#include "files/kel_fileformat.h"
#include "prefs/kel_translation.h"

// The markup layer's escaping; absent in a build without the toolkit.
extern "C" __attribute__((weak)) char* markup_escapedtext_util(const char* text, char** result);

namespace kel::browser {
namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// "All" and one tab per name, the names quoted where needed.
t_dictionary* all_and(const std::vector<t_symbol*>& names) {
    // "All" takes index 0, so names[0] lands on tab 1. nth_category undoes that shift.
    std::vector<std::string> labels{str_tr("All")};
    for (t_symbol* s : names) {
        // The cap counts "All" as well, so at most 99 names get a tab: with 150 names the last one
        // shown is names[98].
        if (labels.size() >= 100) break;
        labels.emplace_back(s->s_name);
    }
    return tabs_from_labels(labels);
}

t_dictionary* nth_category(const std::vector<t_symbol*>& names, intptr_t tab) {
    // Tab 0 is "All" and gives an empty dictionary, as does a tab beyond the names. With three
    // names, tab 1 gives names[0], tab 3 gives names[2] and tab 4 is empty.
    if (tab <= 0 || tab > intptr_t(names.size())) return dictionary_new();
    return category_dictionary(names[size_t(tab - 1)]->s_name);
}

// The details are read at once by the view, so one text serves every owner here.
void* bold_filename(t_object*, t_dictionary* entry, const char** text, char* mustfree) {
    *mustfree = 0;
    // Static, so that the storage outlives the call. mustfree stays 0 to match, as the caller has
    // nothing to release.
    static std::string store;
    *text = keep_details(store, "<b>" + markup_escape(entry_text(entry, "filename").c_str()) + "</b><br />");
    return nullptr;
}

// ---- operators of the patch compiler ----

struct OperatorOwner {
    // Must stay the first member: op_new returns &x->base.ob as the object, and the methods
    // registered for the class take that object as an OperatorOwner*.
    OwnerBase base;
    bool dsp;   // the signal domain, else the matrix domain
    // Sorted class names of the domain without "newobj", filled by op_finalize. These are the
    // candidates when no category is chosen.
    std::vector<t_symbol*>* all;
    // The names behind the tabs, in tab order. op_filtertab rebuilds them and op_ouc reads them by
    // tab number, so the tabs must be built before a tab is looked up.
    std::vector<t_symbol*>* categories;
    // Matches of the last query, written by op_results and read by index in op_nthresult. The
    // vector is owned, the symbols are not.
    std::vector<t_symbol*>* results;
    // Set by op_query and read by op_results. Not null once op_new is through, so op_results reads
    // its s_name without a test.
    t_symbol* text;
    t_symbol* category;
    std::string* details;
    bool done;
};

// Null until vormop_owner_initclass has made the class. op_new allocates from these, and the init
// function uses them as its guard against registering twice.
t_class* s_opdsp = nullptr;
t_class* s_opplk = nullptr;

// The symbol serves two lookups: op_finalize asks for the classes registered under it, and
// op_dictionary reads the object bound to it.
t_symbol* op_namespace(OperatorOwner* x) { return sym(x->dsp ? "dsp.vorm" : "plk.vorm"); }

// Finds the operator dictionary through the symbol's s_thing. Null, with an error posted on each
// failing call, when nothing is bound or the bound object has another class. Callers take null as
// "no categories" or "no results".
t_dictionary* op_dictionary(OperatorOwner* x) {
    auto* d = static_cast<t_object*>(op_namespace(x)->s_thing);
    // s_thing can point to an object of any class, so the class name is compared before the cast.
    if (d && object_classname(d) == sym("dictionary")) return reinterpret_cast<t_dictionary*>(d);
    error(x->dsp ? "vormop_dsp can't get operator dictionary" : "vormop_plk can't get operator dictionary");
    return nullptr;
}

// The class names registered in a class name space (none when it does not exist).
std::vector<t_symbol*> class_namespace_fromsym(t_symbol* ns) {
    long n = 0;
    t_symbol** names = nullptr;
    std::vector<t_symbol*> v;
    if (class_namespace_getclassnames(ns, &n, &names) == 0 && names) {
        v.assign(names, names + n);
        // Only the array of pointers is released, after it has been copied. The symbols stay in
        // the symbol table, so v remains valid.
        sysmem_freeptr(names);
    }
    return v;
}

// The operators come from the class registry, not from a database query, so the whole list is
// gathered here and op_results can work in memory.
void* op_finalize(OperatorOwner* x) {
    x->all->clear();
    {
        std::vector<t_symbol*> v = class_namespace_fromsym(op_namespace(x));
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] == sym("newobj")) {
                // The last name moves into the gap and the tail is dropped, so [a, newobj, c, d]
                // becomes [a, d, c]. That disturbs the order, which is why the sort comes after
                // this loop.
                v[i] = v.back();
                v.pop_back();
                break;
            }
        sort_symbols(v);
        *x->all = v;
    }
    x->done = true;
    return nullptr;
}

// Copies the keys out, so the result can be used after the dictionary's own key array is released.
// A null dictionary or a failed call gives an empty vector.
std::vector<t_symbol*> dictionary_keys(t_dictionary* d) {
    std::vector<t_symbol*> out;
    long n = 0;
    t_symbol** keys = nullptr;
    if (d && dictionary_getkeys(d, &n, &keys) == 0 && keys) {
        out.assign(keys, keys + n);
        // The key array goes back through the dictionary's own call, and only after the copy
        // above.
        dictionary_freekeys(d, n, keys);
    }
    return out;
}

void* op_filtertab(OperatorOwner* x, t_dictionary** out) {
    // Cleared first, so without an operator dictionary just the "All" tab is left and no stale
    // category can be picked.
    x->categories->clear();
    if (t_dictionary* d = op_dictionary(x)) {
        for (t_symbol* k : dictionary_keys(d)) {
            // 99 categories and "All" make the 100 labels that all_and allows, so each stored
            // category has its tab.
            if (x->categories->size() >= 99) break;
            x->categories->push_back(k);
        }
    }
    *out = all_and(*x->categories);
    return nullptr;
}

void* op_ouc(OperatorOwner* x, intptr_t tab, intptr_t, t_dictionary** out) {
    *out = nth_category(*x->categories, tab);
    return nullptr;
}

// Only records the criteria and leaves sql null: there is nothing to ask the database, and the
// matching waits for op_results.
void* op_query(OperatorOwner* x, t_symbol* text, t_dictionary* extra, char** sql) {
    *sql = nullptr;
    // A null text becomes the empty symbol, which op_results reads as "no text filter".
    x->text = text ? text : sym("");
    std::string c = extra_category(extra);
    x->category = sym(c.c_str());
    return nullptr;
}

void* op_results(OperatorOwner* x, long* count, long* fieldcount) {
    *count = 0;
    *fieldcount = 1;
    t_dictionary* d = op_dictionary(x);
    if (!d) return nullptr;
    x->results->clear();
    std::vector<t_symbol*> candidates;
    t_object* cat = nullptr;
    // A category's entry is itself a dictionary whose keys are the operator names. With no
    // category, or one that has no such entry, the candidates are the full list from op_finalize.
    if (x->category->s_name[0] && dictionary_getdictionary(d, x->category, &cat) == 0 && cat)
        candidates = dictionary_keys(reinterpret_cast<t_dictionary*>(cat));
    else
        candidates = *x->all;
    const char* t = x->text->s_name;
    size_t tn = std::strlen(t);
    for (t_symbol* s : candidates) {
        const char* at = tn ? std::strstr(s->s_name, t) : s->s_name;
        // Without text each name passes. One or two characters must begin the name, three or more
        // may stand anywhere in it: "ad" finds "add" but not "fade", while "add" also finds
        // "madd". The comparison is case sensitive.
        if (!tn || at == s->s_name || (tn > 2 && at)) x->results->push_back(s);
    }
    *count = long(x->results->size());
    return nullptr;
}

void* op_nthresult(OperatorOwner* x, intptr_t i, char** fields) {
    // The pointer is the symbol's own name, cast only to fit the char** signature, so the receiver
    // must not write to it. An index out of range leaves fields[0] untouched.
    if (i >= 0 && i < intptr_t(x->results->size())) fields[0] = const_cast<char*>((*x->results)[size_t(i)]->s_name);
    return nullptr;
}

// Display name cut before the last full stop, an empty metadata dictionary.
void cut_with_kind(intptr_t nf, char** fields, std::string& shown, char** displayname, t_dictionary** metadata,
                   t_symbol** kind, t_symbol* k) {
    // displayname points into shown, so the caller has to pass a string that lives on after its
    // own return. Both callers use a static one.
    shown = cut_lastdot(nf > 0 ? fields[0] : "");
    *displayname = shown.data();
    *metadata = dictionary_new();
    *kind = k;
}

void* op_filter(OperatorOwner*, intptr_t, intptr_t nf, char** fields, t_dictionary*, char** displayname, char* skip,
                t_dictionary** metadata, t_symbol** kind) {
    // Overwritten by the next call, so a display name holds only until the following row is
    // filtered.
    static std::string shown;
    *skip = 0;
    cut_with_kind(nf, fields, shown, displayname, metadata, kind, sym("object"));
    return nullptr;
}

// Frees the containers made in op_new. The symbols in them belong to the symbol table.
void op_free(OperatorOwner* x) {
    delete x->all;
    delete x->categories;
    delete x->results;
    delete x->details;
}

t_object* op_new(bool dsp) {
    auto* x = static_cast<OperatorOwner*>(object_alloc(dsp ? s_opdsp : s_opplk));
    if (!x) return nullptr;
    owner_setup(&x->base, 20, 40, "Operators", dsp ? "Vorm DSP Operators" : "Vorm Plenko Operators", "", "");
    x->dsp = dsp;
    // object_alloc runs no C++ constructors, so the containers are held by pointer and made here
    // one by one. A new container member needs a line here and one in op_free.
    x->all = new std::vector<t_symbol*>;
    x->categories = new std::vector<t_symbol*>;
    x->results = new std::vector<t_symbol*>;
    x->text = sym("");
    x->category = sym("");
    x->details = new std::string;
    x->done = false;
    return &x->base.ob;
}

// ---- patch-compiler files ----

struct VormFileOwner {
    OwnerBase base;
    bool dsp;
    // Backs the pointer that vf_query hands out as *sql, so it has to outlive that call. The next
    // query replaces the text.
    std::string* sql;
    std::string* details;
    bool done;
};

t_class* s_vdsp = nullptr;
t_class* s_vplk = nullptr;

void* vf_finalize(VormFileOwner* x) {
    x->done = true;
    return nullptr;
}

// There are no categories for files, so "All" is the only tab and vf_ouc answers with an empty
// dictionary for whatever tab it is given.
void* vf_filtertab(VormFileOwner*, t_dictionary** out) {
    *out = all_and({});
    return nullptr;
}

void* vf_ouc(VormFileOwner*, intptr_t, intptr_t, t_dictionary** out) {
    *out = dictionary_new();
    return nullptr;
}

void* vf_query(VormFileOwner* x, t_symbol* text, t_dictionary*, char** sql) {
    char name[CATEGORYOWNER_CONDITION_MAX];
    // The condition is spliced between the kind test and " AND _status", so it must either be
    // empty or bring its own leading AND.
    categoryowner_setfiltercondition(name, "_filename", text, 0);
    *x->sql = std::string("SELECT _filename FROM _things WHERE _kind IS '") + (x->dsp ? "vormdsp" : "vormplk") + "' " +
              name + " AND _status = '' ORDER BY _filename";
    *sql = x->sql->data();
    return nullptr;
}

void* vf_filter(VormFileOwner* x, intptr_t, intptr_t nf, char** fields, t_dictionary*, char** displayname, char* skip,
                t_dictionary** metadata, t_symbol** kind) {
    static std::string shown;
    *skip = 0;
    // The query selects nothing but _filename, so the kind is taken from the owner's domain
    // instead of from the row.
    cut_with_kind(nf, fields, shown, displayname, metadata, kind, sym(x->dsp ? "vormdsp" : "vormplk"));
    return nullptr;
}

void vf_free(VormFileOwner* x) {
    delete x->sql;
    delete x->details;
}

// Needs the class that vormfile_owner_initclass stores for this domain. The strings are made by
// hand because object_alloc runs no constructors.
t_object* vf_new(bool dsp) {
    auto* x = static_cast<VormFileOwner*>(object_alloc(dsp ? s_vdsp : s_vplk));
    if (!x) return nullptr;
    owner_setup(&x->base, 20, 40, dsp ? "Vorm DSP" : "Vorm Plenko", dsp ? "Vorm DSP files" : "Vorm Plenko files",
                dsp ? "kind:vormdsp" : "kind:vormplk", "");
    x->dsp = dsp;
    x->sql = new std::string;
    x->details = new std::string;
    x->done = false;
    return &x->base.ob;
}

// ---- package clippings (Zelk and Glowen) and plug-ins: a sorted table from base pass 0 ----

struct TableOwner {
    // The rows of the base query go into table, table_finalize sorts them into sorted, and the
    // tabs are read from there. Later queries go to the database again, with the chosen tab as a
    // condition.
    OwnerBase base;
    // Also the index into the query texts of table_basequery, so a new value needs an entry there
    // and a branch in the methods below.
    int which;   // 0 Zelk, 1 Glowen, 2 plug-ins
    // A set, because many rows share a folder or description. Symbols are unique per name, so
    // comparing pointers removes duplicate names, but the order is by address and of no use for
    // display.
    std::set<t_symbol*>* table;
    // The tab order: tab n stands for sorted[n - 1], as "All" comes first.
    std::vector<t_symbol*>* sorted;
    std::string* sql;
    std::string* details;
    // Set by table_finalize. From then on table_basequery gives no more SQL, so the table is built
    // once per owner.
    bool done;
};

t_class* s_zelk = nullptr;
t_class* s_glowen = nullptr;
t_class* s_plugin = nullptr;

void* table_basequery(TableOwner* x, intptr_t pass, char** sql) {
    *sql = nullptr;
    if (pass != 0 || x->done) return nullptr;
    // In the order of which. table_baseresult depends on the columns: the clippings give the path
    // as the first field, the plug-ins the type description as the fourth.
    static const char* const texts[] = {
        "SELECT _path FROM _things WHERE _status = '' AND _kind IS 'clipping' AND _package = 'Zelk' AND _filename "
        "LIKE 'zk.%'",
        "SELECT _path FROM _things WHERE _status = '' AND  _kind IS 'clipping' AND _package = 'glowen'",
        "SELECT _filename, _kind, _type, _typedesc FROM _things WHERE (_kind IS 'audioplugin' OR _kind IS "
        "'kelforrovi') AND _status = '' "};
    *x->sql = texts[x->which];
    *sql = x->sql->data();
    return nullptr;
}

void* table_baseresult(TableOwner* x, intptr_t, intptr_t, intptr_t nf, char** fields) {
    if (x->which == 2) {
        // Rows that are short or have no description add no tab.
        if (nf >= 4 && fields[3]) x->table->insert(sym(fields[3]));
        return nullptr;
    }
    const char* path = nf > 0 ? fields[0] : nullptr;
    // The tab is the last part of the path: "x/Zelk/osc" gives "osc". A path without a slash adds
    // nothing.
    const char* slash = path ? std::strrchr(path, '/') : nullptr;
    if (slash) x->table->insert(sym(slash + 1));
    return nullptr;
}

void* table_finalize(TableOwner* x) {
    // assign replaces the old content, so finalizing twice does not double the tabs.
    x->sorted->assign(x->table->begin(), x->table->end());
    sort_symbols(*x->sorted);
    x->done = true;
    return nullptr;
}

void* table_filtertab(TableOwner* x, t_dictionary** out) {
    *out = all_and(*x->sorted);
    return nullptr;
}

void* table_ouc(TableOwner* x, intptr_t tab, intptr_t, t_dictionary** out) {
    *out = nth_category(*x->sorted, tab);
    return nullptr;
}

void* table_query(TableOwner* x, t_symbol* text, t_dictionary* extra, char** sql) {
    char name[CATEGORYOWNER_CONDITION_MAX];
    // As in vf_query, the condition has to be empty or start with AND, since it follows a complete
    // test in both statements below.
    categoryowner_setfiltercondition(name, "_filename", text, 0);
    std::string cat = extra_category(extra);
    std::string cond;
    if (x->which == 2) {
        // The whole description has to match. No quotes are written here because sqltext::literal
        // supplies them.
        if (!cat.empty()) cond = "AND _typedesc = " + sqltext::literal(cat);
        *x->sql = std::string("SELECT _filename, _name, _kind, _typedesc FROM _things WHERE (_kind IS 'audioplugin' OR "
                              "_kind IS 'kelforrovi') ") +
                  name + " " + cond + " AND _status = '' ORDER BY _name";
    } else {
        if (!cat.empty()) {
            // The category is a folder name and may hold characters that LIKE treats as wildcards.
            // The escaped pattern p and the suffix e belong together, both made from the same
            // category.
            std::string p = sqltext::escape_forlike(cat);
            const char* e = sqltext::like_suffix(cat);
            // A tab knows only the last folder, so the pattern searches the full path for it. The
            // brackets are needed because AND binds tighter than OR: without them the second
            // pattern would let in rows of other kinds and packages. "OR" is glued to e, so e must
            // bring the space.
            cond = "AND (_path LIKE '" + p + "%'" + e + "OR _path LIKE '%" + p + "%'" + e + ")";
        }
        *x->sql = std::string("SELECT _filename, _text FROM _things WHERE _status = '' AND _kind IS 'clipping' AND "
                              "_package = '") +
                  (x->which == 0 ? "Zelk" : "glowen") + "' " + name + " " + cond +
                  (x->which == 0 ? " ORDER BY _filename ASC" : " ORDER BY _filename");
    }
    *sql = x->sql->data();
    return nullptr;
}

void* table_filter(TableOwner* x, intptr_t, intptr_t nf, char** fields, t_dictionary*, char** displayname, char* skip,
                   t_dictionary** metadata, t_symbol** kind) {
    static std::string shown;
    const char* file = nf > 0 && fields[0] ? fields[0] : "";
    *skip = 0;
    // Here the fields are _filename, _name, _kind and _typedesc. The display name points straight
    // into the row instead of into shown.
    if (x->which == 2) {
        *displayname = nf > 1 ? fields[1] : nullptr;
        *kind = sym(nf > 2 && fields[2] ? fields[2] : "");
        t_dictionary* m = dictionary_new();
        // table_makedetails reads this entry back for the second line of the details.
        dictionary_appendsym(m, sym("category"), sym(nf > 3 && fields[3] ? fields[3] : ""));
        *metadata = m;
        return nullptr;
    }
    // A Zelk row without "zk." in its name is dropped. displayname, metadata and kind are not set
    // on this path, so a caller must test skip before reading them.
    if (x->which == 0 && !std::strstr(file, "zk.")) {
        *skip = 1;
        return nullptr;
    }
    // Drops the three characters of the prefix: "zk.osc.sine.kelpat" becomes "osc.sine.kelpat"
    // and, after the cut below, "osc.sine". The length test keeps the pointer inside a shorter
    // name.
    shown = x->which == 0 && std::strlen(file) >= 3 ? file + 3 : file;
    // Cuts at the extension itself and not at the last full stop, so a dotted name without
    // ".kelpat" stays whole.
    size_t at = shown.find(".kelpat");
    if (at != std::string::npos) shown.resize(at);
    *displayname = shown.data();
    *kind = sym("clipping");
    t_dictionary* m = dictionary_new();
    categoryowner_append_description(nf > 1 ? fields[1] : nullptr, m);
    *metadata = m;
    return nullptr;
}

void* table_makedetails(TableOwner* x, t_dictionary* entry, const char** text, char* mustfree) {
    *mustfree = 0;
    t_dictionary* m = entry_metadata(entry);
    std::string desc = entry_text(m, "description");
    std::string file = entry_text(entry, "filename");
    std::string out;
    if (x->which == 0) {
        // For Zelk a description replaces the file name altogether. Glowen shows both, joined by a
        // dash.
        out = !desc.empty() ? desc : "<b>" + markup_escape(file.c_str()) + "</b><br />";
    } else if (x->which == 1) {
        // fileformat_stripsuffix edits a char buffer in place, so it gets a writable,
        // zero-terminated copy.
        std::vector<char> name(file.begin(), file.end());
        name.push_back(0);
        // Grows the buffer to at least MAX_FILENAME_CHARS. The max is there so that a longer name
        // is not cut and keeps its terminating zero.
        name.resize(std::max<size_t>(name.size(), MAX_FILENAME_CHARS));
        t_fourcc type = KEL_FOURCC('J', 'S', 'O', 'N');
        fileformat_stripsuffix(name.data(), &type, 1);
        out = "<b>" + markup_escape(name.data()) + "</b>" + (desc.empty() ? "" : " - " + desc);
    } else {
        auto escaped = [](const std::string& t) {
            // The function is declared weak, so its address is null when nothing defines it. It
            // must be tested before the call, with markup_escape as the fallback.
            if (!markup_escapedtext_util) return markup_escape(t.c_str());
            char* e = nullptr;
            markup_escapedtext_util(t.c_str(), &e);
            // Copied before the buffer is freed. No buffer gives an empty text.
            std::string r = e ? e : "";
            if (e) sysmem_freeptr(e);
            return r;
        };
        out = "<b>" + escaped(entry_text(entry, "displayname")) + "</b><br />" + escaped(entry_text(m, "category"));
    }
    *text = keep_details(*x->details, out);
    return nullptr;
}

void table_free(TableOwner* x) {
    delete x->table;
    delete x->sorted;
    delete x->sql;
    delete x->details;
}

// The class slot for which must have been filled by table_initclass before this runs, as the
// allocation uses it.
t_object* table_new(int which) {
    t_class* c = which == 0 ? s_zelk : which == 1 ? s_glowen : s_plugin;
    auto* x = static_cast<TableOwner*>(object_alloc(c));
    if (!x) return nullptr;
    if (which == 0) owner_setup(&x->base, 20, 60, "Zelk", "Zelk files", "package:zelk", "patcher");
    else if (which == 1) owner_setup(&x->base, 20, 60, "Glowen", "glowen", "package:glowen", "patcher");
    else owner_setup(&x->base, 20, 40, "Plug-ins", "Plug-in files", "kind:audioplugin", "");
    if (which == 0) x->base.prefix = sym(".zk");
    if (which < 2) x->base.multiselect = 1;
    x->which = which;
    x->table = new std::set<t_symbol*>;
    x->sorted = new std::vector<t_symbol*>;
    x->sql = new std::string;
    x->details = new std::string;
    x->done = false;
    return &x->base.ob;
}

// Called for each class made in this file, before owner_register, so that a registered class
// already has all its methods.
void add_common(t_class* c) {
    owner_addmethod(c, "createpreviewcomponent", (void*)owner_nopreview);
}

} // namespace

void vormop_owner_initclass() {
    for (bool dsp : {true, false}) {
        t_class*& s = dsp ? s_opdsp : s_opplk;
        // An existing class is skipped, so the function can be called again without registering
        // twice. If one domain fails below, the loop still goes on to the other.
        if (s) continue;
        t_class* c = owner_class_new(dsp ? "vormop_dsp_categoryowner" : "vormop_plk_categoryowner",
                                     long(sizeof(OperatorOwner)), (method)op_free, OWNER_DETAILS);
        if (!c) continue;
        owner_addmethod(c, "basequery", (void*)owner_nobase);
        owner_addmethod(c, "baseresult", (void*)owner_nothing);
        owner_addmethod(c, "finalize", (void*)op_finalize);
        owner_addmethod(c, "filtertab", (void*)op_filtertab);
        owner_addmethod(c, "ouc_dictionary", (void*)op_ouc);
        owner_addmethod(c, "query", (void*)op_query);
        // results and nthresult are needed here because op_query returns no SQL. The file owners
        // below do without them, as their rows come from the database.
        owner_addmethod(c, "results", (void*)op_results);
        owner_addmethod(c, "nthresult", (void*)op_nthresult);
        owner_addmethod(c, "filter", (void*)op_filter);
        owner_addmethod(c, "makedetails", (void*)bold_filename);
        add_common(c);
        // Filled before the registration, because the creator allocates from this slot.
        s = c;
        // The creators are plain function pointers and cannot capture dsp, so each domain has its
        // own lambda. The unary plus turns both into the same pointer type, which the conditional
        // needs.
        owner_register(c, dsp ? "browsevormop_dsp" : "browsevormop_plk",
                       dsp ? +[](t_symbol*, t_symbol*) { return op_new(true); }
                           : +[](t_symbol*, t_symbol*) { return op_new(false); });
    }
}

void vormfile_owner_initclass() {
    for (bool dsp : {true, false}) {
        t_class*& s = dsp ? s_vdsp : s_vplk;
        if (s) continue;
        t_class* c = owner_class_new(dsp ? "vormdsp_categoryowner" : "vormplk_categoryowner",
                                     long(sizeof(VormFileOwner)), (method)vf_free, OWNER_DETAILS);
        if (!c) continue;
        owner_addmethod(c, "basequery", (void*)owner_nobase);
        owner_addmethod(c, "baseresult", (void*)owner_nothing);
        owner_addmethod(c, "finalize", (void*)vf_finalize);
        owner_addmethod(c, "filtertab", (void*)vf_filtertab);
        owner_addmethod(c, "ouc_dictionary", (void*)vf_ouc);
        owner_addmethod(c, "query", (void*)vf_query);
        owner_addmethod(c, "filter", (void*)vf_filter);
        owner_addmethod(c, "makedetails", (void*)bold_filename);
        add_common(c);
        // s refers to the static slot, so this also makes the class available to vf_new.
        s = c;
        owner_register(c, dsp ? "browsevormdsp" : "browsevormplk",
                       dsp ? +[](t_symbol*, t_symbol*) { return vf_new(true); }
                           : +[](t_symbol*, t_symbol*) { return vf_new(false); });
    }
}

namespace {
// Registers one of the three table owners. which picks the slot and must be the same number that
// creator passes to table_new, or the object would be allocated from another owner's class.
void table_initclass(int which, const char* name, const char* category, t_categoryowner_creator creator) {
    t_class*& s = which == 0 ? s_zelk : which == 1 ? s_glowen : s_plugin;
    if (s) return;
    t_class* c = owner_class_new(name, long(sizeof(TableOwner)), (method)table_free, OWNER_DETAILS);
    if (!c) return;
    owner_addmethod(c, "basequery", (void*)table_basequery);
    owner_addmethod(c, "baseresult", (void*)table_baseresult);
    owner_addmethod(c, "finalize", (void*)table_finalize);
    owner_addmethod(c, "filtertab", (void*)table_filtertab);
    owner_addmethod(c, "ouc_dictionary", (void*)table_ouc);
    owner_addmethod(c, "query", (void*)table_query);
    owner_addmethod(c, "filter", (void*)table_filter);
    owner_addmethod(c, "makedetails", (void*)table_makedetails);
    add_common(c);
    s = c;
    owner_register(c, category, creator);
}
} // namespace

void zelk_owner_initclass() {
    // The number appears twice because a lambda used as a function pointer cannot capture it.
    // Change both together.
    table_initclass(0, "zelk_categoryowner", "browsezelk", [](t_symbol*, t_symbol*) { return table_new(0); });
}
void glowen_owner_initclass() {
    table_initclass(1, "glowen_categoryowner", "browseglowen", [](t_symbol*, t_symbol*) { return table_new(1); });
}
void plugin_owner_initclass() {
    table_initclass(2, "plugin_categoryowner", "browser_plugin", [](t_symbol*, t_symbol*) { return table_new(2); });
}
// The shaders owner exists in name only: nothing registers a shaders category.
void shaders_owner_initclass() {}

} // namespace kel::browser
