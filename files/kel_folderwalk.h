// One walk through a tree of folders, shared by every place Kel searches folders and
// their subfolders: each folder is entered once, known by device and inode (so a link
// back up, such as "loop -> .", ends there), no deeper than a depth and no more than a
// count of folders. The first folder met again and the first limit met post one console
// row each (a folder said once a run, however many walks meet it).
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>

namespace kelfiles {

class FolderWalk {
public:
    static constexpr int kMaxDepth = 32;           // levels below the walk's first folder
    static constexpr size_t kMaxFolders = 10000;   // folders one walk enters

    // `what` names the walk in its console rows ("search path", "project Song", ...).
    explicit FolderWalk(std::string what, int max_depth = kMaxDepth, size_t max_folders = kMaxFolders);

    // Whether to go into the folder `posix`, `depth` levels below the walk's first folder
    // (0 for that one): no when it is no folder, was entered already, lies too deep, or the
    // walk has entered its count (then every later answer is no as well).
    bool enter(const std::string& posix, int depth);
    // The same, handing back the folder's status when it answers yes (spares the caller a stat).
    bool enter(const std::string& posix, int depth, struct stat* status);
    bool enter(short path, int depth);
    // The entry `name` of the folder `parent` (a link keeps its own name in the rows).
    bool enter(short parent, const char* name, int depth);

    bool stopped() const { return stopped_; }
    size_t entered() const { return seen_.size(); }

private:
    // The folder's status is known: the rest of enter's answer.
    bool admit(const std::string& posix, int depth, const struct stat& st);
    std::string what_;
    int max_depth_;
    size_t max_folders_;
    std::set<std::pair<dev_t, ino_t>> seen_;
    bool stopped_ = false;
    bool said_repeat_ = false, said_depth_ = false;
};

struct WalkEntry {
    std::string path;   // the whole name
    std::string name;   // its last part
    int depth = 1;      // 1 for the entries of the walk's first folder
    bool folder = false;
    bool link = false;
};
enum class WalkStep { go_on, skip, stop };   // skip: a folder's contents are left out

// Every entry below `root`, depth first in name order (a folder before its contents).
// A folder (a link to one only with `follow_links`) is gone into when `visit` answers
// go_on and the walk agrees. False when `visit` or a limit stopped the walk.
bool walk_folders(const std::string& root, FolderWalk& walk, bool follow_links,
                  const std::function<WalkStep(const WalkEntry&)>& visit);

} // namespace kelfiles
