// The canvas's mouse gestures in an unlocked view: selection, the rubber band, moving
// the selection and drawing cords. Each gesture is one controller transaction.
#include "ui/view/view_impl.h"
#include "ui/view/overlays.h"

#include "graphics/jgraphics_juce.h"
#include "ui/view/canvaslisteners.h"
#include "ui/widgets/interface/kel_interface.h"

#include "kernel/kel_attr.h"
#include "kernel/kel_post.h"
#include "patcher/kel_controller.h"
#include "prefs/kel_prefs.h"
#include "ui/view/kel_mousegesture.h"
#include "ui/widgets/interaction/kel_interaction.h"

#include <cmath>
#include <utility>
#include <vector>

namespace kelview {

namespace {

PressModifiers modifiersOf(const juce::MouseEvent& e) {
    PressModifiers m;
    m.shift = e.mods.isShiftDown();
    m.command = e.mods.isCommandDown();
    m.option = e.mods.isAltDown();
    m.rightButton = e.mods.isPopupMenu() && !e.mods.isCommandDown();
    return m;
}

t_symbol* rectAttr(const PatcherComponent& c) {
    return gensym(c.isPresentation() ? "presentation_rect" : "patching_rect");
}

} // namespace

void PatcherComponent::beginSizing(const juce::MouseEvent& e, BoxComponent* bc, int mode) {
    if (mouseDownInProgress && !insideMouseDownForEvent(e)) return;
    gesture = Gesture{};
    componentPositionToCanvas(e.eventComponent, e.x, e.y, gesture.x0, gesture.y0);
    lastMousePosition = {gesture.x0, gesture.y0};
    mouseDownInProgress = true, mouseDownSourceIndex = e.source.getIndex(), mouseDownSourceType = e.source.getType();
    lockedAtMouseDown = isLocked(), mouseDownHandled = false;
    gesture.kind = (int)kelview::Gesture::SizeBoxes;
    gesture.box = bc, gesture.active = true;
    mouseDownKind = (int)HitKind::Handle, mouseDownIndex = mode, mouseDownModifiers = e.mods, clickedItem = bc;
    callListeners([&](PatcherComponentListener& l) { l.mouseDownOverBox(this); });
}

// A cord component about to go: nothing may keep pointing at it.
void PatcherComponent::forgetLine(PatchlineComponent* lc) {
    callListeners([&](PatcherComponentListener& L) { L.freeingLine(this, lc); });
    if (mouseNearComponent.getComponent() == lc) updateMouseNearParameters(0, nullptr, 0);
    selectedLines.deselect(lc);
    if (gesture.line == lc) gesture.line = nullptr;
    if (dragSegmentLine == lc) dragSegmentLine = nullptr, segmentDragPending = false;
    if (dragOverLine == lc) dragOverLine = nullptr, dragOverBox = nullptr;
}

namespace {
juce::Rectangle<float> contentArea(PatcherComponent& pc, juce::Component& content, const t_rect& r) {
    int x0, y0, x1, y1;
    pc.canvasToComponentPosition(&content, r.x, r.y, x0, y0);
    pc.canvasToComponentPosition(&content, r.x + r.width, r.y + r.height, x1, y1);
    return juce::Rectangle<int>(x0, y0, x1 - x0, y1 - y0).toFloat();
}
} // namespace

void PatcherComponent::paintSelection(juce::Graphics& g, juce::Component& content) {
    if (isLocked() || snapshotting) return;
    juce::Colour c(s_selectionARGB);
    // No outline while boxes move or change size, around a box being typed into, or around
    // one that draws its own selection; under the auto-lock rule a faint wide one shows
    // where a press would edit a box. The boxes' outlines take the boxes' own selection
    // colour, looked up as they are painted; the rubber band the canvas's.
    if (!gesture.movingBoxes && !gesture.sizingBoxes) {
        float z = (float)getZoomFactor();
        t_jrgba on{c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), 1}, off{};
        static t_symbol* const boxSelection = gensym("patcher_box_selection");
        jcolor_getcolor(boxSelection, &on, &off);
        juce::Colour outline = juce_color_from_jrgba(&on);
        g.setColour(outline);
        for (BoxComponent* bc : selectedBoxes)
            if (bc->isVisible() && !bc->isEditing() && !bc->selectionAware())
                g.drawRect(contentArea(*this, content, bc->boxRect()).expanded(2.0f), 2.0f);
        if (getAutoLockUnselected()) {
            g.setColour(outline.withAlpha(0.4f));
            for (auto& [b, bc] : boxComponentTable)
                if (bc->editHover && bc->isVisible() && !isBoxSelected(bc) && !bc->isEditing() &&
                    !bc->selectionAware())
                    g.drawRect(contentArea(*this, content, bc->boxRect()).expanded(4.0f * z), 4.0f * z);
        }
    }
    g.setColour(c);
    if (gesture.rubberBandActive) {
        juce::Rectangle<float> band = contentArea(*this, content, gesture.dragRect);
        g.setColour(c.withMultipliedAlpha(0.15f));
        g.fillRect(band);
        g.setColour(c);
        g.drawRect(band, 1.0f);
    }
}

void PatcherComponent::repaintDragRect(const t_rect& r) {
    if (r.width <= 0 && r.height <= 0) return;
    juce::Component* content = getContentComponent();
    content->repaint(contentArea(*this, *content, r).expanded(2.0f).getSmallestIntegerContainer());
}

// Shift-dropping a box without cords onto a cord puts it between the cord's ends: the
// cord found under the centre of the box's first inlet, and both ends able to connect.
t_jpatchline* PatcherComponent::cordUnderDroppedBox(BoxComponent* bc, long* segment) {
    if (!bc || isPresentation() || selectedBoxes.size() != 1 || selectedBoxes[0] != bc) return nullptr;
    t_jbox* b = bc->box;
    long out = 0, in = 0;
    if (jbox_numinlets(b) < 1 || jbox_numoutlets(b) < 1) return nullptr;
    if (jpatcher_getboxconnectioncounts(patcher, b, &out, &in) != 0 || out || in) return nullptr;
    t_rect r = bc->boxRect(), tab{};
    if (jbox_ioplacement(b, view, 0, &tab, nullptr, 0) != 0) return nullptr;
    t_jpatchline* line = nullptr;
    long part = 0;
    if (jpatcher_hittest_line(patcher, view, &line, &part, r.x + tab.x + tab.width / 2, r.y + tab.y + tab.height / 2) != 0 ||
        !line)
        return nullptr;
    t_jbox* src = jpatchline_get_box1(line);
    t_jbox* dst = jpatchline_get_box2(line);
    if (!jbox_outletcanconnecttoinlet(b, src, jpatchline_get_outletnum(line), 0) ||
        !jbox_outletcanconnecttoinlet(dst, b, 0, jpatchline_get_inletnum(line)))
        return nullptr;
    if (segment) *segment = part;
    return line;
}

// The cord under a canvas point: a selected one first, so that of crossing cords the one
// being worked on keeps the mouse.
PatchlineComponent* PatcherComponent::getPatchLineForMouseEvent(double x, double y, long* segment) const {
    // Over an end handle: that end of its cord.
    if (PatchlineHandleComponent* h = getActivePatchlineHandleComponent(); h && h->lineComponent) {
        if (segment) *segment = h->getIsOnOutletSide() ? 0 : jpatchline_get_nummidpoints(h->lineComponent->line);
        return h->lineComponent;
    }
    for (PatchlineComponent* lc : selectedLines)
        if (lc->isVisible() && lc->hitsCanvasPoint(x, y, segment)) return lc;
    return lineAtCanvasPoint(x, y, segment);
}

// A box with an annotation shows it in the clue window while the mouse is over it, under
// the object's "annotation_name", else the box's description (with its scripting name).
void BoxComponent::showAnnotation() {
    const char* text = jbox_get_annotation(box);
    if (!text || !*text) return;
    std::string headline;
    long isusertext = 1;
    static t_symbol* const annotation_name = gensym("annotation_name");
    static t_symbol* const invisible = gensym("invisible");
    t_object* o = jbox_get_object(box);
    if (o && object_attr_get(o, annotation_name))
        if (t_symbol* n = object_attr_getsym(o, annotation_name); n && *n->s_name) {
            headline = n->s_name;
            // A name the object keeps out of sight is its own text, not the person's.
            if (object_attr_attr_getlong(o, annotation_name, invisible)) isusertext = 0;
        }
    if (headline.empty()) {
        t_symbol* var = jbox_get_varname(box);
        if (var && *var->s_name) headline = std::string(object_classname(o ? o : (t_object*)box)->s_name) + " (" + var->s_name + ")";
        else headline = jbox_getdescription(box)->s_name;
    }
    clueWriteText(headline.c_str(), text, isusertext);
    annotationShown = true;
}

// ---- what is near the mouse ----

void PatcherComponent::updateMouseNearParameters(int kind, juce::Component* c, long index) {
    if (kind == mouseNearKind && c == mouseNearComponent.getComponent() && index == mouseNearIndex) return;
    // The exit is heard while the old target is still held, the enter once the new one is.
    switch ((HitKind)mouseNearKind) {
    case HitKind::LockedBox: callListeners([&](PatcherComponentListener& l) { l.mouseExitBox(this); }); break;
    case HitKind::Inlet: callListeners([&](PatcherComponentListener& l) { l.mouseExitInletArea(this); }); break;
    case HitKind::Outlet: callListeners([&](PatcherComponentListener& l) { l.mouseExitOutletArea(this); }); break;
    case HitKind::Line: callListeners([&](PatcherComponentListener& l) { l.mouseExitLine(this); }); break;
    case HitKind::LineLocked: callListeners([&](PatcherComponentListener& l) { l.mouseExitLineLocked(this); }); break;
    default: break;
    }
    mouseNearKind = kind, mouseNearComponent = c, mouseNearIndex = index;
    switch ((HitKind)kind) {
    case HitKind::LockedBox: callListeners([&](PatcherComponentListener& l) { l.mouseEnterBox(this); }); break;
    case HitKind::Inlet: callListeners([&](PatcherComponentListener& l) { l.mouseEnterInletArea(this); }); break;
    case HitKind::Outlet: callListeners([&](PatcherComponentListener& l) { l.mouseEnterOutletArea(this); }); break;
    case HitKind::Line: callListeners([&](PatcherComponentListener& l) { l.mouseEnterLine(this); }); break;
    case HitKind::LineLocked: callListeners([&](PatcherComponentListener& l) { l.mouseEnterLineLocked(this); }); break;
    default: break;
    }
}

// Hovering is heard only between presses, and only from pointers that can hover.
static bool hovers(const juce::MouseEvent& e) { return e.source.canHover() && !e.mods.isAnyMouseButtonDown(); }

// Between presses the loose end of a cord laid by clicks follows the mouse.
bool PatcherComponent::followPending(const juce::MouseEvent& e) {
    if (pendingLines.empty()) return false;
    double x, y;
    componentPositionToCanvas(e.eventComponent, e.x, e.y, x, y);
    addMousePositionToHistory(x, y);
    updatePendingLinesEndpoint(x, y);
    return true;
}

void PatcherComponent::canvasMouseMove(const juce::MouseEvent& e) {
    if (!hovers(e) || gesture.active) return;
    freeInspectorButtonIfSafe();
    if (followPending(e)) return;
    double x, y;
    componentPositionToCanvas(e.eventComponent, e.x, e.y, x, y);
    long segment = 0;
    if (PatchlineComponent* l = getPatchLineForMouseEvent(x, y, &segment)) {
        updateMouseNearParameters((int)(isLocked() ? HitKind::LineLocked : HitKind::Line), l, segment);
        if (!isLocked()) callListeners([&](PatcherComponentListener& L) { L.mouseMoveOverLine(this); });
        static t_symbol* const lockededit = gensym("lockededit");
        if (isLocked() && object_attr_getlong(patcher, lockededit)) lockedLineEditMouseMove(e);
        return;
    }
    updateMouseNearParameters(0, nullptr, 0);
    if (isLocked()) return;
    bool w = false, h = false, device = false;
    canSizeOpenRect(x, y, w, h, device);
    getContentComponent()->setMouseCursor(w && h ? juce::MouseCursor::BottomRightCornerResizeCursor
                                          : w    ? juce::MouseCursor::RightEdgeResizeCursor
                                          : h    ? juce::MouseCursor::BottomEdgeResizeCursor
                                                 : juce::MouseCursor::NormalCursor);
}

void PatcherComponent::canvasMouseExit(const juce::MouseEvent& e) {
    if (!hovers(e) || gesture.active || !pendingLines.empty()) return;
    tellHolderOfTheMouse(false);
    // Onto one of its boxes: that box takes over the hover.
    if (mouseNearComponent.getComponent() && dynamic_cast<BoxComponent*>(mouseNearComponent.getComponent())) return;
    updateMouseNearParameters(0, nullptr, 0);
}

bool PatcherComponent::boxMouseEnter(const juce::MouseEvent& e, BoxComponent* bc) {
    if (!bc) return false;
    bool toObject = isLocked() || (getAutoLockUnselected(bc->box) && !isBoxSelected(bc));
    boxMouseMove(e, bc);
    return toObject;
}

// In an unlocked canvas the box's inlets and outlets are near the mouse, else the box
// itself; a cord over the box wins over its body. A locked box's object hears the move, as
// does an unselected one under the auto-lock rule.
bool PatcherComponent::boxMouseMove(const juce::MouseEvent& e, BoxComponent* bc) {
    if (gesture.active) return isLocked();
    if (!bc || followPending(e)) return false;
    if (isLocked()) {
        if (hovers(e)) updateMouseNearParameters(0, nullptr, 0);
        return true;
    }
    if (!hovers(e)) return false;
    double x, y;
    componentPositionToCanvas(e.eventComponent, e.x, e.y, x, y);
    long hit = 0, index = 0;
    jbox_hittest(bc->box, view, kel_modifiers_from_juce_modifier_keys(e.mods, 0), &hit, &index, x, y);
    bool toObject = getAutoLockUnselected() && (hit == JBOX_HIT_CONTENT || hit == JBOX_HIT_FRAME) && bc->messageTarget(gensym("mousemove")) &&
                    zgetfn(bc->messageTarget(gensym("mousemove")), gensym("mousemove"));
    long segment = 0;
    if (hit != JBOX_HIT_INLET && hit != JBOX_HIT_OUTLET)
        if (PatchlineComponent* l = getPatchLineForMouseEvent(x, y, &segment)) {
            freeInspectorButtonIfSafe();
            updateMouseNearParameters((int)HitKind::Line, l, segment);
            return toObject;
        }
    int kind = hit == JBOX_HIT_INLET ? (int)HitKind::Inlet : hit == JBOX_HIT_OUTLET ? (int)HitKind::Outlet : (int)HitKind::LockedBox;
    updateInspectorButton(bc, kind, e);
    updateMouseNearParameters(kind, bc, kind == (int)HitKind::LockedBox ? 0 : index);
    return toObject;
}

bool PatcherComponent::boxMouseExit(const juce::MouseEvent& e, BoxComponent* bc) {
    if (gesture.active) return isLocked();
    if (!hovers(e) || !pendingLines.empty()) return isLocked();
    if (mouseNearComponent.getComponent() == bc) updateMouseNearParameters(0, nullptr, 0);
    bool toObject = (view && asView(view)->unlockedinteraction) || (bc && getAutoLockUnselected(bc->box)) || isLocked();
    if (!toObject && bc) bc->setMouseCursor(juce::MouseCursor::NormalCursor);
    return toObject;
}

// ---- the patcher's opening rectangle ----

// Its right and bottom edges can be dragged on an unlocked canvas; the view's owner may
// refuse either (refusing the height sizes the device width instead).
bool PatcherComponent::canSizeOpenRect(double x, double y, bool& sizeWidth, bool& sizeHeight, bool& deviceMode) {
    char allowWidth = 1, allowHeight = 1;
    deviceMode = false;
    static t_symbol* const cansizeopenrect = gensym("cansizeopenrect");
    if (t_object* owner = view ? asView(view)->owner : nullptr)
        if (method m = zgetfn(owner, cansizeopenrect)) ((void* (*)(t_object*, char*, char*))m)(owner, &allowWidth, &allowHeight);
    if (!allowHeight) deviceMode = true;
    t_rect open = patcher->openrect;
    static t_symbol* const deviceheight = gensym("deviceheight");
    double dh = deviceMode && object_attr_get(patcher, deviceheight) ? object_attr_getfloat(patcher, deviceheight) : 0;
    double w = deviceMode ? patcher->devicewidth : open.width, h = deviceMode ? dh : open.height;
    openRectEdges(w, h, x, y, allowWidth != 0, allowHeight != 0, sizeWidth, sizeHeight);
    return sizeWidth || sizeHeight;
}

void PatcherComponent::sizeOpenRect(double dx, double dy) {
    t_object* ctl = jpatcher_get_controller(patcher);
    if (!ctl) return;
    const t_rect& s = gesture.openRectStart;
    double w = gesture.openRectSizingWidth ? std::max(5.0, s.width + dx) : s.width;
    double h = gesture.openRectSizingHeight ? std::max(5.0, s.height + dy) : s.height;
    t_atom av[4];
    if (gesture.openRectDeviceMode) {
        atom_setfloat(av, w);
        jpatchercontroller_setpatcherattr(ctl, gensym("devicewidth"), 1, av);
    } else {
        atom_setfloat(av, s.x), atom_setfloat(av + 1, s.y), atom_setfloat(av + 2, w), atom_setfloat(av + 3, h);
        jpatchercontroller_setpatcherattr(ctl, gensym("openrect"), 4, av);
    }
    getSizingListener().sizedOpenRect();
    callListeners([&](PatcherComponentListener& l) { l.sizedOpenRect(this); });
}

// ---- double clicks on boxes ----

// Locked (or with Command, or the box in use) the object hears it, and under the auto-lock
// rule a box that wants double clicks; unlocked, a double click types into an object box
// by its second click's release.
bool PatcherComponent::boxMouseDoubleClick(const juce::MouseEvent& e, BoxComponent* bc) {
    if (!bc) return false;
    if (e.source.getType() != juce::MouseInputSource::InputSourceType::mouse) return isLocked();
    // Unlocked, a double click singles one box of a group out: later clicks take single boxes.
    if (!isLocked() && !e.mods.isCommandDown()) {
        if (jboxgroup_boxisgrouped(bc->box)) {
            deselectAllBoxes();
            groupIndividualSelection = bc;
            selectBox(bc, true);
            return false;
        }
        groupIndividualSelection = nullptr;
    }
    return isLocked() || e.mods.isCommandDown() || currentUseBox.getComponent() == bc ||
           (getAutoLockUnselected() && bc->boxWantsDoubleClick());
}

// ---- presses ----

// The pressed box goes before its release, and with it the toolkit's pointer tracking: the
// canvas sends itself the release the pointer that pressed would send, at the press, so the
// gesture ends as any release ends it (its move or size one closed undo step, "enddrag"
// told). The box itself counts as gone: nothing is typed into, dropped or selected by it.
void PatcherComponent::releaseFreedBox(BoxComponent* bc) {
    auto& desktop = juce::Desktop::getInstance();
    juce::MouseInputSource source = desktop.getMainMouseSource();
    if (mouseDownSourceType != juce::MouseInputSource::InputSourceType::mouse)
        for (const juce::MouseInputSource& s : desktop.getMouseSources())
            if (s.getType() == mouseDownSourceType && s.getIndex() == mouseDownSourceIndex) source = s;
    int px = 0, py = 0;
    canvasToComponentPosition(bc, mouseDownPosition.x, mouseDownPosition.y, px, py);
    const juce::Point<float> at((float)px, (float)py);
    const juce::Time now = juce::Time::getCurrentTime();
    const juce::MouseEvent e(source, at, mouseDownModifiers, juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, bc, bc, now, at, now, 1,
                             false);
    clickedItem = nullptr;
    if (dragOverBox.getComponent() == bc) clearDragBoxOverLineState();
    // A cord still held at the box would be finished from a box that is no more.
    for (t_jpatchline* l : pendingLines)
        if (jpatchline_get_box1(l) == bc->box || jpatchline_get_box2(l) == bc->box) {
            abandonPendingLine(true);
            break;
        }
    gestureMouseUp(e);
}

// ---- moving and sizing boxes ----

namespace {
// The gesture's one transaction, begun by its first step.
void openTransaction(PatcherComponent::Gesture& g, t_object* ctl, const char* name) {
    if (g.transactionOpen) return;
    jpatchercontroller_begintransaction_localized(ctl, gensym(name));
    g.transactionOpen = true;
}
void setBoxRect(t_object* ctl, t_jbox* b, t_symbol* attr, const t_rect& r) {
    t_atom a;
    atom_setobj(&a, b);
    jpatchercontroller_setboxrect(ctl, 0, &a, attr, &r);
}
// The "start_" properties of a box component: its rectangle and font size as the move or
// size began, read back at each step and removed when the gesture ends.
const juce::Identifier& startX() { static const juce::Identifier i("start_x"); return i; }
const juce::Identifier& startY() { static const juce::Identifier i("start_y"); return i; }
const juce::Identifier& startWidth() { static const juce::Identifier i("start_width"); return i; }
const juce::Identifier& startHeight() { static const juce::Identifier i("start_height"); return i; }
const juce::Identifier& startFontsize() { static const juce::Identifier i("start_fontsize"); return i; }
void noteStart(BoxComponent* bc, const t_rect& r) {
    auto& p = bc->getProperties();
    p.set(startX(), r.x), p.set(startY(), r.y), p.set(startWidth(), r.width), p.set(startHeight(), r.height);
}
// The start a component holds (0 where a property is missing).
t_rect startOf(BoxComponent* bc) {
    auto& p = bc->getProperties();
    return t_rect{(double)p.getWithDefault(startX(), 0.0), (double)p.getWithDefault(startY(), 0.0),
                  (double)p.getWithDefault(startWidth(), 0.0), (double)p.getWithDefault(startHeight(), 0.0)};
}
std::vector<t_jbox*> boxesOf(const juce::Array<BoxComponent*>& list) {
    std::vector<t_jbox*> out;
    for (BoxComponent* bc : list) out.push_back(bc->box);
    return out;
}
std::vector<t_atom> atomsFor(const std::vector<t_jbox*>& boxes) {
    std::vector<t_atom> atoms(boxes.size());
    for (size_t i = 0; i < boxes.size(); i++) atom_setobj(&atoms[i], boxes[i]);
    return atoms;
}
// The box the snapping and its report go by: the pressed one when it is among those moved
// or sized; otherwise (an Option copy drags the copies) the one nearest their top-left corner.
t_jbox* referenceBox(PatcherComponent& pc, const juce::Array<BoxComponent*>& current) {
    const PatcherComponent::Gesture& g = pc.gesture;
    if (current.contains(g.box)) return g.box->box;
    if (current.isEmpty()) return nullptr;
    std::vector<t_atom> atoms((size_t)current.size());
    for (int i = 0; i < current.size(); i++) atom_setobj(&atoms[(size_t)i], current[i]->box);
    t_rect span{};
    t_jbox* nearest = nullptr;
    if (jpatcher_boxspan(pc.patcher, pc.view, (long)atoms.size(), atoms.data(), &span) == 0)
        jpatcher_nearestbox(pc.patcher, pc.view, (long)atoms.size(), atoms.data(), &nearest, span.x, span.y);
    return nearest ? nearest : current.getFirst()->box;
}
// The boxes of a gesture, last atom first, each noting where it starts.
void noteCurrentBoxes(PatcherComponent& pc, long count, t_atom* list) {
    t_symbol* attr = rectAttr(pc);
    pc.currentBoxes.clearQuick();
    for (long i = count; --i >= 0;) {
        BoxComponent* bc = pc.boxComponentFromBox(jpatcher_boxfromatom(pc.patcher, list + i));
        t_rect r{};
        if (!bc || jbox_get_rect_for_sym(bc->box, attr, &r) != 0) continue;
        noteStart(bc, r);
        pc.currentBoxes.add(bc);
        bc->repaint();
    }
}
bool movesLeftEdge(int m) { return m == 0 || m == 6 || m == 7; }
bool movesRightEdge(int m) { return m == 2 || m == 3 || m == 4; }
bool movesTopEdge(int m) { return m == 0 || m == 1 || m == 2; }
bool movesBottomEdge(int m) { return m == 4 || m == 5 || m == 6; }
} // namespace

// The children of the hide-when-dragging layer (handles, frames) go while boxes move,
// but the one the mouse holds.
void setVisibleOnAllChildComponents(juce::Component* layer, bool visible) {
    for (juce::Component* c : layer->getChildren())
        if (visible || !c->isMouseButtonDown()) c->setVisible(visible);
}

// The canvas grows again to what the boxes span once the gesture is over.
void PatcherComponent::resumeBounds() {
    suspendBoundsUpdate = false;
    updateBoundsSoon();
}

long PatcherComponent::getCurrentBoxes(long* count, t_atom** boxes) const {
    if (!count || !boxes) return -1;
    long n = currentBoxes.size();
    if (*count == 0) {
        *count = n;
        if (n == 0) return 0;
        *boxes = (t_atom*)sysmem_newptr(sizeof(t_atom) * (size_t)n);
        if (!*boxes) return -1;
    } else if (*count < n) {
        return -1;
    }
    for (long i = 0; i < n; i++) atom_setobj(*boxes + i, currentBoxes[(int)i]->box);
    return 0;
}

// One transaction from the first step to the release; every step is snapped within it and
// then told to the listeners.
void PatcherComponent::beginMoveSelectedBoxes(bool byMouse) {
    if (selectedBoxes.isEmpty()) return;
    std::vector<t_atom> atoms = atomsFor(boxesOf(selectedBoxes));
    beginMoveBoxes((long)atoms.size(), atoms.data(), "move", byMouse);
}

void PatcherComponent::beginMoveBoxes(long count, t_atom* list, const char* name, bool byMouse) {
    t_object* ctl = jpatcher_get_controller(patcher);
    if (!ctl || count <= 0 || !list) return;
    if (gesture.movingBoxes) {
        endMoveBoxes();
        return;
    }
    openTransaction(gesture, ctl, (std::string(name) + (count == 1 ? "box" : "boxes")).c_str());
    noteCurrentBoxes(*this, count, list);
    gesture.movingBoxes = true;
    hoveredPortsChanged();
    firstMoveStep = true;
    setVisibleOnAllChildComponents(&hideWhenDraggingLayer, false);
    getSizingListener().moveBoxBegin(byMouse, referenceBox(*this, currentBoxes));
    callListeners([&](PatcherComponentListener& l) { l.moveBoxBegin(this, byMouse); });
    if (view) object_notify(view, gensym("startmoveboxes"), nullptr);
    suspendBoundsUpdate = true;
}

void PatcherComponent::moveBoxes(double dx, double dy) {
    t_object* ctl = jpatcher_get_controller(patcher);
    if (!gesture.movingBoxes || currentBoxes.isEmpty() || !ctl) return;
    juce::ModifierKeys m = juce::ModifierKeys::currentModifiers;
    int still = axisLock(dx, dy, m.isShiftDown(), m.isCommandDown());
    t_symbol* attr = rectAttr(*this);
    // An Option copy keeps both its rectangles together.
    static t_symbol* const patching_rect = gensym("patching_rect");
    static t_symbol* const presentation_rect = gensym("presentation_rect");
    bool both = gesture.optionDuplicated;
    bool patching = both || attr == patching_rect;
    t_rect firstBefore{};
    t_jbox* first = currentBoxes.getFirst()->box;
    if (patching) jbox_get_rect_for_sym(first, patching_rect, &firstBefore);
    for (BoxComponent* bc : currentBoxes) {
        t_rect s = startOf(bc);
        for (t_symbol* a : {attr, attr == patching_rect ? presentation_rect : patching_rect}) {
            if (a != attr && !both) continue;
            t_rect r{};
            jbox_get_rect_for_sym(bc->box, a, &r);
            r.x = s.x + dx, r.y = s.y + dy;
            setBoxRect(ctl, bc->box, a, r);
        }
    }
    std::vector<t_jbox*> moved = boxesOf(currentBoxes);
    getSizingListener().movedBox(moved, referenceBox(*this, currentBoxes), still != 1, still != 2);
    callListeners([&](PatcherComponentListener& l) { l.movedBox(this); });
    // Bend points of cords between moved boxes go along, by what the first box moved
    // (after snapping).
    if (patching) {
        t_rect firstAfter{};
        jbox_get_rect_for_sym(first, patching_rect, &firstAfter);
        double ddx = firstAfter.x - firstBefore.x, ddy = firstAfter.y - firstBefore.y;
        std::vector<t_atom> atoms = atomsFor(moved);
        long n = (long)atoms.size();
        t_atom* lines = nullptr;
        if ((ddx != 0 || ddy != 0) && jpatcher_getfullyconnectedlines(patcher, n, atoms.data(), &n, &lines) == 0 && lines) {
            for (long i = 0; i < n; i++) {
                auto* l = (t_jpatchline*)atom_getobj(lines + i);
                if (!l || jpatchline_get_nummidpoints(l) <= 0) continue;
                jpatchercontroller_movelines(ctl, firstMoveStep, 1, lines + i, ddx, ddy);
            }
            sysmem_freeptr(lines);
        }
    }
    firstMoveStep = false;
    updateDragoverFeedback(false);
}

void PatcherComponent::endMoveBoxes() {
    if (gesture.movingBoxes) {
        if (sizingListener) sizingListener->moveBoxEnd();
        callListeners([&](PatcherComponentListener& l) { l.moveBoxEnd(this); });
        gesture.movingBoxes = false;
        hoveredPortsChanged();
        if (view) object_notify(view, gensym("endmoveboxes"), nullptr);
    }
    updateDragoverFeedback(true);
    finishMoveOrSizeObjects();
    setVisibleOnAllChildComponents(&hideWhenDraggingLayer, true);
    for (PatchlineComponent* lc : selectedLines) lc->repaint();
}

void PatcherComponent::beginSizeSelectedBoxes(bool byMouse, int mode) {
    if (selectedBoxes.isEmpty()) return;
    std::vector<t_atom> atoms = atomsFor(boxesOf(selectedBoxes));
    beginSizeBoxes((long)atoms.size(), atoms.data(), byMouse, mode);
}

void PatcherComponent::beginSizeBoxes(long count, t_atom* list, bool byMouse, int mode) {
    t_object* ctl = jpatcher_get_controller(patcher);
    if (!ctl || count <= 0 || !list) return;
    if (gesture.sizingBoxes) endSizeBoxes();
    openTransaction(gesture, ctl, count == 1 ? "sizebox" : "sizeboxes");
    noteCurrentBoxes(*this, count, list);
    gesture.sizingBoxes = true;
    sizingDirection = mode;
    suspendBoundsUpdate = true;
    setVisibleOnAllChildComponents(&hideWhenDraggingLayer, false);
    getSizingListener().sizeBoxBegin(byMouse, referenceBox(*this, currentBoxes));
    callListeners([&](PatcherComponentListener& l) { l.sizeBoxBegin(this, byMouse); });
}

// Each box from its start by the edges the handle moves; Shift (or a box that keeps its
// proportions) holds the start's ratio; a width-only box keeps its height unless Shift
// scales its text along. What the box allows (its minimum, say) keeps the far edges still.
void PatcherComponent::sizeBoxes(double dx, double dy, bool shift) {
    t_object* ctl = jpatcher_get_controller(patcher);
    if (!gesture.sizingBoxes || !ctl) return;
    int mode = sizingDirection;
    const double dL0 = movesLeftEdge(mode) ? dx : 0, dR0 = movesRightEdge(mode) ? dx : 0;
    const double dT0 = movesTopEdge(mode) ? dy : 0, dB0 = movesBottomEdge(mode) ? dy : 0;
    t_symbol* attr = rectAttr(*this);
    static t_symbol* const fontsize = gensym("fontsize");
    for (BoxComponent* bc : currentBoxes) {
        t_jbox* b = bc->box;
        if (jbox_get_nogrow(b)) continue;
        bool growy = jbox_get_growy(b) != 0, growboth = jbox_get_growboth(b) != 0;
        bool keepAspect = shift || (growy && !growboth);
        bool widthOnly = !growy && !growboth;
        bool scaleFont = widthOnly && shift && object_attr_get(b, fontsize);
        t_rect start = startOf(bc), proposal{};
        double dL = dL0, dR = dR0, dT = dT0, dB = dB0;
        for (int pass = 0; pass < 2; pass++) {
            double left = start.x + dL, top = start.y + dT, right = start.x + start.width + dR,
                   bottom = start.y + start.height + dB;
            if (keepAspect) constrainAspectRatio(mode, left, top, right, bottom, start);
            proposal = t_rect{left, top, right - left, bottom - top};
            if (widthOnly && !scaleFont) proposal.y = start.y, proposal.height = start.height;
            t_rect checked = proposal;
            jbox_checksize(b, attr, &checked);
            bool changed = false;
            if (checked.width != proposal.width) {
                double d = checked.width - proposal.width;
                movesLeftEdge(mode) ? dL -= d : dR += d;
                changed = true;
            }
            if (checked.height != proposal.height) {
                double d = checked.height - proposal.height;
                movesTopEdge(mode) ? dT -= d : dB += d;
                changed = true;
            }
            if (!changed) break;
            if (pass == 1) proposal = checked;
        }
        double startFont = (double)bc->getProperties().getWithDefault(startFontsize(), 0.0);
        if (scaleFont) {
            if (startFont == 0) bc->getProperties().set(startFontsize(), jbox_get_fontsize(b));
            setBoxRect(ctl, b, attr, proposal);
            // The text follows from the start: the ratio of the widths.
            double font = (double)bc->getProperties()[startFontsize()];
            if (start.width > 0) jbox_set_fontsize(b, font * proposal.width / start.width);
        } else {
            if (startFont > 0 && jbox_get_fontsize(b) != startFont) jbox_set_fontsize(b, startFont);
            setBoxRect(ctl, b, attr, proposal);
        }
    }
    getSizingListener().sizedBox(boxesOf(currentBoxes), referenceBox(*this, currentBoxes), mode);
    callListeners([&](PatcherComponentListener& l) { l.sizedBox(this); });
    updateDragoverFeedback(false);
}

void PatcherComponent::endSizeBoxes() {
    if (gesture.sizingBoxes) {
        if (sizingListener) sizingListener->sizeBoxEnd();
        callListeners([&](PatcherComponentListener& l) { l.sizeBoxEnd(this); });
        gesture.sizingBoxes = false;
        sizingDirection = 9;
    }
    setVisibleOnAllChildComponents(&hideWhenDraggingLayer, true);
    updateDragoverFeedback(true);
    finishMoveOrSizeObjects();
}

// The common end of a move or a size: the starts go from the components, a scaled font is
// recorded with its box, and the canvas follows the boxes again (scrolling to them when
// they ended outside the view).
void PatcherComponent::finishMoveOrSizeObjects() {
    if (currentBoxes.isEmpty()) return;
    std::vector<t_atom> atoms = atomsFor(boxesOf(currentBoxes));
    t_rect span{};
    bool hasSpan = jpatcher_boxspan(patcher, view, (long)atoms.size(), atoms.data(), &span) == 0;
    t_object* ctl = jpatcher_get_controller(patcher);
    t_symbol* attr = rectAttr(*this);
    for (int i = currentBoxes.size(); --i >= 0;) {
        BoxComponent* bc = currentBoxes[i];
        auto& p = bc->getProperties();
        double font = (double)p.getWithDefault(startFontsize(), 0.0);
        t_rect start = startOf(bc);
        if (ctl && font > 0) jpatchercontroller_finishmoveorsizebox(ctl, bc->box, attr, &start, font);
        for (auto* id : {&startFontsize(), &startX(), &startY(), &startWidth(), &startHeight()}) p.remove(*id);
        bc->repaint();
    }
    currentBoxes.clearQuick();
    suspendBoundsUpdate = false;
    t_rect visible = getVisibleCanvasRect();
    bool seen = hasSpan && span.x <= visible.x + visible.width && visible.x <= span.x + span.width &&
                span.y <= visible.y + visible.height && visible.y <= span.y + span.height;
    if (!hasSpan || seen) updateBoundsSoon();
    else {
        doUpdateBounds();
        scrollViewportToShow(span, true);
    }
}

// Option-dragging copies the selection once, exactly over itself, and drags the copies.
void PatcherComponent::duplicateSelectionInPlace() {
    t_object* ctl = jpatcher_get_controller(patcher);
    gesture.optionDuplicated = true;
    if (!ctl || selectedBoxes.isEmpty()) return;
    if (!gesture.transactionOpen) {
        jpatchercontroller_begintransaction_command(ctl, gensym("dup"));
        gesture.transactionOpen = true;
    }
    std::vector<t_atom> atoms((size_t)selectedBoxes.size());
    for (int i = 0; i < selectedBoxes.size(); i++) atom_setobj(&atoms[(size_t)i], selectedBoxes[i]->box);
    std::vector<t_jbox*> before;
    for (auto& [b, bc] : boxComponentTable) before.push_back(b);
    long was = jpatchercontroller_disableoffset(ctl, 1);
    jpatchercontroller_duplicateboxes(ctl, (long)atoms.size(), atoms.data());
    jpatchercontroller_disableoffset(ctl, was);
    deselectAllBoxes();
    for (auto& [b, bc] : boxComponentTable)
        if (std::find(before.begin(), before.end(), b) == before.end()) selectBox(bc, true);
}

// ---- a lone box Shift-dragged over a cord ----

void PatcherComponent::handleDragBoxOverLineHitTest(bool shift) {
    clearDragBoxOverLineState();
    if (!shift || selectedBoxes.size() != 1) return;
    BoxComponent* bc = selectedBoxes[0];
    long segment = 0;
    t_jpatchline* line = cordUnderDroppedBox(bc, &segment);
    PatchlineComponent* lc = line ? patchlineComponentFromLine(line) : nullptr;
    if (!lc) return;
    dragOverLine = lc, dragOverBox = bc, dragOverLineSegment = segment;
    lc->setMouseIsOver(true);
    bc->setHilitedInletOutlet(0, false);
    bc->setHilitedInletOutlet(0, true);
    if (BoxComponent* s = boxComponentFromBox(jpatchline_get_box1(line))) s->setHilitedInletOutlet(jpatchline_get_outletnum(line), true);
    if (BoxComponent* d = boxComponentFromBox(jpatchline_get_box2(line))) d->setHilitedInletOutlet(jpatchline_get_inletnum(line), false);
}

// The box goes between the cord's ends in the move's transaction: the cord goes, its source
// reaches the box's first inlet and the box's first outlet its destination, and the old
// bend points are shared at the segment under the box (the first cord takes those before it).
void PatcherComponent::handleDragBoxOverLineMouseUp(t_jpatchline* line, long segment, BoxComponent* bc) {
    t_object* ctl = jpatcher_get_controller(patcher);
    if (!ctl || !line || !bc) return;
    t_jbox *src = jpatchline_get_box1(line), *dst = jpatchline_get_box2(line);
    long outlet = jpatchline_get_outletnum(line), inlet = jpatchline_get_inletnum(line);
    long n = jpatchline_get_nummidpoints(line);
    std::vector<double> pts((size_t)std::max(0L, 2 * n));
    if (n > 0 && object_attr_getdouble_array(line, gensym("midpoints"), (long)pts.size(), pts.data()) != 2 * n) pts.clear();
    t_atom a;
    atom_setobj(&a, line);
    jpatchercontroller_removelines(ctl, 1, &a);
    jpatchercontroller_connectobjects(ctl, src, outlet, bc->box, 0, nullptr);
    jpatchercontroller_connectobjects(ctl, bc->box, 0, dst, inlet, nullptr);
    if (pts.empty()) return;
    size_t split = (size_t)std::clamp(segment, 0L, n) * 2;
    auto give = [&](t_jpatchline* to, size_t from, size_t until) {
        if (!to || from >= until) return;
        std::vector<t_atom> av(until - from);
        for (size_t i = from; i < until; i++) atom_setfloat(&av[i - from], pts[i]);
        jpatchercontroller_setattr(ctl, (t_jbox*)to, gensym("midpoints"), (long)av.size(), av.data());
    };
    give(jpatcher_getpatchline(patcher, src, outlet, bc->box, 0), 0, split);
    give(jpatcher_getpatchline(patcher, bc->box, 0, dst, inlet), split, pts.size());
}

void PatcherComponent::clearDragBoxOverLineState() {
    PatchlineComponent* lc = dragOverLine;
    BoxComponent* bc = dragOverBox.getComponent();
    dragOverLine = nullptr, dragOverBox = nullptr;
    if (!lc) return;
    lc->setMouseIsOver(false);
    if (bc) bc->setHilitedInletOutlet(-1, false), bc->setHilitedInletOutlet(-1, true);
    if (BoxComponent* s = boxComponentFromBox(jpatchline_get_box1(lc->line))) s->setHilitedInletOutlet(-1, true);
    if (BoxComponent* d = boxComponentFromBox(jpatchline_get_box2(lc->line))) d->setHilitedInletOutlet(-1, false);
}

void PatcherComponent::canvasMouseDown(const juce::MouseEvent& e) { gestureMouseDown(e, nullptr); }

namespace {
// A plain click on a box that was selected (or any click, with "selecttextonclick_patching")
// types into its text at the release, unless the box is one of a group or, under the
// auto-lock rule, a box that wants double clicks is clicked again.
bool editsOnRelease(const PatcherComponent& pc, const juce::MouseEvent& e, BoxComponent* bc, bool wasSelected,
                    bool allowEditOnClick) {
    if (!bc || !allowEditOnClick || !(wasSelected || preferences_getlong("selecttextonclick_patching"))) return false;
    if (!bc->canEdit()) return false;
    if (e.mods.isShiftDown() || e.mods.isCtrlDown() || e.mods.isAltDown() || e.mods.isCommandDown()) return false;
    if (jboxgroup_boxisgrouped(bc->box) && pc.getGroupIndividualSelection() == nullptr) return false;
    return !(e.getNumberOfClicks() > 1 && pc.getAutoLockUnselected() && bc->boxWantsDoubleClick());
}
} // namespace

bool PatcherComponent::insideMouseDownForEvent(const juce::MouseEvent& e) const {
    return mouseDownInProgress && e.source.getIndex() == mouseDownSourceIndex;
}

bool PatcherComponent::gestureMouseDown(const juce::MouseEvent& e, BoxComponent* bc, bool allowEditOnClick, bool interacting) {
    // A second finger or pointer waits until the first lets go; a box it presses behaves as locked.
    if (mouseDownInProgress && !insideMouseDownForEvent(e)) return isLocked() || (bc && getAutoLockUnselected(bc->box));
    // The typing of a box ends before the press goes on, so that what it makes is in place
    // before the press selects or moves; the press selects nothing of its own accord.
    if (PatcherComponent* typing = getTopLevelPatcherComponent()->editingCanvas.getComponent(); typing && typing->editor && typing->editBox) {
        const bool pressedTyped = bc && bc->box == typing->editBox;
        t_symbol* id = pressedTyped ? bc->box->id : nullptr;
        juce::Component::SafePointer<PatcherComponent> self(this);
        typing->endEditBox(false);
        // A retyped box is a new one: the press on the old one ends here.
        if (!self || (pressedTyped && (!id || boxComponentFromBox(jpatcher_getboxfromid(patcher, id)) != bc))) return false;
    }
    gesture = Gesture{};
    freeInspectorButtonIfSafe();
    double x, y;
    componentPositionToCanvas(e.eventComponent, e.x, e.y, x, y);
    gesture.x0 = x, gesture.y0 = y;
    mouseDownPosition = {x, y};
    PressContext c;
    c.mods = modifiersOf(e);
    c.locked = isLocked();
    mouseDownInProgress = true;
    // Watchers of the selection (the inspector) wait for the drag's end.
    if (view) object_notify(view, gensym("startdrag"), nullptr);
    mouseDownSourceIndex = e.source.getIndex(), mouseDownSourceType = e.source.getType();
    mouseDownHandled = false;
    clickedItem = bc ? (juce::Component*)bc : (juce::Component*)this;
    lockedAtMouseDown = c.locked;
    mouseDownModifiers = e.mods;
    mouseDownKind = 0, mouseDownIndex = 0;
    lastMousePosition = {x, y};
    mousePositionHistory.clear();
    addMousePositionToHistory(x, y);
    if (!pendingLines.empty() && !c.locked) {
        // The loose ends come to the press first: it may land on an inlet they can reach.
        c.pendingCords = true;
        c.segmentedConnection = segmentedConnection;
        updatePendingLinesEndpoint(x, y);
        c.nearInletOrOutlet = (mouseNearKind == (int)HitKind::Inlet || mouseNearKind == (int)HitKind::Outlet) &&
                              dynamic_cast<BoxComponent*>(mouseNearComponent.getComponent());
        gesture.pending = true;
    }
    if (bc) {
        long hit = 0, index = -1;
        jbox_hittest(bc->box, view, kel_modifiers_from_juce_modifier_keys(e.mods, 0), &hit, &index, x, y);
        c.onBox = true;
        c.kind = hit == JBOX_HIT_INLET     ? HitKind::Inlet
                 : hit == JBOX_HIT_OUTLET  ? HitKind::Outlet
                 : hit == JBOX_HIT_CONTENT ? HitKind::LockedBox
                 : hit == JBOX_HIT_FRAME   ? HitKind::BoxBody
                 : c.locked                ? HitKind::LockedBox
                                           : HitKind::BoxBody;
        c.ignoreClick = jbox_get_ignoreclick(bc->box) != 0;
        c.selected = isBoxSelected(bc);
        // The auto-lock rule covers the box; whether a selected one is operated is the view's.
        c.autoLock = getAutoLockUnselected(bc->box);
        c.interacting = interacting;
        c.currentUseBox = currentUseBox.getComponent() == bc;
        c.operateSelected = !view || asView(view)->operateselected;
        mouseDownIndex = index;
    } else if (!c.locked && !c.pendingCords && !getPatchLineForMouseEvent(x, y)) {
        setCurrentUseBox(nullptr);
        c.canSizeOpenRect = canSizeOpenRect(x, y, gesture.openRectSizingWidth, gesture.openRectSizingHeight,
                                            gesture.openRectDeviceMode);
    } else if (PatchlineComponent* l = getPatchLineForMouseEvent(x, y, &c.segment)) {
        c.kind = c.locked ? HitKind::LineLocked : HitKind::Line;
        c.selected = l->isSelected();
        c.midpoints = jpatchline_get_nummidpoints(l->line);
        gesture.line = l;
    }
    PressDecision d = decidePress(c);
    mouseDownKind = (int)c.kind;
    gesture.kind = (int)d.gesture;
    gesture.box = bc;
    gesture.active = true;
    // A cord pressed on an unlocked canvas is the cord's business alone.
    if (c.kind == HitKind::Line && !c.pendingCords) {
        handleClickOnPatchline(e, gesture.line, c.segment);
        return false;
    }
    if (d.clearBoxSelection) deselectAllBoxes();
    if (d.clearLineSelection) deselectAllLines();
    bool editsBox = d.gesture == kelview::Gesture::SelectAndMove || d.gesture == kelview::Gesture::ShiftSelect ||
                    d.gesture == kelview::Gesture::SizeBoxes;
    if (bc && editsBox) callListeners([&](PatcherComponentListener& l) { l.mouseDownOverBox(this); });
    switch (d.gesture) {
    case kelview::Gesture::ToObject:
        // For the length of the press the box behaves as locked; the box tells its object.
        if (view) asView(view)->unlockedinteraction = 1;
        return true;
    case kelview::Gesture::InletMenu: {
        juce::Component::SafePointer<BoxComponent> alive(bc);
        // The menu takes the pointer off the inlet: its bubble would cover the items.
        updateMouseNearParameters(0, nullptr, -1);
        PostCircularMenu::showInletMenu(bc, view, mouseDownIndex, 0);
        if (!alive) gesture = Gesture{}, mouseDownInProgress = false, mouseDownSourceIndex = -1;
        return false;
    }
    case kelview::Gesture::DragScroll:
        dragScrolling = true;
        gesture.scrollApplied = {0, 0};
        break;
    case kelview::Gesture::SizeOpenRect:
        if (t_object* ctl = jpatcher_get_controller(patcher)) {
            gesture.openRectStart = patcher->openrect;
            if (gesture.openRectDeviceMode) gesture.openRectStart.width = patcher->devicewidth;
            jpatchercontroller_begintransaction(ctl, gesture.openRectDeviceMode ? "Change Device Width"
                                                                                 : "Change Initial Window Position");
            gesture.transactionOpen = true;
            getSizingListener().sizeOpenRectBegin();
            callListeners([&](PatcherComponentListener& l) { l.sizeOpenRectBegin(this); });
        }
        break;
    case kelview::Gesture::SelectAndMove:
        // The third click of a multiple click takes the box alone again.
        if (c.selected && e.getNumberOfClicks() >= 3) {
            deselectAllBoxes();
            deselectAllLines();
        }
        // A box of a group brings its group, or itself once one of the group is singled out.
        if ((!c.selected || e.getNumberOfClicks() >= 3) && handleBoxGroup(bc, nullptr)) {
        } else selectBox(bc, true);
        gesture.wasSelected = c.selected;
        gesture.editOnRelease = editsOnRelease(*this, e, bc, c.selected, allowEditOnClick);
        break;
    case kelview::Gesture::Connect:
        mouseDownHandled = true;
        // From an outlet to an inlet, or from an inlet to an outlet.
        segmentedConnection = (preferences_getlong("segpatchcords") != 0) != c.mods.shift;
        gesture.pending = startConnecting(bc->box, mouseDownIndex, c.kind == HitKind::Outlet, x, y) != nullptr;
        break;
    case kelview::Gesture::FinishPendingCord: mouseDownHandled = true, finishPendingLine(c.mods.shift); break;
    case kelview::Gesture::AbandonPendingCords: abandonPendingLine(); break;
    case kelview::Gesture::AddBendPoint: insertPendingLineEndpoint(firstPendingLine(), x, y); break;
    case kelview::Gesture::RemoveLastBendPoint:
        // The bend point laid last lies next to the loose end.
        if (t_jpatchline* l = firstPendingLine(); l && jpatchline_get_nummidpoints(l) > 1)
            jpatchline_removesegment(l, jpatchline_get_box1(l) ? jpatchline_get_nummidpoints(l) - 2 : 1);
        break;
    case kelview::Gesture::ShiftSelect:
        if (!isBoxSelected(bc)) {
            juce::Array<SelectableComponent*> with;
            for (BoxComponent* each : selectedBoxes) with.add(each);
            if (!handleBoxGroup(bc, &with)) with.add(bc);
            selectedBoxes.setSelectedComponents(with);
            gesture.boxAddedByShift = true, mouseDownHandled = true;
        }
        break;
    case kelview::Gesture::RubberBand:
        for (auto& [b, each] : boxComponentTable)
            each->getProperties().set("selected_at_drag_start", isBoxSelected(each) ? 1 : 0);
        for (auto& [l, line] : patchlineComponentTable)
            line->getProperties().set("selected_at_drag_start", line->isSelected() ? 1 : 0);
        break;
    default: break;
    }
    return false;
}

// Shift and Command on the canvas drag its contents along under the mouse: the view moves
// back by what the drag has come since the press, less what was applied already (on the
// screen, as the contents move under the mouse).
void PatcherComponent::handleDragScroll(const juce::MouseEvent& e) {
    juce::Point<int> d = e.getScreenPosition() - e.getMouseDownScreenPosition();
    juce::Point<int> step = d - gesture.scrollApplied;
    gesture.scrollApplied = d;
    viewport->setViewPosition(viewport->getViewPositionX() - step.x, viewport->getViewPositionY() - step.y);
}

// Beyond the edges of the view, a drag scrolls it on, a fifth of the distance outside per
// event (100 pixels at most to the right and down), the drag going on while the mouse stands.
void PatcherComponent::handleDragAutoScroll(const juce::MouseEvent& e) {
    juce::Point<int> p = viewport->getLocalPoint(e.eventComponent, e.getPosition());
    int W = viewport->getMaximumVisibleWidth(), H = viewport->getMaximumVisibleHeight();
    if (p.x > 0 && p.x < W && p.y > 0 && p.y < H) return;
    if (juce::Component* c = e.eventComponent) c->beginDragAutoRepeat(50);
    auto step = [](int d) { return d > 504 ? 100 : d / 5; };
    int dx = step(p.x < 0 ? p.x : p.x > W ? p.x - W : 0), dy = step(p.y < 0 ? p.y : p.y > H ? p.y - H : 0);
    juce::Component* content = getContentComponent();
    int x = std::clamp(viewport->getViewPositionX() + dx, 0, std::max(0, content->getWidth() - W));
    int y = std::clamp(viewport->getViewPositionY() + dy, 0, std::max(0, content->getHeight() - H));
    viewport->setViewPosition(x, y);
}

bool PatcherComponent::gestureMouseDrag(const juce::MouseEvent& e) {
    if (!gesture.active) return false;
    // Another pointer than the one that pressed: a box under it behaves as locked.
    if (!insideMouseDownForEvent(e)) return isLocked();
    if (dragScrolling) {
        handleDragScroll(e);
        return false;
    }
    if ((kelview::Gesture)gesture.kind == kelview::Gesture::ToObject) return true;
    if (isLocked()) return false;
    double x, y;
    componentPositionToCanvas(e.eventComponent, e.x, e.y, x, y);
    if (x == lastMousePosition.x && y == lastMousePosition.y) return false;
    handleDragAutoScroll(e);
    if (!pendingLines.empty()) {
        addMousePositionToHistory(x, y);
        updatePendingLinesEndpoint(x, y);
        gesture.moved = true;
        lastMousePosition = {x, y};
        return false;
    }
    if (dragSegmentLine) {
        handleDragPatchline(e);
        gesture.moved = true;
        return false;
    }
    if (getActivePatchlineHandleComponent()) {
        handleDragConnection(e);
        gesture.moved = true;
        lastMousePosition = {x, y};
        return false;
    }
    t_object* ctl = jpatcher_get_controller(patcher);
    switch ((kelview::Gesture)gesture.kind) {
    case kelview::Gesture::RubberBand: {
        repaintDragRect(gesture.dragRect);
        gesture.rubberBandActive = true;
        gesture.dragRect = t_rect{std::min(x, gesture.x0), std::min(y, gesture.y0), std::abs(x - gesture.x0),
                              std::abs(y - gesture.y0)};
        repaintDragRect(gesture.dragRect);
        // Boxes always; cords only with Option.
        selectWithin(gesture.dragRect, e.mods.isShiftDown(), e.mods.isAltDown());
        break;
    }
    case kelview::Gesture::SelectAndMove:
    case kelview::Gesture::ShiftSelect: {
        if (selectedBoxes.isEmpty() || !ctl) break;
        if (mouseDownModifiers.isAltDown() && !gesture.optionDuplicated) duplicateSelectionInPlace();
        // A lone box pressed with Shift leaves its cords, bridged, before it moves.
        else if (!gesture.transactionOpen && !gesture.movingBoxes && selectedBoxes.size() == 1 &&
                 mouseDownModifiers.isShiftDown() && canBoxBeExtracted(patcher, selectedBoxes[0]->box)) {
            openTransaction(gesture, ctl, "extractbox");
            extractBox(patcher, selectedBoxes[0]->box);
        }
        if (!gesture.movingBoxes) beginMoveSelectedBoxes(true);
        moveBoxes(x - gesture.x0, y - gesture.y0);
        handleDragBoxOverLineHitTest(e.mods.isShiftDown());
        gesture.moved = true;
        break;
    }
    case kelview::Gesture::SizeOpenRect:
        if (gesture.transactionOpen) sizeOpenRect(x - gesture.x0, y - gesture.y0);
        gesture.moved = true;
        break;
    case kelview::Gesture::SizeBoxes: {
        if (!ctl) break;
        if (!gesture.sizingBoxes) beginSizeSelectedBoxes(true, (int)mouseDownIndex);
        if (currentBoxes.isEmpty()) break;
        sizeBoxes(x - gesture.x0, y - gesture.y0, e.mods.isShiftDown());
        gesture.moved = true;
        break;
    }
    default: break;
    }
    lastMousePosition = {x, y};
    return false;
}

// The press is over: what it was is remembered as the previous press, and only then may
// another pointer press.
void PatcherComponent::endPress() {
    previousMouseDownKind = mouseDownKind;
    mouseDownKind = 0, mouseDownIndex = 0, dragSegmentIndex = 0;
    dragSegmentLine = nullptr, segmentDragPending = false;
    dragScrolling = false;
    clickedItem = nullptr;
    mouseDownInProgress = false, mouseDownSourceIndex = -1;
}

bool PatcherComponent::gestureMouseUp(const juce::MouseEvent& e) {
    if (!gesture.active) return false;
    // Another pointer than the one that pressed: a box under it behaves as locked.
    if (!insideMouseDownForEvent(e)) return isLocked();
    // Told after every change the release makes to the selection, on every way out.
    struct DragEnd {
        juce::Component::SafePointer<juce::Component> canvas;
        t_object* view;
        ~DragEnd() {
            if (canvas && view) object_notify(view, gensym("enddrag"), nullptr);
        }
    } dragEnd{this, view};
    bool wasLocked = lockedAtMouseDown;
    bool draggedSegment = dragSegmentLine != nullptr;
    bool handled = mouseDownHandled, scrolled = dragScrolling;
    // A double click places an object box only when both its presses met empty canvas.
    bool bothOnCanvas = mouseDownKind == 0 && previousMouseDownKind == 0;
    endMoveBoxes();
    endSizeBoxes();
    if ((kelview::Gesture)gesture.kind == kelview::Gesture::SizeOpenRect && gesture.transactionOpen) {
        getSizingListener().sizeOpenRectEnd();
        callListeners([&](PatcherComponentListener& l) { l.sizeOpenRectEnd(this); });
    }
    // The cord a lone box was Shift-dragged onto, to put the box into.
    t_jpatchline* dropLine = dragOverLine ? dragOverLine->line : nullptr;
    BoxComponent* dropBox = dragOverBox;
    long dropSegment = dragOverLineSegment;
    clearDragBoxOverLineState();
    Gesture g = gesture;
    gesture = Gesture{};
    bool toObject = (kelview::Gesture)g.kind == kelview::Gesture::ToObject;
    bool pressedStillThere = clickedItem != nullptr;
    endPress();
    suspendBoundsUpdate = false;
    if (g.rubberBandActive) repaintDragRect(g.dragRect);
    if (wasLocked && (kelview::Gesture)g.kind != kelview::Gesture::ToObject) {
        // A popup click on a locked canvas alternates its context state.
        if (e.mods.isPopupMenu()) contextClickPending = !contextClickPending;
        if (e.mods.isCommandDown() && !scrolled && view) object_method(view, gensym("updatecommand"), gensym("edit"));
        // A double click on nothing of a view shown inside a box is the box's: a bpatcher
        // opens the patcher it shows.
        if (bothOnCanvas && e.getNumberOfClicks() == 2 && !g.box && !g.line && !e.mods.isPopupMenu())
            if (auto* holder = findParentComponentOfClass<BoxComponent>()) holder->mouseDoubleClick(e.getEventRelativeTo(holder));
        return false;
    }
    // A Shift-click on a cord selected before the press takes it out.
    if ((kelview::Gesture)g.kind == kelview::Gesture::SelectCord && g.line && e.mods.isShiftDown() && !g.lineAddedByShift)
        selectLine(g.line, false);
    t_object* ctl = jpatcher_get_controller(patcher);
    bool moving = (kelview::Gesture)g.kind == kelview::Gesture::SelectAndMove || (kelview::Gesture)g.kind == kelview::Gesture::ShiftSelect;
    if (moving && g.moved && g.transactionOpen && ctl && dropLine && dropBox)
        handleDragBoxOverLineMouseUp(dropLine, dropSegment, dropBox);
    if (g.transactionOpen && ctl) jpatchercontroller_endtransaction(ctl);
    else if (!g.box && !g.line && !g.rubberBandActive && bothOnCanvas && e.getNumberOfClicks() == 2 &&
             e.getLengthOfMousePress() < juce::MouseEvent::getDoubleClickTimeout())
        canvasDoubleClick(e);
    // The canvas grows to the bend points dragged out of it.
    if (draggedSegment) doUpdateBounds();
    if (toObject) {
        if (view) asView(view)->unlockedinteraction = 0;
    }
    else if (g.box && !g.pending) callListeners([&](PatcherComponentListener& l) { l.mouseUpOverBox(this); });
    // A click that neither moved nor copied the box: Option asks for its help, Control
    // does nothing, else a box clicked when selected is typed into.
    if ((kelview::Gesture)g.kind == kelview::Gesture::SelectAndMove && g.box && pressedStillThere && !g.moved &&
        !g.optionDuplicated && !isLocked()) {
        if (e.mods.isAltDown()) g.box->help(true);
        else if (!e.mods.isCtrlDown() && !e.mods.isPopupMenu() && g.editOnRelease && !g_msg_debug_intraceloop)
            beginEditBox(g.box->box, false);
    }
    if ((kelview::Gesture)g.kind == kelview::Gesture::RubberBand && e.mods.isCommandDown() && !selectedBoxes.isEmpty())
        handle_scale_menu(*this, BoxScalingComponent::Scale);
    if ((kelview::Gesture)g.kind == kelview::Gesture::ShiftSelect && g.box && pressedStillThere && !g.moved && !g.boxAddedByShift)
        selectBox(g.box, false);
    // A dragged cord ends at the release; one laid by clicks stays on the mouse.
    if (g.pending || (reconnecting && !pendingLines.empty())) {
        if (!pendingLines.empty() && g.moved && !segmentedConnection && !connectionContinued) {
            if (e.mods.isCommandDown()) abandonPendingLine();
            else finishPendingLine(e.mods.isShiftDown());
        }
        return toObject;
    }
    // A Command-click on empty canvas that did nothing leaves what is near the mouse as it was.
    if (!g.box && !g.line && e.mods.isCommandDown() && !scrolled && !handled) return toObject;
    if (g.box) return toObject;
    double x, y;
    componentPositionToCanvas(e.eventComponent, e.x, e.y, x, y);
    long segment = 0;
    if (PatchlineComponent* l = getPatchLineForMouseEvent(x, y, &segment)) {
        updateMouseNearParameters((int)HitKind::Line, l, segment);
        callListeners([&](PatcherComponentListener& L) { L.mouseUpOverLine(this); });
    } else {
        updateMouseNearParameters(0, nullptr, 0);
    }
    return toObject;
}

} // namespace kelview
