// Keeping a project folder organized: files move into the subfolder of their category,
// two files of one name are merged only when their bytes are equal, category folders are
// made on demand, and files are added to the project or made new for it.
#include "projects/project_internal.h"

#include "browser/kel_prototypes.h"
#include "files/kel_fileformat.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_post.h"
#include "patcher/jpatcher.h"
#include "projects/kel_classfile.h"

#include <cstdio>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace kelproject;

namespace {

// A step planned while a folder is listed and carried out once that listing is done.
// project_do_organize fills one list per folder, so an entry is renamed or removed after every
// name in that folder has been looked at.
struct Move {
    std::string name;
    // The folder that holds the entry now; the destination is worked out later from the category.
    short folder;
    t_symbol* category;   // null: a subfolder deleted when it is left empty
};

// Names that stay where they are whatever their category would be. The two find calls match
// anywhere in the name, so "a.bkld.txt" stays too, while the other tests need a leading dot or the
// whole name.
bool never_organized(const std::string& n) {
    return n[0] == '.' || n == "openactions.txt" || n.find(".bkld") != std::string::npos ||
           n.find(".kelproj") != std::string::npos || n == "package.json";
}

// A folder that holds ".kelignore" or "node_modules", or is a package, is left as it is.
bool folder_skipped_itself(short folder) {
    // A folder whose path cannot be had counts as skipped, because its markers could not be looked
    // up.
    std::string posix = folder_posix(folder);
    if (posix.empty()) return true;
    if (::access((posix + "/.kelignore").c_str(), F_OK) == 0 || ::access((posix + "/node_modules").c_str(), F_OK) == 0)
        return true;
    struct stat st;
    // The limit is 1048576 bytes: a package.json of that size or more is not parsed, and the
    // folder then does not count as a package.
    if (::stat((posix + "/package.json").c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (1 << 20)) {
        t_dictionary* d = nullptr;
        if (dictionary_read("package.json", folder, &d) == KEL_ERR_NONE && d) {
            // Both entries are needed, so a package.json with a name and no version does not stop
            // the folder from being organized.
            bool package = dictionary_hasentry(d, gensym("name")) && dictionary_hasentry(d, gensym("version"));
            object_free(d);
            return package;
        }
    }
    return false;
}

// The names are gathered in full and the directory closed before the caller acts on them, so later
// renames and removals cannot disturb a read in progress. A folder that cannot be opened gives the
// same empty list as an empty folder.
std::vector<std::string> entries_of(const std::string& posix) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(posix.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) out.push_back(e->d_name);
        ::closedir(d);
    }
    return out;
}

// Compares block by block, so files of any length need just the two fixed buffers. A file that
// cannot be opened counts as different, which keeps the caller from merging it.
bool same_bytes(const std::string& a, const std::string& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    char ba[65536], bb[65536];
    for (;;) {
        fa.read(ba, sizeof ba);
        fb.read(bb, sizeof bb);
        // The counts are compared first, so memcmp looks only at bytes that both reads delivered
        // in this round.
        if (fa.gcount() != fb.gcount() || std::memcmp(ba, bb, (size_t)fa.gcount()) != 0) return false;
        // A short read sets the fail state, which marks the last block. For two equal files of
        // 70000 bytes the first round compares 65536 bytes and goes on, the second compares 4464
        // and returns true.
        if (!fa) return !fb;
    }
}

// The folder of that name in the project folder, made when missing; "" when it cannot be had.
std::string subfolder(short root, const char* name) {
    std::string p = folder_posix(root);
    if (p.empty()) return "";
    p += "/";
    p += name;
    struct stat st;
    // lstat does not follow links, so a link with this name gives "" even when it leads to a
    // folder, and files are not moved through it to a place outside the project.
    if (::lstat(p.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? p : "";
    return ::mkdir(p.c_str(), 0777) == 0 ? p : "";
}

// A file whose kind is unknown or empty is treated as kind "file". Null means that no category
// takes the kind, and callers then leave the file alone.
t_symbol* category_of(const char* name, short folder) {
    t_symbol* kind = nullptr;
    filekind_getname(name, folder, &kind);
    long cat = project_find_cat(kind && kind->s_name[0] ? kind : gensym("file"));
    return cat < 0 ? nullptr : project_catname(cat);
}

} // namespace

extern "C" {

// Tells whether a folder name is a category name, ignoring the case of the given name: "Patchers"
// matches "patchers". project_do_organize uses it to decide which empty folders may be removed.
KEL_API long project_folderinproject(void*, const char* name) {
    if (!name) return 0;
    std::string lower = name;
    // tolower is undefined for negative values, which plain char can hold for bytes above 127,
    // hence the cast.
    for (char& c : lower) c = (char)std::tolower((unsigned char)c);
    for (long i = 0; i < PROJECT_NUMCATEGORIES; ++i)
        if (lower == project_catname(i)->s_name) return 1;
    return 0;
}

// Works depth first: subfolders are organized during the listing, then the moves planned for this
// folder are done. The result tells whether the folder ended up empty, and moved tells whether
// there was work. The early returns give 0 and leave moved untouched, so a caller sets it
// beforehand.
KEL_API long project_do_organize(t_project* x, short folder, const char* foldername, long* moved, const char* dupname, long force) {
    if (!x || !moved) return 0;
    if (!force && !project_has_path(x)) return 0;
    if (folder_skipped_itself(folder)) return 0;
    std::string posix = folder_posix(folder);
    struct stat st;
    if (posix.empty() || ::stat(posix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    *moved = 0;
    // Destinations lie directly under the project folder, however deep the file was found.
    const short root = project_getprojectfolder(x);
    std::vector<Move> list;
    for (const std::string& n : entries_of(posix)) {
        std::string full = posix + "/" + n;
        if (::lstat(full.c_str(), &st) != 0) continue;
        // A link is never followed into a folder, nor moved when it names one.
        if (S_ISLNK(st.st_mode)) {
            struct stat target;
            if (::stat(full.c_str(), &target) != 0 || S_ISDIR(target.st_mode)) continue;
        } else if (S_ISDIR(st.st_mode)) {
            // The filter also drops names that begin with "duplicates", so copies set aside by an
            // earlier run are not walked and sorted back in.
            if (project_folder_filtered(folder, n.c_str(), 0) || n == "_ConsolidateTemp") continue;
            short sub = folder_of_posix(full);
            // The recursive call makes the same test, but would return 0 after it; testing here
            // avoids the call for folders to be left alone.
            if (!sub || folder_skipped_itself(sub)) continue;
            long submoved = 0;
            long empty = project_do_organize(x, sub, n.c_str(), &submoved, dupname, force);
            *moved |= submoved;
            // Only folders named after a category are removed when empty; other empty folders
            // stay.
            if (empty && project_folderinproject(nullptr, n.c_str())) list.push_back({n, folder, nullptr});
            continue;
        }
        if (never_organized(n)) continue;
        t_projectitem* projitem = nullptr;
        // Without force, only files that the project already has an item for are moved; with
        // force, strays are sorted too.
        if (!force && (project_itemname_is_unique(x, n.c_str(), &projitem) != 0 || !projitem)) continue;
        t_symbol* cat = category_of(n.c_str(), folder);
        // A file is in place when the folder directly around it bears the category's name, at any
        // depth: a patcher in "old/patchers" stays there.
        if (cat && std::strcmp(cat->s_name, foldername ? foldername : "") != 0) list.push_back({n, folder, cat});
    }
    // Set for planned work, before any step is tried, so a rename that fails or a folder removal
    // also counts and leads to a rebuilt search path.
    if (!list.empty()) *moved = 1;
    for (const Move& m : list) {
        std::string from = folder_posix(m.folder) + "/" + m.name;
        if (!m.category) {
            // Looked at again because a folder found empty during the listing may have been filled
            // since: "patchers" can be empty when visited and then receive a file from a sibling
            // folder. rmdir itself refuses a folder that still has entries.
            if (entries_of(from).empty()) ::rmdir(from.c_str());
            continue;
        }
        t_projectitem* projitem = nullptr;
        // The watcher is released before the rename, so it does not see its own file disappear.
        // exchange clears the field first, so the item holds no pointer to a freed object.
        if (project_itemname_is_unique(x, m.name.c_str(), &projitem) == 0 && projitem && projitem->watcher)
            object_free(std::exchange(projitem->watcher, nullptr));
        // The folder may have been removed by an earlier step of this same list; subfolder makes
        // it again when needed.
        std::string dest = subfolder(root, m.category->s_name);
        if (dest.empty()) continue;
        std::string to = dest + "/" + m.name;
        // The folder where the file ends up. It is cleared when a rename fails, and the last step
        // then sets no new watch.
        std::string landed = dest;
        // rename replaces an existing file without asking, so the destination is looked at first.
        if (::lstat(to.c_str(), &st) != 0) {
            if (std::rename(from.c_str(), to.c_str()) != 0) landed.clear();
        } else if (same_bytes(from, to)) {
            // Only a byte-for-byte copy is merged: equal dates and sizes are no proof.
            warn("Multiple identical files named %s were found in the project folder. Merged to %s.", m.name.c_str(),
                 m.category->s_name);
            // Renaming over the equal copy leaves one file with the same bytes, so nothing is
            // lost.
            if (std::rename(from.c_str(), to.c_str()) != 0) landed.clear();
        } else if (m.folder == root) {
            // Of two differing files the one in the category folder keeps its name, and the one
            // from the root goes to "duplicates" under this run's folder.
            std::string dups = subfolder(root, "duplicates");
            std::string run = dups.empty() ? "" : dups + "/" + dupname;
            // Made by the first clash of a run and shared by the later ones.
            if (!run.empty() && ::lstat(run.c_str(), &st) != 0) ::mkdir(run.c_str(), 0777);
            if (run.empty() || std::rename(from.c_str(), (run + "/" + m.name).c_str()) != 0) {
                landed.clear();
            } else {
                landed = run;
                warn("Multiple files named %s were found in the project folder. The copy in the root was disabled to %s.",
                     m.name.c_str(), dupname);
            }
        } else {
            bug("Multiple files named %s were found in the project folder (this one in %s). Please remove or rename any unused copies.",
                m.name.c_str(), m.category->s_name);
            // The file stays where it is, and its own folder is used to watch it again.
            landed = folder_posix(m.folder);
        }
        if (projitem && !landed.empty()) project_watch_dataspec_forfile(x, projitem, folder_of_posix(landed));
    }
    // Read again from disk, since the moves above may have emptied the folder; the caller one
    // level up uses this to plan its removal.
    return entries_of(posix).empty() ? 1 : 0;
}

// Runs the whole pass over the project folder with the file watchers stopped, so the renames are
// not reported as outside changes. Unless forced, it does nothing while openitempatchers is above
// 0.
KEL_API long project_organize(t_project* x, long force) {
    if (!x || !project_has_path(x)) return 0;
    if (!force && x->openitempatchers > 0) return 0;
    project_filewatchers_stop(x);
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char dupname[64];
    // One name serves the whole run. tm_year counts from 1900 and tm_mon from 0, so 124 and 2 give
    // "duplicates_2024-03-" and so on. The zero-padded fields make the names sort by time.
    std::snprintf(dupname, sizeof dupname, "duplicates_%.4u-%.2u-%.2u_%.2u-%.2u-%.2u", (unsigned)t.tm_year + 1900,
                  (unsigned)t.tm_mon + 1, (unsigned)t.tm_mday, (unsigned)t.tm_hour, (unsigned)t.tm_min, (unsigned)t.tm_sec);
    long moved = 0;
    project_do_organize(x, project_getprojectfolder(x), x->name->s_name, &moved, dupname, force);
    if (moved) project_searchpath_rebuild(x);
    // Reached whether or not anything moved; a return added between the stop and this line would
    // leave the project unwatched.
    project_filewatchers_start(x);
    return moved;
}

// Gives the category's folder under the project folder, making it when missing. The result is 0
// when the project has no path, when the name is taken by a file or link, or when the folder
// cannot be made.
KEL_API short project_getpathforcategory(t_project* x, t_symbol* category) {
    if (!x || !category || !project_has_path(x)) return 0;
    short root = project_getprojectfolder(x);
    std::string p = folder_posix(root) + "/" + category->s_name;
    struct stat st;
    if (::lstat(p.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? folder_of_posix(p) : 0;
    // The watchers are stopped only around the making of a folder; a folder already there is
    // answered without touching them.
    project_filewatchers_stop(x);
    std::string made = subfolder(root, category->s_name);
    project_filewatchers_start(x);
    return made.empty() ? 0 : folder_of_posix(made);
}

// The outcome is told through outfolder alone: 0 means that nothing was moved. rename does not
// work across file systems, so a file on another volume ends that way too.
KEL_API void project_movelocalfile(t_project* x, t_symbol* category, const char* name, short from, short* outfolder) {
    if (outfolder) *outfolder = 0;
    short to = project_getpathforcategory(x, category);
    if (!to || !name) return;
    std::string a = folder_posix(from) + "/" + name, b = folder_posix(to) + "/" + name;
    if (std::rename(a.c_str(), b.c_str()) == 0 && outfolder) *outfolder = to;
}

KEL_API void project_copylocalfile(t_project* x, t_symbol* category, const char* name, short from, short* outfolder) {
    if (outfolder) *outfolder = 0;
    short to = project_getpathforcategory(x, category);
    if (!to || !name) return;
    if (path_copyfile(from, name, to, name) == 0 && outfolder) *outfolder = to;
    // Runs after a failed copy as well; what was made or found on disk is then picked up by the
    // project's lookups.
    project_searchpath_rebuild(x);
}

// Returns 1 only when a new item was added. Turning an existing item back on returns 0 and leaves
// out null, so a caller cannot read 0 as "nothing changed".
KEL_API long project_add_file(t_project* x, const char* name, short folder, long index, t_projectitem** out) {
    if (out) *out = nullptr;
    if (!x || !name || !*name || folder > 0) return 0;
    t_symbol* cat = category_of(name, folder);
    if (!cat) return 0;
    if (cat == gensym("externals")) {
        t_symbol* yes = gensym("yes");
        if (classfilename_getproperty_forfile(gensym(name), folder, gensym("q09factoryexternal")) == yes) {
            warn("%s: cannot add Q09 factory externals to projects", name);
            return 0;
        }
        if (classfilename_getproperty_forfile(gensym(name), folder, gensym("q09excludefromcollectives")) == yes) {
            warn("%s: cannot add excluded external to projects", name);
            return 0;
        }
    }
    t_projectitem* existing = nullptr;
    if (project_itemname_is_unique(x, name, &existing) == 0 && existing) {
        if (!existing->missing) {
            if (!existing->included) {
                existing->included = 1;
                project_post_change(x);
            }
            return 0;
        }
        // An item whose file was missing is dropped, and the code below builds a new one for the
        // file now given.
        project_delete_dataspec(x, existing, 1);
    }
    // Three values describe the place to project_create_dataspec_forfile: at is where the file is,
    // local is the flag, and stored is a folder to remember, or 0 for none.
    long local = 0;
    short at = folder, stored = 0;
    if (project_has_path(x) && x->autolocalize) {
        short found = 0;
        // A file of that name already inside the project folder is used as it is; a copy is made
        // only when none is found.
        if (project_path_resolvefile_recursive(name, project_getprojectfolder(x), &found) != 0)
            project_copylocalfile(x, cat, name, folder, &found);
        // When the copy failed, found is 0 and the item refers to the original folder.
        at = found ? found : folder;
        local = 1;
    } else {
        char n[MAX_PATH_CHARS];
        // The lookup gets a copy of the name, because it takes a writable buffer.
        std::snprintf(n, sizeof n, "%s", name);
        short found = 0;
        // When the ordinary lookup leads to this very folder, the name alone is enough to find the
        // file again, and local and stored stay 0.
        if (!(locatefile_extended(n, &found, nullptr, nullptr, 0) == 0 && found == folder)) {
            local = 1;
            short mine = 0;
            if (!(project_path_resolvefile_recursive(name, project_getprojectfolder(x), &mine) == 0 && mine == folder))
                stored = folder;
        }
    }
    long c = project_resolve_catname(cat);
    // Counted before the item is added, so the first patcher in an empty category becomes the
    // top-level one.
    long toplevel = cat == gensym("patchers") && project_getnumitems(x, c) == 0;
    t_projectitem* projitem = project_create_dataspec_forfile(x, name, at, 1, local, toplevel, stored);
    if (!projitem) return 0;
    if (project_add_dataspec(x, projitem) != 0) {
        project_free_dataspec(x, projitem);
        return 0;
    }
    // Placed after the given index, when there is one.
    if (index >= 0) {
        auto& items = impl(x)->items[c];
        // Moves the item only if it was appended last. With a, b, c, new and index 0, new is taken
        // off and inserted at 1, giving a, new, b, c. With index 2 it lands at 3, where it already
        // was.
        if (!items.empty() && items.back() == projitem && index + 1 < (long)items.size()) {
            items.pop_back();
            items.insert(items.begin() + index + 1, projitem);
        }
    }
    project_post_change(x);
    if (out) *out = projitem;
    return 1;
}

// Asks for a name and place, makes the file, adds it to the project and opens it. A cancelled
// dialog or a failed creation ends it before the project is changed.
KEL_API void project_do_add_newfile(t_project* x, t_symbol* category) {
    if (!x) return;
    char name[MAX_PATH_CHARS] = "New File.kelpat";
    short folder = 0;
    t_fourcc type = 0;
    const t_fourcc types[2] = {KEL_FOURCC('J', 'S', 'O', 'N'), KEL_FOURCC('T', 'E', 'X', 'T')};
    if (project_has_path(x)) {
        short start = category ? project_getpathforcategory(x, category) : project_getprojectfolder(x);
        if (start) saveasdialog_pathset(start, 1);
    }
    dialog_setkey(KEL_FOURCC('p', 's', 'p', 'j'));
    if (saveasdialog_extended(name, &folder, &type, types, 2) != 0) return;
    t_symbol* kind = nullptr;
    filekind_getname_fromfilename(name, type, &kind);
    if (!kind || !kind->s_name[0]) kind = gensym("file");
    long cat = project_find_cat(kind);
    // A file saved directly in the project folder goes to its category's folder at once; if that
    // folder cannot be had, the chosen one is kept.
    if (folder == project_getprojectfolder(x) && cat >= 0)
        if (short into = project_getpathforcategory(x, project_catname(cat))) folder = into;
    if (kind == gensym("patcher") || kind == gensym("helpfile")) {
        t_jpatcher* p = templates_loaddefault(gensym("box"));
        // Without a default template an empty patcher is built, so there is still something to
        // save.
        if (!p) p = (t_jpatcher*)object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr);
        if (p) {
            jpatcher_saveto(p, nullptr, name, folder, 0);
            object_free(p);
        }
    } else {
        // A new empty file: one of that name already there is the person's, and stays.
        std::string posix = folder_posix(folder) + "/" + name;
        int fd = ::open(posix.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            error("could not create file %s: %s", name, std::strerror(errno));
            return;
        }
        ::close(fd);
    }
    // Comes before project_add_file, whose lookup by name has to be able to see the file just
    // made.
    project_searchpath_rebuild(x);
    t_projectitem* projitem = nullptr;
    if (!project_add_file(x, name, folder, -1, &projitem) || !projitem) return;
    if (x->autoorganize) project_organize(x, 0);
    else project_filewatchers_free(x);
    project_open_dataspec_vis(x, projitem, 1);
    // A new patcher opens to be edited: the patcher and every view it has (its window may
    // make its view later, from the patcher's state).
    if (projitem->patcher && project_spec_ispatcher(projitem)) jpatcher_set_locked((t_jpatcher*)projitem->patcher, 0);
    project_update(x);
}

} // extern "C"
