// A private folder tree for the interface tests (every XDG folder points into it),
// files written into it, and a recording receiver for commands and colours.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "kernel/kel.h"

namespace keltest {

// The program's private tree; made, with the kernel and the file layer, on first use.
const std::string& ui_root();

// A fresh folder for the running test; answers its full name.
std::string ui_test_dir();
std::string write_file(const std::string& dir, const std::string& name, const std::string& bytes);
std::string read_file(const std::string& full);
short folder_id(const std::string& full);

// Records the messages it receives as "selector atoms...", answers "updatecommand"
// with `answer` and "getassoc" with `assoc`.
struct Recorder {
    t_object ob;
    std::vector<std::string>* messages;
    std::vector<long>* contexts;   // event-context kind * 1000 + value at each message
    long answer;
    t_object* assoc;
};
Recorder* recorder_new(long answer = -1);
void recorder_free(Recorder* r);

} // namespace keltest
