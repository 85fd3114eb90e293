// The browser tests' fixture: a private tree for every XDG folder, the kernel and
// the path code started once, and a small _things database made by the test.
#pragma once

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "browser/kel_db.h"
#include "browser/kel_keldb.h"
#include "browser/kel_search.h"

namespace keltest {

void browser_init();

// A database with the tables _things and _environment and the rows of the fixture.
t_database* fixture_database();
// The _filename values under "sqlresult", in the order given.
std::vector<std::string> result_files(t_dictionary* d);
std::set<std::string> as_set(const std::vector<std::string>& v);

class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override { browser_init(); }
};

// Hands the fixture database to keldb_getdb for the life of the test.
class FixtureDbTest : public BrowserTest {
protected:
    t_database* db = nullptr;
    void SetUp() override;
    void TearDown() override;
    // Runs a search; the file names found, or {"<-1>"} when the search failed.
    std::vector<std::string> search(const std::string& text);
};

} // namespace keltest
