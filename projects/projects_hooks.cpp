// The table of the calls the projects and packages make into the application.
#include "projects/kel_projects_hooks.h"

KEL_API t_projects_hooks* projects_hooks(void) {
    static t_projects_hooks table{};
    return &table;
}
