// Translations: both table readers, choosing a translation at start-up, storing a
// new choice, and the text functions with and without a translation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "data/dictionary.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "patcher/jpatcher.h"
#include "tests/support/post_capture.h"
#include "tests/ui/widgets/ui_fixture.h"
#include "prefs/kel_translation.h"
#include "prefs/translation_impl.h"

using namespace keltest;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Callback both readers call once per finished pair. The opaque argument is the Pairs vector that
// pairs_of or csv_of handed in, and the two texts are copied into std::string, so the result
// doesn't depend on the reader's buffers.
void collect(void* arg, const char* s, const char* t) { static_cast<Pairs*>(arg)->push_back({s, t}); }

// The length is passed explicitly, so the reader gets the exact extent of the text; an empty
// string is length 0 and leaves the vector empty.
Pairs pairs_of(const std::string& text) {
    Pairs p;
    translation_read_quotedpairs(text.data(), (long)text.size(), collect, &p);
    return p;
}
Pairs csv_of(const std::string& text) {
    Pairs p;
    translation_read_csv(text.data(), (long)text.size(), collect, &p);
    return p;
}

// The rows pin the reader's normalising. Text outside quotes is skipped, and a string left without
// a partner yields no pair. A conversion gains a space before it and loses the spaces inside it,
// so "a%d" becomes "a %d" and "%   d" becomes " %d", while a percent sign with no letter after it
// stays as it is. An escaped quote is kept, \n leaves a plain n, and a doubled backslash leaves
// nothing.
TEST(TranslationReaders, QuotedPairsTable) {
    const struct {
        const char* text;
        Pairs want;
    } cases[] = {
        {R"("Save" "Sichern")", {{"Save", "Sichern"}}},
        {"junk \"Open\" = \"Öffnen\";\n// comment\n\"Close\"\t\"Schließen\"", {{"Open", "Öffnen"}, {"Close", "Schließen"}}},
        {R"("a%d" "b%d")", {{"a %d", "b %d"}}},
        {R"("100 %" "100 %")", {{"100 %", "100 %"}}},
        {R"("rate a%" "x")", {{"rate a%", "x"}}},
        {R"("%s more" "%s mehr")", {{" %s more", " %s mehr"}}},
        {R"("%   d" "y")", {{" %d", "y"}}},
        {R"("say \"hi\"" "sag \"hallo\"")", {{"say \"hi\"", "sag \"hallo\""}}},
        {R"("a\\b" "a\nb")", {{"ab", "anb"}}},
        {R"("one" "eins" "two")", {{"one", "eins"}}},
        {R"("unclosed)", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pairs_of(c.text), c.want);
    }
    // One string is kept to 4000 characters. The other 1000 are still read up to the closing
    // quote; otherwise the leftover would upset the pairing and "y" would not arrive as the
    // translation.
    std::string longer = "\"" + std::string(5000, 'x') + "\" \"y\"";
    Pairs p = pairs_of(longer);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].first.size(), 4000u);
    EXPECT_EQ(p[0].second, "y");
}

// The first field is the key and the last field that isn't empty is the translation:
// "Three,one,two" gives "two", but "Three,one," gives "one". A key alone pairs with an empty text,
// and blank lines give nothing. A row ends at the newline or at the end of the text, so the \r of
// a Windows line end stays in the value. Inside quotes a doubled quote stands for one, and an
// unclosed field counts as empty.
TEST(TranslationReaders, CommaTableTable) {
    const struct {
        const char* text;
        Pairs want;
    } cases[] = {
        {"Open,\"a, b\"\n", {{"Open", "a, b"}}},
        {"Quote,\"say \"\"hi\"\"\"\n", {{"Quote", "say \"hi\""}}},
        {"Save,Sichern\nClose,Schließen", {{"Save", "Sichern"}, {"Close", "Schließen"}}},
        {"Save,Sichern\r\n", {{"Save", "Sichern\r"}}},
        {"Three,one,two\n", {{"Three", "two"}}},
        {"Three,one,\n", {{"Three", "one"}}},
        {"Only\n", {{"Only", ""}}},
        {"Empty,\n", {{"Empty", ""}}},
        {"Path,\"a\\\\b\"\n", {{"Path", "a\\b"}}},
        {"Open,\"never closed\n", {{"Open", ""}}},
        {"\n\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(csv_of(c.text), c.want);
    }
}

// A translation is used as the format for arguments passed in the source's order, so the
// conversions must agree in number, kind and sequence; the words around them are free. "%d und %s"
// is therefore refused for "%s and %d" although the set is the same, and %% takes no argument and
// doesn't stand in the way.
TEST(TranslationFormats, ConversionsMustMatch) {
    const struct {
        const char* source;
        const char* translated;
        long match;
    } cases[] = {
        {"%s: no such file", "%s: keine Datei", 1},
        {"%ld of %s", "%ld von %s", 1},
        {"%d items", "%s Dinge", 0},
        {"%d items", "%d %d Dinge", 0},
        {"%s", "%n", 0},
        {"100%% done", "100%% fertig", 1},
        {"%5.2f Hz", "%5.2f Hz", 1},
        {"%s and %d", "%d und %s", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " / " + c.translated);
        EXPECT_EQ(translation_formats_match(c.source, c.translated), c.match);
    }
}

TEST(TranslationText, MayquoteCases) {
    const char* plain = "nospaces";
    // EXPECT_EQ on two char pointers compares addresses, so this asks for the very same string
    // back and not for an equal copy.
    EXPECT_EQ(mayquote(plain), plain);
    EXPECT_STREQ(mayquote("two words"), "\"two words\"");
    const char* quoted = "\"already quoted\"";
    EXPECT_EQ(mayquote(quoted), quoted);
    std::string huge(600, 'a');
    // The space makes the text one that would need quotes, which leaves its length as the reason
    // it comes back unchanged.
    huge[10] = ' ';
    EXPECT_EQ(mayquote(huge.c_str()), huge.c_str());   // too long to quote: unchanged, never cut
}

// A support folder and a preferences folder of the test's own, with a translations
// folder holding one German translation.
class TranslationStartup : public ::testing::Test {
protected:
    // The first two lie in the running test's fresh folder. The third is whatever preferences_path
    // answers, so choice files there outlast a test unless SetUp and TearDown remove them.
    std::string dir, support, prefs;
    void SetUp() override {
        dir = ui_test_dir();
        support = dir + "/app";
        // Reading this file puts a space before each leading conversion, so "%d items" is stored
        // under " %d items". "Save" has no conversion and keeps its plain key.
        write_file(support, "translations/de/strings.txt", "\"Save\" \"Sichern\"\n\"%d items\" \"%s Dinge\"\n"
                                                           "\"%s of %d\" \"%s von %d\"\n");
        // A translation may be spread over both formats: "Save" comes from strings.txt, "Open" and
        // "Close" from here. The escaped quote inside the quoted field must survive as a quote in
        // the shown text.
        write_file(support, "translations/de/table.csv", "Open,Öffnen\nClose,\"Schlie\\\"ßen\"");
        write_file(support, "translations/de/versioninfo.json", "{\"version\": 3}");
        // The French word differs from the German one, so the translation of "Save" alone tells
        // which choice was followed. This folder has no versioninfo.json.
        write_file(support, "translations/fr/strings.txt", "\"Save\" \"Enregistrer\"\n");
        short p = 0;
        preferences_path(nullptr, 1, &p);
        char buf[4096];
        path_toabsolutesystempath(p, "", buf);
        prefs = buf;
        for (const char* f : {"translation2.kelpref", "translation.kelpref"}) std::remove((prefs + "/" + f).c_str());
        // The application folder now is the test's own, so translations are looked up below
        // support. TearDown gives it back with a null path.
        path_setapppath_posix(support.c_str());
        kelui_translation_reset_for_testing();
    }
    // The loaded translation and the application path belong to the process and not to the
    // fixture, so they are put back here before another test runs.
    void TearDown() override {
        kelui_translation_reset_for_testing();
        for (const char* f : {"translation2.kelpref", "translation.kelpref"}) std::remove((prefs + "/" + f).c_str());
        path_setapppath_posix(nullptr);
    }
    // Writes the choice straight to disk without translation_set, so it takes effect at the next
    // translation_init. The name goes into the JSON unescaped and must hold no quotes or
    // backslashes.
    void choose(const std::string& folder, const char* file, const char* name) {
        write_file(folder, file, std::string("{\"current_translation\": \"") + name + "\"}");
    }
};

// Without a translation str_tr hands back its argument, compared here by address. The current
// translation is null, yet the language still has a name to show.
TEST_F(TranslationStartup, WithoutAChoiceEnglishAndThePointerItself) {
    translation_init();
    const char* text = "Save";
    EXPECT_EQ(str_tr(text), text);
    EXPECT_EQ(gensym_tr("Save"), gensym("Save"));
    EXPECT_EQ(translation_getcurrent(), nullptr);
    EXPECT_EQ(translation_getcurrentlanguage(), gensym("English (en)"));
}

TEST_F(TranslationStartup, ChoiceFilePrecedence) {
    const struct {
        const char* name;
        bool prefs2, support1, prefs1;
        const char* want;   // translation of "Save"
    } cases[] = {
        {"none", false, false, false, "Save"},
        {"preferences translation.kelpref", false, false, true, "Enregistrer"},
        {"support beats preferences translation.kelpref", false, true, true, "Sichern"},
        {"translation2.kelpref beats both", true, true, true, "Enregistrer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row acts as a new start of the program: forget what the previous row loaded, remove
        // its files from both folders, then write this row's.
        kelui_translation_reset_for_testing();
        for (const char* f : {"translation2.kelpref", "translation.kelpref"}) {
            std::remove((prefs + "/" + f).c_str());
            std::remove((support + "/" + f).c_str());
        }
        if (c.prefs2) choose(prefs, "translation2.kelpref", "fr");
        // The support folder's choice is German and both preference files say French. "Sichern"
        // can thus come from the support file alone, and "Enregistrer" in the last row shows that
        // translation2.kelpref overrode it.
        if (c.support1) choose(support, "translation.kelpref", "Deutsch (de)");
        if (c.prefs1) choose(prefs, "translation.kelpref", "fr");
        translation_init();
        EXPECT_STREQ(gensym_tr("Save")->s_name, c.want);
    }
    // TearDown clears the preferences folder but not this one.
    std::remove((support + "/translation.kelpref").c_str());
}

TEST_F(TranslationStartup, TextsWithAndWithoutTranslations) {
    // There is no de-AT folder. The choice falls back to the folder with the same language code,
    // so the current translation is "de" while the current language stays the name that was
    // chosen.
    choose(prefs, "translation2.kelpref", "de-AT");
    translation_init();
    ASSERT_NE(translation_getcurrent(), nullptr);
    EXPECT_EQ(translation_getcurrent(), gensym("de"));
    EXPECT_EQ(translation_getcurrentlanguage(), gensym("de-AT"));
    const struct {
        const char* source;
        const char* shown;
    } cases[] = {
        {"Save", "Sichern"}, {"Open", "Öffnen"}, {"Close", "Schlie\"ßen"}, {"Untranslated", "Untranslated"}, {"", ""},
    };
    // The three lookups differ in what they take and return but must agree on the text. An unknown
    // or empty source comes back as itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_STREQ(gensym_tr(c.source)->s_name, c.shown);
        EXPECT_STREQ(str_tr(c.source), c.shown);
        EXPECT_STREQ(symbol_tr(gensym(c.source))->s_name, c.shown);
    }
    EXPECT_EQ(symbol_tr(nullptr), nullptr);
    char buf[128];
    // The stored form of "%d items" is " %d items"; a program text never starts with a space,
    // so it is untranslated; "%s of %d" reads as " %s of %d" too.
    sprintf_tr(buf, "%d items", 3);
    EXPECT_STREQ(buf, "3 items");
    translation_addpair("%ld files", "%s Dateien");   // conversions differ: refused
    snprintf_tr(buf, sizeof buf, "%ld files", 4L);
    EXPECT_STREQ(buf, "4 files");
    // A pair added by hand keeps its key as given, without the space the reader would insert, so
    // the lookup in the next line finds it.
    translation_addpair("%ld folders", "%ld Ordner");
    snprintf_tr(buf, sizeof buf, "%ld folders", 5L);
    EXPECT_STREQ(buf, "5 Ordner");
    // The size counts the closing zero: 6 bytes hold five characters, so "5 Ordner" is cut to "5
    // Ord".
    snprintf_tr(buf, 6, "%ld folders", 5L);
    EXPECT_STREQ(buf, "5 Ord");
}

TEST_F(TranslationStartup, StoringAChoiceWritesThePreferenceFile) {
    translation_init();
    PostCapture posts;
    EXPECT_NE(translation_set(gensym("xx")), 0);
    EXPECT_TRUE(posts.contains("xx: no such translation"));
    // read_file answers an empty string for a missing file, so this shows that the refused name
    // stored nothing.
    EXPECT_EQ(read_file(prefs + "/translation2.kelpref"), "");

    // The name carries its own quotes, the form the language list uses, and is stored with them.
    EXPECT_EQ(translation_set(gensym("\"Deutsch (de)\"")), 0);
    t_dictionary* d = nullptr;
    short p = 0;
    preferences_path(nullptr, 0, &p);
    ASSERT_EQ(dictionary_read("translation2.kelpref", p, &d), 0);
    t_symbol* stored = nullptr;
    dictionary_getsym(d, gensym("current_translation"), &stored);
    EXPECT_EQ(stored, gensym("\"Deutsch (de)\""));
    object_free(d);
    EXPECT_EQ(gensym_tr("Save"), gensym("Save"));   // applies at the next start

    // An empty name selects English. The reported language follows the new choice at once, whereas
    // the texts wait for the next start, which the reset and second init below stand in for.
    EXPECT_EQ(translation_set(gensym("")), 0);
    EXPECT_EQ(translation_getcurrentlanguage(), gensym("\"English (en)\""));
    kelui_translation_reset_for_testing();
    translation_init();
    EXPECT_EQ(translation_getcurrent(), nullptr);
}

// Names are compared by language code: the part in parentheses, or the part before the hyphen.
// Codes must be equal as a whole, so "d" doesn't match "da".
TEST_F(TranslationStartup, NamesMatchByCodeAndTheLanguageList) {
    EXPECT_TRUE(translation_matches(gensym("de"), gensym("Deutsch (de)")));
    EXPECT_TRUE(translation_matches(gensym("de"), gensym("de-AT")));
    EXPECT_FALSE(translation_matches(gensym("de"), gensym("fr")));
    EXPECT_FALSE(translation_matches(gensym("d"), gensym("da")));
    translation_init();
    std::string list = translation_getlanguagelist();
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // English leads the list.
    EXPECT_EQ(list.rfind("\"English (en)\"", 0), 0u) << list;
    EXPECT_NE(list.find("\"Deutsch (de)\""), std::string::npos) << list;
    // French is listed although its folder has no versioninfo.json.
    EXPECT_NE(list.find("\"Français (fr)\""), std::string::npos) << list;
}

TEST_F(TranslationStartup, InterfaceFilesOfTheTranslationComeFirst) {
    write_file(support, "interfaces/kelinterface.json", "{}");
    // The file lies one folder deeper than interfaces, so the lookup has to search subfolders as
    // well.
    write_file(support, "translations/de/interfaces/more/kelinterface.json", "{}");
    choose(prefs, "translation2.kelpref", "de");
    translation_init();
    translation_initpaths();
    short found = 0;
    ASSERT_EQ(translation_getinterfacepath("kelinterface.json", &found), 0);
    char buf[4096];
    path_toabsolutesystempath(found, "", buf);
    EXPECT_NE(std::string(buf).find("translations/de/interfaces"), std::string::npos) << buf;
    // No folder holds this file. The call still succeeds and answers the application's own
    // interfaces folder.
    ASSERT_EQ(translation_getinterfacepath("other.json", &found), 0);
    path_toabsolutesystempath(found, "", buf);
    EXPECT_EQ(std::string(buf), support + "/interfaces");
}

} // namespace

#if defined(JUCE_STANDALONE_APPLICATION)
#include "ui/widgets/menus/kel_translation_juce.h"

namespace {
TEST_F(TranslationStartup, ToolkitStringsAreTranslatedToo) {
    choose(prefs, "translation2.kelpref", "de");
    translation_init();
    // The expected text is built with fromUTF8 because juce::String's plain char constructor is
    // meant for ASCII, and the umlaut is not.
    EXPECT_EQ(String_tr("Open"), juce::String::fromUTF8("Öffnen"));
    EXPECT_EQ(String_tr("Unknown"), juce::String("Unknown"));
}
} // namespace
#endif

namespace {
TEST_F(TranslationStartup, TranslatedFoldersReplaceTheirOriginalsOnTheSearchPath) {
    write_file(support, "docs/intro.txt", "x");
    write_file(support, "help/objects/metro.kelhelp", "{}");
    write_file(support, "translations/de/docs/intro.txt", "x");
    write_file(support, "translations/de/help/objects/metro.kelhelp", "{}");
    write_file(support, "translations/de/extras/tools.kelpat", "{}");
    short sysdocs = folder_id(support + "/docs"), syshelp = folder_id(support + "/help/objects");
    // Adding help with this flag also brings in its subfolders: the check below finds
    // help/objects, which was never added by name.
    path_addpath(folder_id(support + "/help"), 1, 0);
    path_addpath(sysdocs, 1, 0);
    // Both originals must be on the path beforehand, or their absence after translation_initpaths
    // would prove nothing.
    ASSERT_TRUE(path_listcontains(path_getlist(PATHLIST_SEARCH), syshelp));
    ASSERT_TRUE(path_listcontains(path_getlist(PATHLIST_SEARCH), sysdocs));
    choose(prefs, "translation2.kelpref", "de");
    translation_init();
    // Runs after translation_init, which settles the language whose folders are swapped in.
    translation_initpaths();
    t_pathlist* search = path_getlist(PATHLIST_SEARCH);
    EXPECT_TRUE(path_listcontains(search, folder_id(support + "/translations/de/docs")));
    EXPECT_FALSE(path_listcontains(search, sysdocs));
    EXPECT_TRUE(path_listcontains(search, folder_id(support + "/translations/de/help/objects")));
    EXPECT_FALSE(path_listcontains(search, syshelp));
    // The application folder has no extras here, so the translated folder is found without an
    // original to replace.
    EXPECT_EQ(translation_getextrasfolder(), folder_id(support + "/translations/de/extras"));
}
} // namespace
