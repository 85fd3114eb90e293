// A windowed run of the kel executable on the virtual display, in a folder of its own
// (also the folder it starts in, with every XDG folder inside it), stopped when the
// test is done with it; and the small X helpers the tests that drive it share.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kelapptest {

// Standard output of a command line of the test's own making, without the last newlines.
std::string output_of(const std::string& command);
// Waits until the condition holds or the time is up; the condition's last answer.
bool wait_for(const std::function<bool()>& done, int ms = 15000);
std::string slurp(const std::string& path);

// Pixels darker than 45% grey in a rectangle of a screenshot.
int dark_pixels(const std::string& png, int x, int y, int w, int h);
// A key typed into a window with xdotool, once the window has the focus.
void keys(const std::string& wid, const std::string& key);
// The rows the console window writes to KEL_TEST_CONSOLE_ROWS, split at its tabs.
std::vector<std::vector<std::string>> console_rows(const std::string& path);

struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
};
Geometry geometry(const std::string& wid);

struct WindowedRun {
    std::string dir, log;
    pid_t pid = -1;
    explicit WindowedRun(const std::string& name);
    ~WindowedRun();
    // Starts kel with the arguments; extra_env ("NAME=value" lines) joins the environment.
    void start(const std::vector<std::string>& args, const std::string& extra_env = "");
    // The newest visible window of kel whose whole title matches the pattern, or "".
    std::string find(const std::string& title) const;
    // The same, once it is there (within ms).
    std::string window(const std::string& title, int ms = 15000) const;
};

} // namespace kelapptest
