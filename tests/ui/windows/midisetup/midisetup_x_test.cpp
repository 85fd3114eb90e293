// Options > MIDI Setup... as a person uses it, with a dummy JACK server of the test's own:
// the window lists Kel's JACK ports under Inputs and Outputs, the input's "On" check box
// switches the port off and on again, the command a second time brings the same window
// to the front, and a window closed and opened again comes back where it was; with notes
// from a JACK client of the test's own, a port switched off drops them and on again passes
// them, its letter and offset menus are set by clicks, and a server that stops takes its
// ports out of the list.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"
#include "tests/externals/jack_recorder.h"

#include <gtest/gtest.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

void click(int x, int y) { run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.25", "click", "1", "sleep", "0.3"}); }

using kelapptest::popup_menu;
// A cell's menu opened by a click on the cell; false when no menu came.
bool open_menu_at(int x, int y) {
    return kelapptest::open_popup([&] { click(x, y); });
}
// The item at (x, y) of the menu a press on the cell at (x, cellY) opens, the button held and
// let go over the item (a quick click's release, come late after the menu's first draw,
// would choose the item under the pointer, the cell's own); false when the menu did not come
// or did not close.
bool choose_at(int x, int cellY, int y) {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(cellY), "sleep", "0.25", "mousedown", "1"});
    if (!wait_for([] { return !popup_menu().empty(); }, 9000)) {
        run({"xdotool", "mouseup", "1"});
        return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.3", "mouseup", "1", "sleep", "0.3"});
    return wait_for([] { return popup_menu().empty(); }, 5000);
}

// Light pixels of a check box's inside: its cross when the box is on.
int cross(const std::string& png, int x, int y) {
    return kelapptest::pixels_where(png, x - 3, y - 3, 7, 7, [](const kelapptest::Rgb& c) { return c.r > 180 && c.g > 180; });
}

// The window's canvas: below the menu bar and the top toolbar, right of the left one.
constexpr int kTop = 58, kLeft = 34;
// The input's row: under the 22 high header and the Inputs section's 21 high row.
constexpr int kInputRow = 22 + 21 + 10, kOnColumn = 11;

// A JACK client that sends queued MIDI events, one a period, and counts its periods.
struct Sender {
    jack_client_t* client = nullptr;
    jack_port_t* out = nullptr;
    std::mutex lock;
    std::vector<std::vector<unsigned char>> queue;
    std::atomic<long> periods{0};

    static int process(jack_nframes_t frames, void* arg) {
        auto* t = static_cast<Sender*>(arg);
        void* buf = jack_port_get_buffer(t->out, frames);
        jack_midi_clear_buffer(buf);
        std::unique_lock<std::mutex> g(t->lock, std::try_to_lock);
        if (g.owns_lock() && !t->queue.empty()) {
            const std::vector<unsigned char>& e = t->queue.front();
            if (jack_midi_data_t* room = jack_midi_event_reserve(buf, 0, e.size())) std::copy(e.begin(), e.end(), room);
            t->queue.erase(t->queue.begin());
        }
        t->periods.fetch_add(1);
        return 0;
    }
    bool open(const std::string& server) {
        jack_status_t st;
        client = jack_client_open("sender", jack_options_t(JackNoStartServer | JackServerName), &st, server.c_str());
        if (!client) return false;
        out = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client, process, this);
        return out && jack_activate(client) == 0;
    }
    // Connected to Kel's input once Kel made it, trying until the deadline.
    bool connect(int ms) {
        return wait_for([&] { return jack_connect(client, "sender:out", "kel:midi_in") == 0 || jack_port_connected(out) > 0; }, ms) &&
               wait_for([&] { return jack_port_connected(out) > 0; }, ms);
    }
    // A note-on on channel 1, returning once it has left and Kel's side had periods to take it.
    void note(int pitch) {
        {
            std::lock_guard<std::mutex> g(lock);
            queue.push_back({0x90, (unsigned char)pitch, 100});
        }
        wait_for([&] {
            std::lock_guard<std::mutex> g(lock);
            return queue.empty();
        }, 5000);
        long now = periods.load();
        wait_for([&] { return periods.load() > now + 4; }, 5000);
    }
    void close() {
        if (client) jack_client_close(client);
        client = nullptr;
    }
    ~Sender() { close(); }
};

bool holds(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// Light text pixels of a menu item or cell, 16 wide and 12 high around the point.
int light(const std::string& png, int x, int y) {
    return kelapptest::pixels_where(png, x - 8, y - 6, 16, 12, [](const kelapptest::Rgb& c) { return c.r > 170 && c.g > 170 && c.b > 170; });
}

// Columns of the table (from the window canvas's left) and rows below its top.
constexpr int kAbbrevColumn = 285, kOffsetColumn = 345, kNameColumn = 110, kOutputRow = kInputRow + 42;
// A cell menu opens with its current item over the cell, items 16 apart.
constexpr int kMenuItem = 16;

} // namespace

TEST(MidiSetupX, TheWindowListsKelsJackPortsAndSwitchesThem) {
    KEL_NEEDS_DISPLAY("MidiSetupX.TheWindowListsKelsJackPortsAndSwitchesThem");
    jacktest::Server server;
    if (!server.start()) GTEST_SKIP() << "needs jackd";
    kelapptest::WindowedRun kel("midisetupx");
    std::string menus = kel.dir + "/menus.txt", png = kel.dir + "/midisetup.png";
    kel.start({}, "KEL_TEST_MENU_ROWS=" + menus + "\nJACK_NO_START_SERVER=1\nJACK_DEFAULT_SERVER=" + server.name());
    std::string console = kel.window("Kel Console", 20000);
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    ASSERT_TRUE(kelapptest::choose_menu_item(console, "Options", "MIDI Setup...", menus)) << slurp(menus);
    std::string wid = kel.window("MIDI Setup", 10000);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    EXPECT_EQ(g.x + kLeft, 300);
    EXPECT_EQ(g.y + kTop, 100);
    EXPECT_EQ(g.w - kLeft, 386);

    // Kel's JACK input is listed switched on; a click on its check box switches it off, another on.
    const int x = g.x + kLeft + kOnColumn, y = g.y + kTop + kInputRow;
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return cross(png, x, y) > 4;
    }, 10000)) << png;
    for (bool on : {false, true}) {
        EXPECT_TRUE(wait_for([&] {
            click(x, y);
            return wait_for([&] {
                run({"import", "-window", "root", png});
                return (cross(png, x, y) > 4) == on;
            }, 2000);
        }, 8000)) << (on ? "on again" : "off") << " " << png;
    }

    // The command again: the same window, in front.
    ASSERT_TRUE(kelapptest::choose_menu_item(console, "Options", "MIDI Setup...", menus));
    EXPECT_TRUE(wait_for([&] { return kel.window("MIDI Setup", 2000) == wid; }, 5000));

    // Moved, closed, opened again: where it was left.
    run({"xdotool", "windowmove", wid, "340", "150"});
    ASSERT_TRUE(wait_for([&] { return kelapptest::geometry(wid).x == 340; }, 5000));
    kelapptest::keys_in(wid, "ctrl+w");
    ASSERT_TRUE(wait_for([&] { return kel.find("MIDI Setup").empty(); }, 5000)) << "closed by ctrl+W";
    ASSERT_TRUE(kelapptest::choose_menu_item(console, "Options", "MIDI Setup...", menus));
    std::string again = kel.window("MIDI Setup", 10000);
    ASSERT_FALSE(again.empty());
    kelapptest::Geometry h = kelapptest::geometry(again);
    EXPECT_EQ(h.x, 340);
    EXPECT_EQ(h.y, 150);
    EXPECT_EQ(kel.wait_exit(100), -1) << slurp(kel.log);
}

TEST(MidiSetupX, ClicksSwitchNotesOffAndOnSetLettersAndOffsetsAndAStoppedServerEmptiesTheList) {
    KEL_NEEDS_DISPLAY("MidiSetupX.ClicksSwitchNotesOffAndOnSetLettersAndOffsetsAndAStoppedServerEmptiesTheList");
    jacktest::Server server;
    if (!server.start()) GTEST_SKIP() << "needs jackd";
    kelapptest::WindowedRun kel("midisetupnotes");
    // [notein] prints pitches and channels; [notein c 1], made while no port has the letter c,
    // hears channel 1 across the ports until a port gets c, then channel 1 of that port.
    const char* boxes[][2] = {{"obj-1", "notein"},   {"obj-2", "print note"},  {"obj-3", "print channel"},
                              {"obj-4", "loadbang"}, {"obj-5", "print ready"}, {"obj-6", "notein c 1"},
                              {"obj-7", "print lettered"}, {"obj-8", "notein 1"},  {"obj-9", "print chosen"}};
    // Locked, so that a double click reaches the object.
    std::string text = "{ \"patcher\" : { \"fileversion\" : 1, \"locked\" : 1, \"rect\" : [ 760.0, 480.0, 400.0, 280.0 ], \"boxes\" : [ ";
    for (int i = 0; i < 9; ++i)
        text += std::string(i ? ", " : "") + "{ \"box\" : { \"kelclass\" : \"newobj\", \"id\" : \"" + boxes[i][0] +
                "\", \"text\" : \"" + boxes[i][1] + "\", \"patching_rect\" : [ " + std::to_string(10 + 120 * (i / 3)) + ".0, " +
                std::to_string(10 + 40 * (i % 3)) + ".0, 100.0, 22.0 ] } }";
    text += " ], \"lines\" : [ ";
    const int cords[][4] = {{1, 0, 2, 0}, {1, 2, 3, 0}, {4, 0, 5, 0}, {6, 0, 7, 0}, {8, 0, 9, 0}};
    for (int i = 0; i < 5; ++i)
        text += std::string(i ? ", " : "") + "{ \"patchline\" : { \"source\" : [ \"obj-" + std::to_string(cords[i][0]) + "\", " +
                std::to_string(cords[i][1]) + " ], \"destination\" : [ \"obj-" + std::to_string(cords[i][2]) + "\", " +
                std::to_string(cords[i][3]) + " ] } }";
    text += " ] } }\n";
    const std::string file = kel.dir + "/notes.kelpat";
    std::ofstream(file) << text;
    std::string menus = kel.dir + "/menus.txt", rows = kel.dir + "/rows.txt", png = kel.dir + "/midisetup.png";
    kel.start({file}, "KEL_TEST_MENU_ROWS=" + menus + "\nKEL_TEST_CONSOLE_ROWS=" + rows + "\nJACK_NO_START_SERVER=1\nJACK_DEFAULT_SERVER=" +
                          server.name());
    std::string console = kel.window("Kel Console", 20000);
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    ASSERT_TRUE(wait_for([&] { return holds(kelapptest::printed_by(rows, "ready"), "bang"); }, 15000)) << slurp(rows);
    ASSERT_TRUE(kelapptest::choose_menu_item(console, "Options", "MIDI Setup...", menus)) << slurp(menus);
    std::string wid = kel.window("MIDI Setup", 10000);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    const int left = g.x + kLeft, top = g.y + kTop, in = top + kInputRow, out = top + kOutputRow;
    auto picture = [&] { run({"import", "-window", "root", png}); };
    auto shown = [&](const std::function<bool()>& test) {
        return wait_for([&] {
            picture();
            return test();
        }, 5000);
    };
    ASSERT_TRUE(shown([&] { return cross(png, left + kOnColumn, in) > 4 && light(png, left + kNameColumn, in) > 10; })) << png;

    Sender sender;
    ASSERT_TRUE(sender.open(server.name()));
    ASSERT_TRUE(sender.connect(8000));
    auto notes = [&] { return kelapptest::printed_by(rows, "note"); };
    sender.note(60);
    ASSERT_TRUE(wait_for([&] { return holds(notes(), "60"); }, 5000)) << slurp(rows);
    EXPECT_EQ(kelapptest::printed_by(rows, "channel"), std::vector<std::string>{"1"});

    // Switched off by a click, the port drops the next note; on again, it passes the one after.
    click(left + kOnColumn, in);
    ASSERT_TRUE(shown([&] { return cross(png, left + kOnColumn, in) <= 4; })) << png;
    sender.note(61);
    click(left + kOnColumn, in);
    ASSERT_TRUE(shown([&] { return cross(png, left + kOnColumn, in) > 4; })) << png;
    sender.note(62);
    ASSERT_TRUE(wait_for([&] { return holds(notes(), "62"); }, 5000)) << slurp(rows);
    EXPECT_EQ(notes(), (std::vector<std::string>{"60", "62"}));

    // Letters by clicks: the output gets a, the input c (the menus open on "_", item 0).
    ASSERT_TRUE(choose_at(left + kAbbrevColumn, out, out + kMenuItem)) << "the output's letter menu";
    ASSERT_TRUE(choose_at(left + kAbbrevColumn, in, in + 3 * kMenuItem)) << "the input's letter menu";
    // Its menu again, open on "c": its own letter is dim, the next one and the output's a (the
    // other direction's) are offered.
    ASSERT_TRUE(open_menu_at(left + kAbbrevColumn, in)) << "the input's letter menu again";
    // Painted: the next letter's text shows below the cell.
    EXPECT_TRUE(shown([&] { return light(png, left + kAbbrevColumn - 6, in + kMenuItem) > 3; })) << png;
    ASSERT_TRUE(kelapptest::keep_picture(png, "midisetup-lettermenu.png"));
    EXPECT_LT(light(png, left + kAbbrevColumn - 6, in), 3) << "c is taken " << png;
    EXPECT_GT(light(png, left + kAbbrevColumn - 6, in + kMenuItem), 3) << "d is free " << png;
    EXPECT_GT(light(png, left + kAbbrevColumn - 6, in - 2 * kMenuItem), 3) << "a is the output's " << png;
    run({"xdotool", "key", "Escape"});
    ASSERT_TRUE(wait_for([] { return popup_menu().empty(); }, 5000)) << "Escape closes the menu";

    // The fourth offset by clicks: channels come 48 higher.
    ASSERT_TRUE(choose_at(left + kOffsetColumn, in, in + 3 * kMenuItem)) << "the input's offset menu";
    sender.note(64);
    ASSERT_TRUE(wait_for([&] { return holds(notes(), "64"); }, 5000)) << slurp(rows);
    EXPECT_EQ(kelapptest::printed_by(rows, "channel"), (std::vector<std::string>{"1", "1", "49"}));
    // The letter c given in the window bound [notein c 1] to the port: its channel 1 is the
    // port's, so the note that came 48 higher still reached it.
    EXPECT_EQ(kelapptest::printed_by(rows, "lettered"), (std::vector<std::string>{"60", "62", "64"}));
    picture();
    EXPECT_GT(light(png, left + kOffsetColumn, in), 10) << "48 shown " << png;
    kelapptest::keep_shot(png, "midisetup-offset.png");

    // Double-clicked, [notein 1] offers the ports; chosen, the input binds it, so its channel 1
    // is the port's and the next note, 48 higher across the ports, reaches it as 64 did not.
    std::string patcher = kel.window("notes", 5000);
    ASSERT_FALSE(patcher.empty()) << slurp(kel.log);
    run({"xdotool", "windowraise", patcher});
    ASSERT_TRUE(kelapptest::open_popup([&] { kelapptest::double_click_canvas(patcher, kTop, kLeft, 280, 61); }))
        << "no port chooser";
    kelapptest::Geometry chooser = kelapptest::geometry(popup_menu());
    picture();
    kelapptest::keep_shot(png, "midisetup-portchooser.png");
    // Its items: "All Devices by Channel", a line, the input; the last is chosen.
    click(chooser.x + chooser.w / 2, chooser.y + chooser.h - 12);
    ASSERT_TRUE(wait_for([] { return popup_menu().empty(); }, 5000)) << "the chooser closes";
    sender.note(65);
    ASSERT_TRUE(wait_for([&] { return holds(kelapptest::printed_by(rows, "chosen"), "65"); }, 5000)) << slurp(rows);
    EXPECT_EQ(kelapptest::printed_by(rows, "chosen"), (std::vector<std::string>{"60", "62", "65"}));
    // Again, its first item, "All Devices by Channel": unbound, its channel 1 counts across
    // the ports again and the next note (channel 49 there) passes it by.
    ASSERT_TRUE(kelapptest::open_popup([&] { kelapptest::double_click_canvas(patcher, kTop, kLeft, 280, 61); }))
        << "no port chooser the second time";
    chooser = kelapptest::geometry(popup_menu());
    click(chooser.x + chooser.w / 2, chooser.y + 12);
    ASSERT_TRUE(wait_for([] { return popup_menu().empty(); }, 5000)) << "the chooser closes";
    sender.note(66);
    ASSERT_TRUE(wait_for([&] { return holds(notes(), "66"); }, 5000)) << slurp(rows);
    EXPECT_EQ(kelapptest::printed_by(rows, "chosen"), (std::vector<std::string>{"60", "62", "65"}));

    sender.close();
    // The server stops: both of Kel's ports leave the list, and Kel runs on.
    server.stop();
    EXPECT_TRUE(shown([&] { return light(png, left + kNameColumn, in) == 0 && light(png, left + kNameColumn, out) == 0; })) << png;
    ASSERT_TRUE(kelapptest::keep_picture(png, "midisetup-serverstopped.png"));
    EXPECT_EQ(kel.wait_exit(100), -1) << slurp(kel.log);
}
