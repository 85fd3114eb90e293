// The one way the table view model reaches its views. The toolkit's data view component
// implements it; tests put a recording fake in its place. A view never owns the model;
// the model never owns a view: a view leaves the model's list when its patcher view lets
// it go (patcherinvis), or is told modelGone when the model is freed first.
#pragma once

#include "ui/widgets/dataview/kel_dataview.h"

#include <vector>

namespace kel::dataview {

// A row as a view's selection gives it: its own section and the client's reference.
struct RowRef {
    t_jdv_section* section;
    void* row;
};

class DataView {
public:
    virtual ~DataView() = default;
    // The patcher view the component was made for.
    virtual t_object* getPatcherView() = 0;
    // What the patcher view's box shows ("setcontainedcomponent"); may be null.
    virtual void* getContainedComponent() = 0;
    // Every named notification of the model, with its data.
    virtual void handleNotification(t_jdataview* dv, t_symbol* selector, void* data) = 0;
    virtual void patchervis(t_object* patcherview) = 0;
    // The model has removed the view from its list; the view may go away now.
    virtual void patcherinvis(t_object* patcherview) = 0;
    virtual void obscuring() = 0;
    virtual void repaintView() = 0;
    virtual void setScrollBarsShown(bool vertical, bool horizontal) = 0;
    // The selection in display order, each row with its own section.
    virtual std::vector<RowRef> getSelection() = 0;
    virtual long getNumSelectedRows() = 0;
    virtual void selectSectionRow(t_jdv_section* s, long index, bool deselectOthers) = 0;
    virtual void deselectAll() = 0;
    virtual void scrollToSectionHeader(t_jdv_section* s) = 0;
    // Scrolls so that the row and (with an id above 0) the column are visible.
    virtual void scrollToCell(long columnId, t_jdv_section* s, long index) = 0;
    virtual std::vector<void*> getRowsForSection(t_jdv_section* s) = 0;
    // The id of the header's column at that index in the order the user sees; 0 for none.
    virtual long getColumnIdOfIndex(long index) = 0;
    // Column name -> width, 0 for hidden columns.
    virtual void appendColumnInfo(t_dictionary* d) = 0;
    virtual long getSortColumnId() = 0;
    virtual bool getScrollValues(bool horizontal, double& min, double& max, double& start, double& size) = 0;
    virtual void setScrollValues(bool horizontal, double start, double size) = 0;
    // The text editor of the cell being edited: with anyEditor, whether one is open;
    // otherwise whether it has text highlighted.
    virtual long isCellTextSelected(bool anyEditor) = 0;
    virtual void cellCut() = 0;
    virtual void cellCopy() = 0;
    virtual void cellPaste() = 0;
    // The model is being freed: forget it.
    virtual void modelGone() = 0;
};

// Makes the view of a model for a patcher view; null when no view can be made (a build
// without the toolkit). The toolkit side installs its factory at start-up.
using ViewFactory = DataView* (*)(t_jdataview* dv, t_object* patcherview, t_object* box);
void setViewFactory(ViewFactory f);
ViewFactory getViewFactory();

// The model's views in their order (the first is the one queries ask).
std::vector<DataView*> views(t_jdataview* dv);

} // namespace kel::dataview
