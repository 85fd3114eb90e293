// The colour cell's share that brackets its changes and hears from the colour pop-up
// through a small kernel object, the "colorcomponentproxy". The colour cell itself (its
// swatch, drags, drops and the pop-up's opening) derives from this.
#pragma once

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
