#!/usr/bin/env bash
# Whole-process speed and memory of vexods on large responses and at start-up,
# each figure a ratio against a yardstick measured in the same run, the two
# runs interleaved:
#   - connector list over 100,000 connectors in every output form, against a
#     program that parses the same response with simdjson and writes CSV;
#   - the same command over 10,000 and 1,000,000 connectors (linearity);
#   - peak memory against the size of the response text;
#   - dataset get of a 20 MB response, and its --raw output, against the
#     simdjson program parsing and printing that response;
#   - vexods --help, and connector list up to the start of its sibling,
#     against a C program that does nothing. The sibling there is a static
#     program that notes when it started; its own way from being started to
#     that note, measured alone, is taken off. Beside it: the whole run of
#     connector list with the C program as its sibling, less the C program's.
# The sibling is a stand-in (VEXOCLI_PATH) that only writes the prepared
# response.
#   bench/perf.sh [path/to/vexods] [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
vexods="$(realpath "${1:-build/cmd/vexods/vexods}")"
rounds="${2:-7}"
[ -x "$vexods" ] || { echo "no vexods at $vexods (build it first)" >&2; exit 1; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
y=bench/yardstick
cc -O2 -o "$tmp/bare" "$y/bare.c"
cc -O2 -o "$tmp/cat_sibling" "$y/cat_sibling.c"
cc -O2 -o "$tmp/measure" "$y/measure.c"
cc -O2 -static -o "$tmp/stamp_sibling" "$y/stamp_sibling.c"
g++ -std=c++17 -O2 -o "$tmp/simdjson_csv" "$y/simdjson_csv.cpp" -lsimdjson
python3 "$y/make_responses.py" "$tmp" 10000 100000 1000000
# A copy, as an installation places it: the file the linker wrote starts
# up to a third of a millisecond slower here, from how its pages sit in the
# page cache, which would be measured instead of the program.
install -m 755 "$vexods" "$tmp/vexods"
vexods="$tmp/vexods"

mkdir -p "$tmp/config"
export VEXOCLI_USAGE_STATS=0 VEXOCLI_CONFIG_DIR="$tmp/config" VEXOCLI_PATH="$tmp/cat_sibling"
unset VEXOCLI_PROFILE VEXOCLI_BASE_URL CLIFETCH_BASE_URL

# sample NAME RUNS [VAR=VALUE...] -- command...: appends "us kb" per run to $tmp/s.NAME
sample() {
  local name="$1" runs="$2"
  shift 2
  local envs=()
  while [ "$1" != "--" ]; do envs+=("$1"); shift; done
  shift
  env "${envs[@]}" "$tmp/measure" "$runs" "$@" >>"$tmp/s.$name"
}
median() {  # column of $tmp/s.NAME
  awk -v c="$2" '{print $c}' "$tmp/s.$1" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}
bytes() { stat -c %s "$tmp/$1"; }

conn() { echo "BENCH_RESPONSE=$tmp/connectors-$1.json"; }
for ((r = 0; r < rounds; r++)); do
  for n in 100000 10000 1000000; do
    sample yard.$n 1 -- "$tmp/simdjson_csv" csv "$tmp/connectors-$n.json"
    sample table.$n 1 "$(conn $n)" -- "$vexods" connector list
    if [ $n = 100000 ]; then
      for form in csv expanded json; do
        sample yard.$n 1 -- "$tmp/simdjson_csv" csv "$tmp/connectors-$n.json"
        sample $form.$n 1 "$(conn $n)" -- "$vexods" connector list -f $form
      done
    fi
  done
  sample yard.ds 1 -- "$tmp/simdjson_csv" print "$tmp/dataset-20mb.json"
  sample get.ds 1 "BENCH_RESPONSE=$tmp/dataset-20mb.json" -- "$vexods" dataset get ds_bench
  sample yard.ds 1 -- "$tmp/simdjson_csv" print "$tmp/dataset-20mb.json"
  sample raw.ds 1 "BENCH_RESPONSE=$tmp/dataset-20mb.json" -- "$vexods" dataset get ds_bench --raw
  sample bare 40 -- "$tmp/bare"
  sample help 40 -- "$vexods" --help
  sample bare 40 -- "$tmp/bare"
  sample stampself 40 "BENCH_STAMP=$tmp/stamp" -- "$tmp/stamp_sibling"
  sample tosib 40 "BENCH_STAMP=$tmp/stamp" "VEXOCLI_PATH=$tmp/stamp_sibling" -- "$vexods" connector list
  sample bare 40 -- "$tmp/bare"
  sample first 40 "VEXOCLI_PATH=$tmp/bare" -- "$vexods" connector list
done

ms() { awk -v u="$1" 'BEGIN {printf "%.1f ms", u / 1000}'; }
mb() { awk -v k="$1" 'BEGIN {printf "%.1f MB", k / 1024}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2fx", (b > 0 ? a / b : 0)}'; }
row() { printf '%-44s %12s %12s %8s   %s\n' "$@"; }

echo "rounds: $rounds (medians); responses: 10k $(mb $(($(bytes connectors-10000.json) / 1024))), 100k $(mb $(($(bytes connectors-100000.json) / 1024))), 1M $(mb $(($(bytes connectors-1000000.json) / 1024))), dataset $(mb $(($(bytes dataset-20mb.json) / 1024)))"
row "figure" "vexods" "yardstick" "ratio" "goal"
y100=$(median yard.100000 1)
for form in table csv expanded json; do
  t=$(median $form.100000 1)
  row "connector list 100k, $form" "$(ms $t)" "$(ms $y100)" "$(ratio $t $y100)" "<= 1.5x"
done
for form in table csv expanded json; do
  k=$(median $form.100000 2)
  row "connector list 100k, $form: peak memory" "$(mb $k)" "response" "$(ratio $((k * 1024)) $(bytes connectors-100000.json))" "<= 4x the response"
done
for n in 10000 1000000; do
  t=$(median table.$n 1)
  yn=$(median yard.$n 1)
  row "connector list $((n / 1000))k, table" "$(ms $t)" "$(ms $yn)" "$(ratio $t $yn)" ""
done
t10=$(median table.10000 1)
t100=$(median table.100000 1)
t1m=$(median table.1000000 1)
row "  time 100k / time 10k (10x the rows)" "" "" "$(ratio $t100 $t10)" "<= 10x (linear)"
row "  time 1M / time 100k (10x the rows)" "" "" "$(ratio $t1m $t100)" "<= 10x (linear)"
k1m=$(median table.1000000 2)
row "connector list 1M, table: peak memory" "$(mb $k1m)" "response" "$(ratio $((k1m * 1024)) $(bytes connectors-1000000.json))" "<= 4x the response"
yds=$(median yard.ds 1)
for f in get raw; do
  t=$(median $f.ds 1)
  row "dataset get 20 MB$([ $f = raw ] && echo ', --raw')" "$(ms $t)" "$(ms $yds)" "$(ratio $t $yds)" "<= 1.5x"
done
b=$(median bare 1)
h=$(median help 1)
row "vexods --help" "$(ms $h)" "$(ms $b)" "$(ratio $h $b)" "<= 1.5x"
s=$(($(median tosib 1) - $(median stampself 1)))
row "connector list up to the sibling's start" "$(ms $s)" "$(ms $b)" "$(ratio $s $b)" "<= 1.5x"
f=$(median first 1)
row "  its whole run, less the C program's" "$(ms $((f - b)))" "$(ms $b)" "$(ratio $((f - b)) $b)" ""
