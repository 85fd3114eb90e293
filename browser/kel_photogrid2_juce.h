// "photogrid": results shown as a scrolling grid of square thumbnails. A controller found by
// name answers the fixed "results_" selectors and "getnthresult"; items load one per run of
// the low-priority queue and stay in a process-wide cache by file name.
#pragma once

#include "graphics/jgraphics.h"
#include "patcher/jpatcher.h"
#include "sched/kel_qelem.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kel::browser {
class PhotoGrid2Component;
}

struct t_photogrid {
    t_jbox box;
    kel::browser::PhotoGrid2Component* component;
    std::vector<std::unique_ptr<kel::browser::PhotoGrid2Component>>* made;
    t_object* view;
    t_object* controller;
    t_symbol* controllername;
    t_object* imagesupplier;
    t_jrgba bgcolor, imagebgcolor;
    long resultcount;
    long loadindex;
    t_qelem* qelem;
    t_symbol* kind;
    long itemsize;
    char centeringmode, scalingmode, playpreview, readpending, multiselect;
};

KEL_API void photogrid2_initclass(void);
KEL_API void photogrid2_shutdown(void);
// One run of the loader: the next result, or the end of the loading.
KEL_API void photogrid2_load(t_photogrid* x);

namespace kel::browser {

class PhotoGrid2ContentComponent;

class Photo2Component : public juce::Component, public juce::Timer {
public:
    Photo2Component(t_photogrid* box, const juce::String& name, short path);
    ~Photo2Component() override;
    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void timerCallback() override;
    // The thumbnail for a target size, from the supplier, an image file or a snippet file.
    bool makeImage(int w, int h);
    // Over the play button of a cell of width w.
    static bool overButton(float w, float x, float y);
    t_photogrid* box;
    PhotoGrid2ContentComponent* content = nullptr;
    int item = -1;
    juce::String name;
    short path;
    juce::Image image;
    // The item's drawing (an SVG file's, or the no-picture drawing), its black remapped.
    std::unique_ptr<juce::Drawable> drawing;
    int sourceWidth = 0, sourceHeight = 0;
    bool noImage = false, isSVG = false, hovered = false, previewStarted = false, playing = false;
    bool playPreview = false, pointerOverButton = false, mouseIsDown = false, dragStarted = false;
    float opacity = 0, step = 0;
};

// Square scaling: the source region drawn over a target of a by b, crop or fit.
struct Placement {
    juce::Rectangle<float> from;   // region of the source
    juce::Rectangle<float> to;     // where it lands in the target
};
Placement photo2_place(int sourceW, int sourceH, int a, int b, bool fit, bool centred);

class PhotoGrid2ContentComponent : public juce::Component {
public:
    explicit PhotoGrid2ContentComponent(t_photogrid* box) : box(box) {}
    void addItem(std::shared_ptr<Photo2Component> photo);
    void removeAllItems();
    int count() const { return (int)items.size(); }
    Photo2Component* itemAt(int i) const { return items[(size_t)i].get(); }
    void layout(int viewportWidth);
    void selectByModifiers(int item, juce::ModifierKeys mods, bool popup);
    void setSelection(const std::set<int>& rows);
    const std::set<int>& selection() const { return selected; }
    bool isSelected(int i) const { return selected.count(i) != 0; }
    void paint(juce::Graphics& g) override;
    t_photogrid* box;
    int columns = 2;
    int previewed = -1, lastSelected = -1;
    bool multiSelect = true;
    juce::String lastAdded;

private:
    std::vector<std::shared_ptr<Photo2Component>> items;   // shared with the cache
    std::set<int> selected;
};

class PhotoGrid2Component : public juce::Viewport {
public:
    explicit PhotoGrid2Component(t_photogrid* box);
    void resized() override;
    PhotoGrid2ContentComponent& content() { return grid; }
    static int columnsFor(int viewportWidth, long itemsize);

private:
    PhotoGrid2ContentComponent grid;
};

// The cache of items by file name; a replaced item lives on while a grid shows it.
std::shared_ptr<Photo2Component> photo2_cache_find(t_symbol* key);
void photo2_cache_store(t_symbol* key, std::shared_ptr<Photo2Component> photo);
long photo2_cache_size();

} // namespace kel::browser
