// Drag and drop: the one process-wide drag record ("jdrag"), its dragged items and the
// drop actions that receivers offer, the item classes "filedrag", "colordrag" and
// "urldrag", and the helpers that create boxes from a drop. Main thread only.
#ifndef KEL_JDRAG_H
#define KEL_JDRAG_H

#include "data/dictionary.h"
#include "kernel/kel.h"

KEL_BEGIN_C

typedef struct _jdrag t_jdrag;
typedef struct _jbox t_jbox;

enum { JDRAG_MATCH_ANY = 1 };

KEL_API void jdrag_initclass(void);
KEL_API t_jdrag* jdrag_new(void);
KEL_API void jdrag_reinitialize(t_jdrag* d);
// The record for an outside drag of that content: reset with the hash when it differs.
KEL_API t_jdrag* jdrag_newhash(t_symbol* hash, long* isnew);
KEL_API long jdrag_addsource(t_jdrag* d, t_object* o, void* descriptor);
// Appends an item the drag owns (ownership 0 frees it with object_free, 4 with sysmem_freeptr).
KEL_API long jdrag_additem(t_jdrag* d, t_object* o, void* descriptor, long ownership);
KEL_API const char* jdrag_tostring(t_jdrag* d);
KEL_API t_jdrag* jdrag_fromstring(const char* text);
KEL_API long jdrag_itemcount(t_jdrag* d);
KEL_API long jdrag_actioncount(t_jdrag* d);
KEL_API t_object* jdrag_getobject(t_jdrag* d, long index);
KEL_API const char* jdrag_getitemstring(t_jdrag* d, long index, long quote, long quotearg);
KEL_API t_symbol* jdrag_getitemsymbol(t_jdrag* d, long index);
KEL_API t_kel_err jdrag_attribute_getnames(t_jdrag* d, long* count, t_atom** names);
KEL_API long jdrag_matchdragrole(t_jdrag* d, t_symbol* role, long flags);
KEL_API void jdrag_add(t_jdrag* d, t_object* o, t_symbol* msg, const char* description, void* data);
KEL_API void jdrag_add_iterated(t_jdrag* d, t_object* o, t_symbol* msg, const char* description, void* data);
KEL_API void jdrag_object_add(t_jdrag* d, t_object* o, t_symbol* msg);
KEL_API void jdrag_box_add(t_jdrag* d, t_jbox* b, t_symbol* msg);
KEL_API void jdrag_clearactions(t_jdrag* d);
// Sets the action list aside (the drag gets an empty one) and puts it back; a list put
// back replaces the current one, a list given to jdrag_freeactions is dropped.
KEL_API void* jdrag_takeactions(t_jdrag* d);
KEL_API void jdrag_putactions(t_jdrag* d, void* saved);
KEL_API void jdrag_freeactions(void* saved);
KEL_API void jdrag_process_drop(t_jdrag* d, t_object* receiver, t_object* view, t_symbol* action, t_object* source,
                                double x, double y);
KEL_API void jdrag_setglobalcoords(t_jdrag* d, long x, long y);
KEL_API void jdrag_getglobalcoords(t_jdrag* d, long* x, long* y);
KEL_API void jdrag_getlocation(t_jdrag* d, double* x, double* y);
KEL_API void jdrag_setboxlocation(t_jdrag* d, t_jbox* b);
KEL_API t_object* jdrag_createobject(t_jdrag* d, t_object* view, t_dictionary* box, long index);
KEL_API t_object* jdrag_createnewobj(t_jdrag* d, t_object* view, const char* classname, const char* args, long index);
KEL_API t_object* jdrag_createmessage(t_jdrag* d, t_object* view, t_symbol* selector, long ac, t_atom* av, long index);
KEL_API const char* jdrag_color_tostring(t_symbol* label, double r, double g, double b, double a);
KEL_API const char* jdrag_url_tostring(const char* text);

// Role inquiries: while one runs, matching answers 1 and records the role, and adding an
// action records its message beside the roles asked since the last action.
KEL_API void jdrag_inquiry_begin(t_jdrag* d);
KEL_API long jdrag_inquiry_count(t_jdrag* d);
KEL_API void jdrag_inquiry_get(t_jdrag* d, long index, t_symbol** role, t_symbol** msg);
KEL_API void jdrag_inquiry_end(t_jdrag* d);

// A drop offered several actions: the chooser shows them (texts with the first item's
// name filled in, the offering objects and their data) at the drop point and answers the
// chosen index, or -1. Tests install their own; without one the toolkit layer's menu shows
// (the patcher's hook choose_drop_action).
typedef long (*t_jdrag_chooser)(t_jdrag* d, long count, const char** texts, t_object** offerers, t_symbol** msgs,
                                void** data, long x, long y);
KEL_API void jdrag_setchooser(t_jdrag_chooser fn);
// The modifier flags the drop reads (the option key); the toolkit layer's by default.
typedef long (*t_jdrag_modifiers)(void);
KEL_API void jdrag_setmodifiers(t_jdrag_modifiers fn);

KEL_END_C

#endif
