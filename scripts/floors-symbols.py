#!/usr/bin/env python3
"""Calls that run up the floors, read from the object files of a build tree.

An include that runs up is one arrow; a call is another: a lower floor's object file that
needs a function defined on a higher floor (through an extern or weak declaration) builds on
that floor as surely as an include does. For every object file of Kel's own libraries this
lists the undefined symbols (weak ones too) whose only definition lies on a higher floor.

  scripts/floors-symbols.py BUILD_DIR            pairs of folders with their counts
  scripts/floors-symbols.py BUILD_DIR --files    every call: object -> symbol (defining file)
  scripts/floors-symbols.py BUILD_DIR --program FOLDER PROGRAM...
      a program of the floors below FOLDER's: every symbol it leaves undefined (nm -u) that
      is defined on FOLDER's floor or higher, and every symbol it holds that only those
      floors define (their code was linked in)
Exit 1 while any remains. Floors come from the file "floors" at the root.
"""
import os, subprocess, sys, collections, signal, concurrent.futures
signal.signal(signal.SIGPIPE, signal.SIG_DFL)

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith("-") else os.path.join(root, "build"))
floors = [l.split("#")[0].split() for l in open(os.path.join(root, "floors"))]
floors = [f for f in floors if f]
rank = {d: i for i, f in enumerate(floors) for d in f}

def source_of(obj):
    # build/CMakeFiles/<target>.dir/<source path>.o
    rel = os.path.relpath(obj, build)
    parts = rel.split(os.sep)
    for i, p in enumerate(parts):
        if p.endswith(".dir"):
            return os.path.join(*parts[i + 1:])[:-2]
    return None

objs = []
for target in ("kel_engine.dir", "kel_core.dir", "kel_gui.dir", "kel_app.dir", "kel.dir"):
    d = os.path.join(build, "CMakeFiles", target)
    for folder, _, names in os.walk(d):
        objs += [os.path.join(folder, n) for n in names if n.endswith(".o")]

# Only the objects the build makes today: a tree built before files moved keeps their old ones.
try:
    listed = subprocess.run(["ninja", "-C", build, "-t", "targets", "all"], capture_output=True, text=True, check=True).stdout
    current = {os.path.join(build, l.split(":")[0]) for l in listed.splitlines() if l.split(":")[0].endswith(".o")}
    objs = [o for o in objs if o in current]
except (OSError, subprocess.CalledProcessError):
    pass

defined, needs = {}, {}
floors_of = collections.defaultdict(set)   # symbol -> the floors whose objects define it
strong_of = collections.defaultdict(set)   # the same, strong definitions only (no inline copies)
objs = [(o, source_of(o)) for o in objs]
objs = [(o, src) for o, src in objs if src and src.split(os.sep)[0] in rank]
with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
    tables = pool.map(lambda o: subprocess.run(["nm", "-P", o], capture_output=True, text=True).stdout,
                      [o for o, _ in objs])
for (o, src), out in zip(objs, tables):
    und = []
    for line in out.splitlines():
        f = line.split()
        if len(f) < 2:
            continue
        name, kind = f[0], f[1]
        if kind in ("U", "w", "v"):
            und.append(name)
        elif kind in ("T", "D", "B", "R", "W", "V", "i"):
            floors_of[name].add(rank[src.split(os.sep)[0]])
            if kind not in ("W", "V"):
                strong_of[name].add(rank[src.split(os.sep)[0]])
            # a weak definition is a fallback, not the home of the function
            if kind in ("W", "V") and name in defined:
                continue
            if kind in ("W", "V"):
                defined.setdefault(name, src)
            else:
                defined[name] = src
    needs[src] = und

def program_rows(folder, programs):
    top = rank[folder]
    rows = []
    for prog in programs:
        out = subprocess.run(["nm", "-P", prog], capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            f = line.split()
            if len(f) < 2 or f[0] not in floors_of:
                continue
            name, kind, homes = f[0], f[1], floors_of[f[0]]
            if kind in ("U", "w", "v") and max(homes) >= top:
                rows.append(f"{prog}: needs {name} ({defined.get(name)})")
            elif kind in ("T", "D", "B", "R") and strong_of[name] and min(homes) >= top:
                # a function or datum only a higher floor defines: its object was linked in
                rows.append(f"{prog}: holds {name} ({defined.get(name)})")
    return rows

if "--program" in sys.argv:
    i = sys.argv.index("--program")
    folder, programs = sys.argv[i + 1], sys.argv[i + 2:]
    if folder not in rank or not programs or not objs:
        sys.exit(f"usage: {sys.argv[0]} BUILD_DIR --program FOLDER PROGRAM... (a built tree, a folder of \"floors\")")
    rows = program_rows(folder, programs)
    if rows:
        print(subprocess.run(["c++filt"], input="\n".join(rows), capture_output=True, text=True).stdout.rstrip())
    print(f"{len(rows)} symbols of the floors from {folder}/ up in {len(programs)} programs")
    sys.exit(1 if rows else 0)

pairs, rows = collections.Counter(), []
for src, und in sorted(needs.items()):
    top = src.split(os.sep)[0]
    for s in und:
        home = defined.get(s)
        if not home:
            continue
        htop = home.split(os.sep)[0]
        if rank[htop] > rank[top]:
            pairs[(top, htop)] += 1
            rows.append(f"{src} -> {s} ({home})")
if "--files" in sys.argv:
    demangled = subprocess.run(["c++filt"], input="\n".join(rows), capture_output=True, text=True).stdout
    print(demangled.rstrip())
else:
    for (a, b), n in sorted(pairs.items(), key=lambda x: -x[1]):
        print(f"{n:5d}  {a}/ -> {b}/")
print(f"{len(rows)} calls run up the floors from {len({r.split(' -> ')[0] for r in rows})} object files")
sys.exit(1 if rows else 0)
