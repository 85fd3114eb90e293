// The platform's modal panels: what each answers, the application's document-type
// table behind the save panel's formats, and the open panel's name filters. The windows
// themselves are in dialogs_ui.cpp.
#include "ui/platform/kel_dialogs.h"

#include "data/linklist.h"
#include "files/kel_fileformat.h"
#include "prefs/kel_translation.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace keldialogs {

namespace {

// Runs the alert, text, save and open dialogs and turns their results into path ids, file names
// and type codes. Each entry point asks test_switch first: an answer from the environment replaces
// the panel, and otherwise the panel appears only if can_show_here allows it. Type codes become
// format names through table() for saving, and name patterns through typestopatterns and
// filters_from_patterns for opening. The return values differ: the text dialog gives 1 on success
// and 0 otherwise, the save dialog 0 or -1, the open dialogs 0 or 1, and an alert the number of
// its answer.
const t_fourcc kText = KEL_FOURCC_S("TEXT");
// Upper limits on list growth: names found for one type code, names offered in one save panel over
// all its types, and suffixes taken from one type code.
const size_t kNamesPerCode = 24, kNamesPerDialog = 64, kSuffixesPerCode = 64;

// When false, nothing is shown: alerts are posted and answer 1, while the text, save and open
// dialogs behave as if cancelled.
bool g_showable = true;

struct DocType {
    std::string name;
    std::vector<std::string> ostypes;
    std::vector<std::string> extensions;
};

// A separate flag, because a given table may be empty and still has to hide the shipped one.
bool g_table_given = false;
std::vector<DocType> g_given;

// Expects a list such as [{"name": "Text", "ostypes": ["TEXT"], "extensions": ["txt"]}]. Only a
// value that is not a list clears *ok; entries that are not objects and list items that are not
// strings are skipped, and absent properties leave their fields empty.
std::vector<DocType> parse_table(const juce::var& v, bool* ok) {
    std::vector<DocType> out;
    *ok = v.isArray();
    if (!*ok) return out;
    auto strings = [](const juce::var& a) {
        std::vector<std::string> r;
        if (auto* arr = a.getArray())
            for (auto& s : *arr)
                if (s.isString()) r.push_back(s.toString().toStdString());
        return r;
    };
    for (auto& e : *v.getArray()) {
        if (!e.isObject()) continue;
        DocType d;
        if (e.hasProperty("name") && e["name"].isString()) d.name = e["name"].toString().toStdString();
        d.ostypes = strings(e["ostypes"]);
        d.extensions = strings(e["extensions"]);
        out.push_back(std::move(d));
    }
    return out;
}

// The table shipped in Kel's support folder (resources/ of a build tree, <bin>/../share/kel
// installed), read once.
const std::vector<DocType>& table() {
    // Checked on each call, so a given table can come and go while the shipped one stays cached.
    // The reference into g_given holds its contents only until the next
    // cocoa_utils_setdocumenttypes.
    if (g_table_given) return g_given;
    static std::vector<DocType> shipped = [] {
        char support[MAX_PATH_CHARS] = "";
        // A failure here is cached too: the table stays empty for the rest of the run.
        if (path_toposix(path_getsupportpath(), support) != 0) return std::vector<DocType>();
        juce::File f = juce::File(juce::String::fromUTF8(support)).getChildFile("documenttypes.json");
        bool ok = false;
        std::vector<DocType> t;
        if (f.existsAsFile()) t = parse_table(juce::JSON::parse(f), &ok);
        if (f.existsAsFile() && !ok) error("documenttypes.json: not a list of document types");
        return t;
    }();
    return shipped;
}

std::string code_text(t_fourcc t) {
    char s[5];
    fileformat_typetostring(t, s);
    return s;
}

// "*" any run, "?" one character, without regard to case.
bool wildcard(const char* p, const char* s) {
    // Both strings advance together. For "*.txt" against "a.TXT", the star tries ".txt" at "a",
    // fails, then matches at ".".
    for (; *p; ++p, ++s) {
        if (*p == '*') {
            while (p[1] == '*') ++p;
            // A trailing star accepts whatever is left, including nothing.
            if (!p[1]) return true;
            // Stopping at the end of s loses no match, since the pattern after the star starts
            // with something that needs at least one character.
            for (; *s; ++s)
                if (wildcard(p + 1, s)) return true;
            return false;
        }
        if (!*s) return false;
        if (*p != '?' && std::tolower((unsigned char)*p) != std::tolower((unsigned char)*s)) return false;
    }
    return !*s;
}

bool matches_any(const std::vector<std::string>& filters, const std::string& name) {
    for (auto it = filters.rbegin(); it != filters.rend(); ++it)
        if (wildcard(it->c_str(), name.c_str())) return true;
    return false;
}

// By the folder's name alone: the panel's listing asks from its scanning thread, where the
// path table is not to be touched.
bool is_package(const std::string& full) {
    t_fileref ref{};
    ref.flags = 1;   // a folder
    ref.name = gensym(std::filesystem::path(full).filename().c_str());
    char suffix[256];
    t_fourcc type = 0;
    return fileformat_ispackage(&ref, suffix, &type) != 0;
}

// Null types or a count of 0 give an empty list, which filter_shows takes as no restriction.
std::vector<std::string> panel_filters(const t_fourcc* types, short numtypes) {
    char patterns[KEL_PATTERNS_MAX];
    cocoa_utils_typestopatterns(types, numtypes, patterns);
    return filters_from_patterns(patterns);
}

// The text an alert shows without a panel: its message, and the explanation after it.
void post_alert(const char* message, const char* informative) {
    std::string text = message ? message : "";
    if (informative && *informative) text += (text.empty() ? "" : ": ") + std::string(informative);
    // The text goes in as an argument, so a percent sign in a message is not read as a format.
    error("%s", text.c_str());
}

} // namespace

// An unset or empty variable means no test answer. A value other than the four fixed words is
// itself the answer and is copied to *path; in the other cases *path is untouched, and
// cocoa_utils_textdialog relies on that to keep its default text.
Switch test_switch(std::string* path) {
    const char* v = std::getenv("KEL_TEST_DIALOGS");
    if (!v || !*v) return Switch::none;
    if (!std::strcmp(v, "cancel")) return Switch::cancel;
    if (!std::strcmp(v, "ok")) return Switch::ok;
    if (!std::strcmp(v, "button2")) return Switch::button2;
    if (!std::strcmp(v, "button3")) return Switch::button3;
    if (path) *path = v;
    return Switch::path;
}

// The codes 1000 and 1001 stand for the first and second buttons. The second answers 3 and the
// third 2, so Save, Cancel, Don't Save come out as 1, 3, 2. Without a third title, every code but
// 1000 answers 3.
long alert_answer(long code, const char* b3) {
    if (code == 1000) return 1;
    if (code == 1001) return 3;
    return b3 && *b3 ? 2 : 3;
}

// Looks for the English title as well as the translated one, since callers may pass either. Null
// titles are skipped, and -1 means that no button is a cancel button.
int alert_cancel_index(const char* const titles[3]) {
    const char* translated = str_tr("Cancel");
    for (int i = 0; i < 3; ++i)
        if (titles[i] && (!std::strcmp(titles[i], "Cancel") || (translated && !std::strcmp(titles[i], translated))))
            return i;
    return -1;
}

// Splits at commas, colons and semicolons and trims spaces, so "*.txt, *.json;" gives "*.txt" and
// "*.json". Empty pieces are dropped.
std::vector<std::string> filters_from_patterns(const std::string& patterns) {
    std::vector<std::string> out;
    std::string cur;
    auto flush = [&] {
        size_t b = cur.find_first_not_of(' '), e = cur.find_last_not_of(' ');
        if (b != std::string::npos) out.push_back(cur.substr(b, e - b + 1));
        cur.clear();
    };
    for (char c : patterns) {
        if (c == ',' || c == ':' || c == ';') flush();
        else cur += c;
    }
    // The last piece has no separator after it and would be lost without this.
    flush();
    return out;
}

bool filter_shows(const std::vector<std::string>& filters, const std::string& fullpath, bool treat_packages_as_folders) {
    if (filters.empty()) return true;
    std::filesystem::path p(fullpath);
    if (matches_any(filters, p.filename().string())) return true;
    std::error_code ec;
    if (std::filesystem::is_symlink(p, ec)) {
        // A link stands for what it finally points at.
        std::filesystem::path target = std::filesystem::canonical(p, ec);
        // A link whose target can't be resolved is hidden.
        if (ec) return false;
        if (std::filesystem::is_directory(target, ec)) return true;
        return matches_any(filters, target.string());
    }
    if (!std::filesystem::is_directory(p, ec)) return false;
    // Ordinary folders stay visible whatever the filters say, so the user can walk through them. A
    // package counts as a file and is hidden unless its name matched above or the caller wants
    // packages opened like folders.
    return treat_packages_as_folders || !is_package(fullpath);
}

// An empty result means there is no format to choose. That is the answer for no types, for a first
// type of 0, and for plain text alone.
std::vector<std::string> save_formats(const t_fourcc* types, short numtypes, const char* proposed) {
    std::vector<std::string> list;
    if (numtypes <= 0 || !types || types[0] == 0 || (numtypes == 1 && types[0] == kText)) return list;
    for (short i = 0; i < numtypes && list.size() < kNamesPerDialog; ++i) {
        t_symbol** names = nullptr;
        long count = 0;
        cocoa_utils_ostype_to_cfbundletypes(types[i], &names, &count);
        for (long k = 0; k < count && list.size() < kNamesPerDialog; ++k) list.push_back(names[k]->s_name);
        if (names) sysmem_freeptr(names);
    }
    const char* dot = proposed ? std::strrchr(proposed, '.') : nullptr;
    // The first entry serves as the default format, so the one whose extension fits the proposed
    // name is moved there. For "a.json" and formats with the extensions txt, xml, json, the first
    // and third change places. The comparison is case-sensitive.
    if (dot && dot[1] && list.size() > 1) {
        std::string ext = dot + 1;
        for (size_t i = 0; i < list.size(); ++i) {
            if (ext != cocoa_utils_cfbundletype_extension(list[i].c_str())) continue;
            if (i) std::swap(list[0], list[i]);
            break;
        }
    }
    return list;
}

// With mustexist false the file itself may be new, as it is when saving. The name buffer has to
// hold MAX_FILENAME_CHARS bytes; name may be null.
bool split_path(const std::string& full, short* path, char* name, bool mustexist) {
    char buf[MAX_PATH_CHARS] = "";
    long r = mustexist ? path_frompathname(full.c_str(), path, buf) : path_frompotentialpathname(full.c_str(), path, buf);
    if (r != 0) return false;
    // Has to come before the copy: buf is sized for a whole path, name only for a file name.
    if (std::strlen(buf) >= MAX_FILENAME_CHARS) return false;
    if (name) std::strcpy(name, buf);
    return true;
}

// Empty for folder 0 or a failed conversion, which callers take as no starting folder.
std::string folder_path(short folder) {
    if (!folder) return {};
    char out[MAX_PATH_CHARS] = "";
    if (path_toabsolutesystempath(folder, "", out) != 0) return {};
    return out;
}

bool can_show_here() { return g_showable && can_show(); }

} // namespace keldialogs

using namespace keldialogs;

void kel_dialogs_setshowable(long showable) { g_showable = showable != 0; }

// Null brings the shipped table back, while "[]" installs an empty one. Text that is not a JSON
// list answers -1 and leaves the current table in place.
KEL_API long cocoa_utils_setdocumenttypes(const char* json) {
    if (!json) {
        g_table_given = false;
        g_given.clear();
        return 0;
    }
    bool ok = false;
    std::vector<DocType> t = parse_table(juce::JSON::parse(juce::String::fromUTF8(json)), &ok);
    if (!ok) return -1;
    g_given = std::move(t);
    g_table_given = true;
    return 0;
}

// *names is a new array that the caller frees with sysmem_freeptr; the symbols in it are not the
// caller's. Passing null for names asks for the count alone.
KEL_API void cocoa_utils_ostype_to_cfbundletypes(t_fourcc type, t_symbol*** names, long* count) {
    std::string code = code_text(type);
    std::vector<t_symbol*> found;
    for (const DocType& d : table()) {
        if (found.size() >= kNamesPerCode) break;
        for (const std::string& t : d.ostypes) {
            if (t.substr(0, 15) != code) continue;
            if (!d.name.empty()) found.push_back(gensym(d.name.c_str()));
            // One match is enough, so an entry that repeats a code is not listed twice.
            break;
        }
    }
    // An unknown code stands in as its own name, so at least one name is found.
    if (found.empty()) found.push_back(gensym(code.c_str()));
    if (count) *count = (long)found.size();
    if (!names) return;
    *names = (t_symbol**)sysmem_newptr(long(sizeof(t_symbol*) * found.size()));
    if (*names) std::copy(found.begin(), found.end(), *names);
    else if (count) *count = 0;
}

// The answer sits in one static buffer that the next call overwrites, so copy it before asking
// again. An unknown format or one without extensions gives an empty string.
KEL_API const char* cocoa_utils_cfbundletype_extension(const char* format) {
    static char ext[128];
    ext[0] = 0;
    if (!format) return ext;
    for (const DocType& d : table()) {
        if (d.name != format) continue;
        if (!d.extensions.empty()) std::snprintf(ext, sizeof ext, "%s", d.extensions[0].c_str());
        break;
    }
    return ext;
}

// Short text is padded with spaces, so "abc" becomes 'abc ' and null becomes four spaces.
// Characters after the fourth are ignored.
KEL_API t_fourcc cocoa_utils_string_to_ostype(const char* text) {
    char c[4] = {' ', ' ', ' ', ' '};
    for (int i = 0; text && i < 4 && text[i]; ++i) c[i] = text[i];
    return KEL_FOURCC(c[0], c[1], c[2], c[3]);
}

// An entry with several codes answers with its first one. 0 means that no entry of that name has a
// code.
KEL_API t_fourcc cocoa_utils_cfbundletype_to_ostype(const char* format) {
    if (!format) return 0;
    for (const DocType& d : table())
        if (d.name == format && !d.ostypes.empty()) return cocoa_utils_string_to_ostype(d.ostypes[0].c_str());
    return 0;
}

// Writes suffixes as one string such as "*.txt,*.json", given ".txt" and ".json". The buffer at
// out has to hold KEL_PATTERNS_MAX bytes; the length test below keeps room for the final zero.
KEL_API void cocoa_utils_typestopatterns(const t_fourcc* types, long count, char* out) {
    if (!out) return;
    std::string joined;
    for (long i = 0; types && i < count; ++i) {
        t_symbol** suffixes = nullptr;
        long n = 0;
        fileformat_typetosuffix(types[i], &n, &suffixes);
        for (long k = 0; k < n && k < (long)kSuffixesPerCode; ++k) {
            std::string piece = (joined.empty() ? "*" : ",*") + std::string(suffixes[k]->s_name);
            if (joined.size() + piece.size() >= KEL_PATTERNS_MAX) break;   // the rest would not fit
            joined += piece;
        }
        if (suffixes) sysmem_freeptr(suffixes);
    }
    std::memcpy(out, joined.c_str(), joined.size() + 1);
}

// ---- alerts ----

KEL_API long cocoa_utils_advise(void* view, const char* message, const char* informative, const char* b1, const char* b2,
                                const char* b3, long enable1, long enable2, long enable3) {
    // A missing first title becomes an empty string, but the other two stay null, which marks a
    // button that isn't there.
    const char* titles[3] = {b1 ? b1 : "", b2, b3};
    const long enabled[3] = {enable1, enable2, enable3};
    std::string ignored;
    Switch sw = test_switch(&ignored);
    if (sw == Switch::none && can_show_here()) return show_alert(view, message ? message : "", informative, titles, enabled);
    // Without a panel the text goes to the console.
    post_alert(message, informative);
    // A button can be pressed by the test switch only if it has a title and is enabled; otherwise
    // the code passed on is 0.
    auto pressable = [&](int i) { return titles[i] && enabled[i]; };
    switch (sw) {
    case Switch::none:
    case Switch::ok:
    case Switch::path: return 1;
    case Switch::button2: return alert_answer(pressable(1) ? 1001 : 0, b3);
    case Switch::button3: return alert_answer(pressable(2) ? 1002 : 0, b3);
    case Switch::cancel: break;
    }
    return alert_answer(0, b3);
}

// On success *out is a zero-terminated copy that the caller frees with sysmem_freeptr. On cancel
// or failed allocation the result is 0 and *out is not written.
KEL_API long cocoa_utils_textdialog(const char* prompt, const char* text, long, char** out) {
    std::string typed = text ? text : "";
    Switch sw = test_switch(&typed);
    bool ok = false;
    // The switch value "ok" accepts the text offered at the start, while a path value has already
    // replaced it in typed.
    if (sw == Switch::none) ok = can_show_here() && show_textdialog(prompt ? prompt : "", text ? text : "", &typed);
    else ok = sw == Switch::ok || sw == Switch::path;
    if (!ok) return 0;
    char* copy = (char*)sysmem_newptrclear(long(typed.size() + 1));
    if (!copy) return 0;
    std::memcpy(copy, typed.data(), typed.size());
    if (out) *out = copy;
    else sysmem_freeptr(copy);
    return 1;
}

// ---- save and open panels ----

KEL_API long cocoa_utils_savedialog(void* view, char* name, short* path, t_fourcc* type, const t_fourcc* types,
                                    short numtypes, short folder, const char* proposed) {
    std::vector<std::string> formats = save_formats(types, numtypes, proposed);
    std::string start = folder_path(folder);
    SaveResult chosen;
    std::string given;
    // Leaving chosen.path empty is how cancelling is expressed, whether by the user, by a switch
    // value or because no panel can be shown.
    switch (test_switch(&given)) {
    case Switch::none:
        if (can_show_here()) chosen = show_savepanel(view, formats, start, proposed ? proposed : "");
        break;
    case Switch::ok:   // the proposed name where the panel opens
        // With the folder "/tmp/a" and the proposed name "x.txt" this gives "/tmp/a/x.txt". The
        // working directory stands in when no folder was given.
        if (proposed && *proposed) chosen.path = (start.empty() ? juce::File::getCurrentWorkingDirectory().getFullPathName().toStdString() : start) + "/" + proposed;
        break;
    case Switch::path: chosen.path = given; break;
    default: break;
    }
    if (chosen.path.empty()) return -1;
    // Falls back to the front entry, which save_formats has already matched to the proposed
    // extension where it could.
    if (chosen.format.empty() && !formats.empty()) chosen.format = formats[0];
    juce::String composed = juce::String::fromUTF8(chosen.path.c_str());
    char file[MAX_FILENAME_CHARS] = "";
    short id = 0;
    // Split into locals first, so that name, path and type are written only once the whole path
    // has been accepted.
    if (!split_path(composed.toStdString(), &id, file, false)) {
        error("cannot save as %s", chosen.path.c_str());
        return -1;
    }
    if (name) std::strcpy(name, file);
    if (path) *path = id;
    if (type) {
        if (std::find(formats.begin(), formats.end(), chosen.format) != formats.end())
            *type = cocoa_utils_cfbundletype_to_ostype(chosen.format.c_str());
        else if (formats.empty() && numtypes != 0 && types)
            *type = types[0];
    }
    return 0;
}

namespace {

// The items an open panel hands back; false when cancelled.
bool run_open(const char* title, short folder, const t_fourcc* types, short numtypes, long mode,
              std::vector<std::string>* chosen) {
    std::vector<std::string> filters = panel_filters(types, numtypes);
    std::string start = folder_path(folder);
    std::string given;
    switch (test_switch(&given)) {
    case Switch::none: {
        if (!can_show_here()) return false;
        bool confirmed = false;
        *chosen = show_openpanel(title ? title : "", start, filters, mode, &confirmed);
        return confirmed;
    }
    case Switch::ok:   // nothing selected: only a folder panel answers, with its folder
        // Bit 2 of mode asks for folders. cocoa_utils_openfiledialog sends 2 for a folder and 1
        // for a file.
        if (!(mode & 2) || start.empty()) return false;
        chosen->push_back(start);
        return true;
    case Switch::path: chosen->push_back(given); return true;
    default: return false;
    }
}

} // namespace

KEL_API long cocoa_utils_openfiledialog(const char* title, short folder, char* name, short* path, t_fourcc* type,
                                        const t_fourcc* types, short numtypes, long choosefolder) {
    std::vector<std::string> chosen;
    // Cancelling, an empty choice and an item that can't be split all answer 1, with the caller's
    // variables unwritten.
    if (!run_open(title, folder, types, numtypes, choosefolder ? 2 : 1, &chosen)) return 1;
    if (chosen.empty()) return 1;
    char file[MAX_FILENAME_CHARS] = "";
    short id = 0;
    if (!split_path(chosen[0], &id, file, true)) {
        error("cannot open %s", chosen[0].c_str());
        return 1;
    }
    if (name) std::strcpy(name, file);
    if (path) *path = id;
    if (type) {
        t_fourcc t = 0;
        fileformat_type(file, &t);
        *type = t;
    }
    return 0;
}

KEL_API long cocoa_utils_openmultiplefiledialog(const char* title, short folder, t_linklist** list, void*,
                                                const t_fourcc* types, short numtypes, long mode) {
    // Cleared first, so that a cancelled panel leaves the caller null and not an old pointer.
    if (list) *list = nullptr;
    std::vector<std::string> chosen;
    if (!run_open(title, folder, types, numtypes, mode, &chosen)) return 1;
    if (chosen.empty() || !list) return 0;
    t_linklist* l = linklist_new();
    linklist_flags(l, 4);   // the records are plain memory
    for (const std::string& item : chosen) {
        auto* rec = (t_chosenfile*)sysmem_newptrclear(sizeof(t_chosenfile));
        if (!rec) break;
        if (!split_path(item, &rec->path, rec->name, true)) {
            error("cannot open %s", item.c_str());
            sysmem_freeptr(rec);
            // One item that can't be opened does not spoil the rest. The result is still 0, so the
            // list may be shorter than the selection, or even empty.
            continue;
        }
        // An empty name after the split means that the path id itself is the chosen folder.
        if (rec->name[0]) fileformat_type(rec->name, &rec->type);
        else rec->type = KEL_FOURCC_FOLDER;
        linklist_append(l, rec);
    }
    // Set after the loop, because the records still have to be appended before the list is closed
    // to changes.
    linklist_readonly(l, 1);
    *list = l;
    return 0;
}
