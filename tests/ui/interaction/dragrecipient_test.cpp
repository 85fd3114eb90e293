// The drop-target adapter driven through the toolkit's callbacks without a display:
// internal drags, file drags and text drags become Kel's drag messages.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "kernel/kel_attr.h"
#include "tests/ui/interaction/interaction_fixture.h"
#include "files/kel_path.h"
#include "ui/widgets/interaction/kel_dragrecipient.h"

using namespace kelint;

namespace {

// A recipient that is not on screen; the tests call its callbacks directly. The receiver may be
// null, which must read as no interest.
struct Target : juce::Component, DragRecipient {
    explicit Target(t_object* r) : DragRecipient(this), receiver(r) { setBounds(0, 0, 200, 100); }
    t_object* getDragReceiver() override { return receiver; }
    t_object* getDragReference() override { return (t_object*)this; }
    t_object* receiver;
};

using Details = juce::DragAndDropTarget::SourceDetails;
// Packs a drag as the toolkit would hand it over: the record's text as description, no source
// component, and a position inside the target.
Details details(t_jdrag* d, int x = 5, int y = 6) {
    return Details(juce::var(juce::String(jdrag_tostring(d))), nullptr, {x, y});
}

// An object whose class has no acceptsdrag method. The static initialiser registers the class once
// however often this is called; the caller frees the object.
t_object* plain_object() {
    static t_class* c = [] {
        t_class* k = class_new("kelint_plain", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return (t_object*)object_alloc(c);
}

// Creates a real file and returns its full path. The stream is a temporary, so the file is closed
// by the end of the statement.
std::string temp_file(const std::string& name) {
    std::string dir = juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName().toStdString();
    std::string full = dir + "/" + name;
    std::ofstream(full) << "x";
    return full;
}

class DragRecipientTest : public ::testing::Test {
protected:
    void SetUp() override { rec = receiver_new(1); }
    // The record is emptied before the receiver goes, because its actions point at the receiver.
    void TearDown() override {
        jdrag_reinitialize(jdrag_new());
        receiver_free(rec);
    }
    std::vector<std::string>& log() { return *rec->log; }
    Receiver* rec = nullptr;
};

TEST_F(DragRecipientTest, ReceiverWithoutAcceptsdragIsNeverInterested) {
    t_object* plain = plain_object();
    Target t(plain);
    t_jdrag* d = jdrag_new();
    EXPECT_FALSE(t.isInterestedInDragSource(details(d)));
    EXPECT_FALSE(t.isInterestedInFileDrag(juce::StringArray{juce::String(temp_file("kelint-a.txt"))}));
    Target none(nullptr);
    EXPECT_FALSE(none.isInterestedInDragSource(details(d)));
    object_free(plain);
}

// Asking for interest collects the action, and the later callbacks use what it gathered: the log
// shows a single acceptsdrag for the whole drag. Each step has its own position, so a mixed-up
// coordinate would show.
TEST_F(DragRecipientTest, InternalDragMessages) {
    Target t((t_object*)rec);
    t_jdrag* d = jdrag_new();
    Item* item = item_new("file", "song");
    jdrag_addsource(d, (t_object*)item, nullptr);
    ASSERT_TRUE(t.isInterestedInDragSource(details(d)));
    EXPECT_EQ(jdrag_actioncount(d), 1);
    t.itemDragEnter(details(d, 10, 20));
    t.itemDragMove(details(d, 11, 21));
    t.itemDropped(details(d, 12, 22));
    EXPECT_EQ(log(), (std::vector<std::string>{"acceptsdrag", "dragenter 10 20", "dragmove 11 21", "dragdrop 12 22 song"}));
    long gx = 0, gy = 0;
    // The record holds the drop point in global coordinates, taken from the drop at 12, 22 and not
    // from the move before it.
    jdrag_getglobalcoords(d, &gx, &gy);
    juce::Point<int> g = t.localPointToGlobal(juce::Point<int>(12, 22));
    EXPECT_EQ(gx, g.x);
    EXPECT_EQ(gy, g.y);
    item_free(item);
}

// When acceptsdrag offers nothing, couldacceptdrag is asked as a second chance. A yes keeps the
// target interested, but a drop then has nothing to run and ends in dragfail. When both decline,
// there is no interest.
TEST_F(DragRecipientTest, DropWithoutActionsFails) {
    rec->accept = 0;
    rec->couldaccept = 1;
    Target t((t_object*)rec);
    t_jdrag* d = jdrag_new();
    EXPECT_TRUE(t.isInterestedInDragSource(details(d)));   // interested without actions
    t.itemDropped(details(d));
    EXPECT_EQ(log(), (std::vector<std::string>{"acceptsdrag", "couldacceptdrag", "dragfail"}));
    rec->couldaccept = 0;
    log().clear();
    EXPECT_FALSE(t.isInterestedInDragSource(details(d)));
}

// The description may come from any drag in the toolkit, so text that does not name the record is
// dropped in each callback before a message goes out.
TEST_F(DragRecipientTest, StaleDescriptionsAreIgnored) {
    Target t((t_object*)rec);
    for (const char* text : {"0x1", "", "not a drag"}) {
        Details dd(juce::var(juce::String(text)), nullptr, {1, 1});
        EXPECT_FALSE(t.isInterestedInDragSource(dd)) << text;
        t.itemDragEnter(dd);
        t.itemDropped(dd);
    }
    EXPECT_TRUE(log().empty());
}

TEST_F(DragRecipientTest, HoveringWithoutActionsAsksAgainEvery500ms) {
    rec->accept = 0;
    rec->couldaccept = 1;
    Target t((t_object*)rec);
    t_jdrag* d = jdrag_new();
    t.isInterestedInDragSource(details(d));
    t.itemDragEnter(details(d));
    // No move callback is called here, so each dragmove comes from the timer. In 1300 ms it is due
    // at 500 and 1000, which makes two; a third is allowed for loose timing.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1300);
    long moves = std::count_if(log().begin(), log().end(), [](const std::string& s) { return s.rfind("dragmove", 0) == 0; });
    EXPECT_GE(moves, 2);
    EXPECT_LE(moves, 3);
    t.itemDragExit(details(d));
    log().clear();
    // Longer than one 500 ms period, so a timer still running would leave an entry.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(700);
    EXPECT_TRUE(log().empty());   // the exit stopped the timer
}

TEST_F(DragRecipientTest, FileDragsKeepTheirRecordAndItems) {
    Target t((t_object*)rec);
    const juce::StringArray files{juce::String(temp_file("kelint-one.txt")), juce::String(temp_file("kelint-two.txt"))};
    ASSERT_TRUE(t.isInterestedInFileDrag(files));
    // Taken to get hold of the record's pointer. The reset empties it, which is why the files are
    // offered again right after.
    t_jdrag* d = jdrag_new();   // the one record (this also resets it)
    ASSERT_TRUE(t.isInterestedInFileDrag(files));
    ASSERT_EQ(jdrag_itemcount(d), 2);
    t_object* first = jdrag_getobject(d, 0);
    EXPECT_EQ(object_classname(first), gensym("filedrag"));
    // the same files again keep the items; the actions are asked for again
    ASSERT_TRUE(t.isInterestedInFileDrag(files));
    EXPECT_EQ(jdrag_getobject(d, 0), first);
    // One action and not two: asking again replaces the earlier offer instead of adding to it.
    EXPECT_EQ(jdrag_actioncount(d), 1);
    t.fileDragEnter(files, 3, 4);
    t.filesDropped(files, 7, 8);
    // files outside the search path keep their full names
    EXPECT_EQ(log().back(), "dragexit");
    EXPECT_EQ(log()[log().size() - 2], "dragdrop 7 8 " + files[0].toStdString() + " " + files[1].toStdString());
    // another set of files is another drag
    const juce::StringArray other{files[1], files[0]};
    ASSERT_TRUE(t.isInterestedInFileDrag(other));
    EXPECT_STREQ(jdrag_getitemstring(d, 0, 0, 0), files[1].toRawUTF8());
}

// Asking for interest again must not cost a drag its actions when the receiver declines this time.
// The answer is no, yet the drop that follows still ends in dragdrop rather than dragfail.
TEST_F(DragRecipientTest, FileDragRefusedKeepsTheOldActions) {
    Target t((t_object*)rec);
    const juce::StringArray files{juce::String(temp_file("kelint-three.txt"))};
    ASSERT_TRUE(t.isInterestedInFileDrag(files));
    t.fileDragEnter(files, 1, 1);
    rec->accept = 0;
    EXPECT_FALSE(t.isInterestedInFileDrag(files));
    // the refused asking put the earlier action back, so the drop still runs it
    log().clear();
    t.filesDropped(files, 2, 2);
    ASSERT_FALSE(log().empty());
    // Tests the start of the entry, as the file's name follows the position.
    EXPECT_EQ(log()[0].rfind("dragdrop 2 2", 0), 0u) << log()[0];
}

// Eight hex digits after "color:" are read as alpha, red, green, blue, while the table lists red,
// green, blue, alpha. So 80FF0000 is full red with alpha 0x80, or 128 / 255. Without digits all
// four channels are 0. Other text goes on to the object and link rules.
TEST_F(DragRecipientTest, TextDragsBecomeColourOrLinkDrags) {
    struct Case {
        const char* text;
        const char* role;
        double rgba[4];
    } cases[] = {
        {"color: FF00FF00", "color", {0, 1, 0, 1}},
        {"color: 80FF0000", "color", {1, 0, 0, 128 / 255.0}},
        {"color:", "color", {0, 0, 0, 0}},
        {"object:metro", "object", {}},
        {"https://example.org", "url", {}},
    };
    for (const Case& c : cases) {
        t_jdrag* d = jdrag_fromstring(DragRecipient::interpretText(c.text).toRawUTF8());
        ASSERT_NE(d, nullptr) << c.text;
        t_object* item = jdrag_getobject(d, 0);
        EXPECT_EQ(object_attr_getsym(item, gensym("dragrole")), gensym(c.role)) << c.text;
        if (std::string(c.role) == "color") {
            // Starts at -1 so that channels left unwritten fail, even in the row that expects
            // zeros.
            double rgba[4] = {-1, -1, -1, -1};
            object_attr_getdouble_array(item, gensym("color"), 4, rgba);
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(rgba[i], c.rgba[i], 1e-9) << c.text << " channel " << i;
        }
    }
    Target t((t_object*)rec);
    EXPECT_TRUE(t.isInterestedInTextDrag("color: FF0000FF"));
    t.textDropped("color: FF0000FF", 9, 9);
    EXPECT_EQ(log().back(), "dragdrop 9 9 ");   // a colour without label
}

} // namespace

namespace {

// A file found along the search path is named by its bare name; one outside keeps the full path,
// since the short name would not lead back to it.
TEST_F(DragRecipientTest, FilesOnTheSearchPathGoByTheirBareNames) {
    juce::File dir = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("kelint-searchpath");
    dir.createDirectory();
    juce::File inside = dir.getChildFile("kelint-found.txt");
    // Has to exist before path_buildcache runs, or the lookup would miss it and the full path
    // would be logged.
    inside.replaceWithText("x");
    path_addnamed(1, dir.getFullPathName().toRawUTF8(), 0);
    path_buildcache();   // files are found along the search path through its cache
    const std::string outside = temp_file("kelint-elsewhere.txt");
    Target t((t_object*)rec);
    const juce::StringArray files{inside.getFullPathName(), juce::String(outside)};
    ASSERT_TRUE(t.isInterestedInFileDrag(files));
    t.filesDropped(files, 1, 2);
    ASSERT_GE(log().size(), 2u);
    EXPECT_EQ(log()[log().size() - 2], "dragdrop 1 2 kelint-found.txt " + outside);
    // The search path is shared by the whole program, so the entry is taken out again for the
    // tests that follow.
    path_removenamed(dir.getFullPathName().toRawUTF8());
}

} // namespace

namespace {

// Counts the "free" notifications of the objects it watches.
struct Watcher {
    // Must stay the first member: the object is allocated with the size of Watcher and passed
    // around as a t_object pointer.
    t_object ob;
    long frees;
};
t_class* s_watcher = nullptr;
// Symbols of the same name are one pointer, so == is enough to pick out "free"; other
// notifications pass uncounted.
void* watcher_notify(Watcher* w, t_symbol*, t_symbol* msg, void*, void*) {
    if (msg == gensym("free")) ++w->frees;
    return nullptr;
}

TEST_F(DragRecipientTest, FileItemsGoWithTheNextDrag) {
    // The class is registered once per process, so repeating the test does not register it again.
    if (!s_watcher) {
        s_watcher = class_new("kelint_watcher", nullptr, nullptr, sizeof(Watcher), nullptr, 0);
        class_addmethod(s_watcher, (method)watcher_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), s_watcher);
    }
    auto* w = (Watcher*)object_alloc(s_watcher);
    // Fetched before the files are offered, because jdrag_new resets the record and would free the
    // items under test.
    t_jdrag* d = jdrag_new();   // the one record, which file drags reuse
    Target t((t_object*)rec);
    const juce::StringArray files{juce::String(temp_file("kelint-four.txt")), juce::String(temp_file("kelint-five.txt"))};
    ASSERT_TRUE(t.isInterestedInFileDrag(files));
    ASSERT_EQ(jdrag_itemcount(d), 2);
    // Attaches the watcher to both file items, so that freeing either one reaches watcher_notify.
    for (long i = 0; i < 2; ++i) object_attach_byptr_register(w, jdrag_getobject(d, i), gensym("nobox"));
    // the same files again keep them
    ASSERT_TRUE(t.isInterestedInFileDrag(files));
    EXPECT_EQ(w->frees, 0);
    // the next drag frees them: they belong to the drag, nothing else keeps them
    jdrag_new();
    EXPECT_EQ(w->frees, 2);
    object_free(w);
}

} // namespace
