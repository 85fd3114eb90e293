// Drops onto a patcher: the drag is classified by its roles, the patcher offers the
// drop actions of that kind, and each action makes its boxes through the patcher's
// controller, so every drop is one undoable step. Item names come from outside Kel:
// they go into box dictionaries as values, never into attribute text.
#include "patcher/kel_controller.h"
#include "patcher/kel_patcher_hooks.h"
#include "patcher/kel_patcherdrops.h"
#include "patcher/patcher_impl.h"

#include "data/dictionary.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "files/kel_soundfile.h"
#include "patcher/kel_boxview.h"
#include "patcher/kel_jdrag.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace kelpatch;

namespace {

// Interning gives equal strings the same symbol pointer, which is why the code below compares
// names, classes and name spaces with == instead of strcmp.
t_symbol* S(const char* s) { return gensym(s); }

// One choice offered for a drop. The msg text must match a name registered in
// jpatcher_adddropmessages, because that is how a chosen action finds its handler.
struct Action {
    const char* msg;
    // Handed to the drag unexpanded: nothing here fills in the %s.
    const char* description;
    // Reaches the handler as a symbol in its last parameter. The rows that set it all use
    // drag_file_message, so one handler can write read, open or plug in front of the file name;
    // null elsewhere.
    const char* arg;
};

// The name is what classify passes to jpatcher_dragadd, and the actions are added to the drag in
// the order they are listed.
struct Kind {
    const char* name;
    std::vector<Action> actions;
};

const std::vector<Kind>& kinds() {
    // Built on the first call and unchanged after it, so the Kind pointers that kind_named hands
    // out stay valid for the rest of the run.
    static const std::vector<Kind> k = {
        {"attribute",
         {{"drag_attr_attrui", "Create an attrui object with this attribute", nullptr},
          {"drag_attr_dollarargs", "Create a message box with this attribute", nullptr},
          {"drag_attr_values", "Create a message box with this attribute's current values", nullptr}}},
        {"docattribute",
         {{"drag_attr_attrui", "Create an attrui object with this attribute", nullptr},
          {"drag_attr_noargs", "Create a message box with this attribute name", nullptr}}},
        {"message", {{"drag_message", "Create a message box with this message name", nullptr}}},
        {"patcher",
         {{"drag_patcher_abstraction", "Create an instance of %s as an abstraction", nullptr},
          {"drag_patcher_subpatcher", "Create a subpatcher with the contents of %s", nullptr},
          {"drag_patcher_insert", "Insert the contents of %s into the patcher", nullptr},
          {"drag_patcher_bpatcher", "Create a bpatcher with the contents of %s", nullptr},
          {"drag_patcher_open", "Open %s in a new window", nullptr}}},
        {"patcherdictionary", {{"drag_patcher_dictionary", "Insert the contents into the patcher", nullptr}}},
        {"object", {{"drag_object_new", "Create a new instance of %s", nullptr}}},
        {"prototype", {{"drag_prototype", "Create a new instance of the %s prototype", nullptr}}},
        {"clipping", {{"drag_clipping_patcher", "Insert the contents of %s into the patcher", nullptr}}},
        {"snippet", {{"drag_snippet", "Insert the contents of %s into the patcher", nullptr}}},
        {"imagefile",
         {{"drag_image_imgframe", "Create an imgframe object that loads %s", nullptr},
          {"drag_image_embedded", "Create an embedded image from %s", nullptr},
          {"drag_file_message", "Create a message box with 'read %s'", "read"}}},
        {"audiofile",
         {{"drag_audiofile_sound", "Create a playlist~ object with %s", nullptr},
          {"drag_audiofile_sfplay", "Create an sfplay~ object with %s", nullptr},
          {"drag_audiofile_buffer", "Create a buffer~ object with %s", nullptr},
          {"drag_file_message", "Create a message box with 'open %s'", "open"}}},
        {"pfft_patcher", {{"drag_patcher_pfft", "Create a pfft~ object with %s", nullptr}}},
        {"poly_patcher", {{"drag_patcher_poly", "Create a poly~ object with %s", nullptr}}},
        {"audioplugin",
         {{"drag_audioplugin_vst", "Create a vst~ object with %s", nullptr},
          {"drag_file_message", "Create a message box with 'plug %s'", "plug"}}},
        {"kelforrovi", {{"drag_kelforrovi", "Create an bkld~ object with %s", nullptr}}},
        {"moviefile",
         {{"drag_movie_playlist", "Create a plk.playlist object with %s", nullptr},
          {"drag_movie_qtmovie", "Create an plk.movie object that loads %s", nullptr},
          {"drag_movie_imovie", "Create an imovie object with %s", nullptr},
          {"drag_file_message", "Create a message box with 'read %s'", "read"}}},
        {"dict", {{"drag_dict_playlist", "Create a playlist object with %s", nullptr}}},
        {"javascript",
         {{"drag_javascript_jsui", "Create a jsui object that loads %s", nullptr},
          {"drag_javascript_js", "Create a js object that loads %s", nullptr}}},
        {"textfile",
         {{"drag_text_text", "Create a text object that loads %s", nullptr},
          {"drag_file_message", "Create a message box with 'read %s'", "read"}}},
        {"shader",
         {{"drag_shader_slab", "Create a plk.gl.slab object that loads %s", nullptr},
          {"drag_shader_shader", "Create a plk.gl.shader object that loads %s", nullptr}}},
        {"pass", {{"drag_pass", "Create a plk.gl.pass object that loads %s", nullptr}}},
        {"model", {{"drag_model", "Create a plk.gl.model object that loads %s", nullptr}}},
        {"material", {{"drag_material", "Create a plk.gl.material object that loads %s", nullptr}}},
        {"vormdsp", {{"drag_vormdsp", "Create a vorm~ object with %s", nullptr}}},
        {"vormplk", {{"drag_vormplk", "Create a plk.vorm object with %s", nullptr}}},
        {"webpage", {{"drag_webpage_jweb", "Create a web browser object that loads %s", nullptr}}},
        {"folder",
         {{"drag_folder_poplist", "Create a poplist object populated with the contents of %s", nullptr},
          {"drag_folder_folder", "Create a folder object that loads %s", nullptr}}},
        {"file", {{"drag_file_message", "Create a message box with 'read %s'", "read"}}},
        {"color",
         {{"drag_color_bg", "Set the background color", nullptr},
          {"drag_color_editingbg", "Set the editing background color", nullptr}}},
        {"url", {{"drag_url", "Do something with this URL", nullptr}}},
        {"module", {{"drag_module", "Insert the contents of %s in module mode", nullptr}}},
        {"patchermodule", {{"drag_patchermodule", "Create a bpatcher with %s in module mode", nullptr}}},
    };
    return k;
}

// Compares by text, and an unknown name gives null, which jpatcher_dragadd turns into a refused
// drop.
const Kind* kind_named(const char* name) {
    for (const Kind& k : kinds())
        if (std::strcmp(k.name, name) == 0) return &k;
    return nullptr;
}

// The probe flag of each patcher asking only for a classification.
std::vector<t_jpatcher*>& probing() {
    // Used as a stack: jpatcher_couldacceptdrag pushes its patcher before classifying and pops it
    // afterwards, so a patcher is listed only while such a question is being answered.
    static std::vector<t_jpatcher*> v;
    return v;
}
bool is_probing(t_jpatcher* p) {
    for (t_jpatcher* q : probing())
        if (q == p) return true;
    return false;
}

// Roles are asked one at a time. When a drag carries several of them, the order of the calls in
// classify decides which kind wins.
bool match(t_jdrag* d, const char* role) { return jdrag_matchdragrole(d, S(role), 0) != 0; }

// The view's own lock outranks the patcher's. With a patcher locked but its view reporting locked
// 0, the answer is false; the patcher's field counts only when there is no view or the view has no
// such attribute.
bool view_locked(t_jpatcher* p, t_object* view) {
    if (view && object_attr_get(view, S("locked"))) return object_attr_getlong(view, S("locked")) != 0;
    return p->locked != 0;
}

// Answers 1 for a known kind whether or not it added anything, so callers can return the result
// directly as the verdict on the drag. For "audiofile" it adds four actions, the last one carrying
// the symbol open.
long jpatcher_dragadd(t_jpatcher* p, t_jdrag* d, const char* kind) {
    const Kind* k = kind_named(kind);
    if (!k) return 0;
    // A probe wants just the yes or no. Adding actions here would change the drag for a patcher
    // that is still locked.
    if (!is_probing(p))
        for (const Action& a : k->actions)
            jdrag_add_iterated(d, (t_object*)p, S(a.msg), a.description, a.arg ? (void*)S(a.arg) : nullptr);
    return 1;
}

// A locked patcher takes modules only.
long jpatcher_acceptsdrag_locked(t_jpatcher* p, t_jdrag* d) {
    // The two module roles are tested before anything else can be, since classify returns this
    // result for a locked patcher without looking at other roles.
    if (match(d, "module")) return jpatcher_dragadd(p, d, "module");
    if (match(d, "patchermodule")) return jpatcher_dragadd(p, d, "patchermodule");
    return 0;
}

// Tests run from special to general and the first match returns, so moving a test changes which
// actions a drag with several roles gets. A result of 0 means the patcher does not take the drag.
long classify(t_jpatcher* p, t_jdrag* d, t_object* view) {
    if (!p || !d) return 0;
    if (view_locked(p, view)) return jpatcher_acceptsdrag_locked(p, d);
    // Snippets and snippet links: every name space decides by the snippet's type.
    // Snippet files and links are the browser's to judge.
    const t_patcher_hooks* h = patcher_hooks();
    // This branch returns either way: a snippet file that the hook turns down is not offered again
    // under a broader role such as patcher or file.
    if (match(d, "snippetfile"))
        return h->snippet_wants_drag && h->snippet_wants_drag(p, d) ? jpatcher_dragadd(p, d, "snippet") : 0;
    // Unlike a snippet file, a url that the hook declines falls through. In a box patcher it can
    // still match a role further down, or the plain url role in the last list.
    if (match(d, "url") && h->url_wants_drag && h->url_wants_drag(p, d, 0, nullptr)) return jpatcher_dragadd(p, d, "url");
    // Patchers whose name space does not hold ordinary boxes take objects, clippings and the one
    // domain file that fits them, and nothing from the table below.
    if (!jpatcher_is_box_namespace(p)) {
        if (match(d, "object")) {
            t_symbol* name = jdrag_getitemsymbol(d, 0);
            // The dragged name must be a class in this patcher's own name space; a name known
            // elsewhere only is refused.
            return class_findbyname(p->classnamespace, name) ? jpatcher_dragadd(p, d, "object") : 0;
        }
        if (match(d, "clipping")) return jpatcher_dragadd(p, d, "clipping");
        if (p->classnamespace == S("dsp.vorm")) return match(d, "vormdsp") ? jpatcher_dragadd(p, d, "vormdsp") : 0;
        if (p->classnamespace == S("plk.vorm")) return match(d, "vormplk") ? jpatcher_dragadd(p, d, "vormplk") : 0;
        return 0;
    }
    // Pairs the role a drag is asked about with the kind whose actions it gets. They differ where
    // two roles share actions: helpfile uses the patcher kind and vectorimagefile uses imagefile.
    struct Row {
        const char* role;
        const char* kind;
    };
    // Row order is precedence. A drag that has both the patcher and the textfile role is treated
    // as a patcher, because that row comes first.
    static const Row rows[] = {
        {"message", "message"},         {"patcher", "patcher"},           {"helpfile", "patcher"},
        {"patcherdictionary", "patcherdictionary"}, {"object", "object"}, {"prototype", "prototype"},
        {"clipping", "clipping"},       {"imagefile", "imagefile"},       {"vectorimagefile", "imagefile"},
        {"audiofile", "audiofile"},     {"pfft_patcher", "pfft_patcher"}, {"poly_patcher", "poly_patcher"},
        {"audioplugin", "audioplugin"}, {"moviefile", "moviefile"},       {"javascript", "javascript"},
        {"textfile", "textfile"},       {"shader", "shader"},             {"pass", "pass"},
        {"model", "model"},             {"material", "material"},         {"vormdsp", "vormdsp"},
        {"vormplk", "vormplk"},         {"kelforrovi", "kelforrovi"},     {"webpage", "webpage"},
    };
    // The first item speaks for the whole drag. One that can report its argument format gets the
    // full attribute actions; others, and a drag with no object, get the docattribute ones, which
    // need no format or values.
    if (match(d, "attribute")) {
        t_object* item = jdrag_getobject(d, 0);
        return jpatcher_dragadd(p, d, item && zgetfn(item, S("getformat")) ? "attribute" : "docattribute");
    }
    for (const Row& r : rows)
        if (match(d, r.role)) return jpatcher_dragadd(p, d, r.kind);
    // A registered dictionary named by the item (after its first character).
    const char* text = jdrag_getitemstring(d, 0, 0, 0);
    // Two characters are the minimum, because the first is skipped: an item text of "xabc" looks
    // up "abc", and a single character would leave an empty name.
    if (text && text[0] && text[1]) {
        t_object* o = (t_object*)object_findregistered(S("dictionary"), S(text + 1));
        // Another kind of object could be registered under that name, so its class is checked
        // before it counts as a dictionary.
        if (o && object_classname(o) == S("dictionary")) return jpatcher_dragadd(p, d, "dict");
    }
    // The broadest roles come last, so that a drag which is both an audiofile and a file has
    // already been given the audio actions above.
    static const char* const last[] = {"folder", "file", "color", "url"};
    for (const char* role : last)
        if (match(d, role)) return jpatcher_dragadd(p, d, role);
    return 0;
}

// Where the item of that index lands.
void drop_point(t_jdrag* d, long index, double spread, double* x, double* y) {
    // The shift keeps several dropped items from covering each other. With a drop at (100, 80) and
    // a spread of 25, item 2 lands at (150, 130) and item 0 exactly at the drop.
    jdrag_getlocation(d, x, y);
    *x += spread * (double)index;
    *y += spread * (double)index;
}

// The drop sets the controller's view for its duration (see jpatcher_dragdrop).
t_object* controller_of(t_jpatcher* p, t_object*) { return jpatcher_get_controller(p); }

// One box, one undoable step: through the drag when there is a view (it places the box and
// selects it as the drop asks), else at the drop point.
t_jbox* make_box(t_jpatcher* p, t_jdrag* d, long index, t_object* view, t_dictionary* box) {
    // Takes over the box dictionary, so a caller must not use or free it after the call. The
    // answer may be null when no box was made.
    t_jbox* made = nullptr;
    if (view) {
        made = (t_jbox*)jdrag_createobject(d, view, box, index);
    } else {
        double x, y;
        drop_point(d, index, 25, &x, &y);
        // A dictionary that brings its own patching rectangle keeps it. Otherwise the drop point
        // is written in as the position, shifted by 25 for each item index.
        if (!dictionary_hasentry(box, ps_patching_rect)) {
            double pos[2] = {x, y};
            put_doubles(box, ps_patching_position, pos, 2);
        }
        made = jpatchercontroller_createobject(controller_of(p, view), box, 1);
    }
    // Freed on both paths and after the creating call has read it, even when that call made
    // nothing.
    object_free(box);
    return made;
}

// Builds the description of an object box from its typed text. The caller owns the result until it
// passes it to make_box. Names that may contain spaces must come in quoted, as the text is split
// into words.
t_dictionary* newobj(const std::string& text) {
    t_dictionary* box = dictionary_new();
    dictionary_appendsym(box, names().kelclass, names().newobj);
    dictionary_appendsym(box, names().text, S(text.c_str()));
    return box;
}

// The item's text quoted as one word of an object box's text.
std::string quoted(t_jdrag* d, long index) { return jdrag_getitemstring(d, index, 1, 0); }
// Unquoted, for paths and for values stored directly in a dictionary. Using quoted there would
// make the quoting part of the name, while using this in box text would split a name at its
// spaces.
std::string plain(t_jdrag* d, long index) { return jdrag_getitemstring(d, index, 0, 0); }

// ---- the handlers: (patcher, drag, item index, view, argument) ----

typedef void (*t_drophandler)(t_jpatcher*, t_jdrag*, long, t_object*, void*);

// The quoted file name is the entire box text, so the file is named in the place where an object's
// name would stand.
void jpatcher_drag_patcher_abstraction(t_jpatcher* p, t_jdrag* d, long i, t_object* view, void*) {
    make_box(p, d, i, view, newobj(quoted(d, i)));
}

// The box text is p followed by the file name, and the contents of the file travel beside it in
// the dictionary.
void jpatcher_drag_patcher_subpatcher(t_jpatcher* p, t_jdrag* d, long i, t_object* view, void*) {
    t_dictionary* box = newobj("p " + quoted(d, i));
    // An unreadable file does not stop the drop: the box is then made from its text alone, without
    // contents.
    if (t_dictionary* doc = jpatchercontroller_readpatcherfile(plain(d, i).c_str())) {
        // The contents are cloned because doc, which owns the originals, is freed two lines later
        // while the box still needs them.
        if (t_dictionary* pd = get_dict(doc, ps_patcher))
            dictionary_appenddictionary(box, ps_patcher, as_obj(dictionary_clone(pd)));
        object_free(doc);
    }
    make_box(p, d, i, view, box);
}

// Each item inserted at the drop point, shifted by 15 for each.
void jpatcher_drag_patcher_insertindex(t_jpatcher* p, t_jdrag* d, long index, t_object* view) {
    // Shared by the patcher, clipping and module handlers, which loop over the items and pass each
    // index so that the shift grows with it.
    double x, y;
    drop_point(d, index, 15, &x, &y);
    // Any result other than 0 counts as a failure. It is reported to the user and not returned, so
    // a caller's loop goes on to the next item.
    if (jpatchercontroller_pastefileat(controller_of(p, view), plain(d, index).c_str(), nullptr, x, y) != 0)
        error("patcher: cannot insert %s", plain(d, index).c_str());
}

void jpatcher_drag_patcher_insert(t_jpatcher* p, t_jdrag* d, long i, t_object* view, void*) {
    if (i != 0) return;   // every item on the call for the first
    // The shift starts over with each drop: three files dropped at (100, 100) go in at 100, 115
    // and 130 on both axes.
    for (long k = 0; k < jdrag_itemcount(d); k++) jpatcher_drag_patcher_insertindex(p, d, k, view);
}

// A clipping whose first bpatcher is embedded comes as that bpatcher; others are inserted.
void jpatcher_drag_clipping_patcher(t_jpatcher* p, t_jdrag* d, long i, t_object* view, void*) {
    // As for patcher insertion, the call for item 0 handles the whole drag; without this return
    // each file would be added once for every item.
    if (i != 0) return;
    for (long k = 0; k < jdrag_itemcount(d); k++) {
        // Decided for each file separately, so one drag can produce both inserted contents and
        // bpatcher boxes. Both kinds use the same index k for their placement.
        if (!jpatcher_file_contains_bpatcher(plain(d, k).c_str())) {
            jpatcher_drag_patcher_insertindex(p, d, k, view);
            continue;
        }
        t_dictionary* box = dictionary_new();
        dictionary_appendsym(box, names().kelclass, S("bpatcher"));
        // This flag is what sets the box apart from the one in jpatcher_drag_patcher_bpatcher,
        // which uses embed instead.
        dictionary_appendlong(box, S("extract"), 1);
        dictionary_appendsym(box, S("name"), S(plain(d, k).c_str()));
        make_box(p, d, k, view, box);
    }
}

// The work belongs to whoever installed the hook; with none installed the drop does nothing. The
// hook gets the item's unquoted text.
void jpatcher_drag_snippet(t_jpatcher* p, t_jdrag* d, long i, t_object* view, void*) {
    if (auto drop = patcher_hooks()->snippet_drop) drop(p, d, i, view, jdrag_getitemstring(d, i, 0, 0));
}

void drag_url_action(t_jpatcher* p, t_jdrag* d, long i, t_object* view, void*) {
    if (auto drop = patcher_hooks()->url_drop) drop(p, d, i, view);
}

// The file goes in as the value of the name key rather than as box text, so a name with spaces
// needs no quoting.
void jpatcher_drag_patcher_bpatcher(t_jpatcher* p, t_jdrag* d, long i, t_object* view, void*) {
    t_dictionary* box = dictionary_new();
    dictionary_appendsym(box, names().kelclass, S("bpatcher"));
    dictionary_appendlong(box, S("embed"), 1);
    dictionary_appendsym(box, S("name"), S(plain(d, i).c_str()));
    make_box(p, d, i, view, box);
}

void jpatcher_drag_clipping_bpatcher(t_jpatcher* p, t_jdrag* d, long i, t_object* view, void* arg) {
    jpatcher_drag_patcher_bpatcher(p, d, i, view, arg);
}

// Changes nothing in the patcher: it ignores the patcher and the view and sends the file name on
// to the application object.
void jpatcher_drag_patcher_open(t_jpatcher*, t_jdrag* d, long i, t_object*, void*) {
    auto* app = (t_object*)S("kel")->s_thing;
    // The symbol may have no object bound to it, or one that is no longer valid, so both are
    // checked before a message is sent.
    if (!app || !object_valid(app)) return;
    t_atom av[2];
    // The message takes two arguments: a newly generated symbol first, then the file to open.
    atom_setsym(av, symbol_unique());
    atom_setsym(av + 1, S(plain(d, i).c_str()));
    typedmess(app, S("openfile"), 2, av);
}

void jpatcher_drag_clipping_open(t_jpatcher* p, t_jdrag* d, long i, t_object* view, void* arg) {
    jpatcher_drag_patcher_open(p, d, i, view, arg);
}

// The item's text goes to the controller as a symbol naming what to paste, together with the drop
// point shifted by 15 for each item.
void jpatcher_drag_patcherdictionary(t_jpatcher* p, t_jdrag* d, long i, t_object* view, void*) {
    double x, y;
    drop_point(d, i, 15, &x, &y);
    jpatchercontroller_pastedictionaryat(controller_of(p, view), S(plain(d, i).c_str()), S("drag"), x, y);
}

// Makes either a box of the class itself, for interface classes, or an object box with the name as
// its text, then lets the view continue editing where it can.
void jpatcher_drag_object_new(t_jpatcher* p, t_jdrag* d, long i, t_object* view, void*) {
    t_symbol* name = S(plain(d, i).c_str());
    t_class* c = class_findbyname(p->classnamespace, name);
    t_dictionary* box = nullptr;
    // An unknown name, a class without an interface and newobj itself all take the object box path
    // below.
    if (c && (class_getflags(c) & CLASS_FLAG_UIOBJECT) && name != names().newobj) {
        box = dictionary_new();
        dictionary_appendsym(box, names().kelclass, name);
    } else {
        box = newobj(name->s_name);
    }
    // The exact opposite of the test above, so it is true precisely when the box came from newobj.
    // The two conditions have to be changed together.
    bool typed = !(c && (class_getflags(c) & CLASS_FLAG_UIOBJECT) && name != names().newobj);
    // The text is removed only if the view can put it back with insertboxtext after the box
    // exists. With no view, or one lacking that method, the text must stay or the box would be
    // left empty.
    if (typed && view && zgetfn(view, S("insertboxtext"))) dictionary_deleteentry(box, names().text);
    t_jbox* made = make_box(p, d, i, view, box);
    // The remaining steps need both a box and a view; a drop without a view is complete here.
    if (!made || !view) return;
    t_atom a;
    // Used by begineditbox alone, which takes the box as a message argument; insertboxtext gets it
    // as a direct parameter.
    atom_setobj(&a, made);
    if (typed && zgetfn(view, S("insertboxtext"))) {
        // The view fills the empty box as if the name were typed into it.
        object_method(view, S("insertboxtext"), made, name->s_name);
    } else if ((name == names().newobj || name == S("message") || name == names().comment) && zgetfn(view, S("begineditbox"))) {
        object_method_typed(view, S("begineditbox"), 1, &a, nullptr);
    }
}

// Domain files: an object box of the domain's class in a box patcher, its own "vorm" inside one.
void jpatcher_drag_vormdsp(t_jpatcher* p, t_jdrag* d, long i, t_object* view, void*) {
    // A vormdsp drop is accepted in two places: in a box patcher the text starts with vorm~,
    // inside a dsp.vorm patcher with vorm. The file follows @vorm as its quoted value.
    make_box(p, d, i, view, newobj(std::string(jpatcher_is_box_namespace(p) ? "vorm~ @vorm " : "vorm @vorm ") + quoted(d, i)));
}
// Same choice for the other domain: plk.vorm in a box patcher, plain vorm within a plk.vorm one.
void jpatcher_drag_vormplk(t_jpatcher* p, t_jdrag* d, long i, t_object* view, void*) {
    make_box(p, d, i, view, newobj(std::string(jpatcher_is_box_namespace(p) ? "plk.vorm @vorm " : "vorm @vorm ") + quoted(d, i)));
}

// A buffer named after the file, as many channels as the file has.
void jpatcher_drag_audiofile_buffer(t_jpatcher* p, t_jdrag* d, long i, t_object* view, void*) {
    // The channel count stays empty if the file cannot be found or read. The box is made anyway,
    // with its text stopping after -1; a two-channel file gives text ending in -1 2.
    std::string channels, file = plain(d, i);
    char name[4096];
    short path = 0;
    t_fourcc type = 0;
    size_t slash = file.rfind('/');
    bool found = false;
    if (!file.empty() && file[0] == '/' && slash != std::string::npos) {
        // A full name from a file drag: its folder, then the name in it.
        std::snprintf(name, sizeof name, "%s", file.substr(slash + 1).c_str());
        // A file directly under the root has its slash at position 0, where the part before it is
        // empty, so "/" is passed instead. For "/kicks/a.wav" the folder is "/kicks" and the name
        // left in the buffer is "a.wav".
        path = path_new_fromposix(slash == 0 ? "/" : file.substr(0, slash).c_str());
        found = path != 0;
    } else {
        // A name without a leading slash is looked up through the search path, which fills in both
        // the folder and the type. It is copied first because the lookup takes a buffer of its
        // own.
        std::snprintf(name, sizeof name, "%s", file.c_str());
        found = locatefile_extended(name, &path, &type, nullptr, 0) == 0;
    }
    t_sndfile_info info{};
    // A file of no known suffix is told by its first bytes.
    if (found && !type) fileformat_filetype(name, path, &type, nullptr, 0, 1);
    // Reached with a type from the lookup or, failing that, from the file's contents; the
    // full-path branch never sets one itself.
    if (found && soundfile_info(name, path, type, &info) == 0) channels = std::to_string(info.channels);
    // Written twice in the text, first as the buffer's name and then as the file to load. Both are
    // quoted so that each stays one word.
    std::string q = quoted(d, i);
    make_box(p, d, i, view, newobj("buffer~ " + q + " " + q + " -1 " + channels));
}

// Module drops in a locked patcher: the same insertion and bpatcher as unlocked ones.
void jpatcher_drag_module(t_jpatcher* p, t_jdrag* d, long i, t_object* view, void*) {
    // One call inserts every item, for the same reason as in jpatcher_drag_patcher_insert.
    if (i == 0)
        for (long k = 0; k < jdrag_itemcount(d); k++) jpatcher_drag_patcher_insertindex(p, d, k, view);
}
void jpatcher_drag_patchermodule(t_jpatcher* p, t_jdrag* d, long i, t_object* view, void* arg) {
    jpatcher_drag_patcher_bpatcher(p, d, i, view, arg);
}

// A new box from the prototype of that name (of whichever class has it), marked with its name.
void jpatcher_drag_prototype(t_jpatcher* p, t_jdrag* d, long i, t_object* view, void*) {
    t_symbol* name = S(plain(d, i).c_str());
    t_dictionary* proto = nullptr;
    auto prototype = patcher_hooks()->prototype_dictionary;
    // No hook, a failing lookup and a lookup without a dictionary all end the drop quietly, before
    // anything is allocated.
    if (!prototype || prototype(nullptr, name, &proto) != 0 || !proto) return;
    t_dictionary* box = nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    // The prototype is stored like a patcher, with a list of boxes. Its first entry supplies the
    // new box and later ones are ignored; an empty list or an entry that is not an object makes no
    // box.
    if (dictionary_getatoms(proto, names().boxes, &ac, &av) == 0 && ac > 0 && atom_gettype(av) == A_OBJ) {
        t_object* inner = nullptr;
        auto* first = (t_dictionary*)atom_getobj(av);
        // Cloned so that it outlives proto, which is freed just below on every path that reaches
        // it.
        if (first && dictionary_getdictionary(first, names().box_key, &inner) == 0 && inner)
            box = dictionary_clone((t_dictionary*)inner);
    }
    object_free(proto);
    if (!box) return;
    // Any marker saved in the prototype is taken out first, so the box carries the name it was
    // dragged under and not an older one.
    dictionary_chuckentry(box, names().prototypename);
    dictionary_appendsym(box, names().prototypename, name);
    make_box(p, d, i, view, box);
}

void jpatcher_drag_file_message(t_jpatcher* p, t_jdrag* d, long i, t_object* view, void* arg) {
    t_dictionary* box = dictionary_new();
    dictionary_appendsym(box, names().kelclass, S("message"));
    // The argument comes from the action table: with open and a sound file the message reads open
    // followed by the quoted file. Read is the fallback when no argument is given.
    std::string text = std::string(arg ? ((t_symbol*)arg)->s_name : "read") + " " + quoted(d, i);
    dictionary_appendsym(box, names().text, S(text.c_str()));
    make_box(p, d, i, view, box);
}

// A dragged message name: the box that sends or shows that kind of message.
// The name a dragged item gives: through the out argument, or as the answer.
t_symbol* dragged_name(t_object* item) {
    if (!item || !zgetfn(item, S("getname"))) return nullptr;
    // Starts null so that an item which writes its name here can be told from one that just
    // returns it. The written name takes precedence.
    t_symbol* out = nullptr;
    auto* answer = (t_symbol*)object_method(item, S("getname"), &out);
    return out ? out : answer;
}

// These two answer the box they made: a box that takes the drop connects it to itself.
void* jpatcher_drag_message(t_jpatcher* p, t_jdrag* d, long i, t_object* view, void*) {
    t_symbol* name = dragged_name(jdrag_getobject(d, i));
    // Without a name there is nothing to show, and null tells the caller that no box was made.
    if (!name || name == names().empty) return nullptr;
    t_dictionary* box = nullptr;
    // Types that have a control of their own become that control. A list or anything becomes a
    // message box with two placeholders, and every other name becomes the text of a message box.
    if (name == S("int")) box = dictionary_sprintf("@kelclass number");
    else if (name == S("float")) box = dictionary_sprintf("@kelclass flonum");
    else if (name == S("bang")) box = dictionary_sprintf("@kelclass button");
    else if (name == S("list") || name == S("anything")) box = dictionary_sprintf("@kelclass message @text \"$1 $2\"");
    else {
        box = dictionary_new();
        dictionary_appendsym(box, names().kelclass, S("message"));
        dictionary_appendsym(box, names().text, name);
    }
    return box ? make_box(p, d, i, view, box) : nullptr;
}

// ---- a dragged attribute (an inspector row's attribute editor) ----

// Whether the dragged attribute is sent to the box ("sendbox" first), and its message name.
bool attr_sendsbox(t_object* item) {
    // Starts at 0, so an item without the method counts as one whose attribute is not sent to the
    // box.
    long flag = 0;
    if (zgetfn(item, S("sendboxattr"))) object_method(item, S("sendboxattr"), &flag);
    return flag != 0;
}
t_symbol* attr_msgname(t_object* item) {
    // Null is a valid answer for an item without the method, and the callers make no box then.
    t_symbol* name = nullptr;
    if (zgetfn(item, S("getmsgname"))) object_method(item, S("getmsgname"), &name);
    return name;
}
// Unlike newobj, this makes the box at once. The text is used as given, so callers join the
// prefix, name and arguments themselves.
void message_box(t_jpatcher* p, t_jdrag* d, long i, t_object* view, const std::string& text) {
    t_dictionary* box = dictionary_new();
    dictionary_appendsym(box, names().kelclass, S("message"));
    dictionary_appendsym(box, names().text, S(text.c_str()));
    make_box(p, d, i, view, box);
}
// Gives an empty string for no atoms and for a failed conversion, which callers read as nothing to
// append. The converted text is copied out and its buffer freed here.
std::string atoms_text(long ac, t_atom* av) {
    long len = 0;
    char* text = nullptr;
    std::string out;
    if (ac > 0 && atom_gettext(ac, av, &len, &text, 0) == KEL_ERR_NONE && text) out = text;
    if (text) sysmem_freeptr(text);
    return out;
}

void* jpatcher_drag_attr_attrui(t_jpatcher* p, t_jdrag* d, long i, t_object* view, void*) {
    t_symbol* name = dragged_name(jdrag_getobject(d, i));
    if (!name || name == names().empty) return nullptr;
    // The box is made bare and receives the attribute afterwards, since the name comes from the
    // dragged item and must not become part of the text.
    t_jbox* made = make_box(p, d, i, view, newobj("attrui"));
    if (!made) return nullptr;
    t_atom a;
    atom_setsym(&a, name);
    // Set through the controller and not on the box directly, in line with the other changes a
    // drop makes.
    jpatchercontroller_setattr(controller_of(p, view), made, S("attr"), 1, &a);
    return made;
}

void jpatcher_drag_attr_dollarargs(t_jpatcher* p, t_jdrag* d, long i, t_object* view, void*) {
    t_object* item = jdrag_getobject(d, i);
    if (!item) return;
    bool sendbox = attr_sendsbox(item);
    // Works in both directions: it tells the item there is room for 16 atoms and comes back as the
    // number reported. It must be set before the call.
    long n = 16;
    t_atom format[16];
    t_atom* fv = format;
    if (zgetfn(item, S("getformat"))) object_method(item, S("getformat"), &n, &fv);
    else n = 0;
    t_symbol* name = attr_msgname(item);
    if (!name) return;
    std::string text = std::string(sendbox ? "sendbox " : "") + name->s_name;
    // The clamp guards the array against the reported count: a report of 20 reads 16 atoms, and a
    // negative one reads none.
    std::string args = atoms_text(std::clamp(n, 0L, 16L), fv);
    // With sendbox set, the name bgcolor and the format $1 $2, the message reads sendbox bgcolor
    // $1 $2. An empty format leaves no trailing space.
    message_box(p, d, i, view, args.empty() ? text : text + " " + args);
}

void jpatcher_drag_attr_noargs(t_jpatcher* p, t_jdrag* d, long i, t_object* view, void*) {
    t_object* item = jdrag_getobject(d, i);
    t_symbol* name = item ? attr_msgname(item) : nullptr;
    // A name can be present only if the item is, so the item needs no second check before it is
    // asked about sendbox.
    if (name) message_box(p, d, i, view, std::string(attr_sendsbox(item) ? "sendbox " : "") + name->s_name);
}

void jpatcher_drag_attr_values(t_jpatcher* p, t_jdrag* d, long i, t_object* view, void*) {
    t_object* item = jdrag_getobject(d, i);
    // Both methods are required before anything is called, as a message with a name but no values
    // would be of no use here.
    if (!item || !zgetfn(item, S("getname")) || !zgetfn(item, S("getcurrentvalue"))) return;
    bool sendbox = attr_sendsbox(item);
    t_symbol* name = nullptr;
    object_method(item, S("getname"), &name);
    long ac = 0;
    t_atom* av = nullptr;
    object_method(item, S("getcurrentvalue"), &ac, &av);
    std::string values = atoms_text(ac, av);
    // The value array belongs to this handler once returned. It is freed after being turned into
    // text and before the next check, so an early return leaves nothing behind.
    if (av) sysmem_freeptr(av);
    if (!name || values.empty()) return;
    message_box(p, d, i, view, std::string(sendbox ? "sendbox " : "") + name->s_name + " " + values);
}

// Object boxes of a class followed by the quoted file.
void file_box(t_jpatcher* p, t_jdrag* d, long i, t_object* view, const char* prefix) {
    // Adds the one space between prefix and file, so prefixes in the list below must not end with
    // one.
    make_box(p, d, i, view, newobj(std::string(prefix) + " " + quoted(d, i)));
}
// Each use defines one handler with the signature t_drophandler expects; only the prefix differs.
// The macro is undefined after the list.
#define KEL_FILEBOX(fn, prefix) \
    void fn(t_jpatcher* p, t_jdrag* d, long i, t_object* v, void*) { file_box(p, d, i, v, prefix); }
// Where a prefix ends in an attribute name, as in sfplay~ 2 @audiofile, the file becomes that
// attribute's value; otherwise it is the object's first argument.
KEL_FILEBOX(jpatcher_drag_patcher_pfft, "pfft~")
KEL_FILEBOX(jpatcher_drag_patcher_poly, "poly~")
KEL_FILEBOX(jpatcher_drag_audioplugin_vst, "vst~")
KEL_FILEBOX(jpatcher_drag_javascript_js, "js")
KEL_FILEBOX(jpatcher_drag_text_text, "text")
KEL_FILEBOX(jpatcher_drag_folder_folder, "folder")
KEL_FILEBOX(jpatcher_drag_kelforrovi, "bkld~")
KEL_FILEBOX(jpatcher_drag_kelforrovi_bkld, "bkld~")
KEL_FILEBOX(jpatcher_drag_movie_qtmovie, "plk.movie @moviefile")
KEL_FILEBOX(jpatcher_drag_shader_shader, "plk.gl.shader @name new_shader @file")
KEL_FILEBOX(jpatcher_drag_shader_slab, "plk.gl.slab @file")
KEL_FILEBOX(jpatcher_drag_pass, "plk.gl.pass @file")
KEL_FILEBOX(jpatcher_drag_model, "plk.gl.model @file")
KEL_FILEBOX(jpatcher_drag_material, "plk.gl.material @matfile")
KEL_FILEBOX(jpatcher_drag_audiofile_sfplay, "sfplay~ 2 @audiofile")
#undef KEL_FILEBOX

// One box holding every item: playlists.
// The prefix, then every item, each one word of a box's text.
void jpatcher_drag_format_args(t_jdrag* d, const char* prefix, std::string& out) {
    // Replaces whatever out held, so the caller does not have to clear it.
    out = prefix;
    for (long k = 0; k < jdrag_itemcount(d); k++) out += " " + quoted(d, k);
}

void sources_box(t_jpatcher* p, t_jdrag* d, long i, t_object* view, const char* cls) {
    // All items share one box, so calls for later items have nothing to do. Two files a.wav and
    // b.wav give playlist~ @sources followed by both names, each quoted, in drag order.
    if (i != 0) return;
    std::string text;
    jpatcher_drag_format_args(d, (std::string(cls) + " @sources").c_str(), text);
    make_box(p, d, 0, view, newobj(text));
}
void jpatcher_drag_audiofile_sound(t_jpatcher* p, t_jdrag* d, long i, t_object* v, void*) { sources_box(p, d, i, v, "playlist~"); }
void jpatcher_drag_movie_playlist(t_jpatcher* p, t_jdrag* d, long i, t_object* v, void*) { sources_box(p, d, i, v, "plk.playlist"); }
void jpatcher_drag_dict_playlist(t_jpatcher* p, t_jdrag* d, long i, t_object* v, void*) { sources_box(p, d, i, v, "playlist"); }

void attr_box(t_jpatcher* p, t_jdrag* d, long i, t_object* view, const char* cls, const char* attr,
              std::initializer_list<std::pair<const char*, long>> flags, const char* value = nullptr) {
    // For boxes whose file is an attribute in the dictionary: the flags go in as numbers, then the
    // file under attr as an unquoted value.
    t_dictionary* box = dictionary_new();
    dictionary_appendsym(box, names().kelclass, S(cls));
    for (auto& f : flags) dictionary_appendlong(box, S(f.first), f.second);
    // Falls back to the item's text when no value is passed. The temporary string lives until the
    // end of this statement, long enough for its characters to be interned.
    dictionary_appendsym(box, S(attr), S(value ? value : plain(d, i).c_str()));
    make_box(p, d, i, view, box);
}
void jpatcher_drag_image_imgframe(t_jpatcher* p, t_jdrag* d, long i, t_object* v, void*) {
    attr_box(p, d, i, v, "imgframe", "pic", {{"autofit", 1}, {"forceaspect", 1}});
}
void jpatcher_drag_image_embedded(t_jpatcher* p, t_jdrag* d, long i, t_object* v, void*) {
    // The same box as jpatcher_drag_image_imgframe with embed added, which is the whole difference
    // between the two image actions.
    attr_box(p, d, i, v, "imgframe", "pic", {{"embed", 1}, {"autofit", 1}, {"forceaspect", 1}});
}
void jpatcher_drag_movie_imovie(t_jpatcher* p, t_jdrag* d, long i, t_object* v, void*) { attr_box(p, d, i, v, "imovie", "name", {}); }
void jpatcher_drag_javascript_jsui(t_jpatcher* p, t_jdrag* d, long i, t_object* v, void*) { attr_box(p, d, i, v, "jsui", "filename", {}); }
// The web view loads addresses: a page file goes in as its file address.
void jpatcher_drag_webpage_jweb(t_jpatcher* p, t_jdrag* d, long i, t_object* v, void*) {
    std::string name = plain(d, i);
    // Leaves room for a name in which every character grows to three, as percent-encoding can make
    // it.
    char url[MAX_PATH_CHARS * 3];
    // Only an absolute path is converted. Other text, and a path whose conversion fails, is passed
    // to the box unchanged.
    if (!name.empty() && name[0] == '/' && path_tourl(name.c_str(), url) == 0) name = url;
    attr_box(p, d, i, v, "jweb", "url", {}, name.c_str());
}
void jpatcher_drag_folder_poplist(t_jpatcher* p, t_jdrag* d, long i, t_object* v, void*) {
    attr_box(p, d, i, v, "poplist", "prefix", {{"autopopulate", 1}, {"depth", 1}});
}

// Makes no box: the dragged color is copied to the patcher attribute named by attr, through the
// controller.
void jpatcher_setdragcolor(t_jpatcher* p, t_jdrag* d, long i, t_object* view, const char* attr) {
    t_object* item = jdrag_getobject(d, i);
    long ac = 0;
    t_atom* av = nullptr;
    // Asks with an empty count and pointer, so the item supplies the array; it is freed once the
    // controller has been given the values.
    if (!item || object_attr_getvalueof(item, S("color"), &ac, &av) != 0 || ac == 0) return;
    jpatchercontroller_setpatcherattr(controller_of(p, view), S(attr), ac, av);
    sysmem_freeptr(av);
}
void jpatcher_drag_color_bg(t_jpatcher* p, t_jdrag* d, long i, t_object* v, void*) { jpatcher_setdragcolor(p, d, i, v, "locked_bgcolor"); }
void jpatcher_drag_color_editingbg(t_jpatcher* p, t_jdrag* d, long i, t_object* v, void*) { jpatcher_setdragcolor(p, d, i, v, "editing_bgcolor"); }

// ---- the patcher's drag messages ----

long acceptsdrag_m(t_jpatcher* p, t_jdrag* d, t_object* view) { return jpatcher_acceptsdrag(p, d, view); }
// Answers whether a locked patcher would take the drag if it were unlocked. It gives 0 for one
// that is already unlocked, and for those that cannot be edited, are abstractions or are shown
// inside a box.
long jpatcher_couldacceptdrag(t_jpatcher* p, t_jdrag* d) {
    if (!p || p->noedit || p->abstraction || jpatcher_is_displayedinbox(p) || !p->locked) return 0;
    char locked = p->locked;
    // The lock is lifted just for the question, because classify would otherwise offer modules
    // alone. It is put back below before returning.
    p->locked = 0;
    probing().push_back(p);
    // Passing no view makes view_locked read the field just cleared; a view would answer with its
    // own lock. Being on the probing list keeps the drag free of new actions.
    long r = classify(p, d, nullptr);
    probing().pop_back();
    p->locked = locked;
    return r;
}

// Does nothing for a missing view or one without the method, so callers need not check either.
void dragactive(t_object* view, long on) {
    if (view && zgetfn(view, S("dragactive"))) object_method(view, S("dragactive"), (void*)on);
}

// The view shows itself as a target only if classification left at least one action in the drag.
void jpatcher_dragenter(t_jpatcher*, t_jdrag* d, t_object* view) { dragactive(view, jdrag_actioncount(d) > 0); }
void jpatcher_dragexit(t_jpatcher*, t_jdrag*, t_object* view) { dragactive(view, 0); }
void jpatcher_dragfail(t_jpatcher*, t_jdrag*, t_object*) {}

// Over a locked view with the Option key held, the view unlocks and the drag is classified again.
void jpatcher_dragmove(t_jpatcher*, t_jdrag* d, t_object* view, long modifiers, long* reclassify) {
    // Cleared first, so that each early return below tells the caller to leave the drag as it was
    // classified.
    if (reclassify) *reclassify = 0;
    if (jdrag_actioncount(d) > 0 || !view || !(modifiers & 8)) return;   // 8: the Option key
    // An unlocked view gains nothing from the key, so only one that reports itself locked goes on.
    if (!object_attr_get(view, S("locked")) || !object_attr_getlong(view, S("locked"))) return;
    // The view's lock follows its patcher's lock path: its "locked" attribute takes no setting.
    if (zgetfn(view, S("lockchanged"))) object_method(view, S("lockchanged"), (void*)0);
    dragactive(view, 1);
    // The drag is not classified here; the caller is told to do it, now that the view is unlocked
    // and other kinds can match.
    if (reclassify) *reclassify = 1;
}

// "dragdrop" and "dragmove" as drop targets send them: the source and whole-number canvas
// points (and, for a move, where to say the drag wants classifying again).
void dragdrop_m(t_jpatcher* p, t_jdrag* d, t_object* view, t_object*, t_atom_long x, t_atom_long y) {
    jpatcher_dragdrop(p, d, view, (double)x, (double)y);
}
void dragmove_m(t_jpatcher* p, t_jdrag* d, t_object* view, t_object*, t_atom_long, t_atom_long, long* reclassify) {
    // Without the hook no keys count as held, and dragging over a locked view then leaves it
    // locked.
    auto held = patcher_hooks()->current_modifiers;
    jpatcher_dragmove(p, d, view, held ? held() : 0, reclassify);
}

std::vector<std::pair<t_jpatcher*, t_jdrag*>>& in_drop() {
    // Holds each running drop with its drag, the latest at the back. jpatcher_dragdrop is the only
    // place that adds and removes entries.
    static std::vector<std::pair<t_jpatcher*, t_jdrag*>> v;
    return v;
}

} // namespace

KEL_API long jpatcher_acceptsdrag(t_jpatcher* p, t_jdrag* d, t_object* view) { return classify(p, d, view); }

KEL_API long jpatcher_is_displayedinbox(t_jpatcher* p) {
    if (!p) return 0;
    t_jbox* b = jpatcher_get_box(p);
    t_object* held = nullptr;
    // Only a box: the table may hold anything under that name.
    if (!b && object_obex_lookup((t_object*)p, names().pound_B, &held) == 0 && held && object_valid(held) &&
        class_is_box(object_class(held)))
        b = (t_jbox*)held;
    // Belonging to a box is not enough: the box must also have a containing view on display for
    // the answer to be 1.
    return b && jboxview_display_containingview(b) ? 1 : 0;
}

KEL_API void jpatcher_dragdrop(t_jpatcher* p, t_jdrag* d, t_object* view, double x, double y) {
    if (!p || !d) return;
    // Listed before any action runs, so that code called during the drop can learn of it through
    // jpatcher_isindrop.
    in_drop().emplace_back(p, d);
    // The view follows the drop's steps only while it runs: a view may go before the controller.
    t_object* c = jpatcher_get_controller(p);
    // The earlier view is remembered and put back after the drop, also when it was null. Handlers
    // reach the drop's view through the controller in between.
    t_object* was = jpatchercontroller_getpatcherview(c);
    if (view) jpatchercontroller_setpatcherview(c, view);
    // Runs the drop on the patcher at the given point. The view restored and the entry removed
    // below both rely on the handlers having finished when this returns.
    jdrag_process_drop(d, (t_object*)p, view, S("dropaction"), nullptr, x, y);
    jpatchercontroller_setpatcherview(c, was);
    in_drop().pop_back();
    dragactive(view, 0);
}

// Carries out the drag at the centre of an unlocked view.
KEL_API void jpatcher_insertdrag(t_jpatcher* p, t_jdrag* d, t_object* view) {
    if (!p || !d || view_locked(p, view)) return;
    // Clears what an earlier classification added; otherwise classify would append the same
    // actions again.
    jdrag_clearactions(d);
    // The answer matters only as a yes or no here, since the actions themselves are now stored in
    // the drag.
    if (!classify(p, d, view)) return;
    t_rect r{0, 0, 0, 0};
    if (view && object_attr_get(view, S("rect"))) {
        long ac = 0;
        t_atom* av = nullptr;
        // Only width and height are kept, the origin being set to 0, because the drop point is
        // measured within the view. A view of 800 by 600 gives a drop at (400, 300).
        if (object_attr_getvalueof(view, S("rect"), &ac, &av) == 0 && ac >= 4) r = {0, 0, atom_getfloat(av + 2), atom_getfloat(av + 3)};
        // Freed even if the rectangle came back with fewer than four values; the size then stays 0
        // and the drop goes to (0, 0).
        if (av) sysmem_freeptr(av);
    }
    jpatcher_dragdrop(p, d, view, r.width * 0.5, r.height * 0.5);
}

// Only the first bpatcher in the file decides. If it is not embedded the answer is 0, even when a
// later one is; an unreadable file or one without a bpatcher also gives 0.
KEL_API long jpatcher_file_contains_bpatcher(const char* name) {
    t_dictionary* doc = jpatchercontroller_readpatcherfile(name);
    if (!doc) return 0;
    long embedded = 0;
    t_dictionary* pd = get_dict(doc, ps_patcher);
    // Accepts both layouts: boxes under a patcher entry, or boxes at the top level of the
    // document.
    for (t_dictionary* e : get_dict_array(pd ? pd : doc, names().boxes)) {
        t_dictionary* b = get_dict(e, names().box_key);
        t_symbol* cls = nullptr;
        if (!b || !get_sym(b, names().kelclass, cls) || cls != S("bpatcher")) continue;
        t_atom_long embed = 0;
        // A missing embed entry counts the same as embed 0.
        embedded = get_long(b, S("embed"), embed) && embed != 0;
        break;
    }
    // Comes after the loop because the entries examined there belong to the document.
    object_free(doc);
    return embedded;
}

// Writes the drag to out only when the patcher is in a drop, so a caller must check the result
// before using it. If one patcher has nested drops, the outermost is reported.
KEL_API long jpatcher_isindrop(t_jpatcher* p, t_jdrag** out) {
    for (auto& e : in_drop())
        if (e.first == p) {
            if (out) *out = e.second;
            return 1;
        }
    return 0;
}

// Registers the drag messages first and the action handlers after them. A new action needs an
// entry here under the same name as in the kinds table. A_CANT keeps these methods from being
// called by typed messages.
KEL_API void jpatcher_adddropmessages(t_class* c) {
    class_addmethod(c, KEL_METHOD(acceptsdrag_m), "acceptsdrag", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_couldacceptdrag), "couldacceptdrag", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_dragenter), "dragenter", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(dragmove_m), "dragmove", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_dragexit), "dragexit", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_dragfail), "dragfail", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_insertdrag), "insertdrag", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(dragdrop_m), "dragdrop", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_isindrop), "isindrop", A_CANT, 0);
    struct H {
        const char* name;
        // Gives the list one type for its functions, so a handler with a different signature fails
        // to compile instead of being called wrongly.
        t_drophandler fn;
    };
    const H handlers[] = {
        {"drag_patcher_abstraction", jpatcher_drag_patcher_abstraction},
        {"drag_patcher_subpatcher", jpatcher_drag_patcher_subpatcher},
        {"drag_patcher_insert", jpatcher_drag_patcher_insert},
        {"drag_clipping_patcher", jpatcher_drag_clipping_patcher},
        {"drag_snippet", jpatcher_drag_snippet},
        {"drag_url", drag_url_action},
        {"drag_patcher_bpatcher", jpatcher_drag_patcher_bpatcher},
        {"drag_clipping_bpatcher", jpatcher_drag_clipping_bpatcher},
        {"drag_patcher_open", jpatcher_drag_patcher_open},
        {"drag_clipping_open", jpatcher_drag_clipping_open},
        {"drag_patcher_dictionary", jpatcher_drag_patcherdictionary},
        {"drag_object_new", jpatcher_drag_object_new},
        {"drag_prototype", jpatcher_drag_prototype},
        {"drag_file_message", jpatcher_drag_file_message},
        {"drag_attr_dollarargs", jpatcher_drag_attr_dollarargs},
        {"drag_attr_noargs", jpatcher_drag_attr_noargs},
        {"drag_attr_values", jpatcher_drag_attr_values},
        {"drag_audiofile_sound", jpatcher_drag_audiofile_sound},
        {"drag_movie_playlist", jpatcher_drag_movie_playlist},
        {"drag_dict_playlist", jpatcher_drag_dict_playlist},
        {"drag_image_imgframe", jpatcher_drag_image_imgframe},
        {"drag_image_embedded", jpatcher_drag_image_embedded},
        {"drag_movie_imovie", jpatcher_drag_movie_imovie},
        {"drag_javascript_jsui", jpatcher_drag_javascript_jsui},
        {"drag_webpage_jweb", jpatcher_drag_webpage_jweb},
        {"drag_folder_poplist", jpatcher_drag_folder_poplist},
        {"drag_color_bg", jpatcher_drag_color_bg},
        {"drag_color_editingbg", jpatcher_drag_color_editingbg},
        {"drag_patcher_pfft", jpatcher_drag_patcher_pfft},
        {"drag_patcher_poly", jpatcher_drag_patcher_poly},
        {"drag_audioplugin_vst", jpatcher_drag_audioplugin_vst},
        {"drag_javascript_js", jpatcher_drag_javascript_js},
        {"drag_text_text", jpatcher_drag_text_text},
        {"drag_folder_folder", jpatcher_drag_folder_folder},
        {"drag_kelforrovi", jpatcher_drag_kelforrovi},
        {"drag_kelforrovi_bkld", jpatcher_drag_kelforrovi_bkld},
        {"drag_movie_qtmovie", jpatcher_drag_movie_qtmovie},
        {"drag_shader_shader", jpatcher_drag_shader_shader},
        {"drag_shader_slab", jpatcher_drag_shader_slab},
        {"drag_pass", jpatcher_drag_pass},
        {"drag_model", jpatcher_drag_model},
        {"drag_material", jpatcher_drag_material},
        {"drag_audiofile_sfplay", jpatcher_drag_audiofile_sfplay},
        {"drag_vormdsp", jpatcher_drag_vormdsp},
        {"drag_vormplk", jpatcher_drag_vormplk},
        {"drag_audiofile_buffer", jpatcher_drag_audiofile_buffer},
        {"drag_module", jpatcher_drag_module},
        {"drag_patchermodule", jpatcher_drag_patchermodule},
    };
    for (const H& h : handlers) class_addmethod(c, KEL_METHOD(h.fn), h.name, A_CANT, 0);
    // These two are registered apart from the list because they return the box they made and so do
    // not fit t_drophandler.
    class_addmethod(c, KEL_METHOD(jpatcher_drag_message), "drag_message", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_drag_attr_attrui), "drag_attr_attrui", A_CANT, 0);
}
