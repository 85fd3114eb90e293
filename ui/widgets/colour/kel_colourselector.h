// Kel's colour-picking component: a saturation and brightness field with a hue strip, red,
// green, blue and alpha sliders in three number formats, a draggable preview, a button row
// and numbered swatches; and the variant that shows the palette every selector shares.
#ifndef KEL_GRAPHICS_COLOURSELECTOR_H
#define KEL_GRAPHICS_COLOURSELECTOR_H

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace kelcolour {

class JColourSpaceView;
class JHueSelectorComp;
class ColourDisplayComp;
class SwatchComponent;
class JColourComponentSlider;
class ColourCaptionkey;

class JColourSelector : public juce::Component,
                        public juce::ChangeBroadcaster,
                        private juce::Slider::Listener,
                        private juce::Button::Listener {
public:
    enum Flags { showAlpha = 1, showPreview = 2, showSliders = 4, showColourSpace = 8, showButtons = 16 };

    JColourSelector(int flags, int edgeGap, int spaceGap);
    ~JColourSelector() override;

    virtual int getNumSwatches() const { return 0; }
    virtual juce::Colour getSwatchColour(int) const { return juce::Colours::black; }
    virtual void setSwatchColour(int, const juce::Colour&) {}

    void setCurrentColour(juce::Colour c, bool silent = false);
    juce::Colour getCurrentColour() const;
    void setHue(float h);
    void setSV(float s, float v);
    float getHue() const { return h; }
    float getSaturation() const { return s; }
    float getBrightness() const { return v; }

    void setDisplayMode(int mode);
    int getDisplayMode() const { return displayMode; }
    bool isStoreMode() const { return storeMode; }
    void setEmbedded(bool e) { embedded = e; }
    int getFlags() const { return flags; }

    // The spaces the last layout gave the parts.
    struct Spaces {
        int swatch, slider, top, button;
    };
    Spaces getSpaces() const { return spaces; }

    // The parts, for the look and for tests; null when the flags leave a part out.
    juce::Slider* getSlider(int index) const;   // 0 red, 1 green, 2 blue, 3 alpha
    juce::Button* getButton(int number) const;  // 1 to 6
    juce::Component* getColourSpace() const;
    juce::Component* getHueStrip() const;
    juce::Component* getPreview() const;
    juce::Component* getSwatch(int index) const;
    int getNumSwatchComponents() const { return (int)swatchComps.size(); }

    void resized() override;
    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;

    // Swatch clicks: store the current colour there in store mode, else take its colour.
    void swatchPressed(int index);

private:
    friend class SwatchComponent;
    void update();
    void sliderValueChanged(juce::Slider*) override;
    void buttonClicked(juce::Button*) override;
    void loadPalette();
    void savePalette();

    juce::Colour colour{juce::Colours::white};
    float h = 0, s = 0, v = 1;
    std::unique_ptr<JColourComponentSlider> sliders[4];
    std::unique_ptr<ColourCaptionkey> buttons[6];
    std::unique_ptr<JColourSpaceView> colourSpace;
    std::unique_ptr<JHueSelectorComp> hueStrip;
    std::unique_ptr<ColourDisplayComp> preview;
    std::vector<std::unique_ptr<SwatchComponent>> swatchComps;
    int flags;
    int edgeGap;
    int displayMode;
    bool storeMode = false;
    int dragStartX = 0, dragStartY = 0;
    bool embedded = false;
    bool silent = false;
    Spaces spaces{0, 0, 0, 0};
};

// The selector with the shared palette; opaque, focusable, "Colour", 300 by 420.
class ColourSelectorWithSwatches : public JColourSelector {
public:
    ColourSelectorWithSwatches(int flags, int edgeGap, int spaceGap);
    int getNumSwatches() const override;
    juce::Colour getSwatchColour(int index) const override;
    void setSwatchColour(int index, const juce::Colour& c) override;
};

juce::Colour toColour(double r, double g, double b, double a);

}   // namespace kelcolour

#endif
