// The patcher's texts in the person's language: a translated format is used only when it
// converts exactly what the patcher's own format does. The patcher fills the format with
// its own arguments, so a translation that asks for others (more strings, a number where
// the patcher passes a name) would read arguments that are not there.
#include "tests/patcher/patcher_env.h"

#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "prefs/kel_translation.h"
#include "prefs/translation_impl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace kptest;

namespace {

// A German translation chosen in the preferences, read as start-up reads it.
class TranslatedPatcher : public ::testing::Test {
protected:
    std::string support, prefs;
    void SetUp() override {
        init();
        support = temp_dir() + "/translated-app";
        std::filesystem::create_directories(support + "/translations/de");
        write_file(support + "/translations/de/strings.txt", "\"Save\" \"Sichern\"\n");
        short p = 0;
        preferences_path(nullptr, 1, &p);
        char buf[4096] = "";
        path_toabsolutesystempath(p, "", buf);
        prefs = buf;
        write_file(prefs + "/translation2.kelpref", "{\"current_translation\": \"de\"}");
        path_setapppath_posix(support.c_str());
        kelui_translation_reset_for_testing();
        translation_init();
    }
    void TearDown() override {
        kelui_translation_reset_for_testing();
        std::remove((prefs + "/translation2.kelpref").c_str());
        path_setapppath_posix(nullptr);
    }
};

TEST_F(TranslatedPatcher, TheInspectorTitleTakesOnlyATranslationOfTheSameConversions) {
    ASSERT_NE(translation_getcurrent(), nullptr) << "the translation is chosen";
    t_jpatcher* p = load_string(R"({"patcher":{"boxes":[]}})");
    ASSERT_NE(p, nullptr);
    p->name = gensym("kptitled");   // as a file's name would be
    const std::string name = "kptitled";
    const struct {
        const char* translation;
        std::string title;
    } cases[] = {
        {"Inspektor von %s", "Inspektor von " + name},
        {"%s %s %s inspector", name + " inspector"},   // more conversions than the patcher fills
        {"%d inspector", name + " inspector"},         // a number where the patcher passes a name
        {"%s%n inspector", name + " inspector"},       // a write through the format
    };
    for (const auto& c : cases) {
        translation_addpair("%s inspector", c.translation);
        auto* title = (t_symbol*)object_method(p, gensym("inspector_title"));
        ASSERT_NE(title, nullptr) << c.translation;
        EXPECT_EQ(std::string(title->s_name), c.title) << c.translation;
    }
    object_free((t_object*)p);
}

} // namespace
