// The objects category: the object classes the file database knows, grouped by
// package and by the package's tags; and the application's "exportobjects".
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "browser/categoryowner.h"
#include "browser/kel_keldb.h"
#include "browser/owners.h"
#include "browser/sqltext.h"
#include "files/kel_path.h"
#include "files/kel_sysfile.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_loader.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_prefs.h"
#include "ui/widgets/interface/kel_interface.h"
#include "prefs/kel_translation.h"

namespace kel::browser {
namespace {

// Builds an index of packages and tag-derived subcategories from the file database, then turns a
// chosen tab, submenu entry and search text into a query for object names. The index grows over
// numbered passes: objects_basequery hands out the SQL, objects_baseresult takes the rows, and
// objects_finalize sorts them into the tab dictionary. Pass numbers, s_packagelist and the owner's
// packages share one order, on which the later tab lookups rely. With no database open,
// objects_query gives no SQL and objects_results searches the registered box classes instead. The
// exportobjects function at the end works without an owner and writes object rows as CSV.
t_symbol* sym(const char* s) { return gensym(s); }

// One package tab. The map collects subcategories during the base passes; sorted is filled from it
// in objects_finalize and gives the submenu its order, so a submenu index means nothing before
// then.
struct Package {
    t_symbol* name;
    std::map<t_symbol*, t_symbol*> subcategories;   // subcategory -> full tag
    std::vector<t_symbol*> sorted;
};

// The memory comes from object_alloc, so no C++ constructor runs for this struct. That is why the
// vectors and the string are held by pointer, and why a new field needs a line in objects_new and,
// if it owns something, one in objects_free.
struct ObjectsOwner {
    OwnerBase base;
    t_symbol* rolename;
    // 1 lists math operators too, 0 leaves them out; objects_notify stores just these two values.
    char operators;
    // The class shown last by objects_makedetails, or null when the entry had no name;
    // objects_help and objects_ref act on it.
    t_symbol* current;
    // Entry i belongs to tab i + 1, because tab 0 is "All".
    std::vector<Package>* packages;
    t_dictionary* tabs;
    t_object* browser;
    t_object* radio;
    t_object* labelbox;
    std::string* details;
    // Set by objects_finalize. From then on objects_basequery offers no more passes, so the index
    // is built once per owner.
    bool done;
    std::vector<t_symbol*>* found;   // the registered classes matched while no database indexes objects
    // The search text of the latest query, kept because objects_results is not given it.
    t_symbol* text;
};

t_class* s_class = nullptr;
// Package names of base pass 0, until "finalize".
std::vector<t_symbol*> s_packagelist;

// Maps the displayed subcategory back to the full tag stored in the database and returns a
// condition starting with AND. An unknown package or subcategory gives an empty string, which
// leaves the query without a tag restriction.
std::string tag_condition(ObjectsOwner* x, t_symbol* category, t_symbol* sub) {
    for (const Package& p : *x->packages) {
        if (p.name != category) continue;
        auto at = p.subcategories.find(sub);
        if (at == p.subcategories.end()) return "";
        // The full tag as a LIKE pattern, so its "_" and "%" are taken literally; a tag
        // may follow its comma after a space.
        std::string e = sqltext::escape_forlike(at->second->s_name);
        // The suffix is derived from the same raw tag as the escaped pattern and has to follow
        // each of the three LIKE patterns built from it.
        const char* suffix = sqltext::like_suffix(at->second->s_name);
        // The three patterns find the tag at the start of the list, after a comma, and after a
        // comma and a space. The closing % lets further tags follow.
        return "AND (_tags LIKE '" + e + "%'" + suffix + "OR _tags LIKE '%," + e + "%'" + suffix +
               "OR _tags LIKE '%, " + e + "%'" + suffix + ")";
    }
    return "";
}

// Leaves *sql null when there are no more passes. Pass 0 asks for the package names and pass k for
// the tags of package k - 1: with three packages, passes 1 to 3 give a query and pass 4 ends the
// run. The text is static, so the returned pointer holds good until the next call for any owner.
void* objects_basequery(ObjectsOwner* x, intptr_t pass, char** sql) {
    static std::string text;
    *sql = nullptr;
    if (x->done) return nullptr;
    if (pass == 0) {
        // The list is shared by all owners of this class, so leftovers of an earlier run must go
        // before pass 0 fills it again.
        s_packagelist.clear();
        text = "SELECT DISTINCT _package FROM _things WHERE _status = '' AND _kind = 'object' AND _type = 'iLaX' "
               "GROUP BY LOWER(_package)";
    } else if (pass <= intptr_t(s_packagelist.size())) {
        text = "SELECT _tags FROM _things WHERE _status = '' AND _kind = 'object' AND _type = 'iLaX' AND _package = " +
               sqltext::literal(s_packagelist[size_t(pass - 1)]->s_name);
    } else {
        return nullptr;
    }
    *sql = text.data();
    return nullptr;
}

// Changes ASCII a to z only, so an empty string, a digit or the first byte of a multibyte
// character passes through as it is.
std::string upper_first(std::string s) {
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = char(s[0] - 'a' + 'A');
    return s;
}

// Splits one comma-separated tag list and adds its subcategories to the package. For package
// "Rux", the tags "Rux filters, mixing" give "Filters" with the full tag "Rux filters", and
// "Mixing" with the full tag "Mixing".
void take_tags(Package& p, const char* tags) {
    const std::string pkg = p.name->s_name;
    if (pkg == "Kel for Rovi") return;
    std::string all = tags ? tags : "";
    size_t from = 0;
    // The test is <= so that the piece after a last comma is still read, even if empty. For "a,b"
    // the start moves from 0 to 2 and then to 4, one past the size of 3, which ends the loop.
    while (from <= all.size()) {
        size_t comma = all.find(',', from);
        std::string t = all.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        // The start moves on before any of the continue statements below; otherwise a skipped tag
        // would loop forever.
        from = comma == std::string::npos ? all.size() + 1 : comma + 1;
        while (!t.empty() && t[0] == ' ') t.erase(0, 1);   // the space after a comma
        if (t.size() > 255) t.resize(255);
        // A tag equal to the package name would add nothing to the tab that already bears that
        // name.
        if (t.empty() || t == pkg) continue;
        auto has = [&](const char* w) { return t.find(w) != std::string::npos; };
        // A tag that mentions one of these three names is kept out of every other package's
        // submenu.
        if ((has("Rux") && pkg != "Rux") || (has("Kel") && pkg != "Kel") || (has("Plenko") && pkg != "Plenko")) continue;
        std::string sub;
        // The package name is searched for anywhere in the tag, and what follows it becomes the
        // subcategory. Text in front of the name survives only in the full tag.
        size_t at = t.find(pkg);
        if (at != std::string::npos) {
            size_t s = at + pkg.size();
            while (s < t.size() && t[s] == ' ') ++s;
            sub = upper_first(t.substr(s));
        } else {
            sub = upper_first(t);
        }
        t = upper_first(t);
        // Nothing is left when the tag ends with the package name.
        if (sub.empty()) continue;
        // emplace keeps an existing entry, so when two tags shorten to the same subcategory the
        // first one read supplies the full tag.
        p.subcategories.emplace(sym(sub.c_str()), sym(t.c_str()));
    }
}

// Takes one row of the pass that objects_basequery announced: a package name in pass 0, a tag list
// in later passes. Empty names and "testpackage" are dropped here, so they get neither a tab nor a
// pass of their own.
void* objects_baseresult(ObjectsOwner* x, intptr_t pass, intptr_t row, intptr_t nf, char** fields) {
    if (nf < 1 || !fields) return nullptr;
    if (pass == 0) {
        const char* name = fields[0];
        if (name && *name && std::strcmp(name, "testpackage")) s_packagelist.push_back(sym(name));
        return nullptr;
    }
    // The packages are created from the finished name list on the first row of a tag pass. The
    // empty test keeps later passes from adding them again.
    if (row == 0 && x->packages->empty())
        for (t_symbol* n : s_packagelist) x->packages->push_back(Package{n, {}, {}});
    if (pass - 1 < intptr_t(x->packages->size())) take_tags((*x->packages)[size_t(pass - 1)], fields[0]);
    return nullptr;
}

// Sorts the subcategories and builds the tab dictionary. The done test matters because sorted is
// appended to, so a second run would double each submenu.
void* objects_finalize(ObjectsOwner* x) {
    if (x->done) return nullptr;
    // If no tag pass returned a row, objects_baseresult never created the packages, and the tabs
    // still need them.
    if (x->packages->empty())
        for (t_symbol* n : s_packagelist) x->packages->push_back(Package{n, {}, {}});
    t_dictionary* d = dictionary_new();
    // One slot more than there are packages: slot 0 is "All" and package i goes to slot i + 1. The
    // submenus below are shifted in the same way.
    std::vector<t_atom> tabs(x->packages->size() + 1);
    atom_setobj(&tabs[0], dictionary_sprintf("@label %s", quotestring(str_tr("All"))));
    for (size_t i = 0; i < x->packages->size(); ++i) {
        Package& p = (*x->packages)[i];
        for (auto& [sub, tag] : p.subcategories) p.sorted.push_back(sub);
        sort_symbols(p.sorted);
        t_dictionary* tab = dictionary_sprintf("@label %s", quotestring(p.name->s_name));
        std::vector<t_atom> subs(p.sorted.size() + 1);
        atom_setsym(&subs[0], gensym_tr("All"));
        for (size_t k = 0; k < p.sorted.size(); ++k) atom_setsym(&subs[k + 1], p.sorted[k]);
        dictionary_appendatoms(tab, sym("subcategories"), long(subs.size()), subs.data());
        atom_setobj(&tabs[i + 1], tab);
    }
    dictionary_appendatoms_flags(d, sym("tabs"), long(tabs.size()), tabs.data(), 0);
    dictionary_appendlong(d, sym("defaultvalue"), 0);
    x->tabs = d;
    // The names now live in the packages, and the shared list is left empty for the next owner's
    // passes.
    s_packagelist.clear();
    x->done = true;
    return nullptr;
}

// Hands out a clone, so the owner's dictionary stays its own until objects_free. Before
// objects_finalize has run the result is null.
void* objects_filtertab(ObjectsOwner* x, t_dictionary** out) {
    *out = x->tabs ? dictionary_clone(x->tabs) : nullptr;
    return nullptr;
}

// Translates tab and submenu indexes into the names that objects_query reads under "category" and
// "subcategory". Tab 2 with sub 1 means packages[1] and its sorted[0]; sub 0 or an index out of
// range means "All", as does such a tab.
void* objects_ouc(ObjectsOwner* x, intptr_t tab, intptr_t sub, t_dictionary** out) {
    if (tab <= 0 || tab > intptr_t(x->packages->size())) {
        *out = category_dictionary(str_tr("All"));
        return nullptr;
    }
    const Package& p = (*x->packages)[size_t(tab - 1)];
    // Copied into a string because quotestring is called again below, so the first result need not
    // outlive that second call.
    std::string name = quotestring(p.name->s_name);
    const char* s = sub > 0 && sub <= intptr_t(p.sorted.size()) ? p.sorted[size_t(sub - 1)]->s_name : str_tr("All");
    *out = dictionary_sprintf("@category %s @subcategory %s", name.c_str(), quotestring(s));
    return nullptr;
}

// The count leaves out the leading "All" entry that objects_finalize puts in the submenu; "All"
// and unknown tabs give 0.
void* objects_submenucount(ObjectsOwner* x, intptr_t tab, long* count) {
    *count = tab >= 1 && tab <= intptr_t(x->packages->size()) ? long((*x->packages)[size_t(tab - 1)].sorted.size()) : 0;
    return nullptr;
}

// The value may be stored as a symbol or as a string, so both are tried. A missing key or
// dictionary falls back to the translated "All", the same symbol that objects_query compares with.
t_symbol* extra_sym(t_dictionary* extra, const char* key) {
    t_symbol* s = nullptr;
    const char* str = nullptr;
    if (extra && dictionary_getsym(extra, sym(key), &s) == 0 && s) return s;
    if (extra && dictionary_getstring(extra, sym(key), &str) == 0 && str) return sym(str);
    return gensym_tr("All");
}

// Without a database the registered box classes holding the text (in any case) stand in,
// as in the object box's completion.
void* objects_results(ObjectsOwner* x, long* count, long* fieldcount) {
    x->found->clear();
    long n = 0;
    t_symbol** names = nullptr;
    std::string want = x->text ? x->text->s_name : "";
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // plain char can hold for non-ASCII bytes.
    for (char& c : want) c = (char)std::tolower((unsigned char)c);
    if (class_namespace_getclassnames(sym("box"), &n, &names) == KEL_ERR_NONE && names) {
        for (long i = 0; i < n; ++i) {
            std::string name = names[i]->s_name;
            for (char& c : name) c = (char)std::tolower((unsigned char)c);
            // An empty search text is found at position 0 of each name, so it lists all classes.
            if (name.find(want) != std::string::npos) x->found->push_back(names[i]);
        }
        // Frees the array only; the symbols it pointed to stay in use in found.
        sysmem_freeptr(names);
    }
    sort_symbols(*x->found);
    *count = long(x->found->size());
    *fieldcount = 1;
    return nullptr;
}

// Points the field at the symbol's own text without a copy. An index out of range leaves the field
// untouched.
void* objects_nthresult(ObjectsOwner* x, intptr_t i, char** fields) {
    if (i >= 0 && i < intptr_t(x->found->size())) fields[0] = const_cast<char*>((*x->found)[size_t(i)]->s_name);
    return nullptr;
}

// Joins the package, name, tag and operator conditions into one query. Each is either empty or
// brings its own AND, so any of them can drop out. The static buffer is overwritten by the next
// query of any owner.
void* objects_query(ObjectsOwner* x, t_symbol* text, t_dictionary* extra, char** sql) {
    static std::string q;
    // Stored before the database test, since objects_results needs it in exactly the case that
    // returns early.
    x->text = text;
    if (!keldb_getdb()) {
        *sql = nullptr;
        return nullptr;
    }
    t_symbol* all = gensym_tr("All");
    t_symbol* category = extra_sym(extra, "category");
    t_symbol* sub = extra_sym(extra, "subcategory");
    // Symbols are unique per text, so comparing pointers is enough to recognise "All".
    std::string package = category == all ? "" : "AND _package = " + sqltext::literal(category->s_name);
    char name[CATEGORYOWNER_CONDITION_MAX];
    categoryowner_setfiltercondition(name, "_name", text, 1);
    // A subcategory has meaning only inside a package, so it is ignored when the category is
    // "All".
    std::string tag = category == all || sub == all ? "" : tag_condition(x, category, sub);
    std::string ops = x->operators == 1 ? ""
                                        : "AND (_tags NOT LIKE 'Operator%' AND _tags NOT LIKE '%,Operator%' AND _tags "
                                          "NOT LIKE 'Math%' AND _tags NOT LIKE '%,Math%')";
    q = "SELECT _name FROM _things WHERE _kind = 'object' AND _type = 'iLaX' AND _status = '' " + package + " " + name +
        " " + tag + " " + ops + " ORDER BY _name";
    *sql = q.data();
    return nullptr;
}

void* objects_filter(ObjectsOwner*, intptr_t, intptr_t nf, char** fields, t_dictionary*, char** displayname,
                     char* skip, t_dictionary** metadata, t_symbol** kind) {
    *skip = 0;
    *displayname = nf > 0 ? fields[0] : nullptr;
    *metadata = nullptr;
    *kind = sym("object");
    return nullptr;
}

// The digest can be stored as a string or as a symbol, and both forms are tried. A class without
// reference information gives an empty text.
std::string digest_of(t_symbol* name) {
    t_object* info = object_refpage_get_class_info_fromclassname_ex(sym("box"), name);
    if (!info) return "";
    const char* s = nullptr;
    std::string out;
    if (dictionary_getstring(reinterpret_cast<t_dictionary*>(info), sym("digest"), &s) == 0 && s) out = s;
    else {
        t_symbol* d = nullptr;
        if (dictionary_getsym(reinterpret_cast<t_dictionary*>(info), sym("digest"), &d) == 0 && d) out = d->s_name;
    }
    return out;
}

// Besides building the text, this records the selected class for the help and reference commands.
// The text is kept in the owner's details string, hence mustfree is 0.
void* objects_makedetails(ObjectsOwner* x, t_dictionary* entry, const char** text, char* mustfree) {
    *mustfree = 0;
    std::string name = entry_text(entry, "filename");
    x->current = name.empty() ? nullptr : sym(name.c_str());
    *text = keep_details(*x->details, "<b>" + markup_escape(name.c_str()) + "</b> - " +
                                          markup_escape(digest_of(x->current ? x->current : sym("")).c_str()));
    return nullptr;
}

void* objects_help(ObjectsOwner* x) {
    if (x->current) classname_openhelp(x->current->s_name);
    return nullptr;
}

void* objects_ref(ObjectsOwner* x) {
    if (x->current) classname_openrefpage(x->current->s_name);
    return nullptr;
}

void* objects_option_layout(ObjectsOwner* x, t_object* browser, t_object* patcher, t_object*, double* rect) {
    x->browser = browser;
    option_radio(&x->base.ob, patcher, rect, {5, 2, 24, 24, 23}, "Show Math Operators", &x->radio, &x->labelbox);
    option_radio_set(x->radio, x->operators);
    return nullptr;
}

// Reacts to the radio control alone: stores its new value and has the browser repeat the query.
// The tabs do not depend on this option, so they are not rebuilt.
void* objects_notify(ObjectsOwner* x, t_symbol*, t_symbol* msg, t_object* sender, void*) {
    if (msg != sym("modified") || !sender || sender != x->radio) return nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    if (object_getvalueof(sender, &ac, &av) != 0 || ac < 1 || !av) return nullptr;
    x->operators = atom_getlong(av) != 0 ? 1 : 0;
    // object_getvalueof returned the atoms in memory that the caller has to free.
    sysmem_freeptr(av);
    if (x->browser) object_method(x->browser, sym("sendquery"));
    return nullptr;
}

// Called on close and again on free, so the controls go away even if the owner is freed without
// having been closed.
void forget_controls(ObjectsOwner* x) {
    free_attached(&x->base.ob, x->radio);
    free_attached(&x->base.ob, x->labelbox);
}

void* objects_close(ObjectsOwner* x) {
    forget_controls(x);
    return nullptr;
}

void objects_free(ObjectsOwner* x) {
    forget_controls(x);
    if (x->tabs) object_free(x->tabs);
    delete x->packages;
    delete x->details;
    delete x->found;
}

t_object* objects_new(t_symbol*, t_symbol*) {
    auto* x = static_cast<ObjectsOwner*>(object_alloc(s_class));
    if (!x) return nullptr;
    owner_setup(&x->base, 22, 60, "Objects", "objects", "kind:object factory:true", "object");
    x->rolename = sym("object");
    x->operators = 0;
    x->current = nullptr;
    x->packages = new std::vector<Package>;
    x->tabs = nullptr;
    x->browser = x->radio = x->labelbox = nullptr;
    x->details = new std::string;
    x->done = false;
    x->found = new std::vector<t_symbol*>;
    x->text = sym("");
    return &x->base.ob;
}

} // namespace

// Does nothing once the class exists. The strings are the message names under which the functions
// are reached, so renaming a function is harmless but changing a string is not.
void objects_owner_initclass() {
    if (s_class) return;
    t_class* c = owner_class_new("objects_categoryowner", long(sizeof(ObjectsOwner)), (method)objects_free,
                                 OWNER_DETAILS);
    if (!c) return;
    class_addattr(c, attr_offset_new("rolename", sym("symbol"), 0, nullptr, nullptr, long(offsetof(ObjectsOwner, rolename))));
    class_addattr(c, attr_offset_new("operators", sym("char"), 0, nullptr, nullptr, long(offsetof(ObjectsOwner, operators))));
    class_attr_addattr_parse(c, "operators", "label", sym("symbol"), 0, quotestring(str_tr("Show Math Operators")));
    owner_addmethod(c, "basequery", (void*)objects_basequery);
    owner_addmethod(c, "baseresult", (void*)objects_baseresult);
    owner_addmethod(c, "finalize", (void*)objects_finalize);
    owner_addmethod(c, "filtertab", (void*)objects_filtertab);
    owner_addmethod(c, "ouc_dictionary", (void*)objects_ouc);
    owner_addmethod(c, "submenucount", (void*)objects_submenucount);
    owner_addmethod(c, "query", (void*)objects_query);
    owner_addmethod(c, "results", (void*)objects_results);
    owner_addmethod(c, "nthresult", (void*)objects_nthresult);
    owner_addmethod(c, "filter", (void*)objects_filter);
    owner_addmethod(c, "makedetails", (void*)objects_makedetails);
    owner_addmethod(c, "help", (void*)objects_help);
    owner_addmethod(c, "ref", (void*)objects_ref);
    owner_addmethod(c, "option_layout", (void*)objects_option_layout);
    owner_addmethod(c, "notify", (void*)objects_notify);
    owner_addmethod(c, "close", (void*)objects_close);
    owner_addmethod(c, "createpreviewcomponent", (void*)owner_nopreview);
    // Set before registration, because objects_new allocates from s_class.
    s_class = c;
    owner_register(c, "browser_objects", objects_new);
}

} // namespace kel::browser

// ---- "exportobjects" ----

namespace {

// One CSV field: quoted when it holds a comma, a quote or a line end, quotes doubled.
std::string csv_field(const std::string& s) {
    // A plain field goes out unchanged, while say "hi" becomes "say ""hi""".
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

} // namespace

// Writes one line per object in the order name, reference file, digest, package, tags. With a
// filename the lines go to a new file, without one to the console; no database, or a file that
// can't be created, ends the export early.
KEL_API void* kel_exportobjects(t_object*, t_symbol* filename) {
    t_database* db = keldb_getdb();
    if (!db) return nullptr;
    t_filehandle* fh = nullptr;
    if (filename && filename->s_name[0]) {
        if (path_createsysfile(filename->s_name, path_getdefault(), KEL_FOURCC('T', 'E', 'X', 'T'), &fh) != 0) {
            error("exportobjects: can't create %s", filename->s_name);
            return nullptr;
        }
    }
    t_db_result* res = nullptr;
    db_query(db, &res,
             "SELECT _name, _package, _tags FROM _things WHERE _kind = 'object' AND _type = 'iLaX' AND _status = '' "
             "ORDER BY _name");
    // A failed query leaves res null, which counts as zero records, so the cleanup below still
    // runs.
    for (long i = 0, n = res ? db_result_numrecords(res) : 0; i < n; ++i) {
        auto field = [&](long f) {
            // A database null becomes an empty field, which keeps the number of columns constant.
            const char* s = db_result_string(res, i, f);
            return std::string(s ? s : "");
        };
        std::string name = field(0);
        t_object* info = object_refpage_get_class_info_fromclassname_ex(gensym("box"), gensym(name.c_str()));
        std::string digest, reffile;
        if (info) {
            auto* d = reinterpret_cast<t_dictionary*>(info);
            digest = kel::browser::entry_text(d, "digest");
            reffile = kel::browser::entry_text(d, "reffile");
        }
        std::string line = csv_field(name) + "," + csv_field(reffile) + "," + csv_field(digest) + "," +
                           csv_field(field(1)) + "," + csv_field(field(2));
        if (fh) {
            // Added for the file alone, since post starts a new console line by itself.
            line += "\n";
            t_atom_long count = t_atom_long(line.size());
            sysfile_write(fh, &count, line.data());
        } else {
            post("%s", line.c_str());
        }
    }
    if (res) object_free(res);
    if (fh) sysfile_close(fh);
    return nullptr;
}
