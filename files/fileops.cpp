// Operations on (path id, name) pairs: folder iteration, opening and creating
// files, copying, moving and deleting, file information, dates and sizes,
// temporary files and folders.
#include <algorithm>
#include <cerrno>
#include <functional>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>
#include "files/files_internal.h"
#include "files/kel_folderwalk.h"
#include "files/kel_safewrite.h"
#include "files/kel_collective.h"
#include "files/kel_pathextra.h"

using namespace kelfiles;

namespace {
constexpr const char* kTypeAttr = "user.kel.fourcc";
constexpr int64_t k1904 = 2082844800LL;   // seconds from 1904-01-01 to 1970-01-01

bool is_package_name(const std::string& name, t_fourcc* type) { return package_by_name(name.c_str(), type, nullptr); }

// The type codes that name an alias: an alias file, a dropped folder alias, a symbolic link.
constexpr t_fourcc kAliasKinds[] = {KEL_FOURCC_S("alis"), KEL_FOURCC_S("fdrp"), KEL_FOURCC_S("slnk")};
// Taken by position, so the link code has to stay third in the array.
constexpr t_fourcc kLinkKind = kAliasKinds[2];

bool is_alias_kind(t_fourcc t) { return std::find(std::begin(kAliasKinds), std::end(kAliasKinds), t) != std::end(kAliasKinds); }

// The attribute is eight bytes, type then creator, high byte first: 54 45 58 54 in hex reads as
// TEXT. On failure the outputs keep what they held.
bool read_typeattr(const std::string& p, t_fourcc* type, t_fourcc* creator) {
    unsigned char b[8];
    ssize_t n = getxattr(p.c_str(), kTypeAttr, b, sizeof b);
    // Any other length is not a value that write_typeattr makes, so it counts as no stored type.
    if (n != 8) return false;
    if (type) *type = (t_fourcc(b[0]) << 24) | (t_fourcc(b[1]) << 16) | (t_fourcc(b[2]) << 8) | b[3];
    if (creator) *creator = (t_fourcc(b[4]) << 24) | (t_fourcc(b[5]) << 16) | (t_fourcc(b[6]) << 8) | b[7];
    return true;
}

// Whether the entry itself is an alias: a symbolic link, or a file typed as an alias kind.
bool is_alias_entry(const std::string& p) {
    struct stat lst;
    if (p.empty() || ::lstat(p.c_str(), &lst) != 0) return false;
    if (S_ISLNK(lst.st_mode)) return true;
    unsigned char b[8];
    if (lgetxattr(p.c_str(), kTypeAttr, b, sizeof b) != 8) return false;
    return is_alias_kind((t_fourcc(b[0]) << 24) | (t_fourcc(b[1]) << 16) | (t_fourcc(b[2]) << 8) | b[3]);
}

// Shifts the bytes out by hand, so the stored form does not depend on the machine's byte order and
// read_typeattr can join them again.
bool write_typeattr(const std::string& p, t_fourcc type, t_fourcc creator) {
    unsigned char b[8] = {(unsigned char)(type >> 24), (unsigned char)(type >> 16), (unsigned char)(type >> 8), (unsigned char)type,
                          (unsigned char)(creator >> 24), (unsigned char)(creator >> 16), (unsigned char)(creator >> 8), (unsigned char)creator};
    // Two zero codes mean no stored type, so the attribute goes away instead of holding zeros.
    // Removing one that is not there also counts as success.
    if (type == 0 && creator == 0) {
        removexattr(p.c_str(), kTypeAttr);
        return true;
    }
    return setxattr(p.c_str(), kTypeAttr, b, sizeof b, 0) == 0;
}

// Guards the existing-file record, the list of temporary files and the temporary folder id. It is
// not recursive, so path_tempfolder must not be called by code that holds it.
std::mutex g_state_mu;
// The file set by path_setexistingfile, whose stored codes path_createsysfile copies to a new
// file. Empty means none is set.
std::string g_existing_name;
short g_existing_path = 0;
struct TempFile {
    std::string name;
    short path;
};
std::vector<TempFile> g_tempfiles;
// Zero until the folder has been made in this run; path_tempfolder empties old contents only while
// it is zero.
short g_tempfolder = 0;

} // namespace

// Counts seconds from 1904 in local time, with the offset in force at that moment. Unix time 0 in
// a zone one hour ahead gives 2082844800 + 3600 = 2082848400.
KEL_API uint64_t path_unixtime_to1904(int64_t unixseconds) {
    time_t t = time_t(unixseconds);
    struct tm lt;
    localtime_r(&t, &lt);
    int64_t v = unixseconds + k1904 + lt.tm_gmtoff;
    // Moments before 1904 have no value in an unsigned count and become 0.
    return v < 0 ? 0 : uint64_t(v);
}

KEL_API int64_t path_1904_tounixtime(uint64_t s) {
    // Still local time read as if it were UTC; the offset comes off at the end. 2082848400 gives a
    // guess of 3600, and one hour less is 0 again, provided the offset at the guess is the same as
    // at the real moment.
    int64_t guess = int64_t(s) - k1904;
    time_t t = time_t(guess);
    struct tm lt;
    localtime_r(&t, &lt);
    return guess - lt.tm_gmtoff;
}

namespace kelfiles {

// Entries by name without regard to case, ties in byte order: every listing reads the same.
static void sort_by_name(std::vector<DirEntry>& out) {
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) {
        int c = strcasecmp(a.name.c_str(), b.name.c_str());
        return c != 0 ? c < 0 : a.name < b.name;
    });
}

// The full listing: each entry costs a stat, and a link costs a second one when links are
// resolved. False means the folder could not be opened; an empty folder gives true with an empty
// list.
bool read_folder(const std::string& posix, std::vector<DirEntry>& out, bool resolve_links) {
    out.clear();
    if (posix.empty()) return false;
    int dfd = ::open(posix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return false;
    // From here the stream owns the descriptor, and closedir closes it. It is closed by hand only
    // when fdopendir fails.
    DIR* d = fdopendir(dfd);
    if (!d) {
        ::close(dfd);
        return false;
    }
    while (struct dirent* e = readdir(d)) {
        const char* n = e->d_name;
        if (!strcmp(n, ".") || !strcmp(n, "..") || !strcmp(n, ".DS_Store")) continue;
        DirEntry de;
        de.name = n;
        struct stat st;
        // An entry that went away since it was read is left out; it does not fail the listing.
        if (fstatat(dfd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            de.link = true;
            struct stat target;
            // A link whose target is gone keeps the data of the link itself and is still listed.
            if (resolve_links && fstatat(dfd, n, &target, 0) == 0) st = target;
        }
        // A resolved link to a folder has both folder and link set. Code that walks down a tree
        // therefore tests for a folder that is not a link.
        de.folder = S_ISDIR(st.st_mode);
        de.mtime = path_unixtime_to1904(st.st_mtime);
        de.ctime = path_unixtime_to1904(st.st_ctime);
        de.atime = path_unixtime_to1904(st.st_atime);
        de.size = de.folder ? 0 : uint64_t(st.st_size);
        out.push_back(std::move(de));
    }
    closedir(d);
    sort_by_name(out);
    return true;
}

namespace {
// Lists an open folder straight from the kernel's entries: no stream over it, so no
// stat of the folder and no descriptor flag calls as a directory stream costs.
// A read error ends the listing with what was read, as a directory stream's end does.
template <class Fn> void each_dirent(int fd, Fn fn) {
    // The records are read in place through a struct pointer, so the buffer needs the alignment of
    // their 64-bit fields.
    alignas(8) char buf[32768];
    for (;;) {
        long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
        if (n <= 0) return;
        for (long off = 0; off < n;) {
            auto* e = reinterpret_cast<struct dirent64*>(buf + off);
            // Records differ in length. The step comes before the skip of the dot entries; after
            // it, the continue would meet the same record forever.
            off += e->d_reclen;
            const char* name = e->d_name;
            if (!strcmp(name, ".") || !strcmp(name, "..")) continue;
            // The name points into the buffer and holds only during this call, so a callback that
            // keeps it must copy it.
            fn(name, e->d_type);
        }
    }
}
} // namespace

// Fills in only name and kind of entry, without a stat, so dates and size stay unset. Where the
// file system reports no type, folder and link are both false and type says so. The descriptor
// stays open and is left at the end of the folder, so it must stand at the start when passed in.
bool read_folder_names_fd(int fd, std::vector<DirEntry>& out) {
    out.clear();
    if (fd < 0) return false;
    each_dirent(fd, [&](const char* n, unsigned char type) {
        if (!strcmp(n, ".DS_Store")) return;
        DirEntry de;
        de.name = n;
        de.folder = type == DT_DIR;
        de.link = type == DT_LNK;
        de.type = type;
        out.push_back(std::move(de));
    });
    sort_by_name(out);
    return true;
}

bool read_folder_names(const std::string& posix, std::vector<DirEntry>& out) {
    out.clear();
    if (posix.empty()) return false;
    int fd = ::open(posix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    read_folder_names_fd(fd, out);
    ::close(fd);
    return true;
}

// Lists folders and links that lead to folders, the latter with link set. Links to files and
// broken links are left out.
bool read_subfolders(const std::string& posix, std::vector<DirEntry>& out) {
    out.clear();
    if (posix.empty()) return false;
    int dfd = ::open(posix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return false;
    // The entry's type comes with the listing: only links and file systems that do not
    // report types cost a stat, so a folder of many files is not stat'ed file by file.
    each_dirent(dfd, [&](const char* n, unsigned char type) {
        DirEntry de;
        if (type == DT_DIR) {
            de.folder = true;
        } else if (type == DT_LNK || type == DT_UNKNOWN) {
            struct stat st;
            // An entry of unknown type may be a link too, so the first look does not follow it;
            // only a proven link gets the second look at its target.
            if (fstatat(dfd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
            de.link = S_ISLNK(st.st_mode);
            if (de.link && fstatat(dfd, n, &st, 0) != 0) return;
            de.folder = S_ISDIR(st.st_mode);
        }
        if (!de.folder) return;
        de.name = n;
        out.push_back(std::move(de));
    });
    ::close(dfd);
    sort_by_name(out);
    return true;
}

// Goes through path_tempfolder and so takes g_state_mu: do not call it with that lock held.
std::string temp_dir() {
    short id = path_tempfolder();
    return posix_of(id);
}

} // namespace kelfiles

// ---------------------------------------------------------------- iteration

struct _folderstate {
    t_pathobject folder;
    short path;
    long flags;
    // The whole listing is read when the folder is opened. Files made or deleted during the
    // iteration neither disturb it nor show up in it.
    std::vector<DirEntry> entries;
    size_t next = 0;
};

KEL_API t_folderstate* path_openfolder(short path) { return path_openfolder_flags(path, 0); }

KEL_API t_folderstate* path_openfolder_flags(short path, long flags) {
    // Positive ids stand for open collectives, which have no folder on disk to list.
    if (path > 0) return nullptr;
    t_pathobject* po = path_indexlookup(path);
    if (!po) return nullptr;
    auto* f = new _folderstate;
    // A copy of the record, so the state does not hold a pointer into the path table.
    f->folder = *po;
    f->path = po->id;
    f->flags = flags;
    if (!read_folder(po->name, f->entries, !(flags & PATH_NOALIASRESOLUTION))) {
        delete f;
        return nullptr;
    }
    return f;
}

namespace {
// Bits in flags: 1 is a folder, 2 a package, 4 a type already settled. An ordinary file gets no
// bit 4, so its type is worked out only when fileref_getfiletype is asked. In package, 1 means
// yes, 2 means no and 0 not yet tested.
void entry_to_ref(t_folderstate* f, const DirEntry& e, t_fileref* r) {
    memset(r, 0, sizeof *r);
    r->path = f->path;
    r->name = gensym(e.name.c_str());
    r->created = e.ctime;
    r->modified = e.mtime;
    r->accessed = e.atime;
    r->size = e.size;
    r->package = 2;
    if (e.link && (f->flags & PATH_NOALIASRESOLUTION)) {
        // Read as itself, a link is of the link kind, not of what it names.
        r->type = kLinkKind;
        r->flags |= 4;
    } else if (e.folder) {
        r->flags |= 1;
        t_fourcc pt = 0;
        // A folder with a package name ends with flags 1, 2 and 4, together 7, and the package's
        // type. A plain folder, or a package when the caller wants those as folders, ends with 1
        // and 4, together 5.
        if (!(f->flags & PATH_REPORTPACKAGEASFOLDER) && is_package_name(e.name, &pt)) {
            r->flags |= 2;
            r->package = 1;
            r->type = pt;
            r->flags |= 4;
        } else {
            r->type = KEL_FOURCC_FOLDER;
            r->flags |= 4;
        }
    }
}
} // namespace

// Hands out one entry per call and returns 0 at the end. Leaving type null saves the work of
// finding it, which for a plain file may mean reading from disk.
KEL_API long path_foldernextfile(t_folderstate* f, t_fourcc* type, char* name, long flags) {
    if (!f || f->next >= f->entries.size()) return 0;
    const DirEntry& e = f->entries[f->next++];
    if (name) snprintf(name, MAX_FILENAME_CHARS, "%s", e.name.c_str());
    if (type) {
        t_fileref r;
        entry_to_ref(f, e, &r);
        // With bit 1 of the argument, packages too are reported as plain folders.
        if ((flags & 1) && (r.flags & 1)) *type = KEL_FOURCC_FOLDER;
        else *type = fileref_getfiletype(&r, 0);
    }
    return 1;
}

KEL_API long path_foldernextfileref(t_folderstate* f, t_fileref* ref) {
    if (!f || f->next >= f->entries.size()) return 0;
    const DirEntry& e = f->entries[f->next++];
    // A null ref still uses up the entry, which makes it a way to skip one.
    if (ref) entry_to_ref(f, e, ref);
    return 1;
}

// Must follow each successful open, since the state belongs to the caller. Null is allowed, as
// deleting null does nothing.
KEL_API long path_closefolder(t_folderstate* f) {
    delete f;
    return 0;
}

// ---------------------------------------------------------------- file records

KEL_API long fileref_ispackage(t_fileref* ref) {
    if (!ref) return 0;
    if (ref->flags & 2) return 1;
    if (ref->package == 1) return 1;
    // The mark settles the matter for an ordinary file. A folder marked 2 still goes on to have
    // its name tested.
    if (ref->package == 2 && !(ref->flags & 1)) return 0;
    t_fourcc t = 0;
    bool pkg = ref->name && is_package_name(ref->name->s_name, &t);
    ref->package = pkg ? 1 : 2;
    if (pkg) {
        ref->flags |= 2;
        // fileref_getfiletype reads this field right after the test, so the package's type has to
        // be stored before returning.
        ref->type = t;
    }
    return pkg ? 1 : 0;
}

KEL_API t_fourcc fileref_getfiletype(t_fileref* ref, long flag) {
    if (!ref) return 0;
    // The bit is set below even when the type turns out to be 0, so an unknown file is not
    // examined again for the same record.
    if (ref->flags & 4) return ref->type;
    t_fourcc t = 0;
    if (ref->flags & 1) {
        t = fileref_ispackage(ref) ? ref->type : KEL_FOURCC_FOLDER;
    } else if (ref->name) {
        std::string p = posix_join(ref->path, ref->name->s_name);
        // A type stored with the file comes first. If there is none, or only a creator was stored,
        // the format is found from the file by fileformat_filetype_foldertest.
        if (!read_typeattr(p, &t, &ref->creator) || !t) fileformat_filetype_foldertest(ref->name->s_name, ref->path, &t, nullptr, 0, 1, 0);
    }
    ref->type = t;
    ref->flags |= 4;
    return t;
}

KEL_API long fileref_frompath(t_fileref* ref, short path, const char* name) {
    if (!ref || !name) return -1;
    std::string p = posix_join(path, name);
    struct stat st;
    if (p.empty() || ::stat(p.c_str(), &st) != 0) return -1;
    // Cleared only after the file was found, so a failed call leaves the caller's record as it
    // was. The look follows links, but folder and name stay those of the path that was given.
    memset(ref, 0, sizeof *ref);
    size_t slash = p.rfind('/');
    // For /etc the last slash is at 0, and cutting there would leave empty text where the root is
    // meant.
    std::string folder = slash == 0 ? "/" : p.substr(0, slash);
    ref->path = id_of_posix(folder);
    ref->name = gensym(p.c_str() + slash + 1);
    ref->ref.dev = st.st_dev;
    ref->ref.ino = st.st_ino;
    ref->ref.valid = 1;
    ref->created = path_unixtime_to1904(st.st_ctime);
    ref->modified = path_unixtime_to1904(st.st_mtime);
    ref->accessed = path_unixtime_to1904(st.st_atime);
    ref->size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
    ref->package = 2;
    if (S_ISDIR(st.st_mode)) {
        ref->flags |= 1;
        // Puts the package question back to untested, so fileref_ispackage examines the name when
        // asked.
        ref->package = 0;
    }
    return 0;
}

// With chains set, the whole chain of links is followed to its end; without it, just one step. The
// result is 0 even when the target is missing, and wasalias still says that the entry is an alias.
KEL_API long fileref_resolvealias(t_fileref* ref, long chains, long* isfolder, long* wasalias) {
    if (!ref) return -1;
    std::string p = ref->name ? posix_join(ref->path, ref->name->s_name) : std::string();
    bool alias = is_alias_entry(p);
    if (wasalias) *wasalias = alias ? 1 : 0;
    if (alias) {
        std::string target;
        if (chains) {
            char real[PATH_MAX];
            if (realpath(p.c_str(), real)) target = real;
        } else {
            char link[PATH_MAX];
            // readlink adds no terminating zero, so one byte is kept free for it. For a file that
            // is an alias only by its stored type the call fails, and the record stays as it is.
            ssize_t n = readlink(p.c_str(), link, sizeof link - 1);
            if (n > 0) {
                link[n] = 0;
                // A relative target counts from the folder of the link: /a/b/link holding ../c
                // becomes /a/b/../c.
                target = link[0] == '/' ? std::string(link) : p.substr(0, p.rfind('/') + 1) + link;
            }
        }
        // An alias whose target is gone keeps its own record.
        t_fileref resolved;
        if (!target.empty() && fileref_frompath(&resolved, 0, target.c_str()) == 0) *ref = resolved;
    }
    if (isfolder) *isfolder = (ref->flags & 1) ? 1 : 0;
    return 0;
}

KEL_API long fileref_fromstring(t_fileref* ref, const char* fullname) {
    short path = 0;
    char file[MAX_PATH_CHARS];
    if (path_frompathname(fullname, &path, file) != 0) return -1;
    // No file part means the text names a folder. Its full path then goes through with id 0, so
    // that the record describes the folder itself.
    if (!file[0]) {
        std::string p = posix_of(path);
        return fileref_frompath(ref, 0, p.c_str());
    }
    return fileref_frompath(ref, path, file);
}

// ---------------------------------------------------------------- information

KEL_API long path_extendedfileinfo(const char* name, short path, t_fileinfo* info, const t_fourcc* types, short numtypes, long flag) {
    if (!name || !info) return -1;
    // Cleared before the first look at the disk, so failure leaves zeros and not old data.
    memset(info, 0, sizeof *info);
    if (path > 0) return xpcoll_gettype(name, path, types, numtypes, info);   // an entry of an open collective
    std::string p = posix_join(path, name);
    struct stat lst, st;
    // The look at the entry itself tells whether it is a link. A link then needs a second look at
    // its target, and a broken one is an error.
    if (p.empty() || ::lstat(p.c_str(), &lst) != 0) return -1;
    bool alias = S_ISLNK(lst.st_mode);
    if (!alias) st = lst;   // followed or not, the same
    else if (::stat(p.c_str(), &st) != 0) return -1;
    std::string last = p.substr(p.rfind('/') + 1);
    bool folder = S_ISDIR(st.st_mode);
    t_fourcc pkgtype = 0;
    bool pkg = is_package_name(last, &pkgtype);
    // A plain folder is done here: it has the folder flag and a type of 0. Package folders go on,
    // because they have a type of their own.
    if (folder && !pkg) {
        info->flags = PATH_FILEINFO_FOLDER;
        return 0;
    }
    t_fourcc t = 0, c = 0;
    read_typeattr(p, &t, &c);
    alias = alias || is_alias_kind(t);   // the file's own stored type, when it is no link
    // A stored type that the caller did not ask for is dropped, which lets the tests below look
    // for one that is on the list.
    if (numtypes > 0 && t && !typelist_included(t, types, numtypes)) t = 0;
    if (!t && pkg) t = pkgtype;
    if (!t) {
        // A plain name lies in the folder asked about: its id needs no look of its own.
        short folderid = path;
        // With sub/x as the name, the folder is the one that holds x, not the one passed in. A
        // file directly under the root leaves empty text, which is replaced by the root.
        if (strchr(name, '/')) folderid = id_of_posix(p.substr(0, p.rfind('/')).empty() ? "/" : p.substr(0, p.rfind('/')));
        if (numtypes > 0) fileformat_filetype_foldertest(last.c_str(), folderid, &t, types, numtypes, flag, 0);
        else fileformat_filetype_foldertest(last.c_str(), folderid, &t, nullptr, 0, 1, 0);
    }
    info->type = t;
    info->creator = c;
    info->flags = alias ? PATH_FILEINFO_ALIAS : 0;
    // An ordinary file with a package name gets 4, or 5 when it is an alias. A real package folder
    // gets the folder and package flags.
    if (pkg) info->flags = folder ? (PATH_FILEINFO_FOLDER | PATH_FILEINFO_PACKAGE) : (alias ? 5 : 4);
    return 0;
}

namespace {
short id_of_record(t_pathobject* po) {
    if (!po) return 0;
    if (po->id) return po->id;
    // A record without an id gets one from its directory. That is done on a copy so the caller's
    // record does not change.
    t_pathobject copy = *po;
    return pathobject_genpath_dir(&copy);
}
// Copies the table's record out, so the caller keeps a value of its own. Id 0 and an unknown id
// both give an error and leave out untouched.
long folder_record(short id, t_pathobject* out) {
    t_pathobject* po = id ? path_indexlookup(id) : nullptr;
    if (!out || !po) return -1;
    *out = *po;
    return 0;
}
} // namespace

KEL_API long pathobject_getfileinfo(t_pathobject* folder, const char* name, t_fileinfo* info, const t_fourcc* types, short numtypes, long flag) {
    short id = id_of_record(folder);
    if (!id) {
        // Gives the same zeroed answer as path_extendedfileinfo does when it fails.
        if (info) memset(info, 0, sizeof *info);
        return -1;
    }
    return path_extendedfileinfo(name, id, info, types, numtypes, flag);
}

KEL_API long pathobject_userfolder(t_pathobject* out) { return folder_record(path_userfolder(), out); }
KEL_API long pathobject_desktopfolder(t_pathobject* out) { return folder_record(path_desktopfolder(), out); }
KEL_API long pathobject_tempfolder(t_pathobject* out) { return folder_record(path_tempfolder(), out); }

KEL_API long fileref_getname(t_fileref* ref, char* name) {
    if (!ref || !ref->name || !name) return -1;
    size_t n = strlen(ref->name->s_name);
    // A longer name is refused with an empty result, not cut, because a cut name would stand for
    // another file. The caller's buffer must hold MAX_FILENAME_CHARS.
    if (n >= MAX_FILENAME_CHARS) {
        post_error("%.64s...: file name longer than %d bytes", ref->name->s_name, MAX_FILENAME_CHARS - 1);
        name[0] = 0;
        return -1;
    }
    memcpy(name, ref->name->s_name, n + 1);
    return 0;
}

KEL_API long fileref_getparentpath(t_fileref* ref, short* path) {
    if (!ref || !path || !ref->path) return -1;
    *path = ref->path;
    return 0;
}

KEL_API long fileref_getparent(t_fileref* ref, t_fileref* parent) {
    if (!ref || !parent || !ref->path) return -1;
    std::string p = posix_of(ref->path);
    if (p.empty()) return -1;
    return fileref_frompath(parent, 0, p.c_str());
}

KEL_API long path_fileinfo(const char* name, short path, t_fileinfo* info) { return path_extendedfileinfo(name, path, info, nullptr, 0, 0); }

// Only type and creator are stored; the flags in info are not used. Setting both codes to 0
// removes what was stored.
KEL_API long path_setfileinfo(const char* name, short path, const t_fileinfo* info) {
    if (!name || !info) return -1;
    std::string p = posix_join(path, name);
    if (!stat_exists(p)) return -1;
    // Type codes live in an extended attribute where the file system has them;
    // elsewhere files simply have none, as the interface allows.
    write_typeattr(p, info->type, info->creator);
    return 0;
}

KEL_API long path_getkelfiletype(const char* name, short path, t_fourcc* type) {
    static const t_fourcc types[] = {KEL_FOURCC('k', 'e', 'l', 'b'), KEL_FOURCC('T', 'E', 'X', 'T'), KEL_FOURCC('k', 'e', 'l', 'c')};
    t_fileinfo info;
    // The list limits the answer to these three types, and a different stored type is passed over.
    // On error the caller's type is not written.
    long err = path_extendedfileinfo(name, path, &info, types, 3, 1);
    if (!err && type) *type = info.type;
    return err;
}

namespace {
long stat_of(const char* name, short path, struct stat* st) {
    // No name means the folder itself, which is how path_getmoddate uses it.
    std::string p = (name && *name) ? posix_join(path, name) : posix_of(path);
    if (p.empty() || ::stat(p.c_str(), st) != 0) return -1;
    return 0;
}
} // namespace

KEL_API long path_getmoddate(short path, uint64_t* date) {
    struct stat st;
    if (stat_of(nullptr, path, &st)) return -1;
    if (date) *date = path_unixtime_to1904(st.st_mtime);
    return 0;
}

KEL_API long path_getfilemoddate(const char* name, short path, uint64_t* date) {
    struct stat st;
    if (!name || stat_of(name, path, &st)) return -1;
    if (date) *date = path_unixtime_to1904(st.st_mtime);
    return 0;
}

KEL_API long path_setfilemoddate(const char* name, short path, uint64_t date) {
    if (!name) return -1;
    std::string p = posix_join(path, name);
    struct timespec ts[2];
    ts[0].tv_sec = 0;
    // Leaves the access time alone; only the modification time is set.
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_sec = time_t(path_1904_tounixtime(date));
    ts[1].tv_nsec = 0;
    return (!p.empty() && utimensat(AT_FDCWD, p.c_str(), ts, 0) == 0) ? 0 : -1;
}

KEL_API long path_getfilecreationdate(const char* name, short path, uint64_t* date) {
    if (!name) return -1;
    std::string p = posix_join(path, name);
    struct statx sx;
    if (p.empty() || statx(AT_FDCWD, p.c_str(), 0, STATX_BTIME | STATX_CTIME, &sx) != 0) return -1;
    // Not every file system records a birth time. The mask says whether one was given; if not, the
    // time of the last status change stands in.
    int64_t secs = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec;
    if (date) *date = path_unixtime_to1904(secs);
    return 0;
}

KEL_API long path_getfilesize(const char* name, short path, uint64_t* size) {
    struct stat st;
    if (!name || stat_of(name, path, &st)) return -1;
    if (size) *size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
    return 0;
}

KEL_API long path_getfiledatesandsize(const char* name, short path, uint64_t* created, uint64_t* modified, uint64_t* accessed, uint64_t* size) {
    struct stat st;
    if (!name || stat_of(name, path, &st)) {
        // Clears each output that was asked for, so a caller that ignores the result does not read
        // old values.
        if (created) *created = 0;
        if (modified) *modified = 0;
        if (accessed) *accessed = 0;
        if (size) *size = 0;
        return -1;
    }
    // A plain stat has no birth time, so this one takes a call of its own.
    if (created) path_getfilecreationdate(name, path, created);
    if (modified) *modified = path_unixtime_to1904(st.st_mtime);
    if (accessed) *accessed = path_unixtime_to1904(st.st_atime);
    if (size) *size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
    return 0;
}

// ---------------------------------------------------------------- files

namespace {
t_path_openfault_fn g_openfault = nullptr;
// open(2) behind the fault seam: tests make a file refuse writing even when run as root.
int open_checked(const char* posix, int oflags, mode_t mode = 0) {
    if (g_openfault) {
        // The hook answers with the error number to fail with, or 0 to let the open go ahead.
        if (int e = g_openfault(posix, oflags)) {
            errno = e;
            return -1;
        }
    }
    return ::open(posix, oflags, mode);
}
} // namespace

// Returns the hook that was set before, so a test can put it back when done.
KEL_API t_path_openfault_fn path_setopenfault(t_path_openfault_fn fn) {
    t_path_openfault_fn old = g_openfault;
    g_openfault = fn;
    return old;
}

KEL_API long path_opensysfile(const char* name, short path, t_filehandle** fh, long perm) {
    if (!name || !fh) return -1;
    *fh = nullptr;
    if (path > 0) return xpcoll_openfile(name, path, fh, perm);   // an entry of an open collective
    std::string p = posix_join(path, name);
    if (p.empty()) return -1;
    // No creating flag is given, so a missing file is an error here. Making files is the work of
    // path_createsysfile.
    int flags = O_CLOEXEC;
    flags |= perm == PATH_READ_PERM ? O_RDONLY : perm == PATH_WRITE_PERM ? O_WRONLY : O_RDWR;
    int fd = open_checked(p.c_str(), flags);
    if (fd < 0) return -1;
    struct stat st;
    // Opening a folder for reading succeeds, so folders have to be turned away after the open.
    // Asking the descriptor makes sure the test is about the very thing that was opened.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    *fh = sysfile_fromfd(fd, p);
    return *fh ? 0 : -1;
}

KEL_API long path_createsysfile(const char* name, short path, t_fourcc type, t_filehandle** fh) {
    if (!name || !fh) return -1;
    *fh = nullptr;
    // An open collective cannot take new files.
    if (path > 0) return -1;
    std::string p;
    // A slash in the name is accepted only with path 0 or the default path. With another folder id
    // the name has to be a plain one.
    if ((path == 0 || path == path_getdefault()) && strchr(name, '/')) {
        // A full path name: its folder must exist.
        short folder = 0;
        char file[MAX_PATH_CHARS];
        if (path_frompotentialpathname(name, &folder, file) != 0 || !file[0]) return -1;
        p = posix_join(folder, file);
    } else {
        if (!path_namesafe(name) && name[0] != '.') return -1;
        // Names that begin with a dot get past the test above, so the ones that would lead to
        // another folder are stopped here.
        if (strchr(name, '/') || !strcmp(name, ".") || !strcmp(name, "..")) return -1;
        p = posix_join(path, name);
    }
    if (p.empty()) return -1;
    bool existed = stat_exists(p);
    // A link to nothing would make its target wherever it points: refused.
    struct stat target;
    if (existed && ::stat(p.c_str(), &target) != 0) return -1;
    if (existed && !S_ISREG(target.st_mode)) {
        // A device or a pipe is written as it is: it has no content to replace.
        int fd = open_checked(p.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return -1;
        *fh = sysfile_fromfd(fd, p);
        return *fh ? 0 : -1;
    }
    // The content goes to a temporary file that replaces the file when the handle closes
    // whole: a full disk or a kill mid-write leaves the old file as it was.
    auto* safe = new SafeStream;
    // The open that follows is of a temporary file, so the fault hook is asked here about the real
    // name, before anything exists on disk.
    if (int e = g_openfault ? g_openfault(p.c_str(), O_RDWR | O_CREAT) : 0) {
        delete safe;
        // Set after the delete, which may change errno itself. path_overwritefile reads it to say
        // what went wrong.
        errno = e;
        return -1;
    }
    if (int e = safe_stream_open(p, *safe, existed)) {
        delete safe;
        errno = e;
        return -1;
    }
    int fd = safe->fd;
    if (existed) {
        t_fourcc t = 0, c = 0;
        // The temporary file takes the place of the old one, so the stored codes have to be moved
        // to it, or replacing the content would lose them.
        if (read_typeattr(safe->target, &t, &c)) write_typeattr(safe->tmp, t, c);
    } else {
        std::string ex;
        {
            std::lock_guard<std::mutex> g(g_state_mu);
            // The lock covers just the reading of the shared name; the file work below runs
            // without it.
            if (!g_existing_name.empty()) ex = posix_join(g_existing_path, g_existing_name.c_str());
        }
        struct stat est;
        if (!ex.empty() && ::stat(ex.c_str(), &est) == 0) {
            struct timespec ts[2] = {est.st_atim, est.st_mtim};
            futimens(fd, ts);
            t_fourcc t = 0, c = 0;
            if (read_typeattr(ex, &t, &c)) {
                // When the caller asks for a kelb file, the creator becomes kel2 whatever the
                // model file had. The type is still copied from the model.
                if (type == KEL_FOURCC_S("kelb")) c = KEL_FOURCC_S("kel2");
                write_typeattr(safe->tmp, t, c);
            }
        }
    }
    *fh = sysfile_fromstream(safe, p);
    return *fh ? 0 : -1;
}

KEL_API long path_openressysfile(const char* name, short path, t_filehandle** fh, long perm) {
    // Files here have no second fork.
    if (fh) *fh = nullptr;
    return -1;
}

// Files here have no second fork: the resource forms refuse, and create nothing.
KEL_API long path_openresfile(const char* name, short path, t_filehandle** fh, long perm) { return path_openressysfile(name, path, fh, perm); }
KEL_API long path_createressysfile(const char* name, short path, t_fourcc type, t_filehandle** fh) {
    if (fh) *fh = nullptr;
    return -1;
}
KEL_API long pathobject_openresfile(t_pathobject* folder, const char* name, t_filehandle** fh, long perm) {
    if (fh) *fh = nullptr;
    return -1;
}
KEL_API long pathobject_createresfile(t_pathobject* folder, const char* name, t_fourcc type, t_filehandle** fh) {
    if (fh) *fh = nullptr;
    return -1;
}

// Works from the name kept with the handle, split at its last slash. Neither output is written
// unless the folder has an id.
KEL_API long path_infoforopensysfile(t_filehandle* fh, char* name, short* path) {
    const std::string* p = sysfile_name(fh);
    if (!p || p->empty()) return -1;
    size_t slash = p->rfind('/');
    std::string folder = slash == 0 ? "/" : p->substr(0, slash);
    short id = id_of_posix(folder);
    if (!id) return -1;
    if (name) snprintf(name, MAX_FILENAME_CHARS, "%s", p->c_str() + slash + 1);
    if (path) *path = id;
    return 0;
}

namespace {
// Copies one entry and never a folder. A link is copied as a link with the same target text; a
// file is copied by content, mode for a new file, and stored type codes.
long copy_posix(const std::string& src, const std::string& dst) {
    struct stat st;
    if (::lstat(src.c_str(), &st) != 0) return -1;
    if (S_ISLNK(st.st_mode)) {
        char target[PATH_MAX];
        ssize_t n = readlink(src.c_str(), target, sizeof target - 1);
        if (n < 0) return -1;
        target[n] = 0;
        ::unlink(dst.c_str());
        // symlink does not replace an existing entry, which is why the destination is removed just
        // before.
        return symlink(target, dst.c_str()) == 0 ? 0 : -1;
    }
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return -1;
    // The copy replaces a file already there only once it is whole.
    const bool existed = stat_exists(dst);
    SafeStream out;
    if (int e = safe_stream_open(dst, out)) {
        ::close(in);
        errno = e;
        return -1;
    }
    // Only a newly made file takes the source's permission bits, and the mask drops the special
    // ones: 0104755 becomes 0755. A file system that refuses is accepted, and errno is cleared so
    // that this does not pass for the cause of a later failure.
    if (!existed && ::fchmod(out.fd, st.st_mode & 0777) != 0) errno = 0;
    char buf[65536];
    int e = 0;
    while (!e) {
        ssize_t n = ::read(in, buf, sizeof buf);
        // A read broken off by a signal has lost nothing and is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) e = errno;
        // A count of 0 is the end of the file and leaves e at 0; a negative one leaves with the
        // error number set just above.
        if (n <= 0) break;
        e = safe_stream_write(out, buf, size_t(n));
    }
    ::close(in);
    t_fourcc t = 0, c = 0;
    // Written to the temporary file before the commit, so the finished file appears with its codes
    // already on it.
    if (!e && read_typeattr(src, &t, &c)) write_typeattr(out.tmp, t, c);
    // After an error the temporary file is dropped and the destination keeps its old content.
    if (e) safe_stream_abandon(out);
    else e = safe_stream_commit(out);
    // The closing work may have changed errno, so the first error is put back for the caller.
    if (e) errno = e;
    return e ? -1 : 0;
}

// Empty text means the name was refused. The copy and move functions take that as an error before
// they touch the disk.
std::string dest_name(short dstpath, const char* dstname) {
    if (!dstname || !path_namesafe(dstname)) return std::string();
    return posix_join(dstpath, dstname);
}
} // namespace

KEL_API long path_copyfile(short srcpath, const char* srcname, short dstpath, const char* dstname) {
    if (!srcname) return -1;
    std::string src = posix_join(srcpath, srcname);
    // Without a new name the source name is used, and it then has to pass the same test as a new
    // one would.
    std::string dst = dest_name(dstpath, dstname ? dstname : srcname);
    if (src.empty() || dst.empty()) return -1;
    return copy_posix(src, dst);
}

KEL_API long path_movefile(short srcpath, const char* srcname, short dstpath, const char* dstname) {
    if (!srcname) return -1;
    std::string src = posix_join(srcpath, srcname);
    std::string dst = dest_name(dstpath, dstname ? dstname : srcname);
    if (src.empty() || dst.empty()) return -1;
    path_forgetseen();   // it may be a folder
    if (::rename(src.c_str(), dst.c_str()) == 0) return 0;
    // A rename cannot cross file systems, so the file is copied and the source deleted only after
    // the copy is whole. A folder fails here, because it cannot be read as a file.
    if (errno == EXDEV && copy_posix(src, dst) == 0 && ::unlink(src.c_str()) == 0) return 0;
    return -1;
}

KEL_API long path_renamefile(const char* name, short path, const char* newname) {
    if (!name || !newname || !path_namesafe(newname)) return -1;
    std::string src = posix_join(path, name);
    if (src.empty()) return -1;
    // The new name goes in the folder the file is in: renaming sub/a to b gives sub/b.
    std::string dst = src.substr(0, src.rfind('/') + 1) + newname;
    path_forgetseen();   // it may be a folder
    return ::rename(src.c_str(), dst.c_str()) == 0 ? 0 : -1;
}

KEL_API long path_deletefile(const char* name, short path) {
    if (!name) return -1;
    std::string p = posix_join(path, name);
    if (p.empty()) return -1;
    // Deletes a link itself and not its target. A folder is refused by unlink; path_deletefolder
    // is for those.
    return ::unlink(p.c_str()) == 0 ? 0 : -1;
}

KEL_API long path_exists(short path, const char* name) {
    std::string p = (name && *name) ? posix_join(path, name) : posix_of(path);
    return stat_exists(p) ? 1 : 0;
}

KEL_API void path_setexistingfile(const char* name, short path) {
    std::lock_guard<std::mutex> g(g_state_mu);
    // A null or empty name switches the copying of codes off again. Until then the record applies
    // to every new file that path_createsysfile makes.
    if (!name || !*name) {
        g_existing_name.clear();
        g_existing_path = 0;
        return;
    }
    g_existing_name = std::string(name).substr(0, MAX_PATH_CHARS - 1);
    g_existing_path = path;
}

// Both names are taken in the same folder. The steps depend on their order: the source is opened
// first, so a missing one leaves the destination alone, and the new content takes over only when
// the destination handle closes.
KEL_API long path_overwritefile(const char* srcname, short path, const char* dstname, t_fourcc type) {
    if (!srcname || !dstname) return -1;
    // A file copied onto itself is already what was asked for.
    if (!strcmp(srcname, dstname)) return 0;
    t_filehandle* src = nullptr;
    long err = path_opensysfile(srcname, path, &src, PATH_READ_PERM);
    if (err) {
        post_error("%s: error %ld renaming file", srcname, err);
        return err;
    }
    t_filehandle* dst = nullptr;
    // Some failures of path_opensysfile, such as meeting a folder, set no error number. Clearing
    // it keeps an old one from being taken for a read-only file.
    errno = 0;
    // Opened for writing only to learn whether it may be written: the content goes through
    // a temporary file (path_createsysfile), so a full disk mid-copy keeps the old file.
    if (path_opensysfile(dstname, path, &dst, PATH_WRITE_PERM) != 0) {
        std::string p = posix_join(path, dstname);
        int why = errno;
        // Only refusals of writing stop the copy here. A destination that does not exist yet is no
        // error: it is made further down.
        bool readonly = stat_exists(p) && (why == EACCES || why == EROFS || why == EPERM || why == ETXTBSY);
        if (readonly) {
            sysfile_close(src);
            post_error("%s: file is read-only", dstname);
            // A code of its own lets callers tell a read-only destination from the other failures.
            return -5000;
        }
    } else {
        sysfile_close(dst);
        dst = nullptr;
    }
    // Cleared again so that 0 afterwards means the name itself was turned down, which selects the
    // second message.
    errno = 0;
    err = path_createsysfile(dstname, path, type, &dst);
    if (err) {
        int why = errno;
        sysfile_close(src);
        post_error("%s: error creating file: %s", dstname, why ? std::strerror(why) : "not a file that can be made");
        return err;
    }
    sysfile_seteof(dst, 0);
    errno = 0;
    long copied = sysfile_spoolcopy(src, dst, 0);
    // Taken before the source is closed, since closing may change it.
    int why = errno;
    sysfile_close(src);
    if (copied != 0) {
        // The stream had a write error: closing it leaves the old file in place.
        sysfile_close(dst);
        post_error("%s: error writing file: %s", dstname, why ? std::strerror(why) : "the copy stopped");
        return -1;
    }
    // The temporary file replaces the old one during this close, so a failure here means the new
    // content did not arrive.
    if (sysfile_close(dst) != 0) {
        post_error("%s: error writing file: %s", dstname, std::strerror(errno));
        return -1;
    }
    // Has to come after the close: until then the name still leads to the old file. It replaces
    // the codes that path_createsysfile carried over, and a type of 0 removes them.
    t_fileinfo info = {type, 0, 0};
    path_setfileinfo(dstname, path, &info);
    return 0;
}

// ---------------------------------------------------------------- temporary files

KEL_API short path_tempfolder(void) {
    std::lock_guard<std::mutex> g(g_state_mu);
    // The known folder is used as long as it exists on disk. If it was removed meanwhile, it is
    // made again below.
    if (g_tempfolder && !posix_of(g_tempfolder).empty() && stat_dir(posix_of(g_tempfolder))) return g_tempfolder;
    std::string base = runtime_temp();
    if (!mkdirs(base, 0700)) return 0;
    struct stat st;
    // The look does not follow links, so a link in this place is refused, as is a folder that
    // belongs to another user.
    if (::lstat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return 0;
    // An existing folder may have wider permissions than the ones asked of mkdirs, so they are
    // narrowed here.
    chmod(base.c_str(), 0700);
    // Named after the application's identifier, so another program's folder is never emptied.
    std::string id = KEL_BUNDLE_IDENTIFIER;
    // Takes the part after the last dot, so an identifier a.b.tool gives temp64-tool. Without a
    // dot the whole identifier is used.
    std::string folder = base + "/temp64-" + id.substr(id.rfind('.') + 1);
    if (!g_tempfolder) {
        // First use in this run: start empty, but only delete a real folder of ours.
        if (::lstat(folder.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode) && st.st_uid == getuid()) {
                path_forgetseen();
                std::string cmdless = folder;
                std::vector<DirEntry> entries;
                std::function<void(const std::string&)> wipe = [&](const std::string& dir) {
                    std::vector<DirEntry> es;
                    read_folder(dir, es, false);
                    for (auto& e : es) {
                        std::string p = dir + "/" + e.name;
                        // Only real folders are entered. A link is deleted as an entry, so nothing
                        // outside the temporary folder is touched.
                        if (e.folder && !e.link) {
                            wipe(p);
                            ::rmdir(p.c_str());
                        } else {
                            ::unlink(p.c_str());
                        }
                    }
                };
                wipe(folder);
            } else {
                // Something else already has the name, or the folder is another user's: it is left
                // alone and there is no temporary folder.
                return 0;
            }
        }
    }
    if (!mkdirs(folder, 0700)) return 0;
    g_tempfolder = id_of_posix(folder);
    return g_tempfolder;
}

// Makes up a name but creates no file and records nothing; path_appendtempfile is what marks a
// file for deletion. Suffixes wav and .wav give the same ending, as leading dots are dropped
// first.
KEL_API long path_tempfilename(const char* suffix, char* name, short* path) {
    if (!name) return -1;
    const char* s = suffix ? suffix : "";
    while (*s == '.') ++s;
    t_symbol* u = symbol_unique();
    if (*s) snprintf(name, MAX_FILENAME_CHARS, "%s.%s", u->s_name, s);
    else snprintf(name, MAX_FILENAME_CHARS, "%s", u->s_name);
    if (path) *path = path_tempfolder();
    return 0;
}

KEL_API void path_appendtempfile(short path, const char* name) {
    if (!name) return;
    std::lock_guard<std::mutex> g(g_state_mu);
    g_tempfiles.push_back({std::string(name).substr(0, 255), path});
}

KEL_API void path_deletetempfiles(void) {
    std::vector<TempFile> files;
    {
        std::lock_guard<std::mutex> g(g_state_mu);
        // The list is taken over in one step under the lock and worked through without it. Each
        // record is therefore handled once, and files added meanwhile wait for the next call.
        files.swap(g_tempfiles);
    }
    for (auto& f : files) path_deletefile(f.name.c_str(), f.path);
}

KEL_API long path_copytotempfile(short path, const char* name, short* outpath, char* outname) {
    if (!name) return -1;
    char suffix[MAX_PATH_CHARS];
    fileformat_suffix(name, suffix);
    char tmpname[MAX_FILENAME_CHARS];
    short tmppath = 0;
    path_tempfilename(suffix, tmpname, &tmppath);
    // The new place is reported before the copy is tried, so the outputs are set even when the
    // result is an error.
    if (outpath) *outpath = tmppath;
    if (outname) snprintf(outname, MAX_FILENAME_CHARS, "%s", tmpname);
    t_fourcc type = 0;
    getfiletype(name, path, &type);
    t_filehandle* src = nullptr;
    t_filehandle* dst = nullptr;
    if (path_opensysfile(name, path, &src, PATH_READ_PERM) != 0) return -1;
    if (path_createsysfile(tmpname, tmppath, type, &dst) != 0) {
        sysfile_close(src);
        return -1;
    }
    long err = sysfile_spoolcopy(src, dst, 0);
    sysfile_close(src);
    sysfile_close(dst);
    // Recorded even after a failed copy, so that what was written of it is deleted later too.
    path_appendtempfile(tmppath, tmpname);
    return err ? -1 : 0;
}

// ---------------------------------------------------------------- folders

KEL_API long path_createfolder(short path, const char* name, short* newpath) {
    if (!name || !path_namesafe(name)) return -1;
    std::string p = posix_join(path, name);
    if (p.empty()) return -1;
    // A folder already there is found with the look that enters it in the table.
    short id = id_of_posix(p);
    if (!id) {
        if (::mkdir(p.c_str(), 0755) != 0) return -1;
        // Asked again now that the folder exists, since the first look found nothing.
        id = id_of_posix(p);
    }
    if (!id) return -1;
    if (newpath) *newpath = id;
    return 0;
}

namespace {
// Deletes a folder's contents without ever following a link out of it (a folder too
// deep for the walk is left, and the answer is false).
bool remove_tree(const std::string& p, FolderWalk& walk, int depth) {
    struct stat st;
    // An entry that is already gone counts as deleted.
    if (::lstat(p.c_str(), &st) != 0) return true;
    if (!S_ISDIR(st.st_mode)) return ::unlink(p.c_str()) == 0;
    if (!walk.enter(p, depth)) return false;
    std::vector<DirEntry> es;
    read_folder(p, es, false);
    bool ok = true;
    for (auto& e : es) {
        std::string c = p + "/" + e.name;
        // The call stands before ok in the expression on purpose. The other way round, the first
        // failure would stop the calls, and the rest of the folder would be left undeleted.
        if (e.folder && !e.link) ok = remove_tree(c, walk, depth + 1) && ok;
        else ok = ::unlink(c.c_str()) == 0 && ok;
    }
    // Dot-names are not in read_folder's answer: sweep them too.
    if (DIR* d = opendir(p.c_str())) {
        // What read_folder leaves out, such as .DS_Store, has to go as well, because rmdir refuses
        // a folder that still has entries.
        while (struct dirent* e = readdir(d)) {
            if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
            std::string c = p + "/" + e->d_name;
            struct stat cs;
            if (::lstat(c.c_str(), &cs) == 0) {
                if (S_ISDIR(cs.st_mode)) ok = remove_tree(c, walk, depth + 1) && ok;
                else ok = ::unlink(c.c_str()) == 0 && ok;
            }
        }
        closedir(d);
    }
    // The folder itself goes last, and the removal is tried even after a failure inside.
    return ::rmdir(p.c_str()) == 0 && ok;
}

bool remove_tree(const std::string& p) {
    // Ids and looks remembered for the tree would no longer be true once it is deleted.
    path_forgetseen();
    FolderWalk walk("deleting " + p);
    return remove_tree(p, walk, 0);
}

// Copies one folder level and calls itself for the subfolders. An entry that fails does not stop
// the others; it makes the final result -1. The new folder's id is reported even then.
long do_copyfolder(short src, short dst, const char* name, long recursive, short* newpath, bool merge,
                   const std::vector<std::string>& excl, FolderWalk& walk, int depth) {
    std::string from = posix_of(src);
    if (from.empty() || !walk.enter(from, depth)) return -1;
    // Without a name the copy is called what the source folder is called.
    std::string n = (name && *name) ? name : from.substr(from.rfind('/') + 1);
    if (!path_namesafe(n.c_str())) return -1;
    std::string to = posix_join(dst, n.c_str());
    if (to.empty()) return -1;
    // A plain copy replaces the destination, so what is there goes first. A merge keeps it and
    // overwrites only files of the same name.
    if (!merge && stat_exists(to)) remove_tree(to);
    if (!stat_dir(to) && ::mkdir(to.c_str(), 0755) != 0) return -1;
    short toid = id_of_posix(to);
    std::vector<DirEntry> es;
    if (!read_folder(from, es, false)) return -1;
    long err = 0;
    for (auto& e : es) {
        // Names are compared whole and with regard to case, at every depth of the copy.
        if (std::find(excl.begin(), excl.end(), e.name) != excl.end()) continue;
        if (e.folder && !e.link) {
            // A copy that is not recursive passes over subfolders without counting them as errors.
            // Links to folders are not affected: they are copied as links.
            if (recursive) {
                short sub = id_of_posix(from + "/" + e.name);
                short dummy = 0;
                if (do_copyfolder(sub, toid, e.name.c_str(), recursive, &dummy, merge, excl, walk, depth + 1) != 0) err = -1;
            }
        } else if (copy_posix(from + "/" + e.name, to + "/" + e.name) != 0) {
            err = -1;
        }
    }
    if (newpath) *newpath = toid;
    return err;
}

long do_copyfolder(short src, short dst, const char* name, long recursive, short* newpath, bool merge,
                   const std::vector<std::string>& excl) {
    // One walk serves the whole copy, so its record of depth and of folders already entered covers
    // all levels.
    FolderWalk walk("copying a folder");
    return do_copyfolder(src, dst, name, recursive, newpath, merge, excl, walk, 0);
}
} // namespace

KEL_API long path_createnewfolder(short path, const char* name, short* newpath) {
    if (!name || !path_namesafe(name)) return -1;
    std::string p = posix_join(path, name);
    if (p.empty()) return -1;
    // Whatever has the name, file or folder, is deleted with its contents, unlike in
    // path_createfolder.
    if (stat_exists(p)) remove_tree(p);
    return path_createfolder(path, name, newpath);
}

KEL_API long path_copyfolder(short src, short dst, const char* name, long recursive, short* newpath) {
    return do_copyfolder(src, dst, name, recursive, newpath, false, {});
}

// If the destination holds a and the source holds b, merging leaves both, while path_copyfolder
// leaves only b.
KEL_API long path_mergefolder(short src, short dst, const char* name, long recursive, short* newpath) {
    return do_copyfolder(src, dst, name, recursive, newpath, true, {});
}

KEL_API long path_deletefolder(short path, const char* name) {
    // A name that does not pass becomes empty text and is refused on the next line. Falling back
    // to the folder itself would delete far more than was asked.
    std::string p = (name && *name) ? (path_namesafe(name) ? posix_join(path, name) : std::string()) : posix_of(path);
    if (p.empty() || p == "/" || !stat_dir(p)) return -1;
    return remove_tree(p) ? 0 : -1;
}

KEL_API long path_namesfolder(short path, const char* name, long notpackage) {
    if (!name) return 0;
    std::string p = posix_join(path, name);
    if (!stat_dir(p)) return 0;
    // With notpackage set, a folder whose name makes it a package is answered as not a folder.
    if (notpackage && is_package_name(name, nullptr)) return 0;
    return 1;
}

namespace {
// Names that begin with a dot and folders that hold nothing else do not count. A folder with just
// sub/.x in it is empty; one with sub/f is not.
bool essentially_empty(const std::string& p, FolderWalk& walk, int depth) {
    if (!walk.enter(p, depth)) return !walk.stopped() && stat_dir(p);   // a folder met again adds nothing
    DIR* d = opendir(p.c_str());
    // A folder that cannot be opened shows no content and counts as empty.
    if (!d) return true;
    bool empty = true;
    while (struct dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string c = p + "/" + e->d_name;
        if (stat_dir(c) && essentially_empty(c, walk, depth + 1)) continue;
        empty = false;
        // One real entry settles the answer, so the rest need not be read.
        break;
    }
    closedir(d);
    return empty;
}
} // namespace

KEL_API long path_folder_is_essentially_empty(short path) {
    std::string p = posix_of(path);
    if (p.empty()) return 1;
    FolderWalk walk("folder test");
    return essentially_empty(p, walk, 0) ? 1 : 0;
}

KEL_API long path_inprojectfolder_test(short path) {
    // Known locations are never taken for project folders, even if a project file lies in them.
    if (path == 0 || path_isknownlocation(path)) return 0;
    std::vector<DirEntry> es;
    if (!read_folder(posix_of(path), es, true)) return 0;
    for (auto& e : es) {
        if (e.folder) continue;
        t_fourcc t = 0;
        fileformat_filetype_foldertest(e.name.c_str(), path, &t, nullptr, 0, 0, 0);
        if (t == KEL_FOURCC('m', 'P', 'r', 'j')) return 1;
        std::string l = lower(e.name);
        // The suffix has 8 characters and something must stand before it: a.kelproj counts, a file
        // named just .kelproj does not. The name was lowered first, so the case does not matter.
        if (l.size() > 8 && l.compare(l.size() - 8, 8, ".kelproj") == 0) return 1;
    }
    return 0;
}

KEL_API long path_inprojectfolder(short path) {
    if (path_isknownlocation(path)) return 0;
    // Looks at the folder and then at its direct parent, no further. With the project file in /p,
    // both /p and /p/sub answer 1, and /p/sub/deep answers 0.
    if (path_inprojectfolder_test(path)) return 1;
    short parent = 0;
    if (path_getname(path, nullptr, &parent) == 0 && path_inprojectfolder_test(parent)) return 1;
    return 0;
}
