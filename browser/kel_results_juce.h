// "results": a list of rows the box does not own. Every question about the rows goes to a
// controller found by name, as the box's prefix, an underscore and the question's name.
#pragma once

#include "patcher/jpatcher.h"
#include "ui/widgets/controls/kel_playcircle_juce.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kel::browser {
class ResultsComponent;
}

struct t_results {
    t_jbox box;
    kel::browser::ResultsComponent* component;   // made when a view shows the box
    std::vector<std::unique_ptr<kel::browser::ResultsComponent>>* made;
    t_object* controller;   // bound to controllername at creation; never looked up again
    t_symbol* controllername;
    t_symbol* prefix;
    t_symbol* kind;
    char multiselect;
};

KEL_API void results_initclass(void);
// What the class set-up sets for others (the audio previews' play circles), without the class.
KEL_API void results_installhooks(void);

namespace kel::browser {

class Results;

class ResultsRowComponent : public juce::Component {
public:
    ResultsRowComponent(Results& model, juce::Component* preview);
    ~ResultsRowComponent() override;
    void setRow(int row, bool selected);
    int getRow() const { return row; }
    juce::Component* getPreview() const { return preview.get(); }
    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    // The row's context menu: its labels from the controller (none: nothing shown).
    std::vector<std::string> contextEntries() const;
    void contextChosen(int entry);

private:
    Results& model;
    std::unique_ptr<juce::Component> preview;
    int row = -1;
    bool selected = false;
    bool dragStarted = false;
};

class Results : public juce::ListBoxModel {
public:
    Results(t_results* box, ResultsComponent& owner) : box(box), owner(owner) {}
    // The prefixed selector for a question, made once.
    t_symbol* selector(const char* name);
    bool ask(const char* name, void* a = nullptr, void* b = nullptr, void* c = nullptr, void* d = nullptr,
             void* e = nullptr, void* f = nullptr);
    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    juce::Component* refreshComponentForRow(int row, bool selected, juce::Component* existing) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& e) override;
    void listBoxItemDoubleClicked(int row, const juce::MouseEvent& e) override;
    void selectedRowsChanged(int last) override;
    juce::var getDragSourceDescription(const juce::SparseSet<int>& rows) override;
    void paintRow(int row, juce::Graphics& g, float previewWidth, int width, int height, bool selected);
    t_results* box;
    ResultsComponent& owner;
    int lastPaintedWidth = 0;

private:
    std::map<std::string, t_symbol*> selectors;
};

class ResultsComponent : public juce::Component {
public:
    explicit ResultsComponent(t_results* box);
    ~ResultsComponent() override;
    void resized() override;
    juce::ListBox& list() { return listBox; }
    Results& getModel() { return model; }
    void refresh();

private:
    Results model;
    juce::ListBox listBox;
};

} // namespace kel::browser
