// What the collective reader and writer share.
#pragma once

#include <string>

#include "files/kel_collective.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"

t_xpcentry* xpcoll_newentry(t_xpcoll* coll);   // appended with the reader's defaults
t_xpcoll* xpcoll_create(t_symbol* name, short path, t_filehandle* file, short volid);
long xpcoll_nextvolume(short* out);             // 0 and the next volume id, -1 when they ran out
t_locate_collective_fn xpcoll_locatehook(void);
t_sniff_fn xpcoll_matchsniffer(void);
void xpcoll_addmergemessages(void);
void xpcoll_clearneverrelease(t_filehandle* f);
std::string xpcoll_lowername(const char* s);   // the lookup key of a name
// The entry's bytes as the file filename in folder (replacing one that is there), dated
// with the entry's date when asked. A name that is not one plain component is refused
// with a console error; a file that cannot be made posts createerror (file, folder). 0 or -1.
long xpcoll_entrytofile(t_xpcoll* c, t_xpcentry* e, const char* filename, short folder, t_fourcc type, bool date, const char* createerror);
namespace kelfiles {
// The project the current event belongs to, or null (also when no project layer is linked).
t_object* current_project();
// The current project answers "filewantsglobal" for the name: its disk copy wins a merge.
bool project_wants_disk_copy(const char* name);
} // namespace kelfiles
