// The category owners' tests: the patcher layer started once (it registers the owner
// classes), a small _things database of the test's own rows handed to keldb_getdb, a
// browser model on a manual scheduler with a client that records its results, and the
// console lines posted meanwhile.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "browser/kel_categories.h"
#include "tests/browser/collection_fixture.h"
#include "tests/support/manual_clock.h"

namespace keltest {

void category_init();

// One row: column -> value (columns not named stay NULL; _status is '' unless given).
using ThingRow = std::map<std::string, std::string>;

struct ResultEntry {
    std::string filename, kind, displayname;
    t_dictionary* metadata;   // owned by the results dictionary
};

class CategoryTest : public CollectionFolders {
protected:
    t_database* db = nullptr;
    std::unique_ptr<kelsupport::ManualClock> clock;
    t_scheduler* previous = nullptr;
    t_object* model = nullptr;
    t_object* client = nullptr;
    std::vector<std::string> console;
    void SetUp() override;
    void TearDown() override;
    void add_rows(const std::vector<ThingRow>& rows);
    // A class name space no earlier test used, so the owners looked up are new.
    static std::string fresh_namespace();
    t_object* owner(const char* category, const std::string& ns);
    // Base passes, then one query through the model; the entries of the one results
    // notification (fails the test when not exactly one came).
    std::vector<ResultEntry> query(const char* category, const std::string& ns, const char* text,
                                   t_dictionary* extra = nullptr);
    std::vector<std::string> names(const std::vector<ResultEntry>& r);
    long notifications() const;
    void clear_notifications();
    std::vector<ResultEntry> last_results() const;
    bool console_has(const std::string& part) const;
};

// The labels of a filter-tab dictionary's tabs (freeing the dictionary).
std::vector<std::string> tab_labels(t_dictionary* tabs);
std::string dict_text(t_dictionary* d, const char* key);

} // namespace keltest
