// Collectives: reading the chunked directory, the registry of open collectives and
// their volume ids, looking entries up, opening them as file handles, loading the
// entries marked for loading and copying assets out. The file is untrusted: every
// size and offset is checked against what is there before it is used.
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "data/kel_charset.h"
#include "files/collective_internal.h"
#include "files/files_internal.h"
#include "files/kel_collective.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel_eventcontext.h"
#include "kernel/kel_legacy.h"
#include "kernel/kel_loader.h"
#include "kernel/kel_attr.h"
#include "files/kel_files_hooks.h"
#include "sched/kel_sched.h"


using namespace kelfiles;

namespace {

// Lets one file that packs many be used like a folder: a volume id stands for the collective, and
// a name with that id leads to an entry. The two openers take an id, build and register the
// object, fill its entry list from the directory, then load the marked entries or just copy assets
// out. Lookups walk the registry, and xpcoll_openentry turns the entry found into a file handle
// that holds a reference on its collective. The registry, the id counter and the temporary folder
// are shared by the whole process. xpcoll_init belongs before the first open, since it resets the
// counter and the folder state.
const t_fourcc kColl = KEL_FOURCC_S("kl@c");
const t_fourcc kDlst = KEL_FOURCC_S("dlst");
const t_fourcc kDire = KEL_FOURCC_S("dire");
const t_fourcc kText = KEL_FOURCC_S("TEXT");
const t_fourcc kJson = KEL_FOURCC_S("JSON");
const t_fourcc kKelb = KEL_FOURCC_S("kelb");
const t_fourcc kExternal = KEL_FOURCC_S("iLaX");

t_class* s_coll_class = nullptr;
t_class* s_entry_class = nullptr;
// Made by colls() at first use and not deleted here, so a collective freed late in the run can
// still take itself off the list.
std::vector<t_xpcoll*>* s_colls = nullptr;
// Ids are positive, so one short can name either a collective (above 0) or a disk folder (0 or
// below). xpcoll_openfile tells the two apart by that sign.
short s_nextvol = 10;
// 0 means no folder. Read it through coll_tempfolder() or xpcoll_temppath(), since it is not
// filled until one of them has run.
short s_temppath = 0;
std::string s_tempposix;
bool s_temptried = false;
bool s_debug = false;
bool s_allowexternals = false;

// Go through this rather than s_colls, which is null until the first call.
std::vector<t_xpcoll*>& colls() {
    if (!s_colls) s_colls = new std::vector<t_xpcoll*>;
    return *s_colls;
}

void trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 1023 characters is cut. The finished text is passed on as an argument to "%s", so a
// percent sign in an entry name is not taken for a format.
void trace(const char* fmt, ...) {
    if (!s_debug) return;
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    cpost("%s", buf);
}

// Four characters and the closing zero make the five bytes. A zero code gets a readable word, as
// its characters would print as nothing.
std::string code_text(t_fourcc c) {
    if (!c) return "<zero>";
    char s[5];
    fileformat_typetostring(c, s);
    return s;
}

const char* coll_name(t_xpcoll* c) { return c && c->c_name ? c->c_name->s_name : "unknown"; }

void coll_free_fn(t_xpcoll* c);
// Bound to the messages fopen and fclose in coll_setup, so a holder that knows only a plain object
// can take and drop references on the collective.
void coll_fopen(t_xpcoll* c) { xpcoll_reference(c); }
void coll_fclose(t_xpcoll* c) { xpcoll_dereference(c); }
// An entry owns nothing: its names are symbols and its collective pointers are borrowed.
void entry_free_fn(t_xpcentry*) {}

void coll_setup() {
    c_new(gensym("xpcoll"), (method)coll_free_fn, sizeof(t_xpcoll), 0, 0);
    c_addmess((method)coll_fopen, gensym("fopen"), A_CANT, 0);
    c_addmess((method)coll_fclose, gensym("fclose"), A_CANT, 0);
    xpcoll_addmergemessages();
}
void entry_setup() { c_new(gensym("xpcentry"), (method)entry_free_fn, sizeof(t_xpcentry), 0, 0); }

// The collectives' temporary folder "klt" in the application's, private to this user;
// made at the first call (one try a run), false when there is none.
bool coll_tempfolder() {
    // The flag is set before the attempt, so a failure is remembered as well: later calls return
    // the same answer without trying or posting again, until xpcoll_init clears it.
    if (s_temptried) return s_temppath != 0;
    s_temptried = true;
    short temp = path_tempfolder();
    std::string parent = temp ? posix_of(temp) : std::string();
    if (parent.empty()) {
        cpost("error locating temporary folder\n");
        return false;
    }
    std::string klt = parent + "/klt";
    // EEXIST is accepted because the folder outlives a run; the check below then decides whether
    // the folder found there can be used.
    if (::mkdir(klt.c_str(), 0700) != 0 && errno != EEXIST) {
        cpost("error %d creating folder '%s' in '%s'\n", errno, "klt", parent.c_str());
        return false;
    }
    struct stat st;
    // lstat looks at the name itself, so a symbolic link fails the directory test even when it
    // points to a folder. The folder must also belong to this user; the chmod after this narrows
    // one that was left with wider rights.
    if (::lstat(klt.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        cpost("error %d creating folder '%s' in '%s'\n", -1, "klt", parent.c_str());
        return false;
    }
    ::chmod(klt.c_str(), 0700);
    s_tempposix = klt;
    s_temppath = path_new_fromposix(klt.c_str());
    // A probe that the folder takes files: nothing reads it back, so it is written plainly,
    // not through the safe writer, whose disk flushes cost milliseconds.
    std::string probe = klt + "/oobo";
    // O_TRUNC lets a probe left by an earlier run be reused, and O_NOFOLLOW makes the open fail if
    // the name is a link, so no file elsewhere is emptied.
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    char zero = 0;
    // A failed probe is only reported. The return value rests on s_temppath alone, so callers can
    // still be given the folder.
    bool wrote = fd >= 0 && ::write(fd, &zero, 1) == 1;
    if (fd >= 0 && ::close(fd) != 0) wrote = false;
    if (!wrote) cpost("could not write file in temporary folder '%s'\n", klt.c_str());
    return s_temppath != 0;
}

// The instance folder: "<name without its last suffix>_coll_<unique>", private to us.
void make_instance_folder(t_xpcoll* c) {
    // Stays 0 on each failure below, and the code that writes into the folder tests for 0 first.
    c->c_instancepath = 0;
    if (!coll_tempfolder() || s_tempposix.empty()) return;
    std::string base = c->c_name && *c->c_name->s_name ? c->c_name->s_name : "coll";
    // Only the last suffix goes: "set.v2.klc" gives "set.v2". A dot in first place is kept, since
    // cutting there would leave an empty name.
    size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    // A name that cannot stand as a single file name, or is over 128 characters, is replaced; the
    // unique part added below is what tells folders apart.
    if (!path_namesafe(base.c_str()) || base.size() > 128) base = "coll";
    for (int tries = 0; tries < 16; ++tries) {
        t_symbol* u = symbol_unique();
        std::string posix = s_tempposix + "/" + base + "_coll_" + u->s_name;
        // mkdir is both the test and the claim: it fails if the name exists, so two processes
        // cannot end up with the same folder. Just EEXIST leads to another try with a new unique
        // symbol; other errors would only repeat.
        if (::mkdir(posix.c_str(), 0700) == 0) {
            c->c_instancepath = path_new_fromposix(posix.c_str());
            return;
        }
        if (errno != EEXIST) return;
    }
}

void delete_instance_folder(t_xpcoll* c) {
    if (!c->c_instancepath) return;
    std::string posix = posix_of(c->c_instancepath);
    // Removal is recursive, so the path must lie below the collectives' folder. The slash is part
    // of the comparison: with "/tmp/klt" as the root, "/tmp/klt/a" passes and "/tmp/klt2/a" does
    // not. When s_tempposix is empty nothing is removed.
    if (!posix.empty() && !s_tempposix.empty() && posix.compare(0, s_tempposix.size() + 1, s_tempposix + "/") == 0) {
        std::error_code ec;
        // The remove_all below takes an error code, so a file that cannot be deleted raises no
        // exception while an object is being freed.
        path_forgetseen();
        std::filesystem::remove_all(posix, ec);
    }
    c->c_instancepath = 0;
}

std::string lower_name(const char* s) { return xpcoll_lowername(s); }

// ---- chunks ----

struct Chunk {
    std::vector<unsigned char> own;   // the payload of a top-level chunk
    // Points into own for a top-level chunk and into the parent's bytes for a child. The parent
    // must therefore outlive its children and must not be read into again while they are in use.
    const unsigned char* data = nullptr;
    uint32_t size = 0;                // the whole chunk, header included
    t_fourcc type = 0;
    int64_t filepos = 0;
    uint32_t pos = 0;                 // read position in the payload
    // Needs size to be at least 8, or the unsigned subtraction wraps: a fresh Chunk with size 0
    // would give 4294967288. Both readers refuse smaller sizes before they store or use one.
    uint32_t payload() const { return size - 8; }
};

// Most significant byte first: 00 00 01 02 gives 258. Built from single bytes, it works at
// unaligned positions and on either byte order.
uint32_t be32(const unsigned char* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// 0 read, 1 no further chunk, else an error code.
long read_top(t_filehandle* f, Chunk& c) {
    int64_t pos = 0, eof = 0;
    if (sysfile_getpos_64(f, &pos) || sysfile_geteof_64(f, &eof)) return -1;
    // Fewer than eight bytes left cannot hold a header, so this counts as the end and not as an
    // error.
    if (pos + 8 > eof) return 1;
    unsigned char h[8];
    t_atom_long n = 8;
    if (long err = sysfile_read(f, &n, h)) return err;
    if (n != 8) return 1;
    c.type = be32(h);
    c.size = be32(h + 4);
    c.filepos = pos + 8;
    // The size is tested against 8 first, so the subtraction cannot go negative. With the end at
    // 100 and the header at 20, the payload starts at 28 and a size of 80 just fits, while 81 is
    // refused. This also keeps the allocation below within the file's length.
    if (c.size < 8 || int64_t(c.size) - 8 > eof - c.filepos) return 1;
    try {
        // The payload can run to gigabytes in a large file, so a failed allocation is turned into
        // an error code here and does not travel up through the C interface.
        c.own.resize(c.payload());
    } catch (...) {
        return -108;
    }
    n = c.payload();
    if (n > 0) {
        if (long err = sysfile_read(f, &n, c.own.data())) return err;
        // The file promised these bytes a moment ago, so a short read is an error and not the end
        // of the chunks.
        if (n != t_atom_long(c.payload())) return -39;
    }
    c.data = c.own.data();
    c.pos = 0;
    return 0;
}

bool read_child(Chunk& parent, Chunk& c) {
    // The position is compared before the subtraction, which would otherwise wrap to a huge
    // remainder.
    if (parent.pos >= parent.payload() || parent.payload() - parent.pos < 8) return false;
    const unsigned char* h = parent.data + parent.pos;
    uint32_t size = be32(h + 4);
    // With a payload of 40 and the position at 16, 24 bytes are left and 16 after the header, so a
    // size of 24 fits and 25 does not. A child that does not fit ends the walk just as a finished
    // parent does.
    if (size < 8 || size - 8 > parent.payload() - parent.pos - 8) return false;
    c.type = be32(h);
    c.size = size;
    c.data = h + 8;
    c.filepos = parent.filepos + parent.pos + 8;
    c.pos = 0;
    // Children follow one another without padding. The size is at least 8, so the position moves
    // on and the callers' loops come to an end.
    parent.pos += size;
    return true;
}

bool read_long(Chunk& c, uint32_t* out) {
    // On false, neither the position nor the caller's value has changed, so a field too short for
    // its number keeps its default.
    if (c.pos > c.payload() || c.payload() - c.pos < 4) return false;
    *out = be32(c.data + c.pos);
    c.pos += 4;
    return true;
}

// The closing zero may be missing, in which case the string ends with the payload. False means
// there was no byte left to read; an empty string still returns true.
bool read_string(Chunk& c, std::string& out) {
    out.clear();
    if (c.pos >= c.payload()) return false;
    const unsigned char* p = c.data + c.pos;
    uint32_t left = c.payload() - c.pos;
    uint32_t len = 0;
    while (len < left && p[len]) ++len;
    // Only 511 bytes are kept, but the position below moves past the full length, so what follows
    // is still read from the right place.
    out.assign((const char*)p, std::min<uint32_t>(len, 511));
    // Strings are padded to four bytes: "abcde" at position 0 ends at 6 with its zero and the next
    // read starts at 8. The clamp covers a last string whose padding is absent. A payload is at
    // most 4294967287 bytes, so these sums cannot wrap.
    uint32_t next = c.pos + len + 1;
    next = (next + 3) & ~3u;
    c.pos = std::min(next, c.payload());
    bool ascii = true;
    for (unsigned char ch : out) ascii = ascii && ch < 0x80;
    // Plain ASCII skips the conversion. Otherwise the conformed text replaces the raw bytes and is
    // cut to 511 again, since it can come out longer; if the conversion fails, the raw bytes stay.
    if (!ascii) {
        char* conformed = nullptr;
        long n = 0;
        if (kelstring_conform(out.c_str(), long(out.size()), &conformed, &n) == 0 && conformed) {
            out.assign(conformed, size_t(n));
            if (out.size() > 511) out.resize(511);
        }
        if (conformed) sysmem_freeptr(conformed);
    }
    return true;
}

void read_dire(t_xpcoll* coll, Chunk& dire) {
    // The entry joins the list before its fields are read, so a chunk with few or no known fields
    // still leaves one. Without a name its key stays null and no name lookup matches it. Fields
    // may come in any order, and a repeated one overwrites the earlier.
    t_xpcentry* e = xpcoll_newentry(coll);
    Chunk v;
    while (read_child(dire, v)) {
        uint32_t x = 0;
        std::string s;
        switch (v.type) {
        case KEL_FOURCC_S("type"):
            if (read_long(v, &x)) {
                // One code is stored as another, so a later search by type has to ask for iLaF;
                // asking for xcfm would not find the entry.
                e->e_type = x == KEL_FOURCC_S("xcfm") ? KEL_FOURCC_S("iLaF") : x;
                trace("  filetype: %s\n", code_text(e->e_type).c_str());
            }
            break;
        case KEL_FOURCC_S("fnam"):
            if (read_string(v, s)) {
                e->e_name = gensym(s.c_str());
                // The name keeps its spelling for files and messages, while the key is what
                // lookups compare. Both must change together, as in xpcoll_renameentry.
                e->e_key = gensym(lower_name(s.c_str()).c_str());
                trace("  filename: %s\n", s.c_str());
            }
            break;
        case KEL_FOURCC_S("sz32"):
            if (read_long(v, &x)) e->e_size = x, trace("  size: %ld\n", long(x));
            break;
        case KEL_FOURCC_S("of32"):
            if (read_long(v, &x)) e->e_offset = x, trace("  offset: %ld\n", long(x));
            break;
        case KEL_FOURCC_S("vers"):
            if (read_long(v, &x)) {
                // The step through int32_t keeps the sign where long has 64 bits: ffffffff becomes
                // -1 and not 4294967295. Flags, by contrast, are widened without a sign.
                e->e_version = long(int32_t(x));
                if (x) trace("  version: %ld\n", e->e_version);
            }
            break;
        case KEL_FOURCC_S("flag"):
            if (read_long(v, &x)) {
                e->e_flags = long(x);
                if (x) trace("  item flags: %lx\n", (unsigned long)x);
            }
            break;
        case KEL_FOURCC_S("mdat"):
            if (read_long(v, &x)) {
                e->e_date = x;
                if (!x) trace("  file mod date is zero\n");
                else trace("  file mod date: %lu\n", (unsigned long)x);
            }
            break;
        case KEL_FOURCC_S("rsrc"):
            if (read_long(v, &x)) e->e_restype = x, trace("  resource type: %s\n", code_text(x).c_str());
            break;
        case KEL_FOURCC_S("rsid"):
            // Only the low 16 bits are kept, so 65537 is stored as 1.
            if (read_long(v, &x)) e->e_resid = short(x), trace("  resource id: %d\n", int(short(x)));
            break;
        case KEL_FOURCC_S("rnam"):
            if (read_string(v, s)) e->e_resname = gensym(s.c_str()), trace("  resource name: %s\n", s.c_str());
            break;
        case KEL_FOURCC_S("auth"):
            if (read_string(v, s)) e->e_author = gensym(s.c_str()), trace("  author info: %s\n", s.c_str());
            break;
        case KEL_FOURCC_S("crea"):
            if (read_long(v, &x)) e->e_creator = x, trace("  creator type: %s\n", code_text(x).c_str());
            break;
        case KEL_FOURCC_S("cvrs"):
            if (read_long(v, &x)) e->e_creatorversion = long(int32_t(x)), trace("  creator version: %d\n", int(int32_t(x)));
            break;
        case KEL_FOURCC_S("comp"):
            if (read_long(v, &x)) e->e_compression = long(int32_t(x)), trace("  compression data: %lx\n", (unsigned long)x);
            break;
        case KEL_FOURCC_S("cksm"):
            if (read_long(v, &x)) e->e_checksum = long(int32_t(x)), trace("  checksum: %ld\n", long(int32_t(x)));
            break;
        // An unknown field needs no skipping, as read_child has already moved the parent past it.
        default:
            break;
        }
    }
    trace("-------\n");
}

// The key must already be in lower case; callers make it once and pass it for each entry. A null
// name asks for the main entry, and a hidden entry answers to neither.
bool visible_match(t_xpcentry* e, const char* name, const std::string& key) {
    if (e->e_flags & XPCENTRY_HIDDEN) return false;
    if (!name) return (e->e_flags & XPCENTRY_MAIN) != 0;
    return e->e_key && key == e->e_key->s_name;
}

// On success the collective owns the file and coll_free_fn closes it, unless c_file is set to null
// first. On null the file is still the caller's. The count starts at 0 and finish_open raises it
// to 1.
t_xpcoll* coll_new(t_symbol* name, short path, t_filehandle* file, short volid) {
    auto* c = (t_xpcoll*)obj_new(&s_coll_class, (method)coll_setup);
    if (!c) return nullptr;
    c->c_name = name;
    c->c_entries = nullptr;
    c->c_volid = volid;
    c->c_path = path;
    c->c_file = file;
    c->c_loadarg = 0;
    c->c_loaddata = nullptr;
    c->c_resfile = 0;
    c->c_loading = 0;
    c->c_refcount = 0;
    c->c_client = nullptr;
    c->c_clientfn = nullptr;
    c->c_lookupflags = 0;
    c->c_numconflicts = c->c_numunresolved = 0;
    c->c_stale = 1;
    c->c_releaseclock = nullptr;
    c->c_writeerr = 0;
    // Registered before the directory is read, so an opener that fails later must go through
    // xpcoll_free, which takes it off the list again.
    colls().push_back(c);
    make_instance_folder(c);
    return c;
}

// Volume ids are never reused; the memory-collective marker and beyond are refused.
long next_volume(short* out) {
    // Because ids are not handed out twice, an id kept after its collective has closed finds
    // nothing rather than a different collective. The highest id given is XPCOLL_MEMORYPATH - 2.
    if (s_nextvol >= XPCOLL_MEMORYPATH - 1) {
        post_error("collective: too many collectives opened");
        return -1;
    }
    *out = s_nextvol++;
    return 0;
}

void free_entries(t_xpcoll* c) {
    t_xpcentry* e = c->c_entries;
    while (e) {
        // Read before the free, since the link lies inside the object that goes away.
        t_xpcentry* next = e->e_next;
        freeobject((t_object*)e);
        e = next;
    }
    c->c_entries = nullptr;
}

void coll_free_fn(t_xpcoll* c) {
    // Taken off the registry first, so that no lookup made while the rest is torn down can return
    // it. The clock goes next, before it could fire on a freed object.
    auto& v = colls();
    for (auto it = v.begin(); it != v.end(); ++it)
        if (*it == c) {
            v.erase(it);
            break;
        }
    free_entries(c);
    if (c->c_releaseclock) {
        clock_free(c->c_releaseclock);
        c->c_releaseclock = nullptr;
    }
    if (c->c_file) {
        // Done while the handle is still valid, just before it is closed.
        xpcoll_clearneverrelease(c->c_file);
        sysfile_close(c->c_file);
        c->c_file = nullptr;
    }
    delete_instance_folder(c);
}

// The opener holds one reference (xpcoll_dereference or xpcoll_free lets go), so that
// opening and closing an entry cannot free the collective under its opener's hands.
t_xpcoll* finish_open(t_xpcoll* c, long load, short loadarg, void* loaddata) {
    // Must come before the load, which opens and closes entries. From 1, an entry takes the count
    // to 2 and back to 1; from 0, closing the first entry would find a count of 1 and free the
    // collective.
    c->c_refcount = 1;
    // xpcoll_load copies the assets itself, so only one of the two is called.
    if (load) xpcoll_load(c, loadarg, loaddata);
    else xpcoll_copyassets(c);
    return c;
}

// Searching a collective found by volume id or by name.
t_xpcoll* coll_for(const char* name, short volid) { return volid ? xpcoll_fromvolid(volid) : xpcoll_fromname(name); }

// The search-path seam: open collectives answer before the disk.
long locate_hook(char* name, short* outvol, t_fourcc* outtype, const t_fourcc* types, short numtypes, long* low) {
    // Volume 0 makes the search run over the open collectives by name. A result of 1 says that
    // none of them answered.
    return xpcoll_filesearch(name, 0, outvol, outtype, types, numtypes, low) == 0 ? 0 : 1;
}

} // namespace

// ---- internal ----

t_xpcentry* xpcoll_newentry(t_xpcoll* coll) {
    auto* e = (t_xpcentry*)obj_new(&s_entry_class, (method)entry_setup);
    if (!e) return nullptr;
    e->e_coll = e->e_owner = coll;
    e->e_key = e->e_name = nullptr;
    e->e_resname = e->e_author = nullptr;
    e->e_offset = e->e_size = 0;
    e->e_type = e->e_restype = e->e_creator = 0;
    e->e_flags = e->e_version = e->e_creatorversion = e->e_compression = e->e_checksum = 0;
    e->e_resid = 0;
    e->e_date = 0;
    e->e_diskpath = 0;
    e->e_diskdate = e->e_disksize = 0;
    e->e_mergeaction = 2;
    e->e_next = nullptr;
    // Added at the end, so the list keeps the directory's order. Lookups return the first match,
    // which makes that order decide between entries of the same name.
    t_xpcentry** tail = &coll->c_entries;
    while (*tail) tail = &(*tail)->e_next;
    *tail = e;
    return e;
}

// Used for stored keys and for queries alike, which is what makes them comparable. Both are cut at
// 511 bytes, and null becomes an empty string. tolower needs the unsigned cast, as a negative char
// is outside its range.
std::string xpcoll_lowername(const char* s) {
    std::string out = s ? s : "";
    if (out.size() > 511) out.resize(511);
    for (char& ch : out) ch = char(std::tolower((unsigned char)ch));
    return out;
}

// createerror is a format with two %s, for the file name and then the folder; null keeps a failed
// creation quiet.
long xpcoll_entrytofile(t_xpcoll* c, t_xpcentry* e, const char* filename, short folder, t_fourcc type, bool date, const char* createerror) {
    if (!path_namesafe(filename)) {
        post_error("%s: entry name %s would leave its folder; not written", coll_name(c), filename ? filename : "");
        return -1;
    }
    t_filehandle* in = nullptr;
    // The entry is opened before the target is created, so an entry that cannot be read leaves no
    // empty file behind.
    if (xpcoll_openentry(c, e, &in) != 0) return -1;
    t_filehandle* out = nullptr;
    long r = path_createsysfile(filename, folder, type, &out);
    if (r == 0) {
        // The name may already belong to a longer file, whose tail would otherwise remain after
        // the copy.
        sysfile_seteof_64(out, 0);
        r = sysfile_spoolcopy_64(in, out, e->e_size);
        sysfile_close(out);
        // The date is set after the close, so no write through this handle can replace it. An
        // entry date of 0 means none was stored, and the file keeps its own.
        if (r == 0 && date && e->e_date) path_setfilemoddate(filename, folder, e->e_date);
    } else if (createerror) {
        post_error(createerror, filename, posix_of(folder).c_str());
    }
    sysfile_close(in);
    return r ? -1 : 0;
}

// The result is registered but has no entries and a count of 0, unlike that of the openers, who
// return it with one reference held.
t_xpcoll* xpcoll_create(t_symbol* name, short path, t_filehandle* file, short volid) { return coll_new(name, path, file, volid); }

long xpcoll_nextvolume(short* out) { return next_volume(out); }

t_locate_collective_fn xpcoll_locatehook(void) { return &locate_hook; }

extern "C" {

// ---- registry ----

KEL_API void xpcoll_init(void) {
    s_nextvol = 10;
    colls();
    kel_loader_set_collectiveload(&xpcoll_extload);
    static const unsigned char magic[4] = {'k', 'l', '@', 'c'};
    // The pattern is kept as shorts, one for each byte. It is static, so it stays valid after this
    // call even if the sniffer keeps the pointer.
    static unsigned short match[4] = {magic[0], magic[1], magic[2], magic[3]};
    fileformat_installsniffer(kColl, xpcoll_matchsniffer(), 4, match);
    // The collectives' temporary folder is made when a collective first needs it: a run
    // that opens none makes no temporary folder.
    s_temppath = 0;
    s_tempposix.clear();
    s_temptried = false;
}

KEL_API void xpcoll_close(void) {}

// Asking for the folder makes it if need be, so this can create a directory and post errors.
KEL_API short xpcoll_temppath(void) { return coll_tempfolder() ? s_temppath : 0; }

KEL_API t_xpcoll* xpcoll_fromvolid(short volid) {
    for (t_xpcoll* c : colls())
        if (c->c_volid == volid) return c;
    return nullptr;
}

KEL_API t_xpcoll* xpcoll_fromname(const char* name) {
    std::string key = lower_name(name);
    for (t_xpcoll* c : colls()) {
        // This bit takes a collective out of searches by name only; xpcoll_fromvolid still finds
        // it. Among the rest, the one opened first wins.
        if (c->c_lookupflags & 1) continue;
        for (t_xpcentry* e = c->c_entries; e; e = e->e_next)
            if (visible_match(e, name, key)) return c;
    }
    return nullptr;
}

KEL_API short xpcoll_getvol(t_xpcoll* coll) { return coll ? coll->c_volid : 0; }
KEL_API short xpcoll_gettemppath_forinstance(t_xpcoll* coll) { return coll ? coll->c_instancepath : 0; }

KEL_API long xpcoll_sourcetype(const char*, short volid) {
    t_xpcoll* c = xpcoll_fromvolid(volid);
    return c && c->c_resfile ? 1 : 0;
}

// Once set, the callback takes the place of the frontcoll message in xpcoll_load. An opener told
// to load does so before it returns, so a client that wants these calls opens without loading,
// sets the callback and then calls xpcoll_load. The client pointer is only borrowed.
KEL_API void xpcoll_setclientcallback(t_xpcoll* coll, void* client, t_xpcoll_clientfn fn) {
    if (!coll) return;
    coll->c_client = client;
    coll->c_clientfn = fn;
}

KEL_API void xpcoll_setdebug(long flag) { s_debug = flag != 0; }

// ---- entries ----

KEL_API t_xpcentry* xpcoll_getnamedentry(t_xpcoll* coll, const char* name) { return xpcoll_gettypenamedentry(coll, name, 0); }

// Type 0 accepts any type; another value tells apart entries that share a name.
KEL_API t_xpcentry* xpcoll_gettypenamedentry(t_xpcoll* coll, const char* name, t_fourcc type) {
    if (!coll) return nullptr;
    std::string key = lower_name(name);
    for (t_xpcentry* e = coll->c_entries; e; e = e->e_next)
        if (visible_match(e, name, key) && (!type || e->e_type == type)) return e;
    return nullptr;
}

KEL_API void xpcoll_getmatchingentries(t_xpcoll* coll, const char* name, t_xpcentry*** array, long* count) {
    if (count) *count = 0;
    if (array) *array = nullptr;
    if (!coll || !name || !array || !count) return;
    std::vector<t_xpcentry*> found;
    // The name is looked for anywhere in the lower-case key, so it must be given in lower case:
    // "init" finds "init*main", "Init" does not. Hidden entries are included here, unlike in the
    // other lookups.
    for (t_xpcentry* e = coll->c_entries; e; e = e->e_next)
        if (e->e_key && strstr(e->e_key->s_name, name)) found.push_back(e);
    if (found.empty()) return;
    *array = (t_xpcentry**)sysmem_newptr(long(found.size() * sizeof(t_xpcentry*)));
    if (!*array) return;
    // The caller gets its own array of pointers, but the entries in it still belong to the
    // collective. The count stays 0 if the array could not be made.
    memcpy(*array, found.data(), found.size() * sizeof(t_xpcentry*));
    *count = long(found.size());
}

KEL_API long xpcoll_getentryflags(t_xpcoll* coll, const char* name) {
    if (!coll || !name) return 0;
    t_xpcentry* e = xpcoll_getnamedentry(coll, name);
    return e ? e->e_flags : 0;
}

KEL_API void xpcoll_setentryflags(t_xpcoll* coll, const char* name, long flags) {
    if (!coll || !name) return;
    // Replaces the whole flag word, so read the old flags first to change one bit. Once
    // XPCENTRY_HIDDEN is set, the lookup by name passes the entry over and this function cannot
    // reach it again.
    if (t_xpcentry* e = xpcoll_getnamedentry(coll, name)) e->e_flags = flags;
}

KEL_API void xpcoll_renameentry(t_xpcoll* coll, const char* name, const char* newname) {
    if (!coll || !newname) return;
    // A null name is allowed here and picks the main entry.
    t_xpcentry* e = xpcoll_getnamedentry(coll, name);
    if (!e) return;
    e->e_name = gensym(newname);
    e->e_key = gensym(lower_name(newname).c_str());
}

KEL_API long xpcentry_ismachosubfile(t_xpcentry* e) {
    if (!e || !e->e_name) return 0;
    const char* n = e->e_name->s_name;
    // Any of these parts anywhere in the name is enough: "osc.klo/plist" counts, "osc.klo" does
    // not.
    for (const char* part : {"/zipfile", "/plist", "/resfile", "/resource", "/executable"})
        if (strstr(n, part)) return 1;
    return 0;
}

// ---- searching and opening ----

KEL_API long xpcoll_filesearch(const char* name, short volid, short* path, t_fourcc* type, const t_fourcc* typelist, short count, long* lowpriority) {
    t_xpcoll* c = coll_for(name, volid);
    if (!c || c->c_volid == 0) return -1;
    t_xpcentry* e = xpcoll_getnamedentry(c, name);
    // The type is tested on the one entry the name led to. On failure the outputs are left as they
    // were, so callers set them beforehand.
    if (!e || !typelist_included(e->e_type, typelist, count)) return -1;
    if (type) *type = e->e_type;
    // What comes back as a path is the volume id, which callers pass on like a folder id.
    if (path) *path = c->c_volid;
    if (lowpriority) *lowpriority = (e->e_flags & XPCENTRY_LOWPRIORITY) ? 1 : 0;
    return 0;
}

KEL_API long xpcoll_gettype(const char* name, short volid, const t_fourcc* typelist, short count, t_fileinfo* info) {
    t_xpcoll* c = xpcoll_fromvolid(volid);
    t_xpcentry* e = c ? xpcoll_getnamedentry(c, name) : nullptr;
    if (!e || !typelist_included(e->e_type, typelist, count)) return -1;
    if (info) info->type = e->e_type;
    return 0;
}

KEL_API long xpcoll_openfile(const char* name, short volid, t_filehandle** file, long permission) {
    if (!file) return -1;
    *file = nullptr;
    // A known volume id confines the search to that collective. Otherwise, also for an id that
    // matches no collective, the name goes through the whole search path below.
    if (t_xpcoll* c = xpcoll_fromvolid(volid)) {
        t_xpcentry* e = xpcoll_getnamedentry(c, name);
        return e ? xpcoll_openentry(c, e, file) : -1;
    }
    if (!name) return -1;
    char found[MAX_PATH_CHARS];
    // A copy, because the search takes a writable buffer and the caller's name is const. From here
    // on the name in found is the one that counts.
    snprintf(found, sizeof found, "%s", name);
    short vol = 0;
    t_fourcc type = 0;
    if (locatefile_extended(found, &vol, &type, nullptr, 0) != 0) return -1;
    // The permission reaches only files on disk; an entry is opened for reading whatever was
    // asked.
    if (vol > 0) {
        t_xpcoll* c = xpcoll_fromvolid(vol);
        t_xpcentry* e = c ? xpcoll_getnamedentry(c, found) : nullptr;
        return e ? xpcoll_openentry(c, e, file) : -1;
    }
    return path_opensysfile(found, vol, file, permission);
}

KEL_API long xpcoll_openentry(t_xpcoll* coll, t_xpcentry* e, t_filehandle** file) {
    if (!file) return -1;
    *file = nullptr;
    if (!coll || !e || !coll->c_file || coll->c_resfile) return -1;
    int64_t eof = 0;
    if (sysfile_geteof_64(coll->c_file, &eof) != 0) return -1;
    // Added in 64 bits: in 32, an offset of 4294967295 with a size of 2 would come to 1 and pass.
    if (int64_t(e->e_offset) + int64_t(e->e_size) > eof) {
        post_error("%s: entry %s lies outside the collective", coll_name(coll), e->e_name ? e->e_name->s_name : "");
        return -1;
    }
    t_filehandle* f = nullptr;
    if (coll->c_path == XPCOLL_MEMORYPATH) {
        // A copy of the entry's bytes: the collective's memory may move while it grows.
        t_handle h = sysmem_newhandle(long(e->e_size));
        if (!h) return -1;
        // The collective's own handle is shared, so its position is saved here and put back after
        // the read, whether that worked or not.
        int64_t keep = 0;
        sysfile_getpos_64(coll->c_file, &keep);
        t_atom_long n = e->e_size;
        // The steps run in order and stop at the first failure. An empty entry skips the read, and
        // a read that returns fewer bytes than the entry holds counts as failed.
        bool ok = sysfile_setpos_64(coll->c_file, SYSFILE_FROMSTART, e->e_offset) == 0 &&
                  (n == 0 || sysfile_read(coll->c_file, &n, *h) == 0) && n == t_atom_long(e->e_size);
        sysfile_setpos_64(coll->c_file, SYSFILE_FROMSTART, keep);
        // With SYSFILE_OWNEDMEM the new handle takes over the memory, so it is freed here only
        // when that handle was not made.
        if (!ok || sysfile_openhandle(h, SYSFILE_OWNEDMEM, &f) != 0) {
            sysmem_freehandle(h);
            return -1;
        }
    } else {
        // A collective on disk is opened anew for each entry, so the entry has its own position
        // and several can be read side by side. The subfile then limits the handle to the entry's
        // bytes.
        if (!coll->c_name || path_opensysfile(coll->c_name->s_name, coll->c_path, &f, PATH_READ_PERM) != 0) return -1;
        if (sysfile_subfile(f, e->e_offset, e->e_size) != 0) {
            sysfile_close(f);
            return -1;
        }
    }
    // Taken only once nothing can fail any more, so the error returns above have no reference to
    // give back. The attached object ties the handle to the collective it came from.
    xpcoll_reference(coll);
    sysfile_setobject(f, (t_object*)coll);
    *file = f;
    return 0;
}

KEL_API void xpcoll_reference(t_xpcoll* coll) {
    if (!coll) return;
    coll->c_refcount++;
    // A pending release is called off, since the collective is in use again.
    if (coll->c_releaseclock) clock_unset(coll->c_releaseclock);
}

KEL_API void xpcoll_dereference(t_xpcoll* coll) {
    if (!coll) return;
    // The count before the drop decides: 1 means this was the last reference. With a release clock
    // nothing is freed here; each drop restarts the delay. Without one, the pointer may be dead
    // when this returns.
    long before = coll->c_refcount--;
    if (coll->c_releaseclock) clock_delay(coll->c_releaseclock, 60000);
    else if (before <= 1) xpcoll_free(coll);
}

KEL_API void xpcoll_free(t_xpcoll* coll) {
    // Does not look at the count, so it is for an owner who knows that no entry is still open;
    // others use xpcoll_dereference.
    if (coll) freeobject((t_object*)coll);
}

// ---- opening ----

KEL_API long xpcoll_loaddirectory(t_xpcoll* c) {
    if (!c || !c->c_file) return -1;
    if (c->c_resfile) return -1;   // no resource forks here
    Chunk head;
    long err = sysfile_setpos_64(c->c_file, SYSFILE_FROMSTART, 0);
    if (!err) err = read_top(c->c_file, head);
    // A result of 1 means that there was no chunk, which for the caller is a failure, hence -1.
    // The payload is asked for only after a good read, as head has no valid size otherwise.
    if (err == 1 || (!err && head.payload() < 8)) err = -1;
    if (err) {
        trace("xpcoll %lx (%s) error %ld getting header\n", (unsigned long)(uintptr_t)c, coll_name(c), err);
        return err;
    }
    // The first eight payload bytes are a 64-bit offset, high half first: 1 and 16 give
    // 4294967312. The directory can thus lie anywhere in the file.
    uint64_t offset = uint64_t(be32(head.data)) << 32 | be32(head.data + 4);
    trace("xpcoll %lx (%s) reading directory: starts at offset %ld\n", (unsigned long)(uintptr_t)c, coll_name(c), long(offset));
    int64_t eof = 0;
    sysfile_geteof_64(c->c_file, &eof);
    // Compared unsigned and before the cast, so an offset with its top bit set is refused here and
    // does not turn into a negative seek.
    if (offset > uint64_t(eof) || sysfile_setpos_64(c->c_file, SYSFILE_FROMSTART, int64_t(offset)) != 0) {
        trace("xpcoll %lx (%s) error %d seeking to %ld\n", (unsigned long)(uintptr_t)c, coll_name(c), -1, long(offset));
        return -1;
    }
    Chunk dir;
    err = read_top(c->c_file, dir);
    if (err == 1) err = -1;
    if (err) {
        trace("xpcoll %lx (%s) error %ld getting directory chunk\n", (unsigned long)(uintptr_t)c, coll_name(c), err);
        return err;
    }
    if (dir.type != kDlst) {
        trace("the first chunk is %s, not dlst, bailing\n", code_text(dir.type).c_str());
        return -1;
    }
    Chunk child;
    // Chunks other than dire are passed over. The walk also ends at a child that does not fit; the
    // entries read up to there stand and the result is still 0, as it is for an empty directory.
    while (read_child(dir, child)) {
        trace("--- chunk type %s:\n", code_text(child.type).c_str());
        if (child.type == kDire) read_dire(c, child);
    }
    trace("---- end of directory for %lx (%s)\n", (unsigned long)(uintptr_t)c, coll_name(c));
    return 0;
}

KEL_API t_xpcoll* xpcoll_open(const char* name, short path, t_fourcc type, long load, short loadarg, void* loaddata) {
    if (!name) return nullptr;
    if (type != kColl) {
        // Resource-fork collectives of older versions cannot be read here.
        post_error("%s: error %d making directory", name, -1);
        return nullptr;
    }
    t_filehandle* f = nullptr;
    if (path_opensysfile(name, path, &f, PATH_READ_PERM) != 0) {
        post_error("%s: error opening file", name);
        return nullptr;
    }
    short vol = 0;
    // Taken after the file has opened, so a missing file uses up no id.
    if (next_volume(&vol) != 0) {
        sysfile_close(f);
        return nullptr;
    }
    t_xpcoll* c = coll_new(gensym(name), path, f, vol);
    if (!c) {
        sysfile_close(f);
        post_error("%s: error opening file", name);
        return nullptr;
    }
    if (long err = xpcoll_loaddirectory(c)) {
        post_error("%s: error %ld making directory", name, err);
        // The collective owns the file by now, so freeing it also closes the file, which the
        // earlier error paths do by hand.
        xpcoll_free(c);
        return nullptr;
    }
    return finish_open(c, load, loadarg, loaddata);
}

KEL_API t_xpcoll* xpcoll_opensysfile(const char* name, t_fourcc type, t_filehandle* file, long load, short loadarg, void* loaddata) {
    if (!file) return nullptr;
    const char* n = name ? name : "";
    short vol = 0;
    // The file has no path to reopen, and XPCOLL_MEMORYPATH makes xpcoll_openentry copy an entry's
    // bytes instead. On success the collective owns the file; on null it remains the caller's.
    t_xpcoll* c = next_volume(&vol) == 0 ? coll_new(gensym(n), XPCOLL_MEMORYPATH, file, vol) : nullptr;
    if (!c) {
        post_error("%s: error opening file", n);
        return nullptr;
    }
    // These types are read as a packed collective with a directory. Any other file is wrapped
    // whole as a collective with one entry.
    if (type == KEL_FOURCC_S("kelc") || type == kColl || type == KEL_FOURCC_S("klfr")) {
        if (long err = xpcoll_loaddirectory(c)) {
            post_error("%s: error %ld making directory", n, err);
            c->c_file = nullptr;   // the caller's file stays open
            xpcoll_free(c);
            return nullptr;
        }
    } else {
        int64_t eof = 0;
        sysfile_geteof_64(file, &eof);
        // An entry's size has 32 bits, and a larger file would be cut by the cast below.
        if (eof > int64_t(UINT32_MAX)) {
            post_error("%s: file too large for a collective", n);
            c->c_file = nullptr;
            xpcoll_free(c);
            return nullptr;
        }
        t_xpcentry* e = xpcoll_newentry(c);
        e->e_size = uint32_t(eof);
        e->e_type = type;
        // Marked for loading, so that xpcoll_load picks it up if its type is one it loads. Its
        // offset stays 0 from xpcoll_newentry, so the entry covers the whole file.
        e->e_flags = XPCENTRY_LOAD;
        e->e_name = gensym(n);
        e->e_key = gensym(lower_name(n).c_str());
    }
    return finish_open(c, load, loadarg, loaddata);
}

KEL_API void xpcoll_load(t_xpcoll* c, short loadarg, void* loaddata) {
    if (!c) return;
    // Done first, so the assets are in the instance folder by the time the first document loads.
    xpcoll_copyassets(c);
    c->c_refcount++;   // held while loading; a load alone does not close the collective
    c->c_loadarg = loadarg;
    c->c_loaddata = loaddata;
    c->c_loading = 1;
    auto load_one = [&](t_xpcentry* e, bool script) {
        if (!e->e_name) return;
        t_object* o = nullptr;
        // A script goes to the message loader if that hook is set, and otherwise to the document
        // loader like the rest.
        if (script && files_hooks()->load_messages) o = files_hooks()->load_messages(e->e_name->s_name, c->c_volid);
        else if (files_hooks()->load_document) o = files_hooks()->load_document(e->e_name->s_name, c->c_volid, e->e_type);
        // The client is called even when nothing was loaded, with a null object, so it hears of
        // each named entry tried. Without a client the object itself gets frontcoll, if it has
        // such a method.
        if (c->c_clientfn) {
            c->c_clientfn(c->c_client, c, o);
        } else if (o && c->c_loading) {
            if (method m = zgetfn(o, gensym("frontcoll"))) m(o, c, 0L);
        }
    };
    // Both lists are gathered before anything loads, so flags or names changed by a loading
    // document do not affect which entries follow. The pointers stay good because the collective
    // is held.
    std::vector<t_xpcentry*> early, marked;
    for (t_xpcentry* e = c->c_entries; e; e = e->e_next) {
        // The asterisk is an ordinary character here: "init*setup.txt" matches and "initial.txt"
        // does not. These scripts run before the marked documents.
        if (e->e_type == kText && e->e_key && strncmp(e->e_key->s_name, "init*", 5) == 0) early.push_back(e);
        if ((e->e_flags & XPCENTRY_LOAD) && (e->e_type == kJson || e->e_type == kText || e->e_type == kKelb)) marked.push_back(e);
    }
    for (t_xpcentry* e : early) load_one(e, true);
    for (t_xpcentry* e : marked) load_one(e, false);
    c->c_loading = 0;
    // A plain decrement, not xpcoll_dereference, which would free the collective if the count came
    // back to 0.
    c->c_refcount--;
}

KEL_API void xpcoll_copyassets(t_xpcoll* c) {
    if (!c) return;
    // Copying opens and closes each entry, and closing the last one would otherwise free the
    // collective while this loop still uses it.
    c->c_refcount++;
    std::vector<t_xpcentry*> out;
    for (t_xpcentry* e = c->c_entries; e; e = e->e_next) {
        // Resource entries have no resource file to go to here: they are skipped.
        t_symbol* kind = nullptr;
        // Symbols are unique for each text, so comparing the pointers compares the names.
        if (e->e_name && filekind_getname_fromfilename(e->e_name->s_name, e->e_type, &kind) == 0 && kind == gensym("java"))
            out.push_back(e);
    }
    for (t_xpcentry* e = c->c_entries; e; e = e->e_next)
        if (e->e_flags & XPCENTRY_COPYASSET) out.push_back(e);
    for (t_xpcentry* e : out) {
        if (!e->e_name) continue;
        // Reported for each entry and passed over, so opening the collective goes on without its
        // assets.
        if (!c->c_instancepath) {
            cpost("error getting temporary path for '%s'\n", coll_name(c));
            continue;
        }
        xpcoll_entrytofile(c, e, e->e_name->s_name, c->c_instancepath, e->e_type, false, "error creating file '%s' in temporary folder '%s'");
    }
    c->c_refcount--;
}

// ---- a search from inside a collective being loaded ----

KEL_API long event_locatefile_collectiveload(char* name, short* outvol, t_fourcc* outtype, const t_fourcc* types, short numtypes) {
    t_eventcontext* ctx = eventcontext_get();
    if (!ctx || !name) return 1;
    // The first collective context with a usable volume decides: each path after that check
    // returns, so contexts further along are not asked.
    for (; ctx; ctx = ctx->ec_next) {
        if (ctx->ec_type != EVENTCONTEXT_COLLECTIVE) continue;
        t_object* owner = ctx->ec_object;
        long vol = owner ? long(object_attr_getlong(owner, gensym("vol"))) : 0;
        // The id must fit a positive short. Without the upper bound, 65546 would be narrowed to 10
        // and point at an unrelated collective.
        if (vol <= 0 || vol > 0x7fff) {
            t_symbol* fn = owner ? object_attr_getsym(owner, gensym("filename")) : nullptr;
            cpost("bad trigger of collective load for patcher %s\n", fn ? fn->s_name : "");
            continue;
        }
        short path = 0;
        t_fourcc type = 0;
        long low = 0;
        // A low-priority match is not taken: 1 is returned in the end, which leaves room for a
        // better file elsewhere.
        if (xpcoll_filesearch(name, short(vol), &path, &type, types, numtypes, &low) == 0 && !low) {
            if (outvol) *outvol = path;
            if (outtype) *outtype = type;
            return 0;
        }
        char suffix[256];
        fileformat_typesuffix(name, suffix, types, numtypes);
        // The name already carries a suffix that fits, so there is nothing to add and try.
        if (suffix[0]) return 1;
        // A low-priority match on the exact name rules out the suffix trials as well.
        bool anylow = low != 0;
        for (short i = 0; i < numtypes && !anylow; ++i) {
            long count = 0;
            t_symbol** sufs = nullptr;
            fileformat_typetosuffix(types[i], &count, &sufs);
            for (long k = 0; k < count && k < 64 && !anylow; ++k) {
                if (!fileformat_subok(sufs[k]->s_name)) continue;
                char trial[MAX_PATH_CHARS];
                int n = snprintf(trial, sizeof trial, "%s%s", name, sufs[k]->s_name);
                // A name cut short by the buffer could match the wrong entry, so it is not tried.
                if (n < 0 || size_t(n) >= sizeof trial) continue;
                long l = 0;
                if (xpcoll_filesearch(trial, short(vol), &path, &type, types, numtypes, &l) == 0) {
                    // The caller's buffer must hold MAX_PATH_CHARS. It receives the name with its
                    // suffix even for a low-priority match, where the result is still 1.
                    snprintf(name, MAX_PATH_CHARS, "%s", trial);
                    if (!l) {
                        // The suffix list belongs to this function, so it is freed here as well as
                        // after the loop.
                        if (sufs) sysmem_freeptr(sufs);
                        if (outvol) *outvol = path;
                        if (outtype) *outtype = type;
                        return 0;
                    }
                    anylow = true;
                }
            }
            if (sufs) sysmem_freeptr(sufs);
        }
        return 1;
    }
    return 1;
}

// ---- externals ----

KEL_API void xpcoll_setallowexternals(long on) { s_allowexternals = on != 0; }
KEL_API long xpcoll_getallowexternals(void) { return s_allowexternals ? 1 : 0; }

KEL_API long xpcoll_extload(const char* name, t_symbol* classname, long pathflags) {
    // The low 16 bits carry the volume id. Negative values are disk folders and 0 is no folder, so
    // neither can name a collective.
    short path = short(pathflags);
    if (path < 0 || !name) return -1;
    t_xpcoll* c = xpcoll_fromvolid(path);
    if (!c || !path) return -1;
    t_xpcentry* e = xpcoll_gettypenamedentry(c, name, kExternal);
    if (!e) return -1;
    return xpcoll_machoload(c, e, classname);
}

KEL_API long xpcoll_machoload(t_xpcoll* c, t_xpcentry* e, t_symbol* classname) {
    if (!c || !e || !e->e_name) return -1;
    // Off until xpcoll_setallowexternals turns it on. Tested first, so that nothing is written to
    // disk for an external that will not be loaded.
    if (!s_allowexternals) {
        post_error("%s: external inside collective %s not loaded (the preference \"collectiveexternals\" is off)", e->e_name->s_name,
                   coll_name(c));
        return -1;
    }
    // Rebuilt into this collective's own private folder, never a shared one.
    short dest = c->c_instancepath;
    if (!dest) {
        cpost("error getting temporary path for '%s'\n", coll_name(c));
        return -1;
    }
    std::string bundle = e->e_name->s_name;
    // "osc" becomes "osc.klo", while "osc.klo" stays. The length is tested first, since a shorter
    // name would make the start position wrap and compare would throw.
    if (bundle.size() < 4 || bundle.compare(bundle.size() - 4, 4, ".klo") != 0) bundle += ".klo";
    if (xpcoll_writemachoextern(c, e, coll_name(c), bundle.c_str(), dest, 0) != 0) return -1;
    // A factory external older than the application gives way to a copy on the search path
    // that is not older.
    long (*verify)(const char*, short, const char*, long) = files_hooks()->bundle_version_check;
    // Without the hook the version test is skipped and the collective's own copy is loaded.
    if (verify && verify(bundle.c_str(), dest, bundle.c_str(), 0) == -1) {
        char name[MAX_PATH_CHARS];
        std::snprintf(name, sizeof name, "%s", bundle.c_str());
        short vol = 0;
        t_fourcc type = 0;
        const t_fourcc external = KEL_FOURCC_S("iLaX");
        // A volume above 0 would be a collective again, and dest is the copy just written, so
        // neither counts as an alternative. The one found must also pass the version check, or the
        // collective's copy is used after all.
        if (locatefile_extended_flags(name, &vol, &type, &external, 1, 1) == 0 && vol <= 0 && vol != dest &&
            verify(name, vol, name, 0) != -1)
            return external_loadbundleat(posix_join(vol, name).c_str());
    }
    return external_loadbundleat(posix_join(dest, bundle.c_str()).c_str());
}

} // extern "C"
