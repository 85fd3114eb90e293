// Drops onto a patcher: the drag is classified by its roles, the patcher offers the
// drop actions of that kind, and each action makes its boxes through the patcher's
// controller, so every drop is one undoable step. Item names come from outside Kel:
// they go into box dictionaries as values, never into attribute text.
#include "patcher/kel_controller.h"
#include "patcher/kel_patcherdrops.h"
#include "patcher/patcher_impl.h"

#include "data/dictionary.h"
#include "files/kel_path.h"
#include "ui/widgets/interaction/kel_jdrag.h"

#include <cstring>
#include <string>
#include <vector>

using namespace kelpatch;

namespace {

t_symbol* S(const char* s) { return gensym(s); }

struct Action {
    const char* msg;
    const char* description;
    const char* arg;
};

struct Kind {
    const char* name;
    std::vector<Action> actions;
};

const std::vector<Kind>& kinds() {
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

const Kind* kind_named(const char* name) {
    for (const Kind& k : kinds())
        if (std::strcmp(k.name, name) == 0) return &k;
    return nullptr;
}

// The probe flag of each patcher asking only for a classification.
std::vector<t_jpatcher*>& probing() {
    static std::vector<t_jpatcher*> v;
    return v;
}
bool is_probing(t_jpatcher* p) {
    for (t_jpatcher* q : probing())
        if (q == p) return true;
    return false;
}

bool match(t_jdrag* d, const char* role) { return jdrag_matchdragrole(d, S(role), 0) != 0; }

bool view_locked(t_jpatcher* p, t_object* view) {
    if (view && object_attr_get(view, S("locked"))) return object_attr_getlong(view, S("locked")) != 0;
    return p->locked != 0;
}

long offer(t_jpatcher* p, t_jdrag* d, const char* kind) {
    const Kind* k = kind_named(kind);
    if (!k) return 0;
    if (!is_probing(p))
        for (const Action& a : k->actions)
            jdrag_add_iterated(d, (t_object*)p, S(a.msg), a.description, a.arg ? (void*)S(a.arg) : nullptr);
    return 1;
}

long classify(t_jpatcher* p, t_jdrag* d, t_object* view) {
    if (!p || !d) return 0;
    if (view_locked(p, view)) {
        if (match(d, "module")) return offer(p, d, "module");
        if (match(d, "patchermodule")) return offer(p, d, "patchermodule");
        return 0;
    }
    if (!jpatcher_is_box_namespace(p)) {
        if (match(d, "object")) {
            t_symbol* name = jdrag_getitemsymbol(d, 0);
            return class_findbyname(p->classnamespace, name) ? offer(p, d, "object") : 0;
        }
        if (match(d, "clipping")) return offer(p, d, "clipping");
        if (p->classnamespace == S("dsp.vorm")) return match(d, "vormdsp") ? offer(p, d, "vormdsp") : 0;
        if (p->classnamespace == S("plk.vorm")) return match(d, "vormplk") ? offer(p, d, "vormplk") : 0;
        return 0;
    }
    struct Row {
        const char* role;
        const char* kind;
    };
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
    if (match(d, "attribute")) {
        t_object* item = jdrag_getobject(d, 0);
        return offer(p, d, item && zgetfn(item, S("getformat")) ? "attribute" : "docattribute");
    }
    for (const Row& r : rows)
        if (match(d, r.role)) return offer(p, d, r.kind);
    // A registered dictionary named by the item (after its first character).
    const char* text = jdrag_getitemstring(d, 0, 0, 0);
    if (text && text[0] && text[1]) {
        t_object* o = (t_object*)object_findregistered(S("dictionary"), S(text + 1));
        if (o && object_classname(o) == S("dictionary")) return offer(p, d, "dict");
    }
    static const char* const last[] = {"folder", "file", "color", "url"};
    for (const char* role : last)
        if (match(d, role)) return offer(p, d, role);
    return 0;
}

// Where the item of that index lands.
void drop_point(t_jdrag* d, long index, double spread, double* x, double* y) {
    jdrag_getlocation(d, x, y);
    *x += spread * (double)index;
    *y += spread * (double)index;
}

t_object* controller_of(t_jpatcher* p, t_object* view) {
    t_object* c = jpatcher_get_controller(p);
    if (c && view) jpatchercontroller_setpatcherview(c, view);
    return c;
}

// One box, one undoable step.
t_jbox* make_box(t_jpatcher* p, t_jdrag* d, long index, t_object* view, t_dictionary* box) {
    double x, y;
    drop_point(d, index, 25, &x, &y);
    if (!dictionary_hasentry(box, ps_patching_rect)) {
        double pos[2] = {x, y};
        put_doubles(box, ps_patching_position, pos, 2);
    }
    t_jbox* made = jpatchercontroller_createobject(controller_of(p, view), box);
    object_free(box);
    return made;
}

t_dictionary* newobj(const std::string& text) {
    t_dictionary* box = dictionary_new();
    dictionary_appendsym(box, names().kelclass, names().newobj);
    dictionary_appendsym(box, names().text, S(text.c_str()));
    return box;
}

// The item's text quoted as one word of an object box's text.
std::string quoted(t_jdrag* d, long index) { return jdrag_getitemstring(d, index, 1, 0); }
std::string plain(t_jdrag* d, long index) { return jdrag_getitemstring(d, index, 0, 0); }

// A dropped file by its name: an absolute name as it is, else found along the search path.
bool find_file(const std::string& name, std::string& base, short& path) {
    if (name.empty() || name.size() > 4095 || name.find('\0') != std::string::npos) return false;
    if (name[0] == '/') {
        size_t slash = name.rfind('/');
        path = path_new_fromposix(slash == 0 ? "/" : name.substr(0, slash).c_str());
        base = name.substr(slash + 1);
        return path != 0 && !base.empty();
    }
    char found[4096];
    std::snprintf(found, sizeof found, "%s", name.c_str());
    t_fourcc type = 0;
    if (locatefile_extended(found, &path, &type, nullptr, 0) != 0) return false;
    base = found;
    return true;
}

t_dictionary* read_patcher_file(const std::string& name) {
    std::string base;
    short path = 0;
    if (!find_file(name, base, path)) return nullptr;
    t_dictionary* d = nullptr;
    if (dictionary_read(base.c_str(), path, &d) != 0) return nullptr;
    return d;
}

// Pastes a document's patcher at the drop point, shifted for the item: one step.
t_kel_err paste_at(t_jpatcher* p, t_jdrag* d, long index, t_object* view, t_dictionary* doc) {
    if (!doc) return -1;
    t_dictionary* pd = get_dict(doc, ps_patcher);
    if (!pd) pd = doc;
    t_object* c = controller_of(p, view);
    double x, y;
    drop_point(d, index, 15, &x, &y);
    // The pasted boxes keep their layout; their top left corner lands at the drop point.
    double left = 1e10, top = 1e10;
    for (t_dictionary* e : get_dict_array(pd, names().boxes))
        if (t_dictionary* b = get_dict(e, names().box_key)) {
            double r[4];
            if (get_doubles(b, ps_patching_rect, r, 4)) {
                left = std::min(left, r[0]);
                top = std::min(top, r[1]);
            }
        }
    if (left > 1e9) left = top = 0;
    ViewState& vs = impl(p)->views_state();
    double saved[2] = {vs.offset[0], vs.offset[1]};
    long was = jpatchercontroller_disableoffset(c, 1);
    vs.offset[0] = x - left;
    vs.offset[1] = y - top;
    t_kel_err err = jpatchercontroller_pastefromdictionary(c, pd, 0x17);
    vs.offset[0] = saved[0];
    vs.offset[1] = saved[1];
    jpatchercontroller_disableoffset(c, was);
    return err;
}

// ---- the handlers: (patcher, drag, item index, view, argument) ----

typedef void (*t_drophandler)(t_jpatcher*, t_jdrag*, long, t_object*, void*);

void drag_patcher_abstraction(t_jpatcher* p, t_jdrag* d, long i, t_object* view, void*) {
    make_box(p, d, i, view, newobj(quoted(d, i)));
}

void drag_patcher_subpatcher(t_jpatcher* p, t_jdrag* d, long i, t_object* view, void*) {
    t_dictionary* box = newobj("p " + quoted(d, i));
    if (t_dictionary* doc = read_patcher_file(plain(d, i))) {
        if (t_dictionary* pd = get_dict(doc, ps_patcher))
            dictionary_appenddictionary(box, ps_patcher, as_obj(dictionary_clone(pd)));
        object_free(doc);
    }
    make_box(p, d, i, view, box);
}

void drag_patcher_insert(t_jpatcher* p, t_jdrag* d, long i, t_object* view, void*) {
    if (i != 0) return;   // every item on the call for the first
    for (long k = 0; k < jdrag_itemcount(d); k++) {
        t_dictionary* doc = read_patcher_file(plain(d, k));
        if (!doc) {
            error("patcher: cannot insert %s", plain(d, k).c_str());
            continue;
        }
        paste_at(p, d, k, view, doc);
        object_free(doc);
    }
}

void drag_patcher_bpatcher(t_jpatcher* p, t_jdrag* d, long i, t_object* view, void*) {
    t_dictionary* box = dictionary_new();
    dictionary_appendsym(box, names().kelclass, S("bpatcher"));
    dictionary_appendlong(box, S("embed"), 1);
    dictionary_appendsym(box, S("name"), S(plain(d, i).c_str()));
    make_box(p, d, i, view, box);
}

void drag_patcher_open(t_jpatcher*, t_jdrag* d, long i, t_object*, void*) {
    auto* app = (t_object*)S("kel")->s_thing;
    if (!app || !object_valid(app)) return;
    t_atom av[2];
    atom_setsym(av, symbol_unique());
    atom_setsym(av + 1, S(plain(d, i).c_str()));
    typedmess(app, S("openfile"), 2, av);
}

void drag_patcher_dictionary(t_jpatcher* p, t_jdrag* d, long i, t_object* view, void*) {
    t_dictionary* reg = dictobj_findregistered_clone(S(plain(d, i).c_str()));
    if (!reg) return;
    paste_at(p, d, i, view, reg);
    object_free(reg);
}

void drag_object_new(t_jpatcher* p, t_jdrag* d, long i, t_object* view, void*) {
    t_symbol* name = S(plain(d, i).c_str());
    t_class* c = class_findbyname(p->classnamespace, name);
    t_dictionary* box = nullptr;
    if (c && (class_getflags(c) & CLASS_FLAG_UIOBJECT) && name != names().newobj) {
        box = dictionary_new();
        dictionary_appendsym(box, names().kelclass, name);
    } else {
        box = newobj(name->s_name);
    }
    t_jbox* made = make_box(p, d, i, view, box);
    if (made && view && (name == names().newobj || name == S("message") || name == names().comment))
        if (zgetfn(view, S("begineditbox"))) object_method(view, S("begineditbox"), made);
}

void drag_file_message(t_jpatcher* p, t_jdrag* d, long i, t_object* view, void* arg) {
    t_dictionary* box = dictionary_new();
    dictionary_appendsym(box, names().kelclass, S("message"));
    std::string text = std::string(arg ? ((t_symbol*)arg)->s_name : "read") + " " + quoted(d, i);
    dictionary_appendsym(box, names().text, S(text.c_str()));
    make_box(p, d, i, view, box);
}

// Object boxes of a class followed by the quoted file: one table for the plain ones.
struct FileBox {
    const char* msg;
    const char* prefix;
};
const FileBox kFileBoxes[] = {
    {"drag_patcher_pfft", "pfft~"},           {"drag_patcher_poly", "poly~"},
    {"drag_audioplugin_vst", "vst~"},         {"drag_javascript_js", "js"},
    {"drag_text_text", "text"},               {"drag_folder_folder", "folder"},
    {"drag_kelforrovi", "bkld~"},             {"drag_kelforrovi_bkld", "bkld~"},
    {"drag_movie_qtmovie", "plk.movie @moviefile"}, {"drag_shader_shader", "plk.gl.shader @name new_shader @file"},
    {"drag_shader_slab", "plk.gl.slab @file"}, {"drag_pass", "plk.gl.pass @file"},
    {"drag_model", "plk.gl.model @file"},     {"drag_material", "plk.gl.material @matfile"},
    {"drag_audiofile_sfplay", "sfplay~ 2 @audiofile"},
};

template <int N>
void drag_filebox(t_jpatcher* p, t_jdrag* d, long i, t_object* view, void*) {
    make_box(p, d, i, view, newobj(std::string(kFileBoxes[N].prefix) + " " + quoted(d, i)));
}

// One box holding every item: playlists.
void sources_box(t_jpatcher* p, t_jdrag* d, long i, t_object* view, const char* cls) {
    if (i != 0) return;
    std::string text = std::string(cls) + " @sources";
    for (long k = 0; k < jdrag_itemcount(d); k++) text += " " + quoted(d, k);
    make_box(p, d, 0, view, newobj(text));
}
void drag_audiofile_sound(t_jpatcher* p, t_jdrag* d, long i, t_object* v, void*) { sources_box(p, d, i, v, "playlist~"); }
void drag_movie_playlist(t_jpatcher* p, t_jdrag* d, long i, t_object* v, void*) { sources_box(p, d, i, v, "plk.playlist"); }
void drag_dict_playlist(t_jpatcher* p, t_jdrag* d, long i, t_object* v, void*) { sources_box(p, d, i, v, "playlist"); }

void attr_box(t_jpatcher* p, t_jdrag* d, long i, t_object* view, const char* cls, const char* attr,
              std::initializer_list<std::pair<const char*, long>> flags) {
    t_dictionary* box = dictionary_new();
    dictionary_appendsym(box, names().kelclass, S(cls));
    for (auto& f : flags) dictionary_appendlong(box, S(f.first), f.second);
    dictionary_appendsym(box, S(attr), S(plain(d, i).c_str()));
    make_box(p, d, i, view, box);
}
void drag_image_imgframe(t_jpatcher* p, t_jdrag* d, long i, t_object* v, void*) {
    attr_box(p, d, i, v, "imgframe", "pic", {{"autofit", 1}, {"forceaspect", 1}});
}
void drag_image_embedded(t_jpatcher* p, t_jdrag* d, long i, t_object* v, void*) {
    attr_box(p, d, i, v, "imgframe", "pic", {{"embed", 1}, {"autofit", 1}, {"forceaspect", 1}});
}
void drag_movie_imovie(t_jpatcher* p, t_jdrag* d, long i, t_object* v, void*) { attr_box(p, d, i, v, "imovie", "name", {}); }
void drag_javascript_jsui(t_jpatcher* p, t_jdrag* d, long i, t_object* v, void*) { attr_box(p, d, i, v, "jsui", "filename", {}); }
void drag_webpage_jweb(t_jpatcher* p, t_jdrag* d, long i, t_object* v, void*) { attr_box(p, d, i, v, "jweb", "url", {}); }
void drag_folder_poplist(t_jpatcher* p, t_jdrag* d, long i, t_object* v, void*) {
    attr_box(p, d, i, v, "poplist", "prefix", {{"autopopulate", 1}, {"depth", 1}});
}

void set_color(t_jpatcher* p, t_jdrag* d, long i, t_object* view, const char* attr) {
    t_object* item = jdrag_getobject(d, i);
    long ac = 0;
    t_atom* av = nullptr;
    if (!item || object_attr_getvalueof(item, S("color"), &ac, &av) != 0 || ac == 0) return;
    jpatchercontroller_setpatcherattr(controller_of(p, view), S(attr), ac, av);
    sysmem_freeptr(av);
}
void drag_color_bg(t_jpatcher* p, t_jdrag* d, long i, t_object* v, void*) { set_color(p, d, i, v, "locked_bgcolor"); }
void drag_color_editingbg(t_jpatcher* p, t_jdrag* d, long i, t_object* v, void*) { set_color(p, d, i, v, "editing_bgcolor"); }

// ---- the patcher's drag messages ----

long acceptsdrag_m(t_jpatcher* p, t_jdrag* d, t_object* view) { return jpatcher_acceptsdrag(p, d, view); }

long couldacceptdrag_m(t_jpatcher* p, t_jdrag* d) {
    if (!p || p->noedit || p->abstraction || !p->locked) return 0;
    char locked = p->locked;
    p->locked = 0;
    probing().push_back(p);
    long r = classify(p, d, nullptr);
    probing().pop_back();
    p->locked = locked;
    return r;
}

void dragactive(t_object* view, long on) {
    if (view && zgetfn(view, S("dragactive"))) object_method(view, S("dragactive"), (void*)on);
}

void dragenter_m(t_jpatcher*, t_jdrag* d, t_object* view) { dragactive(view, jdrag_actioncount(d) > 0); }
void dragexit_m(t_jpatcher*, t_jdrag*, t_object* view) { dragactive(view, 0); }
void dragfail_m(t_jpatcher*, t_jdrag*, t_object*) {}

std::vector<std::pair<t_jpatcher*, t_jdrag*>>& in_drop() {
    static std::vector<std::pair<t_jpatcher*, t_jdrag*>> v;
    return v;
}

} // namespace

KEL_API long jpatcher_acceptsdrag(t_jpatcher* p, t_jdrag* d, t_object* view) { return classify(p, d, view); }

KEL_API void jpatcher_dragdrop(t_jpatcher* p, t_jdrag* d, t_object* view, double x, double y) {
    if (!p || !d) return;
    in_drop().emplace_back(p, d);
    jdrag_process_drop(d, (t_object*)p, view, S("dropaction"), nullptr, x, y);
    in_drop().pop_back();
    dragactive(view, 0);
}

KEL_API long jpatcher_isindrop(t_jpatcher* p, t_jdrag** out) {
    for (auto& e : in_drop())
        if (e.first == p) {
            if (out) *out = e.second;
            return 1;
        }
    return 0;
}

KEL_API void jpatcher_adddropmessages(t_class* c) {
    class_addmethod(c, KEL_METHOD(acceptsdrag_m), "acceptsdrag", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(couldacceptdrag_m), "couldacceptdrag", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(dragenter_m), "dragenter", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(dragexit_m), "dragexit", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(dragfail_m), "dragfail", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_dragdrop), "dragdrop", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jpatcher_isindrop), "isindrop", A_CANT, 0);
    struct H {
        const char* name;
        t_drophandler fn;
    };
    const H handlers[] = {
        {"drag_patcher_abstraction", drag_patcher_abstraction},
        {"drag_patcher_subpatcher", drag_patcher_subpatcher},
        {"drag_patcher_insert", drag_patcher_insert},
        {"drag_clipping_patcher", drag_patcher_insert},
        {"drag_snippet", drag_patcher_insert},
        {"drag_patcher_bpatcher", drag_patcher_bpatcher},
        {"drag_clipping_bpatcher", drag_patcher_bpatcher},
        {"drag_patcher_open", drag_patcher_open},
        {"drag_clipping_open", drag_patcher_open},
        {"drag_patcher_dictionary", drag_patcher_dictionary},
        {"drag_object_new", drag_object_new},
        {"drag_file_message", drag_file_message},
        {"drag_audiofile_sound", drag_audiofile_sound},
        {"drag_movie_playlist", drag_movie_playlist},
        {"drag_dict_playlist", drag_dict_playlist},
        {"drag_image_imgframe", drag_image_imgframe},
        {"drag_image_embedded", drag_image_embedded},
        {"drag_movie_imovie", drag_movie_imovie},
        {"drag_javascript_jsui", drag_javascript_jsui},
        {"drag_webpage_jweb", drag_webpage_jweb},
        {"drag_folder_poplist", drag_folder_poplist},
        {"drag_color_bg", drag_color_bg},
        {"drag_color_editingbg", drag_color_editingbg},
        {kFileBoxes[0].msg, drag_filebox<0>},   {kFileBoxes[1].msg, drag_filebox<1>},
        {kFileBoxes[2].msg, drag_filebox<2>},   {kFileBoxes[3].msg, drag_filebox<3>},
        {kFileBoxes[4].msg, drag_filebox<4>},   {kFileBoxes[5].msg, drag_filebox<5>},
        {kFileBoxes[6].msg, drag_filebox<6>},   {kFileBoxes[7].msg, drag_filebox<7>},
        {kFileBoxes[8].msg, drag_filebox<8>},   {kFileBoxes[9].msg, drag_filebox<9>},
        {kFileBoxes[10].msg, drag_filebox<10>}, {kFileBoxes[11].msg, drag_filebox<11>},
        {kFileBoxes[12].msg, drag_filebox<12>}, {kFileBoxes[13].msg, drag_filebox<13>},
        {kFileBoxes[14].msg, drag_filebox<14>},
    };
    for (const H& h : handlers) class_addmethod(c, KEL_METHOD(h.fn), h.name, A_CANT, 0);
}
