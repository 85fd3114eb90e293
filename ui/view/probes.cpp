// Probes on cords: resting the mouse on a cord shows what flows through it. A signal
// cord's channels are drawn by outside visualizers in a live bubble; an ordinary cord's
// last message is shown as text (and posted with Option).
#include "ui/view/kel_uievent.h"
#include "ui/view/canvaslisteners.h"

#include "data/atomarray.h"
#include "graphics/jgraphics_juce.h"
#include "prefs/kel_prefs.h"
#include "prefs/kel_prefs_options.h"
#include "ui/widgets/interface/kel_interface.h"
#include "prefs/kel_translation.h"

#include <algorithm>

namespace kelview {

namespace {

// A nonzero return from the colour lookup selects the fallback. Only the "on" colour is used,
// though the call fills both.
juce::Colour themeColour(const char* name, juce::Colour fallback) {
    t_jrgba on{}, off{};
    if (jcolor_getcolor(gensym(name), &on, &off) != 0) return fallback;
    return juce_color_from_jrgba(&on);
}

// The functions outside visualizers publish in the value of these names.
using ActivateFn = void (*)(long, long index, long first, long count);
using PaintFn = void (*)(t_jgraphics* g, long first, long count, const t_jrgba* signal, const t_jrgba* text, long w,
                         long h, long lineheight, long index);
using NameFn = void (*)(long, long index, char* name);

// The result is null while nothing is published under the name, so callers test it before calling.
// The cast is unchecked: F has to match the signature of the published function exactly.
template <class F> F published(const char* name) { return reinterpret_cast<F>(gensym(name)->s_thing); }

// Gives 0 both when no list is published and when the published object is not an atomarray, so the
// cast is reached only after the class name matches.
long visualizersListed() {
    auto* list = static_cast<t_object*>(gensym("__visualizers_list__")->s_thing);
    if (!list) return 0;
    return object_classname(list) == gensym("atomarray") ? atomarray_getsize((t_atomarray*)list) : 0;
}

juce::String visualizerName(long index) {
    NameFn fn = published<NameFn>("visualizers_getname");
    if (!fn) return {};
    char buf[512] = "";
    fn(0, index, buf);
    // Guarantees a terminator inside the buffer even if the callee filled all 512 bytes, so the
    // UTF-8 conversion cannot run past the end.
    buf[sizeof buf - 1] = 0;
    return juce::String::fromUTF8(buf);
}

void storeVisualizer(int index) {
    static t_symbol* const key = gensym("visualizer_index");
    if (t_dictionary* d = simpleprefs_dictionary()) dictionary_appendlong(d, key, index);
}

// A missing dictionary or key leaves v at 0, and negative values are raised to 0. The result can
// therefore replace the -1 that marks m_visualizer as not loaded yet.
int storedVisualizer() {
    static t_symbol* const key = gensym("visualizer_index");
    t_atom_long v = 0;
    if (t_dictionary* d = simpleprefs_dictionary()) dictionary_getlong(d, key, &v);
    return (int)std::max<t_atom_long>(v, 0);
}

// A desktop bubble that neither takes clicks nor keys, at an 8 by 8 square around the mouse.
void putOnDesktop(MyBubbleContentComponent& b) {
    b.setFadeTimes(250, 250);
    b.setRound(6);
    b.setMargins(7, 7, 0);
    b.setAlwaysOnTop(true);
    // The window refuses clicks and keys, so focus stays where it was. That is why the signal
    // bubble receives its keys as a listener on another component.
    b.addToDesktop(juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks |
                   juce::ComponentPeer::windowIgnoresKeyPresses);
}

// With the mouse at (100, 50) this is the square from (96, 46), 8 wide and high, whose centre is
// the mouse position again.
juce::Rectangle<int> mouseSquare() {
    juce::Point<int> m = juce::Desktop::getMousePosition();
    return {m.x - 4, m.y - 4, 8, 8};
}

// Reads the keyboard state at this moment, because the callers run from a timer or a message
// callback, with no mouse event to carry the modifiers.
bool optionHeld() { return juce::ModifierKeys::getCurrentModifiersRealtime().isAltDown(); }

} // namespace

// ---- the signal bubble ----

int SignalBubbleComponent::m_visualizer = -1;

// At most 16 channels are shown at once; shownChannels below totalChannels is what turns paging on
// elsewhere. The number of visualizers is read once and kept for the life of the bubble.
SignalBubbleComponent::SignalBubbleComponent(int channels)
    : shownChannels(std::min(channels, 16)), totalChannels(channels), visualizerCount((int)visualizersListed()),
      font(10.0f) {
    lineHeight = (int)std::ceil(font.getHeight() + 2);
    // The index is shared by all signal bubbles, so the preference is read only while it is still
    // negative. Later bubbles start with the last choice.
    if (m_visualizer < 0) m_visualizer = storedVisualizer();
}

SignalBubbleComponent::~SignalBubbleComponent() = default;

// One row per shown channel, two more for the paging lines, one for the visualizer name. With a
// line height of 12, 4 channels need 60 and 40 channels need 16 * 12 + 24 + 12 = 228. The extra
// rows must agree with the number of lines from textLines.
void SignalBubbleComponent::getContentSize(int& w, int& h) {
    w = contentWidth;
    h = lineHeight * shownChannels + (shownChannels < totalChannels ? 2 * lineHeight : 0) + lineHeight;
}

juce::StringArray SignalBubbleComponent::textLines() const {
    juce::StringArray lines;
    if (shownChannels < totalChannels) {
        // Clips the last page: with 40 channels and firstChannel 32, the text reads "33 - 40 of
        // 40". Channels are counted from 0 inside and from 1 in the text.
        int last = std::min(firstChannel + shownChannels, totalChannels);
        lines.add(juce::String::formatted("%d - %d of %d", firstChannel + 1, last, totalChannels));
        lines.add(str_tr("Press Space for More"));
    }
    juce::String name = visualizerName(m_visualizer);
    // Adds the name that the Down key would select next. The remainder wraps it: with 3
    // visualizers and index 2, the next is 0.
    if (visualizerCount > 1) name << juce::String(juce::CharPointer_UTF8(" (\xe2\x86\x93 ")) << visualizerName((m_visualizer + 1) % visualizerCount) << ")";
    lines.add(name);
    return lines;
}

// Tells the visualizers which channels and which drawing style are wanted. It has to run again
// whenever either changes, so keyPressed calls it after every key it handles.
void SignalBubbleComponent::activate() const {
    if (ActivateFn fn = published<ActivateFn>("visualizers_activate")) fn(0, m_visualizer, firstChannel, shownChannels);
}

void SignalBubbleComponent::paintContent(juce::Graphics& g, int w, int h) {
    g.saveState();
    g.addTransform(juce::AffineTransform::translation((float)hMargin_ / 2, (float)vMargin_ / 2));
    juce::Colour signal = themeColour("audiocolor", juce::Colours::yellow);
    juce::Colour text = themeColour("kelwindow_posttext", juce::Colours::white);
    // On a last partial page, fewer rows are painted: 40 channels from 32 on leave 8.
    int count = std::min(shownChannels, totalChannels - firstChannel);
    if (PaintFn fn = published<PaintFn>("visualizers_paintchannels")) {
        t_jrgba sc = jrgba_from_juce_color(signal), tc = jrgba_from_juce_color(text);
        // The wrapper draws into g, so it inherits the margin offset set above; it is created for
        // this one call and destroyed right after it.
        if (t_jgraphics* jg = jgraphics_create_internal(&g, nullptr, w, h)) {
            fn(jg, firstChannel, count, &sc, &tc, w, h, lineHeight, m_visualizer);
            jgraphics_destroy(jg);
        }
    }
    g.setFont(font);
    juce::StringArray lines = textLines();
    // Text starts below the full set of channel rows, even when a page fills fewer, so it does not
    // jump while paging.
    int line = shownChannels;
    float base = font.getAscent() + font.getDescent();
    for (int i = 0; i < lines.size(); i++, line++) {
        // The channel range stands out in full colour when paging lines are present; the hint and
        // the name are dimmed, and so is a name standing alone.
        bool dim = i > 0 || lines.size() == 1;
        g.setColour(dim ? text.withMultipliedAlpha(0.8f) : text);
        g.drawSingleLineText(lines[i], 0, (int)(line * lineHeight + base));
    }
    g.restoreState();
}

// Runs as a key listener on the focused component. Returning true consumes the key, and false lets
// other keys carry on to their usual handling. Space and the arrows are consumed even when there
// is nothing to page or switch.
bool SignalBubbleComponent::keyPressed(const juce::KeyPress& key, juce::Component*) {
    KEL_UI_EVENT(Key);
    bool paging = shownChannels < totalChannels;
    int code = key.getKeyCode();
    if (code == juce::KeyPress::spaceKey || code == juce::KeyPress::rightKey) {
        if (paging) {
            // With 40 channels, the pages start at 0, 16, 32 and then 0 again.
            firstChannel += shownChannels;
            if (firstChannel >= totalChannels) firstChannel = 0;
        }
    } else if (code == juce::KeyPress::leftKey) {
        if (paging) {
            firstChannel -= shownChannels;
            // Going back past the start lands on a full last page: with 40 channels, 0 - 16 is
            // negative, so the page starts at 24 and shows channels 25 to 40.
            if (firstChannel < 0) firstChannel = totalChannels - shownChannels;
        }
    } else if (code == juce::KeyPress::upKey) {
        if (visualizerCount > 0) m_visualizer = m_visualizer <= 0 ? visualizerCount - 1 : m_visualizer - 1;
    } else if (code == juce::KeyPress::downKey) {
        // The >= also brings a stored index beyond the current number of visualizers back to 0.
        if (visualizerCount > 0) m_visualizer = m_visualizer + 1 >= visualizerCount ? 0 : m_visualizer + 1;
    } else {
        return false;
    }
    storeVisualizer(m_visualizer);
    repaint();
    activate();
    return true;
}

// ---- the signal probe ----

SignalProbePatcherComponentListener::~SignalProbePatcherComponentListener() {
    // The timer uses the bubble, and the key target holds a plain pointer to it. Both ties are cut
    // before the bubble is destroyed, here at once and without a fade.
    stopTimer();
    if (auto* k = keyTarget.getComponent(); k && signalBubble) k->removeKeyListener(signalBubble.get());
    signalBubble.reset();
}

// Ordinary cords are asked for a probe index and value without opening a bubble here. Signal cords
// are asked for their channel count and get a live bubble, which lasts until mouseExitLine.
void SignalProbePatcherComponentListener::mouseEnterLine(PatcherComponent* c) {
    static t_symbol* const startprobe = gensym("startprobe");
    static t_symbol* const getprobevalue = gensym("getprobevalue");
    auto* lc = c ? c->getMouseNearLine() : nullptr;
    if (!lc || !lc->line) return;
    auto* line = (t_object*)lc->line;
    if (c->isLocked()) lc->updateTemporaryBadge(true);
    t_symbol* type = jpatchline_gettype(lc->line);
    bool signal = type == gensym("signal") || type == gensym("multichannelsignal");
    void* answer = nullptr;
    if (!signal) {
        probeStarted = true;
        object_method(line, startprobe, &answer);
        auto index = (long)(intptr_t)answer;
        // For ordinary cords, the pointer-sized answer is an index, and -1 means there is nothing
        // to fetch.
        if (index == -1) return;
        long count = 0;
        t_atom* atoms = nullptr;
        object_method(line, getprobevalue, (void*)(intptr_t)index, &count, &atoms);
        if (atoms) {
            // The atoms are handed over to this method, so it frees them. The cord is remembered
            // only if some came back, and mouseExitLine sends endprobe only to a remembered cord.
            sysmem_freeptr(atoms);
            probedLine = lc;
        }
        return;
    }
    // Placed after the ordinary branch, so the switch turns off signal bubbles only.
    if (!g_kel_probe_enable) return;
    object_method(line, startprobe, &answer);
    // For signal cords, the same message answers with the number of channels; zero or less means
    // no bubble.
    auto channels = (int)(intptr_t)answer;
    if (channels <= 0) return;
    probedLine = lc;
    signalBubble = std::make_unique<SignalBubbleComponent>(channels);
    signalBubble->activate();
    putOnDesktop(*signalBubble);
    signalBubble->setMinimumWidth(90);
    juce::Rectangle<int> r = mouseSquare();
    signalBubble->showContentAt(r.getCentreX(), r.getCentreY(), r);
    juce::Component* focused = juce::Component::getCurrentlyFocusedComponent();
    // Keys go to whatever has focus, so the listener is attached there, or to the patcher
    // component when nothing is focused. The target is remembered because focus may have moved by
    // the time the listener is removed.
    keyTarget = focused ? focused : (juce::Component*)c;
    keyTarget->addKeyListener(signalBubble.get());
    // Repaints the bubble about ten times a second.
    startTimer(100);
}

void SignalProbePatcherComponentListener::mouseExitLine(PatcherComponent* c) {
    static t_symbol* const exitprobe = gensym("exitprobe");
    static t_symbol* const endprobe = gensym("endprobe");
    stopTimer();
    PatchlineComponent* lc = probedLine.getComponent();
    if (!g_kel_probe_enable && lc) {
        long redraw = 0;
        object_method((t_object*)lc->line, exitprobe, &redraw);
        if (redraw) lc->repaint();
    }
    // Must come before the flag is cleared and the bubble released, since both are tested here to
    // tell whether a probe is running.
    if ((signalBubble || probeStarted) && lc) object_method((t_object*)lc->line, endprobe);
    probeStarted = false;
    if (signalBubble) {
        // The bubble outlives this call while it fades, so it is detached first; otherwise it
        // would keep taking keys.
        if (auto* k = keyTarget.getComponent()) k->removeKeyListener(signalBubble.get());
        // The bubble fades out on its own and deletes itself.
        signalBubble.release()->fadeOutAndDelete();
    }
    keyTarget = nullptr;
    if (c && c->isLocked())
        if (auto* near = c->getMouseNearLine()) near->updateTemporaryBadge(false);
    probedLine = nullptr;
}

// Ends the probe while the cord still exists, because mouseExitLine sends messages to its line.
void SignalProbePatcherComponentListener::freeingLine(PatcherComponent* c, juce::Component* cord) {
    if (cord && cord == probedLine.getComponent()) {
        mouseExitLine(c);
        probedLine = nullptr;
    }
}

void SignalProbePatcherComponentListener::timerCallback() {
    KEL_UI_EVENT_FOR(Async, &owner);
    if (g_kel_probe_enable && signalBubble) signalBubble->repaint();
}

// ---- the event probe ----

EventProbePatcherComponentListener::EventProbePatcherComponentListener(PatcherComponent& o)
    : owner(o), classNamespace(o.patcher ? o.patcher->classnamespace : nullptr) {}

EventProbePatcherComponentListener::~EventProbePatcherComponentListener() {
    stopTimer();
    if (auto* b = bubble.getComponent()) b->fadeOutAndDelete();
}

// Handles the cords that carry neither signals nor matrices, and only in patchers of the "box"
// namespace while the outlet cache is on.
void EventProbePatcherComponentListener::mouseEnterLine(PatcherComponent* c) {
    static t_symbol* const box = gensym("box");
    static t_symbol* const matrix = gensym("plk_matrix");
    if (!g_outlet_cache || classNamespace != box) return;
    auto* lc = c ? c->getMouseNearLine() : nullptr;
    if (!lc || !lc->line || jpatchline_issignaltype(lc->line) || jpatchline_gettype(lc->line) == matrix) return;
    // Coming back to the cord already being probed refreshes its bubble at once, without the
    // delay.
    if (lc == probedLine.getComponent()) {
        timerCallback();
        return;
    }
    probedLine = lc;
    // The delay keeps bubbles from popping up while the mouse merely sweeps across cords; entering
    // another cord restarts it.
    startTimer(100);
}

void EventProbePatcherComponentListener::timerCallback() {
    KEL_UI_EVENT_FOR(Async, &owner);
    static t_symbol* const start = gensym("eventprobe_start");
    // Makes the timer fire once per start. Later updates come from lineWatchpointGotMessage.
    stopTimer();
    PatchlineComponent* lc = probedLine.getComponent();
    // The cord may have been deleted during the delay.
    if (!lc) return;
    juce::String text;
    getProbeValues((t_object*)lc->line, text);
    object_method((t_object*)lc->line, start);
    if (auto* old = bubble.getComponent()) old->fadeOutAndDelete();
    auto* b = new MyBubbleMessageComponent();
    putOnDesktop(*b);
    b->setMinimumWidth(20);
    // The bubble is not owned here: it deletes itself after fading, and this reference is checked
    // for null before each use.
    bubble = b;
    juce::Rectangle<int> r = mouseSquare();
    b->showAt(r.getCentreX(), r.getCentreY(), r, text);
    if (optionHeld()) print((t_object*)lc->line, text);
}

// Ignores messages for other cords, and those arriving before the bubble is open or after it was
// dismissed.
void EventProbePatcherComponentListener::lineWatchpointGotMessage(PatcherComponent*, juce::Component* cord) {
    PatchlineComponent* lc = probedLine.getComponent();
    MyBubbleMessageComponent* b = bubble.getComponent();
    if (!b || !lc || cord != lc) return;
    juce::String text;
    getProbeValues((t_object*)lc->line, text);
    // An empty list gives no text; the previous message then stays on display.
    if (text.isEmpty()) return;
    b->setText(text);
    if (optionHeld()) print((t_object*)lc->line, text);
}

void EventProbePatcherComponentListener::mouseExitLine(PatcherComponent*) {
    static t_symbol* const stop = gensym("eventprobe_stop");
    stopTimer();
    if (PatchlineComponent* lc = probedLine.getComponent()) object_method((t_object*)lc->line, stop);
    if (auto* b = bubble.getComponent()) b->fadeOutAndDelete();
    // Forgets the bubble while it is still fading, so that a late message cannot change its text.
    bubble = nullptr;
    probedLine = nullptr;
}

void EventProbePatcherComponentListener::freeingLine(PatcherComponent* c, juce::Component* cord) {
    if (cord && cord == probedLine.getComponent()) mouseExitLine(c);
}

// Builds the display text from the cord's last message. A "set" message with 1 2 3 becomes "set 1
// 2 3", a list of 1 2 becomes "1 2", and a truncated message ends in " ...".
void EventProbePatcherComponentListener::getProbeValues(t_object* line, juce::String& text) {
    static t_symbol* const getdata = gensym("eventprobe_getdata");
    t_symbol* sel = nullptr;
    // Goes in as the capacity of the array and comes back as the number of atoms filled in; the
    // two must stay equal at the call.
    long count = 10;
    t_atom atoms[10];
    bool cut = object_method(line, getdata, &sel, &count, atoms) != nullptr;
    if (!sel) {
        text = str_tr("no data");
        return;
    }
    text.clear();
    // Numbers and lists are shown without their selector, which would only repeat what the values
    // show.
    if (sel != gensym("int") && sel != gensym("float") && sel != gensym("list")) {
        text = juce::String::fromUTF8(sel->s_name);
        if (count > 0) text << " ";
    }
    if (count > 0) {
        long size = 0;
        char* buf = nullptr;
        if (atom_gettext(count, atoms, &size, &buf, 66) == KEL_ERR_NONE && buf) text << juce::String::fromUTF8(buf);
        // The buffer is allocated by atom_gettext and is released even when the conversion reports
        // an error.
        if (buf) sysmem_freeptr(buf);
    }
    if (cut) text << " ...";
}

// Posts in the name of the object inside the cord's source box, or of the box itself when it holds
// none.
void EventProbePatcherComponentListener::print(t_object* line, const juce::String& text) {
    t_jbox* source = line ? jpatchline_get_box1((t_jpatchline*)line) : nullptr;
    if (!source) return;
    t_object* speaker = jbox_get_object(source);
    // The text goes through "%s" because a message may contain percent signs, which would
    // otherwise be read as format directives.
    object_post(speaker ? speaker : (t_object*)source, "%s", text.toRawUTF8());
}

} // namespace kelview
