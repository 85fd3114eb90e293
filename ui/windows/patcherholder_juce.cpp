// The patcher holder: a window object for a view shown as a floating pop-up (a
// borderless, translucent window with curved corners, always on top and modal) that
// goes away when the user clicks outside it or it loses the keyboard focus. The patcher
// in it is a chooser: a click screen over its canvas turns clicks, double-clicks, mouse
// tracking and keys on its boxes into questions to a client object.
#include "graphics/jgraphics_juce.h"
#include "ui/view/kel_tooltips.h"
#include "ui/view/kel_uievent.h"
#include "ui/view/view_impl.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/windows/kel_windows.h"
#include "ui/widgets/interface/kel_ui_hooks.h"
#include "kernel/kel_saturate.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// A typed question to the client with (target, view, box) and an optional fourth atom.
t_atom ask(t_object* client, const char* sel, t_object* target, t_object* view, t_object* box, const t_atom* extra = nullptr) {
    t_atom args[4], rv;
    atom_setobj(args, target);
    atom_setobj(args + 1, view);
    atom_setobj(args + 2, box);
    if (extra) args[3] = *extra;
    // Preset to the number 0, so a missing client, or one that leaves the result alone, reads as
    // the answer 0.
    atom_setlong(&rv, 0);
    if (client) object_method_typed(client, sym(sel), extra ? 4 : 3, args, &rv);
    return rv;
}
// Clients may answer with an integer or a float, so 1 and 1.0 both match; a symbol or object never
// does.
bool is_number(const t_atom& a, t_atom_long v) {
    return (a.a_type == A_LONG && a.a_w.w_long == v) || (a.a_type == A_FLOAT && a.a_w.w_float == (double)v);
}
void tell(t_object* o, const char* sel) {
    // The message is optional for the receiver: it is sent only if the object has a method for it.
    if (o && zgetfn(o, sym(sel))) object_method(o, sym(sel));
}
// The pop-up is gone: a view takes its palette target away ("showtarget" with show 0).
void showTarget(t_object* o) {
    static t_symbol* const showtarget = sym("showtarget");
    if (o && zgetfn(o, showtarget)) object_method(o, showtarget, (void*)0, (void*)0, (void*)0);
}

} // namespace

namespace kel::windows {

class RoundedResizableWindow : public juce::ResizableWindow {
public:
    explicit RoundedResizableWindow(const juce::String& name)
        : juce::ResizableWindow(name, juce::Colours::white.withAlpha(0.4f), false) {
        // The area outside the rounded rectangle is never painted, so the window must not claim to
        // be opaque.
        setOpaque(false);
    }
    void paint(juce::Graphics& g) override {
        KEL_UI_EVENT(Paint);
        g.setColour(getBackgroundColor());
        g.fillRoundedRectangle(getLocalBounds().toFloat(), 15.0f);
        if (!isFullScreen()) getLookAndFeel().drawResizableWindowBorder(g, getWidth(), getHeight(), getBorderThickness(), *this);
    }
    void resized() override {
        KEL_UI_EVENT(Async);
        // The base class places the resize corner itself, so it has to run before the corner is
        // moved. In a 200 by 200 window the corner then covers 176 to 194 both ways.
        juce::ResizableWindow::resized();
        // Inside the curved corner, clear of its rounding.
        if (resizableCorner) resizableCorner->setBounds(getWidth() - 24, getHeight() - 24, 18, 18);
    }
    // A hook for paint: JPatcherHolderComponent overrides it to use the colour of its patcher.
    virtual juce::Colour getBackgroundColor() { return getBackgroundColour(); }
};

class JPatcherHolderComponent;

// Paints the content through a rounded clip, so the window's curved corners stay clear.
class RoundedMask : public juce::ImageEffectFilter {
public:
    // The image comes in physical pixels, while drawing is in logical units, hence the division:
    // 800 pixels at scale 2 are drawn 400 wide. The clip is removed again by restoreState.
    void applyEffect(juce::Image& image, juce::Graphics& g, float scale, float alpha) override {
        juce::Path clip;
        clip.addRoundedRectangle(juce::Rectangle<float>(0, 0, (float)image.getWidth() / scale, (float)image.getHeight() / scale),
                                 radius);
        g.saveState();
        g.reduceClipRegion(clip);
        g.setOpacity(alpha);
        g.drawImage(image, juce::Rectangle<float>(0, 0, (float)image.getWidth() / scale, (float)image.getHeight() / scale));
        g.restoreState();
    }
    float radius = 15.0f;
};

// The count button on a tracked box whose client reports variants for it.
class PrototypeButtonComponent : public juce::Component, public juce::ComponentListener {
public:
    // Only declared here, because its body and those of place and mouseUp need the full click
    // screen, which is defined further down.
    PrototypeButtonComponent(kelview::BoxComponent* box, long long count, class PatcherClickScreen* screen);
    ~PrototypeButtonComponent() override {
        // The box component may be deleted before the button; the safe pointer is null then and
        // there is nothing to unregister from.
        if (box) box->removeComponentListener(this);
    }
    void mouseEnter(const juce::MouseEvent&) override {
        KEL_UI_EVENT(Mouse);
        hover = true, repaint();
        ui_clue_writemessage("objectpalette", "protobutton");
    }
    void mouseExit(const juce::MouseEvent&) override {
        KEL_UI_EVENT(Mouse);
        hover = false, repaint();
        ui_clue_clear();
    }
    void mouseDown(const juce::MouseEvent&) override { KEL_UI_EVENT(Mouse); pressed = true, repaint(); }
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override {
        KEL_UI_EVENT(Paint);
        juce::Rectangle<float> r = getLocalBounds().toFloat().reduced(2.0f);
        // A pressed button is drawn one pixel down and to the right.
        if (pressed) r = r.translated(1, 1);
        g.setColour(juce::Colours::black.withAlpha(0.6f));
        g.fillEllipse(r.expanded(1.0f));
        g.setColour(hover ? colour.darker(0.4f) : colour);
        g.fillEllipse(r);
        g.setColour(juce::Colours::white);
        g.setFont(juce::Font("Arial", 14.0f, juce::Font::bold));
        g.drawText(juce::String((juce::int64)count), r, juce::Justification::centred);
    }
    void componentMovedOrResized(juce::Component&, bool, bool) override { KEL_UI_EVENT(Async); place(); }
    void place();
    // Run once from the constructor, since the count never changes. The font must be the one paint
    // uses, or the text will not fit the size that place works out.
    void calculateSize() {
        juce::Font f("Arial", 14.0f, juce::Font::bold);
        juce::String text((juce::int64)count);
        textWidth = f.getStringWidth(text);
        textHeight = (int)f.getHeight();
    }
    juce::Colour colour{102, 124, 46};
    juce::Component::SafePointer<kelview::BoxComponent> box;
    PatcherClickScreen* screen;
    long long count;
    bool hover = false, pressed = false;
    int textWidth = 0, textHeight = 0;
};

class PatcherClickScreen : public juce::Component, public juce::ComponentListener {
public:
    PatcherClickScreen(t_object* target, JPatcherHolderComponent* holder, t_object* client, t_object* view,
                       kelview::PatcherComponent* canvas)
        : target(target), holder(holder), client(client), view(view), canvas(canvas) {
        // The screen is a child of the canvas and covers all of it, so mouse events meant for the
        // boxes arrive here first. Listening to the canvas keeps the two the same size.
        canvas->addAndMakeVisible(this);
        canvas->addComponentListener(this);
        setBounds(canvas->getLocalBounds());
        setWantsKeyboardFocus(false);
    }
    ~PatcherClickScreen() override {
        if (canvas) canvas->removeComponentListener(this);
    }
    // Finds the box below the screen. Interception is switched off for the lookup, children
    // included, so that neither the screen nor the count button is hit, and then restored. It also
    // ends a window drag, so mouseDown may set dragging only after this call.
    kelview::BoxComponent* boxUnderMouse(const juce::MouseEvent& e) {
        dragging = false;
        juce::Component* top = getTopLevelComponent();
        juce::Point<int> p = top->getLocalPoint(e.eventComponent, e.getPosition());
        setInterceptsMouseClicks(false, false);
        juce::Component* hit = top->getComponentAt(p);
        setInterceptsMouseClicks(true, true);
        return dynamic_cast<kelview::BoxComponent*>(hit);
    }
    t_object* boxObject(kelview::BoxComponent* bc) { return bc ? (t_object*)bc->box : nullptr; }
    void forgetButton() { prototypeButton.reset(); }
    // Makes b the outlined box, or none if it is null, and gives it a count button when the
    // client's "specialcount" answer is not zero. Caption and repaint are left to the caller, as
    // in mouseMove and keyPressed.
    void assignTrackingBox(t_jbox* b) {
        forgetButton();
        trackingBox = b;
        kelview::BoxComponent* bc = b ? canvas->boxComponentFromBox(b) : nullptr;
        if (!bc) return;
        t_atom n = ask(client, "specialcount", target, view, (t_object*)b);
        // A float answer counts too, so 3.0 gives 3, and kel_saturate limits values too large for
        // the integer type. Other answer types mean 0 and no button.
        long long count = n.a_type == A_LONG ? n.a_w.w_long : n.a_type == A_FLOAT ? kel_saturate<long long>(n.a_w.w_float) : 0;
        if (count == 0) return;
        prototypeButton = std::make_unique<PrototypeButtonComponent>(bc, count, this);
        addAndMakeVisible(prototypeButton.get());
        // Placed after being added, because its position is worked out in this screen's
        // coordinates.
        prototypeButton->place();
    }
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override {
        KEL_UI_EVENT(Mouse);
        // A box that was handed the press also gets the drag, in its own coordinates. Otherwise a
        // press on empty canvas drags the whole pop-up.
        if (mouseBox) {
            mouseBox->mouseDrag(e.getEventRelativeTo(mouseBox));
            setMouseCursor(mouseBox->getMouseCursor());
        } else if (dragging) {
            dragger.dragComponent(getTopLevelComponent(), e, nullptr);
        }
    }
    void mouseUp(const juce::MouseEvent& e) override {
        KEL_UI_EVENT(Mouse);
        if (mouseBox) mouseBox->mouseUp(e.getEventRelativeTo(mouseBox));
        // Ends the forwarding, so the next drag goes to a box only if a new press is handed to it.
        mouseBox = nullptr;
    }
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    bool keyPressed(const juce::KeyPress& k) override;
    void paint(juce::Graphics& g) override {
        KEL_UI_EVENT(Paint);
        if (!trackingBox) return;
        t_rect r{};
        jbox_get_patching_rect(trackingBox, &r);
        int x0, y0, x1, y1;
        // Both corners are converted separately, so the outline, 4 units outside the box, follows
        // the canvas's zoom and scroll.
        canvas->canvasToComponentPosition(this, r.x - 4, r.y - 4, x0, y0);
        canvas->canvasToComponentPosition(this, r.x + r.width + 4, r.y + r.height + 4, x1, y1);
        g.setColour(juce::Colours::white);
        g.drawRoundedRectangle(juce::Rectangle<int>(x0, y0, x1 - x0, y1 - y0).toFloat(), 4.0f, 2.0f);
        if (!captionText) return;
        juce::Font f("Arial", 14.0f, juce::Font::bold);
        g.setFont(f);
        int tw = f.getStringWidth(captionText->s_name);
        // The caption is centred under the outline. With the outline from 100 to 200 and text 60
        // wide, cx is 120 and the dark backing runs from 117 to 187.
        int cx = (x0 + x1) / 2 - tw / 2;
        juce::Rectangle<float> back((float)(cx - 3), (float)(y1 + 2), (float)(tw + 10), f.getHeight() + 3);
        g.setColour(juce::Colours::black.withAlpha(0.75f));
        g.fillRoundedRectangle(back, 4.0f);
        g.setColour(juce::Colours::white);
        g.drawText(captionText->s_name, cx + 2, y1 + 4, tw + 4, (int)f.getHeight(), juce::Justification::left);
    }
    void resized() override { KEL_UI_EVENT(Async);}
    void componentMovedOrResized(juce::Component& c, bool, bool wasResized) override {
        KEL_UI_EVENT(Async);
        // The canvas moved or changed size: the screen covers it again and returns to the front,
        // since a box above it would take the mouse directly. The client hears only of a change of
        // size, as width and height.
        setBounds(0, 0, c.getWidth(), c.getHeight());
        toFront(false);
        if (wasResized && client) {
            t_atom args[2], rv;
            atom_setfloat(args, c.getWidth());
            atom_setfloat(args + 1, c.getHeight());
            object_method_typed(client, sym("resizeaction"), 2, args, &rv);
        }
    }
    void prototypeButtonClickedFor(kelview::BoxComponent* bc) {
        captionText = nullptr;
        trackingBox = nullptr;
        t_object* box = boxObject(bc);
        // The call comes from the button's own mouseUp, so deleting the button now would destroy
        // an object still running. It is deleted from the message loop instead, and the safe
        // pointer covers the screen being gone by then.
        juce::MessageManager::callAsync([safe = juce::Component::SafePointer<PatcherClickScreen>(this)] {
            if (safe) safe->forgetButton();
        });
        t_atom a = ask(client, "specialclick", target, view, box);
        // An answer of 0 leaves the screen as drawn; any other answer repaints it, which removes
        // the outline and caption.
        if (!is_number(a, 0)) repaint();
    }
    void closeAfter(bool toView);

    t_object* target;
    JPatcherHolderComponent* holder;
    t_object* client;
    t_object* view;
    juce::ComponentDragger dragger;
    juce::Component::SafePointer<kelview::PatcherComponent> canvas;
    // The box drawn with an outline, chosen by mouse or key. It is separate from trackedBox, the
    // component that receives mouse moves itself after a "__track__" answer, and from mouseBox,
    // which holds a press until the button is released.
    t_jbox* trackingBox = nullptr;
    t_symbol* captionText = nullptr;
    juce::Component::SafePointer<kelview::BoxComponent> mouseBox, trackedBox;
    std::unique_ptr<PrototypeButtonComponent> prototypeButton;
    // Set on each key press; mouseMove ignores the mouse for 100 ms after it.
    juce::uint32 lastKeyTime = 0;
    int lastMouseX = -1, lastMouseY = -1;
    bool dragging = false;
};

class JPatcherHolderComponent : public RoundedResizableWindow {
public:
    // Uses canvas and client without a check: jpatcherholder_new has already refused a null client
    // and a view without a canvas.
    JPatcherHolderComponent(t_object* view, t_object* target, t_object* client)
        : RoundedResizableWindow("PatcherHolder"), view(view), target(target), client(client) {
        kelview::PatcherComponent* canvas = kelview::canvasOf(view);
        screen = std::make_unique<PatcherClickScreen>(target, this, client, view, canvas);
        // The canvas belongs to the view, so the window shows it without taking ownership and must
        // not delete it.
        setContentNonOwned(canvas, false);
        kelview::tooltips_follow_window(*this);
        canvasShown = canvas;
        canvas->setComponentEffect(&mask);
        setAlwaysOnTop(true);
        setWantsKeyboardFocus(true);
        t_atom_long options = 0;
        static t_symbol* const holderoptions = gensym("holderoptions");
        if (zgetfn(client, holderoptions)) object_method(client, holderoptions, &options);
        // Bit 1 lets the user resize the window. Bit 4 adds a constrainer, to which holder_setrect
        // gives a fixed aspect ratio; an answer of 5 asks for both.
        if (options & 1) setResizable(true, true);
        if (options & 4) {
            constrainer = std::make_unique<juce::ComponentBoundsConstrainer>();
            setConstrainer(constrainer.get());
        }
        double limits[4] = {-1, -1, -1, -1};
        static t_symbol* const resizelimits = gensym("resizelimits");
        if (zgetfn(client, resizelimits)) object_method(client, resizelimits, limits);
        // -1 in the first place means the client set no limits. Otherwise they are minimum width
        // and height, then maximum width and height. With an own constrainer they must go there,
        // because setResizeLimits acts on the window's default one.
        if (limits[0] != -1) {
            if (constrainer) constrainer->setSizeLimits((int)limits[0], (int)limits[1], (int)limits[2], (int)limits[3]);
            else setResizeLimits((int)limits[0], (int)limits[1], (int)limits[2], (int)limits[3]);
        }
    }
    // Undoes the constructor while the canvas may live on. The screen is taken off it first, then
    // the effect, which points to this object's mask, and last the content link. If the canvas has
    // already gone, canvasShown is null.
    ~JPatcherHolderComponent() override {
        if (isCurrentlyModal()) exitModalState(0);
        screen.reset();
        if (canvasShown) canvasShown->setComponentEffect(nullptr);
        clearContentComponent();
    }
    juce::Colour getBackgroundColor() override {
        t_jpatcher* p = patcherview_get_patcher(view);
        // Half-transparent black is used when the view has no patcher to ask.
        t_jrgba c{0, 0, 0, 0.5};
        if (p) jpatcher_get_bgcolor(p, &c);
        return juce_color_from_jrgba(&c);
    }
    int getDesktopWindowStyleFlags() const override {
        return juce::ResizableWindow::getDesktopWindowStyleFlags() &
               ~(juce::ComponentPeer::windowAppearsOnTaskbar | juce::ComponentPeer::windowHasDropShadow);
    }
    // The window holds the focus and the click screen does not want it, so keys arrive here and
    // are passed on.
    bool keyPressed(const juce::KeyPress& k) override { KEL_UI_EVENT(Key); return screen && screen->keyPressed(k); }
    void focusGained(FocusChangeType) override { KEL_UI_EVENT(Focus);}
    void focusLost(FocusChangeType) override { KEL_UI_EVENT(Focus);}
    void focusOfChildComponentChanged(FocusChangeType) override {
        KEL_UI_EVENT(Focus);
        // Focus moving between parts of the pop-up is not a loss, hence the check that includes
        // children. The closing flag keeps this from running while inputAttemptWhenModal is
        // already hiding the window.
        if (closing || !isVisible() || hasKeyboardFocus(true)) return;
        if (isCurrentlyModal()) exitModalState(0);
        tell(client, "invisaction");
        hideAll();
        showTarget(target);
    }
    void inputAttemptWhenModal() override {
        // Called for a click outside. The flag stays up through hideAll, because hiding moves the
        // focus and focusOfChildComponentChanged would otherwise close a second time.
        closing = true;
        if (isCurrentlyModal()) exitModalState(0);
        hideAll();
        showTarget(target);
        closing = false;
    }
    // Hides without deleting, so show can bring the same window back with its canvas still in
    // place.
    void hideAll() {
        patcherview_set_visible(view, 0);
        setVisible(false);
        removeFromDesktop();
    }
    void show() {
        // A reopened pop-up starts without the outline, caption and count button of its last use.
        if (screen) {
            screen->trackedBox = nullptr;
            screen->captionText = nullptr;
            screen->trackingBox = nullptr;
            screen->forgetButton();
        }
        setVisible(true);
        addToDesktop(getDesktopWindowStyleFlags());
        toFront(true);
        grabKeyboardFocus();
        // No callback, and no deletion on leaving the modal state: the component belongs to the
        // jpatcherholder object, which shows it again later.
        enterModalState(true, nullptr, false);
    }

    t_object* view;
    t_object* target;
    t_object* client;
    std::unique_ptr<PatcherClickScreen> screen;
    // Stays null unless the client asked for it with option bit 4.
    std::unique_ptr<juce::ComponentBoundsConstrainer> constrainer;
    bool closing = false;
    // The canvas keeps a pointer to this member while shown, so the effect must be taken off
    // before the window dies.
    RoundedMask mask;
    juce::Component::SafePointer<juce::Component> canvasShown;
};

PrototypeButtonComponent::PrototypeButtonComponent(kelview::BoxComponent* b, long long n, PatcherClickScreen* s)
    : box(b), screen(s), count(n) {
    // The size must be known before place is called, as it is built from these measurements.
    calculateSize();
    b->addComponentListener(this);
    setInterceptsMouseClicks(true, false);
}

// Centred on the box component, its middle on the component's top edge (margin included).
void PrototypeButtonComponent::place() {
    if (!box || !screen || !screen->canvas) return;
    juce::Rectangle<double> r = box->getBoundsCanvasRelative();
    int cx, cy;
    screen->canvas->canvasToComponentPosition(screen, r.getCentreX(), r.getY(), cx, cy);
    // Text 8 wide and 16 high gives a 22 by 22 button; around the point 100, 50 its corner is at
    // 89, 39.
    int w = textWidth + 14, h = textHeight + 6;
    setBounds(cx - w / 2, cy - h / 2, w, h);
}

void PrototypeButtonComponent::mouseUp(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    pressed = false;
    repaint();
    // Only a real click counts: a press that turned into a drag releases the button without asking
    // the client.
    if (e.mouseWasClicked() && box && screen) screen->prototypeButtonClickedFor(box);
}

// Closes on the client's wish. The client is told while the window is still up, then it is hidden,
// and last "showtarget" goes to the view or to the target, as the caller chooses.
void PatcherClickScreen::closeAfter(bool toView) {
    tell(client, "invisaction");
    holder->hideAll();
    showTarget(toView ? view : target);
}

void PatcherClickScreen::mouseMove(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    // A move event can arrive although the pointer stands still; it is dropped so that the client
    // is not asked again.
    if (e.x == lastMouseX && e.y == lastMouseY) return;
    lastMouseX = e.x, lastMouseY = e.y;
    // Right after a key, a small mouse movement would undo the choice just made with the keyboard.
    if (juce::Time::getMillisecondCounter() - lastKeyTime < 100) return;
    kelview::BoxComponent* bc = boxUnderMouse(e);
    if (bc) {
        t_atom a = ask(client, "trackaction", target, view, boxObject(bc));
        // A symbol answer is the caption to show and any other type means none. The special symbol
        // "__track__" is no caption: the box gets the mouse move itself and goes without an
        // outline.
        captionText = a.a_type == A_SYM ? a.a_w.w_sym : nullptr;
        if (captionText == sym("__track__")) {
            bc->mouseMove(e.getEventRelativeTo(bc));
            captionText = nullptr;
            trackedBox = bc;
        }
        setMouseCursor(bc->getMouseCursor());
    } else {
        setMouseCursor(juce::MouseCursor::NormalCursor);
    }
    // The pointer has left a box that was receiving moves, so it gets the matching mouseExit. The
    // safe pointer skips a component deleted in the meantime.
    if (trackedBox && trackedBox.getComponent() != bc) {
        trackedBox->mouseExit(e.getEventRelativeTo(trackedBox));
        trackedBox = nullptr;
        // What the tracked box wrote in the clue window goes with it.
        ui_clue_clear();
    }
    // Only a box with a caption is outlined. Comparing first means that "specialcount" is asked
    // and the button rebuilt only when the box changes, not on each move.
    t_jbox* want = captionText && bc ? bc->box : nullptr;
    if (want != trackingBox) {
        assignTrackingBox(want);
        repaint();
    }
}

void PatcherClickScreen::mouseDown(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    kelview::BoxComponent* bc = boxUnderMouse(e);
    if (!bc) {
        // A press on empty canvas starts moving the window. The focus is taken back only if no
        // part of the pop-up has it, so a child that is being typed in keeps it.
        if (!holder->hasKeyboardFocus(true)) holder->grabKeyboardFocus();
        dragger.startDraggingComponent(getTopLevelComponent(), e);
        dragging = true;
        return;
    }
    t_atom a = ask(client, "clickaction", target, view, boxObject(bc));
    // The client decides about the press: -1 hands it to the box, which then also gets the drag
    // and release through mouseBox; 1 closes the pop-up in favour of the view. Any other answer
    // leaves the press without effect.
    if (is_number(a, -1)) {
        bc->mouseDown(e.getEventRelativeTo(bc));
        mouseBox = bc;
        if (!holder->hasKeyboardFocus(true)) holder->grabKeyboardFocus();
    } else if (is_number(a, 1)) {
        closeAfter(true);
    }
}

void PatcherClickScreen::mouseDoubleClick(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    kelview::BoxComponent* bc = boxUnderMouse(e);
    if (bc) {
        t_atom a = ask(client, "doubleclickaction", target, view, boxObject(bc));
        // Answers read as in mouseDown, except that 1 closes in favour of the target. Only -1, or
        // a double-click on empty canvas, reaches the focus step at the end.
        if (is_number(a, 1)) {
            closeAfter(false);
            return;
        }
        if (!is_number(a, -1)) return;
        bc->mouseDoubleClick(e.getEventRelativeTo(bc));
        mouseBox = bc;
    }
    if (!holder->hasKeyboardFocus(true)) holder->grabKeyboardFocus();
}

// Asks the client about each key, with the outlined box and the key code. True means the key was
// used up; false lets it travel on.
bool PatcherClickScreen::keyPressed(const juce::KeyPress& k) {
    KEL_UI_EVENT(Key);
    lastKeyTime = juce::Time::getMillisecondCounter();
    bool tab = k.getKeyCode() == juce::KeyPress::tabKey;
    if (tab) forgetButton();
    t_atom code;
    atom_setlong(&code, kel_keycode_from_juce_keycode(k.getKeyCode()));
    t_atom a = ask(client, "keyaction", target, view, trackingBox ? (t_object*)trackingBox : nullptr, &code);
    // An object answer is the box the key moved to. The caption needs a question of its own,
    // because the answer carried the box. If the client names the box already outlined, nothing
    // changes and the key is not used up.
    if (a.a_type == A_OBJ && a.a_w.w_obj && (t_jbox*)a.a_w.w_obj != trackingBox) {
        assignTrackingBox((t_jbox*)a.a_w.w_obj);
        trackedBox = nullptr;
        t_atom c = ask(client, "caption", target, view, (t_object*)trackingBox);
        captionText = c.a_type == A_SYM ? c.a_w.w_sym : nullptr;
        repaint();
        return true;
    }
    if (is_number(a, 1)) {
        closeAfter(false);
        return true;
    }
    // Tab with a numeric answer other than 1 drops the selection but still returns false. As ask
    // presets 0, a client that gives no answer has the same effect.
    if (tab && (a.a_type == A_LONG || a.a_type == A_FLOAT)) {
        trackedBox = nullptr;
        trackingBox = nullptr;
        captionText = nullptr;
        repaint();
    }
    return false;
}

} // namespace kel::windows

// ---- the "jpatcherholder" window object ----

namespace {

using kel::windows::JPatcherHolderComponent;

// Owns the component, which jpatcherholder_free deletes; view and target are only referred to.
struct t_jpatcherholder {
    t_object ob;
    void* obex;
    t_object* view;
    t_object* target;
    JPatcherHolderComponent* component;
};

t_class* s_holder_class = nullptr;
void* holder_setrect(t_jpatcherholder* x, t_rect* r);

void* jpatcherholder_new(t_symbol*, long ac, t_atom* av) {
    // Needs at least three atoms, view, target and client, all of them objects. Refusing here is
    // what lets the component's constructor use them unchecked.
    if (ac <= 2 || !av || av[0].a_type != A_OBJ) return nullptr;
    t_object* view = av[0].a_w.w_obj;
    t_object* target = av[1].a_type == A_OBJ ? av[1].a_w.w_obj : nullptr;
    t_object* client = av[2].a_type == A_OBJ ? av[2].a_w.w_obj : nullptr;
    if (!view || !target || !client || !kelview::canvasOf(view)) return nullptr;
    auto* x = (t_jpatcherholder*)object_alloc(s_holder_class);
    if (!x) return nullptr;
    x->view = view;
    x->target = target;
    x->component = new JPatcherHolderComponent(view, target, client);
    t_rect r{0, 0, 200, 200};
    if (t_jpatcher* p = patcherview_get_patcher(view)) jpatcher_get_rect(p, &r);
    // Goes through holder_setrect, so that the border is added and the aspect ratio set just as
    // for a later change.
    holder_setrect(x, &r);
    return x;
}

void jpatcherholder_free(t_jpatcherholder* x) {
    // Deleting also ends a running modal state and frees the canvas from its screen and effect,
    // through the component's destructor.
    delete x->component;
    x->component = nullptr;
}

void* holder_vis(t_jpatcherholder* x) {
    // The boxes take the layout they waited with until a view shows them.
    if (t_jpatcher* p = patcherview_get_patcher(x->view)) {
        jpatcher_update_boxes_before_vis(p);
        jpatcher_redrawpendingnow(p);
    }
    // Comes after the pending layout, so the window appears with its boxes already in place.
    if (x->component) x->component->show();
    return nullptr;
}
void* holder_invis(t_jpatcherholder* x) {
    // The view is marked hidden even without a component. Unlike closeAfter, this sends nothing to
    // the client or the target.
    patcherview_set_visible(x->view, 0);
    if (x->component) {
        if (x->component->isCurrentlyModal()) x->component->exitModalState(0);
        x->component->setVisible(false);
        x->component->removeFromDesktop();
    }
    return nullptr;
}
void* holder_settitle(t_jpatcherholder* x, t_symbol* title) {
    if (x->component && title) x->component->setName(juce::String::fromUTF8(title->s_name));
    return nullptr;
}
void* holder_getrect(t_jpatcherholder* x, t_rect* r) {
    if (!r || !x->component) return nullptr;
    // Reports the content area without the window border, the counterpart of holder_setrect, so a
    // rectangle read here can be set again unchanged.
    juce::Rectangle<int> s = x->component->getContentComponentBorder().subtractedFrom(x->component->getScreenBounds());
    *r = t_rect{(double)s.getX(), (double)s.getY(), (double)s.getWidth(), (double)s.getHeight()};
    return nullptr;
}
void* holder_setrect(t_jpatcherholder* x, t_rect* r) {
    if (!r || !x->component) return nullptr;
    juce::Rectangle<int> inner((int)r->x, (int)r->y, (int)r->width, (int)r->height);
    // The caller gives the content area. With a border of 4, 10, 10, 200 by 100 becomes window
    // bounds of 6, 6, 208 by 108.
    juce::Rectangle<int> bounds = x->component->getContentComponentBorder().addedTo(inner);
    x->component->setBounds(bounds);
    // The ratio is taken from the outer bounds, 208 / 108 in that example, as the constrainer
    // works on the whole window. A height of 0 is skipped to avoid dividing by it.
    if (x->component->constrainer && bounds.getHeight() > 0)
        x->component->constrainer->setFixedAspectRatio((double)bounds.getWidth() / bounds.getHeight());
    return nullptr;
}
void* holder_getdefaultfocuscomponent(t_jpatcherholder* x, juce::Component** out) {
    if (out) *out = x->component;
    return nullptr;
}
long holder_paintsbackground(t_jpatcherholder*) { return 1; }
void* holder_getcomponentpeer(t_jpatcherholder* x, juce::ComponentPeer** out) {
    // The peer exists only while the window is on the desktop, so this gives null before the first
    // show and after hiding.
    if (out) *out = x->component ? x->component->getPeer() : nullptr;
    return nullptr;
}

} // namespace

#define HM(fn) ((method)(void (*)(void))(fn))

KEL_API void jpatcherholder_initclass(void) {
    if (s_holder_class) return;
    t_class* c = class_new("jpatcherholder", HM(jpatcherholder_new), HM(jpatcherholder_free), sizeof(t_jpatcherholder), nullptr, A_GIMME, 0);
    // The struct has its own obex field, and the class must know its offset to reach it.
    class_obexoffset_set(c, offsetof(t_jpatcherholder, obex));
    class_addmethod(c, HM(holder_vis), "vis", A_CANT, 0);
    class_addmethod(c, HM(holder_invis), "invis", A_CANT, 0);
    class_addmethod(c, HM(holder_settitle), "settitle", A_CANT, 0);
    class_addmethod(c, HM(holder_getrect), "getrect", A_CANT, 0);
    class_addmethod(c, HM(holder_setrect), "setrect", A_CANT, 0);
    class_addmethod(c, HM(holder_getdefaultfocuscomponent), "getdefaultfocuscomponent", A_CANT, 0);
    class_addmethod(c, HM(holder_paintsbackground), "paintsbackground", A_CANT, 0);
    class_addmethod(c, HM(holder_getcomponentpeer), "getcomponentpeer", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_holder_class = c;
}

namespace kel::windows {
juce::Component* patcherholder_component(t_object* holder) {
    // The class is checked before the cast, so null, an object of another class or a call before
    // jpatcherholder_initclass gives null.
    return holder && s_holder_class && object_class(holder) == s_holder_class ? ((t_jpatcherholder*)holder)->component : nullptr;
}
} // namespace kel::windows
