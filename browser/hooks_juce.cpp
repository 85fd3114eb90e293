// What the browser answers the windows, views and widgets built below it.
#include "browser/kel_browser.h"

#include "browser/kel_keldb.h"
#include "browser/kel_objdata.h"
#include "browser/kel_patcherbrowser.h"
#include "browser/kel_prototypes.h"
#include "browser/kel_sidebarsearch.h"
#include "browser/kel_snippet.h"
#include "ui/widgets/interface/kel_ui_hooks.h"

// Stores the browser's functions as pointers in the interface's shared hook table, so code there
// can call them without naming them. The reference matters: a copy would lose every assignment.
// Nothing is called beyond fetching the table, so catalogue_filter still yields null until
// objdata_init has loaded a catalogue.
KEL_API void browser_install_hooks(void) {
    auto& ui = ui_hooks()->browser;
    ui.visiblefortarget = patcherbrowser_visiblefortarget;
    ui.catalogue_filter = objdata_performfilter;
    ui.catalogue_categoryorder = objdata_categoryname_sort;
    ui.db_progress = keldb_getprogress;
    ui.search_drawerview = sidebarsearch_create_and_make_view;
    ui.search_haspage = sidebarsearch_haspage;
    ui.link_appcommands = templates_linkcommands;
    ui.add_viewcommands = saveastemplatewindow_addcommand;
    ui.snippet_boxclassname = snippet_boxclassname;
    ui.snippet_show = snippet_showbrowserforid;
    ui.snippet_save = patcherview_savesnippetwithname;
}
