// One box on one canvas: its place (the box grown by a margin of 7 units), its
// painting through the box's object with the view's current drawing context, the
// background and frame layers, the inlets and outlets, and the box layer interface.
#include "ui/view/boxinput.h"
#include "ui/view/textfieldcomponent.h"
#include "ui/view/overlays.h"

#include "graphics/jgraphics_juce.h"
#include "kernel/kel_attr.h"
#include "ui/widgets/interface/kel_interface.h"
#include "patcher/kel_textfield.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace kelview {

PaintCounters& counters() {
    static PaintCounters c;
    return c;
}

namespace {

t_symbol* s_bglayer = nullptr;
t_symbol* s_framelayer = nullptr;

bool sameColour(const t_jrgba& a, const t_jrgba& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// The failed object box's look when the colour table has no "object_bogus_color".
const t_jrgba kBogusFill{0.55, 0.16, 0.15, 1}, kBogusBands{0.3, 0.08, 0.07, 1};

t_jrgba namedColour(const char* name, t_jrgba fallback, bool second = false) {
    t_jrgba on = fallback, off = fallback;
    if (jcolor_getcolor(gensym(name), &on, &off) != 0) return fallback;
    return second ? off : on;
}

// Sets the view's drawing context for the length of a paint, on every way out.
struct CurrentContext {
    CurrentContext(t_object* view, t_jgraphics* g) : view(view) { patcherview_set_jgraphics(view, g); }
    ~CurrentContext() { patcherview_set_jgraphics(view, nullptr); }
    t_object* view;
};

} // namespace

BoxComponent::BoxComponent(PatcherComponent& c, t_jbox* b)
    : SelectableComponent(c.zoom), DragRecipient(this), canvas(c), box(b) {
    if (!s_bglayer) {
        s_bglayer = gensym("#bglayer");
        s_framelayer = gensym("#framelayer");
    }
    static t_symbol* const opaque = gensym("opaque");
    if (object_attr_get(b, opaque) && object_attr_getchar(b, opaque)) setOpaque(true);
    updateImageBuffer();
    getProperties().set("selected", 0);
    getProperties().set("BoxComponent", 1);
    setInterceptsMouseClicks(true, true);
    makeInputListeners();
    makeTextfieldComponent();
}

t_object* BoxComponent::getDragReference() { return canvas.view; }

BoxComponent::~BoxComponent() {
    // The text of a box that goes is not entered: the canvas forgets the typing.
    if (canvas.editBox == box) {
        canvas.completion.reset();
        canvas.editBox = nullptr;
        canvas.editor = nullptr;
        canvas.editBoxIsNew = false;
    }
    invalidateFrame();
    for (auto& [name, layer] : layers) delete layer;
    layers.clear();
    static t_symbol* const freeview = gensym("freepatcherview");
    if (canvas.view)
        if (method m = zgetfn((t_object*)box, freeview)) ((void* (*)(t_jbox*, t_object*))m)(box, canvas.view);
}

t_rect BoxComponent::boxRect() const {
    t_rect r{0, 0, 0, 0};
    jbox_get_rect_for_view(box, canvas.view, &r);
    // An object box being typed keeps its text until Return, so only the view grows to show
    // what is typed so far; the box takes its width from the text when the typing ends.
    if (textfieldComponent && textfieldComponent->editWhenUnlocked && textfieldComponent->editor) {
        const TextfieldTextEditor& ed = *textfieldComponent->editor;
        double widest = 0;
        juce::StringArray lines = juce::StringArray::fromLines(ed.getText());
        for (const juce::String& line : lines) widest = std::max(widest, (double)ed.getFont().getStringWidthFloat(line));
        double ml = 0, mt = 0, mr = 0, mb = 0;
        textfield_get_textmargins(jbox_get_textfield(box), &ml, &mt, &mr, &mb);
        double want = std::ceil(widest) + ml + mr + 4;
        // With the width fixed to the text, the box stops 5 short of the view's right edge
        // and the text wraps there, its height following; it never narrows while typed.
        double limit = textfieldComponent->fixesWidthWhileTyping() && canvas.view
                           ? jbox_maxonscreenwidth_forview((t_object*)box, canvas.view)
                           : want;
        double width = std::max(r.width, std::min(want, limit));
        if (width < want) {
            double field = width - ml - std::max(0.0, mr - 3);   // the field's width, as laid out below
            r.height = std::max(r.height, std::ceil(textfieldComponent->typedTextHeight(field) - 0.0001) + mt + mb);
        }
        r.width = width;
    }
    return r;
}

void BoxComponent::getBoundsCanvasRelative(double& x, double& y, double& w, double& h) {
    t_rect r = boxRect();
    x = r.x - kMargin, y = r.y - kMargin, w = r.width + 2 * kMargin, h = r.height + 2 * kMargin;
}

juce::Rectangle<double> BoxComponent::getBoundsCanvasRelative() {
    double x, y, w, h;
    getBoundsCanvasRelative(x, y, w, h);
    return {x, y, w, h};
}
juce::Point<double> BoxComponent::eventToCanvas(const juce::MouseEvent& e) {
    double x, y;
    canvas.componentPositionToCanvas(e.eventComponent, e.x, e.y, x, y);
    return {x, y};
}
juce::Point<int> BoxComponent::canvasToScreen(juce::Point<double> p) {
    int sx, sy;
    canvas.canvasToScreen(p.x, p.y, sx, sy);
    return {sx, sy};
}

int BoxComponent::getMarginForScreen() const { return juce::roundToInt(kMargin * zoomController.zoomFactor); }


void BoxComponent::resized() {
    KEL_UI_EVENT(Async);
    updateImageBuffer();
    invalidateFrame();
    placeContainedComponent();
    if (textfieldComponent) textfieldComponent->updateComponentBounds();
    placeProgress();
}

// Boxes that ask for it are buffered to an image by the toolkit, up to zoom 4.
void BoxComponent::updateImageBuffer() {
    static t_symbol* const useimagebuffer = gensym("useimagebuffer");
    bool want = object_attr_get(box, useimagebuffer) && object_attr_getchar(box, useimagebuffer) && zoomController.zoomFactor <= 4;
    if (want != (getCachedComponentImage() != nullptr)) setBufferedToImage(want);
}

void BoxComponent::drawParams(t_jboxdrawparams& p) {
    static t_symbol* const getdrawparams = gensym("getdrawparams");
    static t_symbol* const bgcolor = gensym("bgcolor");
    jbox_getdrawparams(box, canvas.view, &p);
    if (method m = zgetfn((t_object*)box, getdrawparams))
        ((void* (*)(t_jbox*, t_object*, t_jboxdrawparams*))m)(box, canvas.view, &p);
    else if (jbox_get_textfield(box)) {
        // Text boxes that paint nothing of their own: their "bgcolor", else a light fill, and a border.
        static t_symbol* const paintsym = gensym("paint");
        t_jrgba c{1, 1, 1, 1};
        if (object_attr_get(box, bgcolor)) object_attr_getjrgba(box, bgcolor, &c);
        if (!zgetfn((t_object*)box, paintsym)) {
            if (p.d_boxfillcolor.alpha == 0) p.d_boxfillcolor = c;
            if (p.d_borderthickness == 0) p.d_borderthickness = 1;
        }
    }
    // An object box whose class could not be made is filled in the failed box's colour.
    if (jbox_get_creation_failed(box)) p.d_boxfillcolor = namedColour("object_bogus_color", kBogusFill);
}

// An object box's bands: as high as its text's top and bottom margins (one less when
// more than 4), in its "color", or in the second colour of "object_bogus_color" when its
// class could not be made.
BoxComponent::Bands BoxComponent::bands() const {
    Bands b;
    static t_symbol* const newobj = gensym("newobj");
    static t_symbol* const color = gensym("color");
    bool failed = jbox_get_creation_failed(box);
    if (!failed && object_classname((t_object*)box) != newobj) return b;
    t_object* tf = jbox_get_textfield(box);
    double ml = 0, mt = 4, mr = 0, mb = 4;
    if (tf) textfield_get_textmargins(tf, &ml, &mt, &mr, &mb);
    b.top = mt > 4 ? mt - 1 : mt;
    b.bottom = mb > 4 ? mb - 1 : mb;
    if (failed) b.colour = namedColour("object_bogus_color", kBogusBands, true);
    else object_attr_getjrgba(box, color, &b.colour);
    return b;
}

void BoxComponent::paint(juce::Graphics& gr, const juce::AffineTransform& t) {
    counters().boxPaints++;
    t_rect r = boxRect();
    double w = r.width, h = r.height;
    int m = getMarginForScreen();
    juce::AffineTransform xf = t.translated((float)m, (float)m);
    t_jgraphics* g = jgraphics_create_internal(&gr, &xf, w + 2 * kMargin, h + 2 * kMargin);
    if (!g) return;
    // Destroyed on every way out, also when the object's paint frees the box.
    std::unique_ptr<t_jgraphics, void (*)(t_jgraphics*)> owned(g, jgraphics_destroy);
    t_object* view = canvas.view;
    juce::Component::SafePointer<BoxComponent> self(this);
    {
        CurrentContext current(view, g);
        t_jboxdrawparams p{};
        drawParams(p);
        // Text of boxes that keep it in a text field; with nothing painted over it, it is cached with the background.
        static t_symbol* const paintsym = gensym("paint");
        t_object* tf = jbox_get_textfield(box);
        method pm = zgetfn((t_object*)box, paintsym);
        bool textInLayer = tf && !pm && p.d_boxfillcolor.alpha > 0;
        auto paintText = [&](t_jgraphics* into) {
            double ml = 0, mt = 0, mr = 0, mb = 0;
            textfield_get_textmargins(tf, &ml, &mt, &mr, &mb);
            patcherview_set_jgraphics(view, into);
            jgraphics_save(into);
            jgraphics_translate(into, ml, mt);
            textfield_paint((t_textfield*)tf, view);
            jgraphics_restore(into);
            patcherview_set_jgraphics(view, g);
        };
        const bool framed = p.d_borderthickness > 0 && p.d_bordercolor.alpha > 0;
        const bool frameChanged = !sameColour(p.d_bordercolor, frameParams.d_bordercolor) ||
                                  p.d_borderthickness != frameParams.d_borderthickness ||
                                  p.d_cornersize != frameParams.d_cornersize;
        // With nothing painted between them, the frame is drawn into the background's layer:
        // one picture to paste instead of two (the frame's is mostly transparent, and pasting
        // costs by the pixel).
        const bool frameInBackground = framed && p.d_boxfillcolor.alpha > 0 && !pm && (!tf || textInLayer);
        if (frameInBackground != frameInBackgroundBefore) {
            invalidateFrame();
            if (frameInBackground) removeLayer(s_framelayer);
            frameInBackgroundBefore = frameInBackground;
        }
        // Background, through its layer.
        if (p.d_boxfillcolor.alpha > 0) {
            Bands bd = bands();
            if (!sameColour(p.d_boxfillcolor, bgParams.d_boxfillcolor) || p.d_cornersize != bgParams.d_cornersize ||
                !(bd == bgBands) || (frameInBackground && frameChanged)) {
                invalidateLayer(s_bglayer);
                bgParams = p;
                bgBands = bd;
                if (frameInBackground) frameParams = p;
            }
            if (t_jgraphics* lg = jbox_start_layer((t_object*)box, view, s_bglayer, w + 2 * kMargin, h + 2 * kMargin)) {
                double th = p.d_borderthickness;
                jgraphics_translate(lg, kMargin, kMargin);
                jgraphics_rectangle_rounded(lg, th / 2, th / 2, w - th, h - th, p.d_cornersize, p.d_cornersize);
                jgraphics_set_source_jrgba(lg, &p.d_boxfillcolor);
                jgraphics_fill(lg);
                // Each band is the fill's outline cut to the band, so the corners stay round.
                double top = std::min(bd.top, h / 2), bottom = std::min(bd.bottom, h / 2);
                for (double band : {top, -bottom}) {
                    if (bd.colour.alpha <= 0 || band == 0) continue;
                    jgraphics_save(lg);
                    jgraphics_clip(lg, 0, band > 0 ? 0 : h + band, w, std::abs(band));
                    jgraphics_rectangle_rounded(lg, th / 2, th / 2, w - th, h - th, p.d_cornersize, p.d_cornersize);
                    jgraphics_set_source_jrgba(lg, &bd.colour);
                    jgraphics_fill(lg);
                    jgraphics_restore(lg);
                }
                if (textInLayer) paintText(lg);
                if (frameInBackground) paintFrame(lg, p, w, h);
                jbox_end_layer((t_object*)box, view, s_bglayer);
            }
            jbox_paint_layer((t_object*)box, view, s_bglayer, -kMargin, -kMargin);
        }
        // The object paints itself; a failing paint costs one console error and leaves the rest drawn.
        if (pm) {
            jgraphics_save(g);
            // The margin belongs to the canvas (frame, ports): an object paints only its rectangle.
            jgraphics_clip(g, 0, 0, w, h);
            try {
                ((void* (*)(t_jbox*, t_object*))pm)(box, view);
            } catch (const std::exception& e) {
                if (!self) return;
                if (!paintFailedReported) object_error((t_object*)box, "paint failed: %s", e.what());
                paintFailedReported = true;
            } catch (...) {
                if (!self) return;
                if (!paintFailedReported) object_error((t_object*)box, "paint failed");
                paintFailedReported = true;
            }
            if (!self) return;
            jgraphics_restore(g);
        }
        if (tf && !textInLayer) paintText(g);
        // Frame, unless the background's layer holds it.
        if (!frameInBackground) {
            if (frameChanged) {
                invalidateLayer(s_framelayer);
                frameParams = p;
            }
            if (framed) {
                if (t_jgraphics* lg = jbox_start_layer((t_object*)box, view, s_framelayer, w + 2 * kMargin, h + 2 * kMargin)) {
                    jgraphics_translate(lg, kMargin, kMargin);
                    paintFrame(lg, p, w, h);
                    jbox_end_layer((t_object*)box, view, s_framelayer);
                }
                jbox_paint_layer((t_object*)box, view, s_framelayer, -kMargin, -kMargin);
            } else {
                paintFrame(g, p, w, h);
            }
        }
        if (tint.getAlpha() != 0) {
            t_jrgba tc = jrgba_from_juce_color(tint);
            jgraphics_rectangle_rounded(g, 0, 0, w, h, p.d_cornersize, p.d_cornersize);
            jgraphics_set_source_jrgba(g, &tc);
            jgraphics_fill(g);
        }
    }
}

// Border, inlets and outlets in box coordinates.
void BoxComponent::paintFrame(t_jgraphics* g, const t_jboxdrawparams& p, double w, double h) {
    double th = p.d_borderthickness;
    if (th > 0 && p.d_bordercolor.alpha > 0) {
        jgraphics_rectangle_rounded(g, th / 2, th / 2, w - th, h - th, p.d_cornersize, p.d_cornersize);
        jgraphics_set_source_jrgba(g, &p.d_bordercolor);
        jgraphics_set_line_width(g, std::abs(th));
        jgraphics_stroke(g);
    }
    bool locked = canvas.isLocked(), presentation = canvas.isPresentation();
    // A box that shows nothing of its own is outlined faintly while unlocked: seen, and clicked.
    static t_symbol* const outlined = gensym("outlinedunlocked");
    if (!locked && !(th > 0 && p.d_bordercolor.alpha > 0))
        if (method m = zgetfn((t_object*)box, outlined); m && ((void* (*)(t_jbox*))m)(box)) {
            t_jrgba oc = namedColour("patcher_outline_unlocked", t_jrgba{0.45, 0.45, 0.45, 0.6});
            jgraphics_rectangle(g, 0.5, 0.5, w - 1, h - 1);
            jgraphics_set_source_jrgba(g, &oc);
            jgraphics_set_line_width(g, 1);
            jgraphics_stroke(g);
        }
    bool hilited = hilitedInlet >= 0 || hilitedOutlet >= 0;
    bool showFull = canvas.portsShowFull(*this);
    // A class may ask for its ports in a locked patcher too; a box that behaves as locked
    // while unselected shows them only while hovered, inspected or highlighted.
    const bool ioLocked = box->drawiolocked != 0;
    bool drawUnconnected = !locked || ioLocked;
    const bool selected = canvas.isBoxSelected(this);
    if (drawUnconnected && canvas.getAutoLockUnselected(box) && !selected && !editHover && !inspectorButtonAttached && !hilited)
        drawUnconnected = false;
    if (!presentation && (drawUnconnected || hilited)) paintPorts(g, showFull, drawUnconnected, hilited || ioLocked);
    if (!locked && !presentation && !selected && jbox_get_presentation(box)) {
        t_jrgba pf = namedColour("presentation_frame", t_jrgba{1, 0.6, 0.8, 0.4});
        jgraphics_rectangle_rounded(g, 0, 0, w, h, p.d_cornersize, p.d_cornersize);
        jgraphics_set_source_jrgba(g, &pf);
        jgraphics_set_line_width(g, 5);
        jgraphics_stroke(g);
    }
}

// Inlets and outlets: full under the mouse or highlighted, else half; unconnected ones only when asked.
void BoxComponent::paintPorts(t_jgraphics* g, bool showFull, bool drawUnconnected, bool unconnectedAsHovered) {
    bool hilited = hilitedInlet >= 0 || hilitedOutlet >= 0;
    bool half = !showFull && !hilited;
    const PortColours pc = port_colours();
    const t_jrgba &inner = pc.inner, &hot = pc.hot, &cool = pc.cool, &outc = pc.outlet;
    // The ports sit on an object box's bands, else on its fill.
    t_jrgba bg{1, 1, 1, 1};
    static t_symbol* const bgcolor = gensym("bgcolor");
    if (const Bands bd = bands(); bd.colour.alpha > 0 && bd.top > 0) bg = bd.colour;
    else if (object_attr_get(box, bgcolor)) object_attr_getjrgba(box, bgcolor, &bg);
    const UnconnectedPort ports = unconnected_port_colours(bg);
    const t_jrgba &unconnected = ports.hovered, &contrast = ports.resting;
    auto shape = [&](t_rect r, bool outlet, bool halfShape) {
        jgraphics_new_path(g);
        if (!halfShape) {
            jgraphics_ellipse(g, r.x, r.y, r.width, r.height);
            return;
        }
        double cx = r.x + r.width / 2, cy = r.y + r.height / 2, rad = r.width / 2;
        if (outlet) {
            jgraphics_arc(g, cx, cy, rad, M_PI, 2 * M_PI);
            jgraphics_close_path(g);
        } else {
            jgraphics_arc(g, cx, cy, rad, 0, M_PI);
            jgraphics_close_path(g);
        }
    };
    // While typing has made the box taller than its rectangle, the outlets keep to its bottom.
    double grown = 0;
    if (textfieldComponent && textfieldComponent->editor) {
        t_rect kept{0, 0, 0, 0};
        jbox_get_rect_for_view(box, canvas.view, &kept);
        grown = std::max(0.0, boxRect().height - kept.height);
    }
    for (int outlet = 0; outlet < 2; outlet++) {
        for (long i = 0; i < 4096; i++) {
            t_rect r;
            double value = 0;
            if (jbox_ioplacement(box, canvas.view, i, &r, &value, outlet) != 0) break;
            if (outlet) r.y += grown;
            bool isHilited = (outlet ? hilitedOutlet : hilitedInlet) == i;
            bool cold = false;
            if (!outlet) {
                char text[512] = "", coldflag = 0;
                assist_getstring(box, 1, i, text, &coldflag);
                cold = coldflag != 0;
            }
            const t_jrgba& main = outlet ? outc : (cold ? cool : hot);
            bool connected = jbox_io_isconnected(box, i, outlet) != 0;
            if (isHilited) {
                t_rect e = canvas.getZoomFactor() > 1.5 ? t_rect{r.x, r.y + 0.5, 7, 7} : t_rect{r.x - 2, r.y - 1.5, 11, 11};
                shape(e, outlet, false);
                jgraphics_set_source_jrgba(g, &main);
                jgraphics_fill(g);
                double s = canvas.getZoomFactor() > 1.5 ? 1 : 2;
                shape(t_rect{e.x + s, e.y + s, e.width - 2 * s, e.height - 2 * s}, outlet, false);
                jgraphics_set_source_jrgba(g, &inner);
                jgraphics_fill(g);
            } else if (connected) {
                t_rect e{r.x, r.y + 0.5, 7, 7};
                shape(e, outlet, half);
                jgraphics_set_source_jrgba(g, &main);
                jgraphics_fill(g);
                shape(t_rect{e.x + 1, e.y + 1, e.width - 2, e.height - 2}, outlet, half);
                jgraphics_set_source_jrgba(g, &inner);
                jgraphics_fill(g);
            } else if (drawUnconnected) {
                const t_jrgba& c = (showFull || unconnectedAsHovered) ? unconnected : contrast;
                shape(t_rect{r.x, r.y + 0.5, 7, 7}, outlet, half);
                jgraphics_set_source_jrgba(g, &c);
                jgraphics_fill(g);
            }
        }
    }
}

PortColours port_colours() {
    return {namedColour("patcher_hot_inlet", t_jrgba{0.67, 0.84, 0.23, 1}),
            namedColour("patcher_cool_inlet", t_jrgba{0.34, 0.73, 0.83, 1}),
            namedColour("patcher_outlet", t_jrgba{0.96, 0.73, 0.2, 1}),
            namedColour("toolbar_background_active", t_jrgba{0.2, 0.2, 0.2, 1})};
}

UnconnectedPort unconnected_port_colours(const t_jrgba& fill) {
    return {jgraphics_jrgba_contrasting(&fill, 0.5), namedColour("patcher_io_unconnected", t_jrgba{0.5, 0.5, 0.5, 1})};
}

void BoxComponent::notify_locked(bool locked) {
    notify_canhilite(locked);
    invalidateFrame();
    placeContainedComponent();
    static t_symbol* const nl = gensym("patcherview_notify_locked");
    juce::Component::SafePointer<BoxComponent> self(this);
    if (method m = zgetfn((t_object*)box, nl)) ((void* (*)(t_jbox*, t_object*))m)(box, canvas.view);
    if (!self || !textfieldComponent || doesDisplayPatcherView()) return;
    // Locking enters what was typed; a field that edits on a click takes clicks only when locked.
    if (locked && isEditing()) endEdit();
    if (self && textfieldComponent) textfieldComponent->updateMouseInterception();
}

void BoxComponent::notify_presentation_rect() {
    invalidateFrame();
    notify_rect();
}

void BoxComponent::notify_rect() {
    updateComponentBounds();
    setVisible(!jbox_hiddenforview(box, canvas.view));
}

// The text lies in the background layer of text boxes.
void BoxComponent::notify_textchanged() {
    invalidateFrame();
    repaint();
}

void BoxComponent::notify_presentation() {
    static t_symbol* const np = gensym("patcherview_notify_presentation");
    if (method m = zgetfn((t_object*)box, np)) ((void* (*)(t_jbox*, t_object*))m)(box, canvas.view);
    setVisible(!jbox_hiddenforview(box, canvas.view));
    setAlpha(1.0f);
    invalidateFrame();
    repaint();
}

bool PatcherComponent::portsShowFull(const BoxComponent& bc) const {
    return bc.mouseOver && !getAutoLockUnselected() && pendingLines.empty() && !gesture.movingBoxes;
}

void PatcherComponent::hoveredPortsChanged() {
    for (auto& [b, bc] : boxComponentTable)
        if (bc->mouseOver) {
            bc->invalidateFrame();
            bc->repaint();
        }
}

// Only the frames of boxes that behave as locked while unselected, or that belong to the
// presentation, show whether they are selected or hovered.
void BoxComponent::selectionLookChanged() {
    if (canvas.getAutoLockUnselected(box) || jbox_get_presentation(box)) invalidateFrame();
}

void BoxComponent::invalidateFrame() {
    invalidateLayer(s_framelayer);
    invalidateLayer(s_bglayer);
}

// Only what lies inside the box's border changed: the border and the margin around it stay.
void BoxComponent::repaintCanvasInset(double inset) {
    int border = (int)(zoomController.zoomFactor * inset) + getMarginForScreen();
    juce::Rectangle<int> inner = getLocalBounds().reduced(border);
    if (!inner.isEmpty()) repaint(inner);
}

void BoxComponent::setHilitedInletOutlet(long index, bool isOutlet) {
    if (isOutlet) hilitedOutlet = index;
    else hilitedInlet = index;
    invalidateFrame();
    repaint();
}

BoxLayer* BoxComponent::getLayer(t_symbol* name, bool create) {
    if (!name) return nullptr;
    auto it = layers.find(name);
    if (it != layers.end()) return it->second;
    if (!create) return nullptr;
    BoxLayer* l = new BoxLayer(*this, name);
    layers[name] = l;
    return l;
}
t_kel_err BoxComponent::removeLayer(t_symbol* name) {
    auto it = layers.find(name);
    if (it == layers.end()) return -1;
    delete it->second;
    layers.erase(it);
    return 0;
}
t_kel_err BoxComponent::invalidateLayer(t_symbol* name) {
    auto it = layers.find(name);
    if (it == layers.end()) return -1;
    it->second->stale = true;
    return 0;
}
void BoxComponent::invalidateAllLayers() {
    for (auto& [name, l] : layers) l->stale = true;
}

} // namespace kelview

namespace {
// The kernel object of a layer: it outlives nothing, the layer frees it.
struct t_boxlayer {
    t_object ob;
    kelview::BoxLayer* layer;
};
t_class* s_boxlayer_class = nullptr;
void boxlayer_invalidate(t_boxlayer* x) {
    if (x->layer) x->layer->stale = true;
}
} // namespace

namespace kelview {

BoxLayer::BoxLayer(BoxComponent& o, t_symbol* n) : owner(o), name(n) {
    boxlayer_initclass();
    if (auto* x = (t_boxlayer*)object_alloc(s_boxlayer_class)) {
        x->layer = this;
        object = (t_object*)x;
    }
}

BoxLayer::~BoxLayer() {
    releaseSurface();
    if (object) {
        ((t_boxlayer*)object)->layer = nullptr;
        object_free(object);
    }
}
void BoxLayer::releaseSurface() {
    if (open) jgraphics_destroy(open);
    open = nullptr;
    if (surface) {
        owner.canvas.layerReleased(this);
        jgraphics_surface_destroy(surface);
    }
    surface = nullptr;
    bytes = 0;
    stale = true;
}

// ---- patch cords ----

PatchlineComponent::PatchlineComponent(PatcherComponent& c, t_jpatchline* l) : SelectableComponent(c.zoom), canvas(c), line(l) {
    setInterceptsMouseClicks(false, false);
    updateBadge();
}

void PatchlineComponent::getBoundsCanvasRelative(double& x, double& y, double& w, double& h) {
    t_rect r{0, 0, 0, 0};
    jpatchline_getbounds(line, &r);
    // Room for the stroke width and rounding on every side.
    x = r.x - 4, y = r.y - 4, w = r.width + 8, h = r.height + 8;
}

void PatchlineComponent::paint(juce::Graphics& gr, const juce::AffineTransform& t) {
    double x, y, w, h;
    getBoundsCanvasRelative(x, y, w, h);
    // The cord paints in canvas coordinates: scale, then move the world origin to this component's.
    juce::AffineTransform xf = t.followedBy(juce::AffineTransform::translation(
        (float)(zoomController.worldOffsetX - getX()), (float)(zoomController.worldOffsetY - getY())));
    // Into the cord layer's picture drawn whole, the cord's solid fills go straight in and
    // are kept: after a scroll they are put down again without tracing the cord.
    auto* layer = dynamic_cast<PatcherLayerComponent*>(getParentComponent());
    const PatcherLayerComponent::DirectPicture* direct = layer ? layer->direct : nullptr;
    if (direct && (direct->g != &gr || getAlpha() < 1.0f || isTransformed() || getComponentEffect())) direct = nullptr;
    const bool selected = isSelected();
    kelgfx::FillRecorder recorder;
    if (direct) {
        recorder.image = direct->image;
        recorder.origin = direct->origin + getPosition();
        recorder.clip = gr.getClipBounds() + recorder.origin;
        if (kept && kept->bounds == getBounds() && kept->transform == xf && kept->selected == selected &&
            kept->mouseOver == mouseOver) {
            kelgfx::drawFills(kept->fills.data(), kept->fills.size(), recorder.image, recorder.origin, recorder.clip);
            return;
        }
    }
    kept.reset();
    t_jgraphics* g = jgraphics_create_internal(&gr, &xf, x + w, y + h);
    if (!g) return;
    {
        // The recorder lives on this stack: the surface forgets it however the paint ends.
        struct Recording {
            t_jsurface* target;
            ~Recording() { target->recorder = nullptr; }
        } recording{jgraphics_get_target(g)};
        if (direct) recording.target->recorder = &recorder;
        CurrentContext current(canvas.view, g);
        static t_symbol* const paintsym = gensym("paint");
        object_method(line, paintsym, canvas.view, (void*)(long)selected, (void*)(long)mouseOver);
    }
    jgraphics_destroy(g);
    // A cord of more lines than several screens' height is drawn anew each time instead.
    constexpr long kMaxKeptRows = 16384;
    if (direct && !recorder.spoiled && recorder.rows <= kMaxKeptRows)
        kept.reset(new KeptDrawing{std::move(recorder.fills), getBounds(), xf, selected, mouseOver});
}

bool PatchlineComponent::hitsCanvasPoint(double x, double y, long* segment) const {
    // A square of whole pixels round the point: 3.5 pixels a unit of zoom, rounded (ties to
    // even), at least one; its corner half of it (rounded down) before the point.
    double z = zoomController.zoomFactor > 0 ? zoomController.zoomFactor : 1;
    double d = std::max(1.0, std::nearbyint(3.5 * z));
    double before = std::floor(d / 2) / z, side = d / z;
    long s = 0;
    bool hit = jpatchline_hittest(line, x - before, y - before, side, side, &s) == 0 && s >= 0;
    if (hit && segment) *segment = s;
    return hit;
}

void PatchlineComponent::setMouseIsOver(bool on) {
    if (mouseOver == on) return;
    mouseOver = on;
    updateTemporaryBadge(false);
    repaint();
}

} // namespace kelview

// ---- the box layer interface ----

using namespace kelview;

namespace {

BoxLayer* layer_of(t_object* box, t_object* view, t_symbol* name, bool create) {
    if (!box || !view || !name || !isView(view) || !asView(view)->canvas) return nullptr;
    BoxComponent* bc = asView(view)->canvas->boxComponentFromBox((t_jbox*)box);
    return bc ? bc->getLayer(name, create) : nullptr;
}

double device_scale(t_object* view) {
    double s = 1;
    static t_symbol* const gds = gensym("getdevicescalefactor");
    if (zgetfn(view, gds)) object_method(view, gds, &s);
    return s > 0 ? s : 1;
}

template <class F>
t_kel_err each_view(t_object* box, t_object* view, F&& fn) {
    if (view) return fn(view);
    t_jpatcher* p = box ? jbox_get_patcher((t_jbox*)box) : nullptr;
    t_kel_err last = -1;
    for (t_object* v = p ? jpatcher_get_firstview(p) : nullptr; v; v = patcherview_get_nextview(v)) last = fn(v);
    return last;
}

} // namespace

KEL_API void boxlayer_initclass(void) {
    // The layers live in the box components; the class names them for objects that ask.
    if (s_boxlayer_class) return;
    s_boxlayer_class = class_new("boxlayer", nullptr, nullptr, sizeof(t_boxlayer), nullptr, 0);
    class_addmethod(s_boxlayer_class, (method)boxlayer_invalidate, "invalidate", A_NOTHING, 0);
    class_register(gensym("nobox"), s_boxlayer_class);
}

KEL_API t_object* jbox_get_layer(t_object* box, t_object* view, t_symbol* name) {
    BoxLayer* l = layer_of(box, view, name, true);
    return l ? l->object : nullptr;
}

KEL_API t_jgraphics* jbox_start_layer(t_object* box, t_object* view, t_symbol* name, double width, double height) {
    BoxLayer* l = layer_of(box, view, name, true);
    if (!l) return nullptr;
    double scale = device_scale(view);
    if (width == 0 || height == 0) {
        t_rect r{0, 0, 0, 0};
        jbox_get_rect_for_view((t_jbox*)box, view, &r);
        if (width == 0) width = r.width;
        if (height == 0) height = r.height;
    }
    l->zoomAtStart = patcherview_get_zoomfactor(view);
    l->effectiveZoom = std::min(l->zoomAtStart, 4.0);
    l->scale = scale;
    long pw = (long)(width * l->effectiveZoom * scale), ph = (long)(height * l->effectiveZoom * scale);
    PatcherComponent& canvas = l->owner.canvas;
    if (!l->stale && l->surface && l->pixelWidth == pw && l->pixelHeight == ph) {
        canvas.layerPainted(l);
        return nullptr;
    }
    l->releaseSurface();
    if (pw <= 0 || ph <= 0) return nullptr;
    l->surface = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, pw, ph);
    if (!l->surface) return nullptr;
    l->width = width, l->height = height;
    l->pixelWidth = pw, l->pixelHeight = ph;
    l->cropX = l->cropY = 0;
    l->stale = false;
    l->bytes = (std::size_t)pw * (std::size_t)ph * 4;
    canvas.layerAllocated(l);
    l->open = jgraphics_create_zoomed(l->surface, l->effectiveZoom * scale);
    counters().layerRenders++;
    return l->open;
}

KEL_API t_kel_err jbox_end_layer(t_object* box, t_object* view, t_symbol* name) {
    BoxLayer* l = layer_of(box, view, name, false);
    if (!l || !l->open) return -1;
    jgraphics_destroy(l->open);
    l->open = nullptr;
    // Keep only the drawn part: most of a layer is its transparent margin, and pasting costs by the pixel.
    juce::Image& img = l->surface->image;
    juce::Rectangle<int> used;
    {
        juce::Image::BitmapData bits(img, juce::Image::BitmapData::readOnly);
        int x0 = bits.width, y0 = bits.height, x1 = -1, y1 = -1;
        for (int y = 0; y < bits.height; y++) {
            const uint8_t* row = bits.getLinePointer(y);
            for (int x = 0; x < bits.width; x++)
                if (row[x * bits.pixelStride + juce::PixelARGB::indexA] != 0) {
                    x0 = std::min(x0, x), x1 = std::max(x1, x);
                    y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
        }
        if (x1 >= 0) used = juce::Rectangle<int>(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    }
    if (used.isEmpty()) used = juce::Rectangle<int>(0, 0, 1, 1);
    if (used != img.getBounds()) {
        img = img.getClippedImage(used).createCopy();
        l->cropX = used.getX(), l->cropY = used.getY();
    }
    return 0;
}

KEL_API t_kel_err jbox_paint_layer(t_object* box, t_object* view, t_symbol* name, double x, double y) {
    BoxLayer* l = layer_of(box, view, name, false);
    t_jgraphics* g = view ? patcherview_get_jgraphics(view) : nullptr;
    if (!l || !l->surface || !g) return -1;
    l->owner.canvas.layerPainted(l);
    double k = l->effectiveZoom * l->scale;   // layer pixels per canvas unit
    double dx = x + l->cropX / k, dy = y + l->cropY / k;
    double cw = (double)jgraphics_image_surface_get_width(l->surface), ch = (double)jgraphics_image_surface_get_height(l->surface);
    if (l->effectiveZoom == l->zoomAtStart && l->scale == 1) {
        jgraphics_translate(g, dx, dy);
        jgraphics_image_surface_draw_fast(g, l->surface);
        jgraphics_translate(g, -dx, -dy);
    } else {
        jgraphics_image_surface_draw(g, l->surface, t_rect{0, 0, cw, ch}, t_rect{dx, dy, cw / k, ch / k});
    }
    return 0;
}

KEL_API t_kel_err jbox_invalidate_layer(t_object* box, t_object* view, t_symbol* name) {
    return each_view(box, view, [&](t_object* v) -> t_kel_err {
        if (!isView(v) || !asView(v)->canvas) return -1;
        BoxComponent* bc = asView(v)->canvas->boxComponentFromBox((t_jbox*)box);
        if (!bc) return -1;
        if (!name) {
            bc->invalidateAllLayers();
            return 0;
        }
        return bc->invalidateLayer(name);
    });
}

KEL_API t_kel_err jbox_remove_layer(t_object* box, t_object* view, t_symbol* name) {
    return each_view(box, view, [&](t_object* v) -> t_kel_err {
        if (!isView(v) || !asView(v)->canvas) return -1;
        BoxComponent* bc = asView(v)->canvas->boxComponentFromBox((t_jbox*)box);
        return bc ? bc->removeLayer(name) : -1;
    });
}

KEL_API long jbox_is_selected_in_view(t_jbox* box, t_object* view) {
    if (!box || !view || !isView(view) || asView(view)->locked || !asView(view)->canvas) return 0;
    // A box the format palette works on is not treated as selected.
    static t_symbol* const istarget = gensym("formatpalette_istarget");
    if (method m = zgetfn(view, istarget); m && ((long (*)(t_object*, t_jbox*))m)(view, box)) return 0;
    BoxComponent* bc = asView(view)->canvas->boxComponentFromBox(box);
    return bc && (int)bc->getProperties()["selected"] != 0;
}
