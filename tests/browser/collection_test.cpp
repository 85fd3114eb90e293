// Collections read from and written to temporary folders: the dictionary and file
// forms, full names, the user's folder, and what the manager tells its listeners.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "browser/kel_collection.h"
#include "data/atomarray.h"
#include "data/dictionary.h"
#include "files/kel_path.h"
#include "patcher/jpatcher.h"
#include "projects/kel_packages.h"
#include "tests/browser/browser_fixture.h"
#include "tests/browser/collection_fixture.h"

namespace fs = std::filesystem;

namespace {

// What the watcher has heard, oldest first, one "message name" string each, such as "modified
// Beats". It is shared by the tests in this file, so each clears it before the step it checks.
std::vector<std::string> g_notes;
void watcher_notify(t_object*, t_symbol* s, t_symbol* msg, void*, void* data) {
    g_notes.push_back(std::string(msg->s_name) + " " + static_cast<t_symbol*>(data)->s_name);
}

// Makes an object whose only task is to record notifications. The class is registered on the first
// call and kept in a static, so later calls just allocate; the caller detaches and frees the
// object.
t_object* watcher() {
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("collection_watcher", (method)object_alloc, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(c, (method)watcher_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), c);
    }
    return static_cast<t_object*>(object_alloc(c));
}

// Turns JSON text into a dictionary by way of a file, since dictionary_read takes a file name.
// Each call overwrites the same file. The caller frees the result, which stays null if nothing
// could be read.
t_dictionary* parse(const std::string& json) {
    // The process's own folder: HOME is shared by the test processes ctest runs side by side.
    std::string file = std::string(std::getenv("XDG_DATA_HOME")) + "/parse.json";
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before it is read.
    std::ofstream(file) << json;
    t_dictionary* d = nullptr;
    dictionary_read(file.c_str(), 0, &d);
    return d;
}

// Copies the full names out of the list. The array is the caller's to free, while the list itself
// is left as it was.
std::vector<std::string> names_of(t_collectionlist* l) {
    long n = 0;
    t_symbol** names = nullptr;
    collectionlist_getnames(l, &n, &names);
    std::vector<std::string> out;
    for (long i = 0; i < n; ++i) out.push_back(names[i]->s_name);
    sysmem_freeptr(names);
    return out;
}

class CollectionTest : public keltest::CollectionFolders {};

TEST_F(CollectionTest, DictionaryFormEdgeCases) {
    t_dictionary* d = parse(R"({"collections": [
        {"name": "NoType", "contents": ["a.wav"]},
        {"name": "Mixed", "type": "filelist", "contents": ["a.wav", {"name": "x", "contents": []}, "b.wav"]},
        {"name": "Drums", "type": "container", "contents": [
            {"name": "Kicks", "type": "container", "contents": [
                {"name": "Short", "type": "filelist", "contents": ["k1.wav"]}]}]},
        {"nope": 1},
        {"name": "Q", "type": "query", "contents": ["kind:audio", "drum"]}]})");
    ASSERT_NE(d, nullptr);
    t_collectionlist* l = collectionlist_fromdictionary(d);
    // The list is used long after this, so it must not depend on the dictionary it was built from.
    object_free(d);
    ASSERT_NE(l, nullptr);
    // The entry without "name" is skipped.
    ASSERT_EQ(collectionlist_getsize(l), 4);

    // An entry without "type" is kept but is of little use: it cannot be cloned, and writing it
    // returns 0 without making a file.
    t_collection* notype = collectionlist_getindex(l, 0);
    EXPECT_EQ(object_method(notype, gensym("gettype")), gensym("unknown"));
    EXPECT_EQ(object_method(notype, gensym("object_clone")), nullptr);
    EXPECT_EQ(collection_write(notype, user_folder()), 0);
    EXPECT_FALSE(fs::exists(user_dir() + "/NoType.kelcoll"));

    auto* contents = static_cast<t_atomarray*>(object_method(collectionlist_getindex(l, 1), gensym("getcontents")));
    long ac = 0;
    t_atom* av = nullptr;
    atomarray_getatoms(contents, &ac, &av);
    ASSERT_EQ(ac, 2);   // the nested dictionary is dropped from a file list
    EXPECT_STREQ(atom_getsym(av)->s_name, "a.wav");
    EXPECT_STREQ(atom_getsym(av + 1)->s_name, "b.wav");
    // The contents array was handed to the caller, so it is freed here, separately from the list.
    object_free(contents);

    // Containers are not listed themselves; they only lend their names to the path of what they
    // hold, as in "Drums/Kicks/Short". Lookup follows the same rule: the complete path of a
    // collection is found, while a part of it or the name of a container is not.
    EXPECT_EQ(names_of(l), (std::vector<std::string>{"NoType", "Mixed", "Drums/Kicks/Short", "Q"}));
    struct Case { const char* name; bool found; } cases[] = {
        {"Drums/Kicks/Short", true}, {"Short", false}, {"Drums/Kicks", false}, {"Kicks/Short", false},
        {"Mixed", true}, {"Q", true}, {"Drums", false}};
    for (auto& c : cases) {
        // The collection found still belongs to the list and must not be freed, unlike one from
        // collection_findnamed.
        t_collection* got = static_cast<t_collection*>(object_method(l, gensym("getnamed"), gensym(c.name)));
        EXPECT_EQ(got != nullptr, c.found) << c.name;
    }
    // Four collections have the indexes 0 to 3, so 4 is the first one outside. It is passed as a
    // long because the call does not convert its arguments.
    EXPECT_EQ(object_method(l, gensym("getindex"), 4L), nullptr);

    // Round trip through the dictionary form keeps names, types and nesting.
    t_dictionary* back = collectionlist_todictionary(l);
    t_collectionlist* again = collectionlist_fromdictionary(back);
    EXPECT_EQ(names_of(again), names_of(l));
    object_free(again);
    object_free(back);
    object_free(l);
    t_collectionlist* empty = collectionlist_new();
    // An empty list has no dictionary form, and so nothing that could be written to a file.
    EXPECT_EQ(collectionlist_todictionary(empty), nullptr);
    EXPECT_EQ(collectionlist_write(empty, "x.json", user_folder()), -1);
    object_free(empty);
}

TEST_F(CollectionTest, NamesThatAreNotOnePlainComponentWriteAndDeleteNothing) {
    fs::create_directories(user_dir());
    // This file lies just outside the user's folder, exactly where "../outside" plus the extension
    // would lead. It has to survive the attempts below.
    std::ofstream(fs::path(user_dir()).parent_path() / "outside.kelcoll") << "{}";
    t_object* w = watcher();
    object_attach_byptr(w, collection_getmanager());
    g_notes.clear();
    for (const char* bad : {"../outside", "a/b", "..", "."}) {
        // The name is pasted into the JSON as it stands, which works because none of these names
        // holds a quote or a backslash.
        t_dictionary* d = parse(std::string(R"({"collections": [{"name": ")") + bad +
                                R"(", "type": "filelist", "contents": ["x.wav"]}]})");
        // Updating passes over a name it cannot use and still returns 0, while deleting by such a
        // name returns -1.
        EXPECT_EQ(collection_updatefromdictionary(d), 0) << bad;
        object_free(d);
        EXPECT_EQ(collection_deletenamed(gensym(bad)), -1) << bad;
    }
    EXPECT_EQ(collection_deletenamed(gensym("")), -1);
    EXPECT_EQ(collection_new(gensym(""), COLLECTION_TYPE_FILELIST, 0, nullptr), nullptr);
    EXPECT_TRUE(fs::exists(fs::path(user_dir()).parent_path() / "outside.kelcoll"));
    // "a/b" must not be cut down to its last part and written as "b" either.
    EXPECT_FALSE(fs::exists(user_dir() + "/b.kelcoll"));
    // Nothing was written or deleted, so listeners hear nothing.
    EXPECT_TRUE(g_notes.empty());
    object_detach_byptr(w, collection_getmanager());
    object_free(w);
}

TEST_F(CollectionTest, WriteRenameDeleteNotifyAndKeepFiles) {
    t_object* w = watcher();
    ASSERT_EQ(object_attach_byptr(w, collection_getmanager()), 0);
    // The manager can also be reached through this symbol, without calling collection_getmanager.
    EXPECT_EQ(gensym("##collectionmanager##")->s_thing, collection_getmanager());
    g_notes.clear();
    t_dictionary* d = parse(R"({"collections": [{"name": "Beats", "type": "filelist", "contents": ["x.wav", "y z.wav"]},
                                                {"name": "Box", "type": "container", "contents": []}]})");
    // Only "Beats" becomes a file. The container "Box" is passed over without an error and without
    // a notification.
    EXPECT_EQ(collection_updatefromdictionary(d), 0);
    object_free(d);
    // One folder, spelled one way.
    EXPECT_TRUE(fs::exists(user_dir() + "/Beats.kelcoll"));
    EXPECT_FALSE(fs::exists(fs::path(user_dir()).parent_path() / "Collections"));
    EXPECT_FALSE(fs::exists(user_dir() + "/Box.kelcoll"));
    // A collection written for the first time is announced as "modified" too; there is no separate
    // message for a new one.
    EXPECT_EQ(g_notes, std::vector<std::string>{"modified Beats"});

    g_notes.clear();
    // Renaming to the same name has to do nothing: writing the new file and then deleting the old
    // one would remove the only copy.
    EXPECT_EQ(collection_renamenamed(gensym("Beats"), gensym("Beats")), 0);
    EXPECT_TRUE(fs::exists(user_dir() + "/Beats.kelcoll"));
    EXPECT_TRUE(g_notes.empty());

    EXPECT_EQ(collection_renamenamed(gensym("Beats"), gensym("Grooves")), 0);
    EXPECT_FALSE(fs::exists(user_dir() + "/Beats.kelcoll"));
    // The new name is announced before the old one goes, so at no point does a listener see the
    // collection missing under both names.
    EXPECT_EQ(g_notes, (std::vector<std::string>{"modified Grooves", "delete Beats"}));
    t_collection* c = collection_getnamedinvol(nullptr, 0, gensym("Grooves"));
    ASSERT_NE(c, nullptr);
    // The new name is found in the loaded collection as well, not just in the name of its file.
    EXPECT_EQ(collection_getname(c), gensym("Grooves"));
    t_dictionary* test = nullptr;
    collection_maketestdictionary(c, &test);
    // The test dictionary has one key per file name, here "x.wav" and "y z.wav", so membership can
    // be checked by key.
    EXPECT_EQ(dictionary_getentrycount(test), 2);
    EXPECT_TRUE(dictionary_hasentry(test, gensym("y z.wav")));
    object_free(test);
    object_free(c);
    EXPECT_EQ(collection_renamenamed(gensym("Missing"), gensym("Other")), -1);

    g_notes.clear();
    EXPECT_EQ(collection_deletenamed(gensym("Missing")), -1);
    EXPECT_TRUE(g_notes.empty());
    EXPECT_EQ(collection_deletenamed(gensym("Grooves")), 0);
    EXPECT_EQ(g_notes, std::vector<std::string>{"delete Grooves"});
    EXPECT_FALSE(fs::exists(user_dir() + "/Grooves.kelcoll"));
    object_detach_byptr(w, collection_getmanager());
    object_free(w);
}

// The user's folder starts empty here, so unlike in the search tests there is no "drums" of the
// user's own.
TEST_F(CollectionTest, SourcesAreGatheredInOrder) {
    write(user_dir() + "/Mine.kelcoll", R"({"name": "Mine", "type": "filelist", "contents": ["m.wav"]})");
    write(user_dir() + "/Two.kelcoll.kelcoll", R"({"name": "Two", "type": "filelist", "contents": ["t.wav"]})");
    write(user_dir() + "/notes.txt", "not a collection");
    long n = 0;
    t_symbol** names = nullptr;
    ASSERT_EQ(collection_getnamesinvol(nullptr, 0, &n, &names), 0);
    std::vector<std::string> user;
    for (long i = 0; i < n; ++i) user.push_back(names[i]->s_name);
    sysmem_freeptr(names);
    // The doubled extension still gives the plain name "Two", and notes.txt is passed over because
    // it is not a .kelcoll file.
    EXPECT_EQ(user, (std::vector<std::string>{"Mine", "Two"}));

    t_atomarray* all = nullptr;
    ASSERT_EQ(collection_getallnames(&all, COLLECTION_USER | COLLECTION_FACTORY | COLLECTION_PACKAGES), 0);
    std::vector<std::string> got;
    long ac = 0;
    t_atom* av = nullptr;
    atomarray_getatoms(all, &ac, &av);
    for (long i = 0; i < ac; ++i) got.push_back(atom_getsym(av + i)->s_name);
    object_free(all);
    // The user's names come first, then the factory's, then the packages'. Names are not merged,
    // so "drums" appears once for the factory and once for the package.
    EXPECT_EQ(got, (std::vector<std::string>{"Mine", "Two", "drums", "Factory/Loops", "drums", "pkgonly"}));

    struct Case { long flags; const char* name; const char* firstfile; } cases[] = {
        {COLLECTION_USER | COLLECTION_FACTORY | COLLECTION_PACKAGES, "drums", "factory.wav"},
        {COLLECTION_USER | COLLECTION_PACKAGES, "drums", "pkg.wav"},
        {COLLECTION_FACTORY, "Factory/Loops", "loop.wav"},
        {COLLECTION_PACKAGES, "pkgonly", "only.wav"},
        {COLLECTION_USER, "drums", nullptr},
    };
    for (auto& c : cases) {
        // The flags choose which sources are asked, and the order among them stays fixed: with the
        // factory included "drums" gives factory.wav, without it pkg.wav. A null firstfile in the
        // table means that nothing may be found.
        t_collection* got1 = collection_findnamed(gensym(c.name), c.flags);
        ASSERT_EQ(got1 != nullptr, c.firstfile != nullptr) << c.name << " " << c.flags;
        if (!got1) continue;
        t_atomarray* cont = collection_getcontents(got1);
        atomarray_getatoms(cont, &ac, &av);
        ASSERT_GT(ac, 0);
        EXPECT_STREQ(atom_getsym(av)->s_name, c.firstfile) << c.name;
        // Both the contents and the collection found are the caller's, and each is freed on its
        // own.
        object_free(cont);
        object_free(got1);
    }
    t_atomarray* dicts = nullptr;
    EXPECT_EQ(collection_getall(&dicts, COLLECTION_FACTORY), 0);
    EXPECT_EQ(atomarray_getsize(dicts), 2);
    object_free(dicts);
    // With no source chosen the call fails. dicts still holds the address of the array just freed,
    // so the next check shows that the call itself sets it to null.
    EXPECT_EQ(collection_getallnames(&dicts, 0), -1);
    EXPECT_EQ(dicts, nullptr);
}

} // namespace
