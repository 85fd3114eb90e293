/*
 * Reads patcher fixtures and box colours into plain strings, so that tests can compare them
 * directly. Both colour lookups end in one formatter, which gives three decimals per value and
 * also frees the atoms that the lookup returned.
 */
#include "tests/objects/box_files.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kernel/kel_attr.h"
#include "prefs/kel_style.h"

namespace boxfiles {

std::string fixture(const char* name) {
    // The environment variable is read at each call and wins over the path compiled in.
    const char* root = std::getenv("KEL_TEST_SOURCE_DIR");
    return std::string(root ? root : KEL_TEST_SOURCE_DIR_VALUE) + "/tests/objects/fixtures/" + name;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Cuts from the key through the first "}," after it, so the next entry moves up; text lacking
// either is returned unchanged.
std::string unversioned(std::string t) {
    size_t at = t.find("\"appversion\"");
    size_t end = at == std::string::npos ? at : t.find("},", at);
    if (end != std::string::npos) t.erase(at, end + 2 - at);
    return t;
}

namespace {

// Four colour values as text (freeing them), or the answer for none.
std::string colour_text(long ac, t_atom* av, bool found, const char* none) {
    std::string text = none;
    if (found && ac >= 4) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%.3f %.3f %.3f %.3f", atom_getfloat(av), atom_getfloat(av + 1),
                      atom_getfloat(av + 2), atom_getfloat(av + 3));
        text = buf;
    }
    // Freed only after the values are formatted, and also when fewer than four came back.
    sysmem_freeptr(av);
    return text;
}

} // namespace

std::string colour_of(t_object* b, const char* name) {
    long ac = 0;
    t_atom* av = nullptr;
    bool found = b && object_attr_getvalueof(b, gensym(name), &ac, &av) == 0;
    return colour_text(ac, av, found, "");
}

std::string style_colour(const char* name) {
    long ac = 0;
    t_atom* av = nullptr;
    // A missing style colour reads "none" where a missing box colour reads "", so the two never
    // compare equal.
    bool found = style_getvalueof(style_getglobal(), gensym(name), gensym(name), gensym("newobj"), &ac, &av, nullptr) == 0;
    return colour_text(ac, av, found, "none");
}

} // namespace boxfiles
