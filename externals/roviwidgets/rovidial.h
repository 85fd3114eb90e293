// rovi.dial's record and the geometry its paint, hit tests and layout share.
#ifndef KEL_ROVIDIAL_H
#define KEL_ROVIDIAL_H

#include "externals/roviwidgets/rovicontrol.h"

enum { ROVIDIAL_VERTICAL = 0, ROVIDIAL_TINY = 1, ROVIDIAL_PANEL = 2, ROVIDIAL_LARGE = 3 };

struct t_rovidial {
    t_jbox box;
    t_roviutils u;
    char appearance;
    char showname;
    char triangle;
    double angles[2]; // start and end, degrees clockwise from 12 o'clock
    double tinycx;
    double centery;
    double radius;
    double dragaccum;
    char sizeguard; // set while the dial sizes itself
    t_jrgba textcolor, tricolor, activeneedlecolor, needlecolor, activedialcolor, dialcolor, activefgdialcolor, fgdialcolor,
        bordercolor, panelcolor;
};

double rovidial_nval2angle(const double* angles, double n);
void rovidial_angle2pt(t_pt* p, const double* angles, double cx, double cy, double r, double n);
long rovidial_is_in_circle(double cx, double cy, double r, double px, double py);
long rovidial_is_in_text(t_rovidial* x, const t_rect* r, t_pt p);
long rovidial_is_in_triangle(t_rovidial* x, double px, double py, double cx);
void rovidial_calculate_spacing(t_rovidial* x, t_rect* size);
// The box asks (box, rectangle, which rectangle); the rectangle may be grown.
long rovidial_oksize(t_rovidial* x, t_jbox* b, t_rect* r, t_symbol* which);
t_kel_err rovidial_setattr_appearance(t_rovidial* x, void* attr, long ac, t_atom* av);
t_kel_err rovidial_setattr_showname(t_rovidial* x, void* attr, long ac, t_atom* av);
t_kel_err rovidial_setattr_shownumber(t_rovidial* x, void* attr, long ac, t_atom* av);
t_kel_err rovidial_setattr_triangle(t_rovidial* x, void* attr, long ac, t_atom* av);

#endif
