// The data tree and the table and tree test boxes: what an item shows, how the tree lets
// go of its root, the tree test box's folder tree and callbacks, and the table test box's
// columns, sections and client answers.
#if defined(JUCE_STANDALONE_APPLICATION)
#include "ui/widgets/dataview/kel_datatree_juce.h"
#include "app/kel_patcherclasses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/kel_path.h"
#include "patcher/jpatcher.h"
#include "tests/support/post_capture.h"
#include "tests/ui/widgets/ui_fixture.h"
#include "ui/widgets/dataview/kel_dataview.h"

namespace keltest {
void toolkit();
}

namespace {

int s_gettextCalls = 0;
const char* s_text = nullptr;  // what the get-text callback answers; null for nothing
void gettext(t_jdatatree*, t_jdatatreeitem*, char** text, long* length) {
    ++s_gettextCalls;
    if (!s_text) return;
    *length = (long)std::strlen(s_text);
    *text = (char*)sysmem_newptr(*length + 1);
    std::memcpy(*text, s_text, (size_t)*length + 1);
}

struct DataTreeTest : ::testing::Test {
    void SetUp() override {
        keltest::ui_root();
        keltest::toolkit();
        kel_patcherclasses_init();
        kel::dataview::installDataTreeComponent();
    }
    // An item painted as its row of the tree would be.
    static juce::Image paintOf(DataTreeItemComponent* item) {
        juce::Image img(juce::Image::ARGB, 120, 20, true);
        juce::Graphics g(img);
        item->paintItem(g, 120, 20);
        return img;
    }
    static bool same(const juce::Image& a, const juce::Image& b) {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt(x, y) != b.getPixelAt(x, y)) return false;
        return true;
    }
};

TEST_F(DataTreeTest, AnItemWithoutTextFromItsOwnerShowsItsName) {
    t_jdatatree* tree = jdatatree_new(nullptr);
    tree->gettext = gettext;
    jdatatree_patchervis(tree, nullptr);
    ASSERT_NE(tree->view, nullptr);
    t_jdatatreeitem* root = jdatatreeitem_new(gensym("alpha"), nullptr);
    jdatatree_setrootitem(tree, root);
    auto* item = static_cast<DataTreeItemComponent*>(root->component);
    s_text = nullptr;
    const juce::Image none = paintOf(item);
    EXPECT_GT(s_gettextCalls, 0);
    s_text = "alpha";
    const juce::Image named = paintOf(item);
    s_text = "beta";
    const juce::Image other = paintOf(item);
    s_text = nullptr;
    EXPECT_TRUE(same(none, named));   // the name stands in
    EXPECT_FALSE(same(none, other));  // and the owner's text replaces it
    object_free(tree);
}

TEST_F(DataTreeTest, FreeingTheRootOrSettingNoneLetsTheTreeGo) {
    keltest::PostCapture posts;
    t_jdatatree* tree = jdatatree_new(nullptr);
    jdatatree_patchervis(tree, nullptr);
    auto* view = static_cast<DataTreeComponent*>(static_cast<juce::Component*>(tree->view));
    t_jdatatreeitem* root = jdatatreeitem_new(gensym("root"), nullptr);
    t_jdatatreeitem* child = jdatatreeitem_new(gensym("child"), nullptr);
    jdatatreeitem_addsubitem(root, child);
    EXPECT_EQ(jdatatreeitem_getnumsubitems(root), 1);
    jdatatree_setrootitem(tree, root);
    EXPECT_EQ(view->getRootItem(), root->component);
    // The root object goes: the tree forgets it, the view keeps a silent item.
    object_free(root);
    EXPECT_EQ(tree->root, nullptr);
    view->repaint();
    // A null root empties the view; its items go and their objects with them.
    jdatatree_setrootitem(tree, nullptr);
    EXPECT_EQ(view->getRootItem(), nullptr);
    EXPECT_TRUE(posts.contains("freeing jdatatreeitem (callback from Component)"));
    // Without a view, setting a root does nothing.
    jdatatree_patcherinvis(tree);
    t_jdatatreeitem* later = jdatatreeitem_new(gensym("later"), nullptr);
    jdatatree_setrootitem(tree, later);
    EXPECT_EQ(tree->root, nullptr);
    delete static_cast<DataTreeItemComponent*>(later->component);  // frees the object too
    object_free(tree);
}

TEST_F(DataTreeTest, AnotherOwnersTreeKeepsItsOwnRoot) {
    // Only the demonstration box fills its tree from the default folder.
    t_object* owner = (t_object*)jdatatree_new(nullptr);
    t_jdatatree* tree = jdatatree_new(owner);
    jdatatree_patchervis(tree, nullptr);
    EXPECT_EQ(tree->root, nullptr);
    t_jdatatreeitem* root = jdatatreeitem_new(gensym("mine"), nullptr);
    jdatatree_setrootitem(tree, root);
    EXPECT_EQ(tree->root, root);
    object_free(tree);
    object_free(owner);
}

// A patcher with one box of a class, loaded as a file would be.
struct BoxTest : DataTreeTest {
    t_jpatcher* p = nullptr;
    t_object* box = nullptr;
    void load(const char* cls) {
        const std::string text = std::string(R"({"patcher":{"boxes":[{"box":{"kelclass":")") + cls +
                                 R"(","id":"obj-1"}}],"lines":[]}})";
        p = jpatcher_load_text(text.data(), text.size(), cls);
        ASSERT_NE(p, nullptr);
        t_jbox* b = jpatcher_getboxfromid(p, gensym("obj-1"));
        ASSERT_NE(b, nullptr);
        box = jbox_get_object(b);
        ASSERT_NE(box, nullptr);
    }
    void TearDown() override {
        if (p) object_free(p);
    }
};

TEST_F(BoxTest, TheTreeTestBoxShowsTheDefaultFolderAndPostsItsCallbacks) {
    const juce::File dir = juce::File::createTempFile("datatree");
    ASSERT_TRUE(dir.createDirectory());
    for (const char* f : {"child1", "child2", ".hidden"}) ASSERT_TRUE(dir.getChildFile(f).replaceWithText("x"));
    ASSERT_TRUE(dir.getChildFile("sub").createDirectory());
    ASSERT_TRUE(dir.getChildFile("sub").getChildFile("child3").replaceWithText("x"));
    ASSERT_TRUE(dir.getChildFile("empty").createDirectory());
    ASSERT_TRUE(dir.getChildFile("empty").getChildFile(".only").replaceWithText("x"));
    const short before = path_getdefault();
    path_setdefault(path_new_fromposix(dir.getFullPathName().toRawUTF8()), 0);
    load("jdatatreetest");
    keltest::PostCapture posts;
    ASSERT_TRUE(object_method(box, gensym("newpatcherview"), nullptr) == nullptr);
    EXPECT_EQ(jdatatreetest_populate(nullptr), nullptr);  // only for the test box
    // The box's tree follows its box header.
    struct Layout {
        t_jbox b;
        t_jdatatree* tree;
    };
    t_jdatatree* tree = reinterpret_cast<Layout*>(box)->tree;
    ASSERT_NE(tree, nullptr);
    // The root item is named after the folder and holds its visible entries.
    ASSERT_NE(tree->root, nullptr);
    EXPECT_EQ(std::string(tree->root->name->s_name), dir.getFileName().toStdString());
    auto* top = static_cast<DataTreeItemComponent*>(tree->root->component);
    std::vector<std::string> names;
    DataTreeItemComponent* sub = nullptr;
    DataTreeItemComponent* empty = nullptr;
    for (int i = 0; i < top->getNumSubItems(); ++i) {
        auto* it = static_cast<DataTreeItemComponent*>(top->getSubItem(i));
        names.push_back(it->name->s_name);
        if (names.back() == "sub") sub = it;
        if (names.back() == "empty") empty = it;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"child1", "child2", "empty", "sub"}));
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(sub->getNumSubItems(), 1);
    EXPECT_STREQ(static_cast<DataTreeItemComponent*>(sub->getSubItem(0))->name->s_name, "child3");
    // Sub-items by the callback: a folder with a visible entry, not one with only hidden ones.
    EXPECT_TRUE(sub->mightContainSubItems());
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->mightContainSubItems());
    EXPECT_TRUE(posts.contains("jdatatreetest: subitem callback for sub"));
    // A person's clicks and selection reach the callbacks.
    const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), {3.0f, 4.0f}, {}, 1, 0, 0, 0, 0,
                             nullptr, nullptr, juce::Time(), {3.0f, 4.0f}, juce::Time(), 1, false);
    sub->itemClicked(e);
    sub->itemDoubleClicked(e);
    sub->setSelected(true, true);
    sub->setOpen(true);
    EXPECT_TRUE(posts.contains("jdatatreetest: click callback for sub (3 4)"));
    EXPECT_TRUE(posts.contains("jdatatreetest: dblclick callback for sub (3 4)"));
    EXPECT_TRUE(posts.contains("jdatatreetest: select callback for sub (1)"));
    EXPECT_TRUE(posts.contains("jdatatreetest: openclose callback for sub (1)"));
    // Painting asks for the colour and the style.
    juce::Image img(juce::Image::ARGB, 100, 20, true);
    juce::Graphics g(img);
    sub->paintItem(g, 100, 20);
    EXPECT_TRUE(posts.contains("jdatatreetest: gettextcolor callback for sub (0)"));
    EXPECT_TRUE(posts.contains("jdatatreetest: gettextstyle callback for sub (0)"));
    // Forgetting the view lets every item go, each record with it.
    posts.clear();
    object_method(box, gensym("freepatcherview"), nullptr);
    EXPECT_TRUE(posts.contains("jdatatreetest: free called for child3"));
    EXPECT_TRUE(posts.contains("freeing jdatatreeitem (callback from Component)"));
    EXPECT_EQ(tree->root, nullptr);
    path_setdefault(before, 0);
    dir.deleteRecursively();
}

// The table test box's client, asked as the table view asks.
TEST_F(BoxTest, TheTableTestBoxAnswersItsColumnsAndLogsItsValues) {
    jdatatest_initclass();
    load("jdatatest");
    keltest::PostCapture posts;
    auto text = [&](const char* col, long row) {
        char buf[64] = "";
        object_method(box, gensym("getcelltext"), gensym(col), (void*)(intptr_t)row, buf, (void*)(intptr_t)sizeof buf);
        return std::string(buf);
    };
    EXPECT_EQ(text("two", 3), "6");
    EXPECT_EQ(text("one", 2), "1--2");
    EXPECT_EQ(text("five", 4), "5--4");
    auto kind = [&](long row) {
        long k = -1, flags = -1;
        void* extra = nullptr;
        object_method(box, gensym("rowcomp5"), gensym("five"), (void*)(intptr_t)row, &k, &flags, &extra);
        return k;
    };
    EXPECT_EQ(kind(1), 1);
    EXPECT_EQ(kind(3), 3);
    EXPECT_EQ(kind(5), 0);
    // Row two is editable every other time it is asked.
    auto editable = [&](long row) {
        return (long)(intptr_t)object_method(box, gensym("getcelleditable"), gensym("five"), (void*)(intptr_t)row);
    };
    const long first = editable(2);
    EXPECT_NE(editable(2), first);
    EXPECT_EQ(editable(2), first);
    EXPECT_EQ(editable(1), 1);
    EXPECT_EQ(editable(1), 1);
    // Values of column five for rows one and three are kept and logged.
    t_atom v;
    atom_setfloat(&v, 0.5);
    object_method(box, gensym("value5"), gensym("five"), (void*)(intptr_t)1, (void*)1, &v);
    object_method(box, gensym("value5"), gensym("five"), (void*)(intptr_t)3, (void*)1, &v);
    object_method(box, gensym("value5"), gensym("five"), (void*)(intptr_t)2, (void*)1, &v);
    EXPECT_TRUE(posts.contains("row one value5"));
    EXPECT_TRUE(posts.contains("row three value5"));
    EXPECT_TRUE(posts.contains("some other value row 2"));
    long n = 4;
    t_atom out[4];
    object_method(box, gensym("getcellvalue"), gensym("five"), (void*)(intptr_t)3, &n, out);
    ASSERT_EQ(n, 1);
    EXPECT_DOUBLE_EQ(atom_getfloat(out), 0.5);
    // Messages a person sends the box.
    posts.clear();
    object_method(box, gensym("bang"));
    EXPECT_TRUE(posts.contains("test"));
}

} // namespace
#endif
