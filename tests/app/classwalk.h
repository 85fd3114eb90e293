// What the class walk of the "kelclasswalk" test bundle reports (one line per box class
// of the registry, see tests/app/bundle/kelclasswalk.cpp), read back for the tests that
// run it headless and in kel's window.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace classwalk {

struct Walked {
    std::string name, made, held;   // the box's class; for an object box, its object's ("-": none)
    double w = 0, h = 0;
    bool has_default = false;
    double dw = 0, dh = 0;
    long locked = -1, unlocked = -1;   // pixels differing from the empty place; -1 without a view
    bool is_interface() const { return held.empty(); }
};

struct Walk {
    long announced = -1;   // "walk: N classes"
    long done = -1;        // "walk: done N"
    std::map<std::string, Walked> classes;
    std::vector<std::string> problems;   // "walk NAME: ..." errors
};

inline long number_or(const std::string& s, long none) { return s == "-" ? none : std::atol(s.c_str()); }

// Reads one posted text (the console's text, without its source).
inline void read_line(Walk& w, const std::string& text) {
    std::istringstream in(text);
    std::string first, name, made;
    in >> first;
    if (first == "walk:") {
        std::string what;
        long n = -1;
        in >> what;
        if (what == "done" && in >> n) w.done = n;
        else if (std::istringstream(what) >> n) w.announced = n;
        return;
    }
    if (first != "walk") return;
    in >> name;
    if (!name.empty() && name.back() == ':') {
        w.problems.push_back(text);
        return;
    }
    if (!(in >> made) || made != "made") return;
    Walked c;
    c.name = name;
    std::string kind, dw, dh, lp, up;
    in >> kind >> c.w >> c.h >> dw >> dh >> lp >> up;
    size_t colon = kind.find(':');
    c.made = kind.substr(0, colon);
    if (colon != std::string::npos) c.held = kind.substr(colon + 1);
    c.has_default = dw != "-";
    c.dw = std::atof(dw.c_str());
    c.dh = std::atof(dh.c_str());
    c.locked = number_or(lp, -1);
    c.unlocked = number_or(up, -1);
    w.classes[name] = c;
}

// The classes Kel ships a reference page for: those a person puts in a box. The table's
// "-" marks the others (test and placeholder classes, objects only code makes).
inline std::map<std::string, bool> person_classes(const std::string& digests) {
    std::map<std::string, bool> out;
    std::ifstream in(digests);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        size_t from = line.find_first_not_of('\t', tab);
        std::string digest = from == std::string::npos ? "" : line.substr(from, line.find('\t', from) - from);
        out[line.substr(0, tab)] = digest != "-";
    }
    return out;
}

inline std::string source_dir() { return std::getenv("KEL_TEST_SOURCE_DIR"); }
inline std::string binary_dir() {
    const char* b = std::getenv("KEL_TEST_BINARY_DIR");
    return b ? b : ".";
}
// The walk's box text: the shipped bundles the build lists, and the reference table.
inline std::string walk_box_text() {
    return "kelclasswalk " + binary_dir() + "/refpages-bundles.txt " + source_dir() + "/help/refdigests.txt";
}

// A typed interface box is as large as a box of its class made with the class's default
// rectangle; one a person types is large enough to see and click.
inline void expect_typed_size(const Walked& c, bool person) {
    if (c.has_default) {
        EXPECT_EQ(c.w, c.dw) << "typed, the box is not as wide as a box of its class's default";
        EXPECT_EQ(c.h, c.dh) << "typed, the box is not as high as a box of its class's default";
    }
    if (person) {
        EXPECT_GE(c.w, 5) << "too narrow to see or click";
        EXPECT_GE(c.h, 5) << "too low to see or click";
    }
}

} // namespace classwalk
