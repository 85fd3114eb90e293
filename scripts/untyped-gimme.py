#!/usr/bin/env python3
"""Lists the untyped object_method calls of messages some class declares A_GIMME.

An untyped call passes its words as they are; a method taking (s, ac, av) called with
fewer than three words reads a count and atoms nobody passed. Such calls must go
through object_method_typed. A call whose selector is A_GIMME on one class but aimed
at a class where the same name is code-only is listed in scripts/untyped-gimme.allow
("file selector reason"), once reviewed.

  scripts/untyped-gimme.py [SOURCE_ROOT]   prints the calls; exit 1 when any is left
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kel_sourcetext import strip_comments, quoted_end  # noqa: E402

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
SKIP_DIRS = {"build", "build-asan", ".git", "tests", "JUCE", "third_party"}
EXTS = (".cpp", ".h", ".c", ".inc", ".mm")

ADDERS = ("class_addmethod", "class_addmethod_kinds", "c_addmess", "addmess", "classfactory_addmess")
SYM = r'(?:gensym|sym|S)\(\s*"([^"]+)"\s*\)'


def sources():
    for base, dirs, files in os.walk(ROOT):
        dirs[:] = [d for d in dirs if d not in SKIP_DIRS and not d.startswith("build")]
        for f in files:
            if f.endswith(EXTS):
                path = os.path.join(base, f)
                with open(path, encoding="utf-8", errors="replace") as fh:
                    yield os.path.relpath(path, ROOT), fh.read()


def call_args(text, open_paren):
    """The top-level arguments of the call whose '(' is at open_paren, and the end."""
    depth, args, start, i = 0, [], open_paren + 1, open_paren
    while i < len(text):
        c = text[i]
        if c == '"':
            i = quoted_end(text, i) - 1
        elif c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append(text[start:i].strip())
                return args, i
        elif c == "," and depth == 1:
            args.append(text[start:i].strip())
            start = i + 1
        i += 1
    return args, i


def gimme_selectors(files):
    names = set()
    for _, text in files:
        for m in re.finditer(r"\b(" + "|".join(ADDERS) + r")\s*\(", text):
            args, _ = call_args(text, m.end() - 1)
            if not any(a == "A_GIMME" for a in args[2:]):
                continue
            for a in args[1:3]:
                lit = re.fullmatch(r'"([^"]+)"', a) or re.fullmatch(SYM, a)
                if lit:
                    names.add(lit.group(1))
        # Tables registered in a loop: "for (const char* d : {"a", "b"}) class_addmethod(c, f, d, A_GIMME, 0)".
        for m in re.finditer(r"for\s*\(\s*const\s+char\s*\*\s*(\w+)\s*:\s*\{([^}]*)\}\s*\)\s*\n?\s*class_addmethod\s*\(", text):
            args, _ = call_args(text, m.end() - 1)
            if m.group(1) in args and "A_GIMME" in args:
                names.update(re.findall(r'"([^"]+)"', m.group(2)))
        # Tables of {"name", fn} rows registered with "d.name, A_GIMME".
        for m in re.finditer(r"for\s*\(\s*const\s+\w+\s*&\s*\w+\s*:\s*(\w+)\s*\)\s*class_addmethod\s*\([^;]*A_GIMME", text):
            table = re.search(r"\b" + m.group(1) + r"\s*\[\s*\]\s*=\s*\{(.*?)\};", text[:m.start()], re.S)
            if table:
                names.update(re.findall(r'\{\s*"([^"]+)"', table.group(1)))
        # The controller's tables of {"name", fn} rows, registered A_GIMME by add_atom_methods.
        for m in re.finditer(r"\badd_atom_methods\s*\(\s*\w+\s*,\s*(\w+)\s*\)", text):
            table = re.search(r"\b" + m.group(1) + r"\s*\[\s*\]\s*=\s*\{(.*?)\};", text[:m.start()], re.S)
            if table:
                names.update(re.findall(r'\{\s*"([^"]+)"', table.group(1)))
    # The global object's table: {"name", handler, {kinds}, n}, A_GIMME being 8.
    for path, text in files:
        if path.endswith("kel_messages.inc"):
            for name, kinds in re.findall(r'\{\s*"([^"]+)"\s*,[^{]*\{([^}]*)\}', text):
                if kinds.strip().split(",")[0].strip() == "8":
                    names.add(name)
    return names


def main():
    files = [(p, strip_comments(t)) for p, t in sources()]
    gimme = gimme_selectors(files)
    allow = set()
    allow_path = os.path.join(ROOT, "scripts", "untyped-gimme.allow")
    if os.path.exists(allow_path):
        for line in open(allow_path, encoding="utf-8"):
            parts = line.split()
            if len(parts) >= 3 and not line.startswith("#"):
                allow.add((parts[0], parts[1]))
    found, used = [], set()
    for path, text in files:
        for m in re.finditer(r"\bobject_method\s*\(", text):
            args, _ = call_args(text, m.end() - 1)
            if len(args) < 2:
                continue
            sel = re.fullmatch(SYM, args[1])
            if not sel or sel.group(1) not in gimme:
                continue
            # (x, s, selector, ac, av): the words an A_GIMME method reads, given.
            if len(args) == 5:
                continue
            if (path, sel.group(1)) in allow:
                used.add((path, sel.group(1)))
                continue
            line = text.count("\n", 0, m.start()) + 1
            found.append(f"{path}:{line}: object_method({', '.join(args)}): \"{sel.group(1)}\" takes a count and atoms")
    # A reviewed entry no call matches any more goes, so the list stays true.
    for path, sel in sorted(allow - used):
        found.append(f"scripts/untyped-gimme.allow: {path} {sel}: no such call any more")
    for f in found:
        print(f)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
