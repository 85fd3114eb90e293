// Modal dialogs for the rest of the application, one call each: open panels for one
// file, several files or a folder, the save panel, the text-entry alert, the box editor
// and the name-and-password dialog. Main thread only; each call blocks until answered.
#ifndef KEL_UI_JDIALOG_H
#define KEL_UI_JDIALOG_H

#include "files/kel_path.h"
#include "ui/view/kel_uievent.h"
#include "kernel/kel.h"

#include <stdint.h>

typedef struct _linklist t_linklist;

KEL_BEGIN_C

// Nonzero while the file dialogs, the text alert and the box editor answer at once
// without showing anything ("testing_dialogsuppress").
extern __attribute__((visibility("default"))) intptr_t g_kel_testing_dialogsuppress;

// 1 with a new copy of the text in *out (free it with sysmem_freeptr); 0 when cancelled
// or suppressed.
KEL_API long jdialog_showtext(const char* prompt, const char* text, long unused, char** out);
// 0 when confirmed (*out, when given, a new copy of the text); -1 when cancelled,
// suppressed, or when the box has no view to edit it in.
KEL_API long jdialog_boxeditorwindow(t_object* box, t_object* view, const char* title, const char* text, long flags,
                                     char** out);
// 0 with the chosen file; 1 when cancelled; -1 when suppressed.
KEL_API long jdialog_getfile(char* name, short* path, t_fourcc* type, const t_fourcc* types, short numtypes,
                             short startpath, const char* message, const char* prompt);
// 0 with a list of t_chosenfile records (null when none; free it with object_free); 1 when
// cancelled, *list null. Not suppressed.
KEL_API long jdialog_open_dialog_multi(t_linklist** list, short startpath, const t_fourcc* types, short numtypes);
// The open panel's mode bits for a type list: 1 files, 2 folders, 4 several items.
KEL_API long jdialog_openmode(const t_fourcc* types, short numtypes);
// 0 with the chosen folder; 1 when cancelled; -1 when suppressed.
KEL_API long jdialog_choosefolder(short* path, short startpath);
// 0 with the chosen name, folder and format; -1 when cancelled or suppressed.
KEL_API long jdialog_savefile(char* name, short* path, t_fourcc* type, const t_fourcc* types, short numtypes,
                              short startpath, const char* defaultname, const char* prompt, const char* message,
                              char addextension);
// Name and password (512-byte buffers, in and out) and the remember flag (may be null):
// 1 when confirmed, 0 otherwise, the buffers then untouched. Not suppressed.
KEL_API long jdialog_getnameandpasswordandremember(char* name, char* password, char* remember);
KEL_API long jdialog_getnameandpassword(char* name, char* password);

// The file layer's dialogs through these, and whether dialogs may show (0 headless).
void kel_jdialog_install(long showable);
// The "kel" messages "testdialog" and "testing_dialogsuppress".
void* kel_testdialog(t_object* kel, t_symbol* prompt, t_symbol* text);
void* kel_testing_dialogsuppress(t_object* kel, t_atom_long on);

KEL_END_C

#ifdef __cplusplus
#include <juce_gui_basics/juce_gui_basics.h>

// A dialog window with the system's title bar; its close button hides it, which ends
// its modal loop with 0.
class NativeDialogWindow : public juce::DialogWindow {
public:
    NativeDialogWindow(const juce::String& title, juce::Colour background, bool escapeCloses);
    ~NativeDialogWindow() override;
    void closeButtonPressed() override;
    void focusGained(FocusChangeType) override;
    static int showModalDialog(const juce::String& title, juce::Component* content, juce::Component* centreAround,
                               juce::Colour background, bool escapeCloses, bool resizable, bool cornerResizer);
};

class NameAndPasswordContentComponent : public juce::Component, public juce::Button::Listener,
                                        public juce::TextEditor::Listener {
public:
    NameAndPasswordContentComponent(const juce::String& title, const juce::String& nameLabel,
                                    const juce::String& passwordLabel, const juce::String& name,
                                    const juce::String& password, const juce::String& toggleText,
                                    const juce::String& cancelText, const juce::String& confirmText, bool remember);
    ~NameAndPasswordContentComponent() override;
    void resized() override;
    void buttonClicked(juce::Button* b) override;
    void textEditorTextChanged(juce::TextEditor& e) override;
    void textEditorReturnKeyPressed(juce::TextEditor&) override;
    void textEditorEscapeKeyPressed(juce::TextEditor&) override;
    void textEditorFocusLost(juce::TextEditor&) override { KEL_UI_EVENT(Focus);}

    juce::Label titleLabel, nameLabel, passwordLabel;
    juce::TextEditor nameEditor, passwordEditor;
    juce::ToggleButton rememberToggle;
    juce::TextButton cancelButton, confirmButton;
    juce::String* nameText = nullptr;
    juce::String* passwordText = nullptr;
    char* rememberFlag = nullptr;

private:
    void finish(int result);
};
#endif

#endif
