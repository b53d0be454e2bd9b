#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang and runs every one of them
# for a bounded time on its seeds (fuzz/corpus/<target>/), all at once.
# Fails on any crash, sanitizer report, leak, hang or broken property, and
# then prints the end of that target's log and the input that shows it.
#
#   scripts/fuzz.sh [seconds per target]     (default 30, or $FUZZ_SECONDS)
#
# New inputs found on the way go to a temporary folder that is removed at
# the end; the committed seeds are never changed. A target may add libFuzzer
# flags of its own in fuzz/<target>.flags, one a line ("#" starts a comment).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-${FUZZ_SECONDS:-30}}"
build="${FUZZ_BUILD_DIR:-build-fuzz}"

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEXO_BUILD_FUZZ=ON -DVEXO_BUILD_TESTS=OFF -DVEXO_BUILD_BENCH=OFF >/dev/null
ninja -C "$build" fuzzers

work="$(mktemp -d "${TMPDIR:-/tmp}/vexo-fuzz-run-XXXXXX")"
trap 'rm -rf "$work"' EXIT

export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

declare -A pids
for seeds in fuzz/corpus/*/; do
  target="$(basename "$seeds")"
  bin="$build/fuzz/$target"
  if [ ! -x "$bin" ]; then
    echo "fuzz: no target built for the corpus $seeds" >&2
    exit 1
  fi
  mkdir -p "$work/$target"
  flags=()
  if [ -f "fuzz/$target.flags" ]; then
    mapfile -t flags < <(sed -e 's/#.*//' -e 's/[[:space:]]*$//' "fuzz/$target.flags" | grep -v '^$' || true)
  fi
  # -timeout: one input running this long counts as a hang.
  "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "${flags[@]}" \
    -artifact_prefix="$work/$target-" "$work/$target" "$seeds" >"$work/$target.log" 2>&1 &
  pids[$target]=$!
done

failed=0
for target in $(printf '%s\n' "${!pids[@]}" | sort); do
  if wait "${pids[$target]}"; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log")"
    echo "fuzz: $target ok (${runs:-?} inputs in ${seconds}s)"
  else
    failed=1
    echo "fuzz: $target FAILED" >&2
    tail -n 60 "$work/$target.log" >&2
    for a in "$work/$target"-*; do
      [ -e "$a" ] || continue
      echo "fuzz: input $(basename "$a") (base64): $(base64 -w0 "$a")" >&2
    done
  fi
done
exit "$failed"
