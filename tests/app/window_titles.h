// The titles of a kel run's visible windows, for person tests that wait for what a click or
// a key opened.
#pragma once

#include "tests/app/windowed_kel.h"

#include <set>
#include <sstream>
#include <string>
#include <sys/types.h>

namespace kelapptest {

// The titles of the process's visible windows but its menus.
inline std::set<std::string> window_titles(pid_t pid) {
    std::set<std::string> out;
    std::stringstream in(output_of("for w in $(xdotool search --onlyvisible --pid " + std::to_string(pid) +
                                   " 2>/dev/null); do xdotool getwindowname $w; done"));
    for (std::string l; std::getline(in, l);)
        if (l != "menu" && !l.empty()) out.insert(l);
    return out;
}
// A title that was not among these before, or "".
inline std::string new_window_title(pid_t pid, const std::set<std::string>& before) {
    for (const std::string& t : window_titles(pid))
        if (!before.count(t)) return t;
    return "";
}
// The window's picture, kept for a person to look at (keep_shot).
inline void keep_window_shot(const std::string& wid, const std::string& dir, const std::string& name) {
    std::string png = dir + "/" + name;
    output_of("import -window " + wid + " '" + png + "'");
    keep_shot(png, name);
}

} // namespace kelapptest
