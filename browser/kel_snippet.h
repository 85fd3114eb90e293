// Snippets: small patchers kept as ".kelsnip" files for reuse. Their information
// (name, type, objects, tags, description, picture), whether a patcher accepts a dragged
// snippet or snippet link, dropping one, saving boxes as one, and database lookups.
#ifndef KEL_BROWSER_SNIPPET_H
#define KEL_BROWSER_SNIPPET_H

#include "kernel/kel.h"
#include "data/dictionary.h"

typedef struct _jpatcher t_jpatcher;
typedef struct _jdrag t_jdrag;
typedef struct _jbox t_jbox;

KEL_BEGIN_C

KEL_API void snippet_init(void);
KEL_API long jpatcher_getsnippetinfo(t_jpatcher* p, t_object* view, t_dictionary* d, long count, t_atom* boxes);
KEL_API long jpatcher_wantsdrag_snippet(t_jpatcher* p, t_jdrag* drag);
KEL_API long jpatcher_wantsdrag_url(t_jpatcher* p, t_jdrag* drag, long index, char* out);
KEL_API void jpatcher_drag_url(t_jpatcher* p, t_jdrag* drag, long index, t_object* view);
KEL_API void jpatcher_snippet_drop(t_jpatcher* p, t_jdrag* drag, long index, t_object* view, const char* name);
KEL_API void jpatcher_snippet_do_drop(t_jpatcher* p, t_object* view, const char* path, double x, double y);
KEL_API long snippet_file_to_dbid(const char* filename, short folder);
KEL_API long snippet_locate(t_dictionary* d, char* outname, short* outfolder);
KEL_API long snippet_exists_forobjectname(const char* classname);
KEL_API void snippet_showbrowserforname(const char* filename);
KEL_API void snippet_showbrowserforid(long id);
KEL_API short snippet_getuserfolder(void);
KEL_API long snippet_pathisreadonly(short folder);
// Writes the view's selected boxes and the cords between them as "<name>.kelsnip" in the
// user's snippets folder; -1 (and a console error) for a name that is not a plain file
// name or is taken, or with nothing selected. outid gets the database id when there is one.
KEL_API long patcherview_savesnippetwithname(t_object* view, const char* name, long flags, long* outid);
// The class a box's object was made as; a box whose class is missing gives the name it
// was typed with. Empty for a box without an object.
KEL_API t_symbol* snippet_boxclassname(t_jbox* b);
// The built-in 256 x 256 PNG, as base64 text.
KEL_API const char* snippet_placeholderimage(void);

KEL_END_C

#endif
