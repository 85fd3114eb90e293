#!/usr/bin/env python3
"""Lists the toolkit callback overrides in ui/ that do not open an event context.

The toolkit has no hook around its dispatch, so every override of an input, paint,
focus, timer, resize or async callback opens a scope (KEL_UI_EVENT, or KEL_UI_EVENT_FOR
in classes that are not components) as its first statement: listeners then hear every
event, and work queued for idle runs when the outermost event ends.

An override is a definition marked override or final in its class, or one written
outside its class ("Class::name(...) {"). The view's own paint overloads that take a
transform run inside the toolkit paint's context and are not callbacks.

  scripts/ui-event-scopes.py [SOURCE_ROOT]   prints each one; exit 1 when any is left
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kel_sourcetext import strip_comments  # noqa: E402

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
EXTS = (".cpp", ".h")

CALLBACKS = (
    # input
    r"mouse(?:Move|Enter|Exit|Down|Drag|Up|DoubleClick|WheelMove|Magnify)",
    r"keyPressed", r"keyStateChanged", r"returnKeyPressed",
    r"textEditor(?:TextChanged|ReturnKeyPressed|EscapeKeyPressed|FocusLost)",
    r"clicked", r"buttonClicked", r"closeButtonPressed", r"currentTabChanged", r"popupMenuClickOnTab",
    r"(?:item|file|text)Drag(?:Enter|Move|Exit)", r"itemDropped", r"filesDropped", r"textDropped",
    # focus
    r"focusGained", r"focusLost", r"focusOfChildComponentChanged", r"globalFocusChanged",
    # paint
    r"paint", r"paintOverChildren", r"paintButton", r"paintButtonArea",
    # timers, async work, resizing
    r"timerCallback", r"handleAsyncUpdate", r"changeListenerCallback",
    r"resized", r"moved", r"visibleAreaChanged", r"componentMovedOrResized",
)
DEFINITION = re.compile(
    r"\b(" + "|".join(CALLBACKS) + r")\s*\(([^()]*)\)\s*(?:const\s*)?(override|final)?\s*(?:override\s*)?\{")


def overrides(text):
    """(offset, name, opens-a-scope) of each callback override defined in text."""
    for m in DEFINITION.finditer(text):
        at = m.start()
        qualified = text[max(0, at - 2):at] == "::"
        if not m.group(3) and not qualified:
            continue
        if "AffineTransform" in m.group(2):
            continue
        body = text[m.end():].lstrip()
        yield at, m.group(1), body.startswith(("KEL_UI_EVENT(", "KEL_UI_EVENT_FOR("))


def main():
    found, checked = [], 0
    for base, dirs, files in os.walk(os.path.join(ROOT, "ui")):
        dirs.sort()
        for f in sorted(files):
            if not f.endswith(EXTS):
                continue
            path = os.path.join(base, f)
            with open(path, encoding="utf-8", errors="replace") as fh:
                text = strip_comments(fh.read())
            for at, name, scoped in overrides(text):
                checked += 1
                if not scoped:
                    line = text.count("\n", 0, at) + 1
                    found.append(f"{os.path.relpath(path, ROOT)}:{line}: {name} opens no event context")
    for f in found:
        print(f)
    # Too few means the walk is not looking at Kel's interface sources.
    if checked < 100:
        print(f"only {checked} callback overrides found under {ROOT}/ui")
        return 1
    print(f"{checked} callback overrides, {len(found)} without an event context")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
