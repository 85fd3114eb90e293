// The snapshot list view ("snapshotlistview"): the rows of a snapshot client's snapshots
// in a hierarchical list box, with a "New..." row last; clicks, keys, drags and the
// in-place name editor become the client's snapshot messages or messages to the owner.
#include "ui/widgets/lists/kel_snapshotwindow.h"

#include "files/kel_path.h"
#include "graphics/jgraphics.h"
#include "graphics/jgraphics_juce.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_eventcontext.h"
#include "patcher/jpatcher.h"
#include "ui/view/kel_patcherview.h"
#include "ui/view/kel_uievent.h"
#include "patcher/kel_jdrag.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/lists/kel_hierarchicallistbox.h"
#include "ui/widgets/look/kel_lookandfeel.h"
#include "prefs/kel_translation.h"

#include <memory>
#include <utility>
#include <vector>

class snapshotlistviewComponent;

namespace {

// The object behind the box. Its fields are shared by the model, the components and the attributes
// registered in snapshotlistview_initclass. Row fields count snapshots from 0 within the section,
// with -1 for none. component is a borrowed pointer to the newest entry in views, which owns the
// components.
struct t_snapshotlistview {
    t_jbox box;
    snapshotlistviewComponent* component;
    t_symbol* fontname;
    double scrollpos;
    t_object* refobject;
    t_object* owner;
    t_atom_long rowtoedit;
    t_atom_long draggedrow;
    t_atom_long insertionindex;
    t_atom_long lastselectedrow;
    char focused;
    // One component per patcher view. It is a pointer created in slv_new and deleted in slv_free,
    // because object_alloc runs no C++ constructors.
    std::vector<std::pair<t_object*, std::unique_ptr<snapshotlistviewComponent>>>* views;
};

t_class* s_class = nullptr;
t_symbol* sym(const char* s) { return gensym(s); }
// The client can be freed while the list still refers to it, so the reference is checked at each
// use. Callers treat null as an empty list.
t_object* client_of(t_snapshotlistview* x) { return x && x->refobject && object_valid(x->refobject) ? x->refobject : nullptr; }

// A missing client or method reads as 0, the same as a real answer of 0. witharg is separate from
// arg because row 0 is a valid argument.
long client_long(t_object* c, const char* sel, long arg = 0, bool witharg = false) {
    if (!c || !zgetfn(c, sym(sel))) return 0;
    return witharg ? (long)(intptr_t)object_method(c, sym(sel), (void*)(intptr_t)arg) : (long)(intptr_t)object_method(c, sym(sel));
}
juce::String snapshot_name(t_object* c, int row) {
    t_symbol* s = c && zgetfn(c, sym("getsnapshotname")) ? (t_symbol*)object_method(c, sym("getsnapshotname"), (void*)(intptr_t)row)
                                                          : nullptr;
    return juce::String::fromUTF8(s ? s->s_name : "");
}
juce::Colour scheme(const char* name) { return KelLookAndFeel::themeColour(name, juce::Colours::grey); }
juce::Font system_font(float size, int style) {
    t_symbol* s = systemfontsym();
    return juce::Font(juce::String::fromUTF8(s && s->s_name[0] ? s->s_name : "DejaVu Sans"), size, style);
}

// A person's change made through the list, recorded for undo by the snapshot list.
struct ChangeContext {
    // The context ends with the object's scope, so the message that changes the client has to be
    // sent while this object is alive.
    explicit ChangeContext(t_object* client) { eventcontext_begin(EVENTCONTEXT_UI, SNAPSHOT_CHANGE_CONTEXT_VALUE, nullptr, client); }
    ~ChangeContext() { eventcontext_end(); }
};

// Does nothing when the owner is gone or has no such method, so callers needn't check first.
void tell_owner(t_snapshotlistview* x, const char* sel) {
    if (x->owner && object_valid(x->owner) && zgetfn(x->owner, sym(sel))) object_method(x->owner, sym(sel));
}

} // namespace

class SnapshotListBox;

// The editor placed over a row while its snapshot is renamed. It opens once it has a parent, and
// when the editor closes it sets rowtoedit to -1, which refreshes the lists and makes the model
// store the name and retire the label.
class SnapshotLabel : public juce::Label {
public:
    SnapshotLabel(t_snapshotlistview* b) : box(b) {
        setColour(juce::Label::backgroundColourId, scheme("inspector_texteditor_background"));
        setColour(juce::TextEditor::highlightColourId, scheme("inspector_selection"));
        // Leaving the editor without Return keeps the name it had.
        setEditable(false, false, true);
    }
    ~SnapshotLabel() override = default;
    void parentHierarchyChanged() override {
        KEL_UI_EVENT(Async);
        // This callback also runs when the label is taken out of its row, so the parent check
        // keeps the editor from opening again on a detached label.
        if (getParentComponent() && !isBeingEdited()) showEditor();
    }
    void resized() override {
        KEL_UI_EVENT(Async);
        juce::Label::resized();
        // The label sizes itself from its row: a row 300 wide and 24 high at x 0 gives x 54, width
        // 244 and height 20. The nested resized call ends the chain, as it arrives at the same
        // size.
        if (auto* p = getParentComponent()) setBounds(inset + p->getX(), 2, p->getWidth() - inset - 2, p->getHeight() - 4);
    }
    // The editor closes, confirmed or not: the row's refresh then sets the label's text as the name.
    void hideEditor(bool) { juce::Label::hideEditor(true); }
    void editorAboutToBeHidden(juce::TextEditor* e) override {
        KEL_UI_EVENT(Key);
        juce::Label::editorAboutToBeHidden(e);
        if (!getParentComponent()) return;
        // Setting rowtoedit refreshes the rows and takes this label away, which must not happen
        // while JUCE is still closing the editor, so it is put off to the message loop. By then
        // the label may be deleted or detached, and then nothing is sent.
        juce::MessageManager::callAsync([safe = juce::Component::SafePointer<SnapshotLabel>(this), b = box] {
            if (safe && safe->getParentComponent()) object_attr_setlong((t_object*)b, sym("rowtoedit"), -1);
        });
    }
    t_snapshotlistview* box;
    // Starts the text just right of the two icon zones, which sectionItemClicked ends at x 53.
    int inset = 54;
};

// Presents the client's snapshots as one section that is always open. Rows 0 to n - 1 are
// snapshots and row n is "New...". Nothing is cached except the icons and the edit in progress;
// counts, names and flags are asked of the client each time.
class SnapshotListBoxModel : public HierarchicalListBoxModel {
public:
    explicit SnapshotListBoxModel(t_snapshotlistview* b) : box(b) { makeIcons(); }
    ~SnapshotListBoxModel() override = default;

    int getNumSections() override { return 1; }
    void* getSectionAtIndex(int) override { return sym("Snapshots"); }
    bool sectionHeaderIsSelectable(void*) override { return false; }
    bool isSectionOpen(void*) override { return true; }
    void sectionSetOpen(void*, bool) override {}
    bool sectionShowsAll(void*) override { return true; }
    void sectionSetShowsAll(void*, bool) override {}
    void sectionShowingAllChanged(void*) override {}
    bool isSectionHeaderVisible(void*) override { return true; }
    int getNumRowsForSection(void*) override {
        t_object* c = client_of(box);
        // Three snapshots give 4 rows, with row 3 as "New...". Without a client there are no rows
        // at all, not even that one.
        return c ? (int)client_long(c, "getnumsnapshots") + 1 : 0;
    }
    juce::String getSectionHeaderName(void*) override { return juce::String::fromUTF8(str_tr("Snapshots")); }
    int getSectionDefaultShowingItemCount(void*) override { return 30; }
    bool getSectionHeaderShowItemCount(void*) override { return false; }
    bool sectionHeaderClicked(void*, const juce::MouseEvent&) override { return true; }
    bool sectionHeaderDoubleClicked(void*, const juce::MouseEvent&) override { return true; }
    juce::Font getSectionItemFont(void*, int) override { return system_font(13.0f, juce::Font::italic); }

    // The count is asked afresh, so the answer moves along as snapshots come and go. It is false
    // for any row when there is no client.
    bool isNewRow(int row) { return client_of(box) && row == getNumRowsForSection(nullptr) - 1; }

    void getSectionItem(void*, int row, juce::Image& icon, juce::Image* second, juce::String& title, juce::String& detail) override {
        // The outputs are cleared first because the early returns below leave some or all of them
        // unset.
        icon = {};
        if (second) *second = {};
        title = {};
        detail = {};
        t_object* c = client_of(box);
        if (!c) return;
        if (isNewRow(row)) {
            title = juce::String::fromUTF8(str_tr("New..."));
            return;
        }
        detail = snapshot_name(c, row);
        // Picks the triangle: 0 for the current snapshot while snapshotvalid is set, 2 for the
        // current one when it isn't, and 1 for all others.
        int which = 1;
        if (row == client_long(c, "getcurrentsnapshot"))
            which = object_attr_getlong(c, sym("snapshotvalid")) ? 0 : 2;
        // An icon that failed to load falls back from 2 to 0 and from 0 to 1. If 1 is missing too,
        // the row is painted without a triangle.
        if (which == 2 && !icons[2].isValid()) which = 0;
        if (which == 0 && !icons[0].isValid()) which = 1;
        icon = icons[which];
        bool all = icons[3].isValid() && icons[4].isValid() && icons[5].isValid() && icons[6].isValid();
        // Icons 3 and 4 are the filled circle for even and odd rows, 5 and 6 the open one. Row 3
        // uses 3 + 1 = 4 when embedded and 5 + 1 = 6 when not. The parity matters because each
        // pair is coloured for its row stripe.
        if (second && all) {
            bool embedded = client_long(c, "getembedsnapshot", row, true) != 0;
            *second = icons[(embedded ? 3 : 5) + (row & 1)];
        }
    }

    bool paintSectionRowItem(void* s, int row, juce::Graphics& g, int width, int height, bool selected) override {
        g.setColour(getSectionItemBackgroundColour(s, row, selected));
        juce::Image icon, second;
        juce::String title, detail;
        getSectionItem(s, row, icon, &second, title, detail);
        kel_lookandfeel().paintRowItem(g, width, height, selected, (row & 1) != 0, getSectionItemFont(s, row),
                                       icon.isValid() ? &icon : nullptr, second.isValid() ? &second : nullptr, title, detail, false);
        // The drop mark of a drag in progress.
        long ins = (long)box->insertionindex;
        // insertionindex names the row the drop would go in front of, so that row draws the line
        // at its top. A drop after the last row equals the row count, which no row matches, so the
        // "New..." row draws it at its bottom: index 4 with three snapshots.
        if (ins >= 0) {
            g.setColour(juce::Colours::steelblue);
            if (row == ins && ins != (long)box->draggedrow) g.drawLine(0, 1, (float)width, 1, 2);
            else if (isNewRow(row) && ins == getNumRowsForSection(nullptr)) g.drawLine(0, (float)height - 1, (float)width, (float)height - 1, 2);
        }
        return true;
    }

    bool paintSectionHeader(void*, juce::Graphics& g, int width, int height, bool) override {
        g.fillAll(scheme("inspector_header_background"));
        g.setColour(scheme("inspector_headerline"));
        g.fillRect(0, 0, width, 1);
        g.setFont(system_font(15.0f, juce::Font::bold));
        g.setColour(scheme("kelwindow_posttext"));
        g.drawText(getSectionHeaderName(nullptr), 26, 0, width - 26, height, juce::Justification::centredLeft, true);
        return true;
    }

    void sectionItemClicked(void* s, int row, const juce::MouseEvent& e) override;
    // A double click on a snapshot asks for a rename. The doubleclicked message belongs to other
    // gestures: the triangle, the Return key and the menu's restore item.
    void sectionItemDoubleClicked(void*, int row, const juce::MouseEvent&) override {
        if (client_of(box) && !isNewRow(row)) object_method((t_object*)box, sym("renameselectedsnapshot"));
    }
    void selectedRowsChangedInSection(void*, int row) override {
        // The "New..." row is never remembered as the last selected one, but the owner is told to
        // refresh its commands in either case.
        if (!client_of(box) || !isNewRow(row)) box->lastselectedrow = row;
        tell_owner(box, "refreshcommands");
    }
    juce::Component* refreshComponentForSectionRow(void*, int row, bool selected, juce::Component* existing) override;
    juce::Colour getSectionHeaderBackgroundColour(void*, bool) override { return scheme("inspector_background"); }
    juce::Colour getSectionHeaderTextColour(void*, bool) override { return scheme("kelwindow_posttext"); }
    juce::Colour getSectionItemTextColour(void*, int, bool) override { return scheme("kelwindow_posttext"); }
    // A selected row is drawn at half strength while the box has no focus, which is why slv_focus
    // repaints the list. The two stripe colours are the ones makeIcons uses behind the circles, so
    // the three places have to change together.
    juce::Colour getSectionItemBackgroundColour(void*, int row, bool selected) override {
        if (selected) {
            juce::Colour c = scheme("inspector_selectedrow");
            return box->focused ? c : c.withAlpha(0.5f);
        }
        return scheme((row & 1) ? "inspector_background" : "refbar_stripe2");
    }
    // makeIcons also uses this as the width and height of the icon images.
    int getRowHeight() override { return 24; }
    void deleteKeyPressed(void*, int row) override {
        if (client_of(box) && row >= 0 && !isNewRow(row)) object_method((t_object*)box, sym("deleteselectedsnapshot"));
    }
    void returnKeyPressed(void*, int row) override {
        KEL_UI_EVENT(Key);
        // A negative row means nothing is selected.
        if (row < 0) return;
        object_method((t_object*)box, sym(isNewRow(row) ? "addsnapshot" : "doubleclicked"));
    }
    bool getSelectionIsCircular() override { return false; }
    bool getTopIsSelectable() override { return false; }
    // Besides building the text, this marks the start of a drag: it sets draggedrow, which the
    // component's mouseDrag and mouseUp test. Just the first of the selected rows is taken, and
    // the "New..." row can't be dragged.
    juce::String getSectionDragSourceDescription(void*, const juce::SparseSet<int>& rows) override {
        box->draggedrow = rows.isEmpty() ? -1 : rows[0];
        if (box->draggedrow >= 0 && isNewRow((int)box->draggedrow)) box->draggedrow = -1;
        if (box->draggedrow < 0) return {};
        t_jdrag* d = jdrag_new();
        if (!d) return {};
        // The box itself is named as the drag's source, while the row travels in draggedrow.
        jdrag_addsource(d, (t_object*)box, nullptr);
        const char* text = jdrag_tostring(d);
        return juce::String::fromUTF8(text ? text : "");
    }

    t_snapshotlistview* box;
    // The row the label was opened for. The typed name is stored under this number and not under
    // the row being refreshed, which may be a different one by then.
    int editRow = -1;
    juce::Component::SafePointer<SnapshotLabel> label;   // owned by the row that shows it
    juce::Image icons[7];
    SnapshotListBox* list = nullptr;

private:
    void makeIcons();
};

// Works with two row numberings. The list box counts flat rows with the header as row 0, while the
// model counts within the section, so snapshot 0 is flat row 1. rowToSectionAndRow turns the first
// into the second.
class SnapshotListBox : public HierarchicalListBox {
public:
    SnapshotListBox(SnapshotListBoxModel* m) : HierarchicalListBox({}, m), model(m) {
        setColour(juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    }
    ~SnapshotListBox() override = default;
    HierarchicalListBoxModel* getModel() const override { return model; }
    void selectNext() override {
        int sel = getSelectedRow(0);
        void* s = nullptr;
        int r = 0;
        bool header = false;
        rowToSectionAndRow(sel + 1, &s, r, header);
        // Stops the down key at the last snapshot; one step further would be the "New..." row.
        if (client_of(model->box) && s && !header && model->isNewRow(r)) return;
        HierarchicalListBox::selectNext();
    }
    void selectPrevious() override { HierarchicalListBox::selectPrevious(); }
    // The selection never rests on the "New..." row or the header.
    void fixSelection() {
        int sel = getSelectedRow(0);
        if (sel < 0) return;
        void* s = nullptr;
        int r = 0;
        bool header = false;
        rowToSectionAndRow(sel, &s, r, header);
        if (header) {
            deselectAllRows();
            return;
        }
        if (client_of(model->box) && model->isNewRow(r)) {
            // If "New..." is row 0 there are no snapshots, so there is nothing above it to move
            // to.
            if (r == 0) {
                deselectAllRows();
                return;
            }
            // Moves up one flat row and checks again: with three snapshots, "New..." is flat row 4
            // and the selection ends on flat row 3, snapshot 2.
            selectRow(sel - 1, true, true);
            fixSelection();
            return;
        }
        // Reports the settled row, so that lastselectedrow and the owner's commands follow a
        // selection that was moved here.
        model->selectedRowsChangedInSection(s, r);
    }
    int getSelectedSnapshot() {
        int sel = getSelectedRow(0);
        if (sel < 0) return -1;
        void* s = nullptr;
        int r = 0;
        bool header = false;
        rowToSectionAndRow(sel, &s, r, header);
        // Gives -1 for no selection or the header. The "New..." row isn't filtered out here;
        // fixSelection keeps the selection off it.
        return header || !s ? -1 : r;
    }
    // The list's row within the section at a point of the list box.
    int sectionRowAt(juce::Point<int> p) {
        // The position is a gap between flat rows. With three snapshots, a point before flat row 2
        // gives row 1, one on or above the header gives 0, and one past the end finds no section
        // and gives the row count, 4.
        int flat = getInsertionIndexForPosition(p.x, p.y);
        void* s = nullptr;
        int r = 0;
        bool header = false;
        rowToSectionAndRow(flat, &s, r, header);
        if (!s) return flat <= 0 ? 0 : model->getNumRowsForSection(nullptr);
        return header ? 0 : r;
    }
    void refresh() {
        // The row count has to be brought up to date first, because fixSelection judges the
        // selection by the current rows.
        updateContent();
        fixSelection();
        repaint();
    }
    SnapshotListBoxModel* model;
};

// The component for one patcher view, which ties a model to its list box. model is declared before
// list because the list is built with its address; in reverse order of destruction the list also
// goes first, while its model still exists.
class snapshotlistviewComponent : public juce::Component {
public:
    explicit snapshotlistviewComponent(t_snapshotlistview* b) : box(b), model(b), list(&model) {
        model.list = &list;
        addAndMakeVisible(list);
        // Listening to nested children is what brings the rows' drags and releases here. Their
        // positions are relative to the child under the mouse, so the handlers convert them to the
        // list.
        addMouseListener(this, true);
    }
    ~snapshotlistviewComponent() override { removeMouseListener(this); }
    void mouseDrag(const juce::MouseEvent& e) override {
        KEL_UI_EVENT(Mouse);
        // Set by getSectionDragSourceDescription when a snapshot row is picked up; other mouse
        // movement is ignored.
        if (box->draggedrow < 0) return;
        box->insertionindex = list.sectionRowAt(e.getEventRelativeTo(&list).getPosition());
        list.repaint();
    }
    void mouseUp(const juce::MouseEvent& e) override {
        KEL_UI_EVENT(Mouse);
        long from = (long)box->draggedrow;
        t_object* c = client_of(box);
        bool moved = false;
        if (from >= 0 && c) {
            long to = list.sectionRowAt(e.getEventRelativeTo(&list).getPosition());
            if (to >= from) to--;
            if (to != from && to >= 0) {
                ChangeContext ctx(c);
                if (zgetfn(c, sym("movesnapshot"))) object_method(c, sym("movesnapshot"), (void*)(intptr_t)from, (void*)(intptr_t)to);
                moved = true;
            }
        }
        // A plain click with no drag and no drop mark has nothing to clear.
        if (from < 0 && box->insertionindex < 0) return;
        // Both are reset before the repaint, since paintSectionRowItem draws the drop mark for as
        // long as insertionindex is 0 or more.
        box->draggedrow = -1;
        box->insertionindex = -1;
        if (moved) list.updateContent();
        list.fixSelection();
        list.repaint();
    }
    void resized() override {
        KEL_UI_EVENT(Async);
        list.setBounds(getLocalBounds());
    }
    t_snapshotlistview* box;
    SnapshotListBoxModel model;
    SnapshotListBox list;
};

// ---- the model's clicks, editor and icons ----

void SnapshotListBoxModel::sectionItemClicked(void*, int row, const juce::MouseEvent& e) {
    t_object* c = client_of(box);
    t_object* self = (t_object*)box;
    if (!c) return;
    // The whole width of the "New..." row adds a snapshot, so this test comes before the icon
    // zones.
    if (isNewRow(row)) {
        object_method(self, sym("addsnapshot"));
        return;
    }
    // The click is sorted by its distance from the list's left edge: up to 41 is the triangle, 42
    // to 53 the embed circle, and anything beyond is the name.
    int x = e.getEventRelativeTo(list).x;
    if (x <= 41) {
        object_method(self, sym("doubleclicked"));
        return;
    }
    if (x <= 53) {
        long embedded = client_long(c, "getembedsnapshot", row, true);
        if (zgetfn(c, sym("setembedsnapshot")))
            object_method(c, sym("setembedsnapshot"), (void*)(intptr_t)row, (void*)(intptr_t)(embedded ? 0 : 1));
        // The circle is chosen while painting, so a repaint is enough to show the new flag.
        if (list) list->repaint();
        return;
    }
    // With neither of these modifier bits set it is an ordinary click, which closes an open editor
    // and reports the row. Otherwise the menu opens.
    if (!(e.mods.getRawFlags() & 0x22)) {
        object_attr_setlong(self, sym("rowtoedit"), -1);
        selectedRowsChangedInSection(nullptr, row);
        return;
    }
    // The view is needed to turn the click into screen coordinates, so without one no menu is
    // shown.
    t_object* view = box->owner && object_valid(box->owner) ? (t_object*)object_attr_getobj(box->owner, sym("patcherview")) : nullptr;
    if (!view) return;
    static const char* const names[6] = {"Restore Snapshot", "Snapshot", "Add Snapshot", "Rename Snapshot", "Delete Snapshot",
                                         "Show in Finder"};
    t_symbol* items[6];
    for (int i = 0; i < 6; i++) items[i] = gensym_tr(names[i]);
    // The point is taken relative to the component that fills the box, then added to the box's
    // rectangle in the view to give canvas coordinates.
    auto p = e.getEventRelativeTo(list->getParentComponent() ? list->getParentComponent() : list).position;
    t_rect r{};
    jbox_get_rect_for_view(&box->box, view, &r);
    long sx = 0, sy = 0;
    patcherview_canvas_to_screen(view, r.x + p.x, r.y + p.y, &sx, &sy);
    long chosen = jmenu_proxy_popup(6, items, view, sx, sy);
    // The first five menu items, in the same order as names, so the two tables must be changed
    // together. Item 5 is handled below, and any other result does nothing.
    static const char* const sends[5] = {"doubleclicked", "snapshotselected", "addsnapshot", "renameselectedsnapshot",
                                         "deleteselectedsnapshot"};
    if (chosen >= 0 && chosen < 5) object_method(self, sym(sends[chosen]));
    else if (chosen == 5) {
        t_symbol* name = nullptr;
        short path = 0;
        // A return of 0 means that name and path were filled in; a snapshot without that
        // information is skipped.
        if (zgetfn(c, sym("getfileinfo")) &&
            (long)(intptr_t)object_method(c, sym("getfileinfo"), (void*)(intptr_t)row, &name, &path) == 0 && name) {
            if (t_object* w = (t_object*)object_new(sym("nobox"), sym("workspace"))) {
                object_method(w, sym("revealinfinder"), (void*)(intptr_t)path, name);
                object_free(w);
            }
        }
    }
}

// Retires the component a row held and, for the row being edited, makes a new label. An existing
// component is not reused: its text is stored and it is replaced even if the same row stays in
// edit.
juce::Component* SnapshotListBoxModel::refreshComponentForSectionRow(void*, int row, bool selected, juce::Component* existing) {
    t_object* c = client_of(box);
    if (existing) {
        // The name is stored just when the outgoing component is the label of the current edit, so
        // a leftover one can't rename a snapshot.
        if (editRow >= 0 && c && existing == label.getComponent()) {
            ChangeContext ctx(c);
            t_symbol* name = gensym(label->getText().toRawUTF8());
            if (zgetfn(c, sym("setsnapshotname"))) object_method(c, sym("setsnapshotname"), (void*)(intptr_t)editRow, name);
        }
        editRow = -1;
        // The row hands the label back: it is deleted once its editor has let go.
        juce::MessageManager::callAsync([safe = juce::Component::SafePointer<juce::Component>(existing)] { delete safe.getComponent(); });
        // Detaching the label also silences its pending callback, which checks for a parent before
        // it resets rowtoedit.
        if (auto* p = existing->getParentComponent()) p->removeChildComponent(existing);
        existing->setVisible(false);
    }
    if (!c || isNewRow(row)) return nullptr;
    // The row must be selected as well as named by rowtoedit. The new label is returned to the
    // row, while the model keeps a SafePointer that turns null when it is deleted.
    if (box->rowtoedit >= 0 && box->rowtoedit == row && selected) {
        auto* l = new SnapshotLabel(box);
        l->setFont(getSectionItemFont(nullptr, row));
        l->setText(snapshot_name(c, row), juce::dontSendNotification);
        editRow = row;
        label = l;
        return l;
    }
    return nullptr;
}

// Draws the seven icons once, when the model is built. A file is looked for by name and then in
// the interfaces folder, recoloured, and rendered to an image. An icon that can't be loaded stays
// an invalid image, which getSectionItem checks for.
void SnapshotListBoxModel::makeIcons() {
    struct Icon {
        const char* file;
        const char* a;
        const char* b;
        double divisor;
    };
    // getSectionItem picks entries by number, so their order is fixed. The a colour replaces white
    // and the b colour replaces black in the drawing; for the circles, a is the stripe colour of
    // the row beneath.
    static const Icon table[7] = {{"cp_triangle_fill.svg", "kelwindow_posttext", "kelwindow_posttext", 2.25},
                                  {"cp_triangle_fill.svg", "toolbar_disabled_inactive", "toolbar_disabled_inactive", 2.25},
                                  {"cp_triangle_fill.svg", "toolbar_enabled_modified", "toolbar_enabled_modified", 2.25},
                                  {"filledcircle.svg", "refbar_stripe2", "kelwindow_posttext", 3},
                                  {"filledcircle.svg", "inspector_background", "kelwindow_posttext", 3},
                                  {"circle.svg", "refbar_stripe2", "kelwindow_posttext", 3},
                                  {"circle.svg", "inspector_background", "kelwindow_posttext", 3}};
    const int d = getRowHeight();
    for (int i = 0; i < 7; i++) {
        const Icon& ic = table[i];
        char name[MAX_FILENAME_CHARS];
        strncpy_zero(name, ic.file, MAX_FILENAME_CHARS);
        short path = 0;
        t_fourcc type = 0;
        t_jsvg* svg = nullptr;
        if (locatefile_extended(name, &path, &type, nullptr, 0) == 0) svg = jsvg_create_from_file(name, path);
        if (!svg) {
            // Kel's own icons lie in the interfaces folder.
            short folder = 0;
            char dir[MAX_PATH_CHARS] = {};
            if (path_sysnameinpath("interfaces", &folder) == 0 && folder && path_toabsolutesystempath(folder, "", dir) == 0) {
                juce::File f = juce::File(juce::String::fromUTF8(dir)).getChildFile("icons").getChildFile(ic.file);
                if (f.existsAsFile()) svg = jsvg_create_from_xmlstring(f.loadFileAsString().toRawUTF8());
            }
        }
        if (!svg) continue;
        t_jrgba black{0, 0, 0, 1}, white{1, 1, 1, 1}, A{}, B{}, off{};
        jcolor_getcolor(sym(ic.a), &A, &off);
        jcolor_getcolor(sym(ic.b), &B, &off);
        // Stays null if the remap can't be made, and then the drawing below uses the original
        // colours.
        t_jsvg* remapped = nullptr;
        if (t_jsvg_remap* r = jsvg_remap_create(svg)) {
            jsvg_remap_addcolor(r, &black, &B);
            jsvg_remap_addcolor(r, &white, &A);
            jsvg_remap_perform(r, &remapped);
            jsvg_remap_destroy(r);
        }
        // With a row height of 24, a divisor of 2.25 gives size 10 at offset 7, and a divisor of 3
        // gives size 8 at offset 8. The drawing is then placed 4 pixels higher than centred.
        const int s = (int)(d / ic.divisor), off_c = d / 2 - s / 2;
        if (t_jsurface* surface = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, d, d)) {
            if (t_jgraphics* g = jgraphics_create(surface)) {
                jgraphics_set_source_jrgba(g, &B);
                t_rect rr{(double)off_c, (double)(off_c - 4), (double)s, (double)s};
                jgraphics_draw_jsvg(g, remapped ? remapped : svg, &rr, 0, 1.0);
                jgraphics_destroy(g);
            }
            // The image obtained here belongs to the surface destroyed on the next line, so the
            // icon needs its own copy.
            if (juce::Image* img = jgraphics_image_from_surface(surface)) icons[i] = img->createCopy();
            jgraphics_surface_destroy(surface);
        }
        if (remapped) jsvg_destroy(remapped);
        jsvg_destroy(svg);
    }
}

// ---- the box ----

namespace {

// With several views open this is the newest one, so the callers that use it act on that list
// alone, whereas refresh reaches them all.
snapshotlistviewComponent* comp(t_snapshotlistview* x) { return x ? x->component : nullptr; }
void refresh(t_snapshotlistview* x) {
    // views is null before slv_new creates it and after slv_free deletes it.
    if (x->views)
        for (auto& v : *x->views) v.second->list.refresh();
}

void* slv_newpatcherview(t_snapshotlistview* x, t_object* view) {
    auto c = std::make_unique<snapshotlistviewComponent>(x);
    c->setVisible(true);
    // A view that already has a component gets it replaced. Erasing the entry deletes the old
    // component, so a view has at most one.
    for (auto it = x->views->begin(); it != x->views->end(); ++it)
        if (it->first == view) {
            x->views->erase(it);
            break;
        }
    x->views->emplace_back(view, std::move(c));
    x->component = x->views->back().second.get();
    static t_symbol* const setcontained = gensym("setcontainedcomponent");
    // The view is given the component but views still owns it. The cast to the Component base
    // comes first because the argument is passed untyped.
    if (view && zgetfn(view, setcontained)) object_method(view, setcontained, x, (juce::Component*)x->component);
    x->component->list.refresh();
    return (void*)1;
}
void* slv_freepatcherview(t_snapshotlistview* x, t_object* view) {
    for (auto it = x->views->begin(); it != x->views->end(); ++it)
        if (it->first == view) {
            x->views->erase(it);
            break;
        }
    // The erased component may be the one this pointer named, so it moves to the newest one left,
    // or to null.
    x->component = x->views->empty() ? nullptr : x->views->back().second.get();
    return nullptr;
}
void* slv_nothing(t_snapshotlistview*, t_object*) { return nullptr; }
void* slv_notify(t_snapshotlistview* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    return jbox_notify(&x->box, s, msg, sender, data);
}

// The five messages the list passes on to its owner.
template <const char* Sel> void* forward(t_snapshotlistview* x) {
    // Without a valid owner the repaint is skipped too, as nothing can have changed.
    if (!x->owner || !object_valid(x->owner)) return nullptr;
    tell_owner(x, Sel);
    if (auto* c = comp(x)) c->list.repaint();
    return nullptr;
}
// The selectors sent to the owner. They are named arrays because a string literal can't be a
// template argument. The first two match the box's own messages; the other three are renamed on
// the way, so snapshotselected reaches the owner as snapshotwindowsnapshot.
constexpr char kDoubleClicked[] = "doubleclicked";
constexpr char kDelete[] = "deleteselectedsnapshot";
constexpr char kSnapshot[] = "snapshotwindowsnapshot";
constexpr char kAdd[] = "snapshotwindowaddsnapshot";
constexpr char kEdit[] = "snapshotwindoweditsnapshot";

void* slv_focus(t_snapshotlistview* x, long on) {
    x->focused = on ? 1 : 0;
    jbox_redraw(&x->box);
    if (auto* c = comp(x)) c->list.repaint();
    return nullptr;
}
void* slv_focusgained(t_snapshotlistview* x) { return slv_focus(x, 1); }
void* slv_focuslost(t_snapshotlistview* x) { return slv_focus(x, 0); }

t_kel_err refobject_set(t_snapshotlistview* x, t_attr*, long ac, t_atom* av) {
    if (ac < 1 || !av) return KEL_ERR_NONE;
    // An atom that isn't an object clears the reference and so empties the list. The list is
    // refreshed in both cases, as rows and names come from the client.
    x->refobject = atom_gettype(av) == A_OBJ ? (t_object*)atom_getobj(av) : nullptr;
    refresh(x);
    return KEL_ERR_NONE;
}
t_kel_err rowtoedit_set(t_snapshotlistview* x, t_attr*, long ac, t_atom* av) {
    if (ac < 1 || !av) return KEL_ERR_NONE;
    // Opening and closing the editor both pass through here: the refresh makes the rows ask the
    // model for their components again, and the model compares each row with this value. -1 ends
    // the edit.
    x->rowtoedit = atom_getlong(av);
    refresh(x);
    return KEL_ERR_NONE;
}
t_kel_err selected_get(t_snapshotlistview* x, t_attr*, long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != KEL_ERR_NONE) return KEL_ERR_OUTOFMEM;
    // No field stands behind this attribute; the row is read from the newest view, and is -1 when
    // no view is open.
    atom_setlong(*av, comp(x) ? comp(x)->list.getSelectedSnapshot() : -1);
    return KEL_ERR_NONE;
}
t_kel_err selected_set(t_snapshotlistview* x, t_attr*, long ac, t_atom* av) {
    auto* c = comp(x);
    if (ac < 1 || !av || !c) return KEL_ERR_NONE;
    long index = (long)atom_getlong(av);
    // A negative index clears the selection. Otherwise the header adds one, so snapshot 2 is flat
    // row 3, and fixSelection moves the selection up if the index was that of "New...".
    if (index < 0) c->list.deselectAllRows();
    else c->list.selectRow((int)index + 1, true, true);
    c->list.fixSelection();
    c->list.repaint();
    return KEL_ERR_NONE;
}

void* slv_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = (t_snapshotlistview*)object_alloc(s_class);
    if (!x) return nullptr;
    // Created before the attributes are read, because the refobject and rowtoedit setters refresh
    // the lists through views.
    x->views = new std::vector<std::pair<t_object*, std::unique_ptr<snapshotlistviewComponent>>>();
    if (jbox_new(&x->box, 67, ac, av) != KEL_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    x->fontname = sym("");
    // These defaults have to be set before the dictionary is processed, or they would overwrite
    // the values it holds.
    x->rowtoedit = x->draggedrow = x->insertionindex = x->lastselectedrow = -1;
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}

void slv_free(t_snapshotlistview* x) {
    // The box is freed while views still exists, since slv_freepatcherview walks it without a null
    // check.
    jbox_free(&x->box);
    x->component = nullptr;
    delete x->views;
    x->views = nullptr;
}

// Turns a handler of any signature into the generic method type. The step through void (*)(void)
// avoids a compiler warning about incompatible function types.
#define SM(fn) ((method)(void (*)(void))(fn))

} // namespace

KEL_API void snapshotlistview_initclass(void) {
    // Further calls do nothing once the class is registered.
    if (s_class) return;
    // The list creates jdrag objects when a row is dragged, so that class has to be ready first.
    jdrag_initclass();
    t_class* c = class_new("snapshotlistview", SM(slv_new), SM(slv_free), (long)sizeof(t_snapshotlistview), nullptr, A_GIMME, 0);
    jbox_initclass(c, 0);
    class_setflags(c, class_getflags(c) | CLASS_FLAG_NEWDICTIONARY);
    class_addmethod(c, SM(slv_notify), "notify", A_CANT, 0);
    for (const char* n : {"patcherview_vis", "patcherview_invis"}) class_addmethod(c, SM(slv_nothing), n, A_CANT, 0);
    class_addmethod(c, SM(slv_freepatcherview), "freepatcherview", A_CANT, 0);
    class_addmethod(c, SM(slv_newpatcherview), "newpatcherview", A_CANT, 0);
    class_addmethod(c, SM(forward<kDoubleClicked>), "doubleclicked", A_CANT, 0);
    class_addmethod(c, SM(forward<kDelete>), "deleteselectedsnapshot", A_CANT, 0);
    class_addmethod(c, SM(forward<kSnapshot>), "snapshotselected", A_CANT, 0);
    class_addmethod(c, SM(forward<kAdd>), "addsnapshot", A_CANT, 0);
    class_addmethod(c, SM(forward<kEdit>), "renameselectedsnapshot", A_CANT, 0);
    class_addmethod(c, SM(slv_focusgained), "focusgained", A_CANT, 0);
    class_addmethod(c, SM(slv_focuslost), "focuslost", A_CANT, 0);
    class_attr_addattr_parse(c, "patching_rect", "default", sym("float64"), 0, "0 0 100 100");
    // Attributes with an offset and no setter write straight to the field, so changing draggedrow,
    // insertionindex or focused this way doesn't repaint the list. refobject and rowtoedit have
    // setters because the lists must follow them at once.
    class_addattr(c, attr_offset_new("fontname", sym("symbol"), 0, nullptr, nullptr, offsetof(t_snapshotlistview, fontname)));
    class_addattr(c, attr_offset_new("scrollpos", sym("float64"), 0, nullptr, nullptr, offsetof(t_snapshotlistview, scrollpos)));
    class_addattr(c, attr_offset_new("refobject", sym("object"), 0, nullptr, SM(refobject_set), offsetof(t_snapshotlistview, refobject)));
    class_addattr(c, attr_offset_new("owner", sym("object"), 0, nullptr, nullptr, offsetof(t_snapshotlistview, owner)));
    class_addattr(c, attr_offset_new("rowtoedit", sym("long"), 0, nullptr, SM(rowtoedit_set), offsetof(t_snapshotlistview, rowtoedit)));
    class_addattr(c, attr_offset_new("draggedrow", sym("long"), 0, nullptr, nullptr, offsetof(t_snapshotlistview, draggedrow)));
    class_addattr(c, attr_offset_new("insertionindex", sym("long"), 0, nullptr, nullptr, offsetof(t_snapshotlistview, insertionindex)));
    class_addattr(c, attr_offset_new("lastselectedrow", sym("long"), 0, nullptr, nullptr, offsetof(t_snapshotlistview, lastselectedrow)));
    class_addattr(c, attr_offset_new("focused", sym("char"), 0, nullptr, nullptr, offsetof(t_snapshotlistview, focused)));
    class_addattr(c, attribute_new("selectedsnapshot", sym("long"), 0, SM(selected_get), SM(selected_set)));
    class_register(sym("box"), c);
    // Set after registration is complete; slv_new allocates from it, and the check at the top
    // relies on it.
    s_class = c;
}
