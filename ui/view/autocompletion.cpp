// The completion pop-up of a box being typed. The source answers what matches; this file
// ranks names (the shared ranking), fills the list, puts the best name inline with its
// untyped rest selected, and follows the keys. The description area shows plain text.
#include "ui/view/kel_autocompletion.h"
#include "ui/view/kel_uievent.h"
#include "ui/view/view_impl.h"

#include "kernel/kel_eventcontext.h"
#include "prefs/kel_prefs_options.h"
#include "ui/view/kel_completionrank.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/widgets/look/kel_lookandfeel.h"
#include "prefs/kel_translation.h"

#include "ui/widgets/richtext/kel_richtext.h"
#include "graphics/jgraphics_juce.h"
#include "patcher/jpatcher.h"

#include <algorithm>
#include <unordered_map>

namespace kelview {

namespace {

// Opened or closed in one pop-up, a section stays so for later ones.
struct Sections {
    bool text = true, tags = true, arguments = true, attributes = true;
} s_open;
int s_rememberedWidth = 0, s_rememberedHeight = 0;

t_symbol* sym(const char* s) { return gensym(s); }

juce::String firstWord(const juce::String& text) { return text.upToFirstOccurrenceOf(" ", false, false); }

// The one receiver of links clicked in descriptions: an "o" link opens that object's reference.
t_object* actant() {
    static t_object* instance = nullptr;
    if (instance) return instance;
    t_class* c = class_findbyname(gensym("nobox"), gensym("autocompletion_actant"));
    if (!c) {
        c = class_new("autocompletion_actant", nullptr, nullptr, sizeof(t_object), nullptr, 0, 0);
        class_addmethod(c, (method)(void (*)(void))+[](t_object*, const char* text) -> void* {
            long ac = 0;
            t_atom* av = nullptr;
            atom_setparse(&ac, &av, text ? text : "");
            if (ac >= 2 && atom_gettype(av) == A_SYM && atom_getsym(av) == gensym("object") && atom_gettype(av + 1) == A_SYM)
                classname_openrefpage(atom_getsym(av + 1)->s_name);
            if (av) sysmem_freeptr(av);
            return nullptr;
        }, "action", A_CANT, 0);
        class_register(gensym("nobox"), c);
    }
    instance = (t_object*)object_alloc(c);
    return instance;
}

t_jrgba named(const char* name, juce::Colour fallback) {
    juce::Colour c = fallback;
    jcolor_getjucecolor(gensym(name), &c);
    return jrgba_from_juce_color(c);
}

} // namespace

// The list over the description area.
class AutoCompletionContentComp : public juce::Component {
public:
    AutoCompletionContentComp(HierarchicalListBox* l, AutoCompletionComponent* owner, bool show)
        : list(l), completion(owner), description(actant(), false), showDescription(show) {
        addAndMakeVisible(list);
        description.getLayout()->setJustification(juce::Justification::left);
        description.setBorderSize(5);
        elements = hashtab_new(0);
        hashtab_storeflags(elements, gensym("o"),
                           (t_object*)element_new(gensym("o"), gensym("object %s"), 1, 0, 0, 1, nullptr), OBJ_FLAG_MEMORY);
        addChildComponent(description);
        setWantsKeyboardFocus(false);
        setMouseClickGrabsKeyboardFocus(false);
        description.setWantsKeyboardFocus(false);
        description.setMouseClickGrabsKeyboardFocus(false);
    }
    ~AutoCompletionContentComp() override { object_free(elements); }
    void resized() override {
        KEL_UI_EVENT(Async);
        int w = getWidth(), h = getHeight();
        list->setBounds(0, 0, w, showDescription ? std::max(0, h - 60) : h);
        if (showDescription) description.setBounds(0, h - 59, w, 59);
        else description.setBounds(0, h + 10, 10, 10);
    }
    void paint(juce::Graphics& g) override {
        KEL_UI_EVENT(Paint);
        if (!showDescription) return;
        g.setColour(jcolor_named("toolbar_background_active"));
        int h = getHeight();
        g.fillRect(0, h <= 59 ? 0 : h - 60, getWidth(), h <= 59 ? h : 60);
    }
    void setShowDescription(bool on) {
        showDescription = on;
        description.setVisible(on);
        resized();
        repaint();
    }
    // The description as rich text, its "o" elements links to their objects.
    void setDescriptionText(const juce::String& text) {
        if (!showDescription) return;
        t_jrgba ink = named("toolbar_enabled_off", juce::Colours::lightgrey), ice = named("iceice", juce::Colour(0xffbfdff2));
        layout_render(&description, text.toRawUTF8(), elements, gensym(systemfontname()), 11, &ink, &ice, 0, 1, 0);
        description.repaint();
    }
    juce::String getDescriptionText() const { return description.getLayout()->getAttributedText().getText(); }
    juce::StringArray getDescriptionLinks() const {
        juce::StringArray hrefs;
        for (const HypertextComponent::Link* l : description.getLayout()->getLinks()) hrefs.add(l->href);
        return hrefs;
    }

private:
    HierarchicalListBox* list;
    AutoCompletionComponent* completion;
    MarkupComponent description;
    t_hashtab* elements = nullptr;
    bool showDescription;
    ThemeFollower theme{*this, [this] { description.setBackgroundColor(jcolor_named("toolbar_background_active")); }};
};

// The editor's keys reach the pop-up before the editor.
class AutoCompletionComponent::EditorKeys : public juce::KeyListener {
public:
    explicit EditorKeys(AutoCompletionComponent& o) : owner(o) {}
    bool keyPressed(const juce::KeyPress& k, juce::Component*) override { KEL_UI_EVENT(Key); return owner.editorKeyPressed(k); }
    AutoCompletionComponent& owner;
};

class AutoCompletionComponent::EditorMouse : public juce::MouseListener {
public:
    explicit EditorMouse(AutoCompletionComponent& o) : owner(o) {}
    void mouseDown(const juce::MouseEvent&) override { KEL_UI_EVENT(Mouse); owner.notifyMouseDown(); }
    AutoCompletionComponent& owner;
};

void AutoCompletionComponent::_ACQuery::clear() {
    if (names) sysmem_freeptr(names);
    if (roles) sysmem_freeptr(roles);
    names = roles = nullptr;
    count = 0;
}

void* AutoCompletionComponent::textSection() { return sym("text_completion"); }
void* AutoCompletionComponent::tagsSection() { return sym("descriptions_tags"); }
void* AutoCompletionComponent::argumentsSection() { return sym("arguments"); }
void* AutoCompletionComponent::attributesSection() { return sym("attributes"); }
void AutoCompletionComponent::forgetRememberedSize() { s_rememberedWidth = s_rememberedHeight = 0; }

AutoCompletionComponent::AutoCompletionComponent(juce::Component* b, juce::TextEditor& ed, t_object* src, int drop)
    : juce::ResizableWindow("", false), juce::ComponentMovementWatcher(&ed), box(b), editor(&ed), source(src),
      doneButton(str_tr("Done")), dropOffset(drop) {
    setOpaque(true);
    setResizable(true, true);
    setResizeLimits(250, 150, 5000, 5000);
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
    setAlwaysOnTop(true);
    doneButton.setWantsKeyboardFocus(false);
    doneButton.setMouseClickGrabsKeyboardFocus(false);
    doneButton.addListener(this);
    Component::addAndMakeVisible(doneButton);
    winnersInitialize();
    spaceAccepts = g_kel_spacebarautocomplete != 0;
    editor->addListener(this);
    keys = std::make_unique<EditorKeys>(*this);
    editor->addKeyListener(keys.get());
    mouse = std::make_unique<EditorMouse>(*this);
    editor->addMouseListener(mouse.get(), false);
}

AutoCompletionComponent::~AutoCompletionComponent() {
    doneButton.removeListener(this);
    removeListBox();
    // The editor may have gone first (its owner deletes it).
    if (editor) {
        editor->removeListener(this);
        editor->removeKeyListener(keys.get());
        editor->removeMouseListener(mouse.get());
    }
    freeInfo();
    textQuery.clear();
    tagsQuery.clear();
}

// ---- keys ----

bool AutoCompletionComponent::editorKeyPressed(const juce::KeyPress& k) {
    int code = k.getKeyCode();
    if (list && (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey || code == juce::KeyPress::tabKey)) {
        notifyKeyPressed(k);
        return true;
    }
    if (k.getTextCharacter() == ' ' && isOnDesktop()) handleSpaceBar();
    juce::Component::SafePointer<juce::Component> alive(this);
    bool used = editor->keyPressed(k);
    if (alive) notifyKeyPressed(k);
    return used;
}

void AutoCompletionComponent::notifyKeyPressed(const juce::KeyPress& k) {
    int code = k.getKeyCode();
    if (code == juce::KeyPress::escapeKey) {
        removeListBox();
    } else if (code == juce::KeyPress::tabKey || code == juce::KeyPress::returnKey) {
        jumpToEnd();
    } else if (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey) {
        deleting = true;
    } else if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey) {
    } else if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey) {
        if (!list) return;
        if (code == juce::KeyPress::upKey || k.getModifiers().isShiftDown()) list->selectPrevious();
        else list->selectNext();
        eventcontext_begin(EVENTCONTEXT_UI, 0, nullptr, nullptr);
        autocompleteWithSelectedRow(true);
        eventcontext_end();
    } else if (!k.getModifiers().isCommandDown() && k.getTextCharacter() != 0) {
        tryToComplete(false);
    }
}

bool AutoCompletionComponent::handleSpaceBar() {
    if (spaceAccepts) jumpToEnd();
    inlinePending = false;
    return false;
}

void AutoCompletionComponent::notifyMouseDown() { tryToComplete(false); }

void AutoCompletionComponent::notifyTextChanged() {
    if (isOnDesktop() && editor->getHeight() != placedHeight) adjustWindowPosition();
}

void AutoCompletionComponent::jumpToEnd() {
    juce::Range<int> sel = editor->getHighlightedRegion();
    if (!sel.isEmpty() && inlinePending) editor->setCaretPosition(sel.getEnd());
}

void AutoCompletionComponent::textEditorTextChanged(juce::TextEditor&) {
    KEL_UI_EVENT(Key);
    notifyTextChanged();
    if (settingText) {
        settingText = false;
    } else {
        deselectAll();
        juce::Range<int> sel = editor->getHighlightedRegion();
        int caret = editor->getCaretPosition();
        if (inlinePending && deleting && !sel.isEmpty() && caret > 1) {
            editor->setCaretPosition(caret - 1);
            editor->setHighlightedRegion({caret - 2, caret - 1});
        }
        tryToComplete(!deleting);
        deleting = false;
    }
    if (inlinePending && editor->getHighlightedRegion().isEmpty()) inlinePending = false;
}

void AutoCompletionComponent::componentMovedOrResized(bool wasMoved, bool) {
    KEL_UI_EVENT(Async);
    if (wasMoved) removeListBox();
}

// ---- the main pass ----

void AutoCompletionComponent::tryToComplete(bool inlineAllowed) {
    juce::String text = editor->getText();
    if (text.isEmpty()) {
        removeListBox();
        return;
    }
    long start = 0;
    auto newMode = (int)(intptr_t)object_method(source, sym("tokenmode"), text.toRawUTF8(), (long)editor->getCaretPosition(), &start);
    int previous = mode;
    if (newMode != mode) {
        if (mode == 0 && nameReplaced) editor->moveCaretToEnd();
        text = editor->getText();
        deselectAll();
        mode = newMode;
        if (content) content->setShowDescription(mode != 0);
    }
    text = text.substring((int)std::max(0L, start));
    if (text.isEmpty()) {
        removeListBox();
        return;
    }
    if (mode == 2) attributeCompletion(text, previous);
    else if (mode == 1) argumentCompletion(text, previous);
    else nameCompletionInTextCompletionMode(text);
    if (mode == 0 && inlineAllowed) {
        int row = autofill();
        if (row == -1) {
            nameReplaced = false;
        } else if (list) {
            int flat = -1;
            list->sectionAndRowToRow(textSection(), row, flat);
            if (flat >= 0) list->selectRow(flat);
        }
    }
}

void AutoCompletionComponent::query(const juce::String& word, long kind, _ACQuery& q) {
    long count = 0;
    t_symbol** names = nullptr;
    t_symbol** roles = nullptr;
    t_hashtab* recency = nullptr;
    object_method(source, sym("autocompletion_query"), word.toRawUTF8(), kind, &count, &names, &roles, &recency);
    q.clear();
    if (names && count > 0) {
        std::unordered_map<t_symbol*, t_symbol*> role;
        for (long i = 0; i < count; i++) role.emplace(names[i], roles ? roles[i] : nullptr);
        applyNameSort(word.toRawUTF8(), names, count, recency);
        if (roles)
            for (long i = 0; i < count; i++) roles[i] = names[i] ? role[names[i]] : nullptr;
        q.names = names;
        q.roles = roles;
        q.count = count;
    } else {
        if (names) sysmem_freeptr(names);
        if (roles) sysmem_freeptr(roles);
    }
    if (recency) object_free((t_object*)recency);
}

void AutoCompletionComponent::nameCompletionInTextCompletionMode(const juce::String& text) {
    juce::String word = firstWord(text);
    query(word, 0, textQuery);
    bestRow = 0;
    query(word, word.length() < 3 ? 1 : 2, tagsQuery);
    updateListBox(text, textQuery.count + tagsQuery.count > 0);
}

int AutoCompletionComponent::autofill() {
    if (mode != 0 || !list) return -1;
    juce::String typed = firstWord(editor->getText().trimStart());
    if (bestRow < 0 || textQuery.count <= bestRow || !textQuery.names[bestRow]) return -1;
    t_symbol* name = textQuery.names[bestRow];
    int nameLength = juce::String::fromUTF8(name->s_name).length();
    if (typed.length() < nameLength) {
        int p = nameAutocomplete(name);
        if (p != -1) {
            editor->setHighlightedRegion({p, p + nameLength - typed.length()});
            inlinePending = true;
        }
    }
    return bestRow;
}

int AutoCompletionComponent::nameAutocomplete(t_symbol* name) {
    juce::Range<int> sel = editor->getHighlightedRegion();
    juce::String listWord = firstWord(listText), full = juce::String::fromUTF8(name->s_name);
    nameReplaced = !full.substring(0, listWord.length()).equalsIgnoreCase(listWord);
    juce::String now = editor->getText();
    char* out = nullptr;
    long end1 = 0, end2 = 0;
    // The box's answer puts the name in place of the first word, wherever the caret is.
    object_method(source, sym("replacenametext"), name, now.toRawUTF8(), &out, &end1, &end2);
    int result = -1;
    if (out) {
        juce::String fresh = juce::String::fromUTF8(out);
        sysmem_freeptr(out);
        if (fresh != now) {
            settingText = true;
            result = editor->getCaretPosition();
            editor->setText(fresh, true);
            if (sel.getStart() < (int)end2) editor->setHighlightedRegion({sel.getStart(), (int)end2});
            else editor->setCaretPosition(sel.getStart());
        }
    }
    return result;
}

// ---- arguments and attributes ----

void AutoCompletionComponent::freeInfo() {
    if (arguments) sysmem_freeptr(arguments);
    if (attributes) sysmem_freeptr(attributes);
    arguments = nullptr;
    attributes = nullptr;
    argumentCount = attributeCount = 0;
    markedCount = 0;
}

void AutoCompletionComponent::getNameInfo(const juce::String& name) {
    if (name == infoName) return;
    freeInfo();
    t_symbol* s = gensym(name.toRawUTF8());
    object_method(source, sym("getargumentinfo"), s, &argumentCount, &arguments);
    object_method(source, sym("getattributeinfo"), s, &attributeCount, &attributes);
    if (!arguments) argumentCount = 0;
    if (!attributes) attributeCount = 0;
    infoName = name;
    hasInfo = argumentCount > 0 || attributeCount > 0;
}

void AutoCompletionComponent::markAttributes() {
    markedCount = 0;
    for (long i = 0; i < attributeCount; i++) {
        t_jnewobj_attrinfo& a = attributes[i];
        bool on = a.name && juce::String::fromUTF8(a.name->s_name).startsWithIgnoreCase(attributePrefix);
        a.reserved = on ? 1 : 0;
        markedCount += on;
    }
}

t_jnewobj_attrinfo* AutoCompletionComponent::markedAttribute(int n) const {
    for (long i = 0; i < attributeCount; i++)
        if (attributes[i].reserved && n-- == 0) return &attributes[i];
    return nullptr;
}

void AutoCompletionComponent::argumentCompletion(const juce::String& text, int previous) {
    getNameInfo(firstWord(text));
    attributePrefix = {};
    markAttributes();
    updateListBox(text, hasInfo);
    if (previous != 1 && list) {
        list->setHeaderOpen(argumentsSection(), true);
        list->setHeaderOpen(attributesSection(), false);
    }
}

void AutoCompletionComponent::attributeCompletion(const juce::String& text, int previous) {
    getNameInfo(firstWord(text));
    juce::String after = text.fromLastOccurrenceOf("@", false, false);
    attributePrefix = firstWord(after);
    markAttributes();
    updateListBox(text, hasInfo);
    if (previous != 2 && list) {
        list->setHeaderOpen(argumentsSection(), false);
        list->setHeaderOpen(attributesSection(), true);
    }
}

void AutoCompletionComponent::argumentsAttributesAutocomplete(const juce::String& fresh) {
    juce::String text = editor->getText();
    int at = text.lastIndexOfChar('@');
    juce::String before = at < 0 ? text : text.substring(0, at), rest;
    if (at >= 0) {
        juce::String from = text.substring(at);
        int space = from.indexOfChar(' ');
        rest = space < 0 ? juce::String() : from.substring(space);
    }
    settingText = true;
    editor->setText(before + fresh + rest, true);
    editor->setCaretPosition(at < 0 ? editor->getTotalNumChars() : before.length() + fresh.length());
}

// ---- rows ----

void AutoCompletionComponent::autocompleteWithSelectedRow(bool fromKeyboard) {
    if (!list) return;
    int row = list->getSelectedRow();
    if (row < 0) return;
    void* section = nullptr;
    int inSection = -1;
    bool header = false;
    list->rowToSectionAndRow(row, &section, inSection, header);
    if (header || !section || inSection < 0) return;
    applyRow(section, inSection, fromKeyboard);
}

void AutoCompletionComponent::applyRow(void* section, int row, bool fromKeyboard) {
    if (mode == 0) {
        _ACQuery& q = section == textSection() ? textQuery : tagsQuery;
        if (row >= q.count || !q.names[row]) return;
        if (fromKeyboard) inlinePending = true;
        nameAutocomplete(q.names[row]);
        const char* text = nullptr;
        // The box's description is by name alone.
        object_method(source, sym("getdescription"), q.names[row], &text);
        setDescriptionText(text ? juce::String::fromUTF8(text) : juce::String());
    } else if (section == argumentsSection()) {
        if (row >= argumentCount) return;
        const char* d = arguments[row].description;
        setDescriptionText(d ? juce::String::fromUTF8(d) : juce::String());
    } else if (t_jnewobj_attrinfo* a = markedAttribute(row)) {
        argumentsAttributesAutocomplete("@" + juce::String::fromUTF8(a->name->s_name));
        setDescriptionText(a->description ? juce::String::fromUTF8(a->description) : juce::String());
    }
}

void AutoCompletionComponent::sectionItemClicked(void* section, int row, const juce::MouseEvent&) { applyRow(section, row, false); }

void AutoCompletionComponent::sectionItemDoubleClicked(void* section, int row, const juce::MouseEvent&) {
    if (mode != 0) return;
    _ACQuery& q = section == textSection() ? textQuery : tagsQuery;
    if (row >= q.count || !q.names[row]) return;
    nameAutocomplete(q.names[row]);
    removeListBox();
    jumpToEnd();
}

void AutoCompletionComponent::topWasSelected() {
    settingText = true;
    editor->setText(listText, true);
}

void AutoCompletionComponent::deselectAll() {
    if (list) list->deselectAllRows();
    setDescriptionText({});
}

// ---- the model ----

int AutoCompletionComponent::getNumSections() {
    if (mode == 0 && object_classname(source) == sym("message")) return 1;
    return 2;
}

void* AutoCompletionComponent::getSectionAtIndex(int index) {
    if (mode == 0) return index == 0 ? textSection() : index == 1 ? tagsSection() : nullptr;
    return index == 0 ? argumentsSection() : index == 1 ? attributesSection() : nullptr;
}

bool AutoCompletionComponent::isSectionOpen(void* section) {
    if (section == textSection()) return s_open.text;
    if (section == tagsSection()) return s_open.tags;
    if (section == argumentsSection()) return s_open.arguments;
    return s_open.attributes;
}

void AutoCompletionComponent::sectionSetOpen(void* section, bool open) {
    if (section == textSection()) s_open.text = open;
    else if (section == tagsSection()) s_open.tags = open;
    else if (section == argumentsSection()) s_open.arguments = open;
    else s_open.attributes = open;
}

int AutoCompletionComponent::getNumRowsForSection(void* section) {
    if (section == textSection()) return (int)textQuery.count;
    if (section == tagsSection()) return (int)tagsQuery.count;
    if (section == argumentsSection()) return (int)argumentCount;
    return markedCount;
}

juce::String AutoCompletionComponent::getSectionHeaderName(void* section) {
    if (section == textSection()) return str_tr("Text Completion");
    if (section == tagsSection()) return str_tr("Descriptions and Tags");
    bool args = section == argumentsSection();
    juce::String name;
    if (hasInfo) name << infoName << " ";
    name << str_tr(args ? "Arguments" : "Attributes");
    long n = args ? argumentCount : attributeCount;
    if (n != 0) name << juce::String::formatted(" (%ld)", n);
    return name;
}

void AutoCompletionComponent::getSectionItem(void* section, int row, juce::Image& icon, juce::Image*, juce::String& name,
                                             juce::String& detail) {
    name = {};
    detail = {};
    icon = {};
    if (section == textSection() || section == tagsSection()) {
        _ACQuery& q = section == textSection() ? textQuery : tagsQuery;
        if (row < 0 || row >= q.count || !q.names[row]) return;
        name = juce::String::fromUTF8(q.names[row]->s_name);
        const char* digest = nullptr;
        void* surface = nullptr;
        object_method(source, sym("getnametextandicon"), q.names[row], q.roles ? q.roles[row] : nullptr, &digest, &surface);
        if (digest && *digest) detail = "- " + juce::String::fromUTF8(digest);
        if (surface) {
            if (juce::Image* im = jgraphics_image_from_surface((t_jsurface*)surface)) icon = im->createCopy();
            jgraphics_surface_destroy((t_jsurface*)surface);
        }
    } else if (section == argumentsSection()) {
        if (row < 0 || row >= argumentCount) return;
        const t_jnewobj_arginfo& a = arguments[row];
        name = a.name ? juce::String::fromUTF8(a.name->s_name) : juce::String();
        if (a.type && *a.type) {
            if (a.optional) detail = juce::String::formatted("(%s)", a.type);
            else detail = juce::String::formatted("(%s, %s)", a.type, str_tr("required"));
        }
    } else if (t_jnewobj_attrinfo* a = markedAttribute(row)) {
        name = "@" + juce::String::fromUTF8(a->name->s_name);
        if (a->type && *a->type) {
            juce::String type = a->size >= 2 ? juce::String::formatted("%ld %ss", a->size, a->type) : juce::String(a->type);
            juce::String digest;
            if (a->digest && *a->digest && juce::String(a->digest) != "TEXT_HERE") digest = " - " + juce::String::fromUTF8(a->digest);
            detail = "(" + type + ")" + digest;
        }
    }
}

juce::Colour AutoCompletionComponent::getSectionItemTextColour(void*, int, bool selected) {
    return completion_row_colours(selected, 0).text;
}

juce::Colour AutoCompletionComponent::getSectionItemBackgroundColour(void* section, int row, bool selected) {
    int flat = row;
    if (!selected && list) list->sectionAndRowToRow(section, row, flat);
    return completion_row_colours(selected, flat).background;
}

// The console's light text on the dark rows; on the light blue of the chosen row, dark text.
CompletionRowColours completion_row_colours(bool selected, int flat) {
    if (selected) return {juce::Colour(0xff141414), jcolor_named("inspector_selectedrow")};
    return {jcolor_named("kelwindow_posttext"), jcolor_named(flat % 2 ? "inspector_background" : "refbar_stripe2")};
}

bool AutoCompletionComponent::paintSectionHeader(void* section, juce::Graphics& g, int width, int height, bool selected) {
    g.fillAll(jcolor_named("inspector_header_background"));
    g.setColour(jcolor_named("inspector_headerline"));
    g.fillRect(0, 0, width, 1);
    juce::Colour text = jcolor_named("kelwindow_posttext");
    KelLookAndFeel::drawDisclosureTriangle(g, text, height, isSectionOpen(section));
    (void)selected;
    juce::Font font = getSectionHeaderFont(section);
    g.setFont(font);
    g.setColour(text);
    juce::String name = getSectionHeaderName(section);
    g.drawText(name, 23, 0, std::max(0, width - 23), height, juce::Justification::centredLeft, true);
    juce::String more = isSectionOpen(section) ? getSectionHeaderShowMoreText(section) : juce::String();
    if (more.isNotEmpty()) {
        int w = font.getStringWidth(more), start = width - 5 - w;
        if (font.getStringWidth(name) + 23 < start) g.drawText(more, start, 0, w, height, juce::Justification::centredRight, false);
    }
    return true;
}

// ---- the window ----

void AutoCompletionComponent::updateListBox(const juce::String& text, bool show) {
    if (!show) {
        removeListBox();
        return;
    }
    showListBox();
    listText = text;
    list->updateContent();
    list->repaint();
    if (mode != 0) list->scrollToSectionHeader(getSectionAtIndex(0));
    updateComponentBounds();
}

void AutoCompletionComponent::showListBox() {
    // Only a size the person gives the window is remembered.
    const juce::ScopedValueSetter<bool> mine(sizingMyself, true);
    if (!list) {
        list = std::make_unique<HierarchicalListBox>("", this);
        list->setColour(juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
        list->setOpaque(false);
        content = std::make_unique<AutoCompletionContentComp>(list.get(), this, false);
        content->setShowDescription(false);
        setContentNonOwned(content.get(), false);
        list->setWantsKeyboardFocus(false);
        list->setMouseClickGrabsKeyboardFocus(false);
        list->getViewport()->setWantsKeyboardFocus(false);
        list->setRowHeight(20);
        list->getViewport()->setScrollBarsShown(true, false);
        content->setShowDescription(mode != 0);
    }
    if (!isOnDesktop()) {
        adjustWindowPosition();
        addToDesktop(getDesktopWindowStyleFlags());
        setAlwaysOnTop(true);
        setVisible(true);
    }
}

void AutoCompletionComponent::removeListBox() {
    hasInfo = false;
    infoName = {};
    freeInfo();
    if (content) clearContentComponent();
    content.reset();
    list.reset();
    if (isOnDesktop()) removeFromDesktop();
    setVisible(false);
}

void AutoCompletionComponent::updateComponentBounds() {
    if (!content) return;
    int w = s_rememberedWidth, h = s_rememberedHeight;
    if (w == 0 || h == 0) {
        w = 350;
        h = 20 * juce::jlimit(7, 10, list->getNumRows());
    }
    const juce::ScopedValueSetter<bool> mine(sizingMyself, true);
    setContentComponentSize(w, h);
}

void AutoCompletionComponent::adjustWindowPosition() {
    juce::Point<int> p = editor->localPointToGlobal(juce::Point<int>(0, 0));
    setTopLeftPosition(p.x, p.y + editor->getHeight() + dropOffset);
    placedHeight = editor->getHeight();
}

void AutoCompletionComponent::resized() {
    KEL_UI_EVENT(Async);
    juce::ResizableWindow::resized();
    doneButton.setBounds(7, getHeight() - 15, 12, 12);
    doneButton.toFront(false);
    if (!sizingMyself && content && isOnDesktop()) {
        if (content->getWidth() != 0) s_rememberedWidth = content->getWidth();
        if (content->getHeight() != 0) s_rememberedHeight = content->getHeight();
    }
}

void AutoCompletionComponent::paint(juce::Graphics& g) { KEL_UI_EVENT(Paint); g.fillAll(jcolor_named("toolbar_background_active")); }

void AutoCompletionComponent::setDescriptionText(const juce::String& text) {
    if (content) content->setDescriptionText(text);
}

juce::String AutoCompletionComponent::getDescriptionText() const { return content ? content->getDescriptionText() : juce::String(); }
juce::StringArray AutoCompletionComponent::getDescriptionLinks() const {
    return content ? content->getDescriptionLinks() : juce::StringArray();
}

juce::StringArray AutoCompletionComponent::rowNames(void* section) const {
    juce::StringArray out;
    auto* self = const_cast<AutoCompletionComponent*>(this);
    int n = self->getNumRowsForSection(section);
    for (int i = 0; i < n; i++) {
        juce::Image icon;
        juce::String name, detail;
        self->getSectionItem(section, i, icon, nullptr, name, detail);
        out.add(name);
    }
    return out;
}

std::unique_ptr<AutoCompletionComponent> makeAutoCompletion(juce::Component* box, t_jbox* b, juce::TextEditor& editor) {
    // The object box answers for the name it holds; other boxes may hold an object that answers.
    t_object* source = (t_object*)b;
    if (source && !zgetfn(source, sym("autocompletion_query"))) source = jbox_get_object(b);
    if (!source || !zgetfn(source, sym("autocompletion_query"))) return nullptr;
    return std::make_unique<AutoCompletionComponent>(box, editor, source, 0);
}

void PatcherComponent::showAutocompletion() {
    if (auto* ac = dynamic_cast<AutoCompletionComponent*>(completion.get())) ac->tryToComplete(false);
}

} // namespace kelview
