/*
 * Lays out the places a collection can come from, a factory content file, one package and the
 * user's folder, before each test. Setup rebuilds the application folder from nothing, then hands
 * its path to the path layer and builds the package path, while the user's folder is only emptied.
 * Each location is derived from XDG_DATA_HOME, which has to be set before any of this runs.
 */
#include "tests/browser/collection_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "browser/kel_collection.h"
#include "files/kel_path.h"
#include "projects/kel_packages.h"

namespace fs = std::filesystem;

namespace keltest {

namespace {
// The factory file holds a top-level "drums" and a container with one file list.
const char* kFactory = R"({"collections": [
  {"name": "drums", "type": "filelist", "contents": ["factory.wav"]},
  {"name": "Factory", "type": "container", "contents": [
     {"name": "Loops", "type": "filelist", "contents": ["loop.wav"]}]}]})";

std::string app_dir() { return std::string(std::getenv("XDG_DATA_HOME")) + "/../collection-app"; }
} // namespace

std::string CollectionFolders::user_dir() { return std::string(std::getenv("XDG_DATA_HOME")) + "/kel/collections"; }

short CollectionFolders::user_folder() { return collection_userfolder(1); }

void CollectionFolders::write(const std::string& file, const std::string& text) {
    // An ofstream does not create missing folders, so the parents come first; a file already there
    // is overwritten.
    fs::create_directories(fs::path(file).parent_path());
    std::ofstream(file) << text;
}

void CollectionFolders::SetUp() {
    BrowserTest::SetUp();
    collection_initclass();
    fs::remove_all(app_dir());
    write(app_dir() + "/resources/interfaces/factory_content.json", kFactory);
    write(app_dir() + "/packages/Pkg/collections/drums.kelcoll",
          R"({"name": "drums", "type": "filelist", "contents": ["pkg.wav"]})");
    write(app_dir() + "/packages/Pkg/collections/pkgonly.kelcoll",
          R"({"name": "pkgonly", "type": "filelist", "contents": ["only.wav"]})");
    // app_dir() holds a ".." step, which weakly_canonical resolves before the path is handed on.
    path_setapppath_posix(fs::weakly_canonical(app_dir()).c_str());
    packages_path_build();
    // The user's folder stays (its path id is cached); only its files go.
    fs::create_directories(user_dir());
    for (auto& e : fs::directory_iterator(user_dir())) fs::remove_all(e.path());
}

void CollectionFolders::TearDown() {
    for (auto& e : fs::directory_iterator(user_dir())) fs::remove_all(e.path());
}

} // namespace keltest
