// The Edit menu's commands on the canvas: cut, copy, paste, clear and duplicate, each one
// undo step on the patcher's controller, and deleting with the box's cords bridged.
#include "ui/widgets/colour/kel_colorpanel.h"
#include "ui/view/view_impl.h"
#include "ui/view/overlays.h"

#include "kernel/kel_attr.h"
#include "patcher/kel_refindex.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_controller.h"
#include "prefs/kel_style.h"
#include "sched/kel_systemclip.h"
#include "ui/view/kel_viewcommands.h"

#include <set>

namespace kelview {

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// The atoms are a copy of the selection, so callers can clear or change selectedBoxes afterwards
// and still hand the controller the same boxes.
std::vector<t_atom> boxAtoms(const juce::Array<BoxComponent*>& boxes) {
    std::vector<t_atom> atoms((size_t)boxes.size());
    for (int i = 0; i < boxes.size(); i++) atom_setobj(&atoms[(size_t)i], boxes[i]->box);
    return atoms;
}

// Taken before and after a paste or duplicate; what is only in the second set is new. The set is
// ordered by address, so new boxes are not visited in patcher order.
std::set<t_jbox*> allBoxes(t_jpatcher* p) {
    std::set<t_jbox*> s;
    for (t_jbox* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b)) s.insert(b);
    return s;
}

// A controller step made for this view, so that the controller knows who asks.
struct ViewStep {
    ViewStep(t_object* ctl, t_object* view) : ctl(ctl) { jpatchercontroller_setpatcherview(ctl, view); }
    // Clearing in the destructor covers early returns too. The step has to be a named local that
    // lives through the controller calls, or the view would be cleared before they run.
    ~ViewStep() { jpatchercontroller_setpatcherview(ctl, nullptr); }
    t_object* ctl;
};

} // namespace

// Incoming cords end at b's inlets, outgoing ones start at its outlets. A failed query gives an
// empty list, which reads the same as a box with no cords. The lines still belong to the patcher;
// only the array of atoms is freed here.
std::vector<t_jpatchline*> cordsAt(t_jpatcher* p, t_jbox* b, bool incoming) {
    t_atom a;
    atom_setobj(&a, b);
    long n = 0;
    t_atom* found = nullptr;
    std::vector<t_jpatchline*> out;
    if ((incoming ? jpatcher_getinletlines : jpatcher_getoutletlines)(p, 1, &a, &n, &found) == 0)
        for (long i = 0; i < n; i++) out.push_back((t_jpatchline*)atom_getobj(found + i));
    if (found) sysmem_freeptr(found);
    return out;
}

// A box can be bridged only if it is wired on both sides, with each incoming cord at inlet 0 and
// each outgoing cord at outlet 0. A cord anywhere else would have no clear partner on the other
// side.
bool canBoxBeExtracted(t_jpatcher* p, t_jbox* b) {
    if (!p || !b || jbox_numinlets(b) < 1 || jbox_numoutlets(b) < 1) return false;
    std::vector<t_jpatchline*> in = cordsAt(p, b, true), out = cordsAt(p, b, false);
    if (in.empty() || out.empty()) return false;
    for (t_jpatchline* l : in)
        if (jpatchline_get_inletnum(l) != 0) return false;
    for (t_jpatchline* l : out)
        if (jpatchline_get_outletnum(l) != 0) return false;
    // Tests each source against each destination, just as extractBox will join them. With 2 cords
    // in and 3 out that is 6 pairs, and one refusal rules the whole box out.
    for (t_jpatchline* i : in)
        for (t_jpatchline* o : out)
            if (!jbox_outletcanconnecttoinlet(jpatchline_get_box2(o), jpatchline_get_box1(i), jpatchline_get_outletnum(i),
                                              jpatchline_get_inletnum(o)))
                return false;
    return true;
}

// Does not check that b can be bridged, so canBoxBeExtracted has to be asked first. It makes the
// new cords and removes the old ones but leaves b itself; the caller removes it, within the same
// transaction.
void extractBox(t_jpatcher* p, t_jbox* b) {
    t_object* ctl = jpatcher_get_controller(p);
    if (!ctl || !b) return;
    std::vector<t_jpatchline*> in = cordsAt(p, b, true), out = cordsAt(p, b, false);
    auto midpoints = [](t_jpatchline* l, std::vector<t_atom>& into) {
        long n = 0;
        t_atom* v = nullptr;
        if (object_attr_getvalueof((t_object*)l, sym("midpoints"), &n, &v) == 0)
            for (long k = 0; k < n; k++) into.push_back(v[k]);
        if (v) sysmem_freeptr(v);
    };
    // Each source is joined to each destination, so 2 cords in and 3 out give 6 new ones. The old
    // cords are read throughout this loop and may only be removed after it.
    for (t_jpatchline* i : in)
        for (t_jpatchline* o : out) {
            t_jbox* src = jpatchline_get_box1(i);
            t_jbox* dst = jpatchline_get_box2(o);
            long outlet = jpatchline_get_outletnum(i), inlet = jpatchline_get_inletnum(o);
            jpatchercontroller_connectobjects(ctl, src, outlet, dst, inlet, nullptr);
            std::vector<t_atom> bends;
            // Incoming bends go first so that the new cord follows the old route from source to
            // destination: 4 values from i and 2 from o make a list of 6.
            midpoints(i, bends);
            midpoints(o, bends);
            // Looked up afterwards because the connect call's result is not used here; if no cord
            // was made this is null and the bends are dropped.
            t_jpatchline* made = jpatcher_getpatchline(p, src, outlet, dst, inlet);
            // Through the controller, so that a redo of the bridge keeps them too.
            if (made && !bends.empty())
                jpatchercontroller_setattr(ctl, (t_jbox*)made, sym("midpoints"), (long)bends.size(), bends.data());
        }
    std::vector<t_atom> cords;
    for (t_jpatchline* l : in) cords.emplace_back(), atom_setobj(&cords.back(), l);
    for (t_jpatchline* l : out) cords.emplace_back(), atom_setobj(&cords.back(), l);
    jpatchercontroller_removelines(ctl, (long)cords.size(), cords.data());
}

// Built anew at each call by walking the patcher's lines, so the order is the patcher's and not
// the order of selecting. A line without a component on this canvas counts as unselected.
std::vector<t_jpatchline*> PatcherComponent::selectedLineList() const {
    std::vector<t_jpatchline*> out;
    for (t_jpatchline* l = jpatcher_get_firstline(patcher); l; l = jpatchline_get_nextline(l))
        if (PatchlineComponent* pc = patchlineComponentFromLine(l); pc && pc->isSelected()) out.push_back(l);
    return out;
}

BoxComponent* PatcherComponent::getFocusedChildBoxComponent() const {
    // Climbs from the focused component to the nearest enclosing box and stops there. If that box
    // sits on another canvas, such as one nested in this one, the answer is null even when an
    // outer box here holds it.
    for (juce::Component* c = juce::Component::getCurrentlyFocusedComponent(); c; c = c->getParentComponent())
        if (auto* bc = dynamic_cast<BoxComponent*>(c)) return &bc->canvas == this ? bc : nullptr;
    return nullptr;
}

void PatcherComponent::menu_selectioninfo(_pvselinfo* info) const {
    if (!info) return;
    // The counts below only add up, so the struct is zeroed first; `reserved` is the caller's and
    // is carried across the reset.
    int64_t reserved = info->reserved;
    *info = _pvselinfo{};
    info->reserved = reserved;
    std::vector<t_jpatchline*> lines = selectedLineList();
    info->linecount = (int64_t)lines.size();
    for (t_jpatchline* l : lines) {
        info->hiddenlinecount += jpatchline_get_hidden(l) != 0;
        info->midpointlinecount += jpatchline_get_nummidpoints(l) > 0;
        info->disabledlinecount += object_attr_getlong(l, sym("disabled")) != 0;
        info->signallinecount += jpatchline_issignaltype(l) != 0;
        if (t_object* tap = jpatchline_get_wiretap(l)) {
            // One wiretap can add to several counts: flags of 3 raise both bit counts and the
            // flagged count, flags of 4 only the flagged count.
            t_atom_long flags = object_attr_getlong(tap, sym("flags"));
            info->wiretapcount++;
            info->wiretapbit0count += (flags & 1) != 0;
            info->wiretapbit1count += (flags & 2) != 0;
            info->wiretapflaggedcount += flags != 0;
        }
    }
    // Which class counts as a subpatcher depends on the patcher's own namespace.
    t_symbol* subpatcher = sym(patcher->classnamespace == sym("box") ? "jpatcher" : "vorm");
    t_symbol* firstClass = nullptr;
    bool oneClass = true;
    for (BoxComponent* bc : selectedBoxes) {
        t_jbox* b = bc->box;
        t_object* o = jbox_get_object(b);
        // Classes are compared by the object inside the box, and by the box itself when it holds
        // none.
        t_symbol* cls = o ? object_classname(o) : object_classname((t_object*)b);
        if (!firstClass) firstClass = cls;
        oneClass = oneClass && cls == firstClass;
        info->boxcount++;
        info->hiddenboxcount += jbox_get_hidden(b) != 0;
        bool ignores = jbox_get_ignoreclick(b) != 0;
        info->clickboxcount += !ignores;
        // A box that ignores clicks counts here only if the user may change that, so this and
        // clickboxcount can add up to less than boxcount.
        info->ignoreclickboxcount += ignores && object_attr_usercanset(b, sym("ignoreclick"));
        info->backgroundboxcount += jbox_get_background(b) != 0;
        info->colorboxcount++;   // every box has a colour or a style name for one
        info->infoboxcount += jbox_get_understanding(b, sym("info")) != 0;
        info->fixwidthboxcount += o && zgetfn(o, sym("bfixwidth"));
        info->patcherboxcount += cls == subpatcher;
        info->presentationboxcount += jbox_get_presentation(b) != 0;
        info->dblclickboxcount += jbox_get_understanding(b, sym("dblclick")) != 0;
    }
    // Lines matter only when no box is selected: cords alone count as one class, and an empty
    // selection gives false.
    info->sameclass = info->boxcount > 0 ? oneClass : info->linecount > 0;
    info->editing = editor != nullptr;
}

// Reference pages: of each selected box, or of the class typed into the box being edited;
// with neither, the file browser.
void PatcherComponent::menu_reference() {
    if (!selectedBoxes.isEmpty()) {
        for (BoxComponent* bc : selectedBoxes)
            object_method_typed((t_object*)bc->box, sym("reference"), 0, nullptr, nullptr);
        return;
    }
    if (editor) {
        classname_openrefpage(editor->getText().toRawUTF8());
        return;
    }
    // A nonzero result means the index was opened; otherwise the `kel` object is asked for the
    // browser, provided it exists, is valid and knows the message.
    if (refpage_openindex()) return;
    if (t_object* kel = (t_object*)gensym("kel")->s_thing; kel && object_valid(kel) && zgetfn(kel, sym("showunibrowser")))
        object_method_typed(kel, sym("showunibrowser"), 0, nullptr, nullptr);
}

// True means something is selected, not that a colour was read; `colour` may be null to ask just
// that. Cords come before boxes, and only the first of either is looked at.
bool PatcherComponent::getColorOfSelection(t_jrgba* colour) const {
    std::vector<t_jpatchline*> lines = selectedLineList();
    if (lines.empty() && selectedBoxes.isEmpty()) return false;
    t_object* o = !lines.empty() ? (t_object*)lines[0] : (t_object*)selectedBoxes[0]->box;
    t_symbol* name = object_attr_getsym(o, sym("colorattrname"));
    if (!name || !*name->s_name) name = sym("color");
    // The style map is a second try, used only when the first attribute can't be read and the map
    // gives a different name.
    if (colour && object_attr_getcolor(o, name, colour) != 0)
        if (t_symbol* mapped = object_attr_attrname_forstylemap(o, sym("color")); mapped && mapped != name)
            object_attr_getcolor(o, mapped, colour);
    return true;
}

void PatcherComponent::notifySelectionChanged(t_symbol*) {
    // A zero span tells menu_dup that there is no earlier duplicate to repeat, so the offset
    // between copies is not carried over to another selection.
    lastDuplicateSpan = t_rect{0, 0, 0, 0};
    boxScalingComponent.reset();   // the frame belongs to the selection it was made for
    colorpanel_notify_selection_changed(this);
}

namespace {

bool mapping(const PatcherComponent& c) { return c.view && asView(c.view)->ismappingenabled; }

// Who a clipboard command is for: nobody in mapping mode, then the text being typed, then
// a box that keeps the keys (sent its own command here), then the selection.
enum class ClipTarget { Nobody, Text, Box, Selection };
// More than a question: when a focused box has the command, it is sent from here, so call this
// once per command. A focused box without the command still gives Box, and the canvas selection is
// left alone.
ClipTarget clipboardTarget(PatcherComponent& c, const char* boxCommand) {
    if (mapping(c)) return ClipTarget::Nobody;
    if (c.editor) return ClipTarget::Text;
    if (t_object* o = patcherview_focusedbox_for_menu_enablers(c.view)) {
        if (zgetfn(o, gensym(boxCommand))) object_method(o, gensym(boxCommand), c.view);
        return ClipTarget::Box;
    }
    return ClipTarget::Selection;
}

} // namespace

void PatcherComponent::menu_cut() {
    ClipTarget target = clipboardTarget(*this, "bcut");
    if (target == ClipTarget::Text) editor->cutToClipboard();
    // Text has been dealt with above, and a box has had its command already; only the selection
    // goes on to the controller.
    if (target != ClipTarget::Selection) return;
    t_object* ctl = jpatcher_get_controller(patcher);
    if (!ctl || selectedBoxes.isEmpty() || isLocked()) return;
    std::vector<t_atom> atoms = boxAtoms(selectedBoxes);
    ViewStep step(ctl, view);
    jpatchercontroller_cutboxes(ctl, (long)atoms.size(), atoms.data());
}

void PatcherComponent::menu_copy(bool compressed) {
    ClipTarget target = clipboardTarget(*this, "bcopy");
    if (target == ClipTarget::Text) editor->copyToClipboard();
    if (target != ClipTarget::Selection) return;
    t_object* ctl = jpatcher_get_controller(patcher);
    // No lock test, unlike cut and paste: copying leaves the patcher as it is.
    if (!ctl || selectedBoxes.isEmpty()) return;
    std::vector<t_atom> atoms = boxAtoms(selectedBoxes);
    ViewStep step(ctl, view);
    jpatchercontroller_copyboxes(ctl, (long)atoms.size(), atoms.data(), compressed ? 1 : 0);
}

void PatcherComponent::menu_paste(bool atMouse) {
    ClipTarget target = clipboardTarget(*this, "bpaste");
    if (target == ClipTarget::Text) editor->pasteFromClipboard();
    if (target != ClipTarget::Selection) return;
    t_object* ctl = jpatcher_get_controller(patcher);
    if (!ctl || isLocked()) return;
    deselectAllLines();
    // Has to be taken before the controller pastes, since the new boxes are known only by not
    // being in this set.
    std::set<t_jbox*> before = allBoxes(patcher);
    {
        // The inner block ends the step before the new boxes are selected.
        ViewStep step(ctl, view);
        if (atMouse) {
            // The clipboard's patcher, placed with its top left at the last press.
            t_object* clip = (t_object*)object_new_typed(sym("nobox"), sym("clipboard"), 0, nullptr);
            // Stays null if the clipboard object can't be made or lacks the data type asked for,
            // and then nothing is pasted. It is used after `clip` is freed, and is itself freed
            // below.
            t_dictionary* d = nullptr;
            if (clip) {
                // Begin and end bracket both questions to the clipboard object and have to stay
                // paired, whether or not it holds the data.
                systemclip_beginpatchercontext();
                if (object_method(clip, sym("hasdatatype"), (void*)4)) object_method(clip, sym("todictionary"), &d);
                systemclip_endpatchercontext();
                object_free(clip);
            }
            if (d) {
                jpatchercontroller_pastedictobjat(ctl, d, mouseDownPosition.x, mouseDownPosition.y);
                object_free(d);
            }
        } else {
            jpatchercontroller_paste(ctl);
        }
    }
    // The copies become the selection.
    std::set<t_jbox*> after = allBoxes(patcher);
    bool first = true;
    for (t_jbox* b : after)
        if (!before.count(b))
            if (BoxComponent* bc = boxComponentFromBox(b)) {
                // The old boxes are deselected only once a new one turns up, so a paste that
                // brings no boxes keeps the box selection. Selected cords were let go earlier in
                // either case.
                if (first) deselectAllBoxes();
                first = false;
                selectBox(bc, true);
            }
}

void PatcherComponent::menu_clear() {
    ClipTarget target = clipboardTarget(*this, "bclear");
    // In the text editor only a highlighted stretch is cleared; with a bare caret the command does
    // nothing.
    if (target == ClipTarget::Text) if (!editor->getHighlightedRegion().isEmpty()) editor->insertTextAtCaret({});
    if (target != ClipTarget::Selection) return;
    deleteSelection();
}

// Nothing is deleted while a box is being typed in, even when this is called directly and not
// through menu_clear.
void PatcherComponent::deleteSelection() {
    t_object* ctl = jpatcher_get_controller(patcher);
    if (!ctl || isLocked() || editor) return;
    std::vector<t_atom> boxes = boxAtoms(selectedBoxes);
    std::vector<t_jpatchline*> lines = selectedLineList();
    if (boxes.empty() && lines.empty()) return;
    ViewStep step(ctl, view);
    bool open = false;
    // Boxes and cords take two controller calls, so a transaction joins them into one undo step.
    // With only one kind selected there is a single call and none is opened.
    if (!boxes.empty() && !lines.empty()) {
        jpatchercontroller_begintransaction_localized(ctl, sym("delete"));
        open = true;
    }
    // `open` is still false here only if no cords are selected as well, so bridging needs exactly
    // one box, nothing else, and Shift held down.
    if (!open && boxes.size() == 1 && juce::ModifierKeys::currentModifiers.isShiftDown() &&
        canBoxBeExtracted(patcher, selectedBoxes[0]->box)) {
        jpatchercontroller_begintransaction_localized(ctl, sym("extract"));
        open = true;
        // Runs before the box is removed, while its cords can still be read; the shared
        // transaction lets one undo bring back both box and cords.
        extractBox(patcher, selectedBoxes[0]->box);
    }
    if (!boxes.empty()) {
        // The selection goes with the boxes; the cords that went with them are not asked for again.
        std::set<t_jbox*> going;
        for (const t_atom& a : boxes) going.insert((t_jbox*)atom_getobj(&a));
        std::vector<t_jpatchline*> left;
        // Drops each cord with an end on a box that is going. With A to B and C to D selected and
        // A deleted, only C to D is left to remove; if none is left, the second call is skipped.
        for (t_jpatchline* l : lines)
            if (!going.count(jpatchline_get_box1(l)) && !going.count(jpatchline_get_box2(l))) left.push_back(l);
        lines = left;
        // This empties the selection, but the atoms in `boxes` were copied before and still name
        // what to remove.
        deselectAllBoxes();
        jpatchercontroller_removeobjects(ctl, (long)boxes.size(), boxes.data());
    }
    if (!lines.empty()) {
        std::vector<t_atom> cords(lines.size());
        for (size_t i = 0; i < lines.size(); i++) atom_setobj(&cords[i], lines[i]);
        jpatchercontroller_removelines(ctl, (long)cords.size(), cords.data());
    }
    // `open` is set by either kind of transaction above, so the one that was begun is ended once,
    // and none is ended otherwise.
    if (open) jpatchercontroller_endtransaction(ctl);
}

void PatcherComponent::menu_dup() {
    if (mapping(*this) || isLocked()) return;
    if (editor) {
        t_jbox* typed = editBox;
        // The id is read before editing ends and the box is looked up by it afterwards, so the old
        // pointer isn't used once endEditBox has run. If the lookup fails, whatever is selected is
        // duplicated.
        t_symbol* id = typed ? typed->id : nullptr;
        endEditBox();
        if (BoxComponent* bc = id ? boxComponentFromBox(jpatcher_getboxfromid(patcher, id)) : nullptr) selectBox(bc, true);
    }
    t_object* ctl = jpatcher_get_controller(patcher);
    if (!ctl || selectedBoxes.isEmpty()) return;
    std::vector<t_atom> atoms = boxAtoms(selectedBoxes);
    t_rect span{0, 0, 0, 0};
    jpatcher_boxspan(patcher, view, (long)atoms.size(), atoms.data(), &span);
    ViewStep step(ctl, view);
    bool repeat = false;
    // After an earlier duplicate the selection is its copies, so the difference of the spans is
    // how far they now lie from their originals. If the originals began at x 100 and the copies
    // are now at 140, dx is 40 and the next copies aim for 180.
    if (lastDuplicateSpan.width != 0 || lastDuplicateSpan.height != 0) {
        double dx = span.x - lastDuplicateSpan.x, dy = span.y - lastDuplicateSpan.y;
        t_rect visible = getVisibleCanvasRect();
        double x = span.x + dx, y = span.y + dy;
        // Only the top left corner has to be in view. If it would fall outside, the controller's
        // usual placing is used, so repeated duplicates don't walk off the screen.
        if (x >= visible.x && y >= visible.y && x < visible.x + visible.width && y < visible.y + visible.height) {
            jpatcher_setoffset(patcher, dx, dy);
            jpatchercontroller_disableoffset(ctl, 1);
            repeat = true;
        }
    }
    deselectAllLines();
    std::set<t_jbox*> before = allBoxes(patcher);
    jpatchercontroller_duplicateboxes(ctl, (long)atoms.size(), atoms.data());
    // The offset is kept on the patcher, so it is put back to zero or later steps could pick it
    // up. Switching disableoffset off again is harmless when there was no repeat.
    if (repeat) jpatcher_setoffset(patcher, 0, 0);
    jpatchercontroller_disableoffset(ctl, 0);
    std::set<t_jbox*> after = allBoxes(patcher);
    // Unlike paste, this clears the selection even if no copy appears; `atoms` was built earlier
    // and is not affected.
    deselectAllBoxes();
    for (t_jbox* b : after)
        if (!before.count(b))
            if (BoxComponent* bc = boxComponentFromBox(b)) selectBox(bc, true);
    // Stores the span of the originals, not of the copies, which is what the next call measures
    // from. It comes last so that a selection notice sent while the copies are selected can't zero
    // it again.
    lastDuplicateSpan = span;
}

} // namespace kelview
