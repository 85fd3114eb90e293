// Writing collectives: the header, the entry data back to back, then the directory
// of chunks whose sizes are filled in by seeking back. Also memory collectives made
// from named data, rebuilding a stored external as a bundle, and the merge queries.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "files/collective_internal.h"
#include "files/files_internal.h"
#include "files/kel_files_hooks.h"
#include "kernel/kel_legacy.h"
#include "sched/kel_sched.h"


using namespace kelfiles;

namespace {

// Builds a collective through one file handle and a list of entries kept in step with it. A begin
// function writes a header with offset 0, each add function appends bytes and records their
// position and size, and xpcoll_endwrite patches the header, appends the directory and closes the
// file. Write errors gather in c_writeerr and surface only in the result of xpcoll_endwrite. The
// merge half compares entries with files on disk: xpcoll_initmerge records what it finds and picks
// an action per entry, and the conflict counts are cached until c_stale is set.
const t_fourcc kColl = KEL_FOURCC_S("kl@c");
const t_fourcc kRsrc = KEL_FOURCC_S("rsrc");
const t_fourcc kExternal = KEL_FOURCC_S("iLaX");

// Stores the high byte first whatever the machine's own order, so 258 becomes 0, 0, 1, 2.
void put32(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

// A short write counts as an error just like a failed one. c_writeerr is only ever raised here, so
// one bad write marks the whole collective even if later ones succeed.
void write_bytes(t_xpcoll* c, const void* p, size_t n) {
    if (!c || !c->c_file || n == 0) return;
    t_atom_long count = t_atom_long(n);
    if (sysfile_write(c->c_file, &count, p) != 0 || count != t_atom_long(n)) c->c_writeerr = 1;
}

std::string lower_name(const char* s) { return xpcoll_lowername(s); }

long match_sniff(t_filehandle*, const unsigned char* buf, long, long available, t_atom_long, void*) {
    return available >= 4 && memcmp(buf, "kl@c", 4) == 0;
}

// The count is tested when the task runs, so a collective that has been referenced again by then
// is kept.
void release_task(t_xpcoll* c) {
    if (c->c_refcount <= 0) xpcoll_free(c);
}

// Where an entry's position or size would not fit the 32-bit fields, nothing is added.
bool fits32(t_xpcoll* c, int64_t pos, int64_t size, const char* name) {
    // The size is compared with the room left instead of adding the two. At position 4294967000 a
    // size of 295 still fits and 296 does not.
    if (pos >= 0 && size >= 0 && pos <= int64_t(UINT32_MAX) && size <= int64_t(UINT32_MAX) - pos) return true;
    post_error("%s: entry %s does not fit in a collective (4 GB at most)", c->c_name ? c->c_name->s_name : "", name ? name : "");
    c->c_writeerr = 1;
    return false;
}

// Callers must have passed pos and size through fits32, since both are cut to 32 bits here. The
// position is the one taken before the entry's bytes were written.
t_xpcentry* add_entry(t_xpcoll* c, const char* name, t_fourcc type, int64_t pos, int64_t size, long flags, uint32_t date) {
    t_xpcentry* e = xpcoll_newentry(c);
    if (!e) return nullptr;
    e->e_offset = uint32_t(pos);
    e->e_size = uint32_t(size);
    if (name) {
        e->e_name = gensym(name);
        // The name keeps its spelling for the directory and for file names; lookups go by this
        // separate key, which has to be made with the same function the lookup uses.
        e->e_key = gensym(lower_name(name).c_str());
    }
    e->e_type = type;
    e->e_flags = flags;
    e->e_date = date;
    return e;
}

// ---- merge queries ----

long isconflict(t_xpcentry* e) {
    // A disk date of 0 means no disk copy is known, so there is nothing to conflict with.
    if (!e->e_diskdate) return 0;
    if (e->e_diskdate != e->e_date) return 1;
    // With equal dates the size decides: 50 bytes against 60 is a conflict. Externals are exempt
    // because their disk copy is a folder, which has no comparable size.
    return e->e_type != kExternal && e->e_size != e->e_disksize;
}

// Recomputes both counts in one pass, and only when c_stale is set. Code that changes an entry's
// action, date or disk fields must set c_stale, or the old counts are returned.
void recount(t_xpcoll* c) {
    if (!c->c_stale) return;
    long n = 0, u = 0;
    for (t_xpcentry* e = c->c_entries; e; e = e->e_next)
        if (isconflict(e)) {
            ++n;
            if (e->e_mergeaction == 0) ++u;
        }
    c->c_numconflicts = n;
    c->c_numunresolved = u;
    c->c_stale = 0;
}

// These wrappers give the message names the same behaviour as the exported functions, so the logic
// stays in one place.
long m_numconflicts(t_xpcoll* c) { return xpcoll_numconflicts(c); }
long m_numunresolved(t_xpcoll* c) { return xpcoll_numunresolvedconflicts(c); }
long m_nummergeaction(t_xpcoll* c, long action) { return xpcoll_nummergeaction(c, action); }
long m_usedisk(t_xpcoll* c) { return xpcoll_nummergeaction(c, 3); }
long m_usecoll(t_xpcoll* c) { return xpcoll_nummergeaction(c, 2); }
long m_haslow(t_xpcoll* c) { return xpcoll_haslowpriority(c); }
long m_initmerge(t_xpcoll* c, long flags) { return xpcoll_initmerge(c, flags); }
void m_rename(t_xpcoll* c, const char* name, const char* newname) { xpcoll_renameentry(c, name, newname); }
long m_getflags(t_xpcoll* c, const char* name) { return xpcoll_getentryflags(c, name); }
void m_setflags(t_xpcoll* c, const char* name, long flags) { xpcoll_setentryflags(c, name, flags); }
// The path id arrives as a long from the message call and is narrowed to the short that path ids
// use.
long m_merge(t_xpcoll* c, t_object* owner, long path, const char* folder, long flags) { return xpcoll_merge(c, owner, short(path), folder, flags); }

long write_entry_file(t_xpcoll* c, t_xpcentry* e, const char* filename, short folder, t_fourcc type) {
    return xpcoll_entrytofile(c, e, filename, folder, type, false, "error creating file '%s' in temporary folder '%s'");
}

// A private folder made new inside another: 0 and its id.
long new_private_folder(short parent, const char* name, short* out) {
    *out = 0;
    if (!path_namesafe(name)) return -1;
    std::string posix = posix_join(parent, name);
    if (posix.empty()) return -1;
    // mkdir fails when the name is already taken, so a folder that someone else made is never
    // reused. Mode 0700 keeps other users out while files are written into it.
    if (::mkdir(posix.c_str(), 0700) != 0) return -1;
    *out = path_new_fromposix(posix.c_str());
    return *out ? 0 : -1;
}

// An external stored as an archive of its bundle: unpacked by the archiver class into a
// fresh folder (the archive's own top folder taken as the bundle when it has one), then
// named as asked, its library named after the bundle.
long unpack_zipped_extern(t_xpcoll* c, t_xpcentry* zip, const char* base, const char* collname, const char* destname,
                          short destpath, uint64_t date) {
    std::string dir = posix_join(destpath, "");
    // Both names lie in the destination folder, so the final rename stays within one folder tree
    // and need not copy. For base "foo" they are "foo-archive.zip" and "foo-unpacking".
    std::string archive = std::string(base) + "-archive.zip", stage = std::string(base) + "-unpacking";
    short stageid = 0;
    t_object* z = files_hooks()->archiver_new ? files_hooks()->archiver_new() : (t_object*)object_new(gensym("nobox"), gensym("kelzlib"));
    // Common exit for failures: it reports the reason, removes the archive and the unpacking
    // folder and frees the archiver. The error code passed to the removals keeps them from
    // throwing when a file was never made.
    auto fail = [&](const char* why) {
        post_error("%s: external in collective %s is stored as an archive that %s", base, collname ? collname : "", why);
        std::error_code ec;
        std::filesystem::remove(dir + "/" + archive, ec);
        std::filesystem::remove_all(dir + "/" + stage, ec);
        if (z) object_free(z);
        return -1L;
    };
    if (!z) return fail("cannot be unpacked without the archiver");
    if (dir.empty() || write_entry_file(c, zip, archive.c_str(), destpath, 0) != 0) return fail("could not be written out");
    path_forgetseen();   // the unpacking folder comes and goes
    if (new_private_folder(destpath, stage.c_str(), &stageid) != 0) return fail("has no place to unpack");
    std::string stagedir = dir + "/" + stage;
    if ((long)(intptr_t)object_method(z, gensym("unzip"), (dir + "/" + archive).c_str(), stagedir.c_str()) != 0)
        return fail("could not be unpacked");
    std::error_code ec;
    std::string bundle = stagedir;
    std::vector<std::string> tops;
    for (std::filesystem::directory_iterator it(stagedir, ec), end; !ec && it != end; it.increment(ec))
        tops.push_back(it->path().filename().string());
    // The archive's own folder is taken only if it is the sole top item and has at least one
    // character before ".klo". Otherwise the unpacking folder itself becomes the bundle.
    if (tops.size() == 1 && tops[0].size() > 4 && tops[0].compare(tops[0].size() - 4, 4, ".klo") == 0) bundle += "/" + tops[0];
    char stripped[MAX_PATH_CHARS];
    snprintf(stripped, sizeof stripped, "%s", destname);
    fileformat_stripsuffix(stripped, &kExternal, 1);
    // The library has to carry the bundle's name. If "foo.klo" is written out as "bar.klo", foo.so
    // is renamed to bar.so; a bar.so that is already there is left alone.
    std::string want = bundle + "/" + stripped + ".so", have = bundle + "/" + base + ".so";
    if (!std::filesystem::exists(want, ec) && std::filesystem::exists(have, ec)) std::filesystem::rename(have, want, ec);
    if (!std::filesystem::is_regular_file(want, ec)) return fail("holds no library");
    std::string target = dir + "/" + destname;
    // An existing target is refused, not replaced. The comma makes the error code of the rename
    // the value tested.
    if (std::filesystem::exists(target, ec) || (std::filesystem::rename(bundle, target, ec), ec)) return fail("could not be put in place");
    std::filesystem::remove(dir + "/" + archive, ec);
    // When the unpacking folder itself was renamed, nothing is left to remove here; when a folder
    // inside it was moved, this clears the rest.
    std::filesystem::remove_all(stagedir, ec);
    object_free(z);
    if (date) path_setfilemoddate(destname, destpath, date);
    return 0;
}

} // namespace

t_sniff_fn xpcoll_matchsniffer(void) { return &match_sniff; }

// A_CANT means the arguments are not checked by type, so senders must pass exactly what the
// wrapper's signature takes.
void xpcoll_addmergemessages(void) {
    c_addmess((method)m_initmerge, gensym("initmerge"), A_CANT, 0);
    c_addmess((method)m_numunresolved, gensym("numunresolvedconflicts"), A_CANT, 0);
    c_addmess((method)m_numconflicts, gensym("numconflicts"), A_CANT, 0);
    c_addmess((method)m_nummergeaction, gensym("nummergeaction"), A_CANT, 0);
    c_addmess((method)m_usedisk, gensym("nummergeactionusedisk"), A_CANT, 0);
    c_addmess((method)m_usecoll, gensym("nummergeactionusecollective"), A_CANT, 0);
    c_addmess((method)m_haslow, gensym("haslowpriority"), A_CANT, 0);
    c_addmess((method)m_merge, gensym("merge"), A_CANT, 0);
    c_addmess((method)m_rename, gensym("renameentry"), A_CANT, 0);
    c_addmess((method)m_getflags, gensym("getentryflags"), A_CANT, 0);
    c_addmess((method)m_setflags, gensym("setentryflags"), A_CANT, 0);
}

extern "C" {

// ---- chunks ----

KEL_API void xpcoll_writechunkheader(t_xpcoll* c, t_fourcc type, uint32_t size) {
    unsigned char h[8];
    put32(h, type);
    put32(h + 4, size);
    write_bytes(c, h, 8);
}

// Writes the header with size 0, lets fn write the body, then returns to fill in the real size.
// The size includes the 8 header bytes: a chunk starting at 100 with a 20-byte body ends at 128
// and gets size 28.
KEL_API void xpcoll_writechunk(t_xpcoll* c, t_fourcc type, t_xpcoll_writefn fn, void* arg) {
    if (!c || !c->c_file) return;
    int64_t start = 0, end = 0;
    sysfile_getpos_64(c->c_file, &start);
    xpcoll_writechunkheader(c, type, 0);
    if (fn) fn(c, arg);
    sysfile_getpos_64(c->c_file, &end);
    if (end - start > int64_t(UINT32_MAX)) c->c_writeerr = 1;
    if (sysfile_setpos_64(c->c_file, SYSFILE_FROMSTART, start) != 0) c->c_writeerr = 1;
    xpcoll_writechunkheader(c, type, uint32_t(end - start));
    // Going back to the end is what allows nesting: the next chunk follows on, and an enclosing
    // chunk reads its own end from this position.
    if (sysfile_setpos_64(c->c_file, SYSFILE_FROMSTART, end) != 0) c->c_writeerr = 1;
}

// A chunk of fixed size needs no seeking back; the 12 covers type, size and value.
KEL_API void xpcoll_writedirchunk(t_xpcoll* c, t_fourcc type, uint32_t value) {
    unsigned char b[12];
    put32(b, type);
    put32(b + 4, 12);
    put32(b + 8, value);
    write_bytes(c, b, 12);
}

KEL_API void xpcoll_writechunkstring(t_xpcoll* c, t_fourcc type, const char* text) {
    if (!text) text = "";
    size_t len = strlen(text);
    // Pads the text and its closing zero to a multiple of four. Length 6 makes 7 bytes plus 1 of
    // padding, so the chunk size is 16; length 3 needs no padding and gives 12.
    size_t pad = (4 - (len + 1) % 4) % 4;
    xpcoll_writechunkheader(c, type, uint32_t(8 + len + 1 + pad));
    static const char zeros[4] = {0, 0, 0, 0};
    write_bytes(c, text, len);
    write_bytes(c, zeros, 1 + pad);
}

// The offset tells where the directory starts, split into a high and a low half. It is 0 from the
// begin call until xpcoll_endwrite writes the header again, so the header must keep its 16 bytes
// or it would run into the first entry.
KEL_API void xpcoll_writeheader(t_xpcoll* c, uint64_t offset) {
    unsigned char b[16];
    put32(b, kColl);
    put32(b + 4, 16);
    put32(b + 8, uint32_t(offset >> 32));
    put32(b + 12, uint32_t(offset));
    write_bytes(c, b, 16);
}

// Writes one entry's fields as small chunks. Optional fields that are null or 0 get no chunk at
// all, while type, size, offset, version, flags and date are written for each entry.
KEL_API void xpcoll_writedirentry(t_xpcoll* c, t_xpcentry* e) {
    xpcoll_writedirchunk(c, KEL_FOURCC_S("type"), e->e_type);
    if (e->e_name) xpcoll_writechunkstring(c, KEL_FOURCC_S("fnam"), e->e_name->s_name);
    xpcoll_writedirchunk(c, KEL_FOURCC_S("sz32"), e->e_size);
    xpcoll_writedirchunk(c, KEL_FOURCC_S("of32"), e->e_offset);
    xpcoll_writedirchunk(c, KEL_FOURCC_S("vers"), uint32_t(e->e_version));
    if (e->e_type == kRsrc) {
        xpcoll_writedirchunk(c, KEL_FOURCC_S("rsrc"), e->e_restype);
        // Going through int32_t keeps the sign of a negative resource id: -1 is stored as
        // 0xFFFFFFFF.
        xpcoll_writedirchunk(c, KEL_FOURCC_S("rsid"), uint32_t(int32_t(e->e_resid)));
        if (e->e_resname) xpcoll_writechunkstring(c, KEL_FOURCC_S("rnam"), e->e_resname->s_name);
    }
    if (e->e_author) xpcoll_writechunkstring(c, KEL_FOURCC_S("auth"), e->e_author->s_name);
    if (e->e_creator) xpcoll_writedirchunk(c, KEL_FOURCC_S("crea"), e->e_creator);
    if (e->e_creatorversion) xpcoll_writedirchunk(c, KEL_FOURCC_S("cvrs"), uint32_t(e->e_creatorversion));
    if (e->e_compression) xpcoll_writedirchunk(c, KEL_FOURCC_S("comp"), uint32_t(e->e_compression));
    xpcoll_writedirchunk(c, KEL_FOURCC_S("flag"), uint32_t(e->e_flags));
    xpcoll_writedirchunk(c, KEL_FOURCC_S("mdat"), e->e_date);
}

KEL_API void xpcoll_writeentry(t_xpcoll* c, void* entry) { xpcoll_writedirentry(c, (t_xpcentry*)entry); }

// Runs as the body of the "dlst" chunk, so each "dire" chunk nests in it and fills in its own size
// before the outer one does.
KEL_API void xpcoll_writedirectory(t_xpcoll* c, void*) {
    for (t_xpcentry* e = c->c_entries; e; e = e->e_next) xpcoll_writechunk(c, KEL_FOURCC_S("dire"), &xpcoll_writeentry, e);
}

// ---- writing ----

KEL_API long xpcoll_beginwrite(const char* name, short path, t_xpcoll** coll) {
    if (coll) *coll = nullptr;
    t_filehandle* f = nullptr;
    // Cleared so that an old error is not reported for a failure that set none. It is read again
    // before anything is posted, since posting could change it.
    errno = 0;
    long err = path_createsysfile(name, path, kColl, &f);
    if (err) {
        int why = errno;
        post_error("%s: can't create file: %s", name ? name : "", why ? std::strerror(why) : "not a file that can be made");
        return -1;
    }
    if (xpcoll_beginwritetofilehandle(name, path, f, coll) != 0) {
        // The function above leaves the handle open when it fails, so it is closed here. After
        // success the collective holds it, and xpcoll_endwrite closes it.
        sysfile_close(f);
        return -1;
    }
    return 0;
}

KEL_API long xpcoll_beginwritetofilehandle(const char* name, short path, t_filehandle* file, t_xpcoll** coll) {
    if (!file || !coll) return -1;
    // Whatever the file held is cut off, so no old bytes can remain behind a shorter collective.
    sysfile_seteof_64(file, 0);
    sysfile_setpos_64(file, SYSFILE_FROMSTART, 0);
    t_xpcoll* c = xpcoll_create(name ? gensym(name) : gensym(""), path, file, 0);
    if (!c) return -1;
    xpcoll_writeheader(c, 0);
    *coll = c;
    return 0;
}

// Appends the bytes of a memory handle at the current file position. A write error still yields an
// entry, so a non-null result does not prove that the bytes arrived; xpcoll_endwrite reports that.
KEL_API t_xpcentry* xpcoll_addhandle(t_xpcoll* c, char** handle, const char* name, t_fourcc type, t_fourcc restype, long resid, long flags, uint32_t date) {
    if (!c || !c->c_file || !handle) return nullptr;
    int64_t pos = 0;
    sysfile_getpos_64(c->c_file, &pos);
    int64_t size = sysmem_handlesize(handle);
    // Checked before writing, so an entry that is too large leaves the file and the list as they
    // were.
    if (!fits32(c, pos, size, name)) return nullptr;
    write_bytes(c, *handle, size_t(size));
    // A nonzero resource type also marks the entry as hidden.
    t_xpcentry* e = add_entry(c, name, type, pos, size, restype ? flags | XPCENTRY_HIDDEN : flags, date);
    if (e) {
        e->e_restype = restype;
        e->e_resid = short(resid);
    }
    return e;
}

KEL_API t_xpcentry* xpcoll_addfilehandle(t_xpcoll* c, const char* name, t_filehandle* file, t_fourcc type, uint32_t date, long flags) {
    if (!c || !c->c_file || !file) return nullptr;
    int64_t pos = 0, from = 0, eof = 0;
    sysfile_getpos_64(c->c_file, &pos);
    sysfile_getpos_64(file, &from);
    sysfile_geteof_64(file, &eof);
    // Copying starts at the source's current position, not at its beginning: at 200 of 1000 bytes,
    // 800 are taken. A position at or past the end gives an empty entry.
    int64_t size = eof > from ? eof - from : 0;   // what is copied is what the entry holds
    if (!fits32(c, pos, size, name)) return nullptr;
    if (size > 0 && sysfile_spoolcopy_64(file, c->c_file, size) != 0) c->c_writeerr = 1;
    return add_entry(c, name, type, pos, size, flags, date);
}

// The position on entry is the end of the data and becomes the directory offset in the header.
// Nothing may be added afterwards, as c_file is null and the add functions then return null.
KEL_API long xpcoll_endwrite(t_xpcoll* c) {
    if (!c || !c->c_file) return -1;
    int64_t end = 0;
    sysfile_getpos_64(c->c_file, &end);
    if (sysfile_setpos_64(c->c_file, SYSFILE_FROMSTART, 0) != 0) c->c_writeerr = 1;
    xpcoll_writeheader(c, uint64_t(end));
    if (sysfile_setpos_64(c->c_file, SYSFILE_FROMSTART, end) != 0) c->c_writeerr = 1;
    xpcoll_writechunk(c, KEL_FOURCC_S("dlst"), &xpcoll_writedirectory, nullptr);
    // The clock must go before the file is given up, so that no release task stays pending for a
    // finished collective.
    if (c->c_releaseclock) {
        clock_free(c->c_releaseclock);
        c->c_releaseclock = nullptr;
    }
    xpcoll_clearneverrelease(c->c_file);
    // The close result counts too, because buffered data may fail to reach the disk only at that
    // point.
    if (sysfile_close(c->c_file) != 0) c->c_writeerr = 1;
    c->c_file = nullptr;
    return c->c_writeerr ? -1 : 0;
}

// ---- memory collectives ----

KEL_API t_xpcoll* xpcoll_fromnameddata(char** data, long flag, const char* name) {
    // A collective already known by that name is returned as it is, even when data is null or flag
    // is 0.
    if (t_xpcoll* c = xpcoll_fromname(name)) return c;
    if (!data || !flag || !name) return nullptr;
    short vol = 0;
    if (xpcoll_nextvolume(&vol) != 0) return nullptr;
    t_handle mem = sysmem_newhandleclear(16);
    t_filehandle* f = nullptr;
    if (!mem || sysfile_openhandle(mem, SYSFILE_WRITEABLE | SYSFILE_OPENRESIZE | SYSFILE_NEVERRELEASE | SYSFILE_OWNEDMEM, &f) != 0) {
        if (mem) sysmem_freehandle(mem);
        return nullptr;
    }
    // The handle is ours: once the collective lets go of the file, the file frees it.
    t_xpcoll* c = xpcoll_create(symbol_unique(), XPCOLL_MEMORYPATH, f, vol);
    if (!c) {
        sysfile_close(f);
        return nullptr;
    }
    c->c_releaseclock = clock_new(c, (method)release_task);
    t_filehandle* src = nullptr;
    // The source handle is opened without the owned-memory flag, unlike the collective's own. If
    // it can't be opened, the collective is still returned, without an entry.
    if (sysfile_openhandle(data, 0, &src) == 0) {
        char suffix[256];
        fileformat_suffix(name, suffix);
        t_fourcc type = suffix[0] ? fileformat_suffixtotype(gensym(suffix)) : 0;
        xpcoll_addfilehandle(c, name, src, type, 0, 0);
        sysfile_close(src);
    }
    return c;
}

// ---- externals ----

KEL_API long xpcoll_writemachoextern(t_xpcoll* c, t_xpcentry* entry, const char* collname, const char* destname, short destpath, long setdate) {
    if (!c || !entry || !destname || !entry->e_name) return -1;
    t_filehandle* whole = nullptr;
    // Opened only to learn whether the entry can be read, and closed at once; the bundle is built
    // from its parts.
    if (long err = xpcoll_openentry(c, entry, &whole)) return err;
    sysfile_close(whole);
    char base[MAX_PATH_CHARS];
    snprintf(base, sizeof base, "%s", entry->e_name->s_name);
    fileformat_stripsuffix(base, &kExternal, 1);
    // The parts are entries named after the external without its suffix: "foo.klo" has
    // "foo/executable", "foo/plist" and so on.
    auto sub = [&](const char* part) {
        std::string n = std::string(base) + "/" + part;
        return xpcoll_getnamedentry(c, n.c_str());
    };
    // A zipped form takes precedence over separate parts. Date 0 tells the unpacker to leave the
    // modification date alone.
    if (t_xpcentry* zip = sub("zipfile")) return unpack_zipped_extern(c, zip, base, collname, destname, destpath, setdate ? entry->e_date : 0);
    t_xpcentry* exe = sub("executable");
    if (!exe) return -1;
    t_xpcentry* plist = sub("plist");
    t_xpcentry* rsrc = sub("resource");
    std::string prefix = std::string(base) + "/resfile/";
    std::vector<t_xpcentry*> resfiles;
    for (t_xpcentry* e = c->c_entries; e; e = e->e_next)
        if (e->e_name && strstr(e->e_name->s_name, prefix.c_str())) resfiles.push_back(e);
    // The Linux bundle: <name>.klo/<name>.so, Info.json and Resources/.
    short bundle = 0;
    if (new_private_folder(destpath, destname, &bundle) != 0) {
        post_error("%s: can't make the bundle folder %s", base, destname);
        return -1;
    }
    std::string so = std::string(base) + ".so";
    char stripped[MAX_PATH_CHARS];
    snprintf(stripped, sizeof stripped, "%s", destname);
    fileformat_stripsuffix(stripped, &kExternal, 1);
    so = std::string(stripped) + ".so";
    // Only the library decides the result. Later failures with the plist or the resources leave a
    // usable bundle and still return 0.
    long r = write_entry_file(c, exe, so.c_str(), bundle, 0);
    if (r == 0 && plist) {
        if (write_entry_file(c, plist, "Info.json", bundle, 0) != 0)
            post_error("%s: error opening Info.plist in collective", base);
    }
    if (r == 0 && (rsrc || !resfiles.empty())) {
        short res = 0;
        if (new_private_folder(bundle, "Resources", &res) == 0) {
            if (rsrc && write_entry_file(c, rsrc, (std::string(stripped) + ".rsrc").c_str(), res, 0) != 0)
                post_error("%s: error opening Resource file in collective", base);
            for (t_xpcentry* e : resfiles) {
                // The text after the prefix becomes the file name, so "foo/resfile/icon.png" is
                // written as "icon.png". What remains must be one plain component, or
                // xpcoll_entrytofile refuses it.
                const char* after = strstr(e->e_name->s_name, prefix.c_str()) + prefix.size();
                write_entry_file(c, e, after, res, 0);
            }
        }
    }
    // Set last, because creating files inside a folder changes the folder's modification date.
    if (r == 0 && setdate && entry->e_date) path_setfilemoddate(destname, destpath, entry->e_date);
    return r == 0 ? 0 : -1;
}

// ---- merge queries ----

KEL_API long xpcentry_isconflict(t_xpcentry* e) { return e ? isconflict(e) : 0; }
KEL_API long xpcentry_isunresolvedconflict(t_xpcentry* e) { return e && isconflict(e) && e->e_mergeaction == 0; }
KEL_API long xpcentry_mergeaction(t_xpcentry* e) { return e ? e->e_mergeaction : 0; }
KEL_API void xpcentry_setmergeaction(t_xpcentry* e, long action) {
    if (!e) return;
    e->e_mergeaction = action;
    // The action decides whether a conflict counts as unresolved, so the cached counts no longer
    // hold.
    if (e->e_coll) e->e_coll->c_stale = 1;
}

KEL_API long xpcoll_numconflicts(t_xpcoll* c) {
    if (!c) return 0;
    recount(c);
    return c->c_numconflicts;
}

KEL_API long xpcoll_numunresolvedconflicts(t_xpcoll* c) {
    if (!c) return 0;
    recount(c);
    return c->c_numunresolved;
}

// Counts by walking the list each time, so it does not depend on c_stale. A null collective gives
// 0.
KEL_API long xpcoll_nummergeaction(t_xpcoll* c, long action) {
    long n = 0;
    for (t_xpcentry* e = c ? c->c_entries : nullptr; e; e = e->e_next) n += e->e_mergeaction == action;
    return n;
}

KEL_API long xpcoll_haslowpriority(t_xpcoll* c) {
    for (t_xpcentry* e = c ? c->c_entries : nullptr; e; e = e->e_next)
        if (e->e_flags & XPCENTRY_LOWPRIORITY) return 1;
    return 0;
}

// Compares each entry with the file the search path finds and picks its action. In the result, bit
// 1 says that some low-priority entry was examined, bit 2 that one of them has no disk copy.
// Without bit 1 in mergeflags, main entries get action 1 and are not looked up.
KEL_API long xpcoll_initmerge(t_xpcoll* c, long mergeflags) {
    if (!c) return 0;
    long result = 0;
    for (t_xpcentry* e = c->c_entries; e; e = e->e_next) {
        if ((e->e_flags & XPCENTRY_MAIN) && !(mergeflags & 1)) {
            e->e_mergeaction = 1;
            continue;
        }
        bool low = (e->e_flags & XPCENTRY_LOWPRIORITY) != 0;
        if (low) result |= 1;
        char name[MAX_PATH_CHARS];
        // The lookup is handed a local copy, so it can't alter the text of a symbol that others
        // share.
        snprintf(name, sizeof name, "%s", e->e_name ? e->e_name->s_name : "");
        short vol = 0;
        t_fourcc type = 0;
        // Only a find with a volume id of 0 or below counts as a disk copy. Otherwise the disk
        // fields are cleared and the collective's copy is the one to use.
        if (!name[0] || locatefile_extended_flags(name, &vol, &type, &e->e_type, 1, 1) != 0 || vol > 0) {
            e->e_diskdate = 0;
            e->e_diskpath = 0;
            e->e_mergeaction = 2;
            if (low) result |= 2;
            continue;
        }
        uint64_t created = 0, modified = 0, accessed = 0, size = 0;
        path_getfiledatesandsize(name, vol, &created, &modified, &accessed, &size);
        // The current project may want its own (disk) copy of the file.
        long preferred = kelfiles::project_wants_disk_copy(name) ? 3 : 2;
        // The action is chosen anew only if the disk file changed since the last call. Running
        // this again therefore keeps a choice made through xpcentry_setmergeaction while date and
        // size stay the same.
        if (uint32_t(modified) != e->e_diskdate || uint32_t(size) != e->e_disksize) {
            e->e_diskdate = uint32_t(modified);
            e->e_disksize = uint32_t(size);
            e->e_mergeaction = low ? 1 : preferred;
        }
        e->e_diskpath = vol;
        // These two cases override any earlier choice: without a disk date the collective's copy
        // is written, and with matching date and size there is nothing to do. Size is not compared
        // for externals, as in isconflict.
        if (e->e_diskdate == 0) e->e_mergeaction = 2;
        else if (e->e_diskdate == e->e_date && (e->e_type == kExternal || e->e_size == e->e_disksize)) e->e_mergeaction = 1;
    }
    // Dates, sizes and actions may all have changed, so the next count query has to recount.
    c->c_stale = 1;
    return result;
}

} // extern "C"
