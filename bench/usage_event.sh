#!/usr/bin/env bash
# Whole-process wall time that the usage event adds to a run of `vexods`,
# against a collector on 127.0.0.1 that answers after 50 ms or never:
# the same command is run with no collector configured, then with each.
#   bench/usage_event.sh [path/to/vexods] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
vexods="${1:-build/cmd/vexods/vexods}"
runs="${2:-20}"
[ -x "$vexods" ] || { echo "no vexods at $vexods (build it first)" >&2; exit 1; }

tmp="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

cat >"$tmp/collector.py" <<'PY'
import http.server, socketserver, sys, time
port_file, delay = sys.argv[1], float(sys.argv[2])
class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        if delay < 0:
            time.sleep(30)
            return
        time.sleep(delay)
        self.send_response(204)
        self.send_header("Content-Length", "0")
        self.end_headers()
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(port_file, "w") as f:
    f.write(str(server.server_address[1]))
server.serve_forever()
PY

port=""
start_collector() {  # delay in seconds (negative: never answer); sets $port
  local file="$tmp/port.$1"
  timeout 600 python3 "$tmp/collector.py" "$file" "$1" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$file" ] && break; sleep 0.05; done
  port="$(cat "$file")"
}

export VEXOCLI_CONFIG_DIR="$tmp/config" VEXOCLI_BASE_URL="https://bi.example.com" no_proxy=127.0.0.1
unset VEXOCLI_USAGE_STATS VEXODS_USAGE_COLLECTOR_URL VEXODS_USAGE_MEASUREMENT_ID VEXODS_USAGE_API_SECRET

# Mean wall time of one run, in microseconds.
measure() {
  local start end i
  "$vexods" >/dev/null 2>&1 || true  # warm the page cache
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$vexods" >/dev/null 2>&1 || true; done
  end=$(date +%s%N)
  echo $(((end - start) / runs / 1000))
}

base_us=$(VEXODS_USAGE_COLLECTOR_URL= measure)
with_collector() {
  VEXODS_USAGE_COLLECTOR_URL="http://127.0.0.1:$1/mp/collect" VEXODS_USAGE_MEASUREMENT_ID=G-BENCH12345 \
    VEXODS_USAGE_API_SECRET=bench-secret-bench-sec measure
}
start_collector 0.05
answer_us=$(with_collector "$port")
start_collector -1
never_us=$(with_collector "$port")

echo "runs:                          $runs"
echo "no collector:                  ${base_us} us per run"
echo "collector answers after 50 ms: ${answer_us} us per run (adds $(((answer_us - base_us) / 1000)) ms; goal <= 55)"
echo "collector never answers:       ${never_us} us per run (adds $(((never_us - base_us) / 1000)) ms; goal <= 500)"
