// What a patcher asks of the project it belongs to; the patcher reaches these through
// its hooks (app/kel_patcherclasses.h connects them).
#include "projects/kel_project.h"

namespace {

// The item that stands for the patcher itself lets go of it.
long forget_patcher(t_project* x, t_projectitem* projitem, long, void* patcher) {
    if (projitem->patcher == patcher) {
        projitem->patcher = nullptr;
        x->openitempatchers--;
    }
    if (projitem->embedded == patcher) projitem->embedded = nullptr;
    return 0;
}

} // namespace

void project_release_patcher(t_project* x, t_object* patcher) {
    if (x && patcher) project_iterate_specs(x, forget_patcher, patcher);
}

void project_adopt_folder(t_project* x) {
    if (!x || project_has_path(x)) return;
    if (short folder = project_getprojectfolder(x)) {
        x->folder = folder;
        project_searchpath_addself(x);
        project_searchpath_rebuild(x);
    }
}
