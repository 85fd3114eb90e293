// The code box "codebox": source code edited in place on a patcher canvas. Each view that
// shows the box gets its own CodeBoxComponent (an editor in a frame with the label
// "CodeBox" and a compile button); the box keeps the text, the errors and the settings and
// hands "compile" to its compile target.
#pragma once

#include <utility>
#include <vector>

#include "patcher/jpatcher.h"
#include "ui/widgets/editor/kel_jededitor.h"

class CodeBoxComponent;

struct t_codebox {
    t_jbox box;
    t_symbol* syntax;
    t_atom_long margin;
    t_atom_long insidebar;
    // One entry per view, in the order the views came: the first is the "first view".
    std::vector<std::pair<t_object*, CodeBoxComponent*>>* components;
    char* code;
    t_object* compiletarget;
    std::vector<t_dictionary*>* errors;
    char dirty, drawermode, wheelguard, fixedwidth;
    double textcolor[4], bgcolor[4];
};

class CodeBoxComponent : public juce::Component, public kel::widgets::JedCodeEditorComponent::JedListener {
public:
    explicit CodeBoxComponent(t_codebox* box);
    ~CodeBoxComponent() override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void evaluate() override;
    void zoomTo(float z);
    bool inButton(juce::Point<int> p) const;
    kel::widgets::JedTextEditor& getEditor() { return editor; }

    t_codebox* box;
    kel::widgets::JedTextEditor editor;
    int margin = 4;
    float zoom = 1, baseFontHeight = 12;
    bool insideBar = false, hover = false, pressed = false, forwarding = false;
};

KEL_API void codebox_initclass(void);
KEL_API void codebox_updatelocked(t_codebox* x, t_object* view);
// Kel's way of naming the object that gets "compile" (null: none).
KEL_API void codebox_setcompiletarget(t_codebox* x, t_object* target);
