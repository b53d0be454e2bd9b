#!/usr/bin/env bash
# Whole-process time of `vexods --help` next to a bare C++ program that
# prints one line, both run N times in a row.
#   bench/startup.sh [path/to/vexods] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
vexods="${1:-build/cmd/vexods/vexods}"
runs="${2:-300}"
[ -x "$vexods" ] || { echo "no vexods at $vexods (build it first)" >&2; exit 1; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
printf '#include <iostream>\nint main() { std::cout << "usage: bare\\n"; return 0; }\n' >"$tmp/bare.cpp"
g++ -std=c++2b -O2 -o "$tmp/bare" "$tmp/bare.cpp"

# Mean wall time of one run, in microseconds.
measure() {
  local start end i
  "$@" >/dev/null 2>&1 || true  # warm the page cache
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$@" >/dev/null 2>&1 || true; done
  end=$(date +%s%N)
  echo $(((end - start) / runs / 1000))
}

export VEXOCLI_USAGE_STATS=0
bare_us=$(measure "$tmp/bare")
help_us=$(measure "$vexods" --help)
echo "runs:            $runs"
echo "bare C++:        ${bare_us} us per run"
echo "vexods --help:   ${help_us} us per run"
awk -v a="$help_us" -v b="$bare_us" 'BEGIN { printf "ratio:           %.2fx\n", (b > 0 ? a / b : 0) }'
