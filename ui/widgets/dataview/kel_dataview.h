// The table view model: rows grouped in sections, shown in columns, whose cells belong
// to a client object that the model asks for everything a cell shows. The model holds
// the row references (the client's opaque pointers) in order, the columns, the look and
// the selection and scroll requests, and tells each of its views every change by a named
// notification. Views are reached only through the interface of kel_dataview_view.h.
#pragma once

#include "data/dictionary.h"
#include "graphics/jgraphics.h"
#include "kernel/kel.h"
#include "ui/widgets/dataview/kel_indexmap.h"

// Complete further down, so its colours can be reached directly, while everything behind d_impl is
// reached through the functions.
typedef struct _jdataview t_jdataview;
typedef struct _jcolumn t_jcolumn;
// Remains an incomplete type in this header: a caller can hold and compare section pointers, but
// name, icon, row count and open state come only from the jdataview_section functions.
typedef struct _jdv_section t_jdv_section;

// A cell as notifications carry it: column id -1 for a whole row.
typedef struct _celldesc {
    // A number, not the client's row pointer. It has to be read together with section, because row
    // numbers are counted within a section and the same number can occur in several.
    long row;
    long column;
    t_jdv_section* section;
    long value;
} t_celldesc;

// Packs the three arguments of DataView::handleNotification, in the same order, so that a single
// pointer can carry a whole notification.
typedef struct _jdv_notifier {
    t_jdataview* dataview;
    t_symbol* selector;
    // Nothing here records the pointed-to type. The selector alone decides how to cast it, so
    // sender and receiver must agree for each selector.
    void* data;
} t_jdv_notifier;

// A visible range (start, size, bar: non-zero horizontal) or the two show flags.
typedef struct _setscroll {
    // As a range, a = 10, b = 50, c = 1 means start 10 and size 50 on the horizontal bar. The
    // record does not say which of its two forms it holds, so the receiver must know that from the
    // notification it came with.
    double a;
    double b;
    long c;
} t_setscroll;

// What a client's "sortdata" receives: the column, the direction, the client, the model.
typedef struct _privatesortrec {
    t_jcolumn* p_col;
    // A char, while the public sort functions take the direction as a long. Keep it to 0 or 1: a
    // long of 256 would narrow to 0 here and reverse the meaning.
    char p_fwd;
    t_object* p_client;
    t_jdataview* p_dataview;
} t_privatesortrec;

// An entry of the type-to-select cache: the first 31 characters upper-cased.
typedef struct _ncentry {
    // Holds the 31 characters and a closing zero. Two texts that differ only from the 32nd
    // character on have equal entries, and so do "Gain" and "GAIN", both kept as "GAIN".
    char text[32];
    // Leads from a matching text back to its row. An entry is only as good as the row it names, so
    // the cache must not outlive a change to the rows.
    void* row;
} t_ncentry;

// The model. Fields the class's colour attributes write are here; the rest is private.
struct _jdataview {
    // Must stay the first member: the view keeps its model as a t_object pointer and casts it
    // straight to t_jdataview, which works only while both share one address.
    t_object d_ob;
    // The colours from here on sit in the record itself because the attributes write them. Moving
    // one behind d_impl would take it out of the attributes' reach.
    t_jrgba d_rowcolor1;
    t_jrgba d_rowcolor2;
    t_jrgba d_selectcolor;
    t_jrgba d_bordercolor;
    t_jrgba d_headerbgcolor;
    t_jrgba d_headertextcolor;
    t_jrgba d_headerlinecolor;
    // Declared but not defined here, so code that includes this header cannot depend on its
    // layout, and private fields can be added without changing the size of the model's record.
    struct _jdataview_impl* d_impl;
};

// A column of a model.
struct _jcolumn {
    // First for the same reason as in the model: a column pointer can then also be handled as a
    // t_object pointer.
    t_object c_ob;
    t_symbol* c_name;
    t_jdataview* c_dv;
    // The column's identity, not its position, which changes when columns are moved. Real ids are
    // above 0: the view interface answers 0 for no column, and notifications use -1 for a whole
    // row.
    int c_id;
    long c_width;
    long c_maxwidth;
    long c_minwidth;
    char c_autosize;
    t_symbol* c_label;
    // This field and the message fields below hold names of messages, not functions. The model
    // reaches the client by name, so a column can be set up without knowing the client's type.
    t_symbol* c_customsort;
    char c_overridesort;
    t_symbol* c_custompaint;
    t_symbol* c_valuemsg;
    // The begin and end messages bracket a change of value and are given together with the value
    // message in jcolumn_setvaluemsg.
    t_symbol* c_beginchangemsg;
    t_symbol* c_endchangemsg;
    t_symbol* c_rowcomponentmsg;
    // The two menu messages work as a pair: the first serves jdataview_getcolumnmenuforcell, which
    // fills the menu, and the second serves jdataview_cellcolumnmenuresult, which reports what was
    // chosen.
    t_symbol* c_custommenu_setmsg;
    t_symbol* c_custommenu_resultmsg;
    char c_sortable;
    long c_initiallysorted;
    long c_sortdirection;
    // The kind of component for the column as a whole. jdataview_getcellcomponent answers for one
    // cell, with flags and an extra value.
    long c_component;
    // Permission, not state: whether the column may be hidden is kept here, and whether it is
    // hidden now is kept in c_hidden.
    char c_canhide;
    // The opposite sense to jcolumn_setvisible and jcolumn_getvisible: a visible column has 0
    // here.
    char c_hidden;
    char c_numeric;
    char c_draggable;
    char c_casesensitive;
    char c_showinfobutton;
    // Untyped, so whoever reads it back through jcolumn_getreference must know what was stored.
    void* c_reference;
    double c_indentspacing;
    // A name rather than a pointer to the neighbouring column, so it does not dangle when that
    // column is deleted.
    t_symbol* c_insertbefore;
    t_symbol* c_cellcluemsg;
    t_symbol* c_celltextcolormsg;
    t_symbol* c_celltextstylemsg;
    t_symbol* c_cellentermsg;
    t_symbol* c_cellexitmsg;
    t_symbol* c_cellmovedmsg;
    t_symbol* c_cellclickmsg;
};

// Functions declared KEL_EXTERN_C rather than KEL_API reach outside code through the
// binding table only: the executable does not export them.

// ---- creation, client and views ----
KEL_API void jdataview_initclass(void);
// Takes no client. Set one with jdataview_setclient before a view asks for cells, since everything
// a cell shows comes from the client.
KEL_API t_jdataview* jdataview_new(void);
// Views still in the model's list are told modelGone, because they do not belong to the model and
// would otherwise keep a pointer to freed memory.
KEL_API void jdataview_free(t_jdataview* x);
KEL_API void jdataview_setclient(t_jdataview* x, t_object* client);
KEL_API t_object* jdataview_getclient(t_jdataview* x);
// Gives the model a view for this patcher view, made by the installed factory. The factory may
// return null, so a model with no view at all is a normal state that the other calls have to cope
// with.
KEL_API void jdataview_patchervis(t_jdataview* x, t_object* pv, t_object* box);
// The counterpart of jdataview_patchervis. The view is taken out of the model's list before its
// own patcherinvis runs, so it may go away inside that call; do not touch it afterwards.
KEL_API long jdataview_patcherinvis(t_jdataview* x, t_object* pv);
KEL_API void jdataview_obscuring(t_jdataview* x, t_object* pv);
// Concerns the view of one patcher view only, while jdataview_notifycomponents addresses all views
// of the model.
KEL_API void jdataview_repaintforview(t_jdataview* x, t_object* pv);
KEL_API void jdataview_notifycomponents(t_jdataview* x, t_symbol* s, void* data);
KEL_API void jdataview_show_hidden_columns(t_jdataview* x);
// Translates the client's terms (column name, row pointer) into the section, row number and column
// id that notifications carry. The caller supplies the record to fill.
KEL_API void jdataview_celldesc(t_jdataview* x, t_symbol* colname, void* row, t_celldesc* desc);
KEL_API long jdataview_containersize(t_jdataview* x, t_object* box, double* width, double* height, double newwidth,
                                     double newheight);
KEL_API long jdataview_containersizechange(t_object* box, double* width, double* height, long autosizeright,
                                           long autosizebottom, double newwidth, double newheight);

// ---- settings ----
KEL_API void jdataview_setheight(t_jdataview* x, long height);
KEL_API long jdataview_getheight(t_jdataview* x);
KEL_API void jdataview_setcolumnheaderheight(t_jdataview* x, double height);
KEL_API double jdataview_getcolumnheaderheight(t_jdataview* x);
KEL_API void jdataview_setrowcolor1(t_jdataview* x, t_jrgba* c);
KEL_API void jdataview_setrowcolor2(t_jdataview* x, t_jrgba* c);
KEL_API void jdataview_setselectcolor(t_jdataview* x, t_jrgba* c);
KEL_API void jdataview_getselectcolor(t_jdataview* x, t_jrgba* c);
KEL_API void jdataview_setbordercolor(t_jdataview* x, t_jrgba* c);
KEL_API long jdataview_getbordercolor(t_jdataview* x, t_jrgba* c);
KEL_API void jdataview_setborderthickness(t_jdataview* x, long t);
KEL_API long jdataview_getborderthickness(t_jdataview* x);
KEL_API void jdataview_setkeyfocusable(t_jdataview* x, long way);
KEL_API long jdataview_getkeyfocusable(t_jdataview* x);
KEL_API void jdataview_setcanselectmultiple(t_jdataview* x, long way);
KEL_API long jdataview_getcanselectmultiple(t_jdataview* x);
KEL_API void jdataview_setfontname(t_jdataview* x, t_symbol* name);
KEL_API t_symbol* jdataview_getfontname(t_jdataview* x);
KEL_API void jdataview_setfontsize(t_jdataview* x, double size);
KEL_API double jdataview_getfontsize(t_jdataview* x);
KEL_API void jdataview_setusegradient(t_jdataview* x, long way);
KEL_API long jdataview_getusegradient(t_jdataview* x);
KEL_API void jdataview_setautosizeright(t_jdataview* x, long way);
KEL_API long jdataview_getautosizeright(t_jdataview* x);
KEL_API void jdataview_setautosizebottom(t_jdataview* x, long way);
KEL_API long jdataview_getautosizebottom(t_jdataview* x);
KEL_API void jdataview_setautosizerightcolumn(t_jdataview* x, long way);
KEL_API long jdataview_getautosizerightcolumn(t_jdataview* x);
KEL_API void jdataview_setdragenabled(t_jdataview* x, long way);
KEL_API long jdataview_getdragenabled(t_jdataview* x);
KEL_API void jdataview_setdrawgrid(t_jdataview* x, long way);
KEL_API long jdataview_getdrawgrid(t_jdataview* x);
KEL_API void jdataview_setusesystemfont(t_jdataview* x, long way);
KEL_API long jdataview_getusesystemfont(t_jdataview* x);
KEL_API void jdataview_setusecharheightfont(t_jdataview* x, long way);
KEL_API long jdataview_getusecharheightfont(t_jdataview* x);
KEL_API void jdataview_setcustomselectcolor(t_jdataview* x, long way);
KEL_API long jdataview_getcustomselectcolor(t_jdataview* x);
KEL_API void jdataview_setpaintcellseparator(t_jdataview* x, long way);
// DataViewComponent::shouldDrawBottomLine asks this on each call instead of keeping a copy, so a
// new setting takes effect with the next paint.
KEL_API long jdataview_getpaintcellseparator(t_jdataview* x);
KEL_API void jdataview_setheadersolidcolor(t_jdataview* x, long way);
KEL_API long jdataview_getheadersolidcolor(t_jdataview* x);
KEL_API void jdataview_setdrawheadertopline(t_jdataview* x, long way);
KEL_API long jdataview_getdrawheadertopline(t_jdataview* x);
KEL_API void jdataview_setdrawheaderbottomline(t_jdataview* x, long way);
KEL_API long jdataview_getdrawheaderbottomline(t_jdataview* x);
KEL_API void jdataview_setoverridefocus(t_jdataview* x, long way);
KEL_API long jdataview_getenabledeletekey(t_jdataview* x);
KEL_API long jdataview_getinset(t_jdataview* x);
KEL_API void jdataview_setheadertextcolor(t_jdataview* x, t_jrgba* c);
KEL_API void jdataview_getheadertextcolor(t_jdataview* x, t_jrgba* c);
KEL_API void jdataview_getheaderbgcolor(t_jdataview* x, t_jrgba* c);
KEL_API void jdataview_setrowinset(t_jdataview* x, long top, long bottom);
KEL_API void jdataview_getrowinset(t_jdataview* x, long* top, long* bottom);
KEL_API void jdataview_setcontext(t_jdataview* x, t_object* context);
KEL_API t_object* jdataview_getcontext(t_jdataview* x);
KEL_API void jdataview_setcolumnheadercluemsg(t_jdataview* x, t_symbol* msg);
// Takes the column record, not its name. Set another column before deleting this one, or the model
// may be left with a stale pointer.
KEL_API void jdataview_setsearchcolumn(t_jdataview* x, t_jcolumn* col);
KEL_API void jdataview_setreturnkeycolumn(t_jdataview* x, t_jcolumn* col);
KEL_API t_jcolumn* jdataview_getreturnkeycolumn(t_jdataview* x);
// Vertical comes first, as in DataView::setScrollBarsShown, so (x, 1, 0) shows the vertical bar
// alone. The scroll value calls instead use a flag that is true for horizontal.
KEL_API void jdataview_setscrollvisible(t_jdataview* x, long vertical, long horizontal);
KEL_API void jdataview_getrowcolor(t_jdataview* x, void* row, long parity, t_jrgba* c);
KEL_API long jdataview_colorbycell(t_jdataview* x);
KEL_API void jdataview_getcellcolor(t_jdataview* x, t_symbol* colname, void* row, long parity, t_jrgba* c);

// ---- sections ----
KEL_API t_jdv_section* jdataview_newsection(t_jdataview* x, const char* name, void* assoc, t_jsurface* icon, char open,
                                            char headervisible);
KEL_API long jdataview_numsections(t_jdataview* x);
KEL_API t_jdv_section* jdataview_getnthsection(t_jdataview* x, long index);
KEL_API long jdataview_section_isopen(t_jdataview* x, t_jdv_section* s);
KEL_API long jdataview_section_headervisible(t_jdataview* x, t_jdv_section* s);
KEL_API t_symbol* jdataview_section_getname(t_jdataview* x, t_jdv_section* s);
KEL_API t_jsurface* jdataview_section_geticon(t_jdataview* x, t_jdv_section* s);
KEL_API long jdataview_section_getnumrows(t_jdataview* x, t_jdv_section* s);
KEL_API void jdataview_section_setopen(t_jdataview* x, t_jdv_section* s, long way);
KEL_API void jdataview_getsectionopenness(t_jdataview* x, char** state);
// The array comes without a length. It must therefore match the model's sections in number and
// order at the time of this call, not at the time it was read.
KEL_API void jdataview_setsectionopenness(t_jdataview* x, char* state);
KEL_API void jdataview_scrolltosection(t_jdataview* x, t_jdv_section* s);
KEL_API void jdataview_scrolltotop(t_jdataview* x);

// ---- rows ----
KEL_API void jdataview_addrow(t_jdataview* x, void* row);
// Hands over a whole batch in one call; rows must hold at least count client pointers.
KEL_API void jdataview_addrows(t_jdataview* x, long count, void** rows);
KEL_API void jdataview_addrowtosection(t_jdataview* x, t_jdv_section* s, void* row);
KEL_API void jdataview_addrowstosection(t_jdataview* x, t_jdv_section* s, long count, void** rows);
KEL_API void jdataview_insertrow(t_jdataview* x, long index, void* row);
KEL_API void jdataview_deleterow(t_jdataview* x, void* row);
KEL_API void jdataview_deleterows(t_jdataview* x, long count, void** rows);
KEL_API void jdataview_deleterowsfromsection(t_jdataview* x, t_jdv_section* s, long count, void** rows);
KEL_API void jdataview_deleteselectedrows(t_jdataview* x);
KEL_API void jdataview_clear(t_jdataview* x);
KEL_API long jdataview_getnumrows(t_jdataview* x);
// Turns the client's pointer into a number and its section. Both results are needed to name the
// row again: with sections of 3 and 2 rows, row number 1 exists in each, and only the section
// tells them apart.
KEL_API long jdataview_row2id(t_jdataview* x, void* row, t_jdv_section** section);
KEL_EXTERN_C void* jdataview_id2row(t_jdataview* x, t_jdv_section* s, long index);
KEL_EXTERN_C void** jdataview_getallrows(t_jdataview* x);
// Reports the array's length through count, which jdataview_getallrows has no parameter for.
KEL_API void** jdataview_section_getallrows(t_jdataview* x, t_jdv_section* s, long* count);
KEL_API t_object* jdataview_getrowobject(t_jdataview* x, void* row);

// ---- columns ----
KEL_API t_jcolumn* jdataview_addcolumn(t_jdataview* x, t_symbol* name, t_symbol* before);
// Adds the column without showing it; jcolumn_setvisible is the way to show it later.
KEL_API t_jcolumn* jdataview_addcolumn_hidden(t_jdataview* x, t_symbol* name, t_symbol* before);
// Treat col as gone after the call, including copies of the pointer kept elsewhere.
KEL_API void jdataview_deletecolumn(t_jdataview* x, t_jcolumn* col);
KEL_API t_jcolumn* jdataview_getnamedcolumn(t_jdataview* x, t_symbol* name);
KEL_EXTERN_C t_jcolumn* jdataview_id2column(t_jdataview* x, long id);
// Takes a position, whereas jdataview_id2column takes an id. Both are plain longs, so the compiler
// will not notice when one is passed for the other.
KEL_API t_jcolumn* jdataview_getnthcolumn(t_jdataview* x, long index);
KEL_API long jdataview_getnumcolumns(t_jdataview* x);
KEL_API t_symbol* jdataview_id2colname(t_jdataview* x, long id);
KEL_EXTERN_C long jdataview_colname2id(t_jdataview* x, t_symbol* name);
// Gives a position, not an id. View calls such as scrollToCell expect the id from
// jdataview_colname2id.
KEL_EXTERN_C long jdataview_colname2index(t_jdataview* x, t_symbol* name);
// Widths are stored by column name, with 0 for a hidden column. A visible "a" of width 80 and a
// hidden "b" give a: 80 and b: 0, so a reader must take 0 as hidden and not as a width.
KEL_API void jdataview_savecolumnwidths(t_jdataview* x, t_dictionary** d);
KEL_API void jdataview_restorecolumnwidths(t_jdataview* x, t_dictionary* d);

// ---- selection, scrolling, editing ----
KEL_EXTERN_C void** jdataview_getselectedrows(t_jdataview* x);
// Queries go to the first view in the model's list. With two views open and different selections,
// the count describes the first one only.
KEL_API long jdataview_selectedrowcount(t_jdataview* x);
KEL_API void jdataview_selectrow(t_jdataview* x, void* row, long deselectothers);
KEL_EXTERN_C void jdataview_selectnone(t_jdataview* x);
KEL_API void jdataview_selectcell(t_jdataview* x, t_symbol* colname, void* row);
// Like jdataview_selectcell but for the view in one patcher view, which leaves selections in the
// model's other views alone.
KEL_API void jdataview_selectcellinview(t_jdataview* x, t_object* pv, t_symbol* colname, void* row);
// Names no column, so only the row has to come into sight; in DataView::scrollToCell a column
// takes part only when its id is above 0.
KEL_API void jdataview_showrow(t_jdataview* x, void* row);
KEL_API void jdataview_forcecellvisible(t_jdataview* x, t_symbol* colname, void* row);
// Opens the editor of the cell's own component, so nothing happens for a cell that is merely
// painted.
KEL_API void jdataview_editcell(t_jdataview* x, t_symbol* colname, void* row);
// With anyeditor non-zero the question is whether a text editor is open, otherwise whether it has
// highlighted text. An open editor with nothing highlighted therefore gives 1 for the first and 0
// for the second.
KEL_API long jdataview_iscelltextselected(t_jdataview* x, long anyeditor);
// Cut, copy and paste work on the text editor of the cell being edited, not on the selected rows.
KEL_API void jdataview_cellcut(t_jdataview* x);
KEL_API void jdataview_cellcopy(t_jdataview* x);
KEL_API void jdataview_cellpaste(t_jdataview* x);
// The result tells whether a view could answer; use the four values only when it is non-zero. With
// min 0, max 500, start 100 and size 200, the part from 100 to 300 is in view.
KEL_API long jdataview_gethorizscrollvalues(t_jdataview* x, double* min, double* max, double* start, double* size);
KEL_API long jdataview_getvertscrollvalues(t_jdataview* x, double* min, double* max, double* start, double* size);
// Takes no limits, only the visible part, because min and max follow from the content.
KEL_API void jdataview_sethorizscrollvalues(t_jdataview* x, double start, double size);
KEL_API void jdataview_setvertscrollvalues(t_jdataview* x, double start, double size);
KEL_API long jdataview_getsortcolumn(t_jdataview* x);
KEL_API void jdataview_sortcolumn(t_jdataview* x, t_symbol* colname, long fwd);
// Names no column or direction, so it depends on the sort already in force.
KEL_API void jdataview_resort(t_jdataview* x);
KEL_API void jdataview_sort(t_jdataview* x, t_symbol* colname, long fwd);
KEL_API void jdataview_keynavigate(t_jdataview* x, const char* text);

// ---- redraws and enabling ----
KEL_API void jdataview_redrawcell(t_jdataview* x, t_symbol* colname, void* row);
KEL_API void jdataview_redrawrow(t_jdataview* x, void* row);
KEL_API void jdataview_redrawcolumn(t_jdataview* x, t_symbol* colname);
KEL_API void jdataview_enablerow(t_jdataview* x, void* row, long way);
KEL_API void jdataview_enablecell(t_jdataview* x, t_symbol* colname, void* row, long way);

// ---- the client protocol ----
KEL_API long jdataview_getcelltext(t_jdataview* x, t_symbol* colname, void* row, char* text, long maxlen);
// Lets a caller size its buffer before asking for the text. Check the result first: a client may
// be unable to tell the length, and then the value in length means nothing.
KEL_API long jdataview_getcelltextlength(t_jdataview* x, t_symbol* colname, void* row, long* length);
KEL_API void jdataview_getcelltextcolor(t_jdataview* x, t_symbol* colname, void* row, t_jrgba* c);
KEL_API void jdataview_getcelltextstyle(t_jdataview* x, t_symbol* colname, void* row, long* style, long* align);
KEL_API long jdataview_getcellunitsyms(t_jdataview* x, t_symbol* colname, void* row, long* argc, t_atom** argv);
// argv is the caller's own array, so the room must exist before the call.
// jdataview_getcellunitsyms and jdataview_getcellmenu take a t_atom** instead and hand back a
// pointer.
KEL_API long jdataview_getcellvalue(t_jdataview* x, t_symbol* colname, void* row, long* argc, t_atom* argv);
KEL_API long jdataview_setcellvalue(t_jdataview* x, t_symbol* colname, void* row, long argc, t_atom* argv);
// The enabled marks run parallel to the entries. The component passes them on as a list that is
// empty when all entries are enabled, with a current item of -1 when none is ticked.
KEL_API long jdataview_getcellmenu(t_jdataview* x, t_symbol* colname, void* row, long* argc, t_atom** argv,
                                   char** enabled, long* currentitem);
KEL_API long jdataview_getcellicon(t_jdataview* x, t_symbol* colname, void* row, t_jsurface** surface);
KEL_API long jdataview_getcelltooltip(t_jdataview* x, t_symbol* colname, void* row, t_rect* cellrect, char* text,
                                      long maxlen);
KEL_API long jdataview_getcellfiletypes(t_jdataview* x, t_symbol* colname, void* row, long* count, long** types,
                                        char* outflags);
KEL_API void* jdataview_getcellfilterval(t_jdataview* x, t_symbol* colname, void* row);
KEL_API long jdataview_getcelldescription(t_jdataview* x, t_symbol* colname, void* row, char* text, long maxlen);
KEL_API long jdataview_getcelleditable(t_jdataview* x, t_symbol* colname, void* row);
KEL_API double jdataview_getcellindent(t_jdataview* x, t_symbol* colname, void* row);
KEL_API long jdataview_getcellcomponent(t_jdataview* x, t_symbol* colname, void* row, long* flags, void** extra);
// Comes before the first jdataview_setcellvalue of an edit and must be matched by
// jdataview_endcellchange, so that the client can treat the values in between as one change.
KEL_API void jdataview_begincellchange(t_jdataview* x, t_symbol* colname, void* row);
KEL_API void jdataview_endcellchange(t_jdataview* x, t_symbol* colname, void* row);
KEL_API void jdataview_getcolumnmenuforcell(t_jdataview* x, t_symbol* colname, void* row, long* argc, t_atom** argv,
                                            char** enabled);
// result is the choice from the menu that jdataview_getcolumnmenuforcell built, so pass the same
// column and row as in that call.
KEL_API long jdataview_cellcolumnmenuresult(t_jdataview* x, t_symbol* colname, void* row, long result);
KEL_API void jdataview_getcellclue(t_jdataview* x, t_symbol* colname, void* row, char** headline, char** text,
                                   char* ismessage, char* isusertext);
KEL_API void jdataview_cellenter(t_jdataview* x, t_symbol* colname, void* row, double px, double py);
KEL_API void jdataview_cellexit(t_jdataview* x, t_symbol* colname, void* row, double px, double py);
// The pointer entered or left a column's header: its clue is shown or cleared.
KEL_EXTERN_C void jdataview_columnheaderenter(t_jdataview* x, t_symbol* colname);
// Needs no column name, because a view tracks only one header under the pointer at a time.
KEL_EXTERN_C void jdataview_columnheaderexit(t_jdataview* x);
KEL_API void jdataview_cellmove(t_jdataview* x, t_symbol* colname, void* row, double px, double py);
KEL_API long jdataview_cellclick(t_jdataview* x, t_symbol* colname, void* row, double px, double py);
// The message is passed in, and the row comes twice: as the client's pointer, to find the data,
// and as a number, for looks that depend on position. pv tells the client which of several views
// is being painted.
KEL_API void jdataview_clientpaintcell(t_jdataview* x, t_symbol* msg, t_object* pv, t_symbol* colname, void* row,
                                       int selected, int rowindex, double width, double height);
KEL_API void jdataview_selected(t_jdataview* x, t_symbol* colname, void* row);
KEL_API void jdataview_selectedrow(t_jdataview* x, void* row);
// Reports to the client that nothing is selected any more. To clear the selection, call
// jdataview_selectnone; the two run in opposite directions.
KEL_API void jdataview_unselected(t_jdataview* x);
KEL_API void jdataview_doubleclick(t_jdataview* x, t_symbol* colname, void* row);
KEL_API void jdataview_contextualclick(t_jdataview* x, t_symbol* colname, void* row);
// pv names the view that gained the focus, since one model can be on screen in several patcher
// views.
KEL_API void jdataview_focusgained(t_jdataview* x, t_object* pv);
KEL_API void jdataview_focuslost(t_jdataview* x, t_object* pv);
KEL_API t_object* jdataview_getdragreceiver(t_jdataview* x);
// way is non-zero on entering and 0 on leaving; each entry needs its matching exit.
KEL_API void jdataview_entermodalstate(t_jdataview* x, long way);
KEL_API void jdataview_updatefontpanelforclient(t_jdataview* x, long show);

// ---- columns (the record's own functions) ----
KEL_API void jcolumn_setwidth(t_jcolumn* c, long width);
KEL_API long jcolumn_getwidth(t_jcolumn* c);
KEL_API void jcolumn_setmaxwidth(t_jcolumn* c, long width);
KEL_API long jcolumn_getmaxwidth(t_jcolumn* c);
KEL_API void jcolumn_setminwidth(t_jcolumn* c, long width);
KEL_API long jcolumn_getminwidth(t_jcolumn* c);
KEL_API void jcolumn_setlabel(t_jcolumn* c, t_symbol* label);
KEL_API t_symbol* jcolumn_getlabel(t_jcolumn* c);
KEL_API void jcolumn_setsortable(t_jcolumn* c, long way);
KEL_API long jcolumn_getsortable(t_jcolumn* c);
KEL_API void jcolumn_setdraggable(t_jcolumn* c, long way);
KEL_API long jcolumn_getdraggable(t_jcolumn* c);
KEL_API void jcolumn_sethideable(t_jcolumn* c, long way);
KEL_API long jcolumn_gethideable(t_jcolumn* c);
// Changes the present state, while jcolumn_sethideable sets only whether hiding is allowed.
KEL_API void jcolumn_setvisible(t_jcolumn* c, long way);
KEL_API long jcolumn_getvisible(t_jcolumn* c);
KEL_API void jcolumn_setnumeric(t_jcolumn* c, long way);
KEL_API long jcolumn_getnumeric(t_jcolumn* c);
KEL_API void jcolumn_setinitiallysorted(t_jcolumn* c, long way);
KEL_API long jcolumn_getinitiallysorted(t_jcolumn* c);
KEL_API void jcolumn_setcustomsort(t_jcolumn* c, t_symbol* msg);
// Takes a char where the neighbouring switches take a long, so pass 0 or 1 rather than a wider
// flag value whose low byte could be 0.
KEL_API void jcolumn_setoverridesort(t_jcolumn* c, char way);
KEL_API void jcolumn_setcustompaint(t_jcolumn* c, t_symbol* msg);
KEL_API t_symbol* jcolumn_getcustompaint(t_jcolumn* c);
KEL_API void jcolumn_setreference(t_jcolumn* c, void* ref);
KEL_API void* jcolumn_getreference(t_jcolumn* c);
KEL_API void jcolumn_setrowcomponentmsg(t_jcolumn* c, t_symbol* msg);
KEL_API t_symbol* jcolumn_getrowcomponentmsg(t_jcolumn* c);
KEL_API void jcolumn_setindentspacing(t_jcolumn* c, double spacing);
KEL_API void jcolumn_setcellcluemsg(t_jcolumn* c, t_symbol* msg);
KEL_API void jcolumn_setcelltextcolormsg(t_jcolumn* c, t_symbol* msg);
KEL_API void jcolumn_setcelltextstylemsg(t_jcolumn* c, t_symbol* msg);
KEL_API void jcolumn_setcellclickmsg(t_jcolumn* c, t_symbol* msg);
KEL_API t_symbol* jcolumn_getcellclickmsg(t_jcolumn* c);
KEL_API void jcolumn_setshowinfobutton(t_jcolumn* c, long way);
KEL_API long jcolumn_getshowinfobutton(t_jcolumn* c);
KEL_API long jcolumn_getid(t_jcolumn* c);
KEL_API t_symbol* jcolumn_getname(t_jcolumn* c);
KEL_API long jcolumn_getautosize(t_jcolumn* c);
KEL_API t_symbol* jcolumn_getinsertbefore(t_jcolumn* c);
KEL_API long jcolumn_getcomponent(t_jcolumn* c);
KEL_API t_symbol* jcolumn_getcustommenu_setmsg(t_jcolumn* c);
// Sets all three messages at once: to change only the value message, pass the present begin and
// end messages again.
KEL_API void jcolumn_setvaluemsg(t_jcolumn* c, t_symbol* msg, t_symbol* beginmsg, t_symbol* endmsg);
KEL_API long jcolumn_setcheckbox(t_jcolumn* c, t_symbol* msg);
KEL_API void jcolumn_update(t_jcolumn* c, t_symbol* msg);

// ---- the cell grid box ----
KEL_API void fcb_initclass(void);
// "dictionaryview": a dictionary shown as rows of the table view.
KEL_API void dictionaryview_initclass(void);
// "jdatatest", which also registers the cell grid box.
KEL_API void jdatatest_initclass(void);
