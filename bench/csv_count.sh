#!/usr/bin/env bash
# The CSV pre-count (the count alone, and the whole row-count line of the
# replace-data and append-data plans, sample and delimiter sniff included)
# and the CSV reader against the system's own tools, in
# one run: a 1 GB UTF-8 CSV and two 200 MB GBK CSVs (comma-separated, where
# the count reads the bytes as they are, and pipe-separated, where GBK's
# second bytes may be '|' and the count decodes) are made in a temporary
# folder, removed at the end.
#
#   bench/csv_count.sh [path/to/csv_count] [runs]
#
# Each figure is the best wall time of `runs` (default 3) on a warm page
# cache; memory is the peak resident size that /usr/bin/time -v reports.
set -euo pipefail
cd "$(dirname "$0")/.."
tool="${1:-build/bench/csv_count}"
runs="${2:-3}"
[ -x "$tool" ] || { echo "no csv_count at $tool (build it first)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (scripts/setup.sh installs it)" >&2; exit 1; }

tmp="$(mktemp -d "${TMPDIR:-/tmp}/vexo-csv-bench-XXXXXX")"
trap 'rm -rf "$tmp"' EXIT

# Rows of mixed data: numbers, dates, Chinese names, and now and then a
# quoted field holding the delimiter, a doubled quote or a line break.
python3 - "$tmp" <<'PY'
import random, sys
tmp = sys.argv[1]
random.seed(42)
names = ["张伟", "王芳", "李娜", "刘洋", "陈静", "Anna", "Bob", "杨光", "赵敏", "黄磊"]
cities = ["北京", "上海", "广州", "深圳", "杭州", "成都", "Berlin", "武汉"]
def rows(sep, count):
    out = []
    for i in range(count):
        note = random.choice(["", "ok", "需复核", '"含{0}分隔符{0}的备注"'.format(sep),
                              '"他说""好"""', '"两行\n备注"', "备注"])
        out.append(sep.join([str(i), random.choice(names), random.choice(cities),
                             "%d.%02d" % (random.randint(0, 99999), random.randint(0, 99)),
                             "2024-%02d-%02d" % (random.randint(1, 12), random.randint(1, 28)),
                             note]) + "\n")
    return "".join(out)
def write(path, text, size, encoding):
    chunk = text.encode(encoding)
    with open(path, "wb") as f:
        f.write(sep_header(path).encode(encoding))
        written = 0
        while written < size:
            f.write(chunk)
            written += len(chunk)
def sep_header(path):
    sep = "|" if path.endswith("pipe.csv") else ","
    return sep.join(["编号", "姓名", "城市", "金额", "日期", "备注"]) + "\n"
write(tmp + "/utf8.csv", rows(",", 20000), 1000 * 1000 * 1000, "utf-8")
write(tmp + "/gbk.csv", rows(",", 20000), 200 * 1000 * 1000, "gbk")
write(tmp + "/gbk_pipe.csv", rows("|", 20000), 200 * 1000 * 1000, "gbk")
PY

# Best wall time (seconds) of `runs` runs, then the peak memory (KB) of one
# more under /usr/bin/time -v.
seconds=""; peak=""
measure() {
  local best="" i start end t
  "$@" >/dev/null 2>&1  # warm the page cache
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    t=$(((end - start) / 1000))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  seconds="$(awk -v us="$best" 'BEGIN { printf "%.3f", us / 1e6 }')"
  /usr/bin/time -v -o "$tmp/time.txt" "$@" >/dev/null 2>&1
  peak="$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$tmp/time.txt")"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
mbps() { awk -v s="$1" -v f="$2" 'BEGIN { printf "%.0f", (s > 0 ? f / s / 1e6 : 0) }'; }
size() { stat -c %s "$1"; }

u="$tmp/utf8.csv"; g="$tmp/gbk.csv"; gp="$tmp/gbk_pipe.csv"
printf 'files: utf8.csv %d MB, gbk.csv %d MB, gbk_pipe.csv %d MB; best of %d runs\n\n' \
  $(($(size "$u") / 1000000)) $(($(size "$g") / 1000000)) $(($(size "$gp") / 1000000)) "$runs"

measure "$tool" read "$u"; read_s=$seconds; read_m=$peak
measure "$tool" count "$u"; cu_s=$seconds; cu_m=$peak
measure "$tool" plan "$u"; pu_s=$seconds; pu_m=$peak
measure wc -l "$u"; wc_s=$seconds; wc_m=$peak
measure "$tool" count "$g" , GBK; cg_s=$seconds; cg_m=$peak
measure "$tool" count "$gp" "|" GBK; cgp_s=$seconds; cgp_m=$peak
measure "$tool" plan "$g" "" GBK; pg_s=$seconds
measure "$tool" plan "$gp" "" GBK; pgp_s=$seconds; pgp_m=$peak
measure iconv -f GBK -t UTF-8 "$g"; ic_s=$seconds; ic_m=$peak
measure iconv -f GBK -t UTF-8 "$gp"; icp_s=$seconds
measure sh -c "iconv -f GBK -t UTF-8 '$g' | wc -l"; icwc_s=$seconds
measure sh -c "iconv -f GBK -t UTF-8 '$gp' | wc -l"; icwcp_s=$seconds

printf '%-44s %8s %9s %10s\n' "" "seconds" "MB/s" "peak KB"
printf '%-44s %8s %9s %10s\n' "reader, every record, utf8.csv" "$read_s" "$(mbps "$read_s" "$(size "$u")")" "$read_m"
printf '%-44s %8s %9s %10s\n' "pre-count, utf8.csv" "$cu_s" "$(mbps "$cu_s" "$(size "$u")")" "$cu_m"
printf '%-44s %8s %9s %10s\n' "plan line, utf8.csv (delimiter sniffed)" "$pu_s" "$(mbps "$pu_s" "$(size "$u")")" "$pu_m"
printf '%-44s %8s %9s %10s\n' "wc -l, utf8.csv" "$wc_s" "$(mbps "$wc_s" "$(size "$u")")" "$wc_m"
printf '%-44s %8s %9s %10s\n' "pre-count GBK ',' (decoding skipped)" "$cg_s" "$(mbps "$cg_s" "$(size "$g")")" "$cg_m"
printf '%-44s %8s %9s %10s\n' "pre-count GBK '|' (decoded)" "$cgp_s" "$(mbps "$cgp_s" "$(size "$gp")")" "$cgp_m"
printf '%-44s %8s %9s\n' "plan line GBK ',' (sniffed, skipped)" "$pg_s" "$(mbps "$pg_s" "$(size "$g")")"
printf '%-44s %8s %9s %10s\n' "plan line GBK '|' (sniffed, decoded)" "$pgp_s" "$(mbps "$pgp_s" "$(size "$gp")")" "$pgp_m"
printf '%-44s %8s %9s %10s\n' "iconv -f GBK -t UTF-8, gbk.csv" "$ic_s" "$(mbps "$ic_s" "$(size "$g")")" "$ic_m"
printf '%-44s %8s %9s\n' "iconv -f GBK -t UTF-8, gbk_pipe.csv" "$icp_s" "$(mbps "$icp_s" "$(size "$gp")")"
printf '%-44s %8s %9s\n' "iconv -f GBK -t UTF-8 | wc -l, gbk.csv" "$icwc_s" "$(mbps "$icwc_s" "$(size "$g")")"
printf '%-44s %8s %9s\n' "iconv -f GBK -t UTF-8 | wc -l, gbk_pipe.csv" "$icwcp_s" "$(mbps "$icwcp_s" "$(size "$gp")")"
echo
echo "pre-count utf8 / wc -l:                  $(ratio "$cu_s" "$wc_s")x  (goal: at most 2)"
echo "plan line utf8 / wc -l:                  $(ratio "$pu_s" "$wc_s")x  (goal: at most 2)"
echo "pre-count GBK decoded / iconv alone:     $(ratio "$cgp_s" "$icp_s")x  (goal: at most 1.25)"
echo "plan line GBK decoded / iconv alone:     $(ratio "$pgp_s" "$icp_s")x  (goal: at most 1.25)"
echo "pre-count GBK decoded / iconv | wc -l:   $(ratio "$cgp_s" "$icwcp_s")x"
echo "pre-count GBK skipped / iconv alone:     $(ratio "$cg_s" "$ic_s")x"
echo "pre-count GBK skipped / iconv | wc -l:   $(ratio "$cg_s" "$icwc_s")x"
echo "peak memory, count 1 GB / count 200 MB:  ${cu_m} KB / ${cgp_m} KB"
