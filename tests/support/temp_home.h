// A private home for a test program: a fresh folder under /tmp whose XDG folders
// and HOME the program uses from then on, so tests never touch the user's own.
#pragma once
#include <string>

namespace keltest {

// The folder and all it holds are removed when the test program exits normally, so a
// run of the suite leaves nothing under /tmp (unless KEL_TEST_KEEP_TEMP is set).
void remove_at_exit(const std::string& path);

// A fresh folder "/tmp/<prefix>-XXXXXX" (its real path), removed at exit; "" when none could be made.
std::string make_temp_dir(const char* prefix);

// Makes every folder of the path that is missing; true when it is a folder at the end.
bool make_dirs(const std::string& path);

// The fresh folder (its real path); HOME is its "home" folder, which holds `extra`
// folders ("Desktop", ...) when asked.
std::string make_temp_home(const char* prefix, std::initializer_list<const char*> extra = {});

} // namespace keltest
