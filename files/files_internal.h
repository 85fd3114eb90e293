// Shared inside the files subsystem only.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>
#include <sys/stat.h>
#include "files/kel_path.h"
#include "files/kel_sysfile.h"
#include "files/kel_fileformat.h"

namespace kelfiles {

// POSIX name of a path id's folder ("" when unknown).
std::string posix_of(short id);
// POSIX name of (path, name): path 0 with a name that begins with "/" takes it as it is.
std::string posix_join(short path, const char* name);
// The id of an existing folder given by POSIX name (0 when none).
short id_of_posix(const std::string& posix);
// The same for a name `real` says was resolved to its real one just now.
short id_of_posix(const std::string& posix, bool real);

std::string lower(std::string_view s);
// A folder name that stands for one file (an external bundle, a plug-in): its type and extension (256 bytes).
bool package_by_name(const char* name, t_fourcc* type, char* ext);
bool stat_dir(const std::string& p);
bool stat_exists(const std::string& p);

// Special folders as POSIX names ("" when none); XDG on this platform.
std::string home_dir();
std::string desktop_dir();
std::string documents_dir();
std::string config_dir();      // $XDG_CONFIG_HOME/kel
std::string data_dir();        // $XDG_DATA_HOME/kel (the user's Kel folder)
std::string cache_dir();       // $XDG_CACHE_HOME/kel
std::string runtime_temp();    // $XDG_RUNTIME_DIR/kel or /tmp/kel-<uid>
// The executable the run started from, as a link of the system names it ("" when not absolute).
std::string app_file_of_link(std::string link);
std::string app_file();        // the executable, remembered at the first call
std::string app_dir();
// `resolved_now`, when given, says whether this call resolved the name to its real one.
std::string support_dir(bool* resolved_now = nullptr);
std::string temp_dir();        // the temporary folder (made on first use)
std::string plugininfo_dir(int which);   // 0 AudioUnits, 1 VST3s, 2 VSTs

bool mkdirs(const std::string& p, unsigned mode = 0755);

// Search list <-> cache.
void cache_folder_added(short id);
void cache_folder_removed(short id);

// Folder entries sorted by name without regard to case, dot-names and ".DS_Store" skipped.
struct DirEntry {
    std::string name;
    bool folder = false;
    bool link = false;
    unsigned char type = 0;   // the listing's entry type (DT_*), where a listing gave one
    uint64_t mtime = 0, ctime = 0, atime = 0, size = 0;
};
bool read_folder(const std::string& posix, std::vector<DirEntry>& out, bool resolve_links);
// The names alone, filtered and sorted as read_folder has them: no file is stat'ed.
bool read_folder_names(const std::string& posix, std::vector<DirEntry>& out);
// The same from a folder opened for reading (the descriptor stays open).
bool read_folder_names_fd(int fd, std::vector<DirEntry>& out);
// Only the folders of a folder (links to folders followed), by name as read_folder sorts;
// their times and sizes are not read.
bool read_subfolders(const std::string& posix, std::vector<DirEntry>& out);

// The kept listings of the search folders (foldercache.cpp): a folder whose status still
// matches the one kept in the user's Kel folder is not read again.
// The names of the folder as read_folder_names has them. `status` is the folder's, read
// just now, or null to read it; `fd` gets the descriptor it was read through, or -1 when
// the kept listing answered.
bool folder_listing(const std::string& posix, const struct stat* status, std::vector<DirEntry>& out, int* fd);
// Its folders as read_subfolders has them, from the same listing.
bool folder_subfolders(const std::string& posix, const struct stat* status, std::vector<DirEntry>& out);
// The entries of the same listing that may be folders (a folder, a link, an entry of no
// type), in its order, each as its type (DT_*), its name and a NUL: nothing is asked of the
// system but the listing, so a caller that enters each entry's folder anyway learns from
// that status call which are folders.
bool folder_subfolder_names(const std::string& posix, const struct stat* status, std::string& names);
// Within a session the listings already checked in it are taken without another status
// (the search path's walk and the file cache's reading of the same folders).
void folder_listing_session(bool on);
// Writes the kept listings when they changed; `whole`: the run read every folder it
// keeps, so those it did not read are gone from the search path and dropped.
void folder_listing_save(bool whole);

// Real names resolved part by part as the system's resolver does, but a name found to have
// no link in it is not asked again: folders that share their parents (the support folder's
// subfolders) each resolved the whole name. Kept for one step, while the disk stays as it was.
class RealNames {
public:
    // False where the system's resolver fails (a part missing or no folder, a loop of links).
    bool resolve(const std::string& posix, std::string& out);
    void clear() { plain_.clear(); }
    // A name the caller knows to have no link in it (a plain folder listed in a real folder).
    void plain(const std::string& posix) { plain_.insert(posix); }

private:
    std::unordered_set<std::string> plain_;   // names whose every part is no link
};

// Whether the table's folder was seen still there in the current look-up step
// (path_lookstep): its device and inode then, as a folder's status.
bool seen_folder(short id, struct stat* st);
// Marks as no links the parts of the longest of the name's folders the table holds (still there).
void known_real_parts(const std::string& posix, RealNames& names);
// The real name, as the system's resolver gives it, asking nothing the table knows already.
bool real_name(const std::string& posix, char* real);

int sysfile_fd(t_filehandle* fh);
t_filehandle* sysfile_fromfd(int fd, const std::string& posix);
struct SafeStream;
// A handle writing through a safe stream (which it owns): closing it commits the content.
t_filehandle* sysfile_fromstream(SafeStream* s, const std::string& posix);
const std::string* sysfile_name(t_filehandle* fh);

// The first node of a folder list (nodes link through next).
const t_pathlink* list_head(t_pathlist* list);
// A top-level folder joined (added) or is about to leave the search list: the peer hears of it.
void remotepath_notify(bool added, short path, long recursive);
bool deferred_walks_running();

void post_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void post_warn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void post_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Writes the preference messages over the file of the preferences folder through the
// safe writer, so a run stopped half-way leaves the old file whole (`flush_folder`: as the
// safe writer's).
long textpreferences_replace(t_binbuf* b, const char* name, bool flush_folder = true);

// The recent files the list answers from now on (full names, in list order).
void recent_setlist_for_testing(const std::vector<std::string>& fullnames);
// Forgets the list as a new run would: the next use reads the recent-items file again.
void recent_reset_for_testing();

} // namespace kelfiles
