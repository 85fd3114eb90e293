// The platform's modal panels on screen: the toolkit's alert window and its own file
// browser (not a native chooser, so runs on any X display behave the same).
#include "ui/platform/kel_dialogs.h"
#include "ui/view/kel_uievent.h"

#include "prefs/kel_translation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The interface's edit menu serves a panel's text fields while it is open, once the interface has one.
extern "C" __attribute__((weak)) void interface_editmenuoverride_enable(long on);

namespace keldialogs {

namespace {

juce::String utf8(const char* s) { return juce::String::fromUTF8(s ? s : ""); }

// The window a panel belongs to; null when the view is not on screen.
juce::Component* parent_of(void* view) {
    auto* c = static_cast<juce::Component*>(view);
    if (!c || !c->isShowing()) return nullptr;
    return c->getTopLevelComponent();
}

// A dialog window hands the keyboard focus on to its first field whenever it gets it,
// so typing goes there however the window came to the front.
template <class Window> struct FocusFirst : Window {
    using Window::Window;
    void focusGained(juce::Component::FocusChangeType) override {
        KEL_UI_EVENT(Focus);
        juce::KeyboardFocusTraverser order;
        if (juce::Component* first = order.getDefaultComponent(this); first && first != this) first->grabKeyboardFocus();
    }
};

int run_modal(juce::TopLevelWindow& window, juce::Component* parent) {
    if (parent) window.centreAroundComponent(parent, window.getWidth(), window.getHeight());
    window.setVisible(true);
    window.toFront(true);
    return window.runModalLoop();
}

// The open panel's filter: names that match a pattern, links that lead to a folder or to a
// matching file, and folders that are not packages.
class CUFileChooserDelegate : public juce::FileFilter {
public:
    explicit CUFileChooserDelegate(std::vector<std::string> filters)
        : juce::FileFilter("Kel files"), filters_(std::move(filters)) {}
    bool isFileSuitable(const juce::File& f) const override { return shows(f); }
    bool isDirectorySuitable(const juce::File& f) const override { return shows(f); }
    void setPanel(juce::FileBrowserComponent* panel) { chooserPanel = panel; }
    bool hasPackages() const {
        for (auto& f : filters_)
            if (f == "*.bkld") return true;
        return false;
    }
    void showPackageButtonPressed(bool on) {
        treatPackages_ = on;
        if (chooserPanel) chooserPanel->refresh();
    }

private:
    bool shows(const juce::File& f) const { return filter_shows(filters_, f.getFullPathName().toStdString(), treatPackages_); }
    std::vector<std::string> filters_;
    juce::FileBrowserComponent* chooserPanel = nullptr;
    bool treatPackages_ = false;
};

// What a panel holds beside its file list: the save panel's formats, or the open
// panel's package check box.
class Accessory : public juce::FilePreviewComponent {
public:
    Accessory() {
        formatLabel_.setText("Format:", juce::dontSendNotification);
        addChildComponent(formatLabel_);
        addChildComponent(formats_);
        addChildComponent(packages_);
    }
    void setFormats(const std::vector<std::string>& names) {
        for (size_t i = 0; i < names.size(); ++i) formats_.addItem(utf8(names[i].c_str()), (int)i + 1);
        formats_.setSelectedId(1, juce::dontSendNotification);
        formats_.setVisible(true);
        formatLabel_.setVisible(true);
    }
    std::string format() const { return formats_.getText().toStdString(); }
    void offerPackages(CUFileChooserDelegate* delegate) {
        packages_.setButtonText(utf8(str_tr("Show Package Contents")));
        packages_.onClick = [this, delegate] { delegate->showPackageButtonPressed(packages_.getToggleState()); };
        packages_.setVisible(true);
    }
    void selectedFileChanged(const juce::File&) override {}
    void resized() override {
        KEL_UI_EVENT(Paint);
        formatLabel_.setBounds(4, 8, getWidth() - 8, 20);
        formats_.setBounds(4, 30, getWidth() - 8, 24);
        packages_.setBounds(4, 8, getWidth() - 8, 24);
    }

private:
    juce::Label formatLabel_;
    juce::ComboBox formats_;
    juce::ToggleButton packages_;
};

juce::Colour box_colour() {
    return juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
}

// The toolkit's browser lists every folder; Kel's filter decides on folders too.
class Browser : public juce::FileBrowserComponent {
public:
    Browser(int flags, const juce::File& start, const juce::FileFilter* filter, juce::FilePreviewComponent* preview)
        : juce::FileBrowserComponent(flags, start, filter, preview), filter_(filter) {
        refresh();   // the listing began while the toolkit's own folder rule was still in force
    }
    bool isDirectorySuitable(const juce::File& f) const override { return !filter_ || filter_->isDirectorySuitable(f); }

private:
    const juce::FileFilter* filter_;
};

struct PanelResult {
    bool confirmed = false;
    juce::Array<juce::File> files;
};

PanelResult run_panel_now(int flags, const juce::String& title, const juce::File& start, CUFileChooserDelegate* filter,
                      Accessory* accessory, juce::Component* parent) {
    Browser browser(flags, start, filter, accessory);
    if (filter) filter->setPanel(&browser);
    bool save = (flags & juce::FileBrowserComponent::saveMode) != 0;
    FocusFirst<juce::FileChooserDialogBox> box(title, {}, browser, save, box_colour(), nullptr);
    box.centreWithDefaultSize(parent);
    // Typing goes to the name field, which would keep Escape from the panel's Cancel.
    for (auto* c : browser.getChildren())
        if (auto* e = dynamic_cast<juce::TextEditor*>(c); e && !e->isReadOnly()) {
            e->setExplicitFocusOrder(1);
            e->onEscapeKey = [&box] { box.exitModalState(0); };
        }
    PanelResult r;
    r.confirmed = box.runModalLoop() != 0;
    if (r.confirmed)
        for (int i = 0; i < browser.getNumSelectedFiles(); ++i) r.files.add(browser.getSelectedFile(i));
    return r;
}

PanelResult run_panel(int flags, const juce::String& title, const juce::File& start, CUFileChooserDelegate* filter,
                      Accessory* accessory, juce::Component* parent) {
    if (interface_editmenuoverride_enable) interface_editmenuoverride_enable(1);
    PanelResult r = run_panel_now(flags, title, start, filter, accessory, parent);
    if (interface_editmenuoverride_enable) interface_editmenuoverride_enable(0);
    return r;
}

} // namespace

bool can_show() {
    return juce::MessageManager::getInstanceWithoutCreating() != nullptr &&
           juce::MessageManager::getInstance()->isThisTheMessageThread() &&
           juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

long show_alert(void* view, const char* message, const char* informative, const char* const titles[3],
                const long enabled[3]) {
    juce::AlertWindow alert(utf8(message), utf8(informative), juce::MessageBoxIconType::NoIcon, nullptr);
    const int cancel = alert_cancel_index(titles);
    // The first button goes rightmost, where Return presses it; the others to its left.
    for (int i = 2; i >= 0; --i) {
        if (!titles[i]) continue;
        juce::KeyPress key = i == 0 && enabled[0] ? juce::KeyPress(juce::KeyPress::returnKey)
                             : i == cancel        ? juce::KeyPress(juce::KeyPress::escapeKey)
                                                  : juce::KeyPress();
        alert.addButton(utf8(titles[i]), 1000 + i, key);
        for (int k = 0; k < alert.getNumChildComponents(); ++k) {
            auto* b = dynamic_cast<juce::TextButton*>(alert.getChildComponent(k));
            if (!b || b->getCommandID() != 1000 + i) continue;
            b->setEnabled(enabled[i] != 0);
            b->setWantsKeyboardFocus(false);   // Return is the first button's, whichever has the focus
        }
    }
    long code = run_modal(alert, parent_of(view));
    if (code == 0 && cancel >= 0) code = 1000 + cancel;   // closed without a button: as Cancel
    return alert_answer(code, titles[2]);
}

bool show_textdialog(const char* prompt, const char* text, std::string* out) {
    FocusFirst<juce::AlertWindow> alert(utf8(prompt), {}, juce::MessageBoxIconType::NoIcon, nullptr);
    juce::TextEditor field("text");
    field.setSize(200, 24);
    field.setText(utf8(text), false);
    field.setExplicitFocusOrder(1);
    alert.addCustomComponent(&field);
    alert.addButton(utf8(str_tr("Cancel")), 0, juce::KeyPress(juce::KeyPress::escapeKey));
    alert.addButton(utf8(str_tr("OK")), 1, juce::KeyPress(juce::KeyPress::returnKey));
    // The whole text selected once, in the field that has the focus.
    field.onReturnKey = [&alert] { alert.exitModalState(1); };
    field.onEscapeKey = [&alert] { alert.exitModalState(0); };
    juce::MessageManager::callAsync([safe = juce::Component::SafePointer<juce::TextEditor>(&field)] {
        if (!safe) return;
        safe->grabKeyboardFocus();
        safe->selectAll();
    });
    int r = run_modal(alert, nullptr);
    alert.removeCustomComponent(0);
    if (r != 1) return false;
    *out = field.getText().toStdString();
    return true;
}

namespace {

// The save panel's record: what it offers and where it opens, and, once the user
// saved, the place and the format chosen. It never reads or writes the file.
struct CUDocument {
    std::vector<std::string> typesArray;     // the format names offered
    juce::Component* sheetWindow = nullptr;  // the window the panel belongs to
    std::string panelDir, panelFilename;
    std::string myURL, myType;               // empty until the user saves

    void setTypes(const std::vector<std::string>& names) { typesArray = names; }
    void setWinForSheet(juce::Component* window) { sheetWindow = window; }
    juce::Component* windowForSheet() const { return sheetWindow; }
    void setPanelDirectory(const std::string& dir) { panelDir = dir; }
    void setPanelFilename(const std::string& name) { panelFilename = name; }
    const std::string& getURL() const { return myURL; }
    const std::string& getFileType() const { return myType; }

    void runModalSavePanel() {
        juce::File start = panelDir.empty() ? juce::File::getCurrentWorkingDirectory() : juce::File(utf8(panelDir.c_str()));
        if (!panelFilename.empty()) start = start.getChildFile(utf8(panelFilename.c_str()));
        std::unique_ptr<Accessory> accessory;
        if (!typesArray.empty()) {
            accessory = std::make_unique<Accessory>();
            accessory->setFormats(typesArray);
        }
        int flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                    juce::FileBrowserComponent::doNotClearFileNameOnRootChange;
        PanelResult r = run_panel(flags, "Save", start, nullptr, accessory.get(), windowForSheet());
        if (!r.confirmed || r.files.isEmpty()) return;
        myURL = r.files[0].getFullPathName().toStdString();
        if (accessory) myType = accessory->format();
    }
};

} // namespace

SaveResult show_savepanel(void* view, const std::vector<std::string>& formats, const std::string& folder,
                          const std::string& proposed) {
    CUDocument document;
    document.setTypes(formats);
    document.setWinForSheet(parent_of(view));
    document.setPanelDirectory(folder);
    document.setPanelFilename(proposed);
    document.runModalSavePanel();
    return {document.getURL(), document.getFileType()};
}

std::vector<std::string> show_openpanel(const std::string& title, const std::string& folder,
                                        const std::vector<std::string>& filters, long mode, bool* confirmed) {
    juce::File start = folder.empty() ? juce::File::getCurrentWorkingDirectory() : juce::File(utf8(folder.c_str()));
    int flags = juce::FileBrowserComponent::openMode;
    if (mode & 1) flags |= juce::FileBrowserComponent::canSelectFiles;
    if (mode & 2) flags |= juce::FileBrowserComponent::canSelectDirectories;
    if (mode & 4) flags |= juce::FileBrowserComponent::canSelectMultipleItems;
    if (!(mode & 3)) flags |= juce::FileBrowserComponent::canSelectFiles;   // a panel that offers nothing could never end with a choice
    CUFileChooserDelegate delegate(filters);
    std::unique_ptr<Accessory> accessory;
    if (delegate.hasPackages()) {
        accessory = std::make_unique<Accessory>();
        accessory->offerPackages(&delegate);
    }
    PanelResult r = run_panel(flags, utf8(title.c_str()), start, &delegate, accessory.get(), nullptr);
    *confirmed = r.confirmed;
    std::vector<std::string> out;
    for (auto& f : r.files) out.push_back(f.getFullPathName().toStdString());
    return out;
}

} // namespace keldialogs
