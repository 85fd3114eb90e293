// The browser's part of start-up: what it answers the windows (the file browser beside a
// view, the catalogue, the search side bar, the snippets and its commands), filled into
// the interface's hooks before the interface definition is read.
#pragma once

#include "kernel/kel.h"

KEL_API void browser_install_hooks(void);
