// The console viewer's model: filtering, measuring and the answers for painting.
#include "console/kel_viewermodel.h"

#include "data/kel_pcre.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "kernel/kel_saturate.h"
#include "patcher/kel_fileload.h"
#include "sched/kel_sched.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kel {

namespace {

// Newlines counted here feed calculateRowLines; a null string counts as zero.
size_t count_char(const char* s, char ch) {
    size_t n = 0;
    for (; s && *s; ++s) n += *s == ch;
    return n;
}

// Characters of UTF-8 text (continuation bytes not counted).
size_t utf8_len(const char* s, size_t n) {
    // A byte of the form 10xxxxxx continues a character and is skipped, so a two-byte letter such
    // as 0xC3 0xA9 counts as one.
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) k += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
    return k;
}

// Compares byte by byte. On a miss std::search returns the end pointer, which is the terminator of
// hay, so reading *it is valid and yields '\0'. An empty needle in an empty hay lands there too,
// hence the separate needle.empty() test. The casts to unsigned char matter because tolower is
// undefined for negative values.
bool contains_nocase(const char* hay, const std::string& needle) {
    if (!hay) return false;
    auto it = std::search(hay, hay + std::strlen(hay), needle.begin(), needle.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return *it != '\0' || (needle.empty());
}

// The colour goes in and out through c, so the caller's value stands as the fallback when there is
// no box.
void ask_colour(t_object* box, const char* msg, int row, t_jrgba& c) {
    if (box) object_method(box, gensym(msg), reinterpret_cast<void*>(intptr_t(row)), &c);
}

// c stays as it was unless the attribute yields at least four atoms, read in the order red, green,
// blue, alpha. The atom array is released even when it is too short to use.
void attr_colour(t_object* box, const char* name, t_jrgba& c) {
    if (!box) return;
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(box, gensym(name), &ac, &av) == KEL_ERR_NONE && ac >= 4) {
        double* d[4] = {&c.red, &c.green, &c.blue, &c.alpha};
        for (int i = 0; i < 4; ++i) *d[i] = atom_getfloat(av + i);
    }
    if (av) sysmem_freeptr(av);
}

// Borrowed pointer. Models read it once, in their constructor, so a later change does not reach
// those already built.
ViewerMeasure* s_default_measure = nullptr;

} // namespace

void viewer_set_default_measure(ViewerMeasure* m) { s_default_measure = m; }

float FixedMeasure::textWidth(const ViewerFont& f, bool, const std::string& text) {
    // Each character is half the font height wide: at height 12, ten characters measure 60.
    return float(utf8_len(text.data(), text.size()) * f.height * 0.5);
}

// Width of the longest line. The loop runs one step past the last byte so that a final line
// without a newline is measured too: "ab\nabcd" at height 12 gives 4 * 6 = 24.
float FixedMeasure::layoutWidth(const ViewerFont& f, const std::string& text) {
    size_t best = 0, start = 0;
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\n') {
            best = std::max(best, utf8_len(text.data() + start, i - start));
            start = i + 1;
        }
    return float(best * f.height * 0.5);
}

float FixedMeasure::wrappedHeight(const ViewerFont& f, const std::string& text, float width) {
    // A width narrower than one character (or negative, before layout) still fits one a line.
    size_t per = (size_t)std::max<long long>(1, kel_saturate<long long>(width / (f.height * 0.5)));
    // Wraps by character, rounding up per line, and an empty line still takes one. At height 12
    // and width 60, per is 10, so 25 characters need (25 + 9) / 10 = 3 lines, a height of 36.
    size_t lines = 0, start = 0;
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\n') {
            size_t n = utf8_len(text.data() + start, i - start);
            lines += n == 0 ? 1 : (n + per - 1) / per;
            start = i + 1;
        }
    return float(lines * f.height);
}

// The measurer is the one passed in, else the default, else the model's own fixed one. It must be
// set before the body runs, since setFont measures at once. Without a box the font keeps its
// default name.
KelWindowEventViewerModel::KelWindowEventViewerModel(t_object* console_, t_object* box_, ViewerMeasure* m)
    : console(console_), box(box_), measurer(m ? m : s_default_measure ? s_default_measure : &fixed) {
    cache.reserve(101);
    namewidths.reserve(101);
    ViewerFont f;
    if (box) {
        t_symbol* name = object_attr_getsym(box, gensym("fontname"));
        if (name && name->s_name[0]) f.name = name->s_name;
    }
    f.height = 12.;  // the box's size is read, then the point height is set to 12
    setFont(f);
}

KelWindowEventViewerModel::~KelWindowEventViewerModel() {
    // The compiled pattern is freed here, but the rows are not.
    if (regex) object_free(reinterpret_cast<t_object*>(regex));
}

void KelWindowEventViewerModel::getNumRows(int& n) {
    n = int(rows.size());
    cachednumrows = n;
}

// When rowAt finds no row the outputs keep what the caller put in them. prefix is the measured
// room for the name and badge that stand before the text.
void KelWindowEventViewerModel::getDataForRow(int i, std::string& name, float& prefix, std::string& text) {
    t_postrow* r = rowAt(i);
    if (!r) return;
    name = r->refname ? r->refname->s_name : "";
    const PRCache* c = cacheFor(r);
    prefix = c ? c->prefixwidth : 0;
    text = r->text ? r->text : "";
}

void KelWindowEventViewerModel::getBadgeForRow(int i, long& badge) {
    t_postrow* r = rowAt(i);
    badge = r ? long(r->badge) : 0;
}

// lines runs parallel to rows, one entry for each. An index outside it gives 0, which no real row
// has, as calculateRowLines returns at least 1.
int KelWindowEventViewerModel::getLinesForRow(int i) {
    return i >= 0 && size_t(i) < lines.size() ? lines[size_t(i)] : 0;
}

void KelWindowEventViewerModel::getBackgroundRowColor(int i, t_jrgba& c) { ask_colour(box, "background", i, c); }
void KelWindowEventViewerModel::getTextRowColor(int i, t_jrgba& c) { ask_colour(box, "textcolor", i, c); }
void KelWindowEventViewerModel::getBackgroundColor(t_jrgba& c) { attr_colour(box, "bgcolor", c); }

void KelWindowEventViewerModel::getSelectedBackgroundRowColor(int i, t_jrgba& c) {
    attr_colour(box, "selectionbg", c);
    // Odd rows are lightened to keep the striping visible under a selection: a component of 0.5
    // becomes 0.5 + 0.5 * 0.05 = 0.525.
    if (i & 1) {
        // Brighter by 0.05 towards white, as the drawing layer brightens colours.
        double* d[3] = {&c.red, &c.green, &c.blue};
        for (double* v : d) *v = std::min(1., *v + (1. - *v) * 0.05);
    }
    // A box without focus shows its selection half transparent, overriding the alpha read from the
    // attribute.
    if (box && object_attr_getlong(box, gensym("focused")) == 0) c.alpha = 0.5;
}

void KelWindowEventViewerModel::getObjectTextColor(int i, bool hovered, t_jrgba& c) {
    // hilite starts as a copy of c, so a box that does not fill it in leaves hovering without
    // effect. The highlight is kept for rows whose object still exists.
    t_jrgba hilite = c;
    if (box) object_method(box, gensym("name_textcolor"), reinterpret_cast<void*>(intptr_t(i)), &c, &hilite);
    t_postrow* r = rowAt(i);
    if (hovered && r && r->obj && object_valid(r->obj)) c = hilite;
}

// The order counts: charwidth must be known before fontChanged measures rows, and the cache must
// be refilled before widthChanged, which dereferences the entry of each row.
void KelWindowEventViewerModel::setFont(const ViewerFont& f) {
    font = f;
    fixedwidth = measurer->isFixedWidth(font);
    if (fixedwidth) charwidth = measurer->textWidth(font, false, "m");
    fontChanged();
    widthChanged();
}

void KelWindowEventViewerModel::fontChanged() {
    cache.clear();
    // Name widths belong to the old font and would be reused by measure if they stayed.
    namewidths.clear();
    // One sample label sets the column width, so it does not shift as rows age.
    timestampwidth = measurer->textWidth(font, false, ">5 mins");
    // Just the rows passing the filter are measured again; add measures a hidden one when it next
    // appears.
    for (t_postrow* r : rows) {
        PRCache c = measure(r);
        cache[r] = Entry{c, r->refname, r->badge, std::hash<std::string_view>()(r->text ? r->text : "")};
    }
}

void KelWindowEventViewerModel::setDestinationWidth(int w) {
    if (w == destwidth) return;
    destwidth = w;
    widthChanged();
}

// Recomputes line counts from cached widths without measuring names and texts again. Each row must
// already have a cache entry, which add and fontChanged see to.
void KelWindowEventViewerModel::widthChanged() {
    lines.clear();
    for (t_postrow* r : rows) lines.push_back(calculateRowLines(r, *cacheFor(r)));
}

void KelWindowEventViewerModel::selectionChanged() {
    if (box) object_method(box, gensym("selectionchanged"));
}

void KelWindowEventViewerModel::rowClicked(int i, bool popup, int x, int y) {
    if (popup && box)
        object_method(box, gensym("contextmenu"), rowAt(i), reinterpret_cast<void*>(intptr_t(x)),
                      reinterpret_cast<void*>(intptr_t(y)));
}

void KelWindowEventViewerModel::rowDoubleClicked(int i) {
    if (box) object_method(box, gensym("rowdoubleclicked"), reinterpret_cast<void*>(intptr_t(i)));
}

void KelWindowEventViewerModel::mouseIsOverRow(int i) {
    t_postrow* r = rowAt(i);
    // Passing null when the pointer is over no row tells the box that no object is under it.
    if (box) object_method(box, gensym("tinge"), r ? r->obj : nullptr);
}

void KelWindowEventViewerModel::openFiles(const std::vector<std::string>& paths) {
    for (const std::string& p : paths) {
        short path = 0;
        char name[MAX_PATH_CHARS] = {};
        // Paths that would not fit name with its terminator are skipped, as are those
        // path_frompathname rejects; the rest still load.
        if (p.size() < MAX_PATH_CHARS && path_frompathname(p.c_str(), &path, name) == 0) dropload(name, path);
    }
}

// age is in milliseconds. 90000 is 1.5 minutes and reads "1 min", 150000 is 2.5 and is cut to "2
// mins", and exactly 300000 still reads "5 mins".
std::string KelWindowEventViewerModel::timeStampText(double age) {
    double m = age / 60000.;
    if (m < 0.5) return "< 30 s";
    if (m < 1) return "< 1 min";
    if (m < 2) return "1 min";
    if (m <= 5) return std::to_string(int(m)) + " mins";
    return ">5 mins";
}

std::string KelWindowEventViewerModel::getTimeStampForRow(int i) {
    t_postrow* r = rowAt(i);
    if (!r) return {};
    double now = 0;
    clock_getftime(&now);
    return timeStampText(now - r->time);
}

void KelWindowEventViewerModel::setTextFilter(const std::string& text) {
    if (text == textfilter) return;
    textfilter = text;
    if (regex) object_free(reinterpret_cast<t_object*>(regex));
    regex = nullptr;
    // Text between slashes is a pattern: "/ab+/" compiles "ab+". The length test leaves "/" and
    // "//" as plain text.
    if (text.size() > 2 && text.front() == '/' && text.back() == '/')
        regex = kelpcre_new(text.substr(1, text.size() - 2).c_str());
    filterChanged();
}

// Empties the three lists but leaves the text, kind and onlypatcher filters alone. The rows shown
// do not change until filterChanged runs.
void KelWindowEventViewerModel::clearFilterList() {
    patcherfilter.clear();
    classfilter.clear();
    objectfilter.clear();
}

// Rebuilds rows and lines from the console's whole store. The cache is kept, so rows that come
// back need no new measuring. seen records how far the store has been read.
void KelWindowEventViewerModel::filterChanged() {
    rows.clear();
    lines.clear();
    long n = kelwindow_rowcount();
    applyFilter(0, n);
    seen = n;
}

// Takes the half-open range from first to end and appends, so calling it twice for one range would
// list its rows twice.
void KelWindowEventViewerModel::applyFilter(long first, long end) {
    for (long i = first; i < end; ++i) {
        t_postrow* r = kelwindow_row(i);
        if (r && performFilter(r)) add(r);
    }
}

// With no compiled pattern this falls back to a plain search, slashes included, so performFilter
// has to catch a failed pattern first.
bool KelWindowEventViewerModel::matches(const char* s) const {
    if (!s) return false;
    if (regex) {
        t_atomarray* m = nullptr;
        bool hit = kelpcre_execute(regex, s, &m, nullptr) == KEL_ERR_NONE;
        if (m) object_free(reinterpret_cast<t_object*>(m));
        return hit;
    }
    return contains_nocase(s, textfilter);
}

bool KelWindowEventViewerModel::performFilter(t_postrow* r) {
    // A pattern that did not compile matches nothing rather than everything.
    bool badpattern = textfilter.size() > 2 && textfilter.front() == '/' && textfilter.back() == '/' && !regex;
    if (!textfilter.empty() && (badpattern || !((r->refname && matches(r->refname->s_name)) || matches(r->text))))
        return false;
    // A kindfilter of -1 lets all kinds through.
    if (kindfilter != -1 && kindfilter != r->kind) return false;
    // Rows without an object can be shown only while no patcher, class or object filter is set;
    // past this point a missing or freed object fails the row.
    if (patcherfilter.empty() && !onlypatcher && classfilter.empty() && objectfilter.empty()) return true;
    if (!r->obj || !object_valid(r->obj)) return false;
    auto in = [](const auto& v, auto x) { return std::find(v.begin(), v.end(), x) != v.end(); };
    t_object* p = object_patcher(r->obj);
    // With onlypatcher set, patcherfilter widens the choice: a row passes if its patcher is either
    // onlypatcher or in the list. Class and object filters must then hold as well.
    if (onlypatcher) {
        if (p != onlypatcher && !in(patcherfilter, p)) return false;
    } else if (!patcherfilter.empty() && !in(patcherfilter, p))
        return false;
    if (!classfilter.empty() && !in(classfilter, object_classname(r->obj))) return false;
    if (!objectfilter.empty() && !in(objectfilter, r->obj)) return false;
    return true;
}

const PRCache* KelWindowEventViewerModel::cacheFor(t_postrow* r) const {
    auto it = cache.find(r);
    return it == cache.end() ? nullptr : &it->second.c;
}

void KelWindowEventViewerModel::add(t_postrow* r) {
    rows.push_back(r);
    size_t h = std::hash<std::string_view>()(r->text ? r->text : "");
    // The cache is keyed by the row's address, which may now hold different content, so name,
    // badge and text hash must all agree before the old widths are reused.
    auto it = cache.find(r);
    if (it == cache.end() || it->second.refname != r->refname || it->second.badge != r->badge ||
        it->second.texthash != h)
        it = cache.insert_or_assign(r, Entry{measure(r), r->refname, r->badge, h}).first;
    lines.push_back(calculateRowLines(r, it->second.c));
}

PRCache KelWindowEventViewerModel::measure(t_postrow* r) {
    PRCache c;
    t_symbol* name = r->refname && r->refname->s_name[0] ? r->refname : nullptr;
    const char* text = r->text ? r->text : "";
    std::string digits = r->badge ? std::to_string(r->badge) : "";
    if (fixedwidth) {
        // The 3 stands for the separator drawn after the name, a bullet between two spaces. A
        // five-letter name at charwidth 6 takes (5 + 3) * 6 = 48.
        c.prefixwidth = name ? float(utf8_len(name->s_name, std::strlen(name->s_name)) + 3) * charwidth : 0;
        if (r->badge) {
            // The badge is at least as wide as it is high. With font height 12 and charwidth 6,
            // badge 12 has h = 12.6 and w = 2 * 6 + 4 = 16, so it adds 16 + 5 = 21.
            float h = float(0.7 * 1.5 * measurer->fontHeight(font, false));
            float w = float(digits.size()) * charwidth + 4;
            c.prefixwidth += (h > w ? h : w) + 5;
        }
        c.textwidth = int32_t(std::ceil(measurer->layoutWidth(font, text)));
        return c;
    }
    // Rows without a name share the empty symbol as key, with width 0.
    t_symbol* key = name ? name : gensym("");
    auto nw = namewidths.find(key);
    if (nw != namewidths.end())
        c.prefixwidth = nw->second;
    else {
        c.prefixwidth = name ? measurer->textWidth(font, true, std::string(name->s_name) + " \u2022 ") : 0;
        // Stored before the badge is added, because rows with the same name can carry different
        // badges.
        namewidths.emplace(key, c.prefixwidth);
    }
    if (r->badge) {
        float w = measurer->textWidth(font, true, digits);
        float h = float(0.7 * 1.5 * measurer->fontHeight(font, true));
        c.prefixwidth += (w + 4 > h ? w + 4 : h) + 5;
    }
    c.textwidth = std::strchr(text, '\n') ? int32_t(std::ceil(measurer->layoutWidth(font, text)))
                                          : int32_t(measurer->textWidth(font, false, text));
    return c;
}

int32_t KelWindowEventViewerModel::calculateRowLines(t_postrow* r, const PRCache& c) {
    float m = 15 + (showtimes ? timestampwidth + 12 : 0);
    const char* text = r->text ? r->text : "";
    // If the widest line fits beside the prefix and margins nothing wraps, and counting newlines
    // is enough: "a\nb" gives 2.
    if (float(destwidth) - m > float(c.textwidth) + c.prefixwidth) return int32_t(1 + count_char(text, '\n'));
    float h = measurer->wrappedHeight(font, text, float(destwidth) - (m + c.prefixwidth));
    // Adding 1 keeps a height that falls a fraction short from losing a line: 35.9 at font height
    // 12 gives 36.9 / 12, cut to 3. The result is never below 1.
    return std::max<int32_t>(1, int32_t((h + 1) / measurer->fontHeight(font, false)));
}

} // namespace kel
