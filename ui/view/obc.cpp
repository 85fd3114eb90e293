/*
 * Implements a box that lists objects by category, with one list component for each view it is
 * shown in. A performfilter message asks the catalogue hook for a grouping and turns it into an
 * array of category records owned by the box. The list model reads that array in place and hands
 * out pointers to its elements as section handles, so these go stale when the next filter replaces
 * the array. Which categories are open is also remembered by name in a table shared by all these
 * boxes. obc_initclass has to run first, since obc_new gives null without the class.
 */
#include "ui/view/kel_obc.h"

#include "data/dictionary.h"
#include "data/hashtab.h"
#include "data/linklist.h"
#include "files/kel_fileformat.h"
#include "graphics/jgraphics_juce.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_loader.h"
#include "patcher/kel_boxclass.h"
#include "ui/view/kel_uievent.h"
#include "patcher/kel_jdrag.h"
#include "ui/widgets/look/kel_lookandfeel.h"
#include "prefs/kel_translation.h"
#include "ui/widgets/interface/kel_ui_hooks.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {
t_class* s_obc = nullptr;
t_symbol* sym(const char* s) { return gensym(s); }

// Category name -> open (0 or 1), kept for the whole run.
t_hashtab* open_states(bool make) {
    // Readers pass false and may get null, which means that no state has been saved yet.
    static t_hashtab* table = nullptr;
    if (!table && make) {
        table = hashtab_new(0);
        hashtab_flags(table, OBJ_FLAG_DATA);   // the values are flags, not objects
    }
    return table;
}

// A section handle is the address of a record in the box's categories array.
t_obccategory* cat(void* s) { return static_cast<t_obccategory*>(s); }

void* objectinfo_new(t_symbol*, long, t_atom*) {
    auto* x = (t_objectinfo*)object_alloc(objectinfo_class());
    if (!x) return nullptr;
    x->name = x->classnamespace = x->kind = sym("");
    x->visible = 1;
    return x;
}

void* info_getname(t_objectinfo* x) { return x->name; }
void info_refpagename(t_objectinfo* x, char* buffer) {
    if (buffer) std::strncpy(buffer, x->name ? x->name->s_name : "", MAX_PATH_CHARS - 1);
}

t_objectinfo* info_new(t_dictionary* entry) {
    auto* x = (t_objectinfo*)object_new(sym("nobox"), sym("obc_objectinfo"));
    if (!x) return nullptr;
    x->name = x->digest = sym("");
    dictionary_getsym(entry, sym("name"), &x->name);
    dictionary_getsym(entry, sym("digest"), &x->digest);
    // kind is the field behind the "dragrole" attribute, so a listed entry reports "object" there.
    x->kind = sym("object");
    return x;
}

// count covers just the entries that were really made, packed from index 0, so the loop meets no
// empty slot even when items was allocated larger.
void free_categories(t_obccategory* cats, t_atom_long n) {
    for (t_atom_long i = 0; i < n && cats; ++i) {
        for (t_atom_long k = 0; k < cats[i].count; ++k) object_free(cats[i].items[k]);
        sysmem_freeptr(cats[i].items);
    }
    sysmem_freeptr(cats);
}

// Reads the states back from the model, so it does nothing without a component. The key is the
// header name alone, so boxes with a category of the same name share one value and the last save
// wins.
void save_open_states(_obc* x) {
    if (!x->component) return;
    t_hashtab* t = open_states(true);
    ObjectsByCategory& m = *x->component->model;
    for (int i = 0, n = m.getNumSections(); i < n; ++i) {
        void* s = m.getSectionAtIndex(i);
        hashtab_store(t, gensym(m.getSectionHeaderName(s).toRawUTF8()), (t_object*)(intptr_t)(m.isSectionOpen(s) ? 1 : 0));
    }
}

void restore_open_states(_obc* x) {
    t_hashtab* t = open_states(false);
    if (!t || !x->component) return;
    ObjectsByCategory& m = *x->component->model;
    for (int i = 0, n = m.getNumSections(); i < n; ++i) {
        void* s = m.getSectionAtIndex(i);
        t_object* v = nullptr;
        // A closed category is stored as 0 and comes back as a null pointer. Only the return code,
        // 0 for found, tells it from a category never saved, which keeps its present state.
        if (hashtab_lookup(t, gensym(m.getSectionHeaderName(s).toRawUTF8()), &v) == 0) m.sectionSetOpen(s, v != nullptr);
    }
}

// Compares symbol pointers, which is enough because gensym gives one symbol per name. The result
// points into the array passed in and lives no longer than it.
t_obccategory* find_category(t_obccategory* cats, t_atom_long n, t_symbol* name) {
    for (t_atom_long i = 0; i < n && cats; ++i)
        if (cats[i].name == name) return cats + i;
    return nullptr;
}


void* obc_newpatcherview(_obc* x, t_object* view) {
    auto* c = new ObjectsByCategoryComponent(x);
    c->setVisible(true);
    c->view = view;
    // The vector is made on first use and held by pointer, since object_alloc runs no C++
    // constructors for the box.
    if (!x->shown) x->shown = new std::vector<ObjectsByCategoryComponent*>();
    x->shown->push_back(c);
    // component is the newest view's list. The messages below act on this one, while shown
    // remembers them all for clean-up.
    x->component = c;
    kel::boxclass::give_component(view, x, c);
    return (void*)1;
}

// The view keeps the component a while longer: it no longer reaches the box.
void detach(ObjectsByCategoryComponent* c) {
    c->box = nullptr;
    c->model->box = nullptr;
}

// The view's list goes with the view: the box made it, and the view does not delete it.
void* obc_freepatcherview(_obc* x, t_object* view) {
    // Has to come first, while the component and its model still reach the box.
    save_open_states(x);
    if (x->shown)
        for (auto it = x->shown->begin(); it != x->shown->end(); ++it)
            if ((*it)->view == view) {
                // The pointer is copied out because erase makes the iterator invalid; for the same
                // reason the loop ends here by returning instead of going on.
                ObjectsByCategoryComponent* c = *it;
                x->shown->erase(it);
                if (x->component == c) x->component = nullptr;
                detach(c);
                delete c;
                return nullptr;
            }
    // Reached when the view has no list on record: the current component is cut off from the box
    // but not deleted.
    if (x->component) detach(x->component);
    x->component = nullptr;
    return nullptr;
}

void* obc_getcategories(_obc* x, long* count, t_symbol*** names) {
    // Both outputs are cleared before any test, so every early return leaves a count of 0 and a
    // null array. On success the array is a fresh allocation that the box keeps no hold of, so
    // freeing it falls to the caller; the symbols in it are shared.
    if (count) *count = 0;
    if (names) *names = nullptr;
    if (!count || !names || x->categorycount <= 0) return nullptr;
    *names = (t_symbol**)sysmem_newptr((long)sizeof(t_symbol*) * (long)x->categorycount);
    if (!*names) return nullptr;
    for (t_atom_long i = 0; i < x->categorycount; ++i) (*names)[i] = x->categories[i].name;
    *count = (long)x->categorycount;
    return nullptr;
}

void* obc_scrolltocategory(_obc* x, t_symbol* name) {
    t_obccategory* c = find_category(x->categories, x->categorycount, name);
    // The record's address doubles as the section handle the list expects. An unknown name does
    // nothing.
    if (c && x->component) x->component->list->scrollToSectionHeader(c);
    return nullptr;
}

void* obc_getname(_obc* x, t_symbol** out) {
    if (out) *out = x->selectedname;
    return nullptr;
}

// Rebuilds the whole category array from the hook's answer. The old array is set aside, the new
// one is filled with its states carried over, and only then is the old one freed and the list told
// to read again. Without a hook or a grouping, the box ends up with no categories.
void* obc_performfilter(_obc* x, t_objdata_test fn, void* data, long flags, long count, t_object** objects) {
    // A fresh component has not been through a fill yet, so saving from it could overwrite the
    // remembered states with ones nobody chose.
    if (x->component && !x->component->fresh) save_open_states(x);
    auto& browser = ui_hooks()->browser;
    t_hashtab* grouping = browser.catalogue_filter ? browser.catalogue_filter(fn, data, flags, count, objects) : nullptr;
    // The old records stay alive in previous because the loop looks up their open and showAll
    // values by name.
    x->previous = x->categories;
    x->previouscount = x->categorycount;
    x->categories = nullptr;
    x->categorycount = 0;
    long n = 0;
    t_symbol** keys = nullptr;
    if (grouping) hashtab_getkeys(grouping, &n, &keys);
    if (n > 0) {
        long (*order)(t_symbol*, t_symbol*) = browser.catalogue_categoryorder;
        // The hook's result below 0 means that a comes first. Without the hook, the keys stay in
        // the order the table gave them.
        if (order) std::sort(keys, keys + n, [order](t_symbol* a, t_symbol* b) { return order(a, b) < 0; });
        x->categories = (t_obccategory*)sysmem_newptrclear((long)sizeof(t_obccategory) * n);
        for (x->fillindex = 0; x->categories && x->fillindex < n; ++x->fillindex) {
            t_object* rec = nullptr;
            // Each key leads to a dictionary whose "entries" is a linked list of dictionaries, one
            // per object. A missing record or list gives an empty category, not a skipped one.
            hashtab_lookup(grouping, keys[x->fillindex], &rec);
            t_object* l = nullptr;
            if (rec) dictionary_getobject((t_dictionary*)rec, sym("entries"), &l);
            auto* entries = (t_linklist*)l;
            t_obccategory& c = x->categories[x->categorycount++];
            c.name = keys[x->fillindex];
            t_obccategory* before = find_category(x->previous, x->previouscount, c.name);
            // A category that was closed before the filter stays closed; one that was not there
            // before starts open and showing all its rows.
            c.open = before ? before->open : 1;
            c.showAll = before ? before->showAll : 1;
            long size = entries ? (long)linklist_getsize(entries) : 0;
            c.items = size ? (t_objectinfo**)sysmem_newptrclear((long)sizeof(t_objectinfo*) * size) : nullptr;
            for (long i = 0; i < size && c.items; ++i)
                if (t_objectinfo* o = info_new((t_dictionary*)linklist_getindex(entries, i))) c.items[c.count++] = o;
            c.filled = c.count;
        }
    }
    // hashtab_getkeys allocates the key array and leaves it to the caller to free.
    if (keys) sysmem_freeptr(keys);
    free_categories(x->previous, x->previouscount);
    x->previous = nullptr;
    x->previouscount = 0;
    // Can go now: the new records hold only symbols and their own entry objects, nothing that
    // belongs to the grouping.
    if (grouping) object_free(grouping);
    if (x->component) {
        // Must follow the swap, since the model answers from x->categories. The saved states are
        // put back last, once the list knows the new sections.
        x->component->list->updateContent();
        x->component->fresh = false;
        restore_open_states(x);
    }
    return nullptr;
}

// A null or empty name opens every category. Otherwise the named one is opened, the others are
// closed and the list scrolls to it: with A, B and C, the name B leaves only B open.
void* obc_disclosecategory(_obc* x, t_symbol* name) {
    if (!x->component) return nullptr;
    ObjectsByCategory& m = *x->component->model;
    t_obccategory* target = name && name != sym("") ? find_category(x->categories, x->categorycount, name) : nullptr;
    // A name that is no category changes nothing.
    if (name && name != sym("") && !target) return nullptr;
    for (t_atom_long i = 0; i < x->categorycount; ++i) {
        t_obccategory* c = x->categories + i;
        bool open = !target || c == target;
        // Headers already in the wanted state are left alone.
        if ((c->open != 0) != open) x->component->list->setHeaderOpen(c, open);
    }
    (void)m;
    if (target) x->component->list->scrollToSectionHeader(target);
    return nullptr;
}

void* obc_count(_obc* x) {
    long rows = x->component ? (long)x->component->list->getNumRows() : 0;
    // The list counts each header as a row, so they are taken off: 15 rows in 3 categories give
    // 12. Without a component rows is 0, and the max keeps the result from going negative.
    return (void*)(intptr_t)std::max(0L, rows - (long)x->categorycount);
}
} // namespace

// The entries' class, shared by the reference list and the objects-by-category list.
t_class* objectinfo_class() {
    static t_class* c = nullptr;
    if (c) return c;
    // The class may already be registered under this name, in which case that one is used and
    // cached instead of making a second.
    if ((c = class_findbyname(gensym("nobox"), gensym("obc_objectinfo")))) return c;
    c = class_new("obc_objectinfo", (method)objectinfo_new, nullptr, sizeof(t_objectinfo), nullptr, A_GIMME, 0);
    class_addattr(c, attr_offset_new("dragrole", gensym("symbol"), 0, nullptr, nullptr, offsetof(t_objectinfo, kind)));
    class_register(gensym("nobox"), c);
    return c;
}

// ---- the model ----

int ObjectsByCategory::getNumSections() { return box ? (int)box->categorycount : 0; }
void* ObjectsByCategory::getSectionAtIndex(int i) {
    return box && i >= 0 && i < box->categorycount ? box->categories + i : nullptr;
}
// Hands out the addresses of the record's own open and showAll fields, so a change made through
// the section lands in the box's data, where the next filter finds it.
ObjectsByCategory::Section ObjectsByCategory::section(void* s) {
    return {&cat(s)->open, &cat(s)->showAll, (long)cat(s)->count, cat(s)->name};
}
void ObjectsByCategory::sectionStateChanged() {
    if (box) object_notify(box, sym("countchanged"), nullptr);
}

void ObjectsByCategory::getSectionItem(void* s, int row, juce::Image& icon, juce::Image*, juce::String& name,
                                       juce::String& description) {
    // The outputs are emptied first, so a row out of range shows as blank rather than keeping what
    // was there before.
    icon = {};
    name = description = {};
    if (!s || row < 0 || row >= cat(s)->count) return;
    t_objectinfo* o = cat(s)->items[row];
    name = juce::String::fromUTF8(o->name->s_name);
    // The reference page is asked only when the entry came without a digest, and only when its row
    // is requested. A digest found is kept in the entry, so later requests skip the lookup.
    if (!o->digest || !o->digest->s_name[0]) {
        t_object* info = object_refpage_get_class_info_fromclassname(o->name);
        t_symbol* d = nullptr;
        if (info && object_classname(info) == sym("dictionary")) dictionary_getsym((t_dictionary*)info, sym("digest"), &d);
        if (d) o->digest = d;
    }
    description = juce::String::fromUTF8(o->digest ? o->digest->s_name : "");
    if (void* surface = filekind_nametoicon(sym("object"))) {
        // juce::Image shares its pixels between copies, so a real copy is taken before the surface
        // is destroyed.
        if (juce::Image* im = jgraphics_image_from_surface((t_jsurface*)surface)) icon = im->createCopy();
        jgraphics_surface_destroy((t_jsurface*)surface);
    }
}

namespace {
// Gives null for a null section or a row outside it; the handlers below use that as their range
// check.
t_symbol* row_name(void* s, int row) {
    return s && row >= 0 && row < cat(s)->count ? cat(s)->items[row]->name : nullptr;
}
} // namespace

void ObjectsByCategory::selectedRowsChangedInSection(void* s, int row) {
    // A change to no row is ignored, so selectedname keeps the last name chosen.
    if (t_symbol* n = row_name(s, row); n && box) object_attr_setsym(box, sym("selectedname"), n);
}
void ObjectsByCategory::sectionItemClicked(void* s, int row, const juce::MouseEvent& e) {
    t_symbol* n = row_name(s, row);
    if (!n || !box) return;
    // Set here as well as on a selection change, so clicking a row that is already selected still
    // sets the name. It comes before the notice, so a listener can read the new value.
    object_attr_setsym(box, sym("selectedname"), n);
    if (e.mods.isAltDown()) object_notify(box, sym("iconaltclicked"), n);
}
void ObjectsByCategory::sectionItemDoubleClicked(void* s, int row, const juce::MouseEvent&) {
    // The notice carries "makeone" and not the row's name.
    if (row_name(s, row) && box) object_notify(box, sym("action"), sym("makeone"));
}


bool ObjectsByCategory::paintSectionHeader(void* s, juce::Graphics& g, int w, int h, bool selected) {
    if (!s) return false;
    const long items = (long)cat(s)->count, shown = getSectionDefaultShowingItemCount(s);
    // A section no longer than its default shows all its rows, so it says only how many.
    juce::String count = sectionShowsAll(s) || items <= shown
                             ? juce::String(items)
                             : juce::String(shown) + juce::String::fromUTF8(str_tr(" of ")) + juce::String(items);
    // In English, 40 items with a default of 10 give "Math (10 of 40)" until all are shown; 8
    // items give "Math (8)".
    juce::String title = getSectionHeaderName(s) + " (" + count + ")";
    juce::String more = sectionShowsMoreOrLess(s) ? getSectionHeaderShowMoreText(s) : juce::String();
    kel_lookandfeel().paintSectionHeader(g, w, h, selected, title, true, isSectionOpen(s), getSectionHeaderFont(s), more,
                                         isSectionOpen(s) && items > 0);
    return true;
}

juce::String ObjectsByCategory::getSectionDragSourceDescription(void* s, const juce::SparseSet<int>& rows) {
    if (!s || rows.isEmpty()) return {};
    // Only the first selected row is dragged, whatever else is selected.
    const int row = rows[0];
    if (row < 0 || row >= cat(s)->count) return {};
    t_jdrag* d = jdrag_new();
    if (!d) return {};
    jdrag_addsource(d, (t_object*)cat(s)->items[row], nullptr);
    const char* text = jdrag_tostring(d);
    return juce::String::fromUTF8(text ? text : "");
}

// ---- the component ----

ObjectsByCategoryComponent::ObjectsByCategoryComponent(_obc* b) : box(b), model(std::make_unique<ObjectsByCategory>(b)) {
    list = new HierarchicalListBox("", model.get());
    addAndMakeVisible(list);
    list->setColour(juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
}

ObjectsByCategoryComponent::~ObjectsByCategoryComponent() {
    if (box && box->component == this) box->component = nullptr;
    // Deleted in the body because the list holds a pointer to the model, and members such as model
    // are destroyed only after the body has run.
    delete list;
}

void ObjectsByCategoryComponent::resized() {
    KEL_UI_EVENT(Async);
    list->setBounds(getLocalBounds());
}

// ---- the class ----

KEL_API void* obc_new(t_symbol*, long argc, t_atom* argv) {
    t_dictionary* d = object_dictionaryarg(argc, argv);
    if (!s_obc || !d) return nullptr;
    auto* x = (_obc*)object_alloc(s_obc);
    if (!x) return nullptr;
    // Set before jbox_new, since object_free on its failure path runs obc_free, which reads the
    // component and the category array.
    x->component = nullptr;
    x->categories = x->previous = nullptr;
    x->categorycount = x->previouscount = x->fillindex = 0;
    x->scrollpos = 0;
    x->fontname = sym("");
    if (jbox_new(&x->box, 67, argc, argv) != KEL_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    // These defaults come before attr_dictionary_process, so values saved in the dictionary
    // replace them.
    x->selectedname = sym("");
    x->dragrole = sym("object");
    // A box saved without a rectangle starts at 100 by 100.
    if (!dictionary_hasentry(d, sym("patching_rect"))) x->box.patching_rect.width = x->box.patching_rect.height = 100;
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}

KEL_API void obc_free(_obc* x) {
    // Cut off before the categories are freed, so this component's model no longer reaches them.
    if (x->component) detach(x->component);
    x->component = nullptr;
    free_categories(x->categories, x->categorycount);
    x->categories = nullptr;
    x->categorycount = 0;
    jbox_free(&x->box);
    // Lists of views that never said they went.
    if (x->shown)
        for (ObjectsByCategoryComponent* c : *x->shown) {
            // Detaching first stops the destructor from reaching back into the box while it is
            // being freed.
            detach(c);
            delete c;
        }
    delete x->shown;
    x->shown = nullptr;
}

KEL_API void obc_initclass(void) {
    if (s_obc) return;
    // The entries' class is the reference list's; the list's rows also answer for their names.
    t_class* info = objectinfo_class();
    // These go onto the shared entry class whether it was made just now or registered earlier. One
    // function answers both "getname" and "getmsgname".
    class_addmethod(info, (method)info_getname, "getname", A_CANT, 0);
    class_addmethod(info, (method)info_getname, "getmsgname", A_CANT, 0);
    class_addmethod(info, (method)info_refpagename, "refpagename", A_CANT, 0);

    t_class* c = kel::boxclass::make("obc", (method)obc_new, (method)obc_free, (long)sizeof(_obc), 0);
    kel::boxclass::add_view_defaults(c);
    kel::boxclass::add(c, {{"newpatcherview", (method)obc_newpatcherview},
                           {"freepatcherview", (method)obc_freepatcherview},
                           {"getcategories", (method)obc_getcategories},
                           {"scrolltocategory", (method)obc_scrolltocategory},
                           {"getname", (method)obc_getname},
                           {"performfilter", (method)obc_performfilter},
                           {"disclosecategory", (method)obc_disclosecategory},
                           {"count", (method)obc_count}});
    class_attr_addattr_parse(c, "patching_rect", "default", sym("float64"), 0, "0 0 100 100");
    struct A {
        const char* name;
        const char* type;
        long offset;
    } attrs[] = {{"selectedname", "symbol", (long)offsetof(_obc, selectedname)},
                 {"fontname", "symbol", (long)offsetof(_obc, fontname)},
                 {"dragrole", "symbol", (long)offsetof(_obc, dragrole)},
                 {"scrollpos", "float64", (long)offsetof(_obc, scrollpos)}};
    // Each attribute reads and writes its field directly at the offset, so the type named in the
    // table has to match the field's type in _obc.
    for (const A& a : attrs) class_addattr(c, attr_offset_new(a.name, sym(a.type), 0, nullptr, nullptr, a.offset));
    kel::boxclass::outline_while_unlocked(c);
    class_register(sym("box"), c);
    // Set last, so obc_new refuses to make boxes until the class is complete and registered.
    s_obc = c;
}
