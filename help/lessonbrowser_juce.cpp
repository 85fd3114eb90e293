// The lesson browser: every lesson of the application's and the enabled packages'
// "lessons" folders, the lessons seen before ("knownlessons"), grouped by level and
// listed with their cover, description, status and a play button ("lessonlist"). It is
// the drawer's Lessons tool.
#include "help/kel_lesson.h"
#include "help/lesson_views.h"

#include "sched/kel_quittask.h"
#include "data/hashtab.h"
#include "files/kel_path.h"
#include "graphics/jgraphics_juce.h"
#include "help/kel_docs.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_boxtext.h"
#include "prefs/kel_prefs.h"
#include "projects/kel_packages.h"
#include "sched/kel_qelem.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/widgets/interface/kel_interface.h"
#include "prefs/kel_translation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

t_symbol* sym(const char* s) { return gensym(s); }
t_symbol* empty() { return gensym(""); }

// Null means that no search has run yet, while an empty vector means that one ran and found
// nothing; lb_new and lessonbrowser_openfirst start a search on null. The vector owns its lessons,
// and the filtered and levels lists of a browser only borrow them.
std::vector<t_lesson*>* s_all = nullptr;          // every lesson found, in the lesson order
// The surfaces are borrowed by the LessonItem of a row being painted and live until
// lessonbrowser_cleanup.
t_hashtab* s_covers = nullptr;                    // lesson -> cover image surface
// Holds what the preferences knew at the last load_known. A search reads it but does not add to
// it, so a lesson found for the first time stays marked as new until its identifier has been saved
// and the lessons are searched again.
t_dictionary* s_known = nullptr;                  // identifier -> 1
t_symbol* s_headers[3];
// The receiver that lessonbrowser_harvestlessons hands to defer. It exists once
// lessonbrowser_initclass has run.
t_object* s_global = nullptr;
bool s_quittask = false;
// Doubles as the mark that lessonbrowser_initclass has run, and is the class that B checks before
// it casts an object.
t_class* s_browser = nullptr;
t_class* s_list = nullptr;

// The key is the lesson's address printed as text, so it identifies a lesson only while that
// lesson lives. A later lesson may get the same address, which is why the cover table is emptied
// together with the lessons.
t_symbol* cover_key(t_lesson* l) {
    char k[32];
    snprintf(k, sizeof k, "%p", (void*)l);
    return gensym(k);
}
t_jsurface* cover_of(t_lesson* l) {
    t_object* s = nullptr;
    if (!s_covers || hashtab_lookup(s_covers, cover_key(l), &s) != KEL_ERR_NONE) return nullptr;
    return (t_jsurface*)s;
}

// Takes the lesson into s_all, which owns it from here on. load_known must have run before,
// because the isnew mark compares the lesson's identifier with s_known. A lesson whose cover can't
// be found or read is still added, just without an entry in s_covers.
void add_lesson(t_lesson* l) {
    if (!s_all) s_all = new std::vector<t_lesson*>();
    s_all->push_back(l);
    if (l->coverimage) {
        // Kel keeps no cache folder of covers: the image beside the lesson, else on the search path.
        char name[MAX_PATH_CHARS];
        snprintf(name, sizeof name, "%s", l->coverimage->s_name);
        short folder = 0;
        t_fourcc type = 0;
        bool found = path_resolvefile(name, l->path, &folder) == 0;
        if (!found) {
            // The name is written afresh because path_resolvefile was given the writable buffer
            // and may have changed it.
            snprintf(name, sizeof name, "%s", l->coverimage->s_name);
            found = locatefile_extended(name, &folder, &type, nullptr, 0) == 0;
        }
        if (found)
            if (t_jsurface* s = jgraphics_image_surface_create_from_file(name, folder)) {
                if (!s_covers) {
                    s_covers = hashtab_new(0);
                    // The values are surfaces and not objects, so the table must not free them as
                    // objects; lessonbrowser_cleanup destroys them one by one before it frees the
                    // table.
                    hashtab_flags(s_covers, OBJ_FLAG_DATA);
                }
                hashtab_storeflags(s_covers, cover_key(l), (t_object*)s, 2);
            }
    }
    l->isnew = s_known && !dictionary_hasentry(s_known, l->identifier);
    // Sorting after each addition keeps s_all in lesson order at any moment between two additions,
    // so readers such as lessonbrowser_openfirst can take the front without sorting.
    lesson_sort(*s_all);
}

// Collects the names first, closes the folder, and then opens the lessons and descends. With a
// nested tree of folders this keeps a single folder open at a time, however deep the tree goes. A
// folder that can't be opened adds nothing and does not stop the search of the others.
void scan(short folder) {
    t_folderstate* f = path_openfolder(folder);
    if (!f) return;
    char name[MAX_PATH_CHARS];
    t_fourcc type = 0;
    std::vector<std::string> files, folders;
    while (path_foldernextfile(f, &type, name, 0)) {
        if (type == KEL_FOURCC('f', 'o', 'l', 'd')) folders.push_back(name);
        else if (std::strstr(name, ".kellesson")) files.push_back(name);
    }
    path_closefolder(f);
    for (const std::string& n : files)
        if (t_lesson* l = lesson_open(n.c_str(), folder, 0)) add_lesson(l);
    // A subfolder's name is turned into a full path and then into a folder id, since scan works on
    // ids. If part of the path is left over in sub, the path did not resolve to a folder, and the
    // entry is passed over.
    for (const std::string& n : folders) {
        char full[MAX_PATH_CHARS + 256], sub[MAX_PATH_CHARS] = "";
        char base[MAX_PATH_CHARS] = "";
        if (path_topathname(folder, n.c_str(), base) != 0) continue;
        snprintf(full, sizeof full, "%s", base);
        short id = 0;
        if (path_frompathname(full, &id, sub) == 0 && !sub[0] && id) scan(id);
    }
}

void quit_save(void*) { lessonbrowser_saveknownlessons(); }

// A copy of the identifiers of a dictionary of known lessons.
t_dictionary* copy_known(t_dictionary* from) {
    t_dictionary* d = dictionary_new();
    long n = 0;
    t_symbol** keys = nullptr;
    // Only the keys matter, so each is written with the value 1 whatever it held before. A null
    // source gives an empty dictionary.
    if (from && d && dictionary_getkeys(from, &n, &keys) == KEL_ERR_NONE)
        for (long i = 0; i < n; ++i) dictionary_appendlong(d, keys[i], 1);
    if (keys) dictionary_freekeys(from, n, keys);
    return d;
}

// Replaces s_known with what the preferences hold now, or with an empty dictionary if they hold
// nothing, in which case lessons count as new. The entry is copied because s_known is freed on the
// next load, while the original still belongs to the preferences.
void load_known() {
    if (s_known) object_free(s_known);
    s_known = nullptr;
    t_dictionary* prefs = simpleprefs_dictionary();
    t_object* d = nullptr;
    if (prefs && dictionary_getdictionary(prefs, sym("knownlessons"), &d) == KEL_ERR_NONE && d)
        s_known = copy_known((t_dictionary*)d);
    if (!s_known) s_known = dictionary_new();
    // load_known runs again with each new search, so the flag keeps the quit task from being
    // installed more than once.
    if (!s_quittask) {
        s_quittask = true;
        quittask_install(quit_save, nullptr);
    }
}

// The order matters: cleanup frees the old lessons while open browsers still point at them, the
// search builds the new ones, and the notice makes each browser run browser_refresh, which refills
// its lists. Nothing should read a browser's lists between the first and the last step.
void harvest_now(t_object*, t_symbol*, long, t_atom*) {
    lessonbrowser_cleanup();
    lessonbrowser_findlessons();
    object_notify(lesson_getheadmaster(), sym("lesson_status_changed"), nullptr);
}

// ---- the list box ----

struct LessonItem {
    t_jsurface* cover = nullptr;
    juce::String title, description, status, date;
    long state = 0;
    bool isnew = false;
};

struct t_lessonbrowser;
class LessonListComponent;

struct t_lessonlist {
    // Must stay the first member, because the struct is passed around as a box and as an object by
    // plain casts.
    t_jbox box;
    // Set by lb_new through the "browser" attribute. rows_of passes it through B, so a list box
    // without a browser has zero rows.
    t_object* browser;
    // Owns the components made in ll_newpatcherview; component below only points at the latest
    // one.
    t_viewcomponents<LessonListComponent>* views;
    LessonListComponent* component;
};

// Holds no lessons of its own. It asks the list box by message for the count and for each row, the
// box asks its browser, and the answer comes from the browser's filtered list. A change of filter
// therefore needs no copying here, only an updateList.
class LessonList : public juce::ListBoxModel {
public:
    explicit LessonList(t_lessonlist* b) : box(b) {}
    ~LessonList() override = default;
    int getNumRows() override {
        // Stays 0 if the box does not write a count.
        long n = 0;
        object_method(box, sym("getitemcount"), &n);
        return (int)n;
    }
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool) override;
    void selectedRowsChanged(int) override {}
    LessonItem getItem(int row);
    // Returns whether anything differs from the last call, so that the callers repaint the list
    // only when the hover state really changed and not on each mouse move.
    bool setMouseInsideRow(int row, bool down, bool inside) {
        bool changed = row != hovered || down != mousedown || inside != insideplay;
        hovered = row, mousedown = down, insideplay = inside;
        return changed;
    }
    // Sends a click for the whole row, not just for the play button: the position is passed along,
    // but ll_itemclicked looks at the row alone. With no row under the mouse, hovered is -1 and
    // nothing is sent.
    void handleMouseUp(const juce::MouseEvent& e) {
        if (hovered < 0) return;
        object_method(box, sym("itemclicked"), (void*)(intptr_t)hovered, (void*)(intptr_t)e.x, (void*)(intptr_t)e.y);
    }
    int hovered = -1;
    bool mousedown = false, insideplay = false;
    int rowwidth = 0;

private:
    t_lessonlist* box;
};

class LessonListComponent : public juce::Component {
public:
    explicit LessonListComponent(t_lessonlist* b) : model(b) {
        list.setModel(&model);
        list.setRowHeight(100);
        list.setColour(juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
        addAndMakeVisible(list);
        // The rows are nested children of the list and receive the mouse themselves, so this
        // component listens to them all. Events may thus arrive in a child's coordinates, and the
        // handlers convert them to the list's before use.
        list.addMouseListener(this, true);
    }
    ~LessonListComponent() override { list.removeMouseListener(this); }
    void mouseMove(const juce::MouseEvent& e) override { handleMouse(e, false); }
    void mouseEnter(const juce::MouseEvent& e) override { handleMouse(e, false); }
    void mouseExit(const juce::MouseEvent& e) override { checkMouseOutside(e); }
    void mouseDown(const juce::MouseEvent& e) override { handleMouse(e, true); }
    void mouseUp(const juce::MouseEvent& e) override {
        // Must come first: it sets hovered to the row under the release point, which handleMouseUp
        // then opens. A release outside the list resets hovered to -1, so it opens nothing.
        handleMouse(e, false);
        model.handleMouseUp(e.getEventRelativeTo(&list));
    }
    void resized() override { list.setBounds(getLocalBounds()); }
    // Called after the filtered list has changed. updateContent makes the list ask for the number
    // of rows again, and the repaint is needed as well, since the count may be equal while the
    // lessons differ.
    void updateList() {
        list.deselectAllRows();
        list.updateContent();
        list.scrollToEnsureRowIsOnscreen(0);
        list.repaint();
    }
    void handleMouse(const juce::MouseEvent& ev, bool down) {
        juce::MouseEvent e = ev.getEventRelativeTo(&list);
        if (!list.getLocalBounds().contains(e.getPosition())) {
            checkMouseOutside(e);
            return;
        }
        int row = list.getRowContainingPosition(e.x, e.y);
        // Below the last row there is no lesson, so the hover state is cleared and the play button
        // disappears from the row that showed it.
        if (row < 0 || row >= model.getNumRows()) {
            if (model.setMouseInsideRow(-1, false, false)) list.repaint();
            return;
        }
        // The position is taken relative to the list's top left corner, with scrolling counted in,
        // so it can be subtracted from the mouse position directly.
        juce::Rectangle<int> r = list.getRowPosition(row, true);
        int W = r.getWidth(), rx = e.x - r.getX(), ry = e.y - r.getY();
        // This is the square around the circle that paintListBoxItem draws at W - 87, 25 with a
        // size of 45. In a row 300 wide it covers 213 to 257 across and 25 to 69 down. Change both
        // places together.
        bool inside = rx >= W - 87 && rx < W - 42 && ry >= 25 && ry < 70;
        if (model.setMouseInsideRow(row, down, inside)) list.repaint();
    }
    // Leaving a child inside the list also arrives as a mouse exit, so the state is cleared only
    // when the position really lies outside the list.
    void checkMouseOutside(const juce::MouseEvent& ev) {
        juce::MouseEvent e = ev.getEventRelativeTo(&list);
        if (list.getLocalBounds().contains(e.getPosition())) return;
        if (model.setMouseInsideRow(-1, false, false)) list.repaint();
    }
    juce::ListBox& getListBox() { return list; }
    LessonList& getModel() { return model; }

private:
    LessonList model;
    juce::ListBox list;
};

juce::Colour named(const char* n) { return jcolor_named(n); }
juce::Colour status_colour(long s) {
    t_jrgba c{};
    lesson_colorforstate(s, &c);
    return juce::Colour::fromFloatRGBA((float)c.red, (float)c.green, (float)c.blue, (float)c.alpha);
}

LessonItem LessonList::getItem(int row) {
    LessonItem it;
    t_jsurface* cover = nullptr;
    t_symbol *title = nullptr, *status = nullptr;
    const char *desc = nullptr, *date = nullptr;
    long state = 0, isnew = 0;
    // An untyped call: the number, order and types of these arguments must match ll_getitem
    // exactly, as nothing checks them. A result of 0 means that there is no such row, and the item
    // stays blank.
    if (!object_method(box, sym("getitem"), (void*)(intptr_t)row, &cover, &title, &desc, &status, &date, &state, &isnew)) return it;
    it.cover = cover;
    it.title = juce::String::fromUTF8(title ? title->s_name : "");
    it.description = juce::String::fromUTF8(desc ? desc : "");
    it.status = juce::String::fromUTF8(status ? status->s_name : "");
    it.date = juce::String::fromUTF8(date ? date : "");
    it.state = state;
    it.isnew = isnew != 0;
    return it;
}

// Lays a row out in two columns. Texts end at W - 140 and the cover takes the last 130 pixels, so
// at a width of 300 the texts run from 17 to 160 and the cover from 170 to 300. The heights fit
// the row height of 100 set in LessonListComponent: title from 10, description from 30, status
// from 70.
void LessonList::paintListBoxItem(int row, juce::Graphics& g, int W, int H, bool) {
    rowwidth = W;
    LessonItem it = getItem(row);
    g.setColour(named(row % 2 == 0 ? "lessonbrowser_row2_background" : "lessonbrowser_row1_background"));
    g.fillRect(0, 0, W, H);
    int left = 17;
    if (it.isnew) {
        void* d = nullptr;
        jsvg_load_drawable("novel.svg", &d);
        if (auto* drawable = (juce::Drawable*)d) {
            // The recolouring is done on a copy, so the drawable that was loaded keeps its black.
            auto copy = drawable->createCopy();
            copy->replaceColour(juce::Colours::black, juce::Colours::red);
            copy->drawWithin(g, juce::Rectangle<float>(5, 10, 28, 20), juce::RectanglePlacement::centred, 1.0f);
        }
        // Makes room for the mark. The title's width shrinks by the same 20 pixels, so it still
        // ends at W - 140.
        left = 37;
    }
    juce::Colour text = named("patcherbrowser_results_textcolor");
    g.setColour(text);
    g.setFont(juce::Font(13.0f, juce::Font::bold));
    g.drawFittedText(it.title, left, 10, std::max(0, W - 140 - left), 20, juce::Justification::topLeft, 1);
    g.setFont(juce::Font(13.0f));
    g.drawFittedText(it.description, 17, 30, std::max(0, W - 157), 40, juce::Justification::topLeft, 3);
    juce::Font statusfont(13.0f, it.state == 0 ? juce::Font::plain : juce::Font::bold);
    g.setFont(statusfont);
    g.setColour(status_colour(it.state));
    g.drawText(it.status, 17, 70, std::max(0, W - 157), 20, juce::Justification::topLeft, true);
    if (it.date.isNotEmpty()) {
        // The date follows the status on the same line, so the status must be measured in the font
        // it was drawn in, which is bold for states other than 0. The two spaces form the gap.
        int sw = statusfont.getStringWidth(it.status + "  ");
        g.setColour(text);
        g.setFont(juce::Font(13.0f));
        g.drawText(it.date, 17 + sw, 70, std::max(0, W - 157 - sw), 20, juce::Justification::topLeft, true);
    }
    if (juce::Image* img = it.cover ? jgraphics_image_from_surface(it.cover) : nullptr; img && img->isValid())
        g.drawImageWithin(*img, W - 130, 0, 130, H, juce::RectanglePlacement::centred);
    if (row == hovered) {
        // Drawn after the cover so that the play button lies on top of it. It is more opaque while
        // the mouse is within the button's square.
        g.setColour(juce::Colours::white.withAlpha(insideplay ? 0.9f : 0.64f));
        g.fillEllipse((float)W - 87, 25, 45, 45);
        g.setColour(juce::Colours::darkgrey);
        g.drawEllipse((float)W - 87, 25, 45, 45, 5);
        juce::Path p;
        p.addTriangle((float)W - 70, 38, (float)W - 53, 48, (float)W - 70, 58);
        g.fillPath(p);
    }
}

class LessonBubble;

struct t_lessonbrowser {
    // Must stay first, since the browser is used as a t_object by cast.
    t_object ob;
    // The lessons of the chosen topic, in lesson order; the rows of the list box are indices into
    // it. The vector belongs to the browser, the lessons to s_all.
    std::vector<t_lesson*>* filtered;
    t_object* patcher;
    t_object* view;
    // Position, width and height of the view. layout uses the last two, and they are 300 by 600
    // until read_rect has run.
    double rect[4];
    t_object* headers[3];
    // One vector per level, in the same order as the rectangles of the level's bar, because the
    // index of a rectangle is used as an index here. rebuild_levels fills both together. A lesson
    // with a level outside 0 to 2 is in none of them but still appears in the list.
    std::vector<t_lesson*>* levels[3];
    t_object* bars[3];
    t_object* topiclabel;
    t_object* topicmenu;
    t_object* list;
    t_object* ownerview;
    t_symbol* topic;
    LessonBubble* bubble;
};

// The lesson under the mouse in a level bar: its status, title and estimated time;
// it hides itself after a while.
class LessonBubble : public juce::BubbleComponent, public juce::Timer {
public:
    // Copies everything it shows and keeps no pointer to the lesson, so a shown bubble does not
    // depend on the lesson staying alive.
    explicit LessonBubble(t_lesson* l) {
        setColour(juce::BubbleComponent::backgroundColourId, jcolor_named("toolbar_background_inactive"));
        long st = 0;
        lesson_status(l, nullptr, &st);
        state = st;
        status = juce::String::fromUTF8(lesson_statetext(st)->s_name);
        char buf[512];
        snprintf(buf, sizeof buf, "%s", l->title->s_name);
        title = juce::String::fromUTF8(buf);
        if (l->estimatedtime) {
            snprintf_tr(buf, sizeof buf, str_tr("%ld minutes"), l->estimatedtime);
            minutes = juce::String::fromUTF8(buf);
        }
    }
    ~LessonBubble() override = default;
    void getContentSize(int& w, int& h) override {
        w = std::max(130, juce::Font(14.0f, juce::Font::bold).getStringWidth(title) + 15);
        h = 78;
    }
    void paintContent(juce::Graphics& g, int width, int) override {
        int w = width - 3;
        t_jrgba c{};
        lesson_colorforstate(state, &c);
        g.setColour(juce::Colour::fromFloatRGBA((float)c.red, (float)c.green, (float)c.blue, (float)c.alpha));
        g.setFont(juce::Font(13.0f));
        g.drawText(status, 5, 3, w, 15, juce::Justification::left, true);
        g.setColour(jcolor_named("patcherbrowser_results_textcolor"));
        g.setFont(juce::Font(14.0f, juce::Font::bold));
        g.drawText(title, 5, 20, w, 18, juce::Justification::left, true);
        if (minutes.isNotEmpty()) {
            g.setFont(juce::Font(13.0f));
            g.drawText(minutes, 5, 45, w, 15, juce::Justification::left, true);
        }
    }
    // Hides the bubble but does not delete it. The browser still owns it, and remove_bubble
    // deletes it before the next one is shown or when the browser is freed.
    void timerCallback() override {
        stopTimer();
        setVisible(false);
    }
    long state = 0;
    juce::String status, title, minutes;
};

t_lessonbrowser* B(t_object* o) { return o && s_browser && object_class(o) == s_browser ? (t_lessonbrowser*)o : nullptr; }


// A topic equal to empty() means no filter. The order of s_all is kept, so no sorting is needed.
// The list box does not learn of the change by itself; list_refresh has to follow.
void filter(t_lessonbrowser* x) {
    x->filtered->clear();
    if (!s_all) return;
    for (t_lesson* l : *s_all)
        if (x->topic == empty() || lesson_hastopic(l, x->topic)) x->filtered->push_back(l);
}

using kellesson::obj_of;

// Fills the level vectors and draws them as small rectangles, one per lesson, named by their
// index. The topic plays no part here: the bars show the progress over all lessons of a level,
// whatever the list is filtered to.
void rebuild_levels(t_lessonbrowser* x) {
    for (int lv = 0; lv < 3; ++lv) {
        x->levels[lv]->clear();
        if (s_all)
            for (t_lesson* l : *s_all)
                if (l->level == lv) x->levels[lv]->push_back(l);
        lesson_sort(*x->levels[lv]);
        t_object* bar = obj_of(x->bars[lv]);
        if (!bar) continue;
        object_method_typed(bar, sym("clear"), 0, nullptr, nullptr);
        for (size_t i = 0; i < x->levels[lv]->size(); ++i) {
            char name[32];
            snprintf(name, sizeof name, "%ld", (long)i);
            t_atom a[4];
            atom_setsym(a, gensym(name));
            // Each rectangle is 16 wide with a gap of 5, so lesson 2 spans 42 to 58. show_bubble
            // relies on the same step of 21.
            atom_setlong(a + 1, 21 * (long)i);
            atom_setlong(a + 2, 21 * (long)i + 16);
            atom_setlong(a + 3, -1);
            object_method_typed(bar, sym("addrect"), 4, a, nullptr);
            long st = 0;
            lesson_status((*x->levels[lv])[i], nullptr, &st);
            // The value is the lesson's state plus one, the same count that lb_getstate reports.
            // The first atom still holds the rectangle's name.
            atom_setlong(a + 1, st + 1);
            object_method_typed(bar, sym("set"), 2, a, nullptr);
        }
    }
}

void remove_bubble(t_lessonbrowser* x) {
    delete x->bubble;
    x->bubble = nullptr;
}

void show_bubble(t_lessonbrowser* x, int level, long index) {
    remove_bubble(x);
    // The index comes from the bar, so it is checked against the current lessons before use. The
    // old bubble is already gone by then, so an index out of range just clears it.
    if (index < 0 || index >= (long)x->levels[level]->size() || !x->view) return;
    // A bubble is a window of its own: without a display there is nowhere to put it.
    if (!juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()) return;
    t_rect r{};
    jbox_get_patching_rect((t_jbox*)x->bars[level], &r);
    long sx = 0, sy = 0;
    // Points at the middle of the rectangle's lower edge: for lesson 2 that is 2 * 21 + 8 = 50
    // pixels from the bar's left side. The placement below then keeps the bubble from covering the
    // bar.
    patcherview_canvas_to_screen(x->view, r.x + 21 * (double)index + 8, r.y + r.height, &sx, &sy);
    juce::Point<int> at((int)sx, (int)sy);
    x->bubble = new LessonBubble((*x->levels[level])[(size_t)index]);
    x->bubble->setAllowedPlacement(juce::BubbleComponent::below);
    x->bubble->addToDesktop(juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
    x->bubble->setAlwaysOnTop(true);
    x->bubble->setPosition(juce::Rectangle<int>(at.x, at.y, 1, 1), 10, 10);
    x->bubble->setVisible(true);
    x->bubble->startTimer(2500);
}

// The level bar that sent a notice, or -1.
int level_of(t_lessonbrowser* x, void* sender) {
    for (int lv = 0; lv < 3; ++lv)
        if (sender && sender == obj_of(x->bars[lv])) return lv;
    return -1;
}

// Fills the menu with "All" followed by the topics, and hands back the number of topics without
// counting "All", so 0 tells layout to hide the menu. The array is freed here; the symbols in it
// are not.
void fill_topics(t_lessonbrowser* x, long* count) {
    t_object* menu = obj_of(x->topicmenu);
    long n = 0;
    t_symbol** topics = nullptr;
    lesson_gettopics(&n, &topics);
    if (menu) {
        object_method_typed(menu, sym("clear"), 0, nullptr, nullptr);
        t_atom a;
        atom_setsym(&a, gensym_tr("All"));
        object_method_typed(menu, sym("append"), 1, &a, nullptr);
        for (long i = 0; i < n; ++i) {
            atom_setsym(&a, topics[i]);
            object_method_typed(menu, sym("append"), 1, &a, nullptr);
        }
    }
    if (topics) sysmem_freeptr(topics);
    *count = n;
}

void place(t_object* box, double a, double b, double c, double d) {
    if (!box) return;
    t_rect r{a, b, c, d};
    jbox_set_patching_rect((t_jbox*)box, &r);
}

// Stacks the levels, the topic row and the list from top to bottom. A level without lessons is
// hidden and takes no space; a shown one takes 46. With three levels y goes from 6 to 144, so with
// topics the list starts at 208 and in a view 600 high gets 392. rect and the levels must be up to
// date before the call.
void layout(t_lessonbrowser* x) {
    double W = x->rect[2], H = x->rect[3], y = 6;
    // Measured in the system font the header comments show in, so a header keeps one line.
    t_symbol* face = systemfontsym();
    juce::Font f = kelgfx::makeFont(face && face->s_name[0] ? face->s_name : "Arial", false, false, 14);
    for (int lv = 0; lv < 3; ++lv) {
        bool shown = !x->levels[lv]->empty();
        if (x->headers[lv]) jbox_set_hidden((t_jbox*)x->headers[lv], shown ? 0 : 1);
        if (!shown) continue;
        double tw = f.getStringWidth(juce::String::fromUTF8(s_headers[lv]->s_name));
        place(x->headers[lv], 15, y, tw + 5, 27);
        place(x->bars[lv], 20, y + 27, std::max(0.0, W - 20), 16);
        y += 46;
    }
    for (int lv = 0; lv < 3; ++lv)
        if (x->bars[lv]) jbox_set_hidden((t_jbox*)x->bars[lv], x->levels[lv]->empty() ? 1 : 0);
    long topics = 0;
    fill_topics(x, &topics);
    for (t_object* b : {x->topiclabel, x->topicmenu})
        if (b) jbox_set_hidden((t_jbox*)b, topics ? 0 : 1);
    double start = y + 24;
    if (topics) {
        place(x->topiclabel, 15, y + 24, 95, 20);
        place(x->topicmenu, 110, y + 23, 150, 20);
        start = y + 64;
    }
    place(x->list, 0, start, W, std::max(0.0, H - start));
    // Moving and hiding boxes would count as edits of the patcher, so the dirty mark is taken off
    // again at the end.
    if (x->patcher) jpatcher_set_dirty((t_jpatcher*)x->patcher, 0);
}

void list_refresh(t_lessonbrowser* x) {
    if (t_object* o = x->list ? jbox_get_object((t_jbox*)x->list) : nullptr) object_method(o, sym("refresh"));
}

// The full update after the lessons or their states have changed. rebuild_levels must come before
// layout, which hides the levels that it finds empty.
void browser_refresh(t_lessonbrowser* x) {
    filter(x);
    rebuild_levels(x);
    layout(x);
    list_refresh(x);
}

void read_rect(t_lessonbrowser* x) { kellesson::view_rect(x->view, x->rect); }

// Receives the notices of everything the browser is attached to: the end of its patcher or views,
// changed lesson states, the topic menu, the level bars, and the view's size and visibility.
void* lb_notify(t_lessonbrowser* x, t_symbol*, t_symbol* msg, void* sender, void* data) {
    if (msg == sym("free")) {
        if (sender == x->patcher) {
            if (x->view) object_detach_byptr(x, x->view);
            object_detach_byptr(x, x->patcher);
            // The boxes go with the patcher, so the pointers to them are dropped as well. With
            // view and patcher null, lb_free will not free them a second time. After object_free
            // the browser is gone, and nothing below may touch it.
            x->view = nullptr;
            x->patcher = nullptr;
            x->list = x->topiclabel = x->topicmenu = nullptr;
            for (auto& h : x->headers) h = nullptr;
            for (auto& b : x->bars) b = nullptr;
            object_free(x);
        } else if (sender == x->view) {
            x->view = nullptr;
        } else if (sender == x->ownerview) {
            x->ownerview = nullptr;
        }
        return nullptr;
    }
    if (msg == sym("lesson_status_changed")) {
        browser_refresh(x);
        return nullptr;
    }
    if (msg == sym("modified") && sender && sender == obj_of(x->topicmenu)) {
        t_symbol* chosen = object_attr_getsym(sender, sym("activename"));
        // The "All" entry is translated, so the chosen name is compared with its translation and
        // not with the English word.
        x->topic = !chosen || chosen == gensym_tr("All") ? empty() : chosen;
        filter(x);
        list_refresh(x);
        return nullptr;
    }
    if (int lv = level_of(x, sender); lv >= 0) {
        long over = object_attr_getlong(sender, sym("mouseover"));
        // mouseover is the index of the rectangle under the mouse, or -1 for none. It is checked
        // against the level's lessons because the notice does not carry the lesson itself.
        if (msg == sym("rectbar_click") && over != -1 && over < (long)x->levels[lv]->size())
            lesson_show((*x->levels[lv])[(size_t)over]);
        else if (msg == sym("rectbar_track")) {
            if (over == -1) remove_bubble(x);
            else show_bubble(x, lv, over);
        }
        return nullptr;
    }
    if (msg == sym("attr_modified") && sender == x->view) {
        // The notice's data is the changed attribute. It is checked for validity before it is
        // asked for its name.
        t_symbol* name = data && object_valid(data) ? (t_symbol*)object_method((t_object*)data, sym("getname")) : nullptr;
        if (name == sym("rect") || name == sym("visible")) {
            read_rect(x);
            layout(x);
            // A view that becomes visible gets its list filled again, while one that was just
            // resized or hidden needs only the layout.
            if (name == sym("visible") && object_attr_getchar(x->view, sym("visible"))) {
                filter(x);
                list_refresh(x);
            }
        }
    }
    return nullptr;
}

void* lb_makepatcherview(t_lessonbrowser* x, t_symbol* kind) {
    if (!kellesson::remake_view(&x->ob, x->patcher, x->view, kind)) return nullptr;
    read_rect(x);
    layout(x);
    return x->view;
}

// Answers with the lesson's state plus one, as the bars hold it. A level or index out of range
// gives 1, the same as a lesson in state 0.
void lb_getstate(t_lessonbrowser* x, long level, long index, long* out) {
    long s = 0;
    if (level >= 0 && level < 3 && index >= 0 && index < (long)x->levels[level]->size()) {
        lesson_status((*x->levels[level])[(size_t)index], nullptr, &s);
        if (out) *out = s + 1;
    } else if (out) {
        *out = 1;
    }
}

void lb_closesidebar(t_lessonbrowser* x) {
    // The owner view is asked first whether it knows the message, so a view without a sidebar is
    // left alone.
    if (x->ownerview && zgetfn(x->ownerview, sym("closesidebar"))) object_method(x->ownerview, sym("closesidebar"));
}

// The file browser window on the lessons category.
void lb_searchlessons(t_lessonbrowser*) {
    t_atom at;
    atom_setsym(&at, sym("#store/search/categories%3Alessons"));
    kel_showbrowserwindow(sym("pman"), sym("showunibrowser"), 1, &at);
}

// The browser's commands with their enablers.
const kellesson::Command<t_lessonbrowser> kCommands[] = {
    {"closesidebar", lb_closesidebar, [](t_lessonbrowser*) -> long { return 1; }},
    {"searchlessons", lb_searchlessons, [](t_lessonbrowser*) -> long { return 1; }},
    {"sidebarsearchbarenabler", [](t_lessonbrowser*) {}, [](t_lessonbrowser*) -> long { return 1; }},
    {"titleenabler", [](t_lessonbrowser*) {}, [](t_lessonbrowser*) -> long { return 1; }},
};
void* lb_updatecommand(t_lessonbrowser* x, t_symbol* s, long* handled) { return kellesson::update_command(kCommands, x, s, handled); }

// Builds the patcher with its boxes and fills it. The boxes are created off screen at -100 -100
// and get their places from layout, through the browser_refresh at the end. A box that could not
// be made stays null, and the code that uses it checks for that.
void* lb_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (t_lessonbrowser*)object_alloc(s_browser);
    if (!x) return nullptr;
    x->filtered = new std::vector<t_lesson*>();
    for (auto& l : x->levels) l = new std::vector<t_lesson*>();
    x->topic = empty();
    x->ownerview = ac > 0 && atom_gettype(av) == A_OBJ ? (t_object*)atom_getobj(av) : nullptr;
    x->rect[0] = 0, x->rect[1] = 0, x->rect[2] = 300, x->rect[3] = 600;
    // A second browser finds s_all already filled and shares the lessons instead of searching the
    // folders again.
    if (!s_all) lessonbrowser_findlessons();
    x->patcher = kellesson::tool_patcher(&x->ob, "@defrect 0 0 300 600 @title Lessons @presentation 0 @noedit 1 @toolbarid lessonbrowser");
    if (x->patcher) {
        t_jrgba off{};
        for (int lv = 0; lv < 3; ++lv) {
            x->headers[lv] = newobject_sprintf((t_jpatcher*)x->patcher, "@kelclass comment @fontsize 14 @patching_rect -100 -100 10 10");
            if (x->headers[lv]) {
                // The header texts carry their quotes, so each sets as one symbol.
                std::string t = s_headers[lv]->s_name;
                if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
                jbox_settext((t_jbox*)x->headers[lv], t.c_str());
                t_jrgba c{1, 1, 1, 1};
                jcolor_getcolor(sym("kelwindow_posttext"), &c, &off);
                object_attr_setcolor(jbox_get_object((t_jbox*)x->headers[lv]), sym("textcolor"), &c);
            }
        }
        for (auto& b : x->bars) {
            b = newobject_sprintf((t_jpatcher*)x->patcher, "@kelclass lessonlevelbar @patching_rect -100 -100 10 16");
            // Makes the bar's clicks and mouse tracking arrive in lb_notify, where level_of
            // compares the sender with the same obj_of result.
            if (t_object* o = obj_of(b)) object_attach_byptr_register(x, o, sym("box"));
        }
        x->topiclabel = newobject_sprintf((t_jpatcher*)x->patcher, "@kelclass comment @fontsize 12 @patching_rect -100 -100 10 10");
        if (x->topiclabel) {
            jbox_settext((t_jbox*)x->topiclabel, str_tr("Topic:"));
            t_jrgba c{1, 1, 1, 1};
            jcolor_getcolor(sym("kelwindow_posttext"), &c, &off);
            object_attr_setcolor(obj_of(x->topiclabel), sym("textcolor"), &c);
        }
        x->topicmenu = newobject_sprintf((t_jpatcher*)x->patcher, "@kelclass lessontopicmenu @patching_rect -100 -100 10 10");
        if (t_object* o = obj_of(x->topicmenu)) object_attach_byptr_register(x, o, sym("box"));
        x->list = newobject_sprintf((t_jpatcher*)x->patcher, "@kelclass lessonlist @patching_rect 0 0 300 400");
        // Links the list box back to the browser; without this, rows_of finds no rows.
        if (t_object* o = x->list ? jbox_get_object((t_jbox*)x->list) : nullptr) object_attr_setobj(o, sym("browser"), x);
    }
    // The lesson_status_changed notices come through this object, including the one that
    // harvest_now sends after it has replaced the lessons. Without it the browser would keep
    // pointers to freed lessons.
    object_attach_byptr_register(x, lesson_getheadmaster(), sym("nobox"));
    browser_refresh(x);
    return x;
}

// Each pointer is cleared and detached before its object is freed, so that the end of the view or
// patcher does not come back into lb_notify and free the browser again. The vectors go last,
// because the list box in the patcher reads filtered until it is gone.
void lb_free(t_lessonbrowser* x) {
    remove_bubble(x);
    object_detach_byptr(x, lesson_getheadmaster());
    if (x->view) {
        t_object* v = x->view;
        x->view = nullptr;
        object_detach_byptr(x, v);
        object_free(v);
    }
    if (t_object* p = x->patcher) {
        x->patcher = nullptr;
        object_detach_byptr(x, p);
        object_free(p);
    }
    delete x->filtered;
    for (auto& l : x->levels) delete l;
}

// ---- the list box's class ----

t_lessonlist* L(t_object* o) { return o && s_list && object_class(o) == s_list ? (t_lessonlist*)o : nullptr; }
std::vector<t_lesson*>* rows_of(t_lessonlist* x) {
    t_lessonbrowser* b = B(x->browser);
    return b ? b->filtered : nullptr;
}

void* ll_new(t_symbol*, long ac, t_atom* av) {
    return kellesson::new_box<t_lessonlist>(s_list, 0x43, ac, av,
                                            [](t_lessonlist* x) { x->views = new t_viewcomponents<LessonListComponent>(); });
}
// The components call back into this box through their model, so they are deleted here, while the
// box's memory still exists.
void ll_free(t_lessonlist* x) {
    jbox_free(&x->box);
    delete x->views;
    x->views = nullptr;
    x->component = nullptr;
}
void* ll_newpatcherview(t_lessonlist* x, t_object* view) {
    auto c = std::make_unique<LessonListComponent>(x);
    c->setVisible(true);
    // views keeps the component alive and component is a plain pointer to it. With several views
    // it is the one made last, and ll_refresh and ll_repaintrow reach that one.
    x->component = x->views->put(view, std::move(c));
    if (view && zgetfn(view, sym("setcontainedcomponent")))
        object_method(view, sym("setcontainedcomponent"), x, (juce::Component*)x->component);
    return (void*)1;
}
void* ll_freepatcherview(t_lessonlist*, t_object*) { return nullptr; }
void* ll_nothing(t_lessonlist*, t_object*) { return nullptr; }
void* ll_notify(t_lessonlist* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    return jbox_notify(&x->box, s, msg, sender, data);
}
void ll_refresh(t_lessonlist* x) {
    if (x->component) x->component->updateList();
}
void ll_repaintrow(t_lessonlist* x, long row) {
    if (x->component) x->component->getListBox().repaintRow((int)row);
}
void ll_itemclicked(t_lessonlist* x, long row, long, long) {
    std::vector<t_lesson*>* rows = rows_of(x);
    if (rows && row >= 0 && row < (long)rows->size()) lesson_show((*rows)[(size_t)row]);
}
void ll_getitemcount(t_lessonlist* x, long* n) {
    std::vector<t_lesson*>* rows = rows_of(x);
    if (n) *n = rows ? (long)rows->size() : 0;
}
// Fills in one row for LessonList::getItem. Each out pointer may be null. It returns 0 and writes
// nothing when the row is out of range or the box has no browser.
long ll_getitem(t_lessonlist* x, long row, t_jsurface** cover, t_symbol** title, const char** desc, t_symbol** status,
                const char** date, long* state, long* isnew) {
    std::vector<t_lesson*>* rows = rows_of(x);
    if (!rows || row < 0 || row >= (long)rows->size()) return 0;
    t_lesson* l = (*rows)[(size_t)row];
    // Shared by all list boxes and overwritten by the next call, so the caller must copy the
    // description and date at once, as getItem does.
    static std::string s_desc, s_date;
    if (cover) *cover = cover_of(l);
    if (title) *title = l->title;
    char buf[2048];
    if (l->estimatedtime) snprintf_tr(buf, sizeof buf, str_tr("%s (%ld minutes)"), l->description, l->estimatedtime);
    else snprintf(buf, sizeof buf, "%s", l->description);
    s_desc = buf;
    if (desc) *desc = s_desc.c_str();
    long st = 0;
    t_datetime when{};
    long dated = lesson_status(l, &when, &st);
    if (status) *status = lesson_statetext(st);
    s_date.clear();
    if (dated) {
        // juce::Time counts months from 0, so a month of 3 is passed as 2 to mean March. The text
        // has date and time, without seconds, on a 12 hour clock. A lesson without a date leaves
        // an empty string, and the row then shows the status alone.
        juce::Time t(when.year, when.month - 1, when.day, when.hour, when.minute);
        s_date = t.toString(true, true, false, false).toStdString();
    }
    if (date) *date = s_date.c_str();
    if (state) *state = st;
    if (isnew) *isnew = l->isnew;
    return 1;
}

// The cast goes through a plain function pointer type, so that functions with quite different
// signatures can be handed to the class calls. The compiler therefore can't check a method's
// arguments against its callers.
#define WM(fn) ((method)(void (*)(void))(fn))

} // namespace

KEL_API t_linklist* lessonbrowser_alllessons(void) {
    // A fresh list of the lessons in order (the caller frees the list, not the lessons).
    t_linklist* l = linklist_new();
    linklist_flags(l, OBJ_FLAG_DATA);
    if (s_all)
        for (t_lesson* x : *s_all) linklist_append(l, x);
    return l;
}

// load_known must run first so that add_lesson can tell new lessons from known ones. The lessons
// are added to those already in s_all; a fresh start needs lessonbrowser_cleanup before, as in
// harvest_now.
t_linklist* lessonbrowser_findlessons_in(const std::vector<short>& folders) {
    load_known();
    if (!s_all) s_all = new std::vector<t_lesson*>();
    for (short f : folders) scan(f);
    return lessonbrowser_alllessons();
}

KEL_API t_linklist* lessonbrowser_findlessons(void) {
    std::vector<short> ids;
    if (t_linklist* folders = packages_createsubpathlist("lessons", 1)) {
        long n = (long)linklist_getsize(folders);
        // The list holds folder ids stored in its pointers, so each is cast back through intptr_t
        // to a short.
        for (long i = 0; i < n; ++i) ids.push_back((short)(intptr_t)linklist_getindex(folders, i));
        object_free(folders);
    }
    return lessonbrowser_findlessons_in(ids);
}

KEL_API long lessonbrowser_openfirst(void) {
    if (!s_all) lessonbrowser_findlessons();
    if (!s_all || s_all->empty()) return 0;
    lesson_show(s_all->front());
    return 1;
}

// Frees the lessons and their covers and sets both globals back to null, so that the next search
// starts from nothing. Browsers still point at the freed lessons afterwards, so a
// lesson_status_changed notice has to follow, as harvest_now sends it.
KEL_API void lessonbrowser_cleanup(void) {
    if (s_all) {
        // An open lesson stays (its player and working patcher point at it), as one opened
        // from its file does; the next harvest finds its file again.
        for (t_lesson* l : *s_all)
            if (!l->workpatcher) object_free(l);
        delete s_all;
        s_all = nullptr;
    }
    if (s_covers) {
        long n = 0;
        t_symbol** keys = nullptr;
        hashtab_getkeys(s_covers, &n, &keys);
        for (long i = 0; i < n; ++i) {
            t_object* s = nullptr;
            if (hashtab_lookup(s_covers, keys[i], &s) == KEL_ERR_NONE && s) jgraphics_surface_destroy((t_jsurface*)s);
        }
        if (keys) sysmem_freeptr(keys);
        object_free(s_covers);
        s_covers = nullptr;
    }
}

// Adds the lessons found now to those known before and never drops one: with a and b known and b
// and c found, a, b and c are saved. A lesson from a package that is off for a while is thus not
// new again when it returns.
KEL_API void lessonbrowser_saveknownlessons(void) {
    if (!s_known) s_known = dictionary_new();
    if (s_all)
        for (t_lesson* l : *s_all)
            if (l->identifier != empty()) {
                // Taking the entry out first leaves a single entry for an identifier that is
                // already known or is shared by two lessons.
                dictionary_deleteentry(s_known, l->identifier);
                dictionary_appendlong(s_known, l->identifier, 1);
            }
    t_dictionary* prefs = simpleprefs_dictionary();
    if (!prefs) return;
    dictionary_deleteentry(prefs, sym("knownlessons"));
    // The preferences get a copy of their own, so load_known can free s_known later without
    // touching what is stored there.
    dictionary_appenddictionary(prefs, sym("knownlessons"), (t_object*)copy_known(s_known));
    simpleprefs_flush();
}

KEL_API void lessonbrowser_harvestlessons(void) {
    // Has to come first, since it creates s_global, the receiver of the deferred call.
    lessonbrowser_initclass();
    defer(s_global, (method)harvest_now, nullptr, 0, nullptr);
}

KEL_API void lessonbrowser_initclass(void) {
    if (s_browser) return;
    lesson_initclass();
    lessonbrowser_boxes_initclass();
    const char* headers[3] = {"\"Getting Started with Kel\"", "\"Building Projects\"", "\"Specialized Topics\""};
    // The quotes are part of the translation key and may be in the result. lb_new strips them for
    // display, whereas layout measures the text with them, which leaves a header slightly more
    // room than it needs.
    for (int i = 0; i < 3; ++i) s_headers[i] = gensym_tr(headers[i]);
    t_class* c = class_new("lessonbrowser", WM(lb_new), WM(lb_free), (long)sizeof(t_lessonbrowser), nullptr, A_GIMME, 0);
    class_addmethod(c, WM(lb_notify), "notify", A_CANT, 0);
    class_addmethod(c, WM(lb_makepatcherview), "makepatcherview", A_CANT, 0);
    class_addmethod(c, WM(lb_getstate), "getstate", A_CANT, 0);
    class_addmethod(c, WM(browser_refresh), "refresh", 0);
    class_addmethod(c, WM(lb_updatecommand), "updatecommand", A_CANT, 0);
    kellesson::add_commands<t_lessonbrowser, kCommands>(c);
    class_addattr(c, attr_offset_new("view", sym("object"), ATTR_SET_OPAQUE_USER, nullptr, nullptr, offsetof(t_lessonbrowser, view)));
    class_addattr(c, attr_offset_new("ownerpatcherview", sym("object"), 0, nullptr, nullptr, offsetof(t_lessonbrowser, ownerview)));
    class_register(sym("nobox"), c);
    s_browser = c;

    t_class* l = class_new("lessonlist", WM(ll_new), WM(ll_free), (long)sizeof(t_lessonlist), nullptr, A_GIMME, 0);
    class_setflags(l, class_getflags(l) | CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(l, 0);
    class_addmethod(l, WM(ll_notify), "notify", A_CANT, 0);
    class_addmethod(l, WM(ll_nothing), "patcherview_vis", A_CANT, 0);
    class_addmethod(l, WM(ll_nothing), "patcherview_invis", A_CANT, 0);
    class_addmethod(l, WM(ll_freepatcherview), "freepatcherview", A_CANT, 0);
    class_addmethod(l, WM(ll_newpatcherview), "newpatcherview", A_CANT, 0);
    class_addmethod(l, WM(ll_refresh), "refresh", 0);
    class_addmethod(l, WM(ll_repaintrow), "repaintrow", A_CANT, 0);
    class_addmethod(l, WM(ll_itemclicked), "itemclicked", A_CANT, 0);
    class_addmethod(l, WM(ll_getitemcount), "getitemcount", A_CANT, 0);
    class_addmethod(l, WM(ll_getitem), "getitem", A_CANT, 0);
    class_attr_addattr_parse(l, "patching_rect", "default", sym("float64"), 0, "0 0 100 100");
    class_addattr(l, attr_offset_new("browser", sym("object"), 0, nullptr, nullptr, offsetof(t_lessonlist, browser)));
    class_register(sym("box"), l);
    s_list = l;

    t_class* g = class_new("lessonbrowserglobal", nullptr, nullptr, (long)sizeof(t_object), nullptr, 0);
    class_register(sym("nobox"), g);
    s_global = (t_object*)object_alloc(g);
}

// The browser made for a patcher view's drawer, and its drawer view.
KEL_API t_object* lessonbrowser_new(t_object* ownerview) {
    lessonbrowser_initclass();
    t_atom a;
    atom_setobj(&a, ownerview);
    // The owner view travels as the single argument, which lb_new stores as ownerview. Without an
    // owner the argument count is 0.
    return (t_object*)object_new_typed(sym("nobox"), sym("lessonbrowser"), ownerview ? 1 : 0, &a);
}
// The browser's list box and a level's header box, for the tests.
KEL_API t_object* lessonbrowser_listbox(t_object* browser) {
    t_lessonbrowser* x = B(browser);
    return x && x->list ? jbox_get_object((t_jbox*)x->list) : nullptr;
}
KEL_API t_object* lessonbrowser_header(t_object* browser, long level) {
    t_lessonbrowser* x = B(browser);
    return x && level >= 0 && level < 3 ? x->headers[level] : nullptr;
}
KEL_API t_object* lessonbrowser_levelbar(t_object* browser, long level) {
    t_lessonbrowser* x = B(browser);
    return x && level >= 0 && level < 3 ? x->bars[level] : nullptr;
}
KEL_API t_object* lessonbrowser_topicmenu(t_object* browser) {
    t_lessonbrowser* x = B(browser);
    return x ? x->topicmenu : nullptr;
}
KEL_API long lessonbrowser_bubbleshowing(t_object* browser) {
    t_lessonbrowser* x = B(browser);
    return x && x->bubble && x->bubble->isVisible();
}
// Paints one row of a list box into an image of that size (the bench and the tests).
juce::Image lessonlist_paintrow(t_object* listbox, int row, int width, int height, int hovered) {
    juce::Image img(juce::Image::ARGB, width, height, true);
    t_lessonlist* x = L(listbox);
    if (!x) return img;
    // A model of its own is enough to paint, so no view or component is needed and the hover state
    // of a visible list stays as it is. The play button appears when hovered equals row. An object
    // that is not a list box gives a fully transparent image.
    LessonList model(x);
    model.hovered = hovered;
    juce::Graphics g(img);
    model.paintListBoxItem(row, g, width, height, false);
    return img;
}
