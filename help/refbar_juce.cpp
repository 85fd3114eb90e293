// The reference list box ("refbar"): reference entries in collapsible sections, one per
// category, filtered by text; the selected entry is reported through two attributes and
// a double-click opens an entry's document or help.
#include "help/kel_refbar.h"

#include "graphics/jgraphics_juce.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_eventcontext.h"
#include "kernel/kel_loader.h"
#include "patcher/jpatcher.h"
#include "ui/view/kel_uievent.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "patcher/kel_jdrag.h"
#include "ui/widgets/look/kel_lookandfeel.h"
#include "prefs/kel_translation.h"

#include <cstring>
#include <utility>

namespace {

// Turns dictionaries of reference information into categories of entries and shows them in one
// list component for each patcher view. The box owns the categories, and cattable finds them by
// key. Filtering marks entries as visible and counts them per category; rows are numbered among
// the visible entries, so refbar_entry is the way back from a row to its entry. The refbar class
// is the list's model: it answers from the categories and turns a selection into attribute changes
// that an owner can observe. Whatever replaces or filters the categories must end in update_lists,
// since the lists hold category pointers as section handles.
t_class* s_refbar = nullptr;
t_symbol* sym(const char* s) { return gensym(s); }

// A missing kind becomes the empty symbol, so later comparisons need no null check. The display
// name and digest are filled in afterwards by objectinfo_getdocinfo.
t_objectinfo* new_entry(t_symbol* name, t_symbol* ns, t_symbol* kind) {
    auto* e = (t_objectinfo*)object_new(sym("nobox"), sym("obc_objectinfo"));
    if (!e) return nullptr;
    e->name = name;
    e->classnamespace = ns;
    e->kind = kind ? kind : sym("");
    return e;
}

// The vector owns the categories and each category its entries; cattable merely points at them. It
// is cleared here too, so that no lookup can reach a deleted category.
void free_categories(t_refbar* x) {
    for (t_catinfo* c : *x->categories) {
        for (t_objectinfo* e : c->entries) object_free(e);
        delete c;
    }
    x->categories->clear();
    if (x->cattable) hashtab_clear(x->cattable);
}

// The repaint is needed besides updateContent because a new filter can show other entries while
// the number of rows stays the same.
void update_lists(t_refbar* x) {
    for (auto& v : x->views->list) v.second->list.updateContent(), v.second->list.repaint();
}

// Matching is case-sensitive. A prefix is compared with the name alone, while the other mode also
// searches the digest: "met" as a prefix passes "metro", but "etr" passes it in the contains mode
// only. The display name is not consulted.
bool passes(const t_objectinfo* e, const char* pattern, bool prefix) {
    if (!pattern[0]) return true;
    if (prefix) return std::strncmp(e->name->s_name, pattern, std::strlen(pattern)) == 0;
    return std::strstr(e->name->s_name, pattern) || (e->digest && std::strstr(e->digest->s_name, pattern));
}

void* refbar_filter_contains(t_refbar* x, t_symbol* s) {
    refbar_performfilter(x, s ? s->s_name : "", false);
    return nullptr;
}
void* refbar_filter_startswith(t_refbar* x, t_symbol* s) {
    refbar_performfilter(x, s ? s->s_name : "", true);
    return nullptr;
}
// Message form of the filter. A missing or non-symbol argument counts as an empty pattern, which
// shows every entry again.
void m_filter_contains(t_refbar* x, t_symbol*, long ac, t_atom* av) {
    refbar_filter_contains(x, ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av) : sym(""));
}
void m_filter_startswith(t_refbar* x, t_symbol*, long ac, t_atom* av) {
    refbar_filter_startswith(x, ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av) : sym(""));
}

// Replaces all categories by one for each key of the dictionary, labelled with the key's
// translation. A null dictionary leaves the list empty.
void* refbar_dictionary_categories(t_refbar* x, t_dictionary* d) {
    free_categories(x);
    long n = 0;
    t_symbol** keys = nullptr;
    if (d && dictionary_getkeys(d, &n, &keys) == KEL_ERR_NONE) {
        for (long i = 0; i < n; i++) refbar_build_category(x, d, keys[i], gensym_tr(keys[i]->s_name));
        dictionary_freekeys(d, n, keys);
    }
    // refbar_build_category leaves the kind empty for keys it does not know. These entries name
    // classes, and objectinfo_open opens help for the kind "object", so the kind is set
    // afterwards.
    for (t_catinfo* c : *x->categories)
        for (t_objectinfo* e : c->entries) e->kind = sym("object");
    // New entries all show until the next filtering.
    refbar_performfilter(x, "", false);
    return nullptr;
}

// Hands out a new array of category keys in display order. It is not kept here, so releasing it
// falls to the caller.
void* refbar_getcategories(t_refbar* x, long* count, t_symbol*** keys) {
    if (!count || !keys) return nullptr;
    *count = (long)x->categories->size();
    *keys = (t_symbol**)sysmem_newptr((long)sizeof(t_symbol*) * std::max(1L, *count));
    // If the allocation failed, *keys is null although *count still holds the number of
    // categories, so a caller has to test the array itself.
    for (long i = 0; i < *count && *keys; i++) (*keys)[i] = (*x->categories)[(size_t)i]->key;
    return nullptr;
}

void* refbar_scrolltocategory(t_refbar* x, t_symbol* key) {
    t_object* c = nullptr;
    if (!key || hashtab_lookup(x->cattable, key, &c) != KEL_ERR_NONE) return nullptr;
    for (auto& v : x->views->list) v.second->list.scrollToSectionHeader(c);
    return nullptr;
}

// Selects an entry of a category by name in every view, scrolled into sight; the selection's
// notification shows its details. Answers whether the entry is shown.
void* refbar_selectentry(t_refbar* x, t_symbol* key, t_symbol* name) {
    t_object* found = nullptr;
    if (!key || !name || hashtab_lookup(x->cattable, key, &found) != KEL_ERR_NONE) return nullptr;
    auto* c = (t_catinfo*)found;
    // Counts visible entries, the numbering the list uses. With entries a, b (hidden) and c, c is
    // row 1.
    int row = 0;
    for (t_objectinfo* e : c->entries) {
        if (!e->visible) continue;
        if (e->name == name) {
            for (auto& v : x->views->list) {
                int flat = 0;
                // The section is opened before its row is converted to a position in the whole
                // list, so that the row is among those shown when it is selected.
                v.second->list.setHeaderOpen(c, true);
                v.second->list.sectionAndRowToRow(c, row, flat);
                v.second->list.selectRow(flat);
            }
            return (void*)1;
        }
        ++row;
    }
    return nullptr;
}

// Each view gets a component of its own, owned by x->views, but the filter marks live in the
// shared entries. Resetting the filter for a new view therefore resets it in the views already
// open.
void* refbar_newpatcherview(t_refbar* x, t_object* view) {
    auto c = std::make_unique<refbarComponent>(x);
    c->setVisible(true);
    x->component = x->views->put(view, std::move(c));
    static t_symbol* const setcontained = gensym("setcontainedcomponent");
    if (view && zgetfn(view, setcontained)) object_method(view, setcontained, x, (juce::Component*)x->component);
    // A new view starts with every entry shown.
    refbar_performfilter(x, "", true);
    return (void*)1;
}
// The component is deleted by the container, so x->component takes whatever remove answers instead
// of keeping the old pointer.
void* refbar_freepatcherview(t_refbar* x, t_object* view) {
    x->component = x->views->remove(view);
    return nullptr;
}
void* refbar_nothing(t_refbar*, t_object*) { return nullptr; }
void* refbar_notify(t_refbar* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    return jbox_notify(&x->box, s, msg, sender, data);
}

void* refbar_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = (t_refbar*)object_alloc(s_refbar);
    if (!x) return nullptr;
    // refbar_build_category fills the vector and the table further down, so both must exist before
    // any category is built.
    x->categories = new std::vector<t_catinfo*>();
    x->views = new t_viewcomponents<refbarComponent>();
    x->cattable = hashtab_new(0);
    // The table's values are plain C++ structs cast to t_object*, so they are flagged as data and
    // not treated as kernel objects.
    hashtab_flags(x->cattable, OBJ_FLAG_DATA);
    if (jbox_new(&x->box, 0x43, ac, av) != KEL_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    // Empty symbols rather than null, so that code reading the selection before the first click
    // still gets a symbol. show_selected_entry in the reference window takes the empty pair as no
    // selection.
    x->selectedname = sym("");
    atom_setsym(x->selecteditem, sym(""));
    atom_setsym(x->selecteditem + 1, sym(""));
    x->objectname = sym("");
    if (!dictionary_hasentry(d, sym("patching_rect"))) {
        x->box.patching_rect.width = 100;
        x->box.patching_rect.height = 100;
    }
    attr_dictionary_process(x, d);
    // The name space may come from the dictionary, so the fallback to "box" has to wait until the
    // attributes have been processed.
    if (!x->classnamespace || !x->classnamespace->s_name[0]) x->classnamespace = sym("box");
    // The kernel's reference information of the object, when it has any.
    if (auto* info = docs_classinfo(x->classnamespace, x->objectname)) {
        const char* cats[9][2] = {{"inlets", "Inlets"},         {"outlets", "Outlets"},   {"objargs", "Arguments"},
                                  {"methods", "Messages"},      {"attributes", "Attributes"}, {"examples", "Examples"},
                                  {"seealsos", "See Also"},     {"tags", "Tags"},         {"constructors", "Constructors"}};
        // A category is made for each key, in this order, even when the class has nothing under
        // it; isSectionHeaderVisible hides the empty ones. "seealsos" is nested one level deeper
        // and needs its own builder. The visible counts are set by the filter pass that a new view
        // starts.
        for (auto& c : cats) {
            if (!std::strcmp(c[0], "seealsos")) refbar_build_category_seealso(x, info, sym(c[0]), gensym_tr(c[1]));
            else refbar_build_category(x, info, sym(c[0]), gensym_tr(c[1]));
        }
    }
    jbox_ready(&x->box);
    return x;
}

void refbar_free(t_refbar* x) {
    jbox_free(&x->box);
    x->component = nullptr;
    // The components read the categories while they live, so the views go first. x->component
    // points into them and is cleared beforehand.
    delete x->views;
    x->views = nullptr;
    if (x->categories) free_categories(x);
    delete x->categories;
    x->categories = nullptr;
    if (x->cattable) object_free(x->cattable);
    x->cattable = nullptr;
}

} // namespace

// ---- building categories ----

KEL_API void objectinfo_getdocinfo(t_objectinfo* e, t_dictionary* d) {
    t_object* own = nullptr;
    // The dictionary passed in is the one holding all entries of a category; the entry's own part
    // is looked up here by its name. Without one the entry keeps its bare name.
    if (!e || !d || dictionary_getdictionary(d, e->name, &own) != KEL_ERR_NONE || !own) return;
    t_symbol* s = nullptr;
    if (dictionary_getsym((t_dictionary*)own, sym("displayname"), &s) == KEL_ERR_NONE && s && s->s_name[0])
        e->displayname = s;
    s = nullptr;
    // "TEXT HERE" and "TEXT_HERE" are filler texts of unfinished pages. They are treated like an
    // empty digest, so getSectionItem can fall back to the digest of the class's own page.
    if (dictionary_getsym((t_dictionary*)own, sym("digest"), &s) == KEL_ERR_NONE && s && s->s_name[0] &&
        std::strcmp(s->s_name, "TEXT HERE") && std::strcmp(s->s_name, "TEXT_HERE"))
        e->digest = s;
}

KEL_API void refbar_build_category_fun(t_refbar* x, t_catinfo* c, t_dictionary* entries, t_symbol* kind) {
    long n = 0;
    t_symbol** keys = nullptr;
    if (!entries || dictionary_getkeys(entries, &n, &keys) != KEL_ERR_NONE) return;
    for (long i = 0; i < n; i++) {
        if (keys[i] == sym("OBJARG_NAME")) continue;
        if (t_objectinfo* e = new_entry(keys[i], x->classnamespace, kind)) {
            objectinfo_getdocinfo(e, entries);
            c->entries.push_back(e);
        }
    }
    dictionary_freekeys(entries, n, keys);
}

// Adds the category to the vector, which owns it, and to the table, which does not. It starts
// open.
static t_catinfo* new_category(t_refbar* x, t_symbol* key, t_symbol* label) {
    auto* c = new t_catinfo();
    c->key = key;
    c->label = label;
    c->open = 1;
    x->categories->push_back(c);
    hashtab_storeflags(x->cattable, key, (t_object*)c, OBJ_FLAG_DATA);
    return c;
}

KEL_API void refbar_build_category(t_refbar* x, t_dictionary* source, t_symbol* key, t_symbol* label) {
    // Made before the source is examined, so the category is listed by refbar_getcategories even
    // when the source has no such key.
    t_catinfo* c = new_category(x, key, label);
    t_object* entries = nullptr;
    if (!source || dictionary_getdictionary(source, key, &entries) != KEL_ERR_NONE || !entries) return;
    // The kind decides what a double-click does. objectinfo_open has no action for these three,
    // and null becomes the empty symbol, which has none either.
    t_symbol* kind = key == sym("attributes") ? sym("attribute")
                   : key == sym("methods")    ? sym("message")
                   : key == sym("objargs")    ? sym("argument")
                                              : nullptr;
    refbar_build_category_fun(x, c, (t_dictionary*)entries, kind);
}

// Here the source has two levels: kinds such as "object" or "tutorial", and the entries under
// each. All of them land in one category, and the middle key becomes the entry's kind, which later
// chooses between opening help and opening a document.
KEL_API void refbar_build_category_seealso(t_refbar* x, t_dictionary* source, t_symbol* key, t_symbol* label) {
    t_catinfo* c = new_category(x, key, label);
    t_object* kinds = nullptr;
    if (!source || dictionary_getdictionary(source, key, &kinds) != KEL_ERR_NONE || !kinds) return;
    long n = 0;
    t_symbol** keys = nullptr;
    if (dictionary_getkeys((t_dictionary*)kinds, &n, &keys) != KEL_ERR_NONE) return;
    for (long i = 0; i < n; i++) {
        t_object* entries = nullptr;
        if (dictionary_getdictionary((t_dictionary*)kinds, keys[i], &entries) == KEL_ERR_NONE && entries)
            refbar_build_category_fun(x, c, (t_dictionary*)entries, keys[i]);
    }
    dictionary_freekeys((t_dictionary*)kinds, n, keys);
}

// The two filter texts are stored apart but do not combine: each call marks all entries anew, so
// the latest one decides. A null pattern counts as empty.
KEL_API void refbar_performfilter(t_refbar* x, const char* pattern, bool prefix) {
    char* store = prefix ? x->prefix : x->contains;
    std::snprintf(store, sizeof x->prefix, "%s", pattern ? pattern : "");
    for (t_catinfo* c : *x->categories) {
        c->visiblecount = 0;
        for (t_objectinfo* e : c->entries) {
            e->visible = passes(e, store, prefix);
            c->visiblecount += e->visible;
        }
    }
    update_lists(x);
}

KEL_API t_objectinfo* refbar_entry(t_refbar* x, t_catinfo* c, int row) {
    if (!x || !c || row < 0) return nullptr;
    // The row is counted down at visible entries only, since && skips the decrement for hidden
    // ones. With entries hidden, a, b and row 1, a lowers the count to 0 and b is returned. A row
    // past the end gives null.
    for (t_objectinfo* e : c->entries)
        if (e->visible && row-- == 0) return e;
    return nullptr;
}

KEL_API void objectinfo_open(t_objectinfo* e) {
    if (!e) return;
    t_symbol* kind = e->kind;
    if (kind == sym("tutorial") || kind == sym("vignette") || kind == sym("topic")) {
        char name[600];
        // The name is cut to 511 characters; with the 11 of either extension and the final zero
        // that makes 523, which fits the buffer. Topics share the vignettes' extension.
        std::snprintf(name, sizeof name, "%.511s%s", e->name->s_name, kind == sym("tutorial") ? ".keltut.xml" : ".kelvig.xml");
        auto* kel = (t_object*)sym("kel")->s_thing;
        t_atom a;
        atom_setsym(&a, gensym(name));
        if (kel && object_valid(kel) && zgetfn(kel, sym("showdoc"))) object_method_typed(kel, sym("showdoc"), 1, &a, nullptr);
    } else if (kind == sym("object")) {
        // The begin and end calls enclose the opening, so it runs within a help event context that
        // names this entry. They must stay paired.
        eventcontext_begin(EVENTCONTEXT_HELP, 0, nullptr, (t_object*)e);
        classname_openhelp((e->displayname ? e->displayname : e->name)->s_name);
        eventcontext_end();
    }
}

// Checked cast: null for a null object, for one of another class, and before refbar_initclass has
// run.
KEL_API t_refbar* refbar_of(t_object* o) {
    return o && s_refbar && object_class(o) == s_refbar ? (t_refbar*)o : nullptr;
}

KEL_API void refbar_initclass(void) {
    if (s_refbar) return;
    // new_entry creates entries by class name, so this runs before any refbar can exist.
    objectinfo_class();
    t_class* c = class_new("refbar", (method)refbar_new, (method)refbar_free, (long)sizeof(t_refbar), nullptr, A_GIMME, 0);
    jbox_initclass(c, 0);
    class_addmethod(c, (method)refbar_dictionary_categories, "dictionary_categories", A_CANT, 0);
    class_addmethod(c, (method)m_filter_contains, "perform_filter_contains", A_GIMME, 0);
    class_addmethod(c, (method)m_filter_startswith, "perform_filter_startswith", A_GIMME, 0);
    class_addmethod(c, (method)refbar_getcategories, "getcategories", A_CANT, 0);
    class_addmethod(c, (method)refbar_scrolltocategory, "scrolltocategory", A_CANT, 0);
    class_addmethod(c, (method)refbar_selectentry, "selectentry", A_CANT, 0);
    class_addmethod(c, (method)refbar_newpatcherview, "newpatcherview", A_CANT, 0);
    class_addmethod(c, (method)refbar_newpatcherview, "internalnewpatcherview", A_CANT, 0);
    class_addmethod(c, (method)refbar_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)refbar_nothing, "patcherview_vis", A_CANT, 0);
    class_addmethod(c, (method)refbar_nothing, "patcherview_invis", A_CANT, 0);
    class_addmethod(c, (method)refbar_freepatcherview, "freepatcherview", A_CANT, 0);
    class_attr_addattr_parse(c, "patching_rect", "default", sym("float64"), 0, "0 0 100 100");
    class_addattr(c, attr_offset_new("fontname", sym("symbol"), 0, nullptr, nullptr, offsetof(t_refbar, fontname)));
    class_addattr(c, attr_offset_new("selectedname", sym("symbol"), 0, nullptr, nullptr, offsetof(t_refbar, selectedname)));
    class_addattr(c, attr_offset_array_new("selecteditem", sym("atom"), 2, 0, nullptr, nullptr, 0,
                                           offsetof(t_refbar, selecteditem)));
    class_addattr(c, attr_offset_new("scrollpos", sym("float64"), 0, nullptr, nullptr, offsetof(t_refbar, scrollpos)));
    class_addattr(c, attr_offset_new("objectname", sym("symbol"), 0, nullptr, nullptr, offsetof(t_refbar, objectname)));
    class_addattr(c, attr_offset_new("classnamespace", sym("symbol"), 0, nullptr, nullptr,
                                     offsetof(t_refbar, classnamespace)));
    class_register(sym("box"), c);
    s_refbar = c;
}

// ---- the list model and its component ----

refbar::refbar(t_refbar* b) : box(b) {}

int refbar::getNumSections() { return (int)box->categories->size(); }
// The section handle given to the list is the t_catinfo pointer itself. An index out of range
// gives null, which the other section methods accept.
void* refbar::getSectionAtIndex(int i) {
    return i >= 0 && i < getNumSections() ? (*box->categories)[(size_t)i] : nullptr;
}
bool refbar::isSectionOpen(void* s) { return s && ((t_catinfo*)s)->open; }
void refbar::sectionSetOpen(void* s, bool open) {
    if (s) ((t_catinfo*)s)->open = open;
}
bool refbar::sectionShowsAll(void* s) { return s && ((t_catinfo*)s)->showsall; }
void refbar::sectionSetShowsAll(void* s, bool all) {
    if (s) ((t_catinfo*)s)->showsall = all;
}
bool refbar::isSectionHeaderVisible(void* s) { return s && ((t_catinfo*)s)->visiblecount > 0; }
// Answers the full visible count even for a closed section; whether it is open or shows all its
// rows is reported separately.
int refbar::getNumRowsForSection(void* s) { return s ? (int)((t_catinfo*)s)->visiblecount : 0; }
juce::String refbar::getSectionHeaderName(void* s) {
    return s ? juce::String::fromUTF8(((t_catinfo*)s)->label->s_name) : juce::String();
}
juce::Font refbar::getSectionHeaderFont(void*) {
    return kelgfx::makeFont(juce::String::fromUTF8(systemfontname()), false, true, 14);
}

void refbar::getSectionItem(void* s, int row, juce::Image& icon, juce::Image*, juce::String& name,
                            juce::String& description) {
    t_objectinfo* e = refbar_entry(box, (t_catinfo*)s, row);
    if (!e) return;
    t_symbol* kind = e->kind;
    auto text = [](t_symbol* t) { return juce::String::fromUTF8(t->s_name); };
    // Documents are listed by their digest, which reads as a title, falling back to the display
    // name and then the file's name. The description is left empty.
    if (kind == gensym("vignette") || kind == gensym("tutorial") || kind == gensym("topic")) {
        name = text(e->digest ? e->digest : e->displayname ? e->displayname : e->name);
        description = {};
    } else {
        t_symbol* digest = e->digest;
        if (!digest) {
            t_symbol* ns = e->classnamespace && e->classnamespace->s_name[0] ? e->classnamespace : gensym("box");
            // An entry without a digest borrows that of its own class page, as is useful under
            // "See Also". The result stays local and is not stored in the entry, so the text
            // filter does not search it.
            if (auto* info = docs_classinfo(ns, e->name))
                dictionary_getsym(info, gensym("digest"), &digest);
        }
        name = text(e->displayname ? e->displayname : e->name);
        description = digest ? text(digest) : juce::String();
    }
    (void)icon;   // no file-kind pictures: the row shows its texts only
}

void refbar::selectedRowsChangedInSection(void* s, int row) {
    t_objectinfo* e = refbar_entry(box, (t_catinfo*)s, row);
    // A row without an entry, such as a negative one for a cleared selection, leaves both
    // attributes as they were.
    if (!e) return;
    object_attr_setsym(box, gensym("selectedname"), e->name);
    t_atom item[2];
    atom_setsym(item, ((t_catinfo*)s)->key);
    atom_setsym(item + 1, e->name);
    // Set last, because the reference window acts on this change. It carries the category's key
    // besides the name, since the same name can occur in two categories.
    object_attr_setvalueof(box, gensym("selecteditem"), 2, item);
}

void refbar::sectionItemDoubleClicked(void* s, int row, const juce::MouseEvent&) {
    t_objectinfo* e = refbar_entry(box, (t_catinfo*)s, row);
    if (!e) return;
    // Entries of another class name space, such as operators, do nothing on a double-click.
    if (!e->classnamespace || !e->classnamespace->s_name[0] || e->classnamespace == gensym("box")) objectinfo_open(e);
}

juce::Colour refbar::rowColour(int row, bool selected) {
    return jcolor_named(selected ? "inspector_selectedrow" : row % 2 ? "inspector_background" : "refbar_stripe2");
}

bool refbar::paintSectionRowItem(void* s, int row, juce::Graphics& g, int width, int height, bool selected) {
    g.setColour(rowColour(row, selected));
    juce::Image icon;
    juce::String name, description;
    getSectionItem(s, row, icon, nullptr, name, description);
    kel_lookandfeel().paintRowItem(g, width, height, selected, row % 2 != 0, getSectionItemFont(s, row), &icon, nullptr,
                                   name, description, true);
    return true;
}

bool refbar::paintSectionHeader(void* s, juce::Graphics& g, int width, int height, bool selected) {
    g.fillAll(jcolor_named("inspector_header_background"));
    g.setColour(jcolor_named("inspector_headerline"));
    g.fillRect(0, 0, width, 1);
    drawDisclosureTriangle(s, g, width, height, isSectionOpen(s), selected, false);
    g.setFont(getSectionHeaderFont(s));
    g.setColour(jcolor_named("kelwindow_posttext"));
    // The first 26 pixels are kept for the triangle. A header 200 wide leaves 174 for its name,
    // and one of 26 or less draws none.
    if (width > 26) g.drawText(getSectionHeaderName(s), 26, 0, width - 26, height - 1, juce::Justification::centredLeft, true);
    return true;
}

juce::Colour refbar::getSectionHeaderBackgroundColour(void*, bool) { return jcolor_named("refbar_headerline"); }
juce::Colour refbar::getSectionHeaderTextColour(void*, bool) { return jcolor_named("kelwindow_posttext"); }
juce::Colour refbar::getSectionItemTextColour(void*, int, bool) { return jcolor_named("kelwindow_posttext"); }

juce::String refbar::getSectionDragSourceDescription(void* s, const juce::SparseSet<int>& rows) {
    // Of several selected rows the first alone is dragged. An empty description is also the answer
    // when the row has no entry.
    if (rows.isEmpty()) return {};
    t_objectinfo* e = refbar_entry(box, (t_catinfo*)s, rows[0]);
    t_jdrag* d = e ? jdrag_new() : nullptr;
    if (!d) return {};
    jdrag_addsource(d, (t_object*)e, nullptr);
    const char* text = jdrag_tostring(d);
    return text ? juce::String::fromUTF8(text) : juce::String();
}

// The list is handed a pointer to the model, so the model has to live as long as the list does.
refbarComponent::refbarComponent(t_refbar* b) : model(b), list("", &model) {
    list.setColour(juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible(list);
}
refbarComponent::~refbarComponent() = default;
void refbarComponent::resized() {
    KEL_UI_EVENT(Async);
    list.setBounds(getLocalBounds());
}
