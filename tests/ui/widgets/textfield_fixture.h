// A patcher with text boxes for the text field tests: a box class that owns a text
// field and counts its "textchanged" calls (and one that also answers its text's
// display colour), and a stand-in patcher view that records
// the box notifications it is told and answers its visible canvas rectangle.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "patcher/jpatcher.h"
#include "patcher/kel_textfield.h"

namespace keltest {

struct TextBox {
    t_jbox box;
    long textchanged;              // "textchanged" calls the box received
    t_object* frozen;              // what its "frozen_text" attribute answers
    t_jrgba displaycolor;          // what "kelwtest_colorbox" answers to "gettextdisplaycolor"
};

struct StandInView {
    t_object ob;
    t_jpatcher* patcher;
    char presentation;
    char locked;
    t_rect visible;                // answered to "getvisiblecanvasrect"
    std::vector<std::string>* heard;   // "boxnotify" selectors, in order
};

// Holds a text, answered to "getptr" (a stand-in for a box's frozen text).
struct FrozenText {
    t_object ob;
    const char* text;
};

// Registers the classes and starts the kernel and the patcher layer once.
void textfield_env();

class TextFieldTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A new text box in the patcher, its field made ready unless asked otherwise.
    TextBox* add_box(double x, double y, double w, double h, bool ready = true,
                     const char* kelclass = "kelwtest_textbox");
    StandInView* add_view(char presentation = 0, char locked = 0);
    t_textfield* field(TextBox* b) { return (t_textfield*)b->box.textfield; }
    // Runs the deferred notifications and answers what the view heard since the last call.
    std::vector<std::string> heard(StandInView* v);
    t_rect rect(TextBox* b, const char* name = "patching_rect");
    t_jpatcher* patcher = nullptr;
    std::vector<StandInView*> views;
};

FrozenText* frozen_new(const char* text);

} // namespace keltest
