// The adapter between the toolkit's drop targets and Kel's drag messages: a component
// that wants drops derives from DragRecipient and names the object that receives
// "acceptsdrag", "dragenter", "dragmove", "dragexit", "dragdrop" and "dragfail", and the
// reference (its view) that goes with them. Main thread only.
#ifndef KEL_DRAGRECIPIENT_H
#define KEL_DRAGRECIPIENT_H

#include <juce_gui_basics/juce_gui_basics.h>

#include "patcher/kel_jdrag.h"

class DragRecipient : public juce::DragAndDropTarget,
                      public juce::FileDragAndDropTarget,
                      public juce::TextDragAndDropTarget,
                      public juce::Timer {
public:
    explicit DragRecipient(juce::Component* recipient);
    ~DragRecipient() override;

    void setRecipientComponent(juce::Component* c) { recipientComponent = c; }

    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDragEnter(const SourceDetails& details) override;
    void itemDragMove(const SourceDetails& details) override;
    void itemDragExit(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;

    virtual t_object* getDragReceiver() = 0;
    virtual t_object* getDragReference() = 0;

    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragMove(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    bool isInterestedInTextDrag(const juce::String& text) override;
    void textDragEnter(const juce::String& text, int x, int y) override;
    void textDragMove(const juce::String& text, int x, int y) override;
    void textDragExit(const juce::String& text) override;
    void textDropped(const juce::String& text, int x, int y) override;

    void timerCallback() override;

    // The drag a description names, once the receiver is known; null otherwise.
    t_jdrag* getDrag(const juce::var& description);
    // The description text a dragged text stands for (a colour or a link drag).
    static juce::String interpretText(const juce::String& text);

protected:
    void dragMoveInternal(t_jdrag* drag, t_object* source, int x, int y);
    // The drop handed to the receiver at the details' position, the drag told the screen
    // point: a recipient whose receiver takes other units than its component gives both.
    void dropAt(const SourceDetails& details, juce::Point<int> screen);
    void dropFilesAt(const juce::StringArray& files, int x, int y, juce::Point<int> screen);
    t_jdrag* getFileDrag(const juce::StringArray& files);

private:
    t_object* sourceObject(const SourceDetails& details) const;
    bool haveReceiver();
    void clearHint();

    t_object* receiver = nullptr;
    t_object* reference = nullptr;
    juce::Component* recipientComponent;
    t_jdrag* hovered = nullptr;
    juce::WeakReference<juce::Component> source;
};

// The object a drag source component stands for: components that start Kel drags
// implement this so that receivers get their object as the drag's source.
class DragSourceObject {
public:
    virtual ~DragSourceObject() = default;
    virtual t_object* getDragSourceObject() = 0;
};

// Hint window texts (headline, text); a null hook does nothing.
typedef void (*t_clue_writetext_fn)(const char* headline, const char* text);
void kel_dragrecipient_setcluehook(t_clue_writetext_fn fn);

#endif
