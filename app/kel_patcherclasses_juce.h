// The box classes of the floors built on the patcher that paint through the toolkit,
// registered after the patcher's own in the order the application's start-up registers
// them (kel_patcherclasses.h holds the classes without the toolkit).
#ifndef KEL_PATCHERCLASSES_JUCE_H
#define KEL_PATCHERCLASSES_JUCE_H

#include "browser/kel_calendar.h"
#include "browser/kel_chooser.h"
#include "browser/kel_palettepopup.h"
#include "browser/kel_patcherbrowser.h"
#include "browser/kel_photogrid2_juce.h"
#include "browser/kel_prototypes.h"
#include "browser/kel_querylist.h"
#include "browser/kel_results_juce.h"
#include "browser/kel_sidebarsearch.h"
#include "browser/kel_unibrowser.h"
#include "kernel/kel_class_lazy.h"
#include "objects/kel_objects.h"
#include "params/kel_roviwind.h"
#include "params/param_windows.h"
#include "params/preset_impl.h"
#include "patcher/kel_boxservices.h"
#include "prefs/kel_colorpalettes.h"
#include "ui/inspector/kel_attrui.h"
#include "ui/inspector/kel_tabbox.h"
#include "ui/view/kel_obc.h"
#include "ui/widgets/controls/kel_colorwidgets.h"
#include "ui/widgets/controls/kel_controls.h"
#include "ui/widgets/controls/kel_jglbox_juce.h"
#include "ui/widgets/popups/kel_clickscreen.h"
#include "ui/widgets/popups/kel_magnifier_juce.h"
#include "ui/widgets/popups/kel_popupholder_juce.h"

// The box classes that paint through the toolkit: the patcher's, then those of the
// floors built on it.
inline void kel_patcherclasses_toolkit_init(void) {
    static bool done = false;
    if (done) return;
    done = true;
    jbox_toolkit_initclasses();
    ctlboxes_initpaint();
    tabbox_initpaint();
    attrui_initpaint();
    jpreset_initpaint();
    param_hub_window_initpaint();
    roviwind_initclass();
    // The pop-ups' holder window and their click catcher, made with the first pop-up.
    class_lazy_record("nobox", {"jpopupholder"}, jpopupholder_initclass);
    class_lazy_record("box", {"clickscreen"}, clickscreen_initclass);
    // The boxes and windows below are made the first time anything needs one.
    class_lazy_record("box", {"rectbar"}, rectbar_initclass);
    // The widget library's small boxes.
    class_lazy_record("box", {"closebutton"}, closebutton_initclass);
    class_lazy_record("box", {"playcircle"}, playcircle_initclass);
    class_lazy_record("box", {"calendargrid"}, calendargrid_initclass);
    calendar_init();
    class_lazy_record("box", {"calendarwindow"}, calendarwindow_initclass);
    class_lazy_record("box", {"templatenamefield", "templatecheckbox", "saveastemplatewindow"}, saveastemplatewindow_initclass);
    class_lazy_record("nobox", {"calendarstream_datamodel"}, calendarstream_initclass);
    class_lazy_record("box", {"calendarstream"}, calendarstream_initclass);
    class_lazy_record("nobox", {"toolbarcalendar"}, toolbarcalendar_initclass);
    class_lazy_record("box", {"querylist"}, querylist_initclass);
    class_lazy_record("box", {"palettepopup", "webtest"}, palettepopup_initclass);
    class_lazy_record("nobox", {"sidebarsearch", "sidebarsearchserver"}, sidebarsearch_initclass);
    class_lazy_record("box", {"searchserverhandler", "searchhandler"}, sidebarsearch_initclass);
    // The browser windows (their preferences before the file is read) and the file browser view.
    unibrowser_initclass();
    unibrowser_communicator_initclass();
    class_lazy_record("box", {"patcherbrowser"}, patcherbrowser_initclass);
    class_lazy_record("nobox", {"browserdragger"}, patcherbrowser_initclass);
    // The list of picked items, and the list of rows a controller describes.
    class_lazy_record("box", {"chooser"}, chooser_initclass);
    class_lazy_record("nobox", {"chooserdrag"}, chooser_initclass);
    // The browser's results box is made by name; the audio previews' play circles are known now.
    results_installhooks();
    class_lazy_record("box", {"results"}, results_initclass);
    class_lazy_record("box", {"photogrid"}, photogrid2_initclass);
    class_lazy_record("nobox", {"obc_objectinfo"}, obc_initclass);
    class_lazy_record("box", {"obc"}, obc_initclass);
    class_lazy_record("nobox", {"jglbox"}, jglbox_initclass);
    // The colour well and its pop-up with the pop-up's own boxes.
    class_lazy_record("box", {"slider", "sw2", "sw3", "sw4", "sw5"}, colorwidgets_initclass);
    class_lazy_record("box", {"colorwell"}, colorwell_initclass);
    class_lazy_record("nobox", {"colorpopup"}, colorpopup_initclass);
    // The palettes are read when the pop-up's class is made: reading them walks the search
    // folders for the packages' palettes. The user's folder and its palette folder are made now.
    path_userkelfolder_make();
    colorpopup_getpalettesavepath();
    magnifier_initclass();
}

#endif
