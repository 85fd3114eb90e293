// The lesson player ("lessonwindow"): a small patcher in the drawer of the lesson's
// working patcher with the heading, the movie or the step's web page, the step counter,
// the step's comment and the transport buttons. A 100 ms tick follows the movie; the
// step display says where the lesson stands and records its completion once.
#include "help/kel_lesson.h"
#include "help/lesson_views.h"

#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_boxtext.h"
#include "patcher/kel_fileload.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"
#include "graphics/jgraphics.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/windows/kel_windows.h"
#include "prefs/kel_translation.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>


namespace {

// Plays a lesson step by step and keeps its controls in line with the movie. A clock sets a queue
// element, whose function reads the movie's state and then pauses or moves on at the end of a
// step. The buttons and the scrubber report through the notify method, which changes the current
// step, refreshes the display and moves the movie or loads a page. The current step and the flag
// for a lesson not yet started decide what the labels, buttons and description show. The player
// lives as long as the working patcher and frees itself when that goes.
struct t_lessonwindow {
    t_object ob;
    t_lesson* lesson;
    t_object* patcher;
    t_object* view;
    // Left, top, width and height of the player's view; layout uses the last two.
    double rect[4];
    t_object* holder;
    t_object *heading, *range, *scrubber, *prev, *next, *play, *replay, *media, *steplabel, *stepcomment, *time;
    // Counts from 0, while the label and the description show it plus 1.
    long step;
    char autostop, completed;
    // Both in milliseconds. now is the movie's position times duration, and stays 0 for lessons
    // made of web pages.
    double now, duration;
    // The shown values are what the display last got. update compares with them and touches the
    // boxes only on a change.
    char playing, shownplaying;
    double shownnow;
    // wasplaying holds the play state from before a scrub, so the release can restore it.
    // beforestart is set until the lesson is started.
    char wasplaying, beforestart;
    // Borrowed, but watched: its "free" message ends the player.
    t_object* workpatcher;
    t_object* ownerview;
    t_clock* clock;
    t_qelem* qelem;
    t_object* desc;
    long descstep;   // the step whose description was last shown (0: none yet)
};

t_class* s_class = nullptr;
t_symbol* sym(const char* s) { return gensym(s); }
t_symbol* empty() { return gensym(""); }

// Gives null for anything but a player, so the public functions do nothing on a wrong object.
t_lessonwindow* W(t_object* o) { return o && s_class && object_class(o) == s_class ? (t_lessonwindow*)o : nullptr; }

using kellesson::fmt;

t_object* make_box(t_lessonwindow* x, const std::string& text) {
    t_object* b = x->patcher ? newobject_sprintf((t_jpatcher*)x->patcher, "%s", text.c_str()) : nullptr;
    return b;
}
void place(t_object* box, const t_rect& r) {
    if (!box) return;
    t_rect c = r;
    jbox_set_patching_rect((t_jbox*)box, &c);
}
using kellesson::obj_of;
void send(t_object* box, const char* msg) {
    t_object* o = obj_of(box);
    // A box whose object lacks the method is passed over.
    if (o && zgetfn(o, sym(msg))) object_method(o, sym(msg));
}
void set_text(t_object* box, const char* text) {
    if (box) jbox_settext((t_jbox*)box, text ? text : "");
}
bool is_movie(t_lessonwindow* x) { return x->lesson && x->lesson->hasmovie; }
long count(t_lessonwindow* x) { return x->lesson ? x->lesson->stepcount : 0; }
// Null without a lesson or with the step out of range, as in a lesson with no steps. Callers must
// test it.
t_lessonstep* cur(t_lessonwindow* x) {
    return x->lesson && x->step >= 0 && x->step < count(x) ? &x->lesson->steps[x->step] : nullptr;
}

// "remap_off" from the source colour to a named one.
void remap(t_object* box, bool fromblack, const char* colour) {
    t_object* o = obj_of(box);
    if (!o) return;
    t_jrgba c{1, 1, 1, 1}, off{};
    jcolor_getcolor(sym(colour), &c, &off);
    // The source is black or white, depending on how the icon file is drawn. The eight numbers are
    // the source's red, green, blue and alpha, then the target's.
    double v = fromblack ? 0 : 1;
    t_atom a[8];
    atom_setfloat(a, v), atom_setfloat(a + 1, v), atom_setfloat(a + 2, v), atom_setfloat(a + 3, 1);
    atom_setfloat(a + 4, c.red), atom_setfloat(a + 5, c.green), atom_setfloat(a + 6, c.blue), atom_setfloat(a + 7, c.alpha);
    if (zgetfn(o, sym("remap_off"))) object_method_typed(o, sym("remap_off"), 8, a, nullptr);
}

// Shows a page in the web box: an address is loaded as it is, another name is looked up in the
// lesson's own folder.
void load_page(t_lessonwindow* x, t_symbol* page) {
    t_object* web = obj_of(x->media);
    if (!web || !page || page == empty()) return;
    t_atom a;
    // The prefix matches https as well.
    if (!std::strncmp(page->s_name, "http", 4)) {
        atom_setsym(&a, page);
        object_method_typed(web, sym("url"), 1, &a, nullptr);
        return;
    }
    // Must come before htmlpath is used below; if it fails, the page already shown stays.
    if (lesson_resolvecontenturl(x->lesson) != 0) return;
    char full[MAX_PATH_CHARS];
    if (path_topathname(x->lesson->htmlpath, page->s_name, full) != 0) return;
    atom_setsym(&a, gensym(full));
    object_method_typed(web, sym("readfile"), 1, &a, nullptr);
}

// The position is a share of the whole movie from 0 to 1, not a time.
void movie_pos(t_lessonwindow* x, double position) {
    t_object* m = obj_of(x->media);
    if (!m || !is_movie(x)) return;
    t_atom a;
    atom_setfloat(&a, position);
    object_method_typed(m, sym("pos"), 1, &a, nullptr);
}

void update_playcolour(t_lessonwindow* x) {
    t_lessonstep* s = cur(x);
    // Marks the play button as the thing to press next: the movie is paused, a further step
    // exists, and it stands at the very start or at the end of its step. In a step from 0 to 8000
    // that is so at 0 and from 8000 on, but not at 3000.
    bool atstart = x->step == 0 && s && x->now <= s->start;
    bool cue = !x->playing && x->step < count(x) - 1 && s && (atstart || x->now >= s->stop);
    remap(x->play, false, cue ? "lesson_play" : "patcherbrowser_results_textcolor");
    // The button pulses until the lesson has been started.
    if (t_object* o = obj_of(x->play); o && zgetfn(o, sym("pulsate"))) object_method(o, sym("pulsate"), (void*)(intptr_t)x->beforestart);
}

// Reads the movie's state and brings the play icon, time and scrubber up to date. It runs on each
// tick, hence the comparisons with the shown values.
void update(t_lessonwindow* x) {
    x->playing = 0;
    x->now = 0;
    if (is_movie(x)) {
        if (t_object* m = obj_of(x->media); m && zgetfn(m, sym("getplaystate"))) {
            long playing = 0;
            double position = 0;
            object_method(m, sym("getplaystate"), &playing, &position);
            x->playing = playing ? 1 : 0;
            x->now = position * x->duration;
        }
    }
    if (x->playing != x->shownplaying) {
        x->shownplaying = x->playing;
        if (t_object* o = obj_of(x->play)) object_attr_setsym(o, sym("filename"), sym(x->playing ? "roundpause.svg" : "roundplay.svg"));
        // Tells the working patcher's view about each change, with 1 while the movie plays and 0
        // when it stops.
        if (x->ownerview && zgetfn(x->ownerview, sym("audiomute")))
            object_method(x->ownerview, sym("audiomute"), (void*)(intptr_t)x->playing);
        update_playcolour(x);
    }
    if (x->now != x->shownnow) {
        x->shownnow = x->now;
        // Whole seconds, cut down: 75400 ms becomes 75, shown as 01:15.
        long t = (long)(x->now / 1000), d = (long)(x->duration / 1000);
        char text[64];
        snprintf(text, sizeof text, "%.2ld:%.2ld / %.2ld:%.2ld", t / 60, t % 60, d / 60, d % 60);
        if (is_movie(x)) set_text(x->time, text);
        // The duration is tested because it is the divisor below.
        if (t_object* s = obj_of(x->scrubber); s && x->duration > 0) {
            t_atom a;
            atom_setfloat(&a, x->now / x->duration);
            object_method_typed(s, sym("set"), 1, &a, nullptr);
        }
    }
}

void button_state(t_object* box, bool enabled) {
    t_object* o = obj_of(box);
    if (!o) return;
    // A disabled button both ignores clicks and takes the dimmer colour.
    object_attr_setchar(o, sym("ignoreclick"), enabled ? 0 : 1);
    remap(box, true, enabled ? "patcherbrowser_results_textcolor" : "patcherbrowser_results_lightrowbg");
}

// The step's description beside the working patcher, made again when the step changes.
void show_description(t_lessonwindow* x) {
    t_lessonstep* s = cur(x);
    // The numbers lessondesc_new understands: -1 for the introduction, otherwise the step counted
    // from 1.
    long number = x->beforestart ? -1 : x->step + 1;
    const char* text = x->beforestart || !s || !s->description ? "" : s->description;
    // In the last 100 ms of the last step the end page takes over. For a movie of 60000 ms that is
    // after 59900, the same margin check_autostop uses.
    if (!x->beforestart && count(x) > 0 && x->step == count(x) - 1 && x->now > x->duration - 100) number = 1000, text = "";
    // A pop-up the person closed stays closed until the step changes.
    if (number == x->descstep) return;
    x->descstep = number;
    if (t_object* old = x->desc) {
        // Cleared and detached before the free, so lw_notify gets no message about it.
        x->desc = nullptr;
        object_detach_byptr(x, old);
        object_free(old);
    }
    if (!x->ownerview) return;
    // Across the working canvas as it shows beside the drawer: the patcher's rectangle
    // still holds the drawer's room before the drawer first opens.
    double r[4] = {0, 0, 0, 0};
    kellesson::view_rect(x->ownerview, r);
    // The width of the canvas goes in as the offset, so the pop-up is placed at its right edge.
    // The player passes itself for the Save, Close and Replay buttons.
    x->desc = lessondesc_new(x->ownerview, &x->ob, number, gensym(text), (long)r[2]);
    // When a person closes the pop-up, lw_notify clears the pointer; otherwise the next step would
    // free it again.
    if (x->desc) object_attach_byptr_register(x, x->desc, sym("nobox"));
}

// Brings all that depends on the step into line. Call it after changing step or beforestart, as
// nothing else rewrites the labels and button states.
void refresh(t_lessonwindow* x) {
    t_lessonstep* s = cur(x);
    char label[256];
    if (x->beforestart) snprintf_tr(label, sizeof label, str_tr("Click the %s Button to Start the Lesson"), "\xe2\x96\xb6");
    else snprintf_tr(label, sizeof label, str_tr("Step %ld / %ld"), x->step + 1, count(x));
    set_text(x->steplabel, label);
    if (is_movie(x)) show_description(x);
    // Reaching the last step counts as completion, not playing it to its end. The flag keeps later
    // refreshes from adding the event again.
    if (count(x) > 0 && x->step == count(x) - 1 && !x->completed && !x->beforestart) {
        x->completed = 1;
        lesson_addevent(x->lesson, 1);
    }
    set_text(x->stepcomment, x->beforestart || !s ? "" : s->comment);
    // On the first step there is still something to go back to once the movie has passed the
    // step's start.
    button_state(x->prev, x->step > 0 || (s && x->now > s->start));
    // Before the start even a lesson with a single step can go forward, since the first press
    // opens that step.
    button_state(x->next, x->beforestart ? x->step < count(x) : x->step < count(x) - 1);
    if (is_movie(x) && s && x->duration > 0) {
        if (t_object* r = obj_of(x->range)) {
            t_atom a[2];
            // The range slider has a size of 200, so times are scaled to it: a start at 15000 of
            // 60000 gives 50.
            atom_setfloat(a, s->start / x->duration * 200);
            atom_setfloat(a + 1, s->stop / x->duration * 200);
            object_method_typed(r, sym("list"), 2, a, nullptr);
        }
    }
    update(x);
    // Called here as well because update recolours the button only when play turns to pause or
    // back, while a change of step also matters.
    update_playcolour(x);
}

// Goes to the start of the current step. A movie is moved there and resumed only if asked; a web
// lesson loads the step's page.
void start_step(t_lessonwindow* x, bool resume) {
    t_lessonstep* s = cur(x);
    if (!s) return;
    if (!is_movie(x)) {
        load_page(x, s->name);
        return;
    }
    if (x->duration > 0) movie_pos(x, s->start / x->duration);
    if (resume) send(x->media, "resume");
}

// Moves to the step that holds the position. A time in no step leaves both the step and the movie
// as they are.
void seek(t_lessonwindow* x, double position) {
    double t = x->duration * position;
    for (long i = 0; i < count(x); ++i) {
        t_lessonstep& s = x->lesson->steps[i];
        // The stop is not part of the step: with steps from 0 to 8000 and 8000 to 20000, a time of
        // exactly 8000 belongs to the second.
        if (s.start <= t && t < s.stop) {
            x->step = i;
            movie_pos(x, position);
            refresh(x);
            return;
        }
    }
}

// Acts when the playing movie reaches the end of its step or the last 100 ms. With autostop it
// pauses there, and the step stays the same until the next press; without it the step follows the
// movie.
void check_autostop(t_lessonwindow* x) {
    t_lessonstep* s = cur(x);
    if (!x->playing || !s) return;
    if (x->now < s->stop && x->now <= x->duration - 100) return;
    if (x->autostop && is_movie(x)) send(x->media, "pause");
    else if (x->duration > 0) seek(x, x->now / x->duration);
    // The movie is read again before refresh, which uses now for the description and the previous
    // button ahead of its own update.
    update(x);
    refresh(x);
}

// The order matters: check_autostop judges by the playing and now that update has just read.
void qfn(t_lessonwindow* x) {
    update(x);
    check_autostop(x);
}
// The clock only sets itself again and wakes the queue element. Movie and boxes are touched in
// qfn, outside the timer call.
void tick(t_lessonwindow* x) {
    if (x->clock) clock_fdelay(x->clock, 100);
    if (x->qelem) qelem_set(x->qelem);
}

void do_previous(t_lessonwindow* x) {
    t_lessonstep* s = cur(x);
    if (!s) return;
    // Past the first quarter of a step the button returns to its start, before that to the step
    // before. In a step from 8000 to 20000 the border is 8000 + 3000 = 11000.
    if (x->now - s->start > (s->stop - s->start) / 4) {
        refresh(x);
        start_step(x, false);
    } else if (x->step > 0) {
        // In the first quarter of the first step there is nowhere to go, and the press does
        // nothing.
        --x->step;
        refresh(x);
        start_step(x, false);
    }
}
void do_next(t_lessonwindow* x, bool resume) {
    if (is_movie(x) || !x->beforestart) {
        // On the last step the number stays, and the step is started again.
        if (x->step < count(x) - 1) ++x->step;
    } else {
        // In a web lesson the introduction page is still showing, so the first press opens step 0
        // and does not skip it.
        x->beforestart = 0;
    }
    refresh(x);
    start_step(x, resume);
}
void do_playpause(t_lessonwindow* x) {
    x->beforestart = 0;
    t_lessonstep* s = cur(x);
    // The movie stands at the end of its step, where autostop left it. Resuming would run into the
    // next step under the old number, so the press moves on to that step.
    if (s && x->now >= s->stop && x->step < count(x) - 1) {
        do_next(x, true);
        return;
    }
    if (is_movie(x)) send(x->media, x->playing ? "pause" : "resume");
    else if (s) load_page(x, s->name);
    x->playing = !x->playing;
    refresh(x);
}
void do_replay(t_lessonwindow* x) {
    // The step stays the same; start_step takes it back to its start and plays.
    refresh(x);
    start_step(x, true);
}

// Finds the size of the movie, has the places computed and moves the boxes. It must run again
// whenever the view's size changes.
void layout(t_lessonwindow* x) {
    // Used for web pages, and for a movie that does not report its size.
    double mw = 640, mh = 800;
    if (is_movie(x)) {
        if (t_object* m = obj_of(x->media); m && object_attr_get(m, sym("moviedim"))) {
            long ac = 0;
            t_atom* av = nullptr;
            // Both sizes must be above 0, because lessonwindow_layout divides by them.
            if (object_attr_getvalueof(m, sym("moviedim"), &ac, &av) == KEL_ERR_NONE && ac >= 2 && atom_getfloat(av) > 0 &&
                atom_getfloat(av + 1) > 0)
                mw = atom_getfloat(av), mh = atom_getfloat(av + 1);
            if (av) sysmem_freeptr(av);
        }
    }
    t_lessonlayout l = lessonwindow_layout(mw, mh, is_movie(x), x->rect[2], x->rect[3]);
    place(x->heading, l.heading);
    place(x->media, l.media);
    place(x->steplabel, l.steplabel);
    place(x->time, l.time);
    place(x->range, l.range);
    // The scrubber shares the rectangle of the range slider. The slider is made to ignore clicks,
    // so the mouse belongs to the scrubber.
    place(x->scrubber, l.range);
    place(x->prev, l.prev);
    place(x->next, l.next);
    place(x->replay, l.replay);
    place(x->play, l.play);
    place(x->stepcomment, l.comment);
    // Moving boxes is not an edit by the person, so the player's patcher is marked as unchanged.
    if (x->patcher) jpatcher_set_dirty((t_jpatcher*)x->patcher, 0);
}

void read_view_rect(t_lessonwindow* x) { kellesson::view_rect(x->view, x->rect); }

void* lw_makepatcherview(t_lessonwindow* x, long drawer) {
    // An empty holder name is passed for the drawer and null for a view in a window of its own.
    return kellesson::remake_view(&x->ob, x->patcher, x->view, drawer ? empty() : nullptr);
}

void lw_free(t_lessonwindow* x);

// Handles what the player is attached to: freed objects first, then the buttons, the scrubber and
// changes of the view.
void* lw_notify(t_lessonwindow* x, t_symbol*, t_symbol* msg, void* sender, void* data) {
    if (msg == sym("free")) {
        if (sender == x->workpatcher) {
            object_detach_byptr(x, x->workpatcher);
            if (x->view) object_detach_byptr(x, x->view);
            // Cleared so that lw_free does not detach from the freed patcher again.
            x->workpatcher = nullptr;
            if (x->lesson) {
                // The lesson's links are cleared before the notice goes out, so those who hear it
                // already find the lesson without a player.
                x->lesson->workpatcher = x->lesson->workview = x->lesson->player = nullptr;
                object_notify(lesson_getheadmaster(), sym("lesson_status_changed"), x->lesson);
            }
            // The player does not outlive the working patcher. x is gone after this, and the
            // method only returns.
            object_free(x);
        } else if (sender == x->view) {
            x->view = nullptr;
        } else if (sender == x->desc) {
            // descstep is left alone, which is what keeps a closed pop-up closed during the same
            // step.
            x->desc = nullptr;
        }
        return nullptr;
    }
    t_object* from = (t_object*)sender;
    // A sender is required first: a web lesson has no replay button, and a null sender would match
    // the missing one.
    if (from && (from == obj_of(x->prev) || from == obj_of(x->next) || from == obj_of(x->play) || from == obj_of(x->replay))) {
        // Buttons act on release; their other messages end here.
        if (msg != sym("mouseup")) return nullptr;
        if (from == obj_of(x->prev)) do_previous(x);
        else if (from == obj_of(x->next)) do_next(x, true);
        else if (from == obj_of(x->play)) do_playpause(x);
        else do_replay(x);
        return nullptr;
    }
    if (from && from == obj_of(x->scrubber)) {
        double v = 0;
        object_method(from, sym("getvalue"), &v);
        if (msg == sym("mousedown")) {
            // The movie rests while the scrubber is held, and is resumed on release only if it was
            // playing at the press.
            x->wasplaying = x->playing;
            send(x->media, "pause");
        }
        seek(x, v);
        if (msg == sym("mouseup") && x->wasplaying) send(x->media, "resume");
        return nullptr;
    }
    if (msg == sym("attr_modified") && sender == x->view) {
        // The attribute is asked for its name only after the data is found to be a live object.
        t_symbol* name = data && object_valid(data) ? (t_symbol*)object_method((t_object*)data, sym("getname")) : nullptr;
        if (name == sym("rect") || name == sym("visible")) {
            // The stored rectangle must be read before layout, which works from it.
            read_view_rect(x);
            layout(x);
        }
    }
    return nullptr;
}

void lw_autostop(t_lessonwindow* x) { x->autostop = !x->autostop; }
void lw_showanswer(t_lessonwindow* x);

// The player's commands with their enablers.
const kellesson::Command<t_lessonwindow> kCommands[] = {
    {"autostop", lw_autostop, [](t_lessonwindow* x) -> long {
         // Passes the autostop state to the menu along with the answer that the command is
         // available.
         jmenu_command_setstate(gensym("autostop"), x->autostop);
         return 1;
     }},
    // Lessons related to this one are not listed anywhere yet: the command stays off.
    {"lesson_related", [](t_lessonwindow*) {}, [](t_lessonwindow*) -> long { return 0; }},
    {"showanswer", lw_showanswer, [](t_lessonwindow* x) -> long { return x->lesson && x->lesson->endpatcher != gensym(""); }},
};
void* lw_updatecommand(t_lessonwindow* x, t_symbol* s, long* handled) { return kellesson::update_command(kCommands, x, s, handled); }

void lw_caption(t_lessonwindow*, t_symbol* cmd, long flag, t_symbol** out) {
    // The same command shows or hides the lesson, so its wording follows the flag.
    if (out && cmd == sym("lessonbrowser")) *out = gensym_tr(flag ? "Hide Lesson" : "Show Lesson");
}

void lw_showanswer(t_lessonwindow* x) {
    // The same test as in the command's enabler, repeated because the function may be called
    // without it.
    if (!x->lesson || x->lesson->endpatcher == empty()) return;
    t_atom args[9];
    kellesson::placeholder_args(args);
    nameload_unique_internal(x->lesson->endpatcher->s_name, 9, args, 1, 1);
}

void make_patcher(t_lessonwindow* x) {
    x->patcher = kellesson::tool_patcher(&x->ob, fmt("@defrect %.6f %.6f %.6f %.6f @title Lesson @presentation 0 @noedit 1 "
                                                     "@toolbarid lessonwindow",
                                                     x->rect[0], x->rect[1], x->rect[2], x->rect[3]));
    if (!x->patcher) return;
    t_rect r{x->rect[0], x->rect[1], x->rect[2], x->rect[3]};
    jpatcher_set_rect((t_jpatcher*)x->patcher, &r);
}

// Boxes are made far off at -100, -100, and layout gives them their places once the view's size is
// known.
t_object* comment(t_lessonwindow* x, double size, const char* colour) {
    t_object* b = make_box(x, fmt("@kelclass comment @fontsize %.0f @patching_rect -100 -100 10 10", size));
    if (t_object* o = obj_of(b)) {
        t_jrgba c{1, 1, 1, 1}, off{};
        jcolor_getcolor(sym(colour), &c, &off);
        object_attr_setcolor(o, sym("textcolor"), &c);
    }
    return b;
}
t_object* button(t_lessonwindow* x, const char* file, const char* hint) {
    t_object* b = make_box(x, fmt("@kelclass svgcolor @filename %s @draggable 0 @patching_rect -100 -100 10 10", file));
    if (t_object* o = obj_of(b)) {
        object_attr_setsym(o, sym("hint"), gensym_tr(hint));
        // The attachment brings the button's "mouseup" to lw_notify; without it the button would
        // show but do nothing.
        object_attach_byptr_register(x, o, sym("box"));
    }
    return b;
}

// A web lesson gets no scrubber, range, replay button or time. Those fields stay null, and the
// helpers that place, colour or fill boxes pass over null.
void make_boxes(t_lessonwindow* x) {
    x->heading = comment(x, 14, "kelwindow_posttext");
    x->steplabel = comment(x, 12, "kelwindow_posttext");
    x->stepcomment = comment(x, 12, "toolbar_enabled_off");
    if (is_movie(x)) {
        x->scrubber = make_box(x, "@kelclass scrubber @patching_rect -100 -100 10 10");
        if (t_object* o = obj_of(x->scrubber)) object_attach_byptr_register(x, o, sym("box"));
        // The size of 200 is the scale refresh uses when it sets the step's range.
        x->range = make_box(x, "@kelclass rslider @ignoreclick 1 @min 0 @size 200 @patching_rect -100 -100 10 10");
        if (t_object* o = obj_of(x->range)) object_attr_setsym(o, sym("hint"), gensym_tr("Scrub Video"));
        x->prev = button(x, "rewind.svg", "Previous Step");
        x->next = button(x, "ffwd.svg", "Next Step");
        x->play = button(x, "roundplay.svg", "Play / Pause");
        x->replay = button(x, "replay.svg", "Replay");
        x->media = make_box(x, fmt("@kelclass imovie @border 0 @autofit 1 @patching_rect -100 -100 10 10"));
        // Naming the movie comes before lw_new asks the box for its duration.
        if (t_object* o = obj_of(x->media)) object_attr_setsym(o, sym("name"), x->lesson->movie);
        x->time = comment(x, 12, "kelwindow_posttext");
        if (t_object* o = obj_of(x->time)) {
            t_jrgba white{1, 1, 1, 1};
            object_attr_setcolor(o, sym("textcolor"), &white);
            jbox_settextjustification((t_jbox*)x->time, 2);
        }
    } else {
        x->prev = button(x, "backarrow.svg", "Previous Step");
        x->next = button(x, "fwdarrow.svg", "Next Step");
        x->media = make_box(x, "@kelclass jweb @patching_rect -100 -100 10 10");
    }
}

void deferred_refresh(t_lessonwindow* x, t_symbol*, long, t_atom*) { refresh(x); }

// Builds the player in a fixed order: fields, patcher, boxes, view, timer, then the movie's
// duration, on which the last step and the first display depend.
void* lw_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (t_lessonwindow*)object_alloc(s_class);
    if (!x) return nullptr;
    x->lesson = ac > 0 && atom_gettype(av) == A_OBJ ? (t_lesson*)atom_getobj(av) : nullptr;
    x->ownerview = ac > 1 && atom_gettype(av + 1) == A_OBJ ? (t_object*)atom_getobj(av + 1) : nullptr;
    x->rect[0] = 600, x->rect[1] = 100, x->rect[2] = 250, x->rect[3] = 600;
    x->autostop = 1;
    x->beforestart = 1;
    // 255 and -1 are values the real state does not take, so the first update sets the icon, time
    // and scrubber.
    x->shownplaying = (char)255;
    x->shownnow = -1;
    // Stands in until the movie reports a duration above 0, and keeps the divisions by duration
    // defined.
    x->duration = 100;
    // Without a lesson the object stays bare: no patcher, boxes or clock.
    if (!x->lesson) return x;
    x->workpatcher = x->ownerview ? (t_object*)object_attr_getobj(x->ownerview, sym("patcher")) : nullptr;
    if (x->workpatcher) object_attach_byptr_register(x, x->workpatcher, sym("nobox"));
    make_patcher(x);
    make_boxes(x);
    if (x->ownerview) {
        lw_makepatcherview(x, 1);
        t_object* holder = nullptr;
        if (zgetfn(x->ownerview, sym("getholder"))) object_method(x->ownerview, sym("getholder"), &holder);
        x->holder = holder;
        object_attr_setobj(x->ownerview, sym("captionowner"), x);
    } else {
        // With no working patcher to sit beside, the player opens as a window.
        lw_makepatcherview(x, 0);
        if (x->patcher) object_method(x->patcher, sym("vis"));
    }
    x->clock = clock_new(x, (method)tick);
    x->qelem = qelem_new(x, (method)qfn);
    // The first tick comes at once; after that tick sets the next one itself.
    if (x->clock) clock_fdelay(x->clock, 0);
    if (is_movie(x))
        if (t_object* m = obj_of(x->media); m && zgetfn(m, sym("getdurationms"))) {
            double d = 0;
            object_method(m, sym("getdurationms"), &d);
            if (d > 0) x->duration = d;
        }
    // A stop of -1 on the last step means the end of the movie. It is replaced in the lesson
    // itself with duration - 1, so 59999 for 60000 ms; left at -1, the step would count as over
    // from the start.
    if (count(x) > 0 && x->lesson->steps[count(x) - 1].stop == -1) x->lesson->steps[count(x) - 1].stop = x->duration - 1;
    update(x);
    set_text(x->heading, x->lesson->description);
    remap(x->replay, false, "patcherbrowser_results_textcolor");
    remap(x->play, false, "lesson_button_background");
    x->step = 0;
    if (!is_movie(x)) load_page(x, x->lesson->htmlintro);
    read_view_rect(x);
    layout(x);
    // The first refresh is queued, so the description pop-up is made after this constructor has
    // returned.
    defer_low(x, (method)deferred_refresh, nullptr, 0, nullptr);
    return x;
}

// The clock and the queue element go first, so that no tick reaches a half-freed player. The
// description and the patcher are each detached before being freed.
void lw_free(t_lessonwindow* x) {
    if (x->clock) {
        clock_unset(x->clock);
        clock_free(x->clock);
    }
    x->clock = nullptr;
    if (x->qelem) qelem_free(x->qelem);
    x->qelem = nullptr;
    if (t_object* d = x->desc) {
        x->desc = nullptr;
        object_detach_byptr(x, d);
        object_free(d);
    }
    if (x->workpatcher) object_detach_byptr(x, x->workpatcher);
    if (x->view) {
        t_object* v = x->view;
        x->view = nullptr;
        // The view is only detached here, not freed.
        object_detach_byptr(x, v);
    }
    if (t_object* p = x->patcher) {
        x->patcher = nullptr;
        object_detach_byptr(x, p);
        object_free(p);
    }
}

#define WM(fn) ((method)(void (*)(void))(fn))

// ---- the scrubber: a thin position bar ----

struct t_scrubber {
    t_jbox box;
    // Position from 0 to 1; both the mouse and "set" clamp it to that range.
    double value;
};
t_class* s_scrubber = nullptr;

void* scrubber_new(t_symbol*, long argc, t_atom* argv) { return kellesson::new_box<t_scrubber>(s_scrubber, 0, argc, argv); }
void scrubber_free(t_scrubber* x) { jbox_free(&x->box); }
void scrubber_mouse(t_scrubber* x, t_object* view, t_pt pt, long, const char* selector) {
    t_rect r{};
    jbox_get_rect_for_view(&x->box, view, &r);
    // The handle is 7 wide, and its centre travels from 3.5 to width - 3.5. In a box 207 wide a
    // press at 103.5 gives 100 / 200 = 0.5. A box of 7 or less has no room to travel and gives 0.
    x->value = r.width > 7 ? std::clamp((pt.x - 3.5) / (r.width - 7), 0.0, 1.0) : 0;
    // The value is stored before the notice, because lw_notify asks for it with "getvalue" while
    // handling the message.
    object_notify(x, sym(selector), nullptr);
    jbox_redraw(&x->box);
}
void scrubber_mousedown(t_scrubber* x, t_object* v, t_pt pt, long m) { scrubber_mouse(x, v, pt, m, "mousedown"); }
void scrubber_mousedrag(t_scrubber* x, t_object* v, t_pt pt, long m) { scrubber_mouse(x, v, pt, m, "mousedrag"); }
void scrubber_mouseup(t_scrubber* x, t_object* v, t_pt pt, long m) { scrubber_mouse(x, v, pt, m, "mouseup"); }
void scrubber_paint(t_scrubber* x, t_object* view) {
    t_jgraphics* g = patcherview_get_jgraphics(view);
    t_rect r{};
    if (!g || jbox_get_rect_for_view(&x->box, view, &r) != KEL_ERR_NONE) return;
    t_jrgba white{1, 1, 1, 1};
    jgraphics_set_source_jrgba(g, &white);
    // The same sum the other way round: at 0.5 in a width of 207 the left edge is at 100 and the
    // centre at 103.5, under the mouse.
    jgraphics_ellipse(g, (r.width - 7) * x->value, r.height / 2 - 3.5, 7, 7);
    jgraphics_fill(g);
}
void scrubber_getvalue(t_scrubber* x, double* out) {
    if (out) *out = x->value;
}
// Sends no notice, so the position that update sets on each tick does not come back as a seek.
void scrubber_set(t_scrubber* x, double v) {
    x->value = std::clamp(v, 0.0, 1.0);
    jbox_redraw(&x->box);
}
void* scrubber_notify(t_scrubber* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    return jbox_notify(&x->box, s, msg, sender, data);
}

void scrubber_initclass() {
    if (s_scrubber) return;
    t_class* c = class_new("scrubber", WM(scrubber_new), WM(scrubber_free), (long)sizeof(t_scrubber), nullptr, A_GIMME, 0);
    class_setflags(c, class_getflags(c) | CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0);
    class_addmethod(c, WM(scrubber_mousedown), "mousedown", A_CANT, 0);
    class_addmethod(c, WM(scrubber_mousedrag), "mousedrag", A_CANT, 0);
    class_addmethod(c, WM(scrubber_mouseup), "mouseup", A_CANT, 0);
    class_addmethod(c, WM(scrubber_paint), "paint", A_CANT, 0);
    class_addmethod(c, WM(scrubber_getvalue), "getvalue", A_CANT, 0);
    class_addmethod(c, WM(scrubber_set), "set", A_FLOAT, 0);
    class_addmethod(c, WM(scrubber_notify), "notify", A_CANT, 0);
    class_attr_addattr_parse(c, "patching_rect", "default", sym("float64"), 0, "0. 0. 200. 10.");
    class_register(sym("box"), c);
    s_scrubber = c;
}

} // namespace

// Works only on its arguments and touches no boxes. The media keeps its proportions across the
// width, and the controls follow below it in two rows, then the comment.
t_lessonlayout lessonwindow_layout(double mw, double mh, bool movie, double w, double h) {
    t_lessonlayout l{};
    l.heading = {0, 0, w, 36};
    // The width decides first: a movie of 640 by 480 in a width of 250 gets 187.5, cut to 187.
    double mediah = (double)(long)(mh * w / mw), mediaw = (double)(long)w;
    // At least 98 pixels must stay below the media for the controls and comment. In a height of
    // 300 only 300 - 223 = 77 are left, so the media shrinks to 300 - 134 = 166 and a movie to a
    // width of 221; a web page keeps the full width.
    if (h - (36 + mediah) < 98) {
        mediah = h - 134;
        if (movie) mediaw = (double)(long)(mw * mediah / mh);
    }
    l.media = {0, 36, mediaw, mediah};
    double y1 = mediah + 36;
    l.steplabel = {0, y1, w / 2, 24};
    l.time = {w / 2, y1, w / 2, 24};
    double y2 = y1 + 24;
    // Leaves 100 on both sides: previous and play stand at the left, next and replay at the right.
    // A view 250 wide has 50 left for the range.
    l.range = {100, y2 + 8, w - 200, 27};
    l.prev = {14.5, y2 + 11, 21, 21};
    l.next = {w - 85.5, y2 + 11, 21, 21};
    l.replay = {w - 35.5, y2 + 11, 21, 21};
    l.play = {50, y2, 42, 42};
    // The comment takes what is left, which is 24 when the media had to shrink.
    l.comment = {0, y2 + 50, w, h - (y2 + 50)};
    return l;
}

// The values are listed by position, so their order must match the members of t_lessonplayerstate.
bool lessonwindow_state(t_object* o, t_lessonplayerstate* out) {
    t_lessonwindow* x = W(o);
    if (!x || !out) return false;
    *out = {x->step, x->autostop, x->completed, x->beforestart, x->playing, x->now, x->duration,
            x->steplabel, x->stepcomment, x->prev, x->next, x->play, x->media, x->scrubber, x->patcher, x->view};
    return true;
}
void lessonwindow_previous(t_object* o) {
    if (t_lessonwindow* x = W(o)) do_previous(x);
}
void lessonwindow_playpause(t_object* o) {
    if (t_lessonwindow* x = W(o)) do_playpause(x);
}
void lessonwindow_next(t_object* o, long resume) {
    if (t_lessonwindow* x = W(o)) do_next(x, resume != 0);
}
void lessonwindow_replay(t_object* o) {
    if (t_lessonwindow* x = W(o)) do_replay(x);
}
void lessonwindow_tick(t_object* o) {
    // Does the work of one tick at once, without touching the clock.
    if (t_lessonwindow* x = W(o)) qfn(x);
}
void lessonwindow_seek(t_object* o, double position) {
    if (t_lessonwindow* x = W(o)) seek(x, position);
}

t_object* lessonwindow_description(t_object* o) {
    t_lessonwindow* x = W(o);
    return x ? x->desc : nullptr;
}

KEL_API t_object* lessonwindow_new(t_lesson* lesson, t_object* ownerview) {
    lessonwindow_initclass();
    t_atom a[2];
    atom_setobj(a, lesson);
    atom_setobj(a + 1, ownerview);
    // Without an owner view only one argument is passed, and lw_new then opens a window of its
    // own.
    return (t_object*)object_new_typed(sym("nobox"), sym("lessonwindow"), ownerview ? 2 : 1, a);
}

KEL_API void lessonwindow_saveworkpatcher(t_object* o) {
    t_lessonwindow* x = W(o);
    if (!x || !x->ownerview) return;
    // A patcher's view saves through its window, which asks for the new file's name.
    t_object* wind = nullptr;
    if (zgetfn(x->ownerview, sym("getwind"))) object_method(x->ownerview, sym("getwind"), &wind);
    // A result of -1 or a missing window leads on to the view's own save method.
    if (wind && jwind_saveas(wind) != -1) return;
    if (zgetfn(x->ownerview, sym("windsaveas"))) object_method(x->ownerview, sym("windsaveas"));
}
KEL_API void lessonwindow_closeworkpatcher(t_object* o) {
    t_lessonwindow* x = W(o);
    if (!x || !x->workpatcher) return;
    // The changed mark is taken off first, so unsaved work is dropped without a question, as the
    // note under the button says.
    jpatcher_set_dirty((t_jpatcher*)x->workpatcher, 0);
    // Closing can free the working patcher and with it this player, so x must not be used after
    // this line.
    object_method(x->workpatcher, sym("wclose"));
}
KEL_API void lessonwindow_replaylessonvideo(t_object* o) {
    t_lessonwindow* x = W(o);
    if (!x) return;
    seek(x, 0);
    // Set outright, because seek changes nothing when no step holds time 0. start_step then moves
    // the movie to the first step's start.
    x->step = 0;
    refresh(x);
    start_step(x, true);
}

KEL_API void lessonwindow_initclass(void) {
    // The class is registered once; later calls return here.
    if (s_class) return;
    // The lesson and description classes come first, as the player works with objects of both.
    lesson_initclass();
    lessondesc_initclass();
    t_class* c = class_new("lessonwindow", WM(lw_new), WM(lw_free), (long)sizeof(t_lessonwindow), nullptr, A_GIMME, 0);
    class_addmethod(c, WM(lw_notify), "notify", A_CANT, 0);
    class_addmethod(c, WM(lw_updatecommand), "updatecommand", A_CANT, 0);
    class_addmethod(c, WM(lw_makepatcherview), "makepatcherview", A_CANT, 0);
    class_addmethod(c, WM(lw_caption), "caption", A_CANT, 0);
    kellesson::add_commands<t_lessonwindow, kCommands>(c);
    class_addattr(c, attr_offset_new("view", sym("object"), ATTR_SET_OPAQUE_USER, nullptr, nullptr, offsetof(t_lessonwindow, view)));
    class_addattr(c, attr_offset_new("ownerpatcherview", sym("object"), 0, nullptr, nullptr, offsetof(t_lessonwindow, ownerview)));
    class_register(sym("nobox"), c);
    s_class = c;
    // make_boxes asks for a scrubber by name, so its class has to exist before the first player is
    // made.
    scrubber_initclass();
}
