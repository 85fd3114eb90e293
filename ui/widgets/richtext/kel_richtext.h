// Rich text: the markup language and its layout engine ("layout"), the hypertext
// component that shows styled runs with links, and the markup component that hosts it
// (with a viewport when asked). The completion list, the help and the browser show it.
#pragma once

#include "graphics/jgraphics.h"
#include "data/hashtab.h"
#include "kernel/kel.h"
#include "ui/view/kel_uievent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// ---- the hypertext component ----

class HypertextComponent : public juce::Component, public juce::SettableTooltipClient {
public:
    struct Link {
        virtual ~Link() {}
        juce::String text, href, title;
        int start = 0, end = 0;   // character positions in the component's text, end exclusive
    };
    class Listener {
    public:
        virtual ~Listener() {}
        virtual void linkClicked(HypertextComponent*, juce::String& href) = 0;
        virtual void mouseOverLink(HypertextComponent*, juce::String&) {}
    };

    explicit HypertextComponent(juce::Viewport* viewport = nullptr);
    ~HypertextComponent() override;

    void addLinkListener(Listener* l);
    void removeLinkListener(Listener* l);
    // The three operations the layout engine fills the component through (a recording
    // test double overrides them).
    virtual juce::String appendText(const juce::String& text, const juce::Font& font, juce::Colour colour);
    virtual juce::String appendLink(const juce::String& text, const juce::String& href, const juce::String& title,
                                    const juce::Font& font, juce::Colour colour);
    virtual void clear();
    void setJustification(juce::Justification j);
    juce::Justification getJustification() const { return justification; }
    void setBorder(int horizontal, int vertical);
    void relayout();

    // The link under a point of the component, or null.
    const Link* linkAt(juce::Point<float> p) const;
    const juce::AttributedString& getAttributedText() const { return text; }
    const juce::TextLayout& getTextLayout() const { return layout; }
    const juce::OwnedArray<Link>& getLinks() const { return links; }
    juce::Viewport* getViewport() const { return viewport; }

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent&) override { KEL_UI_EVENT(Mouse); }
    void mouseExit(const juce::MouseEvent&) override { KEL_UI_EVENT(Mouse); }
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent&) override { KEL_UI_EVENT(Mouse); }
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    juce::String verifyText(const juce::String& piece, const juce::Font& font, juce::Colour colour);
    bool isMouseOverLink(juce::Point<float> p, const Link& link) const;
    const juce::TextLayout::Line* lineAt(juce::Point<float> p) const;
    bool runSpans(const juce::TextLayout::Line& line, const juce::TextLayout::Run& run, float x) const;

    juce::AttributedString text;
    juce::TextLayout layout;
    juce::OwnedArray<Link> links;
    juce::ListenerList<Listener> listeners;
    juce::Justification justification{juce::Justification::centredLeft};
    const Link* pressed = nullptr;
    juce::Viewport* viewport = nullptr;
    int borderX = 0, borderY = 0;
    juce::juce_wchar lastChar = 0;
};

// ---- the markup component ----

class MarkupComponent : public juce::Component, public HypertextComponent::Listener {
public:
    // hypertext: the component to host (owned); null makes a plain one.
    MarkupComponent(t_object* owner, bool withViewport, HypertextComponent* hypertext = nullptr);
    ~MarkupComponent() override;
    void setBorderSize(int border);
    void setBackgroundColor(juce::Colour c) { background = c; }
    HypertextComponent* getLayout() const { return hypertext.get(); }
    juce::Viewport* getViewport() const { return viewport.get(); }
    void paint(juce::Graphics& g) override;
    void resized() override;
    void linkClicked(HypertextComponent*, juce::String& href) override;

private:
    t_object* owner;
    std::unique_ptr<HypertextComponent> hypertext;
    int border = 2;
    std::unique_ptr<juce::Viewport> viewport;
    juce::Colour background{juce::Colours::transparentBlack};
};

// ---- the layout engine ----

struct _layout;
typedef struct _layout t_layout;

// A client-defined element of markup.
struct t_markup_element {
    t_symbol* name;
    t_symbol* format;
    long link, bold, underline, italic;
    t_jrgba colour;
    char hascolour;
};

KEL_API void layout_initclass(void);
KEL_API t_layout* layout_new(void);
KEL_API void layout_free(t_layout* x);
KEL_API void layout_setcomponent(t_layout* x, MarkupComponent* c);
KEL_API void layout_setbgcolor(t_layout* x, const t_jrgba* c);
KEL_API void layout_setjustification(t_layout* x, long j);
KEL_API void layout_setinitialfont(t_layout* x, t_symbol* face, long size, const t_jrgba* colour);
KEL_API void layout_setlinkstyle(t_layout* x, long bold, long underline, const t_jrgba* colour);
KEL_API void layout_initparsing(t_layout* x, const char* text, t_hashtab* elements);
// Non-zero for success; on failure *line and *error (may be null) tell where and why.
KEL_API long layout_parse(t_layout* x, long* line, const char** error);
KEL_API const char* layout_wrappedtext(t_layout* x);
KEL_API juce::Font layout_current_font(t_layout* x, long forlink);
KEL_API t_jrgba layout_current_color(t_layout* x, long forlink);
KEL_API void layout_hexcolorstring2jrgba(const char* text, t_jrgba* colour);
// A new copy (freed with sysmem_freeptr) safe to place in markup text or in a quoted
// attribute value of it.
KEL_API char* markup_escapedtext_util(const char* text, char** result);
KEL_API t_markup_element* element_new(t_symbol* name, t_symbol* format, long link, long bold, long italic,
                                      long underline, const t_jrgba* colour);
// Lays markup out into a markup component with the given elements (the completion
// list's own use); non-zero for success.
KEL_API long layout_render(MarkupComponent* c, const char* text, t_hashtab* elements, t_symbol* face, long size,
                           const t_jrgba* textcolour, const t_jrgba* linkcolour, long linkbold, long linkunderline,
                           long justification);
