// File formats (suffix <-> type), sniffers, file kinds, file dialogs and their
// remembered folders, the preferences folder, semantic versions.
#ifndef KEL_FILEFORMAT_H
#define KEL_FILEFORMAT_H

#include "files/kel_path.h"

KEL_BEGIN_C

// ---- formats ----
typedef long (*t_sniff_fn)(t_filehandle* fh, const unsigned char* buf, long zero, long available, t_atom_long filesize, void* data);

KEL_API void fileformat_init(void);
KEL_API void fileformat_shutdown(void);
KEL_API void fileformat_add(t_symbol* suffix, t_symbol* type, long flags, t_symbol* description, t_symbol* kind);
KEL_API void fileformat_addmulti(t_symbol* suffix, t_symbol* type, long flags, t_symbol* description, long count, t_symbol** kinds);
KEL_API void fileformat_installsniffer(t_fourcc type, t_sniff_fn fn, long bytes, void* data);
KEL_API void fileformat_definesniffer(void* receiver, t_symbol* s, long argc, t_atom* argv);
KEL_API t_fourcc fileformat_symtofiletype(t_symbol* s);
KEL_API t_symbol* fileformat_filetypetosym(t_fourcc type);
KEL_API void fileformat_typetostring(t_fourcc type, char* out5);
KEL_API t_fourcc fileformat_suffixtotype(t_symbol* suffix);
KEL_API long fileformat_typetosuffix(t_fourcc type, long* count, t_symbol*** suffixes);
KEL_API long fileformat_typetosuffix_description(t_fourcc type, long* count, t_symbol*** suffixes, t_symbol*** descriptions);
KEL_API t_symbol* fileformat_typetofirstsuffix(t_fourcc type);
KEL_API void fileformat_suffix(const char* name, char* out);
KEL_API void fileformat_suffix2(const char* name, char* out);
KEL_API void fileformat_divide(const char* name, char* base, char* ext);
KEL_API void fileformat_typesuffix(const char* name, char* out, const t_fourcc* types, short numtypes);
KEL_API void fileformat_stripsuffix(char* name, const t_fourcc* types, short numtypes);
KEL_API void fileformat_stripsuffixnosub(char* name, const t_fourcc* types, short numtypes, long flag);
KEL_API long fileformat_getflags(const char* name);
KEL_API long fileformat_subok(const char* suffix);
KEL_API long fileformat_suffixcouldmap(const char* name, t_fourcc type);
KEL_API long fileformat_type(const char* name, t_fourcc* type);
KEL_API long fileformat_filetype(const char* name, short path, t_fourcc* type, const t_fourcc* types, short numtypes, long sniff);
KEL_API long fileformat_filetype_foldertest(const char* name, short path, t_fourcc* type, const t_fourcc* types, short numtypes, long sniff, long foldertest);
KEL_API long fileformat_sniff(const char* name, short path, t_fourcc* type, const t_fourcc* types, short numtypes);
KEL_API long fileformat_sniffdata(const unsigned char* data, long size, t_fourcc* type, const t_fourcc* types, short numtypes);
KEL_UNEXPORTED long fileformat_ispkg(const char* name, short path, char* suffix, t_fourcc* type);
// A folder record that stands for one file; ext (256 bytes) gets its extension without the dot.
KEL_UNEXPORTED long fileformat_ispackage(t_fileref* ref, char* ext, t_fourcc* type);
// The type among all formats of the suffix that a sniffer recognises; 0 when none does.
KEL_API long fileformat_sniffambiguous(const char* name, short path, t_fourcc* type, const char* suffix);
KEL_API void fileformat_printlist(void);
KEL_API long fileformat_fileformatmessage(void* receiver, t_symbol* s, long argc, t_atom* argv);   // "fileformat"

// ---- file kinds ----
KEL_API void filekind_initclass(void);
KEL_API void filekind_shutdown(void);
KEL_API void filekind_add(t_symbol* kind, t_symbol* suffix, t_symbol* type);
KEL_API void filekind_define(void* receiver, t_symbol* s, long argc, t_atom* argv);   // "definekind"
KEL_API void filekind_dump(void);
// Kinds are objects of the "filekind" class (attributes "name", "parent", "showextension",
// "definedfoldername", "iconfile" and "definedpath"); the registry owns them.
typedef struct _filekind t_filekind;
KEL_API t_filekind* filekind_find(t_symbol* name);
KEL_API void filekind_addchild(t_filekind* parent, t_filekind* child);
KEL_API long filekind_getobj(const char* name, short path, t_filekind** kind);   // -1 when no kind maps the file
// Icons of kinds are images the drawing layer loads: it installs these (load a file of a
// folder, add a reference, release one). Until then kinds have no icons.
typedef void* (*t_filekind_iconload_fn)(const char* file, short path);
typedef void* (*t_filekind_iconref_fn)(void* icon);
typedef void (*t_filekind_iconrelease_fn)(void* icon);
KEL_API void filekind_seticonhooks(t_filekind_iconload_fn load, t_filekind_iconref_fn reference, t_filekind_iconrelease_fn release);
// A known kind's icon (kept, and referenced for the caller) or an unknown name's
// "%s_icon.png" (the caller's alone), from the "fileicons" folder; null without one.
KEL_API void* filekind_nametoicon(t_symbol* kind);
KEL_API long filekind_suffixtokindname(t_symbol* suffix, t_symbol* type, t_symbol** kindname);
KEL_API long filekind_gettypeandsuffix(const char* name, short path, t_symbol** type, t_symbol** suffix);
KEL_API long filekind_getname(const char* name, short path, t_symbol** kindname);
KEL_API long filekind_getname_fromfilename(const char* name, t_fourcc type, t_symbol** kindname);
KEL_API long filekind_getfiletypes(t_symbol* kind, long* count, t_fourcc** types, char* alloc);
KEL_API void filekind_iconfileforname(t_symbol* kind, t_symbol* file);
KEL_API t_symbol* filekind_geticonfile(t_symbol* kind);
KEL_API t_symbol* filekind_getparent(t_symbol* kind);
KEL_API t_symbol* filekind_getdefinedfoldername(t_symbol* kind);
KEL_API long filekind_getshowextension(t_symbol* kind);
KEL_API long filekind_getnames(long* count, t_symbol*** names);

// ---- dialogs, remembered folders, preferences folder ----
enum e_dialog_kind { KEL_DIALOG_OPEN = 0, KEL_DIALOG_SAVE = 1, KEL_DIALOG_FOLDER = 2 };
// The toolkit's file chooser answers through this seam; headless runs and tests
// install their own. Returns 0 with a choice, 1 when cancelled.
typedef struct _kel_dialog_request {
    long kind;
    const t_fourcc* types;
    long numtypes;           // -1: every type
    short startpath;
    const char* defaultname;
    const char* prompt;
    const char* message;
    t_fourcc selectedtype;
    long autoextension;
} t_kel_dialog_request;
typedef long (*t_kel_dialog_fn)(const t_kel_dialog_request* req, char* name, short* path, t_fourcc* type);
KEL_API t_kel_dialog_fn fileutils_setdialoghook(t_kel_dialog_fn fn);
KEL_API void hate(const char* text);   // the text to the debug output, not the console
KEL_API void fileutils_setdialogsuppress(long on);   // "testing_dialogsuppress"
KEL_API void fileutils_setdlgtofilepath(long on);    // "setdlgtofilepath"
KEL_API long fileutils_getdlgtofilepath(void);

KEL_API void fileutils_init(void);
KEL_API long fileutils_saveprefs(void);
KEL_API void dialog_setkey(t_fourcc key);
KEL_API long fileutils_setdialogpath(t_symbol* key, t_symbol* pathname);
KEL_API long fileutils_getdialogpath(t_fourcc key, short* path);
KEL_API void fileutils_savedialogpath(t_fourcc key, short path, long cancelled);
KEL_API void fileutils_forgetdialogpaths(void);
KEL_API void open_setpath(short path);
KEL_API void saveasdialog_pathset(short path, long force);
KEL_API const char* saveas_promptset(const char* text);
KEL_API const char* open_promptset(const char* text);
KEL_API const char* open_messageset(const char* text);
KEL_API const char* saveas_messageset(const char* text);
KEL_API void saveas_autoextension(long flag);
KEL_API void saveas_setselectedtype(t_fourcc type);
KEL_API long open_dialog(char* name, short* path, t_fourcc* type, const t_fourcc* types, short numtypes);
KEL_API long saveasdialog_extended(char* name, short* path, t_fourcc* type, const t_fourcc* types, short numtypes);
KEL_API long saveas_dialog(char* name, short* path, short* binptr);
KEL_API long getfolder(short* path);
KEL_API long getfiletype(const char* name, short path, t_fourcc* type);
KEL_API void typelist_make(t_fourcc* types, long flags, short* count);
KEL_API long typelist_included(t_fourcc type, const t_fourcc* types, short numtypes);
KEL_API long preferences_path(const char* name, long create, short* path);
KEL_API long preferences_subpath(const char* name, short path, long create, short* outpath);

// ---- text preference files ----
// Files of messages for "kel", one a line. Reading honours only the messages a
// preference file may hold (setdialogpath, setsearchpath, setsearchpath_nonrecursive,
// sethelppath, recentfile, setoption); anything else is reported and skipped.
typedef struct _binbuf t_binbuf;
KEL_API long textpreferences_read(const char* name, short path, long defaultflag);
KEL_API long textpreferences_default(void);
KEL_API t_binbuf* textpreferences_open(void);
KEL_API void textpreferences_add(t_binbuf* b, const char* fmt, ...);
KEL_API void textpreferences_addraw(t_binbuf* b, const char* fmt, ...);
KEL_API void textpreferences_addoption(t_binbuf* b, const char* fmt, ...);
KEL_API void textpreferences_addrect(t_binbuf* b, const char* name, long a, long c, long d, long e);
KEL_API long textpreferences_close(t_binbuf* b, const char* name, short path);
// Messages for "kel" read from preference files go here until the application object exists.
typedef void (*t_textpref_handler)(t_symbol* selector, long ac, t_atom* av);
KEL_API void textpreferences_sethandler(t_textpref_handler fn);

// ---- a device file being loaded (an event context of class loading, kind 1027) ----
typedef struct _dictionary t_dictionary;
KEL_API t_dictionary* fileutils_get_bkld_info(void);
KEL_API long fileutils_is_lowload_bkld(t_object* patcher);

// ---- semantic versions ----
typedef struct _semver {
    int32_t major, minor, patch;
    char* build;        // after "+", or null
    char* prerelease;   // after "-", or null
} t_semver;
KEL_API long semver_parse(const char* text, t_semver* v);
KEL_API void semver_free(t_semver* v);   // frees build and prerelease
KEL_API long semver_compare(const t_semver* a, const t_semver* b);
KEL_API long semver_is_valid(const char* text);

KEL_END_C

#endif
