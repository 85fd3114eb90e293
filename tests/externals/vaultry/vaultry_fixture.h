// The vaultry tests build patchers from text and make their boxes by name, so the kernel
// loads the built bundle through the loader; the naming layer's plain routines are also
// compiled into the test program, for the cases no object shows.
#pragma once

#include <cstdlib>
#include "app/kel_patcherclasses.h"
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "externals/vaultry/vaultry.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_loader.h"
#include "patcher/jpatcher.h"
#include "sched/kel_qelem.h"
#include "tests/externals/bundle_init.h"
#include "tests/objects/harness.h"

namespace vtest {

inline std::string build_dir() {
    const char* b = std::getenv("KEL_TEST_BINARY_DIR");
    return b ? b : ".";
}

using bundletest::read_init_file;

// One box of a test patcher: its id, text and scripting name; boxes inside make it a subpatcher.
struct B {
    std::string id;
    std::string text;
    std::string varname;
    std::vector<B> sub;
};

inline std::string escaped(const std::string& s) {
    std::string r;
    for (char c : s) {
        if (c == '"' || c == '\\') r += '\\';
        r += c;
    }
    return r;
}

inline std::string boxes_json(const std::vector<B>& boxes) {
    std::string r = "[";
    int y = 10;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const B& b = boxes[i];
        if (i) r += ",";
        r += "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"" + escaped(b.text) + "\",\"id\":\"" + b.id +
             "\",\"patching_rect\":[10," + std::to_string(y) + ",120,22]";
        y += 30;
        if (!b.varname.empty()) r += ",\"varname\":\"" + b.varname + "\"";
        if (!b.sub.empty() || b.text.rfind("p ", 0) == 0 || b.text == "p")
            r += ",\"patcher\":{\"boxes\":" + boxes_json(b.sub) + "}";
        r += "}}";
    }
    return r + "]";
}

inline std::string patcher_json(const std::vector<B>& boxes) { return "{\"patcher\":{\"boxes\":" + boxes_json(boxes) + "}}"; }

inline void run_queue() {
    for (int i = 0; i < 8; ++i) kel_pump_invoke();
}

// "vtest_knob": a plain box with one number as its value and no pattr naming of its own,
// as an autopattr exposes it.
struct Knob {
    t_object ob;
    double value;
};
inline void knob_initclass() {
    if (class_findbyname(gensym("box"), gensym("vtest_knob"))) return;
    t_class* k = class_new("vtest_knob", (method) + [](t_symbol*, long, t_atom*) -> void* {
        return object_alloc(class_findbyname(gensym("box"), gensym("vtest_knob")));
    }, nullptr, sizeof(Knob), nullptr, A_GIMME, 0);
    class_addmethod(k, (method) + [](Knob* x, long* ac, t_atom** av) -> long {
        if (!*av || *ac < 1) *av = (t_atom*)sysmem_newptr(sizeof(t_atom));
        *ac = 1;
        atom_setfloat(*av, x->value);
        return 0;
    }, "getvalueof", A_CANT, 0);
    class_addmethod(k, (method) + [](Knob* x, long ac, t_atom* av) -> long {
        if (ac > 0) x->value = atom_getfloat(av);
        return 0;
    }, "setvalueof", A_CANT, 0);
    // A change is told through the box, which the vaultry listens to.
    class_addmethod(k, (method) + [](Knob* x, double f) {
        x->value = f;
        t_object* b = nullptr;
        if (object_obex_lookup(x, gensym("#B"), &b) == 0 && b) object_notify(b, gensym("modified"), nullptr);
    }, "float", A_FLOAT, 0);
    class_register(gensym("box"), k);
}

class VaultryTest : public objtest::ObjectsTest {
protected:
    static void SetUpTestSuite() {
        objtest::ObjectsTest::SetUpTestSuite();
        kel_patcherclasses_init();
        kel_loader_addfolder((build_dir() + "/externals").c_str());
        read_init_file(build_dir() + "/init/vaultry-objectmappings.txt");
        pattr_common_init();
        knob_initclass();
    }
    void TearDown() override {
        for (auto& kv : logs_) object_free(kv.second.capture);
        logs_.clear();
        if (p) object_free(p);
        p = nullptr;
        run_queue();
    }
    // Loads the boxes; with bang the load bangs run, then the main queue.
    void load(const std::vector<B>& boxes, bool bang = true) {
        std::string doc = patcher_json(boxes);
        p = jpatcher_load_text(doc.data(), doc.size(), "vaultry test");
        ASSERT_NE(p, nullptr);
        if (bang) jpatcher_loadbang(p);
        run_queue();
    }
    // "obj-1", or "obj-3/obj-1" for a box inside the subpatcher of box obj-3.
    t_object* obj(const std::string& path) const {
        t_jpatcher* in = p;
        size_t at = 0;
        for (;;) {
            size_t slash = path.find('/', at);
            t_jbox* b = jpatcher_getboxfromid(in, gensym(path.substr(at, slash - at).c_str()));
            if (!b) return nullptr;
            if (slash == std::string::npos) return jbox_get_object(b);
            in = (t_jpatcher*)jbox_get_object(b);
            at = slash + 1;
        }
    }
    t_jbox* box(const std::string& path) const {
        t_object* o = obj(path);
        t_object* b = nullptr;
        if (o) object_obex_lookup(o, gensym("#B"), &b);
        return (t_jbox*)b;
    }
    t_vaultry* vaultry(const std::string& path) const { return (t_vaultry*)obj(path); }
    // Every message out of the object's first outlet from now on.
    void watch(const std::string& path) {
        Watched& w = logs_[path];
        if (w.capture) return;
        w.capture = objtest::capture_new(&w.log, 0);
        outlet_add(outlet_nth(obj(path), 0), w.capture);
    }
    objtest::Lines out(const std::string& path) {
        objtest::Lines r;
        for (const std::string& l : logs_[path].log.take()) r.push_back(l.substr(3));
        return r;
    }
    // "5" an int, "2.5" a float, "1 2" a list, "store 1" a message.
    void send(const std::string& path, const char* text) { send_to(obj(path), text); }
    static void send_to(t_object* o, const char* text) {
        std::vector<t_atom> a = objtest::parse(text);
        ASSERT_FALSE(a.empty());
        if (a.size() == 1 && a[0].a_type == A_LONG) typedmess(o, gensym("int"), 1, a.data());
        else if (a.size() == 1 && a[0].a_type == A_FLOAT) typedmess(o, gensym("float"), 1, a.data());
        else if (a[0].a_type != A_SYM) typedmess(o, gensym("list"), short(a.size()), a.data());
        else typedmess(o, a[0].a_w.w_sym, short(a.size() - 1), a.data() + 1);
    }
    // A client's value as text ("5", "2.5f").
    std::string value(const std::string& path) const {
        long ac = 0;
        t_atom* av = nullptr;
        if (object_getvalueof(obj(path), &ac, &av) != 0) return "(none)";
        std::string r = objtest::message_text(gensym("v"), ac, av);
        sysmem_freeptr(av);
        return r.size() > 2 ? r.substr(2) : "";
    }
    t_jpatcher* p = nullptr;

private:
    struct Watched {
        objtest::Log log;
        t_object* capture = nullptr;
    };
    std::map<std::string, Watched> logs_;
};

} // namespace vtest
