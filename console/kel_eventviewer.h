// The console's on-screen list: the rows of a viewer model painted with badge,
// time stamp, name and wrapped text in an irregular list box, repainted every 15
// seconds while time stamps show.
#pragma once

#include "console/kel_viewerbox.h"
#include "console/kel_viewermodel.h"
#include "ui/widgets/lists/kel_irregularlistbox.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kel {

// Measures with the toolkit's fonts.
class JuceViewerMeasure : public ViewerMeasure {
public:
    static juce::Font fontOf(const ViewerFont& f, bool bold);
    bool isFixedWidth(const ViewerFont& f) override;
    float textWidth(const ViewerFont& f, bool bold, const std::string& text) override;
    float fontHeight(const ViewerFont& f, bool bold) override { return fontOf(f, bold).getHeight(); }
    float layoutWidth(const ViewerFont& f, const std::string& text) override;
    float wrappedHeight(const ViewerFont& f, const std::string& text, float width) override;
    static JuceViewerMeasure& shared();
};

class EventViewerComponent : public juce::Component,
                             public IrregularListBoxModel,
                             public juce::FileDragAndDropTarget,
                             public juce::Timer,
                             public ViewerSelection {
public:
    explicit EventViewerComponent(EventViewerModel* model);
    ~EventViewerComponent() override;

    void paint(juce::Graphics&) override {}
    void resized() override;
    int getNumRows() override;
    int getLinesForRow(int row) override { return model->getLinesForRow(row); }
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    void paintBackground(juce::Graphics& g, int x, int y, int width, int bottom) override;
    void listBoxItemMouseMoved(int row, const juce::MouseEvent& e) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& e) override;
    void listBoxItemDoubleClicked(int row, const juce::MouseEvent&) override { model->rowDoubleClicked(row); }
    void selectedRowsChanged(int) override { model->selectionChanged(); }
    bool isInterestedInFileDrag(const juce::StringArray&) override { return true; }
    void fileDragEnter(const juce::StringArray&, int, int) override {}
    void fileDragMove(const juce::StringArray&, int, int) override {}
    void fileDragExit(const juce::StringArray&) override {}
    void filesDropped(const juce::StringArray& files, int, int) override;
    void timerCallback() override;

    void scrollToEnd(bool cached);
    int getLineHeightForFontHeight();

    // The viewer box's selection seam.
    std::vector<int> selectedRows() override;
    void selectRange(int first, int last) override { listbox->selectRangeOfRows(first, last); }
    void deselectAll() override { listbox->deselectAllRows(); }
    void refresh() override;
    void scrollToEnd() override { scrollToEnd(true); }

    std::unique_ptr<IrregularListBox> listbox;
    EventViewerModel* model;
    int hoverrow = -1;
    int hoverx = -1, hovery = -1;
    int repaints = 0;  // timer repaints, read by tests
};

juce::Colour colourOf(const t_jrgba& c);

// With KEL_TEST_CONSOLE_ROWS set, a timer that writes the model's rows to that file as they
// change (tests of whole runs read them); else null.
std::unique_ptr<juce::Timer> rows_dump(EventViewerModel* model);
// The list showing a viewer box in a view, or null.
EventViewerComponent* kelviewerbox_component(t_kelviewerbox* x);

} // namespace kel
