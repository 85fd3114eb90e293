// The search path of the current event, the "paths" listing, UTF-16 names and bundles.
#include <cstring>
#include <string>

#include "files_fixture.h"
#include "files/kel_pathextra.h"
#include "kernel/kel_eventcontext.h"
#include "tests/support/post_capture.h"

using keltest::FilesTest;

namespace {

class PathExtra : public FilesTest {};

// The hooks below are plain functions without a context argument, so the folder they answer with
// is passed through this global.
short g_collective_folder = 0;
// A search path hook allocates the id array with sysmem_newptr and hands it over; whoever asked
// for the path frees it with sysmem_freeptr. 0 reports success.
long collective_answer(t_object*, long* count, short** ids) {
    *ids = static_cast<short*>(sysmem_newptr(sizeof(short)));
    **ids = g_collective_folder;
    *count = 1;
    return 0;
}
// Same ownership as above, but with two entries, the first of them -1.
long project_answer(t_object*, long* count, short** ids) {
    *ids = static_cast<short*>(sysmem_newptr(2 * sizeof(short)));
    (*ids)[0] = -1;
    (*ids)[1] = g_collective_folder;
    *count = 2;
    return 0;
}

TEST_F(PathExtra, SearchPathForTheCurrentEvent) {
    g_collective_folder = id("");
    // Starts at 9 so that the 0 checked below must have been written by the call.
    long count = 9;
    short* ids = nullptr;
    path_setcontextsearchhooks(&collective_answer, nullptr);
    EXPECT_EQ(path_getsearchpath_forcontext(&count, &ids), 0) << "no collective is being loaded";
    EXPECT_EQ(count, 0);
    // Only the address serves, as a non-null marker. It does not point to a real object, so
    // nothing may use it as one.
    t_object* subject = reinterpret_cast<t_object*>(&count);   // any non-null subject
    eventcontext_begin(EVENTCONTEXT_COLLECTIVE, 0, nullptr, subject);
    // The result names the source: 1 for the collective hook, which is asked only while a
    // collective context is open, and 2 for the project hook used further down after that context
    // has ended.
    EXPECT_EQ(path_getsearchpath_forcontext(&count, &ids), 1);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(ids[0], g_collective_folder);
    sysmem_freeptr(ids);
    eventcontext_end();
    path_setcontextsearchhooks(nullptr, &project_answer);
    EXPECT_EQ(path_getsearchpath_forcontext(&count, &ids), 2);
    sysmem_freeptr(ids);
    // The hooks are global, so they are cleared before the test ends.
    path_setcontextsearchhooks(nullptr, nullptr);
    EXPECT_EQ(path_getsearchpath_forcontext(nullptr, &ids), 0);
    // The function is also bound to a symbol, which lets code find it by name without linking to
    // it.
    EXPECT_EQ(gensym("__path_getsearchpath_forcontext__")->s_thing, (void*)&path_getsearchpath_forcontext);
}

TEST_F(PathExtra, PathsListing) {
    // Gives the listing a default path to show: the last line printed is this folder after one
    // space. It is taken out again at the end, so later tests do not inherit it.
    path_setdefault(id(""), 0);
    keltest::PostCapture cap;
    path_printpaths();
    auto t = cap.texts();
    ASSERT_GE(t.size(), 6u);
    EXPECT_EQ(t[0], "-- startup paths:");
    EXPECT_TRUE(cap.contains("-- search paths:"));
    EXPECT_TRUE(cap.contains("-- current default paths:"));
    EXPECT_EQ(t.back(), " " + dir);
    cap.clear();
    path_test(nullptr, gensym("x.txt"));
    EXPECT_TRUE(cap.contains("result is 0"));
    EXPECT_TRUE(cap.contains("filename is " + std::string(path_getboot()) + ":" + dir + "/x.txt and vol is 0"));
    path_freelist(path_getlist(4));
}

TEST_F(PathExtra, Utf16NamesRoundTrip) {
    std::string name = "gr\xc3\xbc\xc3\x9f \xf0\x9f\x8e\xb5.txt";   // grüß 🎵.txt
    write(name, "x");
    uint16_t* u = nullptr;
    long len = 0;
    ASSERT_EQ(path_topotentialunicodename(id(""), name.c_str(), &u, &len), 0);
    std::string posix = dir + "/" + name;
    // In units: the two letters go from 2 bytes to 1 unit each and the note from 4 bytes to 2,
    // which saves 1 + 1 + 2 = 4.
    EXPECT_EQ(len, long(posix.size()) - 4) << "two 2-byte letters become one unit each, a 4-byte note a pair";
    short path = 0;
    char file[MAX_PATH_CHARS];
    ASSERT_EQ(path_fromunicodepathname(u, len, &path, file, 1), 0);
    EXPECT_EQ(path, id(""));
    EXPECT_EQ(std::string(file), name);
    // The converted name is allocated for the caller, who frees it.
    sysmem_freeptr(u);
    EXPECT_NE(path_topotentialunicodename(id(""), "missing.txt", &u, &len), 0) << "the name must exist";
    // 0xd800 opens a surrogate pair and needs a second half from 0xdc00 to 0xdfff after it; 'b' is
    // not one.
    const uint16_t lone[] = {'a', 0xd800, 'b'};
    EXPECT_EQ(path_fromunicodepathname(lone, 3, &path, file, 0), -1) << "a lone surrogate is no name";
}

TEST_F(PathExtra, TheFileThatHoldsCode) {
    char out[MAX_PATH_CHARS];
    // Any function of the kernel would do here: the address is traced back to the file that
    // contains its code.
    ASSERT_EQ(path_bundleoffunction((const void*)&path_init, out, sizeof out), 0);
    char exe[MAX_PATH_CHARS];
    ASSERT_EQ(path_kfr_getapppath(exe), 0);
    EXPECT_STREQ(out, exe) << "the kernel is linked into the program";
    EXPECT_EQ(path_bundleoffunction(nullptr, out, sizeof out), -1);
}

} // namespace

#include <vector>
#include "data/atomarray.h"

namespace {

// One message to the peer, copied into strings so that it can be checked after the call. A flag of
// -1 means none was sent, which keeps it apart from a real 0.
struct Sent {
    std::string peer, selector, name;
    t_atom_long flag;
};
std::vector<Sent> g_sent;
void record_send(t_symbol* peer, t_symbol* sel, long ac, t_atom* av) {
    g_sent.push_back({peer->s_name, sel->s_name, ac > 0 ? atom_getsym(av)->s_name : "", ac > 1 ? atom_getlong(av + 1) : -1});
}

TEST_F(PathExtra, SearchPathSyncWithAPeer) {
    mkdir("mine/sub");
    mkdir("theirs/sub");
    g_sent.clear();
    // The sender is global; the old one is kept and put back at the end.
    t_remotepath_send_fn old = remotepath_setsender(&record_send);
    t_atom arg;
    atom_setsym(&arg, gensym("peer-object"));
    void* x = object_new_typed(gensym("nobox"), gensym("remotekelpathsync"), 1, &arg);
    ASSERT_NE(x, nullptr);
    t_symbol* local = object_attr_getsym(x, gensym("localobjid"));
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->s_thing, x) << "the peer addresses the object by that name";
    std::string boot = path_getboot();
    // Local changes go to the peer: top-level folders only.
    short mine = id("mine");
    path_addpath(mine, 1, 0);
    path_removepath(mine);
    // Two messages for two changes: mine/sub exists but is not announced separately.
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[0].peer, "peer-object");
    EXPECT_EQ(g_sent[0].selector, "addpath");
    EXPECT_EQ(g_sent[0].name, boot + ":" + dir + "/mine");
    EXPECT_EQ(g_sent[0].flag, 1);
    EXPECT_EQ(g_sent[1].selector, "removepath");
    EXPECT_EQ(g_sent[1].flag, 0);
    // The peer's changes are applied and not echoed back.
    g_sent.clear();
    t_atom av[2];
    atom_setsym(av, gensym((dir + "/theirs").c_str()));
    atom_setlong(av + 1, 1);
    t_atom rv;
    EXPECT_EQ(object_method_typed(x, gensym("addpath"), 2, av, &rv), 0);
    t_pathlist* search = path_getlist(PATHLIST_SEARCH);
    // The subfolder is on the search list although the peer named only its parent, so the flag of
    // 1 brought it in.
    EXPECT_TRUE(path_listcontains(search, id("theirs/sub")));
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(object_method_typed(x, gensym("addpath"), 0, nullptr, &rv), -1) << "without arguments";
    // Reset because rv was used by the calls above; an A_OBJ found below must come from
    // getallpaths.
    rv.a_type = A_NOTHING;
    object_method_typed(x, gensym("getallpaths"), 0, nullptr, &rv);
    ASSERT_EQ(rv.a_type, A_OBJ);
    long ac = 0;
    t_atom* pairs = nullptr;
    atomarray_getatoms(reinterpret_cast<t_atomarray*>(rv.a_w.w_obj), &ac, &pairs);
    bool listed = false;
    // The array is flat, name then flag, so it is walked in steps of two, and i + 1 < ac keeps the
    // flag within bounds.
    for (long i = 0; i + 1 < ac; i += 2)
        if (std::string(atom_getsym(pairs + i)->s_name) == boot + ":" + dir + "/theirs") listed = atom_getlong(pairs + i + 1) == 1;
    EXPECT_TRUE(listed);
    object_free(rv.a_w.w_obj);
    // Removal needs just the name, so the same atoms are passed with a count of 1.
    object_method_typed(x, gensym("removepath"), 1, av, &rv);
    EXPECT_FALSE(path_listcontains(search, id("theirs")));
    EXPECT_TRUE(g_sent.empty());
    // From here no instance is left to forward changes. The next path change must therefore send
    // nothing, even though record_send is still installed.
    object_free(x);
    path_addpath(mine, 0, 0);
    EXPECT_TRUE(g_sent.empty()) << "no instance, no peer";
    path_removepath(mine);
    remotepath_setsender(old);
}

} // namespace
