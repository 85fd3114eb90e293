// The console controller's record, shared by the controller and its search rows.
#pragma once

#include "console/kel_controller.h"
#include "sched/kel_sched.h"

#include <vector>

typedef struct _searchrow t_searchrow;

struct _kelwindowcontroller {
    t_object ob;
    t_kelviewerbox* viewerbox;
    void* window;
    char onlyerrors;
    char patcheronly;
    char menuopen;
    char now;
    char showtimestamps;
    t_object* patcher;                   // the controller's own locked patcher, holding the rows' boxes
    std::vector<t_searchrow*>* searchrows;   // top to bottom
    t_object* activepatcher;
    double viewwidth, viewheight;
    t_clock* saveclock;   // saves the preferences once a drag of the window has stopped
    t_object* patcherview;   // the view showing the patcher in a window, or null
    void* listener;          // hears the window move (the toolkit side owns it)
    char ownsviewer;         // the viewer box is a bare one (no patcher to hold it)
    char sidebar;            // shown in a patcher window's drawer, not a window of its own
    t_object* rootpatcher;       // side bar: the patcher of the window holding the drawer
    t_object* rootpatcherview;   // side bar: that window's root view (heard for tab changes)
    t_object* app;               // stand-alone: the application object, heard for its active window
};

namespace kel {
// The console's own locked patcher, holding the viewer box "thekelviewer" in that font.
// A side bar's title is lower-cased and its toolbar is the side bar's.
void controller_makepatcher(t_kelwindowcontroller* x, t_symbol* font, double fontsize, bool sidebar);
// Places the rows and, below the last, the viewer box over the view's width and height.
void controller_layout(t_kelwindowcontroller* x);
void controller_freesearchrows(t_kelwindowcontroller* x);
// The patcher is being freed with the boxes of the rows: the rows forget them.
void controller_patchergone(t_kelwindowcontroller* x);
void controller_addsearchmethods(t_class* c);
void controller_insertsearchrow(t_kelwindowcontroller* x, t_searchrow* after);
void controller_filterbyobject(t_kelwindowcontroller* x, t_object* obj);
void updateactivepatcher(t_kelwindowcontroller* c, t_object* patcher);
} // namespace kel
