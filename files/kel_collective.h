// Collectives: one file holding a patcher and what it uses. An open collective acts
// as a volume: its positive volume id works wherever a path id is taken.
#ifndef KEL_COLLECTIVE_H
#define KEL_COLLECTIVE_H

#include "kernel/kel.h"
#include "files/kel_path.h"
#include "files/kel_sysfile.h"
#include "sched/kel_sched.h"

// Declares the C interface to collectives and the two records behind it. A t_xpcoll heads a linked
// list of t_xpcentry records, which carry the name, type, offset and size of what is stored.
// Readers get a collective from an open call, or find one by volume id or name, then look up
// entries or open them as file handles. Writers get one from a beginwrite call, add handles and
// file handles to it, and finish with xpcoll_endwrite. Merging goes through the same entries, with
// an action held for each.
KEL_BEGIN_C

typedef struct _xpcoll t_xpcoll;
typedef struct _xpcentry t_xpcentry;
// client is the pointer registered along with the function in xpcoll_setclientcallback, so the
// callback can find its own state without globals.
typedef void (*t_xpcoll_clientfn)(void* client, t_xpcoll* coll, t_object* loaded);

// Each flag is a bit of its own, so they combine with OR and are tested with AND: LOAD with MAIN
// is 0x01 | 0x10 = 0x11. A new flag needs an unused bit, the next being 0x40.
enum e_xpcentry_flags {
    XPCENTRY_LOAD = 0x01,
    XPCENTRY_HIDDEN = 0x02,
    XPCENTRY_RESOURCEFILE = 0x04,
    XPCENTRY_COPYASSET = 0x08,
    XPCENTRY_MAIN = 0x10,
    XPCENTRY_LOWPRIORITY = 0x20,
};

// 32767, the largest value a 16-bit short can hold, so it still fits the short path and volume id
// fields and parameters.
#define XPCOLL_MEMORYPATH 0x7fff

// The t_object must stay the first member: only then can a pointer to the entry also be used as a
// t_object pointer.
struct _xpcentry {
    t_object e_ob;
    t_xpcoll* e_coll;
    // For an item shown as "Kick.WAV" this holds "kick.wav", while e_name keeps the original case.
    // Code that changes one has to change the other.
    t_symbol* e_key;          // lower-cased name
    // Offset and size are 32-bit, so neither can express a value of 4 GiB or more.
    uint32_t e_offset;
    t_fourcc e_type;
    uint32_t e_size;
    t_fourcc e_restype;
    t_symbol* e_resname;
    long e_flags;
    short e_resid;
    long e_version;
    t_symbol* e_author;
    t_fourcc e_creator;
    long e_creatorversion;
    long e_compression;
    long e_checksum;
    t_symbol* e_name;         // display name
    // The Unix epoch is 2082844800 on this scale, so subtract that to get Unix-style seconds,
    // which are still local time rather than UTC. The unsigned 32-bit count runs out in 2040.
    uint32_t e_date;          // seconds since 1904, local time
    t_xpcoll* e_owner;
    short e_diskpath;
    uint32_t e_diskdate;
    uint32_t e_disksize;
    long e_mergeaction;
    t_xpcentry* e_next;
};

// As in the entry, the t_object header has to come first for the record to be usable as an object.
struct _xpcoll {
    t_object c_ob;
    t_symbol* c_name;
    t_xpcentry* c_entries;
    short c_volid;
    short c_path;
    t_filehandle* c_file;
    short c_loadarg;
    void* c_loaddata;
    long c_resfile;
    short c_loading;
    long c_refcount;
    void* c_client;
    t_xpcoll_clientfn c_clientfn;
    long c_lookupflags;
    long c_numconflicts;
    long c_numunresolved;
    long c_stale;
    t_clock* c_releaseclock;
    short c_instancepath;
    // The chunk and directory writers return void, so a failure among them has to be remembered
    // here until xpcoll_endwrite can report it as -1.
    long c_writeerr;          // a write of the writer failed
};

// ---- registry and lookup ----
KEL_API void xpcoll_init(void);
KEL_API void xpcoll_close(void);
KEL_API t_xpcoll* xpcoll_fromvolid(short volid);
KEL_API t_xpcoll* xpcoll_fromname(const char* name);
KEL_API short xpcoll_getvol(t_xpcoll* coll);
KEL_API short xpcoll_gettemppath_forinstance(t_xpcoll* coll);
KEL_API long xpcoll_sourcetype(const char* name, short volid);
KEL_API void xpcoll_setclientcallback(t_xpcoll* coll, void* client, t_xpcoll_clientfn fn);
KEL_API void xpcoll_setdebug(long flag);
KEL_API short xpcoll_temppath(void);   // the collectives' private temporary folder, 0 when none

// ---- entries ----
KEL_API t_xpcentry* xpcoll_getnamedentry(t_xpcoll* coll, const char* name);
KEL_API t_xpcentry* xpcoll_gettypenamedentry(t_xpcoll* coll, const char* name, t_fourcc type);
KEL_API void xpcoll_getmatchingentries(t_xpcoll* coll, const char* name, t_xpcentry*** array, long* count);
KEL_API long xpcoll_getentryflags(t_xpcoll* coll, const char* name);
KEL_API void xpcoll_setentryflags(t_xpcoll* coll, const char* name, long flags);
KEL_API void xpcoll_renameentry(t_xpcoll* coll, const char* name, const char* newname);
KEL_API long xpcentry_ismachosubfile(t_xpcentry* entry);

// ---- searching and opening ----
KEL_API long xpcoll_filesearch(const char* name, short volid, short* path, t_fourcc* type, const t_fourcc* typelist, short count, long* lowpriority);
KEL_API long xpcoll_gettype(const char* name, short volid, const t_fourcc* typelist, short count, t_fileinfo* info);
KEL_API long xpcoll_openfile(const char* name, short volid, t_filehandle** file, long permission);
KEL_API long xpcoll_openentry(t_xpcoll* coll, t_xpcentry* entry, t_filehandle** file);
KEL_API void xpcoll_reference(t_xpcoll* coll);
KEL_API void xpcoll_dereference(t_xpcoll* coll);

// ---- opening, loading ----
KEL_API t_xpcoll* xpcoll_open(const char* name, short path, t_fourcc type, long load, short loadarg, void* loaddata);
KEL_API t_xpcoll* xpcoll_opensysfile(const char* name, t_fourcc type, t_filehandle* file, long load, short loadarg, void* loaddata);
KEL_API void xpcoll_load(t_xpcoll* coll, short loadarg, void* loaddata);
KEL_API void xpcoll_copyassets(t_xpcoll* coll);
KEL_API long xpcoll_loaddirectory(t_xpcoll* coll);
KEL_API void xpcoll_free(t_xpcoll* coll);

// ---- externals ----
// Code stored in a collective runs only when this is on (off by default).
KEL_API void xpcoll_setallowexternals(long on);
KEL_API long xpcoll_getallowexternals(void);
KEL_API long xpcoll_extload(const char* name, t_symbol* classname, long pathflags);
KEL_API long xpcoll_writemachoextern(t_xpcoll* coll, t_xpcentry* entry, const char* collname, const char* destname, short destpath, long setdate);
KEL_API long xpcoll_machoload(t_xpcoll* coll, t_xpcentry* entry, t_symbol* classname);

// A search from inside a collective being loaded (an event context of kind 10): 0 found.
KEL_API long event_locatefile_collectiveload(char* name, short* outvol, t_fourcc* outtype, const t_fourcc* types, short numtypes);

// ---- writing ----
KEL_API long xpcoll_beginwrite(const char* name, short path, t_xpcoll** coll);
// The caller supplies the open file, but xpcoll_endwrite closes it even after a failure, so the
// caller must not use or close the handle after that.
KEL_API long xpcoll_beginwritetofilehandle(const char* name, short path, t_filehandle* file, t_xpcoll** coll);
// resid is a long, but the entry's e_resid is a short: only ids from -32768 to 32767 can be kept
// there unchanged.
KEL_API t_xpcentry* xpcoll_addhandle(t_xpcoll* coll, char** handle, const char* name, t_fourcc type, t_fourcc restype, long resid, long flags, uint32_t date);
KEL_API t_xpcentry* xpcoll_addfilehandle(t_xpcoll* coll, const char* name, t_filehandle* file, t_fourcc type, uint32_t date, long flags);
// 0, or -1 when a write failed (the file is closed either way).
KEL_API long xpcoll_endwrite(t_xpcoll* coll);
KEL_API void xpcoll_writeheader(t_xpcoll* coll, uint64_t offset);
// xpcoll_writedirectory and xpcoll_writeentry have exactly this signature, which is why they take
// a void pointer, and can be passed to xpcoll_writechunk directly. xpcoll_writedirentry takes a
// typed entry and cannot be passed without a wrapper.
typedef void (*t_xpcoll_writefn)(t_xpcoll* coll, void* arg);
// The payload comes from fn, which is given arg, so the caller states no size, unlike with
// xpcoll_writechunkheader.
KEL_API void xpcoll_writechunk(t_xpcoll* coll, t_fourcc type, t_xpcoll_writefn fn, void* arg);
// size must be known beforehand and is 32-bit, which limits a chunk to 4 GiB less one byte.
KEL_API void xpcoll_writechunkheader(t_xpcoll* coll, t_fourcc type, uint32_t size);
KEL_API void xpcoll_writechunkstring(t_xpcoll* coll, t_fourcc type, const char* text);
KEL_API void xpcoll_writedirchunk(t_xpcoll* coll, t_fourcc type, uint32_t value);
KEL_API void xpcoll_writedirectory(t_xpcoll* coll, void* unused);
KEL_API void xpcoll_writeentry(t_xpcoll* coll, void* entry);
KEL_API void xpcoll_writedirentry(t_xpcoll* coll, t_xpcentry* entry);
KEL_API t_xpcoll* xpcoll_fromnameddata(char** data, long flag, const char* name);

// ---- merge queries ----
KEL_API long xpcoll_initmerge(t_xpcoll* coll, long mergeflags);
KEL_API long xpcoll_numconflicts(t_xpcoll* coll);
KEL_API long xpcoll_numunresolvedconflicts(t_xpcoll* coll);
KEL_API long xpcoll_nummergeaction(t_xpcoll* coll, long action);
KEL_API long xpcoll_haslowpriority(t_xpcoll* coll);
KEL_API long xpcentry_mergeaction(t_xpcentry* entry);
KEL_API void xpcentry_setmergeaction(t_xpcentry* entry, long action);
KEL_API long xpcentry_isconflict(t_xpcentry* entry);
KEL_API long xpcentry_isunresolvedconflict(t_xpcentry* entry);
// Merge flags: 0x01 the main entry too, 0x02 write only inside the device-files folder.
KEL_API long xpcoll_merge(t_xpcoll* coll, t_object* owner, short path, const char* foldername, long mergeflags);
// Takes the arguments of xpcoll_merge plus a single entry. The merge flags are bits here too: 0x03
// asks for the main entry as well and confines writing to the device-files folder.
KEL_API void xpcentry_merge(t_xpcoll* coll, t_xpcentry* entry, t_object* owner, short path, const char* foldername, long mergeflags);
KEL_API long xpcoll_unfreezedevice(t_xpcoll* coll, t_object* device, t_object* project);

KEL_END_C

#endif
