#!/usr/bin/env bash
# Load test of the HTTP engine against nginx on this machine: a JSON route and a small static file served by the
# benchmark server, and the same file served by nginx, each hit by wrk (64 connections, 2 threads) with latency.
# Usage: bench/http/load.sh [seconds]   (default 10; each target runs ROUNDS times, default 3, interleaved)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
. bench/lib.sh
DURATION=${1:-10}
CONNECTIONS=${CONNECTIONS:-64}
ROUNDS=${ROUNDS:-3}
THREADS=${THREADS:-2}

for tool in wrk nginx python3; do
  command -v "$tool" >/dev/null || { echo "load.sh: $tool is missing (scripts/install-deps installs it)" >&2; exit 1; }
done

[ -f build/build.ninja ] || cmake -S . -B build -G Ninja >/dev/null
ninja -C build -j2 bench_http_bench_server >/dev/null

WORK=$(mktemp -d /tmp/http-load.XXXXXX)
SERVER_PID=""
NGINX_PID=""
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null || true
  [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

wait_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "load.sh: nothing listens on port $1" >&2
  exit 1
}

mkdir -p "$WORK/static" "$WORK/nginx"
python3 -c 'import sys; sys.stdout.write(("0123456789abcdef" * 64)[:1024])' > "$WORK/static/small.txt"

APP_PORT=$(free_port)
"$ROOT/build/bench_http_bench_server" "127.0.0.1:$APP_PORT" "$WORK/static" >"$WORK/app-access.log" 2>"$WORK/app-error.log" &
SERVER_PID=$!
wait_port "$APP_PORT"

NGINX_PORT=$(free_port)
start_nginx "$WORK" "$NGINX_PORT" "$WORK/static"
wait_port "$NGINX_PORT"

# Prints "rps p50_ms p99_ms" for one URL.
run() {
  local out
  out=$(wrk -t"$THREADS" -c"$CONNECTIONS" -d"${DURATION}s" --latency "$1")
  echo "$out" >>"$WORK/wrk.txt"
  if echo "$out" | grep -q 'Non-2xx'; then echo "load.sh: non-2xx answers from $1" >&2; echo "$out" >&2; exit 1; fi
  echo "$out" | wrk_summary
}

# Targets as "label|url". BASELINE_SERVER=<older build of the benchmark server> adds it for before/after figures.
targets=(
  "nginx static 1 KiB|http://127.0.0.1:$NGINX_PORT/static/small.txt"
  "engine JSON route|http://127.0.0.1:$APP_PORT/json"
  "engine static 1 KiB|http://127.0.0.1:$APP_PORT/static/small.txt"
)
if [ -n "${BASELINE_SERVER:-}" ]; then
  BASE_PORT=$(free_port)
  "$BASELINE_SERVER" "127.0.0.1:$BASE_PORT" "$WORK/static" >"$WORK/base-access.log" 2>"$WORK/base-error.log" &
  BASE_PID=$!
  trap 'kill $BASE_PID 2>/dev/null || true; cleanup' EXIT
  wait_port "$BASE_PORT"
  targets+=("baseline JSON route|http://127.0.0.1:$BASE_PORT/json"
            "baseline static 1 KiB|http://127.0.0.1:$BASE_PORT/static/small.txt")
fi

# Warm-up, then ROUNDS interleaved rounds (the machine is shared: interleaving spreads its noise over all
# targets); each figure is the median over the rounds.
for t in "${targets[@]}"; do wrk -t1 -c8 -d1s "${t#*|}" >/dev/null; done
: >"$WORK/results.txt"
for round in $(seq "$ROUNDS"); do
  for i in "${!targets[@]}"; do
    echo "$i $(run "${targets[$i]#*|}")" >>"$WORK/results.txt"
  done
done

labels=$(printf '%s\n' "${targets[@]}" | cut -d'|' -f1)
python3 - "$WORK/results.txt" "$CONNECTIONS" "$THREADS" "$DURATION" "$ROUNDS" <<PY
import statistics, sys
labels = """$labels""".split("\n")
rows = {}
for line in open(sys.argv[1]):
    i, rps, p50, p99 = line.split()
    rows.setdefault(int(i), []).append((float(rps), float(p50), float(p99)))
med = {i: [statistics.median(x[k] for x in v) for k in range(3)] for i, v in rows.items()}
base = med[0][0]
print()
print(f"{f'target ({sys.argv[2]}c/{sys.argv[3]}t, {sys.argv[4]}s x {sys.argv[5]})':<30} {'req/s':>9} {'p50 ms':>8} {'p99 ms':>8} {'x nginx':>8}")
for i in sorted(med):
    rps, p50, p99 = med[i]
    print(f"{labels[i]:<30} {rps:>9.0f} {p50:>8.3f} {p99:>8.3f} {rps / base:>8.2f}")
print()
print("aims: JSON >= 0.60x nginx, static >= 0.80x nginx, p99 < 5 ms")
PY
