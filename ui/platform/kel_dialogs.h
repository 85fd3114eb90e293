// The platform's modal panels: alerts with one to three buttons, the one-line text
// dialog, and the save and open panels with their file formats and name filters.
// Main thread only. Each panel answers without showing anything when the test switch
// KEL_TEST_DIALOGS is set, and headless runs never show one.
#ifndef KEL_UI_DIALOGS_H
#define KEL_UI_DIALOGS_H

#include "files/kel_path.h"
#include "kernel/kel.h"

typedef struct _linklist t_linklist;

KEL_BEGIN_C

// ---- alerts and the text dialog ----
// view: a toolkit component of the parent window (null: a panel of its own). Answers
// 1 for the first button, 3 for the second, and 2 for any other ending when a third
// title was given and is not empty, else 3.
KEL_API long cocoa_utils_advise(void* view, const char* message, const char* informative, const char* b1, const char* b2,
                                const char* b3, long enable1, long enable2, long enable3);
// 1 with a new zero-filled copy of the text in *out (free it with sysmem_freeptr); 0 when
// cancelled, *out untouched.
KEL_API long cocoa_utils_textdialog(const char* prompt, const char* text, long unused, char** out);

// ---- save and open panels ----
// 0 with the outputs set; -1 when cancelled (outputs untouched).
KEL_API long cocoa_utils_savedialog(void* view, char* name, short* path, t_fourcc* type, const t_fourcc* types,
                                    short numtypes, short folder, const char* proposed);
// 0 with the first chosen item; 1 when cancelled (outputs untouched).
KEL_API long cocoa_utils_openfiledialog(const char* title, short folder, char* name, short* path, t_fourcc* type,
                                        const t_fourcc* types, short numtypes, long choosefolder);
// Mode bits: 1 files, 2 folders (and new folders), 4 several items. 0 with a read-only
// list of t_chosenfile records (null when nothing was chosen); 1 when cancelled, *list null.
KEL_API long cocoa_utils_openmultiplefiledialog(const char* title, short folder, t_linklist** list, void* unused,
                                                const t_fourcc* types, short numtypes, long mode);

typedef struct _chosenfile {
    short path;
    char name[MAX_FILENAME_CHARS];
    t_fourcc type;   // the type of the name's suffix, or "fold" for a folder
} t_chosenfile;

// ---- file formats: the application's document-type table ----
// The format names declared for a code (a new array, free it with sysmem_freeptr), or the
// code's own four characters when none is; *count is at least 1.
KEL_API void cocoa_utils_ostype_to_cfbundletypes(t_fourcc type, t_symbol*** names, long* count);
// The first declared extension of a format, without the dot ("" when none); the next call overwrites it.
KEL_API const char* cocoa_utils_cfbundletype_extension(const char* format);
// The code of the first type-code text declared for a format; 0 when none.
KEL_API t_fourcc cocoa_utils_cfbundletype_to_ostype(const char* format);
KEL_API t_fourcc cocoa_utils_string_to_ostype(const char* text);
// "*.a,*.b" of the codes' registered suffixes into out (KEL_PATTERNS_MAX bytes, cut there).
#define KEL_PATTERNS_MAX 1024
KEL_API void cocoa_utils_typestopatterns(const t_fourcc* types, long count, char* out);
// The document-type table from JSON text (an array of {"name", "ostypes", "extensions"});
// null: the table shipped in the resources folder. 0, or -1 when the text is no such array.
KEL_API long cocoa_utils_setdocumenttypes(const char* json);

// ---- inside Kel ----
// Whether panels may show (false for headless runs); set by the application.
void kel_dialogs_setshowable(long showable);

KEL_END_C

#ifdef __cplusplus
#include <string>
#include <vector>

namespace keldialogs {

// The test switch: what a panel answers without showing.
enum class Switch { none, cancel, ok, button2, button3, path };
Switch test_switch(std::string* path = nullptr);

// The open panel's name filters from the joined patterns: "," and ":" are separators as
// ";" is, pieces trimmed, empty ones dropped.
std::vector<std::string> filters_from_patterns(const std::string& patterns);
// Whether the panel lists an item (a full path): see the filter rules in dialogs.cpp.
bool filter_shows(const std::vector<std::string>& filters, const std::string& fullpath, bool treat_packages_as_folders);
// The formats a save panel offers for the codes, the one matching the proposed name's
// extension first; empty for no codes, a first code 0, or "TEXT" alone.
std::vector<std::string> save_formats(const t_fourcc* types, short numtypes, const char* proposed);
// The answer of an alert ended by AppKit-style code 1000, 1001, 1002 or any other.
long alert_answer(long code, const char* b3);
// The index (0..2) of the alert's button titled "Cancel" (or its translation), -1 for none:
// Escape presses it and a window closed without a button answers as it does, so that a
// dismissed question never answers "Don't Save".
int alert_cancel_index(const char* const titles[3]);
// A full path split into a path id and a file name (the file need not exist).
bool split_path(const std::string& full, short* path, char* name, bool mustexist);
// A folder's full path, "" for none.
std::string folder_path(short folder);

// The panels on screen (dialogs_ui.cpp); each runs a modal loop.
bool can_show();
bool can_show_here();   // a panel may show in this run (not headless)
long show_alert(void* view, const char* message, const char* informative, const char* const titles[3],
                const long enabled[3]);
bool show_textdialog(const char* prompt, const char* text, std::string* out);
struct SaveResult {
    std::string path;     // "" when cancelled
    std::string format;   // the format chosen ("" when none was offered)
};
SaveResult show_savepanel(void* view, const std::vector<std::string>& formats, const std::string& folder,
                          const std::string& proposed);
std::vector<std::string> show_openpanel(const std::string& title, const std::string& folder,
                                        const std::vector<std::string>& filters, long mode, bool* confirmed);

} // namespace keldialogs
#endif

#endif
