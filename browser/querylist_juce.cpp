// "querylist": object names in thirteen fixed categories, filtered by a contains or a
// starts-with text, in a sectioned list inside a box. A double click hands the entry to
// the box's observers as a drag ("fakedrag").
#include "browser/kel_querylist.h"

#include "data/dictionary.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "graphics/jgraphics_juce.h"
#include "help/kel_refbar.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_loader.h"
#include "patcher/kel_boxclass.h"
#include "ui/view/kel_uievent.h"
#include "patcher/kel_jdrag.h"
#include "ui/widgets/look/kel_lookandfeel.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// The order matters: build_categories goes by position, so index 6 has to stay "poly abstractions"
// and index 7 "pfft abstractions". default_source compares these same names.
const char* const kCategories[kel::querylist::kCount] = {
    "objects",  "abstractions", "dsp code generator", "plenko code generator", "plenko abstractions", "rux abstractions",
    "poly abstractions", "pfft abstractions", "clippings", "patchers", "rovi", "midi", "audio"};

struct Item {
    t_objectinfo* info;  // name, class name (as its drag role), digest
    t_symbol* classname;
    // 1 while the entry passes the current filter. Row numbers from the list count marked entries,
    // not positions in the vector.
    char marked;
};
struct Category {
    t_symbol* name;
    // Number of marked items, kept in step by filter, so it can be smaller than items.size().
    long count;
    std::vector<Item> items;
    char open;
    char showsall;
};

// All boxes share this table, so marks, counts and open flags are common to them. The section
// pointers given to the list point into this array.
Category* s_categories = nullptr;   // thirteen, made at the first box, kept for the run
t_class* s_class = nullptr;
kel::querylist::t_source s_source = nullptr;

Category* cat(void* s) { return (Category*)s; }

bool ends_with(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The ".kelpat" files of the search path's folders, each name once.
void abstractions(std::vector<std::pair<t_symbol*, t_symbol*>>& out) {
    // Keyed by the shortened name, so the first folder in the search path holding a file supplies
    // the entry.
    std::set<std::string> seen;
    t_pathlist* search = path_getlist(PATHLIST_SEARCH);
    short id = 0;
    while (search && path_getnext(search, &id) == 0) {
        t_folderstate* f = path_openfolder(id);
        if (!f) continue;
        char name[MAX_FILENAME_CHARS];
        t_fourcc type = 0;
        while (path_foldernextfile(f, &type, name, 0)) {
            std::string n = name;
            if (!ends_with(n, ".kelpat")) continue;
            // ".kelpat" is 7 characters: "foo.kelpat" has 10, so 3 remain and the entry is "foo".
            // A file named just ".kelpat" would leave nothing and is skipped below.
            n.resize(n.size() - 7);
            if (!n.empty() && seen.insert(n).second) out.push_back({sym(n.c_str()), sym("patcher")});
        }
        path_closefolder(f);
    }
}

} // namespace

namespace kel::querylist {

// What Kel knows without a database: the registered box classes, the search path's
// patcher files; the other categories stay empty.
long default_source(t_symbol* category, std::vector<std::pair<t_symbol*, t_symbol*>>& out) {
    const std::string c = category ? category->s_name : "";
    if (c == "abstractions") {
        abstractions(out);
        return 0;
    }
    if (c != "objects" && c != "rovi" && c != "midi" && c != "audio") return 0;
    long n = 0;
    t_symbol** names = nullptr;
    if (class_namespace_getclassnames(sym("box"), &n, &names) != KEL_ERR_NONE) return -1;
    std::vector<t_symbol*> sorted(names, names + n);
    if (names) sysmem_freeptr(names);
    std::sort(sorted.begin(), sorted.end(), [](t_symbol* a, t_symbol* b) { return std::strcmp(a->s_name, b->s_name) < 0; });
    for (t_symbol* s : sorted) {
        std::string name = s->s_name;
        // A class may land in several categories, since each category makes its own call:
        // "rovi.x~" is taken for "objects", "rovi" and "audio".
        bool take = c == "objects" || (c == "rovi" && name.rfind("rovi.", 0) == 0) ||
                    (c == "midi" && name.find("midi") != std::string::npos) || (c == "audio" && ends_with(name, "~"));
        if (take) out.push_back({s, s});
    }
    return 0;
}

// The source is read only while build_categories fills the table, so set it before the first box
// or after reset_for_tests. Null brings back default_source.
void set_source_for_tests(t_source source) { s_source = source; }

// A "querykind" of the category's name that answers "get" gives the entries; Kel's own has
// no such answer, so the source above fills the category.
bool from_querykind(t_symbol* category, std::vector<std::pair<t_symbol*, t_symbol*>>& out) {
    static t_symbol* const get = gensym("get");
    if (!class_findbyname(sym("nobox"), sym("querykind"))) return false;
    auto* qk = (t_object*)object_new(sym("nobox"), sym("querykind"), category);
    if (!qk) return false;
    bool answered = false;
    if (zgetfn(qk, get)) {
        long n = 0;
        t_symbol** names = nullptr;
        t_symbol** classes = nullptr;
        // A null result together with both arrays counts as an answer, even with n at 0; the
        // category is then empty and the fallback source isn't consulted.
        if (object_method(qk, get, &n, &names, &classes) == nullptr && names && classes) {
            for (long i = 0; i < n; ++i) out.push_back({names[i], classes[i]});
            answered = true;
        }
        if (names) sysmem_freeptr(names);
        if (classes) sysmem_freeptr(classes);
    }
    object_free(qk);
    return answered;
}

// Builds the thirteen categories once; a failing source leaves its category empty.
void build_categories() {
    if (s_categories) return;
    s_categories = new Category[kCount];
    for (int i = 0; i < kCount; ++i) {
        Category& k = s_categories[i];
        k.name = sym(kCategories[i]);
        k.count = 0;
        k.open = 1;
        k.showsall = 0;
        std::vector<std::pair<t_symbol*, t_symbol*>> found;
        // The querykind is asked first. It adds to found only when it answers, so the source
        // starts from an empty vector. If the source fails, the category keeps its name and a
        // count of 0.
        if (!from_querykind(k.name, found) && (s_source ? s_source : default_source)(k.name, found) != 0) continue;
        for (auto& [name, classname] : found) {
            auto* info = (t_objectinfo*)object_new(sym("nobox"), sym("obc_objectinfo"));
            if (!info) continue;
            // In the poly and pfft categories the position overrides whatever class the source
            // named; getSectionItem turns both roles back into "patcher" to find an icon.
            t_symbol* cls = i == 7 ? sym("pfft_patcher") : i == 6 ? sym("poly_patcher") : classname;
            info->name = name;
            info->digest = sym("");
            info->kind = sym("object");
            k.items.push_back({info, cls, 1});
        }
        k.count = (long)k.items.size();
    }
}

// Frees the info objects before the array, as Item has no destructor to do it. Section and item
// pointers obtained earlier are invalid from here on, and the next querylist_new builds the table
// afresh.
void reset_for_tests() {
    if (!s_categories) return;
    for (int i = 0; i < kCount; ++i)
        for (Item& it : s_categories[i].items) object_free(it.info);
    delete[] s_categories;
    s_categories = nullptr;
}

// Stores the text in the box, then marks each entry again from scratch and recounts. The two kinds
// of filter don't combine: only the text of this call decides, so a "contains" after a "starts
// with" replaces its result. Case matters in both.
void filter(t_querylist* x, bool prefix, const char* text) {
    char* store = prefix ? x->startswith : x->contains;
    // Holds at most 63 bytes plus the terminator. Matching uses the stored copy, so a longer text
    // is compared by its first 63 bytes.
    std::snprintf(store, 64, "%s", text ? text : "");
    if (!s_categories) return;
    for (int i = 0; i < kCount; ++i) {
        Category& k = s_categories[i];
        k.count = 0;
        for (Item& it : k.items) {
            const char* name = it.info->name->s_name;
            // Empty text passes everything. "cycle~" passes "cy" either way, but "cle" only as a
            // contains text.
            bool pass = !*store || (prefix ? std::strncmp(name, store, std::strlen(store)) == 0 : std::strstr(name, store) != nullptr);
            it.marked = pass ? 1 : 0;
            k.count += pass;
        }
    }
    if (x->component) x->component->list->updateContent();
}

// 0 means the category exists with nothing passing, -1 that the name is unknown or the table isn't
// built. Symbols are unique, so comparing pointers compares names.
long category_count(t_symbol* name) {
    if (!s_categories) return -1;
    for (int i = 0; i < kCount; ++i)
        if (s_categories[i].name == name) return s_categories[i].count;
    return -1;
}

// The n-th passing item of a category, or null.
t_objectinfo* nth(void* s, int n) {
    if (!s || n < 0) return nullptr;
    // n goes down only on marked entries, because && stops earlier on the others. With marks 1, 0,
    // 1 and n = 1 the first entry lowers n to 0, the second is skipped and the third is returned.
    for (Item& it : cat(s)->items)
        if (it.marked && n-- == 0) return it.info;
    return nullptr;
}
Item* nth_item(void* s, int n) {
    if (!s || n < 0) return nullptr;
    for (Item& it : cat(s)->items)
        if (it.marked && n-- == 0) return &it;
    return nullptr;
}

t_symbol* item_classname(t_symbol* category, int index) {
    if (!s_categories) return nullptr;
    for (int i = 0; i < kCount; ++i)
        if (s_categories[i].name == category) {
            Item* it = nth_item(s_categories + i, index);
            return it ? it->classname : nullptr;
        }
    return nullptr;
}

} // namespace kel::querylist

using namespace kel::querylist;

// ---- the model ----

int QueryList::getNumSections() { return s_categories ? kCount : 0; }
void* QueryList::getSectionAtIndex(int i) { return s_categories && i >= 0 && i < kCount ? s_categories + i : nullptr; }
// The flags go out as addresses, so a change written through them lands in the shared table, while
// the count is copied and must be fetched again after a filter.
QueryList::Section QueryList::section(void* s) { return {&cat(s)->open, &cat(s)->showsall, cat(s)->count, cat(s)->name}; }

void QueryList::getSectionItem(void* s, int row, juce::Image& icon, juce::Image*, juce::String& name, juce::String& description) {
    icon = {};
    name = description = {};
    Item* it = nth_item(s, row);
    if (!it) return;
    t_objectinfo* o = it->info;
    name = juce::String::fromUTF8(o->name->s_name);
    // The digest is looked up when a row is shown, not while the table is built, and once found it
    // stays in the shared info object for later calls.
    if (!o->digest || !o->digest->s_name[0]) {
        t_object* info = object_refpage_get_class_info_fromclassname(o->name);
        t_symbol* d = nullptr;
        if (info && object_classname(info) == sym("dictionary")) {
            dictionary_getsym((t_dictionary*)info, sym("digest"), &d);
            o->classinfo = (t_dictionary*)info;
        }
        if (d) o->digest = d;
    }
    description = juce::String::fromUTF8(o->digest ? o->digest->s_name : "");
    t_symbol* kind = it->classname == sym("pfft_patcher") || it->classname == sym("poly_patcher") ? sym("patcher") : it->classname;
    if (void* surface = filekind_nametoicon(kind)) {
        // The icon needs its own pixels because the surface is destroyed right after.
        if (juce::Image* im = jgraphics_image_from_surface((t_jsurface*)surface)) icon = im->createCopy();
        jgraphics_surface_destroy((t_jsurface*)surface);
    }
}

void QueryList::selectedRowsChangedInSection(void* s, int row) {
    if (t_objectinfo* o = nth(s, row); o && box) object_attr_setsym(box, sym("selectedname"), o->name);
}
void QueryList::sectionItemClicked(void* s, int row, const juce::MouseEvent&) { selectedRowsChangedInSection(s, row); }
void QueryList::sectionItemDoubleClicked(void* s, int row, const juce::MouseEvent&) {
    t_objectinfo* o = nth(s, row);
    if (!o || !box) return;
    t_jdrag* d = jdrag_new();
    if (!d) return;
    jdrag_addsource(d, (t_object*)o, nullptr);
    object_notify(box, sym("fakedrag"), d);   // the one shared drag record: not ours to free
}

bool QueryList::paintSectionHeader(void* s, juce::Graphics& g, int w, int h, bool selected) {
    if (!s) return false;
    juce::String more = sectionShowsMoreOrLess(s) ? getSectionHeaderShowMoreText(s) : juce::String();
    kel_lookandfeel().paintSectionHeader(g, w, h, selected, headerText(s), true, isSectionOpen(s), getSectionHeaderFont(s), more,
                                         isSectionOpen(s) && cat(s)->count > 0);
    return true;
}
juce::String QueryList::headerText(void* s) { return getSectionHeaderName(s) + " (" + juce::String(cat(s)->count) + ")"; }

// Only the first selected row is dragged. The text is copied into a juce::String, so the drag
// record isn't needed afterwards.
juce::String QueryList::getSectionDragSourceDescription(void* s, const juce::SparseSet<int>& rows) {
    if (!s || rows.isEmpty()) return {};
    t_objectinfo* o = nth(s, rows[0]);
    if (!o) return {};
    t_jdrag* d = jdrag_new();
    if (!d) return {};
    jdrag_addsource(d, (t_object*)o, nullptr);
    const char* text = jdrag_tostring(d);
    return juce::String::fromUTF8(text ? text : "");
}

// ---- the component ----

QueryListComponent::QueryListComponent(t_querylist* b) : box(b), model(std::make_unique<QueryList>(b)) {
    list = std::make_unique<HierarchicalListBox>("", model.get());
    addAndMakeVisible(list.get());
    list->setColour(juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
}
// The box's pointer is cleared only if it still names this component, as a newer view may have
// replaced it. The list goes before the model, which it holds as a raw pointer.
QueryListComponent::~QueryListComponent() {
    if (box && box->component == this) box->component = nullptr;
    list.reset();
}
void QueryListComponent::resized() {
    KEL_UI_EVENT(Async);
    list->setBounds(getLocalBounds());
}

// ---- the box ----

namespace {

void* ql_newpatcherview(t_querylist* x, t_object* view) {
    auto* c = new QueryListComponent(x);
    c->setVisible(true);
    // Set before filter runs, which refreshes the list through it. The empty text there marks each
    // entry as passing, so a new view opens unfiltered.
    x->component = c;
    kel::boxclass::give_component(view, x, c);
    filter(x, true, "");
    return (void*)1;
}
// Doesn't delete the component; it cuts the links in both directions, so that late clicks and the
// component's destructor find a null box.
void* ql_freepatcherview(t_querylist* x, t_object*) {
    if (x->component) {
        x->component->box = nullptr;
        x->component->model->box = nullptr;
    }
    x->component = nullptr;
    return nullptr;
}
// No argument, or one that isn't a symbol, clears the filter.
void* ql_contains(t_querylist* x, t_symbol*, long ac, t_atom* av) {
    filter(x, false, ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av)->s_name : "");
    return nullptr;
}
void* ql_startswith(t_querylist* x, t_symbol*, long ac, t_atom* av) {
    filter(x, true, ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av)->s_name : "");
    return nullptr;
}
// Both outputs are cleared first, so an early return leaves 0 and null. The count is set only
// after the array is filled, and nothing here keeps the array.
void* ql_getcategories(t_querylist*, long* count, t_symbol*** names) {
    if (count) *count = 0;
    if (names) *names = nullptr;
    if (!count || !names || !s_categories) return nullptr;
    *names = (t_symbol**)sysmem_newptr((long)sizeof(t_symbol*) * kCount);
    if (!*names) return nullptr;
    for (int i = 0; i < kCount; ++i) (*names)[i] = s_categories[i].name;
    *count = kCount;
    return nullptr;
}
void* ql_scrolltocategory(t_querylist* x, t_symbol* name) {
    if (!x->component || !s_categories) return nullptr;
    for (int i = 0; i < kCount; ++i)
        if (s_categories[i].name == name) x->component->list->scrollToSectionHeader(s_categories + i);
    return nullptr;
}

void* querylist_new(t_symbol*, long argc, t_atom* argv) {
    t_dictionary* d = object_dictionaryarg(argc, argv);
    if (!s_class || !d) return nullptr;
    build_categories();
    auto* x = (t_querylist*)object_alloc(s_class);
    if (!x) return nullptr;
    // Cleared before jbox_new, because its failure path frees x and querylist_free reads this
    // pointer.
    x->component = nullptr;
    x->contains[0] = x->startswith[0] = 0;
    x->fontname = sym("");
    x->scrollpos = 0;
    if (jbox_new(&x->box, 67, argc, argv) != KEL_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    x->selectedname = sym("");
    // A box typed by name has a place but no size yet.
    if (!dictionary_hasentry(d, sym("patching_rect"))) x->box.patching_rect.width = x->box.patching_rect.height = 100;
    // Runs after the defaults so that values in the dictionary replace them.
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}
void querylist_free(t_querylist* x) {
    if (x->component) {
        x->component->box = nullptr;
        x->component->model->box = nullptr;
    }
    x->component = nullptr;
    jbox_free(&x->box);
}

} // namespace

KEL_API void querylist_initclass(void) {
    if (s_class) return;
    t_class* c = kel::boxclass::make("querylist", (method)querylist_new, (method)querylist_free, (long)sizeof(t_querylist), 0);
    kel::boxclass::add_view_defaults(c);
    kel::boxclass::add(c, {{"freepatcherview", (method)ql_freepatcherview},
                           {"newpatcherview", (method)ql_newpatcherview},
                           {"getcategories", (method)ql_getcategories},
                           {"scrolltocategory", (method)ql_scrolltocategory}});
    class_addmethod(c, (method)ql_contains, "perform_filter_contains", A_GIMME, 0);
    class_addmethod(c, (method)ql_startswith, "perform_filter_startswith", A_GIMME, 0);
    class_attr_addattr_parse(c, "patching_rect", "default", sym("float64"), 0, "0 0 100 100");
    // This attribute and the next two have no accessors of their own, so setting one changes the
    // field without moving the list or its selection.
    class_addattr(c, attr_offset_new("fontname", sym("symbol"), 0, nullptr, nullptr, (long)offsetof(t_querylist, fontname)));
    class_addattr(c, attr_offset_new("selectedname", sym("symbol"), 0, nullptr, nullptr, (long)offsetof(t_querylist, selectedname)));
    class_addattr(c, attr_offset_new("scrollpos", sym("float64"), 0, nullptr, nullptr, (long)offsetof(t_querylist, scrollpos)));
    class_register(sym("box"), c);
    // Set last, since querylist_new refuses to make a box while it is null.
    s_class = c;
}
