// A real drag inside a Kel window on a virtual display: pressed on a drag source, moved
// and released on a recipient with xdotool, it reaches the receiver with its items; a
// file drop arrives through the toolkit's file-drop path of the same component.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/app/xdisplay.h"
#include "tests/ui/interaction/interaction_fixture.h"
#include "ui/widgets/interaction/kel_dragrecipient.h"

using namespace kelint;

namespace {

// Starts a Kel drag of one item when dragged.
struct Source : juce::Component, DragSourceObject {
    // The item belongs to the component and is freed with it; jdrag_addsource merely lends it to
    // the record, so the component has to outlast the drag.
    Item* item = item_new("file", "dragged.txt");
    ~Source() override { item_free(item); }
    t_object* getDragSourceObject() override { return (t_object*)item; }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::orange); }
    // Called for each movement while the button is down. The check for an active drag is needed
    // because another jdrag_new would reset the record and drop the items already on their way.
    void mouseDrag(const juce::MouseEvent&) override {
        auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this);
        if (!container || container->isDragAndDropActive()) return;
        t_jdrag* d = jdrag_new();
        jdrag_addsource(d, (t_object*)item, nullptr);
        // The text is all the toolkit carries; the recipient turns it back into the record with
        // its items.
        container->startDragging(juce::String(jdrag_tostring(d)), this);
    }
};

// juce::Component comes first among the bases, so it is already built when DragRecipient receives
// this.
struct Target : juce::Component, DragRecipient {
    explicit Target(t_object* r) : DragRecipient(this), receiver(r) {}
    t_object* getDragReceiver() override { return receiver; }
    t_object* getDragReference() override { return nullptr; }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::steelblue); }
    t_object* receiver;
};

// Has to be the DragAndDropContainer itself, since Source looks for one among its parents. Both
// children are plain members, which addAndMakeVisible does not take over.
struct Content : juce::Component, juce::DragAndDropContainer {
    Source source;
    Target target;
    explicit Content(t_object* r) : target(r) {
        addAndMakeVisible(source);
        addAndMakeVisible(target);
        source.setBounds(20, 20, 80, 80);
        target.setBounds(220, 20, 150, 150);
    }
};

TEST(DragX, DragInsideKelReachesTheRecipient) {
    KEL_NEEDS_DISPLAY("DragX.DragInsideKelReachesTheRecipient");
    Receiver* rec = receiver_new(1);
    {
        // The window lives in an inner scope so that it and the target, which keeps a pointer to
        // the receiver, are gone before receiver_free.
        juce::DocumentWindow w("KelDragHost", juce::Colours::darkgrey, 0);
        w.setUsingNativeTitleBar(true);
        auto* content = new Content((t_object*)rec);
        w.setContentOwned(content, false);
        w.setBounds(0, 0, 420, 220);
        w.setVisible(true);
        ASSERT_TRUE(xdisplay::pump_until([&] { return content->isShowing(); }));
        // Showing does not mean that the window has reached its final place, so events run a
        // little longer before the screen positions are read.
        xdisplay::pump(200);
        juce::Point<int> from = content->source.getScreenBounds().getCentre();
        juce::Point<int> to = content->target.getScreenBounds().getCentre();
        auto s = [](int v) { return std::to_string(v); };
        xdisplay::run({"xdotool", "mousemove", s(from.x), s(from.y), "mousedown", "1"});
        xdisplay::pump(100);
        for (int i = 1; i <= 10; ++i) {
            // Multiplying before dividing makes the tenth step land exactly on the target. From
            // centre to centre the way is 235 by 35, so the first step adds 23 and 3 and the last
            // the full distance.
            int x = from.x + (to.x - from.x) * i / 10, y = from.y + (to.y - from.y) * i / 10;
            xdisplay::run({"xdotool", "mousemove", s(x), s(y)});
            xdisplay::pump(40);
        }
        xdisplay::run({"xdotool", "mouseup", "1"});
        // The release is handled in later events, so the test waits until the newest entry starts
        // with dragdrop; rfind with position 0 is a prefix test.
        ASSERT_TRUE(xdisplay::pump_until([&] {
            return !rec->log->empty() && rec->log->back().rfind("dragdrop", 0) == 0;
        })) << (rec->log->empty() ? "" : rec->log->back());
        const std::vector<std::string>& log = *rec->log;
        EXPECT_EQ(log.front(), "acceptsdrag");
        EXPECT_NE(std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("dragenter", 0) == 0 && l.find("source") != std::string::npos; }), log.end());
        // The receiver hears positions relative to the target, so the screen point is converted
        // the same way before comparing.
        juce::Point<int> local = content->target.getLocalPoint(nullptr, to);
        EXPECT_EQ(log.back(), "dragdrop " + std::to_string(local.x) + " " + std::to_string(local.y) + " dragged.txt");

        // Files from the desktop come through the toolkit's file-drop path.
        rec->log->clear();
        std::string file = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("kel-dropped.txt")
                               .getFullPathName().toStdString();
        std::ofstream(file) << "x";
        juce::StringArray files{juce::String(file)};
        // Asking for interest comes first, as the toolkit does it: this call sends acceptsdrag,
        // the first entry expected below. Enter and drop use different points so the log shows
        // which callback gave which position.
        ASSERT_TRUE(content->target.isInterestedInFileDrag(files));
        content->target.fileDragEnter(files, 30, 40);
        content->target.filesDropped(files, 31, 41);
        EXPECT_EQ(*rec->log, (std::vector<std::string>{"acceptsdrag", "dragenter 30 40", "dragdrop 31 41 " + file, "dragexit"}));
        juce::Image shot = w.createComponentSnapshot(w.getLocalBounds());
        juce::File out = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("kel-drag-host.png");
        // A FileOutputStream writes on at the end of an existing file, so a picture from an
        // earlier run has to go first.
        out.deleteFile();
        juce::FileOutputStream os(out);
        juce::PNGImageFormat().writeImageToStream(shot, os);
    }
    receiver_free(rec);
    jdrag_reinitialize(jdrag_new());
}

} // namespace
