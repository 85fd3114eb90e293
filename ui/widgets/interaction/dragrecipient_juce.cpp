// Toolkit drag callbacks turned into Kel's drag messages to the receiver.
#include "ui/widgets/interaction/kel_dragrecipient.h"
#include "ui/view/kel_uievent.h"

#include <cstring>

#include "data/kel_crypto.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"

namespace {

// Null until a hook is set; clearHint then does nothing.
t_clue_writetext_fn s_clue = nullptr;

t_symbol* S(const char* s) { return gensym(s); }

// The overloads differ in how many arguments follow the reference, and the receiver's method for a
// selector must expect the same list.
void send(t_object* receiver, const char* selector, t_jdrag* d, t_object* ref) {
    object_method(receiver, S(selector), d, ref);
}
void send(t_object* receiver, const char* selector, t_jdrag* d, t_object* ref, t_object* source) {
    object_method(receiver, S(selector), d, ref, source);
}
void send(t_object* receiver, const char* selector, t_jdrag* d, t_object* ref, t_object* source, int x, int y) {
    // Coordinates are widened to pointer size, because the message passes its arguments as
    // pointer-sized values.
    object_method(receiver, S(selector), d, ref, source, (void*)(t_atom_long)x, (void*)(t_atom_long)y);
}

long ask(t_object* receiver, const char* selector, t_jdrag* d, t_object* ref) {
    return (long)(t_atom_long)object_method(receiver, S(selector), d, ref);
}

// "acceptsdrag", then "couldacceptdrag" when that offered nothing.
bool interested(t_object* receiver, t_jdrag* d, t_object* ref) {
    if (ask(receiver, "acceptsdrag", d, ref)) return true;
    return ask(receiver, "couldacceptdrag", d, ref) != 0;
}

// One "filedrag" item per path, owned by the drag.
void makeFilenames(t_jdrag* d, t_symbol* hash, const juce::StringArray& files) {
    for (const juce::String& f : files) {
        char conformed[2048] = "";
        // A path that cannot be conformed is kept as the toolkit gave it, so the item still gets a
        // name.
        if (path_nameconform(f.toRawUTF8(), conformed, PATH_STYLE_SLASH, PATH_TYPE_BOOT) != 0 || !conformed[0])
            std::snprintf(conformed, sizeof conformed, "%s", f.toRawUTF8());
        short path = 0;
        char name[2048] = "";
        // When the path does not resolve to a folder, the bare file name is looked up along the
        // search path instead: "/a/b/kick.wav" is searched as "kick.wav".
        if (path_frompathname(conformed, &path, name) != 0 || path == 0) {
            std::snprintf(name, sizeof name, "%s", f.fromLastOccurrenceOf("/", false, false).toRawUTF8());
            t_fourcc type = 0;
            path = 0;
            locatefile_extended(name, &path, &type, nullptr, 0);
        }
        t_symbol* kind = nullptr;
        filekind_getname(name, path, &kind);
        t_object* item = (t_object*)object_new(S("nobox"), S("filedrag"), hash, S(conformed), kind ? kind : S(""));
        if (item) jdrag_additem(d, item, nullptr, 0);
    }
}

} // namespace

void kel_dragrecipient_setcluehook(t_clue_writetext_fn fn) { s_clue = fn; }

DragRecipient::DragRecipient(juce::Component* recipient) : recipientComponent(recipient) {}

DragRecipient::~DragRecipient() { stopTimer(); }

// Fills the two members the messages need. The receiver is kept once found, while the reference is
// fetched again at each call, so this must run before either is used.
bool DragRecipient::haveReceiver() {
    if (!receiver) receiver = getDragReceiver();
    if (!receiver) return false;
    reference = getDragReference();
    return true;
}

void DragRecipient::clearHint() {
    if (s_clue) s_clue("", "");
}

// Turns the drag's description text back into its record. A non-null result also means that
// receiver and reference are set, which the callbacks below rely on.
t_jdrag* DragRecipient::getDrag(const juce::var& description) {
    if (!haveReceiver()) return nullptr;
    return jdrag_fromstring(description.toString().toRawUTF8());
}

// Null when the source component is gone, was never given (as for text drags) or is not a
// DragSourceObject.
t_object* DragRecipient::sourceObject(const SourceDetails& details) const {
    auto* s = dynamic_cast<DragSourceObject*>(details.sourceComponent.get());
    return s ? s->getDragSourceObject() : nullptr;
}

// ---- internal drags ----

bool DragRecipient::isInterestedInDragSource(const SourceDetails& details) {
    t_jdrag* d = getDrag(details.description);
    // A receiver without "acceptsdrag" is refused here, even if it has "couldacceptdrag".
    if (!d || !zgetfn(receiver, S("acceptsdrag"))) return false;
    // The number of actions on the record later decides between "dragdrop" and "dragfail", so
    // those offered by a previous target must go before this receiver is asked.
    jdrag_clearactions(d);
    return interested(receiver, d, reference);
}

void DragRecipient::itemDragEnter(const SourceDetails& details) {
    KEL_UI_EVENT(Mouse);
    t_jdrag* d = getDrag(details.description);
    if (!d) return;
    send(receiver, "dragenter", d, reference, sourceObject(details), details.localPosition.x, details.localPosition.y);
    // With no action on offer, the timer repeats "dragmove" every 500 ms until the drag leaves or
    // drops, so a receiver can change its answer while the pointer rests.
    if (jdrag_actioncount(d) == 0) {
        source = details.sourceComponent.get();
        hovered = d;
        startTimer(500);
    }
}

void DragRecipient::itemDragMove(const SourceDetails& details) {
    KEL_UI_EVENT(Mouse);
    t_jdrag* d = getDrag(details.description);
    if (!d) return;
    dragMoveInternal(d, sourceObject(details), details.localPosition.x, details.localPosition.y);
}

// The receiver may write a nonzero value through the last argument to have its actions rebuilt.
// They are then cleared and "acceptsdrag" is sent again; its return value is ignored here, as the
// actions left on the record are what count. A receiver that writes nothing leaves the actions
// alone.
void DragRecipient::dragMoveInternal(t_jdrag* d, t_object* src, int x, int y) {
    long rebuild = 0;
    object_method(receiver, S("dragmove"), d, reference, src, (void*)(t_atom_long)x, (void*)(t_atom_long)y, &rebuild);
    if (rebuild) {
        jdrag_clearactions(d);
        ask(receiver, "acceptsdrag", d, reference);
    }
}

void DragRecipient::timerCallback() {
    KEL_UI_EVENT(Async);
    // The receiver may have to be found again, and the reference is refreshed, before the message
    // is sent.
    if (!hovered || !haveReceiver()) return;
    juce::Point<int> p = juce::Desktop::getMousePosition();
    // A null source component means screen coordinates, so this brings the pointer into the
    // recipient's own space, as in the toolkit's move callbacks.
    if (recipientComponent) p = recipientComponent->getLocalPoint(nullptr, p);
    auto* s = dynamic_cast<DragSourceObject*>(source.get());
    // The record may have been reset by another drag meanwhile: only the live one is asked.
    if (jdrag_fromstring(jdrag_tostring(hovered)) != hovered) return;
    dragMoveInternal(hovered, s ? s->getDragSourceObject() : nullptr, p.x, p.y);
}

void DragRecipient::itemDragExit(const SourceDetails& details) {
    KEL_UI_EVENT(Mouse);
    // Stopped before the record is looked up, so the hover messages end even if there is none.
    stopTimer();
    t_jdrag* d = getDrag(details.description);
    if (!d) return;
    send(receiver, "dragexit", d, reference, sourceObject(details));
    clearHint();
}

void DragRecipient::itemDropped(const SourceDetails& details) {
    KEL_UI_EVENT(Mouse);
    dropAt(details, recipientComponent ? recipientComponent->localPointToGlobal(details.localPosition)
                                       : details.localPosition);
}

// Takes the drop point twice: details holds it in the recipient's space for the message, screen
// holds it globally for the record. A drag without actions ends in "dragfail" and sends no
// "dragdrop".
void DragRecipient::dropAt(const SourceDetails& details, juce::Point<int> screen) {
    stopTimer();
    t_jdrag* d = getDrag(details.description);
    if (!d) return;
    if (jdrag_actioncount(d) == 0) {
        send(receiver, "dragfail", d, reference);
        return;
    }
    if (recipientComponent) jdrag_setglobalcoords(d, screen.x, screen.y);
    send(receiver, "dragdrop", d, reference, sourceObject(details), details.localPosition.x, details.localPosition.y);
}

// ---- files ----

t_jdrag* DragRecipient::getFileDrag(const juce::StringArray& files) {
    // The record is keyed by a hash of the joined paths, so enter, move, exit and drop with the
    // same list find the same drag. The order counts: the same files listed in another order give
    // another key.
    juce::String joined = files.joinIntoString("");
    char* digest = nullptr;
    // Points into joined, which must stay unchanged while the hash is taken.
    const char* utf8 = joined.toRawUTF8();
    if (md5_hash(utf8, (long)std::strlen(utf8), &digest) != KEL_ERR_NONE || !digest) return nullptr;
    // The symbol is made while the digest can still be read; the buffer is ours to free
    // afterwards.
    t_symbol* hash = S(digest);
    sysmem_freeptr(digest);
    long isnew = 0;
    t_jdrag* d = jdrag_newhash(hash, &isnew);
    // Items are made for a new record alone; otherwise each move would add the files again.
    if (d && isnew) makeFilenames(d, hash, files);
    return d;
}

bool DragRecipient::isInterestedInFileDrag(const juce::StringArray& files) {
    if (!haveReceiver()) return false;
    t_jdrag* d = getFileDrag(files);
    if (!d || !zgetfn(receiver, S("acceptsdrag"))) return false;
    // The old actions are set aside so that the receiver starts from none. They are then either
    // freed, when it is interested and its new ones stand, or put back, when it refuses. Each path
    // must do exactly one of the two.
    void* old = jdrag_takeactions(d);
    if (interested(receiver, d, reference)) {
        jdrag_freeactions(old);
        return true;
    }
    jdrag_putactions(d, old);
    return false;
}

void DragRecipient::fileDragEnter(const juce::StringArray& files, int x, int y) {
    KEL_UI_EVENT(Mouse);
    if (!haveReceiver()) return;
    t_jdrag* d = getFileDrag(files);
    if (!d) return;
    send(receiver, "dragenter", d, reference, nullptr, x, y);
    if (jdrag_actioncount(d) == 0) {
        // No component stands behind a file drag; clearing this keeps the hover timer from
        // reporting the source of an earlier internal drag.
        source = nullptr;
        hovered = d;
        startTimer(500);
    }
}

void DragRecipient::fileDragMove(const juce::StringArray& files, int x, int y) {
    KEL_UI_EVENT(Mouse);
    if (!haveReceiver()) return;
    // This hashes the whole list at each move, but the items are already there.
    if (t_jdrag* d = getFileDrag(files)) dragMoveInternal(d, nullptr, x, y);
}

void DragRecipient::fileDragExit(const juce::StringArray& files) {
    KEL_UI_EVENT(Mouse);
    stopTimer();
    if (!haveReceiver()) return;
    if (t_jdrag* d = getFileDrag(files)) send(receiver, "dragexit", d, reference, nullptr);
    clearHint();
}

void DragRecipient::filesDropped(const juce::StringArray& files, int x, int y) {
    KEL_UI_EVENT(Mouse);
    dropFilesAt(files, x, y,
                recipientComponent ? recipientComponent->localPointToGlobal(juce::Point<int>(x, y)) : juce::Point<int>(x, y));
}

// x and y are in the recipient's space and go into the message; g is the same point on the screen
// and goes into the record.
void DragRecipient::dropFilesAt(const juce::StringArray& files, int x, int y, juce::Point<int> g) {
    stopTimer();
    if (!haveReceiver()) return;
    t_jdrag* d = getFileDrag(files);
    if (!d) return;
    if (jdrag_actioncount(d) == 0) {
        send(receiver, "dragfail", d, reference);
        return;
    }
    jdrag_setglobalcoords(d, g.x, g.y);
    // A file found along the search path in its own folder goes by its bare name.
    for (long i = 0; i < jdrag_itemcount(d); ++i) {
        t_object* item = jdrag_getobject(d, i);
        t_symbol* name = nullptr;
        object_method(item, S("getname"), &name);
        // An item that gives no name keeps what it has.
        if (!name) continue;
        short path = 0;
        char file[2048] = "";
        if (path_frompathname(name->s_name, &path, file) != 0)
            std::snprintf(file, sizeof file, "%s", name->s_name);
        char look[2048];
        // The search gets a copy, so file is intact for "setname" whatever the search writes into
        // its buffer.
        std::snprintf(look, sizeof look, "%s", file);
        short found = 0;
        t_fourcc type = 0;
        // The folder must match too: if /a/kick.wav is dropped but the search finds kick.wav in
        // /b, the item keeps its full path, since the bare name would lead to the other file.
        if (path && locatefile_extended_flags(look, &found, &type, nullptr, 0, 9) == 0 && found == path)
            object_method(item, S("setname"), S(file));
    }
    send(receiver, "dragdrop", d, reference, nullptr, x, y);
    // A file drop is followed by "dragexit" and a cleared hint; the "dragfail" case above returns
    // before both.
    send(receiver, "dragexit", d, reference, nullptr);
    clearHint();
}

// ---- text ----

juce::String DragRecipient::interpretText(const juce::String& text) {
    if (text.startsWith("color:")) {
        // The prefix has six characters and the digits are read from index 7, so one character
        // stands between them. For "color:#ff336699" the value is ff336699: red 33 is 51/255 =
        // 0.2, green 66 is 0.4, blue 99 is 0.6, and alpha, the top byte, is 1.
        juce::uint32 argb = (juce::uint32)text.substring(7).getHexValue64();
        auto ch = [argb](int shift) { return ((argb >> shift) & 0xff) / 255.0; };
        return juce::String::fromUTF8(jdrag_color_tostring(S(""), ch(16), ch(8), ch(0), ch(24)));
    }
    return juce::String::fromUTF8(jdrag_url_tostring(text.toRawUTF8()));
}

namespace {
// Dresses a text drag as an internal one without a source component, so the item callbacks above
// serve both kinds.
juce::DragAndDropTarget::SourceDetails textDetails(const juce::String& description, int x, int y) {
    return juce::DragAndDropTarget::SourceDetails(juce::var(description), nullptr, juce::Point<int>(x, y));
}
} // namespace

// Each text callback must pass the text through interpretText in the same way, since the resulting
// string is what getDrag looks the record up by.
bool DragRecipient::isInterestedInTextDrag(const juce::String& text) {
    return isInterestedInDragSource(textDetails(interpretText(text), 0, 0));
}
void DragRecipient::textDragEnter(const juce::String& text, int x, int y) {
    KEL_UI_EVENT(Mouse);
    itemDragEnter(textDetails(interpretText(text), x, y));
}
void DragRecipient::textDragMove(const juce::String& text, int x, int y) {
    KEL_UI_EVENT(Mouse);
    itemDragMove(textDetails(interpretText(text), x, y));
}
// The position is a placeholder: "dragexit" carries none.
void DragRecipient::textDragExit(const juce::String& text) { KEL_UI_EVENT(Mouse); itemDragExit(textDetails(interpretText(text), 0, 0)); }
void DragRecipient::textDropped(const juce::String& text, int x, int y) {
    KEL_UI_EVENT(Mouse);
    itemDropped(textDetails(interpretText(text), x, y));
}
