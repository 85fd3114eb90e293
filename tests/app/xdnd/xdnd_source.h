// Files dragged from outside onto a window of the display, as a file manager drags them: a
// drag-and-drop source of the test's own that speaks the X drag-and-drop protocol.
#pragma once

#include <string>
#include <vector>

namespace kelapptest {

// Drags the files (absolute paths) onto the window at the screen point and drops them there;
// true when the window took the drop and said it was done. why: what went wrong otherwise.
bool drop_files(const std::string& wid, int x, int y, const std::vector<std::string>& paths, std::string* why = nullptr);

} // namespace kelapptest
