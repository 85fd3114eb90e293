// The client protocol: a scripted client that records every message the model sends it
// with its arguments; null columns, rows and clients; the sorts; type-to-select.
#include "tests/ui/widgets/dataview/dataview_fixture.h"

#include "kernel/kel_attr.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

using namespace dvtest;
using Lines = std::vector<std::string>;

namespace {

// A client whose cells are texts and numbers by row, and who writes down every call.
struct Client {
    // The object header comes first because the tests cast a Client* to t_object* and back.
    t_object ob;
    // Written through the "modal" attribute, which finds this member by its offset, so its type
    // must stay in step with the "char" given at registration.
    char modal;
    // These three point at members of the fixture. object_alloc runs no C++ constructors, so a
    // container held here by value would never be built.
    Lines* log;
    std::map<long, std::string>* text;
    std::map<long, double>* value;
};
// Both classes last for the whole process, while the objects made from them live within one test.
// A non-null s_client also marks the registration as done.
t_class* s_client = nullptr;
t_class* s_bare = nullptr;

// Rows are small integers carried in a pointer and never dereferenced, so R(4) is logged as "4".
std::string row_name(void* r) { return std::to_string((long)(intptr_t)r); }
void note(Client* x, const std::string& s) { x->log->push_back(s); }
// The double cast lets handlers with different parameter lists be stored as one method type.
// Nothing checks the arguments after that, so a handler's signature must match exactly what the
// model passes for its message.
#define CM(fn) ((method)(void (*)(void))(fn))

// The room offered is logged with the call, which lets a test see that the caller's buffer size
// arrives unchanged. A row without a text answers with an empty string.
void* c_getcelltext(Client* x, t_symbol* col, void* row, char* buf, long n) {
    note(x, std::string("getcelltext ") + col->s_name + " " + row_name(row) + " " + std::to_string(n));
    // find is used rather than the index operator so that asking for an unknown row doesn't add it
    // to the test's map.
    auto it = x->text->find((long)(intptr_t)row);
    std::snprintf(buf, (size_t)n, "%s", it == x->text->end() ? "" : it->second.c_str());
    return nullptr;
}
// The length has nothing to do with the row's text: for "four" the answer is still 42, so a test
// can tell this reply from a length measured off getcelltext.
void* c_getcelltextlength(Client* x, t_symbol* col, void* row, long* len) {
    note(x, std::string("getcelltextlength ") + col->s_name + " " + row_name(row));
    *len = 42;
    return nullptr;
}
void* c_getcellvalue(Client* x, t_symbol* col, void* row, long* ac, t_atom* av) {
    note(x, std::string("getcellvalue ") + col->s_name + " " + row_name(row) + " " + std::to_string(*ac));
    // Indexing the map gives 0 for a row without a value, and adds that row to the map.
    atom_setfloat(av, (*x->value)[(long)(intptr_t)row]);
    // A greedy answer: more than there was room for.
    *ac = 5;
    // One atom was written but five are reported. The model must cut the count to the room it
    // offered: a caller with room for two gets 2 back.
    return nullptr;
}
// The first atom is read whatever ac says, so this message has to come with at least one atom.
void* c_setvalue(Client* x, t_symbol* col, void* row, long ac, t_atom* av) {
    note(x, std::string("setvalue ") + col->s_name + " " + row_name(row) + " " + std::to_string(ac) + " " +
                std::to_string(atom_getlong(av)));
    // An arbitrary result that the model is expected to hand back to its caller as it is.
    return (void*)7;
}
// Answers 0 because the model's own default is 1: a 0 seen by the caller can only have come from
// here.
void* c_getcelleditable(Client* x, t_symbol* col, void* row) {
    note(x, std::string("getcelleditable ") + col->s_name + " " + row_name(row));
    return (void*)0;
}
// The level is multiplied by the column's indent spacing: 3 levels at 1.5 give the 4.5 that the
// test expects.
void* c_getcellindentlevel(Client* x, t_symbol*, void* row) {
    note(x, "getcellindentlevel " + row_name(row));
    return (void*)3;
}
// The incoming kind is logged before it is overwritten, which shows that the model clears it to 0
// before asking. The flags 0x1000 come back as 4096.
void* c_component(Client* x, t_symbol* col, void* row, long* kind, long* flags, void**) {
    note(x, std::string("component ") + col->s_name + " " + row_name(row) + " from " + std::to_string(*kind));
    *kind = 5;
    *flags = 0x1000;
    return nullptr;
}
// Serves both "begin" and "end", so the two write the same line and only their number shows that
// both were sent.
void* c_twoargs(Client* x, t_symbol* col, void* row) {
    note(x, std::string("cell ") + col->s_name + " " + row_name(row));
    return nullptr;
}
// Shared by "click", "enter", "exit" and "move". The log line doesn't name the message, so a test
// has to give each call its own coordinates to tell them apart. They arrive as doubles and are cut
// to whole numbers.
void* c_pointer(Client* x, t_symbol* col, void* row, double px, double py) {
    note(x, std::string("pointer ") + col->s_name + " " + row_name(row) + " " + std::to_string((int)px) + " " +
                std::to_string((int)py));
    return (void*)1;
}
// A null column is accepted here and logged as "-".
void* c_selected(Client* x, t_symbol* col, void* row) {
    note(x, std::string("selected ") + (col ? col->s_name : "-") + " " + row_name(row));
    return nullptr;
}
void* c_selectedrow(Client* x, void* row) {
    note(x, "selectedrow " + row_name(row));
    return nullptr;
}
void* c_unselected(Client* x) {
    note(x, "unselected");
    return nullptr;
}
void* c_doubleclick(Client* x, t_symbol* col, void* row) {
    note(x, std::string("doubleclick ") + col->s_name + " " + row_name(row));
    return nullptr;
}
void* c_contextualclick(Client* x, t_symbol* col, void* row) {
    note(x, std::string("contextualclick ") + col->s_name + " " + row_name(row));
    return nullptr;
}
// The view is only printed as a number, so tests may pass made-up values such as R(77). Gaining
// and losing focus share this handler and differ in the log by that number alone.
void* c_focus(Client* x, t_object* pv) {
    note(x, "focus " + std::to_string((long)(intptr_t)pv));
    return nullptr;
}
void* c_dragreceiver(Client* x) {
    note(x, "dragreceiver");
    return x;
}
// Only red is written; the caller's other components stay as they were.
void* c_textcolor(Client* x, t_symbol*, void* row, t_jrgba* c) {
    note(x, "textcolor " + row_name(row));
    c->red = 0.25;
    return nullptr;
}
// Style and alignment get different values so that a swap of the two would show.
void* c_textstyle(Client* x, t_symbol*, void* row, long* style, long* align) {
    note(x, "textstyle " + row_name(row));
    *style = 1;
    *align = 2;
    return nullptr;
}
// Logs the direction, and whether the sort record names this very client. It doesn't touch the
// rows.
void* c_sortdata(Client* x, t_symbol* col, t_privatesortrec* r) {
    note(x, std::string("sortdata ") + col->s_name + " fwd " + std::to_string(r->p_fwd) +
                (r->p_client == (t_object*)x ? " client" : " ?"));
    return nullptr;
}
// The client's own order: by value descending, whatever the direction.
long c_mysort(void* a, void* b) { return (intptr_t)a >= (intptr_t)b; }
void* c_getrowcolor(Client* x, void* row, long parity, t_jrgba* c) {
    note(x, "getrowcolor " + row_name(row) + " " + std::to_string(parity));
    c->green = 0.5;
    return nullptr;
}

// The atom array is allocated here and belongs to the caller, who releases it with sysmem_freeptr.
void* c_unitsyms(Client* x, t_symbol* col, void* row, long* ac, t_atom** av) {
    note(x, std::string("getcellunitsyms ") + col->s_name + " " + row_name(row));
    *ac = 1;
    *av = (t_atom*)sysmem_newptr(sizeof(t_atom));
    atom_setsym(*av, gensym("ms"));
    return nullptr;
}
// Hands over two allocations, the items and their enabled flags, and the caller frees both. The
// flags are one byte per item, all zero, and the current item is the second.
void* c_menu(Client* x, t_symbol* col, void* row, long* ac, t_atom** av, char** enabled, long* current) {
    note(x, std::string("getcellmenu ") + col->s_name + " " + row_name(row));
    *ac = 2;
    *av = (t_atom*)sysmem_newptr(2 * sizeof(t_atom));
    atom_setsym(*av, gensym("one"));
    atom_setsym(*av + 1, gensym("two"));
    *enabled = (char*)sysmem_newptrclear(2);
    *current = 1;
    return nullptr;
}
// Gives no surface but a result of 11, so the test sees that the return value is passed on
// separately from the icon.
void* c_icon(Client* x, t_symbol* col, void* row, t_jsurface** s) {
    note(x, std::string("getcellicon ") + col->s_name + " " + row_name(row));
    *s = nullptr;
    return (void*)11;
}
// The text is longer than the test's buffer on purpose: with room for 10, snprintf keeps 9
// characters and the terminator, "a tip tha".
void* c_tooltip(Client* x, t_symbol* col, void* row, t_rect* r, char* buf, long n) {
    note(x, std::string("getcelltooltip ") + col->s_name + " " + row_name(row) + " " + std::to_string((int)r->width) +
                " " + std::to_string(n));
    std::snprintf(buf, (size_t)n, "a tip that is longer than the room");
    return nullptr;
}
void* c_filetypes(Client* x, t_symbol* col, void* row, long* count, long** types, char* flags) {
    note(x, std::string("getcellfiletypes ") + col->s_name + " " + row_name(row));
    *count = 0;
    *types = nullptr;
    *flags = 1;
    return nullptr;
}
// The symbol itself is the result. Symbols are interned, so the test can compare pointers.
void* c_filterval(Client* x, t_symbol* col, void* row) {
    note(x, std::string("getcellfilterval ") + col->s_name + " " + row_name(row));
    return (void*)gensym("filter");
}
// "described" has 9 characters and fills the test's buffer of 10 exactly, terminator included.
void* c_description(Client* x, t_symbol* col, void* row, char* buf, long n) {
    note(x, std::string("getcelldescription ") + col->s_name + " " + row_name(row) + " " + std::to_string(n));
    std::snprintf(buf, (size_t)n, "described");
    return nullptr;
}
// An empty menu: both pointers are set to null, which leaves the caller nothing to free.
void* c_columnmenu(Client* x, t_symbol* col, void* row, long* ac, t_atom** av, char** enabled) {
    note(x, std::string("columnmenu ") + col->s_name + " " + row_name(row));
    *ac = 0;
    *av = nullptr;
    *enabled = nullptr;
    return nullptr;
}
// Sends the chosen item number back as the result, so 3 in gives 3 out.
void* c_columnmenuresult(Client* x, t_symbol* col, void* row, long item) {
    note(x, std::string("columnmenuresult ") + col->s_name + " " + row_name(row) + " " + std::to_string(item));
    return (void*)item;
}
// The headline and the text are separate allocations, and the caller frees both. Eight bytes hold
// four letters and the terminator.
void* c_clue(Client* x, t_symbol* col, void* row, char** headline, char** text, char* ismsg, char* isuser) {
    note(x, std::string("clue ") + col->s_name + " " + row_name(row));
    *headline = (char*)sysmem_newptr(8);
    std::snprintf(*headline, 8, "Head");
    *text = (char*)sysmem_newptr(8);
    std::snprintf(*text, 8, "Body");
    *ismsg = 0;
    *isuser = 1;
    return nullptr;
}
// The trailing arguments are two ints and then two doubles, and the order matters because the call
// is untyped. A selected cell at index 3 of 80 by 18 ends its line in "1 3 80x18".
void* c_paint(Client* x, t_object* pv, t_symbol* col, void* row, int selected, int index, double w, double h) {
    note(x, std::string("paint ") + std::to_string((long)(intptr_t)pv) + " " + col->s_name + " " + row_name(row) + " " +
                std::to_string(selected) + " " + std::to_string(index) + " " + std::to_string((int)w) + "x" +
                std::to_string((int)h));
    return nullptr;
}
void* c_rowobject(Client* x, void* row) {
    note(x, "getrowobject " + row_name(row));
    return x;
}
void* c_fonttarget(Client* x, long* ac, t_atom** av, void** extra) {
    note(x, "getfonttarget");
    *ac = 1;
    *av = (t_atom*)sysmem_newptr(sizeof(t_atom));
    atom_setlong(*av, 12);
    *extra = nullptr;
    return nullptr;
}

// Gives each test a fresh model with a scripted client and one column "a". A test sets up text and
// value, calls the model, then reads what the client heard through take().
class ClientProtocol : public DataviewTest {
protected:
    static void SetUpTestSuite() {
        // This function hides the base class's one of the same name, so the base setup has to be
        // called by hand, before any class is made.
        DataviewTest::SetUpTestSuite();
        // The suite setup can run more than once in a process, for instance when tests are
        // repeated; the classes must be registered only the first time.
        if (s_client) return;
        t_class* c = class_new("dvtest_client", nullptr, nullptr, (long)sizeof(Client), nullptr, 0);
        // A_CANT marks a method whose arguments are passed as raw C values, not as checked atoms,
        // so pointers and buffers reach the handler untouched.
        class_addmethod(c, CM(c_getcelltext), "getcelltext", A_CANT, 0);
        class_addmethod(c, CM(c_getcelltextlength), "getcelltextlength", A_CANT, 0);
        class_addmethod(c, CM(c_getcellvalue), "getcellvalue", A_CANT, 0);
        // Unlike "getcelltext", this name is not one the model sends on its own: a test has to
        // give it to the column first, here through jcolumn_setvaluemsg. The same goes for
        // "component", "begin", "end", "click", "textcolor", "textstyle", "columnmenu",
        // "columnmenuresult", "clue", "enter", "exit" and "move".
        class_addmethod(c, CM(c_setvalue), "setvalue", A_CANT, 0);
        class_addmethod(c, CM(c_getcelleditable), "getcelleditable", A_CANT, 0);
        class_addmethod(c, CM(c_getcellindentlevel), "getcellindentlevel", A_CANT, 0);
        class_addmethod(c, CM(c_component), "component", A_CANT, 0);
        class_addmethod(c, CM(c_twoargs), "begin", A_CANT, 0);
        class_addmethod(c, CM(c_twoargs), "end", A_CANT, 0);
        class_addmethod(c, CM(c_pointer), "click", A_CANT, 0);
        class_addmethod(c, CM(c_selected), "selected", A_CANT, 0);
        class_addmethod(c, CM(c_selectedrow), "selectedrow", A_CANT, 0);
        class_addmethod(c, CM(c_unselected), "unselected", A_CANT, 0);
        class_addmethod(c, CM(c_doubleclick), "doubleclick", A_CANT, 0);
        class_addmethod(c, CM(c_contextualclick), "contextualclick", A_CANT, 0);
        class_addmethod(c, CM(c_focus), "focusgained", A_CANT, 0);
        class_addmethod(c, CM(c_focus), "focuslost", A_CANT, 0);
        class_addmethod(c, CM(c_dragreceiver), "dragreceiver", A_CANT, 0);
        class_addmethod(c, CM(c_textcolor), "textcolor", A_CANT, 0);
        class_addmethod(c, CM(c_textstyle), "textstyle", A_CANT, 0);
        class_addmethod(c, CM(c_sortdata), "sortdata", A_CANT, 0);
        // Registered so that it can be found by name, but it is a comparison: it takes two rows
        // and no client. A non-zero result puts the first row ahead, which turns 2, 9, 4 into 9,
        // 4, 2.
        class_addmethod(c, CM(c_mysort), "mysort", A_CANT, 0);
        class_addmethod(c, CM(c_getrowcolor), "getrowcolor", A_CANT, 0);
        class_addmethod(c, CM(c_unitsyms), "getcellunitsyms", A_CANT, 0);
        class_addmethod(c, CM(c_menu), "getcellmenu", A_CANT, 0);
        class_addmethod(c, CM(c_icon), "getcellicon", A_CANT, 0);
        class_addmethod(c, CM(c_tooltip), "getcelltooltip", A_CANT, 0);
        class_addmethod(c, CM(c_filetypes), "getcellfiletypes", A_CANT, 0);
        class_addmethod(c, CM(c_filterval), "getcellfilterval", A_CANT, 0);
        class_addmethod(c, CM(c_description), "getcelldescription", A_CANT, 0);
        class_addmethod(c, CM(c_columnmenu), "columnmenu", A_CANT, 0);
        class_addmethod(c, CM(c_columnmenuresult), "columnmenuresult", A_CANT, 0);
        class_addmethod(c, CM(c_clue), "clue", A_CANT, 0);
        class_addmethod(c, CM(c_pointer), "enter", A_CANT, 0);
        class_addmethod(c, CM(c_pointer), "exit", A_CANT, 0);
        class_addmethod(c, CM(c_pointer), "move", A_CANT, 0);
        class_addmethod(c, CM(c_paint), "paint", A_CANT, 0);
        class_addmethod(c, CM(c_rowobject), "getrowobject", A_CANT, 0);
        class_addmethod(c, CM(c_fonttarget), "getfonttarget", A_CANT, 0);
        class_addattr(c, attr_offset_new("modal", gensym("char"), 0, nullptr, nullptr, (long)offsetof(Client, modal)));
        class_register(gensym("nobox"), c);
        s_client = c;
        // Has the object header and no methods, to show what the model answers when its client
        // doesn't understand a message.
        s_bare = class_new("dvtest_bare", nullptr, nullptr, (long)sizeof(t_object), nullptr, 0);
        class_register(gensym("nobox"), s_bare);
    }
    void SetUp() override {
        client = (Client*)object_alloc(s_client);
        // The pointers are set before the client is attached, since any message sent to it writes
        // through them.
        client->log = &log;
        client->text = &text;
        client->value = &value;
        dv = jdataview_new();
        jdataview_setclient(dv, (t_object*)client);
        col = jdataview_addcolumn(dv, gensym("a"), nullptr);
    }
    void TearDown() override {
        // The model goes first, while the client it refers to still exists. The log and the maps
        // are fixture members and outlive both.
        object_free(dv);
        object_free(client);
    }
    // Returns what was logged since the last call and leaves the log empty, so each check sees
    // just the messages of its own step.
    Lines take() {
        Lines r;
        r.swap(log);
        return r;
    }
    void rows(const std::vector<long>& ids) {
        for (long i : ids) jdataview_addrow(dv, R(i));
    }
    // Reads the rows in their present order, position by position, from the given section or else
    // the first one.
    std::vector<long> order(t_jdv_section* s = nullptr) {
        if (!s) s = jdataview_getnthsection(dv, 0);
        std::vector<long> r;
        for (long i = 0; i < jdataview_section_getnumrows(dv, s); ++i) r.push_back((long)(intptr_t)jdataview_id2row(dv, s, i));
        return r;
    }
    // The client holds pointers to this log and to the two maps, so they must stay in place for as
    // long as it lives.
    Lines log;
    std::map<long, std::string> text;
    std::map<long, double> value;
    Client* client = nullptr;
    t_jdataview* dv = nullptr;
    t_jcolumn* col = nullptr;
    // The same interned symbol that SetUp names the column with, so it finds that column.
    t_symbol* a = gensym("a");
};

TEST_F(ClientProtocol, EveryMessageWithItsArguments) {
    text[4] = "four";
    value[4] = 2.5;
    // These selectors are empty on a new column, and nothing is sent for an empty one; they have
    // to be set before the steps run.
    jcolumn_setvaluemsg(col, gensym("setvalue"), gensym("begin"), gensym("end"));
    jcolumn_setrowcomponentmsg(col, gensym("component"));
    jcolumn_setcellclickmsg(col, gensym("click"));
    jcolumn_setcelltextcolormsg(col, gensym("textcolor"));
    jcolumn_setcelltextstylemsg(col, gensym("textstyle"));
    jcolumn_setindentspacing(col, 1.5);
    // The size turns up in the first step's log line as 16.
    char buf[16];
    long n = 0, flags = 0, style = 0, align = 0;
    t_atom atoms[2];
    void* extra = nullptr;
    // Starts at zero, so the red and green read later must be the client's.
    t_jrgba c{};
    struct Step {
        // Runs the model call and turns the result and the output arguments into one string, which
        // is compared with the entry of results at the same index.
        std::function<std::string()> call;  // the result, as text
        Lines sent;
    } steps[] = {
        {[&] {
             long r = jdataview_getcelltext(dv, a, R(4), buf, sizeof buf);
             return std::to_string(r) + " " + buf;
         },
         {"getcelltext a 4 16"}},
        {[&] {
             long r = jdataview_getcelltextlength(dv, a, R(4), &n);
             return std::to_string(r) + " " + std::to_string(n);
         },
         {"getcelltextlength a 4"}},
        {[&] {
             // Says there is room for two, the size of atoms. The client claims five, and the 2 in
             // the result shows the count was cut.
             n = 2;
             long r = jdataview_getcellvalue(dv, a, R(4), &n, atoms);
             return std::to_string(r) + " " + std::to_string(n) + " " + std::to_string(atom_getfloat(atoms));
         },
         {"getcellvalue a 4 2"}},
        {[&] {
             atom_setlong(atoms, 9);
             return std::to_string(jdataview_setcellvalue(dv, a, R(4), 1, atoms));
         },
         {"setvalue a 4 1 9"}},
        {[&] { return std::to_string(jdataview_getcelleditable(dv, a, R(4))); }, {"getcelleditable a 4"}},
        {[&] { return std::to_string(jdataview_getcellindent(dv, a, R(4))); }, {"getcellindentlevel 4"}},
        {[&] {
             long k = jdataview_getcellcomponent(dv, a, R(4), &flags, &extra);
             return std::to_string(k) + " " + std::to_string(flags);
         },
         {"component a 4 from 0"}},
        {[&] {
             jdataview_begincellchange(dv, a, R(4));
             jdataview_endcellchange(dv, a, R(4));
             return std::string();
         },
         {"cell a 4", "cell a 4"}},
        {[&] { return std::to_string(jdataview_cellclick(dv, a, R(4), 3, 8)); }, {"pointer a 4 3 8"}},
        {[&] {
             jdataview_getcelltextcolor(dv, a, R(4), &c);
             return std::to_string(c.red);
         },
         {"textcolor 4"}},
        {[&] {
             jdataview_getcelltextstyle(dv, a, R(4), &style, &align);
             return std::to_string(style) + " " + std::to_string(align);
         },
         {"textstyle 4"}},
        {[&] {
             jdataview_selected(dv, a, R(4));
             jdataview_selectedrow(dv, R(4));
             jdataview_unselected(dv);
             jdataview_doubleclick(dv, a, R(4));
             jdataview_contextualclick(dv, a, R(4));
             jdataview_focusgained(dv, (t_object*)R(77));
             jdataview_focuslost(dv, (t_object*)R(78));
             return std::string();
         },
         {"selected a 4", "selectedrow 4", "unselected", "doubleclick a 4", "contextualclick a 4", "focus 77", "focus 78"}},
        {[&] { return std::string(jdataview_getdragreceiver(dv) == (t_object*)client ? "client" : "?"); },
         {"dragreceiver"}},
        {[&] {
             jdataview_getrowcolor(dv, R(4), 1, &c);
             return std::to_string(c.green);
         },
         {"getrowcolor 4 1"}},
        {[&] {
             // Entering the modal state sets the client's attribute and calls no handler, so the
             // log stays empty and the member itself is read.
             jdataview_entermodalstate(dv, 1);
             return std::to_string(client->modal);
         },
         {}},
    };
    // One entry per step, in the same order: a step added above needs its result here at the same
    // place. std::to_string writes doubles with six decimals, hence "2.500000".
    const char* results[] = {"0 four", "0 42", "0 2 2.500000", "7", "0", "4.500000", "5 4096", "", "1", "0.250000",
                             "1 2", "", "client", "0.500000", "1"};
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps[i].call(), results[i]);
        // Must follow the call above, which fills the log; taking it also clears it for the next
        // step.
        EXPECT_EQ(take(), steps[i].sent);
    }
}

// The rest of the table: menus, icons, tips, file types, descriptions, clues, pointer
// messages, custom paint, the row's object and the font target.
TEST_F(ClientProtocol, TheOtherCellMessages) {
    col->c_custommenu_setmsg = gensym("columnmenu");
    col->c_custommenu_resultmsg = gensym("columnmenuresult");
    jcolumn_setcellcluemsg(col, gensym("clue"));
    col->c_cellentermsg = gensym("enter");
    col->c_cellexitmsg = gensym("exit");
    col->c_cellmovedmsg = gensym("move");
    // Starts at -1 so that the 1 checked below can't be a leftover.
    long n = 0, current = -1;
    t_atom* atoms = nullptr;
    char* enabled = nullptr;
    EXPECT_EQ(jdataview_getcellunitsyms(dv, a, R(2), &n, &atoms), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(atom_getsym(atoms), gensym("ms"));
    sysmem_freeptr(atoms);
    EXPECT_EQ(jdataview_getcellmenu(dv, a, R(2), &n, &atoms, &enabled, &current), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(current, 1);
    sysmem_freeptr(atoms);
    sysmem_freeptr(enabled);
    t_jsurface* icon = nullptr;
    EXPECT_EQ(jdataview_getcellicon(dv, a, R(2), &icon), 11);
    char buf[10];
    // Only the width, 120, reaches the log; the 10 after it there is the size of buf.
    t_rect r{0, 0, 120, 18};
    EXPECT_EQ(jdataview_getcelltooltip(dv, a, R(2), &r, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "a tip tha") << "cut at the room given";
    long* types = nullptr;
    char flags = 0;
    EXPECT_EQ(jdataview_getcellfiletypes(dv, a, R(2), &n, &types, &flags), 0);
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(jdataview_getcellfilterval(dv, a, R(2)), (void*)gensym("filter"));
    EXPECT_EQ(jdataview_getcelldescription(dv, a, R(2), buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "described");
    // atoms and enabled still hold the addresses freed above; the client's answer replaces both
    // with null.
    jdataview_getcolumnmenuforcell(dv, a, R(2), &n, &atoms, &enabled);
    EXPECT_EQ(jdataview_cellcolumnmenuresult(dv, a, R(2), 3), 3);
    char *head = nullptr, *body = nullptr, ismsg = 9, isuser = 9;
    // One call here makes two "clue" lines in the log below.
    jdataview_getcellclue(dv, a, R(2), &head, &body, &ismsg, &isuser);
    ASSERT_NE(head, nullptr);
    EXPECT_STREQ(head, "Head");
    EXPECT_STREQ(body, "Body");
    EXPECT_EQ(isuser, 1);
    sysmem_freeptr(head);
    sysmem_freeptr(body);
    // Enter, move and exit share a handler, so the coordinates 4 5, 6 7 and 8 9 are what
    // identifies them in the log.
    jdataview_cellenter(dv, a, R(2), 4, 5);
    jdataview_cellmove(dv, a, R(2), 6, 7);
    jdataview_cellexit(dv, a, R(2), 8, 9);
    jdataview_clientpaintcell(dv, gensym("paint"), (t_object*)R(55), a, R(2), 1, 3, 80, 18);
    EXPECT_EQ(jdataview_getrowobject(dv, R(2)), (t_object*)client);
    jdataview_updatefontpanelforclient(dv, 1);
    // The log is compared as a whole, so the calls above must keep their order, and an extra
    // message to the client would fail the test too.
    EXPECT_EQ(take(), (Lines{"getcellunitsyms a 2", "getcellmenu a 2", "getcellicon a 2", "getcelltooltip a 2 120 10",
                             "getcellfiletypes a 2", "getcellfilterval a 2", "getcelldescription a 2 10",
                             "columnmenu a 2", "columnmenuresult a 2 3", "clue a 2", "clue a 2", "pointer a 2 4 5",
                             "pointer a 2 6 7", "pointer a 2 8 9", "paint 55 a 2 1 3 80x18", "getrowobject 2",
                             "getfonttarget"}));
}

TEST_F(ClientProtocol, NullColumnRowOrClientSendsNothing) {
    char buf[8] = "junk";
    long n = 3;
    t_atom atom;
    struct Case {
        const char* what;
        t_symbol* col;
        void* row;
    } cases[] = {{"null column", nullptr, R(1)}, {"null row", a, nullptr}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Filled again for each case, since the pass before has emptied it.
        std::strcpy(buf, "junk");
        EXPECT_EQ(jdataview_getcelltext(dv, k.col, k.row, buf, sizeof buf), -1);
        EXPECT_STREQ(buf, "") << "the buffer is emptied first";
        EXPECT_EQ(jdataview_getcellvalue(dv, k.col, k.row, &n, &atom), -1);
        EXPECT_EQ(jdataview_getcelltextlength(dv, k.col, k.row, &n), -1);
        // The length is set to 0 even though the call fails; n held 3 before the first pass.
        EXPECT_EQ(n, 0);
        // The client would answer 0, so this 1 is the model's default for a cell it can't ask
        // about.
        EXPECT_EQ(jdataview_getcelleditable(dv, k.col, k.row), 1);
        EXPECT_EQ(jdataview_getcellfilterval(dv, k.col, k.row), nullptr);
        EXPECT_EQ(take(), Lines{});
    }
    // A model that never gets a client, though it has the column.
    t_jdataview* lonely = jdataview_new();
    jdataview_addcolumn(lonely, a, nullptr);
    EXPECT_EQ(jdataview_getcelltext(lonely, a, R(1), buf, sizeof buf), -1);
    EXPECT_EQ(jdataview_getcellmenu(lonely, a, R(1), &n, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(jdataview_getcelleditable(lonely, a, R(1)), 1);
    EXPECT_EQ(jdataview_getdragreceiver(lonely), nullptr);
    t_jsurface* s = nullptr;
    EXPECT_EQ(jdataview_getcellicon(lonely, a, R(1), &s), (long)(intptr_t)&s) << "without a client: the given pointer";
    object_free(lonely);
    // A client without the method: editable by default.
    t_object* bare = (t_object*)object_alloc(s_bare);
    jdataview_setclient(dv, bare);
    EXPECT_EQ(jdataview_getcelleditable(dv, a, R(1)), 1);
    // The first client is put back before the bare one is freed, so the model isn't left pointing
    // at a freed object.
    jdataview_setclient(dv, (t_object*)client);
    object_free(bare);
    // A column message without a selector sends nothing.
    EXPECT_EQ(jdataview_setcellvalue(dv, a, R(1), 0, nullptr), 0);
    EXPECT_EQ(jdataview_getcellcomponent(dv, a, R(1), &n, nullptr), 0);
    // No column has this name, so there is no click selector to send and the result is 0.
    EXPECT_EQ(jdataview_cellclick(dv, gensym("nosuch"), R(1), 0, 0), 0);
    EXPECT_EQ(take(), Lines{});
}

TEST_F(ClientProtocol, NumericSortsKeepEqualValuesInOrder) {
    rows({1, 2, 3, 4, 5, 6});
    value = {{1, 3}, {2, 1}, {3, 2}, {4, 1}, {5, 3}, {6, 2}};
    // Makes the sort ask for getcellvalue instead of comparing texts.
    jcolumn_setnumeric(col, 1);
    jdataview_sort(dv, a, 1);
    // Value 1 belongs to rows 2 and 4, value 2 to rows 3 and 6, value 3 to rows 1 and 5, and each
    // pair stays in the order it was added.
    EXPECT_EQ(order(), (std::vector<long>{2, 4, 3, 6, 1, 5}));
    EXPECT_EQ(take().size(), 6u) << "one value per row";
    jdataview_sort(dv, a, 0);
    // Not the reverse of the list above, which would be 5, 1, 6, 3, 4, 2: the groups change places
    // while the rows inside them keep their order.
    EXPECT_EQ(order(), (std::vector<long>{1, 5, 3, 6, 2, 4}));
    EXPECT_EQ(col->c_sortdirection, 0);
}

TEST_F(ClientProtocol, TextualSortsWithAndWithoutCase) {
    rows({1, 2, 3, 4});
    text = {{1, "beta"}, {2, "Alpha"}, {3, "alpha"}, {4, "Beta"}};
    jdataview_sort(dv, a, 1);
    EXPECT_EQ(order(), (std::vector<long>{2, 3, 1, 4})) << "case ignored: equal texts keep their order";
    EXPECT_EQ(take().size(), 4u) << "each row's text fetched once";
    jdataview_sort(dv, a, 0);
    EXPECT_EQ(order(), (std::vector<long>{1, 4, 2, 3}));
    col->c_casesensitive = 1;
    jdataview_sort(dv, a, 1);
    // With case counted, capitals come before small letters: "Alpha", "Beta", "alpha", "beta".
    EXPECT_EQ(order(), (std::vector<long>{2, 4, 3, 1}));
}

TEST_F(ClientProtocol, CustomOverrideAndUnsortableColumns) {
    rows({2, 9, 4});
    t_jdv_section* s1 = jdataview_newsection(dv, "b", nullptr, nullptr, 1, 1);
    jdataview_addrowtosection(dv, s1, R(1));
    jdataview_addrowtosection(dv, s1, R(8));
    jcolumn_setcustomsort(col, gensym("mysort"));
    jdataview_sort(dv, a, 1);
    EXPECT_EQ(order(), (std::vector<long>{9, 4, 2}));
    // The second section is sorted by itself, and no row moves from one section to the other.
    EXPECT_EQ(order(s1), (std::vector<long>{8, 1}));
    EXPECT_EQ(take(), (Lines{"sortdata a fwd 1 client", "sortdata a fwd 1 client"})) << "once per section";
    jdataview_clear(dv);
    rows({2, 9, 4});
    // With the override on, the model still sends sortdata but leaves the rows where they are.
    jcolumn_setoverridesort(col, 1);
    jdataview_sort(dv, a, 0);
    EXPECT_EQ(take(), (Lines{"sortdata a fwd 0 client"}));
    EXPECT_EQ(order(), (std::vector<long>{2, 9, 4})) << "the client sorts itself";
    // When the custom sort names a method the client doesn't have, neither the order changes nor
    // is sortdata sent.
    jcolumn_setcustomsort(col, gensym("nosuchmethod"));
    jdataview_sort(dv, a, 1);
    EXPECT_EQ(order(), (std::vector<long>{2, 9, 4}));
    EXPECT_EQ(take(), Lines{});
    jcolumn_setcustomsort(col, nullptr);
    jcolumn_setsortable(col, 0);
    // A textual sort of these would give 9, 2, 4, so an unchanged 2, 9, 4 shows that no sort took
    // place.
    text = {{2, "b"}, {9, "a"}, {4, "c"}};
    jdataview_sort(dv, a, 1);
    EXPECT_EQ(order(), (std::vector<long>{2, 9, 4})) << "not sortable";
    EXPECT_EQ(take(), Lines{});
}

// What one typing run selects, key by key, in a list of fruit.
TEST_F(ClientProtocol, TypeToSelect) {
    FakeViews views;
    FakeView* v = views.open(dv);
    text = {{1, "cherry"}, {2, "Apple"}, {3, "apricot"}, {4, "banana"}, {5, "fig"}, {6, "date"}};
    rows({1, 2, 3, 4, 5, 6});
    // Sent before a search column is set, so it must fetch no texts.
    jdataview_keynavigate(dv, "a");
    EXPECT_EQ(take(), Lines{}) << "no search column: nothing asked";
    jdataview_setsearchcolumn(dv, col);
    struct Case {
        // The whole run typed so far, not the last key. Case is ignored, and the longest matching
        // start wins: "apx" matches nothing beyond "ap" and goes to "Apple". With no match at all
        // the next text in order is taken, "e" giving "fig", and past the end the last one, as for
        // "zz".
        const char* typed;
        long selects;  // 0: nothing
    } cases[] = {
        {"a", 2},   {"ap", 2},  {"apr", 3}, {"apx", 2}, {"b", 4},    {"BAN", 4}, {"e", 5},
        {"d", 6},   {"cz", 1},  {"fig", 5}, {"g", 5},   {"0", 2},    {"zz", 5},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        // Cleared so that a case choosing the same row as the one before still makes the view
        // select it.
        v->selection.clear();
        jdataview_keynavigate(dv, k.typed);
        long got = 0;
        // Looks for the view's last "selectcell" line and turns the position after that word into
        // a row. If there is none, got stays 0.
        for (const std::string& line : v->take())
            if (line.rfind("selectcell ", 0) == 0) got = (long)(intptr_t)jdataview_id2row(dv, jdataview_getnthsection(dv, 0), std::stol(line.substr(11)));
        EXPECT_EQ(got, k.selects);
    }
    // The cache was built once, at the first key; the client heard "selected" each time.
    Lines sent = take();
    // rfind with position 0 tests whether the line starts with the word. Six texts were fetched
    // for the whole run of keys, one per row.
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& s) { return s.rfind("getcelltext", 0) == 0; }), 6);
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& s) { return s.rfind("selected", 0) == 0; }),
              (long)(sizeof cases / sizeof cases[0]));
    // The empty text ends the run: the next key fetches the texts again.
    jdataview_keynavigate(dv, "");
    text[7] = "aardvark";
    jdataview_addrow(dv, R(7));
    // Drops what the view heard about the new row, so the later check of the first line sees only
    // the key's effects.
    v->take();
    jdataview_keynavigate(dv, "aa");
    Lines again = take();
    // Seven texts, the new row's included. A list kept from the earlier run would have fetched
    // none and missed "aardvark".
    EXPECT_EQ(std::count_if(again.begin(), again.end(), [](const std::string& s) { return s.rfind("getcelltext", 0) == 0; }), 7);
    Lines shown = v->take();
    ASSERT_FALSE(shown.empty());
    // Row 7 was added last, so it stands at position 6 of section 0.
    EXPECT_EQ(shown.front(), "scrolltocell " + std::to_string(jcolumn_getid(col)) + " s0 6") << "the view scrolls first";
}

} // namespace
