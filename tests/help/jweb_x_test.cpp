// The web view box in kel's window with the real web engine, as a person sees and uses it:
// unlocked it shows the grey placeholder with the page's address, locked the page (its red
// block), clicking the page's link prints the message, the window's keys work over the
// clicked page, closing the window ends the kel-webview program; without the program the
// placeholder stays and the console says so.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

namespace fs = std::filesystem;

// The fixture patcher, its page's address made absolute, written into the run's folder.
std::string fixture(const std::string& dir) {
    std::string text = slurp(std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/fixtures/web.kelpat");
    const std::string mark = "file:///FIXTURES/";
    size_t at = text.find(mark);
    if (at != std::string::npos) text.replace(at, mark.size(), "file://" + std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/fixtures/");
    std::string path = dir + "/web.kelpat";
    std::ofstream(path) << text;
    return path;
}

// The children of a process, with their command names.
std::vector<std::pair<int, std::string>> children(int parent) {
    std::vector<std::pair<int, std::string>> out;
    for (auto& e : fs::directory_iterator("/proc")) {
        std::string stat = slurp(e.path().string() + "/stat");
        size_t close = stat.rfind(')');
        if (stat.empty() || close == std::string::npos) continue;
        std::string comm = stat.substr(stat.find('(') + 1, close - stat.find('(') - 1);
        if (std::atoi(stat.c_str() + close + 4) == parent) out.emplace_back(std::atoi(e.path().filename().c_str()), comm);
    }
    return out;
}

// The kel-webview children of the process.
std::vector<int> webviews(int parent) {
    std::vector<int> out;
    for (auto& [pid, comm] : children(parent))
        if (comm == "kel-webview") out.push_back(pid);
    return out;
}

// The program is built only where the engine's development files are.
bool have_webview() {
    return ::access((fs::path(kelapptest::kel_path()).parent_path() / "kel-webview").c_str(), X_OK) == 0;
}

bool alive(int pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// The processes below one, depth first, with their command names.
std::vector<std::pair<int, std::string>> descendants(int parent) {
    std::vector<std::pair<int, std::string>> out;
    for (auto& child : children(parent)) {
        out.push_back(child);
        for (auto& d : descendants(child.first)) out.push_back(d);
    }
    return out;
}
std::string ns_of(int pid, const char* ns) {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/" + ns, ec).string();
}

// A page served on the loopback address, to every request, while it lives.
class LoopbackPage {
public:
    explicit LoopbackPage(std::string html) : html_(std::move(html)) {
        port_ = keltest::free_loopback_port();
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ok_ = ::bind(fd_, (sockaddr*)&a, sizeof a) == 0 && ::listen(fd_, 8) == 0;
        thread_ = std::thread([this] {
            for (int served = 0; served < 50 && !stop_.load(); ++served) {
                int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0) return;
                char buf[4096];
                [[maybe_unused]] ssize_t n = ::recv(c, buf, sizeof buf, 0);
                std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                    std::to_string(html_.size()) + "\r\nConnection: close\r\n\r\n" + html_;
                [[maybe_unused]] ssize_t w = ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
                ::close(c);
            }
        });
    }
    ~LoopbackPage() {
        stop_.store(true);
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    bool ok() const { return ok_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/onload.html"; }

private:
    std::string html_;
    long port_ = 0;
    int fd_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

TEST(JwebX, UnlockedPlaceholderLockedPageAClickedLinkAndTheProgramEndsWithTheWindow) {
    KEL_NEEDS_DISPLAY("JwebX.UnlockedPlaceholderLockedPageAClickedLinkAndTheProgramEndsWithTheWindow");
    if (!have_webview()) GTEST_SKIP() << "kel-webview is not built";
    kelapptest::WindowedRun kel("jwebx");
    std::string rows = kel.dir + "/rows.txt", png = kel.dir + "/web.png";
    kel.start({fixture(kel.dir)}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string wid = kel.window("web");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    // The box is at canvas (20, 20), 320 by 240; the canvas starts at screen (100, 80).
    kelapptest::Geometry g = kelapptest::geometry(wid);
    const int left = 100 - g.x, top = 80 - g.y;
    const std::string page = "file://" + std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/fixtures/web.html";

    // The saved address loads while the window is unlocked: title and address go out.
    ASSERT_TRUE(wait_for([&] { return kelapptest::console_rows_with(rows, "url " + page, "print") >= 1; }, 20000))
        << slurp(rows) << slurp(kel.log);
    EXPECT_GE(kelapptest::console_rows_with(rows, "title Fixture", "print"), 1) << slurp(rows);
    ASSERT_EQ(webviews(kel.pid).size(), 1u) << "one program for the one view";
    int program = webviews(kel.pid)[0];

    // Unlocked: the grey placeholder, the address written in it, no red page.
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        kelapptest::Rgb c = kelapptest::mean_rgb(png, left + 40, top + 150, 40, 40);
        return kelapptest::near_rgb(c, 221, 221, 221, 6);
    }, 10000)) << png;
    kelapptest::keep_picture(png, "jweb_unlocked");
    EXPECT_GT(kelapptest::dark_pixels(png, left + 22, top + 28, 316, 12), 20) << "the address in the placeholder " << png;
    auto red = [](const kelapptest::Rgb& c) { return c.r > 200 && c.g < 60 && c.b < 60; };
    EXPECT_EQ(kelapptest::pixels_where(png, left + 20, top + 20, 120, 80, red), 0) << png;

    // Locked: the page, its red block at the box's top left.
    run({"xdotool", "mousemove", std::to_string(100 + 420), std::to_string(80 + 340), "click", "1"});
    kelapptest::keys_in(wid, "ctrl+e");
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return kelapptest::pixels_where(png, 100 + 30, 80 + 30, 80, 50, red) > 3000;
    }, 15000)) << png << slurp(kel.log);
    kelapptest::keep_picture(png, "jweb_locked");

    // The page's link, clicked as a hand does: the message out of the box's outlet.
    run({"xdotool", "mousemove", std::to_string(100 + 20 + 60), std::to_string(80 + 20 + 122), "sleep", "0.3", "click", "1"});
    EXPECT_TRUE(wait_for([&] { return kelapptest::console_rows_with(rows, "kelmessage set 1 2.5 hello", "print") == 1; },
                         10000))
        << slurp(rows) << slurp(kel.log);

    // The window's keys work over the page a person has just clicked in: ctrl+E unlocks the
    // window (the placeholder again), and after the page is locked and clicked again ctrl+W
    // closes the window, which ends the program.
    run({"xdotool", "sleep", "0.5", "key", "ctrl+e"});
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return kelapptest::near_rgb(kelapptest::mean_rgb(png, left + 40, top + 150, 40, 40), 221, 221, 221, 6);
    }, 10000)) << "ctrl+E over the page " << png;
    kelapptest::keep_shot(png, "jweb_unlocked_by_key_over_page.png");
    run({"xdotool", "mousemove", std::to_string(100 + 420), std::to_string(80 + 340), "click", "1"});
    kelapptest::keys_in(wid, "ctrl+e");
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return kelapptest::pixels_where(png, 100 + 30, 80 + 30, 80, 50, red) > 3000;
    }, 15000)) << png;
    run({"xdotool", "mousemove", std::to_string(100 + 20 + 200), std::to_string(80 + 20 + 200), "sleep", "0.3", "click", "1"});
    run({"xdotool", "sleep", "0.5", "key", "ctrl+w"});
    EXPECT_TRUE(wait_for([&] { return !alive(program); }, 10000)) << "kel-webview " << program << " still runs";
    EXPECT_TRUE(wait_for([&] { return run({"xdotool", "getwindowname", wid}) != 0; }, 5000)) << "the window is open";
}

TEST(JwebX, WithoutTheProgramThePlaceholderStaysAndTheConsoleSaysSo) {
    KEL_NEEDS_DISPLAY("JwebX.WithoutTheProgramThePlaceholderStaysAndTheConsoleSaysSo");
    kelapptest::WindowedRun kel("jwebx-missing");
    // kel alone in a folder of its own (a link to the same program), with its resources.
    std::string bin = kel.dir + "/alone";
    fs::create_directories(bin);
    std::string built = kelapptest::kel_path();
    fs::create_hard_link(built, bin + "/kel");
    fs::create_directory_symlink(fs::canonical(fs::path(built).parent_path() / "resources"), bin + "/resources");
    std::string rows = kel.dir + "/rows.txt", png = kel.dir + "/web.png";
    const char* old = std::getenv("KEL_TEST_BINARY_DIR");
    std::string restore = old ? old : "";
    setenv("KEL_TEST_BINARY_DIR", bin.c_str(), 1);
    kel.start({fixture(kel.dir)}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    if (old) setenv("KEL_TEST_BINARY_DIR", restore.c_str(), 1);
    else unsetenv("KEL_TEST_BINARY_DIR");
    std::string wid = kel.window("web");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    EXPECT_TRUE(wait_for([&] { return kelapptest::console_holds(rows, "error loading instance of cocoa bundle"); }, 10000))
        << slurp(rows) << slurp(kel.log);
    EXPECT_TRUE(webviews(kel.pid).empty());
    kelapptest::keys_in(wid, "ctrl+e");
    kelapptest::Geometry g = kelapptest::geometry(wid);
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return kelapptest::near_rgb(kelapptest::mean_rgb(png, 100 - g.x + 40, 80 - g.y + 150, 40, 40), 221, 221, 221, 6);
    }, 10000)) << "the placeholder, locked or not " << png;
    kelapptest::keep_picture(png, "jweb_missing");
}

TEST(JwebX, ClickingAMessageThatSendsOpenWebOpensTheLockedPageInAWindowNamedByIt) {
    KEL_NEEDS_DISPLAY("JwebX.ClickingAMessageThatSendsOpenWebOpensTheLockedPageInAWindowNamedByIt");
    if (!have_webview()) GTEST_SKIP() << "kel-webview is not built";
    kelapptest::WindowedRun kel("jwebx-open");
    std::string page = "file://" + std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/fixtures/web.html";
    std::string file = kel.dir + "/opener.kelpat", png = kel.dir + "/open.png";
    std::ofstream(file) << R"({"patcher":{"fileversion":1,"classnamespace":"box","rect":[700,500,300,120],"locked":1,)"
                        << R"("toolbarvisible":0,"boxes":[{"box":{"kelclass":"message","text":"; kel openweb )" << page
                        << R"(","id":"obj-1","numinlets":2,"numoutlets":1,"patching_rect":[10,10,280,22]}}],"lines":[]}})";
    kel.start({file});
    std::string opener = kel.window("opener");
    ASSERT_FALSE(opener.empty()) << slurp(kel.log);
    EXPECT_TRUE(kel.find("Fixture").empty());
    run({"xdotool", "mousemove", "760", "520", "sleep", "0.3", "click", "1"});
    std::string wid = kel.window("Fixture", 20000);
    ASSERT_FALSE(wid.empty()) << "the new window takes the page's title\n" << slurp(kel.log);
    auto red = [](const kelapptest::Rgb& c) { return c.r > 200 && c.g < 60 && c.b < 60; };
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        kelapptest::Geometry g = kelapptest::geometry(wid);
        return kelapptest::pixels_where(png, g.x + 10, g.y + 30, 80, 50, red) > 3000;
    }, 15000)) << png;
    kelapptest::keep_picture(png, "jweb_openweb");
}

// The page's engine runs sandboxed: its web process (a child of kel-webview's, not
// kel-webview itself) has process, mount and network namespaces of its own (and a user
// one where the user is no superuser, who needs none), and sees of the user's files only
// the folder of the page it shows.
TEST(JwebX, TheWebProcessRunsInNamespacesOfItsOwnAndSeesOnlyThePagesFolder) {
    KEL_NEEDS_DISPLAY("JwebX.TheWebProcessRunsInNamespacesOfItsOwnAndSeesOnlyThePagesFolder");
    if (!have_webview()) GTEST_SKIP() << "kel-webview is not built";
    kelapptest::WindowedRun kel("jwebsandbox");
    std::string rows = kel.dir + "/rows.txt";
    std::ofstream(kel.dir + "/secret.txt") << "the user's own";
    kel.start({fixture(kel.dir)}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    const std::string page = "file://" + std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/fixtures/web.html";
    ASSERT_TRUE(wait_for([&] { return kelapptest::console_rows_with(rows, "url " + page, "print") >= 1; }, 20000))
        << slurp(rows) << slurp(kel.log);
    ASSERT_EQ(webviews(kel.pid).size(), 1u);
    int program = webviews(kel.pid)[0];
    int web = 0;
    ASSERT_TRUE(wait_for([&] {
        for (auto& [pid, comm] : descendants(program))
            if (comm == "WebKitWebProces") web = pid;
        return web != 0;
    }, 10000)) << "no web process below kel-webview " << program;
    for (const char* ns : {"pid", "mnt", "net"}) EXPECT_NE(ns_of(web, ns), ns_of(program, ns)) << ns;
    if (::getuid() != 0) {
        EXPECT_NE(ns_of(web, "user"), ns_of(program, "user"));
    }
    const std::string root = "/proc/" + std::to_string(web) + "/root";
    EXPECT_TRUE(fs::exists(root + std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/fixtures/web.html")) << "the page's folder is lent";
    EXPECT_FALSE(fs::exists(root + kel.dir + "/secret.txt")) << "the user's other files are not";
    EXPECT_FALSE(fs::exists(root + kel.dir + "/web.kelpat"));
}

// A page from elsewhere that sends "kelmessage:" as it loads, with no click, reaches no
// patcher: the console says the link was refused.
TEST(JwebX, APageSendingKelmessageOnLoadReachesNoPatcher) {
    KEL_NEEDS_DISPLAY("JwebX.APageSendingKelmessageOnLoadReachesNoPatcher");
    if (!have_webview()) GTEST_SKIP() << "kel-webview is not built";
    LoopbackPage server("<!DOCTYPE html><html><head><title>Onload</title></head>"
                        "<body onload=\"location.href='kelmessage:set/9/onload'\">a page</body></html>");
    ASSERT_TRUE(server.ok());
    kelapptest::WindowedRun kel("jwebonload");
    std::string rows = kel.dir + "/rows.txt";
    std::string text = slurp(std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/fixtures/web.kelpat");
    const std::string mark = "file:///FIXTURES/web.html";
    text.replace(text.find(mark), mark.size(), server.url());
    std::ofstream(kel.dir + "/onload.kelpat") << text;
    kel.start({kel.dir + "/onload.kelpat"}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    ASSERT_TRUE(wait_for([&] { return kelapptest::console_rows_with(rows, "title Onload", "print") >= 1; }, 20000))
        << slurp(rows) << slurp(kel.log);
    EXPECT_TRUE(wait_for([&] { return kelapptest::console_holds(rows, "refused page link"); }, 10000)) << slurp(rows);
    EXPECT_EQ(kelapptest::console_rows_with(rows, "kelmessage", "print"), 0) << slurp(rows);
    EXPECT_EQ(kelapptest::console_rows_with(rows, "set 9 onload", "print"), 0) << slurp(rows);
}

// A person walks a locked patcher's page: a link to the other page, the box's back and
// forward (message boxes clicked), a link to a page that is not there (the error goes out
// and the page's address stays the one before), a "kel:" link (the clue window opens), an
// anchor within the page (its address goes out and joins the history), then gethistory.
TEST(JwebX, LinksBackForwardAMissingPageAKelLinkAndAnAnchorAsAPersonWalksThem) {
    KEL_NEEDS_DISPLAY("JwebX.LinksBackForwardAMissingPageAKelLinkAndAnAnchorAsAPersonWalksThem");
    if (!have_webview()) GTEST_SKIP() << "kel-webview is not built";
    kelapptest::WindowedRun kel("jwebwalk");
    const std::string folder = "file://" + std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/fixtures/";
    const std::string walk = folder + "webwalk.html", other = folder + "web.html", missing = folder + "nowhere-at-all.html";
    std::string rows = kel.dir + "/rows.txt", png = kel.dir + "/walk.png", file = kel.dir + "/walk.kelpat";
    auto message = [](const char* id, const char* text, int x) {
        return std::string(R"({"box":{"kelclass":"message","id":")") + id + R"(","text":")" + text +
               R"(","numinlets":2,"numoutlets":1,"patching_rect":[)" + std::to_string(x) + ",270,70,22]}}";
    };
    std::ofstream(file) << R"({"patcher":{"fileversion":1,"classnamespace":"box","rect":[100,80,460,380],"locked":1,)"
                        << R"("toolbarvisible":0,"boxes":[{"box":{"kelclass":"jweb","id":"obj-1","numinlets":1,)"
                        << R"("numoutlets":1,"url":")" << walk << R"(","patching_rect":[20,20,320,240]}},)"
                        << R"({"box":{"kelclass":"newobj","text":"print","id":"obj-2","numinlets":1,"numoutlets":0,)"
                        << R"("annotation":"what the page tells","patching_rect":[20,320,60,22]}},)" << message("obj-3", "back", 20) << ","
                        << message("obj-4", "forward", 260) << "," << message("obj-5", "gethistory", 350)
                        << R"(],"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},)"
                        << R"({"patchline":{"source":["obj-3",0],"destination":["obj-1",0]}},)"
                        << R"({"patchline":{"source":["obj-4",0],"destination":["obj-1",0]}},)"
                        << R"({"patchline":{"source":["obj-5",0],"destination":["obj-1",0]}}]}})";
    kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string wid = kel.window("walk");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    auto urls = [&](const std::string& u) { return kelapptest::console_rows_with(rows, "url " + u, "print"); };
    auto click = [&](int x, int y) {
        run({"xdotool", "mousemove", std::to_string(100 + x), std::to_string(80 + y), "sleep", "0.3", "click", "1"});
    };
    // The page's links, in the box at canvas (20, 20); the message boxes below it, clear of
    // where the clue window opens.
    auto link = [&](int pageY) { click(20 + 40, 20 + pageY + 10); };
    auto shows = [&](bool blue) {
        return wait_for([&] {
            run({"import", "-window", "root", png});
            return kelapptest::pixels_where(png, 100 + 30, 80 + 30, 80, 50, [&](const kelapptest::Rgb& c) {
                       return blue ? c.b > 200 && c.r < 60 && c.g < 60 : c.r > 200 && c.g < 60 && c.b < 60;
                   }) > 3000;
        }, 15000);
    };
    ASSERT_TRUE(wait_for([&] { return urls(walk) == 1; }, 20000)) << slurp(rows) << slurp(kel.log);
    ASSERT_TRUE(shows(true)) << png;

    link(120);
    ASSERT_TRUE(wait_for([&] { return urls(other) == 1; }, 10000)) << slurp(rows);
    EXPECT_TRUE(shows(false)) << "the other page " << png;
    click(20 + 20, 281);   // back
    EXPECT_TRUE(wait_for([&] { return urls(walk) == 2; }, 10000)) << "back " << slurp(rows);
    EXPECT_TRUE(shows(true)) << png;
    click(260 + 20, 281);   // forward
    EXPECT_TRUE(wait_for([&] { return urls(other) == 2; }, 10000)) << "forward " << slurp(rows);
    EXPECT_TRUE(shows(false)) << png;
    click(20 + 20, 281);
    ASSERT_TRUE(wait_for([&] { return urls(walk) == 3; }, 10000)) << slurp(rows);
    ASSERT_TRUE(shows(true)) << png;

    // A page that is not there: the error goes out; the box's address is not the missing one.
    link(150);
    EXPECT_TRUE(wait_for([&] {
        for (const std::string& p : kelapptest::printed_by(rows, "print"))
            if (p.rfind("error ", 0) == 0) return true;
        return false;
    }, 10000)) << slurp(rows);

    // "kel:showclue": the application object opens the clue window.
    run({"xdotool", "sleep", "0.5"});
    link(180);
    std::string clue = kel.window("Clue", 10000);
    EXPECT_FALSE(clue.empty()) << slurp(rows) << slurp(kel.log);
    EXPECT_EQ(urls(walk), 3) << "after the error the page before is not reported again " << slurp(rows);

    // An anchor within the page: its address goes out.
    link(90);
    EXPECT_TRUE(wait_for([&] { return urls(walk + "#later") == 1; }, 10000)) << "the anchor " << slurp(rows);
    // The mouse over the print box: the clue window shows its annotation as the person's text.
    if (!clue.empty()) {
        std::string cluepng = kel.dir + "/clue.png";
        run({"import", "-window", clue, cluepng});
        int blank = kelapptest::dark_pixels(cluepng, 4, 28, 130, 60);
        run({"xdotool", "mousemove", std::to_string(100 + 50), std::to_string(80 + 331)});
        EXPECT_TRUE(wait_for([&] {
            run({"import", "-window", clue, cluepng});
            return kelapptest::near_rgb(kelapptest::mean_rgb(cluepng, 20, 200, 60, 60), 255, 227, 167, 6) &&
                   kelapptest::dark_pixels(cluepng, 4, 28, 130, 60) > blank + 40;
        }, 8000)) << "the annotation in the clue window " << cluepng;
    }
    run({"import", "-window", "root", png});
    kelapptest::keep_shot(png, "jweb_walk.png");

    click(350 + 20, 281);   // gethistory: newest first, then done
    ASSERT_TRUE(wait_for([&] { return kelapptest::console_rows_with(rows, "history done", "print") == 1; }, 10000))
        << slurp(rows);
    std::vector<std::string> history;
    for (const std::string& p : kelapptest::printed_by(rows, "print"))
        if (p.rfind("history ", 0) == 0 && p != "history done") history.push_back(p.substr(8, p.find(' ', 8) - 8));
    EXPECT_EQ(history, (std::vector<std::string>{walk + "#later", walk, other})) << slurp(rows);
    EXPECT_EQ(urls(missing), 0) << "the missing page became the box's address " << slurp(rows);
}

// The web program ends on its own (killed, or its engine crashed) while the patcher stays
// open; a person then clicks a message that needs the page. Kel must not end with it: its
// next order to the program meets a closed pipe. The window stays, takes keys and closes.
TEST(JwebX, WhenTheWebProgramDiesKelStaysAndItsWindowStillWorks) {
    KEL_NEEDS_DISPLAY("JwebX.WhenTheWebProgramDiesKelStaysAndItsWindowStillWorks");
    if (!have_webview()) GTEST_SKIP() << "kel-webview is not built";
    kelapptest::WindowedRun kel("jwebdies");
    const std::string page = "file://" + std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/fixtures/web.html";
    std::string rows = kel.dir + "/rows.txt", png = kel.dir + "/dies.png", file = kel.dir + "/dies.kelpat";
    std::ofstream(file) << R"({"patcher":{"fileversion":1,"classnamespace":"box","rect":[100,80,460,380],"locked":1,)"
                        << R"("toolbarvisible":0,"boxes":[{"box":{"kelclass":"jweb","id":"obj-1","numinlets":1,)"
                        << R"("numoutlets":1,"url":")" << page << R"(","patching_rect":[20,20,320,240]}},)"
                        << R"({"box":{"kelclass":"newobj","text":"print","id":"obj-2","numinlets":1,"numoutlets":0,)"
                        << R"("patching_rect":[20,320,60,22]}},)"
                        << R"({"box":{"kelclass":"message","id":"obj-3","text":"url )" << page
                        << R"(","numinlets":2,"numoutlets":1,"patching_rect":[20,270,300,22]}}],)"
                        << R"("lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},)"
                        << R"({"patchline":{"source":["obj-3",0],"destination":["obj-1",0]}}]}})";
    kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string wid = kel.window("dies");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    ASSERT_TRUE(wait_for([&] { return kelapptest::console_rows_with(rows, "url " + page, "print") >= 1; }, 20000))
        << slurp(rows) << slurp(kel.log);
    ASSERT_EQ(webviews(kel.pid).size(), 1u);
    int program = webviews(kel.pid)[0];
    ASSERT_EQ(::kill(program, SIGKILL), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // The message box, clicked as a hand does, twice: each click orders the dead program.
    for (int i = 0; i < 2; ++i)
        run({"xdotool", "mousemove", std::to_string(100 + 20 + 40), std::to_string(80 + 281), "sleep", "0.3", "click", "1"});
    int ended = kel.wait_exit(2000);
    ASSERT_EQ(ended, -1) << "kel ended with the web program"
                         << (WIFSIGNALED(ended) ? std::string(", by ") + strsignal(WTERMSIG(ended)) : std::string()) << "\n"
                         << slurp(kel.log);
    run({"import", "-window", wid, png});
    kelapptest::keep_picture(png, "jweb_program_died");
    EXPECT_EQ(run({"xdotool", "getwindowname", wid}), 0) << "the window is gone";
    // Still Kel's: the window's keys work and closing it ends the run cleanly.
    kelapptest::keys_in(wid, "ctrl+w");
    EXPECT_TRUE(wait_for([&] { return run({"xdotool", "getwindowname", wid}) != 0; }, 10000)) << "the window is open";
}
