// The list of the application object's messages still waiting for their layer follows
// what the object answers: handlers the menu layer installs take theirs off the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/kel_app.h"
#include "run_kel.h"
#include "browser/kel_browser.h"
#include "browser/kel_objdata.h"
#include "data/dictionary.h"
#include "kernel/kel_loader.h"
#include "kernel/kel_util.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/windows/kel_windows.h"

namespace {

std::vector<std::string> waiting() {
    const char** names = nullptr;
    long n = kel_waiting_messages(&names);
    return std::vector<std::string>(names, names + n);
}
long count(const std::vector<std::string>& list, const char* name) { return std::count(list.begin(), list.end(), name); }

TEST(KelWaitingMessages, MessagesTheApplicationAnswersAreNotWaiting) {
    mess_init();
    obex_init();
    m_obj_init();
    // Installed at run time by the menu layer, over the table's placeholders.
    const char* linked[] = {"listrecent", "updatecommand", "updatemenu", "open", "window", "midisetup", "snaptogrid",
                            "listclippings_box", "listclippings_dsp.vorm", "openrecent", "recentbyname",
                            "openrecentproject", "recentprojectbyname", "listeditors", "editor", "listtemplates", "template", "templatebyname", "kelwindow", "editcolors", "defaults"};
    std::vector<std::string> before = waiting();
    for (const char* name : linked) EXPECT_EQ(count(before, name), 1) << name << " waits until the menu layer is linked";
    browser_install_hooks();   // the templates' handlers come from the browser, as at start-up
    interface_linkfunctions();
    std::vector<std::string> after = waiting();
    for (const char* name : linked) EXPECT_EQ(count(after, name), 0) << name;
    // The window commands are answered once the window layer adds them, in any run.
    const char* windows[] = {"newpatcher", "newjpatcher", "newfromclipboard", "cascade", "tilehorizontally",
                             "tilevertically", "restoreall"};
    for (const char* name : windows) EXPECT_EQ(count(after, name), 1) << name << " waits for the window layer";
    kel_windows_install_commands();
    std::vector<std::string> windowed = waiting();
    for (const char* name : windows) EXPECT_EQ(count(windowed, name), 0) << name;
    // The debugger's automatic stepping is not linked into this program: its message stays,
    // once (a whole build has it, AFullStartUpLeavesNothingWaiting).
    EXPECT_EQ(count(windowed, "traceautostep"), 1);
    // The table's own handlers never wait: "about" opens the About window; the kernel's and
    // the database's messages, and those with no action at all, are answered from the start.
    for (const char* answered : {"about", "setcontext", "within_freeobject", "classnamehelpcategory", "categoryhelp",
                                 "fontinfomake", "newobj_border", "oblist", "findertest", "db.reset", "userdb.purge",
                                 "newtimeline", "debugpanel", "listfonts", "listskinfiles", "exportobjects"})
        EXPECT_EQ(count(before, answered), 0) << answered;
}

// The kernel's and the file database's messages, sent to the application object by name,
// reach their tables.
TEST(KelWaitingMessages, KernelAndDatabaseMessagesReachTheirTables) {
    mess_init();
    obex_init();
    m_obj_init();
    t_object* kel = kel_globalobject();
    ASSERT_NE(kel, nullptr);
    auto send = [&](const char* text) {
        t_atom* av = nullptr;
        long ac = 0;
        atom_setparse(&ac, &av, text);
        ASSERT_GT(ac, 0) << text;
        typedmess(kel, atom_getsym(av), (short)(ac - 1), av + 1);
        sysmem_freeptr(av);
    };
    send("setcontext 407");
    EXPECT_STREQ(utils_getcontext(), "407");
    send("setcontext 5");
    EXPECT_STREQ(utils_getcontext(), "005");
    EXPECT_EQ((long)(t_atom_long)object_method(kel, gensym("within_freeobject")), 0);

    // A category is added to a name once, in the order given; each kind has its own table.
    send("classnamehelpcategory wtest.cycle Oscillators");
    send("classnamehelpcategory wtest.cycle Oscillators");
    send("classnamehelpcategory wtest.cycle Synthesis");
    send("taghelpcategory wtest.cycle Tags");
    t_symbol* cats[4] = {};
    ASSERT_EQ(nametab_gethelpcategories(NAMETAB_HELP_CLASSNAME, gensym("wtest.cycle"), 4, cats), 2);
    EXPECT_EQ(cats[0], gensym("Oscillators"));
    EXPECT_EQ(cats[1], gensym("Synthesis"));
    EXPECT_EQ(nametab_gethelpcategories(NAMETAB_HELP_TAG, gensym("wtest.cycle"), 4, cats), 1);
    EXPECT_EQ(nametab_gethelpcategories(NAMETAB_HELP_TEXT, gensym("wtest.cycle"), 4, cats), 0);
    send("categoryhelp Oscillators oscillators-guide intro");
    t_symbol *file = nullptr, *item = nullptr;
    ASSERT_EQ(nametab_getcategoryhelp(gensym("Oscillators"), &file, &item), 1);
    EXPECT_EQ(file, gensym("oscillators-guide"));
    EXPECT_EQ(item, gensym("intro"));
    EXPECT_EQ(nametab_getcategoryhelp(gensym("Synthesis"), &file, &item), 0);

    // "oblist" files a class under its category in sorted order; the third word is ignored.
    send("oblist wtestcat zeta");
    send("oblist wtestcat alpha ignored");
    long n = 0;
    t_symbol** names = nullptr;
    finder_getclasses(gensym("wtestcat"), &n, &names);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(names[0], gensym("alpha"));
    EXPECT_EQ(names[1], gensym("zeta"));
    sysmem_freeptr(names);
}

// A menu item of the application's commands is enabled only once its message does its work:
// one whose message the application still merely accepts is shown disabled.
TEST(KelWaitingMessages, CommandsWhoseMessageStillWaitsAreDisabled) {
    mess_init();
    obex_init();
    m_obj_init();
    interface_linkfunctions();
    jmenu_init();
    t_dictionary* d = dictionary_fromjson(R"({"commands": [{"message": "cascade", "label": "Cascade"},
        {"message": "newtimeline", "label": "New Timeline"}, {"message": "kelwindow", "label": "Console"},
        {"message": "hidesubs", "label": "Hide Subpatchers"}, {"message": "midisetup", "label": "MIDI"},
        {"message": "showunibrowser", "label": "File Browser"}, {"message": "debugpanel", "label": "Debug Panel"}]})");
    ASSERT_NE(d, nullptr);
    jmenu_interface_fromdictionary(d);
    object_free(d);
    auto enable = [](const char* name) { return jcommand_getenable(jcommand_lookup(gensym(name)), nullptr); };
    struct Row {
        const char* command;
        long answer;   // 0 disabled; -1 left as the item is (enabled)
    } rows[] = {{"cascade", 0}, {"newtimeline", 0}, {"kelwindow", -1}, {"hidesubs", -1},
                // No MIDI setup window is linked here.
                {"midisetup", 0},
                // The file browser is a window class this build does not have yet.
                {"showunibrowser", 0},
                // Answered with no action: shown, never enabled.
                {"debugpanel", 0}};
    for (const Row& r : rows) EXPECT_EQ(enable(r.command), r.answer) << r.command;
}

// The application as built, every layer linked and started: nothing the application
// object is sent waits for a handler, and every entry of the kernel's hook table is
// filled. What still waits or is still unset is named in the output.
TEST(KelWaitingMessages, AFullStartUpLeavesNothingWaiting) {
    if (!kelapptest::have_kel()) GTEST_SKIP() << "this build has no application";
    kelapptest::Outcome r = kelapptest::run_kel(
        {"--headless", kelapptest::write_patcher("waiting.kelpat", {"kelapptest waiting", "kelapptest hooks"})});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = r.out_lines();
    std::vector<std::string> waiting, unset;
    std::string count, hooks;
    for (const std::string& l : lines) {
        if (l.rfind("waiting: ", 0) == 0) count = l;
        else if (l.rfind("waiting ", 0) == 0) waiting.push_back(l.substr(8));
        else if (l.rfind("hooks: ", 0) == 0) hooks = l;
        else if (l.rfind("hook ", 0) == 0) unset.push_back(l);
    }
    std::string list;
    for (const std::string& w : waiting) list += " " + w;
    EXPECT_EQ(count, "waiting: 0") << "still waiting:" << list;
    EXPECT_TRUE(waiting.empty()) << list;
    std::string none;
    for (const std::string& u : unset) none += "\n" + u;
    EXPECT_TRUE(unset.empty()) << none;
    // Counted from the table itself, so a line missing from the output shows too.
    EXPECT_EQ(hooks, "hooks: 36 of 36 set") << r.out;
}

} // namespace
