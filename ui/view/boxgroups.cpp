// The outline of a box group on the canvas: a frame around its boxes, faint while none of
// them is selected, strong while one is; it takes no clicks. The group keeps a small
// record of each outline and tells it what to show; the canvas owns the outline itself.
#include "ui/view/overlays.h"
#include "ui/view/view_impl.h"

#include "patcher/jpatcher.h"

#include <algorithm>

namespace kelview {

namespace {

struct OutlineRecord;

class BoxGroupComponent : public BoxScalingComponent {
public:
    BoxGroupComponent(PatcherComponent* o, t_jboxgroup* g, long count, t_atom* boxes)
        : BoxScalingComponent(o, Scale, count, boxes), group(g) {
        setWantsRectangles(false);
        setAllowMoveSizingMode(false);
        hasOwnColour = true;
        setInterceptsMouseClicks(false, false);
        setVisible(false);
    }
    ~BoxGroupComponent() override;
    bool hitTest(int, int) override { return false; }   // clicks reach the boxes inside
    void paint(juce::Graphics& g, const juce::AffineTransform& t) override {
        t_jrgba bg{1, 1, 1, 1};
        jpatcher_get_editing_bgcolor(owner->patcher, &bg);
        colour = juce::Colour::fromFloatRGBA((float)bg.red, (float)bg.green, (float)bg.blue, 1.0f)
                     .contrasting(0.75f)
                     .withAlpha(selected ? 0.75f : 0.25f);
        BoxScalingComponent::paint(g, t);
    }
    void setSelected(bool on) {
        selected = on;
        repaint();
    }
    t_jboxgroup* group;
    OutlineRecord* record = nullptr;
    bool selected = false;
};

// The group's record of an outline: freeing it takes the outline off the canvas.
struct OutlineRecord {
    t_object ob;
    BoxGroupComponent* outline;
    t_object* view;
};

t_class* s_record = nullptr;

void take_off(BoxGroupComponent* c) {
    auto& list = c->owner->groupOutlines;
    auto it = std::find_if(list.begin(), list.end(), [c](const auto& u) { return u.get() == c; });
    if (it != list.end()) list.erase(it);   // deletes it
}

void record_free(OutlineRecord* r) {
    if (BoxGroupComponent* c = r->outline) {
        c->record = nullptr;   // the group is letting go: no word back to it
        r->outline = nullptr;
        take_off(c);
    }
}
void* record_getview(OutlineRecord* r) { return r->view; }
void* record_setboxes(OutlineRecord* r, long count, t_atom* boxes) {
    if (r->outline) {
        r->outline->updateBoxes(count, boxes);
        r->outline->updateComponentBounds();
    }
    return nullptr;
}
void* record_setselected(OutlineRecord* r, long on) {
    if (r->outline) r->outline->setSelected(on != 0);
    return nullptr;
}
void* record_show(OutlineRecord* r) {
    if (r->outline) {
        r->outline->updateComponentBounds();
        r->outline->setVisible(true);
    }
    return nullptr;
}
void* record_hide(OutlineRecord* r) {
    if (r->outline) r->outline->setVisible(false);
    return nullptr;
}

#define RM(fn) ((method)(void (*)(void))(fn))

void* view_makeboxgroupcomponent(t_object* view, t_jboxgroup* g, long count, t_atom* boxes) {
    PatcherComponent* c = view ? canvasOf(view) : nullptr;
    if (!c || !g) return nullptr;
    if (!s_record) {
        s_record = class_new("jboxgroupcomponent", nullptr, RM(record_free), (long)sizeof(OutlineRecord), nullptr, 0);
        class_addmethod(s_record, RM(record_getview), "getview", A_CANT, 0);
        class_addmethod(s_record, RM(record_setboxes), "setboxes", A_CANT, 0);
        class_addmethod(s_record, RM(record_setselected), "setselected", A_CANT, 0);
        class_addmethod(s_record, RM(record_show), "showcomponent", A_CANT, 0);
        class_addmethod(s_record, RM(record_hide), "hidecomponent", A_CANT, 0);
        class_register(gensym("nobox"), s_record);
    }
    auto* r = (OutlineRecord*)object_alloc(s_record);
    if (!r) return nullptr;
    auto outline = std::make_unique<BoxGroupComponent>(c, g, count, boxes);
    r->outline = outline.get();
    r->view = view;
    outline->record = r;
    c->groupOutlines.push_back(std::move(outline));
    return r;
}

BoxGroupComponent::~BoxGroupComponent() {
    // The canvas goes first: the group drops (and frees) its record.
    if (OutlineRecord* r = record) {
        record = nullptr;
        r->outline = nullptr;
        object_method((t_object*)group, gensym("componentnotify"), gensym("free"), r);
    }
}

} // namespace

void updateGroupOutlines(PatcherComponent& canvas) {
    for (auto& o : canvas.groupOutlines) o->updateComponentBounds();
}

void patcherview_boxgroup_addmethods(t_class* c) {
    class_addmethod(c, RM(view_makeboxgroupcomponent), "makeboxgroupcomponent", A_CANT, 0);
}

} // namespace kelview
