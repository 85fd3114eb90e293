// Lessons: the lesson record read from a ".kellesson" file, its status in the calendar,
// the topics registry and the "headmaster" every lesson view listens to; the lesson
// player ("lessonwindow") in the drawer of the lesson's working patcher; the lesson
// browser ("lessonbrowser") and its list box ("lessonlist").
#pragma once

#include "data/dictionary.h"
#include "data/linklist.h"
#include "graphics/jgraphics.h"
#include "kernel/kel.h"
#include "sched/kel_systime.h"

KEL_BEGIN_C

typedef struct _lessonstep {
    double start;   // milliseconds
    double stop;    // milliseconds; -1 for a last step without a stop until the duration is known
    const char* description;
    const char* comment;
    t_symbol* name;   // the page of the step (lessons without a movie), else the empty symbol
} t_lessonstep;

typedef struct _lesson {
    t_object ob;
    long stepcount;
    long hasmovie;
    t_lessonstep* steps;
    const char* description;
    long estimatedtime;
    long level;      // 0 intro, 1 intermediate, 2 advanced
    long sequence;
    t_symbol* filename;
    short path;
    t_symbol* coverimage;
    t_symbol* identifier;
    t_symbol* title;
    t_symbol* startpatcher;
    t_symbol* endpatcher;
    t_symbol* movie;
    t_object* workpatcher;
    t_object* workview;
    t_object* player;
    t_symbol* htmlfolder;
    short htmlpath;
    t_symbol* htmlintro;
    long minwidth;
    long maxwidth;
    char isnew;
    t_dictionary* dict;   // the file's dictionary, which the text fields point into
} t_lesson;

KEL_API void lesson_initclass(void);
// The application's "openlesson", which makes the lesson classes only when it runs.
KEL_API void lesson_installappmethods(void);
KEL_API t_lesson* lesson_open(const char* name, short path, long show);
KEL_API void lesson_show(t_lesson* x);
KEL_API long lesson_status(t_lesson* x, t_datetime* when, long* status);
KEL_API t_symbol* lesson_statetext(long status);
KEL_API void lesson_colorforstate(long status, t_jrgba* colour);
KEL_API void lesson_addevent(t_lesson* x, long completed);
KEL_API void lesson_gettopics(long* count, t_symbol*** topics);
KEL_API long lesson_hastopic(t_lesson* x, t_symbol* topic);
KEL_API long lesson_resolvecontenturl(t_lesson* x);
KEL_API t_object* lesson_getheadmaster(void);
// A time of the lesson file (a number of milliseconds, or "m:s:c"), in milliseconds.
KEL_API double lesson_parsetime(t_atom* a);
// Whether lesson a goes before lesson b: unsequenced lessons (-1) first by title, then
// by sequence, equal sequences by title.
KEL_API long lesson_before(t_lesson* a, t_lesson* b);
// The default drawer width: min(500, 38 % of the first display's work-area width).
KEL_API long lesson_defaultdrawerwidth(void);
// The drawer width for a view of that width beside the display's, with the lesson's
// limits; *viewwidth shrinks when the minimum does not fit beside it.
KEL_API long lesson_drawerwidth(t_lesson* x, double displaywidth, double* viewwidth);
// The "openlesson" message of the application object.
KEL_API void* kel_openlesson(t_object* kel, t_symbol* s, long ac, t_atom* av);

// ---- the player ----
KEL_API void lessonwindow_initclass(void);
KEL_API t_object* lessonwindow_new(t_lesson* lesson, t_object* ownerview);
KEL_API void lessonwindow_saveworkpatcher(t_object* player);
KEL_API void lessonwindow_closeworkpatcher(t_object* player);
KEL_API void lessonwindow_replaylessonvideo(t_object* player);

// ---- the step description ----
KEL_API void lessondesc_initclass(void);

// ---- the browser ----
KEL_API void lessonbrowser_initclass(void);
KEL_API void lessonbrowser_harvestlessons(void);
// Gathers the lessons now (the deferred harvest's work); the list of all lessons.
KEL_API t_linklist* lessonbrowser_findlessons(void);
KEL_API t_linklist* lessonbrowser_alllessons(void);
// Shows the first lesson in lesson order (gathering them first when needed); 0 when none.
KEL_API long lessonbrowser_openfirst(void);
KEL_API void lessonbrowser_cleanup(void);
// Saves the known lessons to the simple preferences (the quit task's work).
KEL_API void lessonbrowser_saveknownlessons(void);
// A browser for a patcher view's drawer (its view from "makepatcherview").
KEL_API t_object* lessonbrowser_new(t_object* ownerview);
// The browser's list box and a level's header box (tests).
KEL_API t_object* lessonbrowser_listbox(t_object* browser);
KEL_API t_object* lessonbrowser_header(t_object* browser, long level);
// A level's bar box, the topic menu box, whether a bubble shows over a bar (tests).
KEL_API t_object* lessonbrowser_levelbar(t_object* browser, long level);
KEL_API t_object* lessonbrowser_topicmenu(t_object* browser);
KEL_API long lessonbrowser_bubbleshowing(t_object* browser);

KEL_END_C

#ifdef __cplusplus
#include <vector>
// Sorts the lessons with the lesson order, stably.
void lesson_sort(std::vector<t_lesson*>& lessons);
// The harvest over the given folders (each scanned with its subfolders).
t_linklist* lessonbrowser_findlessons_in(const std::vector<short>& folders);
// A step description pop-up (step: from 1, -1 the introduction, 1000 the end) beside
// the owner view, offset across it by the player.
t_object* lessondesc_new(t_object* ownerview, t_object* player, long step, t_symbol* text, long offset);
// The lines of a step text in the pop-up's width and the height of one line.
void lessondesc_textsize(const char* text, long* lines, double* lineheight);
struct t_lessondescinfo {
    t_rect rect;   // on the screen
    long step;
    t_object *patcher, *view, *save, *close, *replay, *closebutton, *titlebar;
};
bool lessondesc_info(t_object* desc, t_lessondescinfo* out);
// Moves a pop-up as a drag by its title bar does; the place is kept for the next ones.
void lessondesc_moveto(t_object* desc, t_rect r);
void lessondesc_resetplace();
// The player's current description pop-up (or null).
t_object* lessonwindow_description(t_object* player);
// The browser's level bar and topic menu box classes.
void lessonbrowser_boxes_initclass();

// The player's state, for the tests and the views that show it.
struct t_lessonplayerstate {
    long step;
    char autostop, completed, beforestart, playing;
    double time, duration;
    t_object *steplabel, *stepcomment, *prev, *next, *play, *media, *scrubber, *patcher, *view;
};
bool lessonwindow_state(t_object* player, t_lessonplayerstate* out);
// The player's controls as a click on them reports them.
void lessonwindow_previous(t_object* player);
void lessonwindow_playpause(t_object* player);
void lessonwindow_next(t_object* player, long resume);
void lessonwindow_replay(t_object* player);
// One tick of the player's clock, run on the spot.
void lessonwindow_tick(t_object* player);
void lessonwindow_seek(t_object* player, double position);
// The rectangles of the player's layout for its view's width and height, in the order
// heading, media, step label, time, range bar, previous, next, replay, play, comment.
struct t_lessonlayout {
    t_rect heading, media, steplabel, time, range, prev, next, replay, play, comment;
};
t_lessonlayout lessonwindow_layout(double moviewidth, double movieheight, bool movie, double w, double h);
#ifdef JUCE_GRAPHICS_H_INCLUDED
// One row of a list box painted into an image of that size (hovered: the row under the mouse).
juce::Image lessonlist_paintrow(t_object* listbox, int row, int width, int height, int hovered);
#endif
#endif
