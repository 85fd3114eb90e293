#!/bin/sh
# Writes app/startup-order.txt: the functions of build/kel that a headless start-up runs
# (an empty patcher, then chains of boxes as the whole-process benchmark loads them), in the order the program as linked has them.
# The link puts them side by side at the front of the code. Needs valgrind.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
kel=${1:-$root/build/kel}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import sys
d = sys.argv[1]
open(d + "/empty.kelpat", "w").write('{"patcher":{"rect":[0,0,200,200],"boxes":[],"lines":[]}}')
boxes, lines = [], []
def box(text, x, y):
    boxes.append('{"box":{"kelclass":"newobj","text":"%s","id":"obj-%d","patching_rect":[%d,%d,80,22]}}' % (text, len(boxes), x, y))
    return "obj-%d" % (len(boxes) - 1)
def cord(a, b):
    lines.append('{"patchline":{"source":["%s",0],"destination":["%s",0]}}' % (a, b))
# Chains as the whole-process benchmark has them: a loadbang into 99 [+ 1], into one shared [print].
out = box("print", 10, 10)
for c in range(10):
    prev = box("loadbang", 20 + c * 90, 40)
    for k in range(99):
        nxt = box("+ 1", 20 + c * 90, 70 + k * 30)
        cord(prev, nxt)
        prev = nxt
    cord(prev, out)
open(d + "/chains.kelpat", "w").write('{"patcher":{"rect":[0,0,900,600],"boxes":[%s],"lines":[%s]}}' % (",".join(boxes), ",".join(lines)))
PY
for f in empty chains; do
    env -u DISPLAY HOME="$work" XDG_CONFIG_HOME="$work" XDG_DATA_HOME="$work" XDG_CACHE_HOME="$work" \
        valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/$f.cg" "$kel" --headless "$work/$f.kelpat" >/dev/null 2>&1
done
nm --defined-only "$kel" | awk '$2 ~ /^[tT]$/ {print $1, $3}' > "$work/text.txt"
readelf -x .init_array "$kel" > "$work/init.txt" 2>/dev/null || :
python3 - "$work" "$root/app/startup-order.txt" <<'PY'
import re, sys
d, out = sys.argv[1], sys.argv[2]
# Each name's address in the program as linked now: those of the list as it was lie at the
# front in its order, so ordering by address keeps that order, and a function new to the
# list goes after them. (Callgrind writes its functions in no fixed order: taken as written,
# each run of this script made another list.)
addr = {}
for line in open(d + "/text.txt"):
    a, name = line.split()
    addr.setdefault(name, int(a, 16))
text = set(addr)
seen, order = set(), []
for f in ("empty", "chains"):
    for line in open("%s/%s.cg" % (d, f)):
        m = re.match(r"^c?fn=\(\d+\) (\S+)$", line.strip())
        if m and m.group(1) in text and m.group(1) not in seen:
            seen.add(m.group(1))
            order.append(m.group(1))
order.sort(key=lambda n: addr[n])
# The static initialisers go together where the first of them is, in the order the loader
# calls them (the program's init array, whose entries hold their link-time addresses): their
# code, some 440 KB read once, is then read front to back.
words = []
for line in open(d + "/init.txt"):
    m = re.match(r"^\s+0x[0-9a-f]+ ((?:[0-9a-f]{8} ?){1,4})", line)
    if m:
        words += [int.from_bytes(bytes.fromhex(w), "little") for w in m.group(1).split()]
called = {words[i] | words[i + 1] << 32: i // 2 for i in range(0, len(words) - 1, 2)}
inits = [n for n in order if n.startswith("_GLOBAL__sub_I_") and addr[n] in called]
if inits:
    at = order.index(inits[0])
    rest = [n for n in order if n not in set(inits)]
    order = rest[:at] + sorted(inits, key=lambda n: called[addr[n]]) + rest[at:]
open(out, "w").write("\n".join(order) + "\n")
print("%d functions" % len(order))
PY
