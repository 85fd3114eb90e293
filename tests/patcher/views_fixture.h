// Stand-in views for patchers of the patcher tests' classes: a "patcherview" class that
// records what the patcher tells its views, a box that records what [thispatcher] sends,
// and an owner told when its error is dismissed.
#pragma once

#include "tests/patcher/patcher_env.h"

#include <functional>
#include <string>
#include <vector>

namespace kptest::views {

struct StandInView {
    t_object ob;
    t_jpatcher* patcher;
    t_atom_long viewownswindow;
    t_atom_long visible;
    char presentation;
    double zoomfactor;
    std::vector<std::string>* heard;
    char locked;
    std::vector<t_atom>* selected;
    // Given through "getholder"'s out word, as the canvas's view gives its window.
    t_object* holder;
    t_rect saverect;
};
// Every stand-in view made since the test began, and every one not freed yet (s_made
// may be cleared while they live).
extern std::vector<StandInView*> s_made;
extern std::vector<StandInView*> s_alive;
// Every message [thispatcher] sent the recording box, as text.
extern std::vector<std::string> s_heard;
// The last handle "tinge" answered.
extern long s_tint_serial;

// Told when its error is dismissed.
struct Owner {
    t_object ob;
    std::vector<long>* dismissed;
};
void* owner_new();

// Starts the patcher tests' classes and registers the stand-ins once.
void init_views();
// Sends a message parsed from text.
void send(t_object* to, const char* text);
// A patcher holding [thispatcher] cabled to the recording box, and an adder.
t_jpatcher* load_with_thispatcher();
// Runs the low-priority queue until the condition holds or a generous number of passes went by.
bool run_until(const std::function<bool()>& done);
// The windows the patcher opened are the test's: they go before their patchers.
void free_views();

class ViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        init_views();
        s_made.clear();
        s_heard.clear();
    }
};

} // namespace kptest::views
