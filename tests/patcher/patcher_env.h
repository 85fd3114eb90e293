// Test classes and helpers for the patcher tests: a source that sends a number
// at loadbang, an adder with a right inlet, a sink that records what it gets (and
// its freebang and closebang), and
// "kptest_three" with three inlets, two outlets and assistance of its own, and
// the interface box "kptest_ui" that sends its "value" attribute at loadbang.
#pragma once

#include "patcher/jpatcher.h"


#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <string>
#include <vector>

namespace kptest {

// Starts the kernel, the containers and the patcher layer once, and registers the test classes.
void init();

// What every sink received, in order, as "name:value".
std::vector<std::string>& received();

// Console lines posted while a Capture lives.
struct Capture {
    Capture();
    ~Capture();
    std::vector<std::string> lines;
    bool has(const std::string& part) const;
    std::string all() const;
};

std::string fixture_path(const std::string& name);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);
std::string temp_dir();

// The JSON text of a patcher as it saves.
std::string save_text(t_jpatcher* p);
t_jpatcher* load_string(const std::string& text, const char* what = "test");

inline t_object* as_obj_dict(t_dictionary* d) { return (t_object*)d; }

// The patcher's document as JSON text, without saving it (its dirty state stays).
std::string document_json(t_jpatcher* p);

// The user's data folder (XDG_DATA_HOME) is a fresh folder of its own while one lives.
struct DataHome {
    explicit DataHome(const std::string& name);
    ~DataHome();
    DataHome(const DataHome&) = delete;
    DataHome& operator=(const DataHome&) = delete;
    std::string root;   // holds "data", the data folder
    std::string old;
};

// Files of this process may grow no larger than the limit while one lives: a write
// beyond it fails (as on a full disk) instead of ending the process.
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = old_;
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

} // namespace kptest
