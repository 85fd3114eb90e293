// The reference list box's records, its list model and component, shared with the
// reference window and the tests.
#pragma once

#include "help/kel_docs.h"
#include "patcher/jpatcher.h"
#include "ui/view/kel_objectinfo.h"
#include "ui/widgets/lists/kel_hierarchicallistbox.h"

#include <memory>
#include <utility>
#include <vector>


// Shows reference entries as a list grouped into categories that open and close. The build
// functions take dictionaries and make categories of entries for the box, which keeps them
// together with its filter text and selection. The model holds no data of its own beyond a pointer
// to that box, so the toolkit's list asks it for sections and rows and it answers from the box's
// state. A component pairs one model with one list, and a box shown in several patcher views has
// one component for each.
struct _catinfo {
    t_symbol* key;
    t_symbol* label;
    long visiblecount = 0;
    std::vector<t_objectinfo*> entries;   // in source order, owned
    char open = 1;
    char showsall = 0;
};
typedef struct _catinfo t_catinfo;

class refbarComponent;

struct _refbar {
    t_jbox box;
    // Borrowed from views. When a view goes, this has to take the answer of views->remove(), which
    // is null after the last one, or it would point at a deleted component.
    refbarComponent* component;
    char contains[64];
    char prefix[64];
    t_symbol* selectedname;
    t_symbol* fontname;
    double scrollpos;
    t_symbol* objectname;
    t_symbol* classnamespace;
    // Held by pointer, so neither making nor freeing the record builds or deletes the vector; that
    // takes an explicit new and delete, as for views.
    std::vector<t_catinfo*>* categories;
    t_hashtab* cattable;
    t_atom selecteditem[2];
    t_viewcomponents<refbarComponent>* views;
};
typedef struct _refbar t_refbar;

class refbar : public HierarchicalListBoxModel {
public:
    explicit refbar(t_refbar* box);
    ~refbar() override {}
    int getNumSections() override;
    // Sections travel as void*, so the compiler checks nothing: the methods taking s must cast it
    // to the very type answered here.
    void* getSectionAtIndex(int index) override;
    bool isSectionOpen(void* s) override;
    void sectionSetOpen(void* s, bool open) override;
    bool sectionShowsAll(void* s) override;
    void sectionSetShowsAll(void* s, bool all) override;
    bool isSectionHeaderVisible(void* s) override;
    int getNumRowsForSection(void* s) override;
    juce::String getSectionHeaderName(void* s) override;
    int getSectionDefaultShowingItemCount(void*) override { return 150; }
    bool getSectionHeaderShowItemCount(void*) override { return false; }
    juce::Font getSectionHeaderFont(void* s) override;
    void getSectionItem(void* s, int row, juce::Image& icon, juce::Image* second, juce::String& name,
                        juce::String& description) override;
    // A single click does nothing by itself; a change of selection arrives through
    // selectedRowsChangedInSection.
    void sectionItemClicked(void*, int, const juce::MouseEvent&) override {}
    void sectionItemDoubleClicked(void* s, int row, const juce::MouseEvent&) override;
    void selectedRowsChangedInSection(void* s, int row) override;
    bool paintSectionRowItem(void* s, int row, juce::Graphics& g, int width, int height, bool selected) override;
    bool paintSectionHeader(void* s, juce::Graphics& g, int width, int height, bool selected) override;
    juce::Colour getSectionHeaderBackgroundColour(void*, bool) override;
    juce::Colour getSectionHeaderTextColour(void*, bool) override;
    juce::Colour getSectionItemTextColour(void*, int, bool) override;
    int getRowHeight() override { return 24; }
    bool getSelectionIsCircular() override { return false; }
    bool getTopIsSelectable() override { return false; }
    juce::String getSectionDragSourceDescription(void* s, const juce::SparseSet<int>& rows) override;
    // The stripe or selection colour of a row.
    static juce::Colour rowColour(int row, bool selected);

private:
    t_refbar* box;
};

class refbarComponent : public juce::Component {
public:
    explicit refbarComponent(t_refbar* box);
    ~refbarComponent() override;
    void resized() override;
    // Declared before list, so it is built first and destroyed last, and the list can point to it
    // throughout its life.
    refbar model;
    HierarchicalListBox list;
};

KEL_API t_refbar* refbar_of(t_object* o);
KEL_API void objectinfo_getdocinfo(t_objectinfo* e, t_dictionary* d);
KEL_API void objectinfo_open(t_objectinfo* e);
KEL_API void refbar_build_category(t_refbar* x, t_dictionary* source, t_symbol* key, t_symbol* label);
KEL_API void refbar_build_category_fun(t_refbar* x, t_catinfo* c, t_dictionary* entries, t_symbol* kind);
KEL_API void refbar_build_category_seealso(t_refbar* x, t_dictionary* source, t_symbol* key, t_symbol* label);
// Hidden entries are not counted: with entries 0 and 2 of four hidden, row 1 is entry 3.
KEL_API void refbar_performfilter(t_refbar* x, const char* pattern, bool prefix);
// The row-th visible entry of a category, or null.
KEL_API t_objectinfo* refbar_entry(t_refbar* x, t_catinfo* c, int row);
