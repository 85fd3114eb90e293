// The "onecopy" box class, and the one load that reuses an open copy.
#include "patcher_env.h"

#include "files/kel_path.h"
#include "patcher/kel_fileload.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace kptest;

namespace {

// The onecopy box sits beside an ordinary one, so the document is a normal patcher that merely
// contains it.
const char* const kSingle = R"({"patcher":{"boxes":[
 {"box":{"kelclass":"newobj","text":"onecopy","id":"obj-1","patching_rect":[10,10,60,22]}},
 {"box":{"kelclass":"newobj","text":"kptest_sink","id":"obj-2","patching_rect":[10,60,60,22]}}],"lines":[]}})";
const char* const kPlain = R"({"patcher":{"boxes":[
 {"box":{"kelclass":"newobj","text":"kptest_sink","id":"obj-1","patching_rect":[10,10,60,22]}}],"lines":[]}})";

// Each test writes its documents into a folder named after itself, so a copy left open by one test
// cannot be taken for the file of another.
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
        // The loaders take a file name and a short folder id, not a full path.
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
    // The box and the object inside it are separate; the class name is asked of the inner object.
    EXPECT_EQ(object_classname(jbox_get_object(b)), gensym("onecopy"));
    object_free(p);
}

// The box does not change how its document opens: only onecopy_fileload reuses a copy.
TEST_F(OneCopy, OnlyOnecopyFileloadReusesAnOpenCopy) {
    t_object* a = onecopy_fileload("single.kelpat", folder);
    ASSERT_NE(a, nullptr);
    // The first copy must still be open at this point, because the reuse depends on it.
    EXPECT_EQ(onecopy_fileload("single.kelpat", folder), a);
    t_object* b = fileload("single.kelpat", folder);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, a);
    // There are two patchers for three loads. The second load returned the same pointer as the
    // first, so that patcher is freed once.
    object_free(b);
    object_free(a);
}

} // namespace
