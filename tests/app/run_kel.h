// Runs the kel executable of the build tree headless, with every user folder in a
// temporary place, and gathers what it wrote.
#pragma once

#include <string>
#include <vector>

namespace kelapptest {

struct Outcome {
    int status = -1;          // exit status; -1 when it did not exit by itself
    std::string out, err;
    double ms = 0;            // wall time
    std::vector<std::string> err_lines() const;
    std::vector<std::string> out_lines() const;
    // What the object of that name posted ("NAME: TEXT" rows), the texts in order.
    std::vector<std::string> posted_by(const std::string& name) const;
};

std::string kel_path();
// Whether this build made the application (some builds leave it out).
bool have_kel();
// A file's whole contents; empty when it cannot be read.
std::string read_text(const std::string& path);
std::string temp_dir();
// Writes a patcher holding one object box per text (no cords) and returns its path.
std::string write_patcher(const std::string& name, const std::vector<std::string>& boxes);
std::string write_file(const std::string& name, const std::string& text);
// A run meant to be killed names kill_when: it is killed a second after that file appears
// (timeout_s stays the latest), so a slow start on a loaded machine still gets its time.
Outcome run_kel(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {},
            double timeout_s = 20, const std::string& kill_when = "");
// Standard error without the lines the start-up writes to the system log.
std::vector<std::string> console_errors(const Outcome& r);

} // namespace kelapptest
