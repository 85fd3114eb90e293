// The photo grid: a scrolling grid of square thumbnails, one per item of a source object,
// which answers "getnumitems" and "getitem_source" and may paint the cells itself.
#pragma once

#include "graphics/jgraphics.h"
#include "kernel/kel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kel::widgets {

class PhotoGridContentComponent;

class PhotoComponent : public juce::Component, public juce::TooltipClient {
public:
    PhotoComponent(PhotoGridContentComponent& content, t_object* source, int index, const juce::String& name, short path);
    ~PhotoComponent() override;
    int getIndex() const { return index; }
    const juce::String& getFileName() const { return name; }
    short getPath() const { return path; }
    bool hasImage() const { return surface != nullptr || !scaled.isNull(); }
    long imageWidth() const { return width; }
    long imageHeight() const { return height; }
    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseMove(const juce::MouseEvent& e) override;
    juce::String getTooltip() override { return name; }
    // Centred below the photo, half the tooltip's height down, kept inside the area.
    static juce::Rectangle<int> tooltipBounds(juce::Rectangle<int> photo, juce::Point<int> size, juce::Rectangle<int> area);

private:
    void tell(const char* selector, const juce::MouseEvent& e);
    PhotoGridContentComponent& content;
    t_object* source;
    int index;
    juce::String name;
    short path;
    t_jsurface* surface = nullptr;
    long width = 0, height = 0;
    juce::Image scaled;
    bool mouseIsDown = false, dragStarted = false;
    double paintedWidth = 0;
};

class PhotoGridContentComponent : public juce::Component {
public:
    PhotoGridContentComponent(t_object* owner, t_object* source, t_object* patcherview);
    void addItem(const juce::String& name, short path);
    void clearItems();
    int getNumPhotos() const { return photos.size(); }
    PhotoComponent* getPhoto(int i) const { return photos[i]; }
    void setSelected(int index);
    int getSelected() const { return selected; }
    void handleMouse(int index, bool down);
    juce::String getDragDescriptionForPhoto(int index);
    void paint(juce::Graphics& g) override;
    void resized() override;
    int columns = 2;
    t_object* owner;
    t_object* source;
    t_object* patcherview;

private:
    juce::OwnedArray<PhotoComponent> photos;
    int selected = -1;
};

class PhotoGridComponent : public juce::Viewport {
public:
    PhotoGridComponent(t_object* owner, t_object* source, t_object* patcherview);
    void regenerateContent();
    void resized() override;
    PhotoGridContentComponent& content() { return *grid; }
    // The columns and the content's height for a frame of width w holding n photos.
    static int columnsFor(int w);
    static int contentHeightFor(int w, int n);

private:
    PhotoGridContentComponent* grid;   // owned as the viewed component
    t_object* source;
};

} // namespace kel::widgets
