/*
 * Turns what a table model tells its views into lines of text a test can compare. While a
 * FakeViews object lives, the factory it installs builds a FakeView for a view the model opens;
 * the fake logs notifications and requests and answers queries from fields the test sets. The
 * pointer s_current joins the factory to the FakeViews that keeps the result, so only one may live
 * at a time. SetUpTestSuite has to start the object system before a model or plain object is made.
 */
#include "tests/ui/widgets/dataview/dataview_fixture.h"
#include "app/kel_patcherclasses.h"

#include "data/dictionary.h"
#include "patcher/jpatcher.h"
#include "sched/kel_systhread.h"

namespace dvtest {

namespace {
FakeViews* s_current = nullptr;
kel::dataview::DataView* make_fake(t_jdataview* dv, t_object* pv, t_object*) {
    if (!s_current) return nullptr;
    auto* v = new FakeView(dv, pv);
    s_current->made.push_back(v);
    return v;
}
} // namespace

// Sections are named by their position at the time of the call, so "s1" is the second one then.
// "?" means the model has gone, "s?" a pointer the model doesn't hold.
std::string FakeView::section_name(t_jdv_section* s) {
    if (!dv) return "?";
    for (long i = 0; i < jdataview_numsections(dv); ++i)
        if (jdataview_getnthsection(dv, i) == s) return "s" + std::to_string(i);
    return s ? "s?" : "null";
}

// What data points to depends on the symbol: a column, a cell description, or for "showrow" the
// row reference itself, so the name picks the cast. A cell with row 2, column -1 in the first
// section logs "rowchanged 2 -1 s0".
void FakeView::handleNotification(t_jdataview* d, t_symbol* s, void* data) {
    std::string line = s->s_name;
    static const std::vector<std::string> by_column = {"columnadded", "columnadded_hidden", "columndeleted",
                                                       "columnnamechanged", "columnwidthchanged", "columnminmaxchanged",
                                                       "sortablechanged", "draggablechanged", "hideablechanged",
                                                       "visibilitychanged", "sortcolumn"};
    static const std::vector<std::string> by_cell = {"rowchanged", "columnchanged", "selectcell", "editcell",
                                                     "rowenabled", "cellenabled"};
    if (std::find(by_column.begin(), by_column.end(), line) != by_column.end() && data) {
        line += std::string(" ") + jcolumn_getname((t_jcolumn*)data)->s_name;
    } else if (std::find(by_cell.begin(), by_cell.end(), line) != by_cell.end() && data) {
        auto* c = (t_celldesc*)data;
        line += " " + std::to_string(c->row) + " " + std::to_string(c->column) + " " + section_name(c->section);
        if (line.rfind("rowenabled", 0) == 0 || line.rfind("cellenabled", 0) == 0) line += " " + std::to_string(c->value);
    } else if (line == "showrow") {
        line += " " + std::to_string((long)(intptr_t)data);
    }
    (void)d;
    log.push_back(line);
}

void FakeView::selectSectionRow(t_jdv_section* s, long index, bool deselectOthers) {
    if (deselectOthers) selection.clear();
    // Keeps the row's reference, not its index, so the entry still names the same row after others
    // are inserted or removed.
    selection.push_back({s, jdataview_id2row(dv, s, index)});
    log.push_back("select " + section_name(s) + " " + std::to_string(index) + (deselectOthers ? " alone" : " adding"));
}

std::vector<void*> FakeView::getRowsForSection(t_jdv_section* s) {
    std::vector<void*> r;
    for (long i = 0; i < jdataview_section_getnumrows(dv, s); ++i) r.push_back(jdataview_id2row(dv, s, i));
    return r;
}

void FakeView::appendColumnInfo(t_dictionary* d) {
    for (long i = 0; i < jdataview_getnumcolumns(dv); ++i) {
        t_jcolumn* c = jdataview_getnthcolumn(dv, i);
        dictionary_appendlong(d, jcolumn_getname(c), jcolumn_getvisible(c) ? jcolumn_getwidth(c) : 0);
    }
}

FakeViews::FakeViews() {
    s_current = this;
    kel::dataview::setViewFactory(make_fake);
}
FakeViews::~FakeViews() {
    // Views still shown leave their models first, as a closing patcher view's would.
    for (FakeView* v : made)
        if (v->dv && !v->invis) jdataview_patcherinvis(v->dv, v->pv);
    // Deleted in a second pass, since the loop above still hands the views' models calls that may
    // reach any of them.
    for (FakeView* v : made) delete v;
    kel::dataview::setViewFactory(nullptr);
    s_current = nullptr;
}
FakeView* FakeViews::open(t_jdataview* dv, t_object* pv) {
    // The count tells a new view from an older one: if none was made, back() would return an
    // earlier view.
    size_t before = made.size();
    jdataview_patchervis(dv, pv, nullptr);
    return made.size() > before ? made.back() : nullptr;
}

t_object* plain_object() {
    static t_class* c = [] {
        t_class* k = class_new("dvtest_plain", nullptr, nullptr, (long)sizeof(t_object), nullptr, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return (t_object*)object_alloc(c);
}

void DataviewTest::SetUpTestSuite() {
    // Several suites may share this fixture in one process, and each calls this function.
    static bool done = false;
    if (done) return;
    done = true;
    obex_init();
    kel_patcherclasses_init();
}

void DataviewTest::run_queue() {
    for (int i = 0; i < 20; ++i) sched_dequeue();
}

} // namespace dvtest
