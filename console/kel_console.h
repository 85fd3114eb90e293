// The console's data: every posted line becomes a row, handed from the posting thread
// to the main thread through a bounded queue and kept in one list of rows.
#ifndef KEL_CONSOLE_H
#define KEL_CONSOLE_H

#include "kernel/kel.h"

KEL_BEGIN_C

typedef struct _dictionary t_dictionary;

typedef struct Postrow {
    t_object* obj;
    t_symbol* refname;
    char* text;
    t_object* loop;
    char kind;     // 0 post, 1 error, 2 warning, 3 bug
    char flags;
    char added;
    t_atom_long badge;
    double time;
    t_symbol* classname;
} t_postrow;

// Line flags.
enum { POSTROW_LINE = 1, POSTROW_PARTIAL = 2, POSTROW_SHOW = 4, POSTROW_BREAK = 8 };

// Replaces the kernel's posting sink; rows wait in the queue until kelwindow_initclass.
KEL_API void kel_console_install(void);
// What the windows and the built-in objects ask of the console reaches it from now on
// (kel_console_install does it too).
KEL_API void console_install_hooks(void);
KEL_API void kelwindow_initclass(void);
KEL_API void kelwindow_shutdown(void);
KEL_API t_object* kelwindow_get(void);
// Moves every waiting row into the list now (main thread).
KEL_API void kelwindow_flush(void);
KEL_API long kelwindow_rowcount(void);
KEL_API t_postrow* kelwindow_row(long index);
KEL_API void kelwindow_clear(void);
KEL_API void kelwindowcontroller_clearall(void);
KEL_API t_symbol* postrow_refname(t_object* obj);
// The patcher that holds the object (or the box's object), or null.
KEL_API t_object* object_patcher(t_object* obj);
// Takes the listed rows out of the list and frees them (main thread).
KEL_API void kelwindow_delete(long count, t_postrow** rows);
// Patcher views attach while shown, to hear "kelwindow_updated".
KEL_API void kelwindow_attach(t_object* view);
KEL_API void kelwindow_detach(t_object* view);
// The indexes the console's filters read: rows of a class, patchers and objects that posted.
KEL_API long kelwindow_classcount(t_symbol* classname);
KEL_API long kelwindow_haspatcher(t_object* patcher);
KEL_API long kelwindow_hasobject(t_object* obj);
KEL_API void console_poststring(t_object* obj, long kind, long flags, const char* text);
// Called on the main thread for each row as it enters the list.
typedef void (*t_console_rowlistener)(const t_postrow* row);
KEL_API void kelwindow_setrowlistener(t_console_rowlistener fn);
// Text of a dictionary: one "key: values" line per entry, nested dictionaries
// indented by three blanks. Freed with sysmem_freeptr.
KEL_API t_kel_err dictionary_stringify(t_dictionary* d, char** text);
KEL_API void object_postdictionary(t_object* x, t_dictionary* d);
// All rows as one text, "NAME: TEXT" a line. Freed with sysmem_freeptr.
KEL_API char* kelwindow_gettext(long count, t_postrow** rows);
// Capacity of the queue (at least 10000).
KEL_API long kelwindow_setqueuesize(long size);

KEL_END_C

#ifdef __cplusplus
#include <vector>
// The console's indexes, by name: classes that posted, named patchers and objects that posted.
std::vector<t_symbol*> kelwindow_classlist();
std::vector<t_object*> kelwindow_patcherlist();
std::vector<t_object*> kelwindow_objectlist();
#endif

#endif
