// File dialogs behind a seam, the folders remembered per dialog key, type
// lists, the preferences folder, and semantic versions.
#include "files/kel_collective.h"
#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>
#include "files/files_internal.h"
#include "files/kel_safewrite.h"
#include "files/prefs_messages.h"
#include "files/kel_toolfile.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_text.h"
#include "kernel/kel_eventcontext.h"
#include "sched/kel_sched.h"
#include "data/dictionary.h"

using namespace kelfiles;

namespace {

// One folder per dialog key. The list holds at most one entry for a key, because
// fileutils_savedialogpath updates an existing entry in place.
struct Remembered {
    t_fourcc key;
    short path;
    // Set when the last dialog under this key was cancelled. The folder can still be read back
    // during the session, but fileutils_saveprefs leaves the entry out of the file.
    char cancelled;
};

// Guards g_remembered. A std::mutex is not recursive, so a function holding it must not call
// another one here that locks it; fileutils_setdialogpath, for instance, calls
// fileutils_savedialogpath without holding it.
std::mutex g_mu;
std::vector<Remembered> g_remembered;
// The key for the next keyed dialog. open_dialog and saveasdialog_extended set it back to 0 once
// their dialog has run, so a caller sets it before each one.
t_fourcc g_key = 0;
// Start folders for the next open and save dialog, where 0 means none was given. A dialog takes
// the value and resets it to 0, so it serves one dialog.
short g_openpath = 0, g_savepath = 0;
t_fourcc g_savetype = 0;
std::string g_openprompt, g_openmessage, g_saveprompt, g_savemessage;
long s_file_saveas_autoextension = 0;
// On: a save dialog opens in the folder of the document being saved.
long g_kel_setdlgtofilepath = 1;
// While nonzero, every dialog function returns 1, the cancel result, before it touches its
// arguments or the pending key and folders.
long g_suppress = 0;
t_kel_dialog_fn g_dialog = nullptr;

const char* kDialogFile = "keldialogpaths.txt";

// The caller must hold g_mu, and must drop the pointer before releasing it: a later push_back can
// move the entries.
Remembered* find_rem(t_fourcc key) {
    for (auto& r : g_remembered)
        if (r.key == key) return &r;
    return nullptr;
}

// Common path of all dialogs. It works on local copies and writes name, path and type only on
// success, so after a cancel or a refused name the caller's variables keep their values. Any
// nonzero hook result becomes 1.
long run_dialog(const t_kel_dialog_request& req, char* name, short* path, t_fourcc* type) {
    if (!g_dialog) return 1;   // no chooser: the same as a cancel
    // The hook gets a buffer larger than the caller's name may be, which lets an overlong choice
    // be detected below instead of cut short.
    char buf[MAX_PATH_CHARS] = "";
    if (name) snprintf(buf, sizeof buf, "%s", name);
    short p = 0;
    t_fourcc t = 0;
    // The cancel key typed into a panel is not meant for the scheduler.
    short ignoring = sched_ignorecancel(1);
    // The name passed in is the suggestion and the same buffer brings back the choice.
    long r = g_dialog(&req, buf, &p, &t);
    // Put back the earlier setting rather than 0, so that a caller who already ignored the cancel
    // key still does.
    sched_ignorecancel(ignoring);
    if (r == 0) {
        // A chosen name the caller cannot hold would name another file: refuse it.
        size_t len = strlen(buf);
        if (name && len >= MAX_FILENAME_CHARS) {
            error("file name too long: %s", buf);
            return 1;
        }
        if (name) memcpy(name, buf, len + 1);
        if (path) *path = p;
        if (type) *type = t;
    }
    return r ? 1 : 0;
}

// Names in the remembered-folders file are quoted so that spaces and ";" survive.
std::string quote(const std::string& s) {
    std::string r = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') r += '\\';
        r += c;
    }
    return r + "\"";
}


} // namespace

// Returns the previous hook so that a caller can restore it later. With a null hook, run_dialog
// answers as if the user had cancelled.
KEL_API t_kel_dialog_fn fileutils_setdialoghook(t_kel_dialog_fn fn) {
    std::lock_guard<std::mutex> g(g_mu);
    t_kel_dialog_fn old = g_dialog;
    g_dialog = fn;
    return old;
}
KEL_API void fileutils_setdialogsuppress(long on) { g_suppress = on ? 1 : 0; }
KEL_API void fileutils_setdlgtofilepath(long on) { g_kel_setdlgtofilepath = on ? 1 : 0; }
KEL_API long fileutils_getdlgtofilepath(void) { return g_kel_setdlgtofilepath; }

KEL_API void dialog_setkey(t_fourcc key) { g_key = key; }

KEL_API void fileutils_savedialogpath(t_fourcc key, short path, long cancelled) {
    std::lock_guard<std::mutex> g(g_mu);
    Remembered* r = find_rem(key);
    if (!r) {
        g_remembered.push_back({key, path, char(cancelled ? 1 : 0)});
        return;
    }
    r->path = path;
    r->cancelled = char(cancelled ? 1 : 0);
}

// Returns -1 and leaves *path alone for an unknown key. open_dialog and getfolder rely on this:
// they preset their start folder to 0 and ignore the result.
KEL_API long fileutils_getdialogpath(t_fourcc key, short* path) {
    std::lock_guard<std::mutex> g(g_mu);
    Remembered* r = find_rem(key);
    if (!r) return -1;
    if (path) *path = r->path;
    return 0;
}

KEL_API void fileutils_forgetdialogpaths(void) {
    std::lock_guard<std::mutex> g(g_mu);
    g_remembered.clear();
}

// The text form of fileutils_savedialogpath, reached from builtin_handler for each "setdialogpath"
// line in the preferences.
KEL_API long fileutils_setdialogpath(t_symbol* key, t_symbol* pathname) {
    if (!key || !pathname) return -1;
    short path = 0;
    char file[MAX_PATH_CHARS];
    // A file part left over in file means the pathname names something other than a plain folder,
    // so it is not remembered.
    if (path_frompathname(pathname->s_name, &path, file) != 0 || file[0]) return -1;
    fileutils_savedialogpath(fileformat_symtofiletype(key), path, 0);
    return 0;
}

KEL_API void fileutils_init(void) {
    // Publishes the function through its symbol, so code that has only the symbol table can find
    // and call it.
    gensym("dialog_setkey")->s_thing = (void*)&dialog_setkey;
    // Each line read comes back through textpreferences_read to the installed handler, or to
    // builtin_handler, which refills g_remembered. A handler meant to see these lines must be set
    // before this call.
    textpreferences_read(kDialogFile, 0, 0);
}

// Writes one line per remembered folder, such as: kel setdialogpath abcd "/home/u/music"; which is
// the form textpreferences_read accepts. Returns -1 if the preferences folder or the write fails.
KEL_API long fileutils_saveprefs(void) {
    short prefs = 0;
    if (preferences_path(nullptr, 1, &prefs) != 0) return -1;
    path_saveprefpaths();
    std::string text;
    {
        // The lock covers just the building of the text and is released before the disk write, so
        // a slow disk does not hold up other users of the list.
        std::lock_guard<std::mutex> g(g_mu);
        for (const Remembered& r : g_remembered) {
            if (r.cancelled) continue;
            char abs[MAX_PATH_CHARS];
            // A folder that no longer yields a full pathname is skipped; the remaining entries are
            // still saved.
            if (path_topotentialname(r.path, "", abs, 1) != 0) continue;
            char k[5];
            fileformat_typetostring(r.key, k);
            // A type shorter than four characters is padded with spaces. Cutting at the first one
            // keeps the unquoted key a single word when the line is parsed.
            if (char* sp = strchr(k, ' ')) *sp = 0;
            text += "kel setdialogpath " + std::string(k) + " " + quote(abs) + ";\n";
        }
    }
    // The safe writer leaves a file that already holds these lines alone: every quit saves
    // them, and an unchanged list then costs no rewrite and no disk flush.
    std::string folder = posix_of(prefs);
    if (folder.empty()) return -1;
    return write_file_safely(folder + "/" + kDialogFile, text.data(), text.size()) == 0 ? 0 : -1;
}

// The dialog texts are kept here; a null text clears one.
static const char* keep_text(std::string& slot, const char* text) {
    slot = text ? text : "";
    return slot.c_str();
}

KEL_API void open_setpath(short path) { g_openpath = path; }
// Without force, the folder is taken only while the setting to open in the document's folder is
// on; otherwise the pending start folder stays as it was.
KEL_API void saveasdialog_pathset(short path, long force) {
    if (force || g_kel_setdlgtofilepath) g_savepath = path;
}
KEL_API const char* saveas_promptset(const char* text) { return keep_text(g_saveprompt, text); }
KEL_API const char* open_promptset(const char* text) { return keep_text(g_openprompt, text); }
KEL_API const char* open_messageset(const char* text) { return keep_text(g_openmessage, text); }
KEL_API const char* saveas_messageset(const char* text) { return keep_text(g_savemessage, text); }
// Unlike the selected type, this flag is not reset by a dialog and holds until it is set again.
KEL_API void saveas_autoextension(long flag) { s_file_saveas_autoextension = flag; }
// Used by the next saveasdialog_extended with a type list, which then resets it to 0.
KEL_API void saveas_setselectedtype(t_fourcc type) { g_savetype = type; }

// Returns 0 with name, path and type filled in, or 1 on cancel.
KEL_API long open_dialog(char* name, short* path, t_fourcc* type, const t_fourcc* types, short numtypes) {
    if (g_suppress) return 1;
    short start = g_openpath;
    g_openpath = 0;
    t_fourcc key = g_key;
    // A folder given through open_setpath wins over the one remembered for the key.
    if (!start && key) fileutils_getdialogpath(key, &start);
    // A count of zero or less is passed on as -1.
    t_kel_dialog_request req = {KEL_DIALOG_OPEN, types, numtypes <= 0 ? -1 : numtypes, start, nullptr,
                                g_openprompt.c_str(), g_openmessage.c_str(), 0, 0};
    short chosen = 0;
    long r = run_dialog(req, name, &chosen, type);
    if (r == 0 && path) *path = chosen;
    if (key) {
        // After a cancel the start folder is stored with the cancelled mark, so the next dialog
        // under this key opens in the same place.
        fileutils_savedialogpath(key, r == 0 ? chosen : start, r != 0);
        g_key = 0;
    }
    return r;
}

// Save dialog with a caller's type list. An empty list falls back to saveas_dialog with no binary
// flag, which offers TEXT alone.
KEL_API long saveasdialog_extended(char* name, short* path, t_fourcc* type, const t_fourcc* types, short numtypes) {
    if (g_suppress) return 1;
    if (numtypes <= 0) return saveas_dialog(name, path, nullptr);
    short start = g_savepath;
    g_savepath = 0;
    t_fourcc selected = g_savetype;
    g_savetype = 0;
    // A caller may pass the same array as type and types. Writing through type would then
    // overwrite the first entry of the list before the dialog has read it, so such a caller gets
    // no type back.
    if (type && (const t_fourcc*)type != types) *type = selected;
    t_kel_dialog_request req = {KEL_DIALOG_SAVE, types, numtypes, start, name, g_saveprompt.c_str(), g_savemessage.c_str(), selected, s_file_saveas_autoextension};
    short chosen = 0;
    t_fourcc t = selected;
    long r = run_dialog(req, name, &chosen, &t);
    if (r == 0) {
        if (path) *path = chosen;
        if (type && (const t_fourcc*)type != types) *type = t;
    }
    if (g_key) {
        fileutils_savedialogpath(g_key, r == 0 ? chosen : 0, r != 0);
        g_key = 0;
    }
    return r;
}

// With binptr the user may choose between kelb and TEXT, and any nonzero *binptr preselects kelb.
// On success *binptr becomes 2 for kelb and 0 for TEXT; on cancel it is unchanged.
KEL_API long saveas_dialog(char* name, short* path, short* binptr) {
    if (g_suppress) return 1;
    t_fourcc types[2] = {KEL_FOURCC('k', 'e', 'l', 'b'), KEL_FOURCC('T', 'E', 'X', 'T')};
    short start = g_savepath;
    g_savepath = 0;
    // Without binptr the list starts at types + 1 with a count of 1, leaving just TEXT.
    t_kel_dialog_request req = {KEL_DIALOG_SAVE, binptr ? types : types + 1, binptr ? 2 : 1, start, name, g_saveprompt.c_str(),
                                g_savemessage.c_str(), binptr && *binptr ? types[0] : types[1], s_file_saveas_autoextension};
    short chosen = 0;
    t_fourcc t = req.selectedtype;
    long r = run_dialog(req, name, &chosen, &t);
    if (r == 0) {
        if (path) *path = chosen;
        if (binptr) *binptr = t == types[0] ? 2 : 0;
    }
    return r;
}

// Uses a fixed key of its own and neither reads nor clears g_key. A cancel leaves the remembered
// folder as it was.
KEL_API long getfolder(short* path) {
    if (g_suppress) return 1;
    const t_fourcc key = KEL_FOURCC_FOLDER;
    short start = 0;
    fileutils_getdialogpath(key, &start);
    t_kel_dialog_request req = {KEL_DIALOG_FOLDER, nullptr, -1, start, nullptr, nullptr, nullptr, 0, 0};
    short chosen = 0;
    long r = run_dialog(req, nullptr, &chosen, nullptr);
    if (r == 0) {
        if (path) *path = chosen;
        fileutils_savedialogpath(key, chosen, 0);
    }
    return r;
}

// Returns 0 when a type was found and 1 otherwise, with *type untouched if the ordinary file
// lookup fails.
KEL_API long getfiletype(const char* name, short path, t_fourcc* type) {
    if (!name) return 1;
    if (path > 0) return xpcoll_filesearch(name, path, nullptr, type, nullptr, 0, nullptr) == 0 ? 0 : 1;   // an entry of a collective
    t_fourcc t = 0;
    // A lookup that succeeds but yields type 0 counts as not found.
    if (fileformat_filetype(name, path, &t, nullptr, 0, 0) && t) {
        if (type) *type = t;
        return 0;
    }
    return 1;
}

// Fills types from the flag bits and stores the number in count; a null types just counts. The
// array needs room for 16 entries, though all the bits together give 15. Flags 0x3 give 9: iLaX
// first, then the eight of bit 0x1.
KEL_API void typelist_make(t_fourcc* types, long flags, short* count) {
    short n = 0;
    auto add = [&](t_fourcc t) {
        if (types && n < 16) types[n] = t;
        if (n < 16) ++n;
    };
    if (flags & 0x2) add(KEL_FOURCC('i', 'L', 'a', 'X'));
    if (flags & 0x1) {
        for (const char* t : {"JSON", "kelb", "TEXT", "VrmX", "mPrj", "mZip", "mLsn", "mPak"}) add(KEL_FOURCC(t[0], t[1], t[2], t[3]));
    }
    if (flags & 0x4) add(KEL_FOURCC('k', 'l', '@', 'c'));
    if (flags & 0x8) add(KEL_FOURCC('b', 'k', 'l', 'd'));
    if (flags & 0x10) add(KEL_FOURCC('k', 'l', '@', 's'));
    if (flags & 0x20) {
        add(KEL_FOURCC('v', 'D', 'S', 'P'));
        add(KEL_FOURCC('v', 'P', 'L', 'K'));
    }
    if (flags & 0x40) add(KEL_FOURCC('m', 'S', 'n', 'p'));
    if (count) *count = n;
}

KEL_API void hate(const char* text) {
    // The text goes through "%s" so that a percent sign in it is not taken as a format.
    if (text) debug_printf("%s", text);
}

// An empty or null list means no restriction, so every type is accepted.
KEL_API long typelist_included(t_fourcc type, const t_fourcc* types, short numtypes) {
    if (numtypes <= 0 || !types) return 1;
    for (short i = 0; i < numtypes; ++i)
        if (types[i] == type) return 1;
    return 0;
}

// The preferences folder is $XDG_CONFIG_HOME/kel; a name other than the default
// names a sibling folder there.
namespace {
// The resource id of the default name has no meaning here: the default is Kel's own folder.
long preferences_dopath(const char* name, long create, short* path, long resid) {
    std::string p = config_dir();
    if (name && *name && strcmp(name, "Kel 8 Preferences") != 0) {
        // The name becomes part of a path, so it must pass path_namesafe before it is joined on.
        if (!path_namesafe(name)) return -1;
        // Replaces the last path component: with /home/u/.config/kel, the name Other gives
        // /home/u/.config/Other.
        p = p.substr(0, p.rfind('/')) + "/" + name;
    }
    // A folder the table knows and that is still there answers without a look of its own:
    // every preference file's read and write asks for this folder.
    short id = id_of_posix(p);
    if (!id) {
        // Mode 0700 keeps a newly made folder private to the user.
        if (!create || !mkdirs(p, 0700)) return -1;
        // The first lookup failed because the folder was not there, so its id is asked for again
        // once it exists.
        id = id_of_posix(p);
    }
    if (!id) return -1;
    if (path) *path = id;
    return 0;
}
} // namespace

KEL_API long preferences_path(const char* name, long create, short* path) { return preferences_dopath(name, create, path, 4013); }

// Finds a folder below path, creating it only if the lookup fails and create is set.
KEL_API long preferences_subpath(const char* name, short path, long create, short* outpath) {
    if (!name || !path_namesafe(name)) return -1;
    if (path_getpath(path, name, outpath) == 0) return 0;
    if (!create) return -1;
    return path_createfolder(path, name, outpath);
}

// ---------------------------------------------------------------- text preference files

namespace {

// Null means builtin_handler receives the messages.
t_textpref_handler g_textpref_handler = nullptr;

// The selectors a preference file may use; textpreferences_read drops a message with any other. A
// new preference message must be added here as well as to its handler.
bool allowed_selector(const char* s) {
    static const char* allowed[] = {"setdialogpath", "setsearchpath", "setsearchpath_nonrecursive", "sethelppath",
                                    "recentfile", "setoption"};
    for (const char* a : allowed)
        if (!strcmp(a, s)) return true;
    return false;
}

// What this layer answers itself when no application object has taken the messages.
void builtin_handler(t_symbol* sel, long ac, t_atom* av) {
    const char* s = sel->s_name;
    if (!strcmp(s, "setdialogpath")) {
        if (ac >= 2 && av[0].a_type == A_SYM && av[1].a_type == A_SYM) fileutils_setdialogpath(av[0].a_w.w_sym, av[1].a_w.w_sym);
    } else if (!strcmp(s, "setsearchpath") || !strcmp(s, "setsearchpath_nonrecursive")) {
        path_setsearchpath(nullptr, sel, ac, av);
    } else if (!strcmp(s, "sethelppath")) {
        if (ac >= 1 && av[0].a_type == A_SYM) path_sethelppath(nullptr, av[0].a_w.w_sym);
    } else if (!strcmp(s, "recentfile")) {
        if (ac >= 2 && av[0].a_type == A_SYM && av[1].a_type == A_SYM) recent_recentfile(nullptr, av[0].a_w.w_sym, av[1].a_w.w_sym);
    }
}

// Appends one message: the lead symbols, one atom per format letter, then a semicolon. Arguments
// must have exactly the types read below, so an integer for 'l' must be passed as a long. With
// leads "kel" and "setoption", format "sl" and the values zoom and 3L, the result is: kel
// setoption zoom 3;
void add_values(t_binbuf* b, const char* lead1, const char* lead2, const char* fmt, va_list ap) {
    if (!b) return;
    std::vector<t_atom> atoms;
    t_atom a;
    if (lead1) {
        atom_setsym(&a, gensym(lead1));
        atoms.push_back(a);
    }
    if (lead2) {
        atom_setsym(&a, gensym(lead2));
        atoms.push_back(a);
    }
    for (const char* f = fmt ? fmt : ""; *f; ++f) {
        switch (*f) {
        case 'f': atom_setfloat(&a, va_arg(ap, double)); break;
        case 'l': atom_setlong(&a, va_arg(ap, long)); break;
        case 's': atom_setsym(&a, va_arg(ap, t_symbol*)); break;
        case 'o': atom_setobj(&a, va_arg(ap, void*)); break;
        // Skips the push below. Other letters use up no argument and add no atom.
        default: continue;
        }
        atoms.push_back(a);
    }
    // The semicolon ends the message; kel_prefs_readmessages splits the file at these atoms.
    a.a_type = A_SEMI;
    a.a_w.w_long = 0;
    atoms.push_back(a);
    binbuf_append(b, nullptr, short(atoms.size()), atoms.data());
}

} // namespace

KEL_API void textpreferences_sethandler(t_textpref_handler fn) { g_textpref_handler = fn; }

KEL_API long textpreferences_default(void) {
    post_error("textprefernces_default: not longer supported");
    return -1;
}

// Reads and parses a file in the preferences folder, then calls each once per nonempty message.
// Returns -1 when the name, folder or file is not available and -2 when the content cannot be read
// or parsed, which lets a caller tell an absent file from a bad one.
long kel_prefs_readmessages(const char* name, long create_folder, long maxbytes,
                            const std::function<void(long n, t_atom* m)>& each) {
    short prefs = 0;
    if (!name || preferences_path(nullptr, create_folder, &prefs) != 0) return -1;
    t_filehandle* fh = nullptr;
    if (path_opensysfile(name, prefs, &fh, PATH_READ_PERM) != 0) return -1;
    t_handle h = sysmem_newhandle(0);
    long r = sysfile_readtextfile(fh, h, maxbytes, TEXT_LB_UNIX | TEXT_NULL_TERMINATE);
    sysfile_close(fh);
    if (r != 0) {
        sysmem_freehandle(h);
        post_error("%s: not a text preference file", name);
        return -2;
    }
    long ac = 0;
    t_atom* av = nullptr;
    t_kel_err err = kel_text_parse(*h, -1, kel_text_oldreadatom(), &ac, &av);
    sysmem_freehandle(h);
    if (err != 0) return -2;
    long start = 0;
    // Running one step past the last atom ends a final message that has no semicolon. For the five
    // atoms kel a ; kel b, messages end at i = 2 and i = 5, each with n = 2.
    for (long i = 0; i <= ac; ++i) {
        if (i < ac && av[i].a_type != A_SEMI) continue;
        long n = i - start;
        t_atom* m = av + start;
        start = i + 1;
        // Two semicolons in a row give n = 0 and no call. m points into av, which is freed after
        // the loop, so a callback must not keep it.
        if (n > 0) each(n, m);
    }
    if (av) sysmem_freeptr(av);
    return 0;
}

// A nonzero path returns 0 without reading anything; the file is looked for in the preferences
// folder alone. A rejected message is reported and skipped, and reading goes on with the next.
KEL_API long textpreferences_read(const char* name, short path, long defaultflag) {
    if (path != 0) return 0;
    if (!name) return -1;
    // The file is data: each message must be addressed to "kel" with an expected selector.
    long was_disabled = loader_setdisablesetoldreadatom(1);
    // The limit is 4194304 bytes. The callback runs before this call returns, so every message is
    // handled while the loader setting above is still in force.
    long r = kel_prefs_readmessages(name, 1, 1 << 22, [name](long n, t_atom* m) {
        if (n < 2 || m[0].a_type != A_SYM || m[1].a_type != A_SYM || strcmp(m[0].a_w.w_sym->s_name, "kel") != 0) {
            post_error("%s: ignoring a line that is not a message to kel", name);
            return;
        }
        t_symbol* sel = m[1].a_w.w_sym;
        if (!allowed_selector(sel->s_name)) {
            post_error("%s: ignoring kel %s: not a preference message", name, sel->s_name);
            return;
        }
        (g_textpref_handler ? g_textpref_handler : builtin_handler)(sel, n - 2, m + 2);
    });
    // Restores the setting found on entry, so nested reads leave it as their caller had it.
    loader_setdisablesetoldreadatom(was_disabled);
    // Just a missing file or folder leads to the default call; a file that was there but
    // unreadable gives -2 and does not.
    if (r == -1 && defaultflag) textpreferences_default();
    return r == 0 ? 0 : -1;
}

KEL_API t_binbuf* textpreferences_open(void) { return binbuf_new(); }

// Adds a message led by "kel", the lead that textpreferences_read demands.
KEL_API void textpreferences_add(t_binbuf* b, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    add_values(b, "kel", nullptr, fmt, ap);
    va_end(ap);
}

// Adds no lead, so the caller must supply "kel" and a selector itself if textpreferences_read is
// to accept the message.
KEL_API void textpreferences_addraw(t_binbuf* b, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    add_values(b, nullptr, nullptr, fmt, ap);
    va_end(ap);
}

KEL_API void textpreferences_addoption(t_binbuf* b, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    add_values(b, "kel", "setoption", fmt, ap);
    va_end(ap);
}

// add_values takes a va_list, which fixed arguments cannot form by themselves; this variadic step
// makes one for textpreferences_addrect.
static void add_rect_values(t_binbuf* b, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    add_values(b, "kel", nullptr, fmt, ap);
    va_end(ap);
}

KEL_API void textpreferences_addrect(t_binbuf* b, const char* name, long a, long c, long d, long e) {
    add_rect_values(b, "sllll", gensym(name ? name : ""), a, c, d, e);
}

// Takes ownership of b: it is freed whether or not the write succeeds, and must not be used
// afterwards. A null name therefore discards the messages and returns an error.
KEL_API long textpreferences_close(t_binbuf* b, const char* name, short path) {
    if (!b) return -1;
    t_handle h = sysmem_newhandle(0);
    long size = 0;
    long err = binbuf_totext(b, h, &size);
    object_free(b);
    if (err != 0 || !name) {
        sysmem_freehandle(h);
        return err ? err : -1;
    }
    t_filehandle* fh = nullptr;
    err = path_createsysfile(name, path, KEL_FOURCC('T', 'E', 'X', 'T'), &fh);
    if (err == 0) {
        // Empties the file first, so that a shorter new text leaves no tail of the old one.
        sysfile_seteof(fh, 0);
        t_atom_long n = size;
        err = sysfile_write(fh, &n, *h);
        // Ends the file at the count left in n by the write.
        sysfile_seteof(fh, n);
        sysfile_close(fh);
    }
    sysmem_freehandle(h);
    return err;
}

namespace kelfiles {
// Like textpreferences_close it frees b on every path, early failures included, but it writes to
// the preferences folder through write_file_safely.
long textpreferences_replace(t_binbuf* b, const char* name, bool flush_folder) {
    short prefs = 0;
    char folder[MAX_PATH_CHARS];
    if (!b || !name || preferences_path(nullptr, 1, &prefs) != 0 || path_toabsolutesystempath(prefs, "", folder) != 0) {
        if (b) object_free(b);
        return -1;
    }
    t_handle h = sysmem_newhandle(0);
    long size = 0;
    long err = binbuf_totext(b, h, &size);
    object_free(b);
    // Trailing slashes are removed before the name is joined on, while a lone "/" is kept.
    std::string dir = folder;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (err == 0) err = write_file_safely(dir + "/" + name, *h, size_t(size), flush_folder) ? -1 : 0;
    sysmem_freehandle(h);
    return err;
}
} // namespace kelfiles

// ---------------------------------------------------------------- device files being loaded

KEL_API t_dictionary* fileutils_get_bkld_info(void) {
    for (t_eventcontext* c = eventcontext_get(); c; c = c->ec_next)
        if (c->ec_type == EVENTCONTEXT_CLASSLOAD && c->ec_value == 1027) return static_cast<t_dictionary*>(c->ec_data);
    return nullptr;
}

// The first patcher to ask claims the "patcher" entry, and later calls return 1 for that patcher
// alone. A null patcher clears the claim. In sequence: A gives 1, A gives 1, B gives 0, null gives
// 1, B gives 1. With no device loading the answer is 0.
KEL_API long fileutils_is_lowload_bkld(t_object* patcher) {
    t_dictionary* d = fileutils_get_bkld_info();
    if (!d) return 0;
    t_symbol* key = gensym("patcher");
    if (!patcher) {
        dictionary_chuckentry(d, key);
        return 1;
    }
    if (dictionary_hasentry(d, key)) {
        t_object* held = nullptr;
        dictionary_getobject(d, key, &held);
        return held == patcher ? 1 : 0;
    }
    // The patcher is only named here, not owned.
    dictionary_appendobject_flags(d, key, patcher, OBJ_FLAG_REF);
    return 1;
}

// ---------------------------------------------------------------- semantic versions

KEL_API long semver_is_valid(const char* text) {
    if (!text) return 0;
    size_t n = strlen(text);
    if (n >= 256) return 0;
    static const char* ok = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-+";
    return strspn(text, ok) == n ? 1 : 0;
}

// Fields absent from the text keep the values already in v, so v must be initialised: "3" parsed
// into 1.2.5 gives 3.2.5. On failure v is unchanged, because it is written only after all checks.
KEL_API long semver_parse(const char* text, t_semver* v) {
    if (!v || !semver_is_valid(text)) return -1;
    std::string s(text);
    std::string build, pre;
    bool hasbuild = false, haspre = false;
    // The build part is cut off first because it may itself hold a dash: 1.0.0+a-b has the build
    // a-b and no prerelease.
    size_t plus = s.find('+');
    if (plus != std::string::npos) {
        build = s.substr(plus + 1);
        s.resize(plus);
        hasbuild = true;
    }
    size_t dash = s.find('-');
    if (dash != std::string::npos) {
        pre = s.substr(dash + 1);
        s.resize(dash);
        haspre = true;
    }
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= s.size()) {
        size_t j = s.find('.', i);
        if (j == std::string::npos) j = s.size();
        // Empty pieces are dropped, so 1..2 reads as 1.2.
        if (j > i) parts.push_back(s.substr(i, j - i));
        i = j + 1;
    }
    int32_t nums[3] = {v->major, v->minor, v->patch};
    // A fourth number must also be digits but is not stored; pieces after it are not looked at.
    for (size_t k = 0; k < parts.size() && k < 4; ++k) {
        const std::string& p = parts[k];
        if (p.size() > 50 || p.find_first_not_of("0123456789") != std::string::npos) return -1;
        if (k < 3) {
            unsigned long long x = strtoull(p.c_str(), nullptr, 10);
            // Large numbers are held at 2147483647 instead of wrapping. strtoull itself stops at
            // its maximum for longer digit strings.
            nums[k] = x > 0x7fffffffULL ? 0x7fffffff : int32_t(x);
        }
    }
    v->major = nums[0];
    v->minor = nums[1];
    v->patch = nums[2];
    // Both strings are allocated here and released by semver_free. The old pointers are
    // overwritten, so free a used structure before parsing into it again.
    v->build = hasbuild ? strdup(build.c_str()) : nullptr;
    v->prerelease = haspre ? strdup(pre.c_str()) : nullptr;
    return 0;
}

KEL_API void semver_free(t_semver* v) {
    if (!v) return;
    free(v->build);
    free(v->prerelease);
    // Cleared so that a second call does no harm, as free accepts null.
    v->build = v->prerelease = nullptr;
}

namespace {
// A prerelease or build text split into its words and its numbers, with ok false when the text is
// over 50 characters.
struct Label {
    bool ok = true;
    std::string text;
    std::vector<unsigned long long> nums;
};

// Splits at dots: all-digit pieces go to nums, the others are joined again into text. "beta.2.x"
// gives the text beta.x and the number 2.
Label parse_label(const char* s) {
    Label l;
    if (strlen(s) > 50) {
        l.ok = false;
        return l;
    }
    std::string str(s);
    size_t i = 0;
    while (i <= str.size()) {
        size_t j = str.find('.', i);
        if (j == std::string::npos) j = str.size();
        std::string id = str.substr(i, j - i);
        if (!id.empty()) {
            if (id.find_first_not_of("0123456789") == std::string::npos) {
                if (l.nums.size() < 50) l.nums.push_back(strtoull(id.c_str(), nullptr, 10));
            } else {
                if (!l.text.empty()) l.text += '.';
                l.text += id;
            }
        }
        i = j + 1;
    }
    return l;
}

long compare_metadata(const char* a, const char* b) {
    if (!a && !b) return 0;
    // A version with a label ranks below the same one without: 1.0.0-beta comes before 1.0.0.
    if (a && !b) return -1;
    if (!a && b) return 1;
    Label la = parse_label(a), lb = parse_label(b);
    if (!la.ok || !lb.ok) return -1;
    if (!la.text.empty() && lb.text.empty()) return -1;
    if (la.text.empty() && !lb.text.empty()) return 1;
    if (!la.text.empty() && la.text.size() != lb.text.size()) return la.text.size() < lb.text.size() ? 1 : -1;
    if (la.nums.size() != lb.nums.size()) return la.nums.size() < lb.nums.size() ? 1 : -1;
    // Compared as numbers, not as text: beta.2 ranks below beta.11.
    for (size_t i = 0; i < la.nums.size(); ++i)
        if (la.nums[i] != lb.nums[i]) return la.nums[i] > lb.nums[i] ? 1 : -1;
    return 0;
}
} // namespace

// Returns 1 if a is newer, -1 if older and 0 if equal or if either is null. The first differing
// number decides, so 1.2.0 ranks below 1.10.0 and labels matter only when all three agree.
KEL_API long semver_compare(const t_semver* a, const t_semver* b) {
    if (!a || !b) return 0;
    if (a->major != b->major) return a->major > b->major ? 1 : -1;
    if (a->minor != b->minor) return a->minor > b->minor ? 1 : -1;
    if (a->patch != b->patch) return a->patch > b->patch ? 1 : -1;
    long pre = compare_metadata(a->prerelease, b->prerelease);
    if (pre == 0 || (a->build && b->build)) return compare_metadata(a->build, b->build);
    return pre;
}
