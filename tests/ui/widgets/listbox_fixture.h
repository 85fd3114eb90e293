// A section model for the hierarchical list box tests: each section is a record of its
// own state, and every callback the list box makes is logged as text.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

#include "ui/widgets/lists/kel_hierarchicallistbox.h"

namespace keltest {

// Answers a hierarchical list box from a plain vector of section records and logs what the list
// box reports as text. The list box knows a section as a void*, here the address of an element of
// sections, which index() turns back into a position. Changing a record changes the next answer at
// once, but the vector must not be resized while someone still holds such a pointer. A test calls
// take() for the entries since the last call.
struct Section {
    std::string name;
    int rows = 0;
    bool open = true;
    bool header = true;
    bool headerSelectable = false;
    bool showsAll = false;
    // The rows an open section shows until showsAll is set; 0 means no limit.
    int defaultCount = 20;
    bool handlesHeaderClicks = false;
};

class LogModel : public HierarchicalListBoxModel {
public:
    std::vector<Section> sections;
    std::vector<std::string> log;
    // Asked for through the getters, so a test can change it after the list box is built.
    bool circular = true;
    bool top = false;

    // Pointer subtraction, so it holds only for a pointer into sections.
    int index(void* s) const { return (int)((Section*)s - sections.data()); }
    // Writes "name:row", with "none" for a null section; row -1 stands for the header.
    std::string at(void* s, int row) const {
        return (s ? sections[(size_t)index(s)].name : std::string("none")) + ":" + std::to_string(row);
    }
    int getNumSections() override { return (int)sections.size(); }
    void* getSectionAtIndex(int i) override { return &sections[(size_t)i]; }
    bool sectionHeaderIsSelectable(void* s) override { return ((Section*)s)->headerSelectable; }
    bool isSectionOpen(void* s) override { return ((Section*)s)->open; }
    void sectionSetOpen(void* s, bool o) override { ((Section*)s)->open = o; }
    bool sectionShowsAll(void* s) override { return ((Section*)s)->showsAll; }
    void sectionSetShowsAll(void* s, bool a) override { ((Section*)s)->showsAll = a; }
    bool isSectionHeaderVisible(void* s) override { return ((Section*)s)->header; }
    int getNumRowsForSection(void* s) override { return ((Section*)s)->rows; }
    int getSectionDefaultShowingItemCount(void* s) override { return ((Section*)s)->defaultCount; }
    juce::String getSectionHeaderName(void* s) override { return ((Section*)s)->name; }
    void getSectionItem(void* s, int row, juce::Image& icon, juce::Image*, juce::String& name,
                        juce::String& description) override {
        icon = {};
        name = juce::String(at(s, row));
        description = "desc";
    }
    void topWasSelected() override { log.push_back("top"); }
    void sectionOpeningChanged(void* s) override { log.push_back("opening " + at(s, -1)); }
    void sectionShowingAllChanged(void* s) override { log.push_back("showingall " + at(s, -1)); }
    void sectionItemClicked(void* s, int row, const juce::MouseEvent&) override { log.push_back("click " + at(s, row)); }
    void sectionItemDoubleClicked(void* s, int row, const juce::MouseEvent&) override {
        log.push_back("doubleclick " + at(s, row));
    }
    // True tells the list box that the model has dealt with the click. Nothing is logged here.
    bool sectionHeaderClicked(void* s, const juce::MouseEvent&) override {
        return ((Section*)s)->handlesHeaderClicks;
    }
    void selectedRowsChangedInSection(void* s, int row) override { log.push_back("selected " + at(s, row)); }
    void deleteKeyPressed(void* s, int row) override { log.push_back("delete " + at(s, row)); }
    void returnKeyPressed(void* s, int row) override { log.push_back("return " + at(s, row)); }
    bool getSelectionIsCircular() override { return circular; }
    bool getTopIsSelectable() override { return top; }
    juce::String getSectionDragSourceDescription(void* s, const juce::SparseSet<int>& rows) override {
        // Without this the last-row index below would be -1.
        if (rows.isEmpty()) return {};
        return juce::String(sections[(size_t)index(s)].name) + " " + juce::String(rows[0]) + "-" +
               juce::String(rows[rows.size() - 1]);
    }
    // The swap empties the log, so an entry is reported just once.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }
};

// The toolkit started once for the program (no display needed).
void toolkit();

} // namespace keltest
