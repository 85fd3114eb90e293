// Key mapping as a person does it, in kel's own window driven with xdotool: the Key Mapping
// shortcut frames the canvas, a click on the box outlines it, the key "a" maps it in one
// undo step, Escape ends mapping mode, "a" then drives the box into [print], and the saved
// patcher opened again is still driven by "a". MIDI mapping, with a dummy JACK server of the
// test's own and a JACK client that plays a controller: the MIDI Mapping shortcut frames
// the canvas, a click on the parameter box outlines it, controller 7 maps it in one undo
// step and then drives it into [print] scaled to its range, the Mappings tab of the drawer
// opens on the mapping (its source cell takes "CC#9/1" typed into it and refuses "CC#999"),
// ctrl+S saves "parameter_map", and the patcher opened again is
// driven by controller 9.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"
#include "tests/externals/jack_recorder.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using kelapptest::keys_in;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

constexpr int kLeft = 100, kTop = 80;

const char* kPatcher = R"({"patcher":{"rect":[100,80,400,300],"locked":1,"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"kelparamtest","id":"obj-1","patching_rect":[40,40,20,80],"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"osc","parameter_mmax":1.0}}}},
{"box":{"kelclass":"newobj","text":"print mapped","id":"obj-2","patching_rect":[40,160,130,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";

std::string num(int v) { return std::to_string(v); }
void click(int x, int y) { xdisplay::xdo({"mousemove", num(x), num(y), "sleep", "0.25", "click", "1", "sleep", "0.3"}); }
bool coloured(const kelapptest::Rgb& c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) > 50; }
void keep(const std::string& png, const std::string& name) {
    std::error_code e;
    std::filesystem::copy_file(png, std::string(KEL_TEST_BINARY_DIR_VALUE) + "/tests/" + name + ".png",
                               std::filesystem::copy_options::overwrite_existing, e);
}
std::vector<std::string> prints(const std::string& rows) { return kelapptest::printed_by(rows, "mapped"); }

bool saved_with(const std::string& wid, const std::string& file, const std::string& text, bool present = true) {
    return wait_for([&] {
        keys_in(wid, "ctrl+s");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return (slurp(file).find(text) != std::string::npos) == present;
    }, 8000);
}

// The controller: a JACK client whose MIDI output plays queued messages, one per cycle.
struct Controller {
    jack_client_t* client = nullptr;
    jack_port_t* out = nullptr;
    std::mutex lock;
    std::vector<std::vector<unsigned char>> queue;
    static int process(jack_nframes_t frames, void* arg) {
        auto* c = static_cast<Controller*>(arg);
        void* buf = jack_port_get_buffer(c->out, frames);
        jack_midi_clear_buffer(buf);
        std::unique_lock<std::mutex> g(c->lock, std::try_to_lock);
        if (!g.owns_lock() || c->queue.empty()) return 0;
        std::vector<unsigned char> m = c->queue.front();
        c->queue.erase(c->queue.begin());
        if (jack_midi_data_t* room = jack_midi_event_reserve(buf, 0, m.size())) std::copy(m.begin(), m.end(), room);
        return 0;
    }
    bool open(const std::string& server) {
        jack_status_t st;
        client = jack_client_open("controller", (jack_options_t)(JackNoStartServer | JackServerName), &st, server.c_str());
        if (!client) return false;
        out = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client, process, this);
        return out && jack_activate(client) == 0;
    }
    bool connect() {
        return wait_for([&] { return jack_connect(client, "controller:out", "kel:midi_in") == 0 || jack_port_connected(out) > 0; },
                        15000);
    }
    void cc(int number, int value) {
        std::lock_guard<std::mutex> g(lock);
        queue.push_back({0xB0, (unsigned char)number, (unsigned char)value});
    }
    ~Controller() {
        if (client) jack_client_close(client);
    }
};

} // namespace

TEST(MappingMidiX, ControllerSevenMapsTheClickedBoxAndDrivesItAfterReopening) {
    KEL_NEEDS_DISPLAY("MappingMidiX.ControllerSevenMapsTheClickedBoxAndDrivesItAfterReopening");
    jacktest::Server server;
    if (!server.start()) GTEST_SKIP() << "needs jackd";
    std::string env = "JACK_NO_START_SERVER=1\nJACK_DEFAULT_SERVER=" + server.name();
    std::string file, text;
    {
        kelapptest::WindowedRun kel("mappingmidix");
        std::string rows = kel.dir + "/rows.txt", menus = kel.dir + "/menus.txt", png = kel.dir + "/mapping.png";
        file = kel.dir + "/mapped.kelpat";
        std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop,
                                                        env + "\nKEL_TEST_CONSOLE_ROWS=" + rows + "\nKEL_TEST_MENU_ROWS=" + menus);
        ASSERT_FALSE(wid.empty()) << slurp(kel.log);
        // MIDI mapping (which opens kel's MIDI ports): the canvas is framed; a click makes
        // the box the learning box.
        keys_in(wid, "ctrl+shift+m");
        ASSERT_TRUE(wait_for([&] {
            run({"import", "-window", "root", png});
            return kelapptest::pixels_where(png, kLeft + 1, kTop + 100, 3, 100, coloured) > 200;
        }, 8000)) << "no frame of mapping mode " << png;
        Controller controller;
        ASSERT_TRUE(controller.open(server.name()));
        ASSERT_TRUE(controller.connect()) << "kel's MIDI input is not there " << slurp(kel.log);
        click(kLeft + 50, kTop + 80);
        ASSERT_TRUE(wait_for([&] {
            run({"import", "-window", "root", png});
            return kelapptest::pixels_where(png, kLeft + 38, kTop + 60, 2, 40, coloured) > 30;
        }, 8000)) << "the clicked box has no learning frame " << png;
        keep(png, "mapping_midi_x_learning");

        // Controller 7 maps it, in one undo step.
        controller.cc(7, 64);
        ASSERT_TRUE(saved_with(wid, file, "7.ctrl.0.chan.midi")) << slurp(file);
        keys_in(wid, "ctrl+z");
        EXPECT_TRUE(saved_with(wid, file, "7.ctrl.0.chan.midi", false)) << "undo keeps the mapping";
        keys_in(wid, "ctrl+shift+z");
        ASSERT_TRUE(saved_with(wid, file, "7.ctrl.0.chan.midi")) << "redo does not bring it back";

        // Further values drive the box, scaled to its range (0 to 1).
        struct Step {
            int value;
            const char* printed;
        } steps[] = {{127, "1.000000"}, {0, "0.000000"}, {64, "0.503937"}};
        for (const Step& s : steps) {
            controller.cc(7, s.value);
            EXPECT_TRUE(wait_for([&] {
                std::vector<std::string> p = prints(rows);
                return !p.empty() && p.back() == s.printed;
            }, 8000)) << s.value << " " << slurp(rows);
        }

        // The drawer's Mappings tab opens on the mapping.
        keys_in(wid, "Escape");
        ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Options", "Mappings", menus)) << slurp(menus);
        // The window may be made anew around the drawer: found again by its title.
        ASSERT_TRUE(wait_for([&] {
            wid = kel.window("mapped", 1000);
            return !wid.empty() && kelapptest::geometry(wid).w > 450;
        }, 8000)) << "the drawer did not open";
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        run({"import", "-window", "root", png});
        keep(png, "mapping_midi_x_drawer");
        // The first row's Source cell reads "CC#7/1": light text on its dark cell.
        const int sx = kLeft + 460, sy = kTop + 60;
        int before = kelapptest::pixels_where(png, sx - 20, sy - 6, 50, 12, [](const kelapptest::Rgb& c) { return c.r > 180; });
        EXPECT_GT(before, 20) << "no source text in the drawer's table " << png;
        // Typed into: "CC#9/1" takes the mapping to controller 9; "CC#999" is refused and
        // the cell shows the source it had.
        auto type_source = [&](const char* t) {
            run({"xdotool", "mousemove", num(sx), num(sy), "sleep", "0.25", "click", "--repeat", "2", "--delay", "80", "1", "sleep", "0.5"});
            run({"xdotool", "key", "ctrl+a"});
            run({"xdotool", "type", "--delay", "60", t});
            run({"xdotool", "sleep", "0.2", "key", "Return", "sleep", "0.5"});
        };
        type_source("CC#9/1");
        ASSERT_TRUE(saved_with(wid, file, "9.ctrl.0.chan.midi")) << "the typed source is not taken " << kel.wait_exit(0) << slurp(kel.log);
        run({"import", "-window", "root", png});
        int nine = kelapptest::pixels_where(png, sx - 20, sy - 6, 50, 12, [](const kelapptest::Rgb& c) { return c.r > 180; });
        type_source("CC#999");
        ASSERT_TRUE(saved_with(wid, file, "9.ctrl.0.chan.midi")) << slurp(file);
        EXPECT_EQ(slurp(file).find("999"), std::string::npos) << slurp(file);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        run({"import", "-window", "root", png});
        keep(png, "mapping_midi_x_refused");
        int after = kelapptest::pixels_where(png, sx - 20, sy - 6, 50, 12, [](const kelapptest::Rgb& c) { return c.r > 180; });
        EXPECT_NEAR(after, nine, 6) << "the cell does not show the old source again " << png;
        text = slurp(file);
    }
    // Opened again: the saved mapping still drives the box.
    ASSERT_NE(text.find("parameter_map"), std::string::npos) << text;
    kelapptest::WindowedRun again("mappingmidix_again");
    std::string rows = again.dir + "/rows.txt";
    std::string wid = kelapptest::open_patcher_file(again, again.dir + "/mapped.kelpat", text.c_str(), kLeft, kTop,
                                                    env + "\nKEL_TEST_CONSOLE_ROWS=" + rows);
    ASSERT_FALSE(wid.empty()) << slurp(again.log);
    Controller controller;
    ASSERT_TRUE(controller.open(server.name()));
    ASSERT_TRUE(controller.connect());
    EXPECT_TRUE(wait_for([&] {
        controller.cc(9, 127);
        return wait_for([&] { return !prints(rows).empty() && prints(rows).back() == "1.000000"; }, 1000);
    }, 10000)) << slurp(rows);
}

TEST(MappingX, AKeyMapsTheClickedBoxInOneStepAndDrivesItAfterSavingAndReopening) {
    KEL_NEEDS_DISPLAY("MappingX.AKeyMapsTheClickedBoxInOneStepAndDrivesItAfterSavingAndReopening");
    std::string rows, file, png;
    {
        kelapptest::WindowedRun kel("mappingx");
        rows = kel.dir + "/rows.txt";
        file = kel.dir + "/mapped.kelpat";
        png = kel.dir + "/mapping.png";
        std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop, "KEL_TEST_CONSOLE_ROWS=" + rows);
        ASSERT_FALSE(wid.empty()) << slurp(kel.log);

        // Key mapping: the canvas gets a coloured frame; the parameter box is not veiled.
        run({"import", "-window", "root", png});
        kelapptest::Rgb boxBefore = kelapptest::mean_rgb(png, kLeft + 44, kTop + 60, 12, 40);
        keys_in(wid, "ctrl+shift+k");
        ASSERT_TRUE(wait_for([&] {
            run({"import", "-window", "root", png});
            return kelapptest::pixels_where(png, kLeft + 1, kTop + 100, 3, 100, coloured) > 200;
        }, 8000)) << "no frame of mapping mode " << png;
        keep(png, "mapping_x_mode");
        kelapptest::Rgb box = kelapptest::mean_rgb(png, kLeft + 44, kTop + 60, 12, 40);
        EXPECT_LT(box.r + box.g + box.b, boxBefore.r + boxBefore.g + boxBefore.b + 60) << "the parameter box is veiled";

        // A click on the box makes it the learning box: a frame just outside it.
        click(kLeft + 50, kTop + 80);
        ASSERT_TRUE(wait_for([&] {
            run({"import", "-window", "root", png});
            return kelapptest::pixels_where(png, kLeft + 38, kTop + 60, 2, 40, coloured) > 30;
        }, 8000)) << "the clicked box has no learning frame " << png;
        keep(png, "mapping_x_learning");

        // "a" maps it: one undo step, undone and redone.
        keys_in(wid, "a");
        ASSERT_TRUE(saved_with(wid, file, "parameter_map")) << slurp(file);
        EXPECT_NE(slurp(file).find("97.char.key"), std::string::npos) << slurp(file);
        keys_in(wid, "ctrl+z");
        EXPECT_TRUE(saved_with(wid, file, "97.char.key", false)) << "undo keeps the mapping " << slurp(file);
        keys_in(wid, "ctrl+shift+z");
        EXPECT_TRUE(saved_with(wid, file, "97.char.key")) << "redo does not bring it back " << slurp(file);

        // Escape ends mapping mode (the frame goes); "a" then drives the box into the print.
        keys_in(wid, "Escape");
        ASSERT_TRUE(wait_for([&] {
            run({"import", "-window", "root", png});
            return kelapptest::pixels_where(png, kLeft + 1, kTop + 100, 3, 100, coloured) == 0;
        }, 8000)) << png;
        size_t before = prints(rows).size();
        keys_in(wid, "a");
        ASSERT_TRUE(wait_for([&] { return prints(rows).size() > before; }, 8000)) << slurp(rows);
        EXPECT_TRUE(saved_with(wid, file, "97.char.key"));
    }
    // Opened again: the saved mapping still drives the box.
    kelapptest::WindowedRun again("mappingx_again");
    std::string rows2 = again.dir + "/rows.txt";
    std::string copy = again.dir + "/mapped.kelpat";
    std::string text = slurp(file);
    ASSERT_NE(text.find("parameter_map"), std::string::npos);
    std::string wid = kelapptest::open_patcher_file(again, copy, text.c_str(), kLeft, kTop, "KEL_TEST_CONSOLE_ROWS=" + rows2);
    ASSERT_FALSE(wid.empty()) << slurp(again.log);
    keys_in(wid, "a");
    EXPECT_TRUE(wait_for([&] { return !prints(rows2).empty(); }, 8000)) << slurp(rows2);
}
