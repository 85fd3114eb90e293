// Tab rectangles: the rovimode grid, equal spacing and proportional spacing.
#include "externals/roviwidgets/rovitab_layout.h"

#include "data/kel_charset.h"
#include "externals/roviwidgets/roviutils.h"
#include "kernel/kel_attr.h"
#include "params/kel_params.h"
#include "patcher/jpatcher.h"
#include "ui/view/kel_patcherview.h"

#include <algorithm>
#include <cmath>

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

long attr_long(t_object* x, const char* name) { return (long)object_attr_getlong(x, sym(name)); }
double attr_float(t_object* x, const char* name) { return object_attr_getfloat(x, sym(name)); }

// Stored in the order x, y, width, height. The index isn't checked here, so callers keep i below
// ROVITAB_MAX.
void put(t_rovitab_layout* l, long i, double x, double y, double w, double h) {
    l->rects[i][0] = x;
    l->rects[i][1] = y;
    l->rects[i][2] = w;
    l->rects[i][3] = h;
}

// Works in whole pixels: a margin of 2 around the tabs, gaps of 5 between them, and leftover
// pixels handed out one at a time. For one row of 3 tabs in a width of 100, 86 pixels remain for
// the tabs: each gets 28 and the first two one more, so they start at 2, 36 and 70 and the last
// ends at 98.
void rovimode_layout(t_rovitab_layout* l, double W, double H, double E, bool multiline) {
    long n = l->count;
    double Wi = std::trunc(W), Hi = std::trunc(H);
    double A = Hi - 4;
    long r = 1, m = n;
    double rowh = A;
    if (multiline && E <= A) {
        rovitab_choose_rows(n, A, E, &r, &m);
        rowh = (A - 5.0 * (double)(r - 1)) / (double)r;
    }
    l->lines = r;
    double K = std::trunc(rowh);
    // Pixels left over once r rows of height K are placed. With H = 51 and 3 rows, A is 47, K is
    // 12 and Rv is 1: the first row becomes 13 high and dy moves the later rows down by 1.
    double Rv = A - 5.0 * (double)(r - 1) - (double)r * K;
    double Ow = std::trunc((Wi - 4 - 5.0 * (double)(m - 1)) / (double)m);
    double Rh = Wi - 4 - 5.0 * (double)(m - 1) - (double)m * Ow;
    double dx = 0, dy = 0;
    for (long i = 0; i < n; i++) {
        long col = i % m, row = i / m;
        put(l, i, 2 + (double)col * (Ow + 5) + dx, 2 + (double)row * (K + 5) + dy, Rh > 0 ? Ow + 1 : Ow, Rv > 0 ? K + 1 : K);
        if (Rh > 0) dx += 1;
        Rh -= 1;
        if (col == m - 1 || i == n - 1) {
            if (Rv > 0) dy += 1;
            Rv -= 1;
        }
    }
}

// Each tab gets an equal cell and is inset by a quarter of the spacing at either side, so
// neighbours stand half the spacing apart. With W = 100, two tabs and sx = 8, the tabs start at 2
// and 52, each 46 wide.
void equal_layout(t_rovitab_layout* l, double W, double H, double E, bool multiline, double sx, double sy) {
    long n = l->count, r = 1, m = n;
    double pitch = 0;
    if (multiline && H >= 2 * E) {
        rovitab_choose_rows(n, H, E, &r, &m);
        pitch = H / (double)r;
    }
    l->lines = r;
    for (long i = 0; i < n; i++)
        put(l, i, (double)(i % m) * W / (double)m + sx / 4, (double)(i / m) * pitch + sy / 4, W / (double)m - sx / 2,
            H / (double)r - sy / 2);
}

void proportional_layout(t_rovitab_layout* l, t_jfont* font, t_atom* names, double W, double H, double E, bool multiline,
                         double sx, double sy) {
    long n = l->count, r = 1, m = n;
    double rowh = 0;
    if (multiline && H >= 2 * E) {
        rovitab_choose_rows(n, H, E, &r, &m);
        if (r < 1) return;
        rowh = H / (double)r;
    }
    l->lines = r;
    double share[ROVITAB_MAX];
    for (long row = 0; row < r; row++) {
        // The last row can be short, as with 5 tabs in rows of 3; its k tabs then share the full
        // width among themselves.
        long first = row * m, k = std::min(m, n - first);
        if (k <= 0) break;
        double N = 0;
        for (long j = 0; j < k; j++) {
            double w = 0, h = 0;
            jfont_text_measure(font, atom_getsym(names + first + j)->s_name, &w, &h);
            share[j] = w + 8;
            N += share[j] + sx;
        }
        double x = sx / 4;
        for (long j = 0; j < k; j++) {
            // N counts sx once per tab, so taking k * sx off leaves the text widths with their
            // padding of 8. Shares of 20 and 40 in a width of 120 give cells of 40 and 80.
            double f = share[j] / (N - (double)k * sx);
            put(l, first + j, x, (double)row * rowh + sy / 4, f * W - sx / 2, H / (double)l->lines - sy / 2);
            x += f * W;
        }
    }
}

} // namespace

// Expects n of at least 1. It starts from as many rows as fit, held between 1 and n; a mheight of
// 0, as when there is no font, starts from n rows.
void rovitab_choose_rows(long n, double room, double mheight, long* rows, long* perrow) {
    long r = mheight > 0 ? (long)std::floor(room / mheight) : n;
    r = std::max(1L, std::min(r, n));
    long m = (long)((double)n / (double)r + 0.5);
    // Rounding down can leave names over, so rows grow wider and fewer until they hold n: 5 names
    // at 4 rows of 1 end as 3 rows of 2. The next loop drops rows that would stay empty: 8 names
    // at 5 rows of 2 become 4 rows.
    while (r * m < n) {
        m++;
        if (r >= 2) r--;
    }
    while (r > 1 && (r - 1) * m >= n) r--;
    *rows = r;
    *perrow = m;
}

long rovitab_fill_tabrect(t_object* control, t_rect* rect, t_jfont** font, t_atom** names, t_rovitab_layout* layout) {
    long ac = 0;
    t_atom* av = nullptr;
    *font = nullptr;
    *names = nullptr;
    if (object_parameter_getinfo(control, PARAM_INFO_ENUM, &ac, &av) != 0) {
        object_error(control, "Something bad happend, don't know why but...");
        return -1;
    }
    if (!av || ac <= 0) {
        sysmem_freeptr(av);
        object_error(control, "missing enum values!");
        return -1;
    }
    if (ac > ROVITAB_MAX) {
        object_error(control, "%d, that's a lot of tabs! Truncating to %d.", (int)ac, ROVITAB_MAX);
        // Only the count is cut; the names array handed to the caller keeps its full length.
        ac = ROVITAB_MAX;
    }
    layout->count = ac;
    for (long i = 0; i < ac; i++) {
        t_symbol* s = atom_getsym(av + i);
        layout->charcounts[i] = charset_utf8_count(s ? s->s_name : "", nullptr);
    }
    t_jbox* b = (t_jbox*)control;
    t_symbol* family = jbox_get_fontname(b);
    *font = jfont_create(family ? family->s_name : "Brenlow Sans Medium", jbox_get_font_slant(control),
                         jbox_get_font_weight(control), jbox_get_fontsize(b));
    *names = av;
    rovitab_calctabrects(control, *font, rect, av, layout);
    return 0;
}

void rovitab_calctabrects(t_object* control, t_jfont* font, t_rect* rect, t_atom* names, t_rovitab_layout* layout) {
    double mw = 0, E = 0;
    if (font) jfont_text_measure(font, "M", &mw, &E);
    // Set before the early return, so an empty layout still reports one row.
    layout->lines = 1;
    if (layout->count <= 0) return;
    bool multiline = attr_long(control, "multiline") != 0;
    double W = rect->width, H = rect->height;
    double sx = attr_float(control, "spacing_x"), sy = attr_float(control, "spacing_y");
    // rovimode wins over mode, and proportional spacing needs a font to measure with.
    if (attr_long(control, "rovimode")) rovimode_layout(layout, W, H, E, multiline);
    else if (attr_long(control, "mode") == 1 && font) proportional_layout(layout, font, names, W, H, E, multiline, sx, sy);
    // Equal spacing, also for a mode other than the two the inspector offers.
    else equal_layout(layout, W, H, E, multiline, sx, sy);
}

void rovitab_update_num_lines_attr_for_view(t_object* control, t_object* view, t_rovitab_layout* layout) {
    t_symbol* name = view && patcherview_get_presentation(view) ? _rovi_sym_num_lines_presentation : _rovi_sym_num_lines_patching;
    // The layout is rebuilt on each paint, so an unchanged row count must not be written and
    // announced again.
    if (object_attr_getlong(control, name) == layout->lines) return;
    object_attr_setlong(control, name, layout->lines);
    object_attr_touch(control, name);
}
