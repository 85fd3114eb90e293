// Kel's look: how every toolkit widget draws (outlined buttons, light translucent pop-up
// menus, thin overlay scroll bars, tabs, table headers and toolbars in the theme colours),
// the painters list models call directly, and the recolouring of icon drawings.
#ifndef KEL_LOOKANDFEEL_H
#define KEL_LOOKANDFEEL_H

#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/view/kel_uievent.h"

#include <functional>
#include <memory>

#include "data/dictionary.h"
#include "data/hashtab.h"
#include "kernel/kel.h"

// Kel's own colour identifier for pop-up menu backgrounds.
constexpr int kKelPopupBackgroundColourId = 0x2740001;

class KelLookAndFeel : public juce::LookAndFeel_V1 {
public:
    KelLookAndFeel();
    ~KelLookAndFeel() override;

    // Kel's own colour identifier for pop-up menu backgrounds.
    static constexpr int popupBackgroundColourId = kKelPopupBackgroundColourId;

    double itemHeightFactor = 1.5;   // pop-up item height = font height × this without a standard height
    int leftMargin = 0;              // icon and tick column; 0 means the item height
    int menuStyle = 1;               // 2: flat, outlined, no shadow, no ticks

    // fonts
    juce::Font getPopupMenuFont() override;
    juce::Font getTooltipFont();
    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;
    void playAlertSound() override {}

    // buttons
    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& background, bool mouseOver,
                              bool down) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool mouseOver, bool down) override;

    // pop-up menus
    int getPopupMenuBorderSize() override { return 1; }
    int getMenuWindowFlags() override;
    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    void getIdealPopupMenuItemSize(const juce::String& text, bool separator, int standardHeight, int& idealWidth,
                                   int& idealHeight) override;
    void drawPopupMenuItem(juce::Graphics&, const juce::Rectangle<int>& area, bool separator, bool active,
                           bool highlighted, bool ticked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcut, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;

    // scroll bars: thin, without arrow buttons
    int getDefaultScrollbarWidth() override { return 15; }
    int getScrollbarButtonSize(juce::ScrollBar&) override { return 0; }
    void drawScrollbarButton(juce::Graphics&, juce::ScrollBar&, int, int, int, bool, bool, bool) override {}
    juce::ImageEffectFilter* getScrollbarEffect() override { return nullptr; }
    void drawScrollbar(juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool vertical,
                       int thumbStart, int thumbSize, bool mouseOver, bool mouseDown) override;

    // tabs
    int getTabButtonOverlap(int) override { return 0; }
    int getTabButtonSpaceAroundImage() override { return 0; }
    int getTabButtonBestWidth(juce::TabBarButton&, int depth) override;
    void drawTabAreaBehindFrontButton(juce::TabbedButtonBar&, juce::Graphics&, int, int) override {}
    void createTabButtonShape(juce::TabBarButton&, juce::Path&, bool over, bool down) override;
    void fillTabButtonShape(juce::TabBarButton&, juce::Graphics&, const juce::Path&, bool over, bool down) override;
    void drawTabButtonText(juce::TabBarButton&, juce::Graphics&, bool over, bool down) override;
    void drawTabButton(juce::TabBarButton&, juce::Graphics&, bool over, bool down) override;

    // table headers
    void drawTableHeaderBackground(juce::Graphics&, juce::TableHeaderComponent&) override;
    // The system font 14 bold, made smaller (not below 10 points) until the name fits the room.
    static juce::Font headerColumnFont(const juce::String& name, float room);
    static constexpr float kMinHeaderFontScale = 10.0f / 14.0f;
    // The one font a header's names share: the smallest any of its visible columns needs,
    // so that one narrow column does not leave its neighbours in a larger size.
    static juce::Font headerFont(const juce::TableHeaderComponent& header);
    void drawTableHeaderColumn(juce::Graphics&, juce::TableHeaderComponent&, const juce::String& name, int columnId,
                               int width, int height, bool over, bool down, int flags) override;

    // The toolkit's own widgets (windows, alerts, file choosers, fields, lists) in the theme's
    // colours. The theme is read after the look is made, so this runs on the look's first
    // use; after that each change of the colour table sets again the colours made from it.
    void useThemeColours();
    // How many theme colours the looks have read for the toolkit's widgets, all told.
    static long themeLookups();
    void fillResizableWindowBackground(juce::Graphics&, int w, int h, const juce::BorderSize<int>&,
                                       juce::ResizableWindow&) override;
    juce::Button* createFileBrowserGoUpButton() override;
    // A file panel's row: name, size and date all in the list's text colour, which reads on its
    // ground (the toolkit's own draws the size and date dark grey, unreadable on a dark list).
    void drawFileBrowserRow(juce::Graphics& g, int width, int height, const juce::File& file, const juce::String& filename,
                            juce::Image* icon, const juce::String& size, const juce::String& time, bool isDirectory,
                            bool isSelected, int index, juce::DirectoryContentsDisplayComponent& list) override;
    void drawTooltip(juce::Graphics&, const juce::String& text, int width, int height) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;

    juce::Label* createSliderTextBox(juce::Slider&) override;
    void drawResizableWindowBorder(juce::Graphics&, int w, int h, const juce::BorderSize<int>&,
                                   juce::ResizableWindow&) override;

    // toolbars
    void paintToolbarBackground(juce::Graphics&, int width, int height, juce::Toolbar&) override;
    void paintToolbarButtonBackground(juce::Graphics&, int, int, bool, bool, juce::ToolbarItemComponent&) override {}
    juce::Button* createToolbarMissingItemsButton(juce::Toolbar&) override;

    juce::CaretComponent* createCaretComponent(juce::Component* keyFocusOwner) override;

    // painters of list models
    void paintBarBackground(juce::Graphics&, int width, int height);
    static void drawDisclosureTriangle(juce::Graphics&, juce::Colour colour, int height, bool open);
    void paintRowItem(juce::Graphics&, int width, int height, bool selected, bool odd, const juce::Font& font,
                      const juce::Image* icon, const juce::Image* icon2, const juce::String& title,
                      const juce::String& detail, bool dash);
    void fillHeaderBackground(juce::Graphics&, int width, int height, bool selected, bool bottomLine);
    void paintSectionHeader(juce::Graphics&, int width, int height, bool selected, const juce::String& title,
                            bool triangle, bool open, const juce::Font& font, const juce::String& right,
                            bool bottomLine);

    // A theme colour by name, read at every paint; an unknown name leaves `colour` as it was.
    static juce::Colour themeColour(const char* name, juce::Colour colour = juce::Colour());

    // The colour table changed the colour of that id: the colours made from it follow.
    void followTheme(t_symbol* id);

private:
    void ensureThemed() {
        if (!themed) useThemeColours();
    }
    bool themed = false;
};

// Keeps a widget's own copies of theme colours current: `apply` sets them, at once and again
// after the colour table changes (once per round of the message loop), and the widget is
// repainted.
class ThemeFollower {
public:
    ThemeFollower(juce::Component& owner, std::function<void()> apply);
    ~ThemeFollower();
    ThemeFollower(const ThemeFollower&) = delete;
    ThemeFollower& operator=(const ThemeFollower&) = delete;
    void applyNow();

private:
    juce::Component& owner;
    std::function<void()> apply;
};

// Brings the followers and the looks up to the colour table now rather than on the next
// round of the message loop.
void kel_theme_followers_update();

// The ideal width of a tab's name: its width in the tab font plus 30, at least 60 for two
// or more characters.
int kel_tab_best_width(const juce::String& name);

// A closed path clockwise from the top-left corner; flagged corners are quarter circles.
void createRoundedPath(juce::Path& path, float x, float y, float width, float height, float radius, bool topLeft,
                       bool topRight, bool bottomLeft, bool bottomRight);

// An inert, invisible toolbar button.
class DummyButton : public juce::Button {
public:
    explicit DummyButton(const juce::String& name) : juce::Button(name) {}
    void mouseMove(const juce::MouseEvent&) override { KEL_UI_EVENT(Mouse);}
    void mouseDown(const juce::MouseEvent&) override { KEL_UI_EVENT(Mouse);}
    void mouseDrag(const juce::MouseEvent&) override { KEL_UI_EVENT(Mouse);}
    void mouseUp(const juce::MouseEvent&) override { KEL_UI_EVENT(Mouse);}
    void triggerClick() override {}
    void paintButton(juce::Graphics&, bool, bool) override { KEL_UI_EVENT(Paint);}
};

// A caret one pixel wide.
// Blinks only while its field has the keyboard focus: the toolkit's caret keeps its blink
// timer running for good once placed, waking an idle process for a field nobody types in.
class KelCaretComponent : public juce::CaretComponent {
public:
    explicit KelCaretComponent(juce::Component* keyFocusOwner) : juce::CaretComponent(keyFocusOwner), owner(keyFocusOwner) {}
    void setCaretPosition(const juce::Rectangle<int>& area) override;
    bool isBlinking() const { return blink.isTimerRunning(); }

private:
    bool focused() const { return !owner || owner->hasKeyboardFocus(false); }
    bool shown() const { return focused() && !(owner && owner->isCurrentlyBlockedByAnotherModalComponent()); }
    struct Blink : juce::Timer {
        explicit Blink(KelCaretComponent& c) : caret(c) {}
        void timerCallback() override;
        KelCaretComponent& caret;
    };
    juce::Component* owner;
    Blink blink{*this};
};

// The application's look-and-feel, made on first use.
KelLookAndFeel& kel_lookandfeel();

// Recoloured copies of an icon drawing: every visible flat colour to one colour, or exact
// colours one by one to fill descriptions ("type" "color" with a "color" of four numbers).
class DrawableRemapper {
public:
    explicit DrawableRemapper(const juce::Drawable* drawable);
    ~DrawableRemapper();
    DrawableRemapper(const DrawableRemapper&) = delete;
    DrawableRemapper& operator=(const DrawableRemapper&) = delete;

    void setDrawable(const juce::Drawable* drawable) { source = drawable; }
    void setSingleMapColor(juce::Colour colour);
    void setMapColor(juce::Colour from, juce::Colour to);
    void setMapDictionary(juce::Colour from, t_dictionary* description, double, double);
    void clear();
    std::unique_ptr<juce::Drawable> createRemappedCopy() const;

private:
    void remapInternal(juce::Drawable& d) const;
    bool remapFill(juce::FillType& fill) const;

    const juce::Drawable* source;
    t_hashtab* map;
    bool singleMode = false;
    juce::Colour singleColour;
};

#endif
