// The "calendargrid" box: month arithmetic by the Gregorian calendar, the cells of a month
// with either first weekday, the model's day states and menus, the arrows' limits (January
// 2009 and today's month) with their grown hit rectangles, and its painting in theme colours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "data/kel_dates.h"
#include "files/kel_path.h"
#include "tests/ui/view/view_fixture.h"
#include "ui/widgets/controls/kel_controls.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/widgets/interaction/kel_popupmenu.h"
#include "ui/widgets/interface/kel_interface.h"

using namespace viewtest;

namespace {

// A model: day states by day of month, a menu for days it lists, the chosen items kept.
struct Model {
    // The methods below receive this same address as a Model*, while model_new hands it out as a
    // t_object*, so the object header must stay the first field.
    t_object ob;
};
// Indexed directly by day of month, so 32 slots are needed for day 31 and slot 0 stands for no
// day. The state is file-wide because the class methods know nothing of the fixture, so SetUp has
// to zero it for each test.
std::vector<long> s_states(32, 0);
bool s_givemenu = true;
int s_menucalls = 0;
// Year, month and day as the grid passed them at the last request. SetUp does not reset these, so
// read them only after s_menucalls shows that a request came.
int s_menudate[3] = {0, 0, 0};
std::vector<long> s_results;

// The day arrives by value in a pointer-sized argument and the answer leaves through out. Year and
// month are ignored, so a state set for day 1 would also be given for the next month's 1st if the
// grid asked about it; the tests use this to show that it does not ask.
void* model_getdaystate(Model*, void* y, void* m, void* d, long* out) {
    long day = (long)(t_atom_long)d;
    (void)y;
    (void)m;
    *out = day >= 0 && day < 32 ? s_states[(size_t)day] : 0;
    return nullptr;
}
// The call is counted before the refusal, so a test can tell a model that was asked and gave no
// menu from one that was never asked. On refusal *out is left as the caller set it.
void* model_calendarmenu(Model*, int32_t* date, t_jpopupmenu** out) {
    ++s_menucalls;
    for (int i = 0; i < 3; ++i) s_menudate[i] = date[i];
    if (!s_givemenu) return nullptr;
    t_jpopupmenu* m = jpopupmenu_create();
    // The ids are neither positions in the menu nor 0, which stands for a dismissed menu. Choosing
    // "Show" must therefore bring back 8, not its index 1.
    jpopupmenu_additem(m, 7, "Open", nullptr, 0, 0, nullptr);
    jpopupmenu_additem(m, 8, "Show", nullptr, 0, 0, nullptr);
    *out = m;
    return nullptr;
}
// Keeps each id in a list, not just the last one, so the tests can check how many results came
// back as well as their value.
void* model_menuresult(Model*, void* id) {
    s_results.push_back((long)(t_atom_long)id);
    return nullptr;
}
// The static initialiser runs once per process, so the class is registered a single time however
// many tests ask for a model. Each call allocates a new object that the caller must free.
t_object* model_new() {
    static t_class* c = [] {
        t_class* k = class_new("calendartest_model", nullptr, nullptr, sizeof(Model), nullptr, 0);
        class_addmethod(k, (method)model_getdaystate, "getdaystate", A_CANT, 0);
        class_addmethod(k, (method)model_calendarmenu, "calendarmenu", A_CANT, 0);
        class_addmethod(k, (method)model_menuresult, "menuresult", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return (t_object*)object_alloc(c);
}

int s_answer = 0;
juce::Rectangle<int> s_menuarea;
t_calendargrid* s_shown = nullptr;
// -2 is neither a cell index nor -1, the value for no highlight, so finding it unchanged proves
// that the answer function did not run.
long s_highlightwhileshown = -2;
// Stands in for the user's choice and runs at the moment the menu would be on screen. That is the
// one chance to sample the highlight, which is back at -1 by the time calendargrid_mousedown
// returns.
int answer(juce::PopupMenu&, const juce::PopupMenu::Options& o) {
    s_menuarea = o.getTargetScreenArea();
    if (s_shown) s_highlightwhileshown = s_shown->highlight;
    return s_answer;
}

void load_interface() { ASSERT_TRUE(load_shipped_interface()); }

// A box of 210 by 210 at the origin makes every cell 30 wide and 30 high, and lets the same
// numbers serve as box coordinates for mouse calls and canvas coordinates for reading pixels.
const char* const s_patcher =
    "{\"patcher\":{\"rect\":[0,0,300,300],\"boxes\":[{\"box\":{\"kelclass\":\"calendargrid\",\"id\":\"obj-1\","
    "\"patching_rect\":[0,0,210,210]}}],\"lines\":[]}}";

class CalendarGrid : public CanvasTest {
protected:
    // The model's variables outlive a test, so they are reset here. s_answer and
    // s_highlightwhileshown are not: a test that depends on them sets them itself.
    void SetUp() override {
        CanvasTest::SetUp();
        load_interface();
        show(s_patcher, 300, 300);
        x = (t_calendargrid*)box("obj-1");
        ASSERT_NE(x, nullptr);
        std::fill(s_states.begin(), s_states.end(), 0);
        s_givemenu = true;
        s_menucalls = 0;
        s_results.clear();
    }
    // The menu answer and s_shown are file-wide or wider and would carry over into the next test.
    // The model was allocated by the test, so it is freed here, and only if use_model made one.
    void TearDown() override {
        kel_popupmenu_setanswer(nullptr);
        s_shown = nullptr;
        if (model) object_free(model);
        CanvasTest::TearDown();
    }
    // Writes the fields directly, which recomputes nothing. Tests that read the arrows' flags or
    // rectangles call paint() afterwards to bring them up to date.
    void display(long y, long m) {
        x->year = y;
        x->month = m;
    }
    // Replaces the real date in the box, so the expected results do not depend on the day the
    // tests run.
    void today(long y, long m, long d) {
        x->todayyear = y;
        x->todaymonth = m;
        x->todayday = d;
    }
    // The case tables fill this by position, so the order of the fields matters: {26, 0, 0, 0} is
    // day 26 with no state, not today and outside the shown month.
    struct Cell {
        long day, state, today, in;
    };
    // Each output starts at -1, a value no case expects, so one that calendargrid_getstate leaves
    // unwritten fails the comparison.
    Cell cell(long i) {
        Cell c{-1, -1, -1, -1};
        calendargrid_getstate(x, i, &c.day, &c.state, &c.today, &c.in);
        return c;
    }
    // Call it once per test: TearDown frees only the last model stored here.
    t_object* use_model() {
        model = model_new();
        x->model = model;
        return model;
    }
    t_calendargrid* x = nullptr;
    t_object* model = nullptr;
};

// The first weekday counts from 0 for Sunday, and prev is the length of the month before. For
// January 2025 this gives 3 (a Wednesday), 31 for December 2024 and 31 days of its own.
TEST(CalendarMonths, FirstWeekdayAndLengthsByTheGregorianCalendar) {
    struct Case {
        long y, m, first, prev, days;
    } cases[] = {
        {2024, 9, 0, 31, 30},    // a Sunday first
        {2024, 2, 4, 31, 29},    // leap February
        {2023, 2, 3, 31, 28},
        {2000, 2, 2, 31, 29},    // divisible by 400
        {1900, 2, 4, 31, 28},    // divisible by 100 only
        {2025, 1, 3, 31, 31},    // January's previous month is December
        {2024, 3, 5, 29, 31},    // after a leap February
        {2023, 3, 3, 28, 31},
        {2009, 1, 4, 31, 31},
        {2026, 12, 2, 30, 31},
    };
    for (const Case& c : cases) {
        long first = -1, prev = -1, days = -1;
        calendargrid_firstdayofmonth(c.y, c.m, &first, &prev, &days);
        EXPECT_EQ(first, c.first) << c.y << "-" << c.m;
        EXPECT_EQ(prev, c.prev) << c.y << "-" << c.m;
        EXPECT_EQ(days, c.days) << c.y << "-" << c.m;
    }
}

// A month out of range gives an empty string, not null. The pointer starts as null, so an output
// left unwritten is caught before the comparison.
TEST(CalendarMonths, NamesOnlyForOneToTwelve) {
    struct Case {
        long m;
        const char* name;
    } cases[] = {{1, "January"}, {2, "February"}, {12, "December"}, {0, ""}, {13, ""}, {-1, ""}};
    for (const Case& c : cases) {
        const char* t = nullptr;
        calendargrid_getmonthname(c.m, &t);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t, c.name) << c.m;
    }
}

TEST_F(CalendarGrid, MadeFromADictionaryWithItsDefaults) {
    // Without the arguments that describe the box, creation must fail.
    EXPECT_EQ(object_new_typed(gensym("box"), gensym("calendargrid"), 0, nullptr), nullptr);
    t_object* b = newobject_sprintf(patcher, "@kelclass calendargrid");
    ASSERT_NE(b, nullptr);
    t_rect r{};
    jbox_get_patching_rect((t_jbox*)b, &r);
    EXPECT_EQ(r.width, 200);
    EXPECT_EQ(r.height, 200);
    auto* g = (t_calendargrid*)b;
    EXPECT_EQ(g->highlight, -1);
    EXPECT_GE(g->month, 1);
    EXPECT_LE(g->month, 12);
    // A new grid opens on the current month. It is compared with its own idea of today, since no
    // fixed date would hold on another day.
    EXPECT_EQ(g->year, g->todayyear);
    EXPECT_EQ(g->month, g->todaymonth);
    // Only 2 means Monday first; the system's other settings all count as Sunday, so the two tests
    // for 2 must agree, not the raw values.
    EXPECT_EQ(g->firstday == 2, sysdateformat_getfirstweekday() == 2);
    jpatcher_deleteobj(patcher, (t_jbox*)b);
}

// The days before the 1st number its weekday, counted from the column the week starts in. With
// Monday first, September 2024 has 6 of them: cell 0 is 31 - 6 + 1 = 26 August and cell 6 is the
// 1st. January 2025 has 2, so cell 41 would be day 40, which is 40 - 31 = 9 February.
TEST_F(CalendarGrid, CellsOfAMonthWithEitherFirstWeekday) {
    // A date in none of the grids below, so no cell may report today.
    today(2000, 1, 1);
    struct Case {
        long y, m;
        char firstday;
        long cell;
        Cell want;
    } cases[] = {
        // September 2024 begins on a Sunday.
        {2024, 9, 2, 6, {1, 0, 0, 1}},
        {2024, 9, 2, 5, {31, 0, 0, 0}},    // August's last day
        {2024, 9, 2, 0, {26, 0, 0, 0}},
        {2024, 9, 1, 0, {1, 0, 0, 1}},
        {2024, 9, 1, 29, {30, 0, 0, 1}},
        {2024, 9, 1, 30, {1, 0, 0, 0}},    // October's first
        {2024, 9, 7, 0, {1, 0, 0, 1}},     // any setting but Monday is Sunday first
        // Leap February: 29 days, then March counts from 1.
        {2024, 2, 1, 4, {1, 0, 0, 1}},
        {2024, 2, 1, 32, {29, 0, 0, 1}},
        {2024, 2, 1, 33, {1, 0, 0, 0}},
        {2023, 2, 1, 30, {28, 0, 0, 1}},
        {2023, 2, 1, 31, {1, 0, 0, 0}},
        // January shows December's last days.
        {2025, 1, 1, 0, {29, 0, 0, 0}},
        {2025, 1, 1, 2, {31, 0, 0, 0}},
        {2025, 1, 1, 3, {1, 0, 0, 1}},
        {2025, 1, 2, 0, {30, 0, 0, 0}},
        {2025, 1, 2, 41, {9, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        display(c.y, c.m);
        x->firstday = c.firstday;
        Cell got = cell(c.cell);
        std::string at = std::to_string(c.y) + "-" + std::to_string(c.m) + " first " + std::to_string(c.firstday) + " cell " +
                         std::to_string(c.cell);
        EXPECT_EQ(got.day, c.want.day) << at;
        EXPECT_EQ(got.in, c.want.in) << at;
        EXPECT_EQ(got.today, 0) << at;
        EXPECT_EQ(got.state, 0) << at << ": no model, no state";
    }
}

// With Sunday first, January 2025 starts in cell 3. Cell 1 is therefore 30 December 2024 and cell
// 34 is 1 February, so the year and month compared must be those of the cell, not those on
// display.
TEST_F(CalendarGrid, TodayIsFoundInTheNeighbouringMonthsAcrossTheYear) {
    x->firstday = 1;
    struct Case {
        long ty, tm, td, y, m, cell;
        bool today;
    } cases[] = {
        {2024, 12, 30, 2025, 1, 1, true},    // December's days in January's grid
        {2023, 12, 30, 2025, 1, 1, false},   // same day and month, another year
        {2025, 2, 1, 2025, 1, 34, true},     // February's first after January 2025
        {2025, 1, 15, 2025, 1, 17, true},
        {2025, 1, 15, 2025, 1, 18, false},
    };
    for (const Case& c : cases) {
        today(c.ty, c.tm, c.td);
        display(c.y, c.m);
        EXPECT_EQ(cell(c.cell).today, c.today ? 1 : 0) << c.ty << "-" << c.tm << "-" << c.td << " cell " << c.cell;
    }
}

// September 2024 starts in cell 0, so cell n holds day n + 1. Days 1 and 2 have states, which
// makes cells 30 and 31 telling: October's 1st and 2nd must still report 0.
TEST_F(CalendarGrid, TheModelGivesStatesOnlyToDaysOfTheMonth) {
    use_model();
    display(2024, 9);
    x->firstday = 1;
    s_states[1] = 2;
    s_states[2] = 1;
    s_states[30] = 1;
    struct Case {
        long cell, state;
    } cases[] = {{0, 2}, {1, 1}, {2, 0}, {29, 1}, {31, 0} /* October's 2nd */, {30, 0} /* October's 1st */};
    for (const Case& c : cases) EXPECT_EQ(cell(c.cell).state, c.state) << "cell " << c.cell;
}

// A month outside the limits, such as December 2008 or July 2026, keeps the one arrow that leads
// back towards the range.
TEST_F(CalendarGrid, ArrowsStopAtJanuary2009AndAtTodaysMonth) {
    today(2026, 6, 15);
    struct Case {
        long y, m;
        bool back, forward;
    } cases[] = {
        {2009, 1, false, true}, {2009, 2, true, true}, {2008, 12, false, true}, {2026, 6, true, false},
        {2026, 5, true, true},  {2025, 12, true, true}, {2026, 7, true, false},
    };
    for (const Case& c : cases) {
        display(c.y, c.m);
        paint();
        EXPECT_EQ((bool)x->backenabled, c.back) << c.y << "-" << c.m;
        EXPECT_EQ((bool)x->forwardenabled, c.forward) << c.y << "-" << c.m;
    }
}

TEST_F(CalendarGrid, AReleaseOnTheGrownArrowRectangleSteps) {
    today(2026, 6, 15);
    display(2026, 1);
    paint();
    ASSERT_TRUE(x->backenabled && x->forwardenabled);
    // These point into the box's own arrays, so they also show the rectangles of later paints. The
    // four values are left, top, width and height.
    const double* b = x->back;
    const double* f = x->forward;
    ASSERT_GT(b[3], 0);
    EXPECT_LT(b[0] + b[2], f[0]) << "back lies left of forward";
    struct Case {
        t_pt pt;
        long y, m;
    } cases[] = {
        {{b[0] - 4, b[1] + b[3] / 2}, 2025, 12},         // 4 px left of back, across the year
        {{b[0] + b[2] / 2, b[1] + b[3] + 4}, 2025, 11},   // 4 px below
        {{b[0] - 5, b[1] + b[3] / 2}, 2025, 11},         // 5 px off: nothing
        {{f[0] + f[2] + 4, f[1]}, 2025, 12},              // forward's grown corner
        {{f[0] + f[2] / 2, f[1] - 4}, 2026, 1},           // and December to January
        {{f[0] + f[2] / 2, f[1] - 5}, 2026, 1},
        {{105, 150}, 2026, 1},                            // in the grid
    };
    // The cases build on each other: each release starts from the month the one before left, so
    // their order cannot be changed. A case that repeats the previous month is one where nothing
    // may happen.
    for (const Case& c : cases) {
        calendargrid_mouseup(x, view, c.pt, 0);
        EXPECT_EQ(x->year, c.y) << c.pt.x << "," << c.pt.y;
        EXPECT_EQ(x->month, c.m) << c.pt.x << "," << c.pt.y;
    }
    // At today's month the forward arrow is disabled and a release on it does nothing.
    display(2026, 6);
    // Needed before the release: the forward arrow is still enabled from January 2026 until the
    // grid is painted at today's month.
    paint();
    calendargrid_mouseup(x, view, t_pt{f[0] + 1, f[1] + 1}, 0);
    EXPECT_EQ(x->month, 6);
    display(2009, 1);
    paint();
    calendargrid_mouseup(x, view, t_pt{b[0] + 1, b[1] + 1}, 0);
    EXPECT_EQ(x->year, 2009);
    EXPECT_EQ(x->month, 1);
}

TEST_F(CalendarGrid, APressOnADayWithAStateShowsTheModelsMenuBelowTheCell) {
    use_model();
    display(2024, 9);
    x->firstday = 1;
    s_states[10] = 2;   // cell 9: row 2, column 2
    kel_popupmenu_setanswer(answer);
    s_shown = x;
    s_answer = 8;
    const double r = 30;   // 210 / 7
    // The header takes the top 30 pixels, so y 65 lies in the first full week below it, row 1 of
    // the cells, and x 65 in column 2. That is cell 1 * 7 + 2 = 9, the 10th.
    calendargrid_mousedown(x, view, t_pt{2 * r + 5, 2 * r + 5}, 0);
    ASSERT_EQ(s_menucalls, 1);
    EXPECT_EQ(s_menudate[0], 2024);
    EXPECT_EQ(s_menudate[1], 9);
    EXPECT_EQ(s_menudate[2], 10);
    EXPECT_EQ(s_highlightwhileshown, 9) << "the cell is highlighted while the menu shows";
    ASSERT_EQ(s_results.size(), 1u);
    EXPECT_EQ(s_results[0], 8);
    EXPECT_EQ(x->highlight, -1);
    EXPECT_EQ(x->redrawonrelease, 1);
    long sx = 0, sy = 0;
    // The box lies at the canvas origin, so the cell's corner on screen is this point plus 60 both
    // ways.
    patcherview_canvas_to_screen(view, 0, 0, &sx, &sy);
    EXPECT_EQ(s_menuarea.getX(), sx + 60);
    EXPECT_EQ(s_menuarea.getY(), sy + 60);
    EXPECT_EQ(s_menuarea.getHeight(), 30);
    // The press left a redraw pending; the release clears it.
    calendargrid_mouseup(x, view, t_pt{2 * r + 5, 2 * r + 5}, 0);
    EXPECT_EQ(x->redrawonrelease, 0);

    // Dismissed: nothing goes back to the model.
    s_answer = 0;
    calendargrid_mousedown(x, view, t_pt{2 * r + 5, 2 * r + 5}, 0);
    EXPECT_EQ(s_menucalls, 2);
    EXPECT_EQ(s_results.size(), 1u);
}

// The point in another month is week 4, column 2, cell 30. Counting on without the month's end
// would make it day 31, which is given a state here so that such a request would bring up a menu.
TEST_F(CalendarGrid, PressesThatShowNothing) {
    use_model();
    display(2024, 9);
    x->firstday = 1;
    s_states[10] = 1;
    s_states[31] = 1;   // no day 31 in September: cell 30 is October's 1st
    kel_popupmenu_setanswer(answer);
    s_shown = x;
    const double r = 30;
    struct Case {
        const char* what;
        t_pt pt;
        bool withmodel, menu;
    } cases[] = {
        {"a day without a state", {3 * r + 5, 2 * r + 5}, true, true},
        {"another month's day", {2 * r + 5, 5 * r + 5}, true, true},
        {"the header", {2 * r + 5, 5}, true, true},
        {"no model", {2 * r + 5, 2 * r + 5}, false, true},
    };
    for (const Case& c : cases) {
        s_menucalls = 0;
        x->model = c.withmodel ? model : nullptr;
        calendargrid_mousedown(x, view, c.pt, 0);
        EXPECT_EQ(s_menucalls, 0) << c.what;
        EXPECT_EQ(x->highlight, -1) << c.what;
    }
    // A model that gives no menu: asked, but nothing is highlighted or shown.
    x->model = model;
    s_givemenu = false;
    // Set again so that the check below concerns this press alone.
    s_highlightwhileshown = -2;
    calendargrid_mousedown(x, view, t_pt{2 * r + 5, 2 * r + 5}, 0);
    EXPECT_EQ(s_menucalls, 1);
    EXPECT_EQ(s_highlightwhileshown, -2) << "no menu shown";
    EXPECT_EQ(x->highlight, -1);
    EXPECT_EQ(x->redrawonrelease, 0);
}

TEST_F(CalendarGrid, PaintsStatesTodayAndTheHeaderInThemeColours) {
    use_model();
    display(2024, 9);
    x->firstday = 1;
    today(2024, 9, 3);
    s_states[1] = 2;
    s_states[2] = 1;
    paint();
    save("calendargrid.png");
    const double r = 30;
    juce::Colour success = jcolor_named("calendar_success"), activity = jcolor_named("calendar_activity"),
                 mark = jcolor_named("toolbar_enabled_off"), head = jcolor_named("inspector_header_background"),
                 back = jcolor_named("browser_background");
    // If the theme gave these the same colour, the probes below could not tell one state from
    // another or from an empty cell.
    ASSERT_FALSE(near(success, activity));
    ASSERT_FALSE(near(success, back));
    struct Probe {
        const char* what;
        double x, y;
        juce::Colour want;
    } probes[] = {
        {"day 1 (success)", 3, r + 3, success},
        {"day 2 (activity)", r + 3, r + 3, activity},
        {"day 4 (no state)", 3 * r + 4, r + 4, back},
        {"the header", 20, r / 2 + 8, head},
        {"day 1's triangle", 0.5 * r, r + 0.8 * r, mark},
        {"today's frame", 2 * r + 1, r + r / 2, mark},
        {"no frame on the next day", 3 * r + 1, r + r / 2, back},
    };
    // Day 1 fills x 0 to 30 and y 30 to 60, below the header. Today, the 3rd, starts at x 60, so
    // its frame is looked for at 61, and the same place in the next day, at 91, must show plain
    // background.
    for (const Probe& p : probes)
        EXPECT_TRUE(near(at(p.x, p.y), p.want, 40)) << p.what << " " << at(p.x, p.y).toDisplayString(true);
}

} // namespace
