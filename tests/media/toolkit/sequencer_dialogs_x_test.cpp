// The sequencer's file dialogs in kel's window, as a person uses them: in a locked patcher,
// a click on a message box records a note and asks "write" (the save dialog answers with
// the MIDI file the test names), a click on the next empties the sequence and asks "read"
// (the open dialog answers with the same file), a click on "print" shows the note again
// in the console's rows, one on typed names writes both forms beside the document and reads
// one back, and one on "dump" shows the file's bytes in a text window.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

namespace fs = std::filesystem;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

constexpr int kLeft = 100, kTop = 80;
const char* kPatcher = R"({"patcher":{"rect":[100,80,400,300],"locked":1,"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"message","text":"record, 144, 60, 100, stop, write","id":"obj-1","patching_rect":[40,40,220,22]}},
{"box":{"kelclass":"message","text":"clear, read","id":"obj-2","patching_rect":[40,90,100,22]}},
{"box":{"kelclass":"message","text":"print","id":"obj-3","patching_rect":[40,140,60,22]}},
{"box":{"kelclass":"message","text":"dump","id":"obj-5","patching_rect":[150,140,60,22]}},
{"box":{"kelclass":"message","text":"write typed.mid, write typed.txt, clear, read typed.txt","id":"obj-6","patching_rect":[40,250,330,22]}},
{"box":{"kelclass":"newobj","text":"cuelog","id":"obj-4","patching_rect":[40,200,80,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-4",0]}},
{"patchline":{"source":["obj-2",0],"destination":["obj-4",0]}},
{"patchline":{"source":["obj-3",0],"destination":["obj-4",0]}},
{"patchline":{"source":["obj-5",0],"destination":["obj-4",0]}},
{"patchline":{"source":["obj-6",0],"destination":["obj-4",0]}}]}})";

void click(int x, int y) {
    run({"xdotool", "mousemove", std::to_string(kLeft + x), std::to_string(kTop + y), "sleep", "0.2", "click", "1", "sleep",
         "0.3"});
}

} // namespace

TEST(SequencerDialogsX, ClickedMessagesWriteTheSequenceToTheChosenMidiFileAndReadItBack) {
    KEL_NEEDS_DISPLAY("SequencerDialogsX.ClickedMessagesWriteTheSequenceToTheChosenMidiFileAndReadItBack");
    kelapptest::WindowedRun kel("sequencer-dialogs");
    std::string file = kel.dir + "/seq.kelpat", rows = kel.dir + "/rows.txt", mid = kel.dir + "/chosen.mid",
                png = kel.dir + "/sequencer.png";
    std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop,
                                                    "KEL_TEST_CONSOLE_ROWS=" + rows + "\nKEL_TEST_DIALOGS=" + mid);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    click(80, 51);   // record a note, then write: the save dialog answers with the file
    ASSERT_TRUE(wait_for([&] { return fs::exists(mid) && fs::file_size(mid) > 0; }, 8000)) << slurp(rows) << slurp(kel.log);
    EXPECT_EQ(slurp(mid).substr(0, 4), "MThd");
    click(60, 101);   // clear, read: the open dialog answers with it too
    click(40, 151);   // print
    ASSERT_TRUE(wait_for([&] { return kelapptest::console_holds(rows, "(0) 144 60 100"); }, 8000)) << slurp(rows) << slurp(kel.log);
    EXPECT_FALSE(kelapptest::console_holds(rows, "no sequence")) << slurp(rows);
    EXPECT_FALSE(kelapptest::console_holds(rows, "can't create")) << slurp(rows);
    // Typed names, clicked long after the document was loaded: beside the document, where
    // "read" finds them again.
    click(100, 261);
    ASSERT_TRUE(wait_for([&] { return kelapptest::console_holds(rows, "reading typed.txt"); }, 8000)) << slurp(rows) << slurp(kel.log);
    EXPECT_EQ(slurp(kel.dir + "/typed.mid").substr(0, 4), "MThd") << slurp(rows);
    EXPECT_EQ(slurp(kel.dir + "/typed.txt"), "0 144 60 100 ;\n") << slurp(rows);
    EXPECT_FALSE(kelapptest::console_holds(rows, "could not locate typed.txt")) << slurp(rows);
    click(170, 151);   // dump: the open dialog answers with the file, its bytes show in a window
    std::string shown = kel.window("chosen.mid", 8000);
    ASSERT_FALSE(shown.empty()) << slurp(rows) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(shown);
    // Its text ("77 84 104 100 ...", the header's bytes, eight to a line) is drawn at the top
    // left of the page; the page right of the lines stays empty.
    auto light = [&](int x, int w) {
        return kelapptest::pixels_where(png, g.x + x, g.y + 20, w, 60, [](const kelapptest::Rgb& c) { return c.r > 170 && c.g > 170; });
    };
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return light(20, 180) > 30;
    }, 5000)) << png;
    EXPECT_EQ(light(300, 200), 0) << png;
    kelapptest::keep_shot(png, "sequencer-dialogs.png");
}
