// The lesson record: read from its file, opened as an untitled working copy of its start
// patcher with the player in the window's drawer, and its status kept in the calendar.
#include "help/kel_lesson.h"
#include "help/kel_docs.h"
#include "patcher/kel_patcher_hooks.h"
#include "help/lesson_views.h"

#include "browser/kel_calendar.h"
#include "data/atomarray.h"
#include "data/hashtab.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_fileload.h"
#include "ui/widgets/interface/kel_interface.h"
#include "prefs/kel_translation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Turns a lesson's dictionary into a t_lesson and drives it from there. lesson_open reads the
// file, fill copies out the metadata, files and steps, and lesson_show records a start event and
// builds the working patcher, or just brings forward one that is already open. Lessons share a
// topic table, filled while loading and pruned in lesson_free, and one headmaster object that
// announces status changes. lesson_initclass has to run before a record is allocated, so
// lesson_open and lesson_getheadmaster call it themselves.
t_class* s_lesson = nullptr;
t_class* s_headmaster_class = nullptr;
t_object* s_headmaster = nullptr;
t_hashtab* s_topics = nullptr;   // topic -> linked list of lessons
// These defaults hold until work_area finds a display, and the drawer width below agrees with
// them: 1280 * 0.38 is 486.4, cut to 486.
t_rect s_workarea{0, 0, 1280, 800};
long s_drawerwidth = 486;

t_symbol* sym(const char* s) { return gensym(s); }
t_symbol* empty() { return gensym(""); }

// Accepts a value stored either as a string or as a symbol. It returns a bare pointer rather than
// a copy, so the dictionary must outlive whoever keeps the result; def comes back when the key is
// absent or of another type.
const char* text_of(t_dictionary* d, const char* key, const char* def) {
    const char* s = nullptr;
    if (d && dictionary_getstring(d, sym(key), &s) == KEL_ERR_NONE && s) return s;
    t_symbol* y = nullptr;
    if (d && dictionary_getsym(d, sym(key), &y) == KEL_ERR_NONE && y) return y->s_name;
    return def;
}
t_symbol* sym_of(t_dictionary* d, const char* key, t_symbol* def) {
    const char* s = text_of(d, key, nullptr);
    return s ? gensym(s) : def;
}
// A missing key or a value that is not a number gives 0, so callers cannot tell an absent entry
// from a zero one. minwidth and maxwidth rely on this: 0 means no limit.
long long_of(t_dictionary* d, const char* key) {
    t_atom a;
    if (!d || dictionary_getatom(d, sym(key), &a) != KEL_ERR_NONE) return 0;
    return atom_gettype(&a) == A_LONG || atom_gettype(&a) == A_FLOAT ? (long)atom_getlong(&a) : 0;
}
t_dictionary* dict_of(t_dictionary* d, const char* key) {
    t_object* o = nullptr;
    if (!d || dictionary_getdictionary(d, sym(key), &o) != KEL_ERR_NONE) return nullptr;
    return (t_dictionary*)o;
}
// The entries of an array value (atoms of the array, or the one atom).
std::vector<t_atom> array_of(t_dictionary* d, const char* key) {
    std::vector<t_atom> out;
    long ac = 0;
    t_atom* av = nullptr;
    if (d && dictionary_getatoms(d, sym(key), &ac, &av) == KEL_ERR_NONE)
        for (long i = 0; i < ac; ++i) out.push_back(av[i]);
    return out;
}

// Files the lesson under a topic, making the table and the topic's list on first use. The lists
// only refer to lessons, hence the data flags, and a topic named twice in one file adds the lesson
// once.
void topic_add(t_symbol* topic, t_lesson* x) {
    if (!s_topics) {
        s_topics = hashtab_new(0);
        hashtab_flags(s_topics, OBJ_FLAG_DATA);
    }
    t_object* list = nullptr;
    if (hashtab_lookup(s_topics, topic, &list) != KEL_ERR_NONE || !list) {
        list = (t_object*)linklist_new();
        linklist_flags((t_linklist*)list, OBJ_FLAG_DATA);
        hashtab_storeflags(s_topics, topic, list, 1);
    }
    if (linklist_objptr2index((t_linklist*)list, x) < 0) linklist_append((t_linklist*)list, x);
}

// Copies the dictionary into a record prepared by lesson_new. A missing section leaves the fields
// as they were, so the empty symbols set there stay valid. The "files" section has to be read
// before the steps, because step names depend on hasmovie.
void fill(t_lesson* x, t_dictionary* d) {
    if (t_dictionary* m = dict_of(d, "metadata")) {
        x->title = sym_of(m, "title", x->title);
        x->estimatedtime = long_of(m, "estimated_time");
        x->description = text_of(m, "description", "");
        t_symbol* level = sym_of(m, "level", empty());
        // A level that is missing or unknown counts as 0, the same as a beginner's.
        x->level = level == sym("intermediate") ? 1 : level == sym("advanced") ? 2 : 0;
        x->sequence = long_of(m, "sequence");
        for (t_atom& a : array_of(m, "topics"))
            if (atom_gettype(&a) == A_SYM && atom_getsym(&a)->s_name[0]) topic_add(atom_getsym(&a), x);
        x->identifier = sym_of(m, "id", empty());
        x->minwidth = long_of(m, "minwidth");
        x->maxwidth = long_of(m, "maxwidth");
    }
    if (t_dictionary* f = dict_of(d, "files")) {
        x->startpatcher = sym_of(f, "start_patcher", x->startpatcher);
        x->endpatcher = sym_of(f, "end_patcher", x->endpatcher);
        x->movie = sym_of(f, "movie", empty());
        // An absent cover image is null, while the movie and the html names fall back to the empty
        // symbol, so the tests for "none" differ.
        x->coverimage = sym_of(f, "coverimage", nullptr);
        x->htmlfolder = sym_of(f, "html", empty());
        x->htmlintro = sym_of(f, "htmlintro", empty());
        x->hasmovie = x->movie != empty();
    }
    std::vector<t_atom> steps = array_of(d, "steps");
    std::vector<t_dictionary*> dicts;
    // Entries that are not dictionaries are passed over, and stepcount counts only those kept. The
    // steps are therefore numbered without gaps.
    for (t_atom& a : steps)
        if (atom_gettype(&a) == A_OBJ && object_classname(atom_getobj(&a)) == sym("dictionary"))
            dicts.push_back((t_dictionary*)atom_getobj(&a));
    if (dicts.empty()) return;
    x->stepcount = (long)dicts.size();
    x->steps = (t_lessonstep*)sysmem_newptrclear(x->stepcount * (long)sizeof(t_lessonstep));
    if (!x->steps) {
        x->stepcount = 0;
        return;
    }
    for (size_t i = 0; i < dicts.size(); ++i) {
        t_lessonstep& s = x->steps[i];
        t_atom a;
        s.start = dictionary_getatom(dicts[i], sym("start"), &a) == KEL_ERR_NONE ? lesson_parsetime(&a) : 0;
        // An explicit stop wins; otherwise a step ends where the next one starts, and the last
        // gets -1. With starts "0:10:0" and "0:25:50" and no stops, the first step runs from 10000
        // to 25500 and the second from 25500 to -1. If the next step has no start, the stop is 0.
        if (dictionary_getatom(dicts[i], sym("stop"), &a) == KEL_ERR_NONE) s.stop = lesson_parsetime(&a);
        else if (i + 1 == dicts.size()) s.stop = -1;
        else s.stop = dictionary_getatom(dicts[i + 1], sym("start"), &a) == KEL_ERR_NONE ? lesson_parsetime(&a) : 0;
        s.description = text_of(dicts[i], "description", "");
        s.comment = text_of(dicts[i], "comment", "");
        // Steps are named only in lessons without a movie; with one, the name stays empty even if
        // the file gives it.
        s.name = x->hasmovie ? empty() : sym_of(dicts[i], "name", empty());
    }
}

// The lesson must leave the topic lists before its memory goes, or lesson_hastopic and
// lesson_gettopics would meet a stale pointer. A list emptied here stays in the table, and
// lesson_gettopics passes over it.
void lesson_free(t_lesson* x) {
    if (x->steps) sysmem_freeptr(x->steps);
    x->steps = nullptr;
    if (s_topics) {
        long n = 0;
        t_symbol** keys = nullptr;
        hashtab_getkeys(s_topics, &n, &keys);
        for (long i = 0; i < n; ++i) {
            t_object* list = nullptr;
            if (hashtab_lookup(s_topics, keys[i], &list) == KEL_ERR_NONE && list)
                linklist_chuckobject((t_linklist*)list, x);
        }
        if (keys) sysmem_freeptr(keys);
    }
    // The dictionary is kept for the record's whole life because the descriptions and comments
    // were taken from it through text_of, which does not copy.
    if (x->dict) object_free(x->dict);
    x->dict = nullptr;
}

void* lesson_new() {
    auto* x = (t_lesson*)object_alloc(s_lesson);
    if (!x) return nullptr;
    x->description = "";
    // Symbol fields start as the empty symbol, not null, because other methods read s_name from
    // them without a check.
    x->identifier = x->movie = x->htmlfolder = x->htmlintro = x->title = x->startpatcher = x->endpatcher = empty();
    x->filename = empty();
    return x;
}

// Arrives through the attachments made at the end of build_workpatcher. With both pointers
// cleared, the next lesson_show builds a new copy and lesson_status goes back to the calendar.
void* lesson_notify(t_lesson* x, t_symbol*, t_symbol* msg, void* sender, void*) {
    // The player clears the working patcher itself; this only forgets a patcher freed first.
    if (msg == sym("free") && sender == x->workpatcher) x->workpatcher = x->workview = nullptr;
    return nullptr;
}

// Measured when a lesson first needs it: a headless run never asks the display.
void work_area() {
    static bool measured = false;
    if (measured) return;
    measured = true;
    auto& desktop = juce::Desktop::getInstance();
    if (const juce::Displays::Display* d = desktop.getDisplays().getPrimaryDisplay()) {
        juce::Rectangle<int> r = d->userArea;
        if (r.getWidth() > 0 && r.getHeight() > 0) s_workarea = {(double)r.getX(), (double)r.getY(), (double)r.getWidth(), (double)r.getHeight()};
    }
    // The drawer takes 38 percent of the width up to 500: a display 1440 wide would give 547 and
    // so gets 500.
    s_drawerwidth = std::min(500L, (long)(s_workarea.width * 0.38));
}

// Each early return leaves workpatcher null, so the lesson does not count as open and a later
// lesson_show tries again.
void build_workpatcher(t_lesson* x) {
    t_atom args[9];
    kellesson::placeholder_args(args);
    if (x->startpatcher == empty()) return;
    // The search path first; a lesson opened from elsewhere finds its patcher beside it.
    char name[MAX_PATH_CHARS];
    snprintf(name, sizeof name, "%s", x->startpatcher->s_name);
    short folder = 0;
    t_fourcc type = 0;
    if (locatefile_extended(name, &folder, &type, nullptr, 0) != 0) {
        // The name is copied afresh because the search above was given this same writable buffer
        // and may have changed it.
        snprintf(name, sizeof name, "%s", x->startpatcher->s_name);
        if (path_resolvefile(name, x->path, &folder) != 0) return;
    }
    t_object* p = lowload_type(name, folder, 0, 9, args, 0);
    if (!p) return;
    // Marks the patcher with its lesson's file name. The attribute belongs to this one object, not
    // to its class, so it has to be added before it can be set.
    object_addattr_parse(p, "lesson", sym("symbol"), 0, nullptr);
    object_attr_setsym(p, sym("lesson"), x->filename);
    // An untitled copy: saving asks for a new name instead of writing over the lesson's file.
    jpatcher_filename((t_jpatcher*)p, "", 0);
    char title[512];
    snprintf(title, sizeof title, "%s %s", str_tr("lesson"), x->title->s_name);
    jpatcher_setname((t_jpatcher*)p, gensym(title));
    jpatcher_set_dirty((t_jpatcher*)p, 0);
    object_attr_setchar(p, sym("locked"), 0);
    t_atom r[4];
    atom_setfloat(r, 0);
    atom_setfloat(r + 1, 0);
    atom_setfloat(r + 2, s_workarea.width - 64);
    atom_setfloat(r + 3, s_workarea.height - 64);
    object_attr_setvalueof(p, sym("defrect"), 4, r);
    if (zgetfn(p, sym("includetoolbaritem"))) object_method(p, sym("includetoolbaritem"), sym("audiomute"));
    object_method(p, sym("vis"));
    object_attr_setchar(p, sym("locked"), 0);
    x->workpatcher = p;
    // The view is looked up only after "vis" has opened the window. Without a view the patcher
    // still counts as the open lesson, but it gets no player and no drawer.
    t_object* view = jpatcher_get_firstview((t_jpatcher*)p);
    if (view) {
        x->player = lessonwindow_new(x, view);
        t_rect vr{};
        long ac = 0;
        t_atom* av = nullptr;
        if (object_attr_getvalueof(view, sym("rect"), &ac, &av) == KEL_ERR_NONE && ac >= 4)
            vr = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
        // av was passed in as null, so the memory for the rectangle came from the call and is
        // released here.
        if (av) sysmem_freeptr(av);
        double width = vr.width;
        work_area();
        // width goes in as the view's present width and may come back smaller; the view's
        // rectangle is written again only in that case.
        long drawer = lesson_drawerwidth(x, s_workarea.width, &width);
        if (width != vr.width) {
            atom_setfloat(r, vr.x), atom_setfloat(r + 1, vr.y), atom_setfloat(r + 2, width), atom_setfloat(r + 3, vr.height);
            object_attr_setvalueof(view, sym("rect"), 4, r);
        }
        // The view's own width for its drawer (the drawer controller prefers it to the
        // application's), so that a lesson leaves other windows' drawers alone.
        if (!object_attr_get(view, sym("drawerwidth"))) object_addattr_parse(view, "drawerwidth", sym("long"), 0, nullptr);
        object_attr_setlong(view, sym("drawerwidth"), drawer);
        t_object* playerview = x->player ? (t_object*)object_attr_getobj(x->player, sym("view")) : nullptr;
        if (playerview && zgetfn(view, sym("opendrawerwithpatcherview")))
            object_method(view, sym("opendrawerwithpatcherview"), playerview);
        x->workview = view;
    }
    // These attachments bring the "free" message to lesson_notify. Without them workpatcher would
    // still point at the patcher after its window was closed, and lesson_show would send "vis" to
    // freed memory.
    object_attach_byptr_register(x, p, sym("nobox"));
    if (view) object_attach_byptr_register(x, view, sym("nobox"));
    // Opening made no change of the person's: closing at once asks nothing.
    jpatcher_set_dirty((t_jpatcher*)p, 0);
}

} // namespace

// A number passes through unchanged; text is read as minutes:seconds:hundredths and turned into
// milliseconds. "1:02:50" gives 60000 + 2000 + 500 = 62500. Missing later fields count as 0, so
// "3" is three minutes, 180000. Null, other types and unreadable text give 0.
KEL_API double lesson_parsetime(t_atom* a) {
    if (!a) return 0;
    if (atom_gettype(a) == A_LONG || atom_gettype(a) == A_FLOAT) return atom_getfloat(a);
    if (atom_gettype(a) != A_SYM) return 0;
    int m = 0, s = 0, c = 0;
    if (std::sscanf(atom_getsym(a)->s_name, "%d:%d:%d", &m, &s, &c) < 1) return 0;
    return m * 60000.0 + s * 1000.0 + c * 10.0;
}

// Lessons with sequence -1 come first, ordered among themselves by title; the rest go by sequence
// and then by title, ignoring case. Sequences 3, -1, 1 end up as -1, 1, 3.
KEL_API long lesson_before(t_lesson* a, t_lesson* b) {
    // A strict weak ordering: equal lessons never both go first.
    bool au = a->sequence == -1, bu = b->sequence == -1;
    if (au != bu) return au;
    if (!au && a->sequence != b->sequence) return a->sequence < b->sequence;
    return strcasecmp(a->title->s_name, b->title->s_name) < 0;
}

void lesson_sort(std::vector<t_lesson*>& lessons) {
    // The stable sort keeps lessons that tie on both sequence and title in the order they came in.
    std::stable_sort(lessons.begin(), lessons.end(), [](t_lesson* a, t_lesson* b) { return lesson_before(a, b) != 0; });
}

KEL_API long lesson_defaultdrawerwidth(void) {
    work_area();
    return s_drawerwidth;
}

// Chooses the drawer's width and, if needed, narrows the view through viewwidth. On a display of
// 1280 with a view of 900 the room is 380; a minwidth of 420 is 40 short, so the view becomes 860
// and the drawer 420. A null viewwidth counts as a view of width 0, and a null lesson gets the
// default width.
KEL_API long lesson_drawerwidth(t_lesson* x, double displaywidth, double* viewwidth) {
    work_area();
    long drawer = s_drawerwidth;
    double vw = viewwidth ? *viewwidth : 0;
    long room = (long)(displaywidth - vw);
    if (x && x->minwidth && x->minwidth > room) {
        // Shrink the view so that it and a drawer of the minimum width fit on the display.
        if (viewwidth) *viewwidth = std::max(0.0, vw - (double)(x->minwidth - room));
        drawer = x->minwidth;
    }
    // With more room than maxwidth the drawer takes maxwidth itself, even when that is wider than
    // the default: a view of 600 on 1280 leaves 680, so a maxwidth of 600 gives 600 rather than
    // 486.
    if (x && x->maxwidth && room > x->maxwidth) drawer = x->maxwidth;
    return drawer;
}

// Returns null, after posting an error, when the file cannot be read. Otherwise the new record
// owns the dictionary, which is freed here only if the record could not be allocated.
KEL_API t_lesson* lesson_open(const char* name, short path, long show) {
    lesson_initclass();
    t_dictionary* d = nullptr;
    if (!name || dictionary_read(name, path, &d) != KEL_ERR_NONE || !d) {
        error("lesson %s: can't open", name ? name : "");
        return nullptr;
    }
    auto* x = (t_lesson*)lesson_new();
    if (!x) {
        object_free(d);
        return nullptr;
    }
    x->dict = d;
    // The file name and folder must be in place before lesson_show, which uses them for the
    // calendar event and to find the start patcher.
    x->filename = gensym(name);
    x->path = path;
    fill(x, d);
    if (show) lesson_show(x);
    return x;
}

KEL_API void lesson_show(t_lesson* x) {
    if (!x) return;
    // An open lesson is only brought forward: no second copy is built and no further start event
    // is recorded.
    if (x->workpatcher) {
        object_method(x->workpatcher, sym("vis"));
        return;
    }
    lesson_addevent(x, 0);
    build_workpatcher(x);
}

// Status is 0 not started, 1 started, 2 completed, 3 in progress. The return value says only
// whether a calendar event was found, so an open lesson returns 0 with status 3 and leaves when
// untouched.
KEL_API long lesson_status(t_lesson* x, t_datetime* when, long* status) {
    if (status) *status = 0;
    if (!x) return 0;
    if (x->workpatcher) {
        if (status) *status = 3;
        return 0;
    }
    t_symbol* kind = sym("completed_lesson");
    t_datetime d{};
    long found = calendar_search(x->filename->s_name, sym("lesson"), 2, &d, &kind);
    if (!found) return 0;
    if (status) *status = kind == sym("completed_lesson") ? 2 : 1;
    if (when) *when = d;
    return 1;
}

KEL_API t_symbol* lesson_statetext(long status) {
    static const char* const texts[] = {"Not Started", "Started", "Completed", "In Progress"};
    return status >= 0 && status < 4 ? gensym_tr(texts[status]) : empty();
}

KEL_API void lesson_colorforstate(long status, t_jrgba* colour) {
    // The order must match the codes of lesson_status and the texts in lesson_statetext. A status
    // out of range takes the first colour, whereas lesson_statetext answers it with an empty
    // symbol.
    static const char* const names[] = {"lesson_todo", "lesson_step_circle", "calendar_success", "lesson_inprogress"};
    if (!colour) return;
    t_jrgba off{};
    *colour = t_jrgba{0.5, 0.5, 0.5, 1};
    jcolor_getcolor(sym(status >= 0 && status < 4 ? names[status] : names[0]), colour, &off);
}

KEL_API void lesson_addevent(t_lesson* x, long completed) {
    if (!x) return;
    char full[MAX_PATH_CHARS] = "";
    if (path_topathname(x->path, x->filename->s_name, full) == 0)
        calendar_addevent(full, x->title->s_name, sym("lesson"), sym(completed ? "completed_lesson" : "lesson"));
    // Sent even when no path could be made and no event was written. Listeners attach to the
    // headmaster alone and receive the lesson concerned as the data, so they need not follow each
    // lesson.
    object_notify(lesson_getheadmaster(), sym("lesson_status_changed"), x);
}

// Gives the topics that still have a lesson, in byte order, so "Zebra" comes before "audio". The
// array is newly allocated and the caller's to free; with nothing to report, count is 0 and topics
// null. Both pointers are needed for a result.
KEL_API void lesson_gettopics(long* count, t_symbol*** topics) {
    if (count) *count = 0;
    if (topics) *topics = nullptr;
    if (!s_topics || !count || !topics) return;
    long n = 0;
    t_symbol** keys = nullptr;
    hashtab_getkeys(s_topics, &n, &keys);
    std::vector<t_symbol*> live;
    for (long i = 0; i < n; ++i) {
        t_object* list = nullptr;
        if (hashtab_lookup(s_topics, keys[i], &list) == KEL_ERR_NONE && list && linklist_getsize((t_linklist*)list))
            live.push_back(keys[i]);
    }
    if (keys) sysmem_freeptr(keys);
    std::sort(live.begin(), live.end(), [](t_symbol* a, t_symbol* b) { return std::strcmp(a->s_name, b->s_name) < 0; });
    if (live.empty()) return;
    *topics = (t_symbol**)sysmem_newptr((long)(live.size() * sizeof(t_symbol*)));
    if (!*topics) return;
    std::copy(live.begin(), live.end(), *topics);
    *count = (long)live.size();
}

KEL_API long lesson_hastopic(t_lesson* x, t_symbol* topic) {
    t_object* list = nullptr;
    if (!x || !topic || !s_topics || hashtab_lookup(s_topics, topic, &list) != KEL_ERR_NONE || !list) return 0;
    return linklist_objptr2index((t_linklist*)list, x) >= 0;
}

// Returns 0 once htmlpath holds the lesson's html folder and a nonzero error otherwise. A nonzero
// htmlpath serves as the cached answer; a failure is not remembered, so the next call looks again.
KEL_API long lesson_resolvecontenturl(t_lesson* x) {
    if (!x) return -1;
    if (x->htmlpath) return 0;
    char folder[MAX_PATH_CHARS] = "", full[MAX_PATH_CHARS + 256];
    if (path_topathname(x->path, "", folder) != 0) return -1;
    // Trailing slashes are cut so that the join adds the only one: "/lessons/" and "html" give
    // "/lessons/html". The test n > 1 keeps a bare "/" from becoming empty.
    size_t n = std::strlen(folder);
    while (n > 1 && folder[n - 1] == '/') folder[--n] = 0;
    snprintf(full, sizeof full, "%s/%s", folder, x->htmlfolder->s_name);
    char file[MAX_PATH_CHARS] = "";
    short id = 0;
    long err = path_frompathname(full, &id, file);
    if (err) return err;
    if (file[0]) return -1;   // the name is a file's, not a folder's
    x->htmlpath = id;
    return 0;
}

KEL_API t_object* lesson_getheadmaster(void) {
    lesson_initclass();
    return s_headmaster;
}

// Finds the file by name on the search path, then opens and shows it. The result is null whether
// or not a lesson opened, so a caller cannot learn the outcome from it.
KEL_API void* kel_openlesson(t_object*, t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || !av || atom_gettype(av) != A_SYM) return nullptr;
    char name[MAX_PATH_CHARS];
    snprintf(name, sizeof name, "%s", atom_getsym(av)->s_name);
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(name, &path, &type, nullptr, 0) != 0) return nullptr;
    lesson_open(name, path, 1);
    return nullptr;
}

KEL_API void lesson_initclass(void) {
    if (s_lesson) return;
    t_class* c = class_new("lesson", (method)lesson_new, (method)lesson_free, (long)sizeof(t_lesson), nullptr, 0);
    class_addmethod(c, (method)lesson_notify, "notify", A_CANT, 0);
    class_register(sym("nobox"), c);
    // Set before the rest of the setup, so that a call coming back into this method returns at
    // once instead of registering the class twice.
    s_lesson = c;
    t_class* h = class_new("headmaster", nullptr, nullptr, (long)sizeof(t_object), nullptr, 0);
    class_register(sym("nobox"), h);
    s_headmaster_class = h;
    s_headmaster = (t_object*)object_alloc(h);
    // The headmaster has no data of its own; it is registered under a unique name so that other
    // objects can attach to it and hear its notifications.
    object_register(sym("nobox"), symbol_unique(), s_headmaster);
    lesson_installappmethods();
}

KEL_API void lesson_installappmethods(void) {
    static bool done = false;
    docs_addappmethods(&done, {{"openlesson", (method)kel_openlesson, A_GIMME}});
}

// The patcher opens lesson files through its hooks.
static const bool s_patcher_hooks_set = [] {
    // Runs during static initialisation, so the hook is in place without a setup call. The class
    // itself is registered later, by the first lesson_open. The lambda captures nothing, which
    // lets it serve as a plain function pointer.
    patcher_hooks()->lesson_open = [](const char* name, short path, long show) -> void* {
        return lesson_open(name, path, show);
    };
    return true;
}();
