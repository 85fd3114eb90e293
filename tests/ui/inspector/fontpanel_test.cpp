// The font panel object over a recording glue (the panel's show, visibility and
// selection, and the toolkit's fixed-width test): targets follow the active window,
// picks change the targets (boxes in one "changefont" step), the panel hears mixed
// selections, client windows, and the recent and favourite font files.
#include "tests/ui/inspector/inspector_env.h"

#include "files/kel_fileformat.h"
#include "patcher/kel_controller.h"

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace kinsp;
namespace fs = std::filesystem;

// ---- the recording glue ----
namespace {
// Holds what the panel was last told to display. The colour argument is not kept, so these tests
// cannot check it.
struct Selection {
    std::string name;
    long fixed = 0, multiple = 0;
    double size = 0;
};
bool g_visible = false;
std::vector<std::string> g_calls;
// Fixture does not reset this, so a value from an earlier test stays until the panel sends a new
// selection.
Selection g_last;
} // namespace

extern "C" {
// C linkage lets the panel's calls bind to these functions by their plain names.
void cocoa_utils_fontpanel_show(long show) {
    g_visible = show != 0;
    g_calls.push_back(show ? "show" : "hide");
}
long cocoa_utils_fontpanel_isvisible(void) { return g_visible ? 1 : 0; }
// A null name is stored as an empty string, because std::string cannot be built from null. The
// fixed flag is echoed back as the result.
long cocoa_utils_fontpanel_setselection(const char* name, const t_jrgba*, long fixed, long multiple, double size) {
    g_last = {name ? name : "", fixed, multiple, size};
    g_calls.push_back("select " + g_last.name);
    return fixed;
}
// The match is on the text "Mono", case included: "Liberation Mono" gives 1, "DejaVu Serif" and
// null give 0.
long jfont_isfixedwidth(const char* name) { return name && std::strstr(name, "Mono") ? 1 : 0; }
const char* jfont_get_default_fixedwidth_name(void) { return "DejaVu Sans Mono"; }
}

namespace {

// gensym returns the same pointer for the same text, so the tests can compare symbols with
// EXPECT_EQ.
t_symbol* S(const char* s) { return gensym(s); }

// The application object as the font panel sees it.
struct App {
    // The header must stay the first member here and in View and Wind, because their pointers are
    // cast to and from t_object*.
    t_object ob;
    t_object* activewindow;
    t_symbol* fontname;
    float fontsize;
    char fontface;
    // Belongs to color: the array attribute is registered with the offsets of both, and this one
    // holds the number of elements.
    long colorcount;
    double color[4];
    t_atom_long quitting;
};

// A patcher view stand-in: its font targets are what the test says.
struct View {
    t_object ob;
    t_object* sel;   // unused storage for the attribute
    // A pointer, because object_alloc knows a size and runs no C++ constructor. The vector belongs
    // to Fixture.
    std::vector<t_object*>* targets;
};
// Getter behind the view's "fonttarget": it copies the current vector into atoms at every read, so
// a change of targets needs no further step here.
t_kel_err view_targets(View* x, t_attr*, long* ac, t_atom** av) {
    char alloc = 0;
    long n = (long)x->targets->size();
    // At least one atom is requested, so an empty selection still yields an array: with n = 0 one
    // atom is requested, the loop writes nothing and the count goes back to 0.
    if (atom_alloc_array(n ? n : 1, ac, av, &alloc)) return KEL_ERR_OUTOFMEM;
    for (long i = 0; i < n; ++i) atom_setobj(*av + i, (*x->targets)[(size_t)i]);
    *ac = n;
    return KEL_ERR_NONE;
}

struct Wind {
    t_object ob;
    t_object* assoc;
};
void* wind_getassoc(Wind* x) { return x->assoc; }

t_object* app() { return (t_object*)S("kel")->s_thing; }

// Runs once per process. The application object made here outlives every Fixture, so its attribute
// values carry over from one test to the next.
void make_classes() {
    static bool done = false;
    if (done) return;
    done = true;
    t_class* a = class_new("kitest_app", nullptr, nullptr, sizeof(App), nullptr, 0);
    class_addattr(a, attr_offset_new("activewindow", S("object"), 0, nullptr, nullptr, offsetof(App, activewindow)));
    class_addattr(a, attr_offset_new("fontpanelfontname", S("symbol"), 0, nullptr, nullptr, offsetof(App, fontname)));
    class_addattr(a, attr_offset_new("fontpanelfontsize", S("float32"), 0, nullptr, nullptr, offsetof(App, fontsize)));
    class_addattr(a, attr_offset_new("fontpanelfontface", S("char"), 0, nullptr, nullptr, offsetof(App, fontface)));
    class_addattr(a, attr_offset_array_new("fontpanelfontcolor", S("float64"), 4, 0, nullptr, nullptr, offsetof(App, colorcount),
                                           offsetof(App, color)));
    class_addattr(a, attr_offset_new("quitting", S("long"), 0, nullptr, nullptr, offsetof(App, quitting)));
    class_register(S("nobox"), a);
    // Fixture asks for the panel after this binding, so the application object can already be
    // found through the symbol then.
    S("kel")->s_thing = (t_object*)object_alloc(a);
    t_class* v = class_new("patcherview", nullptr, nullptr, sizeof(View), nullptr, 0);
    // The value comes from view_targets, so the attribute has no storage and its offset of 0 is
    // not a field.
    class_addattr(v, attr_offset_new("fonttarget", S("object"), ATTR_FLAG_READONLY, (method)view_targets, nullptr, 0));
    // Exists so that select() has an attribute object to send with its notice; the boxes
    // themselves travel through "fonttarget".
    class_addattr(v, attr_offset_new("selectedboxes", S("object"), 0, nullptr, nullptr, offsetof(View, sel)));
    class_register(S("nobox"), v);
    t_class* w = class_new("kitest_wind", nullptr, nullptr, sizeof(Wind), nullptr, 0);
    // A_CANT marks a method called directly from C with raw pointers, not one reached through a
    // typed message.
    class_addmethod(w, (method)wind_getassoc, "getassoc", A_CANT, 0);
    class_register(S("nobox"), w);
    // Instances are a bare header, so the font attributes and messages the second test uses come
    // from the initclass call and not from fields declared here.
    t_class* client = class_new("kitest_client", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    fontpanel_clientwindow_initclass(client, 0);
    class_register(S("nobox"), client);
}

struct Fixture {
    Fixture() {
        init();
        make_classes();
        fontpanel_getinstance();
        // Cleared after the panel exists, so glue calls made while it is being created do not
        // count for the test.
        g_calls.clear();
        g_visible = false;
        view = (View*)object_alloc(class_findbyname(S("nobox"), S("patcherview")));
        view->targets = &targets;
        wind = (Wind*)object_alloc(class_findbyname(S("nobox"), S("kitest_wind")));
        wind->assoc = (t_object*)view;
    }
    ~Fixture() {
        // The application outlives this window, so it must let go of the pointer before the window
        // is freed. The targets vector is destroyed after this body, hence after the view that
        // points to it.
        object_attr_setobj(app(), S("activewindow"), nullptr);
        object_free(wind);
        object_free(view);
    }
    // The view's selection changes, as a view announces it.
    void select(std::vector<t_object*> boxes) {
        // The vector changes before the notice goes out, because a listener may read "fonttarget"
        // while it handles the notice.
        targets = std::move(boxes);
        object_notify(view, S("attr_modified"), object_attr_get(view, S("selectedboxes")));
    }
    // Goes through the attribute instead of the field, so that watchers of the application are
    // notified. Null means no active window.
    void activate(t_object* w) { object_attr_setobj(app(), S("activewindow"), w); }
    std::vector<t_object*> targets;
    View* view = nullptr;
    Wind* wind = nullptr;
};

// Boxes 1 and 2 agree in font and size, while box 3 differs in size (14 against 12). That gives a
// uniform and a mixed selection from one patcher.
const char* kBoxes = R"({"patcher":{"boxes":[
 {"box":{"kelclass":"newobj","text":"kitest_thing","id":"obj-1","patching_rect":[10,10,60,22],"fontname":"DejaVu Sans","fontsize":12.0}},
 {"box":{"kelclass":"newobj","text":"kitest_thing","id":"obj-2","patching_rect":[10,50,60,22],"fontname":"DejaVu Sans","fontsize":12.0}},
 {"box":{"kelclass":"newobj","text":"kitest_thing","id":"obj-3","patching_rect":[10,90,60,22],"fontname":"DejaVu Sans","fontsize":14.0}}]}})";

t_symbol* fontname(t_jpatcher* p, int i) { return object_attr_getsym(box(p, i), S("fontname")); }

} // namespace

TEST(FontPanel, TargetsFollowTheActiveWindowAndPicksChangeBoxesInOneStep) {
    Fixture f;
    t_jpatcher* p = kptest::load_string(kBoxes);
    t_object* ctl = jpatcher_get_controller(p);
    f.targets = {(t_object*)box(p, 1), (t_object*)box(p, 2)};
    cocoa_utils_fontpanel_show(1);
    f.activate((t_object*)f.wind);
    EXPECT_EQ(g_last.name, "DejaVu Sans") << "the panel shows the targets' font";
    EXPECT_EQ(g_last.multiple, 0);
    // Taken before the pick: a different serial afterwards shows that an undo step was added.
    long serial = jpatchercontroller_topserialnumber(ctl);
    object_attr_setsym(app(), S("fontpanelfontname"), S("DejaVu Serif"));
    EXPECT_EQ(fontname(p, 1), S("DejaVu Serif"));
    EXPECT_EQ(fontname(p, 2), S("DejaVu Serif"));
    EXPECT_EQ(fontname(p, 3), S("DejaVu Sans")) << "not a target";
    // Must stop the test on failure, since the undo below would otherwise take back something
    // other than this pick.
    ASSERT_NE(jpatchercontroller_topserialnumber(ctl), serial);
    EXPECT_NE(std::string(jpatchercontroller_topundoname(ctl)).find("changefont"), std::string::npos)
        << jpatchercontroller_topundoname(ctl);
    jpatchercontroller_undo(ctl);
    EXPECT_EQ(fontname(p, 1), S("DejaVu Sans")) << "one undo takes back both";
    EXPECT_EQ(fontname(p, 2), S("DejaVu Sans"));
    // The same font again on boxes that all have it: no step.
    jpatchercontroller_redo(ctl);
    // Read again after the redo, which has put DejaVu Serif back on both boxes and may have
    // changed the top step.
    serial = jpatchercontroller_topserialnumber(ctl);
    object_attr_setsym(app(), S("fontpanelfontname"), S("DejaVu Serif"));
    EXPECT_EQ(jpatchercontroller_topserialnumber(ctl), serial) << "nothing differed: no undo step";
    // The selection moves: the targets follow.
    f.select({(t_object*)box(p, 2), (t_object*)box(p, 3)});
    // The names differ by now as well: the redo left box 2 with DejaVu Serif, while box 3 still
    // has DejaVu Sans.
    EXPECT_EQ(g_last.multiple, 1) << "sizes 12 and 14: a mixed selection";
    object_attr_setfloat(app(), S("fontpanelfontsize"), 20);
    EXPECT_EQ(object_attr_getfloat(box(p, 3), S("fontsize")), 20);
    EXPECT_EQ(object_attr_getfloat(box(p, 1), S("fontsize")), 12);
    // No active window: no targets.
    f.activate(nullptr);
    // Box 3 keeps the 20 from the earlier pick, which shows that 30 reached no box.
    object_attr_setfloat(app(), S("fontpanelfontsize"), 30);
    EXPECT_EQ(object_attr_getfloat(box(p, 3), S("fontsize")), 20);
    object_attr_setlong(app(), S("quitting"), 1);
    EXPECT_FALSE(g_visible) << "quitting hides the panel";
    // Put back because later tests share this application object.
    object_attr_setlong(app(), S("quitting"), 0);
    object_free(p);
}

TEST(FontPanel, ClientWindowsAreTheirOwnTargetAndHearTheChange) {
    Fixture f;
    t_object* client = (t_object*)object_alloc(class_findbyname(S("nobox"), S("kitest_client")));
    fontpanel_clientwindow_setfontinfo(client, S("DejaVu Sans"), 1, 11);
    t_symbol* name = nullptr;
    double size = 0;
    long face = 0;
    EXPECT_EQ(fontpanel_clientwindow_getfontinfo(client, &name, &size, &face), 1);
    EXPECT_EQ(name, S("DejaVu Sans"));
    EXPECT_EQ(size, 11);
    EXPECT_EQ(object_attr_getobj(client, S("fonttarget")), client);
    EXPECT_EQ(object_attr_getlong(client, S("fontpanel_isclientwindow")), 1);
    // A setter reports success with 0, so a nonzero result means the write was refused.
    EXPECT_NE(object_attr_setlong(client, S("fontpanel_isclientwindow"), 0), 0) << "cannot be set";
    double four[4] = {};
    EXPECT_EQ(object_attr_getdouble_array(client, S("fontcolor"), 4, four), 4) << "a colour is four numbers";
    // Show Fonts from the client: the panel shows and follows it.
    t_atom rv;
    object_method_typed(client, S("showfontpanel"), 0, nullptr, &rv);
    EXPECT_EQ(atom_getlong(&rv), 1);
    EXPECT_TRUE(g_visible);
    EXPECT_EQ(g_last.name, "DejaVu Sans");
    // No window is active yet, so the pick reaches the client because "showfontpanel" made it the
    // panel's target.
    object_attr_setsym(app(), S("fontpanelfontname"), S("DejaVu Sans Mono"));
    EXPECT_EQ(object_attr_getsym(client, S("fontname")), S("DejaVu Sans Mono"));
    t_dictionary* recent = fontpanel_getrecent(0);
    EXPECT_TRUE(dictionary_hasentry(recent, S("DejaVu Sans Mono"))) << "a picked font is recent";
    // Activating the client's own window keeps following it.
    f.wind->assoc = client;
    f.activate((t_object*)f.wind);
    object_attr_setfloat(app(), S("fontpanelfontsize"), 15);
    EXPECT_EQ(object_attr_getfloat(client, S("fontsize")), 15);
    object_method_typed(client, S("hidefontpanel"), 0, nullptr, &rv);
    EXPECT_FALSE(g_visible);
    // The window still refers to the client, so it is deactivated before the client is freed.
    f.activate(nullptr);
    object_free(client);
}

TEST(FontPanel, RecentAndFavouriteFontsRoundTrip) {
    Fixture f;
    fontpanel_addrecent(S("DejaVu Serif"));
    fontpanel_addrecent(S("DejaVu Serif"));
    fontpanel_addrecent(S(""));
    fontpanel_addfavorite(S("DejaVu Sans Mono"));
    t_dictionary* recent = fontpanel_getrecent(0);
    // Earlier tests in the same process may have left recent fonts, so the count is compared with
    // itself and not with a fixed number.
    long before = (long)dictionary_getentrycount(recent);
    fontpanel_addrecent(S("DejaVu Serif"));
    EXPECT_EQ((long)dictionary_getentrycount(recent), before) << "a name already there changes nothing";
    t_dictionary* fixed1 = fontpanel_getrecent(1);
    EXPECT_FALSE(dictionary_hasentry(fixed1, S("DejaVu Serif")));
    t_dictionary* fixed2 = fontpanel_getrecent(1);
    // The second test leaves DejaVu Sans Mono among the recent fonts. When this test runs alone
    // the name may be missing there, and the second half of the condition accepts that.
    EXPECT_TRUE(dictionary_hasentry(fixed2, S("DejaVu Sans Mono")) || !dictionary_hasentry(recent, S("DejaVu Sans Mono")));
    EXPECT_FALSE(dictionary_hasentry(fixed2, S("DejaVu Serif"))) << "a fresh copy, made again from the recent fonts";
    // "DejaVu Serif" fails the glue's "Mono" test and is replaced by the default name; "Liberation
    // Mono" passes and comes back unchanged.
    EXPECT_EQ(fontpanel_enforce_fixedwidth(S("DejaVu Serif")), S("DejaVu Sans Mono"));
    EXPECT_EQ(fontpanel_enforce_fixedwidth(S("Liberation Mono")), S("Liberation Mono"));
    // Has to come before the reads below, which need both lists on disk.
    fontpanel_shutdown();
    std::string dir = prefs_folder();
    std::string r = kptest::read_file(dir + "/recentfonts.kelfonts");
    std::string fav = kptest::read_file(dir + "/favoritefonts.kelfonts");
    EXPECT_NE(r.find("\"DejaVu Serif\" : \"\""), std::string::npos) << r;
    EXPECT_NE(fav.find("\"DejaVu Sans Mono\" : \"\""), std::string::npos) << fav;
    t_dictionary* back = nullptr;
    short path = 0;
    preferences_path("", 1, &path);
    // The file is found by its name plus the folder's path id. A failed read would leave the
    // dictionary null, hence the ASSERT.
    ASSERT_EQ(dictionary_read("favoritefonts.kelfonts", path, &back), 0);
    EXPECT_TRUE(dictionary_hasentry(back, S("DejaVu Sans Mono")));
    object_free(back);
    // The application's "favoritefont" adds to the same list.
    kel_favoritefont(app(), S("DejaVu Serif"));
    // This runs after fontpanel_shutdown, so the favourites must be usable again by then.
    EXPECT_TRUE(dictionary_hasentry(fontpanel_getfavorites(), S("DejaVu Serif")));
}
