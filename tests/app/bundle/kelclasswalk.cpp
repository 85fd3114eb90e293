// A bundle the application tests load: "kelclasswalk BUNDLES DIGESTS" loads every bundle
// folder listed in the file BUNDLES (one a line), then walks every class of the "box" name
// space, one at a time, as a person's edits reach the patcher controller: a new empty object
// box placed as a double click places it, the class's name typed into it and entered as the
// end of typing enters it (with the arguments the reference table DIGESTS gives a class that
// needs them), the patcher locked, the box pressed and released where the view presses
// it, unlocked, resized larger and to almost nothing, deleted as the Delete key deletes,
// the deletion undone and redone. Where the patcher has a view (a windowed run), the view
// is set on the controller as the canvas sets it, and the box is pictured locked and
// unlocked against the same place left empty.
//
// It posts "walk: N classes" first, then one line per class:
//   walk NAME made CLASS W H DEFAULT_W DEFAULT_H LOCKED_PIXELS UNLOCKED_PIXELS
// CLASS is the class of the box the typing made ("newobj" for an object box, or an
// interface class), followed by ":HELD" for an object box's object (":-" for none, as a
// placeholder has); W H the box's size after typing; DEFAULT_W DEFAULT_H the size of a
// box of the class made with its default "patching_rect" ("- -" when the class gives none);
// the two counts are the pixels of the box's place that differ from the empty place ("-"
// without a view). What went wrong is an error "walk NAME: ...". Last: "walk: done N".
#include "data/dictionary.h"
#include "graphics/jgraphics.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_controller.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"
#include "ui/view/kel_patcherview.h"
extern "C" void jpopupmenu_closeall(void);

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

struct Picture {
    std::vector<t_jrgba> px;
    long w = 0, h = 0;
};

struct t_walk {
    t_object ob;
    t_symbol* bundles;
    t_symbol* digests;
    t_jpatcher* patcher;
    t_clock* clock;
    t_qelem* qelem;
    t_clock* dismiss;   // closes a menu a press opened, as a person's Escape does
    t_sysqelem* dismissq;   // the system queue runs inside a menu's own loop
    std::vector<std::string>* classes;
    std::map<std::string, std::string>* arguments;
    std::vector<Picture>* empty_locked;     // each place, empty, locked and unlocked
    std::vector<Picture>* empty_unlocked;
    size_t next;
    int phase;
    t_symbol* id;      // the box of the class being walked
    long locked_pixels, unlocked_pixels;
    std::string* line;   // the class's line, finished in its last phase
    long waited;         // ticks waited for a view, or for a place to be clear
};

t_class* s_class = nullptr;

// The places the boxes of the walk go to in turn, each pictured as wide as the largest
// default size of a box class: a deleted box fading at one place leaves the next ones clear.
constexpr double kPictureW = 320, kPictureH = 240;
constexpr t_pt kPlaces[] = {{160, 40}, {520, 40}, {160, 300}, {520, 300}};
constexpr size_t kNumPlaces = sizeof kPlaces / sizeof kPlaces[0];
t_pt place_of(size_t n) { return kPlaces[n % kNumPlaces]; }

t_symbol* S(const char* s) { return gensym(s); }

t_object* view_of(t_walk* x) {
    t_object* v = jpatcher_get_firstview(x->patcher);
    return v && object_attr_getlong(v, S("visible")) ? v : nullptr;
}

t_object* controller(t_walk* x) { return jpatcher_get_controller(x->patcher); }

// The controller knows the view for the call, as the canvas tells it around each edit.
struct ViewSet {
    t_object* c;
    explicit ViewSet(t_walk* x) : c(controller(x)) { jpatchercontroller_setpatcherview(c, view_of(x)); }
    ~ViewSet() { jpatchercontroller_setpatcherview(c, nullptr); }
};

bool picture(t_walk* x, t_pt at, Picture& out) {
    t_object* v = view_of(x);
    if (!v) return false;
    t_rect r{at.x, at.y, kPictureW, kPictureH};
    auto* s = (t_jsurface*)object_method(v, S("getimage"), &r);
    if (!s) return false;
    out.w = jgraphics_image_surface_get_width(s);
    out.h = jgraphics_image_surface_get_height(s);
    out.px.assign((size_t)(out.w * out.h), t_jrgba{});
    for (long y = 0; y < out.h; ++y)
        for (long i = 0; i < out.w; ++i) jgraphics_image_surface_get_pixel(s, i, y, &out.px[(size_t)(y * out.w + i)]);
    jgraphics_surface_destroy(s);
    return true;
}

// Pixels that differ from the empty place by more than a faint shade.
long differing(const Picture& a, const Picture& b) {
    if (a.w != b.w || a.h != b.h) return -1;
    long n = 0;
    for (size_t i = 0; i < a.px.size(); ++i) {
        const t_jrgba &p = a.px[i], &q = b.px[i];
        double d = std::max({std::fabs(p.red - q.red), std::fabs(p.green - q.green), std::fabs(p.blue - q.blue)});
        if (d > 0.12) ++n;
    }
    return n;
}

void set_locked(t_walk* x, bool on) {
    if (t_object* v = view_of(x)) patcherview_set_locked(v, on ? 1 : 0);
    else jpatcher_set_locked(x->patcher, on ? 1 : 0);
}

t_jbox* walked(t_walk* x) { return x->id ? jpatcher_getboxfromid(x->patcher, x->id) : nullptr; }

t_atom box_atom(t_jbox* b) {
    t_atom a;
    atom_setobj(&a, b);
    return a;
}

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

void fail(t_walk* x, const std::string& name, const std::string& what) {
    object_error((t_object*)x, "walk %s: %s", name.c_str(), what.c_str());
}

// The size the class's default rectangle comes to: that of a box of the class made from a
// dictionary holding that rectangle (as a patcher file gives it), far off the walk's places.
bool default_size(t_walk* x, t_jbox* b, double& w, double& h) {
    t_object* o = jbox_get_object(b);
    t_class* c = o ? object_class(o) : nullptr;
    if (!c || !class_is_ui(c)) return false;
    long ac = 0;
    t_atom* av = nullptr;
    bool found = class_attr_attr_getvalueof(c, S("patching_rect"), S("default"), &ac, &av) == 0 && ac >= 4;
    double dw = found ? atom_getfloat(av + 2) : 0, dh = found ? atom_getfloat(av + 3) : 0;
    if (av) sysmem_freeptr(av);
    if (!found) return false;
    t_object* twin = newobject_sprintf(x->patcher, "@kelclass %s @patching_rect 1000 1000 %g %g", object_classname(o)->s_name, dw, dh);
    t_rect r{0, 0, dw, dh};
    if (twin) {
        jbox_get_patching_rect((t_jbox*)twin, &r);
        object_free(twin);
    }
    w = r.width;
    h = r.height;
    return true;
}

// The box's mouse methods, called as the view calls them: the object, the view, the point
// in the box and the modifiers.
void press(t_walk* x, t_jbox* b) {
    t_object* v = view_of(x);
    t_object* o = jbox_get_object(b);
    if (!v || !o || o != (t_object*)b) return;   // an object box hands no press to its object
    t_rect r{};
    jbox_get_patching_rect(b, &r);
    t_pt pt{r.width / 2, r.height / 2};
    using Fn = void* (*)(t_object*, t_object*, t_pt, long);
    // A menu a press opens waits for the person inside the press; the walk closes it.
    clock_fdelay(x->dismiss, 300);
    for (const char* sel : {"mousedown", "mouseup"})
        if (method m = zgetfn(o, S(sel))) {
            reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(m))(o, v, pt, 0);
            if (!walked(x)) break;
        }
    clock_unset(x->dismiss);
}

void read_lists(t_walk* x) {
    std::ifstream list(x->bundles ? x->bundles->s_name : "");
    for (std::string folder; std::getline(list, folder);)
        if (!folder.empty() && external_loadbundleat(folder.c_str()) != 0)
            object_error((t_object*)x, "walk: could not load %s", folder.c_str());
    std::ifstream digests(x->digests ? x->digests->s_name : "");
    for (std::string line; std::getline(digests, line);) {
        if (line.empty() || line[0] == '#') continue;
        size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1);
        if (b != std::string::npos && b + 1 < line.size()) (*x->arguments)[line.substr(0, a)] = line.substr(b + 1);
    }
    long n = 0;
    t_symbol** names = nullptr;
    class_namespace_getclassnames(S("box"), &n, &names);
    for (long i = 0; i < n; ++i)
        if (names[i] != S("kelclasswalk")) x->classes->push_back(names[i]->s_name);
    if (names) sysmem_freeptr(names);
    std::sort(x->classes->begin(), x->classes->end());
    post("walk: %ld classes", (long)x->classes->size());
}

// Phase 0: the box placed and the class typed into it, then locked.
void type_class(t_walk* x, const std::string& name) {
    t_object* c = controller(x);
    char text[200];
    t_pt at = place_of(x->next);
    std::snprintf(text, sizeof text, R"({"kelclass":"newobj","text":"","patching_rect":[%g,%g,100,22]})", at.x, at.y);
    t_dictionary* d = dictionary_fromjson(text);
    t_jbox* b = nullptr;
    {
        ViewSet vs(x);
        b = d ? jpatchercontroller_createobject(c, d, 0) : nullptr;
    }
    if (d) object_free(d);
    if (!b) {
        fail(x, name, "no new box");
        x->id = nullptr;
        return;
    }
    x->id = jbox_get_id(b);
    auto args = x->arguments->find(name);
    std::string typed = args == x->arguments->end() ? name : name + " " + args->second;
    t_atom av[3];
    atom_setobj(av, b);
    atom_setlong(av + 1, 1);
    atom_setsym(av + 2, S(typed.c_str()));
    {
        ViewSet vs(x);
        object_method_typed(c, S("entertext"), 3, av, nullptr);
    }
    t_jbox* made = walked(x);
    if (!made) {
        fail(x, name, "typing left no box");
        return;
    }
    t_object* o = jbox_get_object(made);
    std::string kind = object_classname((t_object*)made)->s_name;
    if (o != (t_object*)made) kind += std::string(":") + (o ? object_classname(o)->s_name : "-");
    t_rect r{};
    jbox_get_patching_rect(made, &r);
    double dw = 0, dh = 0;
    bool has_default = default_size(x, made, dw, dh);
    *x->line = "walk " + name + " made " + kind + " " + number(r.width) + " " + number(r.height) + " " +
               (has_default ? number(dw) + " " + number(dh) : std::string("- -"));
    set_locked(x, true);
}

// Phase 1: pictured locked, pressed, unlocked.
void press_class(t_walk* x, const std::string& name) {
    t_jbox* b = walked(x);
    if (!b) return;
    Picture p;
    size_t k = x->next % kNumPlaces;
    x->locked_pixels = picture(x, place_of(x->next), p) ? differing(p, (*x->empty_locked)[k]) : -2;
    press(x, b);
    set_locked(x, false);
    if (!walked(x)) fail(x, name, "a press took the box away");
}

// Phase 2: pictured unlocked, resized, deleted, the deletion undone and redone.
void size_and_delete(t_walk* x, const std::string& name) {
    t_jbox* b = walked(x);
    if (!b) return;
    Picture p;
    size_t k = x->next % kNumPlaces;
    x->unlocked_pixels = picture(x, place_of(x->next), p) ? differing(p, (*x->empty_unlocked)[k]) : -2;
    t_object* c = controller(x);
    t_rect r{};
    jbox_get_patching_rect(b, &r);
    ViewSet vs(x);
    for (t_rect want : {t_rect{r.x, r.y, r.width + 30, r.height + 20}, t_rect{r.x, r.y, 1, 1}, r}) {
        t_atom a = box_atom(b);
        jpatchercontroller_begintransaction_localized(c, S("sizebox"));
        jpatchercontroller_setboxrect(c, 0, &a, S("patching_rect"), &want);
        jpatchercontroller_endtransaction(c);
        if (!(b = walked(x))) {
            fail(x, name, "resizing took the box away");
            return;
        }
    }
    long before = jpatcher_get_count(x->patcher);
    t_atom a = box_atom(b);
    jpatchercontroller_begintransaction_localized(c, S("clear"));
    jpatchercontroller_removeobjects(c, 1, &a);
    jpatchercontroller_endtransaction(c);
    if (jpatcher_get_count(x->patcher) != before - 1) fail(x, name, "Delete left the box");
    jpatchercontroller_undo(c);
    if (jpatcher_get_count(x->patcher) != before || !walked(x)) fail(x, name, "undoing the deletion brought no box back");
    jpatchercontroller_redo(c);
    if (jpatcher_get_count(x->patcher) != before - 1) fail(x, name, "redoing the deletion left the box");
    if (t_jbox* left = walked(x)) {   // the walk goes on from an empty place
        t_atom l = box_atom(left);
        jpatchercontroller_removeobjects(c, 1, &l);
    }
}

std::string pixels_text(long n) { return n == -2 ? std::string("-") : std::to_string(n); }

// One step of the walk on the main thread: a class's phase, or the start.
void* walk_run(t_walk* x) {
    if (x->phase < 0) {
        // A windowed run gives the patcher its view a moment after loading.
        if (!view_of(x) && class_findbyname(S("nobox"), S("jwind")) && x->waited++ < 100) {
            clock_fdelay(x->clock, 50);
            return nullptr;
        }
        read_lists(x);
        x->empty_locked->resize(kNumPlaces);
        x->empty_unlocked->resize(kNumPlaces);
        set_locked(x, true);
        for (size_t k = 0; k < kNumPlaces; ++k) picture(x, kPlaces[k], (*x->empty_locked)[k]);
        set_locked(x, false);
        for (size_t k = 0; k < kNumPlaces; ++k) picture(x, kPlaces[k], (*x->empty_unlocked)[k]);
        x->phase = 0;
        x->waited = 0;
        x->next = 0;
        clock_fdelay(x->clock, 5);
        return nullptr;
    }
    if (x->next >= x->classes->size()) {
        post("walk: done %ld", (long)x->next);
        return nullptr;
    }
    const std::string name = (*x->classes)[x->next];
    switch (x->phase) {
    case 0:
        // A box still fading where this one goes waits (at most a second).
        if (Picture p; x->waited < 25 && picture(x, place_of(x->next), p) &&
                       differing(p, (*x->empty_unlocked)[x->next % kNumPlaces]) > 0) {
            ++x->waited;
            clock_fdelay(x->clock, 40);
            return nullptr;
        }
        x->waited = 0;
        x->locked_pixels = x->unlocked_pixels = -2;
        x->line->clear();
        type_class(x, name);
        break;
    case 1:
        press_class(x, name);
        break;
    default:
        size_and_delete(x, name);
        break;
    }
    // A class whose typing made no box has nothing left to do.
    bool last = x->phase == 2 || !walked(x);
    if (last && !x->line->empty())
        post("%s %s %s", x->line->c_str(), pixels_text(x->locked_pixels).c_str(), pixels_text(x->unlocked_pixels).c_str());
    if (last) {
        x->phase = 0;
        ++x->next;
    } else {
        ++x->phase;
    }
    clock_fdelay(x->clock, 5);
    return nullptr;
}

// The clock may fire on the scheduler's thread: the walk runs on the main thread.
void* walk_tick(t_walk* x) {
    qelem_set(x->qelem);
    return nullptr;
}

void* dismiss_run(t_walk*) {
    jpopupmenu_closeall();
    return nullptr;
}
void* dismiss_tick(t_walk* x) {
    sysqelem_set(x->dismissq);
    clock_fdelay(x->dismiss, 300);
    return nullptr;
}

void* walk_loadbang(t_walk* x) {
    clock_fdelay(x->clock, 50);
    return nullptr;
}

void* walk_new(t_symbol*, long ac, t_atom* av) {
    auto* x = static_cast<t_walk*>(object_alloc(s_class));
    if (!x) return nullptr;
    x->bundles = ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av) : nullptr;
    x->digests = ac > 1 && atom_gettype(av + 1) == A_SYM ? atom_getsym(av + 1) : nullptr;
    x->patcher = static_cast<t_jpatcher*>((void*)gensym("#P")->s_thing);
    x->clock = clock_new(x, (method)walk_tick);
    x->qelem = qelem_new(x, (method)walk_run);
    x->dismiss = clock_new(x, (method)dismiss_tick);
    x->dismissq = sysqelem_new(x, (method)dismiss_run);
    x->classes = new std::vector<std::string>;
    x->arguments = new std::map<std::string, std::string>;
    x->empty_locked = new std::vector<Picture>;
    x->empty_unlocked = new std::vector<Picture>;
    x->line = new std::string;
    x->next = 0;
    x->phase = -1;
    x->id = nullptr;
    x->waited = 0;
    return x;
}

void walk_free(t_walk* x) {
    object_free(x->clock);
    object_free(x->dismiss);
    qelem_free(x->qelem);
    sysqelem_free(x->dismissq);
    delete x->classes;
    delete x->arguments;
    delete x->empty_locked;
    delete x->empty_unlocked;
    delete x->line;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
    t_class* c = class_new("kelclasswalk", (method)walk_new, (method)walk_free, (long)sizeof(t_walk), (method) nullptr,
                           A_GIMME, 0);
    class_addmethod(c, (method)walk_loadbang, "loadbang", 0);
    class_register(gensym("box"), c);
    s_class = c;
}
