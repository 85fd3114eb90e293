// A one-column list whose rows are grouped into sections: each section may show a
// header row, open and close with a disclosure triangle, and show only its first rows
// with a "Show More" / "Show Less" switch. The list box keeps no data: it maps the
// toolkit's flat rows to (section, row within section) and asks its model for the rest.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The section model. Every operation has a default, so a model overrides only what it
// needs. A section is an opaque pointer the model hands out; header rows have row -1.
class HierarchicalListBoxModel {
public:
    virtual ~HierarchicalListBoxModel() {}
    virtual int getNumSections() { return 0; }
    virtual void* getSectionAtIndex(int) { return nullptr; }
    virtual bool sectionHeaderIsSelectable(void*) { return false; }
    virtual bool isSectionOpen(void*) { return false; }
    virtual void sectionSetOpen(void*, bool) {}
    virtual bool sectionShowsAll(void*) { return false; }
    virtual void sectionSetShowsAll(void*, bool) {}
    virtual bool isSectionHeaderVisible(void*) { return false; }
    virtual void topWasSelected() {}
    virtual int getNumRowsForSection(void*) { return 0; }
    virtual bool sectionShowsMoreOrLess(void* section);
    virtual juce::String getSectionHeaderName(void*) { return {}; }
    virtual int getSectionDefaultShowingItemCount(void*) { return 20; }
    virtual juce::String getSectionHeaderShowMoreText(void* section);
    virtual bool getSectionHeaderShowItemCount(void*) { return true; }
    virtual juce::Image getSectionHeaderIcon(void*) { return {}; }
    virtual juce::Font getSectionHeaderFont(void* section);
    virtual void getSectionItem(void* section, int row, juce::Image& icon, juce::Image* secondIcon, juce::String& name,
                                juce::String& description);
    virtual juce::Font getSectionItemFont(void* section, int row);
    virtual void sectionOpeningChanged(void*) {}
    virtual void sectionShowingAllChanged(void*) {}
    virtual void sectionItemSelected(void*, int) {}
    virtual void sectionItemClicked(void*, int, const juce::MouseEvent&) {}
    virtual void sectionItemDoubleClicked(void*, int, const juce::MouseEvent&) {}
    virtual void sectionHeaderSelected(void*) {}
    virtual bool sectionHeaderClicked(void*, const juce::MouseEvent&) { return false; }
    virtual bool sectionHeaderDoubleClicked(void*, const juce::MouseEvent&) { return false; }
    virtual void selectedRowsChangedInSection(void*, int) {}
    virtual bool paintSectionRowItem(void*, int, juce::Graphics&, int, int, bool) { return false; }
    virtual bool paintSectionHeader(void*, juce::Graphics&, int, int, bool) { return false; }
    virtual void drawDisclosureTriangle(void* section, juce::Graphics& g, int width, int height, bool open,
                                        bool selected, bool);
    virtual void drawMoreOrLess(void* section, juce::Graphics& g, int width, int height);
    virtual juce::Component* refreshComponentForSectionRow(void*, int, bool, juce::Component* existing) {
        delete existing;
        return nullptr;
    }
    virtual juce::Colour getSectionHeaderBackgroundColour(void*, bool) { return juce::Colours::lightgrey; }
    virtual juce::Colour getSectionHeaderTextColour(void*, bool) { return juce::Colours::darkgrey; }
    virtual juce::Colour getSectionItemTextColour(void*, int, bool) { return juce::Colours::black; }
    virtual juce::Colour getSectionItemBackgroundColour(void*, int row, bool selected);
    virtual int getRowHeight() { return 20; }
    virtual bool otherKeyPressed(const juce::KeyPress&, int) { return false; }
    virtual void deleteKeyPressed(void*, int) {}
    virtual void returnKeyPressed(void*, int) {}
    virtual bool getSelectionIsCircular() { return true; }
    virtual bool getTopIsSelectable() { return false; }
    virtual juce::String getSectionDragSourceDescription(void*, const juce::SparseSet<int>&) { return {}; }
    virtual void paintBackground(juce::Graphics&, int, int, int, int) {}
};

class HierarchicalListBox : public juce::ListBox, public juce::ListBoxModel {
public:
    HierarchicalListBox(const juce::String& name, HierarchicalListBoxModel* model);
    ~HierarchicalListBox() override;

    virtual HierarchicalListBoxModel* getModel() const { return model_; }
    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& e) override;
    void listBoxItemDoubleClicked(int row, const juce::MouseEvent& e) override;
    virtual bool otherKeyPressed(const juce::KeyPress& key, int row);
    void deleteKeyPressed(int row) override;
    void returnKeyPressed(int row) override;
    virtual void selectNext();
    virtual void selectPrevious();
    juce::Component* refreshComponentForRow(int row, bool selected, juce::Component* existing) override;
    juce::var getDragSourceDescription(const juce::SparseSet<int>& rows) override;
    void selectedRowsChanged(int lastRowSelected) override;

    int sectionRowCount(void* section);
    void rowToSectionAndRow(int row, void** section, int& rowInSection, bool& isHeader);
    void sectionAndRowToRow(void* section, int rowInSection, int& row);
    void toggleHeaderOpen(void* section);
    void setHeaderOpen(void* section, bool open);
    void toggleMoreOrLess(void* section);
    void scrollToSectionHeader(void* section);
    // Flat row ranges as rows within a section (that of the last range's start); the set is
    // shared by the process and valid until the next call.
    const juce::SparseSet<int>& transformRows(const juce::SparseSet<int>& rows, void** section);

private:
    bool selectable(int row);
    void changed(void* section);
    HierarchicalListBoxModel* model_;
};
