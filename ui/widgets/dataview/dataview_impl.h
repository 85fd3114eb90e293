// What the model's files share: the private part of a model, sections, the names it
// sends, the notification walk and a stable merge sort.
#pragma once

#include "sched/kel_qelem.h"
#include "ui/widgets/dataview/kel_dataview_view.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

struct _jdv_section {
    t_symbol* name;
    char open;
    char headervisible;
    t_indexmap* rows;
    void* assoc;
    t_jsurface* icon;
};

struct _jdataview_impl {
    std::vector<kel::dataview::DataView*> views;
    t_object* client = nullptr;
    std::unordered_map<t_symbol*, t_jcolumn*> byname;
    std::unordered_map<long, t_jcolumn*> byid;
    std::vector<t_jcolumn*> columns;
    // Columns taken out of the model: a view may still hold them until the model goes.
    std::vector<t_jcolumn*> retired;
    double rowheight = 18;
    char bordercolorset = 0;
    char canselectmultiple = 0;
    long inset = 0;
    char autosizeright = 0, autosizebottom = 0;
    char dragenabled = 0;
    t_symbol* fontname = nullptr;
    double fontsize = 14;
    t_symbol* headercluemsg = nullptr;
    char autosizerightcolumn = 0;
    char customselectcolor = 0;
    t_qelem* redraw = nullptr;
    double headerheight = 22;
    char drawgrid = 1;
    long rowinset[2] = {0, 0};
    long borderthickness = 0;
    char keyfocusable = 1;
    char enabledeletekey = 0;
    char usegradient = 0;
    char incellchange = 0;
    char hbar = 1, vbar = 1;
    char scrollset = 0;
    char overridefocus = 0;
    char usesystemfont = 1;
    t_jcolumn* searchcolumn = nullptr;
    t_jcolumn* returnkeycolumn = nullptr;
    std::vector<t_ncentry> ttscache;
    bool ttscached = false;
    char usecharheightfont = 0;
    std::vector<t_jdv_section*> sections;
    char paintcellseparator = 0;
    t_jcolumn* pendingsort = nullptr;
    char headersolidcolor = 0;
    t_object* context = nullptr;
    char drawheadertopline = 1, drawheaderbottomline = 0;
    // Identity for calls that reach the main thread later: a freed model's address may
    // be reused, its serial never is.
    std::uint64_t serial = 0;
};

namespace kel::dataview {

struct Names {
    t_symbol *update, *rowheightchanged, *fontnamechanged, *fontsizechanged, *canselectchanged, *keyfocuschanged,
        *borderchanged, *usecharheight, *numrowschanged, *rowcolorchanged, *columnheaderheightchanged, *columnadded,
        *columnadded_hidden, *columndeleted, *columnnamechanged, *columnwidthchanged, *columnminmaxchanged,
        *sortablechanged, *draggablechanged, *hideablechanged, *visibilitychanged, *sortcolumn, *resort, *showrow,
        *selectcell, *editcell, *rowchanged, *columnchanged, *cellschanged, *rowenabled, *cellenabled, *wantfree,
        *showallcolumns, *setcontainedcomponent, *empty, *nobox;
};
const Names& names();

// Sends a notification to every view, then once to the model's watchers.
void notify(t_jdataview* x, t_symbol* s, void* data);
DataView* first_view(t_jdataview* x);
t_jdv_section* default_section(t_jdataview* x);
// Whether the row is in that section (and where).
bool row_in_section(t_jdv_section* s, void* row, long* index);
// The type-to-select cache goes whenever rows go: it would hold their references.
void drop_search_cache(t_jdataview* x);
t_class* jcolumn_class();
t_jcolumn* jcolumn_make(t_jdataview* owner, t_symbol* name, t_symbol* before, bool hidden);

// A stable merge: the left item goes first whenever first(left, right) holds.
template <class T, class First> void merge_sort(std::vector<T>& v, First first) {
    std::vector<T> tmp(v.size());
    for (size_t width = 1; width < v.size(); width *= 2) {
        for (size_t lo = 0; lo < v.size(); lo += 2 * width) {
            size_t mid = std::min(lo + width, v.size()), hi = std::min(lo + 2 * width, v.size());
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) tmp[k++] = first(v[i], v[j]) ? v[i++] : v[j++];
            while (i < mid) tmp[k++] = v[i++];
            while (j < hi) tmp[k++] = v[j++];
        }
        v.swap(tmp);
    }
}

} // namespace kel::dataview
