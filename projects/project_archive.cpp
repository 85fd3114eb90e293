// Projects as a whole: cloning a project folder under a new name, the names of snapshot
// archives, and unpacking a ".kelzip" archive into the default projects folder.
#include "projects/kel_archives.h"
#include "projects/kel_project.h"
#include "projects/kel_zip.h"

#include "data/dictionary.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "files/kel_toolfile.h"
#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "patcher/kel_fileload.h"
#include "patcher/jpatcher.h"
#include "files/kel_safewrite.h"

#include <cstdio>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <ctime>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr t_fourcc kProjectType = KEL_FOURCC('m', 'P', 'r', 'j');

// An empty string stands for both id 0 and a failed conversion, so a caller can test the result
// with empty() and needs no error code.
std::string posix_of(short id) {
    char buf[MAX_PATH_CHARS];
    if (!id || path_toposix(id, buf) != 0) return {};
    return buf;
}

// One folder name: nothing that leads elsewhere or hides.
bool plain_component(const char* n) {
    // The leading dot test refuses "." and ".." along with hidden names, while a dot further on
    // passes: "a.b" is accepted, ".a" and "a/b" are not. Backslashes are refused as well as
    // slashes.
    if (!n || !*n || n[0] == '.' || std::strlen(n) > 255) return false;
    return !std::strpbrk(n, "/\\");
}

// The default projects folder, made when missing.
std::string projects_folder() {
    // Starts empty so that a call which reports success without writing a path is still caught by
    // the text[0] test.
    char text[MAX_PATH_CHARS] = "";
    path_userkelfolder_make();
    if (project_getdefaultpotentialpath(text, 0) != 0 || !text[0]) return {};
    std::error_code ec;
    fs::create_directories(text, ec);
    // The outcome of the creation is judged here and not by its error code: a folder that already
    // existed counts as success, a plain file of that name gives an empty string.
    return fs::is_directory(text, ec) ? std::string(text) : std::string();
}

// The device file's bytes when its chunks up to "ptch" lie within its first 128 bytes
// and the "ptch" payload is all there; empty otherwise.
std::string readable_device(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint64_t pos = 0;
    // Each chunk is a four-byte tag, a four-byte length and the payload. The first test guarantees
    // that a whole header can be read; the 128 limit applies to where a header starts, not to
    // where its payload ends.
    while (pos + 8 <= data.size() && pos < 128) {
        const auto* b = reinterpret_cast<const unsigned char*>(data.data() + pos + 4);
        // Little-endian, low byte first: 04 00 00 00 is 4. The bytes are unsigned and widened
        // before the shift, so a top byte of 0x80 or more can't turn the length negative.
        uint64_t length = uint64_t(b[0]) | uint64_t(b[1]) << 8 | uint64_t(b[2]) << 16 | uint64_t(b[3]) << 24;
        bool patcher = data.compare(pos, 4, "ptch") == 0;
        pos += 8;
        // Compared with what remains instead of adding to pos. The subtraction can't wrap, because
        // the loop test has shown that these eight header bytes exist.
        if (length > data.size() - pos) return {};
        if (patcher) return data;
        // Chunks follow each other without padding: a first chunk of length 4 puts the next tag at
        // offset 8 + 4 = 12.
        pos += length;
    }
    return {};
}

} // namespace

extern "C" {

// Builds a temporary folder holding just the device file, packs it into the archive and removes
// the folder again whether or not packing worked. Returns 0 on success and -1 on failure.
KEL_API long project_freezedevice_and_ziptofile(t_project* x, const char* devicename, short folder, const char* archive) {
    if (!x || !project_isdevice(x) || !x->owner || !x->name || !devicename || !archive || !plain_component(devicename)) return -1;
    t_atom_long vol = 0;
    // The owner's "vol" entry is the path id of the folder holding the device file; x->name is
    // used as the complete file name, with nothing appended.
    if (object_obex_lookuplong(x->owner, gensym("vol"), &vol) != KEL_ERR_NONE || !vol) return -1;
    std::string data = readable_device(posix_of(short(vol)) + "/" + x->name->s_name);
    std::string target = posix_of(folder);
    if (data.empty() || target.empty()) return -1;
    // The snapshot holds the device file as last saved, under the snapshot's own name.
    std::string staging = posix_of(path_tempfolder());
    if (staging.empty()) return -1;
    staging += "/devicesnapshot_" + std::string(devicename);
    std::error_code ec;
    // Leftovers from an earlier run under the same name would otherwise be packed too. The
    // creation that follows sets ec afresh, so the test below is about the creation alone.
    fs::remove_all(staging, ec);
    fs::create_directories(staging, ec);
    if (!ec) {
        // The result is an errno value, 0 for success. Putting it into ec makes the packing below
        // be skipped.
        if (int e = kelfiles::write_file_safely(staging + "/" + devicename, data.data(), data.size())) {
            error("snapshot: can't write %s: %s", devicename, std::strerror(e));
            ec = std::error_code(e, std::generic_category());
        }
    }
    std::string why;
    bool ok = !ec && kelzip::pack(staging, target + "/" + archive, "", why);
    if (!ec && !ok) error("snapshot: %s", why.c_str());
    // This reuses ec, so the return value rests on ok alone and a failed cleanup doesn't turn a
    // finished archive into an error.
    fs::remove_all(staging, ec);
    return ok ? 0 : -1;
}

// Loads the item's patcher from its file and returns null when there is none to load. The caller
// owns the result and has to free it, as project_do_exportbkld does.
KEL_API t_object* project_spec_getfilepatcher(t_project* x, t_projectitem* item) {
    if (!x || !item) return nullptr;
    char name[MAX_PATH_CHARS] = "";
    short folder = 0;
    // A copy is handed to the lookup, so the item's own flag stays as it is.
    long local = item->local;
    if (project_locate_dataspec(x, item, name, &folder, &local) != 0) return nullptr;
    if ((!folder || folder == PROJECT_NOFOLDER) && item->embedded) return nullptr;
    const t_fourcc patchers[] = {KEL_FOURCC('J', 'S', 'O', 'N'), KEL_FOURCC('k', 'e', 'l', 'b'), KEL_FOURCC('T', 'E', 'X', 'T')};
    t_fourcc type = 0;
    fileformat_filetype(name, folder, &type, patchers, 3, 1);
    // The type starts at 0, which is not in the list, so a file whose type was not determined is
    // turned down here as well.
    if (std::find(std::begin(patchers), std::end(patchers), type) == std::end(patchers)) return nullptr;
    return fileload_type(name, folder, type);
}

// Returns -1 when the project isn't ready for export. Later outcomes, a cancelled dialog included,
// give 0, so 0 doesn't tell that a file was written.
KEL_API long project_do_exportbkld(t_project* x) {
    if (!x) return -1;
    t_projectitem* top = nullptr;
    if (project_toplevelcount(x, &top) != 1 || !top) {
        error("Project needs to have exactly one top-level patcher.");
        return -1;
    }
    if (!x->bkldtype) {
        error("Please define a Kel for Rovi device type in the Project Inspector");
        return -1;
    }
    t_object* patcher = project_spec_getfilepatcher(x, top);
    if (!patcher) return 0;
    const t_fourcc kDevice = KEL_FOURCC('b', 'k', 'l', 'd');
    char name[MAX_PATH_CHARS];
    std::snprintf(name, sizeof name, "%s.bkld", x->name ? x->name->s_name : "Untitled");
    short path = 0;
    t_fourcc type = kDevice;
    saveas_promptset("Export as Kel for Rovi Device...");
    saveas_autoextension(1);
    dialog_setkey(kDevice);
    if (saveasdialog_extended(name, &path, &type, &kDevice, 1) == 0 && name[0]) {
        // Both dictionaries are taken from x and read into the new device project below. They
        // belong to this function and are freed even when no device project could be made.
        t_dictionary* contents = project_serialize_contents(x, 1);
        t_dictionary* searchpath = project_serialize_searchpath(x);
        if (t_project* device = project_newfromdevicepatcher(gensym(name), patcher)) {
            device->folder = x->folder;
            device->bkldtype = x->bkldtype;
            device->browsertext = x->browsertext;
            device->readonly = x->readonly;
            device->devpathtype = x->devpathtype;
            device->devpath = x->devpath;
            object_obex_storeflags(patcher, gensym("##bkld##"), nullptr, OBJ_FLAG_DATA);
            project_deserialize_searchpath(device, searchpath);
            project_searchpath_addself(device);
            project_searchpath_rebuild(device);
            project_deserialize_contents(device, contents);
            // Set before the save, so that the patcher already carries the mark when it is
            // written.
            object_obex_storelong(patcher, gensym("frozen"), 1);
            jpatcher_saveto((t_jpatcher*)patcher, nullptr, name, path, 0);
        }
        object_free(contents);
        object_free(searchpath);
    }
    // The patcher was loaded for this export only, so it is released on the cancelled path too.
    object_free(patcher);
    return 0;
}

// Joins name, time and extension: 7:05:09 becomes "070509". A project "Echo" ends in ".kelzip"; a
// device "Echo.bkld" loses its extension before the time and regains it after, ending in
// ".bkld.zip". Text that doesn't fit in size is cut, still terminated.
KEL_API void project_snapshotname(const char* project, long device, const struct tm* when, char* out, long size) {
    if (!out || size <= 0) return;
    std::string name = project ? project : "";
    const char* suffix = "";
    const char* ext = ".kelzip";
    if (device) {
        size_t at = name.find(".bkld");
        if (at != std::string::npos) name.erase(at, 5);
        suffix = ".bkld";
        ext = ".zip";
    }
    std::tm t{};
    if (when) t = *when;
    // struct tm counts years from 1900 and months from 0, so tm_year 99 and tm_mon 0 print as
    // "199901".
    std::snprintf(out, size_t(size), "%s_%4d%02d%02d_%02d%02d%02d%s%s", name.c_str(), t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, suffix, ext);
}

// Copies the project folder on disk, renames the project file inside, corrects its contents and
// opens the result. Changes in x that haven't been saved are therefore not in the clone. Folder 0
// selects the default projects folder.
KEL_API t_project* project_clone(t_project* x, t_symbol* name, short folder) {
    if (!x || !x->name || !name || !plain_component(name->s_name) || !x->folder || x->folder == PROJECT_NOFOLDER) return nullptr;
    std::string target = folder ? posix_of(folder) : projects_folder();
    std::string source = posix_of(x->folder);
    if (target.empty() || source.empty()) return nullptr;
    std::string copy = target + "/" + name->s_name;
    std::error_code ec;
    // A recursive copy into an existing folder would mix the two projects, so a taken name ends
    // the cloning.
    if (fs::exists(copy, ec)) {
        error("project: can't clone %s: %s is there already", x->name->s_name, copy.c_str());
        return nullptr;
    }
    fs::copy(source, copy, fs::copy_options::recursive, ec);
    if (ec) return nullptr;
    std::string oldfile = std::string(x->name->s_name) + ".kelproj", newfile = std::string(name->s_name) + ".kelproj";
    // The result isn't tested here: if the rename fails, there is no file under the new name and
    // the read below returns null.
    fs::rename(copy + "/" + oldfile, copy + "/" + newfile, ec);
    short copied = path_new_fromposix(copy.c_str());
    t_dictionary* d = nullptr;
    if (!copied || dictionary_read(newfile.c_str(), copied, &d) != 0 || !d) return nullptr;
    dictionary_appendsym(d, gensym("name"), name);
    t_object* sp = nullptr;
    // sp is part of d and goes with it, so it is not freed separately.
    if (dictionary_getdictionary(d, gensym("searchpath"), &sp) == 0 && sp)
        dictionary_deleteentry((t_dictionary*)sp, gensym("0"));
    // The file has to be written before project_new opens the clone; d is freed before the result
    // is tested, so both outcomes release it.
    long written = dictionary_write(d, newfile.c_str(), copied);
    object_free(d);
    if (written != 0) return nullptr;
    return project_new(name, copied, 3);
}

// A device goes through project_freezedevice_and_ziptofile. Any other project is cloned into the
// temporary folder, consolidated there and zipped, which leaves the original's files where they
// are. Only the device branch passes a failure on to the caller.
KEL_API long project_snapshot(t_project* x, const struct tm* when) {
    // A device project has no folder of its own: its snapshot is made from its device file.
    if (!x || !x->name || (!project_isdevice(x) && (!x->folder || x->folder == PROJECT_NOFOLDER))) return 0;
    // The time is taken once, so the name proposed in the dialog and the device file's name inside
    // the archive agree to the second.
    std::tm now{};
    if (when) now = *when;
    else {
        std::time_t t = std::time(nullptr);
        localtime_r(&t, &now);
    }
    long device = project_isdevice(x);
    char name[MAX_PATH_CHARS];
    project_snapshotname(x->name->s_name, device, &now, name, sizeof name);
    const char* ext = device ? ".zip" : ".kelzip";
    short path = 0;
    t_fourcc type = device ? KEL_FOURCC('z', 'i', 'p', ' ') : KEL_FOURCC('m', 'Z', 'i', 'p');
    if (saveasdialog_extended(name, &path, &type, &type, 1) != 0) return 0;   // cancelled
    std::string chosen = name;
    if (chosen.find(ext) == std::string::npos) chosen += ext;
    // The base name drops the extension: "Echo.kelzip" gives "Echo", which becomes the clone's
    // name and folder.
    std::string base = chosen.substr(0, chosen.find(ext));
    std::string archive = posix_of(path) + "/" + chosen;
    if (device) {
        char devicename[MAX_PATH_CHARS];
        // Built from the project's name again, not from the chosen one, so renaming the archive in
        // the dialog doesn't rename the device inside.
        project_snapshotname(x->name->s_name, 1, &now, devicename, sizeof devicename);
        devicename[std::strlen(devicename) - std::strlen(ext)] = 0;   // "…_hhmmss.bkld"
        long r = project_freezedevice_and_ziptofile(x, devicename, path, chosen.c_str());
        if (r != 0) error("%s: could not create device project snapshot", x->name->s_name);
        return r;
    }
    t_project* clone = project_clone(x, gensym(base.c_str()), path_tempfolder());
    if (!clone) return 0;
    // Read now because the clone is freed before the folder is zipped.
    std::string folder = posix_of(clone->folder);
    // The last argument must stay 0: project_consolidate calls this function when it is nonzero.
    project_consolidate(clone, 1, 0);
    object_free(clone);
    t_object* z = kelzlib_create();
    long r = z ? (long)(intptr_t)object_method(z, gensym("kelzip"), folder.c_str(), archive.c_str()) : -1;
    if (z) object_free(z);
    std::error_code ec;
    if (r == 0) fs::remove_all(folder, ec);
    return 0;
}

KEL_API t_project* project_unpack(const char* name, short folder) {
    if (!name) return nullptr;
    t_object* z = kelzlib_create();
    if (!z) return nullptr;
    std::string archive = posix_of(folder), into = projects_folder();
    // No return here: the empty path makes r -1 below, so the zip object is freed on the same
    // route as for other failures.
    if (into.empty()) error("project: %s: there is no projects folder to unpack into", name);
    char file[2048] = "";
    short at = 0;
    long r = archive.empty() || into.empty()
                 ? -1
                 : (long)(intptr_t)object_method(z, gensym("unkelzip"), (archive + "/" + name).c_str(), into.c_str(), file, &at);
    object_free(z);
    if (r != 0) return nullptr;
    // The application may ask that archives stay unpacked and closed.
    t_object* app = (t_object*)gensym("kel")->s_thing;
    // Null is returned here although the archive has been unpacked, so a null result doesn't prove
    // failure. Without an application object the project is opened.
    if (app && object_attr_getlong(app, gensym("openkelzip")) == 0) return nullptr;
    if (!file[0] || !at) return nullptr;
    std::string base = file;
    // project_new takes the name without its extension, as in project_clone: "Echo.kelproj" has 12
    // characters, less 8 leaves "Echo".
    base.erase(base.size() - std::strlen(".kelproj"));
    // Reading the project opens its top-level patchers at low priority.
    t_project* p = project_new(gensym(base.c_str()), at, 0);
    if (!p) return nullptr;
    // Added only once the project has opened, and under the full file name with its extension.
    recent_add(file, at, kProjectType);
    return p;
}

} // extern "C"
