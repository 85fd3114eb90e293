// The snippet save bar: a slim bar over the bottom toolbar, next to the button of the
// command that asked for it, with a name editor. Return saves the selected boxes as a
// snippet under the typed name; Escape or leaving the editor cancels. The bar then says
// "Snippet saved!" or "Save cancelled" for a moment and fades out. The request itself is a
// "favoritesave" object that carries the view, the command and the boxes and does the save.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "kernel/kel.h"
#include "ui/widgets/bars/kel_findbar_juce.h"
#include "ui/widgets/fields/kel_smallwidgets.h"
#include "ui/windows/kel_frameclock_juce.h"

namespace kel::windows {

class PatcherFrameComponent;

class FavoriteSaveComponent : public juce::Component,
                              public juce::TextEditor::Listener,
                              public juce::Button::Listener,
                              public juce::ComponentListener {
public:
    static constexpr int barWidth = 310;
    explicit FavoriteSaveComponent(PatcherFrameComponent& frame);
    ~FavoriteSaveComponent() override;

    // Keeps the request (not owned; it frees itself through "cleanup") and asks it its count.
    void setOwner(t_object* owner);
    void activate(bool on);

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback();
    void buttonClicked(juce::Button* b) override;
    void textEditorEscapeKeyPressed(juce::TextEditor& e) override;
    void textEditorFocusLost(juce::TextEditor& e) override;
    void textEditorReturnKeyPressed(juce::TextEditor& e) override;
    void textEditorTextChanged(juce::TextEditor& e) override;
    void componentMovedOrResized(juce::Component& c, bool moved, bool resized) override;

    // What a test looks at.
    juce::String getStatusText() const;
    kel::widgets::ClearableTextEditor& getEditor() { return editor; }
    kel::widgets::UnderlinedButton& getLink() { return link; }
    t_object* getOwner() const { return owner; }
    bool isDone() const { return done; }
    bool isSaved() const { return saved; }
    bool isCancelled() const { return cancelled; }
    bool isFading() const { return fading; }
    int timesFinished() const { return finishes; }

private:
    void finish();
    void layout();
    void fade();
    void fadeStep();
    void useThemeColours();

    PatcherFrameComponent& frame;
    kel::widgets::ClearableTextEditor editor;
    kel::widgets::UnderlinedButton link;
    ThemeFollower theme{*this, [this] { useThemeColours(); }};
    ClockTimer timer, fadeTimer;
    int textX = 18;
    t_object* owner = nullptr;
    bool done = false, saved = false, cancelled = false, fadeArmed = false, mouseInside = false;
    bool fading = false, listening = false;
    int64_t count = 1;
    double fadeStart = 0;
    int finishes = 0;
};

// The frame clock's time at which the bar last finished (negative: never).
double favoritesave_lastfinished();
void favoritesave_setlastfinished(double ms);

} // namespace kel::windows

KEL_BEGIN_C
KEL_API void favoritesave_initclass(void);
// The suggested name counts up from 1 across saves; tests start it again.
KEL_API void favoritesave_setserial(int64_t serial);
KEL_END_C
