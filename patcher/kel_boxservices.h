// Services of boxes for the editor: the patcher clipboard, the recent and favourite
// object names, and the box classes painted by the toolkit layer.
#ifndef KEL_BOXSERVICES_H
#define KEL_BOXSERVICES_H

#include "patcher/jpatcher.h"
#include "sched/kel_qelem.h"

KEL_BEGIN_C

// ---- patcher clipboard ("clipboard" in the nobox name space) ----
// Data-type bits of "datatypes" and "hasdatatype".
enum {
    CLIPBOARD_TEXT = 1,
    CLIPBOARD_OLDTEXT = 2,
    CLIPBOARD_JSON = 4,
    CLIPBOARD_IMAGE = 8,
    CLIPBOARD_ATTRIBUTES = 16,
};
KEL_API void clipboard_initclass(void);
// The kinds of data on the clipboard as bits: 1 text, 2 old message text, 4 patcher JSON, 8 an image, 16 other JSON.
KEL_API long jclipboard_datatypes(void);
KEL_API void clipboard_forgetcache(void);

// ---- recent and favourite object names ----
typedef struct _objectcollection {
    t_object ob;
    t_dictionary* lists;   // list name -> atom array of symbols, first is most recent
    t_qelem* saveq;         // queue element that saves every collection
} t_objectcollection;

KEL_API void objectcollection_initclass(void);
KEL_API t_objectcollection* objectcollection_lookup(t_symbol* name_space, t_symbol* kind);
KEL_API void objectcollection_addtext(t_symbol* name_space, t_symbol* kind, t_symbol* listname, t_symbol* name);
KEL_API void objectcollection_addobject(t_symbol* name_space, t_symbol* listname, t_object* o);
KEL_API long objectcollection_insert_limited(t_objectcollection* c, t_symbol* listname, t_symbol* name);
KEL_API long objectcollection_getindex(t_objectcollection* c, t_symbol* listname, t_symbol* name);
KEL_API void objectcollection_save(void);
KEL_API void objectcollection_restore(void);

// ---- toolkit-painted box classes (registered by the toolkit layer) ----
KEL_API void juibogus_initpaint(void);
// The painting of inlet and outlet boxes.
KEL_API void* jinlet_paint(t_jbox* b, t_object* view);
KEL_API void* joutlet_paint(t_jbox* b, t_object* view);
KEL_API void jinout_initpaint(void);
KEL_API void qd_initclass(void);
// Registers all of the above (start-up of the toolkit layer).
KEL_API void jbox_toolkit_initclasses(void);

KEL_END_C

#endif
