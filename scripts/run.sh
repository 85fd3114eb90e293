#!/usr/bin/env bash
# Builds everything and runs Kel's main job.
set -euo pipefail
KEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$KEL_ROOT/scripts/env.sh"
"$KEL_ROOT/scripts/setup.sh" --build-only
kel_configure build -DCMAKE_BUILD_TYPE=Release
kel_build build
if [ -x "$KEL_ROOT/build/kel" ]; then
  exec "$KEL_ROOT/build/kel" --headless "$KEL_ROOT/examples/hello.kelpat"
fi
# Until the application lands, the main job is the kernel benchmark.
for b in kernel; do
  if [ -x "$KEL_ROOT/build/bench/$b" ]; then "$KEL_ROOT/build/bench/$b"; fi
done
