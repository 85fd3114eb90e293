// The event-context hub: every toolkit callback of the view's classes opens one
// context (checked in the sources and by driving events), nested contexts count
// depth, work queued for idle runs when the outermost ends, and the view's listener
// turns them into kernel contexts of the user interface naming the window.
#include "tests/ui/view/view_fixture.h"

#include "kernel/kel_eventcontext.h"

#include <fstream>
#include <regex>
#include <sstream>

using namespace viewtest;

namespace {

struct Recorder : kelui::EventContextListener {
    void eventContextBegin(kelui::EventKind kind, void* data, int depth) override {
        begins++;
        kinds.push_back(kind);
        lastData = data;
        maxDepth = std::max(maxDepth, depth);
        if (t_eventcontext* ec = eventcontext_get()) kernelValues.push_back(ec->ec_value);
    }
    void eventContextEnd(int) override { ends++; }
    int begins = 0, ends = 0, maxDepth = 0;
    void* lastData = nullptr;
    std::vector<kelui::EventKind> kinds;
    std::vector<long> kernelValues;
};

std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class UiEvents : public CanvasTest {};

} // namespace

// Every override of a toolkit input, paint, focus, timer, resize or async callback in the
// view's sources opens its context as its first statement.
TEST(UiEventRule, EveryToolkitCallbackOverrideOpensAContext) {
    const char* files[] = {"ui/view/patchercomponent.cpp", "ui/view/boxcomponent.cpp", "ui/view/patcherview.cpp",
                           "ui/view/uievent.cpp", "ui/view/view_impl.h"};
    const std::regex callback(
        R"(\b(mouse(Move|Enter|Exit|Down|Drag|Up|DoubleClick|WheelMove|Magnify)|keyPressed|keyStateChanged|focusGained|focusLost|focusOfChildComponentChanged|paint|paintOverChildren|timerCallback|handleAsyncUpdate|changeListenerCallback|buttonClicked|visibleAreaChanged|resized|moved|componentMovedOrResized)\s*\(([^()]*)\)\s*(const\s*)?(override|final)?\s*\{)");
    int checked = 0;
    for (const char* f : files) {
        std::string text = read(std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/" + f);
        ASSERT_FALSE(text.empty()) << f;
        for (std::sregex_iterator it(text.begin(), text.end(), callback), end; it != end; ++it) {
            const std::smatch& m = *it;
            std::string params = m[3].str();
            bool isOverride = m[5].matched;
            // Out-of-class definitions: "Class::name(" ; in-class ones carry override or final.
            std::size_t at = (std::size_t)m.position(0);
            bool qualified = at >= 2 && text.compare(at - 2, 2, "::") == 0;
            if (!isOverride && !qualified) continue;
            // The view's own two-argument paint overloads run inside the toolkit paint's context.
            if (params.find("AffineTransform") != std::string::npos) continue;
            std::size_t body = at + m.length(0);
            std::size_t first = text.find_first_not_of(" \t\r\n", body);
            std::string line = text.substr(at, text.find('\n', at) - at);
            EXPECT_EQ(text.compare(first, 12, "KEL_UI_EVENT"), 0) << f << ": " << line;
            checked++;
        }
    }
    EXPECT_GE(checked, 10) << "the check found too few callbacks to be looking at the right files";
}

TEST_F(UiEvents, PaintingAndKeysRunInsideContextsThatNameTheWindow) {
    Recorder rec;
    kelui::EventContextHub::addEventContextListener(&rec);
    show(fixture_text());
    t_object* window = (t_object*)patcher;   // any object stands for the window here
    // The canvas is its own top-level component without a window.
    kelview::setEventContextParam(view, window);
    paint();
    EXPECT_GT(rec.begins, 4);
    EXPECT_EQ(rec.begins, rec.ends);
    EXPECT_EQ(kelui::EventContextHub::depth(), 0);
    EXPECT_EQ(rec.lastData, window);
    // The view's listener opened kernel contexts of the user interface: 0x302 for painting.
    ASSERT_FALSE(rec.kernelValues.empty());
    EXPECT_EQ(rec.kernelValues.back(), 0x302);
    rec.kernelValues.clear();
    canvas()->getContentComponent()->keyPressed(juce::KeyPress('x'));
    ASSERT_FALSE(rec.kernelValues.empty());
    EXPECT_EQ(rec.kernelValues.front(), 0x300);
    kelui::EventContextHub::removeEventContextListener(&rec);
    kelview::setEventContextParam(view, nullptr);
}

TEST(UiEventHub, IdleWorkWaitsForTheOutermostContext) {
    std::vector<std::string> order;
    kelui::EventContextHub::notifyBeginEventContext(kelui::EventKind::Mouse, nullptr);
    kelui::EventContextHub::notifyBeginEventContext(kelui::EventKind::Key, nullptr);
    EXPECT_EQ(kelui::EventContextHub::depth(), 2);
    kelui::EventContextHub::whenIdle([&] {
        order.push_back("idle");
        kelui::EventContextHub::whenIdle([&] { order.push_back("queued by idle"); });
    });
    kelui::EventContextHub::notifyEndEventContext();
    EXPECT_TRUE(order.empty());
    kelui::EventContextHub::notifyEndEventContext();
    EXPECT_EQ(order, (std::vector<std::string>{"idle", "queued by idle"}));
    // An end without a begin changes nothing.
    kelui::EventContextHub::notifyEndEventContext();
    EXPECT_EQ(kelui::EventContextHub::depth(), 0);
    // Outside any context the work runs at once.
    kelui::EventContextHub::whenIdle([&] { order.push_back("now"); });
    EXPECT_EQ(order.back(), "now");
}
