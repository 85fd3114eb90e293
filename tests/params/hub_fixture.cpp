/*
 * Loads a patcher of dial boxes from generated text and sets it up as a test needs it. The steps
 * run in a fixed order: load the text, attach the logical clock, plug in the device, then send the
 * load bang, so the load step already finds clock and host in place. Boxes, descriptions and the
 * hub are looked up anew on each call, so they reflect what the patcher holds at that moment. The
 * free functions build box settings and read names or table rows back.
 */
#include "hub_fixture.h"

#include "patcher/kel_fileload.h"

namespace kparam {

// Without the load bang the patcher stays loaded but not yet processed, so a test can attach
// listeners first. If the text does not load, p is null and the remaining steps are skipped.
HubPatcher::HubPatcher(const std::vector<std::string>& extras, bool loadbang, kelsupport::PlugDevice* device,
                       kelsupport::PlugInterface* iface)
    : clock(std::make_unique<kelsupport::ManualClock>()) {
    init();
    std::vector<std::string> boxes;
    for (size_t i = 0; i < extras.size(); i++) boxes.push_back(dial_box(("obj-" + std::to_string(i + 1)).c_str(), extras[i]));
    std::string doc = document(boxes);
    g_loader_inlowload++;   // as the loader reads a file: the load step waits for the load bang
    p = jpatcher_load_text(doc.data(), doc.size(), "hub");
    g_loader_inlowload--;
    if (!p) return;
    // Stored as a reference, because the clock belongs to the unique_ptr in this fixture and not
    // to the patcher.
    object_obex_storeflags(p, gensym("#S"), clock->s, OBJ_FLAG_REF);
    kelsupport::plug_into((t_object*)p, device, iface);
    if (loadbang) jpatcher_loadbang(p);
}

HubPatcher::~HubPatcher() {
    // The patcher is freed in the destructor's body, before the members go, so its clock is still
    // alive while the boxes shut down.
    if (p) object_free(p);
}

// Box numbers start at 1, as in "obj-1". The result is null once the box has been deleted.
t_object* HubPatcher::box(int n) const {
    t_jbox* b = jpatcher_getboxfromid(p, gensym(("obj-" + std::to_string(n)).c_str()));
    return b ? (t_object*)b : nullptr;
}

t_param_object* HubPatcher::desc(int n) const { return (t_param_object*)object_parameter_getparameter(box(n)); }

// The 0 asks for an existing hub without making one, so a test can see that there is none.
t_object* HubPatcher::hub() const { return parameter_get_hub_for_patcher((t_object*)p, 0); }

std::string named(const char* name, const std::string& more) {
    // Builds box keys without the outer braces, for dial_box to insert. The extra settings land
    // next to the long name, inside "valueof".
    return std::string("\"parameter_enable\":1,\"saved_attribute_attributes\":{\"valueof\":{\"parameter_longname\":\"") +
           name + "\"" + (more.empty() ? "" : "," + more) + "}}";
}

std::vector<std::string> names_of(t_object* hub) {
    std::vector<std::string> out;
    auto* a = (t_atomarray*)object_method(hub, gensym("api_getparamnames"));
    if (!a) return out;
    long n = 0;
    t_atom* av = nullptr;
    atomarray_getatoms(a, &n, &av);
    for (long i = 0; i < n; i++) out.push_back(atom_getsym(av + i)->s_name);
    // The array is the caller's to free; the names have been copied out of it before that.
    object_free(a);
    return out;
}

std::vector<void*> table_rows(t_jdataview* d) {
    std::vector<void*> r;
    for (long s = 0; s < jdataview_numsections(d); ++s) {
        t_jdv_section* sec = jdataview_getnthsection(d, s);
        for (long i = 0, n = jdataview_section_getnumrows(d, sec); i < n; ++i) r.push_back(jdataview_id2row(d, sec, i));
    }
    return r;
}

} // namespace kparam
