// Rich text and reference: the markup language and its layout engine ("layout"), the
// hypertext component that shows styled runs with links, the "markup" box, the reference
// list box ("refbar"), the reference window ("refbarwindow"), the help bubble
// ("helpover") and the "panel" box that frames tool windows' panes.
#pragma once

#include "graphics/jgraphics.h"
#include "data/dictionary.h"
#include "data/hashtab.h"
#include "kernel/kel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <utility>
#include <vector>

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
    void mouseEnter(const juce::MouseEvent&) override {}
    void mouseExit(const juce::MouseEvent&) override {}
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent&) override {}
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

// ---- the classes ----

KEL_API void markup_initclass(void);
KEL_API void panel_initclass(void);
KEL_API void refbar_initclass(void);
KEL_API void refbarwindow_initclass(void);
KEL_API void helpover_initclass(void);
// Every class of this folder.
KEL_API void docs_initclasses(void);
// Step of the kernel's shut-down: the reference windows drop their pages and history.
KEL_API void docs_refpage_shutdown(void);

// The markup box's own parts code reaches.
KEL_API void markup_layout(t_object* x);
KEL_API MarkupComponent* markup_component(t_object* x);
KEL_API const char* markup_text(t_object* x);

// The file-name form of an operator name ("+" gives "plus").
KEL_API t_symbol* map_objectname_to_filename(t_symbol* name);
KEL_API t_symbol* vorm_class_info_get_domain(t_dictionary* info);
// The help bubble's size rule: (lines + 1) × line height + 32.
KEL_API double helpover_bubbleheight(long lines, double lineheight);

// The reference information of a name in a class name space: the kernel's (it keeps
// none), or what a hook answers (tests give hand-made documents).
KEL_API t_dictionary* docs_classinfo(t_symbol* name_space, t_symbol* name);
KEL_API void docs_setclassinfohook(t_object* (*fn)(t_symbol* name_space, t_symbol* name));

// The reference window's parts and history, for the drawer and tests.
KEL_API void refbarwindow_parts(t_object* w, t_object** patcher, t_object** list, t_object** details, t_object** panel,
                                t_object** header);
KEL_API long refbarwindow_history(t_object* w, long forward, long index, t_symbol** name, t_symbol** page);
KEL_API t_symbol* refbarwindow_objectname(t_object* w);

// The help bubble's patcher and its body, for tests.
KEL_API t_object* helpover_patcher(t_object* helpover);
KEL_API t_object* helpover_body(t_object* helpover);

// The toolkit components a box keeps, one for each patcher view that shows it; the last
// one made is the box's current component.
template <class C> struct t_viewcomponents {
    std::vector<std::pair<t_object*, std::unique_ptr<C>>> list;
    C* put(t_object* view, std::unique_ptr<C> c) {
        remove(view);
        list.emplace_back(view, std::move(c));
        return list.back().second.get();
    }
    // The view's box goes: so does its component. Answers the current component then.
    C* remove(t_object* view) {
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->first == view) {
                list.erase(it);
                break;
            }
        return list.empty() ? nullptr : list.back().second.get();
    }
};

// A patcher made in code from attribute text ("@defrect … @noedit 1 …"), or null.
KEL_API t_object* docs_makepatcher(const char* attributes);
