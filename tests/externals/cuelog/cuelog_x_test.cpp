// cuelog~'s files in kel's window, as a person uses them: in a locked patcher, clicks on
// the message boxes "add 0 0.25 60", "write" and "read" (the dialogs answer with the file
// the test names) write the sequence to that file and read it back, the read sending the
// id and then bang to a print box, as the console's rows show. Screenshot in the build tree.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

namespace fs = std::filesystem;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

constexpr int kLeft = 100, kTop = 80;
const char* kPatcher = R"({"patcher":{"rect":[100,80,400,340],"locked":1,"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"message","text":"add 0 0.25 60","id":"obj-1","patching_rect":[40,40,120,22]}},
{"box":{"kelclass":"message","text":"write","id":"obj-2","patching_rect":[40,90,60,22]}},
{"box":{"kelclass":"message","text":"read","id":"obj-3","patching_rect":[40,140,60,22]}},
{"box":{"kelclass":"newobj","text":"cuelog~","id":"obj-4","patching_rect":[40,200,80,22]}},
{"box":{"kelclass":"newobj","text":"print rd","id":"obj-5","patching_rect":[40,250,80,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-4",0]}},
{"patchline":{"source":["obj-2",0],"destination":["obj-4",0]}},
{"patchline":{"source":["obj-3",0],"destination":["obj-4",0]}},
{"patchline":{"source":["obj-4",2],"destination":["obj-5",0]}}]}})";

void click(int x, int y) {
    run({"xdotool", "mousemove", std::to_string(kLeft + x), std::to_string(kTop + y), "sleep", "0.2", "click", "1", "sleep",
         "0.3"});
}

// The place of the first console row of the print box showing the text, -1 for none.
long row_of(const std::string& rows, const std::string& text) {
    auto all = kelapptest::console_rows(rows);
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].size() > 2 && all[i][1] == "rd" && all[i][2] == text) return long(i);
    return -1;
}

} // namespace

TEST(CuelogX, ClickedMessageBoxesWriteTheSequenceToTheChosenFileAndReadItBack) {
    KEL_NEEDS_DISPLAY("CuelogX.ClickedMessageBoxesWriteTheSequenceToTheChosenFileAndReadItBack");
    kelapptest::WindowedRun kel("cuelog-files");
    std::string file = kel.dir + "/cues.kelpat", rows = kel.dir + "/rows.txt", seq = kel.dir + "/sequence.txt",
                png = kel.dir + "/cues.png";
    std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop,
                                                    "KEL_TEST_CONSOLE_ROWS=" + rows + "\nKEL_TEST_DIALOGS=" + seq);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    click(80, 51);    // add 0 0.25 60
    click(60, 101);   // write: the save dialog answers with the file
    ASSERT_TRUE(wait_for([&] { return fs::exists(seq) && !slurp(seq).empty(); }, 8000)) << slurp(kel.log);
    EXPECT_EQ(slurp(seq), "0 , id 0 ;\n1 , 0.25 60 ;\n");
    click(60, 151);   // read: the open dialog answers with it too
    ASSERT_TRUE(wait_for([&] { return row_of(rows, "bang") >= 0; }, 8000)) << slurp(rows) << slurp(kel.log);
    EXPECT_GE(row_of(rows, "0"), 0) << slurp(rows);
    EXPECT_LT(row_of(rows, "0"), row_of(rows, "bang")) << slurp(rows);
    // Reading empties and refills: the file again holds the one event when written again.
    click(60, 101);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(slurp(seq), "0 , id 0 ;\n1 , 0.25 60 ;\n");
    run({"import", "-window", "root", png});
    fs::copy_file(png, kel.dir + "/../cuelog-files.png", fs::copy_options::overwrite_existing);
}
