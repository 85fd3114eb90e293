// The list of the application object's messages still waiting for their layer follows
// what the object answers: handlers the menu layer installs take theirs off the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/kel_app.h"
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
    for (const char* still : {"newpatcher", "openrecentproject", "recentprojectbyname", "about"})
        EXPECT_EQ(count(after, still), 1) << still;
}

} // namespace
