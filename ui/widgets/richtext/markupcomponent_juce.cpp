// The markup component: a hypertext component, in a viewport when asked, whose links are
// the owner's "action".
#include "ui/widgets/richtext/kel_richtext.h"

#include "ui/view/kel_uievent.h"

// Shows hypertext either directly or inside a viewport, and turns a clicked link into an "action"
// message to the owner that carries the link as UTF-8 text. The hypertext is owned here in both
// cases, so the viewport is told not to delete it, and a resize or a new border ends in a fresh
// layout of the text.
MarkupComponent::MarkupComponent(t_object* o, bool withViewport, HypertextComponent* h) : owner(o) {
    if (withViewport) {
        viewport = std::make_unique<juce::Viewport>("");
        addAndMakeVisible(viewport.get());
        hypertext.reset(h ? h : new HypertextComponent(viewport.get()));
        viewport->setViewedComponent(hypertext.get(), false);
        viewport->setWantsKeyboardFocus(false);
    } else {
        hypertext.reset(h ? h : new HypertextComponent(nullptr));
        addAndMakeVisible(hypertext.get());
    }
    hypertext->addLinkListener(this);
}

MarkupComponent::~MarkupComponent() {
    hypertext->removeLinkListener(this);
    // The viewport lets go of the hypertext before either is destroyed, so it is not left holding
    // a dead component.
    if (viewport) viewport->setViewedComponent(nullptr, false);
    viewport.reset();
    hypertext.reset();
}

void MarkupComponent::setBorderSize(int b) {
    border = b;
    hypertext->setBorder(b, b);
    resized();
    repaint();
}

void MarkupComponent::resized() {
    KEL_UI_EVENT(Paint);
    if (viewport) viewport->setBounds(0, 0, getWidth(), getHeight());
    hypertext->setBounds(0, 0, getWidth(), getHeight());
    hypertext->relayout();
}

void MarkupComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    g.fillAll(background);
}

void MarkupComponent::linkClicked(HypertextComponent*, juce::String& href) {
    if (owner) object_method(owner, gensym("action"), href.toRawUTF8());
}
