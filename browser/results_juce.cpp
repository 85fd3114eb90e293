/*
 * Shows a list whose rows aren't stored here: counts, texts, colours, menus and previews come from
 * a controller object when they are needed. Results::ask carries these questions, turning a short
 * name into a message with the box's prefix; results_popup sends its own because it adds the row's
 * screen position. Row components paint through the shared model and, since they cover the rows,
 * pass clicks on to the model and the list by hand. Without a controller the list stays empty.
 * After the data changes, "refresh" makes the list read the count again and drops the selection.
 */
#include "browser/kel_results_juce.h"
#include "browser/owners.h"

#include "data/dictionary.h"
#include "kernel/kel_attr.h"
#include "patcher/kel_boxclass.h"
#include "patcher/kel_jdrag.h"
#include "ui/widgets/interaction/kel_popupmenu.h"

#include <cstdint>
#include <cstdio>
#include <mutex>

namespace {

t_class* s_results = nullptr;
t_symbol* sym(const char* s) { return gensym(s); }
void* as_arg(long v) { return (void*)(intptr_t)v; }
juce::Colour colour_of(const t_jrgba& c) {
    return juce::Colour::fromFloatRGBA((float)c.red, (float)c.green, (float)c.blue, (float)c.alpha);
}

} // namespace

namespace kel::browser {

// ---- the model ----

t_symbol* Results::selector(const char* name) {
    // Made once per name: "results" and "count" give "results_count". The prefix is read at the
    // first use of a name, so it must be set before the list asks anything.
    auto it = selectors.find(name);
    if (it != selectors.end()) return it->second;
    char text[512];
    std::snprintf(text, sizeof text, "%s_%s", box->prefix ? box->prefix->s_name : "", name);
    return selectors[name] = gensym(text);
}

// True means the message was sent, not that it succeeded. With no controller, or one that lacks
// the method, outputs stay as the caller set them, which is why callers give them usable starting
// values.
bool Results::ask(const char* name, void* a, void* b, void* c, void* d, void* e, void* f) {
    t_object* ctl = box->controller;
    t_symbol* s = selector(name);
    if (!ctl || !zgetfn(ctl, s)) return false;
    object_method(ctl, s, a, b, c, d, e, f);
    return true;
}

int Results::getNumRows() {
    long n = 0;
    ask("count", &n);
    return n > 0 ? (int)n : 0;
}

void Results::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) {
    paintRow(row, g, 0, width, height, selected);
}

void Results::paintRow(int row, juce::Graphics& g, float previewWidth, int width, int height, bool selected) {
    lastPaintedWidth = width;
    t_jrgba bg{0, 0, 0, 0}, frame{0, 0, 0, 0}, ink{0, 0, 0, 1};
    ask("itemcolors", as_arg(row), as_arg(selected ? 1 : 0), &bg, &frame, &ink);
    g.fillAll(colour_of(bg));
    if (frame.alpha > 0) {
        g.setColour(colour_of(frame));
        g.drawRect(0, 0, width, height, 2);
    }
    char* text = nullptr;
    char mustfree = 0;
    ask("getitem", as_arg(row), as_arg(selected ? 1 : 0), &text, nullptr, nullptr, &mustfree);
    g.setColour(colour_of(ink));
    long subs = 0;
    ask("itemsubmenucount", as_arg(row), &subs);
    float indent = 5;
    if (subs != 0) {
        const float c = height / 2.0f;
        juce::Path p;
        // One triangle points up and one down around the middle: at height 20 c is 10, with tips
        // at y 4 and 16. They span x 7 to 13, inside the strip that listBoxItemClicked tests.
        p.addTriangle(10, c - 6, 7, c - 2, 13, c - 2);
        p.addTriangle(10, c + 6, 7, c + 2, 13, c + 2);
        g.fillPath(p);
        indent = 20;
    }
    t_symbol* fontname = jbox_get_fontname(&box->box);
    juce::Font font(juce::String::fromUTF8(fontname ? fontname->s_name : ""), 14.0f, juce::Font::plain);
    const double size = jbox_get_fontsize(&box->box);
    if (size > 0) font = font.withPointHeight((float)size);
    g.setFont(font);
    if (text)
        g.drawText(juce::String::fromUTF8(text),
                   juce::Rectangle<float>(indent + previewWidth, 0, width - indent - previewWidth, (float)height),
                   juce::Justification::left, true);
    // Only a text flagged by the controller is ours to free, and only after it has been drawn.
    if (text && mustfree) sysmem_freeptr(text);
}

juce::Component* Results::refreshComponentForRow(int row, bool selected, juce::Component* existing) {
    if (existing) {
        // The list hands over an earlier component for reuse, and JUCE expects it to be either
        // returned or deleted. One of another type is deleted, and the row is then drawn by
        // paintListBoxItem.
        if (auto* r = dynamic_cast<ResultsRowComponent*>(existing)) {
            r->setRow(row, selected);
            return r;
        }
        delete existing;
        return nullptr;
    }
    // Asked once per row component, which then owns the preview. On reuse for another row the same
    // preview stays and setRow gives it the new file name.
    juce::Component* preview = nullptr;
    ask("previewcomponent", as_arg(row), &preview);
    auto* r = new ResultsRowComponent(*this, preview);
    r->setRow(row, selected);
    return r;
}

void Results::listBoxItemClicked(int row, const juce::MouseEvent& e) {
    if (e.x > 14) return;
    long subs = 0;
    ask("itemsubmenucount", as_arg(row), &subs);
    if (subs != 0) object_method(box, sym("popup"), selector("itemsubmenupopup"), as_arg(row));
}

void Results::listBoxItemDoubleClicked(int row, const juce::MouseEvent&) { ask("itemdblclick", as_arg(row)); }

void Results::selectedRowsChanged(int last) {
    // -1 comes when nothing is selected any more, so clearing the selection in refresh sends the
    // controller no "itemselected".
    if (last != -1) ask("itemselected", as_arg(last));
}

juce::var Results::getDragSourceDescription(const juce::SparseSet<int>& rows) {
    t_jdrag* drag = nullptr;
    for (int k = 0; k < rows.size(); ++k) {
        t_object* o = nullptr;
        ask("getdrag", as_arg(rows[k]), &o);
        if (!o) continue;
        // The record is fetched only at the first row that has something to drag. If there is none
        // the result is an empty string, which mouseDrag takes as a refusal.
        if (!drag) drag = jdrag_new();
        if (drag) jdrag_addsource(drag, o, nullptr);
    }
    const char* text = drag ? jdrag_tostring(drag) : nullptr;
    return text ? juce::var(juce::String::fromUTF8(text)) : juce::var(juce::String());
}

// ---- one row ----

ResultsRowComponent::ResultsRowComponent(Results& m, juce::Component* p) : model(m), preview(p) {
    if (preview) addAndMakeVisible(preview.get());
}
ResultsRowComponent::~ResultsRowComponent() = default;

void ResultsRowComponent::setRow(int r, bool s) {
    row = r;
    selected = s;
    if (preview) {
        char* text = nullptr;
        model.ask("rowfilename", as_arg(r), &text);
        // The component ID carries the file name to the preview, so it has to be set before
        // initializePreview.
        preview->setComponentID(juce::String::fromUTF8(text ? text : ""));
        if (auto* p = dynamic_cast<kel::widgets::PreviewComponent*>(preview.get())) p->initializePreview();
    }
    repaint();
}

void ResultsRowComponent::resized() {
    if (preview) preview->setBounds(1, 1, std::max(0, getHeight() - 2), std::max(0, getHeight() - 2));
}

void ResultsRowComponent::paint(juce::Graphics& g) {
    model.paintRow(row, g, preview ? (float)getHeight() : 0.0f, getWidth(), getHeight(), selected);
}

std::vector<std::string> ResultsRowComponent::contextEntries() const {
    long count = 0;
    t_symbol** labels = nullptr;
    model.ask("getcontextmenu", as_arg(row), &count, &labels);
    std::vector<std::string> out;
    for (long k = 0; k < count && labels; ++k) out.emplace_back(labels[k] ? labels[k]->s_name : "");
    return out;
}

void ResultsRowComponent::contextChosen(int entry) {
    // Menu numbers start at 1, as JUCE reports 0 for a menu closed without a choice.
    if (entry > 0) model.ask("contextmenu", as_arg(row), as_arg(entry));
}

void ResultsRowComponent::mouseDown(const juce::MouseEvent& e) {
    dragStarted = false;
    if (e.getNumberOfClicks() > 1) {
        model.listBoxItemDoubleClicked(row, e);
        return;
    }
    if (e.mods.isPopupMenu()) {
        std::vector<std::string> entries = contextEntries();
        if (entries.empty()) return;
        auto menu = std::make_shared<DarkStylePopupMenu>();
        for (size_t k = 0; k < entries.size(); ++k) menu->addItem((int)k + 1, juce::String::fromUTF8(entries[k].c_str()));
        // The list may delete this row while the menu is open, so the callback checks a
        // SafePointer; capturing menu keeps it alive until then.
        juce::Component::SafePointer<ResultsRowComponent> self(this);
        const juce::Point<int> at = e.getScreenPosition();
        menu->showMenuAsync(juce::PopupMenu::Options().withTargetScreenArea({at.x, at.y, 1, 1}),
                            [self, menu](int chosen) {
                                if (self) self->contextChosen(chosen);
                            });
        return;
    }
    model.listBoxItemClicked(row, e.getEventRelativeTo(this));
    // false marks this as a press: pressing a row of a multiple selection then keeps the others
    // selected, so that they can be dragged together.
    model.owner.list().selectRowsBasedOnModifierKeys(row, e.mods, false);
}

void ResultsRowComponent::mouseEnter(const juce::MouseEvent&) { model.ask("displayinfo", as_arg(row)); }

void ResultsRowComponent::mouseDrag(const juce::MouseEvent& e) {
    juce::ListBox& list = model.owner.list();
    if (dragStarted || !e.mouseWasDraggedSinceMouseDown() || list.getNumSelectedRows() == 0) return;
    const juce::SparseSet<int> rows = list.getSelectedRows();
    juce::var desc = model.getDragSourceDescription(rows);
    if (desc.toString().isEmpty()) return;
    // Set only once there is something to drag, so one press starts at most one drag, while an
    // empty description is asked for again on the next move.
    dragStarted = true;
    list.startDragAndDrop(e.getEventRelativeTo(&list), rows, desc, true);
}

void ResultsRowComponent::mouseUp(const juce::MouseEvent&) { dragStarted = false; }

// ---- the box's component ----

ResultsComponent::ResultsComponent(t_results* box) : model(box, *this) {
    listBox.setModel(&model);
    listBox.setColour(juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    listBox.setMultipleSelectionEnabled(box->multiselect != 0);
    addAndMakeVisible(listBox);
}
ResultsComponent::~ResultsComponent() { listBox.setModel(nullptr); }

void ResultsComponent::resized() { listBox.setBounds(getLocalBounds()); }

void ResultsComponent::refresh() {
    // Selected numbers could point at other entries after the update, so they go first. The final
    // repaint is needed because the rows' contents can change while their count stays the same.
    listBox.deselectAllRows();
    listBox.updateContent();
    listBox.scrollToEnsureRowIsOnscreen(0);
    if (auto* v = listBox.getViewport()) v->setViewPosition(0, 0);
    listBox.repaint();
}

} // namespace kel::browser

using kel::browser::ResultsComponent;

namespace {

void results_refresh(t_results* x) {
    if (x->component) x->component->refresh();
    object_notify(x, sym("results_refreshed"), nullptr);
}

void results_repaintrow(t_results* x, long row) {
    if (x->component) x->component->list().repaintRow((int)row);
}

// Before a view shows the box there is no row to place: nothing is sent.
void* results_popup(t_results* x, t_symbol* s, long row) {
    if (!x->component || !s || !x->controller || !zgetfn(x->controller, s)) return nullptr;
    juce::ListBox& list = x->component->list();
    // true asks for the position relative to the list component, which localAreaToGlobal then
    // turns into screen coordinates.
    juce::Rectangle<int> r = list.getRowPosition((int)row, true);
    r = list.localAreaToGlobal(r);
    // x, y, width, height. The array lives only for the call, so the controller must copy what it
    // wants to keep.
    double rect[4] = {(double)r.getX(), (double)r.getY(), (double)r.getWidth(), (double)r.getHeight()};
    object_method(x->controller, s, as_arg(row), rect);
    return nullptr;
}

void* results_newpatcherview(t_results* x, t_object* view) {
    kel::boxclass::keep_and_give(x, view, new ResultsComponent(x));
    return (void*)1;
}


t_kel_err results_getselected(t_results* x, void*, long* ac, t_atom** av) {
    std::vector<int> rows;
    if (x->component) {
        const juce::SparseSet<int> set = x->component->list().getSelectedRows();
        for (int k = 0; k < set.size(); ++k) rows.push_back(set[k]);
    }
    char alloc = 0;
    // At least one atom is requested even for an empty selection; the count is then corrected to
    // the real number, 0 included.
    if (atom_alloc_array((long)std::max<size_t>(rows.size(), 1), ac, av, &alloc) != KEL_ERR_NONE) return KEL_ERR_OUTOFMEM;
    for (size_t k = 0; k < rows.size(); ++k) atom_setlong(*av + k, rows[k]);
    *ac = (long)rows.size();
    return KEL_ERR_NONE;
}

t_kel_err results_setselected(t_results* x, void*, long ac, t_atom* av) {
    if (!x->component) return KEL_ERR_NONE;
    juce::SparseSet<int> set;
    for (long k = 0; k < ac; ++k) {
        const int v = (int)atom_getlong(av + k);
        // Ranges exclude their end, so 3 becomes {3, 4}, just row 3. Negative numbers are skipped,
        // so a lone -1 clears the selection.
        if (v >= 0) set.addRange({v, v + 1});
    }
    x->component->list().setSelectedRows(set, juce::sendNotification);
    return KEL_ERR_NONE;
}

void* results_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = nullptr;
    auto* x = kel::boxclass::new_with_components<t_results>(s_results, 67, ac, av, &d);
    if (!x) return nullptr;
    x->multiselect = 0;
    x->controller = nullptr;
    x->prefix = sym("results");
    x->kind = sym("");
    x->controllername = sym("");
    attr_dictionary_process(x, d);
    // Has to follow the dictionary, which supplies the name. The symbol is looked up once, at
    // creation, so the controller must already be bound to it to be found here.
    if (x->controllername && x->controllername->s_name[0]) x->controller = (t_object*)x->controllername->s_thing;
    jbox_ready(&x->box);
    return x;
}

void results_free(t_results* x) { kel::boxclass::free_with_components(x); }

} // namespace

#define RS(fn) ((method)(void (*)(void))(fn))

KEL_API void results_initclass(void) {
    static std::once_flag once;
    std::call_once(once, [] {
        t_class* c = kel::boxclass::make("results", RS(results_new), RS(results_free), (long)sizeof(t_results), BOXFLAG_FONTATTR);
        class_addmethod(c, RS(results_refresh), "refresh", 0);
        class_addmethod(c, RS(results_repaintrow), "repaintrow", A_LONG, 0);
        kel::boxclass::add_view_defaults(c);
        kel::boxclass::add(c, {{"popup", RS(results_popup)},
                               {"newpatcherview", RS(results_newpatcherview)},
                               {"freepatcherview", RS(kel::boxclass::nothing)}});
        class_addattr(c, attr_offset_new("controllername", sym("symbol"), 0, nullptr, nullptr,
                                         (long)offsetof(t_results, controllername)));
        class_addattr(c, attr_offset_new("prefix", sym("symbol"), 0, nullptr, nullptr, (long)offsetof(t_results, prefix)));
        class_attr_addattr_parse(c, "prefix", "default", sym("symbol"), 0, "results");
        class_addattr(c, attr_offset_new("kind", sym("symbol"), 0, nullptr, nullptr, (long)offsetof(t_results, kind)));
        // The selection lives in the list and not in a field, hence the two accessors; it is also
        // absent from the saved attributes below.
        class_addattr(c, attribute_new("selected", sym("long"), 0, RS(results_getselected), RS(results_setselected)));
        class_addattr(c, attr_offset_new("multiselect", sym("char"), 0, nullptr, nullptr, (long)offsetof(t_results, multiselect)));
        for (const char* a : {"controllername", "prefix", "kind", "multiselect"})
            class_attr_addattr_parse(c, a, "save", sym("long"), 0, "1");
        class_attr_addattr_parse(c, "patching_rect", "default", sym("float64"), 0, "0 0 100 100");
        kel::boxclass::outline_while_unlocked(c);
        class_register(sym("box"), c);
        s_results = c;
        results_installhooks();
    });
}

// The cast to juce::Component* comes before the change to void*, because a base's address can
// differ from the object's and the receiver sees only void*.
KEL_API void results_installhooks(void) {
    // The audio category's previews are play circles its owner drives by messages.
    kel::browser::audio_set_circle_maker(
        [](t_object* owner) -> void* { return static_cast<juce::Component*>(new kel::widgets::MessagedPlayCircle(owner)); });
}
