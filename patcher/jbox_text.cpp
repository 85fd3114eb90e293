// Box text and fonts: how a box's text reaches its text field, how font and
// justification changes keep the box's look (its line count and the share of its
// width the text takes), re-laying a box to a number of lines, fitting it to its
// text, and the default size of boxes without a text field.
#include "kernel/kel_symlit.h"
#include "patcher/kel_boxtext.h"
#include "patcher/patcher_impl.h"
#include "prefs/kel_style.h"

#include "kernel/kel_attr.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_text.h"
#include "prefs/kel_style.h"
#include "sched/kel_sched.h"
#include "sched/kel_systhread.h"
#include "patcher/kel_textfield.h"

#include <climits>
#include <mutex>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using namespace kelpatch;

namespace {

constexpr double kRelineLimit = 1200;
constexpr double kFitLimit = 600;

t_symbol* patching() { return kel::lit<"patching_rect">(); }
t_symbol* presentation() { return kel::lit<"presentation_rect">(); }

// The "boxtextmeasurements" record: kept between the two halves of a font change.
struct Measurements {
    long patching_lines = 0, presentation_lines = 0;
    double patching_ratio = 0, presentation_ratio = 0;
    bool presentation_measured = false;
};
std::unordered_map<t_jbox*, Measurements>& measurements() {
    static std::unordered_map<t_jbox*, Measurements> m;
    return m;
}

double (*s_fontratio)(t_symbol* family, long face, double size) = nullptr;

} // namespace

// The name of a font number of old patchers, once the font table is there.
extern "C" __attribute__((weak)) t_symbol* fontinfo_getname(long number);

namespace {

} // namespace

namespace kelpatch {
void jbox_text_makefield(t_jbox* b, t_dictionary* d, t_symbol* text);
}

namespace {

// Boxes whose text field the box made itself (a class may bring its own and make it ready when it likes).
std::unordered_set<t_jbox*>& own_fields() {
    static std::unordered_set<t_jbox*> s;
    return s;
}

// Headless runs and boxes never shown never ask: the field costs a box more than the rest of it.
t_textfield* field(t_jbox* b) {
    if (!b) return nullptr;
    if (!b->textfield && (b->state & JBOX_STATE_FIELDLATER)) {
        b->state &= ~JBOX_STATE_FIELDLATER;
        kelpatch::jbox_text_makefield(b, nullptr, nullptr);
        if (b->textfield && (b->state & JBOX_STATE_READY) && own_fields().count(b))
            object_attr_setchar(b->textfield, kel::lit<"ready">(), 1);
    }
    return (t_textfield*)b->textfield;
}

struct Layout {
    double width = 0, height = 0, minwidth = 0, minheight = 0;
    long lines = 0;
};

Layout layout_at(t_textfield* tf, double width, double height) {
    Layout l;
    l.width = width;
    l.height = height;
    textfield_getlayoutinfo(tf, 1, &l.width, &l.height, &l.lines, &l.minwidth, &l.minheight);
    return l;
}

t_rect rect_of(t_jbox* b, t_symbol* which) {
    t_rect r = {0, 0, 0, 0};
    jbox_get_rect_for_sym(b, which, &r);
    return r;
}

void text_changed(t_jbox* b) {
    if (b->patcher) jpatcher_boxnotify(b->patcher, b, kel::lit<"textchanged">());
}

void tell_field_textchanged(t_textfield* tf) {
    if (tf && tf->isediting) object_method(tf, kel::lit<"textchanged">());
}

void call_fontfixwidth(t_jbox* b, t_symbol* which, long lines, double ratio) {
    t_object* o = jbox_getobject(b);
    if (method m = zgetfn(o, kel::lit<"fontfixwidth">())) ((void* (*)(t_object*, t_symbol*, long, double))m)(o, which, lines, ratio);
}

bool call_measuretext(t_jbox* b, t_symbol* which, long* lines, double* ratio) {
    t_object* o = jbox_getobject(b);
    method m = zgetfn(o, kel::lit<"measuretext">());
    if (!m) return false;
    ((void* (*)(t_object*, t_symbol*, long*, double*))m)(o, which, lines, ratio);
    return true;
}

// The box's atoms as text: object-box texts keep their own quoting.
std::string atoms_text(t_jbox* b) {
    std::vector<t_atom> atoms;
    long pos = 0, cursor = 0;
    t_atom a;
    t_binbuf* bb = kelpatch::jbox_text_atoms(b);
    while (bb && binbuf_getatom(bb, &pos, &cursor, &a) == 0) atoms.push_back(a);
    char* text = nullptr;
    long size = 0;
    std::string out;
    if (atom_gettext(long(atoms.size()), atoms.data(), &size, &text, b->newobjtext ? 3 : 0) == 0 && text) out = text;
    if (text) sysmem_freeptr(text);
    return out;
}

} // namespace

KEL_API void jbox_text_setfontratio(double (*fn)(t_symbol* family, long face, double size)) { s_fontratio = fn; }

KEL_API t_symbol* jbox_whichviewrect(t_jbox*, long argc, t_atom* argv, t_object** view) {
    if (view) *view = nullptr;
    if (argc < 1 || !argv) return patching();
    if (atom_gettype(argv) == A_OBJ) {
        t_object* v = (t_object*)atom_getobj(argv);
        if (view) *view = v;
        return v && object_attr_getchar(v, kel::lit<"presentation">()) ? presentation() : patching();
    }
    if (atom_gettype(argv) == A_SYM && atom_getsym(argv)) return atom_getsym(argv);
    return patching();
}

// ---- the text ----

KEL_API void jbox_settext(t_jbox* b, const char* text) {
    t_textfield* tf = field(b);
    if (!tf) return;
    textfield_settext(tf, text ? text : "");
    if (b->useimagebuffer) jbox_redraw(b);
}

KEL_API void jbox_updatetextfield(t_jbox* b) {
    if (!b || !kelpatch::jbox_text_hasatoms(b)) return;
    jbox_settext(b, atoms_text(b).c_str());
}

KEL_API void jbox_updatetextfield_safe(t_jbox* b, long locked) {
    if (!b || !kelpatch::jbox_text_hasatoms(b)) return;
    if (!locked) {
        jbox_updatetextfield(b);
        return;
    }
    t_scheduler* s = scheduler_fromobject((t_object*)b);
    t_critical c = s ? scheduler_get_timer_critical(s) : nullptr;
    critical_enter(c);
    std::string text = atoms_text(b);
    critical_exit(c);
    jbox_settext(b, text.c_str());
}

KEL_API void jbox_updatetextfield_lockmutex(t_jbox* b, t_systhread_mutex mutex) {
    if (!b || !kelpatch::jbox_text_hasatoms(b)) return;
    if (mutex) systhread_mutex_lock(mutex);
    std::string text = atoms_text(b);
    if (mutex) systhread_mutex_unlock(mutex);
    jbox_settext(b, text.c_str());
}

// ---- fonts and justification ----

KEL_API void jbox_settextjustification(t_jbox* b, long value) {
    if (!b) return;
    if (value < 0 || value > 2) value = 0;
    b->textjustification = (char)value;
    t_textfield* tf = field(b);
    if (!tf) return;
    static const char bits[3] = {1, 4, 2};   // left, center, right
    tf->justification = char((tf->justification & 0xf8) | bits[value]);
    tell_field_textchanged(tf);
}

KEL_API void jbox_fontchanged(t_jbox* b, t_symbol* name) {
    if (!b) return;
    jbox_validaterects(b);
    if (name == kel::lit<"textjustification">()) jbox_settextjustification(b, object_attr_getlong(b, name));
    jbox_redraw(b);
}

KEL_API void jbox_measuretext(t_jbox* b, t_symbol* which, long* lines, double* ratio) {
    t_textfield* tf = field(b);
    if (!tf) return;
    t_rect r = rect_of(b, which);
    Layout l = layout_at(tf, r.width, r.height);
    if (lines) *lines = l.lines;
    if (ratio) *ratio = r.width > 0 ? l.width / r.width : 0;
}

KEL_API void jbox_prepareforfontchanges(t_jbox* b) {
    if (!b || !(b->state & JBOX_STATE_READY)) return;
    Measurements m;
    if (!call_measuretext(b, patching(), &m.patching_lines, &m.patching_ratio)) return;
    if (b->presentation) {
        call_measuretext(b, presentation(), &m.presentation_lines, &m.presentation_ratio);
        m.presentation_measured = true;
    }
    measurements()[b] = m;
}

KEL_API void jbox_updatesizeafterfontchanges(t_jbox* b) {
    auto it = measurements().find(b);
    if (it == measurements().end()) return;
    Measurements m = it->second;
    measurements().erase(it);
    call_fontfixwidth(b, patching(), m.patching_lines, m.patching_ratio);
    if (m.presentation_measured) call_fontfixwidth(b, presentation(), m.presentation_lines, m.presentation_ratio);
}

KEL_API void jbox_updatefont(t_jbox* b, t_symbol* attr, t_symbol* fontname, long face, long justification, double size) {
    if (!b) return;
    jbox_prepareforfontchanges(b);
    bool changed = attr == kel::lit<"fontname">()            ? fontname && fontname != b->fontname
                   : attr == kel::lit<"fontface">()          ? (char)face != b->fontface
                   : attr == kel::lit<"textjustification">() ? (char)justification != b->textjustification
                   : attr == kel::lit<"fontsize">()          ? size != b->fontsize
                                                      : false;
    // A style attribute given a value of its own no longer follows the style; set to what it
    // inherits, it still does. What it inherits is what it reads while it holds nothing: the
    // field may still hold the value its saved dictionary gave before the style was read.
    bool style = object_attr_isstyleattr((t_object*)b, attr);
    if (style && !changed && !(inheritab_getflags((t_object*)b, attr) & STYLE_FLAG_HELD)) {
        if (attr == kel::lit<"fontname">()) changed = fontname && fontname != object_attr_getsym(b, attr);
        else if (attr == kel::lit<"fontface">()) changed = face != object_attr_getlong(b, attr);
        else if (attr == kel::lit<"textjustification">()) changed = justification != object_attr_getlong(b, attr);
        else if (attr == kel::lit<"fontsize">()) changed = size != object_attr_getfloat(b, attr);
    }
    if (fontname) b->fontname = fontname;
    b->fontface = (char)face;
    b->textjustification = (char)justification;
    b->fontsize = size;
    if (changed && style) inheritab_setflag((t_object*)b, attr, STYLE_FLAG_HELD, 1, 0);
    jbox_updatesizeafterfontchanges(b);
    jbox_fontchanged(b, attr);
    if (b->patcher) jpatcher_note_edit(b->patcher);
}

namespace {
// While a patcher's boxes are made from a dictionary, boxes of one class that have no style
// of their own inherit the same font fields from the patcher: the first box's reading is
// kept for the others (walking the style chain was a sixth of loading a large patcher), as
// long as no style, style table or style attribute of a patcher changes meanwhile.
struct RefreshMemo {
    struct Key {
        t_jpatcher* patcher;
        t_class* cls;
        t_symbol* field;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        size_t operator()(const Key& k) const {
            return std::hash<const void*>()(k.patcher) ^ (std::hash<const void*>()(k.cls) << 1) ^ (std::hash<const void*>()(k.field) << 2);
        }
    };
    int depth = 0;
    unsigned long changes = 0;
    std::unordered_map<Key, std::pair<bool, t_atom>, Hash> values;   // found, the value's first atom
    // Per class, which fields a box of it that holds nothing of its own reads from above.
    std::unordered_map<t_class*, unsigned> above;
    // The entries the last box read, per field: the boxes of a large patcher mostly follow
    // others of their class and patcher. They point into the tables and go with them.
    struct Last {
        t_jpatcher* patcher = nullptr;
        t_class* cls = nullptr;
        const std::pair<bool, t_atom>* value = nullptr;
    } last[4];
    t_class* above_class = nullptr;
    unsigned above_bits = 0;
    // What was kept holds until a style, a style attribute, a patcher's style table or a
    // class's style attribute changes (each counted), and no longer than the load.
    void forget_if_changed() {
        if (changes == style_changecount()) return;
        forget();
        changes = style_changecount();
    }
    void forget() {
        values.clear();
        above.clear();
        for (Last& l : last) l = Last{};
        above_class = nullptr;
    }
};
RefreshMemo& memo() {
    static RefreshMemo m;
    return m;
}

// The fields (bit i for fields[i]) a box that holds no style attribute, names no style and
// has no attribute of its own reads from above: the same for every such box of its class.
// A class that lacks one of the fields may answer it per object, and is asked each time.
unsigned class_reads_above(t_object* x, t_symbol* const* fields) {
    RefreshMemo& m = memo();
    m.forget_if_changed();
    t_class* c = object_class(x);
    if (c == m.above_class) return m.above_bits;
    if (auto it = m.above.find(c); it != m.above.end()) {
        m.above_class = c;
        m.above_bits = it->second;
        return it->second;
    }
    unsigned bits = kelstyle::readsfromabove_mask(x, fields, 4);
    for (int i = 0; i < 4; i++)
        if (!class_attr_get(c, fields[i])) return bits;
    m.above[c] = bits;
    m.above_class = c;
    m.above_bits = bits;
    return bits;
}

// The first atom of the inherited value of the field, as object_attr_getvalueof gives it.
bool inherited_value(t_jbox* b, int field, t_symbol* f, t_atom* out, bool use) {
    t_object* x = (t_object*)b;
    RefreshMemo& m = memo();
    if (use) m.forget_if_changed();
    RefreshMemo::Key key{b->patcher, object_class(x), f};
    RefreshMemo::Last& last = m.last[field];
    if (use && last.value && last.patcher == key.patcher && last.cls == key.cls) {
        *out = last.value->second;
        return last.value->first;
    }
    if (use)
        if (auto it = m.values.find(key); it != m.values.end()) {
            last = {key.patcher, key.cls, &it->second};
            *out = it->second.second;
            return it->second.first;
        }
    t_atom one;
    t_atom* av = &one;
    long ac = 1;
    bool found = object_attr_getvalueof(x, f, &ac, &av) == 0 && ac >= 1;
    if (found) *out = av[0];
    if (av != &one) sysmem_freeptr(av);
    // Only plain values are kept: a symbol, a number.
    if (use && (!found || out->a_type == A_SYM || out->a_type == A_LONG || out->a_type == A_FLOAT)) {
        auto& kept = m.values[key];
        kept = {found, found ? *out : t_atom{}};
        last = {key.patcher, key.cls, &kept};
    }
    return found;
}
} // namespace

namespace kelpatch {
void style_refresh_memo_begin() { ++memo().depth; }
void style_refresh_memo_end() {
    if (--memo().depth == 0) memo().forget();
}
} // namespace kelpatch

// The font fields a box keeps for painting and layout, for the style attributes it does not
// hold: they take what its style, its patcher or the defaults give.
KEL_API void jbox_style_refresh(t_jbox* b, t_symbol* name) {
    if (!b) return;
    static t_symbol* const fields[] = {kel::lit<"fontname">(), kel::lit<"fontface">(), kel::lit<"fontsize">(), kel::lit<"textjustification">()};
    t_object* x = (t_object*)b;
    // Which fields read from above alone, asked for all at once: a box names its style once.
    unsigned above = 0;
    if (memo().depth > 0 && b->patcher) {
        t_symbol* asked[4];
        unsigned wanted = 0;
        for (int i = 0; i < 4; i++) {
            asked[i] = !name || name == fields[i] ? fields[i] : nullptr;
            if (asked[i]) wanted |= 1u << i;
        }
        if (kelstyle::holds_no_style(x) && !object_attr_hasown(x)) above = class_reads_above(x, fields) & wanted;
        else above = kelstyle::readsfromabove_mask(x, asked, 4);
    }
    for (int i = 0; i < 4; i++) {
        t_symbol* f = fields[i];
        if (name && name != f) continue;
        // Reading from above alone implies a style attribute it inherits.
        bool shared = (above >> i) & 1;
        if (!shared && (!object_attr_isstyleattr(x, f) || !object_attr_getinherited(x, f))) continue;
        t_atom one;
        t_atom* av = &one;
        if (!inherited_value(b, i, f, &one, shared)) continue;
        bool changed = false;
        if (f == fields[0]) {
            t_symbol* s = atom_getsym(av);
            changed = s && s != kel::lit<"">() && s != b->fontname;
            if (changed) b->fontname = s;
        } else if (f == fields[1]) {
            char v = (char)atom_getlong(av);
            changed = v != b->fontface;
            b->fontface = v;
        } else if (f == fields[2]) {
            double v = atom_getfloat(av);
            changed = v > 0 && v != b->fontsize;
            if (changed) b->fontsize = v;
        } else {
            t_atom_long v = atom_getlong(av);
            char j = char(v < 0 || v > 2 ? 0 : v);
            changed = j != b->textjustification;
            b->textjustification = j;
        }
        if (changed) jbox_fontchanged(b, f);
    }
}

KEL_API double jbox_convertfontsize(t_jbox* b, double size) {
    if (b && b->patcher && b->patcher->fileversion == 0 && s_fontratio) {
        double ratio = s_fontratio(b->fontname, b->fontface, size);
        if (ratio > 0) size = size * 1.333333333333 / ratio;
    }
    return size >= 4 ? size : 4;
}

KEL_API void jbox_setfontsize(t_jbox* b, double size) {
    if (!b) return;
    size = jbox_convertfontsize(b, size);
    jbox_updatefont(b, kel::lit<"fontsize">(), b->fontname, b->fontface, b->textjustification, size);
}

KEL_API void jbox_bfont(t_jbox* b, long size, long fontnumber) {
    if (!b) return;
    t_symbol* name = fontinfo_getname ? fontinfo_getname(fontnumber) : nullptr;
    if (name && name != kel::lit<"">()) b->fontname = name;
    if (size > 0) b->fontsize = double(size);
    object_method(jbox_getobject(b), kel::lit<"fontchanged">(), kel::lit<"fontsize">());
}

// ---- re-laying and fitting ----

KEL_API void jbox_reline(t_jbox* b, t_symbol* which, long lines) {
    t_textfield* tf = field(b);
    if (!tf || tf->useellipsis) return;
    long wanted = lines ? lines : 1;
    t_rect r = rect_of(b, which);
    Layout l = layout_at(tf, r.width, r.height);
    if (l.lines == wanted || l.lines == 0) {
        double w = std::max(r.width, l.width), h = l.height > r.height ? l.height : r.height;
        if (w == r.width && h == r.height) return;
        r.width = w;
        r.height = h;
        jbox_set_rect_for_sym(b, which, &r);
        return;
    }
    if (lines) {
        double step = l.lines > wanted ? 2 : -2;
        double smallest = l.minwidth;
        double width = std::max(smallest, r.width);
        Layout at = l;
        bool found = false;
        for (;;) {
            width += step;
            if (width > kRelineLimit || width < smallest) break;
            at = layout_at(tf, width, r.height);
            if (at.lines == wanted) {
                found = true;
                break;
            }
        }
        r.width = found ? width : std::max(smallest, r.width);
        r.height = at.height;
        jbox_set_rect_for_sym(b, which, &r);
        text_changed(b);
        return;
    }
    if (l.lines == 2) {
        Layout wider = layout_at(tf, r.width * 1.2, r.height);
        if (wider.lines != 2) {
            r.width = r.width * 1.2;
            r.height = wider.height;
            jbox_set_rect_for_sym(b, which, &r);
        }
    }
}

KEL_API void jbox_fontfixwidth(t_jbox* b, t_symbol* which, long lines, double ratio) {
    t_textfield* tf = field(b);
    if (!tf) return;
    tell_field_textchanged(tf);
    jbox_reline(b, which, lines);
    t_rect r = rect_of(b, which);
    Layout l = layout_at(tf, r.width, r.height);
    if (ratio != 0) {
        r.width = std::ceil(l.width / ratio);
        jbox_set_rect_for_sym(b, which, &r);
    }
}

KEL_API void jbox_bfixwidth(t_jbox* b, t_symbol*, long argc, t_atom* argv) {
    t_textfield* tf = field(b);
    if (!tf) return;
    t_object* view = nullptr;
    t_symbol* which = jbox_whichviewrect(b, argc, argv, &view);
    if (which == presentation() && !b->presentation &&
        (b->presentation_rect.width == 0 || b->presentation_rect.height == 0))
        return;
    double upper = view ? jbox_maxonscreenwidth_forview((t_object*)b, view) : kFitLimit;
    textfield_sizeboxtofittext(tf, which, jbox_iowidth(b), upper);
    text_changed(b);
}

KEL_API long jbox_class_defaultsize(t_class* c, t_symbol* which, double* w, double* h) {
    if (!c || !which || !w || !h) return 0;
    t_dictionary* proto = dictionary_prototypefromclass(c);
    auto size_of = [&](t_symbol* key) {
        long ac = 0;
        t_atom* av = nullptr;
        if (!proto || dictionary_getatoms(proto, key, &ac, &av) != 0 || ac < 4) return false;
        *w = atom_getfloat(av + 2);
        *h = atom_getfloat(av + 3);
        return true;
    };
    // Most classes state their size only as their rectangle attribute's default.
    auto attribute_default = [&](t_symbol* key) {
        long ac = 0;
        t_atom* av = nullptr;
        bool found = class_attr_attr_getvalueof(c, key, kel::lit<"default">(), &ac, &av) == 0 && ac >= 4;
        if (found) {
            *w = atom_getfloat(av + 2);
            *h = atom_getfloat(av + 3);
        }
        if (av) sysmem_freeptr(av);
        return found && *w > 0 && *h > 0;
    };
    bool found = size_of(which) && *w != 0 && *h != 0;
    if (!found && which == presentation()) found = size_of(patching());
    if (!found) found = size_of(kel::lit<"rect">());
    if (!found) found = attribute_default(which);
    if (!found && which == presentation()) found = attribute_default(patching());
    return found ? 1 : 0;
}

KEL_API void jbox_set_to_defaultsize(t_jbox* b, t_symbol*, long argc, t_atom* argv) {
    if (!b) return;
    t_symbol* which = jbox_whichviewrect(b, argc, argv, nullptr);
    double w = 0, h = 0;
    if (!jbox_class_defaultsize(object_class(jbox_getobject(b)), which, &w, &h)) return;
    t_rect r = rect_of(b, which);
    r.width = w;
    r.height = h;
    jbox_set_rect_for_sym(b, which, &r);
}

KEL_API void jbox_setrect_scalefontsize(t_jbox* b, t_symbol* which, const t_rect* rect) {
    if (!b || !rect) return;
    t_textfield* tf = field(b);
    t_rect now = rect_of(b, which);
    // A box without height gives no scale: it only moves.
    if (!tf || b->growboth || !(now.height > 0)) {
        jbox_set_rect_for_sym(b, which, rect);
        return;
    }
    long lines = layout_at(tf, now.width, now.height).lines;
    object_attr_setfloat(b, kel::lit<"fontsize">(), b->fontsize * rect->height / now.height);
    jbox_set_rect_for_sym(b, which, rect);
    jbox_reline(b, which, lines);
}

// ---- the box's life ----

namespace {

void* m_settext(t_jbox* b, const char* text) {
    jbox_settext(b, text);
    return nullptr;
}
void* m_reline(t_jbox* b, t_symbol* which, long lines) {
    jbox_reline(b, which, lines);
    return nullptr;
}
void* m_bfont(t_jbox* b, long size, long number) {
    jbox_bfont(b, size, number);
    return nullptr;
}
void* m_fontchanged(t_jbox* b, t_symbol* name) {
    jbox_fontchanged(b, name);
    return nullptr;
}
void* m_measuretext(t_jbox* b, t_symbol* which, long* lines, double* ratio) {
    jbox_measuretext(b, which, lines, ratio);
    return nullptr;
}
void* m_bfixwidth(t_jbox* b, t_symbol* s, long ac, t_atom* av) {
    jbox_bfixwidth(b, s, ac, av);
    return nullptr;
}
void* m_defaultsize(t_jbox* b, t_symbol* s, long ac, t_atom* av) {
    jbox_set_to_defaultsize(b, s, ac, av);
    return nullptr;
}

} // namespace

namespace kelpatch {

void jbox_text_initclass(t_class* c, long flags) {
    if (flags & BOXFLAG_TEXTFIELD) {
        class_addmethod(c, KEL_METHOD(m_reline), "reline", A_CANT, 0);
        class_addmethod(c, KEL_METHOD(m_settext), "settext", A_CANT, 0);
        class_addmethod(c, KEL_METHOD(m_bfont), "bfont", A_CANT, 0);
        class_addmethod(c, KEL_METHOD(m_fontchanged), "fontchanged", A_CANT, 0);
        class_addmethod(c, KEL_METHOD(m_measuretext), "measuretext", A_CANT, 0);
        class_addmethod(c, KEL_METHOD(jbox_fontfixwidth), "fontfixwidth", A_CANT, 0);
        class_addmethod(c, KEL_METHOD(m_bfixwidth), "bfixwidth", A_GIMME, 0);
    } else {
        class_addmethod(c, KEL_METHOD(m_defaultsize), "bfixwidth", A_GIMME, 0);
    }
}

// Steps of making a box that concern its text: the atoms, the text field and the
// layout record kept until a view shows the box.
namespace {
// Atoms binbuf_set stores as they are: it reads arguments, separators and escapes in symbols.
bool sets_unchanged(long ac, const t_atom* av) {
    if (ac <= 0 || ac > SHRT_MAX) return false;
    for (long i = 0; i < ac; i++) {
        if (av[i].a_type != A_SYM) continue;
        const char* t = av[i].a_w.w_sym ? av[i].a_w.w_sym->s_name : "";
        if ((t[0] == '$' && t[1]) || !std::strcmp(t, ",") || !std::strcmp(t, ";") || std::strchr(t, '\\')) return false;
    }
    return true;
}

// The box's atoms, as binbuf_text reads its text. The boxes of a large patcher often share one
// text ("+ 1"): the last one read cleanly on this thread (in the same lexer mode) is kept.
void box_atoms_from_text(t_binbuf* bb, t_symbol* text, long mode) {
    thread_local t_symbol* last = nullptr;
    thread_local long last_mode = -1;
    thread_local std::vector<t_atom> atoms;
    if (text == last && mode == last_mode) {
        binbuf_set(bb, nullptr, (short)atoms.size(), atoms.data());
        return;
    }
    last = nullptr;
    long n = (long)std::strlen(text->s_name);
    t_handle h = sysmem_newhandle(n + 1);
    if (!h) return;
    std::memcpy(*h, text->s_name, size_t(n) + 1);
    t_kel_err err = binbuf_text_mode(bb, h, n, mode);
    sysmem_freehandle(h);
    if (err == KEL_ERR_NONE && sets_unchanged(bb->b_count, bb->b_atoms)) {
        atoms.assign(bb->b_atoms, bb->b_atoms + bb->b_count);
        last = text;
        last_mode = mode;
    }
}
} // namespace

bool jbox_text_hasatoms(t_jbox* b) { return b->boxatoms || (b->state & JBOX_STATE_ATOMSLATER); }

t_binbuf* jbox_text_atoms(t_jbox* b) {
    if (!b->boxatoms && (b->state & JBOX_STATE_ATOMSLATER)) {
        // A plug-in may update a box's text from the scheduler's thread while a view makes its field.
        static std::mutex making;
        std::lock_guard<std::mutex> g(making);
        if (!b->boxatoms && (b->state & JBOX_STATE_ATOMSLATER)) {
            auto* bb = binbuf_new();
            t_symbol* text = extra(b)->text;
            if (bb && text && text->s_name[0]) box_atoms_from_text(bb, text, 0);
            b->boxatoms = (t_object*)bb;
            b->state &= ~JBOX_STATE_ATOMSLATER;
        }
    }
    return (t_binbuf*)b->boxatoms;
}

void jbox_text_new(t_jbox* b, long flags, t_dictionary* d, t_symbol* text) {
    if ((flags & BOXFLAG_BOXATOMS) && !b->boxatoms) {
        long mode = kel_text_oldreadatom();
        // An object box's atoms only feed its text field: read from its text when the field
        // asks (a headless run never does). Others' classes may read the binbuf themselves.
        if (!mode && text == extra(b)->text && object_classname((t_object*)b) == names().newobj) {
            b->state |= JBOX_STATE_ATOMSLATER;
        } else {
            b->boxatoms = (t_object*)binbuf_new();
            if (b->boxatoms && text && text->s_name[0]) box_atoms_from_text((t_binbuf*)b->boxatoms, text, mode);
        }
    }
    if (d) {
        long fixwidth = 0, linecount = 0, plinecount = 0;
        t_atom_long v = 0;
        if (dictionary_getlong(d, kel::lit<"fixwidth">(), &v) == 0) fixwidth = (long)v;
        if (dictionary_getlong(d, kel::lit<"linecount">(), &v) == 0) linecount = (long)v;
        if (dictionary_getlong(d, kel::lit<"presentation_linecount">(), &v) == 0) plinecount = (long)v;
        if ((b->state & JBOX_STATE_DEFERRED) && (fixwidth || linecount || plinecount)) {
            t_dictionary* info = dictionary_new();
            if (info) {
                dictionary_appendlong(info, kel::lit<"fixwidth">(), fixwidth);
                dictionary_appendlong(info, kel::lit<"linecount">(), linecount);
                dictionary_appendlong(info, kel::lit<"presentation_linecount">(), plinecount);
                object_obex_store(b, kel::lit<"boxtextinfo">(), (t_object*)info);
            }
        }
    }
    if (!(flags & BOXFLAG_TEXTFIELD) || b->textfield || !class_findbyname(names().nobox, kel::lit<"textfield">())) return;
    // A field whose text and look the box itself keeps can wait until someone asks for it.
    long ac = 0;
    t_atom* av = nullptr;
    bool colour = d && dictionary_getatoms(d, kel::lit<"textcolor">(), &ac, &av) == 0 && ac >= 3;
    if (jbox_text_hasatoms(b) && !colour) {
        t_atom_long just = 0;
        if (d && dictionary_getlong(d, kel::lit<"textjustification">(), &just) == 0)
            b->textjustification = char(just < 0 || just > 2 ? 0 : just);
        b->state |= JBOX_STATE_FIELDLATER;
        return;
    }
    jbox_text_makefield(b, d, text);
}

void jbox_text_makefield(t_jbox* b, t_dictionary* d, t_symbol* text) {
    t_atom a;
    atom_setobj(&a, b);
    b->textfield = (t_object*)object_new_typed(names().nobox, kel::lit<"textfield">(), 1, &a);
    if (!b->textfield) return;
    own_fields().insert(b);
    // Classes with margins of their own set them on the field when it is made.
    static t_symbol* const updatetextmargins = kel::lit<"updatetextmargins">();
    if (method m = zgetfn((t_object*)b, updatetextmargins)) ((void* (*)(t_jbox*))m)(b);
    t_atom_long just = 0;
    if (d && dictionary_getlong(d, kel::lit<"textjustification">(), &just) == 0)
        jbox_settextjustification(b, (long)just);
    else
        jbox_settextjustification(b, b->textjustification);
    if (jbox_text_hasatoms(b))
        jbox_updatetextfield(b);
    else if (text && text->s_name[0])
        textfield_settext(field(b), text->s_name);
    long ac = 0;
    t_atom* av = nullptr;
    if (d && dictionary_getatoms(d, kel::lit<"textcolor">(), &ac, &av) == 0 && ac >= 3) {
        t_jrgba c = {1, 1, 1, 1};
        atomstojrgba(ac > 4 ? 4 : ac, av, &c);
        textfield_set_textcolor(b->textfield, &c);
    }
}

t_object* jbox_text_field(t_jbox* b) { return (t_object*)field(b); }

void jbox_text_ready(t_jbox* b) {
    if (b->textfield && own_fields().count(b)) object_attr_setchar(b->textfield, kel::lit<"ready">(), 1);
}

void jbox_text_free(t_jbox* b) {
    b->state &= ~JBOX_STATE_FIELDLATER;
    measurements().erase(b);
    own_fields().erase(b);
    if (b->textfield) object_free(b->textfield);
    b->textfield = nullptr;
    if (b->boxatoms) object_free(b->boxatoms);
    b->boxatoms = nullptr;
    b->state &= ~JBOX_STATE_ATOMSLATER;
    // The box's table owns the layout record and frees it on replacing.
    t_object* info = nullptr;
    if (object_obex_lookup(b, kel::lit<"boxtextinfo">(), &info) == 0 && info) object_obex_store(b, kel::lit<"boxtextinfo">(), nullptr);
}

bool jbox_text_appendtodictionary(t_jbox* b, t_dictionary* d) {
    t_textfield* tf = field(b);
    if (!tf) return false;
    // A box without atoms has no text but its field's.
    bool decides = !jbox_text_hasatoms(b);
    if (tf->dontsave) return decides;
    if (decides) {
        char* text = nullptr;
        object_method(tf, kel::lit<"gettextptr">(), &text, nullptr);
        if (text && *text) dictionary_appendsym(d, names().text, gensym(text));
    }
    if (b->patching_rect.width > 0) {
        long n = layout_at(tf, b->patching_rect.width, b->patching_rect.height).lines;
        if (n > 1) dictionary_appendlong(d, kel::lit<"linecount">(), n);
    }
    if (b->presentation_rect.width > 0 && b->presentation_rect.height > 0) {
        long n = layout_at(tf, b->presentation_rect.width, b->presentation_rect.height).lines;
        if (n > 1) dictionary_appendlong(d, kel::lit<"presentation_linecount">(), n);
    }
    return decides;
}

} // namespace kelpatch

// What the layout record held, applied once a view shows the box.
KEL_API void jbox_applyboxtextinfo(t_jbox* b) {
    if (!b) return;
    t_object* o = nullptr;
    if (object_obex_lookup(b, kel::lit<"boxtextinfo">(), &o) != 0 || !o) return;
    t_dictionary* info = (t_dictionary*)o;
    t_atom_long fixwidth = 0, linecount = 0, plinecount = 0;
    dictionary_getlong(info, kel::lit<"fixwidth">(), &fixwidth);
    dictionary_getlong(info, kel::lit<"linecount">(), &linecount);
    dictionary_getlong(info, kel::lit<"presentation_linecount">(), &plinecount);
    object_obex_store(b, kel::lit<"boxtextinfo">(), nullptr);   // frees the record
    if (fixwidth) object_method_typed(jbox_getobject(b), kel::lit<"bfixwidth">(), 0, nullptr, nullptr);
    if (!b->growboth && linecount > 0) jbox_reline(b, patching(), (long)linecount);
    if (b->presentation && plinecount > 0) jbox_reline(b, presentation(), (long)plinecount);
}
