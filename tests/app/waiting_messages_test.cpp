// The list of the application object's messages still waiting for their layer follows
// what the object answers: handlers the menu layer installs take theirs off the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/kel_app.h"
#include "data/dictionary.h"
#include "ui/widgets/interface/kel_interface.h"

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
                            "listeditors", "editor", "listtemplates", "template", "templatebyname", "kelwindow"};
    std::vector<std::string> before = waiting();
    for (const char* name : linked) EXPECT_EQ(count(before, name), 1) << name << " waits until the menu layer is linked";
    interface_linkfunctions();
    std::vector<std::string> after = waiting();
    for (const char* name : linked) EXPECT_EQ(count(after, name), 0) << name;
    // Those nobody answers yet stay, once each.
    for (const char* still : {"newpatcher", "openrecentproject", "recentprojectbyname", "debugpanel"})
        EXPECT_EQ(count(after, still), 1) << still;
    // The table's own handlers never wait: "about" opens the About window.
    EXPECT_EQ(count(before, "about"), 0);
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
        {"message": "showunibrowser", "label": "File Browser"}]})");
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
                {"showunibrowser", 0}};
    for (const Row& r : rows) EXPECT_EQ(enable(r.command), r.answer) << r.command;
}

} // namespace
