// "obc": the catalogue of object classes as a list grouped by category, one collapsible
// section per category. Filled through a filter; rows drag out as objects to place.
#pragma once

#include "ui/view/kel_objectinfo.h"
#include "patcher/jpatcher.h"
#include "ui/widgets/lists/kel_categorysections.h"
#include "ui/widgets/lists/kel_hierarchicallistbox.h"

#include <vector>

// A category of the list: its objects (owned "obc_objectinfo" entries, whose "kind" is
// their drag role), open and showing all by default.
struct t_obccategory {
    t_symbol* name;
    t_objectinfo** items;
    char open;
    char showAll;
    t_atom_long filled;
    t_atom_long count;
};

class ObjectsByCategoryComponent;

struct _obc {
    t_jbox box;
    ObjectsByCategoryComponent* component;   // the current view's
    std::vector<ObjectsByCategoryComponent*>* shown;   // each view's list, deleted as its view goes
    t_symbol* selectedname;
    t_symbol* fontname;
    t_symbol* dragrole;
    double scrollpos;
    t_obccategory* categories;
    t_atom_long categorycount;
    t_obccategory* previous;   // while refilling
    t_atom_long previouscount;
    t_atom_long fillindex;
};

class ObjectsByCategory : public CategorySectionsModel {
public:
    explicit ObjectsByCategory(_obc* box) : box(box) {}
    ~ObjectsByCategory() override = default;
    int getNumSections() override;
    void* getSectionAtIndex(int i) override;
    Section section(void* s) override;
    // Opening, closing or showing all changes how many rows the box holds.
    void sectionStateChanged() override;
    void getSectionItem(void* s, int row, juce::Image& icon, juce::Image* secondIcon, juce::String& name,
                        juce::String& description) override;
    void sectionItemClicked(void* s, int row, const juce::MouseEvent& e) override;
    void sectionItemDoubleClicked(void* s, int row, const juce::MouseEvent& e) override;
    void selectedRowsChangedInSection(void* s, int row) override;
    bool paintSectionHeader(void* s, juce::Graphics& g, int w, int h, bool selected) override;
    juce::String getSectionDragSourceDescription(void* s, const juce::SparseSet<int>& rows) override;
    _obc* box;
};

class ObjectsByCategoryComponent : public juce::Component {
public:
    explicit ObjectsByCategoryComponent(_obc* box);
    ~ObjectsByCategoryComponent() override;
    void resized() override;
    _obc* box;
    t_object* view = nullptr;   // the view it was made for
    std::unique_ptr<ObjectsByCategory> model;   // the list does not own its model
    HierarchicalListBox* list;
    bool fresh = true;
};

KEL_API void obc_initclass(void);
KEL_API void* obc_new(t_symbol* name, long argc, t_atom* argv);
KEL_API void obc_free(_obc* x);
