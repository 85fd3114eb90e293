// The snapshot dictionary: its reader (checks and takes apart), its writer (builds, and
// writes the ".kelsnap" file when placed), file ids, the snapshots folder and file names.
#include "params/kel_snapshot.h"
#include "params/snapshot_impl.h"

#include "browser/kel_keldb.h"
#include "data/json_core.h"
#include "data/kel_crypto.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "files/kel_safewrite.h"
#include "projects/kel_project.h"

#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

using namespace kelsnap;

// The reader owns only dict. payload and list point into it, so they must not be freed on their
// own and are valid only as long as dict is. The symbols and numbers are copied out once by
// snapshotreader_parse and don't follow later changes to dict.
struct _snapshotreader {
    t_object ob;
    t_dictionary* dict;
    t_dictionary* payload;
    t_dictionary* list;
    t_symbol* filetype;
    t_symbol* type;
    t_symbol* subtype;
    t_atom_long version;
    t_atom_long minorversion;
    t_symbol* name;
    t_symbol* origin;
    t_symbol* filename;
    t_symbol* folder;
    t_atom_long filepos;
    t_atom_long compressed;
};

// Unlike the reader, the writer owns three separate dictionaries: payload and list are private
// copies, and dict is the output that snapshotwriter_createdict clears and refills on each call.
// An empty filename means that no file has been chosen yet, and a filepos of -1 means no position.
struct _snapshotwriter {
    t_object ob;
    t_symbol* name;
    t_symbol* origin;
    t_symbol* type;
    t_symbol* subtype;
    t_dictionary* dict;
    t_dictionary* payload;
    t_dictionary* list;
    t_symbol* filename;
    t_symbol* folder;
    t_atom_long filepos;
    char embed;
    char compressed;
};

namespace kelsnap {

// The table is filled on the first call, not at load time, so gensym isn't run before something
// asks for a symbol. gensym gives one pointer per text, which is why the code compares symbols
// with == instead of comparing their text.
const Syms& syms() {
    static const Syms s = [] {
        Syms y;
        y.empty = gensym("");
        y.filetype = gensym("filetype");
        y.version = gensym("version");
        y.minorversion = gensym("minorversion");
        y.name = gensym("name");
        y.origin = gensym("origin");
        y.type = gensym("type");
        y.subtype = gensym("subtype");
        y.embed = gensym("embed");
        y.zipped = gensym("snapshot_is_zipped");
        y.snapshot = gensym("snapshot");
        y.snapshotlist = gensym("snapshotlist");
        y.fileref = gensym("fileref");
        y.filename = gensym("filename");
        y.filepath = gensym("filepath");
        y.filepos = gensym("filepos");
        y.fileid = gensym("snapshotfileid");
        y.list = gensym("list");
        y.entries = gensym("entries");
        y.current = gensym("current_snapshot");
        y.momentary = gensym("momentary_snapshot");
        y.id = gensym("ID");
        return y;
    }();
    return s;
}

// Turns null into the empty symbol, so that callers can read s_name without a check and test for
// "nothing" with a single pointer comparison.
t_symbol* or_empty(t_symbol* s) { return s ? s : syms().empty; }

// A symbol or a text under the key; null when it is neither.
t_symbol* symbol_like(t_dictionary* d, t_symbol* key) {
    t_atom a;
    if (!d || dictionary_getatom(d, key, &a) != 0) return nullptr;
    if (a.a_type == A_SYM) return atom_getsym(&a);
    const char* text = nullptr;
    // A text can be stored as a string object instead of a symbol. snapshotwriter_createdict does
    // so for "filepath", so without this second try the folder of a freshly built file reference
    // would read as missing.
    if (dictionary_entryisstring(d, key) && dictionary_getstring(d, key, &text) == 0 && text) return gensym(text);
    return nullptr;
}

// The result still belongs to d and must not be freed by the caller. A null d gives null, so
// lookups can be nested, as in snapshot_getfileid, without checks in between.
t_dictionary* subdict(t_dictionary* d, t_symbol* key) {
    t_object* o = nullptr;
    if (!d || !dictionary_entryisdictionary(d, key) || dictionary_getdictionary(d, key, &o) != 0) return nullptr;
    return (t_dictionary*)o;
}

// Gives the absolute folder without a trailing slash, except for the root "/" itself, so that the
// result can be joined with "/" and compared as text in snapshot_file_allowed. Path 0 or a failed
// conversion gives an empty string.
std::string folder_posix(short path) {
    char buf[MAX_PATH_CHARS] = "";
    if (!path || path_toabsolutesystempath(path, "", buf) != 0) return {};
    std::string s = buf;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

} // namespace kelsnap

namespace {

t_class* s_reader_class = nullptr;
t_class* s_writer_class = nullptr;

void reader_free(t_snapshotreader* r) {
    if (r->dict) object_free((t_object*)r->dict);
}

// Each of the three is owned separately and may be null, for example when a snapshot has no list.
void writer_free(t_snapshotwriter* w) {
    for (t_dictionary* d : {w->dict, w->payload, w->list})
        if (d) object_free((t_object*)d);
}

// The class is registered when the first reader is made. filepos is set here because 0 would read
// as a real position, while -1 stands for none.
t_snapshotreader* reader_alloc() {
    if (!s_reader_class) {
        s_reader_class = class_new("snapshotreader", nullptr, (method)reader_free, (long)sizeof(t_snapshotreader), nullptr, 0);
        class_register(gensym("nobox"), s_reader_class);
    }
    auto* r = (t_snapshotreader*)object_alloc(s_reader_class);
    if (r) r->filepos = -1;
    return r;
}

// The check of a snapshot dictionary; the reader then owns d.
bool snapshotreader_parse(t_snapshotreader* r, t_dictionary* d) {
    const Syms& s = syms();
    // Ownership passes before the first check, so a false return at any later point still leaves d
    // to be released with the reader.
    r->dict = d;
    r->filetype = symbol_like(d, s.filetype);
    if (!r->filetype) return false;
    r->type = symbol_like(d, s.type);
    if (!r->type) return false;
    t_atom v;
    if (dictionary_getatom(d, s.version, &v) != 0) return false;
    r->version = atom_getlong(&v);
    dictionary_getdeflong(d, s.minorversion, &r->minorversion, 0);
    // Any major version up to 2, the one snapshotwriter_createdict writes, is accepted. The minor
    // version is only recorded and never leads to a refusal.
    if (r->version > 2) return false;
    r->name = symbol_like(d, s.name);
    // The name must be present but may be empty, since the empty symbol isn't null. Origin and
    // subtype may be missing altogether and then read as empty.
    if (!r->name) return false;
    r->origin = or_empty(symbol_like(d, s.origin));
    r->subtype = or_empty(symbol_like(d, s.subtype));
    dictionary_getdeflong(d, s.zipped, &r->compressed, 0);
    r->payload = subdict(d, s.snapshot);
    r->list = subdict(d, s.snapshotlist);
    // These values stand when there is no file reference. An empty filename is what get_part later
    // takes as "nowhere else to look".
    r->filename = r->folder = s.empty;
    r->filepos = -1;
    if (t_dictionary* ref = subdict(d, s.fileref)) {
        r->filename = or_empty(symbol_like(ref, s.filename));
        r->folder = or_empty(symbol_like(ref, s.filepath));
        dictionary_getdeflong(ref, s.filepos, &r->filepos, -1);
    }
    return true;
}

// Takes over d in every case: it ends up either inside the returned reader or freed. Callers must
// therefore not touch d afterwards, whatever the result. A null d, as from text that could not be
// parsed, simply gives null.
t_snapshotreader* reader_owning(t_dictionary* d) {
    if (!d) return nullptr;
    t_snapshotreader* r = reader_alloc();
    if (!r) {
        object_free((t_object*)d);
        return nullptr;
    }
    if (!snapshotreader_parse(r, d)) {
        object_free((t_object*)r);
        return nullptr;
    }
    return r;
}

// out is changed only on success. Binary mode keeps the bytes as they are in the file.
bool read_text(const std::string& file, std::string& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (!in.good() && !in.eof()) return false;
    out = ss.str();
    return true;
}

const t_fourcc kSnapType = KEL_FOURCC('k', 'l', '@', 's');

// Clones a sub-dictionary of the reader, else the same from its referenced file.
void get_part(t_snapshotreader* r, t_dictionary* t_snapshotreader::*part, t_dictionary** out) {
    if (!r || !out) return;
    // The member pointer lets this one function serve both payload and list. A part held inside
    // the dictionary wins over the file. When nothing is found *out is left as it was, so callers
    // set it to null beforehand.
    if (r->dict && r->*part) {
        *out = dictionary_clone(r->*part);
        return;
    }
    if (r->dict && r->filename == syms().empty) return;
    if (r->filename == syms().empty) return;
    // The file is opened through a temporary reader, and the part must be cloned before that
    // reader is freed because it lives in the reader's dictionary. Only the part inside that file
    // is taken; a reference within it isn't followed, so two files naming each other can't cause a
    // loop.
    if (t_snapshotreader* f = snapshotreader_from_fileref(r)) {
        if (f->*part) *out = dictionary_clone(f->*part);
        object_free((t_object*)f);
    }
}

// Caps the whole text, not the added piece, at 2047 characters. With 2040 already there, a piece
// of 10 adds only its first 7.
void append_bounded(std::string& text, const char* more) {
    for (const char* c = more; *c && text.size() < 2047; c++) text.push_back(*c);
}

bool has_dot(const char* s) { return std::strchr(s, '.') != nullptr; }

// Only a name without any dot gets the suffix: "Lead" becomes "Lead.kelsnap", while "Lead.kelsnap"
// stays unchanged on repeated calls. Callers must rule out an empty name first, or it would turn
// into a bare ".kelsnap".
void snapshotwriter_ensure_suffix(t_snapshotwriter* w) {
    std::string name = w->filename->s_name;
    if (name.size() > 511) name.resize(511);
    if (!has_dot(name.c_str())) w->filename = gensym((std::string(w->filename->s_name) + ".kelsnap").c_str());
}

// Existence is tested by opening the file for reading, which neither creates nor changes it.
bool file_exists_in(const std::string& folder, const std::string& name) {
    std::ifstream in(folder + "/" + name);
    return (bool)in;
}

} // namespace

// ---- reader ----

KEL_API t_snapshotreader* snapshotreader_from_dictionary(t_dictionary* d) {
    // The reader works on a clone, so the caller keeps d and may change or free it while the
    // reader is in use.
    return d ? reader_owning(dictionary_clone(d)) : nullptr;
}

// Resolves name and folder to one absolute path, reads the whole file, parses it as JSON and hands
// the dictionary to reader_owning. Any failing step gives null; on success the caller must free
// the reader.
KEL_API t_snapshotreader* snapshotreader_from_filename(const char* filename, short path) {
    if (!filename || !*filename) return nullptr;
    char full[MAX_PATH_CHARS] = "";
    if (path_toabsolutesystempath(path, filename, full) != 0) return nullptr;
    std::string text;
    if (!read_text(full, text)) return nullptr;
    t_dictionary* d = dictionary_fromjson(text.c_str());
    return reader_owning(d);
}

// A given path is searched for as it stands and then, if it has no dot, once more with the suffix.
// A null or empty symbol opens a file dialog instead, so this call can wait for the user.
KEL_API t_snapshotreader* snapshotreader_from_userpath(t_symbol* s) {
    char name[MAX_PATH_CHARS] = "";
    short vol = 0;
    t_fourcc outtype = 0;
    t_fourcc types[1] = {kSnapType};
    if (s && s != syms().empty) {
        std::strncpy(name, s->s_name, 511);
        if (locatefile_extended(name, &vol, &outtype, types, 1) != 0) {
            if (has_dot(s->s_name)) return nullptr;
            // The search takes name as a writable buffer, so it is filled again from the symbol
            // before the suffix is added.
            std::strncpy(name, s->s_name, 511);
            std::strncat(name, ".kelsnap", sizeof name - std::strlen(name) - 1);
            if (locatefile_extended(name, &vol, &outtype, types, 1) != 0) return nullptr;
        }
    } else {
        dialog_setkey(kSnapType);
        if (open_dialog(name, &vol, &outtype, types, 1) != 0) return nullptr;
    }
    return snapshotreader_from_filename(name, vol);
}

// Needs a folder in the reference; a bare filename isn't searched for here, unlike in
// snapshot_getfilenameandvol. The caller must free the new reader.
KEL_API t_snapshotreader* snapshotreader_from_fileref(t_snapshotreader* r) {
    if (!r || r->folder == syms().empty) return nullptr;
    short path = 0;
    char file[MAX_PATH_CHARS] = "";
    std::string where = std::string(r->folder->s_name) + "/" + r->filename->s_name;
    if (path_frompathname(where.c_str(), &path, file) != 0 || !path) return nullptr;
    return snapshotreader_from_filename(file, path);
}

// The types are compared by pointer, so they must come from gensym. With listflag set, a snapshot
// of type "list" is judged by its entries instead of its own type: for types a and b, entries a,
// b, a give 1, while a, c give 0 at the second.
KEL_API long snapshotreader_fitstype(t_snapshotreader* r, long count, t_symbol** types, long listflag) {
    if (!r) return 0;
    auto among = [&](t_symbol* t) {
        for (long i = 0; i < count; i++)
            if (types[i] == t) return true;
        return false;
    };
    if (listflag && r->type == syms().list) {
        // A list without contents holds nothing that could fail to fit, so it counts as fitting.
        if (!r->list) return 1;
        long n = 0;
        t_atom* av = nullptr;
        if (dictionary_getatoms(r->list, syms().entries, &n, &av) != 0) return 1;
        for (long i = 0; i < n; i++) {
            t_object* o = (t_object*)atom_getobj(av + i);
            // Entries that aren't dictionaries, or that the reader refuses, are passed over and
            // don't affect the result.
            if (!o || !object_classname_compare(o, gensym("dictionary"))) continue;
            t_snapshotreader* e = snapshotreader_from_dictionary((t_dictionary*)o);
            if (!e) continue;
            bool ok = count > 0 && among(e->type);
            // The entry reader holds its own clone, so freeing it leaves r->list intact.
            object_free((t_object*)e);
            if (!ok) return 0;
        }
        return 1;
    }
    return count > 0 && among(r->type) ? 1 : 0;
}

KEL_API void snapshotreader_getsnapshot(t_snapshotreader* r, t_dictionary** out) {
    // The caller owns the dictionary it gets. *out stays untouched when there is nothing to give,
    // so it should start as null.
    if (!r || !out) return;
    if (r->dict) {
        *out = dictionary_clone(r->dict);
        return;
    }
    if (r->filename == syms().empty) return;
    if (t_snapshotreader* f = snapshotreader_from_fileref(r)) {
        *out = dictionary_clone(f->dict);
        object_free((t_object*)f);
    }
}

KEL_API void snapshotreader_getpayload(t_snapshotreader* r, t_dictionary** out) { get_part(r, &t_snapshotreader::payload, out); }
KEL_API void snapshotreader_getlist(t_snapshotreader* r, t_dictionary** out) { get_part(r, &t_snapshotreader::list, out); }
// Looks only inside the reader's own dictionary. It can give 0 although snapshotreader_getpayload
// would still find a payload in the referenced file; the same goes for the list below.
KEL_API long snapshotreader_haspayload(t_snapshotreader* r) { return r && r->dict && r->payload; }
KEL_API long snapshotreader_haslist(t_snapshotreader* r) { return r && r->dict && r->list; }
// The getters accept a null reader and then answer with the empty symbol, 0, or -1 for the file
// position.
KEL_API t_symbol* snapshotreader_getname(t_snapshotreader* r) { return r ? r->name : syms().empty; }
KEL_API t_symbol* snapshotreader_getorigin(t_snapshotreader* r) { return r ? r->origin : syms().empty; }
KEL_API t_symbol* snapshotreader_gettype(t_snapshotreader* r) { return r ? r->type : syms().empty; }
KEL_API t_symbol* snapshotreader_getsubtype(t_snapshotreader* r) { return r ? r->subtype : syms().empty; }
KEL_API t_atom_long snapshotreader_getversion(t_snapshotreader* r) { return r ? r->version : 0; }
KEL_API t_atom_long snapshotreader_getminorversion(t_snapshotreader* r) { return r ? r->minorversion : 0; }
KEL_API t_atom_long snapshotreader_getfilepos(t_snapshotreader* r) { return r ? r->filepos : -1; }

// ---- writer ----

KEL_API t_snapshotwriter* snapshotwriter_new(t_symbol* name, t_symbol* origin, const char* type, const char* subtype, long embed) {
    // Type and subtype are required because gensym needs a text, while a null name or origin
    // becomes the empty symbol.
    if (!type || !subtype) return nullptr;
    if (!s_writer_class) {
        s_writer_class = class_new("snapshotwriter", nullptr, (method)writer_free, (long)sizeof(t_snapshotwriter), nullptr, 0);
        class_register(gensym("nobox"), s_writer_class);
    }
    auto* w = (t_snapshotwriter*)object_alloc(s_writer_class);
    if (!w) return nullptr;
    w->name = or_empty(name);
    w->origin = or_empty(origin);
    w->type = gensym(type);
    w->subtype = gensym(subtype);
    w->dict = dictionary_new();
    w->filename = w->folder = syms().empty;
    w->filepos = -1;
    w->embed = embed ? 1 : 0;
    return w;
}

// Builds a writer that holds its own copy of everything in d, so d can be changed or freed
// afterwards. The s_name reads need no check because the snapshot_get functions give the empty
// symbol instead of null. A payload that lies only in the referenced file is loaded from there by
// the copy calls.
KEL_API t_snapshotwriter* snapshotwriter_fromsnapshot(t_dictionary* d) {
    if (!d) return nullptr;
    t_atom_long embed = 0;
    dictionary_getdeflong(d, syms().embed, &embed, 0);
    t_snapshotwriter* w = snapshotwriter_new(snapshot_getname(d), snapshot_getorigin(d), snapshot_gettype(d)->s_name,
                                             snapshot_getsubtype(d)->s_name, embed);
    if (!w) return nullptr;
    snapshotwriter_copyfileref(w, d);
    snapshotwriter_copypayload(w, d);
    snapshotwriter_copylist(w, d);
    return w;
}

KEL_API void snapshotwriter_copyfileref(t_snapshotwriter* w, t_dictionary* d) {
    t_dictionary* ref = subdict(d, syms().fileref);
    // Without a file reference in d, the writer keeps the filename, folder and position it already
    // had.
    if (!w || !ref) return;
    w->filename = or_empty(symbol_like(ref, syms().filename));
    w->folder = or_empty(symbol_like(ref, syms().filepath));
    dictionary_getdeflong(ref, syms().filepos, &w->filepos, -1);
}

namespace {
void copy_part(t_snapshotwriter* w, t_dictionary* d, bool list) {
    if (!w || !d) return;
    t_snapshotreader* r = snapshotreader_from_dictionary(d);
    // A dictionary that isn't a valid snapshot leaves the writer as it was.
    if (!r) return;
    t_dictionary* part = nullptr;
    if (list)
        snapshotreader_getlist(r, &part);
    else
        snapshotreader_getpayload(r, &part);
    object_free((t_object*)r);
    // When d has no such part the old one stays. Otherwise part is already a clone that belongs to
    // this function, so the slot takes it over without copying again.
    if (!part) return;
    t_dictionary*& slot = list ? w->list : w->payload;
    if (slot) object_free((t_object*)slot);
    slot = part;
}
// In contrast to copy_part, d is the part itself and not a snapshot containing it, and a null d
// empties the slot. d must not be the dictionary already in the slot, because that one is freed
// before the clone is made.
void add_part(t_dictionary*& slot, t_dictionary* d) {
    if (slot) object_free((t_object*)slot);
    slot = d ? dictionary_clone(d) : nullptr;
}
} // namespace

KEL_API void snapshotwriter_copypayload(t_snapshotwriter* w, t_dictionary* d) { copy_part(w, d, false); }
KEL_API void snapshotwriter_copylist(t_snapshotwriter* w, t_dictionary* d) { copy_part(w, d, true); }
KEL_API void snapshotwriter_addpayload(t_snapshotwriter* w, t_dictionary* d) {
    if (w) add_part(w->payload, d);
}
KEL_API void snapshotwriter_addlist(t_snapshotwriter* w, t_dictionary* d) {
    if (w) add_part(w->list, d);
}

KEL_API void snapshotwriter_addfileref(t_snapshotwriter* w, t_symbol* filename, t_symbol* folder, t_atom_long filepos) {
    if (!w) return;
    w->filename = or_empty(filename);
    w->folder = or_empty(folder);
    w->filepos = filepos;
    // An empty name is left alone because it marks a writer without a file, for which
    // snapshotwriter_writefilesnapshot picks a name.
    if (w->filename != syms().empty) snapshotwriter_ensure_suffix(w);
}

KEL_API void snapshotwriter_setembed(t_snapshotwriter* w, long flag) {
    if (w) w->embed = flag ? 1 : 0;
}
KEL_API void snapshotwriter_setorigin(t_snapshotwriter* w, t_symbol* origin) {
    if (w) w->origin = or_empty(origin);
}
// Only the name is dropped. The next snapshotwriter_writefilesnapshot then looks for an unused
// name in the folder that is still set.
KEL_API void snapshotwriter_resetfilename(t_snapshotwriter* w) {
    if (w) w->filename = syms().empty;
}
KEL_API t_symbol* snapshotwriter_getfilename(t_snapshotwriter* w) { return w ? w->filename : syms().empty; }
KEL_API t_symbol* snapshotwriter_getfolder(t_snapshotwriter* w) { return w ? w->folder : syms().empty; }

KEL_API t_kel_err snapshotwriter_createdict(t_snapshotwriter* w, long withfileref) {
    if (!w || !w->dict) return -1;
    const Syms& s = syms();
    t_dictionary* d = w->dict;
    // Each call starts from an empty dictionary, so nothing from an earlier build remains, such as
    // a payload that has since been removed.
    dictionary_clear(d);
    dictionary_appendsym(d, s.filetype, gensym("Q09Snapshot"));
    dictionary_appendlong(d, s.version, 2);
    dictionary_appendlong(d, s.minorversion, 0);
    dictionary_appendsym(d, s.name, w->name);
    dictionary_appendsym(d, s.origin, w->origin);
    dictionary_appendsym(d, s.type, w->type);
    dictionary_appendsym(d, s.subtype, w->subtype);
    dictionary_appendlong(d, s.embed, w->embed);
    if (w->compressed) dictionary_appendlong(d, s.zipped, 1);
    // The appended dictionary becomes part of d and goes away with the next clear, so clones are
    // added and the writer's own parts survive repeated builds.
    if (w->payload) dictionary_appenddictionary(d, s.snapshot, (t_object*)dictionary_clone(w->payload));
    if (w->list) dictionary_appenddictionary(d, s.snapshotlist, (t_object*)dictionary_clone(w->list));
    if (withfileref && w->filename != s.empty) {
        t_dictionary* ref = dictionary_new();
        dictionary_appendsym(ref, s.name, w->name);
        dictionary_appendsym(ref, s.filename, w->filename);
        char conformed[MAX_PATH_CHARS] = "";
        if (w->folder != s.empty) path_nameconform(w->folder->s_name, conformed, 0, 10);
        dictionary_appendstring(ref, s.filepath, conformed);
        dictionary_appendlong(ref, s.filepos, w->filepos);
        short path = 0;
        char file[MAX_PATH_CHARS] = "";
        std::string where = std::string(w->folder->s_name) + "/" + w->filename->s_name;
        // Without a known folder, path is 0 and the file id is made from origin and position
        // alone.
        if (w->folder == s.empty || path_frompotentialpathname(where.c_str(), &path, file) != 0) path = 0;
        dictionary_appendsym(ref, s.fileid, snapshot_createfileid(w->filename->s_name, path, w->origin, w->filepos));
        dictionary_appenddictionary(d, s.fileref, (t_object*)ref);
    }
    return 0;
}

// The result is a clone for the caller to free; the writer keeps its own dictionary and can go on
// building.
KEL_API t_kel_err snapshotwriter_buildtodictionary(t_snapshotwriter* w, t_dictionary** out) {
    if (!w || !out) return -1;
    snapshotwriter_createdict(w, 1);
    *out = dictionary_clone(w->dict);
    return 0;
}

// Settles name and folder, checks that the place is allowed, builds the dictionary and writes it
// as JSON. The name and folder chosen here remain in the writer, so the getters can tell the
// caller where the file went.
KEL_API t_kel_err snapshotwriter_writefilesnapshot(t_snapshotwriter* w) {
    if (!w) return -1;
    // snapshot_newname looks in the writer's folder or, if that is empty, in the snapshots folder.
    // The step after this one makes the same choice, so the name is unused in the very folder that
    // gets written.
    if (w->filename == syms().empty) {
        w->filename = snapshot_newname(w);
        w->filepos = -1;
    }
    if (w->folder == syms().empty) w->folder = snapshot_snapshotfolder();
    if (w->filename != syms().empty) snapshotwriter_ensure_suffix(w);
    std::string where = std::string(w->folder->s_name) + "/" + w->filename->s_name;
    short path = 0;
    char file[MAX_PATH_CHARS] = "";
    if (w->filename == syms().empty || path_frompotentialpathname(where.c_str(), &path, file) != 0 || !path) return -1;
    // The file is written here, where every caller takes it to be saved; only an allowed place is written.
    if (!snapshot_file_allowed(w->folder->s_name, w->filename->s_name)) return -1;
    // Must come after name, folder and suffix are final, because the file reference and its id are
    // derived from them.
    snapshotwriter_createdict(w, 1);
    // The embed flag is changed in a clone, so the writer's own dictionary keeps the value set by
    // the caller.
    t_dictionary* d = dictionary_clone(w->dict);
    if (!d) return -1;
    // The file holds its payload: embed 1 inside, so that it reads back whole.
    dictionary_deleteentry(d, syms().embed);
    dictionary_appendlong(d, syms().embed, 1);
    bool ok = false;
    std::string text = keldata_json_write(d, &ok);
    object_free((t_object*)d);
    if (!ok) return -1;
    char full[MAX_PATH_CHARS] = "";
    if (path_toabsolutesystempath(path, file, full) != 0) return -1;
    // A failed write returns before note_written, so only files that were really written are
    // recorded.
    if (kelfiles::write_file_safely(full, text.data(), text.size()) != 0) return -1;
    note_written(full);
    return 0;
}

// ---- one snapshot dictionary ----

KEL_API t_symbol* snapshot_getname(t_dictionary* d) { return or_empty(symbol_like(d, syms().name)); }
KEL_API t_symbol* snapshot_getorigin(t_dictionary* d) { return or_empty(symbol_like(d, syms().origin)); }
KEL_API t_symbol* snapshot_gettype(t_dictionary* d) { return or_empty(symbol_like(d, syms().type)); }
KEL_API t_symbol* snapshot_getsubtype(t_dictionary* d) { return or_empty(symbol_like(d, syms().subtype)); }

KEL_API void snapshot_setname(t_dictionary* d, t_symbol* name) {
    if (!d) return;
    dictionary_deleteentry(d, syms().name);
    dictionary_appendsym(d, syms().name, or_empty(name));
}

// A missing entry or a null d counts as not embedded, and any non-zero value is brought down to 1.
KEL_API long snapshot_getembed(t_dictionary* d) {
    t_atom_long e = 0;
    if (d) dictionary_getdeflong(d, syms().embed, &e, 0);
    return e != 0;
}

namespace {
void set_embed_value(t_dictionary* d, long v) {
    dictionary_deleteentry(d, syms().embed);
    dictionary_appendlong(d, syms().embed, v);
}
// Payload and list fetched through a reader (from the referenced file when not inside).
void pull_in(t_dictionary* d) {
    // The reader works on a clone of d, so entries of d can be replaced while its parts are in
    // use. Parts already inside d win over those in the file. The fetched clones pass into d and
    // aren't freed here.
    t_snapshotreader* r = snapshotreader_from_dictionary(d);
    if (!r) return;
    t_dictionary *payload = nullptr, *list = nullptr;
    snapshotreader_getpayload(r, &payload);
    snapshotreader_getlist(r, &list);
    object_free((t_object*)r);
    if (payload) {
        dictionary_deleteentry(d, syms().snapshot);
        dictionary_appenddictionary(d, syms().snapshot, (t_object*)payload);
    }
    if (list) {
        dictionary_deleteentry(d, syms().snapshotlist);
        dictionary_appenddictionary(d, syms().snapshotlist, (t_object*)list);
    }
}
} // namespace

KEL_API void snapshot_setembed(t_dictionary* d, long mode) {
    if (!d) return;
    // The old flag must be read before set_embed_value overwrites it, since it decides whether
    // there is anything to move. Setting mode 0 on a snapshot that is already embedded therefore
    // fetches nothing. Mode 2 brings the parts in without changing the flag, and other modes do
    // nothing.
    long was = snapshot_getembed(d);
    if (mode == 0) {
        set_embed_value(d, 1);
        if (!was) pull_in(d);
    } else if (mode == 1) {
        set_embed_value(d, 0);
        if (was) {
            // The writer copies payload and list out of d, so it has to be made before those
            // entries are deleted.
            if (t_snapshotwriter* w = snapshotwriter_fromsnapshot(d)) {
                snapshotwriter_writefilesnapshot(w);
                object_free((t_object*)w);
            }
            dictionary_deleteentry(d, syms().snapshot);
            dictionary_deleteentry(d, syms().snapshotlist);
        }
    } else if (mode == 2) {
        pull_in(d);
    }
}

KEL_API t_symbol* snapshot_getfileid(t_dictionary* d) {
    return or_empty(symbol_like(subdict(d, syms().fileref), syms().fileid));
}

// Either output may be null if it isn't wanted. Those given receive a symbol in every case, the
// empty one if the reference or the entry is missing.
KEL_API void snapshot_getfilepathandname(t_dictionary* d, t_symbol** folder, t_symbol** filename) {
    t_dictionary* ref = subdict(d, syms().fileref);
    if (folder) *folder = or_empty(symbol_like(ref, syms().filepath));
    if (filename) *filename = or_empty(symbol_like(ref, syms().filename));
}

// Returns 0 when the file was found, and only then sets *path. The filename given back is the one
// the lookup produced, to be used together with that path.
KEL_API long snapshot_getfilenameandvol(t_dictionary* d, t_symbol** filename, short* path) {
    t_symbol *folder = nullptr, *name = nullptr;
    snapshot_getfilepathandname(d, &folder, &name);
    if (name == syms().empty) return -1;
    char found[MAX_PATH_CHARS] = "";
    short vol = 0;
    // The reference's own folder first: a same-named file elsewhere on the search path
    // is another snapshot's, and deleting or rewriting it would lose that one.
    long err = -1;
    if (folder != syms().empty) {
        std::string where = std::string(folder->s_name) + "/" + name->s_name;
        err = path_frompathname(where.c_str(), &vol, found);
        if (err == 0 && !found[0]) err = -1;   // a folder of that name is no snapshot file
    }
    // The first lookup may have written into found and vol, so both are set afresh before the
    // search path is tried.
    if (err != 0) {
        std::strncpy(found, name->s_name, sizeof found - 1);
        found[sizeof found - 1] = 0;
        vol = 0;
        t_fourcc outtype = 0;
        t_fourcc types[1] = {kSnapType};
        if (locatefile_extended(found, &vol, &outtype, types, 1) != 0) {
            if (filename) *filename = syms().empty;
            // err is non-zero here, either from the failed folder lookup or as the initial -1, so
            // callers such as snapshot_fileexists see a failure.
            return err;
        }
    }
    if (filename) *filename = gensym(found);
    if (path) *path = vol;
    return 0;
}

KEL_API long snapshot_fileexists(t_dictionary* d) { return snapshot_getfilenameandvol(d, nullptr, nullptr) == 0; }

KEL_API void snapshot_deletefile(t_dictionary* d) {
    t_symbol* name = nullptr;
    short vol = 0;
    if (snapshot_getfilenameandvol(d, &name, &vol) != 0) return;
    // A crafted "fileref" must delete nothing but a snapshot file of ours.
    std::string folder = folder_posix(vol);
    // The folder tested is the one where the file was found, not the one the reference names,
    // because the lookup may have ended on the search path.
    if (folder.empty() || !snapshot_file_allowed(folder.c_str(), name->s_name)) return;
    char full[MAX_PATH_CHARS] = "";
    // The absolute path is worked out before the file is gone. It is the key under which the
    // record kept by note_written and the database entry are dropped afterwards.
    bool named = path_toabsolutesystempath(vol, name->s_name, full) == 0;
    path_deletefile(name->s_name, vol);
    if (named) {
        forget_written(full);
        keldb_removefile(full);
    }
}

// Gives 1 only for a plain ".kelsnap" name directly in the snapshots folder, or in a folder that
// path_inprojectfolder accepts. Both writing and deleting depend on this answer.
KEL_API long snapshot_file_allowed(const char* folder, const char* filename) {
    if (!folder || !filename || !*folder || !*filename) return 0;
    std::string n = filename;
    if (n.find('/') != std::string::npos || n.find("..") != std::string::npos) return 0;
    // The suffix has 8 characters, so a name needs at least 9: "a.kelsnap" passes, a bare
    // ".kelsnap" does not.
    if (n.size() <= 8 || n.compare(n.size() - 8, 8, ".kelsnap") != 0) return 0;
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    // Refuses a parent step in the middle, as in "/x/../y", or at the end, as in "/x/..".
    // Otherwise the text could begin like an allowed folder and lead out of it.
    if (f.find("/../") != std::string::npos || (f.size() >= 3 && f.compare(f.size() - 3, 3, "/..") == 0)) return 0;
    t_symbol* snaps = snapshot_snapshotfolder();
    if (snaps != syms().empty && f == snaps->s_name) return 1;
    short path = 0;
    char file[MAX_PATH_CHARS] = "";
    // An empty file part means that the text names a folder and not a file.
    if (path_frompathname(f.c_str(), &path, file) == 0 && path && !file[0] && path_inprojectfolder(path)) return 1;
    return 0;
}

// ---- other functions ----

KEL_API t_symbol* snapshot_createfileid(const char* filename, short path, t_symbol* origin, t_atom_long filepos) {
    // The id is a hash of full path, origin and position run together, so it changes when any of
    // these does, within the limit of append_bounded. With path 0, origin "synth" and position -1,
    // the hashed text is "synth-1".
    std::string text;
    char full[MAX_PATH_CHARS] = "";
    if (path && filename && path_topotentialname(path, filename, full, 0) == 0) append_bounded(text, full);
    append_bounded(text, or_empty(origin)->s_name);
    append_bounded(text, std::to_string((long)filepos).c_str());
    char* digest = nullptr;
    if (md5_hash(text.data(), (long)text.size(), &digest) != 0 || !digest) return syms().empty;
    t_symbol* id = gensym(digest);
    // The digest buffer is ours to free, and gensym has already taken its own copy of the text.
    sysmem_freeptr(digest);
    return id;
}

// Tries the current project's folder first, then "Snapshots" in the user's Kel folder, then the
// desktop. A missing "Snapshots" folder is created along the way, so even a mere check through
// snapshot_file_allowed can create it.
KEL_API t_symbol* snapshot_snapshotfolder(void) {
    short folder = 0;
    t_object* top = nullptr;
    if (t_project* project = event_getproject(&top))
        if (object_getmethod(project, gensym("getpathforfilekind")))
            folder = (short)(intptr_t)object_method(project, gensym("getpathforfilekind"), gensym("kelsnapshot"));
    if (!folder) {
        if (short kel = path_userkelfolder()) {
            std::string inside = folder_posix(kel) + "/Snapshots";
            char file[MAX_PATH_CHARS] = "";
            // A non-empty file part means that a plain file has this name, which can't serve as
            // the folder.
            if (path_frompathname(inside.c_str(), &folder, file) != 0 || file[0]) folder = 0;
            if (!folder) {
                long err = path_createfolder(kel, "Snapshots", &folder);
                if (err) {
                    error("could not create '%s' folder in the Kel folder (%i)", "Snapshots", (int)err);
                    folder = 0;
                }
            }
        }
    }
    if (!folder) folder = path_desktopfolder();
    std::string posix = folder_posix(folder);
    return posix.empty() ? syms().empty : gensym(posix.c_str());
}

// Only proposes a name and creates nothing, so the file must be written before the next call or
// the same name may come back. An empty symbol means that the folder could not be resolved.
KEL_API t_symbol* snapshot_newname(t_snapshotwriter* w) {
    if (!w) return syms().empty;
    t_symbol* folder = w->folder != syms().empty ? w->folder : snapshot_snapshotfolder();
    std::string candidate = std::string(folder->s_name) + "/" + w->name->s_name + ".kelsnap";
    short path = 0;
    char file[MAX_PATH_CHARS] = "";
    if (path_frompotentialpathname(candidate.c_str(), &path, file) != 0 || !path) return syms().empty;
    std::string dir = folder_posix(path);
    std::string name = file;
    // Tries names until one is unused, first adding the date and then a counter. With DATE for the
    // day's digits, "Lead.kelsnap" is followed by "Lead_DATE.kelsnap", "Lead_DATE_1.kelsnap" and
    // "Lead_DATE_2.kelsnap".
    for (long i = 0; file_exists_in(dir, name); i++) {
        name = name.substr(0, name.rfind('.'));
        if (i == 0) {
            std::time_t now = std::time(nullptr);
            std::tm tm{};
            localtime_r(&now, &tm);
            char date[32];
            std::snprintf(date, sizeof date, "_%d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
            name += date;
        } else {
            // The underscore is added only once. From then on, everything after the last
            // underscore is the counter and gets replaced, so the numbers don't pile up as "_1_2".
            if (i == 1) name += "_";
            name = name.substr(0, name.rfind('_') + 1) + std::to_string(i);
        }
        name += ".kelsnap";
    }
    return gensym(name.c_str());
}

// name must have room for 2048 characters. A given path is searched for with no limit on file
// type; without one, a save dialog asks the user. 0 means that name and path are set.
KEL_API long snapshot_userpathtofilename(t_symbol* userpath, const char* defaultname, char* name, short* path) {
    if (!name || !path) return -1;
    if (userpath && userpath != syms().empty) {
        std::strncpy(name, userpath->s_name, 511);
        name[511] = 0;
        t_fourcc outtype = 0;
        return locatefile_extended(name, path, &outtype, nullptr, 0);
    }
    std::string proposal = defaultname ? std::string(defaultname).substr(0, 2047) : std::string();
    size_t dot = proposal.rfind('.');
    // The extension of the default name is replaced, so "Lead.txt" is proposed as "Lead.kelsnap".
    // A dot at the very start isn't taken for an extension, so ".lead" becomes ".lead.kelsnap".
    if (dot != std::string::npos && dot > 0) proposal.resize(dot);
    proposal += ".kelsnap";
    std::strncpy(name, proposal.c_str(), 2047);
    name[2047] = 0;
    t_fourcc types[1] = {kSnapType};
    t_fourcc outtype = kSnapType;
    return saveasdialog_extended(name, path, &outtype, types, 1);
}
