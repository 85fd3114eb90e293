// Dictionaries as YAML files, beside the JSON ones: read whole, written beside the
// target and renamed over it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "data/kel_yaml.h"
#include "files/kel_path.h"
#include "files/kel_safewrite.h"
#include "patcher/jpatcher.h"
#include "patcher/patcher_impl.h"

using kelpatch::resolve_file;

// Clears the result before anything can fail, so an early return leaves null there. A name that
// does not resolve returns -ENOENT without posting an error.
t_kel_err dictionary_read_yaml(const char* filename, short path, t_dictionary** d) {
    if (!d) return KEL_ERR_NULLPTR;
    *d = nullptr;
    std::string full;
    if (!resolve_file(filename, path, full)) return -ENOENT;
    FILE* f = std::fopen(full.c_str(), "rb");
    if (!f) {
        // Taken before error() runs, which could change errno; a file that denies reading gives
        // -EACCES, and an errno of 0 gives -1.
        t_kel_err err = errno ? -errno : -1;
        error("dictionary_read_yaml: %s: can't open", filename);
        return err;
    }
    struct stat st;
    // The size is checked before the buffer is allocated, because the whole file is held in
    // memory.
    if (fstat(fileno(f), &st) != 0 || (long long)st.st_size > JPATCHER_MAX_FILE_BYTES) {
        std::fclose(f);
        error("dictionary_read_yaml: %s: file is larger than 256 MiB", filename);
        return KEL_ERR_GENERIC;
    }
    std::string text(size_t(st.st_size), '\0');
    size_t got = text.empty() ? 0 : std::fread(&text[0], 1, text.size(), f);
    std::fclose(f);
    // A read can deliver less than the size fstat gave; cutting to got keeps the zero filler away
    // from the parser.
    text.resize(got);
    char why[512];
    t_kel_err err = yaml_to_dictionary(text.data(), long(text.size()), d, why, sizeof why);
    if (err) error("dictionary_read_yaml: %s: %s", filename, why);
    return err;
}

t_kel_err dictionary_write_yaml(const t_dictionary* d, const char* filename, short path) {
    if (!d) return KEL_ERR_NULLPTR;
    std::string full;
    if (!resolve_file(filename, path, full)) {
        error("dictionary_write_yaml: %s: no such folder", filename ? filename : "");
        return KEL_ERR_GENERIC;
    }
    char* text = nullptr;
    long length = 0;
    // The text is complete before the target is touched, so a failed conversion leaves an existing
    // file as it was.
    t_kel_err err = dictionary_to_yaml(const_cast<t_dictionary*>(d), &text, &length);
    if (err) return err;
    // The outcome is kept in ok so the text is freed on both paths.
    bool ok = kelfiles::write_file_safely(full, text, size_t(length)) == 0;
    sysmem_freeptr(text);
    if (!ok) {
        error("dictionary_write_yaml: error writing %s", filename);
        return KEL_ERR_GENERIC;
    }
    return KEL_ERR_NONE;
}
