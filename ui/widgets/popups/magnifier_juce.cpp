// The magnifier's lens window and the path-clipped component it shows a second patcher
// view through; the "magnifier" object that owns the one lens and keeps the two views'
// attributes in step.
#include "ui/widgets/popups/kel_magnifier_juce.h"

#include "sched/kel_quittask.h"
#include "kernel/kel_attr.h"
#include "ui/view/kel_patcherview.h"
#include "ui/view/kel_uievent.h"
#include "ui/view/view_impl.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/widgets/menus/kel_translation_juce.h"

#include <cmath>

namespace kel::widgets {

namespace {
juce::Colour rimColour() { return jcolor_named("formatpalette_background"); }
}

// ---- the holder's peer ----

ClippedToPathPeer::ClippedToPathPeer(juce::Component& holder, ClippedToPathComponent& c, int flags)
    : juce::ComponentPeer(holder, flags), clipped(c) {}

// The holder has no native window of its own, so the peer reports the place where the clipped
// component sits on the screen. Coordinate conversions made for the holder and its content then
// land where the lens draws them.
juce::Rectangle<int> ClippedToPathPeer::getBounds() const { return clipped.getScreenBounds(); }
// With the clipped component at screen (300, 200), local (10, 5) becomes (310, 205);
// globalToLocal() is the exact reverse.
juce::Point<float> ClippedToPathPeer::localToGlobal(juce::Point<float> p) {
    return p + clipped.getScreenPosition().toFloat();
}
juce::Point<float> ClippedToPathPeer::globalToLocal(juce::Point<float> p) {
    return p - clipped.getScreenPosition().toFloat();
}
// The clipping path decides, so a point in a corner of the rectangle outside the path is not in
// the peer.
bool ClippedToPathPeer::contains(juce::Point<int> p, bool) const { return clipped.hitTest(p.x, p.y); }
// Focus is that of the real window around the clipped component; while there is none, the answer
// is false and grabFocus() does nothing.
bool ClippedToPathPeer::isFocused() const {
    juce::ComponentPeer* real = clipped.getPeer();
    return real && real->isFocused();
}
void ClippedToPathPeer::grabFocus() {
    if (juce::ComponentPeer* real = clipped.getPeer()) real->grabFocus();
}
// A repaint asked for by the content becomes one of the clipped component, whose paint() takes a
// new picture of the holder. The area needs no conversion because both have the same size and
// origin.
void ClippedToPathPeer::repaint(const juce::Rectangle<int>& area) { clipped.repaint(area); }

// addToDesktop() calls this to get the peer. The toolkit owns the peer and deletes it in
// removeFromDesktop(); clipped.holderPeer is a borrowed pointer for forwarding events and must be
// cleared once the holder leaves the desktop.
juce::ComponentPeer* PeerHolderComp::createNewPeer(int flags, void*) {
    auto* p = new ClippedToPathPeer(*this, clipped, flags);
    clipped.holderPeer = p;
    return p;
}

// A wheel turn the content leaves unused climbs to the holder, which has no parent. It goes on to
// the parent of the clipped component, not to the component itself, which would send it back
// through the peer without end.
void PeerHolderComp::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& w) {
    KEL_UI_EVENT(Mouse);
    if (juce::Component* parent = clipped.getParentComponent()) parent->mouseWheelMove(e.getEventRelativeTo(parent), w);
}

// ---- the clipped component ----

ClippedToPathComponent::ClippedToPathComponent() {
    holder.setVisible(true);
    // Puts the holder on the desktop list so that createNewPeer() runs and content added later
    // finds a peer at once. Code that walks the desktop's windows therefore meets the holder too
    // and has to skip it.
    holder.addToDesktop(0);
}

ClippedToPathComponent::~ClippedToPathComponent() {
    // The content is not owned here, so it is taken out before the holder goes.
    setContentComponent(nullptr);
    holder.removeFromDesktop();
    // removeFromDesktop() has just deleted the peer this pointed to.
    holderPeer = nullptr;
}

// Swaps what the holder shows; null empties it. The old content is removed, not deleted, and stays
// with whoever made it. Setting the same content again does nothing.
void ClippedToPathComponent::setContentComponent(juce::Component* c) {
    if (content == c) return;
    if (content) holder.removeChildComponent(content);
    content = c;
    if (content) holder.addAndMakeVisible(content);
    resized();
    repaint();
}

// The path is in this component's own coordinates and serves both paint() and hitTest().
void ClippedToPathComponent::setClippingPath(const juce::Path& p) {
    clip = p;
    repaint();
}

bool ClippedToPathComponent::isComponentContentComponentOrHolderComponent(juce::Component* c) const {
    return c && (c == &holder || (content && c == content));
}

// Holder and content keep the size of this component, so a point has the same coordinates in all
// three and events can be forwarded unchanged.
void ClippedToPathComponent::resized() {
    KEL_UI_EVENT(Async);
    holder.setSize(getWidth(), getHeight());
    if (content) content->setBounds(0, 0, getWidth(), getHeight());
}

// Clicks outside the path but inside the rectangle miss this component.
bool ClippedToPathComponent::hitTest(int x, int y) {
    return getLocalBounds().contains(x, y) && clip.contains((float)x, (float)y);
}

// The holder is not a child of this component, so the toolkit does not draw it here: its whole
// tree is drawn into an image, which is then copied through the clipping path.
void ClippedToPathComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    juce::Rectangle<int> b = clip.getBounds().getSmallestIntegerContainer();
    // The image covers both the holder and the path. A 200 by 200 holder with an ellipse ending at
    // 195 gives 200 by 200.
    int w = std::max(holder.getWidth(), b.getRight()), h = std::max(holder.getHeight(), b.getBottom());
    if (w <= 0 || h <= 0) return;
    juce::Image img(juce::Image::ARGB, w, h, true);
    {
        // The inner block ends the image's graphics context before the image is drawn below.
        juce::Graphics ig(img);
        holder.paintEntireComponent(ig, true);
    }
    g.saveState();
    g.reduceClipRegion(clip);
    g.drawImageAt(img, 0, 0);
    // The clip is lifted before the rim is drawn, as half of the 5 wide stroke lies outside the
    // path.
    g.restoreState();
    g.setColour(rimColour());
    g.strokePath(clip, juce::PathStrokeType(5.0f));
}

// Presses, moves and drags reach the content as if it sat in its own window.
void ClippedToPathComponent::forward(const juce::MouseEvent& e) {
    if (!holderPeer) return;
    // The peer finds the target inside the content and keeps track of enter, exit and drag. The
    // position must be relative to this component.
    holderPeer->handleMouseEvent(e.source.getType(), e.position, e.mods, e.pressure, e.orientation,
                                 e.eventTime.toMilliseconds());
}

void ClippedToPathComponent::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& w) {
    KEL_UI_EVENT(Mouse);
    if (holderPeer) holderPeer->handleMouseWheel(e.source.getType(), e.position, e.eventTime.toMilliseconds(), w);
}

// ---- the settings button ----

void SettingsButtonComponent::paintButton(juce::Graphics& g, bool, bool) {
    KEL_UI_EVENT(Paint);
    float w = (float)getWidth(), h = (float)getHeight();
    juce::Path t;
    // A triangle pointing down: in a 20 by 20 button its corners are (4, 6), (16, 6) and (10, 14).
    t.addTriangle(0.2f * w, 0.3f * h, 0.8f * w, 0.3f * h, 0.5f * w, 0.7f * h);
    g.setColour(jcolor_named("toolbar_enabled_off"));
    g.fillPath(t);
}

// ---- the lens window ----

juce::Point<int> PatcherMagnifierComponent::s_lastPosition;

PatcherMagnifierComponent::PatcherMagnifierComponent(t_object* o) : owner(o) {
    // The attributes kept equal in both views: updateWithScreenPosition() copies them when a view
    // is taken up, magnifier_notify() whenever one changes later.
    for (const char* s : {"presentation", "locked", "selectedboxes", "selectedlines"}) synchronised.add(gensym(s));
    setOpaque(false);
    setAlwaysOnTop(true);
    addAndMakeVisible(lens);
    addAndMakeVisible(settingsButton);
    settingsButton.addListener(this);
    setBounds(100, 100, 200, 200);
}

PatcherMagnifierComponent::~PatcherMagnifierComponent() {
    // The lens may be deleted while shown, so what hide() undoes is undone here as well.
    juce::Desktop::getInstance().removeGlobalMouseListener(this);
    settingsButton.removeListener(this);
    forgetMagnified();
}

void PatcherMagnifierComponent::toggle() {
    if (isOnDesktop() && isVisible()) hide();
    else show();
}

void PatcherMagnifierComponent::show() {
    setVisible(true);
    // A remembered position counts only if both coordinates are nonzero; otherwise the lens opens
    // in the middle of the primary display.
    if (s_lastPosition.x != 0 && s_lastPosition.y != 0) {
        setTopLeftPosition(s_lastPosition);
    } else if (const juce::Displays::Display* d = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()) {
        setCentrePosition(d->userArea.getCentre());
    }
    // The toolkit has no counterpart of the other style flag; Kel's desktop walk skips the lens.
    addToDesktop(juce::ComponentPeer::windowIgnoresKeyPresses);
    // Lets mouseMove() and mouseDrag() see the pointer over the program's other windows; hide()
    // and the destructor take the listener away.
    juce::Desktop::getInstance().addGlobalMouseListener(this);
    // The lens shows a picture of the floating view: it is taken again while shown, so that
    // what the view draws later (and what changes in the patcher) shows too.
    startTimerHz(20);
    // Fills the lens at once instead of waiting for the pointer to move.
    updateWithScreenPosition(currentPosition());
}

void PatcherMagnifierComponent::timerCallback() {
    KEL_UI_EVENT(Async);
    // The desktop's mouse events do not reach a listener while another window holds the
    // pointer (a menu closing, a drag in another program): the pointer is also followed here.
    juce::Point<int> P = juce::Desktop::getMousePosition();
    if (P != lastPointer && !menuOpen) {
        lastPointer = P;
        // Mode 1 follows the pointer, mode 2 only with Option held, and mode 3 not at all, since
        // there the lens looks at what lies under itself.
        bool wanted = mode == 1 || (mode == 2 && juce::ModifierKeys::getCurrentModifiersRealtime().isAltDown());
        if (wanted && !getScreenBounds().contains(P)) updateWithScreenPosition(P);
    }
    if (lens.getContentComponent()) lens.repaint();
}

// Reads the position while the window still stands, for the next show(). Timer and listener stop
// before forgetMagnified(), so neither can take up a view again.
void PatcherMagnifierComponent::hide() {
    s_lastPosition = getScreenPosition();
    stopTimer();
    juce::Desktop::getInstance().removeGlobalMouseListener(this);
    removeFromDesktop();
    setVisible(false);
    forgetMagnified();
}

// Empties the lens and frees the floating view; harmless when nothing is shown. The canvas must
// leave the lens before the view it belongs to is freed.
void PatcherMagnifierComponent::forgetMagnified() {
    static t_symbol* const patcherview = gensym("patcherview");
    static t_symbol* const floating = gensym("floatingpatcherview");
    lens.setContentComponent(nullptr);
    if (owner) {
        // Setting null detaches the magnifier from both views, so freeing the floating view below
        // sends no notice back to magnifier_notify().
        object_attr_setobj(owner, floating, nullptr);
        object_attr_setobj(owner, patcherview, nullptr);
    }
    // The field is cleared before the free, so a nested call finds nothing to free a second time.
    if (t_object* fv = std::exchange(floatingView, nullptr)) object_free(fv);
    sourceView = nullptr;
    magnified = nullptr;
    repaint();
}

juce::Point<int> PatcherMagnifierComponent::currentPosition() const {
    return mode == 3 ? getScreenBounds().getCentre() : juce::Desktop::getMousePosition();
}

void PatcherMagnifierComponent::resized() {
    KEL_UI_EVENT(Async);
    float W = (float)getWidth(), H = (float)getHeight();
    lens.setBounds(getLocalBounds());
    clipPath.clear();
    clipPath.addEllipse(5, 5, W - 10, H - 10);
    lens.setClippingPath(clipPath);
    handlePath.clear();
    // Angles run clockwise from the top, so this is the lower right quarter of the rim. Joined to
    // the corner at (W - 5, H - 5), it makes the handle.
    handlePath.addCentredArc(W / 2, H / 2, (W - 10) / 2, (H - 10) / 2, 0, juce::MathConstants<float>::halfPi,
                             juce::MathConstants<float>::pi, true);
    handlePath.lineTo(W - 5, H - 5);
    handlePath.closeSubPath();
    // g is the gap between rim and window corner along the diagonal, and s the side of a square
    // with that diagonal. For 200 by 200, g is 141.4 - 100 = 41.4 and s is 29, so the button sits
    // at (171, 171) and is 14 wide.
    double g = std::sqrt((H / 2) * (H / 2) + (W / 2) * (W / 2)) - W / 2;
    int s = (int)std::lround(std::sqrt(g * g / 2));
    settingsButton.setBounds(getWidth() - s, getHeight() - s, s / 2, s / 2);
}

void PatcherMagnifierComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    g.setColour(rimColour());
    g.strokePath(clipPath, juce::PathStrokeType((float)lineThickness));
    g.fillPath(handlePath);
    g.strokePath(handlePath, juce::PathStrokeType(1.0f));
    // Darkens the ellipse while no view is magnified.
    if (!magnified.getComponent()) {
        g.setColour(juce::Colours::black.withAlpha(0.4f));
        g.fillPath(clipPath);
    }
}

bool ownsEvent(const juce::Component* self, const juce::MouseEvent& e) {
    return e.eventComponent == self || (e.eventComponent && self->isParentOf(e.eventComponent));
}

void PatcherMagnifierComponent::mouseDown(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    // The global listener also brings presses made in other components; those must not start a
    // drag of the lens.
    if (e.eventComponent != this) return;
    juce::Point<float> p = e.position;
    ignoreDrag = !(clipPath.contains(p) || handlePath.contains(p));
    if (!ignoreDrag) dragStart = getScreenPosition();
}

void PatcherMagnifierComponent::mouseDrag(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    if (e.eventComponent == this) {
        if (ignoreDrag || menuOpen) return;
        // Adds the whole offset to the position at the press, so no error builds up: (300, 200)
        // dragged by (15, -5) gives (315, 195).
        setTopLeftPosition(dragStart + e.getOffsetFromDragStart());
        if (mode == 3) updateWithScreenPosition(currentPosition());
        return;
    }
    // A drag in another component moves the pointer too, so the lens follows it like a plain move.
    mouseMove(e);
}

void PatcherMagnifierComponent::mouseMove(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    // Events from the lens, its children or the floating canvas are left out, or the lens would
    // chase a pointer that is inside it.
    if (ownsEvent(this, e) || lens.isComponentContentComponentOrHolderComponent(e.eventComponent)) return;
    if (e.eventComponent && lens.holder.isParentOf(e.eventComponent)) return;
    if (mode == 1 || (mode == 2 && e.mods.isAltDown())) updateWithScreenPosition(e.getScreenPosition());
}

void PatcherMagnifierComponent::buttonClicked(juce::Button*) {
    KEL_UI_EVENT(Command);
    if (menuOpen) return;
    // While the menu is open the lens neither follows the pointer nor can be dragged. The callback
    // clears this even if nothing was chosen.
    menuOpen = true;
    juce::PopupMenu m;
    m.addItem(1, String_tr("Magnify Under Cursor"), true, mode == 1);
    m.addItem(2, String_tr("Magnify Under Cursor (Option Down)"), true, mode == 2);
    m.addItem(3, String_tr("Magnify Under Magnifier"), true, mode == 3);
    // The menu answers later, when the lens may already be deleted.
    juce::Component::SafePointer<PatcherMagnifierComponent> self(this);
    m.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&settingsButton), [self](int chosen) {
        if (!self) return;
        self->menuOpen = false;
        if (chosen > 0) self->chooseMode(chosen);
    });
}

void PatcherMagnifierComponent::chooseMode(int m) {
    if (m == mode || m < 1 || m > 3) return;
    mode = m;
    updateWithScreenPosition(currentPosition());
}

void PatcherMagnifierComponent::updateWithScreenPosition(juce::Point<int> P) {
    // The component under P, the lens and its holder skipped.
    juce::Component* under = nullptr;
    juce::Desktop& d = juce::Desktop::getInstance();
    // The lens lies on top and would otherwise be found first; the flag makes the walk below pass
    // over it.
    setWindowIsTransparentToHitTest(true);
    // Goes from the front window to the back and stops at the first one holding P.
    for (int i = d.getNumComponents() - 1; i >= 0 && !under; --i) {
        juce::Component* c = d.getComponent(i);
        if (!c || (c == this && transparentToHitTest) || lens.isComponentContentComponentOrHolderComponent(c) || !c->isShowing())
            continue;
        if (!c->getScreenBounds().contains(P)) continue;
        // No component is found where the window's hit test fails; the window itself then counts,
        // so nothing behind it is magnified.
        under = c->getComponentAt(c->getLocalPoint(nullptr, P));
        if (!under) under = c;
    }
    setWindowIsTransparentToHitTest(false);
    kelview::PatcherComponent* pc = nullptr;
    // Climbs to the top without stopping at the first match, so for a patcher shown inside another
    // the outermost one is taken.
    for (juce::Component* c = under; c; c = c->getParentComponent())
        if (auto* p = dynamic_cast<kelview::PatcherComponent*>(c)) pc = p;
    // With no patcher under P the lens keeps what it shows.
    if (!pc || !pc->view) return;
    if (pc != magnified.getComponent()) {
        t_object* view = pc->view;
        // The lens must not take up its own floating view.
        if (view == floatingView) return;
        static t_symbol* const allow = gensym("allowmagnifier");
        if (t_object* o = kelview::asView(view)->owner) {
            // An owner has to permit the lens through "allowmagnifier"; without that method, or
            // with an answer of 0, nothing changes. A view without an owner is accepted.
            long ok = 0;
            if (!zgetfn(o, allow)) return;
            object_method(o, allow, &ok);
            if (!ok) return;
        }
        // The old view goes first, so a failure from here on leaves the lens empty.
        forgetMagnified();
        t_atom args[2];
        atom_setobj(args, (t_object*)pc->patcher);
        atom_setsym(args + 1, gensym(""));
        // A second view of the same patcher, owned by the lens and freed in forgetMagnified().
        floatingView = (t_object*)object_new_typed(gensym("nobox"), gensym("patcherview"), 2, args);
        if (!floatingView) return;
        object_attr_setchar(floatingView, gensym("enablehscroll"), 0);
        object_attr_setchar(floatingView, gensym("enablevscroll"), 0);
        juce::Component* fc = kelview::canvasOf(floatingView);
        if (!fc) {
            forgetMagnified();
            return;
        }
        // Typing must stay with the patcher being edited.
        fc->setWantsKeyboardFocus(false);
        lens.setContentComponent(fc);
        fc->setVisible(true);
        sourceView = view;
        magnified = pc;
        // These setters attach the magnifier to both views, which is what brings later changes to
        // magnifier_notify().
        object_attr_setobj(owner, gensym("patcherview"), view);
        object_attr_setobj(owner, gensym("floatingpatcherview"), floatingView);
        for (t_symbol* s : synchronised) {
            long ac = 0;
            t_atom* av = nullptr;
            if (object_attr_getvalueof(view, s, &ac, &av) == KEL_ERR_NONE && ac > 0) object_attr_setvalueof(floatingView, s, ac, av);
            // The value's memory belongs to the caller, even when the call failed or gave no
            // atoms.
            if (av) sysmem_freeptr(av);
        }
    }
    // Recentre: the lens shows a canvas area half its own size around P.
    double W = getWidth(), H = getHeight();
    t_atom span[4];
    // Widens the span beyond the canvas so that a point at its very edge can still be centred. A
    // 200 by 200 lens over an 800 by 600 canvas gives -100, -100, 1000 and 800.
    atom_setfloat(span, -W / 2);
    atom_setfloat(span + 1, -H / 2);
    atom_setfloat(span + 2, pc->getWidth() + W);
    atom_setfloat(span + 3, pc->getHeight() + H);
    object_attr_setvalueof(floatingView, gensym("minimumviewspan"), 4, span);
    double cx = 0, cy = 0;
    // P lies over the source view, so that view converts it to canvas coordinates.
    patcherview_screentocanvas(sourceView, P.x, P.y, &cx, &cy);
    t_atom r[4];
    // With a 200 by 200 lens and P at canvas (300, 200), the rectangle is 250, 150, 100, 100, with
    // P in its middle.
    atom_setfloat(r, cx - (int)(W / 2) * 0.5);
    atom_setfloat(r + 1, cy - (int)(H / 2) * 0.5);
    atom_setfloat(r + 2, (int)(W / 2));
    atom_setfloat(r + 3, (int)(H / 2));
    object_attr_setvalueof(floatingView, gensym("visiblecanvasrect"), 4, r);
    lens.repaint();
    repaint();
}

} // namespace kel::widgets

// ---- the "magnifier" object ----

namespace {

using kel::widgets::PatcherMagnifierComponent;

// The object must begin with its t_object, as it is cast to one. It owns the component, but is
// only attached to the two views. The copying flag is set while an attribute is carried from one
// view to the other.
struct Magnifier {
    t_object ob;
    PatcherMagnifierComponent* component;
    t_object* patcherview;
    t_object* floatingpatcherview;
    bool copying;
};

t_class* s_magnifier_class = nullptr;
Magnifier* s_magnifier = nullptr;

// The component stays null here because it needs the finished object as its owner;
// magnifier_toggle() adds it.
void* magnifier_new() {
    auto* x = (Magnifier*)object_alloc(s_magnifier_class);
    if (!x) return nullptr;
    x->component = nullptr;
    x->patcherview = x->floatingpatcherview = nullptr;
    x->copying = false;
    return x;
}

void magnifier_free(Magnifier* x) {
    // Both fields are cleared before the component is deleted. Its destructor sets the two
    // attributes to null once more, and view_set() then sees no change and returns.
    if (x->patcherview) object_detach_byptr(x, x->patcherview);
    if (x->floatingpatcherview) object_detach_byptr(x, x->floatingpatcherview);
    x->patcherview = x->floatingpatcherview = nullptr;
    delete std::exchange(x->component, nullptr);
}

template <t_object* Magnifier::*Field> t_kel_err view_get(Magnifier* x, t_attr*, long* ac, t_atom** av) {
    // Uses the caller's atom if there is one, else allocates one that the caller must free.
    if (*ac < 1 || !*av) {
        *av = (t_atom*)sysmem_newptr(sizeof(t_atom));
        if (!*av) return KEL_ERR_OUTOFMEM;
    }
    *ac = 1;
    atom_setobj(*av, x->*Field);
    return KEL_ERR_NONE;
}

// Setting a view detaches from the old one and attaches to the new, whose notices then come.
template <t_object* Magnifier::*Field> t_kel_err view_set(Magnifier* x, t_attr*, long ac, t_atom* av) {
    // A value that is not an object counts as null and only detaches.
    t_object* v = ac > 0 && av && av[0].a_type == A_OBJ ? av[0].a_w.w_obj : nullptr;
    if (x->*Field == v) return KEL_ERR_NONE;
    if (x->*Field) object_detach_byptr(x, x->*Field);
    x->*Field = v;
    if (v) object_attach_byptr(x, v);
    return KEL_ERR_NONE;
}

void* magnifier_notify(Magnifier* x, t_symbol*, t_symbol* msg, void* sender, void* data) {
    static t_symbol* const attr_modified = gensym("attr_modified");
    static t_symbol* const freesym = gensym("free");
    static t_symbol* const visible = gensym("visible");
    static t_symbol* const getname = gensym("getname");
    PatcherMagnifierComponent* c = x->component;
    if (!c || (sender != x->patcherview && sender != x->floatingpatcherview)) return nullptr;
    if (msg == freesym) {
        // The free notice comes before the view goes: forget it without freeing it again.
        if (sender == x->floatingpatcherview) c->floatingView = nullptr;
        // If the source view is the one going, this frees the floating view with it.
        c->forgetMagnified();
        return nullptr;
    }
    // Setting an attribute on one view brings a notice from it; without the copying flag that
    // change would be carried back again.
    if (msg != attr_modified || !data || x->copying) return nullptr;
    auto* name = (t_symbol*)object_method((t_object*)data, getname);
    // A view that went away from the screen darkens the lens; a touch that left it shown does not.
    if (sender == x->patcherview && name == visible) {
        if (!object_attr_getlong((t_object*)sender, visible)) c->forgetMagnified();
        return nullptr;
    }
    if (!c->synchronised.contains(name)) return nullptr;
    // Copies run both ways: the view that did not send the notice receives the value.
    t_object* to = sender == x->patcherview ? x->floatingpatcherview : x->patcherview;
    if (!to) return nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof((t_object*)sender, name, &ac, &av) == KEL_ERR_NONE && ac > 0) {
        x->copying = true;
        object_attr_setvalueof(to, name, ac, av);
        x->copying = false;
    }
    if (av) sysmem_freeptr(av);
    return nullptr;
}

void* kel_magnifier(t_object*, t_symbol*, long, t_atom*) {
    magnifier_toggle();
    return nullptr;
}

void magnifier_quit(void*) {
    // The global is cleared before the free, so magnifier_component() already gives null
    // meanwhile.
    if (Magnifier* x = std::exchange(s_magnifier, nullptr)) object_free(x);
}

} // namespace

KEL_API void magnifier_initclass(void) {
    // Runs on every call, even when the class exists, and makes the next lens open in the middle
    // of the display.
    PatcherMagnifierComponent::s_lastPosition = {};
    if (s_magnifier_class) return;
    t_class* c = class_new("magnifier", (method)magnifier_new, (method)magnifier_free, sizeof(Magnifier), nullptr, 0);
    class_addmethod(c, (method)magnifier_notify, "notify", A_CANT, 0);
    class_addattr(c, attribute_new("patcherview", gensym("object"), 0, (method)view_get<&Magnifier::patcherview>,
                                   (method)view_set<&Magnifier::patcherview>));
    class_addattr(c, attribute_new("floatingpatcherview", gensym("object"), 0, (method)view_get<&Magnifier::floatingpatcherview>,
                                   (method)view_set<&Magnifier::floatingpatcherview>));
    class_register(gensym("nobox"), c);
    s_magnifier_class = c;
    quittask_install((t_quittask_fn)magnifier_quit, nullptr);
    // The application's Window menu item.
    if (t_class* app = class_findbyname(gensym("nobox"), gensym("kel"))) class_addmethod(app, (method)kel_magnifier, "magnifier", A_GIMME, 0);
}

KEL_API void magnifier_toggle(void) {
    // Class, object and lens are made on first use. If the object can't be made, the pointer stays
    // null and the next call tries again.
    if (!s_magnifier_class) magnifier_initclass();
    if (!s_magnifier) {
        s_magnifier = (Magnifier*)object_new(gensym("nobox"), gensym("magnifier"));
        if (!s_magnifier) return;
        s_magnifier->component = new PatcherMagnifierComponent((t_object*)s_magnifier);
    }
    s_magnifier->component->toggle();
}

kel::widgets::PatcherMagnifierComponent* magnifier_component(void) { return s_magnifier ? s_magnifier->component : nullptr; }
