// Drops onto a patcher: what each drag role offers, what the chosen action makes, and
// that every drop is one undoable step of the patcher's controller.
#include "tests/patcher/patcher_env.h"

#include "patcher/kel_controller.h"
#include "patcher/kel_patcherdrops.h"
#include "browser/kel_prototypes.h"

#include "data/dictionary.h"
#include "browser/kel_prototypes.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"

#include <unistd.h>

#include <cstddef>

#include <filesystem>

#include <string>
#include <vector>

using namespace kptest;

namespace {

// Starting document for fresh(): a patcher with no boxes or lines, so box counts and undo steps in
// a test begin at zero.
const char* const kEmpty = R"({"patcher":{"boxes":[],"lines":[]}})";

// The chooser picks the action of this message.
t_symbol* s_want = nullptr;
// Holds one "action|label" entry per action of the last menu, in menu order. drop() clears it too,
// so when the chooser is not called the list is empty rather than left from an earlier drop.
std::vector<std::string> s_offered;
// Stands in for the menu of actions: records what is offered and answers with the index of s_want,
// or -1 when that action is not in the list. Messages are compared as pointers, which works
// because gensym gives the same symbol for the same name.
long choose(t_jdrag*, long n, const char** texts, t_object**, t_symbol** msgs, void**, long, long) {
    s_offered.clear();
    long pick = -1;
    for (long i = 0; i < n; i++) {
        s_offered.push_back(std::string(msgs[i]->s_name) + "|" + texts[i]);
        if (msgs[i] == s_want) pick = i;
    }
    return pick;
}

// A null box or a box without text gives an empty string, so a missing box shows up as a failed
// comparison and not as a crash.
std::string text_of(t_jbox* b) {
    t_symbol* t = b ? jbox_get_text(b) : nullptr;
    return t ? t->s_name : "";
}


// Each test gets an empty unlocked patcher, a drag and a folder of its own. A test adds items to
// the drag, calls drop(), then looks at the boxes and at steps(). Between drops it must
// reinitialize the drag, or the items already dropped take part again.
class PatcherDrops : public ::testing::Test {
protected:
    // The drag class has to be initialized before jdrag_new makes one. The process id in the
    // folder name keeps test processes that run side by side out of each other's files.
    void SetUp() override {
        init();
        jdrag_initclass();
        drag = jdrag_new();
        jdrag_setchooser(choose);
        fresh();
        dir = temp_dir() + "/drops-" + std::to_string(getpid());
        std::system(("mkdir -p '" + dir + "'").c_str());
    }
    // The chooser is not tied to one drag, so it is taken away again here; otherwise later tests
    // in the process would still be answered by choose().
    void TearDown() override {
        jdrag_reinitialize(drag);
        jdrag_setchooser(nullptr);
        object_free(p);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    // An empty patcher, unlocked as for editing.
    void fresh() {
        // The old patcher is overwritten, not freed, so a caller that already has one frees it
        // first. The controller is fetched again because steps() and the undo calls go through c,
        // which must match p.
        p = load_string(kEmpty);
        p->locked = 0;
        c = jpatcher_get_controller(p);
    }
    // The role decides which actions a patcher offers, and also how the name is read: a path for
    // files, a registered name for a patcher dictionary, a bare name or path for a prototype. A
    // failed ASSERT leaves this helper but not the test that called it.
    void file_item(const std::string& name, const char* role) {
        t_object* item = (t_object*)object_new(gensym("nobox"), gensym("filedrag"), gensym("h"), gensym(name.c_str()),
                                               gensym(role));
        ASSERT_NE(item, nullptr);
        jdrag_additem(drag, item, nullptr, 0);
    }
    // Text items go through "urldrag", which gets the text as a C string and no role; an "object:"
    // prefix in the text names an object to make.
    void text_item(const char* text) {
        t_object* item = (t_object*)object_new(gensym("nobox"), gensym("urldrag"), text);
        ASSERT_NE(item, nullptr);
        jdrag_additem(drag, item, nullptr, 0);
    }
    // Classifies and drops, choosing the action; true when it was offered.
    bool drop(const char* action, double x = 100, double y = 50) {
        // Accepting a drag adds actions to it, so those from an earlier classification are cleared
        // first and cannot appear in this menu.
        jdrag_clearactions(drag);
        // This call has to come before the drop, as it fills in the actions that jpatcher_dragdrop
        // then offers. A refusal is reported as a failure here, so tests that expect one call
        // jpatcher_acceptsdrag themselves.
        if (!jpatcher_acceptsdrag(p, drag, nullptr)) {
            ADD_FAILURE() << "refused with " << jdrag_itemcount(drag) << " items";
            return false;
        }
        s_want = gensym(action);
        s_offered.clear();
        object_attr_setlong(drag, gensym("forcemenu"), 1);   // the menu of actions, as with the Option key
        jpatcher_dragdrop(p, drag, nullptr, x, y);
        bool offered = false;
        // Matches from the start of the entry, with the "|" included, so an action is not mistaken
        // for a longer one that begins with the same letters.
        for (auto& o : s_offered)
            if (o.rfind(std::string(action) + "|", 0) == 0) offered = true;
        // A drag with a single action counts as offered even when the chooser recorded nothing.
        // The name is then not compared, so the caller's checks on the box made are what tell the
        // action apart.
        return offered || jdrag_actioncount(drag) == 1;
    }
    long steps() { return undomanager_undocount(jpatchercontroller_getundomanager(c)); }
    t_jdrag* drag = nullptr;
    t_jpatcher* p = nullptr;
    t_object* c = nullptr;
    std::string dir;
};

// Two connected boxes 50 apart vertically. Dropped at (100,50), the first moves from (300,300) by
// (-200,-250), and the second goes from (300,350) to (100,100).
const char* const kDropped = R"({"patcher":{"boxes":[
 {"box":{"kelclass":"newobj","text":"kptest_add 1","id":"obj-1","patching_rect":[300,300,60,22]}},
 {"box":{"kelclass":"newobj","text":"kptest_sink","id":"obj-2","patching_rect":[300,350,60,22]}}],
 "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";

} // namespace

TEST_F(PatcherDrops, APatcherFileOffersItsActionsAndEachMakesWhatItSays) {
    // The space in the name is deliberate: the box text must then carry the path in quotes, as the
    // rows below expect.
    std::string file = dir + "/dropped patch.json";
    write_file(file, kDropped);
    file_item(file, "patcher");
    struct Row {
        const char* action;
        long boxes;   // after the drop
        std::string text;
    };
    // Inserting copies the two boxes of the file into the patcher, while the other actions make
    // one box that stands for the whole file. An empty text means the text is not checked.
    const Row rows[] = {
        {"drag_patcher_abstraction", 1, "\"" + file + "\""},
        {"drag_patcher_subpatcher", 1, "p \"" + file + "\""},
        {"drag_patcher_insert", 2, "kptest_add 1"},
        {"drag_patcher_bpatcher", 1, ""},
    };
    std::string before = document_json(p);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.action);
        ASSERT_TRUE(drop(r.action));
        // Five actions are offered although the rows try four of them, so adding or removing an
        // action for this role means changing this count.
        EXPECT_EQ(s_offered.size(), 5u);
        EXPECT_EQ(s_offered[0], "drag_patcher_abstraction|Create an instance of " + file + " as an abstraction");
        EXPECT_EQ(jpatcher_get_count(p), r.boxes);
        EXPECT_EQ(steps(), 1) << "one drop, one step";
        t_jbox* first = jpatcher_get_lastobject(p);   // the first made is backmost
        if (!r.text.empty()) {
            EXPECT_EQ(text_of(first), r.text);
        }
        EXPECT_DOUBLE_EQ(first->patching_rect.x, 100);
        EXPECT_DOUBLE_EQ(first->patching_rect.y, 50);
        // The boxes keep their places relative to each other: the second, 50 below the first in
        // the file, lands at y 100 for a drop at y 50.
        if (std::string(r.action) == "drag_patcher_insert") {
            EXPECT_NE(jpatcher_get_firstline(p), nullptr) << "the file's cords come with it";
            EXPECT_DOUBLE_EQ(jpatcher_get_firstobject(p)->patching_rect.y, 100);
        }
        // The empty patcher holds no such name, so finding it in the saved document means the
        // contents were copied in and not just referred to.
        if (std::string(r.action) == "drag_patcher_subpatcher") {
            EXPECT_NE(document_json(p).find("kptest_sink"), std::string::npos) << "the file's contents are inside";
        }
        // Comparing the whole saved document, not just the box count, shows that one undo takes
        // back everything the drop changed.
        jpatchercontroller_undo(c);
        EXPECT_EQ(document_json(p), before);
        // Every row starts from a new patcher, so the box and step counts need no offset. The old
        // one is freed here because fresh() only replaces the pointer.
        object_free(p);
        fresh();
        before = document_json(p);
    }
}

TEST_F(PatcherDrops, TwoPatchersInsertedOnceEachTheSecondShifted) {
    write_file(dir + "/a.json", kDropped);
    write_file(dir + "/b.json", kDropped);
    file_item(dir + "/a.json", "patcher");
    file_item(dir + "/b.json", "patcher");
    ASSERT_TRUE(drop("drag_patcher_insert", 20, 20));
    EXPECT_EQ(jpatcher_get_count(p), 4);
    // One drop of two files makes two undo steps here, one for each inserted file.
    EXPECT_EQ(steps(), 2);
    std::vector<double> xs;
    // Walks from the backmost box forward, which is the order they were made in: xs[0] and xs[1]
    // come from a.json, xs[2] and xs[3] from b.json.
    for (t_jbox* b = jpatcher_get_lastobject(p); b; b = jbox_get_prevobject(b)) xs.push_back(b->patching_rect.x);
    ASSERT_EQ(xs.size(), 4u);
    EXPECT_DOUBLE_EQ(xs[0], 20);
    // The second file is moved 15 to the right of the drop point, 20 + 15, so it does not lie
    // exactly over the first.
    EXPECT_DOUBLE_EQ(xs[2], 35);
}

TEST_F(PatcherDrops, AnObjectNameMakesThatObjectAndTheDropUndoesInOneStep) {
    text_item("object:kptest_add");
    ASSERT_TRUE(drop("drag_object_new", 40, 60));
    ASSERT_EQ(jpatcher_get_count(p), 1);
    t_jbox* b = jpatcher_get_firstobject(p);
    EXPECT_EQ(text_of(b), "kptest_add");
    EXPECT_DOUBLE_EQ(b->patching_rect.x, 40);
    EXPECT_EQ(steps(), 1);
    jpatchercontroller_undo(c);
    EXPECT_EQ(jpatcher_get_count(p), 0);
    // Redo has to bring back the box with its text. That box stays in the patcher, which is why
    // the count after the next drop is 2.
    jpatchercontroller_redo(c);
    EXPECT_EQ(text_of(jpatcher_get_firstobject(p)), "kptest_add");
    // A name that is no class still makes an object box holding it.
    jdrag_reinitialize(drag);
    text_item("object:nosuchthing");
    ASSERT_TRUE(drop("drag_object_new"));
    EXPECT_EQ(jpatcher_get_count(p), 2);
    // Locked, the patcher takes no object drag; it could once unlocked.
    p->locked = 1;
    // Cleared so that the counts below show just what these two questions add, not what the drop
    // before them left.
    jdrag_clearactions(drag);
    EXPECT_EQ(jpatcher_acceptsdrag(p, drag, nullptr), 0);
    EXPECT_EQ(jdrag_actioncount(drag), 0);
    // The answer comes back as a pointer-sized value, so 1 is compared as a pointer. The patcher
    // must say yes without unlocking itself, which the last check of p->locked confirms.
    EXPECT_EQ(object_method(p, gensym("couldacceptdrag"), drag), (void*)1);
    EXPECT_EQ(jdrag_actioncount(drag), 0) << "asking adds no action";
    EXPECT_EQ(p->locked, 1);
}

TEST_F(PatcherDrops, ARegisteredPatcherDictionaryIsPastedAtTheDropPoint) {
    t_dictionary* d = dictionary_fromjson(kDropped);
    t_symbol* name = gensym("dropped_dict");
    ASSERT_NE(dictobj_register(d, &name), nullptr);
    // With this role the item's name is the registered name of the dictionary, not a path; no file
    // is involved. The dictionary stays registered until the drop has read it and is released at
    // the end of the test.
    file_item("dropped_dict", "patcherdictionary");
    ASSERT_TRUE(drop("drag_patcher_dictionary", 10, 200));
    EXPECT_EQ(jpatcher_get_count(p), 2);
    EXPECT_EQ(steps(), 1);
    EXPECT_DOUBLE_EQ(jpatcher_get_lastobject(p)->patching_rect.x, 10);
    EXPECT_DOUBLE_EQ(jpatcher_get_lastobject(p)->patching_rect.y, 200);
    jpatchercontroller_undo(c);
    EXPECT_EQ(jpatcher_get_count(p), 0);
    dictobj_release(d);
}

TEST_F(PatcherDrops, FileKindsMakeTheirBoxesWithTheNameAsOneValue) {
    // A name with quotes and "@" stays one value of the box's text: it adds no attribute.
    std::string odd = dir + "/a \"b\" @hidden 1.txt";
    const char* actions[] = {"drag_text_text", "drag_file_message"};
    for (const char* action : actions) {
        SCOPED_TRACE(action);
        jdrag_reinitialize(drag);
        file_item(odd, "textfile");
        // The patcher is kept from one turn to the next, so the count is compared with the one
        // before the drop.
        long made = jpatcher_get_count(p);
        ASSERT_TRUE(drop(action));
        ASSERT_EQ(jpatcher_get_count(p), made + 1);
        t_jbox* b = jpatcher_get_firstobject(p);
        long ac = 0;
        t_atom* av = nullptr;
        // The text is parsed back into atoms as a check on the quoting: were the name not quoted
        // properly, its spaces and "@" would give more than two atoms. The parsed array is
        // allocated here and freed below.
        ASSERT_EQ(atom_setparse(&ac, &av, text_of(b).c_str()), 0);
        ASSERT_EQ(ac, 2) << text_of(b);
        EXPECT_STREQ(atom_getsym(av + 1)->s_name, odd.c_str());
        sysmem_freeptr(av);
        EXPECT_FALSE(jbox_get_hidden(b));
    }
    EXPECT_EQ(steps(), 2);
    // Unknown roles are refused.
    jdrag_reinitialize(drag);
    file_item(dir + "/x.bin", "nosuchrole");
    jdrag_clearactions(drag);
    EXPECT_EQ(jpatcher_acceptsdrag(p, drag, nullptr), 0);
}

namespace {

// A two-channel WAVE file of one frame.
void write_wave(const std::string& path) {
    const unsigned char header[] = {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                    1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a',
                                    4, 0, 0, 0, 0, 0, 0, 0};
    // The length is given explicitly because the header contains zero bytes, at which a plain C
    // string would end.
    write_file(path, std::string((const char*)header, sizeof header));
}

// One prototype of the sink class, "loud", in the user's prototype folder, gathered once.
// The gathering runs once per process, so the folder stays for the run.
void gather_loud() {
    // The initializer of a static local runs once per process. The prototype file has to be in
    // place before prototype_init5 gathers the folder, and the home object is kept, not deleted,
    // because later tests still use what was gathered.
    static kptest::DataHome* home = [] {
        auto* h = new kptest::DataHome("drops-prototypes");
        std::string folder = h->root + "/data/kel/Prototypes/kptest_sink";
        std::system(("mkdir -p '" + folder + "'").c_str());
        kptest::write_file(folder + "/loud.kelproto",
                           R"({"boxes":[{"box":{"kelclass":"newobj","text":"kptest_sink","hint":"loud one",
                               "patching_rect":[0,0,90,22]}}]})");
        prototype_init5();
        return h;
    }();
    ASSERT_NE(prototype_getnamed(gensym("kptest_sink"), gensym("loud")), nullptr) << home->root;
}

} // namespace

TEST_F(PatcherDrops, DomainFilesBuffersAndModulesMakeTheirBoxes) {
    path_init();
    fileformat_init();   // sound files are known by their suffix
    std::string wave = dir + "/two.wav";
    write_wave(wave);
    struct Row {
        const char* role;
        std::string file;
        const char* action;
        std::string text;
    };
    // The sound file's path appears twice in the "buffer~" text, followed by -1 and the channel
    // count; the 2 comes from the file written by write_wave.
    const std::vector<Row> rows = {
        {"vormdsp", dir + "/f.vormdsp", "drag_vormdsp", "vorm~ @vorm " + dir + "/f.vormdsp"},
        {"vormplk", dir + "/g.vormplk", "drag_vormplk", "plk.vorm @vorm " + dir + "/g.vormplk"},
        {"audiofile", wave, "drag_audiofile_buffer", "buffer~ " + wave + " " + wave + " -1 2"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.action);
        jdrag_reinitialize(drag);
        file_item(r.file, r.role);
        long made = jpatcher_get_count(p);
        ASSERT_TRUE(drop(r.action));
        ASSERT_EQ(jpatcher_get_count(p), made + 1);
        EXPECT_EQ(text_of(jpatcher_get_firstobject(p)), r.text);
    }
    // A file the buffer cannot read still makes the box, without a channel count.
    jdrag_reinitialize(drag);
    file_item(dir + "/missing.wav", "audiofile");
    ASSERT_TRUE(drop("drag_audiofile_buffer"));
    EXPECT_EQ(text_of(jpatcher_get_firstobject(p)), "buffer~ " + dir + "/missing.wav " + dir + "/missing.wav -1 ");

    // A locked patcher takes modules: inserted, or as a bpatcher.
    std::string file = dir + "/module.json";
    write_file(file, kDropped);
    // A new patcher brings the box and step counts back to zero; it is then locked before the drag
    // is classified, since accepting depends on the lock.
    object_free(p);
    fresh();
    p->locked = 1;
    jdrag_reinitialize(drag);
    file_item(file, "module");
    ASSERT_TRUE(drop("drag_module"));
    EXPECT_EQ(jpatcher_get_count(p), 2);
    EXPECT_EQ(steps(), 1);
    jdrag_reinitialize(drag);
    file_item(file, "patchermodule");
    ASSERT_TRUE(drop("drag_patchermodule"));
    EXPECT_EQ(object_classname(jpatcher_get_firstobject(p)), gensym("bpatcher"));
}

TEST_F(PatcherDrops, APrototypeDroppedOnThePatcherMakesItsBoxMarkedWithItsName) {
    gather_loud();
    file_item("loud", "prototype");
    ASSERT_TRUE(drop("drag_prototype", 70, 80));
    ASSERT_EQ(jpatcher_get_count(p), 1);
    t_jbox* b = jpatcher_get_firstobject(p);
    EXPECT_EQ(text_of(b), "kptest_sink");
    EXPECT_EQ(object_attr_getsym(b, gensym("hint")), gensym("loud one"));
    EXPECT_EQ(b->prototypename, gensym("loud"));
    EXPECT_EQ(steps(), 1);
    // A name no class has a prototype of makes nothing.
    jdrag_reinitialize(drag);
    file_item("quiet", "prototype");
    // The result is ignored, but drop() fails the test if the drag is refused: the patcher must
    // accept the item and still make no box.
    drop("drag_prototype");
    EXPECT_EQ(jpatcher_get_count(p), 1);
}

TEST_F(PatcherDrops, APrototypeDroppedOnABoxOfItsClassReplacesItInOneStep) {
    gather_loud();
    // Does by hand what fresh() does, with a document of two boxes, so the lock and the controller
    // have to be set again for the new patcher.
    object_free(p);
    p = load_string(R"({"patcher":{"boxes":[
        {"box":{"kelclass":"newobj","text":"kptest_sink","id":"obj-1","patching_rect":[40,50,60,22]}},
        {"box":{"kelclass":"newobj","text":"kptest_add 1","id":"obj-2","patching_rect":[40,150,60,22]}}],"lines":[]}})");
    p->locked = 0;
    c = jpatcher_get_controller(p);
    t_jbox* sink = jpatcher_getboxfromid(p, gensym("obj-1"));
    t_jbox* add = jpatcher_getboxfromid(p, gensym("obj-2"));
    ASSERT_TRUE(sink && add);
    // The test never makes this folder. The prototype is found by the file's name without its
    // suffix, "loud", as gather_loud() registered it.
    file_item("/somewhere/else/loud.kelproto", "prototype");
    // Offered on a box of the prototype's class only.
    jdrag_clearactions(drag);
    EXPECT_EQ((long)(intptr_t)object_method(add, gensym("acceptsdrag"), drag, nullptr), 0);
    jdrag_clearactions(drag);
    ASSERT_EQ((long)(intptr_t)object_method(sink, gensym("acceptsdrag"), drag, nullptr), 1);
    EXPECT_EQ(jdrag_actioncount(drag), 1);
    object_method(sink, gensym("dragdrop"), drag, nullptr, nullptr, 0L, 0L);
    // The box is looked up again by its id, because applying the prototype replaces the box and
    // the pointer in sink may no longer be valid. The replacement keeps the id and the position.
    t_jbox* now = jpatcher_getboxfromid(p, gensym("obj-1"));
    ASSERT_TRUE(now);
    EXPECT_EQ(object_attr_getsym(now, gensym("hint")), gensym("loud one"));
    EXPECT_DOUBLE_EQ(now->patching_rect.x, 40);
    EXPECT_DOUBLE_EQ(now->patching_rect.y, 50);
    EXPECT_DOUBLE_EQ(now->patching_rect.width, 90);   // the prototype's size
    EXPECT_EQ(steps(), 1);
    EXPECT_STREQ(jpatchercontroller_topundoname(c), "applyprototype (loud)");
    jpatchercontroller_undo(c);
    now = jpatcher_getboxfromid(p, gensym("obj-1"));
    ASSERT_TRUE(now);
    EXPECT_NE(object_attr_getsym(now, gensym("hint")), gensym("loud one"));
    // Applied directly, an unknown prototype changes nothing.
    EXPECT_EQ(jpatchercontroller_applyboxprototype(c, now, gensym("quiet"), 0), -1);
}

namespace {

// A dragged message name (as a box's inlet assistance offers one): role "message".
struct t_msgdrag {
    t_object ob;
    t_symbol* dragrole;
    t_symbol* name;
};
t_class* s_msgdrag = nullptr;
void* msgdrag_getname(t_msgdrag* x) { return x->name; }
// Makes the class on the first call and reuses it afterwards. The role is exposed as an attribute
// and the name through the "getname" method, as the drop code asks for them by those names.
t_object* msgdrag_new(const char* name) {
    if (!s_msgdrag) {
        s_msgdrag = class_new("kptest_msgdrag", nullptr, nullptr, (long)sizeof(t_msgdrag), nullptr, 0);
        class_addmethod(s_msgdrag, (method)msgdrag_getname, "getname", A_CANT, 0);
        class_addattr(s_msgdrag, attr_offset_new("dragrole", gensym("symbol"), 0, nullptr, nullptr,
                                                 (long)offsetof(t_msgdrag, dragrole)));
        class_register(gensym("nobox"), s_msgdrag);
    }
    auto* x = (t_msgdrag*)object_alloc(s_msgdrag);
    x->dragrole = gensym("message");
    x->name = gensym(name);
    return &x->ob;
}

} // namespace

TEST_F(PatcherDrops, AMessageNameMakesTheBoxThatSendsIt) {
    struct Row {
        const char* name;
        const char* kelclass;
        const char* text;   // null: none
    } rows[] = {
        {"int", "number", nullptr},
        {"float", "flonum", nullptr},
        {"bang", "button", nullptr},
        {"list", "message", "$1 $2"},
        {"anything", "message", "$1 $2"},
        {"set", "message", "set"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        jdrag_reinitialize(drag);
        jdrag_additem(drag, msgdrag_new(r.name), nullptr, 0);
        long made = jpatcher_get_count(p);
        ASSERT_TRUE(drop("drag_message", 30, 40));
        ASSERT_EQ(jpatcher_get_count(p), made + 1);
        t_jbox* b = jpatcher_get_firstobject(p);
        // The class and text are read from what the box would save, since that is where "kelclass"
        // is found. The dictionary belongs to the test and is freed at the end of each turn.
        t_dictionary* d = dictionary_new();
        jbox_appendtodictionary(b, d);
        t_symbol* cls = nullptr;
        dictionary_getsym(d, gensym("kelclass"), &cls);
        EXPECT_EQ(cls, gensym(r.kelclass));
        if (r.text) {
            t_symbol* text = nullptr;
            dictionary_getsym(d, gensym("text"), &text);
            EXPECT_STREQ(text ? text->s_name : "", r.text);
        }
        object_free(d);
        EXPECT_DOUBLE_EQ(b->patching_rect.x, 30);
    }
    EXPECT_EQ(steps(), 6) << "each drop one undoable step";
}
