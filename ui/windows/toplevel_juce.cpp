// The toolkit window behind a window object: cascade places, the owner's content, the
// title and edited mark, activation reported to the application object, recreation
// of the native window when a style changes, and keeping windows on a display.
#include "ui/windows/kel_windows_juce.h"
#include "ui/windows/kel_framepace.h"
#include "ui/view/kel_tooltips.h"
#include "ui/view/kel_uievent.h"

#include "graphics/jgraphics_juce.h"
#include "kernel/kel_attr.h"
#include "patcher/kel_workspace.h"
#include "ui/widgets/interface/kel_interface.h"

#include <climits>
#include <cmath>

extern "C" {
// Weak, so its address is null when nothing in the program defines it; becameActive() tests that
// before calling.
__attribute__((weak)) void jm_update(void);
}

namespace kel::windows {

// How many windows hold each of the six cascade places. The constructor adds one to the place it
// picks and releaseSlot() takes it off again.
signed char s_wind_canons[6] = {0, 0, 0, 0, 0, 0};
// True just while setName() is inside the toolkit's own setName, so code reached from there can
// tell that a title change is under way.
bool g_kel_inside_titleset = false;

namespace {
t_symbol* sym(const char* s) { return gensym(s); }
// False for a null object too, so callers can test an optional object and its attribute in one
// call.
bool has_attr(t_object* o, const char* n) { return o && object_attr_get(o, sym(n)); }
t_object* app() { return interface_appobject(); }
// Null stands for three cases alike: no application object, no such attribute, or an attribute
// that holds no object. Comparing the result with a window is therefore valid in each of them.
t_object* app_obj(const char* attr) {
    t_object* a = app();
    return a && has_attr(a, attr) ? (t_object*)object_attr_getobj(a, sym(attr)) : nullptr;
}
// Does nothing when the application object or the attribute is absent.
void app_set(const char* attr, t_object* v) {
    if (t_object* a = app())
        if (has_attr(a, attr)) object_attr_setobj(a, sym(attr), v);
}
} // namespace

// The native frame's thickness around the client area. It is zero on all sides when there is no
// native window or its frame size is not known yet, so callers must cope with zero insets.
juce::BorderSize<int> frame_insets(const juce::Component& c) {
    if (juce::ComponentPeer* p = c.getPeer())
        if (auto f = p->getFrameSizeIfPresent()) return *f;
    return {};
}

// ---- the constrainer ----

void PatcherBoundsConstrainer::setFrame(PatcherFrameComponent* f) { frame = f; }

// For a patcher frame the size limits apply to the canvas inside the window, not to the window
// itself. The proposed bounds are reduced to the canvas, clamped there, and grown back by the same
// steps in reverse. Other content gets the toolkit's ordinary check. The patcher path does not use
// previous or limits, so it does not hold the window on the screen.
void PatcherBoundsConstrainer::checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                                           const juce::Rectangle<int>& limits, bool top, bool left, bool bottom,
                                           bool right) {
    auto* f = dynamic_cast<PatcherFrameComponent*>(frame.getComponent());
    if (!f) {
        ComponentBoundsConstrainer::checkBounds(bounds, previous, limits, top, left, bottom, right);
        return;
    }
    juce::Component* top_level = f->getTopLevelComponent();
    // Without a native window there are no insets to convert with, so the proposed bounds pass
    // unchanged.
    if (!top_level || !top_level->getPeer()) return;
    juce::BorderSize<int> in = frame_insets(*top_level);
    juce::Rectangle<int> canvas = f->getPatcherComponentBoundsForWindowBounds(in.subtractedFrom(bounds));
    auto clampw = [&](int w) { return std::max(0, std::clamp(w, getMinimumWidth(), getMaximumWidth())); };
    auto clamph = [&](int h) { return std::max(0, std::clamp(h, getMinimumHeight(), getMaximumHeight())); };
    // Dragging the top edge must leave the bottom edge still. With a minimum height of 50, a
    // canvas at y 100 and height 30 has its bottom at 130; the height becomes 50 and y becomes 80.
    if (top) {
        int b = canvas.getBottom();
        canvas.setHeight(clamph(canvas.getHeight()));
        canvas.setY(b - canvas.getHeight());
    }
    // The same for the left edge: the right edge is noted first and x is worked out from the
    // clamped width.
    if (left) {
        int r = canvas.getRight();
        canvas.setWidth(clampw(canvas.getWidth()));
        canvas.setX(r - canvas.getWidth());
    }
    // Right and bottom drags keep the origin, so clamping the size is enough. A plain move sets
    // none of the four flags and is not clamped.
    if (right) canvas.setWidth(clampw(canvas.getWidth()));
    if (bottom) canvas.setHeight(clamph(canvas.getHeight()));
    bounds = in.addedTo(f->getBoundsForPatcherComponentBounds(canvas));
}

// ---- the window ----

bool g_kelwindows_made = false;

// The base class is told not to put the window on the desktop, because the title bar, resizing and
// constrainer are set up first; addToDesktop() then creates the native window once with those
// settings.
KelTopLevelWindow::KelTopLevelWindow(t_object* w, t_object* o)
    : DocumentWindow("", juce::Colours::white, DocumentWindow::minimiseButton | DocumentWindow::maximiseButton |
                                                   DocumentWindow::closeButton, false),
      wind(w), owner(o) {
    g_kelwindows_made = true;
    setWantsKeyboardFocus(false);
    setUsingNativeTitleBar(true);
    setDropShadowEnabled(false);
    setResizable(true, false);
    constrainer.setSizeLimits(50, 50, 32768, 32768);
    setConstrainer(&constrainer);
    setBounds(0, 0, 800, 600);
    kelview::tooltips_follow_window(*this);
    addToDesktop(getDesktopWindowStyleFlags());
    // The free cascade place with the fewest windows, the first of equal counts.
    int best = 0;
    for (int i = 1; i < 6; ++i)
        if (s_wind_canons[i] < s_wind_canons[best]) best = i;
    juce::Rectangle<int> area;
    if (const juce::Displays::Display* d = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        area = d->userArea;
    juce::BorderSize<int> in = frame_insets(*this);
    // Places step by 25 pixels from the corner of the primary display's usable area. With counts
    // 1, 1, 0, 0, 0, 0 the third place wins and the offset is 75. The insets are added because a
    // window's position is that of its client area, not of its frame.
    setTopLeftPosition(area.getX() + 25 * (best + 1) + in.getLeft(), area.getY() + 25 * (best + 1) + in.getTop());
    // The place is counted only after the window has been positioned, since moved() calls
    // releaseSlot() and would give it straight back.
    s_wind_canons[best]++;
    slot = best;
    updateTitle();
    updateDirty();
    updateBackgroundColor();
}

// A pending colour update must not arrive at a dead window. The constrainer is a member and is
// destroyed before the base class, so the base must let go of its pointer here.
KelTopLevelWindow::~KelTopLevelWindow() {
    cancelPendingUpdate();
    makeInvisible();
    removeFromDesktop();
    setConstrainer(nullptr);
}

// Safe to call repeatedly: 127 lies outside the six places, so a second call changes no count.
// Both a move and hiding the window end up here.
void KelTopLevelWindow::releaseSlot() {
    if (slot >= 0 && slot < 6 && s_wind_canons[slot] > 0) s_wind_canons[slot]--;
    slot = 127;
}

void KelTopLevelWindow::makeVisible() {
    if (!owner) return;
    // The bounds are saved before the content is attached and put back afterwards, so showing the
    // window does not change its place or size.
    juce::Rectangle<int> keep = getBounds();
    juce::Component* content = nullptr;
    object_method(owner, sym("getcomponent"), &content);
    // Non-owned: the window never deletes the component. Content that is already attached is left
    // alone.
    if (content && getContentComponent() != content) setContentNonOwned(content, false);
    constrainer.setFrame(dynamic_cast<PatcherFrameComponent*>(content));
    setBounds(keep);
    setVisible(true);
    kel::toolkit::pace_frames(*this);
    // A floating window stays above the documents and leaves the keyboard where it was.
    if (floating) setAlwaysOnTop(true);
    toFront(!floating);
    setBroughtToFrontOnMouseClick(true);
}

void KelTopLevelWindow::makeInvisible() {
    setVisible(false);
    jwind_checkactive(wind);
    clearContentComponent();
    // The constrainer must not go on measuring a frame that this window no longer shows.
    constrainer.setFrame(nullptr);
    releaseSlot();
}

// Unlike makeVisible(), a missing owner or a null component clears the content here.
void KelTopLevelWindow::updateComponent() {
    juce::Component* content = nullptr;
    if (owner) object_method(owner, sym("getcomponent"), &content);
    setContentNonOwned(content, false);
    constrainer.setFrame(dynamic_cast<PatcherFrameComponent*>(content));
}

void KelTopLevelWindow::updateTitle() {
    t_symbol* t = owner && has_attr(owner, "title") ? object_attr_getsym(owner, sym("title")) : nullptr;
    setName(juce::String::fromUTF8(t ? t->s_name : ""));
    setProxyIcon();
}

void KelTopLevelWindow::setName(const juce::String& name) {
    // The flag is raised around the base call alone, and every title change through this override
    // passes here.
    g_kel_inside_titleset = true;
    DocumentWindow::setName(name);
    g_kel_inside_titleset = false;
}

void KelTopLevelWindow::updateDirty() {
    bool d = owner && has_attr(owner, "dirty") && object_attr_getchar(owner, sym("dirty"));
    if (d != editedShown) editedShown = d;   // no edited mark on this platform's title bars
}

// The represented file of a title bar has no counterpart here; the window keeps the state.
void KelTopLevelWindow::setProxyIcon() {}

bool KelTopLevelWindow::externalEditorEnabled() const {
    t_symbol* p = owner && has_attr(owner, "filepath") ? object_attr_getsym(owner, sym("filepath")) : nullptr;
    return p && p->s_name[0];
}

bool KelTopLevelWindow::isFullScreen() const {
    // Without a native window the answer is no, so callers that need the state must ask before
    // removing the window from the desktop.
    if (!getPeer()) return false;
    return DocumentWindow::isFullScreen() || juce::Desktop::getInstance().getKioskModeComponent() == this;
}

void KelTopLevelWindow::setReallyFullScreen(bool on) {
    // A request for the present state stops here, so the notifications go out only for a real
    // change.
    if (!getPeer() || isFullScreen() == on) return;
    setFullScreen(on);
    fullScreenChanged();
}

// The owner and the window object's clients hear of the change.
void KelTopLevelWindow::fullScreenChanged() {
    if (owner) object_notify(owner, sym(isFullScreen() ? "fullscreen_entered" : "fullscreen_exited"), nullptr);
    if (wind) object_attr_touch(wind, sym("fullscreen"));
}

juce::Colour KelTopLevelWindow::getOwnerBackgroundColor() const {
    t_object* target = nullptr;
    if (wind) target = (t_object*)object_method(wind, sym("getassoc"));
    double c[4];
    // The colour counts only when all four components can be read; otherwise the window is white.
    if (target && has_attr(target, "bgcolor") && object_attr_getdouble_array(target, sym("bgcolor"), 4, c) == 4)
        return juce::Colour::fromFloatRGBA((float)c[0], (float)c[1], (float)c[2], (float)c[3]);
    return juce::Colours::white;
}

void KelTopLevelWindow::updateBackgroundColor() {
    juce::Colour c = getOwnerBackgroundColor();
    // Behind a title bar the background is forced opaque. Transparency is left to borderless and
    // full-screen windows.
    if (!titleBarHidden && !isFullScreen()) c = c.withAlpha(1.0f);
    setBackgroundColour(c);
}

void KelTopLevelWindow::handleAsyncUpdate() { KEL_UI_EVENT(Async); updateBackgroundColor(); }

void KelTopLevelWindow::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    juce::Colour c = getOwnerBackgroundColor();
    if (titleBarHidden || isFullScreen()) {
        // Setting the background colour can change the window's opacity and with it the native
        // window, which must not happen during painting. The change is left to
        // handleAsyncUpdate(), while this pass already fills with the new colour.
        if (c.isOpaque() != isOpaque()) triggerAsyncUpdate();
    } else {
        c = c.withAlpha(1.0f);
    }
    g.fillAll(c);
}

// The crash recovery keeps each document window's place: it hears of every move and size.
void KelTopLevelWindow::placeChanged() {
    if (owner && has_attr(owner, "patcher"))
        if (auto* p = (t_jpatcher*)object_attr_getobj(owner, sym("patcher"))) jpatcher_notifykelworkspacechange(p);
}

void KelTopLevelWindow::resized() {
    KEL_UI_EVENT(Async);
    DocumentWindow::resized();
    // After the toolkit's own layout, so that the content covers the whole client area.
    if (juce::Component* c = getContentComponent()) c->setBounds(0, 0, getWidth(), getHeight());
    placeChanged();
}

void KelTopLevelWindow::moved() {
    KEL_UI_EVENT(Async);
    DocumentWindow::moved();
    // Once moved, the window no longer occupies its cascade place, and a new window may take it.
    releaseSlot();
    placeChanged();
    // The canvas tells the view's watchers of sizes; a move it never sees, so the window
    // tells them (a browser keeps where its window was left).
    if (owner && zgetfn(owner, sym("resizenotify"))) object_method(owner, sym("resizenotify"));
}

int KelTopLevelWindow::getDesktopWindowStyleFlags() const {
    int f = DocumentWindow::getDesktopWindowStyleFlags();
    // A window without a title bar is borderless; a floating one stays above documents.
    if (titleBarHidden) f &= ~(juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowHasCloseButton |
                               juce::ComponentPeer::windowHasMinimiseButton |
                               juce::ComponentPeer::windowHasMaximiseButton);
    return f;
}

// While batch mode is on, recreation requests are only remembered. Switching it off carries out a
// single recreation however many style changes were made.
void KelTopLevelWindow::setBatchMode(bool on) {
    batch = on;
    if (!on && recreatePending) {
        recreatePending = false;
        recreateDesktopWindow();
    }
}

void KelTopLevelWindow::recreateDesktopWindow() {
    if (!isOnDesktop()) return;
    if (batch) {
        recreatePending = true;
        return;
    }
    ++recreated;
    juce::Rectangle<int> keep = getBounds();
    bool shown = isVisible();
    if (owner && zgetfn((t_object*)owner, sym("recreate_invis"))) object_method(owner, sym("recreate_invis"));
    setVisible(false);
    // Read and left while the native window still exists, because isFullScreen() answers false
    // once it is gone.
    bool full = isFullScreen();
    if (full) setFullScreen(false);
    removeFromDesktop();
    updateBackgroundColor();
    int buttons = 0;
    if (!titleBarHidden && !full) {
        if (hasMinimise) buttons |= DocumentWindow::minimiseButton;
        if (hasZoom && isResizable()) buttons |= DocumentWindow::maximiseButton;
        if (hasClose) buttons |= DocumentWindow::closeButton;
    }
    setTitleBarButtonsRequired(buttons, false);
    setUsingNativeTitleBar(!titleBarHidden);
    addToDesktop(getDesktopWindowStyleFlags());
    if (full) setFullScreen(true);
    setVisible(shown);
    if (owner && zgetfn((t_object*)owner, sym("recreate_vis"))) object_method(owner, sym("recreate_vis"));
    // Setting equal bounds would have no effect, so the size is changed by one pixel and back: 800
    // by 600 goes to 801 by 601 and returns, which makes the new native window and the content lay
    // themselves out.
    setBounds(keep.withSize(keep.getWidth() + 1, keep.getHeight() + 1));
    setBounds(keep);
}

void KelTopLevelWindow::moveIfOffDisplay() {
    if (!getPeer() || isFullScreen()) return;
    juce::BorderSize<int> in = frame_insets(*this);
    int topInset = in.getTop();
    // A titled window whose frame size is unknown is given a strip 20 pixels high to test.
    if (!titleBarHidden && topInset == 0) topInset = 20;
    // Only the title strip has to be reachable; the body may hang off the screen.
    juce::Rectangle<int> strip(getX() - in.getLeft(), getY() - topInset, getWidth() + in.getLeftAndRight(), topInset);
    const juce::Displays& displays = juce::Desktop::getInstance().getDisplays();
    juce::Rectangle<int> all;
    for (const auto& d : displays.displays) all = all.isEmpty() ? d.userArea : all.getUnion(d.userArea);
    // The test uses the union of the displays, so a strip lying across two side by side is left
    // where it is.
    if (all.contains(strip)) return;
    juce::Rectangle<int> nearest;
    int best = 1000000;
    for (const auto& d : displays.displays) {
        // Nearness is measured between top left corners.
        int dist = (int)d.userArea.getTopLeft().getDistanceFrom(strip.getTopLeft());
        if (dist < best) {
            best = dist;
            nearest = d.userArea;
        }
    }
    int dx = 0, dy = 0;
    if (strip.getX() < nearest.getX()) dx = nearest.getX() - strip.getX();
    else if (strip.getRight() > nearest.getRight()) dx = nearest.getRight() - strip.getRight();
    // A window wholly below the display is brought up until half its height shows. With a bottom
    // at 1080, y 1200 and height 600, dy is -420 and y becomes 780.
    if (strip.getY() < nearest.getY()) dy = nearest.getY() - strip.getY();
    else if (getY() > nearest.getBottom()) dy = nearest.getBottom() - getY() - getHeight() / 2;
    setTopLeftPosition(getX() + dx, getY() + dy);
}

void KelTopLevelWindow::becameActive(bool active) {
    if (!wind) return;
    object_attr_setchar(wind, sym("active"), active ? 1 : 0);
    t_object* target = (t_object*)object_method(wind, sym("getassoc"));
    if (active) {
        windoworder_tofront(wind);
        app_set("activewindow", wind);
        // The associated object is passed -1 when the window becomes active and 0 when it stops
        // being so.
        if (target && zgetfn((t_object*)target, sym("activate"))) object_method(target, sym("activate"), (void*)(intptr_t)-1);
        // A floating window leaves this attribute alone, so it still names the last ordinary
        // window that was active.
        if (!floating) app_set("activenonfloatingwindow", wind);
        if (jm_update) jm_update();
    } else if (target && zgetfn((t_object*)target, sym("activate"))) {
        object_method(target, sym("activate"), (void*)0);
    }
    repaint();
}

void KelTopLevelWindow::activeWindowStatusChanged() {
    DocumentWindow::activeWindowStatusChanged();
    becameActive(isActiveWindow());
}

void KelTopLevelWindow::broughtToFront() {
    DocumentWindow::broughtToFront();
    // Skipped while closing, so a window on its way out is not made active again, and skipped when
    // the application already has it as the active one.
    if (!closing && app_obj("activewindow") != wind) becameActive(true);
}

// The toolkit learns of a change of focus a moment later; a key typed into this window
// makes it the active one first, so that the key's command reaches it.
bool KelTopLevelWindow::keyPressed(const juce::KeyPress& key) {
    KEL_UI_EVENT(Key);
    if (app_obj("activewindow") != wind) becameActive(true);
    return DocumentWindow::keyPressed(key);
}

void KelTopLevelWindow::closeButtonPressed() {
    KEL_UI_EVENT(Command);
    juce::Component::SafePointer<juce::Component> alive(this);
    closing = true;
    jwind_close(wind);
    // A close that went through took this window with it.
    if (alive) closing = false;
}

} // namespace kel::windows
