// The caption bubble shown beside a toolbar item after a short rest of the mouse, kept
// while the mouse stays over the item; and the "caption" class that offers the same
// bubble to other code.
#include "graphics/jgraphics_juce.h"
#include "ui/view/kel_uievent.h"
#include "ui/windows/kel_toolbar_juce.h"

#include "kernel/kel_attr.h"
#include "ui/widgets/look/kel_lookandfeel.h"
#include "kernel/kel_saturate.h"

#include <cstring>
#include <string>

namespace kel::windows {

// Destroying the container destroys the bubble it holds, and the bubble's own destructor stops the
// timer.
ToolbarCaptionContainer::~ToolbarCaptionContainer() = default;

void ToolbarCaptionContainer::hideCaption() { caption.reset(); }

void ToolbarCaptionContainer::showCaption(const juce::String& text, juce::Rectangle<int> item, int position,
                                          juce::Rectangle<int> bounds, juce::Colour textColour, juce::Colour background,
                                          bool sideLines, bool now) {
    // The old bubble goes before the new one is built. Assignment alone would construct the new
    // one first, so for a moment two bubbles with two timers would exist.
    caption.reset();
    caption = std::make_unique<ToolbarCaptionComponent>(this, text, item, position, bounds, textColour, background, sideLines);
    caption->show(now);
}

namespace {
juce::Font caption_font() { return juce::Font(12.0f, juce::Font::bold); }
int text_width(const juce::Font& f, const juce::String& t) {
    return juce::roundToInt(f.getStringWidthFloat(t));
}
} // namespace

// Position 0 puts the bubble above the item, 1 below, 2 to the right and anything else to the
// left, centred on the other axis. With a width of 60 and an item at x 100 that is 20 wide,
// position 0 gives x = 110 - 30 = 80 and position 2 gives x = 120.
juce::Rectangle<int> ToolbarCaptionComponent::place(int width, juce::Rectangle<int> item, int position,
                                                    juce::Rectangle<int> bounds) {
    juce::Rectangle<int> r(width, height);
    switch (position) {
        case 0: r.setPosition(item.getCentreX() - width / 2, item.getY() - height); break;
        case 1: r.setPosition(item.getCentreX() - width / 2, item.getBottom()); break;
        case 2: r.setPosition(item.getRight(), item.getCentreY() - height / 2); break;
        default: r.setPosition(item.getX() - width, item.getCentreY() - height / 2); break;
    }
    // Each axis is shifted at most once and the size is kept, so a bubble larger than the bounds
    // still sticks out on one side.
    if (!bounds.contains(r)) {
        if (r.getX() < bounds.getX()) r.setX(bounds.getX());
        else if (r.getRight() > bounds.getRight()) r.setX(bounds.getRight() - width);
        if (r.getY() < bounds.getY()) r.setY(bounds.getY());
        else if (r.getBottom() > bounds.getBottom()) r.setY(bounds.getBottom() - height);
    }
    return r;
}

ToolbarCaptionComponent::ToolbarCaptionComponent(ToolbarCaptionContainer* c, const juce::String& t,
                                                 juce::Rectangle<int> item, int pos, juce::Rectangle<int> bounds,
                                                 juce::Colour textC, juce::Colour back, bool lines)
    : container(c), text(t), font(caption_font()), itemScreenBounds(item), position(pos), textColour(textC),
      backgroundColour(back), sideLines(lines), timer([this] { tick(); }) {
    // The 14 pixels are the 7 pixel inset that paint leaves before the text, plus the same again
    // after it.
    setBounds(place(text_width(font, text) + 14, item, pos, bounds));
    setAlwaysOnTop(true);
    // The bubble can lie over other controls, so clicks must pass through to what is beneath.
    setInterceptsMouseClicks(false, false);
    setWantsKeyboardFocus(false);
}

// The timer's callback captures this, so no tick may come once destruction begins.
ToolbarCaptionComponent::~ToolbarCaptionComponent() { timer.stop(); }

// Does nothing if the bubble is already a desktop window. The window flags keep it from taking
// mouse clicks or key presses away from the window the user is working in.
void ToolbarCaptionComponent::appear() {
    if (isOnDesktop()) return;
    addToDesktop(juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks |
                 juce::ComponentPeer::windowIgnoresKeyPresses);
    setVisible(true);
}

// With now set, the bubble appears at once and the timer goes straight to watching the mouse.
// Otherwise the first tick, after showDelay, makes it appear.
void ToolbarCaptionComponent::show(bool now) {
    if (now) {
        appear();
        timer.start(checkInterval, true);
    } else {
        timer.start(showDelay, true);
    }
}

// One timer serves two phases, told apart by visibility: a tick on a hidden bubble shows it and
// changes to checkInterval, and later ticks test the mouse position.
void ToolbarCaptionComponent::tick() {
    if (!isVisible()) {
        appear();
        timer.start(checkInterval, true);
        return;
    }
    // The bubble stays while the mouse rests over its item.
    if (itemScreenBounds.contains(juce::Desktop::getMousePosition())) return;
    timer.stop();
    // The object is gone after either branch, so nothing may touch a member below. A bubble
    // without a container owns itself.
    if (container) container->hideCaption();   // deletes this
    else delete this;
}

// The edge that faces the item stays put as the width changes. For a bubble at x 100 that is 50
// wide and grows to 80, position 3 keeps the right edge at 150 and moves x to 70, while above or
// below the centre stays at 125 and x becomes 85.
void ToolbarCaptionComponent::setText(const juce::String& t) {
    if (t == text) return;
    text = t;
    int w = text_width(font, text) + 14;
    juce::Rectangle<int> b = getBounds();
    if (position == 2) setBounds(b.getX(), b.getY(), w, height);
    else if (position == 3) setBounds(b.getRight() - w, b.getY(), w, height);
    else setBounds(b.getCentreX() - w / 2, b.getY(), w, height);
    repaint();
}

void ToolbarCaptionComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    g.fillAll(backgroundColour);
    g.setColour(textColour);
    g.setFont(font);
    g.drawText(text, 7, 0, getWidth() - 7, getHeight(), juce::Justification::centredLeft, false);
    if (sideLines) {
        g.setColour(juce::Colours::white);
        g.fillRect(0, 0, 1, getHeight());
        g.fillRect(getWidth() - 1, 0, 1, getHeight());
    }
}

// ---- text substitution ----

char* stringutils_substitute(const char* text, const char* find, const char* replacement, long ignoreCase) {
    // Null arguments count as empty strings. Matches are taken left to right without overlap and
    // the replacement is not searched again: "aaa" with "aa" replaced by "b" gives "ba". An empty
    // find string copies the text unchanged.
    std::string in = text ? text : "", f = find ? find : "", rep = replacement ? replacement : "", out;
    auto lower = [](std::string s) {
        for (char& c : s) c = (char)std::tolower((unsigned char)c);
        return s;
    };
    // Lowering works byte by byte and keeps the length, so an index into hay is also valid in the
    // original text, from which unmatched characters are copied with their case intact.
    std::string hay = ignoreCase ? lower(in) : in, needle = ignoreCase ? lower(f) : f;
    size_t i = 0;
    while (i < in.size()) {
        if (!needle.empty() && hay.compare(i, needle.size(), needle) == 0) {
            out += rep;
            i += needle.size();
        } else {
            out += in[i++];
        }
    }
    // The extra cleared byte is the terminating zero, since the copy below leaves it out. The
    // caller owns the block and gets null if the allocation fails.
    char* r = (char*)sysmem_newptrclear((long)out.size() + 1);
    if (r) std::memcpy(r, out.data(), out.size());
    return r;
}

// ---- the "caption" class ----

namespace {

// The t_object must stay the first member, because the object system uses a pointer to this struct
// as a pointer to its header.
struct t_caption {
    t_object ob;
    ToolbarCaptionContainer* container;
};
t_class* s_caption_class = nullptr;

void* caption_new() {
    auto* x = (t_caption*)object_alloc(s_caption_class);
    if (x) x->container = new ToolbarCaptionContainer;
    return x;
}
void caption_free(t_caption* x) { delete x->container; }

juce::Colour colour_or(const t_jrgba* c, const char* name) {
    if (c) return juce_color_from_jrgba(c);
    return KelLookAndFeel::themeColour(name, juce::Colours::black);
}

// Without an item or a text it returns before touching the container, so a bubble already up
// stays. The result is null in every case.
void* caption_show(t_caption* x, t_object* bounder, t_rect* item, const char* text, const t_jrgba* textColour,
                   const t_jrgba* background, long position, long sideLines) {
    if (!item || !text) return nullptr;
    // Without a usable window rectangle the bounds run from -100000 to 100000 on both axes, which
    // in practice means no clamping.
    juce::Rectangle<int> bounds(-100000, -100000, 200000, 200000);
    if (bounder && object_attr_get(bounder, gensym("windowrect"))) {
        long ac = 0;
        t_atom* av = nullptr;
        // Given a null pointer and a zero count, the call allocates the atoms itself, so they are
        // freed here even when there are fewer than four.
        object_attr_getvalueof(bounder, gensym("windowrect"), &ac, &av);
        if (ac >= 4)
            bounds = juce::Rectangle<int>(kel_saturate<int>(atom_getfloat(av)), kel_saturate<int>(atom_getfloat(av + 1)), kel_saturate<int>(atom_getfloat(av + 2)),
                                          kel_saturate<int>(atom_getfloat(av + 3)));
        if (av) sysmem_freeptr(av);
    }
    juce::Rectangle<int> r((int)item->x, (int)item->y, (int)item->width, (int)item->height);
    // The last argument is false, so a bubble asked for through this class waits for showDelay.
    x->container->showCaption(juce::String::fromUTF8(text), r, (int)position, bounds,
                              colour_or(textColour, "toolbar_enabled_off"), colour_or(background, "toolbar_background_active"),
                              sideLines != 0, false);
    return nullptr;
}
void* caption_hide(t_caption* x) {
    x->container->hideCaption();
    return nullptr;
}

} // namespace

// The static pointer keeps a second call from registering the class again, and caption_new needs
// it to allocate.
void caption_initclass() {
    if (s_caption_class) return;
    t_class* c = class_new("caption", (method)caption_new, (method)caption_free, (long)sizeof(t_caption), nullptr, 0);
    class_addmethod(c, (method)caption_show, "show", A_CANT, 0);
    class_addmethod(c, (method)caption_hide, "hide", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_caption_class = c;
}

} // namespace kel::windows
