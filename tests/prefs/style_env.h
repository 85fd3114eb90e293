// The style tests: the preferences fixture with the patcher layer started, and two
// interface box classes whose colours are style attributes: "kstyle_widget" (colours,
// a colour with a custom setter, a fill, and a "fontchanged" method) and "kstyle_fill"
// (nothing but a fill, so it gets the fill's "bgcolor" companion).
#pragma once

#include "tests/prefs/prefs_fixture.h"

#include <string>
#include <utility>
#include <vector>

#include "patcher/jpatcher.h"
#include "prefs/kel_style.h"

namespace styletest {

struct Widget {
    t_jbox box;
    double bgcolor[4];
    double textcolor[4];
    double accentcolor[4];
    double bgfillcolor[4];
    long accent_sets;      // calls of the custom accentcolor setter
    long fontchanged;      // "fontchanged" messages received
    long measured;         // "measuretext" calls (the text is always 3 lines filling 0.75)
    std::vector<std::string>* refits;   // "fontfixwidth" calls: "which lines ratio"
};

void init();
// A patcher holding n widgets (or n fill boxes when fill is set), loaded from text.
t_jpatcher* patcher_with(int n, bool fill = false, const std::string& extra = "");
t_object* box(t_jpatcher* p, int index);
// An attribute's value as rounded text ("0.29 0.31 0.30 1.00" for colours).
std::string value(t_object* x, const char* attr);
std::string colour_text(double r, double g, double b, double a);
void set(t_object* x, const char* attr, const char* text);
// A style built from attribute/value texts, stored in the patcher's local table (or
// the library table without a patcher).
t_style* make_style(t_object* context, const char* name, const char* parent,
                    const std::vector<std::pair<const char*, const char*>>& values, long multi = 0,
                    const char* entry = "default");

struct Styles : prefstest::Prefs {
    void SetUp() override;
};

} // namespace styletest
