// The cell components of the table view that a person edits in place: the check box, the
// slider and the menu of choices. Each writes the user's change back through the view.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

#include "ui/widgets/bars/kel_messagebar_juce.h"
#include "ui/widgets/dataview/kel_datatablecomponent.h"
#include "ui/widgets/dataview/kel_dataviewcomponent.h"

// Cell kinds the client answers for a column or a cell.
enum { DATAVIEW_CELL_CHECKBOX = 1, DATAVIEW_CELL_TEXT = 2, DATAVIEW_CELL_SLIDER = 3, DATAVIEW_CELL_COLOR = 4,
       DATAVIEW_CELL_MENU = 5 };

class CheckBoxCustomComponent : public DataTableComponent, public juce::Button::Listener {
public:
    CheckBoxCustomComponent(DataViewComponent& view, long flags, t_symbol* s);
    ~CheckBoxCustomComponent() override;
    void resized() override;
    void setState() override;
    bool returnKeyPressed() override;
    void buttonClicked(juce::Button*) override;
    void buttonStateChanged(juce::Button*) override;
    kel::widgets::CheckBoxToggleButton* getToggle() { return toggle.get(); }

private:
    std::unique_ptr<kel::widgets::CheckBoxToggleButton> toggle;
    int storedValue = 0;
    bool clicked = false;
};

class SliderCustomComponent : public DataTableComponent, public juce::Slider::Listener {
public:
    SliderCustomComponent(DataViewComponent& view, long flags, t_symbol* s);
    ~SliderCustomComponent() override;
    void resized() override;
    void setState() override;
    void sliderValueChanged(juce::Slider*) override;
    juce::Slider* getSlider() { return slider.get(); }

private:
    std::unique_ptr<juce::Slider> slider;
};

class MenuCustomComponent : public DataTableComponent {
public:
    // Room for the client's menu entries and values; a longer answer is cut there.
    static constexpr long maxEntries = 512;

    MenuCustomComponent(DataViewComponent& view, long flags, t_symbol* s);
    void setState() override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    bool returnKeyPressed() override;
    void popupMenu();
    int populateFontMenu(juce::PopupMenu& menu, t_symbol* current, int& currentIsRecent);
    // The text shown: the indexed menu entry, or the first value; empty for none.
    juce::String shownText();

    int index = 0;
    std::vector<t_symbol*> recentFonts;    // the last font menu's sorted lists
    std::vector<t_symbol*> favoriteFonts;

private:
    DataViewCell cell() const { return DataViewCell{section, row, columnId}; }
};
