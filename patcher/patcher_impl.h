// Private parts of the patcher layer shared by its source files.
#ifndef KEL_PATCHER_IMPL_H
#define KEL_PATCHER_IMPL_H

#include "patcher/jpatcher.h"
#include "patcher/kel_idtable.h"
#include "patcher/kel_inlinevec.h"
#include "patcher/kel_linkedlist.h"
#include "sched/kel_qelem.h"

#include <atomic>
#include <initializer_list>
#include <list>
#include <string>
#include <unordered_map>
#include <memory>
#include <vector>

// A handler of any signature, as the kernel's method tables hold it.
#define KEL_METHOD(fn) ((method)(void (*)(void))(fn))

struct _xpcoll;
struct _xpcentry;

namespace kelpatch {

// Around making a patcher's boxes from a dictionary: boxes without a style of their own
// share their font fields' inherited reading (jbox_text.cpp). Nestable.
void style_refresh_memo_begin();
void style_refresh_memo_end();


// The full name of a file given as (name, folder); folder 0 is the name as given.
bool resolve_file(const char* name, short path, std::string& out);

// The patcher layer's symbols (filled by jpatcher_syms_init).
#define X(var, text) extern t_symbol* var;
#include "patcher/jpatcher_syms_vars.def"
#undef X

// Further names used here that the layer's list does not hold.
struct Names {
    t_symbol *empty, *nobox, *boxns, *newobj, *newex, *inlet, *outlet, *jbogus, *juibogus, *dictionary;
    t_symbol *pound_P, *pound_B, *pound_N, *pound_PD, *realclass, *text, *boxes, *lines, *patchline;
    t_symbol *source, *destination, *order, *midpoints, *disabled, *fileversion, *classnamespace;
    t_symbol *openrect, *defrect, *default_fontname, *default_fontsize, *default_fontface, *gridonopen;
    t_symbol *gridsnaponopen, *objectsnaponopen, *statusbarvisible, *lefttoolbarpinned, *toptoolbarpinned;
    t_symbol *righttoolbarpinned, *bottomtoolbarpinned, *toolbars_unpinned_last_save, *tallnewobj;
    t_symbol *boxanimatetime, *imprint, *enablehscroll, *enablevscroll, *devicewidth, *description;
    t_symbol *digest, *tags, *style, *subpatcher_template, *showrootpatcherontab, *helpsidebarclosed;
    t_symbol *workspacedisabled, *isolateaudio, *globalpatchername, *defaultfocusbox, *dependency_cache;
    t_symbol *openinpresentation, *toolbarid, *box_key, *p, *comment, *index, *numinlets, *numoutlets;
    t_symbol *outlettype, *loadbang, *closebang, *freebang, *preset, *loadmess, *patcherargs;
    t_symbol *appendtodictionary, *jsave, *patchlineupdate, *assist, *bgcolor, *linecount;
    t_symbol *patching_position, *arguments, *vol, *donewobj, *noeval, *save, *frozen_box_attributes;
    t_symbol *box_pound, *bang, *sym_int, *sym_float, *list, *anything, *aftersnapshotrestore;
    t_symbol *jpatchline_cls, *jpatcher_classfactory, *getindex, *subpatcher_sym, *prototypename;
    t_symbol *annotation, *hint, *orderfront, *instance_attributes, *kelclass;
};
// Asked a few hundred thousand times loading a large patcher: read in place once made.
extern std::atomic<const Names*> g_names;
const Names& names_make();
inline const Names& names() {
    const Names* n = g_names.load(std::memory_order_acquire);
    return n ? *n : names_make();
}
// The next name of a document without a file ("Untitled1", "Untitled2" ...).
t_symbol* next_untitled_name();

// Private record of a box: its inlets and outlets and bookkeeping.
// The cords with an end at one box.
using CordList = InlineVec<t_jpatchline*, 2>;

struct BoxExtra {
    InlineVec<void*, 2> inlets;      // connection targets: an object (its first inlet) or a kernel inlet
    InlineVec<void*, 2> outlets;     // kernel outlets
    // The cords with an end at this box, as its patcher indexes them (see cords_at): kept
    // here rather than in a map of the patcher's, a large patcher's cheapest place.
    CordList cords;
    ListLinks<t_jbox> links;        // its place in its patcher's boxes (while linked)
    long marks = 0;
    t_symbol* text = nullptr;        // the typed text of an object box
    bool linked = false;
    bool creation_failed = false;
    bool noinlet = false;            // the first inlet is not the object itself
    bool left_to_exit = false;       // an ending process does not free it (see jpatcher_setprocessending)
    // What few boxes have, made when first needed (a large patcher holds many boxes).
    struct Rare {
        std::vector<t_symbol*> frozen_pendingattrs;    // names frozen when the box was saved, marked when ready
        t_dictionary* saved_attrattrs = nullptr;  // saved attribute-attributes, applied when ready
        t_symbol* jspainterfile = nullptr;        // kept for saving even when no painter class exists
        t_dictionary* kept = nullptr;             // placeholder: the dictionary it was made from
        t_symbol* realclass = nullptr;            // placeholder: the class it stands for
        void* port = nullptr;                     // inlet and outlet boxes: the port the outer box shows
        t_jrgba colours[2]{};                     // object boxes: background and text as set (0 0 0 0 unset)
        char outline = 0;
        // The box's progress, which the views' bars read while it is shown.
        double progress = 0;
        bool progressShown = false;
    };
    std::unique_ptr<Rare> rare;
    Rare& rare_make() {
        if (!rare) rare = std::make_unique<Rare>();
        return *rare;
    }
    void* port() const { return rare ? rare->port : nullptr; }
    t_symbol* realclass() const { return rare ? rare->realclass : nullptr; }
};
// One 128-byte block for each box, and none for its lists of up to two inlets, outlets and
// cords: the fields every box has, the few in Rare.
static_assert(sizeof(BoxExtra) <= 120, "every box's record grew past its memory block");
BoxExtra* extra(t_jbox* b);
inline ListLinks<t_jbox>* box_links(t_jbox* b) { return &static_cast<BoxExtra*>(b->reserved2)->links; }
using BoxOrder = LinkedList<t_jbox, box_links>;

// An error shown in the patcher's window until it is dismissed.
struct ObtrusiveError {
    t_object* object = nullptr;
    t_object* owner = nullptr;
    long param = 0;
    std::string message, linktext, hyperlink, dontshowid;
    bool has_link = false, has_hyperlink = false, has_dontshowid = false;
};

// What few patchers need, made on first use: their errors, the variable objects that
// follow their names, and what they keep for their views while they have none.
struct ViewState {
    std::vector<ObtrusiveError> errors;
    std::vector<t_object*> pvars;                    // in the order they registered
    t_object* tab = nullptr;                         // the patcher's own tab record
    std::vector<t_object*> tabs;                     // the tab records its window shows, sorted
    bool tablist = false;
    double offset[2] = {0, 0};                       // where pasted and duplicated boxes land, shifted
    double box_scale = 1, font_scale = 1;
    struct VisMessage {
        t_symbol* selector;
        std::vector<t_atom> atoms;
        std::vector<t_object*> owned;   // freed with the message (monikers)
    };
    std::vector<VisMessage> vis_queue;
    double zoomfactor = 1.0;
    long legacy_linecount = 0;
    t_symbol* legacy_fontname = nullptr;
    long legacy_fontnumber = 0;
    double legacy_fontsize = 0;
    char window_update[2] = {0, 0};
    bool editedabstraction = false;                  // "allowmod": edits of an abstraction are allowed
    t_object* assoc = nullptr;                       // "setassoc": the object the patcher belongs to
    ~ViewState() {
        for (auto& m : vis_queue)
            for (t_object* o : m.owned) object_free(o);
    }
};

// What a cord holds beyond its record (its path among it, jpatchline_geometry.cpp): made at
// its first drawing or first setting of its own; until then it reads as these defaults.
struct CordMore {
    t_jrgba color{0.2, 0.2, 0.2, 1.0};
    double straightthresh = 6.0;
    t_object* wiretap = nullptr;    // the cord's watchpoint, owned, or null
};
CordMore* cord_more(t_jpatchline* l);   // made when missing
inline const CordMore& cord_more_read(const t_jpatchline* l) {
    static const CordMore defaults;
    return l->impl ? *static_cast<const CordMore*>(l->impl) : defaults;
}
inline t_object* cord_wiretap(const t_jpatchline* l) { return cord_more_read(l).wiretap; }

// A cord's place in its patcher's list of cords.
inline ListLinks<t_jpatchline>* cord_links(t_jpatchline* l) {
    static_assert(sizeof(l->listlinks) == sizeof(ListLinks<t_jpatchline>), "a cord's links fill its room");
    return reinterpret_cast<ListLinks<t_jpatchline>*>(l->listlinks);
}
using CordOrder = LinkedList<t_jpatchline, cord_links>;

// Private record of a patcher.
struct PatcherImpl {
    BoxOrder boxes;                                  // head: the box linked most recently
    IdTable ids;                                     // every box by id
    std::unordered_map<t_symbol*, t_jbox*> varnames; // boxes by scripting name
    CordOrder lines;                                 // head: the cord linked most recently
    // The cords at each box (either end), oldest first, so no cord search scans the patcher.
    std::unordered_map<t_jbox*, CordList> cords_at;
    std::unordered_map<t_symbol*, t_symbol*>* namechanges = nullptr;
    // Subpatcher ports, in the order of their boxes' x position.
    std::vector<t_jbox*> inlet_boxes;
    std::vector<t_jbox*> outlet_boxes;
    long max_id_number = 0;
    t_dictionary* kept_keys = nullptr;               // unknown patcher keys, saved back
    t_dictionary* snippetinfo = nullptr;             // of a patcher opened from a snippet file
    bool owns_project = false;                       // an embedded device project, freed with it
    short relbase = 0;                               // while a device is saved: its folder, for relative paths
    // Boxes whose text is longer than a box holds are left out when the file is read; their
    // entries and their cords' entries are written back as they were (their ids stay taken).
    std::vector<t_dictionary*> kept_boxes, kept_lines;
    std::vector<t_symbol*> kept_box_ids;
    // Toolbar items this patcher leaves out of, or adds to, its window's toolbars.
    std::vector<t_symbol*> toolbar_exclusions, toolbar_additions;
    t_object* nextloadbang = nullptr;                // the load-bang queue's link
    std::vector<t_object*> views;                    // in the order they were linked
    t_jrgba locked_bgcolor{1.0, 1.0, 1.0, 1.0};
    t_jrgba editing_bgcolor{0.93, 0.93, 0.93, 1.0};
    // Cord colours the patcher was given; alpha < 0 means unset, so painting keeps Kel's defaults.
    t_jrgba default_plcolor{0, 0, 0, -1}, default_sigplcolor{0, 0, 0, -1};
    t_jrgba default_matrixplcolor{0, 0, 0, -1}, default_multichannelplcolor{0, 0, 0, -1};
    t_jrgba locked_iocolor{0.45, 0.45, 0.45, 1.0};
    t_jrgba unlocked_iocolor{0.33, 0.33, 0.33, 1.0};
    bool dragging = false;                           // between a view's "startdrag" and "enddrag"
    void* movetinges = nullptr;                      // the other views' tinges while a view moves boxes
    t_jpatchline* legacy_lastline = nullptr;         // the cord a "connect" message made last
    // While a document's cords are made, outlets are put in order once at the end rather
    // than again for every cord (a fan-out of N cords would cost N sorts).
    bool sorts_deferred = false;
    std::vector<std::pair<t_jbox*, void*>> deferred_sorts;
    // Point queries scan the boxes' rectangles front to back from one block, made on the
    // first query and again after any edit (edits counts them, also while constructing).
    struct RectEntry {
        t_rect r;
        t_jbox* b;
    };
    unsigned long edits = 1;
    unsigned long rects_edits = 0;
    bool rects_presentation = false;
    std::vector<RectEntry> rects;
    std::unique_ptr<ViewState> viewstate;
    t_filewatcherclient* watchclient = nullptr;      // the share of the watcher of the patcher's file
    void* mixer_qelem = nullptr;                     // "makemixerpatcherowner" runs on the main thread
    ViewState& views_state() {
        if (!viewstate) viewstate = std::make_unique<ViewState>();
        return *viewstate;
    }
    void* ops = nullptr;                             // marks, logs and listeners, made on first use
    t_object* controller = nullptr;                  // made when first asked for
    // Runs the boxes' pending redraws on the main thread; made with the first view.
    t_sysqelem* redrawq = nullptr;
};
PatcherImpl* impl(t_jpatcher* p);
// The cords linked at a box, oldest first (empty for none).
const CordList& cords_at(t_jpatcher* p, t_jbox* b);
// Between these, outlets whose cords change are put in order once, at the second call.
void defer_outlet_sorts(t_jpatcher* p);
void run_deferred_outlet_sorts(t_jpatcher* p);
// kel_hooks outlet_changed: the cords leaving an outlet hear that its links changed.
void kel_patchline_outlet_changed(t_outlet* o);

bool class_has_noinlet(void* object);

// The application's version: major, minor, revision.
constexpr long kVersionMajor = 0, kVersionMinor = 1, kVersionRevision = 0;

t_jbox* make_placeholder_quietly(t_jpatcher* p, t_symbol* cls, t_dictionary* bd);
// True once after a box constructor refused with a reason of its own.
bool take_refused_quietly();
void mark_class_noinlet(t_class* c);
// The patcher's "arguments" (what its '#' placeholders stand for); empty when none.
std::vector<t_atom> patcher_arguments(t_jpatcher* p);
// Puts the patcher's arguments in place of the '#' placeholders of the atoms; true
// when something changed.
bool replace_pound_args(t_jpatcher* p, long ac, t_atom* av);
// The same in every entry of the dictionary, nested dictionaries too.
void replace_pound_args_in(t_jpatcher* p, t_dictionary* d);

// Problems with the document being loaded go to the console under its name.
// Outside a load nothing is posted (probing a dictionary is not an error).
struct LoadReport {
    explicit LoadReport(const char* what);
    ~LoadReport();
    LoadReport(const LoadReport&) = delete;
    LoadReport& operator=(const LoadReport&) = delete;
    const char* what;
    long problems = 0;
    LoadReport* outer;
};
// "patcher file NAME: PROBLEM \"KEY\"" for the load under way.
void note_bad_value(t_symbol* key, const char* problem);

// The whole text of a patcher file and what its holder does as it is read: progress
// is told how far the parse has gone (null: the text has been scanned once through),
// done that the text is no longer needed.
struct DocumentText {
    const char* data;
    size_t size;
    void (*progress)(const char* upto, void* ctx);
    void (*done)(void* ctx);
    void* ctx;
};
t_jpatcher* load_document_text(const DocumentText& text, const char* what);

// Current document depth while patchers are built (top level is 1).
int& load_depth();

// Classes of the layer.
t_class* jpatcher_class();
t_class* jpatchline_class();
void jpatcher_initclass();
void jpatchline_initclass();
void jnewobj_initclass();
// The inlet and outlet boxes and their ports.
void jinout_initclass();
// The 1-based index an inlet or outlet box shows, refreshed (0 at top level).
long jinout_paintindex(t_jbox* b);
void jbogus_initclass();
void classfactory_initclass();

// Box helpers.
bool jbox_is_placeholder(t_jbox* b);
t_jpatcher* jnewobj_subpatcher(t_jbox* b);
// What an object box saves of its held object and gives back when it is made again.
void jnewobj_save_held(t_object* held, t_dictionary* d);
void jnewobj_restore_held(t_jbox* b, t_object* held, t_dictionary* bd);
void jpatcher_port_boxes_changed(t_jpatcher* p);
void jpatcher_update_lines_for_box(t_jpatcher* p, t_jbox* b);
void jpatcher_note_edit(t_jpatcher* p);
void jpatcher_disable_outlets_of(t_object* sender);
// The patcher's marks, logs and listeners go with it.
void jpatcher_ops_forget(t_jpatcher* p);
bool jpatcher_in_bulkupdate(t_jpatcher* p);
// A freed box leaves the new-objects log.
void jpatcher_ops_box_gone(t_jpatcher* p, t_jbox* b);
void jpatcher_deps_forget(t_jpatcher* p);
// Attribute getters: room for n atoms in what the caller gave, or a fresh block it frees.
bool attr_room(long* ac, t_atom** av, long n);
t_kel_err attr_put_doubles(long* ac, t_atom** av, std::initializer_list<double> v);
t_kel_err attr_put_long(long* ac, t_atom** av, t_atom_long v);
t_kel_err attr_put_sym(long* ac, t_atom** av, t_symbol* s);
void jpatchline_addattributes(t_class* c);
// The patcher file "WORD.kelpat" found along the search path, loaded for an object box; null when none.
t_jpatcher* load_abstraction(t_symbol* word, long argc, t_atom* argv);
// The patcher files being read now, outermost first (by file name and folder): a box
// refuses to load a file that is being read around it.
struct ReadingFile {
    ReadingFile(const char* name, short path);
    ~ReadingFile();
    ReadingFile(const ReadingFile&) = delete;
    ReadingFile& operator=(const ReadingFile&) = delete;
    static bool contains(const char* name, short path);
    // The folders of the files being read, innermost first.
    static std::vector<short> folders();
};
// The folder of a document being read, or of the patcher a box is made in, is the default
// path meanwhile, so that the files beside it are found first; the previous default comes
// back at the end. A folder that is already the default, or none, changes nothing.
class DefaultPathScope {
public:
    explicit DefaultPathScope(short folder);
    ~DefaultPathScope();
    DefaultPathScope(const DefaultPathScope&) = delete;
    DefaultPathScope& operator=(const DefaultPathScope&) = delete;

private:
    short before_ = 0;
    bool changed_ = false;
};
// A text typed into an object box: its first word joins the history of typed names and
// the whole text the recent texts of the patcher's name space.
void jnewobj_record_typed(t_jbox* b, const char* text);
// The text a retyped object box takes: its first word's substitution, else the text itself.
const char* jnewobj_substituted(const char* text);
// The folder of the nearest patcher, from p outwards, that was read from a file (0: none).
short document_folder(t_jpatcher* p);
// A patcher file loaded to live inside a box: not one of the loader's open documents.
t_object* load_patcher_inside(const char* name, short path, long argc, t_atom* argv);
// Watching the patcher's own file (started when it is loaded from or saved to one).
void jpatcher_watchfile(t_jpatcher* p);
void jpatcher_unwatchfile(t_jpatcher* p);
// After a save to the patcher's own file: every other patcher showing it is told.
void jpatcher_savedownfile(t_jpatcher* p);
// Makes the box again from its own record, keeping its id, place and cords; the new box.
t_jbox* jbox_reload(t_jbox* b);
// The patcher class's messages of its own (legacy editing, colours, permissions, queries).
void jpatcher_addmessages(t_class* c);
// The patcher's own tab record goes; tabs shown in its window forget it.
void jpatcher_tabs_forget(t_jpatcher* p);
// The patcher class's attribute table.
void jpatcher_addattributes(t_class* c);
// The project and collective a patcher holds: messages, attributes, and letting go at free.
void jpatcher_addprojectmessages(t_class* c);
void jpatcher_project_forget(t_jpatcher* p);
// The entry of a device's collective that holds its top patcher: the one marked main,
// else its first patcher text; null when it has none.
::_xpcentry* collective_main_patcher(::_xpcoll* c);
// A default cord colour given to the patcher by name; null when it was never set.
const t_jrgba* jpatcher_givencordcolour(t_jpatcher* p, t_symbol* name);
// While one lives (outermost on its thread), what classes' attributes say about
// saving is read once per class: a patcher save holds one.
class AttrSaveScope {
public:
    AttrSaveScope();
    ~AttrSaveScope();
    AttrSaveScope(const AttrSaveScope&) = delete;
    AttrSaveScope& operator=(const AttrSaveScope&) = delete;

private:
    bool outer_ = false;
};

// "script replace": the named box gives way to the one the message makes.
void script_replace(t_jpatcher* p, t_jbox* old, t_symbol* name, t_symbol* selector, long ac, t_atom* av);
// The lines "listfiles" writes, heading first.
long listfiles_lines(t_jpatcher* p, std::vector<std::string>* out);
// The patcher class's "replace", old creation messages, "allowmod" and "listfiles".
void jpatcher_addreplacemessages(t_class* c);
void jpatcher_addtoolbarmessages(t_class* c);
// The table of global patcher names ("globalpatchername").
void jpatcher_globalnames_init();
t_kel_err globalpatchername_set(t_jpatcher* p, long ac, t_atom* av);
void jpatcher_globalnames_forget(t_jpatcher* p);
// The cord's shape: its messages and attributes, and its private record going with it.
void jpatchline_addgeometry(t_class* c);
void jpatchline_geometry_free(t_jpatchline* l);
void jpatchline_addpainting(t_class* c);
void jpatchline_paint_forget(t_jpatchline* l);
// The event probe's serial at plug-in, and its stop (at unplugging and freeing).
void jpatchline_eventprobe_plugged(t_jpatchline* l);
void jpatchline_eventprobe_stop(t_jpatchline* l);
// The cord's animations (jpatchline_animation.cpp): its "animate" method; what a path is
// built with (t1 the curve's settling, t2 how far a loose end has come from the anchor);
// the wiggle of a connection completed with an animation length, anchored where the loose
// end was; and the length a connection made now is animated over (0 outside user events).
void jpatchline_addanimation(t_class* c);
struct AnimationInputs {
    double t1 = 1, t2 = 1, anchorx = 0, anchory = 0;
    bool curved = false, animated = false, growsstart = false, growsend = false;
};
AnimationInputs jpatchline_animation_inputs(t_jpatchline* l);
void jpatchline_connect_animation(t_jpatchline* l, double length, bool hasAnchor, double ax, double ay, bool grewEnd);
double jpatchline_wiggletime();
// The object box's completion and class information messages.
void jnewobj_addcompletion(t_class* c);
// Installs the patcher's side of the kernel's obtrusive errors.
void jpatcher_replace_init();

// The script painter file of a box (its painter's, else the name kept for saving), or null.
t_symbol* jbox_painterfile(t_jbox* b);

// The attributes common to every box class.
void jbox_addattributes(t_class* c, bool color);
void jbox_addtextjustification(t_class* c);

// The value bound to a symbol, saved and restored around a scope.
struct Binding {
    t_symbol* s;
    void* old;
    Binding(t_symbol* sym, void* value) : s(sym), old(sym->s_thing) { sym->s_thing = value; }
    ~Binding() { s->s_thing = old; }
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;
};

// The boxes take this stacking order, back to front (boxes not named end up behind them).
void jpatcher_setboxorder(t_jpatcher* p, const std::vector<t_jbox*>& back_to_front_order);
// A box rectangle brought within the canvas's bounds: coordinates and sizes past them
// (or not numbers) would overflow the window layer's integer positions.
void clamp_to_canvas(t_rect& r);
// Boxes about to go leave their groups through the patcher's controller (groups left
// with fewer than two members are deleted).
t_kel_err jboxgroup_freegroups_forboxes(t_jpatcher* p, t_object* view, long count, t_atom* boxes);
// Files Kel writes for itself and reads back as outside input: the text of a regular
// file (no link) of at most max bytes; and a whole text put in place of a file at once
// (written beside it, then renamed), so a crash while writing leaves the old one whole.
bool read_file_bounded(const std::string& path, long max, std::string& out);
bool write_file_replacing(const std::string& path, const std::string& text);
// The patcher class's workspace messages.
void jpatcher_addworkspacemessages(t_class* c);
// Every open patcher that is not inside another, in the order they were made.
std::vector<t_jpatcher*> toplevel_patchers();
// Every patcher alive, in no particular order.
std::vector<t_jpatcher*> all_patchers();
// The patcher's controller goes with it; a save makes its history's top the saved step.
void jpatcher_controller_forget(t_jpatcher* p);
void jpatcher_controller_saved(t_jpatcher* p);
// Explicit dependencies: is it listed, and take it out (-1 when it was not there).
bool dependency_has(t_jpatcher* p, t_symbol* name, uint32_t type);
t_kel_err dependency_remove(t_jpatcher* p, t_symbol* name, uint32_t type);
// The groups touching the boxes as "boxgroups".
t_kel_err jboxgroup_appendgroupsforboxes(t_jpatcher* p, t_dictionary* d, long count, t_atom* boxes);

// Atoms that share no object with the source: each object is cloned ("object_clone",
// dictionaries by dictionary_clone); one that cannot be becomes the empty symbol.
void cloneatoms(std::vector<t_atom>& out, long ac, const t_atom* av);
// An invocation that owns clones of the atoms; the caller keeps its own.
struct _invocation* invocation_new_copy(t_object* target, t_symbol* selector, long ac, const t_atom* av);

} // namespace kelpatch

#endif
