/*
 * Stands in for the host side of a plug-in by registering small kernel classes and handing out
 * their instances. Each class is made on first use and kept in a static pointer. A device notes
 * each message as text before it answers from fields the test sets, and the automation output
 * keeps the records written to it. Both logs have a mutex, since they may be filled and read on
 * different threads. plug_into() and remote_new() then attach the objects to a patcher, where they
 * can be looked up by name.
 */
#include "plug_host.h"

#include "data/hashtab.h"
#include "kernel/kel_attr.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace kelsupport {

namespace {

// Slot k belongs to the name at k in k_device_names, and stays null until a device of that name is
// first asked for.
t_class* s_devices[3] = {nullptr, nullptr, nullptr};
const char* const k_device_names[3] = {"roviowner", "kfr_device", "keltilde_plugdevice"};
t_class* s_iface = nullptr;
t_class* s_output = nullptr;
t_class* s_buffer = nullptr;
t_class* s_remote = nullptr;

void note(PlugDevice* d, const std::string& text) {
    std::lock_guard<std::mutex> g(*d->lock);
    d->heard->push_back(text);
}

t_kel_err dev_getdevicestate(PlugDevice* d, t_symbol*, long, t_atom*, t_atom* rv) {
    note(d, "getdevicestate");
    if (rv) atom_setlong(rv, d->devicestate);
    return 0;
}
t_kel_err dev_getparameterstate(PlugDevice* d, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    // A message without arguments is noted with -1, which sets it apart from a request for
    // parameter 0.
    note(d, "getparameterstate " + std::to_string(ac > 0 ? atom_getlong(av) : -1));
    if (rv) atom_setlong(rv, d->parameterstate);
    return 0;
}
t_kel_err dev_fileref_changed(PlugDevice* d, t_symbol*, long ac, t_atom* av, t_atom*) {
    std::string t = "fileref_changed";
    for (long i = 0; i < ac; i++) t += std::string(" ") + atom_getsym(av + i)->s_name;
    note(d, t);
    return 0;
}
void* dev_deviceselected(PlugDevice* d) {
    note(d, "deviceselected");
    return nullptr;
}
void* dev_focus(PlugDevice* d, void* index) {
    // The index travels as a number inside a pointer-sized argument, so it is cast back and not
    // dereferenced.
    note(d, "focus " + std::to_string((long)(intptr_t)index));
    return nullptr;
}
void* dev_blob_changed(PlugDevice* d) {
    note(d, "blob_changed");
    return nullptr;
}
void* dev_begingesture(PlugDevice* d) {
    note(d, "begingesture");
    return nullptr;
}
void* dev_contextmenu_items(PlugDevice* d, void* index, long* count, t_symbol** items, char**, char*) {
    note(d, "contextmenu_items " + std::to_string((long)(intptr_t)index));
    // The names count up from item0, so menu_items of 3 gives item0, item1 and item2. No more than
    // 256 are written.
    for (long i = 0; i < d->menu_items && i < 256; i++) items[i] = gensym(("item" + std::to_string(i)).c_str());
    *count = d->menu_items;
    return nullptr;
}
void* dev_contextmenu_action(PlugDevice* d, void* index, void* item) {
    note(d, "contextmenu_action " + std::to_string((long)(intptr_t)index) + " " + std::to_string((long)(intptr_t)item));
    return nullptr;
}
void dev_getlearningcolor(PlugDevice* d, double*, int32_t* mode) {
    note(d, "getlearningcolor");
    *mode = d->learning_mode;
}
void dev_bankschanged(PlugDevice* d) { note(d, "bankschanged"); }
// Releases what plugdevice_new() allocated. The log and the mutex are held by pointer because
// object_alloc() runs no C++ constructors or destructors.
void dev_free(PlugDevice* d) {
    delete d->heard;
    delete d->lock;
}

t_class* device_class(int k) {
    // A class is registered once per process; later devices of the same name share it.
    if (s_devices[k]) return s_devices[k];
    t_class* c = class_new(k_device_names[k], (method)nullptr, (method)dev_free, (long)sizeof(PlugDevice), nullptr, 0, 0);
    // The A_GIMMEBACK handlers receive an atom to put their answer in. The A_CANT ones below are
    // called with raw arguments, so their C signatures must match what the sender passes.
    class_addmethod(c, (method)dev_getdevicestate, "getdevicestate", A_GIMMEBACK, 0);
    class_addmethod(c, (method)dev_getparameterstate, "getparameterstate", A_GIMMEBACK, 0);
    class_addmethod(c, (method)dev_fileref_changed, "fileref_changed", A_GIMMEBACK, 0);
    class_addmethod(c, (method)dev_deviceselected, "deviceselected", A_CANT, 0);
    class_addmethod(c, (method)dev_focus, "focus", A_CANT, 0);
    class_addmethod(c, (method)dev_blob_changed, "blob_changed", A_CANT, 0);
    class_addmethod(c, (method)dev_begingesture, "begingesture", A_CANT, 0);
    class_addmethod(c, (method)dev_contextmenu_items, "contextmenu_items", A_CANT, 0);
    class_addmethod(c, (method)dev_contextmenu_action, "contextmenu_action", A_CANT, 0);
    class_addmethod(c, (method)dev_getlearningcolor, "getlearningcolor", A_CANT, 0);
    class_addmethod(c, (method)dev_bankschanged, "bankschanged", A_CANT, 0);
    class_addattr(c, attr_offset_new("ready", gensym("long"), 0, nullptr, nullptr, (long)offsetof(PlugDevice, ready)));
    class_register(gensym("nobox"), c);
    return s_devices[k] = c;
}

// The ring answers null when full: the record is dropped.
void* out_write(AutomationOutput* o, void*, void*, const void* rec) {
    std::lock_guard<std::mutex> g(*o->lock);
    // Nothing here takes records out, so a full ring stays full: with a capacity of 2, the third
    // and later writes all answer null.
    if (o->ring->size() >= o->capacity) return nullptr;
    AutomationRecord r{};
    // The incoming record is 20 packed bytes, with the time at 0, the index at 8 and the value at
    // 16. Copying field by field avoids reading the padding at the end of AutomationRecord and
    // needs no alignment of rec.
    std::memcpy(&r.time, rec, 8);
    std::memcpy(&r.index, (const char*)rec + 8, 8);
    std::memcpy(&r.value, (const char*)rec + 16, 4);
    o->ring->push_back(r);
    return o;
}
void out_free(AutomationOutput* o) {
    delete o->ring;
    delete o->lock;
}

struct Buffer {
    t_object ob;
    int64_t now;
};
void* buf_getschedtime(Buffer* b, int64_t* t) {
    if (t) *t = b->now;
    return nullptr;
}

// The caller gets a borrowed pointer: the interface keeps the output and frees it in if_free().
void* if_automationoutput(PlugInterface* i) { return i->output; }
void* if_audiobuffer(PlugInterface* i) { return i->buffer; }
// Freeing the interface frees its output and buffer too, so a test must not free those itself or
// use them afterwards.
void if_free(PlugInterface* i) {
    if (i->output) object_free(i->output);
    if (i->buffer) object_free(i->buffer);
}

void* remote_index(Remote* r, void* index) {
    r->index = (t_atom_long)(intptr_t)index;
    return nullptr;
}
void* remote_relink(Remote* r) {
    r->relinks++;
    return nullptr;
}

} // namespace

PlugDevice* plugdevice_new(const char* classname) {
    // A name that matches none of the three leaves k at 0 and gives a "roviowner" device.
    int k = 0;
    for (int i = 0; i < 3; i++)
        if (!std::strcmp(classname, k_device_names[i])) k = i;
    auto* d = (PlugDevice*)object_alloc(device_class(k));
    d->heard = new std::vector<std::string>;
    d->lock = new std::mutex;
    d->ready = 1;
    return d;
}

PlugInterface* pluginterface_new(size_t ring, int64_t now) {
    // s_iface is set last of the three classes, so testing it alone tells whether the output and
    // buffer classes exist as well.
    if (!s_iface) {
        s_output = class_new("kelsupport_automationoutput", nullptr, (method)out_free, (long)sizeof(AutomationOutput), nullptr, 0, 0);
        class_addmethod(s_output, (method)out_write, "write", A_CANT, 0);
        class_register(gensym("nobox"), s_output);
        s_buffer = class_new("kelsupport_audiobuffer", nullptr, nullptr, (long)sizeof(Buffer), nullptr, 0, 0);
        class_addmethod(s_buffer, (method)buf_getschedtime, "server_getschedtime", A_CANT, 0);
        class_register(gensym("nobox"), s_buffer);
        s_iface = class_new("kelsupport_pluginterface", nullptr, (method)if_free, (long)sizeof(PlugInterface), nullptr, 0, 0);
        class_addmethod(s_iface, (method)if_automationoutput, "automationoutput", A_CANT, 0);
        class_addmethod(s_iface, (method)if_audiobuffer, "audiobuffer", A_CANT, 0);
        class_addattr(s_iface, attr_offset_new("plugcontext", gensym("long"), 0, nullptr, nullptr,
                                               (long)offsetof(PlugInterface, plugcontext)));
        class_register(gensym("nobox"), s_iface);
    }
    auto* i = (PlugInterface*)object_alloc(s_iface);
    i->plugcontext = 1;
    auto* o = (AutomationOutput*)object_alloc(s_output);
    // The capacity counts records, not bytes; 0 makes a ring that drops each write.
    o->capacity = ring;
    o->ring = new std::vector<AutomationRecord>;
    o->lock = new std::mutex;
    i->output = (t_object*)o;
    auto* b = (Buffer*)object_alloc(s_buffer);
    b->now = now;
    i->buffer = (t_object*)b;
    return i;
}

std::vector<std::string> plugdevice_heard(PlugDevice* d) {
    // The copy is made while the lock is held, so the caller can examine it while further messages
    // arrive. The log itself is not cleared.
    std::lock_guard<std::mutex> g(*d->lock);
    return *d->heard;
}

std::vector<AutomationRecord> automation_written(PlugInterface* i) {
    auto* o = (AutomationOutput*)i->output;
    std::lock_guard<std::mutex> g(*o->lock);
    return *o->ring;
}

void plug_into(t_object* patcher, PlugDevice* device, PlugInterface* iface) {
    // Either pointer may be null, which lets a test attach a device without an interface or the
    // reverse.
    if (device) object_obex_store(patcher, gensym("##plugdevice##"), (t_object*)device);
    if (iface) object_obex_store(patcher, gensym("##pluginterface##"), (t_object*)iface);
}

Remote* remote_new(t_object* patcher, const char* name, t_atom_long lastindex) {
    if (!s_remote) {
        s_remote = class_new("rovi.remote~", nullptr, nullptr, (long)sizeof(Remote), nullptr, 0, 0);
        class_addmethod(s_remote, (method)remote_index, "index", A_CANT, 0);
        class_addmethod(s_remote, (method)remote_relink, "relink", A_CANT, 0);
        class_addattr(s_remote, attr_offset_new("lastindex", gensym("long"), 0, nullptr, nullptr, (long)offsetof(Remote, lastindex)));
        class_register(gensym("nobox"), s_remote);
    }
    auto* r = (Remote*)object_alloc(s_remote);
    r->lastindex = lastindex;
    // -1 means that no "index" message has arrived yet, as 0 could be a real index.
    r->index = -1;
    object_register(gensym("nobox"), gensym(name), r);
    // The patcher is stored as a reference, since the remote does not own it.
    object_obex_storeflags(r, gensym("#P"), patcher, OBJ_FLAG_REF);
    t_object* table = nullptr;
    // The first remote of a patcher makes the table and later ones add to it. A failed lookup and
    // a null entry are treated alike.
    if (object_obex_lookup(patcher, gensym("_remote_hash"), &table) != 0 || !table) {
        table = (t_object*)hashtab_new(0);
        hashtab_flags((t_hashtab*)table, OBJ_FLAG_REF);
        object_obex_store(patcher, gensym("_remote_hash"), table);
    }
    hashtab_storeflags((t_hashtab*)table, gensym(name), (t_object*)r, OBJ_FLAG_REF);
    return r;
}

} // namespace kelsupport
