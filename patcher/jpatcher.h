// The patcher document model: patchers, boxes, patch cords, the object box,
// subpatcher inlets and outlets, placeholders, and the accessor functions.
#ifndef KEL_JPATCHER_H
#define KEL_JPATCHER_H

#include "files/kel_dictfile.h"
#include "kernel/kel.h"
#include "patcher/patcher_deps.h"

KEL_BEGIN_C

struct _jpatcher;
struct _jpatchline;

// The box record every interface object embeds first. Field order and widths
// are shared with the plug-in bundles.
typedef struct _jbox {
    t_object b_ob;
    t_object* obex;
    struct _jpatcher* patcher;
    t_rect patching_rect;
    t_rect presentation_rect;
    t_symbol* varname;
    t_symbol* id;
    t_object* object;
    t_object* textfield;
    t_symbol* fontname;
    double fontsize;
    char* hint;
    t_jrgba color;
    void* reserved1;
    t_object* boxatoms;
    void* reserved2;          // the box layer's private record (inlets, outlets, marks)
    char redrawlevel;
    char hidden;
    char canhilite;
    char background;
    char ignoreclick;
    char bogus;
    char drawfirstin;
    char drawborder;
    char growy;
    char growboth;
    char nogrow;
    char drawinlast;
    char paintoverchildren;
    char mousedragdelta;
    char presentation;
    char drawiolocked;
    char draghilite;
    char drawbackground;
    char fontface;
    char opaque;
    char useimagebuffer;
    char noinspect;
    char editactive;
    char newobjtext;
    char state;
    char textjustification;
    char* annotation;
    t_symbol* prototypename;
    void* dropview;
} t_jbox;

// Box flag word of jbox_initclass and jbox_new.
enum {
    BOXFLAG_DRAWFIRSTIN = 0x1,
    BOXFLAG_NOBORDER = 0x2,
    BOXFLAG_DRAWINLAST = 0x4,
    BOXFLAG_NOGROW = 0x10,
    BOXFLAG_GROWY = 0x20,
    BOXFLAG_GROWBOTH = 0x40,
    BOXFLAG_IGNORECLICK = 0x80,
    BOXFLAG_CANHILITE = 0x100,
    BOXFLAG_BACKGROUND = 0x200,
    BOXFLAG_TEXTFIELD = 0x800,
    BOXFLAG_MOUSEDRAGDELTA = 0x1000,
    BOXFLAG_COLORATTR = 0x2000,
    BOXFLAG_BOXATOMS = 0x4000,
    BOXFLAG_DRAWIOLOCKED = 0x8000,
    BOXFLAG_DRAWBACKGROUND = 0x10000,
    BOXFLAG_NOINSPECT = 0x20000,
    BOXFLAG_FONTATTR = 0x40000,
    BOXFLAG_FIXWIDTH = 0x80000,
    BOXFLAG_TEXTJUSTIFICATIONATTR = 0x200000,
    BOXFLAG_LEGACYCOLOR = 0x400000,
    BOXFLAG_CONTAINEDVIEW = 0x800000,
    BOXFLAG_MULTITOUCH = 0x4000000,
};

// A box's drawing parameters, as its patcher's box look gives them.
typedef struct _jboxdrawparams {
    float d_inletheight;
    float d_inletoffset;
    float d_outletheight;
    float d_outletoffset;
    float d_unused;
    float d_cornersize;
    float d_borderthickness;
    t_jrgba d_bordercolor;
    t_jrgba d_boxfillcolor;
} t_jboxdrawparams;

// Box state bits.
// FIELDLATER: the box's text field is made when first asked for; ATOMSLATER: its boxatoms too.
enum {
    JBOX_STATE_READY = 1,
    JBOX_STATE_DEFERRED = 2,
    JBOX_STATE_VALIDATING = 4,
    JBOX_STATE_FIELDLATER = 8,
    JBOX_STATE_ATOMSLATER = 16
};

typedef struct _jpatcher t_jpatcher;
typedef struct _jpatchline t_jpatchline;

// The patcher's own record. Other code reaches it through the functions below.
struct _jpatcher {
    t_object p_ob;
    t_jbox* box;                 // the box that holds this patcher; null at top level
    t_rect rect;
    t_rect defrect;
    t_rect openrect;
    t_symbol* title;
    t_symbol* name;
    t_symbol* filename;
    long path;
    long next_object_number;
    t_symbol* patcherid;
    t_symbol* classnamespace;
    t_symbol* fontname;
    double fontsize;
    long fontface;
    double gridsize[2];
    long fileversion;
    char locked, noedit, abstraction, cansave, bglocked, freeing, unlinking_off;
    char presentation, openinpresentation, toolbarvisible, enablehscroll, enablevscroll;
    char gridonopen, gridsnaponopen, objectsnaponopen, statusbarvisible;
    char lefttoolbarpinned, toptoolbarpinned, righttoolbarpinned, bottomtoolbarpinned;
    char toolbars_unpinned_last_save, tallnewobj, imprint, showrootpatcherontab;
    char helpsidebarclosed, workspacedisabled, isolateaudio, freebang_done, visited;
    char legacy_loaded, constructing;
    long boxanimatetime;
    double devicewidth;
    t_symbol* description;
    t_symbol* digest;
    t_symbol* tags;
    t_symbol* style;
    t_symbol* subpatcher_template;
    t_symbol* globalpatchername;
    t_symbol* defaultfocusbox;
    t_symbol* toolbarid;
    long loadbang_serial;
    long saved_serial;           // change serial at the last successful save
    long change_serial;          // bumped by every edit after loading
    long temp_mark;
    t_object* parent_at_creation;
    t_object* box_at_creation;
    t_object* owner;
    t_jbox* newest;
    void* impl;                  // the lists and indexes, private to the patcher layer
    // Tab placement of its boxes, the device frame's height and flags read by name.
    double inlettargetwidth, inletscaleratio, inletinset;
    double deviceheight;
    char importing, save_frozen_text, showcpuusage, ishelpfile, lockededit, newviewdisabled, compiled;
    t_object* saver;             // saves the patcher in its own way ("goandsave")
    t_object* dspchain;          // the signal chain object this patcher holds a reference on
    t_object* project;           // the project it belongs to ("project"), attached to it
    t_object* collective;        // the collective it was loaded from, referenced while it lives
};

// Patch cord record.
struct _jpatchline {
    t_object l_ob;
    t_jpatcher* patcher;
    t_jbox* box1;
    t_atom_long outletnum;
    t_jbox* box2;
    t_atom_long inletnum;
    void* outlet;
    void* inlet;
    char disabled;
    char connected;
    char hidden;
    char owncolor;
    char mark;
    char straightstart;          // first midpoint aligned under the outlet
    char straightend;            // last midpoint aligned over the inlet
    int32_t last_order;
    int32_t nummidpoints;
    double* midpoints;           // x y pairs
    // Its colour, bend threshold, watchpoint and path (private): made at its first drawing
    // or first setting of its own, so a cord never drawn or changed stays this small.
    void* impl;
    void* listlinks[2];          // its place in its patcher's cords (private)
};

// ---- start-up ----
KEL_API void jpatcher_syms_init(void);
KEL_API void jpatcher_api_init(void);
KEL_API void jpatcher_registerfileformats(void);

// ---- patcher ----
KEL_API t_jpatcher* jpatcher_new(t_symbol* s, long argc, t_atom* argv);
KEL_API void jpatcher_initdefaults(t_jpatcher* p);
KEL_API t_kel_err jpatcher_fromdictionary(t_jpatcher* p, t_dictionary* d);
KEL_API t_kel_err jpatcher_pastefromdictionary(t_jpatcher* p, t_dictionary* d);
KEL_API t_kel_err jpatcher_newobject(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv, t_atom* rv);
KEL_API t_kel_err jpatcher_newpatchline(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv, t_atom* rv);
KEL_API t_jbox* jpatcher_makejuibogus(t_jpatcher* p, t_symbol* classname, t_dictionary* boxdict);
KEL_API t_kel_err jpatcher_appendtodictionary(t_jpatcher* p, t_dictionary* d);
KEL_API void jpatcher_appendappversiontodictionary(t_dictionary* d);
KEL_API t_kel_err jpatcher_saveto(t_jpatcher* p, t_object* view, const char* name, short path, long flags);
KEL_API t_symbol* jpatcher_getfiletype(t_jpatcher* p);
KEL_API uint32_t jpatcher_filetype(t_jpatcher* p);   // the file type as a four-character code
// "boxes" and "lines" of the document; with markedonly just what carries the current mark.
KEL_API t_kel_err jpatcher_doappendboxestodictionary(t_jpatcher* p, t_dictionary* d, long markedonly);
KEL_API t_kel_err jpatcher_doappendlinestodictionary(t_jpatcher* p, t_dictionary* d, long markedonly);
// "boxes" of just the boxes the atoms name (ids or monikers), earliest linked first.
KEL_API t_kel_err jpatcher_appendboxestodictionary(t_jpatcher* p, t_dictionary* d, long argc, t_atom* argv);
KEL_API t_kel_err jpatcher_savetohandle(t_jpatcher* p);
KEL_API t_kel_err jpatcher_saverovidevicetohandle(t_jpatcher* p);
KEL_API t_kel_err jpatcher_buildtohandle(t_jpatcher* p);
// Reads a patcher file and builds the patcher from it; null (with a console error) when it cannot.
KEL_API t_jpatcher* jpatcher_load(const char* name, short path);
// Builds a patcher from JSON text; `what` names the text in console errors.
KEL_API t_jpatcher* jpatcher_load_text(const char* text, size_t length, const char* what);
// From a document dictionary (its "patcher"), or from JSON text (compressed or not),
// named by the file name and folder given; arguments given become the patcher's own ("#1" …).
// Null with "patcher file %s missing patcher!" or "error parsing patcher file %s".
KEL_API t_jpatcher* jpatcher_load_fromdictionary(const char* filename, short path, t_dictionary* doc, long ac,
                                                 t_atom* av);
KEL_API t_jpatcher* jpatcher_load_fromdictionary_namespace(const char* filename, short path, t_dictionary* doc,
                                                           long ac, t_atom* av);
KEL_API t_jpatcher* jpatcher_load_frombuffer(const char* filename, short path, const char* text, long size, long ac,
                                             t_atom* av);
KEL_API t_jpatcher* jpatcher_load_frombuffer_namespace(const char* filename, short path, const char* text, long size,
                                                       long ac, t_atom* av);
KEL_API t_jpatcher* jpatcher_load_namespace(const char* filename, short path, long ac, t_atom* av);
// The loader's forms: the patcher's saved version is shown to the application object
// ("checkpatcherversion"); the prototype's entries go into the patcher's extra table.
struct _hashtab;
// The table the next patcher made takes as its obex prototype ("##nextobexprototype##"):
// setting it gives back the previous one, to be set again once the patcher is made.
KEL_API struct _hashtab* jpatcher_getnextobexprototype(void);
KEL_API struct _hashtab* jpatcher_setnextobexprototype(struct _hashtab* table);
KEL_API t_jpatcher* lowload_jpatcher_frombuffer(t_symbol* name, const char* text, long size);
KEL_API t_jpatcher* lowload_jpatcher_frombuffer_withobexprototype(t_symbol* name, const char* text, long size,
                                                                 struct _hashtab* prototype);
// Device data: the patcher of its "ptch" chunk (a patcher or a collective holding one).
KEL_API t_jpatcher* lowload_jpatcher_frombkld_data(t_symbol* name, const char* data, long size,
                                                   struct _hashtab* prototype);
// A device file read as its patcher, made a device with its project (null when unreadable).
KEL_API t_jpatcher* jpatcher_load_device(const char* name, short path);
// The "ptch" payload of a device file, in a new handle; 0 or -1.
KEL_API long loader_loadbkld_tohandle(const char* name, short path, t_handle* out);

KEL_API t_kel_err jpatcher_linkbox(t_jpatcher* p, t_jbox* b);
KEL_API t_kel_err jpatcher_unlinkbox(t_jpatcher* p, t_jbox* b);
KEL_API t_kel_err jpatcher_linkline(t_jpatcher* p, t_jpatchline* l);
KEL_API t_kel_err jpatcher_unlinkline(t_jpatcher* p, t_jpatchline* l);
KEL_API t_kel_err jpatcher_getboxes(t_jpatcher* p, long* count, t_atom** boxes);
KEL_API t_jbox* jpatcher_getnthobject(t_jpatcher* p, long index);
KEL_API t_jbox* jpatcher_getboxfromid(t_jpatcher* p, t_symbol* id);
KEL_API t_symbol* jpatcher_newobjid(t_jpatcher* p);
KEL_API t_symbol* jpatcher_getnamechange(t_jpatcher* p, t_symbol* id);
KEL_API void jpatcher_appendnamechange(t_jpatcher* p, t_symbol* from, t_symbol* to);
KEL_API t_jbox* jpatcher_getnamedbox(t_jpatcher* p, t_symbol* varname);
// The object the patcher is associated with ("setassoc"), or null.
KEL_API t_object* jpatcher_getassoc(t_jpatcher* p);
KEL_API t_jpatchline* jpatcher_getpatchline(t_jpatcher* p, t_jbox* src, long outlet, t_jbox* dst, long inlet);
KEL_API t_jbox* jpatcher_getjboxfromobj(t_jpatcher* p, t_object* o);
KEL_API t_kel_err jpatcher_connectobj(t_jpatcher* p, t_jbox* src, long outlet, t_jbox* dst, long inlet,
                                      long ignored, long colorindex, long hidden);
KEL_API void* jpatcher_lcolor(t_jpatcher* p, long index);
KEL_API t_kel_err jpatcher_connect(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
KEL_API t_kel_err jpatcher_disconnect(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
KEL_API t_kel_err jpatcher_deleteobj(t_jpatcher* p, t_jbox* b);
KEL_API t_jpatcher* jpatcher_getparentpatcher(t_jpatcher* p);
KEL_API t_jpatcher* jpatcher_frompatcherid(t_symbol* id);
KEL_API t_kel_err jpatcher_iterate(t_jpatcher* p, long (*fn)(void* item, void* arg), void* arg, long flags,
                                   t_jbox** result);

KEL_API void jpatcher_loadbang(t_jpatcher* p);
KEL_API void jpatcher_closebang(t_jpatcher* p);
KEL_API void jpatcher_freebang(t_jpatcher* p);
KEL_API void jpatcher_dirty(t_jpatcher* p);
KEL_API void jpatcher_clean(t_jpatcher* p);
KEL_API long jpatcher_getdirty(t_jpatcher* p);
KEL_API void jpatcher_boxnotify(t_jpatcher* p, t_jbox* b, t_symbol* s);
KEL_API void jpatcher_linenotify(t_jpatcher* p, t_jpatchline* l, t_symbol* s);
KEL_API void jpatcher_patchernotify(t_jpatcher* p, t_symbol* s);
// The steps behind the notifications; the atoms are (subject, selector).
KEL_API void jpatcher_doboxnotify(t_jpatcher* p, t_symbol* s, long ac, t_atom* av);
KEL_API void jpatcher_dolinenotify(t_jpatcher* p, t_symbol* s, long ac, t_atom* av);
KEL_API void jpatcher_dopatchernotify(t_jpatcher* p, t_symbol* s, long ac, t_atom* av);
KEL_API void jpatcher_redraw(t_jpatcher* p);
KEL_API void jpatcher_doredraw(t_jpatcher* p);
KEL_API void jbox_boxnotifyredrawifspooled(t_jbox* b);
KEL_API void jpatcher_redrawqfn(t_jpatcher* p);
KEL_API void jpatcher_redrawpendingnow(t_jpatcher* p);
KEL_API void jpatcher_varname_set(t_jpatcher* p, t_symbol* name);
KEL_API void jpatcher_varname_unset(t_jpatcher* p, t_symbol* name);
KEL_API long jpatcher_is_tlp_loading(t_jpatcher* p);
KEL_API void jpatcher_notify(t_jpatcher* p, t_symbol* sender_name, t_symbol* msg, void* sender, void* data);
KEL_API long jpatcher_get_dragging(t_jpatcher* p);
// "begintransaction" / "endtransaction" to the object, or with none to every view.
KEL_API void jpatcher_notifybegintransaction(t_jpatcher* p, t_object* o);
KEL_API void jpatcher_notifyendtransaction(t_jpatcher* p, t_object* o);
KEL_API void jpatcher_notifypreview(t_jpatcher* p, long value);
KEL_API long jpatcher_freebang_iterfun1(t_jbox* b, void* arg);
KEL_API long jpatcher_freebang_iterfun2(t_jbox* b, void* arg);

// The event-context kind open while a patcher's document is saved: what the save sets off
// (a snapshot list's autosave) knows it by this.
enum { JPATCHER_SAVE_CONTEXT_KIND = 13 };

// Tree walks. The function answers non-zero to stop (or, with PRUNE, to skip that subpatcher).
typedef long (*t_jpatcher_traverse_fn)(t_jpatcher* p, void* arg);
enum {
    JPATCHER_TRAVERSE_SKIPFILES = 1,   // leave out subpatchers loaded from files of their own
    JPATCHER_TRAVERSE_POSTORDER = 2,   // call after the descent, the patcher itself last
    JPATCHER_TRAVERSE_PRUNE = 4,       // a non-zero answer only skips that subpatcher
};
KEL_API t_kel_err jpatcher_traverse_flags(t_jpatcher* p, t_jpatcher_traverse_fn fn, void* arg, t_object** result,
                                          long flags);
KEL_API t_kel_err jpatcher_traverse(t_jpatcher* p, t_jpatcher_traverse_fn fn, void* arg, t_object** result);
// As jpatcher_traverse_flags, visiting each patcher once even when several boxes hold it.
KEL_API t_kel_err jpatcher_traverseunique(t_jpatcher* p, t_jpatcher_traverse_fn fn, void* arg, t_object** result,
                                          long flags);
KEL_API long jpatcher_clearvisited(t_jpatcher* p, void* arg);
KEL_API void jpatcher_traverseclear(t_jpatcher* p);
KEL_API t_jpatcher* jpatcher_getparent(t_jpatcher* p);

// Temporary marks: push a bit, mark boxes with it, pop it. Cords carry one mark.
KEL_API long jpatcher_box_pushtemp(t_jpatcher* p);
KEL_API long jpatcher_box_poptemp(t_jpatcher* p);
KEL_API t_kel_err jpatcher_box_marktemp(t_jpatcher* p, long argc, t_atom* argv);
KEL_API void jpatcher_box_settemp(t_jpatcher* p, t_jbox* b, long on);
KEL_API long jpatcher_box_checktemp(t_jpatcher* p, t_jbox* b);
KEL_API void jpatcher_box_cleartemp(t_jpatcher* p);
KEL_API long jbox_cleartemp(t_jbox* b, void* arg);
KEL_API long jbox_counttemp(t_jbox* b, long* count);
KEL_API t_kel_err jpatcher_patchline_marktemp(t_jpatcher* p, long argc, t_atom* argv);
KEL_API long jpatchline_cleartemp(t_jpatchline* l, void* arg);
KEL_API long jpatchline_counttemp(t_jpatchline* l, long* count);

// The log of boxes made while it is on; the caller frees the array it gets.
KEL_API void jpatcher_beginlognewobjects(t_jpatcher* p);
KEL_API void jpatcher_appendnewobject(t_jpatcher* p, t_jbox* b);
KEL_API t_kel_err jpatcher_getnewobjects(t_jpatcher* p, long* count, t_atom** atoms);
KEL_API long jpatcher_getnewobjectssize(t_jpatcher* p);
KEL_API long jpatcher_lognewobjects_active(t_jpatcher* p);
KEL_API void jpatcher_endlognewobjects(t_jpatcher* p);
KEL_API void jpatcher_addboxlistener(t_jpatcher* p, t_object* o);
KEL_API void jpatcher_removeboxlistener(t_jpatcher* p, t_object* o);
KEL_API long jpatcher_countfgboxes(t_jbox* b, long* count);
KEL_API long jpatcher_countbgboxes(t_jbox* b, long* count);

// Between these, moved boxes are only marked; the finish updates their cords once.
KEL_API void jpatcher_beginbulkupdate(t_jpatcher* p);
KEL_API void jpatcher_finishbulkupdate(t_jpatcher* p);

KEL_API t_jpatcher* jpatcher_newdefault(void);
KEL_API void jpatcher_dispose(t_jpatcher* p);
KEL_API void jpatcher_dodispose(t_jpatcher* p);
KEL_API void jpatcher_write(t_jpatcher* p);
KEL_API void jpatcher_writeas(t_jpatcher* p);
KEL_API void jpatcher_release_resources(t_jpatcher* p);
KEL_API void jpatcher_latency_get(t_jpatcher* p, long* argc, t_atom** argv);
KEL_API void jpatcher_latency_set(t_jpatcher* p, long argc, t_atom* argv);

// Boxes and cords named by atoms (monikers, objects, box ids; box indexes for cord ends).
KEL_API t_jbox* jpatcher_boxfromatom(t_jpatcher* p, t_atom* a);
KEL_API t_jpatchline* jpatcher_doconnectobj(t_jpatcher* p, t_jbox* src, long outlet, t_jbox* dst, long inlet);
KEL_API t_kel_err jpatcher_connectobj_withlineformat(t_jpatcher* p, t_jbox* src, long outlet, t_jbox* dst, long inlet,
                                                     t_dictionary* format);
KEL_API t_kel_err jpatcher_sendpatchline(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
KEL_API t_kel_err jpatcher_remove(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
KEL_API t_kel_err jpatcher_freelinesconnectedto(t_jpatcher* p, t_jbox* b, long flag, void* port);
// The cords joining the box with other boxes, as object atoms (the caller frees the array).
KEL_API t_kel_err jpatcher_getsemiconnectedlines(t_jpatcher* p, t_jbox* b, long* count, t_atom** atoms);
// Each cord as a new dictionary {"patchline": cord dictionary}.
KEL_API t_kel_err jpatcher_linestodictionaries(long count, t_atom* lines, long* outcount, t_atom** out);
KEL_API t_kel_err jpatcher_baglines(t_jpatcher* p, t_jbox* b, long* count, t_atom** atoms);
KEL_API t_kel_err jpatcher_restorelines(t_jpatcher* p, long count, t_atom* atoms);

// The box path of the box that holds the patcher (with the owner's index for held patchers).
KEL_API t_symbol* jpatcher_get_boxpath(t_jpatcher* p);
KEL_API long jpatcher_compareboxatoms(t_jpatcher* p, t_atom* a, t_atom* b);
// The array the writers of "boxes" and "lines" fill: one {key: dictionary} atom per entry.
typedef struct _jpatcher_entryarray {
    t_jpatcher* patcher;
    t_symbol* key;
    t_atom* atoms;
    long count;
    long capacity;
} t_jpatcher_entryarray;
KEL_API t_kel_err jpatcher_appendobjtoatomarray(t_object* o, t_jpatcher_entryarray* rec);
KEL_API long jpatcher_maybeappendboxtoatomarray(t_jbox* b, t_jpatcher_entryarray* rec);
KEL_API long jpatcher_maybeappendlinetoatomarray(t_jpatchline* l, t_jpatcher_entryarray* rec);

// Explicit dependencies: files and folders (type "fold") that go with the patcher.
KEL_API long jpatcher_finddependency(t_symbol* name, uint32_t type, t_symbol* want_name, uint32_t want_type);
KEL_API t_kel_err jpatcher_adddependency(t_jpatcher* p, t_symbol* name, uint32_t type);
KEL_API long jpatcher_getnumdependencies(t_jpatcher* p);
KEL_API t_kel_err jpatcher_getdependencyat(t_jpatcher* p, long index, t_symbol** name, uint32_t* type);
KEL_API void jpatcher_updatedependencies(t_jpatcher* p);
KEL_API void jpatcher_dependency(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
// The document's "dependencies": read on load, written when there are any.
KEL_API void jpatcher_restoredependencies(t_jpatcher* p, t_dictionary* d);
KEL_API void jpatcher_savedependencies(t_jpatcher* p, t_dictionary* d);
typedef struct _linklist t_linklist;
// While a device is saved: the folder its dependencies' paths are made relative to (else 0).
KEL_API short jpatcher_get_relativebase(t_jpatcher* p);
// Changed files and folders.
KEL_API long jpatcher_is_in_keltilde(t_jpatcher* p);
KEL_API void jpatcher_pupdate(t_jpatcher* p, t_object* holder);
KEL_API void jpatcher_filechanged(t_jpatcher* p);
KEL_API long jpatcher_classupdate_iterfun(t_jbox* b, t_symbol* name);
KEL_API void jpatcher_classupdate(t_jpatcher* p, t_symbol* name);
KEL_API void jpatcher_dopupdate(t_symbol* name);
KEL_API long jpatcher_resolvepath(t_jpatcher* p, short oldpath);
KEL_API long jpatcher_objbox_updatepath_iterfun(t_jbox* b, void* arg);
KEL_API long jpatcher_updateobjectpaths(t_jpatcher* p, void* arg);
KEL_API void jpatcher_updatepathids(t_jpatcher* p);

// File watchers shared by file: one manager watches a file for every client that shows
// it; a client tells its owner "filechanged" unless it is suspended.
typedef struct _filewatchermanager t_filewatchermanager;
typedef struct _filewatcherclient t_filewatcherclient;
KEL_API void filewatchermanager_initclass(void);
KEL_API void filewatcherclient_initclass(void);
KEL_API t_filewatchermanager* filewatchermanager_new(short path, t_symbol* name);
KEL_API void filewatchermanager_free(t_filewatchermanager* m);
KEL_API void filewatchermanager_filechanged(t_filewatchermanager* m);
KEL_API void filewatchermanager_notify(t_filewatchermanager* m);
// The old text form's "comlet": its words become the comment of the next inlet or outlet box.
KEL_API void* comlet_new(t_symbol* s, long ac, t_atom* av);
// Non-null while the message debugger holds objects of the patcher (then it says so).
KEL_API void* jpatcher_forbidclose(t_jpatcher* p);
// "select" for the view in front; the patcher of an open window of a file; bpatcher views.
KEL_API void jpatcher_select(t_jpatcher* p);
KEL_API void jpatcher_doselect(t_jpatcher* p, t_symbol* s, short ac, t_atom* av);
KEL_API t_jpatcher* jpatcher_windowalreadyopen(const char* name, short path);
KEL_API long jpatcher_candisplayview(t_jpatcher* p);
KEL_API long jbox_containsbpatcher(t_jbox* b);
// Windows of the patcher's file, parent and top, its box's context menu, subpatcher windows.
KEL_API t_kel_err jpatcher_openoriginal(t_jpatcher* p);
KEL_API void* jpatcher_openparent(t_jpatcher* p);
KEL_API void* jpatcher_opentoppatcher(t_jpatcher* p);
KEL_API void* jpatcher_contextmenu(t_jpatcher* p, long* choice, t_symbol** item1, t_symbol** item2);
KEL_API long jpatcher_getdontshowsubpatcher(void);
KEL_API void jpatcher_setdontshowsubpatcher(long on);
KEL_API long jpatcher_subpatchers_mayshow(void);
KEL_API void* jpatcher_pop(t_jpatcher* p, long show);
// The device a patcher runs in ("##plugdevice##" of its hub holder) and the host it tells.
KEL_API t_jpatcher* jpatcher_get_hubholder(t_jpatcher* p);
KEL_API t_object* jpatcher_get_plugdevice(t_jpatcher* p);
KEL_API long jpatcher_is_in_rovi(t_jpatcher* p);
KEL_API void* jpatcher_makemixerpatcherowner(t_jpatcher* p);
// The patcher's signal chain: a changed chain hears "derefpatcher" (old) and "refpatcher" (new).
KEL_API void jpatcher_setdspchain(t_jpatcher* p, t_object* chain);
// Its own chain or the nearest one going up; null inside poly~/pfft~ or below an owner of its own chain.
KEL_API t_object* jpatcher_getdspchain(t_jpatcher* p);
KEL_API void* jpatcher_defineattributes(t_jpatcher* p, t_object* o);
KEL_API void* jpatcher_saveattributes(t_jpatcher* p, t_dictionary* d);
KEL_API t_kel_err jpatcher_pastefrompatcher(t_jpatcher* p, t_jpatcher* other);
KEL_API t_filewatcherclient* filewatcherclient_new(t_object* owner, short path, t_symbol* name);
KEL_API void filewatcherclient_appendclient(t_filewatcherclient* c);
KEL_API void filewatcherclient_start(t_filewatcherclient* c);
KEL_API void filewatcherclient_stop(t_filewatcherclient* c);
KEL_API void filewatcherclient_free(t_filewatcherclient* c);
KEL_API void filewatcherclient_filechanged(t_filewatcherclient* c);
KEL_API void filewatcherclient_suspend(t_filewatcherclient* c, long suspended);
KEL_API t_filewatchermanager* filewatcherclient_getmanager(t_filewatcherclient* c);
KEL_API long filewatchermanager_clientcount(t_filewatchermanager* m);

// Class factories.
KEL_API t_object* jpatcher_getclassfactory(t_jpatcher* p);
KEL_API t_object* jpatcher_classfactory_new(t_symbol* name_space, void* fn);

// ---- accessors ----
KEL_API t_jbox* jpatcher_get_box(t_jpatcher* p);
// The object that stands for the patcher, when a host holds it (null: none).
KEL_API void jpatcher_setassoc(t_jpatcher* p, t_object* o);
KEL_API t_jbox* jpatcher_get_firstobject(t_jpatcher* p);
KEL_API t_jbox* jpatcher_get_lastobject(t_jpatcher* p);
KEL_API t_jpatchline* jpatcher_get_firstline(t_jpatcher* p);
KEL_API t_jpatcher* jpatcher_get_toppatcher(t_jpatcher* p);
KEL_API long jpatcher_get_count(t_jpatcher* p);
KEL_API char jpatcher_get_dirty(t_jpatcher* p);
KEL_API t_kel_err jpatcher_set_dirty(t_jpatcher* p, char dirty);
KEL_API char jpatcher_get_imprint(t_jpatcher* p);
KEL_API t_symbol* jpatcher_get_title(t_jpatcher* p);
KEL_API t_symbol* jpatcher_get_name(t_jpatcher* p);
KEL_API t_symbol* jpatcher_get_filename(t_jpatcher* p);
KEL_API t_kel_err jpatcher_get_rect(t_jpatcher* p, t_rect* r);
KEL_API t_kel_err jpatcher_get_gridsize(t_jpatcher* p, double* w, double* h);
KEL_API long jpatcher_is_patcher(void* o);
KEL_API long jpatcher_get_fileversion(t_jpatcher* p);
KEL_API long jpatcher_get_currentfileversion(void);
KEL_API long jpatcher_dictionary_modernui(t_dictionary* d);

KEL_API t_jpatcher* jbox_get_patcher(t_jbox* b);
KEL_API t_object* jbox_get_object(t_jbox* b);
KEL_API t_object* jbox_getobject(t_jbox* b);
KEL_API t_jbox* jbox_get_nextobject(t_jbox* b);
KEL_API t_jbox* jbox_get_prevobject(t_jbox* b);
KEL_API t_symbol* jbox_get_id(t_jbox* b);
KEL_API t_symbol* jbox_get_varname(t_jbox* b);
KEL_API t_symbol* jbox_get_kelclass(t_jbox* b);
KEL_API char jbox_get_hidden(t_jbox* b);
KEL_API long jbox_get_bogus(t_jbox* b);
// 1 for an object box whose class could not be made (it holds a stand-in that keeps its cords).
KEL_API long jbox_get_creation_failed(t_jbox* b);
KEL_API t_kel_err jbox_get_patching_rect(t_jbox* b, t_rect* r);
KEL_API t_kel_err jbox_set_patching_rect(t_jbox* b, t_rect* r);
KEL_API t_kel_err jbox_get_presentation_rect(t_jbox* b, t_rect* r);
KEL_API t_symbol* jbox_get_text(t_jbox* b);

KEL_API t_jbox* jpatchline_get_box1(t_jpatchline* l);
KEL_API t_jbox* jpatchline_get_box2(t_jpatchline* l);
KEL_API long jpatchline_get_outletnum(t_jpatchline* l);
KEL_API long jpatchline_get_inletnum(t_jpatchline* l);
KEL_API t_jpatchline* jpatchline_get_nextline(t_jpatchline* l);
KEL_API char jpatchline_get_hidden(t_jpatchline* l);

// ---- further accessors ----
KEL_API char jbox_get_canhilite(t_jbox* b);
KEL_API char jbox_get_background(t_jbox* b);
KEL_API t_kel_err jbox_set_background(t_jbox* b, char v);
KEL_API char jbox_get_ignoreclick(t_jbox* b);
KEL_API t_kel_err jbox_set_ignoreclick(t_jbox* b, char v);
KEL_API t_kel_err jbox_set_hidden(t_jbox* b, char v);
KEL_API char jbox_get_drawfirstin(t_jbox* b);
KEL_API char jbox_get_growy(t_jbox* b);
KEL_API char jbox_get_growboth(t_jbox* b);
KEL_API char jbox_get_nogrow(t_jbox* b);
KEL_API char jbox_get_drawinlast(t_jbox* b);
KEL_API char jbox_get_mousedragdelta(t_jbox* b);
KEL_API t_kel_err jbox_set_mousedragdelta(t_jbox* b, char v);
KEL_API char jbox_get_presentation(t_jbox* b);
KEL_API t_symbol* jbox_get_fontname(t_jbox* b);
KEL_API t_kel_err jbox_set_fontname(t_jbox* b, t_symbol* s);
KEL_API double jbox_get_fontsize(t_jbox* b);
KEL_API t_kel_err jbox_set_fontsize(t_jbox* b, double size);
KEL_API t_symbol* jbox_get_hint(t_jbox* b);
KEL_API const char* jbox_get_hintstring(t_jbox* b);
KEL_API t_kel_err jbox_set_hintstring(t_jbox* b, const char* s);
KEL_API const char* jbox_get_annotation(t_jbox* b);
KEL_API t_kel_err jbox_set_annotation(t_jbox* b, const char* s);
KEL_API t_kel_err jbox_set_prototypename(t_jbox* b, t_symbol* s);
KEL_API t_kel_err jbox_set_varname(t_jbox* b, t_symbol* s);
KEL_API t_kel_err jbox_get_color(t_jbox* b, t_jrgba* c);
KEL_API t_kel_err jbox_set_color(t_jbox* b, const t_jrgba* c);
KEL_API t_kel_err jbox_set_presentation_rect(t_jbox* b, const t_rect* r);
KEL_API t_kel_err jbox_get_rect_for_sym(t_jbox* b, t_symbol* which, t_rect* r);
KEL_API t_kel_err jbox_set_rect_for_sym(t_jbox* b, t_symbol* which, const t_rect* r);
KEL_API t_kel_err jbox_set_rect(t_jbox* b, const t_rect* r);
KEL_API t_kel_err jbox_get_patching_position(t_jbox* b, double* x, double* y);
KEL_API t_kel_err jbox_set_patching_position(t_jbox* b, double x, double y);
KEL_API t_kel_err jbox_get_patching_size(t_jbox* b, double* w, double* h);
KEL_API t_kel_err jbox_set_patching_size(t_jbox* b, double w, double h);
KEL_API t_kel_err jbox_get_presentation_position(t_jbox* b, double* x, double* y);
KEL_API t_kel_err jbox_set_presentation_position(t_jbox* b, double x, double y);
KEL_API t_kel_err jbox_get_presentation_size(t_jbox* b, double* w, double* h);
KEL_API t_kel_err jbox_set_presentation_size(t_jbox* b, double w, double h);
KEL_API t_kel_err jbox_set_position(t_jbox* b, double x, double y);
KEL_API t_kel_err jbox_set_size(t_jbox* b, double w, double h);
KEL_API long jbox_get_hinttrack(t_jbox*);
KEL_API t_kel_err jbox_set_hinttrack(t_jbox*, char on);
KEL_API char jpatcher_get_noedit(t_jpatcher* p);
KEL_API char jpatcher_get_locked(t_jpatcher* p);
KEL_API t_kel_err jpatcher_set_locked(t_jpatcher* p, char v);
KEL_API char jpatcher_get_presentation(t_jpatcher* p);
KEL_API t_kel_err jpatcher_set_presentation(t_jpatcher* p, char v);
KEL_API char jpatcher_get_bglocked(t_jpatcher* p);
KEL_API long jpatcher_get_default_fontface(t_jpatcher* p);
KEL_API t_symbol* jpatcher_get_default_fontname(t_jpatcher* p);
KEL_API float jpatcher_get_default_fontsize(t_jpatcher* p);
KEL_API t_symbol* jpatcher_get_kelclass(t_jpatcher* p);
KEL_API t_kel_err jpatcher_set_title(t_jpatcher* p, t_symbol* s);
KEL_API t_kel_err jpatcher_set_rect(t_jpatcher* p, const t_rect* r);
KEL_API t_kel_err jpatcher_get_defrect(t_jpatcher* p, t_rect* r);
KEL_API t_kel_err jpatcher_set_defrect(t_jpatcher* p, const t_rect* r);
KEL_API t_kel_err jpatcher_set_gridsize(t_jpatcher* p, double w, double h);
KEL_API t_jpatcher* jpatcher_get_parentpatcher(t_jpatcher* p);
KEL_API long jpatcher_is_box_namespace(t_jpatcher* p);
KEL_API long jpatcher_inc_kelsendcontext(void);
KEL_API t_kel_err jpatchline_set_hidden(t_jpatchline* l, char v);
KEL_API long jpatchline_get_nummidpoints(t_jpatchline* l);
// Whether the cord pulsates now ("pulsate" sets it; the views show it).
char jpatchline_get_pulsate(t_jpatchline* l);
KEL_API char jpatchline_get_pending(t_jpatchline* l);
KEL_API t_kel_err jpatchline_get_color(t_jpatchline* l, t_jrgba* c);
KEL_API t_kel_err jpatchline_set_color(t_jpatchline* l, const t_jrgba* c);

// ---- boxes ----
KEL_API void jbox_initclass(t_class* c, long flags);
// 1 when the attribute is the box's own (jbox_initclass marks them "jboxattr"), not its object's.
KEL_API long object_attr_jboxattr(t_object* x, t_symbol* name);
KEL_API t_kel_err jbox_new(t_jbox* b, long flags, long argc, t_atom* argv);
KEL_API void jbox_ready(t_jbox* b);
// Takes the saved attribute-attributes of one attribute out of a box that is being
// made (null when there are none); the caller frees the dictionary.
KEL_API t_dictionary* jbox_take_saved_attribute_attributes(t_jbox* b, t_symbol* name);
KEL_API void jbox_free(t_jbox* b);
KEL_API void jbox_redraw(t_jbox* b);
KEL_API void jbox_redrawcontents(t_jbox* b);
KEL_API void* jbox_getinlet(t_jbox* b, long index);
KEL_API void* jbox_getoutlet(t_jbox* b, long index);
KEL_API long jbox_numinlets(t_jbox* b);
KEL_API long jbox_numoutlets(t_jbox* b);
KEL_API void jbox_setinlet(t_jbox* b, t_object* o);
// Shows the inlets of `o` (or of the box's object when null), drawing the first unless its class has none.
KEL_API void jbox_iosetup(t_jbox* b, t_object* o);
KEL_API void jbox_io(t_jbox* b);
KEL_API void jbox_sort_outlet(t_jbox* b, void* outlet);
// Around a change of an object's inlets or outlets while it runs; update rebuilds the lists and renumbers cords.
KEL_API void jbox_dynlet_begin(t_jbox* b);
KEL_API void jbox_dynlet_end(t_jbox* b);
KEL_API void jbox_dynlet_update(t_jbox* b);
KEL_API t_kel_err jbox_appendtodictionary(t_jbox* b, t_dictionary* d);
KEL_API void* jbogus_makeinlet(t_jbox* b, long index);
// Tab rectangle of inlet or outlet `index` in box coordinates; -1 past the count.
KEL_API t_kel_err jbox_ioplacement(t_jbox* b, t_object* view, long index, t_rect* rect, double* value, long isoutlet);
// Narrowest width that shows every tab.
KEL_API double jbox_iowidth(t_jbox* b);
// 1 + position in the box's inlet list (which leaves out a first inlet drawn as the object) or outlet list; 0 when absent.
KEL_API long jbox_getinletindex(t_jbox* b, void* inlet);
KEL_API long jbox_getoutletindex(t_jbox* b, void* outlet);
KEL_API long jbox_io_isconnected(t_jbox* b, long index, long isoutlet);
// A negative index is "any"; both negative answers 0.
KEL_API long jbox_outletcanconnecttoinlet(t_jbox* dst, t_jbox* src, long outlet, long inlet);
KEL_API long jbox_outletcanconnect(t_jbox* b, t_jbox* src, long outlet);
KEL_API long jbox_inletcanconnect(t_jbox* src, t_jbox* b, long inlet);
// Hit codes: 0 nothing, 1 the object's content, 2 inlet, 3 outlet, 7 the box frame.
enum { JBOX_HIT_NONE = 0, JBOX_HIT_CONTENT = 1, JBOX_HIT_INLET = 2, JBOX_HIT_OUTLET = 3, JBOX_HIT_FRAME = 7 };
// The views answer whether a box is selected in them (the hit test of a selected box takes
// its frame too); set by the view layer when it starts.
void jbox_setselectedinview(long (*fn)(t_jbox* box, t_object* view));
KEL_API t_kel_err jbox_hittest(t_jbox* b, t_object* view, long flags, long* result, long* index, double x, double y);
KEL_API t_symbol* jbox_getdescription(t_jbox* b);
// The box's help file name for the name space, and a display name when the object gives one.
KEL_API void jbox_get_helpname_for_namespace(t_jbox* b, t_symbol* ns, char* helpname, char* displayname, long size);
// The help categories that apply to a box, from its class name, its "generalhelpname", the
// first word of its text and, for a patcher, its tags: generalhelp gets the categories in
// order, names (when given) the help file of each (empty when none is named). The caller
// frees both arrays with sysmem_freeptr.
KEL_API void nametab_generalhelpforbox(t_jbox* b, long* count, t_symbol*** names, t_symbol*** generalhelp);
// Rectangles by name ("patching_rect" or "presentation_rect"); other names change nothing.
KEL_API t_kel_err jbox_setrect(t_jbox* b, t_symbol* which, double x, double y, double width, double height);
KEL_API t_kel_err jbox_getrect(t_jbox* b, t_symbol* which, t_rect* r);
KEL_API t_kel_err jbox_checksize(t_jbox* b, t_symbol* which, t_rect* r);
KEL_API t_kel_err jbox_setpresentation(t_jbox* b, long onoff);
KEL_API long jbox_intersectsrect(t_jbox* b, t_symbol* which, const t_rect* r);
KEL_API long jbox_intersectspt(t_jbox* b, t_symbol* which, double x, double y);
// Stacking order, back to front; background boxes stay behind the others.
KEL_API t_kel_err jbox_bringtofront(t_jbox* b);
KEL_API t_kel_err jbox_sendtoback(t_jbox* b);
KEL_API t_kel_err jbox_bringforward(t_jbox* b);
KEL_API t_kel_err jbox_sendbackward(t_jbox* b);
KEL_API long jbox_canmoveforward(t_jbox* b);
KEL_API long jbox_canmovebackward(t_jbox* b);
KEL_API t_kel_err jbox_orderbefore(t_jbox* b, t_jbox* other);
KEL_API t_kel_err jbox_orderafter(t_jbox* b, t_jbox* other);
KEL_API t_kel_err jbox_orderincrement(t_jbox* b);
KEL_API t_kel_err jbox_orderdecrement(t_jbox* b);
KEL_API t_kel_err jbox_setbackground(t_jbox* b, long onoff);
// Assistance kinds: 1 inlet, 2 outlet.
KEL_API void assist_getstring(t_jbox* b, long kind, long index, char* text, char* hot);
KEL_API void* jbogus_makeoutlet(t_jbox* b, long index);
// A subpatcher's port moved: the holding box puts it back in the x order of the port boxes.
KEL_API void jbox_moveinlet(t_jbox* b, void* inlet);
KEL_API void jbox_moveoutlet(t_jbox* b, void* outlet);
KEL_API void jbox_getdrawparams(t_jbox* b, t_object* view, t_jboxdrawparams* params);
// The box's own notifications ("notify" of every box class).
KEL_API void* jbox_notify(t_jbox* b, t_symbol* s, t_symbol* msg, void* sender, void* data);
// Full redraw of the other boxes of the same class in the patcher.
KEL_API void jbox_redrawpeers(t_jbox* b);
KEL_API void jbox_startprogress(t_jbox* b, double value);
KEL_API void jbox_stopprogress(t_jbox* b);
KEL_API void jbox_show_caption(t_jbox* b);
KEL_API void jbox_hide_caption(t_jbox* b);
KEL_API void jbox_grabfocus(t_jbox* b);
// Runs both rectangles through jbox_setrect again; nothing while the box waits for a view.
KEL_API void jbox_validaterects(t_jbox* b);
// Writes the "legacydefault" of the class's listed attributes that an old patcher's box
// lacks; answers how many were written.
KEL_API long jbox_processlegacydefaults(t_object* x, t_dictionary* d, long flags);
// "id::id::...::id" from the outermost holding box in; a box at top level gives its id.
KEL_API t_symbol* jbox_get_boxpath(t_jbox* b);
// 1 when the object's attribute holds its default; removes the default-valued entries.
KEL_API long jbox_isdefaultattribute(t_object* x, t_symbol* name);
KEL_API void jbox_removedefaultattributes(t_object* x, t_dictionary* d);
// The attributes marked for saving, instance attributes and frozen names.
KEL_API void jbox_appendattributes(t_jbox* b, t_dictionary* d);
KEL_API void jbox_append_boxview_attributes(t_jbox* b, t_dictionary* d);

// ---- object box texts ----
extern __attribute__((visibility("default"))) long g_kel_newobj_return_enters;
extern __attribute__((visibility("default"))) long g_jnewobj_fresh_poundb;
// True when the box's text starts with the word "p" or "patcher".
KEL_API long jnewobj_containspatcher(t_jbox* b);
// The object box's "enter": the typed text of its field is recorded and the box keeps its
// subpatcher or gives way to a new box of that text (the box is gone afterwards then).
KEL_API void jnewobj_enter(t_jbox* b);
// Asks the box's patcher to replace the box by the content of a patcher dictionary
// ({"boxes": [{"box": ...}]}), keeping its id, place and the cords that still fit.
KEL_API void jbox_swapme(t_jbox* b, t_object* replacement);
KEL_API void substitute_set(t_symbol* word, long argc, t_atom* argv);
KEL_API const char* substitute_lookup(t_symbol* word, const char* text);
KEL_API t_symbol* jpatcher_getboxfont(t_jpatcher* p, long fontnumber);
KEL_API t_kel_err jnewobj_stdargs(t_dictionary* d, t_symbol* word, long argc, t_atom* argv);
// Retypes the object's box soon (on the main thread's queue) with its class name and the
// new arguments, keeping its "@name value" arguments when keepold is set; with match set
// nothing happens when the arguments are already those. -1 for an object outside a box.
KEL_API t_kel_err object_replaceargs(t_object* x, long ac, t_atom* av, long match, long keepold);
// The object box's text margins: 4 at the sides, 4 above and below (6 with "tallnewobj").
KEL_API void jnewobj_settextmargins(t_jbox* b);
// Into a box dictionary: the held object's attributes marked "save" ("saved_object_attributes")
// and frozen ("frozen_object_attributes"), and the saved attributes of its attributes
// ("saved_attribute_attributes"); and the latter given back to the object.
KEL_API void jnewobj_appendobjectattributes(t_object* o, t_dictionary* d);
KEL_API void jnewobj_appendattrattributes(t_object* o, t_dictionary* d);
KEL_API void jnewobj_getattrattributes(t_object* o, t_dictionary* d);
// The object box's transform "transform_changedattrs" (its changed attributes as "@" arguments).
KEL_API void jnewobj_addstandardtransforms(t_class* c);

// ---- subpatcher inlet and outlet boxes ----
// A subpatcher port joins the box holding the subpatcher, ordered by its port box's x position.
KEL_API void jbox_inlet(t_jbox* outer, void* port);
KEL_API void jbox_outlet(t_jbox* outer, void* port);
KEL_API long jinlet_getindex(t_object* x);
KEL_API long joutlet_getindex(t_object* x);

// ---- patch cords ----
KEL_API t_jpatchline* jpatchline_new(t_symbol* s, long argc, t_atom* argv);
KEL_API t_kel_err jpatchline_appendtodictionary(t_jpatchline* l, t_dictionary* d);
KEL_API t_kel_err jpatchline_completeconnection(t_jpatchline* l, t_jbox* b, long number);
KEL_API t_kel_err jpatchline_plugin(t_jpatchline* l);
KEL_API t_kel_err jpatchline_unplug(t_jpatchline* l);
// Kinds: 0 disconnected, 1 connected, 2 order changed.
KEL_API t_kel_err jpatchline_patchlineupdate(t_jpatchline* l, long kind);
KEL_API void jpatchline_updateinletnum(t_jpatchline* l, long notify);
KEL_API void jpatchline_updateoutletnum(t_jpatchline* l, long notify);
KEL_API void jbox_updatelineifattachedtoinlet(t_jbox* b);
KEL_API void jbox_updatelineifattachedtooutlet(t_jbox* b);
KEL_API t_symbol* jpatchline_gettype(t_jpatchline* l);
KEL_API long jpatchline_istype(t_jpatchline* l, t_symbol* type);
KEL_API t_dictionary* jpatchline_getformatting(t_jpatchline* l);
KEL_API void jpatchline_applyformatting(t_jpatchline* l, t_dictionary* d);
KEL_API void jpatchline_notifychanged(t_jpatchline* l);
KEL_API t_kel_err jpatchline_set_disabled(t_jpatchline* l, char v);
// The declared type of an outlet, looking through subpatcher inlet boxes.
KEL_API t_symbol* outlet_gets2(void* outlet, t_object** owner, long* ordinal);
KEL_API t_symbol* outlet_gets2_nth(void* outlet, long n, t_object** owner, t_symbol** type, long* ordinal, long flag);

// ---- monikers ----
KEL_API t_dictionary* jpatcher_monikerforobject(t_jpatcher* p, t_object* o);
KEL_API t_object* jpatcher_objectformoniker(t_jpatcher* p, t_object* moniker);
KEL_API long jpatcher_comparemonikers(t_jpatcher* p, t_object* a, t_object* b);

// ---- compound attribute values, views, colours, versions, help ----
typedef struct _kel_size { double width, height; } t_size;
KEL_API t_kel_err object_attr_getcolor(void* x, t_symbol* name, t_jrgba* c);
KEL_API t_kel_err object_attr_setcolor(void* x, t_symbol* name, const t_jrgba* c);
KEL_API t_kel_err object_attr_get_rect(void* x, t_symbol* name, t_rect* r);
KEL_API t_kel_err object_attr_set_rect(void* x, t_symbol* name, const t_rect* r);
KEL_API t_kel_err object_attr_set_xywh(void* x, t_symbol* name, double px, double py, double w, double h);
KEL_API t_kel_err object_attr_getpt(void* x, t_symbol* name, t_pt* pt);
KEL_API t_kel_err object_attr_setpt(void* x, t_symbol* name, const t_pt* pt);
KEL_API t_kel_err object_attr_getsize(void* x, t_symbol* name, t_size* size);
KEL_API t_kel_err object_attr_setsize(void* x, t_symbol* name, const t_size* size);
KEL_API t_kel_err jrgba_attr_set(t_jrgba* c, long argc, t_atom* argv);
KEL_API t_kel_err dictionary_appendtpt(t_dictionary* d, t_symbol* key, const t_pt* pt);
KEL_API t_kel_err dictionary_gettpt(t_dictionary* d, t_symbol* key, t_pt* pt);
KEL_API t_kel_err jpatcher_linkview(t_jpatcher* p, t_object* view);
KEL_API t_kel_err jpatcher_unlinkview(t_jpatcher* p, t_object* view);
KEL_API t_object* jpatcher_get_firstview(t_jpatcher* p);
// The view at that place of the order they were linked in; null past the last.
KEL_API t_object* jpatcher_get_view(t_jpatcher* p, long index);
KEL_API t_kel_err jpatcher_get_bgcolor(t_jpatcher* p, t_jrgba* c);
KEL_API t_kel_err jpatcher_set_bgcolor(t_jpatcher* p, const t_jrgba* c);
KEL_API t_kel_err jpatcher_get_editing_bgcolor(t_jpatcher* p, t_jrgba* c);
KEL_API t_symbol* jpatcher_get_filepath(t_jpatcher* p);
KEL_API t_symbol* jpatcher_get_parentclass(t_jpatcher* p);
KEL_API t_object* jpatcher_get_controller(t_jpatcher* p);
KEL_API t_object* jpatcher_get_collective(t_jpatcher* p);
// The project of a patcher: set on any patcher, asked of its top-level patcher.
KEL_API void jpatcher_setproject(t_jpatcher* p, t_object* project);
KEL_API t_object* jpatcher_getproject(t_jpatcher* p);
KEL_API void jpatcher_embedproject(t_jpatcher* p, t_object* project);   // "embedproject": the patcher owns it
// The collective a patcher keeps open; null lets it go.
KEL_API void jpatcher_setcoll(t_jpatcher* p, t_object* collective);
// Devices: "holdsbkld" is 1 for a patcher that holds a device with its project; the
// device's folder (its collective's, else its own) reaches the project; a device loaded
// from a device file gets its project (from the "project" it saved, else a new one), a
// device of the partner host the project it saved.
KEL_API long jpatcher_holdsbkld(t_jpatcher* p);
KEL_API void jpatcher_parentpatcher_changed(t_jpatcher* p, t_object* project);
KEL_API void jpatcher_unfreeze(t_jpatcher* p);
KEL_API t_object* jpatcher_device_loaded(t_jpatcher* p, t_dictionary* doc);
KEL_API t_jbox* jpatcher_get_box_loadsafe(t_jpatcher* p);
KEL_API char jbox_get_outline(t_jbox* b);
KEL_API t_kel_err jbox_set_outline(t_jbox* b, char v);
// A view showing presentation mode reads and writes the presentation rectangle.
KEL_API t_kel_err jbox_get_rect_for_view(t_jbox* b, t_object* view, t_rect* r);
KEL_API t_kel_err jbox_set_rect_for_view(t_jbox* b, t_object* view, const t_rect* r);
KEL_API long jbox_get_understanding(t_jbox* b, t_symbol* selector);
KEL_API t_object* jbox_get_autocompletion(t_jbox* b);
KEL_API t_object* jbox_get_dragtarget(t_jbox* b, long locked);
KEL_API char jpatchline_get_straightstart(t_jpatchline* l);
KEL_API char jpatchline_get_straightend(t_jpatchline* l);
KEL_API double jpatchline_get_straightthresh(t_jpatchline* l);
KEL_API t_kel_err jpatchline_set_straightstart(t_jpatchline* l, char v);
KEL_API t_kel_err jpatchline_set_straightend(t_jpatchline* l, char v);
KEL_API t_kel_err jpatchline_set_straightthresh(t_jpatchline* l, double v);
// The major version of the document being loaded ("#PD"), else Kel's own.
KEL_API long jpatcher_dictionary_version(void);
KEL_API t_dictionary* jpatcher_fallback_version(void);
KEL_API void classname_openhelp(const char* classname);
KEL_API void object_openhelp(t_object* o);
KEL_API void object_openrefpage(t_object* o);
KEL_API void classname_openrefpage(const char* classname);
KEL_API void classname_openrefpage_ext(t_symbol* name_space, const char* classname);
// The class's reference window, with that entry of the category (such as "attributes")
// selected and in sight.
KEL_API void classname_openrefpage_entry(const char* classname, t_symbol* category, t_symbol* entry);
KEL_API void openrefbar(void);
// Whether reference windows can be opened (their class is registered).
KEL_API long refpage_window_available(void);
KEL_API void object_openquery(t_object* o);
KEL_API long openhelp(void);
KEL_API long openrefpage(void);
KEL_API t_object* classname_openquery(const char* text);
KEL_API t_object* jbox_get_textfield(t_jbox* b);
KEL_API t_kel_err jpatchline_get_startpoint(t_jpatchline* l, double* x, double* y);
KEL_API t_kel_err jpatchline_get_endpoint(t_jpatchline* l, double* x, double* y);
KEL_API t_object* jpatchline_get_wiretap(t_jpatchline* l);
// Makes, changes or (with 0 0) removes the cord's watchpoint: the cord's "wiretap_info".
KEL_API t_kel_err jpatchline_addwiretap(t_jpatchline* l, long id, long flags);
// Removes the cord's watchpoint (as "wiretap_info" 0 0).
KEL_API t_kel_err jpatchline_removewiretap(t_jpatchline* l);
// Sets the watchpoint's kind to 0: it stays, watching nothing; -1 without a watchpoint.
KEL_API t_kel_err jpatchline_disablewiretap(t_jpatchline* l);
KEL_API t_symbol* systemfontsym(void);
// The system font name, in double quotes when it holds a space.
KEL_API const char* systemfontname(void);

// ---- dictionaries as JSON files (files/kel_dictfile.h) ----
// The same in YAML; a file that is not YAML, or whose top level is not a mapping, is
// refused with a console error giving the line and column.
t_kel_err dictionary_read_yaml(const char* filename, short path, t_dictionary** d);
t_kel_err dictionary_write_yaml(const t_dictionary* d, const char* filename, short path);
KEL_API t_kel_err dictionary_appendtrect(t_dictionary* d, t_symbol* key, const t_rect* r);
KEL_API t_kel_err dictionary_gettrect(t_dictionary* d, t_symbol* key, t_rect* r);
KEL_API t_kel_err dictionary_appendjrgba(t_dictionary* d, t_symbol* key, const t_jrgba* c);
KEL_API t_kel_err dictionary_getdefjrgba(t_dictionary* d, t_symbol* key, t_jrgba* c, const t_jrgba* def);
KEL_API void jrgbatoatoms(const t_jrgba* c, t_atom* av);
KEL_API void atomstojrgba(long argc, const t_atom* argv, t_jrgba* c);
KEL_API void set_jrgba_from_boxcolor_index(long index, t_jrgba* c);
KEL_API void set_jrgba_from_palette_index(long index, t_jrgba* c);
KEL_API long get_boxcolor_index_from_jrgba(const t_jrgba* c);

// ---- scripting and name resolution ----
// "script" with its subcommands; bad input does nothing (only the few texts of its own are posted).
KEL_API t_kel_err jpatcher_script(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
// 1 when there are at least nkinds atoms, each of exactly its kind (long 1, float 2, symbol 3).
KEL_API long jpatcher_script_validate_args(long argc, const t_atom* argv, long nkinds, const long* kinds);
// A symbol first is the selector; one number is "int"/"float", more a "list".
KEL_API t_kel_err jpatcher_sendmessage(t_object* target, long argc, t_atom* argv);
KEL_API t_symbol* jpatcher_uniqueboxname(t_jpatcher* p, t_symbol* name);
KEL_API t_kel_err jpatcher_forceboxname(t_jpatcher* p, t_jbox* b, t_symbol* name);
// The scripting names of the patcher's boxes, in a block the caller frees.
// The variable objects that follow the patcher's scripting names, in the order they registered.
KEL_API t_kel_err jpatcher_addpvar(t_jpatcher* p, t_object* pvar);
KEL_API t_kel_err jpatcher_deletepvar(t_jpatcher* p, t_object* pvar);
// The list without copying (valid until it next changes); answers its length.
KEL_API long jpatcher_getpvars(t_jpatcher* p, t_object*** pvars);
KEL_API t_kel_err jpatcher_getboxnames(t_jpatcher* p, long* count, t_symbol*** names);
KEL_API t_object* newobject_fromdictionary(t_jpatcher* p, t_dictionary* d);
// Attribute text ("@kelclass newobj @text \"...\""; a leading word is the class).
KEL_API t_object* newobject_fromboxtext(t_jpatcher* p, const char* text);
KEL_API t_object* newobject_sprintf(t_jpatcher* p, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Splits "a::b" into a null-terminated array the caller frees; answers the number of parts.
KEL_API long jpatcher_namepath_symarray_new(t_symbol* name, t_symbol*** parts);
KEL_API t_jbox* jpatcher_getnamedbox_ex(t_jpatcher* p, t_symbol* name, t_jpatcher** instance);
KEL_API t_jpatcher* jpatcher_subpatcherfrombox_withindex(t_jbox* b, long index);
KEL_API t_jbox* jpatcher_resolvebox_symarray_ex(t_jpatcher* p, t_symbol** parts, t_symbol** attr,
                                                t_jpatcher** patcher_out);
KEL_API t_jbox* jpatcher_resolvebox_ex(t_jpatcher* p, t_symbol* name, t_symbol** attr, t_jpatcher** patcher_out);
KEL_API t_jbox* jpatcher_resolvebox(t_jpatcher* p, t_symbol* name, t_symbol** attr);
KEL_API t_object* jpatcher_resolveobj(t_jpatcher* p, t_symbol* name, t_symbol** attr);
KEL_API t_jpatcher* jpatcher_resolvepatcher(t_jpatcher* p, t_symbol* name);
KEL_API t_jbox* jpatcher_getboxfromid_ex(t_jpatcher* p, t_symbol* id, t_jpatcher** instance);
KEL_API t_jbox* jpatcher_resolvebox_boxpath(t_jpatcher* p, t_symbol* path);
KEL_API t_object* jpatcher_resolveobj_boxpath(t_jpatcher* p, t_symbol* path);

// ---- geometry: filters over box arrays (object atoms, filtered in place), hit testing,
// snapping, neighbours, sorting, moving and restacking ----
KEL_API t_kel_err jpatcher_apply_selector(void* ignored, long (*test)(t_jbox* b, void* data), void* data, long* count,
                                          t_atom* atoms);
KEL_API t_kel_err jpatcher_rectintersectsboxrect(t_jpatcher* p, const t_rect* r, t_symbol* which, long* count, t_atom* atoms);
KEL_API t_kel_err jpatcher_ptintersectsboxrect(t_jpatcher* p, double x, double y, t_symbol* which, long* count, t_atom* atoms);
KEL_API t_kel_err jpatcher_outletcanconnect(t_jpatcher* p, t_jbox* box, long index, long* count, t_atom* atoms);
KEL_API t_kel_err jpatcher_inletcanconnect(t_jpatcher* p, t_jbox* box, long index, long* count, t_atom* atoms);
KEL_API t_kel_err jpatcher_boxverticalposition(t_jpatcher* p, long above, long top, double y, long* count, t_atom* atoms);
KEL_API t_kel_err jpatcher_queryattr(t_jpatcher* p, t_symbol* attr, long op, long exclude, long vc, t_atom* vv, long* count,
                                     t_atom* atoms);
KEL_API t_kel_err jpatcher_understands(t_jpatcher* p, t_symbol* selector, long* count, t_atom* atoms);
KEL_API t_kel_err jpatcher_excludemarkedboxes(t_jpatcher* p, long* count, t_atom* atoms);
KEL_API t_kel_err jpatcher_excludeboxes(t_jpatcher* p, long n, t_atom* excluded, long* count, t_atom* atoms);
// Edge tests of snapping: data is {rectangle attribute, x, y, tolerance}.
typedef struct _jpatcher_edgequery {
    t_symbol* which;
    double x, y, tolerance;
} t_jpatcher_edgequery;
KEL_API long jpatcher_leftedgeisnearto_selector(t_jbox* b, void* query);
KEL_API long jpatcher_hcenterisnearto_selector(t_jbox* b, void* query);
KEL_API long jpatcher_rightedgeisnearto_selector(t_jbox* b, void* query);
KEL_API long jpatcher_topedgeisnearto_selector(t_jbox* b, void* query);
KEL_API long jpatcher_vcenterisnearto_selector(t_jbox* b, void* query);
KEL_API long jpatcher_bottomedgeisnearto_selector(t_jbox* b, void* query);
KEL_API t_kel_err jpatcher_nearestbox(t_jpatcher* p, t_object* view, long count, t_atom* atoms, t_jbox** out, double x,
                                      double y);
KEL_API t_kel_err jpatcher_hittest(t_jpatcher* p, t_object* view, long* part, t_jbox** box, long* index, double x, double y);
KEL_API t_kel_err jpatcher_hittest_line(t_jpatcher* p, t_object* view, t_jpatchline** line, long* part, double x, double y);
KEL_API t_kel_err jpatcher_boxspan(t_jpatcher* p, t_object* view, long count, t_atom* atoms, t_rect* out);
KEL_API t_kel_err jpatcher_snappointtogrid(t_jpatcher* p, double* x, double* y);
KEL_API t_kel_err jpatcher_setgridsize(t_jpatcher* p, double w, double h);
KEL_API t_kel_err jpatcher_snaptogrid_notify(t_jpatcher* p);
// Edge kinds: 1 left, 2 top, 3 right, 4 bottom, 5 vertical centre, 6 horizontal centre.
KEL_API t_jbox* jpatcher_snappointtoobject(t_jpatcher* p, t_object* view, double* x, double* y, long count, t_atom* atoms,
                                           double tolerance, long nexcl, t_atom* excl, long kind);
// Finds a nearly vertical cord of the box (within the tolerance) that the box can be aligned with;
// index -1 when none. Direction 1: the box is the cord's destination.
KEL_API t_kel_err jpatcher_snapobjecttoconnection(t_jpatcher* p, t_jbox* box, long nexcl, t_atom* excl, long mode,
                                                  long keepall, double tol, long* index, double* nearx, double* neary,
                                                  long* direction, double* farx, double* fary);
KEL_API t_kel_err jpatcher_nearestconnectableio(t_jpatcher* p, t_object* view, t_jbox* from, long from_index, long outlets,
                                                long inlets, double x, double y, long count, t_atom* atoms, t_jbox** out,
                                                long* out_index, long* out_isinlet);
KEL_API t_kel_err jpatcher_nearestinlet(t_jpatcher* p, t_object* view, long count, t_atom* atoms, t_jbox** out, long* index,
                                        double x, double y);
KEL_API t_kel_err jpatcher_nearestoutlet(t_jpatcher* p, t_object* view, long count, t_atom* atoms, t_jbox** out, long* index,
                                         double x, double y);
KEL_API t_kel_err jpatcher_getfullyconnectedlines(t_jpatcher* p, long count, t_atom* atoms, long* outcount, t_atom** out);
KEL_API t_kel_err jpatcher_getsemiconnectedlines_ofboxes(t_jpatcher* p, long count, t_atom* atoms, long* outcount,
                                                         t_atom** out);
KEL_API t_kel_err jpatcher_getinletlines(t_jpatcher* p, long count, t_atom* atoms, long* outcount, t_atom** out);
KEL_API t_kel_err jpatcher_getoutletlines(t_jpatcher* p, long count, t_atom* atoms, long* outcount, t_atom** out);
KEL_API t_kel_err jpatcher_getboxconnectioncounts(t_jpatcher* p, t_jbox* b, long* outgoing, long* incoming);
KEL_API t_jpatchline* jpatcher_linefromobjects(t_jpatcher* p, t_object* src, t_object* dst, long outlet, long unused);
KEL_API t_kel_err jpatcher_findconnected(t_jpatcher* p, long count, t_atom* atoms, long* outcount, t_atom** out);
KEL_API t_kel_err jpatcher_getneighbors(t_jpatcher* p, t_jbox* box, long flags, long maxn, t_symbol** exclude,
                                        long* outcount, t_atom** out);
// Directions: 1 up, 2 down, 3 left, 4 right.
KEL_API t_kel_err jpatcher_findnextbox(t_jpatcher* p, t_object* view, t_jbox* box, long direction, long count,
                                       t_atom* atoms, t_jbox** out);
KEL_API long jbox_cmpfn_patching_rect_leftright(t_jbox* a, t_jbox* b);
KEL_API long jbox_cmpfn_patching_rect_rightleft(t_jbox* a, t_jbox* b);
KEL_API long jbox_cmpfn_patching_rect_topbottom(t_jbox* a, t_jbox* b);
KEL_API long jbox_cmpfn_patching_rect_bottomtop(t_jbox* a, t_jbox* b);
KEL_API long jbox_cmpfn_presentation_rect_leftright(t_jbox* a, t_jbox* b);
KEL_API long jbox_cmpfn_presentation_rect_rightleft(t_jbox* a, t_jbox* b);
KEL_API long jbox_cmpfn_presentation_rect_topbottom(t_jbox* a, t_jbox* b);
KEL_API long jbox_cmpfn_presentation_rect_bottomtop(t_jbox* a, t_jbox* b);
KEL_API t_kel_err jpatcher_sortboxes(t_jpatcher* p, long count, t_atom* atoms, long (*cmp)(t_jbox*, t_jbox*));
KEL_API t_kel_err jpatcher_sortboxes_byxpos_sym(t_jpatcher* p, t_symbol* which, long ascending, long count, t_atom* atoms);
KEL_API t_kel_err jpatcher_sortboxes_byypos_sym(t_jpatcher* p, t_symbol* which, long ascending, long count, t_atom* atoms);
// Direction 0: back to front; otherwise front to back.
KEL_API t_kel_err jpatcher_sortboxes_byzorder(t_jpatcher* p, long direction, long count, t_atom* atoms);
KEL_API long jpatcher_string_cmpfn(const char* a, const char* b);
KEL_API t_kel_err jpatcher_moveboxes(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
KEL_API t_kel_err jpatcher_sizeboxes(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
KEL_API t_kel_err jpatcher_bringtofront(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
KEL_API t_kel_err jpatcher_bringforward(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
KEL_API t_kel_err jpatcher_sendtoback(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
KEL_API t_kel_err jpatcher_sendbackward(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
KEL_API t_kel_err jpatcher_includebg(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
KEL_API t_kel_err jpatcher_excludebg(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
KEL_API long jbox_hiddenforview(t_jbox* b, t_object* view);
KEL_API t_kel_err jpatcher_setoffset(t_jpatcher* p, double x, double y);
KEL_API t_kel_err jpatcher_getoffset(t_jpatcher* p, double* x, double* y);
KEL_API void jpatcher_offsetobject(t_jpatcher* p, t_jbox* b);
KEL_API void* jpatcher_offset(t_jpatcher* p, long x, long y);
KEL_API void jpatcher_scalebox(t_jbox* b, double ratio);
KEL_API void jpatcher_scaleboxfont(t_jbox* b, double ratio);
KEL_API void* jpatcher_scale(t_jpatcher* p, double factor);
KEL_API void* jpatcher_scalefonts(t_jpatcher* p, double factor);
KEL_API long jpatcher_sortlines_cmpfun(t_jpatchline* a, t_jpatchline* b);
KEL_API t_kel_err jpatcher_sortlines(t_jpatcher* p, long count, t_atom* atoms);
KEL_API void jpatcher_updatelines(t_jpatcher* p);
KEL_API void jpatcher_applytolines(t_jpatcher* p, void (*fn)(t_jpatchline*, void*, void*, void*), void* a, void* b, void* c);

// ---- views and windows ----
KEL_API t_object* jpatcher_getnthview(t_jpatcher* p, long index);
// Flags: 1 visible, 2 with a frame, 4 else look in the parent patchers.
KEL_API t_object* jpatcher_getview(t_jpatcher* p, long flags);
KEL_API t_object* jpatcher_makeview(t_jpatcher* p, t_object* owner);
KEL_API t_object* jpatcher_getboxview(t_jpatcher* p);
// Queues a message to the patcher itself until it is next shown.
KEL_API t_kel_err jpatcher_appendvismessage(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
KEL_API t_object* jpatcher_vis_imp(t_jpatcher* p, long move_on_screen);
KEL_API t_object* jpatcher_vis(t_jpatcher* p);
KEL_API t_object* jpatcher_ownervis(t_jpatcher* p, t_object* owner);
KEL_API void jpatcher_front(t_jpatcher* p);
KEL_API void jpatcher_frontnocheck(t_jpatcher* p);
KEL_API void* jpatcher_view(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
KEL_API void jpatcher_wclose(t_jpatcher* p);
KEL_API void* jpatcher_fullscreen(t_jpatcher* p, long on);
KEL_API void* jpatcher_topmost(t_jpatcher* p, long on);
KEL_API void jpatcher_notifyview_fun(t_object* view, t_symbol* msg);
KEL_API void jpatcher_viewnotify(t_jpatcher* p, t_symbol* s, t_symbol* msg, void* sender, void* data);
KEL_API t_symbol* jpatcher_get_windowtitle(t_jpatcher* p, long* from_title);
KEL_API long jpatcher_containedwithin(t_jpatcher* p, t_symbol* classname, long first_only);
KEL_API long jpatcher_getpresentation(t_jpatcher* p);
KEL_API t_kel_err jpatcher_setpresentation(t_jpatcher* p, long on);
KEL_API t_kel_err jpatcher_getrect_imp(t_jpatcher* p, t_rect* r, long save);
KEL_API t_kel_err jpatcher_setrect(t_jpatcher* p, double x, double y, double w, double h);
KEL_API double jpatcher_getzoomfactor(t_jpatcher* p);
KEL_API void jpatcher_dosetviewzoomfactor(t_object* view, double z);
KEL_API t_kel_err jpatcher_setzoomfactor(t_jpatcher* p, double z);
KEL_API t_kel_err jpatcher_setopenrect(t_jpatcher* p, double x, double y, double w, double h);
KEL_API void* jpatcher_window(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
KEL_API void* jpatcher_hidden(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
// 1 while a "hidden" message runs.
KEL_API long jpatcher_script_hidden_active(void);
KEL_API void* jpatcher_selectbox(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
// The boxes selected in one view (index of count) highlighted in the patcher's other
// unlocked views shown the other way (presentation or not); with keep, the highlights to
// fade later with jpatcher_fadetinges (which frees the list).
KEL_API void* jpatcher_checktinge(t_jpatcher* p, t_object* view, long count, long index, long keep);
KEL_API void jpatcher_fadetinges(void* list);
KEL_API void jpatcher_dofront(t_jpatcher* p, t_symbol* s, short argc, t_atom* argv);
KEL_API void jpatcher_dofrontnocheck(t_jpatcher* p, t_symbol* s, short argc, t_atom* argv);
KEL_API void* jpatcher_savewindow(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
KEL_API void jpatcher_imbedboxes(t_jpatcher* p, t_jbox* box);
// Places the patcher in the box; "patcher: already in a box" when another box holds it.
KEL_API t_kel_err jpatcher_imbed(t_jpatcher* p, t_jbox* box);

// ---- errors shown in the patcher's window, and queries ----
KEL_API void jpatcher_error_obtrusive(t_jpatcher* p, t_object* o, const char* text, const char* linktext,
                                      const char* hyperlink, const char* dontshowid);
KEL_API void jpatcher_error_obtrusive_owner(t_jpatcher* p, t_object* o, const char* text, t_object* owner, long param,
                                            const char* linktext, const char* hyperlink, const char* dontshowid);
KEL_API void jpatcher_clear_obtrusiveerror(t_jpatcher* p, long index);
KEL_API void jpatcher_clearall_obtrusiveerrors(t_jpatcher* p);
// 1 when the entry exists; out values that are null are skipped.
KEL_API long jpatcher_get_obtrusiveerror(t_jpatcher* p, long index, t_object** o, const char** text, t_object** owner,
                                         long* param, const char** linktext, const char** hyperlink,
                                         const char** dontshowid);
KEL_API void jpatcher_obtrusiveerror_linkclicked(t_jpatcher* p, const char* linktext, const char* address);
KEL_API void* jpatcher_error_message(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
KEL_API void* jpatcher_errorwithlink(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
// Flags: 0x1 class names, 0x2 box texts, 0x4 scripting names; 0x10000 match case, 0x20000 whole text.
KEL_API t_kel_err jpatcher_find(t_jpatcher* p, const char* text, long flags, long* count, t_atom** boxes, long* subcount,
                                t_atom** subs);
KEL_API void jpatcher_getdescription(t_jpatcher* p, char* buffer, long size);

// ---- the class's own messages ----
KEL_API void* jpatcher_noedit(t_jpatcher* p);
// Only the key "ucrkac" allows editing again.
KEL_API void* jpatcher_allowedit(t_jpatcher* p, t_symbol* key);
KEL_API void* jpatcher_setclass(t_jpatcher* p);
KEL_API void* jpatcher_clearclass(t_jpatcher* p);
KEL_API void* jpatcher_path(t_jpatcher* p);
KEL_API void* jpatcher_brgb(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
KEL_API void* jpatcher_brgba(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
KEL_API t_kel_err jpatcher_grabfocus(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
KEL_API void* jpatcher_mousedoubleclick(t_jpatcher* p);
KEL_API void* jpatcher_editobject(t_jpatcher* p);
KEL_API t_kel_err jpatcher_fasten(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
KEL_API long jpatcher_getlinecount(t_jpatcher* p);
KEL_API void* jpatcher_background(t_jpatcher* p);
KEL_API void* jpatcher_noclick(t_jpatcher* p);
KEL_API void* jpatcher_origin(t_jpatcher* p, long x, long y);
KEL_API void* jpatcher_setbglock(t_jpatcher* p, long v);
KEL_API void* jpatcher_dumpboxes(t_jpatcher* p);
KEL_API void* jpatcher_setrock(t_jpatcher* p, t_atom_long value, t_atom_long deep);
KEL_API void* jpatcher_border(t_jpatcher* p, t_atom_long value);
KEL_API void jpatcher_helpname(t_jpatcher* p, char* buf);
KEL_API t_jbox* jpatcher_getvnewobj(t_jpatcher* p);
KEL_API t_jpatcher* jpatcher_getvnewobjparent(t_jpatcher* p);
KEL_API t_symbol* jpatcher_getname(t_jpatcher* p);
KEL_API void* jpatcher_setname(t_jpatcher* p, t_symbol* s);
KEL_API void* jpatcher_settitle(t_jpatcher* p, t_symbol* s);
KEL_API long jpatcher_getfreed(t_jpatcher* p);
KEL_API long jpatcher_getlocked(t_jpatcher* p);
KEL_API t_jpatcher* jpatcher_subpatcher(t_jpatcher* p, long index, void* arg);
KEL_API void* jpatcher_extension(t_jpatcher* p, char* buffer, long size);

// ---- tabs ----
KEL_API void patchertabimpl_initclass(void);
KEL_API t_object* patchertabimpl_new(t_jpatcher* tabpatcher, long flag);
KEL_API void patchertabimpl_addtab(t_object* tab, t_jpatcher* p);
KEL_API void patchertabimpl_setshowontab(t_object* tab, long flag);
KEL_API void patchertabimpl_updatename(t_object* tab);
KEL_API void patchertabimpl_notify(t_object* tab, t_symbol* s, t_symbol* msg, void* sender, void* data);
KEL_API void patchertabimpl_free(t_object* tab);
KEL_API void jpatcher_addtab(t_jpatcher* p, t_object* tab);
KEL_API void jpatcher_removetab(t_jpatcher* p, t_object* tab);
KEL_API void jpatcher_resorttabs(t_jpatcher* p);
KEL_API void jpatcher_set_showrootpatcherontab(t_jpatcher* p, long flag);
// The tab records the patcher's window shows, in order (valid until they change); answers how many.
KEL_API long jpatcher_gettabs(t_jpatcher* p, t_object*** tabs);
KEL_API t_jpatcher* jpatcher_gettabpatcherbyname(t_jpatcher* p, t_symbol* name);
KEL_API t_jpatcher* jpatcher_gettabpatcherbyindex(t_jpatcher* p, long index);
KEL_API long jpatcher_getshowontab(t_jpatcher* p);
KEL_API void jpatcher_setshowontab(t_jpatcher* p, long flag);

// ---- old creation messages, replacing boxes, abstractions, files ----
KEL_API t_jbox* jpatcher_newinstance(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
// "replace"(dictionary, [flag], boxes…): each box gives way to one made from the dictionary.
KEL_API t_kel_err jpatcher_replace(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
KEL_API t_kel_err jpatcher_transform_tobpatcher(t_jpatcher* p, t_jbox* b, t_dictionary** out);
KEL_API void jpatcher_allowmod(t_jpatcher* p);
KEL_API long jpatcher_allowmod_fun(t_jpatcher* p, void* arg);
KEL_API long jpatcher_get_editedabstraction(t_jpatcher* p);
// ---- the patcher's own toolbar changes ("excludetoolbaritem", "includetoolbaritem") ----
KEL_API void jpatcher_excludetoolbaritem(t_jpatcher* p, t_symbol* item);
KEL_API void jpatcher_includetoolbaritem(t_jpatcher* p, t_symbol* item);
// Nonzero when the patcher's additions (or exclusions) name the item.
KEL_API long jpatcher_toolbaritem_added(t_jpatcher* p, t_symbol* item);
KEL_API long jpatcher_toolbaritem_excluded(t_jpatcher* p, t_symbol* item);
// "toolbaradditions" and "toolbarexclusions" of a patcher dictionary (or one holding it under
// "patcher"), appended to the patcher's lists; and the lists written when not empty.
KEL_API t_kel_err jpatcher_toolbarmods_fromdictionary(t_jpatcher* p, t_dictionary* d);
KEL_API t_kel_err jpatcher_toolbarmods_appendtodictionary(t_jpatcher* p, t_dictionary* d);
// Whether the patcher's associated object is a vorm patcher or a zurn patcher.
KEL_API long jpatcher_is_vorm_patcher(t_jpatcher* p);
KEL_API long jpatcher_is_zurn_patcher(t_jpatcher* p);
KEL_API void jpatcher_listfiles(t_jpatcher* p);
KEL_API void jpatcher_filename(t_jpatcher* p, const char* name, short path);
KEL_API t_symbol* jpatcher_uniqueglobalpatchername(t_jpatcher* p, t_symbol* name);
KEL_API void jpatcher_quittask(void* arg);
KEL_API t_kel_err atom_copyargv(long count, const t_atom* atoms, t_atom** copy);
KEL_API t_kel_err jpatcher_atomrealloc(long count, long* size, t_atom** array);
KEL_API t_symbol* jpatcher_getfilepath(t_jpatcher* p);
KEL_API t_symbol* jpatcher_getpathname(t_jpatcher* p);
KEL_API void jpatcher_updateline_func(t_jpatchline* l, void* a, void* b, void* c);
KEL_API void jpatcher_updatetallnewobj(t_jpatcher* p);
KEL_API void jpatcher_update_box_before_vis(t_jbox* b);
KEL_API void jpatcher_update_boxes_before_vis(t_jpatcher* p);

// ---- cords following their boxes ----
// The wedge tests: keep the candidate boxes with a connectable inlet (outlet) on the reference
// point's side of both lines.
KEL_API t_kel_err jpatcher_hasconnectableinletbetweenlines(t_jpatcher* p, t_object* view, t_jbox* box, long index,
                                                           long* count, t_atom* atoms, double rx, double ry, double a1x,
                                                           double a1y, double a2x, double a2y, double b1x, double b1y,
                                                           double b2x, double b2y);
KEL_API t_kel_err jpatcher_hasconnectableoutletbetweenlines(t_jpatcher* p, t_object* view, t_jbox* box, long index,
                                                            long* count, t_atom* atoms, double rx, double ry, double a1x,
                                                            double a1y, double a2x, double a2y, double b1x, double b1y,
                                                            double b2x, double b2y);
KEL_API void jpatcher_offsetlines(t_jpatcher* p, long count, t_atom* boxes, double dx, double dy);
KEL_API void jpatchline_updateifconnected_func(t_jpatchline* l, t_jbox* b);
KEL_API void jpatchline_updateifboxmarked_func(t_jpatchline* l);

// ---- cord geometry ----
// One element of a cord's path: move and line use (x1, y1); a curve has two control points
// and its end in (x3, y3); a circle has its centre in (x1, y1) and its radius in x2.
enum { JPATCHLINE_PATH_MOVE = 0, JPATCHLINE_PATH_LINE = 1, JPATCHLINE_PATH_CURVE = 2, JPATCHLINE_PATH_CIRCLE = 3 };
typedef struct _jpatchline_pathelem {
    long type;
    double x1, y1, x2, y2, x3, y3;
} t_jpatchline_pathelem;
KEL_API t_kel_err jpatchline_getstartpoint(t_jpatchline* l, double* x, double* y);
KEL_API t_kel_err jpatchline_getendpoint(t_jpatchline* l, double* x, double* y);
KEL_API void jpatchline_dosetmidpoint(t_jpatchline* l, long index, double x, double y);
KEL_API void jpatchline_dostraighten(t_jpatchline* l, long notify);
KEL_API void jpatchline_straightenends(t_jpatchline* l);
KEL_API t_kel_err jpatchline_insertsegment(t_jpatchline* l, long index, double x, double y);
KEL_API t_kel_err jpatchline_removesegment(t_jpatchline* l, long index);
KEL_API t_kel_err jpatchline_setmidpoint(t_jpatchline* l, long index, double x, double y);
KEL_API t_kel_err jpatchline_offsetmidpoints(t_jpatchline* l, double dx, double dy);
KEL_API t_kel_err jpatchline_setmidpoints(t_jpatchline* l, long ac, const t_atom* av);
KEL_API t_kel_err jpatchline_movesegment(t_jpatchline* l, long k, double dx, double dy, long free_move);
KEL_API double jpatchline_curveheight(t_jpatchline* l);
KEL_API void jpatchline_curveto(t_jpatchline* l, double x1, double y1, double x2, double y2, double h, double t, double o);
KEL_API t_kel_err jpatchline_updatepath(t_jpatchline* l);
// The cached path (valid until the cord changes); answers the element count or -1.
KEL_API long jpatchline_getpath(t_jpatchline* l, const t_jpatchline_pathelem** elems);
// 1 when the path is curved, 0 when straight, -1 without a path; the curve height it used.
KEL_API long jpatchline_getpathcurved(t_jpatchline* l, double* curveheight);
KEL_API t_kel_err jpatchline_getbounds(t_jpatchline* l, t_rect* r);
KEL_API long jpatchline_lineintersectsrect(const t_pt* a, const t_pt* b, const t_rect* r);
// The first segment crossing the rectangle (0 for the first), or -1 in *segment.
KEL_API t_kel_err jpatchline_hittest(t_jpatchline* l, double x, double y, double w, double h, long* segment);
KEL_API t_kel_err jpatchline_lineup(t_jpatchline* l);
KEL_API t_kel_err jpatchline_route(t_jpatchline* l);
KEL_API void jpatchline_route_init(t_jpatchline* l);
KEL_API void jpatchline_setrouteclock(double (*clock)(void));

// The grid search the router uses.
typedef struct _astar t_astar;
typedef struct _astarnode t_astarnode;
KEL_API t_astar* astar_new(t_object* owner, double budget_ms);
KEL_API void astar_setorthogonal(t_astar* a, long on);
KEL_API void astar_setwindow(t_astar* a, long x, long y, long w, long h);
KEL_API void astar_setclock(t_astar* a, double (*clock)(void));
KEL_API t_kel_err astar_process(t_astar* a, t_atom_long sx, t_atom_long sy, t_atom_long gx, t_atom_long gy);
// The cells from start to goal as x y pairs; the caller frees the array.
KEL_API t_kel_err astar_getpath(t_astar* a, long* count, t_atom_long** cells);
KEL_API void astar_free(t_astar* a);
KEL_API t_atom_long astar_movementcost(t_astar* a, t_astarnode* node, t_atom_long x, t_atom_long y, long direction);
KEL_API t_atom_long astar_heuristiccost(t_astar* a, t_atom_long x, t_atom_long y);
KEL_API t_atom_long jpatchline_movementcost(t_jpatchline* l, t_astarnode* node, t_atom_long x, t_atom_long y, long direction);

// ---- cord painting ----
typedef void (*t_jpatchline_paintfn)(t_jpatchline* l, t_object* view, long selected, long mouseover);
KEL_API void jpatchline_addpaintmethod(t_symbol* type, t_jpatchline_paintfn fn, double a, double b);
// The painters of signal (kind 1) and multichannel-signal (kind 2) cords register with their kind.
KEL_API void jpatchline_addbuiltinpaintmethod(t_symbol* type, t_jpatchline_paintfn fn, long kind);
KEL_API void jpatchline_initpaintmethod(t_jpatchline* l);
KEL_API t_jpatchline_paintfn jpatchline_getpaintmethod(t_jpatchline* l);
KEL_API void jpatchline_setdefpaintmethod(t_jpatchline* l, t_symbol* type);
KEL_API long jpatchline_issignaltype(t_jpatchline* l);
KEL_API long jpatchline_ismultichannelsignal(t_jpatchline* l);
KEL_API t_kel_err jpatcher_getdefaultcolor(t_jpatcher* p, t_symbol* name, t_jrgba* c);
// The background a patcher shown inside a box paints with, as the box's background mode gives it.
KEL_API void jpatcher_bgcolor_override(t_jpatcher* p, t_jrgba* c);
KEL_API void jpatchline_get_paintcolor(t_jpatchline* l, t_jrgba* c);
// 1 when the cord asks to be redrawn.
KEL_API long jpatchline_showprobe(t_jpatchline* l, long value);
KEL_API long jpatchline_exitprobe(t_jpatchline* l);
KEL_API long jpatchline_get_probephase(t_jpatchline* l);
KEL_API void* jpatchline_probemessage(t_jpatchline* l, const char* name);
KEL_API void* jpatchline_startprobe(t_jpatchline* l);
KEL_API void* jpatchline_endprobe(t_jpatchline* l);
KEL_API void jpatchline_getprobevalue(t_jpatchline* l, long* count, t_atom** atoms);
KEL_API long jpatchline_get_channels(t_jpatchline* l);
// The toolkit's painter behind the cord's "paint" message.
KEL_API void jpatchline_setpainter(void (*fn)(t_jpatchline*, t_object*, long, long));
KEL_API long jpatchline_curved(void);
// Setting it morphs every cord into the new look (not while the application starts).
KEL_API void jpatchline_setcurved(long on);
// Animations, run by the patcher's animator: the wiggle of a cord's curve; a pending cord's
// loose end travelling back to its fixed end over the length given, the cord then freed (at
// once when nothing can animate it); stopping a cord's animation; whether one runs.
KEL_API void jpatchline_wiggle(t_jpatchline* l, double length);
KEL_API void jpatchline_free_animated(t_jpatchline* l, double length);
KEL_API void jpatchline_cancelanimations(t_jpatchline* l);
KEL_API long jpatchline_isanimating(t_jpatchline* l);
// The morph of every cord after a change of the curved look: its progress, 1 when none runs.
KEL_API void jpatchline_morphcurves(void);
KEL_API double jpatchline_morphprogress(void);

// ---- object box completion ----
// One argument of a class, from its reference information (texts borrowed from it).
typedef struct _jnewobj_arginfo {
    t_symbol* name;
    const char* fullname;
    const char* type;
    const char* digest;
    const char* description;
    long optional;
} t_jnewobj_arginfo;
typedef struct _jnewobj_attrinfo {
    t_symbol* name;
    const char* type;
    const char* description;
    const char* digest;
    long reserved;
    long size;
} t_jnewobj_attrinfo;
struct _hashtab;
KEL_API t_symbol* jnewobj_classnamespace(t_jbox* b);
KEL_API void jnewobj_patcherdomain_autocompletion_query(t_symbol* ns, const char* text, long mode, long* count,
                                                        t_symbol*** names, t_symbol*** kinds);
KEL_API void jnewobj_boxclass_autocompletion_query(const char* text, long mode, long* count, t_symbol*** names,
                                                   t_symbol*** kinds, struct _hashtab** history);
// Where class reference information comes from (null: the kernel's reference pages).
KEL_API void jnewobj_setclassinfohook(t_object* (*fn)(t_symbol* name_space, t_symbol* classname));

// ---- patcher domains ----
struct _multigraph;
struct _multinode;
KEL_UNEXPORTED struct _multigraph* patcherdomain_graph(t_object* x, t_symbol* domain);
KEL_API struct _multinode* patcherdomain_node_new(t_object* x, t_symbol* domain, long inlets, long outlets,
                                                  struct _multigraph** out);
KEL_API t_kel_err patcherdomain_node_free(t_object* x, t_symbol* domain, struct _multinode* n);
KEL_API long patcherdomain_simple_connectionaccept(t_object* src, t_object* dst, long outlet, long inlet);
KEL_UNEXPORTED long patcherdomain_patchline_cmpfn(t_jpatchline* a, t_jpatchline* b);
KEL_API t_kel_err patcherdomain_simple_patchlineupdate(t_object* x, t_jpatchline* l, long kind, t_object* src, long outlet,
                                                       t_object* dst, long inlet);
KEL_API t_kel_err patcherdomain_makeinlets(t_object* x, long count, void*** out, long* place);
KEL_API t_kel_err patcherdomain_makeoutlets(t_object* x, long count, void*** out, const char* type);
KEL_API t_kel_err patcherdomain_freeinlets(t_object* x, void** a);
KEL_API t_kel_err patcherdomain_freeoutlets(t_object* x, void** a);
KEL_API void** patcherdomain_inlets_resize(t_object* x, long newcount, void** old, long oldcount, long* place);
KEL_API void** patcherdomain_outlets_resize(t_object* x, long newcount, void** old, long oldcount, const char* type);
KEL_API t_class* patcherdomain_namespace_init(t_symbol* ns, void* factoryarg);
KEL_API t_kel_err patcherdomain_class_register(t_symbol* ns, t_class* c);

// ---- box groups ----
typedef struct _jboxgroup t_jboxgroup;
struct _linklist;
KEL_API void jboxgroup_initclass(void);
KEL_API t_jboxgroup* jboxgroup_new(t_symbol* s, long count, t_atom* boxes);
// A new group of the boxes entered into the patcher's list (shown in the view when given).
KEL_API t_kel_err jboxgroup_newforpatcherview(t_object* view, t_jpatcher* p, long count, t_atom* boxes);
KEL_API void jboxgroup_appendbox(t_jboxgroup* g, t_jbox* b);
// 1 when the group was left with one member or none and was deleted.
KEL_API long jboxgroup_removebox(t_jboxgroup* g, t_jbox* b, t_object* view);
KEL_API void jpatcher_freegroup(t_jpatcher* p, t_jboxgroup* g);
KEL_API t_kel_err jboxgroup_boxes_forbox(t_jbox* b, long* count, t_atom** atoms);
KEL_API t_kel_err jboxgroup_boxes_forgroup(t_jboxgroup* g, long* count, t_atom** atoms);
KEL_API long jboxgroup_boxisgrouped(t_jbox* b);
KEL_API long jboxgroup_getindex(t_jboxgroup* g);
// The patcher's groups in list order, in a new array the caller frees; answers how many.
KEL_API long jpatcher_getgroups(t_jpatcher* p, t_jboxgroup*** out);
KEL_API t_kel_err patcherview_creategroup_withboxes(t_object* view, long count, t_atom* boxes);
KEL_API struct _linklist* patcherview_getgroupsforboxes(t_object* view, long count, t_atom* boxes);
KEL_API void patcherview_iterategroupsforboxes(t_object* view, long (*fn)(t_jboxgroup*, t_jbox*, t_object*, void*),
                                               void* data, long count, t_atom* boxes);
// The view's selected boxes join the one group some of them are in, as one step.
KEL_API t_kel_err patcherview_appendtogroup(t_object* view);
// Pasted boxes: joined to the selection's group, else grouped together when there are several.
KEL_API t_kel_err patcherview_newgroup_fromnewobjects(t_object* view);
KEL_API t_kel_err patcherview_appendtogroup_withboxes(t_object* view, long count, t_atom* boxes, long* outcount,
                                                      t_atom** out);
KEL_API t_kel_err patcherview_removefromgroup_withboxes(t_object* view, long count, t_atom* boxes, long* outcount,
                                                        t_atom** out);
KEL_API long patcherview_removalwoulddeletegroup(t_object* view, long count, t_atom* boxes, struct _linklist** out);
KEL_API t_kel_err patcherview_freegroup_withboxes(t_object* view, long count, t_atom* boxes);
// The view's selected boxes join the group they touch; and that failing, the patcher's newest
// objects (more than one) become a group. Both through the controller; -1 when nothing changes.
KEL_API t_kel_err patcherview_appendtogroup(t_object* view);
KEL_API t_kel_err patcherview_newgroup_fromnewobjects(t_object* view);
KEL_API void jboxgroup_updaterect(t_jboxgroup* g, t_object* view);
KEL_API void jboxgroup_show(t_jboxgroup* g, t_object* view);
KEL_API void jboxgroup_attach_patcherview(t_object* view);
KEL_API t_kel_err jboxgroup_appendtodictionary(t_jpatcher* p, t_dictionary* d);
KEL_API t_kel_err patcherview_appendgroupstodictionary(t_object* view, t_dictionary* d, long count, t_atom* boxes);
KEL_API t_kel_err jboxgroup_restorefromdictionary(t_jpatcher* p, t_dictionary* d);
KEL_API void jboxgroup_beginlognewgroups(void);
KEL_API long jboxgroup_loggedgroupscount(void);
KEL_API t_kel_err jboxgroup_boxes_forloggedgroup(long n, long* count, t_atom** atoms);
KEL_API void jboxgroup_endlognewgroups(void);

// Limits on what a document may hold.
enum { JPATCHER_MAX_DEPTH = 64 };
#define JPATCHER_MAX_FILE_BYTES (256LL * 1024 * 1024)

KEL_END_C

#ifdef __cplusplus
// Sends sel with (box, view) to every object of the patcher's box-listener list; false
// when the patcher has none (the common case, decided without a call).
bool jpatcher_boxlisteners_send(t_jpatcher* p, t_symbol* sel, t_jbox* box, t_object* view);
#endif

#endif
