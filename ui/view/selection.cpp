// The canvas's selections of boxes and cords: the selected-item sets that mark their
// items, tell the view and keep the boxes' sizing handles; reading and setting them (and
// the hidden marks) by lists of objects; the rubber band; box groups; and the box being
// typed into as other objects reach it.
#include "ui/view/view_impl.h"
#include "ui/view/kel_viewcommands.h"

#include "kernel/kel_attr.h"
#include "ui/view/canvaslisteners.h"
#include "ui/view/kel_mousegesture.h"
#include "ui/view/overlays.h"

#include <algorithm>
#include <vector>

namespace kelview {

namespace {

// Item types are compared by pointer, which works because gensym gives the same symbol for the
// same name.
t_symbol* boxType() {
    static t_symbol* const s = gensym("box");
    return s;
}

// A list of count atoms, allocated here or filled into the caller's array.
t_kel_err fillAtoms(long* count, t_atom** atoms, long before, const std::vector<t_object*>& objects, long after) {
    if (!count || !atoms) return -1;
    long total = before + (long)objects.size() + after;
    // A count of 0 asks for a new array, which the caller then has to free. Any other count is the
    // room in the caller's own array. With 2 slots before, 3 objects and 1 after, a count of 4
    // fails and leaves the array untouched, while 10 succeeds and comes back as 6.
    if (*count == 0) {
        *atoms = nullptr;
        // Nothing to list is a success with a null array, not an error.
        if (total == 0) return 0;
        *atoms = (t_atom*)sysmem_newptr((long)sizeof(t_atom) * total);
        if (!*atoms) return KEL_ERR_OUTOFMEM;
    } else if (*count < total) {
        return -1;
    }
    *count = total;
    t_atom* at = *atoms;
    // The slots before and after are marked as empty, for the caller to fill with arguments of its
    // own.
    for (long i = 0; i < before; i++) atom_setobj(at, nullptr), (at++)->a_type = A_NOTHING;
    for (t_object* o : objects) atom_setobj(at++, o);
    for (long i = 0; i < after; i++) atom_setobj(at, nullptr), (at++)->a_type = A_NOTHING;
    return 0;
}

// The boxes with their components in the order they were made (the patcher's lists
// start with the newest).
template <class F> void eachBox(const PatcherComponent& c, F f) {
    for (t_jbox* b = jpatcher_get_lastobject(c.patcher); b; b = jbox_get_prevobject(b))
        if (BoxComponent* bc = c.boxComponentFromBox(b)) f(b, bc);
}
// The cords are collected first and walked backwards, giving the same oldest-first order as the
// boxes. Cords without a component on this canvas are passed over.
template <class F> void eachLine(const PatcherComponent& c, F f) {
    std::vector<t_jpatchline*> lines;
    for (t_jpatchline* l = jpatcher_get_firstline(c.patcher); l; l = jpatchline_get_nextline(l)) lines.push_back(l);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (PatchlineComponent* lc = c.patchlineComponentFromLine(*it)) f(*it, lc);
}

bool mappingOn(const PatcherComponent& c) { return c.view && asView(c.view)->ismappingenabled; }

// The cord an atom names: its object, or a box's id or scripting name does not name one.
t_jpatchline* lineFromAtom(const PatcherComponent& c, const t_atom* a) {
    if (!a || a->a_type != A_OBJ || !a->a_w.w_obj) return nullptr;
    t_object* o = a->a_w.w_obj;
    // The object is only compared with the patcher's own cords and not used before it is found, so
    // one that belongs elsewhere or is no cord simply gives null.
    for (t_jpatchline* l = jpatcher_get_firstline(c.patcher); l; l = jpatchline_get_nextline(l))
        if ((t_object*)l == o) return l;
    return nullptr;
}

// Atoms that name no box, boxes without a component here and, in presentation, boxes it does not
// show are dropped without an error. Repeated boxes count once. A null list gives an empty array,
// which clears the selection when passed on by setSelectedBoxes.
juce::Array<SelectableComponent*> boxesOf(const PatcherComponent& c, long count, t_atom* atoms) {
    juce::Array<SelectableComponent*> items;
    for (long i = 0; atoms && i < count; i++) {
        t_jbox* b = jpatcher_boxfromatom(c.patcher, atoms + i);
        BoxComponent* bc = b ? c.boxComponentFromBox(b) : nullptr;
        if (!bc || (c.isPresentation() && !jbox_get_presentation(b))) continue;
        items.addIfNotAlreadyThere(bc);
    }
    return items;
}

juce::Array<SelectableComponent*> linesOf(const PatcherComponent& c, long count, t_atom* atoms) {
    juce::Array<SelectableComponent*> items;
    for (long i = 0; atoms && i < count; i++)
        if (PatchlineComponent* lc = c.patchlineComponentFromLine(lineFromAtom(c, atoms + i))) items.addIfNotAlreadyThere(lc);
    return items;
}

// A null list contains nothing; setHiddenBoxes and setHiddenLines rely on that to show everything
// again.
bool inAtoms(t_object* o, long count, t_atom* atoms) {
    for (long i = 0; atoms && i < count; i++)
        if (atoms[i].a_type == A_OBJ && atoms[i].a_w.w_obj == o) return true;
    return false;
}

} // namespace

bool SelectableComponent::isBoxItem() const { return getType() == boxType(); }
t_symbol* BoxComponent::getType() const { return boxType(); }
t_symbol* PatchlineComponent::getType() const {
    static t_symbol* const s = gensym("patchline");
    return s;
}
void PatchlineComponent::selectionStatusChanged(bool) { updateCordHandles(canvas, this); }
void BoxComponent::paintFrame(t_jgraphics* g, t_jboxdrawparams* p) {
    if (!g || !p) return;
    t_rect r = boxRect();
    paintFrame(g, *p, r.width, r.height);
}

// ---- the set ----

void SelectedComponentSet::itemSelected(SelectableComponent* c) {
    // While quiet is set, by forgetAll, the set changes without touching the components or telling
    // anyone.
    if (quiet || !c) return;
    if (!c->canSelect()) {
        // Taken out again at once; it was never marked, so nobody hears of it.
        refused = c;
        // The set already holds the item when this is called, so refusing means removing it.
        // refused makes the itemDeselected that follows return at once.
        deselect(c);
        refused = nullptr;
        return;
    }
    c->getProperties().set("selected", true);
    c->selectionStatusChanged(true);
    c->repaint();
    notifySelectionChanged(c);
}

void SelectedComponentSet::itemDeselected(SelectableComponent* c) {
    if (quiet || !c || c == refused) return;
    c->getProperties().set("selected", false);
    c->selectionStatusChanged(false);
    c->repaint();
    notifySelectionChanged(c);
}

// Called for each item that joins or leaves, so a change of ten boxes sends ten notices. Only the
// attribute of the item's own kind, boxes or cords, is reported to the view. A cord is also
// brought to the front of its layer, without taking the keyboard focus.
void SelectedComponentSet::notifySelectionChanged(SelectableComponent* c) {
    static t_symbol* const modified = gensym("attr_modified");
    static t_symbol* const boxes = gensym("selectedboxes");
    static t_symbol* const lines = gensym("selectedlines");
    bool box = c->isBoxItem();
    if (!box) c->toFront(false);
    if (t_object* view = owner ? owner->view : nullptr) {
        object_notify(view, modified, object_attr_get(view, box ? boxes : lines));
        // The view's own toolbar items (saving the selection as a snippet) follow it too.
        object_method(view, gensym("commandupdate"));
    }
    // The canvas's own notice first: it lets go of a scaling frame made for the old
    // selection, which the handles below must not wait for.
    owner->notifySelectionChanged(c->getType());
    updateComponent(c);
}

void SelectedComponentSet::updateComponent(SelectableComponent* c) {
    if (c && c->isBoxItem()) owner->updateSizingHandles(static_cast<BoxComponent*>(c));
}

void SelectedComponentSet::updateSelectionForView() {
    // Deselecting the usual way lets every item drop its mark and handles and the view hear of it.
    if (owner->isLocked()) {
        deselectAll();
        return;
    }
    if (owner->isPresentation())
        for (int i = getNumSelected(); --i >= 0;) {
            SelectableComponent* c = getSelectedItem(i);
            if (!c->isBoxItem() || !jbox_get_presentation(static_cast<BoxComponent*>(c)->box)) deselect(c);
        }
    // What stays selected gets its handles anew, because their number and places depend on the
    // view.
    for (int i = getNumSelected(); --i >= 0;) updateComponent(getSelectedItem(i));
}

t_kel_err SelectedComponentSet::getSelectedObjects(long* count, t_atom** atoms, long before, long after) const {
    if (!count || !atoms) return -1;
    std::vector<t_object*> objects;
    objects.reserve((size_t)getNumSelected());
    for (SelectableComponent* c : getItemArray()) objects.push_back(c->getObject());
    // Negative numbers of extra slots count as none.
    return fillAtoms(count, atoms, std::max(0L, before), objects, std::max(0L, after));
}

// Only the difference is applied. With A, B and C selected and B and D wanted, A and C leave, D
// joins and B hears nothing, so its handles do not flicker and no needless notices go out.
void SelectedComponentSet::setSelectedComponents(const juce::Array<SelectableComponent*>& items) {
    for (int i = 0; i < getNumSelected();) {
        SelectableComponent* c = getSelectedItem(i);
        // The index moves on only past an item that stays; after a deselect the next one has slid
        // into its place.
        if (items.contains(c)) i++;
        else deselect(c);
    }
    for (SelectableComponent* c : items)
        if (!isSelected(c)) addToSelection(c);
}

// Empties the set without reaching into its items: itemDeselected returns before it uses the
// component. Marks and handles are therefore not updated, and nobody is notified.
void SelectedComponentSet::forgetAll() {
    quiet = true;
    deselectAll();
    quiet = false;
}

// ---- the canvas ----

void PatcherComponent::selectBox(BoxComponent* bc, bool on) {
    if (!bc) return;
    if (on) selectedBoxes.addToSelection(bc);
    else selectedBoxes.deselect(bc);
}
void PatcherComponent::deselectAllBoxes() { selectedBoxes.deselectAll(); }
void PatcherComponent::selectLine(PatchlineComponent* lc, bool on) {
    if (!lc) return;
    if (on) selectedLines.addToSelection(lc);
    else selectedLines.deselect(lc);
}
void PatcherComponent::deselectAllLines() { selectedLines.deselectAll(); }

bool PatcherComponent::isBoxSelected(t_jbox* b) const {
    BoxComponent* bc = b ? boxComponentFromBox(b) : nullptr;
    return bc && selectedBoxes.contains(bc);
}

// A selected box has handles at its corners; they size the width only unless the box
// grows in height too. In presentation a box that keeps its height is sized by its
// sides, one that grows both ways also by its top and bottom. A box of a group has none
// unless it was singled out.
void PatcherComponent::updateSizingHandles(BoxComponent* bc) {
    // The old handles go first, so repeated calls do not pile them up and the early returns below
    // leave the box without any.
    freeBoxSizingComponentsForBoxComponent(bc);
    if (!isBoxSelected(bc) || isLocked()) return;
    if (jboxgroup_boxisgrouped(bc->box) && getGroupIndividualSelection() != bc) return;
    bool growy = jbox_get_growy(bc->box) != 0, growboth = jbox_get_growboth(bc->box) != 0;
    // Places run clockwise from 0 at the top left, corners even and sides odd. For a box sized in
    // width only, the corner handles act as the side they stand on: 0 and 6 as the left side, 7,
    // and 2 and 4 as the right side, 3.
    const int place[] = {0, 2, 4, 6}, widthOnly[] = {7, 3, 3, 7};
    // A box with neither growy nor growboth gets the two sides, one with growboth alone all eight
    // places, and one with growy alone just the corners.
    if (isPresentation()) {
        if (!growy) createBoxSizingComponent(bc, 3, 3), createBoxSizingComponent(bc, 7, 7);
        if (growboth) createBoxSizingComponent(bc, 1, 1), createBoxSizingComponent(bc, 5, 5);
        if (growy || growboth)
            for (int k : place) createBoxSizingComponent(bc, k, k);
        return;
    }
    bool both = growy || growboth;
    // The first number is how the handle sizes the box, the second where it stands.
    for (int k = 0; k < 4; k++) createBoxSizingComponent(bc, both ? place[k] : widthOnly[k], place[k]);
}

// Locking empties the selections (and gives up a cord being drawn), keeping the cords
// selected then for the unlock; presentation keeps only the boxes it shows.
void PatcherComponent::updateSelectionForView() {
    if (isLocked()) {
        abandonPendingLine();
        // The cords are remembered before the set is emptied below. A second call while locked
        // finds no cords selected and adds nothing.
        for (PatchlineComponent* lc : selectedLines) hiddenLines.emplace_back(lc);
        selectedBoxes.updateSelectionForView();
        selectedLines.updateSelectionForView();
        // Ports are not edited in a locked view: their light and bubble go.
        if (mouseNearKind == (int)HitKind::Inlet || mouseNearKind == (int)HitKind::Outlet) updateMouseNearParameters(0, nullptr, 0);
        return;
    }
    // The list is taken and emptied in one go, so the cords are selected again once only. Those
    // deleted in the meantime read as null and are skipped.
    for (auto& lc : std::exchange(hiddenLines, {}))
        if (lc) selectLine(lc.getComponent(), true);
    selectedBoxes.updateSelectionForView();
    // In presentation this removes again the cords just restored above, as they are not shown
    // there.
    selectedLines.updateSelectionForView();
}

t_kel_err PatcherComponent::getSelectedBoxes(long* count, t_atom** atoms, long before, long after) const {
    if (!count || !atoms) return -1;
    // While mapping is enabled the selection is withheld: the call fails, and the caller's count
    // and array are cleared so that no old values are read.
    if (mappingOn(*this)) {
        *count = 0, *atoms = nullptr;
        return -1;
    }
    return selectedBoxes.getSelectedObjects(count, atoms, before, after);
}

t_kel_err PatcherComponent::getSelectedLines(long* count, t_atom** atoms) const {
    if (!count || !atoms) return -1;
    if (mappingOn(*this)) {
        *count = 0, *atoms = nullptr;
        return -1;
    }
    return selectedLines.getSelectedObjects(count, atoms, 0, 0);
}

void PatcherComponent::setSelectedBoxes(long count, t_atom* atoms) { selectedBoxes.setSelectedComponents(boxesOf(*this, count, atoms)); }

void PatcherComponent::setSelectedLines(long count, t_atom* atoms) {
    // Cords cannot be selected in presentation; the call leaves the selection as it is.
    if (isPresentation()) return;
    selectedLines.setSelectedComponents(linesOf(*this, count, atoms));
}

void PatcherComponent::addBoxesToSelection(long count, t_atom* atoms) {
    for (SelectableComponent* c : boxesOf(*this, count, atoms)) selectedBoxes.addToSelection(c);
}

void PatcherComponent::addLinesToSelection(long count, t_atom* atoms) {
    if (isPresentation()) return;
    for (SelectableComponent* c : linesOf(*this, count, atoms)) selectedLines.addToSelection(c);
}

t_kel_err PatcherComponent::getHiddenBoxes(long* count, t_atom** atoms) const {
    if (!count || !atoms) return -1;
    std::vector<t_object*> hidden;
    eachBox(*this, [&](t_jbox* b, BoxComponent*) {
        if (jbox_get_hidden(b)) hidden.push_back((t_object*)b);
    });
    *count = 0, *atoms = nullptr;
    // No hidden box is reported as -1, where an empty selection returns 0. The count was set to 0
    // above, so a result always comes in a new array that the caller frees, even if an array was
    // passed in.
    if (hidden.empty()) return -1;
    return fillAtoms(count, atoms, 0, hidden, 0);
}

t_kel_err PatcherComponent::getHiddenLines(long* count, t_atom** atoms) const {
    if (!count || !atoms) return -1;
    std::vector<t_object*> hidden;
    eachLine(*this, [&](t_jpatchline* l, PatchlineComponent*) {
        if (jpatchline_get_hidden(l)) hidden.push_back((t_object*)l);
    });
    *count = 0, *atoms = nullptr;
    if (hidden.empty()) return -1;
    return fillAtoms(count, atoms, 0, hidden, 0);
}

// The list is the whole set of hidden boxes, not an addition: a box missing from it is shown
// again. Boxes already in the wanted state are not set, so they cause no needless change.
t_kel_err PatcherComponent::setHiddenBoxes(long count, t_atom* atoms) {
    eachBox(*this, [&](t_jbox* b, BoxComponent*) {
        bool want = inAtoms((t_object*)b, count, atoms);
        if ((jbox_get_hidden(b) != 0) != want) jbox_set_hidden(b, want ? 1 : 0);
    });
    return 0;
}

t_kel_err PatcherComponent::setHiddenLines(long count, t_atom* atoms) {
    eachLine(*this, [&](t_jpatchline* l, PatchlineComponent*) {
        bool want = inAtoms((t_object*)l, count, atoms);
        if ((jpatchline_get_hidden(l) != 0) != want) jpatchline_set_hidden(l, want ? 1 : 0);
    });
    return 0;
}

// Handles a box as part of its group and returns false for one without a group, which the caller
// then treats alone. With a list the boxes are only collected there; without one the selection is
// replaced at once.
bool PatcherComponent::handleBoxGroup(BoxComponent* bc, juce::Array<SelectableComponent*>* list) {
    if (!bc) return false;
    long n = 0;
    t_atom* group = nullptr;
    if (jboxgroup_boxes_forbox(bc->box, &n, &group) != 0 || n <= 0 || !group) {
        if (group) sysmem_freeptr(group);
        return false;
    }
    bool singled = false;
    std::vector<BoxComponent*> members;
    for (long i = 0; i < n; i++) {
        t_jbox* b = jpatcher_boxfromatom(patcher, group + i);
        if (BoxComponent* m = b ? boxComponentFromBox(b) : nullptr) {
            members.push_back(m);
            // One member singled out before means the user is working inside the group, so this
            // time bc alone is taken instead of all members.
            if (m == getGroupIndividualSelection()) singled = true;
        }
    }
    sysmem_freeptr(group);
    // The box singled out, and the one it was, get or lose their handles.
    auto single = [&](BoxComponent* to) {
        BoxComponent* was = getGroupIndividualSelection();
        // The new box is set before the handles are updated, because updateSizingHandles asks for
        // it to decide whether a grouped box gets any.
        groupIndividualSelection = to;
        for (BoxComponent* m : {was, to})
            if (m) updateSizingHandles(m);
    };
    if (singled) {
        single(bc);
        if (list) list->add(bc);
        else selectedBoxes.setSelectedComponents(juce::Array<SelectableComponent*>{bc});
        return true;
    }
    single(nullptr);
    if (list) {
        // Each member that is hit adds the whole group, so the list can hold a box several times.
        // setSelectedComponents passes over those already selected.
        for (BoxComponent* m : members) list->add(m);
    } else {
        juce::Array<SelectableComponent*> all;
        for (BoxComponent* m : members) all.add(m);
        selectedBoxes.setSelectedComponents(all);
    }
    return true;
}

void PatcherComponent::selectWithin(bool boxes, bool lines, juce::Rectangle<int>* area, bool toggle) {
    if (isLocked()) return;
    auto taken = [&](juce::Component* c, bool hit) {
        // Toggling compares with the state at the start of the drag, not the current one. A box
        // selected then and now hit is dropped, one not selected then is added, and both return to
        // what they were when the band shrinks away from them.
        return toggle ? hit != (bool)c->getProperties()["selected_at_drag_start"] : hit;
    };
    if (boxes) {
        bool bglocked = jpatcher_get_bglocked(patcher) != 0;
        juce::Array<SelectableComponent*> list;
        eachBox(*this, [&](t_jbox* b, BoxComponent* bc) {
            bool background = jbox_get_background(b) != 0;
            // Boxes in the background need their layer visible and the background unlocked; the
            // others need only their layer visible.
            bool shown = background ? !bglocked && backgroundBoxLayer.isVisible() : boxLayer.isVisible();
            if (!shown || (isPresentation() && !jbox_get_presentation(b))) return;
            bool hit = true;
            if (area) {
                // The margin around a box does not count; touching the rest does.
                int m = bc->getMarginForScreen();
                // Boxes lie in different layers, so their bounds are brought into the canvas
                // component's coordinates, those of the area.
                juce::Rectangle<int> r = canvasComponent.getLocalArea(bc->getParentComponent(), bc->getBounds()).reduced(m);
                hit = r.getX() <= area->getRight() && area->getX() <= r.getRight() && r.getY() <= area->getBottom() &&
                      area->getY() <= r.getBottom();
            }
            if (!taken(bc, hit)) return;
            if (!handleBoxGroup(bc, &list)) list.add(bc);
        });
        // The result replaces the selection, so boxes that were not taken leave it, including
        // those of a hidden layer.
        selectedBoxes.setSelectedComponents(list);
    }
    if (lines && !isPresentation()) {
        juce::Array<SelectableComponent*> list;
        if (patchlineLayer.isVisible())
            eachLine(*this, [&](t_jpatchline* l, PatchlineComponent* lc) {
                if (!lc->isVisible()) return;
                bool hit = true;
                if (area) {
                    double x0, y0, x1, y1;
                    // Cords are tested in canvas units while the area is in pixels, so its corners
                    // are converted first.
                    worldToCanvas(area->getX(), area->getY(), x0, y0);
                    worldToCanvas(area->getRight(), area->getBottom(), x1, y1);
                    long segment = -1;
                    // The test area is at least 1 unit each way, so a band without width or height
                    // can still hit a cord. A hit needs a segment as well as a result of 0.
                    hit = jpatchline_hittest(l, x0, y0, std::max(x1 - x0, 1.0), std::max(y1 - y0, 1.0), &segment) == 0 && segment >= 0;
                }
                if (taken(lc, hit)) list.add(lc);
            });
        selectedLines.setSelectedComponents(list);
    }
}

void PatcherComponent::selectWithin(const t_rect& area, bool toggle, bool lines) {
    int x0, y0, x1, y1;
    // Both corners are converted instead of the size, so the pixel rectangle carries the zoom. An
    // area with a negative size becomes an empty one at its first corner.
    zoom.canvasToWorld(area.x, area.y, x0, y0);
    zoom.canvasToWorld(area.x + area.width, area.y + area.height, x1, y1);
    juce::Rectangle<int> world(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
    // Without Option the cords keep what they have.
    selectWithin(true, lines, &world, toggle);
}

void PatcherComponent::selectAll() {
    // Text being typed comes first, then a focused box with a selectall method, then the canvas.
    // Only the last is stopped by locking, so text can still be selected in a locked view.
    if (editor) {
        editor->selectAll();
        return;
    }
    // A box that keeps the keys (a code box's editor) selects its own text.
    static t_symbol* const selectall = gensym("selectall");
    if (t_object* o = patcherview_focusedbox_for_menu_enablers(view); o && zgetfn(o, selectall)) {
        object_method(o, selectall, view);
        return;
    }
    if (isLocked()) return;
    // No area means that everything visible counts as hit.
    selectWithin(true, true, nullptr, false);
}

void PatcherComponent::scrollSelectedObjectsIntoView(bool animate) {
    if (selectedBoxes.isEmpty()) return;
    std::vector<t_atom> atoms((size_t)selectedBoxes.size());
    for (int i = 0; i < selectedBoxes.size(); i++) atom_setobj(&atoms[(size_t)i], selectedBoxes[i]->box);
    t_rect span{0, 0, 0, 0};
    // The span covers all selected boxes in this view. If it cannot be had, the canvas stays where
    // it is.
    if (jpatcher_boxspan(patcher, view, (long)atoms.size(), atoms.data(), &span) == 0) scrollViewportToShow(span, animate);
}

void PatcherComponent::setEditBoxHighlightedRegion(int start, int end) {
    if (!editor) return;
    int n = editor->getTotalNumChars();
    // An end before the start (or negative) reaches to the end of the text.
    int from = std::clamp(start, 0, n), to = end < 0 ? n : std::clamp(end, 0, n);
    // The two ends are put in order before use. In a text of 10 characters 3 and -1 mark 3 to 10,
    // 8 and 3 mark 3 to 8, and a start of 20 is held at 10.
    editor->setHighlightedRegion(juce::Range<int>(std::min(from, to), std::max(from, to)));
}

void PatcherComponent::setEditBoxCaretPosition(int position) {
    // Positions outside the text go to its nearer end. Without an editor open the call does
    // nothing.
    if (editor) editor->setCaretPosition(std::clamp(position, 0, editor->getTotalNumChars()));
}

} // namespace kelview
