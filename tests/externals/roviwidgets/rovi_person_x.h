// What the person tests of the rovi controls share: kel started on a locked patcher whose
// canvas sits at a known screen point, the values its prints posted, and the pure blue
// the tests paint thumbs with.
#pragma once

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

namespace roviperson {

// Whether the last value the print named so posted is v.
inline bool last_is(const std::string& rows, const std::string& name, double v) {
    auto r = kelapptest::printed_by(rows, name);
    return !r.empty() && std::fabs(std::atof(r.back().c_str()) - v) < 1e-3;
}

inline bool blue(const kelapptest::Rgb& c) { return c.b > 180 && c.r < 90 && c.g < 90; }

// kel started on the patcher text written to file, its console rows to rows; the window
// titled title, whose canvas must start at screen x left; top: the canvas's top below the
// window's top for a canvas at screen y canvasTop. "" when the window does not come or sits elsewhere.
inline std::string open_played(kelapptest::WindowedRun& kel, const std::string& file, const char* text,
                               const std::string& rows, const std::string& title, int left, int canvasTop, int& top) {
    std::ofstream(file) << text;
    kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string wid = kel.window(title);
    if (wid.empty()) return "";
    kelapptest::Geometry g = kelapptest::geometry(wid);
    if (g.x != left) return "";
    top = canvasTop - g.y;
    return wid;
}

// The window's picture into png, bounded: a window that went away fails the caller's wait
// instead of hanging it.
inline void shoot(const std::string& wid, const std::string& png) {
    xdisplay::run({"timeout", "10", "import", "-window", wid, png});
}

} // namespace roviperson
