// The dialogs on a virtual display, answered by a person played with xdotool: an alert
// by a click on each of its buttons and by Return, the text dialog by typing, the
// name-and-password dialog by typing too much, and the save and open panels by typing
// a name or a path.
#include "app/kel_app.h"
#include "ui/platform/kel_dialogs.h"
#include "data/linklist.h"
#include "files/kel_fileformat.h"
#include "tests/support/temp_home.h"
#include "ui/widgets/dialogs/kel_jdialog.h"
#include "tests/app/person_x.h"
#include "tests/app/xdisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using xdisplay::run;
using namespace xperson;

// Clicks into the text field (focusing it) whose component name is given.
Person::Step focus(const juce::String& name) {
    // The name is captured by value because the step runs long after focus() has returned. The
    // step reports false while the field is missing or not yet showing, so nothing is clicked
    // before the dialog is up.
    return [name](juce::Component* modal) {
        auto* e = find_child<juce::TextEditor>(modal, [&](juce::TextEditor* t) { return t->getName() == name; });
        return e && e->isShowing() && click_at(e->getScreenBounds().getCentre());
    };
}

// Waits until what the person did has reached the dialog.
Person::Step settled(std::function<bool(juce::Component* modal)> done) { return done; }
// An empty name is a real key here: the user name field and the panels' file name field are both
// found as the editor whose component name is "". The result is null if no editor matches, so
// tests dereference it only after a focus() step on the same field.
juce::TextEditor* editor(juce::Component* modal, const juce::String& name) {
    return find_child<juce::TextEditor>(modal, [&](juce::TextEditor* t) { return t->getName() == name; });
}
// The predicate accepts whichever toggle is found first, which is enough for the password dialog.
// The open panel test picks its check box by button text instead.
juce::ToggleButton* toggle(juce::Component* modal) {
    return find_child<juce::ToggleButton>(modal, [](juce::ToggleButton*) { return true; });
}

// Setup sits in start() rather than SetUp() because each test runs KEL_NEEDS_DISPLAY first, and
// JUCE's GUI may be initialised only after that check.
struct DialogsX : ::testing::Test {
    void start() {
        // JUCE takes a non-null createInstance as the sign of a standalone application, so it is
        // set before the initialiser below, even though the factory yields no application object.
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        home = keltest::make_temp_home("kel-dialogsx");
        mess_init();
        obex_init();
        path_init();
        fileformat_init();
        m_obj_init();
        // The variable and the flag are both reset so that a value left by the shell or by an
        // earlier test can't keep the real dialogs off the screen.
        unsetenv("KEL_TEST_DIALOGS");
        g_kel_testing_dialogsuppress = 0;
        ASSERT_TRUE(keldialogs::can_show());
    }
    // Dropping the initialiser shuts JUCE's GUI down once the test body has ended and its Person
    // objects are gone. If start() never ran, the pointer is empty and reset() does nothing.
    void TearDown() override { gui.reset(); }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::string home;
};

// The answers don't follow the order of the titles: the first title answers 1, the second 3 and
// the third 2. "Cancel" passed second therefore gives 3, and passed third gives 2.
TEST_F(DialogsX, AlertAnsweredByEachButtonAndByReturn) {
    KEL_NEEDS_DISPLAY("DialogsX.AlertAnsweredByEachButtonAndByReturn");
    start();
    struct Case {
        std::vector<Person::Step> person;
        long answer;
    } cases[] = {
        {{click("Save")}, 1},
        {{click("Cancel")}, 3},
        {{click("Don't Save")}, 2},
        {{wait_ms(200), keys({"Return"})}, 1},
        // Escape is Cancel's, never "Don't Save": a dismissed question loses no work.
        {{wait_ms(200), keys({"Escape"})}, 3},
    };
    for (Case& c : cases) {
        // The person has to exist before the call, because cocoa_utils_advise returns only once
        // the dialog has been answered.
        Person person(c.person);
        long r = cocoa_utils_advise(nullptr, "Save changes to a.kelpat before closing?", nullptr, "Save", "Cancel",
                                    "Don't Save", 1, 1, 1);
        // done() tells a dialog ended by the whole script from one that closed early with the same
        // number.
        EXPECT_TRUE(person.done());
        EXPECT_EQ(r, c.answer);
    }
    // With Cancel as the third title, Escape answers as that button.
    {
        Person person({wait_ms(200), keys({"Escape"})});
        EXPECT_EQ(cocoa_utils_advise(nullptr, "Replace it?", nullptr, "Yes", "No", "Cancel", 1, 1, 1), 2);
        EXPECT_TRUE(person.done());
    }
    // A disabled button is shown but does nothing; the alert then ends another way.
    Person person({click("Cancel"), wait_ms(300), click("Save")});
    // The last three arguments enable the buttons in title order, so 1, 0, 1 disables Cancel. Had
    // its click counted, the answer would be 3 and the Save click would be left undone.
    EXPECT_EQ(cocoa_utils_advise(nullptr, "Question", "Details", "Save", "Cancel", "", 1, 0, 1), 1);
    EXPECT_TRUE(person.done());
    // The first button of the alert family goes rightmost, where Return presses it.
    juce::Rectangle<int> save, cancel;
    // The bounds are read while the alert is open, so this step must come before Return closes it.
    // Screen coordinates let the two buttons be compared whatever their parents are.
    Person look({[&](juce::Component* modal) {
                     save = button(modal, "Save")->getScreenBounds();
                     cancel = button(modal, "Cancel")->getScreenBounds();
                     return true;
                 },
                 keys({"Return"})});
    EXPECT_EQ(wind_advise(nullptr, "Save changes to %s before closing?", "b.kelpat"), 1);
    EXPECT_GT(save.getX(), cancel.getX());
}

// The result and the pointer are checked together: confirming gives 1 and a string, cancelling
// gives 0 and no string. An emptied field still counts as confirmed: BackSpace deletes the
// selected initial text, and OK returns 1 with "", not null.
TEST_F(DialogsX, TextDialogReturnsTypedText) {
    KEL_NEEDS_DISPLAY("DialogsX.TextDialogReturnsTypedText");
    start();
    struct Case {
        std::vector<Person::Step> person;
        long result;
        const char* text;
    } cases[] = {
        // The initial text is selected, so typing replaces it.
        {{wait_ms(300), typing("typed words"), keys({"Return"})}, 1, "typed words"},
        {{click("OK")}, 1, "initial text"},
        {{wait_ms(300), keys({"BackSpace"}), click("OK")}, 1, ""},
        {{wait_ms(300), typing("lost"), click("Cancel")}, 0, nullptr},
    };
    for (Case& c : cases) {
        Person person(c.person);
        // Reset for each case, so that the null check after Cancel can't be met or spoiled by a
        // pointer from the case before.
        char* out = nullptr;
        EXPECT_EQ(jdialog_showtext("Name the thing", "initial text", 0, &out), c.result);
        EXPECT_TRUE(person.done());
        if (!c.text) {
            EXPECT_EQ(out, nullptr);
            continue;
        }
        ASSERT_NE(out, nullptr);
        EXPECT_STREQ(out, c.text);
        // The returned text belongs to the caller, who releases it with sysmem_freeptr; a
        // cancelled dialog leaves nothing to free.
        sysmem_freeptr(out);
    }
}

// Three dialogs run on the same buffers, so each part also checks what the one before it left: the
// first fills them, the second must leave them alone, and the third confirms them unchanged.
TEST_F(DialogsX, NameAndPasswordTypedCutAndEscaped) {
    KEL_NEEDS_DISPLAY("DialogsX.NameAndPasswordTypedCutAndEscaped");
    start();
    char name[512] = "", password[512] = "old";
    char remember = 0;
    // This is 9 characters more than fit: a 512-byte buffer holds 511 and the terminating zero.
    // The letter takes one byte in UTF-8, so characters and bytes count alike.
    std::string longname(520, 'n');
    {
        // Typed keys arrive through the X server after the step that sent them. Without the wait
        // for all 520 letters, the click into the password field could come too early and the rest
        // of the name would land there. The wait also shows that the field holds the full text and
        // that the cut is made when it is copied out.
        Person person({focus(""), typing(longname),
                       settled([](juce::Component* m) { return editor(m, "")->getText().length() == 520; }),
                       focus("password"), keys({"ctrl+a"}), typing("hunter2"),
                       settled([](juce::Component* m) { return editor(m, "password")->getText() == "hunter2"; }),
                       [](juce::Component* modal) {
                           // The next step reads the toggle's state before Connect is clicked, so
                           // the dialog can't close ahead of the change.
                           auto* t = toggle(modal);
                           return t && t->isShowing() && click_at(t->getScreenBounds().getCentre());
                       },
                       settled([](juce::Component* m) { return toggle(m)->getToggleState(); }), click("Connect")});
        EXPECT_EQ(jdialog_getnameandpasswordandremember(name, password, &remember), 1);
        EXPECT_TRUE(person.done());
    }
    EXPECT_EQ(std::string(name), std::string(511, 'n'));   // cut to 511 bytes
    EXPECT_STREQ(password, "hunter2");
    EXPECT_EQ(remember, 1);
    // Escape in a field leaves the buffers; the dialog without a flag shows no toggle.
    bool toggle_shown = true;
    {
        // Nothing is selected first, so "other" goes in among the 511 letters already in the
        // field; hence the test for contains() rather than equality.
        Person person({focus(""), typing("other"),
                       settled([](juce::Component* m) { return editor(m, "")->getText().contains("other"); }),
                       [&](juce::Component* modal) {
                           auto* t = toggle(modal);
                           // A toggle that exists but is hidden counts as not shown. The variable
                           // starts as true, so the check below also fails if this step never ran.
                           toggle_shown = t && t->isVisible();
                           return true;
                       },
                       keys({"Escape"})});
        // The field held changed text when Escape was pressed, so the unchanged buffers below show
        // that a cancelled dialog copies nothing out.
        EXPECT_EQ(jdialog_getnameandpassword(name, password), 0);
        EXPECT_TRUE(person.done());
    }
    EXPECT_FALSE(toggle_shown);
    EXPECT_EQ(std::string(name), std::string(511, 'n'));
    EXPECT_STREQ(password, "hunter2");
    // Return in a field confirms the untouched texts.
    {
        std::strcpy(name, "me");
        Person person({focus("password"), keys({"Return"})});
        EXPECT_EQ(jdialog_getnameandpassword(name, password), 1);
    }
    EXPECT_STREQ(name, "me");
    EXPECT_STREQ(password, "hunter2");
}

// The file panels return 0 for success, the reverse of the text dialogs. Cancelling gives -1 from
// jdialog_savefile, but 1 from jdialog_getfile and jdialog_choosefolder.
TEST_F(DialogsX, SaveAndOpenPanelsDrivenByTyping) {
    KEL_NEEDS_DISPLAY("DialogsX.SaveAndOpenPanelsDrivenByTyping");
    start();
    std::string dir = home + "/panels";
    // Creates the parent folder "panels" as well, which becomes the panels' starting folder.
    fs::create_directories(dir + "/sub");
    std::ofstream(dir + "/sub/pick.kelpat") << "{}";
    // Folders are passed to the panels as numeric ids, and 0 means the path gave none.
    short id = path_new_fromposix(dir.c_str());
    ASSERT_NE(id, 0);
    t_fourcc types[] = {KEL_FOURCC_S("TEXT")};
    char name[MAX_FILENAME_CHARS] = "";
    short path = 0;
    t_fourcc type = 0;
    {
        // The proposed name is selected in the name field: typing replaces it.
        Person person({focus(""), keys({"ctrl+a"}), typing("written.txt"), keys({"Return"})});
        // The chosen file comes back in three parts: the bare name in name, its folder's id in
        // path, and the format in type. The starting folder was not changed, so path equals id.
        EXPECT_EQ(jdialog_savefile(name, &path, &type, types, 1, id, "proposed.txt", "", "", 0), 0);
        EXPECT_TRUE(person.done());
    }
    EXPECT_STREQ(name, "written.txt");
    EXPECT_EQ(path, id);
    EXPECT_EQ(type, types[0]);
    {
        Person person({click("Cancel")});
        // A marker that shows whether the cancelled panel wrote to the name buffer.
        std::strcpy(name, "kept");
        EXPECT_EQ(jdialog_savefile(name, &path, &type, types, 1, id, "proposed.txt", "", "", 0), -1);
        EXPECT_STREQ(name, "kept");
    }
    {
        // A typed path: the first Return goes there, the second opens it.
        Person person({focus(""), typing(dir + "/sub/pick.kelpat"), keys({"Return"}), wait_ms(300), keys({"Return"})});
        // A .kelpat file is reported as "JSON", so that is the type the panel has to accept for
        // this file to be opened.
        t_fourcc kinds[] = {KEL_FOURCC_S("JSON")};
        EXPECT_EQ(jdialog_getfile(name, &path, &type, kinds, 1, id, "", "Open a patcher"), 0);
        EXPECT_TRUE(person.done());
    }
    EXPECT_STREQ(name, "pick.kelpat");
    // The typed path led into "sub", so the id is that folder's and not the starting one's. Asking
    // for the same folder again is expected to give the same id.
    EXPECT_EQ(path, path_new_fromposix((dir + "/sub").c_str()));
    EXPECT_EQ(type, KEL_FOURCC_S("JSON"));
    {
        Person person({click("Cancel")});
        EXPECT_EQ(jdialog_choosefolder(&path, id), 1);
    }
}

// The open menu windows of a combo box, oldest first.
juce::Component* menu_items() {
    // A pop-up is a desktop window of its own, not a child of the dialog, so the search starts at
    // the desktop. The result is null while no pop-up is open, which lets a step report false and
    // not click.
    juce::Desktop& d = juce::Desktop::getInstance();
    for (int i = 0; i < d.getNumComponents(); ++i) {
        juce::Component* c = d.getComponent(i);
        // Resizable windows are passed over, as are hidden and childless ones. The loop below then
        // goes down through wrappers with a single child: for a window holding one wrapper that
        // holds two items, it stops at the wrapper, whose children are the items.
        if (!c || !c->isVisible() || dynamic_cast<juce::ResizableWindow*>(c) || c->getNumChildComponents() == 0) continue;
        while (c->getNumChildComponents() == 1 && c->getChildComponent(0)->getNumChildComponents() > 0) c = c->getChildComponent(0);
        return c;
    }
    return nullptr;
}

TEST_F(DialogsX, SavePanelFormatsAndOpenPanelPackages) {
    KEL_NEEDS_DISPLAY("DialogsX.SavePanelFormatsAndOpenPanelPackages");
    start();
    // Registers the two formats the save panel offers. The registration outlasts the panels, so
    // the last line of the test clears it.
    ASSERT_EQ(cocoa_utils_setdocumenttypes(R"([{"name": "Alpha", "ostypes": ["AAAA"], "extensions": ["aa"]},
                                               {"name": "Beta", "ostypes": ["BBBB"], "extensions": ["bb"]}])"),
              0);
    std::string dir = home + "/formats";
    fs::create_directories(dir + "/dev.klo");   // a package
    // Writing an empty string is enough to create the file. The folder now has one device file,
    // one package folder, and a text file that the device panel must leave out.
    std::ofstream(dir + "/x.bkld") << "";
    std::ofstream(dir + "/other.txt") << "";
    short id = path_new_fromposix(dir.c_str());
    t_fourcc types[] = {KEL_FOURCC_S("AAAA"), KEL_FOURCC_S("BBBB")};
    char name[MAX_FILENAME_CHARS] = "";
    short path = 0;
    t_fourcc type = 0;
    juce::String opened_with;
    {
        // The format of the proposed name's extension is offered first, and saved with.
        Person person({[&](juce::Component* m) {
                           // The format box is recognised by its two entries, one for each type
                           // passed in. Its text is copied here because the box is gone once Save
                           // closes the panel.
                           auto* c = find_child<juce::ComboBox>(m, [](juce::ComboBox* b) { return b->getNumItems() == 2; });
                           if (c) opened_with = c->getText();
                           return c != nullptr;
                       },
                       click("Save")});
        EXPECT_EQ(jdialog_savefile(name, &path, &type, types, 2, id, "x.bb", "", "", 0), 0);
    }
    EXPECT_EQ(opened_with, "Beta");
    EXPECT_STREQ(name, "x.bb");
    // "bb" belongs to Beta, so the second type is returned although AAAA comes first in the list.
    EXPECT_EQ(type, types[1]);
    {
        // Another format picked from the pop-up.
        auto combo = [](juce::Component* m) {
            return find_child<juce::ComboBox>(m, [](juce::ComboBox* b) { return b->getNumItems() == 2; });
        };
        Person person({[&](juce::Component* m) { return combo(m) && click_at(combo(m)->getScreenBounds().getCentre()); },
                       [](juce::Component*) {
                           // A row can exist before it has been laid out, and the centre of empty
                           // bounds is no place to click, so the step waits for a row with a size.
                           // Index 1 is the entry after Beta, which is offered first here.
                           juce::Component* items = menu_items();
                           return items && items->getNumChildComponents() >= 2 && items->getChildComponent(1)->isShowing() &&
                                  !items->getChildComponent(1)->getBounds().isEmpty();
                       },
                       wait_ms(200),   // the pop-up has settled where it shows
                       [](juce::Component*) {
                           juce::Component* items = menu_items();
                           return items && click_at(items->getChildComponent(1)->getScreenBounds().getCentre());
                       },
                       settled([&](juce::Component* m) { return combo(m) && combo(m)->getText() == "Alpha"; }),
                       click("Save")});
        EXPECT_EQ(jdialog_savefile(name, &path, &type, types, 2, id, "x.bb", "", "", 0), 0);
        EXPECT_TRUE(person.done());
    }
    // The proposed name still ended in .bb, so a format picked by hand outranks the one taken from
    // the extension.
    EXPECT_EQ(type, types[0]);
    // An open panel for devices lists them, and package folders once the check box says so.
    int rows_before = -1, rows_after = -1;
    {
        // -1 stands for a panel without a list, so that it can't be mistaken for an empty list.
        auto rows = [](juce::Component* m) {
            auto* list = find_child<juce::FileListComponent>(m, [](juce::FileListComponent*) { return true; });
            return list ? static_cast<juce::ListBox*>(list)->getModel()->getNumRows() : -1;
        };
        auto box = [](juce::Component* m) {
            return find_child<juce::ToggleButton>(m, [](juce::ToggleButton* t) { return t->getButtonText() == "Show Package Contents"; });
        };
        // The count is stored each time the step looks, so if the wait fails, the checks below
        // report the last number seen. The box is clicked only after the first count has settled
        // at 1; otherwise a list still filling up could pass for the effect of the box.
        Person person({settled([&](juce::Component* m) { return (rows_before = rows(m)) == 1; }),   // x.bkld alone
                       [&](juce::Component* m) { return box(m) && click_at(box(m)->getScreenBounds().getCentre()); },
                       settled([&](juce::Component* m) { return (rows_after = rows(m)) == rows_before + 1; }),
                       click("Cancel")});
        t_fourcc devices[] = {KEL_FOURCC_S("bkld")};
        EXPECT_EQ(jdialog_getfile(name, &path, &type, devices, 1, id, "", "Open a device"), 1);
        EXPECT_TRUE(person.done());
    }
    EXPECT_EQ(rows_before, 1);   // x.bkld
    EXPECT_EQ(rows_after, 2);    // and dev.klo
    cocoa_utils_setdocumenttypes(nullptr);
}

} // namespace
