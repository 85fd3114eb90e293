// The dialog module: each call turns its arguments into one of the platform's panels and
// adds only the suppression rule; the name-and-password dialog is its own window.
#include "ui/widgets/dialogs/kel_jdialog.h"
#include "ui/view/kel_uievent.h"

#include "ui/platform/kel_dialogs.h"
#include "files/kel_fileformat.h"
#include "patcher/jpatcher.h"
#include "kernel/kel_obex.h"
#include "ui/view/view_impl.h"
#include "ui/windows/kel_modaleditor_juce.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <string>

extern "C" {
// Exported with an unmangled C name and default visibility, so code outside this module can reach
// it as well. Any nonzero value counts as on. suppressed() reads it, and the calls that ask
// suppressed() return before a panel is opened or an output argument is written.
__attribute__((visibility("default"))) intptr_t g_kel_testing_dialogsuppress = 0;
}

namespace {

const t_fourcc kFolder = KEL_FOURCC_FOLDER;
const size_t kBufferBytes = 512;

bool suppressed() { return g_kel_testing_dialogsuppress != 0; }

// A name typed without a suffix of the type chosen gets the type's first one.
void add_type_suffix(char* name, t_fourcc type) {
    // The suffix array comes from fileformat_typetosuffix, and this function releases it at the
    // end. The symbols it points to are not freed here.
    long n = 0;
    t_symbol** suffixes = nullptr;
    fileformat_typetosuffix(type, &n, &suffixes);
    std::string lower = name;
    for (char& c : lower) c = (char)std::tolower((unsigned char)c);
    // A type with no suffixes counts as already satisfied. That skips the search and also keeps
    // suffixes[0] from being read below.
    bool has = n == 0;
    for (long i = 0; i < n && !has; ++i) {
        std::string sfx = suffixes[i]->s_name;
        // The name must be longer than the suffix, so a name that is nothing but ".txt" does not
        // count as having one. With "a.txt" and ".txt", 5 > 4 holds and the last four bytes are
        // compared.
        has = lower.size() > sfx.size() && lower.compare(lower.size() - sfx.size(), sfx.size(), sfx) == 0;
    }
    // The strict comparison leaves one byte for the closing zero, so name must be a buffer of
    // MAX_FILENAME_CHARS. A name too long to take the suffix is left as typed.
    if (!has && std::strlen(name) + std::strlen(suffixes[0]->s_name) < MAX_FILENAME_CHARS) std::strcat(name, suffixes[0]->s_name);
    if (suffixes) sysmem_freeptr(suffixes);
}

// At most 511 bytes and a zero; a cut never splits a character.
void copy_out(char* dst, const juce::String& s) {
    if (!dst) return;
    const char* src = s.toRawUTF8();
    size_t n = std::strlen(src);
    if (n > kBufferBytes - 1) {
        // The first byte left out is src[n]. While that is a UTF-8 continuation byte the cut moves
        // back, until the whole character is dropped. For a three-byte character at 510 to 512, n
        // goes from 511 to 510, src[510] is its lead byte, and 510 bytes are copied.
        n = kBufferBytes - 1;
        while (n > 0 && ((unsigned char)src[n] & 0xC0) == 0x80) --n;
    }
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

// The file layer's dialogs (open, save, choose folder) are these panels.
long file_dialog(const t_kel_dialog_request* req, char* name, short* path, t_fourcc* type) {
    // A negative count becomes 0 before the cast to short, so the calls below see an empty type
    // list.
    short numtypes = req->numtypes < 0 ? 0 : (short)req->numtypes;
    switch (req->kind) {
    case KEL_DIALOG_OPEN:
        return jdialog_getfile(name, path, type, req->types, numtypes, req->startpath, req->message, req->prompt) == 0 ? 0 : 1;
    case KEL_DIALOG_SAVE:
        // This call takes prompt before message, while jdialog_getfile takes message before
        // prompt. Both are strings, so the compiler would not notice a swap. Cancelled and
        // suppressed results both come back to the file layer as 1.
        return jdialog_savefile(name, path, type, req->types, numtypes, req->startpath, req->defaultname, req->prompt,
                                req->message, (char)req->autoextension) == 0
                   ? 0
                   : 1;
    case KEL_DIALOG_FOLDER: return jdialog_choosefolder(path, req->startpath) == 0 ? 0 : 1;
    default: return 1;
    }
}

} // namespace

// ---- the native dialog window ----

NativeDialogWindow::NativeDialogWindow(const juce::String& title, juce::Colour background, bool escapeCloses)
    : juce::DialogWindow(title, background, escapeCloses, true) {
    setUsingNativeTitleBar(true);
}
NativeDialogWindow::~NativeDialogWindow() = default;
// Hiding a modal JUCE component ends its modal loop with 0, so closing the window gives the same
// result as Cancel.
void NativeDialogWindow::closeButtonPressed() { KEL_UI_EVENT(Command); setVisible(false); }
void NativeDialogWindow::focusGained(FocusChangeType) {
    KEL_UI_EVENT(Focus);
    // The focus goes on to the content's first field, so typing goes there.
    juce::KeyboardFocusTraverser order;
    // The traverser follows the explicit focus order, which makes the name editor the first choice
    // in the name-and-password dialog.
    if (juce::Component* c = getContentComponent())
        if (juce::Component* first = order.getDefaultComponent(c)) first->grabKeyboardFocus();
}

int NativeDialogWindow::showModalDialog(const juce::String& title, juce::Component* content,
                                        juce::Component* centreAround, juce::Colour background, bool escapeCloses,
                                        bool resizable, bool cornerResizer) {
    auto window = std::make_unique<NativeDialogWindow>(title, background, escapeCloses);
    // The window takes its size from the content, so the content must be sized before this call.
    // The caller keeps ownership of it.
    window->setContentNonOwned(content, true);
    // Centring uses the window's width and height, so it has to come after the content has set
    // them.
    window->centreAroundComponent(centreAround, window->getWidth(), window->getHeight());
    window->setResizable(resizable, cornerResizer);
    window->setVisible(true);
    window->toFront(true);
    int r = window->runModalLoop();
    // Detaches the content before the window is destroyed, leaving no link to a component that the
    // caller will delete itself.
    window->clearContentComponent();
    return r;
}

// ---- the name-and-password content ----

NameAndPasswordContentComponent::NameAndPasswordContentComponent(
    const juce::String& title, const juce::String& nameLabelText, const juce::String& passwordLabelText,
    const juce::String& name, const juce::String& password, const juce::String& toggleText,
    const juce::String& cancelText, const juce::String& confirmText, bool remember)
    : titleLabel({}, title), nameLabel({}, nameLabelText), passwordLabel({}, passwordLabelText), nameEditor(juce::String()),
      passwordEditor("password", (juce::juce_wchar)0x2022), rememberToggle(toggleText), cancelButton(cancelText),
      confirmButton(confirmText) {
    rememberToggle.setToggleState(remember, juce::dontSendNotification);
    nameEditor.setText(name, true);
    passwordEditor.setText(password, true);
    // The lower number comes first, so the name field gets the initial focus and Tab moves on to
    // the password.
    nameEditor.setExplicitFocusOrder(1);
    passwordEditor.setExplicitFocusOrder(2);
    nameEditor.addListener(this);
    passwordEditor.addListener(this);
    rememberToggle.addListener(this);
    cancelButton.addListener(this);
    confirmButton.addListener(this);
    titleLabel.setFont(juce::Font(18.0f, juce::Font::bold));
    titleLabel.setJustificationType(juce::Justification::centred);
    nameLabel.setJustificationType(juce::Justification::centredRight);
    passwordLabel.setJustificationType(juce::Justification::centredRight);
    // Dark text on the dialog's white, whatever the look's own scheme.
    for (juce::Label* l : {&titleLabel, &nameLabel, &passwordLabel}) l->setColour(juce::Label::textColourId, juce::Colours::black);
    rememberToggle.setColour(juce::ToggleButton::textColourId, juce::Colours::black);
    rememberToggle.setColour(juce::ToggleButton::tickColourId, juce::Colours::black);
    rememberToggle.setColour(juce::ToggleButton::tickDisabledColourId, juce::Colours::grey);
    for (juce::Component* c : std::initializer_list<juce::Component*>{&titleLabel, &nameLabel, &passwordLabel, &nameEditor,
                                                                      &passwordEditor, &cancelButton, &confirmButton})
        addAndMakeVisible(c);
    // Without a label the toggle is never added as a child, so it cannot be seen or clicked,
    // although resized() still gives it bounds.
    if (toggleText.isNotEmpty()) addAndMakeVisible(rememberToggle);
}

NameAndPasswordContentComponent::~NameAndPasswordContentComponent() {
    nameEditor.removeListener(this);
    passwordEditor.removeListener(this);
}

void NameAndPasswordContentComponent::resized() {
    KEL_UI_EVENT(Async);
    titleLabel.setBounds(50, 24, getWidth() - 100, 46);
    // Field labels end 5 pixels before their fields.
    auto place = [](juce::Label& l, int y) {
        // Rounding up keeps the width from falling short of the measured text. A text 40 pixels
        // wide gives x = 130 and width 45, so the label ends at 175 and the field starts at 180.
        int w = (int)std::ceil(l.getFont().getStringWidthFloat(l.getText()));
        l.setBounds(170 - w, y, w + 5, 25);
    };
    place(nameLabel, 75);
    place(passwordLabel, 105);
    nameEditor.setBounds(180, 75, 230, 25);
    passwordEditor.setBounds(180, 105, 230, 25);
    rememberToggle.setBounds(108, 140, 300, 18);
    cancelButton.setBounds(237, 180, 79, 23);
    confirmButton.setBounds(330, 180, 79, 23);
}

void NameAndPasswordContentComponent::finish(int result) {
    // The result passed here becomes the return value of runModalLoop in showModalDialog: 1 for
    // confirmed, 0 for cancelled. Outside a dialog window nothing happens.
    if (auto* w = findParentComponentOfClass<juce::DialogWindow>()) w->exitModalState(result);
}

void NameAndPasswordContentComponent::buttonClicked(juce::Button* b) {
    KEL_UI_EVENT(Command);
    if (b == &rememberToggle) {
        // Written on the click itself, even if the dialog is cancelled later. The flag points to a
        // local byte of the caller, which is copied out only after a confirmed result.
        if (rememberFlag) *rememberFlag = rememberToggle.getToggleState() ? 1 : 0;
    } else if (b == &confirmButton) {
        finish(1);
    } else if (b == &cancelButton) {
        finish(0);
    }
}

void NameAndPasswordContentComponent::textEditorTextChanged(juce::TextEditor& e) {
    KEL_UI_EVENT(Key);
    // The editors are told apart by component name. Only the password editor is constructed with
    // the name "password", so changing that string means changing it here too.
    juce::String* out = e.getName() == "password" ? passwordText : nameText;
    if (out) *out = e.getText();
}
void NameAndPasswordContentComponent::textEditorReturnKeyPressed(juce::TextEditor&) { KEL_UI_EVENT(Key); finish(1); }
// The window is opened with escapeCloses false, so this handler is what makes Escape cancel while
// a field has the focus.
void NameAndPasswordContentComponent::textEditorEscapeKeyPressed(juce::TextEditor&) { KEL_UI_EVENT(Key); finish(0); }

// ---- the calls ----

KEL_API long jdialog_showtext(const char* prompt, const char* text, long unused, char** out) {
    if (suppressed()) return 0;
    return cocoa_utils_textdialog(prompt, text, unused, out) ? 1 : 0;
}

// The box a box editor is asked for: the box itself, or the box that holds the object.
static t_jbox* box_of(t_object* o) {
    t_object* b = nullptr;
    // An object held by a box yields that box through "#B", provided it is still a valid object.
    // Otherwise the object must itself be of a UI class, or the result is null.
    if (object_obex_lookup(o, gensym("#B"), &b) == KEL_ERR_NONE && b && object_valid(b)) return (t_jbox*)b;
    return class_is_ui(object_class(o)) ? (t_jbox*)o : nullptr;
}

KEL_API long jdialog_boxeditorwindow(t_object* box, t_object* view, const char* title, const char* text, long flags,
                                     char** out) {
    if (suppressed() || !box) return -1;
    t_jbox* b = box_of(box);
    if (!b) return -1;
    if (!view) view = jpatcher_get_firstview(jbox_get_patcher(b));
    // The view must have the method before it is called, because the component pointer is filled
    // in only by that call.
    if (!view || !zgetfn(view, gensym("patchercomponent"))) return -1;
    juce::Component* component = nullptr;
    object_method(view, gensym("patchercomponent"), &component);
    auto* canvas = dynamic_cast<kelview::PatcherComponent*>(component);
    kelview::BoxComponent* over = canvas ? canvas->boxComponentFromBox(b) : nullptr;
    // The editor opens over the box's component, so a box that has none in this view cannot be
    // edited.
    if (!over) return -1;
    auto window = std::make_unique<kel::windows::ModalEditorWindow>(over, juce::String::fromUTF8(text ? text : ""),
                                                                     juce::String::fromUTF8(title ? title : ""),
                                                                     (flags & 1) != 0);
    window->setVisible(true);
    window->toFront(true);
    int result = window->runModalLoop();
    if (result != 0 && out) {
        // The string needs a name of its own, since the UTF-8 pointer is valid only while it
        // lives.
        juce::String typed = window->getEditorText();
        const char* utf8 = typed.toRawUTF8();
        size_t n = std::strlen(utf8);
        // The copy includes the closing zero, so "abc" takes four bytes. The caller owns the block
        // and frees it with sysmem_freeptr. If the allocation fails, *out is null while the call
        // still returns 0.
        if ((*out = (char*)sysmem_newptr((long)n + 1)) != nullptr) std::memcpy(*out, utf8, n + 1);
    }
    return result != 0 ? 0 : -1;
}

KEL_API long jdialog_getfile(char* name, short* path, t_fourcc* type, const t_fourcc* types, short numtypes,
                             short startpath, const char* message, const char* prompt) {
    if (suppressed()) return -1;
    // A null list or a count below 1 is passed on as no types, so the count never promises entries
    // that are not there.
    short n = types && numtypes > 0 ? numtypes : 0;
    return cocoa_utils_openfiledialog(prompt ? prompt : "", startpath, name, path, type, types, n, 0) == 0 ? 0 : 1;
}

KEL_API long jdialog_openmode(const t_fourcc* types, short numtypes) {
    // A missing type list gets its own mode, 5, which the loop below cannot produce.
    if (numtypes == 0 || !types) return 5;
    long mode = 0;
    // A folder type sets 2 and any other type sets 1, and repeats change nothing. Two file types
    // and a folder give 1 | 1 | 2 = 3.
    for (short i = 0; i < numtypes; ++i) mode |= types[i] == kFolder ? 2 : 1;
    return mode;
}

KEL_API long jdialog_open_dialog_multi(t_linklist** list, short startpath, const t_fourcc* types, short numtypes) {
    long mode = jdialog_openmode(types, numtypes);
    // The count is forced to 0 when types is null, matching the mode chosen for that case.
    return cocoa_utils_openmultiplefiledialog("", startpath, list, nullptr, types, types ? numtypes : 0, mode) == 0 ? 0 : 1;
}

KEL_API long jdialog_choosefolder(short* path, short startpath) {
    if (suppressed()) return -1;
    char name[MAX_FILENAME_CHARS] = "";
    // Uses the same panel call as jdialog_getfile, but with a last argument of 1. The name goes
    // into a local buffer and is dropped, as the caller receives only the path.
    return cocoa_utils_openfiledialog("", startpath, name, path, nullptr, nullptr, 0, 1) == 0 ? 0 : 1;
}

KEL_API long jdialog_savefile(char* name, short* path, t_fourcc* type, const t_fourcc* types, short numtypes,
                              short startpath, const char* defaultname, const char* prompt, const char* message,
                              char addextension) {
    if (suppressed()) return -1;
    // A local copy lets type be null and carries the caller's starting type into the panel. *type
    // changes only after a successful save.
    t_fourcc chosen = type ? *type : 0;
    if (cocoa_utils_savedialog(nullptr, name, path, &chosen, types, numtypes, startpath, defaultname) != 0) return -1;
    if (type) *type = chosen;
    // The suffix follows the type chosen in the panel, then the first type offered, then 0 if
    // there is neither.
    if (addextension && name) add_type_suffix(name, chosen ? chosen : numtypes > 0 && types ? types[0] : 0);
    return 0;
}

KEL_API long jdialog_getnameandpasswordandremember(char* name, char* password, char* remember) {
    // Edits go into these locals, so a cancelled dialog leaves the caller's buffers untouched.
    // They are declared before the content and outlive the pointers it holds to them.
    juce::String nameResult, passwordResult;
    char rememberByte = remember ? *remember : 0;
    juce::String initialName = juce::String::fromUTF8(name ? name : ""),
                 initialPassword = juce::String::fromUTF8(password ? password : "");
    int result = 0;
    std::string ignored;
    switch (keldialogs::test_switch(&ignored)) {
    case keldialogs::Switch::none: {
        if (!keldialogs::can_show()) return 0;
        auto content = std::make_unique<NameAndPasswordContentComponent>(
            "enter name and password", "Name:", "Password:", initialName, initialPassword,
            remember ? "Remember Me" : "", "Cancel", "Connect", rememberByte != 0);
        content->setSize(430, 220);
        content->nameText = &nameResult;
        content->passwordText = &passwordResult;
        content->rememberFlag = &rememberByte;
        // The listener reports only changes to the text. Without this first reading, confirming an
        // untouched dialog would return empty strings.
        nameResult = content->nameEditor.getText();
        passwordResult = content->passwordEditor.getText();
        result = NativeDialogWindow::showModalDialog({}, content.get(), nullptr, juce::Colours::white, false, false, false);
        break;
    }
    case keldialogs::Switch::ok:
    case keldialogs::Switch::path:   // confirmed as given
        nameResult = initialName;
        passwordResult = initialPassword;
        result = 1;
        break;
    default: break;
    }
    if (!result) return 0;
    // Both buffers are used for input and output, and each must hold 512 bytes unless it is null.
    copy_out(name, nameResult);
    copy_out(password, passwordResult);
    if (remember) *remember = rememberByte;
    return 1;
}

KEL_API long jdialog_getnameandpassword(char* name, char* password) {
    return jdialog_getnameandpasswordandremember(name, password, nullptr);
}

void kel_jdialog_install(long showable) {
    kel_dialogs_setshowable(showable);
    // From here on the file layer's open, save and folder requests arrive at file_dialog.
    fileutils_setdialoghook(file_dialog);
}

void* kel_testdialog(t_object*, t_symbol* prompt, t_symbol* text) {
    char* out = nullptr;
    long r = jdialog_showtext(prompt ? prompt->s_name : "", text ? text->s_name : "", 0, &out);
    post("result is %ld", r);
    if (out) {
        post("and text is %s", out);
        // The text block belongs to the caller of jdialog_showtext. When dialogs are suppressed,
        // out stays null and only the result 0 is posted.
        sysmem_freeptr(out);
    }
    return nullptr;
}

void* kel_testing_dialogsuppress(t_object*, t_atom_long on) {
    g_kel_testing_dialogsuppress = (intptr_t)on;
    // The file layer keeps its own switch, so both are set together. It receives 0 or 1, while the
    // global keeps the number as given.
    fileutils_setdialogsuppress(on ? 1 : 0);
    return nullptr;
}
