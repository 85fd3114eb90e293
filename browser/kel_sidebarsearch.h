// The drawer's search side bar: a web page in a hidden patcher, the handler of what the
// page asks, and the one search server (a script process reached through its box).
#pragma once

#include "kernel/kel.h"

KEL_API void sidebarsearch_initclass(void);
// A new side bar's patcher view, which the drawer shows.
KEL_API t_object* sidebarsearch_create_and_make_view(t_object* owner);
// The one server, made on first use and freed when Kel quits.
KEL_API t_object* sidebarsearchserver_getinstance(void);
KEL_API void sidebarsearchserver_start(void);
// 1 when the side bar's page is on the search path; without it the Search tab is off.
KEL_API long sidebarsearch_haspage(void);

namespace kel::sidebarsearch {
// Tests: the page counts as present, so the side bar makes its web view.
void set_page_for_tests(bool present);
} // namespace kel::sidebarsearch
