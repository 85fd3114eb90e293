// A sectioned list whose sections are categories with an open flag, a shows-all flag, a name
// and a count of passing rows: the section questions answered from those, one place.
#pragma once

#include "kernel/kel.h"
#include "ui/widgets/lists/kel_hierarchicallistbox.h"
#include "ui/widgets/look/kel_lookandfeel.h"

class CategorySectionsModel : public HierarchicalListBoxModel {
public:
    // The parts of a category the list reads and sets.
    struct Section {
        char* open;
        char* showAll;
        long count;
        t_symbol* name;
    };
    virtual Section section(void* s) = 0;
    // After a section opened, closed or showed all or fewer rows.
    virtual void sectionStateChanged() {}

    bool isSectionOpen(void* s) override { return s && *section(s).open; }
    void sectionSetOpen(void* s, bool open) override {
        if (!s) return;
        *section(s).open = open;
        sectionStateChanged();
    }
    bool sectionShowsAll(void* s) override { return s && *section(s).showAll; }
    void sectionSetShowsAll(void* s, bool all) override {
        if (!s) return;
        *section(s).showAll = all;
        sectionStateChanged();
    }
    bool isSectionHeaderVisible(void* s) override { return s && section(s).count > 0; }
    int getNumRowsForSection(void* s) override { return s ? (int)section(s).count : 0; }
    juce::String getSectionHeaderName(void* s) override {
        t_symbol* name = s ? section(s).name : nullptr;
        return name ? juce::String::fromUTF8(name->s_name) : juce::String();
    }
    int getSectionDefaultShowingItemCount(void*) override { return 10; }
    int getRowHeight() override { return 22; }
    bool getSelectionIsCircular() override { return false; }
    // A row: its icon, name and detail, striped every other row.
    bool paintSectionRowItem(void* s, int row, juce::Graphics& g, int w, int h, bool selected) override {
        juce::Image icon;
        juce::String name, detail;
        getSectionItem(s, row, icon, nullptr, name, detail);
        kel_lookandfeel().paintRowItem(g, w, h, selected, (row & 1) != 0, getSectionItemFont(s, row),
                                       icon.isValid() ? &icon : nullptr, nullptr, name, detail, false);
        return true;
    }
};
