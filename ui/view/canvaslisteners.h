// What happens under the mouse on a canvas is told to its listeners rather than acted on
// by the canvas itself: the assistance bubble of an inlet or outlet, the lit port and box
// under the mouse, the hovered cord.
#pragma once

#include "ui/view/view_impl.h"
#include "ui/widgets/popups/kel_bubbles.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kelview {

// Every hook does nothing unless a listener wants it. The canvas calls them on its
// listeners from the last to the first.
class PatcherComponentListener {
public:
    virtual ~PatcherComponentListener() = default;
    virtual void mouseEnterOutletArea(PatcherComponent*) {}
    virtual void mouseExitOutletArea(PatcherComponent*) {}
    virtual void mouseEnterInletArea(PatcherComponent*) {}
    virtual void mouseExitInletArea(PatcherComponent*) {}
    virtual void mouseConnectBegin(PatcherComponent*) {}
    virtual void mouseConnectEnd(PatcherComponent*) {}
    virtual void mouseEnterBox(PatcherComponent*) {}
    virtual void mouseExitBox(PatcherComponent*) {}
    virtual void mouseMoveOverBox(PatcherComponent*) {}
    virtual void mouseDownOverBox(PatcherComponent*) {}
    virtual void mouseDragOnBox(PatcherComponent*) {}
    virtual void mouseUpOverBox(PatcherComponent*) {}
    virtual void mouseEnterLine(PatcherComponent*) {}
    virtual void mouseMoveOverLine(PatcherComponent*) {}
    virtual void mouseDownOverLine(PatcherComponent*) {}
    virtual void mouseUpOverLine(PatcherComponent*) {}
    virtual void mouseExitLine(PatcherComponent*) {}
    virtual void mouseEnterLineLocked(PatcherComponent*) {}
    virtual void mouseExitLineLocked(PatcherComponent*) {}
    virtual void moveBoxBegin(PatcherComponent*, bool /*byMouse*/) {}
    virtual void movedBox(PatcherComponent*) {}
    virtual void moveBoxEnd(PatcherComponent*) {}
    virtual void sizeBoxBegin(PatcherComponent*, bool /*byMouse*/) {}
    virtual void sizedBox(PatcherComponent*) {}
    virtual void sizeBoxEnd(PatcherComponent*) {}
    virtual void freeingLine(PatcherComponent*, juce::Component* /*cord*/) {}
    virtual void sizeOpenRectBegin(PatcherComponent*) {}
    virtual void sizedOpenRect(PatcherComponent*) {}
    virtual void sizeOpenRectEnd(PatcherComponent*) {}
    virtual void lineWatchpointGotMessage(PatcherComponent*, juce::Component* /*cord*/) {}
};

// The canvas's writes to the clue window, counted (the texts are the window's own).
struct ClueTraffic {
    long writes = 0, clears = 0;
    long lastusertext = -1;       // the user-text flag of the last text written
    std::string lastmessage;      // "class message" of the last clue looked up by name
};
ClueTraffic& clueTraffic();
// isusertext 1 for a person's own text (a box's annotation).
void clueWriteText(const char* headline, const char* text, long isusertext = 0);
// The clue kept for a class and message name.
void clueWriteMessage(const char* classname, const char* message);
void clueClear();

// The millisecond clock of the assistance delays (the scheduler's, unless a test sets one).
std::function<uint32_t()>& assistanceClock();

// An invisible holder on the canvas for the bubble window of the inlet or outlet near the
// mouse; the bubble goes with it.
class AssistanceComponent : public juce::Component {
public:
    explicit AssistanceComponent(PatcherComponent& owner);
    ~AssistanceComponent() override;
    void show();
    MyBubbleMessageComponent* getBubble() const { return bubble.getComponent(); }
    PatcherComponent& owner;
    juce::Component::SafePointer<MyBubbleMessageComponent> bubble;
};

class AssistancePatcherComponentListener : public PatcherComponentListener, public kelbubbles::BubbleTimer {
public:
    ~AssistancePatcherComponentListener() override;
    void mouseEnterOutletArea(PatcherComponent* c) override { entered(c, true); }
    void mouseExitOutletArea(PatcherComponent* c) override { left(c); }
    void mouseEnterInletArea(PatcherComponent* c) override { entered(c, false); }
    void mouseExitInletArea(PatcherComponent* c) override { left(c); }
    void mouseConnectBegin(PatcherComponent*) override;
    void mouseConnectEnd(PatcherComponent*) override;
    void timerCallback() override;
    void makeAssistanceComponent(PatcherComponent* c);
    void deleteAssistanceComponent();

    std::unique_ptr<AssistanceComponent> assistanceComponent;
    bool connecting = false;
    juce::Component::SafePointer<PatcherComponent> pendingCanvas;
    juce::Component::SafePointer<BoxComponent> lastBox;
    uint32_t lastTime = 0;

private:
    void entered(PatcherComponent* c, bool outlet);
    void left(PatcherComponent* c);
};

// Lights the inlet or outlet under the mouse, and the box under it.
class BoxIOComponentListener : public PatcherComponentListener {
public:
    void mouseEnterOutletArea(PatcherComponent* c) override { hilite(c, true); }
    void mouseExitOutletArea(PatcherComponent* c) override { unhilite(c, true); }
    void mouseEnterInletArea(PatcherComponent* c) override { hilite(c, false); }
    void mouseExitInletArea(PatcherComponent* c) override { unhilite(c, false); }
    void mouseEnterBox(PatcherComponent* c) override;
    void mouseExitBox(PatcherComponent* c) override;
    juce::Component::SafePointer<BoxComponent> hoverBox;

private:
    void hilite(PatcherComponent* c, bool outlet);
    void unhilite(PatcherComponent* c, bool outlet);
};

// Marks the cord under the mouse, and picks the resize cursor over its inner segments.
class PatchlinePatcherComponentListener : public PatcherComponentListener {
public:
    explicit PatchlinePatcherComponentListener(PatcherComponent& o) : owner(o) {}
    void mouseEnterOutletArea(PatcherComponent*) override { endHover(); }
    void mouseEnterInletArea(PatcherComponent*) override { endHover(); }
    void mouseEnterBox(PatcherComponent*) override { endHover(); }
    void mouseEnterLine(PatcherComponent* c) override;
    void mouseExitLine(PatcherComponent*) override { endHover(); }
    void freeingLine(PatcherComponent*, juce::Component* cord) override {
        if (cord && cord == hoverLine.getComponent()) endHover();
    }
    void endHover();
    PatcherComponent& owner;
    juce::Component::SafePointer<PatchlineComponent> hoverLine;
};

// The bubble of a probed signal cord: outside visualizers draw its channels, sixteen at a
// time; Space and the arrows page through them and pick the visualizer.
class SignalBubbleComponent : public MyBubbleContentComponent, public juce::KeyListener {
public:
    SignalBubbleComponent(int channels);
    ~SignalBubbleComponent() override;
    void getContentSize(int& w, int& h) override;
    void paintContent(juce::Graphics& g, int w, int h) override;
    bool keyPressed(const juce::KeyPress& key, juce::Component*) override;
    // The lines it shows under the channels: the paging lines, the visualizer's name.
    juce::StringArray textLines() const;
    void activate() const;

    int contentWidth = 100;
    int lineHeight;
    int shownChannels;
    int totalChannels;
    int firstChannel = 0;
    int visualizerCount;
    juce::Font font;
    static int m_visualizer;   // -1 until a bubble reads "visualizer_index"
};

class SignalProbePatcherComponentListener : public PatcherComponentListener, public kelbubbles::BubbleTimer {
public:
    explicit SignalProbePatcherComponentListener(PatcherComponent& o) : owner(o) {}
    ~SignalProbePatcherComponentListener() override;
    void mouseEnterLine(PatcherComponent* c) override;
    void mouseExitLine(PatcherComponent* c) override;
    void mouseEnterLineLocked(PatcherComponent* c) override { mouseEnterLine(c); }
    void mouseExitLineLocked(PatcherComponent* c) override { mouseExitLine(c); }
    void freeingLine(PatcherComponent* c, juce::Component* cord) override;
    void timerCallback() override;

    std::unique_ptr<SignalBubbleComponent> signalBubble;
    juce::Component::SafePointer<PatchlineComponent> probedLine;
    bool probeStarted = false;
    juce::Component::SafePointer<juce::Component> keyTarget;
    PatcherComponent& owner;
};

// While "eventprobing" is on, the last message through the cord under the mouse, in a
// bubble kept up to date; with Option it goes to the console too.
class EventProbePatcherComponentListener : public PatcherComponentListener, public kelbubbles::BubbleTimer {
public:
    explicit EventProbePatcherComponentListener(PatcherComponent& o);
    ~EventProbePatcherComponentListener() override;
    void mouseEnterLine(PatcherComponent* c) override;
    void mouseExitLine(PatcherComponent* c) override;
    void mouseEnterLineLocked(PatcherComponent* c) override { mouseEnterLine(c); }
    void mouseExitLineLocked(PatcherComponent* c) override { mouseExitLine(c); }
    void freeingLine(PatcherComponent* c, juce::Component* cord) override;
    void lineWatchpointGotMessage(PatcherComponent* c, juce::Component* cord) override;
    void timerCallback() override;
    static void getProbeValues(t_object* line, juce::String& text);
    static void print(t_object* line, const juce::String& text);

    juce::Component::SafePointer<MyBubbleMessageComponent> bubble;
    juce::Component::SafePointer<PatchlineComponent> probedLine;
    PatcherComponent& owner;
    t_symbol* classNamespace;
};

} // namespace kelview
