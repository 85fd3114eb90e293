// The object palette: a locked patcher built in code whose boxes are the class icons, two
// comments, two lines and the category titles, shown in its own window. The pop-up listens
// to its icons: hovering names the class, releasing on one asks the owner view for a box.
#include "browser/kel_palettepopup.h"

#include "browser/kel_objdata.h"
#include "browser/kel_patchertext.h"
#include "data/hashtab.h"
#include "data/linklist.h"
#include "files/kel_path.h"
#include "graphics/jgraphics.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_loader.h"
#include "kernel/kel_typedcalls.h"
#include "patcher/jpatcher.h"
#include "sched/kel_qelem.h"
#include "sched/kel_systhread.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/interface/kel_interface.h"
#include "prefs/kel_translation.h"

#include <algorithm>
#include <map>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kelpalette {

// Works out the palette's size from icon cells of 32 by 32. With two or more categories the result
// depends on the largest category and not on n, so the window keeps its size when another tab is
// picked. No icons gives zero rows, 17 columns and a height of 49.
Grid grid(long n, long ncategories, long largest) {
    Grid g{};
    if (ncategories >= 2) {
        g.columns = largest;
        g.rows = 1;
        g.iconheight = 32;
    } else {
        long columns = 17, q = n / 17;
        // A last row of 12 to 16 icons is evened out by narrowing the rows. For 30 icons the
        // remainder is 13 and q is 1, so columns become 17 - 4 / 2 = 15 and two full rows result.
        // For 20 icons the remainder is 3, so 17 columns stay and the second row holds 3. Fewer
        // than 17 icons skip this and become one row.
        if (n % 17 >= 12 && n >= 17) {
            columns = 17 - (17 - n % 17) / (q + 1);
            q = n / columns;
        }
        g.rows = q + (n % columns ? 1 : 0);
        g.columns = columns;
        if (g.rows == 1) {
            g.columns = n;
            g.iconheight = 32;
        } else {
            g.iconheight = g.rows * 32;
        }
    }
    // The two cases meet at seven columns, since 7 * 32 + 16 is 240; narrower grids keep that
    // width so the text strip has room.
    g.width = g.columns > 7 ? g.columns * 32 + 16 : 240;
    // 82 is the plain 49 plus the 33 that layout leaves above the icons for the tabs, so these
    // numbers must change together.
    g.height = g.iconheight + (ncategories >= 2 ? 82 : 49);
    return g;
}

} // namespace kelpalette

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// Sizes the per-category arrays of the palette; category_dicts stops at this count, which keeps
// the indexes below ncategories inside them.
constexpr long kMaxCategories = 6;
constexpr double kCommentMargins = 8;

// State of one palette box. The patcher owns the boxes shown in its window, and the pointers here
// are borrowed: they must be dropped when the patcher goes. The icon lists, the qelem and the
// dictionary belong to the palette itself and outlive a closed window, so a later opening reuses
// them.
struct t_palettepopup {
    t_object ob;
    t_jpatcher* patcher;
    t_object* view;
    t_object* namecomment;
    t_object* digestcomment;
    t_object* divider;
    t_object* underline;
    t_object* title[kMaxCategories];
    t_object* screen[kMaxCategories];
    t_linklist* icons[kMaxCategories];
    // Filled by layout_titles and read again by later layouts to put the underline below the
    // current title without measuring anew.
    double titlex[kMaxCategories], titlewidth[kMaxCategories];
    long ncategories, current, largest;
    long rows, columns, width, height;
    t_dictionary* dict;
    // The patcher view that receives the new boxes; not owned, and set to null in notify when it
    // is freed.
    t_object* ownerview;
    // Set when the palette stands for a menu command. Hiding the window then ends in dismissed;
    // without a command the hidden window keeps its patcher.
    t_symbol* command;
    t_qelem* qelem;
};

t_class* s_class = nullptr;
t_jrgba s_white{1, 1, 1, 1}, s_black{0, 0, 0, 1};

// Returns the "on" colour of a named theme colour; opaque black is the starting value.
t_jrgba theme(const char* name) {
    t_jrgba on{0, 0, 0, 1}, off{0, 0, 0, 1};
    jcolor_getcolor(sym(name), &on, &off);
    return on;
}

// Moves and sizes a box in patching coordinates. A null box is ignored, so callers need not check
// whether newobject_sprintf made one.
void place(t_object* box, double x, double y, double w, double h) {
    if (!box) return;
    t_rect r{x, y, w, h};
    jbox_set_patching_rect((t_jbox*)box, &r);
}

void send_set(t_object* comment, t_symbol* text) {
    if (!comment) return;
    t_atom a;
    atom_setsym(&a, text);
    object_method_typed(comment, sym("set"), 1, &a, nullptr);
}

// Sends one colour replacement to an icon as eight floats: the four parts of the colour to
// replace, then the four of its substitute.
void remap(t_object* icon, const char* kind, const t_jrgba& from, const t_jrgba& to) {
    t_atom a[8];
    const double v[8] = {from.red, from.green, from.blue, from.alpha, to.red, to.green, to.blue, to.alpha};
    for (int i = 0; i < 8; ++i) atom_setfloat(a + i, v[i]);
    object_method_typed(icon, sym(kind), 8, a, nullptr);
}

// The icon's white becomes the palette background, and its black takes the given colour, or the
// active colour while the mouse is over it.
void recolour(t_object* icon, const t_jrgba& colour) {
    remap(icon, "remap_global", s_white, theme("formatpalette_background"));
    remap(icon, "remap_off", s_black, colour);
    remap(icon, "remap_mouseover", s_black, theme("toolbar_active_unique"));
}

// The category dictionaries in display order (at most six; further ones are ignored).
std::vector<t_dictionary*> category_dicts(t_palettepopup* x) {
    // The dictionaries returned are still owned by x->dict and must not be freed. A missing
    // dictionary or "categories" key gives an empty vector, and atoms that hold no dictionary are
    // skipped.
    std::vector<t_dictionary*> out;
    long ac = 0;
    t_atom* av = nullptr;
    if (!x->dict || dictionary_getatoms(x->dict, sym("categories"), &ac, &av) != KEL_ERR_NONE) return out;
    for (long i = 0; i < ac && (long)out.size() < kMaxCategories; ++i)
        if (atom_gettype(av + i) == A_OBJ && object_classname(atom_getobj(av + i)) == sym("dictionary"))
            out.push_back((t_dictionary*)atom_getobj(av + i));
    return out;
}

// Reads a symbol list from a category; a missing key gives an empty vector and atoms of other
// types are passed over.
std::vector<t_symbol*> class_names(t_dictionary* cat, const char* key) {
    std::vector<t_symbol*> out;
    long ac = 0;
    t_atom* av = nullptr;
    if (dictionary_getatoms(cat, sym(key), &ac, &av) != KEL_ERR_NONE) return out;
    for (long i = 0; i < ac; ++i)
        if (atom_gettype(av + i) == A_SYM) out.push_back(atom_getsym(av + i));
    return out;
}

t_symbol* category_name(t_dictionary* cat) {
    t_symbol* n = nullptr;
    dictionary_getsym(cat, sym("name"), &n);
    return sym(str_tr(n ? n->s_name : ""));
}

long shown_count(t_palettepopup* x) {
    // The current index is clamped to the last category; with no categories list 0 is used.
    long c = x->ncategories ? std::min(x->current, x->ncategories - 1) : 0;
    return x->icons[c] ? (long)linklist_getsize(x->icons[c]) : 0;
}

// Places the titles from left to right and remembers where they landed. cats[j] is valid for j
// below ncategories because that count came from the same dictionary in build_boxes.
void layout_titles(t_palettepopup* x, double y0) {
    std::vector<t_dictionary*> cats = category_dicts(x);
    std::vector<double> widths;
    double total = 0;
    for (long j = 0; j < x->ncategories; ++j) {
        // Measured in the title's own font, the one the comment draws with.
        t_symbol* family = x->title[j] ? jbox_get_fontname((t_jbox*)x->title[j]) : nullptr;
        t_jfont* font = jfont_create(family ? family->s_name : "Arial", 0, 1, 11.6);
        double w = 0, h = 0;
        if (font) jfont_text_measure(font, category_name(cats[j])->s_name, &w, &h);
        if (font) jfont_destroy(font);
        widths.push_back(w);
        total += w + 6;
    }
    const bool tabs = x->ncategories >= 2;
    // Spreads the leftover width between the tabs; the test for tabs also keeps the divisor at 1
    // or more. With a width of 560 and texts 60, 80 and 100 wide, total is 258 and the gap is 286
    // / 2 + 3 = 146. The first title is 71 wide at 8, so the second starts at 8 + 71 + 146 = 225.
    const double gap = tabs ? (x->width - 16 - total) / (x->ncategories - 1) + 3 : 3;
    // A single category has no tab row: its title goes into the text strip below the icons.
    const double y = tabs ? 5 : y0;
    double at = 8;
    for (long j = 0; j < x->ncategories; ++j) {
        // The comment draws its text inside margins the measure does not hold: without them
        // the name breaks onto a second line.
        const double w = widths[j] + 3 + kCommentMargins;
        if (tabs) place(x->screen[j], at, y, w, 30);
        place(x->title[j], at, y, w, 30);
        send_set(x->title[j], category_name(cats[j]));
        x->titlex[j] = at;
        x->titlewidth[j] = w;
        at += w + gap;
    }
}

// Recomputes the grid and places the shown category's icons, the lines and the comments. Pass
// titles as true at least once before relying on false, because the underline uses the stored
// title positions.
void layout(t_palettepopup* x, bool titles) {
    const long n = shown_count(x);
    kelpalette::Grid g = kelpalette::grid(n, x->ncategories, x->largest);
    x->rows = g.rows;
    x->columns = g.columns;
    x->width = g.width;
    x->height = g.height;
    if (x->view && x->patcher) {
        // The rect is read first so that the window keeps its position and just the size is
        // replaced.
        double r[4] = {0, 0, 0, 0};
        object_attr_getdouble_array(x->patcher, sym("rect"), 4, r);
        r[2] = (double)x->width;
        r[3] = (double)x->height;
        object_attr_setdouble_array(x->patcher, sym("rect"), 4, r);
        // Icons parked off-screen widen the canvas: the window shows it from its origin.
        t_rect shown{0, 0, (double)x->width, (double)x->height};
        patcherview_setvisiblecanvasrect(x->view, &shown);
    }
    const double top = x->ncategories >= 2 ? 33 : 0;
    long c = 0, row = 0;
    const long shown = x->ncategories ? std::min(x->current, x->ncategories - 1) : 0;
    for (long i = 0; i < n; ++i) {
        // A 24 by 24 icon inside a 32 by 32 cell: the icon at column 2 of row 1 lands at x 76 and
        // y 56, or y 89 below tabs.
        place((t_object*)linklist_getindex(x->icons[shown], i), c * 32 + 12, row * 32 + 12 + top, 24, 24);
        if (++c >= x->columns) {
            c = 0;
            ++row;
        }
    }
    // Top of the text strip. With tabs this is 32 + 17 + 33 = 82, which leaves 32 of the window's
    // 114 for the text. The hover code repeats the formula, so change both.
    const double y0 = x->rows * 32 + 17 + top;
    place(x->divider, 0, y0, (double)x->width, x->view ? (double)x->height : 1);
    place(x->namecomment, 8, y0, 100, 100);
    place(x->digestcomment, 108, y0, x->width - 108.0, 0);
    if (titles) layout_titles(x, y0);
    if (x->ncategories >= 2) place(x->underline, x->titlex[x->current] + 2, 25, x->titlewidth[x->current], 3);
}

void show_titles(t_palettepopup* x, bool show) {
    for (long j = 0; j < x->ncategories; ++j) {
        if (x->title[j]) object_attr_setchar(x->title[j], sym("hidden"), show ? 0 : 1);
        if (x->screen[j]) object_attr_setchar(x->screen[j], sym("hidden"), show ? 0 : 1);
    }
}

// New boxes start parked at -100, -100 and stay out of sight until layout places them. The text is
// a printf format whose %s takes the font name, so anything appended to it is read as format too.
const char* const kComment = "@kelclass comment @patching_rect -100 -100 1 1 @fontsize 11.6 @fontname %s";

t_object* make_comment(t_palettepopup* x, bool bold) {
    std::string fmt = std::string(kComment) + (bold ? " @fontface bold" : "") + " @text \"\"";
    t_object* b = newobject_sprintf(x->patcher, fmt.c_str(), systemfontname());
    if (b) jcolor_linkcolor(b, sym("kelwindow_posttext"), sym("textcolor"));
    return b;
}

// Fills a new patcher and restarts at the first category. The icon lists must be empty on entry,
// which forget_patcher sees to when the previous patcher goes.
void build_boxes(t_palettepopup* x) {
    x->namecomment = make_comment(x, true);
    x->digestcomment = make_comment(x, false);
    x->divider = newobject_sprintf(x->patcher, "@kelclass rovi.line @patching_rect -100 -100 1 1");
    x->underline = newobject_sprintf(x->patcher, "@kelclass rovi.line @patching_rect -100 -100 1 1 @border 2");
    for (t_object* l : {x->divider, x->underline})
        if (l) jcolor_linkcolor(l, sym("toolbar_disabled_active"), sym("linecolor"));

    // Read once the lines are made: making them loads the widget classes the palette lists.
    if (!x->dict) x->dict = palettepopup_makedictionary();
    std::vector<t_dictionary*> cats = category_dicts(x);
    x->ncategories = (long)cats.size();
    x->current = 0;
    x->largest = 0;
    const t_jrgba off = theme("toolbar_enabled_off");
    for (long j = 0; j < x->ncategories; ++j) {
        std::vector<t_symbol*> names = class_names(cats[j], "primary_classes");
        std::vector<t_symbol*> more = class_names(cats[j], "secondary_classes");
        names.insert(names.end(), more.begin(), more.end());
        for (t_symbol* name : names) {
            // The class name serves twice: it picks the icon file, and as dataname it tells the
            // hover and release handlers which class the icon stands for.
            t_object* icon = newobject_sprintf(x->patcher, "@kelclass svgcolor @patching_rect -100 -100 1 1 @filename %s.svg @dataname %s @dataindex %ld",
                                               name->s_name, name->s_name, j);
            if (!icon) continue;
            recolour(icon, off);
            // Registering as a listener is what brings the icon's mouse messages to
            // palettepopup_notify; the list then lets is_icon recognise the sender.
            object_attach_byptr_register(x, icon, sym("box"));
            linklist_append(x->icons[j], icon);
        }
        // Counts the names, including any whose icon could not be made, so the grid may be wider
        // than the icons present.
        x->largest = std::max(x->largest, (long)names.size());
    }
    for (long j = 0; j < x->ncategories; ++j) {
        if (x->ncategories >= 2) {
            x->screen[j] = newobject_sprintf(x->patcher, "@kelclass clickscreen @patching_rect -100 -100 1 1");
            // Names the palette as listener, whose clickscreen_mousedown then finds the tab by
            // comparing the screen pointer.
            if (x->screen[j]) object_attr_setobj(x->screen[j], sym("listener"), (t_object*)x);
        }
        std::string fmt = std::string(kComment) + " @fontface bold @text \"\" @textcolor %.2f %.2f %.2f %.2f";
        x->title[j] = newobject_sprintf(x->patcher, fmt.c_str(), systemfontname(), off.red, off.green, off.blue, off.alpha);
    }
}

t_jpatcher* make_patcher() {
    const char* title = str_tr("Palette");
    // The title becomes part of an attribute text, where a space or separator would split it, so
    // such a title is put in quotes.
    std::string t = std::strpbrk(title, " \"\\;,") ? std::string("\"") + title + "\"" : title;
    char text[512];
    std::snprintf(text, sizeof text, "@defrect %.6f %.6f %.6f %.6f @title %s @presentation 0 @toolbarvisible 0 @noedit 1", 200.0, 200.0, 600.0,
                  400.0, t.c_str());
    return kelbrowser::patcher_from_text(text);
}

// Drops the borrowed pointers without detaching or freeing anything, so callers must detach first
// where it matters. Clearing the lists leaves the icons alone because they are flagged as
// references. The owner view, command and dictionary survive for the next opening.
void forget_patcher(t_palettepopup* x) {
    for (long j = 0; j < kMaxCategories; ++j) {
        if (x->icons[j]) linklist_clear(x->icons[j]);
        x->title[j] = x->screen[j] = nullptr;
    }
    x->namecomment = x->digestcomment = x->divider = x->underline = nullptr;
    x->patcher = nullptr;
    x->view = nullptr;
}

void open_window(t_palettepopup* x) {
    x->patcher = make_patcher();
    if (!x->patcher) return;
    object_attr_setchar(x->patcher, sym("locked"), 1);
    object_attr_setchar(x->patcher, sym("enablehscroll"), 0);
    object_attr_setchar(x->patcher, sym("enablevscroll"), 0);
    object_attach_byptr_register(x, x->patcher, sym("nobox"));
    jcolor_linkcolor((t_object*)x->patcher, sym("formatpalette_background"), sym("locked_bgcolor"));
    build_boxes(x);
    // The first layout runs before there is a view, so it sets no window size; it supplies the
    // width and height for the default rect below.
    layout(x, true);
    t_rect r{0, 0, (double)x->width, (double)x->height};
    jpatcher_set_defrect(x->patcher, &r);
    layout(x, true);
    object_method(x->patcher, sym("vis"));
    x->view = jpatcher_get_firstview(x->patcher);
    if (x->view) {
        object_attach_byptr_register(x, x->view, sym("nobox"));
        // Now that a view exists, layout also sets the patcher's rect and the visible canvas. The
        // titles are already placed and need no second measuring.
        layout(x, false);
    }
}

void* palettepopup_dblclick(t_palettepopup* x, t_object* view) {
    // The view the box was double-clicked in receives the boxes; it is watched so a freed
    // view is never asked.
    if (view && view != x->ownerview && object_classname(view) == sym("patcherview")) {
        if (x->ownerview) object_detach_byptr(x, x->ownerview);
        x->ownerview = view;
        object_attach_byptr_register(x, view, sym("nobox"));
    }
    // A palette that already has a view is shown again with its current tab; nothing is rebuilt.
    if (x->view) object_method(x->view, sym("vis"));
    else open_window(x);
    return nullptr;
}

void switch_category(t_palettepopup* x, long i) {
    // A click on the current tab or an index out of range changes nothing.
    if (i == x->current || i < 0 || i >= x->ncategories) return;
    // The old icons must be parked while current still names their list: layout places the newly
    // shown category's icons and would leave these lying underneath.
    for (long k = 0; k < (long)linklist_getsize(x->icons[x->current]); ++k)
        place((t_object*)linklist_getindex(x->icons[x->current], k), -100, -100, 10, 10);
    x->current = i;
    layout(x, false);
}

void* palettepopup_clickscreen_mousedown(t_palettepopup* x, t_object* screen) {
    for (long j = 0; j < x->ncategories; ++j)
        if (screen && x->screen[j] == screen) switch_category(x, j);
    return nullptr;
}

// Searches the categories' lists for the sender; objptr2index gives a negative index when it is
// absent.
bool is_icon(t_palettepopup* x, void* sender) {
    for (long j = 0; j < x->ncategories; ++j)
        if (x->icons[j] && linklist_objptr2index(x->icons[j], sender) >= 0) return true;
    return false;
}

t_symbol* dataname(void* icon) {
    t_symbol* s = object_attr_getsym(icon, sym("dataname"));
    return s ? s : sym("");
}

void mouseenter(t_palettepopup* x, void* icon) {
    // A lone category's title occupies the same spot as the name comment, so it is hidden before
    // the name is written there.
    if (x->ncategories == 1) show_titles(x, false);
    t_symbol* name = dataname(icon);
    std::string text = name->s_name;
    // Adds the insertion key in brackets, set off by thin spaces (U+2009 in UTF-8), when the
    // lookup yields one.
    if (t_symbol* key = interface_lookupinsertobj(name); key && *key->s_name)
        text += std::string("  (\xe2\x80\x89") + key->s_name + "\xe2\x80\x89)";
    send_set(x->namecomment, sym(text.c_str()));
    t_symbol* digest = nullptr;
    t_object* info = object_refpage_get_class_info_fromclassname(name);
    if (info && object_classname(info) == sym("dictionary")) dictionary_getsym((t_dictionary*)info, sym("digest"), &digest);
    // Sent even without a digest, so that the text of a previously hovered icon does not remain.
    send_set(x->digestcomment, digest ? digest : sym(""));
    const double y0 = x->rows * 32 + 17 + (x->ncategories >= 2 ? 33 : 0);
    place(x->digestcomment, 108, y0, x->width - 108.0, 0);
}

// The attribute object arrives as an untyped pointer, so it is checked for validity before its
// name is asked for.
t_symbol* attr_name(void* data) {
    return data && object_valid(data) ? (t_symbol*)object_method((t_object*)data, sym("getname")) : nullptr;
}

// The palette opened for a menu command went away: the command's tick goes, the owner
// view updates its commands, and the patcher is freed once this notification is over.
void dismissed(t_palettepopup* x) {
    popchecker_hide(x->command);
    // The view is asked first whether it has the method.
    if (x->ownerview && zgetfn(x->ownerview, sym("commandupdate"))) object_method(x->ownerview, sym("commandupdate"));
    // Freeing the patcher here would destroy the view whose notification is still running; the
    // qelem puts it off until later.
    qelem_set(x->qelem);
}

void* palettepopup_notify(t_palettepopup* x, t_symbol*, t_symbol* msg, void* sender, void* data) {
    // Tests the cheap conditions first; data is taken as an attribute object only once the message
    // is known to be attr_modified from the palette's own view.
    if (msg == sym("attr_modified") && sender == x->view && x->view && x->command && attr_name(data) == sym("visible")) {
        if (!object_attr_getlong(x->view, sym("visible"))) dismissed(x);
        return nullptr;
    }
    if (msg == sym("free")) {
        // When the patcher goes, its boxes go with it, so all pointers to them are dropped at
        // once. With the lists emptied, later messages from those icons fail is_icon and are
        // ignored.
        if (sender == x->patcher) {
            object_detach_byptr(x, x->patcher);
            if (x->view) object_detach_byptr(x, x->view);
            forget_patcher(x);
        } else if (sender == x->view) {
            x->view = nullptr;
        } else if (sender == x->ownerview) {
            x->ownerview = nullptr;
        }
        return nullptr;
    }
    if (!is_icon(x, sender)) return nullptr;
    if (msg == sym("mouseenter")) mouseenter(x, sender);
    else if (msg == sym("mouseleave")) {
        send_set(x->namecomment, sym(""));
        send_set(x->digestcomment, sym(""));
    } else if (msg == sym("mouseup") && x->ownerview) {
        t_atom a;
        atom_setsym(&a, dataname(sender));
        object_method_typed(x->ownerview, sym("insertincenter"), 1, &a, nullptr);
    }
    return nullptr;
}

// Runs from the qelem. It need not clear x->patcher, because the patcher's "free" notification
// leads to forget_patcher; the test covers a patcher that went away in the meantime.
void palettepopup_free_patcher(t_palettepopup* x) {
    if (x->patcher) object_free(x->patcher);
}

void* palettepopup_new(t_symbol*, long, t_atom*) {
    auto* x = (t_palettepopup*)object_alloc(s_class);
    if (!x) return nullptr;
    for (long j = 0; j < kMaxCategories; ++j) {
        x->icons[j] = linklist_new();
        // As references, the icons are not freed when a list is cleared or freed; their patcher
        // does that.
        linklist_flags(x->icons[j], OBJ_FLAG_REF);
    }
    x->qelem = qelem_new(x, (method)palettepopup_free_patcher);
    return x;
}

// The order matters: the qelem goes first so no delayed call can reach a dead palette, and the
// patcher is freed after detaching, so its notifications do not come back into an object being
// torn down.
void palettepopup_free(t_palettepopup* x) {
    if (x->qelem) qelem_free(x->qelem);
    if (x->ownerview) object_detach_byptr(x, x->ownerview);
    if (t_jpatcher* p = x->patcher) {
        object_detach_byptr(x, p);
        if (x->view) object_detach_byptr(x, x->view);
        // Must precede forget_patcher, which empties the lists this walks.
        for (long j = 0; j < x->ncategories; ++j)
            for (long k = 0; k < (long)linklist_getsize(x->icons[j]); ++k) object_detach_byptr(x, linklist_getindex(x->icons[j], k));
        forget_patcher(x);
        object_free(p);
    }
    for (long j = 0; j < kMaxCategories; ++j) object_free(x->icons[j]);
    if (x->dict) object_free(x->dict);
}

// "webtest": no state, and its notifications do nothing.
struct t_webtest {
    t_object ob;
};
t_class* s_webtest = nullptr;
void* webtest_new(t_symbol*, long, t_atom*) { return object_alloc(s_webtest); }
void* webtest_notify(t_webtest*, t_symbol*, t_symbol*, void*, void*) { return nullptr; }

// ---- the palette's dictionary ----

long palette_entry(void*, t_symbol*, t_symbol*, long flags, t_symbol*) { return (flags & OBJDATA_FLAG_PALETTE) ? 1 : 0; }

// Builds the shape that build_boxes reads: a name, the primary classes and here an empty secondary
// list.
t_dictionary* category_dict(t_symbol* name, const std::vector<t_symbol*>& classes) {
    t_dictionary* d = dictionary_new();
    dictionary_appendsym(d, sym("name"), name);
    std::vector<t_atom> a(classes.size());
    for (size_t i = 0; i < classes.size(); ++i) atom_setsym(&a[i], classes[i]);
    dictionary_appendatoms(d, sym("primary_classes"), (long)a.size(), a.data());
    dictionary_appendatoms(d, sym("secondary_classes"), 0, nullptr);
    return d;
}

using Groups = std::vector<std::pair<t_symbol*, std::vector<t_symbol*>>>;

// Groups the catalogue's palette entries by category, the table's keys. A category without usable
// entries still gives a group, with no names. The order is that of the hash table;
// palettepopup_makedictionary sorts it.
Groups from_catalogue() {
    Groups out;
    t_hashtab* h = objdata_performfilter(palette_entry, nullptr, 0, 0, nullptr);
    if (!h) return out;
    long n = 0;
    t_symbol** keys = nullptr;
    hashtab_getkeys(h, &n, &keys);
    for (long i = 0; i < n; ++i) {
        t_object* rec = nullptr;
        t_object* l = nullptr;
        hashtab_lookup(h, keys[i], &rec);
        if (rec) dictionary_getobject((t_dictionary*)rec, sym("entries"), &l);
        std::vector<t_symbol*> names;
        for (long k = 0; l && k < (long)linklist_getsize((t_linklist*)l); ++k) {
            t_symbol* s = nullptr;
            dictionary_getsym((t_dictionary*)linklist_getindex((t_linklist*)l, k), sym("name"), &s);
            if (s) names.push_back(s);
        }
        out.emplace_back(keys[i], names);
    }
    // The key array is the caller's to free. The symbols it pointed to stay valid, so the groups
    // can keep them.
    if (keys) sysmem_freeptr(keys);
    object_free(h);
    return out;
}

bool has_icon(t_symbol* name) {
    char file[MAX_PATH_CHARS];
    std::snprintf(file, sizeof file, "%s.svg", name->s_name);
    short folder = 0;
    t_fourcc type = 0;
    // A result of 0 means the file was found in the search path; no type list is given, so the
    // type is not restricted.
    return locatefile_extended(file, &folder, &type, nullptr, 0) == 0;
}

// Used when there is no catalogue: takes the registered box classes that have an icon file and
// splits them by the "rovi." prefix.
Groups from_classes() {
    Groups out;
    long n = 0;
    t_symbol** names = nullptr;
    if (class_namespace_getclassnames(sym("box"), &n, &names) != KEL_ERR_NONE) return out;
    std::vector<t_symbol*> basic, rovi;
    // strncmp is nonzero for names without the prefix, so those go to basic: "rovi.line" goes to
    // rovi, "comment" to basic.
    for (long i = 0; i < n; ++i)
        if (has_icon(names[i])) (std::strncmp(names[i]->s_name, "rovi.", 5) ? basic : rovi).push_back(names[i]);
    if (names) sysmem_freeptr(names);
    auto byname = [](t_symbol* a, t_symbol* b) { return strcasecmp(a->s_name, b->s_name) < 0; };
    std::sort(basic.begin(), basic.end(), byname);
    std::sort(rovi.begin(), rovi.end(), byname);
    // An empty group is left out, so if one kind has no icons the palette has a single category
    // and shows no tabs.
    if (!basic.empty()) out.emplace_back(sym("Basic"), basic);
    if (!rovi.empty()) out.emplace_back(sym("Rovi"), rovi);
    return out;
}

} // namespace

// Returns a new dictionary that the caller must free; the palette keeps its copy until it is freed
// itself.
KEL_API t_dictionary* palettepopup_makedictionary(void) {
    Groups groups = objdata_getcatalogue() ? from_catalogue() : from_classes();
    // A stable sort keeps categories that compare as equal in the order they were collected.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return objdata_categoryname_sort(a.first, b.first) < 0; });
    std::vector<t_atom> cats;
    for (const auto& [name, classes] : groups) {
        t_atom a;
        atom_setobj(&a, category_dict(name, classes));
        cats.push_back(a);
    }
    t_dictionary* d = dictionary_new();
    dictionary_appendatoms(d, sym("categories"), (long)cats.size(), cats.data());
    return d;
}

namespace {
// A static inside the function is built on first use, so it does not depend on the start-up order
// of other globals.
std::map<t_symbol*, double>& hide_times() {
    static std::map<t_symbol*, double> t;
    return t;
}
} // namespace

// Clears the command's state and notes the time, which popchecker_hidetime later hands out; a null
// command is ignored.
KEL_API void popchecker_hide(t_symbol* command) {
    if (!command) return;
    jmenu_command_setstate(command, 0);
    hide_times()[command] = systimer_gettime();
}

KEL_API double popchecker_hidetime(t_symbol* command) {
    // Uses find, since indexing would add an entry for a command that was never hidden; such a
    // command gives 0.
    auto it = hide_times().find(command);
    return it == hide_times().end() ? 0 : it->second;
}

KEL_API void palettepopup_setcommand(t_object* x, t_symbol* command) {
    // The caller passes a plain object, so the class name is checked before the cast; other
    // objects are left untouched.
    if (x && object_classname(x) == sym("palettepopup")) ((t_palettepopup*)x)->command = command;
}

KEL_API t_object* palettepopup_getview(t_object* x) {
    // Null for other objects, and also for a palette whose window has not been opened or has gone.
    return x && object_classname(x) == sym("palettepopup") ? ((t_palettepopup*)x)->view : nullptr;
}

KEL_API void palettepopup_initclass(void) {
    // A second call does nothing, so the classes are registered once.
    if (s_class) return;
    t_class* c = class_new("palettepopup", (method)palettepopup_new, (method)palettepopup_free, (long)sizeof(t_palettepopup), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)palettepopup_dblclick, "dblclick", A_CANT, 0);
    class_addmethod(c, (method)palettepopup_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)palettepopup_clickscreen_mousedown, "clickscreen_mousedown", A_CANT, 0);
    class_register(sym("box"), c);
    // palettepopup_new allocates from this pointer, so it must be set before the first box is
    // made.
    s_class = c;
    t_class* w = class_new("webtest", (method)webtest_new, nullptr, (long)sizeof(t_webtest), nullptr, A_GIMME, 0);
    class_addmethod(w, (method)webtest_notify, "notify", A_CANT, 0);
    class_register(sym("box"), w);
    s_webtest = w;
}
