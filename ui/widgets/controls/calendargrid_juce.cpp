/*
 * Draws one month as a header row above six weeks of seven cells, and turns clicks into month
 * steps or a pop-up menu for a day. The box holds no events itself: it asks its model object
 * through getdaystate, calendarmenu and menuresult, and shows bare days while the model is null.
 * Painting and mouse-down share calendargrid_getstate, so the cell drawn and the cell clicked
 * resolve to the same date. Painting also stores the arrows' rectangles and enabled flags, which
 * mouse-up reads, so hit testing follows the last paint. calendargrid_initclass has to run before
 * a box can be made.
 */
#include "ui/widgets/controls/kel_controls.h"

#include "data/dictionary.h"
#include "data/kel_dates.h"
#include "kernel/kel_attr.h"
#include "prefs/kel_style.h"
#include "sched/kel_systime.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/interaction/kel_popupmenu.h"
#include "ui/widgets/interface/kel_interface.h"
#include "prefs/kel_translation.h"

#include <cstddef>
#include <cstdio>

namespace {
t_class* s_calendargrid = nullptr;

// 2000 is a leap year through the 400 rule, 1900 is not, and 2024 passes on the first test.
bool leap(long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// Months count from 1, so m - 1 is the index; February of a leap year is answered before the table
// is consulted.
long month_days(long y, long m) {
    static const long n[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : n[(m - 1) % 12];
}

// Both colours start as opaque black, so the result is defined even if the lookup writes nothing.
// The off colour is fetched and dropped.
t_jrgba theme(const char* id) {
    t_jrgba on{0, 0, 0, 1}, off{0, 0, 0, 1};
    jcolor_getcolor(gensym(id), &on, &off);
    return on;
}

// The row height and cell width of a box W by H.
void metrics(double w, double h, double* r, double* cw) {
    *r = h / 7;
    *cw = w / 7;
}

// Keeps month within 1 to 12. A step may be one month at most, because the wrap lands on a fixed
// month and moves the year by one: 12 + 1 gives 13, then January of the next year.
void step_month(t_calendargrid* x, int by) {
    x->month += by;
    if (x->month < 1) {
        x->month = 12;
        --x->year;
    } else if (x->month > 12) {
        x->month = 1;
        ++x->year;
    }
    jbox_redraw(&x->box);
}

// r is x, y, width, height. Four extra units on each side turn a 6 wide arrow into a 14 wide
// target.
bool in_grown(const double* r, t_pt p) {
    return p.x >= r[0] - 4 && p.x <= r[0] + r[2] + 4 && p.y >= r[1] - 4 && p.y <= r[1] + r[3] + 4;
}

// Draws one centred, unwrapped line. The layout lives for this call alone, while the font stays
// with the caller, who destroys it.
void text_in(t_jgraphics* g, const char* s, t_jfont* f, const t_jrgba& c, double x, double y, double w, double h) {
    t_jtextlayout* l = jtextlayout_create();
    jtextlayout_settextcolor(l, &c);
    jtextlayout_set(l, s, f, x, y, w, h, JGRAPHICS_TEXT_JUSTIFICATION_CENTERED, JGRAPHICS_TEXTLAYOUT_NOWRAP);
    jtextlayout_draw(l, g);
    jtextlayout_destroy(l);
}
} // namespace

// Gives the weekday of the first with Sunday as 0, the length of the month before and the length
// of the month itself. A null output pointer skips that result, and a month outside 1 to 12 is
// taken as January.
KEL_API void calendargrid_firstdayofmonth(long year, long month, long* firstweekday, long* prevdays, long* days) {
    if (month < 1 || month > 12) month = 1;
    // Sakamoto's rule for the weekday of the first.
    static const int t[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count with the year before, so a leap day takes effect from March on.
    // February 2024 uses y = 2023: 2023 + 505 - 20 + 5 + 3 + 1 = 2517, which leaves 4, a Thursday.
    long y = month < 3 ? year - 1 : year;
    long wd = (y + y / 4 - y / 100 + y / 400 + t[month - 1] + 1) % 7;
    // The remainder keeps the sign of its dividend, so a negative year could otherwise give a
    // negative weekday.
    if (wd < 0) wd += 7;
    if (firstweekday) *firstweekday = wd;
    // January's predecessor is December, answered directly so that month_days never sees month 0.
    if (prevdays) *prevdays = month == 1 ? 31 : month_days(year, month - 1);
    if (days) *days = month_days(year, month);
}

KEL_API void calendargrid_getmonthname(long month, const char** text) {
    static const char* const names[12] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    // An out-of-range month gives an empty string, not a null pointer, so the text can go straight
    // into a format.
    if (text) *text = month >= 1 && month <= 12 ? str_tr(names[month - 1]) : "";
}

// Maps a cell, 0 to 41 from the top left, to a day of the previous, shown or next month. Each
// output pointer may be null, as mouse-down does for istoday.
KEL_API void calendargrid_getstate(t_calendargrid* x, long cell, long* day, long* daystate, long* istoday, long* inmonth) {
    long f = 0, prev = 0, n = 0;
    calendargrid_firstdayofmonth(x->year, x->month, &f, &prev, &n);
    // With Monday first the leading gap shrinks by one; a month starting on Sunday goes from 0 to
    // -1 and so to 6 leading cells.
    if (x->firstday == 2 && --f < 0) f = 6;
    long d, y = x->year, m = x->month, in = 0;
    // February 2024 with Monday first has f = 3, prev = 31 and n = 29. Cell 0 is 0 + 31 - 3 + 1 =
    // 29 January, cell 3 is the 1st, cell 31 is the 29th and cell 32 is 1 March. y and m follow
    // the cell into the neighbouring month, across a year's end too.
    if (cell < f) {
        d = cell + prev - f + 1;
        if (--m < 1) m = 12, --y;
    } else if (cell - f < n) {
        d = cell - f + 1;
        in = 1;
    } else {
        d = cell - f - n + 1;
        if (++m > 12) m = 1, ++y;
    }
    long state = 0;
    // The model is asked about days of the shown month alone; neighbouring days and a grid without
    // a model keep state 0.
    if (in && x->model) {
        static t_symbol* const getdaystate = gensym("getdaystate");
        object_method(x->model, getdaystate, (void*)(t_atom_long)x->year, (void*)(t_atom_long)x->month, (void*)(t_atom_long)d,
                      &state);
    }
    if (day) *day = d;
    if (daystate) *daystate = state;
    // Compares the cell's own year and month, so today is also marked when it shows up as a
    // leading or trailing day of another month.
    if (istoday) *istoday = y == x->todayyear && m == x->todaymonth && d == x->todayday;
    if (inmonth) *inmonth = in;
}

// Vertical lines start below the header, horizontal ones at the top of each of the seven rows. k
// stops at 6, so the right and bottom edges get no line.
KEL_API void calendargrid_paintgridlines(t_calendargrid*, t_jgraphics* g, double w, double h) {
    double r, cw;
    metrics(w, h, &r, &cw);
    t_jrgba c = theme("toolbar_enabled_off");
    jgraphics_set_source_jrgba(g, &c);
    jgraphics_set_line_width(g, 1);
    for (int k = 0; k <= 6; ++k) {
        jgraphics_move_to(g, k * cw, r);
        jgraphics_line_to(g, k * cw, h);
        jgraphics_move_to(g, 0, k * r);
        jgraphics_line_to(g, w, k * r);
    }
    jgraphics_stroke(g);
}

// Has to come after the grid lines, since its fill covers the line along the top edge.
KEL_API void calendargrid_paintmonthbackground(t_calendargrid*, t_jgraphics* g, double w, double h) {
    double r, cw;
    metrics(w, h, &r, &cw);
    t_jrgba head = theme("inspector_header_background"), line = theme("inspector_headerline");
    jgraphics_set_source_jrgba(g, &head);
    jgraphics_rectangle_fill_fast(g, 0, 0, w, r);
    jgraphics_set_source_jrgba(g, &line);
    jgraphics_rectangle_fill_fast(g, 0, 0, w, 1);
}

// Places the arrows around a title slot of fixed width, so they stay put when the month name
// changes length. th is the measured title height; the arrows are 6 units shorter.
KEL_API void calendargrid_drawmonthadvancebuttons(t_calendargrid* x, t_jgraphics* g, double w, double h, double th) {
    double r, cw;
    metrics(w, h, &r, &cw);
    const double titlew = 105;
    // In a box 210 wide the slot starts at 52.5, the back arrow at 30.5 and the forward arrow at
    // 171.5.
    double gx = w / 2 - titlew / 2, gy = r / 2 - th / 2;
    double back[4] = {gx - 22, gy + 3, 6, th - 6}, fwd[4] = {gx + titlew + 14, gy + 3, 6, th - 6};
    // Kept in box coordinates for calendargrid_mouseup, which tests the release point against
    // them.
    for (int i = 0; i < 4; ++i) x->back[i] = back[i], x->forward[i] = fwd[i];
    // January 2009 is the earliest month that can be reached.
    x->backenabled = x->month >= 1 && x->year > 2008 && !(x->year == 2009 && x->month == 1);
    // Stops at the current month: with today in May 2024, April 2024 and December 2023 allow a
    // step forward, May 2024 does not.
    x->forwardenabled = x->year < x->todayyear || (x->month < x->todaymonth && !(x->todayyear < x->year));
    t_jrgba on = theme("toolbar_enabled_off"), off = theme("toolbar_disabled_active");
    jgraphics_set_source_jrgba(g, x->backenabled ? &on : &off);
    jgraphics_triangle(g, back[0], back[1] + back[3] / 2, back[0] + back[2], back[1], back[0] + back[2], back[1] + back[3]);
    jgraphics_fill(g);
    jgraphics_set_source_jrgba(g, x->forwardenabled ? &on : &off);
    jgraphics_triangle(g, fwd[0], fwd[1], fwd[0] + fwd[2], fwd[1] + fwd[3] / 2, fwd[0], fwd[1] + fwd[3]);
    jgraphics_fill(g);
}

// Later layers cover earlier ones: background, lines, header, title, arrows, then the cells. The
// early return comes before the fonts are created, so nothing is left to release there.
KEL_API void calendargrid_paint(t_calendargrid* x, t_object* view) {
    t_jgraphics* g = patcherview_get_jgraphics(view);
    t_rect box{};
    if (!g || jbox_get_rect_for_view(&x->box, view, &box) != 0) return;
    const double w = box.width, h = box.height;
    double r, cw;
    metrics(w, h, &r, &cw);
    t_jrgba bg = theme("browser_background");
    jgraphics_set_source_jrgba(g, &bg);
    jgraphics_rectangle_fill_fast(g, 0, 0, w, h);
    calendargrid_paintgridlines(x, g, w, h);
    calendargrid_paintmonthbackground(x, g, w, h);

    t_symbol* fn = jbox_get_fontname(&x->box);
    const char* family = fn ? fn->s_name : "";
    t_jfont* plain = jfont_create(family, JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 12);
    t_jfont* bold = jfont_create(family, JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_BOLD, 12);
    t_jfont* big = jfont_create(family, JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 14);
    const t_jrgba text = theme("kelwindow_posttext"), dim = theme("toolbar_disabled_active"),
                  mark = theme("toolbar_enabled_off"), selected = theme("inspector_selectedrow"),
                  success = theme("calendar_success"), activity = theme("calendar_activity");

    const char* name = "";
    calendargrid_getmonthname(x->month, &name);
    char title[64];
    std::snprintf(title, sizeof title, "%s %ld", name, x->year);
    text_in(g, title, big, text, 0, 0, w, r);
    double tw = 0, th = 0;
    // The arrows take their height from the title, so it is measured before they are drawn.
    jfont_text_measure(big, title, &tw, &th);
    calendargrid_drawmonthadvancebuttons(x, g, w, h, th);

    for (long i = 0; i < 42; ++i) {
        long day = 0, state = 0, today = 0, in = 0;
        calendargrid_getstate(x, i, &day, &state, &today, &in);
        const double cx = (double)(i % 7) * cw, cy = r + (double)(i / 7) * r;
        // The open menu's cell wins over the state colours; otherwise state 2 has its own colour
        // and other non-zero states share one.
        const t_jrgba& fill = i == x->highlight ? selected : state == 2 ? success : activity;
        if (state) {
            jgraphics_set_source_jrgba(g, &fill);
            // The half unit inset keeps the fill off the grid lines around the cell.
            jgraphics_rectangle_fill_fast(g, cx + 0.5, cy + 0.5, cw - 1, cw - 1);
            jgraphics_set_source_jrgba(g, &mark);
            // A small triangle pointing down: with cw = 30 its base runs from 12 to 18 at height
            // 22.5 and its tip is at 25.5.
            jgraphics_triangle(g, cx + 0.4 * cw, cy + 0.75 * cw, cx + 0.6 * cw, cy + 0.75 * cw, cx + 0.5 * cw, cy + 0.85 * cw);
            jgraphics_fill(g);
        }
        char num[16];
        std::snprintf(num, sizeof num, "%ld", day);
        text_in(g, num, state ? bold : plain, in ? text : dim, cx, cy, cw, cw);
        // Drawn after the fill and the number, so the frame stays visible on a coloured day.
        if (today) {
            jgraphics_set_source_jrgba(g, &mark);
            jgraphics_set_line_width(g, 2);
            jgraphics_rectangle(g, cx + 1, cy + 1, cw - 2, cw - 2);
            jgraphics_stroke(g);
        }
    }
    jfont_destroy(plain);
    jfont_destroy(bold);
    jfont_destroy(big);
}

// Opens the model's menu for a day of the shown month that has a state. Other cells, and a grid
// without a model, ignore the press.
KEL_API void calendargrid_mousedown(t_calendargrid* x, t_object* view, t_pt pt, long) {
    t_rect box{};
    if (jbox_get_rect_for_view(&x->box, view, &box) != 0 || box.width <= 0 || box.height <= 0) return;
    double r, cw;
    metrics(box.width, box.height, &r, &cw);
    long row = (long)(pt.y / r), col = (long)(pt.x / cw);
    // The header's arrows act on release.
    if (row <= 0 || row > 6 || col < 0 || col > 6) return;
    // Row 0 is the header, so row 1, column 0 is cell 0 and row 6, column 6 is cell 41.
    long cell = row * 7 + col - 7, day = 0, state = 0, in = 0;
    calendargrid_getstate(x, cell, &day, &state, nullptr, &in);
    if (!in || !state || !x->model) return;
    // Year, month and day go to the model as three 32-bit integers in an array that lives until
    // this method returns.
    int32_t date[3] = {(int32_t)x->year, (int32_t)x->month, (int32_t)day};
    t_jpopupmenu* menu = nullptr;
    static t_symbol* const calendarmenu = gensym("calendarmenu");
    object_method(x->model, calendarmenu, date, &menu);
    // The model may decline by leaving the menu null; a menu it does hand over is destroyed below.
    if (!menu) return;
    long sx = 0, sy = 0;
    patcherview_canvas_to_screen(view, box.x, box.y, &sx, &sy);
    t_rect at{(double)sx + (double)col * cw, (double)sy + (double)row * r, cw, r};
    // Set before the menu opens, so the cell can show as selected while the menu is up.
    x->highlight = cell;
    jbox_redraw(&x->box);
    int chosen = jpopupmenu_popup_belowrect(menu, at, 0);
    // Zero means nothing was picked, and the model is then not told.
    if (chosen) {
        static t_symbol* const menuresult = gensym("menuresult");
        object_method(x->model, menuresult, (void*)(t_atom_long)chosen);
    }
    jpopupmenu_destroy(menu);
    // No cell has index -1, so the next paint drops the selection. That repaint is left to
    // mouse-up through redrawonrelease.
    x->highlight = -1;
    x->redrawonrelease = 1;
}

// Uses the flags and rectangles of the last paint, so a disabled arrow ignores the release. The
// two grown targets lie on opposite sides of the title and cannot both match.
KEL_API void calendargrid_mouseup(t_calendargrid* x, t_object*, t_pt pt, long) {
    if (x->backenabled && in_grown(x->back, pt)) step_month(x, -1);
    if (x->forwardenabled && in_grown(x->forward, pt)) {
        step_month(x, 1);
        return;
    }
    if (x->redrawonrelease) {
        x->redrawonrelease = 0;
        jbox_redraw(&x->box);
    }
}

KEL_API void* calendargrid_notify(t_calendargrid*, t_symbol*, t_symbol*, void*, void*) { return nullptr; }

// Defaults are set before the dictionary is processed, so that saved attributes override them.
// jbox_ready comes last, once the fields hold their values.
KEL_API void* calendargrid_new(t_symbol*, long argc, t_atom* argv) {
    t_dictionary* d = object_dictionaryarg(argc, argv);
    if (!s_calendargrid || !d) return nullptr;
    auto* x = (t_calendargrid*)object_alloc(s_calendargrid);
    if (!x) return nullptr;
    if (jbox_new(&x->box, 67, argc, argv) != KEL_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    t_datetime now{};
    systime_datetime(&now);
    // The date is read once, at creation. It sets the month first shown, the day framed as today
    // and the limit of the forward arrow.
    x->year = x->todayyear = now.year;
    x->month = x->todaymonth = now.month;
    x->todayday = now.day;
    // calendargrid_getstate treats 2 as a week starting on Monday and other values as one starting
    // on Sunday.
    x->firstday = (char)sysdateformat_getfirstweekday();
    x->highlight = -1;
    x->redrawonrelease = 0;
    x->model = nullptr;
    if (!dictionary_hasentry(d, gensym("patching_rect"))) x->box.patching_rect.width = x->box.patching_rect.height = 200;
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}

KEL_API void calendargrid_free(t_calendargrid* x) { jbox_free(&x->box); }

// Does nothing on a second call. The class pointer is stored at the very end, after the attributes
// and the registration.
KEL_API void calendargrid_initclass(void) {
    if (s_calendargrid) return;
    t_class* c = class_new("calendargrid", (method)calendargrid_new, (method)calendargrid_free, (long)sizeof(t_calendargrid),
                           nullptr, A_GIMME, 0);
    class_setflags(c, class_getflags(c) | CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, BOXFLAG_FONTATTR);
    class_addmethod(c, (method)calendargrid_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)calendargrid_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)calendargrid_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)calendargrid_mouseup, "mouseup", A_CANT, 0);
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 200. 200.");
    // Three colour attributes differ just in name, label and field. The offsets point into
    // t_calendargrid, where the setter finds four doubles.
    struct Colour {
        const char* name;
        const char* label;
        long offset;
    } colours[] = {{"color", "Event 1 Color", (long)offsetof(t_calendargrid, color)},
                   {"elementcolor", "Event 2 Color", (long)offsetof(t_calendargrid, elementcolor)},
                   {"bgcolor", "Background Color", (long)offsetof(t_calendargrid, bgcolor)}};
    for (const Colour& k : colours) {
        class_addattr(c, attr_offset_array_new(k.name, gensym("float64"), 4, 0, nullptr, (method)jgraphics_attr_setrgba, 0,
                                               k.offset));
        class_attr_addattr_format(c, k.name, "label", gensym("symbol"), 0, "s", gensym_tr(k.label));
        class_attr_addattr_parse(c, k.name, "style", gensym("symbol"), 0, "rgba");
        class_attr_addattr_parse(c, k.name, "save", gensym("long"), 0, "1");
        class_attr_addattr_parse(c, k.name, "paint", gensym("long"), 0, "1");
        class_attr_setstyle(c, k.name);
    }
    // The owner supplies the model through this attribute; unlike the colours, it is not marked to
    // be saved.
    class_addattr(c, attr_offset_new("model", gensym("object"), 0, nullptr, nullptr, (long)offsetof(t_calendargrid, model)));
    class_register(gensym("box"), c);
    s_calendargrid = c;
}
