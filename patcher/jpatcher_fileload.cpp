// Opening files by name and kind. Patcher documents become top-level patchers; their
// load bangs run at once, or wait in the queue while loading is suspended.
#include "files/kel_collective.h"
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/kel_fileformat.h"
#include "files/kel_files_hooks.h"
#include "files/kel_path.h"
#include "files/kel_toolfile.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_loader.h"
#include "patcher/kel_loadbangqueue.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_fileload.h"
#include "patcher/kel_patcher_hooks.h"
#include "patcher/patcher_deps.h"
#include "patcher/patcher_impl.h"
#include "sched/kel_systime.h"

using namespace kelpatch;

long g_loader_inlowload = 0;

namespace {

constexpr t_fourcc kJson = KEL_FOURCC('J', 'S', 'O', 'N');
constexpr t_fourcc kText = KEL_FOURCC('T', 'E', 'X', 'T');
constexpr t_fourcc kBinary = KEL_FOURCC('k', 'e', 'l', 'b');
constexpr t_fourcc kBundle = KEL_FOURCC('i', 'L', 'a', 'X');
constexpr t_fourcc kSnippet = KEL_FOURCC('m', 'S', 'n', 'p');

long s_suspend = 0;
t_object* s_global = nullptr;

struct Opened {
    t_object* patcher;
    std::string name;
    short path;
};
std::vector<Opened>& opened() {
    static std::vector<Opened> v;
    return v;
}

std::string base_name(const char* name) {
    const char* slash = std::strrchr(name, '/');
    return slash ? slash + 1 : name;
}

t_fourcc type_of(const char* name, short path) {
    t_fourcc t = 0;
    if (!fileformat_filetype(name, path, &t, nullptr, 0, 1)) return 0;
    return t;
}

// A snippet file is a patcher document too, opened and saved as one.
bool is_patcher_type(t_fourcc t) { return t == kJson || t == kText || t == kSnippet; }

void send_if_understood(t_object* o, const char* sel) {
    t_symbol* s = gensym(sel);
    if (o && zgetfn(o, s)) object_method(o, s);
}

// A patcher file's bytes: mapped where the system allows, so that the pages already
// parsed are given back while a large file is read; else read into memory.
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes() { unmap(); }

    // False (posted) when the file cannot be read.
    bool open(const char* name, short path) {
        if (path > 0) return open_entry(name, path);
        char full[MAX_PATH_CHARS];
        if (path_toabsolutesystempath(path, name, full) != 0) {
            error("patcher file %s: no such file", name);
            return false;
        }
        int fd = ::open(full, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT) error("patcher file %s: no such file", name);
            else error("patcher file %s: read failed: %s", name, std::strerror(errno));
            return false;
        }
        struct stat st;
        bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        if (regular && st.st_size > 0 && st.st_size <= JPATCHER_MAX_FILE_BYTES) {
            void* m = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (m != MAP_FAILED) {
                map_ = m;
                size_ = (size_t)st.st_size;
                madvise(map_, size_, MADV_SEQUENTIAL);
                ::close(fd);
                return true;
            }
            copy_.reserve((size_t)st.st_size);
        }
        char buf[8192];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) copy_.append(buf, (size_t)n);
        bool bad = n < 0;
        ::close(fd);
        if (bad) error("patcher file %s: read failed", name);
        return !bad;
    }
    // An entry of an open collective (a positive path is its volume) is read whole.
    bool open_entry(const char* name, short path) {
        t_filehandle* fh = nullptr;
        if (path_opensysfile(name, path, &fh, PATH_READ_PERM) != 0) {
            error("patcher file %s: no such file", name);
            return false;
        }
        t_atom_long length = 0;
        sysfile_geteof(fh, &length);
        char** h = nullptr;
        long err = length > 0 && length <= t_atom_long(JPATCHER_MAX_FILE_BYTES) ? sysfile_readtohandle(fh, &h) : -1;
        sysfile_close(fh);
        if (err || !h) {
            error("patcher file %s: read failed", name);
            return false;
        }
        copy_.assign(*h, size_t(sysmem_handlesize(h)));
        sysmem_freehandle(h);
        return true;
    }
    const char* data() const { return map_ ? static_cast<const char*>(map_) : copy_.data(); }
    size_t size() const { return map_ ? size_ : copy_.size(); }
    kelpatch::DocumentText text() { return {data(), size(), &FileBytes::progress, &FileBytes::done, this}; }

private:
    static constexpr size_t kGiveBackStep = 256 * 1024;
    static void progress(const char* upto, void* ctx) {
        auto* f = static_cast<FileBytes*>(ctx);
        if (!f->map_) return;
        char* base = static_cast<char*>(f->map_);
        if (!upto) {   // read once through: start again from the first page
            madvise(base, f->size_, MADV_DONTNEED);
            f->released_ = 0;
            return;
        }
        size_t page = (size_t)sysconf(_SC_PAGESIZE);
        size_t read = (size_t)(upto - base) & ~(page - 1);
        if (read < f->released_ + kGiveBackStep) return;
        madvise(base + f->released_, read - f->released_, MADV_DONTNEED);
        f->released_ = read;
    }
    static void done(void* ctx) {
        auto* f = static_cast<FileBytes*>(ctx);
        f->unmap();
        std::string().swap(f->copy_);
    }
    void unmap() {
        if (map_) munmap(map_, size_);
        map_ = nullptr;
        size_ = 0;
    }
    void* map_ = nullptr;
    size_t size_ = 0;
    size_t released_ = 0;
    std::string copy_;
};

// Reads a patcher document; the arguments go in as the patcher's "arguments".
t_object* load_patcher(const char* name, short path, long argc, t_atom* argv) {
    kelpatch::ReadingFile reading(name, path);
    kelpatch::DefaultPathScope beside(path);
    FileBytes bytes;
    if (!bytes.open(name, path)) return nullptr;
    t_jpatcher* p = nullptr;
    if (argc <= 0 || !argv) {
        p = kelpatch::load_document_text(bytes.text(), name);
    } else {
        std::string text(bytes.data(), bytes.size());
        t_jsonreader* reader = jsonreader_new();
        if (!reader) return nullptr;
        t_atom result;
        atom_setobj(&result, nullptr);
        t_object* o = nullptr;
        if (text.find('\0') == std::string::npos && jsonreader_parse(reader, text.c_str(), &result) == 0)
            o = (t_object*)atom_getobj(&result);
        object_free((t_object*)reader);
        t_dictionary* pd = o && is_dictionary(o) ? get_dict(as_dict(o), gensym("patcher")) : nullptr;
        if (!o || !is_dictionary(o)) error("error parsing patcher file %s", name);
        else if (!pd) error("patcher file %s missing patcher!", name);
        if (pd) {
            dictionary_deleteentry(pd, gensym("arguments"));
            dictionary_appendatoms(pd, gensym("arguments"), argc, argv);
            t_atom a;
            atom_setobj(&a, pd);
            p = (t_jpatcher*)object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a);
            if (!p) error("patcher file %s: the patcher could not be made", name);
        }
        if (o) object_free(o);
    }
    if (!p) return nullptr;
    // The document is named by its file, without the suffix; its window shows that name.
    jpatcher_filename(p, base_name(name).c_str(), path);
    return (t_object*)p;
}

// After a top-level patcher has loaded: its load bangs now, or queued while suspended.
void after_toplevel_load(t_object* p) {
    if (s_suspend > 0) {
        loadbang_queueobject(p);
        return;
    }
    loadbang_patcher(p);
    loadbang_clearqueue();
}

} // namespace

extern "C" {

KEL_API long loadbang_suspend(void) {
    if (s_suspend++ == 0) loadbang_clearqueue();
    return s_suspend;
}

KEL_API long loadbang_resume(void) {
    if (s_suspend > 0 && --s_suspend == 0 && !g_loader_inlowload) loadbang_dequeue();
    return s_suspend;
}

extern "C++" {
namespace kelpatch {
DefaultPathScope::DefaultPathScope(short folder) {
    if (!(uint16_t(folder) & 0x8000)) return;
    short now = path_getdefault();
    if (now == folder) return;
    path_setdefault(folder, 0);
    // Refused inside start-up or while a project is current: then nothing is given back.
    changed_ = path_getdefault() == folder;
    before_ = now;
}
DefaultPathScope::~DefaultPathScope() {
    if (changed_ && before_) path_restoredefault(before_);
}
short document_folder(t_jpatcher* p) {
    for (int depth = 0; p && depth <= JPATCHER_MAX_DEPTH; depth++, p = jpatcher_getparentpatcher(p))
        if (p->path) return (short)p->path;
    return 0;
}
t_jpatcher* load_abstraction(t_symbol* word, long argc, t_atom* argv) {
    if (!word || !*word->s_name) return nullptr;
    const char* w = word->s_name;
    char found[MAX_PATH_CHARS];
    short vol = 0;
    size_t n = std::strlen(w);
    bool suffixed = n > 7 && std::strcmp(w + n - 7, ".kelpat") == 0;
    if (std::strchr(w, '/')) {
        // A whole path, as a patcher file dropped from elsewhere names itself; nothing relative.
        if (w[0] != '/' || path_frompathname(w, &vol, found) != 0 || !vol) return nullptr;
        if (!suffixed && !is_patcher_type(type_of(found, vol))) return nullptr;
    } else {
        // The name with or without its suffix: a box may name the file it was made from.
        std::snprintf(found, sizeof found, suffixed ? "%s" : "%s.kelpat", w);
        t_fourcc type = 0;
        if (locatefile_extended(found, &vol, &type, nullptr, 0) != 0) return nullptr;
    }
    // A file that holds a box of its own name would load itself without end.
    if (kelpatch::ReadingFile::contains(found, vol)) {
        error("%s holds itself and is not loaded again inside itself", found);
        return nullptr;
    }
    // The arguments as the patcher keeps them: "#0" the instance's own serial, then "#1" ….
    long padc = 0;
    t_atom* padv = nullptr;
    argpad(argc, argv, &padc, &padv);
    g_loader_inlowload++;
    t_object* p = load_patcher(found, vol, padc, padv);
    g_loader_inlowload--;
    if (padv) sysmem_freeptr(padv);
    return p && jpatcher_is_patcher(p) ? (t_jpatcher*)p : nullptr;
}
t_object* load_patcher_inside(const char* name, short path, long argc, t_atom* argv) {
    if (!name || !*name) return nullptr;
    g_loader_inlowload++;
    t_object* p = load_patcher(name, path, argc, argv);
    g_loader_inlowload--;
    return p;
}
} // namespace kelpatch
}

// "onecopy" is a box class of its own (the start-up step registers it); the reuse of an
// open copy is `onecopy_fileload`'s, not the box's.
static t_class* s_onecopy_class = nullptr;

static void* onecopy_new(t_symbol*, long, t_atom*) { return object_alloc(s_onecopy_class); }

KEL_API void onecopy_init(void) {
    if (s_onecopy_class) return;
    t_class* c = class_new("onecopy", (method)onecopy_new, nullptr, (long)sizeof(t_object), nullptr, A_GIMME, 0);
    class_register(gensym("box"), c);
    s_onecopy_class = c;
}

KEL_API t_object* lowload_type(const char* name, short path, t_fourcc type, long argc, t_atom* argv, long flag) {
    if (!name || !*name) return nullptr;
    if (!type) type = type_of(name, path);
    if (!is_patcher_type(type)) {
        if (type == kBinary) error("%s: patchers in the old binary form cannot be read", name);
        else error("%s: not a patcher file", name);
        return nullptr;
    }
    if (s_suspend == 0 && !g_loader_inlowload) loadbang_clearqueue();
    // A document the person opens makes its folder the default path for good.
    if (!g_loader_inlowload && (uint16_t(path) & 0x8000)) path_setdefault(path, 0);
    g_loader_inlowload++;
    t_object* p = load_patcher(name, path, argc, argv);
    g_loader_inlowload--;
    if (!p) return nullptr;
    opened().push_back({p, base_name(name), path});
    if (!g_loader_inlowload) after_toplevel_load(p);
    return p;
}

KEL_API t_object* fileload_type(const char* name, short path, t_fourcc type) {
    return lowload_type(name, path, type, 0, nullptr, 0);
}

KEL_API t_object* fileload(const char* name, short path) { return fileload_type(name, path, 0); }

KEL_API t_object* loader_findtoplevelwindow(const char* name, short path) {
    if (!name) return nullptr;
    std::string b = base_name(name);
    for (const Opened& o : opened())
        if (o.name == b && o.path == path) return o.patcher;
    return nullptr;
}

KEL_API t_object* fileload_unique(const char* name, short path, long flags, long unique) {
    if (unique)
        if (t_object* p = loader_findtoplevelwindow(name, path)) return p;
    return fileload(name, path);
}

KEL_API t_object* nameload_unique(const char* name, long argc, t_atom* argv, long visible, long unique) {
    if (!name || !*name) return nullptr;
    char found[MAX_PATH_CHARS];
    std::snprintf(found, sizeof found, "%s", name);
    short vol = 0;
    t_fourcc type = 0;
    if (locatefile_extended(found, &vol, &type, nullptr, 0) != 0) {
        error("%s: can't find file", name);
        return nullptr;
    }
    if (unique)
        if (t_object* p = loader_findtoplevelwindow(found, vol)) {
            if (visible) send_if_understood(p, "front");
            return p;
        }
    t_object* p = lowload_type(found, vol, type, argc, argv, 0);
    if (p && visible) send_if_understood(p, "vis");
    return p;
}

KEL_API t_object* nameload(const char* name, long argc, t_atom* argv, long unique) {
    return nameload_unique(name, argc, argv, 1, unique);
}

KEL_API t_object* primload(const char* name, short path) {
    if (!name || !*name) return nullptr;
    t_fourcc type = type_of(name, path);
    if (type == kJson) return lowload_type(name, path, type, 0, nullptr, 0);
    t_binbuf* b = binbuf_new();
    if (!b) return nullptr;
    if (binbuf_read(b, name, path, 0) == 0) binbuf_eval(b, 0, nullptr, nullptr);
    freeobject((t_object*)b);
    return nullptr;
}

KEL_API t_object* onecopy_fileload(const char* name, short path) {
    t_object* p = loader_findtoplevelwindow(name, path);
    if (!p) p = fileload(name, path);
    send_if_understood(p, "vis");
    return p;
}

KEL_API void fileload_setglobalobject(t_object* o) { s_global = o; }

KEL_API long startupfile(const char* name, short path, t_fourcc type) {
    t_symbol* slash = gensym("//");
    void* before = slash->s_thing;
    slash->s_thing = s_global;
    t_object* p = lowload_type(name, path, type, 0, nullptr, 0);
    slash->s_thing = before;
    if (!p) return 0;
    send_if_understood(p, "front");
    return 1;
}

// A document a person opened goes to the front of the recent files, kept at once so
// that a run that ends badly still has it next time.
static void remember_recent(const char* name, short path, t_fourcc type) {
    recent_add(name, path, type);
    recent_save();
}

// Projects, project archives, packages and lessons are opened by the floors built on the
// patcher; a build without one opens none of its files.
static bool open_by_hook(t_object* (*open)(const char*, short), const char* name, short path) {
    return open && open(name, path) != nullptr;
}
static bool open_lesson(const char* name, short path) {
    auto open = patcher_hooks()->lesson_open;
    return open && open(name, path, 1) != nullptr;
}
static bool open_package(const char* name, short path) {
    auto open = patcher_hooks()->package_dropped;
    return open && open(name, path) >= 0;
}

static bool is_lesson(const char* name, t_fourcc type) {
    return type == KEL_FOURCC('m', 'L', 's', 'n') || (name && std::strstr(name, ".kellesson"));
}

KEL_API long dropload(const char* name, short path) {
    if (!name || !*name) return 0;
    t_fourcc type = type_of(name, path);
    if (is_patcher_type(type)) {
        if (t_object* p = loader_findtoplevelwindow(name, path)) {
            send_if_understood(p, "vis");
            remember_recent(name, path, type);
            return 1;
        }
        if (!fileload_type(name, path, type)) return 0;
        remember_recent(name, path, type);
        return 1;
    }
    if (type == KEL_FOURCC('k', 'l', '@', 'c')) {
        // Loads what the collective marks for loading; the patchers it made keep it open.
        t_xpcoll* c = xpcoll_open(name, path, type, 1, 0, nullptr);
        if (c) xpcoll_dereference(c);
        if (c) remember_recent(name, path, type);
        return c != nullptr;
    }
    if (type == KEL_FOURCC('m', 'P', 'r', 'j')) {
        // The project opens (or, already open, comes forward) with its top-level patchers.
        if (!open_by_hook(patcher_hooks()->project_load, name, path)) return 0;
        remember_recent(name, path, type);
        return 1;
    }
    if (type == KEL_FOURCC('b', 'k', 'l', 'd')) {
        // A device opens as the patcher it carries, named after the device file.
        t_jpatcher* p = jpatcher_load_device(name, path);
        if (!p) return 0;
        after_toplevel_load((t_object*)p);
        send_if_understood((t_object*)p, "vis");
        remember_recent(name, path, type);
        return 1;
    }
    if (type == KEL_FOURCC('m', 'Z', 'i', 'p')) {
        return open_by_hook(patcher_hooks()->project_unpack, name, path);   // it puts the project file on the recent list
    }
    if (type == KEL_FOURCC('m', 'P', 'a', 'k')) return open_package(name, path);
    if (is_lesson(name, type)) {
        if (!open_lesson(name, path)) return 0;
        remember_recent(name, path, KEL_FOURCC('m', 'L', 's', 'n'));
        return 1;
    }
    if (type == kBundle) {
        std::string cls = base_name(name);
        size_t dot = cls.rfind('.');
        if (dot != std::string::npos) cls.resize(dot);
        return external_load(name, path, gensym(cls.c_str())) == 0;
    }
    if (type == kBinary) error("%s: patchers in the old binary form cannot be read", name);
    else if (type == KEL_FOURCC('f', 'o', 'l', 'd')) error("%s: it is a folder", name);
    else error("%s: Kel cannot open files of this kind", name);
    return 0;
}

// A dropped or chosen file opened by its kind, and the patcher it opened shown.
static long open_and_show(const char* name, short path) {
    long r = dropload(name, path);
    if (r)
        if (t_object* p = loader_findtoplevelwindow(name, path)) send_if_understood(p, "vis");
    return r;
}

KEL_API long menuload(void) {
    char name[MAX_FILENAME_CHARS] = "";
    short path = 0;
    t_fourcc type = 0;
    if (open_dialog(name, &path, &type, nullptr, 0) != 0 || !name[0]) return 0;
    return open_and_show(name, path);
}

KEL_API uint64_t recent_openfile(const char* name, short path, t_fourcc type) {
    if (!name || !*name || !type) return systime_seconds();
    // Collectives open as dropped ones; every other file, a patcher already open
    // included, opens and shows as one chosen in the open-file dialog.
    if (type == KEL_FOURCC('k', 'e', 'l', 'c') || type == KEL_FOURCC('k', 'l', '@', 'c')) {
        if (t_xpcoll* c = xpcoll_open(name, path, type, 1, 0, nullptr)) xpcoll_dereference(c);
    } else if (type == KEL_FOURCC('m', 'P', 'r', 'j')) {
        open_by_hook(patcher_hooks()->project_load, name, path);
    } else if (type == KEL_FOURCC('m', 'Z', 'i', 'p')) {
        open_by_hook(patcher_hooks()->project_unpack, name, path);
    } else if (type == KEL_FOURCC('m', 'P', 'a', 'k')) {
        open_package(name, path);
    } else if (is_lesson(name, type)) {
        open_lesson(name, path);
    } else {
        open_and_show(name, path);
    }
    return systime_seconds();
}

} // extern "C"

void kel_fileload_forget(t_object* patcher) {
    auto& v = opened();
    v.erase(std::remove_if(v.begin(), v.end(), [&](const Opened& o) { return o.patcher == patcher; }), v.end());
}

// Collectives load their documents as patcher files and run their init scripts as messages,
// and a rewritten one reloads its patchers.
static const bool g_files_hooks_set = [] {
    files_hooks()->load_document = fileload_type;
    files_hooks()->load_messages = primload;
    files_hooks()->document_rewritten = jpatcher_dopupdate;
    return true;
}();
