// What the collective reader and writer share.
#pragma once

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
