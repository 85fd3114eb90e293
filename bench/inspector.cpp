// The inspector at scale: one named default changed in one update transaction under
// 1,000 objects that hold it, the common attributes of 300 selected boxes, and an
// inspector rebuilt from a selection of 1 and of 100 boxes up to its rows shown.
#include "bench_util.h"
#include "app/kel_patcherclasses.h"

#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "ui/inspector/kel_inspectorwindows.h"
#include "ui/widgets/dataview/kel_dataview.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace {

// The object header must come first, since the kernel treats a pointer to the struct as a
// t_object. The other fields are reached by the offsets given to the attributes in main, and
// shadecount holds how many entries of shade are in use.
struct Knob {
    t_object ob;
    t_atom_long size;
    double shade[4];
    long shadecount;
    t_symbol* label;
};
t_class* s_knob;

void* knob_new(t_symbol*, long, t_atom*) {
    auto* x = (Knob*)object_alloc(s_knob);
    if (!x) return nullptr;
    // The same value as the default declared for the attribute in main.
    x->size = 10;
    x->shadecount = 4;
    return x;
}

// Builds n boxes with ids from obj-1 to obj-n, laid out 30 to a row, 70 apart across and 30 down.
// For i = 31 the box is obj-32 at x 80, y 40.
std::string patcher_text(int n) {
    std::string s = "{\"patcher\":{\"boxes\":[";
    for (int i = 0; i < n; ++i) {
        if (i) s += ",";
        s += "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"bench_knob\",\"id\":\"obj-" + std::to_string(i + 1) +
             "\",\"patching_rect\":[" + std::to_string(10 + (i % 30) * 70) + "," + std::to_string(10 + (i / 30) * 30) +
             ",60,22]}}";
    }
    return s + "],\"lines\":[]}}";
}

// Sorts its own copy and takes the middle; the list must not be empty, and with 21 rounds it is
// index 10.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main() {
    mess_init();
    obex_init();
    kel_patcherclasses_init();
    s_knob = class_new("bench_knob", (method)knob_new, nullptr, sizeof(Knob), nullptr, A_GIMME, 0);
    class_addattr(s_knob, attr_offset_new("size", gensym("long"), 0, nullptr, nullptr, offsetof(Knob, size)));
    // Makes size a named default starting at 10, which is what the timed changes below act on;
    // shade and label are left as plain attributes.
    class_attr_addattr_parse(s_knob, "size", "defaultname", gensym("atom"), 0, "10");
    class_attr_addattr_parse(s_knob, "size", "save", gensym("long"), 0, "1");
    class_addattr(s_knob, attr_offset_array_new("shade", gensym("float64"), 4, 0, nullptr, nullptr, offsetof(Knob, shadecount),
                                                offsetof(Knob, shade)));
    class_addattr(s_knob, attr_offset_new("label", gensym("symbol"), 0, nullptr, nullptr, offsetof(Knob, label)));
    class_register(gensym("box"), s_knob);

    std::string text = patcher_text(1000);
    t_jpatcher* p = jpatcher_load_text(text.data(), text.size(), "bench");
    if (!p) return 1;
    t_object* defs = defaults_getinstance();
    t_symbol* name = defaults_sym(gensym("bench_knob"), gensym("size"));
    std::vector<double> change;
    for (int round = 0; round < 21; ++round) {
        t_atom a;
        // Alternating 11 and 10 makes each round a real change, beginning from the default of 10.
        // Round 20 is the last and even, so 11 is the value left behind.
        atom_setlong(&a, round % 2 ? 10 : 11);
        auto t0 = kelbench::clock::now();
        defaults_update_transaction_begin(defs);
        object_attr_setvalueof(defs, name, 1, &a);
        defaults_update_transaction_end(defs);
        change.push_back(kelbench::seconds_since(t0) * 1000);
    }
    // Every object followed the change.
    t_object* last = jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-1000")));
    // Guards the figure: if the last box doesn't hold the final 11, the change never reached it
    // and the timing would mean nothing.
    if (!last || object_attr_getlong(last, gensym("size")) != 11) return 2;
    kelbench::report("named_default_change_1000_ms", median(change), "ms");

    std::vector<t_object*> boxes;
    // Takes the first 300 of the 1,000 boxes; the rebuild rounds below reuse the front of this
    // list.
    for (t_jbox* b = jpatcher_get_firstobject(p); b && boxes.size() < 300; b = jbox_get_nextobject(b)) boxes.push_back((t_object*)b);
    t_objectlist* list = objectlist_new((long)boxes.size(), boxes.data());
    std::vector<double> common;
    long found = 0;
    for (int round = 0; round < 21; ++round) {
        long n = 0;
        t_symbol** names = nullptr;
        auto t0 = kelbench::clock::now();
        objectlist_getcommonboxattributes(list, &n, &names);
        common.push_back(kelbench::seconds_since(t0) * 1000);
        found = n;
        // The name array is handed to the caller, so it is released each round, after the clock
        // has been read.
        if (names) sysmem_freeptr(names);
    }
    kelbench::keep(found);
    // Finding no common attribute would mean the timed call did no useful work; each failed check
    // has its own exit code.
    if (found == 0) return 3;
    kelbench::report("common_attrs_300_boxes_ms", median(common), "ms");
    objectlist_free(list);

    // A selection to its rows, through the controller: the inspector box, its tab and its
    // first view's rows made (the holderless controller, whose window is never shown).
    jinspector_initclass();
    for (size_t count : {size_t(1), size_t(100)}) {
        std::vector<t_atom> sel(count);
        for (size_t i = 0; i < count; ++i) atom_setobj(&sel[i], boxes[i]);
        std::vector<double> rebuild;
        long rows = 0;
        for (int round = 0; round < 21; ++round) {
            // Setting an empty selection first, outside the timing, makes each round start from no
            // selection instead of one equal to the round before.
            inspectorcontroller_setup(nullptr, 0, nullptr, 0);
            auto t0 = kelbench::clock::now();
            t_inspectorcontroller* c = inspectorcontroller_setup(nullptr, (long)count, sel.data(), 0);
            t_object* insp = inspectorcontroller_getinspector(c);
            if (!insp) return 5;
            rebuild.push_back(kelbench::seconds_since(t0) * 1000);
            // Read after the clock, so counting rows isn't part of the figure; the last round's
            // count must not be zero, or no rows were built.
            rows = jdataview_getnumrows((t_jdataview*)object_attr_getobj(insp, gensym("dv")));
        }
        if (rows == 0) return 6;
        kelbench::report(count == 1 ? "rebuild_1_box_ms" : "rebuild_100_boxes_ms", median(rebuild), "ms");
    }
    // The selection points at boxes of this patcher, so it is emptied before the patcher is freed.
    inspectorcontroller_setup(nullptr, 0, nullptr, 0);
    object_free(p);
    return 0;
}
