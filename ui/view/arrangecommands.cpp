// The Arrange menu's commands on a patcher view: the selected boxes (or cords) handed to
// the controller's arranging steps, each one undoable step; and the rule that enables
// each command by what is selected.
#include "ui/view/view_impl.h"

#include "patcher/jpatcher.h"
#include "patcher/kel_controller.h"
#include "ui/view/kel_viewcommands.h"

#include <cstring>
#include <string>
#include <vector>

namespace kelview {

namespace {

enum class Act { LineUp, Align, Distribute, Connections, FitWidth, Stack, Background, Flag, Route };

struct ArrangeCommand {
    const char* name;
    Act act;
    const char* arg;   // the side, direction or controller message
};

const ArrangeCommand kCommands[] = {
    {"lineup", Act::LineUp, nullptr},
    {"align_left", Act::Align, "align_left"},
    {"align_center", Act::Align, "align_center"},
    {"align_right", Act::Align, "align_right"},
    {"align_top", Act::Align, "align_top"},
    {"align_middle", Act::Align, "align_middle"},
    {"align_bottom", Act::Align, "align_bottom"},
    {"distribute_horizontally", Act::Distribute, "distribute_horizontally"},
    {"distribute_vertically", Act::Distribute, "distribute_vertically"},
    {"lineupconnections", Act::Connections, nullptr},
    {"fixwidth", Act::FitWidth, nullptr},
    {"bfront", Act::Stack, "bringtofront"},
    {"back", Act::Stack, "sendtoback"},
    {"forward", Act::Stack, "bringforward"},
    {"backward", Act::Stack, "sendbackward"},
    {"includebg", Act::Background, "includebg"},
    {"excludebg", Act::Background, "excludebg"},
    {"hide", Act::Flag, "hide"},
    {"show", Act::Flag, "show"},
    {"ignoreclick", Act::Flag, "ignoreclick"},
    {"respondtoclick", Act::Flag, "respondtoclick"},
    {"addtopresentation", Act::Flag, "addtopresentation"},
    {"removefrompresentation", Act::Flag, "removefrompresentation"},
    {"route", Act::Route, nullptr},
};

const ArrangeCommand* find(t_symbol* name) {
    for (const ArrangeCommand& k : kCommands)
        if (name && std::strcmp(name->s_name, k.name) == 0) return &k;
    return nullptr;
}

std::vector<t_atom> selectedBoxAtoms(PatcherComponent& c) {
    std::vector<t_atom> v((size_t)c.selectedBoxes.size());
    for (int i = 0; i < c.selectedBoxes.size(); i++) atom_setobj(&v[(size_t)i], c.selectedBoxes[i]->box);
    return v;
}

std::vector<t_atom> selectedCordAtoms(PatcherComponent& c) {
    std::vector<t_atom> v((size_t)c.selectedLines.size());
    for (int i = 0; i < c.selectedLines.size(); i++) atom_setobj(&v[(size_t)i], c.selectedLines[i]->line);
    return v;
}

void cmd_arrange(t_object* view, t_symbol* name, long, t_atom*, t_atom*) {
    PatcherComponent* c = view ? canvasOf(view) : nullptr;
    const ArrangeCommand* k = find(name);
    if (!c || !k || c->isLocked() || c->editor) return;
    t_object* ctl = jpatcher_get_controller(c->patcher);
    if (!ctl) return;
    std::vector<t_atom> boxes = selectedBoxAtoms(*c);
    long n = (long)boxes.size();
    t_symbol* attr = gensym(c->isPresentation() ? "presentation_rect" : "patching_rect");
    jpatchercontroller_setpatcherview(ctl, view);
    switch (k->act) {
    case Act::LineUp:
        if (n >= 2) {
            jpatchercontroller_alignboxes(ctl, attr, n, boxes.data());
        } else {
            std::vector<t_atom> cords = selectedCordAtoms(*c);
            object_method_typed(ctl, gensym("alignlines"), (long)cords.size(), cords.data(), nullptr);
        }
        break;
    case Act::Align: jpatchercontroller_alignboxes_specific(ctl, attr, gensym(k->arg), n, boxes.data()); break;
    case Act::Distribute: jpatchercontroller_distribute(ctl, attr, gensym(k->arg), n, boxes.data()); break;
    case Act::Connections: jpatchercontroller_alignconnections_imp(ctl, name, n, boxes.data()); break;
    case Act::FitWidth: jpatchercontroller_fixwidth(ctl, view, n, boxes.data()); break;
    case Act::Route: {
        std::vector<t_atom> cords = selectedCordAtoms(*c);
        object_method_typed(ctl, gensym("route"), (long)cords.size(), cords.data(), nullptr);
        break;
    }
    case Act::Stack:
    case Act::Background:
    case Act::Flag: object_method_typed(ctl, gensym(k->arg), n, boxes.data(), nullptr); break;
    }
    jpatchercontroller_setpatcherview(ctl, nullptr);
}

long enable_arrange(t_object* view, t_symbol* name) {
    PatcherComponent* c = view ? canvasOf(view) : nullptr;
    if (!c) return 0;
    ArrangeState s;
    s.locked = c->isLocked();
    s.editingBox = c->editor != nullptr;
    c->menu_selectioninfo(&s.info);
    // Widths are fitted by the box, not by the object it holds.
    s.info.fixwidthboxcount = 0;
    for (BoxComponent* bc : c->selectedBoxes)
        if (zgetfn((t_object*)bc->box, gensym("bfixwidth"))) s.info.fixwidthboxcount++;
    return arrangeEnabled(name, s);
}

} // namespace

long arrangeEnabled(t_symbol* name, const ArrangeState& s) {
    const ArrangeCommand* k = find(name);
    if (!k) return -1;
    if (s.locked || s.editingBox) return 0;
    const _pvselinfo& i = s.info;
    switch (k->act) {
    case Act::LineUp: return i.boxcount >= 2 || (i.boxcount == 0 && i.linecount > 0);
    case Act::Align:
    case Act::Connections: return i.boxcount >= 2;
    case Act::Distribute: return i.boxcount >= 3;
    case Act::FitWidth: return i.fixwidthboxcount > 0;
    case Act::Stack: return i.boxcount > 0;
    case Act::Route: return i.linecount > 0;
    case Act::Background:
        return std::strcmp(k->arg, "includebg") == 0 ? i.boxcount > i.backgroundboxcount : i.backgroundboxcount > 0;
    case Act::Flag: {
        std::string what = k->arg;
        if (what == "hide") return i.boxcount > i.hiddenboxcount;
        if (what == "show") return i.hiddenboxcount > 0;
        if (what == "ignoreclick") return i.clickboxcount > 0;
        if (what == "respondtoclick") return i.boxcount > i.clickboxcount;
        if (what == "addtopresentation") return i.boxcount > i.presentationboxcount;
        return i.presentationboxcount > 0;
    }
    }
    return 0;
}

void patcherview_arrange_addcommands(t_class* c) {
    for (const ArrangeCommand& k : kCommands) patcherview_addcommand(c, cmd_arrange, enable_arrange, k.name, 0);
}

} // namespace kelview
