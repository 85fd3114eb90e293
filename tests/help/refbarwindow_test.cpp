// The reference window with hand-made documents, beside a patcher view as in a patcher
// window's side bar: history (one entry for the same object twice, going back, a third
// object clearing forward, back to the operator list), the layout without details, links
// in the details and the commands' enablers.
#include "tests/help/docs_support.h"

#include "help/kel_refbar.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_hooks.h"

#include <gtest/gtest.h>

#include <map>

using namespace docstest;

namespace {

// Drives a refbarwindow object by messages and reads back the page it shows, its history, its
// parts and the text of its details. The pages come from this map: SetUp fills it and installs
// hand_made as the class info hook, so a name the window asks for is looked up here. A test calls
// open() first, which shows a patcher and makes the window beside its view; the other helpers need
// that window. The map owns the documents, which therefore stay alive until the window is freed
// and the hook taken out.
std::map<std::string, t_dictionary*> s_docs;

// Goes by the name alone and ignores the first argument. The document returned still belongs to
// s_docs, and a name not in the map gives null without being added to it.
t_object* hand_made(t_symbol*, t_symbol* name) {
    auto it = s_docs.find(name->s_name);
    return it == s_docs.end() ? nullptr : (t_object*)it->second;
}

// Gives each document the same single method, bang, whose digest and description differ from the
// page's own, so a test can tell which text the details took. The caller frees the outer
// dictionary alone; the nested ones go with it.
t_dictionary* doc(const char* digest, const char* description) {
    t_dictionary* d = dictionary_new();
    dictionary_appendsym(d, gensym("digest"), gensym(digest));
    dictionary_appendsym(d, gensym("description"), gensym(description));
    t_dictionary* methods = dictionary_new();
    t_dictionary* bang = dictionary_new();
    dictionary_appendsym(bang, gensym("digest"), gensym("Output now"));
    dictionary_appendsym(bang, gensym("description"), gensym("Sends <m>bang</m> on"));
    dictionary_appenddictionary(methods, gensym("bang"), (t_object*)bang);
    dictionary_appenddictionary(d, gensym("methods"), (t_object*)methods);
    return d;
}

std::string patcher_text(const char* ns) {
    return std::string(R"({"patcher":{"rect":[0,0,400,300],"classnamespace":")") + ns +
           R"(","boxes":[{"box":{"kelclass":"newobj","text":"print","id":"obj-1","patching_rect":[30,30,60,22]}}],"lines":[]}})";
}

class RefWindow : public viewtest::CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        docs_initclasses();
        // Filled anew for each test, so a page or an attribute that one test adds is not there for
        // the next.
        s_docs = {{"metro", doc("Ticks", "Outputs a <o>bang</o> at intervals")},
                  {"line", doc("Ramps", "Goes from one <b>value</b> to another")},
                  {"delay", doc("Waits", "Delays a bang")}};
        docs_setclassinfohook(hand_made);
    }
    // The order matters: the window goes while its documents and the hook are still there, then
    // the hook, then the documents. The base class comes last because the window was given its
    // view.
    void TearDown() override {
        if (window) object_free(window);
        docs_setclassinfohook(nullptr);
        for (auto& [k, d] : s_docs) object_free(d);
        s_docs.clear();
        if (ops) object_free(ops);
        // The symbol outlives the test, so a pointer left in it would lead to the operators
        // dictionary just freed.
        gensym("docstest_ops")->s_thing = nullptr;
        CanvasTest::TearDown();
    }
    void open(const char* ns, const char* name) {
        show(patcher_text(ns));
        t_atom a[4];
        atom_setsym(a, gensym(name));
        atom_setsym(a + 1, gensym(""));
        atom_setlong(a + 2, 0);
        atom_setobj(a + 3, view);
        window = (t_object*)object_new_typed(gensym("nobox"), gensym("refbarwindow"), 4, a);
        // A failed assertion here leaves open() but not the test that called it.
        ASSERT_NE(window, nullptr);
    }
    void link(const char* what, const char* name) {
        t_atom a[2];
        atom_setsym(a, gensym(what));
        atom_setsym(a + 1, gensym(name));
        object_method_typed(window, gensym("linkaction"), 2, a, nullptr);
    }
    void command(const char* name) { object_method(window, gensym(name)); }
    // The return value says whether the command is enabled, and handled whether the window
    // answered for it at all. Since handled starts at 0, a command the window doesn't know fails
    // the check instead of passing for a disabled one.
    long enabled(const char* name) {
        long handled = 0;
        long on = (long)(intptr_t)object_method(window, gensym("updatecommand"), gensym(name), &handled);
        EXPECT_EQ(handled, 1) << name;
        return on;
    }
    // The first call passes null outputs and just takes the count; the later ones fetch one name
    // each. Index 0 is the nearest step: after metro, delay and line are opened in turn, going
    // back reads "delay metro".
    std::string history(bool forward) {
        std::string s;
        long n = refbarwindow_history(window, forward, 0, nullptr, nullptr);
        for (long i = 0; i < n; i++) {
            t_symbol* name = nullptr;
            refbarwindow_history(window, forward, i, &name, nullptr);
            s += std::string(i ? " " : "") + (name ? name->s_name : "?");
        }
        return s;
    }
    // A window with no object name, as when it shows the operator list, gives an empty text.
    std::string shown() const { return refbarwindow_objectname(window) ? refbarwindow_objectname(window)->s_name : ""; }
    // Part 0 carries the title, 1 is the list, 2 the details and 3 the panel behind the layout
    // test. The index must be 0 to 4, and a part the window doesn't fill in stays null.
    t_object* part(int which) const {
        t_object* parts[5] = {};
        refbarwindow_parts(window, parts, parts + 1, parts + 2, parts + 3, parts + 4);
        return parts[which];
    }
    t_object* window = nullptr;
    t_dictionary* ops = nullptr;
};

TEST_F(RefWindow, HistoryGoesBackAndAThirdObjectClearsForward) {
    open("box", "metro");
    EXPECT_EQ(shown(), "metro");
    EXPECT_EQ(history(false), "");
    t_object* p = part(0);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(object_attr_getsym(p, gensym("title"))->s_name, "metro reference");
    EXPECT_EQ(enabled("refbar_back"), 0);
    link("object", "metro");
    EXPECT_EQ(history(false), "") << "the same object twice adds nothing";
    link("object", "line");
    EXPECT_EQ(shown(), "line");
    EXPECT_EQ(history(false), "metro");
    EXPECT_EQ(enabled("refbar_back"), 1);
    EXPECT_EQ(enabled("refbar_fwd"), 0);
    command("refbar_back");
    EXPECT_EQ(shown(), "metro");
    EXPECT_EQ(history(true), "line");
    EXPECT_EQ(enabled("refbar_fwd"), 1);
    // The window is at metro with line ahead of it. Opening delay puts metro behind and drops
    // line, so back reads "metro" and forward is empty.
    link("object", "delay");
    EXPECT_EQ(shown(), "delay");
    EXPECT_EQ(history(true), "") << "a third object clears forward";
    EXPECT_EQ(history(false), "metro");
    command("refbar_fwd");   // disabled: nothing happens
    EXPECT_EQ(shown(), "delay");
    EXPECT_EQ(enabled("refbar_help"), 1);
    EXPECT_EQ(enabled("closesidebar"), 1);
}

TEST_F(RefWindow, TheDetailsShowTheDescriptionUnderTheHeadingAndAnOLinkShowsItsObject) {
    open("box", "metro");
    t_object* details = part(2);
    ASSERT_NE(details, nullptr);
    // The heading is the class name in an o element, and the text under it is the page's
    // description, not its digest "Ticks".
    EXPECT_STREQ(markup_text(details), "<o>metro</o><br /> Outputs a <o>bang</o> at intervals");
    // The list's selection shows the entry's own description.
    t_object* list = part(1);
    ASSERT_NE(list, nullptr);
    t_atom item[2];
    atom_setsym(item, gensym("methods"));
    atom_setsym(item + 1, gensym("bang"));
    // Setting the attribute on the list is enough to change the details. An entry's heading is in
    // a b element, where the page's is in an o.
    object_attr_setvalueof(list, gensym("selecteditem"), 2, item);
    EXPECT_STREQ(markup_text(details), "<b>bang</b><br /> Sends <m>bang</m> on");
    // A click on an o element's link goes through the details box to the window.
    s_docs["bang"] = doc("Bangs", "A bang");
    // The link is one string, the kind and then the name, and the page has to be in the map before
    // it is followed. Selecting the bang entry above made no history step, so metro is the one
    // entry behind.
    object_method(details, gensym("action"), "object bang");
    EXPECT_EQ(shown(), "bang");
    EXPECT_EQ(history(false), "metro");
}

// The inspector's Attribute Reference opens the page at an attribute: that entry selected in
// the list, its description in the details; an entry the page lacks changes nothing.
TEST_F(RefWindow, ShowEntrySelectsTheAttributeAndShowsItsDescription) {
    t_dictionary* attrs = dictionary_new();
    for (const char* name : {"active", "interval"}) {
        t_dictionary* a = dictionary_new();
        dictionary_appendsym(a, gensym("digest"), gensym("An attribute"));
        dictionary_appendsym(a, gensym("description"), gensym((std::string("About ") + name).c_str()));
        dictionary_appenddictionary(attrs, gensym(name), (t_object*)a);
    }
    // Added before the window opens, so the page has the attributes from the start. They now
    // belong to metro's document and are freed with it in TearDown.
    dictionary_appenddictionary(s_docs["metro"], gensym("attributes"), (t_object*)attrs);
    open("box", "metro");
    t_object *list = part(1), *details = part(2);
    ASSERT_TRUE(list && details);
    // Gives the selection as "category entry", or an empty text when the value is not a pair. The
    // atoms are freed whatever their count.
    auto selected = [&] {
        long ac = 0;
        t_atom* av = nullptr;
        std::string s;
        if (object_attr_getvalueof(list, gensym("selecteditem"), &ac, &av) == KEL_ERR_NONE && ac == 2)
            s = std::string(atom_getsym(av)->s_name) + " " + atom_getsym(av + 1)->s_name;
        if (av) sysmem_freeptr(av);
        return s;
    };
    struct Case {
        const char* category;
        const char* entry;
        bool shown;
        const char* selected;
        const char* details;
    } cases[] = {
        {"attributes", "interval", true, "attributes interval", "<b>interval</b><br /> About interval"},
        {"attributes", "active", true, "attributes active", "<b>active</b><br /> About active"},
        {"attributes", "nosuchattr", false, "attributes active", "<b>active</b><br /> About active"},
        {"methods", "bang", true, "methods bang", "<b>bang</b><br /> Sends <m>bang</m> on"},
        {"nosuchcategory", "bang", false, "methods bang", "<b>bang</b><br /> Sends <m>bang</m> on"},
    };
    // The cases build on one another: a request that finds nothing must leave the previous case's
    // selection and details, so moving a row changes what the next one should expect. The last
    // case names an entry that does exist, under methods, to show that the category has to match
    // too.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.category) + " " + c.entry);
        void* r = object_method(window, gensym("showentry"), gensym(c.category), gensym(c.entry));
        EXPECT_EQ(r != nullptr, c.shown);
        EXPECT_EQ(selected(), c.selected);
        EXPECT_STREQ(markup_text(details), c.details);
    }
}

TEST_F(RefWindow, WithoutDetailsTheListReachesTheBottom) {
    open("box", "metro");
    t_object *list = part(1), *details = part(2), *panel = part(3);
    ASSERT_TRUE(list && details && panel);
    t_rect r{};
    jbox_get_patching_rect((t_jbox*)list, &r);
    // The list starts 33 from the top, so 153 leaves 120 below it for the details. With the
    // details off it takes that over: 447 + 120 = 567, which is 600 - 33.
    EXPECT_EQ(r.height, 600 - 153);
    EXPECT_EQ(object_attr_getchar(details, gensym("hidden")), 0);
    object_attr_setchar(window, gensym("showdetails"), 0);
    jbox_get_patching_rect((t_jbox*)list, &r);
    EXPECT_EQ(r.y, 33);
    EXPECT_EQ(r.height, 600 - 33);
    EXPECT_EQ(object_attr_getchar(details, gensym("hidden")), 1);
    EXPECT_EQ(object_attr_getchar(panel, gensym("hidden")), 1);
    object_attr_setchar(window, gensym("showdetails"), 1);
    EXPECT_EQ(object_attr_getchar(panel, gensym("hidden")), 0);
}

TEST_F(RefWindow, GoingBackToTheOperatorsShowsTheOperatorList) {
    ops = dictionary_new();
    t_dictionary* arith = dictionary_new();
    t_dictionary* plus = dictionary_new();
    dictionary_appendsym(plus, gensym("digest"), gensym("adds"));
    dictionary_appenddictionary(arith, gensym("+"), (t_object*)plus);
    dictionary_appenddictionary(ops, gensym("Arithmetic"), (t_object*)arith);
    // The operators are found through the name space's symbol, so this must be set before the
    // window opens. The dictionary is kept in the fixture so that TearDown frees it after the
    // window, even if an assertion ends the test early.
    gensym("docstest_ops")->s_thing = (t_object*)ops;
    open("docstest_ops", "");
    // Fetches the list again on each call and names its first category. A missing list and an
    // empty one give different texts, so a failure tells them apart.
    auto categories = [&] {
        t_refbar* x = refbar_of(part(1));
        return x ? std::string(x->categories->empty() ? "" : (*x->categories)[0]->key->s_name) : std::string("no list");
    };
    EXPECT_EQ(categories(), "Arithmetic");
    link("object", "metro");
    EXPECT_EQ(shown(), "metro");
    // The operator list has a name in the history, "operators", although shown() is empty while it
    // is on view.
    EXPECT_EQ(history(false), "operators");
    command("refbar_back");
    EXPECT_EQ(categories(), "Arithmetic") << "the operator list again";
    EXPECT_EQ(shown(), "");
    EXPECT_EQ(enabled("refbar_help"), 0) << "help is for the box name space";
}

} // namespace

// The kernel's shut-down drops the page shown and the history; the window then starts
// over as a new one would.
TEST_F(RefWindow, ShutDownFreesThePagesAndANewStartWorks) {
    open("box", "metro");
    link("object", "line");
    command("refbar_back");
    ASSERT_EQ(history(true), "line");
    // Line was ahead, and opening delay drops it; opening line again then leaves delay and metro
    // behind. The shut-down thus meets a page on view and two entries of history.
    link("object", "delay");
    link("object", "line");
    ASSERT_EQ(history(false), "delay metro");
    // Both hooks are null while obex_shutdown runs and are put back straight after it, because the
    // table is shared with the tests that follow.
    t_kel_hooks* h = kel_hooks();
    auto parameters = h->parameter_shutdown;
    auto projects = h->project_shutdown;
    h->parameter_shutdown = nullptr;
    h->project_shutdown = nullptr;
    obex_shutdown();
    h->parameter_shutdown = parameters;
    h->project_shutdown = projects;
    EXPECT_EQ(shown(), "");
    EXPECT_EQ(history(false), "");
    EXPECT_EQ(history(true), "");
    EXPECT_EQ(enabled("refbar_back"), 0);
    EXPECT_EQ(enabled("refbar_fwd"), 0);
    // The window object is still the same one, and the documents are still in s_docs, so a name
    // can be opened again. Metro adds no history because no page was on view before it; delay then
    // puts metro behind.
    link("object", "metro");
    EXPECT_EQ(shown(), "metro");
    EXPECT_EQ(history(false), "") << "nothing from before the shut-down comes back";
    link("object", "delay");
    EXPECT_EQ(history(false), "metro");
    command("refbar_back");
    EXPECT_EQ(shown(), "metro");
}
