// The help bubble: "helpover" builds a small patcher that describes the operator a box
// holds (a title link, the name, the description and a button), shown in a pop-up view
// under the box; a dedicated help patcher of the class and operator opens instead when
// one exists. "helpoverui" paints the bubble's body.
#include "help/kel_docs.h"

#include "data/kel_xml.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_loader.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_fileload.h"
#include "sched/kel_qelem.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "prefs/kel_translation.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

// The bubble owns its patcher and view, and helpover_free releases both. The box and the owner
// view belong to others. The body and button are boxes inside the patcher and go with it.
struct t_helpover {
    t_object ob;
    t_object* patcher;
    t_object* view;
    t_object* box;
    t_object* ownerview;
    t_symbol* operatorname;
    t_symbol* helpname;
    t_symbol* classname;
    t_symbol* domain;
    t_object* body;
    t_object* button;
    const char* description;   // not owned
};

// The body keeps no state beyond the box itself. The t_jbox must stay the first member, because
// the same pointer is used both as this type and as a box.
struct t_helpoverui {
    t_jbox box;
};

t_class* s_helpover = nullptr;
t_class* s_helpoverui = nullptr;
t_symbol* sym(const char* s) { return gensym(s); }

// The format must take four numbers, and may take one string after them. A format without a %s
// simply leaves the extra argument unused.
std::string fmt(const char* f, double x, double y, double w, double h, const char* extra = "") {
    char buf[1024];
    std::snprintf(buf, sizeof buf, f, x, y, w, h, extra);
    return buf;
}

// The text with XML character entities; the text itself when there is nothing to convert.
std::string entities(const char* text) {
    long n = -1;
    // The converted text is a buffer this function has to free, so it is copied into the string
    // first.
    char* c = xmltree_convert_entities(text ? text : "", &n);
    std::string out = c ? c : (text ? text : "");
    if (c) sysmem_freeptr(c);
    return out;
}

} // namespace

// Gives an operator a name that can be part of a file name: "/" would otherwise read as a folder
// separator. "*" becomes "times", and a name not in the table comes back unchanged.
KEL_API t_symbol* map_objectname_to_filename(t_symbol* name) {
    static const char* const map[][2] = {{"+", "plus"}, {"-", "minus"}, {"*", "times"}, {"/", "div"},
                                         {"%", "mod"},  {">", "gt"},    {"<", "lt"},    {"==", "eq"},
                                         {"!=", "noteq"}, {"<=", "lte"}, {">=", "gte"}};
    if (!name) return name;
    // Whole names are compared, so ">=" cannot be taken for ">" and the order of the table does
    // not matter.
    for (auto& m : map)
        if (!std::strcmp(name->s_name, m[0])) return gensym(m[1]);
    return name;
}

// Returns the first atom of the class's "module" entry if it is a symbol. In the other cases the
// result is the empty symbol and not null, so a caller can look at its text without a test.
KEL_API t_symbol* vorm_class_info_get_domain(t_dictionary* info) {
    long ac = 0;
    t_atom* av = nullptr;
    t_symbol* domain = gensym("");
    if (info && dictionary_getatoms(info, gensym("module"), &ac, &av) == KEL_ERR_NONE && ac > 0 && atom_gettype(av) == A_SYM)
        domain = atom_getsym(av);
    return domain;
}

// The name, a blank line and the description lie one below the other in the body, whose lines
// are a little taller than the font's: besides the description's lines and the margins, room for
// the name's line, the blank one and that spacing (with two lines fewer the description was cut
// off below the name).
KEL_API double helpover_bubbleheight(long lines, double lineheight) { return (double)(lines + 3) * lineheight + 32; }

// The texts of a description without its tags; false when it is not readable as XML.
static bool helpover_strip_tags(const char* text, std::string& result) {
    // XML allows a single root element, while a description may be loose text with several tags in
    // it. The wrapper supplies that root.
    std::string wrapped = std::string("<desc>") + (text ? text : "") + "</desc>";
    t_xmltree_document* doc = xmltree_document_new();
    if (!doc) return false;
    bool ok = false;
    if (xmltree_document_readbuffer(doc, wrapped.c_str(), (long)wrapped.size()) == KEL_ERR_NONE) {
        if (t_linklist* nodes = xmltree_document_getelementsbytagname(doc, gensym("text"))) {
            ok = true;
            // The buffer is as long as the marked-up text plus a terminator, and the text nodes
            // are appended to it one after another through the shared textbuf.
            std::string buf(std::strlen(text ? text : "") + 1, '\0');
            t_xml_textbuf tb{buf.data(), (long)buf.size(), 0};
            for (long i = 0; i < (long)linklist_getsize(nodes); i++)
                xml_textslurp((t_xmltree_node*)linklist_getindex(nodes, i), &tb);
            // Only the used part is taken, so the zero bytes that fill the rest of the buffer do
            // not end up in the string.
            result.assign(tb.buffer, (size_t)tb.used);
            object_free(nodes);
        }
    }
    object_free(doc);
    return ok;
}

namespace {

void free_later(t_helpover* x, t_symbol*, long, t_atom*) { object_free(x); }
// Frees the bubble after the current call has returned. Direct freeing would destroy the object,
// its view and its patcher while one of their own methods may still be running.
void queue_free(t_helpover* x) { defer_low(x, (method)free_later, nullptr, 0, nullptr); }

// Runs from the queue and finds the application object through the symbol "kel". If that object is
// gone or has no "showdoc", nothing happens.
void showdoc_later(t_object*, t_symbol*, long ac, t_atom* av) {
    auto* kel = (t_object*)gensym("kel")->s_thing;
    if (kel && object_valid(kel) && zgetfn(kel, gensym("showdoc")))
        object_method_typed(kel, gensym("showdoc"), ac, av, nullptr);
}

// Opens the operator document for the bubble's domain and dismisses the bubble. Both the title
// link and the button end up here.
void helpover_opendoc(t_helpover* x) {
    const char* doc = x->domain == sym("plk")   ? "vorm_plenko_operators.kelvig.xml"
                      : x->domain == sym("dsp") ? "vorm~_operators.kelvig.xml"
                                                : "vorm_common_operators.kelvig.xml";
    queue_free(x);
    t_atom a[3];
    atom_setsym(a, gensym(doc));
    bool help = x->helpname && x->helpname->s_name[0];
    // With a help name the message has three arguments: the document, an empty symbol and the
    // name. Without one, the document goes alone.
    if (help) {
        atom_setsym(a + 1, gensym(""));
        atom_setsym(a + 2, x->helpname);
    }
    // The target is null and not the bubble, because helpover_free purges the calls queued for the
    // bubble and would take this one with it.
    defer_low(nullptr, (method)showdoc_later, nullptr, help ? 3 : 1, a);
}

void helpover_setmarkuptext(t_helpover* x) {
    if (!x->body) return;
    const char* title = str_tr("Open Operator Documentation");
    std::string name = entities(x->operatorname ? x->operatorname->s_name : "");
    std::string plain;
    // If the description cannot be read as XML, its raw text is used. The result is escaped again
    // below, so characters such as "<" show as text in the markup box.
    if (!helpover_strip_tags(x->description, plain)) plain = x->description ? x->description : "";
    std::string desc = entities(plain.c_str());
    char text[4096];
    std::snprintf(text, sizeof text, "<a href=\"doc\" title=\"%s\">%s</a><br /><br />%s<br />", title, name.c_str(),
                  desc.c_str());
    object_method(x->body, sym("prepend2"), text);
}

// The text goes through "%s" and not as the format itself, so a percent sign in a hint or font
// name is not read as a conversion. The patcher must exist already.
t_object* make_box(t_helpover* x, const std::string& text) {
    return newobject_sprintf((t_jpatcher*)x->patcher, "%s", text.c_str());
}
void to_front(t_helpover* x, t_object* box) {
    if (box) jbox_bringtofront((t_jbox*)box);
}

// Builds the bubble's contents: it measures the description, sizes the patcher to fit, then adds
// the painted body, the text and the button. If the patcher cannot be made, x->patcher stays null
// and helpover_makepatcherview later makes no view.
void helpover_makepatcher(t_helpover* x) {
    const char* text = "@defrect 0 0 1000 1000 @bgcolor 1. 1. 1. 0. @presentation 0 @boxfadetime 0 @noedit 1 @toolbarid \"\"";
    x->patcher = docs_makepatcher(text);
    if (!x->patcher) return;
    object_attr_setchar(x->patcher, sym("enablehscroll"), 0);
    object_attr_setchar(x->patcher, sym("enablevscroll"), 0);
    t_jfont* font = jfont_create(systemfontname(), JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 11);
    t_jtextlayout* layout = jtextlayout_create();
    // These values stand when the font or the layout could not be made: one line, 13 high.
    long lines = 1;
    double lineheight = 13;
    if (font && layout) {
        // The wrapping width of 184 is the bubble's 200 less the markup box's border of 8 on
        // either side. Change one of these numbers and the others must follow, or the counted
        // lines will not match those drawn.
        jtextlayout_set(layout, x->description ? x->description : "", font, 0, 0, 184, 1000,
                        9, 0);
        double w = 0, h = 0;
        jtextlayout_measuretext(layout, 0, -1, 1, &w, &h, &lines);
        double fw = 0, fh = 0;
        jfont_text_measure(font, "foo", &fw, &fh);
        lineheight = std::round(fh);
    }
    if (layout) jtextlayout_destroy(layout);
    // Three lines of height 13 give (3 + 3) * 13 + 32 = 110. The count is raised to at least 1, so
    // an empty description still leaves room for a line.
    double height = helpover_bubbleheight(std::max(1L, lines), lineheight);
    t_rect r{0, 0, 200, height};
    jpatcher_set_rect((t_jpatcher*)x->patcher, &r);
    make_box(x, fmt("@kelclass helpoverui @patching_rect %.2f %.2f %.2f %.2f", 0, 0, 200, height));
    // The text starts 16 below the top, where helpoverui_paint begins the bubble's body. The strip
    // above it belongs to the arrow.
    x->body = make_box(x, fmt("@kelclass markup @patching_rect %.2f %.2f %.2f %.2f @border 8 @fontname %s @fontsize 11", 0,
                              16, 200, height - 16, mayquote(systemfontname())));
    to_front(x, x->body);
    helpover_setmarkuptext(x);
    if (x->body) {
        // A click on the title link comes back to this object as "linkaction", which opens the
        // document.
        object_attr_setobj(x->body, sym("listener"), x);
        object_attr_setsym(x->body, sym("listenermessage"), sym("linkaction"));
        object_attr_setparse(x->body, sym("textcolor"), "1. 1. 1. 1.");
        object_attr_setparse(x->body, sym("linkcolor"), ".43 .82 1. 1.");
        object_attr_setchar(x->body, sym("linkunderline"), 0);
        object_attr_setchar(x->body, sym("linkbold"), 1);
    }
    // The button is a rovi control, its bundle loaded on first need as a patcher would; where
    // the bundle is missing, the title link alone opens the document.
    t_symbol *box = sym("box"), *rovibutton = sym("rovi.button");
    // After loading, the class is looked up again, because a load that reports success does not by
    // itself prove that this class was registered.
    if (class_findbyname(box, rovibutton) || (kel_loader_loadclass(box, rovibutton) == 0 && class_findbyname(box, rovibutton))) {
        char hint[512];
        std::snprintf(hint, sizeof hint, "%s", str_tr("Open Vorm Documentation"));
        x->button = make_box(x, fmt("@kelclass rovi.button @patching_rect %.2f %.2f %.2f %.2f @hint \"%s\" @activebgcolor .62 .66 .74 1.",
                                    182, 20, 13, 13, hint));
        t_object* label = make_box(x, fmt("@kelclass comment @patching_rect %.2f %.2f %.2f %.2f @fontname \"Times New Roman bold italic\" @fontsize 10 @textcolor 1. 1. 1. 1. @text i",
                                          183, 18, 13, 13));
        // The order matters: the button comes forward first and the "i" after it, so the letter
        // lies on top of the button.
        to_front(x, x->button);
        to_front(x, label);
        // Registering with the button brings its "modified" notices to helpover_notify, which
        // takes them as a click.
        if (x->button) object_attach_byptr_register(x, x->button, sym("box"));
    }
    // If something else frees the patcher, helpover_notify hears of it and drops the pointers into
    // it.
    object_attach_byptr_register(x, x->patcher, sym("nobox"));
    jpatcher_set_dirty((t_jpatcher*)x->patcher, 0);   // made in code: nothing to save
    if (font) jfont_destroy(font);
}

// A dedicated help patcher of the class and operator, opened (or brought forward) when found.
t_object* helpover_filesearch(t_symbol* classname, t_symbol* op) {
    // The file name joins class and operator: class "vorm" with operator "*" looks for
    // "vorm-times.kelhelp".
    char name[2048];
    std::snprintf(name, sizeof name, "%s-%s.kelhelp", classname ? classname->s_name : "",
                  map_objectname_to_filename(op ? op : gensym(""))->s_name);
    short path = 0;
    t_fourcc type = 0;
    char found[2048];
    // The search works on a copy, so the name handed to nameload below is the one built above.
    std::snprintf(found, sizeof found, "%s", name);
    if (locatefile_extended(found, &path, &type, nullptr, 0) != 0) return nullptr;
    t_atom args[9];
    // The nine arguments are "#1" to "#9", each placeholder standing for itself.
    for (int i = 0; i < 9; i++) {
        char p[4];
        std::snprintf(p, sizeof p, "#%d", i + 1);
        atom_setsym(args + i, gensym(p));
    }
    return nameload(name, 9, args, 1);
}

// Takes five arguments: owner view, class name, box, operator and description. Fewer give null. An
// argument of the wrong type becomes null or an empty text instead of failing.
void* helpover_new(t_symbol*, long ac, t_atom* av) {
    if (ac < 5) return nullptr;
    t_object* ownerview = atom_gettype(av) == A_OBJ ? (t_object*)atom_getobj(av) : nullptr;
    t_symbol* classname = atom_gettype(av + 1) == A_SYM ? atom_getsym(av + 1) : gensym("");
    t_object* box = atom_gettype(av + 2) == A_OBJ ? (t_object*)atom_getobj(av + 2) : nullptr;
    t_symbol* op = atom_gettype(av + 3) == A_SYM ? atom_getsym(av + 3) : gensym("");
    // The description may be a symbol or a plain pointer to text. Only the pointer is kept, and
    // the text is read while helpover_makepatcher runs.
    const char* description = atom_gettype(av + 4) == A_SYM ? atom_getsym(av + 4)->s_name
                              : atom_gettype(av + 4) == A_OBJ ? (const char*)atom_getobj(av + 4)
                                                              : "";
    t_object* obj = box ? jbox_get_object((t_jbox*)box) : nullptr;
    method helpname = obj ? zgetfn(obj, sym("helpname")) : nullptr;
    t_symbol* domain = vorm_class_info_get_domain(docs_classinfo(sym("box"), classname));
    // A class that names no module counts as "common", which leads helpover_opendoc to the
    // document of the common operators.
    if (!domain->s_name[0]) domain = sym("common");
    // When a dedicated help patcher exists, it is returned in place of a bubble. The caller
    // therefore cannot assume that the result is a t_helpover.
    if (t_object* p = helpover_filesearch(classname, op)) return p;
    // Zeroed beforehand, so an object without a "helpname" method gives an empty name, which
    // helpover_opendoc takes as no name.
    char help[2048] = {};
    if (helpname) ((void* (*)(t_object*, char*))helpname)(obj, help);
    auto* x = (t_helpover*)object_alloc(s_helpover);
    if (!x) return nullptr;
    x->ownerview = ownerview;
    x->classname = classname;
    x->box = box;
    x->operatorname = op;
    x->description = description;
    x->domain = domain;
    x->helpname = gensym(help);
    if (box) object_attach_byptr_register(x, box, sym("box"));
    helpover_makepatcher(x);
    return x;
}

void helpover_free(t_helpover* x) {
    // Calls still queued for this object are dropped first. A link click and the hiding of the
    // view can each queue a free, and the second would otherwise run on memory already released.
    defer_purge_target(&x->ob);
    if (x->box) object_detach_byptr(x, x->box);
    if (x->button) object_detach_byptr(x, x->button);
    x->box = x->button = nullptr;
    if (x->view) {
        // The field is cleared before the view is freed. Freeing it can call helpover_invis, which
        // queues another free only while x->view is set.
        t_object* v = x->view;
        x->view = nullptr;
        object_free(v);
    }
    // The patcher goes after the view that shows it. Detaching first keeps its "free" notice from
    // reaching helpover_notify, which would free this object a second time.
    if (t_object* p = x->patcher) {
        x->patcher = nullptr;
        object_detach_byptr(x, p);
        object_free(p);
    }
}

// Makes the pop-up view on first use and returns the same one afterwards. Without a patcher there
// is nothing to show, and the result is null.
void* helpover_makepatcherview(t_helpover* x) {
    if (!x->patcher || x->view) return x->view;
    long ac = 0;
    t_atom* av = nullptr;
    t_dictionary* d = dictionary_new();
    if (atom_setparse(&ac, &av, "@autodismiss 1 @followownerview 1 @borderthickness 0. @bordercornersize 2. @candragbackground 0") ==
        KEL_ERR_NONE)
        attr_args_dictionary(d, (short)ac, av);
    if (av) sysmem_freeptr(av);
    // The dictionary only names the owner view: freeing it must leave the view alone.
    if (x->ownerview) dictionary_appendobject_flags(d, sym("ownerview"), x->ownerview, OBJ_FLAG_REF);
    t_rect box{}, patch{};
    if (x->box && x->ownerview) jbox_get_rect_for_view((t_jbox*)x->box, x->ownerview, &box);
    jpatcher_get_rect((t_jpatcher*)x->patcher, &patch);
    // Centres the bubble under the box with a gap of 4. A box at x 100, y 50, 60 wide and 22 high
    // gives cx = 100 + 30 - 100 = 30 for a bubble 200 wide, and cy = 50 + 22 + 4 = 76.
    double cx = box.x + box.width * 0.5 - patch.width * 0.5, cy = box.y + box.height + 4;
    // These values stand when there is no owner view to convert with. Otherwise the conversion
    // replaces them with screen coordinates.
    int sx = (int)cx, sy = (int)cy;
    if (x->ownerview) kel_view_canvas_to_screen(x->ownerview, cx, cy, &sx, &sy);
    t_rect placed{(double)sx, (double)sy, patch.width, patch.height};
    jpatcher_set_rect((t_jpatcher*)x->patcher, &placed);
    // A view opens on its patcher's "defrect": the bubble's place.
    jpatcher_set_defrect((t_jpatcher*)x->patcher, &placed);
    t_atom a[3];
    atom_setobj(a, x->patcher);
    atom_setsym(a + 1, sym("jpopupholder"));
    atom_setobj(a + 2, d);
    x->view = (t_object*)object_new_typed(sym("nobox"), sym("patcherview"), 3, a);
    // Names this object as the view's owner.
    if (x->view) object_attr_setobj(x->view, sym("owner"), x);
    object_free(d);
    return x->view;
}

// Shows the bubble, making its view first if need be. If no view could be made, the call does
// nothing.
void* helpover_vis(t_helpover* x) {
    if (helpover_makepatcherview(x) && zgetfn(x->view, sym("vis"))) object_method(x->view, sym("vis"));
    return nullptr;
}
void* helpover_invis(t_helpover* x) {
    // Hidden while it frees its view: it is going already.
    if (x->view) queue_free(x);
    return nullptr;
}
void* helpover_isvisible(t_helpover* x) {
    // The attribute is looked up before it is read, so a view without "visible" counts as hidden.
    return (void*)(intptr_t)(x->view && object_attr_get(x->view, sym("visible")) && object_attr_getlong(x->view, sym("visible")));
}
void* helpover_linkaction(t_helpover* x) {
    helpover_opendoc(x);
    return nullptr;
}
// Ends the bubble when its box or patcher goes, and opens the document when the button changes.
// The test for a null sender matters because the fields it is compared with may be null
// themselves.
void* helpover_notify(t_helpover* x, t_symbol*, t_symbol* msg, void* sender, void*) {
    if (sender && sender == x->box && msg == sym("free")) {
        // Cleared first, so helpover_free does not detach from a box that is already going.
        x->box = nullptr;
        object_free(x);
    } else if (sender && sender == x->patcher && msg == sym("free")) {
        // The patcher is being freed by someone else, and the button goes with it. Clearing these
        // fields, and the view's, keeps helpover_free from releasing them again.
        object_detach_byptr(x, x->patcher);
        if (x->button) object_detach_byptr(x, x->button);
        x->patcher = x->button = nullptr;
        x->view = nullptr;
        object_free(x);
    } else if (sender && sender == x->button && msg == sym("modified")) {
        helpover_opendoc(x);
    }
    return nullptr;
}

// The body: a speech bubble whose arrow points up at the box, in a grey gradient.
void* helpoverui_paint(t_helpoverui* x, t_object* view) {
    auto* g = (t_jgraphics*)patcherview_get_jgraphics(view);
    t_rect r{};
    if (!g || jbox_get_rect_for_view(&x->box, view, &r) != 0) return nullptr;
    double W = r.width, H = r.height;
    // The body fills the area from 16 below the top to the bottom edge, and the arrow's tip is at
    // the middle of the top edge, towards the box above.
    jgraphics_bubble(g, 0, 16, W, H - 16, 7, W * 0.5, 0, JGRAPHICS_BUBBLE_SIDE_TOP, 0.5, 16);
    t_jpattern* p = jgraphics_pattern_create_linear(0, 0, 0, H);
    // Each pair is a position along the height and a grey level, from 0.42 at the top to 0.16 at
    // the bottom. In a bubble 110 high the stop at 0.65 lies at 71.5.
    for (auto stop : {std::pair<double, double>{0, 0.42}, {0.5, 0.36}, {0.65, 0.26}, {1, 0.16}})
        jgraphics_pattern_add_color_stop_rgba(p, stop.first, stop.second, stop.second, stop.second, 1);
    jgraphics_set_source(g, p);
    // The fill keeps the path, so the stroke below can draw the outline along the same shape.
    jgraphics_fill_preserve(g);
    jgraphics_pattern_destroy(p);
    jgraphics_set_source_rgba(g, 0.25, 0.25, 0.25, 1);
    jgraphics_stroke(g);
    return nullptr;
}

void* helpoverui_new(t_symbol*, long ac, t_atom* av) {
    // Boxes are made from a dictionary of attributes. Without one there is nothing to build from,
    // and the result is null.
    if (!object_dictionaryarg(ac, av)) return nullptr;
    auto* x = (t_helpoverui*)object_alloc(s_helpoverui);
    if (!x) return nullptr;
    if (jbox_new(&x->box, 0x22e, ac, av) != KEL_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    // The box and the object it holds are one and the same here, so the box points back at itself.
    x->box.object = (t_object*)x;
    // The attributes are applied before the box is declared ready, so it starts out with the place
    // given by helpover_makepatcher.
    attr_dictionary_process(x, object_dictionaryarg(ac, av));
    jbox_ready(&x->box);
    return x;
}
void helpoverui_free(t_helpoverui* x) { jbox_free(&x->box); }

// Casts through a plain function type, which lets methods of different signatures share one table
// without a warning about mismatched function types.
#define HM(fn) ((method)(void (*)(void))(fn))

} // namespace

KEL_API void helpover_initclass(void) {
    // Makes both classes in a single run. The static pointer marks that as done, so a second call
    // does not register them twice.
    if (s_helpover) return;
    t_class* c = class_new("helpover", HM(helpover_new), HM(helpover_free), (long)sizeof(t_helpover), nullptr, A_GIMME, 0);
    class_addmethod(c, HM(helpover_vis), "vis", A_CANT, 0);
    class_addmethod(c, HM(helpover_invis), "patcherview_invis", A_CANT, 0);
    class_addmethod(c, HM(helpover_isvisible), "isvisible", A_CANT, 0);
    class_addmethod(c, HM(helpover_notify), "notify", A_CANT, 0);
    class_addmethod(c, HM(helpover_linkaction), "linkaction", A_GIMME, 0);
    class_register(sym("nobox"), c);
    s_helpover = c;
    t_class* u = class_new("helpoverui", HM(helpoverui_new), HM(helpoverui_free), (long)sizeof(t_helpoverui), nullptr,
                           A_GIMME, 0);
    jbox_initclass(u, 0);
    class_addmethod(u, HM(helpoverui_paint), "paint", A_CANT, 0);
    // The size a box has when none is given. The bubble always passes its own, with a width of 200
    // and the measured height.
    class_attr_addattr_parse(u, "patching_rect", "default", sym("float64"), 0, "0. 0. 200. 60.");
    class_register(sym("box"), u);
    s_helpoverui = u;
}

// The help bubble's parts, for tests.
KEL_API t_object* helpover_patcher(t_object* o) {
    // The class is checked before the cast, because helpover_new can return a help patcher instead
    // of a bubble. For such an object, or for null, the answer is null.
    return o && s_helpover && object_class(o) == s_helpover ? ((t_helpover*)o)->patcher : nullptr;
}
KEL_API t_object* helpover_body(t_object* o) {
    return o && s_helpover && object_class(o) == s_helpover ? ((t_helpover*)o)->body : nullptr;
}
