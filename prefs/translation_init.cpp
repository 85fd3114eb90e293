// Choosing and reading a translation at start-up, storing a new choice, and the
// folders a translation brings.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "data/dictionary.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "files/kel_sysfile.h"
#include "files/kel_dictfile.h"
#include "prefs/kel_translation.h"
#include "prefs/translation_impl.h"
#include "files/kel_folderwalk.h"

using namespace keltr;

namespace {

// One folder that add_folder_tree put on the search path for the active translation.
struct Substitution {
    short path;
    t_symbol* name;
    // 1 when a folder of the same name was taken off the search path first, else 0.
    long removed;
};

// One sub-folder of the translations folder. translation_init fills these records;
// translation_initpaths later notes its path changes in the chosen one.
struct Translation {
    t_symbol* name;
    short folder;
    std::vector<Substitution> substitutions;
    t_atom_long version;
    // The docs folder taken off the search path and the one put on it; 0 means no such change.
    short docs_removed = 0;
    short docs_added = 0;
};

// Allocated on first use and never deleted, so the list does not depend on the order in which
// static objects are built or destroyed.
std::vector<Translation>& records() {
    static auto* r = new std::vector<Translation>();
    return *r;
}
short g_folder = 0;
// Points into records(), so nothing may be appended there once translation_init has picked a
// record: growing the vector would move the elements. Null while the program runs on its source
// texts.
Translation* g_translation = nullptr;
// The chosen language, which can differ from g_translation: translation_set changes it at once,
// but the texts read at start-up stay in use.
t_symbol* g_language = nullptr;
t_dictionary* g_prefs = nullptr;
// True from translation_init until the preferences report that they are loaded; meanwhile
// translation_preference_set ignores its calls.
bool g_waiting = false;
short g_extras = 0;
short g_interfaces = 0;
// Bare file names without their folder, so a name found in two sub-folders is held once.
std::set<std::string>& interface_files() {
    static auto* s = new std::set<std::string>();
    return *s;
}
std::string g_languagelist;

// The environment's language, captured before start-up may clear "LANG".
std::string& preferred_env() {
    static auto* s = new std::string();
    return *s;
}
// The initialiser runs as a static object is built, before translation_init can be called from
// main. preferred_env() holds its string in a function static, which makes it usable this early.
const bool g_captured = [] {
    // The first variable that names a real language wins. With LC_ALL=C and LANG=de_DE.UTF-8 the
    // answer is de_DE.UTF-8, because "C", "C." with a suffix and "POSIX" name none.
    for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* e = std::getenv(v);
        if (e && *e && std::strcmp(e, "C") && std::strncmp(e, "C.", 2) && std::strcmp(e, "POSIX")) {
            preferred_env() = e;
            break;
        }
    }
    return true;
}();

t_symbol* language() {
    if (!g_language) g_language = gensym("English (en)");
    return g_language;
}

// The two letters that name a language: after the first "(", else the first two.
std::string code_of(const char* name) {
    if (!name) return "";
    const char* p = std::strchr(name, '(');
    const char* c = p ? p + 1 : name;
    std::string out;
    for (int i = 0; i < 2 && c[i]; ++i) out += c[i];
    return out;
}

// Answers an empty string when the path cannot be resolved; read_text then fails to open it and
// the file is skipped.
std::string posix_of(short path, const char* name) {
    char buf[4096] = "";
    if (path_toabsolutesystempath(path, name ? name : "", buf) != 0) return "";
    return buf;
}

// Answers the file's text as UTF-8 without a byte order mark. False means only that the file could
// not be opened; if a conversion fails, the original bytes are handed on.
bool read_text(const std::string& full, std::string& out) {
    std::ifstream in(full, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    std::string bytes = ss.str();
    if (bytes.size() >= 3 && (unsigned char)bytes[0] == 0xEF && (unsigned char)bytes[1] == 0xBB &&
        (unsigned char)bytes[2] == 0xBF)
        bytes.erase(0, 3);
    const char* enc = sysfile_whichencoding(bytes.data(), (long)bytes.size());
    if (enc && std::strcmp(enc, "utf-8") && std::strcmp(enc, "binary")) {
        char* conv = nullptr;
        long len = 0;
        if (sysfile_convert_toutf8(enc, bytes.data(), (long)bytes.size(), &conv, &len) == 0 && conv) {
            bytes.assign(conv, (size_t)len);
            sysmem_freeptr(conv);
            // The conversion can itself yield a byte order mark, which would otherwise stand
            // before the first text of the file.
            if (bytes.size() >= 3 && (unsigned char)bytes[0] == 0xEF && (unsigned char)bytes[1] == 0xBB &&
                (unsigned char)bytes[2] == 0xBF)
                bytes.erase(0, 3);
        }
    }
    out = bytes;
    return true;
}

void add_pair(void*, const char* source, const char* translation) { translation_addpair(source, translation); }

void read_translation(const Translation& t) {
    t_folderstate* f = path_openfolder(t.folder);
    if (!f) return;
    char name[512];
    t_fourcc type = 0;
    // The names are gathered and the folder closed before any file is read. Files are then read in
    // folder order, so a pair in a later file replaces the same source text from an earlier one.
    std::vector<std::pair<std::string, bool>> files;
    while (path_foldernextfile(f, &type, name, 0)) {
        bool csv = std::strstr(name, ".csv") != nullptr;
        if (csv || type == KEL_FOURCC('T', 'E', 'X', 'T')) files.push_back({name, csv});
    }
    path_closefolder(f);
    for (const auto& [file, csv] : files) {
        std::string text;
        if (!read_text(posix_of(t.folder, file.c_str()), text)) continue;   // unreadable: skipped
        if (csv) translation_read_csv(text.data(), (long)text.size(), add_pair, nullptr);
        else translation_read_quotedpairs(text.data(), (long)text.size(), add_pair, nullptr);
    }
}

// Answers null for a zero path, a missing file or one that cannot be read. The caller owns the
// dictionary and releases it with object_free.
t_dictionary* read_choice(const char* name, short path) {
    if (!path) return nullptr;
    t_fileinfo info{};
    if (path_fileinfo(name, path, &info) != 0) return nullptr;
    t_dictionary* d = nullptr;
    if (dictionary_read(name, path, &d) != KEL_ERR_NONE) return nullptr;
    return d;
}

// Answers 0 on failure, a value read_choice and translation_set both take as "no folder".
short prefs_folder(bool create) {
    short p = 0;
    if (preferences_path(nullptr, create ? 1 : 0, &p) != 0) return 0;
    return p;
}

// The first record with the same two-letter code wins, whatever the rest of its name says.
Translation* find_record(t_symbol* name) {
    for (auto& r : records())
        if (translation_matches(r.name, name)) return &r;
    return nullptr;
}

// The name keeps its quotation marks, giving "English (en)" in quotes as one entry of the language
// list. code_of still finds the code, since it looks for the bracket.
std::string en_entry() {
    const char* n = translation_namefor_code("en");
    return n ? std::string("\"") + n + " (en)\"" : std::string("en");
}

std::string unquoted(const char* s) {
    std::string out;
    for (const char* p = s; p && *p; ++p)
        if (*p != '"') out += *p;
    return out;
}

t_translation_droponquit_fn g_droponquit = nullptr;
t_translation_packages_fn g_packages = nullptr;

} // namespace

// The packages hook must be set before translation_init, which calls it once at most. A null hook
// is skipped.
KEL_API void translation_sethooks(t_translation_droponquit_fn droponquit, t_translation_packages_fn packages) {
    g_droponquit = droponquit;
    g_packages = packages;
}

// Compares codes, not whole names: "Français (fr)" matches "fr". The size test keeps two empty or
// one-letter codes from counting as equal.
KEL_API long translation_matches(t_symbol* a, t_symbol* b) {
    if (!a || !b) return 0;
    if (a == b) return 1;
    std::string ca = code_of(a->s_name), cb = code_of(b->s_name);
    return ca.size() == 2 && ca == cb ? 1 : 0;
}

KEL_API const char* translation_namefor_code(const char* code) {
    static const struct { const char* code; const char* name; } names[] = {
        {"ar", "Arabic"},  {"cs", "Czech"},    {"da", "Danish"},   {"de", "Deutsch"},   {"el", "Greek"},
        {"en", "English"}, {"es", "Español"},  {"fi", "Finnish"},  {"fr", "Français"},  {"he", "Hebrew"},
        {"hu", "Hungarian"}, {"it", "Italiano"}, {"ja", "Japanese"}, {"ko", "Korean"},  {"nl", "Nederlands"},
        {"no", "Norsk"},   {"pl", "Polski"},   {"pt", "Português"}, {"ru", "Russian"},  {"sv", "Svenska"},
        {"tr", "Türkçe"},  {"uk", "Ukrainian"}, {"zh", "Chinese"},
    };
    if (!code) return nullptr;
    // Two matching characters prove that code[2] can be read. "de", "de-AT" and "de_AT" all give
    // "Deutsch", while "deu" gives null.
    for (const auto& n : names)
        if (!std::strncmp(code, n.code, 2) && (code[2] == 0 || code[2] == '-' || code[2] == '_')) return n.name;
    return nullptr;
}

// Turns de_DE.UTF-8 into the code "de-DE" and the name "Deutsch"; a list such as fr:en keeps "fr".
// Without a usable variable the code is "en", and an unknown code serves as its own name. Both
// strings come from sysmem_newptr and belong to the caller; either argument may be null.
KEL_API void translation_getpreferredlanguage(char** code, char** name) {
    std::string env = preferred_env();
    std::string c = env.empty() ? "en" : env.substr(0, env.find_first_of(":._@"));
    for (auto& ch : c)
        if (ch == '_') ch = '-';
    const char* n = translation_namefor_code(c.c_str());
    auto dup = [](const std::string& s) {
        auto* p = (char*)sysmem_newptr((long)s.size() + 1);
        if (p) std::memcpy(p, s.c_str(), s.size() + 1);
        return p;
    };
    if (code) *code = dup(c);
    if (name) *name = dup(n ? n : c);
}

KEL_API t_symbol* translation_getcurrentlanguage(void) { return language(); }
KEL_API t_symbol* translation_getcurrent(void) { return g_translation ? g_translation->name : nullptr; }

KEL_API void translation_preferencesloaded(long loaded) {
    // Any value other than 1 leaves the wait in place.
    if (loaded == 1) g_waiting = false;
}

static bool g_initialised = false;

// g_translation is cleared along with the records it points into, and g_initialised so that
// translation_init can run again. The search path is left as it is.
void kelui_translation_reset_for_testing() {
    records().clear();
    g_folder = 0;
    g_translation = nullptr;
    g_language = nullptr;
    if (g_prefs) object_free(g_prefs);
    g_prefs = nullptr;
    g_extras = g_interfaces = 0;
    interface_files().clear();
    g_languagelist.clear();
    table().clear();
    g_current = false;
    g_initialised = false;
}

KEL_API void translation_init(void) {
    if (g_initialised) return;
    // Set before any work, so a run that returns early, with no choice stored, is not repeated
    // either.
    g_initialised = true;
    g_waiting = true;
    language();

    short found = 0;
    if (path_getpath(path_getsupportpath(), "translations", &found) != 0) found = 0;
    if (!found && path_getpath(path_userkelfolder(), "Translations", &found) != 0) found = 0;
    g_folder = found;
    if (g_folder) {
        if (t_folderstate* f = path_openfolder(g_folder)) {
            t_fileref ref;
            // As in read_translation, the names are collected first, so the folder is closed
            // before its entries are opened.
            std::vector<std::string> names;
            char entry[512];
            t_fourcc type = 0;
            while (path_foldernextfile(f, &type, entry, 0)) names.push_back(entry);
            path_closefolder(f);
            (void)ref;
            for (const auto& n : names) {
                short sub = 0;
                if (path_getpath(g_folder, n.c_str(), &sub) != 0 || !sub) continue;   // files and broken entries
                Translation t;
                t.name = gensym(n.c_str());
                t.folder = sub;
                // Stays 0 when versioninfo.json is missing or holds no version.
                t.version = 0;
                if (t_dictionary* v = read_choice("versioninfo.json", sub)) {
                    dictionary_getlong(v, gensym("version"), &t.version);
                    object_free(v);
                }
                records().push_back(t);
            }
        }
    }

    short prefs = prefs_folder(false);
    // The file translation_set writes comes first, so a stored choice overrides both older places.
    t_dictionary* choice = read_choice("translation2.kelpref", prefs);
    if (!choice) choice = read_choice("translation.kelpref", path_getsupportpath());
    if (!choice) choice = read_choice("translation.kelpref", prefs);
    if (!choice) return;
    // Kept for the whole run, so that translation_set can change one entry and write the others
    // back.
    g_prefs = choice;
    t_symbol* chosen = nullptr;
    if (dictionary_getsym(choice, gensym("current_translation"), &chosen) != KEL_ERR_NONE || !chosen) return;
    // English is the language of the source texts and needs no table; g_current stays false and
    // lookups answer their input.
    if (translation_matches(chosen, gensym("en"))) return;
    Translation* t = find_record(chosen);
    if (!t) return;
    read_translation(*t);
    g_language = chosen;
    if (g_packages) g_packages(t->name, t->folder);
    g_translation = t;
    // Set last: until the table is filled, the _tr functions hand back the source text.
    g_current = true;
}

// Stores the choice for the next start and does not touch the table. Null, an empty name or any
// English name selects English; an unknown language is refused before anything changes.
KEL_API t_kel_err translation_set(t_symbol* lang) {
    t_symbol* name = lang;
    if (!lang || !lang->s_name[0] || translation_matches(lang, gensym("en"))) {
        name = gensym(en_entry().c_str());
    } else if (!find_record(gensym(unquoted(lang->s_name).c_str()))) {
        error("%s: no such translation", lang->s_name);
        return KEL_ERR_GENERIC;
    }
    g_language = name;
    if (!g_prefs) g_prefs = dictionary_new();
    if (!g_prefs) return KEL_ERR_OUTOFMEM;
    // The old entry is removed first, so the dictionary holds one current_translation.
    dictionary_deleteentry(g_prefs, gensym("current_translation"));
    dictionary_appendsym(g_prefs, gensym("current_translation"), name);
    short prefs = prefs_folder(true);
    if (!prefs || dictionary_write(g_prefs, "translation2.kelpref", prefs) != KEL_ERR_NONE) {
        error("translation: the language choice could not be saved");
        return KEL_ERR_GENERIC;
    }
    return KEL_ERR_NONE;
}

// Builds a space-separated list with English first, for example "English (en)" "Deutsch (de)",
// each in quotes. A folder whose code has no known name is listed by its folder name, unquoted.
KEL_API void translation_initpreferences(void) {
    std::string list = "\"" + unquoted(en_entry().c_str()) + "\"";
    if (list == "\"en\"") list = "en";
    for (const auto& r : records()) {
        std::string code = code_of(r.name->s_name);
        const char* n = translation_namefor_code(code.c_str());
        list += " ";
        list += n ? "\"" + std::string(n) + " (" + code + ")\"" : std::string(r.name->s_name);
    }
    g_languagelist = list;   // no fixed buffer: any number of translations fits
}

// Built on first use and then kept, so it should follow translation_init, which fills the records.
// The pointer holds until the list is rebuilt or reset.
KEL_API const char* translation_getlanguagelist(void) {
    if (g_languagelist.empty()) translation_initpreferences();
    return g_languagelist.c_str();
}

// The "translation" preference's setter, once the preferences exist.
KEL_API void translation_preference_set(t_symbol* value) {
    if (g_waiting || !value) return;
    // Compared before translation_set overwrites the current language, and without quotes, so that
    // a quoted and a plain English (en) count as equal.
    std::string now = unquoted(value->s_name), current = unquoted(language()->s_name);
    if (g_droponquit) g_droponquit(now == current ? 0 : 1);
    translation_set(value);
}

// Puts every sub-folder the walk admits on the search path, parents before children. The given
// folder itself is not added; callers that need it do so themselves.
static void add_folder_tree(Translation& t, short folder, kelfiles::FolderWalk& walk, int depth) {
    t_folderstate* f = path_openfolder(folder);
    if (!f) return;
    std::vector<std::string> names;
    char entry[512];
    t_fourcc type = 0;
    while (path_foldernextfile(f, &type, entry, 0)) names.push_back(entry);
    path_closefolder(f);
    for (const auto& n : names) {
        short sub = 0;
        if (path_getpath(folder, n.c_str(), &sub) != 0 || !sub) continue;
        if (!walk.enter(folder, n.c_str(), depth + 1)) {
            // A refused folder is passed over with all it holds, but a stopped walk ends this
            // level.
            if (walk.stopped()) return;
            continue;
        }
        Substitution s{sub, gensym(n.c_str()), 0};
        short same = 0;
        // Looked up before the new folder joins the path, so the lookup cannot find the folder
        // being added.
        if (nameinpath(n.c_str(), &same) == 0 && same) {
            path_remove(path_getlist(PATHLIST_SEARCH), same, 1);
            s.removed = 1;
        }
        path_addpath(sub, 1, 0);
        t.substitutions.push_back(s);
        add_folder_tree(t, sub, walk, depth + 1);
    }
}

static void add_folder_tree(Translation& t, short folder) {
    kelfiles::FolderWalk walk("translation");
    if (walk.enter(folder, 0)) add_folder_tree(t, folder, walk, 0);
}

// Entries that do not open as a folder are taken as files.
static void collect_interfaces(short folder, kelfiles::FolderWalk& walk, int depth) {
    t_folderstate* f = path_openfolder(folder);
    if (!f) return;
    std::vector<std::string> names;
    char entry[512];
    t_fourcc type = 0;
    while (path_foldernextfile(f, &type, entry, 0)) names.push_back(entry);
    path_closefolder(f);
    for (const auto& n : names) {
        short sub = 0;
        if (path_getpath(folder, n.c_str(), &sub) == 0 && sub) {
            if (walk.enter(folder, n.c_str(), depth + 1)) collect_interfaces(sub, walk, depth + 1);
        } else {
            interface_files().insert(n);
        }
    }
}

KEL_API void translation_initpaths(void) {
    if (!g_translation) return;
    Translation& t = *g_translation;
    short sub = 0;
    // Only the sub-folders of these two go on the search path, whereas tours and extras below are
    // added themselves as well.
    for (const char* name : {"help", "content"})
        if (path_getpath(t.folder, name, &sub) == 0 && sub) add_folder_tree(t, sub);
    if (path_getpath(t.folder, "docs", &sub) == 0 && sub) {
        short sys = 0;
        if (path_sysnameinpath("docs", &sys) == 0 && sys) {
            path_remove(path_getlist(PATHLIST_SEARCH), sys, 1);
            t.docs_removed = sys;
        }
        path_addpath(sub, 1, 0);
        t.docs_added = sub;
    }
    for (const char* name : {"tours", "extras"}) {
        if (path_getpath(t.folder, name, &sub) != 0 || !sub) continue;
        add_folder_tree(t, sub);
        short same = 0;
        if (nameinpath(name, &same) == 0 && same) path_remove(path_getlist(PATHLIST_SEARCH), same, 1);
        path_addpath(sub, 1, 0);
        if (!std::strcmp(name, "extras")) g_extras = sub;
    }
    if (path_getpath(t.folder, "interfaces", &sub) == 0 && sub) {
        g_interfaces = sub;
        kelfiles::FolderWalk walk("translation");
        if (walk.enter(sub, 0)) collect_interfaces(sub, walk, 0);
    }
}

// Answers 0 with the folder in path, preferring the translation's own file. Names it does not
// hold, and runs without a translation, fall through to the program's interfaces folder.
KEL_API long translation_getinterfacepath(const char* name, short* path) {
    if (!name || !path) return -1;
    if (g_interfaces && interface_files().count(name)) {
        // The file may sit in a sub-folder of the translation's interfaces folder.
        short found = 0;
        if (path_nameinpath(name, g_interfaces, &found) == 0 && found) {
            *path = found;
            return 0;
        }
        *path = g_interfaces;
        return 0;
    }
    return path_sysnameinpath("interfaces", path);
}

KEL_API short translation_getextrasfolder(void) { return g_extras; }
