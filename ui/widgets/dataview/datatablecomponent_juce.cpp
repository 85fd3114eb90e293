// The cell component base: hovering and clicks reach the view with the cell's place.
#include "ui/widgets/dataview/kel_datatablecomponent.h"

#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/view/kel_uievent.h"
#include "ui/widgets/dataview/kel_dataviewcomponent.h"

void DataTableMouseListener::mouseEnter(const juce::MouseEvent& e) {
    KEL_UI_EVENT_FOR(Mouse, &cell);
    cell.mouseEnter(e);
}
void DataTableMouseListener::mouseExit(const juce::MouseEvent& e) {
    KEL_UI_EVENT_FOR(Mouse, &cell);
    cell.mouseExit(e);
}

DataTableComponent::DataTableComponent(DataViewComponent& v, long f, t_symbol* n)
    : view(v), flags(f), mouseListener(std::make_unique<DataTableMouseListener>(*this)),
      // A new cell takes its first click: no label went away from it.
      labelWentAwayTime(juce::Time::getApproximateMillisecondCounter() - 1000), name(n ? n : gensym("")) {
    // Children only: the cell's own enter and exit already arrive as its own callbacks.
    addMouseListener(mouseListener.get(), true);
}

DataTableComponent::~DataTableComponent() { removeMouseListener(mouseListener.get()); }

void DataTableComponent::notifyClicked() { view.notifySectionCellClicked(section, row, columnId); }
void DataTableComponent::notifyContextualClicked() { view.notifySectionCellContextualClicked(section, row, columnId); }

void DataTableComponent::mouseEnter(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    view.mouseEnteredSectionCell(section, row, columnId, e);
}
void DataTableComponent::mouseExit(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    view.mouseExitedSectionCell(section, row, columnId, e);
}

void DataTableComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    if (view.shouldDrawBottomLine()) g.fillRect(0, getHeight() - 1, getWidth(), 1);
}

void DataTableComponent::resized() { KEL_UI_EVENT(Paint); }

void DataTableComponent::setSectionRowAndColumn(void* s, int r, int id) {
    section = s;
    row = r;
    columnId = id;
    setState();
}

void DataTableComponent::labelWentAway() { labelWentAwayTime = juce::Time::getApproximateMillisecondCounter(); }
bool DataTableComponent::labelJustWentAway() {
    return juce::Time::getApproximateMillisecondCounter() - labelWentAwayTime < 50;
}

void DataTableComponent::calculateScreenRect(juce::Rectangle<int>& r, int itemIndex, int dx, int fontHeight, int extra,
                                             juce::LookAndFeel* menuLook) {
    if (itemIndex == -1) return;
    const int standard = (int)(1.6 * fontHeight);
    int w = 0, itemHeight = 0;
    if (menuLook) {
        // The menu's items are as high as its look makes them: measured so, the current item
        // lies over the cell and a release there keeps the value.
        menuLook->getIdealPopupMenuItemSize("Foo", false, -1, w, itemHeight);
    } else {
        juce::LookAndFeel_V4 laf;
        laf.getIdealPopupMenuItemSize("Foo", false, standard, w, itemHeight);
    }
    r.setX(r.getX() + dx);
    r.setY(r.getY() + (int)(-itemIndex * itemHeight - (fontHeight * 0.5 * extra + 2)));
    r.setHeight(1);
}

void DataTableComponent::drawArrows(juce::Graphics& g, int x, int) {
    const float h = (float)getHeight(), cy = h * 0.5f, fx = (float)x;
    juce::Colour c;
    jcolor_getjucecolor(gensym("kelwindow_posttext"), &c);
    g.setColour(c);
    juce::Path p;
    p.addTriangle(fx, cy - 0.1f * h, fx + 0.26f * h, cy - 0.1f * h, fx + 0.13f * h, cy - 0.3f * h);
    p.addTriangle(fx, cy + 0.1f * h, fx + 0.26f * h, cy + 0.1f * h, fx + 0.13f * h, cy + 0.3f * h);
    g.fillPath(p);
}
