// "querylist": object names in thirteen categories with contains and starts-with filters.
#pragma once

#include "patcher/jpatcher.h"
#include "ui/widgets/lists/kel_categorysections.h"
#include "ui/widgets/lists/kel_hierarchicallistbox.h"

#include <memory>
#include <utility>
#include <vector>

class QueryListComponent;

struct t_querylist {
    t_jbox box;
    QueryListComponent* component;   // the current view's; the view owns it
    char contains[64];
    char startswith[64];
    t_symbol* selectedname;
    t_symbol* fontname;
    double scrollpos;
};

class QueryList : public CategorySectionsModel {
public:
    explicit QueryList(t_querylist* b) : box(b) {}
    int getNumSections() override;
    void* getSectionAtIndex(int i) override;
    Section section(void* s) override;
    void getSectionItem(void* s, int row, juce::Image& icon, juce::Image* secondIcon, juce::String& name,
                        juce::String& description) override;
    void sectionItemClicked(void* s, int row, const juce::MouseEvent& e) override;
    void sectionItemDoubleClicked(void* s, int row, const juce::MouseEvent& e) override;
    void selectedRowsChangedInSection(void* s, int row) override;
    bool paintSectionHeader(void* s, juce::Graphics& g, int w, int h, bool selected) override;
    bool getTopIsSelectable() override { return false; }
    juce::String getSectionDragSourceDescription(void* s, const juce::SparseSet<int>& rows) override;
    // The header's words: the name and the passing count in parentheses.
    juce::String headerText(void* s);
    t_querylist* box;
};

class QueryListComponent : public juce::Component {
public:
    explicit QueryListComponent(t_querylist* box);
    ~QueryListComponent() override;
    void resized() override;
    t_querylist* box;
    std::unique_ptr<QueryList> model;   // the list does not own its model
    std::unique_ptr<HierarchicalListBox> list;
};

KEL_API void querylist_initclass(void);

namespace kel::querylist {
constexpr int kCount = 13;
// A category's entries as (name, class name) pairs; nonzero leaves the category empty.
using t_source = long (*)(t_symbol* category, std::vector<std::pair<t_symbol*, t_symbol*>>& out);
long default_source(t_symbol* category, std::vector<std::pair<t_symbol*, t_symbol*>>& out);
void set_source_for_tests(t_source source);
void reset_for_tests();
void build_categories();
// The passing count of a category, -1 when there is none of that name.
long category_count(t_symbol* name);
// The class name of a category's index-th passing item, or null.
t_symbol* item_classname(t_symbol* category, int index);
} // namespace kel::querylist
