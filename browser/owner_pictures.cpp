// The image and video categories: files of one kind, the collections that hold them as
// tabs (with or without the factory content), and a grid or list view.
#include <cstring>
#include <string>
#include <vector>

#include "browser/categoryowner.h"
#include "browser/kel_collection.h"
#include "browser/owners.h"
#include "browser/videopreview.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_prefs.h"
#include "ui/widgets/interface/kel_interface.h"
#include "prefs/kel_translation.h"

// The drawing layer's test of a picture file; absent in a build without the toolkit,
// where no picture can be shown and none is listed.
extern "C" __attribute__((weak)) long jgraphics_image_file_supported(const char* filename);

namespace kel::browser {
namespace {

// Runs one category owner for two media kinds, with x->video choosing the SQL, the preferences and
// the extra preview messages. Two base passes gather the collections that hold matching files, one
// for user files and one for all, and pic_finalize sorts both lists, so the built-in content
// option can switch lists without a rescan. pic_query then selects files by text, and pic_filter
// drops rows that fail the path, collection or picture test. A collection change empties the
// lists, at once if the owner is closed and otherwise in pic_close, after which the base passes
// can run again.
t_symbol* sym(const char* s) { return gensym(s); }

// The current setting for each kind, shared by its owners. The preferences are given the address
// of these variables, so they must stay static.
char s_imagefactory = 1;
char s_videofactory = 1;
t_class* s_image = nullptr;
t_class* s_video = nullptr;

// As the memory comes from object_alloc, no constructor runs for this struct; pic_new sets the
// fields and pic_free deletes what the pointers own.
struct PictureOwner {
    OwnerBase base;
    bool video;
    std::vector<t_symbol*>* lists[2];   // collections of pass 0 (user files) and pass 1 (all)
    char factory;
    // done means both lists are complete, closed that pic_close has run, and pending that a
    // collection changed while the browser was open.
    bool done, closed, pending;
    t_object* browser;
    t_object* radio;
    t_object* radiolabel;
    // Holds the text for both pic_basequery and pic_query, so the pointer from one is no longer
    // valid after the next call to either.
    std::string* sql;
    std::string* details;
    // Backs the display name of the latest row; pic_filter overwrites it for the next one.
    std::string* shown;
    VideoPreview* preview;   // video only
};

const char* prefkey(PictureOwner* x) {
    return x->video ? "video_categoryowner_resultsclass" : "image_categoryowner_resultsclass";
}

// Returns a reference because pic_notify writes through it as well.
char& module_factory(PictureOwner* x) { return x->video ? s_videofactory : s_imagefactory; }

// Clearing done along with the lists is what lets pic_basequery offer its passes again. Without a
// finished index there is nothing to undo.
void teardown(PictureOwner* x) {
    if (!x->done) return;
    x->lists[0]->clear();
    x->lists[1]->clear();
    x->done = false;
}

// The tabs and the index lookups both go through this, so they see the same list as long as
// factory does not change.
const std::vector<t_symbol*>& selected(PictureOwner* x) { return *x->lists[x->factory ? 1 : 0]; }

// Pass 0 reads user files and pass 1 adds the factory content; a later pass, or a finished index,
// leaves *sql null.
void* pic_basequery(PictureOwner* x, intptr_t pass, char** sql) {
    *sql = nullptr;
    if (pass > 1 || x->done) return nullptr;
    char factory[256];
    // The condition is appended without a conjunction, so it has to bring its own AND or be empty.
    categoryowner_setfactorycontentcondition(factory, pass == 1);
    if (x->video)
        *x->sql = std::string("SELECT DISTINCT _filename FROM _things WHERE _kind IS 'moviefile' AND _path NOT LIKE "
                              "'%lesson%' AND _status = '' ") +
                  factory;
    else
        *x->sql = std::string("SELECT DISTINCT _filename FROM _things WHERE (_filename IS NOT NULL AND (_status IS '') "
                              "AND _kind IN ('imagefile', 'vectorimagefile') AND _kind NOT IN ('folder', "
                              "'application') ") +
                  factory + ")";
    *sql = x->sql->data();
    return nullptr;
}

// Adds the collections that hold this file to the list of the current pass. The membership test
// works on a linklist, so the vector is copied into one, extended there and copied back.
void* pic_baseresult(PictureOwner* x, intptr_t pass, intptr_t, intptr_t nf, char** fields) {
    if (pass < 0 || pass > 1 || nf < 1 || !fields[0]) return nullptr;
    t_linklist* l = linklist_new();
    // Marks the entries as plain data, so freeing the list does not try to free the symbols in it.
    linklist_flags(l, OBJ_FLAG_DATA);
    for (t_symbol* s : *x->lists[pass]) linklist_append(l, s);
    categoryowner_testcollectionmembership(&x->base.ob, sym(fields[0]), l);
    // The linklist already holds the earlier entries, so the vector is emptied first; otherwise
    // they would appear twice.
    x->lists[pass]->clear();
    for (long i = 0, n = long(linklist_getsize(l)); i < n; ++i)
        x->lists[pass]->push_back(static_cast<t_symbol*>(linklist_getindex(l, i)));
    object_free(l);
    return nullptr;
}

// Both lists are sorted, not just the visible one, because the option can switch between them
// later.
void* pic_finalize(PictureOwner* x) {
    x->done = true;
    sort_symbols(*x->lists[0]);
    sort_symbols(*x->lists[1]);
    return nullptr;
}

void* pic_filtertab(PictureOwner* x, t_dictionary** out) {
    std::vector<std::string> labels{str_tr("All")};
    for (t_symbol* s : selected(x)) {
        // "All" counts towards the limit, so at most 99 collections get a tab.
        if (labels.size() >= 100) break;
        labels.emplace_back(s->s_name);
    }
    *out = tabs_from_labels(labels);
    return nullptr;
}

// Tab 0 is "All" and gives an empty dictionary, meaning no restriction; tab n stands for entry n -
// 1 of the selected list. Tab 3, for example, names l[2].
void* pic_ouc(PictureOwner* x, intptr_t tab, intptr_t, t_dictionary** out) {
    const auto& l = selected(x);
    *out = tab > 0 && tab <= intptr_t(l.size()) ? category_dictionary(l[size_t(tab - 1)]->s_name) : dictionary_new();
    return nullptr;
}

// Selects the file name first and the path second, the order in which pic_filter reads the fields.
void* pic_query(PictureOwner* x, t_symbol* text, t_dictionary*, char** sql) {
    char name[CATEGORYOWNER_CONDITION_MAX];
    char factory[256];
    categoryowner_setfiltercondition(name, "_filename", text, 0);
    // Follows the owner's option here, whereas the base passes cover both settings.
    categoryowner_setfactorycontentcondition(factory, x->factory);
    if (x->video)
        *x->sql = std::string("SELECT DISTINCT _filename, _path FROM _things WHERE _kind IS 'moviefile' ") + name + " " +
                  factory + " AND _path NOT LIKE '%lesson%' AND _status = '' ORDER BY _filename";
    else
        *x->sql = std::string("SELECT DISTINCT _filename, _path FROM _things WHERE (_filename IS NOT NULL AND (_status "
                              "IS '') AND _kind NOT IN ('folder', 'application')) AND (_kind IN ('imagefile', "
                              "'vectorimagefile')) ") +
                  name + " " + factory + " ORDER BY _filename";
    *sql = x->sql->data();
    return nullptr;
}

// Decides row by row what is shown. skip starts as 1, so each early return drops the row, and the
// other outputs are set only for a row that passes. The metadata dictionary is new for each row
// and is handed to the caller.
void* pic_filter(PictureOwner* x, intptr_t, intptr_t nf, char** fields, t_dictionary* extra, char** displayname,
                 char* skip, t_dictionary** metadata, t_symbol** kind) {
    *skip = 1;
    const char* file = nf > 0 && fields[0] ? fields[0] : "";
    const char* path = nf > 1 && fields[1] ? fields[1] : "";
    if (x->video) {
        // The name must resolve to a file on the search of the full path; folder and name are not
        // used beyond that test.
        std::string full = std::string(path) + "/" + file;
        short folder = 0;
        char name[MAX_FILENAME_CHARS];
        if (path_frompathname(full.c_str(), &folder, name) != 0) return nullptr;
    }
    // An empty category means all files, so the membership test is left out.
    std::string cat = extra_category(extra);
    if (!cat.empty() && !categoryowner_isfileincollection(sym(file), sym(cat.c_str()))) return nullptr;
    // The function is a weak symbol, so its address can be null and must be tested before the
    // call.
    if (!x->video && (!jgraphics_image_file_supported || !jgraphics_image_file_supported(file))) return nullptr;
    *skip = 0;
    *x->shown = cut_lastdot(file);
    *displayname = x->shown->data();
    *kind = sym(x->video ? "moviefile" : "imagefile");
    t_dictionary* m = dictionary_new();
    dictionary_appendstring(m, sym("path"), path);
    *metadata = m;
    return nullptr;
}

// Shows the name, the size of an image if known, and the path. pic_filter puts just the path into
// the metadata, so the size appears only if "dimensions" has been added since.
void* pic_makedetails(PictureOwner* x, t_dictionary* entry, const char** text, char* mustfree) {
    *mustfree = 0;
    std::string out = "<b>" + markup_escape(entry_text(entry, "filename").c_str()) + "</b> ";
    t_dictionary* m = entry_metadata(entry);
    long ac = 0;
    t_atom* av = nullptr;
    // Two values are needed, width before height: 640 and 480 become "(640 x 480)".
    if (!x->video && m && dictionary_getatoms(m, sym("dimensions"), &ac, &av) == 0 && ac >= 2)
        out += "(" + std::to_string(atom_getlong(av)) + " x " + std::to_string(atom_getlong(av + 1)) + ")";
    if (m && dictionary_hasentry(m, sym("path"))) out += "<br />" + markup_escape(entry_text(m, "path").c_str());
    *text = keep_details(*x->details, out);
    return nullptr;
}

void* pic_viewcontrol(PictureOwner* x, t_symbol** grid, t_symbol** list) {
    *grid = gensym_tr(x->video ? "View by Preview" : "View by Image");
    *list = gensym_tr("View by Name");
    return nullptr;
}

// Keeps the browser for the messages that pic_notify sends, and shows the owner's current setting
// in the new control.
void* pic_option_layout(PictureOwner* x, t_object* browser, t_object* patcher, t_object*, double* rect) {
    x->browser = browser;
    option_radio(&x->base.ob, patcher, rect, {3, 4, 24, 20, 22}, "Include Built-in Content", &x->radio,
                 &x->radiolabel);
    option_radio_set(x->radio, x->factory);
    return nullptr;
}

// Tries the possible senders in turn: collections first, then the video preview, and last the
// radio control.
void* pic_notify(PictureOwner* x, t_symbol*, t_symbol* msg, t_object* sender, void* data) {
    if (categoryowner_handlecollectionnotify(&x->base.ob, sender, msg, data)) {
        // While the browser is open its tab indexes still refer to the lists, so clearing them has
        // to wait for pic_close.
        if (x->closed) teardown(x);
        else x->pending = true;
        return nullptr;
    }
    if (x->video && videopreview_notify(x->preview, sender, msg, data)) return nullptr;
    if (msg != sym("modified") || !sender || sender != x->radio) return nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    if (object_getvalueof(sender, &ac, &av) != 0 || ac < 1 || !av) return nullptr;
    // Stored in the owner for its own queries and in the shared variable, from which the next
    // owner of this kind starts.
    x->factory = module_factory(x) = atom_getlong(av) != 0 ? 1 : 0;
    sysmem_freeptr(av);
    if (x->browser) {
        // The option changes the list of collections as well as the files, so the tabs are
        // refreshed in addition to the query.
        object_method(x->browser, sym("updatefiltertabs"));
        object_method(x->browser, sym("sendquery"));
    }
    return nullptr;
}

void free_box(PictureOwner* x, t_object*& o) { free_attached(&x->base.ob, o); }

// Stops the preview, carries out a postponed teardown, and saves the chosen results view under the
// key that pic_new reads.
void* pic_close(PictureOwner* x) {
    if (x->video) videopreview_close(x->preview);
    x->closed = true;
    if (x->pending) {
        x->pending = false;
        teardown(x);
    }
    if (t_dictionary* d = simpleprefs_dictionary()) dictionary_appendsym(d, sym(prefkey(x)), x->base.results_classname);
    free_box(x, x->radio);
    free_box(x, x->radiolabel);
    return nullptr;
}

// Applies to videos alone. The owner makes itself the view's image supplier, which is why
// supplyimage and playpreview are among its messages.
void* pic_customize(PictureOwner* x, t_object* view) {
    if (!view || !x->video) return nullptr;
    videopreview_make(x->preview, &x->base.ob);
    // The same 120 is set in pic_imagedimensions; the two should change together so that previews
    // fit their cells.
    object_attr_setlong(view, sym("itemsize"), 120);
    object_attr_setobj(view, sym("imagesupplier"), &x->base.ob);
    object_attr_setlong(view, sym("playpreview"), 1);
    return nullptr;
}

void* pic_supplyimage(PictureOwner* x, intptr_t index, t_symbol* file, t_symbol* path, t_object** surface) {
    *surface = videopreview_supplyimage(x->preview, long(index), file, path);
    return nullptr;
}

void* pic_playpreview(PictureOwner* x, t_object* grid, intptr_t index, t_symbol* file, t_symbol* path, intptr_t start) {
    videopreview_play(x->preview, grid, long(index), file, path, start != 0);
    return nullptr;
}

// Ignores the dimensions passed in and keeps the fixed preview size.
void* pic_imagedimensions(PictureOwner* x, intptr_t, intptr_t) {
    videopreview_setsize(x->preview, 120);
    return nullptr;
}

void pic_free(PictureOwner* x) {
    // Undoes the attachment made in pic_new, before any of the members that pic_notify uses are
    // deleted.
    if (t_object* m = collection_getmanager()) object_detach_byptr(x, m);
    free_box(x, x->radio);
    free_box(x, x->radiolabel);
    videopreview_free(x->preview);
    delete x->lists[0];
    delete x->lists[1];
    delete x->sql;
    delete x->details;
    delete x->shown;
}

// Shared constructor for both kinds; the flag picks the class, the labels and whether a preview is
// made.
t_object* pic_new(bool video) {
    auto* x = static_cast<PictureOwner*>(object_alloc(video ? s_video : s_image));
    if (!x) return nullptr;
    if (video) owner_setup(&x->base, 20, 60, "Videos", "videos", "kind:video factory:true", "videofile");
    else owner_setup(&x->base, 20, 60, "Images", "image files", "kind:image factory:true", "imagefile");
    // Must come before module_factory and prefkey are called below, as both read it.
    x->video = video;
    x->base.multiselect = video ? 1 : 0;
    x->lists[0] = new std::vector<t_symbol*>;
    x->lists[1] = new std::vector<t_symbol*>;
    x->factory = module_factory(x);
    x->done = x->closed = x->pending = false;
    x->browser = x->radio = x->radiolabel = nullptr;
    x->sql = new std::string;
    x->details = new std::string;
    x->shown = new std::string;
    x->preview = video ? videopreview_new() : nullptr;
    t_symbol* rc = nullptr;
    t_dictionary* prefs = simpleprefs_dictionary();
    // A missing or empty preference falls back to the grid view.
    if (prefs && dictionary_getsym(prefs, sym(prefkey(x)), &rc) == 0 && rc && rc->s_name[0])
        x->base.results_classname = rc;
    else
        x->base.results_classname = sym("photogrid");
    // Collection changes reach pic_notify through this attachment.
    if (t_object* m = collection_getmanager()) object_attach_byptr(x, m);
    return &x->base.ob;
}

} // namespace

void pictures_owner_defineprefs(bool video) {
    static bool done[2] = {false, false};
    // Can be called ahead of the class setup, which calls it again; the flag for each kind,
    // indexed by false or true, keeps an option from being defined twice.
    if (done[video]) return;
    done[video] = true;
    if (video)
        preferences_defineoption("videobrowser_factorycontent", "Video Browser Built-in Content", "interface",
                                 &s_videofactory, nullptr, 0);
    else
        preferences_defineoption("imagesbrowser_factorycontent", "Images Browser Built-in Content", "interface",
                                 &s_imagefactory, nullptr, 0);
}

namespace {

// Sets up one class per kind. s refers to the variable of that kind, so the test and the
// assignment below work for either.
void pic_initclass(bool video) {
    t_class*& s = video ? s_video : s_image;
    if (s) return;
    pictures_owner_defineprefs(video);
    t_class* c = owner_class_new(video ? "video_categoryowner" : "image_categoryowner", long(sizeof(PictureOwner)),
                                 (method)pic_free, OWNER_DETAILS | OWNER_RESULTSCLASS);
    if (!c) return;
    owner_addmethod(c, "basequery", (void*)pic_basequery);
    owner_addmethod(c, "baseresult", (void*)pic_baseresult);
    owner_addmethod(c, "finalize", (void*)pic_finalize);
    owner_addmethod(c, "filtertab", (void*)pic_filtertab);
    owner_addmethod(c, "ouc_dictionary", (void*)pic_ouc);
    owner_addmethod(c, "query", (void*)pic_query);
    owner_addmethod(c, "filter", (void*)pic_filter);
    owner_addmethod(c, "makedetails", (void*)pic_makedetails);
    owner_addmethod(c, "viewcontrol", (void*)pic_viewcontrol);
    owner_addmethod(c, "option_layout", (void*)pic_option_layout);
    owner_addmethod(c, "notify", (void*)pic_notify);
    owner_addmethod(c, "close", (void*)pic_close);
    owner_addmethod(c, "createpreviewcomponent", (void*)owner_nopreview);
    // These messages depend on the preview object, which image owners do not have.
    if (video) {
        owner_addmethod(c, "results_customize", (void*)pic_customize);
        owner_addmethod(c, "supplyimage", (void*)pic_supplyimage);
        owner_addmethod(c, "playpreview", (void*)pic_playpreview);
        owner_addmethod(c, "imagedimensions", (void*)pic_imagedimensions);
    }
    // Assigned before registration, since pic_new allocates from it.
    s = c;
    // The unary plus turns each lambda into a plain function pointer; the two lambdas have
    // different types and could not otherwise share one conditional expression.
    owner_register(c, video ? "browser_video" : "browser_images",
                   video ? +[](t_symbol*, t_symbol*) { return pic_new(true); }
                         : +[](t_symbol*, t_symbol*) { return pic_new(false); });
}

} // namespace

void image_owner_initclass() { pic_initclass(false); }
void video_owner_initclass() { pic_initclass(true); }

} // namespace kel::browser
