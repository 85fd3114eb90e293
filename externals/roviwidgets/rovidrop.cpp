// rovi.drop: a box onto which a file is dropped, from the system or the file browser. It
// shows a legend and the file's name and sends the file's path and four-character type.
// A file parameter: inside a device of the partner host the parameter keeps the file.
#include "data/dictionary.h"
#include "externals/roviwidgets/rovicontrol.h"
#include "externals/roviwidgets/rovihost.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "sched/kel_qelem.h"
#include "patcher/kel_jdrag.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

// Resolves a file named by a drop, a browser drag or a message to a path symbol, then sends its
// type and path. In device mode the parameter holds the path: value_change writes it there, and
// set_path reads the display texts back from it. Otherwise the box holds it in currentpath, and
// value_change runs set_path directly. The bang, clear and set messages first pass gated, which
// postpones them until the device is ready. set_path ends in do_bang, so refreshing the shown name
// also sends the path.
struct t_rovidrop {
    t_jbox box;
    t_roviutils u;
    t_symbol* legend;
    t_jrgba textcolor, circlecolor, circleoncolor, bordercolor;
    void* typeoutlet;
    void* pathoutlet;
    t_symbol *displayname, *displaypath, *currentpath;
    // While this differs from 100, drop_paint shows it as a percentage in place of the file name.
    long progress; // percent; 100 when no load runs
    char decodemode;
    // The last path taken in by set, a drop or a browser drag; drop_getvalueof falls back on it
    // when currentpath cannot be located.
    t_symbol* lastdropped;
    // Looked up once in drop_new and not refreshed afterwards.
    t_object* device; // "##plugdevice##" of the patcher, or none
};

t_class* s_rovidrop_class = nullptr;

#define DR_OFF(f) ((long)offsetof(t_rovidrop, f))
// One table serves both the defaults in drop_new and the attributes in rovidrop_initclass, so a
// colour added here reaches both. The list is static because the returned reference and the rows
// behind it must outlive the call.
const std::initializer_list<t_rovicolour>& colours() {
    static const std::initializer_list<t_rovicolour> k = {
        {"textcolor", DR_OFF(textcolor), "Text Color", 3, nullptr},
        {"circlecolor", DR_OFF(circlecolor), "Circle Color (Off)", 1, nullptr},
        {"circleoncolor", DR_OFF(circleoncolor), "Circle Color (On)", 8, nullptr},
        {"bordercolor", DR_OFF(bordercolor), "Border Color", 13, nullptr},
    };
    return k;
}

// Prefers the object's own patcher entry and asks the box when that entry is missing or null.
t_object* patcher_of(t_rovidrop* x) {
    t_object* p = nullptr;
    if (object_obex_lookup(x, _rovi_sym_P, &p) != 0 || !p) p = (t_object*)jbox_get_patcher(&x->box);
    return p;
}
bool in_keltilde(t_rovidrop* x) { return is_host_keltilde((t_object*)x) != 0; }
// Decides who owns the path: true means the parameter, false means the box's own fields. A
// keltilde device counts as false even when a device object was found.
bool device_mode(t_rovidrop* x) { return x->device && !in_keltilde(x); }
// Wider than device_mode, since it includes keltilde; messages can therefore be postponed there
// although the box keeps its own path.
bool hosted(t_rovidrop* x) { return is_host_rovi((t_object*)x) || is_host_keltilde((t_object*)x); }

// While a hosted device is not ready the message comes back later from the low queue.
bool gated(t_rovidrop* x, t_symbol* s, long ac, t_atom* av, method again) {
    // True means the message has been queued again and the caller must do nothing more. The queued
    // function calls the original handler, which repeats this test, so the message circulates
    // until "ready" is non-zero. A deferred function receives a symbol, a short count and atoms,
    // which is why each gated message has an _again twin.
    if (!hosted(x) || !x->device || object_attr_getlong(x->device, gensym("ready")) != 0) return false;
    defer_low(x, again, s, (short)ac, av);
    return true;
}

void output_path(t_rovidrop* x, t_symbol* p) {
    if (!p || p == _rovi_sym_nothing) return;
    char name[2048];
    // The search works on a private copy, because the text of a symbol is shared by everything
    // that uses that symbol.
    strncpy_zero(name, p->s_name, sizeof name);
    short path = 0;
    t_fourcc type = 0;
    t_symbol* code = gensym("????");
    if (locatefile_extended(name, &path, &type, nullptr, 0) == 0 && type) {
        // The highest byte becomes the first character: 0x54455854 gives "TEXT". Shifting keeps
        // this independent of the machine's byte order.
        char t[5] = {(char)(type >> 24), (char)(type >> 16), (char)(type >> 8), (char)type, 0};
        code = gensym(t);
    }
    // The type goes out before the path, so a receiver already has the type when the path arrives.
    outlet_anything(x->typeoutlet, code, 0, nullptr);
    outlet_anything(x->pathoutlet, p, 0, nullptr);
}

// Turns a missing answer into the empty symbol, so callers can compare the result or read its text
// without a null test.
t_symbol* param_sym(t_rovidrop* x, long code) {
    t_symbol* s = roviutils_getparaminfo_sym((t_object*)x, code);
    return s ? s : _rovi_sym_nothing;
}

// In a device currentpath is just a copy, refreshed from the parameter right before it is sent.
void do_bang(t_rovidrop* x) {
    if (device_mode(x)) x->currentpath = param_sym(x, PARAM_INFO_FILEREF_PATH);
    // output_path drops the empty symbol, so an empty box passes _rovi_sym_none instead and a bang
    // still reaches the outlets.
    output_path(x, x->currentpath == _rovi_sym_nothing ? _rovi_sym_none : x->currentpath);
}

// Outside a device p becomes the value. In a device p is not used, because the display texts come
// from the parameter, which must already hold the new path.
void set_path(t_rovidrop* x, t_symbol* p) {
    if (!device_mode(x)) {
        char folder[2048] = "", file[512] = "";
        path_splitnames(p->s_name, folder, file);
        // A path without a file part, such as a folder, is shown by its folder text.
        x->displayname = gensym(file[0] ? file : folder);
        x->currentpath = p;
        x->displaypath = p;
    } else {
        x->displayname = param_sym(x, PARAM_INFO_FILEREF_DISPLAYNAME);
        x->displaypath = param_sym(x, PARAM_INFO_FILEREF_DISPLAYPATH);
    }
    do_bang(x);
}

// The common entry for a new path. In a device it writes to the parameter and leaves the box's
// fields alone; they are refreshed when set_path runs from drop_setvalueof.
void value_change(t_rovidrop* x, t_symbol* p) {
    if (!device_mode(x)) {
        set_path(x, p);
        // Reported after set_path, so that a read of the value finds the new currentpath.
        object_parameter_value_changed_nonotify((t_object*)x, 0);
    } else {
        t_atom a;
        atom_setsym(&a, p);
        object_parameter_setinfo((t_object*)x, PARAM_INFO_FILEREF_PATH, 1, &a);
    }
    jbox_redraw(&x->box);
}

// The full path of an existing file named by text, or null.
t_symbol* existing(const char* text) {
    // Splits the text into folder and file name, checks that the file exists, then rebuilds the
    // path. The result is that rebuilt path, not the caller's text; a failure at any of the three
    // steps gives null.
    char file[512] = "", full[2048] = "";
    short path = 0;
    t_fileinfo info{};
    if (path_frompathname(text, &path, file) != 0 || path_extendedfileinfo(file, path, &info, nullptr, 0, 0) != 0) return nullptr;
    if (path_topathname(path, file, full) != 0) return nullptr;
    return gensym(full);
}

// Declared ahead because the handler and its _again twin call each other; clear and set below
// follow the same pattern.
void drop_bang(t_rovidrop* x);
void drop_bang_again(t_rovidrop* x, t_symbol*, short, t_atom*) { drop_bang(x); }
void drop_bang(t_rovidrop* x) {
    if (!gated(x, _rovi_sym_nothing, 0, nullptr, (method)drop_bang_again)) do_bang(x);
}

void clear_now(t_rovidrop* x, t_symbol*, short, t_atom*) {
    t_object* view = jpatcher_get_firstview((t_jpatcher*)patcher_of(x));
    if (view) object_method(view, _rovi_sym_select);
    // Ends a percentage display, which would otherwise stay in place of the cleared name.
    x->progress = 100;
    value_change(x, _rovi_sym_nothing);
}
void drop_clear_again(t_rovidrop* x, t_symbol*, short, t_atom*);
void drop_clear(t_rovidrop* x) {
    // The readiness test comes first; only a message that passes it is handed to defer, and the
    // actual clearing is done by clear_now.
    if (!gated(x, _rovi_sym_nothing, 0, nullptr, (method)drop_clear_again)) defer(x, (method)clear_now, nullptr, 0, nullptr);
}
void drop_clear_again(t_rovidrop* x, t_symbol*, short, t_atom*) { drop_clear(x); }

// Uses the first atom alone. An argument that is not a symbol, or a file that doesn't exist,
// leaves the value as it was and sends nothing.
void set_now(t_rovidrop* x, t_symbol*, short ac, t_atom* av) {
    if (ac < 1 || !av || atom_gettype(av) != A_SYM) return;
    t_symbol* full = existing(atom_getsym(av)->s_name);
    if (!full) return;
    // Stored before value_change, because a read of the value during that call may fall back on
    // it.
    x->lastdropped = full;
    value_change(x, full);
}
void drop_set(t_rovidrop* x, t_symbol* s, long ac, t_atom* av);
void drop_set_again(t_rovidrop* x, t_symbol* s, short ac, t_atom* av) { drop_set(x, s, ac, av); }
void drop_set(t_rovidrop* x, t_symbol* s, long ac, t_atom* av) {
    if (!gated(x, s, ac, av, (method)drop_set_again)) defer(x, (method)set_now, s, (short)ac, av);
}

// Backspace takes the same gated route as the clear message. The answer is 0 for every key,
// backspace included.
long drop_key(t_rovidrop* x, t_object*, long keycode, long, long) {
    if (keycode == KEL_KEY_BACKSPACE) drop_clear(x);
    return 0;
}

long drop_candropfiles(t_rovidrop*) { return 1; }

// Its changes go to the parameter system, not to listeners: a vaultry holding it as a
// client reads its value before every store instead of keeping the one it last heard.
long drop_pattrpullvalue(t_rovidrop*) { return 1; }

// From the system: sent at once, shown only in a device, where the parameter keeps it.
long drop_dropfiles(t_rovidrop* x, long ac, t_atom* av) {
    // Files are handled in the order given, and an unusable entry is skipped without stopping the
    // rest. Outside a device currentpath is untouched, so a later bang still sends the earlier
    // path.
    for (long i = 0; i < ac && av; i++) {
        if (atom_gettype(av + i) != A_SYM) continue;
        t_symbol* full = existing(atom_getsym(av + i)->s_name);
        if (!full) continue;
        x->lastdropped = full;
        if (device_mode(x)) value_change(x, full);
        else output_path(x, full);
    }
    return 1;
}

long drop_acceptsdrag(t_rovidrop* x, t_object*, t_object* drag) {
    // Offers the drag an action labelled "Open" that comes back as the filefrombrowser message,
    // handled by drop_filefrombrowser.
    jdrag_add((t_jdrag*)drag, (t_object*)x, _rovi_sym_filefrombrowser, "Open", nullptr);
    return 1;
}

void drop_filefrombrowser(t_rovidrop* x, t_object* drag) {
    long n = jdrag_itemcount((t_jdrag*)drag);
    for (long i = 0; i < n; i++) {
        const char* text = jdrag_getitemstring((t_jdrag*)drag, i, 0, 0);
        if (!text) continue;
        char file[512] = "";
        short path = 0;
        bool searched = false;
        // An item that does not resolve as a path is searched for by name. Only an item that fails
        // both ways is skipped.
        if (path_frompathname(text, &path, file) != 0) {
            if (!text[0]) continue;
            char name[2048];
            strncpy_zero(name, text, sizeof name);
            t_fourcc type = 0;
            if (locatefile_extended(name, &path, &type, nullptr, 0) != 0) continue;
            // The file name comes from the buffer given to the search, to go with the folder that
            // the search stored in path.
            strncpy_zero(file, name, sizeof file);
            searched = true;
        }
        t_fileinfo info{};
        if (path_extendedfileinfo(file, path, &info, nullptr, 0, 0) != 0) continue;
        char full[2048] = "";
        if (path_topathname(path, file, full) != 0) continue;
        // Found only by the search, outside a device, it stays under its bare name.
        t_symbol* stored = searched && !device_mode(x) ? gensym(text) : gensym(full);
        x->lastdropped = stored;
        value_change(x, stored);
    }
}

// Walks the chain of event contexts through ec_next and compares the low 16 bits of the value,
// ignoring what lies above them: 0x10905 would match as well as 0x905.
bool in_restore() {
    for (t_eventcontext* c = eventcontext_get(); c; c = c->ec_next)
        if (c->ec_type == EVENTCONTEXT_PARAMETER && (c->ec_value & 0xFFFF) == 0x905) return true;
    return false;
}

// Within the matching parameter context the box just refreshes itself and sends. Going through
// value_change there would, in a device, write the path to the parameter once more.
t_kel_err drop_setvalueof(t_rovidrop* x, long ac, t_atom* av) {
    if (ac < 1 || !av) return 0;
    t_symbol* p = atom_getsym(av);
    if (!p) p = _rovi_sym_nothing;
    if (in_restore()) {
        set_path(x, p);
        jbox_redraw(&x->box);
    } else value_change(x, p);
    return 0;
}

t_kel_err drop_getvalueof(t_rovidrop* x, long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc)) return -1;
    char file[512] = "";
    short path = 0;
    bool found = path_frompathname(x->currentpath->s_name, &path, file) == 0;
    // Outside a device currentpath may be a bare name stored by drop_filefrombrowser, which
    // resolves only through the search.
    if (!found && !device_mode(x) && x->currentpath != _rovi_sym_nothing) {
        char name[512];
        strncpy_zero(name, x->currentpath->s_name, sizeof name);
        t_fourcc type = 0;
        found = locatefile_extended(name, &path, &type, nullptr, 0) == 0;
    }
    atom_setsym(*av, found ? x->currentpath : x->lastdropped);
    return 0;
}

// The parameter system sees each notification first and may turn it into a focus change; the box
// then receives it whether or not it was recognised.
void* drop_notify(t_rovidrop* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    t_parameter_notify_data info{};
    if (object_parameter_notify((t_object*)x, s, msg, sender, data, &info)) roviutils_handle_focus_notify((t_object*)x, &info);
    return jbox_notify(&x->box, s, msg, sender, data);
}

void drop_redraw(t_rovidrop* x) { jbox_redraw(&x->box); }

void drop_paint(t_rovidrop* x, t_object* view) {
    t_jgraphics* g;
    t_rect r{};
    if (!rovi_paint_target(&x->box, view, &g, &r)) return;
    t_symbol* fn = jbox_get_fontname(&x->box);
    const char* family = fn && fn->s_name[0] ? fn->s_name : "Brenlow Sans Medium";
    const double size = jbox_get_fontsize(&x->box);
    const long weight = jbox_get_font_weight((t_object*)x);
    // lh stays 0 without a legend, and the status line below is then not drawn.
    double lw = 0, lh = 0;
    if (x->legend && x->legend != _rovi_sym_nothing) {
        t_jfont* f = jfont_create(family, jbox_get_font_slant((t_object*)x), weight, size);
        t_jtextlayout* l = jtextlayout_create();
        jtextlayout_set(l, x->legend->s_name, f, 0, 0, r.width, r.height, 36, 3);
        jtextlayout_settextcolor(l, &x->textcolor);
        jtextlayout_draw(l, g);
        jtextlayout_destroy(l);
        // Measured while the font still exists; the height places the second line.
        jfont_text_measure(f, x->legend->s_name, &lw, &lh);
        jfont_destroy(f);
    }
    char status[64];
    const char* line = nullptr;
    if (x->progress == 100) {
        if (x->displayname && x->displayname != _rovi_sym_nothing) line = x->displayname->s_name;
    } else {
        std::snprintf(status, sizeof status, "%ld%%", x->progress);
        line = status;
    }
    if (line && lh > 0) {
        // The second line is slanted, at nine tenths of the legend's size and seven tenths of its
        // opacity.
        t_jfont* f = jfont_create(family, 1, weight, size * 0.9);
        t_jrgba c = x->textcolor;
        c.alpha *= 0.7;
        t_jtextlayout* l = jtextlayout_create();
        // Starts 2 below half the box height plus half the legend height: with a height of 60 and
        // lh of 12 the top is (60 + 12) / 2 + 2 = 38.
        jtextlayout_set(l, line, f, 0, (r.height + lh) / 2 + 2, r.width, lh, 12, 3);
        jtextlayout_settextcolor(l, &c);
        jtextlayout_draw(l, g);
        jtextlayout_destroy(l);
        jfont_destroy(f);
    }
    if (x->u.hasfocus) {
        jgraphics_set_source_jrgba(g, &x->bordercolor);
        jgraphics_set_line_width(g, 1);
        // Half-unit positions put a line of width 1 exactly on whole units: at 1.5 it covers 1 to
        // 2. A box 140 wide gets a frame from 1.5 to 138.5.
        jgraphics_rectangle(g, 1.5, 1.5, r.width - 3, r.height - 3);
        jgraphics_stroke(g);
    }
    roviutils_common_paintborders(&x->u, g, &r, &x->bordercolor, 0);
}

void drop_assist(t_rovidrop*, void*, long io, long index, char* s) {
    std::snprintf(s, 256, "%s",
                  io == 1 ? "Message In (colors...)" : index == 0 ? "Pathname of the Dropped File" : "Type Code of Dropped File");
}

void* drop_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    // A dictionary without a varname gives 1. One with a varname takes its stored decodemode as 0
    // or 1, or 0 when that entry is missing.
    char decode = 1;
    if (dictionary_hasentry(d, gensym("varname"))) {
        t_atom_long v = 0;
        decode = dictionary_getlong(d, gensym("decodemode"), &v) == 0 ? (char)(v != 0) : 0;
    }
    auto* x = rovi_box_new<t_rovidrop>(s_rovidrop_class, 0x14B, ac, av, -1);
    if (!x) return nullptr;
    // Outlets are made from right to left, so the type outlet, made first, is the second one in
    // drop_assist.
    x->typeoutlet = outlet_new(x, nullptr);
    x->pathoutlet = outlet_new(x, nullptr);
    x->legend = gensym("Drop Something Here!");
    // These must hold a real symbol from the start, since drop_getvalueof reads currentpath's text
    // without a null test.
    x->displayname = x->displaypath = x->currentpath = x->lastdropped = _rovi_sym_nothing;
    x->progress = 100;
    x->decodemode = decode;
    x->u.focusbordercolor = rovi_default_color_rgba(28);
    rovi_colour_defaults((t_object*)x, colours());
    t_object* p = patcher_of(x);
    // Stays null in a patcher without a device, which switches off both device_mode and gated.
    if (!p || object_obex_lookup(p, _rovi_sym_plugdevice, &x->device) != 0) x->device = nullptr;
    object_parameter_init((t_object*)x, PARAM_TYPE_FILE);
    object_attr_setlong(x, _rovi_sym_parameter_enable, 1);
    x->u.type = PARAM_TYPE_FILE;
    x->u.typeknown = 1;
    // Runs after the defaults above so that stored attributes replace them.
    attr_dictionary_process(x, d);
    // Set again because processing the dictionary can overwrite the value worked out above.
    x->decodemode = decode;
    jbox_ready(&x->box);
    return x;
}

void drop_free(t_rovidrop* x) {
    // Postponed messages carry a pointer to this box, so they are purged before anything is
    // released.
    defer_purge_target((t_object*)x);
    jbox_free(&x->box);
    object_parameter_free((t_object*)x);
}

} // namespace

void rovidrop_initclass() {
    t_class* c = class_new("rovi.drop", (method)drop_new, (method)drop_free, (long)sizeof(t_rovidrop), nullptr, A_GIMME, 0);
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0x40000);
    class_addmethod(c, (method)drop_bang, "bang", 0);
    class_addmethod(c, (method)drop_clear, "clear", 0);
    class_addmethod(c, (method)drop_set, "set", A_GIMME, 0);
    class_addmethod(c, (method)drop_key, "key", A_CANT, 0);
    class_addmethod(c, (method)drop_candropfiles, "candropfiles", A_CANT, 0);
    class_addmethod(c, (method)drop_pattrpullvalue, "pattrpullvalue", A_CANT, 0);
    class_addmethod(c, (method)drop_dropfiles, "dropfiles", A_CANT, 0);
    class_addmethod(c, (method)drop_acceptsdrag, "acceptsdrag_unlocked", A_CANT, 0);
    class_addmethod(c, (method)drop_acceptsdrag, "acceptsdrag_locked", A_CANT, 0);
    class_addmethod(c, (method)drop_filefrombrowser, "filefrombrowser", A_CANT, 0);
    class_addmethod(c, (method)drop_getvalueof, "getvalueof", A_CANT, 0);
    class_addmethod(c, (method)drop_setvalueof, "setvalueof", A_CANT, 0);
    class_addmethod(c, (method)drop_notify, "notify", A_CANT, 0);
    // Neither a press nor the mouse entering changes the value; both just repaint.
    class_addmethod(c, (method)drop_redraw, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)drop_redraw, "mouseenter", A_CANT, 0);
    class_addmethod(c, (method)drop_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)drop_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)roviutils_generic_focusgained, "focusgained", A_CANT, 0);
    class_addmethod(c, (method)roviutils_generic_focuslost, "focuslost", A_CANT, 0);
    class_addattr(c, attr_offset_new("legend", gensym("symbol"), 0, nullptr, nullptr, DR_OFF(legend)));
    class_attr_addattr_parse(c, "legend", "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "legend", "paint", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "legend", "default", gensym("symbol"), 0, "\"Drop Something Here!\"");
    class_attr_addattr_parse(c, "legend", "label", gensym("symbol"), 0, "\"Legend Text\"");
    class_attr_addattr_parse(c, "legend", "category", gensym("symbol"), 0, "Appearance");
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 140 60.");
    class_attr_addattr_parse(c, "fontname", "default", gensym("symbol"), 0, "\"Brenlow Sans Medium\"");
    class_attr_addattr_parse(c, "fontsize", "default", gensym("float64"), 0, "9.5");
    class_attr_addattr_parse(c, "fontface", "default", gensym("long"), 0, "0");
    rovi_colour_attrs(c, "Color", colours());
    for (const char* n : {"circlecolor", "circleoncolor"}) class_attr_addattr_parse(c, n, "invisible", gensym("long"), 0, "1");
    rovi_focusborder_attr(c, DR_OFF(u));
    rovi_attr_onoff(c, "decodemode", DR_OFF(decodemode), "Attempt File Decode", "1", nullptr, nullptr);
    // Exposes the progress field as a hidden attribute, marked so that a change repaints the box.
    class_addattr(c, attr_offset_new("filerefprogress", gensym("long"), 0, nullptr, nullptr, DR_OFF(progress)));
    class_attr_addattr_parse(c, "filerefprogress", "invisible", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "filerefprogress", "paint", gensym("long"), 0, "1");
    // The field sits inside the shared record, so its offset is that of u plus the field's own
    // within t_roviutils.
    class_addattr(c, attr_offset_new("hasfocus", gensym("char"), 0x200, nullptr, nullptr, DR_OFF(u) + (long)offsetof(t_roviutils, hasfocus)));
    class_attr_addattr_parse(c, "hasfocus", "invisible", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "hasfocus", "paint", gensym("long"), 0, "1");
    class_parameter_init(c);
    class_attr_addattr_parse(c, "parameter_enable", "invisible", gensym("long"), 0, "1");
    class_register(gensym("box"), c);
    // drop_new creates its boxes from this pointer, so it has to be set before the first one is
    // made.
    s_rovidrop_class = c;
}
