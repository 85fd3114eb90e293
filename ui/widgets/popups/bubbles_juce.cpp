// Speech bubbles: placement next to rectangles, points and components, the path of
// the body and its pointer, fading and life time, message texts with their activity
// dot, and the pop-up bubble of a box with its C interface.
#include "ui/widgets/popups/kel_bubbles.h"
#include "ui/view/kel_uievent.h"

#include "patcher/jpatcher.h"
#include "ui/view/view_impl.h"

#include <cmath>

namespace kelbubbles {

// Serves as the clock when no startTimer service is set. The callback may delete the owner, and
// this object with it, so nothing here may use a member after fire.
struct BubbleTimer::Toolkit : juce::Timer {
    BubbleTimer* owner;
    explicit Toolkit(BubbleTimer* o) : owner(o) {}
    void timerCallback() override { KEL_UI_EVENT(Async); fire(owner); }
};

struct TimerAccess {
    static void fire(BubbleTimer* t) {
        // A one-shot view of the timer: a callback that wants more starts it again.
        t->timerCallback();
    }
};

void fire(BubbleTimer* t) { TimerAccess::fire(t); }

BubbleTimer::BubbleTimer() = default;

BubbleTimer::~BubbleTimer() {
    // A timer service is told to let go of this object only while it is marked as running. A
    // toolkit timer needs no such step, since destroying a juce::Timer stops it.
    if (running_ && services().stopTimer) services().stopTimer(this);
}

void BubbleTimer::startTimer(int ms) {
    running_ = true;
    interval_ = ms;
    // A timer service takes the place of the juce timer completely; Toolkit is created on the
    // first start that finds no service.
    if (services().startTimer) {
        services().startTimer(this, ms);
        return;
    }
    if (!toolkit_) toolkit_ = std::make_unique<Toolkit>(this);
    toolkit_->startTimer(ms);
}

void BubbleTimer::stopTimer() {
    running_ = false;
    // Both sources are stopped, so it does not matter which one the last start used.
    if (services().stopTimer) services().stopTimer(this);
    if (toolkit_) toolkit_->stopTimer();
}

namespace {
// Searches depth first and returns the first match, or null. A PatcherComponent answers for its
// own boxes and its children are not searched. The box must not be null, because an unset property
// reads as 0 and would compare equal to it.
juce::Component* find_box_component(juce::Component* patcher, t_object* box) {
    if (!patcher) return nullptr;
    if (auto* canvas = dynamic_cast<kelview::PatcherComponent*>(patcher)) return canvas->boxComponentFromBox((t_jbox*)box);
    // Other holders mark their box components with the box under "kelbox".
    if ((juce::int64)patcher->getProperties()["kelbox"] == (juce::int64)(juce::pointer_sized_int)box) return patcher;
    for (juce::Component* c : patcher->getChildren())
        if (juce::Component* found = find_box_component(c, box)) return found;
    return nullptr;
}
} // namespace

Services& services() {
    // One shared table, returned by reference so that its entries can be replaced. The
    // initialisers follow the field order of Services; the two timer entries start as null, which
    // makes BubbleTimer use juce timers.
    static Services s{
        nullptr,
        nullptr,
        [](juce::Component* c, int ms) { juce::Desktop::getInstance().getAnimator().fadeIn(c, ms); },
        [](juce::Component* c, int ms) { juce::Desktop::getInstance().getAnimator().fadeOut(c, ms); },
        [](juce::Point<int> p) {
            const juce::Displays::Display* d = juce::Desktop::getInstance().getDisplays().getDisplayForPoint(p);
            // With no display to ask, a fixed area keeps the placement arithmetic working.
            return d ? d->userArea : juce::Rectangle<int>(0, 0, 1024, 768);
        },
        [] { return juce::Process::isForegroundProcess(); },
        find_box_component,
    };
    return s;
}

juce::Colour assistanceBackground() { return juce::Colour(255, 255, 224); }
juce::Colour assistanceText() { return juce::Colours::black; }

} // namespace kelbubbles

using kelbubbles::services;

// ---- shape and placement ----

MyBubbleComponent::MyBubbleComponent()
    : circleColour_(juce::Colours::red.withAlpha(0.3f)),
      outline_(getLookAndFeel().findColour(juce::TooltipWindow::textColourId).withAlpha(0.4f)) {
    setAlwaysOnTop(true);
    // Clicks fall through to what lies beneath by default. PopupComponent turns them back on
    // because it needs the mouse enter and exit events.
    setInterceptsMouseClicks(false, false);
}

MyBubbleComponent::~MyBubbleComponent() = default;

// The first two margins are part of the body size from sizes(), while the extra height is added
// below it when the bubble is drawn and is not counted in the height given to paintContent.
void MyBubbleComponent::setMargins(int horizontal, int vertical, int extra) {
    hMargin_ = horizontal;
    vMargin_ = vertical;
    extraHeight_ = extra;
}

void MyBubbleComponent::setColours(juce::Colour top, juce::Colour bottom, juce::Colour outline) {
    gradientTop_ = top;
    gradientBottom_ = bottom;
    outline_ = outline;
    // From here on paint uses the gradient; until then it fills with the plain assistance
    // background.
    coloursSet_ = true;
}

// The circle is centred on the tip and a radius of 0 leaves it out. Placement by rectangle
// switches it off again, so it lasts only with placement by point. The outer margin widens the
// bounds whether or not a circle is used.
void MyBubbleComponent::setUseCircle(bool use, float radius, float outermargin, int place, bool blue) {
    useCircle_ = use;
    circleRadius_ = radius;
    outerMargin_ = outermargin;
    circlePlace_ = place;
    circleColour_ = (blue ? juce::Colours::blue : juce::Colours::red).withAlpha(0.3f);
}

void MyBubbleComponent::sizes(int& w, int& h) {
    int cw = 0, ch = 0;
    getContentSize(cw, ch);
    w = cw + hMargin_;
    // The minimum applies after the margin: content 60 with margin 20 gives 80, which a minimum of
    // 100 raises to 100. The height has no minimum.
    if (minimumWidth_ > 0) w = std::max(w, minimumWidth_);
    h = ch + vMargin_;
}

// Puts the bubble on the side of r with the most room. In an area of 1000 by 800, r = (700, 300,
// 100, 50) has 700 left, 200 right, 300 above and 450 below, so left wins. With pointer distance 1
// and w = 120 the tip is at x = 699 and the body starts at 699 - 120 - 6 = 573, which leaves 6
// pixels for the pointer.
void MyBubbleComponent::setPosition(juce::Rectangle<int> r) {
    useCircle_ = false;
    int w, h;
    sizes(w, h);
    // H includes the extra strip and is used for centring and for sitting above r. The body passed
    // on has height h, because updatePathAndBounds adds the strip itself.
    const int H = h + extraHeight_;
    const juce::Rectangle<int> area = services().displayArea(r.getCentre());
    const int left = r.getX() - area.getX(), right = area.getRight() - r.getRight();
    const int above = r.getY() - area.getY(), below = area.getBottom() - r.getBottom();
    float tipx, tipy;
    int x, y;
    if (left > right && left > above && left > below) {
        tipx = (float)(r.getX() - pointerDistance_);
        tipy = (float)r.getCentreY();
        x = (int)tipx - w - 6;
        y = (int)tipy - H / 2;
    } else if (right > above && right > below) {
        // No test against left is needed: if left is larger but failed to beat above and below,
        // right cannot beat them either. Equal room left and right ends up here when both exceed
        // the vertical sides.
        tipx = (float)(r.getRight() + pointerDistance_);
        tipy = (float)r.getCentreY();
        x = (int)tipx + 6;
        y = (int)tipy - H / 2;
    } else {
        tipx = (float)r.getCentreX();
        x = (int)tipx - w / 2;
        if (above > below) {
            tipy = (float)(r.getY() - pointerDistance_);
            y = (int)tipy - H - 6;
        } else {
            tipy = (float)(r.getBottom() + pointerDistance_);
            y = (int)tipy + 6;
        }
    }
    updatePathAndBounds(tipx, tipy, {x, y, w, h});
}

// Places the bubble for a point within or near r: the body goes above or below r and to one side
// of px. With centreMode it is centred on r horizontally instead. The circle setting is kept.
void MyBubbleComponent::setPosition(int px, int py, juce::Rectangle<int> r) {
    int w, h;
    sizes(w, h);
    const juce::Rectangle<int> area = services().displayArea({px, py});
    int x, y;
    float tipx, tipy;
    if (centreMode) {
        x = r.getCentreX() - w / 2;
        // Below is preferred, with a gap of 8. If r ends at 780, h is 20 and the area ends at 800,
        // then 808 does not fit and the body goes above.
        if (area.getBottom() < r.getBottom() + h + 8) {
            y = r.getY() - h - 8;
            tipx = (float)px;
            tipy = (float)r.getY();
        } else {
            y = r.getBottom() + 8;
            tipx = (float)px;
            tipy = (float)py;
        }
        updatePathAndBounds(tipx, tipy, {x, y, w, h});
        return;
    }
    const int aboveY = r.getY() - h - 8;
    // Above is chosen when the point is in the upper half of r and there is room, or when below
    // does not fit. With r from 300 to 350, py = 310 and h = 20, aboveY is 272 and the tip is at
    // 305.
    if ((py < r.getCentreY() && area.getY() < aboveY) || area.getBottom() < py + h + 8) {
        y = aboveY;
        tipy = (float)(py - 5);
    } else {
        y = r.getBottom() + 8;
        tipy = (float)(py + 5);
    }
    // Right is wanted when px is in the right half of r, when the left has no room, or when bias_
    // is 1. It must still fit, and a bias_ of -1 rules it out. With w = 120 in an area starting at
    // 0, px = 100 leaves too little room on the left (135 >= 100), so the body starts at 115.
    const bool prefersRight = px >= r.getCentreX() || area.getX() + w + 15 >= px || bias_ == 1;
    if (prefersRight && area.getRight() >= px + w + 15 && bias_ != -1) {
        x = px + 15;
        tipx = (float)(px + 5);
    } else {
        x = px - w - 15;
        tipx = (float)(px - 5);
    }
    updatePathAndBounds(tipx, tipy, {x, y, w, h});
}

void MyBubbleComponent::updatePathAndBounds(float tipx, float tipy, juce::Rectangle<int> body) {
    tip_ = {tipx, tipy};
    body_ = body;
    content_ = body;
    // From here to the translation below, the tip, the body and both paths are in screen
    // coordinates.
    const juce::Rectangle<float> drawn = body.withHeight(body.getHeight() + extraHeight_).toFloat();
    circlePath_.clear();
    if (useCircle_ && circleRadius_ != 0)
        circlePath_.addEllipse(tipx - circleRadius_, tipy - circleRadius_, 2 * circleRadius_, 2 * circleRadius_);
    bubblePath_.clear();
    if (showArrow_)
        bubblePath_.addBubble(drawn, drawn.getUnion({tipx, tipy, 1, 1}), {tipx, tipy}, cornerRadius_, 6);
    else
        bubblePath_.addRoundedRectangle(drawn, cornerRadius_);
    // The bounds must enclose the pointer and the circle as well as the body, or the component
    // would clip them.
    juce::Rectangle<int> bounds = bubblePath_.getBounds().getSmallestIntegerContainer();
    if (useCircle_ && circleRadius_ != 0)
        bounds = bounds.getUnion(circlePath_.getBounds().getSmallestIntegerContainer());
    const int m = juce::roundToInt(outerMargin_);
    bounds = bounds.expanded(m);
    bounds.setSize(std::max(0, bounds.getWidth()), std::max(0, bounds.getHeight()));
    // Moves everything drawn into the component's own coordinates. With a body at x = 573, a
    // margin of 4 and the pointer on the right, the bounds start at 569 and the content lands at x
    // = 4.
    const juce::AffineTransform toLocal =
        juce::AffineTransform::translation((float)-bounds.getX(), (float)-bounds.getY());
    bubblePath_.applyTransform(toLocal);
    circlePath_.applyTransform(toLocal);
    content_ = content_.translated(-bounds.getX(), -bounds.getY());
    // These are screen coordinates, so the bubble is expected to be on the desktop and not inside
    // a parent.
    setBounds(bounds);
    // The tip can move while the bounds stay the same, and setBounds alone would then not redraw.
    repaint();
}

void MyBubbleComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    if (!showBubble_) return;
    if (coloursSet_) {
        juce::Rectangle<float> b = bubblePath_.getBounds();
        g.setGradientFill(juce::ColourGradient(gradientTop_, 0, b.getY(), gradientBottom_, 0, b.getBottom(), false));
    } else {
        g.setColour(kelbubbles::assistanceBackground());
    }
    g.fillPath(bubblePath_);
    g.setColour(outline_);
    g.strokePath(bubblePath_, juce::PathStrokeType(1.33f));
    // The saved state confines the shifted origin and the clip to the content. A subclass draws
    // from (0, 0) and may use the extra strip, though the height it receives leaves the strip out.
    juce::Graphics::ScopedSaveState save(g);
    g.setOrigin(content_.getPosition());
    g.reduceClipRegion(0, 0, content_.getWidth(), content_.getHeight() + extraHeight_);
    paintContent(g, content_.getWidth(), content_.getHeight());
}

// ---- fading, life time and the watched component ----

MyBubbleContentComponent::MyBubbleContentComponent() = default;

MyBubbleContentComponent::~MyBubbleContentComponent() { unwatch(); }

void MyBubbleContentComponent::unwatch() {
    // The target must not keep a listener that is about to go away. Clearing the pointer makes a
    // second call harmless.
    if (target_) target_->removeComponentListener(this);
    target_ = nullptr;
}

void MyBubbleContentComponent::fadeInNow() {
    if (fadeIn_ < 1)
        setVisible(true);
    else
        services().fadeIn(this, fadeIn_);
}

void MyBubbleContentComponent::showContentAt(int x, int y, juce::Rectangle<int> r) {
    setPosition(x, y, r);
    fadeInNow();
}

// Returns whether the bubble was actually shown. The placement and the listener come before the
// checks, so after a refusal for background or cover it still follows the target and is deleted
// along with it.
bool MyBubbleContentComponent::showContentAt(juce::Component* target) {
    unwatch();
    if (!target) return false;
    const juce::Rectangle<int> screen = target->getScreenBounds();
    setPosition(screen);
    target_ = target;
    target->addComponentListener(this);
    if (!services().isForeground()) return false;
    // A target another window covers at any corner gets no bubble.
    bool intercepts = false, children = false;
    getInterceptsMouseClicks(intercepts, children);
    // The bubble may lie over the target itself, and findComponentAt would then report it as the
    // cover. Its click settings are put back after the test.
    setInterceptsMouseClicks(false, false);
    bool covered = false;
    // Right and bottom edges are exclusive: a target at x = 100 with width 50 has its last pixel
    // at 149, hence the subtracted ones.
    const juce::Point<int> corners[] = {screen.getTopLeft(), screen.getTopRight() - juce::Point<int>(1, 0),
                                        screen.getBottomLeft() - juce::Point<int>(0, 1),
                                        screen.getBottomRight() - juce::Point<int>(1, 1)};
    for (juce::Point<int> p : corners) {
        juce::Component* hit = juce::Desktop::getInstance().findComponentAt(p);
        // Components of the same top-level window share a peer and do not count as cover, and
        // neither does a point where nothing is found.
        if (hit && hit->getPeer() != target->getPeer()) covered = true;
    }
    setInterceptsMouseClicks(intercepts, children);
    if (covered) return false;
    fadeInNow();
    // With the mouse already over the bubble the countdown is left to mouseExit.
    if (duration_ > 0 && !mouseOver_) startTimer(duration_);
    return true;
}

// Ends in deleting this object, so a caller must not touch it afterwards. The juce animator fades
// a proxy image of the component, which is why the deletion need not wait for the fade.
void MyBubbleContentComponent::fadeOutAndDelete() {
    stopTimer();
    unwatch();
    if (fadeOut_ > 0 && isVisible())
        services().fadeOut(this, fadeOut_);
    else
        setVisible(false);
    delete this;
}

void MyBubbleContentComponent::mouseEnter(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    mouseOver_ = true;
    // Hovering holds the bubble open; leaving it starts the full duration again, not the
    // remainder.
    stopTimer();
}

void MyBubbleContentComponent::mouseExit(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    mouseOver_ = false;
    if (duration_ >= 1) startTimer(duration_);
}

void MyBubbleContentComponent::timerCallback() { KEL_UI_EVENT(Async); fadeOutAndDelete(); }

void MyBubbleContentComponent::componentMovedOrResized(juce::Component& c, bool, bool) {
    KEL_UI_EVENT(Async);
    // The side is chosen afresh on each move, so the bubble can jump to another side as the target
    // nears a screen edge.
    setPosition(c.getScreenBounds());
}

void MyBubbleContentComponent::componentBeingDeleted(juce::Component&) {
    // The listener is removed while the target can still be reached; the destructor then finds
    // nothing left to do. The bubble goes at once, without a fade.
    unwatch();
    delete this;
}

void MyBubbleContentComponent::componentVisibilityChanged(juce::Component& c) {
    if (c.isVisible()) return;
    unwatch();
    delete this;
}

void MyBubbleContentComponent::componentParentHierarchyChanged(juce::Component& c) {
    // isShowing also turns false when a parent is hidden or the target leaves its window, cases in
    // which the target's own visible flag does not change.
    if (c.isShowing()) return;
    unwatch();
    delete this;
}

// ---- message bubbles and their activity dot ----

void ActivityIndicator::light() {
    lit_ = true;
    owner_->repaint();
    // Lighting again while lit restarts the 175 ms, so rapid messages keep the dot on.
    startTimer(175);
}

void ActivityIndicator::paint(juce::Graphics& g, int height) {
    KEL_UI_EVENT(Paint);
    // The dot spans x = 4 to 13, inside the 19 pixels kept free before the text. A height of 20
    // puts it at y = 6.5 to 15.5.
    const juce::Rectangle<float> dot(4.0f, (float)height / 2.0f - 3.5f, 9.0f, 9.0f);
    // A steady dot ignores lit_ and shows both colours at once, one as fill and one as ring.
    if (steady_) {
        g.setColour(on_);
        g.fillEllipse(dot);
        g.setColour(off_);
        g.drawEllipse(dot, 2.5f);
        return;
    }
    g.setColour(lit_ ? on_ : off_);
    g.fillEllipse(dot);
}

void ActivityIndicator::timerCallback() {
    KEL_UI_EVENT(Async);
    // A juce timer repeats until it is stopped, so one flash has to end it here.
    stopTimer();
    lit_ = false;
    owner_->repaint();
}

MyBubbleMessageComponent::MyBubbleMessageComponent()
    : textColour_(kelbubbles::assistanceText()),
      font_(juce::String::fromUTF8(systemfontsym() && systemfontsym()->s_name[0] ? systemfontsym()->s_name
                                                                                   : "DejaVu Sans"),
            13.0f, juce::Font::bold) {}

MyBubbleMessageComponent::~MyBubbleMessageComponent() = default;

void MyBubbleMessageComponent::setUseActivityIndicator(bool use, juce::Colour on, juce::Colour off, bool steady) {
    if (!use)
        indicator_.reset();
    else if (!indicator_)
        indicator_ = std::make_unique<ActivityIndicator>(this, on, off, steady);
}

void MyBubbleMessageComponent::takeText(const juce::String& text) {
    // Each line break character becomes one space, so "a\r\nb" turns into "a", two spaces and "b",
    // and the text is measured as a single line.
    text_ = text.replaceCharacters("\r\n", "  ");
    const float w = font_.getStringWidthFloat(text_);
    // Text of 251 pixels or more is wrapped to lines of at most 250 with balanced lengths;
    // anything narrower is drawn on one line. The layout stores the font and colour, so later
    // changes to them need the text taken again.
    laidOut_ = w >= 251.0f;
    singleLineWidth_ = (int)std::ceil(w);
    if (laidOut_) {
        juce::AttributedString as;
        as.setJustification(juce::Justification::centredLeft);
        as.append(text_, font_, textColour_);
        layout_.createLayoutWithBalancedLineLengths(as, 250.0f);
    }
}

void MyBubbleMessageComponent::lightIndicator() {
    if (!indicator_) return;
    indicator_->light();
}

void MyBubbleMessageComponent::getContentSize(int& width, int& height) {
    const int pad = indicator_ ? 19 : 8;
    if (laidOut_) {
        width = (int)std::ceil(layout_.getWidth()) + pad;
        height = (int)std::ceil(layout_.getHeight());
    } else {
        width = singleLineWidth_ + pad;
        height = (int)std::ceil(font_.getHeight());
    }
}

void MyBubbleMessageComponent::paintContent(juce::Graphics& g, int width, int height) {
    if (indicator_) indicator_->paint(g, height);
    const int x = indicator_ ? 19 : 8;
    if (laidOut_) {
        layout_.draw(g, juce::Rectangle<int>(x, 0, width - x, height).toFloat());
    } else {
        g.setFont(font_);
        g.setColour(textColour_);
        g.drawText(text_, x, 0, width - x, height, juce::Justification::centredLeft, true);
    }
    // Called last, so a subclass draws on top of the text and the dot.
    paintExtraContent(g);
}

void MyBubbleMessageComponent::showAt(int x, int y, juce::Rectangle<int> r, const juce::String& text) {
    // The text comes first because placement asks getContentSize for its measurements.
    takeText(text);
    showContentAt(x, y, r);
    lightIndicator();
}

void MyBubbleMessageComponent::showAt(juce::Rectangle<int> r, const juce::String& text) {
    takeText(text);
    // Nothing is watched and no life time starts here, so the bubble stays until something else
    // removes it.
    setPosition(r);
    fadeInNow();
    lightIndicator();
}

void MyBubbleMessageComponent::showAt(juce::Component* c, const juce::String& text) {
    takeText(text);
    // The dot flashes only if the bubble was shown.
    if (showContentAt(c)) lightIndicator();
}

void MyBubbleMessageComponent::setText(const juce::String& text) {
    // The bounds stay as they were, so a text of another length needs one of the showAt calls to
    // resize the bubble. It is raised without taking the keyboard focus.
    takeText(text);
    toFront(false);
    repaint();
    lightIndicator();
}

// ---- the bubble of a box ----

PopupComponent::PopupComponent(juce::Component* boxComponent) : box_(boxComponent) {
    setInterceptsMouseClicks(true, true);
    setUseActivityIndicator(true, juce::Colour(255, 230, 128), juce::Colour(153, 153, 153), false);
    // Appears at once and fades out over 250 ms, after the 1500 ms life time set next.
    setFadeTimes(0, 250);
    setDuration(1500);
    setShowArrow(true);
    setPointerDistance(1);
}

void PopupComponent::show(const juce::String& text) {
    // Done before placement, which works in screen coordinates. The window is temporary and
    // ignores key presses, so typing stays with the patcher.
    if (!isOnDesktop())
        addToDesktop(juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
    showAt(box_.getComponent(), text);
}

struct _popuphandle {
    // The bubble deletes itself when its time is up or its box component goes away. This pointer
    // then reads as null, and the next popup_show creates a new bubble.
    juce::Component::SafePointer<PopupComponent> bubble;
};

KEL_API t_popuphandle* popup_new(void) { return new _popuphandle; }

KEL_API void popup_free(t_popuphandle* h) {
    if (!h) return;
    // The bubble may already be gone, in which case this deletes null and has no effect.
    delete h->bubble.getComponent();
    delete h;
}

KEL_API void popup_show(t_popuphandle* h, t_object* box, t_object* view, const char* text) {
    if (!h || !text) return;
    // The box and the view are looked up only to create a bubble. While one lives, new text
    // appears at the box it was made for, whatever box is passed.
    if (!h->bubble) {
        static t_symbol* const patchercomponent = gensym("patchercomponent");
        juce::Component* pc = nullptr;
        if (!view || !zgetfn(view, patchercomponent)) return;
        // The view writes its component into pc, which starts as null so that a missing answer can
        // be detected.
        object_method(view, patchercomponent, &pc);
        if (!pc) return;
        juce::Component* bc = services().boxComponent(pc, box);
        if (!bc) return;
        h->bubble = new PopupComponent(bc);
    }
    h->bubble->show(juce::String::fromUTF8(text));
}

// Null before the first show and again once the bubble has deleted itself, so the result should
// not be kept.
PopupComponent* popup_bubble(t_popuphandle* h) { return h ? h->bubble.getComponent() : nullptr; }
