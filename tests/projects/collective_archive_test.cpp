// An external stored in a collective as an archive, unpacked through the projects'
// archiver as the application registers it.
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "files/kel_files_hooks.h"
#include "projects/kel_archives.h"
#include "projects/kel_zip.h"
#include "tests/files/collective_fixture.h"
#include "tests/support/post_capture.h"

using keltest::PostCapture;

namespace {

const t_fourcc kColl = KEL_FOURCC('k', 'l', '@', 'c');

bool posted(const PostCapture& p, const std::string& part) {
    for (const std::string& t : p.texts())
        if (t.find(part) != std::string::npos) return true;
    return false;
}

class CollectiveArchive : public keltest::CollectiveTest {
protected:
    void SetUp() override {
        CollectiveTest::SetUp();
        // As the projects layer registers its archiver in the application.
        files_hooks()->archiver_new = kelzlib_create;
    }
};

// An archive of a bundle folder, packed under the folder's name.
std::string zipped_bundle(const std::string& dir, const char* top, const std::vector<std::pair<std::string, std::string>>& files) {
    std::string src = dir + "/zsrc/" + top;
    for (auto& [n, t] : files) {
        std::filesystem::create_directories(std::filesystem::path(src + "/" + n).parent_path());
        std::ofstream(src + "/" + n, std::ios::binary) << t;
    }
    std::string why, out = dir + "/bundle.zip";
    std::filesystem::remove(out);
    if (!kelzip::pack(src, out, top, why)) return {};
    std::filesystem::remove_all(dir + "/zsrc");
    std::ifstream in(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(CollectiveArchive, AnExternalStoredAsAnArchiveIsRebuiltFromIt) {
    std::string good = zipped_bundle(dir, "thing.klo", {{"thing.so", "zipped code"}, {"Info.json", "{}"}});
    ASSERT_FALSE(good.empty());
    write_collective("zext.klf", {{"thing.klo", KEL_FOURCC('i', 'L', 'a', 'X'), "", 0},
                                  {"thing/zipfile", KEL_FOURCC('Z', 'I', 'P', ' '), good, 0}});
    t_xpcoll* c = xpcoll_open("zext.klf", folder, kColl, 0, 0, nullptr);
    ASSERT_NE(c, nullptr);
    char posix[MAX_PATH_CHARS];
    ASSERT_EQ(path_toposix(xpcoll_gettemppath_forinstance(c), posix), 0);
    // Rebuilt under the instance's name, its library named after it.
    EXPECT_EQ(xpcoll_writemachoextern(c, xpcoll_getnamedentry(c, "thing.klo"), "zext.klf", "thing-2.klo", xpcoll_gettemppath_forinstance(c), 0), 0);
    EXPECT_EQ(read(std::string(posix) + "/thing-2.klo/thing-2.so"), "zipped code");
    EXPECT_EQ(read(std::string(posix) + "/thing-2.klo/Info.json"), "{}");
    // Nothing of the work is left beside it.
    std::vector<std::string> left;
    for (auto& e : std::filesystem::directory_iterator(posix)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"thing-2.klo"});
    xpcoll_free(c);

    // A hostile archive inside a collective reaches nothing outside the folder.
    std::string bad = zipped_bundle(dir, "evil.klo", {{"evil.so", "x"}});
    size_t at = bad.find("evil.klo/evil.so");
    ASSERT_NE(at, std::string::npos);
    write_collective("bad.klf", {{"evil.klo", KEL_FOURCC('i', 'L', 'a', 'X'), "", 0},
                                 {"evil/zipfile", KEL_FOURCC('Z', 'I', 'P', ' '), [&] {
                                      std::string b = bad;
                                      // Both the local and the directory names climb out.
                                      for (size_t p = b.find("evil.klo/evil.so"); p != std::string::npos; p = b.find("evil.klo/evil.so", p + 1))
                                          b.replace(p, 16, "../../../evil.so");
                                      return b;
                                  }(), 0}});
    t_xpcoll* d = xpcoll_open("bad.klf", folder, kColl, 0, 0, nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(path_toposix(xpcoll_gettemppath_forinstance(d), posix), 0);
    {
        PostCapture posts;
        EXPECT_EQ(xpcoll_writemachoextern(d, xpcoll_getnamedentry(d, "evil.klo"), "bad.klf", "evil.klo", xpcoll_gettemppath_forinstance(d), 0), -1);
        EXPECT_TRUE(posted(posts, "could not be unpacked"));
    }
    EXPECT_FALSE(std::filesystem::exists(std::string(posix) + "/evil.klo"));
    for (const char* up : {"/../evil.so", "/../../evil.so", "/../../../evil.so"})
        EXPECT_FALSE(std::filesystem::exists(std::string(posix) + up));
    xpcoll_free(d);
}

} // namespace
