// "calendarstream": the calendar's events under date headings in a tree, one row per
// event; a double click opens the file. Its data model lists each event once.
#include "browser/kel_calendar.h"

#include "data/dictionary.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "graphics/jgraphics_juce.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_fileload.h"
#include "prefs/kel_prefs.h"
#include "ui/view/kel_uievent.h"
#include "ui/widgets/look/kel_lookandfeel.h"
#include "prefs/kel_translation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <set>
#include <vector>

namespace {
struct t_streammodel;
class CalendarStreamComponent;
} // namespace

// State of one stream box. The box owns its model, made in s_new and freed in s_free, whereas the
// component is only pointed at, because s_free unlinks it and does not delete it.
struct t_calendarstream {
    t_jbox box;
    t_streammodel* model;
    t_object* view;
    // Last component made by s_newpatcherview, or null. Its destructor clears this pointer, so
    // code that reaches the component through the box has to test it first.
    CalendarStreamComponent* component;
    t_symbol* dragrole;
    t_object* calendar;
    t_symbol* name;
};

namespace {

t_symbol* sym(const char* s) { return gensym(s); }
juce::Colour theme(const char* id) { return KelLookAndFeel::themeColour(id, juce::Colours::grey); }

// The index is the link between the parts: kCategories[i], kHeadings[i] and the model's lists[i]
// describe the same range. The order runs from newest to oldest and also decides which range wins
// when an event falls in two.
const char* const kCategories[11] = {"today",    "yesterday", "2daysago",   "3daysago",   "4daysago",      "5daysago",
                                     "6daysago", "7daysago",  "last2weeks", "last30days", "morethan30days"};
// Headings when the "datenames" table names none.
const char* const kHeadings[11] = {"Today",       "Yesterday",   "2 Days Ago",   "3 Days Ago",
                                   "4 Days Ago",  "5 Days Ago",  "6 Days Ago",   "7 Days Ago",
                                   "Last 2 Weeks", "Last 30 Days", "More Than 30 Days"};

// Shared by all stream boxes, not stored per box, which is why s_size has to tell each live box
// about a change.
double s_rowheight = 24;
// Live boxes, entered at the end of s_new and erased first in s_free, so that s_size never reaches
// a box that is being torn down.
std::set<t_calendarstream*> s_streams;

struct t_streammodel {
    t_object ob;
    t_calendar* calendar;
    t_object* box;
    std::vector<t_calendarevent*>* lists;  // 11, not owning the events
};
t_class* s_model_class = nullptr;

// Symbols are interned, so comparing pointers is enough: "3daysago" matches at i = 3. A null
// category also falls through to 0.
int category_index(t_symbol* c) {
    for (int i = 0; i < 11; ++i)
        if (c == sym(kCategories[i])) return i;
    return 0;  // an unknown category counts as the first
}

// Rebuilds the 11 lists from the calendar. Since the set of placed times spans the whole loop, a
// time listed under "today" is skipped when "last2weeks" offers it again.
void calendarstream_datamodel_update(t_streammodel* x) {
    std::set<int64_t> placed;
    for (int i = 0; i < 11; ++i) {
        std::vector<t_calendarevent*>& list = x->lists[i];
        list.clear();
        // Without a calendar the count is 0, so the lists end up empty and the tree shows no
        // headings.
        long n = x->calendar ? kel::calendar::num_in_range(x->calendar, sym(kCategories[i])) : 0;
        for (long k = 0; k < n; ++k) {
            t_calendarevent* e = kel::calendar::nth_in_range(x->calendar, sym(kCategories[i]), k);
            // Keyed by time: an event in two ranges shows under the earlier one only.
            if (e && placed.insert(e->time).second) list.push_back(e);
        }
    }
}

// Turns a category and a row number into an event, with null for a negative or too large index.
// Rows keep these two values instead of an event pointer, so callers must cope with null when the
// lists have shrunk.
t_calendarevent* model_event(t_streammodel* x, t_symbol* category, long index) {
    std::vector<t_calendarevent*>& list = x->lists[category_index(category)];
    return index >= 0 && index < (long)list.size() ? list[(size_t)index] : nullptr;
}

// Called directly by s_new, as the class is registered without a constructor. The lists have to
// exist before the update at the end fills them.
void* model_new(t_object* box) {
    auto* x = (t_streammodel*)object_alloc(s_model_class);
    if (!x) return nullptr;
    x->box = box;
    x->lists = new std::vector<t_calendarevent*>[11];
    // The calendar window stores its calendar on this symbol just before it makes the stream box.
    // The box's "calendar" attribute would come too late, because it is set after the box, and
    // with it this model, has been made. If the symbol holds nothing valid, calendar_get()
    // supplies the calendar.
    auto* c = (t_calendar*)sym("##calhack##")->s_thing;
    x->calendar = c && object_valid(c) ? c : calendar_get();
    // The attachment is what brings the calendar's "modified" and "free" messages to m_notify.
    if (x->calendar) object_attach_byptr_register(x, x->calendar, sym("nobox"));
    calendarstream_datamodel_update(x);
    return x;
}
void model_free(t_streammodel* x) {
    // The pointer is null if the calendar went first, because m_notify has then already detached
    // from it. Deleting the lists leaves the events alone.
    if (x->calendar) object_detach_byptr(x, x->calendar);
    delete[] x->lists;
    x->lists = nullptr;
}

// Model methods return a pointer-sized value, so counts are cast through intptr_t and the caller
// casts them back, as num_items does.
void* m_getnumcategories(t_streammodel*) { return (void*)(intptr_t)11; }
void* m_getcategoryreference(t_streammodel*, long index) {
    return index >= 0 && index < 11 ? sym(kCategories[index]) : nullptr;
}
void* m_getnumitemsforcategory(t_streammodel* x, t_symbol* category) {
    return (void*)(intptr_t)x->lists[category_index(category)].size();
}
// Returns the event and fills whichever outputs were asked for. The text points into the event's
// own string and is not a copy, so it must be used while the event lives. A missing event gives an
// empty text, and a missing or empty kind becomes "file".
void* m_getitemincategory(t_streammodel* x, t_symbol* category, long index, const char** text, t_symbol** kindname) {
    t_calendarevent* e = model_event(x, category, index);
    if (text) *text = e ? e->name.c_str() : "";
    if (kindname) *kindname = e && e->kindname && *e->kindname->s_name ? e->kindname : sym("file");
    return e;
}
// Looks the category up in the "datenames" table and falls back on a non-zero result or a null
// string. For "2daysago" the index is 2, so the fallback is the translation of "2 Days Ago".
void* m_getcategoryheadername(t_streammodel*, t_symbol* category, const char** text) {
    int i = category_index(category);
    const char* found = nullptr;
    if (localize_lookupstring(sym("datenames"), sym(kCategories[i]), &found) != 0 || !found) found = str_tr(kHeadings[i]);
    if (text) *text = found;
    return nullptr;
}
void* m_getcategoryheadericon(t_streammodel*, const char** text) {
    if (text) *text = "";
    return nullptr;
}
void* m_categoryitemclicked(t_streammodel*, t_symbol*, long) { return nullptr; }

// Returns 0 once the file has been handed to recent_openfile and -1 otherwise. A null event or a
// path that does not split fails silently, while a path that can't be resolved is reported in an
// error message.
long open_event(const t_calendarevent* e) {
    char folder[MAX_PATH_CHARS] = {}, file[MAX_PATH_CHARS] = {};
    // Only the result of the split counts here; the folder and file it writes are not used further
    // on.
    if (!e || path_splitnames(e->pathname.c_str(), folder, file) <= 0) return -1;
    short path = 0;
    char name[MAX_PATH_CHARS] = {};
    if (path_frompathname(e->pathname.c_str(), &path, name) != 0) {
        error("calendar: %s is not there any more", e->pathname.c_str());
        return -1;
    }
    recent_openfile(name, path, fileformat_symtofiletype(e->type));
    return 0;
}
void* m_categoryitemdoubleclicked(t_streammodel* x, t_symbol* category, long index) {
    return (void*)(intptr_t)open_event(model_event(x, category, index));
}
// Null for both name and role tells the caller that a row has nothing to drag.
void* m_getdragdescription(t_streammodel*, t_symbol*, long, t_symbol** name, t_symbol** role) {
    if (name) *name = nullptr;
    if (role) *role = nullptr;
    return nullptr;
}
// On "free" the pointer is dropped at once, so later updates and model_free do not touch a dead
// calendar.
void* m_notify(t_streammodel* x, t_symbol*, t_symbol* msg, void* sender, void*) {
    if (sender == x->calendar && msg == sym("free")) {
        object_detach_byptr(x, x->calendar);
        x->calendar = nullptr;
    }
    if (sender == x->calendar && msg == sym("modified")) {
        // The lists must be rebuilt before the box is told, because its "refresh" method reads the
        // new counts straight from this model.
        calendarstream_datamodel_update(x);
        if (x->box) object_method(x->box, sym("refresh"));
    }
    return nullptr;
}

// ---- the box ----

t_class* s_stream_class = nullptr;

long num_items(t_streammodel* m, t_symbol* c) { return (long)(intptr_t)m_getnumitemsforcategory(m, c); }

class CalendarStreamComponent;

// One event row. It stores only its category and index and asks the model again at each paint, so
// it holds no pointer to an event that might have gone.
class CalendarItem : public juce::TreeViewItem {
public:
    CalendarItem(CalendarStreamComponent* c, t_streammodel* m, t_symbol* cat, int i) : comp(c), model(m), category(cat), index(i) {}
    bool mightContainSubItems() override { return false; }
    // A negative width tells the tree to stretch the row over the space available.
    int getItemWidth() const override { return -1; }
    // Rounds to the nearest whole pixel, so a height of 24.5 gives 25.
    int getItemHeight() const override { return (int)(s_rowheight + 0.5); }
    void paintItem(juce::Graphics& g, int w, int h) override {
        KEL_UI_EVENT(Paint);
        const char* text = "";
        t_symbol* kind = nullptr;
        m_getitemincategory(model, category, index, &text, &kind);
        // The selection colour wins over the stripes. The index counts within the category, so
        // striping starts afresh under each heading: rows 1, 3 and 5 get the stripe.
        g.fillAll(isSelected() ? theme("inspector_selectedrow") : (index & 1) ? theme("refbar_stripe2") : theme("inspector_background"));
        // Each paint fetches an icon surface and has to destroy it after drawing, also when no
        // image could be had from it.
        if (void* surface = filekind_nametoicon(kind)) {
            if (juce::Image* im = jgraphics_image_from_surface((t_jsurface*)surface)) g.drawImageAt(*im, 12, 4);
            jgraphics_surface_destroy((t_jsurface*)surface);
        }
        g.setColour(theme("kelwindow_posttext"));
        g.setFont(juce::Font(13.0f));
        // The text starts right of the icon at x = 32. The jmax keeps the width from going
        // negative in a very narrow box: w = 20 gives 0, not -12.
        g.drawText(juce::String::fromUTF8(text), 32, 0, juce::jmax(0, w - 32), h, juce::Justification::centredLeft, false);
    }
    void itemClicked(const juce::MouseEvent&) override { m_categoryitemclicked(model, category, index); }
    void itemDoubleClicked(const juce::MouseEvent&) override { m_categoryitemdoubleclicked(model, category, index); }
    // The model answers neither of these two: rows get no tooltip and selections do nothing more.
    void itemSelectionChanged(bool on) override {
        static t_symbol* const selected = gensym("categoryitemselected");
        // Deselecting sends a null category and index -1. The zgetfn test keeps the message from
        // going to a model without such a method.
        if (model && zgetfn((t_object*)model, selected))
            object_method((t_object*)model, selected, on ? category : nullptr, (void*)(intptr_t)(on ? index : -1));
    }
    juce::String getTooltip() override {
        static t_symbol* const pathname = gensym("getitempathname");
        const char* text = nullptr;
        if (model && zgetfn((t_object*)model, pathname)) object_method((t_object*)model, pathname, category, (void*)(intptr_t)index, &text);
        return text ? juce::String::fromUTF8(text) : juce::String();
    }
    juce::var getDragSourceDescription() override { return {}; }

private:
    CalendarStreamComponent* comp;
    t_streammodel* model;
    t_symbol* category;
    int index;
};

// A date heading with its event rows below it. The component also uses one as the tree's root,
// with a null category, which works because the root is hidden and its heading is not drawn.
class CalendarStreamHeaderItem : public juce::TreeViewItem {
public:
    CalendarStreamHeaderItem(t_streammodel* m, t_symbol* cat) : model(m), category(cat) {}
    bool mightContainSubItems() override { return true; }
    void itemOpennessChanged(bool) override {}
    int getItemWidth() const override { return -1; }
    // Fixed, unlike the event rows, so the "size" message leaves headings as they are.
    int getItemHeight() const override { return 24; }
    void paintItem(juce::Graphics& g, int w, int h) override {
        KEL_UI_EVENT(Paint);
        g.fillAll(theme("inspector_header_background"));
        g.setColour(theme("inspector_headerline"));
        g.fillRect(0, 0, w, 1);
        const char* text = "";
        m_getcategoryheadername(model, category, &text);
        g.setColour(theme("kelwindow_posttext"));
        g.setFont(juce::Font(15.0f, juce::Font::bold));
        g.drawText(juce::String::fromUTF8(text), 29, 0, juce::jmax(0, w - 29), h, juce::Justification::centredLeft, false);
    }
    void paintOpenCloseButton(juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour, bool) override {
        float h = (float)getItemHeight();
        juce::Path p;
        // With a height of 24 the open triangle runs through (9, 8), (13.5, 16) and (18, 8) and
        // points down. The closed one runs through (10, 7.5), (17, 12) and (10, 16.5) and points
        // right.
        if (isOpen()) p.addTriangle(9, h / 2 - 4, 13.5f, h / 2 + 4, 18, h / 2 - 4);
        else p.addTriangle(10, h / 2 - 4.5f, 17, h / 2, 10, h / 2 + 4.5f);
        g.setColour(theme("toolbar_enabled_off"));
        g.fillPath(p, juce::AffineTransform::translation(area.getX() - 0, 0));
    }
    void itemClicked(const juce::MouseEvent& e) override {
        // Only a click on the strip around the triangle toggles the heading; the text starts at x
        // = 29, beyond it.
        if (e.x <= 24) setOpen(!isOpen());
    }
    void itemSelectionChanged(bool on) override {
        if (on && model && zgetfn((t_object*)model, sym("headeritemselected")))
            object_method((t_object*)model, sym("headeritemselected"), category);
    }

private:
    t_streammodel* model;
    t_symbol* category;
};

// Holds the tree and builds its items from the model. Box and model are plain pointers that
// detach() sets to null when the box is freed before the component.
class CalendarStreamComponent : public juce::Component {
public:
    CalendarStreamComponent(t_calendarstream* b, t_object* v, t_streammodel* m) : box(b), view(v), model(m), root(m, nullptr) {
        tree.setRootItem(&root);
        tree.setRootItemVisible(false);
        tree.setDefaultOpenness(true);
        tree.setIndentSize(0);
        tree.setMultiSelectEnabled(false);
        tree.setColour(juce::TreeView::dragAndDropIndicatorColourId, juce::Colours::steelblue);
        tree.setColour(juce::TreeView::linesColourId, juce::Colours::transparentBlack);
        tree.setColour(juce::TreeView::backgroundColourId, juce::Colours::transparentBlack);
        addAndMakeVisible(tree);
        regenerateTree();
    }
    ~CalendarStreamComponent() override {
        // Members are destroyed in reverse order, so the root goes before the tree. Without this
        // line the tree would still point at a dead root.
        tree.setRootItem(nullptr);
        // Compared with this so that deleting an older component does not clear the pointer to a
        // newer one.
        if (box && box->component == this) box->component = nullptr;
    }
    void resized() override { tree.setBounds(getLocalBounds()); }
    void regenerateTree() {
        // Deletes the old headings together with their rows, as a tree item owns its sub-items.
        // This comes before the model test, so a detached component ends up empty.
        root.clearSubItems();
        if (!model) return;
        for (long i = 0; i < 11; ++i) {
            t_symbol* c = sym(kCategories[i]);
            long n = num_items(model, c);
            // A category without events gets no heading at all. If only "today" and "5daysago"
            // have events, the root gets two sub-items.
            if (n <= 0) continue;
            auto* header = new CalendarStreamHeaderItem(model, c);
            root.addSubItem(header);
            for (long k = 0; k < n; ++k) header->addSubItem(new CalendarItem(this, model, c, (int)k));
            // The headings are new objects, so one the user had closed is open again after a
            // refresh.
            header->setOpen(true);
        }
        tree.repaint();
    }
    void rowHeightChanged() {
        // Makes the tree ask its items for their heights again; a repaint alone would keep the old
        // layout.
        root.treeHasChanged();
        repaint();
    }
    juce::TreeView& getTree() { return tree; }
    t_calendarstream* box;
    t_object* view;
    t_streammodel* model;

private:
    juce::TreeView tree;
    CalendarStreamHeaderItem root;
};

void* s_notify(t_calendarstream* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    return jbox_notify(&x->box, s, msg, sender, data);
}
void* s_vis(t_calendarstream* x, t_object* view) {
    if (view) x->view = view;
    return nullptr;
}
void* s_invis(t_calendarstream* x, t_object* view) {
    // Only the view recorded last may clear the field, so hiding another view leaves it alone.
    if (view == x->view) x->view = nullptr;
    return nullptr;
}
// Builds the component for a view and hands it over if the view takes a contained component. The
// component fills its tree while being constructed, so the model has to exist by now.
void* s_newpatcherview(t_calendarstream* x, t_object* view) {
    auto* c = new CalendarStreamComponent(x, view, x->model);
    c->setVisible(true);
    x->component = c;
    x->view = view;
    static t_symbol* const setcontained = gensym("setcontainedcomponent");
    if (view && zgetfn(view, setcontained)) object_method(view, setcontained, x, (juce::Component*)c);
    return (void*)1;
}
// Cuts the component loose from a box that is about to go. Its destructor then skips the box, and
// regenerateTree stops after clearing.
void detach(CalendarStreamComponent* c) {
    c->box = nullptr;
    c->model = nullptr;
}
void* s_freepatcherview(t_calendarstream*, t_object*) { return nullptr; }
// Sets the row height for all streams, whichever box got the message; zero and negative heights
// are ignored. The new value is stored before the loop because getItemHeight reads it when the
// trees lay themselves out.
void* s_size(t_calendarstream*, double h) {
    if (h <= 0) return nullptr;
    s_rowheight = h;
    for (t_calendarstream* s : s_streams)
        if (s->component) s->component->rowHeightChanged();
    return nullptr;
}
void* s_refresh(t_calendarstream* x) {
    if (x->component) x->component->regenerateTree();
    jbox_redraw(&x->box);
    return nullptr;
}
void* s_getname(t_calendarstream* x, t_symbol** out) {
    if (out) *out = x->name;
    return x->name;
}
void* s_setname(t_calendarstream* x, t_symbol* s) {
    x->name = s ? s : sym("");
    return nullptr;
}

void* s_new(t_symbol*, long argc, t_atom* argv) {
    t_dictionary* d = object_dictionaryarg(argc, argv);
    if (!s_stream_class || !d) return nullptr;
    auto* x = (t_calendarstream*)object_alloc(s_stream_class);
    if (!x) return nullptr;
    // The fields are set before jbox_new because a failure there calls object_free, and s_free
    // then reads component and model.
    x->model = nullptr;
    x->view = nullptr;
    x->component = nullptr;
    x->calendar = nullptr;
    x->dragrole = sym("");
    x->name = sym("");
    if (jbox_new(&x->box, 67, argc, argv) != KEL_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    attr_dictionary_process(x, d);
    // Made before jbox_ready, so the box has its model by the time it is announced as ready.
    x->model = (t_streammodel*)model_new((t_object*)x);
    s_streams.insert(x);
    jbox_ready(&x->box);
    return x;
}
void s_free(t_calendarstream* x) {
    s_streams.erase(x);
    // The component is detached before the model is freed, so it keeps no pointer to either the
    // box or the model.
    if (x->component) detach(x->component);
    x->component = nullptr;
    if (x->model) object_free(x->model);
    x->model = nullptr;
    jbox_free(&x->box);
}

} // namespace

KEL_API void calendarstream_initclass(void) {
    // A second call does nothing. s_stream_class is set at the very end, and until then s_new
    // refuses to make a box.
    if (s_stream_class) return;
    t_class* m = class_new("calendarstream_datamodel", nullptr, (method)model_free, (long)sizeof(t_streammodel), nullptr, 0, 0);
    struct M {
        const char* name;
        method fn;
    } model_methods[] = {{"getnumcategories", (method)m_getnumcategories},
                         {"getcategoryreference", (method)m_getcategoryreference},
                         {"getnumitemsforcategory", (method)m_getnumitemsforcategory},
                         {"getitemincategory", (method)m_getitemincategory},
                         {"getcategoryheadername", (method)m_getcategoryheadername},
                         {"getcategoryheadericon", (method)m_getcategoryheadericon},
                         {"categoryitemclicked", (method)m_categoryitemclicked},
                         {"categoryitemdoubleclicked", (method)m_categoryitemdoubleclicked},
                         {"getdragdescription", (method)m_getdragdescription},
                         {"notify", (method)m_notify}};
    // A_CANT marks methods that take raw C arguments, so they are called from code and not by
    // typed messages. "size" takes a checked float instead.
    for (const M& e : model_methods) class_addmethod(m, e.fn, e.name, A_CANT, 0);
    class_register(sym("nobox"), m);
    s_model_class = m;

    t_class* c = class_new("calendarstream", (method)s_new, (method)s_free, (long)sizeof(t_calendarstream), nullptr, A_GIMME, 0);
    // Boxes are made from a dictionary, which s_new takes out of its arguments and cannot do
    // without.
    class_setflags(c, class_getflags(c) | CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0);
    M box_methods[] = {{"notify", (method)s_notify},
                       {"patcherview_vis", (method)s_vis},
                       {"patcherview_invis", (method)s_invis},
                       {"newpatcherview", (method)s_newpatcherview},
                       {"freepatcherview", (method)s_freepatcherview},
                       {"refresh", (method)s_refresh},
                       {"getname", (method)s_getname},
                       {"setname", (method)s_setname}};
    for (const M& e : box_methods) class_addmethod(c, e.fn, e.name, A_CANT, 0);
    class_addmethod(c, (method)s_size, "size", A_FLOAT, 0);
    class_addattr(c, attr_offset_new("dragrole", sym("symbol"), 0, nullptr, nullptr, (long)offsetof(t_calendarstream, dragrole)));
    class_addattr(c, attr_offset_new("calendar", sym("object"), 0, nullptr, nullptr, (long)offsetof(t_calendarstream, calendar)));
    class_attr_addattr_parse(c, "patching_rect", "default", sym("float64"), 0, "0. 0. 200. 200.");
    class_register(sym("box"), c);
    s_stream_class = c;
}

// Test access: the data model of a stream box, and a stream's row height.
KEL_API t_object* calendarstream_getdatamodel(t_object* box) {
    // The class is checked before the cast, so a box of another kind gives null instead of being
    // read as a stream.
    return box && s_stream_class && object_class(box) == s_stream_class ? (t_object*)((t_calendarstream*)box)->model : nullptr;
}
KEL_API double calendarstream_rowheight(void) { return s_rowheight; }
// Test access: the heights of the first heading and of its first row (0 when there is none).
KEL_API void calendarstream_rowheights(t_object* box, int* header, int* row) {
    if (header) *header = 0;
    if (row) *row = 0;
    auto* x = box && s_stream_class && object_class(box) == s_stream_class ? (t_calendarstream*)box : nullptr;
    if (!x || !x->component) return;
    juce::TreeViewItem* root = x->component->getTree().getRootItem();
    // The root has no sub-items when the calendar has no events; both heights then stay 0.
    juce::TreeViewItem* h = root && root->getNumSubItems() ? root->getSubItem(0) : nullptr;
    if (header && h) *header = h->getItemHeight();
    if (row && h && h->getNumSubItems()) *row = h->getSubItem(0)->getItemHeight();
}
// Returns the number of categories with events, 0 if there are none, and -1 if the box is no
// stream or has no component yet.
KEL_API int calendarstream_headercount(t_object* box) {
    auto* x = box && s_stream_class && object_class(box) == s_stream_class ? (t_calendarstream*)box : nullptr;
    juce::TreeViewItem* root = x && x->component ? x->component->getTree().getRootItem() : nullptr;
    return root ? root->getNumSubItems() : -1;
}
