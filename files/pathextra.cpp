// The search path the current event asks for, the "paths" listing, UTF-16 names,
// the application folder sent as a message, and the bundle that holds some code.
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>
#include <string>
#include <strings.h>
#include <unistd.h>
#include "files/files_internal.h"
#include "files/kel_pathextra.h"
#include "kernel/kel_eventcontext.h"

using namespace kelfiles;

namespace {
t_path_contextsearch_fn g_collective_search = nullptr;
t_path_contextsearch_fn g_project_search = nullptr;
}

KEL_API void path_setcontextsearchhooks(t_path_contextsearch_fn collective, t_path_contextsearch_fn project) {
    g_collective_search = collective;
    g_project_search = project;
}

KEL_API long path_getsearchpath_forcontext(long* count, short** ids) {
    if (!count || !ids) return 0;
    *count = 0;
    *ids = nullptr;
    // A collective being loaded answers with its own temporary folder.
    for (t_eventcontext* c = eventcontext_get(); c; c = c->ec_next) {
        if (c->ec_type == EVENTCONTEXT_COLLECTIVE && g_collective_search && c->ec_object) {
            if (g_collective_search(c->ec_object, count, ids) == 0 && *count > 0) return *count;
            *count = 0;
            *ids = nullptr;
        }
    }
    if (g_project_search && g_project_search(nullptr, count, ids) == 0) return *count;
    *count = 0;
    *ids = nullptr;
    return 0;
}

KEL_API void path_printnamed(const char* name) {
    short path = 0;
    if (name && path_sysnameinpath(name, &path) == 0) {
        char full[MAX_PATH_CHARS];
        if (path_toposix(path, full) == 0) {
            post_line(" %s", full);
            return;
        }
    }
    post_line(" <no named path>");
}

KEL_API void path_printpaths(void) {
    post_line("-- startup paths:");
    path_printnamed("kel-startup");
    post_line("-- search paths:");
    path_printlist(path_getlist(PATHLIST_SEARCH));
    post_line("-- help paths:");
    path_printlist(path_getlist(PATHLIST_HELP));
    post_line("-- action paths:");
    path_printlist(path_getlist(6));
    post_line("-- current default paths:");
    path_printlist(path_getlist(4));
}

KEL_API void path_sendapppath(t_object* receiver) {
    if (!receiver) return;
    char name[MAX_PATH_CHARS];
    if (path_topotentialname(path_getapppath(), "", name, 0) != 0) return;
    path_finalseparator(name, PATH_STYLE_MAX);
    typedmess(receiver, gensym(name), 0, nullptr);
}

KEL_API void path_test(void* receiver, t_symbol* name) {
    char out[MAX_PATH_CHARS];
    long r = path_topotentialname(0, name ? name->s_name : "", out, 0);
    post_line("result is %ld", r);
    if (r == 0) post_line("filename is %s and vol is %d", out, 0);
}

// ---- UTF-16 names ----

namespace {

bool utf8_to_utf16(const std::string& in, std::u16string& out) {
    out.clear();
    for (size_t i = 0; i < in.size();) {
        unsigned char c = (unsigned char)in[i];
        uint32_t cp;
        size_t n;
        if (c < 0x80) { cp = c; n = 1; }
        else if ((c & 0xe0) == 0xc0) { cp = c & 0x1f; n = 2; }
        else if ((c & 0xf0) == 0xe0) { cp = c & 0x0f; n = 3; }
        else if ((c & 0xf8) == 0xf0) { cp = c & 0x07; n = 4; }
        else return false;
        if (i + n > in.size()) return false;
        for (size_t k = 1; k < n; ++k) {
            unsigned char d = (unsigned char)in[i + k];
            if ((d & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3f);
        }
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xd800 + (cp >> 10));
            out += char16_t(0xdc00 + (cp & 0x3ff));
        } else {
            out += char16_t(cp);
        }
    }
    return true;
}

bool utf16_to_utf8(const uint16_t* in, long len, std::string& out) {
    out.clear();
    for (long i = 0; i < len; ++i) {
        uint32_t cp = in[i];
        if (cp >= 0xd800 && cp < 0xdc00) {
            if (i + 1 >= len || in[i + 1] < 0xdc00 || in[i + 1] >= 0xe000) return false;
            cp = 0x10000 + ((cp - 0xd800) << 10) + (in[i + 1] - 0xdc00);
            ++i;
        } else if (cp >= 0xdc00 && cp < 0xe000) {
            return false;
        }
        if (cp < 0x80) out += char(cp);
        else if (cp < 0x800) {
            out += char(0xc0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3f));
        } else if (cp < 0x10000) {
            out += char(0xe0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3f));
            out += char(0x80 | (cp & 0x3f));
        } else {
            out += char(0xf0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3f));
            out += char(0x80 | ((cp >> 6) & 0x3f));
            out += char(0x80 | (cp & 0x3f));
        }
    }
    return true;
}

} // namespace

KEL_API long path_topotentialunicodename(short path, const char* file, uint16_t** out, long* length) {
    if (!out || !length) return -1;
    *out = nullptr;
    *length = 0;
    char abs[MAX_PATH_CHARS], native[MAX_PATH_CHARS];
    long err = path_topotentialname(path, file ? file : "", abs, 1);
    if (err) return err;
    if (path_nameconform(abs, native, PATH_STYLE_NATIVE, PATH_TYPE_PATH) != 0) return -1;
    std::u16string u;
    if (!utf8_to_utf16(native, u)) return -1;
    auto* buf = static_cast<uint16_t*>(sysmem_newptr(long((u.size() + 1) * sizeof(uint16_t))));
    if (!buf) return -1;
    memcpy(buf, u.data(), u.size() * sizeof(uint16_t));
    buf[u.size()] = 0;
    *out = buf;
    *length = long(u.size());
    return 0;
}

KEL_API long path_fromunicodepathname(const uint16_t* name, long length, short* path, char* filename, long mustexist) {
    if (!name || length < 0) return -1;
    std::string utf8;
    if (!utf16_to_utf8(name, length, utf8) || utf8.size() >= MAX_PATH_CHARS) return -1;
    return mustexist ? path_frompathname(utf8.c_str(), path, filename) : path_frompotentialpathname(utf8.c_str(), path, filename);
}

// ---- the bundle that holds a piece of code ----

KEL_API long path_bundleoffunction(const void* address, char* out, long size) {
    if (!out || size <= 0) return -1;
    Dl_info info;
    if (!address || !dladdr(address, &info) || !info.dli_fname) return -1;
    char real[MAX_PATH_CHARS];
    if (!realpath(info.dli_fname, real)) return -1;
    std::string p = real;
    // Code inside a bundle folder belongs to the bundle; anything else to its own file.
    size_t slash = p.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : p.substr(0, slash);
    if (folder.size() > 4 && lower(folder.substr(folder.size() - 4)) == ".klo") p = folder;
    if (long(p.size()) >= size) return -1;
    memcpy(out, p.c_str(), p.size() + 1);
    return 0;
}

KEL_API long path_kfr_getapppath(char* out) {
    if (!out) return -1;
    out[0] = 0;
    char buf[MAX_PATH_CHARS];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        post_line("Could not locate the Kel executable. The Kel installation is probably broken.\n");
        return -1;
    }
    buf[n] = 0;
    snprintf(out, MAX_PATH_CHARS, "%s", buf);
    return 0;
}

KEL_API long path_kfr_apppath(t_fileref* out) {
    if (!out) return -1;
    memset(out, 0, sizeof *out);
    char name[MAX_PATH_CHARS];
    if (path_kfr_getapppath(name) != 0) return -1;
    return fileref_frompath(out, 0, name);
}

KEL_API long path_bundleidentifier(const char* bundle, char* out, long size) {
    if (!out || size <= 0) return -1;
    out[0] = 0;
    // The running program carries the application's identifier, whatever name it is
    // reached by; a program file has no other place to keep one.
    struct stat self, other;
    if (!bundle || ::stat("/proc/self/exe", &self) != 0 || ::stat(bundle, &other) != 0) return -1;
    if (self.st_dev != other.st_dev || self.st_ino != other.st_ino) return -1;
    if (long(sizeof KEL_BUNDLE_IDENTIFIER) > size) return -1;
    memcpy(out, KEL_BUNDLE_IDENTIFIER, sizeof KEL_BUNDLE_IDENTIFIER);
    return 0;
}

KEL_API long BundleIsKel(const char* bundle) {
    char id[256];
    return path_bundleidentifier(bundle, id, long(sizeof id)) == 0 && strcasecmp(id, KEL_BUNDLE_IDENTIFIER) == 0 ? 1 : 0;
}

KEL_API long path_kfr_appl_iskel(const char* name) { return BundleIsKel(name); }
