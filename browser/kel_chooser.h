// "chooser": a one-column list of text items in a patcher. A click or double click sends
// the item and its index; the list can fill itself from a folder or from the file database.
#pragma once

#include "graphics/jgraphics.h"
#include "patcher/jpatcher.h"
#include "files/kel_path.h"
#include "ui/widgets/dataview/kel_dataview.h"

KEL_BEGIN_C

enum { CHOOSER_MAXTYPES = 64, CHOOSER_MAXDEPTH = 32 };

struct t_chooser {
    t_jbox box;
    t_jrgba bgcolor, stripecolor, textcolor, selectioncolor;
    char useselectioncolor;
    void* outlets[6];
    t_jdataview* dv;
    t_linklist* items;   // t_string objects in display order; each is its row's identifier
    long margin;
    long headerheight;
    t_symbol* headerlabel;
    char enabledrag;
    long selindex;
    char suppress;   // set while the chooser selects a row itself: no output
    char autopopulate, showdotfiles, factorycontent;
    t_symbol* prefix;
    long prefix_mode;
    t_symbol* collection;
    short prefixpath;
    long depth;
    t_fourcc types[CHOOSER_MAXTYPES];
    long ntypes;
    t_symbol* filekind;
    t_symbol* filtertext;
    char preview;
    // The preview: the linked player, what it is told to load with, the row it plays.
    char playing;
    char playerkind;   // 1 the matrix movie players (polled), 2 "movie"/"imovie", 3 any other
    double progress;
    long previewrow;
    t_object* player;
    void* clock;   // fires on the timer thread and only sets the queue element
    void* qelem;
    t_symbol* loadsel;
    double rowheight;
    char multiselect;
};

KEL_API void chooser_initclass(void);
// Item i's text, or null.
KEL_API const char* chooser_itemtext(t_chooser* x, long index);
KEL_API long chooser_itemcount(t_chooser* x);
// Fills the list from the chosen source; the number of items added, -1 when folder mode
// has no folder.
KEL_API long chooser_populate(t_chooser* x);
// The database search text for the kind or collection set (at most 2,048 bytes), "" in
// folder mode.
KEL_API void chooser_searchtext(t_chooser* x, char* out, long size);
// The filter test: a one-letter filter matches the first letter, a longer one anywhere.
KEL_API long chooser_filtermatch(const char* filter, const char* name);
// Starts (play nonzero) or stops the preview of a row through the linked player.
KEL_API void chooser_playrow(t_chooser* x, long row, long play);
// A click at (px, py) of a row: its play button pauses, resumes or starts it.
KEL_API void chooser_click(t_chooser* x, t_symbol* colname, void* row, double px, double py);
KEL_API void chooser_link(t_chooser* x, t_object* player);
// The poll of a matrix player (what the queue element runs).
KEL_API void chooser_poll(t_chooser* x);

KEL_END_C
