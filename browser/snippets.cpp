// Snippets: their information, drags and drops, saving boxes as one, lookups and search.
#include "browser/kel_snippet.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "browser/kel_keldb.h"
#include "browser/kel_search.h"
#include "browser/sqltext.h"
#include "data/atomarray.h"
#include "files/kel_path.h"
#include "graphics/jgraphics.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_controller.h"
#include "ui/view/kel_patcherview.h"
#include "ui/view/kel_viewimages.h"
#include "patcher/kel_jdrag.h"

// The drawing layer and the views come with the patcher interface; a headless run
// has neither and takes the placeholder picture and no view.
#pragma weak patcherview_getexportimagesurface_ex
#pragma weak jgraphics_write_image_surface_to_base64
#pragma weak jgraphics_surface_destroy
#pragma weak patcherview_get_patcher

namespace sq = kel::sqltext;

namespace {

// Added to a bare name both when a selection is saved and when a dropped name lacks it, so the two
// sides agree on the file name kept in _filename.
constexpr const char* kSuffix = ".kelsnip";
constexpr const char* kNoDatabase = "browser error: can't open the database.";
// The type filter jpatcher_wantsdrag_snippet gives to locatefile_extended.
constexpr t_fourcc kSnipType = KEL_FOURCC('m', 'S', 'n', 'p');

// Becomes the "image" entry whenever no picture could be drawn. It is static text, so a caller of
// snippet_placeholderimage must not free it.
const char* const kPlaceholder =
    "iVBORw0KGgoAAAANSUhEUgAAAQAAAAEACAAAAAB5Gfe6AAABOElEQVR42u3QgQAAAAwEofcnPJyBrBBaz02AAAECBAgQIECAAAECBAgQIECAAAEC"
    "BAgQIECAAAECBAgQIECAAAECBAgQIECAAAECBAgQIECAAAECBAgQIECAAAECBAgQIECAAAECBAgQIECAAAECBAgQIECAAAECBAgQIECAAAECBAgQ"
    "IECAAAECBAgQIECAAAECBAgQIECAAAECBAgQIECAAAECBAgQIECAAAECBAgQIECAAAECBAgQIECAAAECBAgQIECAAAECBAgQIECAAAECBAgQIECA"
    "AAECBAgQIECAAAECBAgQIECAAAECBAgQIECAAAECBAgQIECAAAECBAgQIECAAAECBAgQIECAAAECBAgQIECAAAECBAgQIECAAAECBAgQIECAAAEC"
    "BAgQIECAAAECBAgQIECAAAECBAgQIECAAAECBAioA7RVDKm+HOFCAAAAAElFTkSuQmCC";

t_symbol* sym(const char* s) { return gensym(s); }

bool has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }
// Searching backwards from position 0 can match only at the very start, so nothing further along
// is scanned.
bool starts(const std::string& s, const char* head) { return s.rfind(head, 0) == 0; }

// A null dictionary gives null back, which lets calls nest: subdict(subdict(doc, "patcher"),
// "snippetinfo") needs one check at the end. The result still belongs to its parent, so clone it
// or copy from it before the parent is freed.
t_dictionary* subdict(t_dictionary* d, const char* key) {
    t_object* o = nullptr;
    if (!d || dictionary_getdictionary(d, sym(key), &o) != 0) return nullptr;
    return reinterpret_cast<t_dictionary*>(o);
}

// The first field of the first row of a bound query, or "" (and false) when none.
bool first_field(const char* sql, std::vector<const char*> args, std::string& out, long field = 0) {
    t_database* db = keldb_getdb();
    if (!db) return false;
    t_db_result* r = nullptr;
    // The values in args are bound in order to the question marks of sql. Its pointers come from
    // the caller's strings, which must stay alive for the length of this call.
    if (db_query_bound(db, &r, sql, long(args.size()), args.data()) != 0 || !r) return false;
    // A row whose column is null still counts as found: out becomes "" and the result is true.
    bool got = db_result_numrecords(r) > 0 && db_result_numfields(r) > field;
    if (got) {
        const char* v = db_result_string(r, 0, field);
        // Copied into out here because the record text must not be used once r is freed.
        out = v ? v : "";
    }
    object_free(r);
    return got;
}

// The folder id of a database path, 0 when it names no folder.
short folder_of(const char* path) {
    if (!path || !*path) return 0;
    short folder = 0;
    char file[MAX_PATH_CHARS] = "";
    // A file part left over after the split means the path does not end in a folder, so the answer
    // is 0.
    if (path_frompathname(path, &folder, file) != 0 || file[0]) return 0;
    return folder;
}

// The conformed text of a folder, as the database keeps it.
std::string folder_text(short folder, long type) {
    // Two steps: the folder id becomes a full path, then the path is conformed to the wanted type.
    // Either one failing gives "", which callers test before they query.
    char full[MAX_PATH_CHARS] = "", out[MAX_PATH_CHARS] = "";
    if (path_topathname(folder, "", full) != 0) return "";
    if (path_nameconform(full, out, 0, type) != 0) return "";
    return out;
}

// Whether the name space accepts a snippet of that type (empty: none).
bool accepts(t_symbol* ns, const std::string& type) {
    // A missing name space counts as "box". The two vorm spaces each take exactly one type, while
    // other spaces refuse whatever begins with "vorm". So in "box" an empty type passes and
    // "vormaudio" does not.
    std::string n = ns ? ns->s_name : "box";
    if (n == "dsp.vorm") return type == "vormaudio";
    if (n == "plk.vorm") return type == "vormplenko";
    return !starts(type, "vorm");
}

// The same judgement on a row's _meta JSON text; null meta: ordinary patchers only.
bool accepts_meta(t_symbol* ns, const char* meta) {
    // This searches the JSON as plain text, so the blanks around the colon must match the stored
    // text exactly. The last pattern has no closing quote and therefore catches each type that
    // begins with "vorm".
    std::string n = ns ? ns->s_name : "box";
    bool special = n == "dsp.vorm" || n == "plk.vorm";
    if (!meta) return !special;
    std::string m = meta;
    if (n == "dsp.vorm") return has(m, "\"type\" : \"vormaudio\"");
    if (n == "plk.vorm") return has(m, "\"type\" : \"vormplenko\"");
    return !has(m, "\"type\" : \"vorm");
}

// Holds the last answer for one patcher and one dragged text, so that asking again skips the file
// read or the query. A null patcher marks it empty. The patcher pointer is only compared, never
// followed.
struct DragCache {
    t_jpatcher* patcher = nullptr;
    std::string text;
    long answer = 0;
    size_t limit;
    // The incoming text is cut to limit just as store cut its own, so a text of 600 characters
    // still meets its stored 511.
    bool hit(t_jpatcher* p, const std::string& t) const { return patcher && p == patcher && t.substr(0, limit) == text; }
    long store(t_jpatcher* p, const std::string& t, long a) {
        patcher = p;
        text = t.substr(0, limit);
        return answer = a;
    }
    // Returns 0 so that a failing caller can empty the cache and refuse the drag in one statement.
    // Failures are thus looked up afresh next time.
    long clear() {
        patcher = nullptr;
        text.clear();
        return answer = 0;
    }
};
// The values follow the field order: patcher, text, answer, limit.
DragCache s_filecache{nullptr, "", 0, 511};
// 527 characters and a terminator fill the 528 bytes that jpatcher_wantsdrag_url writes at most.
DragCache s_linkcache{nullptr, "", 0, 527};

t_symbol* classnamespace(t_jpatcher* p) { return p && p->classnamespace ? p->classnamespace : sym("box"); }

// Takes the caller's boxes when there are any, otherwise gathers the whole patcher. The result is
// a copy of the atoms, so the caller's array stays its own to free.
std::vector<t_atom> boxes_or_all(t_jpatcher* p, long count, t_atom* boxes) {
    std::vector<t_atom> out;
    if (count > 0 && boxes) return std::vector<t_atom>(boxes, boxes + count);
    // Back to front: the order the boxes were made and saved in.
    for (t_jbox* b = jpatcher_get_lastobject(p); b; b = jbox_get_prevobject(b)) {
        t_atom a;
        atom_setobj(&a, b);
        out.push_back(a);
    }
    return out;
}

} // namespace

KEL_API const char* snippet_placeholderimage(void) { return kPlaceholder; }

// The result is never null: a missing box, object or class gives the empty symbol, which
// jpatcher_getsnippetinfo uses to skip the box.
KEL_API t_symbol* snippet_boxclassname(t_jbox* b) {
    t_object* o = b ? jbox_get_object(b) : nullptr;
    t_symbol* cls = o ? object_classname(o) : nullptr;
    if (!cls) return gensym("");
    // A box whose class is missing still names the object it was typed as.
    if (cls == gensym("jbogus")) {
        t_symbol* text = jbox_get_text(b);
        std::string t = text ? text->s_name : "";
        // Keeps the text up to the first blank, so "foo~ 440" gives "foo~". With no blank, find
        // returns npos and the whole text is kept.
        return gensym(t.substr(0, t.find(' ')).c_str());
    }
    return cls;
}

KEL_API void snippet_init(void) {}

// Fills d in place. A name, tags or description already there is kept, while objects and image are
// written anew on each call. A caller with its own name must therefore put it in first, as
// patcherview_savesnippetwithname does.
KEL_API long jpatcher_getsnippetinfo(t_jpatcher* p, t_object* view, t_dictionary* d, long count, t_atom* boxes) {
    if (!p || !d) return -1;
    // The view can still be null after this, in which case the image falls back to the
    // placeholder.
    if (!view) view = jpatcher_get_firstview(p);
    if (!dictionary_hasentry(d, sym("name"))) {
        t_jpatcher* top = jpatcher_get_toppatcher(p);
        t_symbol* f = top ? jpatcher_get_filename(top) : nullptr;
        // The file name of the top patcher comes first, then its title, and "untitled patcher"
        // when both are empty.
        if (!f || !f->s_name[0]) f = top ? jpatcher_get_name(top) : nullptr;
        std::string from = f && f->s_name[0] ? f->s_name : "untitled patcher";
        dictionary_appendstring(d, sym("name"), ("Untitled Snippet (from " + from + ")").c_str());
    }
    t_symbol* ns = classnamespace(p);
    std::string n = ns->s_name;
    // An ordinary patcher is marked by having no type at all, which accepts later reads as the
    // empty string. Deleting the entry clears a type left from before. An unknown name space
    // leaves the entry as it was and posts an error.
    if (n == "box") dictionary_deleteentry(d, sym("type"));
    else if (n == "dsp.vorm") dictionary_appendstring(d, sym("type"), "vormaudio");
    else if (n == "plk.vorm") dictionary_appendstring(d, sym("type"), "vormplenko");
    else if (n == "zurn") dictionary_appendstring(d, sym("type"), "zurn");
    else error("unknown class name space %s", n.c_str());

    std::vector<t_atom> list = boxes_or_all(p, count, boxes);
    std::vector<std::string> classes;
    bool midi = false, js = false, java = false, audio = false, video = false, gl = false, k4r = false, vorm = false;
    for (const t_atom& a : list) {
        auto* b = static_cast<t_jbox*>(atom_getobj(&a));
        t_object* o = b ? jbox_get_object(b) : nullptr;
        std::string c = b ? snippet_boxclassname(b)->s_name : "";
        // Boxes skipped here add no class or tag, yet they still count in the description, which
        // uses the size of the list.
        if (!o || c.empty()) continue;
        bool seen = false;
        // A plain scan instead of a set keeps the classes in the order they first appear.
        for (const std::string& s : classes) seen = seen || s == c;
        if (!seen) classes.push_back(c);
        // Having either of the two port methods marks a MIDI object, even when its class name does
        // not contain "midi".
        if (zgetfn(o, sym("inportdeleted")) || zgetfn(o, sym("outportdeleted")) || has(c, "midi")) midi = true;
        if (starts(c, "js")) js = true;
        if (starts(c, "klj")) java = true;
        if (has(c, "~")) audio = true;
        // The longer prefix must be tested first, since "plk.gl." also begins with "plk.". A class
        // "plk.gl.foo" sets gl alone, and "plk.foo" sets video.
        if (starts(c, "plk.gl.")) gl = true;
        else if (starts(c, "plk.")) video = true;
        if (starts(c, "rovi.")) k4r = true;
        // Only the presence of the attribute counts here, not its value.
        if (object_attr_get(o, sym("vorm"))) vorm = true;
    }
    std::string objects;
    // The separator is added before each class but the first, so "a~" and "b" give "a~, b".
    for (const std::string& c : classes) objects += (objects.empty() ? "" : ", ") + c;
    dictionary_appendstring(d, sym("objects"), objects.c_str());

    if (!dictionary_hasentry(d, sym("tags"))) {
        std::string tags;
        auto add = [&](bool on, const char* w) {
            if (on) tags += (tags.empty() ? "" : ", ") + std::string(w);
        };
        add(midi, "midi");
        add(js, "javascript");
        add(java, "java");
        add(audio, "audio");
        add(video, "video");
        add(gl, "opengl");
        add(k4r, "k4r");
        add(vorm, "vorm");
        add(n == "dsp.vorm", "vormaudio");
        add(n == "plk.vorm", "vormplenko");
        add(n == "zurn", "zurn");
        if (tags.size() > 2047) tags.resize(2047);
        dictionary_appendstring(d, sym("tags"), tags.c_str());
    }
    if (!dictionary_hasentry(d, sym("description"))) {
        // The zeros matter for an empty patcher, where no span is measured and the text reads "0 x
        // 0, containing 0 objects". Otherwise the sizes lose their fractions, so 120.7 shows as
        // 120.
        t_rect span = {0, 0, 0, 0};
        if (!list.empty()) jpatcher_boxspan(p, view, long(list.size()), list.data(), &span);
        char text[256];
        std::snprintf(text, sizeof text, "%d x %d, containing %ld %s", int(span.width), int(span.height),
                      long(list.size()), list.size() == 1 ? "object" : "objects");
        dictionary_appendstring(d, sym("description"), text);
    }
    std::string image;
    // The weak functions have a null address when the drawing layer is absent, so they are tested
    // before use like ordinary pointers.
    if (view && !list.empty() && patcherview_getexportimagesurface_ex && jgraphics_write_image_surface_to_base64) {
        t_rect none = {0, 0, 0, 0};
        if (t_jsurface* s = patcherview_getexportimagesurface_ex(view, 72, long(list.size()), list.data(), 0, 1, none)) {
            char* b64 = nullptr;
            long size = 0;
            jgraphics_write_image_surface_to_base64(s, JGRAPHICS_FILEFORMAT_PNG, &b64, &size);
            // The text is copied by its reported size, so this does not depend on a terminator.
            // The buffer is then freed and the surface destroyed, whether or not any text came
            // back.
            if (b64 && size > 0) image.assign(b64, size_t(size));
            if (b64) sysmem_freeptr(b64);
            jgraphics_surface_destroy(s);
        }
    }
    dictionary_appendstring(d, sym("image"), image.empty() ? kPlaceholder : image.c_str());
    return 0;
}

KEL_API long jpatcher_wantsdrag_snippet(t_jpatcher* p, t_jdrag* drag) {
    if (!p || !drag || !jdrag_matchdragrole(drag, sym("snippetfile"), 0)) return 0;
    std::string text = jdrag_getitemstring(drag, 0, 0, 0);
    // A hit returns a stored refusal as well as a stored acceptance, without opening the file
    // again.
    if (s_filecache.hit(p, text)) return s_filecache.answer;
    // The lookup works on its own buffer, so text stays unchanged as the key for the cache.
    char name[MAX_PATH_CHARS];
    std::snprintf(name, sizeof name, "%s", text.c_str());
    short vol = 0;
    t_fourcc type = 0;
    t_dictionary* doc = nullptr;
    if (!name[0] || locatefile_extended(name, &vol, &type, &kSnipType, 1) != 0 || dictionary_read(name, vol, &doc) != 0 ||
        !doc)
        return s_filecache.clear();
    t_dictionary* info = subdict(subdict(doc, "patcher"), "snippetinfo");
    if (!info) {
        object_free(doc);
        return s_filecache.clear();
    }
    const char* t = nullptr;
    dictionary_getstring(info, sym("type"), &t);
    // The type is copied before doc is freed, because t comes from a dictionary inside it.
    std::string stype = t ? t : "";
    object_free(doc);
    return s_filecache.store(p, text, accepts(classnamespace(p), stype) ? 1 : 0);
}

// Answers whether the dragged link names a snippet this patcher takes. When it does and out is
// given, the link is written there, so out must have room for 528 bytes.
KEL_API long jpatcher_wantsdrag_url(t_jpatcher* p, t_jdrag* drag, long index, char* out) {
    t_object* item = drag ? jdrag_getobject(drag, index) : nullptr;
    // The attribute is looked for before it is read, so an item without a url ends as a plain
    // refusal.
    t_symbol* url = item && object_attr_get(item, sym("url")) ? object_attr_getsym(item, sym("url")) : nullptr;
    if (!p || !url) return 0;
    std::string text = url->s_name;
    // Keeps only the first line, up to a tab or line break. With none of these, the whole text
    // stays.
    text = text.substr(0, text.find_first_of("\t\r\n"));
    long answer = 0;
    if (s_linkcache.hit(p, text)) {
        answer = s_linkcache.answer;
    } else {
        if (!starts(text, "snippet:")) return s_linkcache.clear();
        // Skips the 8 characters of "snippet:", so "snippet:foo.kelsnip" is looked up as
        // "foo.kelsnip".
        std::string file = text.substr(8);
        t_database* db = keldb_getdb();
        if (!db) return s_linkcache.clear();
        t_db_result* r = nullptr;
        const char* args[] = {file.c_str()};
        if (db_query_bound(db, &r,
                           "SELECT _meta FROM _things WHERE _kind IS 'snippetfile' AND _status IS '' AND _filename = ? "
                           "LIMIT 1",
                           1, args) != 0 ||
            !r)
            return s_linkcache.clear();
        bool row = db_result_numrecords(r) > 0;
        const char* meta = row ? db_result_string(r, 0, 0) : nullptr;
        // Judged before the result is freed, since meta is text held by it.
        answer = row && accepts_meta(classnamespace(p), meta) ? 1 : 0;
        object_free(r);
        // A name without a row is not remembered, so it is queried again next time. A row of the
        // wrong type is remembered as a refusal.
        if (!row) return s_linkcache.clear();
        s_linkcache.store(p, text, answer);
    }
    if (answer && out) std::snprintf(out, 528, "%s", text.c_str());
    return answer;
}

KEL_API void jpatcher_drag_url(t_jpatcher* p, t_jdrag* drag, long index, t_object* view) {
    char link[528] = "";
    if (!jpatcher_wantsdrag_url(p, drag, index, link)) return;
    // An accepted link begins with the 8 characters of "snippet:", so link + 8 is the bare file
    // name.
    jpatcher_snippet_drop(p, drag, index, view, link + 8);
}

// The controller is given the view just for the length of the paste. Setting it back to null
// afterwards keeps it from holding a view that may close later.
KEL_API void jpatcher_snippet_do_drop(t_jpatcher* p, t_object* view, const char* path, double x, double y) {
    t_object* c = p ? jpatcher_get_controller(p) : nullptr;
    if (!c || !path) return;
    jpatchercontroller_setpatcherview(c, view);
    jpatchercontroller_pastefileat(c, path, sym("drag"), x, y);
    jpatchercontroller_setpatcherview(c, nullptr);
}

KEL_API void jpatcher_snippet_drop(t_jpatcher* p, t_jdrag* drag, long index, t_object* view, const char* name) {
    if (!p || !name || !*name) return;
    double x = 0, y = 0;
    if (drag) jdrag_getlocation(drag, &x, &y);
    // The paste point lies 10 to the left of and above the pointer. Without a drag the location
    // stays 0, 0 and the paste goes to -10, -10.
    x -= 10;
    y -= 10;
    long qualified = 0;
    // A name with separators is taken as a path and dropped without asking the database. A bare
    // name goes on to the query below.
    if (path_namehasseparators(name, &qualified)) {
        char conformed[MAX_PATH_CHARS];
        if (path_nameconform(name, conformed, 0, 1) == 0) jpatcher_snippet_do_drop(p, view, conformed, x, y);
        return;
    }
    std::string file = name;
    if (!has(file, kSuffix)) file += kSuffix;
    std::string path;
    // The database supplies the folder for a bare name: "foo" becomes "foo.kelsnip", and its _path
    // is put in front. If no row is found, nothing is dropped.
    if (!first_field("SELECT _path FROM _things WHERE _kind IS 'snippetfile' AND _status IS '' AND _filename = ? "
                     "LIMIT 1",
                     {file.c_str()}, path))
        return;
    jpatcher_snippet_do_drop(p, view, (path + "/" + file).c_str(), x, y);
}

// Gives 0 when there is no snippets folder and does not make one. Saving is what creates it.
KEL_API short snippet_getuserfolder(void) {
    short home = path_userkelfolder(), f = 0;
    if (!home || path_getpath(home, "snippets", &f) != 0) return 0;
    return f;
}

// Only the user's snippets folder and what lies below it are writable. When that folder does not
// exist, every folder counts as read-only.
KEL_API long snippet_pathisreadonly(short folder) {
    short user = snippet_getuserfolder();
    if (user && (folder == user || path_inpath(folder, user))) return 0;
    return 1;
}

KEL_API long snippet_file_to_dbid(const char* filename, short folder) {
    if (!filename || !folder) return 0;
    // The one form the database keeps folders in, so every lookup meets its rows.
    std::string path = folder_text(folder, PATH_TYPE_DATABASE);
    if (path.empty()) return 0;
    std::string id;
    if (!first_field("SELECT _id FROM _things WHERE _kind IS 'snippetfile' AND _status IS '' AND _path = ? AND "
                     "_filename = ? LIMIT 1",
                     {path.c_str(), filename}, id))
        return 0;
    // The result is 0 when nothing matches, so callers use 0 as "no row".
    return std::atol(id.c_str());
}

// Finds a snippet by its id, or by its name when the id is absent or 0. A result of 0 means only
// that the query ran. To learn whether a snippet was found, test that outfolder is not 0, as
// snippet_exists_forobjectname does.
KEL_API long snippet_locate(t_dictionary* d, char* outname, short* outfolder) {
    if (outfolder) *outfolder = 0;
    if (!d) return -1;
    t_atom_long id = 0;
    const char* name = nullptr;
    t_symbol* namesym = nullptr;
    dictionary_getlong(d, sym("id"), &id);
    // The name may be stored as a string or as a symbol, and either is accepted.
    if (dictionary_getstring(d, sym("name"), &name) != 0 && dictionary_getsym(d, sym("name"), &namesym) == 0)
        name = namesym->s_name;
    if (!id && !name) return -1;
    t_database* db = keldb_getdb();
    if (!db) return -1;
    std::string idtext = std::to_string(long(id));
    // Both forms of the query have a single question mark, so one argument array serves for the id
    // and for the name.
    const char* args[] = {id ? idtext.c_str() : name};
    t_db_result* r = nullptr;
    std::string sql = std::string("SELECT _filename, _path FROM _things WHERE _kind IS 'snippetfile' AND _status IS ''") +
                      (id ? " AND _id IS ?" : " AND _name = ?");
    long err = db_query_bound(db, &r, sql.c_str(), 1, args);
    if (err != 0 || !r) return err ? err : -1;
    if (db_result_numrecords(r) > 0) {
        const char* f = db_result_string(r, 0, 0);
        short folder = folder_of(db_result_string(r, 0, 1));
        if (f && folder) {
            // The file name and folder are set together or not at all. The buffer behind outname
            // must hold 512 bytes.
            if (outname) std::snprintf(outname, 512, "%s", f);
            if (outfolder) *outfolder = folder;
        }
    }
    object_free(r);
    return 0;
}

KEL_API long snippet_exists_forobjectname(const char* classname) {
    if (!classname) return 0;
    t_dictionary* d = dictionary_new();
    // By this naming rule the class "foo~" has an example when a snippet is named "foo~ Example".
    dictionary_appendstring(d, sym("name"), (std::string(classname) + " Example").c_str());
    char name[512] = "";
    short folder = 0;
    long ok = snippet_locate(d, name, &folder) == 0 && folder != 0;
    object_free(d);
    return ok;
}

KEL_API void snippet_showbrowserforname(const char* filename) {
    // Without the browser class, as when the interface is not loaded, the call does nothing.
    if (!filename || !class_findbyname(sym("nobox"), sym("unibrowser"))) return;
    std::string where = std::string("#browse/false/kind/snippet/") + filename;
    t_atom args[2];
    atom_setsym(args, gensym(where.c_str()));
    atom_setsym(args + 1, sym("file"));
    if (t_object* o = static_cast<t_object*>(object_new_typed(sym("nobox"), sym("unibrowser"), 2, args)))
        object_free(o);
}

KEL_API void snippet_showbrowserforid(long id) {
    // Turns the id into a file name and leaves the rest to snippet_showbrowserforname. An id
    // without a row opens nothing.
    std::string idtext = std::to_string(id), file;
    if (first_field("SELECT _filename FROM _things WHERE _id = ? LIMIT 1", {idtext.c_str()}, file))
        snippet_showbrowserforname(file.c_str());
}

// Checks the name, the selection, the folder and then for an existing file before building
// anything, so a refused save writes no file. From the moment the selection is fetched, each way
// out must free sel.
KEL_API long patcherview_savesnippetwithname(t_object* view, const char* name, long flags, long* outid) {
    t_jpatcher* p = patcherview_get_patcher && view ? patcherview_get_patcher(view) : nullptr;
    t_object* c = p ? jpatcher_get_controller(p) : nullptr;
    std::string file = std::string(name ? name : "") + kSuffix;
    // The name is tested with its suffix on, as it will stand on disk.
    if (!name || !*name || !path_namesafe(file.c_str())) {
        error("snippet: \"%s\" is not a file name", name ? name : "");
        return -1;
    }
    long n = 0;
    t_atom* sel = nullptr;
    if (!c || object_attr_getvalueof(view, sym("selectedboxes"), &n, &sel) != 0 || n <= 0) {
        if (sel) sysmem_freeptr(sel);
        error("snippet: nothing is selected");
        return -1;
    }
    short home = path_userkelfolder_make(), folder = 0;
    // The folder is looked up first and created only when that fails.
    if (!home || (path_getpath(home, "snippets", &folder) != 0 && path_createfolder(home, "snippets", &folder) != 0)) {
        sysmem_freeptr(sel);
        error("snippet: can't make the snippets folder");
        return -1;
    }
    // An existing snippet is never replaced; the caller has to choose another name.
    if (path_exists(folder, file.c_str())) {
        sysmem_freeptr(sel);
        error("snippet: a snippet named \"%s\" exists already", name);
        return -1;
    }
    t_dictionary* boxes = nullptr;
    jpatchercontroller_copytodictionary(c, n, sel, &boxes);
    t_dictionary* info = dictionary_new();
    // Must come before jpatcher_getsnippetinfo, which would otherwise fill in an "Untitled
    // Snippet" name.
    dictionary_appendstring(info, sym("name"), name);
    jpatcher_getsnippetinfo(p, view, info, n, sel);
    sysmem_freeptr(sel);
    if (!boxes) {
        object_free(info);
        return -1;
    }
    // The info goes under the patcher entry, where read_info and jpatcher_wantsdrag_snippet look
    // for it. From here info belongs to boxes, and boxes to doc below, so freeing doc releases all
    // three.
    dictionary_appenddictionary(boxes, sym("snippetinfo"), reinterpret_cast<t_object*>(info));
    t_dictionary* doc = dictionary_new();
    dictionary_appenddictionary(doc, sym("patcher"), reinterpret_cast<t_object*>(boxes));
    long err = dictionary_write(doc, file.c_str(), folder);
    object_free(doc);
    if (err != 0) {
        error("snippet: can't write %s", file.c_str());
        return -1;
    }
    long id = snippet_file_to_dbid(file.c_str(), folder);
    // The database may have no row for the new file yet. Then outid is left untouched and the save
    // still succeeds, so the caller should set it beforehand.
    if (outid && id) *outid = id;
    return 0;
}

// ---- search ----

namespace {

// Builds nine patterns that match raw at the start of a word: five on _name and four on _refs.
// "osc" finds "osc bank", "my osc" and "fm-osc", but not "microosc". The underscore is a wildcard
// in LIKE, so the two patterns using it as a separator escape it and carry their own ESCAPE
// clause.
std::string nine(const std::string& raw) {
    std::string V = sq::escape_forlike(raw);
    std::string E = sq::like_suffix(raw);
    return "(_name LIKE '" + V + "%'" + E + "OR _name LIKE '% " + V + "%'" + E + "OR _name LIKE '%." + V + "%'" + E +
           "OR _name LIKE '%-" + V + "%'" + E + "OR _name LIKE '%\\_" + V + "%' ESCAPE '\\' OR _refs LIKE '%:" + V +
           "%'" + E + "OR _refs LIKE '%." + V + "%'" + E + "OR _refs LIKE '%-" + V + "%'" + E + "OR _refs LIKE '%\\_" +
           V + "%' ESCAPE '\\') ";
}

// These entries depend on the database row and on where the file lies, not on what was saved in
// it. The two flags are deleted when they don't apply, so that an old value read from the file
// can't survive.
void complete_info(t_dictionary* info, long id, short folder, const char* meta) {
    dictionary_appendlong(info, sym("id"), id);
    if (snippet_pathisreadonly(folder)) dictionary_appendlong(info, sym("readonly"), 1);
    else dictionary_deleteentry(info, sym("readonly"));
    if (meta && has(meta, "\"type\" : \"vorm")) dictionary_appendlong(info, sym("vormsnippet"), 1);
    else dictionary_deleteentry(info, sym("vormsnippet"));
}

// Returns a clone, because the info inside doc goes away with it. The caller owns the result and
// must free it or hand it to another dictionary.
t_dictionary* read_info(const char* file, short folder) {
    t_dictionary* doc = nullptr;
    if (dictionary_read(file, folder, &doc) != 0 || !doc) return nullptr;
    t_dictionary* info = subdict(subdict(doc, "patcher"), "snippetinfo");
    t_dictionary* out = info ? dictionary_clone(info) : nullptr;
    object_free(doc);
    return out;
}

} // namespace

// Adds the info of each match to d under its file name. An id takes precedence over the text, and
// exact matters only without an id. The result is 0 only if at least one snippet was added, so no
// match, like a failed query, gives -1.
KEL_API long unibrowser_search_snippets_dosearch(long id, const char* text, t_dictionary* d, long exact) {
    std::string t = text ? text : "";
    if (!id && t.empty()) return -1;
    t_database* db = keldb_getdb();
    if (!db) {
        error("%s", kNoDatabase);
        return -1;
    }
    std::string q = "SELECT _filename, _path, _id, _meta FROM _things WHERE _kind IS 'snippetfile' AND _status IS '' "
                    "AND (";
    if (id) {
        q += "_id IS " + std::to_string(id);
    } else if (exact) {
        // In _refs an entry is matched between colons, so "osc" looks for ":osc:" and does not
        // find ":oscbank:".
        q += "(_name = " + sq::literal(t) + " OR _refs LIKE '%:" + sq::escape_forlike(t) + ":%'" + sq::like_suffix(t) +
             ") ";
    } else {
        q += nine(t);
        // A text with blanks is searched as a whole and also word by word. The parts are joined by
        // OR, so "fm osc" also finds snippets that match only "fm" or only "osc".
        if (t.find(' ') != std::string::npos)
            for (const std::string& w : kel::browser::split(t, " ")) q += " OR " + nine(w);
    }
    q += ")";
    t_db_result* r = nullptr;
    if (db_query_direct(db, &r, q.c_str()) != 0 || !r) return -1;
    long added = 0;
    db_result_reset(r);
    // The indexes into rec follow the SELECT list: file name, path, id, meta.
    while (char** rec = db_result_nextrecord(r)) {
        const char* file = rec[0];
        short folder = folder_of(rec[1]);
        if (!file || !folder || !d) continue;
        t_dictionary* info = read_info(file, folder);
        // A row whose file can't be read or has no snippet info is passed over, and the search
        // goes on.
        if (!info) continue;
        complete_info(info, rec[2] ? std::atol(rec[2]) : 0, folder, rec[3]);
        // From here d owns info, so it is not freed in this loop.
        dictionary_appenddictionary(d, gensym(file), reinterpret_cast<t_object*>(info));
        ++added;
    }
    object_free(r);
    return added ? 0 : -1;
}

// Needs both a readable file and a row in the database, and gives null if either is missing. The
// caller owns the dictionary it gets.
KEL_API t_dictionary* unibrowser_search_getsnippetdictionary(const char* filename) {
    if (!filename) return nullptr;
    char name[2048];
    std::snprintf(name, sizeof name, "%s", filename);
    short folder = 0;
    t_fourcc type = 0;
    if (locatefile_extended(name, &folder, &type, nullptr, 0) != 0) return nullptr;
    t_dictionary* info = read_info(name, folder);
    if (!info) return nullptr;
    std::string path = folder_text(folder, 10);
    t_database* db = keldb_getdb();
    t_db_result* r = nullptr;
    const char* args[] = {name, path.c_str()};
    // The tests stop at the first failure, so no query runs without a path or a database, and the
    // result is examined only after the query succeeded.
    bool ok = !path.empty() && db &&
              db_query_bound(db, &r,
                             "SELECT DISTINCT _id, _meta FROM _things WHERE _status IS '' AND _kind IS 'snippetfile' "
                             "AND _filename = ? AND _path = ?",
                             2, args) == 0 &&
              r && db_result_numrecords(r) > 0 && db_result_numfields(r) > 0;
    // Must run before r is freed, since the meta text comes from it.
    if (ok) complete_info(info, db_result_long(r, 0, 0), folder, db_result_string(r, 0, 1));
    if (r) object_free(r);
    if (!ok) {
        object_free(info);
        return nullptr;
    }
    return info;
}
