// A changed abstraction file reloads in the box that holds it; a top-level patcher
// with no holder lets its own file change. The tests wait for the folder watcher
// with a generous deadline and assert no timing.
#include "patcher_env.h"

#include "files/kel_path.h"
#include "files/kel_pathextra.h"

#include <chrono>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace kptest;

namespace {

const std::string kThrough = "{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]}},"
                            "{\"patchline\":{\"source\":[\"obj-2\",0],\"destination\":[\"obj-3\",0]}}";

std::string boxes_doc(const std::vector<std::string>& texts, const std::string& lines = "") {
    std::string s = "{\"patcher\":{\"boxes\":[";
    for (size_t i = 0; i < texts.size(); i++)
        s += std::string(i ? "," : "") + "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"" + texts[i] + "\",\"id\":\"obj-" +
             std::to_string(i + 1) + "\",\"patching_rect\":[10," + std::to_string(10 + 40 * i) + ",80,22]}}";
    return s + "],\"lines\":[" + lines + "]}}";
}

// Polls the watcher until the condition holds; false after a generous deadline.
bool wait_for(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        folderwatch_poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class FileWatch : public ::testing::Test {
protected:
    void SetUp() override {
        init();
        folderwatch_setdebounce(0);
        dir = temp_dir() + "/watch-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        mkdir(dir.c_str(), 0700);
        folder = path_new_fromposix(dir.c_str());
        ASSERT_NE(folder, 0);
        // Abstractions are looked for in the default folder first.
        old_default = path_getdefault();
        path_setdefault(folder, 0);
    }
    void TearDown() override {
        path_setdefault(old_default, 0);
        folderwatch_setdebounce(1000);
    }
    short old_default = 0;
    std::string dir;
    short folder = 0;
};

t_jpatcher* held(t_jpatcher* top, const char* id) {
    t_object* o = jbox_get_object(jpatcher_getboxfromid(top, gensym(id)));
    return o && jpatcher_is_patcher(o) ? (t_jpatcher*)o : nullptr;
}

} // namespace

TEST_F(FileWatch, AChangedAbstractionReloadsInItsHolder) {
    write_file(dir + "/kpabs.kelpat", boxes_doc({"inlet", "kptest_add 1", "outlet"}, kThrough));
    // src -> [kpabs] -> sink; the cords survive the reload.
    write_file(dir + "/kptop.kelpat",
               boxes_doc({"kptest_src 4", "kpabs", "kptest_sink top"},
                         "{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]}},"
                         "{\"patchline\":{\"source\":[\"obj-2\",0],\"destination\":[\"obj-3\",0]}}"));
    t_jpatcher* top = jpatcher_load("kptop.kelpat", folder);
    ASSERT_NE(top, nullptr);
    t_jpatcher* abs = held(top, "obj-2");
    ASSERT_NE(abs, nullptr);
    ASSERT_EQ(jpatcher_get_count(abs), 3);
    received().clear();
    typedmess(jbox_get_object(jpatcher_getboxfromid(top, gensym("obj-1"))), gensym("bang"), 0, nullptr);
    EXPECT_EQ(received(), std::vector<std::string>{"top:5"});

    // The inner box becomes an adder of 10; the holder's box keeps its id and cords.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));   // a later modification time
    write_file(dir + "/kpabs.kelpat", boxes_doc({"inlet", "kptest_add 10", "outlet", "kptest_sink unused"}, kThrough));
    ASSERT_TRUE(wait_for([&] {
        t_jpatcher* now = held(top, "obj-2");
        return now && jpatcher_get_count(now) == 4;
    }));
    EXPECT_EQ(jpatcher_get_count(top), 3);
    received().clear();
    typedmess(jbox_get_object(jpatcher_getboxfromid(top, gensym("obj-1"))), gensym("bang"), 0, nullptr);
    EXPECT_EQ(received(), std::vector<std::string>{"top:14"});
    object_free(top);
}

TEST_F(FileWatch, ATopLevelPatcherWithoutHolderLetsItsFileChange) {
    write_file(dir + "/kpself.kelpat", boxes_doc({"kptest_add 1"}));
    t_jpatcher* p = jpatcher_load("kpself.kelpat", folder);
    ASSERT_NE(p, nullptr);
    // A second patcher showing an abstraction in the same folder tells when the change was seen.
    write_file(dir + "/kpprobe.kelpat", boxes_doc({"inlet"}));
    write_file(dir + "/kpholder.kelpat", boxes_doc({"kpprobe"}));
    t_jpatcher* holder = jpatcher_load("kpholder.kelpat", folder);
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(held(holder, "obj-1"), nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    write_file(dir + "/kpself.kelpat", boxes_doc({"kptest_add 1", "kptest_add 2"}));
    write_file(dir + "/kpprobe.kelpat", boxes_doc({"inlet", "outlet"}));
    ASSERT_TRUE(wait_for([&] {
        t_jpatcher* now = held(holder, "obj-1");
        return now && jpatcher_get_count(now) == 2;
    }));
    EXPECT_EQ(jpatcher_get_count(p), 1);   // no holder: nothing reloads
    // Saving to its own file is no change to act on.
    ASSERT_EQ(jpatcher_saveto(held(holder, "obj-1"), nullptr, "kpprobe.kelpat", folder, 0), 0);
    object_free(p);
    object_free(holder);
}

// How a box may name the patcher file it holds: by name, by name with its suffix, or by
// the whole path a file dropped from elsewhere carries; nothing relative, nothing that is
// not a patcher.
TEST_F(FileWatch, ABoxNamesItsAbstractionByNameSuffixOrWholePath) {
    write_file(dir + "/kpnamed.kelpat", boxes_doc({"inlet", "outlet"}));
    write_file(dir + "/kpnotes.txt", "not a patcher");
    struct Case {
        std::string text;
        bool loads;
    } cases[] = {
        {"kpnamed", true},
        {"kpnamed.kelpat", true},
        {dir + "/kpnamed.kelpat", true},
        {"sub/kpnamed.kelpat", false},
        {dir + "/kpmissing.kelpat", false},
        {dir + "/kpnotes.txt", false},
    };
    for (const Case& c : cases) {
        write_file(dir + "/kpholder.kelpat", boxes_doc({c.text}));
        t_jpatcher* top = jpatcher_load("kpholder.kelpat", folder);
        ASSERT_NE(top, nullptr) << c.text;
        EXPECT_EQ(held(top, "obj-1") != nullptr, c.loads) << c.text;
        object_free(top);
    }
}

// ---- shared watchers ----

namespace {

struct Listener {
    t_object ob;
    int told;
    t_filewatcherclient* (*on_told)(Listener*);
    t_filewatcherclient* made;
};
void listener_filechanged(Listener* x) {
    x->told++;
    if (x->on_told && !x->made) x->made = x->on_told(x);
}
Listener* new_listener() {
    static t_class* c = [] {
        t_class* k = class_new("kptest_fwlistener", nullptr, nullptr, sizeof(Listener), nullptr, 0);
        class_addmethod(k, (method)listener_filechanged, "filechanged", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return (Listener*)object_alloc(c);
}

} // namespace

TEST_F(FileWatch, ClientsOfOneFileShareAManagerThatGoesWithTheLast) {
    write_file(dir + "/kpshared.kelpat", boxes_doc({"inlet"}));
    Listener* a = new_listener();
    Listener* b = new_listener();
    t_filewatcherclient* ca = filewatcherclient_new((t_object*)a, folder, gensym("kpshared.kelpat"));
    t_filewatcherclient* cb = filewatcherclient_new((t_object*)b, folder, gensym("kpshared.kelpat"));
    t_filewatcherclient* other = filewatcherclient_new((t_object*)b, folder, gensym("kpother.kelpat"));
    ASSERT_NE(filewatcherclient_getmanager(ca), nullptr);
    EXPECT_EQ(filewatcherclient_getmanager(ca), filewatcherclient_getmanager(cb));
    EXPECT_NE(filewatcherclient_getmanager(ca), filewatcherclient_getmanager(other));
    EXPECT_EQ(filewatchermanager_clientcount(filewatcherclient_getmanager(ca)), 2);

    // A suspended client is not told; the others are, once each.
    filewatcherclient_suspend(ca, 1);
    filewatchermanager_notify(filewatcherclient_getmanager(ca));
    EXPECT_EQ(a->told, 0);
    EXPECT_EQ(b->told, 1);
    filewatcherclient_suspend(ca, 0);

    // The manager goes with its last client; a later client gets a new one.
    object_free(ca);
    EXPECT_EQ(filewatchermanager_clientcount(filewatcherclient_getmanager(cb)), 1);
    object_free(cb);
    t_filewatcherclient* again = filewatcherclient_new((t_object*)a, folder, gensym("kpshared.kelpat"));
    EXPECT_EQ(filewatchermanager_clientcount(filewatcherclient_getmanager(again)), 1);
    object_free(again);
    object_free(other);
    object_free(a);
    object_free(b);
}

// A client made while its manager tells the others waits for the next change; one that
// leaves meanwhile is not told, and the manager is not freed under the notification.
TEST_F(FileWatch, ClientsJoiningOrLeavingDuringANotificationAreNotToldByIt) {
    static t_filewatcherclient* s_leaving = nullptr;
    static short s_folder = 0;
    s_folder = folder;
    Listener* joiner = new_listener();
    Listener* leaver = new_listener();
    Listener* late = new_listener();
    joiner->on_told = [](Listener* x) { return filewatcherclient_new((t_object*)x, s_folder, gensym("kpjoin.kelpat")); };
    leaver->on_told = [](Listener*) -> t_filewatcherclient* {
        object_free(s_leaving);
        s_leaving = nullptr;
        return nullptr;
    };
    t_filewatcherclient* cj = filewatcherclient_new((t_object*)joiner, folder, gensym("kpjoin.kelpat"));
    t_filewatcherclient* cl = filewatcherclient_new((t_object*)leaver, folder, gensym("kpjoin.kelpat"));
    s_leaving = filewatcherclient_new((t_object*)late, folder, gensym("kpjoin.kelpat"));
    t_filewatchermanager* m = filewatcherclient_getmanager(cj);
    filewatchermanager_notify(m);
    EXPECT_EQ(joiner->told, 1);
    EXPECT_EQ(leaver->told, 1);
    EXPECT_EQ(late->told, 0) << "freed by an earlier client of the same notification";
    ASSERT_NE(joiner->made, nullptr);
    EXPECT_EQ(filewatcherclient_getmanager(joiner->made), m);
    EXPECT_EQ(filewatchermanager_clientcount(m), 3);
    // The next change reaches the one that joined: its owner hears it a second time.
    filewatchermanager_notify(m);
    EXPECT_EQ(joiner->told, 3);
    object_free(joiner->made);
    object_free(cj);
    object_free(cl);
    object_free(joiner);
    object_free(leaver);
    object_free(late);
}

// The same file as an abstraction inside one patcher and as a document of its own: saving
// the document reloads the abstraction, never the document that wrote it.
TEST_F(FileWatch, SavingAFileReloadsItsOtherUsersNotItself) {
    write_file(dir + "/kpsaved.kelpat", boxes_doc({"inlet", "outlet"}));
    write_file(dir + "/kpuser.kelpat", boxes_doc({"kpsaved"}));
    t_jpatcher* user = jpatcher_load("kpuser.kelpat", folder);
    t_jpatcher* doc = jpatcher_load("kpsaved.kelpat", folder);
    ASSERT_NE(user, nullptr);
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(held(user, "obj-1"), nullptr);
    ASSERT_EQ(jpatcher_get_count(held(user, "obj-1")), 2);
    ASSERT_NE(newobject_fromboxtext(doc, "kptest_add 3"), nullptr);
    ASSERT_EQ(jpatcher_get_count(doc), 3);
    t_jbox* first = jpatcher_get_firstobject(doc);
    ASSERT_EQ(jpatcher_saveto(doc, nullptr, "kpsaved.kelpat", folder, 0), 0);
    EXPECT_EQ(jpatcher_get_count(held(user, "obj-1")), 3) << "the abstraction reloads at once";
    EXPECT_EQ(jpatcher_get_firstobject(doc), first) << "the saving document keeps its boxes";
    // The folder's own report of that save changes nothing more.
    folderwatch_poll();
    EXPECT_EQ(jpatcher_get_firstobject(doc), first);
    object_free(doc);
    object_free(user);
}
