/*
 * Turns a legacy cursor kind from 1 to 10 into an error report carrying its name; other kinds pass
 * silently.
 */
#include "ui/widgets/fields/kel_cursor.h"

KEL_API void wind_setcursor(short kind, long, long) {
    static const char* const names[] = {"arrowcursor", "waitcursor",   "editcursor",    "handcursor",   "crosscursor",
                                        "pencilcursor", "blankcursor", "fourgrowcursor", "twogrowcursor", "diaggrowcursor"};
    if (kind >= 1 && kind <= 10) bug("%s: not supported", names[kind - 1]);
}
