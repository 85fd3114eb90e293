// A box takes its settings from its dictionary whatever the keys' order, and a key
// given twice or left out gives the box it gave before.
#include "patcher_env.h"

#include <cstdio>

using namespace kptest;

namespace {

// Every setting the box constructor reads, in one line.
std::string describe(t_jbox* b) {
    t_rect r{}, pr{};
    jbox_get_patching_rect(b, &r);
    jbox_get_presentation_rect(b, &pr);
    t_jrgba c{};
    jbox_get_color(b, &c);
    const char* note = jbox_get_annotation(b);
    t_symbol* hint = jbox_get_hint(b);
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "id=%s var=%s rect=%g,%g,%g,%g pres=%d prect=%g,%g,%g,%g hint=%s hidden=%d font=%s/%g "
                  "color=%g,%g,%g,%g bg=%d ignore=%d note=%s",
                  jbox_get_id(b)->s_name, jbox_get_varname(b)->s_name, r.x, r.y, r.width, r.height,
                  (int)jbox_get_presentation(b), pr.x, pr.y, pr.width, pr.height, hint ? hint->s_name : "",
                  (int)jbox_get_hidden(b), jbox_get_fontname(b)->s_name, jbox_get_fontsize(b), c.red, c.green,
                  c.blue, c.alpha, (int)jbox_get_background(b), (int)jbox_get_ignoreclick(b), note ? note : "");
    return buf;
}

} // namespace

TEST(BoxDictionary, KeysInAnyOrderDuplicatedOrAbsent) {
    init();
    const std::string full =
        "id=b1 var=v rect=30,40,80,22 pres=1 prect=5,6,70,20 hint=tip hidden=1 font=Mono/13 "
        "color=0.5,0.25,0,1 bg=1 ignore=1 note=about";
    struct Case {
        const char* name;
        const char* keys;   // the box dictionary's entries after "kelclass" and "text"
        std::string expected;
    };
    // What a box without the key has: the patcher's font, the style's colour, and a
    // presentation rectangle copied from the patching one once the box is ready.
    const std::string dflt = "font=DejaVu Sans/12 color=0.180392,0.188235,0.196078,1";
    const Case cases[] = {
        {"written order",
         "\"id\":\"b1\",\"varname\":\"v\",\"patching_rect\":[30,40,80,22],\"presentation\":1,"
         "\"presentation_rect\":[5,6,70,20],\"hint\":\"tip\",\"hidden\":1,\"fontname\":\"Mono\",\"fontsize\":13,"
         "\"color\":[0.5,0.25,0,1],\"background\":1,\"ignoreclick\":1,\"annotation\":\"about\"",
         full},
        {"reversed",
         "\"annotation\":\"about\",\"ignoreclick\":1,\"background\":1,\"color\":[0.5,0.25,0,1],\"fontsize\":13,"
         "\"fontname\":\"Mono\",\"hidden\":1,\"hint\":\"tip\",\"presentation_rect\":[5,6,70,20],\"presentation\":1,"
         "\"patching_rect\":[30,40,80,22],\"varname\":\"v\",\"id\":\"b1\"",
         full},
        {"shuffled, rect under its old name",
         "\"hidden\":1,\"color\":[0.5,0.25,0,1],\"id\":\"b1\",\"annotation\":\"about\",\"fontsize\":13,"
         "\"rect\":[30,40,80,22],\"ignoreclick\":1,\"presentation_rect\":[5,6,70,20],\"varname\":\"v\","
         "\"background\":1,\"hint\":\"tip\",\"presentation\":1,\"fontname\":\"Mono\"",
         full},
        {"a key twice: the later value",
         "\"id\":\"b1\",\"hidden\":0,\"patching_rect\":[1,2,3,4],\"hidden\":1,\"patching_rect\":[30,40,80,22]",
         "id=b1 var= rect=30,40,80,22 pres=0 prect=30,40,80,22 hint= hidden=1 " + dflt + " bg=0 ignore=0 note="},
        {"position over the rect",
         "\"patching_position\":[7,8],\"id\":\"b1\",\"patching_rect\":[30,40,80,22]",
         "id=b1 var= rect=7,8,80,22 pres=0 prect=7,8,80,22 hint= hidden=0 " + dflt + " bg=0 ignore=0 note="},
        // A colour of the wrong length is ignored, yet the key still keeps the style's colour off.
        {"wrong types are ignored",
         "\"id\":\"b1\",\"hidden\":\"yes\",\"fontsize\":[1,2],\"color\":[1],\"patching_rect\":[30,40]",
         "id=b1 var= rect=0,0,0,0 pres=0 prect=0,0,0,0 hint= hidden=0 font=DejaVu Sans/12 color=1,1,1,1 bg=0 "
         "ignore=0 note="},
        {"only the class and text", "",
         "id=obj-1 var= rect=0,0,0,0 pres=0 prect=0,0,0,0 hint= hidden=0 " + dflt + " bg=0 ignore=0 note="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string keys = c.keys;
        t_jpatcher* p = load_string("{\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_sink a\"" +
                                    (keys.empty() ? "" : "," + keys) + "}}]}}");
        ASSERT_NE(p, nullptr);
        t_jbox* b = jpatcher_get_firstobject(p);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(describe(b), c.expected);
        object_free(p);
    }
}
