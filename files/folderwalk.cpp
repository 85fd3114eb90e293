// The shared folder walk: what it has entered, its limits and the rows it says.
#include "files/kel_folderwalk.h"

#include "files/files_internal.h"
#include "kernel/kel.h"

#include <mutex>
#include <sys/stat.h>

namespace kelfiles {

namespace {

// A row is said once per run for each folder and kind: a folder walked by several
// searches (the project's path, its database, its listing) is reported one time.
void say_once(const std::string& key, const std::string& row) {
    static std::mutex mu;
    static std::set<std::string> said;
    {
        std::lock_guard<std::mutex> g(mu);
        if (!said.insert(key).second) return;
    }
    error("%s", row.c_str());
}

} // namespace

FolderWalk::FolderWalk(std::string what, int max_depth, size_t max_folders)
    : what_(std::move(what)), max_depth_(max_depth), max_folders_(max_folders) {}

bool FolderWalk::enter(const std::string& posix, int depth) {
    struct stat st;
    return enter(posix, depth, &st);
}

bool FolderWalk::enter(const std::string& posix, int depth, struct stat* status) {
    if (stopped_ || posix.empty()) return false;
    if (::stat(posix.c_str(), status) != 0 || !S_ISDIR(status->st_mode)) return false;
    return admit(posix, depth, *status);
}

bool FolderWalk::admit(const std::string& posix, int depth, const struct stat& st) {
    if (depth > max_depth_) {
        if (!said_depth_) say_once("depth " + posix, what_ + ": " + posix + " lies more than " + std::to_string(max_depth_) +
                                       " folders deep: its contents are not searched");
        said_depth_ = true;
        return false;
    }
    if (seen_.count({st.st_dev, st.st_ino})) {
        // The first folder met again is said; a tree with many links to one folder says one row.
        if (depth > 0 && !said_repeat_) {
            said_repeat_ = true;
            say_once("loop " + posix, what_ + ": " + posix + " leads back to a folder already searched: not searched again");
        }
        return false;
    }
    if (seen_.size() >= max_folders_) {
        stopped_ = true;
        say_once("count " + what_ + " " + posix, what_ + ": stopped at " + posix + " after " + std::to_string(max_folders_) +
                                                   " folders: the folders after it are not searched");
        return false;
    }
    seen_.insert({st.st_dev, st.st_ino});
    return true;
}

bool FolderWalk::enter(short path, int depth) {
    std::string posix = posix_of(path);
    struct stat st;
    // A folder of the table seen still there in this look-up step is taken as it was seen.
    if (!stopped_ && !posix.empty() && seen_folder(path, &st)) return admit(posix, depth, st);
    return enter(posix, depth);
}

bool FolderWalk::enter(short parent, const char* name, int depth) {
    std::string p = posix_of(parent);
    if (p.empty() || !name || !*name) return false;
    return enter((p == "/" ? p : p + "/") + name, depth);
}

namespace {

bool walk_below(const std::string& folder, int depth, FolderWalk& walk, bool follow_links,
                const std::function<WalkStep(const WalkEntry&)>& visit) {
    std::vector<DirEntry> entries;
    if (!read_folder(folder, entries, follow_links)) return true;
    for (DirEntry& d : entries) {
        WalkEntry e;
        e.path = (folder == "/" ? folder : folder + "/") + d.name;
        e.name = std::move(d.name);
        e.depth = depth;
        e.link = d.link;
        e.folder = d.folder;
        WalkStep step = visit(e);
        if (step == WalkStep::stop) return false;
        if (step == WalkStep::skip || !e.folder || (e.link && !follow_links)) continue;
        if (!walk.enter(e.path, depth)) {
            if (walk.stopped()) return false;
            continue;
        }
        if (!walk_below(e.path, depth + 1, walk, follow_links, visit)) return false;
    }
    return true;
}

} // namespace

bool walk_folders(const std::string& root, FolderWalk& walk, bool follow_links,
                  const std::function<WalkStep(const WalkEntry&)>& visit) {
    if (!walk.enter(root, 0)) return !walk.stopped();
    return walk_below(root, 1, walk, follow_links, visit);
}

} // namespace kelfiles
