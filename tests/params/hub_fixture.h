// A loaded patcher of dial boxes on a logical clock the test moves, with its hub.
#pragma once

#include "param_env.h"

#include "params/kel_param_hub.h"
#include "params/param_hub_impl.h"
#include "ui/widgets/dataview/kel_dataview.h"
#include "tests/support/manual_clock.h"
#include "tests/support/plug_host.h"

#include <memory>
#include <string>
#include <vector>

namespace kparam {

struct HubPatcher {
    t_jpatcher* p = nullptr;
    std::unique_ptr<kelsupport::ManualClock> clock;
    // Boxes "obj-1" ... with the given extra box keys each; loaded, then load-banged.
    explicit HubPatcher(const std::vector<std::string>& extras, bool loadbang = true,
                        kelsupport::PlugDevice* device = nullptr, kelsupport::PlugInterface* iface = nullptr);
    ~HubPatcher();
    t_object* box(int n) const;
    t_param_object* desc(int n) const;
    t_object* hub() const;
    t_param_hub* h() const { return (t_param_hub*)hub(); }
    void advance(double ms) { clock->advance(ms); }
    double now() const { return clock->ms; }
};

// A dial box named by its long name with the given settings ("parameter_mmax":1. ...).
std::string named(const char* name, const std::string& more = "");
// The hub's long names in list order ("api_getparamnames").
std::vector<std::string> names_of(t_object* hub);

// Every row of a table view, section by section (no view needed).
std::vector<void*> table_rows(t_jdataview* d);

} // namespace kparam
