// Patchers shown in a view with no window: the canvas is sized and painted into an
// image, and pixels are probed in canvas coordinates.
#pragma once

#include "tests/patcher/patcher_env.h"

#include "ui/view/view_impl.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace viewtest {

// Starts the kernel, the built-in objects, the drawing of boxes and cords and the view class once.
void view_env();

// The fixture patcher: a "loadbang", an "expr $i1 * 2", a "print", two cords and a box of an unknown class.
std::string fixture_text(bool locked = false);

class CanvasTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Loads the patcher text and makes a view of it, its canvas w by h pixels.
    void show(const std::string& text, int w = 400, int h = 300);
    juce::Image paint();
    // Keeps the last picture as a PNG in the build tree (for looking at by hand).
    void save(const char* name) const;
    // The pixel at canvas point (x, y) of the last picture.
    juce::Colour at(double x, double y) const;
    // Pixels of the canvas rectangle that differ from colour c by more than a little.
    int differing(double x, double y, double w, double h, juce::Colour c) const;
    t_jbox* box(const char* id) const { return jpatcher_getboxfromid(patcher, gensym(id)); }
    t_rect rect(const char* id) const;
    kelview::PatcherComponent* canvas() const { return kelview::canvasOf(view); }

    t_jpatcher* patcher = nullptr;
    t_object* view = nullptr;
    juce::Image picture;
};

bool near(juce::Colour a, juce::Colour b, int tolerance = 24);

// The clue window's table read from the shipped "kelclues.json"; false when it cannot be read.
bool read_shipped_clues();
// The shipped interface definition read once, with its theme colours, as at start-up; false when it cannot be read.
bool load_shipped_interface();

// The application object when the test program has none: a stand-in that holds the
// preferences the view reads; a given lookup answers its "lookupcommand" from then on.
using t_app_lookupcommand = void* (*)(t_object*, t_symbol*, long, t_atom*, t_atom*);
t_object* app_standin(t_app_lookupcommand lookup = nullptr);

// The application's "layoutbubbles" preference (on the stand-in application object).
void set_layoutbubbles(bool on);

} // namespace viewtest
