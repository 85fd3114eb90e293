#!/usr/bin/env bash
# Runs the benchmarks (all of build/bench, or the ones named) and compares what they print
# with bench/README.md: prints each figure that misses a plain target there (`≤ N`, `≥ N`,
# or a bare number it must equal) and each figure the file does not list. Exit 1 when any.
#   scripts/bench-targets.sh [NAME...]
set -uo pipefail
KEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BENCH="$KEL_ROOT/build/bench"
README="$KEL_ROOT/bench/README.md"
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for b in "$BENCH"/*; do [ -f "$b" ] && [ -x "$b" ] && names+=("$(basename "$b")"); done
fi
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
for n in "${names[@]}"; do
  [ -x "$BENCH/$n" ] || { echo "bench-targets: no $BENCH/$n" >&2; exit 2; }
  # a display of their own for the programs that paint
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    xvfb-run -a "$BENCH/$n" 2>/dev/null | sed "s/^/$n /" >>"$out"
  else
    "$BENCH/$n" 2>/dev/null | sed "s/^/$n /" >>"$out"
  fi
done
python3 - "$README" "$out" <<'EOF'
import re, sys
readme, printed = sys.argv[1], sys.argv[2]
targets, section = {}, None
for line in open(readme, encoding="utf-8"):
    m = re.match(r"## (\S+)", line)
    if m:
        section = m.group(1)
        continue
    m = re.match(r"\| `([^`]+)` \|.*\| ([^|]*) \|\s*$", line)
    if m and section:
        targets[(section, m.group(1))] = m.group(2).strip()
bad = 0
for line in open(printed, encoding="utf-8"):
    parts = line.split()
    if len(parts) != 4:
        continue
    prog, name, value = parts[0], parts[1], float(parts[2])
    t = targets.get((prog, name))
    if t is None:
        print(f"{prog}: {name} {parts[2]} {parts[3]}: not listed in bench/README.md")
        bad += 1
        continue
    m = re.fullmatch(r"(≤|≥)?\s*([0-9][0-9,]*(?:\.[0-9]+)?)(\s+[^\s(]+)?(\s*\(.*\))?", t)
    if not m:
        continue   # no target, or one in words
    bound = float(m.group(2).replace(",", ""))
    op = m.group(1)
    ok = value <= bound if op == "≤" else value >= bound if op == "≥" else value == bound
    if not ok:
        print(f"{prog}: {name} {parts[2]} {parts[3]}: misses its target {t}")
        bad += 1
sys.exit(1 if bad else 0)
EOF
