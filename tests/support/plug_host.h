// Test doubles of a plug-in host's bridge, which Kel itself never makes: the plug-in
// device ("roviowner", "kfr_device" or "keltilde_plugdevice"), the plug-in interface
// with its automation output (a bounded ring) and audio buffer, and "rovi.remote~"
// remote objects. They answer exactly what the parameter hub sends them and record it.
#pragma once

#include "kernel/kel.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kelsupport {

struct AutomationRecord {
    int64_t time;
    int64_t index;
    float value;
};

struct PlugDevice {
    t_object ob;
    // What the device answers.
    t_atom_long devicestate;
    t_atom_long parameterstate;   // answer to "getparameterstate"
    int32_t learning_mode;        // written by "getlearningcolor"
    long menu_items;              // items "contextmenu_items" fills
    std::vector<std::string>* heard;   // messages as text ("focus 2", "blob_changed", ...)
    std::mutex* lock;
    t_atom_long ready;            // attribute "ready": 1 once the host has set the device up
};

struct PlugInterface {
    t_object ob;
    t_atom_long plugcontext;
    t_object* output;   // "automationoutput"
    t_object* buffer;   // "audiobuffer"
};

struct AutomationOutput {
    t_object ob;
    size_t capacity;
    std::vector<AutomationRecord>* ring;
    std::mutex* lock;
};

struct Remote {
    t_object ob;
    t_atom_long lastindex;
    t_atom_long index;
    long relinks;
};

// classname: "roviowner", "kfr_device" or "keltilde_plugdevice".
PlugDevice* plugdevice_new(const char* classname);
// An interface with "plugcontext" 1, a ring of that many records and an audio buffer at time 'now'.
PlugInterface* pluginterface_new(size_t ring, int64_t now);
std::vector<std::string> plugdevice_heard(PlugDevice* d);
std::vector<AutomationRecord> automation_written(PlugInterface* i);
// Puts the device and interface into the patcher's table as a host does ("##plugdevice##", "##pluginterface##").
void plug_into(t_object* patcher, PlugDevice* device, PlugInterface* iface);
// A remote kept in the patcher's "_remote_hash" under its name.
Remote* remote_new(t_object* patcher, const char* name, t_atom_long lastindex);

} // namespace kelsupport
