// Dictionaries as JSON files: read whole (a UTF-8 byte-order mark skipped) and written
// through a temporary file, so a failed write never replaces a good document.
#include "files/kel_dictfile.h"

#include "data/json.h"
#include "files/kel_path.h"
#include "files/kel_safewrite.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Larger files are refused, as patcher documents are.
constexpr long long kMaxBytes = 256LL * 1024 * 1024;
} // namespace

namespace kelfiles {

bool folder_file(const char* name, short path, std::string& out) {
    if (!name || !*name) return false;
    if (path == 0) {
        out = name;
        return true;
    }
    char folder[MAX_PATH_CHARS];
    if (path_toposix(path, folder) != 0) return false;
    out = folder;
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return true;
}

} // namespace kelfiles

KEL_API t_kel_err dictionary_read(const char* filename, short path, t_dictionary** d) {
    if (!d) return -1;
    *d = nullptr;
    std::string full;
    if (!kelfiles::folder_file(filename, path, full)) return -ENOENT;
    // Read straight from the descriptor: a stream would ask for the file's status again.
    int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno ? -errno : -1;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        ::close(fd);
        return -1;
    }
    if ((long long)st.st_size > kMaxBytes) {
        ::close(fd);
        error("dictionary_read: %s: file is larger than 256 MiB", filename);
        return -1;
    }
    std::string text;
    text.resize((size_t)st.st_size);
    size_t got = 0;
    while (got < text.size()) {
        ssize_t n = ::read(fd, &text[got], text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    text.resize(got);
    // A UTF-8 byte-order mark is not part of the text.
    size_t start = (text.size() >= 3 && (unsigned char)text[0] == 0xEF && (unsigned char)text[1] == 0xBB &&
                    (unsigned char)text[2] == 0xBF) ? 3 : 0;
    if (text.find('\0', start) != std::string::npos) {
        cpost("dictionary_read error in %s:\n", filename);
        cpost("%s", "text holds a NUL byte");
        cpost("\n");
        return -1;
    }
    t_jsonreader* reader = jsonreader_new();
    if (!reader) return -1;
    t_atom result;
    atom_setobj(&result, nullptr);
    t_kel_err err = jsonreader_parse(reader, text.c_str() + start, &result);
    if (err) {
        char msg[256] = "";
        jsonreader_errorstring(reader, text.c_str() + start, msg);
        cpost("dictionary_read error in %s:\n", filename);
        cpost("%s", msg);
        cpost("\n");
    } else {
        t_object* o = (t_object*)atom_getobj(&result);
        if (o && object_isdictionary(o))
            *d = (t_dictionary*)o;
        else if (o)
            object_free(o);
    }
    object_free((t_object*)reader);
    return err;
}

KEL_API t_kel_err dictionary_write(t_dictionary* d, const char* filename, short path) {
    if (!d) return -1;
    t_jsonwriter* writer = jsonwriter_new();
    if (!writer) return -1;
    t_kel_err result = 0;
    t_handle text = nullptr;
    std::string full;
    if (jsonwriter_writedictionary(writer, d) != 0 || jsonwriter_getoutput(writer, &text) != 0 || !text) {
        result = -1;
    } else if (!kelfiles::folder_file(filename, path, full)) {
        error("error writing %s: no such folder", filename ? filename : "");
        result = -1;
    } else {
        // A failed write never leaves a half-written document in place of a good one.
        if (int e = kelfiles::write_file_safely(full, *text, std::strlen(*text))) {
            result = -e;
            error("error writing %s: %s", filename, std::strerror(e));
        }
    }
    object_free((t_object*)writer);
    return result;
}

