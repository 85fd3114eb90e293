// Consolidating a project (every item's file brought into the project's category folders)
// and deconsolidating it (items use copies found elsewhere; the local ones are set aside),
// with the project's former contents parked in "_ConsolidateTemp" for the length of a run.
#include "projects/kel_archives.h"
#include "projects/kel_project.h"

#include "files/kel_path.h"
#include "kernel/kel.h"
#include "sched/kel_qelem.h"
#include "files/kel_folderwalk.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const kTemp = "_ConsolidateTemp";
const char* const kDeleted = "_DeletedItems";

std::string posix_of(short id) {
    char buf[MAX_PATH_CHARS];
    if (!id || path_toposix(id, buf) != 0) return {};
    return buf;
}

bool under(const std::string& path, const std::string& root) {
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

// The item's category folder in the project folder, made when missing.
std::string category_folder(t_project* x, long cat) {
    t_symbol* name = project_catname(cat);
    std::string dir = posix_of(x->folder);
    if (!name || dir.empty()) return {};
    dir += "/" + std::string(name->s_name);
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

// Moved without replacing anything; false when the place is taken or the move fails.
bool move_to(const std::string& from, const std::string& to) {
    std::error_code ec;
    if (fs::exists(to, ec)) return false;
    fs::rename(from, to, ec);
    return !ec;
}

void reopen_later(t_project* x, t_projectitem* item) {
    if (!item->reopen) return;
    item->reopen = 0;
    t_atom a;
    atom_setobj(&a, item);
    defer_low(x, (method)+[](t_project* p, t_symbol*, short, t_atom* av) {
        project_open_dataspec(p, (t_projectitem*)atom_getobj(av));
    }, nullptr, 1, &a);
}

// What is left in the folder goes into "_DeletedItems": files moved, folders merged
// under their own names when they still hold anything.
void empty_into_deleted(const std::string& temp, const std::string& project) {
    std::error_code ec;
    std::string deleted = project + "/" + kDeleted;
    for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::error_code e2;
        fs::create_directories(deleted, e2);
        if (it->is_directory(e2) && !it->is_symlink(e2)) {
            if (fs::is_empty(it->path(), e2)) continue;
            std::string into = deleted + "/" + name;
            if (!move_to(it->path().string(), into)) {
                // Merged with what an earlier run set aside: nothing there is replaced.
                const std::string from = it->path().string();
                kelfiles::FolderWalk walk("project: setting items aside");
                kelfiles::walk_folders(from, walk, false, [&](const kelfiles::WalkEntry& r) {
                    std::string rel = r.path.substr(from.size() + 1);
                    std::error_code e3;
                    if (r.folder) fs::create_directories(into + "/" + rel, e3);
                    else if (!fs::exists(into + "/" + rel, e3)) fs::copy(r.path, into + "/" + rel, e3);
                    return kelfiles::WalkStep::go_on;
                });
            }
        } else {
            std::string to = deleted + "/" + name;
            for (int n = 2; fs::exists(to, e2) && n < 1000; ++n) to = deleted + "/" + std::to_string(n) + "-" + name;
            move_to(it->path().string(), to);
        }
    }
}

// A folder that the folder filter skips, or whose contents it skips (one holding "node_modules").
bool skipped_folder(short parent, const std::string& name) {
    if (project_folder_filtered(parent, name.c_str(), 1)) return true;
    short sub = 0;
    return path_getpath(parent, name.c_str(), &sub) == 0 && sub && project_folder_filtered(sub, "-", 0);
}

// The entries of the project folder that a run parks: everything but the project's own files.
bool parked(short folder, const std::string& name, bool is_folder) {
    if (name == kTemp) return false;
    if (is_folder) return !skipped_folder(folder, name);
    if (name[0] == '.' || name == "openactions.txt" || name == "package.json") return false;
    return name.find(".bkld") == std::string::npos && name.find(".kelproj") == std::string::npos;
}

struct CountTop {
    long count;
    t_projectitem* first;
};

} // namespace

extern "C" {

KEL_API long project_itfn_consolidate1(t_project* x, t_projectitem* item, long, void*) {
    if (t_object* p = item->patcher) {
        if (project_isdevice(x) && item->embedded) {
            if (object_attr_getchar(p, gensym("dirty"))) object_method(p, gensym("rawsave"));
        } else {
            object_method(p, gensym("wclose"));
            // Still there: closing was refused or cancelled, and the run stops before anything moves.
            if (item->patcher == p && object_valid(p)) return 2;
            item->patcher = nullptr;
            item->reopen = 1;
            if (x->openitempatchers > 0) --x->openitempatchers;
        }
    }
    if (item->watcher) {
        object_free((t_object*)item->watcher);
        item->watcher = nullptr;
    }
    return 0;
}

KEL_API long project_itfn_consolidate2(t_project* x, t_projectitem* item, long cat, void* data) {
    const std::string& temp = *(const std::string*)data;
    if (project_isdevice(x) && item->embedded) return 0;
    char name[MAX_PATH_CHARS];
    short folder = 0;
    long local = item->local;
    if (project_locate_dataspec(x, item, name, &folder, &local) != 0 || !folder) return 0;
    std::string at = posix_of(folder), project = posix_of(x->folder), file = at + "/" + name;
    std::string dest = category_folder(x, cat);
    if (dest.empty()) return 0;
    bool placed = false;
    std::error_code ec;
    if (under(at, temp)) {
        placed = move_to(file, dest + "/" + name);
    } else if (under(at, project)) {
        // A file inside a folder that the folder filter skips stays where it is.
        bool skipped = false;
        for (fs::path p = at; p.string() != project && !skipped; p = p.parent_path()) {
            short id = path_new_fromposix(p.c_str());
            short parent = path_new_fromposix(p.parent_path().c_str());
            if (!id || !parent || p.filename().empty()) break;
            skipped = skipped_folder(parent, p.filename().string());
        }
        if (skipped) return 0;
        if (at != dest) placed = fs::copy_file(file, dest + "/" + name, ec) && !ec;
    } else {
        placed = fs::copy_file(file, dest + "/" + name, ec) && !ec;
    }
    if (placed) {
        project_watch_dataspec_forfile(x, item, path_new_fromposix(dest.c_str()));
        reopen_later(x, item);
    }
    item->local = 1;
    item->localchanged = 0;
    item->folder = 0;
    return 0;
}

KEL_API long project_itfn_deconsolidate(t_project* x, t_projectitem* item, long cat, void* data) {
    const std::string& temp = *(const std::string*)data;
    short before = path_getdefault();
    path_setdefault(path_getapppath(), 0);
    short found = 0;
    if (!(project_isdevice(x) && item->embedded)) {
        // The project's search path, its own folder left out: local when found inside the project all the same.
        if (project_doresolvefile(x, item->name, &found, 1) == 0 && found) {
            item->local = under(posix_of(found), posix_of(x->folder)) ? 1 : 0;
        } else {
            short tempid = path_new_fromposix(temp.c_str());
            short in = 0;
            found = 0;
            if (tempid && project_path_resolvefile_recursive(item->name, tempid, &in) == 0 && in) {
                std::string dest = category_folder(x, cat);
                std::error_code ec;
                if (!dest.empty() && move_to(posix_of(in) + "/" + item->name, dest + "/" + item->name))
                    found = path_new_fromposix(dest.c_str());
            }
        }
    }
    path_setdefault(before, 0);
    if (found) {
        project_watch_dataspec_forfile(x, item, found);
        reopen_later(x, item);
        item->localchanged = 0;
    }
    return 0;
}

KEL_API long project_consolidate(t_project* x, long consolidate, long snapshot) {
    if (!x || !x->folder || x->folder == PROJECT_NOFOLDER) return 0;
    if (snapshot) return project_snapshot(x, nullptr);
    if (project_iterate_specs(x, project_itfn_consolidate1, nullptr) != 0) return 0;   // a patcher stayed open
    char organize = x->autoorganize;
    x->autoorganize = 0;
    std::string project = posix_of(x->folder), temp = project + "/" + kTemp;
    std::error_code ec;
    fs::create_directories(temp, ec);
    std::vector<std::string> names;
    for (fs::directory_iterator it(project, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        std::string n = it->path().filename().string();
        if (parked(x->folder, n, it->is_directory(e2))) names.push_back(n);
    }
    for (const std::string& n : names) move_to(project + "/" + n, temp + "/" + n);
    if (consolidate) {
        project_searchpath_rebuild(x);
        project_iterate_specs(x, project_itfn_consolidate2, &temp);
    } else {
        // The project folder's own entry is left out while the items look elsewhere.
        // (the command that switches entries leaves that one alone, so it is switched here).
        t_projectsearchpath* self = nullptr;
        for (long i = 0; i < project_searchpath_count(x) && !self; ++i)
            if (t_projectsearchpath* e = project_searchpath_get(x, i); e && e->self) self = e;
        char was = self ? self->enabled : 0;
        if (self) self->enabled = 0;
        project_searchpath_rebuild(x);
        project_iterate_specs(x, project_itfn_deconsolidate, &temp);
        if (self) self->enabled = was;
    }
    project_searchpath_free(x);
    empty_into_deleted(temp, project);
    fs::remove_all(temp, ec);
    project_searchpath_rebuild(x);
    // Open patchers look their files up again; the folder is organized once more.
    project_iterate_specs(x, project_itfn_updatepathids, nullptr);
    x->autoorganize = organize;
    if (organize) project_organize(x, 0);
    project_update(x);
    return 0;
}

KEL_API long project_recoverconsolidation(t_project* x) {
    if (!x || !x->folder || x->folder == PROJECT_NOFOLDER) return 0;
    std::string project = posix_of(x->folder), temp = project + "/" + kTemp;
    std::error_code ec;
    if (project.empty() || !fs::is_directory(temp, ec)) return 0;
    long back = 0, aside = 0;
    for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
        std::string n = it->path().filename().string();
        if (move_to(it->path().string(), project + "/" + n)) ++back;
        else ++aside;
    }
    if (aside) empty_into_deleted(temp, project);
    fs::remove_all(temp, ec);
    error("project %s: a consolidation was cut short: %ld entries moved back from %s, %ld whose names were taken set aside in %s",
          x->name ? x->name->s_name : "", back, kTemp, aside, kDeleted);
    return back + aside;
}

KEL_API long project_itfn_counttoplevel(t_project*, t_projectitem* item, long, void* data) {
    auto* c = (CountTop*)data;
    if (item->toplevel) {
        c->first = c->count == 0 ? item : nullptr;
        ++c->count;
    }
    return 0;
}

KEL_API long project_spec_hasfilepatcher(t_project* x, t_projectitem* item) {
    char name[MAX_PATH_CHARS];
    short folder = 0;
    long local = item ? item->local : 0;
    return item && project_locate_dataspec(x, item, name, &folder, &local) == 0 && folder && folder != PROJECT_NOFOLDER;
}

KEL_API long project_toplevelcount(t_project* x, t_projectitem** first) {
    CountTop c{0, nullptr};
    project_iterate_specs(x, project_itfn_counttoplevel, &c);
    if (first) *first = c.count == 1 ? c.first : nullptr;
    return c.count;
}

} // extern "C"
