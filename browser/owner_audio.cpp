// The audio category: sound files by length, with a preview through a small hidden
// patcher of a file player, the audio output, a position sampler, a number box and
// "bbbang", which turns the player's end report into a notification.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "browser/categoryowner.h"
#include "browser/owners.h"
#include "files/kel_path.h"
#include "files/kel_soundfile.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_prefs.h"
#include "sched/kel_qelem.h"
#include "ui/widgets/interface/kel_interface.h"
#include "prefs/kel_translation.h"

namespace kel::browser {

// Milliseconds; the first 36 entries are sample counts at 44,100 per second.
double audio_duration(long index) {
    // The two tables form one scale of 129 steps: 36 entries here and 93 in ms, so valid indexes
    // run from 0 to 128. Changing the size of either means changing the clamp, the split at 36 and
    // the limits in audio_tick_label.
    static const double samples[36] = {0,    10,   20,   30,   40,   60,   60,   70,   80,   90,   100,  200,
                                       300,  400,  500,  600,  700,  800,  900,  1000, 1200, 1400, 1600, 1800,
                                       2000, 2500, 3000, 3500, 4000, 4500, 5000, 5500, 6000, 6500, 7000, 8000};
    static const double ms[93] = {
        200,   225,   250,   275,   300,   325,   350,   375,   400,   425,   450,   475,   500,   525,
        550,   575,   600,   650,   700,   750,   800,   850,   900,   950,   1000,  1050,  1100,  1150,
        1200,  1250,  1300,  1350,  1400,  1450,  1500,  1600,  1700,  1800,  1900,  2000,  2100,  2200,
        2300,  2400,  2500,  2600,  2700,  2800,  2900,  3000,  3250,  3500,  3750,  4000,  4250,  4500,
        4750,  5000,  5250,  5500,  5750,  6000,  6500,  7000,  7500,  8000,  8500,  9000,  9500,  10000,
        11000, 12000, 13000, 14000, 15000, 16000, 17000, 18000, 19000, 20000, 25000, 30000, 35000, 40000,
        50000, 60000, 70000, 80000, 90000, 300000, 600000, 1200000, 4503599627370496.0};
    // Out-of-range indexes are pulled to the ends of the scale instead of failing. Index 15 gives
    // 600 / 44.1, about 13.6 ms; index 36 is the first taken from the second table, 200 ms.
    if (index < 0) index = 0;
    if (index > 128) index = 128;
    return index < 36 ? samples[index] / 44.1 : ms[index - 36];
}

// Turns a slider value into a table index, reversed, so a higher slider value means a shorter
// sound. 127 gives 0, 75 gives 52 and 25 gives 102. Values above 127 give 0, and values below -1
// stop at 128.
long audio_position_index(long v) {
    long i = 127 - v;
    if (i > 128) i = 128;
    if (v > 127) i = 0;
    return i;
}

// The unit follows the index first and the duration second: up to 35 samples, up to 59 whole
// milliseconds, then seconds, with one decimal up to and including 5000 ms. Index 39 reads "275
// ms", 87 reads "3.5 seconds" and 111 reads "16 seconds".
std::string audio_tick_label(long index) {
    double d = audio_duration(index);
    char text[64];
    // The small epsilon keeps 600 samples from reading 599 after the division.
    if (index <= 35) std::snprintf(text, sizeof text, "%d samples", int(d * 44.1 + 1e-6));
    else if (index <= 59) std::snprintf(text, sizeof text, "%d ms", int(d));
    else if (d > 5000) std::snprintf(text, sizeof text, "%d seconds", int(d / 1000));
    else std::snprintf(text, sizeof text, "%.1f seconds", d / 1000);
    return text;
}

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// These three outlive any single owner. audio_notify writes each user change to both the owner and
// these, and audio_new copies them, so a new owner starts with the last settings used.
char s_factory = 1;
long s_lo = 25;
long s_hi = 75;
t_class* s_class = nullptr;
t_class* s_bbbang = nullptr;
// Stays null until audio_set_circle_maker is called; audio_createpreview then hands back no
// component.
PreviewCircleMaker s_circlemaker = nullptr;

// Allocated by object_alloc, which runs no C++ constructors. That is why the containers are
// pointers made in audio_new and deleted in audio_free, and why each field is given its first
// value by hand.
struct AudioOwner {
    OwnerBase base;
    // Owns its dictionaries, keyed by file name symbol. Symbols are unique per string, so
    // comparing pointers is enough for a lookup.
    std::map<t_symbol*, t_dictionary*>* meta;
    bool done;
    char factory;
    // Slider values, not durations. They become milliseconds only in audio_ouc, where hi gives the
    // shortest length and lo the longest.
    long lo, hi;
    t_object* preview;   // the hidden patcher
    t_object* player;
    t_object* output;
    t_object* numbox;
    t_object* relay;
    // The file last opened in the player. The empty symbol means that nothing is loaded or that
    // the last file played to its end.
    t_symbol* current;
    // Milliseconds, as is length, so their quotient is the progress shown in the circle.
    double position;
    double length;
    t_object* circle;
    // True from the moment a new file replaces a current one until the next end report or tick. It
    // keeps the old file's end report from being taken for the end of the new one.
    bool switching;
    // Moves circle updates out of the notification and into audio_tick; several requests before it
    // runs collapse into one.
    t_qelem* qelem;
    t_object* browser;
    t_object* slider;
    std::vector<t_object*>* ticks;
    t_object* radio;
    t_object* radiolabel;
    std::string* details;
    std::string* sql;
};

// Supplies the query for the one-time scan that fills meta. A null *sql means there is nothing to
// run, which is the answer for later passes and once audio_finalize has set done.
void* audio_basequery(AudioOwner* x, intptr_t pass, char** sql) {
    *sql = nullptr;
    if (pass != 0 || x->done) return nullptr;
    *x->sql = "SELECT _filename, _path, _meta FROM _things WHERE _status = '' AND _kind IS 'audiofile'";
    *sql = x->sql->data();
    // The text handed out points into x->sql, so it holds only until this method or audio_query
    // builds the next statement.
    return nullptr;
}

// Stores one row of the scan. The indexes follow the SELECT in audio_basequery: 0 is _filename and
// 2 is _meta. Rows lacking either, or whose metadata can't be parsed, are left out, and
// audio_filter later skips those files.
void* audio_baseresult(AudioOwner* x, intptr_t, intptr_t, intptr_t nf, char** fields) {
    if (nf < 3 || !fields[0] || !fields[2]) return nullptr;
    t_dictionary* d = dictionary_new();
    if (dictionary_deserializeblob(d, long(std::strlen(fields[2])), fields[2]) != 0) {
        object_free(d);
        return nullptr;
    }
    t_symbol* k = sym(fields[0]);
    auto at = x->meta->find(k);
    // A second row with the same file name replaces the first, so the older dictionary has to be
    // freed before its pointer is overwritten.
    if (at != x->meta->end()) object_free(at->second);
    (*x->meta)[k] = d;
    return nullptr;
}

void* audio_finalize(AudioOwner* x) {
    x->done = true;
    return nullptr;
}

void* audio_query(AudioOwner* x, t_symbol* text, t_dictionary*, char** sql) {
    char name[CATEGORYOWNER_CONDITION_MAX];
    char factory[256];
    // Both conditions are pasted straight behind the WHERE clause, so each must bring its own AND
    // or be empty.
    categoryowner_setfiltercondition(name, "_filename", text, 0);
    categoryowner_setfactorycontentcondition(factory, x->factory);
    *x->sql = std::string("SELECT _filename, _name FROM _things WHERE _status = '' AND _kind IS 'audiofile' ") + name +
              " " + factory + " ORDER BY _name";
    *sql = x->sql->data();
    return nullptr;
}

// Reads a number stored either as a float or as an integer. A null dictionary or a missing key
// gives the default, so callers need not test for metadata first.
double dict_float(t_dictionary* d, const char* key, double deflt) {
    double v = deflt;
    t_atom_long l = 0;
    if (!d) return deflt;
    if (dictionary_getfloat(d, sym(key), &v) == 0) return v;
    if (dictionary_getlong(d, sym(key), &l) == 0) return double(l);
    return deflt;
}

// Decides whether a result row is shown. It needs the metadata gathered by audio_baseresult: a
// file not in the map is skipped whatever the range.
void* audio_filter(AudioOwner* x, intptr_t, intptr_t nf, char** fields, t_dictionary* extra, char** displayname,
                   char* skip, t_dictionary** metadata, t_symbol** kind) {
    double lo = dict_float(extra, "minduration", 0), hi = dict_float(extra, "maxduration", 0);
    auto at = nf > 0 && fields[0] ? x->meta->find(sym(fields[0])) : x->meta->end();
    if (at == x->meta->end()) {
        *skip = 1;
        return nullptr;
    }
    // Both limits at 0 mean no length filter, so files without a duration pass too. With a filter,
    // a missing duration counts as 0.
    if (lo != 0 || hi != 0) {
        double d = dict_float(at->second, "duration", 0);
        // The lower limit is included and the upper is not, so a file of exactly 1000 ms falls
        // under "Hits" and not "Impulses". An upper limit of 0 leaves the range open, as
        // "Recordings" needs.
        if (!(d >= lo && (hi == 0 || d < hi))) {
            *skip = 1;
            return nullptr;
        }
    }
    *skip = 0;
    *displayname = nf > 1 ? fields[1] : nullptr;
    *kind = sym("audiofile");
    *metadata = dictionary_clone(at->second);
    // The row gets a clone, so the dictionary in meta stays owned by the map and can serve later
    // queries.
    return nullptr;
}

void* audio_filtertab(AudioOwner*, t_dictionary** out) {
    struct Tab {
        const char* label;
        double lo, hi;
    };
    // Limits are in milliseconds and meet without gaps, since audio_filter leaves out the upper
    // one. A 0 pair switches the filter off.
    static const Tab tabs[] = {{"All", 0, 0},        {"Impulses", 0, 1000}, {"Hits", 1000, 2000},
                               {"Samples", 2000, 3000}, {"Loops", 3000, 5000}, {"Recordings", 5000, 0}};
    t_dictionary* d = dictionary_new();
    std::vector<t_atom> v(6);
    for (size_t i = 0; i < 6; ++i)
        atom_setobj(&v[i], dictionary_sprintf("@label %s @minduration %.2f @maxduration %.2f", tabs[i].label,
                                              tabs[i].lo, tabs[i].hi));
    dictionary_appendatoms_flags(d, sym("tabs"), 6, v.data(), 0);
    dictionary_appendlong(d, sym("defaultvalue"), 0);
    *out = d;
    return nullptr;
}

// Turns the slider range into the limits audio_filter reads. The ends swap because the scale is
// reversed: with lo 25 and hi 75 the minimum is index 52, 600 ms, and the maximum is index 102,
// 8500 ms.
void* audio_ouc(AudioOwner* x, intptr_t, intptr_t, t_dictionary** out) {
    *out = dictionary_sprintf("@minduration %.2f @maxduration %2f", audio_duration(audio_position_index(x->hi)),
                              audio_duration(audio_position_index(x->lo)));
    return nullptr;
}

void* audio_makedetails(AudioOwner* x, t_dictionary* entry, const char** text, char* mustfree) {
    *mustfree = 0;
    t_object* mo = nullptr;
    dictionary_getdictionary(entry, sym("metadata"), &mo);
    auto* m = reinterpret_cast<t_dictionary*>(mo);
    std::string format = entry_text(m, "format");
    if (format.empty()) format = "Unknown";
    char buf[512];
    std::string out = std::string(str_tr("Name: ")) + entry_text(entry, "filename") + "<br/><br/>";
    snprintf_tr(buf, sizeof buf, "Format: %s<br/>", format.c_str());
    out += buf;
    // The duration is stored in milliseconds, hence the division; a missing one reads as 0.0
    // seconds.
    snprintf_tr(buf, sizeof buf, "Length: %.1f seconds<br/>", dict_float(m, "duration", 0) / 1000);
    out += buf;
    long ch = long(dict_float(m, "channels", 0));
    if (ch == 1) out += str_tr("Mono");
    else if (ch == 2) out += str_tr("Stereo");
    else {
        snprintf_tr(buf, sizeof buf, "%d Channels", int(ch));
        out += buf;
    }
    *text = keep_details(*x->details, out);
    return nullptr;
}

t_object* box_object(t_object* box) { return box ? jbox_get_object(reinterpret_cast<t_jbox*>(box)) : nullptr; }

// Builds the hidden player once per owner. Audio goes from the player to the output; its position
// goes through the sampler to the number box, whose changes reach audio_notify; its end bang goes
// to the relay, which notifies as well.
void build_preview(AudioOwner* x) {
    t_dictionary* d = dictionary_sprintf("@defrect 0 0 100 100 @title preview @isolateaudio 1");
    t_atom a;
    atom_setobj(&a, d);
    x->preview = static_cast<t_object*>(object_new_typed(sym("nobox"), sym("jpatcher"), 1, &a));
    object_free(d);
    x->current = sym("");
    x->position = 0;
    // Without a patcher the box pointers stay null and the send helpers do nothing. As preview is
    // null too, the next audio_createpreview tries again.
    if (!x->preview) return;
    auto* p = reinterpret_cast<t_jpatcher*>(x->preview);
    auto box = [&](const char* rect, const char* text) {
        return newobject_sprintf(p, "@kelclass newobj @patching_rect %s @text \"%s\"", rect, text);
    };
    t_object* player = box("0 0 100 15", "sfplay~ 2 120000 1");
    t_object* output = box("0 20 100 15", "dac~");
    t_object* sampler = box("0 40 100 15", "snapshot~ 200");
    t_object* number = newobject_sprintf(p, "@kelclass flonum @patching_rect 0 60 100 15");
    t_object* relay = box("0 80 100 15", "bbbang");
    auto connect = [&](t_object* a1, long out, t_object* b, long in) {
        // Either box may be null if its creation failed; that cord is then left out and the others
        // are still made.
        if (a1 && b) jpatcher_connectobj(p, reinterpret_cast<t_jbox*>(a1), out, reinterpret_cast<t_jbox*>(b), in, 0, 0, 0);
    };
    connect(player, 0, output, 0);
    connect(player, 1, output, 1);
    // Outlets 0 and 1 carry the two audio channels, 2 the play position and 3 the bang at the end
    // of the file. The sampler reads the position every 200 ms, which sets how often the circle
    // can move.
    connect(player, 2, sampler, 0);
    connect(sampler, 0, number, 0);
    connect(player, 3, relay, 0);
    // A class the build lacks leaves a placeholder box: its object is not relied on.
    auto real = [](t_object* b, const char* cls) {
        t_object* o = box_object(b);
        return o && object_classname(o) == sym(cls) ? o : nullptr;
    };
    x->player = real(player, "sfplay~");
    x->output = real(output, "dac~");
    x->numbox = box_object(number);
    x->relay = real(relay, "bbbang");
    // Attaching is what brings the number box's "modified" and the relay's report to audio_notify.
    // Without it progress would stand still and the end of a file would go unnoticed.
    if (x->numbox) object_attach_byptr_register(x, x->numbox, sym("box"));
    if (x->relay) object_attach_byptr_register(x, x->relay, sym("box"));
}

void send_long(t_object* o, const char* sel, long v) {
    if (!o) return;
    t_atom a;
    atom_setlong(&a, v);
    object_method_typed(o, sym(sel), 1, &a, nullptr);
}
void send(t_object* o, const char* sel) {
    if (o) object_method_typed(o, sym(sel), 0, nullptr, nullptr);
}
void send_sym(t_object* o, const char* sel, t_symbol* s) {
    if (!o) return;
    t_atom a;
    atom_setsym(&a, s);
    object_method_typed(o, sym(sel), 1, &a, nullptr);
}

// Called for each circle wanted, but all circles share the one hidden patcher, so only one file
// plays at a time.
void* audio_createpreview(AudioOwner* x, t_object*, t_object** component) {
    if (!x->preview) build_preview(x);
    *component = s_circlemaker ? static_cast<t_object*>(s_circlemaker(&x->base.ob)) : nullptr;
    return nullptr;
}

// The circle shown is attached to, so its "free" (a results row reused or gone) is heard
// before a progress is sent to it.
void forget_circle(AudioOwner* x) {
    if (x->circle) object_detach_byptr(x, x->circle);
    x->circle = nullptr;
}
void show_circle(AudioOwner* x, t_object* circle) {
    // Returning early for the same circle avoids attaching to it twice.
    if (circle == x->circle) return;
    forget_circle(x);
    if (circle) object_attach_byptr_register(x, circle, sym("nobox"));
    x->circle = circle;
}

void file_length(AudioOwner* x, t_symbol* file) {
    char name[MAX_PATH_CHARS];
    // The lookup may rewrite the name it is given, so it works on a copy and leaves the symbol's
    // text alone.
    std::snprintf(name, sizeof name, "%s", file->s_name);
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(name, &path, &type, nullptr, 0) != 0) return;
    t_sndfile_info info{};
    if (soundfile_info(name, path, type, &info) != 0) return;
    double sr = 0;
    if (auto* dsp = static_cast<t_object*>(sym("dsp")->s_thing)) {
        t_atom rv;
        if (object_method_typed(dsp, sym("getsr"), 0, nullptr, &rv) == 0) sr = atom_getfloat(&rv);
    }
    // Covers both a missing dsp object and a rate of zero, and keeps the division below valid.
    if (sr <= 0) sr = 44100;
    x->length = double(info.frames) * 1000.0 / sr;
}

// Starts or continues a file. For the file already current it resumes from a pause, or starts from
// the top if no position has been reported yet. For any other file it opens, starts and measures
// it, and moves the display to the new circle.
void* audio_resume(AudioOwner* x, t_symbol* file, t_object* circle) {
    x->switching = false;
    if (!file) return nullptr;
    if (file == x->current) {
        if (x->position != 0) send(x->player, "resume");
        else send_long(x->player, "int", 1);
        return nullptr;
    }
    send_long(x->output, "int", 1);
    // Has to be set before "open", which can make the player report the end of the old file. If A
    // is playing and B is chosen, that report finds switching true, clears it and leaves current
    // at B.
    if (x->current && x->current->s_name[0]) x->switching = true;
    x->current = file;
    send_sym(x->player, "open", file);
    send_long(x->player, "int", 1);
    x->position = 0;
    file_length(x, file);
    // The old circle is reset before show_circle detaches from it, as its pointer is dropped
    // there.
    if (x->circle && x->circle != circle) object_method(x->circle, sym("reset"));
    show_circle(x, circle);
    return nullptr;
}

// Current and position are kept, which is how audio_resume knows to continue instead of opening
// the file again.
void* audio_pause(AudioOwner* x) {
    send(x->player, "pause");
    return nullptr;
}

// Runs from the qelem after a position change or an end report. A position of 1500 in a file of
// 6000 ms sends 0.25; an unknown length sends 0.
void audio_tick(AudioOwner* x) {
    if (!x->circle) return;
    x->switching = false;
    double progress = x->length > 0 ? x->position / x->length : 0;
    object_method(x->circle, sym("setprogress"), &progress);
    // An empty current means the file has ended, so the circle goes back to its idle look after
    // the last progress.
    if (!x->current || !x->current->s_name[0]) object_method(x->circle, sym("reset"));
}

// Receives reports from everything the owner is attached to and tells them apart by sender: number
// box, slider, radio button, relay and circle.
void* audio_notify(AudioOwner* x, t_symbol*, t_symbol* msg, t_object* sender, void*) {
    if (!sender) return nullptr;
    if (msg == sym("free")) {
        // The circle is going away, so only the pointer is dropped; a later tick then finds null
        // and sends nothing.
        if (sender == x->circle) x->circle = nullptr;
        return nullptr;
    }
    if (msg == sym("modified")) {
        long ac = 0;
        t_atom* av = nullptr;
        if (object_getvalueof(sender, &ac, &av) != 0 || ac < 1 || !av) return nullptr;
        if (sender == x->numbox) {
            double pos = atom_getfloat(av);
            // Only a real change asks for a redraw, so repeated reports of the same position cost
            // nothing.
            if (pos != x->position) {
                x->position = pos;
                qelem_set(x->qelem);
            }
        } else if (sender == x->slider && ac >= 2) {
            x->lo = s_lo = long(atom_getlong(av));
            x->hi = s_hi = long(atom_getlong(av + 1));
            if (x->browser) object_method(x->browser, sym("initquery"));
        } else if (sender == x->radio) {
            x->factory = s_factory = atom_getlong(av) != 0 ? 1 : 0;
            if (x->browser) object_method(x->browser, sym("sendquery"));
        }
        // object_getvalueof allocated these atoms, and the caller has to free them.
        sysmem_freeptr(av);
        return nullptr;
    }
    if (sender == x->relay) {
        // An end report outside a switch is a real end. Clearing current makes the next
        // audio_resume of the same file open it afresh, and makes audio_tick reset the circle.
        if (!x->switching) x->current = sym("");
        x->switching = false;
        qelem_set(x->qelem);
    }
    return nullptr;
}

// The first call creates the slider and its labels; while the slider exists, later calls only fit
// it to the new rectangle.
void* audio_filtertab_layout(AudioOwner* x, t_object* browser, t_object* patcher, t_object*, double* rect) {
    x->browser = browser;
    if (!patcher || !rect) return nullptr;
    auto* p = reinterpret_cast<t_jpatcher*>(patcher);
    if (!x->slider) {
        x->slider = newobject_sprintf(p, "@kelclass rslider @patching_rect %.2f %.2f %.2f %.2f @bgcolor 0 0 0 0 "
                                         "@fgcolor 0.596 0.62 0.33 1.",
                                      rect[0], rect[1], 30.0, rect[3]);
        if (x->slider) {
            jcolor_linkcolor(x->slider, sym("toolbar_enabled_off"), sym("bordercolor"));
            t_atom v[2];
            atom_setlong(v, x->lo);
            atom_setlong(v + 1, x->hi);
            object_method_typed(x->slider, sym("set"), 2, v, nullptr);
            // Attached after the starting values are set, so setting them does not come back as a
            // user change and start a query.
            object_attach_byptr_register(x, x->slider, sym("box"));
        }
        // Five labels, at indexes 15, 39, 63, 87 and 111. Index / 127 is the fraction of the
        // height from the top, matching the reversed slider, and the 10 subtracted centres a label
        // 20 high on its mark.
        for (long index = 15; index <= 111; index += 24) {
            t_object* t = newobject_sprintf(p, "@kelclass comment @patching_rect %.2f %.2f %.2f %.2f @text \"%s\" "
                                               "@fontsize 11 @fontface %s",
                                            rect[0] + 32, double(index) / 127 * rect[3] + rect[1] - 10, rect[2] - 32,
                                            20.0, audio_tick_label(index).c_str(),
                                            quotestring(preferences_getsystemfontname()->s_name));
            if (t) {
                jcolor_linkcolor(t, sym("patcherbrowser_results_textcolor"), sym("textcolor"));
                x->ticks->push_back(t);
            }
        }
    } else {
        t_atom r[4];
        atom_setfloat(r, rect[0]);
        atom_setfloat(r + 1, rect[1]);
        atom_setfloat(r + 2, 30);
        atom_setfloat(r + 3, rect[3]);
        object_attr_setvalueof(x->slider, sym("patching_rect"), 4, r);
    }
    return nullptr;
}

void* audio_option_layout(AudioOwner* x, t_object* browser, t_object* patcher, t_object*, double* rect) {
    x->browser = browser;
    option_radio(&x->base.ob, patcher, rect, {3, 4, 24, 20, 22}, "Include Built-in Content", &x->radio,
                 &x->radiolabel);
    option_radio_set(x->radio, x->factory);
    return nullptr;
}

// The pointer goes by reference so the helper can clear it; audio_filtertab_layout takes a null
// slider as the sign to build a new one.
void free_box(AudioOwner* x, t_object*& o) { free_attached(&x->base.ob, o); }

// Stops sound and drops the visible parts, but keeps the hidden patcher and the metadata for the
// next opening.
void* audio_close(AudioOwner* x) {
    send(x->player, "pause");
    send_long(x->output, "int", 0);
    free_box(x, x->slider);
    forget_circle(x);
    x->position = 0;
    // With current empty, the next audio_resume takes the full path, which also turns the audio
    // output back on after the 0 sent above.
    x->current = sym("");
    free_box(x, x->radio);
    free_box(x, x->radiolabel);
    return nullptr;
}

void audio_free(AudioOwner* x) {
    forget_circle(x);
    free_box(x, x->slider);
    free_box(x, x->radio);
    free_box(x, x->radiolabel);
    if (x->qelem) qelem_free(x->qelem);
    if (x->preview) object_free(x->preview);
    // The map holds bare pointers, so deleting it alone would leave the dictionaries behind.
    for (auto& [k, d] : *x->meta) object_free(d);
    delete x->meta;
    delete x->ticks;
    delete x->details;
    delete x->sql;
}

t_object* audio_new(t_symbol*, t_symbol*) {
    auto* x = static_cast<AudioOwner*>(object_alloc(s_class));
    if (!x) return nullptr;
    owner_setup(&x->base, 22, 0, "Audio", "audio files", "kind:audio factory:true", "audiofile");
    x->base.multiselect = 1;
    x->meta = new std::map<t_symbol*, t_dictionary*>;
    x->done = false;
    x->factory = s_factory;
    x->lo = s_lo;
    x->hi = s_hi;
    x->preview = x->player = x->output = x->numbox = x->relay = nullptr;
    x->current = sym("");
    x->position = x->length = 0;
    x->circle = nullptr;
    x->switching = false;
    x->qelem = qelem_new(x, (method)audio_tick);
    x->browser = x->slider = x->radio = x->radiolabel = nullptr;
    x->ticks = new std::vector<t_object*>;
    x->details = new std::string;
    x->sql = new std::string;
    return &x->base.ob;
}

void* bbbang_new() { return object_alloc(s_bbbang); }
// Passes the bang on as a notification. It reaches the owner because build_preview registered and
// attached to this object.
void* bbbang_bang(t_object* x) {
    object_notify(x, sym("bbbang"), nullptr);
    return nullptr;
}

} // namespace

void audio_set_circle_maker(PreviewCircleMaker make) { s_circlemaker = make; }

void bbbang_initclass() {
    if (s_bbbang) return;
    t_class* c = class_new("bbbang", (method)bbbang_new, nullptr, long(sizeof(t_object)), nullptr, 0);
    if (!c) return;
    class_addmethod(c, (method)bbbang_bang, "bang", 0);
    // The "box" namespace is where a patcher looks up the text of an object box. The class pointer
    // is kept only after registration succeeds, so a failed attempt can be repeated.
    if (class_register(sym("box"), c) != 0) return;
    s_bbbang = c;
}

void audio_owner_defineprefs() {
    static bool done = false;
    if (done) return;
    done = true;
    // The option is tied to the address of s_factory, so that variable must stay a char with
    // static lifetime.
    preferences_defineoption("audiobrowser_factorycontent", "Audio Browser Built-in Content", "interface", &s_factory,
                             nullptr, 0);
}

void audio_owner_initclass() {
    if (s_class) return;
    // The relay class must exist before any owner builds its preview, or the "bbbang" box there
    // would have no class behind it.
    bbbang_initclass();
    audio_owner_defineprefs();
    t_class* c = owner_class_new("audio_categoryowner", long(sizeof(AudioOwner)), (method)audio_free, 0);
    if (!c) return;
    owner_addmethod(c, "basequery", (void*)audio_basequery);
    owner_addmethod(c, "baseresult", (void*)audio_baseresult);
    owner_addmethod(c, "finalize", (void*)audio_finalize);
    owner_addmethod(c, "query", (void*)audio_query);
    owner_addmethod(c, "filter", (void*)audio_filter);
    owner_addmethod(c, "filtertab", (void*)audio_filtertab);
    owner_addmethod(c, "ouc_dictionary", (void*)audio_ouc);
    owner_addmethod(c, "makedetails", (void*)audio_makedetails);
    owner_addmethod(c, "createpreviewcomponent", (void*)audio_createpreview);
    owner_addmethod(c, "resume", (void*)audio_resume);
    owner_addmethod(c, "pause", (void*)audio_pause);
    owner_addmethod(c, "notify", (void*)audio_notify);
    owner_addmethod(c, "filtertab_layout", (void*)audio_filtertab_layout);
    owner_addmethod(c, "option_layout", (void*)audio_option_layout);
    owner_addmethod(c, "close", (void*)audio_close);
    // Set before the class is registered, because audio_new allocates from s_class.
    s_class = c;
    owner_register(c, "browser_audio", audio_new);
}

} // namespace kel::browser
