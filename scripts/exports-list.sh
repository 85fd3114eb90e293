#!/bin/sh
# Rewrites app/kel_exports.list from the built executable: every name Kel exports
# under C linkage. Run after adding or removing a KEL_API function.
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
exe="${1:-$root/build/kel}"
{
  echo "# Every function and variable the kel executable exports (scripts/exports-list.sh)."
  nm -D --defined-only "$exe" | awk '{print $3}' | grep -v '^_Z' |
    grep -vxE '_IO_stdin_used|__bss_start|__data_start|_edata|_end|data_start|_init|_fini' | LC_ALL=C sort -u
} > "$root/app/kel_exports.list"
