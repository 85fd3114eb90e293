// A document holding a "onecopy" box is open once at a time; other documents open
// as often as they are asked for.
#include "patcher_env.h"

#include "files/kel_path.h"
#include "patcher/kel_fileload.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace kptest;

namespace {

const char* const kSingle = R"({"patcher":{"boxes":[
 {"box":{"kelclass":"newobj","text":"onecopy","id":"obj-1","patching_rect":[10,10,60,22]}},
 {"box":{"kelclass":"newobj","text":"kptest_sink","id":"obj-2","patching_rect":[10,60,60,22]}}],"lines":[]}})";
const char* const kPlain = R"({"patcher":{"boxes":[
 {"box":{"kelclass":"newobj","text":"kptest_sink","id":"obj-1","patching_rect":[10,10,60,22]}}],"lines":[]}})";

class OneCopy : public ::testing::Test {
protected:
    void SetUp() override {
        init();
        onecopy_init();
        std::filesystem::path dir = std::filesystem::path(temp_dir()) /
                                    (std::string("onecopy-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        root = dir.string();
        write_file(root + "/single.kelpat", kSingle);
        write_file(root + "/plain.kelpat", kPlain);
        folder = path_new_fromposix(root.c_str());
    }
    std::string root;
    short folder = 0;
};

TEST_F(OneCopy, TheClassIsABoxThatMakesAnObject) {
    onecopy_init();   // a second call registers nothing new
    ASSERT_NE(class_findbyname(gensym("box"), gensym("onecopy")), nullptr);
    t_jpatcher* p = load_string(kSingle);
    ASSERT_NE(p, nullptr);
    t_jbox* b = jpatcher_getboxfromid(p, gensym("obj-1"));
    ASSERT_NE(b, nullptr);
    ASSERT_NE(jbox_get_object(b), nullptr);
    EXPECT_EQ(object_classname(jbox_get_object(b)), gensym("onecopy"));
    object_free(p);
}

TEST_F(OneCopy, OpeningAgainGivesTheOpenCopyOnlyWhenItHoldsTheBox) {
    t_object* a = fileload("single.kelpat", folder);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(fileload("single.kelpat", folder), a);
    EXPECT_EQ(onecopy_fileload("single.kelpat", folder), a);
    t_object* p1 = fileload("plain.kelpat", folder);
    t_object* p2 = fileload("plain.kelpat", folder);
    ASSERT_NE(p1, nullptr);
    ASSERT_NE(p2, nullptr);
    EXPECT_NE(p1, p2);
    // Once the copy is closed the document opens anew.
    object_free(a);
    t_object* b = fileload("single.kelpat", folder);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(fileload("single.kelpat", folder), b);
    object_free(b);
    object_free(p1);
    object_free(p2);
}

} // namespace
