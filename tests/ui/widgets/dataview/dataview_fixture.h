// Doubles for the table view model: a recording view in place of the toolkit's data view
// component, and a kernel-level environment started once.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/kel.h"
#include "sched/kel_qelem.h"
#include "ui/widgets/dataview/kel_dataview_view.h"

namespace dvtest {

// Every notification and request as one line: "rowchanged 3 -1 s0", "columnadded c1".
class FakeView : public kel::dataview::DataView {
public:
    explicit FakeView(t_jdataview* dv, t_object* pv) : dv(dv), pv(pv) {}
    t_jdataview* dv;
    t_object* pv;
    std::vector<std::string> log;
    std::vector<kel::dataview::RowRef> selection;
    std::vector<long> headerOrder;
    long sortColumnId = 0;
    bool gone = false, invis = false;

    std::vector<std::string> take() {
        std::vector<std::string> r;
        r.swap(log);
        return r;
    }
    std::string section_name(t_jdv_section* s);

    t_object* getPatcherView() override { return pv; }
    void* getContainedComponent() override { return this; }
    void handleNotification(t_jdataview* d, t_symbol* s, void* data) override;
    void patchervis(t_object*) override { log.push_back("patchervis"); }
    void patcherinvis(t_object*) override {
        invis = true;
        log.push_back("patcherinvis");
    }
    void obscuring() override { log.push_back("obscuring"); }
    void repaintView() override { log.push_back("repaint"); }
    void setScrollBarsShown(bool v, bool h) override {
        log.push_back("scrollbars " + std::to_string(v) + " " + std::to_string(h));
    }
    std::vector<kel::dataview::RowRef> getSelection() override { return selection; }
    long getNumSelectedRows() override { return (long)selection.size(); }
    void selectSectionRow(t_jdv_section* s, long index, bool deselectOthers) override;
    void deselectAll() override {
        selection.clear();
        log.push_back("deselectall");
    }
    void scrollToSectionHeader(t_jdv_section* s) override { log.push_back("scrolltosection " + section_name(s)); }
    void scrollToCell(long id, t_jdv_section* s, long index) override {
        log.push_back("scrolltocell " + std::to_string(id) + " " + section_name(s) + " " + std::to_string(index));
    }
    std::vector<void*> getRowsForSection(t_jdv_section* s) override;
    long getColumnIdOfIndex(long index) override {
        return index >= 0 && (size_t)index < headerOrder.size() ? headerOrder[(size_t)index] : 0;
    }
    void appendColumnInfo(t_dictionary* d) override;
    long getSortColumnId() override { return sortColumnId; }
    bool getScrollValues(bool h, double& min, double& max, double& start, double& size) override {
        min = 0, max = h ? 300 : 1000, start = h ? 10 : 40, size = h ? 100 : 200;
        return true;
    }
    void setScrollValues(bool h, double start, double size) override {
        log.push_back(std::string(h ? "hscroll " : "vscroll ") + std::to_string((int)start) + " " + std::to_string((int)size));
    }
    long isCellTextSelected(bool) override { return 1; }
    void cellCut() override { log.push_back("cut"); }
    void cellCopy() override { log.push_back("copy"); }
    void cellPaste() override { log.push_back("paste"); }
    void modelGone() override {
        gone = true;
        dv = nullptr;
    }
};

// Installs the fake's factory; made views are kept (and deleted) here.
struct FakeViews {
    FakeViews();
    ~FakeViews();
    std::vector<FakeView*> made;
    FakeView* open(t_jdataview* dv, t_object* pv = nullptr);
};

class DataviewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    // Runs the main thread's queue until it is empty.
    static void run_queue();
};

// An object with no methods, standing for a patcher view.
t_object* plain_object();

// Rows for tests: small integers as references.
inline void* R(long i) { return (void*)(intptr_t)i; }

} // namespace dvtest
