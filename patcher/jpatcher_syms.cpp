// The patcher layer's symbols.
#include "patcher/patcher_impl.h"

namespace kelpatch {

// Each X(var, text) entry in the .def list becomes one global pointer definition that starts as
// null. The text argument is dropped here, because giving the pointers their symbols is left to
// jpatcher_syms_init().
#define X(var, text) t_symbol* var = nullptr;
#include "patcher/jpatcher_syms_vars.def"
#undef X

// Null until names_make() has run once. The initial value is a constant, so the pointer is valid
// to load even while other globals are still being constructed.
std::atomic<const Names*> g_names{nullptr};

// Builds the table on the first call and hands back the same object on later ones. The local
// static is initialised exactly once even when several threads arrive together, and no gensym()
// call runs before somebody asks for the table. A repeated call merely stores the same address in
// g_names again.
const Names& names_make() {
    static const Names n = [] {
        // The braces value-initialise the struct, so a pointer field added to Names without a line
        // below starts as null instead of holding garbage.
        Names x{};
        x.empty = gensym("");
        x.nobox = gensym("nobox");
        // Used as a registration namespace, for example when a tab record attaches to its box.
        // box_key below has the same text, and since gensym() returns one symbol per text, both
        // fields hold the same pointer.
        x.boxns = gensym("box");
        x.newobj = gensym("newobj");
        x.newex = gensym("newex");
        x.inlet = gensym("inlet");
        x.outlet = gensym("outlet");
        x.jbogus = gensym("jbogus");
        x.juibogus = gensym("juibogus");
        x.dictionary = gensym("dictionary");
        x.pound_P = gensym("#P");
        x.pound_B = gensym("#B");
        x.pound_N = gensym("#N");
        x.pound_PD = gensym("#PD");
        x.realclass = gensym("realclass");
        x.text = gensym("text");
        x.boxes = gensym("boxes");
        x.lines = gensym("lines");
        x.patchline = gensym("patchline");
        x.source = gensym("source");
        x.destination = gensym("destination");
        x.order = gensym("order");
        x.midpoints = gensym("midpoints");
        x.disabled = gensym("disabled");
        x.fileversion = gensym("fileversion");
        x.classnamespace = gensym("classnamespace");
        x.openrect = gensym("openrect");
        x.defrect = gensym("defrect");
        x.default_fontname = gensym("default_fontname");
        x.default_fontsize = gensym("default_fontsize");
        x.default_fontface = gensym("default_fontface");
        x.gridonopen = gensym("gridonopen");
        x.gridsnaponopen = gensym("gridsnaponopen");
        x.objectsnaponopen = gensym("objectsnaponopen");
        x.statusbarvisible = gensym("statusbarvisible");
        x.lefttoolbarpinned = gensym("lefttoolbarpinned");
        x.toptoolbarpinned = gensym("toptoolbarpinned");
        x.righttoolbarpinned = gensym("righttoolbarpinned");
        x.bottomtoolbarpinned = gensym("bottomtoolbarpinned");
        x.toolbars_unpinned_last_save = gensym("toolbars_unpinned_last_save");
        x.tallnewobj = gensym("tallnewobj");
        x.boxanimatetime = gensym("boxanimatetime");
        x.imprint = gensym("imprint");
        x.enablehscroll = gensym("enablehscroll");
        x.enablevscroll = gensym("enablevscroll");
        x.devicewidth = gensym("devicewidth");
        x.description = gensym("description");
        x.digest = gensym("digest");
        x.tags = gensym("tags");
        x.style = gensym("style");
        x.subpatcher_template = gensym("subpatcher_template");
        x.showrootpatcherontab = gensym("showrootpatcherontab");
        x.helpsidebarclosed = gensym("helpsidebarclosed");
        x.workspacedisabled = gensym("workspacedisabled");
        x.isolateaudio = gensym("isolateaudio");
        x.globalpatchername = gensym("globalpatchername");
        x.defaultfocusbox = gensym("defaultfocusbox");
        x.dependency_cache = gensym("dependency_cache");
        x.openinpresentation = gensym("openinpresentation");
        x.toolbarid = gensym("toolbarid");
        // Equal to boxns. A test that must tell the two roles apart cannot do it by comparing
        // these symbols.
        x.box_key = gensym("box");
        x.p = gensym("p");
        x.comment = gensym("comment");
        x.index = gensym("index");
        x.numinlets = gensym("numinlets");
        x.numoutlets = gensym("numoutlets");
        x.outlettype = gensym("outlettype");
        x.loadbang = gensym("loadbang");
        x.closebang = gensym("closebang");
        x.freebang = gensym("freebang");
        x.preset = gensym("preset");
        x.loadmess = gensym("loadmess");
        x.patcherargs = gensym("patcherargs");
        x.appendtodictionary = gensym("appendtodictionary");
        x.jsave = gensym("jsave");
        x.patchlineupdate = gensym("patchlineupdate");
        x.assist = gensym("assist");
        x.bgcolor = gensym("bgcolor");
        x.linecount = gensym("linecount");
        x.patching_position = gensym("patching_position");
        x.arguments = gensym("arguments");
        x.vol = gensym("vol");
        x.donewobj = gensym("donewobj");
        x.noeval = gensym("noeval");
        x.save = gensym("save");
        x.frozen_box_attributes = gensym("frozen_box_attributes");
        // The text differs from the field name, so look for the literal and not the field when
        // tracing where this symbol turns up.
        x.box_pound = gensym("###box###");
        x.bang = gensym("bang");
        // int and float are C++ keywords and cannot be field names, hence the prefix on these two.
        x.sym_int = gensym("int");
        x.sym_float = gensym("float");
        x.list = gensym("list");
        x.anything = gensym("anything");
        x.aftersnapshotrestore = gensym("aftersnapshotrestore");
        x.jpatchline_cls = gensym("jpatchline");
        x.jpatcher_classfactory = gensym("jpatcher_classfactory");
        x.getindex = gensym("getindex");
        x.subpatcher_sym = gensym("subpatcher");
        x.prototypename = gensym("prototypename");
        x.annotation = gensym("annotation");
        x.hint = gensym("hint");
        x.orderfront = gensym("orderfront");
        x.instance_attributes = gensym("instance_attributes");
        x.kelclass = gensym("kelclass");
        return x;
    }();
    // The release store comes after the lambda has filled every field. A thread that loads the
    // pointer with acquire and finds it non-null therefore also sees the finished table, without
    // taking the lock that guards the static.
    g_names.store(&n, std::memory_order_release);
    return n;
}

} // namespace kelpatch

using namespace kelpatch;

// Must run before code compares against these variables, since they are null until then and a
// comparison with a real symbol would quietly fail. Running it again changes nothing, because
// gensym() gives the same pointer for the same text. The result of names() at the end is
// discarded; the call is made for its effect.
KEL_API void jpatcher_syms_init(void) {
// The same entry form as above, now expanded to an assignment. An entry here needs a variable
// defined elsewhere with the same name, or the expansion does not compile.
#define X(var, text) var = gensym(text);
#include "patcher/jpatcher_syms.def"
#undef X
    // Three variables take the values of others already filled.
    ps_noedit = gensym("noedit");
    ps_transparent = gensym("transparent");
    ps_editonclick = gensym("editonclick");
    (void)names();
}
