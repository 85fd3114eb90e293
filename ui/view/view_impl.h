// The canvas and its components, shared by the files of the view.
#pragma once

#include "ui/view/kel_mousegesture.h"
#include "ui/view/kel_patcherview.h"
#include "ui/view/kel_uievent.h"

#include "graphics/jgraphics.h"
#include "graphics/jgraphics_juce.h"
#include "ui/widgets/interaction/kel_dragrecipient.h"
#include "ui/widgets/menus/kel_circularmenu.h"
#include "patcher/kel_boxsizing.h"
#include "sched/kel_qelem.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

typedef struct _jrgb t_jrgb;

namespace kelbubbles {
class BubbleTimer;
}

namespace kelview {

class PatcherComponent;
class PatcherComponentListener;

// What the selection holds, counted for the menus' enabling (fields in this order).
struct _pvselinfo {
    int64_t boxcount, linecount, hiddenboxcount, hiddenlinecount, clickboxcount, ignoreclickboxcount, backgroundboxcount,
        colorboxcount, reserved, infoboxcount, fixwidthboxcount, patcherboxcount, presentationboxcount, wiretapcount,
        wiretapbit0count, wiretapbit1count, wiretapflaggedcount, sameclass, editing, midpointlinecount, disabledlinecount,
        signallinecount, dblclickboxcount;
};

// The view's record.
struct View {
    t_object ob;
    void* obex;
    t_jpatcher* patcher;
    t_object* owner;
    t_object* window;
    t_atom_long ownswindow;
    PatcherComponent* canvas;
    void* frame;
    t_symbol* title;
    char visible, locked, autolockunselected, operateselected, unlockedinteraction, presentation, ismappingenabled,
        enablehscroll, enablevscroll, listwindow, grid, gridsnap, snaptoobjects, toolbarvisible, active, beingfreed,
        showcpuusage, fitinwindow, overridelockedcommandenable;
    char consolehasnews, consolehaserrors;   // what the console window last told the view
    t_sysqelem* commandupdate;               // refreshes the toolbars and the menus once, later
    t_symbol* toolbarid;
    t_object* keydelegate;
    t_object* findmaster;
    struct ViewFind* find;    // the find bar's search and results (find.cpp); owned
    t_object* captionowner;   // gives the toolbar captions when it answers "caption"; not owned
    t_atom_long drawerwidth;
    double minimumviewspan[4];
    t_object* explorertarget;   // a box an explorer shows as its target; watched, not owned
    // The selection summary the menus' enablers read, filled at most once per event.
    t_atom_long selectioninfostamp;
    _pvselinfo selectioninfo;
    t_object* mapping_ctx_box;   // the box of the mapping context menu while it is shown
};

inline View* asView(t_object* o) { return (View*)o; }
// A window an object made for itself (its view has an owner) shows a patcher that is no
// document: Save and Save As are disabled there and write nothing.
// A window made by an object saves what that object writes ("saveto"), else nothing.
inline t_object* view_saving_owner(t_object* view) {
    t_object* o = view ? asView(view)->owner : nullptr;
    return o && object_valid(o) && zgetfn(o, gensym("saveto")) ? o : nullptr;
}
inline bool view_saves_nothing(t_object* view, t_symbol* name) {
    return view && asView(view)->owner && !view_saving_owner(view) && (name == gensym("save") || name == gensym("saveas"));
}
bool isView(t_object* o);

// Canvas ↔ world ↔ component conversions of one canvas.
class ZoomController {
public:
    static constexpr int kWorldOffset = 32768;
    explicit ZoomController(juce::Component* world) : worldComponent(world) {}
    void canvasToWorld(double x, double y, int& wx, int& wy) const;
    void worldToCanvas(int wx, int wy, double& x, double& y) const;
    void canvasToComponentPosition(juce::Component* c, double x, double y, int& px, int& py) const;
    void componentPositionToCanvas(juce::Component* c, int px, int py, double& x, double& y) const;
    void ZoomTo(double factor, juce::Component* owner);
    static void notifyZoom(juce::Component* c);
    double zoomFactor = 1.0;
    juce::AffineTransform transform, inverseTransform;
    int worldOffsetX = kWorldOffset, worldOffsetY = kWorldOffset;
    juce::Component* worldComponent;
    // Milliseconds over which components placed now move there (0: at once); set only while
    // the canvas shows or hides its content with an animation.
    int animationTime = 0;
};

// Base of every component placed in canvas coordinates.
class ZoomableComponent : public juce::Component {
public:
    explicit ZoomableComponent(ZoomController& z);
    void paint(juce::Graphics& g) final;
    void paintOverChildren(juce::Graphics& g) final;
    virtual void paint(juce::Graphics&, const juce::AffineTransform&) {}
    virtual void paintOverChildren(juce::Graphics&, const juce::AffineTransform&) {}
    virtual void getBoundsCanvasRelative(double& x, double& y, double& w, double& h) = 0;
    juce::Rectangle<int> getComponentBounds();
    void updateComponentBounds();
    ZoomController& zoomController;
    bool hasBeenPainted = false;
};

// What a canvas can select: boxes and cords. The component property "selected" holds the state.
class SelectableComponent : public ZoomableComponent {
public:
    using ZoomableComponent::ZoomableComponent;
    // The box or cord shown.
    virtual t_object* getObject() const = 0;
    // "box" for boxes; any other symbol marks a cord.
    virtual t_symbol* getType() const = 0;
    virtual bool canSelect() { return true; }
    virtual void selectionStatusChanged(bool) {}
    virtual void paintFrame(t_jgraphics* g, t_jboxdrawparams* p) = 0;
    bool isSelected() const { return (bool)getProperties()["selected"]; }
    bool isBoxItem() const;
};

class BoxLayer;
// An unconnected inlet or outlet over a box of that fill: half way to black on a light
// fill, to white on a dark one, so a port reads at 3:1 or better; and under the mouse.
struct UnconnectedPort {
    t_jrgba resting, hovered;
};
UnconnectedPort unconnected_port_colours(const t_jrgba& fill);
// The colours of connected and highlighted ports: a hot and a cold inlet, an outlet, and
// the inside of a highlighted one.
struct PortColours {
    t_jrgba hot, cool, outlet, inner;
};
PortColours port_colours();

class BoxComponentMouseListener;
class MyComponentMovementWatcher;
class TextfieldComponent;

// What a point on the canvas hits, as the canvas's box handlers take it.
using _HitTestResult = HitKind;

// A box takes the drops it offers actions for (colours, prototypes, attributes, or what its
// object accepts); the others fall through to the canvas under it.
class BoxComponent : public SelectableComponent,
                     public CircularMenuBoxSide,
                     public juce::TooltipClient,
                     public DragRecipient {
public:
    static constexpr double kMargin = 7;
    BoxComponent(PatcherComponent& canvas, t_jbox* box);
    ~BoxComponent() override;
    void paint(juce::Graphics& g, const juce::AffineTransform& t) override;
    // Over a view shown inside the box, the box's inlets and outlets stay visible.
    void paintOverChildren(juce::Graphics& g, const juce::AffineTransform& t) override;
    void getBoundsCanvasRelative(double& x, double& y, double& w, double& h) override;
    bool hitTest(int x, int y) override;
    void resized() override;
    double getMargin() override { return kMargin; }
    // Presses are the canvas's to decide (edit gestures, or the object's own when locked).
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    // The canvas decides: retyping an object box when unlocked, the object's own when locked.
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& w) override;
    // The hint of the box (or of the hint box under the mouse that speaks for it), the delay
    // its object asks for ("gethintdelay", 0: the window's own) and its place, centred under
    // the box; false leaves the place to the window (tooltips.cpp).
    juce::String getTooltip() override;
    BoxComponent* tooltipClient();
    int getDelayBeforeTipAppears();
    bool updateTooltipBounds(const juce::String& tip, juce::Point<int> pos, juce::Rectangle<int> area, juce::Rectangle<int>& bounds);
    void showAnnotation();
    bool annotationShown = false;
    bool inspectorButtonAttached = false;   // the canvas shows its inspector button
    // Drags over the box are the box's, with the canvas's view.
    t_object* getDragReceiver() override { return (t_object*)box; }
    t_object* getDragReference() override;
    // What the circular menus ask of a box.
    t_object* getBox() override { return (t_object*)box; }
    juce::Rectangle<double> getBoundsCanvasRelative() override;
    juce::Point<double> eventToCanvas(const juce::MouseEvent& e) override;
    juce::Point<int> canvasToScreen(juce::Point<double> p) override;
    int getMarginForScreen() const;
    t_object* getObject() const override { return (t_object*)box; }
    t_symbol* getType() const override;
    void paintFrame(t_jgraphics* g, t_jboxdrawparams* p) override;
    // The box's rectangle for this view in canvas units (without the margin).
    t_rect boxRect() const;
    void notify_locked(bool locked);
    void notify_rect();
    void notify_presentation_rect();
    void updateImageBuffer();
    void notify_textchanged();
    void notify_presentation();
    void invalidateFrame();
    // Repaints the box less a border of inset canvas units and the margin.
    void repaintCanvasInset(double inset);
    BoxLayer* getLayer(t_symbol* name, bool create);
    t_kel_err removeLayer(t_symbol* name);
    t_kel_err invalidateLayer(t_symbol* name);
    void invalidateAllLayers();
    void setHilitedInletOutlet(long index, bool isOutlet);
    bool isEditing() const;
    void endEdit() override;
    void paintFrame(t_jgraphics* g, const t_jboxdrawparams& p, double w, double h);
    void paintPorts(t_jgraphics* g, bool showFull, bool drawUnconnected, bool unconnectedAsHovered);
    // The frame drawn from the selection, the hover or the inspector button is stale.
    void selectionLookChanged();
    // A bar along the box's foot that follows the value behind the pointer until stopped.
    void startProgress(double* value);
    void stopProgress();
    void placeProgress();
    std::unique_ptr<juce::ProgressBar> progress;
    // The canvas of a view shown inside this box (a patcher in a bpatcher box), not owned.
    void setContainedComponent(juce::Component* c);
    juce::Component* getContainedComponent() const { return contained.getComponent(); }
    void placeContainedComponent();
    juce::Component::SafePointer<juce::Component> contained;

    PatcherComponent& canvas;
    t_jbox* box;
    long hilitedInlet = -1, hilitedOutlet = -1;
    bool mouseOver = false;
    juce::Colour tint{0x00000000};
    std::unordered_map<t_symbol*, BoxLayer*> layers;
    t_jboxdrawparams bgParams{}, frameParams{};
    bool frameInBackgroundBefore = false;   // the frame was last drawn into the background's layer
    // The bands at the top and bottom of an object box's fill, drawn with it in its layer.
    struct Bands {
        t_jrgba colour{0, 0, 0, 0};
        double top = 0, bottom = 0;
        bool operator==(const Bands& o) const {
            return colour.red == o.colour.red && colour.green == o.colour.green && colour.blue == o.colour.blue &&
                   colour.alpha == o.colour.alpha && top == o.top && bottom == o.bottom;
        }
    };
    Bands bands() const;
    Bands bgBands{};
    bool paintFailedReported = false;

    // ---- input, keys and focus (boxinput.cpp) ----
    // A pointer message to the object (view, point in box coordinates, modifiers), kept to
    // the pointers that pressed; multitouch classes get touch records. The object's answer.
    t_atom_long sendMouseMessage(const juce::MouseEvent& e, t_symbol* selector);
    // Keys reach the object of a box that behaves as locked ("key", and "keyup" when let go).
    bool keyPressed(const juce::KeyPress& k) override;
    bool keyStateChanged(bool isKeyDown) override;
    void focusGained(FocusChangeType) override;
    void focusLost(FocusChangeType) override;
    // The object hears "focusgained" and "focuslost" as the box or a child takes or leaves the keys.
    void focusOfChildComponentChanged(FocusChangeType) override;
    void moved() override;
    // A locked box left selected or deselected is told that it lost or has the keys again.
    void selectionStatusChanged(bool selected) override;
    // A box whose text is being typed is not selected meanwhile.
    bool canSelect() override { return !isEditing(); }
    // The object draws its box's selection itself (unless the format palette works on it).
    bool selectionAware() const;
    // The object's "keyfilter" may change a key typed into the box's text; false refuses it.
    bool keyPressedFilter(juce::KeyPress& k);
    // Boxes take the keys when the canvas is unlocked, and locked when they can show a focus.
    void notify_canhilite(bool locked);
    // An object box asks its object for "dblclick" (else "mousedoubleclick"); other boxes themselves.
    bool boxWantsDoubleClick() const;
    // Its text can be typed into: an object box's unlocked, any text locked or under the auto-lock rule.
    bool canEdit() const;
    // The object a message to the box reaches (the box's own, else the object it holds).
    t_object* messageTarget(t_symbol* selector) const;
    // Boxes that show a patcher's view inside them say so, and let go of it.
    virtual bool doesDisplayPatcherView() const { return false; }
    virtual void forgetContainedComponent() {}
    bool help(bool) { return false; }
    // The keys sent to objects as "key" and not yet as "keyup", shared by every box.
    static juce::Array<juce::KeyPress> s_current_box_keys_down;
    std::unique_ptr<juce::MouseListener> boxListener;   // tells the patcher's box listeners
    std::unique_ptr<MyComponentMovementWatcher> movementWatcher;
    // The child that has the mouse while the box is used with an unlocked canvas.
    juce::Component::SafePointer<juce::Component> interactionTarget;
    juce::MouseCursor savedCursor;
    bool containedIntercepts = true, containedChildrenIntercept = true;
    bool focusSent = false, userGestureBegun = false, editHover = false, draggingDeltas = false;
    // The pointers that were sent "mousedown" and not yet "mouseup" (source type, index).
    std::vector<std::pair<int, int>> mouseDownSources;
    juce::Point<float> lastDragPosition, dragStartScreen;
    void makeInputListeners();
    void makeTextfieldComponent();

    // ---- typing into the box's text (textfieldcomponent.cpp) ----
    // The component over the text of a box that has a text field, which holds the editor.
    std::unique_ptr<TextfieldComponent> textfieldComponent;
    // Begins typing (with the key that started it); false when the text cannot be typed now.
    bool beginEdit(const juce::KeyPress* key);
    // The editor's selection (a negative length reaches the end), caret and text.
    void setTextHighlightedRegion(int start, int length);
    void setTextCaretPosition(int index);
    void insertText(const char* text);
    void showAutocompletion();
    bool canCutOrCopyTextEditing() const;
    // The typed text reaches the object ("settext") as it changes; a click in the editor
    // tells it the character and word clicked ("mousedownonchar").
    void textfieldComponentNotifyTextChanged(const char* text);
    void textfieldComponentMouseDownOnCharacter(int index, long character, const juce::String& word);
    // The text field's settings changed.
    void notify_textcolor();
    void notify_readonly();
    void notify_wordwrap();
    void notify_useellipsis();
    void notify_autoscroll();
    void notify_wantsreturn();
    void notify_wantstab();
    void notify_textmargins();
    void notify_editonclick();

private:
    void drawParams(t_jboxdrawparams& p);
    void focusGainedHandling();
    void focusLostHandling();
    void endInteraction();
    bool pointerIsDown(const juce::MouseInputSource& s) const;
    void removePointer(const juce::MouseInputSource& s);
};

// The box component of a box that shows a view inside it (the bpatcher box): a frame
// round the view while unlocked, and in a locked view the clicks that reach the view or
// pass through its empty places.
class ViewHolderBoxComponent : public BoxComponent {
public:
    ViewHolderBoxComponent(PatcherComponent& c, t_jbox* b);
    bool hitTest(int x, int y) override;
    void paintOverChildren(juce::Graphics& g, const juce::AffineTransform& t) override;
    bool doesDisplayPatcherView() const override { return true; }
    void forgetContainedComponent() override { setContainedComponent(nullptr); }
    bool lockedDragScroll() const;
    // The frame's colour, transparent for none.
    juce::Colour frameColour() const;
};

class PatchlineHandleComponent;
class PatchlineInfoBadgeComponent;
class PatchlineBadgeComponent;

class PatchlineComponent : public SelectableComponent, public juce::ChangeBroadcaster {
public:
    PatchlineComponent(PatcherComponent& canvas, t_jpatchline* line);
    ~PatchlineComponent() override;
    t_object* getObject() const override { return (t_object*)line; }
    t_symbol* getType() const override;
    // A selected cord shows its end handles.
    void selectionStatusChanged(bool on) override;
    void paintFrame(t_jgraphics*, t_jboxdrawparams*) override {}
    void paint(juce::Graphics& g, const juce::AffineTransform& t) override;
    void getBoundsCanvasRelative(double& x, double& y, double& w, double& h) override;
    bool hitTest(int, int) override { return false; }
    // Whether canvas point (x, y) lies within the cord's hit square.
    bool hitsCanvasPoint(double x, double y, long* segment = nullptr) const;
    void setMouseIsOver(bool on);
    PatcherComponent& canvas;
    t_jpatchline* line;
    bool mouseOver = false;
    // The solid fills the cord last drew straight into the cord layer's picture, drawn again
    // after a scroll; any repaint over the cord drops them.
    struct KeptDrawing {
        std::vector<kelgfx::FillRecord> fills;
        juce::Rectangle<int> bounds;
        juce::AffineTransform transform;
        bool selected, mouseOver;
    };
    std::unique_ptr<KeptDrawing> kept;
    // The end handles while the cord is selected: at its outlet and at its inlet.
    std::unique_ptr<PatchlineHandleComponent> handles[2];
    // The cord changed: what follows it (the message animation) hears of it.
    void notify_linechanged();
    // While the cord pulsates (a message stopped on it) a dot runs to its middle and waits;
    // when it stops, the dot runs on to its end and goes (cordanimation.cpp).
    void updatePulsation();
    std::unique_ptr<juce::Component> animation;   // a PatchlineMessageAnimation
    // A multichannel signal cord shows its channel count while the mouse is over it, or
    // while forced (cordbadge.cpp).
    std::unique_ptr<PatchlineInfoBadgeComponent> temporaryBadge;
    // A watched or disabled cord shows its watchpoint's badge (cordbadge.cpp).
    std::unique_ptr<PatchlineBadgeComponent> badge;
    void updateBadge();
    // The bubble with the watchpoint's last message (a WatchpointDisplayComponent), made on
    // the first one and used again; deleted with the cord when it is still there.
    juce::Component::SafePointer<juce::Component> watchpointDisplay;
    void watchpointGotMessage();
    void updateTemporaryBadge(bool force);
    void showTemporaryBadge();
    // The end points of the cord's longest segment, all 0 with fewer than two points.
    void getLongestSegmentCanvasRelative(double& x1, double& y1, double& x2, double& y2) const;
};

// A disc on a cord, centred on its longest segment, that follows the cord: the watchpoint's
// number in its kind's colour, or "x" on a disabled cord; the mouse over it shows its clue.
class PatchlineBadgeComponent : public ZoomableComponent, public juce::ChangeListener {
public:
    explicit PatchlineBadgeComponent(PatchlineComponent& cord);
    ~PatchlineBadgeComponent() override;
    void paint(juce::Graphics& g, const juce::AffineTransform& t) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void getBoundsCanvasRelative(double& x, double& y, double& w, double& h) override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    // The clue's message for a watchpoint of that kind ("patchline_badge" class).
    static const char* clueFor(long flags, bool tracing);
    float diameter = 16;
    PatchlineComponent& cord;
    juce::DropShadowEffect shadow;
    float position = 0;   // the centre's distance along the cord's path
};

// The channel count of a multichannel signal cord.
class PatchlineInfoBadgeComponent : public PatchlineBadgeComponent {
public:
    explicit PatchlineInfoBadgeComponent(PatchlineComponent& c) : PatchlineBadgeComponent(c) {
        setInterceptsMouseClicks(false, false);
    }
    ~PatchlineInfoBadgeComponent() override;
    void paint(juce::Graphics& g, const juce::AffineTransform& t) override;
};

// A layer of the world; the cord layer caches its picture.
class PatcherLayerComponent : public juce::Component {
public:
    PatcherLayerComponent() { setInterceptsMouseClicks(false, true); }
    void setBufferLayerToImage(bool on);
    class PatcherLayerComponentImage;
    // While the picture is drawn whole at one pixel per unit: `g` draws into `image`, the
    // layer's (0,0) at `origin` of it; cords may draw straight into it.
    struct DirectPicture {
        juce::Graphics* g;
        juce::Image image;
        juce::Point<int> origin;
    };
    const DirectPicture* direct = nullptr;
    // The cords' kept drawing over `area` (all of it without one) is stale.
    void dropKeptDrawing(const juce::Rectangle<int>* area);
};

class PatcherContentComponent;
// What a locked canvas of the patcher fills itself with, shown by the view (none: a canvas without one).
t_jrgba lockedBackground(t_jpatcher* p, t_object* view);
class PatcherViewport;
class TingeComponent;
class PaletteTargetComponent;
class PatcherComponentDisableScreen;
class ParameterMappingOverlay;
class SizingPatcherComponentListener;
class BoxScalingComponent;
class BoxGroupComponent;

// Hides or shows the children of a layer, but one under a pressed mouse button.
void setVisibleOnAllChildComponents(juce::Component* layer, bool visible);
// Registers "updatecommand" on the view class.
void patcherview_command_addmethods(t_class* c);
// The selection attributes, the box-typing messages and Select All (viewselection.cpp).
void patcherview_selection_addmethods(t_class* c);
void patcherview_selection_free_notice(View* v, t_object* sender);
// "popupmenu", "listparents" and the menu messages accepted without effect (viewmenus.cpp).
void patcherview_menus_addmethods(t_class* c);
// "tinge", "fadetinge", "showtarget", "disableui", "nativewindow", "rootpatcherview" (viewextras.cpp).
void patcherview_extras_addmethods(t_class* c);
// Find in a patcher (find.cpp): its messages and command, freeing its results, searching
// again when a box comes or goes and when the view becomes active with the bar shown.
void patcherview_find_addmethods(t_class* c);
void patcherview_find_free(View* v);
void patcherview_find_boxnotify(View* v);
void patcherview_find_activate(View* v);
long long patcherview_find_index(t_object* view);
// Registers the view's messages for views inside boxes ("setcontainedcomponent", "updateoffset").
void patcherview_containedview_addmethods(t_class* c);

// An object box, whose text can be typed into again.
bool isRetypable(t_jbox* b);

// The cords arriving at (incoming) or leaving the box, in the patcher's order.
std::vector<t_jpatchline*> cordsAt(t_jpatcher* p, t_jbox* b, bool incoming);
// Whether a box can leave its cords bridged behind it: every cord in arrives at inlet 0,
// every cord out leaves outlet 0, and each source can connect to each destination.
bool canBoxBeExtracted(t_jpatcher* p, t_jbox* b);
// Connects each source of the box to each destination (bend points carried over), then
// removes the box's own cords; all through the controller.
void extractBox(t_jpatcher* p, t_jbox* b);
// Registers "dragactive" on the view class.
void patcherview_drop_addmethods(t_class* c);
// "paintovericon": badges and progress bars over toolbar icons; "kelwindow_updated" feeds them.
void patcherview_paintovericon_addmethods(t_class* c);
void patcherview_consolenews(View* v, t_atom_long news);
// Asks for the toolbars and the menus to be refreshed once on the main thread, and that refresh.
void patcherview_setcommandupdate(View* v);
void patcherview_docommandupdate(View* v);
// A badge at an icon's upper right, and a progress bar along its foot (default colours without a name).
void patcherview_drawbadge(juce::Graphics& g, int width, int height, const char* colourName);
void patcherview_drawprogress(juce::Graphics& g, int width, int height, double percent, const char* colourName);

// The offset an arrow key moves the selection by: one unit, or a grid step when exactly
// one of grid snapping and Shift is on; false for any other key.
bool nudgeOffset(int keyCode, bool shift, bool gridsnap, double gridX, double gridY, double& dx, double& dy);


// Tab order in a locked patcher: a box's "nextfocus" and "prevfocus" name the boxes to go
// to; without them the keys go back to the canvas (canvascues.cpp).
class PatcherKeyboardFocusTraverser : public juce::KeyboardFocusTraverser {
public:
    explicit PatcherKeyboardFocusTraverser(PatcherComponent& c) : canvas(c) {}
    juce::Component* getNextComponent(juce::Component* current) override;
    juce::Component* getPreviousComponent(juce::Component* current) override;
    juce::Component* getDefaultComponent(juce::Component*) override { return nullptr; }
    PatcherComponent& canvas;
};

// One of the canvas's two selections. Selecting an item marks it, tells the view and
// keeps a box's sizing handles; the order is the order of selecting.
class SelectedComponentSet : public juce::SelectedItemSet<SelectableComponent*> {
public:
    explicit SelectedComponentSet(PatcherComponent* owner) : owner(owner) {}
    ~SelectedComponentSet() override = default;
    void itemSelected(SelectableComponent* c) override;
    void itemDeselected(SelectableComponent* c) override;
    void notifySelectionChanged(SelectableComponent* c);
    // A box's sizing handles, by its state and the view's mode.
    void updateComponent(SelectableComponent* c);
    // Locked: nothing stays selected; presentation keeps only the boxes it shows.
    void updateSelectionForView();
    // before empty atoms, the objects in selection order, after empty atoms; *count 0
    // allocates, a smaller nonzero *count fails.
    t_kel_err getSelectedObjects(long* count, t_atom** atoms, long before, long after) const;
    void setSelectedComponents(const juce::Array<SelectableComponent*>& items);
    // Empties the set without telling anyone (the canvas is going).
    void forgetAll();
    PatcherComponent* owner;

private:
    SelectableComponent* refused = nullptr;
    bool quiet = false;
};

// The set seen as items of one component type, as the canvas's code reads it.
template <class C> class SelectionOf : public SelectedComponentSet {
public:
    using SelectedComponentSet::SelectedComponentSet;
    int size() const { return getNumSelected(); }
    bool isEmpty() const { return getNumSelected() == 0; }
    C* operator[](int i) const { return static_cast<C*>(getSelectedItem(i)); }
    bool contains(const C* c) const { return isSelected(const_cast<C*>(c)); }
    operator juce::Array<C*>() const { return items(); }
    juce::Array<C*> items() const {
        juce::Array<C*> out;
        for (SelectableComponent* c : getItemArray()) out.add(static_cast<C*>(c));
        return out;
    }
    struct iterator {
        SelectableComponent* const* at;
        C* operator*() const { return static_cast<C*>(*at); }
        iterator& operator++() { return ++at, *this; }
        bool operator!=(const iterator& o) const { return at != o.at; }
    };
    iterator begin() const { return {getItemArray().begin()}; }
    iterator end() const { return {getItemArray().end()}; }
};

// What the Arrange menu's commands are enabled by.
struct ArrangeState {
    bool locked = false;
    bool editingBox = false;
    _pvselinfo info{};
};
// Nonzero when the Arrange command is enabled; -1 for a name that is none of them.
long arrangeEnabled(t_symbol* name, const ArrangeState& s);
void patcherview_arrange_addcommands(t_class* c);
// "makeboxgroupcomponent": the outline of a box group on the canvas (boxgroups.cpp).
void patcherview_boxgroup_addmethods(t_class* c);
// The outlines follow their boxes.
void updateGroupOutlines(PatcherComponent& canvas);

// The application's tooltip window: it asks the canvas and its boxes for their delay and place.
juce::TooltipWindow* makeTooltipWindow(int delay);
// What it does for each component under the mouse: takes the delay and place of the box or
// canvas there; the delay it then waits (-1 for another window).
int tooltipWindowFollow(juce::TooltipWindow* w, juce::Component& c);

// One tile of the canvas grid along one axis: the whole cells it holds (about 512 pixels
// worth), its width in whole pixels, and that width minus the cells' exact width.
struct GridTile {
    int cells = 0;
    int pixels = 0;
    double error = 0;
};
GridTile gridTileFor(double cell);
// Where the tile is drawn from, in content pixels, for the canvas origin at origin and the
// view at viewPosition: on the grid's phase, less the error of the tiles before the view.
int gridTileAnchor(int origin, double cell, int viewPosition, int tilePixels, double error);

class PatcherComponent : public juce::Component, public DragRecipient, public juce::TooltipClient {
public:
    PatcherComponent(t_jpatcher* p, t_object* view);
    ~PatcherComponent() override;
    void resized() override;
    // Shown in a box that scrolls it by a locked Shift-Command drag: that drag is the box's.
    bool hitTest(int x, int y) override;
    // The keys go to the content component; a new look is the view's to apply.
    void focusGained(FocusChangeType) override;
    // Focus moving among the canvas's children changes nothing: the content keeps the keys.
    void focusOfChildComponentChanged(FocusChangeType) override { KEL_UI_EVENT(Focus); }
    void lookAndFeelChanged() override;
    // A canvas that stops showing drops the pictures it keeps of its boxes.
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void freeCachedImages();

    // Drops: the patcher receives them with the view, at canvas points (drops.cpp).
    t_object* getDragReceiver() override { return (t_object*)patcher; }
    t_object* getDragReference() override { return view; }
    void itemDragMove(const SourceDetails& d) override;
    void itemDragExit(const SourceDetails& d) override;
    void itemDropped(const SourceDetails& d) override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragMove(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    void textDropped(const juce::String& text, int x, int y) override;
    void itemSnapDragPosition(const SourceDetails& d, juce::Point<int>& position);
    void getEffectiveSnapSettings(bool& snapToGrid, bool& snapToObjects, bool movingOneBox = false) const;
    void freeAlignmentGuides();
    void setDragAndDropActive(int active);
    bool dragAndDropActive = false;

    // Notifications routed by the view.
    void boxnotify(t_jbox* b, t_symbol* what);
    void boxnotify_newobject(t_jbox* b);
    void boxnotify_free(t_jbox* b);
    void boxnotify_zorder(t_jbox* b);
    void boxnotify_background(t_jbox* b);
    void boxnotify_rect(t_jbox* b);
    void boxnotify_presentation_rect(t_jbox* b);
    void boxnotify_hidden(t_jbox* b);
    void boxnotify_presentation(t_jbox* b);
    void boxnotify_ignoreclick(t_jbox* b);
    void boxnotify_redraw(t_jbox* b);
    void boxnotify_redrawcontents(t_jbox* b);
    void boxnotify_color(t_jbox* b);
    void boxnotify_outline(t_jbox* b);
    void boxnotify_inletoutlet(t_jbox* b);
    void boxnotify_textchanged(t_jbox* b);
    void boxnotify_opaque(t_jbox* b);
    void boxnotify_useimagebuffer(t_jbox* b);
    void boxnotify_grabfocus(t_jbox* b);
    void boxnotify_nothing(t_jbox* b);
    void boxnotify_other(t_jbox* b);
    // A box that shows a view inside itself makes it for this canvas, or lets it go.
    void boxnotify_rebuildcontainedview(t_jbox* b);
    void boxnotify_freecontainedview(t_jbox* b);
    void linenotify(t_jpatchline* l, t_symbol* what);
    void linenotify_newobject(t_jpatchline* l);
    void linenotify_free(t_jpatchline* l);
    void linenotify_hidden(t_jpatchline* l);
    void linenotify_linechanged(t_jpatchline* l);
    void linenotify_color(t_jpatchline* l);
    // Also for a cord with no component here: the listeners hear it with none.
    void linenotify_watchpoint_gotmessage(t_jpatchline* l);
    void patchernotify(t_symbol* what);
    void patchernotify_bglocked();
    void patchernotify_free();
    void patchernotify_rect();
    void patchernotify_bgcolor();
    void updateVisibilityOfContent(bool animate = false);
    void initBoundsAndVisibility();
    void updateBoundsSoon();
    // The pending bounds update's callback.
    static void updateBoundsForPatcherComponent(PatcherComponent* c);
    void doUpdateBounds();

    void ZoomTo(double factor, bool useAnchor = false, double ax = 0, double ay = 0);
    double getZoomFactor() const { return zoom.zoomFactor; }
    bool isLocked() const;
    bool isPresentation() const;
    bool getAutoLockUnselected(t_jbox* b = nullptr) const;

    void scrollViewportTo(double cx, double cy, bool animate = false);
    // A view shown at an offset inside a box may scroll beyond its content.
    void setConstrainViewPosition(bool on);
    // The scroll bars' width follows the "setscrollbarmode" preference.
    void refreshScrollbarMode();
    bool isScrollAnimating() const;
    void scrollViewportToShow(const t_rect& r, bool animate = false);
    t_rect getVisibleCanvasRect() const;
    void canvasToComponentPosition(juce::Component* c, double x, double y, int& px, int& py) const {
        zoom.canvasToComponentPosition(c, x, y, px, py);
    }
    void componentPositionToCanvas(juce::Component* c, int px, int py, double& x, double& y) const {
        zoom.componentPositionToCanvas(c, px, py, x, y);
    }
    void worldToCanvas(int wx, int wy, double& x, double& y) const { zoom.worldToCanvas(wx, wy, x, y); }
    void screenToCanvas(int sx, int sy, double& x, double& y) const;
    void canvasToScreen(double x, double y, int& sx, int& sy) const;

    BoxComponent* boxComponentFromBox(t_jbox* b) const;
    PatchlineComponent* patchlineComponentFromLine(t_jpatchline* l) const;
    PatchlineComponent* lineAtCanvasPoint(double x, double y, long* segment = nullptr) const;
    PatchlineComponent* getPatchLineForMouseEvent(double x, double y, long* segment = nullptr) const;
    juce::Component* getHideWhenDraggingLayer() { return &hideWhenDraggingLayer; }
    juce::Component* getPatchingToolsLayer() { return &patchingToolsLayer; }
    // The cord near the mouse, if what is near it is a cord.
    PatchlineComponent* getMouseNearLine() const { return dynamic_cast<PatchlineComponent*>(mouseNearComponent.getComponent()); }
    juce::Component* getContentComponent();
    juce::Viewport* getViewport();
    // The colours of assistance bubbles, read from the named colours at each call.
    juce::Colour getAssistanceBackgroundColor() const;
    juce::Colour getAssistanceTextColor() const;
    // The patcher's colour while locked, its editing colour while unlocked, opaque: what
    // the frame and the viewport fill round the canvas with.
    juce::Colour getCurrentBackgroundColour() const;
    // Resize handles of a box, on the hide-when-dragging layer.
    kel::BoxSizingComponent* createBoxSizingComponent(BoxComponent* bc, int actionMode, int placeMode);
    void freeBoxSizingComponentsForBoxComponent(BoxComponent* bc);
    int numBoxSizingComponents() const { return (int)boxSizingComponents.size(); }
    // Presses on a box's parts (hit 4: a resize handle) start the canvas's gestures.
    void boxMouseDown(const juce::MouseEvent& e, BoxComponent* bc, long hit, long mode);
    void boxMouseDrag(const juce::MouseEvent& e);
    void boxMouseUp(const juce::MouseEvent& e);
    struct Press {
        BoxComponent* box = nullptr;
        long hit = 0, mode = 9;   // mode 9: none
        double x = 0, y = 0;      // canvas point of the press
        bool down = false;
    } press;

    // Visual cues (canvascues.cpp): highlights of canvas rectangles (kept with persistent,
    // else fading by themselves), the palette's drop target, the screen over a disabled patcher.
    TingeComponent* tinge(const t_rect& r, bool hilite, bool scroll, bool animate, bool persistent);
    void fadeTingeAndDelete(void* tinge, long time);
    std::vector<TingeComponent*> tinges;
    std::vector<juce::Component::SafePointer<juce::Component>> tingesShown;   // every tinge still up
    void showTarget(int x, int y);
    void hideTarget();
    std::unique_ptr<PaletteTargetComponent> paletteTarget;
    void setPatcherDisabled(bool disabled);
    std::unique_ptr<PatcherComponentDisableScreen> disableScreen;
    void freeVisualCues();
    // The view's notices: its span of boxes, presentation and activation.
    void patcherviewnotify_viewspan();
    void patcherviewnotify_presentation();
    void patcherviewnotify_activate(bool active);
    // The contents of a view inside a box scrolled so that canvas point (-x, -y) is at the
    // top left, the view no longer held to its content (scrolling.cpp).
    void updateOffset(double x, double y);

    // The selections of boxes and of cords (in selection order; selection.cpp).
    SelectionOf<BoxComponent> selectedBoxes{this};
    SelectionOf<PatchlineComponent> selectedLines{this};
    bool isBoxSelected(const BoxComponent* bc) const { return selectedBoxes.contains(bc); }
    bool isBoxSelected(t_jbox* b) const;
    void selectBox(BoxComponent* bc, bool on);
    void deselectAllBoxes();
    // The selections as lists of objects. While mapping is on they report nothing (-1).
    t_kel_err getSelectedBoxes(long* count, t_atom** atoms, long before = 0, long after = 0) const;
    t_kel_err getSelectedLines(long* count, t_atom** atoms) const;
    // Makes a selection equal to the boxes (cords) the atoms name; others are skipped.
    void setSelectedBoxes(long count, t_atom* atoms);
    void setSelectedLines(long count, t_atom* atoms);
    void addBoxesToSelection(long count, t_atom* atoms);
    void addLinesToSelection(long count, t_atom* atoms);
    // The boxes (cords) marked hidden, in the patcher's order (-1 when none), and marking them.
    t_kel_err getHiddenBoxes(long* count, t_atom** atoms) const;
    t_kel_err getHiddenLines(long* count, t_atom** atoms) const;
    t_kel_err setHiddenBoxes(long count, t_atom* atoms);
    t_kel_err setHiddenLines(long count, t_atom* atoms);
    // A box of a box group takes its whole group (or, once singled out, itself alone):
    // appended to list, or selected without one. False for a box of no group.
    bool handleBoxGroup(BoxComponent* bc, juce::Array<SelectableComponent*>* list);
    BoxComponent* getGroupIndividualSelection() const { return groupIndividualSelection.getComponent(); }
    juce::Component::SafePointer<BoxComponent> groupIndividualSelection;
    void updateSelectedBoxesForView() { selectedBoxes.updateSelectionForView(); }
    // The rubber band (world coordinates) or, without an area, everything selectable; with
    // toggle each item inverts the state it had when the drag began.
    void selectWithin(bool boxes, bool lines, juce::Rectangle<int>* area, bool toggle);
    // The same with an area in canvas units.
    void selectWithin(const t_rect& area, bool toggle, bool lines = false);
    // Everything selectable, or all the text of the box being typed into.
    void selectAll();
    void scrollSelectedObjectsIntoView(bool animate = false);
    // Whether the text being typed has some of it selected to cut or copy.
    bool canCutOrCopyTextEditing() const { return editor && !editor->getHighlightedRegion().isEmpty(); }
    // The box being typed into: its text's highlighted range and caret.
    void setEditBoxHighlightedRegion(int start, int end);
    void setEditBoxCaretPosition(int position);
    void selectLine(PatchlineComponent* lc, bool on);
    // Locking empties both selections; the cords selected then are selected again on unlocking.
    void updateSelectionForView();
    std::vector<juce::Component::SafePointer<PatchlineComponent>> hiddenLines;
    void deselectAllLines();
    void forgetLine(PatchlineComponent* lc);
    // The outline of selected boxes and the rubber band, over everything on the canvas.
    void paintSelection(juce::Graphics& g, juce::Component& content);
    // While a drag is over the canvas, its visible area framed (drops.cpp).
    void paintDragAndDropFrame(juce::Graphics& g, juce::Component& content);
    void repaintDragRect(const t_rect& r);
    void canvasMouseDown(const juce::MouseEvent& e);
    // A press, its drags and its release; for a box, whether its object is to hear them.
    // allowEditOnClick: the release may begin typing into the box; interacting: the object
    // wants this press although the canvas is unlocked.
    bool gestureMouseDown(const juce::MouseEvent& e, BoxComponent* bc, bool allowEditOnClick = false, bool interacting = false);
    bool gestureMouseDrag(const juce::MouseEvent& e);
    bool gestureMouseUp(const juce::MouseEvent& e);
    struct Gesture {
        int kind = 0;            // a kelview::Gesture
        BoxComponent* box = nullptr;
        double x0 = 0, y0 = 0;   // canvas point of the press
        bool moved = false, transactionOpen = false, boxAddedByShift = false, active = false;
        t_rect dragRect{0, 0, 0, 0};   // the rubber band (canvas units)
        bool rubberBandActive = false;
        PatchlineComponent* line = nullptr;   // the cord pressed
        bool pending = false;                 // the press started or met pending cords
        bool movingBoxes = false, sizingBoxes = false, optionDuplicated = false;
        juce::Point<int> scrollApplied;       // the drag distance drag scrolling has applied
        // Sizing the patcher's opening rectangle (or its device width).
        bool openRectSizingWidth = false, openRectSizingHeight = false, openRectDeviceMode = false;
        t_rect openRectStart{0, 0, 0, 0};
        bool lineAddedByShift = false;
        // The press was on a box selected before it; its release types into the box.
        bool wasSelected = false, editOnRelease = false;
    } gesture;

    // ---- the press record (mouse on the empty canvas and on cords) ----
    // Only the pointer that pressed is heard until its release.
    bool mouseDownInProgress = false;
    int mouseDownSourceIndex = -1;
    juce::MouseInputSource::InputSourceType mouseDownSourceType = juce::MouseInputSource::InputSourceType::mouse;
    bool insideMouseDownForEvent(const juce::MouseEvent& e) const;
    // What was pressed (this canvas, a box or a cord), its kelview::HitKind, and the kind
    // of the press before; the port, handle mode or segment pressed; the keys held.
    juce::Component::SafePointer<juce::Component> clickedItem;
    int mouseDownKind = 0, previousMouseDownKind = 0;
    long mouseDownIndex = 0;
    juce::ModifierKeys mouseDownModifiers;
    t_pt lastMousePosition{0, 0};   // canvas units
    bool lockedAtMouseDown = false, mouseDownHandled = false, contextClickPending = false, dragScrolling = false;
    // A press on an inner segment of a cord drags that segment (its two bend points) in one
    // undo step; Command on a segment removes the bend point before it.
    PatchlineComponent* dragSegmentLine = nullptr;
    long dragSegmentIndex = 0;
    bool segmentDragPending = false;
    void handleClickOnPatchline(const juce::MouseEvent& e, PatchlineComponent* lc, long segment);
    // The canvas's cord menu: it offers nothing, so a press on a badge opens no menu.
    void lineContextualMenu(const juce::MouseEvent&) {}
    void handleDragPatchline(const juce::MouseEvent& e);
    void endPress();
    // Locked with "lockededit": a deleter under the mouse on the cord it hovers.
    void lockedLineEditMouseMove(const juce::MouseEvent& e);
    // A double click on empty canvas: an object box at the point (on the grid with "gridsnap").
    void showObjectPalette(const juce::MouseEvent& e);
    // The box components being moved or sized, each holding its start in its properties
    // "start_x", "start_y", "start_width", "start_height" (and "start_fontsize").
    juce::Array<BoxComponent*> currentBoxes;
    long getCurrentBoxes(long* count, t_atom** boxes) const;
    // The handle mode of the size under way (9: none); the next move step is the first.
    int sizingDirection = 9;
    bool firstMoveStep = false;
    void updateSizingHandles(BoxComponent* bc);
    void beginSizing(const juce::MouseEvent& e, BoxComponent* bc, int mode);
    // The cord (and its segment) a lone box Shift-dropped there would go into, or null.
    t_jpatchline* cordUnderDroppedBox(BoxComponent* bc, long* segment = nullptr);
    // Moving boxes and sizing them by a handle: begin (each box's start noted on its
    // component), steps by the total displacement since the press (canvas units), end.
    // The listeners hear each; both ends meet in finishMoveOrSizeObjects.
    void beginMoveSelectedBoxes(bool byMouse);
    void beginMoveBoxes(long count, t_atom* boxes, const char* name, bool byMouse);
    void moveBoxes(double dx, double dy);
    void endMoveBoxes();
    void beginSizeSelectedBoxes(bool byMouse, int mode);
    void beginSizeBoxes(long count, t_atom* boxes, bool byMouse, int mode);
    void sizeBoxes(double dx, double dy, bool keepProportions);
    void endSizeBoxes();
    void finishMoveOrSizeObjects();
    void duplicateSelectionInPlace();
    // The pressed box is being freed before its release: the canvas releases it itself.
    void releaseFreedBox(BoxComponent* bc);
    bool canSizeOpenRect(double x, double y, bool& sizeWidth, bool& sizeHeight, bool& deviceMode);
    void sizeOpenRect(double dx, double dy);
    void resumeBounds();
    void handleDragScroll(const juce::MouseEvent& e);
    void handleDragAutoScroll(const juce::MouseEvent& e);
    // The cord a lone box Shift-dragged over it would go into, lit with its ends.
    PatchlineComponent* dragOverLine = nullptr;
    long dragOverLineSegment = 0;
    void handleDragBoxOverLineMouseUp(t_jpatchline* line, long segment, BoxComponent* bc);
    juce::Component::SafePointer<BoxComponent> dragOverBox;
    void handleDragBoxOverLineHitTest(bool shift);
    void clearDragBoxOverLineState();

    // What is near the mouse (a kelview::HitKind, its box or cord component and the port
    // or segment number), and the listeners told when it changes, last to first.
    int mouseNearKind = 0;
    juce::Component::SafePointer<juce::Component> mouseNearComponent;
    long mouseNearIndex = 0;
    void updateMouseNearParameters(int kind, juce::Component* c, long index);
    std::vector<std::unique_ptr<PatcherComponentListener>> listeners;
    template <class F> void callListeners(F f) {
        for (size_t i = listeners.size(); i-- > 0;) f(*listeners[i]);
    }
    void canvasMouseMove(const juce::MouseEvent& e);
    void canvasMouseExit(const juce::MouseEvent& e);
    // The mouse into (out of) a canvas shown inside a box: the patcher holding the box tells
    // its box listeners ("boxmouseenter", "boxmouseleave") and, locked, shows the box's
    // annotation (containedview.cpp).
    void canvasMouseEnter(const juce::MouseEvent& e);
    void tellHolderOfTheMouse(bool entering);
    bool mouseInsideForHolder = false;
    // The mouse over a box, as the canvas takes it; whether the box's object hears it too.
    bool boxMouseEnter(const juce::MouseEvent& e, BoxComponent* bc);
    bool boxMouseMove(const juce::MouseEvent& e, BoxComponent* bc);
    bool boxMouseExit(const juce::MouseEvent& e, BoxComponent* bc);
    // A locked box's object hears double clicks, as does one pressed with Command.
    bool boxMouseDoubleClick(const juce::MouseEvent& e, BoxComponent* bc);
    // The wheel over a box is its object's in a locked view.
    bool mouseWheelMoveOverBox(const juce::MouseEvent&, const juce::MouseWheelDetails&, BoxComponent*) const {
        return isLocked();
    }

    // ---- what boxes do with the keys and the focus (boxinput.cpp) ----
    // A box behaves as in a locked patcher: the view hands a press to it, or is locked, or
    // the box is unselected under the auto-lock rule.
    bool behavesLocked(const BoxComponent* bc) const;
    // Whether a box that took the keyboard focus keeps it for its object.
    bool focusGained(FocusChangeType, BoxComponent* bc) const { return behavesLocked(bc); }
    // Whether a key typed to a box goes to its object.
    bool keyPressed(const juce::KeyPress& k, BoxComponent* bc) const;
    // Keys reach the canvas only through its content component.
    bool keyPressed(const juce::KeyPress&) override;
    bool keyStateChanged(bool) override;
    // The box whose object takes the mouse in an unlocked canvas, drawn with a green frame.
    juce::Component::SafePointer<BoxComponent> currentUseBox;
    void setCurrentUseBox(BoxComponent* bc);
    // Cords being drawn: model cords whose loose end (their last bend point, or their first
    // for a cord from an inlet) follows the mouse until they end on a port or are given up.
    std::vector<t_jpatchline*> pendingLines;
    bool segmentedConnection = false, connectionContinued = false;
    t_jpatchline* firstPendingLine() const { return pendingLines.empty() ? nullptr : pendingLines.front(); }
    // A cord drawn from the box's outlet (or, fromOutlet false, its inlet), its loose end at
    // canvas point (x, y) (connecting.cpp).
    t_jpatchline* startConnecting(t_jbox* box, long index, bool fromOutlet, double x, double y);
    void insertPendingLineEndpoint(t_jpatchline* l, double x, double y);
    void updatePendingLinesEndpoint(double x, double y);
    void updateHighlightedInletOrOutlet(double x, double y);
    // Connects the pending cords to the port near the mouse (one undo step each, or one with
    // the re-attachment they belong to); whether one was.
    bool finishPendingLine(bool shift);
    void abandonPendingLine(bool immediately = false);
    // The pending cords look for an inlet (true) or an outlet; they replace the cords whose
    // end is dragged (reconnecting), moving them or (Option) copying them, from that box and
    // port, fanned out by the port spacing of the box near the mouse.
    bool connectFromOutlet = true, reconnecting = false, moveConnections = false;
    t_jbox* reconnectBox = nullptr;
    long reconnectIndex = 0;
    double ioSpacing = 0;
    // The port number each re-attached pending cord had at its dragged end.
    std::unordered_map<t_jpatchline*, long> pendingFormer;
    // The controller step a connection or re-attachment keeps open until it is done.
    bool transactionOpen = false;
    // The end handle under the mouse: a press there is a press on its cord's end.
    juce::Component::SafePointer<PatchlineHandleComponent> activePatchlineHandle;
    PatchlineHandleComponent* getActivePatchlineHandleComponent() const;
    void setActivePatchlineHandleComponent(PatchlineHandleComponent* h);
    // A drag from the active handle: the selected cords at its end are drawn anew from their
    // other end, the old ones taken away (moved) or kept (copied with Option).
    void handleDragConnection(const juce::MouseEvent& e);
    // Escape while cords are pending abandons them.
    bool pendingKeyPressed(const juce::KeyPress& k);
    // The last canvas positions of the mouse, newest first, and the way it is heading.
    std::vector<juce::Point<double>> mousePositionHistory;
    void addMousePositionToHistory(double x, double y);
    bool getMouseDragLine(juce::Line<double>& line) const;
    bool followPending(const juce::MouseEvent& e);

    // The canvas area r (all boxes when it has no size) at the canvas's zoom, without
    // handles, pending cords or the editor; with onlySelected, the selected boxes and the
    // cords between them alone.
    juce::Image createPatcherSnapshot(t_rect r, bool onlySelected);

    // Box-layer memory: least recently painted layers are released beyond the budget.
    void layerAllocated(BoxLayer* l);
    void layerReleased(BoxLayer* l);
    void layerPainted(BoxLayer* l);
    void setLayerBudget(std::size_t bytes);
    void releaseLayersOverBudget(BoxLayer* kept);
    std::size_t layerBytes() const { return layerBytesInUse; }

    // The inspector button at a hovered box's left edge (an InspectorButtonComponent), shown
    // or removed after each hover of an unlocked box; pressing it opens the circular menu.
    std::unique_ptr<juce::Component> inspectorButton;
    // Where the mouse rested when Escape took the button away: the toolkit's hover notice for
    // the same place brings no button back; a real move does.
    std::optional<juce::Point<float>> inspectorButtonDismissedAt;
    void updateInspectorButton(BoxComponent* bc, int kind, const juce::MouseEvent& e);
    void freeInspectorButtonIfSafe();
    void freeInspectorButtonFor(BoxComponent* bc);
    // The box's circular menu (the box selected alone), then the hover worked out again.
    void showCircleMenuFor(BoxComponent* bc);

    // Typing into a box: at most one box of the canvas is edited at a time.
    void canvasDoubleClick(const juce::MouseEvent& e);
    // An empty object box at the canvas point (snapped to the grid when snapping is on).
    t_jbox* placeNewBox(double x, double y);
    void beginEditBox(t_jbox* b, bool isNew);
    // Puts the typed text into the box (one undo step); a new box left empty goes away.
    // Ends the typing; with selectMade, the box it made (or kept) is selected alone. A press
    // elsewhere, Tab or the focus going end it without.
    void endEditBox(bool selectMade = true);
    // A box under the mouse shows its ports in full, but not while cords are laid or boxes move.
    bool portsShowFull(const BoxComponent& bc) const;
    void hoveredPortsChanged();
    t_jbox* editBox = nullptr;
    bool editBoxIsNew = false;
    // The editor of the box being typed into; its text field component owns it.
    struct EditorRef : juce::Component::SafePointer<juce::TextEditor> {
        using juce::Component::SafePointer<juce::TextEditor>::SafePointer;
        using juce::Component::SafePointer<juce::TextEditor>::operator=;
        juce::TextEditor* get() const { return getComponent(); }
        void reset() { *this = nullptr; }
    } editor;
    // The box whose text is typed (null for none); the outermost canvas remembers which of
    // the canvases nested in one window types, so that one box at a time is typed into.
    void setCurrentEditBox(BoxComponent* bc);
    PatcherComponent* getTopLevelPatcherComponent();
    juce::Component::SafePointer<PatcherComponent> editingCanvas;
    // The canvas's notices of a box's text field settings.
    void boxnotify_textcolor(t_jbox* b);
    void boxnotify_readonly(t_jbox* b);
    void boxnotify_wordwrap(t_jbox* b);
    void boxnotify_useellipsis(t_jbox* b);
    void boxnotify_autoscroll(t_jbox* b);
    void boxnotify_wantsreturn(t_jbox* b);
    void boxnotify_wantstab(t_jbox* b);
    void boxnotify_textmargins(t_jbox* b);
    void boxnotify_editonclick(t_jbox* b);
    void boxnotify_canhilite(t_jbox* b);
    // The completion pop-up of the editor (an AutoCompletionComponent), when the box offers one.
    std::unique_ptr<juce::Component> completion;
    // The box being typed shows its completions now, without filling a name in.
    void showAutocompletion();
    // Keyboard editing of the unlocked canvas: each call is one undo step.
    bool nudgeBoxes(const std::vector<t_jbox*>& boxes, double dx, double dy);
    bool deleteBoxes(const std::vector<t_jbox*>& boxes);
    // Arrow keys and Delete on the selected boxes; whether the key was used.
    bool editKeyPressed(const juce::KeyPress& k);
    // Every key typed into the canvas: keyboard editing when unlocked, then the key delegate
    // and the key objects; whether the key was used.
    bool keyPressedFromContentComponent(const juce::KeyPress& k);
    // Reports the keys that went up since; always false.
    bool keyStateChangedFromContentComponent();
    bool commandArrowPressed(const juce::KeyPress& k);
    bool optionArrowPressed(const juce::KeyPress& k);
    // flags 1: the key reaches the key listeners only, not the key objects.
    void reportKeyDown(const juce::KeyPress& k, long flags = 0);
    // Mapping mode's keys: Escape ends it, Tab and Shift-Tab move the learning focus.
    bool mappingKeyPressed(const juce::KeyPress& k);

    // ---- mapping mode (mappingoverlay.cpp) ----
    // The box whose parameter the next event of the mapping source maps.
    juce::Component::SafePointer<BoxComponent> learningFocusBox;
    void setLearningFocusBox(BoxComponent* bc, bool emphasis);
    bool isBoxMapped(BoxComponent* bc, t_symbol* map) const;
    void patcherviewnotify_mappingenabled(bool on, t_symbol* kind, const t_jrgb* colour);
    ParameterMappingOverlay* getMappingOverlay() const;
    bool keyCommandPressed(const juce::KeyPress& k);
    // Calls the object's method (view, key code, modifiers, character); false without one.
    // The key as Kel's code, flags and character; repeat marks a held key pressed again.
    bool sendKeyMessageToObject(t_object* target, const juce::KeyPress& k, t_symbol* selector, bool repeat = false);
    static long keysReportedDown();
    void selectOnlyBox(t_jbox* b);
    void selectOnlyLine(t_jpatchline* l);

    // Edit commands: the box being typed into takes them first, then a box that keeps the
    // keys, then the selection.
    void menu_cut();
    void menu_copy(bool compressed);
    void menu_paste(bool atMouse);
    void menu_clear();
    void menu_dup();
    // Removes the selected boxes and cords; one box with Shift held leaves its cords bridged.
    void deleteSelection();
    long lineselectcount() const { return (long)selectedLineList().size(); }
    std::vector<t_jpatchline*> selectedLineList() const;
    BoxComponent* getFocusedChildBoxComponent() const;
    // The box that had the keys last, while no component has them since: an open menu of
    // the bar takes the focus, and its commands are still that box's.
    juce::Component::SafePointer<BoxComponent> menuKeyBox;
    // Opens the reference pages of the selected boxes (or of the typed class, or the browser).
    void menu_reference();
    // The colour of the first selected cord, else box; false with nothing selected.
    bool getColorOfSelection(t_jrgba* colour) const;
    // Fills every field of the summary but reserved from the current selections.
    void menu_selectioninfo(_pvselinfo* info) const;
    // Called by the selection after each change: a new selection forgets the repeat offset.
    void notifySelectionChanged(t_symbol* type);
    // Where the last press was, in canvas units (the contextual paste lands there).
    t_pt mouseDownPosition{0, 0};
    void notePress(const juce::MouseEvent& e) {
        componentPositionToCanvas(e.eventComponent, e.x, e.y, mouseDownPosition.x, mouseDownPosition.y);
    }
    // The span of the boxes last duplicated; empty when the selection changed since.
    t_rect lastDuplicateSpan{0, 0, 0, 0};
    // The background as the canvas shows it now: editing colour when unlocked.

    t_jpatcher* patcher;
    t_object* view;
    ZoomController zoom;
    juce::Component canvasComponent;
    PatcherLayerComponent backgroundBoxLayer, boxLayer, patchlineLayer, hideWhenDraggingLayer, toolsLayer, patchingToolsLayer;
    std::unique_ptr<PatcherContentComponent> contentComponent;
    std::unique_ptr<PatcherViewport> viewport;
    // The components of the boxes and cords: the arrays own them, the tables find them.
    juce::OwnedArray<BoxComponent> boxComponents;
    std::unordered_map<t_jbox*, BoxComponent*> boxComponentTable;
    juce::OwnedArray<PatchlineComponent> patchlineComponents;
    std::unordered_map<t_jpatchline*, PatchlineComponent*> patchlineComponentTable;
    // Runs doUpdateBounds on the main thread's queue; the model's notifications set it.
    t_qelem* boundsQelem = nullptr;
    // True while createPatcherSnapshot takes its picture.
    bool snapshotting = false;
    bool suspendBoundsUpdate = false;
    // Snaps moved and sized boxes and keeps their alignment guides (made when first asked for).
    SizingPatcherComponentListener& getSizingListener();
    std::unique_ptr<SizingPatcherComponentListener> sizingListener;
    std::unique_ptr<BoxScalingComponent> boxScalingComponent;   // the scaling frame, while shown
    std::vector<std::unique_ptr<BoxScalingComponent>> groupOutlines;   // one per box group shown (boxgroups.cpp)

    // Boxes and cords that appear or disappear fade over s_boxfadetime; animated scrolling
    // takes s_scrollanimatetime (both milliseconds; tests set them to 0 to see the end at once).
    static inline int s_boxfadetime = 200;
    static inline int s_scrollanimatetime = 200;
    // The selection's colour ("box_selection_background", ARGB), read at the first canvas
    // made; a plain number, so no canvas source constructs it as the program loads.
    static inline juce::uint32 s_selectionARGB = 0xff5499d4;



    // Locked, the hint box under the mouse speaks where no box takes it (tooltips.cpp).
    juce::String getTooltip() override;
    int getDelayBeforeTipAppears();
    bool updateTooltipBounds(const juce::String& tip, juce::Point<int> pos, juce::Rectangle<int> area, juce::Rectangle<int>& bounds);
    BoxComponent* getTooltipClientForHintObjectUnderMouse();
    // The frontmost visible box at the canvas point with a hint, boxes before background boxes.
    BoxComponent* hintBoxAt(double x, double y);

    // Drag-over badges while boxes move or are sized: a box that answers "testdragoverfeedback"
    // with another box nonzero takes it. At the last step (finishing) they all go.
    void updateDragoverFeedback(bool finishing);
    void addDragoverFeedbackBadge(BoxComponent* box, t_object* target);
    juce::Component* dragoverFeedbackBadge(t_jbox* box);
    // forget: the box goes, so it leaves the list of boxes offered a drop too.
    void deleteDragoverFeedbackBadge(t_jbox* box, bool forget = false);
    void deleteAllDragoverFeedbackBadges();

private:
    struct Sizing;
    // The resize handles of the selected boxes, each with what it asks of its box.
    std::vector<std::unique_ptr<Sizing>> boxSizingComponents;
    std::size_t layerBudget;
    std::size_t layerBytesInUse = 0;
    uint64_t paintClock = 0;
    std::vector<BoxLayer*> liveLayers;
    friend class BoxLayer;
};

// A named cached image of one box in one view.
class BoxLayer {
public:
    BoxLayer(BoxComponent& owner, t_symbol* name);
    ~BoxLayer();
    void releaseSurface();
    BoxComponent& owner;
    t_symbol* name;
    // The "boxlayer" object that stands for it where objects ask for the layer (its "invalidate").
    t_object* object = nullptr;
    double width = 0, height = 0, zoomAtStart = 0, effectiveZoom = 0, scale = 1;
    t_jsurface* surface = nullptr;
    t_jgraphics* open = nullptr;
    bool stale = true;
    // The image's full size in pixels, and where the part kept (its drawn pixels) lies in it.
    long pixelWidth = 0, pixelHeight = 0;
    int cropX = 0, cropY = 0;
    uint64_t lastPaint = 0;
    std::size_t bytes = 0;
};

// The canvas's scrolling: its position can move there in an animation (reading the position
// meanwhile gives where it goes), and it is kept within the content unless that is switched off.
class PatcherViewport : public juce::Viewport, private juce::Timer {
public:
    static constexpr int kAnimationStep = 33;
    explicit PatcherViewport(PatcherComponent& owner);
    ~PatcherViewport() override;
    void visibleAreaChanged(const juce::Rectangle<int>&) override;
    void resized() override;
    void paint(juce::Graphics& g) override;
    void timerCallback() override;
    int getViewPositionX() const;
    int getViewPositionY() const;
    // During an animation only its target moves.
    void setViewPosition(int x, int y);
    // Over that many milliseconds (0: at once), stopping any animation.
    void setViewPosition(int x, int y, int milliseconds);
    void setConstrainViewPosition(bool on) { constrainViewPosition = on; }
    void constrainVisibleArea();
    void notifyLocked() { repaint(); }
    bool isAnimating() const { return isTimerRunning(); }
    using juce::Timer::getTimerInterval;
    PatcherComponent& owner;
    uint32_t animationEndTime = 0;   // millisecond counter; 0 when no animation runs
    int targetX = 0, targetY = 0;
    bool constrainViewPosition = true;
    // Over the whole viewport, topmost, while mapping mode is on.
    std::unique_ptr<ParameterMappingOverlay> mappingOverlay;
    void placeMappingOverlay();
    // Scroll bars that fade: shown again at each scroll or when the mouse comes onto them,
    // faded out once the view has rested that many milliseconds; 0 keeps them shown.
    void setScrollBarFadeOutTime(int ms);
    void showScrollBarsForAWhile();
    void fadeOutScrollBars();
    struct ScrollBarFader;
    std::unique_ptr<ScrollBarFader> scrollBarFader;
    kelbubbles::BubbleTimer* getScrollBarFader() const;
    int scrollBarFadeOutTime = 0;
};

// Counters that tests and benchmarks read.
struct PaintCounters {
    long layerRenders = 0;   // layer starts that handed out a context
    long boxPaints = 0;      // box components painted
};
PaintCounters& counters();

std::size_t defaultLayerBudget();

} // namespace kelview
