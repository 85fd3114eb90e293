// The colour cell's share that brackets its changes and hears from the colour pop-up
// through a small kernel object, the "colorcomponentproxy". The colour cell itself (its
// swatch, drags, drops and the pop-up's opening) derives from this.
#pragma once

#include "ui/view/kel_uievent.h"
#include "graphics/jgraphics.h"
#include "ui/widgets/dataview/kel_datatablecomponent.h"
#include "ui/widgets/dataview/kel_dataviewcomponent.h"

class ColourCellBase;

// The proxy the pop-up and its colour well notify; it forwards to its cell.
struct t_colorcomponentproxy {
    t_object ob;
    ColourCellBase* cell;
    juce::int64 hidden;   // when the pop-up last hid, milliseconds since the epoch
    bool inTransaction;   // a colour well transaction is open
    bool popupGone;       // the pop-up object has freed itself
};

KEL_API void colorcomponentproxy_initclass(void);
t_colorcomponentproxy* colorcomponentproxy_new(ColourCellBase* cell);
void colorcomponentproxy_free(t_colorcomponentproxy* x);

class ColourCellBase : public DataTableComponent {
public:
    ColourCellBase(DataViewComponent& view, long flags, t_symbol* name);
    ~ColourCellBase() override;

    // One begin notice per change: true when this call opened it.
    bool notifyBegin();
    void notifyEnd();
    // A colour from the pop-up: the cell's value becomes its four floats.
    virtual void handleColorChange(const t_jrgba* c);
    void handleGradientColorChange(const t_fillspec* fill, bool inTransaction);
    void hidePopup();

    bool gradient = false;      // the cell holds a gradient
    t_fillspec fill{};          // its description
    bool inChange = false;      // a begin notice was sent and no end yet
    bool popupShown = false;
    t_object* popup = nullptr;  // the open "colorpopup"
    t_colorcomponentproxy* proxy = nullptr;

protected:
    DataViewCell cell() const { return DataViewCell{section, row, columnId}; }
};

// The colour cell of the table view: a rounded swatch of the cell's colour or gradient; a
// click opens the colour pop-up beside the cell through a hidden colour well, the swatch
// drags out as a colour, and a colour dropped on it is stored.
class ColorCustomComponent : public ColourCellBase, public juce::DragAndDropTarget {
public:
    ColorCustomComponent(DataViewComponent& view, long flags, t_symbol* s);
    ~ColorCustomComponent() override;

    void setState() override;
    void paint(juce::Graphics& g) override;
    void resized() override { KEL_UI_EVENT(Async); }
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    bool returnKeyPressed() override;
    void ownerClosing(bool) override { hidePopup(); }
    void handleColorChange(const t_jrgba* c) override;

    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDragEnter(const SourceDetails&) override;
    void itemDragExit(const SourceDetails&) override;
    void itemDragMove(const SourceDetails&) override { KEL_UI_EVENT(Mouse); }
    void itemDropped(const SourceDetails& details) override;

    void popUpColourSelector();
    // The swatch's rectangle: at most 100 wide, 4 in and 3 down.
    juce::Rectangle<float> swatch() const;

    juce::Colour colour{0x00000000};
    bool dropHover = false;
    bool dragStarted = false;
    t_object* well = nullptr;   // the hidden colour well of the last pop-up
    t_object* wellPatcher = nullptr;

private:
    void freeWell();
    void updateWell();
};
