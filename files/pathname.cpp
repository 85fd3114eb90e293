// Path names: styles and kinds of names, conversion between them, cleaning of
// "." and "..", file URLs, and names to path ids and back.
#include <cstring>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include "files/files_internal.h"

using namespace kelfiles;

namespace {

struct Style {
    char sep;
    const char* rel;
    const char* home;
    const char* volfmt_tail;   // what follows the volume name
    const char* root;
};

const Style& style_of(long style) {
    static const Style styles[] = {
        {'/', "./", "~/", ":/", "/"},
        {'/', "./", "~/", ":/", "/"},
        {':', ":", "~:", ":", "^:"},
        {'/', "./", "~/", ":/", "/"},
        {'\\', ".\\", "~\\", ":\\", "\\"},
    };
    if (style < 0 || style > 4) style = 3;
    return styles[style];
}

bool is_sep(char c) { return c == '/' || c == ':' || c == '\\'; }

enum Kind { K_VOLUME = 1, K_REL = 2, K_ROOT = 3, K_Q09 = 4, K_DESKTOP = 6, K_HOME = 7, K_TEMP = 8, K_USERKEL = 9, K_PLUGIN = 11 };

struct Canon {
    int kind = K_VOLUME;
    std::string prefix;     // in the asked style
    std::string rest;       // separators already in the asked style
    std::string keyword;    // for keyword kinds and volumes: the component
    int plugin = 0;         // 0 AU, 1 VST3, 2 VST
};

bool keyword_match(const std::string& comp, const char* kw) {
    size_t n = strlen(kw);
    if (comp.size() != n || n == 0) return false;
    char a = comp[0], b = kw[0];
    auto low = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (low(a) != low(b)) return false;
    return comp.compare(1, std::string::npos, kw + 1) == 0;
}

std::string conv_seps(const std::string& s, char sep) {
    std::string r = s;
    for (auto& c : r)
        if (is_sep(c)) c = sep;
    return r;
}

std::string volform(const std::string& vol, const Style& st) { return vol + st.volfmt_tail; }

Canon canonical(std::string name, long style) {
    const Style& st = style_of(style);
    Canon c;
    if (name.size() >= 3 && name[0] == '.' && name[1] == '.' && is_sep(name[2])) name = "./" + name;
    if (name.size() >= 9 && is_sep(name[0]) && name.compare(1, 7, "Volumes") == 0 && is_sep(name[8])) {
        size_t i = 9;
        while (i < name.size() && is_sep(name[i])) ++i;
        size_t j = i;
        while (j < name.size() && !is_sep(name[j])) ++j;
        std::string vol = name.substr(i, j - i);
        while (j < name.size() && is_sep(name[j])) ++j;
        name = vol + ":/" + name.substr(j);
    }
    if (name.empty()) {
        c.kind = K_VOLUME;
        return c;
    }
    std::string rest;
    if (name.size() >= 2 && name[0] == '.' && (name[1] == '/' || name[1] == '\\')) {
        c.kind = K_REL;
        c.prefix = st.rel;
        rest = name.substr(2);
    } else if (name[0] == ':') {
        c.kind = K_REL;
        c.prefix = st.rel;
        rest = name.substr(1);
    } else if (name[0] == '/' || name[0] == '\\' || name[0] == '^') {
        c.kind = K_ROOT;
        c.prefix = st.root;
        rest = name.substr((name.size() > 1 && is_sep(name[1])) ? 2 : 1);
    } else if (name[0] == '~' && (name.size() == 1 || is_sep(name[1]))) {
        c.kind = K_HOME;
        c.prefix = st.home;
        c.keyword = "~";
        rest = name.size() > 1 ? name.substr(2) : std::string();
    } else {
        size_t j = 0;
        while (j < name.size() && !is_sep(name[j])) ++j;
        std::string comp = name.substr(0, j);
        if (j < name.size()) {
            ++j;
            if (j < name.size() && is_sep(name[j])) ++j;
        }
        rest = name.substr(j);
        struct KW { const char* kw; int kind; int plugin; };
        static const KW kws[] = {{"Q09", K_Q09, 0}, {"Desktop", K_DESKTOP, 0}, {"~", K_HOME, 0}, {"Tempfolder", K_TEMP, 0},
                                 {"Userkel", K_USERKEL, 0}, {"Q09_AU", K_PLUGIN, 0}, {"Q09_VST3", K_PLUGIN, 1}, {"Q09_VST", K_PLUGIN, 2}};
        c.kind = K_VOLUME;
        c.keyword = comp;
        for (const KW& k : kws)
            if (keyword_match(comp, k.kw)) {
                c.kind = k.kind;
                c.plugin = k.plugin;
                c.keyword = k.kw;
                break;
            }
        c.prefix = c.kind == K_HOME ? std::string(st.home) : volform(c.keyword, st);
    }
    c.rest = conv_seps(rest, st.sep);
    return c;
}

std::string kind_folder_posix(int kind, int plugin) {
    switch (kind) {
    case K_Q09: return support_dir();
    case K_DESKTOP: return desktop_dir();
    case K_HOME: return home_dir();
    case K_TEMP: return temp_dir();
    case K_USERKEL: return data_dir();
    case K_PLUGIN: return plugininfo_dir(plugin);
    case K_REL: return app_dir();
    }
    return std::string();
}

const char* info_suffix(int plugin) {
    static const char* s[] = {".auinfo", ".vst3info", ".vstinfo"};
    return s[plugin < 0 || plugin > 2 ? 2 : plugin];
}

std::string bootstring(const Style& st) { return volform(path_getboot(), st); }

// Absolute name (type 1) of a POSIX folder name, with a final separator.
bool folder_abs(const std::string& posix, long style, std::string& out) {
    if (posix.empty() || !stat_dir(posix)) return false;
    const Style& st = style_of(style);
    std::string rest = posix.size() > 1 ? conv_seps(posix.substr(1), st.sep) : std::string();
    out = bootstring(st) + rest;
    if (!out.empty() && out.back() != st.sep) out += st.sep;
    return true;
}

bool to_absolute(const Canon& c, long style, std::string& out) {
    const Style& st = style_of(style);
    switch (c.kind) {
    case K_VOLUME: out = c.prefix + c.rest; return true;
    case K_ROOT: out = bootstring(st) + c.rest; return true;
    case K_REL: case K_Q09: case K_DESKTOP: case K_HOME: case K_TEMP: case K_USERKEL: {
        std::string f;
        if (!folder_abs(kind_folder_posix(c.kind, c.plugin), style, f)) return false;
        out = f + c.rest;
        return true;
    }
    case K_PLUGIN: {
        std::string f;
        std::string dir = kind_folder_posix(c.kind, c.plugin);
        mkdirs(dir);
        if (!folder_abs(dir, style, f)) return false;
        out = f + c.rest;
        if (!c.rest.empty()) out += info_suffix(c.plugin);
        return true;
    }
    }
    return false;
}

bool starts_with(const std::string& s, const std::string& p, bool nocase) {
    if (s.size() < p.size()) return false;
    if (!nocase) return s.compare(0, p.size(), p) == 0;
    return lower(s.substr(0, p.size())) == lower(p);
}

// Prefix match of an absolute name on a folder's absolute name.
bool prefix_match(const std::string& abs, int kind, int plugin, long style, std::string& out) {
    const Style& st = style_of(style);
    std::string f;
    if (!folder_abs(kind_folder_posix(kind, plugin), style, f)) return false;
    std::string bare = f;
    if (!bare.empty() && bare.back() == st.sep) bare.pop_back();
    bool nocase = kind != K_REL;
    if (!starts_with(abs, bare, nocase)) return false;
    std::string remainder = abs.substr(bare.size());
    if (!remainder.empty()) {
        if (remainder[0] != st.sep) return false;   // a longer sibling name, not inside
        remainder.erase(0, 1);
    }
    std::string prefix;
    static const char* names[] = {"", "", "", "", "Q09", "", "Desktop", "", "Tempfolder", "Userkel", "", ""};
    if (kind == K_REL) prefix = st.rel;
    else if (kind == K_HOME) prefix = st.home;
    else if (kind == K_PLUGIN) prefix = volform(plugin == 0 ? "Q09_AU" : plugin == 1 ? "Q09_VST3" : "Q09_VST", st);
    else prefix = volform(names[kind], st);
    out = prefix + remainder;
    return true;
}

bool volume_match(const std::string& abs, long style, std::string& out) {
    const Style& st = style_of(style);
    std::string boot = bootstring(st);
    if (starts_with(abs, boot, false)) {
        out = std::string(st.root) + abs.substr(boot.size());
        return true;
    }
    size_t colon = abs.find(':');
    if (colon == std::string::npos) return false;
    std::string vol = abs.substr(0, colon);
    size_t j = colon + 1;
    while (j < abs.size() && is_sep(abs[j])) ++j;
    out = std::string(st.root) + "Volumes" + st.sep + vol + st.sep + abs.substr(j);
    return true;
}

long conform(const std::string& name, std::string& out, long style, long type);

// The file database's form of a name (type 10): the first conversion that succeeds.
long keldb_pathname_conform(const std::string& name, std::string& out) {
    for (long t : {11L, 4L, 7L, 2L, 3L, 1L})
        if (conform(name, out, 0, t) == 0) return 0;
    out = name;
    return 0;
}

long conform(const std::string& name, std::string& out, long style, long type) {
    out.clear();
    if (type == PATH_TYPE_PATH && style == PATH_STYLE_NATIVE && !name.empty() && name[0] == '/') {
        out = name;
        return 0;
    }
    if (type == PATH_TYPE_DATABASE) return keldb_pathname_conform(name, out);
    const Style& st = style_of(style);
    Canon c = canonical(name, style);
    if (type == PATH_TYPE_PATH) type = PATH_TYPE_BOOT;
    std::string r;
    bool ok = false;
    switch (type) {
    case PATH_TYPE_IGNORE:
        r = c.prefix + c.rest;
        ok = true;
        break;
    case PATH_TYPE_ABSOLUTE:
        ok = to_absolute(c, style, r);
        break;
    case PATH_TYPE_RELATIVE:
        if (c.kind == K_REL) {
            r = c.prefix + c.rest;
            ok = true;
        } else if (c.kind == K_VOLUME || c.kind == K_ROOT) {
            std::string abs;
            ok = to_absolute(c, style, abs) && prefix_match(abs, K_REL, 0, style, r);
        }
        break;
    case PATH_TYPE_BOOT:
        if (c.kind == K_ROOT) {
            r = c.prefix + c.rest;
            ok = true;
        } else {
            std::string abs;
            ok = to_absolute(c, style, abs) && volume_match(abs, style, r);
        }
        break;
    case PATH_TYPE_SUPPORT:
        if (c.kind == K_Q09) {
            r = c.prefix + c.rest;
            ok = true;
        } else if (c.kind != K_REL) {
            std::string abs;
            ok = to_absolute(c, style, abs) && prefix_match(abs, K_Q09, 0, style, r);
        }
        break;
    case PATH_TYPE_DESKTOP: case PATH_TYPE_TILDE: case PATH_TYPE_TEMPFOLDER: case PATH_TYPE_USERKEL: {
        int want = type == PATH_TYPE_DESKTOP ? K_DESKTOP : type == PATH_TYPE_TILDE ? K_HOME : type == PATH_TYPE_TEMPFOLDER ? K_TEMP : K_USERKEL;
        if (c.kind == want) {
            r = c.prefix + c.rest;
            ok = true;
        } else if (c.kind == K_VOLUME || c.kind == K_ROOT) {
            std::string abs;
            ok = to_absolute(c, style, abs) && prefix_match(abs, want, 0, style, r);
        }
        break;
    }
    case PATH_TYPE_PLUGININFO:
        if (c.kind == K_PLUGIN) {
            r = c.prefix + c.rest;
            ok = true;
        } else if (c.kind == K_VOLUME || c.kind == K_ROOT) {
            std::string abs;
            if (to_absolute(c, style, abs)) {
                int which = abs.find("/AudioUnits") != std::string::npos ? 0 : abs.find("/VST3s") != std::string::npos ? 1 : 2;
                ok = prefix_match(abs, K_PLUGIN, which, style, r);
            }
        }
        if (ok) {
            for (const char* suf : {".auinfo", ".vst3info", ".vstinfo"}) {
                size_t n = strlen(suf);
                if (r.size() > n && r.compare(r.size() - n, n, suf) == 0) {
                    r.resize(r.size() - n);
                    break;
                }
            }
        }
        break;
    default:
        ok = false;
    }
    if (!ok) return -1;
    if (r.size() >= MAX_PATH_CHARS) {
        // A cut name would name another file: refused.
        post_error("path name longer than %d bytes: %.64s...", MAX_PATH_CHARS - 1, r.c_str());
        return -1;
    }
    char buf[MAX_PATH_CHARS];
    memcpy(buf, r.c_str(), r.size() + 1);
    path_normalize(buf, st.sep);
    out = buf;
    return 0;
}

// A name as the system's own absolute form -> POSIX name ("" when it has none).
std::string to_posix(const char* name) {
    std::string out;
    if (!name || !*name) return out;
    if (conform(name, out, PATH_STYLE_NATIVE, PATH_TYPE_PATH) != 0) return std::string();
    if (!out.empty() && out[0] != '/') return std::string();
    return out;
}

} // namespace

KEL_API long path_nameconform(const char* src, char* dst, long style, long type) {
    if (!src || !dst) return -1;
    std::string out;
    long r = conform(src, out, style, type);
    if (r != 0) {
        dst[0] = 0;
        return -1;
    }
    snprintf(dst, MAX_PATH_CHARS, "%s", out.c_str());
    return 0;
}

KEL_API void path_normalize(char* name, char separator) {
    if (!name || !*name) return;
    std::string s(name);
    std::string sep(1, separator);
    std::string dotsep = sep + "." + sep, dotdotsep = sep + ".." + sep;
    // Quick test: is there anything to do?
    bool todo = s.find(dotsep) != std::string::npos || s.find(dotdotsep) != std::string::npos;
    size_t last = s.rfind(separator);
    std::string lastcomp = last == std::string::npos ? s : s.substr(last + 1);
    if (lastcomp == "." || lastcomp == "..") todo = true;
    if (!todo) return;
    std::vector<std::string> comps;
    bool lead = s[0] == separator;
    size_t i = 0;
    if (lead) {
        comps.push_back("");   // the leading separator counts as an empty first component
        while (i < s.size() && s[i] == separator) ++i;
    }
    while (i <= s.size()) {
        size_t j = s.find(separator, i);
        if (j == std::string::npos) j = s.size();
        if (j > i) comps.push_back(s.substr(i, j - i));
        i = j + 1;
        while (i < s.size() && s[i] == separator) ++i;
        if (j == s.size()) break;
    }
    std::vector<std::string> kept;
    for (size_t k = 0; k < comps.size(); ++k) {
        if (k == 0) {
            kept.push_back(comps[0]);
            continue;
        }
        const std::string& c = comps[k];
        if (c == ".") continue;
        if (c == "..") {
            if (kept.size() <= 1) break;   // would remove the first component: stop here
            kept.pop_back();
            continue;
        }
        kept.push_back(c);
    }
    std::string r;
    for (size_t k = 0; k < kept.size(); ++k) {
        if (k) r += separator;
        r += kept[k];
    }
    if (kept.size() == 1) r += separator;
    snprintf(name, MAX_PATH_CHARS, "%s", r.c_str());
}

KEL_API long path_getstyle(const char* name) {
    if (!name) return -1;
    for (const char* p = name; *p; ++p) {
        if (*p == '/') return 3;
        if (*p == ':') {
            if (p[1] == '/') return 3;
            if (p[1] == '\\') return 4;
            return 2;
        }
    }
    return -1;
}

KEL_API char path_getseparator(const char* name) {
    if (!name) return 0;
    for (const char* p = name; *p; ++p) {
        if (*p == '/') return '/';
        if (*p == ':') return p[1] == '/' ? '/' : ':';
        if (*p == '\\') return '\\';
    }
    return 0;
}

KEL_API void path_finalseparator(char* name, long style) {
    if (!name) return;
    size_t n = strlen(name);
    if (n && is_sep(name[n - 1])) return;
    if (n + 1 >= MAX_PATH_CHARS) return;
    name[n] = style == 2 ? ':' : style == 4 ? '\\' : '/';
    name[n + 1] = 0;
}

KEL_API long path_namehasseparators(const char* name, long* qualified) {
    long q = 0, has = 0;
    if (name) {
        if (name[0] == ':' || (name[0] == '.' && (name[1] == '/' || name[1] == '\\')) || is_sep(name[0])) q = 1;
        for (const char* p = name; *p; ++p)
            if (is_sep(*p)) {
                has = 1;
                if (*p == ':' || *p == '\\') q = 1;
                break;
            }
        if (name[0] == ':' || (name[0] == '.' && (name[1] == '/' || name[1] == '\\'))) has = 1;
    }
    if (qualified) *qualified = q;
    return has;
}

KEL_API long path_nameisrelative(const char* name, long* kind) {
    long k = 0;
    if (name) {
        if (name[0] == '.' && (name[1] == '/' || name[1] == '\\')) k = 2;
        else if (name[0] == ':') k = 1;
    }
    if (kind) *kind = k;
    return k ? 1 : 0;
}

KEL_API void path_namefrompathname(const char* name, char* out) {
    if (!out) return;
    out[0] = 0;
    if (!name) return;
    const char* last = name;
    for (const char* p = name; *p; ++p)
        if (is_sep(*p)) last = p + 1;
    snprintf(out, MAX_PATH_CHARS, "%s", last);
}

KEL_API void path_lastname(const char* name, char* out) {
    if (!out) return;
    out[0] = 0;
    if (!name) return;
    std::string s(name);
    if (!s.empty() && is_sep(s.back())) s.pop_back();
    size_t i = s.find_last_of("/:\\");
    snprintf(out, MAX_PATH_CHARS, "%s", i == std::string::npos ? s.c_str() : s.c_str() + i + 1);
}

KEL_API long path_splitnames(const char* name, char* folder, char* file) {
    std::string s = name ? name : "";
    std::string f, n;
    size_t cut = std::string::npos;
    if (s.size() > 1) {
        for (size_t i = s.size() - 1; i-- > 0;)
            if (is_sep(s[i])) {
                cut = i;
                break;
            }
    }
    if (cut == std::string::npos) {
        f = s;
    } else {
        f = s.substr(0, cut);
        n = s.substr(cut + 1);
    }
    if (!n.empty() && is_sep(n.back())) n.pop_back();
    if (!f.empty() && is_sep(f.back())) f.pop_back();
    if (folder) snprintf(folder, MAX_PATH_CHARS, "%s", f.c_str());
    if (file) snprintf(file, MAX_PATH_CHARS, "%s", n.c_str());
    return long(n.size());
}

KEL_API void path_concat(char* out, const char* folder, const char* name, char separator) {
    if (!out) return;
    std::string f = folder ? folder : "";
    std::string n = name ? name : "";
    std::string r = (!f.empty() && is_sep(f.back())) ? f + n : f + separator + n;
    if (r.size() >= MAX_PATH_CHARS) {
        post_error("path name longer than %d bytes: %.64s...", MAX_PATH_CHARS - 1, r.c_str());
        out[0] = 0;
        return;
    }
    memcpy(out, r.c_str(), r.size() + 1);
}

KEL_API long path_namesafe(const char* name) {
    if (!name || !*name || name[0] == '.') return 0;
    for (const char* p = name; *p; ++p)
        if (is_sep(*p)) return 0;
    return strlen(name) < MAX_FILENAME_CHARS ? 1 : 0;
}

namespace {
std::string posix_to_abs(const std::string& posix) {
    std::string out;
    if (posix.empty()) return out;
    conform(posix, out, PATH_STYLE_MAX, PATH_TYPE_ABSOLUTE);
    return out;
}
} // namespace

namespace {
long topotential(const std::string& folder, const char* file, char* out, long check) {
    if (!out) return -1;
    out[0] = 0;
    if (folder.empty()) return -1;
    std::string f = file ? file : "";
    // The name stays inside the folder it is given in.
    if (!f.empty() && f[0] == '/') return -1;
    for (size_t i = 0; i <= f.size();) {
        size_t j = f.find('/', i);
        if (j == std::string::npos) j = f.size();
        if (j - i == 2 && f.compare(i, 2, "..") == 0) return -1;
        i = j + 1;
    }
    std::string full = !f.empty() ? (folder == "/" ? "/" + f : folder + "/" + f) : folder;
    if (check && !stat_exists(full)) return -1;
    std::string abs = posix_to_abs(full);
    if (abs.empty()) return -1;
    if (abs.size() >= MAX_PATH_CHARS) {
        post_error("path name longer than %d bytes: %.64s...", MAX_PATH_CHARS - 1, full.c_str());
        return -1;
    }
    memcpy(out, abs.c_str(), abs.size() + 1);
    return 0;
}
} // namespace

KEL_API long pathobject_topotentialname(t_pathobject* po, const char* file, char* out, long check) {
    if (!po) return -1;
    return topotential(std::string(po->name), file, out, check);
}

KEL_API long path_topotentialname(short path, const char* file, char* out, long check) {
    if (out) out[0] = 0;
    return topotential(posix_of(path), file, out, check);
}

KEL_API long path_topathname(short path, const char* file, char* out) { return path_topotentialname(path, file, out, 1); }

KEL_API long path_toabsolutesystempath(short path, const char* file, char* out) {
    if (!out) return -1;
    char abs[MAX_PATH_CHARS];
    long err = path_topotentialname(path, file, abs, 0);
    if (err) return err;
    // A name that does not fit is an error, never a shorter name of another file.
    auto put = [out](const char* a, const char* b) -> long {
        int n = snprintf(out, MAX_PATH_CHARS, "%s%s", a, b);
        if (n < 0 || n >= MAX_PATH_CHARS) { out[0] = 0; return -1; }
        return 0;
    };
    const char* colon = strchr(abs, ':');
    if (!colon) return put(abs, "");
    std::string vol(abs, size_t(colon - abs));
    std::string rest(colon + 1);
    // Every name here lies on the one tree that starts at "/".
    if (vol == path_getboot()) return put(rest.empty() ? "/" : rest.c_str(), "");
    return put(("/Volumes/" + vol).c_str(), rest.c_str());
}

namespace {
long from_posix_name(const std::string& posix, short* path, char* filename, bool must_exist) {
    if (posix.empty()) return -1;
    struct stat st;
    if (::stat(posix.c_str(), &st) == 0) {
        bool pkg = S_ISDIR(st.st_mode) && posix.size() > 4 && lower(posix.substr(posix.size() - 4)) == ".klo";
        if (S_ISDIR(st.st_mode) && !pkg) {
            short id = id_of_posix(posix);
            if (!id) return -1;
            if (path) *path = id;
            if (filename) filename[0] = 0;
            return 0;
        }
    } else if (must_exist) {
        return -1;
    }
    std::string p = posix;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return -1;
    std::string folder = slash == 0 ? "/" : p.substr(0, slash);
    std::string last = p.substr(slash + 1);
    if (last.empty() || last.size() >= MAX_FILENAME_CHARS) return -1;
    short id = id_of_posix(folder);
    if (!id) return -1;
    if (path) *path = id;
    if (filename) snprintf(filename, MAX_FILENAME_CHARS, "%s", last.c_str());
    return 0;
}
} // namespace

KEL_API long path_frompathname(const char* name, short* path, char* filename) {
    return from_posix_name(to_posix(name), path, filename, true);
}

KEL_API long path_frompotentialpathname(const char* name, short* path, char* filename) {
    return from_posix_name(to_posix(name), path, filename, false);
}

KEL_API long pathobject_fromstring(t_pathobject* po, const char* name) {
    if (!po || !name) return -1;
    std::string posix = to_posix(name);
    if (posix.empty() || !stat_dir(posix)) return -1;
    short id = id_of_posix(posix);
    t_pathobject* e = path_indexlookup(id);
    if (!e) return -1;
    *po = *e;
    po->id = 0;
    return 0;
}

KEL_API long pathobject_tostring(t_pathobject* po, char* out) {
    if (!po || !out) return -1;
    std::string abs = posix_to_abs(po->name);
    if (abs.empty()) return -1;
    snprintf(out, MAX_PATH_CHARS, "%s", abs.c_str());
    return 0;
}

KEL_API long pathobject_getname(t_pathobject* po, char* out) {
    if (!po || !out) return -1;
    path_lastname(po->name, out);
    return 0;
}

KEL_API long path_tourl(const char* name, char* url) {
    if (!name || !url) return -1;
    url[0] = 0;
    std::string n(name), tail;
    size_t cut = n.find('#');
    if (cut == std::string::npos) cut = n.find('?');
    if (cut != std::string::npos) {
        tail = n.substr(cut);
        n.resize(cut);
    }
    char buf[MAX_PATH_CHARS];
    snprintf(buf, sizeof buf, "%s", n.c_str());
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(buf, &path, &type, nullptr, 0) != 0) return -1;
    char abs[MAX_PATH_CHARS], boot[MAX_PATH_CHARS];
    if (path_topotentialname(path, buf, abs, 0) != 0) return -1;
    if (path_nameconform(abs, boot, PATH_STYLE_SLASH, PATH_TYPE_BOOT) != 0) return -1;
    std::string r = "file://";
    for (const char* p = boot; *p; ++p) {
        if (*p == ' ') r += "%20";
        else r += *p;
    }
    r += tail;
    snprintf(url, MAX_PATH_CHARS, "%s", r.c_str());
    return 0;
}
